// The clear histogram: its count axis, the geometry of bars, counts and labels from one bar to
// thousands, the marked pass-line bar, the saved PNG and SVG read back, and failed saves.

#include "render/clear_histogram.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/gui_application.h"
#include "support/test_files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Slack for coordinates that have been through floating-point sums.
constexpr double kEps = 1e-6;

// "<60", "[60-61)", "[61-62)", ...: the kind by segment, the first bar marked.
HistogramPicture Segments(std::size_t n, const std::vector<std::uint64_t>& counts = {}) {
  HistogramPicture p{"成绩分布", "分数段", "人数", {}};
  for (std::size_t i = 0; i < n; ++i) {
    const std::string label = i == 0 ? "<60" : "[" + std::to_string(59 + i) + "-" + std::to_string(60 + i) + ")";
    // A bar without a given count takes a value from 0 to 12: bar 0 gets 3, bar 5 gets 12 and bar
    // 7 gets (49 + 3) % 13 = 0. An empty list therefore means these values, not zeros, and a short
    // list is filled up with them.
    const std::uint64_t count = i < counts.size() ? counts[i] : (i * 7 + 3) % 13;
    p.bars.push_back({label, count, i == 0});
  }
  return p;
}

// "30", "30.5", "31", ...: the kind by score, nothing marked.
HistogramPicture Scores(std::size_t n) {
  HistogramPicture p{"按分数", "分数", "人数", {}};
  for (std::size_t i = 0; i < n; ++i) {
    // Whole division: bars 0 and 1 both start from 30, and the odd one gets the half.
    std::string label = std::to_string(30 + i / 2);
    if (i % 2) label += ".5";
    // Counts run from 1 to 23, so no bar in this picture is empty.
    p.bars.push_back({label, (i * 37) % 23 + 1, false});
  }
  return p;
}

// "[100.5-101.5)", ...: long labels, the first one reaching furthest left when turned.
HistogramPicture LongLabels(std::size_t n) {
  // Counts and the marked first bar are those of Segments; the labels alone are replaced.
  HistogramPicture p = Segments(n);
  for (std::size_t i = 0; i < n; ++i)
    p.bars[i].label = "[" + std::to_string(100 + i) + ".5-" + std::to_string(101 + i) + ".5)";
  return p;
}

// Whether two convex outlines share inner points (outlines that only touch do not).
bool Overlap(const QPolygonF& a, const QPolygonF& b) {
  // Separating axis test: two convex shapes are apart exactly when their projections on the normal
  // of some edge do not overlap. The edges of both outlines have to be tried. Bounding boxes would
  // not do, because turned labels can have overlapping boxes without touching.
  for (const QPolygonF* poly : {&a, &b}) {
    for (qsizetype i = 0; i < poly->size(); ++i) {
      // The modulo joins the last point to the first, so an outline is handled whether or not it
      // repeats its first point at the end.
      const QPointF e = poly->at((i + 1) % poly->size()) - poly->at(i);
      const QPointF axis(-e.y(), e.x());
      // A QPolygonF made from a QRectF repeats its first point, which gives an edge of length
      // zero. Its axis would project everything to 0, and the comparison below would then report
      // the shapes as apart.
      if (QPointF::dotProduct(axis, axis) < kEps) continue;
      auto span = [&axis](const QPolygonF& p) {
        // hi starts at the lowest double, so the first point sets both ends.
        double lo = std::numeric_limits<double>::max(), hi = -lo;
        for (const QPointF& q : p) {
          lo = std::min(lo, QPointF::dotProduct(q, axis));
          hi = std::max(hi, QPointF::dotProduct(q, axis));
        }
        return std::pair{lo, hi};
      };
      const auto [alo, ahi] = span(a);
      const auto [blo, bhi] = span(b);
      // The axis is not normalised, so the slack of 1e-3 is in units multiplied by the edge
      // length: for an edge of 50 it stands for 0.00002 units of distance.
      if (ahi <= blo + 1e-3 || bhi <= alo + 1e-3) return false;
    }
  }
  return true;
}

