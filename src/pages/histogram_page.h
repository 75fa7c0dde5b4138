#pragma once
// Page 8, the right pane of 试卷统计: the score histogram of the last grading run. It keeps the
// sorted totals so the user can switch between the two kinds and the display options without
// grading again, and the chart script fragment the export copies into its chart script.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pages/page.h"
#include "stats/histogram.h"

namespace vorn {

class BarChart;
class PageFramework;

// How the window draws the histogram: the chart control as it always was, or the clear
// picture of the report (a count axis, gridlines, full labels).
enum class HistogramStyle { kClassic, kClear };

class HistogramPage : public Page {
 public:
  static constexpr int kFixedWidth = 561;   // the chart's size at first show and with
  static constexpr int kFixedHeight = 591;  // auto scale off

  explicit HistogramPage(PageFramework& framework);
  ~HistogramPage() override;

  // Stores a copy of the data of a statistics run and rebuilds the histogram in the current
  // kind. A segment count above kMaxHistogramSegments is capped; one not above 0 means 20.
  void SetHistogramData(std::vector<float> sorted_totals, double paper_total, double pass_line,
                        double segment_count, const std::string& title);
  // Rebuilds the bars and the script fragment from the stored data in the current kind.
  void BuildHistogram();
  // Removes the bars and forgets the stored data and fragment (after an exam is loaded), so
  // neither a kind command nor an export shows the previous exam.
  void ClearHistogram();
  // Another exam: the histogram is cleared. New statistics: the histogram of the run's sorted
  // totals with the definition's paper total, pass line and segment count.
  void OnSessionChanged(SessionChange change) override;

  const std::string& ChartScriptFragment() const { return fragment_; }
  BarChart& Chart() { return *chart_; }
  const BarChart& Chart() const { return *chart_; }

  // The bars of the last build, as the chart received them.
  const std::vector<HistogramBar>& Bars() const { return bars_; }

  // ---- flags and stored data ----
  bool GridFlag() const { return grid_; }
  bool TextFlag() const { return text_; }
  bool LabelFlag() const { return labels_; }
  bool AutoScaleFlag() const { return auto_scale_; }
  bool TooltipFlag() const { return tooltips_; }
  bool ValuesFlag() const { return values_; }
  HistogramKind Kind() const { return kind_; }
  float PaperTotal() const { return paper_total_; }
  float PassLine() const { return pass_line_; }
  float SegmentCount() const { return segment_count_; }
  const std::vector<float>& Totals() const { return totals_; }
  const std::string& Title() const { return title_; }

  // The page's client area, told by the window on every resize (561 x 591 until then).
  void OnResize(int width, int height);
  int ClientWidth() const { return client_width_; }
  int ClientHeight() const { return client_height_; }

  // Bar colours come from this source; tests install a predictable one.
  void SetColourSource(std::shared_ptr<BarColourSource> source);

  // ---- the window's style and 保存直方图 ----
  HistogramStyle Style() const { return style_; }
  void SetStyle(HistogramStyle style);
  // Told after the bars were rebuilt or cleared and after a style change, so a view of the
  // bars other than the chart control can repaint.
  void SetChangeListener(std::function<void()> listener) { change_listener_ = std::move(listener); }
  // Draws the clear picture of the current bars into `path`, as SVG when `svg`, else PNG; false
  // with the message to show in *error (Chinese, naming the file and the cause). The drawing lives above the pages: the window
  // installs the writer, and without one 保存直方图 says it cannot draw.
  using PictureWriter = std::function<bool(const std::string& path, bool svg, std::string* error)>;
  void SetPictureWriter(PictureWriter writer) { picture_writer_ = std::move(writer); }
  // 保存直方图: the chooser (PNG or SVG, in the exam's folder), then the writer; messages in
  // Chinese. False when nothing was written.
  bool SaveHistogramPicture();

  // ---- Page ----
  void OnInitialUpdate() override;
  bool QueryCommand(Command id, CommandState& state) override;
  bool OnCommand(Command id) override;

 private:
  void ApplyBarText(bool redraw);
  void TellChange() {
    if (change_listener_) change_listener_();
  }

  std::unique_ptr<BarChart> chart_;
  std::shared_ptr<BarColourSource> colours_;
  bool grid_ = true;
  bool text_ = true;
  bool labels_ = true;
  bool auto_scale_ = true;
  bool tooltips_ = false;
  bool values_ = true;
  HistogramKind kind_ = HistogramKind::kBySegment;
  float paper_total_ = 100.0f;
  float segment_count_ = 20.0f;
  float pass_line_ = 60.0f;
  std::vector<float> totals_;
  std::string title_;
  std::string fragment_;
  std::vector<HistogramBar> bars_;
  HistogramStyle style_ = HistogramStyle::kClassic;
  std::function<void()> change_listener_;
  PictureWriter picture_writer_;
  int client_width_ = kFixedWidth;
  int client_height_ = kFixedHeight;
};

}  // namespace vorn
