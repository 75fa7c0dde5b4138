// The .xlsx writer: what it writes is read back by python3-openpyxl and compared cell for
// cell, kinds included; refused input leaves the sink failed and the old file whole; a failed
// or abandoned save leaves no temporary file anywhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "support/test_files.h"
#include "common/thread_pool.h"
#include "xlsx/xlsx_pack.h"
#include "xlsx/xlsx_writer.h"

namespace vorn {
namespace {

using testing::EnvGuard;
using testing::ReadFileBytes;
using testing::ScratchFolder;
using testing::ShellQuote;

constexpr const char* kPython = "/usr/bin/python3";

// Prints every sheet and non-empty cell; texts as hex of their UTF-8 bytes. openpyxl leaves
// _xHHHH_ runs as they are stored; spreadsheet programs decode them, and so does this script.
const char kReader[] = R"(
import re, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
run = re.compile(r'_x([0-9A-Fa-f]{4})_')
for sheet in book.worksheets:
    print('S', sheet.title.encode('utf-8').hex())
    for row in sheet.iter_rows():
        for cell in row:
            v = cell.value
            if v is None:
                continue
            if isinstance(v, str):
                v = run.sub(lambda m: chr(int(m.group(1), 16)), v)
                print('T', cell.row - 1, cell.column - 1, v.encode('utf-8', 'surrogatepass').hex())
            elif isinstance(v, (int, float)) and not isinstance(v, bool):
                print('N', cell.row - 1, cell.column - 1, repr(float(v)))
            else:
                print('X', cell.row - 1, cell.column - 1, type(v).__name__)
)";

bool HaveOpenpyxl() {
  if (::access(kPython, X_OK) != 0) return false;
  // system gives 0 when the shell ran and python ended with 0, so a missing module counts as
  // absent; its traceback is discarded.
  return std::system((std::string(kPython) + " -c 'import openpyxl' 2>/dev/null").c_str()) == 0;
}

// Collects the command's standard output whole. The exit status is dropped, so a script that fails
// shows up as missing output, which the callers notice when they count sheets.
std::string Run(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string FromHex(const std::string& hex) {
  std::string out;
  // Two digits make one byte: "4142" becomes "AB". A last digit without a partner is left out.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

struct Cell {
  char kind;  // 'N' number, 'T' text, 'X' anything else
  std::string text;
  double number = 0;
  // Numbers must match exactly, without tolerance. That works because the script prints repr,
  // which gives enough digits for strtod to arrive at the same double.
  bool operator==(const Cell& o) const {
    return kind == o.kind && text == o.text && (kind != 'N' || number == o.number);
  }
};
std::ostream& operator<<(std::ostream& os, const Cell& c) {
  if (c.kind == 'N') return os << "number " << c.number;
  return os << c.kind << " \"" << c.text << "\"";
}

struct Sheet {
  std::string name;
  // Keyed by zero-based row and column, as the sink counts them; the script subtracts 1 from
  // openpyxl's one-based positions.
  std::map<std::pair<std::uint32_t, std::uint32_t>, Cell> cells;
};

// The workbook as openpyxl reads it.
std::vector<Sheet> ReadBack(const std::string& path) {
  const ScratchFolder dir("vorn-xlsx-read");
  const std::string script = dir.File("read.py");
  {
    std::FILE* f = std::fopen(script.c_str(), "wb");
    // The -1 leaves out the literal's terminating NUL, which does not belong in the script. The
    // block around the file closes it before python is started on it.
    std::fwrite(kReader, 1, sizeof kReader - 1, f);
    std::fclose(f);
  }
  // The output is read as tokens split at white space. Names and texts travel as hex, so a text
  // with spaces, tabs or line breaks is still one token.
  std::istringstream lines(Run(std::string(kPython) + " " + ShellQuote(script) + " " + ShellQuote(path)));
  std::vector<Sheet> sheets;
  std::string tag;
  while (lines >> tag) {
    if (tag == "S") {
      std::string hex;
      lines >> hex;
      sheets.push_back({FromHex(hex), {}});
      continue;
    }
    std::uint32_t r = 0, c = 0;
    std::string value;
    lines >> r >> c >> value;
    // A cell belongs to the sheet named last, so a cell line before the first sheet line ends the
    // parsing instead of reaching back() on an empty vector.
    if (sheets.empty()) break;
    Cell cell{tag[0], {}, 0};
    if (tag == "T") cell.text = FromHex(value);
    if (tag == "N") cell.number = std::strtod(value.c_str(), nullptr);
    if (tag == "X") cell.text = value;
    sheets.back().cells[{r, c}] = cell;
  }
  return sheets;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  // directory_iterator gives names in no fixed order, hence the sort. The tests compare the whole
  // list, so a leftover temporary file under whatever name makes them fail.
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Returns void because ASSERT_NE needs it. A failed open ends this helper but not the test that
// called it.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

Cell Num(double v) { return {'N', {}, v}; }
Cell Txt(std::string s) { return {'T', std::move(s), 0}; }

TEST(XlsxWriter, WhatItWritesReadsBackCellForCell) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const ScratchFolder dir("vorn-xlsx");
  const std::string path = dir.File("成绩.xlsx");

  // What goes in, sheet by sheet, in writing order; and what must come back.
  struct In {
    std::uint32_t row, column;
    Cell cell;
  };
  const std::string longText(kXlsxMaxTextLength, 'a');
  // The limit counts UTF-16 units, not bytes: 32767 of these characters take 98301 bytes in UTF-8
  // and must still be accepted.
  std::string longChinese;
  for (std::size_t i = 0; i < kXlsxMaxTextLength; ++i) longChinese += "中";
  // Digit strings such as "007" must come back as text with each digit kept. The second sheet has
  // numbers one past the 32-bit range on both sides, and very large and small exponents. "_x0041_"
  // must survive literally: the script decodes such runs, so unless the writer escapes it, it
  // would come back as "A". A sheet without cells must still be listed.
  const std::vector<std::pair<std::string, std::vector<In>>> book = {
      {"主观性试题和客观性试题得分情况",
       {{0, 0, Txt("考号")}, {0, 1, Txt("姓名")}, {0, 2, Txt("总分")},
        {1, 0, Txt("007")}, {1, 1, Txt("张三")}, {1, 2, Num(85.5)},
        {2, 0, Txt("2008-7")}, {2, 1, Txt("0.50")}, {2, 2, Num(100)},
        {3, 0, Txt("12345678901234567890")}, {3, 2, Num(0)},
        {4, 1, Txt("66.67%")}, {4, 2, Num(-12.75)}}},
      {"客观题分析",
       {{0, 0, Num(2147483648.0)}, {0, 1, Num(-2147483649.0)}, {0, 2, Num(123456789012345.0)},
        {0, 3, Num(0.01)}, {0, 4, Num(1.0 / 3.0)}, {0, 5, Num(1e300)}, {0, 6, Num(-5e-300)},
        {0, 7, Num(999999999999999.9)}}},
      // Sparse: far cells, the last row and column a sheet has, and texts that need care.
      {"Sheet 3",
       {{7, 2, Txt("a\tb\nc")},
        {8, 0, Txt("\x01控制\x1f")},
        {8, 1, Txt("_x0041_ and _X00e9_")},
        {8, 2, Txt(" 前后空格 ")},
        {8, 3, Txt(std::string("a\0b", 3))},
        {9, 0, Txt("😀𠀀")},
        {9, 1, Txt(longText)},
        {9, 2, Txt(longChinese)},
        {60000, 1, Txt("远处")}}},
      {"考试信息", {}},
      {"右", {{0, 16383, Txt("最后一列")}, {2, 0, Num(7)}}},
  };

  // Cells carry no sheet of their own: they go to the sheet added last, so each sheet has to be
  // filled before the next one is added.
  XlsxWorkbookSink sink(path);
  for (const auto& [name, cells] : book) {
    ASSERT_TRUE(sink.AddSheet(name)) << sink.ErrorText();
    for (const In& in : cells) {
      const bool ok = in.cell.kind == 'N' ? sink.WriteNumber(in.row, in.column, in.cell.number)
                                          : sink.WriteText(in.row, in.column, in.cell.text);
      ASSERT_TRUE(ok) << in.row << "," << in.column << ": " << sink.ErrorText();
    }
  }
  ASSERT_TRUE(sink.Finish()) << sink.ErrorText();
  // By the time Finish returns true the folder must hold the target alone.
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"成绩.xlsx"});

  const std::vector<Sheet> got = ReadBack(path);
  // Must stop the test here, since the loop indexes got by the positions of book.
  ASSERT_EQ(got.size(), book.size());
  for (std::size_t s = 0; s < book.size(); ++s) {
    EXPECT_EQ(got[s].name, book[s].first);
    // The count catches cells that were never written; the loop below looks up just the expected
    // ones and would pass over extras.
    EXPECT_EQ(got[s].cells.size(), book[s].second.size()) << got[s].name;
    for (const In& in : book[s].second) {
      const auto it = got[s].cells.find({in.row, in.column});
      ASSERT_NE(it, got[s].cells.end()) << got[s].name << " " << in.row << "," << in.column;
      EXPECT_EQ(it->second, in.cell) << got[s].name << " " << in.row << "," << in.column;
    }
  }
}

TEST(XlsxWriter, InvalidUtf8IsStoredAsReplacementCharacters) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const ScratchFolder dir("vorn-xlsx");
  const std::string path = dir.File("bad.xlsx");
  // Each offending byte becomes one U+FFFD, which is EF BF BD: the two bytes of the cut character
  // give two, the three of the surrogate give three, and the x after them is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ab\xff", "ab\xEF\xBF\xBD"},                  // a byte that starts nothing
      {"\xe4\xb8", "\xEF\xBF\xBD\xEF\xBF\xBD"},       // a character cut short
      {"\xed\xa0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},  // an encoded surrogate
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},       // an overlong slash
  };
  XlsxWorkbookSink sink(path);
  // Sheet names go through the same replacement as cell texts, checked below.
  ASSERT_TRUE(sink.AddSheet("名\xff"));
  for (std::uint32_t r = 0; r < cases.size(); ++r) ASSERT_TRUE(sink.WriteText(r, 0, cases[r].first));
  ASSERT_TRUE(sink.Finish()) << sink.ErrorText();
  const std::vector<Sheet> got = ReadBack(path);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "名\xEF\xBF\xBD");
  for (std::uint32_t r = 0; r < cases.size(); ++r) EXPECT_EQ(got[0].cells.at({r, 0u}), Txt(cases[r].second)) << r;
}

