// 判分环节 as the teacher types: answers put in order, cells that cannot be right marked at
// once, the question before 统计, standard answers that stop the stage commands, partial
// credit in its own colour, and the comparison after rescoring with its sheet.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/colours.h"
#include "exam/exam_workbook.h"
#include "exam/workbook_file.h"
#include "pages/export.h"
#include "pages/grading_page.h"
#include "pages/objective_items_page.h"
#include "pages/page_framework.h"
#include "pages/paper_setup_page.h"
#include "pages/workspace.h"
#include "support/grading_fixture.h"
#include "support/scripted_ui.h"
#include "support/test_files.h"

namespace vorn {
namespace {

using testing::AddRow;
using testing::FillDefinition;
using testing::ScriptedUi;

// Two four-option objective items of 10 points (keys A and BD), one subjective item of 20,
// three students: s1 35, s2 20, s3 15.
class GradingChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateAllPages(fw_);
    setup_ = fw_.FindPageAs<PaperSetupPage>(kPageSetup);
    grading_ = fw_.FindPageAs<GradingPage>(kPageGrading);
    ASSERT_TRUE(setup_ && grading_);
    FillDefinition(setup_->Definition(), {{"1", "1", "A", "10", "4"}, {"1", "2", "BD", "10", "4"}},
                   {{"2", "1", "20"}});
    grading_->ApplyItemLayout(setup_->Definition().ObjectiveItems(), setup_->Definition().SubjectiveItems(),
                              testing::TypesOf(setup_->Definition()));
    AddRow(Table(), {"s1", "A", "BD", "15"});
    AddRow(Table(), {"s2", "C", "BD", "10"});
    AddRow(Table(), {"s3", "A", "B", "5"});
    fw_.ActivatePage(kPageGrading);
  }
  GridTable& Table() { return grading_->AnswerTable(); }
  // 统计 on the grading page (the statistics come to the front after each).
  bool Grade() {
    fw_.ActivatePage(kPageGrading);
    return fw_.ExecuteCommand(Command::Grade);
  }
  bool Marked(int row, int col) { return Table().GetItemBkColour(row, col) == kLightRed; }

  ScriptedUi ui_;
  PageFramework fw_{ui_};
  PaperSetupPage* setup_ = nullptr;
  GradingPage* grading_ = nullptr;
};

TEST_F(GradingChecks, TypedCellsAreNormalisedAndMarkedAtOnce) {
  struct Case {
    int col;
    const char* typed;
    const char* kept;
    bool marked;
  } cases[] = {
      {1, "ca", "AC", false},   {1, "bba", "AB", false}, {1, "d", "D", false},
      {1, "e", "E", true},      {1, "7a", "7A", true},   {1, "甲", "甲", true},
      {1, "", "", false},       {3, "15", "15", false},  {3, "7.5", "7.5", false},
      {3, "20", "20", false},   {3, "20.5", "20.5", true}, {3, "-1", "-1", true},
      {3, "abc", "abc", true},  {3, "8分", "8分", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(grading_->EditCell(Table(), 4, c.col, c.typed));
    EXPECT_EQ(Table().GetItemText(4, c.col), c.kept);
    EXPECT_EQ(Marked(4, c.col), c.marked);
    // The text keeps the grid's dark default on the light red.
    EXPECT_EQ(Table().GetItemFgColour(4, c.col), kDefaultColour);
  }
  // The maximum is the item's own: 15 is fine of 20 and too much of 10.
  Table().SetItemText(kAnswerScoreRow, 3, "10");
  ASSERT_TRUE(grading_->EditCell(Table(), 5, 3, "15"));
  EXPECT_TRUE(Marked(5, 3));
}

TEST_F(GradingChecks, PasteChecksEveryCellAsTyped) {
  ui_.clipboard = "ca\te\t25\r\nbd\t7a\t5\r\n";
  Table().SetFocusCell(4, 1);
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Paste));
  EXPECT_EQ(Table().GetItemText(4, 1), "AC");
  EXPECT_EQ(Table().GetItemText(5, 1), "BD");
  EXPECT_EQ(Table().GetItemText(5, 2), "7A");
  const bool want[2][3] = {{false, true, true}, {false, true, false}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Marked(4 + r, 1 + c), want[r][c]) << r << "," << c;
}

