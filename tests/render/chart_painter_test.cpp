// The chart's pixels: hand-computed pixels of a bar (corners, shading), the grid, the frame,
// texts, scaling, the window's copy of the surface, the tooltip picture and the saved BMP.

#include "render/chart_painter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImageReader>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chart/bar_chart.h"
#include "support/gui_application.h"
#include "support/scripted_ui.h"
#include "support/test_files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

using testing::EnsureGuiApplication;

// Reads one device pixel and drops its alpha, so a transparent pixel is judged by its colour
// channels alone; TooltipPicture checks transparency separately.
Colour PixelOf(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return Rgb(unsigned(qRed(p)), unsigned(qGreen(p)), unsigned(qBlue(p)));
}

// Prints decimal channels: kBg becomes (240,240,240). The longest result takes 13 characters and
// the terminator, which fits the buffer. Comparing these strings makes a failed expectation show
// readable colours.
std::string Hex(Colour c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "(%u,%u,%u)", RedOf(c), GreenOf(c), BlueOf(c));
  return buf;
}

// The frame (140) and the text shadow (200) fall outside this limit, but the bar outline kC1 (100,
// 0, 50) counts as dark, so a search for text must keep clear of the bar.
bool IsDark(Colour c) { return RedOf(c) < 120 && GreenOf(c) < 120 && BlueOf(c) < 120; }

// QRect's right and bottom are inclusive, hence <= in both loops: QRect(83, 54, 33, 10) covers
// rows 54 to 63. Points outside the image are skipped without a report.
int CountPixels(const QImage& image, QRect area, const std::function<bool(Colour)>& pred) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.rect().contains(x, y) && pred(PixelOf(image, x, y))) ++n;
  return n;
}

constexpr Colour kBg = Rgb(240, 240, 240);
constexpr Colour kBarColour = Rgb(200, 100, 50);
constexpr Colour kC1 = Rgb(100, 0, 50);
// For example red: 100 * 0.4 + 240 * 0.6 = 184.
constexpr Colour kEdge = Rgb(184, 144, 164);  // blend(c1, background, 40)
// The background less 50 in each channel; kBorder is the background less 100. The test that
// changes the background expects the same differences.
constexpr Colour kGrid = Rgb(190, 190, 190);
constexpr Colour kBorder = Rgb(140, 140, 140);

