/*
 * Turns JSON text into a tree of Json values by recursive descent. Parse picks a branch from the
 * next character and calls itself for members and elements, with all calls advancing the one
 * cursor i_. The parser keeps just a view, so the text must outlive it, while the finished tree
 * owns its strings. Input that stops too early throws from at(), and the Json accessors throw on a
 * missing key or a different held type.
 */
#pragma once
// Just enough JSON for the tests' expected contents and the python3-xlrd read-back.

#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/text.h"

namespace vorn::test {

struct Json {
  std::variant<std::nullptr_t, bool, double, std::string, std::vector<Json>, std::map<std::string, Json>> v;
  const Json& operator[](const std::string& k) const { return std::get<std::map<std::string, Json>>(v).at(k); }
  const std::vector<Json>& Array() const { return std::get<std::vector<Json>>(v); }
  const std::string& Str() const { return std::get<std::string>(v); }
  double Num() const { return std::get<double>(v); }
  bool IsNumber() const { return std::holds_alternative<double>(v); }
};

class JsonParser {
 public:
  explicit JsonParser(std::string_view s) : s_(s) {}
  Json Parse() {
    Space();
    Json j;
    const char c = s_.at(i_);
    if (c == '{') {
      std::map<std::string, Json> m;
      ++i_;
      Space();
      while (s_.at(i_) != '}') {
        std::string k = String();
        Space();
        Expect(':');
        // With a repeated key, emplace keeps the first value.
        m.emplace(k, Parse());
        Space();
        if (s_.at(i_) == ',') ++i_, Space();
      }
      ++i_;
      j.v = std::move(m);
    } else if (c == '[') {
      std::vector<Json> a;
      ++i_;
      Space();
      while (s_.at(i_) != ']') {
        a.push_back(Parse());
        Space();
        if (s_.at(i_) == ',') ++i_, Space();
      }
      ++i_;
      j.v = std::move(a);
    } else if (c == '"') {
      j.v = String();
    } else if (s_.compare(i_, 4, "true") == 0) {
      i_ += 4, j.v = true;
    } else if (s_.compare(i_, 5, "false") == 0) {
      i_ += 5, j.v = false;
    } else if (s_.compare(i_, 4, "null") == 0) {
      i_ += 4, j.v = nullptr;
    } else {
      // Collects the run of number characters and leaves the checking to stod: "-1.5e3," takes six
      // characters and gives -1500, while an unknown word gives an empty run, on which stod
      // throws.
      std::size_t end = i_;
      while (end < s_.size() && std::string_view("+-.eE0123456789").find(s_[end]) != std::string_view::npos) ++end;
      j.v = std::stod(std::string(s_.substr(i_, end - i_)));
      i_ = end;
    }
    return j;
  }

 private:
  void Space() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  void Expect(char c) {
    if (s_.at(i_++) != c) throw std::runtime_error("bad json");
  }
  std::string String() {
    Expect('"');
    std::u16string units;
    std::string out;
    auto flush = [&] {
      out += Utf16ToUtf8(units);
      units.clear();
    };
    while (s_.at(i_) != '"') {
      char c = s_[i_++];
      if (c != '\\') {
        flush();
        out.push_back(c);
        continue;
      }
      c = s_.at(i_++);
      if (c == 'u') {
        units.push_back(static_cast<char16_t>(std::stoi(std::string(s_.substr(i_, 4)), nullptr, 16)));
        i_ += 4;
        continue;
      }
      flush();
      out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c);
    }
    flush();
    ++i_;
    return out;
  }
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace vorn::test
