/*
 * Lays out a histogram of counts in any rectangle and paints it, or saves it as PNG or SVG.
 * LayoutClearHistogram does all the measuring and returns boxes, positions and fonts;
 * PaintClearHistogram computes that layout afresh on each call and only draws it. Inside the
 * layout the order matters: fonts come before the measures, and the header before the passes that
 * settle the plot, and only then are ticks, bars and labels placed. Both save functions check the
 * size, paint through the same function into memory, and write the finished bytes atomically.
 */
#include "render/clear_histogram.h"

#include <cerrno>

#include <QBuffer>
#include <QByteArray>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QStringList>
#include <QSvgGenerator>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "common/atomic_file.h"
#include "render/png_encoder.h"

namespace vorn {

// Takes the first of the listed families that is installed, else the system's general font. The
// choice is made once per process, so fonts added later are not noticed, and the QGuiApplication
// must exist before the first call.
QString ReportFontFamily() {
  static const QString family = [] {
    const QStringList families = QFontDatabase::families();
    for (const char* name : {"Noto Sans CJK SC", "Noto Sans SC", "Noto Sans CJK"})
      if (families.contains(QLatin1String(name))) return QString::fromLatin1(name);
    const QString f = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return f.isEmpty() ? QStringLiteral("Sans Serif") : f;
  }();
  return family;
}

namespace {

const QColor kBarEdge(0x2C, 0x4A, 0x6E);
const QColor kGridColour(0xD9, 0xD9, 0xD9);
const QColor kAxisColour(0x40, 0x40, 0x40);
const QColor kTextColour(0x20, 0x20, 0x20);

// Sine and cosine are equal at 45 degrees, so this one factor serves for both the heights and the
// widths of turned labels.
constexpr double kSin45 = 0.70710678118654752;
constexpr const char* kLegendText = "不及格";

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// NaN, infinity, zero and negative values give the fallback; a value that is too large is cut to
// `most`.
double PositiveOr(double v, double fallback, double most) {
  return std::isfinite(v) && v > 0 ? std::min(v, most) : fallback;
}

// The clamp runs before the rounding, so the size is at least 1: Qt refuses a pixel size of zero
// or less. Sizes become whole pixels, so a title of 15.6 is set at 16.
QFont MakeFont(const QString& family, double pixels, bool bold) {
  QFont f(family);
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(static_cast<int>(std::lround(std::clamp(pixels, 1.0, 4000.0))));
  if (bold) f.setWeight(QFont::Bold);
  return f;
}

// The smallest of 1, 2, 5, 10, 20, 50, ... at or above x, as a bar stride; at most `limit`.
std::size_t NiceStride(double x, std::size_t limit) {
  if (!(x > 1)) return 1;
  // For x = 13 the candidates 1, 2, 5 and 10 are too small and 20 is returned. With 15 bars as the
  // limit, 20 is cut to 15, which leaves only the first bar labelled.
  for (double p = 1; p < 1e300; p *= 10)
    for (double f : {1.0, 2.0, 5.0})
      if (f * p >= x) return f * p >= static_cast<double>(limit) ? std::max<std::size_t>(limit, 1)
                                                                  : static_cast<std::size_t>(f * p);
  // Reached only for an x beyond the loop's range, such as infinity.
  return std::max<std::size_t>(limit, 1);
}

// The lengths every part of the layout shares, in units of the area.
struct Measures {
  // Reads the fonts and the line width from L, so these must be set before a Measures is made.
  explicit Measures(const ClearHistogramLayout& L)
      : fm(L.font), title_fm(L.title_font), h(fm.height()), pad(0.6 * h), gap(0.3 * h), line(L.line_width) {
    // Labels are packed by their ink, not by the font's line (a CJK face's line is much taller
    // than its digits and brackets); the sample holds the tallest signs a label has.
    const QRectF ink = fm.tightBoundingRect(QStringLiteral("[]()<>0123456789.-分"));
    // The ink gets a tenth of a text line more, half of it above and half below, which is why
    // ink_top moves up by 0.05 h.
    label_height = ink.height() + 0.1 * h;
    ink_top = ink.top() - 0.05 * h;
  }
  // Members are initialised in the order they are declared: fm has to come before h, and h before
  // pad and gap, which are computed from it.
  QFontMetricsF fm;
  QFontMetricsF title_fm;
  double h;    // a line of text
  double pad;  // around the picture
  double gap;  // between texts and what they name
  double line;
  double label_height = 0;
  double ink_top = 0;  // of a label, from its baseline: negative
};

ClearHistogramLayout::Text TextAt(const QString& text, const QFontMetricsF& fm, double left, double top) {
  return {text, QRectF(left, top, fm.horizontalAdvance(text), fm.height())};
}

// The title, then the y caption (left) and the legend (right) from the top of the area;
// returns the plot's top edge, which leaves room for the tallest bar's count above it.
double PlaceHeader(ClearHistogramLayout& L, const HistogramPicture& picture, bool any_pass, const Measures& m) {
  const QRectF& area = L.area;
  const double h = m.h;
  double y = area.top() + m.pad;
  if (!picture.title.empty()) {
    const QString t = m.title_fm.elidedText(Q(picture.title), Qt::ElideRight, std::max(0.0, area.width() - 2 * m.pad));
    const double w = m.title_fm.horizontalAdvance(t);
    // Centred on the whole area, because the plot's left and right edges are not known yet.
    L.title = {t, QRectF(area.center().x() - w / 2, y, w, m.title_fm.height())};
    y += m.title_fm.height() + m.gap;
  }
  if (!picture.y_caption.empty() || any_pass) {
    // The right end of the space still free on this line: the legend is placed first, from the
    // right, and the y caption gets what remains.
    double free_right = area.right() - m.pad;
    if (any_pass) {
      const QString text = QString::fromUtf8(kLegendText);
      const double tw = m.fm.horizontalAdvance(text);
      L.legend = {text, QRectF(free_right - tw, y, tw, h)};
      // With h = 20 the swatch is 32 x 18, centred on the height of the legend's text.
      const double sw = std::round(1.6 * h);
      const double sh = std::round(0.9 * h);
      L.legend_swatch = QRectF(std::round(free_right - tw - 0.4 * h - sw), std::round(y + (h - sh) / 2), sw, sh);
      free_right = L.legend_swatch.left() - h;
    }
    if (!picture.y_caption.empty()) {
      // The caption is offered at least one text height, even where the legend has used up the
      // line.
      const double room = std::max(h, free_right - (area.left() + m.pad));
      L.y_caption = TextAt(m.fm.elidedText(Q(picture.y_caption), Qt::ElideRight, room), m.fm, area.left() + m.pad, y);
    }
    y += h + m.gap;
  }
  // A count is h tall and sits 0.15 h above its bar, so 1.2 h keeps the count of a bar at full
  // height below the header.
  return std::round(y + 1.2 * h);
}

// How the labels go at one bar pitch.
struct LabelPlan {
  bool turned = false;
  std::size_t every = 1;
  double band = 0;        // height under the axis they take
  double first_left = 0;  // margin the first one needs left of the plot
};

// Level labels when the widest fits the pitch; otherwise turned, thinned to every k-th bar.
// Turned labels are parallel strips: neighbours clear each other when their anchors are
// (text height + gap) / sin 45 apart.
LabelPlan PlanLabels(const std::vector<double>& widths, double widest, double pitch, double longest_turned,
                     const Measures& m) {
  LabelPlan plan;
  plan.band = m.label_height;
  const std::size_t n = widths.size();
  // The plan's defaults stand for level labels under each bar; no bars at all ends here too.
  if (n == 0 || widest + m.gap <= pitch) return plan;
  plan.turned = true;
  // With a label height of 15, h = 20 and a pitch of 5, anchors must be 19 / sin 45 = 26.9 apart,
  // or 5.4 bars, so every 10th bar is labelled. A pitch of zero leaves only the first label.
  plan.every = pitch > 0 ? NiceStride((m.label_height + 0.2 * m.h) / kSin45 / pitch, n) : n;
  // Only labels that will be drawn count here, so a long name on a skipped bar does not deepen the
  // band.
  double widest_shown = 0;
  for (std::size_t i = 0; i < n; i += plan.every) widest_shown = std::max(widest_shown, std::min(widths[i], longest_turned));
  // The height of a box turned by 45 degrees: a label 100 wide and 20 high takes 120 x 0.707 = 85.
  plan.band = (widest_shown + m.label_height) * kSin45;
  // The first label ends under its bar's centre, half a pitch right of the plot's edge, and
  // reaches left by its turned width. The result can be negative, meaning that it asks for no
  // margin.
  plan.first_left = m.pad + (std::min(widths[0], longest_turned) + m.label_height / 2) * kSin45 - pitch / 2;
  return plan;
}

void PlaceTicks(ClearHistogramLayout& L, const Measures& m) {
  const QRectF& plot = L.plot;
  const double scale = plot.height() / L.top;
  // Rounded, not truncated, since the division of two doubles may land just below the whole
  // number. A top of 40 with a step of 10 gives five ticks, 0 to 40.
  const int steps = static_cast<int>(std::lround(L.top / L.step));
  for (int i = 0; i <= steps; ++i) {
    const double v = i * L.step;
    // The same formula and rounding as a bar's top in PlaceBars, so a bar whose count equals a
    // tick ends exactly on its gridline.
    const double y = std::round(plot.bottom() - v * scale);
    const QString text = QString::number(v, 'f', 0);
    const double w = m.fm.horizontalAdvance(text);
    const double right = plot.left() - m.line - L.tick_length - m.gap;
    // `y` is the upper edge of the line, so the text is centred half a line width lower.
    L.ticks.push_back({v, y, {text, QRectF(right - w, y + m.line / 2 - m.h / 2, w, m.h)}});
  }
}

// A fifth of the pitch between bars while a gap shows; edges on whole units while bars are
// wide, so they print and save crisp.
void PlaceBars(ClearHistogramLayout& L, const HistogramPicture& picture, double pitch, const Measures& m) {
  const QRectF& plot = L.plot;
  const double scale = plot.height() / L.top;
  const bool wide = pitch >= 4 * m.line;
  // A pitch of 30 gives bars 24 wide with gaps of 6, and 8 text heights is the widest a bar gets.
  // Below four line widths of pitch the bars fill it and touch.
  const double width = wide ? std::max(m.line, std::round(std::min(pitch * 0.8, 8 * m.h))) : pitch;
  L.bars.reserve(picture.bars.size());
  for (std::size_t i = 0; i < picture.bars.size(); ++i) {
    const auto& bar = picture.bars[i];
    const double centre = plot.left() + (static_cast<double>(i) + 0.5) * pitch;
    // Narrow bars keep unrounded edges, so each begins where the one before ends; rounding would
    // make their widths uneven.
    const double left = wide ? std::round(centre - width / 2) : plot.left() + static_cast<double>(i) * pitch;
    // A count of 1 on an axis to 5000 in a plot 300 high is 0.06 units and rounds to no height at
    // all, hence the minimum below. Since y grows downwards, std::min raises the top.
    double top = std::round(plot.bottom() - static_cast<double>(bar.count) * scale);
    // One student is always a visible bar.
    if (bar.count > 0) top = std::min(top, plot.bottom() - m.line);
    ClearHistogramLayout::BarBox box;
    box.rect = QRectF(QPointF(left, top), QPointF(left + width, plot.bottom()));
    box.pass_line = bar.pass_line;
    if (L.counts_shown) {
      const QString text = QString::number(bar.count);
      const double w = m.fm.horizontalAdvance(text);
      box.count = {text, QRectF(centre - w / 2, top - 0.15 * m.h - m.h, w, m.h)};
    }
    // One box for each bar of the picture, in the same order: painting looks up a label's bar in
    // this list by Label::bar.
    L.bars.push_back(std::move(box));
  }
}

void PlaceLabels(ClearHistogramLayout& L, const HistogramPicture& picture, const std::vector<double>& widths,
                 const LabelPlan& plan, double pitch, double longest_turned, const Measures& m) {
  const QRectF& plot = L.plot;
  // Line, tick mark and 0.2 h are the same distances LayoutClearHistogram subtracts above the
  // band, so the two must be changed together.
  const double band_top = plot.bottom() + m.line + L.tick_length + 0.2 * m.h;
  L.label_every = plan.every;
  L.labels.reserve(widths.size() / plan.every + 1);
  for (std::size_t i = 0; i < widths.size(); i += plan.every) {
    ClearHistogramLayout::Label label;
    label.bar = i;
    const double centre = plot.left() + (static_cast<double>(i) + 0.5) * pitch;
    label.text = Q(picture.bars[i].label);
    double w = widths[i];
    if (plan.turned && w > longest_turned) {
      label.text = m.fm.elidedText(label.text, Qt::ElideRight, longest_turned);
      // Measured again, because the shortened text is usually narrower than the limit and must
      // still end under the bar's centre.
      w = m.fm.horizontalAdvance(label.text);
    }
    if (!plan.turned) {
      label.box = QRectF(-w / 2, 0, w, m.label_height);
      // Box and baseline are relative to the anchor. The ink's top lies at ink_top, a negative
      // value, from the baseline, so this moves it to the upper edge of the box.
      label.baseline = -m.ink_top;
      label.anchor = QPointF(centre, band_top);
      label.outline = QPolygonF(label.box.translated(label.anchor));
    } else {
      // The text ends under the bar's centre and runs down to the left.
      label.angle = -45;
      label.box = QRectF(-w, -m.label_height / 2, w, m.label_height);
      label.baseline = -m.label_height / 2 - m.ink_top;
      const QPolygonF turned = QTransform().rotate(label.angle).map(QPolygonF(label.box));
      // Lowers the anchor until the highest corner of the turned box touches the band's top; for a
      // label height of 20 that is 7.1 units.
      label.anchor = QPointF(centre, band_top - turned.boundingRect().top());
      label.outline = turned.translated(label.anchor);
    }
    L.labels.push_back(std::move(label));
  }
}

}  // namespace

// Picks the smallest step of the form 1, 2 or 5 times a power of ten that needs no more than
// max_intervals intervals. For 37 and 5 intervals, steps 1, 2 and 5 need 37, 19 and 8, while 10
// needs 4, so the step is 10 and the top 40.
CountAxis NiceCountAxis(std::uint64_t tallest, int max_intervals) {
  // With nothing to count the axis still runs from 0 to 1, since the placing code divides by both
  // the step and the top.
  if (tallest == 0) return {1, 1};
  const double t = static_cast<double>(tallest);
  const double m = std::max(1, max_intervals);
  // A step at or above the tallest bar takes one interval, so the loop always returns.
  for (double p = 1;; p *= 10)
    for (double f : {1.0, 2.0, 5.0}) {
      const double s = f * p;
      const double n = std::ceil(t / s);
      if (n <= m) return {s, n * s};
    }
}

ClearHistogramLayout LayoutClearHistogram(const QRectF& area, const HistogramPicture& picture,
                                          const ClearHistogramStyle& style) {
  ClearHistogramLayout L;
  L.area = area;
  const double dpi = PositiveOr(style.dpi, 96, 10000);
  // There are 72 points to the inch, so 9 points at 96 dpi are 12 pixels.
  const double pixels = PositiveOr(style.font_points, 9, 200) * dpi / 72;
  const QString family = style.font_family.isEmpty() ? ReportFontFamily() : style.font_family;
  L.font = MakeFont(family, pixels, false);
  L.title_font = MakeFont(family, 1.3 * pixels, true);
  L.line_width = dpi / 96;
  const Measures m(L);
  const double h = m.h;
  L.tick_length = 0.35 * h;

  const std::size_t n = picture.bars.size();
  std::uint64_t tallest = 0;
  bool any_pass = false;
  // Text widths do not depend on the pitch, so they are measured once here and reused in each pass
  // below.
  std::vector<double> label_width(n);
  double widest_label = 0;
  double widest_count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& bar = picture.bars[i];
    tallest = std::max(tallest, bar.count);
    any_pass = any_pass || bar.pass_line;
    label_width[i] = m.fm.horizontalAdvance(Q(bar.label));
    widest_label = std::max(widest_label, label_width[i]);
    widest_count = std::max(widest_count, m.fm.horizontalAdvance(QString::number(bar.count)));
  }