// The renderer is installed once and shared by the suite, while each test builds its own chart and
// has its own folder, removed afterwards.
class ChartRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Qt needs a QGuiApplication before fonts can be used, so it has to exist before a chart draws
    // text.
    EnsureGuiApplication();
    InstallChartRenderer(1);
  }
  // Puts an empty factory in place of the installed one, so that suites run later in the same
  // process do not draw through this renderer.
  static void TearDownTestSuite() { SetChartSurfaceFactory({}); }

  // One bar of 10 with base 20 on a 200 x 150 surface, no texts: D = 148, A = 128, h = 64,
  // off = 83, so the bar covers x 83..112 and rows 64..127.
  void MakeOneBar(BarChart& chart) {
    // A failed ASSERT leaves this helper only; the calling test would carry on with a chart that
    // was not created.
    ASSERT_TRUE(chart.Create({0, 0, 200, 150}, ""));
    chart.SetBarText(BarChart::BarTextMode::kCounts, false, false);
    chart.SetBarLabels(false, false);
    chart.SetPercentageBase(20);
    // This is the call that asks for the drawing, after the base and the text settings are in
    // place.
    chart.AddBar(10, "60-65", kBarColour, true);
  }

  void SetUp() override { dir = testing::FreshTestFolder("vorn-chart"); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// Coordinates are in unscaled drawing units; ExpectPixels multiplies them by the scale.
struct PixelCase {
  int x, y;
  Colour colour;
  const char* what;
};

// At scale 2 this reads the top left pixel of each 2 x 2 block: (83, 64) is looked up at (166,
// 128), so one table serves both sizes.
void ExpectPixels(const QImage& image, const std::vector<PixelCase>& cases, int scale = 1) {
  for (const PixelCase& c : cases)
    EXPECT_EQ(Hex(PixelOf(image, c.x * scale, c.y * scale)), Hex(c.colour))
        << c.what << " at " << c.x << "," << c.y << " scale " << scale;
}

// Shading column j lies at x = 83 + j, so x 103 is column 20. Columns 0 and 29 are the outline, 1
// to 28 the shading. A top corner leaves one pixel of background, blends its two neighbours into
// kEdge and has the full outline colour diagonally inside. The table is built at the first call
// and lives until the program ends, so the reference stays valid.
const std::vector<PixelCase>& OneBarPixels() {
  static const std::vector<PixelCase> cases = {
      {83, 64, kBg, "left corner"},
      {112, 64, kBg, "right corner"},
      {84, 64, kEdge, "left corner, right of it"},
      {83, 65, kEdge, "left corner, under it"},
      {111, 64, kEdge, "right corner, left of it"},
      {112, 65, kEdge, "right corner, under it"},
      {84, 65, kC1, "inside the left corner"},
      {111, 65, kC1, "inside the right corner"},
      {83, 100, kC1, "left column"},
      {112, 100, kC1, "right column"},
      {95, 64, kC1, "top row"},
      {88, 65, Rgb(182, 125, 131), "shading column 5, first row"},
      {88, 126, Rgb(182, 125, 131), "shading column 5, last row"},
      {88, 127, kC1, "bottom row"},
      {103, 100, Rgb(171, 71, 45), "shading column 20"},
      {84, 100, ShadingColour(kBarColour, 1), "shading column 1"},
      {111, 100, ShadingColour(kBarColour, 28), "shading column 28"},
      {95, 63, kBg, "above the bar"},
      {10, 50, kGrid, "vertical grid line"},
      {190, 126, kGrid, "vertical grid line, last row"},
      {15, 127, kGrid, "horizontal grid line at the grid bottom"},
      {15, 7, kGrid, "topmost horizontal grid line"},
      {15, 50, kBg, "between grid lines"},
      {10, 128, kBg, "below the grid"},
      {90, 127, kC1, "the bar covers the grid"},
      {0, 0, kBorder, "frame"},
      {199, 149, kBorder, "frame"},
      {0, 75, kBorder, "frame"},
      {199, 75, kBorder, "frame"},
      {100, 149, kBorder, "frame"},
  };
  return cases;
}

TEST_F(ChartRender, OneBarHandComputedPixels) {
  BarChart chart;
  MakeOneBar(chart);
  const QImage* image = ChartSurfaceImage(chart);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->size(), QSize(200, 150));
  ExpectPixels(*image, OneBarPixels());
}

TEST_F(ChartRender, ScaledDrawingsKeepThePixelRules) {
  BarChart chart;
  MakeOneBar(chart);
  // The size is given in logical pixels, the image holds 400 x 300 device pixels. QImage::pixel
  // ignores the device pixel ratio, so the table's coordinates have to be multiplied by hand.
  const QImage twice = RenderChart(chart, QSize(200, 150), 2);
  ASSERT_EQ(twice.size(), QSize(400, 300));
  EXPECT_EQ(twice.devicePixelRatio(), 2);
  ExpectPixels(twice, OneBarPixels(), 2);
  EXPECT_EQ(Hex(PixelOf(twice, 2 * 83 + 1, 2 * 64 + 1)), Hex(kBg));  // a corner is 2 x 2

  // At 1.5 the columns are of uneven width but tile the bar without a seam.
  const QImage odd = RenderChart(chart, QSize(200, 150), 1.5);
  ASSERT_EQ(odd.size(), QSize(300, 225));
  // The outline and the 28 shading colours. The background is left out, so a gap between two
  // columns would fail.
  std::vector<Colour> allowed = {kC1};
  for (int j = 1; j <= 28; ++j) allowed.push_back(ShadingColour(kBarColour, j));
  // The bar spans 83 * 1.5 = 124.5 to 113 * 1.5 = 169.5, so columns 125 to 168 lie inside it
  // however the edges are rounded. Row 150 is row 100 of the unscaled chart.
  for (int x = 125; x < 169; ++x) {
    const Colour c = PixelOf(odd, x, 150);
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), c), allowed.end()) << x << " " << Hex(c);
  }
}

