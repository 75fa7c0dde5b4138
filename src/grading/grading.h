#pragma once
// Marking and totalling of every student of the answer table, without the pages around it
// (统计 on the grading page runs this, then the item analyses and the score statistics).
//
// Per student: objective score O (sum of the score values of the objective items answered
// right), subjective score S (sum of the two-decimal subjective scores), total T = S + O, all
// single-precision sums (each addition rounded to float). An objective answer is right when
// it equals the standard answer with A-Z folded to a-z and everything else exact.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/grid_table.h"
#include "exam/grading_run.h"
#include "exam/item_rules.h"

namespace vorn {

// Marks every student row of `answers` (rows 4 ..) and gives the typed result: the ordered
// lists, every student's scores, the tallies and which cells were marked wrong or over their
// item's limit. The table is only read; how the result is shown is up to its reader.
// Nothing is allocated per student: the patterns and score texts are one block each
// (exam/score_list.h). `previous` lends the storage of an earlier run (it is left empty), so
// that grading an exam of the same size again allocates none of its large parts.
//
// The objective cells are marked by a vector kernel where the processor has AVX2, else by the
// plain loop; both give the same results, and kPlain forces the plain one (to compare them).
enum class MarkingKernel { kFastest, kPlain };
GradingResult MarkStudents(const GridTable& answers, GradingResult&& previous = GradingResult(),
                           MarkingKernel kernel = MarkingKernel::kFastest);
// Marking under the exam's scoring rules (exam/item_rules.h). Without rules it is the marking
// above. With them every objective cell is scored by its item's rule: a cell scoring the item's
// score value is right ("1"), one scoring less but more than 0 is partial ("0" in the pattern,
// listed in `partial_cells`), the right counts count the right ones only; 送分 and 作废 of a
// subjective item mark every student at the item's score value or at 0.
GradingResult MarkStudents(const GridTable& answers, const ColumnRules& rules,
                           GradingResult&& previous = GradingResult(),
                           MarkingKernel kernel = MarkingKernel::kFastest);
// Marking by ranges of students: each range of student rows marked on its own (a table with the
// same header rows and only those students), the results merged in row order. After merging
// every range, `into` is what marking the whole table at once gives: counts summed, per-student
// values appended, the ordered lists merged (ties in row order) and the flags combined.
// False, with `into` unchanged, when the two were marked on different item layouts.
bool MergeNextRange(GradingResult& into, GradingResult&& next);

// Whether kFastest runs the vector kernel on this processor.
bool VectorMarkingAvailable();

}  // namespace vorn
