#pragma once
// The three office scripts of an export: Columns.js fits the result workbook's columns,
// Execl.js adds the histogram chart sheet to __Tmp, Word.js turns __Tmp into the report
// document. The builders return UTF-8 text whose every line ends with CR LF; the script
// runner converts it to GB18030 when it writes the file.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

// File names of the scripts in the program's folder.
inline constexpr const char* kColumnsScriptName = "Columns.js";
inline constexpr const char* kChartScriptName = "Execl.js";
inline constexpr const char* kReportScriptName = "Word.js";

// Title of the chart sheet's chart and of the report document.
inline constexpr const char* kChartTitle = "考核成绩分布图";
inline constexpr const char* kReportTitle = "________年第____学期__________考核分析结果";

// The body of a JScript string literal that reads back as `text`: backslash and double quote
// are escaped, control characters and the two line separators U+2028/U+2029 become \uXXXX
// escapes, so no file name can end the literal or the line early.
std::string JsStringBody(std::string_view text);

// The report document's path for a result workbook: a final ".xls" or ".xlsx" (any letter
// case) becomes ".doc" in the letter case of its first three letters; a path without either
// extension gets ".doc" appended. Nothing else in the path changes.
std::string ReportDocumentPath(std::string_view result_path);

// Columns.js for the result workbook at `result_path`.
std::string BuildColumnsScript(std::string_view result_path);

// Execl.js for the temporary workbook at `tmp_path`. `fragment` is the histogram page's chart
// script fragment (its lines already end with CR LF); `chart_title` normally kChartTitle.
std::string BuildChartScript(std::string_view tmp_path, std::string_view fragment,
                             std::string_view chart_title);

struct ReportScriptInput {
  std::string document_path;   // where Word.js saves the report (ReportDocumentPath)
  std::string tmp_path;        // the temporary workbook
  std::string title;           // normally kReportTitle
  int student_count = 0;       // n of the last statistics run
  int distribution_rows = 1;   // row count of the sheet 成绩分布情况
  int difficulty_rows = 1;     // row count of the sheet 试题难度、区分度分析
  // The statistics list of the last run; its last two entries (试卷难度, 试卷区分度) are typed
  // at the end of the report.
  std::vector<std::pair<std::string, std::string>> statistics;
};

// Word.js.
std::string BuildReportScript(const ReportScriptInput& in);

}  // namespace vorn
