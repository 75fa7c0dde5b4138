/*
 * Sorts indices by counting on the low, then the high key half; the keys stay untouched.
 */
#include "common/radix_order.h"

#include <algorithm>

namespace vorn {

std::vector<std::uint32_t> StableOrderOfKeys(const std::vector<std::uint32_t>& keys) {
  const std::size_t n = keys.size();
  std::vector<std::uint32_t> order(n), next(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  std::vector<std::uint32_t> count(std::size_t{1} << 16);
  for (int shift : {0, 16}) {
    std::fill(count.begin(), count.end(), 0u);
    for (std::uint32_t i : order) ++count[(keys[i] >> shift) & 0xFFFFu];
    std::uint32_t sum = 0;
    // Counts become each bucket's first slot: 2, 0, 3 turns into 0, 2, 2.
    for (std::uint32_t& c : count) {
      const std::uint32_t here = c;
      c = sum;
      sum += here;
    }
    // Walking the previous pass's order keeps ties in place, so the low-half order survives the
    // high pass.
    for (std::uint32_t i : order) next[count[(keys[i] >> shift) & 0xFFFFu]++] = i;
    order.swap(next);
  }
  return order;
}

}  // namespace vorn
