// The statistics page (7) and the histogram page (8) through the page framework: the score
// table, the hand-over to the histogram, clearing after a load, and the 直方图 commands with
// their check and radio states from either page.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pages/page_framework.h"
#include "exam/answer_table.h"
#include "exam/exam_session.h"
#include "pages/workspace.h"
#include "chart/bar_chart.h"
#include "common/colours.h"
#include "common/thread_pool.h"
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
  // Counts the calls as well as restarting the sequence, so a test can tell bars drawn after a new
  // seed from bars that go on with the old sequence.
  void Seed(unsigned seed) override {
    ++seeds;
    next = 0;
  }
  // Returns the value before the step, so the first draw after a seed is 0. A bar takes three
  // draws for red, green and blue: the first bar is Rgb(0, 1, 2), the second Rgb(3, 4, 5).
  int Next() override { return next++; }
  int seeds = 0;
  int next = 0;
};

// One student's scores as typed texts; Grade turns them into numbers. The total is given and not
// added up, so the rows must be written consistently.
struct Student {
  const char* objective;
  const char* subjective;
  const char* total;
};

// Drives the two pages without marking an answer table: a test calls Build first, which sets stats
// and hist, and then Grade, which puts a run made by hand into the session and announces it. Until
// Build has run, both page pointers are null.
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
    // Looked up once the pages exist. The framework was given the pages, so these are plain
    // pointers that must not be deleted here.
    stats = fw.FindPageAs<ScoreTablePage>(kPageStatistics);
    hist = fw.FindPageAs<HistogramPage>(kPageHistogram);
    ASSERT_NE(stats, nullptr);
    ASSERT_NE(hist, nullptr);
    // Set before any grading, so that the first bars already draw from the counting source and not
    // from another one.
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
    // Drops the students of an earlier call, so a second Grade numbers from S1 again and does not
    // add to the first list.
    answers.SetRowCount(kAnswerHeaderRows);
    auto run = std::make_unique<GradingRun>();
    for (const Student& s : students) {
      // The number comes from the students already in the run, so the row is inserted before
      // push_back: with none in the run yet it is S1.
      answers.InsertRow("S" + std::to_string(run->marking.students.size() + 1));
      run->marking.students.push_back(
          {FloatValue(s.objective), FloatValue(s.subjective), FloatValue(s.total)});
    }
    // No marking runs here, so the tally that marking would give has to be filled in by hand.
    run->marking.tallies.students = static_cast<int>(students.size());
    run->objective_indices = std::move(indices);
    // The run goes into the session before the notice, as the pages read it from there when they
    // are told.
    session.SetRun(std::move(run));
    session.NotifyChanged(SessionChange::kItemsAnalysed);
  }

  // Labels and values together in chart order, so a comparison also catches a bar that is missing,
  // extra or out of place.
  Bars ChartBars() const {
    Bars out;
    for (int i = 0; i < hist->Chart().BarCount(); ++i)
      out.emplace_back(hist->Chart().BarLabel(i), hist->Chart().BarValue(i));
    return out;
  }

  // Fails the test when the query finds no one to answer for the command; the default state
  // returned then would otherwise look like a real one.
  CommandState StateOf(Command id) {
    CommandState s;
    EXPECT_TRUE(fw.QueryCommand(id, s)) << id;
    return s;
  }

  void OnStatisticsPage() { ASSERT_TRUE(fw.ActivatePage(kPageStatistics)); }
  // Goes by way of the statistics page, because the histogram is a pane beside it: the splitter
  // makes that pane the active page.
  void OnHistogramPage() {
    ASSERT_TRUE(fw.ActivatePage(kPageStatistics));
    fw.SetSplitterPane(kPageHistogram);
    ASSERT_EQ(fw.ActivePageNumber(), kPageHistogram);
  }

  testing::ScriptedUi ui;
  // Holds on to ui, so ui has to be declared above it: members are built in that order and
  // destroyed in reverse.
  PageFramework fw{ui};
  ScoreTablePage* stats = nullptr;
  HistogramPage* hist = nullptr;
  // Shared with the histogram page, so a test can still read seeds and next after handing it over.
  std::shared_ptr<CountingSource> colours = std::make_shared<CountingSource>();
};

