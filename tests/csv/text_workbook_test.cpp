// The text-file reader: files other programs saved, the quoting and line-end rules on small
// hand-made texts, every encoding, and hostile inputs. Every text is also read with tiny
// blocks, so that a block edge falls inside every field, quote and line end at least once.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/text.h"
#include "csv/text_workbook.h"
#include "support/test_files.h"

namespace vorn {
namespace {

using namespace std::string_literals;

// One reported cell, with row and column counted from zero.
struct Cell {
  std::uint32_t row, column;
  std::string text;
  bool operator==(const Cell& o) const { return row == o.row && column == o.column && text == o.text; }
};

// GoogleTest finds this by its name and the argument's type, so a failed comparison prints
// readable cells instead of raw bytes.
void PrintTo(const Cell& c, std::ostream* os) { *os << "(" << c.row << "," << c.column << " \"" << c.text << "\")"; }

using Cells = std::vector<Cell>;

// Records every cell and checks what every visitor may rely on: text cells only, in order.
class Recorder : public SheetVisitor {
 public:
  // The default limit is never reached, so the visitor accepts the whole sheet.
  explicit Recorder(std::size_t stopAfter = SIZE_MAX) : stopAfter_(stopAfter) {}
  bool OnNumber(std::uint32_t, std::uint32_t, double, CellKind) override {
    ADD_FAILURE() << "a text file gave a number";
    return false;
  }
  bool OnText(std::uint32_t row, std::uint32_t column, std::string_view utf8, CellKind kind) override {
    EXPECT_EQ(kind, CellKind::kText);
    // Empty fields are not reported at all; they show only as a gap in the column numbers.
    EXPECT_FALSE(utf8.empty());
    if (!cells.empty()) {
      const Cell& last = cells.back();
      // Strictly ascending by row, then by column, so the same cell twice fails as well.
      EXPECT_TRUE(row > last.row || (row == last.row && column > last.column)) << row << "," << column;
    }
    // Copied, because a view owns no bytes and the cells are compared after the reading has ended.
    cells.push_back({row, column, std::string(utf8)});
    // False asks the reader to stop. With a limit of 2 the second cell is still recorded, and no
    // third should follow.
    return cells.size() < stopAfter_;
  }
  Cells cells;

