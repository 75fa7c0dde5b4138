// The streaming .xls source against the workbook model: every cell, kind, text, size and
// sheet name the source hands a visitor must be what XlsWorkbook makes of the same file.

#include "xls/xls_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/thread_pool.h"
#include "xls/biff_records.h"
#include "xls/xls_workbook.h"
#include "xls_test_util.h"

namespace vorn {
namespace {

using test::Bytes;
using test::Stream;
using Order = XlsWorkbookSource::CellOrder;

// One cell as a visitor receives it. Number cells leave text empty and text cells leave bits at 0,
// so the defaulted comparison covers position, kind and value for both sorts without a case of its
// own for either.
struct SeenCell {
  std::uint32_t row, col;
  CellKind kind;
  // The raw pattern is kept instead of the double because the defaulted comparison would call a
  // NaN unequal to itself and -0.0 equal to 0.0. With bits, two sources agree only when they hand
  // over exactly the same value.
  std::uint64_t bits;  // of the number
  std::string text;
  bool operator==(const SeenCell&) const = default;
};

struct SeenSheet {
  std::string name;
  std::uint32_t rows = 0, cols = 0;
  std::vector<SeenCell> cells;
  bool operator==(const SeenSheet&) const = default;
};

std::ostream& operator<<(std::ostream& o, const SeenCell& c) {
  return o << c.row << "," << c.col << " kind " << int(c.kind) << " bits " << c.bits << " \"" << c.text << '"';
}
// gtest prints this when two sheets differ. Only the first 12 cells are shown, so a failure on a
// sheet of many thousand cells stays readable; the size line tells of a difference in the count,
// but a differing cell further on is not in the output.
std::ostream& operator<<(std::ostream& o, const SeenSheet& s) {
  o << s.name << " " << s.rows << "x" << s.cols << " (" << s.cells.size() << " cells)";
  for (std::size_t i = 0; i < s.cells.size() && i < 12; ++i) o << "\n  " << s.cells[i];
  return o;
}

// Copies the eight bytes with memcpy, since reading a double through an integer pointer would be
// undefined behaviour. For example 1.0 becomes 0x3FF0000000000000.
std::uint64_t Bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

// Records what a source hands over, and whether it kept to the visitor's rules: dimensions
// once before any cell, positions strictly ascending, every cell inside the dimensions.
class Recorder : public SheetVisitor {
 public:
  // The recorder writes into the caller's sheet, which must outlive it and may already hold a
  // size. With the default limit no sheet is large enough to make it stop.
  explicit Recorder(SeenSheet& out, std::size_t stopAfter = SIZE_MAX) : out_(out), stopAfter_(stopAfter) {}
  bool OnDimensions(std::uint32_t rows, std::uint32_t cols) override {
    // The counter is raised after it is tested, so the first call sees 0 and passes while a second
    // call is reported. The size is taken over in either case. Only the latest breach is kept in
    // broken, which is enough for callers that compare it with an empty string.
    if (dimensionCalls_++ || !out_.cells.empty()) broken = "dimensions not once before the cells";
    out_.rows = rows;
    out_.cols = cols;
    return true;
  }
  bool OnNumber(std::uint32_t row, std::uint32_t col, double v, CellKind kind) override {
    return Add({row, col, kind, Bits(v), {}});
  }
  bool OnText(std::uint32_t row, std::uint32_t col, std::string_view t, CellKind kind) override {
    return Add({row, col, kind, 0, std::string(t)});
  }
  std::string broken;

