// Definitions that cannot be right: check refuses them, grade warns and goes on, --strict stops.

#include <string>
#include <vector>

#include "grade_check_run.h"

namespace vorn {
namespace {

using testing::CliRun;
using testing::CliTest;

using Rows = std::vector<std::vector<std::string>>;

// Each test starts from a valid Exam, alters single cells by row and column index, and writes it
// as a workbook to run the CLI on. The indexes in the tests depend on the layout of the tables
// below.
class ImpossibleDefinitionCli : public CliTest {
 protected:
  // One objective item (60 points) and one subjective item (40 points) with three students,
  // then whatever the case changes.
  struct Exam {
    // Row 0 is the header, so the item is row 1: [1][2] is its standard answer and [1][3] its
    // score.
    Rows objective = {{"大题序号", "小题序号", "标准答案", "小题分值", "选项个数"}, {"1", "1", "A", "60", "4"}};
    Rows subjective = {{"大题序号", "小题序号", "小题分值"}, {"2", "1", "40"}};
    // Totals are 60+30=90, 0+10=10 and 60+40=100 for the three students, which the expected
    // highest and lowest scores build on.
    Rows answers = {{"学号", "001-001", "002-001"}, {"2024001", "A", "30"}, {"2024002", "B", "10"},
                    {"2024003", "A", "40"}};
    // There is no header row here. Tests address the values by position: 4 is the histogram
    // interval, 6 the pass line, 7 the excellence line, 8 the segment count. Inserting or
    // reordering rows would make them change the wrong setting.
    Rows settings = {{"客大题数", "1"}, {"客起始题号", "1"}, {"主大题数", "1"}, {"主起始题号", "2"},
                     {"直方图间隔", "5"}, {"直方图断数", "8"}, {"及格线", "60"}, {"优秀线", "85"},
                     {"统计分段数量", "5"}};
  };
  std::string Write(const std::string& name, const Exam& e) {
    // The two lists run in parallel: each table gets the sheet name at the same position.
    return WriteExam(name, {e.objective, e.subjective, e.answers, e.settings},
                     {"客观题标准", "主观题标准", "学生答案", "考试信息"});
  }
};

// Every case goes through three runs on the same file, which must agree on the message and differ
// in status: check gives 1, grade gives 0, grade --strict gives 1.
TEST_F(ImpossibleDefinitionCli, CheckRefusesGradeWarnsStrictStops) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each one edits a
    // fresh Exam.
    void (*change)(Exam&);
    const char* message;  // on stderr of each run
  };
  // Cases that look alike take different paths. 1e308 fits a double and fails the 100000 limit,
  // while 1e999 does not fit and is reported as out of range. 101 is within the limit but above
  // the paper's 60+40=100. "60分" must be refused whole, not read as 60.
  const Case cases[] = {
      {"objective score 1e300", [](Exam& e) { e.objective[1][3] = "1e300"; },
       "客观题第 1 行 (小题 001-001) 的小题分值 \"1e300\" 不能大于 1000"},
      {"subjective maximum negative", [](Exam& e) { e.subjective[1][2] = "-5"; },
       "主观题第 1 行 (小题 002-001) 的小题满分 \"-5\" 不能为负数"},
      {"subjective maximum not a number", [](Exam& e) { e.subjective[1][2] = "四十"; },
       "主观题第 1 行 (小题 002-001) 的小题满分 \"四十\" 不是数字"},
      {"score with trailing text", [](Exam& e) { e.objective[1][3] = "60分"; }, "的小题分值 \"60分\" 不是数字"},
      {"pass line abc", [](Exam& e) { e.settings[6][1] = "abc"; }, "及格线 \"abc\" 不是数字"},
      {"pass line 1e308", [](Exam& e) { e.settings[6][1] = "1e308"; }, "及格线 \"1e308\" 不能大于 100000"},
      {"excellence line overflows", [](Exam& e) { e.settings[7][1] = "1e999"; }, "优秀线 \"1e999\" 超出数值范围"},
      {"excellence line nan", [](Exam& e) { e.settings[7][1] = "nan"; }, "优秀线 \"nan\" 不是数字"},
      {"histogram interval", [](Exam& e) { e.settings[4][1] = "200001"; },
       "直方图成绩间隔 \"200001\" 不能大于 100000"},
      {"subjective segments negative", [](Exam& e) { e.settings[8][1] = "-3"; },
       "主观题统计分段数量 \"-3\" 不能为负数"},
      {"pass line above the total", [](Exam& e) { e.settings[6][1] = "101"; }, "及格线 \"101\" 高于试卷总分 100.00"},
      {"excellence line above the total", [](Exam& e) { e.settings[7][1] = "100.5"; },
       "优秀线 \"100.5\" 高于试卷总分 100.00"},
      {"no items at all",
       [](Exam& e) {
         // Shrinking to one row keeps the headers, so the sheets exist but define nothing. The
         // answer sheet loses its item columns too, leaving only a student number.
         e.objective.resize(1);
         e.subjective.resize(1);
         e.answers = {{"学号"}, {"2024001"}};
       },
       "试卷没有小题"},
      {"group 1 in both kinds", [](Exam& e) { e.subjective[1][0] = "1"; }, "大题号 1 存在重复"},
  };
  int n = 0;
  for (const Case& c : cases) {
    Exam e;
    c.change(e);
    // The counter gives each case its own file, so no case can read the workbook of another.
    const std::string exam = Write("exam" + std::to_string(n++) + ".xls", e);

    const CliRun check = Run({"check", exam});
    EXPECT_EQ(check.status, 1) << c.name << "\n" << check.out << check.err;
    // check prints its verdict and the reason on stdout; both grade runs below print the reason on
    // stderr.
    EXPECT_NE(check.out.find("无效 invalid"), std::string::npos) << c.name << "\n" << check.out;
    EXPECT_NE(check.out.find(c.message), std::string::npos) << c.name << "\n" << check.out;

    const CliRun grade = Run({"grade", exam, "--report", "none", "--out", (dir_ / "r.xls").string()});
    EXPECT_EQ(grade.status, 0) << c.name << "\n" << grade.err;
    EXPECT_NE(grade.err.find("警告 warning: "), std::string::npos) << c.name << "\n" << grade.err;
    EXPECT_NE(grade.err.find(c.message), std::string::npos) << c.name << "\n" << grade.err;

    const CliRun strict = Run({"grade", exam, "--strict", "--report", "none", "--out", (dir_ / "s.xls").string()});
    EXPECT_EQ(strict.status, 1) << c.name << "\n" << strict.err;
    EXPECT_NE(strict.err.find(c.message), std::string::npos) << c.name << "\n" << strict.err;
    // A strict stop comes before any figures: stdout stays empty, so a script cannot take partial
    // output for a result.
    EXPECT_TRUE(strict.out.empty()) << c.name << "\n" << strict.out;
  }
}

