// vorn-cli dump: the exact tab-separated listing, the exit status on unreadable files, and
// hostile files handled within 10 seconds and 1 GiB of address space.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/test_files.h"
#include "xls/cfb_file.h"
#include "xls/xls_workbook.h"

namespace vorn {
namespace {

class Folder : public testing::ScratchFolder {
 public:
  Folder() : ScratchFolder("dump-test", VORN_BINARY_DIR) {}
};

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

// Runs vorn-cli through the shell so that limits apply to it alone.
// `limits` are shell commands run first (ulimit), `wrapper` a command that runs vorn-cli.
Result Dump(const Folder& f, const std::string& args, const std::string& limits = "",
            const std::string& wrapper = "") {
  const std::string out = f.File("out.txt"), err = f.File("err.txt");
  const std::string cmd = "(" + limits + " exec " + wrapper + " '" + std::string(VORN_CLI) + "' dump " +
                          args + ") >'" + out + "' 2>'" + err + "'";
  const int rc = std::system(cmd.c_str());
  Result r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
  r.out = testing::ReadFileBytes(out);
  r.err = testing::ReadFileBytes(err);
  return r;
}

TEST(Dump, ListsSheetsAndCellsExactly) {
  Folder f;
  XlsWorkbook book;
  book.CreateBlank(2);
  ASSERT_TRUE(book.RenameSheet(0, std::u16string_view(u"学生\t答案")));
  XlsWorksheet& s = *book.SheetAt(0);
  s.CellAt(0, 0)->SetWideText(u"考号");
  s.CellAt(0, 2)->SetInt(-42);
  s.CellAt(1, 1)->SetDouble(0.1);
  s.CellAt(1, 3)->SetDouble(7.5);
  s.CellAt(2, 0)->SetText("a\\b\tc\rd\ne");
  s.CellAt(4, 4)->SetDouble(1e300);
  book.SheetAt(1)->CellAt(2, 1)->SetInt(600000000);  // written as NUMBER, read back as real
  ASSERT_TRUE(book.SaveToFile(f.File("in.xls")));
  const Result r = Dump(f, "'" + f.File("in.xls") + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "sheet\t0\t学生\\t答案\t5\t5\n"
            "0\t0\twtext\t考号\n"
            "0\t2\tint\t-42\n"
            "1\t1\treal\t0.10000000000000001\n"
            "1\t3\treal\t7.5\n"
            "2\t0\ttext\ta\\\\b\\tc\\rd\\ne\n"
            "4\t4\treal\t1.0000000000000001e+300\n"
            "sheet\t1\tSheet2\t3\t2\n"
            "2\t1\treal\t600000000\n");
  EXPECT_EQ(r.err, "");
}

TEST(Dump, UnreadableFilesExitWithOne) {
  Folder f;
  {
    std::ofstream(f.File("binary.xls"), std::ios::binary) << std::string("\x89PNG\r\n\x1A\n\0\0\0", 11) << std::string(2000, 'x');
  }
  for (const std::string& name : {std::string("missing.xls"), std::string("binary.xls")}) {
    const Result r = Dump(f, "'" + f.File(name) + "'");
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_NE(r.err.find("加载EXCEL文件错误"), std::string::npos) << r.err;
  }
  EXPECT_NE(Dump(f, "'" + f.File("missing.xls") + "'").err.find("找不到文件"), std::string::npos);
  EXPECT_NE(Dump(f, "'" + f.File("binary.xls") + "'").err.find("不是Excel文件"), std::string::npos);
  EXPECT_EQ(Dump(f, "").status, 2);
  EXPECT_EQ(Dump(f, "a.xls b.xls").status, 2);
}

TEST(Dump, EveryFormatInTheSameListing) {
  // The format is the bytes', not the name's: a text file named .xls is a text workbook.
  Folder f;
  {
    std::ofstream(f.File("答案.xls"), std::ios::binary) << "考号,1-1\r\n007,\"A,B\"\r\n\r\n,C\r\n";
  }
  Result r = Dump(f, "'" + f.File("答案.xls") + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "sheet\t0\t答案\t4\t2\n"
            "0\t0\ttext\t考号\n"
            "0\t1\ttext\t1-1\n"
            "1\t0\ttext\t007\n"
            "1\t1\ttext\tA,B\n"
            "3\t1\ttext\tC\n");

  // .xlsx: numbers int or real, strings text (all below U+0100) or wtext, booleans int.
  r = Dump(f, "'" VORN_TEST_DATA "/fixtures/text/exam_source.xlsx'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("sheet\t0\t", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\twtext\t考号\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ttext\t007\n"), std::string::npos) << r.out;
}

TEST(Dump, ADamagedWorkbookShowsItsSoundPartThenTheReason) {
  Folder f;
  const Result r = Dump(f, "'" VORN_TEST_DATA "/fixtures/damaged/chain-ends-early.xls'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("文件已损坏"), std::string::npos) << r.err;
  // The students before the break are listed; 考试信息, after it, is not.
  EXPECT_NE(r.out.find("sheet\t0\t"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("考试信息"), std::string::npos) << r.out;
}

// A file that is a valid workbook in every respect but reaches the last row and column, and
// files that lie about their sizes and counts.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> HostileFiles() {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  XlsWorkbook corner;
  corner.CreateBlank(3);
  for (unsigned i = 0; i < 3; ++i) {
    corner.SheetAt(i)->CellAt(65535, 255)->SetInt(1);
    corner.SheetAt(i)->CellAt(0, 0)->SetInt(2);
  }
  files.emplace_back("corner", corner.SaveToMemory());

  XlsWorkbook plain;
  plain.CreateBlank(1);
  for (unsigned r = 0; r < 200; ++r) plain.SheetAt(0)->CellAt(r, 0)->SetWideText(u"ab");
  const std::vector<std::uint8_t> good = plain.SaveToMemory();
  auto patched = [&](std::size_t at, std::uint32_t v) {
    std::vector<std::uint8_t> b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  files.emplace_back("huge-fat-count", patched(0x2C, 0x7FFFFFFF));
  files.emplace_back("cyclic-chain", patched(512 + 4 * 3, 2));
  files.emplace_back("size-beyond-file", patched(512 * 2 + 128 + 120, 0xFFFFFFF0));
  std::vector<std::uint8_t> cut = good;
  cut.resize(cut.size() / 2);
  files.emplace_back("cut", cut);
  // Every LABELSST index replaced by a huge one and every count by four billion.
  std::vector<std::uint8_t> lies = good;
  for (std::size_t p = 0; p + 10 < lies.size(); ++p) {
    if (lies[p] == 0xFD && lies[p + 1] == 0x00 && lies[p + 2] == 0x0A && lies[p + 3] == 0x00)
      for (int i = 0; i < 4; ++i) lies[p + 10 + i] = 0xFF;
    if (lies[p] == 0xFC && lies[p + 1] == 0x00)
      for (int i = 0; i < 8; ++i) lies[p + 4 + i] = 0xFF;
  }
  files.emplace_back("lying-counts", lies);
  return files;
}

TEST(Dump, HostileFilesWithinTenSecondsAndOneGibibyte) {
  Folder f;
  // AddressSanitizer reserves terabytes of address space up front, so the limit applies to
  // normal builds only.
#if defined(__SANITIZE_ADDRESS__)
  const std::string limits;
#else
  const std::string limits = "ulimit -v 1048576;";
#endif
  for (const auto& [name, bytes] : HostileFiles()) {
    const std::string path = f.File(name + ".xls");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    const Result r = Dump(f, "'" + path + "'", limits, "timeout 10");
    EXPECT_TRUE(r.status == 0 || r.status == 1) << name << ": status " << r.status << " " << r.err;
    if (r.status == 1) {
      EXPECT_NE(r.err.find("加载EXCEL文件错误"), std::string::npos) << name;
    }
    if (name == "corner") {
      EXPECT_EQ(r.status, 0);
      EXPECT_NE(r.out.find("sheet\t2\tSheet3\t65536\t256\n0\t0\tint\t2\n65535\t255\tint\t1\n"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vorn
