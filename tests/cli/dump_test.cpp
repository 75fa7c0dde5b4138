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
    std::ofstream(f.File("text.xls")) << std::string(2000, 'x');
  }
  for (const std::string& name : {std::string("missing.xls"), std::string("text.xls")}) {
    const Result r = Dump(f, "'" + f.File(name) + "'");
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_NE(r.err.find("加载EXCEL文件错误"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Dump(f, "").status, 2);
  EXPECT_EQ(Dump(f, "a.xls b.xls").status, 2);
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
