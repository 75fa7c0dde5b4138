#pragma once
// Writing a "Workbook" stream: the globals records, a shared string table rebuilt from every
// text cell, and one worksheet substream per sheet with row blocks, INDEX and DBCELL offsets.
// The layout is fixed, so the same workbook always gives the same bytes.
//
// Two ways in: BuildWorkbookStream encodes a whole XlsWorkbook; a writer that has no model
// (XlsStreamSink) feeds SheetEncoder row by row and EmitGlobals at the end. Both go through the
// same encoder, so they give the same bytes for the same cells.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "xls/biff_records.h"
#include "xls/cfb_file.h"
#include "xls/xls_workbook.h"

namespace vorn {

// False when the stream would not fit the format's 32-bit stream offsets; `out` is then empty.
bool BuildWorkbookStream(XlsWorkbook& book, std::vector<std::uint8_t>& out);

// Bytes appended in fixed chunks: a growing sheet is never copied to a larger buffer, and
// what was written stays where it is (the chunks are handed to the compound file as they are).
// Given a file (SpillTo), every chunk that fills up goes there instead of staying in memory.
class ByteSpool {
 public:
  ByteSpool() = default;
  ByteSpool(const ByteSpool&) = delete;
  ByteSpool& operator=(const ByteSpool&) = delete;
  ~ByteSpool();

  void Append(const std::uint8_t* data, std::size_t size);
  void Append(const std::vector<std::uint8_t>& bytes) { Append(bytes.data(), bytes.size()); }
  std::uint64_t Size() const { return size_; }
  // Overwrites two bytes already appended.
  void Put16At(std::uint64_t at, std::uint16_t value);
  // From now on full chunks go to `fd` (an empty file opened for reading and writing, which the
  // spool closes), the full ones held so far at once. A chunk the file does not take stays in
  // memory, and the spool stops using the file.
  void SpillTo(int fd);
  bool Spilled() const { return spilled_; }
  // The errno of a change to spilled bytes that failed; 0 when none did.
  int PatchError() const { return patch_error_; }
  // The content in order, borrowed from the spool (later appends are not in them); spilled
  // chunks as parts of the file.
  void AppendParts(std::vector<CfbStreamPart>& parts) const;

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  void Spill(std::size_t chunk);
  int spill_fd() const { return fd_; }
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;  // null: in the file at chunk * kChunk
  std::uint64_t size_ = 0;
  int fd_ = -1;
  bool spilled_ = false;
  bool spill_stopped_ = false;
  int patch_error_ = 0;
};

// One non-empty cell for SheetEncoder: a number with its RK form when it has one, or a shared
// string table index. Int and Double are the cell kinds of XlsCell: a run of RK numbers
// shares one MULRK record only within one kind.
struct EncodedCell {
  enum Kind : std::uint8_t { kInt, kDouble, kString };
  Kind kind = kInt;
  bool rk_able = false;
  std::uint16_t column = 0;
  std::uint32_t rk_or_index = 0;  // the RK value, or the string's index
  double value = 0;               // the number (written as NUMBER when not RK-able)

  static EncodedCell Int(std::uint16_t column, std::int32_t value);
  static EncodedCell Double(std::uint16_t column, double value);
  static EncodedCell String(std::uint16_t column, std::uint32_t index);
};

// Encodes one worksheet substream. Rows come in ascending order, each with its cells in
// ascending column order; the rows' bytes go to Body() block by block (32 rows), so only one
// block is held apart. The INDEX record at the head of the sheet needs the block count and the
// sheet's place in the stream, so Head() is made at the end.
class SheetEncoder {
 public:
  // `columns`: the sheet's column count when the caller knows it before the rows (the row
  // records carry it); a caller that does not passes 0 and the rows are mended at Finish.
  explicit SheetEncoder(std::uint32_t columns = 0);

  // A row without cells is left out, as a row of empty cells is.
  void AddRow(std::uint32_t row, std::span<const EncodedCell> cells);
  // Closes the sheet; `rows` and `columns` are its size (at least one past the last cell).
  void Finish(std::uint32_t rows, std::uint32_t columns);

  // After Finish: the bytes before the body (BOF, INDEX, DIMENSIONS) for a sheet whose BOF
  // lies at `sheet_start` in the stream, the rows, and the bytes after them.
  std::vector<std::uint8_t> Head(std::uint64_t sheet_start) const;
  std::uint64_t HeadSize() const;
  const ByteSpool& Body() const { return body_; }
  ByteSpool& Body() { return body_; }
  static std::vector<std::uint8_t> Tail(bool first_sheet);
  std::uint64_t Size() const;

 private:
  void CloseBlock();
  void EmptyBlocksUpTo(std::size_t block);

  ByteSpool body_;
  std::uint32_t columns_;  // the count the row records were written with
  std::uint32_t rows_ = 0;
  std::uint32_t first_row_ = 0;
  unsigned first_column_ = 256;
  bool any_ = false;
  bool finished_ = false;
  std::size_t blocks_ = 0;  // blocks closed so far
  std::vector<std::uint64_t> dbcells_;       // body offsets of the DBCELL records
  // Where each block's ROW records lie in the body (they follow each other).
  struct RowBlock {
    std::uint64_t start;
    std::uint32_t rows;
  };
  std::vector<RowBlock> row_blocks_;
  // The open block: its rows and their cell records.
  std::size_t block_ = 0;
  std::vector<std::uint16_t> block_rows_;
  std::vector<std::uint16_t> cell_lengths_;
  std::vector<std::uint8_t> cells_;
};

// The globals substream: BOF, WINDOW1, fonts, XFs, styles, one BOUNDSHEET for each of the
// first `sheets` entries of `globals.sheets`, the SST and EOF. Returns where each BOUNDSHEET's sheet offset lies in
// `w`, to be filled in once the sheets' places are known.
std::vector<std::size_t> EmitGlobals(ByteWriter& w, const BiffGlobals& globals, unsigned sheets,
                                     SstBuilder& strings);

}  // namespace vorn
