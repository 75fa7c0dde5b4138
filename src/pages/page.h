#pragma once
// Base of the seven pages. A page owns its grid tables and state, implements its commands,
// field reactions and end-of-edit checks, and talks to the user only through UiServices.

#include <string>
#include <string_view>
#include <vector>

#include "pages/commands.h"
#include "pages/ui_services.h"
#include "pages/undo_stack.h"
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
  // An edit that stands is recorded on the page's undo stack.
  bool EditCell(GridTable& grid, int row, int col, std::string_view text);

  // Undo and redo of the edits on this page's grids (cleared when another exam is loaded).
  UndoStack& Undo() { return undo_; }

  // The row steps of undo and redo, and the row commands that record them: takes rows
  // first..first+count-1 of `grid` out with whatever the page keeps per row, and puts such
  // rows back. The default moves the grid's rows alone; empty / false outside the grid.
  virtual RowBlock TakeRows(GridTable& grid, int first, int count);
  virtual bool PutRows(GridTable& grid, int first, RowBlock block);

  // A paste reaches `missing` rows below the last row of `grid`. A page whose grid can grow
  // (the answer table takes new students) asks and appends rows, recorded on the undo stack,
  // and returns how many it appended (0 when the user declined); -1, the default, for a grid
  // that does not grow: the paste then says how many rows it cut.
  virtual int GrowForPaste(GridTable& grid, int missing) { return -1; }
  // What the columns of `grid` are called in the paste's "more columns than ..." notice.
  virtual std::string PasteColumnNoun(const GridTable& grid) const { return "表格"; }

  // Brought to the front (after ActivatePage or a tab change).
  virtual void OnActivated() {}

  // The session changed (see SessionChange); the page brings what it shows up to date.
  virtual void OnSessionChanged(SessionChange change) {}

 private:
  PageFramework& framework_;
  int number_;
  int observer_ = 0;
  UndoStack undo_;
};

}  // namespace vorn
