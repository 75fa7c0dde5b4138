#pragma once
// The page tree, page lookup and command routing. The window mirrors this tree with tabs and a
// splitter; which page is in front and where a command goes is decided here, so it is testable
// without a window.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "exam/exam_session.h"
#include "pages/commands.h"
#include "pages/exam_files.h"
#include "pages/page.h"
#include "pages/page_numbers.h"
#include "pages/ui_services.h"
#include "stats/reliability.h"

namespace vorn {

enum class PageItemKind { kTabWindow, kSplitter, kPage };

// One item of the page tree, as the window builds it.
struct PageItem {
  int number;
  int parent;            // 0 for the root
  PageItemKind kind;
  const char* caption;   // tab text; empty for the splitter's panes
  int hot_key;           // Alt+digit, 0 for none
  Icon icon;             // the tab's picture
  bool tabs_on_top;      // tab windows only
};

// The eleven items in tree order (children in their tab order).
const std::vector<PageItem>& PageTree();
const PageItem* FindPageItem(int number);
// The numbers of the items under `container` (0: the root), in tab order.
std::vector<int> PageChildren(int container);

// Options of the run (the command line's DEBUG word).
struct AppOptions {
  bool delete_scripts = true;  // false when "DEBUG" was on the command line
};

class PageFramework {
 public:
  explicit PageFramework(UiServices& ui, AppOptions options = {});
  ~PageFramework();
  PageFramework(const PageFramework&) = delete;
  PageFramework& operator=(const PageFramework&) = delete;

  UiServices& Ui() const { return ui_; }
  // The exam of this document, shared by all its pages.
  ExamSession& Session() { return session_; }
  const ExamSession& Session() const { return session_; }
  const AppOptions& Options() const { return options_; }
  // The reliability report of the session's latest run, kept for its printout and its report
  // until the next run or an answer change.
  ReliabilityCache& ReliabilityMemo() const { return reliability_memo_; }
  AppOptions& MutableOptions() { return options_; }

  // Takes ownership; false (and the page is dropped) when the number is used or not a page item.
  bool AddPage(std::unique_ptr<Page> page);
  // Runs OnInitialUpdate on every page in number order; the first tab of every tab window is
  // selected, so the setup page is in front.
  void InitializePages();

  Page* FindPage(int number) const;
  template <class T>
  T* FindPageAs(int number) const {
    return dynamic_cast<T*>(FindPage(number));
  }

  // Selects the tab leading to `number` in every tab window on its path and makes the page the
  // active one. A tab window or splitter number activates its current page. False when no such
  // item exists or a tab refuses.
  bool ActivatePage(int number);
  int ActivePageNumber() const { return active_; }
  Page* ActivePage() const { return FindPage(active_); }
  // The tab currently selected in a tab window (child item number), or the active pane of the
  // splitter.
  int SelectedChild(int container) const;

  // Ctrl+Tab / Ctrl+Shift+Tab: next or previous tab, wrapping, of the innermost tab window that
  // holds the active page.
  void SelectNextTab(bool backwards);
  // Alt+digit: the page with that hot key (1..7); false for other digits.
  bool HandleHotKey(int digit);
  // The window tells which splitter pane got the focus (7 or 8).
  void SetSplitterPane(int page_number);

  // ---- command routing: active page (its grid first) -> the other panes of its splitter ->
  // main window -> app ----
  bool QueryCommand(Command id, CommandState& state);
  bool IsCommandEnabled(Command id);
  // Runs the command on the route; false when nobody claims it (the command is disabled).
  bool ExecuteCommand(Command id);

  // The window's and the application's handlers on the route (toolbar toggles, About, exit).
  void SetMainWindowTarget(CommandTarget* target) { main_window_ = target; }
  void SetApplicationTarget(CommandTarget* target) { application_ = target; }
  // Who loads and saves the exam of this document; null until one says so.
  ExamFiles* Files() const { return files_; }
  void SetExamFiles(ExamFiles* files) { files_ = files; }
  // Forgets `files` if it is the one set (it is going away).
  void ForgetExamFiles(const ExamFiles* files) {
    if (files_ == files) files_ = nullptr;
  }

  // Commits an open cell editor before a command runs or the page changes (set by the window).
  void SetEditCommitter(std::function<void()> committer) { commit_edit_ = std::move(committer); }
  void CommitOpenEdit() {
    if (commit_edit_) commit_edit_();
  }

 private:
  void Select(int container, int child);
  // The pages shown beside the active one in its splitter; empty outside a splitter.
  std::vector<Page*> PanesBesideActive() const;
  bool QueryGridCommand(GridTable& grid, Command id, CommandState& state);
  bool RunGridCommand(Page& page, GridTable& grid, Command id);

  UiServices& ui_;
  AppOptions options_;
  ExamSession session_;  // before the pages, which hold references into it
  std::map<int, std::unique_ptr<Page>> pages_;
  std::map<int, int> selected_;  // container item -> selected child item
  int active_ = kPageSetup;
  CommandTarget* main_window_ = nullptr;
  CommandTarget* application_ = nullptr;
  ExamFiles* files_ = nullptr;
  mutable ReliabilityCache reliability_memo_;
  std::function<void()> commit_edit_;
};

// The grid kit's cut, copy and paste on one grid. Copy puts the selected block as tab-separated
// lines on the clipboard; cut also empties the editable cells; paste writes the clipboard's
// block from the focus cell (or the selection's top-left), each cell through the page's
// end-of-edit check. Only editable grids cut and paste. A block taller than the rows below
// goes to the page's GrowForPaste; rows that still do not fit and columns beyond the grid are
// said in a message, never dropped in silence. A cut or a paste is one undo step.
bool GridCopy(GridTable& grid, UiServices& ui);
bool GridCut(Page& page, GridTable& grid, UiServices& ui);
bool GridPaste(Page& page, GridTable& grid, UiServices& ui);

}  // namespace vorn
