#include "xls/xls_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "common/thread_pool.h"
#include "xls/biff_reader.h"
#include "xls/biff_records.h"
#include "xls/biff_sheet_walk.h"
#include "xls/cfb_file.h"

namespace vorn {

namespace {

constexpr std::uint16_t kFilePass = 0x002F;
// A sheet up to this size is read into memory whole; a larger one through a window.
constexpr std::uint64_t kWholeSheetBytes = 1 << 20;
// A sheet whose cells come in ascending order can be read in blocks of about this many bytes
// side by side; the blocks are cut where the file's records are, never by the thread count.
constexpr std::uint64_t kBlockBytes = 1 << 20;

// BOF records of the formats before BIFF8: Excel 2.x, 3.0, 4.0 (BIFF5 and BIFF7 share the
// BIFF8 record and say 0x0500 in its version field).
constexpr std::uint16_t kBofBiff2 = 0x0009, kBofBiff3 = 0x0209, kBofBiff4 = 0x0409;
constexpr std::uint16_t kVersionBiff5 = 0x0500;

WorkbookStatus Fail(WorkbookError error, std::string detail = {}) {
  return WorkbookStatus{error, std::move(detail)};
}

// A sheet's size as the model counts it: the stated size, and every cell position a record
// names (an empty text included).
struct SheetExtent {
  std::uint32_t rows = 0, cols = 0;
  void Dimensions(std::uint32_t lastRowPlus1, std::uint32_t lastColPlus1) {
    rows = std::max(rows, std::min<std::uint32_t>(lastRowPlus1, kXlsMaxRows));
    cols = std::max(cols, std::min<std::uint32_t>(lastColPlus1, kXlsMaxColumns));
  }
};

// What the walk over one piece of a large stream found, from the record it started at to the
// one it stopped at, as if that stretch lay inside a worksheet. It stands for those records
// only where the front-to-back walk comes to `begin` itself, inside a worksheet, and the cells
// follow on from the ones before; otherwise the records are walked again one by one.
struct Piece {
  std::uint64_t cut = 0;                // where the stream was cut
  std::uint64_t begin = UINT64_MAX;     // the first record after the cut, as far as it looked
  std::uint64_t end = 0;                // the record it stopped at, or past the last whole one
  bool usable = false;                  // read, and every cell in ascending order
  bool reachedCut = false;              // stopped at the next piece's cut (not at a BOF or EOF)
  SheetExtent extent;
  long firstRow = -1, firstCol = -1;    // of its first cell; -1: it has none
  long lastRow = -1, lastCol = -1;      // of its last cell
  std::vector<std::uint32_t> rowStarts;  // from `begin`: the cell records that start a row
};

// Where the walk front to back stands among the pieces: the first not yet passed, and the
// offset before which no piece can begin.
struct PieceCursor {
  const std::vector<Piece>* pieces = nullptr;
  std::size_t next = 0;
  std::uint64_t nextAt = 0;

  // True when the record at `at` is where the next usable piece begins.
  [[gnu::noinline]] bool Reached(std::uint64_t at) {
    for (; pieces && next < pieces->size(); ++next) {
      const Piece& p = (*pieces)[next];
      if (p.usable && at <= p.begin) {
        nextAt = p.begin;
        return at == p.begin;
      }
    }
    nextAt = UINT64_MAX;
    return false;
  }
};

// The first pass over a sheet: its size and the order of its cells.
struct SheetScan : SheetExtent {
  XlsWorkbookSource::CellOrder order = XlsWorkbookSource::CellOrder::kAscending;
  long lastRow = -1, lastCol = -1;
  // Where a block may start: the offset of a cell record that begins a row beyond every row
  // before it, at least kBlockBytes after the last such start.
  const RecordReader* reader = nullptr;
  std::uint64_t blockFrom = 0;  // where the block being made starts
  std::vector<std::uint64_t> blockStarts;
  PieceCursor* cursor = nullptr;

  bool Pause(const RecordReader& rr) { return cursor && rr.Offset() >= cursor->nextAt && cursor->Reached(rr.Offset()); }

  // Every record that names a cell, even one that turns out empty: the order found is then
  // at worst stricter than needed, never looser.
  bool At(unsigned row, unsigned col) {
    if (col >= kXlsMaxColumns) return true;
    // Most cells stand right of the one before in the same row, which changes nothing else.
    if (static_cast<long>(row) == lastRow && static_cast<long>(col) > lastCol) {
      cols = std::max<std::uint32_t>(cols, col + 1);
      lastCol = col;
      return true;
    }
    rows = std::max<std::uint32_t>(rows, row + 1);
    cols = std::max<std::uint32_t>(cols, col + 1);
    using O = XlsWorkbookSource::CellOrder;
    if (static_cast<long>(row) < lastRow) {
      order = O::kScattered;
    } else if (static_cast<long>(row) == lastRow && static_cast<long>(col) <= lastCol) {
      if (order == O::kAscending) order = O::kRowsInOrder;
    }
    if (static_cast<long>(row) > lastRow && reader && order == O::kAscending) {
      const std::uint64_t at = reader->Offset();
      if (at >= blockFrom + kBlockBytes) {
        blockStarts.push_back(at);
        blockFrom = at;
      }
    }
    if (static_cast<long>(row) >= lastRow) {
      lastRow = row;
      lastCol = col;
    }
    return true;
  }
  bool Rk(unsigned r, unsigned c, std::uint32_t) { return At(r, c); }
  bool Number(unsigned r, unsigned c, double) { return At(r, c); }
  bool Bool(unsigned r, unsigned c, int) { return At(r, c); }
  bool Shared(unsigned r, unsigned c, std::uint32_t) { return At(r, c); }
  bool Inline(unsigned r, unsigned c, FieldReader&) { return At(r, c); }

