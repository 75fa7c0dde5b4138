// Answers imported by their headers: the first sheet streamed once into staged rows, the
// header row read first to decide where each column goes.

#include "exam/answer_import.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "common/text.h"
#include "exam/answer_table.h"

namespace vorn {

namespace {

// Only the six ASCII blanks count. Bytes of multi-byte UTF-8 characters are 0x80 or higher and
// never match, so trimming cannot cut a character in half; an ideographic space is kept.
bool IsSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result points into the caller's text, so it must not outlive that text. Text made up only of
// blanks gives an empty view, because the second loop stops at b.
std::string_view TrimView(std::string_view t) {
  std::size_t b = 0, e = t.size();
  while (b < e && IsSpaceByte(t[b])) ++b;
  while (e > b && IsSpaceByte(t[e - 1])) --e;
  return t.substr(b, e - b);
}

// "－" starts with 0xEF; so do a few other characters, which NormaliseSheetText leaves alone.
bool MayHoldDash(std::string_view t) {
  return std::any_of(t.begin(), t.end(),
                     [](char c) { return c == '-' || static_cast<unsigned char>(c) == 0xEF; });
}

std::string NormaliseTrimmed(std::string_view t) {
  // The comparison is exact, so "null" stays a text. Callers trim first, which is why " NULL "
  // also reads as empty.
  if (t == "NULL") return std::string();
  return std::string(t);
}

// A header word as forms write it to line up, "姓　名" or "考 号", without its spaces (ASCII and
// the ideographic one).
std::string HeaderWord(std::string_view h) {
  std::string word = ReplaceAll(h, "\u3000", "");
  word.erase(std::remove(word.begin(), word.end(), ' '), word.end());
  return word;
}

bool IsNumberHeader(std::string_view h) {
  const std::string w = HeaderWord(h);
  return w == "考号" || w == "学号" || w == "准考证号";
}

// Where a sheet column goes.
enum Role : int { kIgnored = -1, kNumber = -2, kName = -3, kClass = -4 };

// Works as a small state machine: row 0 collects headers, the first later cell resolves them into
// roles, and each change of row number flushes the row before it. This relies on cells arriving in
// ascending row order with each row's cells together. The last row has no successor to flush it,
// so Finish must follow a successful read.
class ImportVisitor : public SheetVisitor {
 public:
  ImportVisitor(const GridTable& answers, AnswerImport& out)
      : answers_(answers), out_(out), width_(static_cast<std::size_t>(answers.GetColumnCount())) {}

  bool OnNumber(std::uint32_t row, std::uint32_t column, double value, CellKind kind) override {
    return OnCell(row, column, NumberCellText(value, kind));
  }
  bool OnText(std::uint32_t row, std::uint32_t column, std::string_view utf8, CellKind) override {
    return OnCell(row, column, utf8);
  }

  // After the read: the header row may have been all there was.
  void Finish() {
    if (!resolved_) Resolve();
    Flush();
  }

 private:
  bool OnCell(std::uint32_t row, std::uint32_t column, std::string_view text) {
    if (row == 0) {
      const std::string_view h = TrimView(text);
      // Blank headers are left out, so a column without a heading is neither listed as unknown nor
      // given a role other than number column.
      if (!h.empty()) headers_[static_cast<int>(column)] = std::string(h);
      return true;
    }
    if (!resolved_) Resolve();
    // The comparison is made in 64 bits so that -1, the mark for "between rows", equals no row
    // number.
    if (static_cast<std::int64_t>(row) != current_) {
      if (!Flush()) return false;
      Start(row);
    }
    // roles_ ends at the last headed column; cells to the right of it are treated as ignored.
    const int role = column < roles_.size() ? roles_[column] : kIgnored;
    switch (role) {
      case kIgnored:
        // Text in a column that is not imported still makes the row count as a student, so the row
        // is kept with its known cells blank.
        if (!TrimView(text).empty()) filled_ = true;
        return true;
      case kNumber:
        number_ = NormaliseNumberText(text);
        if (!number_.empty()) filled_ = true;
        return true;
      case kName:
      case kClass: {
        std::string& target = role == kName ? name_ : class_;
        target = std::string(TrimView(text));
        if (!target.empty()) filled_ = true;
        return true;
      }
      default:
        // A role that is not negative is a column of the answer table, 1 or more. Column 0 is
        // filled by Flush from number_.
        AnswerCell(static_cast<std::size_t>(role), text);
        return true;
    }
  }

