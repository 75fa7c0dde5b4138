// Load and save of the exam workbook (the setup page's 加载考试 and 保存考试).

#include "exam/exam_workbook.h"

#include <climits>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "app/page_framework.h"
#include "common/allowed_chars.h"
#include "common/busy_counter.h"
#include "common/grid_table.h"
#include "common/text.h"
#include "exam/paper_setup.h"
#include "grading/input_view.h"
#include "grading/student_view.h"
#include "stats/stat_view.h"
#include "xls/xls_workbook.h"

namespace vorn {

namespace {

constexpr const char* kExcelFilter = "EXCEL文件|*.XLS||";

std::string SheetName(const XlsWorkbook& book, unsigned index) {
  return index < book.SheetCount() ? book.SheetNameUtf8(index) : std::string();
}

// Fills one kind's item and group tables from its sheet. Each sheet row with a group number
// becomes one item row holding that sheet row's cells; a row without a group number adds no
// row, and its other cells are dropped rather than landing in another item's row.
void LoadItemSheet(const XlsWorksheet& sheet, GridTable& items, GridTable& groups, int score_col) {
  items.BeginUpdate();
  groups.BeginUpdate();
  items.DeleteNonFixedRows();
  groups.DeleteNonFixedRows();
  const unsigned cols = sheet.ColumnCount();
  for (unsigned r = 1; r < sheet.RowCount(); ++r) {
    std::string group = ExamCellText(sheet.FindCell(r, 0));
    if (group == "NULL") continue;
    if (!group.empty() && group.front() == kInvalidAnswerMark) group.erase(0, 1);
    const int row = items.InsertRow(group);
    if (row < 0) break;
    for (unsigned c = 1; c < cols && c < static_cast<unsigned>(items.GetColumnCount()); ++c) {
      std::string text = ExamCellText(sheet.FindCell(r, c));
      if (text != "NULL") items.SetItemText(row, static_cast<int>(c), text);
    }
  }
  // Group rows in ascending group order, with their item counts and single-precision sums.
  struct GroupSum {
    int count = 0;
    float sum = 0.0f;
  };
  std::map<int, GroupSum> sums;
  for (int r = 1; r < items.GetRowCount(); ++r) {
    GroupSum& g = sums[IntValue(items.ItemTextView(r, 0))];
    ++g.count;
    g.sum = static_cast<float>(g.sum + FloatValue(items.ItemTextView(r, score_col)));
  }
  std::map<int, int> group_row;
  for (const auto& [number, g] : sums) {
    const int row = groups.InsertRow(FormatInt(number));
    groups.SetItemText(row, kGroupItemCountCol, FormatInt(g.count));
    groups.SetItemText(row, kGroupTotalCol, Fixed2(g.sum));
    groups.SetItemState(row, kGroupTotalCol, groups.GetItemState(row, kGroupTotalCol) | kStateReadOnly);
    group_row[number] = row;
  }
  // Each item points at its own group's row, also when the sheet lists groups out of order.
  for (int r = 1; r < items.GetRowCount(); ++r)
    items.SetItemData(r, 0, group_row[IntValue(items.ItemTextView(r, 0))]);
  items.EndUpdate();
  groups.EndUpdate();
  items.AutoSize();
  groups.AutoSize();
}

bool EndsWithXls(std::string_view path) {
  return path.size() >= 4 && EqualsIgnoreAsciiCase(path.substr(path.size() - 4), ".xls");
}

}  // namespace

std::string ExamCellText(const XlsCell* cell) {
  std::string text;
  if (!cell) return "NULL";
  switch (cell->Kind()) {
    case XlsCellKind::Empty: return "NULL";
    case XlsCellKind::Int: text = FormatInt(cell->AsInt()); break;
    case XlsCellKind::Double: text = FormatRealTrimmed(cell->AsDouble()); break;
    case XlsCellKind::Text: text = NarrowToUtf8(*cell->AsText()); break;
    case XlsCellKind::WideText: text = Utf16ToUtf8(*cell->AsWideText()); break;
  }
  return Trim(RemoveSpaces(text));
}

bool WriteExamCell(XlsWorksheet& sheet, unsigned row, unsigned col, std::string_view text) {
  XlsCell* cell = sheet.CellAt(row, col);
  if (!cell) return false;
  if (DecimalChars().AllIn(text)) {
    const double x = RealValue(text);
    // Only a whole value inside the 32-bit range becomes an integer cell.
    if (x == std::trunc(x) && x >= INT_MIN && x <= INT_MAX)
      cell->SetInt(static_cast<std::int32_t>(x));
    else
      cell->SetDouble(x);
    return true;
  }
  std::u16string wide = Utf8ToUtf16(text);
  if (wide.size() > kXlsMaxTextLength) {
    std::size_t n = kXlsMaxTextLength;
    // Do not cut a surrogate pair in two.
    if (wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
    wide.resize(n);
  }
  return cell->SetWideText(wide);
}

void WriteItemSheet(XlsWorksheet& sheet, const GridTable& items) {
  for (int r = 0; r < items.GetRowCount(); ++r) {
    for (int c = 0; c < items.GetColumnCount(); ++c) {
      std::string_view text = c == 0 && r > 0 ? GroupTextOfRow(items, r) : items.ItemTextView(r, c);
      WriteExamCell(sheet, static_cast<unsigned>(r), static_cast<unsigned>(c), text);
    }
  }
}

bool CPaperSetup::LoadExam() {
  Framework().CommitOpenEdit();
  FinishPendingFieldEdits();
  FileDialogRequest request;
  request.save = false;
  request.filter = kExcelFilter;
  std::optional<std::string> path = Ui().ChooseFile(request);
  if (!path) return false;
  return LoadExamWorkbook(*path);
}

bool CPaperSetup::LoadExamWorkbook(const std::string& path) {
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
    if (auto* grading = Framework().FindPageAs<CStudentView>(kPageGrading)) {
      GridTable objective, subjective;
      CopyItemTableWithoutMarks(d.ObjectiveItems(), objective);
      CopyItemTableWithoutMarks(d.SubjectiveItems(), subjective);
      grading->ApplyItemLayout(objective, subjective, types);
      grading->ImportAnswerSheet(book);
    }
    if (auto* input = Framework().FindPageAs<CInputView>(kPageEntry)) input->ClearAnswerGrid();
    if (auto* stats = Framework().FindPageAs<CStatView>(kPageStatistics)) stats->ClearStatisticsPages();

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
  return true;
}

bool CPaperSetup::SaveExamWorkbook() {
  Framework().CommitOpenEdit();
  FinishPendingFieldEdits();
  ItemTypeMap types;
  ItemInfoMap info;
  std::string message, caption;
  if (!definition_.ValidatePaper(types, info, message, caption) &&
      !Ui().AskYesNo(message + "，是否继续保存?", caption)) {
    return false;
  }
  FileDialogRequest request;
  request.save = true;
  request.filter = kExcelFilter;
  request.confirm_overwrite = true;
  std::optional<std::string> path = Ui().ChooseFile(request);
  if (!path) return false;
  return SaveExamWorkbookTo(*path);
}

bool CPaperSetup::SaveExamWorkbookTo(const std::string& chosen) {
  FinishPendingFieldEdits();
  const std::string path = EndsWithXls(chosen) ? chosen : chosen + ".xls";
  XlsWorkbook book;
  book.CreateBlank(4);
  book.RenameSheet(0, Utf8ToUtf16(kObjectiveSheetName));
  WriteItemSheet(*book.SheetAt(0), definition_.ObjectiveItems());
  book.RenameSheet(1, Utf8ToUtf16(kSubjectiveSheetName));
  WriteItemSheet(*book.SheetAt(1), definition_.SubjectiveItems());
  book.RenameSheet(2, Utf8ToUtf16(kAnswerSheetName));
  XlsWorksheet& answers = *book.SheetAt(2);
  GridTable objective, subjective;
  CopyItemTableWithoutMarks(definition_.ObjectiveItems(), objective);
  CopyItemTableWithoutMarks(definition_.SubjectiveItems(), subjective);
  if (auto* grading = Framework().FindPageAs<CStudentView>(kPageGrading)) {
    grading->WriteAnswerSheet(answers, objective, subjective);
  } else {
    // Without the grading page there are no students; the header row still names the items.
    std::map<std::string, int> keys;
    for (const GridTable* t : {&objective, &subjective})
      for (int r = 1; r < t->GetRowCount(); ++r)
        keys.emplace(ZeroPad(t->ItemTextView(r, 0), 3) + "-" + ZeroPad(t->ItemTextView(r, 1), 3), 0);
    WriteExamCell(answers, 0, 0, "学号");
    unsigned c = 1;
    for (const auto& [key, unused] : keys) WriteExamCell(answers, 0, c++, key);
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
  if (!book.SaveToFile(path)) {
    Ui().Error("保存失败：" + path + "\n" + XlsErrorText(book.LastError()), "保存考试");
    return false;
  }
  WithFieldNotice([&] { Assign(Field::kExamPath, path); });
  modified_ = false;
  SetTitleForPath(path);
  return true;
}

}  // namespace vorn
