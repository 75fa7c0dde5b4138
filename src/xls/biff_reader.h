#pragma once
// Reading a "Workbook" stream: BIFF8 records into the globals and the cell grids of an
// XlsWorkbook. The stream is read front to back through a window, never held whole; every
// length, count and index is checked against the data that is really there.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xls/biff_records.h"
#include "xls/cfb_file.h"
#include "xls/xls_workbook.h"

namespace vorn {

// Walks the records of a stream. Data pointers stay valid until the next call to Next or Join.
class RecordReader {
 public:
  // `origin` is the stream offset of the source's first byte: Offset() and Seek() speak of
  // stream offsets.
  explicit RecordReader(ByteSource& source, std::uint64_t origin = 0);
  // Moves to the next record; false when no whole record is left (a record cut off by the
  // end of the data is not returned).
  bool Next() {
    if (pos_ + 4 <= bufLen_) {
      const std::size_t len = Get16(buf_ + pos_ + 2);
      if (pos_ + 4 + len <= bufLen_) {
        cur_ = pos_;
        type_ = Get16(buf_ + cur_);
        length_ = len;
        pos_ = cur_ + 4 + len;
        return true;
      }
    }
    return NextSlow();
  }
  std::uint16_t Type() const { return type_; }
  std::size_t Length() const { return length_; }
  const std::uint8_t* Data() const { return buf_ + cur_ + 4; }
  // Stream offset of the current record's header.
  std::uint64_t Offset() const { return base_ + cur_; }
  // Stream offset just past the last record Next returned (the origin before the first).
  std::uint64_t End() const { return base_ + pos_; }
  // Makes the record at stream offset `offset` the one the next call to Next reads; cheap
  // while the offset lies in the bytes at hand. False when the source cannot go there (the
  // reader is then unchanged).
  bool Seek(std::uint64_t offset);
  // Type of the record after the current one, or -1 when there is none.
  int PeekType();
  // The current record's data followed by the data of the CONTINUE records after it (which
  // are consumed); `parts` gets the offset in `joined` where each CONTINUE's data starts.
  void Join(std::vector<std::uint8_t>& joined, std::vector<std::uint32_t>& parts);

 private:
  bool NextSlow();
  bool Ensure(std::size_t bytes);  // [pos_, pos_ + bytes) in the window, keeping [cur_, ...)

  ByteSource& source_;
  std::unique_ptr<std::uint8_t[]> storage_;  // the reading window, kWindow bytes
  const std::uint8_t* buf_ = nullptr;
  std::size_t bufLen_ = 0;
  std::uint64_t origin_ = 0;  // stream offset of the source's first byte
  std::uint64_t base_ = 0;    // stream offset of buf_[0]
  std::size_t cur_ = 0, pos_ = 0;
  std::uint16_t type_ = 0;
  std::size_t length_ = 0;
  bool contiguous_ = false;
  bool exhausted_ = false;
};

// One shared string as stored: narrow when its first part is compressed and no later part
// holds a character above 255, wide otherwise.
struct SstString {
  bool wide = false;
  std::string narrow;
  std::u16string text;
};

// The shared strings of an SST record (with its CONTINUE data joined). Only the start of each
// string is kept; a string is decoded when asked for.
class SstTable {
 public:
  SstTable() = default;
  SstTable(std::vector<std::uint8_t> data, std::vector<std::uint32_t> parts);
  std::size_t Count() const { return offsets_.size(); }
  SstString Get(std::size_t index) const;

 private:
  bool Read(std::size_t& pos, SstString* out) const;
  std::vector<std::uint8_t> data_;
  std::vector<std::uint32_t> parts_;
  std::vector<std::uint32_t> offsets_;
};

// Parses SST data (counts, then strings whose characters may continue across the CONTINUE
// boundaries in `parts`). Never returns more strings than the data holds.
std::vector<SstString> ParseSst(const std::uint8_t* data, std::size_t size,
                                const std::vector<std::uint32_t>& parts);

// How the walk over a substream ended: at its EOF, at a BOF that starts the next substream
// (the reader stands on it), with no whole record left, or because its handler said stop.
enum class SubstreamEnd { AtEof, AtBof, OutOfData, Stopped };

// Passes over a substream that is not read (or a chart inside a sheet), up to its own EOF.
// Out of line on purpose: inlined into the sheet walks it slows their loop over the cells.
SubstreamEnd SkipSubstream(RecordReader& rr);

// A sheet or font name as stored: 8-bit character count, option byte, then narrow bytes or
// UTF-16, cut short where the data ends.
ShortString ReadShortString(FieldReader& f);

// The entry each worksheet takes, given the stream offsets of the worksheets' BOF records and
// the BOUNDSHEET entries in the order listed: the first entry that points at the sheet's BOF,
// else the next worksheet entry that points at no worksheet (writers that leave the positions
// wrong still list worksheets in order), its type set to worksheet. A sheet that no entry
// names gets a default entry with a narrow "Sheet%d" name that no other sheet has, numbered
// from its own position on.
std::vector<BiffBoundSheet> WorksheetEntries(const std::vector<std::uint64_t>& sheetOffsets,
                                             const std::vector<BiffBoundSheet>& bounds);

// Fills `book` (which must be empty) from the stream. Returns false only when the stream
// cannot be read at all; damaged content ends reading with what was read soundly.
bool ReadBiffStream(ByteSource& source, XlsWorkbook& book, XlsError* error);

}  // namespace vorn
