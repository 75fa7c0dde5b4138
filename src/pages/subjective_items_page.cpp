/*
 * Turns a finished grading run into the subjective item table and keeps the resulting indices in
 * both the page and the run. A kRun session change leads into the long AnalyseSubjectiveItems
 * overload, which computes the analysis, fills the grid and refills last_indices_. The short
 * overload feeds it the score list of the latest run, a pointer into the session that is null when
 * there is no run.
 */
#include "pages/subjective_items_page.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "common/text.h"
#include "pages/grading_page.h"
#include "report/item_sheets.h"

namespace vorn {

namespace {

// The segment count setting as a whole number, held in an int.
int Truncate(double v) {
  // Converting a double outside int's range is undefined, so both ends are clamped first. The
  // negated comparison also catches NaN, which gives INT_MAX; 7.9 gives 7 and -3.5 gives -3.
  if (!(v < static_cast<double>(INT_MAX))) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(std::trunc(v));
}

}  // namespace

SubjectiveItemsPage::SubjectiveItemsPage(PageFramework& framework)
    : ItemStatsPage(framework, kPageSubjective, InitSubjectiveItemTable) {}

void SubjectiveItemsPage::OnSessionChanged(SessionChange change) {
  ItemStatsPage::OnSessionChanged(change);
  if (change != SessionChange::kRun) return;
  ExamSession& session = Framework().Session();
  GradingRun* run = session.MutableLatestRun();
  if (!run) return;
  // These two lists are dropped on return; the same numbers reach the run through LastIndices(),
  // read only after the analysis has refilled last_indices_.
  std::vector<float> difficulty, discrimination;
  const int segments = Truncate(session.Definition().GetSubjectiveSegmentCount());
  run->subjective_items =
      AnalyseSubjectiveItems(session.Answers(), 1, run->marking.largest_score_value, difficulty, discrimination,
                             segments, &run->marking.subjective_scores, &run->marking.tallies, &run->rules);
  run->subjective_indices = LastIndices();
}

const RankedList* SubjectiveItemsPage::ScoreListOfGrading() const {
  const GradingRun* run = Framework().Session().LatestRun();
  return run ? &run->marking.subjective_scores : nullptr;
}

// Row 3 reads item index 2. Without a run the result is a default ItemIndices.
ItemIndices SubjectiveItemsPage::ItemDifficultyAndDiscrimination(int g, float full_score,
                                                          int high_percent,
                                                          int low_percent) const {
  const RankedList* scores = ScoreListOfGrading();
  if (!scores) return {};
  return SubjectiveItemIndices(*scores, g - 1, full_score, high_percent, low_percent);
}

int SubjectiveItemsPage::BuildSegments(int first_column, int largest_score_value, int segment_count) {
  return ShowSegments(first_column, MakeScoreSegments(largest_score_value, segment_count));
}

int SubjectiveItemsPage::ShowSegments(int first_column, std::vector<ScoreSegment> segments) {
  // Stored before drawing, since the columns are made from segments_, the list Segments() gives
  // out.
  segments_ = std::move(segments);
  return ShowSegmentColumns(grid_, first_column, segments_);
}

void SubjectiveItemsPage::AnalyseSubjectiveItems(const GridTable& answers, int first_column,
                                          int largest_score_value,
                                          std::vector<float>& difficulty,
                                          std::vector<float>& discrimination,
                                          int segment_count) {
  AnalyseSubjectiveItems(answers, first_column, largest_score_value, difficulty,
                         discrimination, segment_count, ScoreListOfGrading());
}

SubjectiveAnalysis SubjectiveItemsPage::AnalyseSubjectiveItems(const GridTable& answers, int first_column,
                                          int largest_score_value,
                                          std::vector<float>& difficulty,
                                          std::vector<float>& discrimination,
                                          int segment_count, const RankedList* scores,
                                          const MarkingTallies* tallies, const ColumnRules* rules) {
  SubjectiveAnalysis analysis =
      AnalyseSubjective(answers, first_column, largest_score_value, segment_count, scores, tallies, rules);
  FillSubjectiveItemTable(grid_, analysis, answers);
  last_indices_.clear();
  // When nothing was analysed the earlier segments_ stay, although last_indices_ is already
  // emptied. The two output lists are appended to and not cleared, so entries the caller already
  // had remain in front.
  if (analysis.analysed) segments_ = analysis.segments;
  for (const SubjectiveItemResult& item : analysis.items) {
    last_indices_.push_back(item.indices);
    difficulty.push_back(item.indices.difficulty);
    discrimination.push_back(item.indices.discrimination);
  }
  return analysis;
}

}  // namespace vorn