TEST_F(GradingChecks, AMendedCellLosesItsMark) {
  grading_->EditCell(Table(), 5, 3, "25");
  ASSERT_TRUE(Marked(5, 3));
  grading_->EditCell(Table(), 5, 3, "12");
  EXPECT_FALSE(Marked(5, 3));
  EXPECT_EQ(Table().GetItemBkColour(5, 3), kDefaultColour);
}

TEST_F(GradingChecks, LoadedCellsAreMarkedWhenTheItemsChange) {
  // An answer that was valid under five options is not under four: 进入判分 lays the items out
  // anew and brings the page to the front.
  Table().SetItemText(6, 1, "E");
  fw_.ActivatePage(kPageSetup);
  Table().SetItemText(kAnswerScoreRow, 2, "12");
  fw_.ActivatePage(kPageGrading);
  EXPECT_TRUE(Marked(6, 1));
  // Mended outside the grid, the mark goes at the next change of the items.
  Table().SetItemText(6, 1, "A");
  Table().SetItemText(kAnswerScoreRow, 2, "10");
  fw_.ActivatePage(kPageSetup);
  fw_.ActivatePage(kPageGrading);
  EXPECT_FALSE(Marked(6, 1));
}

// Thousands of rows are looked at in ranges side by side: each mark still goes where it
// belongs, and only the cells mended since lose theirs.
TEST_F(GradingChecks, MarksFollowTheCellsAcrossThousandsOfRows) {
  for (int s = 0; s < 6000; ++s) AddRow(Table(), {"t" + std::to_string(s), "A", "BD", "5"});
  const int bad[] = {7, 2051, 2052, 4100, 6002};  // rows in several ranges
  for (int r : bad) Table().SetItemText(r, 1, "E");
  Table().SetItemText(6002, 3, "25");
  auto relayout = [&](const char* score) {
    Table().SetItemText(kAnswerScoreRow, 2, score);
    fw_.ActivatePage(kPageSetup);
    fw_.ActivatePage(kPageGrading);
  };
  relayout("12");
  auto marked_cells = [&] {
    std::vector<std::pair<int, int>> out;
    for (int r = kAnswerHeaderRows; r < Table().GetRowCount(); ++r)
      for (int c = 1; c < Table().GetColumnCount(); ++c)
        if (Marked(r, c)) out.emplace_back(r, c);
    return out;
  };
  EXPECT_EQ(marked_cells(), (std::vector<std::pair<int, int>>{{7, 1}, {2051, 1}, {2052, 1}, {4100, 1}, {6002, 1}, {6002, 3}}));
  EXPECT_EQ(grading_->ImpossibleAnswersFound().count, 6u);
  Table().SetItemText(2052, 1, "B");
  Table().SetItemText(6002, 3, "20");
  relayout("10");
  EXPECT_EQ(marked_cells(), (std::vector<std::pair<int, int>>{{7, 1}, {2051, 1}, {4100, 1}, {6002, 1}}));
  EXPECT_EQ(Table().GetItemBkColour(2052, 1), kDefaultColour);
  EXPECT_EQ(Table().GetItemBkColour(6002, 3), kDefaultColour);
  EXPECT_EQ(grading_->ImpossibleAnswersFound().count, 4u);
}

