#pragma once
// The student answer table: the store of record for the students of the current exam. Four
// fixed header rows describe the items column by column (key and kind, the question number of
// the imported sheet, score value, standard answer and option count); every further row is one
// student, keyed by the examination number in column 0. Item columns stand in ascending
// ItemKey order, objective and subjective items mixed.
//
// These functions work on any GridTable shaped this way; the ExamSession owns the real one.

#include <string>
#include <string_view>
#include <vector>

#include "common/grid_table.h"
#include "exam/paper_definition.h"

namespace vorn {

inline constexpr int kAnswerHeaderRows = 4;

enum AnswerHeaderRow : int {
  kAnswerKeyRow = 0,       // "设置题号": ItemKey; cell data = item kind (0 objective, 1 subjective)
  kAnswerSheetRow = 1,     // "EXCEL题号": question number of the imported sheet
  kAnswerScoreRow = 2,     // "题目分值": score value text as the definition holds it
  kAnswerStandardRow = 3,  // "标准答案": standard answer; cell data = option count
};

// Headings of column 0 of the four header rows.
inline constexpr const char* kAnswerHeadings[kAnswerHeaderRows] = {"设置题号", "EXCEL题号",
                                                                   "题目分值", "标准答案"};

// Makes `table` the empty answer table: 4 rows, 1 column, 4 fixed rows, no fixed column, the
// four headings, editable, light-yellow default background.
void InitAnswerTable(GridTable& table);

// Shapes the header rows from the validated definition: one column per entry of `types` in key
// order, key and kind in row 0, score value in row 2, standard answer and option count in row
// 3 (taken from the first definition row with the same key). Student cells keep their text by
// column position; columns beyond the items disappear. An empty map changes nothing.
void ApplyItemLayout(GridTable& table, const GridTable& objective_items,
                     const GridTable& subjective_items, const ItemTypeMap& types);

// The keys of the saved answer sheet's header row: the ItemKeys of both item tables, each
// once, ascending, which is the order of the item columns ApplyItemLayout makes (group 1,
// item 1-3 gives 001-001-003).
std::vector<std::string> AnswerSheetKeys(const GridTable& objective_items,
                                         const GridTable& subjective_items);

int StudentCount(const GridTable& table);  // rows below the header rows
// A column of the table that no item owns: a sheet column beyond the definition's items. It
// keeps its texts and is saved back, but nothing marks, analyses or reports it.
inline constexpr int kNoItemKind = -1;
// 0 objective, 1 subjective; kNoItemKind for a column without a key.
int ItemKindOf(const GridTable& table, int col);
// The columns (after column 0) without a key.
int ColumnsWithoutItem(const GridTable& table);
std::string_view ScoreValueText(const GridTable& table, int col);
std::string_view StandardAnswerText(const GridTable& table, int col);
int OptionCountOf(const GridTable& table, int col);
// The column whose key (row 0) equals `key`; -1 when none.
int FindItemColumn(const GridTable& table, std::string_view key);

// The first student row whose column 0 equals `number` exactly (case-sensitive); -1 when none.
int FindStudent(const GridTable& table, std::string_view number);
// Appends a student row with `number` in column 0 and every other cell empty; its index.
int AddStudent(GridTable& table, std::string_view number);
// Sets (row, c) to values[c - 1] for c = 1 .. values.size(); colours and other rows untouched.
void WriteStudentValues(GridTable& table, int row, const std::vector<std::string>& values);

// Appends `count` rows numbered on from the integer value of the last row's column 0 (0 when
// it is not a number): 315 -> 316, 317, ... Counted in 64 bits.
void AppendNumberedRows(GridTable& table, int count);
// Deletes the student rows first..last. The header rows are never deleted: the span is cut to
// the student rows first. Returns the number of rows deleted.
int DeleteStudentRows(GridTable& table, int first, int last);
// The part of first..last that DeleteStudentRows would delete, as a row count (0 for none).
int StudentRowsInSpan(const GridTable& table, int first, int last);

// The import's normalisation of a question number of the sheet's header row, after trimming:
// "－" becomes "-"; a text with a "-" becomes "%03s-%03s" of its head and tail, the tail itself
// padded part by part when it has two or three parts (1-2 -> 001-002, 1-2-3 -> 001-002-003,
// 12-7 -> 012-007, -5 -> 000-005). A text without "-" is unchanged.
std::string NormaliseSheetText(std::string_view text);

}  // namespace vorn
