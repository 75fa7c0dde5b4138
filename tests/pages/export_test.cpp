// 导出 through the page registry: the chooser's proposal, the path rules, the export before any
// grading, the busy counter and the native-report hook.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pages/commands.h"
#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "pages/workspace.h"
#include "common/busy_counter.h"
#include "exam/answer_table.h"
#include "exam/workbook_file.h"
#include "pages/export.h"
#include "report/report_writer.h"
#include "pages/grading_page.h"
#include "pages/score_table_page.h"
#include "pages/objective_items_page.h"
#include "pages/subjective_items_page.h"
#include "report/result_workbook.h"
#include "common/text.h"
#include "support/exam_pages.h"
#include "support/scripted_ui.h"
#include "support/test_files.h"
#include "xls/xls_workbook.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedUi;

// The last dot after the last separator ends the stem, so "a.b.xls" gives "a.b" and the dot in
// "/data.v2/noext" counts for nothing. The folder keeps its trailing separator, either kind. The
// extension comes out in lower case, ".XLS" as ".xls". Without an extension, or with nothing
// before it as in "/home/t/.xls", the folder is still proposed but the name is left empty.
TEST(ExportPaths, TheProposalComesFromTheExamPath) {
  struct Case {
    std::string exam, folder, name;
  };
  const std::vector<Case> cases = {
      {"D:\\考试\\期中.xls", "D:\\考试\\", "期中-统计结果.xls"},
      {"/home/李老师/Exams/Mid Term.XLS", "/home/李老师/Exams/", "Mid Term-统计结果.xls"},
      {"/home/t/a.b.xls", "/home/t/", "a.b-统计结果.xls"},
      {"期中.xls", "", "期中-统计结果.xls"},
      {"/home/t/全市联考.XLSX", "/home/t/", "全市联考-统计结果.xlsx"},  // the exam's format
      {"/data.v2/noext", "/data.v2/", ""},
      {"/home/t/.xls", "/home/t/", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const ResultFileProposal p = ProposeResultFile(c.exam);
    EXPECT_EQ(p.folder, c.folder) << c.exam;
    EXPECT_EQ(p.file_name, c.name) << c.exam;
  }
}

// Only the end of the path decides, and case is ignored there: ".xls" inside "r.xls.bak" or a
// folder called "XLS" does not count as an extension. ".XLSX" is accepted as well, so no second
// extension is added to it.
TEST(ExportPaths, TheChosenPathKeepsItsCaseAndGetsXlsOnlyWhenMissing) {
  EXPECT_EQ(ResultWorkbookPath("/home/t/结果"), "/home/t/结果.xls");
  EXPECT_EQ(ResultWorkbookPath("/home/t/Result.XLS"), "/home/t/Result.XLS");
  EXPECT_EQ(ResultWorkbookPath("/home/t/r.Xls"), "/home/t/r.Xls");
  EXPECT_EQ(ResultWorkbookPath("/home/t/r.xls.bak"), "/home/t/r.xls.bak.xls");
  EXPECT_EQ(ResultWorkbookPath("/home/XLS/r"), "/home/XLS/r.xls");
  EXPECT_EQ(ResultWorkbookPath("/home/t/r.XLSX"), "/home/t/r.XLSX");
}

// Writes a small text file per format, as a real report writer would write its documents, and
// remembers what it was given.
class FileReportWriter : public ReportWriter {
 public:
  // When set, Write reports failure and creates no file, but the call is still counted and its
  // arguments are kept.
  bool fail = false;
  int calls = 0;
  // Sampled inside Write because the counter is expected to be back at 0 once the export has
  // returned; a test could not see the raised value afterwards.
  int busy_during_write = 0;
  // Path without an extension; Write appends ".pdf" or ".odt" itself.
  std::string base;
  unsigned formats = 0;
  // A copy, so a test can look at the report after ExportResults has returned.
  ReportData data;

  // Everything is recorded before the fail flag is looked at, so a test can inspect a failing call
  // too. The error text set here is what the export is expected to show to the user.
  bool Write(const ReportData& d, const std::string& base_path, unsigned f, std::string& error) override {
    ++calls;
    busy_during_write = BusyCounter::Instance().Value();
    base = base_path;
    formats = f;
    data = d;
    if (fail) {
      error = "磁盘已满";
      return false;
    }
    // The formats are bits tested one by one: kReportBoth writes two files, kReportPdf only the
    // first.
    if (f & kReportPdf) std::ofstream(base_path + ".pdf") << d.title;
    if (f & kReportOdt) std::ofstream(base_path + ".odt") << d.title;
    return true;
  }
};

// Fixture for exports through the full set of pages. Answers and file names are queued in ui_
// before the call that uses them, and the tests then read back the messages, the chooser requests
// and the files under dir_.
class ExportPages : public testing::ExamPagesTest {
 protected:
  ExportPages() : ExamPagesTest("vorn-export") {}

  void TearDown() override {
    // The installed writer and the format setting outlive a single test. The tests install a
    // writer that lives on their own stack, so the pointer must be dropped here, before another
    // test exports.
    InstallReportWriter(nullptr);
    SetReportFormatsSetting(kReportBoth);
    ExamPagesTest::TearDown();
  }

  // Exports what the pages show: without a current run the question is answered 否.
  std::string Export(const std::string& path) {
    // The answer is queued only when the question will be asked; with a current run it would stay
    // in the queue and answer some later question. 否 exports the old results without grading
    // again.
    if (!fw_.Session().IsRunCurrent()) ui_.answers.push_back(MsgResult::kNo);
    ui_.files.push_back(path);
    return ExportResults(fw_);
  }

  // Leaves a current run and an empty message list, so that messages[0] in a test is the first
  // message after grading. An ASSERT that fails in here returns from this helper only, so the
  // caller has to check the state itself.
  void LoadAndGrade() {
    ASSERT_TRUE(fw_.ActivatePage(kPageSetup));
    ui_.files.push_back(testing::kSmallExam);
    ASSERT_TRUE(fw_.ExecuteCommand(Command::LoadExam));
    ASSERT_TRUE(fw_.ActivatePage(kPageGrading));
    ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));
    ASSERT_TRUE(ui_.files.empty());  // a chooser answer left over would write over the fixture
    ui_.messages.clear();
  }

  // Deletes the first student on 判分环节 (the question answered 是) and returns his number.
  std::string DeleteFirstStudent() {
    GridTable& answers = fw_.FindPageAs<GradingPage>(kPageGrading)->AnswerTable();
    // Read before the deletion, because afterwards this row no longer holds the deleted student.
    // The checks below are EXPECT since ASSERT cannot be used in a function that returns a value.
    const std::string number = answers.GetItemText(kFirstStudentRow, 0);
    EXPECT_TRUE(fw_.ActivatePage(kPageGrading));
    // The range starts and ends in the same row, so exactly one student is deleted.
    answers.SetSelectedRange({kFirstStudentRow, 0, kFirstStudentRow, 0});
    ui_.answers.push_back(MsgResult::kYes);
    EXPECT_TRUE(fw_.ExecuteCommand(Command::DeleteRows));
    ui_.messages.clear();
    return number;
  }

  // The examination numbers in column 0 of the result workbook's first sheet, as digits
  // (the workbook stores them as numbers or texts); the statistics rows below have labels.
  static std::vector<std::string> ResultNumbers(const std::string& path) {
    // A workbook that does not open gives an empty list, which a caller sees as a wrong count. The
    // loop starts at row 1 because row 0 is the heading.
    std::vector<std::string> out;
    XlsWorkbook book;
    if (!book.OpenFile(path)) return out;
    const XlsWorksheet* sheet = book.SheetAt(0);
    for (unsigned r = 1; r < sheet->RowCount(); ++r) {
      const XlsCell* c = sheet->FindCell(r, 0);
      if (!c || c->IsEmpty()) continue;
      if (const std::u16string* w = c->AsWideText()) {
        out.emplace_back(w->begin(), w->end());  // ASCII digits
      } else if (const std::string* t = c->AsText()) {
        out.push_back(*t);
      } else {
        char digits[32];
        // No decimals and no exponent, so a stored 2024001.0 becomes "2024001" and can be compared
        // with the text in the answer table.
        std::snprintf(digits, sizeof digits, "%.0f", c->AsDouble());
        out.emplace_back(digits);
      }
      // Done after the push so that one check covers all three ways a cell can be stored. Anything
      // with a character other than a digit, such as a statistics label, is taken out again.
      if (out.back().find_first_not_of("0123456789") != std::string::npos) out.pop_back();
    }
    return out;
  }

  // Rows count from 0, so rows 0 to 3 lie above the first student.
  static constexpr int kFirstStudentRow = 4;
};

