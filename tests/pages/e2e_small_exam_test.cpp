// The typical exam end to end through the page registry, on a real exam workbook written by
// another program: 加载考试, 进入判分 / 录入成绩, 统计, 导出, 保存考试. The results are compared
// cell by cell with values computed independently of Vorn.

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pages/commands.h"
#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "pages/workspace.h"
#include "chart/bar_chart.h"
#include "common/text.h"
#include "pages/paper_setup_page.h"
#include "exam/answer_table.h"
#include "pages/answer_entry_page.h"
#include "pages/grading_page.h"
#include "report/report_data.h"
#include "report/result_workbook.h"
#include "pages/histogram_page.h"
#include "pages/objective_items_page.h"
#include "pages/score_table_page.h"
#include "pages/subjective_items_page.h"
#include "support/exam_pages.h"
#include "support/scripted_ui.h"
#include "xls/xls_workbook.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::Json;
using testing::kSmallExam;
using testing::ScriptedUi;
using testing::SmallExamExpected;


// Copies the table as shown, header row included, so comparing two results checks the row and
// column counts along with the texts. A table without rows gives an empty list. The copy is by
// value and stays as it was when the table changes later.
std::vector<std::vector<std::string>> TableTexts(const GridTable& t) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < t.GetRowCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < t.GetColumnCount(); ++c) row.push_back(t.GetItemText(r, c));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Gives the expected table the same shape as TableTexts. Row lengths come from the JSON itself, so
// a missing or additional column fails the comparison just as a wrong text does.
std::vector<std::vector<std::string>> JsonTable(const Json& j) {
  std::vector<std::vector<std::string>> rows;
  for (const Json& r : j.items) {
    std::vector<std::string> row;
    for (const Json& c : r.items) row.push_back(c.text);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Every cell of a sheet as "row,col kind value", in row then column order.
std::vector<std::string> SheetCells(const XlsWorksheet& sheet) {
  std::vector<std::string> out;
  sheet.ForEachCell([&](unsigned row, unsigned col, const XlsCell& c) {
    std::string v;
    // The kind is part of the string, so a number stored as an integer does not match the same
    // number stored as a real. Wide and narrow text share the prefix "text", so how a string is
    // stored makes no difference.
    switch (c.Kind()) {
      case XlsCellKind::Int: v = "int " + std::to_string(c.AsInt()); break;
      case XlsCellKind::Double: v = "real " + FormatG17(c.AsDouble()); break;
      case XlsCellKind::WideText: v = "text " + Utf16ToUtf8(*c.AsWideText()); break;
      case XlsCellKind::Text: v = "text " + NarrowToUtf8(*c.AsText()); break;
      // Leaves the lambda for this cell alone, before the push_back, so cells of other kinds add
      // no line and the walk goes on.
      default: return;
    }
    out.push_back(std::to_string(row) + "," + std::to_string(col) + " " + v);
  });
  return out;
}

// Each expected cell is an array of row, column, kind and value: [2, 0, "int", 30] becomes "2,0
// int 30", the form SheetCells produces. Nothing is sorted here, so the JSON must list its cells
// in the sheet's row then column order.
std::vector<std::string> JsonCells(const Json& cells) {
  std::vector<std::string> out;
  for (const Json& c : cells.items) {
    const std::string kind = c[2].text;
    std::string v;
    // The parsed number is a floating-point value; without the cast std::to_string would print 30
    // as "30.000000" and no integer cell would match.
    if (kind == "int") v = "int " + std::to_string(static_cast<long long>(c[3].number));
    else if (kind == "real") v = "real " + FormatG17(c[3].number);
    else v = "text " + c[3].text;
    out.push_back(std::to_string(static_cast<int>(c[0].number)) + "," +
                  std::to_string(static_cast<int>(c[1].number)) + " " + v);
  }
  return out;
}

// Compares a workbook file with its expected sheets: names in order and every written cell.
void ExpectWorkbook(const std::string& path, const Json& expected) {
  // The ASSERT lines end this helper alone. A caller carries on after a failure here, though its
  // test is still marked as failed.
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(path)) << path;
  // More sheets than expected are accepted and not compared. Fewer must stop here, because the
  // loop indexes the book by the expected count.
  ASSERT_GE(book.SheetCount(), expected.size());
  for (std::size_t s = 0; s < expected.size(); ++s) {
    EXPECT_EQ(book.SheetNameUtf8(static_cast<unsigned>(s)), expected[s]["name"].text);
    EXPECT_EQ(SheetCells(*book.SheetAt(static_cast<unsigned>(s))), JsonCells(expected[s]["cells"]))
        << "sheet " << expected[s]["name"].text;
  }
}

// Fixture for the whole run from loading to export. The tests drive the program through framework
// commands and queue the user's replies in ui_ beforehand: file names in files, message box
// answers in answers. Results are then read from the page pointers, the session, or the files
// under dir_.
class TypicalExam : public testing::ExamPagesTest {
 protected:
  TypicalExam() : ExamPagesTest("vorn-e2e") {}

  void SetUp() override {
    // The base set-up has to come first, since the lookups below search fw_ for pages that must
    // already be registered.
    ExamPagesTest::SetUp();
    setup_ = fw_.FindPageAs<PaperSetupPage>(kPageSetup);
    grading_ = fw_.FindPageAs<GradingPage>(kPageGrading);
    stats_ = fw_.FindPageAs<ScoreTablePage>(kPageStatistics);
    hist_ = fw_.FindPageAs<HistogramPage>(kPageHistogram);
    obj_ = fw_.FindPageAs<ObjectiveItemsPage>(kPageObjective);
    sub_ = fw_.FindPageAs<SubjectiveItemsPage>(kPageSubjective);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use these
    // pointers without checking them again.
    ASSERT_TRUE(setup_ && grading_ && stats_ && hist_ && obj_ && sub_);
  }

  // The file name is queued before the command because the chooser takes its reply from the queue
  // while the command runs. Grading leaves the histogram page in front, so tests that need another
  // page activate it themselves. A failed ASSERT returns from this helper only, not from the test
  // that called it.
  void LoadAndGrade() {
    ui_.files.push_back(kSmallExam);
    ASSERT_TRUE(fw_.ExecuteCommand(Command::LoadExam));
    ASSERT_TRUE(fw_.ActivatePage(kPageGrading));
    ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));
  }

  // Label and value of each bar from left to right by index. The tests compare these pairs with
  // ==, so the values must match the expected ones exactly, with no tolerance.
  std::vector<std::pair<std::string, double>> Bars() const {
    std::vector<std::pair<std::string, double>> bars;
    const BarChart& chart = hist_->Chart();
    for (int i = 0; i < chart.BarCount(); ++i) bars.push_back({chart.BarLabel(i), chart.BarValue(i)});
    return bars;
  }
  static std::vector<std::pair<std::string, double>> JsonBars(const Json& j) {
    std::vector<std::pair<std::string, double>> bars;
    for (const Json& b : j.items) bars.push_back({b[0].text, b[1].number});
    return bars;
  }

  // Null until SetUp fills them in; the fixture does not delete them.
  PaperSetupPage* setup_ = nullptr;
  GradingPage* grading_ = nullptr;
  ScoreTablePage* stats_ = nullptr;
  HistogramPage* hist_ = nullptr;
  ObjectiveItemsPage* obj_ = nullptr;
  SubjectiveItemsPage* sub_ = nullptr;
};

