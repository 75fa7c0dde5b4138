#include "report/result_runs.h"

#include <charconv>
#include <map>
#include <string_view>

#include "common/text.h"
#include "exam/answer_import.h"
#include "report/result_workbook.h"

namespace vorn {

namespace {

constexpr std::uint32_t kNumberColumn = 0, kTotalColumn = 5, kRankColumn = 6;
constexpr const char* kSeparatorStart = "----------";

struct ScoreCell {
  bool number = false;
  double value = 0.0;
  std::string text;
};

// The first seven columns of every row, as read.
class ScoreSheetVisitor : public SheetVisitor {
 public:
  bool OnNumber(std::uint32_t row, std::uint32_t column, double value, CellKind kind) override {
    if (column <= kRankColumn) cells[{row, column}] = {true, value, NumberCellText(value, kind)};
    return true;
  }
  bool OnText(std::uint32_t row, std::uint32_t column, std::string_view utf8, CellKind) override {
    if (column <= kRankColumn) cells[{row, column}] = {false, 0.0, Trim(utf8)};
    return true;
  }
  const ScoreCell* At(std::uint32_t row, std::uint32_t column) const {
    const auto it = cells.find({row, column});
    return it == cells.end() ? nullptr : &it->second;
  }
  std::map<std::pair<std::uint32_t, std::uint32_t>, ScoreCell> cells;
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
  auto text = [&](std::uint32_t row, std::uint32_t col) {
    const ScoreCell* cell = visitor.At(row, col);
    return cell ? cell->text : std::string();
  };
  if (text(0, kNumberColumn) != "学号" || text(0, kTotalColumn) != "总分" || text(0, kRankColumn) != "名次") {
    problem = "不是统计结果工作簿：第一行应有“学号”“总分”“名次”";
    return {};
  }
  const std::uint32_t last = visitor.cells.empty() ? 0 : visitor.cells.rbegin()->first.first;
  for (std::uint32_t row = 1; row <= last; ++row) {
    const std::string number = text(row, kNumberColumn);
    if (number.rfind(kSeparatorStart, 0) == 0) break;
    const ScoreCell* total = visitor.At(row, kTotalColumn);
    if (number.empty() && !total) continue;
    RunEntry entry;
    entry.number = number;
    if (total) entry.total = total->number ? Fixed2(total->value) : total->text;
    const std::string rank = text(row, kRankColumn);
    int value = 0;
    const auto [end, ec] = std::from_chars(rank.data(), rank.data() + rank.size(), value);
    entry.rank = ec == std::errc() && end == rank.data() + rank.size() ? value : 0;
    out.push_back(std::move(entry));
  }
  return status;
}

std::vector<RunEntry> RunEntries(const GradingRun& run) {
  std::vector<RunEntry> out;
  const std::size_t n = run.marking.students.size();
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
