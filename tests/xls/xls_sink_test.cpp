// The .xls sink stores cells exactly as the workbook builders store them through XlsWorkbook,
// so a builder moved onto the sink writes the same bytes; refused input fails the sink and
// leaves the old file whole.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/text.h"
#include "xls/xls_sink.h"
#include "xls/xls_workbook.h"
#include "xls_test_util.h"

namespace vorn {
namespace {

// One cell as given to the sink and as a builder stores it directly.
struct Case {
  std::uint32_t row, column;
  std::function<bool(XlsWorkbookSink&)> through_sink;
  std::function<void(XlsWorksheet&)> direct;
};

Case Number(std::uint32_t r, std::uint32_t c, double v, std::function<void(XlsCell&)> stored) {
  return {r, c, [=](XlsWorkbookSink& s) { return s.WriteNumber(r, c, v); },
          [=](XlsWorksheet& sheet) { stored(*sheet.CellAt(r, c)); }};
}
Case Text(std::uint32_t r, std::uint32_t c, std::string utf8, std::u16string stored) {
  return {r, c, [=](XlsWorkbookSink& s) { return s.WriteText(r, c, utf8); },
          [=](XlsWorksheet& sheet) { sheet.CellAt(r, c)->SetWideText(stored); }};
}
auto Int(std::int32_t v) {
  return [v](XlsCell& c) { c.SetInt(v); };
}
auto Real(double v) {
  return [v](XlsCell& c) { c.SetDouble(v); };
}

std::vector<Case> Cells() {
  std::string cut(kXlsMaxTextLength - 1, 'a');
  cut += "😀";  // its second half would be the 65536th unit: the whole character goes
  return {
      Text(0, 0, "考号", u"考号"),
      Text(0, 1, "007", u"007"),
      Text(0, 2, "2008-7", u"2008-7"),
      Number(1, 0, 85, Int(85)),
      Number(1, 1, 85.5, Real(85.5)),
      Number(1, 2, -3, Int(-3)),
      Number(1, 3, 2147483647.0, Int(2147483647)),
      Number(1, 4, 2147483648.0, Real(2147483648.0)),
      Number(1, 5, -2147483648.0, Int(-2147483647 - 1)),
      Number(1, 6, -2147483649.0, Real(-2147483649.0)),
      Number(1, 7, -0.0, Int(0)),
      Number(1, 8, 1e300, Real(1e300)),
      Number(1, 9, HUGE_VAL, Real(HUGE_VAL)),  // an overlong digit text parses to this
      Text(2, 0, cut, std::u16string(kXlsMaxTextLength - 1, u'a')),
      Text(2, 1, std::string(kXlsMaxTextLength + 5, 'b'), std::u16string(kXlsMaxTextLength, u'b')),
      Text(2, 2, "a\xff", u"a\uFFFD"),
      Text(2, 3, "😀𠀀", u"😀𠀀"),
      Number(65535, 255, 7, Int(7)),
  };
}

TEST(XlsSink, StoresCellsAsTheBuildersDo) {
  struct Shape {
    const char* name;
    std::vector<std::string> sheets;
    // How the builder makes its sheets.
    std::function<void(XlsWorkbook&, const std::vector<std::string>&)> make;
  };
  const auto blankThenRename = [](XlsWorkbook& book, const std::vector<std::string>& names) {
    book.CreateBlank(static_cast<unsigned>(names.size()));
    for (unsigned i = 0; i < names.size(); ++i) book.RenameSheet(i, Utf8ToUtf16(names[i]));
  };
  const auto renameThenInsert = [](XlsWorkbook& book, const std::vector<std::string>& names) {
    book.CreateBlank(1);
    book.RenameSheet(0, Utf8ToUtf16(names[0]));
    for (unsigned i = 1; i < names.size(); ++i) book.InsertSheet(Utf8ToUtf16(names[i]), static_cast<int>(i));
  };
  const std::vector<Shape> shapes = {
      {"result workbook", {"主观性试题和客观性试题得分情况", "客观题分析", "主观题分析"}, blankThenRename},
      {"exam workbook", {"客观题标准", "主观题标准", "学生答案", "考试信息"}, blankThenRename},
      {"temporary workbook", {"成绩分布情况", "统计指标分析", "试题难度、区分度分析"}, renameThenInsert},
  };
  const std::vector<Case> cells = Cells();
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    test::TempDir dir;
    const std::string path = dir.File("book.xls");
    XlsWorkbookSink sink(path);
    XlsWorkbook direct;
    shape.make(direct, shape.sheets);
    for (unsigned s = 0; s < shape.sheets.size(); ++s) {
      ASSERT_TRUE(sink.AddSheet(shape.sheets[s])) << sink.ErrorText();
      // The first sheet gets every cell, the others one each: empty sheets stay possible.
      if (s == 0) {
        for (const Case& c : cells) {
          ASSERT_TRUE(c.through_sink(sink)) << c.row << "," << c.column << ": " << sink.ErrorText();
          c.direct(*direct.SheetAt(s));
        }
      } else if (s == 1) {
        ASSERT_TRUE(sink.WriteNumber(3, 1, 0.25));
        direct.SheetAt(s)->CellAt(3, 1)->SetDouble(0.25);
        // An empty text makes no cell: a stored empty cell would grow the sheet's size.
        ASSERT_TRUE(sink.WriteText(10, 20, ""));
      }
    }
    const std::vector<std::uint8_t> expected = direct.SaveToMemory();
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(sink.Workbook().SaveToMemory() == expected);
    ASSERT_TRUE(sink.Finish()) << sink.ErrorText();
    EXPECT_TRUE(test::ReadFileBytes(path) == expected);
  }
}

TEST(XlsSink, RefusedInputFailsTheSinkAndKeepsTheOldFile) {
  struct Refusal {
    const char* name;
    std::function<bool(XlsWorkbookSink&)> calls;  // the last call is the refused one
    const char* reason;
  };
  const std::vector<Refusal> cases = {
      {"empty sheet name", [](auto& s) { return s.AddSheet(""); }, "为空"},
      {"32 characters", [](auto& s) { return s.AddSheet(std::string(32, 'a')); }, "31"},
      {"colon", [](auto& s) { return s.AddSheet("a:b"); }, "不能包含"},
      {"apostrophe", [](auto& s) { return s.AddSheet("'a"); }, "单引号"},
      {"control character", [](auto& s) { return s.AddSheet("a\x01"); }, "控制字符"},
      {"taken name", [](auto& s) { return s.AddSheet("考号") && s.AddSheet("考号"); }, "已存在"},
      {"taken in other case", [](auto& s) { return s.AddSheet("Data") && s.AddSheet("dATA"); }, "已存在"},
      {"cell before a sheet", [](auto& s) { return s.WriteText(0, 0, "x"); }, "没有添加工作表"},
      {"same cell twice", [](auto& s) { return s.AddSheet("a") && s.WriteNumber(1, 1, 1) && s.WriteNumber(1, 1, 2); },
       "顺序"},
      {"row going back", [](auto& s) { return s.AddSheet("a") && s.WriteNumber(5, 0, 1) && s.WriteText(4, 3, "x"); },
       "顺序"},
      {"row beyond the sheet", [](auto& s) { return s.AddSheet("a") && s.WriteNumber(kXlsMaxRows, 0, 1); }, "65536"},
      {"column beyond the sheet", [](auto& s) { return s.AddSheet("a") && s.WriteText(0, kXlsMaxColumns, "x"); },
       "256"},
      {"no sheet at all", [](auto& s) { return s.Finish(); }, "没有工作表"},
      {"finished twice", [](auto& s) { return s.AddSheet("a") && s.Finish() && s.Finish(); }, "已写完"},
  };
  test::TempDir dir;
  const std::string path = dir.File("old.xls");
  const test::Bytes old = {'o', 'l', 'd'};
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(path, old);
    XlsWorkbookSink sink(path);
    EXPECT_FALSE(c.calls(sink));
    EXPECT_NE(sink.ErrorText().find(c.reason), std::string::npos) << sink.ErrorText();
    EXPECT_FALSE(sink.WriteNumber(kXlsMaxRows - 1, 0, 1));
    errno = 0;
    EXPECT_FALSE(sink.Finish());
    EXPECT_EQ(errno, EINVAL);
    // "finished twice" wrote its file before the refusal; every other case wrote nothing.
    if (std::string(c.name) != "finished twice") {
      EXPECT_TRUE(test::ReadFileBytes(path) == old);
    }
  }
}

TEST(XlsSink, FolderThatTakesNoFile) {
  test::TempDir dir;
  XlsWorkbookSink sink(dir.File("missing/book.xls"));
  ASSERT_TRUE(sink.AddSheet("a"));
  ASSERT_TRUE(sink.WriteText(0, 0, "考号"));
  errno = 0;
  EXPECT_FALSE(sink.Finish());
  EXPECT_NE(errno, 0);
  EXPECT_NE(sink.ErrorText().find(XlsErrorText(XlsError::CannotCreate)), std::string::npos) << sink.ErrorText();
}

}  // namespace
}  // namespace vorn
