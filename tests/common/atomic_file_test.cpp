// The safe save: a file is replaced whole or not at all, nothing is left beside it (not even
// by a process killed mid-save), a read-only file stays, and every failure names its cause.

#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/file_errors.h"
#include "support/test_files.h"

namespace vorn {
namespace {

using Folder = testing::ScratchFolder;

// Sorted because readdir gives no fixed order. Hidden names are kept, so a leftover that starts
// with a dot still shows up. A folder that cannot be opened gives the same empty list as an empty
// one.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

// Writes in place rather than through WriteFileAtomically, so that the starting files do not
// depend on the save under test. A failed ASSERT leaves only this helper; the calling test goes
// on.
void WriteText(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_TRUE(WriteAllToFd(fd, text.data(), text.size()));
  ::close(fd);
}

// The text is captured by value, because the returned writer is called after a temporary argument
// such as "new" is gone.
std::function<bool(int)> Writes(const std::string& text) {
  return [text](int fd) { return WriteAllToFd(fd, text.data(), text.size()); };
}

// Runs `body` in a child process as an ordinary user (when the test runs as root, as user
// and group 65534) and returns its exit code; 99 when it could not drop root.
int AsOrdinaryUser(const std::function<int()>& body) {
  // A failed gtest check in the child would not reach the parent, so a body reports by its return
  // code. The child leaves through _exit, without unwinding the copied objects of the test. Codes
  // 97 to 99 stand for trouble in the helper itself, apart from the small numbers the bodies
  // return.
  const pid_t pid = ::fork();
  if (pid < 0) return 98;
  if (pid == 0) {
    // The group goes first: once the user id is no longer 0, the process may not change its group
    // any more.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 97;
  return WEXITSTATUS(status);
}

// Both ways of making the new file: unnamed until it is whole, and named (file systems
// without unnamed files).
class Save : public ::testing::TestWithParam<bool> {
 protected:
  // True asks for the named temporary file, false for the unnamed one, in line with the suite
  // names given below.
  SaveOptions Options() const { return SaveOptions{GetParam()}; }
  bool Write(const std::string& path, const std::function<bool(int)>& fill, SaveResult* result) {
    return WriteFileAtomically(path, fill, result, Options());
  }
};

// Bool() yields false and true, so each TEST_P of this suite runs once for each way of making the
// file.
INSTANTIATE_TEST_SUITE_P(Both, Save, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

TEST_P(Save, NewFileAppearsWholeWithTheUsualModeAndNothingBesideIt) {
  Folder dir;
  const std::string path = dir.File("考试.xls");
  Names seenWhileWriting;
  SaveResult r;
  ASSERT_TRUE(Write(path, [&](int fd) {
    // The folder is listed from inside the content writer, the one moment at which the new file is
    // certainly begun and not yet finished.
    seenWhileWriting = Entries(dir.Path());
    return WriteAllToFd(fd, "content", 7);
  }, &r));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(testing::ReadFileBytes(path), "content");
  EXPECT_EQ(Entries(dir.Path()), Names{"考试.xls"});
  // An unnamed file has no name in the folder until it is whole.
  if (GetParam()) {
    ASSERT_EQ(seenWhileWriting.size(), 1u);
    EXPECT_EQ(seenWhileWriting[0].rfind("考试.xls.tmp-", 0), 0u) << seenWhileWriting[0];
  } else {
    EXPECT_EQ(seenWhileWriting, Names{});
  }
  // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 the expected mode is 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

TEST_P(Save, ReplacedFileKeepsItsModeAndNoTemporaryIsLeft) {
  Folder dir;
  const std::string path = dir.File("exam.xls");
  WriteText(path, "old");
  // Under the common mask 022 a new file would get 0644, so finding 0640 after the save shows that
  // the mode came from the replaced file.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  SaveResult r;
  ASSERT_TRUE(Write(path, Writes("new content"), &r));
  EXPECT_EQ(testing::ReadFileBytes(path), "new content");
  EXPECT_EQ(Entries(dir.Path()), Names{"exam.xls"});
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_P(Save, LinkStaysALinkAndTheFileItPointsAtIsReplaced) {
  Folder dir;
  const std::string target = dir.File("real.xls"), link = dir.File("link.xls");
  WriteText(target, "old");
  // The link holds a relative name, which counts from the link's own folder and not from the
  // working directory of the test.
  ASSERT_EQ(::symlink("real.xls", link.c_str()), 0);
  SaveResult r;
  ASSERT_TRUE(Write(link, Writes("new"), &r));
  struct stat st;
  // lstat looks at the link itself. stat would follow it to the target, and the S_ISLNK check
  // could then not succeed.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(testing::ReadFileBytes(target), "new");
  EXPECT_EQ(Entries(dir.Path()), (Names{"link.xls", "real.xls"}));
}

TEST_P(Save, LinkToAFileNotMadeYetStaysALink) {
  Folder dir;
  ASSERT_EQ(::mkdir(dir.File("exams").c_str(), 0755), 0);
  // Two hops end at a file that does not exist: link2.xls leads to link.xls, and that to
  // exams/real.xls. Only the last file is missing, its folder is there, so the save has to follow
  // the whole chain and create the file at its end.
  ASSERT_EQ(::symlink("exams/real.xls", dir.File("link.xls").c_str()), 0);
  ASSERT_EQ(::symlink("link.xls", dir.File("link2.xls").c_str()), 0);
  SaveResult r;
  ASSERT_TRUE(Write(dir.File("link2.xls"), Writes("new"), &r));
  struct stat st;
  for (const char* link : {"link.xls", "link2.xls"}) {
    ASSERT_EQ(::lstat(dir.File(link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
  EXPECT_EQ(testing::ReadFileBytes(dir.File("exams/real.xls")), "new");
}

TEST_P(Save, NameWithNoRoomForASuffixStillSaves) {
  Folder dir;
  // 250 + 4 = 254 bytes, one below the usual limit of 255 for a file name. A temporary name made
  // by adding ".tmp-" and more to it would be refused by the system.
  const std::string path = dir.File(std::string(250, 'n') + ".xls");
  for (const char* text : {"first", "second"}) {  // a new file, then a replaced one
    SaveResult r;
    ASSERT_TRUE(Write(path, Writes(text), &r)) << text << ": " << SaveFailureHint(r.failure);
    EXPECT_EQ(testing::ReadFileBytes(path), text);
    EXPECT_EQ(Entries(dir.Path()).size(), 1u) << text;
  }
}

struct FailingWrite {
  const char* name;
  int error;  // errno the content writer leaves
  SaveCause cause;
  const char* text;
};

// The content writer fails after part of the content, as a full disk would.
TEST_P(Save, FailedWriteKeepsTheOldFileAndNamesTheCause) {
  const FailingWrite cases[] = {
      {"no space", ENOSPC, SaveCause::kNoSpace, "磁盘空间不足"},
      {"quota", EDQUOT, SaveCause::kNoSpace, "磁盘空间不足"},
      {"too large", EFBIG, SaveCause::kFileTooLarge, "文件超过大小限制"},
      {"no reason", 0, SaveCause::kOther, "写入失败"},
  };
  for (const FailingWrite& c : cases) {
    Folder dir;
    const std::string path = dir.File("exam.xls");
    WriteText(path, "old");
    SaveResult r;
    const bool ok = Write(path, [&](int fd) {
      // Real content goes out first, so there is something to throw away. errno is set only after
      // that, as the writes before it could change it.
      if (!WriteAllToFd(fd, std::string(100000, 'x').data(), 100000)) return false;
      errno = c.error;
      return false;
    }, &r);
    EXPECT_FALSE(ok) << c.name;
    // The caller still sees the writer's errno, so whatever the save does to clean up after the
    // failure must not leave another value there.
    EXPECT_EQ(errno, c.error) << c.name;
    EXPECT_EQ(r.error, SaveError::WriteFailed) << c.name;
    EXPECT_EQ(r.failure.cause, c.cause) << c.name;
    EXPECT_EQ(r.failure.error, c.error) << c.name;
    EXPECT_EQ(SaveFailureText(r.failure), c.text) << c.name;
    EXPECT_EQ(testing::ReadFileBytes(path), "old") << c.name;
    EXPECT_EQ(Entries(dir.Path()), Names{"exam.xls"}) << c.name;
  }
}

// The process's file size limit: the write fails with EFBIG instead of killing the process.
TEST_P(Save, FileSizeLimitIsReportedAsTooLarge) {
  Folder dir;
  const std::string path = dir.File("exam.xls");
  WriteText(path, "old");
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction oldAction;
  // The old signal action is read before it is changed, so that later tests get it back.
  ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &oldAction), 0);
  // By default SIGXFSZ ends the process. With the signal ignored, the write beyond the limit
  // returns EFBIG instead, and the save can report it.
  IgnoreFileSizeSignal();
  struct rlimit limit = old;
  // Only the soft limit is lowered. The hard one stays, so an ordinary user can raise the soft
  // limit again afterwards. The content of 1 MB is sixteen times the 64 KB allowed here.
  limit.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string big(1 << 20, 'b');
  SaveResult r;
  // The outcome is only stored here and checked after limit and signal are restored, since both
  // hold for the whole process and would also affect what gtest itself writes.
  const bool ok = Write(path, Writes(big), &r);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::sigaction(SIGXFSZ, &oldAction, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(r.error, SaveError::WriteFailed);
  EXPECT_EQ(r.failure.cause, SaveCause::kFileTooLarge);
  EXPECT_EQ(r.failure.error, EFBIG);
  EXPECT_EQ(testing::ReadFileBytes(path), "old");
  EXPECT_EQ(Entries(dir.Path()), Names{"exam.xls"});
}

// `saves` is the expectation for root: true as soon as one write bit is set for anybody. For other
// users the test works out the expectation from the mode.
struct ModeCase {
  mode_t mode;
  bool saves;
};

// For root, which may write any file, a file without any write bit is meant to stay.
TEST_P(Save, FileWithoutWriteBitsIsNotReplacedEvenByRoot) {
  // 0020 tells the two rules apart: root saves because the group's write bit is set, while an
  // ordinary owner is refused because 0020 & 0200 is 0.
  const ModeCase cases[] = {{0444, false}, {0400, false}, {0044, false}, {0644, true}, {0200, true}, {0020, true}};
  for (const ModeCase& c : cases) {
    Folder dir;
    const std::string path = dir.File("exam.xls");
    WriteText(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    SaveResult r;
    const bool ok = Write(path, Writes("new"), &r);
    // Not root: the owner's write bit decides.
    const bool expected = ::geteuid() == 0 ? c.saves : (c.mode & 0200) != 0;
    EXPECT_EQ(ok, expected) << std::oct << c.mode;
    if (!ok) {
      EXPECT_EQ(r.error, SaveError::ReadOnlyTarget);
      EXPECT_EQ(r.failure.cause, SaveCause::kReadOnlyFile);
      EXPECT_EQ(SaveFailureText(r.failure), "文件是只读的");
      EXPECT_EQ(testing::ReadFileBytes(path), "old");
      struct stat st;
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      // A refused save must not touch the mode either, for instance by adding a write bit and
      // leaving it there.
      EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
    EXPECT_EQ(Entries(dir.Path()), Names{"exam.xls"}) << std::oct << c.mode;
  }
}

TEST_P(Save, OrdinaryUserCannotReplaceAFileItMayNotWrite) {
  Folder dir;
  // Everybody may create and rename in this folder. Replacing by rename needs rights on the folder
  // only, so the refusal of theirs.xls has to come from the save looking at the file's own
  // permissions.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  const std::string mine = dir.File("mine.xls"), theirs = dir.File("theirs.xls");
  WriteText(mine, "old");
  WriteText(theirs, "old");
  ASSERT_EQ(::chmod(mine.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 0644), 0);  // root's own (when run as root)
  const bool root = ::geteuid() == 0;
  const SaveOptions options = Options();
  const int code = AsOrdinaryUser([&] {
    SaveResult r;
    if (!WriteFileAtomically(mine, Writes("new"), &r, options)) return 1;
    const bool refused = !WriteFileAtomically(theirs, Writes("new"), &r, options);
    // Without root both files belong to the user who runs the test, and replacing theirs.xls is
    // then allowed. The refusal is therefore required only when the child has dropped root.
    if (root && (!refused || r.failure.cause != SaveCause::kReadOnlyFile)) return 2;
    return 0;
  });
  ASSERT_NE(code, 99) << "could not drop root";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(testing::ReadFileBytes(mine), "new");
  if (root) {
    EXPECT_EQ(testing::ReadFileBytes(theirs), "old");
  }
  EXPECT_EQ(Entries(dir.Path()), (Names{"mine.xls", "theirs.xls"}));
}

TEST_P(Save, FolderThatTakesNoNewFileIsReported) {
  Folder dir;
  // Root passes over these permission bits, which is why the save runs in a child as an ordinary
  // user. The folder gets its write bit back after the child has ended.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
  const std::string path = dir.File("exam.xls");
  const SaveOptions options = Options();
  const int code = AsOrdinaryUser([&] {
    SaveResult r;
    if (WriteFileAtomically(path, Writes("new"), &r, options)) return 1;
    if (r.error != SaveError::CannotCreate || r.failure.cause != SaveCause::kNoWritePermission) return 2;
    return SaveFailureText(r.failure) == "没有写入权限" ? 0 : 3;
  });
  ::chmod(dir.Path().c_str(), 0700);
  ASSERT_NE(code, 99) << "could not drop root";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Entries(dir.Path()), Names{});
}

TEST_P(Save, MissingFolderAndFolderInTheWayAreReported) {
  Folder dir;
  // A plain file used as a folder makes the system answer ENOTDIR rather than ENOENT. The case
  // plain/exam.xls expects both to be reported as a missing folder.
  WriteText(dir.File("plain"), "x");
  ASSERT_EQ(::mkdir(dir.File("taken.xls").c_str(), 0755), 0);
  struct Case {
    std::string path;
    SaveCause cause;
  };
  const Case cases[] = {
      {dir.File("no/such/folder.xls"), SaveCause::kFolderMissing},
      {dir.File("plain/exam.xls"), SaveCause::kFolderMissing},
      {dir.File("taken.xls"), SaveCause::kOther},  // a folder where the file should go
      {dir.Path() + "/", SaveCause::kOther},
      {"", SaveCause::kFolderMissing},
  };
  for (const Case& c : cases) {
    SaveResult r;
    EXPECT_FALSE(Write(c.path, Writes("new"), &r)) << c.path;
    EXPECT_EQ(r.error, SaveError::CannotCreate) << c.path;
    EXPECT_EQ(r.failure.cause, c.cause) << c.path;
    EXPECT_FALSE(SaveFailureText(r.failure).empty()) << c.path;
  }
  // None of the failed saves may leave a temporary file or a new folder behind.
  EXPECT_EQ(Entries(dir.Path()), (Names{"plain", "taken.xls"}));
}

// Runs `body` in a child process that has a small file system of its own (a 64 KB tmpfs) at
// `dir`, mounted in a private mount table so that nothing outside sees it. Returns the
// child's exit code, or kNoMount where the machine does not let the test mount (not root, or a
// container without the right): such a machine skips the test.
constexpr int kNoMount = 77;
int WithSmallFileSystem(const std::string& dir, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return 98;
  if (pid == 0) {
    // The order matters: first a mount table of its own, then private propagation for the whole
    // tree, then the mount. Without the second step the new mount could spread to the parent's
    // table where the root is shared. The tmpfs goes away with the child's table, so nobody has to
    // unmount it.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0)
      ::_exit(kNoMount);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 97;
  return WEXITSTATUS(status);
}

// Gives a bool rather than a gtest check, for the bodies that run in a child and can only answer
// by exit code.
bool HasText(const std::string& path, const std::string& text) { return testing::ReadFileBytes(path) == text; }

TEST_P(Save, FullDiskKeepsTheOldFileAndSaysSo) {
  Folder dir;
  const SaveOptions options = Options();
  const int code = WithSmallFileSystem(dir.Path(), [&] {
    // This path is built after the mount, and it lies on the tmpfs that now covers the scratch
    // folder. Each step below has its own return code, so the number seen by the parent names the
    // step that failed.
    const std::string path = dir.File("exam.xls");
    WriteText(path, "old");
    SaveResult r;
    // 1 MB cannot fit into 64 KB, so the disk fills up in the middle of the content and not when
    // the file is created.
    if (WriteFileAtomically(path, Writes(std::string(1 << 20, 'x')), &r, options)) return 1;
    if (r.error != SaveError::WriteFailed || r.failure.cause != SaveCause::kNoSpace || r.failure.error != ENOSPC)
      return 2;
    if (SaveFailureText(r.failure) != "磁盘空间不足") return 3;
    if (!HasText(path, "old") || Entries(dir.Path()) != Names{"exam.xls"}) return 4;
    // The space is free again: a save that fits still works.
    if (!WriteFileAtomically(path, Writes("new"), &r, options) || !HasText(path, "new")) return 5;
    return 0;
  });
  if (code == kNoMount) GTEST_SKIP() << "this machine does not let the test mount a file system";
  EXPECT_EQ(code, 0);
}

TEST_P(Save, ReadOnlyFileSystemIsNamed) {
  Folder dir;
  const SaveOptions options = Options();
  const int code = WithSmallFileSystem(dir.Path(), [&] {
    const std::string path = dir.File("exam.xls");
    WriteText(path, "old");
    // The old file has to be written before the remount, as nothing can be created afterwards.
    if (::mount(nullptr, dir.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return kNoMount;
    // One target exists and the other does not. Both must name the file system as the cause; the
    // existing file must not be reported as a read-only file.
    for (const std::string& target : {path, dir.File("new.xls")}) {
      SaveResult r;
      if (WriteFileAtomically(target, Writes("new"), &r, options)) return 1;
      if (r.error != SaveError::CannotCreate || r.failure.cause != SaveCause::kReadOnlyFileSystem) return 2;
      if (SaveFailureText(r.failure) != "只读文件系统") return 3;
    }
    return HasText(path, "old") && Entries(dir.Path()) == Names{"exam.xls"} ? 0 : 4;
  });
  if (code == kNoMount) GTEST_SKIP() << "this machine does not let the test mount a file system";
  EXPECT_EQ(code, 0);
}

// ---- a process killed while it saves --------------------------------------------------------

// Starts a child that saves `path` with content that it writes in two parts: `before` bytes,
// then (after a byte from `resume`) the rest. The child tells `reached` when the first part
// is written. Returns the child's id.
pid_t SaveInChild(const std::string& path, std::size_t before, std::size_t total, const SaveOptions& options,
                  int reached, int resume) {
  // The parent returns at once with the child's id, or -1 when fork failed. Only the child goes
  // on, and it never returns to the test because it ends in _exit.
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const std::string content(total, 'n');
  SaveResult r;
  WriteFileAtomically(path, [&](int fd) {
    if (!WriteAllToFd(fd, content.data(), before)) return false;
    char c = 1;
    if (::write(reached, &c, 1) != 1) return false;
    if (::read(resume, &c, 1) != 1) return false;
    return WriteAllToFd(fd, content.data() + before, total - before);
  }, &r, options);
  ::_exit(r.ok() ? 0 : 1);
}

TEST_P(Save, ProcessKilledDuringTheWriteLeavesTheOldFileAlone) {
  const std::size_t total = 1 << 20;
  for (bool existed : {true, false}) {
    // From nothing written, through one byte and a part, to all of the content. In the last case
    // the writer has not returned yet, so the save may not have put the file in place even though
    // its content is complete.
    for (std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{70000}, total}) {
      Folder dir;
      const std::string path = dir.File("exam.xls");
      if (existed) WriteText(path, "old");
      int reached[2], resume[2];
      ASSERT_EQ(::pipe(reached), 0);
      ASSERT_EQ(::pipe(resume), 0);
      const pid_t pid = SaveInChild(path, before, total, Options(), reached[1], resume[0]);
      ASSERT_GT(pid, 0);
      char c;
      // Blocks until the child has written its first part, so the kill cannot arrive before the
      // new file exists. No byte is ever sent through `resume`, which keeps the child waiting
      // inside the writer until it is killed.
      ASSERT_EQ(::read(reached[0], &c, 1), 1);
      ::kill(pid, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      // Proves that the signal ended the child. A child that had finished or failed by itself
      // would make the checks below meaningless.
      EXPECT_TRUE(WIFSIGNALED(status));
      for (int fd : {reached[0], reached[1], resume[0], resume[1]}) ::close(fd);

      const std::string what = (existed ? "replacing, " : "new, ") + std::to_string(before) + " bytes";
      const Names left = Entries(dir.Path());
      if (existed) {
        EXPECT_EQ(testing::ReadFileBytes(path), "old") << what;
      }
      if (!GetParam()) {
        // An unnamed file has no entry in the folder, and the kernel frees it when the last
        // descriptor closes with the process.
        EXPECT_EQ(left, existed ? Names{"exam.xls"} : Names{}) << what;
        continue;
      }
      // A named temporary file stays behind; the next save removes it once it is old enough
      // to belong to no live save, and not before.
      ASSERT_EQ(left.size(), existed ? 2u : 1u) << what;
      // With an old file there are two entries and the stray is the one not called exam.xls,
      // wherever it sorts. Without one, the stray is the only entry, and back() returns it.
      const std::string stray = dir.File(left.back() == "exam.xls" ? left.front() : left.back());
      SaveResult r;
      ASSERT_TRUE(Write(path, Writes("again"), &r));
      EXPECT_EQ(Entries(dir.Path()).size(), 2u) << what;
      // Sets the file's times back by an hour instead of waiting for it to age.
      const struct timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, stray.c_str(), hourAgo, 0), 0);
      ASSERT_TRUE(Write(path, Writes("again"), &r));
      EXPECT_EQ(Entries(dir.Path()), Names{"exam.xls"}) << what;
    }
  }
}

// Kills at moments the test does not choose, repeatedly replacing a file: whatever moment it
// hits, the file is the old content or the new, whole.
TEST(SaveKilled, AtAnyMomentTheFileIsOldOrNewWhole) {
  Folder dir;
  const std::string path = dir.File("exam.xls");
  // The two contents differ in letter and length, so a cut file or a mix of both equals neither.
  const std::string oldContent(300000, 'o'), newContent(400000, 'n');
  WriteText(path, oldContent);
  // The pause before the kill changes from round to round and lies between 1000 and 20999
  // microseconds: round 0 waits 1000, round 3 waits 1000 + 23757 % 20000 = 4757. The kills thus
  // land in different parts of the save, yet in the same sequence of delays on each run.
  for (int round = 0; round < 40; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Swaps new and old content without end, so a save is nearly always under way when the kill
      // comes. Only the signal stops the child.
      for (;;) {
        SaveResult r;
        WriteFileAtomically(path, [&](int fd) {
          // Small pieces stretch the write and give the kill more places to hit: 400000 bytes take
          // 98 calls, the last with 2688 bytes.
          for (std::size_t at = 0; at < newContent.size(); at += 4096)
            if (!WriteAllToFd(fd, newContent.data() + at, std::min<std::size_t>(4096, newContent.size() - at)))
              return false;
          return true;
        }, &r);
        WriteFileAtomically(path, [&](int fd) { return WriteAllToFd(fd, oldContent.data(), oldContent.size()); }, &r);
      }
    }
    ::usleep(static_cast<useconds_t>(1000 + (round * 7919) % 20000));
    ::kill(pid, SIGKILL);
    // The child must be gone before the file is read, otherwise it could still replace it between
    // the read and the listing of the folder.
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    const std::string now = testing::ReadFileBytes(path);
    EXPECT_TRUE(now == oldContent || now == newContent) << "round " << round << ": " << now.size() << " bytes";
    // Besides the file, only the hidden name a finished file has between its link and its
    // rename may be left, for an instant too short to hit in practice.
    for (const std::string& name : Entries(dir.Path()))
      if (name != "exam.xls") {
        EXPECT_EQ(name.rfind("exam.xls.tmp-", 0), 0u) << name;
      }
  }
}

TEST(SaveStale, OnlyOldTemporariesOfTheSameFileAreRemoved) {
  Folder dir;
  const std::string path = dir.File("exam.xls");
  // Two forms of temporary name count as left over from saving exam.xls: its own name with ".tmp-"
  // and six letters or digits, and the short ".vorn.tmp-" form, which does not contain the file's
  // name.
  const Names stale = {"exam.xls.tmp-AbC123", ".vorn.tmp-Xy12Zq"};
  // Each of these misses one condition: Fresh1 is too young, toolong7 has eight characters, ab_123
  // has an underscore, other.xls is a different file, and AbC12 has five characters.
  const Names kept = {"exam.xls.tmp-Fresh1", "exam.xls.tmp-toolong7", "exam.xls.tmp-ab_123", "other.xls.tmp-AbC123",
                      "exam.xls.tmp-AbC12"};
  const struct timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  for (const Names* list : {&stale, &kept})
    for (const std::string& name : *list) {
      WriteText(dir.File(name), "x");
      // All names but this one are made an hour old, so the others are kept for their form and not
      // for their age.
      if (name != "exam.xls.tmp-Fresh1") {
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.File(name).c_str(), hourAgo, 0), 0);
      }
    }
  SaveResult r;
  ASSERT_TRUE(WriteFileAtomically(path, Writes("new"), &r));
  Names expected = kept;
  expected.push_back("exam.xls");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(dir.Path()), expected);
}

TEST(SaveOldSignature, ReportsTheStepOnly) {
  Folder dir;
  const std::string path = dir.File("exam.xls");
  // Starts with an error, so that None afterwards shows that success sets the value too.
  SaveError e = SaveError::WriteFailed;
  EXPECT_TRUE(WriteFileAtomically(path, Writes("a"), &e));
  EXPECT_EQ(e, SaveError::None);
  EXPECT_FALSE(WriteFileAtomically(path, [](int) { return errno = ENOSPC, false; }, &e));
  EXPECT_EQ(e, SaveError::WriteFailed);
  EXPECT_FALSE(WriteFileAtomically(dir.File("no/such.xls"), Writes("a"), &e));
  EXPECT_EQ(e, SaveError::CannotCreate);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_FALSE(WriteFileAtomically(path, Writes("b"), &e));
  // This form reports a read-only target as CannotCreate, where the form with SaveResult says
  // ReadOnlyTarget. Callers that only know the older value keep getting it.
  EXPECT_EQ(e, SaveError::CannotCreate);
  EXPECT_EQ(testing::ReadFileBytes(path), "a");
}

// ---- the words ------------------------------------------------------------------------------

TEST(SaveFailureWords, EachErrnoHasItsChineseTextAndEnglishHint) {
  struct Case {
    int error;
    SaveCause cause;
    const char* text;
    const char* hint;
  };
  // A null text means that the cause has no wording of its own, and the loop then expects what
  // strerror gives. The hint is compared with fixed English words in every case.
  const Case cases[] = {
      {ENOSPC, SaveCause::kNoSpace, "磁盘空间不足", "No space left on device (ENOSPC)"},
      {EDQUOT, SaveCause::kNoSpace, "磁盘空间不足", "Disk quota exceeded (EDQUOT)"},
      {EFBIG, SaveCause::kFileTooLarge, "文件超过大小限制", "File too large (EFBIG)"},
      {EACCES, SaveCause::kNoWritePermission, "没有写入权限", "Permission denied (EACCES)"},
      {EPERM, SaveCause::kNoWritePermission, "没有写入权限", "Operation not permitted (EPERM)"},
      {EROFS, SaveCause::kReadOnlyFileSystem, "只读文件系统", "Read-only file system (EROFS)"},
      {ENOENT, SaveCause::kFolderMissing, "文件夹不存在", "No such file or directory (ENOENT)"},
      {EIO, SaveCause::kOther, nullptr, "Input/output error (EIO)"},
  };
  for (const Case& c : cases) {
    const SaveFailure f = SaveFailureOfErrno(c.error);
    EXPECT_EQ(f.cause, c.cause) << c.hint;
    EXPECT_EQ(f.error, c.error) << c.hint;
    // Without words of its own, the system's text (in the process's language).
    EXPECT_EQ(SaveFailureText(f), c.text ? std::string(c.text) : std::string(std::strerror(c.error))) << c.hint;
    EXPECT_EQ(SaveFailureHint(f), c.hint);
  }
  // An errno of 0 alone is no failure. A writer that returns false without a reason is still one,
  // and it appears as kOther with error 0, whose hint is checked last.
  EXPECT_FALSE(SaveFailureOfErrno(0).failed());
  // The cause decides the words, not the errno: EACCES by itself reads 没有写入权限, but together with
  // kReadOnlyFile it names the read-only file.
  EXPECT_EQ(SaveFailureText(SaveFailure{SaveCause::kReadOnlyFile, EACCES}), "文件是只读的");
  EXPECT_EQ(SaveFailureHint(SaveFailure{SaveCause::kReadOnlyFile, EACCES}), "the file is read-only");
  EXPECT_EQ(SaveFailureHint(SaveFailure{SaveCause::kOther, 0}), "write failed");
}

}  // namespace
}  // namespace vorn