  const double plot_top = PlaceHeader(L, picture, any_pass, m);
  double bottom = area.bottom() - m.pad;
  if (!picture.x_caption.empty()) {
    const QString t = m.fm.elidedText(Q(picture.x_caption), Qt::ElideRight, std::max(0.0, area.width() - 2 * m.pad));
    L.x_caption = TextAt(t, m.fm, 0, bottom - h);  // centred under the plot below
    bottom -= h + m.gap;
  }
  // A turned label never takes more than a third of the height or 40% of the width; longer
  // ones are shortened with an ellipsis (only absurd labels are that long).
  const double longest_turned =
      std::max(h, std::min((area.height() / 3) / kSin45 - m.label_height, 0.4 * area.width() / kSin45));
  const double right_margin = m.pad + 0.4 * h;

  // The plot's left margin (tick texts, the first turned label) and the label band depend on
  // each other through the bar pitch; both only grow from pass to pass, so a few passes settle
  // them.
  double left_margin = m.pad + m.fm.horizontalAdvance(QStringLiteral("0")) + m.gap + L.tick_length;
  // Starts with the height of level labels; the passes raise it if the labels have to be turned.
  double band = m.label_height;
  LabelPlan plan;
  double pitch = 0;
  for (int pass = 0; pass < 8; ++pass) {
    // The left margin takes at most half of the area, however long the tick texts or the first
    // label are.
    const double plot_left = std::round(area.left() + std::min(left_margin, 0.5 * area.width()));
    // In an area that is too small the plot shrinks to nothing instead of getting a negative
    // width; the bottom edge is guarded the same way.
    const double plot_right = std::max(plot_left, std::round(area.right() - right_margin));
    const double plot_bottom = std::max(plot_top, std::round(bottom - band - L.tick_length - 0.2 * h - m.line));
    L.plot = QRectF(QPointF(plot_left, plot_top), QPointF(plot_right, plot_bottom));
    // Each interval gets at least 1.8 text heights, so tick texts do not crowd: a plot 300 high
    // with h = 20 allows 8.
    const int intervals = static_cast<int>(std::clamp(std::floor(L.plot.height() / (1.8 * h)), 1.0, 10.0));
    const CountAxis axis = NiceCountAxis(tallest, intervals);
    L.step = axis.step;
    L.top = axis.top;
    // Without bars the pitch is the whole plot width, which avoids dividing by zero.
    pitch = n > 0 ? L.plot.width() / static_cast<double>(n) : L.plot.width();
    plan = PlanLabels(label_width, widest_label, pitch, longest_turned, m);

    const double tick_text = m.fm.horizontalAdvance(QString::number(axis.top, 'f', 0));
    const double new_left =
        std::max({left_margin, m.pad + tick_text + m.gap + L.tick_length + m.line, plan.first_left});
    const double new_band = std::max(band, plan.band);
    // An exact comparison works here, because std::max hands back the old value itself when
    // nothing grew. Leaving at this point means that the plot was built with the final margins.
    if (new_left == left_margin && new_band == band) break;
    left_margin = new_left;
    band = new_band;
  }
  const QRectF& plot = L.plot;
  // Either all counts are shown or none: the widest must fit the pitch with 0.2 h to spare, so
  // neighbouring counts cannot run together.
  L.counts_shown = n > 0 && widest_count + 0.2 * h <= pitch && plot.height() >= h;
  // The caption could not be centred before the plot was settled. The inner max keeps the clamp's
  // upper bound from falling below its lower one, which std::clamp does not allow.
  if (!L.x_caption.text.isEmpty())
    L.x_caption.box.moveLeft(std::clamp(plot.center().x() - L.x_caption.box.width() / 2, area.left() + m.pad,
                                        std::max(area.left() + m.pad, area.right() - m.pad - L.x_caption.box.width())));
  // From here on the plot, the axis and counts_shown are fixed; the three placing functions read
  // them from L.
  PlaceTicks(L, m);
  PlaceBars(L, picture, pitch, m);
  PlaceLabels(L, picture, label_width, plan, pitch, longest_turned, m);
  return L;
}

