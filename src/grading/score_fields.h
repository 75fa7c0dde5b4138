#pragma once
// The subjective score text of one student, as grading builds it for the subjective score list:
// one field per subjective column in column order, each the score written "%0.2f" and
// left-padded with '0' to six characters ("%06s"): 7.5 -> 007.50, 10 -> 010.00, 100 -> 100.00.
// A negative score counts 0 and is written 000.00, as a text that is no number.
//
// Readers must split the text BY ITEM, not every six characters: a field ends two characters
// after its '.', so a score of 1000 or more (1000.00, seven characters) does not shift the
// fields after it. NextScoreField does exactly that. Every field has a '.': a score whose
// value is not finite is written as 0 (000.00) too.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// Appends the field of score `value` to `text`.
void AppendScoreField(std::string& text, double value);
// The field of `value` on its own.
std::string ScoreField(double value);

// The field that starts at `pos`, advancing `pos` past it; empty at the end of the text.
std::string_view NextScoreField(std::string_view text, std::size_t& pos);
// All fields of a text, in order.
std::vector<std::string_view> SplitScoreFields(std::string_view text);
// The numeric value of a field (0-2.00 reads 0, as any text is read: the longest number prefix).
double ScoreFieldValue(std::string_view field);

// The share of `part` in `total` as the score table shows it: "%0.2f%%" of part x 100 / total
// in single precision, "0.00%" for a total of 0 or a share that is not finite. `buf` holds at
// least kFloatFixed2Room + 1 bytes; returns the length.
std::size_t FormatShare(float part, float total, char* buf);

// Room FormatFloatFixed2 needs.
inline constexpr std::size_t kFloatFixed2Room = 64;
// "%0.2f" of a single-precision value, exactly as Fixed2 writes it, into `buf` (at least
// kFloatFixed2Room bytes); returns the length. For the score table's 65,535 x 5 figures.
std::size_t FormatFloatFixed2(float value, char* buf);

}  // namespace vorn
