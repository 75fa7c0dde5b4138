#pragma once
// What one grading run of an exam gives, as typed values: the marking of every student and
// the analyses made from it. Computed by the grading and statistics layers, kept by the
// ExamSession; nothing here knows a page or a grid's colours.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/grid_table.h"
#include "exam/item_rules.h"
#include "exam/score_list.h"
#include "exam/scoring_rules.h"

namespace vorn {

// One student's scores as marking adds them: the objective score O (sum of the score values
// of the objective items answered right), the subjective score S (sum of the two-decimal
// subjective scores) and the total T = S + O, each addition rounded to single precision.
struct StudentScore {
  float objective = 0.0f;
  float subjective = 0.0f;
  float total = 0.0f;
  bool operator==(const StudentScore&) const = default;
};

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
  // "%06s" field, in single precision), row by row, one per subjective column. Filled by the
  // threads that mark the rows, not cleared before.
  std::vector<float, UninitialisedAllocator<float>> field_values;
  // The student (0-based row below the header rows) of each entry of the ranked lists.
  std::vector<std::uint32_t> ranked_students;
};

struct GradingResult {
  // Per student the objective pattern: "1" right, "0" wrong, one character per objective column.
  // Ranked by total, ties in row order (exam/score_list.h), as are the score texts.
  ScoreList objective_patterns;
  // Per student the subjective score text (grading/score_fields.h), one field per subjective
  // column.
  ScoreList subjective_scores;
  // Integer part of the largest subjective score value met (M); 0 without subjective items.
  int largest_score_value = 0;
  // Some subjective score is above its item's score value.
  bool over_limit = false;
  // Objective and subjective columns of the table; 0 when there is no student row.
  int objective_columns = 0;
  int subjective_columns = 0;
  // The subjective cells whose score is above their item's score value, each as
  // student * subjective_columns + its subjective column (both 0-based, in table order),
  // ascending. A wrong objective cell is a "0" in its student's pattern.
  std::vector<std::uint32_t> over_limit_cells;
  // The objective cells scored between 0 and the item's score under a partial-credit rule,
  // each as student * objective_columns + its objective column, ascending; such a cell is
  // neither right nor wrong. Always empty for an exam without scoring rules.
  std::vector<std::uint32_t> partial_cells;
  MarkingTallies tallies;
  // Per student, in answer-table row order: the scores as marked, in single precision.
  std::vector<StudentScore> students;
};

// The difficulty P and discrimination D of one item; -1 and -2 when they could not be computed
// (no run, an empty list, a group percentage above 100).
struct ItemIndices {
  bool computed = false;
  float difficulty = -1.0f;
  float discrimination = -2.0f;
  bool operator==(const ItemIndices&) const = default;
};

// One score segment of the subjective item analysis.
struct ScoreSegment {
  long long lower = 0;        // whole-number bounds of the truncated scores it counts
  long long upper = 0;
  long long shown_upper = 0;  // the last segment's heading may show more than it counts
  bool operator==(const ScoreSegment&) const = default;
};

// The item analyses of a run (stats/item_tables.h makes them).
struct ObjectiveItemResult {
  int column = 0;   // the item's answer table column
  int options = 0;  // the option count of its header
  // The students per option label A, B, ... (the analysis' `labels` of them), then those who
  // gave any other answer.
  std::vector<std::uint32_t> chosen;
  int right = 0;  // the students marked right
  // The students scored between 0 and the item's score under a partial-credit rule: neither
  // right nor wrong (always 0 without scoring rules).
  int partial = 0;
  ItemIndices indices;
  // The upper group chose one wrong answer more often than the key ("疑似答案错误").
  KeySuspicion suspicion;
};

struct ObjectiveAnalysis {
  bool analysed = false;  // false without students or objective columns
  int students = 0;
  int labels = 0;  // the option labels counted: the largest option count, at most 26
  std::vector<ObjectiveItemResult> items;
};

struct SubjectiveItemResult {
  int column = 0;  // the item's answer table column
  std::vector<long long> segment_counts;  // per segment, the students whose score it counts
  ItemIndices indices;
};

struct SubjectiveAnalysis {
  bool analysed = false;  // false without students
  int students = 0;
  std::vector<ScoreSegment> segments;  // MakeScoreSegments(M, G)
  std::vector<SubjectiveItemResult> items;
};

// The statistics list of the paper: label and shown value, in list order.
using StatisticsEntries = std::vector<std::pair<std::string, std::string>>;

// One run of 统计: the marking and what the analyses made of it, with the revisions of the
// definition and the answers it was computed from (see ExamSession::IsRunCurrent).
struct GradingRun {
  std::uint64_t number = 0;  // 1 for the first run of a session, then counting up
  std::uint64_t definition_revision = 0;
  std::uint64_t answers_revision = 0;
  GradingResult marking;
  // The scoring rules of the answer table's columns the run was marked under (empty without
  // rules).
  ColumnRules rules;
  // Difficulty and discrimination per objective and per subjective item, in column order.
  std::vector<ItemIndices> objective_indices;
  std::vector<ItemIndices> subjective_indices;
  // Everything the item analyses found, item by item.
  ObjectiveAnalysis objective_items;
  SubjectiveAnalysis subjective_items;
  StatisticsEntries statistics;  // empty without students
  // The rows the score table shows under the students, each with its seven cells (label in
  // the first); empty without students.
  std::vector<std::vector<std::string>> statistics_rows;
  // Per student in row order: the examination number when the run was marked.
  std::vector<CompactText> student_numbers;
  std::vector<float> sorted_totals;  // the totals the histogram counts, ascending
  std::vector<long long> ranks;  // per student in row order: 1 + the distinct totals above its own
};

}  // namespace vorn
