/*
 * Turns the students of a stored score sheet, or of a grading run in memory, into the same kind of
 * entries. For a sheet, ReadResultRun streams the cells through a visitor that gathers one row at
 * a time and makes it an entry when a cell of another row arrives. No later cell closes the last
 * row, so Finish must run before header_ok and entries are read. Numeric totals from both sources
 * go through Fixed2, so they have the same text form.
 */
#include "report/result_runs.h"

#include <charconv>
#include <string_view>

#include "common/text.h"
#include "exam/answer_import.h"
#include "report/result_workbook.h"

namespace vorn {

namespace {

constexpr std::uint32_t kNumberColumn = 0, kTotalColumn = 5, kRankColumn = 6;
constexpr const char* kSeparatorStart = "----------";

// The students' rows as they stream past: only the three columns that matter are kept, one row
// at a time, so that a result of a million students costs its entries and no more.
class ScoreSheetVisitor : public SheetVisitor {
 public:
  bool OnNumber(std::uint32_t row, std::uint32_t column, double value, CellKind kind) override {
    return Put(row, column, NumberCellText(value, kind), true, value);
  }
  bool OnText(std::uint32_t row, std::uint32_t column, std::string_view utf8, CellKind) override {
    return Put(row, column, Trim(utf8), false, 0.0);
  }
  // After the last cell.
  void Finish() { Flush(); }

  bool header_ok = false;
  std::vector<RunEntry> entries;

 private:
  struct Row {
    std::string number, total, rank;
    bool has_total = false;
  };
  bool Put(std::uint32_t row, std::uint32_t column, std::string text, bool number, double value) {
    if (done_) return true;
    // row_ starts at 0, so a sheet whose first cell lies lower still flushes an empty row 0, which
    // fails the header check.
    if (row != row_) {
      Flush();
      row_ = row;
      if (done_) return true;
    }
    if (column == kNumberColumn) current_.number = text;
    else if (column == kTotalColumn) {
      current_.total = number ? Fixed2(value) : text;
      current_.has_total = true;
    } else if (column == kRankColumn) current_.rank = text;
    return true;
  }
  void Flush() {
    if (done_) return;
    Row row = std::move(current_);
    current_ = Row();
    if (row_ == 0) {
      header_ok = row.number == "学号" && row.total == "总分" && row.rank == "名次";
      return;
    }
    // From the dashes on, done_ makes Put and Flush ignore everything, or the rows below would
    // become entries too.
    if (row.number.rfind(kSeparatorStart, 0) == 0) {
      done_ = true;
      return;
    }
    // A row with a total but no number is kept, with an empty number.
    if (row.number.empty() && !row.has_total) return;
    RunEntry entry;
    entry.number = std::move(row.number);
    entry.total = std::move(row.total);
    int value = 0;
    const auto [end, ec] = std::from_chars(row.rank.data(), row.rank.data() + row.rank.size(), value);
    // The whole text must be an integer: "12" gives 12, while "12a", an empty text or an
    // overflowing value gives 0.
    entry.rank = ec == std::errc() && end == row.rank.data() + row.rank.size() ? value : 0;
    entries.push_back(std::move(entry));
  }

  std::uint32_t row_ = 0;
  Row current_;
  bool done_ = false;
};

}  // namespace

WorkbookStatus ReadResultRun(WorkbookSource& source, std::vector<RunEntry>& out, std::string& problem) {
  out.clear();
  problem.clear();
  std::size_t index = 0;
  for (std::size_t i = 0; i < source.SheetCount(); ++i)
    if (source.SheetName(i) == kResultScoreSheetName) index = i;
  if (source.SheetCount() == 0) {
    problem = "工作簿中没有工作表";
    return {};
  }
  ScoreSheetVisitor visitor;
  WorkbookStatus status = source.ReadSheet(index, visitor);
  if (!status.ok()) return status;
  visitor.Finish();
  if (!visitor.header_ok) {
    problem = "不是统计结果工作簿：第一行应有“学号”“总分”“名次”";
    return {};
  }
  out = std::move(visitor.entries);
  return status;
}

std::vector<RunEntry> RunEntries(const GradingRun& run) {
  std::vector<RunEntry> out;
  const std::size_t n = run.marking.students.size();
  // Students and ranks are paired by index, so differing sizes give an empty list.
  if (run.ranks.size() != n) return out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    RunEntry entry;
    if (i < run.student_numbers.size()) entry.number = std::string(run.student_numbers[i].View());
    entry.total = Fixed2(run.marking.students[i].total);
    entry.rank = static_cast<int>(run.ranks[i]);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace vorn
