// The classes in the window's pages: the 班级对比 page on a three-class exam (rows in natural
// order, the heat map's colours, the class means), its notices, the roster's columns on 试卷统计,
// the entry form's 姓名 and 班级, and the 学生名单 tab's edits making the results stale.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "exam/answer_table.h"
#include "pages/answer_entry_page.h"
#include "pages/class_comparison_page.h"
#include "pages/export.h"
#include "pages/grading_page.h"
#include "pages/page_framework.h"
#include "pages/score_table_page.h"
#include "pages/workspace.h"
#include "stats/class_comparison.h"
#include "support/class_exam.h"
#include "support/scripted_ui.h"

namespace vorn {
namespace {

using testing::RowTexts;

class ClassPages : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateAllPages(fw_);
    classes_ = fw_.FindPageAs<ClassComparisonPage>(kPageClasses);
    grading_ = fw_.FindPageAs<GradingPage>(kPageGrading);
    stats_ = fw_.FindPageAs<ScoreTablePage>(kPageStatistics);
    ASSERT_TRUE(classes_ && grading_ && stats_);
  }
  void Grade() {
    fw_.ActivatePage(kPageGrading);
    ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));
  }
  void ShowClasses() { ASSERT_TRUE(fw_.HandleHotKey(7)); }
  std::vector<std::string> Column0(const GridTable& t) {
    std::vector<std::string> out;
    for (int r = 0; r < t.GetRowCount(); ++r) out.push_back(t.GetItemText(r, 0));
    return out;
  }

  testing::ScriptedUi ui_;
  PageFramework fw_{ui_};
  ClassComparisonPage* classes_ = nullptr;
  GradingPage* grading_ = nullptr;
  ScoreTablePage* stats_ = nullptr;
};

