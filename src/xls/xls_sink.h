#pragma once
// Builds an .xls workbook through the one writing interface of every format. The cells are
// stored as Vorn's .xls builders have always stored them, so a builder that moves onto the
// sink writes the same bytes: a whole number inside the 32-bit range becomes an integer cell,
// any other number a real; every text is wide (UTF-16) text; sheet names are wide.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/sheet_names.h"
#include "common/workbook_io.h"
#include "xls/xls_workbook.h"

namespace vorn {

// The whole workbook is kept until Finish saves it (through XlsWorkbook::SaveToFile: a
// temporary file in the target's folder renamed over the target, the old file intact on
// failure).
//
// A refused call (a bad sheet name, a cell out of order or beyond 65536 rows x 256 columns)
// returns false and leaves the sink failed: later calls return false and Finish writes
// nothing. ErrorText() says why, in Chinese. A text longer than a cell holds (65535 UTF-16
// code units) is cut at a whole character, as the builders have always done; invalid UTF-8
// bytes become U+FFFD; an empty text writes no cell.
class XlsWorkbookSink final : public WorkbookSink {
 public:
  explicit XlsWorkbookSink(std::string path);

  bool AddSheet(std::string_view utf8Name) override;
  bool WriteNumber(std::uint32_t row, std::uint32_t column, double value) override;
  bool WriteText(std::uint32_t row, std::uint32_t column, std::string_view utf8) override;
  // False with the cause in errno (EINVAL after a refused call) and in ErrorText().
  bool Finish() override;

  const std::string& ErrorText() const { return error_; }
  // The workbook built so far (for tests and for callers that also need the bytes).
  XlsWorkbook& Workbook() { return book_; }

 private:
  bool Fail(std::string reason, int errnoValue);
  bool PlaceCell(std::uint32_t row, std::uint32_t column);

  std::string path_;
  XlsWorkbook book_;
  XlsWorksheet* sheet_ = nullptr;
  std::vector<std::string> names_;  // of the sheets added, in UTF-8
  SheetCellOrder order_;
  std::string error_;
  int errno_ = 0;
  bool finished_ = false;
};

}  // namespace vorn
