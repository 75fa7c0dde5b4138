/*
 * Shows one GridModel in a scrolling table and draws its frozen rows and columns again in three
 * overlay views laid over the viewport. The main view holds the scroll position, current cell and
 * selection; scroll values and section sizes are pushed to the overlays, which send clicks, drags
 * and wheel turns back. A cursor or selection change is written to the GridTable in currentChanged
 * and selectionChanged, while a redraw request brings the table's state back through
 * SyncFromTable. syncing_ keeps one direction from setting off the other. An edit of a frozen cell
 * is routed to the overlay showing it, and its end hands focus and cursor movement back.
 */
#include "ui/grid_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

#include "pages/page.h"
#include "pages/page_framework.h"
#include "pages/ui_services.h"

namespace vorn {

// ---- GridDelegate ----------------------------------------------------------------------

void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  // The base call fills the option from the model, so the changes below have to come after it.
  QStyledItemDelegate::initStyleOption(option, index);
  if (index.data(GridModel::kFixedRole).toBool()) {
    // A background given by the model wins; the button colour is only the fallback for a fixed
    // cell without one.
    if (!index.data(Qt::BackgroundRole).isValid()) option->backgroundBrush = option->palette.button();
    // Header cells are never shown as selected.
    option->state &= ~QStyle::State_Selected;
    option->state &= ~QStyle::State_HasFocus;
  }
  if (index.data(GridModel::kWrapRole).toBool()) {
    option->features |= QStyleOptionViewItem::WrapText;
  } else {
    // Cleared as well as set, so the cell's role alone decides, whatever the view had put into the
    // option.
    option->features &= ~QStyleOptionViewItem::WrapText;
  }
}

// ---- the frozen parts ------------------------------------------------------------------

// One of the three overlays (fixed rows along the top, fixed columns along the left, their
// corner). It never takes the focus; a click selects whole columns or rows in the main view,
// and dragging a column border in it resizes that column.
class GridView::Frozen : public QTableView {
 public:
  // Only kLeft is treated differently in this class: BorderAt offers no column border there.
  enum Kind { kTop, kLeft, kCorner };

  // Reads the owner's model, selection model and default section sizes, so the owner must have set
  // all of these before it creates an overlay.
  Frozen(GridView* owner, Kind kind) : QTableView(owner), owner_(owner), kind_(kind) {
    setModel(owner->model_);
    setItemDelegate(new GridDelegate(this));  // own delegate: editor signals stay per view
    // A hidden header still holds the section sizes, which the owner sets through setColumnWidth
    // and setRowHeight.
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setFrameShape(QFrame::NoFrame);
    // The bars are out of sight but still hold the scroll position; the owner's bars drive their
    // values.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Must be the same mode as in the owner: a copied scroll value counts pixels here, and
    // per-item scrolling would read it as a number of columns or rows.
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    // Frozen cells that are not fixed (the examination numbers) are edited here, where they
    // are seen; the main view hands its edits of them over (GridView::edit).
    setEditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed);
    // The main view's selection, so a selected frozen cell shows as selected.
    setSelectionModel(owner->selectionModel());
    // The selection model is shared, so the base class's own mouse and key handling must not
    // change it; the handlers below do so explicitly.
    setSelectionMode(NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
    // The shared current cell changes here too, and with autoscroll on the overlay would scroll
    // itself to that cell and drift away from the main view.
    setAutoScroll(false);
    setMouseTracking(true);
    // The same minimum as in the owner, so a small size accepted there is not raised here and the
    // cells stay lined up.
    verticalHeader()->setMinimumSectionSize(4);
    horizontalHeader()->setMinimumSectionSize(4);
    verticalHeader()->setDefaultSectionSize(owner->verticalHeader()->defaultSectionSize());
    horizontalHeader()->setDefaultSectionSize(owner->horizontalHeader()->defaultSectionSize());
    // Moves without a pressed button are needed to show the split cursor over a column border.
    viewport()->setMouseTracking(true);
  }

  // Opens the editor of a frozen cell the main view was asked to edit.
  bool EditFrozen(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Recorded before the base call and dropped again if no editor opens. Editor, CommitEdit and
    // closeEditor all find the edited cell through it.
    editing_ = index;
    const bool opened = QTableView::edit(index, trigger, event);
    if (!opened) editing_ = QPersistentModelIndex();
    return opened;
  }

