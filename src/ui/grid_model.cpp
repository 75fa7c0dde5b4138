/*
 * Serves a grid table to Qt's views, reading cell contents live but answering row and column
 * counts from a cached shape. Cell changes and redraw requests are gathered and delivered by one
 * queued Flush. A shape change is applied at once by ApplyShape, except during an edit, when it
 * waits for a later Flush. Edits enter through setData, where the page, if there is one, decides
 * whether they stand.
 */
#include "ui/grid_model.h"

#include <QBrush>
#include <QMetaObject>
#include <algorithm>

#include "pages/page.h"

namespace vorn {

QColor QColorOf(Colour c) {
  if (c == kDefaultColour) return QColor();
  return QColor(static_cast<int>(RedOf(c)), static_cast<int>(GreenOf(c)),
                static_cast<int>(BlueOf(c)));
}

namespace {

// Centre wins if both horizontal flags are set, and left is the fallback.
Qt::Alignment AlignmentOf(TextFormat format) {
  Qt::Alignment a;
  if (HasFlags(format, TextFormat::kCenter)) {
    a = Qt::AlignHCenter;
  } else if (HasFlags(format, TextFormat::kRight)) {
    a = Qt::AlignRight;
  } else {
    a = Qt::AlignLeft;
  }
  a |= HasFlags(format, TextFormat::kVCenter) ? Qt::AlignVCenter : Qt::AlignTop;
  return a;
}

QString TextOf(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

GridModel::GridModel(GridTable& table, Page* page, QObject* parent)
    : QAbstractTableModel(parent), table_(table), page_(page) {
  // The shape is copied before the model starts observing, so the first notification already has
  // counts to be compared with.
  rows_ = table_.GetRowCount();
  cols_ = table_.GetColumnCount();
  fixed_rows_ = table_.GetFixedRowCount();
  fixed_cols_ = table_.GetFixedColumnCount();
  table_.AddObserver(this);
}

// Without this the table would go on notifying a destroyed model.
GridModel::~GridModel() { table_.RemoveObserver(this); }

// A valid parent means a cell, and cells of a flat table have no children.
int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : cols_;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int r = index.row();
  const int c = index.column();
  // The cached shape may be one turn behind the table; reads outside it give defaults.
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return TextOf(table_.ItemTextView(r, c));
    case Qt::BackgroundRole: {
      // The cell's own colour comes first, then the default cell's for cells that are not fixed.
      // If both are the default, an empty variant leaves the choice to the view.
      Colour bk = table_.Attr(r, c).background;
      // Fixed cells keep the header look unless a colour was set on them.
      if (bk == kDefaultColour && !table_.IsCellFixed(r, c)) bk = table_.GetDefaultCell().background;
      if (bk == kDefaultColour) return {};
      return QBrush(QColorOf(bk));
    }
    case Qt::ForegroundRole: {
      Colour fg = table_.Attr(r, c).foreground;
      if (fg == kDefaultColour && !table_.IsCellFixed(r, c)) fg = table_.GetDefaultCell().foreground;
      if (fg == kDefaultColour) return {};
      return QBrush(QColorOf(fg));
    }
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(AlignmentOf(table_.Attr(r, c).format));
    case kFixedRole:
      return table_.IsCellFixed(r, c);
    case kWrapRole:
      return HasFlags(table_.Attr(r, c).format, TextFormat::kWordWrap);
    default:
      return {};
  }
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const int r = index.row();
  const int c = index.column();
  // Asks the table rather than the cached counts, since the two can differ while a shape change is
  // pending.
  if (!table_.IsValid(r, c)) return Qt::NoItemFlags;
  if (table_.IsCellFixed(r, c)) return Qt::ItemIsEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (table_.IsCellEditable(r, c)) f |= Qt::ItemIsEditable;
  return f;
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid()) return false;
  const int r = index.row();
  const int c = index.column();
  if (!table_.IsCellEditable(r, c)) return false;
  // The view passed to the page points into this array, so the array has to live until the edit is
  // done.
  const QByteArray utf8 = value.toString().toUtf8();
  const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  // An edit that leaves the text as it was is no edit: the page is not asked.
  if (table_.ItemTextView(r, c) == text) return true;
  // The page's check may rebuild whole tables; shape changes reported while the view is
  // inside its commit are delivered after it returns.
  in_edit_ = true;
  bool stands;
  if (page_) {
    stands = page_->EditCell(table_, r, c, text);
  } else {
    stands = table_.SetItemText(r, c, text);
  }
  in_edit_ = false;
  // If the event loop runs inside the page's check, Flush leaves a pending shape alone while
  // in_edit_ is set. Scheduling again here makes sure it is still delivered.
  if (shape_pending_) ScheduleFlush();
  if (stands) emit edited();
  return stands;
}

