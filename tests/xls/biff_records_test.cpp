// Record emitters against their exact bytes, RK numbers, and the shared string table's
// CONTINUE layout.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "xls/biff_reader.h"
#include "xls/biff_records.h"
#include "xls_test_util.h"

namespace vorn {
namespace {

using test::Bytes;
using test::Hex;
using test::ToHex;

// Compares emitted records with hex text, then checks RK number encoding and the shared string
// table in both directions. A table row supplies a callback that writes into a ByteWriter; one
// parameterised test body runs it and compares the bytes. For the string table, SstBuilder is
// filled, given its total and emitted, and its data and continue positions then go to ParseSst,
// whose strings must equal those put in. The last tests bypass the builder and assemble table
// bytes by hand, for layouts such as a string that changes form at a part boundary.
struct EmitCase {
  const char* name;
  std::function<void(ByteWriter&)> emit;
  const char* hex;
};

class RecordBytes : public ::testing::TestWithParam<EmitCase> {};

// The expected text goes through Hex and back through ToHex, so the double spaces in the table
// don't matter and a failure shows both sides as hex.
TEST_P(RecordBytes, MatchesLayout) {
  Bytes out;
  ByteWriter w(out);
  GetParam().emit(w);
  EXPECT_EQ(ToHex(out), ToHex(Hex(GetParam().hex)));
}

// Gives a body of 14 bytes: four of position, two of flags, one character count, one form byte and
// six of text. The position 0x1234 comes out as 34 12 00 00, so a wrong byte order shows.
BiffBoundSheet NarrowSheet() {
  BiffBoundSheet b;
  b.position = 0x1234;
  b.name = ShortString{false, "Sheet1", {}};
  return b;
}

// The count byte holds characters, not bytes: two characters give 02, the form byte 01 and then
// four bytes, with U+6210 stored as 10 62.
BiffBoundSheet WideSheet() {
  BiffBoundSheet b;
  b.name = ShortString{true, {}, u"成绩"};
  return b;
}

// Setting a name switches the record from the built-in form to the named one. The default style
// writes 00 80, with the top bit of the first word set; this one writes 10 00, then a two-byte
// length, a form byte and the text.
BiffStyle NamedStyle() {
  BiffStyle s;
  s.xf = 0x0010;
  s.nameNarrow = "Good";
  return s;
}

// Each expectation starts with the record type and the body length, both little-endian, and the
// length leaves out those four bytes. RkSeven holds 7 << 2 | 2 = 0x1E. RkOnePointFive holds
// 0x4062C001: the top half of the double 150 with bit 0 set, which means divide by 100.
const EmitCase kRecords[] = {
    {"GlobalsBof", [](ByteWriter& w) { EmitBof(w, BiffBof{}); },
     "09 08 10 00  00 06 05 00 A0 19 CD 07 C9 C0 00 00 06 03 00 00"},
    {"WorksheetBof", [](ByteWriter& w) { BiffBof b; b.type = 0x10; EmitBof(w, b); },
     "09 08 10 00  00 06 10 00 A0 19 CD 07 C9 C0 00 00 06 03 00 00"},
    {"Eof", [](ByteWriter& w) { EmitEof(w); }, "0A 00 00 00"},
    {"Window1", [](ByteWriter& w) { EmitWindow1(w, BiffWindow1{}); },
     "3D 00 12 00  78 00 78 00 1F 3B 54 24 38 00 00 00 00 00 01 00 58 02"},
    {"FontArial", [](ByteWriter& w) { EmitFont(w, BiffFont{}); },
     "31 00 1A 00  C8 00 00 00 FF 7F 90 01 00 00 00 00 00 00  05 01 41 00 72 00 69 00 61 00 6C 00"},
    {"Xf", [](ByteWriter& w) { EmitXf(w, BiffXf{}); },
     "E0 00 14 00  00 00 00 00 F5 FF 20 00 00 00 00 00 00 00 00 00 00 00 C0 20"},
    {"BuiltInStyle", [](ByteWriter& w) { EmitStyle(w, BiffStyle{}); }, "93 02 04 00  00 80 00 FF"},
    {"NamedStyle", [](ByteWriter& w) { EmitStyle(w, NamedStyle()); },
     "93 02 09 00  10 00 04 00 00 47 6F 6F 64"},
    {"BoundSheetNarrow", [](ByteWriter& w) { EmitBoundSheet(w, NarrowSheet()); },
     "85 00 0E 00  34 12 00 00 00 00 06 00 53 68 65 65 74 31"},
    {"BoundSheetWide", [](ByteWriter& w) { EmitBoundSheet(w, WideSheet()); },
     "85 00 0C 00  00 00 00 00 00 00 02 01 10 62 E9 7E"},
    {"Dimensions", [](ByteWriter& w) { EmitDimensions(w, 2, 40, 3, 6); },
     "00 02 0E 00  02 00 00 00 28 00 00 00 03 00 06 00 00 00"},
    {"Row", [](ByteWriter& w) { EmitRow(w, 5, 3); },
     "08 02 10 00  05 00 00 00 03 00 FF 00 00 00 00 00 00 00 00 00"},
    {"Window2Selected", [](ByteWriter& w) { EmitWindow2(w, 0x06B6); },
     "3E 02 12 00  B6 06 00 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00"},
    {"RkSeven", [](ByteWriter& w) { EmitRk(w, 1, 2, EncodeRkInt(7)); },
     "7E 02 0A 00  01 00 02 00 00 00 1E 00 00 00"},
    {"RkOnePointFive", [](ByteWriter& w) { EmitRk(w, 0, 0, EncodeRkDouble(1.5)); },
     "7E 02 0A 00  00 00 00 00 00 00 01 C0 62 40"},
    {"Number", [](ByteWriter& w) { EmitNumber(w, 0, 0, 600000000.0); },
     "03 02 0E 00  00 00 00 00 00 00 00 00 00 00 A3 E1 C1 41"},
    {"LabelSst", [](ByteWriter& w) { EmitLabelSst(w, 2, 1, 3); },
     "FD 00 0A 00  02 00 01 00 00 00 03 00 00 00"},
    {"MulRkOneTwoThree",
     [](ByteWriter& w) {
       // The body is 0x18 = 24 bytes: row and first column (4), three groups of a two-byte format
       // index and a four-byte RK (18), and the last column (2), which follows from the count: 0 +
       // 3 - 1 = 2.
       const std::uint32_t rk[] = {EncodeRkInt(1), EncodeRkInt(2), EncodeRkInt(3)};
       EmitMulRk(w, 0, 0, rk, 3);
     },
     "BD 00 18 00  00 00 00 00  00 00 06 00 00 00  00 00 0A 00 00 00  00 00 0E 00 00 00  02 00"},
};

// Case names become part of the test names, so they must be unique and made of letters and digits,
// without spaces.
INSTANTIATE_TEST_SUITE_P(Emit, RecordBytes, ::testing::ValuesIn(kRecords),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- RK numbers -------------------------------------------------------------------------

TEST(Rk, DecodesIntegersDoublesAndHundredths) {
  struct Case {
    std::uint32_t rk;
    double value;
    bool isInt;
  };
  // Bit 1 marks an integer in the upper 30 bits and bit 0 a division by 100. 0x1F6 is 125 << 2 |
  // 2, so 125; 0x1F7 adds bit 0 and gives 1.25, which is no longer reported as an integer.
  // 0xFFFFFFEE is -18, and an arithmetic shift by two makes it -5.
  const Case cases[] = {
      {0x000001F6, 125, true},   {0x000001F7, 1.25, false}, {0x3FF00000, 1.0, false},
      {0x3FF00001, 0.01, false}, {0xFFFFFFEE, -5, true},    {0x00000002, 0, true},
      // 57 / 100 is 0.57; 57 * 0.01 would be 0.5700000000000001.
      {(57u << 2) | 3u, 0.57, false},
      {0x4062C001, 1.5, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a DecodeRk that left the flag unset would
    // fail.
    bool isInt = !c.isInt;
    EXPECT_EQ(DecodeRk(c.rk, &isInt), c.value) << std::hex << c.rk;
    EXPECT_EQ(isInt, c.isInt) << std::hex << c.rk;
  }
}

// Two of the 32 bits are flags, which leaves -2^29 to 2^29 - 1. 600000000 fits an int but not this
// range.
TEST(Rk, IntegerRangeIsThirtyBits) {
  EXPECT_TRUE(IntIsRkAble(536870911));
  EXPECT_TRUE(IntIsRkAble(-536870912));
  EXPECT_FALSE(IntIsRkAble(536870912));
  EXPECT_FALSE(IntIsRkAble(-536870913));
  EXPECT_FALSE(IntIsRkAble(600000000));
  bool isInt = false;
  // The lowest value has its sign in the top bit after the shift (0x80000002), so decoding must
  // extend the sign.
  EXPECT_EQ(DecodeRk(EncodeRkInt(-536870912), &isInt), -536870912.0);
  EXPECT_TRUE(isInt);
}

TEST(Rk, DoublesWithAtMostTwoDecimalsAreRkAble) {
  struct Case {
    double x;
    bool rkable;
  };
  // What counts is a whole number of hundredths in range, not whether the bits would fit: 0.125 is
  // refused, although its double has nothing but zeros below the upper 30 bits, because 0.125 *
  // 100 is 12.5.
  const Case cases[] = {{1.5, true},   {7.5, true},    {0.1, true},   {100.0, true},
                        {-2.25, true}, {0.125, false}, {1e12, false}, {3.14159, false},
                        {-0.0, true},  {std::numeric_limits<double>::quiet_NaN(), false},
                        {std::numeric_limits<double>::infinity(), false}};
  for (const Case& c : cases) {
    EXPECT_EQ(DoubleIsRkAble(c.x), c.rkable) << c.x;
    if (c.rkable) {
      const double back = DecodeRk(EncodeRkDouble(c.x), nullptr);
      // -0.0 == 0.0 holds, so the value comparison alone would miss a lost sign.
      EXPECT_EQ(std::signbit(back), std::signbit(c.x));
      EXPECT_EQ(back, c.x);
    }
  }
}

// ---- shared string table ----------------------------------------------------------------

struct SplitCase {
  const char* name;
  std::vector<std::size_t> narrow;  // lengths of compressed strings added first
  std::size_t wideLength;           // then one UTF-16 string (0: none)
  // Offsets into the joined table data, without record headers, at which a CONTINUE part begins.
  std::vector<std::uint32_t> continues;
};

class SstSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SstSplit, PartsAndReadBack) {
  const SplitCase& c = GetParam();
  SstBuilder b;
  std::vector<SstString> expected;
  char letter = 'a';
  for (std::size_t n : c.narrow) {
    SstString s;
    // A string repeats one character, and its neighbour has another, so bytes taken from the wrong
    // string show up.
    s.narrow.assign(n, letter++);
    b.AddNarrow(s.narrow);
    expected.push_back(s);
  }
  if (c.wideLength) {
    SstString s;
    s.wide = true;
    // These characters lie above 255, so the reader cannot turn the string into a narrow one.
    for (std::size_t i = 0; i < c.wideLength; ++i) s.text.push_back(static_cast<char16_t>(0x4E00 + i % 500));
    b.AddWide(s.text);
    expected.push_back(s);
  }
  b.SetTotal(static_cast<std::uint32_t>(expected.size()));
  EXPECT_EQ(b.ContinuePositions(), c.continues);

  Bytes out;
  ByteWriter w(out);
  b.Emit(w);
  // Every part holds at most 8224 bytes and the parts are SST then CONTINUE records.
  const auto records = test::Records(out);
  // Fatal on a mismatch, since the checks below index the records. n boundaries make n + 1
  // records.
  ASSERT_EQ(records.size(), c.continues.size() + 1);
  EXPECT_EQ(records[0].type, 0x00FC);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_LE(records[i].data.size(), 8224u);
    if (i) {
      EXPECT_EQ(records[i].type, 0x003C);
    }
  }
  // The reader needs the boundaries because a string cut by one has an extra form byte there,
  // which would otherwise be read as text.
  const auto got = ParseSst(b.Data().data(), b.Data().size(), b.ContinuePositions());
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].wide, expected[i].wide) << i;
    EXPECT_EQ(got[i].narrow, expected[i].narrow) << i;
    EXPECT_EQ(got[i].text, expected[i].text) << i;
  }
}

