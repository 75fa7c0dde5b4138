// Why a file cannot be read, before any format reader sees it.

#include "common/file_probe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_files.h"

namespace vorn {
namespace {

// Fills one file with exactly the given bytes; O_TRUNC drops what an earlier file of that name
// held. A failed ASSERT returns from this helper only, so the calling test goes on to its next
// line.
void WriteText(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

TEST(ReadProbe, EachReasonHasItsWords) {
  testing::ScratchFolder dir;
  WriteText(dir.File("exam.xls"), "bytes");
  ASSERT_EQ(::mkdir(dir.File("folder.xls").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.File("pipe.xls").c_str(), 0644), 0);
  // The link's target is relative, so it is looked up in the link's own folder and leads back to
  // itself. Following it fails with ELOOP, the reason expected below.
  ASSERT_EQ(::symlink("loop.xls", dir.File("loop.xls").c_str()), 0);
  struct Case {
    std::string path;
    WorkbookError error;
    std::string text;
  };
  const Case cases[] = {
      {dir.File("exam.xls"), WorkbookError::kNone, ""},
      {dir.File("missing.xls"), WorkbookError::kNotFound, "找不到文件"},
      {dir.File("exam.xls/inner.xls"), WorkbookError::kNotFound, "找不到文件"},
      {"", WorkbookError::kNotFound, "找不到文件"},
      {dir.File("folder.xls"), WorkbookError::kIsDirectory, "是文件夹"},
      // Opening a pipe for reading would wait for a writer that never comes.
      {dir.File("pipe.xls"), WorkbookError::kCannotRead, "不是普通文件"},
      {dir.File("loop.xls"), WorkbookError::kCannotRead, std::strerror(ELOOP)},
  };
  for (const Case& c : cases) {
    const WorkbookStatus s = ProbeReadable(c.path);
    EXPECT_EQ(s.error, c.error) << c.path;
    EXPECT_EQ(ReadFailureText(s), c.text) << c.path;
  }
}

TEST(ReadProbe, OpenedFileReadsFromTheStart) {
  testing::ScratchFolder dir;
  WriteText(dir.File("exam.xls"), "bytes");
  WorkbookStatus s;
  const int fd = OpenForReading(dir.File("exam.xls"), &s);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(s.ok());
  // Eight zeroed bytes for a five-byte read leave a terminator behind the text, which the string
  // comparison needs.
  char buf[8] = {};
  EXPECT_EQ(::read(fd, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "bytes");
  // The returned descriptor must block as usual, and must close itself when the process runs
  // another program.
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);
}

TEST(ReadProbe, FileTheUserMayNotReadIsNoReadPermission) {
  testing::ScratchFolder dir;
  // The child may run as another user, who needs search permission on the folder; without it the
  // failure could come from the folder and not from the file.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string path = dir.File("secret.xls");
  WriteText(path, "bytes");
  // Mode 0200 leaves the owner writing only, so the check also holds when the test is not run as
  // root.
  ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
  // Root reads anything; the check runs as an ordinary user then.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first, because a process that has given up root may no longer change it.
    // Status 99 keeps a failed drop apart from a wrong answer, which is 1. Leaving by _exit skips
    // the destructors, so the child does not clean up the folder the parent still uses.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    const WorkbookStatus s = ProbeReadable(path);
    ::_exit(s.error == WorkbookError::kNoReadPermission && ReadFailureText(s) == "没有读取权限" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 99) << "could not drop root";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ReadProbe, ErrnoOfAFailedReadMapsToTheSameReasons) {
  EXPECT_TRUE(ReadFailureOfErrno(0).ok());
  EXPECT_EQ(ReadFailureOfErrno(ENOENT).error, WorkbookError::kNotFound);
  EXPECT_EQ(ReadFailureOfErrno(EISDIR).error, WorkbookError::kIsDirectory);
  EXPECT_EQ(ReadFailureOfErrno(EPERM).error, WorkbookError::kNoReadPermission);
  // EIO has no reason of its own, so it falls under the general one and the system's wording tells
  // the user what happened.
  const WorkbookStatus io = ReadFailureOfErrno(EIO);
  EXPECT_EQ(io.error, WorkbookError::kCannotRead);
  EXPECT_EQ(ReadFailureText(io), std::strerror(EIO));
}

}  // namespace
}  // namespace vorn
