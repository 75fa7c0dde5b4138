#pragma once
// The class comparison of a graded exam: one row of figures per class and one for the whole
// grade (三率一分, 超均率, the ranking of the classes), the class x item score rates, each
// student's ranks and standard scores, and the items each class lost most on.
//
// Everything is computed from typed inputs the caller keeps; nothing here copies the
// students x items scores. Grouping, the rows and the ranks are O(n log n) in time and O(n)
// in memory; the item rates read each kept score once per table row it counts in (its class
// and 全体). The per-class functions touch only one class's members and write only their
// entries, so classes can be computed on different threads.
//
// Every figure is given typed and as the text the tables show ("%0.2f", "%0.2f%%" or "%0.1f",
// rounded as printf rounds).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

inline constexpr std::string_view kClassComparisonSheet = "班级对比";
inline constexpr std::string_view kClassItemRateSheet = "班级小题得分率";
inline constexpr std::string_view kStudentResultSheet = "学生成绩";
// The class of a student without a roster row or with an empty 班级.
inline constexpr std::string_view kNoClassName = "未分班";
// The row of every graded student.
inline constexpr std::string_view kWholeGradeName = "全体";

// The value the "%0.2f" text of `value` denotes (85.125 -> 85.12, 2.675 -> 2.67).
double TwoDecimalValue(double value);

// Competition ranks, 1 for the largest value: equal values share a rank and the next rank
// skips (95, 90, 90, 85 -> 1, 2, 2, 4); -0 and 0 are equal, NaN ranks after every number.
// O(n log n).
std::vector<int> CompetitionRanks(std::span<const double> values);

// One item of the paper, in column order.
struct ClassItem {
  std::string key;          // the column heading of the item
  float full_score = 0.0f;  // the item's score (its maximum)
  bool voided = false;      // left out of every table here
};

// The students' scores on the items, read in place: the score of student s on item i is
// data[s * student_stride + i * item_stride]. Students-by-items rows have item_stride 1;
// item-by-item columns have student_stride 1. The validation checks that every such index
// lies inside `data`.
struct ItemScoreMatrix {
  std::span<const float> data;
  std::size_t student_stride = 0;
  std::size_t item_stride = 1;
  float At(std::size_t student, std::size_t item) const {
    return data[student * student_stride + item * item_stride];
  }
};

// The inputs, one entry per graded student in answer-table order. The caller keeps them alive
// while the functions below run.
struct ClassComparisonInput {
  // The graded total, objective and subjective subtotals as the values their "%0.2f" texts
  // denote (TwoDecimalValue of the single-precision sums, or the score table's texts parsed):
  // ties, pass and excellence are decided on those values. A value that is not finite or
  // beyond single precision counts as 0.
  std::span<const double> totals;
  std::span<const double> objective;
  std::span<const double> subjective;
  // 考号 and 姓名 for the student rows; empty spans leave those cells empty.
  std::span<const std::string> numbers;
  std::span<const std::string> names;
  // 班级 per student; an empty text, or an empty span for every student, is 未分班.
  std::span<const std::string> classes;
  std::span<const ClassItem> items;
  ItemScoreMatrix item_scores;  // may be empty when there are no items
  // The lines as the score statistics take them: a student passes when the whole-number part
  // of his total (59.50 reads 59) is at least the pass line; likewise for excellence.
  float pass_line = 0.0f;
  float excellence_line = 0.0f;
  // 低分线 as the value of its "%0.2f" text: a total below it (the total itself, not its
  // whole-number part) is a low score.
  double low_line = 0.0;
  // Optionally every student once, in ascending order of the totals as marking ranked them
  // (MarkingTallies::ranked_students): it spares the sort of the totals when it is in their
  // ascending order. Nothing made from that order tells equal totals apart.
  std::span<const std::uint32_t> ranked;
};

enum class ClassComparisonError {
  kNone,
  kSubtotalCountMismatch,  // objective or subjective not one per total
  kRosterCountMismatch,    // numbers, names or classes neither empty nor one per total
  kItemScoresOutOfRange,   // the score matrix does not hold every student's every item
  kTooManyStudents,        // beyond 32-bit student indices
};

// The Chinese message for an error, naming its cause; empty for kNone.
std::string ClassComparisonErrorText(ClassComparisonError error);

// Every function below expects an input that passes this check.
ClassComparisonError ValidateClassComparisonInput(const ClassComparisonInput& input);

// ---- the classes ----------------------------------------------------------------------

// The students of each class: classes in natural order (NaturalCompare), the members of
// each in answer-table order.
struct ClassGrouping {
  std::vector<std::string> names;
  std::vector<std::uint32_t> class_of;      // per student: index into names
  std::vector<std::uint32_t> member_start;  // names.size() + 1 offsets into members
  std::vector<std::uint32_t> members;       // students, class by class

  std::size_t ClassCount() const { return names.size(); }
  std::span<const std::uint32_t> Members(std::size_t k) const {
    return std::span<const std::uint32_t>(members).subspan(member_start[k],
                                                           member_start[k + 1] - member_start[k]);
  }
};

// `classes` holds one text per student, or is empty (all 未分班); `student_count` is n.
ClassGrouping GroupByClass(std::span<const std::string> classes, std::size_t student_count);

// ---- the sheet 班级对比 ------------------------------------------------------------------

