// 导入答案 through the pages: a sheet read by its headers in every format a teacher has, the
// preview before anything changes, and the names and classes kept with the exam.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "exam/answer_import.h"
#include "exam/answer_table.h"
#include "exam/roster_sheet.h"
#include "exam/workbook_file.h"
#include "pages/grading_page.h"
#include "pages/paper_setup_page.h"
#include "pages/score_table_page.h"
#include "pages/exam_test_util.h"
#include "support/test_files.h"
#include "xls/xls_sink.h"
#include "xlsx/xlsx_writer.h"

namespace vorn {
namespace {

using Rows = std::vector<std::vector<std::string>>;
namespace fs = std::filesystem;

// The exam each fixture test starts from: 40 students with answers and no roster, so names found
// later can only come from an import.
const std::string kSample = std::string(VORN_SOURCE_DIR) + "/examples/高一数学期中考试.xls";
const std::string kTextFixtures = std::string(VORN_TEST_DATA) + "/fixtures/text/";

std::string Join(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += (out.empty() ? "" : " | ") + t;
  return out;
}

// A cell a spreadsheet would hold as a number: no leading zero, digits and one point.
bool LooksNumeric(const std::string& t) {
  // Keeps "0101" a text, because a number cell would lose the leading zero. "0" alone counts as a
  // number; an empty text, ".5" and "0.5" do not and are written as texts.
  if (t.empty() || t[0] == '0' || t[0] == '.') return t == "0";
  return std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
         std::count(t.begin(), t.end(), '.') <= 1;
}

// Writes `rows` as the first sheet of a file of the format its extension names.
void WriteSheet(const fs::path& path, const Rows& rows) {
  // The extension picks the writer: .csv and .txt are written by hand, .xlsx and anything else
  // through a workbook sink. The function returns void because the fatal ASSERT macros need that,
  // and such a failure leaves this helper only, not the calling test.
  const std::string ext = path.extension().string();
  if (ext == ".csv" || ext == ".txt") {
    const char sep = ext == ".csv" ? ',' : '\t';
    std::ofstream out(path, std::ios::binary);
    for (const auto& row : rows) {
      // Cells are written without quoting, so texts passed here must hold no separator, quote or
      // line break.
      for (std::size_t c = 0; c < row.size(); ++c) out << (c ? std::string(1, sep) : "") << row[c];
      out << "\n";
    }
    return;
  }
  std::unique_ptr<WorkbookSink> sink;
  if (ext == ".xlsx") sink = std::make_unique<XlsxWorkbookSink>(path.string());
  else sink = std::make_unique<XlsWorkbookSink>(path.string());
  ASSERT_TRUE(sink->AddSheet("答案"));
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& t = rows[r][c];
      // Empty cells are left out of the workbook instead of being written as empty texts, so the
      // import also has to cope with cells that do not exist.
      if (t.empty()) continue;
      const auto row = static_cast<std::uint32_t>(r), col = static_cast<std::uint32_t>(c);
      // Number-like texts become real number cells, as in a sheet typed by hand. The import must
      // turn them back into the same text for the comparisons to hold.
      ASSERT_TRUE(LooksNumeric(t) ? sink->WriteNumber(row, col, RealValue(t)) : sink->WriteText(row, col, t));
    }
  ASSERT_TRUE(sink->Finish());
}

// "001-012" as a teacher types it: "1-12".
std::string ShortKey(const std::string& key) {
  // Going through integers drops the leading zeros of both halves. The key must contain a dash.
  const std::size_t dash = key.find('-');
  return FormatInt(IntValue(key.substr(0, dash))) + "-" + FormatInt(IntValue(key.substr(dash + 1)));
}

// Copies the rows below the headers into strings. The cell views belong to the table, so a
// comparison with an earlier state needs this copy of its own.
Rows StudentRows(const GridTable& t) {
  Rows rows;
  for (int r = kAnswerHeaderRows; r < t.GetRowCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < t.GetColumnCount(); ++c) row.emplace_back(t.ItemTextView(r, c));
    rows.push_back(row);
  }
  return rows;
}