namespace {

void DrawText(QPainter& p, const ClearHistogramLayout::Text& text, const QFont& font) {
  if (text.text.isEmpty()) return;
  p.setFont(font);
  p.setPen(kTextColour);
  // The box was measured from this very text, so TextDontClip keeps a glyph whole if the device
  // renders it slightly wider.
  p.drawText(text.box, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text.text);
}

// Diagonal strokes across `r`, cut at its edges without a clip (clips fare badly in SVG).
void Hatch(QPainter& p, const QRectF& r, double spacing, double width) {
  // A spacing that is not positive would keep the loop below from ending.
  if (r.width() <= 0 || r.height() <= 0 || !(spacing > 0)) return;
  // Flat caps stop each stroke at its end points, since no clip holds it inside the rectangle.
  p.setPen(QPen(QColor::fromRgb(kPassLineInk), width, Qt::SolidLine, Qt::FlatCap));
  // Strokes along x + y = c, rising to the right.
  const double first = r.left() + r.top() + spacing / 2;
  for (double c = first; c < r.right() + r.bottom(); c += spacing) {
    // The stroke's ends are found from the rectangle's edges. In a box from (0, 0) to (10, 20) the
    // stroke c = 12 runs from (0, 12) to (10, 2).
    const double x0 = std::max(r.left(), c - r.bottom());
    const double x1 = std::min(r.right(), c - r.top());
    if (x1 > x0) p.drawLine(QPointF(x0, c - x0), QPointF(x1, c - x1));
  }
}

void DrawBar(QPainter& p, const ClearHistogramLayout::BarBox& bar, const ClearHistogramLayout& L) {
  const QRectF& r = bar.rect;
  if (r.width() <= 0 || r.height() <= 0) return;
  p.fillRect(r, QColor::fromRgb(bar.pass_line ? kPassLineFill : kHistogramBarFill));
  const double line = L.line_width;
  if (r.width() < 4 * line) return;  // thin bars: the fill says it all
  if (bar.pass_line) Hatch(p, r, 0.45 * QFontMetricsF(L.font).height(), line);
  // A frame, so bars stay apart from the gridlines in grey print.
  const QColor edge = bar.pass_line ? QColor::fromRgb(kPassLineInk) : kBarEdge;
  // Top, left and right only, as the axis line closes the bottom. The edges are filled inside the
  // bar's box, so the frame adds nothing to its width.
  p.fillRect(QRectF(r.left(), r.top(), r.width(), line), edge);
  p.fillRect(QRectF(r.left(), r.top(), line, r.height()), edge);
  p.fillRect(QRectF(r.right() - line, r.top(), line, r.height()), edge);
}

}  // namespace