TEST_F(TypicalExam, LoadReplacesTheDefinitionAndTakesTheStudents) {
  ui_.files.push_back(kSmallExam);
  ASSERT_TRUE(fw_.ExecuteCommand(Command::LoadExam));
  // The streamed text is evaluated only when the expectation fails, that is when there is a
  // message, so front() is not reached on an empty list.
  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages.front().text;
  EXPECT_EQ(ui_.title, "Vorn－当前考试：" + kSmallExam);
  EXPECT_EQ(setup_->GetExamPath(), kSmallExam);
  // 30 students below the four header rows; one column per item of both kinds.
  EXPECT_EQ(StudentCount(grading_->AnswerTable()), 30);
  const Json& e = SmallExamExpected();
  // Four rows of each expected item table are not items, hence the two subtractions. The 1 added
  // at the end is the column in front of the items, which holds the student numbers.
  EXPECT_EQ(grading_->AnswerTable().GetColumnCount(),
            static_cast<int>(e["objective_items"].size() - 4 + e["subjective_items"].size() - 4 + 1));
  EXPECT_EQ(setup_->GetPaperTotals().paper, 100.0f);
}

TEST_F(TypicalExam, GradingGivesTheIndependentlyComputedTables) {
  LoadAndGrade();
  const Json& e = SmallExamExpected();
  // Grade was run from the grading page; the command itself brings the histogram to the front.
  EXPECT_EQ(fw_.ActivePageNumber(), kPageHistogram);
  EXPECT_EQ(TableTexts(stats_->ScoreTable()), JsonTable(e["score_table"]));
  EXPECT_EQ(TableTexts(obj_->ItemTable()), JsonTable(e["objective_items"]));
  EXPECT_EQ(TableTexts(sub_->ItemTable()), JsonTable(e["subjective_items"]));
  std::vector<std::pair<std::string, std::string>> list;
  for (const Json& p : e["statistics_list"].items) list.push_back({p[0].text, p[1].text});
  EXPECT_EQ(stats_->StatisticsList(), list);
  EXPECT_EQ(stats_->StudentCount(), 30);

  // The histogram starts out by segment after a run. Going to scores and back shows that each view
  // is rebuilt in full and that the first one is not altered by the second.
  EXPECT_EQ(Bars(), JsonBars(e["histogram_by_segment"]));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::HistByScore));
  EXPECT_EQ(Bars(), JsonBars(e["histogram_by_score"]));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::HistBySegment));
  EXPECT_EQ(Bars(), JsonBars(e["histogram_by_segment"]));
}

