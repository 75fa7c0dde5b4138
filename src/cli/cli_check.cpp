// vorn-cli check: loads an exam and tells whether its definition is sound, without grading.

#include <cstdio>
#include <string>
#include <optional>

#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "pages/workspace.h"
#include "cli/cli_ui.h"
#include "cli/verbs.h"
#include "common/text.h"
#include "pages/paper_setup_page.h"
#include "exam/answer_table.h"
#include "grading/answer_checks.h"
#include "pages/grading_page.h"
#include "exam/item_rules.h"

namespace vorn::cli {
namespace {

const char kCheckUsage[] =
    "用法 Usage: vorn-cli check EXAM.xls\n"
    "\n"
    "加载并检查考试。Loads the exam as 加载考试 does and prints the paper totals, the item and\n"
    "group counts, the number of students and any validation message. An exam with a 评分规则\n"
    "sheet has its rules listed item by item; rows that name no item of the paper are warnings.\n"
    "Exit status: 0 valid, 1 invalid or unreadable (message on stderr), 2 bad usage.\n";

int ItemRows(const GridTable& t) { return t.GetRowCount() > 1 ? t.GetRowCount() - 1 : 0; }

// The scoring rules as the exam's items get them: one line per item whose rule is not plain
// 全对, in column order; what resolution found (rows naming no item, rules that cannot apply)
// goes to stderr as warnings. Nothing at all for an exam without rules.
void PrintRules(const ScoringRules& rules, const GridTable& answers, float paper_total) {
  if (rules.Empty()) return;
  std::printf("评分规则 scoring rules\t%zu 行 rows\n", rules.rows.size());
  const ColumnRules columns = ResolveColumnRules(answers, rules);
  for (int c = 1; c < answers.GetColumnCount(); ++c) {
    const std::string text = DescribeItemRule(columns.Of(c));
    if (text.empty()) continue;
    std::printf("  %s\t%s\n", std::string(answers.ItemTextView(kAnswerKeyRow, c)).c_str(), text.c_str());
  }
  if (columns.voided_score != 0.0f)
    std::printf("作废后试卷总分 paper total without voided items\t%s\n",
                FormatFixed(paper_total - columns.voided_score, 2).c_str());
  for (const RuleIssue& issue : columns.issues)
    std::fprintf(stderr, "%s %s\n", issue.error ? "错误 error:" : "警告 warning:", issue.message.c_str());
}

}  // namespace

int RunCheck(int argc, char** argv) {
  std::string exam;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kCheckUsage, stdout);
      return 0;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      PrintError("未知选项 '" + arg + "' (unknown option)");
      return 2;
    }
    if (!exam.empty()) {
      PrintError("多余的参数 '" + arg + "' (only one exam file)");
      return 2;
    }
    exam = arg;
  }
  if (exam.empty()) {
    PrintError("缺少考试文件 (missing EXAM.xls)");
    std::fputs(kCheckUsage, stderr);
    return 2;
  }

  CliUi ui;
  PageFramework fw(ui);
  CreateAllPages(fw);
  bool warned = false;
  if (LoadForBatch(fw, ui, exam, warned) != 0) return 1;

  const auto* setup = fw.FindPageAs<PaperSetupPage>(kPageSetup);
  const PaperDefinition& d = setup->Definition();
  const PaperTotals totals = setup->GetPaperTotals();
  const PaperSettings& s = d.Settings();
  int students = 0;
  if (const auto* grading = fw.FindPageAs<GradingPage>(kPageGrading)) students = StudentCount(grading->AnswerTable());

  std::printf("考试 exam\t%s\n", exam.c_str());
  std::printf("客观题 objective\t%d 大题, %d 小题, 总分 %s\n", ItemRows(d.ObjectiveGroups()),
              ItemRows(d.ObjectiveItems()), s.objective_total.c_str());
  std::printf("主观题 subjective\t%d 大题, %d 小题, 总分 %s\n", ItemRows(d.SubjectiveGroups()),
              ItemRows(d.SubjectiveItems()), s.subjective_total.c_str());
  std::printf("试卷总分 paper total\t%s\n", s.paper_total.c_str());
  std::printf("及格线 pass line\t%s\n", s.pass_line.c_str());
  std::printf("优秀线 excellence line\t%s\n", s.excellence_line.c_str());
  std::printf("学生人数 students\t%d\n", students);
  if (const auto* grading = fw.FindPageAs<GradingPage>(kPageGrading))
    PrintRules(fw.Session().Rules(), grading->AnswerTable(), totals.paper);

  ItemTypeMap types;
  ItemInfoMap info;
  std::string message, caption;
  bool valid = d.ValidatePaper(types, info, message, caption);
  // A key beyond its options passes the paper's own validation, but 统计 refuses it.
  if (const std::optional<std::string> bad_key = InvalidStandardAnswerText(d.ObjectiveItems()); valid && bad_key) {
    valid = false;
    message = *bad_key;
    caption = kInvalidStandardAnswerCaption;
  }
  if (valid && !d.IsFullMark())
    std::printf("注意 note\t试卷总分为 %s，不是 100 (进入判分 will ask before going on)\n",
                FormatFixed(totals.paper, 2).c_str());
  if (!valid) {
    std::printf("校验 validation\t无效 invalid: %s\n", MessageLine({message, caption}).c_str());
    // The load already printed the message as a warning; repeat it only when it did not.
    if (!ui.WasShown(message)) PrintError(MessageLine({message, caption}));
    return 1;
  }
  std::printf("校验 validation\t有效 valid\n");
  return 0;
}

}  // namespace vorn::cli
