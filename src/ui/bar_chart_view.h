#pragma once
// The window of the histogram chart: it paints the control's surface image and forwards mouse
// movement; the small tooltip window shows what the control's tooltip state says. All drawing
// and every decision live in BarChart and the render layer.

#include <QTimer>
#include <QWidget>
#include <string>

#include "render/clear_histogram.h"

namespace vorn {

class BarChart;
class HistogramPage;

// The clear picture of the histogram page's bars: its title with the kind, the captions of
// the kind, the bar below the pass line marked (the kind by segment names it "<L").
HistogramPicture PictureOfHistogram(const HistogramPage& page);

// Writes PictureOfHistogram(page) as PNG or SVG of width x height pixels (a page's
// PictureWriter); false with the reason in Chinese.
bool SaveHistogramPicture(const HistogramPage& page, const std::string& path, bool svg, int width, int height,
                          std::string* error);

// The histogram in the clear style, drawn to the widget's size.
class ClearHistogramView : public QWidget {
  Q_OBJECT
 public:
  explicit ClearHistogramView(QWidget* parent = nullptr);
  void SetPicture(HistogramPicture picture);
  const HistogramPicture& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  HistogramPicture picture_;
};

class ChartTooltipWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ChartTooltipWindow(BarChart& chart);
  // Shows, moves, hides and times the window as the control's tooltip state says.
  void Sync();
  bool TimerActive() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;

 private:
  BarChart& chart_;
  QTimer timer_;
  unsigned timer_starts_ = 0;
};

class BarChartView : public QWidget {
  Q_OBJECT
 public:
  BarChartView(BarChart& chart, QWidget* parent = nullptr);
  ~BarChartView() override;
  BarChart& Chart() const { return chart_; }
  ChartTooltipWindow* TooltipWindow() const { return tooltip_; }
  // Takes the control's window rectangle (its size changes with the page or auto scale).
  void SyncGeometry();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  BarChart& chart_;
  ChartTooltipWindow* tooltip_;
};

}  // namespace vorn