// Each case's calls end with the one that must be refused.
struct Refusal {
  const char* name;
  // Returns what the last call said. && stops at the first refusal, so an earlier call that fails
  // would also give false; the reason below tells the two apart.
  std::function<bool(XlsxWorkbookSink&)> calls;
  const char* reason;  // part of ErrorText
};

TEST(XlsxWriter, RefusedInputFailsTheSinkAndKeepsTheOldFile) {
  const std::string tooLong(kXlsxMaxTextLength + 1, 'x');
  std::string emoji;  // two UTF-16 units each: 16384 of them are one unit too many
  for (int i = 0; i < 16384; ++i) emoji += "😀";
  // Thirty letters and one emoji are 31 characters but 32 UTF-16 units, so the name limit counts
  // units. The reserved name and the taken names are matched without regard to case. An empty text
  // is no cell, yet its position is still checked, so one that goes backwards is refused.
  const std::vector<Refusal> cases = {
      {"empty sheet name", [](auto& s) { return s.AddSheet(""); }, "为空"},
      {"32 characters", [](auto& s) { return s.AddSheet(std::string(32, 'a')); }, "31"},
      {"32 UTF-16 units", [](auto& s) { return s.AddSheet(std::string(30, 'a') + "😀"); }, "31"},
      {"slash", [](auto& s) { return s.AddSheet("1/2"); }, "不能包含"},
      {"bracket", [](auto& s) { return s.AddSheet("[a]"); }, "不能包含"},
      {"question mark", [](auto& s) { return s.AddSheet("a?"); }, "不能包含"},
      {"leading apostrophe", [](auto& s) { return s.AddSheet("'a"); }, "单引号"},
      {"trailing apostrophe", [](auto& s) { return s.AddSheet("a'"); }, "单引号"},
      {"tab in the name", [](auto& s) { return s.AddSheet("a\tb"); }, "控制字符"},
      {"NUL in the name", [](auto& s) { return s.AddSheet(std::string("a\0b", 3)); }, "控制字符"},
      {"reserved name", [](auto& s) { return s.AddSheet("history"); }, "History"},
      {"taken name", [](auto& s) { return s.AddSheet("成绩") && s.AddSheet("成绩"); }, "已存在"},
      {"taken in other case", [](auto& s) { return s.AddSheet("Data") && s.AddSheet("DATA"); }, "已存在"},
      {"cell before a sheet", [](auto& s) { return s.WriteNumber(0, 0, 1); }, "没有添加工作表"},
      {"same cell twice",
       [](auto& s) { return s.AddSheet("a") && s.WriteNumber(3, 3, 1) && s.WriteText(3, 3, "x"); }, "顺序"},
      {"column going back",
       [](auto& s) { return s.AddSheet("a") && s.WriteNumber(3, 3, 1) && s.WriteNumber(3, 2, 1); }, "顺序"},
      {"row going back",
       [](auto& s) { return s.AddSheet("a") && s.WriteNumber(3, 0, 1) && s.WriteNumber(2, 9, 1); }, "顺序"},
      {"empty text out of order",
       [](auto& s) { return s.AddSheet("a") && s.WriteNumber(3, 3, 1) && s.WriteText(0, 0, ""); }, "顺序"},
      {"row beyond the sheet", [](auto& s) { return s.AddSheet("a") && s.WriteNumber(kXlsxMaxRows, 0, 1); }, "范围"},
      {"column beyond the sheet",
       [](auto& s) { return s.AddSheet("a") && s.WriteText(0, kXlsxMaxColumns, "x"); }, "范围"},
      {"infinity", [](auto& s) { return s.AddSheet("a") && s.WriteNumber(0, 0, HUGE_VAL); }, "数值无效"},
      {"not a number", [](auto& s) { return s.AddSheet("a") && s.WriteNumber(0, 0, std::nan("")); }, "数值无效"},
      {"text too long", [&](auto& s) { return s.AddSheet("a") && s.WriteText(0, 0, tooLong); }, "32767"},
      {"text far too long", [&](auto& s) { return s.AddSheet("a") && s.WriteText(0, 0, std::string(200000, 'x')); },
       "32767"},
      {"surrogate pairs too long", [&](auto& s) { return s.AddSheet("a") && s.WriteText(0, 0, emoji); }, "32767"},
      {"no sheet at all", [](auto& s) { return s.Finish(); }, "没有工作表"},
  };
  const ScratchFolder dir("vorn-xlsx");
  const std::string path = dir.File("old.xlsx");
  WriteFile(path, "the old file");
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    {
      // The sink lives in an inner block so that its destructor has run before stderr and the
      // folder are examined.
      XlsxWorkbookSink sink(path);
      EXPECT_FALSE(c.calls(sink));
      EXPECT_NE(sink.ErrorText().find(c.reason), std::string::npos) << sink.ErrorText();
      // Once failed, always failed: nothing more is taken and nothing is written.
      EXPECT_FALSE(sink.AddSheet("later"));
      // The position is within the sheet and later than those the cases wrote, so the earlier
      // failure is what refuses it.
      EXPECT_FALSE(sink.WriteNumber(kXlsxMaxRows - 1, 0, 1));
      // Cleared first, so that the EINVAL checked below must come from this Finish and not from an
      // earlier call.
      errno = 0;
      EXPECT_FALSE(sink.Finish());
      EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(ReadFileBytes(path) == "the old file");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"old.xlsx"});
  }
}

