#include "report/report_details.h"

#include <cstddef>

#include "app/page_framework.h"
#include "app/page_numbers.h"
#include "chart/bar_chart_ctrl.h"
#include "exam/paper_setup.h"
#include "stats/bar_chart_form.h"

namespace vorn {

void FillReportDetails(PageFramework& fw, ReportData& data) {
  if (const auto* setup = fw.FindPageAs<CPaperSetup>(kPageSetup)) data.exam_path = setup->GetExamPath();
  if (const auto* hist = fw.FindPageAs<CBarChartCtrlForm>(kPageHistogram)) {
    const CBarChartCtrl& chart = hist->Chart();
    // The bars came from this chart; colours are matched by position only while the two agree.
    const std::vector<ChartBar>& bars = chart.Bars();
    if (bars.size() == data.bars.size())
      for (std::size_t i = 0; i < bars.size(); ++i) data.bars[i].colour = bars[i].colour;
    data.chart_style.grid_lines = chart.GridLines();
    data.chart_style.bar_text = chart.BarTextOn();
    data.chart_style.percentages = chart.TextMode() == CBarChartCtrl::BarTextMode::kPercentages;
    data.chart_style.bar_labels = chart.BarLabels();
  }
}

}  // namespace vorn
