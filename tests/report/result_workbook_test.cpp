// The result workbook and __Tmp: the cell rule, which rows of each table go in, the report
// tables, and the files read back cell by cell.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/grid_table.h"
#include "common/text.h"
#include "exam/exam_workbook.h"
#include "exam/workbook_file.h"
#include "report/result_workbook.h"
#include "support/test_files.h"
#include "xls/xls_workbook.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// A grid table from rows of texts (header first, one fixed row).
void Fill(GridTable& t, const std::vector<std::vector<std::string>>& rows) {
  // The widest row sets the column count, so rows may be shorter than the header, as the dashed
  // separators are. Their remaining cells are not set, and the sheet writer is later expected to
  // leave such cells out.
  std::size_t cols = 0;
  for (const auto& r : rows) cols = std::max(cols, r.size());
  t.SetColumnCount(static_cast<int>(cols));
  t.SetRowCount(static_cast<int>(rows.size()));
  t.SetFixedRowCount(1);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      t.SetItemText(static_cast<int>(r), static_cast<int>(c), rows[r][c]);
}

// "int:12", "real:85.5", "text:abc" or "empty" for a cell read back.
std::string Describe(const XlsWorksheet* sheet, unsigned row, unsigned col) {
  // A missing sheet, a missing cell and a blank one all read as empty, so a test expecting empty
  // should also check that the sheet exists, as the sheet counts do.
  const XlsCell* c = sheet ? sheet->FindCell(row, col) : nullptr;
  if (!c || c->IsEmpty()) return "empty";
  switch (c->Kind()) {
    case XlsCellKind::Int:
      return "int:" + std::to_string(c->AsInt());
    case XlsCellKind::Double:
      return "real:" + FormatG17(c->AsDouble());
    case XlsCellKind::WideText:
      return "text:" + Utf16ToUtf8(*c->AsWideText());
    case XlsCellKind::Text:
      // Kept apart from wide text on purpose: an expected "text:" thus also proves that the string
      // was stored as UTF-16.
      return "narrow:" + *c->AsText();
    default:
      return "empty";
  }
}

// Uses the same tags as the overload for cells read back, so the expected strings for the rule and
// for the written file look alike.
std::string Describe(const ExportCell& c) {
  switch (c.kind) {
    case ExportCellKind::kInt:
      return "int:" + std::to_string(c.int_value);
    case ExportCellKind::kReal:
      return "real:" + FormatG17(c.real_value);
    case ExportCellKind::kText:
      return "text:" + c.text;
  }
  return "?";
}

TEST(ExportCellRule, NumbersTextsAndExaminationNumbers) {
  struct Case {
    std::string text;
    bool identifier;
    std::string expected;
  };
  // Only digits with at most one point count as a number; a sign, a percent sign or an exponent
  // keeps the text. Whole values within 32 bits become int, so 65.00 is int 65 and 2147483648 is
  // already real. As an identifier, 007 stays text to keep its zeros, while 0 and 0.5 are numbers,
  // and more than 15 digits stay text because a double may not hold them exactly. Four hundred
  // nines exceed the range of a double and stay text.
  const std::vector<Case> cases = {
      {"100", false, "int:100"},
      {"85.50", false, "real:85.5"},
      {"65.00", false, "int:65"},
      {"-1.00", false, "text:-1.00"},
      {"-0.25", false, "text:-0.25"},
      {"66.67%", false, "text:66.67%"},
      {"<60", false, "text:<60"},
      {"[60-64)", false, "text:[60-64)"},
      {"1e5", false, "text:1e5"},
      {"", false, "int:0"},
      {"012", false, "int:12"},
      {"2024001", true, "int:2024001"},
      {"007", true, "text:007"},
      {"00", true, "text:00"},
      {"0", true, "int:0"},
      {"0.5", true, "real:0.5"},
      {"123456789012345", true, "real:123456789012345"},
      {"1234567890123456", true, "text:1234567890123456"},
      {"1234567890123456", false, "real:1234567890123456"},
      // 32-bit range first: no wrap-around into a negative integer.
      {"2147483647", false, "int:2147483647"},
      {"2147483648", false, "real:2147483648"},
      {"4294967296", false, "real:4294967296"},
      {"99999999999", true, "real:99999999999"},
      {"999999999999999", false, "real:999999999999999"},
      {"12.", false, "int:12"},
      {".", false, "int:0"},
      {std::string(400, '9'), false, "text:" + std::string(400, '9')},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(ExportCellValue(c.text, c.identifier)), c.expected) << c.text << " id=" << c.identifier;
}