TEST_F(TypicalExam, TheRunIsKeptInTheSessionUntilTheExamChanges) {
  LoadAndGrade();
  const ExamSession& session = fw_.Session();
  const GradingRun* run = session.LatestRun();
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(session.IsRunCurrent());
  EXPECT_EQ(run->number, 1u);
  std::vector<std::pair<std::string, std::string>> list;
  for (const Json& p : SmallExamExpected()["statistics_list"].items) list.push_back({p[0].text, p[1].text});
  EXPECT_EQ(run->statistics, list);
  // The typed scores are what the score table shows, student by student.
  ASSERT_EQ(run->marking.students.size(), 30u);
  const GridTable& scores = stats_->ScoreTable();
  // Student i of the run stands in table row i + 1, below the header. The table holds formatted
  // text, so the typed numbers are formatted the same way before comparing: student 0 is checked
  // against row 1, student 29 against row 30.
  for (int i = 0; i < 30; ++i) {
    const StudentScore& s = run->marking.students[static_cast<std::size_t>(i)];
    EXPECT_EQ(Fixed2(s.total), scores.GetItemText(i + 1, kScoreColTotal)) << i;
    EXPECT_EQ(Fixed2(s.objective), scores.GetItemText(i + 1, kScoreColObjective)) << i;
    // Checked before the next line indexes ranks with i, which would otherwise run past the end of
    // a shorter list.
    ASSERT_EQ(run->ranks.size(), 30u);
    EXPECT_EQ(FormatInt(static_cast<int>(run->ranks[static_cast<std::size_t>(i)])),
              scores.GetItemText(i + 1, kScoreColRank)) << i;
  }
  ASSERT_EQ(run->sorted_totals.size(), 30u);
  EXPECT_TRUE(std::is_sorted(run->sorted_totals.begin(), run->sorted_totals.end()));
  EXPECT_EQ(run->objective_indices, obj_->LastIndices());
  EXPECT_EQ(run->subjective_indices, sub_->LastIndices());

  // An edited answer makes the run stale; it stays until the next run replaces it.
  GridTable& answers = grading_->AnswerTable();
  // The new answer must differ from the old one for the edit to count as a change: "A" becomes
  // "B", and whatever else is there becomes "A".
  ASSERT_TRUE(grading_->EditCell(answers, kAnswerHeaderRows, 1, answers.GetItemText(kAnswerHeaderRows, 1) == "A" ? "B" : "A"));
  EXPECT_FALSE(session.IsRunCurrent());
  // Compares addresses: the edit leaves the same run object in place and only its currency is
  // lost.
  EXPECT_EQ(session.LatestRun(), run);
  // The first run left the histogram in front, so the grading page is activated again before the
  // command.
  ASSERT_TRUE(fw_.ActivatePage(kPageGrading));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));
  // Read from the session anew. The pointer taken before the second run belongs to the replaced
  // one and is not used from here on.
  ASSERT_NE(session.LatestRun(), nullptr);
  EXPECT_EQ(session.LatestRun()->number, 2u);
  EXPECT_TRUE(session.IsRunCurrent());

  // Another exam has no run yet.
  ui_.files.push_back(kSmallExam);
  ASSERT_TRUE(fw_.ActivatePage(kPageSetup));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::LoadExam));
  // The very same file was loaded, yet the run is gone: loading drops it without comparing the
  // contents.
  EXPECT_EQ(session.LatestRun(), nullptr);
}

