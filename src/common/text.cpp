/*
 * Reads numbers out of text, writes numbers as text, edits short strings and converts between
 * UTF-8, UTF-16, GBK and GB18030. The integer readers are layered: IntValue and CountValue clamp
 * what IntValue64 has already saturated. The encoders share one pair, DecodeUtf8 to take a code
 * point off the input and AppendUtf8 to write one, so bad input is replaced at a single place. The
 * only state kept between calls is one iconv descriptor per thread and direction, which is reset
 * before each conversion.
 */
#include <cmath>
#include "common/text.h"

#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <system_error>

namespace vorn {
namespace {

// A fixed set instead of isspace, which follows the locale and is undefined for negative char
// values such as UTF-8 bytes.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipSpace(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && IsSpace(t[i])) ++i;
  return i;
}

}  // namespace

// Marks out the number by hand, then lets from_chars convert just that range: "  -1.5e3kg" hands
// over "1.5e3" and returns -1500. The words "inf" and "nan" have no digits and give 0.
double RealValue(std::string_view text) {
  std::size_t i = SkipSpace(text);
  const std::size_t start = i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t mantissa = i;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  // Digits on either side of the point are enough, so "5." and ".5" pass while "-" and "." stop
  // here.
  if (digits == 0) return 0.0;
  std::size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    // The exponent counts only if a digit follows; in "2e+x" end stays behind the 2 and the result
    // is 2.
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      end = j;
    }
  }
  (void)start;
  double value = 0.0;
  // from_chars does not take a leading '+', which is why the sign is handled here.
  auto res = std::from_chars(text.data() + mantissa, text.data() + end, value,
                             std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity as strtod would; underflow gives 0.
    bool huge = false;
    for (std::size_t k = mantissa; k < end && text[k] != 'e' && text[k] != 'E'; ++k)
      if (text[k] >= '1' && text[k] <= '9') huge = true;
    std::size_t e = std::string_view(text.data() + mantissa, end - mantissa).find_first_of("eE");
    if (huge && e != std::string_view::npos && text[mantissa + e + 1] == '-') huge = false;
    value = huge ? HUGE_VAL : 0.0;
  } else if (res.ec != std::errc()) {
    value = 0.0;
  }
  // Negating here means "-0" gives negative zero.
  return negative ? -value : value;
}

long long IntValue64(std::string_view text) {
  std::size_t i = SkipSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned long long acc = 0;
  // The magnitude of LLONG_MIN is one more than LLONG_MAX, so the bound depends on the sign.
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(LLONG_MAX) + 1ULL : LLONG_MAX;
  bool saturated = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    if (saturated) continue;
    const unsigned d = static_cast<unsigned>(text[i] - '0');
    // Same as asking whether acc * 10 + d exceeds limit, but without overflowing. For a positive
    // number with acc at 922337203685477580, a 7 still fits and an 8 saturates.
    if (acc > (limit - d) / 10) {
      acc = limit;
      saturated = true;
    } else {
      acc = acc * 10 + d;
    }
  }
  // A magnitude of 2^63 does not fit in long long, so it can't be cast and negated; LLONG_MIN is
  // returned directly.
  if (negative) return acc == limit ? LLONG_MIN : -static_cast<long long>(acc);
  return static_cast<long long>(acc);
}

int IntValue(std::string_view text) {
  // Going through 64 bits lets "3000000000" arrive whole and be clamped to 2147483647.
  const long long v = IntValue64(text);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

int CountValue(std::string_view text, int cap) {
  const long long v = IntValue64(text);
  if (v < 0) return 0;
  if (v > cap) return cap;
  return static_cast<int>(v);
}

std::string FormatFixed(double value, int decimals) {
  // The largest double has 309 digits before the point; with sign and point that leaves room for
  // 89 decimals. A result that does not fit becomes "0".
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return "0";
  std::string out(buf, res.ptr);
  // printf writes inf/nan in lower case; to_chars does the same. Keep "-0.00" as printf does.
  return out;
}

std::string FormatInt(long long value) {
  // The longest value, LLONG_MIN, takes 20 characters, so the conversion can't run out of room.
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string FormatG17(double value) {
  // Seventeen significant digits are enough to read the same double back; with sign, point and
  // exponent they need at most 24 characters.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17);
  return std::string(buf, res.ptr);
}

std::string FormatRealTrimmed(double value) {
  std::string s = FormatFixed(value, 6);
  // Without a point there are no decimals to trim; "inf" and "nan" leave here too. Past this line
  // the point stops the zero removal, so zeros of the whole part survive.
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::size_t CodePointCount(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    if (c >= 0xF0 && c <= 0xF4) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC2 && c < 0xE0) len = 2;
    // A sequence cut off by the end of the text is counted byte by byte.
    if (i + len > text.size()) len = 1;
    // Setting len to 1 on a bad continuation byte also ends this loop, and the following byte is
    // then examined on its own.
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) len = 1;
    i += len;
    ++n;
  }
  return n;
}

std::string ZeroPad(std::string_view text, std::size_t width) {
  // Width is in code points, not bytes: a text of two Chinese characters is six bytes long, yet
  // gets one zero at width 3.
  const std::size_t n = CodePointCount(text);
  if (n >= width) return std::string(text);
  std::string out(width - n, '0');
  out.append(text);
  return out;
}