// Student i, counted from zero, gets number 2024001 + i and so sits in row i + 1; the row-limit
// test uses this to find the last student. The statistics add 20 rows with just a label and
// "1.00", the dashed one included, so they are shorter than the seven headings.
std::vector<std::vector<std::string>> ScoreRows(int students, bool with_statistics) {
  std::vector<std::vector<std::string>> rows = {{"学号", "客观题得分", "比例", "主观题得分", "比例", "总分", "名次"}};
  for (int i = 0; i < students; ++i)
    rows.push_back({std::to_string(2024001 + i), "30.00", "50.00%", "30.00", "50.00%", "60.00", "1"});
  if (with_statistics)
    for (const char* h : {"----------", "统计人数", "平均分", "最高分", "最低分", "及格分", "及格率", "及格人数",
                          "不及格率", "不及格人数", "优秀分", "优秀率", "优秀人数", "方  差", "标准差", "中位数",
                          "第5%分位数", "第95%分位数", "试卷难度", "试卷区分度"})
      rows.push_back({h, "1.00"});
  return rows;
}

TEST(ResultSheetRows, OnlyStatisticsAndSummaryRowsThatExistAreCut) {
  GridTable score;
  Fill(score, ScoreRows(3, true));
  // Of the 20 statistics rows the first five stay and the 15 from 及格分 on are cut, which gives 9.
  EXPECT_EQ(ScoreSheetRowCount(score), 1 + 3 + 5);  // header, students, ---------- .. 最低分

  GridTable header_only;
  Fill(header_only, ScoreRows(0, false));
  // Cutting a fixed 15 rows would go below zero here; a table without statistics must keep its
  // header.
  EXPECT_EQ(ScoreSheetRowCount(header_only), 1);

  GridTable objective;
  Fill(objective, {{"题号", "标准答案", "难度系数", "区分度"},
                   {"001-001", "A", "0.50", "0.40"},
                   {"-----"},
                   {"难度系数", "0.50"},
                   {"区分度", "0.40"}});
  // The objective sheet loses only its last summary row, 区分度: five rows become four. 难度系数 stays.
  EXPECT_EQ(ObjectiveSheetRowCount(objective), 4);
  GridTable no_objective;
  Fill(no_objective, {{"题号", "标准答案", "选项个数", "统计人数"}});
  EXPECT_EQ(ObjectiveSheetRowCount(no_objective), 1);

  GridTable subjective;
  Fill(subjective, {{"题号", "本题总分", "难度系数", "区分度"},
                    {"003-001", "10", "0.45", "0.46"},
                    {"-----"},
                    {"难度系数", "0.45"},
                    {"区分度", "0.46"}});
  // The subjective sheet loses both summary rows and keeps the dashes, so the same five rows
  // become three.
  EXPECT_EQ(SubjectiveSheetRowCount(subjective), 3);
  GridTable no_subjective;
  Fill(no_subjective, {{"题号", "本题总分", "统计人数"}});
  EXPECT_EQ(SubjectiveSheetRowCount(no_subjective), 1);
}

