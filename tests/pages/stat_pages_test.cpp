// The statistics page (7) and the histogram page (8) through the page framework: the score
// table, the hand-over to the histogram, clearing after a load, and the 直方图 commands with
// their check and radio states from either page.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pages/page_framework.h"
#include "exam/answer_table.h"
#include "exam/exam_session.h"
#include "pages/workspace.h"
#include "chart/bar_chart.h"
#include "common/text.h"
#include "pages/paper_setup_page.h"
#include "pages/histogram_page.h"
#include "stats/histogram.h"
#include "pages/objective_items_page.h"
#include "pages/score_table_page.h"
#include "pages/subjective_items_page.h"
#include "support/command_print.h"
#include "support/scripted_ui.h"

namespace vorn {
namespace {

using Bars = std::vector<std::pair<std::string, double>>;

// Predictable bar colours: draws 0, 1, 2, ... restarting at every seed.
class CountingSource : public BarColourSource {
 public:
  void Seed(unsigned seed) override {
    ++seeds;
    next = 0;
  }
  int Next() override { return next++; }
  int seeds = 0;
  int next = 0;
};

struct Student {
  const char* objective;
  const char* subjective;
  const char* total;
};

class StatPages : public ::testing::Test {
 protected:
  // `all_pages` builds the whole page tree; otherwise only the two pages of 试卷统计, so the
  // statistics run on the defaults of a missing setup page.
  void Build(bool all_pages) {
    if (all_pages) {
      CreateAllPages(fw);
    } else {
      fw.AddPage(std::make_unique<ScoreTablePage>(fw));
      fw.AddPage(std::make_unique<HistogramPage>(fw));
      fw.InitializePages();
    }
    stats = fw.FindPageAs<ScoreTablePage>(kPageStatistics);
    hist = fw.FindPageAs<HistogramPage>(kPageHistogram);
    ASSERT_NE(stats, nullptr);
    ASSERT_NE(hist, nullptr);
    hist->SetColourSource(colours);
  }

  // What 统计 hands the statistics pages: a run of the students' typed scores (their numbers
  // S1, S2, ... in the session's answer table), then its item indices; pass line 60 and
  // excellence line 85.
  void Grade(const std::vector<Student>& students, std::vector<ItemIndices> indices = {}) {
    ExamSession& session = fw.Session();
    session.Definition().Settings().pass_line = "60";
    session.Definition().Settings().excellence_line = "85";
    GridTable& answers = session.Answers();
    answers.SetRowCount(kAnswerHeaderRows);
    auto run = std::make_unique<GradingRun>();
    for (const Student& s : students) {
      answers.InsertRow("S" + std::to_string(run->marking.students.size() + 1));
      run->marking.students.push_back(
          {FloatValue(s.objective), FloatValue(s.subjective), FloatValue(s.total)});
    }
    run->marking.tallies.students = static_cast<int>(students.size());
    run->objective_indices = std::move(indices);
    session.SetRun(std::move(run));
    session.NotifyChanged(SessionChange::kItemsAnalysed);
  }

  Bars ChartBars() const {
    Bars out;
    for (int i = 0; i < hist->Chart().BarCount(); ++i)
      out.emplace_back(hist->Chart().BarLabel(i), hist->Chart().BarValue(i));
    return out;
  }

  CommandState StateOf(Command id) {
    CommandState s;
    EXPECT_TRUE(fw.QueryCommand(id, s)) << id;
    return s;
  }

  void OnStatisticsPage() { ASSERT_TRUE(fw.ActivatePage(kPageStatistics)); }
  void OnHistogramPage() {
    ASSERT_TRUE(fw.ActivatePage(kPageStatistics));
    fw.SetSplitterPane(kPageHistogram);
    ASSERT_EQ(fw.ActivePageNumber(), kPageHistogram);
  }

