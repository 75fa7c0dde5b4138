/*
 * Decides which page is in front and who handles a command, and carries out cut, copy and paste on
 * grids. A constant tree gives the parent of each page; selected_ remembers the chosen child of
 * each container and active_ the page in front. Commands are offered along a fixed route, where
 * the first target to claim one ends the search, even if it reports the command disabled. Cell
 * changes made by cut and paste go through Page::EditCell, which lets the page refuse them and
 * records the accepted ones for undo. An open cell editor is committed before a command runs or
 * the page changes.
 */
#include "pages/page_framework.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace vorn {

// Built on the first call and constant afterwards, so the pointers FindPageItem gives stay valid.
// The order of the rows matters: SelectNextTab steps through siblings in this order.
const std::vector<PageItem>& PageTree() {
  static const std::vector<PageItem> tree = {
      {kPageRootTabs, 0, PageItemKind::kTabWindow, "", 0, Icon::None, false},
      {kPageSetup, kPageRootTabs, PageItemKind::kPage, "考试设置", 1, Icon::FormTab, false},
      {kPageEntry, kPageRootTabs, PageItemKind::kPage, "录入环节", 2, Icon::FormTab, false},
      {kPageGrading, kPageRootTabs, PageItemKind::kPage, "判分环节", 3, Icon::GradingTab, false},
      {kPageStatsTabs, kPageRootTabs, PageItemKind::kTabWindow, "成绩统计", 0, Icon::StatisticsTab, true},
      {kPageStatsSplitter, kPageStatsTabs, PageItemKind::kSplitter, "试卷统计", 0, Icon::PaperStatisticsTab, false},
      {kPageStatistics, kPageStatsSplitter, PageItemKind::kPage, "", 4, Icon::ResultTableTab, false},
      {kPageHistogram, kPageStatsSplitter, PageItemKind::kPage, "", 0, Icon::None, false},
      {kPageObjective, kPageStatsTabs, PageItemKind::kPage, "客观题统计", 5, Icon::ResultTableTab, false},
      {kPageSubjective, kPageStatsTabs, PageItemKind::kPage, "主观题统计", 6, Icon::SubjectiveTab, false},
      {kPageClasses, kPageStatsTabs, PageItemKind::kPage, "班级对比", 7, Icon::ResultTableTab, false},
  };
  return tree;
}

// Null for an unknown number, and also for 0, the parent of the root, which is how a climb through
// the parents ends.
const PageItem* FindPageItem(int number) {
  for (const PageItem& item : PageTree()) {
    if (item.number == number) return &item;
  }
  return nullptr;
}

// Direct children only: container 5 gives 6, 9, 10 and 11, but not the panes 7 and 8, which belong
// to splitter 6.
std::vector<int> PageChildren(int container) {
  std::vector<int> out;
  for (const PageItem& item : PageTree()) {
    if (item.parent == container) out.push_back(item.number);
  }
  return out;
}

// The handler captures this, so the registration must not outlive the page. On a replaced exam the
// undo stack is emptied before the page's own reaction runs.
Page::Page(PageFramework& framework, int number) : framework_(framework), number_(number) {
  observer_ = framework_.Session().AddObserver([this](SessionChange change) {
    // The steps of the previous exam would write into this one.
    if (change == SessionChange::kExamReplaced) undo_.Clear();
    OnSessionChanged(change);
  });
}

// Uses the session, which must therefore outlive the pages; the framework declares session_ before
// pages_, so it is destroyed after them.
Page::~Page() { framework_.Session().RemoveObserver(observer_); }

UiServices& Page::Ui() const { return framework_.Ui(); }

