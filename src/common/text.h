#pragma once
// Text and number helpers shared by every layer of the core. Program text is UTF-8; nothing
// here depends on the process locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

// ---- numbers read from texts ----------------------------------------------------------

// Leading white space skipped, then the longest prefix that forms a decimal floating-point
// number (sign, digits, optional point and digits, optional exponent); 0 when there is none.
double RealValue(std::string_view text);

// RealValue rounded to single precision.
inline float FloatValue(std::string_view text) { return static_cast<float>(RealValue(text)); }

// Leading white space skipped, optional sign, decimal digits up to the first other character;
// 0 when there are no digits. Saturates at the 32-bit limits instead of overflowing.
int IntValue(std::string_view text);

// The same with 64-bit saturation.
long long IntValue64(std::string_view text);

// A count typed by the user: IntValue clamped to [0, cap]; any text of any length that names a
// number above the cap gives the cap.
int CountValue(std::string_view text, int cap);

// ---- numbers written as texts ---------------------------------------------------------

// printf "%.Nf": rounds the exact binary value, exact ties to even (0.125 -> "0.12").
std::string FormatFixed(double value, int decimals);
inline std::string Fixed2(double value) { return FormatFixed(value, 2); }
// "%0.2f%%"
inline std::string Percent2(double value) { return FormatFixed(value, 2) + "%"; }
// "%d"
std::string FormatInt(long long value);
// "%.17g"
std::string FormatG17(double value);
// "%lf" with trailing zeros removed, then a trailing point (12.500000 -> 12.5, 100.000000 -> 100).
std::string FormatRealTrimmed(double value);

// ---- padding, case, trimming ----------------------------------------------------------

// "%03s"-style left padding with '0' to at least `width` code points; never cuts.
std::string ZeroPad(std::string_view text, std::size_t width);

// Number of Unicode code points of a UTF-8 text (invalid bytes count one each).
std::size_t CodePointCount(std::string_view text);

// ASCII-only case mapping; every other byte is kept.
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
// Equal when equal after folding A-Z to a-z; everything else must match exactly.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// White space (space, tab, CR, LF, VT, FF) removed at both ends.
std::string Trim(std::string_view text);
// Every ' ' removed.
std::string RemoveSpaces(std::string_view text);
// Every occurrence of `from` replaced by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
// The first "%s" (or "%d") of a message template replaced by `arg`.
std::string FillTemplate(std::string_view pattern, std::string_view arg);

bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);

// ---- encodings ------------------------------------------------------------------------

// UTF-8 <-> UTF-16. Invalid UTF-8 bytes become U+FFFD; lone surrogates become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// Appends the UTF-8 bytes of code point `cp` (which must be a scalar value) to `out`.
void AppendUtf8(std::string& out, char32_t cp);

// A narrow (8-bit) text read from a workbook: decoded as GBK, with every byte that is not
// part of a valid GBK sequence taken as Latin-1.
std::string NarrowToUtf8(std::string_view bytes);

// UTF-8 -> GB18030 (every code point encodes). Used for the generated scripts.
std::string Utf8ToGb18030(std::string_view utf8);

}  // namespace vorn
