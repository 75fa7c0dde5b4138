#include "report/report_details.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "chart/bar_chart.h"
#include "common/text.h"
#include "stats/reliability.h"

namespace vorn {

namespace {

// What the report prints where a figure means nothing.
constexpr const char* kNoFigure = "—";

// The figures of the upper and lower 27% groups (their difficulty, the discrimination, the
// options' shares) need at least this many students: with three, each group is one student.
constexpr int kMinGroupStudents = 4;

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

// The flag of an item whose upper group chose one wrong answer more often than the key.
std::string SuspectFlag(const ItemQuality& q) {
  return "疑似答案错误（高分组多选 " + q.suspicion.answer + "）";
}

// A key of several letters (a multiple-answer item) names no single option: every option is
// then neither right nor wrong on its own, so none can be a misleading distractor.
bool NamesOneOption(const ItemQuality& q) {
  for (const OptionShare& o : q.options)
    if (o.correct) return true;
  return false;
}

// One row per objective item, one column per option: "upper / lower" in whole percent.
TextTable OptionColumns(const std::vector<const ItemQuality*>& items, std::size_t options, bool other,
                        bool empty, bool groups) {
  TextTable t;
  std::vector<std::string> head{"题号", "正确答案"};
  for (std::size_t i = 0; i < options; ++i) head.push_back(std::string("选项 ") + static_cast<char>('A' + i));
  if (other) head.push_back("其他");
  if (empty) head.push_back("未答");
  head.push_back("标记");
  t.push_back(std::move(head));
  for (const ItemQuality* q : items) {
    std::vector<std::string> row{q->key, CorrectOptions(*q)};
    for (std::size_t i = 0; i < options; ++i) {
      if (i < q->options.size()) {
        const OptionShare& o = q->options[i];
        row.push_back(groups ? SharePercent(o.upper) + " / " + SharePercent(o.lower) + (o.flagged ? " !" : "")
                             : std::string(kNoFigure));
      } else {
        row.push_back("");
      }
    }
    if (other)
      row.push_back(groups ? SharePercent(q->other_upper) + " / " + SharePercent(q->other_lower)
                           : std::string(kNoFigure));
    if (empty)
      row.push_back(groups ? SharePercent(q->empty_upper) + " / " + SharePercent(q->empty_lower)
                           : std::string(kNoFigure));
    row.push_back(groups ? FlaggedOptions(*q) : std::string());
    t.push_back(std::move(row));
  }
  return t;
}

// One row per option, for items with many options.
TextTable OptionRows(const std::vector<const ItemQuality*>& items, bool groups) {
  TextTable t{{"题号", "选项", "高分组", "低分组", "标记"}};
  auto share = [groups](double v) { return groups ? Share(v) : std::string(kNoFigure); };
  for (const ItemQuality* q : items) {
    for (const OptionShare& o : q->options)
      t.push_back({q->key, o.label + (o.correct ? " (正确答案)" : ""), share(o.upper), share(o.lower),
                   groups && o.flagged ? "干扰项高分组多选" : ""});
    if (HasOther(*q)) t.push_back({q->key, "其他", share(q->other_upper), share(q->other_lower), ""});
    if (q->count_empty && (q->empty_upper > 0 || q->empty_lower > 0))
      t.push_back({q->key, "未答", share(q->empty_upper), share(q->empty_lower), ""});
  }
  return t;
}

std::string Figure(const std::optional<double>& v, int decimals) {
  return v ? FormatFixed(*v, decimals) : std::string(kNoFigure);
}

// The item's 得分率: its mean score over its full score.
std::optional<double> ScoreRate(const ItemQuality& q) {
  if (!(q.full_score > 0.0)) return std::nullopt;
  const double rate = q.mean / q.full_score;
  return std::isfinite(rate) ? std::optional<double>(rate) : std::nullopt;
}

// One row of the item table. The difficulty that is judged is the 得分率, which every student
// counts towards; the 27% groups' own difficulty and discrimination stand beside it, and say
// nothing (and flag nothing) while each group is a student or two.
std::vector<std::string> ItemRow(const ItemQuality& q, bool groups) {
  std::string flags;
  auto add = [&flags](const char* f) { flags += (flags.empty() ? "" : "; ") + std::string(f); };
  const std::optional<double> rate = ScoreRate(q);
  if (groups && q.discrimination && *q.discrimination < kLowDiscrimination) add("区分度低于0.2");
  if (rate && *rate < kLowestDifficulty) add("得分率低于0.2");
  if (rate && *rate > kHighestDifficulty) add("得分率高于0.9");
  bool flagged_option = false;
  for (const OptionShare& o : q.options) flagged_option = flagged_option || o.flagged;
  if (groups && flagged_option) add("干扰项高分组多选");
  if (q.suspicion.suspect) add(SuspectFlag(q).c_str());
  return {q.key,
          q.objective ? "客观" : "主观",
          FormatFixed(q.mean, 2),
          Figure(rate, 2),
          groups ? Figure(q.difficulty, 2) : std::string(kNoFigure),
          groups ? Figure(q.discrimination, 2) : std::string(kNoFigure),
          Figure(q.item_rest_correlation, 3),
          flags};
}

}  // namespace

std::vector<std::string> ReportItemHeadings() {
  return {"题号", "题型", "平均分", "得分率", "分组难度(27%)", "区分度", "校正题总相关", "标记"};
}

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

