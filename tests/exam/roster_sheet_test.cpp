// The roster sheet 学生名单: found by name after the exam's four sheets, joined to the answer
// table by the examination number's exact text, written with every number as a text.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exam/answer_table.h"
#include "exam/roster_sheet.h"
#include "exam/workbook_file.h"
#include "support/test_files.h"
#include "xls/xls_sink.h"
#include "xlsx/xlsx_writer.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// A cell of a roster row: a number cell when `number` is set.
struct Cell {
  // For a number cell this must be a text that std::stod can parse.
  std::string text;
  bool number = false;
};
using Sheet = std::vector<std::vector<Cell>>;

class RosterSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::FreshTestFolder("vorn-roster");
    // The answer table holds four students, and results are expected in their order. 000124 and
    // 124 are equal as numbers but not as texts, so a join by value would mix them up.
    InitAnswerTable(answers_);
    answers_.SetColumnCount(2);
    for (const char* n : {"000124", "124", "7", "8"}) AddStudent(answers_, n);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A workbook of `names` sheets; the sheet named 学生名单 holds `roster`.
  std::unique_ptr<WorkbookSource> Book(const std::string& file, const std::vector<std::string>& names,
                                       const Sheet& roster) {
    const std::string path = (dir_ / file).string();
    {
      // The file's extension picks the writer, so a test can run the same rows through both
      // formats. The block ends the sink's life before the file is opened for reading.
      std::unique_ptr<WorkbookSink> sink;
      if (fs::path(file).extension() == ".xlsx") sink = std::make_unique<XlsxWorkbookSink>(path);
      else sink = std::make_unique<XlsWorkbookSink>(path);
      for (const std::string& name : names) {
        EXPECT_TRUE(sink->AddSheet(name));
        if (name != kRosterSheetName) continue;
        for (std::size_t r = 0; r < roster.size(); ++r)
          for (std::size_t c = 0; c < roster[r].size(); ++c) {
            const Cell& cell = roster[r][c];
            const auto row = static_cast<std::uint32_t>(r), col = static_cast<std::uint32_t>(c);
            if (cell.number) {
              // The value goes in as a number, so the sheet holds 124 itself and not its text.
              EXPECT_TRUE(sink->WriteNumber(row, col, std::stod(cell.text)));
            } else if (!cell.text.empty()) {
              EXPECT_TRUE(sink->WriteText(row, col, cell.text));
            }
          }
      }
      EXPECT_TRUE(sink->Finish());
    }
    WorkbookStatus status;
    auto source = OpenWorkbookFile(path, status);
    EXPECT_TRUE(source) << status.detail;
    return source;
  }

  const std::vector<std::string> kExamSheets = {"客观题标准", "主观题标准", "学生答案", "考试信息"};
  GridTable answers_;
  fs::path dir_;
};

TEST_F(RosterSheetTest, StudentsJoinByTheExactTextOfTheirNumber) {
  const Sheet roster = {
      {{"考号"}, {"姓名"}, {"班级"}},
      {{"124", true}, {"数字"}, {"一班"}},  // the number cell 124 joins 124, not 000124
      {{" 000124 "}, {"文本"}, {"二班"}},
      {{"7"}, {"先到"}, {""}},
      {{"7"}, {"后到"}, {"三班"}},  // the first row of a number wins
      {{"99"}, {"不在答案中"}, {"四班"}},
  };
  std::vector<std::string> names = kExamSheets;
  names.push_back(kRosterSheetName);
  for (const char* file : {"r.xls", "r.xlsx"}) {
    SCOPED_TRACE(file);
    auto source = Book(file, names, roster);
    // ASSERT rather than EXPECT, because the source is dereferenced next.
    ASSERT_TRUE(source);
    std::vector<StudentAttributes> students;
    ASSERT_TRUE(ReadRoster(*source, answers_, students).ok());
    // There is one entry for each student of the answer table, not for each roster row: five rows
    // were given, and 99, which has no answers, is dropped.
    ASSERT_EQ(students.size(), 4u);
    // The blanks around " 000124 " are trimmed before the comparison, but its leading zeros count.
    EXPECT_EQ(students[0].name, "文本");
    EXPECT_EQ(students[0].class_name, "二班");
    EXPECT_EQ(students[1].name, "数字");
    EXPECT_EQ(students[2].name, "先到");
    // The first row for 7 wins as a whole: its empty class is not filled from the later row with
    // 三班.
    EXPECT_EQ(students[2].class_name, "");
    EXPECT_EQ(students[3].name, "");  // 8 is not on the roster
  }
}