// The limits are inclusive. Each value sits exactly on its bound, where one step more would be
// refused.
TEST_F(ImpossibleDefinitionCli, LimitsThemselvesAndEmptyScoresAreValid) {
  Exam e;
  e.objective[1][3] = "1000";
  e.subjective[1][2] = "";  // an empty maximum counts as 0, as it always did
  e.settings[4][1] = "100000";  // one bar for the whole paper
  // Equal to the paper total of 1000+0, so not above it.
  e.settings[6][1] = "1000";
  // Zero is accepted, even though it puts the excellence line below the pass line.
  e.settings[7][1] = "0";
  const CliRun r = Run({"check", Write("limits.xls", e)});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("校验 validation\t有效 valid\n"), std::string::npos) << r.out;
}

TEST_F(ImpossibleDefinitionCli, AfterADuplicateGroupWarningTheUniqueItemsAreStillMarked) {
  // Group 1 is objective and subjective, but the item keys 001-001 and 001-002 differ: grading
  // after the warning scores both instead of giving everyone 0.00.
  Exam e;
  // The subjective item moves from 2-1 to 1-2, and the answer header has to follow, or its scores
  // would no longer match an item.
  e.subjective[1][0] = "1";
  e.subjective[1][1] = "2";
  e.answers[0][2] = "001-002";
  const CliRun r = Run({"grade", Write("dup.xls", e), "--report", "none", "--out", (dir_ / "r.xls").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("大题号 1 存在重复"), std::string::npos) << r.err;
  // Student 2024003 has 60+40=100 and 2024002 has 0+10=10. Were either item left unscored, one of
  // these two figures would change.
  EXPECT_NE(r.out.find("最高分\t100.00\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("最低分\t10.00\n"), std::string::npos) << r.out;
}

// A standard answer beyond its option count would mark every student wrong on its item: check
// calls it invalid, grade stops with the reason and writes no result.
TEST_F(ImpossibleDefinitionCli, AKeyBeyondItsOptionsStopsGrading) {
  Exam e;
  // With 4 options the letters run from A to D, so E is one too far.
  e.objective[1][2] = "E";
  const std::string exam = Write("key.xls", e);
  const CliRun check = Run({"check", exam});
  EXPECT_EQ(check.status, 1) << check.out << check.err;
  EXPECT_NE(check.out.find("无效 invalid: "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("的标准答案 \"E\" 超出 4 个选项"), std::string::npos) << check.out;
  const std::filesystem::path out = dir_ / "r.xls";
  const CliRun r = Run({"grade", exam, "--report", "none", "--out", out.string()});
  // Stops even without --strict, unlike the definitions in the table above, which grade only warns
  // about.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("小题 001-001) 的标准答案 \"E\" 超出 4 个选项"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Student data that cannot be right is listed before the figures; --strict stops on it.
TEST_F(ImpossibleDefinitionCli, StudentDataThatCannotBeRightIsListed) {
  struct Case {
    const char* name;
    std::string objective, subjective;  // the answers of student 2024002
    std::string listed;                 // on stderr
  };
  // Each case holds exactly one impossible value, in line with the count of 1 expected below. A
  // score above the maximum is listed without the note that it counts as 0; negative and
  // non-numeric scores carry that note.
  const Case cases[] = {
      {"above the maximum", "B", "45", "2024002 002-001: 得分 \"45\" 高于满分 40"},
      // Only the header row's question numbers are normalised: a score keeps its minus sign.
      {"negative in the sheet", "B", "-25", "2024002 002-001: 得分 \"-25\" 是负数，按 0 分计"},
      {"not a number", "B", "十分", "2024002 002-001: 得分 \"十分\" 不是数字，按 0 分计"},
      {"number with text", "B", "8分", "2024002 002-001: 得分 \"8分\" 不是数字，按 0 分计"},
      {"letter beyond the options", "E", "10", "2024002 001-001: 答案 \"E\" 超出 4 个选项"},
      {"not a letter", "B1", "10", "2024002 001-001: 答案 \"B1\" 含选项字母以外的字符"},
  };
  int n = 0;
  for (const Case& c : cases) {
    Exam e;
    // Only the middle student is replaced; the other two keep sound data.
    e.answers[2] = {"2024002", c.objective, c.subjective};
    const std::string exam = Write("students" + std::to_string(n++) + ".xls", e);
    const CliRun r = Run({"grade", exam, "--report", "none", "--out", (dir_ / "r.xls").string()});
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find("警告 warning: 学生数据中有 1 处不可能的值"), std::string::npos) << c.name << "\n" << r.err;
    // The line breaks on both sides pin the entry to a whole line, so text added before or after
    // it fails the test.
    EXPECT_NE(r.err.find("\n  " + c.listed + "\n"), std::string::npos) << c.name << "\n" << r.err;
    // The student with the bad value still counts among the three.
    EXPECT_NE(r.out.find("统计人数\t3\n"), std::string::npos) << c.name << "\n" << r.out;

    const CliRun strict = Run({"grade", exam, "--strict", "--report", "none", "--out", (dir_ / "s.xls").string()});
    EXPECT_EQ(strict.status, 1) << c.name << "\n" << strict.err;
    EXPECT_NE(strict.err.find(c.listed), std::string::npos) << c.name << "\n" << strict.err;
    EXPECT_TRUE(strict.out.empty()) << c.name << "\n" << strict.out;
  }
  // Sound data: nothing listed, --strict goes through.
  const CliRun sound = Run({"grade", Write("sound.xls", Exam{}), "--strict", "--report", "none", "--out",
                            (dir_ / "r.xls").string()});
  EXPECT_EQ(sound.status, 0) << sound.err;
  // Looks for the words that open the warning, so any count would be caught.
  EXPECT_EQ(sound.err.find("学生数据"), std::string::npos) << sound.err;
}

TEST_F(ImpossibleDefinitionCli, TheFirstTenAreListedAndTheRestCounted) {
  Exam e;
  e.answers.resize(1);
  // Twelve students, S100 to S111, each with 41 on the 40-point item and a valid letter, which
  // makes one entry per student.
  for (int s = 0; s < 12; ++s) e.answers.push_back({"S" + std::to_string(100 + s), "A", "41"});
  const CliRun r = Run({"grade", Write("many.xls", e), "--report", "none", "--out", (dir_ / "r.xls").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("学生数据中有 12 处不可能的值"), std::string::npos) << r.err;
  // Entries follow sheet order: S100 to S109 fill the ten places, and S110 and S111 are the
  // 12-10=2 left to the count.
  EXPECT_NE(r.err.find("  S109 002-001: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("S110"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("另有 2 处未列出 (2 more)"), std::string::npos) << r.err;
}

TEST_F(ImpossibleDefinitionCli, ANegativeScoreCountsZeroInEveryFigure) {
  // Student 2024002 answers B (wrong) and -25 on the 40-point item: the figures of a 0.
  Exam negative, zero;
  negative.answers[2] = {"2024002", "B", "-25"};
  zero.answers[2] = {"2024002", "B", "0"};
  const CliRun a = Run({"grade", Write("neg.xls", negative), "--report", "none", "--out", (dir_ / "a.xls").string()});
  const CliRun b = Run({"grade", Write("zero.xls", zero), "--report", "none", "--out", (dir_ / "b.xls").string()});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  // A wrong B gives 0 and the -25 counts as 0; taken as it stands, it would make the lowest total
  // -25.00.
  EXPECT_NE(a.out.find("最低分\t0.00\n"), std::string::npos) << a.out;
  // Comparing all of stdout covers averages, ranks and item figures at once. The --out names
  // differ, so they must not be printed there.
  EXPECT_EQ(a.out, b.out);
}

}  // namespace
}  // namespace vorn
