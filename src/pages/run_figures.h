#pragma once
// The figures of the last grading run as the pages hold them: the answer table and marking
// result of the grading page with the indices of the two item pages, and what the native
// report adds from the setup and histogram pages.

#include "report/report_data.h"
#include "stats/reliability.h"

namespace vorn {

class PageFramework;

// The grading page's last run; empty (no answer table) without a grading page.
GradedRun LastGradedRun(const PageFramework& framework);

// BuildScoreMatrix and ComputeReliability of LastGradedRun; the report of a run is kept by the
// grading page until the next run or an answer change.
ScoreMatrix BuildScoreMatrix(const PageFramework& framework);
ReliabilityReport ComputeReliability(const PageFramework& framework);

// Adds to `data` (made by BuildReportData from the same pages) the exam's path, the chart as
// the histogram page draws it and the section 三、信度与试题质量.
void FillReportDetails(const PageFramework& framework, ReportData& data);

}  // namespace vorn