bool Page::EditCell(GridTable& grid, int row, int col, std::string_view text) {
  if (!grid.IsValid(row, col) || grid.IsCellFixed(row, col) || !grid.IsCellEditable(row, col)) {
    return false;
  }
  // A copy is needed, since the next line overwrites the cell and a refusal has to put this text
  // back.
  std::string old_text = grid.GetItemText(row, col);
  grid.SetItemText(row, col, text);
  if (!OnEndEdit(grid, row, col, old_text)) {
    grid.SetItemText(row, col, old_text);
    Ui().Beep();
    return false;
  }
  // The new text is read back from the cell rather than taken from `text`, so the step holds what
  // the cell contains after OnEndEdit had its chance to change it.
  undo_.RecordCell(grid, row, col, old_text, grid.ItemTextView(row, col));
  return true;
}

RowBlock Page::TakeRows(GridTable& grid, int first, int count) {
  RowBlock block;
  // ExtractRows takes the last row inclusively: first 3 and count 2 take rows 3 and 4. A count of
  // zero or less gives an empty block.
  if (count > 0) block.rows = grid.ExtractRows(first, first + count - 1);
  return block;
}

bool Page::PutRows(GridTable& grid, int first, RowBlock block) {
  return grid.InsertRows(first, std::move(block.rows));
}

// Gives each container a selected child at once, so the descent in ActivatePage can end at a page
// even before InitializePages runs.
PageFramework::PageFramework(UiServices& ui, AppOptions options) : ui_(ui), options_(options) {
  selected_[kPageRootTabs] = kPageSetup;
  selected_[kPageStatsTabs] = kPageStatsSplitter;
  selected_[kPageStatsSplitter] = kPageStatistics;
}

PageFramework::~PageFramework() = default;

bool PageFramework::AddPage(std::unique_ptr<Page> page) {
  if (!page) return false;
  const PageItem* item = FindPageItem(page->Number());
  // Tab windows and splitters are refused: only items of kind kPage can have a Page object. A
  // second page with a used number is dropped and the first one stays.
  if (!item || item->kind != PageItemKind::kPage || pages_.count(page->Number())) return false;
  int n = page->Number();
  pages_[n] = std::move(page);
  return true;
}

void PageFramework::InitializePages() {
  for (auto& [n, page] : pages_) page->OnInitialUpdate();
  // Set after the initial updates, so a selection made during them does not last. active_ is
  // assigned directly, without PageActivated or OnActivated.
  selected_[kPageRootTabs] = kPageSetup;
  selected_[kPageStatsTabs] = kPageStatsSplitter;
  selected_[kPageStatsSplitter] = kPageStatistics;
  active_ = kPageSetup;
}

// Null for a page that is in the tree but was never added, so callers have to check.
Page* PageFramework::FindPage(int number) const {
  auto it = pages_.find(number);
  return it == pages_.end() ? nullptr : it->second.get();
}

int PageFramework::SelectedChild(int container) const {
  auto it = selected_.find(container);
  return it == selected_.end() ? 0 : it->second;
}

void PageFramework::Select(int container, int child) { selected_[container] = child; }

bool PageFramework::ActivatePage(int number) {
  const PageItem* item = FindPageItem(number);
  if (!item) return false;
  // A container stands for the page it currently shows.
  while (item->kind != PageItemKind::kPage) {
    // Goes down through the remembered selections: at the start 5 leads to 6 and then to page 7.
    int child = SelectedChild(item->number);
    item = FindPageItem(child);
    if (!item) return false;
  }
  // Done while active_ and the selections still name the old page, so the edit ends where it was
  // begun.
  CommitOpenEdit();
  // Climbs from the page to the root and selects the path at each level: for page 7 that is 7 in
  // 6, 6 in 5 and 5 in 1.
  for (const PageItem* cur = item; cur->parent != 0;) {
    Select(cur->parent, cur->number);
    cur = FindPageItem(cur->parent);
    if (!cur) return false;
  }
  active_ = item->number;
  // The window is told first and the page second. If no Page is registered under the number, only
  // the window hears of it, and the call still succeeds.
  ui_.PageActivated(active_);
  if (Page* page = FindPage(active_)) page->OnActivated();
  return true;
}

