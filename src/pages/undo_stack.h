#pragma once
// Undo and redo of a page's grid edits: typed cells, cut, paste, cleared cells and the row
// commands. Every page has one stack for all its grids, so a grid a page adds gets undo with
// nothing more to write. A step keeps only what it changed (a cell's text before and after;
// deleted rows are moved into the step, not copied), and undo and redo run through the page's
// own paths (Page::EditCell, Page::TakeRows / PutRows), so its checks, the totals it
// recomputes and the session's revisions follow as for the original edit.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "common/grid_table.h"
#include "exam/exam_session.h"

namespace vorn {

class Page;

// Rows while they are out of their table, with what the page keeps per row beside them.
struct RowBlock {
  std::vector<GridRow> rows;
  // The names and classes of the answer table's students; empty for every other grid.
  std::vector<StudentAttributes> students;
};

class UndoStack {
 public:
  // Older steps are forgotten beyond this many.
  static constexpr std::size_t kMaxSteps = 100;
  // Cells (texts of cell steps, cells of deleted rows) the steps before the latest may hold;
  // older steps are forgotten first. The latest step is always kept whole.
  static constexpr std::size_t kMaxHeldCells = std::size_t{1} << 22;

  UndoStack() = default;
  UndoStack(const UndoStack&) = delete;
  UndoStack& operator=(const UndoStack&) = delete;

  // Everything recorded between the outermost BeginStep and its EndStep is one step (a paste
  // is undone as a whole); a change recorded outside a bracket is a step of its own.
  void BeginStep();
  void EndStep();
  // A cell of `grid` went from `before` to `after` (its text as the page left it).
  void RecordCell(GridTable& grid, int row, int col, std::string_view before, std::string_view after);
  // Rows first..first+count-1 of `grid` were inserted (`inserted`) or deleted; a deletion hands
  // over the rows it took.
  void RecordRows(GridTable& grid, int first, int count, bool inserted, RowBlock taken = {});

  // Whether the latest step (or the latest undone one) can run: the grids it touched still
  // show what it left. A grid changed by something the stack did not see (a load, an import,
  // a rebuild after a count field) makes both lists stale, and they are dropped.
  bool CanUndo();
  bool CanRedo();
  // Runs the latest step backwards (or the latest undone one forwards) through `page`; false
  // when there is none or it cannot run.
  bool Undo(Page& page);
  bool Redo(Page& page);
  void Clear();

  // False while a step is being undone or redone: what the page does then is not recorded.
  bool Recording() const { return !replaying_; }
  std::size_t UndoSteps() const { return undo_.size(); }
  std::size_t RedoSteps() const { return redo_.size(); }

 private:
  struct CellChange {
    int row, col;
    CompactText before, after;
  };
  struct Action {
    GridTable* grid = nullptr;
    // A cell action: cells in the order they were edited.
    std::vector<CellChange> cells;
    // A row action (cells empty): rows first..first+count-1, present in the table after the
    // action ran forwards when `inserted`; `block` holds them while they are out.
    bool is_rows = false;
    bool inserted = false;
    int first = 0, count = 0;
    int rows_after = 0;  // the grid's row count once the action ran forwards
    RowBlock block;
  };
  struct Step {
    std::vector<Action> actions;
    std::uint64_t serial = 0;
    std::size_t Cells() const;
  };

  bool Runnable(const Step& step, bool forwards);
  bool Run(Page& page, Step& step, bool forwards);
  void Trim();

  std::deque<Step> undo_;
  std::deque<Step> redo_;
  std::size_t held_ = 0;  // Cells() of every step in undo_
  Step open_;
  int depth_ = 0;
  bool replaying_ = false;
  std::uint64_t next_serial_ = 1;
  // The step last found runnable, its direction and its grids' revisions then: the window asks
  // several times a second, and while nothing changes the answer costs no cell comparisons.
  std::uint64_t checked_serial_ = 0;
  bool checked_forwards_ = false;
  std::vector<std::uint64_t> checked_revisions_;
};

// Brackets one step for the scope it lives in.
class UndoStep {
 public:
  explicit UndoStep(UndoStack& stack) : stack_(stack) { stack_.BeginStep(); }
  ~UndoStep() { stack_.EndStep(); }
  UndoStep(const UndoStep&) = delete;
  UndoStep& operator=(const UndoStep&) = delete;

 private:
  UndoStack& stack_;
};

}  // namespace vorn