 private:
  std::size_t stopAfter_;
};

// Outcome and cells together, since a read that fails midway has still delivered the cells before
// the failure.
struct Read {
  WorkbookStatus status;
  Cells cells;
};

// Reads a text from memory as a sheet. A separator of 0 lets the reader choose between comma and
// tab.
Read ReadBytes(const std::string& bytes, char separator, std::size_t blockSize = kTextDefaultBlockSize) {
  WorkbookStatus open;
  auto book = OpenTextWorkbookBytes(bytes, "表", separator, &open, blockSize);
  // Damaged texts pass through here too: opening must succeed, and their error comes from
  // ReadSheet.
  EXPECT_TRUE(open.ok());
  EXPECT_EQ(book->SheetCount(), 1u);
  Recorder rec;
  Read r;
  r.status = book->ReadSheet(0, rec);
  r.cells = std::move(rec.cells);
  return r;
}

// The same cells and outcome whatever the block size. A field cut by a block's end is scanned
// again from its start, so long texts get blocks that are small but not tiny.
Read ReadAllBlockSizes(const std::string& bytes, char separator) {
  // The default block size takes each of these short texts in one piece and serves as the
  // reference for the cut ones.
  const Read whole = ReadBytes(bytes, separator);
  const std::vector<std::size_t> small = {1, 2, 3, 4, 5, 7, 16, 64}, large = {1000, 4099};
  // Rescanning makes tiny blocks costly on long fields, so texts of 1000 bytes or more get the two
  // larger sizes.
  for (std::size_t block : bytes.size() < 1000 ? small : large) {
    const Read r = ReadBytes(bytes, separator, block);
    EXPECT_EQ(r.cells, whole.cells) << "block " << block;
    EXPECT_EQ(r.status.error, whole.status.error) << "block " << block;
    // The detail names a line and sometimes a column, so this also proves that those counts do not
    // depend on where blocks end.
    EXPECT_EQ(r.status.detail, whole.status.detail) << "block " << block;
  }
  return whole;
}

// Encodes a text as UTF-16 in the chosen byte order, with a byte-order mark unless told otherwise.
std::string Utf16(std::string_view utf8, bool little, bool bom = true) {
  std::string out;
  std::u16string units = Utf8ToUtf16(utf8);
  // Inserted as a unit, so the loop below writes it in the right order too: FF FE for
  // little-endian, FE FF for big-endian.
  if (bom) units.insert(units.begin(), u'\xFEFF');
  for (char16_t u : units) {
    // 考 is U+8003, so its high byte is 80 and its low byte 03; little-endian puts the 03 first.
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += little ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

const std::string kUtf8Bom = "\xEF\xBB\xBF";

// ---- files written by other programs -------------------------------------------------

// What every fixture holds (see tests/data/fixtures/text/README.md).
const Cells kExamCells = {
    {0, 0, "考号"},    {0, 1, "姓名"}, {0, 2, "班级"},      {0, 3, "1"},  {0, 4, "2"}, {0, 5, "3"},
    {0, 6, "备注"},    {1, 0, "007"},  {1, 1, "张三"},      {1, 2, "高三(1)班"}, {1, 3, "A"},  {1, 4, "B"},
    {1, 6, "缺考"},    {2, 0, "0012"}, {2, 1, "李四"},      {2, 2, "高三,2班"},  {2, 3, "AB"}, {2, 4, "C"},
    {2, 5, "D"},       {2, 6, "他说\"好\""}, {3, 0, "2026001"}, {3, 1, "王五"}, {3, 2, "高三3班"},
    {3, 5, "C"},       {3, 6, "第一行\n第二行"}, {5, 0, "2026002"}, {5, 1, "王喆"}, {5, 3, "BCD"},
    {5, 4, "A"},       {5, 5, "B"},    {5, 6, "7.5"},       {6, 0, "2026003"}, {6, 1, "钱七"},
    {6, 2, "高三4班"}, {6, 3, "D"},    {6, 4, "D"},         {6, 5, "A"},  {6, 6, "费用5€"},
};

// The parameter is a file name inside the text fixture folder.
class Fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(Fixture, ReadsCellForCell) {
  const std::string path = std::string(VORN_TEST_DATA) + "/fixtures/text/" + GetParam();
  for (std::size_t block : {kTextDefaultBlockSize, std::size_t{1}, std::size_t{3}, std::size_t{10}}) {
    WorkbookStatus status;
    auto book = OpenTextWorkbook(path, &status, block);
    ASSERT_NE(book, nullptr) << status.detail;
    // The sheet is named after the file without its extension; ".csv" and ".txt" are both four
    // characters long.
    EXPECT_EQ(book->SheetName(0), std::string(GetParam()).substr(0, std::strlen(GetParam()) - 4));
    Recorder rec;
    const WorkbookStatus read = book->ReadSheet(0, rec);
    EXPECT_TRUE(read.ok()) << read.detail;
    // One table for all files: encoding, line ends and separator differ between them, but the
    // cells must not.
    EXPECT_EQ(rec.cells, kExamCells) << "block " << block;
  }
}

INSTANTIATE_TEST_SUITE_P(OtherPrograms, Fixture,
                         ::testing::Values("libreoffice_gbk.csv", "libreoffice_utf8.csv", "libreoffice_utf8_bom.csv",
                                           "libreoffice_utf16le.txt", "gnumeric_gbk_crlf.csv", "gnumeric_utf8.csv",
                                           "gnumeric_utf16be.txt"));

TEST(TextFile, ReadsAgainFromTheStart) {
  WorkbookStatus status;
  auto book = OpenTextWorkbook(std::string(VORN_TEST_DATA) + "/fixtures/text/gnumeric_gbk_crlf.csv", &status);
  ASSERT_NE(book, nullptr);
  // Two visitors on one open workbook: the second read must begin at the first byte again, with no
  // row number or decoding state left from the first.
  Recorder first, second;
  EXPECT_TRUE(book->ReadSheet(0, first).ok());
  EXPECT_TRUE(book->ReadSheet(0, second).ok());
  EXPECT_EQ(first.cells, kExamCells);
  EXPECT_EQ(second.cells, kExamCells);
}

// ---- quoting, line ends, separators --------------------------------------------------

struct SplitCase {
  const char* name;
  std::string bytes;
  // 0 where the reader has to find the separator itself.
  char separator;
  Cells cells;
};

TEST(TextSplit, RecordsAndFields) {
  // Rows are counted by line ends, also when a line has no text: in "a\r\r\nb" the first CR ends
  // row 0, the CR LF ends the empty row 1, and b lands in row 2. A quote opens a quoted field only
  // as the field's very first byte, so in " \"a,b\"" the comma still splits.
  const std::vector<SplitCase> cases = {
      {"LF", "a,b\nc,d\n", ',', {{0, 0, "a"}, {0, 1, "b"}, {1, 0, "c"}, {1, 1, "d"}}},
      {"CR LF", "a,b\r\nc,d\r\n", ',', {{0, 0, "a"}, {0, 1, "b"}, {1, 0, "c"}, {1, 1, "d"}}},
      {"lone CR", "a,b\rc,d\r", ',', {{0, 0, "a"}, {0, 1, "b"}, {1, 0, "c"}, {1, 1, "d"}}},
      {"CR then CR LF", "a\r\r\nb", ',', {{0, 0, "a"}, {2, 0, "b"}}},
      {"no line end at the end", "a,b\nc", ',', {{0, 0, "a"}, {0, 1, "b"}, {1, 0, "c"}}},
      {"empty lines are rows", "a\n\n\nb\n", ',', {{0, 0, "a"}, {3, 0, "b"}}},
      {"a row of empty fields is a row", ",,\nx", ',', {{1, 0, "x"}}},
      {"empty fields keep their column", ",a,,b,", ',', {{0, 1, "a"}, {0, 3, "b"}}},
      {"leading zeros stay text", "007,0012,-0", ',', {{0, 0, "007"}, {0, 1, "0012"}, {0, 2, "-0"}}},
      {"spaces are kept", " a , b", ',', {{0, 0, " a "}, {0, 1, " b"}}},
      {"quoted comma", "\"a,b\",c", ',', {{0, 0, "a,b"}, {0, 1, "c"}}},
      {"doubled quotes", "\"say \"\"hi\"\"\",\"\"\"\"", ',', {{0, 0, "say \"hi\""}, {0, 1, "\""}}},
      {"empty quoted field", "\"\",x", ',', {{0, 1, "x"}}},
      {"LF inside quotes", "\"a\nb\",c\nd", ',', {{0, 0, "a\nb"}, {0, 1, "c"}, {1, 0, "d"}}},
      {"CR LF inside quotes becomes LF", "\"a\r\nb\"\r\nc", ',', {{0, 0, "a\nb"}, {1, 0, "c"}}},
      {"lone CR inside quotes stays", "\"a\rb\"", ',', {{0, 0, "a\rb"}}},
      {"separator of the other kind inside quotes", "\"a\tb\"\tc", '\t', {{0, 0, "a\tb"}, {0, 1, "c"}}},
      {"text after the closing quote is kept", "\"ab\"cd,e", ',', {{0, 0, "abcd"}, {0, 1, "e"}}},
      {"a quote inside a field is a character", "a\"b,c\"", ',', {{0, 0, "a\"b"}, {0, 1, "c\""}}},
      {"a quote after a space does not open quotes", " \"a,b\"", ',', {{0, 0, " \"a"}, {0, 1, "b\""}}},
      {"open quote runs to the end", "a,\"bc\nd,e\n", ',', {{0, 0, "a"}, {0, 1, "bc\nd,e\n"}}},
      {"open quote with doubled quotes", "\"a\"\"b", ',', {{0, 0, "a\"b"}}},
      {"quote as the last byte", "a,\"", ',', {{0, 0, "a"}}},
      {"tab separated", "a\tb,c\td", '\t', {{0, 0, "a"}, {0, 1, "b,c"}, {0, 2, "d"}}},
      {"sniffed tab", "a\tb\nc,d\te", 0, {{0, 0, "a"}, {0, 1, "b"}, {1, 0, "c,d"}, {1, 1, "e"}}},
      {"sniffed comma beside a tab", "a\tb,c", 0, {{0, 0, "a\tb"}, {0, 1, "c"}}},
      {"sniff ignores a quoted comma", "\"x,y\"\tz", 0, {{0, 0, "x,y"}, {0, 1, "z"}}},
      {"sniff looks at the first record only", "a\n\tb,c", 0, {{0, 0, "a"}, {1, 0, "\tb"}, {1, 1, "c"}}},
      {"sniff without a separator", "abc", 0, {{0, 0, "abc"}}},
      {"empty", "", ',', {}},
      {"byte-order mark only", kUtf8Bom, ',', {}},
      {"one line end", "\n", ',', {}},
      {"byte-order mark is not text", kUtf8Bom + "a,b", ',', {{0, 0, "a"}, {0, 1, "b"}}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = ReadAllBlockSizes(c.bytes, c.separator);
    // A quote that is never closed counts as a successful read as well; the rest of the text
    // becomes that field.
    EXPECT_TRUE(r.status.ok()) << r.status.detail;
    EXPECT_EQ(r.cells, c.cells);
  }
}

// ---- encodings -----------------------------------------------------------------------

TEST(TextEncoding, EveryEncodingReadsTheSameText) {
  // 𠀀 is outside the BMP: a surrogate pair in UTF-16, four bytes in GB18030.
  const std::string text = "考号,姓名,𠀀\r\n007,\"李,四\",é€\r\n";
  // The quoted comma belongs to the name, and the last field mixes é and €, which take two and
  // three bytes in UTF-8.
  const Cells cells = {{0, 0, "考号"}, {0, 1, "姓名"}, {0, 2, "𠀀"}, {1, 0, "007"}, {1, 1, "李,四"}, {1, 2, "é€"}};
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The first and last entries carry no byte-order mark, so the reader has to tell them apart by
  // their bytes alone.
  const std::vector<Case> cases = {
      {"UTF-8", text},
      {"UTF-8 with byte-order mark", kUtf8Bom + text},
      {"UTF-16LE", Utf16(text, true)},
      {"UTF-16BE", Utf16(text, false)},
      {"GB18030", Utf8ToGb18030(text)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = ReadAllBlockSizes(c.bytes, ',');
    EXPECT_TRUE(r.status.ok()) << r.status.detail;
    EXPECT_EQ(r.cells, cells);
  }
}

TEST(TextEncoding, GbkThatReadsAsUtf8IsUtf8OnlyWhenAllTheDecidingBytesDo) {
  // "浣犲ソ" in GBK is E4 BD A0 E5 A5 BD, which is also "你好" in UTF-8: all bytes valid, UTF-8.
  EXPECT_EQ(ReadBytes("\xE4\xBD\xA0\xE5\xA5\xBD", ',').cells, (Cells{{0, 0, "你好"}}));
  // One GBK character soon after that is not valid UTF-8 makes the whole file GBK.
  EXPECT_EQ(ReadBytes("\xE4\xBD\xA0\xE5\xA5\xBD\n\xBF\xBC", ',').cells,
            (Cells{{0, 0, "浣犲ソ"}, {1, 0, "考"}}));
}

TEST(TextEncoding, DecidedAtTheFirstByteThatIsNotAscii) {
  std::string ascii;
  // 300 lines of four bytes make 1200, so with blocks of 1000 the first byte that is not ASCII
  // arrives in the second block.
  for (int i = 0; i < 300; ++i) ascii += "1,A\n";
  // GBK after more ASCII than a block: the text before it reads the same either way.
  const Read late = ReadAllBlockSizes(ascii + "\xBF\xBC,\xBA\xC5\n", ',');
  EXPECT_TRUE(late.status.ok()) << late.status.detail;
  // Two cells from each of the 300 ASCII lines, then two from the GBK line.
  ASSERT_EQ(late.cells.size(), 602u);
  EXPECT_EQ(late.cells[600], (Cell{300, 0, "考"}));
  EXPECT_EQ(late.cells[601], (Cell{300, 1, "号"}));

  // Bytes that are valid UTF-8 for 70,000 bytes and then are not: the file is not UTF-8, so
  // all of it is GB18030, also the lines that would have read as UTF-8.
  std::string mixed = "考号\n";
  while (mixed.size() < 70000) mixed += "答案,A\n";
  const std::size_t lines = static_cast<std::size_t>(std::count(mixed.begin(), mixed.end(), '\n'));
  const Read gbk = ReadAllBlockSizes(mixed + "\xBF\xBC\n", ',');
  EXPECT_TRUE(gbk.status.ok()) << gbk.status.detail;
  // The first line has one cell, the other lines - 1 lines have two each, and the GBK line at the
  // end adds one.
  ASSERT_EQ(gbk.cells.size(), 1 + 2 * (lines - 1) + 1);
  // The six UTF-8 bytes of 考号 decoded as GB18030 give other characters; finding 考号 here would mean
  // the first lines had kept the UTF-8 reading.
  EXPECT_NE(gbk.cells[0].text, "考号");
  EXPECT_EQ(gbk.cells.back(), (Cell{static_cast<std::uint32_t>(lines), 0, "考"}));
}

TEST(TextEncoding, SeparatorSniffedInTheDecodedText) {
  // In UTF-16 a tab is the bytes 09 00, so only the decoded text tells tab from comma.
  EXPECT_EQ(ReadAllBlockSizes(Utf16("考\t号\n1,2\t3", true), 0).cells,
            (Cells{{0, 0, "考"}, {0, 1, "号"}, {1, 0, "1,2"}, {1, 1, "3"}}));
  // The first record holds both a comma and a tab: the comma is chosen, and the tab stays in the
  // text.
  EXPECT_EQ(ReadAllBlockSizes(Utf16("考,号\t", false), 0).cells, (Cells{{0, 0, "考"}, {0, 1, "号\t"}}));
}

TEST(TextEncoding, EuroSignAsTheSingleByte0x80) {
  // BF cannot start a UTF-8 character, so the text is taken as GB18030; there 0x80 must work both
  // after another character and as a whole field.
  EXPECT_EQ(ReadBytes("\xBF\xBC\x80,\x80", ',').cells, (Cells{{0, 0, "考€"}, {0, 1, "€"}}));
}

// ---- hostile inputs ------------------------------------------------------------------

struct BadCase {
  const char* name;
  std::string bytes;
  char separator;
  WorkbookError error;
  const char* detail;  // a part of the detail
  // The cells the visitor must have received before the error.
  Cells cellsBefore;
};

TEST(TextHostile, RefusedWithTheCauseAndTheLine) {
  // The limit's number of commas puts the x in the first column beyond it, the 16385th.
  const std::string manyColumns = std::string(kTextMaxColumns, ',') + "x";
  std::string longField(kTextMaxFieldChars + 1, 'a');
  // A field is delivered only once its end has been seen. In "b,\xFF" the comma ends b before the
  // bad byte, so b is reported; in "b\0c" the NUL comes while b is still open, so b is not.
  const std::vector<BadCase> cases = {
      {"invalid UTF-8 after a byte-order mark", kUtf8Bom + "a\nb,\xFF\n", ',', WorkbookError::kDamaged, "第2行",
       {{0, 0, "a"}, {1, 0, "b"}}},
      {"overlong UTF-8 after a byte-order mark", kUtf8Bom + "\xC0\xAF", ',', WorkbookError::kDamaged, "UTF-8", {}},
      {"UTF-8 cut at the end", kUtf8Bom + "a\n\xE8\x80", ',', WorkbookError::kDamaged, "第2行", {{0, 0, "a"}}},
      {"invalid GB18030", "\xBF\xBC\n\xBF\xBC\xFF", ',', WorkbookError::kDamaged, "第2行",
       {{0, 0, "考"}}},
      {"GB18030 lead byte before a line end", "\xBF\xBC,\xBF\n", ',', WorkbookError::kDamaged, "GB18030",
       {{0, 0, "考"}}},
      {"GB18030 four bytes past the last code point", "\xBF\xBC\n\xFE\x39\xFE\x39", ',', WorkbookError::kDamaged,
       "第2行", {{0, 0, "考"}}},
      {"GB18030 cut at the end", "\xBF\xBC\n\xBF", ',', WorkbookError::kDamaged, "第2行", {{0, 0, "考"}}},
      {"NUL byte", "a\nb\0c\n"s, ',', WorkbookError::kDamaged, "第2行有空字符", {{0, 0, "a"}}},
      {"NUL byte inside quotes", "\"a\0\""s, ',', WorkbookError::kDamaged, "空字符", {}},
      {"NUL after a closing quote", "\"a\"\0"s, ',', WorkbookError::kDamaged, "空字符", {}},
      {"UTF-16 without a byte-order mark", Utf16("ab", true, false), ',', WorkbookError::kDamaged, "第1行有空字符", {}},
      {"UTF-16 NUL", Utf16("a\nb"s + '\0', true), ',', WorkbookError::kDamaged, "第2行", {{0, 0, "a"}}},
      {"odd-length UTF-16LE", Utf16("a,b", true) + "c", ',', WorkbookError::kDamaged, "奇数", {{0, 0, "a"}}},
      {"odd-length UTF-16BE", Utf16("a\nb", false).substr(0, 7), ',', WorkbookError::kDamaged, "奇数", {{0, 0, "a"}}},
      {"lone low surrogate", "\xFF\xFE" "a\0\n\0\x00\xDC"s, ',', WorkbookError::kDamaged, "第2行", {{0, 0, "a"}}},
      {"high surrogate without a low one", "\xFF\xFE\x00\xD8" "a\0"s, ',', WorkbookError::kDamaged, "代理项", {}},
      {"high surrogate at the end", "\xFE\xFF\xD8\x00"s, ',', WorkbookError::kDamaged, "代理项", {}},
      {"too many columns", manyColumns, ',', WorkbookError::kTooLarge, "第1行超过16384列", {}},
      {"too long a field", "a\n" + longField, ',', WorkbookError::kTooLarge, "第2行第1列的字段超过32767个字符",
       {{0, 0, "a"}}},
      {"too long a quoted field", "\"" + longField + "\"", ',', WorkbookError::kTooLarge, "32767", {}},
      {"an open quote that swallows too much", "a,\"b\n" + longField, ',', WorkbookError::kTooLarge,
       "第1行第2列", {{0, 0, "a"}}},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Many of these errors lie in the middle of a character, so the small blocks also test that a
    // character split between two blocks is not mistaken for a damaged one.
    const Read r = ReadAllBlockSizes(c.bytes, c.separator);
    EXPECT_EQ(r.status.error, c.error) << r.status.detail;
    EXPECT_NE(r.status.detail.find(c.detail), std::string::npos) << r.status.detail;
    // The cells before the error must be complete and nothing may follow them.
    EXPECT_EQ(r.cells, c.cellsBefore);
  }
}

TEST(TextHostile, CancelledByTheVisitor) {
  WorkbookStatus status;
  auto book = OpenTextWorkbookBytes("a,b,c\nd", "表", ',', &status);
  Recorder rec(2);
  // The visitor's false after the second cell ends the read with its own error code, which tells a
  // wanted stop from a damaged file; neither c nor d is delivered.
  EXPECT_EQ(book->ReadSheet(0, rec).error, WorkbookError::kCancelled);
  EXPECT_EQ(rec.cells, (Cells{{0, 0, "a"}, {0, 1, "b"}}));
}

TEST(TextLimits, AtTheLimitsAndOneBeyond) {
  struct Case {
    const char* name;
    std::string bytes;
    WorkbookError error;
    const char* detail;
  };
  std::string columns, rows;
  // Each x is followed by a comma, so the text ends with an empty field one past the limit. That
  // is allowed, because only a field with text counts as too many.
  for (std::uint32_t i = 0; i < kTextMaxColumns; ++i) columns += "x,";
  for (std::uint32_t i = 0; i < kTextMaxRows; ++i) rows += "x\n";
  // The longest field: 32,767 characters, each as many bytes as a character can take in the
  // file (a three-byte character, a doubled quote, CR LF).
  std::string quoted = "\"";
  const char* const pieces[] = {"考", "\"\"", "\r\n"};
  // Each piece counts as one character once decoded, although it takes two or three bytes here.
  // 32767 is 3 * 10922 + 1, so the last piece is 考 again.
  for (std::size_t i = 0; i < kTextMaxFieldChars; ++i) quoted += pieces[i % 3];
  const std::vector<Case> cases = {
      {"16,384 columns", columns, WorkbookError::kNone, ""},
      {"empty fields past the last column", columns + ",,,,\n", WorkbookError::kNone, ""},
      {"16,385 columns", columns + "x", WorkbookError::kTooLarge, "第1行超过16384列"},
      {"1,048,576 rows", rows, WorkbookError::kNone, ""},
      {"empty rows past the last row", rows + "\n\n,,\n", WorkbookError::kNone, ""},
      {"1,048,577 rows", rows + "x\n", WorkbookError::kTooLarge, "超过1048576行"},
      {"32,767 characters", quoted + "\"", WorkbookError::kNone, ""},
      {"32,768 characters", quoted + "\"x", WorkbookError::kTooLarge, "第1行第1列的字段超过32767个字符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the default block size: these texts are long, and the row cases alone hold about a
    // million lines.
    const Read r = ReadBytes(c.bytes, ',');
    EXPECT_EQ(r.status.error, c.error) << r.status.detail;
    EXPECT_NE(r.status.detail.find(c.detail), std::string::npos) << r.status.detail;
  }
  const Read last = ReadBytes(rows, ',');
  ASSERT_EQ(last.cells.size(), kTextMaxRows);
  // Rows count from zero, so the last permitted one is the limit minus one.
  EXPECT_EQ(last.cells.back().row, kTextMaxRows - 1);
  const Read longest = ReadBytes(quoted + "\"", ',');
  ASSERT_EQ(longest.cells.size(), 1u);
  EXPECT_EQ(CodePointCount(longest.cells[0].text), kTextMaxFieldChars);
  // Ten bytes are two rounds of the three pieces: 考 takes three, the doubled quote has become one,
  // and CR LF has become a single LF.
  EXPECT_EQ(longest.cells[0].text.substr(0, 10), "考\"\n考\"\n");
}

// Peak resident memory of this process (VmHWM) and the current one (VmRSS), in MB.
double StatusMb(const char* key) {
  // The lines look like "VmRSS:   1234 kB": the key is compared with the line's start, and atof
  // skips the blanks and stops before the unit. If the file cannot be opened the result is 0.
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, std::strlen(key)) == 0) kb = std::atof(line + std::strlen(key));
  std::fclose(f);
  return kb / 1024.0;
}

// Keeps totals instead of the cells, so that the test's own storage does not swell the memory it
// measures.
class Counter : public SheetVisitor {
 public:
  bool OnNumber(std::uint32_t, std::uint32_t, double, CellKind) override { return false; }
  bool OnText(std::uint32_t row, std::uint32_t column, std::string_view utf8, CellKind) override {
    ++cells;
    bytes += utf8.size();
    lastRow = row;
    return true;
  }
  std::size_t cells = 0, bytes = 0;
  std::uint32_t lastRow = 0;
};

TEST(TextHostile, HundredMegabyteLineInBoundedMemory) {
  testing::ScratchFolder dir("vorn-csv");
  const std::string wide = dir.File("wide.csv"), one = dir.File("one.csv");
  // 16000 fields and 6250 characters both lie within the limits, so the wide file must be read to
  // its end. The other file has the same letters without commas, one field of 100 million
  // characters.
  const std::size_t fields = 16000, width = 6250;  // 100 MB in one line
  {
    // Both streams live in this block only: they are flushed and closed before the files are read.
    std::ofstream a(wide, std::ios::binary), b(one, std::ios::binary);
    const std::string field(width, 'A');
    for (std::size_t i = 0; i < fields; ++i) {
      a << field << (i + 1 < fields ? "," : "\n");
      b << field;
    }
    // A short second line shows that the reader carries on after the long one; it accounts for the
    // extra cell, the three extra bytes and row 1 below.
    a << "end\n";
  }
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  // Taken before the first read, so that memory the test program already holds is not charged to
  // the reader.
  const double before = StatusMb("VmRSS:");
  WorkbookStatus status;
  auto book = OpenTextWorkbook(wide, &status);
  ASSERT_NE(book, nullptr);
  Counter counter;
  const WorkbookStatus read = book->ReadSheet(0, counter);
  EXPECT_TRUE(read.ok()) << read.detail;
  EXPECT_EQ(counter.cells, fields + 1);
  EXPECT_EQ(counter.bytes, fields * width + 3);
  EXPECT_EQ(counter.lastRow, 1u);

  // Refusing the oversized field must not need much memory either: the peak checked at the end
  // covers both reads.
  book = OpenTextWorkbook(one, &status);
  ASSERT_NE(book, nullptr);
  Counter none;
  const WorkbookStatus tooLong = book->ReadSheet(0, none);
  EXPECT_EQ(tooLong.error, WorkbookError::kTooLarge);
  EXPECT_EQ(none.cells, 0u);
  // The reader keeps a few blocks of 1 MiB, never the line.
  EXPECT_LT(StatusMb("VmHWM:") - before, 16.0);
}

// ---- opening files -------------------------------------------------------------------

TEST(TextFile, OpenFailuresSayWhy) {
  testing::ScratchFolder dir("vorn-csv");
  const std::string locked = dir.File("locked.csv");
  // The temporary stream closes at the end of this statement, so the file has its content before
  // the permissions are taken away.
  std::ofstream(locked) << "a";
  ::chmod(locked.c_str(), 0);
  const std::string fifo = dir.File("pipe.csv");
  // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody does
  // so here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    WorkbookError error;
  };
  std::vector<Case> cases = {
      {dir.File("missing.csv"), WorkbookError::kNotFound},
      {dir.File("missing/below.csv"), WorkbookError::kNotFound},
      {dir.Path(), WorkbookError::kIsDirectory},
      {fifo, WorkbookError::kCannotRead},  // and no wait for a writer
      {"/dev/null", WorkbookError::kCannotRead},
  };
  // Root may read files whatever their permission bits say, so this case would not fail for root.
  if (::geteuid() != 0) cases.push_back({locked, WorkbookError::kNoReadPermission});
  for (const Case& c : cases) {
    WorkbookStatus status;
    // On failure there is no workbook, and the reason comes back through the status.
    EXPECT_EQ(OpenTextWorkbook(c.path, &status), nullptr) << c.path;
    EXPECT_EQ(status.error, c.error) << c.path;
  }
}

TEST(TextFile, SeparatorAndSheetNameFromThePath) {
  // Only the last extension of the file name counts, in any ASCII case: "dir.txt/a.Txt" gives a
  // tab, while "dir.csv/a" and "a.csv.bak" give 0. A name that is nothing but ".csv" has no
  // extension either.
  const std::vector<std::tuple<std::string, char>> separators = {
      {"a.csv", ','}, {"成绩.CSV", ','}, {"a.txt", '\t'}, {"dir.txt/a.Txt", '\t'},
      {"a.tsv", 0},   {"csv", 0},        {"a.csv.bak", 0}, {"dir.csv/a", 0}, {".csv", 0},
  };
  for (const auto& [path, separator] : separators) EXPECT_EQ(TextSeparatorForPath(path), separator) << path;

  testing::ScratchFolder dir("vorn-csv");
  // Only the last extension is cut, so "a.b.txt" becomes "a.b". The byte FF is legal in a file
  // name but not in UTF-8, so it appears as U+FFFD in the sheet name.
  const std::vector<std::tuple<std::string, std::string>> names = {
      {"高三 成绩.csv", "高三 成绩"}, {"a.b.txt", "a.b"}, {"answers", "answers"}, {"bad\xFF.csv", "bad\xEF\xBF\xBD"},
  };
  for (const auto& [file, name] : names) {
    std::ofstream(dir.File(file)) << "x";
    WorkbookStatus status;
    auto book = OpenTextWorkbook(dir.File(file), &status);
    ASSERT_NE(book, nullptr) << file;
    EXPECT_EQ(book->SheetName(0), name);
  }
}

TEST(TextFile, TabSeparatedByExtensionAndSniffedWithout) {
  testing::ScratchFolder dir("vorn-csv");
  // Both separators occur in the one line, so the cells show which of them was used. An extension
  // the reader does not know leads to sniffing, which picks the comma here as for ".csv".
  const std::string bytes = "a,b\tc\n";
  struct Case {
    const char* file;
    Cells cells;
  };
  const std::vector<Case> cases = {
      {"t.csv", {{0, 0, "a"}, {0, 1, "b\tc"}}},
      {"t.txt", {{0, 0, "a,b"}, {0, 1, "c"}}},
      {"t.dat", {{0, 0, "a"}, {0, 1, "b\tc"}}},
  };
  for (const Case& c : cases) {
    std::ofstream(dir.File(c.file)) << bytes;
    WorkbookStatus status;
    auto book = OpenTextWorkbook(dir.File(c.file), &status);
    ASSERT_NE(book, nullptr);
    Recorder rec;
    EXPECT_TRUE(book->ReadSheet(0, rec).ok());
    EXPECT_EQ(rec.cells, c.cells) << c.file;
  }
}

}  // namespace
}  // namespace vorn
