// The reliability matrix of a run marked under scoring rules: cells score what their rule
// gives, given subjective items their maximum, voided items are left out, empty answers are
// counted apart, and an option the rule accepts is no distractor.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exam/item_rules.h"
#include "grading/grading.h"
#include "stats/reliability.h"
#include "support/grading_fixture.h"

namespace vorn {
namespace {

TEST(ReliabilityUnderRules, TheMatrixScoresCellsByTheirRules) {
  PaperDefinition definition;
  testing::FillDefinition(definition,
                          {{"1", "1", "AB", "4", "4"}, {"1", "2", "A", "2", "4"}, {"1", "3", "D", "3", "4"}},
                          {{"2", "1", "10"}});
  GridTable table;
  testing::LayOut(table, definition);
  testing::AddRow(table, {"a", "A", "B", "D", "1"});
  testing::AddRow(table, {"b", "AB", "", "D", "2"});
  testing::AddRow(table, {"c", "", "A", "C", "3"});
  testing::AddRow(table, {"d", "B", "B", "D", "4"});
  ScoringRules rules;
  rules.rows = {{2, {false, "001-001"}, ScoringRule::kSubset, 1.5f, {}},
                {3, {false, "001-002"}, ScoringRule::kWhole, 0.0f, {"B"}},
                {4, {false, "001-003"}, ScoringRule::kVoided, 0.0f, {}},
                {5, {false, "002-001"}, ScoringRule::kGiven, 0.0f, {}}};
  const ColumnRules columns = ResolveColumnRules(table, rules);
  const GradingResult marking = MarkStudents(table, columns);
  GradedRun run;
  run.answers = &table;
  run.result = &marking;
  run.result_current = true;
  run.rules = &columns;
  const ScoreMatrix m = BuildScoreMatrix(run);
  // 001-003 has left the paper.
  ASSERT_EQ(m.items.size(), 3u);
  EXPECT_EQ(m.items[0].key, "001-001");
  EXPECT_EQ(m.items[1].key, "001-002");
  EXPECT_EQ(m.items[2].key, "002-001");
  EXPECT_EQ(m.items[0].rule, "少选 部分分 1.5");
  const std::vector<double> scores = {1.5, 2, 10,  // a: a subset, the alternative B, given 10
                                      4,   0, 10,  // b: the key, empty
                                      0,   2, 10,  // c: empty, the key
                                      1.5, 2, 10};
  EXPECT_EQ(m.scores, scores);
  EXPECT_EQ(m.Choice(1, 1), kEmptyChoice);
  EXPECT_EQ(m.Choice(2, 0), kEmptyChoice);
  EXPECT_EQ(m.Choice(0, 1), 1);  // B
  // The totals that rank the students are the marking's.
  for (std::size_t s = 0; s < 4; ++s) EXPECT_EQ(m.rank_totals[s], marking.students[s].total) << s;
  EXPECT_TRUE(m.items[1].accepted_options & (1u << 1));  // B is accepted on 001-002
  EXPECT_TRUE(m.items[1].accepted_options & 1u);         // and A, the key
  EXPECT_FALSE(m.items[1].accepted_options & (1u << 2));

  ReliabilityCache cache;
  const ReliabilityReport report = ComputeReliability(run, cache);
  EXPECT_EQ(report.items, 3);
  ASSERT_EQ(report.item_quality.size(), 3u);
  EXPECT_TRUE(report.item_quality[1].count_empty);
  for (const OptionShare& o : report.item_quality[1].options) EXPECT_FALSE(o.flagged) << o.label;
}

}  // namespace
}  // namespace vorn
