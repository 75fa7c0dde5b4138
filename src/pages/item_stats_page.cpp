/*
 * Shared behaviour of the item statistics pages: export commands go to the export helpers, and a
 * replaced exam empties the table.
 */
#include "pages/item_stats_page.h"

#include "common/text.h"
#include "pages/export.h"

namespace vorn {

ItemStatsPage::ItemStatsPage(PageFramework& framework, int number, void (*init_table)(GridTable&))
    : Page(framework, number) {
  init_table(grid_);
}

bool ItemStatsPage::QueryCommand(Command id, CommandState& state) {
  // For other commands the caller's state stays untouched.
  if (!IsExportCommand(id)) return false;
  state = CommandState{};
  return true;
}

bool ItemStatsPage::OnCommand(Command id) { return RunExportCommand(Framework(), id); }

void ItemStatsPage::OnSessionChanged(SessionChange change) {
  if (change == SessionChange::kExamReplaced) ClearItems();
}

void ItemStatsPage::ClearItems() {
  // Rows and indices go together, since the indices describe those rows.
  grid_.DeleteNonFixedRows();
  last_indices_.clear();
}

}  // namespace vorn
