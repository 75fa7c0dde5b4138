// vorn-cli grade: load, grade and export in one run; exit status and messages.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "grade_check_run.h"
#include "exam/answer_table.h"
#include "pages/grading_page.h"
#include "pages/page_framework.h"
#include "pages/paper_setup_page.h"
#include "pages/workspace.h"
#include "support/scripted_ui.h"
#include "xls/cfb_file.h"
#include "xls/xls_workbook.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::CliTest;

using GradeCli = CliTest;

// Runs the whole command once on the 30-student fixture, then checks what it leaves behind: the
// figures on stdout, the messages on stderr, the result workbook, and the __Tmp workbook and
// scripts in the work folder.
TEST_F(GradeCli, GradesTheSmallExamAndWritesTheResult) {
  const fs::path out = dir_ / "结果.xls";
  const CliRun r = Run({"grade", SmallExam(), "--out", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The statistics list, one label and value a line.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "试卷总分\t100.00");
  // The newline that ends each needle pins the whole value: without it, a count of 30 would also
  // be found in 300.
  EXPECT_NE(r.out.find("统计人数\t30\n"), std::string::npos);
  EXPECT_NE(r.out.find("及格率(≥60.00)\t43.33%\n"), std::string::npos);
  EXPECT_NE(r.out.find("试卷区分度\t0.71\n"), std::string::npos);
  // The 18 statistics come first; the reliability section follows after a blank line.
  const std::string statistics = r.out.substr(0, r.out.find("\n\n") + 1);
  // The `+ 1` above keeps the newline that ends the last statistic, so newlines equal lines.
  // Without a blank line in the output, npos + 1 wraps to 0, the string is empty and the count of
  // 0 fails here.
  EXPECT_EQ(std::count(statistics.begin(), statistics.end(), '\n'), 18);
  EXPECT_NE(r.out.find("\n\n信度与试题质量\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("导出结束"), std::string::npos);
  EXPECT_NE(r.err.find(out.string()), std::string::npos);

  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(out.string()));
  EXPECT_EQ(book.SheetNameUtf8(0), "主观性试题和客观性试题得分情况");
  EXPECT_EQ(book.SheetAt(0)->RowCount(), 36u);  // header, 30 students, 5 statistics rows
  XlsWorkbook tmp;
  // __Tmp has no extension, yet it must open as a workbook like the result does.
  EXPECT_TRUE(tmp.OpenFile((dir_ / "work" / "__Tmp").string()));
  // No script host: the scripts were not started and stay.
  EXPECT_TRUE(fs::exists(dir_ / "work" / "Word.js"));
}

TEST_F(GradeCli, TheDefaultResultGoesNextToTheExam) {
  const fs::path exam = dir_ / "期中 考试.xls";
  // With no --out the result lands beside the exam, so the fixture is first copied into the test's
  // own folder. The space in the copy's name also has to survive in the derived name.
  fs::copy_file(SmallExam(), exam);
  const CliRun r = Run({"grade", exam.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "期中 考试-统计结果.xls"));
}

TEST_F(GradeCli, ScriptsAreDeletedAfterTheHostRanThemUnlessDebug) {
  const fs::path host = dir_ / "host.sh";
  std::ofstream(host) << "#!/bin/sh\necho \"$1\" >> \"" << (dir_ / "ran").string() << "\"\n";
  // The value is a command of two words, the shell and the script it runs, so host.sh needs no
  // execute permission.
  const std::string env = "VORN_SCRIPT_HOST=/bin/sh " + host.string();
  const fs::path out = dir_ / "r.xls";
  CliRun r = Run({"grade", SmallExam(), "--out", out.string()}, {env});
  ASSERT_EQ(r.status, 0) << r.err;
  // Read before the second run, because the host appends and that run would add its own lines to
  // the same file.
  EXPECT_EQ(testing::ReadFileBytes(dir_ / "ran"), (dir_ / "work" / "Columns.js").string() + "\n" +
                                                  (dir_ / "work" / "Execl.js").string() + "\n" +
                                                  (dir_ / "work" / "Word.js").string() + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "work" / "Columns.js"));
  // The check above showed Columns.js gone, so finding it after this run means that --debug kept a
  // newly written one, not that an old one was left over.
  r = Run({"grade", SmallExam(), "--out", out.string(), "--debug"}, {env});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "work" / "Columns.js"));
  EXPECT_TRUE(fs::exists(dir_ / "work" / "Execl.js"));
  EXPECT_TRUE(fs::exists(dir_ / "work" / "Word.js"));
}