// Shared borders count as inside, with kEps of slack on each side.
bool Inside(const QRectF& outer, const QRectF& r) {
  return r.left() >= outer.left() - kEps && r.right() <= outer.right() + kEps && r.top() >= outer.top() - kEps &&
         r.bottom() <= outer.bottom() + kEps;
}

bool IsNiceStep(double s) {
  // Written as a negation so that NaN is refused too. The loop then strips trailing zeros: 200000
  // becomes 2 and passes, while 25 stays 25 and fails.
  if (!(s >= 1) || s != std::floor(s)) return false;
  while (s >= 10 && std::fmod(s, 10) == 0) s /= 10;
  return s == 1 || s == 2 || s == 5;
}

// Zero width or height is accepted, since a bar with count 0 has no height; a negative size is
// not.
bool Finite(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height()) &&
         r.width() >= 0 && r.height() >= 0;
}

// Every rectangle of a layout is a real one, whatever the area.
void ExpectSane(const ClearHistogramLayout& L, const std::string& what) {
  // These are EXPECT checks, so one call reports everything wrong with a layout, and the text in
  // what tells which picture it was.
  EXPECT_TRUE(Finite(L.plot)) << what;
  for (const auto& b : L.bars) EXPECT_TRUE(Finite(b.rect) && Finite(b.count.box)) << what;
  for (const auto& t : L.ticks) EXPECT_TRUE(std::isfinite(t.y) && Finite(t.label.box)) << what;
  for (const auto& l : L.labels) EXPECT_TRUE(Finite(l.outline.boundingRect())) << what;
  EXPECT_TRUE(IsNiceStep(L.step)) << what;
  // At least one whole interval, even for a picture without bars.
  EXPECT_GE(L.top, L.step) << what;
}

TEST(NiceCountAxis, StepsOfOneTwoFiveReachingTheTallestBar) {
  struct Case {
    std::uint64_t tallest;
    int max_intervals;
    double step, top;
  };
  // The step is the first of 1, 2, 5, 10, 20 and so on that reaches the tallest bar within the
  // allowed intervals. For 11 in 10, step 1 would need 11 intervals, so step 2 is taken with 6 and
  // the top is 12. For 101 in 10, step 10 would need 11, so step 20 gives 120.
  const Case cases[] = {
      {0, 10, 1, 1},  // nothing to show: still an axis 0..1
      {1, 10, 1, 1},
      {7, 10, 1, 7},
      {10, 10, 1, 10},
      {11, 10, 2, 12},
      {13, 10, 2, 14},
      {40, 10, 5, 40},
      {40, 4, 10, 40},
      {99, 10, 10, 100},
      {101, 10, 20, 120},
      {7, 1, 10, 10},
      {5, 0, 5, 5},  // no room for gridlines still makes one step
      {1048575, 10, 200000, 1200000},
      {std::numeric_limits<std::uint64_t>::max(), 10, 2e18, 2e19},
  };
  for (const Case& c : cases) {
    const CountAxis a = NiceCountAxis(c.tallest, c.max_intervals);
    // Exact comparison of doubles works here because the listed steps and tops, up to 2e19, have
    // exact double values.
    EXPECT_EQ(a.step, c.step) << c.tallest << " in " << c.max_intervals;
    EXPECT_EQ(a.top, c.top) << c.tallest << " in " << c.max_intervals;
  }
}

TEST(NiceCountAxis, EveryTallestBarGetsTheSmallestFittingStep) {
  for (int intervals = 1; intervals <= 10; ++intervals)
    for (std::uint64_t t = 1; t <= 3000; ++t) {
      // ASSERT ends the test at the first bad pair; with 30,000 pairs, EXPECT could bury the cause
      // under messages.
      const CountAxis a = NiceCountAxis(t, intervals);
      ASSERT_TRUE(IsNiceStep(a.step)) << t << " " << intervals << " step " << a.step;
      ASSERT_EQ(std::fmod(a.top, a.step), 0) << t << " " << intervals;
      ASSERT_GE(a.top, double(t)) << t << " " << intervals;
      // One step less would not reach the bar, so the top is the first multiple of the step at or
      // above it: for 11 with step 2, 12 - 2 = 10 is too low.
      ASSERT_LT(a.top - a.step, double(t)) << t << " " << intervals;
      ASSERT_LE(a.top / a.step, intervals) << t << " " << intervals;
    }
}