// Totals in rising order with one below the pass line of 60 (45), one between the lines (70) and
// two above the excellence line of 85 (85.5 and 100). Each total is the sum of its parts, such as
// 50 + 35.5 = 85.5.
const std::vector<Student> kFour = {
    {"30.00", "15.00", "45.00"}, {"40.00", "30.00", "70.00"},
    {"50.00", "35.50", "85.50"}, {"60.00", "40.00", "100.00"}};

TEST_F(StatPages, ScoreTableAsCreated) {
  Build(false);
  const GridTable& t = stats->ScoreTable();
  // The header row alone, before any run.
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
  // The size the chart has before the page is first resized. It comes back whenever auto scale is
  // switched off, see AutoScaleSizesTheChart.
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
  // Given out of order as 100, 45, 85.5, 70, so the rising totals expected below show that the
  // page sorts them. The one item index has difficulty 0.5 and discrimination 0.25.
  Grade({kFour[3], kFour[0], kFour[2], kFour[1]}, {{true, 0.5f, 0.25f}});

  EXPECT_EQ(stats->StudentCount(), 4);
  ASSERT_EQ(stats->StatisticsList().size(), 18u);
  EXPECT_EQ(stats->StatisticsList()[0], (std::pair<std::string, std::string>{"试卷总分", "100.00"}));
  // The difficulty handed over with the run, written with two decimals.
  EXPECT_EQ(stats->StatisticsList()[16].second, "0.50");
  // The header, four students and 20 rows for the statistics, the first of them a row of dashes.
  EXPECT_EQ(stats->ScoreTable().GetRowCount(), 1 + 4 + 20);

  EXPECT_EQ(hist->Totals(), (std::vector<float>{45, 70, 85.5f, 100}));
  EXPECT_EQ(hist->PaperTotal(), 100.0f);
  EXPECT_EQ(hist->SegmentCount(), 20.0f);
  EXPECT_EQ(hist->PassLine(), 60.0f);
  EXPECT_EQ(hist->Title(), "成绩直方图");
  EXPECT_EQ(hist->Chart().Title(), "成绩直方图(按成绩段)");
  EXPECT_EQ(hist->Chart().PercentageBase(), 4.0);
  // The width of 2 is (100 - 60) / 20. 70 falls in [69-71) and 85.5 in [85-87). The last segment
  // runs on to the paper total and takes in 100 itself, although its label ends in "100)".
  // Segments between them without students get no bar.
  const Bars expected = {{"<60", 1}, {"[69-71)", 1}, {"[85-87)", 1}, {"[97-100)", 1}};
  EXPECT_EQ(ChartBars(), expected);
  // The colours are those of the generator, seeded once before the bars.
  EXPECT_EQ(colours->seeds, 1);
  EXPECT_EQ(hist->Chart().Bars()[0].colour, Rgb(0, 1, 2));
  EXPECT_EQ(hist->Chart().Bars()[1].colour, Rgb(3, 4, 5));
  EXPECT_EQ(hist->ChartScriptFragment(), ChartScriptFragment(hist->Bars()));
  // Bar n goes to sheet row n, so the fourth bar's label is in A4.
  EXPECT_NE(hist->ChartScriptFragment().find("Sheet.Range(\"A4\").Value = \"[97-100)\";\r\n"),
            std::string::npos);
}

