// Marking and the reliability of a graded run on several threads: the same lists, tallies,
// colours and figures, to the bit, as on one thread and as the plain matrix computation.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/thread_pool.h"
#include "exam/answer_table.h"
#include "grading/grading.h"
#include "stats/item_analysis.h"
#include "stats/reliability.h"
#include "support/grading_fixture.h"

namespace vorn {
namespace {

using testing::AddRow;
using testing::FillDefinition;
using testing::LayOut;
using testing::MakeScoreTable;

// Sets the thread count for one scope. The destructor puts it to 0, not back to the count before,
// so guards must not nest: an inner one would leave the rest of the outer scope on count 0.
class ThreadCountGuard {
 public:
  explicit ThreadCountGuard(int threads) { SetThreadCount(threads); }
  ~ThreadCountGuard() { SetThreadCount(0); }
};

// 2,600 students (three ranges of marking) x 20 objective items (two ranges of items), one
// with a key longer than eight bytes and one worth 0.3 (the float sums), and 6 subjective
// items with blanks, three decimals, negatives and scores over the limit. Answers from a
// fixed sequence, so that totals tie across the ranges' borders.
void BuildExam(GridTable& answers) {
  PaperDefinition d;
  std::vector<testing::ObjectiveItem> objective;
  for (int i = 1; i <= 20; ++i) {
    // Item 1 has key B, 2 has C, 3 has D, 4 has A, and so on round; item 7 has the ten-letter key.
    const std::string key = i == 7 ? "ABCDEFGHIJ" : std::string(1, static_cast<char>('A' + i % 4));
    // Item 11 is worth 0.3, the multiples of 3 are worth 1.5 and the others 2.
    objective.push_back({"1", std::to_string(i), key, i == 11 ? "0.3" : (i % 3 ? "2" : "1.5"), "4"});
  }
  std::vector<testing::SubjectiveItem> subjective;
  for (int i = 1; i <= 6; ++i) subjective.push_back({"2", std::to_string(i), "10"});
  FillDefinition(d, objective, subjective);
  LayOut(answers, d);
  // Lower case letters stand beside upper case ones, and the empty answer, the multi-letter ones
  // and a letter outside the keys make wrong and uncounted choices frequent.
  const char* letters[] = {"A", "B", "C", "D", "a", "", "AB", "ABCDEFGHIJ", "abcdefghij", "E"};
  const char* scores[] = {"7", "2.5", "", "10", "7.456", "11", "-1", "0", "9.5", "3"};
  // The seed is fixed, so two calls build the same table cell for cell. Comparing separately built
  // Marked objects depends on this.
  std::uint32_t x = 12345;
  for (int s = 0; s < 2600; ++s) {
    // Column 0 holds the student, so objective item k (from 0) is in column 1 + k and subjective
    // item t in column 21 + t. The tests below address cells by these numbers.
    std::vector<std::string> row = {"S" + std::to_string(s)};
    for (int i = 0; i < 20; ++i) {
      // Unsigned arithmetic wraps at 2^32 by definition. The choice uses the upper 16 bits because
      // the low bits of such a sequence repeat after very few steps; the lowest just alternates.
      x = x * 1103515245u + 12345u;
      row.push_back(letters[(x >> 16) % 10]);
    }
    for (int i = 0; i < 6; ++i) {
      x = x * 1103515245u + 12345u;
      row.push_back(scores[(x >> 16) % 10]);
    }
    AddRow(answers, row);
  }
}

// Keeps the table next to its result because a GradedRun holds pointers to both; a Marked must
// outlive the run that points into it.
struct Marked {
  GridTable answers, scores;
  GradingResult result;
};

// The guard covers building and marking and ends on return, so what the caller computes afterwards
// needs a guard of its own.
void Mark(Marked& m, int threads) {
  const ThreadCountGuard guard(threads);
  BuildExam(m.answers);
  MakeScoreTable(m.scores);
  m.result = MarkStudents(m.answers);
}

// Compares the bytes because == would take 0.0 and -0.0 for equal and a NaN for different from
// itself.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Two absent values are the same, one absent value is a difference, and the values are read once
// both are known to exist.
bool SameBits(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || SameBits(*a, *b));
}

void ExpectSameReport(const ReliabilityReport& a, const ReliabilityReport& b, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(a.students, b.students);
  EXPECT_EQ(a.dichotomous, b.dichotomous);
  EXPECT_TRUE(SameBits(a.mean, b.mean));
  EXPECT_TRUE(SameBits(a.sd, b.sd));
  EXPECT_TRUE(SameBits(a.alpha, b.alpha));
  EXPECT_TRUE(SameBits(a.sem, b.sem));
  EXPECT_TRUE(SameBits(a.skewness, b.skewness));
  EXPECT_TRUE(SameBits(a.kurtosis, b.kurtosis));
  EXPECT_EQ(a.group_size, b.group_size);
  // A failed ASSERT leaves this function before the loop can index past the shorter list; the
  // calling test goes on.
  ASSERT_EQ(a.item_quality.size(), b.item_quality.size());
  for (std::size_t i = 0; i < a.item_quality.size(); ++i) {
    const ItemQuality& p = a.item_quality[i];
    const ItemQuality& q = b.item_quality[i];
    SCOPED_TRACE(p.key);
    EXPECT_TRUE(SameBits(p.mean, q.mean));
    EXPECT_TRUE(SameBits(p.difficulty, q.difficulty));
    EXPECT_TRUE(SameBits(p.discrimination, q.discrimination));
    EXPECT_TRUE(SameBits(p.item_rest_correlation, q.item_rest_correlation));
    ASSERT_EQ(p.options.size(), q.options.size());
    for (std::size_t o = 0; o < p.options.size(); ++o) {
      EXPECT_TRUE(SameBits(p.options[o].upper, q.options[o].upper));
      EXPECT_TRUE(SameBits(p.options[o].lower, q.options[o].lower));
    }
    EXPECT_TRUE(SameBits(p.other_upper, q.other_upper));
    EXPECT_TRUE(SameBits(p.other_lower, q.other_lower));
  }
}

TEST(ParallelRun, MarkingOnSeveralThreadsEqualsOneThread) {
  Marked one;
  Mark(one, 1);
  // The score 11 exceeds the limit of 10. Without such a cell the comparison of over_limit_cells
  // below would compare empty lists.
  ASSERT_TRUE(one.result.over_limit);
  // The option counts, counted again cell by cell over the whole table.
  std::vector<std::uint32_t> options(20 * MarkingTallies::kOptionSlots, 0);
  for (int r = kAnswerHeaderRows; r < one.answers.GetRowCount(); ++r) {
    for (int k = 0; k < 20; ++k) {
      const std::string cell = one.answers.GetItemText(r, 1 + k);
      // Whatever is not a single letter stays in the last slot: empty cells, "AB" and the
      // ten-letter answers.
      int slot = MarkingTallies::kOptionSlots - 1;
      if (cell.size() == 1 && cell[0] >= 'A' && cell[0] <= 'Z') slot = cell[0] - 'A';
      // Lower case shares the slot of upper case: "b" on the third item (k = 2) counts at 2 *
      // kOptionSlots + 1.
      if (cell.size() == 1 && cell[0] >= 'a' && cell[0] <= 'z') slot = cell[0] - 'a';
      ++options[static_cast<std::size_t>(k * MarkingTallies::kOptionSlots + slot)];
    }
  }
  EXPECT_EQ(one.result.tallies.option_counts, options);
  // Fewer threads than the three ranges of students, as many, and more.
  for (int threads : {2, 3, 8}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    Marked many;
    Mark(many, threads);
    const GradingResult& a = one.result;
    const GradingResult& b = many.result;
    EXPECT_EQ(a.objective_patterns, b.objective_patterns);
    EXPECT_EQ(a.subjective_scores, b.subjective_scores);
    EXPECT_EQ(a.students, b.students);
    EXPECT_EQ(a.over_limit, b.over_limit);
    EXPECT_EQ(a.largest_score_value, b.largest_score_value);
    EXPECT_EQ(a.tallies.option_counts, b.tallies.option_counts);
    EXPECT_EQ(a.tallies.right_counts, b.tallies.right_counts);
    EXPECT_EQ(a.tallies.whole_counts, b.tallies.whole_counts);
    EXPECT_EQ(a.tallies.field_values, b.tallies.field_values);
    EXPECT_EQ(a.tallies.ranked_students, b.tallies.ranked_students);
    EXPECT_EQ(a.over_limit_cells, b.over_limit_cells);
  }
}

TEST(ParallelRun, ReliabilityOfTheRunEqualsTheMatrixOnAnyThreadCount) {
  Marked m;
  Mark(m, 1);
  GradedRun run;
  run.answers = &m.answers;
  run.result = &m.result;
  run.result_current = true;
  // The number comes back in cache.run, which is how the test sees that the run's own lists were
  // used and not the matrix.
  run.run = 1;
  const ReliabilityReport plain = ComputeReliability(BuildScoreMatrix(run));
  ASSERT_EQ(plain.students, 2600);
  // Two absent alphas would pass as equal, so the reference must have one.
  ASSERT_TRUE(plain.alpha.has_value());
  for (int threads : {1, 2, 8}) {
    const ThreadCountGuard guard(threads);
    // A new cache for each count, so that figures kept from the previous count cannot answer for
    // this one.
    ReliabilityCache cache;
    const ReliabilityReport from_run = ComputeReliability(run, cache);
    ASSERT_EQ(cache.run, 1u) << "the run's own lists were not used";
    ExpectSameReport(from_run, plain, std::to_string(threads) + " threads");
  }
}

// The run's reliability takes the subjective scores from the score texts' fields, or from the
// cells when scores of 1000 or more make texts of another width; either way the matrix's figures.
TEST(ParallelRun, ReliabilityOfRunsWithUnusualScoresEqualsTheMatrix) {
  struct Case {
    const char* name;
    std::vector<const char*> scores;  // put into some subjective cells
    bool same_width;
  } cases[] = {
      {"fields that are no plain decimals", {"-0", "-0.001", "1e1", "abc", " 7"}, true},
      {"fields of 655.36 and more", {"700", "999.99", "655.36"}, true},
      {"longer fields", {"1234.5", "-0", "99999.99", "1e300"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Marked m;
    BuildExam(m.answers);
    // Spreads the scores over rows 3, 620, 1237, 1854 and 2471 of the students and over successive
    // subjective columns. A sixth score would land on row 3088, beyond the 2,600 students.
    for (std::size_t i = 0; i < c.scores.size(); ++i)
      m.answers.SetItemText(kAnswerHeaderRows + 3 + 617 * static_cast<int>(i), 21 + static_cast<int>(i % 6), c.scores[i]);
    // Marking has to follow the edits, since the score texts come out of it.
    m.result = MarkStudents(m.answers);
    // Makes sure the case takes the intended way: fields when the widths agree, cells when they do
    // not.
    ASSERT_EQ(m.result.subjective_scores.SameWidth(), c.same_width);
    GradedRun run;
    run.answers = &m.answers;
    run.result = &m.result;
    run.result_current = true;
    run.run = 1;
    const ReliabilityReport plain = ComputeReliability(BuildScoreMatrix(run));
    for (int threads : {1, 8}) {
      const ThreadCountGuard guard(threads);
      ReliabilityCache cache;
      const ReliabilityReport from_run = ComputeReliability(run, cache);
      ASSERT_EQ(cache.run, 1u) << "the run's own lists were not used";
      ExpectSameReport(from_run, plain, std::to_string(threads) + " threads");
    }
  }
}

// Scores kept in hundredths while the figures are summed must give the same figures as the
// matrix of doubles, also for the scores that hundredths of 16 bits cannot hold to the bit.
TEST(ParallelRun, ReliabilityOfTheRunEqualsTheMatrixForScoresOfEveryKind) {
  // In hundredths 327.67 is 32767, the largest signed 16-bit value, and 400 is 40000, above it. An
  // integer has no negative zero, and 0.005 is half a hundredth.
  for (const char* odd : {"327.67", "400", "-0", "1e2", "0.005"}) {
    SCOPED_TRACE(odd);
    Marked m;
    const ThreadCountGuard guard(8);
    BuildExam(m.answers);
    m.answers.SetItemText(kAnswerHeaderRows + 1500, 21, odd);  // the first subjective item
    m.result = MarkStudents(m.answers);
    GradedRun run;
    run.answers = &m.answers;
    run.result = &m.result;
    run.result_current = true;
    run.run = 1;
    ReliabilityCache cache;
    ExpectSameReport(ComputeReliability(run, cache), ComputeReliability(BuildScoreMatrix(run)), odd);
    // Stands after the comparison because the call there fills the cache.
    EXPECT_EQ(cache.run, 1u);
  }
}

TEST(ParallelRun, ItemAnalysesOnSeveralThreadsEqualOneThread) {
  Marked m;
  Mark(m, 1);
  const std::vector<float> full(6, 10.0f);
  // Returns 46 analyses in a fixed order: 0 to 19 objective with the marked counts, 20 to 39
  // objective without them, 40 to 45 subjective. The marking is shared, so just the analysis
  // varies with the threads.
  auto analyse = [&](int threads) {
    const ThreadCountGuard guard(threads);
    std::vector<int> marked;
    std::vector<ItemIndices> all = ObjectiveItemIndicesAll(m.result.objective_patterns, 20, kGroupPercent,
                                                           kGroupPercent, &marked);
    const std::vector<ItemIndices> groups_only =
        ObjectiveItemIndicesAll(m.result.objective_patterns, 20, kGroupPercent, kGroupPercent, nullptr);
    all.insert(all.end(), groups_only.begin(), groups_only.end());
    const std::vector<ItemIndices> subjective = SubjectiveItemIndicesOfValues(
        m.result.tallies.field_values, m.result.tallies.ranked_students, full, kGroupPercent, kGroupPercent);
    all.insert(all.end(), subjective.begin(), subjective.end());
    return std::make_pair(all, marked);
  };
  const auto one = analyse(1);
  ASSERT_EQ(one.first.size(), 46u);
  // Against the analyses of one item at a time, which walk the whole list in one piece.
  for (int j = 0; j < 20; ++j) {
    const ItemIndices alone = ObjectiveItemIndices(m.result.objective_patterns, j, kGroupPercent, kGroupPercent);
    // Two analyses that were not computed could be equal without proving anything.
    ASSERT_TRUE(alone.computed);
    EXPECT_EQ(one.first[static_cast<std::size_t>(j)], alone) << "objective " << j;
    EXPECT_EQ(one.first[static_cast<std::size_t>(20 + j)], alone) << "objective " << j;
    // The analysis counts right answers from the patterns, and the marking tallied them on its
    // own; both must agree.
    EXPECT_EQ(one.second[static_cast<std::size_t>(j)], static_cast<int>(m.result.tallies.right_counts[static_cast<std::size_t>(j)]));
  }
  // The threaded analysis worked from the tallied values and ranking, this one works from the
  // score texts.
  for (int t = 0; t < 6; ++t)
    EXPECT_EQ(one.first[static_cast<std::size_t>(40 + t)],
              SubjectiveItemIndices(m.result.subjective_scores, t, 10.0f, kGroupPercent, kGroupPercent))
        << "subjective " << t;
  for (int threads : {2, 8}) {
    const auto many = analyse(threads);
    EXPECT_EQ(many.first, one.first) << threads << " threads";
    EXPECT_EQ(many.second, one.second) << threads << " threads";
  }
}

}  // namespace
}  // namespace vorn
