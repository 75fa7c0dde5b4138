/*
 * Stacks two grids and a painted bar chart in a vertical splitter, or shows a notice in their
 * place. The page's change listener runs Follow, which reads the notice, swaps it with the figures
 * and requests a repaint. Follow, a show and a resize all lead to FitSections, which shares out
 * the splitter's height. The chart keeps no figures of its own: it reads the page anew at each
 * paint, so update() is enough to bring it up to date.
 */
#include "ui/class_comparison_widget.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pages/class_comparison_page.h"
#include "ui/grid_view.h"

namespace vorn {

namespace {

QString Fixed2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%0.2f", v);
  return QString::fromLatin1(buf);
}

}  // namespace

ClassMeansChart::ClassMeansChart(const ClassComparisonPage& page, QWidget* parent) : QWidget(parent), page_(page) {
  setObjectName(QStringLiteral("classMeansChart"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
}

void ClassMeansChart::paintEvent(QPaintEvent*) {
  const auto& bars = page_.MeanBars();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics fm(font());
  const int line = fm.height();
  // The left margin holds a score label and 12 pixels, the right one 12 pixels. Two text lines
  // above leave room for the title and the value over a full-height bar; the bottom edge lies at
  // height() - 2 * line - 8, which leaves one line for class names and one for the legend.
  const QRectF plot(fm.horizontalAdvance(QStringLiteral("1000.00")) + 12, line * 2 + 4,
                    width() - fm.horizontalAdvance(QStringLiteral("1000.00")) - 24, height() - line * 4 - 12);
  p.setPen(Qt::black);
  p.drawText(QRectF(0, 2, width(), line), Qt::AlignHCenter, QStringLiteral("各班平均分"));
  // The title is already drawn, so an empty page still shows a headed chart. Leaving here also
  // keeps the slot width below from being divided by zero bars.
  if (bars.empty() || plot.width() < 20 || plot.height() < 20) return;

  // The scale ends at the paper total, or at the highest mean if that is larger. A total of 0 with
  // no positive mean falls back to 1, because y_of divides by top and std::clamp needs an upper
  // bound not below 0. With top 150, a mean of 75 reaches half the plot height.
  double top = page_.PaperTotal();
  for (const auto& bar : bars) top = std::max(top, bar.mean);
  if (!(top > 0)) top = 1;
  auto y_of = [&](double v) { return plot.bottom() - plot.height() * std::clamp(v, 0.0, top) / top; };

  // Four gridlines with their scores.
  p.setPen(QPen(QColor(220, 220, 220), 1));
  // With top 120 the lines stand at 0, 30, 60, 90 and 120.
  for (int i = 0; i <= 4; ++i) {
    const double v = top * i / 4;
    const double y = y_of(v);
    p.setPen(QPen(QColor(225, 225, 225), 1));
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    p.setPen(QColor(90, 90, 90));
    p.drawText(QRectF(0, y - line / 2.0, plot.left() - 6, line), Qt::AlignRight | Qt::AlignVCenter, Fixed2(v));
  }

  // Bars share the width equally and fill 60% of their slot, held between 2 and 80 pixels. Five
  // bars in a 500 pixel plot get slots of 100 and bars of 60, the first centred 50 pixels from the
  // left edge.
  const double slot = plot.width() / static_cast<double>(bars.size());
  const double bar_w = std::max(2.0, std::min(slot * 0.6, 80.0));
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const double cx = plot.left() + slot * (static_cast<double>(i) + 0.5);
    const QRectF r(cx - bar_w / 2, y_of(bars[i].mean), bar_w, plot.bottom() - y_of(bars[i].mean));
    // A class exactly at the grade's mean counts as above it and gets the darker blue.
    const bool above = bars[i].mean >= page_.GradeMean();
    p.fillRect(r, above ? QColor(86, 148, 204) : QColor(160, 190, 222));
    p.setPen(QColor(40, 70, 110));
    p.drawRect(r);
    p.setPen(Qt::black);
    // With many classes the slots become too narrow for a number, so the values are left out while
    // the elided names stay.
    if (slot >= fm.horizontalAdvance(QStringLiteral("00.00")))
      p.drawText(QRectF(cx - slot / 2, r.top() - line - 2, slot, line), Qt::AlignHCenter | Qt::AlignBottom,
                 Fixed2(bars[i].mean));
    const QString name = fm.elidedText(QString::fromStdString(bars[i].name), Qt::ElideRight, static_cast<int>(slot) - 2);
    p.drawText(QRectF(cx - slot / 2, plot.bottom() + 4, slot, line), Qt::AlignHCenter | Qt::AlignTop, name);
  }
  // The axes come after the bars so that the bars' outlines do not cover them.
  p.setPen(QPen(Qt::black, 1));
  p.drawLine(plot.bottomLeft(), plot.bottomRight());
  p.drawLine(plot.bottomLeft(), plot.topLeft());

  // The grade's mean across every bar.
  const double y = y_of(page_.GradeMean());
  p.setPen(QPen(QColor(200, 40, 40), 2, Qt::DashLine));
  p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  p.setPen(QColor(200, 40, 40));
  const QString label = QStringLiteral("全体平均 ") + Fixed2(page_.GradeMean());
  p.drawText(QRectF(plot.left(), plot.bottom() + line + 6, plot.width(), line), Qt::AlignRight | Qt::AlignTop,
             QStringLiteral("- - ") + label);
}

// The order of the two AddGrid calls matters: ClassGrid() and RateGrid() find their views by index
// 0 and 1. The closing call to Follow sets the first state, since the listener has only just been
// installed.
ClassComparisonPageWidget::ClassComparisonPageWidget(ClassComparisonPage& page, UiServices& ui, QWidget* parent)
    : PageWidget(page, parent), classes_(page) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  notice_ = new QLabel(this);
  notice_->setObjectName(QStringLiteral("classNotice"));
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  layout->addWidget(notice_);

  auto* split = new QSplitter(Qt::Vertical, this);
  figures_ = split;
  AddGrid(page.ClassTable(), ui, split);
  split->addWidget(GridViews()[0]);
  AddGrid(page.ItemRateTable(), ui, split);
  split->addWidget(GridViews()[1]);
  chart_ = new ClassMeansChart(page, split);
  split->addWidget(chart_);
  split->setChildrenCollapsible(false);
  // The class table has a row per class; the item rates and the chart take the rest.
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 2);
  split->setStretchFactor(2, 3);
  layout->addWidget(split, 1);
  page.SetChangeListener([this] { Follow(); });
  Follow();
}