TEST(XlsxWriter, LimitsThemselvesAreAccepted) {
  const ScratchFolder dir("vorn-xlsx");
  XlsxWorkbookSink sink(dir.File("edge.xlsx"));
  ASSERT_TRUE(sink.AddSheet(std::string(31, 'a')));
  // Thirty-one characters that take 93 bytes in UTF-8: the name limit does not count bytes.
  ASSERT_TRUE(sink.AddSheet("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一"));
  // An apostrophe is refused at either end of a name but allowed inside it.
  ASSERT_TRUE(sink.AddSheet("it's"));
  EXPECT_TRUE(sink.WriteText(0, 0, ""));  // an empty text is no cell, and no error
  EXPECT_TRUE(sink.WriteText(0, 1, std::string(kXlsxMaxTextLength, 'x')));
  // The last cell a sheet can hold: the limits are counts, so the highest index is one less, and
  // the limit itself is refused in the test above.
  EXPECT_TRUE(sink.WriteNumber(kXlsxMaxRows - 1, kXlsxMaxColumns - 1, 1));
  EXPECT_TRUE(sink.Finish()) << sink.ErrorText();
  // A sink finishes once. Afterwards it takes neither another Finish nor a new sheet, even though
  // the save succeeded.
  EXPECT_FALSE(sink.Finish());
  EXPECT_FALSE(sink.AddSheet("after"));
}