  // Takes in the records of a piece the walk has come to, as At would have taken its cells
  // one by one; false (nothing changed) when its cells do not follow on in ascending order.
  bool Adopt(const Piece& p) {
    const bool cells = p.firstRow >= 0;
    const bool sameRow = cells && p.firstRow == lastRow;
    if (cells && (order != XlsWorkbookSource::CellOrder::kAscending || p.firstRow < lastRow ||
                  (sameRow && p.firstCol <= lastCol)))
      return false;
    rows = std::max(rows, p.extent.rows);
    cols = std::max(cols, p.extent.cols);
    if (!cells) return true;
    // The piece's first cell starts no row when it goes on with the row before.
    auto it = p.rowStarts.begin() + (sameRow ? 1 : 0);
    while (it != p.rowStarts.end()) {
      const std::uint64_t want = blockFrom + kBlockBytes;
      if (want > p.begin) {
        if (want - p.begin > UINT32_MAX) break;
        it = std::lower_bound(it, p.rowStarts.end(), static_cast<std::uint32_t>(want - p.begin));
        if (it == p.rowStarts.end()) break;
      }
      blockFrom = p.begin + *it++;
      blockStarts.push_back(blockFrom);
    }
    lastRow = p.lastRow;
    lastCol = p.lastCol;
    return true;
  }
};

// The walk over one piece: cells as SheetScan takes them, as long as they come in ascending
// order; it stops at the next piece's cut, at a BOF or an EOF (which the walk front to back
// must see for itself), or where the data ends.
struct PieceScan {
  PieceScan(Piece& piece, std::uint64_t end, const RecordReader& rr) : p(piece), limit(end), reader(&rr) {}
  Piece& p;
  std::uint64_t limit;
  const RecordReader* reader;
  bool outOfOrder = false;
  // The piece's figures are kept here while the walk goes on and handed over at its end:
  // kept in the piece, every cell would store them back to memory.
  SheetExtent extent;
  long lastRow = -1, lastCol = -1;

  bool Pause(const RecordReader& rr) {
    const std::uint64_t at = rr.Offset();
    if (at >= limit) {
      p.reachedCut = true;
      p.end = at;
      return true;
    }
    if (rr.Type() == biff::kBof || rr.Type() == biff::kEof) {
      p.end = at;
      return true;
    }
    return false;
  }
  void Dimensions(std::uint32_t r, std::uint32_t c) { extent.Dimensions(r, c); }
  // Inlined into every cell record's case, as SheetScan::At is into the walk front to back:
  // called, it makes the pieces' walk half as fast.
  [[gnu::always_inline]] bool At(unsigned row, unsigned col) {
    if (col >= kXlsMaxColumns) return true;
    extent.rows = std::max<std::uint32_t>(extent.rows, row + 1);
    extent.cols = std::max<std::uint32_t>(extent.cols, col + 1);
    if (static_cast<long>(row) == lastRow && static_cast<long>(col) > lastCol) {
      lastCol = col;
      return true;
    }
    if (static_cast<long>(row) <= lastRow) {
      outOfOrder = true;
      return false;
    }
    if (lastRow < 0) {
      p.firstRow = row;
      p.firstCol = col;
    }
    p.rowStarts.push_back(static_cast<std::uint32_t>(reader->Offset() - p.begin));
    lastRow = row;
    lastCol = col;
    return true;
  }
  bool Rk(unsigned r, unsigned c, std::uint32_t) { return At(r, c); }
  bool Number(unsigned r, unsigned c, double) { return At(r, c); }
  bool Bool(unsigned r, unsigned c, int) { return At(r, c); }
  bool Shared(unsigned r, unsigned c, std::uint32_t) { return At(r, c); }
  bool Inline(unsigned r, unsigned c, FieldReader&) { return At(r, c); }
  void Finish() {
    p.extent = extent;
    p.lastRow = lastRow;
    p.lastCol = lastCol;
  }
};

// Whether a record of this type and length can stand in a worksheet's cell table.
bool PlausibleCellTableRecord(std::uint16_t type, std::size_t len) {
  switch (type) {
    case biff::kRk:
    case biff::kLabelSst: return len == 10;
    case biff::kNumber: return len == 14;
    case 0x0201: return len == 6;             // BLANK
    case biff::kBoolErr: return len == 8;
    case 0x0208: return len == 16;            // ROW
    case 0x00D7: return len >= 4 && len % 2 == 0;  // DBCELL
    case biff::kMulRk: return len >= 12 && (len - 6) % 6 == 0;
    case 0x00BE: return len >= 8 && len % 2 == 0;  // MULBLANK
    case biff::kLabel:
    case biff::kRString: return len >= 9;
    case 0x0006: return len >= 20;            // FORMULA
    case 0x0207: return len >= 3;             // STRING
    case 0x04BC: return len >= 10;            // SHRFMLA
    case 0x0221: return len >= 14;            // ARRAY
    case 0x0236: return len == 16;            // TABLE
    case biff::kContinue: return true;
    default: return false;
  }
}

// A guess at the first record that starts in data[0, before): the first offset from which a
// run of records of plausible types and lengths follows. Only a guess: a piece is used only
// where the walk front to back lands on it.
std::size_t GuessRecordStart(const std::uint8_t* data, std::size_t size, std::size_t before) {
  constexpr int kRun = 8;
  for (std::size_t x = 0; x < before && x + 4 <= size; ++x) {
    std::size_t at = x;
    int k = 0;
    for (; k < kRun && at + 4 <= size; ++k) {
      const std::size_t len = Get16(data + at + 2);
      if (!PlausibleCellTableRecord(Get16(data + at), len)) break;
      at += 4 + len;
    }
    if (k == kRun || (k > 0 && at + 4 > size)) return x;
  }
  return SIZE_MAX;
}

// A record ends at most this far after where it starts.
constexpr std::uint64_t kMaxRecordBytes = 4 + 0xFFFF;

// Anonymous pages of its own, so that what a piece read is given back to the system at once.
class PieceBuffer {
 public:
  explicit PieceBuffer(std::size_t size) : size_(size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    data_ = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
  }
  ~PieceBuffer() {
    if (data_) ::munmap(data_, size_);
  }
  PieceBuffer(const PieceBuffer&) = delete;
  PieceBuffer& operator=(const PieceBuffer&) = delete;
  std::uint8_t* data() const { return data_; }

