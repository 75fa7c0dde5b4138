#pragma once
// Pixels of the histogram chart: the QPainter side of BarChart's drawing, the retained
// surface the control draws into, the tooltip window's picture and the BMP save.
//
// A window showing a chart installs the renderer once (InstallChartRenderer) and then:
//   paintEvent:  QPainter p(this); PaintChartWindow(p, chart);
//   tooltip:     setMask(ChartTooltipMask()); in its paintEvent PaintChartTooltip(p, chart);
// Fonts: the chart's sans faces are the system sans face at the chart's pixel heights; CJK
// glyphs come from the installed CJK face through font fallback.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QSize>
#include <QSizeF>
#include <memory>
#include <string>

#include "chart/bar_chart.h"

namespace vorn {

QColor ToQColor(Colour c);
QFont ChartQFont(ChartFont font);

// The largest images the renderer makes: no side above kMaxChartImageSide device pixels (the
// largest that common image readers open by default) and no
// more than kMaxChartImagePixels pixels. A drawing too wide for that (thousands of bars) is
// narrowed horizontally only, so it keeps its full height when stretched into a window.
constexpr int kMaxChartImageSide = 16000;
constexpr long long kMaxChartImagePixels = 1LL << 25;
// Device pixels per logical pixel, horizontally and vertically, used for a logical size when
// `wanted` is asked; (0, 0) for an empty size.
QSizeF ChartImageScale(QSize logical, qreal wanted);
// The device size of an image of `logical` size drawn at `scale`.
QSize ChartImageSize(QSize logical, QSizeF scale);

// Draws the chart laid out on a logical canvas of `logical` size with the painter's current
// transform (any paint device: image, printer, PDF; all vector operations).
void PaintChart(QPainter& painter, const BarChart& chart, QSize logical);

// An image of the chart laid out at `logical` size with `scale` device pixels per logical
// pixel (less when the image would exceed the limits above; its devicePixelRatio is the scale
// when the scale is the same both ways). Null when the size is empty or memory is short.
QImage RenderChart(const BarChart& chart, QSize logical, qreal scale = 1);

// Writes an image as an uncompressed 24-bit BMP (atomically; see chart/bmp_file.h). Returns the
// empty text or the chart's failure text.
std::string SaveImageAsBmp(const QImage& image, const std::string& path);

// The drawing surface of the control: one RGB32 image of the surface's logical size times the
// pixel ratio (within the limits above). Its devicePixelRatio stays 1: it is always copied
// into a target rectangle of its logical size or of the window's size.
class QtChartSurface : public ChartSurface {
 public:
  QtChartSurface(int width, int height, qreal pixel_ratio);
  void Draw(const BarChart& chart) override;
  std::string SaveBmp(const std::string& path) const override;
  const QImage& Image() const { return image_; }
  QSize LogicalSize() const { return logical_; }

 private:
  QSize logical_;
  QSizeF scale_;
  QImage image_;
};

// Makes every chart control draw into QtChartSurface images of `pixel_ratio` device pixels per
// logical pixel (the screen's devicePixelRatio; 1 for files).
void InstallChartRenderer(qreal pixel_ratio = 1);

// The control's surface image, rebuilt first when due; null when the control has no window or
// no renderer is installed.
const QImage* ChartSurfaceImage(BarChart& chart);

// The chart window's paint: the surface stretched to the client area with auto scale, else 1:1
// from the top-left corner (the rest of the window is left to the widget's background).
void PaintChartWindow(QPainter& painter, BarChart& chart);

// The tooltip window's shape (120 x 100 with rounded corners of 10 x 10 ellipses) and picture.
QRegion ChartTooltipMask();
void PaintChartTooltip(QPainter& painter, const BarChart& chart);
QImage RenderChartTooltip(const BarChart& chart, qreal scale = 1);

}  // namespace vorn