// Other numbers are ignored. If neither pane is active, the choice is only remembered: with page 2
// in front and pane 8 given, page 2 stays active, and a later activation of 6 leads to 8.
void PageFramework::SetSplitterPane(int page_number) {
  if (page_number == kPageStatistics || page_number == kPageHistogram) {
    Select(kPageStatsSplitter, page_number);
    if (active_ == kPageStatistics || active_ == kPageHistogram) active_ = page_number;
  }
}

void PageFramework::SelectNextTab(bool backwards) {
  const PageItem* item = FindPageItem(active_);
  int container = item ? item->parent : 0;
  // Passes over the splitter, which has no tabs: from page 7 the search goes through 6 and stops
  // at tab window 5.
  while (container != 0) {
    const PageItem* c = FindPageItem(container);
    if (c->kind == PageItemKind::kTabWindow) break;
    container = c->parent;
  }
  if (container == 0) return;
  std::vector<int> tabs = PageChildren(container);
  auto it = std::find(tabs.begin(), tabs.end(), SelectedChild(container));
  std::size_t i = it == tabs.end() ? 0 : static_cast<std::size_t>(it - tabs.begin());
  // Adding the size first keeps the unsigned index from going below zero: backwards from tab 0 of
  // 4 gives (0 + 4 - 1) % 4 = 3, the last tab.
  i = backwards ? (i + tabs.size() - 1) % tabs.size() : (i + 1) % tabs.size();
  ActivatePage(tabs[i]);
}

bool PageFramework::HandleHotKey(int digit) {
  // Zero marks items without a hot key, so letting it through would match the root tab window.
  if (digit < 1) return false;
  for (const PageItem& item : PageTree()) {
    if (item.hot_key == digit) return ActivatePage(item.number);
  }
  return false;
}

// ---- command routing ----------------------------------------------------------------------

bool PageFramework::QueryGridCommand(GridTable& grid, Command id, CommandState& state) {
  // The return value says whether the grid claims the command, and state.enabled whether it can
  // run now. Copy, cut and paste are claimed even when disabled, so they never travel further
  // along the route.
  const bool has_selection = grid.GetSelectedCellRange().IsValid();
  switch (id) {
    case Command::Copy:
      state.enabled = has_selection;
      return true;
    case Command::Cut:
      state.enabled = has_selection && grid.IsEditable();
      return true;
    case Command::Paste:
      // Paste needs a place to start, either a focus cell or a selection, besides an editable grid
      // and a clipboard with text.
      state.enabled = grid.IsEditable() && !ui_.ClipboardText().empty() &&
                      (grid.GetFocusCell().IsValid() || has_selection);
      return true;
    default:
      return false;
  }
}

bool PageFramework::RunGridCommand(Page& page, GridTable& grid, Command id) {
  switch (id) {
    case Command::Copy:
      return GridCopy(grid, ui_);
    case Command::Cut:
      return GridCut(page, grid, ui_);
    case Command::Paste:
      return GridPaste(page, grid, ui_);
    default:
      return false;
  }
}

// A page with an editable grid claims 撤销 and 重做; the others leave them disabled.
static bool QueryUndoCommand(Page& page, Command id, CommandState& state) {
  if (id != Command::Undo && id != Command::Redo) return false;
  const std::vector<GridTable*> grids = page.Grids();
  if (std::none_of(grids.begin(), grids.end(), [](const GridTable* g) { return g && g->IsEditable(); }))
    return false;
  state.enabled = id == Command::Undo ? page.Undo().CanUndo() : page.Undo().CanRedo();
  return true;
}

std::vector<Page*> PageFramework::PanesBesideActive() const {
  std::vector<Page*> panes;
  const PageItem* item = FindPageItem(active_);
  const PageItem* parent = item ? FindPageItem(item->parent) : nullptr;
  // Only a splitter shows pages side by side: with 7 active this gives page 8, and under a tab
  // window it gives nothing.
  if (!parent || parent->kind != PageItemKind::kSplitter) return panes;
  for (int child : PageChildren(parent->number))
    if (child != active_)
      if (Page* page = FindPage(child)) panes.push_back(page);
  return panes;
}

