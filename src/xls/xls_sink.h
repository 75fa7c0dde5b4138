#pragma once
// Builds an .xls workbook through the one writing interface of every format. The cells are
// stored as Vorn's .xls builders have always stored them, so a builder that moves onto the
// sink writes the same bytes: a whole number inside the 32-bit range becomes an integer cell,
// any other number a real; every text is wide (UTF-16) text; sheet names are wide.
//
// Two sinks give the same file for the same calls: XlsStreamSink encodes every cell as it
// comes and keeps only the encoded sheets (what the program writes with), XlsWorkbookSink
// builds an XlsWorkbook that a caller can also look into.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/file_errors.h"
#include "common/sheet_names.h"
#include "common/workbook_io.h"
#include "xls/xls_workbook.h"

namespace vorn {

// What both .xls sinks refuse, and how they fail.
//
// A refused call (a bad sheet name, a cell out of order or beyond 65536 rows x 256 columns)
// returns false and leaves the sink failed: later calls return false and Finish writes
// nothing. ErrorText() says why, in Chinese. A text longer than a cell holds (65535 UTF-16
// code units) is cut at a whole character, as the builders have always done; invalid UTF-8
// bytes become U+FFFD; an empty text writes no cell.
//
// Finish writes a temporary file in the target's folder and renames it over the target, the
// old file intact on failure; false with the cause in errno (EINVAL after a refused call), in
// ErrorText() and, when the system refused, in LastSaveFailure().
class XlsSinkBase : public WorkbookSink {
 public:
  const std::string& ErrorText() const { return error_; }
  const SaveFailure& LastSaveFailure() const { return save_failure_; }

 protected:
  explicit XlsSinkBase(std::string path) : path_(std::move(path)) {}
  bool Fail(std::string reason, int errnoValue);
  // Checks a new sheet's name; on success `wide` is the name as the sheet holds it.
  bool CheckSheet(std::string_view utf8Name, std::u16string& wide);
  bool PlaceCell(std::uint32_t row, std::uint32_t column);
  // The checks before writing; false (errno set) when nothing may be written.
  bool StartFinish(bool noSheets);
  // After a failed save: the workbook's reason and the system's cause.
  bool FailSave(XlsError error, const SaveFailure& failure, int errnoValue);
  // The text a cell holds: UTF-16, cut at a whole character to what a cell takes.
  static std::u16string CellText(std::string_view utf8);
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> names_;  // of the sheets added, in UTF-8
  // The last cell placed in the current sheet (-1: none yet); rows ascend, then columns.
  std::int64_t last_row_ = -1, last_column_ = -1;
  bool have_sheet_ = false;
  std::string error_;
  int errno_ = 0;
  SaveFailure save_failure_;
  bool finished_ = false;
};

// Encodes each sheet into BIFF records as its cells come (the shared strings gathered on the
// way) and puts the compound file together at Finish: a file costs at most the memory of its
// first 16 MB of encoded rows and its shared strings, never a workbook model.
class XlsStreamSink final : public XlsSinkBase {
 public:
  // Encoded rows beyond `keep_in_memory` bytes go to unnamed temporary files (beside the
  // target, else in the system's temporary folder) until Finish copies them into the target;
  // where no such file can be made they stay in memory.
  static constexpr std::uint64_t kKeepInMemory = std::uint64_t{16} << 20;
  explicit XlsStreamSink(std::string path, std::uint64_t keep_in_memory = kKeepInMemory);
  ~XlsStreamSink() override;

  bool AddSheet(std::string_view utf8Name) override;
  bool WriteNumber(std::uint32_t row, std::uint32_t column, double value) override;
  bool WriteText(std::uint32_t row, std::uint32_t column, std::string_view utf8) override;
  bool Finish() override;

 private:
  struct State;
  void FlushRow();
  void CloseSheet();
  void StartSpilling();
  std::unique_ptr<State> state_;
  std::uint64_t keep_in_memory_;
};

// The whole workbook is kept until Finish saves it (through XlsWorkbook::SaveToFile).
class XlsWorkbookSink final : public XlsSinkBase {
 public:
  explicit XlsWorkbookSink(std::string path);

  bool AddSheet(std::string_view utf8Name) override;
  bool WriteNumber(std::uint32_t row, std::uint32_t column, double value) override;
  bool WriteText(std::uint32_t row, std::uint32_t column, std::string_view utf8) override;
  bool Finish() override;

  // The workbook built so far (for tests and for callers that also need the bytes).
  XlsWorkbook& Workbook() { return book_; }

 private:
  XlsWorkbook book_;
  XlsWorksheet* sheet_ = nullptr;
};

}  // namespace vorn