// Works on its own copy of the rows. The minimum only ever cuts: a row shorter than n stays as it
// is and is not padded with empty cells.
Rows FirstColumns(Rows rows, std::size_t n) {
  for (auto& row : rows) row.resize(std::min(row.size(), n));
  return rows;
}

class AnswerImportTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may use grading_ without
  // checking it. The grading page is made active because the commands for import and paste depend
  // on the page in front.
  void SetUp() override {
    dir_ = testing::FreshTestFolder("vorn-import");
    ASSERT_TRUE(exam_.page->LoadExamWorkbook(kSample));
    grading_ = exam_.fw.FindPageAs<GradingPage>(kPageGrading);
    ASSERT_NE(grading_, nullptr);
    exam_.fw.ActivatePage(kPageGrading);
  }
  void TearDown() override { fs::remove_all(dir_); }

  GridTable& Table() { return grading_->AnswerTable(); }
  ExamSession& Session() { return exam_.fw.Session(); }
  // Grades on the grading page and reads the outcome from the score table page. The list is
  // returned by value, so an earlier result can be compared with one made after an import.
  StatisticsEntries Grade() {
    grading_->Grade();
    return exam_.fw.FindPageAs<ScoreTablePage>(kPageStatistics)->StatisticsList();
  }
  // Column 0 holds the student number, so the key at index i belongs to table column i + 1.
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (int c = 1; c < Table().GetColumnCount(); ++c) keys.emplace_back(Table().ItemTextView(kAnswerKeyRow, c));
    return keys;
  }
  // The loaded students as a sheet: the number column headed `number_header` at position
  // `number_at`, the items in `order` (indices into Keys()) headed by their short keys.
  Rows SheetOfLoadedStudents(const std::vector<int>& order, const std::string& number_header, std::size_t number_at) {
    const std::vector<std::string> keys = Keys();
    Rows rows(1);
    for (int i : order) rows[0].push_back(ShortKey(keys[static_cast<std::size_t>(i)]));
    // The number column goes in after the items, so number_at is its position in the finished row
    // and may be at most the number of items. With 3, three items come first, then the number,
    // then the rest.
    rows[0].insert(rows[0].begin() + static_cast<long>(number_at), number_header);
    for (const auto& student : StudentRows(Table())) {
      std::vector<std::string> row;
      // The + 1 skips the number in column 0 of the table, since order counts items only.
      for (int i : order) row.push_back(student[static_cast<std::size_t>(i) + 1]);
      row.insert(row.begin() + static_cast<long>(number_at), student[0]);
      rows.push_back(row);
    }
    return rows;
  }
  // Returns a reference into the recorded previews, so it has to be fetched again after each
  // import.
  const testing::ScriptedUi::ImportPreview& LastPreview() {
    EXPECT_FALSE(exam_.ui.import_previews.empty());
    return exam_.ui.import_previews.back();
  }

  testing::SetupPage exam_{testing::PageSet::kAll};
  GradingPage* grading_ = nullptr;
  fs::path dir_;
};

