// Cell rules of the exam workbook and the reading of its two definition sheets.

#include "exam/exam_workbook.h"

#include <climits>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "common/allowed_chars.h"
#include "common/grid_table.h"
#include "common/text.h"
#include "exam/paper_definition.h"
#include "xls/xls_workbook.h"

namespace vorn {

std::string SheetName(const XlsWorkbook& book, unsigned index) {
  return index < book.SheetCount() ? book.SheetNameUtf8(index) : std::string();
}

// Each sheet row with a group number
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

}  // namespace vorn