 private:
  // Stores the cell even when it breaks a rule, so the comparison with the model shows it as well.
  // The limit is tested after storing: with a limit of 3 the third cell is kept and the answer to
  // it is false, which leaves exactly 3 cells behind.
  bool Add(SeenCell c) {
    if (!out_.cells.empty()) {
      const SeenCell& p = out_.cells.back();
      // An equal column in the same row counts as out of order too, so a source that hands over
      // the same position twice is caught here.
      if (c.row < p.row || (c.row == p.row && c.col <= p.col)) broken = "cells out of order";
    }
    // The limits are whatever the sheet holds at this moment. Without a call of OnDimensions, and
    // without a size set by the caller beforehand, both are 0 and the first cell is reported.
    if (c.row >= out_.rows || c.col >= out_.cols) broken = "cell outside the dimensions";
    out_.cells.push_back(std::move(c));
    return out_.cells.size() < stopAfter_;
  }
  SeenSheet& out_;
  std::size_t stopAfter_;
  int dimensionCalls_ = 0;
};

// Builds the expected result. The model's cell kinds are mapped to the visitor's, both sorts of
// text become UTF-8, and empty cells are left out because a visitor has no call for them. The
// cells keep the order of ForEachCell, so equality with a source also requires the same order.
std::vector<SeenSheet> ViaModel(XlsWorkbook& book) {
  std::vector<SeenSheet> out;
  for (unsigned i = 0; i < book.SheetCount(); ++i) {
    const XlsWorksheet& sheet = *book.SheetAt(i);
    SeenSheet s{book.SheetNameUtf8(i), sheet.RowCount(), sheet.ColumnCount(), {}};
    sheet.ForEachCell([&](unsigned r, unsigned c, const XlsCell& cell) {
      switch (cell.Kind()) {
        // The visitor gets numbers as double, so an integer is widened before its bits are taken:
        // 7 is compared as the pattern of 7.0, and the kind alone tells it from a real 7.0.
        case XlsCellKind::Int: s.cells.push_back({r, c, CellKind::kInt, Bits(cell.AsInt()), {}}); break;
        case XlsCellKind::Double: s.cells.push_back({r, c, CellKind::kReal, Bits(cell.AsDouble()), {}}); break;
        case XlsCellKind::Text:
          s.cells.push_back({r, c, CellKind::kText, 0, NarrowToUtf8(*cell.AsText())});
          break;
        case XlsCellKind::WideText:
          s.cells.push_back({r, c, CellKind::kWideText, 0, Utf16ToUtf8(*cell.AsWideText())});
          break;
        case XlsCellKind::Empty: break;
      }
    });
    out.push_back(std::move(s));
  }
  return out;
}

// Failures are reported with EXPECT, because gtest's ASSERT macros can't be used in a function
// that returns a value. The cells delivered before a failure are still returned, and the caller's
// comparison then shows how far the read came.
SeenSheet ReadOne(XlsWorkbookSource& source, std::size_t i) {
  SeenSheet s{source.SheetName(i), 0, 0, {}};
  Recorder r(s);
  const WorkbookStatus st = source.ReadSheet(i, r);
  EXPECT_TRUE(st.ok()) << WorkbookErrorText(st.error) << " " << st.detail;
  EXPECT_EQ(r.broken, "") << s.name;
  return s;
}

// A sheet read block by block on the core's threads, the blocks' cells put one after the
// other in block order; the recorder of the whole sheet checks order and bounds again.
SeenSheet ReadInBlocks(XlsWorkbookSource& source, std::size_t i) {
  SeenSheet s{source.SheetName(i), 0, 0, {}};
  source.SheetSize(i, &s.rows, &s.cols);
  const std::size_t blocks = source.BlockCount(i);
  // Called once on this thread, before several threads share the source. Observe reads its blocks
  // one after the other and does without this call.
  EXPECT_TRUE(source.PrepareBlocks());
  // Each part starts with the size of the whole sheet, so the recorder has limits to check against
  // before any call of OnDimensions. The vectors get their full length here and a block writes
  // only to its own slot, so the threads need no lock.
  std::vector<SeenSheet> parts(blocks, SeenSheet{s.name, s.rows, s.cols, {}});
  std::vector<WorkbookStatus> status(blocks);
  std::vector<std::string> broken(blocks);
  ParallelFor(blocks, 1, [&](std::size_t b, std::size_t, std::size_t) {
    Recorder r(parts[b]);
    status[b] = source.ReadSheetBlock(i, b, r);
    broken[b] = r.broken;
  });
  // Results are judged after the parallel part, on the calling thread and in block order, so
  // messages come out in a steady order.
  for (std::size_t b = 0; b < blocks; ++b) {
    EXPECT_TRUE(status[b].ok()) << "block " << b << ": " << status[b].detail;
    EXPECT_EQ(broken[b], "") << "block " << b;
    // A row must lie in one block as a whole. The comparison is with the last cell gathered so
    // far, not with the block just before, so empty blocks in between do no harm: if block 0 ends
    // in row 99 and block 1 is empty, block 2 must start at row 100 or later.
    if (!s.cells.empty() && !parts[b].cells.empty()) {
      EXPECT_GT(parts[b].cells.front().row, s.cells.back().row) << "block " << b << " starts a new row";
    }
    s.cells.insert(s.cells.end(), parts[b].cells.begin(), parts[b].cells.end());
  }
  return s;
}

// What opening found, as far as a reader can tell: the outcome, each sheet's name, size, order
// and damage, and the cells of each of its blocks (which shows where the blocks start).
struct Opened {
  WorkbookError error = WorkbookError::kNone;
  WorkbookError damage = WorkbookError::kNone;
  struct Sheet {
    std::string name;
    std::uint32_t rows = 0, cols = 0;
    Order order = Order::kAscending;
    std::vector<std::vector<SeenCell>> blocks;
    bool operator==(const Sheet&) const = default;
  };
  std::vector<Sheet> sheets;
  bool operator==(const Opened&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Opened& x) {
  o << "error " << int(x.error) << " damage " << int(x.damage) << ", " << x.sheets.size() << " sheets";
  for (const Opened::Sheet& s : x.sheets) {
    o << "\n  " << s.name << " " << s.rows << "x" << s.cols << " order " << int(s.order) << ", blocks of";
    for (const auto& b : s.blocks) o << " " << b.size();
  }
  return o;
}

// Takes the source over and destroys it on return, so two openings of the same file are not held
// open at once. Without a source only the error is filled in, which lets two refusals be compared
// like two successes. If a block stops early, the cells it delivered until then still count.
Opened Observe(std::unique_ptr<XlsWorkbookSource> source, const WorkbookStatus& status) {
  Opened out;
  out.error = status.error;
  if (!source) return out;
  out.damage = source->Damage().error;
  for (std::size_t i = 0; i < source->SheetCount(); ++i) {
    Opened::Sheet s{source->SheetName(i), 0, 0, source->OrderOf(i), {}};
    source->SheetSize(i, &s.rows, &s.cols);
    for (std::size_t b = 0; b < source->BlockCount(i); ++b) {
      SeenSheet cells;
      cells.rows = s.rows;
      cells.cols = s.cols;
      Recorder r(cells);
      source->ReadSheetBlock(i, b, r);
      s.blocks.push_back(std::move(cells.cells));
    }
    out.sheets.push_back(std::move(s));
  }
  return out;
}

// Opening with the stream cut into pieces walked side by side must find what one walk front to
// back finds, wherever the cuts fall: pieces of a few bytes, of odd sizes, of many KB, in
// memory and through the file, on one thread and on several.
void ExpectPiecesChangeNothing(const Bytes& file, const std::string& what, const std::string& path = {}) {
  // A path selects the route through the file and the bytes are then ignored; without a path the
  // bytes are opened in memory. Both routes end in the same Observe, so the results can be
  // compared directly.
  const auto open = [&](const XlsOpenOptions& options) {
    WorkbookStatus status;
    auto source = path.empty() ? XlsWorkbookSource::OpenMemory(file.data(), file.size(), &status, options)
                               : XlsWorkbookSource::OpenFile(path, &status, options);
    return Observe(std::move(source), status);
  };
  // The piece size of 0 gives the result of the single walk, which the cut openings below are all
  // held against.
  const Opened once = open({0, 0});
  // Cuts every few bytes over a large stream would only repeat themselves, slowly.
  const std::uint64_t size = path.empty() ? file.size() : std::filesystem::file_size(path);
  // Bounds the work: with this least size a file is cut into fewer than 2000 pieces. The part
  // below 7 added on the next line keeps the raised sizes apart. For 4,000,000 bytes the least is
  // 2001 and the sizes become 2004, 2006, 2007 and 70001; for 5000 bytes it is 3 and they become
  // 6, 61, 1000 and 70001.
  const std::uint64_t least = size / 2000 + 1;
  for (const std::uint64_t piece : {std::uint64_t{3}, std::uint64_t{61}, std::uint64_t{1000}, std::uint64_t{70001}}) {
    const std::uint64_t bytes = std::max(piece, least + piece % 7);
    for (const int threads : {1, 3}) {
      // The thread count belongs to no source and outlasts this function, so it is set back to 0
      // after the loops. The check below must stay an EXPECT: an ASSERT would return early and
      // leave the changed count to the tests that follow.
      SetThreadCount(threads);
      EXPECT_EQ(open({bytes, 0}), once) << what << ": pieces of " << bytes << " bytes on " << threads << " threads";
    }
  }
  SetThreadCount(0);
}

std::vector<SeenSheet> ViaSource(XlsWorkbookSource& source) {
  std::vector<SeenSheet> out;
  for (std::size_t i = 0; i < source.SheetCount(); ++i) out.push_back(ReadOne(source, i));
  return out;
}

// Both ways over the same bytes, every sheet compared; then the sheets again from the last
// to the first, which makes the source go back in its stream.
void ExpectSameAsModel(const Bytes& file, const std::string& what) {
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenMemory(file.data(), file.size())) << what;
  const std::vector<SeenSheet> expected = ViaModel(book);
  WorkbookStatus status;
  auto source = XlsWorkbookSource::OpenMemory(file.data(), file.size(), &status);
  ASSERT_TRUE(source) << what << ": " << status.detail;
  // Must be fatal, since the loops below index the source's sheets by the model's count.
  ASSERT_EQ(source->SheetCount(), expected.size()) << what;
  const std::vector<SeenSheet> seen = ViaSource(*source);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << what << " sheet " << i;
  // The index is tested before it is lowered, so three sheets are visited as 2, 1, 0 and an empty
  // workbook not at all. Counting down with a condition of i >= 0 would never end, because the
  // type is unsigned.
  for (std::size_t i = expected.size(); i-- > 0;)
    EXPECT_EQ(ReadOne(*source, i), expected[i]) << what << " sheet " << i << " read backwards";
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(ReadInBlocks(*source, i), expected[i]) << what << " sheet " << i << " read in blocks";
  ExpectPiecesChangeNothing(file, what);
}

// The same comparison through the file instead of memory. It demands at least one cell in the
// workbook, so it can't be used for a workbook whose sheets are all empty.
void ExpectFileSameAsModel(const std::string& path) {
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(path)) << path;
  const std::vector<SeenSheet> expected = ViaModel(book);
  WorkbookStatus status;
  auto source = XlsWorkbookSource::OpenFile(path, &status);
  ASSERT_TRUE(source) << path << ": " << WorkbookErrorText(status.error) << " " << status.detail;
  ASSERT_EQ(source->SheetCount(), expected.size()) << path;
  const std::vector<SeenSheet> seen = ViaSource(*source);
  std::size_t cells = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i], expected[i]) << path << " sheet " << i;
    EXPECT_EQ(ReadInBlocks(*source, i), expected[i]) << path << " sheet " << i << " read in blocks";
    cells += expected[i].cells.size();
  }
  // Without this, a file from which both sides read nothing would pass as equal.
  EXPECT_GT(cells, 0u) << path;
  ExpectPiecesChangeNothing({}, path, path);
}

