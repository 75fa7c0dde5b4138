// vorn-cli make-sample: a realistic exam built through the pages and saved with 保存考试.
//
// Without --objective/--subjective the exam is a 高一数学 mid-term: 8 single-choice questions
// and 4 multiple-choice questions of 5 points, 4 worked problems of 10 points, two classes of
// students. With them, the items are spread over groups of at most 50 (objective) and 25
// (subjective) for the benchmarks. The answers follow a simple ability model (logistic in
// ability minus item difficulty) from a fixed seed, so the same arguments give the same file.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "pages/workspace.h"
#include "cli/cli_sample.h"
#include "cli/cli_ui.h"
#include "common/text.h"
#include "pages/paper_setup_page.h"
#include "exam/answer_table.h"
#include "pages/grading_page.h"

namespace vorn::cli {
namespace {

const char kSampleUsage[] =
    "用法 Usage: vorn-cli make-sample OUT.xls [--students N] [--objective N --subjective N]\n"
    "                                      [--seed N]\n"
    "\n"
    "Writes an exam workbook built through the setup and grading pages and saved as 保存考试\n"
    "does: by default a 高一数学 mid-term of 40 students; with --objective/--subjective a\n"
    "generated paper of that many items (100 points in total) for benchmarks.\n";

struct Group {
  int items;
  std::string score;  // score value text of every item
  int options;        // objective only
  bool multiple;      // objective: multiple-choice keys
};

struct Paper {
  std::vector<Group> objective;
  std::vector<Group> subjective;
  int subjective_start = 0;  // 0: right after the objective groups
};

Paper MidTerm() {
  Paper p;
  p.objective = {{8, "5", 4, false}, {4, "5", 4, true}};
  p.subjective = {{4, "10", 0, false}};
  return p;
}

// Splits n items into groups of at most `per_group`; the scores share 50 points per kind when
// that gives an exact two-decimal value, else 1 point each.
std::vector<Group> Spread(int n, int per_group, int options) {
  std::vector<Group> groups;
  const double share = 50.0 / n;
  const std::string score = std::fabs(share * 100 - std::round(share * 100)) < 1e-9 ? FormatRealTrimmed(share) : "1";
  for (int left = n; left > 0; left -= per_group) groups.push_back({std::min(left, per_group), score, options, false});
  return groups;
}

bool ParseCount(const char* text, int max, int& out) {
  const std::string t = text;
  if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return false;
  out = CountValue(t, max);
  return out > 0 || max == 0;
}

double Logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

class AnswerModel {
 public:
  explicit AnswerModel(unsigned seed) : rng_(seed) {}

  double Ability() { return 0.75 * normal_(rng_); }
  double Uniform() { return uniform_(rng_); }

  std::string Objective(double ability, double difficulty, const std::string& key, int options) {
    if (Uniform() < 0.015) return {};  // left blank
    if (Uniform() < Logistic(1.7 * (ability - difficulty))) return key;
    if (key.size() <= 1) {
      // A wrong single choice: any other option.
      std::string wrong;
      do wrong = std::string(1, static_cast<char>('A' + static_cast<int>(Uniform() * options) % options));
      while (wrong == key && options > 1);
      return wrong;
    }
    // A wrong multiple choice: usually part of the key, sometimes with a wrong letter added.
    std::string answer;
    for (char c : key)
      if (Uniform() < 0.6) answer += c;
    if (answer.empty() || Uniform() < 0.3) {
      const char extra = static_cast<char>('A' + static_cast<int>(Uniform() * options) % options);
      if (answer.find(extra) == std::string::npos) answer += extra;
    }
    std::sort(answer.begin(), answer.end());
    return answer == key ? answer.substr(1) : answer;
  }

  std::string Subjective(double ability, double difficulty, double full) {
    double v = full * Logistic(1.5 * (ability - difficulty)) + normal_(rng_) * full * 0.1;
    v = std::clamp(std::round(v * 2) / 2, 0.0, full);  // marked in half points
    return FormatRealTrimmed(v);
  }

