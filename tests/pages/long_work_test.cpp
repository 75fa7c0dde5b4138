// Loading, 统计 and 导出 run as long work the window waits for (beside it, with 取消): a 取消
// leaves the exam, its results and the files as they were; work that runs to the end gives what
// the same work gave on the window's own thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/grid_table.h"
#include "exam/answer_table.h"
#include "exam/workbook_file.h"
#include "pages/commands.h"
#include "pages/export.h"
#include "pages/grading_page.h"
#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "pages/workspace.h"
#include "support/exam_pages.h"
#include "support/scripted_ui.h"
#include "support/test_files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

const std::string kSampleExam = std::string(VORN_SOURCE_DIR) + "/examples/高一数学期中考试.xls";

// Every text and colour of a table, row by row, for comparing two tables whole.
std::vector<std::string> TableDump(const GridTable& t) {
  std::vector<std::string> out;
  out.push_back(std::to_string(t.GetRowCount()) + "x" + std::to_string(t.GetColumnCount()) + " fixed " +
                std::to_string(t.GetFixedRowCount()) + "/" + std::to_string(t.GetFixedColumnCount()));
  for (int r = 0; r < t.GetRowCount(); ++r) {
    std::string line;
    for (int c = 0; c < t.GetColumnCount(); ++c) {
      line += t.GetItemText(r, c);
      line += '|' + std::to_string(t.GetItemBkColour(r, c).Key()) + '/' + std::to_string(t.GetItemFgColour(r, c).Key()) +
              '/' + std::to_string(t.GetItemData(r, c)) + '\t';
    }
    out.push_back(line);
  }
  return out;
}

class LongWork : public testing::ExamPagesTest {
 protected:
  LongWork() : ExamPagesTest("vorn-long-work") {}

  void Load(const std::string& path) {
    ASSERT_TRUE(fw_.ActivatePage(kPageSetup));
    ui_.files.push_back(path);
    fw_.ExecuteCommand(Command::LoadExam);
  }
  void Grade() {
    ASSERT_TRUE(fw_.ActivatePage(kPageGrading));
    fw_.ExecuteCommand(Command::Grade);
  }
  GridTable& Answers() { return fw_.Session().Answers(); }
};

TEST_F(LongWork, EachLongStepIsRunAsLongWork) {
  Load(testing::kSmallExam);
  Grade();
  ui_.files.push_back((dir_ / "结果.xls").string());
  ExportResults(fw_);
  EXPECT_EQ(ui_.long_works, (std::vector<std::string>{"正在加载考试…", "正在统计…", "正在导出…"}));
  EXPECT_TRUE(fs::exists(dir_ / "结果.xls"));
}

TEST_F(LongWork, ACancelledLoadLeavesTheExamAsItWas) {
  Load(testing::kSmallExam);
  Grade();
  const std::vector<std::string> before = TableDump(Answers());
  const std::uint64_t revision = Answers().TextRevision();
  const GradingRun* run = fw_.Session().LatestRun();
  const std::string path = fw_.Session().Definition().GetExamPath();
  ui_.messages.clear();

  ui_.cancel_works.push_back(true);
  Load(kSampleExam);
  EXPECT_EQ(TableDump(Answers()), before);
  EXPECT_EQ(Answers().TextRevision(), revision);
  EXPECT_EQ(fw_.Session().LatestRun(), run);  // the results stay, still current
  EXPECT_TRUE(fw_.Session().IsRunCurrent());
  EXPECT_EQ(fw_.Session().Definition().GetExamPath(), path);
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(ui_.statuses.back(), "已取消加载考试");
}

// The students read into a table of their own and taken over give the same table as a load
// into a fresh window, colours and item data included, also after another exam was on screen.
TEST_F(LongWork, AStagedLoadGivesTheSameTableAsAFreshOne) {
  Load(kSampleExam);
  Grade();
  Load(testing::kSmallExam);

  testing::ScriptedUi other_ui;
  PageFramework other{other_ui};
  CreateAllPages(other);
  ASSERT_TRUE(other.ActivatePage(kPageSetup));
  other_ui.files.push_back(testing::kSmallExam);
  other.ExecuteCommand(Command::LoadExam);
  // The other window's students read again the old way, in place into its laid-out table.
  WorkbookStatus status;
  std::unique_ptr<WorkbookSource> source = OpenWorkbookFile(testing::kSmallExam, status);
  ASSERT_TRUE(source);
  ASSERT_TRUE(other.FindPageAs<GradingPage>(kPageGrading)->ImportAnswerSheet(*source));
  ASSERT_GT(StudentCount(other.Session().Answers()), 0);
  EXPECT_EQ(TableDump(Answers()), TableDump(other.Session().Answers()));
  EXPECT_EQ(fw_.Session().Definition().GetExamPath(), testing::kSmallExam);
}

TEST_F(LongWork, ACancelledGradingKeepsThePreviousResults) {
  Load(testing::kSmallExam);
  Grade();
  const GradingRun* run = fw_.Session().LatestRun();
  ASSERT_NE(run, nullptr);
  const std::uint64_t number = run->number;
  const std::vector<std::string> before = TableDump(Answers());

  ui_.cancel_works.push_back(true);
  Grade();
  EXPECT_EQ(fw_.Session().LatestRun(), run);
  EXPECT_EQ(fw_.Session().LatestRun()->number, number);
  EXPECT_EQ(TableDump(Answers()), before);
  EXPECT_EQ(ui_.statuses.back(), "已取消统计");

  // Not cancelled, the next run replaces it as before.
  Grade();
  ASSERT_NE(fw_.Session().LatestRun(), nullptr);
  EXPECT_EQ(fw_.Session().LatestRun()->number, number + 1);
}

TEST_F(LongWork, ACancelledExportWritesNothing) {
  Load(testing::kSmallExam);
  Grade();
  ui_.messages.clear();
  ui_.cancel_works.push_back(true);
  ui_.files.push_back((dir_ / "结果.xls").string());
  EXPECT_EQ(ExportResults(fw_), "");
  EXPECT_FALSE(fs::exists(dir_ / "结果.xls"));
  EXPECT_FALSE(fs::exists(dir_ / "work" / "__Tmp"));
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(ui_.statuses.back(), "已取消导出");
}

}  // namespace
}  // namespace vorn