// A loaded exam has its cells that cannot be right marked and listed as the load found them.
TEST_F(GradingChecks, ALoadedExamHasItsImpossibleCellsMarked) {
  ASSERT_TRUE(grading_->EditCell(Table(), 5, 1, "E"));
  ASSERT_TRUE(grading_->EditCell(Table(), 6, 3, "-2"));
  testing::ScratchFolder dir("vorn-marks");
  const std::string path = dir.File("exam.xls");
  ASSERT_TRUE(setup_->SaveExamWorkbookTo(path));
  ScriptedUi ui;
  PageFramework fw{ui};
  CreateAllPages(fw);
  ASSERT_TRUE(fw.FindPageAs<PaperSetupPage>(kPageSetup)->LoadExamWorkbook(path));
  auto* grading = fw.FindPageAs<GradingPage>(kPageGrading);
  const GridTable& t = grading->AnswerTable();
  ASSERT_EQ(t.GetRowCount(), kAnswerHeaderRows + 3);
  for (int r = kAnswerHeaderRows; r < t.GetRowCount(); ++r)
    for (int c = 1; c < t.GetColumnCount(); ++c)
      EXPECT_EQ(t.GetItemBkColour(r, c) == kLightRed, (r == 5 && c == 1) || (r == 6 && c == 3)) << r << "," << c;
  const ImpossibleAnswers& found = grading->ImpossibleAnswersFound();
  ASSERT_EQ(found.count, 2u);
  EXPECT_EQ(DescribeImpossibleAnswer(found.first[0]), "s2 001-001: 答案 \"E\" 超出 4 个选项");
  EXPECT_EQ(DescribeImpossibleAnswer(found.first[1]), "s3 002-001: 得分 \"-2\" 是负数，按 0 分计");
}

TEST_F(GradingChecks, GradeAsksAboutImpossibleCellsAndNamesTheFirst) {
  grading_->EditCell(Table(), 5, 3, "25");
  grading_->EditCell(Table(), 4, 2, "e");
  grading_->EditCell(Table(), 6, 1, "7a");
  ui_.answers = {MsgResult::kNo};
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text,
            "有3个无效的答案或分数，是否继续统计?\n第一个: 第1行 s1 001-002: 答案 \"E\" 超出 4 个选项");
  EXPECT_EQ(ui_.messages[0].buttons, MsgButtons::kYesNo);
  EXPECT_EQ(ui_.messages[0].default_button, MsgResult::kYes);
  // 否: nothing is marked, the page stays.
  EXPECT_EQ(grading_->RunNumber(), 0u);
  EXPECT_EQ(fw_.ActivePageNumber(), kPageGrading);

  ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));  // 是, the default
  EXPECT_EQ(ui_.messages.size(), 2u) << "no second question about the score over its limit";
  EXPECT_EQ(grading_->RunNumber(), 1u);
  EXPECT_EQ(fw_.ActivePageNumber(), kPageHistogram);
  // The marks stay through the marking's own paint; the wrong answers also turn dark red.
  EXPECT_TRUE(Marked(5, 3));
  EXPECT_TRUE(Marked(4, 2));
  EXPECT_TRUE(Marked(6, 1));
  EXPECT_EQ(Table().GetItemFgColour(4, 2), kDarkRed);
  EXPECT_FALSE(Marked(4, 3));
}

TEST_F(GradingChecks, AnInvalidStandardAnswerStopsTheStagesAndGrading) {
  const std::string message = "客观题第 2 行 (小题 001-002) 的标准答案 \"BE\" 超出 4 个选项, 请先在考试设置中改正";
  struct Case {
    Command command;
    int page;  // in front when the command is given
  } cases[] = {{Command::GoEntry, kPageSetup}, {Command::GoGrading, kPageSetup}, {Command::Grade, kPageGrading}};
  setup_->Definition().ObjectiveItems().SetItemText(2, kObjAnswerCol, "BE");
  for (const Case& c : cases) {
    ui_.messages.clear();
    fw_.ActivatePage(c.page);
    ASSERT_TRUE(fw_.ExecuteCommand(c.command));
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text, message);
    EXPECT_EQ(ui_.messages[0].caption, "客观题设置有误");
    EXPECT_EQ(ui_.messages[0].icon, MsgIcon::kError);
    EXPECT_EQ(fw_.ActivePageNumber(), c.page);
  }
  EXPECT_EQ(grading_->RunNumber(), 0u);
  // The key the marking compares with is checked as well.
  setup_->Definition().ObjectiveItems().SetItemText(2, kObjAnswerCol, "BD");
  Table().SetItemText(kAnswerStandardRow, 1, "Z");
  ui_.messages.clear();
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "小题 001-001 的标准答案 \"Z\" 超出 4 个选项, 请先在考试设置中改正");
  EXPECT_EQ(grading_->RunNumber(), 0u);
}

