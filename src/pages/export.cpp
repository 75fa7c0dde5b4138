#include "pages/export.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "pages/report_card_writer.h"
#include "chart/bar_chart.h"
#include "common/busy_counter.h"
#include "common/file_errors.h"
#include "common/text.h"
#include "exam/exam_workbook.h"
#include "pages/paper_setup_page.h"
#include "report/class_report.h"
#include "report/item_sheets.h"
#include "report/office_scripts.h"
#include "pages/run_figures.h"
#include "report/report_details.h"
#include "report/report_writer.h"
#include "report/result_workbook.h"
#include "report/script_runner.h"
#include "pages/grading_page.h"
#include "pages/histogram_page.h"
#include "pages/score_table_page.h"

namespace vorn {
namespace {

constexpr const char* kExportCaption = "导出";

// A file of the export that could not be written, with its cause for the window and the
// English words for the batch program's log.
void ShowSaveFailure(UiServices& ui, const std::string& path, const std::string& cause,
                     const SaveFailure& failure) {
  ui.Error("保存失败：" + path + "\n" + cause, kExportCaption, SaveFailureHint(failure));
}

// Writes one script into the program's folder and runs it; the next script is written only
// after this one ended. A script that cannot be written is not run, and the export counts as
// failed: the user is told which script is missing and why.
bool WriteAndRunScript(UiServices& ui, const std::string& folder, const char* name, const std::string& text,
                       bool delete_scripts) {
  const std::string path = JoinPath(folder, name);
  std::string error;
  SaveFailure failure;
  if (!WriteScriptFile(path, text, error, &failure)) {
    ShowSaveFailure(ui, path, error, failure);
    return false;
  }
  RunScriptFile(path, delete_scripts);
  return true;
}

// The tables of the run as the statistics pages show them, made from its typed results
// (headings only before a run). The score table is the page's own when it shows the run.
struct ItemTables {
  GridTable own_scores;
  const GridTable* scores = &own_scores;
  GridTable objective;
  GridTable subjective;
};

// The score table page's table when it holds the rows WriteRunScoreTable would make of `run`:
// its students' rows from the run's numbers and scores, then the run's statistics rows.
// Formatting 65,535 students' scores a second time would cost the export as much as writing.
const GridTable* ShownScoreTable(PageFramework& fw, const GradingRun& run) {
  const auto* page = fw.FindPageAs<ScoreTablePage>(kPageStatistics);
  if (!page || run.student_numbers.size() != run.marking.students.size()) return nullptr;
  const GridTable& table = page->ScoreTable();
  std::size_t statistics_rows = 0;
  for (const std::vector<std::string>& cells : run.statistics_rows) statistics_rows += cells.empty() ? 0 : 1;
  const std::size_t rows = 1 + run.marking.students.size() + statistics_rows;
  if (table.GetFixedRowCount() != 1 || static_cast<std::size_t>(table.GetRowCount()) != rows ||
      table.GetColumnCount() < kScoreColumnCount || run.ranks.size() != run.marking.students.size())
    return nullptr;
  return &table;
}

void MakeItemTables(PageFramework& fw, ItemTables& tables) {
  const ExamSession& session = fw.Session();
  InitObjectiveItemTable(tables.objective);
  InitSubjectiveItemTable(tables.subjective);
  const GradingRun* run = session.LatestRun();
  if (const GridTable* shown = run ? ShownScoreTable(fw, *run) : nullptr) {
    tables.scores = shown;
  } else {
    InitScoreTable(tables.own_scores);
    if (run) WriteRunScoreTable(tables.own_scores, *run);
  }
  if (run) {
    FillObjectiveItemTable(tables.objective, run->objective_items, session.Answers());
    FillSubjectiveItemTable(tables.subjective, run->subjective_items, session.Answers());
  }
}

ReportSources CollectSources(PageFramework& fw, const ItemTables& items) {
  ReportSources s;
  if (const GradingRun* run = fw.Session().LatestRun()) {
    s.statistics = run->statistics;
    s.student_count = run->marking.tallies.students;
  }
  if (auto* hist = fw.FindPageAs<HistogramPage>(kPageHistogram)) {
    const BarChart& chart = hist->Chart();
    for (int i = 0; i < chart.BarCount(); ++i) s.bars.push_back({chart.BarLabel(i), chart.BarValue(i)});
    s.percentage_base = chart.PercentageBase();
  }
  s.objective_table = &items.objective;
  s.subjective_table = &items.subjective;
  return s;
}

}  // namespace

ResultFileProposal ProposeResultFile(std::string_view exam_path) {
  ResultFileProposal p;
  const std::size_t sep = exam_path.find_last_of("/\\");
  std::string_view name = exam_path;
  if (sep != std::string_view::npos) {
    p.folder = std::string(exam_path.substr(0, sep + 1));
    name = exam_path.substr(sep + 1);
  }
  const std::size_t dot = name.find_last_of('.');
  // The result keeps the exam's format: an .xlsx exam may hold more students than .xls takes.
  const char* extension = SaveFormatOfPath(exam_path) == SaveFormat::kXlsx ? ".xlsx" : ".xls";
  if (dot != std::string_view::npos && dot > 0) p.file_name = std::string(name.substr(0, dot)) + "-统计结果" + extension;
  return p;
}

std::string ResultWorkbookPath(std::string_view chosen) {
  return WorkbookPathWithExtension(chosen, SaveFormat::kXls);
}

bool ResultsStale(const ExamSession& session) { return session.LatestRun() && !session.IsRunCurrent(); }

std::string ExportResults(PageFramework& fw) {
  UiServices& ui = fw.Ui();
  fw.CommitOpenEdit();
  // Exporting results that no longer match the exam (a student deleted after 统计 would still be
  // ranked in the workbook) or none at all (an empty report) is rarely meant: ask.
  if (!fw.Session().IsRunCurrent()) {
    const MsgResult answer = ui.ShowMessage({kStaleExportQuestion, kExportCaption, MsgIcon::kQuestion,
                                             MsgButtons::kYesNoCancel, MsgResult::kYes});
    if (answer == MsgResult::kCancel) return {};
    if (answer == MsgResult::kYes) {
      if (auto* grading = fw.FindPageAs<GradingPage>(kPageGrading)) {
        grading->Grade();
        // 统计 refused (a key beyond its options) or was stopped by the user: its message
        // was the answer, and stale figures are not what was asked for.
        if (!fw.Session().IsRunCurrent()) return {};
      }
    }
  }
  const ResultFileProposal proposal = ProposeResultFile(fw.Session().Definition().GetExamPath());

  FileDialogRequest request;
  request.save = true;
  request.title = "保存统计结果";
  request.filter = "Excel 97-2003 工作簿|*.xls|Excel 工作簿|*.xlsx||";
  request.default_extension = "xls";
  request.initial_name = proposal.file_name;
  request.initial_folder = proposal.folder;
  request.confirm_overwrite = true;
  request.selected_filter = SaveFormatOfPath(proposal.file_name) == SaveFormat::kXlsx ? 1 : 0;
  request.default_extension = request.selected_filter == 1 ? "xlsx" : "xls";
  int chosen_filter = request.selected_filter;
  request.chosen_filter = &chosen_filter;
  const std::optional<std::string> chosen = ui.ChooseFile(request);
  if (!chosen || chosen->empty()) return {};
  const std::string path =
      WorkbookPathWithExtension(*chosen, chosen_filter == 1 ? SaveFormat::kXlsx : SaveFormat::kXls);

  BusyGuard busy;
  // Null without a roster: the workbook and the report then stay as they were before classes.
  const std::unique_ptr<ClassData> built = BuildClassData(fw.Session());
  const ClassData* classes = built && built->comparison.error == ClassComparisonError::kNone ? built.get() : nullptr;
  if (built && !classes) {
    ui.ShowMessage({ClassComparisonErrorText(built->comparison.error), kExportCaption, MsgIcon::kWarning,
                    MsgButtons::kOk, MsgResult::kOk});
  }

  // Every file is written beside the window, which keeps repainting meanwhile: the work reads
  // the session and writes, and nothing it reads changes until it is done. The scripts and
  // every message come afterwards, here, in the order the files were written.
  ItemTables items;
  std::string error;
  SaveFailure failure;
  bool workbook_written = false;
  ReportData data;
  const std::string folder = ProgramFolder();
  const std::string tmp_path = folder.empty() ? std::string(kTmpWorkbookName) : JoinPath(folder, kTmpWorkbookName);
  std::string tmp_error;
  SaveFailure tmp_failure;
  bool tmp_written = false;
  ReportWriter* writer = InstalledReportWriter();
  const unsigned formats = writer ? ReportFormatsSetting() : kReportNone;
  // The path ends in ".xls" or ".xlsx"; the report takes the name before it.
  const std::string base = path.substr(0, path.rfind('.'));
  bool report_tried = false, report_ok = false;
  std::string report_error;
  const bool finished = ui.RunLongWork({"正在导出…", [&](WorkProgress& progress) {
    if (progress.Cancelled()) return;
    MakeItemTables(fw, items);
    workbook_written =
        WriteResultWorkbook(path, items.scores, &items.objective, &items.subjective, error, &failure, classes);
    if (!workbook_written || progress.Cancelled()) return;
    progress.Set(0.4);
    data = BuildReportData(CollectSources(fw, items));
    FillReportDetails(fw, data);
    if (classes) data.classes = MakeReportClasses(*classes);
    if (!folder.empty()) {
      tmp_written = WriteTmpWorkbook(tmp_path, data, tmp_error, &tmp_failure);
      if (progress.Cancelled()) return;
    }
    progress.Set(0.6);
    if (formats != kReportNone) {
      report_tried = true;
      report_ok = writer->Write(data, base, formats, report_error);
    }
    progress.Set(1.0);
  }});
  if (!workbook_written) {
    if (!finished) {
      ui.ShowStatus("已取消导出");
      return {};
    }
    if (error == kResultTooLargeForXlsText)
      ui.Error(error, kExportCaption);
    else
      ShowSaveFailure(ui, path, error, failure);
    return {};
  }
  if (const std::size_t cut = classes ? ClassItemColumnsCut(path, *classes) : 0; cut > 0) {
    ui.ShowMessage({FillTemplate(kClassItemsCutText, FormatInt(static_cast<long long>(cut))), kExportCaption,
                    MsgIcon::kWarning, MsgButtons::kOk, MsgResult::kOk});
  }
  if (!finished) {
    // What was finished before 取消 stays, and the user is told where it is.
    std::string text = "导出已取消，已写入：\n" + path;
    if (tmp_written) text += "\n" + tmp_path;
    ui.ShowMessage({text, kExportCaption, MsgIcon::kInformation, MsgButtons::kOk, MsgResult::kOk});
    ui.ShowStatus("已取消导出");
    return path;
  }

  const bool delete_scripts = fw.Options().delete_scripts;
  bool scripts_written = true;
  if (!folder.empty())
    scripts_written &= WriteAndRunScript(ui, folder, kColumnsScriptName, BuildColumnsScript(path), delete_scripts);

  if (folder.empty()) {
    ui.Error("保存失败：" + tmp_path + "\n无法创建程序的工作文件夹（可用 VORN_WORK_DIR 指定）", kExportCaption);
  } else if (!tmp_written) {
    ShowSaveFailure(ui, tmp_path, tmp_error, tmp_failure);
  }
  // The chart and report scripts only make sense on a __Tmp that was written.
  if (tmp_written) {
    std::string fragment;
    if (auto* hist = fw.FindPageAs<HistogramPage>(kPageHistogram)) fragment = hist->ChartScriptFragment();
    scripts_written &= WriteAndRunScript(ui, folder, kChartScriptName,
                                         BuildChartScript(tmp_path, fragment, kChartTitle), delete_scripts);
    ReportScriptInput in;
    in.document_path = ReportDocumentPath(path);
    in.tmp_path = tmp_path;
    in.title = data.title;
    in.student_count = data.student_count;
    in.distribution_rows = static_cast<int>(data.distribution.size());
    in.difficulty_rows = static_cast<int>(data.difficulty.size());
    in.statistics = data.statistics;
    scripts_written &= WriteAndRunScript(ui, folder, kReportScriptName, BuildReportScript(in), delete_scripts);
  }

  bool report_written = true;
  std::vector<std::string> reports;
  if (report_tried) {
    if (report_ok) {
      if (formats & kReportPdf) reports.push_back(base + ".pdf");
      if (formats & kReportOdt) reports.push_back(base + ".odt");
    } else {
      report_written = false;
      ui.Error("报告生成失败：" + base + "\n" + report_error + "\n统计结果工作簿已保存：" + path, kExportCaption,
               SaveFailureHint(writer->LastSaveFailure()));
    }
  }

  // "导出结束" only when everything was written; after a failure the user has already read what
  // is missing, and the result workbook that was written stays.
  if (tmp_written && scripts_written && report_written) {
    // Naming every file written tells the user where to look without opening a folder.
    std::string text = "导出结束，已写入：\n" + path + "\n" + tmp_path;
    for (const std::string& report : reports) text += "\n" + report;
    ui.ShowMessage({text, kExportCaption, MsgIcon::kInformation, MsgButtons::kOk, MsgResult::kOk});
  }
  ui.ShowStatus("已导出 " + path);
  return path;
}

namespace {

constexpr const char* kCardsCaption = "学生成绩单";

// Asks about stale or missing results as 导出 does; false when the person cancelled.
bool GradeIfWanted(PageFramework& fw, const char* caption) {
  if (fw.Session().IsRunCurrent()) return true;
  const MsgResult answer = fw.Ui().ShowMessage(
      {kStaleExportQuestion, caption, MsgIcon::kQuestion, MsgButtons::kYesNoCancel, MsgResult::kYes});
  if (answer == MsgResult::kCancel) return false;
  if (answer == MsgResult::kYes) {
    if (auto* grading = fw.FindPageAs<GradingPage>(kPageGrading)) grading->Grade();
  }
  return true;
}

}  // namespace

bool IsExportCommand(Command id) { return id == Command::Export || id == Command::ExportCards; }

bool RunExportCommand(PageFramework& framework, Command id) {
  if (id == Command::Export) {
    ExportResults(framework);
    return true;
  }
  if (id == Command::ExportCards) {
    ExportReportCards(framework);
    return true;
  }
  return false;
}

std::string ReportCardFolder(std::string_view exam_path) {
  const ResultFileProposal proposal = ProposeResultFile(exam_path);
  if (proposal.file_name.empty()) return {};
  const std::string_view name = std::string_view(proposal.file_name);
  return proposal.folder + std::string(name.substr(0, name.rfind("-统计结果"))) + "-成绩单";
}

std::string ExportReportCards(PageFramework& fw) {
  UiServices& ui = fw.Ui();
  fw.CommitOpenEdit();
  if (!GradeIfWanted(fw, kCardsCaption)) return {};
  ReportCardWriter* writer = InstalledReportCardWriter();
  if (!writer) {
    ui.Error("无法生成学生成绩单：没有PDF绘制组件", kCardsCaption);
    return {};
  }
  const GradingRun* run = fw.Session().LatestRun();
  if (!run || run->marking.students.empty()) {
    ui.Error("没有统计结果：请先统计，再导出学生成绩单", kCardsCaption);
    return {};
  }
  const std::unique_ptr<ClassData> classes = BuildClassData(fw.Session());
  if (!classes) {
    ui.Error("没有学生名单：导入带有姓名和班级的答案后才能导出学生成绩单", kCardsCaption);
    return {};
  }
  if (classes->comparison.error != ClassComparisonError::kNone) {
    ui.Error(ClassComparisonErrorText(classes->comparison.error), kCardsCaption);
    return {};
  }
  std::string folder = ReportCardFolder(fw.Session().Definition().GetExamPath());
  if (folder.empty()) {
    FileDialogRequest request;
    request.save = true;
    request.title = "保存学生成绩单的文件夹";
    request.filter = "文件夹|*||";
    request.initial_name = "成绩单";
    const std::optional<std::string> chosen = ui.ChooseFile(request);
    if (!chosen || chosen->empty()) return {};
    folder = *chosen;
  }
  std::string error;
  std::unique_ptr<ReportCardJob> job = writer->Prepare(fw.Session(), *classes, error);
  if (!job) {
    ui.Error("无法生成学生成绩单：" + error, kCardsCaption);
    return {};
  }

  // The cards are drawn beside the window, which moves the bar and hears 取消.
  const std::size_t total = job->StudentCount();
  bool written = false;
  const bool finished = ui.RunLongWork({"正在生成学生成绩单…", [&](WorkProgress& progress) {
    progress.SetTotal(total);
    // A 取消 pressed as the bar appears stops the cards before the first one is drawn.
    if (progress.Cancelled()) return;
    try {
      written = job->Write(folder, error, progress.CancelFlag(), progress.DoneCounter());
    } catch (const std::bad_alloc&) {
      written = false;
      error = "内存不足";
    }
  }});

  if (!finished && !written) {
    ui.ShowStatus("已取消学生成绩单，" + folder + " 未改动");
    return {};
  }
  if (!written) {
    ui.Error("学生成绩单未能写入：" + folder + "\n" + error, kCardsCaption);
    return {};
  }
  const std::vector<std::string> files = job->FileNames();
  std::string text = "学生成绩单已写入：\n" + folder + "\n共 " + std::to_string(files.size()) + " 个班级，" +
                     std::to_string(total) + " 名学生：";
  for (const std::string& file : files) text += "\n" + file;
  ui.ShowMessage({text, kCardsCaption, MsgIcon::kInformation, MsgButtons::kOk, MsgResult::kOk});
  ui.ShowStatus("已导出学生成绩单 " + folder);
  return folder;
}

}  // namespace vorn
