/*
 * Turns cells into the bytes of a workbook stream, holding each sheet apart until the offsets that
 * point into it are known. BuildWorkbookStream first walks the cells to number their texts, then
 * emits the globals with zeroed sheet offsets, then encodes sheet by sheet and patches each offset
 * once that sheet's start is fixed. SheetEncoder gathers up to 32 rows, which CloseBlock moves
 * into a ByteSpool; Finish must run before Head and Size, because both depend on the final number
 * of blocks. The spool hands its chunks on in order, whether they lie in memory or in a file.
 */
#include "xls/biff_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "xls/xls_text_pool.h"

namespace vorn {

// ---- ByteSpool ----------------------------------------------------------------------------

ByteSpool::~ByteSpool() {
  if (fd_ >= 0) ::close(fd_);
}

void ByteSpool::SpillTo(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  // The bound lets through full chunks only. The partly filled last chunk must stay in memory,
  // because Append goes on copying into it.
  for (std::size_t k = 0; (static_cast<std::uint64_t>(k) + 1) * kChunk <= size_; ++k) Spill(k);
}

// Writes chunk k at its fixed place k * kChunk and frees it only after the last byte went out, so
// a write that fails halfway loses nothing. Without a file, after a failed spill, or for a chunk
// already in the file, it does nothing.
void ByteSpool::Spill(std::size_t k) {
  if (fd_ < 0 || spill_stopped_ || !chunks_[k]) return;
  const std::uint8_t* p = chunks_[k].get();
  std::size_t left = kChunk;
  auto at = static_cast<off_t>(static_cast<std::uint64_t>(k) * kChunk);
  while (left > 0) {
    const ssize_t w = ::pwrite(fd_, p, left, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // The chunk stays in memory, and so does what follows: nothing is lost, the file only
      // takes no more (what it holds is still read back from it).
      spill_stopped_ = true;
      return;
    }
    p += w;
    at += w;
    left -= static_cast<std::size_t>(w);
  }
  chunks_[k].reset();
  spilled_ = true;
}

void ByteSpool::Append(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const std::size_t used = static_cast<std::size_t>(size_ % kChunk);
    // A chunk is added only when the next byte has none: with exactly 1048576 bytes held, used is
    // 0 and size_ / kChunk is 1, equal to the one chunk present. This also means the copy below
    // goes to a fresh chunk after the previous one was spilled and became null.
    if (used == 0 && size_ / kChunk == chunks_.size()) chunks_.emplace_back(new std::uint8_t[kChunk]);
    const std::size_t take = std::min(size, kChunk - used);
    std::memcpy(chunks_.back().get() + used, data, take);
    data += take;
    size -= take;
    size_ += take;
    if (used + take == kChunk) Spill(chunks_.size() - 1);
  }
}

// Works byte by byte, low byte first, because the two bytes may lie in different chunks: at
// 1048575 the low byte ends chunk 0 and the high byte starts chunk 1. Each byte is changed in
// memory or in the file, wherever its chunk is now. Both bytes must have been appended before.
void ByteSpool::Put16At(std::uint64_t at, std::uint16_t value) {
  for (int i = 0; i < 2; ++i, ++at) {
    const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
    if (std::uint8_t* chunk = chunks_[static_cast<std::size_t>(at / kChunk)].get()) {
      chunk[static_cast<std::size_t>(at % kChunk)] = byte;
      continue;
    }
    ssize_t w;
    do w = ::pwrite(spill_fd(), &byte, 1, static_cast<off_t>(at));
    while (w < 0 && errno == EINTR);
    // The first failure is kept for PatchError; later ones do not replace it.
    if (w != 1 && !patch_error_) patch_error_ = errno ? errno : EIO;
  }
}

void ByteSpool::AppendParts(std::vector<CfbStreamPart>& parts) const {
  for (std::size_t k = 0; k < chunks_.size(); ++k) {
    const std::uint64_t start = static_cast<std::uint64_t>(k) * kChunk;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size_ - start));
    if (n == 0) continue;
    if (chunks_[k])
      parts.push_back({chunks_[k].get(), n});
    else
      parts.push_back({nullptr, n, spill_fd(), start});
  }
}

