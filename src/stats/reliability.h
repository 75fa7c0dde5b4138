#pragma once
// Reliability of the paper and quality of its items, computed in double precision from one
// score per student and item: Cronbach's alpha (the same number as KR-20 when every item
// scores 0 or its full value), the standard error of measurement, per item the corrected
// item-total correlation, per option of an objective item the shares of the upper and lower
// 27% groups that chose it, and the skewness and kurtosis of the totals.
//
// Definitions (n students, k items, x_si the score of student s on item i, X_s the total):
// - variances and covariances with divisor n - 1 (sample); alpha itself does not depend on
//   the divisor, the standard deviation and the SEM do;
// - alpha = k / (k - 1) x (1 - sum_i var(x_i) / var(X)); needs k >= 2, n >= 2, var(X) > 0;
// - SEM = sd(X) x sqrt(1 - alpha);
// - corrected item-total correlation = Pearson r of x_i and the rest score X - x_i (for an
//   item scored 0 or full this is the point-biserial correlation);
// - skewness G1 and excess kurtosis G2 are the sample-adjusted moment coefficients:
//     G1 = n / ((n-1)(n-2)) x sum(z^3),
//     G2 = n(n+1) / ((n-1)(n-2)(n-3)) x sum(z^4) - 3 (n-1)^2 / ((n-2)(n-3)),
//   with z = (X - mean) / sd(X); G1 needs n >= 3, G2 n >= 4;
// - the upper and lower groups are the ceil(27% x n) students with the highest and the
//   lowest totals, equal totals in answer-table row order (as the objective item analysis).
// A value that cannot be computed is absent (std::nullopt), never NaN or infinity.
// Nothing here changes a table or a list it is given.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exam/item_rules.h"
#include "stats/item_analysis.h"

namespace vorn {

class GridTable;
struct GradingResult;

struct ReliabilityItem {
  std::string key;
  bool objective = false;
  double full_score = 0.0;
  int option_count = 0;     // objective items: options A, B, ... (at most 26)
  int correct_option = -1;  // the option equal to the standard answer; -1 when it names none
  // The difficulty and discrimination of the item table; absent: computed here from the
  // matrix (P = mean / full score, D = (upper mean - lower mean) / full score).
  std::optional<double> difficulty;
  std::optional<double> discrimination;
  // Under scoring rules: the item's rule as the report names it ("" for plain 全对), whether
  // empty answers are counted apart from the other answers (choice kEmptyChoice), and the
  // suspected-key check of the item analysis.
  std::string rule;
  bool count_empty = false;
  KeySuspicion suspicion;
  // Bit o for each option that its rule scores as right (an alternative key, 送分): no
  // distractor then.
  std::uint32_t accepted_options = 0;
};

// The choice of an empty answer when the item counts empty answers apart.
inline constexpr signed char kEmptyChoice = -2;

// One score per student and item, row by row.
struct ScoreMatrix {
  std::vector<ReliabilityItem> items;
  int students = 0;
  std::vector<double> scores;        // students x items
  std::vector<signed char> choices;  // students x items: option index 0..25 or -1; may be empty
  // The totals that rank the students (grading's single-precision totals); empty: the row
  // sums of `scores`.
  std::vector<float> rank_totals;

  double Score(int student, int item) const {
    return scores[static_cast<std::size_t>(student) * items.size() + static_cast<std::size_t>(item)];
  }
  int Choice(int student, int item) const {
    return choices.empty()
               ? -1
               : choices[static_cast<std::size_t>(student) * items.size() + static_cast<std::size_t>(item)];
  }
};

struct OptionShare {
  std::string label;   // "A", "B", ...
  double upper = 0.0;  // share of the upper group that chose it, 0..1
  double lower = 0.0;
  bool correct = false;
  bool flagged = false;  // a wrong option chosen more by the upper group than by the lower
};

// Items whose discrimination is below this, or whose difficulty lies outside the range, are
// flagged.
constexpr double kLowDiscrimination = 0.2;
constexpr double kLowestDifficulty = 0.2;
constexpr double kHighestDifficulty = 0.9;

struct ItemQuality {
  std::string key;
  bool objective = false;
  double full_score = 0.0;
  double mean = 0.0;
  std::optional<double> difficulty;
  std::optional<double> discrimination;
  std::optional<double> item_rest_correlation;
  bool low_discrimination = false;
  bool difficulty_out_of_range = false;
  std::vector<OptionShare> options;  // objective items
  double other_upper = 0.0;          // answers that are none of the options
  double other_lower = 0.0;
  // Under scoring rules (see ReliabilityItem): empty answers apart from the other answers.
  bool count_empty = false;
  double empty_upper = 0.0;
  double empty_lower = 0.0;
  std::string rule;
  KeySuspicion suspicion;
};

struct ReliabilityReport {
  int students = 0;
  int items = 0;
  bool dichotomous = false;  // every score is 0 or the item's full value: alpha is KR-20
  double mean = 0.0;
  std::optional<double> sd;
  std::optional<double> alpha;
  std::optional<double> sem;
  std::optional<double> skewness;  // G1
  std::optional<double> kurtosis;  // G2 (excess)
  int group_size = 0;              // students in each of the upper and lower groups
  std::vector<ItemQuality> item_quality;
};

ReliabilityReport ComputeReliability(const ScoreMatrix& matrix);

// What the last grading left: the answer table it marked, its result and whether the table
// is unchanged since, and the item analyses' indices of that run. Nothing is owned.
struct GradedRun {
  const GridTable* answers = nullptr;
  const GradingResult* result = nullptr;
  bool result_current = false;
  std::uint64_t run = 0;  // the run's number; a new run has a new number
  const std::vector<ItemIndices>* objective_indices = nullptr;
  const std::vector<ItemIndices>* subjective_indices = nullptr;
  // The scoring rules the run was marked under (null or empty: none). Under rules an objective
  // item scores what its rule gives, a 送分 subjective item its score value, and 作废 items
  // are left out of the matrix.
  const ColumnRules* rules = nullptr;
  // The objective analysis of the run, for the suspected keys (null: none).
  const ObjectiveAnalysis* objective_items = nullptr;
};

// The matrix of the last grading: from the answer table, an objective item scoring its score
// value when grading marks it right (A-Z folded, whole text) and 0 otherwise, a subjective
// item its own two-decimal score (a negative one 0); the students ranked by grading's totals;
// the item analyses' difficulty and discrimination when they belong to this table. Without an
// answer table the matrix is empty.
ScoreMatrix BuildScoreMatrix(const GradedRun& run);

// The report of one run kept for the printout and the report of that same run.
struct ReliabilityCache {
  std::uint64_t run = 0;
  std::vector<ReliabilityItem> items;  // with the item indices it used
  ReliabilityReport report;
};

// ComputeReliability(BuildScoreMatrix(run)), taken from the run's own patterns and ranked lists
// while they still describe the table, and from `cache` when it holds this run.
ReliabilityReport ComputeReliability(const GradedRun& run, ReliabilityCache& cache);

// ---- texts for the report and the command line --------------------------------------------

// The paper's figures as label/value rows ("信度系数 (Cronbach α)", ...), values "%0.3f" or
// "无法计算".
std::vector<std::pair<std::string, std::string>> ReliabilitySummaryRows(
    const ReliabilityReport& report);

// The item table: headings, then one row per item (key, mean, difficulty, discrimination,
// item-rest r, flags, distractors).
std::vector<std::string> ItemQualityHeadings();
std::vector<std::string> ItemQualityRow(const ItemQuality& item);

}  // namespace vorn
