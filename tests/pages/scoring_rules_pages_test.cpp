// An exam with a 评分规则 sheet through the pages: loaded, graded, saved as .xls and .xlsx,
// loaded back and graded again, with totals worked out by hand (support/rules_exam.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "exam/answer_table.h"
#include "exam/rules_sheet.h"
#include "exam/workbook_file.h"
#include "pages/commands.h"
#include "pages/page_numbers.h"
#include "pages/paper_setup_page.h"
#include "support/exam_pages.h"
#include "support/rules_exam.h"

namespace vorn {
namespace {

using testing::kRulesObjective;
using testing::kRulesTotals;

class ScoringRulesPages : public testing::ExamPagesTest {
 protected:
  ScoringRulesPages() : ExamPagesTest("vorn-rules-pages") {}

  PaperSetupPage& SetupPage() { return *fw_.FindPageAs<PaperSetupPage>(kPageSetup); }

  const GradingRun& Grade() {
    EXPECT_TRUE(fw_.ActivatePage(kPageGrading));
    EXPECT_TRUE(fw_.ExecuteCommand(Command::Grade));
    const GradingRun* run = fw_.Session().LatestRun();
    EXPECT_NE(run, nullptr);
    return *run;
  }

  void ExpectHandTotals(const GradingRun& run) {
    ASSERT_EQ(run.marking.students.size(), 6u);
    for (std::size_t s = 0; s < 6; ++s) {
      EXPECT_EQ(run.marking.students[s].objective, kRulesObjective[s]) << "s" << s + 1;
      EXPECT_EQ(run.marking.students[s].total, kRulesTotals[s]) << "s" << s + 1;
    }
    // s2's 001-001 and 001-002, s4's 001-002: cell = student x 5 objective columns + column.
    EXPECT_EQ(run.marking.partial_cells, (std::vector<std::uint32_t>{5, 6, 16}));
    // Right answers only: 001-001 s1 s6; 001-002 s1 s5; 001-003 s1 s2 s3 s5; 送分 all; 作废 none.
    EXPECT_EQ(run.marking.tallies.right_counts, (std::vector<std::uint32_t>{2, 2, 4, 6, 0}));
  }
};

TEST_F(ScoringRulesPages, RulesLoadGradeSaveAndReloadInBothFormats) {
  const std::string exam = (dir_ / "rules.xls").string();
  ASSERT_TRUE(testing::WriteRulesExam(exam));
  ASSERT_TRUE(SetupPage().LoadExamWorkbook(exam));
  EXPECT_EQ(fw_.Session().Rules().rows.size(), 6u);
  ExpectHandTotals(Grade());

  for (const char* name : {"again.xls", "again.xlsx"}) {
    SCOPED_TRACE(name);
    const std::string saved = (dir_ / name).string();
    ASSERT_TRUE(SetupPage().SaveExamWorkbookTo(saved));
    WorkbookStatus status;
    auto source = OpenWorkbookFile(saved, status);
    ASSERT_TRUE(source);
    EXPECT_EQ(FindRulesSheet(*source), 4);
    source.reset();

    fw_.Session().ReplaceRules({});
    ASSERT_TRUE(fw_.ActivatePage(kPageSetup));
    ASSERT_TRUE(SetupPage().LoadExamWorkbook(saved));
    ASSERT_EQ(fw_.Session().Rules().rows.size(), 6u);
    EXPECT_EQ(fw_.Session().Rules().rows[2].rule, ScoringRule::kPerOption);
    EXPECT_EQ(fw_.Session().Rules().rows[2].partial, 1.0f);
    ExpectHandTotals(Grade());
    ASSERT_TRUE(fw_.ActivatePage(kPageSetup));
  }
}

TEST_F(ScoringRulesPages, AnExamWithoutRulesSavesNoRulesSheetAndScoresWholeTexts) {
  const std::string exam = (dir_ / "plain.xls").string();
  ASSERT_TRUE(testing::WriteRulesExam(exam, {}));
  ASSERT_TRUE(SetupPage().LoadExamWorkbook(exam));
  EXPECT_TRUE(fw_.Session().Rules().Empty());
  const GradingRun& run = Grade();
  EXPECT_TRUE(run.marking.partial_cells.empty());
  // s1 under whole-text marking: ABC, ABCD, B right, 001-004 empty, D right; 3 + 4.
  EXPECT_EQ(run.marking.students[0].objective, 13.0f);
  EXPECT_EQ(run.marking.students[0].total, 20.0f);
  ASSERT_TRUE(fw_.ActivatePage(kPageSetup));
  const std::string saved = (dir_ / "plain-again.xls").string();
  ASSERT_TRUE(SetupPage().SaveExamWorkbookTo(saved));
  WorkbookStatus status;
  auto source = OpenWorkbookFile(saved, status);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->SheetCount(), 4u);
}

TEST_F(ScoringRulesPages, SheetProblemsAreLoadWarningsNamingTheRow) {
  const std::string exam = (dir_ / "bad-rules.xls").string();
  ASSERT_TRUE(testing::WriteRulesExam(exam, {{"题号", "规则", "部分分", "备选答案"},
                                             {"1-1", "少选", "2", ""},
                                             {"1-2", "半对", "", ""}}));
  ASSERT_TRUE(SetupPage().LoadExamWorkbook(exam));
  // The sound row is kept, the other is dropped with a message that names its row.
  ASSERT_EQ(fw_.Session().Rules().rows.size(), 1u);
  const std::vector<std::string> texts = ui_.MessageTexts();
  const auto warning = std::find_if(texts.begin(), texts.end(),
                                    [](const std::string& t) { return t.find("半对") != std::string::npos; });
  ASSERT_NE(warning, texts.end());
  EXPECT_NE(warning->find("第3行"), std::string::npos) << *warning;
}

TEST_F(ScoringRulesPages, ReplacingTheRulesMakesTheRunStale) {
  const std::string exam = (dir_ / "rules.xls").string();
  ASSERT_TRUE(testing::WriteRulesExam(exam));
  ASSERT_TRUE(SetupPage().LoadExamWorkbook(exam));
  Grade();
  ASSERT_TRUE(fw_.Session().IsRunCurrent());
  ScoringRules rules = fw_.Session().Rules();
  rules.rows.pop_back();
  fw_.Session().ReplaceRules(std::move(rules));
  EXPECT_FALSE(fw_.Session().IsRunCurrent());
  // Without 送分 on 002-001 everyone has the typed score: s1 loses 7.
  EXPECT_EQ(Grade().marking.students[0].total, 19.0f);
}

std::string StatisticOf(const GradingRun& run, const std::string& label) {
  for (const auto& [l, v] : run.statistics)
    if (l == label) return v;
  return "(none)";
}

TEST_F(ScoringRulesPages, VoidedItemsLeaveThePaperAndTheAnalysesButKeepTheirColumn) {
  const std::string exam = (dir_ / "rules.xls").string();
  ASSERT_TRUE(testing::WriteRulesExam(exam));
  ASSERT_TRUE(SetupPage().LoadExamWorkbook(exam));
  {
    // 001-005 (3 points) is voided.
    const GradingRun& run = Grade();
    EXPECT_EQ(StatisticOf(run, "试卷总分"), "97.00");
    ASSERT_EQ(run.objective_items.items.size(), 4u);
    for (const ObjectiveItemResult& item : run.objective_items.items)
      EXPECT_NE(fw_.Session().Answers().ItemTextView(kAnswerKeyRow, item.column), "001-005");
    EXPECT_EQ(run.objective_indices.size(), 4u);
    EXPECT_EQ(run.subjective_items.items.size(), 2u);
    EXPECT_EQ(run.marking.largest_score_value, 75);
    EXPECT_NE(FindItemColumn(fw_.Session().Answers(), "001-005"), -1);
  }
  // Voiding 002-002 as well takes its 75 points, its analysis and its score value away.
  ScoringRules rules = fw_.Session().Rules();
  rules.rows.push_back({8, {false, "002-002"}, ScoringRule::kVoided, 0.0f, {}});
  fw_.Session().ReplaceRules(std::move(rules));
  ASSERT_TRUE(fw_.ActivatePage(kPageSetup));
  const GradingRun& run = Grade();
  EXPECT_EQ(StatisticOf(run, "试卷总分"), "22.00");
  EXPECT_EQ(run.marking.largest_score_value, 10);
  ASSERT_EQ(run.subjective_items.items.size(), 1u);
  EXPECT_EQ(run.subjective_indices.size(), 1u);
  // s1: objective 12 + the given 10; its typed 4 on 002-002 counts no more.
  EXPECT_EQ(run.marking.students[0].total, 22.0f);
}

TEST_F(ScoringRulesPages, PartialAnswersAreNeitherRightNorWrongAndSubsetItemsShareByScores) {
  const std::string exam = (dir_ / "rules.xls").string();
  ASSERT_TRUE(testing::WriteRulesExam(exam));
  ASSERT_TRUE(SetupPage().LoadExamWorkbook(exam));
  const GradingRun& run = Grade();
  ASSERT_GE(run.objective_items.items.size(), 2u);
  const ObjectiveItemResult& subset = run.objective_items.items[0];  // 001-001, 少选
  EXPECT_EQ(subset.right, 2);
  EXPECT_EQ(subset.partial, 1);
  // Six students: groups of ceil(6 x 27%) = 2. Ranked by total the upper group is s1 (26, 4
  // points) and s2 (23, 2 points): 6 / (2 x 4); the lower group s4 (14) and, of s3 and s6 at
  // 16, s3 (row order), both 0 points: 0 / 8. Counting right answers only would give 1/2.
  EXPECT_TRUE(subset.indices.computed);
  EXPECT_FLOAT_EQ(subset.indices.difficulty, 0.375f);
  EXPECT_FLOAT_EQ(subset.indices.discrimination, 0.75f);
}

TEST_F(ScoringRulesPages, AnItemWhoseUpperGroupPrefersOneWrongAnswerIsSuspect) {
  testing::SheetRows answers = testing::kRulesAnswerSheet;
  answers[1][1] = "ABD";  // s1 and s2, still the upper group (22 and 21), on 001-001
  answers[2][1] = "bad";
  const std::string exam = (dir_ / "suspect.xls").string();
  ASSERT_TRUE(testing::WriteRulesExam(exam, testing::kRulesSheet, answers));
  ASSERT_TRUE(SetupPage().LoadExamWorkbook(exam));
  const GradingRun& run = Grade();
  ASSERT_EQ(run.objective_items.items.size(), 4u);
  const KeySuspicion& suspect = run.objective_items.items[0].suspicion;
  EXPECT_TRUE(suspect.suspect);
  EXPECT_EQ(suspect.answer, "ABD");
  EXPECT_EQ(suspect.answer_count, 2);
  EXPECT_EQ(suspect.key_count, 0);
  // 001-002: s1 right, s2 partial: no wrong answer at all.
  EXPECT_FALSE(run.objective_items.items[1].suspicion.suspect);
  // 送分 is never suspect.
  EXPECT_FALSE(run.objective_items.items[3].suspicion.suspect);
}

}  // namespace
}  // namespace vorn
