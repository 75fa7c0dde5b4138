// Workbooks written by other programs, each compared cell by cell with the contents recorded
// beside it.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <variant>

#include "common/text.h"
#include "xls/xls_workbook.h"
#include "xls_test_util.h"

namespace vorn {
namespace {

// Just enough JSON for the fixture descriptions.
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

std::string CellText(const XlsCell& c) {
  if (c.AsWideText()) return Utf16ToUtf8(*c.AsWideText());
  if (c.AsText()) return NarrowToUtf8(*c.AsText());
  return {};
}

class Fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(Fixture, ReadsLikeTheRecordedContents) {
  const std::string base = std::string(VORN_TEST_DATA) + "/fixtures/" + GetParam();
  const test::Bytes jsonBytes = test::ReadFileBytes(base + ".json");
  ASSERT_FALSE(jsonBytes.empty());
  const Json expected = JsonParser(std::string_view(reinterpret_cast<const char*>(jsonBytes.data()), jsonBytes.size())).Parse();

  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(base + ".xls")) << XlsErrorText(book.LastError());
  const auto& sheets = expected["sheets"].Array();
  ASSERT_EQ(book.SheetCount(), sheets.size());
  for (unsigned i = 0; i < sheets.size(); ++i) {
    const Json& s = sheets[i];
    const XlsWorksheet& sheet = *book.SheetAt(i);
    EXPECT_EQ(book.SheetNameUtf8(i), s["name"].Str());
    EXPECT_EQ(sheet.RowCount(), s["dimensions"]["rows"].Num()) << s["name"].Str();
    EXPECT_EQ(sheet.ColumnCount(), s["dimensions"]["cols"].Num()) << s["name"].Str();
    std::size_t nonEmpty = 0;
    for (const Json& c : s["cells"].Array()) {
      const unsigned row = static_cast<unsigned>(c["row"].Num());
      const unsigned col = static_cast<unsigned>(c["col"].Num());
      const std::string& kind = c["kind"].Str();
      const XlsCell* cell = sheet.FindCell(row, col);
      const std::string where = s["name"].Str() + " " + std::to_string(row) + "," + std::to_string(col);
      if (kind == "empty") {
        EXPECT_TRUE(cell == nullptr || cell->IsEmpty()) << where;
        continue;
      }
      ++nonEmpty;
      ASSERT_NE(cell, nullptr) << where;
      if (kind == "number") {
        EXPECT_TRUE(cell->Kind() == XlsCellKind::Int || cell->Kind() == XlsCellKind::Double) << where;
        EXPECT_EQ(cell->AsDouble(), c["value"].Num()) << where;
      } else {
        EXPECT_TRUE(cell->Kind() == XlsCellKind::Text || cell->Kind() == XlsCellKind::WideText) << where;
        EXPECT_EQ(CellText(*cell), c["value"].Str()) << where;
      }
    }
    std::size_t stored = 0;
    sheet.ForEachCell([&](unsigned, unsigned, const XlsCell&) { ++stored; });
    EXPECT_EQ(stored, nonEmpty) << s["name"].Str();
  }
}

INSTANTIATE_TEST_SUITE_P(OtherPrograms, Fixture,
                         ::testing::Values("exam_xlwt", "exam_libreoffice", "exam_gnumeric",
                                           "exam_sheetjs", "exam_sheetjs_sst"));

TEST(Fixture, ExamSmallOpensWithItsFourSheets) {
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(std::string(VORN_TEST_DATA) + "/fixtures/exam-small.xls"));
  ASSERT_EQ(book.SheetCount(), 4u);
  EXPECT_EQ(book.SheetNameUtf8(0), "客观题标准");
  EXPECT_EQ(book.SheetNameUtf8(3), "考试信息");
  EXPECT_GT(book.SheetAt(2)->RowCount(), 20u);
}

TEST(Fixture, ReadThenSavedGivesTheSameCells) {
  for (const char* name : {"exam_xlwt", "exam_libreoffice", "exam_gnumeric", "exam_sheetjs", "exam_sheetjs_sst"}) {
    XlsWorkbook book;
    ASSERT_TRUE(book.OpenFile(std::string(VORN_TEST_DATA) + "/fixtures/" + name + ".xls"));
    const test::Bytes saved = book.SaveToMemory();
    XlsWorkbook again;
    ASSERT_TRUE(again.OpenMemory(saved.data(), saved.size())) << name;
    ASSERT_EQ(again.SheetCount(), book.SheetCount());
    for (unsigned i = 0; i < book.SheetCount(); ++i) {
      EXPECT_EQ(again.SheetNameUtf8(i), book.SheetNameUtf8(i));
      const XlsWorksheet& a = *book.SheetAt(i);
      const XlsWorksheet& b = *again.SheetAt(i);
      EXPECT_EQ(a.RowCount(), b.RowCount());
      EXPECT_EQ(a.ColumnCount(), b.ColumnCount());
      a.ForEachCell([&](unsigned r, unsigned c, const XlsCell& cell) {
        const XlsCell* o = b.FindCell(r, c);
        ASSERT_NE(o, nullptr) << name;
        EXPECT_EQ(o->AsDouble(), cell.AsDouble());
        EXPECT_EQ(CellText(*o), CellText(cell));
      });
    }
  }
}

}  // namespace
}  // namespace vorn
