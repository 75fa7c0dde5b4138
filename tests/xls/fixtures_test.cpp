// Workbooks written by other programs, each compared cell by cell with the contents recorded
// beside it.

#include <gtest/gtest.h>


#include "common/text.h"
#include "support/json_reader.h"
#include "xls/xls_workbook.h"
#include "xls_test_util.h"

namespace vorn {
namespace {

// Drives XlsWorkbook over the same five sample files in two ways: against a JSON description, and
// against its own output after SaveToMemory and OpenMemory. Another test opens one more workbook
// and checks just its sheet count, two sheet names and a row count. Both comparisons pass strings
// through CellText, which turns wide and narrow text into UTF-8 so that the storage form does not
// matter; a cell with neither gives an empty string. The two lists of base names are separate, so
// a new sample has to be added to both.
std::string CellText(const XlsCell& c) {
  if (c.AsWideText()) return Utf16ToUtf8(*c.AsWideText());
  if (c.AsText()) return NarrowToUtf8(*c.AsText());
  return {};
}

class Fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(Fixture, ReadsLikeTheRecordedContents) {
  const std::string base = std::string(VORN_TEST_DATA) + "/fixtures/" + GetParam();
  const test::Bytes jsonBytes = test::ReadFileBytes(base + ".json");
  // An empty buffer ends the test here, before the reader is given nothing to parse.
  ASSERT_FALSE(jsonBytes.empty());
  const testing::Json expected =
      testing::JsonReader(std::string_view(reinterpret_cast<const char*>(jsonBytes.data()), jsonBytes.size())).Read();

  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(base + ".xls")) << XlsErrorText(book.LastError());
  const auto& sheets = expected["sheets"].items;
  // Fatal on a mismatch, because the loop takes its indexes from the JSON list and dereferences
  // SheetAt for each.
  ASSERT_EQ(book.SheetCount(), sheets.size());
  for (unsigned i = 0; i < sheets.size(); ++i) {
    const testing::Json& s = sheets[i];
    const XlsWorksheet& sheet = *book.SheetAt(i);
    EXPECT_EQ(book.SheetNameUtf8(i), s["name"].text);
    EXPECT_EQ(sheet.RowCount(), s["dimensions"]["rows"].number) << s["name"].text;
    EXPECT_EQ(sheet.ColumnCount(), s["dimensions"]["cols"].number) << s["name"].text;
    std::size_t nonEmpty = 0;
    for (const testing::Json& c : s["cells"].items) {
      const unsigned row = static_cast<unsigned>(c["row"].number);
      const unsigned col = static_cast<unsigned>(c["col"].number);
      const std::string& kind = c["kind"].text;
      const XlsCell* cell = sheet.FindCell(row, col);
      const std::string where = s["name"].text + " " + std::to_string(row) + "," + std::to_string(col);
      if (kind == "empty") {
        // A recorded blank may be missing from the sheet or present without a value, and it stays
        // out of nonEmpty.
        EXPECT_TRUE(cell == nullptr || cell->IsEmpty()) << where;
        continue;
      }
      ++nonEmpty;
      ASSERT_NE(cell, nullptr) << where;
      if (kind == "number") {
        // Either numeric storage passes, but the value itself must match exactly, with no
        // tolerance.
        EXPECT_TRUE(cell->Kind() == XlsCellKind::Int || cell->Kind() == XlsCellKind::Double) << where;
        EXPECT_EQ(cell->AsDouble(), c["value"].number) << where;
      } else {
        EXPECT_TRUE(cell->Kind() == XlsCellKind::Text || cell->Kind() == XlsCellKind::WideText) << where;
        EXPECT_EQ(CellText(*cell), c["value"].text) << where;
      }
    }
    // The lookups above cannot notice cells the recording lacks, so the totals are compared too:
    // three recorded cells with one empty mean ForEachCell must visit exactly two.
    std::size_t stored = 0;
    sheet.ForEachCell([&](unsigned, unsigned, const XlsCell&) { ++stored; });
    EXPECT_EQ(stored, nonEmpty) << s["name"].text;
  }
}

INSTANTIATE_TEST_SUITE_P(OtherPrograms, Fixture,
                         ::testing::Values("exam_xlwt", "exam_libreoffice", "exam_gnumeric",
                                           "exam_sheetjs", "exam_sheetjs_sst"));

TEST(Fixture, ExamSmallOpensWithItsFourSheets) {
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(std::string(VORN_TEST_DATA) + "/fixtures/exam-small.xls"));
  ASSERT_EQ(book.SheetCount(), 4u);
  EXPECT_EQ(book.SheetNameUtf8(0), "客观题标准");
  EXPECT_EQ(book.SheetNameUtf8(3), "考试信息");
  EXPECT_GT(book.SheetAt(2)->RowCount(), 20u);
}

TEST(Fixture, ReadThenSavedGivesTheSameCells) {
  for (const char* name : {"exam_xlwt", "exam_libreoffice", "exam_gnumeric", "exam_sheetjs", "exam_sheetjs_sst"}) {
    XlsWorkbook book;
    ASSERT_TRUE(book.OpenFile(std::string(VORN_TEST_DATA) + "/fixtures/" + name + ".xls"));
    const test::Bytes saved = book.SaveToMemory();
    XlsWorkbook again;
    ASSERT_TRUE(again.OpenMemory(saved.data(), saved.size())) << name;
    ASSERT_EQ(again.SheetCount(), book.SheetCount());
    for (unsigned i = 0; i < book.SheetCount(); ++i) {
      EXPECT_EQ(again.SheetNameUtf8(i), book.SheetNameUtf8(i));
      const XlsWorksheet& a = *book.SheetAt(i);
      const XlsWorksheet& b = *again.SheetAt(i);
      EXPECT_EQ(a.RowCount(), b.RowCount());
      EXPECT_EQ(a.ColumnCount(), b.ColumnCount());
      a.ForEachCell([&](unsigned r, unsigned c, const XlsCell& cell) {
        const XlsCell* o = b.FindCell(r, c);
        // A failed ASSERT returns from the lambda alone, which protects the dereferences below but
        // does not itself end the test.
        ASSERT_NE(o, nullptr) << name;
        EXPECT_EQ(o->AsDouble(), cell.AsDouble());
        EXPECT_EQ(CellText(*o), CellText(cell));
      });
    }
  }
}

}  // namespace
}  // namespace vorn
