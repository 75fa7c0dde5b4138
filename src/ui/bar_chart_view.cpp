/*
 * Connects a BarChart, which holds the state, to Qt windows. Mouse events go into the chart; its
 * two handlers come back to resize and repaint the view, or to have the tooltip window copy the
 * tooltip state. Both windows keep a reference to the chart, so it must outlive them. Separately,
 * a histogram page's bars are turned into a picture that is saved to a file or painted by a widget
 * of its own.
 */
#include "ui/bar_chart_view.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "chart/bar_chart.h"
#include "pages/histogram_page.h"
#include "render/chart_painter.h"

namespace vorn {

namespace {

ChartPoint ToPoint(const QPoint& p) { return ChartPoint{p.x(), p.y()}; }

// Uses the screen under the point, then the widget's own, then a huge rectangle that in practice
// limits nothing. Right and bottom are exclusive: a 1920 pixel wide screen at 0 gives right =
// 1920, whereas QRect::right() would give 1919.
ChartRect ScreenRectAt(const QPoint& global, const QWidget* w) {
  QScreen* screen = QGuiApplication::screenAt(global);
  if (!screen) screen = w->screen();
  if (!screen) return ChartRect{0, 0, 1 << 20, 1 << 20};
  const QRect g = screen->geometry();
  return ChartRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

}  // namespace

// ---- ChartTooltipWindow ----------------------------------------------------------------

ChartTooltipWindow::ChartTooltipWindow(BarChart& chart)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      chart_(chart) {
  // Showing the tooltip must not take activation away from the window the user is working in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  resize(ChartTooltip::kWidth, ChartTooltip::kHeight);
  setMask(ChartTooltipMask());
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this,
          [this] { chart_.TooltipTimerElapsed(ToPoint(QCursor::pos())); });
}

void ChartTooltipWindow::Sync() {
  const ChartTooltip& t = chart_.Tooltip();
  if (t.visible) {
    const QRect r(t.rect.left, t.rect.top, t.rect.Width(), t.rect.Height());
    if (geometry() != r) setGeometry(r);
    if (!isVisible()) show();
    raise();
    update();
  } else if (isVisible()) {
    hide();
  }
  if (!t.timer_running) {
    // timer_starts tells a new start from one already seen. If the chart's count is 3 and 2 was
    // seen last, the timer restarts with the full timer_ms; if both are 3 and it is still active,
    // it is left alone, so repeated calls do not postpone the timeout.
    timer_.stop();
  } else if (t.timer_starts != timer_starts_ || !timer_.isActive()) {
    timer_.start(t.timer_ms);
  }
  timer_starts_ = t.timer_starts;
}

void ChartTooltipWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintChartTooltip(p, chart_);
}

void ChartTooltipWindow::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) chart_.TooltipClicked(ToPoint(e->globalPosition().toPoint()));
}

void ChartTooltipWindow::mouseMoveEvent(QMouseEvent* e) {
  const QPoint g = e->globalPosition().toPoint();
  chart_.TooltipMouseMove(ToPoint(g), ScreenRectAt(g, this));
}

// ---- BarChartView -----------------------------------------------------------------------

BarChartView::BarChartView(BarChart& chart, QWidget* parent)
    : QWidget(parent), chart_(chart), tooltip_(new ChartTooltipWindow(chart)) {
  // Hover tooltips come from mouse tracking; the chart never grabs the mouse.
  setMouseTracking(true);
  // Qt fills the background before each paintEvent, so pixels the chart does not cover hold no
  // stale content.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setAutoFillBackground(true);
  chart_.SetRepaintHandler([this] {
    SyncGeometry();
    update();
  });
  chart_.SetTooltipHandler([this] { tooltip_->Sync(); });
  SyncGeometry();
}

BarChartView::~BarChartView() {
  // Both handlers capture this, so they are removed before the view goes; the chart could
  // otherwise call into a destroyed object. The tooltip window was created without a parent, so
  // nothing else deletes it.
  chart_.SetRepaintHandler({});
  chart_.SetTooltipHandler({});
  delete tooltip_;
}

void BarChartView::SyncGeometry() {
  const ChartRect r = chart_.WindowRect();
  // A rectangle with right before left yields a negative extent, which is taken as 0.
  const QRect want(r.left, r.top, std::max(r.Width(), 0), std::max(r.Height(), 0));
  if (geometry() != want) setGeometry(want);
}

void BarChartView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintChartWindow(p, chart_);
}

void BarChartView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint g = e->globalPosition().toPoint();
  // The chart gets the point twice, in widget and in screen coordinates, with the bounds of the
  // screen it lies on.
  chart_.MouseMove(ToPoint(e->position().toPoint()), ToPoint(g), ScreenRectAt(g, this));
}

void BarChartView::leaveEvent(QEvent*) {
  // Moving onto the tooltip window itself is no leave of the chart.
  if (tooltip_->isVisible() && tooltip_->geometry().contains(QCursor::pos())) return;
  // A leave event arrives here as a plain QEvent without a position, so the cursor is asked
  // instead.
  chart_.MouseLeave(ToPoint(QCursor::pos()));
}

// ---- the clear style ------------------------------------------------------------------

HistogramPicture PictureOfHistogram(const HistogramPage& page) {
  HistogramPicture picture;
  const bool by_segment = page.Kind() == HistogramKind::kBySegment;
  // Without bars the title stays empty.
  if (!page.Bars().empty()) picture.title = page.Title() + (by_segment ? "(按成绩段)" : "(按得分)");
  picture.x_caption = by_segment ? "分数段" : "分数";
  picture.y_caption = "人数";
  for (const HistogramBar& bar : page.Bars()) {
    HistogramPicture::Bar b;
    b.label = bar.label;
    // The count is unsigned, so values of zero or below become 0 before the cast.
    b.count = bar.value > 0 ? static_cast<std::uint64_t>(bar.value) : 0;
    // By segment, the totals below the pass line are the bar "<L".
    b.pass_line = by_segment && !bar.label.empty() && bar.label.front() == '<';
    picture.bars.push_back(std::move(b));
  }
  return picture;
}

bool SaveHistogramPicture(const HistogramPage& page, const std::string& path, bool svg, int width, int height,
                          std::string* error) {
  const HistogramPicture picture = PictureOfHistogram(page);
  return svg ? SaveClearHistogramSvg(path, picture, width, height, error)
             : SaveClearHistogramPng(path, picture, width, height, error);
}

ClearHistogramView::ClearHistogramView(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the widget first, so paintEvent must cover the whole area itself; the
  // branch without bars therefore fills it with white before writing its hint.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ClearHistogramView::SetPicture(HistogramPicture picture) {
  picture_ = std::move(picture);
  update();
}

void ClearHistogramView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (picture_.bars.empty()) {
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("统计后在此显示直方图"));
    return;
  }
  PaintClearHistogram(p, QRectF(rect()), picture_, ClearHistogramStyle{});
}

}  // namespace vorn