// 导出 on stale results grades first; a refused 统计 exports nothing rather than old figures.
TEST_F(GradingChecks, ExportStopsWhenTheGradingBeforeItIsRefused) {
  setup_->Definition().ObjectiveItems().SetItemText(1, kObjAnswerCol, "E");
  EXPECT_EQ(ExportResults(fw_), "");
  ASSERT_EQ(ui_.messages.size(), 2u);
  EXPECT_EQ(ui_.messages[0].buttons, MsgButtons::kYesNoCancel);  // the stale question, 是
  EXPECT_EQ(ui_.messages[1].caption, "客观题设置有误");
  EXPECT_TRUE(ui_.choosers.empty());
}

TEST_F(GradingChecks, PartialCreditIsPaintedDarkOrange) {
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));
  // s3 answered B of BD: under 少选 that cell is partial (student 2, objective column 1).
  GradingResult marking = grading_->LastResult();
  marking.partial_cells = {2 * 2 + 1};
  PaintMarking(Table(), marking);
  EXPECT_EQ(Table().GetItemFgColour(6, 2), kDarkOrange);
  EXPECT_EQ(Table().GetItemFgColour(5, 1), kDarkRed);  // s2's wrong C stays wrong
  EXPECT_EQ(Table().GetItemFgColour(6, 1), kDefaultColour);
  // The next plain marking paints it as it scores.
  PaintMarking(Table(), grading_->LastResult());
  EXPECT_EQ(Table().GetItemFgColour(6, 2), kDarkRed);
}

TEST_F(GradingChecks, RescoringAfterAKeyChangeShowsTheComparison) {
  ASSERT_TRUE(Grade());
  EXPECT_TRUE(ui_.rescore_comparisons.empty()) << "a first run has nothing to compare with";
  ASSERT_TRUE(Grade());
  EXPECT_TRUE(ui_.rescore_comparisons.empty()) << "nothing changed";

  Table().SetItemText(kAnswerStandardRow, 1, "C");
  ASSERT_TRUE(Grade());
  ASSERT_EQ(ui_.rescore_comparisons.size(), 1u);
  const ScriptedUi::RescoreShown& shown = ui_.rescore_comparisons[0];
  EXPECT_EQ(shown.summary, "3 名学生的总分发生变化 (共 3 名学生)");
  EXPECT_EQ(shown.comparison.changed, 3);
  EXPECT_EQ(shown.comparison.rows, (std::vector<RescoreRow>{{"s1", "35.00", "25.00", "-10.00", "1", "2"},
                                                            {"s2", "20.00", "30.00", "+10.00", "2", "1"},
                                                            {"s3", "15.00", "5.00", "-10.00", "3", "3"}}));

  // A key that compares the same moves nobody, which is still worth saying.
  Table().SetItemText(kAnswerStandardRow, 1, "c");
  ASSERT_TRUE(Grade());
  ASSERT_EQ(ui_.rescore_comparisons.size(), 2u);
  EXPECT_EQ(ui_.rescore_comparisons[1].summary, "没有学生的总分发生变化 (共 3 名学生)");
  EXPECT_EQ(ui_.rescore_comparisons[1].comparison.changed, 0);
}

