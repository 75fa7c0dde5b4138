// Marking under scoring rules: scores, patterns, partial cells and tallies per rule, subjective
// items given or voided, and the same result as plain marking for an exam without rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/thread_pool.h"
#include "exam/item_rules.h"
#include "grading/grading.h"
#include "support/grading_fixture.h"

namespace vorn {
namespace {

using testing::AddRow;
using testing::FillDefinition;
using testing::LayOut;

// Each test gets a freshly built fixture from gtest, so rows added in one never reach another. A
// row for AddRow holds the student, the two objective answers and then the subjective score, in
// that order. Tests add rows, resolve rules against the table and mark it.
class RulesMarking : public ::testing::Test {
 protected:
  void SetUp() override {
    // 001-001 AC 4 (每选项 1.5), 001-002 B 2, subjective 002-001 10.
    FillDefinition(definition_, {{"1", "1", "AC", "4", "4"}, {"1", "2", "B", "2", "4"}}, {{"2", "1", "10"}});
    // The definition must be filled first, since the table is laid out from it.
    LayOut(table_, definition_);
  }
  // Resolves against table_, so rules for a test that marks other tables have to be resolved with
  // those tables instead.
  ColumnRules Rules(std::vector<RuleRow> rows) {
    ScoringRules rules;
    rules.rows = std::move(rows);
    return ResolveColumnRules(table_, rules);
  }
  PaperDefinition definition_;
  GridTable table_;
};

// Per-option marking ignores case and letter order, counts a repeated letter once and gives
// nothing as soon as one character is outside the key. "A" against "AC" earns 1.5, "cc" also 1.5,
// "ACD" and "A-" earn 0, and the full set earns the item's 4.
TEST_F(RulesMarking, EachAnswerScoresByItsRule) {
  // The expected scores and patterns leave the alternative key "C" out; the checks below add it.
  struct Case {
    const char* answer1;
    const char* answer2;
    float objective;
    const char* pattern;
    bool partial;  // the first cell is partial
  } cases[] = {
      {"AC", "B", 6.0f, "11", false},  {"ca", "b", 6.0f, "11", false},  {"A", "B", 3.5f, "01", true},
      {"cc", "", 1.5f, "00", true},    {"ACD", "C", 0.0f, "00", false}, {"A-", "BB", 0.0f, "00", false},
      {"", "C", 0.0f, "00", false},
  };
  // Everyone has 3 on the subjective item, hence the fixed 3 between objective and total.
  for (const Case& c : cases) AddRow(table_, {"n", c.answer1, c.answer2, "3"});
  const ColumnRules rules = Rules({{2, {false, "001-001"}, ScoringRule::kPerOption, 1.5f, {}},
                                   {3, {false, "001-002"}, ScoringRule::kWhole, 0.0f, {"C"}}});
  // "C" is an alternative key of 001-002: the answers above with C there are right after all.
  const GradingResult r = MarkStudents(table_, rules);
  ASSERT_EQ(r.students.size(), std::size(cases));
  std::vector<std::uint32_t> partial;
  for (std::size_t s = 0; s < std::size(cases); ++s) {
    const Case& c = cases[s];
    const bool alternative = std::string(c.answer2) == "C";
    // For "ACD" with "C" this gives 0 + 2 = 2. All scores here are multiples of 0.5, which floats
    // hold exactly, so comparing with EXPECT_EQ is sound.
    const float objective = c.objective + (alternative ? 2.0f : 0.0f);
    EXPECT_EQ(r.students[s].objective, objective) << c.answer1 << " " << c.answer2;
    EXPECT_EQ(r.students[s].total, objective + 3.0f) << c.answer1;
    // A partial cell is numbered student * objective items + item. With two items and only the
    // first one partial that is s * 2, so rows 2 and 3 give 4 and 6, in ascending order.
    if (c.partial) partial.push_back(static_cast<std::uint32_t>(s * 2));
  }
  EXPECT_EQ(r.partial_cells, partial);
  // Right: AC, ca on 001-001; B, b and both C on 001-002.
  EXPECT_EQ(r.tallies.right_counts, (std::vector<std::uint32_t>{2, 5}));
  // Patterns follow the ranked order; find the student of each entry.
  for (std::size_t rank = 0; rank < r.objective_patterns.size(); ++rank) {
    // Entries are compared through the student index, so the test does not fix how equal totals
    // are ranked.
    const std::size_t s = r.tallies.ranked_students[rank];
    std::string want = cases[s].pattern;
    if (std::string(cases[s].answer2) == "C") want[1] = '1';
    EXPECT_EQ(r.objective_patterns[rank].second, want) << s;
    EXPECT_EQ(r.objective_patterns[rank].first, r.students[s].total);
  }
}

// The rule decides the score whatever the cell holds: a number, nothing, or 12 on an item worth
// 10.
TEST_F(RulesMarking, GivenAndVoidedSubjectiveItemsMarkEveryoneAlike) {
  AddRow(table_, {"a", "AC", "B", "3.5"});
  AddRow(table_, {"b", "", "", ""});
  AddRow(table_, {"c", "A", "B", "12"});  // above the limit, but given
  for (const ScoringRule rule : {ScoringRule::kGiven, ScoringRule::kVoided}) {
    const float want = rule == ScoringRule::kGiven ? 10.0f : 0.0f;
    const GradingResult r = MarkStudents(table_, Rules({{2, {false, "002-001"}, rule, 0.0f, {}}}));
    ASSERT_EQ(r.students.size(), 3u);
    for (std::size_t s = 0; s < 3; ++s) {
      EXPECT_EQ(r.students[s].subjective, want) << s;
      // Everyone has the same value, so this check says nothing about the order of the entries.
      EXPECT_EQ(r.tallies.field_values[s], want) << s;
    }
    EXPECT_FALSE(r.over_limit);
    EXPECT_TRUE(r.over_limit_cells.empty());
    // The 12 in the table must not show up here, as it is never used as a score.
    EXPECT_EQ(r.largest_score_value, rule == ScoringRule::kGiven ? 10 : 0);
    // Without a rule on them the objective items are marked as always.
    EXPECT_EQ(r.students[0].objective, 6.0f);
    EXPECT_TRUE(r.partial_cells.empty());
  }
}

// The rows include an incomplete "A", a score above the limit and one that is not a number, so the
// two ways of marking are compared on irregular input too.
TEST_F(RulesMarking, WithoutRulesTheResultIsThatOfPlainMarking) {
  AddRow(table_, {"a", "AC", "b", "3.5"});
  AddRow(table_, {"b", "A", "", "12"});
  AddRow(table_, {"c", "ca", "B", "x"});
  const GradingResult plain = MarkStudents(table_);
  // Rules that name nothing of this paper resolve to every item on 全对 as well.
  for (const ColumnRules& rules : {ColumnRules(), Rules({{2, {false, "009-001"}, ScoringRule::kGiven, 0.0f, {}}})}) {
    const GradingResult r = MarkStudents(table_, rules);
    EXPECT_EQ(r.students, plain.students);
    EXPECT_EQ(r.objective_patterns, plain.objective_patterns);
    EXPECT_EQ(r.subjective_scores, plain.subjective_scores);
    EXPECT_EQ(r.tallies.right_counts, plain.tallies.right_counts);
    EXPECT_EQ(r.tallies.option_counts, plain.tallies.option_counts);
    EXPECT_EQ(r.over_limit_cells, plain.over_limit_cells);
    // "A" against "AC" is simply wrong when no rule grants part of the score.
    EXPECT_TRUE(r.partial_cells.empty());
  }
}

// Cell numbers start at 0 in each range, so merging has to shift those of the second. Student c is
// cell 0 there and becomes 2 students * 2 items + 0 = 4.
TEST_F(RulesMarking, RangesMergeTheirPartialCells) {
  GridTable first, second;
  LayOut(first, definition_);
  LayOut(second, definition_);
  AddRow(first, {"a", "A", "B", "1"});
  AddRow(first, {"b", "AC", "B", "1"});
  AddRow(second, {"c", "C", "B", "1"});
  AddRow(table_, {"a", "A", "B", "1"});
  AddRow(table_, {"b", "AC", "B", "1"});
  AddRow(table_, {"c", "C", "B", "1"});
  ScoringRules rules;
  rules.rows = {{2, {false, "001-001"}, ScoringRule::kSubset, 1.0f, {}}};
  GradingResult merged = MarkStudents(first, ResolveColumnRules(first, rules));
  // The order matters: the argument's students follow those already in merged, as in table_.
  ASSERT_TRUE(MergeNextRange(merged, MarkStudents(second, ResolveColumnRules(second, rules))));
  const GradingResult whole = MarkStudents(table_, ResolveColumnRules(table_, rules));
  // Literal numbers, so that merged and whole cannot agree on a wrong numbering.
  EXPECT_EQ(whole.partial_cells, (std::vector<std::uint32_t>{0, 4}));
  EXPECT_EQ(merged.partial_cells, whole.partial_cells);
  EXPECT_EQ(merged.students, whole.students);
}

TEST_F(RulesMarking, TheResultIsTheSameForAnyNumberOfThreads) {
  // Enough students for several ranges of the marking, answers from a fixed sequence.
  const char* answers[] = {"AC", "A", "C", "", "ca", "ACD", "B", "x", "AAC", "c"};
  // 7 and 10 share no factor, so the second column also runs through all ten answers. Totals take
  // few distinct values, so many students tie and ranked_students also compares the order among
  // equals.
  for (int s = 0; s < 5000; ++s)
    AddRow(table_, {"n" + std::to_string(s), answers[s % 10], answers[(s * 7) % 10], std::to_string(s % 11)});
  const ColumnRules rules = Rules({{2, {false, "001-001"}, ScoringRule::kPerOption, 1.5f, {}},
                                   {3, {false, "001-002"}, ScoringRule::kWhole, 0.0f, {"C"}}});
  SetThreadCount(1);
  const GradingResult one = MarkStudents(table_, rules);
  SetThreadCount(4);
  const GradingResult four = MarkStudents(table_, rules);
  // The thread count is not part of the fixture, so it is set again rather than left at 4 for
  // later tests.
  SetThreadCount(0);
  EXPECT_EQ(one.students, four.students);
  EXPECT_EQ(one.objective_patterns, four.objective_patterns);
  EXPECT_EQ(one.subjective_scores, four.subjective_scores);
  EXPECT_EQ(one.partial_cells, four.partial_cells);
  EXPECT_EQ(one.tallies.right_counts, four.tallies.right_counts);
  EXPECT_EQ(one.tallies.ranked_students, four.tallies.ranked_students);
  // Keeps the comparison of partial cells above from passing on two empty lists.
  EXPECT_FALSE(one.partial_cells.empty());
}

}  // namespace
}  // namespace vorn