TEST_F(AnswerImportTest, ShuffledColumnsInEveryFormatGradeAsTheLoadedExam) {
  const Rows loaded = StudentRows(Table());
  ASSERT_EQ(loaded.size(), 40u);
  // Graded before anything is imported, as the measure for the four formats.
  const StatisticsEntries expected = Grade();
  std::vector<int> order(Keys().size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // The seed fixes the generator, but the order std::shuffle makes of it may differ between
  // standard libraries. The test needs only some shuffled order, not a particular one.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  // Position 3 makes sure the number column is found by its header; falling back to column 0 would
  // read an item's answers as numbers.
  const Rows sheet = SheetOfLoadedStudents(order, "考号", 3);

  for (const char* name : {"a.csv", "a.txt", "a.xlsx", "a.xls"}) {
    SCOPED_TRACE(name);
    // Someone else's students first, so the import has something to replace.
    AppendNumberedRows(Table(), 3);
    WriteSheet(dir_ / name, sheet);
    ASSERT_TRUE(grading_->ImportAnswersFrom((dir_ / name).string())) << Join(exam_.ui.MessageTexts());
    // The rows come back in the table's own column order although the file had them shuffled, so
    // the answers were placed by key. The three rows appended above are gone, as an import
    // replaces the students instead of adding to them.
    EXPECT_EQ(StudentRows(Table()), loaded);
    for (int c = 1; c < Table().GetColumnCount(); ++c) EXPECT_EQ(Table().ItemTextView(kAnswerSheetRow, c), "") << c;
    const AnswerImportSummary& s = LastPreview().summary;
    EXPECT_EQ(s.students, 40);
    EXPECT_EQ(s.number_column, 3);
    EXPECT_EQ(s.items.size(), order.size());
    EXPECT_TRUE(s.unknown.empty());
    EXPECT_TRUE(s.missing_items.empty());
    // This must be read before Grade is called again, since that call makes a new run.
    EXPECT_EQ(Session().LatestRun(), nullptr);  // the run of the previous students is gone
    EXPECT_EQ(Grade(), expected);
  }
}

TEST_F(AnswerImportTest, TheNumberColumnIsFoundByItsHeaderElseItIsColumnZero) {
  const std::string key = Keys()[0];
  // A name_column of -1 says that the sheet has no such column. In the last two cases no number
  // header is recognised: "编号" and an empty header both leave the numbers to column 0, and that
  // column is not listed as unknown.
  struct Case {
    Rows sheet;
    int number_column;
    int name_column;
    std::vector<std::string> unknown;
  };
  const Case cases[] = {
      {{{"姓名", "考号", ShortKey(key)}, {"甲", "0101", "A"}}, 1, 0, {}},
      {{{"姓名", "学号", ShortKey(key)}, {"甲", "0101", "A"}}, 1, 0, {}},
      // Forms space their headers out to line them up.
      {{{"姓　名", "考 号", ShortKey(key)}, {"甲", "0101", "A"}}, 1, 0, {}},
      {{{"姓名", key, "准考证号"}, {"甲", "A", "0101"}}, 2, 0, {}},
      // The first of two number headers holds the numbers; the second is an unknown column.
      {{{"学号", "考号", key}, {"0101", "9", "A"}}, 0, -1, {"考号"}},
      {{{"编号", key, "备注"}, {"0101", "A", "x"}}, 0, -1, {"备注"}},
      {{{"", key}, {"0101", "A"}}, 0, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Join(c.sheet[0]));
    // The same file is written anew for each case. Each import replaces the students of the one
    // before, so exactly one is expected each time.
    WriteSheet(dir_ / "n.csv", c.sheet);
    ASSERT_TRUE(grading_->ImportAnswersFrom((dir_ / "n.csv").string()));
    const AnswerImportSummary& s = LastPreview().summary;
    EXPECT_EQ(s.number_column, c.number_column);
    EXPECT_EQ(s.name_column, c.name_column);
    std::vector<std::string> unknown;
    for (const ImportColumn& u : s.unknown) unknown.push_back(u.header);
    EXPECT_EQ(unknown, c.unknown);
    ASSERT_EQ(StudentCount(Table()), 1);
    // The leading zero survives: the number stays a text, wherever its column stood.
    EXPECT_EQ(Table().ItemTextView(kAnswerHeaderRows, 0), "0101");
    EXPECT_EQ(Table().ItemTextView(kAnswerHeaderRows, 1), "A");
    if (c.name_column >= 0) {
      ASSERT_EQ(Session().Students().size(), 1u);
      EXPECT_EQ(Session().Students()[0].name, "甲");
    }
  }
}

TEST_F(AnswerImportTest, UnknownColumnsAndItemsWithoutAColumnAreShown) {
  const std::vector<std::string> keys = Keys();
  // Item 2 missing, item 1 under two headers (the first stands), an unknown 备注; a header
  // with spaces and the full-width dash still names item 3.
  std::string third = ShortKey(keys[2]);
  third.replace(third.find('-'), 1, " － ");
  WriteSheet(dir_ / "m.csv", {{"考号", ShortKey(keys[0]), "备注", keys[0], third},
                              {"1", "a", "x", "B", "c"}});
  ASSERT_TRUE(grading_->ImportAnswersFrom((dir_ / "m.csv").string()));
  const AnswerImportSummary& s = LastPreview().summary;
  // Only two columns become items. The second column for item 1 is not merged but listed among the
  // unknown ones, which follow the order of the sheet.
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[0].item_key, keys[0]);
  EXPECT_EQ(s.items[1].item_key, keys[2]);
  ASSERT_EQ(s.unknown.size(), 2u);
  EXPECT_EQ(s.unknown[0].header, "备注");
  EXPECT_EQ(s.unknown[1].header, keys[0]);
  // The expected list starts as the keys from the second on. Its element 1 is then keys[2], which
  // the sheet does have, and erasing it leaves the second key and those from the fourth on.
  std::vector<std::string> missing(keys.begin() + 1, keys.end());
  missing.erase(missing.begin() + 1);
  EXPECT_EQ(s.missing_items, missing);
  const std::vector<std::string> warnings = ImportWarnings(s);
  // The column is named by its spreadsheet letter: index 2 is C. Unknown columns come first in the
  // warnings and items without a column last.
  EXPECT_EQ(warnings.front(), "未知的列 C '备注' 未导入");
  EXPECT_EQ(warnings.back(), "试题 " + keys.back() + " 没有对应的列");
  // An import keeps the small letter, and the second column's "B" has not overwritten it. The
  // entry form, in contrast, stores answers in capitals.
  EXPECT_EQ(Table().ItemTextView(kAnswerHeaderRows, 1), "a");  // as the file has it
  EXPECT_EQ(Table().ItemTextView(kAnswerHeaderRows, 2), "");
  EXPECT_EQ(Table().ItemTextView(kAnswerHeaderRows, 3), "c");
}