  // The short path must give what NormaliseAnswerText would give, so it excludes "NULL" and
  // anything with a blank. "N ULL" takes the long path, loses its space and ends up empty.
  void AnswerCell(std::size_t col, std::string_view text) {
    // Most answers are a few letters or a score: those go in without a scratch string.
    const bool plain = text.size() <= CompactText::kInlineCapacity && text != "NULL" &&
                       std::none_of(text.begin(), text.end(), IsSpaceByte);
    CompactText& cell = cells_[col];
    if (plain) {
      cell.Assign(text);
    } else {
      cell.Assign(NormaliseAnswerText(text));
    }
    if (!cell.Empty()) filled_ = true;
  }

  void Start(std::uint32_t row) {
    // Rows the reader never reported hold no cell at all.
    out_.summary.skipped_empty_rows += static_cast<int>(row - static_cast<std::uint32_t>(last_) - 1);
    current_ = row;
    // Flush moved the previous cells away, so the row is rebuilt at full width; columns that get
    // no cell stay empty.
    cells_.assign(width_, CompactText());
    number_.clear();
    name_.clear();
    class_.clear();
    filled_ = false;
  }

  // Keeps the row being read, or counts it when it is empty. False when the import is full.
  bool Flush() {
    if (current_ < 0) return true;
    // Set for empty rows too, otherwise Start would count the same row a second time as a gap.
    last_ = current_;
    current_ = -1;
    if (!filled_) {
      ++out_.summary.skipped_empty_rows;
      return true;
    }
    // Tested after the empty-row case, so blank rows behind the last permitted student do not mark
    // the import as truncated.
    if (static_cast<int>(out_.rows.size()) >= kMaxImportedStudents) {
      out_.summary.truncated = true;
      return false;
    }
    if (width_ > 0) cells_[0].Assign(number_);
    out_.rows.push_back(std::move(cells_));
    // Pushed together with the row, so attributes[i] belongs to rows[i]. Resolve has settled
    // keep_attributes_ before the first row is flushed.
    if (keep_attributes_) out_.attributes.push_back({std::move(name_), std::move(class_)});
    return true;
  }

  // Settles the number column first, then maps item keys to table columns, then gives each
  // remaining header its role. It runs once, when row 0 is complete.
  void Resolve() {
    resolved_ = true;
    AnswerImportSummary& s = out_.summary;
    // The map is ordered by column, so its last key is the rightmost header: headers in 0, 2 and 5
    // give six roles. Without headers one role remains, for column 0 as the number column.
    int extent = headers_.empty() ? 1 : headers_.rbegin()->first + 1;
    roles_.assign(static_cast<std::size_t>(std::max(extent, 1)), kIgnored);

    s.number_column = 0;
    // Columns are visited from left to right and the first number header wins. A later one, such
    // as 学号 after 考号, is looked up as an item key like any other header.
    for (const auto& [col, h] : headers_) {
      if (IsNumberHeader(h)) {
        s.number_column = col;
        break;
      }
    }
    if (auto it = headers_.find(s.number_column); it != headers_.end()) s.number_header = it->second;
    roles_[static_cast<std::size_t>(s.number_column)] = kNumber;

    std::unordered_map<std::string, int> key_column;
    for (int c = 1; c < answers_.GetColumnCount(); ++c) {
      const std::string_view key = answers_.ItemTextView(kAnswerKeyRow, c);
      // emplace keeps the first column when two share a key.
      if (!key.empty()) key_column.emplace(std::string(key), c);
    }
    std::vector<bool> filled(static_cast<std::size_t>(answers_.GetColumnCount()), false);
    for (const auto& [col, h] : headers_) {
      if (col == s.number_column) continue;
      Role role = kIgnored;
      const std::string word = HeaderWord(h);
      if (word == "姓名" && s.name_column < 0) {
        s.name_column = col;
        role = kName;
      } else if (word == "班级" && s.class_column < 0) {
        s.class_column = col;
        role = kClass;
      }
      if (role != kIgnored) {
        roles_[static_cast<std::size_t>(col)] = role;
        continue;
      }
      // A header "1-2" is looked up as "001-002", while a header "3" is looked up as it stands.
      const auto it = key_column.find(NormaliseHeaderKey(h));
      // A second column for the same item fills nothing: the first one's answers stand.
      if (it != key_column.end() && !filled[static_cast<std::size_t>(it->second)]) {
        filled[static_cast<std::size_t>(it->second)] = true;
        roles_[static_cast<std::size_t>(col)] = it->second;
        s.items.push_back({col, h, it->first});
      } else {
        s.unknown.push_back({col, h, std::string()});
      }
    }
    for (int c = 1; c < answers_.GetColumnCount(); ++c) {
      const std::string_view key = answers_.ItemTextView(kAnswerKeyRow, c);
      if (!key.empty() && !filled[static_cast<std::size_t>(c)]) s.missing_items.emplace_back(key);
    }
    keep_attributes_ = s.name_column >= 0 || s.class_column >= 0;
  }