TEST_F(RosterSheetTest, OnlyASheetOfThatNameAfterTheFourthIsTheRoster) {
  const Sheet roster = {{{"考号"}, {"姓名"}}, {{"7"}, {"某"}}};
  struct Case {
    std::vector<std::string> names;
    int index;
  };
  // The index counts from zero, so the first place a roster can have is 4. In the second case it
  // stands fourth, at index 3, and is passed over. 学生名单2 shows that the whole name must match.
  const Case cases[] = {
      {{"客观题标准", "主观题标准", "学生答案", "考试信息", "备注", kRosterSheetName}, 5},
      {{"客观题标准", "主观题标准", "学生答案", kRosterSheetName}, -1},
      {{"客观题标准", "主观题标准", "学生答案", "考试信息", "学生名单2"}, -1},
      {{"客观题标准", "主观题标准", "学生答案", "考试信息"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back());
    auto source = Book("f.xlsx", c.names, roster);
    ASSERT_TRUE(source);
    EXPECT_EQ(FindRosterSheet(*source), c.index);
    // Three old entries are put in to show that the result is replaced, not added to. Without a
    // roster the list ends up empty, with one it has four entries.
    std::vector<StudentAttributes> students(3, {"旧", "旧"});
    // A workbook without a roster is no error.
    EXPECT_TRUE(ReadRoster(*source, answers_, students).ok());
    EXPECT_EQ(students.size(), c.index < 0 ? 0u : 4u);
  }
}

TEST_F(RosterSheetTest, WrittenRosterReadsBackWithLeadingZerosKept) {
  // The list may be shorter than the answer table; the students beyond its end are treated as
  // having no attributes.
  std::vector<StudentAttributes> students = {{"甲", "一班"}, {"", ""}, {"丙", ""}};  // 8 has none
  // One name or class anywhere is enough for a roster, while entries that are all empty count as
  // none.
  EXPECT_FALSE(HasRoster({{"", ""}, {"", ""}}));
  EXPECT_TRUE(HasRoster({{"", ""}, {"", "一班"}}));
  const std::string path = (dir_ / "w.xlsx").string();
  {
    XlsxWorkbookSink sink(path);
    // The four exam sheets have to come first, since a roster is looked for only after them. It
    // then lands at index 4.
    for (const std::string& name : kExamSheets) ASSERT_TRUE(sink.AddSheet(name));
    ASSERT_TRUE(WriteRosterSheet(sink, answers_, students));
    ASSERT_TRUE(sink.Finish());
  }
  WorkbookStatus status;
  auto source = OpenWorkbookFile(path, status);
  ASSERT_TRUE(source);
  ASSERT_EQ(FindRosterSheet(*source), 4);
  std::vector<StudentAttributes> back;
  ASSERT_TRUE(ReadRoster(*source, answers_, back).ok());
  ASSERT_EQ(back.size(), 4u);
  // Written as a number, 000124 would have come back as 124, and 甲 would have gone to the second
  // student.
  EXPECT_EQ(back[0].name, "甲");  // 000124 came back as the text it was
  EXPECT_EQ(back[0].class_name, "一班");
  // The empty entry of 124 comes back empty and does not shift 丙, which still belongs to 7.
  EXPECT_EQ(back[1].name, "");
  EXPECT_EQ(back[2].name, "丙");
  EXPECT_EQ(back[3].name, "");
}

}  // namespace
}  // namespace vorn