TEST_F(StatPages, SettingsComeFromTheSetupPage) {
  Build(true);
  PaperSetupPage* setup = fw.FindPageAs<PaperSetupPage>(kPageSetup);
  ASSERT_NE(setup, nullptr);
  // Set before grading, since the title is made from this path when the run arrives: the folders
  // and the extension are dropped, leaving 期末考试 in front of 成绩直方图.
  setup->SetFieldText(PaperSetupPage::Field::kExamPath, "/home/teacher/2024/期末考试.xls");
  Grade(kFour);
  // Compared with what the setup page reports and not with fixed numbers, so the test holds
  // whatever defaults that page starts with.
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
  // A run without students empties the score table and the statistics list, but hands nothing to
  // the histogram, which keeps the bars and the four totals of the run before.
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
  // Row 0 is the header and rows 1 and 2 are the students, so the dashes come in row 3. Rows left
  // over from the first run's four students would push them down.
  EXPECT_EQ(t.GetItemText(3, 0), "----------");
  EXPECT_EQ(t.GetItemText(t.GetRowCount() - 1, 0), "试卷区分度");
  ASSERT_EQ(stats->StatisticsList().size(), 18u);
  EXPECT_EQ(stats->StatisticsList()[1].second, "2");
  // (20 + 80) / 2 = 50; the first run's totals would give 75.13.
  EXPECT_EQ(stats->StatisticsList()[2].second, "50.00");
  EXPECT_EQ(hist->Totals(), (std::vector<float>{20, 80}));
}

// A load clears everything, so neither an export nor a kind command shows the previous exam.
TEST_F(StatPages, ClearingAfterALoadForgetsThePreviousExam) {
  // The whole page tree is needed here, because the two item pages have to be cleared as well.
  Build(true);
  Grade(kFour);
  ObjectiveItemsPage* objective = fw.FindPageAs<ObjectiveItemsPage>(kPageObjective);
  SubjectiveItemsPage* subjective = fw.FindPageAs<SubjectiveItemsPage>(kPageSubjective);
  ASSERT_NE(objective, nullptr);
  ASSERT_NE(subjective, nullptr);
  // Grade hands over no item results, so a row is put into each item table by hand to give the
  // load something to clear.
  objective->ItemTable().InsertRow("001-001");
  subjective->ItemTable().InsertRow("002-001");

  fw.Session().NotifyChanged(SessionChange::kExamReplaced);  // what a load announces
  EXPECT_EQ(stats->ScoreTable().GetRowCount(), 1);
  // Compared with the number of fixed rows, as just the headers may stay.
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
  // A kind command rebuilds the bars from the stored totals. If the load had cleared the chart
  // alone, the old bars would come back here.
  ASSERT_TRUE(fw.ExecuteCommand(Command::HistByScore));
  EXPECT_EQ(hist->Chart().BarCount(), 0);
  // The title is the stored one with the kind added, so an empty stored title leaves the kind by
  // itself.
  EXPECT_EQ(hist->Chart().Title(), "(按得分)");
}

TEST_F(StatPages, KindCommandsBeforeAnyGrading) {
  Build(false);
  OnHistogramPage();
  ASSERT_TRUE(fw.ExecuteCommand(Command::HistByScore));
  EXPECT_EQ(hist->Chart().BarCount(), 0);
  EXPECT_EQ(hist->Chart().Title(), "(按得分)");
  // The range ends at the row of the last bar, so with no bars it reads A1:B0. The fragment is
  // still written, without any cell values.
  EXPECT_EQ(hist->ChartScriptFragment(),
            "var rang = Sheet.Range(\"A1:B0\");\r\n"
            "var ch = Sheet.ChartObjects.Add(rang.Left, rang.Top, 180, 300);\r\n");
  ASSERT_TRUE(fw.ExecuteCommand(Command::HistBySegment));
  // Unlike the kind by score, the segments give two bars even without totals, both at zero.
  EXPECT_EQ(ChartBars(), (Bars{{"<60", 0}, {">61", 0}}));
  EXPECT_EQ(hist->Chart().Title(), "(按成绩段)");
}

