// vorn-cli grade: 加载考试, 统计 and 导出 in one run, as a teacher would do them in the window.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "exam/exam_workbook.h"
#include "exam/item_rules.h"
#include "exam/roster_sheet.h"
#include "pages/commands.h"
#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "pages/workspace.h"
#include "cli/cli_classes.h"
#include "cli/cli_reliability.h"
#include "cli/cli_ui.h"
#include "cli/verbs.h"
#include "common/thread_pool.h"
#include "grading/answer_checks.h"
#include "pages/paper_setup_page.h"
#include "pages/export.h"
#include "report/report_writer.h"
#include "report/class_report.h"
#include "report/result_runs.h"
#include "exam/workbook_file.h"
#include "common/file_errors.h"
#include "pages/score_table_page.h"
#include "pages/grading_page.h"

namespace vorn::cli {
namespace {

const char kGradeUsage[] =
    "用法 Usage: vorn-cli grade EXAM.xls [--answers FILE] [--out RESULT.xls]\n"
    "                               [--report pdf|odt|both|none] [--strict] [--debug] [--threads N]\n"
    "                               [--compare OLD_RESULT.xls]\n"
    "                               [--by-class] [--cards]\n"
    "\n"
    "加载考试、统计、导出。Loads the exam as 加载考试 does, grades it as 统计 does, prints the\n"
    "statistics (label and value, tab-separated, one per line) and exports as 导出 does.\n"
    "\n"
    "  --answers FILE     students from the first sheet of FILE (.xls, .xlsx, .csv, .txt) by its\n"
    "                     headers, as 导入答案 does; unknown columns and items without a column\n"
    "                     are printed as warnings\n"
    "  --out RESULT.xls   result workbook (default: next to the exam, NAME-统计结果.xls)\n"
    "  --report FORMATS   native report next to the result: pdf, odt, both (default) or none\n"
    "  --strict           a validation warning after the load fails the run (exit 1)\n"
    "  --debug            keep the generated scripts in the program's folder\n"
    "  --threads N        worker threads (default: $VORN_THREADS, else every processor);\n"
    "                     the output is the same for any number\n"
    "  --compare OLD      after the statistics, prints 重新评分对比: the students whose total\n"
    "                     changed since the earlier result workbook OLD (.xls or .xlsx), with\n"
    "                     考号, 原总分, 新总分, 变化, 原名次, 新名次, largest change first\n"
    "  --by-class         print only the class table 班级对比 (the exam needs a roster: 姓名 or\n"
    "                     班级 of some student); with a roster the table always follows the\n"
    "                     statistics\n"
    "  --cards            also write the report cards 学生成绩单, one PDF per class, into\n"
    "                     NAME-成绩单/CLASS.pdf beside the result workbook (progress on stderr)\n"
    "\n"
    "__Tmp and the scripts go to the program's folder ($VORN_WORK_DIR when set). The scripts\n"
    "are run by $VORN_SCRIPT_HOST when set.\n"
    "Exit status: 0 success, 1 failure (message on stderr), 2 bad usage.\n";

struct GradeArgs {
  std::string exam;
  std::string out;
  std::string answers;
  std::string compare;
  unsigned report = kReportBoth;
  bool strict = false;
  bool debug = false;
  int threads = 0;  // 0: VORN_THREADS or every processor
  bool by_class = false;
  bool cards = false;
};

bool ParseReport(std::string_view v, unsigned& formats) {
  if (v == "pdf") formats = kReportPdf;
  else if (v == "odt") formats = kReportOdt;
  else if (v == "both") formats = kReportBoth;
  else if (v == "none") formats = kReportNone;
  else return false;
  return true;
}

// 0 parsed, 1 help shown, 2 bad usage (message shown).
int Parse(int argc, char** argv, GradeArgs& a) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name, std::string& out) {
      const std::string eq = std::string(name) + "=";
      if (arg.rfind(eq, 0) == 0) {
        out = arg.substr(eq.size());
        return true;
      }
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kGradeUsage, stdout);
      return 1;
    } else if (arg == "--strict") {
      a.strict = true;
    } else if (arg == "--debug") {
      a.debug = true;
    } else if (arg == "--by-class") {
      a.by_class = true;
    } else if (arg == "--cards") {
      a.cards = true;
    } else if (arg == "--out" || arg.rfind("--out=", 0) == 0) {
      if (!value("--out", a.out) || a.out.empty()) {
        PrintError("--out 需要一个文件名 (--out needs a file name)");
        return 2;
      }
    } else if (arg == "--answers" || arg.rfind("--answers=", 0) == 0) {
      if (!value("--answers", a.answers) || a.answers.empty()) {
        PrintError("--answers 需要一个文件名 (--answers needs a file name)");
        return 2;
      }
    } else if (arg == "--compare" || arg.rfind("--compare=", 0) == 0) {
      if (!value("--compare", a.compare) || a.compare.empty()) {
        PrintError("--compare 需要一个结果工作簿 (--compare needs an earlier result workbook)");
        return 2;
      }
    } else if (arg == "--report" || arg.rfind("--report=", 0) == 0) {
      std::string v;
      if (!value("--report", v) || !ParseReport(v, a.report)) {
        PrintError("--report 应为 pdf、odt、both 或 none (--report takes pdf, odt, both or none)");
        return 2;
      }
    } else if (arg == "--threads" || arg.rfind("--threads=", 0) == 0) {
      std::string v;
      if (!value("--threads", v) || (a.threads = ParseThreadCount(v)) == 0) {
        PrintError("--threads 需要一个正整数 (--threads takes a count of at least 1)");
        return 2;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      PrintError("未知选项 '" + arg + "' (unknown option)");
      return 2;
    } else if (a.exam.empty()) {
      a.exam = arg;
    } else {
      PrintError("多余的参数 '" + arg + "' (only one exam file)");
      return 2;
    }
  }
  if (a.exam.empty()) {
    PrintError("缺少考试文件 (missing EXAM.xls)");
    std::fputs(kGradeUsage, stderr);
    return 2;
  }
  return 0;
}

