// The roster sheet of the exam workbook: read by joining on the examination number, written
// from the answer table's rows.

#include "exam/roster_sheet.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "common/text.h"
#include "exam/answer_import.h"
#include "exam/answer_table.h"
#include "xls/xls_workbook.h"

namespace vorn {

namespace {

// The position is the sheet column: reading relies on the same order and never looks at the
// heading texts.
constexpr const char* kRosterHeadings[3] = {"考号", "姓名", "班级"};
// An .xls sheet has 65,536 rows and the headings take the first, which leaves 65,535 for students.
constexpr unsigned kXlsRosterRows = 65535;

// Collects number -> attributes; the first row of a number wins.
class RosterVisitor : public SheetVisitor {
 public:
  explicit RosterVisitor(std::unordered_map<std::string, StudentAttributes>& out) : out_(out) {}

  bool OnNumber(std::uint32_t row, std::uint32_t column, double value, CellKind kind) override {
    return OnCell(row, column, NumberCellText(value, kind));
  }
  bool OnText(std::uint32_t row, std::uint32_t column, std::string_view utf8, CellKind) override {
    return OnCell(row, column, utf8);
  }
  // Flush otherwise runs only when a cell of another row arrives, so the last row stays pending
  // until this is called after the read.
  void Finish() { Flush(); }

 private:
  // Gathers one row's cells until the row number changes, which relies on the cells of a row
  // arriving together. Row 0 holds the headings and is skipped, so the initial row_ of 0 matches
  // no student row and the first Flush finds nothing to store.
  bool OnCell(std::uint32_t row, std::uint32_t column, std::string_view text) {
    if (row == 0 || column > 2) return true;
    if (row != row_) {
      Flush();
      row_ = row;
    }
    if (column == 0) number_ = NormaliseNumberText(text);
    else if (column == 1) attributes_.name = Trim(text);
    else attributes_.class_name = Trim(text);
    return true;
  }
  // A row without a number is dropped with its name and class. The members are reset afterwards
  // because emplace may have moved from them, and so that a row lacking a name does not inherit
  // the one above.
  void Flush() {
    if (!number_.empty()) out_.emplace(std::move(number_), std::move(attributes_));
    number_.clear();
    attributes_ = StudentAttributes();
  }

  std::unordered_map<std::string, StudentAttributes>& out_;
  std::uint32_t row_ = 0;
  std::string number_;
  StudentAttributes attributes_;
};

}  // namespace

bool HasRoster(const std::vector<StudentAttributes>& students) {
  for (const StudentAttributes& s : students)
    if (!s.name.empty() || !s.class_name.empty()) return true;
  return false;
}

int FindRosterSheet(const WorkbookSource& source) {
  for (std::size_t i = kFirstRosterSheetIndex; i < source.SheetCount(); ++i)
    if (source.SheetName(i) == kRosterSheetName) return static_cast<int>(i);
  return -1;
}

// Entry i of `students` belongs to answer row kAnswerHeaderRows + i. A roster sheet with headings
// only leaves `students` empty rather than filled with blanks.
WorkbookStatus ReadRoster(WorkbookSource& source, const GridTable& answers,
                          std::vector<StudentAttributes>& students) {
  students.clear();
  const int index = FindRosterSheet(source);
  if (index < 0) return {};
  std::unordered_map<std::string, StudentAttributes> roster;
  RosterVisitor visitor(roster);
  WorkbookStatus status = source.ReadSheet(static_cast<std::size_t>(index), visitor);
  if (!status.ok()) return status;
  visitor.Finish();
  if (roster.empty()) return status;
  const int n = StudentCount(answers);
  students.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Copied, not moved, so that two answer rows with the same number both get the name and class.
    const auto it = roster.find(std::string(answers.ItemTextView(kAnswerHeaderRows + i, 0)));
    if (it != roster.end()) students[static_cast<std::size_t>(i)] = it->second;
  }
  return status;
}

bool WriteRosterSheet(XlsWorksheet& sheet, const GridTable& answers,
                      const std::vector<StudentAttributes>& students) {
  // Empty texts create no cell. The length cap counts UTF-16 units, so the cut comes after the
  // conversion.
  auto put = [&](unsigned row, unsigned col, std::string_view text) {
    if (text.empty()) return;
    if (XlsCell* cell = sheet.CellAt(row, col)) {
      std::u16string wide = Utf8ToUtf16(text);
      if (wide.size() > kXlsMaxTextLength) wide.resize(kXlsMaxTextLength);
      cell->SetWideText(wide);
    }
  };
  for (unsigned c = 0; c < 3; ++c) put(0, c, kRosterHeadings[c]);
  const int n = StudentCount(answers);
  const unsigned rows = std::min<unsigned>(static_cast<unsigned>(n), kXlsRosterRows);
  for (unsigned i = 0; i < rows; ++i) {
    put(i + 1, 0, answers.ItemTextView(kAnswerHeaderRows + static_cast<int>(i), 0));
    // `students` may be shorter than the answer table, even empty; the remaining rows then carry
    // the number alone.
    if (i < students.size()) {
      put(i + 1, 1, students[i].name);
      put(i + 1, 2, students[i].class_name);
    }
  }
  return static_cast<unsigned>(n) <= kXlsRosterRows;
}

bool WriteRosterSheet(WorkbookSink& sink, const GridTable& answers,
                      const std::vector<StudentAttributes>& students) {
  if (!sink.AddSheet(kRosterSheetName)) return false;
  for (unsigned c = 0; c < 3; ++c)
    if (!sink.WriteText(0, c, kRosterHeadings[c])) return false;
  const int n = StudentCount(answers);
  // Student i goes to sheet row i + 1, below the headings. No row cap is applied here; the first
  // refused write ends the work with false.
  for (int i = 0; i < n; ++i) {
    const auto row = static_cast<std::uint32_t>(i + 1);
    const std::string_view number = answers.ItemTextView(kAnswerHeaderRows + i, 0);
    if (!number.empty() && !sink.WriteText(row, 0, number)) return false;
    if (static_cast<std::size_t>(i) >= students.size()) continue;
    const StudentAttributes& s = students[static_cast<std::size_t>(i)];
    if (!s.name.empty() && !sink.WriteText(row, 1, s.name)) return false;
    if (!s.class_name.empty() && !sink.WriteText(row, 2, s.class_name)) return false;
  }
  return true;
}

}  // namespace vorn