TEST_F(AnswerImportTest, EmptyRowsAreSkippedAndCounted) {
  const std::string key = Keys()[0];
  // Written by hand because WriteSheet could not show the blank line as such. The stream is a
  // temporary, so the file is closed at the end of the statement and complete before the import
  // opens it.
  std::ofstream(dir_ / "e.csv", std::ios::binary)
      << "考号," << key << ",备注\n\n1,A,\n,,\n , ,\n2,,\n,,只有备注\n,,\n";
  ASSERT_TRUE(grading_->ImportAnswersFrom((dir_ / "e.csv").string()));
  const AnswerImportSummary& s = LastPreview().summary;
  // The students are the rows "1,A,", "2,," and ",,只有备注". One filled cell is enough, even in a
  // column that is not imported.
  EXPECT_EQ(s.students, 3);
  // The blank line, ",," and " , "; a row with only a remark is a student; the closing ",,"
  // lies past the last row that holds anything, where the sheet ends.
  EXPECT_EQ(s.skipped_empty_rows, 3);
  EXPECT_EQ(FirstColumns(StudentRows(Table()), 2), (Rows{{"1", "A"}, {"2", ""}, {"", ""}}));
}

TEST_F(AnswerImportTest, CancelChangesNothingAndOkReplaces) {
  const Rows before = StudentRows(Table());
  Grade();
  // Taken along with the rows because a table cleared and filled again with the same texts would
  // look unchanged, while its revision would not.
  const std::uint64_t revision = Session().AnswersRevision();
  WriteSheet(dir_ / "c.csv", {{"考号", "姓名", Keys()[0]}, {"9", "乙", "D"}});
  // The scripted user refuses the preview. The import has read the file by then, so what follows
  // shows that reading alone changes neither the answers, nor the names, nor the graded run.
  exam_.ui.import_answers = {false};
  EXPECT_FALSE(grading_->ImportAnswersFrom((dir_ / "c.csv").string()));
  EXPECT_EQ(exam_.ui.import_previews.size(), 1u);
  EXPECT_EQ(Session().AnswersRevision(), revision);
  EXPECT_EQ(StudentRows(Table()), before);
  EXPECT_TRUE(Session().Students().empty());
  EXPECT_TRUE(Session().IsRunCurrent());

  // The same file is accepted this time, which shows that the refusal above was due to the answer
  // and not to the sheet.
  exam_.ui.import_answers = {true};
  EXPECT_TRUE(grading_->ImportAnswersFrom((dir_ / "c.csv").string()));
  EXPECT_EQ(StudentCount(Table()), 1);
  ASSERT_EQ(Session().Students().size(), 1u);
  EXPECT_EQ(Session().Students()[0].name, "乙");
}

