// Workbooks written by other programs, each read back cell for cell against the contents
// recorded beside it (tests/data/fixtures/xlsx/make_fixtures.sh made both).

#include <gtest/gtest.h>

#include "support/json_reader.h"
#include "support/test_files.h"
#include "xlsx_test_util.h"

namespace vorn {
namespace {

using test::Cell;

CellKind KindOf(const std::string& name) {
  if (name == "int") return CellKind::kInt;
  if (name == "real") return CellKind::kReal;
  if (name == "text") return CellKind::kText;
  // A name that is none of the three above counts as wide text.
  return CellKind::kWideText;
}

class Fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(Fixture, ReadsWhatTheWriterPutIn) {
  const std::string base = std::string(VORN_TEST_DATA) + "/fixtures/xlsx/" + GetParam();
  const std::string json = testing::ReadFileBytes(base + ".json");
  // Stops here when the expectations are missing or empty, before anything is parsed from them.
  ASSERT_FALSE(json.empty());
  const testing::Json expected = testing::JsonReader(json).Read();

  WorkbookStatus status;
  auto book = OpenXlsxFile(base + ".xlsx", status);
  ASSERT_TRUE(book) << status.detail;
  const auto& sheets = expected["sheets"].items;
  ASSERT_EQ(book->SheetCount(), sheets.size());
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const testing::Json& s = sheets[i];
    EXPECT_EQ(book->SheetName(i), s["name"].text);
    // Built in the order of the JSON, since the vectors are compared element by element: the order
    // in which cells are handed over is tested along with their contents.
    std::vector<Cell> want;
    for (const testing::Json& c : s["cells"].items) {
      const CellKind kind = KindOf(c["kind"].text);
      const auto row = static_cast<std::uint32_t>(c["row"].number);
      const auto col = static_cast<std::uint32_t>(c["col"].number);
      // The recorded kind goes into the expected cell too, so a whole number delivered as a real
      // fails even when the values are equal.
      if (kind == CellKind::kInt || kind == CellKind::kReal) want.push_back(test::Num(row, col, c["value"].number, kind));
      else want.push_back({row, col, kind, 0, c["value"].text});
    }
    test::Recorder got;
    const WorkbookStatus read = book->ReadSheet(i, got);
    // Not fatal, so the cells that did arrive and the sheets after this one are still compared.
    EXPECT_TRUE(read.ok()) << read.detail;
    EXPECT_EQ(got.cells, want) << s["name"].text;
  }
}

INSTANTIATE_TEST_SUITE_P(OtherPrograms, Fixture,
                         ::testing::Values("exam_xlsxwriter", "exam_openpyxl", "exam_libreoffice", "exam_gnumeric",
                                           "exam_sheetjs", "exam_sheetjs_sst"));

TEST(Fixture, ReadsASheetAgainWithTheSameCells) {
  WorkbookStatus status;
  auto book = OpenXlsxFile(std::string(VORN_TEST_DATA) + "/fixtures/xlsx/exam_libreoffice.xlsx", status);
  ASSERT_TRUE(book) << status.detail;
  // Sheet 1 is read, then sheet 0, then sheet 1 again, so anything left over from reading another
  // sheet would show in the last result.
  test::Recorder first, second;
  ASSERT_TRUE(book->ReadSheet(1, first).ok());
  ASSERT_TRUE(book->ReadSheet(0, second).ok());
  test::Recorder again;
  ASSERT_TRUE(book->ReadSheet(1, again).ok());
  EXPECT_EQ(first.cells, again.cells);
  // Two empty reads would also be equal; this rules them out.
  EXPECT_FALSE(first.cells.empty());
}

}  // namespace
}  // namespace vorn
