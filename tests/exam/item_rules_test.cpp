// The rules applied to the answer table's columns: which rule each column gets, what leaves the
// paper with the voided items, and the histogram settings that follow from it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exam/answer_table.h"
#include "exam/item_rules.h"
#include "support/grading_fixture.h"

namespace vorn {
namespace {

class ItemRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::FillDefinition(definition_, {{"1", "1", "AB", "4", "4"}, {"1", "2", "C", "2.5", "4"}},
                            {{"2", "1", "20"}});
    testing::LayOut(table_, definition_);
  }
  ColumnRules Resolve(std::vector<RuleRow> rows) {
    ScoringRules rules;
    rules.rows = std::move(rows);
    return ResolveColumnRules(table_, rules);
  }
  PaperDefinition definition_;
  GridTable table_;
};

TEST_F(ItemRulesTest, EachColumnGetsItsRuleAndTheGroupCoversObjectiveItemsOnly) {
  EXPECT_TRUE(Resolve({}).Empty());
  const ColumnRules rules = Resolve({{2, {true, "1"}, ScoringRule::kGiven, 0.0f, {}},
                                     {3, {false, "001-001"}, ScoringRule::kSubset, 1.0f, {}},
                                     {4, {true, "2"}, ScoringRule::kGiven, 0.0f, {}},
                                     {5, {false, "005-001"}, ScoringRule::kVoided, 0.0f, {}}});
  const int c1 = FindItemColumn(table_, "001-001"), c2 = FindItemColumn(table_, "001-002");
  const int s1 = FindItemColumn(table_, "002-001");
  EXPECT_EQ(rules.Of(c1).rule, ScoringRule::kSubset);
  EXPECT_EQ(rules.Of(c2).rule, ScoringRule::kGiven);
  // A group row names objective items only; 002-001 stays on 全对.
  EXPECT_EQ(rules.Of(s1).rule, ScoringRule::kWhole);
  EXPECT_EQ(rules.Of(0).rule, ScoringRule::kWhole);
  EXPECT_EQ(rules.Of(999).rule, ScoringRule::kWhole);
  // Rows that name nothing of the paper are warnings, with their rows.
  ASSERT_GE(rules.issues.size(), 2u);
  EXPECT_FALSE(rules.issues.front().error);
  EXPECT_EQ(rules.voided_score, 0.0f);
}

TEST_F(ItemRulesTest, VoidedItemsTakeTheirScoreOutOfTheHistogramTotal) {
  definition_.RecalcObjectiveTotals(0);
  definition_.RecalcSubjectiveTotals(0);
  ASSERT_EQ(definition_.Settings().paper_total, "26.50");
  const HistogramSettings plain = definition_.GetHistogramSettings();
  EXPECT_EQ(HistogramWithoutVoided(definition_, Resolve({})).paper_total, plain.paper_total);
  EXPECT_EQ(HistogramWithoutVoided(definition_, Resolve({})).segment_count, plain.segment_count);

  const ColumnRules rules = Resolve({{2, {false, "001-002"}, ScoringRule::kVoided, 0.0f, {}},
                                     {3, {false, "002-001"}, ScoringRule::kVoided, 0.0f, {}}});
  EXPECT_EQ(rules.voided_score, 22.5f);
  const HistogramSettings h = HistogramWithoutVoided(definition_, rules);
  EXPECT_DOUBLE_EQ(h.paper_total, 4.0);

  // A pass line of 1 and an interval of 1: (4 + 1 - 1 - 1) / 1 = 3 segments above the line.
  definition_.Settings().pass_line = "1";
  definition_.Settings().histogram_interval = "1";
  EXPECT_EQ(HistogramWithoutVoided(definition_, rules).segment_count, 3.0);
  // A total that is gone entirely falls back to the histogram's defaults.
  const ColumnRules all = Resolve({{2, {true, "1"}, ScoringRule::kVoided, 0.0f, {}},
                                   {3, {false, "002-001"}, ScoringRule::kVoided, 0.0f, {}}});
  EXPECT_EQ(HistogramWithoutVoided(definition_, all).paper_total, HistogramSettings().paper_total);
  EXPECT_EQ(HistogramWithoutVoided(definition_, all).segment_count, HistogramSettings().segment_count);
}

}  // namespace
}  // namespace vorn
