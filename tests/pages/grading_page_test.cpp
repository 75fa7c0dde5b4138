// The grading page: import of the 学生答案 sheet with its normalisation, the save of that sheet,
// 插入行 and 删除行 with their dialogs, command enabling, and 统计 through all the pages.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pages/page_framework.h"
#include "pages/workspace.h"
#include "common/busy_counter.h"
#include "pages/paper_setup_page.h"
#include "pages/grading_page.h"
#include "support/grading_fixture.h"
#include "pages/objective_items_page.h"
#include "pages/score_table_page.h"
#include "pages/subjective_items_page.h"
#include "support/scripted_ui.h"
#include "exam/workbook_file.h"
#include "xls/xls_sink.h"
#include "xls/xls_workbook.h"

namespace vorn {
namespace {

using testing::AddRow;
using testing::FillDefinition;
using testing::RowTexts;
using testing::ScriptedUi;

// A workbook of four sheets whose third is named `name`.
void MakeBook(XlsWorkbook& book, std::u16string_view name = u"学生答案") {
  // Four sheets put the answer sheet at index 2, where the import expects it. Only that sheet's
  // name can be varied by the caller, so a test can give a wrong name without changing the
  // position.
  book.CreateBlank(4);
  book.RenameSheet(0, std::u16string_view(u"客观题标准"));
  book.RenameSheet(1, std::u16string_view(u"主观题标准"));
  book.RenameSheet(2, name);
  book.RenameSheet(3, std::u16string_view(u"考试信息"));
}

// Rows and columns count from zero here. Sheet row 0 is the header, and sheet row 1 becomes table
// row 4, after the four header rows of the answer table.
void Wide(XlsWorksheet& s, unsigned r, unsigned c, std::u16string_view t) { s.CellAt(r, c)->SetWideText(t); }

// The load streams the sheet from the file's bytes, as it does from an exam on disk.
bool Import(GradingPage& page, XlsWorkbook& book) {
  // Declared before source and therefore destroyed after it, so the view passed to
  // OpenWorkbookBytes stays valid for as long as source lives.
  const std::vector<std::uint8_t> bytes = book.SaveToMemory();
  WorkbookStatus status;
  std::unique_ptr<WorkbookSource> source = OpenWorkbookBytes(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "exam.xls", status);
  // A workbook that does not open gives the same false as a refused sheet. Tests that expect a
  // refusal therefore look at the message count or text as well.
  if (!source) return false;
  return page.ImportAnswerSheet(*source);
}

// The answer sheet as the exam save writes it, third of three sheets.
struct SavedSheet {
  // Tests read the workbook held inside the sink. No code here asks for the named file to be
  // written.
  XlsWorkbookSink sink{"unused.xls"};
  // Index 2 holds only after Save has added its three sheets, so call Save first.
  const XlsWorksheet& Sheet() { return *sink.Workbook().SheetAt(2); }
};
void Save(const GradingPage& page, SavedSheet& out, const GridTable& objective, const GridTable& subjective) {
  // Two sheets that stay empty come first, so that the answers land at index 2, where both Sheet()
  // and the import look.
  out.sink.AddSheet("客观题标准");
  out.sink.AddSheet("主观题标准");
  out.sink.AddSheet("学生答案");
  EXPECT_TRUE(page.WriteAnswerSheet(out.sink, SaveFormat::kXls, objective, subjective));
}

// The framework holds only the grading page. Its layout is a number column, two objective items
// and one subjective item, and the student rows start at table row 4.
class GradingPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page is handed over to the framework, then initialised, and only afterwards looked up.
    // page_ is a plain pointer to an object the framework owns.
    fw_.AddPage(std::make_unique<GradingPage>(fw_));
    fw_.InitializePages();
    page_ = fw_.FindPageAs<GradingPage>(kPageGrading);
    // Items 1-1 and 1-2 have the right answers A and B, and item 2-1 has full marks of 10. They
    // become columns 1 to 3 with the keys 001-001, 001-002 and 002-001.
    FillDefinition(d_, {{"1", "1", "A", "2", "4"}, {"1", "2", "B", "2", "4"}}, {{"2", "1", "10"}});
    page_->ApplyItemLayout(d_.ObjectiveItems(), d_.SubjectiveItems(), testing::TypesOf(d_));
    // Commands are routed through the active page, so without this step ExecuteCommand would not
    // reach the grading page.
    fw_.ActivatePage(kPageGrading);
  }
  GridTable& Table() { return page_->AnswerTable(); }

  // Must stay above fw_: members are initialised in declaration order, and fw_ is constructed from
  // ui_.
  ScriptedUi ui_;
  PageFramework fw_{ui_};
  GradingPage* page_ = nullptr;
  PaperDefinition d_;
};

