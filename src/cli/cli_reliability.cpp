/*
 * Prints the reliability figures of the graded run on stdout: label and value pairs first, then a
 * tab-separated table with one row per item.
 */
#include "cli/cli_reliability.h"

#include "cli/cli_ui.h"

#include <cstdio>
#include <string>
#include <vector>

#include "pages/page_framework.h"
#include "pages/run_figures.h"
#include "report/report_details.h"
#include "stats/reliability.h"

namespace vorn::cli {

void PrintReliability(PageFramework& framework) {
  // The same reading of the flags as the report's.
  const ReliabilityReport r = WithoutMultipleAnswerFlags(ComputeReliability(framework));
  // Without students not even the heading appears, so the caller can call this unconditionally.
  if (r.students == 0) return;
  std::printf("\n信度与试题质量\n");
  for (const auto& [label, value] : ReliabilitySummaryRows(r)) std::printf("%s\t%s\n", label.c_str(), value.c_str());
  std::printf("\n");
  PrintTabRow(ItemQualityHeadings());
  for (const ItemQuality& item : r.item_quality) PrintTabRow(ItemQualityRow(item));
  std::fflush(stdout);
}

}  // namespace vorn::cli
