// vorn-cli check: load and validate without grading.

#include <string>

#include "grade_check_run.h"

namespace vorn {
namespace {

using testing::CliRun;
using testing::CliTest;

using CheckCli = CliTest;

// Runs the command through the shared CliTest fixture and checks exit status, stdout and stderr
// separately. Status 0 stands for a valid exam or a help request, 1 for an exam that is invalid or
// cannot be loaded, and 2 for wrong arguments. The verdict is expected on stdout, while load
// messages go to stderr.
TEST_F(CheckCli, ReportsTotalsCountsAndStudentsOfAValidExam) {
  const CliRun r = Run({"check", SmallExam()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The closing newline pins the whole value, so a longer number would not match.
  EXPECT_NE(r.out.find("试卷总分 paper total\t100.00\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("学生人数 students\t30\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("校验 validation\t有效 valid\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("客观题 objective\t"), std::string::npos);
  EXPECT_NE(r.out.find("主观题 subjective\t"), std::string::npos);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(CheckCli, AnInvalidDefinitionExitsWithOneAndShowsTheMessageOnce) {
  const CliRun r = Run({"check", ConflictingExam()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("无效 invalid"), std::string::npos) << r.out;
  // The load's warning carries the message; it is not repeated on stderr.
  const std::size_t first = r.err.find("警告 warning: ");
  ASSERT_NE(first, std::string::npos) << r.err;
  // A single newline in all of stderr means that a repeated message, or any other extra line,
  // fails here.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(CheckCli, UnreadableAndMissingFilesExitWithOne) {
  EXPECT_EQ(Run({"check", (dir_ / "missing.xls").string()}).status, 1);
  // This file is there but is JSON, so the failure comes from reading it as a workbook.
  const CliRun r = Run({"check", std::string(VORN_TEST_DATA) + "/fixtures/exam-small.expected.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("加载EXCEL文件错误"), std::string::npos) << r.err;
}

TEST_F(CheckCli, Usage) {
  EXPECT_EQ(Run({"check"}).status, 2);
  EXPECT_EQ(Run({"check", "a.xls", "b.xls"}).status, 2);
  EXPECT_EQ(Run({"check", "--bogus"}).status, 2);
  const CliRun help = Run({"check", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("vorn-cli check EXAM.xls"), std::string::npos);
}

// Every verb the program dispatches is named in the general help, and answers its own --help.
TEST_F(CheckCli, GeneralHelpListsEveryVerb) {
  const CliRun help = Run({"--help"});
  ASSERT_EQ(help.status, 0);
  // The list is kept by hand: a new verb is covered only once it is added here.
  for (const char* verb : {"grade", "check", "dump", "make-sample"}) {
    // Two spaces before and one after match a verb's own entry; "vorn-cli check" in running text
    // has just one space before it.
    EXPECT_NE(help.out.find(std::string("  ") + verb + " "), std::string::npos) << verb << "\n" << help.out;
    const CliRun own = Run({verb, "--help"});
    EXPECT_EQ(own.status, 0) << verb;
    EXPECT_FALSE(own.out.empty()) << verb;
  }
}

}  // namespace
}  // namespace vorn
