// 加载考试 and 保存考试 of the setup page: the exam workbook read into the pages and written
// from them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/busy_counter.h"
#include "common/file_errors.h"
#include "common/grid_table.h"
#include "common/text.h"
#include "exam/answer_table.h"
#include "exam/exam_workbook.h"
#include "exam/roster_sheet.h"
#include "exam/workbook_file.h"
#include "pages/answer_entry_page.h"
#include "pages/grading_page.h"
#include "pages/page_framework.h"
#include "pages/paper_setup_page.h"
#include "pages/score_table_page.h"
#include "report/result_workbook.h"
#include "xls/xls_workbook.h"

namespace vorn {

namespace {

constexpr const char* kExcelFilter = "EXCEL文件|*.XLS||";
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
  request.filter = kExcelFilter;
  request.initial_folder = FolderOf(GetExamPath());  // the next exam is usually beside this one
  std::optional<std::string> path = Ui().ChooseFile(request);
  if (!path) return false;
  return LoadExamWorkbook(*path);
}

bool PaperSetupPage::LoadExamWorkbook(const std::string& path) {
  BusyGuard busy;
  XlsWorkbook book;
  if (!book.OpenFile(path)) {
    Ui().ShowMessage({"加载EXCEL文件错误", "", MsgIcon::kWarning, MsgButtons::kOk, MsgResult::kOk});
    return false;
  }
  // Both definition sheets are checked before anything is replaced, so a wrong second sheet
  // cannot leave half of the previous exam behind.
  if (SheetName(book, 0) != kObjectiveSheetName) {
    Ui().Error("客观题设置应为第一个SHEET, 命名应为'客观题标准'!", "非法的Excel文件");
    return false;
  }
  if (SheetName(book, 1) != kSubjectiveSheetName) {
    Ui().Error("主观题设置应为第二个SHEET, 命名应为'主观题标准'!", "非法的Excel文件");
    return false;
  }

  bool valid = false;
  int without_item = 0;
  std::string message, caption;
  WithFieldNotice([&] {
    PaperDefinition& d = definition_;
    LoadItemSheet(*book.SheetAt(0), d.ObjectiveItems(), d.ObjectiveGroups(), kObjScoreCol);
    d.RecalcObjectiveTotals(0);
    LoadItemSheet(*book.SheetAt(1), d.SubjectiveItems(), d.SubjectiveGroups(), kSubScoreCol);
    d.RecalcSubjectiveTotals(0);

    ItemTypeMap types;
    ItemInfoMap info;
    valid = d.ValidatePaper(types, info, message, caption);
    if (auto* grading = Framework().FindPageAs<GradingPage>(kPageGrading)) {
      GridTable objective, subjective;
      CopyItemTableWithoutMarks(d.ObjectiveItems(), objective);
      CopyItemTableWithoutMarks(d.SubjectiveItems(), subjective);
      grading->ApplyItemLayout(objective, subjective, types);
      grading->ImportAnswerSheet(book);
      without_item = ColumnsWithoutItem(grading->AnswerTable());
    }
    LoadRoster(path, book.SheetCount());
    // Nothing of the previous exam stays: its run, the entry form and the statistics pages.
    Framework().Session().DropRun();
    Framework().Session().NotifyChanged(SessionChange::kExamReplaced);

    if (book.SheetCount() > 3 && book.SheetAt(3)->RowCount() == 9) {
      XlsWorksheet& sheet = *book.SheetAt(3);
      std::vector<std::string> values;
      for (unsigned r = 0; r < 9; ++r) values.push_back(ExamCellText(sheet.FindCell(r, 1)));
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
    Assign(Field::kExamPath, path);
  });
  pending_.clear();
  modified_ = false;
  SetTitleForPath(path);
  if (!valid) Ui().ShowMessage({message, caption, MsgIcon::kWarning, MsgButtons::kOk, MsgResult::kOk});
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
  request.default_extension = "xls";
  for (;;) {
    std::optional<std::string> path = Ui().ChooseFile(request);
    if (!path) return false;
    // The chooser asks about the name it returns; the ".xls" the save adds may name another
    // file, and an existing exam is never replaced without asking. No: choose again.
    const std::string target = EndsWithXls(*path) ? *path : *path + ".xls";
    std::error_code ec;
    if (target == *path || !std::filesystem::exists(std::filesystem::symlink_status(target, ec)) ||
        Ui().AskYesNo(target + " 已存在。\n要替换它吗?", "保存考试")) {
      return SaveExamWorkbookTo(*path);
    }
  }
}

bool PaperSetupPage::SaveExamWorkbookTo(const std::string& chosen) {
  FinishPendingFieldEdits();
  const std::string path = EndsWithXls(chosen) ? chosen : chosen + ".xls";
  XlsWorkbook book;
  const std::vector<StudentAttributes>& students = Framework().Session().Students();
  const bool roster = HasRoster(students);
  book.CreateBlank(roster ? 5 : 4);
  book.RenameSheet(0, Utf8ToUtf16(kObjectiveSheetName));
  WriteItemSheet(*book.SheetAt(0), definition_.ObjectiveItems());
  book.RenameSheet(1, Utf8ToUtf16(kSubjectiveSheetName));
  WriteItemSheet(*book.SheetAt(1), definition_.SubjectiveItems());
  book.RenameSheet(2, Utf8ToUtf16(kAnswerSheetName));
  XlsWorksheet& answers = *book.SheetAt(2);
  GridTable objective, subjective;
  CopyItemTableWithoutMarks(definition_.ObjectiveItems(), objective);
  CopyItemTableWithoutMarks(definition_.SubjectiveItems(), subjective);
  if (auto* grading = Framework().FindPageAs<GradingPage>(kPageGrading)) {
    grading->WriteAnswerSheet(answers, objective, subjective);
  } else {
    // Without the grading page there are no students; the header row still names the items.
    WriteExamCell(answers, 0, 0, "学号");
    unsigned c = 1;
    for (const std::string& key : AnswerSheetKeys(objective, subjective))
      WriteExamCell(answers, 0, c++, key);
  }
  book.RenameSheet(3, Utf8ToUtf16(kSettingsSheetName));
  XlsWorksheet& settings = *book.SheetAt(3);
  const PaperSettings& s = definition_.Settings();
  const std::string* values[9] = {&s.objective_group_count,   &s.objective_start_number,
                                  &s.subjective_group_count,  &s.subjective_start_number,
                                  &s.histogram_interval,      &s.histogram_segment_count,
                                  &s.pass_line,               &s.excellence_line,
                                  &s.subjective_segment_count};
  for (unsigned r = 0; r < 9; ++r) {
    WriteExamCell(settings, r, 0, kSettingsLabels[r]);
    WriteExamCell(settings, r, 1, *values[r]);
  }
  if (roster) {
    book.RenameSheet(4, Utf8ToUtf16(kRosterSheetName));
    WriteRosterSheet(*book.SheetAt(4), Framework().Session().Answers(), students);
  }
  if (!book.SaveToFile(path)) {
    Ui().Error("保存失败：" + path + "\n" + WorkbookSaveFailureText(book), "保存考试",
               SaveFailureHint(book.LastSaveFailure()));
    return false;
  }
  WithFieldNotice([&] { Assign(Field::kExamPath, path); });
  modified_ = false;
  SetTitleForPath(path);
  Ui().ShowStatus("已保存 " + path);
  return true;
}

}  // namespace vorn
