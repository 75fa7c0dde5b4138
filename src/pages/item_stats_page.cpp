#include "pages/item_stats_page.h"

#include "common/text.h"
#include "pages/export.h"

namespace vorn {

ItemStatsPage::ItemStatsPage(PageFramework& framework, int number, void (*init_table)(GridTable&))
    : Page(framework, number) {
  init_table(grid_);
}

bool ItemStatsPage::QueryCommand(Command id, CommandState& state) {
  if (id != Command::Export && id != Command::ExportCards) return false;
  state.enabled = true;
  return true;
}

bool ItemStatsPage::OnCommand(Command id) {
  if (id == Command::ExportCards) {
    ExportReportCards(Framework());
    return true;
  }
  if (id != Command::Export) return false;
  ExportResults(Framework());
  return true;
}

void ItemStatsPage::OnSessionChanged(SessionChange change) {
  if (change == SessionChange::kExamReplaced) ClearItems();
}

void ItemStatsPage::ClearItems() {
  grid_.DeleteNonFixedRows();
  last_indices_.clear();
}

}  // namespace vorn
