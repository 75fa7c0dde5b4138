/*
 * Shapes, queries and edits a grid whose header rows describe items from column 1 on and whose
 * later rows are students. InitAnswerTable sets up the empty form, and ApplyItemLayout then writes
 * keys, scores and standard answers as text and the item kind and option count as cell data, which
 * the small query functions read back. The functions keep no state of their own, so everything
 * lives in the table passed in. NormaliseSheetText stands apart and turns question numbers into
 * the padded form that the keys use.
 */
#include "exam/answer_table.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "common/colours.h"
#include "common/text.h"

namespace vorn {

void InitAnswerTable(GridTable& table) {
  // The size is set before the headings are written, so their cells exist.
  table.SetColumnCount(1);
  table.SetRowCount(kAnswerHeaderRows);
  table.SetFixedRowCount(kAnswerHeaderRows);
  table.SetFixedColumnCount(0);
  for (int r = 0; r < kAnswerHeaderRows; ++r) table.SetItemText(r, 0, kAnswerHeadings[r]);
  table.SetEditable(true);
  table.SetDefaultBkColour(kLightYellow);
}

namespace {

// Key -> first item row with that key.
std::unordered_map<std::string, int> FirstRowByKey(const GridTable& items) {
  std::unordered_map<std::string, int> rows;
  // Row 0 of an item table is skipped as its heading, and emplace ignores a key that is already
  // present.
  for (int r = 1; r < items.GetRowCount(); ++r) rows.emplace(ItemKeyOfRow(items, r), r);
  return rows;
}

}  // namespace

void ApplyItemLayout(GridTable& table, const GridTable& objective_items,
                     const GridTable& subjective_items, const ItemTypeMap& types) {
  if (types.empty()) return;
  table.BeginUpdate();
  // One column more than there are items, because column 0 holds headings and examination numbers.
  table.SetColumnCount(static_cast<int>(types.size()) + 1);
  const auto objective_rows = FirstRowByKey(objective_items);
  const auto subjective_rows = FirstRowByKey(subjective_items);
  int c = 1;
  for (const auto& [key, kind] : types) {
    table.SetItemText(kAnswerKeyRow, c, key);
    table.SetItemData(kAnswerKeyRow, c, kind);
    const bool objective = kind == kObjectiveKind;
    // The kind picks the definition table, so a key found in both takes its score from the table
    // of its own kind.
    const auto& rows = objective ? objective_rows : subjective_rows;
    const auto hit = rows.find(key);
    if (hit == rows.end()) {
      // Cleared explicitly, since the column may still hold the values of an item from an earlier
      // layout.
      table.SetItemText(kAnswerScoreRow, c, "");
      table.SetItemText(kAnswerStandardRow, c, "");
      table.SetItemData(kAnswerStandardRow, c, 0);
    } else if (objective) {
      const int r = hit->second;
      table.SetItemText(kAnswerScoreRow, c, objective_items.ItemTextView(r, kObjScoreCol));
      table.SetItemText(kAnswerStandardRow, c, objective_items.ItemTextView(r, kObjAnswerCol));
      table.SetItemData(kAnswerStandardRow, c,
                        IntValue(objective_items.ItemTextView(r, kObjOptionsCol)));
    } else {
      const int r = hit->second;
      table.SetItemText(kAnswerScoreRow, c, subjective_items.ItemTextView(r, kSubScoreCol));
      // A subjective item has no standard answer or options; blanking them removes what an
      // objective item may have left in this column.
      table.SetItemText(kAnswerStandardRow, c, "");
      table.SetItemData(kAnswerStandardRow, c, 0);
    }
    ++c;
  }
  table.EndUpdate();
  table.AutoSize();
}

std::vector<std::string> AnswerSheetKeys(const GridTable& objective_items,
                                         const GridTable& subjective_items) {
  // The set removes duplicates and sorts bytewise. Zero padding makes that numeric order: 001-002
  // comes before 001-010.
  std::set<std::string> keys;
  for (const GridTable* items : {&objective_items, &subjective_items})
    for (int r = 1; r < items->GetRowCount(); ++r) keys.insert(ItemKeyOfRow(*items, r));
  return {keys.begin(), keys.end()};
}

int StudentCount(const GridTable& table) {
  return std::max(0, table.GetRowCount() - kAnswerHeaderRows);
}

int ItemKindOf(const GridTable& table, int col) {
  // The key is tested first because cell data alone cannot tell: 0 there means objective.
  if (table.ItemTextView(kAnswerKeyRow, col).empty()) return kNoItemKind;
  return table.GetItemData(kAnswerKeyRow, col);
}

int ColumnsWithoutItem(const GridTable& table) {
  int n = 0;
  for (int c = 1; c < table.GetColumnCount(); ++c) n += ItemKindOf(table, c) == kNoItemKind;
  return n;
}

std::string_view ScoreValueText(const GridTable& table, int col) {
  return table.ItemTextView(kAnswerScoreRow, col);
}

std::string_view StandardAnswerText(const GridTable& table, int col) {
  return table.ItemTextView(kAnswerStandardRow, col);
}

int OptionCountOf(const GridTable& table, int col) {
  return table.GetItemData(kAnswerStandardRow, col);
}

int FindItemColumn(const GridTable& table, std::string_view key) {
  // Starts at 1 so that the heading in column 0 is never taken for a key. An empty key matches the
  // first column without an item.
  for (int c = 1; c < table.GetColumnCount(); ++c) {
    if (table.ItemTextView(kAnswerKeyRow, c) == key) return c;
  }
  return -1;
}

int FindStudent(const GridTable& table, std::string_view number) {
  for (int r = kAnswerHeaderRows; r < table.GetRowCount(); ++r) {
    if (table.ItemTextView(r, 0) == number) return r;
  }
  return -1;
}

int AddStudent(GridTable& table, std::string_view number) { return table.InsertRow(number); }

void WriteStudentValues(GridTable& table, int row, const std::vector<std::string>& values) {
  // Values beyond the last column are dropped: five values in a table of four columns fill columns
  // 1 to 3. With fewer values the remaining cells keep their text.
  const int n = std::min(static_cast<int>(values.size()), table.GetColumnCount() - 1);
  for (int c = 1; c <= n; ++c) table.SetItemText(row, c, values[c - 1]);
  table.AutoSize();
}

namespace {

// Decimal text of a 128-bit value: row numbers past the 64-bit range still count on correctly.
std::string Decimal(__int128 v) {
  // The digit loop below writes nothing for zero.
  if (v == 0) return "0";
  const bool negative = v < 0;
  // Negated as unsigned, because the most negative signed value has no positive counterpart.
  unsigned __int128 u = negative ? -static_cast<unsigned __int128>(v) : v;
  char buf[48];
  // Digits come out lowest first, so the buffer is filled from its end: 316 writes 6, 1, 3. At
  // most 39 digits and a sign are needed.
  char* p = buf + sizeof buf;
  while (u != 0) {
    *--p = static_cast<char>('0' + static_cast<int>(u % 10));
    u /= 10;
  }
  if (negative) *--p = '-';
  return std::string(p, buf + sizeof buf);
}

}  // namespace

void AppendNumberedRows(GridTable& table, int count) {
  if (count <= 0 || table.GetColumnCount() < 1 || table.GetRowCount() < 1) return;
  // Read once, before any row is added. With no students yet, the last row is a header whose text
  // is no number, so numbering starts at 1.
  __int128 n = IntValue64(table.ItemTextView(table.GetRowCount() - 1, 0));
  table.BeginUpdate();
  for (int i = 0; i < count; ++i) {
    ++n;
    table.InsertRow(Decimal(n));
  }
  table.EndUpdate();
  table.Redraw();
}

int StudentRowsInSpan(const GridTable& table, int first, int last) {
  // With four header rows and ten rows in all, 2..6 is cut to 4..6 and gives 3, and 8..20 is cut
  // to 8..9 and gives 2. A reversed span gives 0.
  first = std::max(first, kAnswerHeaderRows);
  last = std::min(last, table.GetRowCount() - 1);
  return last >= first ? last - first + 1 : 0;
}

int DeleteStudentRows(GridTable& table, int first, int last) {
  const int n = StudentRowsInSpan(table, first, last);
  if (n == 0) return 0;
  // The same cut as in StudentRowsInSpan, so first + n - 1 is the last row it counted: 2..6
  // deletes 4..6.
  first = std::max(first, kAnswerHeaderRows);
  table.DeleteRows(first, first + n - 1);
  return n;
}

std::string NormaliseSheetText(std::string_view text) {
  // Replaced first, so the search and the splitting below need to know only one kind of dash.
  std::string t = ReplaceAll(text, "－", "-");
  const std::size_t dash = t.find('-');
  if (dash == std::string::npos) return t;
  const std::string head = t.substr(0, dash);
  std::string tail = t.substr(dash + 1);
  std::vector<std::string> parts;
  for (std::size_t s = 0;;) {
    const std::size_t e = tail.find('-', s);
    // A dash at the end yields an empty part, which is padded to zeros: "1-2-" becomes
    // 001-002-000.
    parts.push_back(tail.substr(s, e == std::string::npos ? std::string::npos : e - s));
    if (e == std::string::npos) break;
    s = e + 1;
  }
  if (parts.size() == 2) {
    tail = ZeroPad(parts[0], 3) + "-" + ZeroPad(parts[1], 3);
  } else if (parts.size() == 3) {
    tail = ZeroPad(parts[0], 3) + "-" + ZeroPad(parts[1], 3) + "-" + ZeroPad(parts[2], 3);
  }
  // Padding the tail matters when it is a single part, as in "1-2"; a tail of two or three parts
  // is already longer than three characters. With four or more parts the tail stays as written:
  // "1-2-3-4-5" gives 001-2-3-4-5.
  return ZeroPad(head, 3) + "-" + ZeroPad(tail, 3);
}

}  // namespace vorn
