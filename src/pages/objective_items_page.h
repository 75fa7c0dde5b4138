#pragma once
// 客观题统计 (page 9): the objective item analysis of the last grading run, one row per
// objective item (option distribution, correct and error rate, difficulty, discrimination)
// and three summary rows. The grid is read-only; its one command is 导出.

#include <string>
#include <vector>

#include "common/grid_table.h"
#include "grading/grading.h"
#include "stats/item_analysis.h"
#include "stats/item_tables.h"
#include "pages/item_stats_page.h"

namespace vorn {

class PageFramework;

class ObjectiveItemsPage : public ItemStatsPage {
 public:
  explicit ObjectiveItemsPage(PageFramework& framework);

  // Rebuilds the item table from the marked answer table. `first_column` is the first item
  // column (1), `objective_count` the number of objective columns grading counted (0 without
  // students). Appends one difficulty and one discrimination value per objective item. The
  // upper and lower groups come from the grading page's objective pattern list (page 4);
  // without that page every item's indices stay uncomputed (-1 and -2).
  // A new run: its objective items analysed into the table and their indices into the run.
  void OnSessionChanged(SessionChange change) override;

  void AnalyseObjectiveItems(const GridTable& answers, int first_column, int objective_count,
                             std::vector<float>& difficulty, std::vector<float>& discrimination);

  // The same with the ranked pattern list given by the caller (null = no grading page), and
  // optionally the tallies that marking made of this same table (grading's 统计 passes them),
  // which spare a second walk over the answers; tallies of another table shape are ignored.
  // Gives the analysis the table was formatted from.
  ObjectiveAnalysis AnalyseObjectiveItems(const GridTable& answers, int first_column, int objective_count,
                                          std::vector<float>& difficulty, std::vector<float>& discrimination,
                                          const RankedList* patterns, const MarkingTallies* tallies = nullptr,
                                          const ColumnRules* rules = nullptr);

  // The items whose upper group chose one wrong answer more often than the key (the analysis'
  // suspicion): their 题号 and 标准答案 cells turn light orange, and SuspectKeyNote names them
  // for the window ("疑似答案错误: 001-003 (高分组答 B 12 人, 答标准答案 A 5 人)"). A flag of
  // the window only: the result workbook is made from the run, not from this grid.
  void MarkSuspectKeys(const ObjectiveAnalysis& analysis);
  // Empty when no item is suspect, before a run and after another exam came.
  const std::string& SuspectKeyNote() const { return suspect_note_; }

  // Difficulty and discrimination of the objective item with 0-based objective index `j`,
  // from the grading page's pattern list, with upper and lower group percentages h and l.
  ItemIndices ItemDifficultyAndDiscrimination(int j, int high_percent, int low_percent) const;

 private:
  const RankedList* PatternList() const;

  std::string suspect_note_;
};

}  // namespace vorn
