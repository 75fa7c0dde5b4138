/*
 * Checks a set of allowed byte values with its search for the first byte outside the set, and a
 * process-wide counter that scoped guards raise and lower while a listener hears the new value.
 */
#include "common/allowed_chars.h"

#include <gtest/gtest.h>

#include "common/busy_counter.h"

namespace vorn {
namespace {

TEST(AllowedCharSet, RangesSingleCharactersAndSearch) {
  AllowedCharSet set;
  set.AddRange('0', '9');
  set.Add('.');
  EXPECT_TRUE(set.Contains('5'));
  EXPECT_TRUE(set.Contains('.'));
  EXPECT_FALSE(set.Contains('a'));
  EXPECT_EQ(set.FindFirstNotIn(""), 0u);
  EXPECT_EQ(set.FindFirstNotIn("12.5"), 0u);
  // Positions count from 1 and 0 means none found: 'a' is the third byte, so 3.
  EXPECT_EQ(set.FindFirstNotIn("12a5"), 3u);
  EXPECT_EQ(set.FindFirstNotIn("a2b", 2), 3u);
  EXPECT_EQ(set.FindFirstNotIn("ab", 5), 0u);
  EXPECT_FALSE(set.AllIn("考"));  // bytes of multi-byte characters are outside every ASCII set
  AllowedCharSet none;
  none.AddRange('9', '0');
  EXPECT_FALSE(none.Contains('5'));
}

TEST(BusyCounter, GuardsRaiseAndLowerOnEveryExit) {
  int last = -1;
  BusyCounter::Instance().SetListener([&](int v) { last = v; });
  const int base = BusyCounter::Instance().Value();
  {
    BusyGuard a;
    EXPECT_EQ(BusyCounter::Instance().Value(), base + 1);
    try {
      BusyGuard b;
      EXPECT_EQ(last, base + 2);
      throw 1;
    } catch (int) {
    }
    EXPECT_EQ(BusyCounter::Instance().Value(), base + 1);
  }
  EXPECT_EQ(BusyCounter::Instance().Value(), base);
  EXPECT_EQ(last, base);
  // The listener refers to the local `last`, which the shared counter outlives, so it must be
  // removed before the test returns.
  BusyCounter::Instance().SetListener(nullptr);
}

}  // namespace
}  // namespace vorn