 private:
  std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace

// ---- the open source ----------------------------------------------------------------------

struct XlsWorkbookSource::Impl {
  struct Sheet {
    std::uint64_t start = 0;  // stream offset of its BOF record
    std::uint64_t end = 0;    // just past the record that ends it (EOF, next BOF, end of data)
    std::uint32_t rows = 0, cols = 0;
    CellOrder order = CellOrder::kAscending;
    std::string name;
    // Offsets where the second and later blocks start; empty: one block.
    std::vector<std::uint64_t> blockStarts;
  };

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  std::unique_ptr<CfbFile> cfb;
  // The Workbook stream with random access: a small stream lies in memory whole, a large one
  // is read sector run by sector run from the file or the caller's bytes.
  std::unique_ptr<ByteSource> small;
  int fd = -1;
  const std::uint8_t* memory = nullptr;
  std::uint64_t containerSize = 0;
  std::vector<std::uint32_t> chain;
  unsigned shift = 9;
  std::uint64_t streamSize = 0;

  std::vector<Sheet> sheets;
  SstTable sst;
  // Shared strings are decoded when a cell first uses it, into one arena: per string its
  // state (0 not yet, 1 narrow, 2 wide, 3 empty) and place, 9 bytes however many there are.
  std::vector<std::uint8_t> sstState;
  std::vector<std::uint32_t> sstAt, sstLength;
  std::string sstArena;
  std::string sstScratch;  // a text that no longer fits the arena's 32-bit offsets

  WorkbookStatus damage;  // not ok when only the sound part of a damaged stream is read
  XlsOpenOptions options;

  WorkbookStatus Open();
  bool ReadAt(std::uint64_t offset, std::uint8_t* dst, std::size_t n) const;
  WorkbookStatus Scan();
  void NameSheets(const std::vector<BiffBoundSheet>& bounds);
  // The UTF-8 text of shared string `index` and its kind, valid until the next call; false
  // when the cell is empty (an empty string, or an index beyond the table).
  bool SharedText(std::uint32_t index, std::string_view* text, CellKind* kind) {
    // Answer sheets use a handful of strings millions of times: the decoded ones are found
    // without a call.
    if (index < sstState.size() && (sstState[index] == 1 || sstState[index] == 2)) {
      *kind = sstState[index] == 2 ? CellKind::kWideText : CellKind::kText;
      *text = std::string_view(sstArena.data() + sstAt[index], sstLength[index]);
      return true;
    }
    return DecodeShared(index, text, kind);
  }
  bool DecodeShared(std::uint32_t index, std::string_view* text, CellKind* kind);
  // Decodes every shared string, so that SharedText no longer changes anything and the blocks
  // of a sheet can be read side by side. False when some string is decoded anew each time.
  bool DecodeAllShared();
  bool allShared = false;
};

namespace {
// Bytes [begin, end) of the Workbook stream, read front to back.
class RangeSource final : public ByteSource {
 public:
  RangeSource(const XlsWorkbookSource::Impl& impl, std::uint64_t begin, std::uint64_t end)
      : impl_(impl), pos_(begin), end_(std::max(begin, end)), begin_(begin) {}
  std::uint64_t Size() const override { return end_ - begin_; }
  std::size_t Read(std::uint8_t* dst, std::size_t n) override {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - pos_));
    if (n == 0) return 0;
    if (!impl_.ReadAt(pos_, dst, n)) {
      failed_ = true;
      return 0;
    }
    pos_ += n;
    return n;
  }
  bool Seek(std::uint64_t position) override {
    pos_ = begin_ + std::min(position, Size());
    return true;
  }
  // A read error (not the end of the data) cut the bytes short.
  bool Failed() const { return failed_; }
  const std::uint8_t* Contiguous() const override {
    return impl_.small ? impl_.small->Contiguous() + begin_ : nullptr;
  }

