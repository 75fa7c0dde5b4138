// Reliability and item quality: a five-student table worked by hand, a 200-student table
// checked against second formulas (alpha from the inter-item covariance matrix, KR-20 from
// p and q, the moment coefficients from the population moments) and the edge cases.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "stats/reliability.h"

namespace vorn {
namespace {

ReliabilityItem Objective(const std::string& key, double full, int options, int correct) {
  ReliabilityItem item;
  item.key = key;
  item.objective = true;
  item.full_score = full;
  item.option_count = options;
  item.correct_option = correct;
  return item;
}

ReliabilityItem Subjective(const std::string& key, double full) {
  ReliabilityItem item;
  item.key = key;
  item.full_score = full;
  return item;
}

ScoreMatrix Matrix(std::vector<ReliabilityItem> items, const std::vector<std::vector<double>>& scores,
                   const std::vector<std::vector<int>>& choices = {}) {
  ScoreMatrix m;
  m.items = std::move(items);
  m.students = static_cast<int>(scores.size());
  for (const auto& row : scores) m.scores.insert(m.scores.end(), row.begin(), row.end());
  for (const auto& row : choices)
    for (int c : row) m.choices.push_back(static_cast<signed char>(c));
  return m;
}

// ---- five students worked by hand ------------------------------------------------------------
//
//        i1 i2 i3 i4 | X      choices (A=0, B=1, C=2, D=3, other=-1)
//   s1    1  1  1  1 | 4      A  B  C  -
//   s2    1  1  0  1 | 3      A  B  D  -
//   s3    1  0  0  1 | 2      A  C  A  -
//   s4    0  0  0  1 | 1      B  A  -  -
//   s5    1  1  1  1 | 4      A  B  C  -
// i4 is the multi-select item AB that everybody answered right (choice: other).
//
// Totals 4 3 2 1 4, mean 2.8, squared deviations 6.8, var(X) = 1.7 (n - 1 = 4).
// Item variances 0.2, 0.3, 0.3, 0: alpha = 4/3 x (1 - 0.8/1.7) = 0.705882; every score is 0 or
// full, so this is KR-20. SEM^2 = 1.7 x (1 - alpha) = 0.5.
// Rest scores (X - x_i): i1 r = 1.0 / sqrt(0.8 x 4.0) = 0.559017, i2 r = 1.4 / sqrt(1.2 x 2.8)
// = 0.763763, i3 r = 1.2 / sqrt(1.2 x 3.2) = 0.612372; i4 is constant (no r).
// Deviations 1.2 0.2 -0.8 -1.8 1.2: sum d^3 = -2.88, sum d^4 = 15.056;
// G1 = 5/12 x (-2.88 / 1.7^1.5) = -0.541388, G2 = 30/24 x 15.056/2.89 - 8 = -1.487889.
// Groups of ceil(1.35) = 2: lower s4 s3, upper s1 s5 (ties in row order).
ScoreMatrix FiveStudents() {
  return Matrix({Objective("i1", 1, 3, 0), Objective("i2", 1, 3, 1), Objective("i3", 1, 4, 2),
                 Objective("i4", 1, 4, -1)},
                {{1, 1, 1, 1}, {1, 1, 0, 1}, {1, 0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1, 1}},
                {{0, 1, 2, -1}, {0, 1, 3, -1}, {0, 2, 0, -1}, {1, 0, -1, -1}, {0, 1, 2, -1}});
}

TEST(Reliability, FiveStudentsWorkedByHand) {
  const ReliabilityReport r = ComputeReliability(FiveStudents());
  EXPECT_EQ(r.students, 5);
  EXPECT_EQ(r.items, 4);
  EXPECT_TRUE(r.dichotomous);
  EXPECT_DOUBLE_EQ(r.mean, 2.8);
  ASSERT_TRUE(r.sd && r.alpha && r.sem && r.skewness && r.kurtosis);
  EXPECT_NEAR(*r.sd, std::sqrt(1.7), 1e-12);
  EXPECT_NEAR(*r.alpha, 0.7058823529, 1e-9);
  EXPECT_NEAR(*r.sem, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(*r.skewness, -0.541388, 1e-6);
  EXPECT_NEAR(*r.kurtosis, -1.487889, 1e-6);
  EXPECT_EQ(r.group_size, 2);

  ASSERT_EQ(r.item_quality.size(), 4u);
  const double rest_r[] = {0.559017, 0.763763, 0.612372};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(r.item_quality[i].item_rest_correlation) << i;
    EXPECT_NEAR(*r.item_quality[i].item_rest_correlation, rest_r[i], 1e-6) << i;
  }
  EXPECT_FALSE(r.item_quality[3].item_rest_correlation);

  // Difficulty = mean / full, discrimination = upper mean - lower mean (groups of 2).
  const double p[] = {0.8, 0.6, 0.4, 1.0}, d[] = {0.5, 1.0, 1.0, 0.0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(*r.item_quality[i].difficulty, p[i], 1e-12) << i;
    EXPECT_NEAR(*r.item_quality[i].discrimination, d[i], 1e-12) << i;
  }
  // i4: everybody right and no discrimination.
  EXPECT_FALSE(r.item_quality[0].low_discrimination);
  EXPECT_FALSE(r.item_quality[0].difficulty_out_of_range);
  EXPECT_TRUE(r.item_quality[3].low_discrimination);
  EXPECT_TRUE(r.item_quality[3].difficulty_out_of_range);

  // i3: lower group s4 (other) and s3 (A), upper group C and C.
  const ItemQuality& i3 = r.item_quality[2];
  ASSERT_EQ(i3.options.size(), 4u);
  EXPECT_EQ(i3.options[0].label, "A");
  EXPECT_DOUBLE_EQ(i3.options[0].lower, 0.5);
  EXPECT_DOUBLE_EQ(i3.options[0].upper, 0.0);
  EXPECT_TRUE(i3.options[2].correct);
  EXPECT_DOUBLE_EQ(i3.options[2].upper, 1.0);
  EXPECT_DOUBLE_EQ(i3.other_lower, 0.5);
  for (const auto& o : i3.options) EXPECT_FALSE(o.flagged) << o.label;
  EXPECT_DOUBLE_EQ(r.item_quality[3].other_upper, 1.0);
}

TEST(Reliability, WrongOptionChosenMoreByTheUpperGroupIsFlagged) {
  // Totals 10, 1, 1, 6; groups of ceil(1.08) = 2: lower s2 s3 (A, A), upper s4 s1 (A, B).
  const ReliabilityReport r = ComputeReliability(
      Matrix({Objective("o", 1, 2, 0), Subjective("s", 10)},
             {{0, 10}, {1, 0}, {1, 0}, {1, 5}}, {{1, -1}, {0, -1}, {0, -1}, {0, -1}}));
  const auto& options = r.item_quality[0].options;
  ASSERT_EQ(options.size(), 2u);
  EXPECT_FALSE(options[0].flagged);  // the right answer
  EXPECT_DOUBLE_EQ(options[1].upper, 0.5);
  EXPECT_DOUBLE_EQ(options[1].lower, 0.0);
  EXPECT_TRUE(options[1].flagged);
  EXPECT_FALSE(r.dichotomous);  // the subjective item scores 5
  EXPECT_TRUE(r.item_quality[1].options.empty());
}

TEST(Reliability, GivenItemIndicesAreUsedForTheFlags) {
  ScoreMatrix m = FiveStudents();
  m.items[0].difficulty = 0.95;
  m.items[0].discrimination = 0.1;
  m.items[1].difficulty = 0.15;
  const ReliabilityReport r = ComputeReliability(m);
  EXPECT_DOUBLE_EQ(*r.item_quality[0].difficulty, 0.95);
  EXPECT_TRUE(r.item_quality[0].low_discrimination);
  EXPECT_TRUE(r.item_quality[0].difficulty_out_of_range);
  EXPECT_TRUE(r.item_quality[1].difficulty_out_of_range);
  EXPECT_FALSE(r.item_quality[1].low_discrimination);  // computed here: 1.0
}

TEST(Reliability, RankTotalsDecideTheGroups) {
  ScoreMatrix m = FiveStudents();
  // Rank s1 lowest instead of highest: the lower group becomes s1 and s4.
  m.rank_totals = {0.0f, 3.0f, 2.0f, 1.0f, 4.0f};
  const ReliabilityReport r = ComputeReliability(m);
  EXPECT_DOUBLE_EQ(r.item_quality[2].options[2].lower, 0.5);  // s1 answered C
}

// ---- 200 students against second formulas ---------------------------------------------------

struct Moments {
  double alpha, sem, skew, kurt;
  std::vector<double> rest_r;
};

// Alpha from the inter-item covariance matrix, item-rest r from its rows, G1 and G2 from the
// population moments.
Moments SecondFormulas(const ScoreMatrix& m) {
  const int n = m.students;
  const int k = static_cast<int>(m.items.size());
  std::vector<double> mean(k, 0.0);
  for (int s = 0; s < n; ++s)
    for (int i = 0; i < k; ++i) mean[i] += m.Score(s, i) / n;
  std::vector<std::vector<double>> c(k, std::vector<double>(k, 0.0));
  for (int s = 0; s < n; ++s)
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j) c[i][j] += (m.Score(s, i) - mean[i]) * (m.Score(s, j) - mean[j]) / (n - 1);
  double trace = 0.0, all = 0.0;
  std::vector<double> row(k, 0.0);
  for (int i = 0; i < k; ++i) {
    trace += c[i][i];
    for (int j = 0; j < k; ++j) {
      all += c[i][j];
      row[i] += c[i][j];
    }
  }
  Moments out;
  out.alpha = k / (k - 1.0) * (1.0 - trace / all);
  out.sem = std::sqrt(all * (1.0 - out.alpha));
  for (int i = 0; i < k; ++i) {
    const double cov_rest = row[i] - c[i][i];
    const double var_rest = all - 2 * row[i] + c[i][i];
    out.rest_r.push_back(cov_rest / std::sqrt(c[i][i] * var_rest));
  }
  std::vector<double> totals(n, 0.0);
  double tm = 0.0;
  for (int s = 0; s < n; ++s) {
    for (int i = 0; i < k; ++i) totals[s] += m.Score(s, i);
    tm += totals[s] / n;
  }
  double m2 = 0, m3 = 0, m4 = 0;
  for (double t : totals) {
    m2 += std::pow(t - tm, 2) / n;
    m3 += std::pow(t - tm, 3) / n;
    m4 += std::pow(t - tm, 4) / n;
  }
  const double g1 = m3 / std::pow(m2, 1.5), g2 = m4 / (m2 * m2) - 3.0;
  out.skew = std::sqrt(double(n) * (n - 1)) / (n - 2) * g1;
  out.kurt = ((n + 1) * g2 + 6) * (n - 1) / ((n - 2.0) * (n - 3.0));
  return out;
}

// 200 students of varying ability: 12 objective items (0 or 2 points) and 4 subjective items
// in steps of 0.5.
ScoreMatrix TwoHundredStudents(bool objective_only) {
  std::mt19937 rng(2024);
  std::normal_distribution<double> ability(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<ReliabilityItem> items;
  for (int i = 0; i < 12; ++i) items.push_back(Objective("o" + std::to_string(i), 2, 4, i % 4));
  if (!objective_only)
    for (int i = 0; i < 4; ++i) items.push_back(Subjective("s" + std::to_string(i), 10));
  std::vector<std::vector<double>> scores;
  std::vector<std::vector<int>> choices;
  for (int s = 0; s < 200; ++s) {
    const double a = ability(rng);
    std::vector<double> row;
    std::vector<int> ch;
    for (int i = 0; i < 12; ++i) {
      const double p = 1.0 / (1.0 + std::exp(-(a - (i - 6) * 0.3)));
      const bool right = u(rng) < p;
      row.push_back(right ? 2.0 : 0.0);
      ch.push_back(right ? i % 4 : static_cast<int>(rng() % 5) - 1);
      if (!right && ch.back() == i % 4) ch.back() = -1;
    }
    if (!objective_only)
      for (int i = 0; i < 4; ++i)
        row.push_back(std::clamp(std::round((5.0 + 2.0 * a + 2.0 * (u(rng) - 0.5)) * 2.0) / 2.0, 0.0, 10.0));
    scores.push_back(row);
    choices.push_back(ch);
    if (!objective_only) choices.back().resize(16, -1);
  }
  return Matrix(items, scores, choices);
}

TEST(Reliability, TwoHundredStudentsAgreeWithTheCovarianceMatrix) {
  const ScoreMatrix m = TwoHundredStudents(false);
  const ReliabilityReport r = ComputeReliability(m);
  const Moments second = SecondFormulas(m);
  ASSERT_TRUE(r.alpha && r.sem && r.skewness && r.kurtosis);
  EXPECT_FALSE(r.dichotomous);
  EXPECT_GT(*r.alpha, 0.5);  // the items measure one ability
  EXPECT_NEAR(*r.alpha, second.alpha, 1e-12);
  EXPECT_NEAR(*r.sem, second.sem, 1e-10);
  EXPECT_NEAR(*r.skewness, second.skew, 1e-10);
  EXPECT_NEAR(*r.kurtosis, second.kurt, 1e-10);
  for (std::size_t i = 0; i < m.items.size(); ++i) {
    ASSERT_TRUE(r.item_quality[i].item_rest_correlation) << i;
    EXPECT_NEAR(*r.item_quality[i].item_rest_correlation, second.rest_r[i], 1e-10) << i;
  }
  EXPECT_EQ(r.group_size, 54);
}

TEST(Reliability, AlphaOfRightWrongItemsIsKr20) {
  const ScoreMatrix m = TwoHundredStudents(true);
  const ReliabilityReport r = ComputeReliability(m);
  ASSERT_TRUE(r.dichotomous);
  // KR-20 on the 0/1 marks with population variances: k/(k-1) (1 - sum p q / var).
  const int n = m.students, k = 12;
  double pq = 0.0;
  std::vector<double> marks(n, 0.0);
  for (int i = 0; i < k; ++i) {
    double p = 0.0;
    for (int s = 0; s < n; ++s) {
      p += m.Score(s, i) / 2.0 / n;
      marks[s] += m.Score(s, i) / 2.0;
    }
    pq += p * (1 - p);
  }
  double mean = 0.0, var = 0.0;
  for (double x : marks) mean += x / n;
  for (double x : marks) var += (x - mean) * (x - mean) / n;
  ASSERT_TRUE(r.alpha);
  EXPECT_NEAR(*r.alpha, k / (k - 1.0) * (1.0 - pq / var), 1e-12);
}

// ---- edge cases -------------------------------------------------------------------------------

bool PrintsOnlyNumbers(const ReliabilityReport& r) {
  std::string all;
  for (const auto& [label, value] : ReliabilitySummaryRows(r)) all += value + "|";
  for (const auto& q : r.item_quality)
    for (const auto& cell : ItemQualityRow(q)) all += cell + "|";
  return all.find("nan") == std::string::npos && all.find("inf") == std::string::npos;
}

TEST(Reliability, WhatCannotBeComputedIsAbsent) {
  struct Case {
    const char* name;
    ScoreMatrix m;
    bool sd, alpha, skew, kurt;
  };
  std::vector<Case> cases;
  cases.push_back({"no students", Matrix({Objective("o", 1, 2, 0)}, {}), false, false, false, false});
  cases.push_back({"one student", Matrix({Objective("o", 1, 2, 0), Subjective("s", 5)}, {{1, 3}}),
                   false, false, false, false});
  cases.push_back({"one item", Matrix({Subjective("s", 5)}, {{1}, {2}, {4}, {5}}), true, false, true, true});
  cases.push_back({"equal totals", Matrix({Subjective("a", 5), Subjective("b", 5)}, {{1, 2}, {2, 1}, {3, 0}}),
                   true, false, false, false});
  cases.push_back({"three students", Matrix({Subjective("a", 5), Subjective("b", 5)}, {{1, 2}, {2, 2}, {5, 4}}),
                   true, true, true, false});
  cases.push_back({"no items", Matrix({}, {{}, {}}), false, false, false, false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReliabilityReport r = ComputeReliability(c.m);
    EXPECT_EQ(r.sd.has_value(), c.sd);
    EXPECT_EQ(r.alpha.has_value(), c.alpha);
    EXPECT_EQ(r.sem.has_value(), c.alpha);
    EXPECT_EQ(r.skewness.has_value(), c.skew);
    EXPECT_EQ(r.kurtosis.has_value(), c.kurt);
    EXPECT_TRUE(PrintsOnlyNumbers(r));
  }
  // A full score of 0 gives no difficulty and no discrimination, and no flag.
  const ReliabilityReport zero = ComputeReliability(Matrix({Subjective("z", 0)}, {{0}, {0}}));
  EXPECT_FALSE(zero.item_quality[0].difficulty);
  EXPECT_FALSE(zero.item_quality[0].low_discrimination);
  EXPECT_EQ(ReliabilitySummaryRows(ComputeReliability(Matrix({}, {})))[2].second, "无法计算");
}

TEST(Reliability, TextsOfTheFiveStudentTable) {
  const ReliabilityReport r = ComputeReliability(FiveStudents());
  const auto rows = ReliabilitySummaryRows(r);
  EXPECT_EQ(rows[2], (std::pair<std::string, std::string>{"信度系数 (Cronbach α = KR-20)", "0.706"}));
  EXPECT_EQ(rows[3].second, "0.71");
  EXPECT_EQ(ItemQualityRow(r.item_quality[3]),
            (std::vector<std::string>{"i4", "客观", "1.00", "1.00", "0.00", "-",
                                      "区分度低于0.2; 难度系数高于0.9",
                                      "A 0.00%/0.00% B 0.00%/0.00% C 0.00%/0.00% D 0.00%/0.00% "
                                      "其他 100.00%/100.00%"}));
  EXPECT_EQ(ItemQualityRow(r.item_quality[0])[7],
            "A* 100.00%/50.00% B 0.00%/50.00% C 0.00%/0.00% 其他 0.00%/0.00%");
  EXPECT_EQ(ItemQualityHeadings().size(), ItemQualityRow(r.item_quality[0]).size());
}

}  // namespace
}  // namespace vorn
