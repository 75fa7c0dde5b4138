#include "pages/class_figures.h"

#include <span>

#include "exam/answer_table.h"
#include "exam/roster_sheet.h"
#include "exam/scoring_rules.h"
#include "common/text.h"
#include "pages/page_framework.h"
#include "pages/run_figures.h"
#include "stats/reliability.h"

namespace vorn {

namespace {

// The group number of an item key "003-002" as the rules name groups ("3").
std::string GroupOfKey(std::string_view key) {
  std::string_view group = key.substr(0, key.find('-'));
  while (group.size() > 1 && group.front() == '0') group.remove_prefix(1);
  return std::string(group);
}

}  // namespace

void BuildClassFigures(const PageFramework& framework, ClassFigures& f) {
  f.graded = false;
  f.has_roster = false;
  f.totals.clear();
  f.objective.clear();
  f.subjective.clear();
  f.numbers.clear();
  f.names.clear();
  f.classes.clear();
  f.items.clear();
  f.item_columns.clear();
  f.item_scores.clear();
  f.input = {};
  f.comparison = {};

  const ExamSession& session = framework.Session();
  const GradingRun* run = session.LatestRun();
  if (!run || run->marking.students.empty()) return;
  const std::size_t n = run->marking.students.size();
  f.graded = true;
  f.totals.reserve(n);
  f.objective.reserve(n);
  f.subjective.reserve(n);
  for (const StudentScore& s : run->marking.students) {
    f.totals.push_back(TwoDecimalValue(s.total));
    f.objective.push_back(TwoDecimalValue(s.objective));
    f.subjective.push_back(TwoDecimalValue(s.subjective));
  }
  f.numbers.resize(n);
  for (std::size_t i = 0; i < n && i < run->student_numbers.size(); ++i)
    f.numbers[i] = std::string(run->student_numbers[i].View());
  const std::vector<StudentAttributes>& students = session.Students();
  f.has_roster = HasRoster(students);
  if (f.has_roster) {
    f.names.resize(n);
    f.classes.resize(n);
    for (std::size_t i = 0; i < n && i < students.size(); ++i) {
      f.names[i] = students[i].name;
      f.classes[i] = students[i].class_name;
    }
  }

  // The item scores as the reliability figures read them, from the answer table; only while
  // it still holds the run's students.
  const GridTable& answers = session.Answers();
  if (static_cast<std::size_t>(StudentCount(answers)) == n) {
    const ScoreMatrix matrix = BuildScoreMatrix(framework);
    if (static_cast<std::size_t>(matrix.students) == n) {
      std::vector<PaperItem> paper;
      for (const ReliabilityItem& item : matrix.items) {
        ClassItem c;
        c.key = item.key;
        c.full_score = static_cast<float>(item.full_score);
        f.items.push_back(c);
        PaperItem p;
        p.key = item.key;
        p.group = GroupOfKey(item.key);
        p.subjective = !item.objective;
        p.score = c.full_score;
        paper.push_back(std::move(p));
      }
      // The matrix's items are the answer table's item columns in order.
      for (int c = 1; c < answers.GetColumnCount(); ++c) {
        const int kind = ItemKindOf(answers, c);
        if (kind == 0 || kind == 1) f.item_columns.push_back(c);
      }
      if (!session.Rules().Empty()) {
        const RuleResolution rules = ResolveScoringRules(session.Rules(), paper);
        for (std::size_t i = 0; i < rules.items.size() && i < f.items.size(); ++i)
          f.items[i].voided = rules.items[i].rule == ScoringRule::kVoided;
      }
      f.item_scores.assign(matrix.scores.begin(), matrix.scores.end());
    }
  }

  ClassComparisonInput& in = f.input;
  in.totals = f.totals;
  in.objective = f.objective;
  in.subjective = f.subjective;
  in.numbers = f.numbers;
  in.names = f.names;
  in.classes = f.classes;
  in.items = f.items;
  in.item_scores.data = f.item_scores;
  in.item_scores.student_stride = f.items.size();
  in.item_scores.item_stride = 1;
  const PassLines lines = session.Definition().GetPassLines();
  in.pass_line = static_cast<float>(lines.pass);
  in.excellence_line = static_cast<float>(lines.excellence);
  in.low_line = TwoDecimalValue(RealValue(session.Settings().low_score_line));
  f.comparison = CompareClasses(in);
}

}  // namespace vorn