TEST_F(ChartRender, TextsLabelsAndTitle) {
  BarChart chart;
  ASSERT_TRUE(chart.Create({0, 0, 200, 150}, ""));
  chart.SetPercentageBase(20);
  chart.SetGridLines(false, false);
  chart.AddBar(10, "<60", kBarColour, true);
  // The pointer is fetched once and read again after later drawings, so the chart has to keep
  // drawing into the same image object.
  const QImage* image = ChartSurfaceImage(chart);
  ASSERT_NE(image, nullptr);
  // A = 108, h = 54, y = 64: count text in (83, 54, 116, 64), label in (83, 118, 116, 128).
  EXPECT_GT(CountPixels(*image, QRect(83, 54, 33, 10), IsDark), 5);
  EXPECT_GT(CountPixels(*image, QRect(83, 118, 33, 10), IsDark), 5);
  // The area leaves out the frame. Finding nothing here shows that the dark pixels counted after
  // SetTitle come from the title.
  EXPECT_EQ(CountPixels(*image, QRect(1, 130, 198, 19), IsDark), 0);  // no title yet

  chart.SetTitle("exam成绩直方图(按成绩段)");
  chart.Redraw();
  EXPECT_GT(CountPixels(*image, QRect(1, 130, 198, 19), IsDark), 20);
  // The grey shadow shows beside the black text.
  EXPECT_GT(CountPixels(*image, QRect(1, 130, 198, 19),
                        [](Colour c) { return RedOf(c) == 0xC8 && GreenOf(c) == 0xC8 && BlueOf(c) == 0xC8; }),
            0);

  // Texts off: only bar pixels, background and frame remain.
  chart.SetBarText(BarChart::BarTextMode::kCounts, false, false);
  chart.SetBarLabels(false, true);
  // The bar's top row is 64 in both layouts: 64 + 54 = 118 with texts, 64 + 64 = 128 without. Rows
  // 40 to 63 therefore hold no outline, which would count as dark.
  EXPECT_EQ(CountPixels(*image, QRect(83, 40, 33, 24), IsDark), 0);
}

TEST_F(ChartRender, BackgroundColourShowsAtTheNextDrawing) {
  BarChart chart;
  MakeOneBar(chart);
  const QImage* image = ChartSurfaceImage(chart);
  ASSERT_NE(image, nullptr);
  chart.SetBackgroundColour(Rgb(255, 255, 240));
  // Setting the colour must leave the finished surface alone until Redraw.
  EXPECT_EQ(Hex(PixelOf(*image, 15, 50)), Hex(kBg));
  chart.Redraw();
  EXPECT_EQ(Hex(PixelOf(*image, 15, 50)), Hex(Rgb(255, 255, 240)));
  // Frame and grid follow the new background: 255 - 100 = 155 and 240 - 100 = 140 here, 50 less
  // than the background for the grid line below.
  EXPECT_EQ(Hex(PixelOf(*image, 0, 0)), Hex(Rgb(155, 155, 140)));
  EXPECT_EQ(Hex(PixelOf(*image, 10, 50)), Hex(Rgb(205, 205, 190)));
  EXPECT_EQ(Hex(PixelOf(*image, 83, 64)), Hex(Rgb(255, 255, 240)));
}

