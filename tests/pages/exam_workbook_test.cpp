// Load and save of the exam workbook through real files: cell rules, round trips, the
// workbooks of other programs, and every refusal.

#include "exam/exam_workbook.h"
#include "exam/workbook_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pages/page_framework.h"
#include "pages/workspace.h"
#include "common/text.h"
#include "pages/paper_setup_page.h"
#include "pages/answer_entry_page.h"
#include "pages/grading_page.h"
#include "pages/exam_test_util.h"
#include "support/grading_fixture.h"
#include "support/scripted_ui.h"
#include "support/test_files.h"
#include "xls/xls_sink.h"
#include "xls/xls_workbook.h"
#include "xlsx/xlsx_writer.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Field = PaperSetupPage::Field;
using testing::DataRows;
using testing::GroupRows;
using testing::PageSet;
using testing::SetupPage;
using testing::RowTexts;
using Rows = std::vector<std::vector<std::string>>;

// Ends in a slash, so a test appends the bare file name.
const std::string kFixtures = std::string(VORN_TEST_DATA) + "/fixtures/";

class TempDir : public testing::ScratchFolder {
 public:
  TempDir() : ScratchFolder("vorn-exam") {}
};

// A cell value for the workbooks the tests write.
struct V {
  // The kind chooses the setter in PutSheet. kInt and kReal share the number field, kWide uses the
  // text, and the default kNone stands for a hole in the sheet.
  enum Kind { kNone, kInt, kReal, kWide } kind = kNone;
  double number = 0;
  std::string text;
  V() = default;
  // This and the next two constructors are left implicit so that a braced row can mix integers,
  // reals and texts, as in {1, 1, "A", 2.5, 4}. A 32-bit int fits a double exactly, so PutSheet
  // can cast it back without loss.
  V(int i) : kind(kInt), number(i) {}
  V(double d) : kind(kReal), number(d) {}
  V(const char* s) : kind(kWide), text(s) {}
};
using Sheet = std::vector<std::vector<V>>;

// Renames a sheet that must already exist and fills it from cell (0, 0) on; rows may differ in
// length. SheetAt is dereferenced unchecked, so the index has to be below the count given to
// CreateBlank.
void PutSheet(XlsWorkbook& book, unsigned index, const std::string& name, const Sheet& rows) {
  book.RenameSheet(index, Utf8ToUtf16(name));
  XlsWorksheet& sheet = *book.SheetAt(index);
  for (unsigned r = 0; r < rows.size(); ++r) {
    for (unsigned c = 0; c < rows[r].size(); ++c) {
      const V& v = rows[r][c];
      // No cell is created here, so the loader meets a cell that is absent from the file, which is
      // a different case from a cell holding the text NULL.
      if (v.kind == V::kNone) continue;
      XlsCell* cell = sheet.CellAt(r, c);
      if (v.kind == V::kInt) cell->SetInt(static_cast<int>(v.number));
      if (v.kind == V::kReal) cell->SetDouble(v.number);
      if (v.kind == V::kWide) cell->SetWideText(Utf8ToUtf16(v.text));
    }
  }
}

// Row 0 of an objective sheet. Its order fixes the columns for the rows the tests add below it:
// group number, item number, standard answer, score, option count.
const Sheet kObjectiveHeader = {{"大题序号", "小题序号", "标准答案", "小题分值", "选项个数"}};
const Sheet kSubjectiveHeader = {{"大题序号", "小题序号", "小题分值"}};

// The header is taken by value, so the shared header constants stay unchanged while the item rows
// are appended to the copy.
Sheet With(Sheet header, const Sheet& rows) {
  header.insert(header.end(), rows.begin(), rows.end());
  return header;
}

// Builds a settings sheet with one row of label and value per entry. The number of rows follows
// the number of values, so a test can make a sheet that is too short or too long; rows past the
// ninth get a filler label, because the index must not run past the nine real ones.
Sheet Settings(std::vector<V> values) {
  Sheet s;
  for (std::size_t i = 0; i < values.size(); ++i)
    s.push_back({i < 9 ? kSettingsLabels[i] : "多余", values[i]});
  return s;
}

// Writes an exam workbook with the given sheets (an empty name leaves the default name).
void WriteExam(const std::string& path, const std::vector<std::pair<std::string, Sheet>>& sheets) {
  XlsWorkbook book;
  book.CreateBlank(static_cast<unsigned>(sheets.size()));
  for (unsigned i = 0; i < sheets.size(); ++i) {
    // An unnamed entry is skipped as a whole: its rows are not written either.
    if (!sheets[i].first.empty()) PutSheet(book, i, sheets[i].first, sheets[i].second);
  }
  // A fatal assertion in a helper leaves only the helper. The test itself goes on and then usually
  // fails a second time at its load.
  ASSERT_TRUE(book.SaveToFile(path));
}

// A typical small exam typed on the page: objective groups 1 (2 items) and 2 (1 item),
// subjective group 3 (2 items).
void TypeExam(SetupPage& p) {
  // The order matters: a group count makes the group rows, an item count in a group row makes the
  // item rows, and only then is there a row to take a key or a score. The scores come to 2.5 + 2.5
  // + 5 = 10 objective and 40 + 50 = 90 subjective points, the 100.00 that later tests expect.
  p.Enter(Field::kObjectiveGroupCount, "2");
  p.Edit(p.def().ObjectiveGroups(), 1, 1, "2");
  p.Edit(p.def().ObjectiveGroups(), 2, 1, "1");
  p.Enter(Field::kSubjectiveGroupCount, "1");
  // Objective groups take the numbers 1 and 2, so the subjective group starts at 3 to keep the
  // definition free of duplicates.
  p.page->SetFieldText(Field::kSubjectiveStartNumber, "3");
  p.Edit(p.def().SubjectiveGroups(), 1, 1, "2");
  GridTable& o = p.def().ObjectiveItems();
  // Typed in lower case on purpose: the page turns it into B, which later tests look for.
  p.Edit(o, 1, 2, "b");
  p.Edit(o, 1, 3, "2.50");
  p.Edit(o, 2, 2, "AC");
  p.Edit(o, 2, 3, "2.5");
  p.Edit(o, 3, 3, "5");  // no standard answer typed yet
  // The other two items keep the option count they were created with, which the round trip shows
  // as 4.
  p.Edit(o, 3, 4, "5");
  GridTable& s = p.def().SubjectiveItems();
  p.Edit(s, 1, 2, "40");
  p.Edit(s, 2, 2, "50");
}

