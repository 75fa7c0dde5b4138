// The texts of 三、信度与试题质量 made from a reliability report: the item table with its flags,
// the option table (one column per option, or one row per option when there are many), the
// multiple-answer items that have no distractors, and what is said when nothing was computed.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "report/report_details.h"
#include "stats/reliability.h"

namespace vorn {
namespace {

OptionShare Option(const char* label, double upper, double lower, bool correct, bool flagged) {
  OptionShare o;
  o.label = label;
  o.upper = upper;
  o.lower = lower;
  o.correct = correct;
  o.flagged = flagged;
  return o;
}

ItemQuality Objective(const char* key, std::vector<OptionShare> options) {
  ItemQuality q;
  q.key = key;
  q.objective = true;
  q.full_score = 5;
  q.mean = 3;
  q.difficulty = 0.6;
  q.discrimination = 0.4;
  q.item_rest_correlation = 0.35;
  q.options = std::move(options);
  return q;
}

ReliabilityReport Report(std::vector<ItemQuality> items) {
  ReliabilityReport r;
  r.students = 40;
  r.items = static_cast<int>(items.size());
  r.mean = 61.5;
  r.sd = 12.25;
  r.alpha = 0.8125;
  r.sem = 5.0;
  r.skewness = -0.25;
  r.kurtosis = 0.5;
  r.group_size = 11;
  r.item_quality = std::move(items);
  return r;
}

TEST(ReportQuality, FlagsAndOptionColumns) {
  ItemQuality single = Objective("001-001", {Option("A", 0.9, 0.3, true, false), Option("B", 0.1, 0.05, false, true),
                                             Option("C", 0, 0.4, false, false), Option("D", 0, 0.25, false, false)});
  single.other_lower = 0.125;
  // A multiple-answer key names no single option; the computation calls every chosen option
  // wrong, the report does not.
  ItemQuality multiple = Objective("001-002", {Option("A", 0.2, 0.1, false, true), Option("B", 0, 0, false, false)});
  ItemQuality subjective;
  subjective.key = "002-001";
  subjective.full_score = 8;
  subjective.mean = 7.5;  // 得分率 0.94
  subjective.difficulty = 0.85;
  subjective.discrimination = 0.1;
  subjective.low_discrimination = true;
  subjective.difficulty_out_of_range = true;
  const ReportQuality q = QualitySection(Report({single, multiple, subjective}));

  ASSERT_FALSE(q.figures.empty());
  EXPECT_TRUE(q.unavailable.empty());
  EXPECT_EQ(q.figures, ReliabilitySummaryRows(Report({single, multiple, subjective})));

  // The item table: 得分率 beside the groups' own difficulty, the flags last.
  ASSERT_EQ(q.items.size(), 4u);
  EXPECT_EQ(q.items[0], (std::vector<std::string>{"题号", "题型", "平均分", "得分率", "分组难度(27%)", "区分度",
                                                  "校正题总相关", "标记"}));
  EXPECT_EQ(q.items[1], (std::vector<std::string>{"001-001", "客观", "3.00", "0.60", "0.60", "0.40", "0.350",
                                                  "干扰项高分组多选"}));
  EXPECT_EQ(q.items[1][0], "001-001");
  EXPECT_NE(q.items[1].back().find("干扰项高分组多选"), std::string::npos) << q.items[1].back();
  EXPECT_EQ(q.items[2][0], "001-002");
  EXPECT_EQ(q.items[2].back(), "");
  EXPECT_NE(q.items[3].back().find("区分度低于0.2"), std::string::npos) << q.items[3].back();
  EXPECT_NE(q.items[3].back().find("得分率高于0.9"), std::string::npos) << q.items[3].back();
  EXPECT_EQ(q.items[3][3], "0.94");
  EXPECT_EQ(q.items[3][4], "0.85");

  // Only the single-answer item has options to analyse; whole percent, upper / lower.
  const TextTable expected{
      {"题号", "正确答案", "选项 A", "选项 B", "选项 C", "选项 D", "其他", "标记"},
      {"001-001", "A", "90 / 30", "10 / 5 !", "0 / 40", "0 / 25", "0 / 12", "干扰项 B 高分组多选"}};
  EXPECT_EQ(q.distractors, expected);
  bool note = false;
  for (const std::string& n : q.notes) note = note || n.find("多选题") != std::string::npos;
  EXPECT_TRUE(note);
  bool groups = false;
  for (const std::string& n : q.notes) groups = groups || n.find("最低的 11 名学生") != std::string::npos;
  EXPECT_TRUE(groups);
}

// Under scoring rules: the rule beside each item, 未答 apart from the other answers, and the
// suspected key flagged with the answer the upper group preferred.
TEST(ReportQuality, RulesEmptyAnswersAndSuspectedKeys) {
  ItemQuality ruled = Objective("001-001", {Option("A", 0.3, 0.3, true, false), Option("B", 0.6, 0.2, false, true)});
  ruled.rule = "全对 备选答案 C";
  ruled.count_empty = true;
  ruled.other_upper = 0.05;
  ruled.empty_upper = 0.05;
  ruled.empty_lower = 0.5;
  ruled.suspicion = {true, 3, "B", 6};
  ItemQuality plain = Objective("001-002", {Option("A", 0.5, 0.5, true, false), Option("B", 0.5, 0.5, false, false)});
  plain.count_empty = true;
  const ReportQuality q = QualitySection(Report({ruled, plain}));
  ASSERT_EQ(q.items.size(), 3u);
  EXPECT_EQ(q.items[0][2], "评分规则");
  EXPECT_EQ(q.items[1][2], "全对 备选答案 C");
  EXPECT_EQ(q.items[2][2], "");
  EXPECT_NE(q.items[1].back().find("疑似答案错误（高分组多选 B）"), std::string::npos) << q.items[1].back();
  EXPECT_EQ(q.items[2].back().find("疑似答案错误"), std::string::npos) << q.items[2].back();
  const TextTable expected{{"题号", "正确答案", "选项 A", "选项 B", "其他", "未答", "标记"},
                           {"001-001", "A", "30 / 30", "60 / 20 !", "5 / 0", "5 / 50", "干扰项 B 高分组多选"},
                           {"001-002", "A", "50 / 50", "50 / 50", "0 / 0", "0 / 0", ""}};
  EXPECT_EQ(q.distractors, expected);
  // Without rules neither the column nor the flag appears (the first test's table).
  const ReportQuality without = QualitySection(Report({Objective("001-001", {Option("A", 1, 0, true, false)})}));
  EXPECT_EQ(without.items[0].size(), ReportItemHeadings().size());
  EXPECT_EQ(without.distractors[0].back(), "标记");
  EXPECT_EQ(std::find(without.distractors[0].begin(), without.distractors[0].end(), "未答"), without.distractors[0].end());
}

TEST(ReportQuality, ManyOptionsGoOneRowEach) {
  std::vector<OptionShare> options;
  const char* labels[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I"};
  for (int i = 0; i < 9; ++i) options.push_back(Option(labels[i], i == 2 ? 0.5 : 0.0625, 0.1, i == 2, i == 4));
  const ReportQuality q = QualitySection(Report({Objective("003-001", options)}));
  ASSERT_EQ(q.distractors.size(), 10u);
  EXPECT_EQ(q.distractors[0], (std::vector<std::string>{"题号", "选项", "高分组", "低分组", "标记"}));
  EXPECT_EQ(q.distractors[3], (std::vector<std::string>{"003-001", "C (正确答案)", "50.0%", "10.0%", ""}));
  EXPECT_EQ(q.distractors[5], (std::vector<std::string>{"003-001", "E", "6.2%", "10.0%", "干扰项高分组多选"}));
  EXPECT_FALSE(q.distractors[5].back().empty());
}

// The 得分率 alone decides the difficulty flags, for any number of students; the 27% groups'
// figures only from four students on.
TEST(ReportQuality, ScoreRateFlagsTheDifficulty) {
  struct Case {
    int students;
    double mean, full, group_difficulty, discrimination;
    const char* rate;
    const char* flags;
  };
  const Case cases[] = {
      {40, 0.5, 5, 0.95, 0.5, "0.10", "得分率低于0.2"},
      {40, 4.75, 5, 0.05, 0.5, "0.95", "得分率高于0.9"},
      {40, 3, 5, 0.95, 0.1, "0.60", "区分度低于0.2"},
      {40, 1, 0, 0.5, 0.5, "—", ""},  // no full score: no 得分率
      {4, 3, 5, 0.95, 0.1, "0.60", "区分度低于0.2"},
      {3, 3, 5, 0.95, 0.1, "0.60", ""},
      {3, 0, 5, 0.95, 0.1, "0.00", "得分率低于0.2"},
  };
  for (const Case& c : cases) {
    ItemQuality item;
    item.key = "002-001";
    item.mean = c.mean;
    item.full_score = c.full;
    item.difficulty = c.group_difficulty;
    item.discrimination = c.discrimination;
    ReliabilityReport r = Report({item});
    r.students = c.students;
    const ReportQuality q = QualitySection(r);
    ASSERT_EQ(q.items.size(), 2u);
    EXPECT_EQ(q.items[1][3], c.rate) << c.students << " " << c.mean;
    EXPECT_EQ(q.items[1].back(), c.flags) << c.students << " " << c.mean;
  }
}

// Three students, as a small class reported it: a subjective item of 20 with a mean of 11.33 and
// an objective item two of the three answered right, whose groups (one student each) gave a
// difficulty of 0.15 and of 1.
TEST(ReportQuality, ThreeStudentsShowNoGroupFigures) {
  ScoreMatrix m;
  m.students = 3;
  ReliabilityItem objective;
  objective.key = "001-001";
  objective.objective = true;
  objective.full_score = 5;
  objective.option_count = 4;
  objective.correct_option = 0;
  objective.difficulty = 1.0;
  objective.discrimination = 0.0;
  ReliabilityItem subjective;
  subjective.key = "002-001";
  subjective.full_score = 20;
  subjective.difficulty = 0.15;
  subjective.discrimination = 0.05;
  m.items = {objective, subjective};
  m.scores = {5, 18, 0, 12, 5, 4};
  m.choices = {0, -1, 1, -1, 0, -1};  // the lowest student chose B, which no upper student did
  const ReportQuality q = QualitySection(ComputeReliability(m));

  ASSERT_EQ(q.items.size(), 3u);
  EXPECT_EQ(q.items[1], (std::vector<std::string>{"001-001", "客观", "3.33", "0.67", "—", "—", q.items[1][6], ""}));
  EXPECT_EQ(q.items[2][2], "11.33");
  EXPECT_EQ(q.items[2][3], "0.57");
  EXPECT_EQ(q.items[2][4], "—");
  EXPECT_EQ(q.items[2][5], "—");
  EXPECT_EQ(q.items[2].back(), "");
  ASSERT_EQ(q.distractors.size(), 2u);
  for (std::size_t c = 2; c + 1 < q.distractors[1].size(); ++c) EXPECT_EQ(q.distractors[1][c], "—") << c;
  EXPECT_EQ(q.distractors[1].back(), "");
  bool said = false;
  for (const std::string& n : q.notes) said = said || n.find("少于 4 人") != std::string::npos;
  EXPECT_TRUE(said);
}

TEST(ReportQuality, NothingToComputeSaysSo) {
  ReliabilityReport empty;
  const ReportQuality q = QualitySection(empty);
  EXPECT_TRUE(q.figures.empty());
  EXPECT_TRUE(q.items.empty());
  EXPECT_TRUE(q.distractors.empty());
  EXPECT_FALSE(q.unavailable.empty());
  // A paper of subjective items only has no option table.
  ItemQuality s;
  s.key = "001-001";
  s.mean = 5;
  const ReportQuality only = QualitySection(Report({s}));
  EXPECT_EQ(only.items.size(), 2u);
  EXPECT_TRUE(only.distractors.empty());
}

}  // namespace
}  // namespace vorn