// NAME-统计结果.xls (or .xlsx for an .xlsx exam) beside the exam, also for an exam file without an extension.
std::string DefaultResultPath(const std::string& exam) {
  const std::size_t sep = exam.find_last_of("/\\");
  const std::string folder = sep == std::string::npos ? std::string() : exam.substr(0, sep + 1);
  std::string name = sep == std::string::npos ? exam : exam.substr(sep + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  // An .xlsx exam may hold more students than .xls takes: its result stays .xlsx.
  const bool xlsx = SaveFormatOfPath(exam) == SaveFormat::kXlsx;
  return folder + name + (xlsx ? "-统计结果.xlsx" : "-统计结果.xls");
}

// Lists on stderr the first answer cells that cannot be right and how many there are; true
// when there are any. The figures that follow count them as marking does. The page found them
// while the exam loaded; they are not looked for again.
bool ReportImpossibleAnswers(GradingPage& grading) {
  const ImpossibleAnswers& found = grading.ImpossibleAnswersFound();
  if (found.count == 0) return false;
  std::fprintf(stderr, "警告 warning: 学生数据中有 %zu 处不可能的值 (%zu answer cells cannot be right):\n", found.count,
               found.count);
  for (const ImpossibleAnswer& a : found.first) std::fprintf(stderr, "  %s\n", DescribeImpossibleAnswer(a).c_str());
  if (found.count > found.first.size()) {
    const std::size_t more = found.count - found.first.size();
    std::fprintf(stderr, "  另有 %zu 处未列出 (%zu more)\n", more, more);
  }
  return true;
}

// The students of the earlier result workbook at `path`; false (the reason on stderr) when it
// cannot be read or is no result workbook.
bool ReadEarlierResult(const std::string& path, std::vector<RunEntry>& out) {
  WorkbookStatus status;
  std::unique_ptr<WorkbookSource> source = OpenWorkbookFile(path, status);
  std::string problem;
  if (source && status.ok()) status = ReadResultRun(*source, out, problem);
  if (!source || !status.ok()) {
    PrintError("无法读取对比的结果工作簿 " + path + ": " + WorkbookErrorText(status.error));
    return false;
  }
  if (!problem.empty()) {
    PrintError("无法对比 " + path + ": " + problem);
    return false;
  }
  return true;
}

// 重新评分对比 on stdout: a line with the counts, then the table, tab-separated.
void PrintComparison(const std::vector<RunEntry>& old_run, const GradingRun& run) {
  const std::vector<RunEntry> new_run = RunEntries(run);
  const RescoreComparison comparison = CompareRuns(old_run, new_run);
  std::printf("重新评分对比 rescoring\t总分变化 %d 人, 新增 %d 人, 缺少 %d 人\n", comparison.changed,
              comparison.added, comparison.removed);
  for (const std::vector<std::string>& row : RescoreTableRows(comparison)) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) line += (c ? "\t" : "") + row[c];
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace

// Loads `exam` into the pages of `fw`. Returns 0 when the load went through, 1 when it failed
// (the reason is already on stderr). `warned` tells whether the load ended with a warning.
int LoadForBatch(PageFramework& fw, CliUi& ui, const std::string& exam, bool& warned) {
  warned = false;
  struct stat st;
  if (::stat(exam.c_str(), &st) != 0) {
    PrintError("找不到文件 " + exam + " (" + std::strerror(errno) + ")");
    return 1;
  }
  if (S_ISDIR(st.st_mode)) {
    PrintError(exam + " 是文件夹 (is a folder, not an exam workbook)");
    return 1;
  }
  auto* setup = fw.FindPageAs<PaperSetupPage>(kPageSetup);
  if (!setup) return 1;
  const std::size_t mark = ui.Messages().size();
  if (!setup->LoadExamWorkbook(exam)) return 1;
  // A misnamed answer sheet leaves an exam without students: nothing worth grading.
  if (ui.AnyWithIcon(mark, MsgIcon::kError)) return 1;
  warned = ui.AnyWithIcon(mark, MsgIcon::kWarning);
  return 0;
}

int RunGrade(int argc, char** argv) {
  GradeArgs args;
  if (const int rc = Parse(argc, argv, args); rc != 0) return rc == 1 ? 0 : rc;

  CliUi ui;
  AppOptions options;
  options.delete_scripts = !args.debug;
  if (args.threads > 0) {
    SetThreadCount(args.threads);
  } else if (const char* env = std::getenv("VORN_THREADS"); env && ParseThreadCount(env) == 0) {
    std::fprintf(stderr, "警告 warning: VORN_THREADS 不是正整数，使用全部处理器 (VORN_THREADS='%s' is not a "
                 "count; every processor is used)\n", env);
  }
  // Taking the pages of a large exam apart costs a noticeable share of a run, and main ends the
  // process right after this returns: the system takes the memory back at once.
  auto framework = std::make_unique<PageFramework>(ui, options);
  struct LeftToTheSystem {
    std::unique_ptr<PageFramework>& held;
    ~LeftToTheSystem() {
      if (EndsWithoutTeardown()) static_cast<void>(held.release());
    }
  } left_to_the_system{framework};
  PageFramework& fw = *framework;
  CreateAllPages(fw);
  SetReportFormatsSetting(args.report);

  // The scripts name the result workbook for a host that may run in another folder: its path
  // is made absolute here. The result never replaces the exam it comes from, by name or by link.
  std::error_code ec;
  const std::string chosen = args.out.empty() ? DefaultResultPath(args.exam) : args.out;
  const std::filesystem::path result = std::filesystem::absolute(chosen, ec).lexically_normal();
  ui.save_path = ec ? chosen : result.string();
  if (std::filesystem::equivalent(args.exam, ResultWorkbookPath(ui.save_path), ec)) {
    PrintError("结果工作簿 " + ResultWorkbookPath(ui.save_path) +
               " 就是考试文件本身, 考试未被覆盖 (the result workbook would replace the exam)");
    return 1;
  }

  // Read before the export, which may write a new result over the earlier one.
  std::vector<RunEntry> earlier;
  if (!args.compare.empty() && !ReadEarlierResult(args.compare, earlier)) return 1;

  bool warned = false;
  if (LoadForBatch(fw, ui, args.exam, warned) != 0) return 1;
  // The load validates the items before the settings sheet is applied; a pass line or interval
  // that cannot be is only seen on the whole definition.
  if (const auto* setup = fw.FindPageAs<PaperSetupPage>(kPageSetup)) {
    ItemTypeMap types;
    ItemInfoMap info;
    std::string message, caption;
    if (!setup->Definition().ValidatePaper(types, info, message, caption)) {
      warned = true;
      if (!ui.WasShown(message))
        ui.ShowMessage({message, caption, MsgIcon::kWarning, MsgButtons::kOk, MsgResult::kOk});
    }
  }
  // What the scoring rules cannot do on this paper: rows naming no item, rules that cannot apply.
  if (!fw.Session().Rules().Empty()) {
    const ColumnRules rules = ResolveColumnRules(fw.Session().Answers(), fw.Session().Rules());
    for (const RuleIssue& issue : rules.issues) {
      std::fprintf(stderr, "警告 warning: %s\n", issue.message.c_str());
      warned = true;
    }
  }
  if (warned && args.strict) {
    PrintError("试卷设置有警告，--strict 下停止 (stopped: warning after the load under --strict)");
    return 1;
  }
  auto* grading_page = fw.FindPageAs<GradingPage>(kPageGrading);
  if (grading_page && ReportImpossibleAnswers(*grading_page) && args.strict) {
    PrintError("学生数据有不可能的值，--strict 下停止 (stopped: answers that cannot be right under --strict)");
    return 1;
  }

  fw.ActivatePage(kPageGrading);
  if (!args.answers.empty()) {
    auto* grading = fw.FindPageAs<GradingPage>(kPageGrading);
    // The reason of a refused file is already on stderr.
    if (!grading || !grading->ImportAnswersFrom(args.answers)) return 1;
  }
  // Names and classes may come with the answers: the roster is known only from here on.
  if ((args.by_class || args.cards) && !HasRoster(fw.Session().Students())) {
    PrintError("考试没有学生名单（姓名、班级），无法按班级统计 (--by-class and --cards need a roster)");
    return 1;
  }
  if (!fw.ExecuteCommand(Command::Grade)) {
    PrintError("无法统计 (grading is not available)");
    return 1;
  }
  // 统计 refuses a paper that would mark wrongly (a key beyond its options); its message is
  // already on stderr, and no result is better than a wrong one.
  if (!fw.Session().LatestRun()) {
    PrintError("统计未进行, 没有写出结果 (grading refused, nothing written)");
    return 1;
  }
  auto* stats = fw.FindPageAs<ScoreTablePage>(kPageStatistics);
  if (!stats) return 1;
  if (stats->StatisticsList().empty())
    std::fprintf(stderr, "警告 warning: 没有学生记录 (the exam has no student rows)\n");
  // The class figures of this run, for the table and the cards (null without a roster).
  const std::unique_ptr<ClassData> classes = BuildClassData(fw.Session());
  if (args.by_class) {
    PrintClassTable(classes.get(), false);
  } else {
    for (const auto& [label, value] : stats->StatisticsList())
      std::printf("%s\t%s\n", label.c_str(), value.c_str());
    std::fflush(stdout);
    PrintReliability(fw);
    PrintClassTable(classes.get(), true);
    // --by-class prints the class table alone.
    if (!args.compare.empty() && fw.Session().LatestRun()) {
      PrintComparison(earlier, *fw.Session().LatestRun());
      std::fflush(stdout);
    }
  }

  const std::size_t export_mark = ui.Messages().size();
  const std::string written = ExportResults(fw);
  if (written.empty()) return 1;
  // The result workbook exists, but __Tmp or the report could not be written.
  if (ui.AnyWithIcon(export_mark, MsgIcon::kError)) {
    std::fprintf(stderr, "结果工作簿 result workbook: %s (export incomplete)\n", written.c_str());
    return 1;
  }
  std::fprintf(stderr, "结果工作簿 result workbook: %s\n", written.c_str());
  if (args.cards) return WriteCardsForBatch(fw, classes.get(), written);
  return 0;
}

}  // namespace vorn::cli
