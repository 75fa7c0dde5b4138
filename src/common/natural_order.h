#pragma once
// The order in which class names (and other labels a teacher types) are listed: 高一(2)班
// before 高一(10)班. Pure functions over UTF-8 text, independent of the process locale.

#include <string_view>

namespace vorn {

// Compares two UTF-8 texts: each run of ASCII digits is compared with the run at the same
// place in the other text as a whole number of any length ("9" < "10", "007" = "7"); every
// other character by its Unicode code point (so 高一 < 高三 < 高二, and a digit sorts before a
// letter or a Chinese character met at the same place). A text that is a prefix of the other
// comes first; the empty text comes before every other.
// Runs of equal value decide last: when everything else is equal, the first pair of runs that
// differ in leading zeros puts the run with fewer zeros first ("2" < "02" < "002"). Only
// identical texts compare equal, so the order is total and a sort by it is deterministic.
// Bytes that are not valid UTF-8 compare by their byte value, which keeps the order total.
// Returns a negative number, 0 or a positive number as `a` sorts before, with or after `b`.
int NaturalCompare(std::string_view a, std::string_view b);

inline bool NaturalLess(std::string_view a, std::string_view b) { return NaturalCompare(a, b) < 0; }

}  // namespace vorn