// Laying out text needs font metrics, and with them a QGuiApplication, even in the tests that draw
// nothing. Two of the save tests count the entries in the folder, so each test must start with an
// empty one.
class ClearHistogram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::EnsureGuiApplication(); }
  void SetUp() override { dir = testing::FreshTestFolder("vorn-clear-histogram"); }
  void TearDown() override { fs::remove_all(dir); }
  std::string File(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

// A picture and an area together with the two choices the layout is expected to make there.
struct LabelCase {
  const char* what;
  HistogramPicture picture;
  QRectF area;
  bool every_label;  // all bars labelled
  bool counts;       // counts above the bars
};

TEST_F(ClearHistogram, LabelsAreWholeApartAndInsideFromOneBarToThousands) {
  const QRectF wide(0, 0, 800, 500);
  // The same 20 segments appear in three areas: the small one has to skip labels but keeps its
  // counts, and the offset one catches coordinates that forget where the area starts.
  const std::vector<LabelCase> cases = {
      {"1 segment", Segments(1), wide, true, true},
      {"5 segments", Segments(5), wide, true, true},
      {"8 segments", Segments(8), wide, true, true},
      {"20 segments", Segments(20), wide, true, true},
      {"20 segments, small", Segments(20), QRectF(0, 0, 400, 300), false, true},
      {"20 segments, offset area", Segments(20), QRectF(37.5, 120.25, 600, 400), true, true},
      {"25 long labels", LongLabels(25), wide, true, true},
      {"200 scores", Scores(200), wide, false, false},
      {"1000 scores", Scores(1000), wide, false, false},
      {"1000 segments", Segments(1000), wide, false, false},
      {"5000 scores", Scores(5000), QRectF(0, 0, 1200, 700), false, false},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ClearHistogramLayout L = LayoutClearHistogram(c.area, c.picture, {});
    ExpectSane(L, c.what);
    const std::size_t n = c.picture.bars.size();
    // An assertion, because the checks below use the bar numbers as indexes into L.bars.
    ASSERT_EQ(L.bars.size(), n);
    EXPECT_TRUE(IsNiceStep(double(L.label_every)));
    EXPECT_EQ(L.label_every == 1, c.every_label);
    EXPECT_EQ(L.counts_shown, c.counts);
    // The number of labelled bars rounded up, since bar 0 is labelled: 20 bars with a label at
    // every 2nd give (20 + 1) / 2 = 10. It also keeps j * label_every below n in the loop.
    ASSERT_EQ(L.labels.size(), (n + L.label_every - 1) / L.label_every);
    for (std::size_t j = 0; j < L.labels.size(); ++j) {
      const auto& label = L.labels[j];
      ASSERT_EQ(label.bar, j * L.label_every);
      // The full text is expected, so thinning out labels is allowed here but shortening them is
      // not.
      EXPECT_EQ(label.text, QString::fromStdString(c.picture.bars[label.bar].label));
      const QRectF bounds = label.outline.boundingRect();
      EXPECT_TRUE(Inside(L.area, bounds)) << label.text.toStdString();
      // Labels start below the axis line, whose thickness comes off the free space under the plot.
      EXPECT_GE(bounds.top(), L.plot.bottom() + L.line_width) << label.text.toStdString();
      const QRectF& bar = L.bars[label.bar].rect;
      EXPECT_GE(label.anchor.x(), bar.left() - kEps);
      EXPECT_LE(label.anchor.x(), bar.right() + kEps);
      // The outline is compared instead of its bounding box, which for a turned label also takes
      // in empty corners.
      EXPECT_FALSE(Overlap(label.outline, QPolygonF(L.x_caption.box))) << label.text.toStdString();
      for (const auto& tick : L.ticks) EXPECT_FALSE(Overlap(label.outline, QPolygonF(tick.label.box)));
    }
    // Each pair is tried, not just neighbours, because a long turned label can reach past the next
    // one.
    for (std::size_t a = 0; a < L.labels.size(); ++a)
      for (std::size_t b = a + 1; b < L.labels.size(); ++b)
        ASSERT_FALSE(Overlap(L.labels[a].outline, L.labels[b].outline))
            << L.labels[a].text.toStdString() << " and " << L.labels[b].text.toStdString();
    // Bars stay in the plot, in order, apart.
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_TRUE(Inside(L.plot, L.bars[i].rect)) << i;
      if (i > 0) {
        // Bars may touch: with thousands of them in one plot there may be no room for gaps.
        EXPECT_LE(L.bars[i - 1].rect.right(), L.bars[i].rect.left() + kEps) << i;
      }
    }
    EXPECT_TRUE(Inside(L.area, L.x_caption.box));
  }
}

