#pragma once
// The scoring rules kept with the exam: a sheet "评分规则" (题号, 规则, 部分分, 备选答案) after
// the exam workbook's four sheets, found by name like the roster. It is written only when it
// holds a rule, so an exam without rules keeps its sheets as they were.

#include <string>
#include <vector>

#include "common/workbook_io.h"
#include "exam/scoring_rules.h"

namespace vorn {

// The index of the rules sheet of `source`, found by name after the fourth sheet; -1 when none.
int FindRulesSheet(const WorkbookSource& source);

// More rows than this are not read (a warning says so): a paper has a few hundred items.
inline constexpr unsigned kMaxRuleSheetRows = 10000;

// Reads the rules sheet of `source` into `out` (replaced). Without the sheet `out` is empty
// and the result ok; a sheet that cannot be read is returned as not ok with `out` empty.
WorkbookStatus ReadRulesSheet(WorkbookSource& source, RuleSheet& out);

// The issues of a sheet as one message for the load, each on its own line; empty without any.
std::string RuleIssuesText(const std::vector<RuleIssue>& issues);

// Adds the sheet to `sink` and writes the rules, every cell as text; false when the writer
// refused. The caller writes it only for rules that are not empty.
bool WriteRulesSheet(WorkbookSink& sink, const ScoringRules& rules);

}  // namespace vorn
