// Answers that cannot be right: which cells are found, in which order, and how they are named.

#include "grading/answer_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/thread_pool.h"
#include "grading/grading.h"
#include "support/grading_fixture.h"

namespace vorn {
namespace {

using testing::AddRow;
using testing::FillDefinition;
using testing::LayOut;

// 001-001: four options (A-D); 002-001: at most 10 points.
void TwoItems(GridTable& t) {
  PaperDefinition d;
  FillDefinition(d, {{"1", "1", "A", "2", "4"}}, {{"2", "1", "10"}});
  LayOut(t, d);
}

TEST(ImpossibleAnswers, EachKindOfCell) {
  struct Case {
    const char* objective;
    const char* subjective;
    const char* described;  // empty: nothing found
  };
  const Case cases[] = {
      {"A", "10", ""},
      {"", "", ""},                                   // not answered
      {"abcd", "0", ""},                              // either case, several letters
      {"ABCDE", "7.5", "s 001-001: 答案 \"ABCDE\" 超出 4 个选项"},
      {"A B", "7", "s 001-001: 答案 \"A B\" 含选项字母以外的字符"},
      {"甲", "7", "s 001-001: 答案 \"甲\" 含选项字母以外的字符"},
      {"A", "10.01", "s 002-001: 得分 \"10.01\" 高于满分 10"},
      {"A", "-25", "s 002-001: 得分 \"-25\" 是负数，按 0 分计"},
      {"A", "-0.5", "s 002-001: 得分 \"-0.5\" 是负数，按 0 分计"},
      {"A", "abc", "s 002-001: 得分 \"abc\" 不是数字，按 0 分计"},
      {"A", "3abc", "s 002-001: 得分 \"3abc\" 不是数字，按 0 分计"},
      {"A", "1e999", "s 002-001: 得分 \"1e999\" 不是数字，按 0 分计"},
      {"A", " 8 ", ""},
      {"A", "1e1", ""},
      {"A", "这是一段很长很长很长很长很长很长很长的文字", "s 002-001: 得分 \"这是一段很长很长很长很长很长很长很长的文…\" 不是数字，按 0 分计"},
  };
  for (const Case& c : cases) {
    GridTable t;
    TwoItems(t);
    AddRow(t, {"s", c.objective, c.subjective});
    const ImpossibleAnswers found = FindImpossibleAnswers(t);
    if (*c.described == '\0') {
      EXPECT_EQ(found.count, 0u) << c.objective << " / " << c.subjective;
      continue;
    }
    ASSERT_EQ(found.count, 1u) << c.objective << " / " << c.subjective;
    EXPECT_EQ(DescribeImpossibleAnswer(found.first[0]), c.described);
  }
}

TEST(ImpossibleAnswers, RowByRowTheFirstKeptAndAllCounted) {
  GridTable t;
  TwoItems(t);
  AddRow(t, {"s1", "E", "11"});
  AddRow(t, {"s2", "A", "5"});
  AddRow(t, {"s3", "Z", "-1"});
  const ImpossibleAnswers found = FindImpossibleAnswers(t, 3);
  EXPECT_EQ(found.count, 4u);
  ASSERT_EQ(found.first.size(), 3u);
  EXPECT_EQ(found.first[0].student + found.first[0].key, "s1001-001");
  EXPECT_EQ(found.first[1].student + found.first[1].key, "s1002-001");
  EXPECT_EQ(found.first[2].student + found.first[2].key, "s3001-001");
  EXPECT_EQ(found.first[2].problem, AnswerProblem::kBeyondOptions);
}

TEST(ImpossibleAnswers, ManyStudentsOnAnyThreadCountGiveTheFirstRowByRowAndCountAll) {
  // Thousands of students are looked at in ranges side by side. The same score text is above
  // one item's maximum and within the other's; the first cells kept must still be the first
  // of the table, whatever the thread count.
  PaperDefinition d;
  FillDefinition(d, {{"1", "1", "A", "2", "4"}}, {{"2", "1", "10"}, {"2", "2", "5"}});
  GridTable t;
  LayOut(t, d);
  std::size_t expected = 0;
  std::vector<std::string> first;
  for (int s = 0; s < 9000; ++s) {
    const std::string number = "s" + std::to_string(s);
    const bool wrong_letter = s % 2500 == 7;
    const char* score = s % 1000 == 999 ? "7" : "3";  // 7 is above 002-002's 5 points only
    AddRow(t, {number, wrong_letter ? "AE" : "B", score, score});
    if (wrong_letter) {
      ++expected;
      if (first.size() < 4) first.push_back(number + "001-001");
    }
    if (*score == '7') {
      ++expected;
      if (first.size() < 4) first.push_back(number + "002-002");
    }
  }
  for (const int threads : {1, 8}) {
    SetThreadCount(threads);
    const ImpossibleAnswers found = FindImpossibleAnswers(t, 4);
    EXPECT_EQ(found.count, expected) << threads << " threads";
    std::vector<std::string> seen;
    for (const ImpossibleAnswer& a : found.first) seen.push_back(a.student + a.key);
    EXPECT_EQ(seen, first) << threads << " threads";
  }
  SetThreadCount(0);
}

TEST(ImpossibleAnswers, SheetColumnsOfNoItemAreNotLookedAt) {
  GridTable t;
  TwoItems(t);
  t.SetColumnCount(4);  // a column the imported sheet had beyond the items
  AddRow(t, {"s", "A", "5", "whatever"});
  EXPECT_EQ(FindImpossibleAnswers(t).count, 0u);
}

TEST(ImpossibleAnswers, ANegativeScoreCountsLikeZero) {
  // Two tables that differ only in -25 against 0: the same marking.
  GridTable negative, zero;
  TwoItems(negative);
  TwoItems(zero);
  AddRow(negative, {"s1", "A", "-25"});
  AddRow(zero, {"s1", "A", "0"});
  for (GridTable* t : {&negative, &zero}) AddRow(*t, {"s2", "B", "9"});
  const GradingResult a = MarkStudents(negative);
  const GradingResult b = MarkStudents(zero);
  EXPECT_EQ(a.students, b.students);
  EXPECT_EQ(a.subjective_scores, b.subjective_scores);
  EXPECT_EQ(a.tallies.whole_counts, b.tallies.whole_counts);
  EXPECT_EQ(a.tallies.field_values, b.tallies.field_values);
  EXPECT_FALSE(a.over_limit);
}

}  // namespace
}  // namespace vorn