  bool Editing() const { return state() == EditingState; }
  // The main view is going away: an editor closed from now on leaves it alone.
  void Detach() { owner_ = nullptr; }
  QWidget* Editor() const { return Editing() ? indexWidget(editing_) : nullptr; }

  // Ends an open editor as Enter would.
  void CommitEdit() {
    if (state() != EditingState) return;
    QWidget* editor = indexWidget(editing_);
    if (!editor) return;
    // The value goes to the model first, because closing gives the editor up. NoHint then ends the
    // edit without moving the cursor, even when enter_moves_down_ is on.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }

 protected:
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
    // The overlay has no cursor of its own: moving on after the edit is the main view's.
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (!owner_) return;
    // Worked out before editing_ is cleared. If the current cell is no longer the edited one, the
    // user has already gone elsewhere, and neither focus nor cursor may be pulled back.
    const bool ours = editing_.isValid() && QModelIndex(editing_) == owner_->currentIndex();
    editing_ = QPersistentModelIndex();
    if (!ours) return;
    owner_->setFocus(Qt::OtherFocusReason);
    if (hint == QAbstractItemDelegate::SubmitModelCache && owner_->enter_moves_down_) {
      owner_->MoveToCellBelow();
    } else if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem) {
      // Tab and Backtab go through the owner's moveCursor, which keeps the cursor off the header
      // cells.
      const QModelIndex next = owner_->moveCursor(
          hint == QAbstractItemDelegate::EditNextItem ? MoveNext : MovePrevious, Qt::NoModifier);
      if (next.isValid()) owner_->selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
    }
  }

  // The column whose right border is within a few pixels of x, or -1.
  int BorderAt(int x) const {
    if (kind_ == kLeft) return -1;
    const int col = columnAt(x);
    // Right of the last column there is no column to find, so the last border can be caught only
    // from its left side.
    if (col < 0) return -1;
    // Both sides of a border count. If column 2 spans 100 to 164, x = 162 lies in column 2, 2
    // pixels from its right edge, and x = 166 lies in column 3, 2 pixels from its left edge; both
    // give 2.
    const int right = columnViewportPosition(col) + columnWidth(col);
    if (std::abs(x - right) <= 3) return col;
    const int left = columnViewportPosition(col);
    if (col > 0 && std::abs(x - left) <= 3) return col - 1;
    return -1;
  }

  void mouseMoveEvent(QMouseEvent* e) override {
    const int x = static_cast<int>(e->position().x());
    if (drag_col_ >= 0) {
      const int left = columnViewportPosition(drag_col_);
      // Marks the column so that AutoSizeColumns leaves its width alone until OnShapeChanged
      // clears the set.
      owner_->user_sized_.insert(drag_col_);
      // The width is set on the main view only; its sectionResized signal carries it to all three
      // overlays. A pointer dragged left of the column's start still leaves 8 pixels.
      owner_->setColumnWidth(drag_col_, std::max(8, x - left));
      return;
    }
    if (anchor_.isValid() && (e->buttons() & Qt::LeftButton)) {
      // A drag from a frozen cell selects a block, into the scrolled cells too.
      const QPoint p = e->position().toPoint();
      QModelIndex to = viewport()->rect().contains(p) ? indexAt(p) : QModelIndex();
      // Outside this overlay the point is carried through global coordinates into the main
      // viewport, which finds the scrolled cell under the pointer.
      if (!to.isValid()) to = owner_->indexAt(owner_->viewport()->mapFromGlobal(viewport()->mapToGlobal(p)));
      if (to.isValid()) SelectBlock(to);
      return;
    }
    viewport()->setCursor(BorderAt(x) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
  }

  void mousePressEvent(QMouseEvent* e) override {
    // The overlay has a NoFocus policy, so the main view is given the focus here, for whichever
    // button was pressed.
    owner_->setFocus(Qt::MouseFocusReason);
    if (e->button() != Qt::LeftButton) return;
    const QPoint p = e->position().toPoint();
    // A border takes precedence over the cell under it: a press within 3 pixels of one starts a
    // resize and selects nothing.
    drag_col_ = BorderAt(p.x());
    if (drag_col_ >= 0) return;
    const QModelIndex index = indexAt(p);
    if (!index.isValid()) return;
    GridTable& t = owner_->Table();
    // For header cells the counts decide what is selected. With one fixed row and one fixed
    // column, (0, 0) selects everything, (0, 5) column 5 and (7, 0) row 7.
    const int fr = t.GetFixedRowCount();
    const int fc = t.GetFixedColumnCount();
    const int row = index.row();
    const int col = index.column();
    if (!t.IsCellFixed(row, col)) {
      // A frozen cell that is not a header is a cell like any other: a click selects it,
      // Shift+click or a drag a block from it.
      const QModelIndex current = owner_->currentIndex();
      if ((e->modifiers() & Qt::ShiftModifier) && current.isValid()) {
        // The block grows from the cell that was current before the click, and a drag that follows
        // keeps the same anchor.
        anchor_ = current;
        SelectBlock(index);
      } else {
        anchor_ = index;
        owner_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
      }
    } else if (row < fr && col < fc) {
      owner_->SelectAllCells();
    } else if (row < fr) {
      owner_->SelectColumns(col, col);
    } else {
      owner_->SelectRows(row, row);
    }
  }

  void mouseReleaseEvent(QMouseEvent*) override {
    // mouseMoveEvent resizes for as long as drag_col_ is set, without looking at the buttons, so
    // the release has to reset it.
    drag_col_ = -1;
    anchor_ = QPersistentModelIndex();
  }

  // Selects anchor_..to in the main view, header cells left out.
  void SelectBlock(const QModelIndex& to) {
    const GridTable& t = owner_->Table();
    // The lower bounds are lifted past the headers. With one fixed row, an anchor in row 5 and a
    // drag up to row 0 give rows 1 to 5. If both ends lie in the headers, r0 ends up above r1 and
    // nothing is selected.
    const int r0 = std::max(std::min(anchor_.row(), to.row()), t.GetFixedRowCount());
    const int r1 = std::max(anchor_.row(), to.row());
    const int c0 = std::max(std::min(anchor_.column(), to.column()), t.GetFixedColumnCount());
    const int c1 = std::max(anchor_.column(), to.column());
    if (r0 > r1 || c0 > c1) return;
    QItemSelectionModel* sel = owner_->selectionModel();
    // NoUpdate moves the current cell without touching the selection, which the next call replaces
    // as a whole. The current cell follows the pointer, so it can be any corner of the block.
    sel->setCurrentIndex(owner_->model_->index(std::max(to.row(), r0), std::max(to.column(), c0)),
                         QItemSelectionModel::NoUpdate);
    sel->select(QItemSelection(owner_->model_->index(r0, c0), owner_->model_->index(r1, c1)),
                QItemSelectionModel::ClearAndSelect);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    const QModelIndex index = indexAt(e->position().toPoint());
    if (index.isValid() && (model()->flags(index) & Qt::ItemIsEditable)) EditFrozen(index, DoubleClicked, e);
  }

  void wheelEvent(QWheelEvent* e) override {
    // Passed on to the main view, whose scroll bars then move the overlays; an overlay scrolling
    // by itself would no longer line up with the cells beside it.
    QApplication::sendEvent(owner_->viewport(), e);
  }

 private:
  GridView* owner_;
  Kind kind_;
  // Column being resized by a drag, or -1 when there is none.
  int drag_col_ = -1;
  // Persistent, so it stays with its cell when rows or columns are inserted or removed before it.
  QPersistentModelIndex editing_;
  QPersistentModelIndex anchor_;  // where a selecting drag started
};