// A name typed without an extension takes the file type left chosen; __Tmp stays .xls.
TEST_F(ExportPages, TheChosenFileTypeGivesTheResultItsFormat) {
  // The index counts from 0 in the chooser's filter list, where *.xls comes first and *.xlsx
  // second.
  ui_.filters.push_back(1);  // Excel 工作簿 (*.xlsx)
  const std::string path = Export((dir_ / "结果").string());
  EXPECT_EQ(path, (dir_ / "结果.xlsx").string());
  // The format is read from the bytes, not from the name; __Tmp has no extension to go by.
  EXPECT_EQ(SniffWorkbookFormat(testing::ReadFileBytes(path)), WorkbookFormat::kXlsx);
  EXPECT_EQ(SniffWorkbookFormat(testing::ReadFileBytes(dir_ / "work" / "__Tmp")), WorkbookFormat::kXls);
  WorkbookStatus status;
  std::unique_ptr<WorkbookSource> source = OpenWorkbookFile(path, status);
  ASSERT_TRUE(source) << WorkbookErrorText(status.error);
  ASSERT_EQ(source->SheetCount(), 3u);
  EXPECT_EQ(source->SheetName(0), "主观性试题和客观性试题得分情况");
}

// Export answers the question with 否, so nothing is graded on the way. Two messages are expected,
// the question and the end message, and each sheet of both workbooks has exactly one row, the
// heading.
TEST_F(ExportPages, BeforeAnyGradingEverySheetKeepsItsHeader) {
  const std::string path = Export((dir_ / "空").string());
  EXPECT_EQ(path, (dir_ / "空.xls").string());
  ASSERT_EQ(ui_.choosers.size(), 1u);
  EXPECT_EQ(ui_.choosers[0].initial_name, "");  // no exam loaded: nothing to propose
  EXPECT_EQ(ui_.choosers[0].filter, "Excel 97-2003 工作簿|*.xls|Excel 工作簿|*.xlsx||");
  ASSERT_EQ(ui_.messages.size(), 2u);
  EXPECT_EQ(ui_.messages[0].text, kStaleExportQuestion);  // nothing graded yet
  // Without a report writer the message names the two workbooks; the status bar the result.
  EXPECT_EQ(ui_.messages[1].text, "导出结束，已写入：\n" + path + "\n" + (dir_ / "work" / "__Tmp").string());
  EXPECT_EQ(ui_.messages[1].caption, "导出");
  EXPECT_EQ(ui_.messages[1].icon, MsgIcon::kInformation);
  EXPECT_EQ(ui_.statuses, (std::vector<std::string>{"已导出 " + path}));

  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(path));
  EXPECT_EQ(book.SheetAt(0)->RowCount(), 1u);
  EXPECT_EQ(book.SheetAt(1)->RowCount(), 1u);
  EXPECT_EQ(book.SheetAt(2)->RowCount(), 1u);
  const XlsCell* c = book.SheetAt(0)->FindCell(0, 5);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->AsWideText(), nullptr);
  EXPECT_EQ(*c->AsWideText(), u"总分");

  XlsWorkbook tmp;
  ASSERT_TRUE(tmp.OpenFile((dir_ / "work" / "__Tmp").string()));
  ASSERT_EQ(tmp.SheetCount(), 3u);
  for (unsigned s = 0; s < 3; ++s) EXPECT_EQ(tmp.SheetAt(s)->RowCount(), 1u);
}