TEST_F(TypicalExam, ExportWritesTheResultWorkbookAndTmpCellByCell) {
  LoadAndGrade();
  const fs::path result = dir_ / "期中-统计结果.xls";
  ui_.files.push_back(result.string());
  ASSERT_TRUE(fw_.ActivatePage(kPageStatistics));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Export));

  ASSERT_EQ(ui_.choosers.size(), 2u);  // the load's and the export's
  const FileDialogRequest& req = ui_.choosers.back();
  EXPECT_TRUE(req.save);
  EXPECT_EQ(req.title, "保存统计结果");
  // The suggested name is the exam's file name without its extension, followed by the suffix:
  // exam-small gives exam-small-统计结果.xls. The suggested folder is the exam's own.
  EXPECT_EQ(req.initial_name, "exam-small-统计结果.xls");
  EXPECT_EQ(req.initial_folder, std::string(VORN_TEST_DATA) + "/fixtures/");
  EXPECT_TRUE(req.confirm_overwrite);
  ASSERT_NE(ui_.LastMessage(), nullptr);
  // rfind with position 0 can match only at the start, so this is a prefix test. Whatever the
  // message adds after the path is left open.
  EXPECT_EQ(ui_.LastMessage()->text.rfind("导出结束，已写入：\n" + result.string() + "\n", 0), 0u)
      << ui_.LastMessage()->text;
  EXPECT_EQ(ui_.LastMessage()->caption, "导出");
  EXPECT_EQ(ui_.LastMessage()->icon, MsgIcon::kInformation);

  const Json& e = SmallExamExpected();
  ExpectWorkbook(result.string(), e["result_workbook"]);
  // The export writes a second workbook into the work folder, under a name without an extension.
  // It has its own expected sheets and is checked as strictly as the result.
  ExpectWorkbook((dir_ / "work" / "__Tmp").string(), e["tmp_workbook"]);

  // Without a script host the three scripts are written and stay for inspection.
  for (const char* name : {"Columns.js", "Execl.js", "Word.js"}) EXPECT_TRUE(fs::exists(dir_ / "work" / name)) << name;
  // The script is GB18030, not UTF-8, so it is read as raw bytes and each expected text is
  // converted before the search. A plain UTF-8 literal with Chinese characters would not be found.
  const std::string word = testing::ReadFileBytes(dir_ / "work" / "Word.js");
  // GB18030 text: 统计人数：30 (n), the report path with the doubled "\" rule applied to "/" none.
  EXPECT_NE(word.find(Utf8ToGb18030("统计人数：30" + std::string(32, ' ') + "参加考试人数：")), std::string::npos);
  // The last rows fit two entries per row plus one further row: 8 / 2 + 1 = 5 for the bars here,
  // and 20 / 2 + 1 = 11 for the items on the next line.
  EXPECT_NE(word.find(Utf8ToGb18030("Range(\"A1:F5\")")), std::string::npos);   // 8 bars: h + 1
  EXPECT_NE(word.find(Utf8ToGb18030("Range(\"A1:F11\")")), std::string::npos);  // 20 items: g + 1
  EXPECT_NE(word.find(Utf8ToGb18030("SaveAs(\"" + (dir_ / "期中-统计结果.doc").string() + "\")")),
            std::string::npos);
  EXPECT_NE(word.find(Utf8ToGb18030("试卷难度：0.49")), std::string::npos);
  EXPECT_NE(word.find(Utf8ToGb18030("试卷区分度：0.71")), std::string::npos);
}

