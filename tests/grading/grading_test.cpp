// Marking and totalling: answer comparison, subjective fields, colours, the score table rows,
// the ordered lists, and two whole exams checked by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/thread_pool.h"

#include "grading/grading.h"
#include "grading/score_fields.h"
#include "support/grading_fixture.h"
#include "support/marking_view.h"

namespace vorn {
namespace {

using testing::AddRow;
using testing::FillDefinition;
using testing::LayOut;
using testing::MakeScoreTable;
using testing::MarkAndShow;

TEST(AnswerComparison, RightAnswersEarnTheScoreValue) {
  struct Case {
    const char* standard;
    const char* answer;
    bool right;
  } cases[] = {
      {"AB", "AB", true},   {"AB", "ab", true},  {"AB", "aB", true},
      {"AB", "BA", false},  {"AB", "A", false},  {"AB", "AB ", false},
      {"AB", " AB", false}, {"", "", true},      {"", "A", false},
      {"A", "", false},     {"甲", "甲", true},  {"é", "É", false},  // only A-Z fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "standard '" << c.standard << "' answer '" << c.answer << "'");
    PaperDefinition d;
    FillDefinition(d, {{"1", "1", c.standard, "2.5", "4"}}, {});
    GridTable t, scores;
    LayOut(t, d);
    MakeScoreTable(scores);
    AddRow(t, {"s", c.answer});
    GradingResult r = MarkAndShow(t, &scores);
    ASSERT_EQ(r.objective_patterns.size(), 1u);
    EXPECT_EQ(r.objective_patterns[0].second, c.right ? "1" : "0");
    EXPECT_EQ(scores.GetItemText(1, kScoreColObjective), c.right ? "2.50" : "0.00");
    EXPECT_EQ(t.GetItemFgColour(4, 1), c.right ? kDefaultColour : kDarkRed);
  }
}

TEST(SubjectiveScores, FieldsAndSums) {
  struct Case {
    const char* cell;
    const char* field;
    const char* s;  // column 3 of the score table
    bool over;      // full score 10
  } cases[] = {
      {"7.5", "007.50", "7.50", false},
      {"10", "010.00", "10.00", false},   // equal to the full score: not marked
      {"10.001", "010.00", "10.00", true},
      {"7.456", "007.46", "7.46", false},  // counts rounded to two decimals
      {"0.125", "000.12", "0.12", false},  // printf rounds the binary value, ties to even
      {"", "000.00", "0.00", false},
      {"abc", "000.00", "0.00", false},
      {" 3", "003.00", "3.00", false},
      {"3abc", "003.00", "3.00", false},
      {"-2", "000.00", "0.00", false},  // a negative score counts 0
      {"-25", "000.00", "0.00", false},  // also when "%0.2f" fills the six characters
      {"-0.5", "000.00", "0.00", false},
      {"1e1", "010.00", "10.00", false},
      {"100", "100.00", "100.00", true},
      {"1000", "1000.00", "1000.00", true},
      {"007", "007.00", "7.00", false},
      {".5", "000.50", "0.50", false},
      {"5.", "005.00", "5.00", false},
      {"1e999", "000.00", "0.00", true},  // no finite value: counted as 0, still marked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    PaperDefinition d;
    FillDefinition(d, {}, {{"2", "1", "10"}});
    GridTable t, scores;
    LayOut(t, d);
    MakeScoreTable(scores);
    AddRow(t, {"s", c.cell});
    GradingResult r = MarkAndShow(t, &scores);
    ASSERT_EQ(r.subjective_scores.size(), 1u);
    EXPECT_EQ(r.subjective_scores[0].second, c.field);
    EXPECT_EQ(scores.GetItemText(1, kScoreColSubjective), c.s);
    EXPECT_EQ(r.over_limit, c.over);
    EXPECT_EQ(t.GetItemBkColour(4, 1), c.over ? kLightRed : kDefaultColour);
    EXPECT_EQ(r.largest_score_value, 10);
  }
}

TEST(SubjectiveScores, LargestScoreValueIsTheTruncatedMaximum) {
  PaperDefinition d;
  FillDefinition(d, {{"1", "1", "A", "99", "4"}}, {{"2", "1", "5.9"}, {"2", "2", "10.2"}, {"2", "3", "7"}});
  GridTable t;
  LayOut(t, d);
  AddRow(t, {"s"});
  EXPECT_EQ(MarkAndShow(t, nullptr).largest_score_value, 10);
}

TEST(ScoreFields, SplitByItemNotByWidth) {
  struct Case {
    const char* text;
    std::vector<std::string> fields;
    std::vector<double> values;
  } cases[] = {
      {"", {}, {}},
      {"007.50010.00", {"007.50", "010.00"}, {7.5, 10}},
      {"1000.00007.50", {"1000.00", "007.50"}, {1000, 7.5}},
      {"0-2.00012345.67100.00", {"0-2.00", "012345.67", "100.00"}, {0, 12345.67, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto fields = SplitScoreFields(c.text);
    ASSERT_EQ(fields.size(), c.fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i], c.fields[i]);
      EXPECT_DOUBLE_EQ(ScoreFieldValue(fields[i]), c.values[i]);
    }
  }
  // "12345.67" is the field grading writes for 12345.67 (longer than six, never cut).
  EXPECT_EQ(ScoreField(12345.67), "12345.67");
  EXPECT_EQ(ScoreField(-0.001), "000.00");  // a negative score counts 0
}

TEST(Grading, NoStudentsLeavesEverythingEmpty) {
  PaperDefinition d;
  FillDefinition(d, {{"1", "1", "A", "2", "4"}}, {{"2", "1", "10"}});
  GridTable t, scores;
  LayOut(t, d);
  MakeScoreTable(scores);
  AddRow(scores, {"old row"});
  GradingResult r = MarkAndShow(t, &scores);
  EXPECT_EQ(scores.GetRowCount(), 1);  // the rows of the previous run are gone
  EXPECT_TRUE(r.objective_patterns.empty());
  EXPECT_TRUE(r.subjective_scores.empty());
  EXPECT_EQ(r.objective_columns, 0);
  EXPECT_EQ(r.largest_score_value, 0);
  EXPECT_FALSE(r.over_limit);
}

TEST(Grading, OnlyObjectiveOrOnlySubjectiveItems) {
  PaperDefinition obj;
  FillDefinition(obj, {{"1", "1", "A", "2", "4"}, {"1", "2", "B", "2", "4"}}, {});
  GridTable t;
  LayOut(t, obj);
  AddRow(t, {"s", "A", "C"});
  GradingResult r = MarkAndShow(t, nullptr);
  EXPECT_EQ(r.subjective_scores[0].second, "");
  EXPECT_EQ(r.objective_patterns[0].second, "10");
  EXPECT_EQ(r.largest_score_value, 0);
  EXPECT_EQ(r.objective_columns, 2);

  PaperDefinition sub;
  FillDefinition(sub, {}, {{"2", "1", "10"}});
  GridTable u;
  LayOut(u, sub);
  AddRow(u, {"s", "4"});
  r = MarkAndShow(u, nullptr);
  EXPECT_EQ(r.objective_patterns[0].second, "");
  EXPECT_EQ(r.objective_columns, 0);
}

// A sheet column that no item owns is no objective item that every empty answer gets right.
TEST(Grading, ExtraSheetColumnsAreNoItems) {
  PaperDefinition d;
  FillDefinition(d, {{"1", "1", "A", "2", "4"}}, {});
  GridTable t;
  LayOut(t, d);
  t.SetColumnCount(3);  // an imported sheet with one column more than the exam has items
  AddRow(t, {"s", "A", ""});
  AddRow(t, {"t", "B", "B"});
  GradingResult r = MarkAndShow(t, nullptr);
  EXPECT_EQ(r.objective_columns, 1);
  EXPECT_EQ(r.tallies.right_counts, (std::vector<std::uint32_t>{1}));
  ASSERT_EQ(r.students.size(), 2u);
  EXPECT_FLOAT_EQ(r.students[0].total, 2.0f);
  EXPECT_FLOAT_EQ(r.students[1].total, 0.0f);
  EXPECT_EQ(r.objective_patterns[0].second, "0");  // ascending: t first
  EXPECT_EQ(r.objective_patterns[1].second, "1");
  EXPECT_EQ(t.GetItemFgColour(5, 2), kDefaultColour);  // its answer is not marked wrong
}

TEST(Grading, ColoursFollowTheLatestRun) {
  PaperDefinition d;
  FillDefinition(d, {{"1", "1", "A", "2", "4"}}, {{"2", "1", "8"}});
  GridTable t;
  LayOut(t, d);
  AddRow(t, {"s", "B", "8.5"});
  MarkAndShow(t, nullptr);
  EXPECT_EQ(t.GetItemFgColour(4, 1), kDarkRed);
  EXPECT_EQ(t.GetItemBkColour(4, 2), kLightRed);
  EXPECT_EQ(t.GetItemBkColour(4, 1), kDefaultColour);
  t.SetItemText(4, 1, "a");
  t.SetItemText(4, 2, "8");
  MarkAndShow(t, nullptr);
  EXPECT_EQ(t.GetItemFgColour(4, 1), kDefaultColour);
  EXPECT_EQ(t.GetItemBkColour(4, 2), kDefaultColour);
}

TEST(Grading, SumsAreSinglePrecision) {
  // Three items of 0.3: adding in float gives 0.90000004, a double sum rounded once to float
  // gives 0.89999998. The ordered lists carry the float sum.
  PaperDefinition d;
  FillDefinition(d, {{"1", "1", "A", "0.3", "4"}, {"1", "2", "A", "0.3", "4"}, {"1", "3", "A", "0.3", "4"}},
                 {});
  GridTable t;
  LayOut(t, d);
  AddRow(t, {"s", "A", "A", "A"});
  GradingResult r = MarkAndShow(t, nullptr);
  EXPECT_EQ(r.objective_patterns[0].first, 0.90000003576278687f);
  EXPECT_NE(r.objective_patterns[0].first, static_cast<float>(0.3 + 0.3 + 0.3));
}

// The 10-student exam: three objective items (2, 3 and 5 points) and two subjective items
// (full scores 10 and 8). Every expected text below was worked out by hand.
class TenStudents : public ::testing::Test {
 protected:
  void SetUp() override {
    FillDefinition(d_, {{"1", "1", "A", "2", "4"}, {"1", "2", "BD", "3", "4"}, {"1", "3", "C", "5", "4"}},
                   {{"2", "1", "10"}, {"2", "2", "8"}});
    LayOut(t_, d_);
    MakeScoreTable(scores_);
    for (const auto& row : Rows()) AddRow(t_, row);
    result_ = MarkAndShow(t_, &scores_);
  }
  static const std::vector<std::vector<std::string>>& Rows() {
    static const std::vector<std::vector<std::string>> rows = {
        {"s01", "A", "BD", "C", "7.5", "8"},     {"s02", "a", "bd", "D", "10", "0"},
        {"s03", "B", "DB", "C", "3", "4.25"},    {"s04", "", "", "", "-2", ""},
        {"s05", "A", "BD", "C", "10", "8"},      {"s06", "A", "B", "C", "8.5", "2"},
        {"s07", "C", "BD", "C", "7.456", "0.5"}, {"s08", "A", "BD", "C", "11", "8"},
        {"s09", "A", "BD", "C ", "5", "0"},      {"s10", "a", "Bd", "c", "2.5", "2.5"},
    };
    return rows;
  }
  // Marks rows [first, last) of Rows() in a table of their own.
  GradingResult MarkRange(std::size_t first, std::size_t last) const {
    GridTable t;
    LayOut(t, d_);
    for (std::size_t i = first; i < last; ++i) AddRow(t, Rows()[i]);
    return MarkAndShow(t, nullptr);
  }
  PaperDefinition d_;
  GridTable t_, scores_;
  GradingResult result_;
};

TEST_F(TenStudents, ScoreTable) {
  const std::vector<std::vector<std::string>> expected = {
      {"s01", "10.00", "39.22%", "15.50", "60.78%", "25.50"},
      {"s02", "5.00", "33.33%", "10.00", "66.67%", "15.00"},
      {"s03", "5.00", "40.82%", "7.25", "59.18%", "12.25"},
      {"s04", "0.00", "0.00%", "0.00", "0.00%", "0.00"},
      {"s05", "10.00", "35.71%", "18.00", "64.29%", "28.00"},
      {"s06", "7.00", "40.00%", "10.50", "60.00%", "17.50"},
      {"s07", "8.00", "50.13%", "7.96", "49.87%", "15.96"},
      {"s08", "10.00", "34.48%", "19.00", "65.52%", "29.00"},
      {"s09", "5.00", "50.00%", "5.00", "50.00%", "10.00"},
      {"s10", "10.00", "66.67%", "5.00", "33.33%", "15.00"},
  };
  ASSERT_EQ(scores_.GetRowCount(), 11);
  for (int i = 0; i < 10; ++i) {
    auto row = testing::RowTexts(scores_, i + 1);
    row.resize(6);
    EXPECT_EQ(row, expected[i]) << "student " << i + 1;
    EXPECT_EQ(scores_.GetItemText(i + 1, kScoreColRank), "");
  }
}

TEST_F(TenStudents, TypedScoresPerStudentInRowOrder) {
  const float s07 = 0.0f + 7.46f + 0.5f;  // the fields as they read back, added in float
  const std::vector<StudentScore> expected = {
      {10, 15.5f, 25.5f}, {5, 10, 15},   {5, 7.25f, 12.25f}, {0, 0, 0},  {10, 18, 28},
      {7, 10.5f, 17.5f},  {8, s07, s07 + 8}, {10, 19, 29},     {5, 5, 10}, {10, 5, 15},
  };
  EXPECT_EQ(result_.students, expected);
  // The score table shows exactly these values.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    EXPECT_EQ(scores_.GetItemText(row, kScoreColObjective), Fixed2(result_.students[i].objective)) << i;
    EXPECT_EQ(scores_.GetItemText(row, kScoreColSubjective), Fixed2(result_.students[i].subjective)) << i;
    EXPECT_EQ(scores_.GetItemText(row, kScoreColTotal), Fixed2(result_.students[i].total)) << i;
  }
  // Marking without a score table gives the same typed result.
  EXPECT_EQ(MarkAndShow(t_, nullptr).students, expected);
}

TEST_F(TenStudents, RangesMarkedApartAndMergedInOrderGiveTheWholeRun) {
  // Ties (s02 and s10 both total 15) cross some of the splits.
  const std::vector<std::vector<std::size_t>> splits = {{0, 10}, {0, 1, 10}, {0, 5, 10}, {0, 9, 10},
                                                        {0, 3, 4, 8, 10}, {0, 0, 6, 10, 10}};
  const GradingResult whole = MarkAndShow(t_, nullptr);
  // s08's 11 of 10 is the one score over its limit: student 7, first of two subjective columns.
  EXPECT_EQ(whole.over_limit_cells, (std::vector<std::uint32_t>{7 * 2 + 0}));
  for (const auto& split : splits) {
    GradingResult merged;
    for (std::size_t i = 0; i + 1 < split.size(); ++i) {
      ASSERT_TRUE(MergeNextRange(merged, MarkRange(split[i], split[i + 1])));
    }
    const std::string at = "split at " + ::testing::PrintToString(split);
    EXPECT_EQ(merged.students, whole.students) << at;
    EXPECT_EQ(merged.objective_patterns, whole.objective_patterns) << at;
    EXPECT_EQ(merged.subjective_scores, whole.subjective_scores) << at;
    EXPECT_EQ(merged.largest_score_value, whole.largest_score_value) << at;
    EXPECT_EQ(merged.over_limit, whole.over_limit) << at;
    EXPECT_EQ(merged.objective_columns, whole.objective_columns) << at;
    EXPECT_EQ(merged.over_limit_cells, whole.over_limit_cells) << at;
    const MarkingTallies& m = merged.tallies;
    const MarkingTallies& w = whole.tallies;
    EXPECT_EQ(m.students, w.students) << at;
    EXPECT_EQ(m.option_counts, w.option_counts) << at;
    EXPECT_EQ(m.right_counts, w.right_counts) << at;
    EXPECT_EQ(m.whole_range, w.whole_range) << at;
    EXPECT_EQ(m.whole_counts, w.whole_counts) << at;
    EXPECT_EQ(m.field_values, w.field_values) << at;
    EXPECT_EQ(m.ranked_students, w.ranked_students) << at;
  }
}

TEST_F(TenStudents, RangesOfAnotherLayoutAreNotMerged) {
  GradingResult merged = MarkRange(0, 5);
  PaperDefinition other;
  FillDefinition(other, {{"1", "1", "A", "2", "4"}}, {});
  GridTable t;
  LayOut(t, other);
  AddRow(t, {"x", "A"});
  EXPECT_FALSE(MergeNextRange(merged, MarkAndShow(t, nullptr)));
  EXPECT_EQ(merged.tallies.students, 5);
  EXPECT_EQ(merged.students.size(), 5u);
}

TEST_F(TenStudents, OrderedListsAscendWithTiesInRowOrder) {
  const std::vector<std::tuple<float, std::string, std::string>> expected = {
      {0.0f, "000", "000.00000.00"} /* -2 counts 0 */, {10.0f, "110", "005.00000.00"},
      {12.25f, "001", "003.00004.25"},  {15.0f, "110", "010.00000.00"},  // s02 before s10
      {15.0f, "111", "002.50002.50"},   {15.96f, "011", "007.46000.50"},
      {17.5f, "101", "008.50002.00"},   {25.5f, "111", "007.50008.00"},
      {28.0f, "111", "010.00008.00"},   {29.0f, "111", "011.00008.00"},
  };
  ASSERT_EQ(result_.objective_patterns.size(), 10u);
  ASSERT_EQ(result_.subjective_scores.size(), 10u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(result_.objective_patterns[i].first, std::get<0>(expected[i]));
    EXPECT_EQ(result_.objective_patterns[i].second, std::get<1>(expected[i]));
    EXPECT_EQ(result_.subjective_scores[i].first, result_.objective_patterns[i].first);
    EXPECT_EQ(result_.subjective_scores[i].second, std::get<2>(expected[i]));
  }
}

TEST_F(TenStudents, FlagsAndColours) {
  EXPECT_TRUE(result_.over_limit);  // s08 has 11 of 10
  EXPECT_EQ(result_.largest_score_value, 10);
  EXPECT_EQ(result_.objective_columns, 3);
  struct Mark {
    int row, col;
    bool fg_red, bg_red;
  } marks[] = {
      {6, 1, true, false},   // s03 B
      {6, 2, true, false},   // s03 DB (order matters)
      {6, 3, false, false},  // s03 C
      {12, 3, true, false},  // s09 "C " with a blank
      {11, 4, false, true},  // s08 11 > 10
      {9, 4, false, false},  // s06 8.5 <= 10
      {4, 5, false, false},  // s01 8 of 8
      {7, 4, false, false},  // s04 -2 is not over the limit
  };
  for (const Mark& m : marks) {
    SCOPED_TRACE(::testing::Message() << m.row << "," << m.col);
    EXPECT_EQ(t_.GetItemFgColour(m.row, m.col), m.fg_red ? kDarkRed : kDefaultColour);
    EXPECT_EQ(t_.GetItemBkColour(m.row, m.col), m.bg_red ? kLightRed : kDefaultColour);
  }
}

TEST_F(TenStudents, SecondRunGivesTheSameResults) {
  GradingResult again = MarkAndShow(t_, &scores_);
  EXPECT_EQ(again.objective_patterns, result_.objective_patterns);
  EXPECT_EQ(again.subjective_scores, result_.subjective_scores);
  EXPECT_EQ(scores_.GetRowCount(), 11);
}

// Re-marking keeps score rows that read as they would be written and rewrites the others:
// after an answer changes, a score row is coloured and a rank text is typed, the table
// must hold exactly what marking a fresh table gives.
TEST_F(TenStudents, SecondRunRewritesOnlyWhatDiffers) {
  t_.SetItemText(4, 1, "B");                   // s01 loses item 1
  t_.SetItemText(6, 1, "A");                   // s03 gains it
  t_.SetItemText(11, 4, "10");                 // s08 is no longer over the limit
  t_.SetItemText(5, 0, "s02-with-a-long-id");  // a number kept outside the 8 bytes
  scores_.SetItemBkColour(3, 1, kDarkRed);     // s03's row has colours of its own
  scores_.SetItemText(6, kScoreColRank, "9");  // s06's row has a text marking never writes
  MarkAndShow(t_, &scores_, std::move(result_));
  GridTable fresh;
  MakeScoreTable(fresh);
  MarkAndShow(t_, &fresh);
  ASSERT_EQ(scores_.GetRowCount(), fresh.GetRowCount());
  for (int r = 1; r < fresh.GetRowCount(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(testing::RowTexts(scores_, r), testing::RowTexts(fresh, r));
    EXPECT_TRUE(scores_.RowAttrIndices(r).empty());
  }
  EXPECT_EQ(scores_.GetItemText(1, kScoreColObjective), "8.00");
  // The colours follow the new marks; the cells around them keep theirs.
  EXPECT_EQ(t_.GetItemFgColour(4, 1), kDarkRed);
  EXPECT_EQ(t_.GetItemFgColour(6, 1), kDefaultColour);
  EXPECT_EQ(t_.GetItemBkColour(11, 4), kDefaultColour);
  EXPECT_EQ(t_.GetItemFgColour(6, 3), kDefaultColour);
  EXPECT_EQ(t_.GetItemFgColour(12, 3), kDarkRed);
  EXPECT_EQ(scores_.GetItemText(2, kScoreColId), "s02-with-a-long-id");
  // Unchanged once more, the long number still compares equal and stays.
  MarkAndShow(t_, &scores_);
  EXPECT_EQ(scores_.GetItemText(2, kScoreColId), "s02-with-a-long-id");
}

TEST(Grading, OneStudentExam) {
  PaperDefinition d;
  FillDefinition(d, {{"1", "1", "C", "60", "4"}}, {{"2", "1", "40"}});
  GridTable t, scores;
  LayOut(t, d);
  MakeScoreTable(scores);
  AddRow(t, {"0001", "c", "39.5"});
  GradingResult r = MarkAndShow(t, &scores);
  auto row = testing::RowTexts(scores, 1);
  row.resize(6);
  EXPECT_EQ(row, (std::vector<std::string>{"0001", "60.00", "60.30%", "39.50", "39.70%", "99.50"}));
  ASSERT_EQ(r.objective_patterns.size(), 1u);
  EXPECT_EQ(r.objective_patterns[0], (ScoreList::Entry{99.5f, "1"}));
  EXPECT_EQ(r.subjective_scores[0], (ScoreList::Entry{99.5f, "039.50"}));
  EXPECT_EQ(r.largest_score_value, 40);
  EXPECT_FALSE(r.over_limit);
}

TEST(ScoreFields, FloatFixed2WritesWhatPrintfWrites) {
  std::vector<float> values = {0.0f,   -0.0f,    0.125f,  0.375f,   2.675f,  1.005f, -0.001f,
                               -2.5f,  99.995f,  1e-40f,  123456.78f, 1e14f, 9.99e14f, 1e15f,
                               3e38f,  -3e38f,   INFINITY, -INFINITY, NAN,    0.005f, 1e7f + 0.5f};
  // Every float with up to two decimals below 1000, and a spread of bit patterns.
  for (int h = 0; h <= 100000; h += 7) values.push_back(static_cast<float>(h) / 100.0f);
  std::uint32_t bits = 12345;
  for (int i = 0; i < 200000; ++i) {
    bits = bits * 1664525u + 1013904223u;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);
  }
  for (float v : values) {
    char buf[kFloatFixed2Room];
    const std::string got(buf, FormatFloatFixed2(v, buf));
    ASSERT_EQ(got, Fixed2(v)) << "bits " << std::hex << std::bit_cast<std::uint32_t>(v);
  }
}

// The objective total is the single-precision sum in column order, however the marking gets
// there: whole multiples of a power of two are summed in integers, other score values in float.
TEST(Grading, ObjectiveSumsEqualTheColumnOrderFloatSum) {
  const std::vector<std::vector<std::string>> score_sets = {
      {"0.5", "1", "2.5", "0.25", "3"},       // halves and quarters: summed exactly
      {"0.3", "0.3", "0.3", "0.3", "0.3"},   // rounding in every addition
      {"0.1", "0.001", "7", "1e-3", "2.2"},
      {"1e30", "1e30", "-1e30", "1", "1e-30"},
      {"3e38", "3e38", "-3e38", "1", "2"},   // overflows in float on the way
      {"-1", "2", "-0.5", "0", "-0"},
      {"8388608", "8388608", "1", "1", "0.5"},  // beyond 24 bits together
      {"1e39", "-1e39", "1", "2", "0.5"},       // infinite scores: some totals are NaN
  };
  std::uint32_t seed = 7;
  for (const auto& scores : score_sets) {
    SCOPED_TRACE(scores[0] + " " + scores[1] + " " + scores[2]);
    PaperDefinition d;
    std::vector<testing::ObjectiveItem> items;
    for (std::size_t k = 0; k < scores.size(); ++k)
      items.push_back({"1", std::to_string(k + 1), "B", scores[k], "4"});
    FillDefinition(d, items, {});
    GridTable t, table;
    LayOut(t, d);
    MakeScoreTable(table);
    std::vector<float> expected;
    for (int s = 0; s < 40; ++s) {
      std::vector<std::string> row = {"s" + std::to_string(s)};
      float sum = 0.0f;
      for (std::size_t k = 0; k < scores.size(); ++k) {
        seed = seed * 1103515245u + 12345u;
        const bool right = (seed >> 16) & 1;
        row.push_back(right ? ((seed >> 17) & 1 ? "b" : "B") : "C");
        if (right) sum = sum + FloatValue(scores[k]);
      }
      AddRow(t, row);
      expected.push_back(sum);
    }
    const GradingResult r = MarkAndShow(t, &table);
    for (int s = 0; s < 40; ++s) {
      EXPECT_EQ(table.GetItemText(1 + s, kScoreColObjective), Fixed2(expected[s])) << s;
    }
    std::vector<float> ranked;
    for (const auto& entry : r.objective_patterns) ranked.push_back(entry.first);
    std::vector<float> sorted = expected;
    std::stable_sort(sorted.begin(), sorted.end(), [](float a, float b) {
      return (std::isnan(a) ? INFINITY : a) < (std::isnan(b) ? INFINITY : b);
    });
    ASSERT_EQ(ranked.size(), sorted.size());
    for (std::size_t i = 0; i < ranked.size(); ++i)
      EXPECT_EQ(std::bit_cast<std::uint32_t>(ranked[i]), std::bit_cast<std::uint32_t>(sorted[i])) << i;
  }
}

TEST(AnswerComparison, LongStandardAnswersAndLongAnswers) {
  struct Case {
    const char* standard;
    const char* answer;
    bool right;
  } cases[] = {
      {"ABCDEFGH", "abcdefgh", true},  {"ABCDEFGH", "ABCDEFG", false},
      {"ABCDEFG", "abcdefg", true},    {"ABCDEFG", "ABCDEFGH", false},
      {"ABCDEFGHIJ", "ABCDEFGHIK", false}, {"甲乙丙", "甲乙丙", true},
      {"A", "A\x01", false},           {"A1", "a1", true},
      {"{", "[", false},  // '[' | 0x20 is '{', but only letters fold
      {"`", "@", false},      {"1", "\x11", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.standard << " / " << c.answer);
    PaperDefinition d;
    FillDefinition(d, {{"1", "1", c.standard, "1", "4"}, {"1", "2", "A", "2", "4"}}, {});
    GridTable t;
    LayOut(t, d);
    AddRow(t, {"s", c.answer, "A"});
    const GradingResult r = MarkAndShow(t, nullptr);
    EXPECT_EQ(r.objective_patterns[0].second, c.right ? "11" : "01");
    EXPECT_EQ(r.objective_patterns[0].first, c.right ? 3.0f : 2.0f);
    EXPECT_EQ(t.GetItemFgColour(4, 1), c.right ? kDefaultColour : kDarkRed);
  }
}

TEST(Grading, RegradingRefillsTheScoreTableAndKeepsOtherAttributes) {
  PaperDefinition d;
  FillDefinition(d, {{"1", "1", "A", "2", "4"}}, {{"2", "1", "5"}});
  GridTable t, table;
  LayOut(t, d);
  MakeScoreTable(table);
  for (int s = 0; s < 6; ++s) AddRow(t, {"s" + std::to_string(s), s % 2 ? "A" : "B", "6"});
  t.SetItemFormat(5, 1, TextFormat::kLeft);
  GradingResult first = MarkAndShow(t, &table);
  EXPECT_EQ(t.GetItemFormat(5, 1), TextFormat::kLeft) << "marking changes colours only";
  EXPECT_EQ(t.GetItemFgColour(4, 1), kDarkRed);
  EXPECT_EQ(t.GetItemBkColour(4, 2), kLightRed);
  const GradingResult copy = first;
  // Leftovers of a statistics run and a focus on a student row.
  table.InsertRow("----------");
  table.SetItemText(3, kScoreColRank, "1");
  table.SetFocusCell(3, 2);
  t.DeleteRows(8, 9);  // two students fewer
  const GradingResult again = MarkAndShow(t, &table, std::move(first));
  EXPECT_TRUE(first.objective_patterns.empty());
  ASSERT_EQ(table.GetRowCount(), 5);
  EXPECT_EQ(table.GetItemText(3, kScoreColRank), "") << "a refilled row starts empty";
  EXPECT_FALSE(table.GetFocusCell().IsValid());
  ASSERT_EQ(copy.objective_patterns.size(), 6u);
  EXPECT_EQ(again.objective_patterns,
            (ScoreList{{6.0f, "0"}, {6.0f, "0"}, {8.0f, "1"}, {8.0f, "1"}}));
  EXPECT_EQ(again.subjective_scores,
            (ScoreList{{6.0f, "006.00"}, {6.0f, "006.00"}, {8.0f, "006.00"}, {8.0f, "006.00"}}));
  EXPECT_TRUE(again.over_limit);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(table.GetItemText(1 + s, kScoreColId), "s" + std::to_string(s));
    EXPECT_EQ(table.GetItemText(1 + s, kScoreColTotal), s % 2 ? "8.00" : "6.00");
  }
}