// The result workbook is made from the run, so it shows what was graded, as the statistics
// pages do, even when an examination number is changed afterwards.
TEST_F(ExportPages, TheResultSheetsAreTheRunAsThePagesShowIt) {
  ui_.files.push_back(testing::kSmallExam);
  ASSERT_TRUE(fw_.ExecuteCommand(Command::LoadExam));
  ASSERT_TRUE(fw_.ActivatePage(kPageGrading));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));
  const int first_student = 4;
  const std::string graded_number = fw_.Session().Answers().GetItemText(first_student, 0);
  // Changes the answer table but not the finished run. Should this make the run out of date,
  // Export answers 否, since grading again would bring the changed number into the result.
  fw_.Session().Answers().SetItemText(first_student, 0, "changed-after-grading");

  const std::string path = Export((dir_ / "r.xls").string());
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(path));
  const auto* stats = fw_.FindPageAs<ScoreTablePage>(kPageStatistics);
  const auto* obj = fw_.FindPageAs<ObjectiveItemsPage>(kPageObjective);
  const auto* sub = fw_.FindPageAs<SubjectiveItemsPage>(kPageSubjective);
  ASSERT_TRUE(stats && obj && sub);
  // Same order as the sheets in the workbook, so one index serves the page tables, the row counts
  // and the sheets.
  const GridTable* shown[3] = {&stats->ScoreTable(), &obj->ItemTable(), &sub->ItemTable()};
  // The page tables are not compared to their full height: these functions tell how many of their
  // rows belong in the sheet.
  const int kept[3] = {ScoreSheetRowCount(*shown[0]), ObjectiveSheetRowCount(*shown[1]),
                       SubjectiveSheetRowCount(*shown[2])};
  for (unsigned s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const XlsWorksheet& sheet = *book.SheetAt(s);
    ASSERT_EQ(sheet.RowCount(), static_cast<unsigned>(kept[s]));
    for (int r = 0; r < kept[s]; ++r) {
      for (int c = 0; c < shown[s]->GetColumnCount(); ++c) {
        const std::string text = shown[s]->GetItemText(r, c);
        const XlsCell* cell = sheet.FindCell(static_cast<unsigned>(r), static_cast<unsigned>(c));
        // An empty text on the page means that the sheet has no cell there at all, not a cell with
        // empty text.
        EXPECT_EQ(cell != nullptr, !text.empty()) << r << "," << c;
      }
    }
  }
  const XlsCell* number = book.SheetAt(0)->FindCell(1, 0);
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(stats->ScoreTable().GetItemText(1, 0), graded_number);
  // An examination number may be stored as text or as an integer, so both are turned into UTF-8
  // text before the comparison.
  if (const std::u16string* wide = number->AsWideText()) {
    EXPECT_EQ(Utf16ToUtf8(*wide), graded_number);
  } else {
    EXPECT_EQ(FormatInt(number->AsInt()), graded_number);
  }
}