TEST_F(TypicalExam, ExportFromEveryStatisticsPageRunsTheSameExport) {
  LoadAndGrade();
  for (int page : {kPageStatistics, kPageHistogram, kPageObjective, kPageSubjective}) {
    // The page number in the name gives each page a file of its own, so the existence check cannot
    // be met by what an earlier page exported.
    const fs::path result = dir_ / ("r" + std::to_string(page) + ".XLS");
    ui_.files.push_back(result.string());
    ASSERT_TRUE(fw_.ActivatePage(page));
    ASSERT_TRUE(fw_.IsCommandEnabled(Command::Export)) << page;
    ASSERT_TRUE(fw_.ExecuteCommand(Command::Export)) << page;
    EXPECT_TRUE(fs::exists(result)) << page;  // the chosen case is kept, no second extension
    ExpectWorkbook(result.string(), SmallExamExpected()["result_workbook"]);
  }
  ASSERT_TRUE(fw_.ActivatePage(kPageSetup));
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::Export));
}

TEST_F(TypicalExam, ExportAfterALoadShowsNothingOfThePreviousRun) {
  LoadAndGrade();
  ui_.files.push_back(kSmallExam);
  ASSERT_TRUE(fw_.ActivatePage(kPageSetup));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::LoadExam));
  // Chosen without an extension on purpose; the file is expected below with .xls added, whereas
  // the test above keeps an extension that was typed in capitals.
  const fs::path result = dir_ / "after-load";
  ui_.files.push_back(result.string());
  // Queued before the export, which asks a question when the exam has not been graded since it was
  // loaded. Answering no goes on with the tables as they stand, which after the load are just
  // headers.
  ui_.answers.push_back(MsgResult::kNo);  // nothing graded since the load: export as shown
  ASSERT_TRUE(fw_.ActivatePage(kPageStatistics));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Export));
  const std::string path = result.string() + ".xls";
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(path));
  // Header rows only: the cut of the statistics rows never eats the header.
  EXPECT_EQ(SheetCells(*book.SheetAt(0)).size(), 7u);
  EXPECT_EQ(book.SheetAt(0)->RowCount(), 1u);
  EXPECT_EQ(book.SheetAt(1)->RowCount(), 1u);
  EXPECT_EQ(book.SheetAt(2)->RowCount(), 1u);
  XlsWorkbook tmp;
  ASSERT_TRUE(tmp.OpenFile((dir_ / "work" / "__Tmp").string()));
  for (unsigned s = 0; s < 3; ++s) EXPECT_EQ(tmp.SheetAt(s)->RowCount(), 1u) << s;
}

TEST_F(TypicalExam, AResultThatCannotBeWrittenIsReportedAndTheExportStops) {
  LoadAndGrade();
  const std::size_t before = ui_.messages.size();
  // The parent folder does not exist, so the file cannot be created and the write fails.
  const std::string path = (dir_ / "no-such-folder" / "r.xls").string();
  ui_.files.push_back(path);
  ASSERT_TRUE(fw_.ActivatePage(kPageStatistics));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Export));
  // Exactly one new message: the error, with no closing message about a finished export after it.
  ASSERT_EQ(ui_.messages.size(), before + 1);
  const MessageRequest& m = ui_.messages.back();
  EXPECT_EQ(m.icon, MsgIcon::kError);
  EXPECT_TRUE(StartsWith(m.text, "保存失败：" + path + "\n")) << m.text;
  EXPECT_GT(m.text.size(), ("保存失败：" + path + "\n").size());  // with the reason
  // Neither the temporary workbook nor the first script exists, so the result workbook is written
  // before both and its failure ends the export there.
  EXPECT_FALSE(fs::exists(dir_ / "work" / "__Tmp"));
  EXPECT_FALSE(fs::exists(dir_ / "work" / "Columns.js"));
}

TEST_F(TypicalExam, CancellingTheChooserWritesNothing) {
  LoadAndGrade();
  const std::size_t before = ui_.messages.size();
  ASSERT_TRUE(fw_.ActivatePage(kPageStatistics));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Export));  // no file queued: the chooser is cancelled
  EXPECT_EQ(ui_.messages.size(), before);
  // is_empty throws when the folder is missing, so this also requires the work folder to exist
  // while holding nothing.
  EXPECT_TRUE(fs::is_empty(dir_ / "work"));
}

