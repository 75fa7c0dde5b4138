#pragma once
// The item tables of 客观题统计 and 主观题统计 made from the typed item analyses of a run: the
// pages show these tables, and the result workbook and __Tmp store them, so both read the same
// texts without one asking the other.

#include <vector>

#include "common/grid_table.h"
#include "exam/grading_run.h"

namespace vorn {

// An empty item table: read-only, light yellow, one fixed heading row with the fixed columns
// (题号, 标准答案, 选项个数, 统计人数 / 题号, 本题总分, 统计人数), centred on one line.
void InitObjectiveItemTable(GridTable& grid);
void InitSubjectiveItemTable(GridTable& grid);

// Replaces the item rows of `grid` (made by the Init function) with those of `analysis`: the
// option columns, one row per item (the texts of the item's header in `answers`, the counts
// and shares, the indices, empty when not computed and on dark red when out of range), then
// the summary rows. Without an analysis the rows go and the columns stay.
void FillObjectiveItemTable(GridTable& grid, const ObjectiveAnalysis& analysis, const GridTable& answers);
void FillSubjectiveItemTable(GridTable& grid, const SubjectiveAnalysis& analysis, const GridTable& answers);

// The subjective table's columns from `first_column` on: one "[lo-hi]" heading per segment,
// then 难度系数 and 区分度. Returns the number of columns appended (segments + 2).
int ShowSegmentColumns(GridTable& grid, int first_column, const std::vector<ScoreSegment>& segments);

}  // namespace vorn
