#pragma once
// A histogram picture that reads on its own, for the report and for saved images: a count axis
// with gridlines, every bar scaled to the tallest, full labels under the bars (turned 45 degrees
// or thinned to every k-th bar when they would touch), the count above each bar where it fits,
// and the bar of the totals below the pass line told apart by its fill, hatching and a legend
// entry, so it stays clear in print and in grey.
//
// The layout is a pure function of the picture, the area and the style; PaintClearHistogram
// draws exactly what LayoutClearHistogram returns. Both need a QGuiApplication (fonts).
// Cost is linear in the number of bars.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

struct HistogramPicture {
  struct Bar {
    std::string label;  // UTF-8, e.g. "[60-65)", "<60" or "85.5"
    std::uint64_t count = 0;
    bool pass_line = false;  // the bar of the totals below the pass line
  };
  std::string title;
  std::string x_caption;  // e.g. 分数段
  std::string y_caption;  // e.g. 人数
  std::vector<Bar> bars;
};

struct ClearHistogramStyle {
  // Units of the drawing area per inch: 96 for a picture in screen pixels. Texts and lines are
  // sized in points, so a picture drawn at twice the dpi on twice the pixels looks the same,
  // only sharper.
  double dpi = 96;
  double font_points = 9;  // labels, counts, ticks and captions; the title is a little larger
  // Empty: ReportFontFamily().
  QString font_family;
};

// The face of every text of the report and of the clear histogram: Noto Sans CJK SC when
// installed, else the system's sans face (CJK glyphs then come through font fallback).
QString ReportFontFamily();

// The fills of an ordinary bar and of the marked one (which is also hatched in kPassLineInk).
inline constexpr QRgb kHistogramBarFill = qRgb(0x4E, 0x79, 0xA7);
inline constexpr QRgb kPassLineFill = qRgb(0xF6, 0xC8, 0xC0);
inline constexpr QRgb kPassLineInk = qRgb(0xA3, 0x1F, 0x1F);

// Where everything goes, in the units of the area.
struct ClearHistogramLayout {
  struct Text {
    QString text;  // empty: nothing drawn
    QRectF box;    // drawn single-line inside it, never clipped
  };
  struct Tick {
    double value = 0;  // a whole number of students
    double y = 0;      // the gridline's top edge
    Text label;
  };
  struct BarBox {
    QRectF rect;  // empty height for a count of 0; its bottom is the axis
    bool pass_line = false;
    Text count;  // empty text when the counts do not fit the bars
  };
  // A text under the bar `bar`: drawn in `box` (whose origin is `anchor`) turned by `angle`
  // degrees about `anchor`; `outline` is that box as it lands on the picture.
  struct Label {
    std::size_t bar = 0;
    QString text;
    QPointF anchor;
    double angle = 0;  // 0 or -45 (rising to the right)
    QRectF box;  // its height is the ink of the text, not the font's line
    double baseline = 0;  // of the text, in the box's coordinates; the text starts at box.left()
    QPolygonF outline;
  };

  QRectF area;
  QRectF plot;  // inside the axes: x axis along its bottom, y axis along its left edge
  double step = 1;  // count between gridlines: 1, 2 or 5 times a power of ten
  double top = 1;   // the top gridline's count, at the plot's top edge
  std::vector<Tick> ticks;  // 0, step, ..., top from the bottom up
  std::vector<BarBox> bars;  // one per bar, in order
  std::vector<Label> labels;  // bar 0, k, 2k, ...
  std::size_t label_every = 1;  // k
  bool counts_shown = false;
  double line_width = 1;   // axes, gridlines and tick marks
  double tick_length = 0;  // of the marks left of the y axis and under labelled bars
  Text title;
  Text y_caption;  // above the y axis
  Text x_caption;  // under the labels
  QRectF legend_swatch;  // empty when no bar is marked
  Text legend;
  QFont font;
  QFont title_font;
};

// The count axis for a tallest bar of `tallest` with at most `max_intervals` gridline steps
// (at least 1): the smallest step of 1, 2 or 5 times a power of ten that reaches `tallest` in
// that many steps, and the top gridline, the first multiple of it at or above `tallest`. A
// histogram of zeros gets 0..1.
struct CountAxis {
  double step = 1;
  double top = 1;
};
CountAxis NiceCountAxis(std::uint64_t tallest, int max_intervals);

ClearHistogramLayout LayoutClearHistogram(const QRectF& area, const HistogramPicture& picture,
                                          const ClearHistogramStyle& style);

// Fills `area` white and draws the picture in it with the painter's transform (any device:
// image, printer, PDF, SVG; all vector operations). The painter's state is restored.
void PaintClearHistogram(QPainter& painter, const QRectF& area, const HistogramPicture& picture,
                         const ClearHistogramStyle& style);

// The largest saved image: no side above kMaxClearHistogramSide pixels and no more than
// kMaxClearHistogramPixels in all.
constexpr int kMaxClearHistogramSide = 16000;
constexpr long long kMaxClearHistogramPixels = 1LL << 25;

// Draws the picture on width x height pixels and writes it as PNG or SVG (an SVG of that many
// units, sized at the style's dpi). The file is replaced only by a complete new one; on failure
// *error (when given) says why in Chinese and the target is left as it was.
bool SaveClearHistogramPng(const std::string& path, const HistogramPicture& picture, int width,
                           int height, std::string* error, const ClearHistogramStyle& style = {});
bool SaveClearHistogramSvg(const std::string& path, const HistogramPicture& picture, int width,
                           int height, std::string* error, const ClearHistogramStyle& style = {});

}  // namespace vorn
