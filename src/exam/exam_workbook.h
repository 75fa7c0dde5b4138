#pragma once
// Cell rules of the exam workbook: how a cell of sheets 客观题标准, 主观题标准 and 考试信息 turns
// into the text the tables hold, and how a table text is written back.

#include <string>
#include <string_view>

namespace vorn {

class XlsCell;
class XlsWorkbook;
class XlsWorksheet;
class GridTable;

inline constexpr const char* kObjectiveSheetName = "客观题标准";
inline constexpr const char* kSubjectiveSheetName = "主观题标准";
inline constexpr const char* kAnswerSheetName = "学生答案";
inline constexpr const char* kSettingsSheetName = "考试信息";
// Labels of the nine rows of the settings sheet, in order.
inline constexpr const char* kSettingsLabels[9] = {"客大题数", "客起始题号", "主大题数",
                                                   "主起始题号", "直方图间隔", "直方图断数",
                                                   "及格线", "优秀线", "统计分段数量"};

// The text of a cell as loaded: "NULL" for an empty (or missing) cell, "%d" for an integer,
// "%lf" without trailing zeros (and point) for a real, the text of a text cell; then every
// space removed and white space trimmed at both ends.
std::string ExamCellText(const XlsCell* cell);

// Writes `text` to (row, col): a text of only 0-9 and "." (the empty text included) as a
// number (an integer cell when it is whole and fits 32 bits, else a real), anything else as
// wide text. False when the cell is outside the sheet.
bool WriteExamCell(XlsWorksheet& sheet, unsigned row, unsigned col, std::string_view text);

// The name of sheet `index`, empty when the workbook has fewer sheets.
std::string SheetName(const XlsWorkbook& book, unsigned index);

// Fills one kind's item and group tables from its sheet (客观题标准 or 主观题标准): one item row
// per sheet row with a group number, then the group rows in ascending group order with their
// item counts and totals. `score_col` is the kind's score column of the item table.
void LoadItemSheet(const XlsWorksheet& sheet, GridTable& items, GridTable& groups, int score_col);

// True when the path ends in ".xls" in any letter case.
bool EndsWithXls(std::string_view path);

// Writes every cell of an item table (header row included) with WriteExamCell; column 0 is
// written without the invalid-answer mark.
void WriteItemSheet(XlsWorksheet& sheet, const GridTable& items);

}  // namespace vorn
