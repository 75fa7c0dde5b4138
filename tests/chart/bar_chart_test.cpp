// The chart control without pixels: its operations, the surface's size rules, the drawing's
// geometry (through a recording canvas), the tooltip's texts, hit-testing and window state.

#include "chart/bar_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>


namespace vorn {
namespace {

// Keeps fills and texts in the order they were drawn, so a test can ask for the final colour of a
// point or check which text came first.
class RecordingCanvas : public ChartCanvas {
 public:
  struct FillOp {
    ChartRect rect;
    Colour colour;
  };
  void Fill(const ChartRect& rect, Colour colour) override { fills.push_back({rect, colour}); }
  void Text(const ChartText& text) override { texts.push_back(text); }

  // The colour a pixel ends up with (the last fill over it), or nullopt when nothing covers it.
  std::optional<Colour> PixelAt(int x, int y) const {
    // Goes through all fills without stopping early, because a later one replaces the colour of an
    // earlier one.
    std::optional<Colour> c;
    for (const FillOp& f : fills)
      if (f.rect.Contains(x, y)) c = f.colour;
    return c;
  }
  std::vector<FillOp> fills;
  std::vector<ChartText> texts;
};

// A control made as the histogram page makes it, with no renderer installed.
BarChart& MakeChart(BarChart& chart, int width = 561, int height = 591) {
  // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function returning a
  // reference cannot do.
  EXPECT_TRUE(chart.Create({0, 0, width, height}, ""));
  return chart;
}

TEST(ChartControl, InitialStateAndDerivedColours) {
  BarChart chart;
  EXPECT_FALSE(chart.HasWindow());
  EXPECT_EQ(chart.BackgroundColour(), Rgb(240, 240, 240));
  EXPECT_EQ(chart.BorderColour(), Rgb(140, 140, 140));
  EXPECT_EQ(chart.GridColour(), Rgb(190, 190, 190));
  EXPECT_TRUE(chart.GridLines());
  EXPECT_TRUE(chart.BarTextOn());
  EXPECT_EQ(chart.TextMode(), BarChart::BarTextMode::kCounts);
  EXPECT_TRUE(chart.BarLabels());
  EXPECT_TRUE(chart.Tooltips());
  EXPECT_FALSE(chart.AutoScale());
  EXPECT_EQ(chart.Title(), "");
  EXPECT_EQ(chart.FailureText(), "");
  EXPECT_EQ(chart.PercentageBase(), 1.0);  // 1 while the base is 0
  EXPECT_FALSE(chart.SurfaceExists());

  // Border and grid follow the background, 100 and 50 lower per channel: 255 gives 155 and 205,
  // 240 gives 140 and 190.
  chart.SetBackgroundColour(Rgb(255, 255, 240));
  EXPECT_EQ(chart.BorderColour(), Rgb(155, 155, 140));
  EXPECT_EQ(chart.GridColour(), Rgb(205, 205, 190));
}

TEST(ChartControl, BarAccessorsOutsideTheListAndPercentageBase) {
  BarChart chart;
  chart.AddBar(7, "<60", Rgb(1, 2, 3), false);
  chart.AddBar(0.5, "60-65", Rgb(4, 5, 6), false);
  EXPECT_EQ(chart.BarCount(), 2);
  EXPECT_EQ(chart.BarValue(0), 7);
  EXPECT_EQ(chart.BarValue(1), 0.5);
  EXPECT_EQ(chart.BarLabel(1), "60-65");
  // Just before the list, just past it, far past it, and the smallest int, written as a
  // subtraction because 2147483648 does not fit an int.
  for (int i : {-1, 2, 1000, -2147483647 - 1}) {
    EXPECT_EQ(chart.BarValue(i), -1) << i;
    EXPECT_EQ(chart.BarLabel(i), "") << i;
  }
  chart.SetPercentageBase(40);
  EXPECT_EQ(chart.PercentageBase(), 40);
  chart.SetPercentageBase(0);
  EXPECT_EQ(chart.PercentageBase(), 1);

  chart.RemoveAllBarsAndRedraw();
  EXPECT_EQ(chart.BarCount(), 0);
  EXPECT_EQ(chart.BarValue(0), -1);
}

TEST(ChartColours, ShiftBlendAndShading) {
  // A channel that would fall below zero takes the absolute difference: 50 - 100 gives 50 here,
  // and 50 - 86 gives 36 on the next line.
  EXPECT_EQ(ShiftColour(Rgb(200, 100, 50), 100), Rgb(100, 0, 50));
  EXPECT_EQ(ShiftColour(Rgb(200, 100, 50), 86), Rgb(114, 14, 36));
  // 40 % of the first colour and 60 % of the second: 40 + 144 = 184, 0 + 144 = 144, 20 + 144 =
  // 164.
  EXPECT_EQ(BlendColour(Rgb(100, 0, 50), Rgb(240, 240, 240), 40), Rgb(184, 144, 164));
  EXPECT_EQ(BlendColour(Rgb(10, 20, 30), kWhite, 100), Rgb(10, 20, 30));
  // Column 20 is past the whitening: c2 + (c - c2) * 20 / 30 per channel.
  EXPECT_EQ(ShadingColour(Rgb(200, 100, 50), 20), Rgb(171, 71, 45));
  // Column 5: (128, 28, 38) blended with white at 57 %.
  EXPECT_EQ(ShadingColour(Rgb(200, 100, 50), 5), Rgb(182, 125, 131));
  // A channel below 86 gives c - c2 < 0: the division truncates toward zero (-40 * 1 / 30 = -1).
  EXPECT_EQ(ShadingColour(Rgb(23, 23, 23), 16), Rgb(63 - 40 * 16 / 30, 63 - 40 * 16 / 30, 63 - 40 * 16 / 30));
  // Red is 63 - 38 = 25, green and blue are 86 - 83 = 3, so column 29 still falls short of the
  // bar's own colour (23, 0, 0).
  EXPECT_EQ(ShadingColour(Rgb(23, 0, 0), 29), Rgb(63 - 40 * 29 / 30, 86 - 86 * 29 / 30, 86 - 86 * 29 / 30));
}

// Bars can be added before a window exists, but neither a redraw nor a request for the surface has
// any effect until Create.
TEST(ChartControl, CreateTwiceFailsAndNothingDrawsWithoutAWindow) {
  BarChart chart;
  chart.AddBar(1, "a", kBlack, true);
  chart.Redraw();
  EXPECT_EQ(chart.DrawCount(), 0);
  EXPECT_EQ(chart.PrepareSurface(), nullptr);
  EXPECT_FALSE(chart.SurfaceExists());

  EXPECT_TRUE(chart.Create({0, 0, 100, 80}, "t"));
  EXPECT_EQ(chart.Title(), "t");
  EXPECT_TRUE(chart.Tooltip().exists);
  // The refused second call must leave the first window's size and title as they were.
  EXPECT_FALSE(chart.Create({0, 0, 300, 300}, "other"));
  EXPECT_EQ(chart.ClientWidth(), 100);
  EXPECT_EQ(chart.Title(), "t");
}

TEST(ChartSurfaceSize, WidthCoversAllBarsAndHeightFollowsTheWindow) {
  BarChart chart;
  MakeChart(chart);
  chart.RemoveAllBarsAndRebuild();
  EXPECT_EQ(chart.DrawingRect(), (ChartRect{0, 0, 561, 591}));
  for (int i = 0; i < 20; ++i) chart.AddBar(i, "b", kBlack, true);
  chart.PrepareSurface();
  EXPECT_EQ(chart.DrawingRect(), (ChartRect{0, 0, 680, 591}));  // 34 x 20 beyond the window

  // A smaller window gives up the old height two pixels per rebuild, as the drawing did.
  chart.Resize(400, 300);
  EXPECT_EQ(chart.DrawingRect().Height(), 591);  // resizing alone does not rebuild
  // The 21st bar makes the width 21 x 34 = 714, and the height goes from 591 to 589 although the
  // window is only 300 high.
  chart.AddBar(1, "c", kBlack, true);
  chart.PrepareSurface();
  EXPECT_EQ(chart.DrawingRect(), (ChartRect{0, 0, 714, 589}));
  // Removing the bars forgets the old height.
  chart.RemoveAllBarsAndRebuild();
  EXPECT_EQ(chart.DrawingRect(), (ChartRect{0, 0, 400, 300}));
  chart.Resize(500, 600);
  // One bar needs 34 pixels, so the window's 500 decide the width. Growing from 300 to 600 happens
  // in one rebuild, unlike shrinking.
  chart.AddBar(1, "d", kBlack, true);
  chart.PrepareSurface();
  EXPECT_EQ(chart.DrawingRect(), (ChartRect{0, 0, 500, 600}));
}

TEST(ChartSurfaceSize, NeverEmpty) {
  BarChart chart;
  ASSERT_TRUE(chart.Create({0, 0, 0, 0}, ""));
  chart.PrepareSurface();
  EXPECT_EQ(chart.DrawingRect(), (ChartRect{0, 0, 1, 1}));
  BarChart inverted;
  // Right and bottom lie before left and top; the client width becomes 0 and not -10.
  ASSERT_TRUE(inverted.Create({10, 10, 0, 0}, ""));
  EXPECT_EQ(inverted.ClientWidth(), 0);
  // Negative sizes must also end in a surface of one pixel.
  inverted.Resize(-5, -5);
  inverted.PrepareSurface();
  EXPECT_EQ(inverted.DrawingRect(), (ChartRect{0, 0, 1, 1}));
}

TEST(ChartSurfaceSize, AHistogramOfManyBarsRebuildsOnce) {
  BarChart chart;
  MakeChart(chart);
  chart.RemoveAllBarsAndRebuild();
  // Taken after the bars were removed, so that rebuild is not counted below.
  const int before = chart.RebuildCount();
  for (int i = 0; i < 500; ++i) chart.AddBar(i, "x", kBlack, true);
  chart.SetTitle("t");
  chart.Redraw();
  // The 500 additions and the title only mark the surface as out of date; Redraw then pays for a
  // single rebuild.
  EXPECT_EQ(chart.RebuildCount(), before + 1);
  EXPECT_EQ(chart.DrawingRect().Width(), 500 * 34);
  chart.Redraw();  // no rebuild due: draws into the same surface
  EXPECT_EQ(chart.RebuildCount(), before + 1);
}

TEST(ChartControl, OptionsDrawOnlyWhenAsked) {
  BarChart chart;
  MakeChart(chart);
  chart.PrepareSurface();
  // The first surface is already drawn, so the differences below come from the setters alone.
  int draws = chart.DrawCount();
  chart.SetGridLines(false, false);
  chart.SetBarText(BarChart::BarTextMode::kPercentages, false, false);
  chart.SetBarLabels(false, false);
  chart.SetPercentageBase(3);
  chart.SetTitle("x");
  chart.SetBackgroundColour(kBlack);
  // The first three setters were told not to draw; the base, the title and the background take no
  // such argument and do not draw either.
  EXPECT_EQ(chart.DrawCount(), draws);
  EXPECT_FALSE(chart.GridLines());
  // The mode and the switch are separate: the texts are off, yet the new mode is remembered.
  EXPECT_FALSE(chart.BarTextOn());
  EXPECT_EQ(chart.TextMode(), BarChart::BarTextMode::kPercentages);
  chart.SetGridLines(true, true);
  chart.SetBarText(BarChart::BarTextMode::kCounts, true, true);
  chart.SetBarLabels(true, true);
  // One drawing for each of the three calls whose last argument is true.
  EXPECT_EQ(chart.DrawCount(), draws + 3);
}

TEST(ChartControl, RepaintRequestsGoToTheHandler) {
  BarChart chart;
  int calls = 0;
  chart.SetRepaintHandler([&] { ++calls; });
  MakeChart(chart);
  // Creating the window has already asked for a repaint. The local count forgets it but
  // RepaintRequests does not, hence the calls + 1 below.
  calls = 0;
  chart.SetBackgroundColour(Rgb(86, 52, 18));  // repaints from the existing surface
  chart.Redraw();
  chart.Resize(10, 10);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(chart.RepaintRequests(), calls + 1);
  // Preparing the surface for a paint must not ask for another paint.
  chart.AddBar(1, "a", kBlack, true);
  // Reset after AddBar, so that only requests made by PrepareSurface itself would show.
  calls = 0;
  chart.PrepareSurface();
  EXPECT_EQ(calls, 0);
}

TEST(ChartBarTexts, CountsAndPercentages) {
  BarChart chart;
  chart.AddBar(10, "a", kBlack, false);
  chart.AddBar(20, "b", kBlack, false);
  chart.AddBar(30, "c", kBlack, false);
  chart.AddBar(2.5, "d", kBlack, false);
  EXPECT_EQ(chart.BarTopText(0), "10");
  EXPECT_EQ(chart.BarTopText(3), "2");  // "%1.0f" rounds half to even like printf
  chart.SetBarText(BarChart::BarTextMode::kPercentages, true, false);
  chart.SetPercentageBase(60);
  // 10 of 60 is 16.67 %, shown with one decimal.
  EXPECT_EQ(chart.BarTopText(0), "16.7%");
  EXPECT_EQ(chart.BarTopText(1), "33.3%");
  EXPECT_EQ(chart.BarTopText(2), "50.0%");
  chart.SetPercentageBase(0);
  // A base of 0 counts as 1, so a value of 10 becomes 1000 %.
  EXPECT_EQ(chart.BarTopText(0), "1000.0%");
  // Index 4 is one past the last bar and gives an empty text, not a failure.
  EXPECT_EQ(chart.BarTopText(4), "");
}

// ---- drawing geometry ----

struct Layout {
  RecordingCanvas canvas;
  // The drawing is made while the object is constructed, at the size given and without a window,
  // so the canvas can be examined at once.
  explicit Layout(const BarChart& chart, int w, int h) { LayoutChart(chart, w, h, canvas); }
};

TEST(ChartLayout, OneBarGeometryTextsAndFrame) {
  BarChart chart;
  chart.SetPercentageBase(20);
  chart.AddBar(10, "60-65", Rgb(200, 100, 50), false);
  Layout l(chart, 200, 150);
  // D = 148, A = 148 - 20 - 10 - 10 = 108, h = 54, off = 83, y = 148 - 54 - 20 - 10 = 64.
  EXPECT_EQ(l.canvas.PixelAt(83, 64), Rgb(240, 240, 240));            // rounded corner
  // The left column is the bar's colour shifted by 100: (200, 100, 50) becomes (100, 0, 50).
  EXPECT_EQ(l.canvas.PixelAt(83, 100), Rgb(100, 0, 50));     // c1 at column 0
  EXPECT_EQ(l.canvas.PixelAt(83 + 20, 65), Rgb(171, 71, 45));
  EXPECT_EQ(l.canvas.PixelAt(83 + 20, 64 + 1 + 52 - 1), Rgb(171, 71, 45));
  // The bar covers rows 64 to 117. Its last row, 117, is not shaded, and row 118 is background
  // again.
  EXPECT_EQ(l.canvas.PixelAt(83 + 20, 64 + 53), Rgb(100, 0, 50));  // bottom row stays c1
  EXPECT_EQ(l.canvas.PixelAt(83 + 20, 64 + 54), Rgb(240, 240, 240));         // below the bar
  ASSERT_EQ(l.canvas.texts.size(), 2u);
  EXPECT_EQ(l.canvas.texts[0].text, "10");
  // The value stands in the 10 rows directly above the bar's top at 64.
  EXPECT_EQ(l.canvas.texts[0].box, (ChartRect{83, 54, 116, 64}));
  EXPECT_EQ(l.canvas.texts[0].align, ChartAlign::kCentre);
  EXPECT_EQ(l.canvas.texts[1].text, "60-65");
  // The label takes the 10 rows directly below the bar, which ends at 118.
  EXPECT_EQ(l.canvas.texts[1].box, (ChartRect{83, 118, 116, 128}));
  EXPECT_EQ(l.canvas.texts[1].align, ChartAlign::kLeft);
  // Two opposite corners and the middle of each side: the frame is drawn at the very edge of the
  // surface.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {199, 149}, {0, 75}, {199, 75}, {100, 0}, {100, 149}})
    EXPECT_EQ(l.canvas.PixelAt(x, y), Rgb(140, 140, 140)) << x << "," << y;
}

TEST(ChartLayout, PercentagesAreLeftAlignedAndTitleHasAShadow) {
  BarChart chart;
  chart.SetBarText(BarChart::BarTextMode::kPercentages, true, false);
  chart.SetBarLabels(false, false);
  chart.SetPercentageBase(60);
  chart.AddBar(10, "a", kBlack, false);
  chart.SetTitle("考试成绩直方图");
  Layout l(chart, 300, 200);
  // The bar's text, then the title twice; with labels off there is no text below the bar.
  ASSERT_EQ(l.canvas.texts.size(), 3u);
  EXPECT_EQ(l.canvas.texts[0].text, "16.7%");
  EXPECT_EQ(l.canvas.texts[0].align, ChartAlign::kLeft);
  const ChartText& shadow = l.canvas.texts[1];
  const ChartText& title = l.canvas.texts[2];
  // The shadow is the title's box moved by 2 pixels right and down. It must come first in the
  // list, so that the title is painted over it.
  EXPECT_EQ(shadow.box, (ChartRect{2, 182, 300, 200}));
  EXPECT_EQ(shadow.colour, Rgb(200, 200, 200));
  EXPECT_EQ(title.box, (ChartRect{0, 180, 300, 200}));
  EXPECT_EQ(title.colour, kBlack);
  EXPECT_EQ(title.font, ChartFont::kTitle);
  EXPECT_EQ(title.align, ChartAlign::kCentre);
}

TEST(ChartLayout, ZeroBaseMakesBarsReachBeyondTheTop) {
  BarChart chart;
  chart.SetBarText(BarChart::BarTextMode::kCounts, false, false);
  chart.SetBarLabels(false, false);
  chart.AddBar(3, "", Rgb(50, 50, 50), false);
  Layout l(chart, 100, 100);
  // h = 3 x A with A = 98 - 20 = 78: the bar's top lies far above the surface.
  auto bar = std::find_if(l.canvas.fills.begin(), l.canvas.fills.end(),
                          [](const RecordingCanvas::FillOp& f) { return f.rect.Width() == 30; });
  // The bar is recognised by its width of 30 pixels alone, so the title and labels are kept out of
  // this drawing.
  ASSERT_NE(bar, l.canvas.fills.end());
  // The base of 0 counts as 1, so the height is 3 x 78 = 234 and the top is -156; the bottom stays
  // at 78.
  EXPECT_EQ(bar->rect.top, 98 - 234 - 20);
  EXPECT_EQ(bar->rect.bottom, 78);
}

TEST(ChartLayout, SmallWindowsAndEmptyBarsDrawFlatBars) {
  // The height left for bars is the window's less 2 for the frame and 40 for texts and margins:
  // -22, -2 and 0. Even the bar at 100 % therefore has no row.
  for (int height : {20, 40, 42}) {
    BarChart chart;
    chart.SetPercentageBase(10);
    chart.AddBar(10, "x", Rgb(200, 100, 50), false);
    chart.AddBar(0, "y", Rgb(200, 100, 50), false);
    Layout l(chart, 100, height);
    for (const auto& f : l.canvas.fills) {
      EXPECT_GE(f.rect.Height(), 0) << height;
      // Neither bar has a row of its own: no shading, no corner pixels.
      EXPECT_NE(f.colour, ShadingColour(Rgb(200, 100, 50), 20)) << height;
      // This blend, (184, 144, 164), is the colour of a rounded corner.
      EXPECT_NE(f.colour, BlendColour(Rgb(100, 0, 50), Rgb(240, 240, 240), 40)) << height;
    }
  }
}

TEST(ChartLayout, GridLines) {
  BarChart chart;
  chart.SetBarLabels(false, false);
  Layout l(chart, 200, 150);
  const Colour grid = Rgb(190, 190, 190);
  // Grid bottom 150 - 23 = 127: verticals every 10 pixels above it, horizontals every 10 up.
  EXPECT_EQ(l.canvas.PixelAt(10, 50), grid);
  // Row 126 is the last one above the grid's bottom line, and 190 is a multiple of 10.
  EXPECT_EQ(l.canvas.PixelAt(190, 126), grid);
  EXPECT_EQ(l.canvas.PixelAt(15, 127), grid);
  // Row 7 is 12 steps of 10 above 127.
  EXPECT_EQ(l.canvas.PixelAt(15, 7), grid);
  // Column 15 is no multiple of 10 and row 50 is not on the 127, 117, 107 series, so the point
  // lies between lines.
  EXPECT_EQ(l.canvas.PixelAt(15, 50), Rgb(240, 240, 240));
  EXPECT_EQ(l.canvas.PixelAt(11, 50), Rgb(240, 240, 240));
  EXPECT_EQ(l.canvas.PixelAt(10, 128), Rgb(240, 240, 240));
  chart.SetBarLabels(true, false);
  Layout with_labels(chart, 200, 150);
  // Labels take 10 rows, which moves the grid's bottom from 127 to 117 and leaves row 127 bare.
  EXPECT_EQ(with_labels.canvas.PixelAt(15, 117), grid);
  EXPECT_EQ(with_labels.canvas.PixelAt(15, 127), Rgb(240, 240, 240));
  chart.SetGridLines(false, false);
  Layout off(chart, 200, 150);
  EXPECT_EQ(off.canvas.PixelAt(10, 50), Rgb(240, 240, 240));
}

// ---- tooltip ----

class ChartTooltipTest : public ::testing::Test {
 protected:
  // With a base of 40 the bars stand for 30, 7.5 and 62.5 percent.
  void SetUp() override {
    chart.Create({0, 0, 561, 591}, "");
    chart.SetTooltipHandler([this] { ++notifications; });
    chart.SetPercentageBase(40);
    chart.AddBar(12, "<60", kBlack, false);
    chart.AddBar(3, "60-65", kBlack, false);
    chart.AddBar(25, ">95", kBlack, true);
    chart.PrepareSurface();
    // W = 561, off = (561 - 102) / 2 = 229.5: bar 0 from x 229, bar 1 from 263, bar 2 from 297.
  }
  // The first point is in the window and picks the bar; the global one places the tooltip. They
  // are passed separately, so a test can vary either.
  void Move(int x, int y, ChartPoint global) { chart.MouseMove({x, y}, global, screen); }

