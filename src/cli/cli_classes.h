#pragma once
// The classes in vorn-cli grade: the class table on stdout and the report cards.

#include <string>

namespace vorn {
class PageFramework;
struct ClassData;
}

namespace vorn::cli {

// Prints 班级对比 (a heading line, then the table tab-separated, 全体 last) of `data`, the class
// data of the latest run (report/class_report.h: BuildClassData, made once per run); false,
// printing nothing, when it is null (the exam has no roster).
bool PrintClassTable(const ClassData* data, bool heading);

// Writes the report cards of the latest run into NAME-成绩单 beside `result_path`, with the
// progress on stderr. Returns 0, or 1 with the reason on stderr.
int WriteCardsForBatch(PageFramework& framework, const ClassData* data, const std::string& result_path);

}  // namespace vorn::cli
