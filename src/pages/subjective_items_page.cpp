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
  grid_.SetColumnCount(std::max(first_column, 0));
  segments_ = MakeScoreSegments(largest_score_value, segment_count);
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
  grid_.BeginUpdate();
  grid_.DeleteNonFixedRows();
  last_indices_.clear();
  const int students = answers.GetRowCount() - 4;
  if (students <= 0) {
    grid_.EndUpdate();
    return;
  }
  BuildSegments(kFixedColumns, largest_score_value, segment_count);
  const std::size_t segment_total = segments_.size();
  const int difficulty_col = kFixedColumns + static_cast<int>(segment_total);
  const int discrimination_col = difficulty_col + 1;

  std::vector<int> columns;
  std::vector<float> full_scores;
  for (int c = std::max(first_column, 0); c < answers.GetColumnCount(); ++c) {
    if (answers.GetItemData(0, c) != 1) continue;
    columns.push_back(c);
    full_scores.push_back(static_cast<float>(ItemNumericValue(answers.ItemTextView(2, c))));
  }
  const std::size_t items = columns.size();

  // One walk over the answer rows for all items. A score outside every segment (negative, or
  // above the last bound) is left out and the scores after it are still counted.
  // Tallies fit when marking saw the same students and subjective columns with the same M.
  const bool tallied = tallies && tallies->students == students &&
                       tallies->field_values.size() == static_cast<std::size_t>(students) * items &&
                       tallies->ranked_students.size() == static_cast<std::size_t>(students);
  const std::size_t whole_stride = tallied ? static_cast<std::size_t>(tallies->whole_range) + 1 : 0;
  const bool wholes_tallied = tallied && largest_score_value >= 0 &&
                              tallies->whole_range == largest_score_value + 1 &&
                              tallies->whole_counts.size() == items * whole_stride;

  std::vector<long long> counts(items * segment_total, 0);
  if (segment_total > 0 && wholes_tallied) {
    // Marking counted the students by the whole part of their score, 0 .. M; a segment
    // counts the whole parts within its bounds.
    const SegmentFinder finder(segments_);
    std::vector<int> segment_of(whole_stride - 1);
    for (std::size_t w = 0; w + 1 < whole_stride; ++w)
      segment_of[w] = finder.OfScore(static_cast<double>(w));
    for (std::size_t t = 0; t < items; ++t) {
      const std::uint32_t* tally = &tallies->whole_counts[t * whole_stride];
      for (std::size_t w = 0; w + 1 < whole_stride; ++w)
        if (segment_of[w] >= 0) counts[t * segment_total + static_cast<std::size_t>(segment_of[w])] += tally[w];
    }
  } else if (segment_total > 0) {
    const SegmentFinder finder(segments_);
    // Rows are taken in blocks, column by column inside a block, so that the reads of several
    // rows are under way at once instead of one row's after the other's.
    constexpr int kBlock = 16;
    const int rows = answers.GetRowCount();
    for (int r0 = 4; r0 < rows; r0 += kBlock) {
      const int r1 = std::min(rows, r0 + kBlock);
      for (std::size_t t = 0; t < items; ++t) {
        long long* item_counts = counts.data() + t * segment_total;
        for (int r = r0; r < r1; ++r) {
          const int s = finder.OfText(answers.ItemTextView(r, columns[t]));
          if (s >= 0) ++item_counts[s];
        }
      }
    }
  }

  std::vector<ItemIndices> indices;
  if (scores && tallied) {
    indices = SubjectiveItemIndicesOfValues(tallies->field_values, tallies->ranked_students,
                                            full_scores, kGroupPercent, kGroupPercent);
  } else if (scores) {
    indices = SubjectiveItemIndicesAll(*scores, full_scores, kGroupPercent, kGroupPercent);
  } else {
    indices.resize(items);
  }

  last_indices_ = indices;
  IndexSums sums;
  for (std::size_t t = 0; t < items; ++t) {
    const int c = columns[t];
    const int row = grid_.InsertRow(answers.ItemTextView(0, c));
    grid_.SetItemText(row, 1, answers.ItemTextView(2, c));
    grid_.SetItemText(row, 2, FormatInt(students));
    for (std::size_t s = 0; s < segment_total; ++s) {
      const long long n = counts[t * segment_total + s];
      grid_.SetItemText(row, kFixedColumns + static_cast<int>(s),
                        "(" + FormatInt(n) + ")" +
                            Percent2(static_cast<double>(n) * 100.0 / students));
    }
    WriteIndices(row, difficulty_col, discrimination_col, indices[t], difficulty, discrimination,
                 sums);
  }

  if (AppendSummary(items, sums)) grid_.AutoSize();
  grid_.EndUpdate();
}

}  // namespace vorn