  BarChart chart;
  ChartRect screen{0, 0, 1920, 1080};
  int notifications = 0;
};

TEST_F(ChartTooltipTest, TextOfTheBarUnderTheMouse) {
  // Label, value with four decimals and share with two, each ended by a line break.
  EXPECT_EQ(chart.TooltipTextAt(240), "<60\n12.0000\n30.00%\n");
  EXPECT_EQ(chart.TooltipTextAt(270), "60-65\n3.0000\n7.50%\n");
  EXPECT_EQ(chart.TooltipTextAt(330), ">95\n25.0000\n62.50%\n");
  struct Case {
    int x;
    int bar;
  };
  // The bars meet at 263.5 and 297.5 and end at 331.5, so 263 still belongs to bar 0 and 264 to
  // bar 1. On the left, (196 - 229.5) / 34 is above -1 and truncates to 0, while 195 gives less
  // than -1 and hits nothing.
  for (Case c : std::vector<Case>{{229, 0}, {263, 0}, {264, 1}, {331, 2}, {332, -1},
                                  {200, 0},   // within one pitch left of the first bar
                                  {196, 0}, {195, -1}, {0, -1}, {560, -1}})
    EXPECT_EQ(chart.BarAt(c.x), c.bar) << c.x;
}

TEST_F(ChartTooltipTest, AutoScaleStretchesTheHitAreas) {
  BarChart wide;
  wide.Create({0, 0, 561, 591}, "");
  for (int i = 0; i < 20; ++i) wide.AddBar(i, std::to_string(i), kBlack, true);
  wide.PrepareSurface();  // 680 wide
  // Unscaled, a bar is 34 pixels wide: 600 / 34 is 17.6 and 679 / 34 is 19.97.
  EXPECT_EQ(wide.BarAt(600), 17);
  EXPECT_EQ(wide.BarAt(679), 19);
  wide.SetAutoScale(true);
  // s = 561 / 680: bar k spans [34 k s, 34 (k + 1) s).
  EXPECT_EQ(wide.BarAt(560), 19);
  // Scaled, the pitch is 34 x 561 / 680 = 28.05, so the first boundary falls between 28 and 29.
  EXPECT_EQ(wide.BarAt(29), 1);
  EXPECT_EQ(wide.BarAt(28), 0);
}

TEST_F(ChartTooltipTest, ShowFollowHideByTimerClickAndLeaving) {
  Move(240, 300, {1000, 500});
  EXPECT_TRUE(chart.Tooltip().visible);
  // The tooltip is 120 x 100 and its corner lies 10 pixels right of the cursor and 20 below it.
  EXPECT_EQ(chart.Tooltip().rect, (ChartRect{1010, 520, 1130, 620}));
  EXPECT_TRUE(chart.Tooltip().timer_running);
  EXPECT_EQ(chart.Tooltip().timer_ms, 4000);
  // Kept because the running flag alone cannot tell a restarted timer from one left alone.
  const unsigned starts = chart.Tooltip().timer_starts;
  EXPECT_EQ(chart.TooltipText(), "<60\n12.0000\n30.00%\n");

  // Same bar: nothing moves and the timer is not restarted.
  Move(241, 10, {1001, 210});
  EXPECT_EQ(chart.Tooltip().rect.left, 1010);
  EXPECT_EQ(chart.Tooltip().timer_starts, starts);
  // Another bar: placed at the new cursor, timer restarted.
  Move(270, 300, {1030, 500});
  EXPECT_EQ(chart.Tooltip().rect.left, 1040);
  EXPECT_EQ(chart.Tooltip().timer_starts, starts + 1);
  EXPECT_EQ(chart.TooltipText(), "60-65\n3.0000\n7.50%\n");

  chart.TooltipTimerElapsed({1030, 500});
  EXPECT_FALSE(chart.Tooltip().visible);
  EXPECT_FALSE(chart.Tooltip().timer_running);
  // A move at the very position where it was hidden does not bring it back.
  Move(270, 300, {1030, 500});
  EXPECT_FALSE(chart.Tooltip().visible);
  // One pixel of movement is enough to show it again.
  Move(271, 300, {1031, 500});
  EXPECT_TRUE(chart.Tooltip().visible);

  chart.TooltipClicked({1031, 500});
  EXPECT_FALSE(chart.Tooltip().visible);
  // After a click too, moving to another position brings the tooltip back.
  Move(330, 300, {1090, 500});
  ASSERT_TRUE(chart.Tooltip().visible);
  Move(100, 300, {860, 500});  // between no bars: hidden
  EXPECT_FALSE(chart.Tooltip().visible);
  Move(330, 300, {1090, 500});
  ASSERT_TRUE(chart.Tooltip().visible);
  chart.MouseLeave({2000, 10});
  EXPECT_FALSE(chart.Tooltip().visible);
  EXPECT_GT(notifications, 0);
}

TEST_F(ChartTooltipTest, OutsideTheDrawingHides) {
  Move(240, 300, {1000, 500});
  ASSERT_TRUE(chart.Tooltip().visible);
  chart.Resize(700, 700);  // the window grows, the drawing does not
  // Row 650 is inside the window of 700 but below the drawing, which is still 591 high.
  Move(240, 650, {1000, 850});
  EXPECT_FALSE(chart.Tooltip().visible);
  chart.SetAutoScale(true);  // now the whole client area is active
  // 240 x 700 / 561 + 2 is 301, which scales back to 241, inside bar 0. The global x differs by
  // one from the last move, since the position where the tooltip was hidden would not show it
  // again.
  Move(240 * 700 / 561 + 2, 650, {1001, 850});
  EXPECT_TRUE(chart.Tooltip().visible);
}

TEST_F(ChartTooltipTest, SwitchedOffShowsNothingButHidesNothing) {
  Move(240, 300, {1000, 500});
  ASSERT_TRUE(chart.Tooltip().visible);
  // Switching off stops new tooltips only; the visible one stays where it is until its timer hides
  // it.
  chart.SetTooltips(false);
  EXPECT_TRUE(chart.Tooltip().visible);
  Move(270, 300, {1030, 500});  // another bar: not shown, the old one stays until hidden
  EXPECT_EQ(chart.Tooltip().rect.left, 1010);
  chart.TooltipTimerElapsed({1030, 500});
  Move(330, 300, {1090, 500});
  EXPECT_FALSE(chart.Tooltip().visible);
}

TEST_F(ChartTooltipTest, StaysOnTheScreen) {
  struct Case {
    ChartPoint cursor;
    ChartRect screen;
    ChartRect expected;
  };
  // The right edge keeps 4 pixels from the screen's: 1920 - 4 - 120 = 1796. The bottom may touch
  // it: 1080 - 100 = 980. The third case fits exactly as placed. The last two use a screen that
  // begins at x 1920, so the limits must come from the screen passed in and not from zero.
  for (const Case& c : std::vector<Case>{
           {{1900, 1070}, {0, 0, 1920, 1080}, {1796, 980, 1916, 1080}},
           {{1790, 960}, {0, 0, 1920, 1080}, {1796, 980, 1916, 1080}},
           {{1785, 959}, {0, 0, 1920, 1080}, {1795, 979, 1915, 1079}},
           {{2000, 100}, {1920, 0, 3840, 1080}, {2010, 120, 2130, 220}},
           {{3830, 100}, {1920, 0, 3840, 1080}, {3716, 120, 3836, 220}},
       }) {
    // A new chart for each case, so that no earlier tooltip or hiding position carries over. Its
    // one bar starts at (561 - 34) / 2 = 263.5, so x 280 hits it.
    BarChart chart2;
    chart2.Create({0, 0, 561, 591}, "");
    chart2.AddBar(1, "a", kBlack, true);
    chart2.MouseMove({280, 100}, c.cursor, c.screen);
    ASSERT_TRUE(chart2.Tooltip().visible);
    EXPECT_EQ(chart2.Tooltip().rect, c.expected) << c.cursor.x << "," << c.cursor.y;
  }
}

TEST_F(ChartTooltipTest, MovingOverTheTooltipMakesItFollow) {
  Move(240, 300, {1000, 500});
  chart.TooltipMouseMove({1050, 530}, screen);
  // The usual offset of 10 and 20 is applied to the new cursor, (1050, 530).
  EXPECT_EQ(chart.Tooltip().rect, (ChartRect{1060, 550, 1180, 650}));
  chart.TooltipClicked({1050, 530});
  chart.TooltipMouseMove({1100, 600}, screen);  // a hidden tooltip stays hidden
  EXPECT_FALSE(chart.Tooltip().visible);
}

TEST_F(ChartTooltipTest, LinesAsTheTooltipDrawsThem) {
  Move(270, 300, {1000, 500});
  const std::vector<ChartText> lines = chart.TooltipLines();
  // The text ends with a line break, but that yields no fourth, empty line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "60-65");
  // The boxes run from 6 to 114, which leaves 6 pixels on either side of the 120 wide tooltip.
  EXPECT_EQ(lines[0].box, (ChartRect{6, 2, 114, 26}));
  EXPECT_EQ(lines[0].colour, Rgb(255, 100, 0));
  EXPECT_EQ(lines[0].font, ChartFont::kTooltipBold);
  EXPECT_EQ(lines[1].text, "3.0000");
  EXPECT_EQ(lines[1].box, (ChartRect{6, 30, 114, 76}));
  EXPECT_EQ(lines[1].colour, Rgb(10, 100, 10));
  EXPECT_EQ(lines[1].font, ChartFont::kTooltipNormal);
  EXPECT_EQ(lines[2].text, "7.50%");
  EXPECT_EQ(lines[2].box, (ChartRect{6, 56, 114, 102}));
  EXPECT_EQ(lines[2].colour, Rgb(150, 150, 150));
}

TEST(ChartTooltip, NoBarsNoSurfaceNoTooltip) {
  BarChart chart;
  chart.MouseMove({10, 10}, {10, 10}, {0, 0, 100, 100});  // no window: ignored
  EXPECT_FALSE(chart.Tooltip().visible);
  chart.Create({0, 0, 100, 100}, "");
  EXPECT_EQ(chart.TooltipTextAt(50), "");
  // With scaling on, the whole client area is active, so only the lack of bars keeps the tooltip
  // hidden.
  chart.SetAutoScale(true);
  chart.MouseMove({50, 50}, {50, 50}, {0, 0, 1000, 1000});
  EXPECT_FALSE(chart.Tooltip().visible);
}

// ---- saving without pixels ----

TEST(ChartSave, NothingDrawnHasItsOwnFailureText) {
  // A usable path does not help while nothing has been drawn; this failure has a text of its own,
  // apart from the one for a missing image.
  BarChart chart;
  EXPECT_FALSE(chart.SaveAsBitmap("/tmp/never.bmp"));
  EXPECT_EQ(chart.FailureText(), kChartNothingDrawn);
}

TEST(ChartSave, EmptyPathAsksThroughTheChooser) {
  BarChart chart;
  MakeChart(chart);
  chart.PrepareSurface();  // the window's first paint
  // Each request takes the next answer and there are only three, so the chooser must be removed
  // before the fourth save.
  std::vector<std::optional<std::string>> answers = {std::nullopt, "", "/tmp/x.bmp"};
  int asked = 0;
  chart.SetPathChooser([&] { return answers[static_cast<std::size_t>(asked++)]; });
  EXPECT_FALSE(chart.SaveAsBitmap(""));
  EXPECT_EQ(chart.FailureText(), "Canceled by user");
  EXPECT_FALSE(chart.SaveAsBitmap(""));  // an empty path is a cancel too
  EXPECT_EQ(chart.FailureText(), "Canceled by user");
  EXPECT_EQ(asked, 2);

  // Without a renderer there are no pixels: a failure of its own, not the stale cancel text.
  EXPECT_FALSE(chart.SaveAsBitmap(""));
  EXPECT_EQ(chart.FailureText(), kChartNoImage);
  EXPECT_EQ(asked, 3);

  chart.SetPathChooser(nullptr);  // nobody to ask counts as a cancel
  EXPECT_FALSE(chart.SaveAsBitmap(""));
  EXPECT_EQ(chart.FailureText(), "Canceled by user");
}

}  // namespace
}  // namespace vorn
