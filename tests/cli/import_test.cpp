// vorn-cli grade --answers: the students come from a sheet read by its headers; unknown columns
// and items without a column are printed as warnings.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "exam/answer_import.h"
#include "exam/workbook_file.h"
#include "grade_check_run.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::CliTest;
using ImportCli = CliTest;

// VORN_SOURCE_DIR is a macro set by the build, so the sample is found whatever directory the test
// runs in. The tests only read this file; everything they write goes under dir_.
const std::string kSample = std::string(VORN_SOURCE_DIR) + "/examples/高一数学期中考试.xls";

// The cells of one sheet as texts, by row and column.
class Collect : public SheetVisitor {
 public:
  // Ordered maps matter here: SampleAnswersAsCsv relies on row 0 coming first and on rbegin()
  // giving the highest column. A cell that was not visited is absent, not empty.
  std::map<std::uint32_t, std::map<std::uint32_t, std::string>> cells;
  bool OnNumber(std::uint32_t r, std::uint32_t c, double v, CellKind k) override {
    cells[r][c] = NumberCellText(v, k);
    return true;
  }
  bool OnText(std::uint32_t r, std::uint32_t c, std::string_view t, CellKind) override {
    cells[r][c] = std::string(t);
    return true;
  }
};

// Adds to the shared CLI fixture a way to reshape the sample's answers, so that a reader going by
// column position instead of by header would give other results.
class ImportCliTest : public CliTest {
 protected:
  // The sample's answer sheet as CSV: the item columns in reverse order after a remark column,
  // the number column last, and without the item columns whose header is in `drop`.
  std::string SampleAnswersAsCsv(const std::string& name, const std::vector<std::string>& drop = {}) {
    WorkbookStatus status;
    auto source = OpenWorkbookFile(kSample, status);
    // EXPECT, since ASSERT_* returns without a value and cannot be used in a function that returns
    // a string.
    EXPECT_TRUE(source);
    Collect sheet;
    EXPECT_TRUE(source->ReadSheet(2, sheet).ok());
    // Taken from the header row, so row 0 must hold at least one cell. Column 0 is the student
    // number and columns 1 to last are the items.
    const std::uint32_t last = sheet.cells[0].rbegin()->first;
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    for (const auto& [r, row] : sheet.cells) {
      // Looks up with find so that a blank cell still yields an empty field; otherwise later
      // fields of that row would slide under the wrong header.
      auto cell = [&](std::uint32_t c) {
        auto it = row.find(c);
        return it == row.end() ? std::string() : it->second;
      };
      out << (r == 0 ? "备注" : "-");
      // With three items a line reads remark, 3, 2, 1, number. The drop test uses the header text
      // for every row, so a dropped item loses its header and its data together. Fields are
      // written unquoted and must hold no comma or line break.
      for (std::uint32_t c = last; c >= 1; --c) {
        const std::string header = sheet.cells[0][c];
        if (std::find(drop.begin(), drop.end(), header) == drop.end()) out << "," << cell(c);
      }
      out << "," << (r == 0 ? "考号" : cell(0)) << "\n";
    }
    return path;
  }
};

TEST_F(ImportCliTest, AnswersByHeaderGradeAsTheExamsOwnSheet) {
  const CliRun own = Run({"grade", kSample, "--out", (dir_ / "own.xls").string(), "--report", "none"});
  ASSERT_EQ(own.status, 0) << own.err;
  const std::string csv = SampleAnswersAsCsv("answers.csv");
  const CliRun r = Run({"grade", kSample, "--answers", csv, "--out", (dir_ / "r.xls").string(), "--report", "none"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole stdout must match although the columns moved. The runs have different --out names
  // and only one prints import warnings, so neither may show up on stdout.
  EXPECT_EQ(r.out, own.out);
  // The remark column was written first, hence column A.
  EXPECT_NE(r.err.find("警告 warning: 未知的列 A '备注' 未导入"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("40 名学生"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("没有对应的列"), std::string::npos) << r.err;
}

TEST_F(ImportCliTest, ItemsWithoutAColumnAreWarnedAndGradedAsUnanswered) {
  const std::string csv = SampleAnswersAsCsv("partial.csv", {"001-002", "003-004"});
  // Uses the joined form --answers=FILE, where the test above passes the file as a separate
  // argument.
  const CliRun r = Run({"grade", kSample, "--answers=" + csv, "--out", (dir_ / "r.xls").string(), "--report", "none"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("警告 warning: 试题 001-002 没有对应的列"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("警告 warning: 试题 003-004 没有对应的列"), std::string::npos) << r.err;
  // Missing columns cost no students: all 40 are still counted.
  EXPECT_NE(r.out.find("统计人数\t40\n"), std::string::npos) << r.out;
}

TEST_F(ImportCliTest, AnAnswerFileThatCannotBeReadFailsTheRun) {
  // No --out is given, so the file looked for below has the name derived from the exam: its stem
  // plus -统计结果.
  const CliRun missing = Run({"grade", kSample, "--answers", (dir_ / "none.csv").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("找不到文件"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("hint: --answers: the file could not be read"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.out, "");
  EXPECT_FALSE(fs::exists(dir_ / "高一数学期中考试-统计结果.xls"));

  // An option without its value is a usage error with status 2, distinct from status 1 for input
  // that fails.
  const CliRun usage = Run({"grade", kSample, "--answers"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("--answers"), std::string::npos);
}

}  // namespace
}  // namespace vorn