void PaintClearHistogram(QPainter& painter, const QRectF& area, const HistogramPicture& picture,
                         const ClearHistogramStyle& style) {
  const ClearHistogramLayout L = LayoutClearHistogram(area, picture, style);
  const QRectF& plot = L.plot;
  const double line = L.line_width;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.fillRect(area, Qt::white);

  // Gridlines go first so that the bars cover them; the axes follow the bars and stay unbroken.
  for (const auto& tick : L.ticks) {
    painter.fillRect(QRectF(plot.left(), tick.y, plot.width(), line), kGridColour);
    painter.fillRect(QRectF(plot.left() - line - L.tick_length, tick.y, L.tick_length, line), kAxisColour);
  }
  for (const auto& bar : L.bars) DrawBar(painter, bar, L);
  painter.fillRect(QRectF(plot.left() - line, plot.top(), line, plot.height() + line), kAxisColour);
  painter.fillRect(QRectF(plot.left() - line, plot.bottom(), plot.width() + line, line), kAxisColour);

  for (const auto& tick : L.ticks) DrawText(painter, tick.label, L.font);
  if (L.counts_shown)
    for (const auto& bar : L.bars) DrawText(painter, bar.count, L.font);
  for (const auto& label : L.labels) {
    painter.fillRect(QRectF(label.anchor.x() - line / 2, plot.bottom() + line, line, L.tick_length),
                     kAxisColour);
    // Each label has its own shift and turn, which would add up from label to label without this
    // save and restore.
    painter.save();
    painter.translate(label.anchor);
    painter.rotate(label.angle);
    painter.setFont(L.font);
    painter.setPen(L.bars[label.bar].pass_line ? QColor::fromRgb(kPassLineInk) : kTextColour);
    painter.drawText(QPointF(label.box.left(), label.baseline), label.text);
    painter.restore();
  }

  DrawText(painter, L.title, L.title_font);
  DrawText(painter, L.y_caption, L.font);
  DrawText(painter, L.x_caption, L.font);
  // The swatch is empty unless some bar has pass_line set, so the legend appears only with such a
  // bar.
  if (!L.legend_swatch.isEmpty()) {
    painter.fillRect(L.legend_swatch, QColor::fromRgb(kPassLineFill));
    Hatch(painter, L.legend_swatch, 0.45 * QFontMetricsF(L.font).height(), line);
    painter.setPen(QPen(QColor::fromRgb(kPassLineInk), line));
    painter.setBrush(Qt::NoBrush);
    // Moved in by half the pen's width, so the whole stroke lies within the swatch.
    painter.drawRect(L.legend_swatch.adjusted(line / 2, line / 2, -line / 2, -line / 2));
    DrawText(painter, L.legend, L.font);
  }
  painter.restore();
}

