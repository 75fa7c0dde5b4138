#pragma once
// What a report is made of: the three tables of the temporary workbook __Tmp (as the texts
// the user sees), the histogram's bars and the paper's figures. The export fills it once and
// both __Tmp and the native report are written from it, so the two never disagree.

#include <string>
#include <utility>
#include <vector>

#include "common/colours.h"

namespace vorn {

// Sheet names of __Tmp, in sheet order; the chart script adds a fourth, 直方图.
inline constexpr const char* kDistributionSheetName = "成绩分布情况";
inline constexpr const char* kIndicatorSheetName = "统计指标分析";
inline constexpr const char* kDifficultySheetName = "试题难度、区分度分析";

using TextTable = std::vector<std::vector<std::string>>;  // rows of cell texts, header first

struct ReportBar {
  std::string label;
  double value = 0;  // number of students
  Colour colour = Rgb(90, 150, 220);  // the histogram page's colour of the bar, when known
};

// How the histogram page shows its chart; the report draws the same picture.
struct ReportChartStyle {
  bool grid_lines = true;
  bool bar_text = true;
  bool percentages = false;  // bar texts are shares instead of counts
  bool bar_labels = true;
};

// 三、信度与试题质量: the paper's reliability and the quality of its items, as the report prints
// them. `figures` empty means there was nothing to compute; `unavailable` then says why.
struct ReportQuality {
  std::vector<std::pair<std::string, std::string>> figures;  // label, value
  TextTable items;        // header first; the last column holds the item's flags
  TextTable distractors;  // header first; the last column holds the option's flags
  std::vector<std::string> notes;  // how the figures are computed and read, one paragraph each
  std::string unavailable;
};

// 四、班级对比: the class table, the class means against the whole grade's, and per class the
// items it lost most on. Left empty (`present` false) for an exam without a roster, whose
// report then has no such section.
struct ReportClassLosses {
  std::string class_name;
  TextTable items;  // 题号 / 班级得分率 / 年级得分率 / 差值, header first; only the header: no loss
};
struct ReportClasses {
  bool present = false;
  TextTable table;  // the sheet 班级对比, header first, 全体 last
  std::vector<std::pair<std::string, double>> means;  // class name and mean, in table order
  double overall_mean = 0;
  std::vector<ReportClassLosses> losses;  // in table order
};

struct ReportData {
  std::string title;        // the report's heading line
  std::string chart_title;  // the chart's title in the report (考核成绩分布图)
  int student_count = 0;    // n of the last statistics run

  // The three sheets of __Tmp. A row may be shorter than the header: missing cells are empty.
  TextTable distribution;   // 分数段 / 人数 / 百分比, two column blocks
  TextTable indicators;     // 指标 / 数值, two column blocks
  TextTable difficulty;     // 题号 / 难度系数 / 区分度, two column blocks

  // The bars of the histogram page's chart, in bar order, and the base of their percentages
  // (never 0).
  std::vector<ReportBar> bars;
  double percentage_base = 1;

  // The paper's difficulty and discrimination as label and value (试卷难度, 0.62); empty when
  // the statistics list does not have them.
  std::pair<std::string, std::string> paper_difficulty;
  std::pair<std::string, std::string> paper_discrimination;

  // The whole statistics list of the last run, in order.
  std::vector<std::pair<std::string, std::string>> statistics;

  // Filled from the pages by FillReportDetails (report/report_details.h).
  ReportChartStyle chart_style;
  ReportQuality quality;
  std::string exam_path;  // the report never replaces this file

  ReportClasses classes;  // filled by the export when the exam has a roster
};

}  // namespace vorn
