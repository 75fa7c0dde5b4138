// Reliability from the real pages after grading: the matrix of the last run, and the figures
// taken from the run's own patterns against those of its matrix.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pages/grading_page.h"
#include "pages/objective_items_page.h"
#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "pages/run_figures.h"
#include "pages/score_table_page.h"
#include "pages/subjective_items_page.h"
#include "pages/workspace.h"
#include "support/scripted_ui.h"

namespace vorn {
namespace {

// ---- from the pages after grading -------------------------------------------------------------

TEST(ReliabilityFromPages, MatrixOfTheLastGradingAndNothingChanged) {
  // Declared before the framework that is constructed with it, so it is destroyed after it.
  testing::ScriptedUi ui;
  PageFramework fw(ui);
  CreateAllPages(fw);
  auto* grading = fw.FindPageAs<GradingPage>(kPageGrading);
  ASSERT_NE(grading, nullptr);
  // The answer table is filled by hand here, so the layout must match what grading reads: keys in
  // row 0, full scores in row 2 and standard answers in row 3.
  GridTable& t = grading->AnswerTable();
  // 001-001 standard a (2 points, 3 options), 001-002 standard AB (1 point), 002-001 (10).
  t.SetColumnCount(4);
  const char* keys[] = {"001-001", "001-002", "002-001"};
  const int kinds[] = {0, 0, 1};
  const char* values[] = {"2", "1", "10"};
  const char* standards[] = {"a", "AB", ""};
  const int options[] = {3, 4, 0};
  for (int c = 1; c <= 3; ++c) {
    t.SetItemText(0, c, keys[c - 1]);
    // Two facts travel as cell data: the kind of item with its key, 0 for objective and 1 for
    // subjective, and the option count with its standard answer.
    t.SetItemData(0, c, kinds[c - 1]);
    t.SetItemText(2, c, values[c - 1]);
    t.SetItemText(3, c, standards[c - 1]);
    t.SetItemData(3, c, options[c - 1]);
  }
  // Each row is a student number and three answers. They mix upper and lower case, a reversed
  // "BA", a score with three decimals and a negative one, so that the matrix shows how grading
  // reads each.
  const std::vector<std::vector<std::string>> students = {
      {"1", "A", "ab", "7.456"}, {"2", "b", "AB", "-2"}, {"3", "a", "BA", "10"},
      {"4", "C", "A", "3.5"},    {"5", "a", "AB", "0"},
  };
  for (const auto& s : students) {
    // InsertRow puts the student number in and returns the new row, which the remaining cells are
    // then written to.
    const int r = t.InsertRow(s[0]);
    for (int c = 1; c <= 3; ++c) t.SetItemText(r, c, s[c]);
  }
  grading->Grade();

  auto* stats = fw.FindPageAs<ScoreTablePage>(kPageStatistics);
  auto* obj = fw.FindPageAs<ObjectiveItemsPage>(kPageObjective);
  auto* sub = fw.FindPageAs<SubjectiveItemsPage>(kPageSubjective);
  ASSERT_TRUE(stats && obj && sub);
  // Flattens a grid, header rows included, into one list of texts, so a change to any cell shows
  // up in a comparison.
  auto texts = [](const GridTable& g) {
    std::vector<std::string> out;
    for (int r = 0; r < g.GetRowCount(); ++r)
      for (int c = 0; c < g.GetColumnCount(); ++c) out.push_back(g.GetItemText(r, c));
    return out;
  };
  // Snapshot after grading. Building the matrix and computing the figures must only read the
  // pages, and the same tuple is compared at the end to prove it.
  const auto before = std::make_tuple(texts(stats->ScoreTable()), texts(obj->ItemTable()),
                                      texts(sub->ItemTable()), stats->StatisticsList(),
                                      grading->ObjectivePatternList(), grading->SubjectiveScoreList(),
                                      texts(t));

  const ScoreMatrix m = BuildScoreMatrix(fw);
  ASSERT_EQ(m.students, 5);
  ASSERT_EQ(m.items.size(), 3u);
  EXPECT_EQ(m.items[0].correct_option, 0);   // "a" names option A
  EXPECT_EQ(m.items[1].correct_option, -1);  // AB names none
  EXPECT_EQ(m.items[0].option_count, 3);
  // One row of three scores per student. The first gets 2, 1 and 7.456 rounded to 7.46; the
  // second's -2 counts as 0. "BA" earns nothing against AB, and neither does the single A, so
  // order and completeness both count.
  const std::vector<double> expected = {2, 1, 7.46, 0, 1, 0, 2, 0, 10, 0, 0, 3.5, 2, 1, 0};
  EXPECT_EQ(m.scores, expected);
  // Holds the chosen option as an index, 0 for A up to 2 for C, for the item with a single-letter
  // standard answer. The AB item and the subjective item have -1 throughout.
  EXPECT_EQ(m.choices, (std::vector<signed char>{0, -1, -1, 1, -1, -1, 0, -1, -1, 2, 0, -1, 0, -1, -1}));
  // Grading's totals rank the students.
  EXPECT_EQ(m.rank_totals, (std::vector<float>{10.46f, 1.0f, 12.0f, 3.5f, 3.0f}));
  // The item table's indices are taken over (objective groups of 2, subjective of 1).
  ASSERT_TRUE(m.items[0].difficulty && m.items[2].discrimination);
  // The page keeps its indices as float and the matrix as double, hence the cast. Item 2 of the
  // matrix is the first subjective one, so it is compared with index 0 on that page.
  EXPECT_FLOAT_EQ(static_cast<float>(*m.items[0].difficulty), obj->LastIndices()[0].difficulty);
  EXPECT_FLOAT_EQ(static_cast<float>(*m.items[2].discrimination), sub->LastIndices()[0].discrimination);

  const ReliabilityReport r = ComputeReliability(fw);
  EXPECT_EQ(r.students, 5);
  EXPECT_TRUE(r.alpha.has_value());
  EXPECT_EQ(before, std::make_tuple(texts(stats->ScoreTable()), texts(obj->ItemTable()),
                                    texts(sub->ItemTable()), stats->StatisticsList(),
                                    grading->ObjectivePatternList(), grading->SubjectiveScoreList(),
                                    texts(t)));
}

// CreateAllPages is left out on purpose, so there is no grading page to find. The result has to be
// an empty report with no alpha.
TEST(ReliabilityFromPages, WithoutGradingPageTheReportIsEmpty) {
  testing::ScriptedUi ui;
  PageFramework fw(ui);
  const ReliabilityReport r = ComputeReliability(fw);
  EXPECT_EQ(r.students, 0);
  EXPECT_EQ(r.items, 0);
  EXPECT_FALSE(r.alpha);
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// Compares without a tolerance: both ways of computing a report must give identical numbers, not
// merely close ones. Optional figures are equal if both are missing, so callers check separately
// that the important ones are present.
void ExpectSameReport(const ReliabilityReport& a, const ReliabilityReport& b) {
  EXPECT_EQ(a.students, b.students);
  EXPECT_EQ(a.items, b.items);
  EXPECT_EQ(a.dichotomous, b.dichotomous);
  EXPECT_EQ(a.mean, b.mean);
  EXPECT_EQ(a.sd, b.sd);
  EXPECT_EQ(a.alpha, b.alpha);
  EXPECT_EQ(a.sem, b.sem);
  EXPECT_EQ(a.skewness, b.skewness);
  EXPECT_EQ(a.kurtosis, b.kurtosis);
  EXPECT_EQ(a.group_size, b.group_size);
  // Stops the helper on different sizes, because the loop indexes both lists by the length of the
  // first.
  ASSERT_EQ(a.item_quality.size(), b.item_quality.size());
  for (std::size_t i = 0; i < a.item_quality.size(); ++i) {
    const ItemQuality& x = a.item_quality[i];
    const ItemQuality& y = b.item_quality[i];
    // Adds the item's key to every failure inside this pass of the loop.
    SCOPED_TRACE(x.key);
    EXPECT_EQ(x.key, y.key);
    EXPECT_EQ(x.mean, y.mean);
    EXPECT_EQ(x.difficulty, y.difficulty);
    EXPECT_EQ(x.discrimination, y.discrimination);
    EXPECT_EQ(x.item_rest_correlation, y.item_rest_correlation);
    EXPECT_EQ(x.low_discrimination, y.low_discrimination);
    EXPECT_EQ(x.difficulty_out_of_range, y.difficulty_out_of_range);
    EXPECT_EQ(x.other_upper, y.other_upper);
    EXPECT_EQ(x.other_lower, y.other_lower);
    ASSERT_EQ(x.options.size(), y.options.size());
    for (std::size_t o = 0; o < x.options.size(); ++o) {
      EXPECT_EQ(x.options[o].upper, y.options[o].upper);
      EXPECT_EQ(x.options[o].lower, y.options[o].lower);
      EXPECT_EQ(x.options[o].correct, y.options[o].correct);
      EXPECT_EQ(x.options[o].flagged, y.options[o].flagged);
    }
  }
}

// A graded exam of 300 students whose objective and subjective columns interleave, with keys
// of one and several letters in either case and score texts of every kind grading reads.
GradingPage* GradedExam(PageFramework& fw) {
  // The returned page is found through the framework, so the pointer must not be used beyond the
  // life of `fw`.
  CreateAllPages(fw);
  auto* grading = fw.FindPageAs<GradingPage>(kPageGrading);
  GridTable& t = grading->AnswerTable();
  struct Item {
    const char* key;
    int kind;
    const char* value;
    const char* standard;
    int options;
  };
  const Item items[] = {{"001-001", 0, "2", "a", 4},  {"002-001", 1, "10", "", 0},
                        {"001-002", 0, "1.5", "AB", 4}, {"001-003", 0, "3", "C", 3},
                        {"002-002", 1, "20", "", 0},  {"001-004", 0, "1", "d", 5}};
  const int k = static_cast<int>(std::size(items));
  t.SetColumnCount(k + 1);
  for (int c = 1; c <= k; ++c) {
    // Column 0 belongs to the student numbers, so table column c shows item c - 1.
    const Item& it = items[c - 1];
    t.SetItemText(0, c, it.key);
    t.SetItemData(0, c, it.kind);
    t.SetItemText(2, c, it.value);
    t.SetItemText(3, c, it.standard);
    t.SetItemData(3, c, it.options);
  }
  // Besides letters in both cases the pool has an empty answer, a question mark and letters beyond
  // the option count. The score pool adds empty and non-numeric text, an exponent, leading zeros
  // and 25, which exceeds both full scores.
  const char* answers[] = {"A", "a", "B", "C", "c", "D", "d", "E", "AB", "ba", "", "?", "Z"};
  const char* scores[] = {"7.456", "-2", "10", "3.5", "0", "", "abc", "12.25", "1e1", "19.99", "007.5", "25"};
  // The fixed seed gives the same exam on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int s = 0; s < 300; ++s) {
    const int r = t.InsertRow(std::to_string(1000 + s));
    // Skill from 0 to 9 ties a student's answers together: with skill 7 the standard answer is
    // taken in 7 of 10 draws. Without that link the items would hardly separate strong from weak
    // students.
    const int skill = static_cast<int>(random() % 10);
    for (int c = 1; c <= k; ++c) {
      const Item& it = items[c - 1];
      if (it.kind == 0) {
        const bool right = static_cast<int>(random() % 10) < skill;
        t.SetItemText(r, c, right ? it.standard : answers[random() % std::size(answers)]);
      } else {
        // Picks one of four neighbouring texts starting at the skill, wrapping at the end: skill 9
        // and draw 3 give 12, which becomes index 0.
        t.SetItemText(r, c, scores[(random() % 4 + static_cast<unsigned>(skill)) % std::size(scores)]);
      }
    }
  }
  grading->Grade();
  return grading;
}

TEST(ReliabilityFromPages, LastGradingRunGivesTheFiguresOfItsMatrix) {
  testing::ScriptedUi ui;
  PageFramework fw(ui);
  GradingPage* grading = GradedExam(fw);
  // The run's own patterns stand for the table just as long as the table is unchanged since
  // grading, so this condition comes first.
  ASSERT_TRUE(grading->GradedTableCurrent());
  const ReliabilityReport from_run = ComputeReliability(fw);
  ASSERT_EQ(from_run.students, 300);
  // Two reports that both lack these figures would also compare as equal, so they have to exist
  // before the comparison means anything.
  ASSERT_TRUE(from_run.alpha && from_run.kurtosis);
  // The left side comes from the pages after grading, the right side from a matrix built
  // explicitly; the shortcut must not alter a single figure.
  ExpectSameReport(from_run, ComputeReliability(BuildScoreMatrix(fw)));
  // Asked again (the printout, then the report), the same figures.
  ExpectSameReport(ComputeReliability(fw), from_run);
}

TEST(ReliabilityFromPages, AnswersEditedAfterGradingAreReadFromTheTable) {
  testing::ScriptedUi ui;
  PageFramework fw(ui);
  GradingPage* grading = GradedExam(fw);
  const ReliabilityReport graded = ComputeReliability(fw);
  GridTable& t = grading->AnswerTable();
  // Everybody now answers the first item right: its figures must change.
  for (int r = kAnswerHeaderRows; r < t.GetRowCount(); ++r) t.SetItemText(r, 1, "a");
  // A direct change of cells is enough to make the graded state outdated; no separate notice is
  // given to the page.
  EXPECT_FALSE(grading->GradedTableCurrent());
  const ReliabilityReport edited = ComputeReliability(fw);
  ExpectSameReport(edited, ComputeReliability(BuildScoreMatrix(fw)));
  // All 300 students now get the 2 points of the first item, so its mean is exactly 2. The old
  // mean below differs, which shows that the edit reached the figures.
  EXPECT_EQ(edited.item_quality[0].mean, 2.0);
  EXPECT_NE(graded.item_quality[0].mean, 2.0);
  // Graded again, the run's figures are those of the edited table.
  grading->Grade();
  ASSERT_TRUE(grading->GradedTableCurrent());
  ExpectSameReport(ComputeReliability(fw), ComputeReliability(BuildScoreMatrix(fw)));
}

}  // namespace
}  // namespace vorn
