// The student answer table: layout from the definition, student lookup and writing, numbered
// rows, row deletion and the import's text normalisation.

#include <gtest/gtest.h>

#include "exam/answer_table.h"
#include "support/grading_fixture.h"

namespace vorn {
namespace {

using testing::AddRow;
using testing::FillDefinition;
using testing::LayOut;

// All four heading rows are fixed rows, so the first student lands on row 4. Column 0 holds the
// headings and, below them, the student numbers; items start at column 1.
TEST(AnswerTable, FreshTableHasFourHeadingsAndNoItems) {
  GridTable t;
  InitAnswerTable(t);
  EXPECT_EQ(t.GetRowCount(), 4);
  EXPECT_EQ(t.GetColumnCount(), 1);
  EXPECT_EQ(t.GetFixedRowCount(), 4);
  EXPECT_EQ(t.GetFixedColumnCount(), 0);
  EXPECT_EQ(t.GetItemText(0, 0), "设置题号");
  EXPECT_EQ(t.GetItemText(1, 0), "EXCEL题号");
  EXPECT_EQ(t.GetItemText(2, 0), "题目分值");
  EXPECT_EQ(t.GetItemText(3, 0), "标准答案");
  EXPECT_EQ(t.GetDefaultCell().background, kLightYellow);
  EXPECT_EQ(StudentCount(t), 0);
}

TEST(AnswerTable, LayoutOrdersColumnsByKeyWithKindsMixed) {
  PaperDefinition d;
  // Items 1-1 and 1-3 are objective and 1-2 is subjective. Ordering by padded key puts 001-002
  // between the other two, so the kinds along columns 1 to 3 read 0, 1, 0.
  FillDefinition(d, {{"1", "1", "AB", "2", "4"}, {"1", "3", "C", "3", "x"}}, {{"1", "2", "8.5"}});
  GridTable t;
  LayOut(t, d);
  ASSERT_EQ(t.GetColumnCount(), 4);
  const char* keys[] = {"001-001", "001-002", "001-003"};
  const int kinds[] = {0, 1, 0};
  for (int c = 1; c <= 3; ++c) {
    EXPECT_EQ(t.GetItemText(0, c), keys[c - 1]);
    EXPECT_EQ(ItemKindOf(t, c), kinds[c - 1]);
  }
  EXPECT_EQ(ScoreValueText(t, 1), "2");
  EXPECT_EQ(StandardAnswerText(t, 1), "AB");
  EXPECT_EQ(OptionCountOf(t, 1), 4);
  EXPECT_EQ(ScoreValueText(t, 2), "8.5");  // subjective: full score, no answer
  EXPECT_EQ(StandardAnswerText(t, 2), "");
  EXPECT_EQ(OptionCountOf(t, 2), 0);
  EXPECT_EQ(OptionCountOf(t, 3), 0);  // "x" is not a number
}

TEST(AnswerTable, LayoutKeepsStudentCellsByPositionAndDropsExtraColumns) {
  PaperDefinition big;
  FillDefinition(big, {{"1", "1", "A", "1", "4"}, {"1", "2", "B", "1", "4"}, {"1", "3", "C", "1", "4"}},
                 {});
  GridTable t;
  LayOut(t, big);
  AddRow(t, {"s1", "A", "B", "C"});

  PaperDefinition small;
  FillDefinition(small, {{"1", "1", "A", "1", "4"}, {"1", "2", "B", "1", "4"}}, {});
  // Going from three items to two takes the table from 4 columns to 3: column 3 goes together with
  // its "C", while columns 0 to 2 keep their cells.
  ApplyItemLayout(t, small.ObjectiveItems(), small.SubjectiveItems(), testing::TypesOf(small));
  EXPECT_EQ(t.GetColumnCount(), 3);
  EXPECT_EQ(testing::RowTexts(t, 4), (std::vector<std::string>{"s1", "A", "B"}));

  ApplyItemLayout(t, big.ObjectiveItems(), big.SubjectiveItems(), testing::TypesOf(big));
  EXPECT_EQ(t.GetColumnCount(), 4);
  EXPECT_EQ(t.GetItemText(4, 3), "");  // the dropped answer does not come back

  // An empty map changes nothing.
  ApplyItemLayout(t, small.ObjectiveItems(), small.SubjectiveItems(), {});
  // The smaller definition would give 3 columns; with an empty type map the layout stops short of
  // touching the table.
  EXPECT_EQ(t.GetColumnCount(), 4);
}

TEST(AnswerTable, KeyWithoutDefinitionRowGetsEmptyHeaderCells) {
  PaperDefinition d;
  FillDefinition(d, {{"1", "1", "A", "2", "4"}}, {});
  GridTable t;
  LayOut(t, d);
  // The type map decides which columns exist, and the item tables only fill in their headers.
  // 009-009 has no row in either table, yet it gets column 2 with kind 1, a blank score and an
  // option count of 0.
  ItemTypeMap types = {{"001-001", 0}, {"009-009", 1}};
  t.SetItemText(2, 2, "stale");
  ApplyItemLayout(t, d.ObjectiveItems(), d.SubjectiveItems(), types);
  EXPECT_EQ(t.GetItemText(0, 2), "009-009");
  EXPECT_EQ(ItemKindOf(t, 2), 1);
  EXPECT_EQ(ScoreValueText(t, 2), "");
  EXPECT_EQ(OptionCountOf(t, 2), 0);
}

TEST(AnswerTable, FindStudentComparesTheNumberExactly) {
  GridTable t;
  InitAnswerTable(t);
  AddRow(t, {"7"});
  AddRow(t, {"A1"});
  AddRow(t, {"007"});
  AddRow(t, {"007"});
  EXPECT_EQ(FindStudent(t, "007"), 6);  // the first of two
  // The result is a table row, not a student index: "7" is the first student and sits on row 4.
  // Numbers are compared as text, so "007" does not match it.
  EXPECT_EQ(FindStudent(t, "7"), 4);
  EXPECT_EQ(FindStudent(t, "a1"), -1);
  // This text stands in column 0 of row 3, so a search that began at row 0 would return 3 here.
  EXPECT_EQ(FindStudent(t, "标准答案"), -1);  // header rows are no students
}

TEST(AnswerTable, AddAndWriteStudentValues) {
  PaperDefinition d;
  FillDefinition(d, {{"1", "1", "A", "2", "4"}, {"1", "2", "B", "2", "4"}}, {});
  GridTable t;
  LayOut(t, d);
  const int r = AddStudent(t, "2024001");
  EXPECT_EQ(r, 4);
  EXPECT_EQ(testing::RowTexts(t, r), (std::vector<std::string>{"2024001", "", ""}));
  // Values go in from column 1, since column 0 holds the number. The table has two item columns,
  // so the third value is dropped and the table does not grow.
  WriteStudentValues(t, r, {"A", "C", "ignored beyond the last column"});
  EXPECT_EQ(testing::RowTexts(t, r), (std::vector<std::string>{"2024001", "A", "C"}));
}

// The count starts from the leading integer of the last row's column 0: "12a" reads as 12 and
// gives 13, "abc" has none and counts as 0, giving 1. The last case starts at the largest signed
// 64-bit value and must carry on upwards without wrapping to a negative number.
TEST(AnswerTable, NumberedRowsCountOnFromTheLastRow) {
  struct Case {
    const char* last;  // column 0 of the last row; null: no student row
    int count;
    std::vector<std::string> expected;
  } cases[] = {
      {"315", 3, {"316", "317", "318"}},
      {nullptr, 2, {"1", "2"}},  // the heading 标准答案 is not a number
      {"abc", 1, {"1"}},
      {"12a", 1, {"13"}},
      {"-2", 3, {"-1", "0", "1"}},
      {"4294967295", 2, {"4294967296", "4294967297"}},  // beyond 32 bits
      {"9223372036854775807", 2, {"9223372036854775808", "9223372036854775809"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last ? c.last : "(none)");
    GridTable t;
    InitAnswerTable(t);
    t.SetColumnCount(3);
    if (c.last) AddRow(t, {c.last});
    // The old row count is also the index of the first row appended.
    const int before = t.GetRowCount();
    AppendNumberedRows(t, c.count);
    ASSERT_EQ(t.GetRowCount(), before + c.count);
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(t.GetItemText(before + i, 0), c.expected[i]);
    EXPECT_EQ(t.GetItemText(before, 1), "");
  }
}

TEST(AnswerTable, DeletingRowsNeverTakesTheHeaderRows) {
  // Both ends are table rows and are inclusive: 5..7 covers s1 to s3, because s0 is on row 4. 0..5
  // is cut to 4..5, which deletes two, and 7..99 is cut to 7..8.
  struct Case {
    int first, last, deleted;
    std::vector<std::string> left;  // column 0 of the student rows left
  } cases[] = {
      {5, 7, 3, {"s0", "s4"}},
      {0, 5, 2, {"s2", "s3", "s4"}},  // the span is cut to the student rows
      {0, 3, 0, {"s0", "s1", "s2", "s3", "s4"}},
      {7, 99, 2, {"s0", "s1", "s2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << ".." << c.last);
    GridTable t;
    InitAnswerTable(t);
    for (int i = 0; i < 5; ++i) AddRow(t, {"s" + std::to_string(i)});
    // Counted before the delete, because the delete shifts the rows the span refers to. Both calls
    // must cut the span alike for the numbers to agree.
    EXPECT_EQ(StudentRowsInSpan(t, c.first, c.last), c.deleted);
    EXPECT_EQ(DeleteStudentRows(t, c.first, c.last), c.deleted);
    EXPECT_EQ(t.GetFixedRowCount(), 4);
    EXPECT_EQ(t.GetItemText(3, 0), "标准答案");
    std::vector<std::string> left;
    for (int r = 4; r < t.GetRowCount(); ++r) left.push_back(t.GetItemText(r, 0));
    EXPECT_EQ(left, c.left);
  }
}

// Text with a dash is split and each part is padded with zeros to three characters; longer parts
// stay whole, so 2008-7 gives 2008-007, and an empty part becomes 000. Text without a dash is left
// alone. In 1-2-3-4-5 the tail after the first dash has four parts, so it stays one piece,
// 2-3-4-5, already too long to pad.
TEST(AnswerTable, SheetTextNormalisation) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"1-2", "001-002"},
      {"1-2-3", "001-002-003"},
      {"1－2", "001-002"},  // full-width minus
      {"12-2-1", "012-002-001"},
      {"2008-7", "2008-007"},
      {"-5", "000-005"},
      {"1-2-3-4", "001-002-003-004"},
      {"1--2", "001-000-002"},
      {"1-2-3-4-5", "001-2-3-4-5"},  // four tail parts: the tail stays as it is, then padded
      {"AB", "AB"},
      {"7.5", "7.5"},
      {"", ""},
      {"甲-乙", "00甲-00乙"},  // padding counts characters, not bytes
      {"1234-5678", "1234-5678"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormaliseSheetText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vorn