// Runs the same cells through two readers, the streaming SheetTexts and ExamCellText on the cell
// in memory, which must agree. Reals are rounded to six decimals and lose trailing zeros:
// 1.23456789 gives 1.234568, and 12.5000001 gives 12.5. White space inside a text goes as well as
// that around it, and a cell without a value reads as NULL.
TEST(ExamCellTextTest, ReadRules) {
  XlsWorkbook book;
  book.CreateBlank(1);
  XlsWorksheet& sheet = *book.SheetAt(0);
  struct Case {
    std::function<void(XlsCell&)> set;
    const char* text;
  } cases[] = {
      {[](XlsCell&) {}, "NULL"},
      {[](XlsCell& c) { c.SetInt(60); }, "60"},
      {[](XlsCell& c) { c.SetInt(-7); }, "-7"},
      {[](XlsCell& c) { c.SetDouble(2.5); }, "2.5"},
      {[](XlsCell& c) { c.SetDouble(60.0); }, "60"},
      {[](XlsCell& c) { c.SetDouble(0.0); }, "0"},
      {[](XlsCell& c) { c.SetDouble(1.23456789); }, "1.234568"},
      {[](XlsCell& c) { c.SetDouble(12.5000001); }, "12.5"},
      {[](XlsCell& c) { c.SetWideText(u" A B "); }, "AB"},
      {[](XlsCell& c) { c.SetWideText(u"\t2 0\n"); }, "20"},
      {[](XlsCell& c) { c.SetWideText(u"NULL"); }, "NULL"},
      {[](XlsCell& c) { c.SetWideText(u"客观 题"); }, "客观题"},
      {[](XlsCell& c) { c.SetText("abc"); }, "abc"},
      {[](XlsCell& c) { c.SetText("\xBF\xBC"); }, "考"},  // narrow text is GBK
  };
  unsigned col = 0;
  // Each case gets a column of its own in row 0. CellAt creates the cell even for the first case,
  // which sets nothing, so that case covers a cell that exists but is empty.
  for (const Case& c : cases) c.set(*sheet.CellAt(0, col++));
  // The load reads the sheet as it streams from the file's bytes.
  const std::vector<std::uint8_t> bytes = book.SaveToMemory();
  WorkbookStatus status;
  // The source is given a view of the bytes; the vector lives to the end of the test, so the view
  // stays valid while the sheet is read.
  std::unique_ptr<WorkbookSource> source = OpenWorkbookBytes(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "rules.xls", status);
  ASSERT_TRUE(source);
  SheetTexts texts;
  ASSERT_TRUE(ReadSheetTexts(*source, 0, texts).ok());
  col = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(texts.Text(0, col), c.text) << col;
    EXPECT_EQ(ExamCellText(sheet.FindCell(0, col)), c.text) << col;
    ++col;
  }
  // Row 1 was never written. Asking beyond the stored rows gives NULL like an empty cell, so
  // callers need no range check of their own.
  EXPECT_EQ(texts.Text(1, 0), "NULL");
  EXPECT_EQ(ExamCellText(nullptr), "NULL");
}

// Text made of digits and points is stored as a number, other text as it stands. An empty text and
// a lone point become the integer 0, 60.00 becomes the integer 60, and 1.2.3 is read up to its
// second point as 1.2. A minus sign makes it text, so -1 does not become a number.
TEST(WriteExamCellTest, NumbersIntegersAndTexts) {
  struct Case {
    const char* text;
    XlsCellKind kind;
    double number;
  } cases[] = {
      {"", XlsCellKind::Int, 0},
      {"60.00", XlsCellKind::Int, 60},
      {"007", XlsCellKind::Int, 7},
      {"2.5", XlsCellKind::Double, 2.5},
      {"1.2.3", XlsCellKind::Double, 1.2},
      {".", XlsCellKind::Int, 0},
      {"2147483647", XlsCellKind::Int, 2147483647.0},
      // Whole values outside 32 bits are never squeezed into an integer cell.
      {"2147483648", XlsCellKind::Double, 2147483648.0},
      {"20240000001234", XlsCellKind::Double, 20240000001234.0},
      {"-1", XlsCellKind::WideText, 0},
      {"AB", XlsCellKind::WideText, 0},
      {"大题序号", XlsCellKind::WideText, 0},
  };
  // The sink is not finished in this test; the cells are inspected in the workbook it holds in
  // memory.
  XlsWorkbookSink sink("unused.xls");
  ASSERT_TRUE(sink.AddSheet("客观题标准"));
  const XlsWorksheet& sheet = *sink.Workbook().SheetAt(0);
  unsigned row = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteExamCell(sink, SaveFormat::kXls, row, 0, c.text));
    const XlsCell* cell = sheet.FindCell(row, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->Kind(), c.kind) << c.text;
    // For text cells the number in the case is a filler and is not compared.
    if (c.kind == XlsCellKind::WideText) EXPECT_EQ(Utf16ToUtf8(*cell->AsWideText()), c.text);
    else EXPECT_EQ(cell->AsDouble(), c.number) << c.text;
    ++row;
  }
  // An Excel 97 sheet has 65,536 rows, so row 70000 has no place and the write must report failure
  // instead of dropping the cell silently.
  EXPECT_FALSE(WriteExamCell(sink, SaveFormat::kXls, 70000, 0, "1"));
}

