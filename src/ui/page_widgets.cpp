/*
 * Puts the core pages on screen: grid pages wrap a table in a view, and the histogram page
 * switches between the drawn chart and the clear picture. Views made through AddGrid are recorded
 * in grids_, and committing edits and choosing the focus both work from that list. The histogram
 * widget registers callbacks with its form, so a change there comes back to SyncStyle, and the
 * destructor takes them out again. Resizing goes to the form first, then to the chart surface,
 * then to the two views.
 */
#include "ui/page_widgets.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "pages/page.h"
#include "chart/bar_chart.h"
#include "pages/histogram_page.h"
#include "ui/bar_chart_view.h"
#include "ui/fonts.h"
#include "ui/grid_view.h"
#include "ui/qt_ui_services.h"

namespace vorn {

// ---- PageWidget ------------------------------------------------------------------------

PageWidget::PageWidget(Page& page, QWidget* parent) : QWidget(parent), page_(page) {}

// Reaches just the views registered by AddGrid; a page with other editors has to override this and
// commit those itself.
void PageWidget::CommitPendingEdits() {
  for (GridView* g : grids_) g->CommitEdit();
}

// The first grid added gets the focus, so the order of AddGrid calls matters; without a grid the
// page widget itself takes it.
QWidget* PageWidget::FocusTarget() {
  return grids_.empty() ? static_cast<QWidget*>(this) : grids_.front();
}

void PageWidget::SetBanner(const QString& text) {
  // The label is made on the first text that is not empty, so pages that never show a notice carry
  // no extra widget.
  if (!banner_) {
    if (text.isEmpty()) return;
    auto* box = qobject_cast<QVBoxLayout*>(layout());
    if (!box) return;
    banner_ = new QLabel(this);
    banner_->setObjectName(QStringLiteral("banner"));
    banner_->setWordWrap(true);
    banner_->setContentsMargins(8, 4, 8, 4);
    // Dark text on light yellow: readable in any style, and unlike the red of refused cells.
    banner_->setStyleSheet(QStringLiteral("QLabel#banner { background: #fff3c4; color: #4a3800; "
                                          "border-bottom: 1px solid #d9c27a; }"));
    // Index 0 puts the line above whatever the page's own constructor has already laid out.
    box->insertWidget(0, banner_);
  }
  if (banner_->text() != text) banner_->setText(text);
  banner_->setVisible(!text.isEmpty());
}

// The Qt parent owns the view; grids_ merely refers to it. GridPageWidget::Grid() takes the front
// of that list and needs this to have run once.
GridView* PageWidget::AddGrid(GridTable& table, UiServices& ui, QWidget* parent) {
  auto* view = new GridView(table, &page_, ui, parent);
  grids_.push_back(view);
  return view;
}

// ---- GridPageWidget --------------------------------------------------------------------

GridPageWidget::GridPageWidget(Page& page, GridTable& table, UiServices& ui, QWidget* parent)
    : PageWidget(page, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(AddGrid(table, ui, this));
}

// Searches row by row past the fixed rows and columns: with one of each, the first cell tried is
// (1, 1). An existing current cell is left alone, and with no editable cell the grid is returned
// with none current.
QWidget* GridPageWidget::FocusTarget() {
  GridView* grid = Grid();
  const GridTable& t = grid->Table();
  if (!grid->currentIndex().isValid() && t.IsEditable()) {
    for (int r = t.GetFixedRowCount(); r < grid->Model()->rowCount(); ++r) {
      for (int c = t.GetFixedColumnCount(); c < grid->Model()->columnCount(); ++c) {
        if (t.IsCellEditable(r, c)) {
          // Current, not selected: row commands still see no selection.
          grid->selectionModel()->setCurrentIndex(grid->Model()->index(r, c),
                                                  QItemSelectionModel::NoUpdate);
          return grid;
        }
      }
    }
  }
  return grid;
}

// ---- HistogramPageWidget ---------------------------------------------------------------

HistogramPageWidget::HistogramPageWidget(HistogramPage& page, QWidget* parent)
    : PageWidget(page, parent),
      form_(page),
      chart_(new BarChartView(page.Chart(), this)),
      clear_(new ClearHistogramView(this)) {
  setFocusPolicy(Qt::StrongFocus);
  // The children refuse focus so that key presses arrive at the page widget, which is also what
  // FocusTarget returns.
  chart_->setFocusPolicy(Qt::NoFocus);
  clear_->setFocusPolicy(Qt::NoFocus);
  form_.SetChangeListener([this] { SyncStyle(); });
  form_.SetPictureWriter([this](const std::string& path, bool svg, std::string* error) {
    const QSize size = PictureSize();
    return SaveHistogramPicture(form_, path, svg, size.width(), size.height(), error);
  });
  SyncStyle();
}

HistogramPageWidget::~HistogramPageWidget() {
  // Both callbacks capture this, and the form is held by reference, so they must be cleared before
  // the widget is gone.
  form_.SetChangeListener({});
  form_.SetPictureWriter({});
}

QSize HistogramPageWidget::PictureSize() const {
  // Each side has its own minimum: a 900 x 300 pane gives 900 x 400.
  return QSize(std::max(width(), 640), std::max(height(), 400));
}

void HistogramPageWidget::SyncStyle() {
  const bool clear = form_.Style() == HistogramStyle::kClear;
  if (clear) {
    // The picture is made only while the clear style is on, so it must be refreshed here before
    // the view is shown.
    clear_->setGeometry(rect());
    clear_->SetPicture(PictureOfHistogram(form_));
  }
  clear_->setVisible(clear);
  chart_->setVisible(!clear);
  if (clear) clear_->raise();
}

QWidget* HistogramPageWidget::FocusTarget() { return this; }

void HistogramPageWidget::resizeEvent(QResizeEvent* e) {
  PageWidget::resizeEvent(e);
  form_.OnResize(e->size().width(), e->size().height());
  // A histogram built while the pane was hidden (grading runs on another page) has a
  // surface of the pane's old size; stretched, its bars and texts would be distorted. With
  // auto scale on, the surface is made again at the pane's size, with the same bars.
  BarChart& chart = form_.Chart();
  const ChartRect drawing = chart.DrawingRect();
  // The surface is as wide as its bars need but never narrower than the pane: were kPitch 20, 40
  // bars would want 800 pixels in a pane of 561.
  const int want_w = std::max(chart.BarCount() * BarChart::kPitch, chart.ClientWidth());
  const int want_h = chart.ClientHeight();
  if (chart.AutoScale() && chart.BarCount() > 0 && chart.SurfaceExists() && want_w > 0 &&
      want_h > 0 && (drawing.Width() != want_w || drawing.Height() != want_h)) {
    // A copy, because the rebuild below removes the bars from the chart before they are added
    // again.
    const std::vector<ChartBar> bars = chart.Bars();
    chart.RemoveAllBarsAndRebuild();
    for (std::size_t i = 0; i < bars.size(); ++i) {
      // The last argument is true for the final bar alone: false, false, true for three bars.
      chart.AddBar(bars[i].value, bars[i].label, bars[i].colour, i + 1 == bars.size());
    }
    chart.Redraw();
  }
  // Follows the rebuild, so the view is fitted to the new surface rather than the old one.
  chart_->SyncGeometry();
  chart_->update();
  clear_->setGeometry(rect());
}

}  // namespace vorn
