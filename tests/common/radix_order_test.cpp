/*
 * Checks that ordering floats by integer keys gives the same permutation as a stable comparison
 * sort. Both tests go through one helper that builds a key for each value, sorts the indices with
 * the standard library as the reference and compares the two index lists, so a wrong order among
 * ties fails too.
 */
#include "common/radix_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>

namespace vorn {
namespace {

// The radix order of the values' keys must be std::stable_sort's order under float "<".
void ExpectStableAscendingOrder(const std::vector<float>& values) {
  std::vector<std::uint32_t> keys;
  for (float v : values) keys.push_back(FloatOrderKey(v));
  std::vector<std::uint32_t> expected(values.size());
  std::iota(expected.begin(), expected.end(), 0u);
  std::stable_sort(expected.begin(), expected.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return values[a] < values[b]; });
  EXPECT_EQ(StableOrderOfKeys(keys), expected);
}

TEST(RadixOrder, SortsLikeFloatLessAndKeepsTiesInIndexOrder) {
  const std::vector<float> values = {3.5f, -1.0f, 0.0f, -0.0f, 3.5f, -1e30f, 100.0f, 0.25f,
                                     -std::numeric_limits<float>::infinity(), 7.0f};
  ExpectStableAscendingOrder(values);
  // The two zeros are equal under "<" but differ in the sign bit; distinct keys could put index 3
  // before index 2.
  EXPECT_EQ(FloatOrderKey(0.0f), FloatOrderKey(-0.0f));
}

TEST(RadixOrder, ManyValuesAgreeWithAStableSort) {
  std::mt19937 rng(7);
  // Halves from -20 to 200 are only 441 distinct values for 65535 places, so ties are certain.
  std::uniform_int_distribution<int> halves(-40, 400);
  std::vector<float> values(65535);
  for (float& v : values) v = static_cast<float>(halves(rng)) / 2.0f;
  ExpectStableAscendingOrder(values);
  EXPECT_TRUE(StableOrderOfKeys({}).empty());
}

}  // namespace
}  // namespace vorn