bool PageFramework::QueryCommand(Command id, CommandState& state) {
  state = CommandState{};
  if (Page* page = ActivePage()) {
    if (GridTable* grid = page->CommandGrid()) {
      if (QueryGridCommand(*grid, id, state)) return true;
    }
    if (QueryUndoCommand(*page, id, state)) return true;
    if (page->QueryCommand(id, state)) return true;
  }
  for (Page* pane : PanesBesideActive()) {
    // Reset before the next target is asked, so nothing written by one that declined leaks into
    // the answer.
    state = CommandState{};
    if (pane->QueryCommand(id, state)) return true;
  }
  state = CommandState{};
  if (main_window_ && main_window_->QueryCommand(id, state)) return true;
  state = CommandState{};
  if (application_ && application_->QueryCommand(id, state)) return true;
  state = CommandState{};
  // Nobody claimed the command, so it is reported as disabled.
  state.enabled = false;
  return false;
}

bool PageFramework::IsCommandEnabled(Command id) {
  CommandState state;
  return QueryCommand(id, state) && state.enabled;
}

bool PageFramework::ExecuteCommand(Command id) {
  CommandState state;
  if (!QueryCommand(id, state) || !state.enabled) return false;
  // The editor's text must be in the cell before the command works on the grid; otherwise a copy
  // would miss it and an undo would not know of it.
  CommitOpenEdit();
  // Walks the route a second time to find who claims the command. The order must match
  // QueryCommand, or the target that runs would differ from the one that reported the command
  // enabled.
  if (Page* page = ActivePage()) {
    CommandState s;
    if (GridTable* grid = page->CommandGrid()) {
      if (QueryGridCommand(*grid, id, s)) return RunGridCommand(*page, *grid, id);
    }
    if (QueryUndoCommand(*page, id, s)) {
      const bool done = id == Command::Undo ? page->Undo().Undo(*page) : page->Undo().Redo(*page);
      if (!done) ui_.Beep();
      return done;
    }
    if (page->QueryCommand(id, s)) return page->OnCommand(id);
  }
  for (Page* pane : PanesBesideActive()) {
    CommandState s;
    if (pane->QueryCommand(id, s)) return pane->OnCommand(id);
  }
  CommandState s;
  if (main_window_ && main_window_->QueryCommand(id, s)) return main_window_->OnCommand(id);
  if (application_ && application_->QueryCommand(id, s)) return application_->OnCommand(id);
  return false;
}

// ---- the grid kit's clipboard commands ------------------------------------------------------

namespace {

CellRange ClampToGrid(const GridTable& grid, CellRange r) {
  // Only the far edges are pulled in: rows 2 to 9 in a grid of 6 rows become 2 to 5.
  r.max_row = std::min(r.max_row, grid.GetRowCount() - 1);
  r.max_col = std::min(r.max_col, grid.GetColumnCount() - 1);
  return r;
}

// The cells of a tab-separated block as views into `text`, which must outlive them: a block
// of 65,535 lines of items costs no string per cell.
std::vector<std::vector<std::string_view>> ParseTsv(std::string_view text) {
  std::vector<std::vector<std::string_view>> rows;
  std::size_t start = 0;
  // A final line break adds no row: "a\tb\r\n" gives one row of two cells. An empty line in
  // between counts as a row with one empty cell.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> cells;
    std::size_t s = 0;
    for (;;) {
      std::size_t t = line.find('\t', s);
      cells.push_back(line.substr(s, t == std::string_view::npos ? std::string_view::npos : t - s));
      if (t == std::string_view::npos) break;
      s = t + 1;
    }
    rows.push_back(std::move(cells));
    start = end + 1;
  }
  return rows;
}

}  // namespace