// The bars run down the left half first, which takes the larger part: with nine bars h is 5, and
// bar i stands beside bar i + 5. Percentages use the base of 45, so 6 students give 13.3%. The
// last row has no right-hand bar and ends after three cells instead of being padded.
TEST(DistributionTable, NineBarsFillFiveAndFourRows) {
  std::vector<ReportBar> bars;
  for (int i = 1; i <= 9; ++i) bars.push_back({"b" + std::to_string(i), static_cast<double>(i)});
  const TextTable t = DistributionTable(bars, 45);
  ASSERT_EQ(t.size(), 6u);  // the report's row count: h + 1
  EXPECT_EQ(t[0], (std::vector<std::string>{"分数段", "人数", "百分比", "分数段", "人数", "百分比"}));
  EXPECT_EQ(t[1], (std::vector<std::string>{"b1", "1", "2.2%", "b6", "6", "13.3%"}));
  EXPECT_EQ(t[4], (std::vector<std::string>{"b4", "4", "8.9%", "b9", "9", "20.0%"}));
  EXPECT_EQ(t[5], (std::vector<std::string>{"b5", "5", "11.1%"}));
}

TEST(DistributionTable, NoBarsGiveTheHeaderAndABaseOfZeroCountsAsOne) {
  EXPECT_EQ(DistributionTable({}, 0).size(), 1u);
  // The count is cut to a whole number, 2.7 to 2, but the percentage comes from the uncut value:
  // 2.7 / 1 gives 270.0%. Taking a base of zero as one avoids a division by zero.
  const TextTable t = DistributionTable({{"<60", 2.7}}, 0);
  EXPECT_EQ(t[1], (std::vector<std::string>{"<60", "2", "270.0%"}));
}

TEST(IndicatorTable, FourRowsOfTwoEntriesFromAFullList) {
  // The numbers in the labels are list positions, so the expected rows show directly which entry
  // goes where: 2 beside 12, 3 beside 11, 4 beside 14, 13 beside 15. In the list of the report
  // script test the first pair is 平均分 and 标准差, so a change to the order of the statistics changes
  // this table's meaning.
  std::vector<std::pair<std::string, std::string>> list;
  for (int i = 0; i < 18; ++i) list.push_back({"L" + std::to_string(i), "V" + std::to_string(i)});
  const TextTable t = IndicatorTable(list);
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[1], (std::vector<std::string>{"L2", "V2", "L12", "V12"}));
  EXPECT_EQ(t[2], (std::vector<std::string>{"L3", "V3", "L11", "V11"}));
  EXPECT_EQ(t[3], (std::vector<std::string>{"L4", "V4", "L14", "V14"}));
  EXPECT_EQ(t[4], (std::vector<std::string>{"L13", "V13", "L15", "V15"}));
  // Entry 15 is the highest one used. A list of 15 ends at index 14, and the table then falls back
  // to its header instead of showing some of the rows.
  list.resize(15);
  EXPECT_EQ(IndicatorTable(list).size(), 1u);
}

TEST(DifficultyTable, ObjectiveItemsWinAndLabelsAreSortedAsBytes) {
  GridTable objective, subjective;
  Fill(objective, {{"题号", "x", "难度系数", "区分度"},
                   {"002-001", "B", "0.30", "0.20"},
                   {"001-001", "A", "0.10", "0.11"},
                   {"001-002", "C", "0.12", "0.13"},
                   {"-----"},
                   {"难度系数", "0.17"},
                   {"区分度", "0.15"}});
  Fill(subjective, {{"题号", "本题总分", "难度系数", "区分度"},
                    {"002-001", "10", "0.99", "0.98"},
                    {"003-001", "10", "0.40", "0.41"},
                    {"-----"},
                    {"难度系数", "0.70"},
                    {"区分度", "0.70"}});
  // 002-001 is in both tables and keeps the objective 0.30, not the subjective 0.99. That leaves
  // four distinct items, and the rows from the dashes on are not items. After sorting, the first
  // two fill the left half and the other two the right, so row i stands beside item i + 2.
  const TextTable t = DifficultyTable(&objective, &subjective);
  ASSERT_EQ(t.size(), 3u);  // four items, g = 2
  EXPECT_EQ(t[1], (std::vector<std::string>{"001-001", "0.10", "0.11", "002-001", "0.30", "0.20"}));
  EXPECT_EQ(t[2], (std::vector<std::string>{"001-002", "0.12", "0.13", "003-001", "0.40", "0.41"}));
  // Null tables are allowed and give the header alone.
  EXPECT_EQ(DifficultyTable(nullptr, nullptr).size(), 1u);
}