  const GridTable& answers_;
  AnswerImport& out_;
  const std::size_t width_;
  std::map<int, std::string> headers_;
  // Indexed by sheet column; holds a Role or the answer table column to fill.
  std::vector<int> roles_;
  bool resolved_ = false;
  bool keep_attributes_ = false;
  std::int64_t current_ = -1;  // the sheet row being read; -1 between rows
  std::int64_t last_ = 0;      // the last sheet row read (the header row to begin with)
  // Indexed by answer table column, not by sheet column.
  std::vector<CompactText> cells_;
  std::string number_, name_, class_;
  bool filled_ = false;
};

}  // namespace

std::string NormaliseNumberText(std::string_view text) { return NormaliseTrimmed(TrimView(text)); }

std::string NormaliseAnswerText(std::string_view text) {
  // Only ASCII spaces inside the text are removed, so "A B" becomes "AB" while an inner tab stays.
  // They go before the "NULL" test.
  if (std::find(text.begin(), text.end(), ' ') == text.end()) return NormaliseNumberText(text);
  std::string t(text);
  t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
  return NormaliseNumberText(t);
}

std::string NormaliseHeaderKey(std::string_view text) {
  std::string t = NormaliseAnswerText(text);
  return MayHoldDash(t) ? NormaliseSheetText(t) : t;
}

std::string NumberCellText(double value, CellKind kind) {
  // Converting a double outside the range of long long is undefined, so the bounds stay just
  // inside it. NaN fails both comparisons and takes the real path.
  if (kind == CellKind::kInt && value >= -9.2e18 && value <= 9.2e18)
    return FormatInt(static_cast<long long>(value));
  return FormatRealTrimmed(value);
}

std::string SheetColumnName(int column) {
  std::string name;
  // Letters count from 1 rather than 0, hence the - 1 at each step: 27 gives 'B', then 27 / 26 - 1
  // = 0 gives 'A', so "AB". A negative column gives an empty name.
  for (long long c = column; c >= 0; c = c / 26 - 1) name.insert(name.begin(), static_cast<char>('A' + c % 26));
  return name;
}

std::vector<std::string> ImportWarnings(const AnswerImportSummary& summary) {
  std::vector<std::string> lines;
  for (const ImportColumn& c : summary.unknown)
    lines.push_back("未知的列 " + SheetColumnName(c.column) + " '" + c.header + "' 未导入");
  for (const std::string& key : summary.missing_items) lines.push_back("试题 " + key + " 没有对应的列");
  if (summary.truncated)
    lines.push_back("超出 " + FormatInt(kMaxImportedStudents) + " 名学生, 其余各行未导入");
  return lines;
}

WorkbookStatus ReadAnswerImport(WorkbookSource& source, const GridTable& answers, AnswerImport& out) {
  // Cleared first, so a failed read leaves no rows from an earlier import behind.
  out = AnswerImport();
  if (!source.Damage().ok()) return source.Damage();
  if (source.SheetCount() == 0) return {WorkbookError::kNotAWorkbook, "no sheet"};
  ImportVisitor visitor(answers, out);
  WorkbookStatus status = source.ReadSheet(0, visitor);
  // A full import stops the reader on purpose.
  if (status.error == WorkbookError::kCancelled && out.summary.truncated) status = WorkbookStatus();
  if (!status.ok()) return status;
  // After a truncated read this adds no row, since Flush had already reset current_ before it
  // refused.
  visitor.Finish();
  out.summary.students = static_cast<int>(out.rows.size());
  return status;
}

// The staged rows were laid out for the table's columns at reading time, so the item layout must
// not change between ReadAnswerImport and this call.
void ApplyAnswerImport(AnswerImport& import, ExamSession& session) {
  GridTable& table = session.Answers();
  table.BeginUpdate();
  // Drops the former students before the new rows are appended below the headers.
  table.SetRowCount(kAnswerHeaderRows);
  // The question numbers of a sheet read by position describe the previous file only.
  for (int c = 1; c < table.GetColumnCount(); ++c)
    if (!table.ItemTextView(kAnswerSheetRow, c).empty()) table.SetItemText(kAnswerSheetRow, c, "");
  table.ReserveRows(kAnswerHeaderRows + static_cast<int>(import.rows.size()));
  for (std::vector<CompactText>& row : import.rows) table.AppendRow(std::move(row));
  table.EndUpdate();
  import.rows.clear();
  import.rows.shrink_to_fit();
  // An import without name and class columns has an empty list here, which also clears the
  // previous students' names and classes.
  session.Students() = std::move(import.attributes);
  import.attributes.clear();
}

}  // namespace vorn
