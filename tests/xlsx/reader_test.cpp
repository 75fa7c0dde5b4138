// Hand-written sheets and workbooks: how each way of storing a cell is read, where cells
// without references land, and how the parts of a workbook are found.

#include <gtest/gtest.h>

#include "xlsx_test_util.h"

namespace vorn {
namespace {

using test::Int;
using test::Real;
using test::Text;
using test::Wide;

// One row of the CellKinds table. The name becomes the suffix of the generated test name, so it
// must be unique within the table and hold only letters, digits and underscores, as GoogleTest
// requires.
struct CellCase {
  const char* name;
  // Pasted unescaped between the row tags, so a case may hold several cells side by side, as
  // Int32Edges does with A1, B1 and C1.
  std::string cellXml;               // one <c> in row 1
  // Compared as a whole list, so both number and order of cells count. An empty list means the
  // read succeeds without reporting a cell, not that it fails.
  std::vector<test::Cell> expected;  // what the visitor gets
};

// The cases refer to these entries by position, counted from 0, so a new entry belongs at the end.
// Entry 1 splits its text over two runs, the second with a leading space that must survive, and
// adds a phonetic reading that must not show up in the result. Entries 3 and 4 are U+00FF and
// U+0100, the two sides of the border between Text and Wide.
const char kSst[] =
    "<si><t>A</t></si>"
    "<si><r><rPr><b/></rPr><t>张</t></r><r><t xml:space=\"preserve\"> 三</t></r><rPh sb=\"0\" eb=\"1\"><t>ちょう</t></rPh></si>"
    "<si><t></t></si>"
    "<si><t>ÿ</t></si>"
    "<si><t>Ā</t></si>";

class CellKinds : public ::testing::TestWithParam<CellCase> {};

// Each case goes through the full path: sheet XML and shared strings are packed into a workbook,
// opened from there and read into a recorder. The shared table is present even for cases that
// don't use it.
TEST_P(CellKinds, ReachTheVisitorAsStored) {
  const CellCase& c = GetParam();
  const auto r = test::ReadFirstSheet(test::OneSheetBook(test::SheetXml("<row r=\"1\">" + c.cellXml + "</row>"),
                                                        test::SstXml(kSst, "count=\"5\" uniqueCount=\"5\"")));
  // Fatal, unlike the checks below it, because the read status and the cell list say nothing
  // useful once opening has failed.
  ASSERT_TRUE(r.open.ok()) << r.open.detail;
  EXPECT_TRUE(r.read.ok()) << r.read.detail;
  EXPECT_EQ(r.cells.cells, c.expected);
}

// Expected rows and columns count from 0, so B1 is (0, 1). A number is expected as Int when it is
// whole and fits 32 signed bits: 1E3 gives Int 1000, but 2147483648, one past the maximum, gives
// Real. Dates become serial numbers with the time as a fraction, so noon on 2026-03-01 is 46082.5.
// Escapes are decoded in one pass: _x005F_ yields an underscore, and the x0041_ after it stays
// literal text. The pair D83D DE00 joins into the single character U+1F600.
INSTANTIATE_TEST_SUITE_P(
    Table, CellKinds,
    ::testing::Values(
        CellCase{"Integer", "<c r=\"B1\"><v>42</v></c>", {Int(0, 1, 42)}},
        CellCase{"Fraction", "<c r=\"B1\" t=\"n\"><v>85.5</v></c>", {Real(0, 1, 85.5)}},
        CellCase{"ExponentWhole", "<c r=\"A1\"><v>1E3</v></c>", {Int(0, 0, 1000)}},
        CellCase{"ExponentSmall", "<c r=\"A1\"><v>1.5E-7</v></c>", {Real(0, 0, 1.5e-7)}},
        CellCase{"SpacesAndPlus", "<c r=\"A1\"><v> +7 </v></c>", {Int(0, 0, 7)}},
        CellCase{"Int32Edges", "<c r=\"A1\"><v>-2147483648</v></c><c r=\"B1\"><v>2147483647</v></c><c r=\"C1\"><v>2147483648</v></c>",
                 {Int(0, 0, -2147483648.0), Int(0, 1, 2147483647.0), Real(0, 2, 2147483648.0)}},
        CellCase{"Shared", "<c r=\"A1\" t=\"s\"><v>0</v></c>", {Text(0, 0, "A")}},
        CellCase{"SharedRichTextWithoutPhonetics", "<c r=\"A1\" t=\"s\"><v>1</v></c>", {Wide(0, 0, "张 三")}},
        CellCase{"SharedEmptyIsNoCell", "<c r=\"A1\" t=\"s\"><v>2</v></c>", {}},
        CellCase{"NarrowUpToU00FF", "<c r=\"A1\" t=\"s\"><v>3</v></c><c r=\"B1\" t=\"s\"><v>4</v></c>",
                 {Text(0, 0, "ÿ"), Wide(0, 1, "Ā")}},
        CellCase{"Inline", "<c r=\"A1\" t=\"inlineStr\"><is><t>007</t></is></c>", {Text(0, 0, "007")}},
        CellCase{"InlineRuns", "<c r=\"A1\" t=\"inlineStr\"><is><r><t>李</t></r><r><t>四</t></r><rPh><t>り</t></rPh></is></c>",
                 {Wide(0, 0, "李四")}},
        CellCase{"Booleans", "<c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"B1\" t=\"b\"><v>0</v></c>", {Int(0, 0, 1), Int(0, 1, 0)}},
        CellCase{"FormulaNumber", "<c r=\"A1\"><f>B1+1</f><v>3</v></c>", {Int(0, 0, 3)}},
        CellCase{"FormulaText", "<c r=\"A1\" t=\"str\"><f>\"A\"&amp;\"B\"</f><v>AB</v></c>", {Text(0, 0, "AB")}},
        CellCase{"FormulaWithoutResult", "<c r=\"A1\"><f>B1+1</f><v></v></c><c r=\"B1\"><f>1</f></c>", {}},
        CellCase{"ErrorIsEmpty", "<c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"B1\" t=\"e\"><v>#N/A</v></c>", {}},
        CellCase{"StyledWithoutValue", "<c r=\"A1\" s=\"3\"/><c r=\"B1\" s=\"3\" t=\"s\"/>", {}},
        CellCase{"Date1900", "<c r=\"A1\" t=\"d\"><v>2026-03-01T12:00:00Z</v></c><c r=\"B1\" t=\"d\"><v>1900-01-01</v></c>",
                 {Real(0, 0, 46082.5), Int(0, 1, 1)}},
        CellCase{"EscapedCharacters", "<c r=\"A1\" t=\"inlineStr\"><is><t>a_x000D_b_x005F_x0041_c_x0041_</t></is></c>",
                 {Text(0, 0, "a\rb_x0041_cA")}},
        CellCase{"EscapedSurrogatePair", "<c r=\"A1\" t=\"str\"><v>_xD83D__xDE00_</v></c>", {Wide(0, 0, "\xF0\x9F\x98\x80")}},
        CellCase{"PrefixedElements",
                 "<x:c xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" r=\"C1\"><x:v>5</x:v></x:c>",
                 {Int(0, 2, 5)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike CellCase, a case here supplies everything inside the sheet data, so it can leave out row
// numbers or place cells outside any row.
struct PlacementCase {
  const char* name;
  std::string sheetData;
  std::vector<test::Cell> expected;
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

// The workbook is built without shared strings, so these cases can only use cells that carry their
// own value.
TEST_P(Placement, PutsCellsWhereTheSheetMeans) {
  const PlacementCase& c = GetParam();
  const auto r = test::ReadFirstSheet(test::OneSheetBook(test::SheetXml(c.sheetData)));
  ASSERT_TRUE(r.open.ok()) << r.open.detail;
  EXPECT_TRUE(r.read.ok()) << r.read.detail;
  EXPECT_EQ(r.cells.cells, c.expected);
  EXPECT_TRUE(r.cells.orderHeld);
}

// A row without a number follows the previous one, and a cell without a reference follows the cell
// to its left. In EmptyRowsCount the two empty rows take numbers 2 and 3, so the last row is 4 and
// agrees with its cell B4, reported as (3, 1). In UnnumberedRowTakesItsFirstCellsRow, A5 makes its
// row number 5, and the next row becomes 6. XFD is column 24*676 + 6*26 + 4 = 16384, hence index
// 16383.
INSTANTIATE_TEST_SUITE_P(
    Table, Placement,
    ::testing::Values(
        PlacementCase{"RowsAndCellsWithoutReferences",
                      "<row><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>",
                      {Int(0, 0, 1), Int(0, 1, 2), Int(1, 0, 3)}},
        PlacementCase{"ReferencesMixedWithOrder", "<row r=\"3\"><c r=\"C3\"><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>",
                      {Int(2, 2, 1), Int(2, 3, 2), Int(3, 0, 3)}},
        PlacementCase{"EmptyRowsCount", "<row r=\"1\"><c><v>1</v></c></row><row/><row/><row><c r=\"B4\"><v>4</v></c></row>",
                      {Int(0, 0, 1), Int(3, 1, 4)}},
        PlacementCase{"UnnumberedRowTakesItsFirstCellsRow", "<row><c r=\"A5\"><v>5</v></c></row><row><c><v>6</v></c></row>",
                      {Int(4, 0, 5), Int(5, 0, 6)}},
        PlacementCase{"CellsOutOfOrderAreSorted", "<row r=\"2\"><c r=\"D2\"><v>4</v></c><c r=\"A2\"><v>1</v></c><c r=\"C2\"><v>3</v></c></row>",
                      {Int(1, 0, 1), Int(1, 2, 3), Int(1, 3, 4)}},
        PlacementCase{"SparseAtTheGridsEdge", "<row r=\"1048576\"><c r=\"XFD1048576\"><v>9</v></c></row>",
                      {Int(1048575, 16383, 9)}},
        PlacementCase{"CellsOutsideRowsIgnored", "<c r=\"A1\"><v>1</v></c><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>",
                      {Int(1, 0, 2)}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DamageCase {
  const char* name;
  std::string sheetData;
  // Counts only cells of rows finished before the damaged one. Sound cells in the damaged row are
  // withheld: CellTwice expects 0 although its first B1 and its A1 are fine.
  std::size_t cellsBefore;  // cells reported before the error
  // Searched for as a substring, so the wording around it can change without breaking the case. It
  // is usually the offending reference or value.
  const char* detailPart;   // a piece of the detail text
};

class Damage : public ::testing::TestWithParam<DamageCase> {};

// Opening must succeed even though the sheet is damaged: the error belongs to the read. The shared
// table has a single entry, so index 0 is its only valid index and the case with index 1 is out of
// range.
TEST_P(Damage, EndsTheReadAfterWhatWasSound) {
  const DamageCase& c = GetParam();
  const auto r = test::ReadFirstSheet(test::OneSheetBook(test::SheetXml(c.sheetData), test::SstXml("<si><t>A</t></si>")));
  ASSERT_TRUE(r.open.ok()) << r.open.detail;
  EXPECT_EQ(r.read.error, WorkbookError::kDamaged) << r.read.detail;
  EXPECT_NE(r.read.detail.find(c.detailPart), std::string::npos) << r.read.detail;
  // Besides its own fragment, every case must name the sheet part, so that a message can be traced
  // to a place in the archive.
  EXPECT_NE(r.read.detail.find("xl/worksheets/sheet1.xml"), std::string::npos) << r.read.detail;
  EXPECT_EQ(r.cells.cells.size(), c.cellsBefore);
}

// A sound row with one cell. Put in front of a damaged row, it shows that earlier cells still
// reach the visitor; the later tests use it as a minimal valid sheet.
const char kRow1[] = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";

// Several cases sit just past a limit: XFE is column 16385, row 1048577 is one below the last, and
// a cell without a reference after XFD1 would need column 16385. RowsOutOfOrder expects 2 cells,
// since A1 and A3 are delivered before row 2 turns up. The value inf must be refused even though C
// library parsers such as strtod accept it.
INSTANTIATE_TEST_SUITE_P(
    Table, Damage,
    ::testing::Values(
        DamageCase{"FourLetterColumn", std::string(kRow1) + "<row r=\"2\"><c r=\"ZZZZ2\"><v>1</v></c></row>", 1, "ZZZZ2"},
        DamageCase{"ColumnPastXFD", "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>", 0, "XFE1"},
        DamageCase{"RowZero", "<row r=\"1\"><c r=\"A0\"><v>1</v></c></row>", 0, "A0"},
        DamageCase{"RowPastTheGrid", "<row r=\"1\"><c r=\"A99999999\"><v>1</v></c></row>", 0, "A99999999"},
        DamageCase{"RowNumberPastTheGrid", "<row r=\"1048577\"/>", 0, "1048577"},
        DamageCase{"ReferenceWithoutRow", "<row r=\"1\"><c r=\"AB\"><v>1</v></c></row>", 0, "AB"},
        DamageCase{"CellOfAnotherRow", "<row r=\"1\"><c r=\"A2\"><v>1</v></c></row>", 0, "A2"},
        DamageCase{"RowsOutOfOrder", std::string(kRow1) + "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row><row r=\"2\"/>", 2, "第2行"},
        DamageCase{"RowTwice", std::string(kRow1) + "<row r=\"1\"/>", 1, "第1行"},
        DamageCase{"CellTwice", "<row r=\"1\"><c r=\"B1\"><v>1</v></c><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>", 0, "B1"},
        DamageCase{"ColumnsRunPastXFD", "<row r=\"1\"><c r=\"XFD1\"><v>1</v></c><c><v>2</v></c></row>", 0, "16384"},
        DamageCase{"SharedIndexOutOfRange", std::string(kRow1) + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c></row>", 1, "超出"},
        DamageCase{"SharedIndexNotANumber", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>-1</v></c></row>", 0, "A1"},
        DamageCase{"NotANumber", "<row r=\"1\"><c r=\"A1\"><v>12abc</v></c></row>", 0, "12abc"},
        DamageCase{"Infinity", "<row r=\"1\"><c r=\"A1\"><v>inf</v></c></row>", 0, "inf"},
        DamageCase{"BadBoolean", "<row r=\"1\"><c r=\"A1\" t=\"b\"><v>2</v></c></row>", 0, "A1"},
        DamageCase{"UnknownType", "<row r=\"1\"><c r=\"A1\" t=\"x\"><v>1</v></c></row>", 0, "A1"},
        DamageCase{"BadDate", "<row r=\"1\"><c r=\"A1\" t=\"d\"><v>2026-13-01</v></c></row>", 0, "2026-13-01"},
        DamageCase{"BrokenXml", std::string(kRow1) + "<row r=\"2\"><c r=\"A2\"><v>1</c></row>", 1, "XML"}),
    [](const auto& info) { return std::string(info.param.name); });

// The byte C3 opens a two-byte UTF-8 sequence, and 28 is not a continuation byte. The read must
// fail rather than hand on a repaired string, so no cell is expected.
TEST(Reader, InvalidUtf8IsDamage) {
  const auto r = test::ReadFirstSheet(test::OneSheetBook(test::SheetXml("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>\xC3\x28</v></c></row>")));
  EXPECT_EQ(r.read.error, WorkbookError::kDamaged) << r.read.detail;
  EXPECT_TRUE(r.cells.cells.empty());
}

// The dimension is only a hint. One that can't be used is left unreported and the read still
// succeeds, unlike a bad cell reference, which ends it.
TEST(Reader, DimensionsReportedWhenSane) {
  struct Case {
    const char* ref;
    bool reported;
    // Extents counted from A1 to the far corner, not the size of the range: C5 alone gives 5 rows
    // and 3 columns. B2:A1 gives 2 by 2, so swapped corners are accepted.
    std::uint32_t rows, columns;
  };
  for (const Case& c : {Case{"A1:J10", true, 10, 10}, Case{"C5", true, 5, 3}, Case{"B2:A1", true, 2, 2},
                        Case{"A1:ZZZZ9", false, 0, 0}, Case{"", false, 0, 0}, Case{"A0:B1", false, 0, 0}}) {
    // The sheet data is the same single cell each time, so A1:J10 is reported as declared although
    // only A1 is filled.
    const auto r = test::ReadFirstSheet(test::OneSheetBook(
        test::SheetXml(kRow1, std::string("<dimension ref=\"") + c.ref + "\"/>")));
    EXPECT_TRUE(r.read.ok()) << c.ref << " " << r.read.detail;
    EXPECT_EQ(r.cells.dimensions, c.reported) << c.ref;
    EXPECT_EQ(r.cells.rows, c.rows) << c.ref;
    EXPECT_EQ(r.cells.columns, c.columns) << c.ref;
  }
}

TEST(Reader, VisitorStopsTheRead) {
  std::string data;
  // Rows are numbered but their cells carry no reference, so each value lands in column A of its
  // row.
  for (int i = 1; i <= 5; ++i) data += "<row r=\"" + std::to_string(i) + "\"><c><v>" + std::to_string(i) + "</v></c></row>";
  WorkbookStatus status;
  // Kept in a named variable declared before the book, so the bytes outlive both reads below.
  const std::string zip = test::OneSheetBook(test::SheetXml(data));
  auto book = OpenXlsxMemory(zip, status);
  ASSERT_TRUE(book);
  test::Recorder rec;
  rec.stopAfter = 2;
  // A stop asked for by the visitor is reported as kCancelled, which keeps it apart from both
  // success and damage. The cells delivered up to then remain with the recorder.
  EXPECT_EQ(book->ReadSheet(0, rec).error, WorkbookError::kCancelled);
  EXPECT_EQ(rec.cells.size(), 2u);
  // The archive is free for the next read.
  test::Recorder all;
  EXPECT_TRUE(book->ReadSheet(0, all).ok());
  EXPECT_EQ(all.cells.size(), 5u);
}

// ---- the parts of a workbook -------------------------------------------------------------

TEST(Workbook, SheetsInTheWorkbooksOrderWhereverTheirPartsLie) {
  // The package points at a workbook part in a folder of its own; sheet targets are relative,
  // absolute and climbing, and the relationships are listed in another order than the sheets.
  const std::string wb =
      "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><workbookPr date1904=\"1\"/><sheets>"
      "<sheet name=\"学生答案\" sheetId=\"7\" r:id=\"r3\"/><sheet name=\"考试_x0020_信息\" sheetId=\"2\" r:id=\"r1\"/>"
      "<sheet name=\"A&amp;B\" sheetId=\"1\" r:id=\"r2\"/></sheets></workbook>";
  // Targets resolve against the folder of book/main.xml: r1 is absolute, r2 climbs to
  // other/two.xml, and r3 becomes book/s/three.xml. That last part is stored as BOOK/S/Three.xml,
  // so it is only found if part names are matched without regard to case.
  const std::string zip = test::MakeZip({
      {"_rels/.rels", test::RootRels("/book/main.xml")},
      {"book/main.xml", wb},
      {"book/_rels/main.xml.rels", test::WorkbookRels({{"r1", "/parts/one.xml"}, {"r2", "../other/two.xml"}, {"r3", "s/three.xml"}}, false)},
      {"parts/one.xml", test::SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
      {"other/two.xml", test::SheetXml("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")},
      {"BOOK/S/Three.xml", test::SheetXml("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>1904-01-02</v></c></row>")},
  });
  WorkbookStatus status;
  auto book = OpenXlsxMemory(zip, status);
  ASSERT_TRUE(book) << status.detail;
  ASSERT_EQ(book->SheetCount(), 3u);
  EXPECT_EQ(book->SheetName(0), "学生答案");
  // The name is written with _x0020_ in the XML, so the escapes known from cell text are decoded
  // in sheet names too.
  EXPECT_EQ(book->SheetName(1), "考试 信息");
  EXPECT_EQ(book->SheetName(2), "A&B");
  EXPECT_TRUE(book->Date1904());
  // In sheet order r3, r1, r2. The first value is the date 1904-01-02, which is day 1 only because
  // date1904 is set and 1904-01-01 counts as 0; with the 1900 system it would be 1463.
  const double values[] = {1, 1, 2};
  for (std::size_t i = 0; i < 3; ++i) {
    test::Recorder rec;
    EXPECT_TRUE(book->ReadSheet(i, rec).ok()) << i;
    // Fatal because the next line indexes the first cell.
    ASSERT_EQ(rec.cells.size(), 1u) << i;
    EXPECT_EQ(rec.cells[0].number, values[i]) << i;
  }
}

// The archive has no _rels/.rels, so the reader must fall back to the usual place,
// xl/workbook.xml. The sheet is still found through the workbook's own relationships.
TEST(Workbook, WorkbookFoundWithoutPackageRelationships) {
  const std::string zip = test::MakeZip({
      {"xl/workbook.xml", test::WorkbookXml({{"S", "rId1"}})},
      {"xl/_rels/workbook.xml.rels", test::WorkbookRels({{"rId1", "worksheets/sheet1.xml"}}, false)},
      {"xl/worksheets/sheet1.xml", test::SheetXml(kRow1)},
  });
  const auto r = test::ReadFirstSheet(zip);
  EXPECT_TRUE(r.read.ok()) << r.open.detail << r.read.detail;
  EXPECT_EQ(r.cells.cells.size(), 1u);
}

// A sheet's relationship is judged when that sheet is read, not when the book is opened. All five
// sheets are therefore listed, and the first stays readable beside four broken ones.
TEST(Workbook, BadSheetRelationshipsFailOnlyThatSheet) {
  const std::string zip = test::MakeZip({
      {"_rels/.rels", test::RootRels()},
      {"xl/workbook.xml", test::WorkbookXml({{"ok", "rId1"}, {"outside", "rId2"}, {"url", "rId3"}, {"missing", "rId4"}, {"norel", "rId9"}})},
      {"xl/_rels/workbook.xml.rels",
       test::WorkbookRels({{"rId1", "worksheets/sheet1.xml"}, {"rId2", "../../etc/passwd"}, {"rId3", "file:///etc/passwd"},
                           {"rId4", "worksheets/sheet4.xml"}}, false)},
      {"xl/worksheets/sheet1.xml", test::SheetXml(kRow1)},
  });
  WorkbookStatus status;
  auto book = OpenXlsxMemory(zip, status);
  ASSERT_TRUE(book) << status.detail;
  ASSERT_EQ(book->SheetCount(), 5u);
  test::Recorder ok;
  EXPECT_TRUE(book->ReadSheet(0, ok).ok());
  // Indexed by sheet; slot 0 is unused because the loop starts at 1. From the xl folder, rId2
  // climbs one level above the archive's root, and rId3 is a URL, so both count as outside. The
  // target of rId4 resolves to a part that isn't in the archive, and rId9 is not listed among the
  // relationships at all.
  const char* details[] = {"", "压缩包之外", "压缩包之外", "sheet4.xml", "rId9"};
  for (std::size_t i = 1; i < 5; ++i) {
    test::Recorder rec;
    const WorkbookStatus s = book->ReadSheet(i, rec);
    EXPECT_EQ(s.error, WorkbookError::kDamaged) << i;
    EXPECT_NE(s.detail.find(details[i]), std::string::npos) << s.detail;
    // The message must also name the sheet, so the user can tell which one of the book failed.
    EXPECT_NE(s.detail.find(book->SheetName(i)), std::string::npos) << s.detail;
  }
}

TEST(Workbook, WhatIsNotAWorkbook) {
  struct Case {
    const char* name;
    std::string bytes;
    WorkbookError error;
  };
  // The last two cases show that a part called xl/workbook.xml is not enough: its root element has
  // to be a workbook. In otherOfficeDocument the package relationship leads to a different kind of
  // document, and the part at the usual place holds notes, so neither route gives a workbook.
  const Case cases[] = {
      {"empty", "", WorkbookError::kNotAWorkbook},
      {"text", "考号,姓名\n007,张三\n", WorkbookError::kNotAWorkbook},
      {"zipWithoutWorkbook", test::MakeZip({{"word/document.xml", "<document/>"}}), WorkbookError::kNotAWorkbook},
      {"otherOfficeDocument",
       test::MakeZip({{"_rels/.rels", test::RootRels("word/document.xml")}, {"word/document.xml", "<document/>"},
                      {"xl/workbook.xml", "<notes/>"}}),
       WorkbookError::kNotAWorkbook},
      {"workbookOfAnotherKind", test::MakeZip({{"xl/workbook.xml", "<document/>"}}), WorkbookError::kNotAWorkbook},
  };
  for (const Case& c : cases) {
    WorkbookStatus status;
    EXPECT_FALSE(OpenXlsxMemory(c.bytes, status)) << c.name;
    EXPECT_EQ(status.error, c.error) << c.name << ": " << status.detail;
  }
}

// The second half needs VORN_TEST_DATA to name an existing folder. The status object is reused, so
// the second call has to replace the error left by the first.
TEST(Workbook, FileErrors) {
  WorkbookStatus status;
  EXPECT_FALSE(OpenXlsxFile("/nonexistent-folder/a.xlsx", status));
  EXPECT_EQ(status.error, WorkbookError::kNotFound);
  EXPECT_FALSE(OpenXlsxFile(std::string(VORN_TEST_DATA), status));
  EXPECT_EQ(status.error, WorkbookError::kIsDirectory);
}

// Checks the path arithmetic alone, without an archive; whether the resulting part exists is not
// asked here.
TEST(Workbook, ResolvesRelationshipTargets) {
  struct Case {
    // The part that holds the relationship. Its folder is the base for relative targets, so
    // xl/workbook.xml with worksheets/sheet1.xml gives xl/worksheets/sheet1.xml.
    const char* source;
    const char* target;
    const char* part;
  };
  // A leading slash starts from the package root, and a backslash separates folders just like a
  // slash. Dot segments are folded away: ./a/../b.xml under xl becomes xl/b.xml. One .. from xl
  // reaches the root and is allowed, while a second would leave the package. That target, the URL
  // and the drive path yield no part name.
  for (const Case& c : {Case{"xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
                        Case{"xl/workbook.xml", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
                        Case{"xl/workbook.xml", "./a/../b.xml", "xl/b.xml"},
                        Case{"xl/workbook.xml", "..\\b.xml", "b.xml"},
                        Case{"", "xl/workbook.xml", "xl/workbook.xml"},
                        Case{"xl/workbook.xml", "../../b.xml", ""},
                        Case{"xl/workbook.xml", "http://example.org/a.xml", ""},
                        Case{"xl/workbook.xml", "C:/a.xml", ""}})
    EXPECT_EQ(ResolvePartTarget(c.source, c.target), c.part) << c.source << " + " << c.target;
}

}  // namespace
}  // namespace vorn