// Means 60, 40 and 75 against 58.33 for the grade; hand-checked.
TEST_F(ClassPages, ClassTableInNaturalOrderWithTheWholeGradeLast) {
  testing::MakeThreeClassExam(fw_);
  Grade();
  ShowClasses();
  EXPECT_EQ(fw_.ActivePageNumber(), kPageClasses);
  EXPECT_EQ(classes_->Notice(), "");
  const GridTable& t = classes_->ClassTable();
  ASSERT_EQ(t.GetRowCount(), 5);
  EXPECT_EQ(RowTexts(t, 0), ClassTableHeader());
  EXPECT_EQ(Column0(t), (std::vector<std::string>{"班级", "高一(1)班", "高一(2)班", "高一(10)班", "全体"}));
  const std::vector<std::vector<std::string>> rows = {
      {"高一(1)班", "2", "60.00", "80.00", "40.00", "20.00", "1", "50.00%", "0", "0.00%", "0", "0.00%", "2.86%", "2"},
      {"高一(2)班", "2", "40.00", "60.00", "20.00", "20.00", "1", "50.00%", "0", "0.00%", "1", "50.00%", "-31.43%", "3"},
      {"高一(10)班", "2", "75.00", "95.00", "55.00", "20.00", "1", "50.00%", "1", "50.00%", "0", "0.00%", "28.57%", "1"},
      {"全体", "6", "58.33", "95.00", "20.00", "24.61", "3", "50.00%", "1", "16.67%", "1", "16.67%", "0.00%", ""},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(RowTexts(t, static_cast<int>(i) + 1), rows[i]) << i;
  EXPECT_FALSE(t.IsEditable());

  // The chart's bars follow the table; the line is the grade's mean.
  ASSERT_EQ(classes_->MeanBars().size(), 3u);
  EXPECT_EQ(classes_->MeanBars()[2].name, "高一(10)班");
  EXPECT_DOUBLE_EQ(classes_->MeanBars()[2].mean, 75.0);
  EXPECT_NEAR(classes_->GradeMean(), 350.0 / 6.0, 1e-9);
}

TEST_F(ClassPages, ItemRatesColouredFromRedToGreen) {
  testing::MakeThreeClassExam(fw_);
  Grade();
  ShowClasses();
  const GridTable& m = classes_->ItemRateTable();
  ASSERT_EQ(m.GetRowCount(), 5);
  EXPECT_EQ(RowTexts(m, 0), (std::vector<std::string>{"班级", "001-001", "001-002", "002-001"}));
  EXPECT_EQ(RowTexts(m, 1), (std::vector<std::string>{"高一(1)班", "1.00", "0.50", "0.56"}));
  EXPECT_EQ(RowTexts(m, 2), (std::vector<std::string>{"高一(2)班", "0.50", "0.00", "0.44"}));
  EXPECT_EQ(RowTexts(m, 3), (std::vector<std::string>{"高一(10)班", "0.50", "1.00", "0.75"}));
  EXPECT_EQ(RowTexts(m, 4), (std::vector<std::string>{"全体", "0.67", "0.50", "0.58"}));

  // 高一(2)班 lost every point of 001-002; 高一(10)班 got them all.
  const Colour low = m.GetItemBkColour(2, 2);
  const Colour high = m.GetItemBkColour(3, 2);
  EXPECT_FALSE(low.grid_default);
  EXPECT_GT(low.red, low.green + 60) << "a low rate is red";
  EXPECT_GT(high.green, high.red + 40) << "a high rate is green";
  EXPECT_EQ(low, HeatColour(0.0));
  EXPECT_EQ(high, HeatColour(1.0));
  const Colour middle = m.GetItemBkColour(1, 2);  // 0.50
  EXPECT_GT(middle.red, 200);
  EXPECT_GT(middle.green, 180) << "a middle rate is yellow";
  EXPECT_EQ(m.GetItemFgColour(2, 2), TextColourOn(low));
  // The class names keep the grid's own colours.
  EXPECT_TRUE(m.GetItemBkColour(2, 0).grid_default);
}

TEST_F(ClassPages, ItemRatesFollowTheScoringRules) {
  struct Case {
    ScoringRule rule;
    std::vector<std::string> header, second_class;
  };
  const Case cases[] = {
      // 作废: the item leaves the table.
      {ScoringRule::kVoided, {"班级", "001-001", "002-001"}, {"高一(2)班", "0.50", "0.44"}},
      // 送分: everyone has the item's score, 高一(2)班's two C answers included.
      {ScoringRule::kGiven, {"班级", "001-001", "001-002", "002-001"}, {"高一(2)班", "0.50", "1.00", "0.44"}},
  };
  testing::MakeThreeClassExam(fw_);
  for (const Case& c : cases) {
    RuleRow row;
    row.row = 2;
    row.target = {false, "001-002"};
    row.rule = c.rule;
    fw_.Session().ReplaceRules(ScoringRules{{row}});
    Grade();
    ShowClasses();
    const GridTable& m = classes_->ItemRateTable();
    EXPECT_EQ(RowTexts(m, 0), c.header) << RuleWord(c.rule);
    EXPECT_EQ(RowTexts(m, 2), c.second_class) << RuleWord(c.rule);
  }
}

double Luminance(Colour c) {
  auto lin = [](unsigned v) {
    const double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.red) + 0.7152 * lin(c.green) + 0.0722 * lin(c.blue);
}

TEST(HeatMap, EveryRateReadsWithItsTextColour) {
  for (int i = -10; i <= 110; ++i) {
    const double rate = i / 100.0;
    const Colour bk = HeatColour(rate);
    const double a = Luminance(bk), b = Luminance(TextColourOn(bk));
    const double contrast = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
    EXPECT_GE(contrast, 4.5) << rate;
  }
  EXPECT_EQ(HeatColour(-0.5), HeatColour(0.0)) << "below 0 takes the red end";
  EXPECT_EQ(HeatColour(1.7), HeatColour(1.0));
  EXPECT_NE(HeatColour(std::nan("")), HeatColour(0.0));
  // Red falls and green rises on the way up.
  EXPECT_GT(HeatColour(0.2).red, HeatColour(0.9).red);
  EXPECT_LT(HeatColour(0.2).green, HeatColour(0.9).green);
}

TEST_F(ClassPages, NoticesInsteadOfEmptyTables) {
  ShowClasses();
  EXPECT_EQ(classes_->Notice(), kNotGradedNotice);

  testing::MakeThreeClassExam(fw_, /*roster=*/false);
  Grade();
  ShowClasses();
  EXPECT_EQ(classes_->Notice(), kNoRosterNotice);
  EXPECT_EQ(classes_->ClassTable().GetRowCount(), 1);
  EXPECT_EQ(classes_->ItemRateTable().GetRowCount(), 1);
  EXPECT_TRUE(classes_->MeanBars().empty());

  // A roster and 统计 again: the figures come.
  fw_.Session().Students() = {{"王一", "1班"}};
  fw_.Session().StudentsChanged();
  Grade();
  ShowClasses();
  EXPECT_EQ(classes_->Notice(), "");
  EXPECT_EQ(Column0(classes_->ClassTable()), (std::vector<std::string>{"班级", "1班", "未分班", "全体"}));
}

TEST_F(ClassPages, FiguresFollowTheRunWhileInFrontAndClearForAnotherExam) {
  testing::MakeThreeClassExam(fw_);
  ShowClasses();
  EXPECT_TRUE(fw_.IsCommandEnabled(Command::Export));
  EXPECT_TRUE(fw_.IsCommandEnabled(Command::ExportCards));
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::Paste)) << "the tables are read-only";
  // 统计 from the grading page, then back: the new run shows.
  Grade();
  ShowClasses();
  EXPECT_EQ(classes_->ClassTable().GetRowCount(), 5);
  // A run arriving while the page is in front is shown at once.
  fw_.Session().Students()[0].class_name = "高一(3)班";
  fw_.Session().StudentsChanged();
  grading_->Grade();
  fw_.ActivatePage(kPageClasses);
  EXPECT_EQ(classes_->ClassTable().GetRowCount(), 6);
  // Another exam loaded, as 加载考试 announces it.
  fw_.Session().DropRun();
  fw_.Session().NotifyChanged(SessionChange::kExamReplaced);
  EXPECT_EQ(classes_->ClassTable().GetRowCount(), 1);
  EXPECT_EQ(classes_->Notice(), kNotGradedNotice);
}

