#pragma once
// The two workbooks of an export: the result workbook (score table and both item tables as
// three sheets) and the temporary workbook __Tmp (score distribution, main figures, item
// difficulties) that the report is made of. The table functions are pure; the Write functions
// put them into a workbook file.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_errors.h"
#include "common/grid_table.h"
#include "report/report_data.h"

namespace vorn {

class XlsWorkbook;
class XlsWorksheet;
struct ClassData;

// Sheet names of the result workbook, in sheet order.
inline constexpr const char* kResultScoreSheetName = "主观性试题和客观性试题得分情况";
inline constexpr const char* kResultObjectiveSheetName = "客观题分析";
inline constexpr const char* kResultSubjectiveSheetName = "主观题分析";
// Then, only for an exam with a roster, the sheets 班级对比, 班级小题得分率 and 学生成绩
// (stats/class_comparison.h names them).

// File name of the temporary workbook in the program's folder (no extension).
inline constexpr const char* kTmpWorkbookName = "__Tmp";

// How a grid text is stored in a workbook cell.
enum class ExportCellKind { kInt, kReal, kText };
struct ExportCell {
  ExportCellKind kind = ExportCellKind::kText;
  int int_value = 0;
  double real_value = 0;
  std::string text;  // kText only
};

// A text of digits and "." only becomes a number: an integer when it is whole and fits in 32
// bits, else a real. Every other text stays text (-0.25, 66.67%, <60). In an identifier column
// (examination numbers) a text starting with "0" and a digit, or with more than 15 digits, stays
// text too, so 007 comes back as 007 and long numbers keep every digit. A number too large to
// be finite stays text.
ExportCell ExportCellValue(std::string_view text, bool identifier_column);

// Writes `cell` into (row, col) of `sheet`; false when the cell cannot be stored.
bool PutExportCell(XlsWorksheet& sheet, unsigned row, unsigned col, const ExportCell& cell);

// ---- result workbook ----

// The rows of each table that go into the result workbook: the score table without its 15
// statistics rows from 及格分 on, the objective table without its last summary row (区分度),
// the subjective one without its last two (难度系数, 区分度). Only rows the table really has
// are cut: a table without statistics or summary rows keeps all its rows, header included.
int ScoreSheetRowCount(const GridTable& score_table);
int ObjectiveSheetRowCount(const GridTable& objective_table);
int SubjectiveSheetRowCount(const GridTable& subjective_table);

inline constexpr const char* kResultTooLargeForXlsText =
    "学生人数超过Excel 97-2003工作表的上限, 请保存为.xlsx文件";

// Writes the three sheets to `path`: .xlsx (any letter case) as Office Open XML, any other
// name as Excel 97-2003. The score sheet takes the score table's first seven columns (the
// table on screen may show the roster's after them). Any table may be null (its page does not exist): its sheet stays
// empty. False with a Chinese reason in `error` when the file cannot be written (and the
// cause in `failure` when a write failed); an existing file is then left as it was. More
// students than an Excel 97-2003 sheet holds are refused for .xls.
// With `classes` (an exam with a roster, report/class_report.h) the three class sheets follow;
// in an Excel 97-2003 file 学生成绩 and 班级小题得分率 keep the item columns that fit in 256
// (ClassItemColumnsCut says how many do not).
bool WriteResultWorkbook(const std::string& path, const GridTable* score_table,
                         const GridTable* objective_table, const GridTable* subjective_table,
                         std::string& error, SaveFailure* failure = nullptr,
                         const ClassData* classes = nullptr);

// The item columns of the class sheets that an Excel 97-2003 file at `path` cannot hold; 0 for
// .xlsx and for a paper that fits.
std::size_t ClassItemColumnsCut(const std::string& path, const ClassData& classes);
inline constexpr const char* kClassItemsCutText =
    "学生成绩超过Excel 97-2003工作表的256列：后 %s 道小题的得分未写入，请保存为.xlsx文件";

// Why the last SaveToFile of `book` failed, in the user's words: the cause of the system call
// that failed, else the workbook's own reason (a text too long for a cell).
std::string WorkbookSaveFailureText(const XlsWorkbook& book);

// ---- temporary workbook ----

// 成绩分布情况: header, then the bars split into two column blocks of h = (b + 1) / 2 rows.
TextTable DistributionTable(const std::vector<ReportBar>& bars, double percentage_base);
// 统计指标分析: header, then four rows of two entries when the list has more than 15 entries.
TextTable IndicatorTable(const std::vector<std::pair<std::string, std::string>>& statistics);
// 试题难度、区分度分析: the item rows of both item tables (null: none), ordered by label as
// bytes; an objective item wins over a subjective one with the same label.
TextTable DifficultyTable(const GridTable* objective_table, const GridTable* subjective_table);

// Everything the report needs, from the pages' state.
struct ReportSources {
  std::vector<ReportBar> bars;
  double percentage_base = 0;  // 0 is taken as 1
  std::vector<std::pair<std::string, std::string>> statistics;
  int student_count = 0;
  const GridTable* objective_table = nullptr;
  const GridTable* subjective_table = nullptr;
};
ReportData BuildReportData(const ReportSources& sources);

// Writes the three sheets of `data` to `path` (the chart script adds the fourth).
bool WriteTmpWorkbook(const std::string& path, const ReportData& data, std::string& error,
                      SaveFailure* failure = nullptr);

}  // namespace vorn
