#pragma once
// A small set of permitted single-byte characters, used to check what is typed into grids.

#include <bitset>
#include <string_view>

namespace vorn {

class AllowedCharSet {
 public:
  // Adds every character from lo to hi, compared as signed 8-bit values; nothing when hi < lo.
  void AddRange(char lo, char hi) {
    const signed char l = static_cast<signed char>(lo), h = static_cast<signed char>(hi);
    for (int c = l; c <= h; ++c) bits_.set(static_cast<unsigned char>(static_cast<signed char>(c)));
  }
  void Add(char c) { bits_.set(static_cast<unsigned char>(c)); }
  bool Contains(char c) const { return bits_.test(static_cast<unsigned char>(c)); }
  // 1-based position of the first character at or after `start` (1-based) that is not in the
  // set; 0 when there is none, the empty text included.
  std::size_t FindFirstNotIn(std::string_view text, std::size_t start = 1) const {
    for (std::size_t i = start == 0 ? 0 : start - 1; i < text.size(); ++i)
      if (!Contains(text[i])) return i + 1;
    return 0;
  }
  bool AllIn(std::string_view text) const { return FindFirstNotIn(text) == 0; }

 private:
  std::bitset<256> bits_;
};

// The digits 0-9: what whole-number fields accept.
inline const AllowedCharSet& DigitChars() {
  static const AllowedCharSet set = [] {
    AllowedCharSet s;
    s.AddRange('0', '9');
    return s;
  }();
  return set;
}

// The digits and the decimal point: what score fields accept.
inline const AllowedCharSet& DecimalChars() {
  static const AllowedCharSet set = [] {
    AllowedCharSet s = DigitChars();
    s.Add('.');
    return s;
  }();
  return set;
}

}  // namespace vorn
