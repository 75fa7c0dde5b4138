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
      {"A", "10.0001", "s 002-001: 得分 \"10.0001\" 高于满分 10"},  // a hair above, quickly read
      {"A", "9.99999", ""},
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

// Thousands of students are walked in chunks on several threads; the cells still come row by
// row, column by column, and the first kept are the first in the table.
TEST(ImpossibleAnswers, ManyRowsKeepTheTablesOrder) {
  GridTable t;
  TwoItems(t);
  const int students = 5000;
  for (int s = 0; s < students; ++s) AddRow(t, {"s" + std::to_string(s), "B", "5"});
  const int bad[] = {0, 2047, 2048, 4999};
  for (int s : bad) {
    t.SetItemText(kAnswerHeaderRows + s, 1, "E");
    t.SetItemText(kAnswerHeaderRows + s, 2, "12");
  }
  std::vector<CellId> cells;
  const ImpossibleAnswers found = FindImpossibleAnswers(t, 3, &cells);
  EXPECT_EQ(found.count, 8u);
  ASSERT_EQ(cells.size(), 8u);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(cells[i].row, kAnswerHeaderRows + bad[i / 2]) << i;
    EXPECT_EQ(cells[i].col, 1 + static_cast<int>(i % 2)) << i;
  }
  ASSERT_EQ(found.first.size(), 3u);
  EXPECT_EQ(found.first[2].student, "s2047");
}

TEST(TypedAnswers, LettersAreOrderedOtherTextsKeepTheirCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"ca", "AC"}, {"bba", "AB"}, {"D", "D"}, {"", ""}, {"7a", "7A"}, {"a c", "AC"}, {" b a ", "AB"}, {"7 a", "7A"}, {"甲b", "甲B"}};
  for (const auto& [typed, kept] : cases) EXPECT_EQ(NormaliseTypedAnswer(typed), kept) << typed;
}

TEST(StandardAnswers, FitTheirOptionCount) {
  struct Case {
    const char* answer;
    int options;
    bool fits;
  } cases[] = {{"A", 4, true}, {"", 0, true}, {"bd", 4, true}, {"E", 4, false},
               {"A", 0, false}, {"A1", 4, false}, {"Z", 26, true}};
  for (const Case& c : cases) EXPECT_EQ(StandardAnswerFits(c.answer, c.options), c.fits) << c.answer << c.options;

  PaperDefinition d;
  FillDefinition(d, {{"1", "1", "A", "2", "4"}, {"1", "2", "F", "2", "5"}}, {});
  EXPECT_EQ(InvalidStandardAnswerText(d.ObjectiveItems()),
            "客观题第 2 行 (小题 001-002) 的标准答案 \"F\" 超出 5 个选项, 请先在考试设置中改正");
  GridTable t;
  LayOut(t, d);
  EXPECT_EQ(InvalidKeyInAnswerTable(t), "小题 001-002 的标准答案 \"F\" 超出 5 个选项, 请先在考试设置中改正");
  d.ObjectiveItems().SetItemText(2, kObjAnswerCol, "E");
  EXPECT_EQ(InvalidStandardAnswerText(d.ObjectiveItems()), std::nullopt);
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