// 1,100 students over two ranges of marking, two subjective items; some scores of 1000 or more
// make fields of seven characters, on both sides of the ranges' border.
void LongFieldExam(GridTable& t, bool long_fields) {
  PaperDefinition d;
  FillDefinition(d, {{"1", "1", "A", "1", "4"}}, {{"2", "1", "2000"}, {"2", "2", "10"}});
  LayOut(t, d);
  for (int s = 0; s < 1100; ++s) {
    const bool is_long = long_fields && (s == 3 || s == 1023 || s == 1024 || s == 1099);
    AddRow(t, {"s" + std::to_string(s), s % 3 ? "A" : "B", is_long ? "1234.5" : std::to_string(s % 7), "2.5"});
  }
}

TEST(Grading, FieldsOfSevenCharactersAmongSixCharacterOnes) {
  GridTable t;
  LongFieldExam(t, true);
  const GradingResult r = MarkStudents(t);
  const ScoreList& scores = r.subjective_scores;
  ASSERT_EQ(scores.Students(), 1100u);
  for (std::size_t s = 0; s < 1100; ++s) {
    const bool is_long = s == 3 || s == 1023 || s == 1024 || s == 1099;
    const std::string first = is_long ? "1234.50" : "00" + std::to_string(s % 7) + ".00";
    EXPECT_EQ(scores.TextOf(s), first + "002.50") << s;
  }
  ASSERT_EQ(scores.size(), 1100u);
  for (std::size_t rank = 0; rank < scores.size(); ++rank) {
    const std::uint32_t s = r.tallies.ranked_students[rank];
    EXPECT_EQ(scores[rank].second, scores.TextOf(s));
    EXPECT_EQ(scores[rank].first, r.students[s].total);
    EXPECT_EQ(r.objective_patterns[rank].second, s % 3 ? "1" : "0");
  }
  EXPECT_EQ(scores.back().second, "1234.50002.50");
}