// ---- GridView --------------------------------------------------------------------------

GridView::GridView(GridTable& table, Page* page, UiServices& ui, QWidget* parent)
    : QTableView(parent), model_(new GridModel(table, page, this)), ui_(ui) {
  setItemDelegate(new GridDelegate(this));
  setModel(model_);
  horizontalHeader()->hide();
  verticalHeader()->hide();
  setHorizontalScrollMode(ScrollPerPixel);
  setVerticalScrollMode(ScrollPerPixel);
  setSelectionMode(ExtendedSelection);
  setSelectionBehavior(SelectItems);
  setEditTriggers(DoubleClicked | SelectedClicked | EditKeyPressed | AnyKeyPressed);
  setWordWrap(false);
  setTabKeyNavigation(true);
  // One line of text plus 6 pixels: a font height of 15 gives rows of 21. The overlays copy this
  // default when they are created.
  const int row_height = fontMetrics().height() + 6;
  verticalHeader()->setMinimumSectionSize(4);
  verticalHeader()->setDefaultSectionSize(row_height);
  horizontalHeader()->setMinimumSectionSize(4);
  horizontalHeader()->setDefaultSectionSize(64);

  // Created only after the model and default sizes are set, since their constructor reads both.
  // PlaceOverlays returns early as long as one of the three pointers is null.
  top_ = new Frozen(this, Frozen::kTop);
  left_ = new Frozen(this, Frozen::kLeft);
  corner_ = new Frozen(this, Frozen::kCorner);

  // The overlays follow the main view's scrolling and sizes.
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, top_->horizontalScrollBar(),
          &QScrollBar::setValue);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, left_->verticalScrollBar(),
          &QScrollBar::setValue);
  // Every column width change arrives here, whether dragged or measured. The frozen width may have
  // changed with it, so the overlays are placed again as well.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col, int, int w) {
    top_->setColumnWidth(col, w);
    left_->setColumnWidth(col, w);
    corner_->setColumnWidth(col, w);
    PlaceOverlays();
  });
  connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int row, int, int h) {
    top_->setRowHeight(row, h);
    left_->setRowHeight(row, h);
    corner_->setRowHeight(row, h);
    PlaceOverlays();
  });
  connect(model_, &GridModel::shapeChanged, this, &GridView::OnShapeChanged);
  connect(model_, &GridModel::redrawRequested, this, &GridView::OnRedrawRequested);

  // Comes after the connections above, because the overlays learn the measured widths only through
  // sectionResized.
  AutoSizeColumns();
  PlaceOverlays();
}