TEST_F(TypicalExam, ScriptsRunThroughTheHostAndAreDeletedUnlessDebug) {
  LoadAndGrade();
  // A host that copies each script it is given, so the test sees what ran and in which order.
  const fs::path host = dir_ / "host.sh";
  // Each call counts the files already in "ran" and puts that number before the copy's name, so
  // the first script arrives as 0-Columns.js and the second as 1-Execl.js. The temporary stream is
  // closed at the end of this statement, so the host script is complete on disk before an export
  // runs it.
  std::ofstream(host) << "#!/bin/sh\nn=$(ls \"" << (dir_ / "ran").string() << "\" | wc -l)\n"
                      << "cp \"$1\" \"" << (dir_ / "ran").string() << "/$n-$(basename \"$1\")\"\n";
  fs::create_directories(dir_ / "ran");
  // The host is passed to /bin/sh as an argument, so host.sh needs no execute permission.
  EnvGuard guard("VORN_SCRIPT_HOST", "/bin/sh " + host.string());
  for (bool debug : {false, true}) {
    // Emptied for each round so that the numbering starts at 0 again. Otherwise the second round's
    // copies would begin at 3, and the checks below could be met by the first round's files.
    fs::remove_all(dir_ / "ran");
    fs::create_directories(dir_ / "ran");
    // With debug false the three scripts must be gone from the work folder after they ran; with
    // debug true they must still be there. The copies in "ran" are expected in both rounds.
    fw_.MutableOptions().delete_scripts = !debug;
    ui_.files.push_back((dir_ / "r.xls").string());
    ASSERT_TRUE(fw_.ActivatePage(kPageStatistics));
    ASSERT_TRUE(fw_.ExecuteCommand(Command::Export));
    EXPECT_TRUE(fs::exists(dir_ / "ran" / "0-Columns.js"));
    EXPECT_TRUE(fs::exists(dir_ / "ran" / "1-Execl.js"));
    EXPECT_TRUE(fs::exists(dir_ / "ran" / "2-Word.js"));
    for (const char* name : {"Columns.js", "Execl.js", "Word.js"})
      EXPECT_EQ(fs::exists(dir_ / "work" / name), debug) << name << " debug=" << debug;
  }
}

TEST_F(TypicalExam, GoingToGradingAndEnteringAStudentThenGrading) {
  ui_.files.push_back(kSmallExam);
  ASSERT_TRUE(fw_.ExecuteCommand(Command::LoadExam));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::GoEntry));
  EXPECT_EQ(fw_.ActivePageNumber(), kPageEntry);
  auto* entry = fw_.FindPageAs<AnswerEntryPage>(kPageEntry);
  ASSERT_NE(entry, nullptr);
  GridTable& form = entry->Form();
  // A student who answers every objective item right and scores nothing on the others.
  ASSERT_TRUE(entry->EditCell(form, AnswerEntryPage::kNumberRowIndex, AnswerEntryPage::kValueCol, "2024099"));
  const GridTable& answers = grading_->AnswerTable();
  for (int r = AnswerEntryPage::kNumberRowIndex + 1; r < form.GetRowCount(); ++r) {
    // Form rows and answer columns are matched by the item's heading rather than by position.
    // Column 0 holds the student numbers, so a usable item column is greater than 0.
    const int col = FindItemColumn(answers, form.ItemTextView(r, AnswerEntryPage::kHeadingCol));
    ASSERT_GT(col, 0) << form.GetItemText(r, AnswerEntryPage::kHeadingCol);
    const bool objective = ItemKindOf(answers, col) == kObjectiveKind;
    // The standard answer comes from the answer table itself, so the form is filled correctly for
    // whatever items the exam has. Items of the other kind get "0", which keeps the two part
    // scores apart in the checks below.
    entry->EditCell(form, r, AnswerEntryPage::kValueCol, objective ? std::string(StandardAnswerText(answers, col)) : "0");
  }
  ASSERT_TRUE(fw_.ExecuteCommand(Command::SubmitStudent));
  // The reference was taken before the submit and reads the live table, so the new student is
  // visible through it: 30 loaded and 1 entered.
  ASSERT_EQ(StudentCount(answers), 31);

  ASSERT_TRUE(fw_.ActivatePage(kPageSetup));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::GoGrading));
  EXPECT_EQ(fw_.ActivePageNumber(), kPageGrading);
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));
  const GridTable& score = stats_->ScoreTable();
  const int last = 31;  // header + 30 students, then the new one
  EXPECT_EQ(score.GetItemText(last, 0), "2024099");
  // All objective items right must give the paper's full objective total. Both sides are compared
  // as text, so the setting has to be formatted like the score column.
  EXPECT_EQ(score.GetItemText(last, 1), setup_->Definition().Settings().objective_total);
  EXPECT_EQ(score.GetItemText(last, 3), "0.00");
  EXPECT_EQ(stats_->StudentCount(), 31);
}

