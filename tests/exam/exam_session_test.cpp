// The exam session: revisions that tell a run is stale, the numbering and hand-over of runs,
// and the observers.

#include "exam/exam_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vorn {
namespace {

// The students are identical; only their number matters, as it lets a test recognise the run after
// a hand-over.
std::unique_ptr<GradingRun> RunWithStudents(int n) {
  auto run = std::make_unique<GradingRun>();
  run->marking.students.assign(static_cast<std::size_t>(n), StudentScore{1, 2, 3});
  return run;
}

TEST(ExamSession, NoRunUntilOneIsSet) {
  ExamSession s;
  EXPECT_EQ(s.LatestRun(), nullptr);
  EXPECT_FALSE(s.IsRunCurrent());
  EXPECT_EQ(s.RunCount(), 0u);
}

TEST(ExamSession, EveryKindOfChangeMakesTheRunStale) {
  // The lambdas capture nothing, so they convert to plain function pointers. Each gets a session
  // of its own, which keeps one change from hiding another.
  struct Case {
    const char* name;
    void (*change)(ExamSession&);
  };
  const Case cases[] = {
      {"answer text", [](ExamSession& s) { s.Answers().SetItemText(0, 0, "x"); }},
      {"answer rows", [](ExamSession& s) { s.Answers().InsertRow("s1"); }},
      {"objective item", [](ExamSession& s) { s.Definition().ObjectiveItems().InsertRow("1"); }},
      {"subjective group", [](ExamSession& s) { s.Definition().SubjectiveGroups().InsertRow("2"); }},
      {"pass line", [](ExamSession& s) { s.Definition().Settings().pass_line = "61"; }},
      {"segment count", [](ExamSession& s) { s.Definition().Settings().subjective_segment_count = "7"; }},
      {"rules replaced",
       [](ExamSession& s) {
         ScoringRules rules;
         rules.rows.push_back({2, {false, "001-001"}, ScoringRule::kGiven, 0.0f, {}});
         s.ReplaceRules(std::move(rules));
       }},
      {"rules edited in place",
       [](ExamSession& s) {
         s.Rules().rows.push_back({2, {true, "1"}, ScoringRule::kVoided, 0.0f, {}});
         // Rules() hands out the rules for direct editing, so the edit is followed by this call;
         // ReplaceRules above needs no such step.
         s.RulesChanged();
       }},
      // Rules that were none and stay none are still a change the user made.
      {"rules cleared", [](ExamSession& s) { s.ReplaceRules({}); }},
  };
  for (const Case& c : cases) {
    ExamSession s;
    // The table is sized before the run is set, so that c.change is the only thing between the two
    // checks of IsRunCurrent.
    s.Answers().SetColumnCount(2);
    s.Answers().SetRowCount(2);
    s.SetRun(RunWithStudents(1));
    ASSERT_TRUE(s.IsRunCurrent()) << c.name;
    c.change(s);
    EXPECT_FALSE(s.IsRunCurrent()) << c.name;
    // Going stale does not discard the run, so a non-null LatestRun says nothing about whether its
    // results still fit the answers and rules.
    EXPECT_NE(s.LatestRun(), nullptr) << c.name << ": a stale run is still there";
  }
}

TEST(ExamSession, ColoursAndTheExamPathLeaveTheRunCurrent) {
  ExamSession s;
  s.Answers().SetColumnCount(2);
  s.Answers().SetRowCount(2);
  s.SetRun(RunWithStudents(1));
  s.Answers().SetItemBkColour(1, 1, kDarkRed);
  // The path lives in the same Settings() as pass_line, which does make a run stale, so the check
  // has to tell the fields apart.
  s.Definition().Settings().exam_path = "/exams/a.xls";
  EXPECT_TRUE(s.IsRunCurrent());
}

TEST(ExamSession, RunsAreNumberedAndHandedBack) {
  ExamSession s;
  s.SetRun(RunWithStudents(2));
  EXPECT_EQ(s.LatestRun()->number, 1u);
  std::unique_ptr<GradingRun> taken = s.TakeRun();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->marking.students.size(), 2u);
  EXPECT_EQ(s.LatestRun(), nullptr);
  // SetRun numbers whatever it is given: the run taken out as 1 comes back as 2.
  s.SetRun(std::move(taken));
  EXPECT_EQ(s.LatestRun()->number, 2u);
  EXPECT_EQ(s.RunCount(), 2u);
  s.DropRun();
  EXPECT_EQ(s.LatestRun(), nullptr);
  // RunCount counts the runs ever set, not those held, so neither TakeRun nor DropRun lowers it.
  EXPECT_EQ(s.RunCount(), 2u);
}

TEST(ExamSession, ObserversHearRunsUntilRemoved) {
  ExamSession s;
  std::vector<SessionChange> heard;
  const int id = s.AddObserver([&](SessionChange c) { heard.push_back(c); });
  s.SetRun(RunWithStudents(1));
  s.DropRun();
  s.DropRun();  // nothing to drop: nobody is told
  s.NotifyChanged(SessionChange::kAnswers);
  // SetRun and the first DropRun each report kRun; NotifyChanged passes its argument on as it is.
  EXPECT_EQ(heard, (std::vector<SessionChange>{SessionChange::kRun, SessionChange::kRun, SessionChange::kAnswers}));
  s.RemoveObserver(id);
  s.SetRun(RunWithStudents(1));
  EXPECT_EQ(heard.size(), 3u);
}

TEST(ExamSession, AnObserverMayRemoveItselfWhileBeingTold) {
  ExamSession s;
  int calls = 0;
  // Declared ahead of the lambda, which captures it by reference; AddObserver's result is stored
  // before the first SetRun triggers the callback.
  int id = 0;
  id = s.AddObserver([&](SessionChange) {
    ++calls;
    // The observer is removed while its own callback is still running, so telling the observers
    // must survive a change to their list. The second SetRun no longer reaches it, which leaves
    // calls at 1.
    s.RemoveObserver(id);
  });
  s.SetRun(RunWithStudents(1));
  s.SetRun(RunWithStudents(1));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace vorn