TEST_F(StatPages, SwitchingKindsRebuildsFromTheSameTotals) {
  Build(false);
  Grade(kFour);
  OnStatisticsPage();
  // Only the kind changes; the totals handed over by Grade stay in the page, so no new grading is
  // needed.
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
  // Building by segment seeds the generator again, while building by score did not.
  EXPECT_EQ(colours->seeds, 2);
  EXPECT_EQ(ChartBars(), (Bars{{"<60", 1}, {"[69-71)", 1}, {"[85-87)", 1}, {"[97-100)", 1}}));
  // The fragment follows the bars now shown and no longer holds those by score.
  EXPECT_EQ(hist->ChartScriptFragment(), ChartScriptFragment(hist->Bars()));
}

TEST_F(StatPages, CommandStatesAreTheSameOnBothPages) {
  Build(false);
  struct Expected {
    Command id;
    bool checked;
    bool radio;
  };
  // Two radio pairs, counts or percentages and segments or scores, each with one checked at the
  // start. The other display commands are plain check marks. ChartSave and Export have no state to
  // show, so both flags are false.
  const std::vector<Expected> initial = {
      {Command::ChartGrid, true, false},      {Command::ChartText, true, false},
      {Command::ChartTooltips, false, false}, {Command::ChartAutoScale, true, false},
      {Command::ChartLabels, true, false},    {Command::ChartValues, true, true},
      {Command::ChartPercent, false, true},   {Command::HistBySegment, true, true},
      {Command::HistByScore, false, true},    {Command::ChartSave, false, false},
      {Command::Export, false, false}};
  // The same list is checked on both pages, and nothing is executed in the loop, so the second
  // round still sees the initial states.
  for (bool on_histogram : {false, true}) {
    if (on_histogram) OnHistogramPage(); else OnStatisticsPage();
    for (const Expected& e : initial) {
      CommandState s = StateOf(e.id);
      // Enabled even before any grading: saving without bars is answered with a message, not with
      // a disabled command.
      EXPECT_TRUE(s.enabled) << e.id;
      EXPECT_EQ(s.checked, e.checked) << e.id << " on page " << fw.ActivePageNumber();
      EXPECT_EQ(s.radio, e.radio) << e.id;
    }
    EXPECT_FALSE(fw.IsCommandEnabled(Command::Grade));
  }
  // A change made on one page shows on the other.
  OnStatisticsPage();
  // One check mark and one radio choice are changed here, so both kinds of state are seen to carry
  // over to the other page.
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
  // The chart starts with labels and text on and tooltips off, so one command each turns the first
  // two off and the tooltips on.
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
  // Off and on again. The text mode is kept apart from the on/off switch; if switching on went
  // back to counts, the check below would find kCounts.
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
  // Auto scale is on from the start, so the chart takes the page's new size at once.
  hist->OnResize(800, 600);
  EXPECT_EQ(hist->Chart().WindowRect(), (ChartRect{0, 0, 800, 600}));
  // Each round switches auto scale off and on again, so the second page starts from the same state
  // as the first.
  for (bool on_histogram : {true, false}) {
    if (on_histogram) OnHistogramPage(); else OnStatisticsPage();
    ASSERT_TRUE(fw.ExecuteCommand(Command::ChartAutoScale));
    EXPECT_FALSE(hist->AutoScaleFlag());
    EXPECT_FALSE(hist->Chart().AutoScale());
    // Off brings back the 561 x 591 of the first show, not the last fitted size.
    EXPECT_EQ(hist->Chart().ClientWidth(), 561);
    EXPECT_EQ(hist->Chart().ClientHeight(), 591);
    ASSERT_TRUE(fw.ExecuteCommand(Command::ChartAutoScale));
    EXPECT_TRUE(hist->Chart().AutoScale());
    // On fits the chart at once to the size the page was last given, without waiting for another
    // resize.
    EXPECT_EQ(hist->Chart().WindowRect(), (ChartRect{0, 0, 800, 600}));
  }
}

// 保存直方图 writes the clear picture through the window's writer; these cases drive the page's
// part with a writer that records what it was asked for.
struct WriteCall {
  std::string path;
  bool svg = false;
};