TEST_F(ClearHistogram, BarsScaleToTheTallestBarOnTheTickScale) {
  struct Case {
    std::vector<std::uint64_t> counts;
    double step, top;
  };
  // Tallest bars of 40, 13 and 1000. The first and last lie exactly on the top tick, while 13 ends
  // below a top of 14.
  const Case cases[] = {{{3, 0, 17, 40, 25}, 5, 40}, {{13, 1, 2}, 2, 14}, {{1, 1000}, 100, 1000}};
  for (const Case& c : cases) {
    const HistogramPicture p = Segments(c.counts.size(), c.counts);
    const ClearHistogramLayout L = LayoutClearHistogram(QRectF(0, 0, 640, 480), p, {});
    SCOPED_TRACE(L.top);
    ASSERT_EQ(L.step, c.step);
    ASSERT_EQ(L.top, c.top);
    // One tick more than there are intervals, because zero has its own: 40 / 5 + 1 = 9.
    ASSERT_EQ(L.ticks.size(), std::size_t(c.top / c.step) + 1);
    for (std::size_t i = 0; i < L.ticks.size(); ++i) {
      EXPECT_EQ(L.ticks[i].value, double(i) * c.step);
      EXPECT_EQ(L.ticks[i].label.text, QString::number(std::uint64_t(i * c.step)));
      if (i > 0) {
        // y grows downwards, so a higher value has a smaller y.
        EXPECT_GT(L.ticks[i - 1].y, L.ticks[i].y);
      }
    }
    // Exact equality: the first and last ticks must coincide with the plot's edges, or the bars
    // and gridlines would not meet the axis.
    EXPECT_EQ(L.ticks.front().y, L.plot.bottom());
    EXPECT_EQ(L.ticks.back().y, L.plot.top());
    for (std::size_t i = 0; i < p.bars.size(); ++i) {
      const QRectF& r = L.bars[i].rect;
      EXPECT_EQ(r.bottom(), L.plot.bottom()) << i;
      // The bar's top on the axis scale, to the unit; one student still shows.
      const double exact = L.plot.height() * double(c.counts[i]) / c.top;
      // A count above zero is at least as high as the line width: 1 beside 1000 would otherwise
      // get a thousandth of the plot. Zero stays without height. The 0.5 allows for rounding to
      // whole units.
      EXPECT_NEAR(r.height(), c.counts[i] ? std::max(exact, L.line_width) : 0.0, 0.5 + kEps) << i;
      if (double(c.counts[i]) == c.top) {
        EXPECT_EQ(r.top(), L.ticks.back().y) << i;
      }
    }
    for (std::size_t i = 1; i < L.ticks.size(); ++i)
      EXPECT_FALSE(L.ticks[i - 1].label.box.intersects(L.ticks[i].label.box)) << i;
  }
}