// ---- files written by Vorn and by other programs ------------------------------------------

TEST(XlsSource, EveryWorkbookOfTheTestsAndExamplesReadsLikeTheModel) {
  // The directory iterator does not descend, so the files in fixtures/damaged stay out of this
  // list; they have a test of their own with other expectations.
  std::vector<std::string> files;
  for (const char* dir : {VORN_TEST_DATA "/fixtures", VORN_TEST_DATA "/golden", VORN_SOURCE_DIR "/examples"})
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".xls") files.push_back(e.path().string());
  // Guards against a moved or emptied directory, with which the loop below would have nothing to
  // compare and the test would pass.
  ASSERT_GE(files.size(), 8u);
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    ExpectFileSameAsModel(f);
    const Bytes bytes = test::ReadFileBytes(f);
    ExpectSameAsModel(bytes, f);
  }
}

TEST(XlsSource, ALargeWorkbookStreamedThroughTheFileReadsLikeTheModel) {
  // More than the reader's window of records, with texts narrow, wide and shared.
  XlsWorkbook book;
  book.CreateBlank(3);
  XlsWorksheet& answers = *book.SheetAt(1);
  const char* options[] = {"A", "B", "C", "D", "AB", "BCD"};
  for (unsigned r = 0; r < 6000; ++r) {
    // About one column in eleven is left out of each row, which leaves gaps at shifting places,
    // and the sheet ends up with roughly 328,000 cells. In row 0 columns 11, 22, 33, 44 and 55
    // have no cell, column 7 holds a number, column 13 a wide text and column 1 the option "B".
    answers.CellAt(r, 0)->SetText("2026" + std::to_string(100000 + r));
    for (unsigned c = 1; c < 60; ++c) {
      if ((r + c) % 11 == 0) continue;  // unanswered
      if (c % 7 == 0)
        answers.CellAt(r, c)->SetDouble((r % 20) * 0.5);
      else if (c % 13 == 0)
        answers.CellAt(r, c)->SetWideText(u"缺考");
      else
        answers.CellAt(r, c)->SetText(options[(r * 31 + c) % 6]);
    }
  }
  // This sheet is the small counterpart to the large one, and sheet 0 is left blank, so the
  // comparisons also meet a sheet without cells.
  book.SheetAt(2)->CellAt(3, 4)->SetInt(-7);
  test::TempDir dir;
  const std::string path = dir.File("large.xls");
  ASSERT_TRUE(book.SaveToFile(path));
  // Keeps the test honest if the writer ever becomes more compact: below 3 MiB the checks on the
  // number of blocks would no longer speak of a large sheet.
  ASSERT_GT(std::filesystem::file_size(path), 3u << 20);
  {
    WorkbookStatus status;
    auto source = XlsWorkbookSource::OpenFile(path, &status);
    ASSERT_TRUE(source);
    EXPECT_GT(source->BlockCount(1), 2u) << "a sheet of several MB in order is read in blocks";
    EXPECT_EQ(source->BlockCount(2), 1u) << "a sheet of one cell is one block";
  }
  ExpectFileSameAsModel(path);
  ExpectSameAsModel(test::ReadFileBytes(path), "in memory");
}

// ---- hand-made streams: where cells stand and what they hold --------------------------------

struct SheetPlan {
  std::string name;
  // May be left empty; Build then writes just the BOF and EOF of the sheet.
  std::function<void(Stream&)> body;
  // The type written into the sheet's own BOF record: 0x0010 is a worksheet, 0x0020 a chart and
  // 0x0040 a macro sheet. It is independent of boundType, which goes into the sheet's entry in the
  // globals.
  std::uint16_t substream = 0x0010;
  std::uint8_t boundType = 0;
  // When false the records of the sheet are still written, but no BoundSheet entry names them or
  // points to them.
  bool listed = true;
};