// 保存考试 is the document's, whichever of the three exam pages is in front; the statistics
// pages do not offer it.
TEST_F(TypicalExam, SaveExamFromEveryExamPageWritesTheSameWorkbook) {
  // 保存考试 writes into the loaded exam's own file: a copy, never the fixture.
  const fs::path saved = dir_ / "期中.xls";
  fs::copy_file(kSmallExam, saved);
  ASSERT_TRUE(fw_.ActivatePage(kPageSetup));
  ui_.files.push_back(saved.string());
  ASSERT_TRUE(fw_.ExecuteCommand(Command::LoadExam));
  ASSERT_TRUE(fw_.ActivatePage(kPageGrading));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));
  // Counted after the load, which used the chooser itself; the saves in the loop must not add to
  // it.
  const std::size_t choosers = ui_.choosers.size();
  std::vector<std::string> bytes;
  for (int page : {kPageSetup, kPageEntry, kPageGrading}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(fw_.ActivatePage(page));
    ASSERT_TRUE(fw_.ExecuteCommand(Command::SaveExam));
    EXPECT_EQ(ui_.choosers.size(), choosers) << "the exam has a file: no chooser";
    std::ifstream in(saved, std::ios::binary);
    ASSERT_TRUE(in);
    // The first round compares its bytes with themselves. The check gains its meaning in the
    // second and third rounds, where a save from another page must reproduce the first file byte
    // for byte.
    bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.back(), bytes.front());
  }
  ASSERT_TRUE(fw_.ActivatePage(kPageObjective));
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::SaveExam));
}

TEST_F(TypicalExam, SaveAndReloadKeepTheItemTablesAndTheResults) {
  LoadAndGrade();
  // These four copies are taken before saving, and a second program instance is compared with them
  // after the reload.
  const auto objective = TableTexts(setup_->Definition().ObjectiveItems());
  const auto subjective = TableTexts(setup_->Definition().SubjectiveItems());
  const auto answers = TableTexts(grading_->AnswerTable());
  const auto score = TableTexts(stats_->ScoreTable());

  // 另存为: 保存考试 would write over the loaded fixture.
  const fs::path saved = dir_ / "保存的考试";
  ui_.files.push_back(saved.string());
  ASSERT_TRUE(fw_.ActivatePage(kPageSetup));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::SaveExamAs));
  const std::string path = saved.string() + ".xls";
  ASSERT_TRUE(fs::exists(path));
  // Saving under a new name also makes that file the current exam, with the added extension in its
  // path.
  EXPECT_EQ(setup_->GetExamPath(), path);

  // A separate framework with its own pages holds nothing from the first one, so whatever matches
  // below must have come from the saved file.
  ScriptedUi ui2;
  PageFramework fw2(ui2);
  CreateAllPages(fw2);
  auto* setup2 = fw2.FindPageAs<PaperSetupPage>(kPageSetup);
  ASSERT_TRUE(setup2->LoadExamWorkbook(path));
  // Loading a file the program saved itself must raise neither an error nor a warning.
  EXPECT_TRUE(ui2.messages.empty());
  EXPECT_EQ(TableTexts(setup2->Definition().ObjectiveItems()), objective);
  EXPECT_EQ(TableTexts(setup2->Definition().SubjectiveItems()), subjective);
  EXPECT_EQ(TableTexts(fw2.FindPageAs<GradingPage>(kPageGrading)->AnswerTable()), answers);
  ASSERT_TRUE(fw2.ActivatePage(kPageGrading));
  ASSERT_TRUE(fw2.ExecuteCommand(Command::Grade));
  EXPECT_EQ(TableTexts(fw2.FindPageAs<ScoreTablePage>(kPageStatistics)->ScoreTable()), score);
}

