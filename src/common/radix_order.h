#pragma once
// Stable ascending order of many single-precision values (65,535 totals at once), shared by
// grading's ordered lists and the ranks of the score statistics.

#include <cstdint>
#include <cstring>
#include <vector>

namespace vorn {

// An unsigned key that sorts like the float's "<" (-0 and +0 equal; NaN is the caller's to map).
inline std::uint32_t FloatOrderKey(float value) {
  const float k = value + 0.0f;
  std::uint32_t b;
  std::memcpy(&b, &k, sizeof b);
  return (b & 0x80000000u) ? ~b : b | 0x80000000u;
}

// The indices 0..n-1 in ascending order of `keys`, ties in index order: a stable radix sort in
// two passes of 16 bits.
std::vector<std::uint32_t> StableOrderOfKeys(const std::vector<std::uint32_t>& keys);

}  // namespace vorn