// Returns the bare workbook stream, which the tests then wrap with InContainer. The globals come
// first and must state where each sheet begins, which is not known yet, so BoundSheet gives back
// the place of that field and it is filled in later. Sheets that are not listed hold a 0 in patch
// that is never used.
Bytes Build(const std::vector<SheetPlan>& sheets, const std::function<void(Stream&)>& globals = {}) {
  Stream s;
  s.Bof(0x0005);
  if (globals) globals(s);
  std::vector<std::size_t> patch;
  for (const SheetPlan& sh : sheets) patch.push_back(sh.listed ? s.BoundSheet(sh.name, sh.boundType) : 0);
  s.Eof();
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // Must come before the BOF is written, because the entry has to point at the first byte of
    // that record.
    if (sheets[i].listed) s.Patch32(patch[i], s.Here());
    s.Bof(sheets[i].substream);
    if (sheets[i].body) sheets[i].body(s);
    s.Eof();
  }
  return s.bytes;
}

// Writes several RK numbers of one row as a single record: row, first column, six bytes for each
// value and the last column. The last column is taken from the caller and not worked out from the
// values, so a test can make the two disagree.
Stream& MulRk(Stream& s, std::uint16_t row, std::uint16_t first, std::vector<std::int32_t> values,
              std::uint16_t lastField) {
  Bytes d;
  test::Add16(d, row);
  test::Add16(d, first);
  for (std::int32_t v : values) {
    test::Add16(d, 0);
    test::Add32(d, EncodeRkInt(v));
  }
  test::Add16(d, lastField);
  return s.Rec(0x00BD, d);
}

// One record type serves booleans and errors, and the final byte tells them apart: with 0 the
// value is a truth value, with 1 it is an error code.
Stream& BoolErr(Stream& s, std::uint16_t row, std::uint16_t col, std::uint8_t value, std::uint8_t isError) {
  Bytes d = Stream::Cell(row, col);
  d.push_back(value);
  d.push_back(isError);
  return s.Rec(0x0205, d);
}

TEST(XlsSource, HandMadeSheetsReadLikeTheModelInTheOrderTheyNeed) {
  const auto rk = [](int v) { return EncodeRkInt(v); };
  const struct {
    const char* what;
    Bytes stream;
    Order order;  // of the first sheet
  } cases[] = {
      {"cells in order", Build({{"s", [&](Stream& s) {
         s.Dimensions(3, 3).Rk(0, 0, rk(1)).Label(0, 2, "x").Number(2, 1, 2.25);
       }}}), Order::kAscending},
      {"a row listed right to left", Build({{"s", [&](Stream& s) {
         // The columns run 2, 1, 0 while the row never falls, so a reader needs to sort within a
         // row only.
         s.Label(0, 2, "c").Rk(0, 1, rk(2)).Number(0, 0, 0.5).Rk(1, 0, rk(9));
       }}}), Order::kRowsInOrder},
      {"the next row starts with a label (the row before is delivered first)", Build({{"s", [&](Stream& s) {
         s.Label(0, 2, "c").Rk(0, 1, rk(2)).Label(1, 1, "next").Label(1, 0, "first").Label(2, 0, "x");
       }}}), Order::kRowsInOrder},
      {"a position written twice: the later record wins", Build({{"s", [&](Stream& s) {
         // Writing a position again already breaks the strictly ascending order, though nothing
         // moves backwards. What remains is "later" at (1, 1) and 1.5 at (1, 2), so the kind may
         // change along with the value.
         s.Rk(1, 1, rk(5)).Label(1, 1, "later").Rk(1, 2, rk(6)).Rk(1, 2, EncodeRkDouble(1.5));
       }}}), Order::kRowsInOrder},
      {"rows that come back", Build({{"s", [&](Stream& s) {
         // Row 2 after row 5 makes the sheet scattered. The visitor still has to get it sorted: 21
         // and "b" in row 2, then 50 and 51 in row 5.
         s.Rk(5, 0, rk(50)).Rk(2, 0, rk(20)).Rk(5, 1, rk(51)).Label(2, 3, "b").Rk(2, 0, rk(21));
       }}}), Order::kScattered},
      {"MULRK cut at column 255 and at its last-column field", Build({{"s", [&](Stream& s) {
         // Eight values from column 250 would reach column 257. Columns 250 to 255 take 1 to 6,
         // and 7 and 8 fall off the edge.
         MulRk(s, 0, 250, {1, 2, 3, 4, 5, 6, 7, 8}, 257);
         // Here the last-column field is the limit: it names column 4, so columns 3 and 4 take 1
         // and 2 and the other two values belong to no cell.
         MulRk(s, 1, 3, {1, 2, 3, 4}, 4);
       }}}), Order::kAscending},
      {"empty and missing shared strings name no cell but widen the sheet", Build({{"s", [&](Stream& s) {
         // Index 1 is "A" and gives the only cell, at (0, 0). Index 0 is the empty string and
         // index 99 lies beyond the table of two, yet their positions at row 9 and row 12 still
         // count for the size.
         s.LabelSst(0, 0, 1).LabelSst(9, 7, 0).LabelSst(12, 3, 99);
       }}}, [](Stream& s) { s.Sst({"", "A"}); }), Order::kAscending},
      {"stated size beyond the cells; a column beyond 255 is dropped", Build({{"s", [&](Stream& s) {
         s.Dimensions(100, 20).Rk(0, 0, rk(1)).Rk(0, 300, rk(2)).Label(1, 400, "gone");
       }}}), Order::kAscending},
      {"a chart inside the sheet is skipped", Build({{"s", [&](Stream& s) {
         s.Rk(0, 0, rk(1));
         // The chart has a BOF and an EOF of its own. The cell between them must not show up in
         // the sheet, and the inner EOF must not be taken for the end of the sheet, or row 1 would
         // be lost.
         s.Bof(0x0020).Rk(5, 5, rk(99)).Eof();
         s.Rk(1, 0, rk(2));
       }}}), Order::kAscending},
      {"booleans and errors", Build({{"s", [&](Stream& s) {
         BoolErr(s, 0, 0, 1, 0);
         BoolErr(s, 0, 1, 0, 0);
         BoolErr(s, 0, 2, 7, 1);
       }}}), Order::kAscending},
      {"narrow GBK, stray bytes and wide labels", Build({{"s", [&](Stream& s) {
         // The last literal is written in two parts because a hex escape takes in every hex digit
         // that follows: joined up, the A would become part of the escape and the value would no
         // longer fit a char.
         s.Label(0, 0, std::string_view("\xC4\xE3\xBA\xC3")).Label(0, 1, std::string_view("\xFF" "A\x80"));
         s.Label(0, 2, std::u16string_view(u"分数")).Label(0, 3, std::string_view(""));
       }}}, [](Stream& s) { s.Sst({"\xB7\xD6", "plain"}); }), Order::kAscending},
      {"named by position among chart and macro sheets, one unlisted", Build({
         {"图表", [&](Stream& s) { s.Rk(0, 0, rk(1)); }, 0x0020, 2},
         {"Data", [&](Stream& s) { s.Rk(0, 0, rk(2)); }},
         {"Macro", {}, 0x0040, 1},
         {"x", [&](Stream& s) { s.Rk(3, 3, rk(3)); }, 0x0010, 0, false},
       }), Order::kAscending},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = test::InContainer(c.stream);
    ExpectSameAsModel(file, c.what);
    // Opened once more because the comparison above keeps its source to itself, and the order is a
    // property only the source has.
    WorkbookStatus status;
    auto source = XlsWorkbookSource::OpenMemory(file.data(), file.size(), &status);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->OrderOf(0), c.order);
  }
}

