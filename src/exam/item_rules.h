#pragma once
// The scoring rules of the exam applied to the answer table's item columns: what marking, the
// item analyses, the report and `check` need to know of every column's rule, worked out from
// the table's header rows (key, kind, score value, standard answer) and the session's rules.

#include <string>
#include <vector>

#include "common/grid_table.h"
#include "exam/paper_definition.h"
#include "exam/scoring_rules.h"

namespace vorn {

struct ColumnRules {
  // One per column of the answer table (column 0 and columns without an item hold the
  // default 全对); empty when the exam has no rules, which marks as before rules existed.
  std::vector<ItemRule> columns;
  // What resolution found (rules that cannot apply, rows naming no item), in row order.
  std::vector<RuleIssue> issues;
  // The score values of the 作废 items, summed in single precision in column order: what
  // leaves 试卷总分.
  float voided_score = 0.0f;
  bool Empty() const { return columns.empty(); }
  // The rule of column `col`; the default for a column out of range or an exam without rules.
  const ItemRule& Of(int col) const;
};

// The rule of every item column of `answers` (a table shaped as exam/answer_table.h).
ColumnRules ResolveColumnRules(const GridTable& answers, const ScoringRules& rules);

// The histogram's settings once the voided items have left the paper: the paper total less
// their score values, and the segment count derived from that total as the definition derives
// it from its own. The definition's settings as they are when nothing is voided.
HistogramSettings HistogramWithoutVoided(const PaperDefinition& definition, const ColumnRules& rules);

}  // namespace vorn
