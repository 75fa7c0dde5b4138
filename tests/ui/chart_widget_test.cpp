// The chart window shows the control's drawing pixel for pixel, and its tooltip window does
// what the control's tooltip state says. Expected pixels are worked out by hand from the
// drawing rules for a 300 x 200 window with two bars.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "chart/bar_chart.h"
#include "render/chart_painter.h"
#include "ui/bar_chart_view.h"

namespace vorn {
namespace {

QRgb QRgbOf(Colour c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }

class ChartWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallChartRenderer(1);
    ASSERT_TRUE(chart.Create(ChartRect{0, 0, 300, 200}, "T"));
    chart.SetPercentageBase(20);
    chart.AddBar(10, "a", Rgb(192, 128, 32), false);
    chart.AddBar(20, "b", kBar, true);
  }
  QImage Shot(BarChartView& w) {
    w.SyncGeometry();
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  static constexpr Colour kBar = Rgb(0x60, 0xA0, 0x30);
  BarChart chart;
};

TEST_F(ChartWidgetTest, PaintsTheDrawingOneToOne) {
  BarChartView w(chart);
  const QImage img = Shot(w);
  ASSERT_EQ(img.size(), QSize(300, 200));
  // W = max(2 x 34, 300) = 300, H = 200, D = 198; A = 198 - 20 - 10 (text) - 10 (labels) = 158;
  // off = (300 - 68) / 2 = 116. Bar 1: h = 20 x 158 / 20 = 158, x = 116 + 34 = 150,
  // y = 198 - 158 - 20 - 10 = 10.
  const int x = 150;
  const int y = 10;
  const Colour bg = BarChart::kInitialBackground;
  const Colour c1 = ShiftColour(kBar, 100);
  EXPECT_EQ(img.pixel(x, y), QRgbOf(bg));               // rounded corner
  EXPECT_EQ(img.pixel(x + 29, y), QRgbOf(bg));
  EXPECT_EQ(img.pixel(x + 1, y + 1), QRgbOf(c1));
  EXPECT_EQ(img.pixel(x + 28, y + 1), QRgbOf(c1));
  EXPECT_EQ(img.pixel(x, y + 1), QRgbOf(BlendColour(c1, bg, 40)));
  EXPECT_EQ(img.pixel(x + 1, y), QRgbOf(BlendColour(c1, bg, 40)));
  EXPECT_EQ(img.pixel(x, y + 50), QRgbOf(c1));          // left edge column is the fill
  for (int j : {1, 14, 15, 20, 28}) {
    EXPECT_EQ(img.pixel(x + j, y + 50), QRgbOf(ShadingColour(kBar, j))) << "column " << j;
  }
  // Grid: vertical lines every 10 pixels down to the grid bottom H - 33 = 167, horizontal
  // lines at 167, 157, ...; the frame in the border colour on top of everything.
  const Colour grid = ShiftColour(bg, 50);
  EXPECT_EQ(grid, Rgb(190, 190, 190));  // all three channels 190
  EXPECT_EQ(img.pixel(10, 100), QRgbOf(grid));
  EXPECT_EQ(img.pixel(15, 157), QRgbOf(grid));
  EXPECT_EQ(img.pixel(15, 158), QRgbOf(bg));
  EXPECT_EQ(img.pixel(0, 100), QRgbOf(ShiftColour(bg, 100)));
  EXPECT_EQ(img.pixel(299, 100), QRgbOf(ShiftColour(bg, 100)));
}

TEST_F(ChartWidgetTest, AutoScaleStretchesTheDrawingToTheWindow) {
  chart.Redraw();  // the surface is made at 300 x 200
  chart.SetAutoScale(true);
  chart.Resize(600, 400);
  BarChartView w(chart);
  const QImage img = Shot(w);
  ASSERT_EQ(img.size(), QSize(600, 400));
  // The surface keeps its 300 x 200 and is shown twice as large: the inside of bar 1's
  // column 20 lands around (2 x 170, 2 x 60).
  const QColor want(QRgbOf(ShadingColour(kBar, 20)));
  const QColor got(img.pixel(2 * 170 + 1, 2 * 60 + 1));
  EXPECT_NEAR(got.red(), want.red(), 8);
  EXPECT_NEAR(got.green(), want.green(), 8);
  EXPECT_NEAR(got.blue(), want.blue(), 8);
}

TEST_F(ChartWidgetTest, TooltipWindowFollowsTheControlsState) {
  BarChartView w(chart);
  w.show();
  QApplication::processEvents();
  // Over bar 1 (x 150 .. 179): the tooltip shows with its timer, 120 x 100.
  const QPoint local(160, 190);
  QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(w.mapToGlobal(local)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &move);
  ASSERT_TRUE(chart.Tooltip().visible);
  EXPECT_EQ(chart.TooltipText(), "b\n20.0000\n100.00%\n");
  ChartTooltipWindow* tip = w.TooltipWindow();
  EXPECT_TRUE(tip->isVisible());
  EXPECT_EQ(tip->size(), QSize(120, 100));
  EXPECT_EQ(tip->geometry().topLeft(), QPoint(chart.Tooltip().rect.left, chart.Tooltip().rect.top));
  EXPECT_TRUE(tip->TimerActive());

  // A click on it hides it; so does the end of its display time.
  QTest::mouseClick(tip, Qt::LeftButton);
  EXPECT_FALSE(tip->isVisible());
  EXPECT_FALSE(tip->TimerActive());
  QMouseEvent over_a(QEvent::MouseMove, QPointF(130, 150), QPointF(w.mapToGlobal(QPoint(130, 150))),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &over_a);
  EXPECT_TRUE(tip->isVisible());
  chart.TooltipTimerElapsed(ChartPoint{0, 0});
  EXPECT_FALSE(tip->isVisible());

  // With tooltips off nothing shows.
  chart.SetTooltips(false);
  QMouseEvent again(QEvent::MouseMove, QPointF(local + QPoint(2, 0)),
                    QPointF(w.mapToGlobal(local + QPoint(2, 0))), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&w, &again);
  EXPECT_FALSE(tip->isVisible());
}

}  // namespace
}  // namespace vorn