TEST(ExamWorkbookTest, SaveAndLoadRoundTrip) {
  TempDir dir;
  const std::string path = dir.File("期中考试.xls");
  {
    // The saving pages live in a block of their own and are gone before the load, so whatever the
    // second set shows must have come from the file.
    SetupPage p(PageSet::kAll);
    TypeExam(p);
    p.page->SetFieldText(Field::kHistogramInterval, "10");
    p.page->SetFieldText(Field::kSubjectiveSegmentCount, "4");
    // Checked before the save, so that a mistake in the typing helper is not taken for a fault in
    // the file.
    ASSERT_EQ(p.page->FieldText(Field::kPaperTotal), "100.00");
    ASSERT_TRUE(p.page->SaveExamWorkbookTo(path));
    EXPECT_TRUE(p.ui.messages.empty());
    // A successful save has three effects on the page: it takes over the path, puts it in the
    // window title and clears the modified state.
    EXPECT_EQ(p.page->GetExamPath(), path);
    EXPECT_EQ(p.ui.title, "Vorn－当前考试：" + path);
    EXPECT_FALSE(p.page->IsModified());
  }
  SetupPage q(PageSet::kAll);
  ASSERT_TRUE(q.page->LoadExamWorkbook(path));
  EXPECT_TRUE(q.ui.messages.empty());
  // Empty cells come back as 0, reals without trailing zeros.
  EXPECT_EQ(DataRows(q.def().ObjectiveItems()), (Rows{{"1", "1", "B", "2.5", "4"},
                                                      {"1", "2", "AC", "2.5", "4"},
                                                      {"2", "1", "0", "5", "5"}}));
  // Each number is the row of the group table that the item belongs to: the first two items point
  // at group row 1, the third at row 2.
  EXPECT_EQ(GroupRows(q.def().ObjectiveItems()), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(DataRows(q.def().ObjectiveGroups()), (Rows{{"1", "2", "5.00"}, {"2", "1", "5.00"}}));
  // The total of a group is derived from its items, so its cell must be locked again after a load
  // rebuilds the table.
  EXPECT_TRUE(q.def().ObjectiveGroups().GetItemState(1, 2) & kStateReadOnly);
  EXPECT_EQ(DataRows(q.def().SubjectiveItems()), (Rows{{"3", "1", "40"}, {"3", "2", "50"}}));
  EXPECT_EQ(DataRows(q.def().SubjectiveGroups()), (Rows{{"3", "2", "90.00"}}));
  struct Expect {
    Field f;
    const char* text;
  } expected[] = {
      {Field::kObjectiveGroupCount, "2"},  {Field::kObjectiveStartNumber, "1"},
      {Field::kSubjectiveGroupCount, "1"}, {Field::kSubjectiveStartNumber, "3"},
      {Field::kHistogramInterval, "10"},   {Field::kHistogramSegmentCount, "4"},
      {Field::kPassLine, "60"},            {Field::kExcellenceLine, "85"},
      {Field::kSubjectiveSegmentCount, "4"}, {Field::kObjectiveTotal, "10.00"},
      {Field::kSubjectiveTotal, "90.00"},  {Field::kPaperTotal, "100.00"},
  };
  // The segment count agrees with the other fields: (100 - 60) / 10 = 4. The pass line reads 60
  // without decimals because the cell rule stored it as an integer.
  for (const Expect& e : expected) EXPECT_EQ(q.page->FieldText(e.f), e.text);
  EXPECT_EQ(q.page->GetExamPath(), path);
  EXPECT_EQ(q.ui.title, "Vorn－当前考试：" + path);
  EXPECT_FALSE(q.page->IsModified());
  EXPECT_TRUE(q.page->IsReady());

  // The settings sheet holds the labels and the field texts, written by the cell rule.
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(path));
  // The answer sheet is written even though this exam has no students, which keeps the settings at
  // their fixed place as the fourth sheet.
  ASSERT_EQ(book.SheetCount(), 4u);
  EXPECT_EQ(book.SheetNameUtf8(2), "学生答案");
  EXPECT_EQ(book.SheetNameUtf8(3), "考试信息");
  const XlsWorksheet& settings = *book.SheetAt(3);
  ASSERT_EQ(settings.RowCount(), 9u);
  EXPECT_EQ(ExamCellText(settings.FindCell(5, 0)), "直方图断数");
  // Row 6 is the pass line. A whole value must be stored as an integer cell, so that it reads back
  // as plain 60.
  EXPECT_EQ(settings.FindCell(6, 1)->Kind(), XlsCellKind::Int);
  EXPECT_EQ(settings.FindCell(6, 1)->AsInt(), 60);
}