GridView::~GridView() {
  // The overlays are child widgets and are destroyed after this part of the object is gone;
  // without Detach, their closeEditor could still call into it.
  for (Frozen* f : {top_, left_, corner_}) f->Detach();
}

int GridView::FrozenHeight() const {
  // The table may freeze more rows than the model has, so the count is capped before heights are
  // added up.
  const int fr = std::min(Table().GetFrozenRowCount(), model_->rowCount());
  int h = 0;
  for (int r = 0; r < fr; ++r) h += rowHeight(r);
  return h;
}

int GridView::FrozenWidth() const {
  const int fc = std::min(Table().GetFrozenColumnCount(), model_->columnCount());
  int w = 0;
  for (int c = 0; c < fc; ++c) w += columnWidth(c);
  return w;
}

void GridView::PlaceOverlays() {
  if (!top_ || !left_ || !corner_) return;  // the base class lays out before they exist
  const QRect vp = viewport()->geometry();
  // Capped at the viewport, so an overlay is never larger than the area it covers, even when the
  // frozen part would fill more.
  const int fh = std::min(FrozenHeight(), vp.height());
  const int fw = std::min(FrozenWidth(), vp.width());
  top_->setVisible(fh > 0);
  left_->setVisible(fw > 0);
  corner_->setVisible(fh > 0 && fw > 0);
  if (fh > 0) top_->setGeometry(vp.x(), vp.y(), vp.width(), fh);
  if (fw > 0) left_->setGeometry(vp.x(), vp.y(), fw, vp.height());
  if (fh > 0 && fw > 0) corner_->setGeometry(vp.x(), vp.y(), fw, fh);
  // Copied again although the scroll bars are connected: valueChanged comes only on a change, and
  // a resize may have altered the overlay's range and cut its value short.
  top_->horizontalScrollBar()->setValue(horizontalScrollBar()->value());
  left_->verticalScrollBar()->setValue(verticalScrollBar()->value());
  // The top and left overlays overlap in the corner, so the corner has to lie above both.
  corner_->raise();
}

void GridView::resizeEvent(QResizeEvent* e) {
  QTableView::resizeEvent(e);
  PlaceOverlays();
}