// Bytes of multi-byte UTF-8 characters are all 0x80 or above, so they never fall in the a-z range
// and stay intact.
std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  // Folding ASCII never changes the length, so different sizes settle the answer.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string Trim(std::string_view text) {
  // The second loop stops at b, so a text of nothing but white space gives an empty string.
  std::size_t b = 0, e = text.size();
  while (b < e && IsSpace(text[b])) ++b;
  while (e > b && IsSpace(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::string RemoveSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would match at pos forever without moving on.
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // The search resumes behind the match in the source, so inserted text is never searched again:
    // "aaa" with "aa" replaced by "a" gives "aa".
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string FillTemplate(std::string_view pattern, std::string_view arg) {
  // "%s" wins even when a "%d" stands before it: "%d of %s" filled with "x" gives "%d of x". A
  // pattern with neither is returned unchanged.
  std::size_t hit = pattern.find("%s");
  if (hit == std::string_view::npos) hit = pattern.find("%d");
  if (hit == std::string_view::npos) return std::string(pattern);
  std::string out(pattern.substr(0, hit));
  out.append(arg);
  out.append(pattern.substr(hit + 2));
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr shortens to what is there, so a text shorter than the prefix just compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}
// The size check must come first: for a longer suffix the subtraction would wrap around and substr
// would throw.
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// ---- encodings ------------------------------------------------------------------------

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Four, six and six bits: U+4E2D becomes E4 B8 AD.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {


// Decodes one UTF-8 sequence at text[i]; returns U+FFFD for an invalid one and advances by one.
char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
  // The caller must make sure that i is inside the text.
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t len = 0;
  // min is the smallest code point that needs this length; it exposes overlong forms such as E0 80
  // AF, which would decode to 0x2F.
  char32_t cp = 0, min = 0;
  if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07, min = 0x10000;
  if (len == 0 || i + len > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char d = static_cast<unsigned char>(text[i + k]);
    if ((d & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so E4 41 gives U+FFFD and then a proper 'A'.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

// An iconv descriptor keeps conversion state, so threads may not share one; opening one per
// call would cost more than most conversions. Each thread keeps its own per direction, closed
// when the thread ends.
class ThreadConverter {
 public:
  // Takes the target encoding first, as iconv_open does. Failure does not throw; callers must ask
  // Usable() before converting.
  ThreadConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~ThreadConverter() {
    if (Usable()) iconv_close(cd_);
  }
  // A copy would close the same descriptor a second time.
  ThreadConverter(const ThreadConverter&) = delete;
  ThreadConverter& operator=(const ThreadConverter&) = delete;
  bool Usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = DecodeUtf8(utf8, i);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  // One unit needs at most three bytes, and a surrogate pair four for its two units.
  out.reserve(utf16.size() * 3);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string NarrowToUtf8(std::string_view bytes) {
  bool ascii = true;
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  // Pure ASCII returns before the thread's converter is ever opened.
  if (ascii) return std::string(bytes);

  thread_local ThreadConverter converter("UTF-8", "GBK");
  const iconv_t cd = converter.Get();
  std::string out;
  out.reserve(bytes.size() * 2);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Tested only at the start of a character, because the second byte of a GBK pair may itself be
    // below 0x80.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    bool decoded = false;
    // A high byte at the very end has no partner and goes to the Latin-1 branch: a final E9
    // becomes U+00E9.
    if (converter.Usable() && i + 1 < bytes.size()) {
      char in[2] = {bytes[i], bytes[i + 1]};
      char buf[8];
      char* ip = in;
      std::size_t il = 2;
      char* op = buf;
      std::size_t ol = sizeof buf;
      // Clears whatever state an earlier, possibly failed, conversion left in the descriptor.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // Both bytes must have been consumed, since i moves on by two: D6 D0 becomes U+4E2D.
      if (iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && il == 0) {
        out.append(buf, op);
        i += 2;
        decoded = true;
      }
    }
    if (!decoded) {
      // Not GBK: the byte stands for itself as Latin-1.
      AppendUtf8(out, c);
      ++i;
    }
  }
  return out;
}

std::string Utf8ToGb18030(std::string_view utf8) {
  thread_local ThreadConverter converter("GB18030", "UTF-8");
  const iconv_t cd = converter.Get();
  std::string out;
  // Without a converter the text comes back as it was, still in UTF-8.
  if (!converter.Usable()) return std::string(utf8);
  // Invalid UTF-8 is replaced first, so iconv never stops half way.
  std::string clean;
  clean.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) AppendUtf8(clean, DecodeUtf8(utf8, i));
  // GB18030 uses at most four bytes per code point, and each code point has at least one byte in
  // clean. The size is taken after cleaning because every replaced byte grows to three.
  out.resize(clean.size() * 4 + 16);
  char* ip = clean.data();
  std::size_t il = clean.size();
  char* op = out.data();
  std::size_t ol = out.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  iconv(cd, &ip, &il, &op, &ol);
  // iconv lowers ol by what it wrote, so this cuts off the unused tail.
  out.resize(out.size() - ol);
  return out;
}

}  // namespace vorn
