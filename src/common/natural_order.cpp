#include "common/natural_order.h"

#include <cstddef>

namespace vorn {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int NaturalCompare(std::string_view a, std::string_view b) {
  // The leading-zero difference of the first pair of equal-valued runs that differ in it;
  // used only when the texts are otherwise equal.
  int zeros_decide = 0;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      const std::size_t run_a = i, run_b = j;
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      const std::size_t zeros_a = i - run_a, zeros_b = j - run_b;
      const std::size_t digits_a = i, digits_b = j;
      while (i < a.size() && IsDigit(a[i])) ++i;
      while (j < b.size() && IsDigit(b[j])) ++j;
      // Without leading zeros the longer run is the larger number; equal lengths compare
      // digit by digit.
      const std::size_t len_a = i - digits_a, len_b = j - digits_b;
      if (len_a != len_b) return len_a < len_b ? -1 : 1;
      const int digits = a.substr(digits_a, len_a).compare(b.substr(digits_b, len_b));
      if (digits != 0) return digits;
      if (zeros_decide == 0 && zeros_a != zeros_b) zeros_decide = zeros_a < zeros_b ? -1 : 1;
      continue;
    }
    // UTF-8 keeps code point order in its bytes, so the rest compares byte by byte.
    const unsigned char ca = static_cast<unsigned char>(a[i]);
    const unsigned char cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  const bool a_left = i < a.size(), b_left = j < b.size();
  if (a_left != b_left) return a_left ? 1 : -1;
  return zeros_decide;
}

}  // namespace vorn
