// The .xls sinks store cells exactly as the workbook builders store them through XlsWorkbook,
// so a builder moved onto a sink writes the same bytes; the sink that encodes as the cells
// come writes the file of the sink that keeps the workbook; refused input fails either sink and
// leaves the old file whole.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "xls/xls_sink.h"
#include "xls/xls_workbook.h"
#include "xls_test_util.h"

namespace vorn {
namespace {

// Both .xls sinks, for the tests that hold for either.
struct SinkKind {
  const char* name;
  std::function<std::unique_ptr<XlsSinkBase>(const std::string&)> make;
};
const std::vector<SinkKind>& SinkKinds() {
  static const std::vector<SinkKind> kinds = {
      {"stream sink", [](const std::string& p) { return std::make_unique<XlsStreamSink>(p); }},
      // Every encoded megabyte into a temporary file at once.
      {"stream sink with its rows in a file", [](const std::string& p) { return std::make_unique<XlsStreamSink>(p, 0); }},
      {"workbook sink", [](const std::string& p) { return std::make_unique<XlsWorkbookSink>(p); }},
  };
  return kinds;
}

// One cell as given to the sink and as a builder stores it directly.
struct Case {
  std::uint32_t row, column;
  std::function<bool(WorkbookSink&)> through_sink;
  std::function<void(XlsWorksheet&)> direct;
};

Case Number(std::uint32_t r, std::uint32_t c, double v, std::function<void(XlsCell&)> stored) {
  return {r, c, [=](WorkbookSink& s) { return s.WriteNumber(r, c, v); },
          [=](XlsWorksheet& sheet) { stored(*sheet.CellAt(r, c)); }};
}
Case Text(std::uint32_t r, std::uint32_t c, std::string utf8, std::u16string stored) {
  return {r, c, [=](WorkbookSink& s) { return s.WriteText(r, c, utf8); },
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
  for (const SinkKind& kind : SinkKinds())
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(std::string(kind.name) + ", " + shape.name);
    test::TempDir dir;
    const std::string path = dir.File("book.xls");
    const std::unique_ptr<XlsSinkBase> made = kind.make(path);
    XlsSinkBase& sink = *made;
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
    if (auto* model = dynamic_cast<XlsWorkbookSink*>(&sink)) {
      EXPECT_TRUE(model->Workbook().SaveToMemory() == expected);
    }
    ASSERT_TRUE(sink.Finish()) << sink.ErrorText();
    EXPECT_TRUE(test::ReadFileBytes(path) == expected);
  }
}

TEST(XlsSink, RefusedInputFailsTheSinkAndKeepsTheOldFile) {
  struct Refusal {
    const char* name;
    std::function<bool(WorkbookSink&)> calls;  // the last call is the refused one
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
  for (const SinkKind& kind : SinkKinds())
  for (const Refusal& c : cases) {
    SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
    test::WriteFileBytes(path, old);
    const std::unique_ptr<XlsSinkBase> made = kind.make(path);
    XlsSinkBase& sink = *made;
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
  for (const SinkKind& kind : SinkKinds()) {
    SCOPED_TRACE(kind.name);
    test::TempDir dir;
    const std::unique_ptr<XlsSinkBase> sink = kind.make(dir.File("missing/book.xls"));
    ASSERT_TRUE(sink->AddSheet("a"));
    ASSERT_TRUE(sink->WriteText(0, 0, "考号"));
    errno = 0;
    EXPECT_FALSE(sink->Finish());
    EXPECT_NE(errno, 0);
    EXPECT_EQ(sink->LastSaveFailure().error, ENOENT);
    EXPECT_NE(sink->ErrorText().find(XlsErrorText(XlsError::CannotCreate)), std::string::npos) << sink->ErrorText();
  }
}

// A save the file system cuts short (here: a file size limit) leaves the old file and says why.
TEST(XlsSink, FileSystemRefusingToGrowTheFileKeepsTheOldOne) {
  for (const SinkKind& kind : SinkKinds()) {
    SCOPED_TRACE(kind.name);
    test::TempDir dir;
    const std::string path = dir.File("result.xls");
    const test::Bytes old = {'o', 'l', 'd'};
    test::WriteFileBytes(path, old);
    const std::unique_ptr<XlsSinkBase> sink = kind.make(path);
    ASSERT_TRUE(sink->AddSheet("scores"));
    for (std::uint32_t r = 0; r < 20000; ++r) ASSERT_TRUE(sink->WriteNumber(r, 0, r + 0.125));
    struct rlimit before;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    auto handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = before;
    limit.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool finished = sink->Finish();
    const int cause = errno;
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, handler);
    EXPECT_FALSE(finished);
    EXPECT_EQ(cause, EFBIG);
    EXPECT_EQ(sink->LastSaveFailure().cause, SaveCause::kFileTooLarge);
    EXPECT_NE(sink->ErrorText().find(XlsErrorText(XlsError::WriteFailed)), std::string::npos) << sink->ErrorText();
    EXPECT_TRUE(test::ReadFileBytes(path) == old);
  }
}

// A temporary file that stops taking the encoded rows (here: a file size limit while they are
// written) loses nothing: the rows stay in memory and the workbook is the same.
TEST(XlsSink, RowsStayInMemoryWhenTheTemporaryFileRefusesThem) {
  test::TempDir dir;
  const auto write = [](WorkbookSink& s) {
    ASSERT_TRUE(s.AddSheet("scores"));
    for (std::uint32_t r = 0; r < 65536; ++r)
      for (std::uint32_t c = 0; c < 4; ++c) ASSERT_TRUE(s.WriteNumber(r, c, r * 0.001 + c));
  };
  XlsWorkbookSink model(dir.File("model.xls"));
  write(model);
  ASSERT_TRUE(model.Finish());
  XlsStreamSink stream(dir.File("stream.xls"), 0);
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = before;
  limit.rlim_cur = 1500 * 1024;  // the first chunk fits, the second does not
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  write(stream);
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, handler);
  ASSERT_TRUE(stream.Finish()) << stream.ErrorText();
  EXPECT_TRUE(test::ReadFileBytes(dir.File("stream.xls")) == test::ReadFileBytes(dir.File("model.xls")));
}

// The stream sink encodes rows as they come and knows a sheet's width, its blocks and its
// shared strings only at the end, and may keep the encoded rows in a temporary file; each
// shape here is one of the ways that could show in the bytes. The workbook sink's file is the
// reference.
TEST(XlsSink, StreamedFileIsTheWorkbookSinksFile) {
  using Writer = std::function<void(WorkbookSink&)>;
  auto sheet = [](const char* name) { return [=](WorkbookSink& s) { ASSERT_TRUE(s.AddSheet(name)); }; };
  struct Shape {
    const char* name;
    std::vector<Writer> steps;
  };
  const std::vector<Shape> shapes = {
      {"later row wider than the first",
       {sheet("a"),
        [](WorkbookSink& s) {
          s.WriteText(0, 0, "考号");
          s.WriteNumber(0, 1, 1);
          for (std::uint32_t r = 1; r < 70; ++r) s.WriteNumber(r, 0, r);
          s.WriteNumber(69, 200, 5);  // widens rows already written, in two blocks
        }}},
      {"rows far apart: blocks without rows",
       {sheet("a"),
        [](WorkbookSink& s) {
          s.WriteNumber(3, 2, 1.5);
          s.WriteNumber(100, 0, 2);
          s.WriteText(1000, 4, "x");
          s.WriteNumber(kXlsMaxRows - 1, kXlsMaxColumns - 1, 7);
        }}},
      {"runs of numbers of one kind",
       {sheet("a"),
        [](WorkbookSink& s) {
          const double row[] = {1, 2, 3, 0.5, 0.25, 4, 1 << 30, 5, 6, 0.1234567, 0.5, 2.5, -7, -8};
          for (std::uint32_t c = 0; c < std::size(row); ++c) s.WriteNumber(0, c, row[c]);
          for (std::uint32_t c = 20; c < 276 && c < kXlsMaxColumns; c += 2) s.WriteNumber(1, c, c);  // gaps
          for (std::uint32_t c = 0; c < kXlsMaxColumns; ++c) s.WriteNumber(2, c, c * 0.25);  // one full run
        }}},
      {"shared strings over several records",
       {sheet("a"),
        [](WorkbookSink& s) {
          for (std::uint32_t r = 0; r < 3000; ++r) s.WriteText(r, 0, "文本" + std::to_string(r % 1700));
          s.WriteText(3000, 0, std::string(9000, 'L'));
          s.WriteText(3001, 0, std::string(20000, 'M') + "长");
          s.WriteText(3002, 1, "文本5");
        },
        sheet("b"),
        [](WorkbookSink& s) {
          s.WriteText(0, 0, std::string(9000, 'L'));  // the first sheet's text again
          s.WriteText(0, 1, "new");
        }}},
      {"texts that a cell holds alike", {sheet("a"), [](WorkbookSink& s) {
                                           s.WriteText(0, 0, "a\xff");
                                           s.WriteText(0, 1, "a\xfe");
                                           s.WriteText(0, 2, "a\xEF\xBF\xBD");
                                         }}},
      {"short texts alike but for a byte or their length",
       {sheet("a"),
        [](WorkbookSink& s) {
          const std::string texts[] = {"a", std::string("a\0", 2), "a\0b", "1234567", "1234568", "12345678",
                                       "12345679", "\xff\xff\xff\xff\xff\xff\xff", "\x7f\xff\xff\xff\xff\xff\xff", "百分"};
          std::uint32_t r = 0;
          for (int round = 0; round < 3; ++round)
            for (const std::string& t : texts) s.WriteText(r++, 0, t);
        }}},
      {"a sheet without cells between two", {sheet("a"), [](WorkbookSink& s) { s.WriteNumber(0, 0, 1); }, sheet("b"),
                                             [](WorkbookSink& s) { s.WriteText(5, 5, ""); }, sheet("c"),
                                             [](WorkbookSink& s) { s.WriteNumber(40, 3, 2); }}},
      {"a row wider than those of the megabytes before it",
       {sheet("a"),
        [](WorkbookSink& s) {
          for (std::uint32_t r = 0; r < 60000; ++r) {
            s.WriteNumber(r, 0, r);
            s.WriteNumber(r, 1, r + 0.5);
          }
          s.WriteText(60000, 200, "wide");
        },
        sheet("b"), [](WorkbookSink& s) { s.WriteNumber(0, 0, 1); }}},
      {"a stream of several megabytes",
       {sheet("scores"),
        [](WorkbookSink& s) {
          for (std::uint32_t r = 0; r < kXlsMaxRows; ++r) {
            s.WriteNumber(r, 0, 2024000000.0 + r);
            s.WriteNumber(r, 1, (r % 400) * 0.25);
            s.WriteText(r, 2, std::to_string(r % 1000) + "%");
            for (std::uint32_t c = 3; c < 8; ++c) s.WriteNumber(r, c, r * 0.001 + c);
          }
        }}},
  };
  std::vector<Shape> around_cutoff;
  // Small workbooks on either side of the compound file's mini stream cutoff.
  for (std::uint32_t n = 60; n < 120; ++n)
    around_cutoff.push_back({"around the mini stream cutoff", {sheet("a"), [n](WorkbookSink& s) {
                                                                 for (std::uint32_t r = 0; r < n; ++r)
                                                                   s.WriteNumber(r, 0, 0.1 + r);
                                                               }}});
  test::TempDir dir;
  for (const std::vector<Shape>* list : {&shapes, const_cast<const std::vector<Shape>*>(&around_cutoff)})
    for (const Shape& shape : *list) {
      SCOPED_TRACE(shape.name);
      XlsWorkbookSink model(dir.File("model.xls"));
      XlsStreamSink stream(dir.File("stream.xls"));
      XlsStreamSink spilling(dir.File("spilled.xls"), 0);
      for (const Writer& step : shape.steps) {
        step(model);
        step(stream);
        step(spilling);
      }
      ASSERT_TRUE(model.Finish()) << model.ErrorText();
      ASSERT_TRUE(stream.Finish()) << stream.ErrorText();
      ASSERT_TRUE(spilling.Finish()) << spilling.ErrorText();
      const test::Bytes expected = test::ReadFileBytes(dir.File("model.xls"));
      for (const char* name : {"stream.xls", "spilled.xls"}) {
        SCOPED_TRACE(name);
        const test::Bytes written = test::ReadFileBytes(dir.File(name));
        ASSERT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected);
      }
    }
}

}  // namespace
}  // namespace vorn
