// The rules sheet 评分规则: found by name after the exam's four sheets, read with number cells
// as their texts and its rows counted as the user sees them, written back as texts.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "exam/rules_sheet.h"
#include "exam/workbook_file.h"
#include "support/test_files.h"
#include "xls/xls_sink.h"
#include "xlsx/xlsx_writer.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kFourSheets = {"客观题标准", "主观题标准", "学生答案", "考试信息"};

class RulesSheetTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::FreshTestFolder("vorn-rules-sheet"); }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<WorkbookSink> Sink(const std::string& file) {
    const std::string path = (dir_ / file).string();
    if (fs::path(file).extension() == ".xlsx") return std::make_unique<XlsxWorkbookSink>(path);
    return std::make_unique<XlsWorkbookSink>(path);
  }
  std::unique_ptr<WorkbookSource> Open(const std::string& file) {
    WorkbookStatus status;
    auto source = OpenWorkbookFile((dir_ / file).string(), status);
    EXPECT_TRUE(source && status.ok());
    return source;
  }

  fs::path dir_;
};

TEST_F(RulesSheetTest, FoundOnlyAfterTheFourthSheetAndReadWithNumberCells) {
  {
    auto sink = Sink("book.xls");
    // A sheet of that name in the exam's own places is not the rules.
    ASSERT_TRUE(sink->AddSheet(kFourSheets[0]));
    ASSERT_TRUE(sink->AddSheet(kRulesSheetName));
    ASSERT_TRUE(sink->WriteText(0, 0, "题号"));
    for (std::size_t i = 2; i < kFourSheets.size(); ++i) ASSERT_TRUE(sink->AddSheet(kFourSheets[i]));
    ASSERT_TRUE(sink->AddSheet(kRulesSheetName + std::string("2")));
    ASSERT_TRUE(sink->Finish());
  }
  auto source = Open("book.xls");
  ASSERT_TRUE(source);
  EXPECT_EQ(FindRulesSheet(*source), -1);
  RuleSheet sheet;
  EXPECT_TRUE(ReadRulesSheet(*source, sheet).ok());
  EXPECT_TRUE(sheet.rules.Empty());
  EXPECT_TRUE(sheet.issues.empty());

  {
    auto sink = Sink("rules.xls");
    for (const std::string& name : kFourSheets) ASSERT_TRUE(sink->AddSheet(name));
    ASSERT_TRUE(sink->AddSheet(kRulesSheetName));
    // Headers in another order; group 1 and a partial score of 1.5 as number cells; an empty
    // row in between; a row with a word that is no rule.
    ASSERT_TRUE(sink->WriteText(0, 0, "规则") && sink->WriteText(0, 1, "题号") && sink->WriteText(0, 2, "部分分") &&
                sink->WriteText(0, 3, "备选答案"));
    ASSERT_TRUE(sink->WriteText(1, 0, "每选项") && sink->WriteNumber(1, 1, 1) && sink->WriteNumber(1, 2, 1.5));
    ASSERT_TRUE(sink->WriteText(3, 0, "半对") && sink->WriteText(3, 1, "1-2"));
    ASSERT_TRUE(sink->Finish());
  }
  source = Open("rules.xls");
  ASSERT_TRUE(source);
  EXPECT_EQ(FindRulesSheet(*source), 4);
  ASSERT_TRUE(ReadRulesSheet(*source, sheet).ok());
  ASSERT_EQ(sheet.rules.rows.size(), 1u);
  EXPECT_EQ(sheet.rules.rows[0].target, (RuleTarget{true, "1"}));
  EXPECT_EQ(sheet.rules.rows[0].rule, ScoringRule::kPerOption);
  EXPECT_EQ(sheet.rules.rows[0].partial, 1.5f);
  ASSERT_EQ(sheet.issues.size(), 1u);
  EXPECT_EQ(sheet.issues[0].row, 4);  // the fourth row of the sheet, after the empty third
  EXPECT_NE(RuleIssuesText(sheet.issues).find("第4行"), std::string::npos) << RuleIssuesText(sheet.issues);
}

TEST_F(RulesSheetTest, WrittenRulesReadBackTheSameInBothFormats) {
  ScoringRules rules;
  rules.rows = {{1, {false, "001-003"}, ScoringRule::kWhole, 0.0f, {"B", "BC"}},
                {2, {true, "2"}, ScoringRule::kSubset, 0.5f, {}},
                {3, {false, "003-001"}, ScoringRule::kVoided, 0.0f, {}}};
  for (const char* file : {"w.xls", "w.xlsx"}) {
    SCOPED_TRACE(file);
    {
      auto sink = Sink(file);
      for (const std::string& name : kFourSheets) ASSERT_TRUE(sink->AddSheet(name));
      ASSERT_TRUE(WriteRulesSheet(*sink, rules));
      ASSERT_TRUE(sink->Finish());
    }
    auto source = Open(file);
    ASSERT_TRUE(source);
    RuleSheet back;
    ASSERT_TRUE(ReadRulesSheet(*source, back).ok());
    EXPECT_TRUE(back.issues.empty());
    ASSERT_EQ(back.rules.rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(back.rules.rows[i].target, rules.rows[i].target) << i;
      EXPECT_EQ(back.rules.rows[i].rule, rules.rows[i].rule) << i;
      EXPECT_EQ(back.rules.rows[i].partial, rules.rows[i].partial) << i;
      EXPECT_EQ(back.rules.rows[i].alternatives, rules.rows[i].alternatives) << i;
    }
  }
}

}  // namespace
}  // namespace vorn
