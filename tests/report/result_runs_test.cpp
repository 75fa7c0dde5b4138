// The students of an earlier result workbook read back for the rescoring comparison.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "exam/workbook_file.h"
#include "report/result_runs.h"
#include "report/result_workbook.h"
#include "support/test_files.h"
#include "xls/xls_sink.h"
#include "xlsx/xlsx_writer.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder. Sources opened in a test body are destroyed before TearDown
// deletes the folder, so no file is still open then.
class ResultRunsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::FreshTestFolder("vorn-result-runs"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// One cell: a number when `number` is set.
struct Cell {
  // Row and column count from zero. A cell marked as a number is passed through std::stod, so its
  // text must parse.
  std::uint32_t row, col;
  std::string text;
  bool number = false;
};

TEST_F(ResultRunsTest, StudentsComeFromTheHeadedColumnsUpToTheStatistics) {
  // Another column before the totals, numbers and texts mixed, a student without a rank, then
  // the statistics rows, which are no students.
  const std::vector<Cell> cells = {
      {0, 0, "学号"},   {0, 1, "班级"},         {0, 2, "名次"},       {0, 3, "总分"},
      {1, 0, "2024001", true}, {1, 1, "一班"}, {1, 2, "2", true},   {1, 3, "85.5", true},
      {2, 0, "007"},    {2, 2, "1", true},      {2, 3, "90", true},
      {3, 0, "x9"},     {3, 3, "缺考"},
      {4, 0, "----------"},
      {5, 0, "统计人数"}, {5, 3, "3", true}};
  // Both formats must give the same students, so one cell list is written through either sink.
  for (const char* file : {"old.xls", "old.xlsx"}) {
    SCOPED_TRACE(file);
    const std::string path = (dir_ / file).string();
    {
      // The inner block destroys the sink before the file is opened for reading.
      std::unique_ptr<WorkbookSink> sink;
      if (fs::path(file).extension() == ".xlsx") sink = std::make_unique<XlsxWorkbookSink>(path);
      else sink = std::make_unique<XlsWorkbookSink>(path);
      ASSERT_TRUE(sink->AddSheet(kResultScoreSheetName));
      for (const Cell& c : cells)
        ASSERT_TRUE(c.number ? sink->WriteNumber(c.row, c.col, std::stod(c.text)) : sink->WriteText(c.row, c.col, c.text));
      ASSERT_TRUE(sink->Finish());
    }
    WorkbookStatus status;
    auto source = OpenWorkbookFile(path, status);
    ASSERT_TRUE(source);
    std::vector<RunEntry> run;
    std::string problem;
    ASSERT_TRUE(ReadResultRun(*source, run, problem).ok());
    EXPECT_EQ(problem, "");
    // The dashes in row 4 end the students; 统计人数 below them is not taken for one although it has a
    // total.
    ASSERT_EQ(run.size(), 3u);
    // Numeric cells become texts: the student number without decimals, the total with two, so 85.5
    // reads 85.50. Text cells such as 007 and 缺考 are kept as written, and a missing rank becomes
    // 0.
    EXPECT_EQ(run[0].number, "2024001");
    EXPECT_EQ(run[0].total, "85.50");
    EXPECT_EQ(run[0].rank, 2);
    EXPECT_EQ(run[1].number, "007");
    EXPECT_EQ(run[1].total, "90.00");
    EXPECT_EQ(run[2].total, "缺考");
    EXPECT_EQ(run[2].rank, 0);
  }
}

TEST_F(ResultRunsTest, ASheetWithoutTheHeadingsIsNoResult) {
  const std::string path = (dir_ / "exam.xls").string();
  {
    // Has 学号 and 总分 but no 名次, on a sheet of another name.
    XlsWorkbookSink sink(path);
    ASSERT_TRUE(sink.AddSheet("客观题标准"));
    ASSERT_TRUE(sink.WriteText(0, 0, "学号") && sink.WriteText(0, 1, "总分"));
    ASSERT_TRUE(sink.WriteText(1, 0, "2024001") && sink.WriteNumber(1, 1, 50));
    ASSERT_TRUE(sink.Finish());
  }
  WorkbookStatus status;
  auto source = OpenWorkbookFile(path, status);
  ASSERT_TRUE(source);
  std::vector<RunEntry> run;
  std::string problem;
  // The status stays ok because the file itself was readable; that it is no result is told only by
  // the problem text, which names the missing heading.
  EXPECT_TRUE(ReadResultRun(*source, run, problem).ok());
  EXPECT_TRUE(run.empty());
  EXPECT_NE(problem.find("名次"), std::string::npos) << problem;
}

}  // namespace
}  // namespace vorn