// The table opens with 8 bytes and a string with 3. FitsExactly fills 8 + 3 + 8213 = 8224. In
// TooLittleRoomStartsNewPart 10 bytes remain at 8214, and the next string moves over whole; with
// 13 left it is split instead. A UTF-16 character is not cut in half: from 8210, 3 bytes and five
// characters end at 8223, leaving one byte of the part unused.
const SplitCase kSplits[] = {
    {"FitsExactly", {8213, 3}, 0, {8224}},
    {"TooLittleRoomStartsNewPart", {8203, 100}, 0, {8214}},
    {"CompressedSplit", {8200, 100}, 0, {8224}},
    {"WideSplitOddRoom", {8200}, 100, {8224}},
    {"WideSplitEvenRoomMovesBoundary", {8199}, 100, {8223}},
    {"LongCompressed", {20000, 10}, 0, {8224, 16448}},
    {"LongWide", {}, 10000, {8223, 16446}},
    {"ManyShort", std::vector<std::size_t>(2000, 4), 0, {8219}},
};

INSTANTIATE_TEST_SUITE_P(Layout, SstSplit, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SstRead, ContinuedPartMayChangeForm) {
  // Builds a table of one string cut into two parts, each with its own form byte, and parses it.
  auto sst = [](bool firstWide, bool restWide, std::u16string_view first, std::u16string_view rest) {
    Bytes d;
    test::Add32(d, 1);
    test::Add32(d, 1);
    // The character count covers both parts and stands once, at the start.
    test::Add16(d, static_cast<std::uint32_t>(first.size() + rest.size()));
    d.push_back(firstWide ? 1 : 0);
    for (char16_t c : first)
      firstWide ? test::Add16(d, c) : d.push_back(static_cast<std::uint8_t>(c));
    // Taken before the second form byte is added, so the boundary points at that byte: 8 + 2 + 1 +
    // 2 = 13 for "ab".
    const auto boundary = static_cast<std::uint32_t>(d.size());
    d.push_back(restWide ? 1 : 0);
    for (char16_t c : rest) restWide ? test::Add16(d, c) : d.push_back(static_cast<std::uint8_t>(c));
    return ParseSst(d.data(), d.size(), {boundary});
  };
  // Characters above 255 in the continued part make the whole string wide; nothing is cut.
  auto a = sst(false, true, u"ab", u"中文");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_TRUE(a[0].wide);
  EXPECT_EQ(a[0].text, u"ab中文");
  // Continued UTF-16 characters that fit in a byte keep a compressed string narrow.
  auto b = sst(false, true, u"ab", u"c\u00e9");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_FALSE(b[0].wide);
  EXPECT_EQ(b[0].narrow, "abc\xe9");
  // A UTF-16 string continued compressed stays wide.
  auto c = sst(true, false, u"中", u"xy");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_TRUE(c[0].wide);
  EXPECT_EQ(c[0].text, u"中xy");
}

