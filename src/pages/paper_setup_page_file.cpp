// 加载考试 and 保存考试 of the setup page: the exam workbook read into the pages and written
// from them.

#include <malloc.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/busy_counter.h"
#include "common/file_errors.h"
#include "common/grid_table.h"
#include "common/text.h"
#include "exam/answer_table.h"
#include "exam/exam_workbook.h"
#include "exam/extended_settings.h"
#include "exam/roster_sheet.h"
#include "exam/rules_sheet.h"
#include "exam/workbook_file.h"
#include "grading/answer_checks.h"
#include "pages/answer_entry_page.h"
#include "pages/grading_page.h"
#include "pages/page_framework.h"
#include "pages/paper_setup_page.h"
#include "pages/score_table_page.h"
#include "common/file_errors.h"
#include "exam/workbook_file.h"

namespace vorn {

namespace {

constexpr const char* kExcelFilter = "Excel 工作簿|*.xlsx|Excel 97-2003 工作簿|*.xls||";
constexpr int kXlsxFilter = 0;
constexpr int kXlsFilter = 1;
constexpr const char* kLoadErrorText = "加载EXCEL文件错误";
constexpr const char* kLoadCaption = "加载考试";
constexpr const char* kXlsLimitText = "学生人数超过Excel 97-2003工作表的上限, 请保存为.xlsx文件";
constexpr const char* kColumnsWithoutItemText =
    "学生答案中有%s列没有对应的题目：这些列保留并随考试保存，但不参与判分和统计";

// The folder part of a path, with its last "/" (empty when there is none), and the name.
std::string FolderOf(const std::string& path) {
  const std::size_t sep = path.find_last_of('/');
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}
std::string NameOf(const std::string& path) {
  const std::size_t sep = path.find_last_of('/');
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The exam's scoring rules into the session (none without the sheet); what the sheet's rows
// got wrong, as one text for the end of the load.
std::string LoadRules(const std::string& path, std::size_t sheet_count, ExamSession& session) {
  RuleSheet sheet;
  WorkbookStatus status;
  if (sheet_count > kFirstRosterSheetIndex) {
    std::unique_ptr<WorkbookSource> source = OpenWorkbookFile(path, status);
    if (source) status = ReadRulesSheet(*source, sheet);
  }
  session.ReplaceRules(std::move(sheet.rules));
  if (!status.ok()) return std::string("评分规则未能读取: ") + WorkbookErrorText(status.error);
  return RuleIssuesText(sheet.issues);
}

// The item tables of a definition from the exam's first two sheets, with their totals.
void LoadItemSheets(PaperDefinition& d, const SheetTexts& objective_sheet, const SheetTexts& subjective_sheet) {
  LoadItemSheet(objective_sheet, d.ObjectiveItems(), d.ObjectiveGroups(), kObjScoreCol);
  d.RecalcObjectiveTotals(0);
  LoadItemSheet(subjective_sheet, d.SubjectiveItems(), d.SubjectiveGroups(), kSubScoreCol);
  d.RecalcSubjectiveTotals(0);
}

}  // namespace

void PaperSetupPage::LoadRoster(const std::string& path, std::size_t sheet_count) {
  ExamSession& session = Framework().Session();
  session.Students().clear();
  if (sheet_count <= kFirstRosterSheetIndex) return;
  WorkbookStatus status;
  std::unique_ptr<WorkbookSource> source = OpenWorkbookFile(path, status);
  if (source) status = ReadRoster(*source, session.Answers(), session.Students());
  // The answers are in; names that cannot be read are no reason to refuse the exam.
  if (!status.ok())
    Ui().ShowMessage({std::string("学生名单未能读取: ") + WorkbookErrorText(status.error), "加载考试",
                      MsgIcon::kWarning, MsgButtons::kOk, MsgResult::kOk});
}

bool PaperSetupPage::LoadExam() {
  Framework().CommitOpenEdit();
  FinishPendingFieldEdits();
  FileDialogRequest request;
  request.save = false;
  request.filter = "Excel 文件|*.xlsx;*.xls|Excel 工作簿|*.xlsx|Excel 97-2003 工作簿|*.xls||";
  request.initial_folder = FolderOf(GetExamPath());  // the next exam is usually beside this one
  std::optional<std::string> path = Ui().ChooseFile(request);
  if (!path) return false;
  return LoadExamWorkbook(*path);
}

bool PaperSetupPage::LoadExamWorkbook(const std::string& path) {
  BusyGuard busy;
  WorkbookStatus status;
  WorkbookFormat format = WorkbookFormat::kUnknown;
  std::unique_ptr<WorkbookSource> book = OpenWorkbookFile(path, status, &format);
  // A text file has one sheet: never an exam workbook (导入答案 takes such files).
  if (book && format == WorkbookFormat::kText) {
    book.reset();
    status.error = WorkbookError::kNotAWorkbook;
  }
  // A file that opens only in part would lose the students beyond the damage on the next save.
  if (book && !book->Damage().ok()) status = book->Damage();
  if (!book || !status.ok()) {
    Ui().Error(std::string(kLoadErrorText) + ": " + WorkbookErrorText(status.error), kLoadCaption);
    return false;
  }
  // Both definition sheets are checked before anything is replaced, so a wrong second sheet
  // cannot leave half of the previous exam behind.
  auto sheet_name = [&](std::size_t i) { return i < book->SheetCount() ? book->SheetName(i) : std::string(); };
  if (sheet_name(0) != kObjectiveSheetName) {
    Ui().Error("客观题设置应为第一个SHEET, 命名应为'客观题标准'!", "非法的Excel文件");
    return false;
  }
  if (sheet_name(1) != kSubjectiveSheetName) {
    Ui().Error("主观题设置应为第二个SHEET, 命名应为'主观题标准'!", "非法的Excel文件");
    return false;
  }
  SheetTexts objective_sheet, subjective_sheet, settings_sheet;
  bool has_settings = false;
  status = ReadSheetTexts(*book, 0, objective_sheet);
  if (status.ok()) status = ReadSheetTexts(*book, 1, subjective_sheet);
  if (status.ok() && book->SheetCount() > 3) {
    status = ReadSheetTexts(*book, 3, settings_sheet, 2);
    has_settings = status.ok() && settings_sheet.RowCount() == 9;
  }
  if (!status.ok()) {
    Ui().Error(std::string(kLoadErrorText) + ": " + WorkbookErrorText(status.error), kLoadCaption);
    return false;
  }

  // The students are read first, beside the window, into a table of their own laid out like
  // the new exam's: 取消 leaves the exam on screen exactly as it was, and the window repaints
  // while a large sheet comes in. A paper without items keeps the table's previous layout, so
  // its sheet is read in place as before.
  GridTable staged_answers;
  AnswerSheetLoad staged_load;
  // The answers that cannot be right, looked for while the sheet is read.
  std::optional<ImpossibleAnswerCollector> checked;
  bool staged = false;
  if (book->SheetCount() > GradingPage::kAnswerSheetIndex &&
      book->SheetName(GradingPage::kAnswerSheetIndex) == GradingPage::kAnswerSheetName) {
    PaperDefinition next;
    LoadItemSheets(next, objective_sheet, subjective_sheet);
    ItemTypeMap next_types;
    ItemInfoMap next_info;
    std::string next_message, next_caption;
    next.ValidatePaper(next_types, next_info, next_message, next_caption);
    if (!next_types.empty()) {
      InitAnswerTable(staged_answers);
      GridTable objective, subjective;
      CopyItemTableWithoutMarks(next.ObjectiveItems(), objective);
      CopyItemTableWithoutMarks(next.SubjectiveItems(), subjective);
      ApplyItemLayout(staged_answers, objective, subjective, next_types);
      staged = true;
      checked.emplace(staged_answers);
      const bool finished = Ui().RunLongWork({"正在加载考试…", [&](WorkProgress& progress) {
                                                if (progress.Cancelled()) return;
                                                staged_load = ReadAnswerSheet(*book, GradingPage::kAnswerSheetIndex, staged_answers,
                                                                              &*checked);
                                              }});
      if (!finished) {
        Ui().ShowStatus("已取消加载考试");
        return false;
      }
    }
  }

  bool valid = false;
  bool answers_incomplete = false;
  int without_item = 0;
  std::string rule_issues;
  std::string message, caption, extended_warning;
  WithFieldNotice([&] {
    PaperDefinition& d = definition_;
    LoadItemSheets(d, objective_sheet, subjective_sheet);

    ItemTypeMap types;
    ItemInfoMap info;
    valid = d.ValidatePaper(types, info, message, caption);
    if (auto* grading = Framework().FindPageAs<GradingPage>(kPageGrading)) {
      GridTable objective, subjective;
      CopyItemTableWithoutMarks(d.ObjectiveItems(), objective);
      CopyItemTableWithoutMarks(d.SubjectiveItems(), subjective);
      grading->ApplyItemLayout(objective, subjective, types);
      answers_incomplete = !(staged ? grading->AdoptAnswerSheet(staged_answers, staged_load, &*checked)
                                          : grading->ImportAnswerSheet(*book)) &&
                           grading->AnswersIncomplete();
      without_item = ColumnsWithoutItem(grading->AnswerTable());
    }
    LoadRoster(path, book->SheetCount());
    rule_issues = LoadRules(path, book->SheetCount(), Framework().Session());
    // Nothing of the previous exam stays: its run, the entry form and the statistics pages.
    Framework().Session().DropRun();
    Framework().Session().NotifyChanged(SessionChange::kExamReplaced);

    if (has_settings) {
      std::vector<std::string> values;
      for (unsigned r = 0; r < 9; ++r) values.push_back(settings_sheet.Text(r, 1));
      static constexpr Field kOrder[9] = {
          Field::kObjectiveGroupCount, Field::kObjectiveStartNumber, Field::kSubjectiveGroupCount,
          Field::kSubjectiveStartNumber, Field::kHistogramInterval, Field::kHistogramSegmentCount,
          Field::kPassLine, Field::kExcellenceLine, Field::kSubjectiveSegmentCount};
      // The loaded tables keep their numbering: no rebuild of either kind while the settings are
      // assigned. The pass line and interval still bring the segment count up to date.
      ready_ = false;
      subjective_reactions_on_ = false;
      for (int i = 0; i < 9; ++i) SetFieldText(kOrder[i], values[i]);
      subjective_reactions_on_ = true;
      ready_ = true;
    }
    // The totals are recomputed by now, so the 低分线 is at its default unless the exam keeps one.
    const ExtendedSettingsLoad extended = ReadExtendedSettings(*book, d.Settings());
    if (!extended.low_score_line.empty()) d.Settings().low_score_line = extended.low_score_line;
    extended_warning = extended.warning;
    // An exam whose answers could be read only in part is not that file any more: saving it
    // back under its name would lose the students beyond the fault.
    Assign(Field::kExamPath, answers_incomplete ? std::string() : path);
  });
  // The workbook's reading state and the previous exam's students (which the staged table took
  // in exchange) are no longer needed: their memory goes back to the system instead of staying
  // resident in the heaps (under a millisecond).
  book.reset();
  staged_answers.SetRowCount(0);
  malloc_trim(0);
  pending_.clear();
  if (answers_incomplete) {
    modified_ = true;
    Ui().SetWindowTitle("Vorn");
    return false;
  }
  modified_ = false;
  SetTitleForPath(path);
  if (!valid) Ui().ShowMessage({message, caption, MsgIcon::kWarning, MsgButtons::kOk, MsgResult::kOk});
  if (!rule_issues.empty())
    Ui().ShowMessage({rule_issues, "加载考试", MsgIcon::kWarning, MsgButtons::kOk, MsgResult::kOk});
  if (!extended_warning.empty())
    Ui().ShowMessage({extended_warning, kLoadCaption, MsgIcon::kWarning, MsgButtons::kOk, MsgResult::kOk});
  // An invalid definition lays out only part of its items: its own message says what to mend.
  if (valid && without_item > 0) {
    Ui().ShowMessage({FillTemplate(kColumnsWithoutItemText, FormatInt(without_item)), "加载考试",
                      MsgIcon::kWarning, MsgButtons::kOk, MsgResult::kOk});
  }
  return true;
}

bool PaperSetupPage::SaveExamWorkbook() { return SaveExam(false); }

bool PaperSetupPage::SaveExamWorkbookAs() { return SaveExam(true); }

bool PaperSetupPage::SaveExam(bool choose) {
  Framework().CommitOpenEdit();
  FinishPendingFieldEdits();
  ItemTypeMap types;
  ItemInfoMap info;
  std::string message, caption;
  if (!definition_.ValidatePaper(types, info, message, caption) &&
      !Ui().AskYesNo(message + "，是否继续保存?", caption)) {
    return false;
  }
  const std::string current = GetExamPath();
  if (!choose && !current.empty()) return SaveExamWorkbookTo(current);
  FileDialogRequest request;
  request.save = true;
  request.filter = kExcelFilter;
  request.confirm_overwrite = true;
  request.initial_folder = FolderOf(current);
  request.initial_name = NameOf(current);
  // .xls stays the format of an exam that has it and fits it; beyond that .xlsx comes first.
  request.selected_filter = kXlsFilter;
  if (SaveFormatOfPath(definition_.GetExamPath()) == SaveFormat::kXlsx || !AnswersFitXls())
    request.selected_filter = kXlsxFilter;
  request.default_extension = request.selected_filter == kXlsxFilter ? "xlsx" : "xls";
  for (;;) {
    int chosen_filter = request.selected_filter;
    request.chosen_filter = &chosen_filter;
    std::optional<std::string> path = Ui().ChooseFile(request);
    if (!path) return false;
    // The chooser asks about the name it returns; the extension the save adds may name another
    // file, and an existing exam is never replaced without asking. No: choose again.
    const std::string target =
        WorkbookPathWithExtension(*path, chosen_filter == kXlsxFilter ? SaveFormat::kXlsx : SaveFormat::kXls);
    std::error_code ec;
    if (target == *path || !std::filesystem::exists(std::filesystem::symlink_status(target, ec)) ||
        Ui().AskYesNo(target + " 已存在。\n要替换它吗?", "保存考试")) {
      return SaveExamWorkbookTo(target);
    }
  }
}

bool PaperSetupPage::AnswersFitXls() const {
  const auto* grading = Framework().FindPageAs<GradingPage>(kPageGrading);
  if (!grading) return true;
  GridTable objective, subjective;
  CopyItemTableWithoutMarks(definition_.ObjectiveItems(), objective);
  CopyItemTableWithoutMarks(definition_.SubjectiveItems(), subjective);
  return grading->FitsXlsSheet(objective, subjective);
}

bool PaperSetupPage::SaveExamWorkbookTo(const std::string& chosen) {
  FinishPendingFieldEdits();
  last_save_failure_ = {};
  const std::string path = WorkbookPathWithExtension(chosen, SaveFormat::kXls);
  const SaveFormat format = SaveFormatOfPath(path);
  GridTable objective, subjective;
  CopyItemTableWithoutMarks(definition_.ObjectiveItems(), objective);
  CopyItemTableWithoutMarks(definition_.SubjectiveItems(), subjective);
  auto* grading = Framework().FindPageAs<GradingPage>(kPageGrading);
  // An Excel 97-2003 sheet cannot hold them all; a file without some students is no save.
  if (format == SaveFormat::kXls && grading && !grading->FitsXlsSheet(objective, subjective)) {
    Ui().Error(kXlsLimitText, "保存考试");
    return false;
  }
  BusyGuard busy;
  std::unique_ptr<WorkbookSink> sink = CreateWorkbookSink(path, format);
  bool ok = sink->AddSheet(kObjectiveSheetName) && WriteItemSheet(*sink, format, definition_.ObjectiveItems()) &&
            sink->AddSheet(kSubjectiveSheetName) && WriteItemSheet(*sink, format, definition_.SubjectiveItems()) &&
            sink->AddSheet(kAnswerSheetName);
  if (ok && grading) {
    ok = grading->WriteAnswerSheet(*sink, format, objective, subjective);
  } else if (ok) {
    // Without the grading page there are no students; the header row still names the items.
    ok = sink->WriteText(0, 0, "学号");
    std::uint32_t c = 1;
    for (const std::string& key : AnswerSheetKeys(objective, subjective))
      ok = ok && WriteExamCell(*sink, format, 0, c++, key);
  }
  ok = ok && sink->AddSheet(kSettingsSheetName);
  const PaperSettings& s = definition_.Settings();
  const std::string* values[9] = {&s.objective_group_count,   &s.objective_start_number,
                                  &s.subjective_group_count,  &s.subjective_start_number,
                                  &s.histogram_interval,      &s.histogram_segment_count,
                                  &s.pass_line,               &s.excellence_line,
                                  &s.subjective_segment_count};
  for (std::uint32_t r = 0; r < 9 && ok; ++r)
    ok = WriteExamCell(*sink, format, r, 0, kSettingsLabels[r]) && WriteExamCell(*sink, format, r, 1, *values[r]);
  const std::vector<StudentAttributes>& students = Framework().Session().Students();
  if (ok && HasRoster(students)) ok = WriteRosterSheet(*sink, Framework().Session().Answers(), students);
  if (ok && !Framework().Session().Rules().Empty()) ok = WriteRulesSheet(*sink, Framework().Session().Rules());
  if (ok && NeedsExtendedSettingsSheet(s)) ok = WriteExtendedSettingsSheet(*sink, format, s);
  errno = 0;
  if (ok) ok = sink->Finish();
  if (!ok) {
    const int error = errno;
    last_save_failure_ = WorkbookSinkSaveFailure(*sink, error);
    const std::string reason = WorkbookSinkFailureText(*sink, last_save_failure_, error);
    Ui().Error("保存失败：" + path + "\n" + reason, "保存考试", SaveFailureHint(last_save_failure_));
    return false;
  }
  WithFieldNotice([&] { Assign(Field::kExamPath, path); });
  modified_ = false;
  SetTitleForPath(path);
  Ui().ShowStatus("已保存 " + path);
  return true;
}

}  // namespace vorn