TEST_F(GradeCli, FailuresExitWithOneAndSayWhy) {
  const fs::path garbage = dir_ / "garbage.xls";
  std::ofstream(garbage) << "this is not a workbook";
  // The second sheet carries a proper name and the first does not, so the expected message has to
  // be the one about the first sheet.
  const std::string wrong_sheets =
      WriteExam("wrong.xls", {{{"a"}}, {{"b"}}}, {"Sheet1", "主观题标准"});
  struct Case {
    std::vector<std::string> args;
    std::string message;  // expected on stderr
  };
  // args[1] is the exam path in each case and serves as the label when a status is wrong; a new
  // case needs at least those two words.
  const std::vector<Case> cases = {
      {{"grade", (dir_ / "missing.xls").string()}, "找不到文件"},
      {{"grade", dir_.string()}, "是文件夹"},
      {{"grade", garbage.string()}, "加载EXCEL文件错误"},
      {{"grade", wrong_sheets}, "非法的Excel文件: 客观题设置应为第一个SHEET, 命名应为'客观题标准'!"},
      {{"grade", SmallExam(), "--out", (dir_ / "no-folder" / "r.xls").string()}, "保存失败："},
  };
  for (const Case& c : cases) {
    const CliRun r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // 导出结束 is what a complete run reports, so a failed run must not print it, even when part of
    // the work was done.
    EXPECT_EQ(r.err.find("导出结束"), std::string::npos) << r.err;
  }
  // The result workbook is written, but __Tmp cannot be: still a failure for a script.
  std::ofstream(dir_ / "not-a-folder") << "x";
  // The work folder lies below a regular file, so it cannot be created. Run puts this
  // VORN_WORK_DIR after its own default on the `env` command line, and the later assignment wins.
  const CliRun partial = Run({"grade", SmallExam(), "--report", "none", "--out", (dir_ / "r.xls").string()},
                             {"VORN_WORK_DIR=" + (dir_ / "not-a-folder" / "sub").string()});
  EXPECT_EQ(partial.status, 1) << partial.err;
  EXPECT_NE(partial.err.find("__Tmp"), std::string::npos) << partial.err;
  EXPECT_EQ(partial.err.find("导出结束"), std::string::npos) << partial.err;
  // The failure over __Tmp does not take back the result workbook that was already saved.
  EXPECT_TRUE(fs::exists(dir_ / "r.xls"));

  // The messages the window shows in a box come with an English hint.
  const CliRun r = Run({"grade", garbage.string()});
  EXPECT_NE(r.err.find("hint: the file is neither an .xls nor an .xlsx workbook"), std::string::npos) << r.err;
}

// A compound file holding only `stream`: what another program's encrypted package or an Excel
// 95 workbook looks like from the outside.
std::string CompoundFileWith(const fs::path& path, const std::string& stream) {
  // Failures here use EXPECT, not ASSERT, because ASSERT macros return without a value and so do
  // not compile in a function that returns a string.
  CfbFile cfb;
  cfb.Create();
  EXPECT_EQ(cfb.MakeStream(stream), cfb::kOk);
  // The content is the same filler for whichever stream is asked for, so the different reasons
  // expected by the caller cannot come from the stream's bytes.
  EXPECT_EQ(cfb.WriteStream(stream, std::vector<std::uint8_t>(600, 0x5A)), cfb::kOk);
  EXPECT_TRUE(cfb.SaveAs(path.string()));
  return path.string();
}