void GridView::updateGeometries() {
  // The base call settles the viewport and the scroll ranges first; the overlays are placed from
  // those results.
  QTableView::updateGeometries();
  PlaceOverlays();
}

void GridView::OnShapeChanged() {
  // A new set of columns: earlier manual widths no longer belong to anything.
  user_sized_.clear();
  const int rows = model_->rowCount();
  const int cols = model_->columnCount();
  for (Frozen* f : {top_, left_, corner_}) {
    for (int c = 0; c < cols; ++c) {
      // New columns start in each overlay with its own default width, and sectionResized reports
      // only later changes, so differing widths are copied here.
      if (f->columnWidth(c) != columnWidth(c)) f->setColumnWidth(c, columnWidth(c));
    }
  }
  (void)rows;
  // All ones stands for "not measured", so the next redraw request measures the columns afresh.
  measured_generation_ = ~0ull;
  PlaceOverlays();
}

void GridView::OnRedrawRequested() {
  // Redraws with an unchanged content generation skip the measuring, which is the costly step.
  if (measured_generation_ != model_->ContentGeneration()) AutoSizeColumns();
  SyncFromTable();
  // Each overlay paints its own copy of the frozen cells, so all four viewports need an update.
  viewport()->update();
  top_->viewport()->update();
  left_->viewport()->update();
  corner_->viewport()->update();
}

void GridView::AutoSizeColumns() {
  // Stored before the early return below, so an empty table also counts as measured for this
  // generation.
  measured_generation_ = model_->ContentGeneration();
  const GridTable& t = Table();
  const int rows = model_->rowCount();
  const int cols = model_->columnCount();
  if (rows == 0 || cols == 0) return;
  // A sample keeps this cheap at 65,535 rows: the fixed rows, the first rows after them and
  // whatever is on screen.
  std::vector<int> sample;
  const int fr = std::min(t.GetFixedRowCount(), rows);
  // With 2 fixed rows in a table of 65,535, rows 0 to 101 are sampled. If rows 5000 to 5030 are on
  // screen, the loop further down adds those 31.
  const int head_end = std::min(rows, fr + 100);
  for (int r = 0; r < head_end; ++r) sample.push_back(r);
  int first = rowAt(0);
  int last = rowAt(viewport()->height() - 1);
  // rowAt gives -1 where there is no row, as below the end of a short table; the last row is then
  // at most 60 rows after the first, within the table.
  if (first < 0) first = 0;
  if (last < 0) last = std::min(rows - 1, first + 60);
  // Starts no earlier than head_end, so a row already in the sample is not measured twice.
  for (int r = std::max(first, head_end); r <= last && r < rows; ++r) sample.push_back(r);

  const QFontMetrics fm(font());
  sizing_ = true;
  for (int c = 0; c < cols; ++c) {
    if (user_sized_.contains(c)) continue;
    int w = 0;
    for (int r : sample) {
      const std::string_view s = t.ItemTextView(r, c);
      if (s.empty()) continue;
      w = std::max(w, fm.horizontalAdvance(
                          QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()))));
    }
    // 12 pixels of room around the widest text, kept within 24 and 600: a text width of 0 gives
    // 24, 100 gives 112 and 700 gives 600.
    const int width = std::clamp(w + 12, 24, 600);
    if (columnWidth(c) != width) setColumnWidth(c, width);
  }
  sizing_ = false;
  PlaceOverlays();
}

// Merges all selected ranges into one enclosing rectangle, as the table stores a single range.
// Rows 2 to 3 in column 1 plus rows 8 to 9 in column 4 become rows 2 to 9, columns 1 to 4. Without
// a selection the default CellRange is returned, which callers take as invalid.
CellRange GridView::ViewSelectionBounds() const {
  const QItemSelection sel = selectionModel() ? selectionModel()->selection() : QItemSelection();
  CellRange r;
  for (const QItemSelectionRange& range : sel) {
    if (!range.isValid()) continue;
    if (r.min_row < 0) {
      r = {range.top(), range.left(), range.bottom(), range.right()};
    } else {
      r.min_row = std::min(r.min_row, range.top());
      r.min_col = std::min(r.min_col, range.left());
      r.max_row = std::max(r.max_row, range.bottom());
      r.max_col = std::max(r.max_col, range.right());
    }
  }
  return r;
}