// The header row's question numbers are written as keys are; every other cell keeps its
// dashes, so an examination number 2008-7 and a score -0 come in as the sheet holds them.
TEST_F(GradingPageTest, ImportNormalisesTheQuestionNumbersOnly) {
  // The sheet mixes cell kinds on purpose: wide text, narrow text, integers and doubles must all
  // come out as the plain text that the expected rows show.
  XlsWorkbook book;
  MakeBook(book);
  XlsWorksheet& s = *book.SheetAt(2);
  Wide(s, 0, 0, u"学号");
  Wide(s, 0, 1, u"1-1");
  Wide(s, 0, 2, u"1－2");
  s.CellAt(0, 3)->SetInt(21);
  // student 1
  Wide(s, 1, 0, u"2008-7");
  // Item columns lose inner spaces too, so this becomes "ab". The number column is only trimmed,
  // so " 12 34 " below becomes "12 34".
  Wide(s, 1, 1, u" a b ");
  Wide(s, 1, 2, u"NULL");
  s.CellAt(1, 3)->SetDouble(7.0);
  // student 2
  Wide(s, 2, 0, u" 12 34 ");
  s.CellAt(2, 1)->SetText("cd");  // narrow text
  s.CellAt(2, 2)->SetDouble(0.5);
  s.CellAt(2, 3)->SetInt(-5);
  // student 3: column 0 empty, a double with trailing zeros
  s.CellAt(3, 1)->SetWideText(u"甲");
  s.CellAt(3, 3)->SetDouble(12.5);
  // student 4: dashes in an answer and scores of minus zero
  Wide(s, 4, 0, u"2008－7");
  Wide(s, 4, 1, u"1-2");
  Wide(s, 4, 2, u"-0");
  s.CellAt(4, 3)->SetDouble(-0.0);

  ASSERT_TRUE(Import(*page_, book));
  // 21 stands where the key 002-001 is: the answers stay by position, the teacher is told.
  ASSERT_EQ(ui_.messages.size(), 1u);
  // Columns are counted from one in the message, so table column 3 is reported as the fourth. The
  // number 21 has no dash to split at and stays as it is, unlike 1-1, which becomes 001-001.
  EXPECT_EQ(ui_.messages[0].text,
            "学生答案第一行的题号与试卷设置不一致(1列), 请核对或用导入答案按题号导入\n第4列 21 ≠ 002-001");
  EXPECT_EQ(ui_.messages[0].icon, MsgIcon::kWarning);
  // Four header rows plus four students. Student 3 has no number but does have answers, so the row
  // is kept.
  ASSERT_EQ(Table().GetRowCount(), 8);
  EXPECT_EQ(Table().GetColumnCount(), 4);
  EXPECT_EQ(RowTexts(Table(), 0), (std::vector<std::string>{"设置题号", "001-001", "001-002", "002-001"}));
  EXPECT_EQ(RowTexts(Table(), 1), (std::vector<std::string>{"EXCEL题号", "001-001", "001-002", "21"}));
  EXPECT_EQ(RowTexts(Table(), 3), (std::vector<std::string>{"标准答案", "A", "B", ""}));
  EXPECT_EQ(RowTexts(Table(), 4), (std::vector<std::string>{"2008-7", "ab", "", "7"}));
  EXPECT_EQ(RowTexts(Table(), 5), (std::vector<std::string>{"12 34", "cd", "0.5", "-5"}));
  EXPECT_EQ(RowTexts(Table(), 6), (std::vector<std::string>{"", "甲", "", "12.5"}));
  EXPECT_EQ(RowTexts(Table(), 7), (std::vector<std::string>{"2008－7", "1-2", "-0", "-0"}));
  // A score of minus zero is worth 0.
  const GradingResult marked = MarkStudents(Table());
  // Fatal on a wrong count, because the next lines index the fourth student.
  ASSERT_EQ(marked.students.size(), 4u);
  EXPECT_EQ(marked.students[3].subjective, 0.0f);
  EXPECT_EQ(marked.students[3].total, 0.0f);
  EXPECT_EQ(Table().GetItemFormat(4, 1), (TextFormat::kLeft | TextFormat::kWordWrap));
  EXPECT_EQ(Table().GetFixedRowCount(), 4);
}

// A row counts as a student if any cell still has text after normalisation, whether that is the
// number or an answer. Rows that fail this are dropped and reported in a single warning.
TEST_F(GradingPageTest, RowsWithoutAnyTextAreNoStudentsAndAreCounted) {
  XlsWorkbook book;
  MakeBook(book);
  XlsWorksheet& s = *book.SheetAt(2);
  Wide(s, 0, 1, u"1-1");
  Wide(s, 0, 2, u"1-2");
  Wide(s, 0, 3, u"2-1");
  Wide(s, 1, 0, u"001");
  Wide(s, 1, 1, u"A");
  // Row 2 holds only NULL, row 3 only spaces, and row 4 is not written at all. The three cases are
  // treated alike.
  Wide(s, 2, 1, u"NULL");  // a cell that reads as empty
  Wide(s, 3, 2, u"  ");
  Wide(s, 5, 0, u"003");   // a number without answers is a student
  // This cell stretches the sheet to row 199, which makes the rows between it and row 5 count as
  // blank ones.
  Wide(s, 199, 3, u"4");   // a stray answer far down: a student without a number
  ASSERT_TRUE(Import(*page_, book));
  ASSERT_EQ(StudentCount(Table()), 3);
  EXPECT_EQ(RowTexts(Table(), 4), (std::vector<std::string>{"001", "A", "", ""}));
  EXPECT_EQ(RowTexts(Table(), 5), (std::vector<std::string>{"003", "", "", ""}));
  EXPECT_EQ(RowTexts(Table(), 6), (std::vector<std::string>{"", "", "", "4"}));
  ASSERT_EQ(ui_.messages.size(), 1u);
  // Sheet rows 1 to 199 give 199 candidates. Rows 1, 5 and 199 are students, which leaves 196
  // skipped.
  EXPECT_EQ(ui_.messages[0].text, "学生答案中有196行空行(没有学号也没有答案), 已跳过");
  EXPECT_EQ(ui_.messages[0].icon, MsgIcon::kWarning);
}