TEST_F(AnswerImportTest, TheCommandChoosesAFileOfAnyFormat) {
  WriteSheet(dir_ / "k.xlsx", {{"考号", Keys()[0]}, {"5", "C"}});
  // One path only: the first command uses it up, and the second then meets a chooser without a
  // file, which stands for a cancel.
  exam_.ui.files = {(dir_ / "k.xlsx").string()};
  ASSERT_TRUE(exam_.fw.ExecuteCommand(Command::ImportAnswers));
  ASSERT_EQ(exam_.ui.choosers.size(), 1u);
  EXPECT_FALSE(exam_.ui.choosers[0].save);
  for (const char* ext : {"*.xls", "*.xlsx", "*.csv", "*.txt"})
    EXPECT_NE(exam_.ui.choosers[0].filter.find(ext), std::string::npos) << ext;
  EXPECT_EQ(FirstColumns(StudentRows(Table()), 2), (Rows{{"5", "C"}}));
  // A cancelled chooser changes nothing.
  EXPECT_TRUE(exam_.fw.ExecuteCommand(Command::ImportAnswers));
  // Still the one preview of the first import. The cancelled command counts as executed but does
  // not get as far as a preview.
  EXPECT_EQ(exam_.ui.import_previews.size(), 1u);
}

TEST_F(AnswerImportTest, FilesThatCannotBeImportedSayWhyAndChangeNothing) {
  const Rows before = StudentRows(Table());
  // Starts with the signature of a zip archive, as a real .xlsx does, but no archive follows. The
  // 11 bytes are 4 of signature and 7 letters; the "g" is no hex digit, so it also ends the escape
  // before it.
  std::ofstream(dir_ / "bin.xlsx", std::ios::binary) << std::string("PK\x03\x04garbage", 11);
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {(dir_ / "none.csv").string(), "找不到文件"},
      {dir_.string(), "是文件夹"},
      {(dir_ / "bin.xlsx").string(), "文件已损坏"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    exam_.ui.messages.clear();
    EXPECT_FALSE(grading_->ImportAnswersFrom(c.path));
    ASSERT_EQ(exam_.ui.messages.size(), 1u);
    EXPECT_EQ(exam_.ui.messages[0].icon, MsgIcon::kError);
    // Searches for a part of the message only, so the rest of the wording may change without
    // breaking the test.
    EXPECT_NE(exam_.ui.messages[0].text.find(c.text), std::string::npos) << exam_.ui.messages[0].text;
    EXPECT_EQ(StudentRows(Table()), before);
  }
  // Checked once after the loop, as none of the three files may get as far as a preview.
  EXPECT_TRUE(exam_.ui.import_previews.empty());
}

