// Files on disk: saving replaces a file atomically and a failed save leaves the old one alone;
// opening needs read permission only.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/file_errors.h"
#include "xls/biff_records.h"
#include "xls/cfb_file.h"
#include "xls/xls_workbook.h"
#include "xls_test_util.h"

namespace vorn {
namespace {

using test::Bytes;

// Saves filled workbooks into a temporary folder and checks the bytes on disk, the folder's
// content and the reasons given for failures; the opening tests do the same for files that cannot
// be read. Entries lists the folder, so a temporary file left by a save shows up as an extra name;
// it sorts the names because readdir promises no order. For damaged containers, SaveExam records
// which sectors the Workbook stream uses, and each ChainDamage case changes a fresh copy of that
// file before it is opened.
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

// Fills the first sheet with three cells per row and leaves the second one empty. Each row's
// numbers follow from its index, so a test can check the last row to see that nothing was lost:
// with 100 rows, row 99 holds 99.5 and 99.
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
  // Holds only as long as two saves of an unchanged book give the same bytes, so nothing that
  // varies, such as the time, may enter the output.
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
  // A mode that a newly created file would not normally get. If the save puts a new file in place
  // of the old one without copying its mode, the check below fails.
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
  // lstat looks at the link itself; stat would follow it and could not tell whether the link had
  // been replaced by a regular file.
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
  // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with an error that the save can report.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old;
  // Only the soft limit is lowered. The hard limit stays, so that the process may raise the soft
  // one again afterwards.
  limit.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  XlsWorkbook big;
  Fill(big, 20000);
  // The result is kept and checked later, so that the limit and the signal handler are restored
  // before a failed check can leave the test.
  const bool saved = big.SaveToFile(path);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(big.LastError(), XlsError::WriteFailed);
  EXPECT_EQ(big.LastSaveFailure().cause, SaveCause::kFileTooLarge);
  EXPECT_EQ(SaveFailureText(big.LastSaveFailure()), "文件超过大小限制");
  EXPECT_EQ(test::ReadFileBytes(path), before);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"exam.xls"});
}

// Putting a new file over an old one needs write permission for the folder, not for the file, so
// the system would not stop this save. The refusal has to come from a look at the file's own
// permissions.
TEST(SaveFile, ReadOnlyFileIsNotReplaced) {
  test::TempDir dir;
  const std::string path = dir.File("exam.xls");
  XlsWorkbook small;
  Fill(small, 5);
  ASSERT_TRUE(small.SaveToFile(path));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const Bytes before = test::ReadFileBytes(path);
  XlsWorkbook other;
  Fill(other, 50);
  EXPECT_FALSE(other.SaveToFile(path));
  EXPECT_EQ(other.LastError(), XlsError::ReadOnlyFile);
  EXPECT_STREQ(XlsErrorText(other.LastError()), "文件是只读的");
  EXPECT_EQ(other.LastSaveFailure().cause, SaveCause::kReadOnlyFile);
  EXPECT_EQ(test::ReadFileBytes(path), before);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"exam.xls"});
  // A save that works leaves no cause behind.
  ::chmod(path.c_str(), 0644);
  EXPECT_TRUE(other.SaveToFile(path));
  EXPECT_FALSE(other.LastSaveFailure().failed());
}

TEST(SaveFile, MissingFolderIsReported) {
  test::TempDir dir;
  XlsWorkbook book;
  Fill(book, 1);
  EXPECT_FALSE(book.SaveToFile(dir.File("no/such/folder.xls")));
  EXPECT_EQ(book.LastError(), XlsError::CannotCreate);
  // A path that ends in a slash names a folder and leaves no file name to save under.
  EXPECT_FALSE(book.SaveToFile(dir.Path() + "/"));
}

