/*
 * Moves scoring rules between a workbook sheet and their parsed form. On reading, a visitor
 * collects the cells as rows of texts, which are laid out by sheet row and handed to
 * ParseScoringRules; the issues found travel with the result and can be joined into one message.
 * On writing, ScoringRuleSheetRows supplies the rows of texts and each filled cell goes to the
 * sink.
 */
#include "exam/rules_sheet.h"

#include <cstdint>
#include <map>
#include <string_view>

#include "common/text.h"
#include "exam/answer_import.h"
#include "exam/roster_sheet.h"

namespace vorn {

namespace {

// The sheet as rows of texts; headers may stand in any column, so a few more than four are kept.
class RuleRowsVisitor : public SheetVisitor {
 public:
  static constexpr std::uint32_t kColumns = 16;

  bool OnNumber(std::uint32_t row, std::uint32_t column, double value, CellKind kind) override {
    return Put(row, column, NumberCellText(value, kind));
  }
  bool OnText(std::uint32_t row, std::uint32_t column, std::string_view utf8, CellKind) override {
    return Put(row, column, std::string(utf8));
  }

  std::map<std::uint32_t, std::vector<std::string>> rows;
  bool cut = false;

 private:
  // Cells may come in any order: a first cell in column 3 makes a row of four texts, the other
  // three empty. Rows count from 0, so index 10000, the 10,001st row, is the first one dropped and
  // sets `cut`.
  bool Put(std::uint32_t row, std::uint32_t column, std::string text) {
    if (column >= kColumns) return true;
    if (row >= kMaxRuleSheetRows) {
      cut = true;
      return true;
    }
    std::vector<std::string>& cells = rows[row];
    if (cells.size() <= column) cells.resize(column + 1);
    cells[column] = std::move(text);
    return true;
  }
};

}  // namespace

int FindRulesSheet(const WorkbookSource& source) {
  for (std::size_t i = kFirstRosterSheetIndex; i < source.SheetCount(); ++i)
    if (source.SheetName(i) == kRulesSheetName) return static_cast<int>(i);
  return -1;
}

WorkbookStatus ReadRulesSheet(WorkbookSource& source, RuleSheet& out) {
  // Cleared before anything can return, so a missing or unreadable sheet leaves no earlier rules
  // behind.
  out = RuleSheet();
  const int index = FindRulesSheet(source);
  if (index < 0) return {};
  RuleRowsVisitor visitor;
  WorkbookStatus status = source.ReadSheet(static_cast<std::size_t>(index), visitor);
  if (!status.ok()) return status;
  // Rows keep their sheet numbers, so that the messages name the row the user sees; rows the
  // sheet does not hold read as empty and are skipped by the parser.
  std::vector<std::vector<std::string>> rows;
  // The map is ordered, so its last key is the highest row: 7 gives 8 rows. An empty map has no
  // last key, hence the test.
  if (!visitor.rows.empty()) rows.resize(visitor.rows.rbegin()->first + 1);
  for (auto& [row, cells] : visitor.rows) rows[row] = std::move(cells);
  out = ParseScoringRules(rows);
  // Added after parsing, because the assignment from the parser replaces the whole of `out`,
  // issues included.
  if (visitor.cut) {
    out.issues.push_back({false, static_cast<int>(kMaxRuleSheetRows) + 1,
                          "评分规则第" + FormatInt(static_cast<int>(kMaxRuleSheetRows) + 1) +
                              "行起未读取：最多读取" + FormatInt(static_cast<int>(kMaxRuleSheetRows)) + "行"});
  }
  return status;
}

std::string RuleIssuesText(const std::vector<RuleIssue>& issues) {
  std::string text;
  for (const RuleIssue& issue : issues) {
    if (!text.empty()) text += '\n';
    text += issue.message;
  }
  return text;
}

bool WriteRulesSheet(WorkbookSink& sink, const ScoringRules& rules) {
  if (!sink.AddSheet(kRulesSheetName)) return false;
  const std::vector<std::vector<std::string>> rows = ScoringRuleSheetRows(rules);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      // Skipping an empty cell does not shift the others, since each write names its own column.
      if (rows[r][c].empty()) continue;
      if (!sink.WriteText(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c), rows[r][c])) return false;
    }
  }
  return true;
}

}  // namespace vorn
