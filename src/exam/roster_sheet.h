#pragma once
// The students' names and classes kept with the exam: a sheet "学生名单" (考号, 姓名, 班级) after
// the exam workbook's four sheets. It is written only when some student has a name or a class,
// so an exam without them keeps its four sheets; an exam without the sheet loads without names.
//
// Students are joined by the exact text of the examination number as the sheets are read: a
// number cell 124 does not join a student 000124, and the first roster row of a number wins.

#include <cstddef>
#include <string>
#include <vector>

#include "common/grid_table.h"
#include "common/workbook_io.h"
#include "exam/exam_session.h"

namespace vorn {

class XlsWorksheet;

inline constexpr const char* kRosterSheetName = "学生名单";
// The roster is looked for among the sheets after the exam's own four.
inline constexpr std::size_t kFirstRosterSheetIndex = 4;

// True when some student has a name or a class.
bool HasRoster(const std::vector<StudentAttributes>& students);

// The index of the roster sheet of `source`, found by name after the fourth sheet; -1 when none.
int FindRosterSheet(const WorkbookSource& source);

// Reads the roster of `source` into `students`, one entry per student row of `answers`
// (students the roster does not name get empty attributes). Without a roster sheet `students`
// ends empty and the result is ok; a sheet that cannot be read is returned as not ok, with
// `students` empty.
WorkbookStatus ReadRoster(WorkbookSource& source, const GridTable& answers,
                          std::vector<StudentAttributes>& students);

// Writes the roster sheet: the header row, then every student row of `answers` with its number,
// name and class, all as texts so a number keeps its leading zeros. A sheet holds 65,535
// students; false when the answer table has more (the first 65,535 are written).
bool WriteRosterSheet(XlsWorksheet& sheet, const GridTable& answers,
                      const std::vector<StudentAttributes>& students);
// The same through any workbook writer (the sheet is added); false when the writer fails.
bool WriteRosterSheet(WorkbookSink& sink, const GridTable& answers,
                      const std::vector<StudentAttributes>& students);

}  // namespace vorn
