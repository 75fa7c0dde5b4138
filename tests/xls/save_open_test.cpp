// Files on disk: saving replaces a file atomically and a failed save leaves the old one alone;
// opening needs read permission only.

#include <gtest/gtest.h>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "xls/xls_workbook.h"
#include "xls_test_util.h"

namespace vorn {
namespace {

using test::Bytes;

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

void Fill(XlsWorkbook& book, unsigned rows) {
  book.CreateBlank(2);
  book.RenameSheet(0, std::u16string_view(u"学生答案"));
  for (unsigned r = 0; r < rows; ++r) {
    book.SheetAt(0)->CellAt(r, 0)->SetWideText(u"学号" + std::u16string(1, static_cast<char16_t>(u'0' + r % 10)));
    book.SheetAt(0)->CellAt(r, 1)->SetDouble(r + 0.5);
    book.SheetAt(0)->CellAt(r, 2)->SetInt(static_cast<int>(r));
  }
}

TEST(SaveFile, WritesReopensAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  XlsWorkbook book;
  Fill(book, 100);
  const std::string path = dir.File("考试.xls");
  ASSERT_TRUE(book.SaveToFile(path)) << XlsErrorText(book.LastError());
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"考试.xls"});
  EXPECT_EQ(test::ReadFileBytes(path), book.SaveToMemory());
  XlsWorkbook back;
  ASSERT_TRUE(back.OpenFile(path));
  EXPECT_EQ(*back.SheetNameW(0), u"学生答案");
  EXPECT_EQ(back.SheetAt(0)->FindCell(99, 1)->AsDouble(), 99.5);
  EXPECT_EQ(back.SheetAt(0)->FindCell(99, 2)->AsInt(), 99);
}

TEST(SaveFile, ReplacesAnExistingFileAndKeepsItsPermissions) {
  test::TempDir dir;
  const std::string path = dir.File("exam.xls");
  test::WriteFileBytes(path, Bytes(10, 'x'));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  XlsWorkbook book;
  Fill(book, 3);
  ASSERT_TRUE(book.SaveToFile(path));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  XlsWorkbook back;
  EXPECT_TRUE(back.OpenFile(path));
}

TEST(SaveFile, SavingThroughALinkReplacesTheFileItPointsAt) {
  test::TempDir dir;
  const std::string target = dir.File("real.xls"), link = dir.File("link.xls");
  test::WriteFileBytes(target, Bytes(10, 'x'));
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  XlsWorkbook book;
  Fill(book, 3);
  ASSERT_TRUE(book.SaveToFile(link));
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::ReadFileBytes(target), book.SaveToMemory());
}

TEST(SaveFile, FailedWriteLeavesTheOldFileIntact) {
  test::TempDir dir;
  const std::string path = dir.File("exam.xls");
  XlsWorkbook small;
  Fill(small, 5);
  ASSERT_TRUE(small.SaveToFile(path));
  const Bytes before = test::ReadFileBytes(path);

  // The file system refuses to grow a file beyond 64 KB.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old;
  limit.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  XlsWorkbook big;
  Fill(big, 20000);
  const bool saved = big.SaveToFile(path);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(big.LastError(), XlsError::WriteFailed);
  EXPECT_EQ(test::ReadFileBytes(path), before);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"exam.xls"});
}

TEST(SaveFile, MissingFolderIsReported) {
  test::TempDir dir;
  XlsWorkbook book;
  Fill(book, 1);
  EXPECT_FALSE(book.SaveToFile(dir.File("no/such/folder.xls")));
  EXPECT_EQ(book.LastError(), XlsError::CannotCreate);
  EXPECT_FALSE(book.SaveToFile(dir.Path() + "/"));
}

TEST(OpenFile, ReadOnlyFileOpensWithoutWritePermission) {
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string path = dir.File("readonly.xls");
  XlsWorkbook book;
  Fill(book, 10);
  ASSERT_TRUE(book.SaveToFile(path));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // Root may write anything; the check runs as an unprivileged user then.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    if (::open(path.c_str(), O_RDWR) >= 0) ::_exit(2);  // the test would prove nothing
    XlsWorkbook ro;
    ::_exit(ro.OpenFile(path) && ro.SheetAt(0)->FindCell(9, 2)->AsInt() == 9 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(OpenFile, FailuresSayWhy) {
  test::TempDir dir;
  XlsWorkbook book;
  EXPECT_FALSE(book.OpenFile(dir.File("missing.xls")));
  EXPECT_EQ(book.LastError(), XlsError::CannotOpen);
  EXPECT_FALSE(book.OpenFile(dir.Path()));
  EXPECT_EQ(book.LastError(), XlsError::CannotOpen);
  test::WriteFileBytes(dir.File("text.xls"), Bytes(600, 'a'));
  EXPECT_FALSE(book.OpenFile(dir.File("text.xls")));
  EXPECT_EQ(book.LastError(), XlsError::NotCompoundFile);
  EXPECT_STRNE(XlsErrorText(book.LastError()), "");
  EXPECT_EQ(book.SheetCount(), 0u);
}

}  // namespace
}  // namespace vorn
