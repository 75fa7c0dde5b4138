// The workbook object model (sheets, names, cells) and the stream layout the writer produces.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <tuple>

#include "xls/biff_records.h"
#include "xls/xls_workbook.h"
#include "xls_test_util.h"

namespace vorn {
namespace {

using test::At16;
using test::At32;
using test::Bytes;
using test::Record;
using test::Records;

// Exercises the workbook through its public calls, then takes apart the streams it writes. The
// first tests change sheets, names and cells and check both the result and that a refused change
// alters nothing. The layout tests call BuildStream, split the bytes with Records, pick out
// records by sheet or type, and compare their bodies as hex or follow the positions stored in them
// to see where they lead. Num16 widens the decimal digits of a number one by one, to make distinct
// UTF-16 texts.
std::u16string Num16(unsigned v) {
  std::u16string s;
  for (char c : std::to_string(v)) s.push_back(static_cast<char16_t>(c));
  return s;
}

// ---- sheets and names -----------------------------------------------------------------

TEST(WorkbookSheets, CreateBlankMakesNarrowSheetNames) {
  XlsWorkbook book;
  book.CreateBlank(4);
  ASSERT_EQ(book.SheetCount(), 4u);
  for (unsigned i = 0; i < 4; ++i) {
    ASSERT_NE(book.SheetNameA(i), nullptr);
    EXPECT_EQ(*book.SheetNameA(i), "Sheet" + std::to_string(i + 1));
    // A name is held in one form at a time, and the getter for the other form returns null.
    EXPECT_EQ(book.SheetNameW(i), nullptr);
    EXPECT_EQ(book.SheetAt(i)->Index(), i);
  }
  EXPECT_EQ(book.SheetAt(4), nullptr);
  EXPECT_EQ(book.SheetNameA(4), nullptr);
  EXPECT_EQ(book.SheetNameW(4), nullptr);
  XlsWorkbook zero;
  // A workbook is never made without a sheet here: asking for 0 gives 1.
  zero.CreateBlank(0);
  EXPECT_EQ(zero.SheetCount(), 1u);
}

TEST(WorkbookSheets, RenameRefusesTakenNames) {
  XlsWorkbook book;
  book.CreateBlank(4);
  EXPECT_TRUE(book.RenameSheet(0, std::u16string_view(u"学生答案")));
  EXPECT_FALSE(book.RenameSheet(1, std::u16string_view(u"学生答案")));
  EXPECT_EQ(book.LastError(), XlsError::SheetNameTaken);
  // Its own current name counts as taken.
  EXPECT_FALSE(book.RenameSheet(0, std::u16string_view(u"学生答案")));
  // Sheet4 is the name of the sheet at index 3, so the check runs over the other sheets as well as
  // the one being renamed.
  EXPECT_FALSE(book.RenameSheet(2, std::string_view("Sheet4")));
  EXPECT_FALSE(book.RenameSheet(9, std::u16string_view(u"x")));
  EXPECT_EQ(book.LastError(), XlsError::BadSheetIndex);
  EXPECT_EQ(*book.SheetNameW(0), u"学生答案");
  EXPECT_EQ(book.SheetNameA(0), nullptr);
  EXPECT_EQ(book.SheetNameUtf8(0), "学生答案");
}

// Names are compared by their characters and not by how they are stored, so the wide "Sheet1"
// meets the narrow one. The accepted "sheet1" becomes index 1, which the last line then tries to
// rename.
TEST(WorkbookSheets, NarrowAndWideFormOfTheSameNameCollide) {
  XlsWorkbook book;
  book.CreateBlank(1);
  EXPECT_EQ(book.InsertSheet(std::u16string_view(u"Sheet1")), nullptr);
  EXPECT_NE(book.InsertSheet(std::u16string_view(u"sheet1")), nullptr);  // case matters
  EXPECT_FALSE(book.RenameSheet(1, std::string_view("Sheet1")));
}

// The limit counts characters, not bytes: 31 times 表 is accepted although it takes 93 bytes in
// UTF-8. After the refused calls, the sheet must still have its 31-character name and no sheet may
// have been added.
TEST(WorkbookSheets, NamesMustHoldOneToThirtyOneCharacters) {
  XlsWorkbook book;
  book.CreateBlank(1);
  const std::u16string w31(31, u'表'), w32(32, u'表');
  EXPECT_TRUE(book.RenameSheet(0, std::u16string_view(w31)));
  EXPECT_FALSE(book.RenameSheet(0, std::u16string_view(w32)));
  EXPECT_EQ(book.LastError(), XlsError::BadSheetName);
  EXPECT_FALSE(book.RenameSheet(0, std::string_view(std::string(32, 'x'))));
  EXPECT_FALSE(book.RenameSheet(0, std::u16string_view()));
  EXPECT_EQ(book.InsertSheet(std::u16string_view(w32)), nullptr);
  EXPECT_EQ(book.InsertSheet(std::string_view("")), nullptr);
  EXPECT_EQ(*book.SheetNameW(0), w31);
  EXPECT_EQ(book.SheetCount(), 1u);
}

// The search begins at the number of the new sheet, not at 1. With Sheet1 and Sheet3 present the
// third sheet would be Sheet3, which is taken, so it becomes Sheet4 although Sheet2 is free. A
// position of -1 appends; 7 is beyond the end and gives null.
TEST(WorkbookSheets, AppendDefaultSheetTakesTheFirstFreeNumber) {
  XlsWorkbook book;
  book.CreateBlank(2);
  ASSERT_TRUE(book.RenameSheet(1, std::string_view("Sheet3")));
  XlsWorksheet* s = book.AppendDefaultSheet(-1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(*book.SheetNameA(2), "Sheet4");
  EXPECT_EQ(book.AppendDefaultSheet(7), nullptr);
}

TEST(WorkbookSheets, InsertAtAPositionRenumbers) {
  XlsWorkbook book;
  book.CreateBlank(2);
  // Kept across the insertion to show that a sheet stays at its address while its index changes.
  XlsWorksheet* first = book.SheetAt(0);
  XlsWorksheet* s = book.InsertSheet(std::u16string_view(u"前"), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Index(), 0u);
  EXPECT_EQ(first->Index(), 1u);
  EXPECT_EQ(book.SheetAt(0), s);
  EXPECT_EQ(*book.SheetNameW(0), u"前");
  EXPECT_EQ(*book.SheetNameA(1), "Sheet1");
  // A position may be at most the number of sheets. With three sheets, 4 is refused and 3 appends,
  // and the refused call must not leave the name reserved.
  EXPECT_EQ(book.InsertSheet(std::u16string_view(u"后"), 4), nullptr);
  EXPECT_NE(book.InsertSheet(std::u16string_view(u"后"), 3), nullptr);
  EXPECT_EQ(*book.SheetNameW(3), u"后");
}

// ---- cells --------------------------------------------------------------------------------

TEST(WorksheetCells, CellAtGrowsUpToTheFormatLimits) {
  XlsWorkbook book;
  book.CreateBlank(1);
  XlsWorksheet& s = *book.SheetAt(0);
  EXPECT_EQ(s.RowCount(), 0u);
  // 65536 and 256 are the first row and column outside the grid. Such a call returns null and must
  // not enlarge the sheet, as the counts below show.
  EXPECT_EQ(s.CellAt(65536, 0), nullptr);
  EXPECT_EQ(s.CellAt(0, 256), nullptr);
  EXPECT_EQ(s.RowCount(), 0u);
  EXPECT_EQ(s.ColumnCount(), 0u);
  XlsCell* corner = s.CellAt(65535, 255);
  ASSERT_NE(corner, nullptr);
  EXPECT_TRUE(corner->IsEmpty());
  EXPECT_EQ(s.RowCount(), 65536u);
  EXPECT_EQ(s.ColumnCount(), 256u);
  corner->SetInt(9);
  // Growing elsewhere does not move cells of other rows.
  for (unsigned r = 0; r < 1000; ++r) s.CellAt(r, r % 256)->SetInt(static_cast<int>(r));
  EXPECT_EQ(corner->AsInt(), 9);
  // FindCell returns the very cell CellAt made. It makes none itself, so the neighbour at column
  // 254 is null even though it lies within the sheet's extent.
  EXPECT_EQ(s.FindCell(65535, 255), corner);
  EXPECT_EQ(s.FindCell(65535, 254), nullptr);
}

// Reading a cell as another kind never fails. A double is cut towards zero, so -2.7 gives -2; 1e20
// is held at the largest 32-bit integer; NaN and texts give 0. Text getters return null unless the
// cell holds just that form, and setting an empty text empties the cell.
TEST(WorksheetCells, KindsAndConversions) {
  XlsWorkbook book;
  book.CreateBlank(1);
  XlsCell& c = *book.SheetAt(0)->CellAt(0, 0);
  c.SetDouble(-2.7);
  EXPECT_EQ(c.Kind(), XlsCellKind::Double);
  EXPECT_EQ(c.AsInt(), -2);
  c.SetDouble(1e20);
  EXPECT_EQ(c.AsInt(), std::numeric_limits<std::int32_t>::max());
  c.SetDouble(std::nan(""));
  EXPECT_EQ(c.AsInt(), 0);
  c.SetInt(-7);
  EXPECT_EQ(c.AsDouble(), -7.0);
  EXPECT_EQ(c.AsText(), nullptr);
  EXPECT_TRUE(c.SetText("abc"));
  EXPECT_EQ(c.Kind(), XlsCellKind::Text);
  EXPECT_EQ(*c.AsText(), "abc");
  EXPECT_EQ(c.AsDouble(), 0.0);
  EXPECT_EQ(c.AsInt(), 0);
  EXPECT_EQ(c.AsWideText(), nullptr);
  EXPECT_TRUE(c.SetWideText(u"七"));
  EXPECT_EQ(c.Kind(), XlsCellKind::WideText);
  EXPECT_EQ(c.AsText(), nullptr);
  EXPECT_EQ(*c.AsWideText(), u"七");
  EXPECT_TRUE(c.SetWideText(u""));
  EXPECT_EQ(c.Kind(), XlsCellKind::Empty);
  EXPECT_EQ(c.AsWideText(), nullptr);
  EXPECT_TRUE(c.SetText(""));
  EXPECT_TRUE(c.IsEmpty());
}

// 65535 characters is the longest text. A longer one is refused before the old value is touched,
// so "keep" is still there after both attempts.
TEST(WorksheetCells, TextsLongerThanTheFormatAllowsAreRefused) {
  XlsWorkbook book;
  book.CreateBlank(1);
  XlsCell& c = *book.SheetAt(0)->CellAt(0, 0);
  ASSERT_TRUE(c.SetWideText(u"keep"));
  EXPECT_FALSE(c.SetWideText(std::u16string(65536, u'x')));
  EXPECT_FALSE(c.SetText(std::string(65536, 'x')));
  EXPECT_EQ(*c.AsWideText(), u"keep");
  EXPECT_TRUE(c.SetWideText(std::u16string(65535, u'x')));
  EXPECT_EQ(c.AsWideText()->size(), 65535u);
}

TEST(WorksheetCells, EqualTextsShareOneStringAndChangesStayLocal) {
  XlsWorkbook book;
  book.CreateBlank(2);
  XlsCell& a = *book.SheetAt(0)->CellAt(0, 0);
  XlsCell& b = *book.SheetAt(1)->CellAt(5, 5);
  a.SetWideText(u"BD");
  b.SetWideText(u"BD");
  // This compares the pointers, not the characters: both cells refer to one string, although they
  // are in different sheets. Setting a new text must therefore give the cell another string and
  // not write into the shared one.
  EXPECT_EQ(a.AsWideText(), b.AsWideText());
  b.SetWideText(u"A");
  EXPECT_EQ(*a.AsWideText(), u"BD");
  // A copy outlives the workbook that made it.
  XlsCell copy;
  {
    XlsWorkbook other;
    other.CreateBlank(1);
    other.SheetAt(0)->CellAt(0, 0)->SetText("x");
    copy = *other.SheetAt(0)->CellAt(0, 0);
  }
  EXPECT_EQ(*copy.AsText(), "x");
}

TEST(WorksheetCells, CellsMadeRightToLeftStayInColumnOrder) {
  XlsWorkbook book;
  book.CreateBlank(1);
  XlsWorksheet& s = *book.SheetAt(0);
  // Makes the columns 9, 6, 3 and 0 in this order, so each new cell has to go in front of the ones
  // already there.
  for (int c = 9; c >= 0; c -= 3) s.CellAt(0, c)->SetInt(c);
  s.CellAt(0, 4)->SetWideText(u"四");
  // Assigning one cell to another copies the value; each keeps its own place. (The target is
  // made first: making a cell may move the others of its row.)
  XlsCell* five = s.CellAt(0, 5);
  *five = *s.CellAt(0, 4);
  *s.CellAt(0, 0) = std::move(*s.CellAt(0, 9));
  std::vector<unsigned> cols;
  for (const XlsCell& c : s.RowCells(0)) cols.push_back(c.Column());
  // An assignment must not carry the column along: a cell that took over 9 from its source would
  // break the order on which the row depends. The cell that was moved from also keeps its place in
  // the row.
  EXPECT_EQ(cols, (std::vector<unsigned>{0, 3, 4, 5, 6, 9}));
  EXPECT_EQ(s.FindCell(0, 0)->AsInt(), 9);
  EXPECT_EQ(*s.FindCell(0, 5)->AsWideText(), u"四");
  EXPECT_EQ(*s.FindCell(0, 4)->AsWideText(), u"四");
  EXPECT_EQ(s.FindCell(0, 6)->AsInt(), 6);
}

TEST(WorksheetCells, BulkReadSkipsClearedCells) {
  XlsWorkbook book;
  book.CreateBlank(1);
  XlsWorksheet& s = *book.SheetAt(0);
  s.CellAt(3, 7)->SetInt(1);
  s.CellAt(3, 2)->SetInt(2);
  s.CellAt(3, 5)->SetInt(3);
  s.CellAt(1, 0)->SetInt(4);
  // Clearing empties the cell but does not remove it. RowCells(3) therefore still has three
  // entries, the middle one empty, while ForEachCell passes over it.
  s.CellAt(3, 5)->Clear();
  std::vector<std::tuple<unsigned, unsigned, int>> seen;
  s.ForEachCell([&](unsigned r, unsigned c, const XlsCell& cell) { seen.emplace_back(r, c, cell.AsInt()); });
  const std::vector<std::tuple<unsigned, unsigned, int>> want = {{1, 0, 4}, {3, 2, 2}, {3, 7, 1}};
  EXPECT_EQ(seen, want);
  auto row = s.RowCells(3);
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[0].Column(), 2u);
  EXPECT_TRUE(row[1].IsEmpty());
  EXPECT_TRUE(s.RowCells(2).empty());
}

// ---- stream layout ------------------------------------------------------------------------

std::vector<std::uint16_t> Types(const std::vector<Record>& recs) {
  std::vector<std::uint16_t> t;
  for (const auto& r : recs) t.push_back(r.type);
  return t;
}

// The records of sheet `index`, from its BOF to its EOF.
std::vector<Record> SheetRecords(const Bytes& stream, unsigned index) {
  const auto all = Records(stream);
  std::vector<Record> out;
  unsigned bofs = 0;
  bool in = false;
  for (const auto& r : all) {
    // The first BOF opens the globals, so the BOF of sheet 0 is the second one and `bofs` is 1
    // when it is reached. Any later BOF sets `in` again, which means a substream nested in a sheet
    // would not be handled.
    if (r.type == 0x0809) in = bofs++ == index + 1;
    if (in) out.push_back(r);
    if (in && r.type == 0x000A) break;
  }
  return out;
}

std::vector<Record> OfType(const std::vector<Record>& recs, std::uint16_t type) {
  std::vector<Record> out;
  for (const auto& r : recs)
    if (r.type == type) out.push_back(r);
  return out;
}

TEST(WriterLayout, BlankWorkbook) {
  XlsWorkbook book;
  book.CreateBlank(1);
  const Bytes stream = book.BuildStream();
  const auto recs = Records(stream);
  std::vector<std::uint16_t> want = {0x0809, 0x003D};
  want.insert(want.end(), 4, 0x0031);
  want.insert(want.end(), 21, 0x00E0);
  want.insert(want.end(), 6, 0x0293);
  for (std::uint16_t t : {0x0085, 0x00FC, 0x000A, 0x0809, 0x020B, 0x0200, 0x023E, 0x000A})
    want.push_back(t);
  EXPECT_EQ(Types(recs), want);
  // The indexes follow from the list above: 2 + 4 + 21 + 6 = 33 records come first, so BOUNDSHEET
  // is record 33, the string table 34 and the sheet's BOF 36.
  const Record& sst = recs[34];
  EXPECT_EQ(test::ToHex(sst.data), "00 00 00 00 00 00 00 00");
  const Record& bof = recs[36];
  EXPECT_EQ(At32(recs[33].data, 0), bof.offset);  // BOUNDSHEET position
  EXPECT_EQ(test::ToHex(recs[37].data), test::ToHex(Bytes(20, 0)));  // INDEX, one position 0
  EXPECT_EQ(test::ToHex(recs[38].data), test::ToHex(Bytes(14, 0)));  // DIMENSIONS
  EXPECT_EQ(At16(recs[39].data, 0), 0x06B6);
  // The closing EOF has no body, so its 4-byte header is the last thing in the stream.
  EXPECT_EQ(stream.size(), recs.back().offset + 4);
}

TEST(WriterLayout, NumbersBecomeRkMulRkOrNumber) {
  XlsWorkbook book;
  book.CreateBlank(1);
  XlsWorksheet& s = *book.SheetAt(0);
  for (int c = 0; c < 3; ++c) s.CellAt(0, c)->SetInt(c + 1);
  s.CellAt(1, 0)->SetInt(7);
  s.CellAt(2, 0)->SetDouble(1.5);
  s.CellAt(3, 0)->SetDouble(0.125);
  // An integer in an RK value has 30 bits and reaches 536870911. 600000000 does not fit and needs
  // a NUMBER record.
  s.CellAt(4, 0)->SetInt(600000000);
  s.CellAt(5, 0)->SetInt(1);  // an integer next to a double: two kinds, no run
  s.CellAt(5, 1)->SetDouble(2.5);
  s.CellAt(6, 0)->SetInt(1);  // a gap ends a run
  s.CellAt(6, 2)->SetInt(2);
  s.CellAt(7, 0)->SetDouble(7.5);
  s.CellAt(7, 1)->SetDouble(8.25);
  const auto recs = SheetRecords(book.BuildStream(), 0);
  std::vector<std::pair<std::uint16_t, std::string>> cells;
  for (const auto& r : recs)
    if (r.type == 0x027E || r.type == 0x00BD || r.type == 0x0203) cells.emplace_back(r.type, test::ToHex(r.data));
  // Integers are stored as n * 4 + 2: 1, 2 and 3 give 06, 0A and 0E, and 7 gives 1E. Doubles are
  // stored as a hundred times the value with the lowest bit set, so 1.5 appears as 150.0 with the
  // division flag. 0.125 would be 12.5, which is no whole number, and is written as NUMBER.
  // Neighbours of one kind share a MULRK, whose last two bytes are the final column.
  const std::vector<std::pair<std::uint16_t, std::string>> want = {
      {0x00BD, "00 00 00 00 00 00 06 00 00 00 00 00 0A 00 00 00 00 00 0E 00 00 00 02 00"},
      {0x027E, "01 00 00 00 00 00 1E 00 00 00"},
      {0x027E, "02 00 00 00 00 00 01 C0 62 40"},
      {0x0203, "03 00 00 00 00 00 00 00 00 00 00 00 C0 3F"},
      {0x0203, "04 00 00 00 00 00 00 00 00 00 A3 E1 C1 41"},
      {0x027E, "05 00 00 00 00 00 06 00 00 00"},
      {0x027E, "05 00 01 00 00 00 01 40 6F 40"},
      {0x027E, "06 00 00 00 00 00 06 00 00 00"},
      {0x027E, "06 00 02 00 00 00 0A 00 00 00"},
      {0x00BD, "07 00 00 00 00 00 01 70 87 40 00 00 01 C8 89 40 01 00"},
  };
  EXPECT_EQ(cells, want);
}

TEST(WriterLayout, SharedStringsAreDeduplicatedPerForm) {
  XlsWorkbook book;
  book.CreateBlank(1);
  XlsWorksheet& s = *book.SheetAt(0);
  for (unsigned r = 0; r < 500; ++r) s.CellAt(r, 0)->SetWideText(u"缺考");
  s.CellAt(0, 1)->SetText("abc");
  s.CellAt(0, 2)->SetWideText(u"abc");
  const Bytes stream = book.BuildStream();
  const auto sst = OfType(Records(stream), 0x00FC);
  // 500 equal wide texts plus two more make 502 uses of 3 strings. The narrow and the wide "abc"
  // count as two strings, because each must come back in the form it was set.
  ASSERT_EQ(sst.size(), 1u);
  EXPECT_EQ(At32(sst[0].data, 0), 502u);  // total
  EXPECT_EQ(At32(sst[0].data, 4), 3u);    // unique
  // In walk order: 缺考 (row 0 col 0), then narrow abc, then wide abc.
  EXPECT_EQ(test::ToHex(Bytes(sst[0].data.begin() + 8, sst[0].data.end())),
            "02 00 01 3A 7F 03 80 03 00 00 61 62 63 03 00 01 61 00 62 00 63 00");
  const auto labels = OfType(SheetRecords(stream, 0), 0x00FD);
  ASSERT_EQ(labels.size(), 502u);
  // The string index follows the row, column and format fields, 2 bytes each. Labels 1 and 2 are
  // the two forms of "abc" in row 0; the last label is row 499, which again uses string 0.
  EXPECT_EQ(At32(labels[1].data, 6), 1u);
  EXPECT_EQ(At32(labels[2].data, 6), 2u);
  EXPECT_EQ(At32(labels[501].data, 6), 0u);
}

// Checks INDEX against the DBCELLs of a sheet and DBCELL offsets against the ROW records.
void CheckRowBlocks(const Bytes& stream, unsigned sheet, std::size_t blocks) {
  const auto recs = SheetRecords(stream, sheet);
  const auto index = OfType(recs, 0x020B);
  ASSERT_EQ(index.size(), 1u);
  // 16 fixed bytes, then one 4-byte stream position for each block.
  ASSERT_EQ(index[0].data.size(), 16 + 4 * blocks);
  const auto dbcells = OfType(recs, 0x00D7);
  ASSERT_EQ(dbcells.size(), blocks);
  for (std::size_t k = 0; k < blocks; ++k) {
    EXPECT_EQ(At32(index[0].data, 16 + 4 * k), dbcells[k].offset) << k;
    // The first-row offset leads back from the DBCELL to the block's first ROW.
    const std::size_t firstRow = dbcells[k].offset - At32(dbcells[k].data, 0);
    EXPECT_EQ(At16(stream, firstRow), 0x0208) << k;
    // Offsets lead from the second ROW to each row's first cell.
    std::size_t cell = firstRow + 20;
    for (std::size_t r = 0; 4 + 2 * r < dbcells[k].data.size(); ++r) {
      // Each offset counts from the previous row's first cell, so they have to be added up. A row
      // with a 14-byte label and a 22-byte MULRK for two integers moves the next row's cells 36
      // bytes on.
      cell += At16(dbcells[k].data, 4 + 2 * r);
      const std::uint16_t t = At16(stream, cell);
      EXPECT_TRUE(t == 0x00FD || t == 0x027E || t == 0x00BD || t == 0x0203) << k << " " << r;
      // The ROW records stand together at the start of the block, so the r-th one is 20 * r bytes
      // on. Its row number and that of the cell both come right after the 4-byte header.
      EXPECT_EQ(At16(stream, cell + 4), At16(stream, firstRow + 4 + 20 * r)) << "row number";
    }
  }
}

TEST(WriterLayout, RowBlocksOfThirtyTwoRowsWithTruePositions) {
  XlsWorkbook book;
  book.CreateBlank(2);
  for (unsigned sh = 0; sh < 2; ++sh) {
    XlsWorksheet& s = *book.SheetAt(sh);
    // 40 rows split into blocks of 32 and 8. The second sheet is checked too, because its
    // positions count from the start of the stream and go wrong if they are taken from the start
    // of the sheet.
    for (unsigned r = 0; r < 40; ++r) {
      s.CellAt(r, 0)->SetWideText(u"第" + std::u16string(1, static_cast<char16_t>(u'一' + r)));
      s.CellAt(r, 1)->SetInt(static_cast<int>(r));
      s.CellAt(r, 2)->SetInt(static_cast<int>(r * 2));
    }
  }
  const Bytes stream = book.BuildStream();
  CheckRowBlocks(stream, 0, 2);
  CheckRowBlocks(stream, 1, 2);
  const auto all = Records(stream);
  const auto bounds = OfType(all, 0x0085);
  ASSERT_EQ(bounds.size(), 2u);
  for (unsigned i = 0; i < 2; ++i) {
    EXPECT_EQ(At16(stream, At32(bounds[i].data, 0)), 0x0809);
    EXPECT_EQ(At32(bounds[i].data, 0), SheetRecords(stream, i).front().offset);
  }
  // The first sheet's record carries the bit 0x0200 and the second sheet's does not.
  EXPECT_EQ(At16(OfType(SheetRecords(stream, 0), 0x023E)[0].data, 0), 0x06B6);
  EXPECT_EQ(At16(OfType(SheetRecords(stream, 1), 0x023E)[0].data, 0), 0x04B6);
}

TEST(WriterLayout, DimensionsStartAtTheFirstUsedRowAndColumn) {
  XlsWorkbook book;
  book.CreateBlank(1);
  XlsWorksheet& s = *book.SheetAt(0);
  s.CellAt(2, 4)->SetInt(1);
  s.CellAt(3, 3)->SetInt(1);
  s.CellAt(9, 5)->SetInt(1);
  const auto recs = SheetRecords(book.BuildStream(), 0);
  const auto dims = OfType(recs, 0x0200);
  ASSERT_EQ(dims.size(), 1u);
  // The end values are one past the last used row and column: rows 2 to 9 are written as 2 and 10,
  // columns 3 to 5 as 3 and 6.
  EXPECT_EQ(test::ToHex(dims[0].data), "02 00 00 00 0A 00 00 00 03 00 06 00 00 00");
  const auto rows = OfType(recs, 0x0208);
  ASSERT_EQ(rows.size(), 3u);
  // The ROW record covers columns 0 to 6 although row 2 has a cell in column 4 only: the end comes
  // from the sheet, not from the row. Rows without cells get no ROW record, so there are three.
  EXPECT_EQ(test::ToHex(rows[0].data), "02 00 00 00 06 00 FF 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(At32(OfType(recs, 0x020B)[0].data, 4), 2u);
  EXPECT_EQ(At32(OfType(recs, 0x020B)[0].data, 8), 10u);
}

TEST(WriterLayout, LargeSharedStringTableContinuesAndPositionsHold) {
  XlsWorkbook book;
  book.CreateBlank(2);
  // Each text takes 3 bytes plus 2 per character, which makes about 20000 bytes in all, far more
  // than one record's limit of 8224.
  for (unsigned r = 0; r < 1500; ++r)
    book.SheetAt(0)->CellAt(r, 0)->SetWideText(u"考号" + Num16(r));
  book.SheetAt(1)->CellAt(0, 0)->SetInt(1);
  const Bytes stream = book.BuildStream();
  const auto all = Records(stream);
  const auto sst = std::find_if(all.begin(), all.end(), [](const Record& r) { return r.type == 0x00FC; });
  ASSERT_NE(sst, all.end());
  EXPECT_GE(sst->data.size(), 8223u);  // a UTF-16 string split before the limit may stop one short
  EXPECT_LE(sst->data.size(), 8224u);
  EXPECT_EQ((sst + 1)->type, 0x003C);
  const auto bounds = OfType(all, 0x0085);
  // The sheets start behind the continuation records, whose headers add to the length of the
  // globals. A position worked out without them would not lead to a BOF.
  for (unsigned i = 0; i < 2; ++i) EXPECT_EQ(At16(stream, At32(bounds[i].data, 0)), 0x0809);
  XlsWorkbook back;
  const Bytes file = test::InContainer(stream);
  ASSERT_TRUE(back.OpenMemory(file.data(), file.size()));
  // Most of these strings lie beyond the first record, so they come back right only if the reader
  // joins the pieces where the writer split them.
  for (unsigned r = 0; r < 1500; r += 7)
    EXPECT_EQ(*back.SheetAt(0)->FindCell(r, 0)->AsWideText(), u"考号" + Num16(r));
}

}  // namespace
}  // namespace vorn
