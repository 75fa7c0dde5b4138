#pragma once
// Reads .xlsx workbooks: the sheets' names and order from the workbook part and its
// relationships, then each sheet streamed cell by cell to a SheetVisitor. Memory stays
// bounded by the shared strings table and one row, whatever the sheet's size; every size,
// count, index and cell reference of the file is checked against XlsxLimits and the format's
// grid (columns A to XFD, rows 1 to 1,048,576).
//
// A large sheet's rows are parsed on the worker threads (common/thread_pool.h) in chunks cut
// at row starts, at most two per thread and sixteen in all in memory at once (about 30 MB);
// the visitor is still called on the reading thread, in order, with exactly the cells and
// the failure that reading on one thread gives.
//
// What reaches the visitor:
// - numbers: kInt when the value is whole and fits in 32 bits, otherwise kReal;
// - booleans: kInt 0 or 1;
// - texts (shared, inline, or a formula's text result): kText when every character is below
//   U+0100, as a narrow .xls string could hold it, otherwise kWideText; an empty text is no cell;
// - a formula cell by its stored result; error values and cells without a value are empty;
// - dates stored as ISO 8601 text: the serial number the workbook's date system gives them.
// OnDimensions passes on the size the sheet states, if it lies within the grid; a crafted
// file may state the whole grid, so a visitor must not allocate by it alone.
// Cells of a row written out of column order are reported sorted; rows must come in
// ascending order (a row at or above the previous one ends the read as damaged, after the
// rows before it were reported).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/workbook_io.h"
#include "xlsx/xlsx_zip.h"

namespace vorn {

struct XlsxSharedStrings;

class XlsxWorkbookSource : public WorkbookSource {
 public:
  ~XlsxWorkbookSource() override;

  std::size_t SheetCount() const override { return sheets_.size(); }
  std::string SheetName(std::size_t index) const override;
  // The first read of any sheet also loads the shared strings table; its failure is the
  // failure of every read.
  WorkbookStatus ReadSheet(std::size_t index, SheetVisitor& visitor) override;

  // The sheet's part in the archive, e.g. "xl/worksheets/sheet1.xml" (empty when its
  // relationship could not be resolved).
  const std::string& SheetPart(std::size_t index) const { return sheets_.at(index).part; }
  bool Date1904() const { return date1904_; }

 private:
  friend std::unique_ptr<XlsxWorkbookSource> OpenXlsx(std::unique_ptr<ZipArchive>, WorkbookStatus&);
  struct Sheet {
    std::string name;
    std::string part;
    std::string problem;  // why `part` is empty
  };
  explicit XlsxWorkbookSource(std::unique_ptr<ZipArchive> archive);
  WorkbookStatus LoadSharedStrings();

  std::unique_ptr<ZipArchive> archive_;
  std::vector<Sheet> sheets_;
  std::string sharedStringsPart_;
  std::unique_ptr<XlsxSharedStrings> shared_;
  WorkbookStatus sharedStatus_;
  bool sharedLoaded_ = false;
  bool date1904_ = false;
};

// Opens a workbook and reads its list of sheets. Null with the cause in `status`:
// kNotFound / kIsDirectory / kNoReadPermission / kCannotRead for the file, kNotAWorkbook for
// anything that is not a zip or a zip without a workbook part, kDamaged, kTooLarge, kEncrypted.
std::unique_ptr<XlsxWorkbookSource> OpenXlsxFile(const std::string& path, WorkbookStatus& status,
                                                 const XlsxLimits& limits = {});
// The same over bytes in memory, which must outlive the source.
std::unique_ptr<XlsxWorkbookSource> OpenXlsxMemory(std::string_view bytes, WorkbookStatus& status,
                                                   const XlsxLimits& limits = {});

// Where a relationship's target lies in the archive, seen from the part `source` ("" for the
// package itself): "worksheets/sheet1.xml" from "xl/workbook.xml" is "xl/worksheets/sheet1.xml",
// "/xl/a.xml" is "xl/a.xml". Empty for a target outside the archive (an address with a
// scheme, or ".." above its root).
std::string ResolvePartTarget(std::string_view source, std::string_view target);

// "B12" -> row 11, column 1 (zero-based); false for anything but a cell of A1:XFD1048576.
bool ParseCellReference(std::string_view ref, std::uint32_t& row, std::uint32_t& column);

}  // namespace vorn
