#pragma once
// The students of an earlier export read back from its result workbook's score sheet, so that
// a new grading run can be compared with it (exam/scoring_rules.h: CompareRuns).

#include <string>
#include <vector>

#include "common/workbook_io.h"
#include "exam/grading_run.h"
#include "exam/scoring_rules.h"

namespace vorn {

// The score sheet (by name, else the first sheet) of a result workbook: one entry per student
// row, from row 1 to the row of dashes that begins the statistics, with the examination number
// (column 学号), the total (column 总分) as its "%0.2f" text, and the rank (column 名次, 0 when
// the cell holds none). `problem` (Chinese) says why a sheet is not a score sheet; the status
// is then ok and `out` empty.
WorkbookStatus ReadResultRun(WorkbookSource& source, std::vector<RunEntry>& out, std::string& problem);

// The students of a grading run as CompareRuns takes them; empty before the statistics.
std::vector<RunEntry> RunEntries(const GradingRun& run);

}  // namespace vorn