TEST_F(GradeCli, AnExamThatCannotBeReadIsAnErrorWithItsReason) {
  const fs::path png = dir_ / "exam.xls";
  // The length is given because the literal holds NUL bytes, at the first of which a plain
  // conversion would stop: 8 bytes of signature, 4 of length, 4 of IHDR and 4 of width make 20.
  std::ofstream(png, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20);
  const std::string damaged = std::string(VORN_TEST_DATA) + "/fixtures/damaged/";
  // An empty `hint` means that the hint is not checked for that case, not that none may be
  // printed.
  struct Case {
    std::string exam;
    std::string message;
    std::string hint;
  } cases[] = {
      {(dir_ / "missing.xls").string(), "找不到文件", ""},
      {dir_.string(), "是文件夹", ""},
      {png.string(), "加载EXCEL文件错误: 不是Excel文件", "neither an .xls nor an .xlsx"},
      {CompoundFileWith(dir_ / "locked.xlsx", "EncryptedPackage"),
       "加载EXCEL文件错误: 文件已加密, 请先在表格软件中取消密码", "password-protected"},
      {CompoundFileWith(dir_ / "old.xls", "Book"), "加载EXCEL文件错误: 不支持的Excel版本(Excel 95或更早)",
       "Excel 95 and older"},
      {damaged + "chain-ends-early.xls", "加载EXCEL文件错误: 文件已损坏", "damaged"},
      {damaged + "chain-leaves-file.xls", "加载EXCEL文件错误: 文件已损坏", "damaged"},
      {damaged + "chain-loops.xls", "加载EXCEL文件错误: 文件已损坏", "damaged"},
      {damaged + "chain-crosses-directory.xls", "加载EXCEL文件错误: 文件已损坏", "damaged"},
      {damaged + "cut-short.xls", "加载EXCEL文件错误: 文件已损坏", "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exam);
    // Both verbs must give the same reason for the same file, so each exam is run through grade
    // and through check.
    for (const char* verb : {"grade", "check"}) {
      const CliRun r = Run({verb, c.exam});
      EXPECT_EQ(r.status, 1) << verb;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("警告 warning"), std::string::npos) << r.err;  // an error, not a warning
      if (!c.hint.empty()) {
        EXPECT_NE(r.err.find("hint: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.hint), std::string::npos) << r.err;
      }
      // grade must print nothing on stdout for an unreadable exam, while check is free to write
      // there.
      EXPECT_TRUE(r.out.empty() || std::string(verb) == "check") << r.out;
    }
  }
  // The PNG bytes were stored as exam.xls and graded without --out, so this is the name its
  // default result would have had.
  EXPECT_FALSE(fs::exists(dir_ / "exam-统计结果.xls"));
}

// python3-openpyxl, a reader of .xlsx that is not Vorn's, takes the exam and the result back:
// the examination number 007 and an answer 007 stay the text "007", scores stay numbers.
TEST_F(GradeCli, XlsxExamAndResultReadBackInAnotherReader) {
  if (std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "no openpyxl";
  const fs::path exam = dir_ / "exam.xlsx";
  {
    testing::ScriptedUi ui;
    PageFramework fw(ui);
    CreateAllPages(fw);
    auto* setup = fw.FindPageAs<PaperSetupPage>(kPageSetup);
    auto* grading = fw.FindPageAs<GradingPage>(kPageGrading);
    // The order matters: loading fills the grading page's answer table, the edits below change it
    // in memory, and saving through the setup page writes the changed table. Edits made before the
    // load or after the save would not reach the file.
    ASSERT_TRUE(setup->LoadExamWorkbook(SmallExam()));
    grading->AnswerTable().SetItemText(kAnswerHeaderRows, 0, "007");
    grading->AnswerTable().SetItemText(kAnswerHeaderRows + 1, 0, "2008-7");
    // A number-like answer that a number would change stays the text it is, in any column.
    grading->AnswerTable().SetItemText(kAnswerHeaderRows + 1, 1, "007");
    ASSERT_TRUE(setup->SaveExamWorkbookTo(exam.string()));
  }
  const fs::path result = dir_ / "result.xlsx";
  // The .xlsx ending of --out selects the format of the result, which openpyxl needs because it
  // does not read .xls.
  const CliRun r = Run({"grade", exam.string(), "--report", "none", "--out", result.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Prints the sheet names, then the first three rows and two columns as type:value, so that text
  // 007 and a number 7 look different. A book of four sheets is taken as the exam and its third
  // sheet, the answers, is read; otherwise the first sheet is.
  std::ofstream(dir_ / "read.py") << R"(import sys, openpyxl
for path in sys.argv[1:]:
    book = openpyxl.load_workbook(path, read_only=True)
    print("|".join(book.sheetnames))
    sheet = book.worksheets[2] if len(book.worksheets) == 4 else book.worksheets[0]
    for row in sheet.iter_rows(min_row=1, max_row=3, max_col=2, values_only=True):
        print(" ".join(type(v).__name__ + ":" + str(v) for v in row))
)";
  const std::string cmd = "/usr/bin/python3 " + (dir_ / "read.py").string() + " " + exam.string() + " " +
                          result.string() + " >" + (dir_ / "py.out").string() + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << testing::ReadFileBytes(dir_ / "py.out");
  const std::string out = testing::ReadFileBytes(dir_ / "py.out");
  // The exam is the first argument, so its lines come first. The cut falls at the end of the line
  // holding the first 2008-7, the second student, which leaves the sheet names and three rows.
  EXPECT_EQ(out.substr(0, out.find('\n', out.find("str:2008-7"))),
            "客观题标准|主观题标准|学生答案|考试信息\n"
            "str:学号 str:001-001\n"
            "str:007 str:B\n"
            "str:2008-7 str:007")
      << out;
  // From here on only the result's lines are searched; its first sheet name marks where they
  // begin. The same numbers also occur in the exam's part and would match there.
  const std::string second = out.substr(out.find("主观性试题和客观性试题得分情况"));
  EXPECT_NE(second.find("\nstr:007 "), std::string::npos) << out;
  // The number stays text while the score beside it is read as an integer.
  EXPECT_NE(second.find("\nstr:2008-7 int:"), std::string::npos) << out;
}

TEST_F(GradeCli, TheResultNeverReplacesTheExam) {
  const fs::path exam = dir_ / "exam.xls";
  fs::copy_file(SmallExam(), exam);
  const std::string before = testing::ReadFileBytes(exam);
  fs::create_symlink(exam, dir_ / "link.xls");
  fs::create_hard_link(exam, dir_ / "hard.xls");
  // The link points at the folder that contains it. Cleaning up still ends, since remove_all
  // deletes a symbolic link without following it.
  fs::create_directory_symlink(dir_, dir_ / "same-folder");
  const struct {
    const char* name;
    std::string out;
  } cases[] = {
      {"the same name", exam.string()},
      {"without the extension the result gets", (dir_ / "exam").string()},
      {"a symbolic link to it", (dir_ / "link.xls").string()},
      {"a hard link", (dir_ / "hard.xls").string()},
      {"through a linked folder", (dir_ / "same-folder" / "exam.xls").string()},
      {"a relative name", fs::relative(exam).string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun r = Run({"grade", exam.string(), "--report", "none", "--out", c.out});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("就是考试文件本身, 考试未被覆盖"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_TRUE(testing::ReadFileBytes(exam) == before);
    // Putting a new file in place of link.xls would leave the exam's bytes unchanged, so the link
    // itself is checked too.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.xls"));
  }
}

// A script host may start in any folder: the scripts name the result workbook and __Tmp by
// absolute paths, also when --out and VORN_WORK_DIR are relative.
TEST_F(GradeCli, ScriptsNameAbsolutePaths) {
  const std::string relative_out = fs::relative(dir_ / "r.xls").string();
  const std::string relative_work = fs::relative(dir_ / "work").string();
  // Guards the test's own premise: with an absolute --out the checks below would pass without
  // proving anything.
  ASSERT_NE(relative_out.front(), '/');
  const CliRun r = Run({"grade", SmallExam(), "--report", "none", "--out", relative_out},
                       {"VORN_WORK_DIR=" + relative_work});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string columns = testing::ReadFileBytes(dir_ / "work" / "Columns.js");
  const std::string chart = testing::ReadFileBytes(dir_ / "work" / "Execl.js");
  // The needle includes the opening quote directly before the path, so a relative path that merely
  // ends the same way does not match.
  EXPECT_NE(columns.find("open(\"" + (dir_ / "r.xls").string() + "\")"), std::string::npos) << columns;
  EXPECT_NE(chart.find("open(\"" + (dir_ / "work" / "__Tmp").string() + "\")"), std::string::npos) << chart;
}

TEST_F(GradeCli, AValidationWarningGoesOnUnlessStrict) {
  const std::string exam = ConflictingExam();
  CliRun r = Run({"grade", exam, "--out", (dir_ / "r.xls").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("警告 warning: "), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "r.xls"));

  // A separate output name is used because r.xls exists from the first run and could not show that
  // --strict wrote nothing.
  r = Run({"grade", exam, "--strict", "--out", (dir_ / "strict.xls").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--strict"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "strict.xls"));
  EXPECT_TRUE(r.out.empty());
}

TEST_F(GradeCli, BadUsageExitsWithTwo) {
  // In order: no exam, an unknown option, an unknown report format, an option without its value,
  // and two exams. Status 2 keeps such calls apart from the status 1 of work that failed.
  const std::vector<std::vector<std::string>> cases = {
      {"grade"},
      {"grade", SmallExam(), "--no-such-option"},
      {"grade", SmallExam(), "--report", "docx"},
      {"grade", SmallExam(), "--out"},
      {"grade", SmallExam(), SmallExam()},
  };
  for (const auto& args : cases) {
    const CliRun r = Run(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_FALSE(r.err.empty());
  }
  // Help that was asked for is a success and goes to stdout, whereas the usage errors above write
  // to stderr.
  const CliRun help = Run({"grade", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("vorn-cli grade EXAM.xls"), std::string::npos);
  EXPECT_NE(help.out.find("--report"), std::string::npos);
}

TEST_F(GradeCli, TheSampleExamGivesWorkbooksThatXlrdOpens) {
  // A missing interpreter or module skips the test instead of failing it, since xlrd belongs to
  // the machine and not to the build.
  if (!fs::exists("/usr/bin/python3") || std::system("/usr/bin/python3 -c 'import xlrd' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-xlrd is not installed";
  const std::string sample = std::string(VORN_SOURCE_DIR) + "/examples/高一数学期中考试.xls";
  const fs::path out = dir_ / "期中-统计结果.xls";
  const CliRun r = Run({"grade", sample, "--out", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("统计人数\t40\n"), std::string::npos) << r.out;
  // xlrd prints each sheet's name and size; the score sheet has the header, 40 students and 5
  // statistics rows.
  const std::string py = "import sys, xlrd\n"
                         "for f in sys.argv[1:]:\n"
                         "    for s in xlrd.open_workbook(f).sheets(): print(s.name, s.nrows, s.ncols)\n";
  std::ofstream(dir_ / "read.py") << py;
  const std::string cmd = "/usr/bin/python3 " + testing::ShellQuote((dir_ / "read.py").string()) + " " +
                          testing::ShellQuote(out.string()) + " " + testing::ShellQuote((dir_ / "work" / "__Tmp").string()) +
                          " > " + testing::ShellQuote((dir_ / "xlrd.txt").string());
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string listed = testing::ReadFileBytes(dir_ / "xlrd.txt");
  // 46 rows are 1 header, 40 students and 5 statistics rows. The leading name and closing newline
  // hold both figures to exact values.
  EXPECT_NE(listed.find("主观性试题和客观性试题得分情况 46 7\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("客观题分析 "), std::string::npos) << listed;
  EXPECT_NE(listed.find("主观题分析 "), std::string::npos) << listed;
  EXPECT_NE(listed.find("成绩分布情况 "), std::string::npos) << listed;
  EXPECT_NE(listed.find("统计指标分析 5 4\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("试题难度、区分度分析 9 6\n"), std::string::npos) << listed;  // 16 items: g + 1
}

TEST_F(GradeCli, ReportFormatsAreAccepted) {
  for (const char* f : {"pdf", "odt", "both", "none"}) {
    // All four runs write to the same r.xls, so from the second on this also requires that an
    // earlier result may be overwritten.
    const CliRun r = Run({"grade", SmallExam(), "--report", f, "--out", (dir_ / "r.xls").string()});
    EXPECT_EQ(r.status, 0) << f << r.err;
  }
  // Options are accepted with the value joined by an equals sign as well as in a word of its own.
  const CliRun r = Run({"grade", SmallExam(), "--report=none", "--out=" + (dir_ / "eq.xls").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "eq.xls"));
}

}  // namespace
}  // namespace vorn