 private:
  const XlsWorkbookSource::Impl& impl_;
  std::uint64_t pos_, end_, begin_;
  bool failed_ = false;
};
}  // namespace

bool XlsWorkbookSource::Impl::ReadAt(std::uint64_t offset, std::uint8_t* dst, std::size_t n) const {
  if (small) {
    if (offset > streamSize || n > streamSize - offset) return false;
    std::memcpy(dst, small->Contiguous() + offset, n);
    return true;
  }
  const std::uint64_t ss = 1ull << shift;
  while (n > 0) {
    const std::size_t idx = static_cast<std::size_t>(offset >> shift);
    if (idx >= chain.size()) return false;
    const std::uint64_t within = offset & (ss - 1);
    // Adjacent sectors are read in one go.
    std::size_t run = 1;
    while (idx + run < chain.size() && chain[idx + run] == chain[idx] + run && run * ss - within < n) ++run;
    const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(run * ss - within, n));
    const std::uint64_t at = ((static_cast<std::uint64_t>(chain[idx]) + 1) << shift) + within;
    // Bytes beyond the end of the file read as zero, as in the container reader.
    const std::size_t have =
        at >= containerSize ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(len, containerSize - at));
    if (memory) {
      std::memcpy(dst, memory + at, have);
    } else {
      for (std::size_t done = 0; done < have;) {
        const ssize_t r = ::pread(fd, dst + done, have - done, static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
      }
    }
    std::memset(dst + have, 0, len - have);
    dst += len;
    offset += len;
    n -= len;
  }
  return true;
}

WorkbookStatus XlsWorkbookSource::Impl::Open() {
  // A workbook saved with a password in the newer format is a compound file around an
  // encrypted package.
  if (cfb->Find("EncryptedPackage") >= 0)
    return Fail(WorkbookError::kEncrypted, "compound file holds an EncryptedPackage stream");
  // A large stream is read sector run by sector run, by whichever thread needs the bytes.
  if (cfb->StreamSectors("Workbook", chain, &streamSize)) {
    shift = cfb->Header().sectorShift;
    return Scan();
  }
  std::unique_ptr<ByteSource> stream = cfb->OpenStream("Workbook");
  if (!stream && (cfb->LastError() == XlsError::DamagedChain || cfb->LastError() == XlsError::CyclicChain)) {
    // What lies before the break is read, so that a look at the file shows what survived;
    // the damage stays on record for every reader that needs the whole workbook.
    damage = Fail(WorkbookError::kDamaged, XlsErrorText(cfb->LastError()));
    XlsError cause = XlsError::None;
    std::unique_ptr<ByteSource> sound = cfb->OpenSoundPart("Workbook", &cause);
    if (!sound || sound->Size() == 0) return damage;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sound->Size()));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const std::size_t n = sound->Read(bytes.data() + got, bytes.size() - got);
      if (n == 0) break;
      got += n;
    }
    bytes.resize(got);
    streamSize = got;
    small = std::make_unique<MemorySource>(std::move(bytes));
    // A scan cut short by the break still names the sheets it reached.
    if (!Scan().ok() && sheets.empty()) return damage;
    return {};
  }
  if (!stream) {
    if (cfb->LastError() != XlsError::None)
      return Fail(WorkbookError::kDamaged, XlsErrorText(cfb->LastError()));
    if (cfb->Find("Book") >= 0)
      return Fail(WorkbookError::kUnsupportedVersion, "BIFF5 \"Book\" stream without a \"Workbook\" stream");
    return Fail(WorkbookError::kNotAWorkbook, XlsErrorText(XlsError::NoWorkbookStream));
  }
  if (stream->Size() == 0) return Fail(WorkbookError::kNotAWorkbook, XlsErrorText(XlsError::NoWorkbookStream));
  if (!stream->Contiguous()) return Fail(WorkbookError::kDamaged, "the workbook stream's sectors cannot be followed");
  streamSize = stream->Size();
  small = std::move(stream);
  return Scan();
}

namespace {

// Walks piece `p`, which ends at `limit`, in `buffer` (room for a piece and a record more).
// Most records are short: the bytes read are those of the piece and a few KB more, and only
// when a record reaches beyond them is the piece read again with room for the longest one.
void WalkPiece(const XlsWorkbookSource::Impl& impl, std::uint64_t limit, std::uint8_t* buffer, Piece& p) {
  constexpr std::uint64_t kShortTail = 4096;
  for (const std::uint64_t tail : {kShortTail, kMaxRecordBytes}) {
    const std::uint64_t stop = std::min(limit + tail, impl.streamSize);
    const std::size_t size = static_cast<std::size_t>(stop - p.cut);
    const std::uint8_t* data = buffer;
    if (impl.small) {
      data = impl.small->Contiguous() + p.cut;
    } else if (!buffer || !impl.ReadAt(p.cut, buffer, size)) {
      return;  // the walk front to back meets the same error and reports it
    }
    const std::size_t first = GuessRecordStart(data, size, static_cast<std::size_t>(limit - p.cut));
    if (first == SIZE_MAX) return;
    const std::uint64_t cut = p.cut;
    p = Piece{};
    p.cut = cut;
    p.begin = cut + first;
    MemorySource bytes(data + first, size - first);
    RecordReader rr(bytes, p.begin);
    PieceScan scan(p, limit, rr);
    const SubstreamEnd walked = WalkSheet(rr, scan);
    scan.Finish();
    if (scan.outOfOrder) {
      p.rowStarts = {};
      return;
    }
    if (walked == SubstreamEnd::OutOfData) {
      // A record that starts in the piece and ends beyond the bytes read: read more.
      const std::uint64_t last = rr.End();
      if (last < limit && stop < impl.streamSize) continue;
      p.end = last;
      p.reachedCut = last >= limit;
    } else if (walked != SubstreamEnd::Stopped) {
      return;  // never: Pause stops the walk at every BOF and EOF
    }
    p.usable = true;
    return;
  }
}

// Cuts the stream from `from` on into pieces and walks them on the core's threads, each
// thread with one buffer, taking the next piece as it is done with one.
std::vector<Piece> WalkPieces(const XlsWorkbookSource::Impl& impl, std::uint64_t from) {
  // Offsets within a piece are kept in 32 bits.
  const std::uint64_t step = std::min<std::uint64_t>(impl.options.pieceBytes, 1u << 30);
  std::vector<Piece> pieces;
  for (std::uint64_t cut = from + step; cut < impl.streamSize && cut > from; cut += step) {
    pieces.emplace_back();
    pieces.back().cut = cut;
  }
  if (pieces.empty()) return pieces;
  std::atomic<std::size_t> taken{0};
  const std::size_t lanes = std::min<std::size_t>(pieces.size(), static_cast<std::size_t>(ThreadCount()));
  ParallelFor(lanes, 1, [&](std::size_t, std::size_t, std::size_t) {
    std::unique_ptr<PieceBuffer> buffer;
    if (!impl.small)
      buffer = std::make_unique<PieceBuffer>(
          static_cast<std::size_t>(std::min(step, impl.streamSize - from) + kMaxRecordBytes));
    for (std::size_t i; (i = taken.fetch_add(1, std::memory_order_relaxed)) < pieces.size();) {
      // Not read from the next piece, which another thread may be filling in.
      const std::uint64_t limit = i + 1 < pieces.size() ? from + (i + 2) * step : impl.streamSize;
      WalkPiece(impl, limit, buffer ? buffer->data() : nullptr, pieces[i]);
    }
  });
  return pieces;
}

// What opening takes from the substreams: the BOUNDSHEET entries, the shared strings, and for
// each worksheet where its records lie, its size and the order of its cells. An encrypted
// workbook stops the walk at its FILEPASS record.
struct StreamScan {
  explicit StreamScan(XlsWorkbookSource::Impl& i) : impl(i) {}
  XlsWorkbookSource::Impl& impl;
  std::vector<BiffBoundSheet> bounds;
  bool encrypted = false;
  bool failed = false;  // the reader could not be moved on past a piece
  // A large stream's pieces, walked when the first worksheet begins.
  bool piecesWalked = false;
  std::vector<Piece> pieces;
  PieceCursor cursor;

