#pragma once
// The figures of the whole paper computed from the score table's student rows: counts, means,
// extremes, pass/fail/excellence, ranks, variance, median, percentiles and the paper indices.
// Works on the table's texts, so the figures agree with the two-decimal values shown.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/grid_table.h"
#include "exam/grading_run.h"

namespace vorn {


// Columns of the score table.
enum ScoreColumn : int {
  kScoreColId = 0,
  kScoreColObjective = 1,
  kScoreColObjectiveShare = 2,
  kScoreColSubjective = 3,
  kScoreColSubjectiveShare = 4,
  kScoreColTotal = 5,
  kScoreColRank = 6,
  kScoreColumnCount = 7,
};

// Number of rows RunScoreStatistics appends under the students, and list entries it makes.
constexpr int kStatisticsRowCount = 20;
constexpr int kStatisticsEntryCount = 18;

struct ScoreStatisticsInput {
  float paper_total = 100.0f;
  float pass_line = 0.0f;
  float excellence_line = 0.0f;
  const std::vector<float>* difficulty = nullptr;
  const std::vector<float>* discrimination = nullptr;
  // The marked scores of the students, one per student row in row order. When given, the
  // figures are taken from them, as the values their two-decimal texts in the table denote,
  // instead of reading the texts back.
  const std::vector<StudentScore>* students = nullptr;
  // With `students`: the students in ascending order of their totals as marking ranked them
  // (MarkingTallies::ranked_students). The ranks and sorted totals go by the totals as shown;
  // the list spares a sort when it is in their ascending order, which it mostly is.
  const std::vector<std::uint32_t>* ranked = nullptr;
};

struct ScoreStatisticsResult {
  int student_count = 0;            // n: rows under the fixed rows when the run started
  StatisticsEntries list;           // the 18 entries, empty for n = 0
  std::vector<float> sorted_totals; // the n totals, ascending
  std::vector<long long> ranks;     // per student row: 1 + the distinct totals above its own
  // The statistics rows as appended to the table, each with the table's columns (label first).
  std::vector<std::vector<std::string>> rows;
};

// Appends the statistics rows and writes the ranks of `table` (student rows below its fixed
// rows), from the typed scores of `input` or else from the table's texts. With n = 0 nothing
// is changed and the result is empty.
ScoreStatisticsResult ComputeScoreStatistics(GridTable& table, const ScoreStatisticsInput& input);

// Writes ranks[i] into the rank column of row first + i, for the rows the table has.
void WriteRanks(GridTable& table, int first, const std::vector<long long>& ranks);

// The histogram title: the exam file's base name (after the last "\" or "/", up to the last
// ".", empty when there is no ".") followed by "成绩直方图".
std::string HistogramTitle(std::string_view exam_path);

}  // namespace vorn