// Follows a chosen name to the file that is written. A name ending in .xls or .xlsx in any case is
// kept and decides the format by itself; any other name, exam.xls.bak included, gets the extension
// of the selected file type appended.
TEST(ExamWorkbookTest, SaveChooserPathsKeepTheirCase) {
  TempDir dir;
  // 0 and 1 are positions in the chooser's filter list. -1 is no position: it tells the loop to
  // script no choice, so the type that the page preselected applies.
  constexpr int kShown = -1, kXlsx = 0, kXls = 1;
  struct Case {
    std::string chosen;
    int filter;  // the file type the person leaves chosen
    std::string saved;
    WorkbookFormat format;
  } cases[] = {
      {dir.File("Mid Term"), kShown, dir.File("Mid Term.xls"), WorkbookFormat::kXls},
      {dir.File("a.XLS"), kShown, dir.File("a.XLS"), WorkbookFormat::kXls},
      {dir.File("exam.xls.bak"), kShown, dir.File("exam.xls.bak.xls"), WorkbookFormat::kXls},
      {dir.File("New Term"), kXlsx, dir.File("New Term.xlsx"), WorkbookFormat::kXlsx},
      {dir.File("b.XLSX"), kXls, dir.File("b.XLSX"), WorkbookFormat::kXlsx},  // the name wins
      {dir.File("c"), kXls, dir.File("c.xls"), WorkbookFormat::kXls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    SetupPage p(PageSet::kAll);
    TypeExam(p);
    p.ui.files.push_back(c.chosen);
    // Left out for kShown, so that the case depends on the page's own preselection and not on a
    // scripted one.
    if (c.filter != kShown) p.ui.filters.push_back(c.filter);
    EXPECT_TRUE(p.fw.ExecuteCommand(Command::SaveExam));
    ASSERT_EQ(p.ui.choosers.size(), 1u);
    EXPECT_TRUE(p.ui.choosers[0].save);
    EXPECT_TRUE(p.ui.choosers[0].confirm_overwrite);
    EXPECT_EQ(p.ui.choosers[0].filter, "Excel 工作簿|*.xlsx|Excel 97-2003 工作簿|*.xls||");
    EXPECT_EQ(p.ui.choosers[0].selected_filter, kXls);  // a small exam keeps to .xls
    EXPECT_TRUE(fs::exists(c.saved)) << c.saved;
    // The format is judged from the bytes written, since a file could carry the right extension
    // and still hold the other format.
    EXPECT_EQ(SniffWorkbookFormat(testing::ReadFileBytes(c.saved)), c.format);
    // The page must remember the name with the added extension, or the next save would go to a
    // different file.
    EXPECT_EQ(p.page->GetExamPath(), c.saved);
  }
}


// An exam of `students` students as another program might write it in .xlsx: three items,
// examination numbers with leading zeros as text.
void WriteLargeXlsxExam(const std::string& path, int students) {
  // The sink takes the sheets in order, and that order is part of the exam layout: objective
  // items, subjective items, answers, settings.
  XlsxWorkbookSink sink(path);
  ASSERT_TRUE(sink.AddSheet(kObjectiveSheetName));
  const char* objective[3][5] = {{"大题序号", "小题序号", "标准答案", "小题分值", "选项个数"},
                                 {"1", "1", "B", "3", "4"},
                                 {"1", "2", "AC", "3", "4"}};
  // The header row and the key column go in as text, everything else as numbers, which gives the
  // loader both kinds of cell in one sheet.
  for (std::uint32_t r = 0; r < 3; ++r)
    for (std::uint32_t c = 0; c < 5; ++c)
      ASSERT_TRUE(r == 0 || c == 2 ? sink.WriteText(r, c, objective[r][c])
                                   : sink.WriteNumber(r, c, std::stod(objective[r][c])));
  ASSERT_TRUE(sink.AddSheet(kSubjectiveSheetName));
  ASSERT_TRUE(sink.WriteText(0, 0, "大题序号") && sink.WriteText(0, 1, "小题序号") && sink.WriteText(0, 2, "小题分值"));
  // Group 2, item 1, worth 10 points. With two objective items of 3 points the paper totals 16.
  ASSERT_TRUE(sink.WriteNumber(1, 0, 2) && sink.WriteNumber(1, 1, 1) && sink.WriteNumber(1, 2, 10));
  ASSERT_TRUE(sink.AddSheet(kAnswerSheetName));
  // An answer column is headed by the group and item number, three digits each: 001-002 is group
  // 1, item 2. The columns must match the items of the two sheets before.
  ASSERT_TRUE(sink.WriteText(0, 0, "学号") && sink.WriteText(0, 1, "001-001") && sink.WriteText(0, 2, "001-002") &&
              sink.WriteText(0, 3, "002-001"));
  const char* answers[] = {"B", "AC", "A", "CA"};
  char number[16];
  // Student i stands in sheet row i, below the header. The two answers cycle through the four
  // texts at different speeds, and i % 11 keeps the score within the 0 to 10 points of the item.
  for (int i = 1; i <= students; ++i) {
    std::snprintf(number, sizeof number, "%07d", i);
    const auto r = static_cast<std::uint32_t>(i);
    ASSERT_TRUE(sink.WriteText(r, 0, number) && sink.WriteText(r, 1, answers[i % 4]) &&
                sink.WriteText(r, 2, answers[(i / 4) % 4]) && sink.WriteNumber(r, 3, i % 11));
  }
  ASSERT_TRUE(sink.AddSheet(kSettingsSheetName));
  // The lines fit the total of 16: 9.6 is 60 percent of it and 13.6 is 85 percent.
  const char* settings[9] = {"1", "1", "1", "2", "2", "8", "9.6", "13.6", "5"};
  for (std::uint32_t r = 0; r < 9; ++r)
    ASSERT_TRUE(sink.WriteText(r, 0, kSettingsLabels[r]) && sink.WriteNumber(r, 1, std::stod(settings[r])));
  ASSERT_TRUE(sink.Finish());
}

TEST(ExamWorkbookTest, MoreStudentsThanAnExcel97SheetHoldsLoadGradeAndSaveAsXlsx) {
  constexpr int kStudents = 70000;
  TempDir dir;
  const std::string exam = dir.File("large.xlsx");
  WriteLargeXlsxExam(exam, kStudents);
  SetupPage p(PageSet::kAll);
  ASSERT_TRUE(p.page->LoadExamWorkbook(exam));
  for (const auto& m : p.ui.messages) ADD_FAILURE() << "message after load: " << m.text;
  auto* grading = p.fw.FindPageAs<GradingPage>(kPageGrading);
  const GridTable& answers = grading->AnswerTable();
  // Counts students rather than table rows, which also include the header rows of the answer
  // table.
  ASSERT_EQ(StudentCount(answers), kStudents);
  // The last student, worked out from the generator: 70000 % 4 = 0 gives B, 17500 % 4 = 0 gives B
  // again, and 70000 % 11 = 7 is the score. The leading zeros of the number must have survived.
  EXPECT_EQ(RowTexts(answers, kAnswerHeaderRows + kStudents - 1),
            (std::vector<std::string>{"0070000", "B", "B", "7"}));

  p.fw.ActivatePage(kPageGrading);
  ASSERT_TRUE(p.fw.ExecuteCommand(Command::Grade));
  ASSERT_NE(p.fw.Session().LatestRun(), nullptr);
  // The tally shows that grading went through the students beyond the Excel 97 limit too, not just
  // that the command returned true.
  EXPECT_EQ(p.fw.Session().LatestRun()->marking.tallies.students, kStudents);

  // 另存为: the chooser puts .xlsx first for an exam that .xls cannot hold; .xls is refused.
  p.ui.messages.clear();
  // Scripts a person who insists on an .xls name although the chooser offers .xlsx first.
  p.ui.files.push_back(dir.File("as97.xls"));
  p.fw.ActivatePage(kPageSetup);
  EXPECT_FALSE(p.page->SaveExamWorkbookAs());
  ASSERT_FALSE(p.ui.choosers.empty());
  // Filter 0 is .xlsx. A small exam gets filter 1 here, so the preselection depends on the number
  // of students.
  EXPECT_EQ(p.ui.choosers.back().selected_filter, 0);
  ASSERT_EQ(p.ui.messages.size(), 1u);
  EXPECT_EQ(p.ui.messages[0].text, "学生人数超过Excel 97-2003工作表的上限, 请保存为.xlsx文件");
  EXPECT_EQ(p.ui.messages[0].icon, MsgIcon::kError);
  // The refusal must come before anything is written, and the page stays tied to the file it was
  // loaded from.
  EXPECT_FALSE(fs::exists(dir.File("as97.xls")));
  EXPECT_EQ(p.page->GetExamPath(), exam);

  const std::string saved = dir.File("saved.xlsx");
  ASSERT_TRUE(p.page->SaveExamWorkbookTo(saved));
  SetupPage q(PageSet::kAll);
  ASSERT_TRUE(q.page->LoadExamWorkbook(saved));
  const GridTable& back = q.fw.FindPageAs<GradingPage>(kPageGrading)->AnswerTable();
  ASSERT_EQ(StudentCount(back), kStudents);
  // Compares the first student, the 65,536th, who no longer fits below the header of an Excel 97
  // sheet, and the last one.
  for (int r : {kAnswerHeaderRows, kAnswerHeaderRows + 65535, kAnswerHeaderRows + kStudents - 1})
    EXPECT_EQ(RowTexts(back, r), RowTexts(answers, r)) << r;
}

// One cell far to the right in every row would make every table row 16,000 cells wide: such a
// sheet is refused as too large long before it costs gigabytes.
TEST(ExamWorkbookTest, ASparseAnswerSheetCannotBlowUpTheTable) {
  TempDir dir;
  const std::string exam = dir.File("sparse.xlsx");
  {
    XlsxWorkbookSink sink(exam);
    ASSERT_TRUE(sink.AddSheet(kObjectiveSheetName) && sink.WriteText(0, 0, "大题序号"));
    ASSERT_TRUE(sink.AddSheet(kSubjectiveSheetName) && sink.WriteText(0, 0, "大题序号"));
    ASSERT_TRUE(sink.AddSheet(kAnswerSheetName) && sink.WriteText(0, 0, "学号"));
    // A single cell at column 16000 is cheap in the file, but a full table of these rows would
    // need 5000 x 16,001, about 80 million cells.
    for (std::uint32_t r = 1; r <= 5000; ++r) ASSERT_TRUE(sink.WriteText(r, 16000, "A"));
    ASSERT_TRUE(sink.Finish());
  }
  SetupPage p(PageSet::kAll);
  // The answers stop at the fault: the exam is not that file any more, so it keeps no path a
  // save could overwrite.
  EXPECT_FALSE(p.page->LoadExamWorkbook(exam));
  // An empty path makes the exam count as never saved, and the modified state below keeps the
  // partly loaded data from passing for the file's content.
  EXPECT_EQ(p.page->GetExamPath(), "");
  EXPECT_EQ(p.ui.title, "Vorn");
  EXPECT_TRUE(p.page->IsModified());
  std::string shown;
  bool refused = false;
  // The refusal is searched for among the messages instead of being expected alone; the collected
  // texts are printed if it is absent.
  for (const auto& m : p.ui.messages) {
    shown += m.text + "\n";
    refused |= m.text == "加载EXCEL文件错误: 文件太大" && m.icon == MsgIcon::kError;
  }
  EXPECT_TRUE(refused) << shown;
  const GridTable& answers = p.fw.FindPageAs<GradingPage>(kPageGrading)->AnswerTable();
  // The rows read before the stop may stay, but the table has to remain below 20 million cells.
  // The cast moves the product out of int arithmetic.
  EXPECT_LT(static_cast<double>(StudentCount(answers)) * answers.GetColumnCount(), 20e6);
}

// The name as typed is what the chooser asked about; the ".xls" the save adds must not replace
// an existing exam unasked.
TEST(ExamWorkbookTest, SaveAsksBeforeTheAddedExtensionReplacesAFile) {
  struct Case {
    const char* name;
    const char* typed;  // what the chooser returns, in the test's folder
    std::vector<MsgResult> answers;
    bool asked;
    bool replaced;
  } cases[] = {
      {"replace: yes", "old", {MsgResult::kYes}, true, true},
      {"replace: no, then cancel", "old", {MsgResult::kNo}, true, false},
      {"a new name", "new", {}, false, false},
      {"the full name: the chooser asked", "old.xls", {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop, so that a file replaced in one case cannot affect the next.
    TempDir dir;
    const std::string old_exam = dir.File("old.xls");
    { std::ofstream(old_exam) << "an exam"; }
    SetupPage p(PageSet::kAll);
    TypeExam(p);
    p.ui.files.push_back(dir.File(c.typed));
    p.ui.answers.assign(c.answers.begin(), c.answers.end());
    // The result is not looked at; the number of messages and choosers and the content of the old
    // file show which way the save went.
    p.page->SaveExamWorkbook();
    ASSERT_FALSE(p.ui.choosers.empty());
    EXPECT_EQ(p.ui.choosers[0].default_extension, "xls");
    ASSERT_EQ(p.ui.messages.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      // The question names the path with the added extension, the file that would really be lost,
      // and not the name as typed.
      EXPECT_EQ(p.ui.messages[0].text, old_exam + " 已存在。\n要替换它吗?");
      // No is the default, so confirming without reading keeps the old exam.
      EXPECT_EQ(p.ui.messages[0].default_button, MsgResult::kNo);
    }
    // No goes back to the chooser (cancelled here).
    EXPECT_EQ(p.ui.choosers.size(), c.asked && !c.replaced ? 2u : 1u);
    // The old file counts as replaced as soon as its bytes differ from the marker text written
    // above.
    EXPECT_EQ(testing::ReadFileBytes(old_exam) != "an exam", c.replaced);
  }
}

TEST(ExamWorkbookTest, SaveAsksFirstWhenTheDefinitionIsInvalid) {
  TempDir dir;
  for (MsgResult answer : {MsgResult::kNo, MsgResult::kYes}) {
    SetupPage p(PageSet::kAll);
    TypeExam(p);
    // Gives the subjective group the number 2, which an objective group already has. Numbers must
    // be unique across both kinds.
    p.Edit(p.def().SubjectiveGroups(), 1, 0, "2");
    p.ui.answers.push_back(answer);
    // Queued for both answers: after No it has to stay unused, and the chooser count below proves
    // that the question comes before the chooser.
    p.ui.files.push_back(dir.File("invalid"));
    const bool saved = p.page->SaveExamWorkbook();
    ASSERT_FALSE(p.ui.messages.empty());
    const MessageRequest& m = p.ui.messages[0];
    EXPECT_EQ(m.text, "大题号 2 存在重复，是否继续保存?");
    EXPECT_EQ(m.caption, "主观题设置有误");
    EXPECT_EQ(m.icon, MsgIcon::kQuestion);
    EXPECT_EQ(m.default_button, MsgResult::kNo);
    EXPECT_EQ(saved, answer == MsgResult::kYes);
    EXPECT_EQ(p.ui.choosers.size(), answer == MsgResult::kYes ? 1u : 0u);
  }
}

TEST(ExamWorkbookTest, CancelledChoosersChangeNothing) {
  SetupPage p(PageSet::kAll);
  TypeExam(p);
  // No file is scripted, so both choosers come back cancelled. The commands still return true,
  // which therefore does not tell whether anything was saved or loaded.
  EXPECT_TRUE(p.fw.ExecuteCommand(Command::SaveExam));
  EXPECT_TRUE(p.fw.ExecuteCommand(Command::LoadExam));
  EXPECT_EQ(p.ui.choosers.size(), 2u);
  EXPECT_FALSE(p.ui.choosers[1].save);
  EXPECT_EQ(p.page->GetExamPath(), "");
  EXPECT_EQ(p.ui.title, "Vorn");
  // The header row and the three typed items.
  EXPECT_EQ(p.def().ObjectiveItems().GetRowCount(), 4);
}

TEST(ExamWorkbookTest, FailedSaveIsReportedAndKeepsPathAndTitle) {
  TempDir dir;
  SetupPage p(PageSet::kAll);
  TypeExam(p);
  const std::string good = dir.File("good.xls");
  // A good save first gives the page a path and a title that the failing one could wrongly
  // overwrite.
  ASSERT_TRUE(p.page->SaveExamWorkbookTo(good));
  const std::string bad = dir.File("no such folder/x.xls");
  EXPECT_FALSE(p.page->SaveExamWorkbookTo(bad));
  ASSERT_EQ(p.ui.messages.size(), 1u);
  const MessageRequest& m = p.ui.messages[0];
  EXPECT_TRUE(StartsWith(m.text, "保存失败")) << m.text;
  EXPECT_NE(m.text.find(bad), std::string::npos) << m.text;
  // The message is the prefix, the path, a separator of one byte and then the cause. Anything
  // longer than the first three parts means that a cause is there.
  EXPECT_GT(m.text.size(), std::string("保存失败：").size() + bad.size() + 1) << "no reason given";
  EXPECT_EQ(m.icon, MsgIcon::kError);
  EXPECT_EQ(p.page->GetExamPath(), good);
  EXPECT_EQ(p.ui.title, "Vorn－当前考试：" + good);
  EXPECT_FALSE(fs::exists(bad));
}

TEST(ExamWorkbookTest, UnreadableFilesChangeNothing) {
  TempDir dir;
  const std::string garbage = dir.File("garbage.xls");
  // The temporary stream is destroyed at the end of this statement, which closes the file, so its
  // bytes are written before the load opens it.
  std::ofstream(garbage) << "not a workbook at all";
  const std::pair<std::string, std::string> cases[] = {
      {dir.File("missing.xls"), "加载EXCEL文件错误: 找不到文件"},
      {garbage, "加载EXCEL文件错误: 不是Excel文件"},
      {dir.Path(), "加载EXCEL文件错误: 是文件夹"},
  };
  for (const auto& [path, text] : cases) {
    SCOPED_TRACE(path);
    SetupPage p(PageSet::kAll);
    // Typed first, so that there is an exam to lose; the checks after the refused load look for
    // exactly these rows and totals.
    TypeExam(p);
    EXPECT_FALSE(p.page->LoadExamWorkbook(path));
    ASSERT_EQ(p.ui.messages.size(), 1u);
    EXPECT_EQ(p.ui.messages[0].text, text);
    EXPECT_EQ(p.ui.messages[0].caption, "加载考试");
    EXPECT_EQ(p.ui.messages[0].icon, MsgIcon::kError);
    EXPECT_EQ(p.def().ObjectiveItems().GetRowCount(), 4);
    EXPECT_EQ(p.page->FieldText(Field::kPaperTotal), "100.00");
    EXPECT_EQ(p.ui.title, "Vorn");
  }
}

TEST(ExamWorkbookTest, WrongSheetsAreRefusedBeforeAnythingIsReplaced) {
  TempDir dir;
  // One item worth 10 points with the key A. The typed exam also has 10 objective points, so the
  // total alone could not tell the two apart.
  const Sheet objective = With(kObjectiveHeader, {{1, 1, "A", 10, 4}});
  const Sheet subjective = With(kSubjectiveHeader, {{2, 1, 90}});
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Sheet>> sheets;
    const char* message;
  } cases[] = {
      {"first misnamed", {{"客观题", objective}, {"主观题标准", subjective}},
       "客观题设置应为第一个SHEET, 命名应为'客观题标准'!"},
      {"first is subjective", {{"主观题标准", subjective}, {"客观题标准", objective}},
       "客观题设置应为第一个SHEET, 命名应为'客观题标准'!"},
      {"second misnamed", {{"客观题标准", objective}, {"主观题标准 ", subjective}},
       "主观题设置应为第二个SHEET, 命名应为'主观题标准'!"},
      {"no second sheet", {{"客观题标准", objective}}, "主观题设置应为第二个SHEET, 命名应为'主观题标准'!"},
  };
  // Sheets are accepted by place and exact name together: the right names in swapped order are
  // refused, and so is a name with a trailing space. Both sheets must be checked before the first
  // one is taken over, since the later cases have a perfectly good objective sheet.
  for (const Case& c : cases) {
    const std::string path = dir.File(std::string(c.name) + ".xls");
    WriteExam(path, c.sheets);
    SetupPage p(PageSet::kAll);
    TypeExam(p);
    EXPECT_FALSE(p.page->LoadExamWorkbook(path)) << c.name;
    ASSERT_EQ(p.ui.messages.size(), 1u) << c.name;
    EXPECT_EQ(p.ui.messages[0].text, c.message);
    EXPECT_EQ(p.ui.messages[0].caption, "非法的Excel文件");
    EXPECT_EQ(p.ui.messages[0].icon, MsgIcon::kError);
    // Neither kind was replaced: the typed exam is whole.
    EXPECT_EQ(p.def().ObjectiveItems().GetRowCount(), 4) << c.name;
    // The key tells typed from loaded: B was typed, while the file holds A.
    EXPECT_EQ(p.def().ObjectiveItems().GetItemText(1, 2), "B") << c.name;
    EXPECT_EQ(p.page->FieldText(Field::kObjectiveTotal), "10.00") << c.name;
    EXPECT_EQ(p.page->GetExamPath(), "") << c.name;
  }
}

TEST(ExamWorkbookTest, GroupsAreRebuiltFromTheItemRows) {
  TempDir dir;
  const std::string path = dir.File("groups.xls");
  // Groups listed 1, 2, 1 and a subjective group before a lower one: every item must point at
  // its own group's row of the (ascending) group table.
  WriteExam(path, {{"客观题标准", With(kObjectiveHeader, {{1, 1, "A", 2, 4},
                                                          {2, 1, "B", 3, 4},
                                                          {1, 2, "C", 2.5, 4}})},
                   {"主观题标准", With(kSubjectiveHeader, {{9, 1, 10}, {8, 1, 20}, {9, 2, 5}})}});
  SetupPage p(PageSet::kAll);
  ASSERT_TRUE(p.page->LoadExamWorkbook(path));
  // Group 1 collects its first and third item, 2 + 2.5 = 4.50, although group 2 stands between
  // them in the sheet.
  EXPECT_EQ(DataRows(p.def().ObjectiveGroups()), (Rows{{"1", "2", "4.50"}, {"2", "1", "3.00"}}));
  EXPECT_EQ(GroupRows(p.def().ObjectiveItems()), (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(DataRows(p.def().SubjectiveGroups()), (Rows{{"8", "1", "20.00"}, {"9", "2", "15.00"}}));
  // The items keep the order of the file while the groups are sorted: group 9 comes first in the
  // sheet but has row 2 in the group table, behind group 8.
  EXPECT_EQ(GroupRows(p.def().SubjectiveItems()), (std::vector<int>{2, 1, 2}));
  // So an edited score refreshes the right group's total.
  p.Edit(p.def().ObjectiveItems(), 3, 3, "4");
  // The edited item is the third one, of group 1: 2 + 4 = 6.00. A link by order of appearance
  // would have changed group 2 instead.
  EXPECT_EQ(DataRows(p.def().ObjectiveGroups()), (Rows{{"1", "2", "6.00"}, {"2", "1", "3.00"}}));
  p.Edit(p.def().SubjectiveItems(), 3, 2, "1");
  EXPECT_EQ(DataRows(p.def().SubjectiveGroups()), (Rows{{"8", "1", "20.00"}, {"9", "2", "11.00"}}));
  // 6 + 3 objective and 20 + 11 subjective points.
  EXPECT_EQ(p.page->FieldText(Field::kPaperTotal), "40.00");
}

TEST(ExamWorkbookTest, EmptyAndNullCellsAndRowsWithoutGroup) {
  TempDir dir;
  const std::string path = dir.File("holes.xls");
  // The holes, one per row: a key stored as the text NULL with an absent option count, a row
  // without a group number, a key with blanks around it, and a group number that carries a mark.
  WriteExam(path, {{"客观题标准", With(kObjectiveHeader, {{1, 1, "NULL", 2, V()},
                                                          {V(), 7, "D", 9, 4},  // no group number
                                                          {1, 3, " C ", 2, 4},
                                                          {"*1", 4, "A", 2, 4}})},
                   {"主观题标准", kSubjectiveHeader}});
  SetupPage p(PageSet::kAll);
  ASSERT_TRUE(p.page->LoadExamWorkbook(path));
  // The row without a group adds no item, and its cells land nowhere; the rows after it keep
  // their own cells. A mark in a file never becomes part of a group number.
  EXPECT_EQ(DataRows(p.def().ObjectiveItems()), (Rows{{"1", "1", "", "2", ""},
                                                      {"1", "3", "C", "2", "4"},
                                                      {"1", "4", "A", "2", "4"}}));
  // Three items of 2 points each. The 9 points of the row without a group must not be counted.
  EXPECT_EQ(DataRows(p.def().ObjectiveGroups()), (Rows{{"1", "3", "6.00"}}));
  // A sheet with nothing but its header is valid and leaves just the header row of the table.
  EXPECT_EQ(p.def().SubjectiveItems().GetRowCount(), 1);
  EXPECT_EQ(p.page->FieldText(Field::kPaperTotal), "6.00");
}

TEST(ExamWorkbookTest, SettingsSheetNeedsExactlyNineRows) {
  TempDir dir;
  const Sheet objective = With(kObjectiveHeader, {{1, 1, "A", 50, 4}});
  const Sheet subjective = With(kSubjectiveHeader, {{2, 1, 50}});
  // In sheet order: group count and first number for objective, then for subjective; histogram
  // interval and segment count; pass line, excellence line, and the subjective segment count.
  const std::vector<V> nine = {1, 1, 1, 2, 10, 99, 55.5, 80, 3};
  std::vector<V> ten = nine;
  ten.push_back(1);
  std::vector<V> eight(nine.begin(), nine.end() - 1);
  struct Case {
    const char* name;
    std::vector<V> values;
    bool applied;
  } cases[] = {{"nine", nine, true}, {"ten", ten, false}, {"eight", eight, false}};
  for (const Case& c : cases) {
    const std::string path = dir.File(std::string(c.name) + ".xls");
    // The fourth sheet has an arbitrary name and is still read, so the settings are found by
    // place, unlike the first two sheets, whose names are checked.
    WriteExam(path, {{"客观题标准", objective}, {"主观题标准", subjective}, {"学生答案", {{"学号"}}},
                     {"随便", Settings(c.values)}});
    SetupPage p(PageSet::kAll);
    ASSERT_TRUE(p.page->LoadExamWorkbook(path)) << c.name;
    // A wrong number of rows is no error: the load succeeds in all three cases and the settings
    // are either taken as a whole or ignored as a whole. When taken, the segment count is (100 -
    // 55.5) / 10 = 4.45, rounded up to 5.
    if (c.applied) {
      EXPECT_EQ(p.page->FieldText(Field::kHistogramInterval), "10");
      EXPECT_EQ(p.page->FieldText(Field::kPassLine), "55.5");
      EXPECT_EQ(p.page->FieldText(Field::kExcellenceLine), "80");
      EXPECT_EQ(p.page->FieldText(Field::kSubjectiveSegmentCount), "3");
      // The stored 99 is replaced by the count for the loaded total, pass line and interval.
      EXPECT_EQ(p.page->FieldText(Field::kHistogramSegmentCount), "5");
    } else {
      EXPECT_EQ(p.page->FieldText(Field::kHistogramInterval), "5") << c.name;
      EXPECT_EQ(p.page->FieldText(Field::kPassLine), "60.00") << c.name;
      EXPECT_EQ(p.page->FieldText(Field::kExcellenceLine), "85.00") << c.name;
      // Without the sheet's values it is (100 - 60) / 5 = 8.
      EXPECT_EQ(p.page->FieldText(Field::kHistogramSegmentCount), "8") << c.name;
    }
  }
}

TEST(ExamWorkbookTest, LoadedNumberingIsKeptWhileTheSettingsAreAssigned) {
  TempDir dir;
  const std::string path = dir.File("numbering.xls");
  // The settings say 1 + 1 groups from 1 and 2; the sheets number otherwise. Neither side may
  // be renumbered by the settings.
  WriteExam(path, {{"客观题标准", With(kObjectiveHeader, {{4, 1, "A", 10, 4}, {4, 3, "B", 10, 4}})},
                   {"主观题标准", With(kSubjectiveHeader, {{7, "2-1", 40}, {9, 5, 40}})},
                   {"学生答案", {{"学号"}}},
                   {"考试信息", Settings({1, 1, 1, 2, 5, 8, 60, 85, 5})}});
  SetupPage p(PageSet::kAll);
  ASSERT_TRUE(p.page->LoadExamWorkbook(path));
  // Group 4 and the gap between items 1 and 3 come from the sheet. Had the assigned start number
  // of 1 taken effect, the group would have been renumbered.
  EXPECT_EQ(DataRows(p.def().ObjectiveItems()),
            (Rows{{"4", "1", "A", "10", "4"}, {"4", "3", "B", "10", "4"}}));
  EXPECT_EQ(DataRows(p.def().SubjectiveItems()), (Rows{{"7", "2-1", "40"}, {"9", "5", "40"}}));
  EXPECT_EQ(DataRows(p.def().SubjectiveGroups()), (Rows{{"7", "1", "40.00"}, {"9", "1", "40.00"}}));
  // The fields show what the settings sheet says, even where the tables disagree: one group from
  // number 2 here, against the groups 7 and 9 in the table.
  EXPECT_EQ(p.page->FieldText(Field::kSubjectiveGroupCount), "1");
  EXPECT_EQ(p.page->FieldText(Field::kSubjectiveStartNumber), "2");
  // Once loaded, the fields react again as usual.
  p.page->SetFieldText(Field::kSubjectiveStartNumber, "5");
  // The change now rebuilds the groups from the fields: a count of 1 starting at 5 leaves a single
  // group, so group 9 goes with its item.
  EXPECT_EQ(DataRows(p.def().SubjectiveGroups()), (Rows{{"5", "1", "40.00"}}));
}

TEST(ExamWorkbookTest, InvalidLoadedDefinitionIsReportedAsAWarning) {
  TempDir dir;
  const std::string path = dir.File("clash.xls");
  // The objective and the subjective sheet both use group number 2.
  WriteExam(path, {{"客观题标准", With(kObjectiveHeader, {{2, 1, "A", 50, 4}})},
                   {"主观题标准", With(kSubjectiveHeader, {{2, 2, 50}})},
                   {"学生答案", {{"学号"}}}});
  SetupPage p(PageSet::kAll);
  // A clash does not stop a load, so that the exam can be corrected on the page. It is announced
  // with a warning and no question, while a save of the same definition asks first.
  EXPECT_TRUE(p.page->LoadExamWorkbook(path));
  ASSERT_EQ(p.ui.messages.size(), 1u);
  EXPECT_EQ(p.ui.messages[0].text, "大题号 2 存在重复");
  EXPECT_EQ(p.ui.messages[0].caption, "主观题设置有误");
  EXPECT_EQ(p.ui.messages[0].icon, MsgIcon::kWarning);
  EXPECT_EQ(p.page->GetExamPath(), path);
  EXPECT_EQ(p.page->FieldText(Field::kPaperTotal), "100.00");
}

TEST(ExamWorkbookTest, MarksAreNotSavedAndTypedAnswersAreNormalised) {
  TempDir dir;
  const std::string path = dir.File("marks.xls");
  {
    SetupPage p(PageSet::kAll);
    TypeExam(p);
    p.Edit(p.def().ObjectiveItems(), 2, 2, "ca");
    p.Edit(p.def().ObjectiveItems(), 3, 2, "F");  // five options: F is invalid
    // The mark for an invalid key is a star in the group number cell, not in the key cell, so a
    // plain copy of the table would write *2 as the group.
    ASSERT_EQ(p.def().ObjectiveItems().GetItemText(3, 0), "*2");
    ASSERT_TRUE(p.page->SaveExamWorkbookTo(path));
    XlsWorkbook book;
    ASSERT_TRUE(book.OpenFile(path));
    // Rows and columns of the sheet match those of the item table, header included, so (3, 0) is
    // the cell that shows the star on the page.
    EXPECT_EQ(ExamCellText(book.SheetAt(0)->FindCell(3, 0)), "2");
    // Typed as ca: the page raises the case and sorts the letters before the key is stored.
    EXPECT_EQ(ExamCellText(book.SheetAt(0)->FindCell(2, 2)), "AC");
    EXPECT_EQ(ExamCellText(book.SheetAt(2)->FindCell(0, 3)), "002-001");
  }
  SetupPage q(PageSet::kAll);
  ASSERT_TRUE(q.page->LoadExamWorkbook(path));
  // The invalid F comes back unchanged and without a star, and the next check finds its colour
  // plain: loading does not mark keys the way typing does.
  EXPECT_EQ(DataRows(q.def().ObjectiveItems())[2], (std::vector<std::string>{"2", "1", "F", "5", "5"}));
  EXPECT_EQ(q.def().ObjectiveItems().GetItemBkColour(3, 2), kDefaultColour);
}

TEST(ExamWorkbookTest, LoadedKeysStayAsStored) {
  TempDir dir;
  const std::string path = dir.File("keys.xls");
  WriteExam(path, {{"客观题标准", With(kObjectiveHeader, {{1, 1, "db", 50, 4}})},
                   {"主观题标准", With(kSubjectiveHeader, {{2, 1, 50}})}});
  SetupPage p(PageSet::kAll);
  ASSERT_TRUE(p.page->LoadExamWorkbook(path));
  // Neither raised nor sorted. The rule that makes AC out of ca applies to typing, and a load must
  // not alter the keys of a file.
  EXPECT_EQ(p.def().ObjectiveItems().GetItemText(1, 2), "db");
}

TEST(ExamWorkbookTest, LoadHandsTheExamToTheOtherPages) {
  TempDir dir;
  const std::string saved = dir.File("students.xls");
  SetupPage p(PageSet::kAll);
  ASSERT_TRUE(p.page->LoadExamWorkbook(kFixtures + "exam_xlwt.xls"));
  // The streamed text is evaluated only on failure, so the first message is not touched while the
  // list is empty.
  ASSERT_TRUE(p.ui.messages.empty()) << p.ui.messages[0].text;
  const GridTable& answers = p.fw.FindPageAs<GradingPage>(kPageGrading)->AnswerTable();
  // Four header rows, then 20 students; row 4 is therefore the first student and row 7 the fourth.
  ASSERT_EQ(answers.GetRowCount(), 4 + 20);
  EXPECT_EQ(answers.GetItemText(0, 1), "001-001");
  EXPECT_EQ(answers.GetItemText(3, 11), "ABC");
  EXPECT_EQ(answers.GetItemText(7, 0), "007");
  // Typing on the entry page, then loading, leaves no stale form behind.
  ASSERT_TRUE(p.fw.ExecuteCommand(Command::GoEntry));
  AnswerEntryPage* input = p.fw.FindPageAs<AnswerEntryPage>(kPageEntry);
  // The form must hold something before the second load, or finding it empty afterwards would
  // prove nothing.
  ASSERT_GT(input->Form().GetRowCount(), 1);
  ASSERT_TRUE(p.page->SaveExamWorkbookTo(saved));
  ASSERT_TRUE(p.page->LoadExamWorkbook(saved));
  EXPECT_EQ(input->Form().GetRowCount(), 1);
  // The examination number 007 survives the save as typed.
  EXPECT_EQ(answers.GetRowCount(), 4 + 20);
  // The cell rule for numbers would store 007 as 7, so examination numbers have to be saved in a
  // way that keeps their zeros.
  EXPECT_EQ(answers.GetItemText(7, 0), "007");
  EXPECT_EQ(answers.GetItemText(4, 0), "2024001");
}

TEST(ExamWorkbookTest, WorkbooksOfOtherPrograms) {
  for (const char* name : {"exam_xlwt.xls", "exam_libreoffice.xls", "exam_gnumeric.xls",
                           "exam_sheetjs.xls", "exam_sheetjs_sst.xls"}) {
    // Just the setup page, so the answer sheets of these files have no page to go to; the load
    // must still succeed without a message.
    SetupPage p;
    ASSERT_TRUE(p.page->LoadExamWorkbook(kFixtures + name)) << name;
    EXPECT_TRUE(p.ui.messages.empty()) << name;
    const GridTable& o = p.def().ObjectiveItems();
    ASSERT_EQ(o.GetRowCount(), 16) << name;
    EXPECT_EQ(DataRows(o)[0], (std::vector<std::string>{"1", "1", "B", "2", "4"})) << name;
    EXPECT_EQ(DataRows(o)[14], (std::vector<std::string>{"2", "5", "CD", "3", "4"})) << name;
    // Ten items of 2 points and five of 3. With 65 subjective points this makes the 100.00 checked
    // below.
    EXPECT_EQ(DataRows(p.def().ObjectiveGroups()), (Rows{{"1", "10", "20.00"}, {"2", "5", "15.00"}}))
        << name;
    EXPECT_EQ(DataRows(p.def().SubjectiveItems()),
              (Rows{{"3", "1", "10"}, {"3", "2", "12.5"}, {"3", "3", "12.5"}, {"4", "1", "30"}}))
        << name;
    EXPECT_EQ(p.page->FieldText(Field::kPaperTotal), "100.00") << name;
    EXPECT_EQ(p.page->FieldText(Field::kSubjectiveStartNumber), "3") << name;
    EXPECT_EQ(p.page->FieldText(Field::kHistogramInterval), "10") << name;
    EXPECT_EQ(p.page->FieldText(Field::kPassLine), "60") << name;
    // (100 - 60) / 10 = 4, from the three values above.
    EXPECT_EQ(p.page->FieldText(Field::kHistogramSegmentCount), "4") << name;
  }
}

TEST(ExamWorkbookTest, TheSmallRealExamLoads) {
  SetupPage p(PageSet::kAll);
  ASSERT_TRUE(p.page->LoadExamWorkbook(kFixtures + "exam-small.xls"));
  EXPECT_TRUE(p.ui.messages.empty());
  // The header row and 15 items; the subjective table below has 4 items.
  EXPECT_EQ(p.def().ObjectiveItems().GetRowCount(), 16);
  EXPECT_EQ(p.def().SubjectiveItems().GetRowCount(), 5);
  EXPECT_EQ(p.page->FieldText(Field::kHistogramSegmentCount), "8");
  // The same four header rows as in the other fixture, then 30 students.
  EXPECT_EQ(p.fw.FindPageAs<GradingPage>(kPageGrading)->AnswerTable().GetRowCount(), 4 + 30);
  EXPECT_EQ(p.ui.title, "Vorn－当前考试：" + kFixtures + "exam-small.xls");
}

}  // namespace
}  // namespace vorn