// The listener's lambda captures this, so it is taken off the page before the widget goes.
ClassComparisonPageWidget::~ClassComparisonPageWidget() { classes_.SetChangeListener({}); }

void ClassComparisonPageWidget::showEvent(QShowEvent* event) {
  PageWidget::showEvent(event);
  classes_.Refresh();
  // The fit waits for the next turn of the event loop, when the splitter has been laid out.
  // Passing this as context drops the call if the widget is destroyed first.
  QTimer::singleShot(0, this, [this] { FitSections(); });
}

void ClassComparisonPageWidget::Follow() {
  const QString notice = QString::fromStdString(classes_.Notice());
  notice_->setText(notice);
  notice_->setVisible(!notice.isEmpty());
  figures_->setVisible(notice.isEmpty());
  // After the layout has given the figures their height.
  QTimer::singleShot(0, this, [this] { FitSections(); });
  chart_->update();
}

// For a height of 600, a class table wanting 139 gets it, a long rate table is capped at 200 and
// the chart takes 261. At 300 both tables may take 100 and the chart still asks for its minimum of
// 160; QSplitter then scales the three sizes to the space there is.
void ClassComparisonPageWidget::FitSections() {
  auto* split = static_cast<QSplitter*>(figures_);
  const int total = split->height();
  if (total <= 0) return;
  // Each table as tall as its rows (and a scroll bar), at most a third of the page each; the
  // chart takes the rest.
  auto wanted = [total](GridView* grid) {
    const int rows = grid->model()->rowCount();
    // The first row's height stands for all rows; an empty table is measured from its font
    // instead.
    const int row = rows > 0 ? grid->rowHeight(0) : grid->fontMetrics().height() + 6;
    const int height = rows * row + 2 * grid->frameWidth() + grid->horizontalScrollBar()->sizeHint().height() + 2;
    return std::min(height, total / 3);
  };
  const int table = wanted(ClassGrid());
  const int rates = wanted(RateGrid());
  split->setSizes({table, rates, std::max(total - table - rates, chart_->minimumSizeHint().height())});
}

void ClassComparisonPageWidget::resizeEvent(QResizeEvent* event) {
  PageWidget::resizeEvent(event);
  FitSections();
}

}  // namespace vorn