TEST_F(ClassPages, ScoreTableShowsNamesAndClassesOnlyWithARoster) {
  testing::MakeThreeClassExam(fw_, /*roster=*/false);
  Grade();
  EXPECT_EQ(stats_->ScoreTable().GetColumnCount(), 7);

  // Names for the first five students only.
  for (std::size_t i = 0; i + 1 < testing::ThreeClassStudents().size(); ++i) {
    const testing::ClassStudent& s = testing::ThreeClassStudents()[i];
    fw_.Session().Students().push_back({s.name, s.class_name});
  }
  fw_.Session().StudentsChanged();
  Grade();
  const GridTable& t = stats_->ScoreTable();
  ASSERT_EQ(t.GetColumnCount(), 9);
  EXPECT_EQ(t.GetItemText(0, 7), "姓名");
  EXPECT_EQ(t.GetItemText(0, 8), "班级");
  EXPECT_EQ(RowTexts(t, 1),
            (std::vector<std::string>{"s1", "20.00", "21.05%", "75.00", "78.95%", "95.00", "1", "王一", "高一(10)班"}));
  EXPECT_EQ(RowTexts(t, 3)[7], "张三");
  EXPECT_EQ(t.GetItemText(6, 0), "s6");
  EXPECT_EQ(t.GetItemText(6, 7), "") << "a student past the roster has no name";
  // The statistics rows below the students leave both columns empty.
  EXPECT_EQ(t.GetItemText(t.GetRowCount() - 1, 7), "");
  EXPECT_EQ(stats_->StatisticsList(), fw_.Session().LatestRun()->statistics);

  // Grading again without the roster drops the two columns.
  fw_.Session().Students().clear();
  fw_.Session().StudentsChanged();
  Grade();
  EXPECT_EQ(stats_->ScoreTable().GetColumnCount(), 7);
  EXPECT_EQ(RowTexts(stats_->ScoreTable(), 1).size(), 7u);
}

TEST_F(ClassPages, EntryFormStoresNameAndClassOfTheSubmittedStudent) {
  testing::MakeThreeClassExam(fw_, /*roster=*/false);
  auto* entry = fw_.FindPageAs<AnswerEntryPage>(kPageEntry);
  ASSERT_NE(entry, nullptr);
  auto* setup = fw_.FindPageAs<PaperSetupPage>(kPageSetup);
  entry->SetupFromDefinition(setup->Definition().ObjectiveItems(), setup->Definition().SubjectiveItems(),
                             testing::InfoOf(setup->Definition()));
  fw_.ActivatePage(kPageEntry);
  GridTable& form = entry->Form();
  auto fill = [&](const std::string& number) {
    entry->EditCell(form, AnswerEntryPage::kNumberRowIndex, AnswerEntryPage::kValueCol, number);
    for (int r = AnswerEntryPage::kNumberRowIndex + 1; r < form.GetRowCount(); ++r)
      entry->EditCell(form, r, AnswerEntryPage::kValueCol, form.GetItemData(r, AnswerEntryPage::kValueCol) ==
                                                                   AnswerEntryPage::kSubjectiveRow
                                                               ? "10"
                                                               : "A");
  };

  // A new student: both fields stored for his row, trimmed; the fields empty afterwards.
  fill("s7");
  entry->SetStudentName(" 周七 ");
  entry->SetStudentClass("高一(3)班");
  ASSERT_TRUE(entry->Submit());
  const GridTable& answers = fw_.Session().Answers();
  const int row = FindStudent(answers, "s7");
  ASSERT_EQ(row, kAnswerHeaderRows + 6);
  const auto& students = fw_.Session().Students();
  ASSERT_EQ(students.size(), 7u);
  EXPECT_EQ(students[6].name, "周七");
  EXPECT_EQ(students[6].class_name, "高一(3)班");
  EXPECT_EQ(students[0].name, "") << "the others stay without names";
  EXPECT_EQ(entry->StudentName(), "");
  EXPECT_EQ(entry->StudentClass(), "");

  // The same student again with only a class: the name he has stays.
  fill("s7");
  entry->SetStudentClass("高一(4)班");
  ui_.answers = {MsgResult::kYes};  // overwrite the student
  ASSERT_TRUE(entry->Submit());
  EXPECT_EQ(fw_.Session().Students()[6].name, "周七");
  EXPECT_EQ(fw_.Session().Students()[6].class_name, "高一(4)班");

  // A submit without names leaves Students() as it was.
  fill("s8");
  ASSERT_TRUE(entry->Submit());
  EXPECT_EQ(fw_.Session().Students().size(), 7u);
}

