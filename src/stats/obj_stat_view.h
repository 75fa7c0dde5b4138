#pragma once
// 客观题统计 (page 9): the objective item analysis of the last grading run, one row per
// objective item (option distribution, correct and error rate, difficulty, discrimination)
// and three summary rows. The grid is read-only; its one command is 导出.

#include <vector>

#include "app/page.h"
#include "common/grid_table.h"
#include "grading/grading.h"
#include "stats/item_analysis.h"

namespace vorn {

class PageFramework;

class CObjStatView : public Page {
 public:
  explicit CObjStatView(PageFramework& framework);

  // Writes the header row ("题号", "标准答案", "选项个数", "统计人数").
  void OnInitialUpdate() override;
  std::vector<GridTable*> Grids() override { return {&grid_}; }
  GridTable* CommandGrid() override { return &grid_; }
  bool QueryCommand(int id, CommandState& state) override;
  bool OnCommand(int id) override;

  // Rebuilds the item table from the marked answer table. `first_column` is the first item
  // column (1), `objective_count` the number of objective columns grading counted (0 without
  // students). Appends one difficulty and one discrimination value per objective item. The
  // upper and lower groups come from the grading page's objective pattern list (page 4);
  // without that page every item's indices stay uncomputed (-1 and -2).
  void AnalyseObjectiveItems(const GridTable& answers, int first_column, int objective_count,
                             std::vector<float>& difficulty, std::vector<float>& discrimination);

  // The same with the ranked pattern list given by the caller (null = no grading page), and
  // optionally the tallies that marking made of this same table (grading's 统计 passes them),
  // which spare a second walk over the answers; tallies of another table shape are ignored.
  void AnalyseObjectiveItems(const GridTable& answers, int first_column, int objective_count,
                             std::vector<float>& difficulty, std::vector<float>& discrimination,
                             const RankedList* patterns, const MarkingTallies* tallies = nullptr);

  // Difficulty and discrimination of the objective item with 0-based objective index `j`,
  // from the grading page's pattern list, with upper and lower group percentages h and l.
  ItemIndices ItemDifficultyAndDiscrimination(int j, int high_percent, int low_percent) const;

  GridTable& ItemTable() { return grid_; }
  const GridTable& ItemTable() const { return grid_; }
  // The statistics reset of an exam load: all item and summary rows go, the columns stay.
  void ClearItems();

  // Difficulty and discrimination of every objective item of the last run, in column order (the
  // values of the item rows); empty before a run, after a run without students and after
  // ClearItems.
  const std::vector<ItemIndices>& LastIndices() const { return last_indices_; }

 private:
  const RankedList* PatternList() const;

  GridTable grid_;
  std::vector<ItemIndices> last_indices_;
};

}  // namespace vorn
