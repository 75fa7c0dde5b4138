#pragma once
// What the two item statistics pages (客观题统计, 主观题统计) have in common: one read-only item
// table on light yellow with a fixed heading row, the 导出 command, the statistics reset of an
// exam load, and the difficulty and discrimination of the last run.

#include <cstdint>
#include <vector>

#include "pages/page.h"
#include "common/grid_table.h"
#include "stats/item_analysis.h"

namespace vorn {

class ItemStatsPage : public Page {
 public:
  void OnInitialUpdate() override { grid_.AutoSize(); }
  std::vector<GridTable*> Grids() override { return {&grid_}; }
  GridTable* CommandGrid() override { return &grid_; }
  // 导出, always enabled.
  bool QueryCommand(Command id, CommandState& state) override;
  bool OnCommand(Command id) override;

  GridTable& ItemTable() { return grid_; }
  const GridTable& ItemTable() const { return grid_; }
  // The statistics reset of an exam load: all item and summary rows go, the columns stay.
  void ClearItems();
  // Another exam: the items are cleared.
  void OnSessionChanged(SessionChange change) override;

  // Difficulty and discrimination of every item of the last run, in column order (the values
  // of the item rows); empty before a run, after a run without students and after ClearItems.
  const std::vector<ItemIndices>& LastIndices() const { return last_indices_; }

 protected:
  // `init_table` makes the empty item table with its heading row.
  ItemStatsPage(PageFramework& framework, int number, void (*init_table)(GridTable&));

  GridTable grid_;
  std::vector<ItemIndices> last_indices_;
};

}  // namespace vorn