static bool SameRange(const CellRange& a, const CellRange& b) {
  // Two invalid ranges both mean "nothing selected" and are equal whatever numbers they hold.
  if (!a.IsValid() && !b.IsValid()) return true;
  return a.min_row == b.min_row && a.min_col == b.min_col && a.max_row == b.max_row &&
         a.max_col == b.max_col;
}

void GridView::SyncFromTable() {
  // While a view change is being written to the table, a call coming back from there is ignored;
  // otherwise it could undo a half-finished change.
  if (syncing_ || !selectionModel()) return;
  syncing_ = true;
  const GridTable& t = Table();
  const CellId focus = t.GetFocusCell();
  const QModelIndex cur = currentIndex();
  // A focus cell inside the table moves the cursor, and an invalid one clears it. One that is
  // valid in itself but outside the table leaves the cursor where it is.
  if (focus.IsValid() && t.IsValid(focus.row, focus.col)) {
    if (!cur.isValid() || cur.row() != focus.row || cur.column() != focus.col) {
      selectionModel()->setCurrentIndex(model_->index(focus.row, focus.col),
                                        QItemSelectionModel::NoUpdate);
    }
  } else if (cur.isValid() && !focus.IsValid()) {
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  const CellRange want = t.GetSelectedCellRange();
  // Only the bounds are compared, so a selection of several separate blocks stays as it is while
  // the table still holds its enclosing rectangle.
  if (!SameRange(want, ViewSelectionBounds())) {
    if (want.IsValid() && t.IsValid(want.min_row, want.min_col)) {
      // The far corner is cut to the model's last row and column, because an index beyond them
      // would be invalid.
      const int br = std::min(want.max_row, model_->rowCount() - 1);
      const int bc = std::min(want.max_col, model_->columnCount() - 1);
      selectionModel()->select(
          QItemSelection(model_->index(want.min_row, want.min_col), model_->index(br, bc)),
          QItemSelectionModel::ClearAndSelect);
    } else {
      selectionModel()->clearSelection();
    }
  }
  syncing_ = false;
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (syncing_) return;
  syncing_ = true;
  // The write to the table must stay between BeginViewChange and EndViewChange, with syncing_ held
  // throughout so that SyncFromTable does nothing meanwhile.
  model_->BeginViewChange();
  if (current.isValid()) {
    Table().SetFocusCell(current.row(), current.column());
  } else {
    Table().SetFocusCell(-1, -1);
  }
  model_->EndViewChange();
  syncing_ = false;
}

void GridView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QTableView::selectionChanged(selected, deselected);
  if (syncing_) return;
  syncing_ = true;
  model_->BeginViewChange();
  Table().SetSelectedRange(ViewSelectionBounds());
  model_->EndViewChange();
  syncing_ = false;
}

QModelIndex GridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  QModelIndex next = QTableView::moveCursor(action, modifiers);
  if (!next.isValid()) return next;
  const GridTable& t = Table();
  const int fr = t.GetFixedRowCount();
  const int fc = t.GetFixedColumnCount();
  int row = next.row();
  int col = next.column();
  // The cursor never rests on a header cell.
  if (row < fr) row = std::min(fr, model_->rowCount() - 1);
  if (col < fc) col = std::min(fc, model_->columnCount() - 1);
  if (row < fr || col < fc) return currentIndex();
  return model_->index(row, col);
}

void GridView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // Saved before the base call, which knows nothing of the overlays and would scroll to where a
  // frozen cell lies in the main view.
  const int h = horizontalScrollBar()->value();
  const int v = verticalScrollBar()->value();
  QTableView::scrollTo(index, hint);
  if (!index.isValid()) return;
  const GridTable& t = Table();
  // A frozen cell is always in view: going to it does not move the rest.
  if (index.column() < t.GetFrozenColumnCount()) horizontalScrollBar()->setValue(h);
  if (index.row() < t.GetFrozenRowCount()) verticalScrollBar()->setValue(v);
  // A cell under the frozen parts is not visible; scroll it out from under them.
  const QRect r = visualRect(index);
  const int fw = FrozenWidth();
  const int fh = FrozenHeight();
  // If the cell's left edge is at 30 and the frozen columns are 80 wide, the scroll value drops by
  // 50 and the edge lands at 80, just clear of the overlay.
  if (index.column() >= t.GetFrozenColumnCount() && r.left() < fw) {
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (fw - r.left()));
  }
  if (index.row() >= t.GetFrozenRowCount() && r.top() < fh) {
    verticalScrollBar()->setValue(verticalScrollBar()->value() - (fh - r.top()));
  }
}