TEST_F(ChartRender, WindowShowsTheSurfaceOneToOneOrStretched) {
  BarChart chart;
  ASSERT_TRUE(chart.Create({0, 0, 561, 591}, ""));
  // Only the last bar asks for a drawing. Twenty bars of 34 pixels make 680 columns, more than the
  // window's 561.
  for (int i = 0; i < 20; ++i) chart.AddBar(i + 1, std::to_string(i), Rgb(30, 144, 200), i == 19);
  const QImage* surface = ChartSurfaceImage(chart);
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(surface->size(), QSize(680, 591));

  QImage window(561, 591, QImage::Format_RGB32);
  window.fill(Qt::white);
  {
    // The painter has its own block because it must have ended before the image is filled and
    // painted again.
    QPainter p(&window);
    PaintChartWindow(p, chart);
  }
  for (int x : {0, 300, 560}) EXPECT_EQ(PixelOf(window, x, 300), PixelOf(*surface, x, 300)) << x;
  EXPECT_NE(Hex(PixelOf(window, 560, 300)), Hex(kBorder));  // the rest lies beyond the window

  // The test calls no Redraw here: the next PaintChartWindow has to follow the setting and squeeze
  // 680 columns into 561.
  chart.SetAutoScale(true);
  window.fill(Qt::white);
  {
    QPainter p(&window);
    PaintChartWindow(p, chart);
  }
  const Colour right = PixelOf(window, 560, 300);
  // Shrinking can mix the frame column (140) with the background beside it (240), hence the
  // tolerance; plain background would be 100 off.
  EXPECT_NEAR(int(RedOf(right)), 140, 30) << Hex(right);  // the frame's right edge is in view
  EXPECT_NEAR(int(GreenOf(right)), 140, 30) << Hex(right);
}

TEST_F(ChartRender, HugeDrawingsAreScaledToFit) {
  EXPECT_EQ(ChartImageScale(QSize(561, 591), 1), QSizeF(1, 1));
  EXPECT_EQ(ChartImageScale(QSize(561, 591), 2), QSizeF(2, 2));
  // A zero width gives zero factors on both axes, not just on the empty one.
  EXPECT_EQ(ChartImageScale(QSize(0, 591), 1), QSizeF(0, 0));
  // 65,535 distinct totals: narrowed to the widest image, full height kept.
  const QSize huge(34 * 65535, 591);
  // The two factors are independent: 34 * 65535 = 2,228,190 columns are squeezed to the limit
  // while the rows keep their factor of 1, or 2 in the next check.
  EXPECT_EQ(ChartImageSize(huge, ChartImageScale(huge, 1)), QSize(kMaxChartImageSide, 591));
  EXPECT_EQ(ChartImageSize(huge, ChartImageScale(huge, 2)), QSize(kMaxChartImageSide, 1182));
  // A tall window as well: the pixel budget narrows it further.
  const QSize tall(34 * 65535, 4000);
  const QSize capped = ChartImageSize(tall, ChartImageScale(tall, 1));
  EXPECT_EQ(capped.height(), 4000);
  EXPECT_LE(qint64(capped.width()) * capped.height(), kMaxChartImagePixels);
  // One more column would break the budget, so the cap gives up no more width than it must.
  EXPECT_GT(qint64(capped.width() + 1) * capped.height(), kMaxChartImagePixels);

  BarChart chart;
  ASSERT_TRUE(chart.Create({0, 0, 561, 591}, ""));
  chart.SetPercentageBase(1e9);  // flat bars: the grid shows everywhere
  for (int i = 0; i < 3000; ++i) chart.AddBar(i % 7, "x", Rgb(30, 144, 200), true);
  const QImage* image = ChartSurfaceImage(chart);
  ASSERT_NE(image, nullptr);
  // 3000 * 34. The chart's own coordinates keep the full width; the narrowing affects the image
  // alone.
  EXPECT_EQ(chart.DrawingRect().Width(), 102000);
  EXPECT_EQ(image->size(), QSize(kMaxChartImageSide, 591));
  EXPECT_LE(qint64(image->width()) * image->height(), kMaxChartImagePixels);
  // The frame and the grid survive the narrowing.
  EXPECT_EQ(Hex(PixelOf(*image, image->width() - 1, 300)), Hex(kBorder));
  EXPECT_EQ(Hex(PixelOf(*image, 0, 300)), Hex(kBorder));
  // The colour must match exactly, so grid lines blended with the background by the narrowing
  // would not be counted.
  EXPECT_GT(CountPixels(*image, QRect(0, 5, 200, 1), [](Colour c) { return c == kGrid; }), 40);
  EXPECT_EQ(Hex(PixelOf(*image, 0, 0)), Hex(kBorder));
}

