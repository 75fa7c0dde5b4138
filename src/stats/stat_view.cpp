/*
 * Keeps the score table of the statistics page and feeds it to the calculations. A run hands the
 * table and the setup page's values to ComputeScoreStatistics, which appends its rows to that same
 * table; the entry list stays here and the sorted totals move on to the histogram page. Clearing
 * resets the table, both item pages and the chart together. Export is handled here, while
 * histogram commands go to the chart page.
 */
#include "stats/stat_view.h"

#include "app/page_framework.h"
#include "exam/paper_setup.h"
#include "report/export.h"
#include "stats/bar_chart_form.h"
#include "stats/obj_stat_view.h"
#include "stats/sub_stat_view.h"

namespace vorn {

CStatView::CStatView(PageFramework& framework) : Page(framework, kPageStatistics) {}

CStatView::~CStatView() = default;

void CStatView::OnInitialUpdate() { CreateScoreTable(); }

void CStatView::CreateScoreTable() {
  // Start-up, a run and a clear all come through here, so whichever is first builds the header and
  // later calls leave existing rows alone.
  if (table_created_) return;
  table_created_ = true;
  table_.SetEditable(false);
  table_.SetDefaultBkColour(kLightYellow);
  table_.SetRowCount(1);
  table_.SetColumnCount(kScoreColumnCount);
  table_.SetFixedRowCount(1);
  table_.SetFixedColumnCount(0);
  static const char* const kHeaders[kScoreColumnCount] = {
      "学号", "客观题得分", "比例", "主观题得分", "比例", "总分", "名次"};
  for (int c = 0; c < kScoreColumnCount; ++c) table_.SetItemText(0, c, kHeaders[c]);
  table_.AutoSize();
}

void CStatView::RunScoreStatistics(double pass_line, double excellence_line,
                                   const std::vector<float>& difficulty,
                                   const std::vector<float>& discrimination) {
  CreateScoreTable();
  list_.clear();
  // Every row under the header counts as a student, and a run appends 20 rows of its own. With 30
  // students, a second run without ClearStatisticsPages and a refill in between would count 50.
  student_count_ = table_.GetRowCount() - table_.GetFixedRowCount();
  if (student_count_ <= 0) {
    student_count_ = 0;
    return;
  }

  const CPaperSetup* setup = Framework().FindPageAs<CPaperSetup>(kPageSetup);
  PaperTotals totals;
  HistogramSettings histogram;
  std::string exam_path;
  if (setup) {
    totals = setup->GetPaperTotals();
    histogram = setup->GetHistogramSettings();
    exam_path = setup->GetExamPath();
  }
  // The negated test replaces NaN as well as zero and negative values; a plain "<= 0" would let
  // NaN through.
  if (!(totals.paper > 0.0f)) totals.paper = 100.0f;
  if (!(histogram.paper_total > 0.0)) histogram.paper_total = 100.0;
  if (!(histogram.segment_count > 0.0)) histogram.segment_count = 20.0;

  ScoreStatisticsInput input;
  input.paper_total = totals.paper;
  // The setup page keeps its lines in single precision.
  input.pass_line = static_cast<float>(pass_line);
  input.excellence_line = static_cast<float>(excellence_line);
  input.difficulty = &difficulty;
  input.discrimination = &discrimination;
  // No typed student scores are set in the input, so the figures are read back from the table's
  // texts.
  ScoreStatisticsResult result = ComputeScoreStatistics(table_, input);
  list_ = std::move(result.list);

  if (auto* chart = Framework().FindPageAs<CBarChartCtrlForm>(kPageHistogram)) {
    // The totals are moved out, so result must not be read for them afterwards. The pass line
    // passed on is the single-precision one the pass count used.
    chart->SetHistogramData(std::move(result.sorted_totals), histogram.paper_total,
                            input.pass_line, histogram.segment_count,
                            HistogramTitle(exam_path));
  }
}

void CStatView::ClearStatisticsPages() {
  CreateScoreTable();
  // The header row is fixed and survives, which is why table_created_ can stay true.
  table_.DeleteNonFixedRows();
  if (auto* objective = Framework().FindPageAs<CObjStatView>(kPageObjective)) {
    objective->ClearItems();
  }
  if (auto* subjective = Framework().FindPageAs<CSubStatView>(kPageSubjective)) {
    subjective->ClearItems();
  }
  if (auto* chart = Framework().FindPageAs<CBarChartCtrlForm>(kPageHistogram)) {
    chart->ClearHistogram();
  }
  list_.clear();
  student_count_ = 0;
}

namespace {

// A range test: an id given a value between these two ends is treated as a chart command.
bool IsHistogramCommand(int id) { return id >= kCmdChartGrid && id <= kCmdHistByScore; }

}  // namespace

bool CStatView::QueryCommand(int id, CommandState& state) {
  if (id == kCmdExport) {
    state = CommandState{};
    return true;
  }
  if (IsHistogramCommand(id)) {
    if (auto* chart = Framework().FindPageAs<CBarChartCtrlForm>(kPageHistogram)) {
      return chart->QueryCommand(id, state);
    }
  }
  return false;
}

bool CStatView::OnCommand(int id) {
  if (id == kCmdExport) {
    ExportResults(Framework());
    return true;
  }
  if (IsHistogramCommand(id)) {
    if (auto* chart = Framework().FindPageAs<CBarChartCtrlForm>(kPageHistogram)) {
      CommandState state;
      // The command runs only if the chart page answers true for it; otherwise it is reported as
      // not handled.
      if (chart->QueryCommand(id, state)) return chart->OnCommand(id);
    }
  }
  return false;
}

}  // namespace vorn
