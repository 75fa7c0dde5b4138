#pragma once
// One exam as the program holds it: the paper definition with its settings, the student answer
// table, and the latest grading run with the revisions it was computed from. The pages of a
// document share one session; a page reads what it shows from here and is told of changes
// through the session's observers, instead of asking another page.
//
// The answer table keeps the layout of exam/answer_table.h (four header rows, then one row per
// student); a new session's table is the empty one. A session belongs to one thread: work
// spread over threads reads what it needs before and hands its results back to that thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/grid_table.h"
#include "exam/grading_run.h"
#include "exam/paper_definition.h"
#include "exam/scoring_rules.h"

namespace vorn {

// Attributes of a student beyond the examination number (column 0 of the answer table); empty
// until an exam brings them.
struct StudentAttributes {
  std::string name;
  std::string class_name;
};

// What changed, for the session's observers.
enum class SessionChange {
  kDefinition,  // the items or the settings
  kAnswers,     // the answer table (texts or shape)
  kRun,            // a new grading run was marked (its analyses follow), or the run was dropped
  kItemsAnalysed,  // the item analyses of the latest run are in it; the statistics follow
  kStatistics,     // the statistics of the latest run are in it: list, ranks, sorted totals
  kExamReplaced,   // another exam was loaded: nothing shown of the previous one stays
};

class ExamSession {
 public:
  ExamSession();
  ExamSession(const ExamSession&) = delete;
  ExamSession& operator=(const ExamSession&) = delete;

  PaperDefinition& Definition() { return definition_; }
  const PaperDefinition& Definition() const { return definition_; }
  const PaperSettings& Settings() const { return definition_.Settings(); }
  GridTable& Answers() { return answers_; }
  const GridTable& Answers() const { return answers_; }

  // Per student row of the answer table (0 = the first student); empty until set. A change
  // made through the mutable reference is announced with StudentsChanged.
  std::vector<StudentAttributes>& Students() { return students_; }
  const std::vector<StudentAttributes>& Students() const { return students_; }
  // The rows of the exam's "评分规则" sheet as read (checked); empty for an exam without
  // one, which is then scored exactly as before rules existed.
  ScoringRules& Rules() { return rules_; }
  const ScoringRules& Rules() const { return rules_; }
  // Replaces the rules (a load, or the setup page's table); the definition revision goes up,
  // so the latest run is no longer current, and the observers hear of a definition change.
  // A change made through Rules() directly must be announced the same way: RulesChanged.
  void ReplaceRules(ScoringRules rules);
  void RulesChanged();

  // Revisions go up with every change of what they cover; two equal readings mean nothing
  // changed in between. The definition's covers its four tables and its settings; a settings
  // change made through Settings() directly must be announced with NotifyChanged.
  std::uint64_t DefinitionRevision() const;
  // The answers' revision covers the answer table and the students' names and classes, which the
  // class figures of a run are made from.
  std::uint64_t AnswersRevision() const { return answers_.TextRevision() + students_revision_; }
  // A name or class of Students() was changed in place: the run is no longer current and the
  // observers hear of changed answers.
  void StudentsChanged();

  // ---- the latest grading run ----
  // Null before the first run and after DropRun.
  const GradingRun* LatestRun() const { return run_.get(); }
  GradingRun* MutableLatestRun() { return run_.get(); }
  // True when there is a run and neither the definition nor the answers changed since it was
  // stamped.
  bool IsRunCurrent() const;
  // Numbers the run, stamps it with the current revisions, keeps it and tells the observers.
  void SetRun(std::unique_ptr<GradingRun> run);
  // Hands the latest run back (its buffers can be reused by the next marking); the session has
  // none afterwards. Observers are not told: a new run follows.
  std::unique_ptr<GradingRun> TakeRun() { return std::move(run_); }
  void DropRun();
  // Runs so far in this session (the number of the latest one).
  std::uint64_t RunCount() const { return runs_; }

  // ---- observers ----
  using Observer = std::function<void(SessionChange)>;
  // Returns an id for RemoveObserver.
  int AddObserver(Observer observer);
  void RemoveObserver(int id);
  // Announces a change made directly to the definition, settings or answers.
  void NotifyChanged(SessionChange change);

 private:
  PaperDefinition definition_;
  GridTable answers_;
  std::vector<StudentAttributes> students_;
  std::uint64_t students_revision_ = 0;
  ScoringRules rules_;
  std::unique_ptr<GradingRun> run_;
  std::uint64_t runs_ = 0;
  mutable std::uint64_t settings_revision_ = 0;
  std::uint64_t rules_revision_ = 0;
  mutable PaperSettings stamped_settings_;  // the settings when the definition revision was last read
  std::vector<std::pair<int, Observer>> observers_;
  int next_observer_ = 1;
};

}  // namespace vorn
