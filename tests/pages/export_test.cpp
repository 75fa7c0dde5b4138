// 导出 through the page registry: the chooser's proposal, the path rules, the export before any
// grading, the busy counter and the native-report hook.

#include <gtest/gtest.h>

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
#include "pages/export.h"
#include "report/report_writer.h"
#include "pages/score_table_page.h"
#include "pages/objective_items_page.h"
#include "pages/subjective_items_page.h"
#include "report/result_workbook.h"
#include "common/text.h"
#include "support/exam_pages.h"
#include "support/scripted_ui.h"
#include "xls/xls_workbook.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedUi;

TEST(ExportPaths, TheProposalComesFromTheExamPath) {
  struct Case {
    std::string exam, folder, name;
  };
  const std::vector<Case> cases = {
      {"D:\\考试\\期中.xls", "D:\\考试\\", "期中-统计结果.xls"},
      {"/home/李老师/Exams/Mid Term.XLS", "/home/李老师/Exams/", "Mid Term-统计结果.xls"},
      {"/home/t/a.b.xls", "/home/t/", "a.b-统计结果.xls"},
      {"期中.xls", "", "期中-统计结果.xls"},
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

TEST(ExportPaths, TheChosenPathKeepsItsCaseAndGetsXlsOnlyWhenMissing) {
  EXPECT_EQ(ResultWorkbookPath("/home/t/结果"), "/home/t/结果.xls");
  EXPECT_EQ(ResultWorkbookPath("/home/t/Result.XLS"), "/home/t/Result.XLS");
  EXPECT_EQ(ResultWorkbookPath("/home/t/r.Xls"), "/home/t/r.Xls");
  EXPECT_EQ(ResultWorkbookPath("/home/t/r.xls.bak"), "/home/t/r.xls.bak.xls");
  EXPECT_EQ(ResultWorkbookPath("/home/XLS/r"), "/home/XLS/r.xls");
}

// Writes a small text file per format, as a real report writer would write its documents, and
// remembers what it was given.
class FileReportWriter : public ReportWriter {
 public:
  bool fail = false;
  int calls = 0;
  int busy_during_write = 0;
  std::string base;
  unsigned formats = 0;
  ReportData data;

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
    if (f & kReportPdf) std::ofstream(base_path + ".pdf") << d.title;
    if (f & kReportOdt) std::ofstream(base_path + ".odt") << d.title;
    return true;
  }
};

class ExportPages : public testing::ExamPagesTest {
 protected:
  ExportPages() : ExamPagesTest("vorn-export") {}

  void TearDown() override {
    InstallReportWriter(nullptr);
    SetReportFormatsSetting(kReportBoth);
    ExamPagesTest::TearDown();
  }

  std::string Export(const std::string& path) {
    ui_.files.push_back(path);
    return ExportResults(fw_);
  }
};

TEST_F(ExportPages, BeforeAnyGradingEverySheetKeepsItsHeader) {
  const std::string path = Export((dir_ / "空").string());
  EXPECT_EQ(path, (dir_ / "空.xls").string());
  ASSERT_EQ(ui_.choosers.size(), 1u);
  EXPECT_EQ(ui_.choosers[0].initial_name, "");  // no exam loaded: nothing to propose
  EXPECT_EQ(ui_.choosers[0].filter, "Excel文件(*.xls) |*.xls||");
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "导出结束");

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
  fw_.Session().Answers().SetItemText(first_student, 0, "changed-after-grading");

  const std::string path = Export((dir_ / "r.xls").string());
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(path));
  const auto* stats = fw_.FindPageAs<ScoreTablePage>(kPageStatistics);
  const auto* obj = fw_.FindPageAs<ObjectiveItemsPage>(kPageObjective);
  const auto* sub = fw_.FindPageAs<SubjectiveItemsPage>(kPageSubjective);
  ASSERT_TRUE(stats && obj && sub);
  const GridTable* shown[3] = {&stats->ScoreTable(), &obj->ItemTable(), &sub->ItemTable()};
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
        EXPECT_EQ(cell != nullptr, !text.empty()) << r << "," << c;
      }
    }
  }
  const XlsCell* number = book.SheetAt(0)->FindCell(1, 0);
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(stats->ScoreTable().GetItemText(1, 0), graded_number);
  if (const std::u16string* wide = number->AsWideText()) {
    EXPECT_EQ(Utf16ToUtf8(*wide), graded_number);
  } else {
    EXPECT_EQ(FormatInt(number->AsInt()), graded_number);
  }
}

TEST_F(ExportPages, AnExistingResultIsReplacedAndTheBusyCounterIsLoweredAgain) {
  const fs::path p = dir_ / "r.xls";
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
  const fs::path p = dir_ / "期中-统计结果.XLS";
  EXPECT_EQ(Export(p.string()), p.string());
  ASSERT_EQ(writer.calls, 1);
  EXPECT_EQ(writer.base, (dir_ / "期中-统计结果").string());
  EXPECT_EQ(writer.formats, static_cast<unsigned>(kReportPdf));
  EXPECT_GT(writer.busy_during_write, 0);
  EXPECT_EQ(writer.data.title, "________年第____学期__________考核分析结果");
  EXPECT_EQ(writer.data.distribution.size(), 1u);
  EXPECT_TRUE(fs::exists(dir_ / "期中-统计结果.pdf"));
  EXPECT_FALSE(fs::exists(dir_ / "期中-统计结果.odt"));
  EXPECT_EQ(ui_.LastMessage()->text, "导出结束");
}

TEST_F(ExportPages, NoReportWhenTheSettingSaysNone) {
  FileReportWriter writer;
  InstallReportWriter(&writer);
  SetReportFormatsSetting(kReportNone);
  Export((dir_ / "r.xls").string());
  EXPECT_EQ(writer.calls, 0);
}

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
  const fs::path blocker = dir_ / "file-not-folder";
  std::ofstream(blocker) << "x";
  testing::EnvGuard work("VORN_WORK_DIR", (blocker / "sub").string());
  const fs::path p = dir_ / "r.xls";
  EXPECT_EQ(Export(p.string()), p.string());
  EXPECT_TRUE(fs::exists(p));
  ASSERT_EQ(ui_.messages.size(), 1u) << "the failure, and no 导出结束 after it";
  EXPECT_EQ(ui_.messages[0].icon, MsgIcon::kError);
  EXPECT_NE(ui_.messages[0].text.find("__Tmp"), std::string::npos);
}

TEST_F(ExportPages, WithOnlyTheStatisticsPageTheExportStillRuns) {
  ScriptedUi ui;
  PageFramework fw(ui);
  fw.AddPage(std::make_unique<ScoreTablePage>(fw));
  fw.InitializePages();
  ui.files.push_back((dir_ / "alone.xls").string());
  EXPECT_EQ(ExportResults(fw), (dir_ / "alone.xls").string());
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile((dir_ / "alone.xls").string()));
  EXPECT_EQ(book.SheetAt(0)->RowCount(), 1u);
  // The item sheets come from the session, not from the item pages: before a run they hold
  // their heading rows whether the pages exist or not.
  EXPECT_EQ(book.SheetAt(1)->RowCount(), 1u);
  EXPECT_EQ(book.SheetAt(2)->RowCount(), 1u);
}

}  // namespace
}  // namespace vorn