  std::size_t SheetCount() const { return impl.sheets.size(); }
  SubstreamEnd Globals(RecordReader& rr) { return WalkGlobals(rr, bounds, *this); }
  void Sst(SstTable table) { impl.sst = std::move(table); }
  bool Record(std::uint16_t type, FieldReader&) {
    if (type == kFilePass) encrypted = true;
    return !encrypted;
  }
  // Kept out of the walk over the substreams: inlined there, its loop over the cells loses
  // registers and opening a large workbook takes a tenth longer.
  [[gnu::noinline]] SubstreamEnd Worksheet(RecordReader& rr) {
    XlsWorkbookSource::Impl::Sheet s;
    s.start = rr.Offset();
    if (!piecesWalked) {
      piecesWalked = true;
      const XlsOpenOptions& o = impl.options;
      if (o.pieceBytes > 0 && impl.streamSize - s.start >= o.sideBySideFrom) {
        pieces = WalkPieces(impl, s.start);
        cursor.pieces = &pieces;
      }
    }
    SheetScan scan;
    scan.reader = &rr;
    scan.blockFrom = s.start;
    scan.cursor = cursor.pieces ? &cursor : nullptr;
    SubstreamEnd end;
    while ((end = WalkSheet(rr, scan)) == SubstreamEnd::Stopped) {
      // The walk has come to where a piece begins: its records, and those of the pieces
      // joined on to it, are taken in without being walked again.
      std::uint64_t at = rr.Offset();
      bool took = false;
      while (cursor.next < pieces.size()) {
        const Piece& p = pieces[cursor.next];
        if (!p.usable || p.begin != at || !scan.Adopt(p)) break;
        took = true;
        ++cursor.next;
        at = p.end;
        if (!p.reachedCut) break;
      }
      if (!took) ++cursor.next;  // its records are walked one by one
      cursor.nextAt = 0;
      if (!rr.Seek(at)) {
        failed = true;
        end = SubstreamEnd::Stopped;
        break;
      }
    }
    s.rows = scan.rows;
    s.cols = scan.cols;
    s.order = scan.order;
    if (scan.order == XlsWorkbookSource::CellOrder::kAscending) s.blockStarts = std::move(scan.blockStarts);
    s.end = end == SubstreamEnd::OutOfData ? impl.streamSize : rr.Offset() + 4 + rr.Length();
    impl.sheets.push_back(std::move(s));
    return end;
  }
};
}  // namespace

WorkbookStatus XlsWorkbookSource::Impl::Scan() {
  RangeSource whole(*this, 0, streamSize);
  RecordReader rr(whole);
  StreamScan scan(*this);
  if (rr.Next()) {
    const std::uint16_t type = rr.Type();
    if (type == kBofBiff2 || type == kBofBiff3 || type == kBofBiff4 ||
        (type == biff::kBof && rr.Length() >= 2 && Get16(rr.Data()) == kVersionBiff5))
      return Fail(WorkbookError::kUnsupportedVersion, "workbook stream older than BIFF8");
    WalkSubstreams(rr, scan);
    if (scan.encrypted) return Fail(WorkbookError::kEncrypted, "FILEPASS record in the workbook globals");
  }
  if (whole.Failed()) return Fail(WorkbookError::kCannotRead, std::strerror(errno));
  if (scan.failed) return Fail(WorkbookError::kCannotRead, "the workbook stream cannot be read again");
  NameSheets(scan.bounds);
  sstState.assign(sst.Count(), 0);
  sstAt.assign(sst.Count(), 0);
  sstLength.assign(sst.Count(), 0);
  return {};
}

