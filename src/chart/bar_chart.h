#pragma once
// The histogram's bar chart control, without any window system. It holds the bars, the display
// options, the drawing surface's size and the tooltip window's state; the pixels live in a
// ChartSurface made by the render layer (InstallChartRenderer in render/chart_painter.h). The
// window that shows the control only forwards events here and shows what the state says:
//   paint        -> PrepareSurface(), then copy the surface (stretched when AutoScale())
//   mouse move   -> MouseMove(local, global, screen) with mouse tracking, no mouse grab
//   mouse leaves -> MouseLeave(cursor)
//   tooltip window: Tooltip() says whether it is shown, where (screen rectangle) and whether its
//   timer runs; TooltipTimerElapsed / TooltipClicked / TooltipMouseMove report its events.
// Repaint and tooltip changes are announced through the two handlers; a handler must only
// schedule work (QWidget::update), never paint synchronously.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/colours.h"

namespace vorn {

class BarChart;

// Rectangles are left/top inclusive, right/bottom exclusive, in device-independent pixels.
struct ChartRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const ChartRect&) const = default;
};

struct ChartPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ChartPoint&) const = default;
};

struct ChartBar {
  std::string label;
  double value = 0;
  Colour colour;
};

// ---- colour arithmetic of the drawing (per channel, 0..255) ----------------------------
// Each channel becomes |channel - k|.
Colour ShiftColour(Colour c, int k);
// Each channel becomes (a * p + b * (100 - p)) / 100, truncated; p is the share of a in percent.
Colour BlendColour(Colour a, Colour b, int p);
// Colour of shading column j (1..28) of a bar of colour c.
Colour ShadingColour(Colour c, int j);

// ---- what a drawing consists of --------------------------------------------------------
enum class ChartFont {
  kBar,            // bar texts and labels: 10-pixel sans
  kTitle,          // the title: the surface's default face
  kTooltipBold,    // first tooltip line: 20-pixel sans, bold
  kTooltipNormal,  // further tooltip lines: 20-pixel sans
};
enum class ChartAlign { kLeft, kCentre };

// One single-line text, vertically centred in `box`, drawn with a transparent background and
// clipped to the box.
struct ChartText {
  ChartRect box;
  std::string text;
  Colour colour = kBlack;
  ChartFont font = ChartFont::kBar;
  ChartAlign align = ChartAlign::kLeft;
};

// The primitives a drawing is made of, in logical pixels of the surface.
class ChartCanvas {
 public:
  virtual ~ChartCanvas() = default;
  virtual void Fill(const ChartRect& rect, Colour colour) = 0;
  virtual void Text(const ChartText& text) = 0;
};

// Draws the whole chart as the control's state says onto a width x height canvas.
void LayoutChart(const BarChart& chart, int width, int height, ChartCanvas& canvas);

// ---- drawing surface -------------------------------------------------------------------
// A retained drawing of the chart. Made by the installed factory at every rebuild.
class ChartSurface {
 public:
  virtual ~ChartSurface() = default;
  // Draws the chart's current state over the whole surface.
  virtual void Draw(const BarChart& chart) = 0;
  // Writes the last drawing as an uncompressed 24-bit BMP file. Returns the empty text on
  // success, otherwise the failure text (the target is then left as it was).
  virtual std::string SaveBmp(const std::string& path) const = 0;
};

// width and height are at least 1. Returning null means the surface could not be made
// (out of memory); the control then keeps only the surface's size.
using ChartSurfaceFactory = std::function<std::unique_ptr<ChartSurface>(int width, int height)>;
// Installs the factory every control uses from its next rebuild on (empty: none; without a
// factory a control knows its surface's size but has no pixels to save).
void SetChartSurfaceFactory(ChartSurfaceFactory factory);  // safe from any thread

