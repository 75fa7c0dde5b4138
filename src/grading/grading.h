#pragma once
// Marking and totalling of every student of the answer table, without the pages around it
// (统计 on the grading page runs this, then the item analyses and the score statistics).
//
// Per student: objective score O (sum of the score values of the objective items answered
// right), subjective score S (sum of the two-decimal subjective scores), total T = S + O, all
// single-precision sums (each addition rounded to float). An objective answer is right when
// it equals the standard answer with A-Z folded to a-z and everything else exact.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/grid_table.h"

namespace vorn {

// (total, text) pairs in ascending total; equal totals in table row order.
using ScoreList = std::vector<std::pair<float, std::string>>;

// What marking counts on its way through the answer table, so that the item analyses need not
// read the table again. It describes the table as it was when marked.
struct MarkingTallies {
  static constexpr int kOptionSlots = 27;  // A .. Z, then everything else
  int students = 0;
  // Per objective column, in column order, kOptionSlots counts: the answers that are one
  // letter (either case) by letter, then all other answers (blank, several letters, ...).
  std::vector<std::uint32_t> option_counts;
  // Per objective column, in column order: the students marked right.
  std::vector<std::uint32_t> right_counts;
  // Per subjective column, in column order, whole_range + 1 counts: the students whose score
  // has whole part w (truncated toward zero; -0.5 has 0) for w = 0 .. whole_range - 1, then
  // those with any other score (negative, above M, beyond every bound). whole_range is M + 1;
  // both stay empty/0 when M is negative or too large to count this way.
  int whole_range = 0;
  std::vector<std::uint32_t> whole_counts;
  // The value of each subjective field as the score text reads back (the number of its
  // "%06s" field, in single precision), row by row, one per subjective column.
  std::vector<float> field_values;
  // The student (0-based row below the header rows) of each entry of the ranked lists.
  std::vector<std::uint32_t> ranked_students;
};

struct GradingResult {
  // Per student the objective pattern: "1" right, "0" wrong, one character per objective column.
  ScoreList objective_patterns;
  // Per student the subjective score text (see score_fields.h), one field per subjective column.
  ScoreList subjective_scores;
  // Integer part of the largest subjective score value met (M); 0 without subjective items.
  int largest_score_value = 0;
  // Some subjective score is above its item's score value.
  bool over_limit = false;
  // Objective columns of the table; 0 when there is no student row.
  int objective_columns = 0;
  MarkingTallies tallies;
};

// Columns of the statistics page's score table as grading fills them.
enum ScoreTableColumn : int {
  kScoreNumberCol = 0,      // 学号
  kScoreObjectiveCol = 1,   // 客观题得分
  kScoreObjShareCol = 2,    // 比例
  kScoreSubjectiveCol = 3,  // 主观题得分
  kScoreSubjShareCol = 4,   // 比例
  kScoreTotalCol = 5,       // 总分
  kScoreRankCol = 6,        // 名次 (filled by the score statistics)
};

// Marks every student row of `answers` (rows 4 ..): paints wrong objective answers dark red
// (text colour) and over-limit subjective scores dark red (background), resets the others to
// the default colour, and appends one row per student to `score_table` when it is not null
// (its non-fixed rows are deleted first). Returns the ordered lists and the run's flags.
GradingResult MarkStudents(GridTable& answers, GridTable* score_table);
// The same, reusing the lists and texts of an earlier run (`previous` is left empty), so that
// grading the same exam again allocates nothing per student.
GradingResult MarkStudents(GridTable& answers, GridTable* score_table, GradingResult&& previous);

// The objective cells are marked by a vector kernel where the processor has AVX2, else by the
// plain loop; both give the same results, and kPlain forces the plain one (to compare them).
enum class MarkingKernel { kFastest, kPlain };
GradingResult MarkStudents(GridTable& answers, GridTable* score_table, GradingResult&& previous,
                           MarkingKernel kernel);
// Whether kFastest runs the vector kernel on this processor.
bool VectorMarkingAvailable();

}  // namespace vorn
