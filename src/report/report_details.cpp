#include "report/report_details.h"

#include <algorithm>
#include <cstddef>

#include "chart/bar_chart.h"
#include "common/text.h"
#include "stats/reliability.h"

namespace vorn {

namespace {

std::string Share(double share) { return FormatFixed(share * 100.0, 1) + "%"; }
// Whole percent, for the narrow columns of the option table.
std::string SharePercent(double share) { return FormatFixed(share * 100.0, 0); }

std::string CorrectOptions(const ItemQuality& q) {
  std::string s;
  for (const OptionShare& o : q.options)
    if (o.correct) s += o.label;
  return s.empty() ? std::string("-") : s;
}

std::string FlaggedOptions(const ItemQuality& q) {
  std::string s;
  for (const OptionShare& o : q.options)
    if (o.flagged) s += (s.empty() ? "" : "、") + o.label;
  return s.empty() ? std::string() : "干扰项 " + s + " 高分组多选";
}

bool HasOther(const ItemQuality& q) { return q.other_upper > 0 || q.other_lower > 0; }

// A key of several letters (a multiple-answer item) names no single option: every option is
// then neither right nor wrong on its own, so none can be a misleading distractor.
bool NamesOneOption(const ItemQuality& q) {
  for (const OptionShare& o : q.options)
    if (o.correct) return true;
  return false;
}

// One row per objective item, one column per option: "upper / lower" in whole percent.
TextTable OptionColumns(const std::vector<const ItemQuality*>& items, std::size_t options, bool other) {
  TextTable t;
  std::vector<std::string> head{"题号", "正确答案"};
  for (std::size_t i = 0; i < options; ++i) head.push_back(std::string("选项 ") + static_cast<char>('A' + i));
  if (other) head.push_back("其他");
  head.push_back("标记");
  t.push_back(std::move(head));
  for (const ItemQuality* q : items) {
    std::vector<std::string> row{q->key, CorrectOptions(*q)};
    for (std::size_t i = 0; i < options; ++i) {
      if (i < q->options.size()) {
        const OptionShare& o = q->options[i];
        row.push_back(SharePercent(o.upper) + " / " + SharePercent(o.lower) + (o.flagged ? " !" : ""));
      } else {
        row.push_back("");
      }
    }
    if (other) row.push_back(SharePercent(q->other_upper) + " / " + SharePercent(q->other_lower));
    row.push_back(FlaggedOptions(*q));
    t.push_back(std::move(row));
  }
  return t;
}

// One row per option, for items with many options.
TextTable OptionRows(const std::vector<const ItemQuality*>& items) {
  TextTable t{{"题号", "选项", "高分组", "低分组", "标记"}};
  for (const ItemQuality* q : items) {
    for (const OptionShare& o : q->options)
      t.push_back({q->key, o.label + (o.correct ? " (正确答案)" : ""), Share(o.upper), Share(o.lower),
                   o.flagged ? "干扰项高分组多选" : ""});
    if (HasOther(*q)) t.push_back({q->key, "其他", Share(q->other_upper), Share(q->other_lower), ""});
  }
  return t;
}

}  // namespace

ReliabilityReport WithoutMultipleAnswerFlags(ReliabilityReport report) {
  for (ItemQuality& item : report.item_quality)
    if (item.objective && !NamesOneOption(item))
      for (OptionShare& o : item.options) o.flagged = false;
  return report;
}

ReportQuality QualitySection(const ReliabilityReport& r) {
  ReportQuality q;
  if (r.students == 0 || r.items == 0) {
    q.unavailable = "没有学生成绩，无法计算信度与试题质量。";
    return q;
  }
  q.figures = ReliabilitySummaryRows(r);

  // The item table of the command line without its option column, which the report shows as a
  // table of its own; the flags are then the last column.
  std::vector<std::string> head = ItemQualityHeadings();
  head.pop_back();
  q.items.push_back(std::move(head));
  bool multiple_answers = false;
  for (const ItemQuality& item : r.item_quality)
    multiple_answers = multiple_answers || (item.objective && !item.options.empty() && !NamesOneOption(item));
  const std::vector<ItemQuality> items = WithoutMultipleAnswerFlags(r).item_quality;
  for (const ItemQuality& item : items) {
    std::vector<std::string> row = ItemQualityRow(item);
    row.pop_back();
    q.items.push_back(std::move(row));
  }

  std::vector<const ItemQuality*> objective;
  std::size_t options = 0;
  bool other = false;
  for (const ItemQuality& item : items) {
    if (!item.objective || item.options.empty() || !NamesOneOption(item)) continue;
    objective.push_back(&item);
    options = std::max(options, item.options.size());
    other = other || HasOther(item);
  }
  if (!objective.empty())
    q.distractors = options <= static_cast<std::size_t>(kMaxOptionColumns) ? OptionColumns(objective, options, other)
                                                                           : OptionRows(objective);

  q.notes.push_back(
      "信度系数为 Cronbach α（各题只得 0 分或满分时即 KR-20）；测量标准误 SEM = 标准差 × √(1 − α)。"
      "标准差、偏度 G1 与峰度 G2 均按样本校正计算，峰度为超额峰度（正态分布为 0）。");
  q.notes.push_back(
      "校正题总相关为该题得分与其余各题总分的相关系数（只得 0 分或满分的题即点二列相关）。"
      "区分度低于 0.2，或难度系数不在 0.2～0.9 之间的题目在“标记”栏注明。");
  if (!objective.empty())
    q.notes.push_back("选项分析：高分组与低分组各为总分最高与最低的 " + FormatInt(r.group_size) +
                      " 名学生（27%），表中为各组选择该选项的人数百分比（高分组 / 低分组）；"
                      "“其他”为未作答或不是选项的答案。错误选项被高分组选择得比低分组多时标记“!”，"
                      "这样的选项可能有歧义，或标准答案有误。");
  if (multiple_answers)
    q.notes.push_back("标准答案由几个选项组成的多选题不列入选项分析，也不作干扰项判断。");
  return q;
}

void TakeChartStyle(const BarChart& chart, ReportData& data) {
  // The bars came from this chart; colours are matched by position only while the two agree.
  const std::vector<ChartBar>& bars = chart.Bars();
  if (bars.size() == data.bars.size())
    for (std::size_t i = 0; i < bars.size(); ++i) data.bars[i].colour = bars[i].colour;
  data.chart_style.grid_lines = chart.GridLines();
  data.chart_style.bar_text = chart.BarTextOn();
  data.chart_style.percentages = chart.TextMode() == BarChart::BarTextMode::kPercentages;
  data.chart_style.bar_labels = chart.BarLabels();
}

void TakeQuality(const ReliabilityReport* reliability, ReportData& data) {
  if (data.student_count <= 0 || reliability == nullptr) {
    data.quality.unavailable = "尚未统计，没有可分析的学生成绩。";
    return;
  }
  if (reliability->students != data.student_count) {
    data.quality.unavailable = "学生答案在统计之后有改动，请重新统计后再导出，以得到信度与试题质量分析。";
    return;
  }
  data.quality = QualitySection(*reliability);
}

}  // namespace vorn