// A run lends its storage to the next one whatever the shapes of the two: the result is that of
// a marking into new storage.
TEST(Grading, MarkingIntoTheStorageOfAnotherRunGivesTheSameResult) {
  GridTable with_long, without_long, small;
  LongFieldExam(with_long, true);
  LongFieldExam(without_long, false);
  PaperDefinition d;
  FillDefinition(d, {{"1", "1", "A", "1", "4"}, {"1", "2", "B", "1", "4"}, {"1", "3", "C", "1", "4"}}, {});
  LayOut(small, d);
  AddRow(small, {"x", "A", "B", "D"});
  const GridTable* tables[] = {&with_long, &without_long, &small};
  for (const GridTable* earlier : tables) {
    for (const GridTable* later : tables) {
      const GradingResult fresh = MarkStudents(*later);
      const GradingResult lent = MarkStudents(*later, MarkStudents(*earlier));
      EXPECT_EQ(lent.objective_patterns, fresh.objective_patterns);
      EXPECT_EQ(lent.subjective_scores, fresh.subjective_scores);
      EXPECT_EQ(lent.students, fresh.students);
      EXPECT_EQ(lent.tallies.ranked_students, fresh.tallies.ranked_students);
      EXPECT_EQ(lent.tallies.field_values, fresh.tallies.field_values);
      EXPECT_EQ(lent.tallies.option_counts, fresh.tallies.option_counts);
      EXPECT_EQ(lent.over_limit_cells, fresh.over_limit_cells);
      for (std::size_t s = 0; s < fresh.subjective_scores.Students(); ++s)
        ASSERT_EQ(lent.subjective_scores.TextOf(s), fresh.subjective_scores.TextOf(s)) << s;
    }
  }
}