// ---- EncodedCell --------------------------------------------------------------------------

EncodedCell EncodedCell::Int(std::uint16_t column, std::int32_t value) {
  EncodedCell c;
  c.kind = kInt;
  c.column = column;
  c.rk_able = IntIsRkAble(value);
  // When the number has no RK form the field stays 0, and EmitCells goes by rk_able and writes the
  // value itself.
  if (c.rk_able) c.rk_or_index = EncodeRkInt(value);
  c.value = value;
  return c;
}

EncodedCell EncodedCell::Double(std::uint16_t column, double value) {
  EncodedCell c;
  c.kind = kDouble;
  c.column = column;
  c.rk_able = DoubleIsRkAble(value);
  if (c.rk_able) c.rk_or_index = EncodeRkDouble(value);
  c.value = value;
  return c;
}

EncodedCell EncodedCell::String(std::uint16_t column, std::uint32_t index) {
  EncodedCell c;
  c.kind = kString;
  c.column = column;
  c.rk_or_index = index;
  return c;
}

// ---- SheetEncoder -------------------------------------------------------------------------

namespace {

constexpr std::size_t kRowsPerBlock = 32;
constexpr std::size_t kRowRecordSize = 20;
constexpr std::size_t kRowColumnsField = 8;  // lastColPlus1 within a ROW record

// One row's cell records: texts as LABELSST, numbers as RK, NUMBER or, for a run of two or
// more adjacent RK-able numbers of one kind, MULRK.
void EmitCells(ByteWriter& w, std::uint16_t row, std::span<const EncodedCell> cells) {
  // Room for one run. Columns in a run rise by one, so a row's columns must stay within 0 to 255
  // for the run to fit.
  std::uint32_t rks[256];
  for (std::size_t i = 0; i < cells.size();) {
    const EncodedCell& c = cells[i];
    if (c.kind == EncodedCell::kString) {
      EmitLabelSst(w, row, c.column, c.rk_or_index);
      ++i;
      continue;
    }
    if (!c.rk_able) {
      EmitNumber(w, row, c.column, c.value);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    rks[0] = c.rk_or_index;
    // Extends the run while kind, RK form and neighbouring column all hold. RK-able integers in
    // columns 3, 4, 5 and 7 give one MULRK for 3 to 5 and then an RK for 7.
    while (j < cells.size() && cells[j].kind == c.kind && cells[j].column == cells[j - 1].column + 1 &&
           cells[j].rk_able) {
      rks[j - i] = cells[j].rk_or_index;
      ++j;
    }
    if (j - i >= 2)
      EmitMulRk(w, row, c.column, rks, j - i);
    else
      EmitRk(w, row, c.column, rks[0]);
    i = j;
  }
}

}  // namespace

SheetEncoder::SheetEncoder(std::uint32_t columns) : columns_(columns) {}

void SheetEncoder::AddRow(std::uint32_t row, std::span<const EncodedCell> cells) {
  if (cells.empty()) return;
  // Row 70 belongs to block 2, so blocks 0 and 1 are closed first, even when they hold no rows.
  // Every block thus gets its DBCELL, and the block number equals the index into dbcells_.
  const std::size_t block = row / kRowsPerBlock;
  while (blocks_ < block) CloseBlock();
  if (!any_) {
    any_ = true;
    first_row_ = row;
  }
  first_column_ = std::min<unsigned>(first_column_, cells.front().column);
  rows_ = std::max(rows_, row + 1);
  const std::size_t at = cells_.size();
  ByteWriter w(cells_);
  EmitCells(w, static_cast<std::uint16_t>(row), cells);
  block_rows_.push_back(static_cast<std::uint16_t>(row));
  // The length of this row's cell records is kept because the DBCELL record later steps from row
  // to row by these lengths.
  cell_lengths_.push_back(static_cast<std::uint16_t>(cells_.size() - at));
}

// Moves the open block to the body: its ROW records first, then the cell records of all its rows,
// then the DBCELL that points back at them. A block without rows yields just a DBCELL with
// distance 0. The block's lists are emptied for the next one.
void SheetEncoder::CloseBlock() {
  const std::uint64_t block_start = body_.Size();
  std::vector<std::uint8_t> records;
  ByteWriter w(records);
  // Remembered so that Finish can find the ROW records again if the column count turns out
  // different.
  if (!block_rows_.empty()) row_blocks_.push_back({block_start, static_cast<std::uint32_t>(block_rows_.size())});
  for (std::uint16_t row : block_rows_) EmitRow(w, row, static_cast<std::uint16_t>(columns_));
  body_.Append(records);
  body_.Append(cells_);
  const std::uint64_t dbcell = body_.Size();
  dbcells_.push_back(dbcell);
  records.clear();
  const std::size_t rec = w.BeginRecord(biff::kDbCell);
  w.U32(static_cast<std::uint32_t>(dbcell - block_start));
  // The first offset leads from the end of the first ROW record to the first row's cells: with
  // three rows, 60 - 20 = 40 bytes. Each further offset is the length of the cells of the row
  // before it.
  for (std::size_t r = 0; r < block_rows_.size(); ++r)
    w.U16(r == 0 ? static_cast<std::uint16_t>(kRowRecordSize * block_rows_.size() - kRowRecordSize)
                 : cell_lengths_[r - 1]);
  w.EndRecord(rec);
  body_.Append(records);
  block_rows_.clear();
  cell_lengths_.clear();
  cells_.clear();
  ++blocks_;
}

// Closes the open block and empty ones up to the sheet's row count, so 33 rows end with two
// blocks. A second call changes nothing.
void SheetEncoder::Finish(std::uint32_t rows, std::uint32_t columns) {
  if (finished_) return;
  finished_ = true;
  rows_ = std::max(rows_, rows);
  const std::size_t blocks = (static_cast<std::size_t>(rows_) + kRowsPerBlock - 1) / kRowsPerBlock;
  while (blocks_ < blocks) CloseBlock();
  if (columns != columns_) {
    // The row records were written before the sheet's last column was known.
    for (const RowBlock& b : row_blocks_)
      for (std::uint32_t r = 0; r < b.rows; ++r)
        body_.Put16At(b.start + kRowRecordSize * r + kRowColumnsField, static_cast<std::uint16_t>(columns));
    columns_ = columns;
  }
  row_blocks_.clear();
  row_blocks_.shrink_to_fit();
  // Turns the starting value 256, which stands for no column seen, into 0 for a sheet without
  // cells.
  if (!any_) first_column_ = 0;
}

// Must match the byte count of Head exactly, since Head adds it to find the body and the caller
// copies this many bytes. Three blocks give 20 + 20 + 12 + 18 = 70.
std::uint64_t SheetEncoder::HeadSize() const {
  // BOF, INDEX with one position per block (at least one), DIMENSIONS.
  return 20 + 20 + 4 * std::max<std::uint64_t>(dbcells_.size(), 1) + 18;
}

std::vector<std::uint8_t> SheetEncoder::Head(std::uint64_t sheet_start) const {
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  BiffBof bof;
  bof.type = biff::kSubstreamWorksheet;
  EmitBof(w, bof);
  const std::size_t index = w.BeginRecord(biff::kIndex);
  w.U32(0);
  w.U32(first_row_);
  w.U32(rows_);
  w.U32(0);
  const std::uint64_t body_start = sheet_start + HeadSize();
  // Keeps the one position that HeadSize counts even when there is no block.
  if (dbcells_.empty()) w.U32(0);
  for (std::uint64_t at : dbcells_) w.U32(static_cast<std::uint32_t>(body_start + at));
  w.EndRecord(index);
  EmitDimensions(w, first_row_, rows_, static_cast<std::uint16_t>(first_column_), static_cast<std::uint16_t>(columns_));
  return out;
}

std::vector<std::uint8_t> SheetEncoder::Tail(bool first_sheet) {
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  EmitWindow2(w, first_sheet ? 0x06B6 : 0x04B6);
  EmitEof(w);
  return out;
}

// The last two terms are the bytes that Tail produces.
std::uint64_t SheetEncoder::Size() const { return HeadSize() + body_.Size() + 22 + 4; }

// ---- globals ------------------------------------------------------------------------------

std::vector<std::size_t> EmitGlobals(ByteWriter& w, const BiffGlobals& g, unsigned n, SstBuilder& strings) {
  BiffBof bof = g.bof;
  bof.version = 0x0600;
  bof.type = biff::kSubstreamGlobals;
  EmitBof(w, bof);
  BiffWindow1 window = g.window1;
  // Sheets a file listed beside its worksheets (charts, macros) are not kept.
  if (window.activeSheet >= n) window.activeSheet = 0;
  if (window.firstVisibleTab >= n) window.firstVisibleTab = 0;
  EmitWindow1(w, window);
  // A workbook read from a file without fonts or cell formats still needs the ones its cells
  // (format 0, font 0) refer to.
  const BiffGlobals defaults = g.fonts.empty() || g.xfs.empty() ? BiffGlobals::Default() : BiffGlobals{};
  // Each list falls back on its own: a workbook with fonts but no cell formats keeps its fonts and
  // gets the default formats.
  for (const BiffFont& f : g.fonts.empty() ? defaults.fonts : g.fonts) EmitFont(w, f);
  for (const BiffXf& x : g.xfs.empty() ? defaults.xfs : g.xfs) EmitXf(w, x);
  for (const BiffStyle& s : g.styles) EmitStyle(w, s);
  std::vector<std::size_t> positions;
  for (unsigned i = 0; i < n; ++i) {
    BiffBoundSheet b = g.sheets[i];
    b.sheetType = 0;
    // Zero holds the place until the caller writes the real offset at the returned position.
    b.position = 0;
    positions.push_back(EmitBoundSheet(w, b));
  }
  strings.Emit(w);
  EmitEof(w);
  return positions;
}

// ---- a whole workbook ---------------------------------------------------------------------

namespace {

using Rows = std::map<std::uint32_t, std::vector<XlsCell>>;

// Assigns shared-string indices in the order texts first appear (sheets in order, rows, then
// columns). Cells of one workbook share their text nodes, so the node itself carries its index
// while the stream is built; texts that arrived from elsewhere are matched by content.
class SharedStrings {
 public:
  // The marks live in the workbook's own text nodes, so they must go back to 0; otherwise the next
  // build would take them for indices of its own table.
  ~SharedStrings() {
    for (auto* n : narrowMarked_) n->mark = 0;
    for (auto* n : wideMarked_) n->mark = 0;
  }
  // Numbers a text once and marks its node with index + 1, as 0 means not numbered yet. Both
  // overloads draw from next_, so narrow and wide texts share one sequence that follows the order
  // of additions to the builder. The map keys are views into the nodes, which must therefore
  // outlive this object.
  void Add(xls_detail::NarrowText* n) {
    ++total_;
    if (n->mark) return;
    auto [it, added] = narrowIndex_.try_emplace(std::string_view(n->text), next_);
    if (added) {
      builder_.AddNarrow(n->text);
      ++next_;
    }
    n->mark = it->second + 1;
    narrowMarked_.push_back(n);
  }
  void Add(xls_detail::WideText* n) {
    ++total_;
    if (n->mark) return;
    auto [it, added] = wideIndex_.try_emplace(std::u16string_view(n->text), next_);
    if (added) {
      builder_.AddWide(n->text);
      ++next_;
    }
    n->mark = it->second + 1;
    wideMarked_.push_back(n);
  }
  // Call it after the last Add: the total, which counts repeated uses as well, is handed over at
  // this moment.
  SstBuilder& Builder() {
    builder_.SetTotal(total_);
    return builder_;
  }
  std::uint64_t Total() const { return total_; }

