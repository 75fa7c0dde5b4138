/*
 * Lays out a histogram as coloured rectangles and texts, and keeps the state of the control and
 * hover tooltip around it. Adding bars with redraw only marks a rebuild as due; the next paint,
 * redraw, mouse move or save sizes a new surface, obtains it from the shared factory and draws the
 * chart into it. Mouse positions are mapped back to bars with the same pitch and centring the
 * layout uses, so the two must change together. A lock guards the factory alone, not a chart's own
 * members.
 */
#include "chart/bar_chart.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "common/text.h"

namespace vorn {
namespace {

// The installed factory, shared by every control: report threads make charts while the window
// may install another, so a control takes its own reference under the lock and calls it
// outside.
struct InstalledFactory {
  std::mutex lock;
  std::shared_ptr<const ChartSurfaceFactory> factory;
};

InstalledFactory& Installed() {
  static InstalledFactory installed;
  return installed;
}

std::shared_ptr<const ChartSurfaceFactory> CurrentFactory() {
  InstalledFactory& installed = Installed();
  std::lock_guard<std::mutex> hold(installed.lock);
  return installed.factory;
}

// Channel 0 is red, 1 green, 2 blue.
unsigned Channel(Colour c, int i) { return i == 0 ? c.red : i == 1 ? c.green : c.blue; }
// Keeps the low eight bits, so a value out of range wraps instead of saturating: 260 would be
// stored as 4.
void SetChannel(Colour& c, int i, int v) {
  const auto byte = static_cast<std::uint8_t>(v & 0xFF);
  (i == 0 ? c.red : i == 1 ? c.green : c.blue) = byte;
}

// Bars taller than this reach far beyond any surface; capping keeps the pixel arithmetic in
// range for absurd values or a percentage base of 0.
constexpr double kMaxBarHeight = 1 << 24;

// Surfaces wider than this would only hold ever thinner bars; the width stays addressable.
constexpr long long kMaxSurfaceWidth = 1LL << 30;

}  // namespace

// The absolute value reflects dark channels instead of clamping them: with k = 100, 240 becomes
// 140, but 30 becomes 70 and so gets lighter.
Colour ShiftColour(Colour c, int k) {
  Colour out;
  for (int i = 0; i < 3; ++i) SetChannel(out, i, std::abs(static_cast<int>(Channel(c, i)) - k));
  return out;
}

Colour BlendColour(Colour a, Colour b, int p) {
  Colour out;
  for (int i = 0; i < 3; ++i)
    SetChannel(out, i, (static_cast<int>(Channel(a, i)) * p + static_cast<int>(Channel(b, i)) * (100 - p)) / 100);
  return out;
}

// Runs from near the shifted colour at the left to near c at the right. For a channel of 200 the
// shifted value is 114, so column 28 gets 114 + 86 * 28 / 30 = 194.
Colour ShadingColour(Colour c, int j) {
  const Colour c2 = ShiftColour(c, 86);
  Colour out;
  for (int i = 0; i < 3; ++i) {
    const int base = static_cast<int>(Channel(c2, i));
    // C++ division truncates toward zero, as the shading wants for darker-than-c2 channels.
    SetChannel(out, i, base + (static_cast<int>(Channel(c, i)) - base) * j / 30);
  }
  // The left columns are mixed with white for a highlight: c's share is 37 percent at j = 1 and 97
  // at j = 13. At j = 14 the formula gives 102, and without the cap white would get a negative
  // weight.
  if (j < 15) out = BlendColour(out, kWhite, std::min(100, 5 * j + 32));
  return out;
}

void SetChartSurfaceFactory(ChartSurfaceFactory factory) {
  // An empty function becomes a null pointer, so Rebuild needs a single test before it calls the
  // factory.
  auto made = factory ? std::make_shared<const ChartSurfaceFactory>(std::move(factory)) : nullptr;
  InstalledFactory& installed = Installed();
  std::lock_guard<std::mutex> hold(installed.lock);
  installed.factory = std::move(made);
}

// ---- drawing ---------------------------------------------------------------------------

void LayoutChart(const BarChart& chart, int width, int height, ChartCanvas& canvas) {
  if (width <= 0 || height <= 0) return;
  const int W = width;
  const int H = height;
  const Colour bg = chart.BackgroundColour();
  const bool labels = chart.BarLabels();
  const bool text = chart.BarTextOn();

  canvas.Fill({0, 0, W, H}, bg);

  if (chart.GridLines()) {
    // Bars end just above row H - 32 with labels or H - 22 without, so the lowest grid line falls
    // on their bottom row. Changing these offsets means changing the bar baseline too.
    const int grid_bottom = H - (labels ? 33 : 23);
    const Colour gc = chart.GridColour();
    if (grid_bottom > 0)
      for (int x = 0; x < W; x += 10) canvas.Fill({x, 0, x + 1, grid_bottom}, gc);
    for (int y = grid_bottom; y >= 0; y -= 10) canvas.Fill({0, y, W, y + 1}, gc);
  }

  const int n = chart.BarCount();
  const int D = H - 2;
  // Height of a bar whose value equals the percentage base. With H = 200, texts and labels on, A =
  // 198 - 40 = 158; such a bar starts at row 10, which leaves just the ten rows its top text
  // needs.
  const int A = D - 20 - (text ? 10 : 0) - (labels ? 10 : 0);
  const double off = (static_cast<double>(W) - static_cast<double>(BarChart::kPitch) * n) / 2;
  const double T = chart.PercentageBase();
  if (labels) canvas.Fill({0, H - 31, W, H}, bg);
  const long long x0 = static_cast<long long>(std::trunc(off));
  for (int i = 0; i < n; ++i) {
    const ChartBar& bar = chart.Bars()[static_cast<std::size_t>(i)];
    double h = bar.value * A / T;
    // A window too small for the texts gives A < 0; such bars (and negative values) are flat.
    if (!(h > 0)) h = 0;
    // Capping must precede the conversion, because converting a double beyond int's range is
    // undefined.
    h = std::min(h, kMaxBarHeight);
    const int ih = static_cast<int>(h);
    const long long xl = x0 + static_cast<long long>(BarChart::kPitch) * i;
    // Bars outside int's range are skipped while the position is still 64-bit; the margin of 64
    // leaves room for the x + 33 of the text boxes.
    if (xl > INT_MAX - 64 || xl < INT_MIN / 2) continue;
    const int x = static_cast<int>(xl);
    // Uses the truncated height, so y + ih is the same baseline for every bar, whatever its
    // fraction.
    const int y = D - ih - 20 - (labels ? 10 : 0);
    const Colour c = bar.colour;
    const Colour c1 = ShiftColour(c, 100);

    canvas.Fill({x, y, x + BarChart::kBarWidth, y + ih}, c1);
    // Two rows fewer than the bar, and columns 1 to 28 of 30, so a one-pixel frame of c1 stays
    // visible around the shading. A bar of 50.7 has 50 rows, 48 of them shaded.
    const int shade = static_cast<int>(h - 2);
    if (shade > 0)
      for (int j = 1; j <= 28; ++j) canvas.Fill({x + j, y + 1, x + j + 1, y + 1 + shade}, ShadingColour(c, j));
    // The rounded corners only make sense on a bar of at least two rows; on an empty bar they
    // would leave specks under the baseline.
    if (ih >= 2) {
      const Colour edge = BlendColour(c1, bg, 40);
      auto pixel = [&](int px, int py, Colour col) { canvas.Fill({px, py, px + 1, py + 1}, col); };
      // These pixels go over the finished body: the outer corner takes the background, its
      // neighbours a 40 percent mix of the frame colour, and the inner one c1 in place of shading.
      pixel(x, y, bg);
      pixel(x + 29, y, bg);
      pixel(x + 1, y, edge);
      pixel(x, y + 1, edge);
      pixel(x + 28, y, edge);
      pixel(x + 29, y + 1, edge);
      pixel(x + 28, y + 1, c1);
      pixel(x + 1, y + 1, c1);
    }
    if (text) {
      ChartText t;
      t.box = {x, y - 10, x + 33, y};
      t.text = chart.BarTopText(i);
      t.align = chart.TextMode() == BarChart::BarTextMode::kPercentages ? ChartAlign::kLeft
                                                                             : ChartAlign::kCentre;
      canvas.Text(t);
    }
    if (labels && !bar.label.empty()) {
      ChartText t;
      t.box = {x, y + ih, x + 33, y + ih + 10};
      t.text = bar.label;
      canvas.Text(t);
    }
  }

  canvas.Fill({0, H - 20, W, H}, bg);
  if (!chart.Title().empty()) {
    // The grey copy lies two pixels right and down and must be drawn first, or it would cover the
    // black title.
    ChartText shadow;
    shadow.box = {2, H - 18, W, H};
    shadow.text = chart.Title();
    shadow.colour = Rgb(200, 200, 200);
    shadow.font = ChartFont::kTitle;
    shadow.align = ChartAlign::kCentre;
    canvas.Text(shadow);
    ChartText title = shadow;
    title.box = {0, H - 20, W, H};
    title.colour = kBlack;
    canvas.Text(title);
  }

  // Drawn last because the first vertical grid line and the title strip also cover border pixels.
  const Colour border = chart.BorderColour();
  canvas.Fill({0, 0, W, 1}, border);
  canvas.Fill({0, H - 1, W, H}, border);
  canvas.Fill({0, 0, 1, H}, border);
  canvas.Fill({W - 1, 0, W, H}, border);
}

// ---- the control -----------------------------------------------------------------------

BarChart::BarChart()
    : border_(ShiftColour(kInitialBackground, 100)), grid_colour_(ShiftColour(kInitialBackground, 50)) {}

BarChart::~BarChart() = default;

// An inverted rectangle collapses to zero size. created_ has to be set before RequestRepaint,
// which does nothing without it. No surface is made here; PrepareSurface does that at the first
// paint.
bool BarChart::Create(ChartRect rect, const std::string& title) {
  if (created_) return false;
  rect.right = std::max(rect.right, rect.left);
  rect.bottom = std::max(rect.bottom, rect.top);
  window_rect_ = rect;
  title_ = title;
  created_ = true;
  tooltip_ = ChartTooltip{};
  tooltip_.exists = true;
  RequestRepaint();
  NotifyTooltip();
  return true;
}

void BarChart::Resize(int width, int height) {
  window_rect_.right = window_rect_.left + std::max(0, width);
  window_rect_.bottom = window_rect_.top + std::max(0, height);
  RequestRepaint();
}

// Without redraw no rebuild is marked, so an existing surface keeps its width; end a batch with a
// call that passes true. Before Create the flag isn't needed, since the first PrepareSurface
// rebuilds anyway.
void BarChart::AddBar(double value, const std::string& label, Colour colour, bool redraw) {
  bars_.push_back({label, value, colour});
  if (redraw && created_) {
    rebuild_due_ = true;
    RequestRepaint();
  }
}

// Forgets the sizes only, so that the next Rebuild takes its height from the window and not from
// the previous surface.
void BarChart::ResetSurface() {
  drawing_rect_ = {};
  previous_height_ = 0;
}

void BarChart::RemoveAllBarsAndRebuild() {
  bars_.clear();
  ResetSurface();
  if (created_) {
    Rebuild();
    RequestRepaint();
  }
}

// Unlike the rebuilding variant, this draws the empty chart on the present surface at its present
// width, unless a rebuild was already due.
void BarChart::RemoveAllBarsAndRedraw() {
  bars_.clear();
  previous_height_ = 0;
  Redraw();
}

double BarChart::BarValue(int i) const {
  if (i < 0 || i >= BarCount()) return -1;
  return bars_[static_cast<std::size_t>(i)].value;
}

std::string BarChart::BarLabel(int i) const {
  if (i < 0 || i >= BarCount()) return {};
  return bars_[static_cast<std::size_t>(i)].label;
}

// A value of 12 with a base of 48 shows as 25 percent with one decimal; counts are shown without
// decimals.
std::string BarChart::BarTopText(int i) const {
  const double v = BarValue(i);
  if (i < 0 || i >= BarCount()) return {};
  if (text_mode_ == BarTextMode::kPercentages) return FormatFixed(v * 100 / PercentageBase(), 1) + "%";
  return FormatFixed(v, 0);
}

void BarChart::SetBackgroundColour(Colour colour) {
  background_ = Rgb(colour.red, colour.green, colour.blue);
  border_ = ShiftColour(background_, 100);
  grid_colour_ = ShiftColour(background_, 50);
  RequestRepaint();
}

void BarChart::SetGridLines(bool on, bool redraw) {
  grid_lines_ = on;
  if (redraw) Redraw();
}

void BarChart::SetBarText(BarTextMode mode, bool on, bool redraw) {
  text_mode_ = mode;
  bar_text_ = on;
  if (redraw) Redraw();
}

void BarChart::SetBarLabels(bool on, bool redraw) {
  bar_labels_ = on;
  if (redraw) Redraw();
}

// Needs no new drawing: the option affects how the window copies the surface and how mouse
// positions are mapped, not the pixels.
void BarChart::SetAutoScale(bool on) {
  auto_scale_ = on;
  RequestRepaint();
}

void BarChart::Rebuild() {
  rebuild_due_ = false;
  if (!created_) return;
  const long long n = BarCount();
  // Twenty bars need 680 pixels: a 400-pixel window gets a surface of 680, an 800-pixel one a
  // surface of 800.
  const long long w = std::clamp<long long>(std::max<long long>(kPitch * n, ClientWidth()), 1, kMaxSurfaceWidth);
  // After a window shrinks, the height follows by two rows per rebuild: with 300 before and a
  // client height of 200 it becomes 298.
  const int h = std::max({ClientHeight(), previous_height_ - 2, 1});
  surface_.reset();  // the old pixels go before the new ones are allocated
  if (const auto factory = CurrentFactory()) surface_ = (*factory)(static_cast<int>(w), h);
  // Set even when there is no factory or it returned null. SaveAsBitmap relies on this to tell a
  // missing image from a chart never drawn.
  surface_exists_ = true;
  drawing_rect_ = {0, 0, static_cast<int>(w), h};
  previous_height_ = h;
  ++rebuilds_;
  if (surface_) surface_->Draw(*this);
  ++draws_;
}

void BarChart::Draw() {
  if (!created_ || !surface_exists_) return;
  if (surface_) surface_->Draw(*this);
  ++draws_;
}

// Rebuild draws as well, so one branch suffices. The repaint is requested after drawing, so the
// window finds the new pixels.
void BarChart::Redraw() {
  if (rebuild_due_) Rebuild();
  else Draw();
  RequestRepaint();
}

const ChartSurface* BarChart::PrepareSurface() {
  if (!created_) return nullptr;
  if (rebuild_due_ || !surface_exists_) Rebuild();
  return surface_.get();
}

void BarChart::RequestRepaint() {
  if (!created_) return;
  ++repaints_;
  if (on_repaint_) on_repaint_();
}

bool BarChart::SaveAsBitmap(const std::string& path) {
  failure_.clear();
  // A due rebuild runs first so that the file holds the latest bars. Options changed without
  // redraw are otherwise not in it, since the last drawing is what gets saved.
  if (rebuild_due_) Rebuild();
  if (!created_ || !surface_exists_) {
    failure_ = kChartNothingDrawn;
    return false;
  }
  std::string target = path;
  if (target.empty()) {
    std::optional<std::string> chosen;
    if (choose_path_) chosen = choose_path_();
    if (!chosen || chosen->empty()) {
      failure_ = kChartCanceled;
      return false;
    }
    target = *chosen;
  }
  if (!surface_) {
    failure_ = kChartNoImage;
    return false;
  }
  failure_ = surface_->SaveBmp(target);
  return failure_.empty();
}

// ---- tooltip ---------------------------------------------------------------------------

int BarChart::BarAt(int x) const {
  const int n = BarCount();
  if (n == 0 || !surface_exists_) return -1;
  const double W = drawing_rect_.Width();
  if (W <= 0) return -1;
  const double active = auto_scale_ ? ClientWidth() : W;
  const double off = (W - static_cast<double>(kPitch) * n) / 2;
  // The divisor equals W, so s is the scale from surface to window. With W = 800, 20 bars and a
  // client width of 400, off is 60 and s is 0.5; x = 40 gives (40 - 30) / 17 = 0.59, bar 0.
  const double s = active / (static_cast<double>(kPitch) * n + 2 * off);
  if (!(s > 0) || !std::isfinite(s)) return -1;
  // Truncation toward zero: a point up to one pitch left of the first bar still names it.
  const double k = std::trunc((x - off * s) / (kPitch * s));
  if (!(k >= 0) || k >= n) return -1;
  return static_cast<int>(k);
}

std::string BarChart::TooltipTextAt(int x) const {
  const int k = BarAt(x);
  if (k < 0) return {};
  const ChartBar& bar = bars_[static_cast<std::size_t>(k)];
  // The final line break matters: TooltipLines drops text that no line break closes, so without it
  // the percentage would vanish.
  return bar.label + "\n" + FormatFixed(bar.value, 4) + "\n" +
         FormatFixed(bar.value * 100 / PercentageBase(), 2) + "%\n";
}

void BarChart::NotifyTooltip() {
  if (on_tooltip_) on_tooltip_();
}

void BarChart::MouseMove(ChartPoint local, ChartPoint global, ChartRect screen) {
  if (!created_) return;
  // The bar list may already be longer than the surface was sized for; hit testing needs the new
  // width.
  if (rebuild_due_) Rebuild();
  const ChartRect active = auto_scale_ ? ChartRect{0, 0, ClientWidth(), ClientHeight()} : drawing_rect_;
  if (!active.Contains(local.x, local.y)) {
    HideTooltip(global);
    return;
  }
  tooltip_text_ = TooltipTextAt(local.x);
  if (tooltip_text_.empty()) HideTooltip(global);
  else ShowTooltip(global, screen);
}

void BarChart::MouseLeave(ChartPoint global) { HideTooltip(global); }

void BarChart::ShowTooltip(ChartPoint global, ChartRect screen) {
  if (!tooltips_ || !tooltip_.exists) return;
  // Moving within one bar leaves the tooltip in place and lets its timer run on.
  if (tooltip_.visible && tooltip_text_ == last_tooltip_text_) return;
  last_tooltip_text_ = tooltip_text_;
  // HideTooltip records the cursor too, so a tooltip that timed out or was clicked away stays
  // hidden until the mouse really moves.
  if (global != last_cursor_) {
    last_cursor_ = global;
    tooltip_.timer_running = false;
    PlaceTooltip(global, screen);
    tooltip_.visible = true;
    tooltip_.timer_running = true;
    ++tooltip_.timer_starts;
  }
  // The window reads the text from the control; a new text needs a repaint even in place.
  NotifyTooltip();
}

void BarChart::HideTooltip(ChartPoint global) {
  last_cursor_ = global;
  if (!tooltip_.visible && !tooltip_.timer_running) return;
  tooltip_.timer_running = false;
  tooltip_.visible = false;
  NotifyTooltip();
}

void BarChart::PlaceTooltip(ChartPoint global, ChartRect screen) {
  int x = global.x + 10;
  int y = global.y + 20;
  // On a screen ending at 1920, a cursor at 1850 gives x = 1860, which would reach 1980, so x
  // becomes 1796. The left and top limits are applied last and win on a screen smaller than the
  // tooltip.
  if (x + ChartTooltip::kWidth >= screen.right) x = screen.right - ChartTooltip::kWidth - 4;
  if (y + ChartTooltip::kHeight >= screen.bottom) y = screen.bottom - ChartTooltip::kHeight;
  x = std::max(x, screen.left);
  y = std::max(y, screen.top);
  tooltip_.rect = {x, y, x + ChartTooltip::kWidth, y + ChartTooltip::kHeight};
}

void BarChart::TooltipTimerElapsed(ChartPoint global) { HideTooltip(global); }

void BarChart::TooltipClicked(ChartPoint global) { HideTooltip(global); }

// Follows the cursor without restarting the timer, so the tooltip still disappears on time.
void BarChart::TooltipMouseMove(ChartPoint global, ChartRect screen) {
  if (!tooltip_.visible) return;
  PlaceTooltip(global, screen);
  NotifyTooltip();
}

std::vector<ChartText> BarChart::TooltipLines() const {
  std::vector<ChartText> lines;
  const std::string& t = tooltip_text_;
  std::size_t end = t.find('\n');
  ChartText first;
  first.box = {6, 2, 114, 26};
  // Without a line break the whole text is the first line; an empty text still yields one empty
  // line.
  first.text = t.substr(0, end);
  first.colour = Rgb(255, 100, 0);
  first.font = ChartFont::kTooltipBold;
  lines.push_back(first);
  // Further lines are those closed by a "\n"; what follows the last one is not shown.
  for (int k = 1; end != std::string::npos; ++k) {
    const std::size_t next = t.find('\n', end + 1);
    if (next == std::string::npos) break;
    ChartText line;
    line.box = {6, 26 * k + 4, 114, 26 * k + 50};
    line.text = t.substr(end + 1, next - end - 1);
    line.colour = k == 1 ? Rgb(10, 100, 10) : Rgb(150, 150, 150);
    line.font = ChartFont::kTooltipNormal;
    lines.push_back(line);
    end = next;
  }
  return lines;
}

}  // namespace vorn