// A file that cannot be opened gives an empty vector, which the caller's size check catches before
// it reads a byte.
std::vector<std::uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Little-endian: C8 00 00 00 gives 200. The top byte is widened before its shift because 0x80 or
// more shifted by 24 does not fit an int. There is no range check, so the size must be checked
// first.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

TEST_F(ChartRender, SavedBitmapIsTheSurfaceAs24BitBmp) {
  BarChart chart;
  MakeOneBar(chart);
  const fs::path path = dir / "histogram.bmp";
  ASSERT_TRUE(chart.SaveAsBitmap(path.string())) << chart.FailureText();
  EXPECT_EQ(chart.FailureText(), "");

  const std::vector<std::uint8_t> b = ReadFile(path);
  const std::uint32_t stride = 600;  // 200 x 3, already a multiple of 4
  // 54 bytes of headers (14 for the file, 40 for the picture) and 90,000 bytes of pixels. The
  // assertion also guards the fixed offsets read below.
  ASSERT_EQ(b.size(), 54u + stride * 150);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(U32(b, 2), b.size());
  EXPECT_EQ(U32(b, 10), 54u);
  EXPECT_EQ(U32(b, 18), 200u);
  // A positive height means rows stored from the bottom up, which the pixel offset below relies
  // on.
  EXPECT_EQ(U32(b, 22), 150u);
  EXPECT_EQ(b[28], 24);
  EXPECT_EQ(U32(b, 30), 0u);
  // Shading column 20 at (103, 100): bottom-up rows, blue green red.
  const std::size_t at = 54 + std::size_t(149 - 100) * stride + 103 * 3;
  // Row 100 is stored as row 49, so at = 54 + 49 * 600 + 309 = 29,763.
  EXPECT_EQ(b[at], 45);
  EXPECT_EQ(b[at + 1], 71);
  EXPECT_EQ(b[at + 2], 171);

  // Another reader gets back exactly the surface.
  QImageReader reader(QString::fromStdString(path.string()));
  // Converting a null image gives a null image, so a failed read still reaches the assertion
  // below. Both sides become RGB32, so the comparison does not hang on the pixel format.
  const QImage back = reader.read().convertToFormat(QImage::Format_RGB32);
  const QImage* surface = ChartSurfaceImage(chart);
  ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
  EXPECT_EQ(back, surface->convertToFormat(QImage::Format_RGB32));
}

TEST_F(ChartRender, SavedBitmapReadsInOtherPrograms) {
  if (std::system("command -v identify >/dev/null 2>&1") != 0) GTEST_SKIP() << "no identify on this machine";
  BarChart chart;
  MakeOneBar(chart);
  chart.Resize(201, 150);  // an odd width needs row padding
  chart.RemoveAllBarsAndRebuild();
  chart.AddBar(10, "60-65", kBarColour, true);
  const fs::path path = dir / "odd.bmp";
  ASSERT_TRUE(chart.SaveAsBitmap(path.string())) << chart.FailureText();
  // Error output is merged into the pipe, so a complaint from identify lands in buf and shows in
  // the failed comparison.
  const std::string cmd = "identify -format '%w %h %C %m %[pixel:p{103,100}]' '" + path.string() + "' 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[256] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, pipe);
  pclose(pipe);
  // off = (201 - 34) / 2 = 83.5: the bar still starts at x 83.
  EXPECT_EQ(std::string(buf, n), "201 150 None BMP3 srgb(171,71,45)");
}

