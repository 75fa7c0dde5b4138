// Answers that cannot be right: which cells are found, in which order, and how they are named.

#include "grading/answer_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/thread_pool.h"
#include "exam/exam_workbook.h"
#include "grading/grading.h"
#include "support/grading_fixture.h"
#include "xls/xls_source.h"
#include "xls/xls_workbook.h"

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

// Hands the sheets on unchanged, but is no .xls source: the load reads it in one pass.
class OnePassSource final : public WorkbookSource {
 public:
  explicit OnePassSource(WorkbookSource& inner) : inner_(inner) {}
  std::size_t SheetCount() const override { return inner_.SheetCount(); }
  std::string SheetName(std::size_t index) const override { return inner_.SheetName(index); }
  WorkbookStatus ReadSheet(std::size_t index, SheetVisitor& visitor) override {
    return inner_.ReadSheet(index, visitor);
  }

 private:
  WorkbookSource& inner_;
};

std::vector<std::string> Described(const ImpossibleAnswers& found) {
  std::vector<std::string> out;
  for (const ImpossibleAnswer& a : found.first)
    out.push_back(std::to_string(a.row) + "," + std::to_string(a.col) + " " + DescribeImpossibleAnswer(a));
  return out;
}

// What is gathered while a sheet is read is what a walk of the filled table finds, for a sheet
// read in one pass and one read in blocks on several threads; a load that stopped short or a
// table whose items changed since gives nothing, so that the table is walked after all.
TEST(ImpossibleAnswers, GatheredWhileTheSheetIsReadAsAWalkOfTheTableFindsThem) {
  PaperDefinition d;
  std::vector<testing::ObjectiveItem> objective;
  for (int i = 1; i <= 30; ++i) objective.push_back({"1", std::to_string(i), "A", "2", "4"});
  std::vector<testing::SubjectiveItem> subjective;
  for (int i = 1; i <= 10; ++i) subjective.push_back({"2", std::to_string(i), "10"});
  FillDefinition(d, objective, subjective);
  GridTable layout;
  LayOut(layout, d);
  const int cols = layout.GetColumnCount();
  ASSERT_EQ(cols, 41);

  XlsWorkbook book;
  book.CreateBlank(3);
  XlsWorksheet& sheet = *book.SheetAt(0);
  sheet.CellAt(0, 0)->SetText("考号");
  for (int c = 1; c < cols; ++c) sheet.CellAt(0, static_cast<unsigned>(c))->SetText(layout.GetItemText(kAnswerKeyRow, c));
  const char* objective_answers[] = {"A", "BD", "", "E", "A1", "abcd", "C"};
  const char* subjective_answers[] = {"7", "10", "11", "-1", "abc", "9.5", "这是一段很长很长的文字"};
  const unsigned rows = 12000;
  for (unsigned r = 1; r < rows; ++r) {
    if (r % 501 == 0) continue;  // no student
    sheet.CellAt(r, 0)->SetText("s" + std::to_string(r));
    // Most rows are right throughout; every 97th holds a little of everything.
    const bool odd = r % 97 == 0;
    for (int c = 1; c < cols; ++c) {
      const unsigned pick = (r + static_cast<unsigned>(c)) % 7;
      if (c <= 30)
        sheet.CellAt(r, static_cast<unsigned>(c))->SetText(odd ? objective_answers[pick] : "B");
      else if (odd)
        sheet.CellAt(r, static_cast<unsigned>(c))->SetText(subjective_answers[pick]);
      else
        sheet.CellAt(r, static_cast<unsigned>(c))->SetDouble(static_cast<double>(r % 11));
    }
  }
  const std::vector<std::uint8_t> bytes = book.SaveToMemory();
  WorkbookStatus status;
  auto source = XlsWorkbookSource::OpenMemory(bytes.data(), bytes.size(), &status);
  ASSERT_TRUE(source) << status.detail;
  ASSERT_GT(source->BlockCount(0), 2u);
  OnePassSource one_pass(*source);

  for (const int threads : {1, 2, 8}) {
    SetThreadCount(threads);
    for (WorkbookSource* from : {static_cast<WorkbookSource*>(&one_pass), static_cast<WorkbookSource*>(source.get())}) {
      const std::string what = std::to_string(threads) + (from == &one_pass ? " threads, one pass" : " threads, blocks");
      GridTable table;
      LayOut(table, d);
      ImpossibleAnswerCollector collector(table);
      const AnswerSheetLoad load = ReadAnswerSheet(*from, 0, table, &collector);
      ASSERT_TRUE(load.status.ok()) << what;
      std::vector<CellId> walked_cells, gathered_cells;
      const ImpossibleAnswers walked = FindImpossibleAnswers(table, 10, &walked_cells);
      const std::optional<ImpossibleAnswers> gathered = collector.Result(table, load, 10, &gathered_cells);
      ASSERT_TRUE(gathered) << what;
      EXPECT_GT(walked.count, 500u) << what;
      EXPECT_EQ(gathered->count, walked.count) << what;
      EXPECT_EQ(gathered_cells, walked_cells) << what;
      EXPECT_EQ(Described(*gathered), Described(walked)) << what;

      AnswerSheetLoad failed = load;
      failed.status.error = WorkbookError::kCannotRead;
      EXPECT_FALSE(collector.Result(table, failed, 10, nullptr)) << what;
      AnswerSheetLoad short_of_memory = load;
      short_of_memory.out_of_memory = true;
      EXPECT_FALSE(collector.Result(table, short_of_memory, 10, nullptr)) << what;
      table.SetItemText(kAnswerScoreRow, 35, "12");
      EXPECT_FALSE(collector.Result(table, load, 10, nullptr)) << what << ": a score value changed";
    }
  }
  SetThreadCount(0);
}

// Short answers are settled from their bytes all at once; the verdict must be the one the
// check of a single cell gives, for every byte and at the edges of the option letters.
TEST(ImpossibleAnswers, ShortAnswersAreJudgedAsTheCellCheckJudgesThem) {
  PaperDefinition d;
  FillDefinition(d, {{"1", "1", "A", "2", "1"}, {"1", "2", "A", "2", "4"}, {"1", "3", "A", "2", "26"}}, {});
  GridTable t;
  LayOut(t, d);
  std::vector<std::string> answers = {"ab", "AD", "aE", "dA", "A@", "A[", "`A", "{", "zZ", "ABCDEFG",
                                      "abcdefz", "ABCDEFGH", "A\x80", "\xE7\x94\xB2", "AAAAAAD", "AAAAAAE"};
  for (int b = 1; b < 256; ++b) {
    answers.push_back(std::string(1, static_cast<char>(b)));
    answers.push_back("A" + std::string(1, static_cast<char>(b)) + "a");
  }
  for (const std::string& a : answers) AddRow(t, {"s", a, a, a});
  std::vector<CellId> found;
  FindImpossibleAnswers(t, 0, &found);
  std::vector<CellId> expected;
  for (int r = kAnswerHeaderRows; r < t.GetRowCount(); ++r)
    for (int c = 1; c <= 3; ++c)
      if (CheckAnswerCell(t, c, t.ItemTextView(r, c))) expected.push_back({r, c});
  EXPECT_EQ(found, expected);
  EXPECT_GT(expected.size(), answers.size());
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