namespace {

// Always returns false, so a caller can report and leave in one statement; `error` may be null.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

bool CheckSize(int width, int height, std::string* error) {
  // One factor is widened before the multiplication, so the product is not computed in int.
  if (width > 0 && height > 0 && width <= kMaxClearHistogramSide && height <= kMaxClearHistogramSide &&
      static_cast<long long>(width) * height <= kMaxClearHistogramPixels)
    return true;
  return Fail(error, "保存直方图失败：图像大小 " + std::to_string(width) + " x " + std::to_string(height) +
                         " 不可用（每边 1 到 " + std::to_string(kMaxClearHistogramSide) + " 像素，总数不超过 " +
                         std::to_string(kMaxClearHistogramPixels) + " 像素）");
}

bool WriteBytes(const std::string& path, const QByteArray& bytes, std::string* error) {
  SaveResult result;
  const bool ok = WriteFileAtomically(
      path, [&](int fd) { return WriteAllToFd(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())); },
      &result);
  if (ok) return true;
  // A folder standing at the target path gets a message of its own; other failures use the common
  // save texts.
  if (result.failure.error == EISDIR) return Fail(error, "保存直方图失败：" + path + "：已有同名的文件夹挡住了它");
  return Fail(error, "保存直方图失败：" + path + "：" + SaveFailureText(result.failure));
}