TEST(AnswerImportWithoutItems, AsksForTheItemsFirst) {
  // An exam in which nothing was loaded, so there are no item keys to match headers with. The
  // import stops with one message before any preview.
  testing::SetupPage exam{testing::PageSet::kAll};
  auto* grading = exam.fw.FindPageAs<GradingPage>(kPageGrading);
  EXPECT_FALSE(grading->ImportAnswersFrom(kTextFixtures + "libreoffice_utf8.csv"));
  ASSERT_EQ(exam.ui.messages.size(), 1u);
  EXPECT_EQ(exam.ui.messages[0].caption, "导入答案");
  EXPECT_TRUE(exam.ui.import_previews.empty());
}

// The text fixtures hold examination numbers with leading zeros, names and classes (one
// missing), an empty row, and headers 1, 2, 3 and 备注 that are no item of the sample.
TEST_F(AnswerImportTest, NamesAndClassesOfTextFilesAreKeptSavedAndLoadedBack) {
  // Each import replaces the one before, so the checks hold for each file by itself. After the
  // loop the students of the last file remain and are the ones saved.
  for (const char* fixture : {"libreoffice_utf8.csv", "libreoffice_utf8_bom.csv", "libreoffice_gbk.csv",
                              "libreoffice_utf16le.txt", "gnumeric_gbk_crlf.csv", "gnumeric_utf8.csv",
                              "gnumeric_utf16be.txt"}) {
    SCOPED_TRACE(fixture);
    ASSERT_TRUE(grading_->ImportAnswersFrom(kTextFixtures + fixture));
    const AnswerImportSummary& s = LastPreview().summary;
    EXPECT_EQ(s.number_header, "考号");  // a byte-order mark is no part of it
    EXPECT_EQ(s.students, 5);
    EXPECT_EQ(s.skipped_empty_rows, 1);
    EXPECT_EQ(s.name_column, 1);
    EXPECT_EQ(s.class_column, 2);
    // The headers 1, 2, 3 and 备注. None of them names an item, so all items of the exam are
    // missing, yet the students are still imported.
    EXPECT_EQ(s.unknown.size(), 4u);
    EXPECT_EQ(s.missing_items.size(), Keys().size());
    const std::vector<StudentAttributes>& st = Session().Students();
    ASSERT_EQ(st.size(), 5u);
    EXPECT_EQ(Table().ItemTextView(kAnswerHeaderRows, 0), "007");
    EXPECT_EQ(st[0].name, "张三");
    // The comma is part of the class name, so in the comma-separated files it must have been read
    // as quoted text and not as a separator.
    EXPECT_EQ(st[1].class_name, "高三,2班");
    EXPECT_EQ(st[3].name, "王喆");
    EXPECT_EQ(st[3].class_name, "");
  }
  const std::string saved = (dir_ / "roster.xls").string();
  ASSERT_TRUE(exam_.page->SaveExamWorkbookTo(saved));
  WorkbookStatus status;
  auto source = OpenWorkbookFile(saved, status);
  ASSERT_TRUE(source);
  // The roster is a fifth sheet at the end, index 4, so the four sheets before it keep their
  // positions.
  ASSERT_EQ(source->SheetCount(), 5u);
  EXPECT_EQ(source->SheetName(4), kRosterSheetName);

  const std::vector<StudentAttributes> kept = Session().Students();
  const Rows students = StudentRows(Table());
  // A second, fresh exam, so the names compared below can only have come from the saved file.
  testing::SetupPage again{testing::PageSet::kAll};
  ASSERT_TRUE(again.page->LoadExamWorkbook(saved));
  EXPECT_EQ(StudentRows(again.fw.Session().Answers()), students);
  ASSERT_EQ(again.fw.Session().Students().size(), kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(again.fw.Session().Students()[i].name, kept[i].name);
    EXPECT_EQ(again.fw.Session().Students()[i].class_name, kept[i].class_name);
  }
  // Another exam without a roster leaves no names behind.
  ASSERT_TRUE(again.page->LoadExamWorkbook(kSample));
  EXPECT_TRUE(again.fw.Session().Students().empty());
}