TEST_F(StatPages, SaveHistogramAsksForAPngOrSvgFile) {
  Build(false);
  // Bars are needed to get as far as the chooser; without them the command stops with a message.
  Grade(kFour);
  OnHistogramPage();
  std::vector<WriteCall> calls;
  // Stands in for drawing: it records the request and reports success, and no file is written.
  hist->SetPictureWriter([&](const std::string& path, bool svg, std::string*) {
    calls.push_back({path, svg});
    return true;
  });
  ui.files.push_back(std::nullopt);  // the chooser is closed
  ASSERT_TRUE(fw.ExecuteCommand(Command::ChartSave));
  ASSERT_EQ(ui.choosers.size(), 1u);
  EXPECT_TRUE(ui.choosers[0].save);
  // The order matters for the chosen type: index 0 is PNG and index 1 is SVG, as chosen_filter
  // uses them in the next test.
  EXPECT_EQ(ui.choosers[0].filter, "PNG 图片 (*.png)|*.png|SVG 图形 (*.svg)|*.svg||");
  EXPECT_EQ(ui.choosers[0].default_extension, "png");
  EXPECT_TRUE(ui.choosers[0].confirm_overwrite);
  EXPECT_TRUE(ui.messages.empty()) << "a closed chooser is no failure";
  EXPECT_TRUE(calls.empty());
}

TEST_F(StatPages, SaveHistogramTakesTheFormatFromTheNameOrTheChosenType) {
  Build(false);
  Grade(kFour);
  OnHistogramPage();
  const std::string dir = ::testing::TempDir();
  // The name as typed, the index of the chosen file type, the name the writer must get and whether
  // it is asked for SVG.
  struct Case {
    const char* typed;
    int chosen_filter;
    const char* written;
    bool svg;
  } cases[] = {
      {"a.png", 1, "a.png", false},  // the name's extension wins over the type
      {"b.SVG", 0, "b.SVG", true},
      {"c", 0, "c.png", false},
      {"d", 1, "d.svg", true},
      {"e.txt", 1, "e.txt.svg", true},
  };
  // A known extension counts in either case and stays as typed ("b.SVG"). Any other name gets the
  // chosen type's extension added and not swapped in: "e.txt" with type 1 becomes "e.txt.svg".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::vector<WriteCall> calls;
    // Set anew for each case, because the writer refers to this round's own calls.
    hist->SetPictureWriter([&](const std::string& path, bool svg, std::string*) {
      calls.push_back({path, svg});
      return true;
    });
    ui.files.push_back(dir + c.typed);
    ui.filters.push_back(c.chosen_filter);
    ui.statuses.clear();
    ASSERT_TRUE(fw.ExecuteCommand(Command::ChartSave));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, dir + c.written);
    EXPECT_EQ(calls[0].svg, c.svg);
    ASSERT_FALSE(ui.statuses.empty());
    // The status names the file really written, with the added extension, not the name that was
    // typed.
    EXPECT_EQ(ui.statuses.back(), "已保存 " + dir + c.written);
  }

  // The extension added after the chooser may name a file the chooser did not ask about: the
  // page asks before it is replaced, and 否 goes back to the chooser.
  const std::string existing = dir + "f.svg";
  { std::ofstream(existing) << "old"; }
  // Declared outside the loop and not cleared in it, so it gathers the writes of both answers.
  std::vector<WriteCall> calls;
  hist->SetPictureWriter([&](const std::string& path, bool svg, std::string*) {
    calls.push_back({path, svg});
    return true;
  });
  for (MsgResult answer : {MsgResult::kNo, MsgResult::kYes}) {
    SCOPED_TRACE(answer == MsgResult::kYes ? "yes" : "no");
    ui.messages.clear();
    ui.choosers.clear();
    // Type 1 turns "f" into "f.svg", which exists by now, although the chooser was given a name
    // without the extension.
    ui.files.push_back(dir + "f");
    ui.filters.push_back(1);
    ui.answers.push_back(answer);
    ASSERT_TRUE(fw.ExecuteCommand(Command::ChartSave));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, existing + " 已存在。\n要替换它吗?");
    // 是 goes on with the one chooser; 否 opens a second one, for which no file is queued.
    EXPECT_EQ(ui.choosers.size(), answer == MsgResult::kYes ? 1u : 2u);
  }
  // One write for the two rounds, so 否 wrote nothing.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, existing);
  std::remove(existing.c_str());
}