// The check compares normalised header texts with the column keys. A mismatch produces a warning,
// yet the import still succeeds.
TEST_F(GradingPageTest, HeaderCellsThatAreNotTheirColumnsKeysAreNamed) {
  struct Case {
    const char* name;
    std::vector<std::u16string> header;  // columns 1..3
    std::string warning;                 // empty: none
  } cases[] = {
      {"as saved", {u"001-001", u"001-002", u"002-001"}, ""},
      {"typed as the teacher numbers them", {u"1-1", u"1－2", u"2-1"}, ""},
      {"two swapped", {u"001-002", u"001-001", u"002-001"},
       "学生答案第一行的题号与试卷设置不一致(2列), 请核对或用导入答案按题号导入\n"
       "第2列 001-002 ≠ 001-001; 第3列 001-001 ≠ 001-002"},
      {"one missing", {u"001-001", u"", u"002-001"},
       "学生答案第一行的题号与试卷设置不一致(1列), 请核对或用导入答案按题号导入\n第3列 (空) ≠ 001-002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so messages from the case before would otherwise spoil the
    // count.
    ui_.messages.clear();
    XlsWorkbook book;
    MakeBook(book);
    XlsWorksheet& s = *book.SheetAt(2);
    // An empty header text leaves the cell unwritten, and the warning then shows it as (空). The i
    // + 1 skips the number column.
    for (unsigned i = 0; i < c.header.size(); ++i)
      if (!c.header[i].empty()) Wide(s, 0, i + 1, c.header[i]);
    Wide(s, 1, 0, u"s1");
    Wide(s, 1, 1, u"B");
    ASSERT_TRUE(Import(*page_, book));
    // In the swapped case the sheet heads this column 001-002, but B still lands in column 1,
    // whose key is 001-001.
    EXPECT_EQ(Table().GetItemText(4, 1), "B");  // matched by position, never moved
    if (c.warning.empty()) {
      EXPECT_TRUE(ui_.messages.empty());
    } else {
      ASSERT_EQ(ui_.messages.size(), 1u);
      EXPECT_EQ(ui_.messages[0].text, c.warning);
      EXPECT_EQ(ui_.messages[0].icon, MsgIcon::kWarning);
    }
  }
}

// Guards against one column's normalisation leaking into another when the same sheet text occurs
// many times: " a b " must give "a b" as a number and "ab" as an answer, wherever it turns up.
TEST_F(GradingPageTest, ImportOfRepeatedTextsGivesEveryRowItsOwnNormalisedCells) {
  XlsWorkbook book;
  MakeBook(book);
  XlsWorksheet& s = *book.SheetAt(2);
  Wide(s, 0, 1, u"1-1");
  // Row r holds the sheet texts of kinds[(r + c) % n] in column c, so each text comes back
  // in many rows and in the number column as well as in item columns.
  struct Kind {
    std::function<void(XlsCell&)> put;
    const char* item_text;    // what an item column shows
    const char* number_text;  // what column 0 shows (spaces kept)
  };
  const std::vector<Kind> kinds = {
      {[](XlsCell& c) { c.SetWideText(u" a b "); }, "ab", "a b"},
      {[](XlsCell& c) { c.SetWideText(u"1－2"); }, "1－2", "1－2"},
      {[](XlsCell& c) { c.SetDouble(7.0); }, "7", "7"},
      {[](XlsCell& c) { c.SetDouble(2.5); }, "2.5", "2.5"},
      {[](XlsCell& c) { c.SetInt(-5); }, "-5", "-5"},
      {[](XlsCell& c) { c.SetText("cd"); }, "cd", "cd"},
      {[](XlsCell& c) { c.SetWideText(u"NULL"); }, "", ""},
      {[](XlsCell& c) { c.SetWideText(u"a long answer text"); }, "alonganswertext", "a long answer text"},
      {[](XlsCell& c) { c.SetWideText(u"甲乙"); }, "甲乙", "甲乙"},
  };
  // There are nine kinds, so forty rows bring each kind into each column at least four times.
  const int rows = 40;
  for (int r = 1; r <= rows; ++r)
    for (int c = 0; c < 4; ++c) kinds[static_cast<std::size_t>(r + c) % kinds.size()].put(*s.CellAt(r, c));
  // A previous exam's marks must not survive.
  for (int i = 0; i < 3; ++i) AddRow(Table(), {"old", "A", "B", "1"});
  // Row 5 is the second old student and exists again after the import, so a leftover colour would
  // show up in the checks below.
  Table().SetItemFgColour(5, 2, kDarkRed);

  ASSERT_TRUE(Import(*page_, book));
  // No row is skipped as blank: a row takes four consecutive kinds out of nine, and only one kind
  // reads as empty.
  ASSERT_EQ(Table().GetRowCount(), kAnswerHeaderRows + rows);
  for (int r = 1; r <= rows; ++r) {
    SCOPED_TRACE(r);
    const int row = kAnswerHeaderRows + r - 1;
    for (int c = 0; c < 4; ++c) {
      const Kind& k = kinds[static_cast<std::size_t>(r + c) % kinds.size()];
      // The same index formula as in the filling loop finds the kind again. For example, r = 1 and
      // c = 3 give index 4, the integer -5.
      const std::string want = c == 0 ? k.number_text : k.item_text;
      EXPECT_EQ(Table().GetItemText(row, c), want) << "column " << c;
      // Only cells with text carry the left-aligned, wrapping format. A cell that came in as NULL
      // must have the default one.
      EXPECT_EQ(Table().GetItemFormat(row, c),
                want.empty() ? (TextFormat::kDefault)
                             : (TextFormat::kLeft | TextFormat::kWordWrap));
      EXPECT_EQ(Table().GetItemFgColour(row, c), kDefaultColour);
    }
  }
}

// Five old students give way to one, so the test covers both surplus rows that must go and a
// reused row that must lose its old texts and colour.
TEST_F(GradingPageTest, ImportReplacesThePreviousStudentsExactly) {
  for (int i = 0; i < 5; ++i) AddRow(Table(), {"old" + std::to_string(i), "A", "A", "3"});
  Table().SetItemFgColour(4, 1, kDarkRed);
  Table().SetItemBkColour(5, 3, kDarkRed);
  // The new sheet has no header text in column 3, so this one has to be cleared, not merely
  // overwritten.
  Table().SetItemText(1, 3, "old header");

  XlsWorkbook book;
  MakeBook(book);
  XlsWorksheet& s = *book.SheetAt(2);
  // A number without a dash is not padded: it appears in the EXCEL题号 row as "1", not as "001".
  Wide(s, 0, 1, u"1");
  Wide(s, 1, 0, u"new");
  Wide(s, 1, 1, u"C");
  ASSERT_TRUE(Import(*page_, book));
  ASSERT_EQ(Table().GetRowCount(), 5);
  EXPECT_EQ(RowTexts(Table(), 4), (std::vector<std::string>{"new", "C", "", ""}));
  EXPECT_EQ(RowTexts(Table(), 1), (std::vector<std::string>{"EXCEL题号", "1", "", ""}));
  EXPECT_EQ(Table().GetItemFgColour(4, 1), kDefaultColour);
}

// Columns beyond the layout are kept, so no answers are lost, but with no key and no item kind
// they belong to no item.
TEST_F(GradingPageTest, ImportOfAWiderSheetAddsKeylessColumns) {
  XlsWorkbook book;
  MakeBook(book);
  XlsWorksheet& s = *book.SheetAt(2);
  Wide(s, 1, 0, u"s");
  Wide(s, 1, 5, u"X");
  ASSERT_TRUE(Import(*page_, book));
  // The text in sheet column 5 makes six columns, two more than the layout's four.
  ASSERT_EQ(Table().GetColumnCount(), 6);
  EXPECT_EQ(Table().GetItemText(0, 5), "");
  EXPECT_EQ(ItemKindOf(Table(), 5), kNoItemKind);
  EXPECT_EQ(Table().GetItemText(4, 5), "X");
}

// Covers accepted and refused sheets together, because both must end with the four header rows and
// no student. A refusal does not keep the previous exam's students.
TEST_F(GradingPageTest, SheetsWithoutStudentsLeaveNoneBehind) {
  struct Case {
    const char* name;
    std::u16string sheet_name;
    bool header_row;
    bool accepted;
  } cases[] = {
      {"header row only", u"学生答案", true, true},
      {"empty sheet", u"学生答案", false, true},
      {"name with a trailing space", u"学生答案 ", true, false},
      {"other name", u"Sheet3", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cuts the table back to its header rows, so that each case starts with exactly one previous
    // student.
    Table().SetRowCount(4);
    AddRow(Table(), {"previous", "A", "B", "1"});
    ui_.messages.clear();
    XlsWorkbook book;
    MakeBook(book, c.sheet_name);
    // In the empty sheet case the third sheet has the right name but not a single cell.
    if (c.header_row) Wide(*book.SheetAt(2), 0, 1, u"1-1");
    EXPECT_EQ(Import(*page_, book), c.accepted);
    EXPECT_EQ(Table().GetRowCount(), 4);
    EXPECT_EQ(Table().GetFixedRowCount(), 4);
    EXPECT_EQ(Table().GetItemText(0, 1), "001-001");  // the layout stays
    EXPECT_EQ(Table().GetItemText(1, 0), "EXCEL题号");
    // The row of sheet numbers is filled only from an accepted sheet with a header. In the other
    // cases it must be blank, while the key row above it stays.
    EXPECT_EQ(Table().GetItemText(1, 1), c.accepted && c.header_row ? "001-001" : "");
    if (c.accepted) {
      // An accepted sheet may bring warnings, for instance about its header, so only error
      // messages are ruled out.
      for (const MessageRequest& m : ui_.messages) EXPECT_NE(m.icon, MsgIcon::kError) << m.text;
    } else {
      ASSERT_EQ(ui_.messages.size(), 1u);
      EXPECT_EQ(ui_.messages[0].text, "学生答题情况应为第三个SHEET, 命名应为'学生答案'!");
      EXPECT_EQ(ui_.messages[0].caption, "非法的Excel文件");
      EXPECT_EQ(ui_.messages[0].icon, MsgIcon::kError);
    }
  }
}

// The name alone is not enough: the sheet must also be the third. Here the right name sits at
// index 3, and the refusal still removes the earlier student.
TEST_F(GradingPageTest, AnswerSheetPlacedFourthIsRejected) {
  XlsWorkbook book;
  book.CreateBlank(3);
  book.InsertSheet(std::u16string_view(u"学生答案"));
  AddRow(Table(), {"previous"});
  EXPECT_FALSE(Import(*page_, book));
  EXPECT_EQ(Table().GetRowCount(), 4);
  ASSERT_EQ(ui_.messages.size(), 1u);
}

// Checks the cell kinds chosen by the save and then the texts after a reload. A text is stored as
// a number only where this keeps its value and its leading zeros.
TEST_F(GradingPageTest, SavedSheetReadsBackAsTyped) {
  AddRow(Table(), {"007", "A", "b", "7.5"});
  AddRow(Table(), {"12345678901234567", "", "AB", "10"});
  // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit integer holds, but a
  // double holds it exactly. The score 7.50 is saved as a value, so it reads back as 7.5.
  AddRow(Table(), {"4294967296", "C", "D", "7.50"});
  AddRow(Table(), {"2024-001", "甲", "0", ""});

  SavedSheet out;
  Save(*page_, out, d_.ObjectiveItems(), d_.SubjectiveItems());
  const XlsWorksheet& s = out.Sheet();
  EXPECT_EQ(*s.FindCell(0, 0)->AsWideText(), u"学号");
  EXPECT_EQ(*s.FindCell(0, 1)->AsWideText(), u"001-001");
  EXPECT_EQ(*s.FindCell(0, 3)->AsWideText(), u"002-001");
  EXPECT_EQ(s.FindCell(1, 0)->Kind(), XlsCellKind::WideText);  // 007 keeps its zeros
  // A double is exact for whole numbers only up to 2 to the power of 53, about 9.0e15, so storing
  // this one as a number would change its digits.
  EXPECT_EQ(s.FindCell(2, 0)->Kind(), XlsCellKind::WideText);  // 17 digits
  EXPECT_EQ(s.FindCell(3, 0)->Kind(), XlsCellKind::Double);    // beyond 32 bits: a real
  EXPECT_EQ(s.FindCell(1, 3)->Kind(), XlsCellKind::Double);
  // Sheet row r holds table row r + 3, so this is the 10 of the second student. Whole numbers
  // become integers, while the 7.5 above is a double.
  EXPECT_EQ(s.FindCell(2, 3)->Kind(), XlsCellKind::Int);
  EXPECT_EQ(s.FindCell(4, 2)->Kind(), XlsCellKind::Int);
  // An empty answer may be saved as no cell or as an empty cell; the import reads both as empty.
  const XlsCell* empty = s.FindCell(2, 1);
  EXPECT_TRUE(empty == nullptr || empty->IsEmpty());

  const std::vector<std::uint8_t> bytes = out.sink.Workbook().SaveToMemory();
  XlsWorkbook in;
  ASSERT_TRUE(in.OpenMemory(bytes.data(), bytes.size()));
  // Removes the students typed above, so that the rows compared below can only come from the file.
  Table().SetRowCount(4);
  ASSERT_TRUE(Import(*page_, in));
  ASSERT_EQ(Table().GetRowCount(), 8);
  EXPECT_EQ(RowTexts(Table(), 4), (std::vector<std::string>{"007", "A", "b", "7.5"}));
  EXPECT_EQ(RowTexts(Table(), 5), (std::vector<std::string>{"12345678901234567", "", "AB", "10"}));
  EXPECT_EQ(RowTexts(Table(), 6), (std::vector<std::string>{"4294967296", "C", "D", "7.5"}));
  EXPECT_EQ(RowTexts(Table(), 7), (std::vector<std::string>{"2024-001", "甲", "0", ""}));
  EXPECT_EQ(RowTexts(Table(), 1), (std::vector<std::string>{"EXCEL题号", "001-001", "001-002", "002-001"}));
}

// The saved header row names every column by its key, so that 设置题号 and EXCEL题号 agree
// after a reload; a column without an item keeps its sheet's question number.
TEST_F(GradingPageTest, SavedHeaderKeysAreTheColumnsKeys) {
  PaperDefinition d;
  // The question number 1-3 stands for a range, and its key has three parts: 001-001-003.
  FillDefinition(d, {{"1", "1-3", "A", "1", "4"}, {"1", "2", "C", "1", "4"}}, {{"2", "1", "5"}});
  page_->ApplyItemLayout(d.ObjectiveItems(), d.SubjectiveItems(), testing::TypesOf(d));
  // Adds a fifth column with no item behind it. Its only heading is the text set in the sheet
  // number row.
  Table().SetColumnCount(5);
  Table().SetItemText(kAnswerSheetRow, 4, "9-9");
  AddRow(Table(), {"s", "A", "B", "4", "X"});
  SavedSheet out;
  Save(*page_, out, d.ObjectiveItems(), d.SubjectiveItems());
  const XlsWorksheet& s = out.Sheet();
  EXPECT_EQ(*s.FindCell(0, 1)->AsWideText(), u"001-001-003");  // a range as its key
  EXPECT_EQ(*s.FindCell(0, 2)->AsWideText(), u"001-002");
  EXPECT_EQ(*s.FindCell(0, 3)->AsWideText(), u"002-001");
  EXPECT_EQ(*s.FindCell(0, 4)->AsWideText(), u"9-9");
  // The header ends with the table's last column, so nothing may be written past it.
  EXPECT_EQ(s.FindCell(0, 5), nullptr);

  page_->ApplyItemLayout(d.ObjectiveItems(), d.SubjectiveItems(), testing::TypesOf(d));
  ASSERT_TRUE(Import(*page_, out.sink.Workbook()));
  for (int c = 1; c <= 3; ++c)
    EXPECT_EQ(Table().GetItemText(kAnswerKeyRow, c), Table().GetItemText(kAnswerSheetRow, c)) << c;
  // The save wrote "9-9" as it stood, and the import then padded it as it does other question
  // numbers.
  EXPECT_EQ(Table().GetItemText(kAnswerSheetRow, 4), "009-009");
  EXPECT_EQ(RowTexts(Table(), 4), (std::vector<std::string>{"s", "A", "B", "4", "X"}));
}

// The format has 256 columns and 65536 rows. One row goes to the header, which leaves room for
// 65535 students.
TEST_F(GradingPageTest, AnExcel97SheetHoldsWhatFitsAndNoMore) {
  struct Case {
    const char* name;
    int columns, students;
    bool fits;
  } cases[] = {
      {"fits", 256, 65535, true},
      {"a 257th column", 257, 1, false},
      {"a 65536th student", 4, 65536, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.messages.clear();
    // Starts from a fresh table with one column. The column count must then be set before the last
    // cell can be filled.
    InitAnswerTable(Table());
    Table().SetColumnCount(c.columns);
    for (int i = 0; i < c.students; ++i) Table().InsertRow("1");
    Table().SetItemText(Table().GetRowCount() - 1, c.columns - 1, "last");
    // The question is answered without a message box, as the check after the save confirms;
    // telling the user is left to the caller.
    EXPECT_EQ(page_->FitsXlsSheet(d_.ObjectiveItems(), d_.SubjectiveItems()), c.fits);
    if (c.fits) {
      SavedSheet out;
      Save(*page_, out, d_.ObjectiveItems(), d_.SubjectiveItems());
      // Row 65535 and column 255 are the very last cell of such a sheet. The four table header
      // rows shrink to one on saving, so table row 65538 ends up here.
      const XlsCell* last = out.Sheet().FindCell(65535, 255);
      ASSERT_NE(last, nullptr);
      EXPECT_EQ(*last->AsWideText(), u"last");
    }
    EXPECT_TRUE(ui_.messages.empty());
  }
}

// New numbers go on from the last row: with 315 in row 4, three inserted rows get 316, 317 and
// 318.
TEST_F(GradingPageTest, InsertRowsNumbersOnAfterTheLastRow) {
  AddRow(Table(), {"315"});
  // Scripts a single reply to the row count dialog. The second command finds none left, which acts
  // as a closed dialog.
  ui_.row_counts = {3};
  ASSERT_TRUE(fw_.ExecuteCommand(Command::InsertRows));
  EXPECT_EQ(ui_.row_count_dialogs, 1);
  ASSERT_EQ(Table().GetRowCount(), 8);
  EXPECT_EQ(Table().GetItemText(5, 0), "316");
  EXPECT_EQ(Table().GetItemText(7, 0), "318");

  ASSERT_TRUE(fw_.ExecuteCommand(Command::InsertRows));  // dialog closed: nothing
  EXPECT_EQ(Table().GetRowCount(), 8);
}

// Students 100 to 107 fill table rows 4 to 11. The selected column does not matter, because whole
// rows are deleted.
TEST_F(GradingPageTest, DeleteRowsAsksWithTheSpanAndKeepsTheHeaders) {
  for (int i = 0; i < 8; ++i) AddRow(Table(), {std::to_string(100 + i)});
  Table().SetSelectedRange({5, 1, 9, 1});
  // With no scripted answer the message box returns its default button, here No. The command still
  // counts as handled, so true does not mean that rows were deleted.
  ASSERT_TRUE(fw_.ExecuteCommand(Command::DeleteRows));  // default No
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "将要删除5条记录，是否继续？此操作不可恢复！");
  EXPECT_EQ(ui_.messages[0].caption, "记录删除提示");
  EXPECT_EQ(ui_.messages[0].default_button, MsgResult::kNo);
  EXPECT_EQ(Table().GetRowCount(), 12);

  ui_.answers = {MsgResult::kYes};
  ASSERT_TRUE(fw_.ExecuteCommand(Command::DeleteRows));
  // The selection outlived the refused attempt, so rows 5 to 9 go now: 101 to 105. Of 12 rows 7
  // remain, with 106 directly after 100.
  ASSERT_EQ(Table().GetRowCount(), 7);
  EXPECT_EQ(Table().GetItemText(4, 0), "100");
  EXPECT_EQ(Table().GetItemText(5, 0), "106");

  // A selection reaching into the header rows deletes only students.
  Table().SetSelectedRange({2, 0, 5, 0});
  ui_.answers = {MsgResult::kYes};
  ASSERT_TRUE(fw_.ExecuteCommand(Command::DeleteRows));
  // Of the selected rows 2 to 5 only rows 4 and 5 are students, 100 and 106. The count in the
  // question leaves the header rows out as well.
  EXPECT_EQ(ui_.messages.back().text, "将要删除2条记录，是否继续？此操作不可恢复！");
  EXPECT_EQ(Table().GetRowCount(), 5);
  EXPECT_EQ(Table().GetItemText(3, 0), "标准答案");
  EXPECT_EQ(Table().GetItemText(4, 0), "107");

  ui_.messages.clear();
  Table().ClearSelection();
  ASSERT_TRUE(fw_.ExecuteCommand(Command::DeleteRows));  // nothing selected: nothing asked
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(GradingPageTest, CommandEnabling) {
  EXPECT_TRUE(fw_.IsCommandEnabled(Command::Grade));
  EXPECT_TRUE(fw_.IsCommandEnabled(Command::SaveExam));
  EXPECT_TRUE(fw_.IsCommandEnabled(Command::InsertRows));
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::DeleteRows));  // header rows only
  // LoadExam and SubmitStudent stay disabled, because the only page registered in this fixture
  // does not offer them.
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::LoadExam));
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::SubmitStudent));
  AddRow(Table(), {"1"});
  EXPECT_TRUE(fw_.IsCommandEnabled(Command::DeleteRows));

  InitAnswerTable(Table());  // one column
  // Without item columns there is nothing to fill in, so inserting students is disabled until a
  // layout is applied.
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::InsertRows));

  fw_.ActivatePage(kPageSetup);  // no page there: nothing of ours is on the route
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::Grade));
}