TEST_F(ClearHistogram, CountsSitAboveTheirBarsWhenTheyFit) {
  // Counts are given explicitly because the default ones would leave the last of 8 bars at zero.
  const HistogramPicture p = Segments(8, {6, 3, 5, 8, 7, 5, 4, 2});
  const ClearHistogramLayout L = LayoutClearHistogram(QRectF(0, 0, 640, 400), p, {});
  ASSERT_TRUE(L.counts_shown);
  for (std::size_t i = 0; i < L.bars.size(); ++i) {
    const auto& b = L.bars[i];
    EXPECT_EQ(b.count.text, QString::number(p.bars[i].count));
    // Touching is allowed; y grows downwards, so the text's bottom must not exceed the bar's top.
    EXPECT_LE(b.count.box.bottom(), b.rect.top()) << i;
    EXPECT_NEAR(b.count.box.center().x(), b.rect.center().x(), 1) << i;
    EXPECT_TRUE(Inside(L.area, b.count.box)) << i;
    EXPECT_FALSE(b.count.box.intersects(L.legend.box)) << i;
    EXPECT_FALSE(b.count.box.intersects(L.y_caption.box)) << i;
    if (i > 0) {
      EXPECT_FALSE(b.count.box.intersects(L.bars[i - 1].count.box)) << i;
    }
  }

  // Thousand thin bars: no per-bar texts at all.
  const ClearHistogramLayout thin = LayoutClearHistogram(QRectF(0, 0, 640, 400), Scores(1000), {});
  EXPECT_FALSE(thin.counts_shown);
  // Hidden counts have to be empty texts as well, so that code going through the bars finds
  // nothing to draw.
  for (const auto& b : thin.bars) ASSERT_TRUE(b.count.text.isEmpty());
}

TEST_F(ClearHistogram, PassLineBarIsMarkedWithALegend) {
  const HistogramPicture p = Segments(8);
  const ClearHistogramLayout L = LayoutClearHistogram(QRectF(0, 0, 640, 400), p, {});
  for (std::size_t i = 0; i < L.bars.size(); ++i) EXPECT_EQ(L.bars[i].pass_line, i == 0) << i;
  EXPECT_EQ(L.legend.text, QStringLiteral("不及格"));
  EXPECT_FALSE(L.legend_swatch.isEmpty());
  // Swatch and text are joined into one rectangle, so the checks below also cover the space
  // between them.
  const QRectF whole_legend = L.legend_swatch.united(L.legend.box);
  EXPECT_TRUE(Inside(L.area, whole_legend));
  EXPECT_FALSE(whole_legend.intersects(L.title.box));
  EXPECT_FALSE(whole_legend.intersects(L.y_caption.box));
  // From here the vertical order is fixed: the legend ends above the plot, and the title ends
  // above the caption of the count axis.
  EXPECT_LE(whole_legend.bottom(), L.plot.top());
  EXPECT_LE(L.title.box.bottom(), L.y_caption.box.top());

  // Scores marks no bar, so there is nothing for a legend to explain.
  const ClearHistogramLayout none = LayoutClearHistogram(QRectF(0, 0, 640, 400), Scores(30), {});
  EXPECT_TRUE(none.legend.text.isEmpty());
  EXPECT_TRUE(none.legend_swatch.isEmpty());
}

TEST_F(ClearHistogram, AllZeroEmptyAndSingleBarPictures) {
  const QRectF area(0, 0, 500, 300);
  // Eight zeros have to be passed: Segments would fill an empty list with its own counts.
  const ClearHistogramLayout zero = LayoutClearHistogram(area, Segments(8, std::vector<std::uint64_t>(8, 0)), {});
  ExpectSane(zero, "all zero");
  // The axis still runs from 0 to 1, which gives the two ticks and keeps bar heights from being
  // divided by a top of zero.
  EXPECT_EQ(zero.top, 1);
  ASSERT_EQ(zero.ticks.size(), 2u);
  for (const auto& b : zero.bars) {
    EXPECT_EQ(b.rect.height(), 0);
    EXPECT_EQ(b.count.text, QStringLiteral("0"));
  }

  // Without bars there is no slot width to derive and no tallest count, yet the plot must keep a
  // real size.
  const ClearHistogramLayout empty = LayoutClearHistogram(area, HistogramPicture{"空", "", "", {}}, {});
  ExpectSane(empty, "no bars");
  EXPECT_TRUE(empty.bars.empty());
  EXPECT_TRUE(empty.labels.empty());
  EXPECT_EQ(empty.top, 1);
  EXPECT_GT(empty.plot.width(), 0);
  EXPECT_GT(empty.plot.height(), 0);

  const ClearHistogramLayout one = LayoutClearHistogram(area, Segments(1, {40}), {});
  ExpectSane(one, "one bar");
  ASSERT_EQ(one.bars.size(), 1u);
  EXPECT_NEAR(one.bars[0].rect.center().x(), one.plot.center().x(), 1);
  EXPECT_LT(one.bars[0].rect.width(), one.plot.width() / 2);  // a column, not a slab
  // 40 is a multiple of the step chosen for it, so the bar reaches the top tick.
  EXPECT_EQ(one.bars[0].rect.top(), one.plot.top());
  ASSERT_EQ(one.labels.size(), 1u);
  EXPECT_EQ(one.labels[0].text, QStringLiteral("<60"));
  // A single short label has room enough and is not turned.
  EXPECT_EQ(one.labels[0].angle, 0);
}

