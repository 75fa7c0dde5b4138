#pragma once
// 导出: the result workbook, the temporary report workbook and the three office scripts.

#include <string>
#include <string_view>

#include "pages/commands.h"

namespace vorn {

class ExamSession;
class PageFramework;

// What the statistics pages and the status bar show while the results on them no longer match
// the exam: the definition or the answers changed after the last 统计.
inline constexpr const char* kStaleResultsNotice = "数据已修改，统计结果已过期，请重新统计";
// The question before an export of stale or missing results.
inline constexpr const char* kStaleExportQuestion = "统计结果已过期，是否重新统计后导出?";
// True when there is a grading run and the exam changed since it was marked.
bool ResultsStale(const ExamSession& session);

// Runs the whole export from the statistics pages found through `framework` (file chooser,
// result workbook, __Tmp, scripts, native report). When the results are stale or there are none
// yet, asks first: 是 grades (as 统计 does) and exports, 否 exports what the pages show, 取消
// stops. Returns the chosen path, or an empty text when the user cancelled or nothing could be
// written.
std::string ExportResults(PageFramework& framework);

// 导出学生成绩单: one PDF per class in the folder NAME-成绩单 beside the exam, where the result
// workbook goes (NAME is the exam's file name without its extension; an exam never saved asks
// for the folder). Stale or missing results are asked about as for 导出. The cards are drawn
// on other threads behind a progress bar with 取消; a cancelled or failed run leaves the
// folder as it was. Returns the folder written, or an empty text.
std::string ExportReportCards(PageFramework& framework);
// 导出 and 导出学生成绩单 as every statistics page offers them: whether `id` is one of the two,
// and running it (true when it was one of them).
bool IsExportCommand(Command id);
bool RunExportCommand(PageFramework& framework, Command id);

// The folder of the cards of an exam at `exam_path`; empty when the exam has no file name.
std::string ReportCardFolder(std::string_view exam_path);

// What the export's chooser proposes for an exam at `exam_path`: its folder (up to and with the
// last "/" or "\", empty when there is none) and the file name base + "-统计结果.xls" (".xlsx"
// for an .xlsx exam; empty when the exam's file name has no extension or there is no exam).
struct ResultFileProposal {
  std::string folder;
  std::string file_name;
};
ResultFileProposal ProposeResultFile(std::string_view exam_path);

// The chosen path as the export writes it: kept as chosen, with ".xls" appended unless it
// already ends in ".xls" in any letter case.
std::string ResultWorkbookPath(std::string_view chosen);

}  // namespace vorn
