#pragma once
// XlsWorkbookSource: an Excel 97-2003 workbook (.xls) read as a WorkbookSource, without the
// XlsWorkbook cell model. Opening reads the globals (sheet names, shared strings) and walks
// each sheet's records once for its size and the order its cells come in (a large stream in
// pieces on the core's threads, see XlsOpenOptions); ReadSheet then
// streams the sheet's cells from the file to the visitor. What a visitor receives (cells,
// kinds, numbers, texts, each sheet's size and name) is what XlsWorkbook::OpenFile makes of
// the same file; narrow texts are decoded as GBK with Latin-1 for stray bytes.
//
// One source belongs to one thread at a time, except for ReadSheetBlock after PrepareBlocks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/workbook_io.h"

namespace vorn {

// How opening walks a large Workbook stream; what opening finds is the same whatever they say.
struct XlsOpenOptions {
  // From the first worksheet on, a stream at least `sideBySideFrom` bytes long is cut into
  // pieces of `pieceBytes` that the core's threads walk side by side, each reading only its
  // own bytes (0: the whole stream is walked front to back on the calling thread). Pieces
  // small enough to stay in a core's cache while they are walked open fastest.
  std::uint64_t pieceBytes = 128 << 10;
  std::uint64_t sideBySideFrom = 8 << 20;
};

class XlsWorkbookSource final : public WorkbookSource {
 public:
  // Null with the cause in `status` when the file cannot be read, is no compound file or no
  // BIFF8 workbook (Excel 95 and older: kUnsupportedVersion), is encrypted, or its container
  // is damaged. The file stays open (read-only) for the life of the source.
  static std::unique_ptr<XlsWorkbookSource> OpenFile(const std::string& path, WorkbookStatus* status,
                                                     const XlsOpenOptions& options = {});
  // The same over bytes in memory, which must outlive the source.
  static std::unique_ptr<XlsWorkbookSource> OpenMemory(const void* data, std::size_t size,
                                                       WorkbookStatus* status,
                                                       const XlsOpenOptions& options = {});
  ~XlsWorkbookSource() override;

  std::size_t SheetCount() const override;
  std::string SheetName(std::size_t index) const override;
  // OnDimensions gets the sheet's full size (one past its last cell, or the size the file
  // states when larger), so no cell lies outside it. Sheets may be read in any order, each
  // reading only its own records.
  WorkbookStatus ReadSheet(std::size_t index, SheetVisitor& visitor) override;
  // A Workbook stream whose sector chain breaks is read up to the break: Damage() then says
  // why, and the sheets are those that lie before it.
  const WorkbookStatus& Damage() const override;

  // How a sheet's cells come in the file, which decides how ReadSheet puts them in order:
  // as they stand, one row at a time, or all of the sheet's cells at once.
  enum class CellOrder : std::uint8_t {
    kAscending,    // rows and, within each row, columns strictly ascending: passed straight on
    kRowsInOrder,  // rows ascending, columns within a row not (right to left, repeated)
    kScattered,    // some row comes back after a later one
  };
  CellOrder OrderOf(std::size_t index) const;

  // ---- reading a large sheet side by side ----
  // The blocks sheet `index` can be read in: consecutive runs of whole rows, cut where the
  // file's records lie (never by the thread count). 1 for a small sheet, one whose cells do
  // not come in ascending order, or an index beyond the sheets.
  std::size_t BlockCount(std::size_t index) const;
  // The size OnDimensions gets from ReadSheet.
  void SheetSize(std::size_t index, std::uint32_t* rows, std::uint32_t* columns) const;
  // Makes the source ready for ReadSheetBlock from several threads at once (the shared strings
  // are decoded up front); false when it cannot be, and then the blocks must be read one
  // after the other on one thread.
  bool PrepareBlocks();
  // Passes the cells of block `block` of sheet `index` to `visitor` as ReadSheet would pass
  // them (without OnDimensions); the blocks in order give exactly ReadSheet's cells. Each
  // block's rows come after those of the block before it.
  WorkbookStatus ReadSheetBlock(std::size_t index, std::size_t block, SheetVisitor& visitor);

  struct Impl;

 private:
  explicit XlsWorkbookSource(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn
