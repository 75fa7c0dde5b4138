// 统计 again and again: from the third run on, marking fills the storage of the run before the
// latest; what every run shows is what marking the table afresh gives, a 取消 in between and
// fewer students included.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "exam/answer_table.h"
#include "grading/grading.h"
#include "pages/commands.h"
#include "pages/grading_page.h"
#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "support/exam_pages.h"

namespace vorn {
namespace {

class RepeatedGrading : public testing::ExamPagesTest {
 protected:
  RepeatedGrading() : ExamPagesTest("vorn-repeated-grading") {}

  void Grade() {
    ASSERT_TRUE(fw_.ActivatePage(kPageGrading));
    fw_.ExecuteCommand(Command::Grade);
  }
  // The latest run's marking against a marking of the table as it is now.
  void ExpectFreshMarking(const std::string& when, std::uint64_t number) {
    SCOPED_TRACE(when);
    const GradingRun* run = fw_.Session().LatestRun();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->number, number);
    const GradingResult fresh = MarkStudents(fw_.Session().Answers());
    const GradingResult& shown = run->marking;
    EXPECT_EQ(shown.objective_patterns, fresh.objective_patterns);
    EXPECT_EQ(shown.subjective_scores, fresh.subjective_scores);
    EXPECT_EQ(shown.students, fresh.students);
    EXPECT_EQ(shown.tallies.ranked_students, fresh.tallies.ranked_students);
    EXPECT_EQ(shown.tallies.field_values, fresh.tallies.field_values);
    EXPECT_EQ(shown.tallies.option_counts, fresh.tallies.option_counts);
    EXPECT_EQ(shown.over_limit_cells, fresh.over_limit_cells);
    EXPECT_EQ(run->student_numbers.size(), fresh.students.size());
  }
};

TEST_F(RepeatedGrading, EveryRunIsTheMarkingOfTheTableAsItIs) {
  ASSERT_TRUE(fw_.ActivatePage(kPageSetup));
  ui_.files.push_back(testing::kSmallExam);
  fw_.ExecuteCommand(Command::LoadExam);
  GridTable& answers = fw_.Session().Answers();
  ASSERT_GT(StudentCount(answers), 3);
  int first_subjective = -1;
  for (int c = 1; c < answers.GetColumnCount() && first_subjective < 0; ++c)
    if (ItemKindOf(answers, c) == kSubjectiveKind) first_subjective = c;
  ASSERT_GT(first_subjective, 0);

  Grade();
  ExpectFreshMarking("first run", 1);
  Grade();
  ExpectFreshMarking("second run", 2);
  // A score of 1000 or more gives its student a longer score text than the others.
  answers.SetItemText(kAnswerHeaderRows + 1, first_subjective, "1234.5");
  Grade();
  ExpectFreshMarking("a longer score text", 3);
  ui_.cancel_works.push_back(true);
  Grade();
  answers.SetItemText(kAnswerHeaderRows + 1, first_subjective, "3");
  answers.DeleteRows(kAnswerHeaderRows + 2, kAnswerHeaderRows + 2);
  Grade();
  ExpectFreshMarking("one student fewer, after a cancelled run", 4);
  Grade();
  ExpectFreshMarking("again", 5);
}

}  // namespace
}  // namespace vorn