bool GridCopy(GridTable& grid, UiServices& ui) {
  CellRange r = ClampToGrid(grid, grid.GetSelectedCellRange());
  // Without a valid selection the clipboard keeps what it had.
  if (!r.IsValid()) return false;
  ui.SetClipboardText(grid.RangeAsTsv(r));
  return true;
}

bool GridCut(Page& page, GridTable& grid, UiServices& ui) {
  // The copy comes first, so cells are emptied only after their text is on the clipboard.
  if (!grid.IsEditable() || !GridCopy(grid, ui)) return false;
  CellRange r = ClampToGrid(grid, grid.GetSelectedCellRange());
  // Groups the edits below into one undo step for as long as it is in scope.
  UndoStep step(page.Undo());
  for (int row = r.min_row; row <= r.max_row; ++row) {
    for (int col = r.min_col; col <= r.max_col; ++col) {
      // Empty cells are skipped, which spares a check and an undo record. A cell whose edit is
      // refused keeps its text, and the cut goes on.
      if (!grid.ItemTextView(row, col).empty()) page.EditCell(grid, row, col, "");
    }
  }
  return true;
}

bool GridPaste(Page& page, GridTable& grid, UiServices& ui) {
  if (!grid.IsEditable()) return false;
  CellId origin = grid.GetFocusCell();
  CellRange sel = grid.GetSelectedCellRange();
  // A selection outranks the focus cell as the starting point.
  if (sel.IsValid()) origin = {sel.min_row, sel.min_col};
  if (!grid.IsValid(origin.row, origin.col)) return false;
  // Held in a named string because the parsed cells are views into it and are read until the end
  // of the function.
  const std::string clipboard = ui.ClipboardText();
  const auto rows = ParseTsv(clipboard);
  std::size_t width = 0;
  // The widest line decides whether the notice about extra columns appears.
  for (const auto& cells : rows) width = std::max(width, cells.size());
  // One step for the whole block, rows it appended included.
  UndoStep step(page.Undo());
  // Counts the starting row too: in a grid of 10 rows, starting at row 7 leaves 3, so 5 lines are
  // 2 too many.
  const long long below = static_cast<long long>(grid.GetRowCount()) - origin.row;
  if (static_cast<long long>(rows.size()) > below) {
    const int missing = static_cast<int>(static_cast<long long>(rows.size()) - below);
    // Rows the grid cannot take are said, never dropped in silence; after a "no" to the
    // page's own question the user knows already.
    if (page.GrowForPaste(grid, missing) < 0) {
      ui.ShowMessage({"粘贴的数据比下面的行多" + std::to_string(missing) + "行，多出的行未粘贴", "粘贴",
                      MsgIcon::kInformation, MsgButtons::kOk, MsgResult::kOk});
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    int row = origin.row + static_cast<int>(i);
    // The row count is asked again here because GrowForPaste may have appended rows.
    if (row >= grid.GetRowCount()) break;
    for (std::size_t j = 0; j < rows[i].size(); ++j) {
      int col = origin.col + static_cast<int>(j);
      if (col >= grid.GetColumnCount()) break;
      // A cell that already holds the text is left alone, so it causes neither a check nor an undo
      // record.
      if (grid.ItemTextView(row, col) == rows[i][j]) continue;
      // The result is not needed: a refused cell gets its old text back and the paste goes on with
      // the next one.
      page.EditCell(grid, row, col, rows[i][j]);
    }
  }
  // Starting at column 3 with 4 cells in a grid of 5 columns gives 3 + 4 - 5 = 2 columns too many.
  const long long beyond = static_cast<long long>(origin.col) + static_cast<long long>(width) - grid.GetColumnCount();
  if (beyond > 0) {
    ui.ShowMessage({"粘贴的数据比" + page.PasteColumnNoun(grid) + "多" + std::to_string(beyond) +
                        "列，多出的列未粘贴",
                    "粘贴", MsgIcon::kInformation, MsgButtons::kOk, MsgResult::kOk});
  }
  return true;
}

}  // namespace vorn
