/*
 * Pins down the text helpers: parsing numbers from the start of a text, formatting them, padding,
 * case folding, editing, and converting between UTF-8, UTF-16 and the Chinese encodings. Most
 * tests compare fixed inputs with fixed results; the formatting test takes the C library as its
 * reference, and the thread test takes the results of a single-threaded run. The locale test
 * changes a process-wide setting and puts it back at its end.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace vorn {
namespace {

struct RealCase {
  const char* text;
  double value;
};

TEST(TextNumbers, RealValueTakesTheLongestNumericPrefix) {
  // Parsing stops at the first character that cannot extend the number: "1e+" has no exponent
  // digits and gives 1, "0-2.00" stops at the sign and gives 0, and "3,5" gives 3 because a comma
  // is no decimal point.
  const RealCase cases[] = {
      {"", 0.0},        {"abc", 0.0},   {"  7.5", 7.5},    {"\t-3", -3.0},  {"+2.25x", 2.25},
      {"85.50", 85.5},  {"1e2", 100.0}, {"1e", 1.0},       {"1e+", 1.0},    {".5", 0.5},
      {"5.", 5.0},      {".", 0.0},     {"-", 0.0},        {"0-2.00", 0.0}, {"12abc", 12.0},
      {"007.50", 7.5},  {"3,5", 3.0},   {" \n 42", 42.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(RealValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextNumbers, RealValueIgnoresTheProcessLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied before the next setlocale call, which may overwrite the text the returned pointer
  // refers to.
  std::string saved = old ? old : "C";
  // scripts/deps generates this locale, so the check runs on every machine that runs the tests.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "no German locale: run scripts/deps test";
  // German writes the decimal point as a comma, so a parser that followed the locale would stop at
  // "85" and a formatter would print "85,50".
  EXPECT_DOUBLE_EQ(RealValue("85.50"), 85.5);
  EXPECT_EQ(Fixed2(85.5), "85.50");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(TextNumbers, IntegerValuesSaturate) {
  EXPECT_EQ(IntValue("12.9"), 12);
  EXPECT_EQ(IntValue("  -7x"), -7);
  EXPECT_EQ(IntValue("x7"), 0);
  // Twenty digits exceed even 64 bits, so the limit has to be applied while parsing and not by
  // narrowing a wider result afterwards.
  EXPECT_EQ(IntValue("99999999999999999999"), std::numeric_limits<int>::max());
  EXPECT_EQ(IntValue("-99999999999999999999"), std::numeric_limits<int>::min());
  EXPECT_EQ(IntValue64("123456789012345"), 123456789012345LL);
  EXPECT_EQ(IntValue64("99999999999999999999999"), std::numeric_limits<long long>::max());
}

TEST(TextNumbers, CountsAreCappedWhateverTheirLength) {
  EXPECT_EQ(CountValue("10", 255), 10);
  EXPECT_EQ(CountValue("256", 255), 255);
  EXPECT_EQ(CountValue(std::string(40, '9'), 255), 255);
  EXPECT_EQ(CountValue("-3", 255), 0);
  EXPECT_EQ(CountValue("", 255), 0);
}

// Every format must agree with glibc's printf to the last digit, ties to even included.
TEST(TextNumbers, FixedFormatsMatchPrintf) {
  // 0.125 and 0.375 are exact in binary, so two decimals are true ties: they give 0.12 and 0.38.
  // 2.675 is stored slightly below its decimal text and gives 2.67.
  const double values[] = {0.0,    0.125,  0.375,  2.675,    1.005,      -0.004, -0.005,
                           85.5,   100.0,  1e-7,   123456.785, 0.015,     7.456f, 1.0 / 3.0,
                           -1.5,   2.5,    1e300,  4294967296.5};
  for (double v : values) {
    for (int d : {0, 1, 2, 6}) {
      // 1e300 prints 301 digits, a point and six decimals, 308 characters in all, so the buffer
      // holds the longest case uncut.
      char buf[512];
      std::snprintf(buf, sizeof buf, "%.*f", d, v);
      EXPECT_EQ(FormatFixed(v, d), buf) << v << " with " << d << " decimals";
    }
    char g[64];
    std::snprintf(g, sizeof g, "%.17g", v);
    EXPECT_EQ(FormatG17(v), g);
  }
  EXPECT_EQ(Fixed2(0.125), "0.12");
  EXPECT_EQ(Percent2(12.5), "12.50%");
  EXPECT_EQ(FormatInt(-42), "-42");
  EXPECT_EQ(FormatRealTrimmed(12.5), "12.5");
  EXPECT_EQ(FormatRealTrimmed(100.0), "100");
}

TEST(TextPadding, ZeroPadCountsCodePointsAndNeverCuts) {
  EXPECT_EQ(ZeroPad("7", 3), "007");
  EXPECT_EQ(ZeroPad("1234", 3), "1234");
  EXPECT_EQ(ZeroPad("", 3), "000");
  EXPECT_EQ(ZeroPad("7.50", 6), "007.50");
  // The zero goes in front of the sign, so the padded text no longer reads as a negative number.
  EXPECT_EQ(ZeroPad("-2.00", 6), "0-2.00");
  // One character of three bytes still gets two zeros; counting bytes would add none.
  EXPECT_EQ(ZeroPad("题", 3), "00题");
  EXPECT_EQ(CodePointCount("题目"), 2u);
}

TEST(TextCase, OnlyAsciiLettersFold) {
  EXPECT_EQ(AsciiUpper("abz题é"), "ABZ题é");
  EXPECT_EQ(AsciiLower("ABZ"), "abz");
  EXPECT_TRUE(EqualsIgnoreAsciiCase("AB", "ab"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("AB", "BA"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("AB", "AB "));
  EXPECT_TRUE(EqualsIgnoreAsciiCase("", ""));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("É", "é"));
}

TEST(TextEdit, TrimRemoveReplaceAndTemplates) {
  EXPECT_EQ(Trim("  a b \r\n"), "a b");
  EXPECT_EQ(RemoveSpaces(" A B "), "AB");
  EXPECT_EQ(ReplaceAll("a\\b\\c", "\\", "\\\\"), "a\\\\b\\\\c");
  // An empty search text leaves the input as it is.
  EXPECT_EQ(ReplaceAll("aaa", "", "x"), "aaa");
  EXPECT_EQ(FillTemplate("第%s题", "3"), "第3题");
  EXPECT_EQ(FillTemplate("共%d人", "40"), "共40人");
  EXPECT_TRUE(StartsWith("*001", "*"));
  EXPECT_TRUE(EndsWith("a.xls", ".xls"));
}

TEST(TextEncodings, Utf16RoundTripAndInvalidBytes) {
  const std::string s = "考试 A1 \xF0\x9F\x98\x80";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  EXPECT_EQ(Utf8ToUtf16("\xFF"), std::u16string(1, u'\uFFFD'));
  // A lone surrogate has no UTF-8 form, so it becomes U+FFFD, whose three bytes are EF BF BD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(TextEncodings, NarrowTextIsGbkWithLatin1Fallback) {
  EXPECT_EQ(NarrowToUtf8("\xBF\xBC\xCA\xD4"), "考试");  // GBK 考试
  EXPECT_EQ(NarrowToUtf8("abc"), "abc");
  EXPECT_EQ(NarrowToUtf8("a\xFF"), "a\xC3\xBF");  // 0xFF starts no GBK character: Latin-1 ÿ
  EXPECT_EQ(Utf8ToGb18030("考试"), "\xBF\xBC\xCA\xD4");
  // GB18030 encodes what GBK cannot (four-byte form).
  EXPECT_EQ(Utf8ToGb18030("\xF0\x9F\x98\x80").size(), 4u);
}

// Workbook readers and report threads convert text at the same time: every thread must get
// what one thread alone gets, also while other threads start and end around it.
TEST(TextEncodings, ConversionsOnManyThreadsAgree) {
  const std::vector<std::string> gbk = {"\xBF\xBC\xCA\xD4", "a\xFF", "\xD1\xA7\xBA\xC5 12", "\x81"};
  std::vector<std::string> utf8, gb18030;
  // The expected texts are made here, before any thread starts; the threads only read them, so
  // they need no lock.
  for (const std::string& g : gbk) utf8.push_back(NarrowToUtf8(g));
  for (const std::string& u : utf8) gb18030.push_back(Utf8ToGb18030(u));
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        // Adding the thread number makes the threads start on different texts, so unlike
        // conversions overlap.
        const std::size_t k = static_cast<std::size_t>(t + round) % gbk.size();
        if (NarrowToUtf8(gbk[k]) != utf8[k] || Utf8ToGb18030(utf8[k]) != gb18030[k]) ++mismatches;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(utf8[0], "考试");
  // This text is plain GBK and returns to its own bytes. "a\xFF" would not, since it was read as
  // Latin-1.
  EXPECT_EQ(gb18030[2], gbk[2]);
}

}  // namespace
}  // namespace vorn
