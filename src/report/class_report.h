#pragma once
// The class comparison of an exam's latest grading run, gathered from the session: totals and
// subtotals of the run, the roster's names and classes, every item's score per student, the
// 低分线 and the items voided by the scoring rules. The result workbook's class sheets, the
// batch program's class table, the report's section 四 and the report cards are all made from
// one ClassData, so they never disagree.
//
// "The exam has a roster" means: some student row of the session has a non-empty 姓名 or 班级
// (HasRoster). Without one nothing here is made and every output stays as it was before classes
// existed.

#include <memory>
#include <string>
#include <vector>

#include "exam/score_list.h"
#include "report/report_data.h"
#include "stats/class_comparison.h"

namespace vorn {

class ExamSession;

struct ClassData {
  // What the input's spans point into; one entry per graded student, in answer-table order.
  std::vector<double> totals, objective, subjective;
  std::vector<std::string> numbers, names, classes;
  // Every item of the answer table in column order (voided ones marked), with its answer
  // table column and kind.
  std::vector<ClassItem> items;
  std::vector<int> item_columns;
  std::vector<bool> item_objective;
  std::vector<float, UninitialisedAllocator<float>> scores;  // students x items, row by row
  ClassComparisonInput input;
  ClassComparison comparison;

  ClassData() = default;
  ClassData(const ClassData&) = delete;
  ClassData& operator=(const ClassData&) = delete;
};

// The class comparison of the session's latest run; null when the session has no roster or no
// run. The run's students are joined to the roster by row (the roster is kept per answer row).
std::unique_ptr<ClassData> BuildClassData(const ExamSession& session);

// The three sheets as rows of texts, header first (学生成绩 row by row, on demand, for large
// exams: see StudentTableHeader / StudentRowTexts).
TextTable ClassTableRows(const ClassData& data);     // 班级对比: classes, then 全体
TextTable ClassItemRateRows(const ClassData& data);  // 班级小题得分率

// The report's section 四 from `data`.
ReportClasses MakeReportClasses(const ClassData& data);

}  // namespace vorn