// A sheet wider than the exam's items: the extra columns (one with answers, one with a header
// alone) stay in the table and in the saved exam, the load says how many there are, and no
// figure of the run changes.
TEST_F(TypicalExam, AnswerColumnsWithoutAnItemAreKeptButNeverMarked) {
  // The figures of the unchanged exam are the baseline. They are copied now because fw_ itself
  // loads the widened exam further down and its tables are then filled again.
  LoadAndGrade();
  const auto statistics = stats_->StatisticsList();
  const auto objective = TableTexts(obj_->ItemTable());
  const auto subjective = TableTexts(sub_->ItemTable());
  const auto score = TableTexts(stats_->ScoreTable());
  const int columns = grading_->AnswerTable().GetColumnCount();

  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(kSmallExam));
  XlsWorksheet& sheet = *book.SheetAt(GradingPage::kAnswerSheetIndex);
  // Column indices start at 0, so the column count is also the index of the first free column. The
  // check below ties it to the loaded table, which the later positions columns and columns + 1
  // rely on.
  const unsigned k = sheet.ColumnCount();
  ASSERT_EQ(static_cast<int>(k), columns);
  sheet.CellAt(0, k)->SetWideText(u"附加");
  // Starts at row 1 and so fills the rows between the heading and the first student too. The next
  // column gets a heading and nothing else, and both must be counted as columns without an item.
  for (unsigned r = 1; r < sheet.RowCount(); ++r) sheet.CellAt(r, k)->SetWideText(u"A");
  sheet.CellAt(0, k + 1)->SetWideText(u"空列");
  const std::string wide = (dir_ / "wide.xls").string();
  ASSERT_TRUE(book.SaveToFile(wide));

  // Run once on the widened file and once on the program's own save of it, with the same demands.
  // The ASSERT lines need a function returning void, which this lambda is, and they leave the
  // lambda only.
  const auto expect_loaded = [&](PageFramework& fw, ScriptedUi& ui, const std::string& path) {
    ASSERT_TRUE(fw.FindPageAs<PaperSetupPage>(kPageSetup)->LoadExamWorkbook(path));
    // Exactly one message is allowed, so the list must be empty when the lambda is called.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text,
              "学生答案中有2列没有对应的题目：这些列保留并随考试保存，但不参与判分和统计");
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::kWarning);
    const GridTable& answers = fw.FindPageAs<GradingPage>(kPageGrading)->AnswerTable();
    ASSERT_EQ(answers.GetColumnCount(), columns + 2);
    EXPECT_EQ(answers.GetItemText(kAnswerSheetRow, columns), "附加");
    EXPECT_EQ(answers.GetItemText(kAnswerSheetRow, columns + 1), "空列");
    EXPECT_EQ(answers.GetItemText(kAnswerHeaderRows, columns), "A");
    ASSERT_TRUE(fw.ActivatePage(kPageGrading));
    ASSERT_TRUE(fw.ExecuteCommand(Command::Grade));
    const auto* stats = fw.FindPageAs<ScoreTablePage>(kPageStatistics);
    // Equal statistics, scores and item tables show that the "A" in each row of the added column
    // was neither marked nor counted as an item.
    EXPECT_EQ(stats->StatisticsList(), statistics);
    EXPECT_EQ(TableTexts(stats->ScoreTable()), score);
    EXPECT_EQ(TableTexts(fw.FindPageAs<ObjectiveItemsPage>(kPageObjective)->ItemTable()), objective);
    EXPECT_EQ(TableTexts(fw.FindPageAs<SubjectiveItemsPage>(kPageSubjective)->ItemTable()), subjective);
  };
  // Drops whatever loading and grading the baseline reported, so that the count of one message
  // holds for the next load alone.
  ui_.messages.clear();
  expect_loaded(fw_, ui_, wide);

  const std::string saved = (dir_ / "saved.xls").string();
  // Has to follow the call above, which made the widened exam the current one in fw_. The save
  // writes that document, and the fresh framework then proves that both extra columns survive the
  // trip through the file.
  ASSERT_TRUE(setup_->SaveExamWorkbookTo(saved));
  ScriptedUi ui2;
  PageFramework fw2(ui2);
  CreateAllPages(fw2);
  expect_loaded(fw2, ui2, saved);
}

}  // namespace
}  // namespace vorn