TEST_F(GradingPageTest, CopyActsOnTheAnswerGrid) {
  AddRow(Table(), {"1", "A", "B", "3"});
  Table().SetSelectedRange({4, 1, 4, 2});
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Copy));
  // Cells are separated by a tab, and the row ends with CR LF even when it is the only one. The
  // number and the score lie outside the selection.
  EXPECT_EQ(ui_.clipboard, "A\tB\r\n");
}

// Only the grading page exists in this fixture, so marking has nowhere to send its results. It
// must stop before it touches the table, though the command still reports that it was handled.
TEST_F(GradingPageTest, GradeWithoutTheStatisticsPageChangesNothing) {
  AddRow(Table(), {"1", "C", "B", "3"});
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));
  EXPECT_EQ(Table().GetItemFgColour(4, 1), kDefaultColour);
  EXPECT_TRUE(page_->ObjectivePatternList().empty());
  EXPECT_EQ(fw_.ActivePageNumber(), kPageGrading);
}

// 统计 through every page of the window.
class Workspace : public ::testing::Test {
 protected:
  void SetUp() override {
    // The full set of pages is needed here, because 统计 passes results on to the score table and
    // item pages and then switches to the histogram.
    CreateAllPages(fw_);
    setup_ = fw_.FindPageAs<PaperSetupPage>(kPageSetup);
    grading_ = fw_.FindPageAs<GradingPage>(kPageGrading);
    stat_ = fw_.FindPageAs<ScoreTablePage>(kPageStatistics);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use these
    // pointers unchecked.
    ASSERT_TRUE(setup_ && grading_ && stat_);
    // Fills the definition owned by the setup page itself, with one objective and one subjective
    // item worth 50 each.
    FillDefinition(setup_->Definition(), {{"1", "1", "A", "50", "4"}}, {{"2", "1", "50"}});
    grading_->ApplyItemLayout(setup_->Definition().ObjectiveItems(),
                              setup_->Definition().SubjectiveItems(),
                              testing::TypesOf(setup_->Definition()));
    // Student a earns 50 + 40 = 90. Student b has a wrong answer and gets 0 + 20 = 20.
    AddRow(grading_->AnswerTable(), {"a", "A", "40"});
    AddRow(grading_->AnswerTable(), {"b", "B", "20"});
    fw_.ActivatePage(kPageGrading);
  }
  ScriptedUi ui_;
  PageFramework fw_{ui_};
  PaperSetupPage* setup_ = nullptr;
  GradingPage* grading_ = nullptr;
  ScoreTablePage* stat_ = nullptr;
};

