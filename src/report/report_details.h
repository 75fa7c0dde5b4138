#pragma once
// What the native report shows beyond the temporary workbook __Tmp: the chart as the histogram
// page draws it (bar colours, display options), the exam's path (which the report must never
// replace) and the section 三、信度与试题质量. None of it goes into __Tmp or the result workbook.

#include "report/report_data.h"

namespace vorn {

class PageFramework;
struct ReliabilityReport;

// Adds those details to `data`, made by BuildReportData from the same pages. The reliability is
// computed from the grading page's answer table; when that no longer holds the students the
// statistics counted (edited after 统计), the section says so instead of showing other figures.
void FillReportDetails(PageFramework& framework, ReportData& data);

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
