/*
 * Collects the latest run's totals, roster and item scores into plain vectors and hands views of
 * them to CompareClasses. Index i means the same student in the marking results, the student
 * numbers, the roster and the answer rows, so no list may be sorted or filtered on its own.
 * Missing data narrows the result: without a run everything stays empty, without a roster there
 * are no names, and with a different student count in the answer table there are no items.
 */
#include "pages/class_figures.h"

#include <cmath>
#include <optional>
#include <span>

#include "exam/answer_table.h"
#include "exam/roster_sheet.h"
#include "exam/scoring_rules.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "pages/page_framework.h"

namespace vorn {

namespace {

// The group number of an item key "003-002" as the rules name groups ("3").
std::string GroupOfKey(std::string_view key) {
  // Without a '-' find gives npos and the whole key is taken. The loop keeps the last character,
  // so "000" becomes "0" and not an empty name.
  std::string_view group = key.substr(0, key.find('-'));
  while (group.size() > 1 && group.front() == '0') group.remove_prefix(1);
  return std::string(group);
}

}  // namespace

// Everything is reset first, so an object used for an earlier run keeps none of its figures when
// the early return is taken.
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
  // Sized to n whatever the run supplies: with 40 students and 38 numbers the last two stay empty
  // strings. Names and classes below are padded the same way.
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

  // The item scores as marking gives them: objective answers scored by their items' rules,
  // subjective items by the values marking read from their fields (送分 their maximum), into
  // one students x items array of single precision. Only while the answer table still holds
  // the run's students.
  const GridTable& answers = session.Answers();
  const GradingResult& marking = run->marking;
  if (static_cast<std::size_t>(StudentCount(answers)) == n) {
    std::vector<PaperItem> paper;
    std::vector<bool> objective_of;
    for (int c = 1; c < answers.GetColumnCount(); ++c) {
      const int kind = ItemKindOf(answers, c);
      // Columns of other kinds are skipped, so item index and column drift apart; item_columns
      // leads back. paper, items, item_columns and objective_of grow together and share one index.
      if (kind != kObjectiveKind && kind != kSubjectiveKind) continue;
      ClassItem item;
      item.key = std::string(answers.ItemTextView(kAnswerKeyRow, c));
      item.full_score = FloatValue(ScoreValueText(answers, c));
      PaperItem p;
      p.key = item.key;
      p.group = GroupOfKey(item.key);
      p.subjective = kind == kSubjectiveKind;
      p.score = item.full_score;
      if (!p.subjective) p.standard = std::string(StandardAnswerText(answers, c));
      paper.push_back(std::move(p));
      f.items.push_back(std::move(item));
      f.item_columns.push_back(c);
      objective_of.push_back(kind == kObjectiveKind);
    }
    std::vector<ItemRule> rules = ResolveScoringRules(session.Rules(), paper).items;
    // Guarantees a rule for each item, so rules[i] below stays in range.
    rules.resize(paper.size());
    const std::size_t k = f.items.size();
    std::size_t subjective_count = 0;
    for (std::size_t i = 0; i < k; ++i) subjective_count += objective_of[i] ? 0 : 1;
    // The marked values are read as a students x subjective items array, so they are used when the
    // size fits exactly: 50 students with 6 subjective items need 300 values. Otherwise the cell
    // text is parsed.
    const bool fields = marking.tallies.field_values.size() == n * subjective_count;
    std::vector<std::optional<ItemScorer>> scorers(k);
    // Position of an item among the subjective ones: for objective, subjective, objective,
    // subjective the second item gets 0 and the fourth 1. Objective entries stay 0 and are not
    // read.
    std::vector<std::size_t> field_of(k, 0);
    for (std::size_t i = 0, si = 0; i < k; ++i) {
      f.items[i].voided = rules[i].rule == ScoringRule::kVoided;
      if (objective_of[i])
        scorers[i].emplace(rules[i], f.items[i].full_score, paper[i].standard);
      else
        field_of[i] = si++;
    }
    f.item_scores.assign(n * k, 0.0f);
    // The array has its full size before the loop and each range writes its own students' rows, so
    // the writes need no lock. With 5 items, student 2 starts at element 10.
    ParallelFor(n, 2048, [&](std::size_t begin, std::size_t end, std::size_t) {
      for (std::size_t st = begin; st < end; ++st) {
        float* row = f.item_scores.data() + st * k;
        const int r = kAnswerHeaderRows + static_cast<int>(st);
        for (std::size_t i = 0; i < k; ++i) {
          float v = 0.0f;
          // The order of the tests matters: voided comes before any scoring, and an objective item
          // goes to its scorer, which was given the rule, before kGiven is looked at.
          if (f.items[i].voided) {
            v = 0.0f;
          } else if (scorers[i]) {
            v = scorers[i]->Score(answers.ItemTextView(r, f.item_columns[i])).score;
          } else if (rules[i].rule == ScoringRule::kGiven) {
            v = f.items[i].full_score;
          } else if (fields) {
            v = marking.tallies.field_values[st * subjective_count + field_of[i]];
          } else {
            v = static_cast<float>(TwoDecimalValue(RealValue(answers.ItemTextView(r, f.item_columns[i]))));
          }
          // Keeps NaN and infinity out of the comparison.
          row[i] = std::isfinite(v) ? v : 0.0f;
        }
      }
    });
  }

  // The views are taken after the last change to the vectors; growing one later could move its
  // storage and leave its view dangling.
  ClassComparisonInput& in = f.input;
  in.totals = f.totals;
  in.objective = f.objective;
  in.subjective = f.subjective;
  in.numbers = f.numbers;
  in.names = f.names;
  in.classes = f.classes;
  in.items = f.items;
  in.item_scores.data = f.item_scores;
  // Student s on item i is found at s * items + i.
  in.item_scores.student_stride = f.items.size();
  in.item_scores.item_stride = 1;
  const PassLines lines = session.Definition().GetPassLines();
  in.pass_line = static_cast<float>(lines.pass);
  in.excellence_line = static_cast<float>(lines.excellence);
  in.low_line = TwoDecimalValue(RealValue(session.Settings().low_score_line));
  f.comparison = CompareClasses(in);
}

}  // namespace vorn