TEST(XlsSource, LargeHandMadeSheetsAreCutIntoBlocksOnlyWhenTheirRowsComeInOrder) {
  // Every kind of cell record, an embedded chart and rows without cells, over several MB; the
  // blocks must give the model's cells. A sheet whose cells are not all in ascending order
  // must stay one block however large it is.
  const auto body = [](Stream& s, const char* tail) {
    s.Dimensions(60000, 40);
    for (std::uint16_t r = 0; r < 20000; ++r) {
      if (r % 97 == 5) continue;  // a row without cells
      s.Label(r, 0, "2026" + std::to_string(100000 + r));
      // Fills columns 1 to 5, so together with the records around it a row runs from column 0 to
      // column 9 in ascending order.
      MulRk(s, r, 1, {r % 5, 7, r % 3, -1, 12}, 5);
      // Index 1 of the shared strings is empty, so in rows 1, 5, 9 and so on this record names no
      // cell in column 6 and the rows differ in their number of cells.
      s.LabelSst(r, 6, r % 4).Number(r, 7, r * 0.25).Label(r, 8, std::u16string_view(u"缺考"));
      BoolErr(s, r, 9, r % 2, 0);
      // Puts the chart in the midst of the data, so a block may begin on either side of it. Row
      // 9000 leaves a remainder of 76 and is therefore not one of the rows skipped above.
      if (r == 9000) s.Bof(0x0020).Rk(5, 5, EncodeRkInt(99)).Eof();
    }
    // One stray record after all the rows decides the order of the whole sheet. Row 3 lies far
    // behind row 19999, whereas column 3 of row 19999 only steps back within the last row. The
    // tails are compared as string_view, since comparing the char pointers would compare
    // addresses.
    if (std::string_view(tail) == "row comes back") s.Rk(3, 20, EncodeRkInt(1));
    if (std::string_view(tail) == "right to left") s.Rk(19999, 3, EncodeRkInt(1));
  };
  const auto sst = [](Stream& s) { s.Sst({"A", "", "BD", "长答案长答案"}); };
  const struct {
    const char* tail;
    Order order;
  } cases[] = {{"in order", Order::kAscending}, {"row comes back", Order::kScattered},
               {"right to left", Order::kRowsInOrder}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    const Bytes file = test::InContainer(Build({{"s", [&](Stream& s) { body(s, c.tail); }}}, sst));
    // Makes sure that a single block below is owed to the order of the cells and not to a small
    // size.
    ASSERT_GT(file.size(), 2u << 20);
    WorkbookStatus status;
    auto source = XlsWorkbookSource::OpenMemory(file.data(), file.size(), &status);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->OrderOf(0), c.order);
    if (c.order == Order::kAscending)
      EXPECT_GT(source->BlockCount(0), 1u);
    else
      EXPECT_EQ(source->BlockCount(0), 1u);
    ExpectSameAsModel(file, c.tail);
  }
}

TEST(XlsSource, ManyRepeatsOfFewPositionsAreFoldedAsTheyCome) {
  // Thousands of records over a handful of positions, in a row and scattered over rows: the
  // buffers fold repeats away, the last value of each position stays.
  const Bytes inRow = Build({{"s", [](Stream& s) {
    // The columns repeat every 9 records, so 5000 records fall on 9 positions. Column 4 ends with
    // "v4999" and column 5 with "v4991".
    for (int k = 0; k < 5000; ++k) s.Label(4, static_cast<std::uint16_t>(k % 9), "v" + std::to_string(k));
  }}});
  const Bytes scattered = Build({{"s", [](Stream& s) {
    for (int k = 0; k < 5000; ++k) {
      // The rows run 0, 7, 1, 8, 2 and so on, so they fall back from the third record on. A
      // position returns every 65 records, and as 65 is no multiple of 3 it receives numbers as
      // well as texts. Position (0, 0) is last written by record 4940, a text.
      const auto row = static_cast<std::uint16_t>((k * 7) % 13);
      if (k % 3)
        s.Label(row, static_cast<std::uint16_t>(k % 5), "t" + std::to_string(k));
      else
        s.Rk(row, static_cast<std::uint16_t>(k % 5), EncodeRkInt(k));
    }
  }}});
  ExpectSameAsModel(test::InContainer(inRow), "one row");
  ExpectSameAsModel(test::InContainer(scattered), "scattered rows");
}

TEST(XlsSource, ASheetCutOffWithoutItsEofKeepsWhatItRead) {
  Bytes stream = Build({{"a", [](Stream& s) { s.Rk(0, 0, EncodeRkInt(1)); }},
                        {"b", [](Stream& s) { s.Rk(0, 0, EncodeRkInt(2)).Label(1, 1, "half"); }}});
  // An EOF record is a bare header of 4 bytes. The LABEL keeps its stated length but no longer has
  // all its bytes, and what becomes of it is settled by the model. Sheet "a" lies before the cut
  // and is complete.
  stream.resize(stream.size() - 4 - 3);  // the EOF and part of the LABEL go
  ExpectSameAsModel(test::InContainer(stream), "cut off");
}

