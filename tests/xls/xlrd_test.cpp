// Vorn's workbooks must open in other programs: python3-xlrd reads files written here and
// every cell is compared.

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

#include "common/text.h"
#include "support/json_reader.h"
#include "xls/xls_workbook.h"
#include "xls_test_util.h"

namespace vorn {
namespace {

// Each test builds a workbook in memory and hands it to CompareWithXlrd, which saves it, lets a
// Python child process print what xlrd sees as JSON, and checks that against the same in-memory
// workbook. Sheets are matched by index, cells by row and column, and text as UTF-8. Both tests
// skip when the interpreter or the module is absent.
constexpr const char* kPython = "/usr/bin/python3";

// Each cell becomes [row, column, kind, value], the order CompareWithXlrd indexes. Empty cells are
// dropped because xlrd fills the gaps in a sheet's rectangle with them. The only print comes last,
// so a Python exception leaves the output empty.
const char kReader[] = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
out = {"sheets": []}
for sh in book.sheets():
    cells = []
    for r in range(sh.nrows):
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            cells.append([r, c, "number" if cell.ctype == xlrd.XL_CELL_NUMBER else "text", cell.value])
    out["sheets"].append({"name": sh.name, "cells": cells})
print(json.dumps(out))
)";

bool HaveXlrd() {
  struct stat st;
  if (::stat(kPython, &st) != 0) return false;
  return std::system((std::string(kPython) + " -c 'import xlrd' 2>/dev/null").c_str()) == 0;
}

// Collects the command's standard output until end of file. A failed popen gives an empty string,
// which the caller treats as a failed read.
std::string Run(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string Latin1ToUtf8(const std::string& bytes) {
  std::u16string w;
  // Going through unsigned char matters where char is signed: "\xe9" must become 0x00E9, not
  // 0xFFE9.
  for (char c : bytes) w.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return Utf16ToUtf8(w);
}

void CompareWithXlrd(XlsWorkbook& book, const std::string& path) {
  ASSERT_TRUE(book.SaveToFile(path));
  test::TempDir dir;
  const std::string script = dir.File("read.py");
  // The minus one keeps the literal's terminating NUL out of the script.
  test::WriteFileBytes(script, test::Bytes(kReader, kReader + sizeof kReader - 1));
  const std::string json = Run(std::string(kPython) + " '" + script + "' '" + path + "'");
  ASSERT_FALSE(json.empty()) << "xlrd could not read " << path;
  const testing::Json got = testing::JsonReader(json).Read();
  const auto& sheets = got["sheets"].items;
  ASSERT_EQ(sheets.size(), book.SheetCount());
  for (unsigned i = 0; i < book.SheetCount(); ++i) {
    EXPECT_EQ(sheets[i]["name"].text, book.SheetNameUtf8(i));
    const XlsWorksheet& sheet = *book.SheetAt(i);
    std::size_t ours = 0;
    sheet.ForEachCell([&](unsigned, unsigned, const XlsCell&) { ++ours; });
    const auto& cells = sheets[i]["cells"].items;
    // The loop below visits only cells xlrd reported, so this count is what catches cells it lost.
    EXPECT_EQ(cells.size(), ours) << i;
    for (const testing::Json& c : cells) {
      const unsigned r = static_cast<unsigned>(c[0].number);
      const unsigned col = static_cast<unsigned>(c[1].number);
      const XlsCell* cell = sheet.FindCell(r, col);
      ASSERT_NE(cell, nullptr) << r << "," << col;
      if (c[2].text == "number") {
        // AsDouble also serves cells stored with SetInt, since xlrd reports every number as a
        // float.
        EXPECT_EQ(c[3].number, cell->AsDouble()) << r << "," << col;
      } else if (cell->AsWideText()) {
        EXPECT_EQ(c[3].text, Utf16ToUtf8(*cell->AsWideText())) << r << "," << col;
      } else {
        ASSERT_NE(cell->AsText(), nullptr) << r << "," << col;
        // Compressed characters are the low bytes of UTF-16, which is how xlrd reads them.
        EXPECT_EQ(c[3].text, Latin1ToUtf8(*cell->AsText())) << r << "," << col;
      }
    }
  }
}

TEST(Xlrd, ReadsAnExamWorkbookWrittenByVorn) {
  if (!HaveXlrd()) GTEST_SKIP() << "python3-xlrd is not installed";
  XlsWorkbook book;
  book.CreateBlank(3);
  ASSERT_TRUE(book.RenameSheet(0, std::u16string_view(u"客观题标准")));
  ASSERT_TRUE(book.RenameSheet(1, std::u16string_view(u"学生答案")));
  XlsWorksheet& a = *book.SheetAt(1);
  const char16_t* answers[] = {u"A", u"BD", u"缺考", u"ABCD", u"C"};
  for (unsigned r = 0; r < 700; ++r) {
    std::u16string id = u"2024";
    for (char ch : std::to_string(1000 + r)) id.push_back(static_cast<char16_t>(ch));
    a.CellAt(r, 0)->SetWideText(id);  // 700 distinct strings: the table passes 8224 bytes
    // Five strings shared by 3500 cells; row 0 gets BD, 缺考, ABCD, C, A.
    for (unsigned c = 1; c <= 5; ++c) a.CellAt(r, c)->SetWideText(answers[(r + c) % 5]);
    a.CellAt(r, 6)->SetDouble(r * 0.5);
    a.CellAt(r, 7)->SetDouble(r / 3.0);      // not RK-able: NUMBER
    a.CellAt(r, 8)->SetInt(static_cast<int>(r) - 300);
    // Past 536870911, the largest integer a signed 30-bit RK value holds.
    a.CellAt(r, 9)->SetInt(600000000 + static_cast<int>(r));
    a.CellAt(r, 10)->SetText(r % 2 ? "narrow" : "caf\xe9");
  }
  XlsWorksheet& b = *book.SheetAt(0);
  // Pairs run from (1, 1) to (9, 5); column 2 stays unset, leaving a gap inside each row.
  for (unsigned r = 0; r < 45; ++r) {
    b.CellAt(r, 0)->SetInt(static_cast<int>(r / 5 + 1));
    b.CellAt(r, 1)->SetInt(static_cast<int>(r % 5 + 1));
    b.CellAt(r, 3)->SetDouble(2.5);
  }
  test::TempDir dir;
  CompareWithXlrd(book, dir.File("big.xls"));
  // Streams under 4096 bytes go into the compound file's mini stream, so this proves the large
  // workbook used ordinary sectors.
  EXPECT_GT(book.BuildStream().size(), 4096u);
}

TEST(Xlrd, ReadsASmallWorkbookHeldInTheMiniStream) {
  if (!HaveXlrd()) GTEST_SKIP() << "python3-xlrd is not installed";
  XlsWorkbook book;
  book.CreateBlank(2);
  ASSERT_TRUE(book.RenameSheet(1, std::u16string_view(u"考试信息")));
  book.SheetAt(1)->CellAt(0, 0)->SetWideText(u"及格线");
  book.SheetAt(1)->CellAt(0, 1)->SetInt(60);
  book.SheetAt(1)->CellAt(1, 1)->SetDouble(85.5);
  // The lone cell lies off the origin, so xlrd sees a 4 by 4 sheet with 15 empty cells to skip.
  book.SheetAt(0)->CellAt(3, 3)->SetText("x");
  ASSERT_LT(book.BuildStream().size(), 4096u);
  test::TempDir dir;
  CompareWithXlrd(book, dir.File("small.xls"));
}

}  // namespace
}  // namespace vorn
