#pragma once
// Base of the seven pages. A page owns its grid tables and state, implements its commands,
// field reactions and end-of-edit checks, and talks to the user only through UiServices.

#include <string>
#include <string_view>
#include <vector>

#include "pages/commands.h"
#include "pages/ui_services.h"
#include "common/grid_table.h"
#include "exam/exam_session.h"

namespace vorn {

class PageFramework;

class Page : public CommandTarget {
 public:
  // The page observes the framework's session from its construction to its destruction.
  Page(PageFramework& framework, int number);
  ~Page() override;
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  int Number() const { return number_; }
  PageFramework& Framework() const { return framework_; }
  UiServices& Ui() const;

  // First-show initialisation: grid pages create their tables and write their headers. Called
  // once for every page after all pages are registered.
  virtual void OnInitialUpdate() {}

  // Every grid of the page, for the window's views (the setup page has four).
  virtual std::vector<GridTable*> Grids() { return {}; }

  // The one grid that gets every command before the page (cut, copy, paste); null on the
  // setup and histogram pages, so those three commands are disabled there.
  virtual GridTable* CommandGrid() { return nullptr; }

  // Called after an in-place edit (or a cut or paste) changed the text of (row, col) of `grid`;
  // the new text is already in the cell. Return false to refuse: the caller puts `old_text`
  // back and beeps. The default accepts.
  virtual bool OnEndEdit(GridTable& grid, int row, int col, const std::string& old_text) {
    return true;
  }

  // Runs an edit as the window does: sets the text, asks OnEndEdit, restores and beeps on a
  // refusal. Returns whether the edit stands. Fixed or read-only cells are not edited.
  bool EditCell(GridTable& grid, int row, int col, std::string_view text);

  // Brought to the front (after ActivatePage or a tab change).
  virtual void OnActivated() {}

  // The session changed (see SessionChange); the page brings what it shows up to date.
  virtual void OnSessionChanged(SessionChange change) {}

 private:
  PageFramework& framework_;
  int number_;
  int observer_ = 0;
};

}  // namespace vorn