TEST(XlsxWriter, ReplacesAnExistingFileAndKeepsItsPermissions) {
  const ScratchFolder dir("vorn-xlsx");
  const std::string path = dir.File("成绩.xlsx");
  WriteFile(path, "old");
  // The new file has to end up with the mode of the one it replaces, compared below on the
  // permission bits alone, without the file type that st_mode also holds.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  XlsxWorkbookSink sink(path);
  ASSERT_TRUE(sink.AddSheet("a"));
  ASSERT_TRUE(sink.WriteText(0, 0, "new"));
  ASSERT_TRUE(sink.Finish()) << sink.ErrorText();
  const std::string bytes = ReadFileBytes(path);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 2), "PK");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"成绩.xlsx"});
}

TEST(XlsxWriter, FolderThatTakesNoFile) {
  const ScratchFolder dir("vorn-xlsx");
  // An ordinary file that the cases below misuse as a folder.
  WriteFile(dir.File("plain"), "x");
  struct Case {
    std::string path;
    int error;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {dir.File("missing/成绩.xlsx"), ENOENT, "不存在"},
      {dir.File("plain/"), EINVAL, "文件名"},
      {dir.File("plain/成绩.xlsx"), ENOTDIR, "不是文件夹"},
      {"", EINVAL, "文件名"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    XlsxWorkbookSink sink(c.path);
    // A constructor cannot return a failure, so a path that cannot be used shows at the first
    // call.
    EXPECT_FALSE(sink.AddSheet("a"));
    // Finish has to report the cause found earlier through errno, so the value is cleared after
    // AddSheet and must be set anew.
    errno = 0;
    EXPECT_FALSE(sink.Finish());
    EXPECT_EQ(errno, c.error);
    EXPECT_NE(sink.ErrorText().find(c.reason), std::string::npos) << sink.ErrorText();
  }
  // Neither a temporary file nor the missing folder may have been created on the way.
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"plain"});
}