// However many changes arrive, at most one call is queued; Flush clears the flag and so allows the
// next.
void GridModel::ScheduleFlush() {
  if (flush_scheduled_) return;
  flush_scheduled_ = true;
  QMetaObject::invokeMethod(this, &GridModel::Flush, Qt::QueuedConnection);
}

void GridModel::OnCellsChanged(int min_row, int min_col, int max_row, int max_col) {
  ++generation_;
  // A negative top marks an empty rectangle. Changes at (2, 3) and then (5, 1) grow it to rows 2
  // to 5 and columns 1 to 3, which also repaints unchanged cells between them.
  if (dirty_top_ < 0) {
    dirty_top_ = min_row;
    dirty_left_ = min_col;
    dirty_bottom_ = max_row;
    dirty_right_ = max_col;
  } else {
    dirty_top_ = std::min(dirty_top_, min_row);
    dirty_left_ = std::min(dirty_left_, min_col);
    dirty_bottom_ = std::max(dirty_bottom_, max_row);
    dirty_right_ = std::max(dirty_right_, max_col);
  }
  ScheduleFlush();
}

void GridModel::OnShapeChanged() {
  ++generation_;
  if (in_edit_) {
    shape_pending_ = true;
    return;
  }
  ApplyShape();
}

void GridModel::OnRedraw() {
  // A counter rather than a flag, so nested view changes stay muted until the outermost one ends.
  if (view_change_ > 0) return;
  redraw_pending_ = true;
  ScheduleFlush();
}

void GridModel::ApplyShape() {
  shape_pending_ = false;
  const int rows = table_.GetRowCount();
  const int cols = table_.GetColumnCount();
  const int fr = table_.GetFixedRowCount();
  const int fc = table_.GetFixedColumnCount();
  // Only a change in the row count alone takes this path; a model without columns, or with any
  // other count changed, is reset.
  if (cols == cols_ && fr == fixed_rows_ && fc == fixed_cols_ && rows != rows_ && cols_ > 0) {
    // Rows added or removed keep the columns (and the widths the user gave them). Where the
    // table inserted or deleted is not known, so the change is reported at the end and every
    // cell is repainted from the table.
    if (rows > rows_) {
      // Going from 10 rows to 13 reports rows 10 to 12 as inserted; going back reports the same
      // range as removed. The cached count changes between the begin and end calls, as Qt
      // requires.
      beginInsertRows(QModelIndex(), rows_, rows - 1);
      rows_ = rows;
      endInsertRows();
    } else {
      beginRemoveRows(QModelIndex(), rows, rows_ - 1);
      rows_ = rows;
      endRemoveRows();
    }
  } else if (rows != rows_ || cols != cols_ || fr != fixed_rows_ || fc != fixed_cols_) {
    beginResetModel();
    rows_ = rows;
    cols_ = cols;
    fixed_rows_ = fr;
    fixed_cols_ = fc;
    endResetModel();
  }
  // Moved or rewritten rows: everything may show other text now.
  if (rows_ > 0 && cols_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
  // The whole table has just been reported, so a smaller rectangle gathered earlier is no longer
  // needed.
  dirty_top_ = -1;
  emit shapeChanged();
  redraw_pending_ = true;
  ScheduleFlush();
}

void GridModel::Flush() {
  // Cleared first, so that a change made by a slot during this delivery can queue another flush.
  flush_scheduled_ = false;
  if (shape_pending_ && !in_edit_) ApplyShape();
  if (dirty_top_ >= 0) {
    // The rectangle may reach past the cached shape: with 50 rows, a bottom of 99 becomes 49. The
    // inner max keeps the upper bound at 0 for an empty table, as std::clamp needs it not below
    // the lower one.
    const int top = std::clamp(dirty_top_, 0, std::max(rows_ - 1, 0));
    const int bottom = std::clamp(dirty_bottom_, 0, std::max(rows_ - 1, 0));
    const int left = std::clamp(dirty_left_, 0, std::max(cols_ - 1, 0));
    const int right = std::clamp(dirty_right_, 0, std::max(cols_ - 1, 0));
    // Emptied before the signal, so cells changed by a receiver start a new rectangle instead of
    // being lost.
    dirty_top_ = -1;
    if (rows_ > 0 && cols_ > 0) emit dataChanged(index(top, left), index(bottom, right));
  }
  if (redraw_pending_) {
    redraw_pending_ = false;
    emit redrawRequested();
  }
}

}  // namespace vorn