TEST_F(ClearHistogram, AbsurdTextsAndTinyAreasStayInside) {
  HistogramPicture p = Segments(20);
  p.bars[3].label = std::string(500, 'x');
  p.title = std::string(300, 'T');
  const ClearHistogramLayout L = LayoutClearHistogram(QRectF(0, 0, 600, 400), p, {});
  ExpectSane(L, "long texts");
  EXPECT_TRUE(Inside(L.area, L.title.box));
  // U+2026 is the ellipsis: a title too long for the picture is shortened, not drawn past the
  // edge.
  EXPECT_TRUE(L.title.text.endsWith(QChar(0x2026)));
  for (const auto& label : L.labels) {
    EXPECT_TRUE(Inside(L.area, label.outline.boundingRect())) << label.bar;
    // Shortening must hit the overlong label alone; its neighbours keep their full text.
    if (label.bar == 3)
      EXPECT_TRUE(label.text.endsWith(QChar(0x2026)));
    else
      EXPECT_EQ(label.text, QString::fromStdString(p.bars[label.bar].label));
  }
  EXPECT_GT(L.plot.height(), 100);  // the long label did not eat the plot

  // The largest count there is still gets an axis above it and a bar under the top.
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  const ClearHistogramLayout huge = LayoutClearHistogram(QRectF(0, 0, 600, 400), Segments(3, {1, most, 7}), {});
  ExpectSane(huge, "largest count");
  // The maximum has no exact double and rounds up to 2^64, so the top must reach that value.
  EXPECT_GE(huge.top, double(most));
  EXPECT_GE(huge.bars[1].rect.top(), huge.plot.top());
  // With a top of 2e19, as in the axis cases, the bar fills about 92% of the plot.
  EXPECT_GT(huge.bars[1].rect.height(), huge.plot.height() / 2);
  // The digits must come from the integer: a detour through double would end in 616 instead of
  // 615.
  EXPECT_EQ(huge.bars[1].count.text, QStringLiteral("18446744073709551615"));

  // Nothing sensible fits into these areas. What is required is finite, non-negative rectangles,
  // since subtracting margins from such sizes easily goes below zero.
  for (const QRectF area : {QRectF(0, 0, 1, 1), QRectF(0, 0, 10, 10), QRectF(0, 0, 60, 40), QRectF(0, 0, 3000, 20)}) {
    for (const HistogramPicture& pic : {Segments(8), Scores(1000)})
      ExpectSane(LayoutClearHistogram(area, pic, {}), std::to_string(area.width()) + "x" + std::to_string(area.height()));
  }
}

TEST_F(ClearHistogram, TextsAndLinesFollowTheDpi) {
  const HistogramPicture p = Segments(8);
  ClearHistogramStyle print;
  print.dpi = 192;
  const ClearHistogramLayout screen = LayoutClearHistogram(QRectF(0, 0, 800, 500), p, {});
  // Area and resolution are both doubled, so this should be the same picture at twice the size,
  // with the same axis and the same choice of labels.
  const ClearHistogramLayout sharp = LayoutClearHistogram(QRectF(0, 0, 1600, 1000), p, print);
  EXPECT_EQ(sharp.font.pixelSize(), 2 * screen.font.pixelSize());
  EXPECT_EQ(sharp.line_width, 2 * screen.line_width);
  EXPECT_EQ(sharp.top, screen.top);
  EXPECT_EQ(sharp.label_every, screen.label_every);
  // Text widths do not scale exactly with the font size, so the plot may differ by a few units.
  EXPECT_NEAR(sharp.plot.width(), 2 * screen.plot.width(), 8);
  EXPECT_NEAR(sharp.plot.height(), 2 * screen.plot.height(), 8);

  // Sizes that mean nothing fall back to the usual ones.
  ClearHistogramStyle nonsense;
  // NaN compares false with everything, so a plain test for dpi <= 0 would let it through into the
  // sizes.
  nonsense.dpi = std::nan("");
  nonsense.font_points = -3;
  const ClearHistogramLayout fallback = LayoutClearHistogram(QRectF(0, 0, 800, 500), p, nonsense);
  EXPECT_EQ(fallback.font.pixelSize(), screen.font.pixelSize());
  EXPECT_EQ(fallback.plot, screen.plot);
}

