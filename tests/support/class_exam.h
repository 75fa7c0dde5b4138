#pragma once
// A small exam of three classes built through the pages: two objective items of 10 points and
// one subjective item of 80, six students, pass line 60, excellence line 85, low-score line 40.
//
//   考号  姓名  班级        001-001 001-002 002-001  total
//   s1   王一  高一(10)班   A       B       75       95
//   s2   李二  高一(2)班    A       C       50       60
//   s3   张三  高一(2)班    D       C       20       20
//   s4   赵四  高一(1)班    A       B       60       80
//   s5   钱五  高一(10)班   C       B       45       55
//   s6   孙六  高一(1)班    A       D       30       40

#include <string>
#include <vector>

#include "exam/answer_table.h"
#include "pages/grading_page.h"
#include "pages/page_framework.h"
#include "pages/paper_setup_page.h"
#include "support/grading_fixture.h"

namespace vorn::testing {

struct ClassStudent {
  std::string number, name, class_name, a1, a2, s1;
};

inline const std::vector<ClassStudent>& ThreeClassStudents() {
  static const std::vector<ClassStudent> students = {
      {"s1", "王一", "高一(10)班", "A", "B", "75"}, {"s2", "李二", "高一(2)班", "A", "C", "50"},
      {"s3", "张三", "高一(2)班", "D", "C", "20"},  {"s4", "赵四", "高一(1)班", "A", "B", "60"},
      {"s5", "钱五", "高一(10)班", "C", "B", "45"}, {"s6", "孙六", "高一(1)班", "A", "D", "30"},
  };
  return students;
}

// Defines the paper and the students in `fw` (every page created); with `roster` false the
// students have no names or classes.
inline void MakeThreeClassExam(PageFramework& fw, bool roster = true) {
  auto* setup = fw.FindPageAs<PaperSetupPage>(kPageSetup);
  auto* grading = fw.FindPageAs<GradingPage>(kPageGrading);
  PaperDefinition& d = setup->Definition();
  FillDefinition(d, {{"1", "1", "A", "10", "4"}, {"1", "2", "B", "10", "4"}}, {{"2", "1", "80"}});
  d.Settings().pass_line = "60";
  d.Settings().excellence_line = "85";
  d.Settings().low_score_line = "40";
  grading->ApplyItemLayout(d.ObjectiveItems(), d.SubjectiveItems(), TypesOf(d));
  std::vector<StudentAttributes>& attributes = fw.Session().Students();
  attributes.clear();
  for (const ClassStudent& s : ThreeClassStudents()) {
    AddRow(grading->AnswerTable(), {s.number, s.a1, s.a2, s.s1});
    if (roster) attributes.push_back({s.name, s.class_name});
  }
}

}  // namespace vorn::testing
