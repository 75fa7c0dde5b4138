#include "pages/run_figures.h"

#include "pages/grading_page.h"
#include "pages/histogram_page.h"
#include "pages/objective_items_page.h"
#include "pages/page_framework.h"
#include "pages/paper_setup_page.h"
#include "pages/subjective_items_page.h"
#include "report/report_details.h"

namespace vorn {

GradedRun LastGradedRun(const PageFramework& framework) {
  GradedRun run;
  const auto* grading = framework.FindPageAs<GradingPage>(kPageGrading);
  if (!grading) return run;
  run.answers = &grading->AnswerTable();
  run.result = &grading->LastResult();
  run.result_current = grading->GradedTableCurrent();
  run.run = grading->GradingRun();
  if (const auto* obj = framework.FindPageAs<ObjectiveItemsPage>(kPageObjective))
    run.objective_indices = &obj->LastIndices();
  if (const auto* sub = framework.FindPageAs<SubjectiveItemsPage>(kPageSubjective))
    run.subjective_indices = &sub->LastIndices();
  return run;
}

ScoreMatrix BuildScoreMatrix(const PageFramework& framework) { return BuildScoreMatrix(LastGradedRun(framework)); }

ReliabilityReport ComputeReliability(const PageFramework& framework) {
  const auto* grading = framework.FindPageAs<GradingPage>(kPageGrading);
  if (!grading) return ComputeReliability(ScoreMatrix{});
  return ComputeReliability(LastGradedRun(framework), grading->ReliabilityMemo());
}

void FillReportDetails(const PageFramework& framework, ReportData& data) {
  if (const auto* setup = framework.FindPageAs<PaperSetupPage>(kPageSetup)) data.exam_path = setup->GetExamPath();
  if (const auto* hist = framework.FindPageAs<HistogramPage>(kPageHistogram)) TakeChartStyle(hist->Chart(), data);
  if (data.student_count <= 0) {
    TakeQuality(nullptr, data);
    return;
  }
  const ReliabilityReport r = ComputeReliability(framework);
  TakeQuality(&r, data);
}

}  // namespace vorn
