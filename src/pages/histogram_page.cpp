/*
 * Turns the sorted totals of a grading run into chart bars and keeps both, along with a script
 * fragment made from the same bars. New statistics enter through OnSessionChanged, which hands
 * them to SetHistogramData; that stores them and calls BuildHistogram. A kind command goes
 * straight to BuildHistogram and works from the stored totals, while the display commands change a
 * flag and pass it to the chart. The change listener is told last, when bars and fragment agree
 * again.
 */
#include "pages/histogram_page.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <optional>

#include "pages/page_framework.h"
#include "chart/bar_chart.h"
#include "pages/export.h"
#include "stats/score_statistics.h"

namespace vorn {
namespace {

// Written as a negated comparison so that NaN takes the default together with zero and negative
// counts. The cap is applied while the value is still a double, so infinity becomes
// kMaxHistogramSegments.
float StoredSegmentCount(double s) {
  if (!(s > 0.0)) return kDefaultHistogramSegments;
  return static_cast<float>(std::min<double>(s, kMaxHistogramSegments));
}

// The check follows the narrowing, so a double too large for a float, such as 1e300, takes the
// fallback just as NaN does.
float Finite(double v, float fallback) {
  const float f = static_cast<float>(v);
  return std::isfinite(f) ? f : fallback;
}

}  // namespace

HistogramPage::HistogramPage(PageFramework& framework)
    : Page(framework, kPageHistogram),
      chart_(std::make_unique<BarChart>()),
      colours_(std::make_shared<StdRandColourSource>()) {
  // The lambda holds a reference to the framework's UI object, which must therefore outlive the
  // chart's use of this chooser.
  chart_->SetPathChooser([&ui = framework.Ui()] {
    FileDialogRequest request;
    request.save = true;
    request.filter = "Bitmap file|*.Bmp||";
    request.default_extension = "bmp";
    request.confirm_overwrite = true;
    return ui.ChooseFile(request);
  });
}

// Defined here because the header only forward-declares BarChart, and unique_ptr needs the
// complete type to delete it.
HistogramPage::~HistogramPage() = default;

// A null source is replaced by the standard one, so BuildHistogram can dereference colours_
// unchecked. Bars already drawn keep their colours until the next build.
void HistogramPage::SetColourSource(std::shared_ptr<BarColourSource> source) {
  colours_ = source ? std::move(source) : std::make_shared<StdRandColourSource>();
}

void HistogramPage::OnInitialUpdate() {
  // The window may exist already, because SetHistogramData creates it when statistics arrive
  // before the first show.
  if (!chart_->HasWindow() &&
      !chart_->Create(ChartRect{0, 0, kFixedWidth, kFixedHeight}, "")) {
    Ui().ShowMessage({"Unable to create the chart control", "", MsgIcon::kError});
    return;
  }
  chart_->SetGridLines(grid_, true);
  chart_->SetBarText(BarChart::BarTextMode::kCounts, text_, true);
  chart_->SetTooltips(tooltips_);
  chart_->SetAutoScale(auto_scale_);
  chart_->SetBarLabels(labels_, true);
  chart_->SetBackgroundColour(Rgb(255, 255, 240));
}

void HistogramPage::OnResize(int width, int height) {
  // The size is stored even without a window, since SetHistogramData later creates the chart with
  // it. Negative sizes become 0.
  client_width_ = std::max(0, width);
  client_height_ = std::max(0, height);
  if (chart_->HasWindow()) {
    chart_->Resize(client_width_, client_height_);
    chart_->Redraw();
  }
}

void HistogramPage::SetHistogramData(std::vector<float> sorted_totals, double paper_total,
                                         double pass_line, double segment_count,
                                         const std::string& title) {
  if (chart_->HasWindow()) {
    chart_->RemoveAllBarsAndRebuild();
  } else {
    chart_->Create(ChartRect{0, 0, client_width_, client_height_}, "");
  }
  totals_ = std::move(sorted_totals);
  title_ = title;
  paper_total_ = Finite(paper_total, 100.0f);
  segment_count_ = StoredSegmentCount(segment_count);
  pass_line_ = Finite(pass_line, 60.0f);
  chart_->Resize(client_width_, client_height_);
  BuildHistogram();
}

// Needs a chart window, and can be repeated at will because it replaces the bars and the fragment
// and leaves the stored totals alone.
void HistogramPage::BuildHistogram() {
  fragment_.clear();
  chart_->RemoveAllBarsAndRebuild();
  const bool by_segment = kind_ == HistogramKind::kBySegment;
  bars_ = by_segment ? SegmentBars(totals_, paper_total_, pass_line_, segment_count_)
                     : ScoreBars(totals_);
  // Percentages are based on the number of totals, not on the paper's total score.
  chart_->SetPercentageBase(static_cast<double>(totals_.size()));
  // Only the kind by segment starts the colours afresh; the kind by score goes on with the
  // generator's sequence.
  if (by_segment) colours_->Seed(static_cast<unsigned>(std::time(nullptr)));
  // Iterates by reference so that the colour is stored in bars_ too; the fragment built below and
  // Bars() then carry the colours the chart received.
  for (HistogramBar& bar : bars_) {
    bar.colour = NextBarColour(*colours_);
    chart_->AddBar(bar.value, bar.label, bar.colour, true);
  }
  chart_->SetTitle(title_ + (by_segment ? "(按成绩段)" : "(按得分)"));
  chart_->Redraw();
  // The qualification is required: inside the class the plain name finds the member getter, which
  // hides the free function.
  fragment_ = vorn::ChartScriptFragment(bars_);
  TellChange();
}

void HistogramPage::OnSessionChanged(SessionChange change) {
  if (change == SessionChange::kExamReplaced) ClearHistogram();
  if (change != SessionChange::kStatistics) return;
  const ExamSession& session = Framework().Session();
  const GradingRun* run = session.LatestRun();
  // Without a run or without totals the present histogram stays as it is.
  if (!run || run->sorted_totals.empty()) return;
  const PaperDefinition& definition = session.Definition();
  HistogramSettings histogram = HistogramWithoutVoided(definition, run->rules);
  // A paper total of 0 or NaN becomes 100 here; infinity passes this test and is caught by Finite
  // in SetHistogramData.
  if (!(histogram.paper_total > 0.0)) histogram.paper_total = 100.0;
  if (!(histogram.segment_count > 0.0)) histogram.segment_count = 20.0;
  // The pass line in single precision, as the statistics take it.
  const float pass_line = static_cast<float>(definition.GetPassLines().pass);
  SetHistogramData(run->sorted_totals, histogram.paper_total, pass_line, histogram.segment_count,
                   HistogramTitle(definition.GetExamPath()));
}

void HistogramPage::ClearHistogram() {
  // The chart keeps the title it was last given; the previous exam's must not stay on it.
  chart_->SetTitle("");
  chart_->RemoveAllBarsAndRedraw();
  totals_.clear();
  title_.clear();
  fragment_.clear();
  bars_.clear();
  // The numbers return to their initial values, but the kind and the display flags stay, so the
  // user's choices carry over to the next exam.
  paper_total_ = 100.0f;
  segment_count_ = kDefaultHistogramSegments;
  pass_line_ = 60.0f;
  TellChange();
}

// The chart control is not touched; only the listener learns of a new style, and setting the same
// one again notifies nobody.
void HistogramPage::SetStyle(HistogramStyle style) {
  if (style_ == style) return;
  style_ = style;
  TellChange();
}

namespace {

// Only the letters of s are lowered, so the tail must be given in lower case: "A.PNG" matches
// ".png", but no name matches ".PNG".
bool EndsWithNoCase(const std::string& s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = s[s.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

std::string FolderOfPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

bool HistogramPage::SaveHistogramPicture() {
  constexpr const char* kCaption = "保存直方图";
  if (bars_.empty()) {
    Ui().Error("没有可保存的直方图：请先统计成绩", kCaption);
    return false;
  }
  constexpr int kPngFilter = 0, kSvgFilter = 1;
  FileDialogRequest request;
  request.save = true;
  request.filter = "PNG 图片 (*.png)|*.png|SVG 图形 (*.svg)|*.svg||";
  request.default_extension = "png";
  request.confirm_overwrite = true;
  request.initial_folder = FolderOfPath(Framework().Session().Definition().GetExamPath());
  request.initial_name = (title_.empty() ? std::string("成绩直方图") : title_) + ".png";
  // Another round happens only when the user declines to replace an existing file; every other
  // outcome returns.
  for (;;) {
    int chosen = kPngFilter;
    // Set again in each round, because the variable it points to lives for one round only.
    request.chosen_filter = &chosen;
    const std::optional<std::string> path = Ui().ChooseFile(request);
    if (!path || path->empty()) return false;
    // The name's extension decides; a name without one gets the chosen type's, and a file of
    // that name is replaced only when the user says so (the chooser asked about the other).
    const bool svg_named = EndsWithNoCase(*path, ".svg");
    const bool named = svg_named || EndsWithNoCase(*path, ".png");
    // "a.SVG" is written as SVG even with the PNG type chosen; "a" with the SVG type becomes
    // "a.svg", and "a.bmp" with the PNG type becomes "a.bmp.png".
    const bool svg = named ? svg_named : chosen == kSvgFilter;
    const std::string target = named ? *path : *path + (svg ? ".svg" : ".png");
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing. With the error code a failed lookup does not throw, and no question is asked.
    if (target != *path && std::filesystem::exists(std::filesystem::symlink_status(target, ec)) &&
        !Ui().AskYesNo(target + " 已存在。\n要替换它吗?", kCaption))
      continue;
    if (!picture_writer_) {
      Ui().Error("保存直方图失败：" + target + "\n本程序不能绘制图片", kCaption);
      return false;
    }
    std::string error;
    if (!picture_writer_(target, svg, &error)) {
      // The writer's text names the file and the cause.
      Ui().Error(error.empty() ? "保存直方图失败：" + target : error, kCaption);
      return false;
    }
    Ui().ShowStatus("已保存 " + target);
    return true;
  }
}

// The chart takes the text mode and its visibility in one call, so a change of either flag has to
// pass both.
void HistogramPage::ApplyBarText(bool redraw) {
  chart_->SetBarText(values_ ? BarChart::BarTextMode::kCounts
                             : BarChart::BarTextMode::kPercentages,
                     text_, redraw);
}

bool HistogramPage::QueryCommand(Command id, CommandState& state) {
  // Reset first, so no check mark or radio flag from an earlier query remains, even for a command
  // this page does not handle.
  state = CommandState{};
  switch (id) {
    case Command::ChartGrid: state.checked = grid_; return true;
    case Command::ChartText: state.checked = text_; return true;
    case Command::ChartTooltips: state.checked = tooltips_; return true;
    case Command::ChartAutoScale: state.checked = auto_scale_; return true;
    case Command::ChartLabels: state.checked = labels_; return true;
    case Command::ChartValues:
      state.radio = true;
      state.checked = values_;
      return true;
    case Command::ChartPercent:
      state.radio = true;
      state.checked = !values_;
      return true;
    case Command::HistBySegment:
      state.radio = true;
      state.checked = kind_ == HistogramKind::kBySegment;
      return true;
    case Command::HistByScore:
      state.radio = true;
      state.checked = kind_ == HistogramKind::kByScore;
      return true;
    case Command::ChartSave:
    case Command::Export:
      return true;
    default:
      return false;
  }
}

bool HistogramPage::OnCommand(Command id) {
  switch (id) {
    case Command::ChartGrid:
      grid_ = !grid_;
      chart_->SetGridLines(grid_, true);
      return true;
    case Command::ChartText:
      text_ = !text_;
      ApplyBarText(true);
      return true;
    case Command::ChartTooltips:
      tooltips_ = !tooltips_;
      chart_->SetTooltips(tooltips_);
      return true;
    case Command::ChartAutoScale:
      auto_scale_ = !auto_scale_;
      chart_->SetAutoScale(auto_scale_);
      // On fits the chart to the client area last reported; off returns it to the fixed 561 x 591.
      if (auto_scale_) {
        chart_->Resize(client_width_, client_height_);
      } else {
        chart_->Resize(kFixedWidth, kFixedHeight);
      }
      chart_->Redraw();
      return true;
    case Command::ChartValues:
    case Command::ChartPercent:
      // The pair sets the flag instead of toggling it, so choosing the active entry again changes
      // nothing.
      values_ = id == Command::ChartValues;
      ApplyBarText(false);
      chart_->Redraw();
      return true;
    case Command::ChartLabels:
      labels_ = !labels_;
      chart_->SetBarLabels(labels_, true);
      return true;
    case Command::ChartSave:
      // The result is dropped: the command counts as handled even when the user cancels.
      SaveHistogramPicture();
      return true;
    case Command::HistBySegment:
    case Command::HistByScore:
      kind_ = id == Command::HistBySegment ? HistogramKind::kBySegment : HistogramKind::kByScore;
      BuildHistogram();
      return true;
    case Command::Export:
      ExportResults(Framework());
      return true;
    default:
      return false;
  }
}

}  // namespace vorn