TEST_F(StatPages, SaveHistogramFailuresSayWhyInChinese) {
  Build(false);
  OnHistogramPage();
  // Before 统计 there are no bars.
  ASSERT_TRUE(fw.ExecuteCommand(Command::ChartSave));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "没有可保存的直方图：请先统计成绩");
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::kError);
  // The check for bars comes before the chooser, so the user is not asked for a name in vain.
  EXPECT_TRUE(ui.choosers.empty());

  Grade(kFour);
  OnHistogramPage();
  const std::string path = ::testing::TempDir() + "h.png";
  // A writer that fails has its message shown as it is.
  hist->SetPictureWriter([](const std::string& target, bool, std::string* error) {
    *error = "保存直方图失败：" + target + "：磁盘已满";
    // On false the page shows the text left in *error under its own caption.
    return false;
  });
  ui.messages.clear();
  ui.files.push_back(path);
  ASSERT_TRUE(fw.ExecuteCommand(Command::ChartSave));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "保存直方图失败：" + path + "：磁盘已满");
  EXPECT_EQ(ui.messages[0].caption, "保存直方图");

  // Without a window nothing can draw the picture.
  hist->SetPictureWriter({});
  ui.messages.clear();
  ui.files.push_back(path);
  ASSERT_TRUE(fw.ExecuteCommand(Command::ChartSave));
  ASSERT_EQ(ui.messages.size(), 1u);
  // Here the writer is empty and can leave no text, so the page makes the message itself.
  EXPECT_EQ(ui.messages[0].text, "保存直方图失败：" + path + "\n本程序不能绘制图片");
}

TEST_F(StatPages, SegmentCountIsCappedForTheChart) {
  Build(false);
  // Asks for 1e9 segments; the page holds the count to 1000 before it builds any bars.
  hist->SetHistogramData({50, 70}, 100, 60, 1e9, "t");
  EXPECT_EQ(hist->SegmentCount(), 1000.0f);
  double sum = 0;
  for (int i = 0; i < hist->Chart().BarCount(); ++i) sum += hist->Chart().BarValue(i);
  // Both students are still counted, 50 below the pass line and 70 in one of the narrow segments,
  // so the cap loses no one.
  EXPECT_EQ(sum, 2.0);
}

TEST_F(StatPages, ScoreTableTakesCopyButNotCutOrPaste) {
  Build(false);
  Grade(kFour);
  OnStatisticsPage();
  GridTable& t = stats->ScoreTable();
  t.SetSelectedRange({1, 0, 2, 1});
  // Text on the clipboard, so that Paste is not disabled merely because there is nothing to paste.
  ui.clipboard = "x";
  EXPECT_FALSE(fw.IsCommandEnabled(Command::Cut));
  EXPECT_FALSE(fw.IsCommandEnabled(Command::Paste));
  ASSERT_TRUE(fw.ExecuteCommand(Command::Copy));
  // Rows 1 and 2, columns 0 and 1: the numbers and the objective scores of the first two students,
  // as tab-separated text.
  EXPECT_EQ(ui.clipboard, t.RangeAsTsv({1, 0, 2, 1}));
  EXPECT_NE(ui.clipboard.find("30.00"), std::string::npos);
  OnHistogramPage();
  // The chart page takes no Copy, although the cells in the other pane are still selected.
  EXPECT_FALSE(fw.IsCommandEnabled(Command::Copy));
}

