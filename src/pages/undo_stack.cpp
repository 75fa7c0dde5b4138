/*
 * Keeps edits of grids as steps that can be taken back and repeated. Recording calls gather
 * actions in open_, and the outermost EndStep moves them to undo_; Undo and Redo then pass a step
 * between undo_ and redo_ by replaying it through the page. Before a replay, Runnable compares the
 * grids with what the step expects, and a mismatch or a refused edit empties both lists. Actions
 * hold plain grid pointers, so a recorded grid must outlive its steps.
 */
#include "pages/undo_stack.h"

#include <algorithm>
#include <utility>

#include "pages/page.h"

namespace vorn {

// The result changes as a step is replayed, because row blocks move between the step and the grid:
// a deletion of 10 rows with 8 cells counts 80 while it can be undone and 0 afterwards.
std::size_t UndoStack::Step::Cells() const {
  std::size_t n = 0;
  for (const Action& a : actions) {
    n += a.cells.size();
    for (const GridRow& r : a.block.rows) n += r.cells.size();
  }
  return n;
}

void UndoStack::BeginStep() {
  if (replaying_) return;
  ++depth_;
}

void UndoStack::EndStep() {
  // A depth of 0 occurs when Clear ran inside an open step; the late EndStep is then ignored.
  if (replaying_ || depth_ == 0) return;
  if (--depth_ > 0) return;
  if (open_.actions.empty()) return;
  open_.serial = next_serial_++;
  held_ += open_.Cells();
  undo_.push_back(std::move(open_));
  open_ = Step{};
  // A new edit departs from the state the undone steps started from, so they can no longer be
  // repeated.
  redo_.clear();
  Trim();
}

void UndoStack::RecordCell(GridTable& grid, int row, int col, std::string_view before, std::string_view after) {
  if (replaying_ || before == after) return;
  UndoStep step(*this);
  // Neighbouring changes on one grid share an action; a row action or another grid starts a new
  // one, which preserves the order for replay.
  if (open_.actions.empty() || open_.actions.back().is_rows || open_.actions.back().grid != &grid) {
    open_.actions.push_back(Action{});
    open_.actions.back().grid = &grid;
  }
  open_.actions.back().cells.push_back(CellChange{row, col, CompactText(before), CompactText(after)});
}

void UndoStack::RecordRows(GridTable& grid, int first, int count, bool inserted, RowBlock taken) {
  if (replaying_ || count <= 0) return;
  UndoStep step(*this);
  Action a;
  a.grid = &grid;
  a.is_rows = true;
  a.inserted = inserted;
  a.first = first;
  a.count = count;
  // Must be read after the rows were inserted or removed. Inserting 3 rows into 10 stores 13, and
  // Runnable expects 13 - 3 = 10 before a redo.
  a.rows_after = grid.GetRowCount();
  a.block = std::move(taken);
  open_.actions.push_back(std::move(a));
}

void UndoStack::Trim() {
  // held_ is the cell total of undo_ alone. The newest step is exempt from the cell limit, so one
  // huge edit remains undoable and does not push out the older ones.
  while (undo_.size() > 1 &&
         (undo_.size() > kMaxSteps || held_ - undo_.back().Cells() > kMaxHeldCells)) {
    held_ -= undo_.front().Cells();
    undo_.pop_front();
  }
}

void UndoStack::Clear() {
  undo_.clear();
  redo_.clear();
  held_ = 0;
  open_ = Step{};
  depth_ = 0;
  checked_serial_ = 0;
}

namespace {

bool TextsAre(const GridTable& grid, const auto& cells, bool after) {
  for (const auto& c : cells) {
    if (!grid.IsValid(c.row, c.col)) return false;
    if (grid.ItemTextView(c.row, c.col) != (after ? c.after : c.before).View()) return false;
  }
  return true;
}

}  // namespace

bool UndoStack::Runnable(const Step& step, bool forwards) {
  if (step.actions.empty()) return false;
  std::vector<std::uint64_t> revisions;
  for (const Action& a : step.actions) revisions.push_back(a.grid->TextRevision());
  // Unchanged text revisions mean an earlier successful check still holds, which spares comparing
  // the texts again. Failures are not remembered.
  if (checked_serial_ == step.serial && checked_forwards_ == forwards && checked_revisions_ == revisions)
    return true;
  bool ok = true;
  if (!forwards) {
    // The state after the step: every row action's grid has the rows it left, and the cells
    // of the last action show what it wrote (earlier cells may stand on moved rows).
    for (const Action& a : step.actions)
      if (a.is_rows && a.grid->GetRowCount() != a.rows_after) ok = false;
    const Action& last = step.actions.back();
    if (ok && !last.is_rows) ok = TextsAre(*last.grid, last.cells, true);
  } else {
    // Only the first action can be checked here, since later ones expect the state that earlier
    // ones produce.
    const Action& first = step.actions.front();
    if (first.is_rows) {
      ok = first.grid->GetRowCount() == first.rows_after + (first.inserted ? -first.count : first.count);
    } else {
      ok = TextsAre(*first.grid, first.cells, false);
    }
  }
  if (ok) {
    checked_serial_ = step.serial;
    checked_forwards_ = forwards;
    checked_revisions_ = std::move(revisions);
  }
  return ok;
}

bool UndoStack::CanUndo() {
  if (undo_.empty()) return false;
  if (Runnable(undo_.back(), false)) return true;
  // The other steps build on the state this one expected, so they go too; merely asking can
  // therefore empty both lists.
  Clear();
  return false;
}

bool UndoStack::CanRedo() {
  if (redo_.empty()) return false;
  if (Runnable(redo_.back(), true)) return true;
  Clear();
  return false;
}

bool UndoStack::Run(Page& page, Step& step, bool forwards) {
  // Makes the recording calls return at once, so edits the page makes during the replay do not
  // become new steps.
  replaying_ = true;
  bool ok = true;
  GridTable* shown = nullptr;
  CellId at;
  auto run_action = [&](Action& a) {
    if (a.is_rows) {
      // Forwards an insertion puts its rows back; backwards it takes them out again.
      if (a.inserted == forwards) {
        // The call stands left of && so that it runs even after an earlier failure.
        ok = page.PutRows(*a.grid, a.first, std::move(a.block)) && ok;
        a.block = RowBlock{};
      } else {
        // The rows taken out are kept in the action for the replay in the other direction.
        a.block = page.TakeRows(*a.grid, a.first, a.count);
        ok = !a.block.rows.empty() && ok;
      }
      return;
    }
    auto edit = [&](const CellChange& c) {
      const std::string_view want = (forwards ? c.after : c.before).View();
      if (a.grid->ItemTextView(c.row, c.col) != want) ok = page.EditCell(*a.grid, c.row, c.col, want) && ok;
      shown = a.grid;
      at = {c.row, c.col};
    };
    if (forwards) {
      std::for_each(a.cells.begin(), a.cells.end(), edit);
    } else {
      std::for_each(a.cells.rbegin(), a.cells.rend(), edit);
    }
  };
  if (forwards) {
    std::for_each(step.actions.begin(), step.actions.end(), run_action);
  } else {
    // Backwards both actions and cells run in reverse: a row inserted and then filled has its
    // texts restored before it is taken out.
    std::for_each(step.actions.rbegin(), step.actions.rend(), run_action);
  }
  replaying_ = false;
  checked_serial_ = 0;
  // The cursor goes to the cell the step ends on, so the view shows what came back.
  if (shown && shown->IsValid(at.row, at.col)) shown->SetFocusCell(at.row, at.col);
  return ok;
}

bool UndoStack::Undo(Page& page) {
  if (!CanUndo()) return false;
  Step step = std::move(undo_.back());
  undo_.pop_back();
  // Subtracted before Run, which may move row blocks in or out and so change what Cells() gives.
  held_ -= step.Cells();
  if (!Run(page, step, false)) {
    // The page refused part of it: what is on screen is no longer what either list expects.
    Clear();
    return false;
  }
  redo_.push_back(std::move(step));
  // Beyond the depth the undone steps go as the done ones do.
  while (redo_.size() > kMaxSteps) redo_.pop_front();
  return true;
}

bool UndoStack::Redo(Page& page) {
  if (!CanRedo()) return false;
  Step step = std::move(redo_.back());
  redo_.pop_back();
  if (!Run(page, step, true)) {
    Clear();
    return false;
  }
  // Counted after Run for the same reason: a repeated deletion holds its rows again only now.
  held_ += step.Cells();
  undo_.push_back(std::move(step));
  Trim();
  return true;
}

}  // namespace vorn