TEST(SstRead, CountsBeyondTheDataAreNotTrusted) {
  // Claims four billion strings and holds one, then a string cut off mid-way.
  Bytes d;
  test::Add32(d, 0xFFFFFFFF);
  test::Add32(d, 0xFFFFFFFF);
  test::Add16(d, 2);
  d.push_back(0);
  test::AddNarrow(d, "ok");
  // Announces 60000 characters where six bytes follow; the three characters present are kept.
  test::Add16(d, 60000);
  d.push_back(1);
  test::AddWide(d, u"cut");
  const auto got = ParseSst(d.data(), d.size(), {});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].narrow, "ok");
  EXPECT_EQ(got[1].text, u"cut");
}

TEST(SstRead, SkipsFormattingRunsAndPhoneticData) {
  Bytes d;
  test::Add32(d, 2);
  test::Add32(d, 2);
  test::Add16(d, 3);
  // Bit 0 is clear, so the text is compressed. The run count and the phonetic size come before the
  // text, in that order, while their data comes after it.
  d.push_back(0x0C);  // runs and phonetic block present
  test::Add16(d, 2);  // two runs
  test::Add32(d, 5);  // five phonetic bytes
  test::AddNarrow(d, "abc");
  // Two runs of four bytes and the five phonetic bytes. Skipping a wrong number would make the
  // reader take filler for the header of "z".
  d.insert(d.end(), 8 + 5, 0xEE);
  test::Add16(d, 1);
  d.push_back(0);
  test::AddNarrow(d, "z");
  const auto got = ParseSst(d.data(), d.size(), {});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].narrow, "abc");
  EXPECT_EQ(got[1].narrow, "z");
}

}  // namespace
}  // namespace vorn
