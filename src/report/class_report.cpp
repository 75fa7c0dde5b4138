// The class comparison gathered from the session's latest run.

#include "report/class_report.h"

#include <cmath>
#include <optional>

#include "common/text.h"
#include "common/thread_pool.h"
#include "exam/answer_table.h"
#include "exam/exam_session.h"
#include "exam/extended_settings.h"
#include "exam/item_rules.h"
#include "exam/roster_sheet.h"
#include "exam/scoring_rules.h"

namespace vorn {
namespace {

// The items of the paper in column order with their rules, as marking resolves them.
void GatherItems(const ExamSession& session, ClassData& d, std::vector<ItemRule>& rules) {
  const GridTable& answers = session.Answers();
  const ColumnRules column_rules = ResolveColumnRules(answers, session.Rules());
  for (int c = 1; c < answers.GetColumnCount(); ++c) {
    const int kind = ItemKindOf(answers, c);
    if (kind == kNoItemKind) continue;
    const ItemRule& rule = column_rules.Of(c);
    d.items.push_back({std::string(answers.ItemTextView(kAnswerKeyRow, c)), FloatValue(ScoreValueText(answers, c)),
                       rule.rule == ScoringRule::kVoided});
    d.item_columns.push_back(c);
    d.item_objective.push_back(kind != kSubjectiveKind);
    rules.push_back(rule);
  }
}

// Every student's score on every item: objective items as the rules score the answer (the
// default 全对 when there are none), subjective items as marking read their fields. Students
// go in chunks over the core's threads, each writing only its own rows.
void GatherScores(const ExamSession& session, const GradingRun& run, ClassData& d,
                  const std::vector<ItemRule>& rules) {
  const GridTable& answers = session.Answers();
  const std::size_t n = d.totals.size(), k = d.items.size();
  // Every score is written below, by the threads that first touch its pages.
  d.scores.resize(n * k);
  const GradingResult& m = run.marking;
  const std::size_t subjective_columns = static_cast<std::size_t>(std::max(0, m.subjective_columns));
  const bool fields = subjective_columns > 0 && m.tallies.field_values.size() == n * subjective_columns;
  const std::size_t rows = static_cast<std::size_t>(StudentCount(answers));
  struct Source {
    std::optional<ItemScorer> scorer;  // objective items
    std::size_t mark = 0;              // an objective item's place in marking's patterns
    bool given = false;                // a subjective item under 送分
    std::size_t field = 0;             // a subjective item's field among the subjective columns
  };
  std::vector<Source> sources(k);
  std::size_t subjective_index = 0, objective_index = 0;
  for (std::size_t i = 0; i < k; ++i) {
    if (d.item_objective[i]) {
      sources[i].scorer.emplace(rules[i], d.items[i].full_score, StandardAnswerText(answers, d.item_columns[i]));
      sources[i].mark = objective_index++;
    } else {
      sources[i].given = rules[i].rule == ScoringRule::kGiven;
      sources[i].field = subjective_index++;
    }
  }
  // Without scoring rules an objective item scores its value when marking marked it right and
  // 0 otherwise: marking's patterns say which, while they describe the table as it is.
  bool marked = session.Rules().Empty() && session.IsRunCurrent() && m.objective_patterns.Students() == n;
  for (std::size_t s = 0; marked && s < n; ++s) marked = m.objective_patterns.TextOf(s).size() == objective_index;
  ParallelFor(n, 2048, [&](std::size_t begin, std::size_t end, std::size_t) {
    for (std::size_t s = begin; s < end; ++s) {
      float* row = d.scores.data() + s * k;
      const int r = kAnswerHeaderRows + static_cast<int>(s);
      const std::string_view pattern = marked ? m.objective_patterns.TextOf(s) : std::string_view();
      const std::span<const CompactText> cells = marked ? std::span<const CompactText>() : answers.RowTexts(r);
      for (std::size_t i = 0; i < k; ++i) {
        const Source& src = sources[i];
        float v = 0.0f;
        if (src.scorer) {
          if (marked) {
            v = pattern[src.mark] == '1' ? d.items[i].full_score : 0.0f;
          } else if (s < rows) {
            const auto c = static_cast<std::size_t>(d.item_columns[i]);
            const AnswerScore a = c < cells.size() ? src.scorer->Score(cells[c]) : src.scorer->Score(std::string_view());
            v = a.kind == AnswerClass::kVoided ? 0.0f : a.score;
          }
        } else if (src.given) {
          v = d.items[i].full_score;
        } else if (fields) {
          v = m.tallies.field_values[s * subjective_columns + src.field];
        } else if (s < rows) {
          v = static_cast<float>(TwoDecimalValue(RealValue(answers.ItemTextView(r, d.item_columns[i]))));
        }
        row[i] = std::isfinite(v) ? v : 0.0f;
      }
    }
  });
}

}  // namespace

std::unique_ptr<ClassData> BuildClassData(const ExamSession& session) {
  const GradingRun* run = session.LatestRun();
  const std::vector<StudentAttributes>& students = session.Students();
  if (!run || !HasRoster(students)) return nullptr;
  auto d = std::make_unique<ClassData>();
  const std::size_t n = run->marking.students.size();
  d->totals.resize(n);
  d->objective.resize(n);
  d->subjective.resize(n);
  d->numbers.resize(n);
  d->names.resize(n);
  d->classes.resize(n);
  // Students in ranges side by side, each writing only its own entries.
  ParallelFor(n, 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
    for (std::size_t s = begin; s < end; ++s) {
      const StudentScore& score = run->marking.students[s];
      d->totals[s] = TwoDecimalValue(score.total);
      d->objective[s] = TwoDecimalValue(score.objective);
      d->subjective[s] = TwoDecimalValue(score.subjective);
      if (s < run->student_numbers.size()) d->numbers[s] = std::string(run->student_numbers[s].View());
      if (s < students.size()) {
        d->names[s] = students[s].name;
        d->classes[s] = students[s].class_name;
      }
    }
  });
  std::vector<ItemRule> rules;
  GatherItems(session, *d, rules);
  GatherScores(session, *run, *d, rules);

