// Reading a sheet by its headers, below the pages: the cap on students and the column names
// the preview shows.

#include <gtest/gtest.h>

#include <string>

#include "exam/answer_import.h"
#include "exam/answer_table.h"
#include "exam/workbook_file.h"

namespace vorn {
namespace {

TEST(AnswerImport, TakesAsManyStudentsAsAnXlsxSheetHolds) {
  GridTable answers;
  InitAnswerTable(answers);
  // Numbers only, so the staged rows stay one cell wide.
  std::string csv = "考号\n";
  for (int i = 0; i < kMaxImportedStudents; ++i) csv += "7\n";
  WorkbookStatus status;
  auto source = OpenWorkbookBytes(csv, "big.csv", status);
  ASSERT_TRUE(source);
  AnswerImport staged;
  ASSERT_TRUE(ReadAnswerImport(*source, answers, staged).ok());
  EXPECT_EQ(staged.summary.students, kMaxImportedStudents);
  EXPECT_EQ(staged.rows.size(), static_cast<std::size_t>(kMaxImportedStudents));
  EXPECT_FALSE(staged.summary.truncated);

  // One row more is more than a sheet holds: the reader refuses the file and nothing is staged
  // to be applied.
  csv += "8\n";
  source = OpenWorkbookBytes(csv, "big.csv", status);
  ASSERT_TRUE(source);
  status = ReadAnswerImport(*source, answers, staged);
  EXPECT_EQ(status.error, WorkbookError::kTooLarge);
  EXPECT_NE(status.detail.find("1048576"), std::string::npos) << status.detail;
}

TEST(AnswerImport, SheetColumnNames) {
  const std::pair<int, const char*> cases[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {51, "AZ"},
                                               {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
  for (const auto& [column, name] : cases) EXPECT_EQ(SheetColumnName(column), name) << column;
}

TEST(AnswerImport, NumberCellsReadAsTheirShortestText) {
  EXPECT_EQ(NumberCellText(124, CellKind::kInt), "124");
  EXPECT_EQ(NumberCellText(2024010101, CellKind::kReal), "2024010101");
  EXPECT_EQ(NumberCellText(7.5, CellKind::kReal), "7.5");
  EXPECT_EQ(NormaliseAnswerText(" A B "), "AB");
  EXPECT_EQ(NormaliseAnswerText("NULL"), "");
  // Numbers and scores keep their dashes; only a header is read as a question number.
  EXPECT_EQ(NormaliseNumberText(" 2008-7 "), "2008-7");
  EXPECT_EQ(NormaliseAnswerText("-0"), "-0");
  EXPECT_EQ(NormaliseHeaderKey(" 1 － 2 "), "001-002");
  EXPECT_EQ(NormaliseHeaderKey("2008-7"), "2008-007");
  EXPECT_EQ(NormaliseNumberText("张 三"), "张 三");
}

}  // namespace
}  // namespace vorn
