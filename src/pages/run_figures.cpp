/*
 * Gathers pointers into the session and its latest run as one GradedRun, from which the score
 * matrix and the reliability report are computed; the report details build on the latter. The
 * tables themselves are not copied, so a GradedRun must not outlive that run or the session's
 * answers.
 */
#include "pages/run_figures.h"

#include "pages/histogram_page.h"
#include "pages/page_framework.h"
#include "report/report_details.h"

namespace vorn {

GradedRun LastGradedRun(const PageFramework& framework) {
  GradedRun graded;
  const ExamSession& session = framework.Session();
  graded.answers = &session.Answers();
  if (const GradingRun* run = session.LatestRun()) {
    graded.result = &run->marking;
    // Equal revisions mean the marking still matches the answers: a run made at revision 4 is not
    // current at 5.
    graded.result_current = run->answers_revision == session.AnswersRevision();
    graded.run = run->number;
    graded.objective_indices = &run->objective_indices;
    graded.subjective_indices = &run->subjective_indices;
    graded.rules = &run->rules;
    graded.objective_items = &run->objective_items;
  }
  return graded;
}

ScoreMatrix BuildScoreMatrix(const PageFramework& framework) { return BuildScoreMatrix(LastGradedRun(framework)); }

ReliabilityReport ComputeReliability(const PageFramework& framework) {
  return ComputeReliability(LastGradedRun(framework), framework.ReliabilityMemo());
}

void FillReportDetails(const PageFramework& framework, ReportData& data) {
  data.exam_path = framework.Session().Definition().GetExamPath();
  if (const auto* hist = framework.FindPageAs<HistogramPage>(kPageHistogram)) TakeChartStyle(hist->Chart(), data);
  // The path and chart style are already set by here, so an empty class lacks only the computed
  // quality figures.
  if (data.student_count <= 0) {
    TakeQuality(nullptr, data);
    return;
  }
  const ReliabilityReport r = ComputeReliability(framework);
  TakeQuality(&r, data);
}

}  // namespace vorn
