/*
 * Turns a JSON text into a tree of Json values by recursive descent, in one pass. Read takes one
 * value and then insists on the end of the text; Value chooses the kind by the next character and
 * calls itself for array items and object members. The methods share a single position, which only
 * moves forward and which error messages report. The tree holds copies, so it outlives the text it
 * was read from.
 */
#pragma once
// A small JSON reader for the tests' expected results and for what the python3-xlrd peer prints
// (objects, arrays, strings with escapes, numbers, true/false/null). Throws std::runtime_error
// on bad input.

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::testing {

struct Json {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
  bool boolean = false;
  double number = 0;
  bool integral = false;  // the number was written without point or exponent
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  // Unlike std::map's own operator[], a lookup never adds a member: a missing key throws, as does
  // any key on a value that is not an object.
  const Json& operator[](const std::string& key) const {
    auto it = members.find(key);
    if (it == members.end()) throw std::runtime_error("no member " + key);
    return it->second;
  }
  const Json& operator[](std::size_t i) const { return items.at(i); }
  // An object gives its member count; a string, number, boolean or null gives 0, since it has no
  // members.
  std::size_t size() const { return type == Type::kArray ? items.size() : members.size(); }
};

class JsonReader {
 public:
  // Keeps only a view, so the text must live until Read has returned.
  explicit JsonReader(std::string_view s) : s_(s) {}
  Json Read() {
    Json v = Value();
    Space();
    if (i_ != s_.size()) Fail("trailing data");
    return v;
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string("json: ") + what + " at " + std::to_string(i_));
  }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  // Skips white space first, even when the character then turns out not to match; only a match is
  // consumed, so callers can try one character and go on to another.
  bool Take(char c) {
    Space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail("unexpected character");
  }
  // Appends one code point as one to four bytes, the lead byte holding the top bits and each later
  // byte six more. U+4E00 becomes E4 B8 80.
  static void Utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  unsigned Hex4() {
    if (i_ + 4 > s_.size()) Fail("short escape");
    const unsigned v = static_cast<unsigned>(std::strtoul(std::string(s_.substr(i_, 4)).c_str(), nullptr, 16));
    i_ += 4;
    return v;
  }
  std::string String() {
    Expect('"');
    std::string out;
    while (true) {
      if (i_ >= s_.size()) Fail("unterminated string");
      const char c = s_[i_++];
      if (c == '"') break;
      if (c != '\\') {
        // Bytes other than a quote or backslash are copied unchanged, so UTF-8 text in the source
        // passes straight through.
        out += c;
        continue;
      }
      if (i_ >= s_.size()) Fail("bad escape");
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = Hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && i_ + 6 <= s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
            i_ += 2;
            const unsigned lo = Hex4();
            // Joins a surrogate pair, ten bits from each half: D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600. Encoding the halves separately would not be valid UTF-8.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          Utf8(out, cp);
          break;
        }
        default: Fail("bad escape");
      }
    }
    return out;
  }
  Json Value() {
    Space();
    if (i_ >= s_.size()) Fail("unexpected end");
    Json v;
    const char c = s_[i_];
    if (c == '{') {
      ++i_;
      v.type = Json::Type::kObject;
      // The empty object is dealt with here because the loop below demands a key. After a comma it
      // demands one again, so a trailing comma fails.
      if (Take('}')) return v;
      do {
        Space();
        std::string key = String();
        Expect(':');
        // If a key occurs twice, the later value replaces the earlier one.
        v.members[key] = Value();
      } while (Take(','));
      Expect('}');
    } else if (c == '[') {
      ++i_;
      v.type = Json::Type::kArray;
      if (Take(']')) return v;
      do v.items.push_back(Value());
      while (Take(','));
      Expect(']');
    } else if (c == '"') {
      v.type = Json::Type::kString;
      v.text = String();
    } else if (s_.substr(i_, 4) == "true") {
      v.type = Json::Type::kBool, v.boolean = true, i_ += 4;
    } else if (s_.substr(i_, 5) == "false") {
      v.type = Json::Type::kBool, i_ += 5;
    } else if (s_.substr(i_, 4) == "null") {
      // Only the position moves, as a new Json is already null.
      i_ += 4;
    } else {
      const std::size_t start = i_;
      while (i_ < s_.size() && std::string_view("+-0123456789.eE").find(s_[i_]) != std::string_view::npos) ++i_;
      if (start == i_) Fail("unexpected character");
      const std::string num(s_.substr(start, i_ - start));
      v.type = Json::Type::kNumber;
      v.number = std::strtod(num.c_str(), nullptr);
      // Judged by how the number is written, not by its value: "100" is integral, "1e2" and
      // "100.0" are not.
      v.integral = num.find_first_of(".eE") == std::string::npos;
    }
    return v;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace vorn::testing