// Worksheets are named as the workbook model names them, each converted to UTF-8.
void XlsWorkbookSource::Impl::NameSheets(const std::vector<BiffBoundSheet>& bounds) {
  std::vector<std::uint64_t> offsets;
  offsets.reserve(sheets.size());
  for (const Sheet& s : sheets) offsets.push_back(s.start);
  const std::vector<BiffBoundSheet> entries = WorksheetEntries(offsets, bounds);
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const ShortString& name = entries[i].name;
    sheets[i].name = name.wide ? Utf16ToUtf8(name.text) : NarrowToUtf8(name.narrow);
  }
}

bool XlsWorkbookSource::Impl::DecodeShared(std::uint32_t index, std::string_view* text, CellKind* kind) {
  if (index >= sstState.size()) return false;
  std::uint8_t& state = sstState[index];
  if (state == 0 || state == 4) {
    SstString s = sst.Get(index);
    if (s.wide ? s.text.empty() : s.narrow.empty()) {
      state = 3;
    } else {
      std::string utf8 = s.wide ? Utf16ToUtf8(s.text) : NarrowToUtf8(s.narrow);
      if (sstArena.size() + utf8.size() > UINT32_MAX) {
        state = 4;  // decoded anew each time
        sstScratch = std::move(utf8);
        *kind = s.wide ? CellKind::kWideText : CellKind::kText;
        *text = sstScratch;
        return true;
      }
      state = s.wide ? 2 : 1;
      sstAt[index] = static_cast<std::uint32_t>(sstArena.size());
      sstLength[index] = static_cast<std::uint32_t>(utf8.size());
      sstArena += utf8;
    }
  }
  if (state == 3) return false;
  *kind = state == 2 ? CellKind::kWideText : CellKind::kText;
  *text = std::string_view(sstArena).substr(sstAt[index], sstLength[index]);
  return true;
}

bool XlsWorkbookSource::Impl::DecodeAllShared() {
  if (allShared) return true;
  std::string_view text;
  CellKind kind;
  for (std::uint32_t i = 0; i < sstState.size(); ++i) {
    DecodeShared(i, &text, &kind);
    if (sstState[i] == 4) return false;
  }
  allShared = true;
  return true;
}

// ---- reading a sheet ----------------------------------------------------------------------

namespace {

// Reads the values of the cell records and hands them on, in the order the sheet needs:
// straight to the visitor, or through a buffer of one row or of the whole sheet that is put
// in column order, the cell read last winning where a position repeats (as in the model).
class SheetReader {
 public:
  SheetReader(XlsWorkbookSource::Impl& impl, SheetVisitor& visitor, XlsWorkbookSource::CellOrder order)
      : impl_(impl), visitor_(visitor), order_(order) {}

  void Dimensions(std::uint32_t, std::uint32_t) {}
  bool Rk(unsigned row, unsigned col, std::uint32_t rk) {
    // An integer without the divide-by-100 flag, the common case, is read here; DecodeRk
    // says the same of it.
    if ((rk & 3) == 2) return Number(row, col, static_cast<double>(static_cast<std::int32_t>(rk) >> 2), CellKind::kInt);
    bool isInt = false;
    const double v = DecodeRk(rk, &isInt);
    return Number(row, col, v, isInt ? CellKind::kInt : CellKind::kReal);
  }
  bool Number(unsigned row, unsigned col, double v) { return Number(row, col, v, CellKind::kReal); }
  bool Bool(unsigned row, unsigned col, int v) { return Number(row, col, v, CellKind::kInt); }
  bool Shared(unsigned row, unsigned col, std::uint32_t index) {
    if (col >= kXlsMaxColumns) return true;
    CellKind kind;
    std::string_view text;
    if (!impl_.SharedText(index, &text, &kind)) return true;
    if (order_ == XlsWorkbookSource::CellOrder::kAscending) return visitor_.OnText(row, col, text, kind);
    return Buffer({row, static_cast<std::uint16_t>(col), kind, true, 0.0, index, 0});
  }
  bool Inline(unsigned row, unsigned col, FieldReader& f) {
    const std::size_t n = f.U16();
    const bool wide = (f.U8() & 1) != 0;
    if (col >= kXlsMaxColumns) return true;
    if (wide) {
      const std::size_t k = std::min(n, f.Remaining() / 2);
      if (k == 0) return true;
      wide_.clear();
      for (std::size_t i = 0; i < k; ++i) wide_.push_back(static_cast<char16_t>(f.U16()));
      text_ = Utf16ToUtf8(wide_);
    } else {
      const std::size_t k = std::min(n, f.Remaining());
      if (k == 0) return true;
      text_ = NarrowToUtf8(std::string_view(reinterpret_cast<const char*>(f.Here()), k));
    }
    const CellKind kind = wide ? CellKind::kWideText : CellKind::kText;
    if (order_ == XlsWorkbookSource::CellOrder::kAscending) return visitor_.OnText(row, col, text_, kind);
    // A new row delivers the one before and empties the arena: that must happen before this
    // text goes into it, or the cell would point past the arena's end.
    if (!EndRowBefore(row)) return false;
    if (arena_.size() + text_.size() > UINT32_MAX) {
      tooLarge = true;  // more text waiting to be put in order than 32-bit offsets reach
      return false;
    }
    Entry e{row, static_cast<std::uint16_t>(col), kind, false, 0.0, static_cast<std::uint32_t>(arena_.size()),
            static_cast<std::uint32_t>(text_.size())};
    arena_ += text_;
    return Buffer(e);
  }