TEST(XlsSource, TensOfThousandsOfSheetsEachReadOnItsOwn) {
  // Every sheet read costs its own records only, so reading all of them stays linear.
  Stream s;
  s.Bof(0x0005);
  const unsigned n = 65535;
  std::vector<std::size_t> patch;
  for (unsigned i = 0; i < n; ++i) patch.push_back(s.BoundSheet("S" + std::to_string(i)));
  s.Eof();
  for (unsigned i = 0; i < n; ++i) {
    s.Patch32(patch[i], s.Here());
    // Each sheet has one cell whose row and value are both the sheet's index, so a read that lands
    // in a neighbouring sheet shows at once. The highest index is 65534, which still fits the
    // 16-bit row field.
    s.Bof(0x0010).Rk(static_cast<std::uint16_t>(i), 1, EncodeRkInt(static_cast<std::int32_t>(i))).Eof();
  }
  ExpectSameAsModel(test::InContainer(s.bytes), "65535 sheets");
}

TEST(XlsSource, AStreamThatDoesNotStartWithABofHasNoSheets) {
  // These bytes make a stream with content that begins with some other record. That opens as a
  // workbook of no sheets, unlike an empty stream, which is refused as no workbook.
  const Bytes file = test::InContainer(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  WorkbookStatus status;
  auto source = XlsWorkbookSource::OpenMemory(file.data(), file.size(), &status);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->SheetCount(), 0u);
}

TEST(XlsSource, DamagedCopiesOfARealExamReadLikeTheModelOrAreRefusedForACause) {
  // Bytes changed at random places and files cut short: wherever the model opens the file,
  // the source opens it too and hands over the same cells, unless it finds an older format
  // or encryption the model does not look for.
  const Bytes original = test::ReadFileBytes(VORN_TEST_DATA "/fixtures/exam-small.xls");
  // The positions below are taken modulo the size, which must not be 0.
  ASSERT_FALSE(original.empty());
  std::vector<Bytes> variants;
  // A fixed start gives the same variants on each run, so the number in a failure message is
  // enough to find the file again. The arithmetic wraps at 32 bits, which is well defined for
  // unsigned values.
  std::uint32_t seed = 2026;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int k = 0; k < 400; ++k) {
    Bytes b = original;
    const int changes = 1 + static_cast<int>(next() % 8);
    // The new byte comes from the top bits, because the low bits of such a generator repeat after
    // a few steps. In an assignment the right side is evaluated first since C++17, so the byte is
    // drawn before the position with any compiler. A byte may be hit twice or receive the value it
    // had.
    for (int c = 0; c < changes; ++c) b[next() % b.size()] = static_cast<std::uint8_t>(next() >> 24);
    variants.push_back(std::move(b));
  }
  // Starts with a file of no bytes. As 997 has no factor in common with 512, the cuts fall at ever
  // different places within the 512-byte sectors.
  for (std::size_t cut = 0; cut < original.size(); cut += 997)
    variants.emplace_back(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut));
  int compared = 0;
  for (std::size_t v = 0; v < variants.size(); ++v) {
    const Bytes& file = variants[v];
    // Done before the model is asked, so variants that are refused are covered too: the refusal
    // must not depend on the cuts either.
    ExpectPiecesChangeNothing(file, "variant " + std::to_string(v));
    XlsWorkbook book;
    const bool modelOpened = book.OpenMemory(file.data(), file.size());
    WorkbookStatus status;
    auto source = XlsWorkbookSource::OpenMemory(file.data(), file.size(), &status);
    if (!modelOpened) {
      // Only the sound part of a broken chain may still open, and then it says so.
      if (source) {
        EXPECT_EQ(source->Damage().error, WorkbookError::kDamaged) << "variant " << v;
      }
      continue;
    }
    if (!source) {
      EXPECT_TRUE(status.error == WorkbookError::kUnsupportedVersion || status.error == WorkbookError::kEncrypted)
          << "variant " << v << ": " << WorkbookErrorText(status.error) << " " << status.detail;
      continue;
    }
    const std::vector<SeenSheet> expected = ViaModel(book);
    ASSERT_EQ(source->SheetCount(), expected.size()) << "variant " << v;
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(ReadOne(*source, i), expected[i]) << "variant " << v << " sheet " << i;
    ++compared;
  }
  // Variants that either side refuses are skipped, so a reader that refused nearly everything
  // would pass without this count.
  EXPECT_GT(compared, 100);
}

// ---- the walk over a large stream side by side ----------------------------------------------

