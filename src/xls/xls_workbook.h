#pragma once
// The workbook API through which Vorn reads and writes Excel 97-2003 files (.xls): a compound
// file holding one "Workbook" stream of BIFF8 records. XlsWorkbook is a whole file,
// XlsWorksheet one sheet, XlsCell one value.
//
// Text crosses this API untouched: narrow text is the raw 8-bit bytes of a compressed BIFF
// string (callers decode it, see NarrowToUtf8), wide text is UTF-16. Paths are UTF-8 and reach
// the file system byte for byte.
//
// A workbook and everything it hands out belong to one thread at a time.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_errors.h"
#include "common/workbook_io.h"

namespace vorn {

enum class XlsCellKind : std::uint8_t {
  Empty = 0,
  Int = 1,
  Double = 2,
  Text = 3,      // narrow: 8-bit characters
  WideText = 4,  // UTF-16
};

// Why the last OpenFile, SaveToFile, RenameSheet or InsertSheet failed.
enum class XlsError {
  None,
  CannotOpen,          // the file cannot be opened for reading
  NotCompoundFile,     // too short or without the compound-file signature
  UnsupportedFormat,   // a sector size other than 512 or 4096 bytes, or mini sectors other than 64
  CorruptContainer,    // a sector number, count or size that does not fit the file
  CyclicChain,         // a sector chain, DIFAT chain or directory tree that loops
  NoWorkbookStream,    // no stream "Workbook", or an empty one
  CannotCreate,        // the target folder does not take a new file
  WriteFailed,         // writing, flushing or renaming the new file failed; the old file is intact
  BadSheetIndex,       // no sheet at that index, or an insert position beyond the end
  BadSheetName,        // empty, or longer than 31 characters
  SheetNameTaken,      // another sheet (or the sheet itself) already has this name
  DamagedChain,        // a sector chain that ends early, leaves the file or crosses another
  ReadOnlyFile,        // the existing file may not be written by this user; it is untouched
};

// A Chinese sentence for messages shown to the user, e.g. "文件已损坏：扇区链或目录循环".
const char* XlsErrorText(XlsError error);

// Longest text a cell can hold: a BIFF8 string counts its characters in 16 bits.
inline constexpr std::size_t kXlsMaxTextLength = 65535;
// Longest sheet name spreadsheet programs accept.
inline constexpr std::size_t kXlsMaxSheetNameLength = 31;
inline constexpr unsigned kXlsMaxRows = 65536;
inline constexpr unsigned kXlsMaxColumns = 256;

namespace xls_detail {
struct NarrowText;
struct WideText;
class TextPool;
}  // namespace xls_detail

// One value. 16 bytes; text is shared between cells holding the same text of one workbook.
// Assigning one cell to another copies the value; the target keeps its place (column).
class XlsCell {
 public:
  XlsCell() noexcept = default;
  XlsCell(const XlsCell& other) noexcept;
  XlsCell(XlsCell&& other) noexcept;
  XlsCell& operator=(const XlsCell& other) noexcept;
  XlsCell& operator=(XlsCell&& other) noexcept;
  ~XlsCell() {
    if (kind_ >= XlsCellKind::Text) Release();
  }

  XlsCellKind Kind() const noexcept { return kind_; }
  bool IsEmpty() const noexcept { return kind_ == XlsCellKind::Empty; }
  // 0-based column of the cell within its row.
  unsigned Column() const noexcept { return column_; }

  // Int: its value; Double: truncated toward zero (saturating at the 32-bit limits, NaN gives
  // 0); other kinds: 0.
  std::int32_t AsInt() const noexcept;
  // Double: its value; Int: converted; other kinds: 0.0.
  double AsDouble() const noexcept;
  // Text kind: the cell's bytes (never empty), valid until the cell changes; otherwise null.
  const std::string* AsText() const noexcept;
  // WideText kind: the cell's UTF-16 text (never empty), valid until the cell changes;
  // otherwise null.
  const std::u16string* AsWideText() const noexcept;