TEST(XlsxWriter, TargetThatIsAFolderIsNotReplaced) {
  const ScratchFolder dir("vorn-xlsx");
  const EnvGuard tmpdir("TMPDIR", nullptr);
  const std::string path = dir.File("成绩.xlsx");
  std::filesystem::create_directory(path);
  // Something inside the folder, so that the last check can tell whether its content survived.
  WriteFile(path + "/inside", "x");
  XlsxWorkbookSink sink(path);
  // The folder around the target does take files, so adding sheets and cells works and the refusal
  // comes at Finish.
  ASSERT_TRUE(sink.AddSheet("a"));
  ASSERT_TRUE(sink.WriteNumber(0, 0, 1));
  errno = 0;
  EXPECT_FALSE(sink.Finish());
  EXPECT_NE(errno, 0);
  EXPECT_NE(sink.ErrorText().find("未保存"), std::string::npos) << sink.ErrorText();
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"成绩.xlsx"});
  EXPECT_EQ(Entries(path), std::vector<std::string>{"inside"});
}

TEST(XlsxWriter, ReadOnlyFolder) {
  // Permission bits do not stop the superuser, so only an ordinary user can see this refusal.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: a read-only folder still takes files";
  const ScratchFolder dir("vorn-xlsx");
  // 0555 still lets the folder be listed but no longer lets entries be created in it. Write
  // permission is given back at the end so that the folder can be cleared away.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
  XlsxWorkbookSink sink(dir.File("成绩.xlsx"));
  EXPECT_FALSE(sink.AddSheet("a"));
  errno = 0;
  EXPECT_FALSE(sink.Finish());
  EXPECT_EQ(errno, EACCES);
  EXPECT_NE(sink.ErrorText().find("权限"), std::string::npos) << sink.ErrorText();
  ::chmod(dir.Path().c_str(), 0755);
}

// A disk that fills while the file is written: a file-size limit makes every write past it
// fail, for the superuser too.
TEST(XlsxWriter, DiskFullMidWriteKeepsTheOldFileAndLeavesNothingBehind) {
  const ScratchFolder dir("vorn-xlsx");
  // Becomes the working folder during the save, so that a temporary file created under a relative
  // name would be found here.
  const ScratchFolder work("vorn-xlsx-cwd");
  const std::string path = dir.File("成绩.xlsx");
  WriteFile(path, "the old file");
  // The packer's temporary files go to the target's folder, where they can be looked for.
  const EnvGuard tmpdir("TMPDIR", nullptr);
  const std::filesystem::path oldCwd = std::filesystem::current_path();
  std::filesystem::current_path(work.Path());

  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process. With the signal ignored, a write past the limit fails
  // with EFBIG instead.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  bool finished;
  int error;
  std::string reason;
  {
    XlsxWorkbookSink sink(path);
    ASSERT_TRUE(sink.AddSheet("成绩"));
    // All 200000 cells go in before the limit is lowered, so the adding has to succeed and the
    // failure falls within Finish.
    for (std::uint32_t r = 0; r < 20000; ++r)
      for (std::uint32_t c = 0; c < 10; ++c) ASSERT_TRUE(sink.WriteNumber(r, c, r * 0.37 + c));
    struct rlimit small = old;
    // Just the soft limit drops. The hard one stays as it was, so the old value can be set again
    // without privilege.
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ::testing::internal::CaptureStderr();  // the packer reports its failure there itself
    finished = sink.Finish();
    // Read at once, because the calls that follow may overwrite errno.
    error = errno;
    ::testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Copied out, since the sink ends with this block while the checks come after it.
    reason = sink.ErrorText();
  }
  std::signal(SIGXFSZ, oldHandler);
  std::filesystem::current_path(oldCwd);

  // The outcome is checked after the limit, the signal handling and the working folder are
  // restored: all three belong to the whole process and would affect gtest's own output and later
  // tests.
  EXPECT_FALSE(finished);
  // EFBIG where the limit stops a write that reports it; the packer loses that cause.
  EXPECT_TRUE(error == EFBIG || error == EIO) << error;
  EXPECT_NE(reason.find("未保存"), std::string::npos) << reason;
  EXPECT_TRUE(ReadFileBytes(path) == "the old file");
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"成绩.xlsx"});
  EXPECT_TRUE(Entries(work.Path()).empty());
}

