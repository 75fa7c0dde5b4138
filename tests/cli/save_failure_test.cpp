// An export whose files cannot be written: vorn-cli names the file and the cause in Chinese with
// the English hint, keeps what was there, never says 导出结束, and exits with 1.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "grade_check_run.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::CliTest;
using testing::ReadFileBytes;

using SaveFailureCli = CliTest;

void MakeReadOnly(const fs::path& p) {
  std::ofstream(p) << "kept";
  ::chmod(p.c_str(), 0444);
}

TEST_F(SaveFailureCli, EveryFileOfTheExportNamesItsCause) {
  const fs::path out = dir_ / "r.xls";
  const fs::path work = dir_ / "work";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> env;  // words before vorn-cli (a leading command runs it)
    fs::path out;
    std::string message;  // on stderr
    std::string hint;
    fs::path kept;  // a file that must still hold "kept"
  };
  const std::vector<Case> cases = {
      {"result workbook read-only", [&] { MakeReadOnly(out); }, {}, out,
       "保存失败：" + out.string() + "; 文件是只读的", "hint: the file is read-only", out},
      {"result workbook folder missing", [] {}, {}, dir_ / "none" / "r.xls",
       "保存失败：" + (dir_ / "none" / "r.xls").string() + "; 文件夹不存在", "(ENOENT)", {}},
      // The workbook is 13 KB; the limit lets stdout and stderr through.
      {"result workbook above the file size limit", [] {}, {"prlimit", "--fsize=10000"}, out,
       "保存失败：" + out.string() + "; 文件超过大小限制", "File too large (EFBIG)", {}},
      {"__Tmp read-only", [&] { MakeReadOnly(work / "__Tmp"); }, {}, out,
       "保存失败：" + (work / "__Tmp").string() + "; 文件是只读的", "hint: the file is read-only", work / "__Tmp"},
      {"first script read-only", [&] { MakeReadOnly(work / "Columns.js"); }, {}, out,
       "保存失败：" + (work / "Columns.js").string() + "; 文件是只读的", "hint: the file is read-only",
       work / "Columns.js"},
      {"report script read-only", [&] { MakeReadOnly(work / "Word.js"); }, {}, out,
       "保存失败：" + (work / "Word.js").string() + "; 文件是只读的", "hint: the file is read-only", work / "Word.js"},
      {"report read-only", [&] { MakeReadOnly(dir_ / "r.pdf"); }, {}, out,
       "报告生成失败：" + (dir_ / "r").string() + "; " + (dir_ / "r.pdf").string() + "：文件是只读的",
       "hint: the file is read-only", dir_ / "r.pdf"},
      // 13 KB of workbook and 6 KB of __Tmp pass, the 40 KB and 70 KB of the report do not.
      {"report above the file size limit", [] {}, {"prlimit", "--fsize=20000"}, out,
       (dir_ / "r.pdf").string() + "：文件超过大小限制", "File too large (EFBIG)", {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(work);
    fs::create_directories(work);
    for (const char* f : {"r.xls", "r.pdf", "r.odt"}) fs::remove(dir_ / f);
    c.prepare();
    const CliRun r = Run({"grade", SmallExam(), "--debug", "--out", c.out.string()}, c.env);
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.hint), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err.find("导出结束"), std::string::npos) << c.name << "\n" << r.err;
    // The old reason blamed permissions whatever happened.
    EXPECT_EQ(r.err.find("permissions"), std::string::npos) << c.name << "\n" << r.err;
    if (!c.kept.empty()) {
      EXPECT_EQ(ReadFileBytes(c.kept), "kept") << c.name;
    }
  }
}

}  // namespace
}  // namespace vorn