// The .xlsx fixtures of six producers: numbers with leading zeros as texts, names, number
// headers 1, 2, 3 (no item of the sample), empty rows between the students, and a row with
// nothing but an unheaded cell.
TEST_F(AnswerImportTest, XlsxOfEveryProducerGivesTheSameStudents) {
  // The files hold the same exam, so one set of expectations serves for all of them.
  for (const char* producer : {"gnumeric", "libreoffice", "openpyxl", "sheetjs", "sheetjs_sst", "xlsxwriter"}) {
    SCOPED_TRACE(producer);
    const std::string path = std::string(VORN_TEST_DATA) + "/fixtures/xlsx/exam_" + producer + ".xlsx";
    ASSERT_TRUE(grading_->ImportAnswersFrom(path)) << Join(exam_.ui.MessageTexts());
    const AnswerImportSummary& s = LastPreview().summary;
    EXPECT_EQ(s.students, 5);
    EXPECT_EQ(s.skipped_empty_rows, 4);
    EXPECT_EQ(s.number_column, 0);
    EXPECT_EQ(s.name_column, 1);
    EXPECT_EQ(s.class_column, -1);
    std::vector<std::string> unknown;
    for (const ImportColumn& u : s.unknown) unknown.push_back(u.header);
    EXPECT_EQ(unknown, (std::vector<std::string>{"1", "2", "3", "总分", "缺考"}));
    // The fifth student has no number: a row with only one cell under no header still counts. Such
    // rows keep their place, so the names below line up with the numbers.
    EXPECT_EQ(FirstColumns(StudentRows(Table()), 1), (Rows{{"007"}, {"008"}, {"010"}, {"011"}, {""}}));
    std::vector<std::string> names;
    for (const StudentAttributes& a : Session().Students()) names.push_back(a.name);
    EXPECT_EQ(names, (std::vector<std::string>{"张三", "李四", "王五", "", ""}));
  }
}

TEST_F(AnswerImportTest, AnExamWithoutNamesIsSavedWithFourSheets) {
  WriteSheet(dir_ / "plain.csv", {{"考号", Keys()[0]}, {"5", "C"}});
  ASSERT_TRUE(grading_->ImportAnswersFrom((dir_ / "plain.csv").string()));
  EXPECT_TRUE(Session().Students().empty());
  const std::string saved = (dir_ / "plain.xls").string();
  ASSERT_TRUE(exam_.page->SaveExamWorkbookTo(saved));
  WorkbookStatus status;
  auto source = OpenWorkbookFile(saved, status);
  ASSERT_TRUE(source);
  // No names were imported, so no roster sheet is added; compare the five sheets of an exam that
  // has names.
  EXPECT_EQ(source->SheetCount(), 4u);
}