// The packer's temporary files cut short while the packed file itself still fits: only the
// count of the cells that reached the sheet can tell.
TEST(XlsxWriter, TemporaryFilesCutShortAreCaughtThoughThePackedFileFits) {
  const ScratchFolder dir("vorn-xlsx");
  const std::string path = dir.File("成绩.xlsx");
  WriteFile(path, "the old file");
  const EnvGuard tmpdir("TMPDIR", nullptr);
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  bool finished;
  std::string reason;
  {
    XlsxWorkbookSink sink(path);
    ASSERT_TRUE(sink.AddSheet("成绩"));
    struct rlimit small = old;
    // Two MiB lies between the two sizes: the roughly 6 MB of sheet data does not fit, while the
    // packed file would. Here the limit is set before the cells are written.
    small.rlim_cur = 2u << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // About 6 MB of sheet that deflates to a few hundred KB.
    bool written = true;
    // The results are gathered and checked later, because a failing ASSERT would leave the test
    // with the limit still in place. They must all be true: the loss comes to light at Finish.
    for (std::uint32_t r = 0; r < 20000; ++r)
      for (std::uint32_t c = 0; c < 10; ++c) written = written && sink.WriteNumber(r, c, c);
    ::testing::internal::CaptureStderr();
    finished = sink.Finish();
    ::testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &old);
    reason = sink.ErrorText();
    EXPECT_TRUE(written);
  }
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(finished);
  // The message must name the temporary file, as nothing goes wrong with the packed file itself.
  EXPECT_NE(reason.find("写入临时文件失败"), std::string::npos) << reason;
  EXPECT_TRUE(ReadFileBytes(path) == "the old file");
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"成绩.xlsx"});
}

TEST(XlsxWriter, AbandonedSinkLeavesNoFile) {
  const ScratchFolder dir("vorn-xlsx");
  const EnvGuard tmpdir("TMPDIR", nullptr);
  {
    // Finish is not called, so the destructor at the end of the block has to clear away whatever
    // the sheet and its 1000 texts left on disk.
    XlsxWorkbookSink sink(dir.File("成绩.xlsx"));
    ASSERT_TRUE(sink.AddSheet("a"));
    for (std::uint32_t r = 0; r < 1000; ++r) ASSERT_TRUE(sink.WriteText(r, 0, "考号"));
  }
  EXPECT_TRUE(Entries(dir.Path()).empty());
}

// Every entry of a zip: its name, compression method, the level bits of its flags (minizip
// records level 1 as 6, 2 as 4, 8 and 9 as 2, the others as 0) and its inflated bytes.
struct PackedEntry {
  std::string name;
  int method;
  unsigned levelBits;
  std::string bytes;
};

