#pragma once
// One way to read and to write a workbook, whatever the file format: the .xls, .xlsx and text
// readers each implement WorkbookSource, and the .xls and .xlsx writers WorkbookSink. A reader
// streams a sheet's cells to a visitor, so a large answer sheet goes straight into the answer
// table without a copy of the whole file in memory.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vorn {

// Why a workbook could not be read. Each format's reader maps its own findings to these, so
// the pages can tell the user the cause in one set of words.
enum class WorkbookError : std::uint8_t {
  kNone,
  kNotFound,            // 找不到文件
  kIsDirectory,         // 是文件夹
  kNoReadPermission,    // 没有读取权限
  kCannotRead,          // any other failure to open or read the file (errno text in detail)
  kNotAWorkbook,        // 不是Excel文件: no known format
  kDamaged,             // 文件已损坏: a container or record structure that does not hold
  kUnsupportedVersion,  // 不支持的Excel版本(Excel 95或更早)
  kEncrypted,           // 文件已加密, 请先在表格软件中取消密码
  kTooLarge,            // more rows, columns, text or inflated bytes than Vorn takes
  kCancelled,           // the visitor asked to stop
};

// The user's words for an error (Chinese), without the file's name.
const char* WorkbookErrorText(WorkbookError error);

struct WorkbookStatus {
  WorkbookError error = WorkbookError::kNone;
  std::string detail;  // what was found, for a log or `vorn-cli dump` (may be empty)
  bool ok() const { return error == WorkbookError::kNone; }
};

// How a cell was stored; `vorn-cli dump` prints these words.
enum class CellKind : std::uint8_t {
  kInt,       // "int": a whole number (also a boolean, as 0 or 1)
  kReal,      // "real"
  kText,      // "text": a narrow (8-bit) string in .xls; any string of a text file
  kWideText,  // "wtext": a UTF-16 string in .xls; any string of .xlsx that is not narrow
};

// Receives the cells of one sheet in ascending row order and, within a row, ascending column
// order; empty cells are not reported. Returning false stops the read (kCancelled).
class SheetVisitor {
 public:
  virtual ~SheetVisitor() = default;
  // Called once before any cell when the format states the sheet's size; rows and columns
  // are counts (one past the last index). Advisory: a cell may still lie outside.
  virtual bool OnDimensions(std::uint32_t rows, std::uint32_t columns) { return true; }
  virtual bool OnNumber(std::uint32_t row, std::uint32_t column, double value, CellKind kind) = 0;
  // UTF-8 text; `kind` is kText or kWideText.
  virtual bool OnText(std::uint32_t row, std::uint32_t column, std::string_view utf8, CellKind kind) = 0;
};

// An open workbook file: its sheets' names, and each sheet's cells on request.
class WorkbookSource {
 public:
  virtual ~WorkbookSource() = default;
  virtual std::size_t SheetCount() const = 0;
  virtual std::string SheetName(std::size_t index) const = 0;  // UTF-8
  // Streams the sheet's cells. A damaged sheet reports what it read soundly, then the error.
  virtual WorkbookStatus ReadSheet(std::size_t index, SheetVisitor& visitor) = 0;
  // Not ok when the file is damaged but its sound part could be opened: the sheets and cells
  // are then only what lies before the damage. A reader that must have the whole file (the
  // exam load) refuses such a source; `vorn-cli dump` shows what there is, then the reason.
  virtual const WorkbookStatus& Damage() const {
    static const WorkbookStatus kSound;
    return kSound;
  }
};

// Builds a workbook file. Sheets are written one after the other; within a sheet, rows come
// in ascending order and cells in ascending column order within a row (the .xlsx writer keeps
// only one row in memory).
class WorkbookSink {
 public:
  virtual ~WorkbookSink() = default;
  virtual bool AddSheet(std::string_view utf8Name) = 0;
  virtual bool WriteNumber(std::uint32_t row, std::uint32_t column, double value) = 0;
  virtual bool WriteText(std::uint32_t row, std::uint32_t column, std::string_view utf8) = 0;
  // Writes the file safely (the old file stays on failure); false with the cause in errno.
  virtual bool Finish() = 0;
};

}  // namespace vorn