// With a roster the score table page shows 姓名 and 班级 after its seven columns; the score
// sheet is the page's seven columns, cell for cell, and no more.
TEST_F(ExportPages, TheScoreSheetOfAnExamWithARosterKeepsItsSevenColumns) {
  ui_.files.push_back(testing::kSmallExam);
  ASSERT_TRUE(fw_.ExecuteCommand(Command::LoadExam));
  const int students = fw_.Session().Answers().GetRowCount() - kAnswerHeaderRows;
  ASSERT_GT(students, 1);
  // One entry per student, set before grading so that the score table built by the run can show
  // the roster. The table then has 9 columns, the seven plus two, with 姓名 at index 7.
  fw_.Session().Students().assign(static_cast<std::size_t>(students), StudentAttributes{"张三", "高一(2)班"});
  ASSERT_TRUE(fw_.ActivatePage(kPageGrading));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));
  const auto* stats = fw_.FindPageAs<ScoreTablePage>(kPageStatistics);
  ASSERT_TRUE(stats);
  const GridTable& shown = stats->ScoreTable();
  ASSERT_EQ(shown.GetColumnCount(), 9);
  ASSERT_EQ(shown.GetItemText(0, 7), "姓名");

  const std::string path = Export((dir_ / "r.xls").string());
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(path));
  const XlsWorksheet& sheet = *book.SheetAt(0);
  EXPECT_EQ(sheet.ColumnCount(), 7u);
  ASSERT_EQ(sheet.RowCount(), static_cast<unsigned>(ScoreSheetRowCount(shown)));
  for (unsigned r = 0; r < sheet.RowCount(); ++r)
    for (unsigned c = 0; c < 7; ++c) {
      // The flag is true only for column 0, the examination numbers. The same conversion yields
      // the expected kind and value, and the kind selects the accessor used to read the cell.
      const ExportCell expected = ExportCellValue(shown.GetItemText(static_cast<int>(r), static_cast<int>(c)), c == 0);
      const XlsCell* cell = sheet.FindCell(r, c);
      if (shown.GetItemText(static_cast<int>(r), static_cast<int>(c)).empty()) {
        EXPECT_EQ(cell, nullptr) << r << "," << c;
        continue;
      }
      ASSERT_NE(cell, nullptr) << r << "," << c;
      switch (expected.kind) {
        case ExportCellKind::kInt: EXPECT_EQ(cell->AsInt(), expected.int_value) << r << "," << c; break;
        case ExportCellKind::kReal: EXPECT_EQ(cell->AsDouble(), expected.real_value) << r << "," << c; break;
        case ExportCellKind::kText:
          ASSERT_NE(cell->AsWideText(), nullptr) << r << "," << c;
          EXPECT_EQ(Utf16ToUtf8(*cell->AsWideText()), expected.text) << r << "," << c;
          break;
      }
    }
}