TEST_F(Workspace, GradeFillsTheScoreTableAndShowsTheStatistics) {
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(fw_.ActivePageNumber(), kPageHistogram);
  const GridTable& scores = stat_->ScoreTable();
  ASSERT_GE(scores.GetRowCount(), 3);
  auto a = RowTexts(scores, 1), b = RowTexts(scores, 2);
  // Only the first six columns are compared; anything further right in the score table is cut off.
  a.resize(6);
  b.resize(6);
  // The percentages are shares of the student's own total, not of full marks: 50 / 90 is 55.56%
  // and 40 / 90 is 44.44%. For b, 20 / 20 makes 100%.
  EXPECT_EQ(a, (std::vector<std::string>{"a", "50.00", "55.56%", "40.00", "44.44%", "90.00"}));
  EXPECT_EQ(b, (std::vector<std::string>{"b", "0.00", "0.00%", "20.00", "100.00%", "20.00"}));
  EXPECT_EQ(stat_->StudentCount(), 2);
  ASSERT_EQ(grading_->ObjectivePatternList().size(), 2u);
  EXPECT_EQ(grading_->ObjectivePatternList()[0].second, "0");  // b, the lower total, first
  // Student a comes second because the list runs from the lower total up. The score 40 is written
  // with a leading zero and two decimals.
  EXPECT_EQ(grading_->SubjectiveScoreList()[1].second, "040.00");
  EXPECT_EQ(grading_->LargestScoreValue(), 50);
  // The item pages got one row per item of their kind.
  EXPECT_GT(fw_.FindPageAs<ObjectiveItemsPage>(kPageObjective)->ItemTable().GetRowCount(), 1);
  EXPECT_GT(fw_.FindPageAs<SubjectiveItemsPage>(kPageSubjective)->ItemTable().GetRowCount(), 1);
}