  // The options have a table of their own; the flags are the item table's last column.
  const bool groups = r.students >= kMinGroupStudents;
  q.items.push_back(ReportItemHeadings());
  bool multiple_answers = false;
  for (const ItemQuality& item : r.item_quality)
    multiple_answers = multiple_answers || (item.objective && !item.options.empty() && !NamesOneOption(item));
  const std::vector<ItemQuality> items = WithoutMultipleAnswerFlags(r).item_quality;
  for (const ItemQuality& item : items) q.items.push_back(ItemRow(item, groups));
  // Under scoring rules the item table names each item's rule beside its kind.
  const bool ruled = std::any_of(items.begin(), items.end(), [](const ItemQuality& i) { return !i.rule.empty(); });
  if (ruled) {
    q.items[0].insert(q.items[0].begin() + 2, "评分规则");
    for (std::size_t i = 0; i < items.size(); ++i) q.items[i + 1].insert(q.items[i + 1].begin() + 2, items[i].rule);
  }

  std::vector<const ItemQuality*> objective;
  std::size_t options = 0;
  bool other = false, empty = false;
  for (const ItemQuality& item : items) {
    if (!item.objective || item.options.empty() || !NamesOneOption(item)) continue;
    objective.push_back(&item);
    options = std::max(options, item.options.size());
    other = other || HasOther(item);
    empty = empty || item.count_empty;
  }
  if (!objective.empty())
    q.distractors = options <= static_cast<std::size_t>(kMaxOptionColumns)
                        ? OptionColumns(objective, options, other, empty, groups)
                        : OptionRows(objective, groups);

  q.notes.push_back(
      "信度系数为 Cronbach α（各题只得 0 分或满分时即 KR-20）；测量标准误 SEM = 标准差 × √(1 − α)。"
      "标准差、偏度 G1 与峰度 G2 均按样本校正计算，峰度为超额峰度（正态分布为 0）。");
  q.notes.push_back(
      "校正题总相关为该题得分与其余各题总分的相关系数（只得 0 分或满分的题即点二列相关）。"
      "得分率为平均分与该题满分之比；分组难度与区分度由总分最高与最低各 27% 的学生算出。"
      "区分度低于 0.2，或得分率不在 0.2～0.9 之间的题目在“标记”栏注明。");
  if (!groups)
    q.notes.push_back("学生少于 " + FormatInt(kMinGroupStudents) +
                      " 人时，高分组与低分组各只有一两名学生，分组难度、区分度与选项分析以“" + kNoFigure +
                      "”表示，也不作标记。");
  if (!objective.empty() && groups)
    q.notes.push_back("选项分析：高分组与低分组各为总分最高与最低的 " + FormatInt(r.group_size) +
                      " 名学生（27%），表中为各组选择该选项的人数百分比（高分组 / 低分组）；"
                      "“其他”为未作答或不是选项的答案。错误选项被高分组选择得比低分组多时标记“!”，"
                      "这样的选项可能有歧义，或标准答案有误。");
  if (!objective.empty() && groups && empty)
    q.notes.push_back("有评分规则的考试中，“未答”为空白答案，“其他”只含不是选项的答案。");
  if (std::any_of(items.begin(), items.end(), [](const ItemQuality& i) { return i.suspicion.suspect; }))
    q.notes.push_back("疑似答案错误：高分组选择某个错误答案的人数多于选择标准答案的人数，请核对该题的标准答案。");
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