std::vector<PackedEntry> PackedEntries(const std::string& path) {
  std::vector<PackedEntry> out;
  unzFile z = unzOpen64(path.c_str());
  // An archive that cannot be opened gives an empty list, which the callers reject by checking the
  // number of entries.
  if (!z) return out;
  // The loop ends on the end-of-list code and on errors alike; entries read up to then are
  // returned.
  for (int r = unzGoToFirstFile(z); r == UNZ_OK; r = unzGoToNextFile(z)) {
    unz_file_info64 info;
    char name[512];
    if (unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    PackedEntry e{name, static_cast<int>(info.compression_method), static_cast<unsigned>(info.flag & 6), {}};
    if (unzOpenCurrentFile(z) != UNZ_OK) break;
    char buf[65536];
    int n;
    while ((n = unzReadCurrentFile(z, buf, sizeof buf)) > 0) e.bytes.append(buf, static_cast<std::size_t>(n));
    // minizip compares the checksum when an entry that was read to its end is closed, so both a
    // clean end of data and the result of closing matter. A broken entry stays in the list with
    // method -1, where the callers' method checks see it.
    const bool sound = n == 0 && unzCloseCurrentFile(z) == UNZ_OK;
    if (!sound) e.method = -1;
    out.push_back(std::move(e));
  }
  unzClose(z);
  return out;
}

// Enough rows for the sheet to take many of the deflater's 512 KiB blocks.
TEST(XlsxPack, TheSinkDeflatesEveryPartAtItsLevelAndTheSheetInflatesWhole) {
  const ScratchFolder dir("vorn-xlsx");
  const std::string path = dir.File("成绩.xlsx");
  constexpr std::uint32_t kRows = 20000, kColumns = 20;
  XlsxWorkbookSink sink(path);
  ASSERT_TRUE(sink.AddSheet("成绩"));
  for (std::uint32_t r = 0; r < kRows; ++r) {
    ASSERT_TRUE(sink.WriteText(r, 0, "00" + std::to_string(r)));
    // The values run from 0 to 10 in steps of a half, so the cells repeat often and deflate well.
    for (std::uint32_t c = 1; c < kColumns; ++c) ASSERT_TRUE(sink.WriteNumber(r, c, (r * c) % 21 * 0.5));
  }
  ASSERT_TRUE(sink.Finish()) << sink.ErrorText();
  const std::vector<PackedEntry> entries = PackedEntries(path);
  ASSERT_FALSE(entries.empty());
  bool sheet = false;
  for (const PackedEntry& e : entries) {
    EXPECT_EQ(e.method, Z_DEFLATED) << e.name;  // -1: it did not inflate with a sound checksum
    EXPECT_EQ(e.levelBits, 6u) << e.name;
    if (e.name != "xl/worksheets/sheet1.xml") continue;
    sheet = true;
    // More than 4 MiB of XML, so the sheet spans more than eight blocks and the joins between them
    // are really exercised.
    EXPECT_GT(e.bytes.size(), 8u * (512u << 10));
    std::uint64_t cells = 0;
    // Counts the opening tags of cells; a block lost or doubled at a join would change the total
    // of 400000.
    for (std::size_t at = e.bytes.find("<c r=\""); at != std::string::npos; at = e.bytes.find("<c r=\"", at + 1)) ++cells;
    EXPECT_EQ(cells, std::uint64_t{kRows} * kColumns);
    // Row 19999 counted from zero is row 20000 in the sheet, and its text is "00" followed by
    // 19999. The leading zeros must be stored.
    EXPECT_NE(e.bytes.find("<c r=\"A20000\" t=\"inlineStr\"><is><t>0019999</t></is></c>"), std::string::npos);
    // Column 19 is T, and 19999 * 19 = 379981 leaves 7 when divided by 21, which halves to 3.5.
    EXPECT_NE(e.bytes.find("<c r=\"T20000\"><v>3.5</v></c>"), std::string::npos);
    EXPECT_EQ(e.bytes.substr(e.bytes.size() - 12), "</worksheet>");
  }
  EXPECT_TRUE(sheet);
}

// Writes `text` as one entry named "a.txt" through minizip's entry calls, inside the scope
// (when given), and returns the archive's entries.
std::vector<PackedEntry> PackOne(const std::string& path, const std::string& text, int method, int level,
                                 std::size_t piece) {
  // The same path is used again and again, so the previous archive goes first; if creating the new
  // one fails, no older result can be mistaken for it.
  std::remove(path.c_str());
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!z) return {};
  // The 0 after level means the data is not compressed yet, and the negative window bits ask for a
  // bare deflate stream.
  bool ok = zipOpenNewFileInZip4_64(z, "a.txt", nullptr, nullptr, 0, nullptr, 0, nullptr, method, level, 0,
                                    -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, 0) == ZIP_OK;
  // The last piece may be shorter than the others. An empty text makes no write call at all, so
  // the entry is opened and closed with nothing between.
  for (std::size_t at = 0; ok && at < text.size(); at += piece) {
    const std::size_t n = std::min(piece, text.size() - at);
    ok = zipWriteInFileInZip(z, text.data() + at, static_cast<unsigned>(n)) == ZIP_OK;
  }
  // The entry is closed only when everything before it worked, but zipClose stands first in its
  // condition so that it runs even after a failure and releases the archive.
  ok = ok && zipCloseFileInZip(z) == ZIP_OK;
  ok = zipClose(z, nullptr) == ZIP_OK && ok;
  return ok ? PackedEntries(path) : std::vector<PackedEntry>{};
}

// Text whose pattern "<c r=" falls everywhere, across the 512 KiB block seams too, among
// bytes that do not repeat (so the blocks do not all deflate alike).
std::string PatternText(std::size_t size, std::uint64_t& matches) {
  std::string out;
  out.reserve(size);
  // A fixed seed, so a given size yields the same text on each run. The unsigned product wraps
  // around by definition.
  std::uint32_t seed = 7;
  matches = 0;
  while (out.size() < size) {
    seed = seed * 1103515245u + 12345u;
    // Roughly one step in seven writes the pattern, and only if its five bytes fit; with three
    // bytes left, letters fill the rest, so the text has exactly the size asked for. Letters
    // cannot form a "<", which makes matches the true count.
    if ((seed >> 16) % 7 == 0 && out.size() + 5 <= size) {
      out += "<c r=";
      ++matches;
    } else {
      out.push_back(static_cast<char>('a' + (seed >> 20) % 26));
    }
  }
  return out;
}