// A score over its limit is asked about before anything is marked; once the user chose to go
// on, the statistics come without a second question and the cell keeps its light red.
TEST_F(Workspace, OverLimitScoreAsksBeforeGrading) {
  // Row 5 is student b. The message calls it 第2行 because it counts student rows, not table rows.
  grading_->AnswerTable().SetItemText(5, 2, "60");
  ui_.answers = {MsgResult::kNo};
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "有1个无效的答案或分数，是否继续统计?\n第一个: 第2行 b 002-001: 得分 \"60\" 高于满分 50");
  EXPECT_EQ(ui_.messages[0].icon, MsgIcon::kQuestion);
  EXPECT_EQ(ui_.messages[0].default_button, MsgResult::kYes);
  // The run number is still zero, which shows that a No stops the command before any marking.
  EXPECT_EQ(grading_->RunNumber(), 0u);
  EXPECT_EQ(fw_.ActivePageNumber(), kPageGrading);

  ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));  // the default, 是
  // One question from each attempt. A third message would mean that the statistics asked again.
  EXPECT_EQ(ui_.messages.size(), 2u);
  EXPECT_TRUE(grading_->OverLimit());
  EXPECT_EQ(fw_.ActivePageNumber(), kPageHistogram);
  EXPECT_EQ(grading_->AnswerTable().GetItemBkColour(5, 2), kLightRed);
}