  void SetInt(std::int32_t value) noexcept {
    if (kind_ >= XlsCellKind::Text) Release();
    kind_ = XlsCellKind::Int;
    int_ = value;
  }
  void SetDouble(double value) noexcept {
    if (kind_ >= XlsCellKind::Text) Release();
    kind_ = XlsCellKind::Double;
    double_ = value;
  }
  // Empty text clears the cell. Text longer than kXlsMaxTextLength is refused: false, and the
  // cell is unchanged.
  bool SetText(std::string_view bytes);
  bool SetWideText(std::u16string_view text);
  void Clear() noexcept;

 private:
  friend class XlsWorksheet;
  friend class XlsWorkbook;
  friend struct XlsCellAccess;
  friend struct XlsSheetAccess;
  void Release() noexcept;
  xls_detail::TextPool* Pool() const noexcept;

  XlsCellKind kind_ = XlsCellKind::Empty;
  std::uint8_t column_ = 0;
  std::uint16_t pool_ = 0;  // the owning workbook's text pool; 0 = none
  std::int32_t int_ = 0;
  union {
    double double_ = 0.0;
    xls_detail::NarrowText* narrow_;
    xls_detail::WideText* wide_;
  };
};

class XlsWorkbook;
class CfbFile;

// One sheet: RowCount x ColumnCount cells, at most 65536 x 256. Only cells that were ever
// touched are stored (rows and cells sparse), so an empty cell costs nothing and a sheet
// whose cells reach row 65535 and column 255 is cheap.
class XlsWorksheet {
 public:
  XlsWorksheet(const XlsWorksheet&) = delete;
  XlsWorksheet& operator=(const XlsWorksheet&) = delete;

  std::uint32_t RowCount() const noexcept { return rowCount_; }
  std::uint32_t ColumnCount() const noexcept { return columnCount_; }
  unsigned Index() const noexcept { return index_; }
  XlsWorkbook& Workbook() const noexcept { return *workbook_; }

  // The cell at (row, column), growing RowCount/ColumnCount to hold it; null when row > 65535
  // or column > 255 (the grid is then unchanged). The pointer stays valid until a cell that
  // did not exist yet is created in the same row, or the sheet goes away.
  XlsCell* CellAt(unsigned row, unsigned column);
  // The cell if it was ever stored, without growing anything; may be an empty cell.
  const XlsCell* FindCell(unsigned row, unsigned column) const;

  // Fast read path for bulk consumers. RowCells gives the stored cells of one row in column
  // order (each knows its Column(); cleared cells appear as empty ones); ForEachRow visits
  // every row that has stored cells, in row order.
  std::span<const XlsCell> RowCells(unsigned row) const;
  void ForEachRow(const std::function<void(unsigned row, std::span<const XlsCell> cells)>& fn) const;
  // Every non-empty cell, row-major.
  template <class Fn>
  void ForEachCell(Fn&& fn) const {
    for (const auto& [row, cells] : rows_)
      for (const XlsCell& c : cells)
        if (!c.IsEmpty()) fn(static_cast<unsigned>(row), c.Column(), c);
  }

  // Removes every cell; RowCount and ColumnCount become 0.
  void ClearAll();

 private:
  friend class XlsWorkbook;
  friend struct XlsSheetAccess;
  XlsWorksheet(XlsWorkbook* book, unsigned index, std::uint16_t pool)
      : workbook_(book), index_(index), pool_(pool) {}
  std::vector<XlsCell>& RowFor(unsigned row);

  XlsWorkbook* workbook_;
  unsigned index_;
  std::uint16_t pool_;
  std::uint32_t rowCount_ = 0;
  std::uint32_t columnCount_ = 0;
  std::map<std::uint32_t, std::vector<XlsCell>> rows_;
  // The row CellAt used last: bulk writers and the reader work row by row.
  std::map<std::uint32_t, std::vector<XlsCell>>::iterator lastRow_ = rows_.end();
};

struct BiffGlobals;

class XlsWorkbook {
 public:
  XlsWorkbook();
  ~XlsWorkbook();
  XlsWorkbook(const XlsWorkbook&) = delete;
  XlsWorkbook& operator=(const XlsWorkbook&) = delete;