// The colours are painted by ranges of rows side by side: on any number of threads every cell
// gets the colours of its mark, rows with colours of their own and rows without alike.
TEST(Grading, ColoursOnSeveralThreadsAreThoseOfOneThread) {
  auto paint = [](int threads, GridTable& t) {
    LongFieldExam(t, false);
    // Rows painted before: an orange one (a colour the marking does not make) and red ones.
    for (int r = kAnswerHeaderRows; r < t.GetRowCount(); r += 97) t.SetItemFgColour(r, 1, kDarkOrange);
    for (int r = kAnswerHeaderRows + 5; r < t.GetRowCount(); r += 131) t.SetItemBkColour(r, 3, kLightRed);
    // Scores over their limit, some on the rows of a range's border.
    for (int r : {kAnswerHeaderRows + 511, kAnswerHeaderRows + 512, kAnswerHeaderRows + 1023, kAnswerHeaderRows + 1099})
      t.SetItemText(r, 3, "11");
    SetThreadCount(threads);
    const GradingResult r = MarkStudents(t);
    PaintMarking(t, r);
    SetThreadCount(0);
    return r;
  };
  GridTable one, many;
  const GradingResult marked = paint(1, one);
  paint(8, many);
  EXPECT_EQ(marked.over_limit_cells.size(), 4u);
  for (int r = kAnswerHeaderRows; r < one.GetRowCount(); ++r) {
    const std::size_t s = static_cast<std::size_t>(r - kAnswerHeaderRows);
    const bool wrong = marked.objective_patterns.TextOf(s) == "0";
    ASSERT_EQ(one.GetItemFgColour(r, 1), wrong ? kDarkRed : kDefaultColour) << r;
    const bool over = std::binary_search(marked.over_limit_cells.begin(), marked.over_limit_cells.end(), s * 2 + 1);
    ASSERT_EQ(one.GetItemBkColour(r, 3), over ? kLightRed : kDefaultColour) << r;
    for (int c = 0; c < one.GetColumnCount(); ++c) {
      ASSERT_EQ(many.GetItemFgColour(r, c), one.GetItemFgColour(r, c)) << r << "," << c;
      ASSERT_EQ(many.GetItemBkColour(r, c), one.GetItemBkColour(r, c)) << r << "," << c;
    }
  }
}

}  // namespace
}  // namespace vorn