TEST_F(ClassPages, RosterTabEditsAndPastesMarkTheResultsStale) {
  testing::MakeThreeClassExam(fw_);
  Grade();
  ASSERT_FALSE(ResultsStale(fw_.Session()));
  fw_.ActivatePage(kPageGrading);
  grading_->ShowRoster(true);
  GridTable& roster = grading_->RosterTable();
  ASSERT_EQ(roster.GetRowCount(), 7);
  EXPECT_EQ(RowTexts(roster, 3), (std::vector<std::string>{"s3", "张三", "高一(2)班"}));

  // An edit that changes nothing leaves the results current.
  EXPECT_TRUE(grading_->EditCell(roster, 3, 2, "高一(2)班"));
  EXPECT_FALSE(ResultsStale(fw_.Session()));
  // 张三 moves to 高一(1)班.
  EXPECT_TRUE(grading_->EditCell(roster, 3, 2, "高一(1)班"));
  EXPECT_EQ(fw_.Session().Students()[2].class_name, "高一(1)班");
  EXPECT_TRUE(ResultsStale(fw_.Session()));
  EXPECT_FALSE(grading_->EditCell(roster, 3, 0, "x")) << "the number is read-only";
  // 撤销 puts 张三 back into 高一(2)班 through the same check, and 重做 moves him again.
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Undo));
  EXPECT_EQ(fw_.Session().Students()[2].class_name, "高一(2)班");
  EXPECT_EQ(roster.GetItemText(3, 2), "高一(2)班");
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Redo));
  EXPECT_EQ(fw_.Session().Students()[2].class_name, "高一(1)班");

  // A pasted block of names and classes goes in cell by cell.
  roster.SetFocusCell(5, 1);
  roster.ClearSelection();
  ui_.clipboard = "钱伍\t高一(2)班\r\n孙陆\t高一(2)班\r\n";
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Paste));
  EXPECT_EQ(fw_.Session().Students()[4].name, "钱伍");
  EXPECT_EQ(fw_.Session().Students()[5].class_name, "高一(2)班");
  EXPECT_EQ(RowTexts(roster, 6), (std::vector<std::string>{"s6", "孙陆", "高一(2)班"}));

  // 统计 again: the class page counts the students where they are now.
  Grade();
  EXPECT_FALSE(ResultsStale(fw_.Session()));
  ShowClasses();
  const GridTable& t = classes_->ClassTable();
  EXPECT_EQ(Column0(t), (std::vector<std::string>{"班级", "高一(1)班", "高一(2)班", "高一(10)班", "全体"}));
  EXPECT_EQ(t.GetItemText(1, 1), "2") << "赵四 and 张三";
  EXPECT_EQ(t.GetItemText(2, 1), "3") << "李二, 钱伍 and 孙陆";
  EXPECT_EQ(t.GetItemText(3, 1), "1") << "王一 alone";
}

TEST_F(ClassPages, CardsWithoutACardWriterSayWhy) {
  testing::MakeThreeClassExam(fw_);
  Grade();
  ShowClasses();
  ASSERT_TRUE(fw_.ExecuteCommand(Command::ExportCards));
  ASSERT_NE(ui_.LastMessage(), nullptr);
  EXPECT_EQ(ui_.LastMessage()->icon, MsgIcon::kError);
  EXPECT_NE(ui_.LastMessage()->text.find("无法生成学生成绩单"), std::string::npos);
}

TEST(ReportCardFolder, BesideTheExamNamedAfterIt) {
  struct Case {
    const char* exam;
    const char* folder;
  };
  for (const Case& c : {Case{"/考试/期中.xls", "/考试/期中-成绩单"}, Case{"/考试/期中.XLSX", "/考试/期中-成绩单"},
                        Case{"期中-统计结果.xls", "期中-统计结果-成绩单"}, Case{"", ""}, Case{"/考试/无扩展名", ""}}) {
    EXPECT_EQ(ReportCardFolder(c.exam), c.folder) << c.exam;
  }
}

}  // namespace
}  // namespace vorn
