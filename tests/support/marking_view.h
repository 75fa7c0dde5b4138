#pragma once
// Marking as 统计 shows it: the typed result of the grading layer, the answer table painted
// from it and the score rows written from it, both by the pages.

#include <utility>

#include "common/grid_table.h"
#include "grading/grading.h"
#include "pages/grading_page.h"
#include "pages/score_table_page.h"

namespace vorn::testing {

inline GradingResult MarkAndShow(GridTable& answers, GridTable* scores, GradingResult&& previous = GradingResult(),
                                 MarkingKernel kernel = MarkingKernel::kFastest) {
  GradingResult r = MarkStudents(answers, std::move(previous), kernel);
  PaintMarking(answers, r);
  if (scores) WriteScoreRows(*scores, answers, r.students);
  return r;
}

}  // namespace vorn::testing