// The folder name differs from that of the other result tests, so the two fixtures do not delete
// each other's files.
class ResultFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::FreshTestFolder("vorn-result"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Follows the cell rule and the row cuts through to a real file. The two changed score cells cover
// a number with leading zeros and a total that is not whole.
TEST_F(ResultFiles, ResultWorkbookReadBackCellByCell) {
  GridTable score, objective, subjective;
  auto rows = ScoreRows(2, true);
  rows[1][0] = "007";
  rows[2][5] = "85.50";
  Fill(score, rows);
  Fill(objective, {{"题号", "正确率", "难度系数", "区分度"},
                   {"001-001", "63.33%", "0.50", "-0.25"},
                   {"-----"},
                   {"难度系数", "0.50"},
                   {"区分度", "-0.25"}});
  Fill(subjective, {{"题号", "本题总分"}});
  const std::string path = (dir_ / "期中-统计结果.xls").string();
  std::string error;
  // The sheets come out in the order of the arguments: score, objective, subjective.
  ASSERT_TRUE(WriteResultWorkbook(path, &score, &objective, &subjective, error)) << error;

  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(path));
  ASSERT_EQ(book.SheetCount(), 3u);
  EXPECT_EQ(book.SheetNameUtf8(0), "主观性试题和客观性试题得分情况");
  EXPECT_EQ(book.SheetNameUtf8(1), "客观题分析");
  EXPECT_EQ(book.SheetNameUtf8(2), "主观题分析");

  const XlsWorksheet* s0 = book.SheetAt(0);
  EXPECT_EQ(s0->RowCount(), 8u);  // header, 2 students, 5 statistics rows
  EXPECT_EQ(Describe(s0, 0, 0), "text:学号");
  EXPECT_EQ(Describe(s0, 0, 6), "text:名次");
  EXPECT_EQ(Describe(s0, 1, 0), "text:007");
  EXPECT_EQ(Describe(s0, 1, 1), "int:30");
  EXPECT_EQ(Describe(s0, 1, 2), "text:50.00%");
  // An ordinary student number is stored as an integer, unlike the 007 in the row above it.
  EXPECT_EQ(Describe(s0, 2, 0), "int:2024002");
  EXPECT_EQ(Describe(s0, 2, 5), "real:85.5");
  EXPECT_EQ(Describe(s0, 3, 0), "text:----------");
  EXPECT_EQ(Describe(s0, 3, 1), "int:1");  // "1.00" is whole
  EXPECT_EQ(Describe(s0, 7, 0), "text:最低分");
  EXPECT_EQ(Describe(s0, 7, 2), "empty");  // empty cells are not written
  EXPECT_EQ(Describe(s0, 8, 0), "empty");

  const XlsWorksheet* s1 = book.SheetAt(1);
  // Five table rows without the last summary row, which is why 难度系数 is the last label on this
  // sheet.
  EXPECT_EQ(s1->RowCount(), 4u);
  // A negative coefficient stays text, since the cell rule takes no sign.
  EXPECT_EQ(Describe(s1, 1, 3), "text:-0.25");
  EXPECT_EQ(Describe(s1, 3, 0), "text:难度系数");
  EXPECT_EQ(Describe(s1, 3, 1), "real:0.5");

  const XlsWorksheet* s2 = book.SheetAt(2);
  EXPECT_EQ(s2->RowCount(), 1u);  // header kept although the table has no items
  EXPECT_EQ(Describe(s2, 0, 1), "text:本题总分");
}

