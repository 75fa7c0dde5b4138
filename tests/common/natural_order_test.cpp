// The order of class names: digit runs as numbers, everything else by code point, and a
// tie-break that leaves only identical texts equal.

#include "common/natural_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vorn {
namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

struct OrderCase {
  const char* a;
  const char* b;
  int expected;  // sign of NaturalCompare(a, b)
};

TEST(NaturalOrder, PairsCompareAsATeacherListsThem) {
  const OrderCase cases[] = {
      {"高一(2)班", "高一(10)班", -1},
      {"高一(10)班", "高一(9)班", 1},
      {"9", "10", -1},
      {"10", "10", 0},
      {"99999999999999999999999", "100000000000000000000000", -1},  // beyond 64 bits
      // Chinese numerals are characters: by code point 一 (U+4E00) < 三 (U+4E09) < 二 (U+4E8C).
      {"高一", "高三", -1},
      {"高三", "高二", -1},
      {"高一", "高二", -1},
      // Equal value, different leading zeros: the run with fewer zeros first.
      {"2", "02", -1},
      {"02", "002", -1},
      {"0", "00", -1},
      {"a1", "a01", -1},
      // The value of a later run outweighs an earlier leading-zero difference.
      {"01-3", "1-2", 1},
      // A number against a longer text with the same number: the prefix first.
      {"02", "2班", -1},
      // The empty text comes first.
      {"", "1", -1},
      {"", "未分班", -1},
      {"", "", 0},
      // 未分班 is a name like any other: 未 (U+672A) before 高 (U+9AD8), after 一 (U+4E00).
      {"未分班", "高一(1)班", -1},
      {"一班", "未分班", -1},
      // A digit sorts by its code point against other characters.
      {"1班", "A班", -1},
      {"(1)", "1", -1},
      {"班1", "班", 1},
      {"Class 3", "Class 12", -1},
  };
  for (const OrderCase& c : cases) {
    EXPECT_EQ(Sign(NaturalCompare(c.a, c.b)), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
    EXPECT_EQ(Sign(NaturalCompare(c.b, c.a)), -c.expected) << '"' << c.b << "\" vs \"" << c.a << '"';
  }
}

TEST(NaturalOrder, SortsAGradeOfClasses) {
  std::vector<std::string> names = {"高一(10)班", "未分班", "高二(1)班", "高一(2)班", "高三(1)班",
                                    "高一(02)班", "高一(1)班", ""};
  std::sort(names.begin(), names.end(), NaturalLess);
  const std::vector<std::string> expected = {"",          "未分班",     "高一(1)班", "高一(2)班",
                                             "高一(02)班", "高一(10)班", "高三(1)班", "高二(1)班"};
  EXPECT_EQ(names, expected);
}

// Any sort must land on one order: the comparison is a strict total order (only identical texts
// are equal, and it is transitive), checked over many shuffles of texts built to collide.
TEST(NaturalOrder, IsATotalOrder) {
  const std::vector<std::string> parts = {"0", "00", "1", "01", "10", "2", "a", "班", "(", ""};
  std::vector<std::string> texts;
  for (const auto& x : parts)
    for (const auto& y : parts)
      for (const auto& z : parts) texts.push_back(x + y + z);
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());

  for (const auto& a : texts)
    for (const auto& b : texts) {
      ASSERT_EQ(NaturalCompare(a, b) == 0, a == b) << a << " / " << b;
      ASSERT_EQ(Sign(NaturalCompare(a, b)), -Sign(NaturalCompare(b, a))) << a << " / " << b;
    }

  std::vector<std::string> first = texts;
  std::stable_sort(first.begin(), first.end(), NaturalLess);
  for (std::size_t k = 0; k + 1 < first.size(); ++k)
    ASSERT_LT(NaturalCompare(first[k], first[k + 1]), 0) << first[k] << " / " << first[k + 1];
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> shuffled = texts;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    std::sort(shuffled.begin(), shuffled.end(), NaturalLess);
    ASSERT_EQ(shuffled, first) << "round " << round;
  }
}

}  // namespace
}  // namespace vorn
