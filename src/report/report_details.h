#pragma once
// What the native report shows beyond the temporary workbook __Tmp: the chart as the histogram
// page draws it (bar colours, display options), the exam's path (which the report must never
// replace) and the section 三、信度与试题质量. None of it goes into __Tmp or the result workbook.

#include "report/report_data.h"

namespace vorn {

class PageFramework;

// Adds those details to `data`, made by BuildReportData from the same pages.
void FillReportDetails(PageFramework& framework, ReportData& data);

}  // namespace vorn
