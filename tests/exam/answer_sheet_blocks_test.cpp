// A large .xls answer sheet is parsed in blocks on the core's threads; the table it fills must
// be the one a single reader makes in one pass, whatever the thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "common/thread_pool.h"
#include "exam/answer_table.h"
#include "exam/exam_workbook.h"
#include "xls/xls_source.h"
#include "xls/xls_workbook.h"

namespace vorn {
namespace {

// Hands the sheets on unchanged, but is no .xls source: the load reads it in one pass.
class OnePassSource final : public WorkbookSource {
 public:
  explicit OnePassSource(WorkbookSource& inner) : inner_(inner) {}
  std::size_t SheetCount() const override { return inner_.SheetCount(); }
  std::string SheetName(std::size_t index) const override { return inner_.SheetName(index); }
  WorkbookStatus ReadSheet(std::size_t index, SheetVisitor& visitor) override {
    return inner_.ReadSheet(index, visitor);
  }

 private:
  WorkbookSource& inner_;
};

struct Loaded {
  AnswerSheetLoad load;
  GridTable table;
};

void ExpectSameTable(const GridTable& a, const GridTable& b, const std::string& what) {
  ASSERT_EQ(a.GetRowCount(), b.GetRowCount()) << what;
  ASSERT_EQ(a.GetColumnCount(), b.GetColumnCount()) << what;
  for (int r = 0; r < a.GetRowCount(); ++r) {
    for (int c = 0; c < a.GetColumnCount(); ++c) {
      ASSERT_EQ(a.ItemTextView(r, c), b.ItemTextView(r, c)) << what << " cell " << r << "," << c;
      ASSERT_EQ(a.Attr(r, c), b.Attr(r, c)) << what << " cell " << r << "," << c;
    }
  }
}

TEST(AnswerSheetBlocks, ALargeSheetReadInBlocksFillsTheTableAsOnePassDoes) {
  XlsWorkbook book;
  book.CreateBlank(3);
  XlsWorksheet& sheet = *book.SheetAt(0);
  // The header row: question numbers to normalise, and one that names no item.
  sheet.CellAt(0, 0)->SetText("考号");
  for (unsigned c = 1; c < 40; ++c) sheet.CellAt(0, c)->SetText("1-" + std::to_string(c));
  const char* answers[] = {"A", " B D ", "NULL", "abcd", "", "", "C"};
  const unsigned rows = 12000;
  for (unsigned r = 1; r < rows; ++r) {
    if (r % 501 == 0) continue;  // a row without cells: no student
    if (r % 733 == 0) {          // a row of empty texts only: no student either
      sheet.CellAt(r, 3)->SetText("NULL");
      continue;
    }
    if (r % 2)
      sheet.CellAt(r, 0)->SetDouble(2026000000.0 + r);
    else
      sheet.CellAt(r, 0)->SetText(" 2026-" + std::to_string(r));
    for (unsigned c = 1; c < 40; ++c) {
      if (c % 9 == 0)
        sheet.CellAt(r, c)->SetDouble((r % 21) * 0.5);
      else if (c == 39 && r % 3 == 0)
        sheet.CellAt(r, c)->SetWideText(u"缺 考");
      else if ((r * 7 + c) % 7 == 4)
        sheet.CellAt(r, c)->SetWideText(u"一个很长的主观答案文字");
      else
        sheet.CellAt(r, c)->SetText(answers[(r * 7 + c) % 7]);
    }
  }
  const std::vector<std::uint8_t> bytes = book.SaveToMemory();
  ASSERT_GT(bytes.size(), 3u << 20);
  WorkbookStatus status;
  auto source = XlsWorkbookSource::OpenMemory(bytes.data(), bytes.size(), &status);
  ASSERT_TRUE(source) << status.detail;
  ASSERT_GT(source->BlockCount(0), 2u);

  auto read = [&](WorkbookSource& from) {
    auto out = std::make_unique<Loaded>();
    InitAnswerTable(out->table);
    out->load = ReadAnswerSheet(from, 0, out->table);
    EXPECT_TRUE(out->load.status.ok()) << out->load.status.detail;
    return out;
  };
  OnePassSource one_pass(*source);
  const std::unique_ptr<Loaded> expected = read(one_pass);
  EXPECT_GT(expected->load.students, 11000);
  EXPECT_GT(expected->load.empty_rows, 20);
  for (const int threads : {1, 2, 8}) {
    SetThreadCount(threads);
    const std::unique_ptr<Loaded> seen = read(*source);
    const std::string what = std::to_string(threads) + " threads";
    EXPECT_EQ(seen->load.students, expected->load.students) << what;
    EXPECT_EQ(seen->load.empty_rows, expected->load.empty_rows) << what;
    ExpectSameTable(seen->table, expected->table, what);
  }
  // The long answer is kept once per reader, not once per cell.
  const std::string_view long_answer = "一个很长的主观答案文字";
  std::uint32_t most_shared = 0;
  for (int r = kAnswerHeaderRows; r < expected->table.GetRowCount(); ++r)
    for (const CompactText& cell : expected->table.RowTexts(r))
      if (cell.View() == long_answer) most_shared = std::max(most_shared, cell.ShareCount());
  EXPECT_GT(most_shared, 10000u);
  SetThreadCount(0);
}

}  // namespace
}  // namespace vorn
