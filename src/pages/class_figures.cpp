#include "pages/class_figures.h"

#include <span>

#include "exam/answer_table.h"
#include "exam/roster_sheet.h"
#include "exam/scoring_rules.h"
#include "common/text.h"
#include "pages/page_framework.h"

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

  // The item scores as marking gave them: the objective patterns (right scores the item's
  // value) and the subjective fields' values, read straight into one students x items array
  // of single precision; only while the answer table still holds the run's students.
  const GridTable& answers = session.Answers();
  const GradingResult& marking = run->marking;
  std::vector<int> objective_columns, subjective_columns;
  for (int c = 1; c < answers.GetColumnCount(); ++c) {
    const int kind = ItemKindOf(answers, c);
    if (kind == kObjectiveKind) objective_columns.push_back(c);
    if (kind == kSubjectiveKind) subjective_columns.push_back(c);
  }
  const std::size_t objective_count = objective_columns.size();
  const std::size_t subjective_count = subjective_columns.size();
  std::vector<const char*> pattern_of(n, nullptr);
  bool usable = session.IsRunCurrent() || static_cast<std::size_t>(StudentCount(answers)) == n;
  usable = usable && marking.tallies.ranked_students.size() == n && marking.objective_patterns.size() == n &&
           marking.tallies.field_values.size() == n * subjective_count;
  for (std::size_t j = 0; usable && j < n; ++j) {
    const std::uint32_t st = marking.tallies.ranked_students[j];
    if (st >= n || pattern_of[st] || marking.objective_patterns[j].second.size() != objective_count) {
      usable = false;
      break;
    }
    pattern_of[st] = marking.objective_patterns[j].second.data();
  }
  if (usable) {
    std::vector<PaperItem> paper;
    std::vector<bool> objective_of;
    for (int c = 1; c < answers.GetColumnCount(); ++c) {
      const int kind = ItemKindOf(answers, c);
      if (kind != kObjectiveKind && kind != kSubjectiveKind) continue;
      ClassItem item;
      item.key = std::string(answers.ItemTextView(0, c));
      item.full_score = FloatValue(ScoreValueText(answers, c));
      PaperItem p;
      p.key = item.key;
      p.group = GroupOfKey(item.key);
      p.subjective = kind == kSubjectiveKind;
      p.score = item.full_score;
      paper.push_back(std::move(p));
      f.items.push_back(std::move(item));
      f.item_columns.push_back(c);
      objective_of.push_back(kind == kObjectiveKind);
    }
    if (!session.Rules().Empty()) {
      const RuleResolution rules = ResolveScoringRules(session.Rules(), paper);
      for (std::size_t i = 0; i < rules.items.size() && i < f.items.size(); ++i)
        f.items[i].voided = rules.items[i].rule == ScoringRule::kVoided;
    }
    const std::size_t k = f.items.size();
    f.item_scores.resize(n * k);
    for (std::size_t st = 0; st < n; ++st) {
      float* row = f.item_scores.data() + st * k;
      const float* fields = marking.tallies.field_values.data() + st * subjective_count;
      std::size_t oi = 0, si = 0;
      for (std::size_t i = 0; i < k; ++i)
        row[i] = objective_of[i] ? (pattern_of[st][oi++] == '1' ? f.items[i].full_score : 0.0f) : fields[si++];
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
