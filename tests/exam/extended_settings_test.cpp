// The sheet 扩展设置: when it is needed, where it is looked for, and what a stored 低分线 gives.

#include "exam/extended_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "exam/workbook_file.h"
#include "support/test_files.h"
#include "xls/xls_sink.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

// A paper of 15 points: the default 低分线 is 6.00.
PaperSettings FifteenPoints() {
  PaperSettings s;
  s.objective_total = "5.00";
  s.subjective_total = "10.00";
  s.paper_total = "15.00";
  s.low_score_line = "6.00";
  return s;
}

class ExtendedSettingsTest : public ::testing::Test {
 protected:
  // Each test writes its workbooks into a folder of its own, and TearDown removes it with its
  // content.
  void SetUp() override { dir_ = testing::FreshTestFolder("vorn-extended"); }
  void TearDown() override { fs::remove_all(dir_); }

  // A workbook of `names`; every sheet named 扩展设置 holds `rows` (texts, numbers as numbers).
  std::unique_ptr<WorkbookSource> Book(const std::vector<std::string>& names, const Rows& rows) {
    // The path is the same for each call. In the table test the source of one case goes out of
    // scope at the end of its loop pass, before the next case writes the file again.
    const std::string path = (dir_ / "book.xls").string();
    {
      // The inner block ends the sink's life before the file is opened for reading below.
      XlsWorkbookSink sink(path);
      for (const std::string& name : names) {
        EXPECT_TRUE(sink.AddSheet(name));
        if (name != kExtendedSettingsSheetName) continue;
        for (std::size_t r = 0; r < rows.size(); ++r)
          for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const std::string& t = rows[r][c];
            // An empty text leaves its cell unwritten, which is different from a cell holding an
            // empty text.
            if (t.empty()) continue;
            const auto row = static_cast<std::uint32_t>(r), col = static_cast<std::uint32_t>(c);
            // A text of digits and points alone goes in as a number cell, so "7" is stored as 7.
            // "七" or "x" stays a text. A text such as "." would make std::stod throw, so rows must
            // not hold one.
            if (t.find_first_not_of("0123456789.") == std::string::npos) EXPECT_TRUE(sink.WriteNumber(row, col, std::stod(t)));
            else EXPECT_TRUE(sink.WriteText(row, col, t));
          }
      }
      EXPECT_TRUE(sink.Finish());
    }
    WorkbookStatus status;
    auto source = OpenWorkbookFile(path, status);
    EXPECT_TRUE(source) << status.detail;
    return source;
  }

  const std::vector<std::string> kExamSheets = {"客观题标准", "主观题标准", "学生答案", "考试信息"};
  fs::path dir_;
};

TEST(ExtendedSettings, TheSheetIsNeededOnlyForALineOffItsDefault) {
  const std::pair<const char*, bool> cases[] = {
      {"6.00", false}, {"6", false}, {" 6.0 ", false}, {"6.5", true}, {"0", true}, {"", true}};
  for (const auto& [line, needed] : cases) {
    // The line is compared by value, so "6" and " 6.0 " both count as 6.00. An empty line differs
    // from the default and therefore needs the sheet.
    PaperSettings s = FifteenPoints();
    s.low_score_line = line;
    EXPECT_EQ(NeedsExtendedSettingsSheet(s), needed) << line;
  }
  EXPECT_EQ(DefaultLowScoreLine(FifteenPoints()), "6.00");
}

TEST_F(ExtendedSettingsTest, TheLineIsReadFromTheSheetAfterTheFourth) {
  struct Case {
    const char* what;
    std::vector<std::string> sheets;
    Rows rows;
    std::string line;      // empty: the default stays
    bool warned;
  };
  std::vector<std::string> with_sheet = kExamSheets;
  with_sheet.push_back("学生名单");
  with_sheet.push_back(kExtendedSettingsSheetName);
  // Here the sheet stands third, in the place of an exam sheet, so its 7 must not be taken up.
  std::vector<std::string> early = {"客观题标准", "主观题标准", kExtendedSettingsSheetName, "考试信息"};
  const Case cases[] = {
      {"no sheet", kExamSheets, {}, "", false},
      {"among the first four it is not the exam's", early, {{"项目", "值"}, {"低分线", "7"}}, "", false},
      {"a number", with_sheet, {{"项目", "值"}, {"低分线", "7"}}, "7.00", false},
      {"a text of a number", with_sheet, {{"项目", "值"}, {"低分线", "6.125"}}, "6.12", false},
      {"the first row of the label wins", with_sheet, {{"项目", "值"}, {"低分线", "7"}, {"低分线", "8"}}, "7.00", false},
      {"other rows are not read", with_sheet, {{"项目", "值"}, {"别的设置", "x"}}, "", false},
      {"the headings' row is no setting", with_sheet, {{"低分线", "7"}}, "", false},
      {"empty value", with_sheet, {{"项目", "值"}, {"低分线"}}, "", true},
      {"no number", with_sheet, {{"项目", "值"}, {"低分线", "七"}}, "", true},
      {"above the total", with_sheet, {{"项目", "值"}, {"低分线", "15.5"}}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto book = Book(c.sheets, c.rows);
    ASSERT_TRUE(book);
    // The result has two decimals: 7 gives "7.00". 6.125 lies exactly between 6.12 and 6.13 and
    // must come out as "6.12".
    const ExtendedSettingsLoad load = ReadExtendedSettings(*book, FifteenPoints());
    EXPECT_TRUE(load.status.ok());
    EXPECT_EQ(load.low_score_line, c.line);
    // A refused value does not fail the load: the status stays ok, the line stays empty and the
    // warning tells why. 15.5 is refused because the paper has 15.00 points.
    EXPECT_EQ(!load.warning.empty(), c.warned) << load.warning;
    if (c.warned) {
      // The warning also names the default that is used instead, 40% of the 15 points.
      EXPECT_NE(load.warning.find("已使用默认值 6.00"), std::string::npos) << load.warning;
    }
  }
}

}  // namespace
}  // namespace vorn