  // Delivers what is still buffered; false when the visitor stopped.
  bool Finish() { return Flush(); }
  bool tooLarge = false;

 private:
  struct Entry {
    std::uint32_t row;
    std::uint16_t col;
    CellKind kind;
    bool shared;  // text of shared string `at`; else arena_[at, at + size)
    double number;
    std::uint32_t at, size;
  };

  bool Number(unsigned row, unsigned col, double v, CellKind kind) {
    if (col >= kXlsMaxColumns) return true;
    if (order_ == XlsWorkbookSource::CellOrder::kAscending) return visitor_.OnNumber(row, col, v, kind);
    return Buffer({row, static_cast<std::uint16_t>(col), kind, false, v, 0, 0});
  }

  // Rows in order: delivers the buffered row when `row` starts another one.
  bool EndRowBefore(unsigned row) {
    if (order_ == XlsWorkbookSource::CellOrder::kRowsInOrder && !buffer_.empty() && buffer_.back().row != row)
      return Flush();
    return true;
  }

  bool Buffer(const Entry& e) {
    if (!EndRowBefore(e.row)) return false;
    buffer_.push_back(e);
    // Repeats of the same positions must not grow the buffer without end: fold them away
    // once it has doubled (a row holds at most 256 cells, a sheet 65536 x 256).
    if (buffer_.size() >= compactAt_) {
      Normalize();
      compactAt_ = std::max<std::size_t>(2 * buffer_.size(), 2 * kXlsMaxColumns);
    }
    return true;
  }