// A rule added after the first run: the comparison follows, and the answer the rule gives part
// of its score shows in dark orange.
TEST_F(GradingChecks, ARuleChangeIsComparedAndPartialAnswersTurnDarkOrange) {
  ASSERT_TRUE(Grade());
  const std::vector<std::vector<std::string>> sheet = {{"题号", "规则", "部分分", "备选答案"},
                                                       {"001-002", "少选", "5", ""}};
  const RuleSheet parsed = ParseScoringRules(sheet);
  ASSERT_FALSE(parsed.HasErrors());
  fw_.Session().ReplaceRules(parsed.rules);
  ASSERT_TRUE(Grade());
  EXPECT_EQ(Table().GetItemFgColour(6, 2), kDarkOrange);  // s3's B of BD
  EXPECT_EQ(Table().GetItemFgColour(5, 1), kDarkRed);
  ASSERT_EQ(ui_.rescore_comparisons.size(), 1u);
  EXPECT_EQ(ui_.rescore_comparisons[0].summary, "1 名学生的总分发生变化 (共 3 名学生)");
  EXPECT_EQ(ui_.rescore_comparisons[0].comparison.rows.front(),
            (RescoreRow{"s3", "15.00", "20.00", "+5.00", "3", "2"}));
}

TEST_F(GradingChecks, RescoringComparesOnlyRunsOfTheSameExamThatMovedTotals) {
  ASSERT_TRUE(Grade());
  // A new student alone is data entry, not rescoring.
  AddRow(Table(), {"s4", "A", "BD", "20"});
  ASSERT_TRUE(Grade());
  EXPECT_TRUE(ui_.rescore_comparisons.empty());
  // A corrected score moves one total.
  grading_->EditCell(Table(), 6, 3, "6");
  ASSERT_TRUE(Grade());
  ASSERT_EQ(ui_.rescore_comparisons.size(), 1u);
  EXPECT_EQ(ui_.rescore_comparisons[0].summary, "1 名学生的总分发生变化 (共 4 名学生)");
  EXPECT_EQ(ui_.rescore_comparisons[0].comparison.rows.front(),
            (RescoreRow{"s3", "15.00", "16.00", "+1.00", "4", "4"}));
  // Another exam: its first run is compared with nothing.
  fw_.Session().NotifyChanged(SessionChange::kExamReplaced);
  grading_->EditCell(Table(), 6, 3, "7");
  ASSERT_TRUE(Grade());
  EXPECT_EQ(ui_.rescore_comparisons.size(), 1u);
}