constexpr const char* kNoMemory = "保存直方图失败：内存不足，无法生成直方图图像";

}  // namespace

bool SaveClearHistogramPng(const std::string& path, const HistogramPicture& picture, int width, int height,
                           std::string* error, const ClearHistogramStyle& style) {
  if (!CheckSize(width, height, error)) return false;
  // The pixels start out arbitrary, which does no harm here: PaintClearHistogram first fills the
  // whole area with white.
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return Fail(error, kNoMemory);
  {
    QPainter painter(&image);
    PaintClearHistogram(painter, QRectF(0, 0, width, height), picture, style);
  }
  // The inner scope has ended the painter by now, so the image is complete. Encoding in memory
  // means that a failure here leaves a file already at `path` untouched.
  const QByteArray bytes = EncodePng(image);
  if (bytes.isEmpty()) return Fail(error, "保存直方图失败：无法把图像编码为 PNG（内存不足）");
  return WriteBytes(path, bytes, error);
}

bool SaveClearHistogramSvg(const std::string& path, const HistogramPicture& picture, int width, int height,
                           std::string* error, const ClearHistogramStyle& style) {
  if (!CheckSize(width, height, error)) return false;
  // The generator writes to the buffer and the buffer to these bytes, so they are declared in this
  // order and destroyed in reverse.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return Fail(error, kNoMemory);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(QSize(width, height));
  svg.setViewBox(QRectF(0, 0, width, height));
  // Falls back and is limited just as in the layout, so the generator and the layout work from the
  // same dpi.
  svg.setResolution(static_cast<int>(std::lround(std::max(1.0, PositiveOr(style.dpi, 96, 10000)))));
  // The generator writes the title as it is given: a title with "&" or "<" would make the
  // file unreadable.
  svg.setTitle(Q(picture.title).toHtmlEscaped());
  svg.setDescription(QStringLiteral("Vorn 直方图"));
  {
    // begin() is called explicitly, because the constructor that takes a device cannot report a
    // failure.
    QPainter painter;
    if (!painter.begin(&svg)) return Fail(error, "保存直方图失败：无法生成 SVG 图像");
    PaintClearHistogram(painter, QRectF(0, 0, width, height), picture, style);
    // Ending the painter makes the generator write out the document, so `bytes` is complete only
    // after this.
    if (!painter.end()) return Fail(error, "保存直方图失败：无法生成 SVG 图像");
  }
  return WriteBytes(path, bytes, error);
}

}  // namespace vorn