TEST_F(Workspace, GradeCommitsAnOpenEditAndRaisesTheBusyCounter) {
  fw_.SetEditCommitter([&] { grading_->AnswerTable().SetItemText(4, 1, "B"); });  // editor held "B"
  std::vector<int> busy;
  BusyCounter::Instance().SetListener([&](int v) { busy.push_back(v); });
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Grade));
  // The counter is a single shared instance that outlives this test, while the listener writes to
  // the local busy, so it has to be detached before busy goes out of scope.
  BusyCounter::Instance().SetListener(nullptr);
  // Student a had the right answer A until the committer changed it to B. Two zeros therefore
  // prove that the edit was committed before marking.
  EXPECT_EQ(grading_->ObjectivePatternList()[0].second, "0");
  EXPECT_EQ(grading_->ObjectivePatternList()[1].second, "0");
  // Fatal when empty, because the next lines dereference the maximum and read the last element.
  ASSERT_FALSE(busy.empty());
  EXPECT_GE(*std::max_element(busy.begin(), busy.end()), 1);
  // Raising and lowering must balance, or the window would stay busy after the command.
  EXPECT_EQ(busy.back(), 0);
}

// 统计 hands the item analyses what marking counted; they must come out exactly as the
// analyses of the table itself.
struct TableSnapshot {
  std::vector<std::vector<std::string>> texts;
  std::vector<std::vector<Colour>> backgrounds;
  // Compares texts and backgrounds cell by cell, and a different number of rows or columns makes
  // snapshots unequal too.
  bool operator==(const TableSnapshot&) const = default;
};