  testing::ScriptedUi ui;
  PageFramework fw{ui};
  ScoreTablePage* stats = nullptr;
  HistogramPage* hist = nullptr;
  std::shared_ptr<CountingSource> colours = std::make_shared<CountingSource>();
};

const std::vector<Student> kFour = {
    {"30.00", "15.00", "45.00"}, {"40.00", "30.00", "70.00"},
    {"50.00", "35.50", "85.50"}, {"60.00", "40.00", "100.00"}};

TEST_F(StatPages, ScoreTableAsCreated) {
  Build(false);
  const GridTable& t = stats->ScoreTable();
  EXPECT_EQ(t.GetRowCount(), 1);
  EXPECT_EQ(t.GetColumnCount(), 7);
  EXPECT_EQ(t.GetFixedRowCount(), 1);
  EXPECT_EQ(t.GetFixedColumnCount(), 0);
  EXPECT_FALSE(t.IsEditable());
  EXPECT_EQ(t.GetDefaultCell().background, Rgb(255, 255, 224));
  const std::vector<std::string> headers = {"学号", "客观题得分", "比例", "主观题得分", "比例", "总分", "名次"};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(t.GetItemText(0, c), headers[c]);
  EXPECT_TRUE(stats->StatisticsList().empty());
  EXPECT_EQ(stats->StudentCount(), 0);
}

TEST_F(StatPages, HistogramPageAtFirstShow) {
  Build(false);
  const BarChart& chart = hist->Chart();
  EXPECT_TRUE(chart.HasWindow());
  EXPECT_EQ(chart.WindowRect(), (ChartRect{0, 0, 561, 591}));
  EXPECT_EQ(chart.BackgroundColour(), Rgb(255, 255, 240));
  EXPECT_TRUE(chart.GridLines());
  EXPECT_TRUE(chart.BarTextOn());
  EXPECT_EQ(chart.TextMode(), BarChart::BarTextMode::kCounts);
  EXPECT_TRUE(chart.BarLabels());
  EXPECT_FALSE(chart.Tooltips());
  EXPECT_TRUE(chart.AutoScale());
}

// Without a setup page the statistics use paper total 100 and 20 segments (width 2).
TEST_F(StatPages, RunHandsTheSortedTotalsToTheHistogram) {
  Build(false);
  Grade({kFour[3], kFour[0], kFour[2], kFour[1]}, {{true, 0.5f, 0.25f}});

  EXPECT_EQ(stats->StudentCount(), 4);
  ASSERT_EQ(stats->StatisticsList().size(), 18u);
  EXPECT_EQ(stats->StatisticsList()[0], (std::pair<std::string, std::string>{"试卷总分", "100.00"}));
  EXPECT_EQ(stats->StatisticsList()[16].second, "0.50");
  EXPECT_EQ(stats->ScoreTable().GetRowCount(), 1 + 4 + 20);

  EXPECT_EQ(hist->Totals(), (std::vector<float>{45, 70, 85.5f, 100}));
  EXPECT_EQ(hist->PaperTotal(), 100.0f);
  EXPECT_EQ(hist->SegmentCount(), 20.0f);
  EXPECT_EQ(hist->PassLine(), 60.0f);
  EXPECT_EQ(hist->Title(), "成绩直方图");
  EXPECT_EQ(hist->Chart().Title(), "成绩直方图(按成绩段)");
  EXPECT_EQ(hist->Chart().PercentageBase(), 4.0);
  const Bars expected = {{"<60", 1}, {"[69-71)", 1}, {"[85-87)", 1}, {"[97-100)", 1}};
  EXPECT_EQ(ChartBars(), expected);
  // The colours are those of the generator, seeded once before the bars.
  EXPECT_EQ(colours->seeds, 1);
  EXPECT_EQ(hist->Chart().Bars()[0].colour, Rgb(0, 1, 2));
  EXPECT_EQ(hist->Chart().Bars()[1].colour, Rgb(3, 4, 5));
  EXPECT_EQ(hist->ChartScriptFragment(), ChartScriptFragment(hist->Bars()));
  EXPECT_NE(hist->ChartScriptFragment().find("Sheet.Range(\"A4\").Value = \"[97-100)\";\r\n"),
            std::string::npos);
}

TEST_F(StatPages, SettingsComeFromTheSetupPage) {
  Build(true);
  PaperSetupPage* setup = fw.FindPageAs<PaperSetupPage>(kPageSetup);
  ASSERT_NE(setup, nullptr);
  setup->SetFieldText(PaperSetupPage::Field::kExamPath, "/home/teacher/2024/期末考试.xls");
  Grade(kFour);
  const HistogramSettings h = setup->GetHistogramSettings();
  EXPECT_EQ(hist->Title(), "期末考试成绩直方图");
  EXPECT_EQ(hist->PaperTotal(), static_cast<float>(h.paper_total));
  EXPECT_EQ(hist->SegmentCount(), static_cast<float>(h.segment_count));
  EXPECT_EQ(stats->StatisticsList()[0].second, Fixed2(setup->GetPaperTotals().paper));
}

TEST_F(StatPages, NoStudentsLeavesTheHistogramAlone) {
  Build(false);
  Grade(kFour);
  const Bars before = ChartBars();
  Grade({});
  EXPECT_TRUE(stats->StatisticsList().empty());
  EXPECT_EQ(stats->StudentCount(), 0);
  EXPECT_EQ(stats->ScoreTable().GetRowCount(), 1);
  EXPECT_EQ(ChartBars(), before);
  EXPECT_EQ(hist->Totals().size(), 4u);
}

TEST_F(StatPages, GradingTwiceKeepsOnlyTheSecondRun) {
  Build(false);
  Grade(kFour);
  Grade({{"10.00", "10.00", "20.00"}, {"40.00", "40.00", "80.00"}});
  const GridTable& t = stats->ScoreTable();
  EXPECT_EQ(t.GetRowCount(), 1 + 2 + 20);
  EXPECT_EQ(t.GetItemText(3, 0), "----------");
  EXPECT_EQ(t.GetItemText(t.GetRowCount() - 1, 0), "试卷区分度");
  ASSERT_EQ(stats->StatisticsList().size(), 18u);
  EXPECT_EQ(stats->StatisticsList()[1].second, "2");
  EXPECT_EQ(stats->StatisticsList()[2].second, "50.00");
  EXPECT_EQ(hist->Totals(), (std::vector<float>{20, 80}));
}

// A load clears everything, so neither an export nor a kind command shows the previous exam.
TEST_F(StatPages, ClearingAfterALoadForgetsThePreviousExam) {
  Build(true);
  Grade(kFour);
  ObjectiveItemsPage* objective = fw.FindPageAs<ObjectiveItemsPage>(kPageObjective);
  SubjectiveItemsPage* subjective = fw.FindPageAs<SubjectiveItemsPage>(kPageSubjective);
  ASSERT_NE(objective, nullptr);
  ASSERT_NE(subjective, nullptr);
  objective->ItemTable().InsertRow("001-001");
  subjective->ItemTable().InsertRow("002-001");

  fw.Session().NotifyChanged(SessionChange::kExamReplaced);  // what a load announces
  EXPECT_EQ(stats->ScoreTable().GetRowCount(), 1);
  EXPECT_EQ(objective->ItemTable().GetRowCount(), objective->ItemTable().GetFixedRowCount());
  EXPECT_EQ(subjective->ItemTable().GetRowCount(), subjective->ItemTable().GetFixedRowCount());
  EXPECT_TRUE(stats->StatisticsList().empty());
  EXPECT_EQ(stats->StudentCount(), 0);
  EXPECT_EQ(hist->Chart().BarCount(), 0);
  EXPECT_TRUE(hist->Totals().empty());
  EXPECT_TRUE(hist->Title().empty());
  EXPECT_TRUE(hist->Chart().Title().empty());
  EXPECT_TRUE(hist->ChartScriptFragment().empty());

  OnStatisticsPage();
  ASSERT_TRUE(fw.ExecuteCommand(Command::HistByScore));
  EXPECT_EQ(hist->Chart().BarCount(), 0);
  EXPECT_EQ(hist->Chart().Title(), "(按得分)");
}

TEST_F(StatPages, KindCommandsBeforeAnyGrading) {
  Build(false);
  OnHistogramPage();
  ASSERT_TRUE(fw.ExecuteCommand(Command::HistByScore));
  EXPECT_EQ(hist->Chart().BarCount(), 0);
  EXPECT_EQ(hist->Chart().Title(), "(按得分)");
  EXPECT_EQ(hist->ChartScriptFragment(),
            "var rang = Sheet.Range(\"A1:B0\");\r\n"
            "var ch = Sheet.ChartObjects.Add(rang.Left, rang.Top, 180, 300);\r\n");
  ASSERT_TRUE(fw.ExecuteCommand(Command::HistBySegment));
  EXPECT_EQ(ChartBars(), (Bars{{"<60", 0}, {">61", 0}}));
  EXPECT_EQ(hist->Chart().Title(), "(按成绩段)");
}

TEST_F(StatPages, SwitchingKindsRebuildsFromTheSameTotals) {
  Build(false);
  Grade(kFour);
  OnStatisticsPage();
  ASSERT_TRUE(fw.ExecuteCommand(Command::HistByScore));
  EXPECT_EQ(hist->Kind(), HistogramKind::kByScore);
  EXPECT_EQ(ChartBars(), (Bars{{"45.00", 1}, {"70.00", 1}, {"85.50", 1}, {"100.00", 1}}));
  // The kind by score goes on with the generator's sequence: the grading run drew 4 x 3.
  EXPECT_EQ(colours->seeds, 1);
  EXPECT_EQ(hist->Chart().Bars()[0].colour, Rgb(12, 13, 14));
  EXPECT_EQ(hist->Chart().Title(), "成绩直方图(按得分)");
  // The export takes the fragment of the kind shown last.
  EXPECT_NE(hist->ChartScriptFragment().find("\"85.50\""), std::string::npos);

  ASSERT_TRUE(fw.ExecuteCommand(Command::HistBySegment));
  EXPECT_EQ(colours->seeds, 2);
  EXPECT_EQ(ChartBars(), (Bars{{"<60", 1}, {"[69-71)", 1}, {"[85-87)", 1}, {"[97-100)", 1}}));
  EXPECT_EQ(hist->ChartScriptFragment(), ChartScriptFragment(hist->Bars()));
}

TEST_F(StatPages, CommandStatesAreTheSameOnBothPages) {
  Build(false);
  struct Expected {
    Command id;
    bool checked;
    bool radio;
  };
  const std::vector<Expected> initial = {
      {Command::ChartGrid, true, false},      {Command::ChartText, true, false},
      {Command::ChartTooltips, false, false}, {Command::ChartAutoScale, true, false},
      {Command::ChartLabels, true, false},    {Command::ChartValues, true, true},
      {Command::ChartPercent, false, true},   {Command::HistBySegment, true, true},
      {Command::HistByScore, false, true},    {Command::ChartSave, false, false},
      {Command::Export, false, false}};
  for (bool on_histogram : {false, true}) {
    if (on_histogram) OnHistogramPage(); else OnStatisticsPage();
    for (const Expected& e : initial) {
      CommandState s = StateOf(e.id);
      EXPECT_TRUE(s.enabled) << e.id;
      EXPECT_EQ(s.checked, e.checked) << e.id << " on page " << fw.ActivePageNumber();
      EXPECT_EQ(s.radio, e.radio) << e.id;
    }
    EXPECT_FALSE(fw.IsCommandEnabled(Command::Grade));
  }
  // A change made on one page shows on the other.
  OnStatisticsPage();
  ASSERT_TRUE(fw.ExecuteCommand(Command::ChartGrid));
  ASSERT_TRUE(fw.ExecuteCommand(Command::HistByScore));
  OnHistogramPage();
  EXPECT_FALSE(StateOf(Command::ChartGrid).checked);
  EXPECT_TRUE(StateOf(Command::HistByScore).checked);
  EXPECT_FALSE(StateOf(Command::HistBySegment).checked);
  EXPECT_FALSE(hist->Chart().GridLines());
}

TEST_F(StatPages, DisplayTogglesReachTheChart) {
  Build(false);
  OnHistogramPage();
  ASSERT_TRUE(fw.ExecuteCommand(Command::ChartLabels));
  EXPECT_FALSE(hist->Chart().BarLabels());
  ASSERT_TRUE(fw.ExecuteCommand(Command::ChartTooltips));
  EXPECT_TRUE(hist->Chart().Tooltips());
  EXPECT_TRUE(StateOf(Command::ChartTooltips).checked);
  ASSERT_TRUE(fw.ExecuteCommand(Command::ChartText));
  EXPECT_FALSE(hist->Chart().BarTextOn());
}

TEST_F(StatPages, PercentagesSurviveTextToggles) {
  Build(false);
  OnStatisticsPage();
  ASSERT_TRUE(fw.ExecuteCommand(Command::ChartPercent));
  ASSERT_TRUE(fw.ExecuteCommand(Command::ChartText));
  ASSERT_TRUE(fw.ExecuteCommand(Command::ChartText));
  EXPECT_EQ(hist->Chart().TextMode(), BarChart::BarTextMode::kPercentages);
  EXPECT_TRUE(hist->Chart().BarTextOn());
  EXPECT_TRUE(StateOf(Command::ChartPercent).checked);
  EXPECT_FALSE(StateOf(Command::ChartValues).checked);
  ASSERT_TRUE(fw.ExecuteCommand(Command::ChartValues));
  EXPECT_EQ(hist->Chart().TextMode(), BarChart::BarTextMode::kCounts);
}

// Both pages fit the chart to the histogram page when auto scale comes back on.
TEST_F(StatPages, AutoScaleSizesTheChart) {
  Build(false);
  hist->OnResize(800, 600);
  EXPECT_EQ(hist->Chart().WindowRect(), (ChartRect{0, 0, 800, 600}));
  for (bool on_histogram : {true, false}) {
    if (on_histogram) OnHistogramPage(); else OnStatisticsPage();
    ASSERT_TRUE(fw.ExecuteCommand(Command::ChartAutoScale));
    EXPECT_FALSE(hist->AutoScaleFlag());
    EXPECT_FALSE(hist->Chart().AutoScale());
    EXPECT_EQ(hist->Chart().ClientWidth(), 561);
    EXPECT_EQ(hist->Chart().ClientHeight(), 591);
    ASSERT_TRUE(fw.ExecuteCommand(Command::ChartAutoScale));
    EXPECT_TRUE(hist->Chart().AutoScale());
    EXPECT_EQ(hist->Chart().WindowRect(), (ChartRect{0, 0, 800, 600}));
  }
}

TEST_F(StatPages, SaveHistogramShowsTheChartsFailure) {
  Build(false);
  Grade(kFour);
  OnHistogramPage();
  ASSERT_TRUE(fw.ExecuteCommand(Command::ChartSave));  // no file chosen, or nothing to save
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_FALSE(hist->Chart().FailureText().empty());
  EXPECT_EQ(ui.messages[0].text, hist->Chart().FailureText());
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::kError);
}

TEST_F(StatPages, SaveHistogramAsksForABitmapFile) {
  Build(false);
  Grade(kFour);
  OnHistogramPage();
  hist->Chart().PrepareSurface();  // the window's first paint
  ASSERT_TRUE(fw.ExecuteCommand(Command::ChartSave));
  ASSERT_EQ(ui.choosers.size(), 1u);
  EXPECT_TRUE(ui.choosers[0].save);
  EXPECT_EQ(ui.choosers[0].filter, "Bitmap file|*.Bmp||");
  EXPECT_EQ(ui.choosers[0].default_extension, "bmp");
  EXPECT_TRUE(ui.choosers[0].confirm_overwrite);
  ASSERT_EQ(ui.messages.size(), 1u);  // nobody chose a file
  EXPECT_EQ(ui.messages[0].text, "Canceled by user");
}

TEST_F(StatPages, SegmentCountIsCappedForTheChart) {
  Build(false);
  hist->SetHistogramData({50, 70}, 100, 60, 1e9, "t");
  EXPECT_EQ(hist->SegmentCount(), 1000.0f);
  double sum = 0;
  for (int i = 0; i < hist->Chart().BarCount(); ++i) sum += hist->Chart().BarValue(i);
  EXPECT_EQ(sum, 2.0);
}

TEST_F(StatPages, ScoreTableTakesCopyButNotCutOrPaste) {
  Build(false);
  Grade(kFour);
  OnStatisticsPage();
  GridTable& t = stats->ScoreTable();
  t.SetSelectedRange({1, 0, 2, 1});
  ui.clipboard = "x";
  EXPECT_FALSE(fw.IsCommandEnabled(Command::Cut));
  EXPECT_FALSE(fw.IsCommandEnabled(Command::Paste));
  ASSERT_TRUE(fw.ExecuteCommand(Command::Copy));
  EXPECT_EQ(ui.clipboard, t.RangeAsTsv({1, 0, 2, 1}));
  EXPECT_NE(ui.clipboard.find("30.00"), std::string::npos);
  OnHistogramPage();
  EXPECT_FALSE(fw.IsCommandEnabled(Command::Copy));
}

}  // namespace
}  // namespace vorn
