#pragma once
// What a report is made of: the three tables of the temporary workbook __Tmp (as the texts
// the user sees), the histogram's bars and the paper's figures. The export fills it once and
// both __Tmp and the native report are written from it, so the two never disagree.

#include <string>
#include <utility>
#include <vector>

namespace vorn {

// Sheet names of __Tmp, in sheet order; the chart script adds a fourth, 直方图.
inline constexpr const char* kDistributionSheetName = "成绩分布情况";
inline constexpr const char* kIndicatorSheetName = "统计指标分析";
inline constexpr const char* kDifficultySheetName = "试题难度、区分度分析";

using TextTable = std::vector<std::vector<std::string>>;  // rows of cell texts, header first

struct ReportBar {
  std::string label;
  double value = 0;  // number of students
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
};

}  // namespace vorn