// ---- tooltip window --------------------------------------------------------------------
struct ChartTooltip {
  static constexpr int kWidth = 120;
  static constexpr int kHeight = 100;
  static constexpr int kDisplayMs = 4000;
  static constexpr Colour kFill = Rgb(255, 255, 220);
  static constexpr Colour kFrame = Rgb(240, 210, 80);

  bool exists = false;      // made by Create
  bool visible = false;
  ChartRect rect;           // screen coordinates, 120 x 100
  bool timer_running = false;
  int timer_ms = kDisplayMs;
  unsigned timer_starts = 0;  // grows at every (re)start: the window restarts its timer then
};

// Failure texts of SaveAsBitmap.
inline constexpr const char* kChartCanceled = "Canceled by user";
inline constexpr const char* kChartCannotCreate = "Cannot create file";
inline constexpr const char* kChartCannotWrite = "Cannot write to file";
inline constexpr const char* kChartCannotClose = "Cannot close file";
inline constexpr const char* kChartNothingDrawn = "直方图尚未绘制,没有可保存的图像";
inline constexpr const char* kChartNoImage = "内存不足,无法生成直方图图像";

class BarChart {
 public:
  enum class BarTextMode { kCounts, kPercentages };

  static constexpr int kBarWidth = 30;
  static constexpr int kBarGap = 4;
  static constexpr int kPitch = kBarWidth + kBarGap;
  static constexpr Colour kInitialBackground = Rgb(240, 240, 240);

  BarChart();
  ~BarChart();
  BarChart(const BarChart&) = delete;
  BarChart& operator=(const BarChart&) = delete;

  // Makes the (visible) window and the tooltip window; false when the window already exists.
  bool Create(ChartRect rect, const std::string& title);
  bool HasWindow() const { return created_; }
  // The window's rectangle in its parent; Resize keeps the position. A size change repaints but
  // does not rebuild the surface.
  ChartRect WindowRect() const { return window_rect_; }
  int ClientWidth() const { return window_rect_.Width(); }
  int ClientHeight() const { return window_rect_.Height(); }
  void Resize(int width, int height);

  // Asks for the file of SaveAsBitmap with an empty path; nullopt or an empty path cancels.
  // Without a chooser (no one to ask) such a save counts as cancelled.
  using PathChooser = std::function<std::optional<std::string>()>;
  void SetPathChooser(PathChooser chooser) { choose_path_ = std::move(chooser); }

  // ---- bars ----
  // With `redraw` the surface is rebuilt and drawn. Rebuilding is deferred to the next paint,
  // Redraw, save or PrepareSurface, so a histogram of many bars rebuilds once, not per bar.
  void AddBar(double value, const std::string& label, Colour colour, bool redraw);
  void RemoveAllBarsAndRebuild();
  void RemoveAllBarsAndRedraw();
  int BarCount() const { return static_cast<int>(bars_.size()); }
  double BarValue(int i) const;        // -1 outside the bar list
  std::string BarLabel(int i) const;   // empty outside the bar list
  const std::vector<ChartBar>& Bars() const { return bars_; }

  // ---- options ----
  void SetPercentageBase(double t) { base_ = t; }
  double PercentageBase() const { return base_ == 0 ? 1.0 : base_; }  // 1 while it is 0
  void SetTitle(const std::string& title) { title_ = title; }
  const std::string& Title() const { return title_; }
  // Shows at the next drawing; repaints from the existing surface now.
  void SetBackgroundColour(Colour colour);
  Colour BackgroundColour() const { return background_; }
  Colour BorderColour() const { return border_; }
  Colour GridColour() const { return grid_colour_; }
  void SetGridLines(bool on, bool redraw);
  bool GridLines() const { return grid_lines_; }
  void SetBarText(BarTextMode mode, bool on, bool redraw);
  bool BarTextOn() const { return bar_text_; }
  BarTextMode TextMode() const { return text_mode_; }
  void SetBarLabels(bool on, bool redraw);
  bool BarLabels() const { return bar_labels_; }
  void SetTooltips(bool on) { tooltips_ = on; }
  bool Tooltips() const { return tooltips_; }
  void SetAutoScale(bool on);
  bool AutoScale() const { return auto_scale_; }

