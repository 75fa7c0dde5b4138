/*
 * Sets up a read-only grid with one fixed heading row, handles only the export command, and clears
 * item results on request.
 */
#include "stats/item_stat_page.h"

#include "report/export.h"

namespace vorn {

CItemStatPage::CItemStatPage(PageFramework& framework, int number,
                             std::initializer_list<const char*> headings)
    : Page(framework, number) {
  grid_.SetEditable(false);
  grid_.SetDefaultBkColour(kLightYellow);
  grid_.SetRowCount(1);
  grid_.SetFixedRowCount(1);
  grid_.SetFixedColumnCount(0);
  for (const char* heading : headings) grid_.InsertColumn(heading, kHeadingFormat);
}

bool CItemStatPage::QueryCommand(int id, CommandState& state) {
  if (id != kCmdExport) return false;
  state.enabled = true;
  return true;
}

bool CItemStatPage::OnCommand(int id) {
  if (id != kCmdExport) return false;
  ExportResults(Framework());
  return true;
}

// The heading row is fixed and so survives; the indices are emptied together with the item rows to
// keep both in step.
void CItemStatPage::ClearItems() {
  grid_.DeleteNonFixedRows();
  last_indices_.clear();
}

}  // namespace vorn