TEST_F(ExportPages, AnExistingResultIsReplacedAndTheBusyCounterIsLoweredAgain) {
  const fs::path p = dir_ / "r.xls";
  // The temporary stream is closed at the end of this statement, so the file is on disk before the
  // export. "old" is no workbook, so opening the result later proves that the content was
  // replaced.
  std::ofstream(p) << "old";
  EXPECT_EQ(Export(p.string()), p.string());
  XlsWorkbook book;
  EXPECT_TRUE(book.OpenFile(p.string()));
  EXPECT_EQ(BusyCounter::Instance().Value(), 0);
}

TEST_F(ExportPages, TheInstalledReportWriterGetsTheReportNextToTheResult) {
  FileReportWriter writer;
  InstallReportWriter(&writer);
  SetReportFormatsSetting(kReportPdf);
  // The upper-case extension must be kept in the result's path and yet be removed from the base
  // name given to the writer.
  const fs::path p = dir_ / "期中-统计结果.XLS";
  EXPECT_EQ(Export(p.string()), p.string());
  ASSERT_EQ(writer.calls, 1);
  EXPECT_EQ(writer.base, (dir_ / "期中-统计结果").string());
  EXPECT_EQ(writer.formats, static_cast<unsigned>(kReportPdf));
  EXPECT_GT(writer.busy_during_write, 0);
  EXPECT_EQ(writer.data.title, "________年第____学期__________考核分析结果");
  // Nothing is graded here, and the distribution still arrives with one entry.
  EXPECT_EQ(writer.data.distribution.size(), 1u);
  EXPECT_TRUE(fs::exists(dir_ / "期中-统计结果.pdf"));
  EXPECT_FALSE(fs::exists(dir_ / "期中-统计结果.odt"));
  // The report written is listed, the format switched off is not.
  EXPECT_EQ(ui_.LastMessage()->text, "导出结束，已写入：\n" + p.string() + "\n" + (dir_ / "work" / "__Tmp").string() +
                                         "\n" + (dir_ / "期中-统计结果.pdf").string());
}