  ClassComparisonInput& in = d->input;
  in.totals = d->totals;
  in.objective = d->objective;
  in.subjective = d->subjective;
  in.numbers = d->numbers;
  in.names = d->names;
  in.classes = d->classes;
  in.items = d->items;
  in.item_scores = {d->scores, d->items.size(), 1};
  in.ranked = run->marking.tallies.ranked_students;
  const PassLines lines = session.Definition().GetPassLines();
  in.pass_line = static_cast<float>(lines.pass);
  in.excellence_line = static_cast<float>(lines.excellence);
  const std::string& low = session.Settings().low_score_line;
  in.low_line = TwoDecimalValue(Trim(low).empty() ? RealValue(DefaultLowScoreLine(session.Settings()))
                                                  : RealValue(low));
  d->comparison = CompareClasses(in);
  return d;
}

TextTable ClassTableRows(const ClassData& data) {
  TextTable t{ClassTableHeader()};
  for (const ClassRow& row : data.comparison.classes) t.push_back(ClassRowTexts(row));
  t.push_back(ClassRowTexts(data.comparison.whole));
  return t;
}

TextTable ClassItemRateRows(const ClassData& data) {
  const ClassComparison& c = data.comparison;
  TextTable t{ItemRateHeader(data.input, c.kept_items)};
  for (std::size_t k = 0; k < c.classes.size(); ++k)
    t.push_back(ItemRateRowTexts(c.classes[k].name, c.class_item_rates[k]));
  t.push_back(ItemRateRowTexts(kWholeGradeName, c.grade_item_rates));
  return t;
}

ReportClasses MakeReportClasses(const ClassData& data) {
  const ClassComparison& c = data.comparison;
  ReportClasses r;
  r.present = true;
  r.table = ClassTableRows(data);
  r.overall_mean = c.whole.mean;
  for (std::size_t k = 0; k < c.classes.size(); ++k) {
    r.means.emplace_back(c.classes[k].name, c.classes[k].mean);
    ReportClassLosses losses;
    losses.class_name = c.classes[k].name;
    losses.items.push_back({"题号", "班级得分率", "年级得分率", "差值"});
    if (k < c.largest_losses.size())
      for (const ItemLoss& l : c.largest_losses[k])
        losses.items.push_back({data.items[l.item].key, l.class_rate_text, l.grade_rate_text, l.loss_text});
    r.losses.push_back(std::move(losses));
  }
  return r;
}

}  // namespace vorn
