#include "pages/subjective_items_page.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "common/text.h"
#include "pages/grading_page.h"

namespace vorn {

namespace {

constexpr int kFixedColumns = 3;  // 题号, 本题总分, 统计人数

// The segment count setting as a whole number, held in an int.
int Truncate(double v) {
  if (!(v < static_cast<double>(INT_MAX))) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(std::trunc(v));
}

}  // namespace

SubjectiveItemsPage::SubjectiveItemsPage(PageFramework& framework)
    : ItemStatsPage(framework, kPageSubjective, {"题号", "本题总分", "统计人数"}) {}

void SubjectiveItemsPage::OnSessionChanged(SessionChange change) {
  ItemStatsPage::OnSessionChanged(change);
  if (change != SessionChange::kRun) return;
  ExamSession& session = Framework().Session();
  GradingRun* run = session.MutableLatestRun();
  if (!run) return;
  std::vector<float> difficulty, discrimination;
  const int segments = Truncate(session.Definition().GetSubjectiveSegmentCount());
  AnalyseSubjectiveItems(session.Answers(), 1, run->marking.largest_score_value, difficulty, discrimination,
                         segments, &run->marking.subjective_scores, &run->marking.tallies);
  run->subjective_indices = LastIndices();
}

const RankedList* SubjectiveItemsPage::ScoreListOfGrading() const {
  const GradingRun* run = Framework().Session().LatestRun();
  return run ? &run->marking.subjective_scores : nullptr;
}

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
  grid_.SetColumnCount(std::max(first_column, 0));
  segments_ = std::move(segments);
  for (const ScoreSegment& s : segments_) grid_.InsertColumn(SegmentHeading(s), kHeadingFormat);
  grid_.InsertColumn("难度系数", kHeadingFormat);
  grid_.InsertColumn("区分度", kHeadingFormat);
  grid_.AutoSizeColumns();
  return static_cast<int>(segments_.size()) + 2;
}

void SubjectiveItemsPage::AnalyseSubjectiveItems(const GridTable& answers, int first_column,
                                          int largest_score_value,
                                          std::vector<float>& difficulty,
                                          std::vector<float>& discrimination,
                                          int segment_count) {
  AnalyseSubjectiveItems(answers, first_column, largest_score_value, difficulty,
                         discrimination, segment_count, ScoreListOfGrading());
}

void SubjectiveItemsPage::AnalyseSubjectiveItems(const GridTable& answers, int first_column,
                                          int largest_score_value,
                                          std::vector<float>& difficulty,
                                          std::vector<float>& discrimination,
                                          int segment_count, const RankedList* scores,
                                          const MarkingTallies* tallies) {
  SubjectiveAnalysis analysis =
      AnalyseSubjective(answers, first_column, largest_score_value, segment_count, scores, tallies);
  grid_.BeginUpdate();
  grid_.DeleteNonFixedRows();
  last_indices_.clear();
  if (!analysis.analysed) {
    grid_.EndUpdate();
    return;
  }
  const int students = analysis.students;
  ShowSegments(kFixedColumns, std::move(analysis.segments));
  const std::size_t segment_total = segments_.size();
  const int difficulty_col = kFixedColumns + static_cast<int>(segment_total);
  const int discrimination_col = difficulty_col + 1;

  IndexSums sums;
  for (const SubjectiveItemResult& item : analysis.items) {
    const int c = item.column;
    const int row = grid_.InsertRow(answers.ItemTextView(0, c));
    grid_.SetItemText(row, 1, answers.ItemTextView(2, c));
    grid_.SetItemText(row, 2, FormatInt(students));
    for (std::size_t s = 0; s < segment_total; ++s) {
      const long long n = item.segment_counts[s];
      grid_.SetItemText(row, kFixedColumns + static_cast<int>(s),
                        "(" + FormatInt(n) + ")" + Percent2(static_cast<double>(n) * 100.0 / students));
    }
    last_indices_.push_back(item.indices);
    WriteIndices(row, difficulty_col, discrimination_col, item.indices, difficulty, discrimination, sums);
  }

  if (AppendSummary(analysis.items.size(), sums)) grid_.AutoSize();
  grid_.EndUpdate();
}

}  // namespace vorn