// Compares channel by channel and ignores alpha. With the default tolerance the colours must be
// equal.
bool SameRgb(QRgb a, QRgb b, int tolerance = 0) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

int CountRgb(const QImage& image, const QRectF& r, QRgb colour) {
  int n = 0;
  // The rectangle is widened to whole pixels and then cut to the image, so pixel() is not asked
  // for points outside it.
  const QRect px = r.toAlignedRect().intersected(image.rect());
  for (int y = px.top(); y <= px.bottom(); ++y)
    for (int x = px.left(); x <= px.right(); ++x) n += SameRgb(image.pixel(x, y), colour);
  return n;
}

// The pixels the layout promises: bar fills, the marked bar's fill and hatching, a gridline
// between bars, white around, and ink where the labels are.
void ExpectPicturePixels(const QImage& image, const ClearHistogramLayout& L, int tolerance) {
  // The layout needs at least three bars and two ticks, and the bars need some height, since the
  // checks index them directly and read the centre of each unmarked bar.
  ASSERT_FALSE(image.isNull());
  EXPECT_TRUE(SameRgb(image.pixel(1, 1), qRgb(255, 255, 255), tolerance));
  // Starts at 1 because bar 0 is hatched, and its centre could fall on either of its two colours.
  for (std::size_t i = 1; i < L.bars.size(); ++i) {
    const QPointF c = L.bars[i].rect.center();
    EXPECT_TRUE(SameRgb(image.pixel(c.toPoint()), kHistogramBarFill, tolerance)) << "bar " << i;
  }
  // Two units are taken off the left, top and right to keep pixels at the bar's edge out of the
  // counts.
  const QRectF pass = L.bars[0].rect.adjusted(2, 2, -2, 0);
  EXPECT_GT(CountRgb(image, pass, kPassLineFill), pass.width() * pass.height() / 3);
  EXPECT_GT(CountRgb(image, pass, kPassLineInk), 0);
  // The ordinary fill must not show through: the marked bar replaces it instead of being hatched
  // over it.
  EXPECT_EQ(CountRgb(image, pass, kHistogramBarFill), 0);
  // A gridline shows in the gap between bars 1 and 2, above the lower one.
  const int gap_x = int((L.bars[1].rect.right() + L.bars[2].rect.left()) / 2);
  // ticks[1] is the first line above zero. The gap between the bars is used because the bars would
  // cover the line.
  const QRgb grid = image.pixel(gap_x, int(L.ticks[1].y));
  EXPECT_FALSE(SameRgb(grid, qRgb(255, 255, 255), 8));
  EXPECT_EQ(qRed(grid), qGreen(grid));
  // Three pixels lower the background is white again, so the line is thin and not a band.
  EXPECT_TRUE(SameRgb(image.pixel(gap_x, int(L.ticks[1].y) + 3), qRgb(255, 255, 255), tolerance));
  for (const auto& label : L.labels) {
    // The upright box around a turned label is searched, so a few dark pixels are enough to show
    // that text was drawn there.
    const QRect box = label.outline.boundingRect().toAlignedRect();
    int ink = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) ink += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(ink, 5) << label.text.toStdString();
  }
}