TEST(OpenFile, ReadOnlyFileOpensWithoutWritePermission) {
  test::TempDir dir;
  // The child may run as another user, who has to get through this folder to reach the file.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string path = dir.File("readonly.xls");
  XlsWorkbook book;
  Fill(book, 10);
  ASSERT_TRUE(book.SaveToFile(path));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // Root may write anything; the check runs as an unprivileged user then.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child reports through its exit status: 0 for success, 1 for a failed open or a wrong cell,
  // 2 if the file could be written after all, 3 if the user could not be changed. It leaves with
  // _exit, so that no destructor runs there and removes the folder the parent still uses.
  if (pid == 0) {
    // The group is changed first, because after setuid the process no longer has the right to
    // change it.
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

// LastError and LastOpenFailure answer different questions. If the system cannot deliver the file,
// LastOpenFailure holds the cause; if the file was read but is no container, LastOpenFailure is ok
// and LastError alone tells what is wrong.
TEST(OpenFile, FailuresSayWhy) {
  test::TempDir dir;
  XlsWorkbook book;
  EXPECT_FALSE(book.OpenFile(dir.File("missing.xls")));
  EXPECT_EQ(book.LastError(), XlsError::CannotOpen);
  EXPECT_EQ(book.LastOpenFailure().error, WorkbookError::kNotFound);
  EXPECT_FALSE(book.OpenFile(dir.Path()));
  EXPECT_EQ(book.LastError(), XlsError::CannotOpen);
  EXPECT_EQ(book.LastOpenFailure().error, WorkbookError::kIsDirectory);
  test::WriteFileBytes(dir.File("text.xls"), Bytes(600, 'a'));
  EXPECT_FALSE(book.OpenFile(dir.File("text.xls")));
  EXPECT_EQ(book.LastError(), XlsError::NotCompoundFile);
  EXPECT_TRUE(book.LastOpenFailure().ok());
  EXPECT_STRNE(XlsErrorText(book.LastError()), "");
  EXPECT_EQ(book.SheetCount(), 0u);
  // A pipe is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo(dir.File("pipe.xls").c_str(), 0644), 0);
  EXPECT_FALSE(book.OpenFile(dir.File("pipe.xls")));
  EXPECT_EQ(book.LastError(), XlsError::CannotOpen);
  // The container says why it could not read the file.
  CfbFile cfb;
  EXPECT_FALSE(cfb.Open(dir.File("missing.xls")));
  EXPECT_EQ(cfb.OpenFailure().error, WorkbookError::kNotFound);
  EXPECT_FALSE(cfb.Open(dir.Path()));
  EXPECT_EQ(cfb.OpenFailure().error, WorkbookError::kIsDirectory);
  EXPECT_FALSE(cfb.Open(dir.File("text.xls")));
  EXPECT_TRUE(cfb.OpenFailure().ok());
}

// The Workbook stream's chain of a saved exam, and its bytes on disk.
struct SavedExam {
  std::string path;
  Bytes bytes;
  // Sector numbers in stream order, so chain[10] is the sector with bytes 5120 to 5631 of the
  // stream.
  std::vector<std::uint32_t> chain;
  std::uint32_t sectors = 0;  // sectors in the file
};

// The checks are EXPECTs because an ASSERT cannot be used in a function that returns a value.
SavedExam SaveExam(const test::TempDir& dir) {
  SavedExam e;
  e.path = dir.File("exam.xls");
  XlsWorkbook book;
  Fill(book, 900);
  EXPECT_TRUE(book.SaveToFile(e.path));
  e.bytes = test::ReadFileBytes(e.path);
  // The header takes the first 512 bytes and is not a numbered sector, so sector s starts at byte
  // 512 * (s + 1).
  e.sectors = static_cast<std::uint32_t>(e.bytes.size() / 512 - 1);
  CfbFile cfb;
  EXPECT_TRUE(cfb.Open(e.path));
  const int wb = cfb.Find("Workbook");
  EXPECT_GT(wb, 0);
  for (std::uint32_t s = cfb.Directory()[static_cast<std::size_t>(wb)].start; s != cfb::kEndOfChain; s = cfb.Fat()[s])
    e.chain.push_back(s);
  // The damage cases use chain[3], chain[10] and the third entry from the end, which must exist
  // and be different.
  EXPECT_GT(e.chain.size(), 20u);
  EXPECT_EQ(cfb.FatSectorList().size(), 1u);  // so that a cut loses stream sectors only
  return e;
}

void SetFatEntry(Bytes& b, std::uint32_t sector, std::uint32_t value) {
  // Each entry has 4 bytes, so sector 10's entry is at 512 + 40 = 552. One FAT sector holds 128
  // entries; larger sector numbers would write into the next sector.
  Put32(b.data() + 512 + 4 * sector, value);  // the FAT's first sector is sector 0
}

struct ChainDamage {
  const char* name;
  std::function<void(Bytes&, const SavedExam&)> apply;
  XlsError error;
};

TEST(OpenFile, WorkbookWithABrokenChainIsRefused) {
  // Entry 10 of the chain is redirected, so the first eleven sectors stay readable and the fault
  // lies inside the stream. Sector 0 is the FAT and sector 1 the directory. The truncated file
  // ends where the third sector from the end of the chain would start: if that were sector 40, 512
  // * 41 bytes would remain.
  const ChainDamage cases[] = {
      {"untouched", [](Bytes&, const SavedExam&) {}, XlsError::None},
      {"points past the end", [](Bytes& b, const SavedExam& e) { SetFatEntry(b, e.chain[10], e.sectors + 7); },
       XlsError::DamagedChain},
      {"ends early", [](Bytes& b, const SavedExam& e) { SetFatEntry(b, e.chain[10], cfb::kEndOfChain); },
       XlsError::DamagedChain},
      {"loops", [](Bytes& b, const SavedExam& e) { SetFatEntry(b, e.chain[10], e.chain[3]); }, XlsError::CyclicChain},
      {"crosses the directory", [](Bytes& b, const SavedExam& e) { SetFatEntry(b, e.chain[10], 1); },
       XlsError::DamagedChain},
      {"crosses the FAT", [](Bytes& b, const SavedExam& e) { SetFatEntry(b, e.chain[10], 0); }, XlsError::DamagedChain},
      {"truncated", [](Bytes& b, const SavedExam& e) { b.resize(512 * (e.chain[e.chain.size() - 3] + 1)); },
       XlsError::DamagedChain},
  };
  test::TempDir dir;
  const SavedExam exam = SaveExam(dir);
  for (const ChainDamage& c : cases) {
    Bytes bytes = exam.bytes;
    c.apply(bytes, exam);
    const std::string path = dir.File(std::string(c.name) + ".xls");
    test::WriteFileBytes(path, bytes);
    XlsWorkbook book;
    EXPECT_EQ(book.OpenFile(path), c.error == XlsError::None) << c.name;
    EXPECT_EQ(book.LastError(), c.error) << c.name;
    if (c.error == XlsError::None) {
      ASSERT_EQ(book.SheetCount(), 2u);
      EXPECT_EQ(book.SheetAt(0)->FindCell(899, 2)->AsInt(), 899);
    } else {
      // A refused file must not leave the sheets read before the fault was found.
      EXPECT_EQ(book.SheetCount(), 0u) << c.name;
    }
  }
}

TEST(OpenFile, DamagedCopiesOfTheSampleExamAreRefused) {
  const std::string folder = std::string(VORN_TEST_DATA) + "/fixtures/damaged/";
  struct Case {
    const char* file;
    XlsError error;
    std::uint64_t sound;  // bytes of the Workbook stream before the fault
  };
  const Case cases[] = {
      {"chain-ends-early.xls", XlsError::DamagedChain, 19 * 512},
      {"chain-leaves-file.xls", XlsError::DamagedChain, 19 * 512},
      {"chain-loops.xls", XlsError::CyclicChain, 19 * 512},
      {"chain-crosses-directory.xls", XlsError::DamagedChain, 19 * 512},
      {"cut-short.xls", XlsError::DamagedChain, 12 * 512},
  };
  for (const Case& c : cases) {
    XlsWorkbook book;
    EXPECT_FALSE(book.OpenFile(folder + c.file)) << c.file;
    EXPECT_EQ(book.LastError(), c.error) << c.file;
    // The container itself opens, since its directory is readable. OpenSoundPart then gives the
    // part of the stream before the fault together with the error, for instance 19 sectors or 9728
    // bytes, where OpenFile refuses the whole workbook.
    CfbFile cfb;
    ASSERT_TRUE(cfb.Open(folder + c.file)) << c.file;
    XlsError damage = XlsError::None;
    const std::unique_ptr<ByteSource> sound = cfb.OpenSoundPart("Workbook", &damage);
    ASSERT_TRUE(sound) << c.file;
    EXPECT_EQ(damage, c.error) << c.file;
    EXPECT_EQ(sound->Size(), c.sound) << c.file;
  }
  XlsWorkbook sample;
  ASSERT_TRUE(sample.OpenFile(std::string(VORN_SOURCE_DIR) + "/examples/高一数学期中考试.xls"));
  EXPECT_EQ(sample.SheetCount(), 4u);
}

}  // namespace
}  // namespace vorn
