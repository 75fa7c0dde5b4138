#pragma once
// Page 11, 班级对比 under 成绩统计: the classes of the latest run side by side. A table of the
// classes and the whole grade (三率一分, 超均率, 名次), the class x item score rates coloured as
// a heat map from red (low) to green (high), and the class means for a bar chart with the
// grade's mean as a line. An exam without names or classes shows a notice instead.
//
// The figures are made when the page is in front (or asked for), not on every 统计: they read
// every student's every item score, which a grade that nobody compares by class need not pay.

#include <functional>
#include <string>
#include <vector>

#include "common/colours.h"
#include "common/grid_table.h"
#include "pages/page.h"

namespace vorn {

class PageFramework;

// The notices shown instead of the tables.
inline constexpr const char* kNoRosterNotice = "没有学生名单: 导入带有姓名和班级的答案后显示班级对比";
inline constexpr const char* kNotGradedNotice = "尚未统计: 统计后显示班级对比";

// The heat-map colour of a score rate: red at 0, yellow at 0.5, green at 1, in between by
// straight lines; rates outside 0..1 take the nearer end, a rate that is no number is grey.
Colour HeatColour(double rate);
// Black or white, whichever reads better on `background`.
Colour TextColourOn(Colour background);

class ClassComparisonPage : public Page {
 public:
  explicit ClassComparisonPage(PageFramework& framework);

  void OnInitialUpdate() override;
  std::vector<GridTable*> Grids() override { return {&classes_, &rates_}; }
  GridTable* CommandGrid() override { return &classes_; }
  // 导出 and 导出学生成绩单, always enabled.
  bool QueryCommand(Command id, CommandState& state) override;
  bool OnCommand(Command id) override;
  void OnActivated() override { Refresh(); }
  // A new run or another exam: the figures are made again when next shown.
  void OnSessionChanged(SessionChange change) override;

  // Makes the figures of the latest run when they are out of date; cheap otherwise.
  void Refresh();

  // 班级对比: the heading row, a row per class in natural order, then 全体.
  GridTable& ClassTable() { return classes_; }
  // 班级小题得分率: "班级" and the item keys, a row per class, then 全体; every rate cell
  // coloured by HeatColour.
  GridTable& ItemRateTable() { return rates_; }
  // Empty while the tables show figures; otherwise why they do not.
  const std::string& Notice() const { return notice_; }

  struct MeanBar {
    std::string name;
    double mean = 0.0;
  };
  // The classes' means in table order, the grade's mean and the paper total (the chart's top).
  const std::vector<MeanBar>& MeanBars() const { return bars_; }
  double GradeMean() const { return grade_mean_; }
  double PaperTotal() const { return paper_total_; }

  // Called after the figures were made again (the window repaints its chart).
  void SetChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  void Clear(const std::string& notice);

  GridTable classes_;
  GridTable rates_;
  std::string notice_ = kNotGradedNotice;
  std::vector<MeanBar> bars_;
  double grade_mean_ = 0.0;
  double paper_total_ = 0.0;
  bool dirty_ = true;
  std::function<void()> listener_;
};

}  // namespace vorn
