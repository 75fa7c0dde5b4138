#pragma once
// The item analyses of a marked answer table as typed results (exam/grading_run.h): what the
// item pages and the result workbook show of every objective item (option counts, right
// answers, indices) and of every subjective item (students per score segment, indices).

#include <cstdint>
#include <vector>

#include "common/grid_table.h"
#include "exam/grading_run.h"
#include "exam/item_rules.h"
#include "stats/item_analysis.h"

namespace vorn {

// The objective items of `answers` from `first_column` on. `objective_count` is the number of
// objective columns marking counted (0 without students); `patterns` the ranked pattern list
// of that marking (null: every item's indices stay uncomputed, and right answers are counted
// by comparing the answers here); `tallies`, when they are the marking's of this same table,
// spare a second walk over the answers (tallies of another table shape are ignored).
//
// `rules`, when given and not empty, are the scoring rules the marking used: the upper and lower
// group shares of 少选/每选项 items are then their GroupShare of the item scores, and every
// item's `suspicion` is the KeyCheck of the upper group's answers. Both need the marking's
// tallies of this table (its ranked students); without them the rules change nothing here.
ObjectiveAnalysis AnalyseObjective(const GridTable& answers, int first_column, int objective_count,
                                   const RankedList* patterns, const MarkingTallies* tallies = nullptr,
                                   const ColumnRules* rules = nullptr);

// The subjective items of `answers` from `first_column` on, with the segments for M =
// `largest_score_value` and G = `segment_count`. `scores` is the ranked score list of the
// marking (null: the indices stay uncomputed); `tallies`, when they are that marking's of this
// same table with this M, spare reading the answers and the score texts again.
// `rules`, when given, leave the 作废 items out (their segments and indices are not shown).
SubjectiveAnalysis AnalyseSubjective(const GridTable& answers, int first_column, int largest_score_value,
                                     int segment_count, const RankedList* scores,
                                     const MarkingTallies* tallies = nullptr, const ColumnRules* rules = nullptr);

}  // namespace vorn
