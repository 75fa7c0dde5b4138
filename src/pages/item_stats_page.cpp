#include "pages/item_stats_page.h"

#include "common/text.h"
#include "pages/export.h"

namespace vorn {

ItemStatsPage::ItemStatsPage(PageFramework& framework, int number,
                             std::initializer_list<const char*> headings)
    : Page(framework, number) {
  grid_.SetEditable(false);
  grid_.SetDefaultBkColour(kLightYellow);
  grid_.SetRowCount(1);
  grid_.SetFixedRowCount(1);
  grid_.SetFixedColumnCount(0);
  for (const char* heading : headings) grid_.InsertColumn(heading, kHeadingFormat);
}

bool ItemStatsPage::QueryCommand(Command id, CommandState& state) {
  if (id != Command::Export) return false;
  state.enabled = true;
  return true;
}

bool ItemStatsPage::OnCommand(Command id) {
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

void ItemStatsPage::WriteIndices(int row, int difficulty_col, int discrimination_col,
                                 const ItemIndices& ix, std::vector<float>& difficulty,
                                 std::vector<float>& discrimination, IndexSums& sums) {
  sums.difficulty += ix.difficulty;
  sums.discrimination += ix.discrimination;
  grid_.SetItemText(row, difficulty_col, ix.computed ? Fixed2(ix.difficulty) : std::string());
  grid_.SetItemText(row, discrimination_col,
                    ix.computed ? Fixed2(ix.discrimination) : std::string());
  auto colour = [](bool out_of_range) { return out_of_range ? kDarkRed : kDefaultColour; };
  grid_.SetItemBkColour(row, difficulty_col, colour(ix.difficulty > 1.0f || ix.difficulty < 0.0f));
  grid_.SetItemBkColour(row, discrimination_col,
                        colour(ix.discrimination > 1.0f || ix.discrimination < -1.0f));
  difficulty.push_back(ix.difficulty);
  discrimination.push_back(ix.discrimination);
}

bool ItemStatsPage::AppendSummary(std::size_t items, const IndexSums& sums) {
  if (items == 0) return false;
  const float count = static_cast<float>(items);
  grid_.InsertRow("-----");
  const int d_row = grid_.InsertRow("难度系数");
  grid_.SetItemText(d_row, 1, Fixed2(sums.difficulty / count));
  const int x_row = grid_.InsertRow("区分度");
  grid_.SetItemText(x_row, 1, Fixed2(sums.discrimination / count));
  return true;
}

}  // namespace vorn
