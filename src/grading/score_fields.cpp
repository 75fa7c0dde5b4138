#include "grading/score_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/text.h"

namespace vorn {

void AppendScoreField(std::string& text, double value) {
  // A negative score is no score at all: it counts 0, as a text does.
  if (!std::isfinite(value) || value < 0) value = 0.0;
  const std::string f = Fixed2(value);
  if (f.size() < 6) text.append(6 - f.size(), '0');
  text.append(f);
}

std::string ScoreField(double value) {
  std::string s;
  AppendScoreField(s, value);
  return s;
}

std::string_view NextScoreField(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) {
    pos = text.size();
    return {};
  }
  const std::size_t dot = text.find('.', pos);
  const std::size_t end = dot == std::string_view::npos ? text.size() : std::min(dot + 3, text.size());
  std::string_view field = text.substr(pos, end - pos);
  pos = end;
  return field;
}

std::vector<std::string_view> SplitScoreFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < text.size()) fields.push_back(NextScoreField(text, pos));
  return fields;
}

double ScoreFieldValue(std::string_view field) { return RealValue(field); }

namespace {
// "00" .. "99": the score table's figures are written two digits at a time.
struct DigitPairs {
  char of[200];
  constexpr DigitPairs() : of() {
    for (int i = 0; i < 100; ++i) {
      of[2 * i] = static_cast<char>('0' + i / 10);
      of[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kDigitPairs;
}  // namespace

std::size_t FormatFloatFixed2(float value, char* buf) {
  const double x = value;
  const double magnitude = std::fabs(x);
  if (!(magnitude < 1e15)) {
    const std::string s = Fixed2(x);
    const std::size_t n = std::min(s.size(), kFloatFixed2Room);
    s.copy(buf, n);
    return n;
  }
  // A float has 24 significant bits and 100 needs 7, so 100 x is exact in double: rounding it
  // to a whole number, ties to even, rounds the exact binary value as printf does.
  const double hundredths = magnitude * 100.0;
  std::uint64_t h = static_cast<std::uint64_t>(hundredths);
  const double rest = hundredths - static_cast<double>(h);
  if (rest > 0.5 || (rest == 0.5 && (h & 1u) != 0)) ++h;
  char digits[24];
  char* p = digits + sizeof digits;
  p -= 2;
  std::memcpy(p, kDigitPairs.of + 2 * (h % 100), 2);
  *--p = '.';
  std::uint64_t whole = h / 100;
  while (whole >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs.of + 2 * (whole % 100), 2);
    whole /= 100;
  }
  if (whole >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs.of + 2 * whole, 2);
  } else {
    *--p = static_cast<char>('0' + whole);
  }
  // printf keeps the sign of a negative value that rounds to zero ("-0.00").
  if (std::signbit(x)) *--p = '-';
  const auto n = static_cast<std::size_t>(digits + sizeof digits - p);
  std::copy(p, p + n, buf);
  return n;
}

std::size_t FormatShare(float part, float total, char* buf) {
  const float share = total == 0.0f ? 0.0f : part * 100.0f / total;
  std::size_t n = FormatFloatFixed2(std::isfinite(share) ? share : 0.0f, buf);
  buf[n++] = '%';
  return n;
}

}  // namespace vorn
