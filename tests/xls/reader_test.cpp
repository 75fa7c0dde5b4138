// Reading workbook streams: sheet pairing, where cells may stand, the kinds of cell records,
// and streams that are cut off or lie about their sizes.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "xls/biff_reader.h"
#include "xls/biff_records.h"
#include "xls/xls_workbook.h"
#include "xls_test_util.h"

namespace vorn {
namespace {

using test::Bytes;
using test::Stream;

// Builds small workbook streams record by record, wraps them in a container and checks what the
// reader makes of them. A list of SheetPlan goes through Build, which writes the globals, one
// substream per plan and the positions that tie the two together; Open then loads the result into
// an XlsWorkbook, and the tests look at names and cells. Streams that Build cannot make are
// written by hand with Stream or cut out of a finished one. The last part drives RecordReader
// directly, with each record's number stored in its own row and column fields.
struct SheetPlan {
  std::string name;
  std::function<void(Stream&)> body;
  // Goes into the substream's BOF, while boundType goes into the BOUNDSHEET entry. The two are
  // written independently, so a plan for a chart sheet has to set both, as 0x0020 with 2.
  std::uint16_t substream = 0x0010;
  std::uint8_t boundType = 0;
  bool listed = true;  // has a BOUNDSHEET entry
};

// Globals (with `extra` records before the BOUNDSHEETs) and one substream per planned sheet, with the
// BOUNDSHEET positions pointing at the substreams.
Bytes Build(const std::vector<SheetPlan>& sheets, const std::function<void(Stream&)>& extra = {}) {
  Stream s;
  s.Bof(0x0005);
  if (extra) extra(s);
  std::vector<std::size_t> patch;
  // An unlisted sheet still pushes a 0, so that patch[i] and sheets[i] keep meaning the same
  // sheet. With a listed, an unlisted and a listed plan, the third position is still found in
  // patch[2].
  for (const SheetPlan& sh : sheets)
    patch.push_back(sh.listed ? s.BoundSheet(sh.name, sh.boundType) : 0);
  s.Eof();
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // The position is known only once the globals and the earlier sheets are written. It has to be
    // taken before the Bof call, because it must point at the BOF record itself.
    if (sheets[i].listed) s.Patch32(patch[i], s.Here());
    s.Bof(sheets[i].substream);
    if (sheets[i].body) sheets[i].body(s);
    s.Eof();
  }
  return s.bytes;
}

// An ASSERT leaves just the function it stands in, so after a failed open the calling test still
// runs on. The container bytes are gone when this returns; whatever a test reads from the book
// afterwards is read without them.
void Open(XlsWorkbook& book, const Bytes& stream) {
  const Bytes file = test::InContainer(stream);
  ASSERT_TRUE(book.OpenMemory(file.data(), file.size())) << XlsErrorText(book.LastError());
}

std::vector<std::string> Names(const XlsWorkbook& book) {
  std::vector<std::string> n;
  for (unsigned i = 0; i < book.SheetCount(); ++i) n.push_back(book.SheetNameUtf8(i));
  return n;
}

// ---- sheets -------------------------------------------------------------------------------

TEST(ReadSheets, NamedInBoundSheetOrder) {
  XlsWorkbook book;
  Open(book, Build({{"one", {}}, {"two", {}}, {"three", {}}}));
  EXPECT_EQ(Names(book), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(*book.SheetNameA(1), "two");
}

// The names must be paired before the chart and macro sheets are dropped: pairing the two
// remaining worksheets with the first two entries would call them 图表 and Data. The value 6 at (1,
// 1) shows that "Last" also got its own cells and not those of a neighbour.
TEST(ReadSheets, ChartAndMacroSheetsDoNotShiftNames) {
  auto cell = [](Stream& s) { s.Rk(0, 0, EncodeRkInt(5)); };
  XlsWorkbook book;
  Open(book, Build({{"图表", cell, 0x0020, 2},
                    {"Data", cell},
                    {"Macro", cell, 0x0040, 1},
                    {"Last", [](Stream& s) { s.Rk(1, 1, EncodeRkInt(6)); }}}));
  EXPECT_EQ(Names(book), (std::vector<std::string>{"Data", "Last"}));
  EXPECT_EQ(book.SheetAt(1)->FindCell(1, 1)->AsInt(), 6);
}

TEST(ReadSheets, WrongPositionsFallBackToListOrder) {
  // Build stores true positions, so they are overwritten afterwards. A record's offset is that of
  // its 4-byte header, and the position is the first field of the body, hence offset + 4.
  Bytes stream = Build({{"a", {}}, {"b", {}}});
  // Zero both BOUNDSHEET positions.
  for (auto& r : test::Records(stream))
    if (r.type == 0x0085) Put32(stream.data() + r.offset + 4, 0);
  XlsWorkbook book;
  Open(book, stream);
  EXPECT_EQ(Names(book), (std::vector<std::string>{"a", "b"}));
}

// The second worksheet has no entry and needs a default name. Sheet2, the one that fits its place,
// is already used by the first sheet, so the next number is taken.
TEST(ReadSheets, UnlistedWorksheetGetsAFreeDefaultName) {
  XlsWorkbook book;
  Open(book, Build({{"Sheet2", {}}, {"x", {}, 0x0010, 0, false}}));
  EXPECT_EQ(Names(book), (std::vector<std::string>{"Sheet2", "Sheet3"}));
}

TEST(ReadSheets, TensOfThousandsOfSheetsArePairedAndNamed) {
  // 65535 worksheets; half of the entries list chart sheets at positions where no sheet
  // starts, the other half worksheets with wrong positions; names must stay unique.
  Stream s;
  s.Bof(0x0005);
  const unsigned n = 65535;
  // Even entries are worksheets named Sheet3, Sheet5, Sheet7 and so on; odd entries are charts.
  // There are 32768 worksheet names for 65535 sheets, so the first half takes them in list order
  // and the rest need default names that avoid the ones given out. The size of the test also makes
  // a search through all names for each sheet very slow.
  for (unsigned i = 0; i < n; ++i)
    s.BoundSheet(i % 2 ? "chart" : "Sheet" + std::to_string(i + 3), i % 2 ? 2 : 0, 7);
  s.Eof();
  for (unsigned i = 0; i < n; ++i) s.Bof(0x0010).Eof();
  XlsWorkbook book;
  Open(book, s.bytes);
  ASSERT_EQ(book.SheetCount(), n);
  std::set<std::string> names;
  for (unsigned i = 0; i < n; ++i) names.insert(*book.SheetNameA(i));
  EXPECT_EQ(names.size(), n);
  EXPECT_EQ(*book.SheetNameA(0), "Sheet3");
  EXPECT_EQ(*book.SheetNameA(1), "Sheet5");
}

TEST(ReadSheets, StreamWithoutBofHasNoSheets) {
  XlsWorkbook book;
  // Read as a record header, these bytes give type 0x0201 and a length of 0x0403, or 1027 bytes,
  // of which 4 are there. Opening still succeeds and leaves a book without sheets, unlike the
  // empty stream in the next test.
  Open(book, Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  EXPECT_EQ(book.SheetCount(), 0u);
  EXPECT_EQ(book.SheetAt(0), nullptr);
}

TEST(ReadSheets, EmptyOrMissingWorkbookStreamFails) {
  XlsWorkbook book;
  const Bytes empty = test::InContainer({});
  EXPECT_FALSE(book.OpenMemory(empty.data(), empty.size()));
  EXPECT_EQ(book.LastError(), XlsError::NoWorkbookStream);
  // An older workbook keeps its records in a stream of another name.
  const Bytes old = test::InContainer(Build({{"a", {}}}), "Book");
  EXPECT_FALSE(book.OpenMemory(old.data(), old.size()));
  EXPECT_EQ(book.LastError(), XlsError::NoWorkbookStream);
}

// The chart's BOF and EOF are nested in the sheet's own pair, so its EOF must not end sheet "a".
// The cell at (1, 0) comes after the nested EOF and is lost if it does, while the cell at (5, 5)
// belongs to the chart and must not show up in the sheet.
TEST(ReadSheets, EmbeddedChartInsideASheetIsSkipped) {
  XlsWorkbook book;
  Open(book, Build({{"a",
                     [](Stream& s) {
                       s.Rk(0, 0, EncodeRkInt(1));
                       s.Bof(0x0020);
                       s.Rk(5, 5, EncodeRkInt(99));
                       s.Eof();
                       s.Rk(1, 0, EncodeRkInt(2));
                     }},
                    {"b", [](Stream& s) { s.Rk(0, 0, EncodeRkInt(3)); }}}));
  ASSERT_EQ(book.SheetCount(), 2u);
  const XlsWorksheet& a = *book.SheetAt(0);
  EXPECT_EQ(a.FindCell(1, 0)->AsInt(), 2);
  EXPECT_EQ(a.FindCell(5, 5), nullptr);
  EXPECT_EQ(book.SheetAt(1)->FindCell(0, 0)->AsInt(), 3);
}

// Written by hand because Build closes each substream with an EOF. Here the BOF of "b" follows the
// cell of "a" directly, and it must not be taken for a chart nested in "a", which would swallow
// the second sheet.
TEST(ReadSheets, SheetThatLostItsEofStillEndsAtTheNextSheet) {
  Stream s;
  s.Bof(0x0005);
  const std::size_t p1 = s.BoundSheet("a");
  const std::size_t p2 = s.BoundSheet("b");
  s.Eof();
  s.Patch32(p1, s.Here());
  s.Bof(0x0010).Rk(0, 0, EncodeRkInt(1));
  s.Patch32(p2, s.Here());
  s.Bof(0x0010).Rk(0, 0, EncodeRkInt(2)).Eof();
  XlsWorkbook book;
  Open(book, s.bytes);
  EXPECT_EQ(Names(book), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(book.SheetAt(1)->FindCell(0, 0)->AsInt(), 2);
}

// ---- cells --------------------------------------------------------------------------------

TEST(ReadCells, CellRecordsWithoutRowBlocks) {
  XlsWorkbook book;
  Open(book, Build({{"a",
                     [](Stream& s) {
                       // No ROW, INDEX or DBCELL records are written. The reader has to find the
                       // cells by walking the records, not by following row block positions.
                       s.Dimensions(3, 3);
                       s.Rk(0, 0, EncodeRkInt(125));
                       s.Number(1, 1, 7.25);
                       s.Label(2, 2, std::string_view("A"));
                     }}}));
  const XlsWorksheet& a = *book.SheetAt(0);
  EXPECT_EQ(a.FindCell(0, 0)->AsInt(), 125);
  EXPECT_EQ(a.FindCell(1, 1)->AsDouble(), 7.25);
  EXPECT_EQ(*a.FindCell(2, 2)->AsText(), "A");
}

TEST(ReadCells, EveryCellRecordKind) {
  auto body = [](Stream& s) {
    s.Dimensions(10, 4);
    // The lowest bit of an RK value means "divide by 100", the next one "integer", and the upper
    // 30 bits hold the number. 0x1F6 is 502 = 125 * 4 + 2, the integer 125; 0x1F7 adds the
    // division and gives 1.25. With the integer bit clear, the upper bits are the top of a double,
    // so 0x3FF00001 is 1.0 / 100.
    s.Rk(0, 0, 0x000001F6);          // 125
    s.Rk(0, 1, 0x000001F7);          // 1.25
    s.Rk(0, 2, (57u << 2) | 3u);     // 0.57 exactly
    s.Rk(1, 0, 0x3FF00000);          // 1.0 as a double
    s.Rk(1, 1, 0x3FF00001);          // 0.01
    // Several RK values in one record: row 4, first column 1, then a pair of format index and
    // value for each column, and last the final column 3. The values 10, 20 and 30 land in columns
    // 1 to 3.
    Bytes mulrk;
    test::Add16(mulrk, 4);
    test::Add16(mulrk, 1);
    for (int v : {10, 20, 30}) {
      test::Add16(mulrk, 0);
      test::Add32(mulrk, EncodeRkInt(v));
    }
    test::Add16(mulrk, 3);
    s.Rec(0x00BD, mulrk);
    // Both are in row 5. The last two bytes are the value and a flag that tells an error code from
    // a boolean: 01 00 is the boolean true, read as the integer 1, and 07 01 is an error, which
    // makes no cell.
    Bytes boolTrue = test::Hex("05 00 00 00 00 00 01 00"), boolError = test::Hex("05 00 01 00 00 00 07 01");
    s.Rec(0x0205, boolTrue).Rec(0x0205, boolError);
    s.Rec(0x0006, test::Hex("06 00 00 00 00 00  00 00 00 00 00 00 F0 3F  00 00 00 00 00 00 00 00"));
    s.Rec(0x0201, test::Hex("06 00 01 00 00 00"));
    s.Label(7, 0, std::u16string_view(u"宽字符"));
    s.Label(7, 1, std::string_view("narrow"));
    s.LabelSst(8, 0, 0);
    s.LabelSst(8, 1, 1);
  };
  XlsWorkbook book;
  // The string table belongs in the globals, so it goes in through `extra`. It holds the total and
  // unique counts, then for each string its length, a byte that is 0 for narrow or 1 for wide
  // characters, and the characters. The labels in row 8 refer to the strings by index 0 and 1.
  Open(book, Build({{"a", body}}, [](Stream& s) {
    Bytes d;
    test::Add32(d, 2);
    test::Add32(d, 2);
    test::Add16(d, 2);
    d.push_back(0);
    test::AddNarrow(d, "BD");
    test::Add16(d, 2);
    d.push_back(1);
    test::AddWide(d, u"缺考");
    s.Rec(0x00FC, d);
  }));
  const XlsWorksheet& a = *book.SheetAt(0);
  // The last record stands in row 8, so 10 rows can come only from DIMENSIONS.
  EXPECT_EQ(a.RowCount(), 10u);
  EXPECT_EQ(a.ColumnCount(), 4u);
  EXPECT_EQ(a.FindCell(0, 0)->Kind(), XlsCellKind::Int);
  EXPECT_EQ(a.FindCell(0, 0)->AsInt(), 125);
  EXPECT_EQ(a.FindCell(0, 1)->Kind(), XlsCellKind::Double);
  EXPECT_EQ(a.FindCell(0, 1)->AsDouble(), 1.25);
  EXPECT_EQ(a.FindCell(0, 2)->AsDouble(), 0.57);
  EXPECT_EQ(a.FindCell(1, 0)->Kind(), XlsCellKind::Double);
  EXPECT_EQ(a.FindCell(1, 0)->AsDouble(), 1.0);
  EXPECT_EQ(a.FindCell(1, 1)->AsDouble(), 0.01);
  for (unsigned c = 1; c <= 3; ++c) EXPECT_EQ(a.FindCell(4, c)->AsInt(), static_cast<int>(c * 10));
  EXPECT_EQ(a.FindCell(5, 0)->Kind(), XlsCellKind::Int);
  EXPECT_EQ(a.FindCell(5, 0)->AsInt(), 1);
  EXPECT_EQ(a.FindCell(5, 1), nullptr);  // an error value
  EXPECT_EQ(a.FindCell(6, 0), nullptr);  // a formula, even with a cached 1.0
  EXPECT_EQ(a.FindCell(6, 1), nullptr);  // blank
  EXPECT_EQ(*a.FindCell(7, 0)->AsWideText(), u"宽字符");
  EXPECT_EQ(*a.FindCell(7, 1)->AsText(), "narrow");
  EXPECT_EQ(*a.FindCell(8, 0)->AsText(), "BD");
  EXPECT_EQ(*a.FindCell(8, 1)->AsWideText(), u"缺考");
}

// Row 0 arrives from right to left and must still be stored in column order. The 2000 records for
// (3, 7) must end up as one cell holding the last value, 1999, not as 2000 cells of the same
// column.
TEST(ReadCells, CellsInAnyOrderAndRepeatedCells) {
  XlsWorkbook book;
  Open(book, Build({{"a",
                     [](Stream& s) {
                       for (int c = 255; c >= 0; --c) s.Rk(0, static_cast<std::uint16_t>(c), EncodeRkInt(c));
                       s.Rk(1, 3, EncodeRkInt(1));
                       s.Rk(2, 0, EncodeRkInt(9));
                       s.Rk(1, 3, EncodeRkInt(2));  // the later record wins
                       s.Label(1, 1, std::string_view("x"));
                       for (int k = 0; k < 2000; ++k) s.Rk(3, 7, EncodeRkInt(k));
                     }}}));
  const XlsWorksheet& a = *book.SheetAt(0);
  auto row0 = a.RowCells(0);
  ASSERT_EQ(row0.size(), 256u);
  for (unsigned c = 0; c < 256; ++c) {
    EXPECT_EQ(row0[c].Column(), c);
    EXPECT_EQ(row0[c].AsInt(), static_cast<int>(c));
  }
  auto row1 = a.RowCells(1);
  ASSERT_EQ(row1.size(), 2u);
  EXPECT_EQ(*row1[0].AsText(), "x");
  EXPECT_EQ(row1[1].AsInt(), 2);
  ASSERT_EQ(a.RowCells(3).size(), 1u);
  EXPECT_EQ(a.FindCell(3, 7)->AsInt(), 1999);
}

TEST(ReadCells, PositionsOutsideDimensionsOrTheTable) {
  XlsWorkbook book;
  Open(book, Build({{"a",
                     [](Stream& s) {
                       s.Dimensions(2, 2);
                       s.Rk(10, 5, EncodeRkInt(1));   // beyond DIMENSIONS: the grid grows
                       s.Rk(0, 300, EncodeRkInt(2));  // beyond column 255: no such cell
                       s.LabelSst(20, 0, 0);          // no shared string table at all
                       s.LabelSst(0, 9, 0xFFFFFFFF);
                     }}}));
  const XlsWorksheet& a = *book.SheetAt(0);
  EXPECT_EQ(a.FindCell(10, 5)->AsInt(), 1);
  // The row of a label without a string still counts: (20, 0) gives 21 rows and (0, 9) gives 10
  // columns, although neither makes a cell. The record in column 300 does not count, or there
  // would be 301 columns.
  EXPECT_EQ(a.RowCount(), 21u);
  EXPECT_EQ(a.ColumnCount(), 10u);
  EXPECT_EQ(a.FindCell(20, 0), nullptr);
  EXPECT_EQ(a.FindCell(0, 9), nullptr);
}

// The sizes in the records must be held against the bytes present and the limits of the grid. The
// first MULRK yields columns 250 and 251 from its two pairs and nothing at 252; the second holds 0
// to 4 for columns 254 to 258, of which 254 and 255 exist.
TEST(ReadCells, HostileDimensionsAndMulRkCounts) {
  XlsWorkbook book;
  Open(book, Build({{"a",
                     [](Stream& s) {
                       s.Dimensions(0xFFFFFFFF, 0xFFFF);
                       // Claims columns 250..65000 and holds two pairs.
                       Bytes d;
                       test::Add16(d, 65535);
                       test::Add16(d, 250);
                       for (int v : {1, 2}) {
                         test::Add16(d, 0);
                         test::Add32(d, EncodeRkInt(v));
                       }
                       test::Add16(d, 65000);
                       s.Rec(0x00BD, d);
                       // Claims columns 254..258.
                       Bytes e;
                       test::Add16(e, 3);
                       test::Add16(e, 254);
                       for (int v = 0; v < 5; ++v) {
                         test::Add16(e, 0);
                         test::Add32(e, EncodeRkInt(v));
                       }
                       test::Add16(e, 258);
                       s.Rec(0x00BD, e);
                     }}}));
  const XlsWorksheet& a = *book.SheetAt(0);
  EXPECT_EQ(a.RowCount(), 65536u);
  EXPECT_EQ(a.ColumnCount(), 256u);
  EXPECT_EQ(a.FindCell(65535, 251)->AsInt(), 2);
  EXPECT_EQ(a.FindCell(65535, 252), nullptr);
  EXPECT_EQ(a.FindCell(3, 255)->AsInt(), 1);
}

TEST(ReadCells, TruncatedStreamsKeepOnlySoundCells) {
  XlsWorkbook full;
  full.CreateBlank(2);
  for (unsigned r = 0; r < 60; ++r) {
    full.SheetAt(0)->CellAt(r, 0)->SetWideText(u"号" + std::u16string(1, static_cast<char16_t>(u'0' + r % 10)));
    full.SheetAt(0)->CellAt(r, 1)->SetDouble(r * 0.5);
    full.SheetAt(1)->CellAt(r, 2)->SetInt(static_cast<int>(r));
  }
  const Bytes stream = full.BuildStream();
  // Cuts every 37 bytes fall into headers, bodies and strings as well as between records. The
  // first one leaves no bytes at all, and ReadBiffStream reports success for that too.
  for (std::size_t cut = 0; cut < stream.size(); cut += 37) {
    const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    MemorySource src(part.data(), part.size());
    XlsWorkbook book;
    XlsError error;
    ASSERT_TRUE(ReadBiffStream(src, book, &error));
    ASSERT_LE(book.SheetCount(), 2u);
    for (unsigned i = 0; i < book.SheetCount(); ++i) {
      // A cut may lose cells but must not invent or alter them: whatever is read has to exist at
      // the same place in the full book. The ASSERTs inside the lambda leave only the lambda, so
      // the walk goes on to the next cell.
      book.SheetAt(i)->ForEachCell([&](unsigned r, unsigned c, const XlsCell& cell) {
        const XlsCell* orig = full.SheetAt(i)->FindCell(r, c);
        ASSERT_NE(orig, nullptr) << cut;
        EXPECT_EQ(cell.AsDouble(), orig->AsDouble()) << cut;
        if (orig->AsWideText()) {
          ASSERT_NE(cell.AsWideText(), nullptr) << cut;
          EXPECT_EQ(*cell.AsWideText(), *orig->AsWideText()) << cut;
        }
      });
    }
  }
}

// ---- moving a record reader ----------------------------------------------------------------

// Hands out a stream a few hundred bytes at a time, as a file read through a window does;
// `seekable` says whether it can be moved.
class TrickleSource final : public ByteSource {
 public:
  TrickleSource(const Bytes& bytes, bool seekable) : bytes_(bytes), seekable_(seekable) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t Read(std::uint8_t* dst, std::size_t n) override {
    // At most 700 bytes per call, however many are asked for, so the caller must cope with short
    // reads. pos_ never passes the size, which keeps the subtraction from wrapping, and at the end
    // the result is 0.
    n = std::min<std::size_t>({n, 700, bytes_.size() - pos_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, dst);
    pos_ += n;
    return n;
  }
  bool Seek(std::uint64_t position) override {
    if (!seekable_) return false;
    // A position past the end is moved to the end and still counts as success; the next Read then
    // returns 0.
    pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(position, bytes_.size()));
    return true;
  }

 private:
  // Only a reference: the bytes must outlive the source.
  const Bytes& bytes_;
  bool seekable_;
  std::size_t pos_ = 0;
};

TEST(RecordFraming, SeekMovesToAnyRecordWithinAndBeyondTheBytesAtHand) {
  // 14-byte RK records, record i in row i: far more than the reader holds at a time.
  Stream s;
  const unsigned n = 150000;
  // A row field holds 16 bits, so the rest of the number goes into the column. Record 140000 is
  // written as row 8928, column 2, since 2 * 65536 + 8928 = 140000.
  for (unsigned i = 0; i < n; ++i) s.Rk(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i >> 16), EncodeRkInt(1));
  const std::uint64_t origin = 5000;  // the stream offset of the source's first byte
  const auto at = [&](unsigned i) { return origin + 14ull * i; };
  // Gives the number stored in the record found at i, or -1 if the seek, the read or the reported
  // offset is wrong.
  const auto rowAfterSeek = [&](RecordReader& rr, unsigned i) -> long {
    if (!rr.Seek(at(i)) || !rr.Next() || rr.Offset() != at(i)) return -1;
    return Get16(rr.Data()) | (static_cast<long>(Get16(rr.Data() + 2)) << 16);
  };
  TrickleSource windowed(s.bytes, true);
  MemorySource whole(s.bytes.data(), s.bytes.size());
  for (ByteSource* source : {static_cast<ByteSource*>(&windowed), static_cast<ByteSource*>(&whole)}) {
    RecordReader rr(*source, origin);
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(rr.Next());
    EXPECT_EQ(rowAfterSeek(rr, 4), 4) << "back, within the bytes at hand";
    EXPECT_EQ(rowAfterSeek(rr, 140000), 140000) << "far ahead";
    EXPECT_EQ(rowAfterSeek(rr, 3), 3) << "far back";
    EXPECT_EQ(rowAfterSeek(rr, n - 1), long{n - 1}) << "the last record";
    EXPECT_FALSE(rr.Next()) << "nothing after the last";
    EXPECT_EQ(rr.End(), at(n)) << "just past the last";
    // Positions count from `origin`, so 4999 has no byte in the source and must be refused.
    EXPECT_FALSE(rr.Seek(origin - 1)) << "before the source's first byte";
  }
  // A source that cannot move is not moved, and reading goes on where it stood.
  TrickleSource fixed(s.bytes, false);
  RecordReader rr(fixed, origin);
  ASSERT_TRUE(rr.Next());
  EXPECT_FALSE(rr.Seek(at(100000)));
  ASSERT_TRUE(rr.Next());
  EXPECT_EQ(rr.Offset(), at(1));
}

}  // namespace
}  // namespace vorn