// The score table on screen shows the roster's 姓名 and 班级 after its seven columns; the
// score sheet keeps the seven, in either format.
TEST_F(ResultFiles, ScoreSheetKeepsSevenColumnsOfATableWithRosterColumns) {
  GridTable score;
  auto rows = ScoreRows(2, true);
  // The roster columns are added to the header and the students but not to the statistics rows.
  // One class is a plain number and the other a text, so extra columns would show up through
  // either kind of cell.
  rows[0].insert(rows[0].end(), {"姓名", "班级"});
  rows[1].insert(rows[1].end(), {"张三", "3"});
  rows[2].insert(rows[2].end(), {"李四", "高一(2)班"});
  Fill(score, rows);
  for (const char* name : {"r.xls", "r.xlsx"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir_ / name).string();
    std::string error;
    ASSERT_TRUE(WriteResultWorkbook(path, &score, nullptr, nullptr, error)) << error;
    WorkbookStatus status;
    std::unique_ptr<WorkbookSource> book = OpenWorkbookFile(path, status);
    ASSERT_TRUE(book) << status.detail;
    // Records the highest column seen plus one, as a column count. Both callbacks are needed
    // because a sheet mixes numbers and texts; returning true lets the reading go on. If no cell
    // arrives the count stays 0 and the check for seven fails.
    struct Widest : SheetVisitor {
      std::uint32_t columns = 0;
      bool OnNumber(std::uint32_t, std::uint32_t c, double, CellKind) override { return Seen(c); }
      bool OnText(std::uint32_t, std::uint32_t c, std::string_view, CellKind) override { return Seen(c); }
      bool Seen(std::uint32_t c) {
        columns = std::max(columns, c + 1);
        return true;
      }
    } widest;
    ASSERT_TRUE(book->ReadSheet(0, widest).ok());
    EXPECT_EQ(widest.columns, 7u);
  }
}

// Null pages do not shift the others: three sheets are still written, and the sheet of a missing
// page has not even a header.
TEST_F(ResultFiles, MissingPagesLeaveTheirSheetsEmpty) {
  const std::string path = (dir_ / "r.xls").string();
  std::string error;
  ASSERT_TRUE(WriteResultWorkbook(path, nullptr, nullptr, nullptr, error)) << error;
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(path));
  ASSERT_EQ(book.SheetCount(), 3u);
  EXPECT_EQ(Describe(book.SheetAt(0), 0, 0), "empty");
}

TEST_F(ResultFiles, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  GridTable score;
  Fill(score, ScoreRows(1, true));
  std::string error;
  SaveFailure failure;
  // The failure argument is optional; it gives the cause as a value beside the text shown to the
  // user, and the second write below does without it.
  EXPECT_FALSE(WriteResultWorkbook((dir_ / "no-folder" / "r.xls").string(), &score, nullptr, nullptr, error, &failure));
  EXPECT_EQ(error, "文件夹不存在");
  EXPECT_EQ(failure.cause, SaveCause::kFolderMissing);

  // A folder in the way of the file: the write fails, the folder is untouched.
  const fs::path blocked = dir_ / "blocked.xls";
  // The folder is given a subfolder so that the last check can tell that neither the folder nor
  // its contents were removed or replaced.
  fs::create_directories(blocked / "inside");
  // Cleared so that the text checked next can come only from the second write.
  error.clear();
  EXPECT_FALSE(WriteResultWorkbook(blocked.string(), &score, nullptr, nullptr, error));
  EXPECT_EQ(error, "已有同名的文件夹");
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
}