TEST(XlsxPack, BlocksJoinIntoTheSameBytesWhateverTheSizeThePiecesAndTheThreads) {
  const ScratchFolder dir("vorn-xlsx");
  const std::string path = dir.File("hook.zip");
  constexpr std::size_t kBlock = 512u << 10;
  struct Case {
    std::size_t size, piece;
  };
  // Sizes sit just below, at and just above one block, and at several blocks with and without a
  // remainder. The pieces do not line up with them: the last case hands over three blocks and one
  // byte in its first call.
  const std::vector<Case> cases = {
      {0, 1},           {1, 1},
      {kBlock - 1, 4096}, {kBlock, kBlock},
      {kBlock + 1, 7},  {3 * kBlock + 12345, 65536},
      {5 * kBlock, 3 * kBlock + 1},
  };
  for (const Case& c : cases) {
    std::uint64_t matches = 0;
    const std::string text = PatternText(c.size, matches);
    // Filled in the pass with one thread and compared in the pass with six, so 1 must stay first
    // in the list below.
    std::string packedBy1;
    for (int threads : {1, 6}) {
      SCOPED_TRACE(::testing::Message() << c.size << " bytes in pieces of " << c.piece << ", " << threads << " threads");
      SetThreadCount(threads);
      // The scope supplies the level, the pattern whose occurrences are counted, and how many of
      // the last bytes are kept as the tail.
      PackScope scope(1, "<c r=", 12);
      // The entry asks for the default level, so the level bits of 6 checked below show that the
      // scope's level 1 took its place.
      const std::vector<PackedEntry> entries = PackOne(path, text, Z_DEFLATED, Z_DEFAULT_COMPRESSION, c.piece);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].method, Z_DEFLATED);
      EXPECT_EQ(entries[0].levelBits, 6u);
      EXPECT_TRUE(entries[0].bytes == text);
      ASSERT_EQ(scope.Parts().size(), 1u);
      const PackedPart& part = scope.Parts()[0];
      EXPECT_EQ(part.name, "a.txt");
      EXPECT_EQ(part.bytes, text.size());
      // Includes occurrences that begin in one block and end in the next, which counting each
      // block by itself would miss.
      EXPECT_EQ(part.matches, matches);
      // A text shorter than twelve bytes is its own tail: one byte for the one-byte case, nothing
      // for the empty one.
      EXPECT_EQ(part.tail, text.substr(text.size() - std::min<std::size_t>(12, text.size())));
      // The file's bytes do not depend on the number of threads.
      const std::string bytes = ReadFileBytes(path);
      if (threads == 1) packedBy1 = bytes;
      else EXPECT_TRUE(bytes == packedBy1);
    }
  }
  SetThreadCount(0);
}

// Outside a scope, and for an entry that is not deflated, every call goes to minizip as made.
TEST(XlsxPack, OnlyDeflatedEntriesInsideAScopeChange) {
  struct Case {
    const char* label;
    int outer, inner;  // levels of the scopes around the entry, -1: none
    int method, level;
    int wantMethod;
    unsigned wantBits;
    std::size_t wantParts;  // in the innermost scope
  };
  // The level wanted is recognised by its bits: 2 for level 9, 4 for level 2, 6 for level 1, 0 for
  // the default. Without a scope the entry's own level must show; within one, the innermost
  // scope's level must.
  const std::vector<Case> cases = {
      {"no scope, level 9 stays", -1, -1, Z_DEFLATED, 9, Z_DEFLATED, 2, 0},
      {"no scope, level 2 stays", -1, -1, Z_DEFLATED, 2, Z_DEFLATED, 4, 0},
      {"no scope, the default level stays", -1, -1, Z_DEFLATED, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 0, 0},
      {"scope 1 over the default", 1, -1, Z_DEFLATED, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 6, 1},
      {"scope 9 over level 1", 9, -1, Z_DEFLATED, 1, Z_DEFLATED, 2, 1},
      {"the inner scope counts", 9, 1, Z_DEFLATED, 6, Z_DEFLATED, 6, 1},
      {"a level beyond 9 is 9", 42, -1, Z_DEFLATED, 1, Z_DEFLATED, 2, 1},
      {"a stored entry stays stored", 1, -1, 0, 0, 0, 0, 0},
  };
  const ScratchFolder dir("vorn-xlsx");
  std::uint64_t matches = 0;
  // One MiB makes two full blocks, handed over in pieces of 100000 bytes that do not meet the
  // block's edge.
  const std::string text = PatternText(1u << 20, matches);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared in this order so that the inner scope, created last, is also destroyed first.
    std::unique_ptr<PackScope> outer, inner;
    if (c.outer >= 0) outer = std::make_unique<PackScope>(c.outer, "", 0);
    if (c.inner >= 0) inner = std::make_unique<PackScope>(c.inner, "", 0);
    const std::vector<PackedEntry> entries = PackOne(dir.File("hook.zip"), text, c.method, c.level, 100000);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].method, c.wantMethod);
    EXPECT_EQ(entries[0].levelBits, c.wantBits);
    EXPECT_TRUE(entries[0].bytes == text);
    const PackScope* innermost = inner ? inner.get() : outer.get();
    if (innermost) {
      EXPECT_EQ(innermost->Parts().size(), c.wantParts);
    }
    // An entry is recorded by the innermost scope alone; the one around it must stay empty.
    if (inner) {
      EXPECT_TRUE(outer->Parts().empty());
    }
  }
  // The scopes are gone: the next entry keeps its own level again.
  const std::vector<PackedEntry> after = PackOne(dir.File("after.zip"), text, Z_DEFLATED, 9, 100000);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].levelBits, 2u);
}

}  // namespace
}  // namespace vorn