  // Sorts by position, keeping of each position the cell read last, and packs the arena.
  void Normalize() {
    std::stable_sort(buffer_.begin(), buffer_.end(), [](const Entry& a, const Entry& b) {
      return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    std::size_t out = 0;
    for (std::size_t k = 0; k < buffer_.size(); ++k) {
      if (k + 1 < buffer_.size() && buffer_[k + 1].row == buffer_[k].row && buffer_[k + 1].col == buffer_[k].col)
        continue;
      buffer_[out++] = buffer_[k];
    }
    buffer_.resize(out);
    std::string packed;
    for (Entry& e : buffer_) {
      if (e.shared || e.kind == CellKind::kInt || e.kind == CellKind::kReal) continue;
      const std::uint32_t at = static_cast<std::uint32_t>(packed.size());
      packed.append(arena_, e.at, e.size);
      e.at = at;
    }
    arena_.swap(packed);
  }

  bool Flush() {
    if (buffer_.empty()) return true;
    Normalize();
    for (const Entry& e : buffer_) {
      bool go;
      if (e.kind == CellKind::kInt || e.kind == CellKind::kReal) {
        go = visitor_.OnNumber(e.row, e.col, e.number, e.kind);
      } else if (e.shared) {
        CellKind kind = e.kind;
        std::string_view text;
        go = !impl_.SharedText(e.at, &text, &kind) || visitor_.OnText(e.row, e.col, text, kind);
      } else {
        go = visitor_.OnText(e.row, e.col, std::string_view(arena_).substr(e.at, e.size), e.kind);
      }
      if (!go) return false;
    }
    buffer_.clear();
    arena_.clear();
    compactAt_ = 2 * kXlsMaxColumns;
    return true;
  }

  XlsWorkbookSource::Impl& impl_;
  SheetVisitor& visitor_;
  const XlsWorkbookSource::CellOrder order_;
  std::vector<Entry> buffer_;
  std::string arena_;
  std::size_t compactAt_ = 2 * kXlsMaxColumns;
  std::u16string wide_;
  std::string text_;
};

}  // namespace

XlsWorkbookSource::XlsWorkbookSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XlsWorkbookSource::~XlsWorkbookSource() = default;

std::unique_ptr<XlsWorkbookSource> XlsWorkbookSource::OpenFile(const std::string& path, WorkbookStatus* status,
                                                               const XlsOpenOptions& options) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    const int e = errno;
    *status = e == ENOENT || e == ENOTDIR ? Fail(WorkbookError::kNotFound)
              : e == EACCES               ? Fail(WorkbookError::kNoReadPermission)
                                          : Fail(WorkbookError::kCannotRead, std::strerror(e));
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    *status = Fail(WorkbookError::kIsDirectory);
    return nullptr;
  }
  if (::access(path.c_str(), R_OK) != 0) {
    *status = Fail(WorkbookError::kNoReadPermission);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->cfb = std::make_unique<CfbFile>();
  if (!impl->cfb->Open(path)) {
    const XlsError e = impl->cfb->LastError();
    *status = e == XlsError::CannotOpen        ? Fail(WorkbookError::kCannotRead, std::strerror(errno))
              : e == XlsError::NotCompoundFile ? Fail(WorkbookError::kNotAWorkbook, XlsErrorText(e))
                                               : Fail(WorkbookError::kDamaged, XlsErrorText(e));
    return nullptr;
  }
  impl->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat opened;
  if (impl->fd < 0 || ::fstat(impl->fd, &opened) != 0) {
    *status = Fail(WorkbookError::kCannotRead, std::strerror(errno));
    return nullptr;
  }
  impl->containerSize = static_cast<std::uint64_t>(opened.st_size);
  impl->options = options;
  *status = impl->Open();
  if (!status->ok()) return nullptr;
  return std::unique_ptr<XlsWorkbookSource>(new XlsWorkbookSource(std::move(impl)));
}

std::unique_ptr<XlsWorkbookSource> XlsWorkbookSource::OpenMemory(const void* data, std::size_t size,
                                                                 WorkbookStatus* status,
                                                                 const XlsOpenOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->cfb = std::make_unique<CfbFile>();
  if (!impl->cfb->OpenMemory(static_cast<const std::uint8_t*>(data), size)) {
    const XlsError e = impl->cfb->LastError();
    *status = e == XlsError::NotCompoundFile ? Fail(WorkbookError::kNotAWorkbook, XlsErrorText(e))
                                             : Fail(WorkbookError::kDamaged, XlsErrorText(e));
    return nullptr;
  }
  impl->memory = static_cast<const std::uint8_t*>(data);
  impl->containerSize = size;
  impl->options = options;
  *status = impl->Open();
  if (!status->ok()) return nullptr;
  return std::unique_ptr<XlsWorkbookSource>(new XlsWorkbookSource(std::move(impl)));
}

std::size_t XlsWorkbookSource::SheetCount() const { return impl_->sheets.size(); }

const WorkbookStatus& XlsWorkbookSource::Damage() const { return impl_->damage; }

std::string XlsWorkbookSource::SheetName(std::size_t index) const {
  return index < impl_->sheets.size() ? impl_->sheets[index].name : std::string();
}

XlsWorkbookSource::CellOrder XlsWorkbookSource::OrderOf(std::size_t index) const {
  return index < impl_->sheets.size() ? impl_->sheets[index].order : CellOrder::kAscending;
}

std::size_t XlsWorkbookSource::BlockCount(std::size_t index) const {
  if (index >= impl_->sheets.size()) return 1;
  const Impl::Sheet& sheet = impl_->sheets[index];
  return sheet.order == CellOrder::kAscending ? sheet.blockStarts.size() + 1 : 1;
}

void XlsWorkbookSource::SheetSize(std::size_t index, std::uint32_t* rows, std::uint32_t* columns) const {
  const bool have = index < impl_->sheets.size();
  *rows = have ? impl_->sheets[index].rows : 0;
  *columns = have ? impl_->sheets[index].cols : 0;
}

bool XlsWorkbookSource::PrepareBlocks() { return impl_->DecodeAllShared(); }

WorkbookStatus XlsWorkbookSource::ReadSheetBlock(std::size_t index, std::size_t block, SheetVisitor& visitor) {
  if (index >= impl_->sheets.size()) return Fail(WorkbookError::kDamaged, "no sheet at this index");
  const Impl::Sheet& sheet = impl_->sheets[index];
  const std::size_t blocks = BlockCount(index);
  if (block >= blocks) return Fail(WorkbookError::kDamaged, "no block at this index");
  const std::vector<std::uint64_t>& starts = sheet.blockStarts;
  const std::uint64_t begin = block == 0 ? sheet.start : starts[block - 1];
  const std::uint64_t end = block + 1 == blocks ? sheet.end : starts[block];
  RangeSource range(*impl_, begin, end);
  RecordReader rr(range);
  SheetReader reader(*impl_, visitor, sheet.order);
  // The first block starts at the sheet's BOF, every other one at a cell record.
  if (block == 0 && (!rr.Next() || rr.Type() != biff::kBof))
    return Fail(WorkbookError::kCannotRead, "the sheet cannot be read again");
  const SubstreamEnd walked = WalkSheet(rr, reader);
  if (walked == SubstreamEnd::Stopped || !reader.Finish()) return Fail(WorkbookError::kCancelled);
  if (range.Failed()) return Fail(WorkbookError::kCannotRead, std::strerror(errno));
  return {};
}

WorkbookStatus XlsWorkbookSource::ReadSheet(std::size_t index, SheetVisitor& visitor) {
  if (index >= impl_->sheets.size()) return Fail(WorkbookError::kDamaged, "no sheet at this index");
  const Impl::Sheet& sheet = impl_->sheets[index];
  // Only the sheet's own records are read; a small sheet in one piece, without the reading
  // window, so thousands of tiny sheets cost no more than their bytes.
  RangeSource range(*impl_, sheet.start, sheet.end);
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<ByteSource> whole;
  if (!range.Contiguous() && range.Size() <= kWholeSheetBytes) {
    bytes.resize(static_cast<std::size_t>(range.Size()));
    if (range.Read(bytes.data(), bytes.size()) != bytes.size())
      return Fail(WorkbookError::kCannotRead, "the sheet cannot be read again");
    whole = std::make_unique<MemorySource>(bytes.data(), bytes.size());
  }
  RecordReader rr(whole ? *whole : static_cast<ByteSource&>(range));
  if (!rr.Next() || rr.Type() != biff::kBof) return Fail(WorkbookError::kCannotRead, "the sheet cannot be read again");
  if (!visitor.OnDimensions(sheet.rows, sheet.cols)) return Fail(WorkbookError::kCancelled);
  SheetReader reader(*impl_, visitor, sheet.order);
  const SubstreamEnd end = WalkSheet(rr, reader);
  if (reader.tooLarge) return Fail(WorkbookError::kTooLarge, "over 4 GB of text in a sheet out of order");
  if (end == SubstreamEnd::Stopped || !reader.Finish()) return Fail(WorkbookError::kCancelled);
  // The cells read before the error have been delivered; the visitor learns they are not all.
  if (range.Failed()) return Fail(WorkbookError::kCannotRead, std::strerror(errno));
  return {};
}

}  // namespace vorn