 private:
  SstBuilder builder_;
  std::uint32_t total_ = 0;
  std::uint32_t next_ = 0;
  std::unordered_map<std::string_view, std::uint32_t> narrowIndex_;
  std::unordered_map<std::u16string_view, std::uint32_t> wideIndex_;
  std::vector<xls_detail::NarrowText*> narrowMarked_;
  std::vector<xls_detail::WideText*> wideMarked_;
};

// Text cells need the marks that SharedStrings::Add set, so the numbering pass over the cells must
// come first and its object must still be alive.
EncodedCell Encode(const XlsCell& c) {
  const auto col = static_cast<std::uint16_t>(c.Column());
  switch (c.Kind()) {
    case XlsCellKind::Int: return EncodedCell::Int(col, XlsCellAccess::IntValue(c));
    case XlsCellKind::Double: return EncodedCell::Double(col, XlsCellAccess::DoubleValue(c));
    case XlsCellKind::Text: return EncodedCell::String(col, XlsCellAccess::Narrow(c)->mark - 1);
    case XlsCellKind::WideText: return EncodedCell::String(col, XlsCellAccess::Wide(c)->mark - 1);
    case XlsCellKind::Empty: break;
  }
  return {};
}

void EncodeSheet(const XlsWorksheet& sheet, SheetEncoder& encoder) {
  std::vector<EncodedCell> cells;
  for (const auto& [row, stored] : XlsSheetAccess::Rows(sheet)) {
    cells.clear();
    for (const XlsCell& c : stored)
      if (!c.IsEmpty()) cells.push_back(Encode(c));
    encoder.AddRow(row, cells);
  }
  encoder.Finish(sheet.RowCount(), sheet.ColumnCount());
}

}  // namespace

bool BuildWorkbookStream(XlsWorkbook& book, std::vector<std::uint8_t>& out) {
  out.clear();
  const BiffGlobals& g = book.Globals();
  const unsigned n = book.SheetCount();

  SharedStrings sst;
  // A rough size, used to reserve memory and to refuse hopeless cases early. The exact limit is
  // checked for each sheet after encoding.
  std::uint64_t estimate = 4096;
  for (unsigned i = 0; i < n; ++i) {
    const XlsWorksheet& sheet = *book.SheetAt(i);
    estimate += 128 + 4 * (sheet.RowCount() / 32 + 1) + 8 * (sheet.RowCount() / 32 + 1);
    for (const auto& [row, cells] : XlsSheetAccess::Rows(sheet)) {
      estimate += 22;
      for (const XlsCell& c : cells) {
        estimate += 14;
        if (c.Kind() == XlsCellKind::Text) sst.Add(XlsCellAccess::Narrow(c));
        else if (c.Kind() == XlsCellKind::WideText) sst.Add(XlsCellAccess::Wide(c));
      }
    }
  }
  SstBuilder& strings = sst.Builder();
  estimate += strings.Data().size() + 4 * strings.ContinuePositions().size() + 4;
  if (estimate > 0xFFFFFFFFull || sst.Total() > 0xFFFFFFFFull) return false;
  out.reserve(static_cast<std::size_t>(estimate));
  ByteWriter w(out);
  const std::vector<std::size_t> positions = EmitGlobals(w, g, n, strings);
  for (unsigned i = 0; i < n; ++i) {
    const XlsWorksheet& sheet = *book.SheetAt(i);
    const std::uint64_t start = out.size();
    // The address is taken from `out` anew for each sheet, because appending may have moved its
    // bytes.
    Put32(out.data() + positions[i], static_cast<std::uint32_t>(start));
    SheetEncoder encoder(sheet.ColumnCount());
    EncodeSheet(sheet, encoder);
    if (start + encoder.Size() > 0xFFFFFFFFull) {
      out.clear();
      return false;
    }
    w.Bytes(encoder.Head(start).data(), static_cast<std::size_t>(encoder.HeadSize()));
    std::vector<CfbStreamPart> parts;
    encoder.Body().AppendParts(parts);
    for (const CfbStreamPart& p : parts) w.Bytes(p.data, p.size);  // never spilled: no file given
    const std::vector<std::uint8_t> tail = SheetEncoder::Tail(i == 0);
    w.Bytes(tail.data(), tail.size());
  }
  return true;
}

}  // namespace vorn