// The score rows written again over a table that already holds them, on one thread and on
// several, in ranges of rows far apart: a row that reads as it would be written keeps its texts
// and loses its rank; a row with a text changed, or with colours of its own, is written whole
// and has no colours left; a column past the seven loses what it held. Afterwards every table
// reads as a fresh one does.
TEST(ScoreRows, WritingAgainRewritesOnlyRowsThatDiffer) {
  // Enough rows to be shared out among several threads when the count below is 8.
  constexpr int kStudents = 5000;
  std::vector<StudentScore> scores;
  std::vector<CompactText> numbers;
  for (int i = 0; i < kStudents; ++i) {
    // Multiples of 0.5 and 1.25 are exact in a float, so o + s has no rounding. Student 0 has 0 +
    // 0, which also covers the shares of a zero total.
    const float o = static_cast<float>(i % 97) * 0.5f, s = static_cast<float>(i % 13) * 1.25f;
    scores.push_back({o, s, o + s});
    numbers.emplace_back("2024" + std::to_string(100000 + i));  // longer than a cell keeps inline
  }
  auto fresh = [&] {
    auto t = std::make_unique<GridTable>();
    // The header and columns come first; WriteScoreRows adds the student rows below them.
    InitScoreTable(*t);
    WriteScoreRows(*t, numbers, scores);
    return t;
  };
  const std::unique_ptr<GridTable> expected = fresh();
  ASSERT_EQ(expected->GetRowCount(), 1 + kStudents);
  EXPECT_EQ(expected->GetItemText(1, 0), "2024100000");
  // Writing scores leaves the rank empty, so a rank still found after the second writing is a
  // stale one.
  EXPECT_EQ(expected->GetItemText(1, kScoreColRank), "");
  // Row 0 is the header, so row 4000 holds student 3999.
  EXPECT_EQ(expected->GetItemText(4000, kScoreColTotal), Fixed2(scores[3999].total));
  EXPECT_EQ(expected->GetItemText(4000, kScoreColObjectiveShare), Percent2(scores[3999].objective * 100.0f / scores[3999].total));
  for (int threads : {1, 8}) {
    SetThreadCount(threads);
    const std::unique_ptr<GridTable> t = fresh();
    // Gives each student row something to lose, including those whose other texts already match.
    for (int r = 1; r <= kStudents; ++r) t->SetItemText(r, kScoreColRank, std::to_string(r));
    const int changed = 2049, coloured = 4097, past = 3000;
    // Row 2049 is student 2048, whose subjective score is 2048 % 13 = 7 times 1.25, so 8.75. The
    // text "9.99" is therefore sure to differ.
    t->SetItemText(changed, kScoreColSubjective, "9.99");
    // Changes a colour and no text, so comparing texts alone would pass this row over.
    t->SetItemBkColour(coloured, kScoreColTotal, kLightRed);
    // Columns count from 0, so the added one has the index kScoreColumnCount.
    t->SetColumnCount(kScoreColumnCount + 1);
    t->SetItemText(past, kScoreColumnCount, "甲");
    // Read after the edits above, so the growth checked below comes from WriteScoreRows alone.
    const std::uint64_t revision = t->TextRevision();
    WriteScoreRows(*t, numbers, scores);
    EXPECT_GT(t->TextRevision(), revision);
    EXPECT_EQ(t->ItemTextView(past, kScoreColumnCount), "") << threads << " threads";
    // Back to the seven columns of a fresh table, now that the extra one has been checked.
    t->SetColumnCount(kScoreColumnCount);
    for (int r = 0; r < t->GetRowCount(); ++r)
      for (int c = 0; c < kScoreColumnCount; ++c)
        ASSERT_EQ(t->ItemTextView(r, c), expected->ItemTextView(r, c)) << threads << " threads, row " << r << " col " << c;
    // The row has no attributes at all, and its cell shows the same background as row 1, which was
    // never coloured.
    EXPECT_TRUE(t->RowAttrIndices(coloured).empty()) << threads << " threads";
    EXPECT_EQ(t->GetItemBkColour(coloured, kScoreColTotal), t->GetItemBkColour(1, kScoreColTotal));
  }
  // The thread count outlives the table and this test, so the 8 of the last round is not left to
  // the tests that follow.
  SetThreadCount(0);
}

}  // namespace
}  // namespace vorn