TEST_F(ClearHistogram, PngIsWrittenAndReadsBackAsLaidOut) {
  const HistogramPicture p = Segments(8, {6, 3, 5, 8, 7, 5, 4, 2});
  const std::string path = File("histogram.png");
  std::string error = "stale";
  ASSERT_TRUE(SaveClearHistogramPng(path, p, 640, 400, &error)) << error;
  const QImage image(QString::fromStdString(path));
  ASSERT_EQ(image.size(), QSize(640, 400));
  // The layout is computed again with the same arguments and must match what the save used. PNG is
  // lossless, hence no tolerance.
  ExpectPicturePixels(image, LayoutClearHistogram(QRectF(0, 0, 640, 400), p, {}), 0);
  // Nothing but the picture is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ClearHistogram, SvgHoldsTheTextsAndDrawsTheSamePicture) {
  HistogramPicture p = Segments(8, {6, 3, 5, 8, 7, 5, 4, 2});
  // &, < and > have a meaning in XML, so the saved title must hold them as entities.
  p.title = "成绩分布 & <直方图>";
  const std::string path = File("histogram.svg");
  std::string error;
  ASSERT_TRUE(SaveClearHistogramSvg(path, p, 640, 400, &error)) << error;
  const std::string svg = testing::ReadFileBytes(path);
  // rfind with position 0 looks at the start alone, which makes this a starts-with test.
  ASSERT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("viewBox=\"0 0 640 400\""), std::string::npos);
  // Each needle includes the end of one tag and the closing tag, so the label must be stored
  // whole, as one text element and not as drawn outlines.
  for (const char* text : {">&lt;60</text>", ">[60-61)</text>", ">[66-67)</text>", ">不及格</text>", ">分数段</text>",
                           ">人数</text>", ">成绩分布 &amp; &lt;直方图&gt;</text>", ">8</text>"})
    EXPECT_NE(svg.find(text), std::string::npos) << text;

  QSvgRenderer renderer(QString::fromStdString(path));
  ASSERT_TRUE(renderer.isValid());
  QImage image(640, 400, QImage::Format_RGB32);
  // Black first: the check for a white corner passes only if the SVG paints its own background.
  image.fill(Qt::black);
  {
    QPainter painter(&image);
    renderer.render(&painter);
  }
  // The SVG goes through another renderer, so its colours may differ by 2 per channel.
  ExpectPicturePixels(image, LayoutClearHistogram(QRectF(0, 0, 640, 400), p, {}), 2);
}

TEST_F(ClearHistogram, FailedSavesSayWhyAndLeaveNoFile) {
  // A folder with the target's name makes writing fail although the parent folder exists.
  fs::create_directory(dir / "taken.png");
  struct Case {
    const char* what;
    std::string path;
    int width, height;
    const char* says;
  };
  // The last field is a piece that the message must contain. 16000 x 16000 comes to 256,000,000
  // pixels and is refused for its area.
  const Case cases[] = {
      {"missing folder", File("missing/histogram.png"), 400, 300, "文件夹不存在"},
      {"a folder in the way", File("taken.png"), 400, 300, "同名的文件夹"},
      {"no width", File("flat.png"), 0, 300, "图像大小 0 x 300"},
      {"negative height", File("flat.png"), 300, -1, "不可用"},
      {"too wide", File("wide.png"), 16001, 10, "16001 x 10"},
      {"too many pixels", File("huge.png"), 16000, 16000, "不可用"},
  };
  const HistogramPicture p = Segments(8);
  for (const Case& c : cases) {
    // Both savers get the same .png paths, so the SVG half shows that they share these refusals.
    for (bool svg : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (svg ? " (svg)" : " (png)"));
      std::string error;
      const bool ok = svg ? SaveClearHistogramSvg(c.path, p, c.width, c.height, &error)
                          : SaveClearHistogramPng(c.path, p, c.width, c.height, &error);
      EXPECT_FALSE(ok);
      EXPECT_EQ(error.rfind("保存直方图失败：", 0), 0u) << error;
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
      // The error pointer is optional: the save must fail the same way without writing through
      // null.
      EXPECT_FALSE(svg ? SaveClearHistogramSvg(c.path, p, c.width, c.height, nullptr)
                       : SaveClearHistogramPng(c.path, p, c.width, c.height, nullptr));
    }
  }
  // The failed save must neither replace the folder in its way nor create the missing one.
  EXPECT_TRUE(fs::is_directory(dir / "taken.png"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
  // Only the folder that was in the way: no picture, no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vorn