TEST_F(ExportPages, TheReportOfAnXlsxResultHasTheResultsBaseName) {
  FileReportWriter writer;
  InstallReportWriter(&writer);
  SetReportFormatsSetting(kReportBoth);
  const fs::path p = dir_ / "期中-统计结果.xlsx";
  EXPECT_EQ(Export(p.string()), p.string());
  ASSERT_EQ(writer.calls, 1);
  EXPECT_EQ(writer.base, (dir_ / "期中-统计结果").string());
  EXPECT_TRUE(fs::exists(dir_ / "期中-统计结果.pdf"));
  EXPECT_TRUE(fs::exists(dir_ / "期中-统计结果.odt"));
  // The order of the lines is fixed: result, __Tmp, PDF, ODT.
  EXPECT_EQ(ui_.LastMessage()->text, "导出结束，已写入：\n" + p.string() + "\n" + (dir_ / "work" / "__Tmp").string() +
                                         "\n" + (dir_ / "期中-统计结果.pdf").string() + "\n" +
                                         (dir_ / "期中-统计结果.odt").string());
}

TEST_F(ExportPages, NoReportWhenTheSettingSaysNone) {
  FileReportWriter writer;
  InstallReportWriter(&writer);
  SetReportFormatsSetting(kReportNone);
  Export((dir_ / "r.xls").string());
  EXPECT_EQ(writer.calls, 0);
}

// The format setting is left alone, so the test needs the kReportBoth that TearDown puts back;
// with no format on, the writer would not be called. The export still returns the path, and the
// error message carries both the writer's own text and the path of the workbook that was written.
TEST_F(ExportPages, AFailedReportIsShownAndTheResultWorkbookStays) {
  FileReportWriter writer;
  writer.fail = true;
  InstallReportWriter(&writer);
  const fs::path p = dir_ / "r.xls";
  EXPECT_EQ(Export(p.string()), p.string());
  ASSERT_GE(ui_.messages.size(), 1u);
  const MessageRequest& m = ui_.messages.back();
  EXPECT_NE(m.text, "导出结束") << "no end message after a failed write";
  EXPECT_EQ(m.icon, MsgIcon::kError);
  EXPECT_NE(m.text.find("报告生成失败"), std::string::npos);
  EXPECT_NE(m.text.find("磁盘已满"), std::string::npos);
  EXPECT_NE(m.text.find(p.string()), std::string::npos);
  XlsWorkbook book;
  EXPECT_TRUE(book.OpenFile(p.string()));
}

TEST_F(ExportPages, AProgramFolderThatCannotBeMadeStillLeavesTheResult) {
  // A regular file stands where a parent folder would be needed, so "sub" cannot be created below
  // it. The variable has to be set before Export runs.
  const fs::path blocker = dir_ / "file-not-folder";
  std::ofstream(blocker) << "x";
  testing::EnvGuard work("VORN_WORK_DIR", (blocker / "sub").string());
  const fs::path p = dir_ / "r.xls";
  EXPECT_EQ(Export(p.string()), p.string());
  EXPECT_TRUE(fs::exists(p));
  ASSERT_EQ(ui_.messages.size(), 2u) << "the question, the failure, and no 导出结束 after it";
  EXPECT_EQ(ui_.messages[1].icon, MsgIcon::kError);
  EXPECT_NE(ui_.messages[1].text.find("__Tmp"), std::string::npos);
}

