#pragma once
// The one Qt model over a core GridTable. Every grid of the window (answers, definitions,
// scores, item analyses) is shown through it; the table stays the only copy of the data, the
// model reads it live and turns the table's change notifications into model signals.
//
// The shape the views know (rows, columns) is cached and only changes inside the model's
// insert/remove/reset brackets. Cell changes are coalesced into one dataChanged per event-loop
// turn, so an import that writes millions of cells costs one repaint, not millions.

#include <QAbstractTableModel>
#include <QColor>

#include "common/grid_table.h"

namespace vorn {

class Page;

// The QColor of a cell colour; an invalid QColor for kDefaultColour.
QColor QColorOf(Colour c);

class GridModel : public QAbstractTableModel, public GridObserver {
  Q_OBJECT

 public:
  enum Role {
    kFixedRole = Qt::UserRole + 1,  // bool: a fixed (header) cell
    kWrapRole,                      // bool: the cell's text format asks for word wrap
  };

  // `page` receives the end-of-edit check of every edit (it may be null: edits then stand).
  GridModel(GridTable& table, Page* page, QObject* parent = nullptr);
  ~GridModel() override;

  GridTable& Table() const { return table_; }
  Page* OwnerPage() const { return page_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // An in-place edit: runs the page's end-of-edit check through Page::EditCell, which puts the
  // old text back and beeps when the page refuses. Returns whether the new text stands.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // Bumped by every change of cell contents or shape; views re-measure columns only when it
  // moved since their last measurement.
  quint64 ContentGeneration() const { return generation_; }

  // While the view hands its own focus or selection to the table, the table's redraw notice
  // is the view's own echo and is not passed back.
  void BeginViewChange() { ++view_change_; }
  void EndViewChange() { --view_change_; }

  // Delivers what the table reported since the last turn of the event loop (normally queued;
  // tests may call it directly).
  void Flush();

  // GridObserver
  void OnCellsChanged(int min_row, int min_col, int max_row, int max_col) override;
  void OnShapeChanged() override;
  void OnRedraw() override;

 signals:
  // The table asked for a redraw or auto-size, or its focus or selection changed.
  void redrawRequested();
  // Rows, columns or fixed counts changed (after the model's own signals).
  void shapeChanged();
  // The user changed cells through this model's views (an edit that stood, a cut, a paste).
  void edited();

 private:
  void ScheduleFlush();
  void ApplyShape();

  GridTable& table_;
  Page* page_;
  int rows_ = 0;
  int cols_ = 0;
  int fixed_rows_ = 0;
  int fixed_cols_ = 0;
  bool in_edit_ = false;
  int view_change_ = 0;
  bool flush_scheduled_ = false;
  bool shape_pending_ = false;
  bool redraw_pending_ = false;
  int dirty_top_ = -1, dirty_left_ = -1, dirty_bottom_ = -1, dirty_right_ = -1;
  quint64 generation_ = 0;
};

}  // namespace vorn