  // Draws into the surface (rebuilding it first when a rebuild is due) and repaints.
  void Redraw();

  // Writes the drawing as a BMP file; an empty path asks the user. The failure text is cleared
  // at the start and says why a save failed.
  bool SaveAsBitmap(const std::string& path);
  const std::string& FailureText() const { return failure_; }

  // ---- surface ----
  // Whether a surface exists (a due rebuild counts as existing).
  bool SurfaceExists() const { return surface_exists_ || rebuild_due_; }
  // The drawing rectangle (0, 0, W, H) of the surface; empty when there is none.
  ChartRect DrawingRect() const { return drawing_rect_; }
  // For the window's paint: performs a due rebuild, or the first one, and returns the surface
  // (null when no factory is installed or it failed). Requests no repaint.
  const ChartSurface* PrepareSurface();
  // Counters for tests and diagnostics.
  int RebuildCount() const { return rebuilds_; }
  int DrawCount() const { return draws_; }
  int RepaintRequests() const { return repaints_; }

  // Texts above and under bar i as drawn ("%1.0f" count or "%0.01f%%" share; the label).
  std::string BarTopText(int i) const;

  // ---- window side: repaint and tooltip ----
  void SetRepaintHandler(std::function<void()> handler) { on_repaint_ = std::move(handler); }
  void SetTooltipHandler(std::function<void()> handler) { on_tooltip_ = std::move(handler); }

  // The text for a mouse at client x: "label\nvalue\npercent%\n" of the bar under it (only x
  // counts), or empty.
  std::string TooltipTextAt(int x) const;
  // The bar under client x, or -1.
  int BarAt(int x) const;

  // `local` is in client coordinates, `global` the cursor on the screen and `screen` the
  // screen's rectangle (the tooltip stays inside it).
  void MouseMove(ChartPoint local, ChartPoint global, ChartRect screen);
  void MouseLeave(ChartPoint global);
  void TooltipTimerElapsed(ChartPoint global);
  void TooltipClicked(ChartPoint global);
  void TooltipMouseMove(ChartPoint global, ChartRect screen);

  const ChartTooltip& Tooltip() const { return tooltip_; }
  // The text the tooltip window shows (the control's current tooltip text).
  const std::string& TooltipText() const { return tooltip_text_; }
  // The lines of the tooltip text as the tooltip window draws them, in window coordinates.
  std::vector<ChartText> TooltipLines() const;

 private:
  void ResetSurface();
  void Rebuild();
  void Draw();
  void RequestRepaint();
  void NotifyTooltip();
  void ShowTooltip(ChartPoint global, ChartRect screen);
  void HideTooltip(ChartPoint global);
  void PlaceTooltip(ChartPoint global, ChartRect screen);

  bool created_ = false;
  ChartRect window_rect_;
  PathChooser choose_path_;

  std::vector<ChartBar> bars_;
  double base_ = 0;
  std::string title_;
  Colour background_ = kInitialBackground;
  Colour border_;
  Colour grid_colour_;
  bool grid_lines_ = true;
  bool bar_text_ = true;
  BarTextMode text_mode_ = BarTextMode::kCounts;
  bool bar_labels_ = true;
  bool tooltips_ = true;
  bool auto_scale_ = false;
  std::string failure_;

  bool surface_exists_ = false;
  bool rebuild_due_ = false;
  ChartRect drawing_rect_;
  int previous_height_ = 0;
  std::unique_ptr<ChartSurface> surface_;
  int rebuilds_ = 0;
  int draws_ = 0;
  int repaints_ = 0;

  std::function<void()> on_repaint_;
  std::function<void()> on_tooltip_;
  ChartTooltip tooltip_;
  std::string tooltip_text_;
  std::string last_tooltip_text_;
  ChartPoint last_cursor_{-1000000, -1000000};
};

}  // namespace vorn