struct ClassRow {
  std::string name;
  std::size_t count = 0;  // 人数
  double mean = 0.0;      // 平均分, the double sum of the totals in member order / count
  double highest = 0.0;
  double lowest = 0.0;
  double deviation = 0.0;  // 标准差 of the population, from the double mean
  std::size_t passed = 0;
  std::size_t excellent = 0;
  std::size_t low = 0;
  double pass_rate = 0.0;        // percent, count / n x 100
  double excellence_rate = 0.0;  // percent
  double low_rate = 0.0;         // percent
  double above_mean_rate = 0.0;  // 超均率 in percent; 0 for 全体 and when the grade mean is 0
  int rank = 0;                  // 名次 of the class means; 0 for 全体 (empty cell)
};

// The figures of one group of students (`members` in answer-table order) before the ranking:
// above_mean_rate and rank are left 0. An empty group gives a row of zeros.
ClassRow ComputeClassRow(const ClassComparisonInput& input, std::string_view name,
                         std::span<const std::uint32_t> members);
// The same for every student, summed in answer-table order (so the mean is the score
// statistics' mean) and named 全体.
ClassRow ComputeWholeGradeRow(const ClassComparisonInput& input);

// Fills above_mean_rate and rank of the class rows against the whole grade: ranks are
// competition ranks of the means' "%0.2f" texts, taken as the numbers they denote.
void RankClassRows(std::span<ClassRow> classes, const ClassRow& whole);

// Row 0 of 班级对比 and the 14 cells of a row.
std::vector<std::string> ClassTableHeader();
std::vector<std::string> ClassRowTexts(const ClassRow& row);

// ---- the sheet 班级小题得分率 ------------------------------------------------------------

// The items not voided, as indices into input.items in column order.
std::vector<std::size_t> KeptItems(std::span<const ClassItem> items);

// Per kept item: the members' mean score on it divided by the item's score (0 when the score
// is 0). Sums in double in member order.
std::vector<double> ItemRates(const ClassComparisonInput& input, std::span<const std::size_t> kept,
                              std::span<const std::uint32_t> members);
// ItemRates of every class of `grouping` (per class, per kept item) in one pass over the
// matrix in its storage order: the same sums, much faster than gathering each class's rows.
std::vector<std::vector<double>> AllClassItemRates(const ClassComparisonInput& input,
                                                   const ClassGrouping& grouping,
                                                   std::span<const std::size_t> kept);
// The same over every student in answer-table order.
std::vector<double> WholeGradeItemRates(const ClassComparisonInput& input,
                                        std::span<const std::size_t> kept);

// Row 0 ("班级" and the kept items' keys) and one row of rates ("%0.2f").
std::vector<std::string> ItemRateHeader(const ClassComparisonInput& input,
                                        std::span<const std::size_t> kept);
std::vector<std::string> ItemRateRowTexts(std::string_view name, std::span<const double> rates);

// ---- the items a class lost most on (the report) --------------------------------------

struct ItemLoss {
  std::size_t item = 0;   // index into input.items
  double class_rate = 0;  // both rates as their "%0.2f" texts denote
  double grade_rate = 0;
  double loss = 0;        // grade_rate - class_rate, > 0
  // The three as "%0.2f".
  std::string class_rate_text, grade_rate_text, loss_text;
};

// Up to `limit` kept items on which the class's rate falls furthest below the whole grade's,
// largest loss first, equal losses in column order; items where the class is not below the
// grade are not losses. Rates are compared as shown ("%0.2f"), so the list agrees with the
// table a teacher reads. `class_rates` and `grade_rates` are per kept item.
std::vector<ItemLoss> LargestLosses(std::span<const std::size_t> kept,
                                    std::span<const double> class_rates,
                                    std::span<const double> grade_rates, std::size_t limit = 5);

// ---- the sheet 学生成绩 ------------------------------------------------------------------

struct StudentFigures {
  int class_rank = 0;       // competition rank by total among the class
  int grade_rank = 0;       // competition rank by total among every student
  double percentile = 0.0;  // 百分等级: 100 x (below + 0.5 x equal, himself included) / n
  double standard = 0.0;    // 标准分 (total - mean) / population deviation; 0 when it is 0
  double TScore() const { return 50.0 + 10.0 * standard; }  // T分, from the unrounded 标准分
};

// Grade ranks, 百分等级 and 标准分 of every student (`whole` from ComputeWholeGradeRow), class
// ranks left 0. One sort of the totals.
std::vector<StudentFigures> ComputeStudentFigures(const ClassComparisonInput& input,
                                                  const ClassRow& whole);
// Class ranks of one class's members, written into their entries of `figures` only.
void RankClassMembers(const ClassComparisonInput& input, std::span<const std::uint32_t> members,
                      std::span<StudentFigures> figures);

// Row 0 of 学生成绩 and the row of student `s`, made on demand so that a writer can stream
// a million rows without holding their texts.
std::vector<std::string> StudentTableHeader(const ClassComparisonInput& input,
                                            std::span<const std::size_t> kept);
std::vector<std::string> StudentRowTexts(const ClassComparisonInput& input,
                                         const ClassGrouping& grouping,
                                         std::span<const std::size_t> kept,
                                         std::span<const StudentFigures> figures, std::size_t s);

// ---- everything at once ---------------------------------------------------------------

struct ClassComparison {
  ClassComparisonError error = ClassComparisonError::kNone;
  ClassGrouping grouping;
  std::vector<ClassRow> classes;  // natural order of the names
  ClassRow whole;
  std::vector<std::size_t> kept_items;
  std::vector<std::vector<double>> class_item_rates;  // per class, per kept item
  std::vector<double> grade_item_rates;               // per kept item
  std::vector<std::vector<ItemLoss>> largest_losses;  // per class, up to five
  std::vector<StudentFigures> students;               // answer-table order
};

// Runs the steps above one after the other. With an invalid input only `error` is set; with
// no student everything stays empty (whole has count 0).
ClassComparison CompareClasses(const ClassComparisonInput& input);

}  // namespace vorn