// Copies the table's contents, which is necessary because the second analysis fills the same
// tables again.
TableSnapshot Snapshot(const GridTable& g) {
  TableSnapshot s;
  for (int r = 0; r < g.GetRowCount(); ++r) {
    s.texts.push_back(RowTexts(g, r));
    std::vector<Colour> row;
    for (int c = 0; c < g.GetColumnCount(); ++c) row.push_back(g.GetItemBkColour(r, c));
    s.backgrounds.push_back(row);
  }
  return s;
}

TEST(GradeTallies, ItemTablesEqualTheAnalysesOfTheTable) {
  struct Case {
    const char* name;
    const char* subjective_full;  // M, and whether whole parts are counted (not above 65535)
    const char* options;          // of the last objective item: 26 labels, or letters in 其他
    int students;
  } cases[] = {{"small M", "12", "30", 300},
               {"M beyond the count table", "100000", "5", 120},
               {"one", "5", "3", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUi ui;
    PageFramework fw{ui};
    CreateAllPages(fw);
    auto* setup = fw.FindPageAs<PaperSetupPage>(kPageSetup);
    auto* grading = fw.FindPageAs<GradingPage>(kPageGrading);
    auto* obj = fw.FindPageAs<ObjectiveItemsPage>(kPageObjective);
    auto* sub = fw.FindPageAs<SubjectiveItemsPage>(kPageSubjective);
    ASSERT_TRUE(setup && grading && obj && sub);
    // The four objective items differ in the number of right answers, the marks and the options;
    // fractional marks such as 0.3 also bring rounding into the comparison.
    FillDefinition(setup->Definition(),
                   {{"1", "1", "A", "1", "4"}, {"1", "2", "bd", "2", "6"}, {"1", "3", "ABCDEFGHIJ", "0.3", "10"},
                    {"1", "4", "C", "1.5", c.options}},
                   {{"2", "1", c.subjective_full}, {"2", "2", "7.5"}, {"2", "3", "3"}});
    grading->ApplyItemLayout(setup->Definition().ObjectiveItems(), setup->Definition().SubjectiveItems(),
                             testing::TypesOf(setup->Definition()));
    // Covers both letter cases, letters out of order, letters beyond the options, blanks,
    // punctuation and non-Latin text.
    const char* const objective[] = {"A", "a", "B", "b", "BD", "db", "", "Z", "z", "?", "甲", "AB",
                                     "abcdefghij", "ABCDEFGHIJ", "ABCDEFGHIJK", "C ", "c", "D"};
    // Besides ordinary scores there are negative ones, ones above full marks, texts that are not
    // numbers, and unusual spellings such as "1e1" and ".5".
    const char* const subjective[] = {"0", "1", "2.5", "7.25", "12", "13", "-2", "-0.5", "abc", "",
                                      " 3", "1e1", ".5", "99999.99", "7.456", "1000", "3.999",
                                      "123456789012"};
    // A fixed seed, set anew in each case, makes the rows the same on each run, so a failure can
    // be repeated.
    std::uint32_t seed = 99;
    auto next = [&seed](unsigned n) {
      seed = seed * 1103515245u + 12345u;
      // Takes the upper 16 bits, because the low bits of such a generator repeat after short
      // periods. The result lies between 0 and n - 1, and the unsigned overflow above simply
      // wraps.
      return (seed >> 16) % n;
    };
    for (int s = 0; s < c.students; ++s) {
      // One number, four objective answers and three scores, in the order of the columns laid out
      // above.
      std::vector<std::string> row = {"s" + std::to_string(s)};
      for (int k = 0; k < 4; ++k) row.push_back(objective[next(std::size(objective))]);
      for (int k = 0; k < 3; ++k) row.push_back(subjective[next(std::size(subjective))]);
      AddRow(grading->AnswerTable(), row);
    }
    fw.ActivatePage(kPageGrading);
    // Invalid entries may bring up the question whether to go on. No answer is scripted, so the
    // default applies and grading continues.
    ASSERT_TRUE(fw.ExecuteCommand(Command::Grade));
    // The snapshots must be taken before the direct calls below, which overwrite the tables and
    // the indices.
    const TableSnapshot objective_items = Snapshot(obj->ItemTable());
    const TableSnapshot subjective_items = Snapshot(sub->ItemTable());
    const std::vector<ItemIndices> objective_indices = obj->LastIndices();
    const std::vector<ItemIndices> subjective_indices = sub->LastIndices();
    ASSERT_EQ(objective_indices.size(), 4u);
    ASSERT_EQ(subjective_indices.size(), 3u);

    std::vector<float> d, x;
    // The null last argument stands where the counts from marking would go, so the analysis has to
    // work from the answer table itself.
    obj->AnalyseObjectiveItems(grading->AnswerTable(), 1, 4, d, x, &grading->ObjectivePatternList(),
                               nullptr);
    sub->AnalyseSubjectiveItems(grading->AnswerTable(), 1, grading->LargestScoreValue(), d, x,
                                static_cast<int>(setup->GetSubjectiveSegmentCount()),
                                &grading->SubjectiveScoreList(), nullptr);
    EXPECT_EQ(Snapshot(obj->ItemTable()), objective_items);
    EXPECT_EQ(Snapshot(sub->ItemTable()), subjective_items);
    // The indices are compared as well, since they are kept apart from the table texts and could
    // differ where the displayed figures agree.
    EXPECT_EQ(obj->LastIndices(), objective_indices);
    EXPECT_EQ(sub->LastIndices(), subjective_indices);
  }
}

}  // namespace
}  // namespace vorn