TEST_F(AnswerImportTest, DeletedRowsTakeTheirNamesWithThem) {
  WriteSheet(dir_ / "d.csv", {{"考号", "姓名"}, {"1", "甲"}, {"2", "乙"}, {"3", "丙"}, {"4", "丁"}});
  ASSERT_TRUE(grading_->ImportAnswersFrom((dir_ / "d.csv").string()));
  // The range covers the second and third student, 乙 and 丙. Rows are removed from the middle so
  // that a roster cut at the wrong end would show.
  Table().SetSelectedRange(CellRange{kAnswerHeaderRows + 1, 0, kAnswerHeaderRows + 2, 0});
  exam_.ui.answers = {MsgResult::kYes};
  grading_->DeleteRows();
  ASSERT_EQ(StudentRows(Table()).size(), 2u);
  ASSERT_EQ(Session().Students().size(), 2u);
  // Row and roster entry must move up together: the entry at index 1 belongs to the table row
  // kAnswerHeaderRows + 1.
  EXPECT_EQ(Table().ItemTextView(kAnswerHeaderRows + 1, 0), "4");
  EXPECT_EQ(Session().Students()[1].name, "丁");
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

TEST_F(AnswerImportTest, TheRosterTabShowsAndEditsNamesAndClasses) {
  WriteSheet(dir_ / "t.csv", {{"考号", "姓名", "班级"}, {"01", "甲", "一班"}, {"02", "", ""}});
  // Holds the table by reference across the imports and deletions below, so the same object must
  // be refilled, not replaced.
  GridTable& roster = grading_->RosterTable();
  grading_->ShowRoster(true);
  ASSERT_TRUE(grading_->ImportAnswersFrom((dir_ / "t.csv").string()));
  // Followed while shown: the import's students are there at once.
  ASSERT_EQ(roster.GetRowCount(), 3);
  EXPECT_EQ(roster.ItemTextView(0, 1), "姓名");
  EXPECT_EQ(roster.ItemTextView(1, 0), "01");
  EXPECT_EQ(roster.ItemTextView(1, 2), "一班");

  // Roster row 0 holds the headers, so row r stands for the student at index r - 1. Spaces around
  // a name are trimmed before it is stored, in the tab as well as in the session.
  EXPECT_TRUE(grading_->EditCell(roster, 2, 1, "  乙 "));
  EXPECT_EQ(roster.ItemTextView(2, 1), "乙");
  ASSERT_EQ(Session().Students().size(), 2u);
  EXPECT_EQ(Session().Students()[1].name, "乙");
  // The number belongs to the answer table.
  EXPECT_FALSE(grading_->EditCell(roster, 1, 0, "99"));
  EXPECT_EQ(Table().ItemTextView(kAnswerHeaderRows, 0), "01");

  // A student typed into an exam that had no names gets a roster entry of their own.
  Session().Students().clear();
  AppendNumberedRows(Table(), 1);
  grading_->RefreshRoster();
  // One header row, the two imported students and the appended one. The rows follow the answer
  // table, so they are there although the list of names was just cleared.
  ASSERT_EQ(roster.GetRowCount(), 4);
  EXPECT_EQ(roster.ItemTextView(3, 0), "3");
  EXPECT_TRUE(grading_->EditCell(roster, 3, 2, "三班"));
  // The edit concerns the third student, and the list grows from empty to three entries so that
  // its index still matches the table row.
  ASSERT_EQ(Session().Students().size(), 3u);
  EXPECT_EQ(Session().Students()[2].class_name, "三班");
  EXPECT_TRUE(HasRoster(Session().Students()));

  // While the roster is in front, paste goes into it, not into the answers behind it; the
  // numbers stay as they are.
  const Rows answers = StudentRows(Table());
  // Three cells pasted from column 0 on. The "99" falls on the number column and is ignored, while
  // the name and the class still go to their own columns.
  exam_.ui.clipboard = "99\t丙\t四班";
  roster.SetSelectedRange(CellRange{1, 0, 1, 0});
  ASSERT_TRUE(exam_.fw.ExecuteCommand(Command::Paste));
  EXPECT_EQ(StudentRows(Table()), answers);
  EXPECT_EQ(roster.ItemTextView(1, 0), "01");
  EXPECT_EQ(Session().Students()[0].name, "丙");
  EXPECT_EQ(Session().Students()[0].class_name, "四班");
  // 删除行 still acts on the answer table, and the roster follows.
  Table().SetSelectedRange(CellRange{kAnswerHeaderRows, 0, kAnswerHeaderRows, 0});
  exam_.ui.answers = {MsgResult::kYes};
  grading_->DeleteRows();
  ASSERT_EQ(roster.GetRowCount(), 3);
  // The first student is gone, and the class entered for "3" has moved up one row together with
  // its number.
  EXPECT_EQ(roster.ItemTextView(1, 0), "02");
  EXPECT_EQ(roster.ItemTextView(2, 0), "3");
  EXPECT_EQ(roster.ItemTextView(2, 2), "三班");
}

}  // namespace
}  // namespace vorn
