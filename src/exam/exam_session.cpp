/*
 * Keeps one exam's definition, answers and latest grading run in step by comparing revision
 * counters. SetRun stamps a run with the current counters, and IsRunCurrent later compares those
 * stamps with fresh readings, so an edit makes a run stale without deleting it. Changes reach the
 * observers through NotifyChanged, synchronously and after the session's own state is updated.
 */
#include "exam/exam_session.h"

#include <algorithm>
#include <utility>

#include "exam/answer_table.h"

namespace vorn {

namespace {

// A setting missing from this comparison could change without raising the definition revision,
// leaving an old run current.
bool SameSettings(const PaperSettings& a, const PaperSettings& b) {
  return a.objective_group_count == b.objective_group_count &&
         a.objective_start_number == b.objective_start_number &&
         a.subjective_group_count == b.subjective_group_count &&
         a.subjective_start_number == b.subjective_start_number && a.objective_total == b.objective_total &&
         a.subjective_total == b.subjective_total && a.paper_total == b.paper_total &&
         a.pass_line == b.pass_line && a.excellence_line == b.excellence_line &&
         a.low_score_line == b.low_score_line &&
         a.histogram_interval == b.histogram_interval &&
         a.histogram_segment_count == b.histogram_segment_count &&
         a.subjective_segment_count == b.subjective_segment_count;
}

}  // namespace

ExamSession::ExamSession() : stamped_settings_(definition_.Settings()) { InitAnswerTable(answers_); }

std::uint64_t ExamSession::DefinitionRevision() const {
  // The settings are plain texts without a counter of their own: a reading that finds them
  // changed since the last one counts one revision more. The exam's path is not part of it.
  if (!SameSettings(stamped_settings_, definition_.Settings())) {
    // Const readings move this stamp too. Two edits between readings count as one step, and an
    // edit undone before the next reading counts as none.
    stamped_settings_ = definition_.Settings();
    ++settings_revision_;
  }
  return definition_.ObjectiveGroups().TextRevision() + definition_.ObjectiveItems().TextRevision() +
         definition_.SubjectiveGroups().TextRevision() + definition_.SubjectiveItems().TextRevision() +
         settings_revision_ + rules_revision_;
}

void ExamSession::ReplaceRules(ScoringRules rules) {
  rules_ = std::move(rules);
  RulesChanged();
}

void ExamSession::RulesChanged() {
  ++rules_revision_;
  NotifyChanged(SessionChange::kDefinition);
}

bool ExamSession::IsRunCurrent() const {
  return run_ && run_->definition_revision == DefinitionRevision() && run_->answers_revision == AnswersRevision();
}

void ExamSession::SetRun(std::unique_ptr<GradingRun> run) {
  if (!run) {
    DropRun();
    return;
  }
  // Numbering starts at 1 and goes on after DropRun, so numbers are not reused within a session.
  run->number = ++runs_;
  // Stamping comes before the notification, so an observer that calls IsRunCurrent sees the new
  // run's stamps.
  run->definition_revision = DefinitionRevision();
  run->answers_revision = AnswersRevision();
  run_ = std::move(run);
  NotifyChanged(SessionChange::kRun);
}

void ExamSession::StudentsChanged() {
  ++students_revision_;
  NotifyChanged(SessionChange::kAnswers);
}

void ExamSession::DropRun() {
  // Without a run, for instance after TakeRun, nobody is notified.
  if (!run_) return;
  run_.reset();
  NotifyChanged(SessionChange::kRun);
}

int ExamSession::AddObserver(Observer observer) {
  const int id = next_observer_++;
  observers_.emplace_back(id, std::move(observer));
  return id;
}

void ExamSession::RemoveObserver(int id) {
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [id](const auto& o) { return o.first == id; }),
                   observers_.end());
}

void ExamSession::NotifyChanged(SessionChange change) {
  // An observer may add or remove observers; it is told from a copy of the list.
  const auto observers = observers_;
  // An observer removed during this round is still called if its turn is yet to come; one added
  // waits for the next change.
  for (const auto& [id, observer] : observers) observer(change);
}

}  // namespace vorn
