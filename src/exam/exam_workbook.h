#pragma once
// The exam workbook read and written through the format-neutral readers and writers: how a
// cell of sheets 客观题标准, 主观题标准 and 考试信息 turns into the text the tables hold and
// back, the answer sheet streamed into the answer table, and the writer for a file's format.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_errors.h"
#include "common/grid_table.h"
#include "common/workbook_io.h"

namespace vorn {

class XlsCell;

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

// The same rule for a cell as a workbook reader reports it.
std::string ExamNumberText(double value, CellKind kind);
std::string ExamTextCellText(std::string_view utf8);

// A small sheet (a definition or the settings) read whole: every cell's text by the load's
// rule. Columns from `max_columns` on are not kept, so a hostile sheet costs at most its rows.
class SheetTexts {
 public:
  // One past the last row and column the sheet states or holds.
  std::uint32_t RowCount() const { return rows_; }
  std::uint32_t ColumnCount() const { return cols_; }
  // "NULL" for a cell the sheet does not hold.
  const std::string& Text(std::uint32_t row, std::uint32_t col) const;

 private:
  friend class SheetTextsReader;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> cells_;
  std::uint32_t rows_ = 0;
  std::uint32_t cols_ = 0;
};

// Reads sheet `index` of `source` into `out` (replaced).
WorkbookStatus ReadSheetTexts(WorkbookSource& source, std::size_t index, SheetTexts& out,
                              std::uint32_t max_columns = 64);

// What ReadAnswerSheet found.
struct AnswerSheetLoad {
  WorkbookStatus status;       // the reader's verdict; cells read before a failure stay
  bool out_of_memory = false;  // the table holds the students read before memory ran out
  int students = 0;
  int empty_rows = 0;  // sheet rows below the header without any text: no students
  // Item columns whose header cell, normalised, is not the column's key (1-based column
  // numbers), and how many there are in all. Columns without an item are not among them.
  std::vector<int> header_mismatches;
  int header_mismatch_count = 0;
  // The table row of the first student of each block the sheet was read in (see
  // StudentRowObserver), for the blocks whose students went into the table.
  std::vector<int> block_first_rows;
};

// Told of every student row of an answer sheet as ReadAnswerSheet completes it, while its cells
// are still in the cache. A large sheet is read in blocks on several threads: calls for
// different blocks come at the same time, those of one block in order, and a block's rows
// become table rows from AnswerSheetLoad::block_first_rows[block] on.
class StudentRowObserver {
 public:
  virtual ~StudentRowObserver() = default;
  // Before any row, on the calling thread: the sheet is read in `blocks` blocks.
  virtual void OnBlocks(std::size_t blocks) = 0;
  // Student `index` (from 0) of block `block`, its cells one per column (a row read before the
  // sheet widened the table may be shorter than the table).
  virtual void OnStudentRow(std::size_t block, std::size_t index, std::span<const CompactText> cells) = 0;
};

// Streams the answer sheet `index` of `source` into the answer table (see answer_table.h):
// the students of the previous exam go, the key rows stay; row 0 of the sheet fills the
// EXCEL题号 row, every further row that holds a text becomes one student, matched to the
// table's columns by position. Cells are normalised as the import does (spaces removed from
// item cells, trimmed, "NULL" empty; "－" and range numbers rewritten in the header row only).
// A sheet wider than the table adds columns without a key. Header cells of item columns that
// differ from the column's key are counted, the first few listed.
// `observer`, when given, sees every student row as it is read.
AnswerSheetLoad ReadAnswerSheet(WorkbookSource& source, std::size_t index, GridTable& table,
                                StudentRowObserver* observer = nullptr);

// The two workbook formats Vorn writes.
enum class SaveFormat { kXls, kXlsx };
// .xlsx (any letter case) is Office Open XML; everything else Excel 97-2003.
SaveFormat SaveFormatOfPath(std::string_view path);
// `chosen` as it will be written: kept when it ends in .xls or .xlsx (any letter case), else
// with the extension of `fallback` appended.
std::string WorkbookPathWithExtension(std::string_view chosen, SaveFormat fallback);
// The writer of `path`'s format.
std::unique_ptr<WorkbookSink> CreateWorkbookSink(const std::string& path, SaveFormat format);
// Why a sink refused a call (Chinese); empty when it did not.
std::string WorkbookSinkErrorText(const WorkbookSink& sink);
// After a failed Finish (errno `error` as it left it): the typed cause of the failed write,
// and the user's words for the failure (the refusal, the cause, or a folder in the way).
SaveFailure WorkbookSinkSaveFailure(WorkbookSink& sink, int error);
std::string WorkbookSinkFailureText(const WorkbookSink& sink, const SaveFailure& failure, int error);
// The longest text a cell of the format holds, in UTF-16 code units.
std::size_t MaxCellTextUnits(SaveFormat format);
// `utf8` cut to at most `units` UTF-16 code units at a whole character.
std::string_view CutToUnits(std::string_view utf8, std::size_t units);

// The sink's counterpart of WriteExamCell: a text of only 0-9 and "." (the empty text
// included) as a number, anything else as text cut to what a cell holds.
bool WriteExamCell(WorkbookSink& sink, SaveFormat format, std::uint32_t row, std::uint32_t col,
                   std::string_view text);

// Fills one kind's item and group tables from its sheet (客观题标准 or 主观题标准): one item row
// per sheet row with a group number, then the group rows in ascending group order with their
// item counts and totals. `score_col` is the kind's score column of the item table.
void LoadItemSheet(const SheetTexts& sheet, GridTable& items, GridTable& groups, int score_col);

// True when the path ends in ".xls" in any letter case.
bool EndsWithXls(std::string_view path);

// Writes every cell of an item table (header row included) with WriteExamCell into the sink's
// current sheet; column 0 is written without the invalid-answer mark. False when the sink
// refused a cell.
bool WriteItemSheet(WorkbookSink& sink, SaveFormat format, const GridTable& items);

}  // namespace vorn