void GridView::SelectAllCells() {
  const GridTable& t = Table();
  const int rows = model_->rowCount();
  const int cols = model_->columnCount();
  const int fr = t.GetFixedRowCount();
  const int fc = t.GetFixedColumnCount();
  // A table made up of headers only has nothing to select.
  if (fr >= rows || fc >= cols) return;
  selectionModel()->select(
      QItemSelection(model_->index(fr, fc), model_->index(rows - 1, cols - 1)),
      QItemSelectionModel::ClearAndSelect);
}

void GridView::SelectRows(int first, int last) {
  const int cols = model_->columnCount();
  const int fc = Table().GetFixedColumnCount();
  if (fc >= cols) return;
  // The current cell becomes the first one past the fixed columns, never a header. NoUpdate leaves
  // the selection to the next call, so the table is told of the whole block at once.
  selectionModel()->setCurrentIndex(model_->index(first, fc), QItemSelectionModel::NoUpdate);
  selectionModel()->select(QItemSelection(model_->index(first, fc), model_->index(last, cols - 1)),
                           QItemSelectionModel::ClearAndSelect);
}

void GridView::SelectColumns(int first, int last) {
  const int rows = model_->rowCount();
  const int fr = Table().GetFixedRowCount();
  if (fr >= rows) return;
  // As in SelectRows, the current cell is set first and skips the headers, here the fixed rows at
  // the top.
  selectionModel()->setCurrentIndex(model_->index(fr, first), QItemSelectionModel::NoUpdate);
  selectionModel()->select(QItemSelection(model_->index(fr, first), model_->index(rows - 1, last)),
                           QItemSelectionModel::ClearAndSelect);
}

void GridView::ClearSelectedCells() {
  Page* page = model_->OwnerPage();
  GridTable& t = Table();
  // Works from the range kept in the table, not from the view's selection, so a selection of
  // separate blocks is cleared over its whole enclosing rectangle.
  CellRange r = t.GetSelectedCellRange();
  if (!page || !r.IsValid()) return;
  // The stored range may reach past the table's end, so it is cut before the loops use it as cell
  // positions.
  r.max_row = std::min(r.max_row, t.GetRowCount() - 1);
  r.max_col = std::min(r.max_col, t.GetColumnCount() - 1);
  UndoStep step(page->Undo());  // Delete on a block is undone as one
  for (int row = r.min_row; row <= r.max_row; ++row) {
    for (int col = r.min_col; col <= r.max_col; ++col) {
      // Read-only and already empty cells are passed over, so EditCell runs only where there is
      // text to remove.
      if (t.IsCellEditable(row, col) && !t.ItemTextView(row, col).empty()) {
        page->EditCell(t, row, col, "");
      }
    }
  }
}

bool GridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (!index.isValid()) return QTableView::edit(index, trigger, event);
  const GridTable& t = Table();
  // The tests follow the stacking of the overlays: a cell frozen both ways is seen in the corner,
  // which lies on top, so that case comes first.
  const bool frozen_row = index.row() < t.GetFrozenRowCount();
  const bool frozen_col = index.column() < t.GetFrozenColumnCount();
  // The main view's own editor would open under the overlay that shows the cell.
  if (frozen_row && frozen_col) return corner_->EditFrozen(index, trigger, event);
  if (frozen_row) return top_->EditFrozen(index, trigger, event);
  if (frozen_col) return left_->EditFrozen(index, trigger, event);
  return QTableView::edit(index, trigger, event);
}

