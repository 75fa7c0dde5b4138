#pragma once
// The figures of the session's last grading run: its answer table, marking result and item
// indices, and what the native report adds from the histogram page's chart.

#include "report/report_data.h"
#include "stats/reliability.h"

namespace vorn {

class PageFramework;

// The session's answer table and its latest run (no result before the first run).
GradedRun LastGradedRun(const PageFramework& framework);

// BuildScoreMatrix and ComputeReliability of LastGradedRun; the report of a run is kept by the
// framework (ReliabilityMemo) until the next run or an answer change.
ScoreMatrix BuildScoreMatrix(const PageFramework& framework);
ReliabilityReport ComputeReliability(const PageFramework& framework);

// Adds to `data` (made by BuildReportData from the same pages) the exam's path, the chart as
// the histogram page draws it and the section 三、信度与试题质量.
void FillReportDetails(const PageFramework& framework, ReportData& data);

}  // namespace vorn