TEST_F(GradingChecks, TheComparisonIsSavedAsASheetInEachFormat) {
  RescoreComparison comparison;
  comparison.changed = 1;
  comparison.rows = {{"007", "35.00", "25.50", "-9.50", "1", "2"}, {"a,b", "20.00", "20.00", "0.00", "2", "1"}};
  testing::ScratchFolder dir;
  // CSV: a byte-order mark for the spreadsheets, quotes where a cell needs them.
  ASSERT_EQ(SaveRescoreTable(dir.File("t.csv"), comparison), "");
  EXPECT_EQ(testing::ReadFileBytes(dir.File("t.csv")),
            "\xEF\xBB\xBF考号,原总分,新总分,变化,原名次,新名次\r\n007,35.00,25.50,-9.50,1,2\r\n"
            "\"a,b\",20.00,20.00,0.00,2,1\r\n");
  for (const char* name : {"t.xlsx", "t.xls"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(SaveRescoreTable(dir.File(name), comparison), "");
    WorkbookStatus status;
    std::unique_ptr<WorkbookSource> book = OpenWorkbookFile(dir.File(name), status);
    ASSERT_TRUE(book) << WorkbookErrorText(status.error);
    EXPECT_EQ(book->SheetName(0), "重新评分对比");
    SheetTexts sheet;
    ASSERT_TRUE(ReadSheetTexts(*book, 0, sheet).ok());
    EXPECT_EQ(sheet.Text(0, 3), "变化");
    EXPECT_EQ(sheet.Text(1, 0), "007") << "the examination number stays text";
    EXPECT_EQ(sheet.Text(1, 2), "25.5") << "a total is a number";
    EXPECT_EQ(sheet.Text(1, 3), "-9.5");
    EXPECT_EQ(sheet.Text(2, 5), "1");
  }
  const std::string error = SaveRescoreTable(dir.File("missing/t.xlsx"), comparison);
  EXPECT_EQ(error.rfind("无法保存 " + dir.File("missing/t.xlsx") + ": ", 0), 0u) << error;
}

TEST_F(GradingChecks, SaveAsGivesANameTheChosenTypesExtension) {
  RescoreComparison comparison;
  comparison.rows = {{"s1", "1.00", "2.00", "+1.00", "1", "1"}};
  testing::ScratchFolder dir;
  ui_.files = {dir.File("对比")};
  ui_.filters = {2};
  ASSERT_TRUE(SaveRescoreTableAs(ui_, comparison, dir.Path()));
  ASSERT_EQ(ui_.choosers.size(), 1u);
  EXPECT_EQ(ui_.choosers[0].initial_folder, dir.Path());
  EXPECT_TRUE(ui_.choosers[0].save);
  EXPECT_NE(testing::ReadFileBytes(dir.File("对比.csv")).find("s1,1.00,2.00,+1.00,1,1"), std::string::npos);
  EXPECT_EQ(ui_.statuses.back(), "已保存 " + dir.File("对比.csv"));
  // A failed write is shown with its cause, and a cancelled chooser writes nothing.
  ui_.files = {dir.File("no/such/folder.xls")};
  EXPECT_FALSE(SaveRescoreTableAs(ui_, comparison, dir.Path()));
  ASSERT_NE(ui_.LastMessage(), nullptr);
  EXPECT_EQ(ui_.LastMessage()->caption, "保存为表格");
  EXPECT_EQ(ui_.LastMessage()->icon, MsgIcon::kError);
  EXPECT_FALSE(SaveRescoreTableAs(ui_, comparison, dir.Path()));
}

TEST_F(GradingChecks, SuspectKeysAreFlaggedOnTheObjectiveItemsPage) {
  ASSERT_TRUE(Grade());
  auto* items = fw_.FindPageAs<ObjectiveItemsPage>(kPageObjective);
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->SuspectKeyNote(), "");
  ObjectiveAnalysis analysis = fw_.Session().LatestRun()->objective_items;
  ASSERT_EQ(analysis.items.size(), 2u);
  analysis.items[1].suspicion = {true, 1, "B", 2};
  items->MarkSuspectKeys(analysis);
  const GridTable& grid = items->ItemTable();
  EXPECT_EQ(items->SuspectKeyNote(), "疑似答案错误: 001-002 (高分组答 B 2 人, 答标准答案 BD 1 人)");
  for (int col : {0, 1}) {
    EXPECT_EQ(grid.GetItemBkColour(2, col), kLightOrange);
    EXPECT_EQ(grid.GetItemFgColour(2, col), kBlack);
    EXPECT_EQ(grid.GetItemBkColour(1, col), kDefaultColour) << "001-001 is not suspect";
  }
  // The next run's table and note come from its own analysis; another exam has none.
  ASSERT_TRUE(Grade());
  EXPECT_EQ(items->SuspectKeyNote(), "");
  EXPECT_EQ(items->ItemTable().GetItemBkColour(2, 0), kDefaultColour);
  items->MarkSuspectKeys(analysis);
  fw_.Session().NotifyChanged(SessionChange::kExamReplaced);
  EXPECT_EQ(items->SuspectKeyNote(), "");
}

TEST(RescoreTableTsv, HeaderThenRowsTabSeparated) {
  RescoreComparison comparison;
  comparison.rows = {{"s1", "35.00", "25.00", "-10.00", "1", "2"}};
  EXPECT_EQ(RescoreTableTsv(comparison), "考号\t原总分\t新总分\t变化\t原名次\t新名次\r\ns1\t35.00\t25.00\t-10.00\t1\t2\r\n");
}

}  // namespace
}  // namespace vorn