  // Reads the whole workbook. The file is opened read-only and closed again before the call
  // returns. False (see LastError) when it cannot be opened, is not a compound file, is
  // damaged beyond sound reading, or has no non-empty "Workbook" stream; the workbook is then
  // empty. A stream that does not start with a BOF record opens with no sheets.
  bool OpenFile(const std::string& path);
  // The same from bytes in memory (the bytes are not kept).
  bool OpenMemory(const void* data, std::size_t size);

  // Writes the workbook as a new file: a temporary file in the target's folder, flushed to
  // disk, then renamed over the target. False (see LastError) when anything fails; an
  // existing file at `path` is then left as it was.
  bool SaveToFile(const std::string& path);
  // The bytes SaveToFile would write.
  std::vector<std::uint8_t> SaveToMemory();
  // Only the "Workbook" stream of SaveToFile.
  std::vector<std::uint8_t> BuildStream();

  // Discards all content and makes `count` (at least 1) empty sheets named Sheet1..SheetN.
  void CreateBlank(unsigned count);

  unsigned SheetCount() const noexcept { return static_cast<unsigned>(sheets_.size()); }
  XlsWorksheet* SheetAt(unsigned index);
  const XlsWorksheet* SheetAt(unsigned index) const;
  // The name in the form it is stored in; null for the other form or a bad index.
  const std::u16string* SheetNameW(unsigned index) const;
  const std::string* SheetNameA(unsigned index) const;
  // The name as UTF-8 whatever its form (narrow names decoded like narrow cell text); empty
  // for a bad index.
  std::string SheetNameUtf8(unsigned index) const;

  // False when the index is bad, the name is empty or longer than 31 characters, or any sheet
  // (itself included) already carries this name. A narrow name and a wide name are the same
  // when every code unit equals the byte.
  bool RenameSheet(unsigned index, std::u16string_view name);
  bool RenameSheet(unsigned index, std::string_view name);
  // position -1 appends; else 0..SheetCount(). Null for a taken or bad name or a bad position.
  XlsWorksheet* InsertSheet(std::u16string_view name, int position = -1);
  XlsWorksheet* InsertSheet(std::string_view name, int position = -1);
  // A new sheet named "Sheet%d" (narrow) with the first free number from SheetCount()+1.
  XlsWorksheet* AppendDefaultSheet(int position = -1);

  XlsError LastError() const noexcept { return error_; }
  // Why the last OpenFile could not read the file at all (LastError CannotOpen): kNotFound,
  // kIsDirectory, kNoReadPermission or kCannotRead with the system's text; ok() otherwise.
  const WorkbookStatus& LastOpenFailure() const noexcept { return openFailure_; }
  // Why the last SaveToFile could not write the file (none after a success or a failure
  // before any writing).
  const SaveFailure& LastSaveFailure() const noexcept { return saveFailure_; }

  // The globals records kept between reading and writing (fonts, XFs, styles, window, sheet
  // names). For the reader, the writer and their tests.
  BiffGlobals& Globals() { return *globals_; }
  const BiffGlobals& Globals() const { return *globals_; }

 private:
  friend struct XlsSheetAccess;
  bool Open(CfbFile& cfb);
  bool NameTaken(std::u16string_view wideForm, int except) const;
  XlsWorksheet* InsertSheetImpl(std::u16string_view wideForm, bool wide, std::string_view narrow,
                                int position);
  void Reset();
  void Renumber();

  std::uint16_t poolId_ = 0;
  std::unique_ptr<xls_detail::TextPool> pool_;
  std::unique_ptr<BiffGlobals> globals_;
  std::vector<std::unique_ptr<XlsWorksheet>> sheets_;
  XlsError error_ = XlsError::None;
  SaveFailure saveFailure_;
  WorkbookStatus openFailure_;
};

}  // namespace vorn