void GridView::CommitEdit() {
  // An overlay without an open editor does nothing here, so all three can be asked before the main
  // view's own editor is looked for.
  for (Frozen* f : {top_, left_, corner_}) f->CommitEdit();
  if (state() != EditingState) return;
  QWidget* editor = indexWidget(currentIndex());
  if (!editor) return;
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

QWidget* GridView::OpenEditor() const {
  for (const Frozen* f : {top_, left_, corner_})
    if (QWidget* editor = f->Editor()) return editor;
  return state() == EditingState ? indexWidget(currentIndex()) : nullptr;
}

bool GridView::HasOpenEditor() const {
  return state() == EditingState || top_->Editing() || left_->Editing() || corner_->Editing();
}

void GridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // The base call comes first, so the view has left its editing state before the cursor moves on.
  QTableView::closeEditor(editor, hint);
  // The delegate ends an edit with SubmitModelCache only for Enter.
  if (enter_moves_down_ && hint == QAbstractItemDelegate::SubmitModelCache) MoveToCellBelow();
}

void GridView::MoveToCellBelow() {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return;
  // The edit's check may have redrawn the table; the cell below is taken from the model now.
  const int row = current.row() + 1;
  // On the last row the cursor stays where it is.
  if (row >= model_->rowCount()) return;
  const QModelIndex below = model_->index(row, current.column());
  selectionModel()->setCurrentIndex(below, QItemSelectionModel::ClearAndSelect);
  scrollTo(below);
}

namespace {
enum class GridKey { kNone, kCopy, kCut, kPaste, kSelectAll, kDelete };

GridKey GridKeyOf(QKeyEvent* e) {
  // matches() follows the platform's own key bindings, so the clipboard keys are not tied to fixed
  // key codes.
  if (e->matches(QKeySequence::Copy)) return GridKey::kCopy;
  if (e->matches(QKeySequence::Cut)) return GridKey::kCut;
  if (e->matches(QKeySequence::Paste)) return GridKey::kPaste;
  if (e->matches(QKeySequence::SelectAll)) return GridKey::kSelectAll;
  // The keypad modifier is masked out, so Delete on the keypad counts too; with Shift, Ctrl or Alt
  // held it is not a delete.
  if (e->key() == Qt::Key_Delete && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    return GridKey::kDelete;
  }
  return GridKey::kNone;
}
}  // namespace

bool GridView::event(QEvent* e) {
  // The grid's own clipboard keys win over the window's accelerators while it has the focus
  // (and no cell editor is open: the editor keeps its own).
  if (e->type() == QEvent::ShortcutOverride && state() != EditingState) {
    if (GridKeyOf(static_cast<QKeyEvent*>(e)) != GridKey::kNone) {
      // Accepting a ShortcutOverride makes Qt send the key on as an ordinary press, so it reaches
      // keyPressEvent instead of firing a window shortcut.
      e->accept();
      return true;
    }
  }
  return QTableView::event(e);
}

void GridView::keyPressEvent(QKeyEvent* e) {
  GridTable& t = Table();
  Page* page = model_->OwnerPage();
  // Needed for cut, paste and delete alike; copy and select-all work without it.
  const bool edits = clipboard_editing_ && t.IsEditable() && page != nullptr;
  switch (GridKeyOf(e)) {
    case GridKey::kCopy:
      GridCopy(t, ui_);
      return;
    case GridKey::kCut:
      if (edits) {
        GridCut(*page, t, ui_);
        // Sent after every cut that was let through, whether or not a cell changed.
        emit model_->edited();
      } else {
        ui_.Beep();
      }
      return;
    case GridKey::kPaste:
      if (edits) {
        GridPaste(*page, t, ui_);
        emit model_->edited();
      } else {
        ui_.Beep();
      }
      return;
    case GridKey::kSelectAll:
      SelectAllCells();
      return;
    case GridKey::kDelete:
      if (edits) {
        ClearSelectedCells();
        emit model_->edited();
      }
      return;
    case GridKey::kNone:
      break;
  }
  // An editor's Enter also arrives here, passed on by the editor: the end of that edit moves.
  if (enter_moves_down_ && state() != EditingState &&
      (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
      (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    MoveToCellBelow();
    return;
  }
  // Everything else is left to the base class: arrow and Tab keys come back through moveCursor,
  // and typing opens an editor through edit.
  QTableView::keyPressEvent(e);
}

}  // namespace vorn
