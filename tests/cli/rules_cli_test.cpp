// vorn-cli with scoring rules: check lists them, grade --compare prints the rescoring table.

#include <string>

#include "grade_check_run.h"
#include "support/rules_exam.h"

namespace vorn {
namespace {

using testing::CliRun;

using RulesCli = testing::CliTest;

// Rule rows may name items in the short form 9-9; the output pads both parts to three digits,
// 009-009.
TEST_F(RulesCli, CheckListsTheRuleOfEveryItemAndWarnsAboutRowsNamingNoItem) {
  testing::SheetRows rules = testing::kRulesSheet;
  rules.push_back({"9-9", "送分", "", ""});
  const std::string exam = (dir_ / "rules.xls").string();
  ASSERT_TRUE(testing::WriteRulesExam(exam, rules));
  const CliRun r = Run({"check", exam});
  ASSERT_EQ(r.status, 0) << r.err;
  // One literal pins the order and adjacency of the lines. The count is of rows and says 7, though
  // six items are listed: the row for 9-9 names no item and shows up only on stderr.
  EXPECT_NE(r.out.find("评分规则 scoring rules\t7 行 rows\n"
                       "  001-001\t少选 部分分 2\n"
                       "  001-002\t每选项 部分分 1\n"
                       "  001-003\t全对 备选答案 C\n"
                       "  001-004\t送分\n"
                       "  001-005\t作废\n"
                       "  002-001\t送分\n"
                       "作废后试卷总分 paper total without voided items\t97.00\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("警告 warning:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("009-009"), std::string::npos) << r.err;
}

TEST_F(RulesCli, GradeWarnsAboutRulesThatCannotApplyAndStopsOnThemUnderStrict) {
  testing::SheetRows rules = testing::kRulesSheet;
  rules.push_back({"1-2", "少选", "9", ""});  // above the item's 4 points: 001-002 stays on 全对
  const std::string exam = (dir_ / "rules.xls").string();
  ASSERT_TRUE(testing::WriteRulesExam(exam, rules));
  const CliRun r = Run({"grade", exam, "--report", "none"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Warnings name the sheet row, so that the user can find it; the appended rule is row 8.
  EXPECT_NE(r.err.find("警告 warning: 评分规则第8行"), std::string::npos) << r.err;
  const CliRun strict = Run({"grade", exam, "--report", "none", "--strict"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.err.find("试卷设置有警告"), std::string::npos) << strict.err;
  // Without such rows there is no such warning.
  ASSERT_TRUE(testing::WriteRulesExam(exam));
  // The same file was just rewritten with the default rules, so the only difference from the runs
  // above is the appended row.
  EXPECT_EQ(Run({"grade", exam, "--report", "none"}).err.find("评分规则第"), std::string::npos);
}

TEST_F(RulesCli, CheckOfAnExamWithoutRulesListsNone) {
  const std::string exam = (dir_ / "plain.xls").string();
  // An empty rule list gives an exam without rules, while leaving the argument out gives the
  // standard rules.
  ASSERT_TRUE(testing::WriteRulesExam(exam, {}));
  const CliRun r = Run({"check", exam});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("评分规则"), std::string::npos) << r.out;
}

// Grades the same answers twice: first without rules, to produce the old result, then with rules,
// comparing against that file.
TEST_F(RulesCli, CompareListsTheStudentsWhoseTotalsMovedLargestChangeFirst) {
  const std::string plain = (dir_ / "plain.xls").string();
  const std::string ruled = (dir_ / "ruled.xls").string();
  ASSERT_TRUE(testing::WriteRulesExam(plain, {}));
  ASSERT_TRUE(testing::WriteRulesExam(ruled));
  // The old result is written and read back under both file extensions, and the table must be the
  // same.
  for (const char* old_name : {"old.xls", "old.xlsx"}) {
    SCOPED_TRACE(old_name);
    const std::string old_result = (dir_ / old_name).string();
    ASSERT_EQ(Run({"grade", plain, "--out", old_result, "--report", "none"}).status, 0);

    const CliRun r = Run({"grade", ruled, "--out", (dir_ / "new.xls").string(), "--report", "none",
                          "--compare", old_result});
    ASSERT_EQ(r.status, 0) << r.err;
    // Whole-text totals s1..s6: 20 10 14 0 6 10 (ranks 1 3 2 5 4 3); under the rules 26 23 16
    // 14 19 16 (ranks 1 2 4 5 3 4). Equal changes keep the new run's order.
    const std::string table =
        "重新评分对比 rescoring\t总分变化 6 人, 新增 0 人, 缺少 0 人\n"
        "考号\t原总分\t新总分\t变化\t原名次\t新名次\n"
        "s4\t0.00\t14.00\t+14.00\t5\t5\n"
        "s2\t10.00\t23.00\t+13.00\t3\t2\n"
        "s5\t6.00\t19.00\t+13.00\t4\t3\n"
        "s1\t20.00\t26.00\t+6.00\t1\t1\n"
        "s6\t10.00\t16.00\t+6.00\t3\t4\n"
        "s3\t14.00\t16.00\t+2.00\t2\t4\n";
    // Ranks are dense: s3 and s6 share 4 with 16 points and s4 follows with 5. So s6 gains 6
    // points yet falls from 3 to 4. s2 and s5 both gain 13, and s2 comes first because it ranks
    // higher in the new run.
    EXPECT_NE(r.out.find(table), std::string::npos) << r.out;
  }
}

TEST_F(RulesCli, GradeUnderRulesLeavesVoidedItemsOutAndCountsEmptyAnswersApart) {
  const std::string exam = (dir_ / "ruled.xls").string();
  ASSERT_TRUE(testing::WriteRulesExam(exam));
  const CliRun r = Run({"grade", exam, "--report", "none"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("试卷总分\t97.00\n"), std::string::npos) << r.out;
  // The new totals 26+23+16+14+19+16 make 114, over six students 19.00.
  EXPECT_NE(r.out.find("平均分\t19.00\n"), std::string::npos) << r.out;
  // The leading line break and the tab match only an item row, not a mention of the key elsewhere.
  EXPECT_EQ(r.out.find("\n001-005\t"), std::string::npos) << r.out;
  // C is an accepted key of 001-003: the upper group's choice of it is no distractor.
  const std::size_t row = r.out.find("\n001-003\t");
  // Must hold before the line is cut out: with npos, row + 1 wraps to 0 and the first line of the
  // output would be tested instead.
  ASSERT_NE(row, std::string::npos) << r.out;
  // row is the line break before the item's line. If it is at 10 and the next one at 50, this
  // takes 50-10-1=39 characters from 11 on, without either break.
  const std::string line = r.out.substr(row + 1, r.out.find('\n', row + 1) - row - 1);
  EXPECT_EQ(line.find("干扰项"), std::string::npos) << line;
  EXPECT_NE(line.find(" 未答 "), std::string::npos) << line;
}

TEST_F(RulesCli, CompareRefusesAFileThatIsNoResultWorkbook) {
  const std::string exam = (dir_ / "ruled.xls").string();
  ASSERT_TRUE(testing::WriteRulesExam(exam));
  // The exam is itself a readable workbook, so what is refused is its content, with status 1.
  // Leaving out the value below is a usage error with status 2.
  const CliRun r = Run({"grade", exam, "--report", "none", "--compare", exam});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("不是统计结果工作簿"), std::string::npos) << r.err;
  EXPECT_EQ(Run({"grade", exam, "--compare"}).status, 2);
  const CliRun help = Run({"grade", "--help"});
  EXPECT_NE(help.out.find("--compare"), std::string::npos);
  EXPECT_NE(Run({"--help"}).out.find("--compare"), std::string::npos);
}

}  // namespace
}  // namespace vorn