// A piece begins where a run of plausible records follows its cut; texts that hold such runs,
// sheets that end, start, hold charts or go out of order in the middle of a piece, and
// records longer than the bytes a piece reads past its end, must still be walked as one walk
// front to back walks them.
TEST(XlsSource, PiecesWalkedSideBySideFindWhatOneWalkFinds) {
  // Bytes that read as RK cells (row 0 column 0, over and over) and as ROW records.
  Bytes fakeCells;
  // A round adds 34 bytes, so the 40 rounds make a text of 1360 bytes. Used in each row below, it
  // makes up nearly all the bytes there, and most cuts fall inside such a text instead of between
  // true records.
  for (int k = 0; k < 40; ++k) {
    for (int b : {0x7E, 0x02, 0x0A, 0x00, 0, 0, 0, 0, 0x0F, 0, 0x02, 0, 0, 0}) fakeCells.push_back(static_cast<std::uint8_t>(b));
    for (int b : {0x08, 0x02, 0x10, 0x00}) fakeCells.push_back(static_cast<std::uint8_t>(b));
    for (int q = 0; q < 16; ++q) fakeCells.push_back(q == 0 ? 0x22 : 0);
  }
  const std::string fakeText(fakeCells.begin(), fakeCells.end());
  Bytes fakeBof{0x09, 0x08, 0x10, 0x00, 0x00, 0x06, 0x10, 0x00};
  fakeBof.resize(20, 0);
  const std::string fakeSheet(fakeBof.begin(), fakeBof.end());
  // Writes six cells a row, columns 0 to 5, for rows from up to but not including to. Calls with
  // adjoining ranges therefore continue in ascending order. It uses shared strings 0 to 2, so the
  // stream needs the table of three defined below.
  const auto rows = [](Stream& s, std::uint16_t from, std::uint16_t to) {
    for (std::uint16_t r = from; r < to; ++r) {
      s.Rk(r, 0, EncodeRkInt(r)).LabelSst(r, 1, r % 3).Number(r, 2, r * 0.5);
      MulRk(s, r, 3, {1, 2, 3}, 5);
    }
  };
  const auto sst = [](Stream& s) { s.Sst({"A", "BC", "缺考"}); };
  // Stays below 8224 bytes, the most that one BIFF8 record may hold, so no CONTINUE record is
  // needed.
  Bytes longRecord(8000, 0x41);
  const struct {
    const char* what;
    Bytes stream;
  } cases[] = {
      {"texts that look like cells, between true cells", Build({{"s", [&](Stream& s) {
         for (std::uint16_t r = 0; r < 3000; ++r) {
           s.Rk(r, 0, EncodeRkInt(r)).Label(r, 1, fakeText);
           if (r % 100 == 7) s.Label(r, 2, fakeSheet);
         }
       }}}, sst)},
      {"several sheets, a chart inside one, sheets of no cells", Build({
         {"a", [&](Stream& s) { rows(s, 0, 2000); }},
         {"empty", {}},
         {"b", [&](Stream& s) {
            rows(s, 5, 900);
            s.Bof(0x0020).Rk(9, 9, EncodeRkInt(9)).Eof();
            rows(s, 900, 2500);
          }},
         {"图表", [&](Stream& s) { rows(s, 0, 300); }, 0x0020, 2},
         {"c", [&](Stream& s) { s.Dimensions(70000, 300); rows(s, 100, 1500); }},
       }, sst)},
      {"a row that comes back, a row right to left, far into the sheet", Build({
         {"back", [&](Stream& s) { rows(s, 0, 1500); s.Rk(3, 7, EncodeRkInt(1)); rows(s, 1500, 2500); }},
         {"left", [&](Stream& s) { rows(s, 0, 1500); s.Rk(1499, 1, EncodeRkInt(1)); rows(s, 1500, 2500); }},
         {"again", [&](Stream& s) { rows(s, 0, 2500); }},
       }, sst)},
      {"a row continued across a cut, columns beyond the last", Build({{"s", [&](Stream& s) {
         // A row has 100 records of 14 bytes, so pieces of some 150 bytes cut each row several
         // times. The last 14 records of a row stand at columns 258 to 297, beyond the last column
         // of the format.
         for (std::uint16_t r = 0; r < 200; ++r)
           for (std::uint16_t c = 0; c < 300; c += 3) s.Rk(r, c, EncodeRkInt(c));
       }}})},
      {"records longer than a piece reads past its end", Build({{"s", [&](Stream& s) {
         // A row takes a little over 11,000 bytes and the stream about 4.4 MB, so the three
         // smaller piece sizes come to roughly 2,200 bytes. Several cuts in succession then fall
         // inside the same long record.
         for (std::uint16_t r = 0; r < 400; ++r) {
           s.Rk(r, 0, EncodeRkInt(r)).Rec(0x00E5, longRecord).Label(r, 1, std::string(3000, 'x'));
         }
       }}})},
      {"a sheet that lost its EOF, the next sheet's BOF in its place", [&] {
         // Written by hand because Build closes each sheet with an EOF. Here the entry of "b"
         // points at a BOF that the walk through "a" runs into.
         Stream s;
         s.Bof(0x0005);
         const std::size_t a = s.BoundSheet("a"), b = s.BoundSheet("b");
         sst(s);
         s.Eof();
         s.Patch32(a, s.Here());
         s.Bof(0x0010);
         rows(s, 0, 2000);
         s.Patch32(b, s.Here());
         s.Bof(0x0010);
         rows(s, 0, 2000);
         s.Eof();
         return s.bytes;
       }()},
      {"a sheet cut off in the middle of a record", [&] {
         Bytes b = Build({{"s", [&](Stream& s) { rows(s, 0, 3000); }}}, sst);
         // Removes the EOF of 4 bytes and the last 13 bytes of the final MULRK, which has 28 bytes
         // with its header.
         b.resize(b.size() - 17);
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = test::InContainer(c.stream);
    ExpectSameAsModel(file, c.what);
    // The comparison above has tried the pieces in memory; this repeats them through a real file.
    test::TempDir dir;
    const std::string path = dir.File("pieces.xls");
    test::WriteFileBytes(path, file);
    ExpectPiecesChangeNothing(file, c.what, path);
  }
}

// ---- a visitor that stops --------------------------------------------------------------------

TEST(XlsSource, AVisitorThatStopsCancelsOnlyThatRead) {
  const std::string path = VORN_TEST_DATA "/fixtures/exam-small.xls";
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(path));
  const std::vector<SeenSheet> expected = ViaModel(book);
  WorkbookStatus status;
  auto source = XlsWorkbookSource::OpenFile(path, &status);
  ASSERT_TRUE(source);
  // The sheet must have more cells than the recorder accepts, otherwise the read could reach its
  // natural end and report no cancellation.
  ASSERT_GT(expected[2].cells.size(), 3u);
  SeenSheet partial;
  Recorder stopper(partial, 3);
  EXPECT_EQ(source->ReadSheet(2, stopper).error, WorkbookError::kCancelled);
  EXPECT_EQ(partial.cells.size(), 3u);
  // Another sheet, then the cancelled one, then an earlier one: the sheet broken off must come out
  // in full from its first cell, so nothing of the stopped read may linger in the source.
  EXPECT_EQ(ReadOne(*source, 3), expected[3]);
  EXPECT_EQ(ReadOne(*source, 2), expected[2]);
  EXPECT_EQ(ReadOne(*source, 0), expected[0]);

  struct NoDimensions : Recorder {
    using Recorder::Recorder;
    // Refuses at the first call of a read, so the read has to end as cancelled before any cell is
    // handed over.
    bool OnDimensions(std::uint32_t, std::uint32_t) override { return false; }
  };
  SeenSheet none;
  NoDimensions refuse(none);
  EXPECT_EQ(source->ReadSheet(1, refuse).error, WorkbookError::kCancelled);
  EXPECT_TRUE(none.cells.empty());
  // The visitor would refuse here as well, so kDamaged shows that a sheet number out of range is
  // reported as such and not as a cancellation.
  EXPECT_EQ(source->ReadSheet(9, refuse).error, WorkbookError::kDamaged);
}

// ---- files that are no workbook this source reads ----------------------------------------

Bytes WithStreams(const std::vector<std::pair<const char*, Bytes>>& streams) {
  // Makes a compound file that holds just the given streams, so a test can leave out the workbook
  // stream altogether. Each stream is created before its bytes are written.
  CfbFile f;
  f.Create();
  for (const auto& [name, bytes] : streams) {
    f.MakeStream(name);
    f.WriteStream(name, bytes);
  }
  return f.SaveToMemory();
}

TEST(XlsSource, FilesItCannotReadSayWhy) {
  Stream biff5;
  {
    Bytes bof;
    // The version field of the BOF: 0x0500 stands for the format of Excel 5 and 95, where the
    // newer format has 0x0600. The record number is the same in both, so only this field tells
    // them apart.
    test::Add16(bof, 0x0500);
    test::Add16(bof, 0x0005);
    test::Add16(bof, 0);
    test::Add16(bof, 0);
    biff5.Rec(0x0809, bof).Eof();
  }
  Stream biff4;
  biff4.Rec(0x0409, Bytes{0, 0, 0x10, 0, 0, 0}).Eof();
  Stream filePass;
  // The FILEPASS record stands right behind the BOF of the globals, ahead of the sheet list, and
  // its presence marks the stream as encrypted.
  filePass.Bof(0x0005).Rec(0x002F, Bytes{1, 0, 1, 0, 1, 0}).BoundSheet("a");
  filePass.Eof().Bof(0x0010).Eof();
  const Bytes good = test::InContainer(Build({{"a", [](Stream& s) { s.Rk(0, 0, EncodeRkInt(1)); }}}));
  Bytes badDirectory = good;
  // The other bytes are those of the good file, so it still carries the signature of a compound
  // file and must be called damaged, not no workbook.
  Put32(badDirectory.data() + 48, 0x00FFFFF0);  // the directory's first sector, far beyond the file

  const struct {
    const char* what;
    Bytes file;
    WorkbookError error;
  } cases[] = {
      {"no bytes", {}, WorkbookError::kNotAWorkbook},
      {"plain text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, WorkbookError::kNotAWorkbook},
      {"a compound file without workbook", WithStreams({{"Other", Bytes(100, 1)}}), WorkbookError::kNotAWorkbook},
      {"an empty workbook stream", test::InContainer({}), WorkbookError::kNotAWorkbook},
      {"Excel 5/95 records", test::InContainer(biff5.bytes), WorkbookError::kUnsupportedVersion},
      {"Excel 5/95 stream name", test::InContainer(Build({{"a", {}}}), "Book"), WorkbookError::kUnsupportedVersion},
      {"Excel 4 records", test::InContainer(biff4.bytes), WorkbookError::kUnsupportedVersion},
      {"password-protected workbook", test::InContainer(filePass.bytes), WorkbookError::kEncrypted},
      {"password-protected package of the newer format",
       WithStreams({{"EncryptionInfo", Bytes(200, 4)}, {"EncryptedPackage", Bytes(5000, 7)}}),
       WorkbookError::kEncrypted},
      {"a directory beyond the file", badDirectory, WorkbookError::kDamaged},
  };
  for (const auto& c : cases) {
    WorkbookStatus status;
    auto source = XlsWorkbookSource::OpenMemory(c.file.data(), c.file.size(), &status);
    EXPECT_FALSE(source) << c.what;
    EXPECT_EQ(status.error, c.error) << c.what << ": " << status.detail;
    // The outcome has to be the same refusal for each piece size and thread count.
    ExpectPiecesChangeNothing(c.file, c.what);
  }
  // The wording is compared byte for byte, so a change to either message must be made here too.
  EXPECT_STREQ(WorkbookErrorText(WorkbookError::kUnsupportedVersion), "不支持的Excel版本(Excel 95或更早)");
  EXPECT_STREQ(WorkbookErrorText(WorkbookError::kEncrypted), "文件已加密, 请先在表格软件中取消密码");
}

TEST(XlsSource, PathsThatAreNoReadableFileSayWhy) {
  test::TempDir dir;
  const std::string locked = dir.File("locked.xls");
  // A proper workbook is written before its permissions are taken away, so that the permissions
  // are the only reason for a failure.
  test::WriteFileBytes(locked, test::InContainer(Build({{"a", {}}})));
  ::chmod(locked.c_str(), 0);
  const struct {
    std::string path;
    WorkbookError error;
  } cases[] = {
      {dir.File("missing.xls"), WorkbookError::kNotFound},
      {dir.File("missing/inner.xls"), WorkbookError::kNotFound},
      {dir.Path(), WorkbookError::kIsDirectory},
      {locked, WorkbookError::kNoReadPermission},
  };
  for (const auto& c : cases) {
    if (c.error == WorkbookError::kNoReadPermission && ::geteuid() == 0) continue;  // root reads anyway
    WorkbookStatus status;
    EXPECT_FALSE(XlsWorkbookSource::OpenFile(c.path, &status)) << c.path;
    EXPECT_EQ(status.error, c.error) << c.path;
  }
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

TEST(XlsSource, ABrokenChainOpensOnlyAsItsSoundPartAndSaysSo) {
  const char* files[] = {"chain-ends-early.xls", "chain-leaves-file.xls", "chain-loops.xls",
                         "chain-crosses-directory.xls", "cut-short.xls"};
  for (const char* name : files) {
    const std::string path = std::string(VORN_TEST_DATA) + "/fixtures/damaged/" + name;
    // The damage is part of what is compared, so the cuts must not change what is known about the
    // break either.
    ExpectPiecesChangeNothing({}, name, path);
    WorkbookStatus status;
    auto source = XlsWorkbookSource::OpenFile(path, &status);
    // A damaged file may be refused or opened in part, depending on where its chain breaks. What
    // must not happen is that it opens without a word, so both ways have to carry kDamaged: one in
    // the status, the other in Damage().
    if (!source) {
      // Nothing sound to show: refused outright, as damaged.
      EXPECT_EQ(status.error, WorkbookError::kDamaged) << name;
      continue;
    }
    EXPECT_EQ(source->Damage().error, WorkbookError::kDamaged) << name;
    // The sheets that lie before the break are there, the fourth (考试信息) is not.
    EXPECT_GE(source->SheetCount(), 1u) << name;
    // The whole workbook has four sheets; finding all of them would mean the reader had gone on
    // past the break.
    EXPECT_LT(source->SheetCount(), 4u) << name;
  }
  // A sound file has no damage on record.
  WorkbookStatus status;
  // The counterpart to the loop: a reader that reported damage for each file would pass everything
  // above and fail here.
  auto sound = XlsWorkbookSource::OpenFile(VORN_SOURCE_DIR "/examples/高一数学期中考试.xls", &status);
  ASSERT_TRUE(sound) << status.detail;
  EXPECT_TRUE(sound->Damage().ok());
  EXPECT_EQ(sound->SheetCount(), 4u);
}

}  // namespace
}  // namespace vorn
