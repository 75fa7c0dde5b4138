#pragma once
// What the native report shows beyond the temporary workbook __Tmp: the chart as the histogram
// page draws it (bar colours, display options), the exam's path (which the report must never
// replace) and the section 三、信度与试题质量. None of it goes into __Tmp or the result workbook.

#include "report/report_data.h"

namespace vorn {

class BarChart;
struct ReliabilityReport;

// The chart's bar colours and display options, as the histogram shows them, into `data`.
void TakeChartStyle(const BarChart& chart, ReportData& data);

// The section 三、信度与试题质量 into `data` (made by BuildReportData). Without students or
// figures it says the exam is not graded; when the figures count other students than the
// statistics did (answers edited after 统计), it says so instead of showing them.
void TakeQuality(const ReliabilityReport* reliability, ReportData& data);

// The texts of 三、信度与试题质量: the paper's figures, the item table with its flags and the
// options of the objective items for the upper and lower groups. An item's difficulty is judged
// by its 得分率 (mean score / full score); the 27% groups' difficulty has a column of its own.
// With fewer than four students the groups' figures are "—" and raise no flag.
ReportQuality QualitySection(const ReliabilityReport& report);

// The headings of the report's item table, the flags last.
std::vector<std::string> ReportItemHeadings();

// The report's reading of the item flags: an item whose key names no single option (several
// letters) has no wrong option on its own, so its options carry no distractor flag.
ReliabilityReport WithoutMultipleAnswerFlags(ReliabilityReport report);

// Objective items with at most this many options get one column per option in the option
// table; with more, one row per option keeps the table inside the page.
inline constexpr int kMaxOptionColumns = 8;

}  // namespace vorn