TEST_F(ResultFiles, AnExcel97SheetTakesEveryStudentOrIsRefused) {
  struct Case {
    int students;
    const char* name;
    bool written;
    std::uint32_t rows;  // of the score sheet read back
  } cases[] = {
      {65535, "r.xls", true, 65536},     // every student; the statistics rows end with the sheet
      {65536, "r.xls", false, 0},
      {65536, "r.xlsx", true, 65536 + 1 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.students) + " " + c.name);
    GridTable score;
    Fill(score, ScoreRows(c.students, true));
    const std::string path = (dir_ / c.name).string();
    // The first two cases share the name r.xls. Without the removal the first case's file would
    // still be there, and the check that a refused write leaves no file would fail.
    fs::remove(path);
    std::string error;
    ASSERT_EQ(WriteResultWorkbook(path, &score, nullptr, nullptr, error), c.written) << error;
    if (!c.written) {
      EXPECT_EQ(error, "学生人数超过Excel 97-2003工作表的上限, 请保存为.xlsx文件");
      EXPECT_FALSE(fs::exists(path));
      continue;
    }
    WorkbookStatus status;
    std::unique_ptr<WorkbookSource> source = OpenWorkbookFile(path, status);
    ASSERT_TRUE(source) << WorkbookErrorText(status.error);
    SheetTexts sheet;
    ASSERT_TRUE(ReadSheetTexts(*source, 0, sheet, 1).ok());
    EXPECT_EQ(sheet.RowCount(), c.rows);
    // With the header in row 0, row c.students holds the last student: for 65535 students that is
    // 2089535. A match shows that no student was lost at the end.
    EXPECT_EQ(sheet.Text(static_cast<std::uint32_t>(c.students), 0), std::to_string(2024000 + c.students));
  }
}

TEST_F(ResultFiles, TmpWorkbookHasTheThreeReportSheetsInOrder) {
  ReportSources src;
  src.bars = {{"<60", 1}, {"[60-64)", 2}, {"[94-100)", 1}};
  src.percentage_base = 4;
  // Entry i has the value i * 1.25, so a value read back tells its position: 2.5 is entry 2 and
  // 13.75 entry 11.
  for (int i = 0; i < 18; ++i) src.statistics.push_back({"L" + std::to_string(i), FormatFixed(i * 1.25, 2)});
  src.student_count = 4;
  const ReportData data = BuildReportData(src);
  // The paper's own figures are entries 16 and 17, the same two that the report script types at
  // its end; 17 * 1.25 is 21.25.
  EXPECT_EQ(data.paper_difficulty.first, "L16");
  EXPECT_EQ(data.paper_discrimination.second, "21.25");

  // The name has no extension, yet the file is an .xls workbook: it is opened below with the same
  // reader as the .xls results.
  const std::string path = (dir_ / "__Tmp").string();
  std::string error;
  ASSERT_TRUE(WriteTmpWorkbook(path, data, error)) << error;
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(path));
  ASSERT_EQ(book.SheetCount(), 3u);
  EXPECT_EQ(book.SheetNameUtf8(0), "成绩分布情况");
  EXPECT_EQ(book.SheetNameUtf8(1), "统计指标分析");
  EXPECT_EQ(book.SheetNameUtf8(2), "试题难度、区分度分析");
  const XlsWorksheet* dist = book.SheetAt(0);
  EXPECT_EQ(Describe(dist, 1, 0), "text:<60");
  EXPECT_EQ(Describe(dist, 1, 1), "int:1");
  // One student of the base of 4 gives 25.0%, stored as text because of the percent sign.
  EXPECT_EQ(Describe(dist, 1, 2), "text:25.0%");
  EXPECT_EQ(Describe(dist, 1, 3), "text:[94-100)");
  // Three bars split into two on the left and one on the right, so the second row has no
  // right-hand half.
  EXPECT_EQ(Describe(dist, 2, 3), "empty");
  const XlsWorksheet* ind = book.SheetAt(1);
  EXPECT_EQ(Describe(ind, 1, 0), "text:L2");
  EXPECT_EQ(Describe(ind, 1, 1), "real:2.5");
  EXPECT_EQ(Describe(ind, 2, 3), "real:13.75");
  // The sources name no item tables, so this sheet holds only the headings, the last of them in
  // column 5.
  EXPECT_EQ(Describe(book.SheetAt(2), 0, 5), "text:区分度");
}

}  // namespace
}  // namespace vorn