TEST_F(ExportPages, WithOnlyTheStatisticsPageTheExportStillRuns) {
  // A framework of its own, with a single page, takes the place of the fixture's; Export() is not
  // used because it works on fw_ and ui_.
  ScriptedUi ui;
  PageFramework fw(ui);
  fw.AddPage(std::make_unique<ScoreTablePage>(fw));
  fw.InitializePages();
  ui.files.push_back((dir_ / "alone.xls").string());
  // 是 (the default) finds no grading page to grade with and exports what there is.
  EXPECT_EQ(ExportResults(fw), (dir_ / "alone.xls").string());
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile((dir_ / "alone.xls").string()));
  EXPECT_EQ(book.SheetAt(0)->RowCount(), 1u);
  // The item sheets come from the session, not from the item pages: before a run they hold
  // their heading rows whether the pages exist or not.
  EXPECT_EQ(book.SheetAt(1)->RowCount(), 1u);
  EXPECT_EQ(book.SheetAt(2)->RowCount(), 1u);
}

// After 统计 a deleted student must not reach the result workbook unless the user says so.
TEST_F(ExportPages, StaleResultsAskBeforeTheExport) {
  struct Case {
    const char* name;
    MsgResult answer;
    bool written;
    bool deleted_student_in_workbook;
  };
  const Case cases[] = {
      {"yes-grades-first", MsgResult::kYes, true, false},
      {"no-exports-as-shown", MsgResult::kNo, true, true},
      {"cancel-writes-nothing", MsgResult::kCancel, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass loads and grades again, because the one before deleted a student and may have left
    // the results stale.
    LoadAndGrade();
    ASSERT_TRUE(fw_.Session().IsRunCurrent());
    const std::string number = DeleteFirstStudent();
    ASSERT_FALSE(number.empty());
    EXPECT_TRUE(ResultsStale(fw_.Session()));
    // Taken after the deletion but before the export, so it still counts the deleted student. With
    // 10 students graded, 否 must give 10 numbers in the workbook and 是 must give 9.
    const std::size_t students = fw_.FindPageAs<ScoreTablePage>(kPageStatistics)->StudentCount();

    const std::string path = (dir_ / (std::string(c.name) + ".xls")).string();
    ui_.answers.push_back(c.answer);
    ui_.files.push_back(path);
    ui_.choosers.clear();
    const std::string written = ExportResults(fw_);
    ASSERT_FALSE(ui_.messages.empty());
    EXPECT_EQ(ui_.messages[0].text, kStaleExportQuestion);
    EXPECT_EQ(ui_.messages[0].buttons, MsgButtons::kYesNoCancel);
    EXPECT_EQ(ui_.messages[0].default_button, MsgResult::kYes);
    EXPECT_EQ(written.empty(), !c.written);
    EXPECT_EQ(fs::exists(path), c.written);
    // The question comes before the chooser: after a cancel no chooser may have been opened.
    EXPECT_EQ(ui_.choosers.size(), c.written ? 1u : 0u);
    if (!c.written) {
      // The cancelled export never took its file name; left in the queue, it would be used by the
      // next load in LoadAndGrade.
      ui_.files.clear();
      continue;
    }
    const std::vector<std::string> numbers = ResultNumbers(path);
    const bool present = std::find(numbers.begin(), numbers.end(), number) != numbers.end();
    EXPECT_EQ(present, c.deleted_student_in_workbook);
    EXPECT_EQ(numbers.size(), c.deleted_student_in_workbook ? students : students - 1);
    // 是 grades again and makes the results current, while 否 exports them as they are and leaves
    // them stale.
    EXPECT_EQ(ResultsStale(fw_.Session()), c.answer == MsgResult::kNo);
  }
}

TEST_F(ExportPages, CurrentResultsExportWithoutAQuestion) {
  LoadAndGrade();
  ui_.files.push_back((dir_ / "r.xls").string());
  EXPECT_FALSE(ExportResults(fw_).empty());
  ASSERT_EQ(ui_.messages.size(), 1u);
  // rfind with position 0 tests for a prefix: the message must begin with the result's path on a
  // line of its own, and the lines after it are not compared.
  EXPECT_EQ(ui_.messages[0].text.rfind("导出结束，已写入：\n" + (dir_ / "r.xls").string() + "\n", 0), 0u);
}

}  // namespace
}  // namespace vorn
