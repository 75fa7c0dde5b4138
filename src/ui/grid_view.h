#pragma once
// The grid widget of every page: a table view over one GridModel whose frozen rows and columns
// (the fixed ones and any more the table freezes) stay in place while the rest scrolls (they
// are drawn by three small overlay views that share the model and the selection; editable
// frozen cells are edited there). Selection and focus cell are kept in the core table, so the core's cut, copy and
// paste and the pages' row commands see what the user selected.
//
// No per-cell widgets: 65,535 x 256 cells cost the table's memory and nothing more here.

#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>

#include "ui/grid_model.h"

namespace vorn {

class Page;
class UiServices;

// Paints fixed cells with the header look and wraps text where the cell's format asks for it.
class GridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

class GridView : public QTableView {
  Q_OBJECT

 public:
  // `page` runs the end-of-edit checks (and owns `table`); `ui` gives the clipboard and beep.
  GridView(GridTable& table, Page* page, UiServices& ui, QWidget* parent = nullptr);
  ~GridView() override;

  GridModel* Model() const { return model_; }
  using QTableView::edit;
  GridTable& Table() const { return model_->Table(); }

  // The grid's own Ctrl+X / Ctrl+V / Delete (the setup page turns them off; non-editable
  // grids never cut or paste). Ctrl+C and Ctrl+A always work.
  void SetClipboardEditing(bool on) { clipboard_editing_ = on; }
  bool ClipboardEditing() const { return clipboard_editing_; }

  // Enter (after an edit or on a cell) goes to the cell below, for forms typed top to bottom.
  void SetEnterMovesDown(bool on) { enter_moves_down_ = on; }

  // Ends an open in-place edit as Enter would (the page's check runs).
  void CommitEdit();
  bool HasOpenEditor() const;
  // The cell editor open in the view or in a frozen overlay; null when none is.
  QWidget* OpenEditor() const;

  // Column widths from the contents of the fixed rows and a sample of the other rows (the
  // first rows and those on screen); columns the user resized keep their width until the
  // table's shape changes.
  void AutoSizeColumns();
  // Brings the view's current cell and selection in line with the table's.
  void SyncFromTable();

  // Height of the frozen rows / width of the frozen columns in pixels.
  int FrozenHeight() const;
  int FrozenWidth() const;

  // Also scrolls a cell out from under the frozen parts; a frozen cell scrolls nothing.
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 protected:
  bool event(QEvent* e) override;
  // A frozen cell that is editable is edited in the overlay that shows it.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void updateGeometries() override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  class Frozen;
  friend class Frozen;

  void OnShapeChanged();
  void OnRedrawRequested();
  void PlaceOverlays();
  void SelectAllCells();
  void SelectRows(int first, int last);
  void SelectColumns(int first, int last);
  void ClearSelectedCells();
  void MoveToCellBelow();
  CellRange ViewSelectionBounds() const;

  GridModel* model_;
  UiServices& ui_;
  Frozen* top_ = nullptr;
  Frozen* left_ = nullptr;
  Frozen* corner_ = nullptr;
  bool clipboard_editing_ = true;
  bool enter_moves_down_ = false;
  bool syncing_ = false;
  quint64 measured_generation_ = ~0ull;
  QSet<int> user_sized_;
  bool sizing_ = false;
};

}  // namespace vorn
