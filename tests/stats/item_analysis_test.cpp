// The arithmetic of the item analyses without any page: group sizes, upper and lower groups,
// the item fields of the subjective score texts, the score segments and the number reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/thread_pool.h"
#include "stats/item_analysis.h"

namespace vorn {
namespace {

// ---- group sizes ---------------------------------------------------------------------------

struct GroupSizeCase {
  int n, percent, objective, subjective;
};

TEST(ItemGroupSize, ObjectiveRoundsUpSubjectiveTruncates) {
  const GroupSizeCase cases[] = {
      {40, 27, 11, 10}, {10, 27, 3, 2}, {1, 27, 1, 0},   {3, 27, 1, 0},   {4, 27, 2, 1},
      {100, 27, 27, 27}, {0, 27, 0, 0}, {10, 0, 0, 0},   {10, -5, 0, 0},  {10, 100, 10, 10},
      {65535, 27, 17695, 17694},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " percent=" << c.percent);
    EXPECT_EQ(ObjectiveGroupSize(c.n, c.percent), c.objective);
    EXPECT_EQ(SubjectiveGroupSize(c.n, c.percent), c.subjective);
  }
}

// ---- objective indices ---------------------------------------------------------------------

RankedList Patterns(const std::vector<std::string>& ranked) {
  RankedList list;
  float total = 0.0f;
  for (const auto& p : ranked) list.emplace_back(total += 1.0f, p);
  return list;
}

struct ObjectiveCase {
  const char* name;
  std::vector<std::string> ranked;  // lowest total first
  int j;
  int percent;
  ItemIndices expected;
};

TEST(ObjectiveItemIndices, GroupsOfTheRankedPatterns) {
  const ObjectiveCase cases[] = {
      // 10 students, groups of 3: the item answered right by everybody.
      {"all right", std::vector<std::string>(10, "1"), 0, 27, {true, 1.0f, 0.0f}},
      // Only the upper group right, groups disjoint.
      {"upper only", {"0", "0", "0", "0", "0", "0", "0", "1", "1", "1"}, 0, 27, {true, 0.5f, 1.0f}},
      {"lower only", {"1", "1", "1", "0", "0", "0", "0", "0", "0", "0"}, 0, 27, {true, 0.5f, -1.0f}},
      // One student: both groups are that student.
      {"one student right", {"1"}, 0, 27, {true, 1.0f, 0.0f}},
      {"one student wrong", {"0"}, 0, 27, {true, 0.0f, 0.0f}},
      // Three students: nH = nL = 1, the first and the last entry.
      {"three students", {"1", "0", "0"}, 0, 27, {true, 0.5f, -1.0f}},
      // The item's position in the pattern; a pattern too short for it counts as wrong.
      {"second item", {"10", "10", "01"}, 1, 27, {true, 0.5f, 1.0f}},
      {"short patterns", {"1", "1", "1"}, 1, 27, {true, 0.0f, 0.0f}},
      {"negative index", {"1", "1", "1"}, -1, 27, {true, 0.0f, 0.0f}},
      // Not computable.
      {"empty list", {}, 0, 27, {}},
      {"percent above 100", {"1", "1"}, 0, 101, {}},
      // A group of size 0 has share 0 rather than a division by zero.
      {"zero percent", {"1", "1"}, 0, 0, {true, 0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RankedList list = Patterns(c.ranked);
    const ItemIndices got = ObjectiveItemIndices(list, c.j, c.percent, c.percent);
    EXPECT_EQ(got.computed, c.expected.computed);
    EXPECT_FLOAT_EQ(got.difficulty, c.expected.difficulty);
    EXPECT_FLOAT_EQ(got.discrimination, c.expected.discrimination);
  }
}

TEST(ObjectiveItemIndices, FortyStudentsUseGroupsOfEleven) {
  // 11 of the upper group right, 10 of the lower group wrong and one right: with groups of
  // ten (a truncated size) the values would differ.
  std::vector<std::string> ranked(40, "0");
  for (int i = 29; i < 40; ++i) ranked[i] = "1";
  ranked[10] = "1";  // the eleventh lowest
  const ItemIndices got = ObjectiveItemIndices(Patterns(ranked), 0, 27, 27);
  EXPECT_FLOAT_EQ(got.difficulty, (1.0f + 1.0f / 11.0f) / 2.0f);
  EXPECT_FLOAT_EQ(got.discrimination, 1.0f - 1.0f / 11.0f);
  EXPECT_EQ(Fixed2(got.difficulty), "0.55");
  EXPECT_EQ(Fixed2(got.discrimination), "0.91");
}

TEST(ObjectiveItemIndices, AllItemsAtOnceEqualOneByOne) {
  std::mt19937 rng(7);
  for (int n : {1, 2, 3, 7, 40, 333}) {
    std::vector<std::string> ranked;
    for (int i = 0; i < n; ++i) {
      std::string p;
      for (int t = 0; t < 9; ++t) p += (rng() % 3 == 0) ? '0' : '1';
      if (i % 17 == 5) p.resize(4);  // a shorter pattern must not be read past its end
      ranked.push_back(p);
    }
    const RankedList list = Patterns(ranked);
    const auto all = ObjectiveItemIndicesAll(list, 9, 27, 27);
    ASSERT_EQ(all.size(), 9u);
    for (int j = 0; j < 9; ++j) EXPECT_EQ(all[j], ObjectiveItemIndices(list, j, 27, 27)) << n << " " << j;
  }
  EXPECT_EQ(ObjectiveItemIndicesAll({}, 3, 27, 27), std::vector<ItemIndices>(3));
}

// ---- subjective fields ---------------------------------------------------------------------

struct FieldCase {
  const char* text;
  int index;
  bool found;
  double score;
};

TEST(SubjectiveScoreFields, EachItemReadsItsOwnField) {
  const FieldCase cases[] = {
      {"007.50010.00", 0, true, 7.5},
      {"007.50010.00", 1, true, 10.0},
      {"007.50010.00", 2, false, 0.0},
      {"100.00007.46", 1, true, 7.46},
      // A score of 1000 or more is seven characters wide and must not shift the next field.
      {"1000.00005.00", 0, true, 1000.0},
      {"1000.00005.00", 1, true, 5.0},
      {"12345.67008.00003.00", 2, true, 3.0},
      // A negative score is written 0-2.00 and reads 0; the field after it is intact.
      {"0-2.00005.00", 0, true, 0.0},
      {"0-2.00005.00", 1, true, 5.0},
      {"-12.50005.00", 0, true, -12.5},
      {"-12.50005.00", 1, true, 5.0},
      {"", 0, false, 0.0},
      {"007.50", -1, false, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " #" << c.index);
    double v = -99.0;
    EXPECT_EQ(ItemScoreOf(c.text, c.index, v), c.found);
    if (c.found) {
      EXPECT_DOUBLE_EQ(v, c.score);
    }
  }
}

// ---- subjective indices --------------------------------------------------------------------

RankedList Scores(const std::vector<std::string>& ranked) {
  RankedList list;
  float total = 0.0f;
  for (const auto& s : ranked) list.emplace_back(total += 1.0f, s);
  return list;
}

struct SubjectiveCase {
  const char* name;
  std::vector<std::string> ranked;
  int index;
  float full;
  ItemIndices expected;
  int percent = 27;
};

TEST(SubjectiveItemIndices, GroupsSumsAndSpread) {
  const SubjectiveCase cases[] = {
      // Fewer than four students: both groups are empty, P and D are 0.
      {"three students", {"001.00", "005.00", "009.00"}, 0, 10.0f, {true, 0.0f, 0.0f}},
      // Four students, groups of one: SL = 2, SH = 8, hi - lo = 6.
      {"four students", {"002.00", "004.00", "006.00", "008.00"}, 0, 10.0f,
       {true, (8.0f / 10.0f + 2.0f / 10.0f) / 2.0f, 1.0f}},
      // Same score for everybody: no spread, D = 0.
      {"no spread", {"005.00", "005.00", "005.00", "005.00"}, 0, 10.0f, {true, 0.5f, 0.0f}},
      // A full score of 0 cannot divide.
      {"zero full score", {"002.00", "004.00", "006.00", "008.00"}, 0, 0.0f, {true, 0.0f, 1.0f}},
      // Scores all above 1000: lo is the true smallest (1200), not a start value of 1000.
      {"scores above 1000", {"1200.00", "1300.00", "1400.00", "1500.00"}, 0, 2000.0f,
       {true, (1500.0f / 2000.0f + 1200.0f / 2000.0f) / 2.0f, 1.0f}},
      // The second item after a 1000+ score of the first one reads its own field.
      {"after a 1000+ field", {"1000.00001.00", "002.00002.00", "003.00003.00", "004.00009.00"},
       1, 10.0f, {true, (9.0f / 10.0f + 1.0f / 10.0f) / 2.0f, 1.0f}},
      // Negative scores read 0: hi = 6 and lo = 0.
      {"negative reads zero", {"0-3.00", "0-1.00", "002.00", "006.00"}, 0, 10.0f,
       {true, 0.3f, 1.0f}},
      // Entries without the item's field are skipped in the sums and the extremes (the lower
      // group's only entry adds nothing, the group still has one member): SL = 0, SH = 5.
      {"missing fields", {"002.00", "001.00001.00", "003.00003.00", "004.00005.00"}, 1, 10.0f,
       {true, 0.25f, 5.0f / 4.0f}},
      {"empty list", {}, 0, 10.0f, {}},
      {"percent above 100", {"001.00"}, 0, 10.0f, {}, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ItemIndices got =
        SubjectiveItemIndices(Scores(c.ranked), c.index, c.full, c.percent, c.percent);
    EXPECT_EQ(got.computed, c.expected.computed);
    EXPECT_FLOAT_EQ(got.difficulty, c.expected.difficulty);
    EXPECT_FLOAT_EQ(got.discrimination, c.expected.discrimination);
  }
}

TEST(SubjectiveItemIndices, UpperGroupIsSummedFromTheTopInSinglePrecision) {
  // 100 students, groups of 27. The upper group's scores are chosen so that the float sum
  // depends on the order: 2^24 first, then 27 x 1 would vanish one by one when added after it.
  std::vector<std::string> ranked;
  for (int i = 0; i < 73; ++i) ranked.push_back("000.00");
  for (int i = 73; i < 99; ++i) ranked.push_back("001.00");
  ranked.push_back("16777216.00");
  const ItemIndices got = SubjectiveItemIndices(Scores(ranked), 0, 16777216.0f, 27, 27);
  // From the top: 16777216 + 1 + 1 ... stays 16777216 in float.
  const float sh = 16777216.0f;
  EXPECT_FLOAT_EQ(got.difficulty, (sh / (27.0f * 16777216.0f) + 0.0f) / 2.0f);
  EXPECT_FLOAT_EQ(got.discrimination,
                  static_cast<float>(static_cast<double>(sh) / (27.0 * 16777216.0)));
}

TEST(SubjectiveItemIndices, AllItemsAtOnceEqualOneByOne) {
  std::mt19937 rng(11);
  for (int n : {1, 4, 9, 40, 250}) {
    std::vector<std::string> ranked;
    for (int i = 0; i < n; ++i) {
      std::string text;
      const int fields = (i % 13 == 3) ? 2 : 5;
      for (int t = 0; t < fields; ++t) {
        const int cents = static_cast<int>(rng() % 150000) - 2000;  // a few negatives, some 1000+
        text += ZeroPad(Fixed2(cents / 100.0), 6);
      }
      ranked.push_back(text);
    }
    const RankedList list = Scores(ranked);
    const std::vector<float> fulls = {10.0f, 20.0f, 0.0f, 1500.0f, 7.5f};
    const auto all = SubjectiveItemIndicesAll(list, fulls, 27, 27);
    ASSERT_EQ(all.size(), fulls.size());
    for (int t = 0; t < 5; ++t)
      EXPECT_EQ(all[t], SubjectiveItemIndices(list, t, fulls[t], 27, 27)) << n << " " << t;
  }
}

// From the field values, over students in several ranges and ranked in an order of their own:
// what the ranked score texts with those fields give, on one thread and on several.
TEST(SubjectiveItemIndices, FromTheValuesOfManyStudentsAsFromTheirTexts) {
  constexpr int kStudents = 20000, kItems = 3;
  std::mt19937 rng(5);
  std::vector<float> values(kStudents * kItems);
  std::vector<std::uint32_t> ranked(kStudents);
  for (int i = 0; i < kStudents; ++i) ranked[i] = static_cast<std::uint32_t>(i);
  std::shuffle(ranked.begin(), ranked.end(), rng);
  std::vector<std::string> texts(kStudents);
  for (int s = 0; s < kStudents; ++s)
    for (int t = 0; t < kItems; ++t) {
      const int cents = static_cast<int>(rng() % 2001) * (t + 1);
      values[s * kItems + t] = static_cast<float>(cents / 100.0);
      texts[s] += ZeroPad(Fixed2(cents / 100.0), 6);
    }
  std::vector<std::string> ranked_texts;
  for (std::uint32_t s : ranked) ranked_texts.push_back(texts[s]);
  const std::vector<float> fulls = {20.0f, 40.0f, 60.0f};
  const auto expected = SubjectiveItemIndicesAll(Scores(ranked_texts), fulls, 27, 27);
  for (int threads : {1, 8}) {
    SetThreadCount(threads);
    EXPECT_EQ(SubjectiveItemIndicesOfValues(values, ranked, fulls, 27, 27), expected) << threads << " threads";
  }
  SetThreadCount(0);
}

// A value that is not a number is passed over by the largest and smallest score, wherever it
// falls among the ranges of students walked side by side, unless the very first student has it:
// the walk starts from that one. The values below lie between the groups, so the sums keep
// clear of them.
TEST(SubjectiveItemIndices, ValuesThatAreNotNumbersInTheExtremes) {
  constexpr int kStudents = 20000;  // groups of 5,400 at either end
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    std::vector<int> students;  // the ones whose value is not a number
  };
  const std::vector<Case> cases = {
      {"first of a later range", {8192}},
      {"inside a range", {9000, 9001}},
      {"a whole range but its extremes", {}},  // filled below: 8192 .. 12287
      {"first of two ranges and more", {8192, 12288, 6000, 14000}},
  };
  std::vector<float> plain(kStudents);
  for (int s = 0; s < kStudents; ++s) plain[s] = static_cast<float>(s * 10 / kStudents) * 0.5f;
  // The largest and the smallest score only in the range from 8,192 on.
  plain[10000] = 5.0f;
  plain[11000] = -0.5f;
  std::vector<std::uint32_t> ranked(kStudents);
  for (int i = 0; i < kStudents; ++i) ranked[i] = static_cast<std::uint32_t>(i);
  const std::vector<float> full = {5.0f};
  const std::vector<ItemIndices> expected = SubjectiveItemIndicesOfValues(plain, ranked, full, 27, 27);
  ASSERT_TRUE(expected[0].computed);
  ASSERT_GT(expected[0].discrimination, 0.0f);
  for (Case c : cases) {
    if (c.students.empty())
      for (int s = 8192; s < 12288; ++s)
        if (s != 10000 && s != 11000) c.students.push_back(s);
    std::vector<float> values = plain;
    for (int s : c.students) values[s] = nan;
    EXPECT_EQ(SubjectiveItemIndicesOfValues(values, ranked, full, 27, 27), expected) << c.what;
  }
  std::vector<float> values = plain;
  values[0] = nan;
  const ItemIndices first = SubjectiveItemIndicesOfValues(values, ranked, full, 27, 27)[0];
  EXPECT_TRUE(first.computed);
  EXPECT_EQ(first.discrimination, 0.0f);
}

TEST(SubjectiveItemIndices, HugeScoresGiveNoInfinityOrNaN) {
  const RankedList list = Scores({"000.00", "1" + std::string(60, '0') + ".00", "000.00",
                                  "1" + std::string(300, '0') + ".00"});
  const ItemIndices got = SubjectiveItemIndices(list, 0, 10.0f, 27, 27);
  EXPECT_TRUE(std::isfinite(got.difficulty));
  EXPECT_TRUE(std::isfinite(got.discrimination));
}

// ---- segments ------------------------------------------------------------------------------

std::vector<std::string> Headings(const std::vector<ScoreSegment>& segments) {
  std::vector<std::string> out;
  for (const auto& s : segments) out.push_back(SegmentHeading(s));
  return out;
}

struct SegmentCase {
  int m, g;
  std::vector<std::string> headings;
  long long last_upper;  // the bound the last segment counts to
};

TEST(ScoreSegments, BoundsAndHeadings) {
  const SegmentCase cases[] = {
      {100, 10, {"[0-9]", "[10-19]", "[20-29]", "[30-39]", "[40-49]", "[50-59]", "[60-69]",
                 "[70-79]", "[80-89]", "[90-100]"}, 100},
      {100, 5, {"[0-19]", "[20-39]", "[40-59]", "[60-79]", "[80-100]"}, 100},
      {10, 3, {"[0-3]", "[4-7]", "[8-11]"}, 10},
      {4, 10, {"[0-0]", "[1-1]", "[2-2]", "[3-4]"}, 4},
      {10, 5, {"[0-1]", "[2-3]", "[4-5]", "[6-7]", "[8-10]"}, 10},
      {8, 20, {"[0-0]", "[1-1]", "[2-2]", "[3-3]", "[4-4]", "[5-5]", "[6-6]", "[7-8]"}, 8},
      // The last segment can start above M: it is shown but counts nothing.
      {5, 4, {"[0-1]", "[2-3]", "[4-5]", "[6-7]"}, 5},
      {1, 1, {"[0-1]"}, 1},
      // No segments (and no division) for M = 0 or a count of 0.
      {0, 10, {}, 0},
      {10, 0, {}, 0},
      {-3, 10, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "M=" << c.m << " G=" << c.g);
    const auto segments = MakeScoreSegments(c.m, c.g);
    EXPECT_EQ(Headings(segments), c.headings);
    if (!segments.empty()) {
      EXPECT_EQ(segments.back().upper, c.last_upper);
    }
  }
}

TEST(ScoreSegments, CountIsCappedToFitAWorksheet) {
  const auto segments = MakeScoreSegments(100000, 100000);
  ASSERT_EQ(segments.size(), static_cast<std::size_t>(kMaxScoreSegments));
  EXPECT_EQ(segments.back().upper, 100000);
  EXPECT_EQ(MakeScoreSegments(2147483647, 10).back().upper, 2147483647LL);
}

TEST(ScoreSegments, FindSegmentUsesTheTruncatedScore) {
  const auto segments = MakeScoreSegments(10, 5);  // [0-1] [2-3] [4-5] [6-7] [8-10]
  const struct {
    double score;
    int segment;
  } cases[] = {
      {0.0, 0},  {1.9, 0},  {2.0, 1}, {3.99, 1}, {7.5, 3}, {9.5, 4}, {10.0, 4}, {10.99, 4},
      {11.0, -1}, {1e300, -1}, {-0.5, 0}, {-1.0, 0}, {-1e300, 0} /* a negative score counts 0 */,
      {std::nan(""), -1}, {HUGE_VAL, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FindSegment(segments, c.score), c.segment) << c.score;
  EXPECT_EQ(FindSegment({}, 1.0), -1);
  // The empty last segment of M = 5, G = 4 counts nothing; 5 belongs to [4-5].
  const auto odd = MakeScoreSegments(5, 4);
  EXPECT_EQ(FindSegment(odd, 5.0), 2);
  EXPECT_EQ(FindSegment(odd, 6.0), -1);
}

// ---- number reader -------------------------------------------------------------------------

TEST(ItemNumericValue, AgreesWithRealValueToTheLastBit) {
  std::vector<std::string> texts = {
      "", "0", "7", "7.5", "007.50", "100.00", "85.50", ".5", "5.", ".", "1.9", "0.1", "0.3",
      "999999999999999", "9999999999999999", "123456789.012345", "1.0000000000000002",
      " 7.5", "+7.5", "-7.5", "0-2.00", "1e3", "7.5abc", "abc", "1.2.3", "１２",
      "0.000000000000001", "1000.00",
  };
  std::mt19937_64 rng(3);
  for (int i = 0; i < 20000; ++i) {
    const int decimals = static_cast<int>(rng() % 8);
    const unsigned long long whole = rng() % 100000000ULL;
    std::string t = std::to_string(whole);
    if (decimals > 0) {
      t += '.';
      for (int d = 0; d < decimals; ++d) t += static_cast<char>('0' + rng() % 10);
    }
    texts.push_back(t);
  }
  for (const auto& t : texts) {
    const double a = ItemNumericValue(t), b = RealValue(t);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << '"' << t << '"' << " " << a << " " << b;
  }
}

}  // namespace
}  // namespace vorn
