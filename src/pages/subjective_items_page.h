#pragma once
// 主观题统计 (page 10): the subjective item analysis of the last grading run, one column per
// score segment, one row per subjective item (segment counts, difficulty, discrimination) and
// three summary rows. The grid is read-only; its one command is 导出.

#include <vector>

#include "common/grid_table.h"
#include "grading/grading.h"
#include "stats/item_analysis.h"
#include "stats/item_tables.h"
#include "pages/item_stats_page.h"

namespace vorn {

class PageFramework;

class SubjectiveItemsPage : public ItemStatsPage {
 public:
  explicit SubjectiveItemsPage(PageFramework& framework);

  // Rebuilds the segment columns and the item rows. `largest_score_value` is the integer part
  // of the largest subjective score value (M), `segment_count` the requested number of
  // segments (G). Appends one difficulty and one discrimination value per subjective item.
  // The upper and lower groups come from the grading page's subjective score list (page 4);
  // without that page every item's indices stay uncomputed (-1 and -2).
  // A new run: its subjective items analysed into the table and their indices into the run.
  void OnSessionChanged(SessionChange change) override;

  void AnalyseSubjectiveItems(const GridTable& answers, int first_column, int largest_score_value,
                              std::vector<float>& difficulty, std::vector<float>& discrimination,
                              int segment_count);

  // The same with the ranked score list given by the caller (null = no grading page), and
  // optionally the tallies that marking made of this same table with this M (grading's 统计
  // passes them), which spare reading the answers and the score texts again; tallies of
  // another table shape are ignored.
  // Gives the analysis the table was formatted from.
  SubjectiveAnalysis AnalyseSubjectiveItems(const GridTable& answers, int first_column, int largest_score_value,
                                            std::vector<float>& difficulty, std::vector<float>& discrimination,
                                            int segment_count, const RankedList* scores,
                                            const MarkingTallies* tallies = nullptr,
                                            const ColumnRules* rules = nullptr);

  // Removes the old segment columns and appends the new ones from column `first_column` (3)
  // with their "[lo-hi]" headings, then "难度系数" and "区分度". Returns the number of columns
  // appended (segments + 2).
  int BuildSegments(int first_column, int largest_score_value, int segment_count);

  // Difficulty and discrimination of the subjective item in 1-based item row `g` (g - 1 is the
  // item's index among the subjective columns) with full score f.
  ItemIndices ItemDifficultyAndDiscrimination(int g, float full_score, int high_percent,
                                              int low_percent) const;

  const std::vector<ScoreSegment>& Segments() const { return segments_; }

 private:
  const RankedList* ScoreListOfGrading() const;
  // BuildSegments with segments already made.
  int ShowSegments(int first_column, std::vector<ScoreSegment> segments);

  std::vector<ScoreSegment> segments_;
};

}  // namespace vorn
