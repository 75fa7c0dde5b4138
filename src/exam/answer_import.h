#pragma once
// Importing students' answers from any sheet a teacher has, by its headers: the first sheet of
// a workbook or text file, whose first row names the columns. The column headed 考号, 学号 or
// 准考证号 (else column 0) holds the examination numbers, 姓名 and 班级 the names and classes
// (spaces inside these words ignored, as forms space them out);
// every other column whose header reads as an item's key ("1-2" and "001-002" both name item
// 001-002) fills that item, in whatever order the columns stand.
//
// The file is read into a staged import first, so the teacher can see how the columns were
// understood before the answer table changes; ApplyAnswerImport then replaces the students.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/grid_table.h"
#include "common/workbook_io.h"
#include "exam/exam_session.h"

namespace vorn {

// As many students as an .xlsx sheet holds below its header row.
inline constexpr int kMaxImportedStudents = 1048575;

struct ImportColumn {
  int column = 0;        // sheet column, from 0
  std::string header;    // the header as the sheet holds it (trimmed)
  std::string item_key;  // the item it fills; empty for an unknown column
};

// How the columns of the file were understood; what the preview shows.
struct AnswerImportSummary {
  int number_column = 0;         // 考号 / 学号 / 准考证号, else 0
  std::string number_header;     // its header (may be empty)
  int name_column = -1;          // 姓名; -1 when the sheet has none
  int class_column = -1;         // 班级; -1 when the sheet has none
  std::vector<ImportColumn> items;    // columns that fill an item, in sheet order
  std::vector<ImportColumn> unknown;  // headed columns that fill nothing, in sheet order
  std::vector<std::string> missing_items;  // keys of items no column fills, in table order
  int students = 0;
  // Rows between the header and the last row that holds anything, with nothing in any column.
  int skipped_empty_rows = 0;
  bool truncated = false;      // more than kMaxImportedStudents rows: the rest was not read
};

struct AnswerImport {
  AnswerImportSummary summary;
  // One row per student, as wide as the answer table: examination number in 0, answers in the
  // items' columns.
  std::vector<std::vector<CompactText>> rows;
  // Per row; empty when the sheet has neither a name nor a class column.
  std::vector<StudentAttributes> attributes;
};

// The examination number as a sheet cell gives it: trimmed, "NULL" read as empty; dashes stay
// (2008-7 is the number 2008-7, -0 the score -0).
std::string NormaliseNumberText(std::string_view text);
// An answer or a score: as NormaliseNumberText, and spaces inside removed.
std::string NormaliseAnswerText(std::string_view text);
// A column header as an item key: as NormaliseAnswerText, then the question-number dash rule
// of the answer sheet (NormaliseSheetText: "1-2" and "1－2" are 001-002).
std::string NormaliseHeaderKey(std::string_view text);
// A number cell as text: an integer without a point, a real without trailing zeros.
std::string NumberCellText(double value, CellKind kind);

// A sheet column's letters as spreadsheets show them: 0 -> A, 25 -> Z, 26 -> AA.
std::string SheetColumnName(int column);

// The lines a preview lists as warnings: each unknown column, each item without a column, and
// a cut-off import; empty when every column found its place.
std::vector<std::string> ImportWarnings(const AnswerImportSummary& summary);

// Reads the first sheet of `source` against the item columns of `answers` (row 0 of columns 1
// and on holds the keys). A damaged file, a file without sheets or a reader error is returned
// as not ok; `out` is then incomplete and must not be applied.
WorkbookStatus ReadAnswerImport(WorkbookSource& source, const GridTable& answers, AnswerImport& out);

// Replaces the student rows of the session's answer table (the header rows stay, the EXCEL题号
// row emptied: it tells the columns of a sheet read by position) and the
// students' names and classes with the staged import, which is used up. Observers are not told.
void ApplyAnswerImport(AnswerImport& import, ExamSession& session);

}  // namespace vorn