 private:
  std::mt19937 rng_;
  std::normal_distribution<double> normal_{0.0, 1.0};
  std::uniform_real_distribution<double> uniform_{0.0, 1.0};
};

// A standard answer: one letter, or for a multiple-choice item two or three letters.
std::string Key(AnswerModel& m, int options, bool multiple) {
  if (!multiple) return std::string(1, static_cast<char>('A' + static_cast<int>(m.Uniform() * options) % options));
  std::string key;
  while (key.size() < 2) {
    key.clear();
    for (int i = 0; i < options; ++i)
      if (m.Uniform() < 0.55) key += static_cast<char>('A' + i);
  }
  return key;
}

// Types the definition into the setup page: group counts, item counts per group, then every
// item's cells, each through the page's own end-of-edit checks.
void DefinePaper(PaperSetupPage& setup, const Paper& paper, AnswerModel& model) {
  using F = PaperSetupPage::Field;
  PaperDefinition& d = setup.Definition();
  setup.SetFieldText(F::kObjectiveGroupCount, FormatInt(static_cast<long long>(paper.objective.size())));
  for (std::size_t g = 0; g < paper.objective.size(); ++g)
    setup.EditCell(d.ObjectiveGroups(), static_cast<int>(g) + 1, kGroupItemCountCol,
                   FormatInt(paper.objective[g].items));
  GridTable& obj = d.ObjectiveItems();
  int row = 1;
  for (const Group& g : paper.objective) {
    for (int i = 0; i < g.items; ++i, ++row) {
      setup.EditCell(obj, row, kObjOptionsCol, FormatInt(g.options));
      setup.EditCell(obj, row, kObjScoreCol, g.score);
      setup.EditCell(obj, row, kObjAnswerCol, Key(model, g.options, g.multiple));
    }
  }

  const int start = paper.subjective_start > 0 ? paper.subjective_start
                                                : static_cast<int>(paper.objective.size()) + 1;
  setup.SetFieldText(F::kSubjectiveStartNumber, FormatInt(start));
  setup.SetFieldText(F::kSubjectiveGroupCount, FormatInt(static_cast<long long>(paper.subjective.size())));
  for (std::size_t g = 0; g < paper.subjective.size(); ++g)
    setup.EditCell(d.SubjectiveGroups(), static_cast<int>(g) + 1, kGroupItemCountCol,
                   FormatInt(paper.subjective[g].items));
  GridTable& sub = d.SubjectiveItems();
  row = 1;
  for (const Group& g : paper.subjective)
    for (int i = 0; i < g.items; ++i, ++row) setup.EditCell(sub, row, kSubScoreCol, g.score);
}

// Student rows through 插入行 (at most 1000 at a time), then every cell typed in.
void EnterStudents(PageFramework& fw, CliUi& ui, GradingPage& grading, int students, bool mid_term,
                   AnswerModel& model) {
  GridTable& t = grading.AnswerTable();
  for (int left = students; left > 0; left -= 1000) {
    ui.row_counts.push_back(std::min(left, 1000));
    fw.ExecuteCommand(Command::InsertRows);
  }
  const int cols = t.GetColumnCount();
  std::vector<double> difficulty(cols, 0.0);
  for (int c = 1; c < cols; ++c) {
    // Later questions are harder, with some spread.
    const double pos = cols > 2 ? static_cast<double>(c - 1) / (cols - 2) : 0.5;
    difficulty[c] = -2.1 + 2.6 * pos + (model.Uniform() - 0.5) * 0.6;
  }
  for (int s = 0; s < students; ++s) {
    const int row = kAnswerHeaderRows + s;
    // 2024 + class + seat for the mid-term (two classes of 20), a running number otherwise.
    const std::string number = mid_term ? "202401" + ZeroPad(FormatInt(s / 20 + 1), 2) + ZeroPad(FormatInt(s % 20 + 1), 2)
                                        : "2024" + ZeroPad(FormatInt(s + 1), 6);
    grading.EditCell(t, row, 0, number);
    const double ability = model.Ability();
    for (int c = 1; c < cols; ++c) {
      std::string value;
      if (ItemKindOf(t, c) == kObjectiveKind)
        value = model.Objective(ability, difficulty[c], std::string(StandardAnswerText(t, c)), OptionCountOf(t, c));
      else
        value = model.Subjective(ability, difficulty[c], RealValue(ScoreValueText(t, c)));
      if (!value.empty()) grading.EditCell(t, row, c, value);
    }
  }
}

}  // namespace

int RunMakeSample(int argc, char** argv) {
  std::string out;
  int students = 40, objective = -1, subjective = -1, seed = 20240415;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto number = [&](int max, int& value) {
      if (i + 1 >= argc || !ParseCount(argv[i + 1], max, value)) {
        PrintError(arg + " 需要一个正整数 (needs a positive whole number)");
        return false;
      }
      ++i;
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kSampleUsage, stdout);
      return 0;
    } else if (arg == "--students") {
      if (!number(65535, students)) return 2;
    } else if (arg == "--objective") {
      if (!number(kMaxObjectiveGroups * 50, objective)) return 2;
    } else if (arg == "--subjective") {
      if (!number(kMaxSubjectiveGroups * 25, subjective)) return 2;
    } else if (arg == "--seed") {
      if (!number(1 << 30, seed)) return 2;
    } else if (arg.size() > 1 && arg[0] == '-') {
      PrintError("未知选项 '" + arg + "' (unknown option)");
      return 2;
    } else if (out.empty()) {
      out = arg;
    } else {
      PrintError("多余的参数 '" + arg + "' (only one output file)");
      return 2;
    }
  }
  if (out.empty() || (objective < 0) != (subjective < 0)) {
    std::fputs(kSampleUsage, stderr);
    return 2;
  }
  const bool mid_term = objective < 0;
  Paper paper = mid_term ? MidTerm() : Paper{Spread(objective, 50, 4), Spread(subjective, 25, 0), 0};
  if (!mid_term && (objective + subjective) > 255) {
    PrintError("一张试卷最多 255 题 (at most 255 items: the answer sheet has 256 columns)");
    return 2;
  }

  CliUi ui;
  ui.save_path = out;
  ui.answer_yes = true;  // a generated paper need not total 100 points
  PageFramework fw(ui);
  CreateAllPages(fw);
  auto* setup = fw.FindPageAs<PaperSetupPage>(kPageSetup);
  auto* grading = fw.FindPageAs<GradingPage>(kPageGrading);
  if (!setup || !grading) return 1;

  AnswerModel model(static_cast<unsigned>(seed));
  DefinePaper(*setup, paper, model);
  if (!setup->GoToGrading()) return 1;
  EnterStudents(fw, ui, *grading, students, mid_term, model);
  fw.ActivatePage(kPageSetup);
  if (!setup->SaveExamWorkbook()) return 1;
  std::fprintf(stderr, "考试已保存 exam written: %s\n", setup->GetExamPath().c_str());
  return 0;
}

}  // namespace vorn::cli
