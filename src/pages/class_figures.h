#pragma once
// The class comparison of the session's latest run, with the inputs it reads kept alongside:
// the typed totals of the run, the roster's names and classes, and every student's score on
// every item as marking scores it, rules included (4 bytes a score: 65,535 students of 240 items take 63 MB). The class page shows it and the report cards are made
// from it.

#include <string>
#include <vector>

#include "stats/class_comparison.h"

namespace vorn {

class PageFramework;

struct ClassFigures {
  bool graded = false;      // there is a run with students
  bool has_roster = false;  // some student of the run has a name or a class
  // Per student of the run, in answer-table order.
  std::vector<double> totals, objective, subjective;
  std::vector<std::string> numbers, names, classes;
  // Per item of the answer table in column order; the scores student by student. Empty when
  // the answer table no longer has the run's students.
  std::vector<ClassItem> items;
  std::vector<int> item_columns;  // the answer-table column of each item
  std::vector<float> item_scores;
  ClassComparisonInput input;  // views of the vectors above
  ClassComparison comparison;

  ClassFigures() = default;
  // The input's views point into this object.
  ClassFigures(const ClassFigures&) = delete;
  ClassFigures& operator=(const ClassFigures&) = delete;
};

// Fills `figures` from the latest run of the framework's session (nothing before a run). The
// items voided by the exam's scoring rules are left out of the item figures.
void BuildClassFigures(const PageFramework& framework, ClassFigures& figures);

}  // namespace vorn
