#pragma once
// Writes an .xlsx workbook row by row: only the current row is held in memory, the rows
// before it wait in temporary files until Finish packs the file. Every cell written as text
// stays a text cell, so examination numbers with leading zeros ("007") and number-like texts
// ("2008-7") come back as written.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/sheet_names.h"
#include "common/workbook_io.h"

struct lxw_workbook;
struct lxw_worksheet;

namespace vorn {

// Limits of an .xlsx sheet and cell.
inline constexpr std::uint32_t kXlsxMaxRows = 1048576;
inline constexpr std::uint32_t kXlsxMaxColumns = 16384;
inline constexpr std::size_t kXlsxMaxTextLength = 32767;  // UTF-16 code units
inline constexpr std::size_t kXlsxMaxSheetNameLength = 31;

// The workbook goes to `path` only in Finish: it is written to a hidden temporary file in the
// target's folder and then moved into place, so an existing file stays whole until the new
// one is complete, and no temporary file is left behind. The packer's own temporary files go
// to $TMPDIR when set, else to the target's folder. The parts are deflated at level 1 on
// worker threads (xlsx_pack.h), and whether every cell reached the packed sheets is judged
// from what went into them.
//
// A refused call (a bad sheet name, a cell out of order or beyond the sheet, a text too long,
// a number that is not finite) returns false and leaves the sink failed: every later call
// returns false and Finish writes nothing, so no file ever lacks a cell silently. ErrorText()
// then says why, in Chinese. Texts are UTF-8; invalid bytes are stored as U+FFFD. An empty
// text writes no cell. Numbers are stored with 16 significant digits (the packer's precision):
// every value read from a text of up to 15 digits comes back exactly; a computed double may
// come back rounded in its last bit.
class XlsxWorkbookSink final : public WorkbookSink {
 public:
  explicit XlsxWorkbookSink(std::string path);
  ~XlsxWorkbookSink() override;
  XlsxWorkbookSink(const XlsxWorkbookSink&) = delete;
  XlsxWorkbookSink& operator=(const XlsxWorkbookSink&) = delete;

  bool AddSheet(std::string_view utf8Name) override;
  bool WriteNumber(std::uint32_t row, std::uint32_t column, double value) override;
  bool WriteText(std::uint32_t row, std::uint32_t column, std::string_view utf8) override;
  // False with the cause in errno (EINVAL after a refused call) and in ErrorText().
  bool Finish() override;

  // Why the sink failed; empty while it has not.
  const std::string& ErrorText() const { return error_; }

 private:
  bool Fail(std::string reason, int errnoValue);
  bool PlaceCell(std::uint32_t row, std::uint32_t column);
  void Discard();

  std::string path_;
  std::string temp_;     // the packed file before it moves into place; empty when none
  std::string tmpdir_;   // handed to the packer, must outlive the workbook
  lxw_workbook* book_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  std::vector<std::string> names_;
  std::vector<std::uint64_t> cells_;  // cells written to each sheet
  SheetCellOrder order_;
  std::string scratch_;  // the current text, repaired and escaped
  std::string error_;
  int errno_ = 0;
  bool finished_ = false;
};

}  // namespace vorn