TEST_F(ChartRender, FailureTextIsClearedAtEverySave) {
  BarChart chart;
  MakeOneBar(chart);
  std::vector<std::string> files;  // the chooser's answers, first first; none left: cancelled
  // Asked when SaveAsBitmap gets an empty path. The lambda holds files by reference, so answers
  // pushed later are seen.
  chart.SetPathChooser([&files]() -> std::optional<std::string> {
    if (files.empty()) return std::nullopt;
    std::string f = files.front();
    files.erase(files.begin());
    return f;
  });
  EXPECT_FALSE(chart.SaveAsBitmap(""));
  EXPECT_EQ(chart.FailureText(), "Canceled by user");
  files.push_back((dir / "missing" / "a.bmp").string());
  EXPECT_FALSE(chart.SaveAsBitmap(""));
  EXPECT_EQ(chart.FailureText(), "保存失败：" + (dir / "missing" / "a.bmp").string() + "\n文件夹不存在");
  files.push_back((dir / "chosen.BMP").string());
  EXPECT_TRUE(chart.SaveAsBitmap(""));
  // The message left by the failed save before must be gone after a success.
  EXPECT_EQ(chart.FailureText(), "");
  EXPECT_TRUE(fs::exists(dir / "chosen.BMP"));
}

TEST_F(ChartRender, TooltipPicture) {
  BarChart chart;
  MakeOneBar(chart);
  // (90, 100) lies inside the bar, x 83 to 112 and rows 64 to 127. Its share in the text is 10 of
  // the base 20, hence 50.00%.
  chart.MouseMove({90, 100}, {500, 400}, {0, 0, 1920, 1080});
  ASSERT_TRUE(chart.Tooltip().visible);
  ASSERT_EQ(chart.TooltipText(), "60-65\n10.0000\n50.00%\n");

  const QRegion mask = ChartTooltipMask();
  EXPECT_EQ(mask.boundingRect(), QRect(0, 0, 120, 100));
  EXPECT_TRUE(mask.contains(QPoint(60, 50)));
  EXPECT_TRUE(mask.contains(QPoint(0, 50)));
  // The corners are cut away while the middle of the left edge belongs to the shape; the picture
  // is transparent at the same corner.
  EXPECT_FALSE(mask.contains(QPoint(0, 0)));
  EXPECT_FALSE(mask.contains(QPoint(119, 99)));

  const QImage tip = RenderChartTooltip(chart);
  ASSERT_EQ(tip.size(), QSize(120, 100));
  const Colour fill = Rgb(255, 255, 220);
  const Colour frame = Rgb(240, 210, 80);
  EXPECT_EQ(Hex(PixelOf(tip, 100, 95)), Hex(fill));
  EXPECT_EQ(Hex(PixelOf(tip, 60, 0)), Hex(frame));
  EXPECT_EQ(Hex(PixelOf(tip, 60, 1)), Hex(frame));
  EXPECT_EQ(Hex(PixelOf(tip, 60, 2)), Hex(fill));
  EXPECT_EQ(Hex(PixelOf(tip, 0, 50)), Hex(frame));
  EXPECT_EQ(Hex(PixelOf(tip, 119, 50)), Hex(frame));
  EXPECT_EQ(qAlpha(tip.pixel(0, 0)), 0);
  // The first line is orange (255, 100, 0), the second green (10, 100, 10).
  EXPECT_GT(CountPixels(tip, QRect(6, 2, 108, 24),
                        [](Colour c) { return RedOf(c) > 200 && GreenOf(c) < 170 && BlueOf(c) < 120; }),
            10);
  // The fill has equal red and green and the frame more red than green, so neither passes. Margins
  // instead of an exact colour admit text pixels blended with the fill.
  EXPECT_GT(CountPixels(tip, QRect(6, 30, 108, 46),
                        [](Colour c) { return GreenOf(c) > RedOf(c) + 40 && GreenOf(c) > BlueOf(c) + 40; }),
            10);
}

}  // namespace
}  // namespace vorn
