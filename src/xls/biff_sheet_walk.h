#pragma once
// The walks over a Workbook stream's substreams that the workbook model (biff_reader.cpp) and
// the streaming source (xls_source.cpp) both make. Each says what the records hold and leaves
// what to do with it to a handler, so the two readers cannot come to disagree about which
// records count, where a sheet ends, or what a damaged record still yields.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "xls/biff_reader.h"
#include "xls/biff_records.h"
#include "xls/xls_workbook.h"

namespace vorn {

inline constexpr std::uint16_t kSubstreamChart = 0x0020;
// Both the worksheets read and the BOUNDSHEET entries kept stop here: a workbook names its
// sheets through 16-bit indices.
inline constexpr std::size_t kMaxBiffSheets = 65535;

// Walks one worksheet substream from the record after its BOF, telling `h` what each record
// stores: cell records count wherever they stand (some writers put no ROW, INDEX or DBCELL
// records around them at all), an embedded chart's substream is skipped, any other BOF means
// the sheet lost its EOF and ends it. Column numbers are passed on as found, except that a
// MULRK's run stops at the last column a sheet has; `h` drops single cells beyond it.
//
// The handler's cell calls return false to stop the walk (SubstreamEnd::Stopped):
//   void Dimensions(std::uint32_t lastRowPlus1, std::uint32_t lastColumnPlus1);
//   bool Rk(unsigned row, unsigned col, std::uint32_t rk);
//   bool Number(unsigned row, unsigned col, double value);
//   bool Bool(unsigned row, unsigned col, int value);           // errors are not passed on
//   bool Shared(unsigned row, unsigned col, std::uint32_t sstIndex);
//   bool Inline(unsigned row, unsigned col, FieldReader& text); // at the character count
// A handler may also have
//   bool Pause(const RecordReader& rr);
// which sees every record before the walk does: true ends the walk there (Stopped) with the
// record not yet handled, so that a caller can move the reader elsewhere and walk on.
template <class Handler>
SubstreamEnd WalkSheet(RecordReader& rr, Handler& h) {
  while (rr.Next()) {
    if constexpr (requires { h.Pause(rr); }) {
      if (h.Pause(rr)) return SubstreamEnd::Stopped;
    }
    const std::uint8_t* d = rr.Data();
    const std::size_t len = rr.Length();
    switch (rr.Type()) {
      case biff::kEof:
        return SubstreamEnd::AtEof;
      case biff::kBof: {
        const std::uint16_t type = len >= 4 ? Get16(d + 2) : 0;
        if (type != kSubstreamChart) return SubstreamEnd::AtBof;
        if (SkipSubstream(rr) == SubstreamEnd::OutOfData) return SubstreamEnd::OutOfData;
        break;
      }
      case biff::kDimensions: {
        FieldReader f(d, len);
        std::uint32_t lastRow, lastCol;
        if (len < 14) {  // the short form of older writers
          f.U16();
          lastRow = f.U16();
          f.U16();
          lastCol = f.U16();
        } else {
          f.U32();
          lastRow = f.U32();
          f.U16();
          lastCol = f.U16();
        }
        h.Dimensions(lastRow, lastCol);
        break;
      }
      case biff::kRk:
        if (len >= 10 && !h.Rk(Get16(d), Get16(d + 2), Get32(d + 6))) return SubstreamEnd::Stopped;
        break;
      case biff::kMulRk: {
        if (len < 6) break;
        const unsigned row = Get16(d), first = Get16(d + 2);
        const unsigned last = Get16(d + len - 2);
        std::size_t count = (len - 6) / 6;
        if (last >= first) count = std::min<std::size_t>(count, last - first + 1);
        for (std::size_t i = 0; i < count && first + i < kXlsMaxColumns; ++i)
          if (!h.Rk(row, static_cast<unsigned>(first + i), Get32(d + 4 + 6 * i + 2)))
            return SubstreamEnd::Stopped;
        break;
      }
      case biff::kNumber:
        if (len >= 14) {
          double v;
          std::memcpy(&v, d + 6, 8);
          if (!h.Number(Get16(d), Get16(d + 2), v)) return SubstreamEnd::Stopped;
        }
        break;
      case biff::kBoolErr:
        if (len >= 8 && d[7] == 0 && !h.Bool(Get16(d), Get16(d + 2), d[6] ? 1 : 0))
          return SubstreamEnd::Stopped;
        break;
      case biff::kLabelSst:
        if (len >= 10 && !h.Shared(Get16(d), Get16(d + 2), Get32(d + 6))) return SubstreamEnd::Stopped;
        break;
      case biff::kLabel:
      case biff::kRString:
        if (len >= 9) {
          FieldReader f(d, len);
          const unsigned row = f.U16(), col = f.U16();
          f.U16();  // XF
          if (!h.Inline(row, col, f)) return SubstreamEnd::Stopped;
        }
        break;
      default:
        break;  // ROW, INDEX, DBCELL, FORMULA, BLANK, MULBLANK, WINDOW2 ... hold no values
    }
  }
  return SubstreamEnd::OutOfData;
}

// Walks the globals substream from the record after its BOF. BOUNDSHEET entries go to
// `bounds` (the first kMaxBiffSheets of them), the shared strings of the SST record and its
// CONTINUE records to h.Sst(SstTable&&), and every other record to
// h.Record(std::uint16_t type, FieldReader& data), which returns false to stop the walk.
template <class Handler>
SubstreamEnd WalkGlobals(RecordReader& rr, std::vector<BiffBoundSheet>& bounds, Handler& h) {
  std::vector<std::uint8_t> joined;
  std::vector<std::uint32_t> parts;
  while (rr.Next()) {
    FieldReader f(rr.Data(), rr.Length());
    switch (rr.Type()) {
      case biff::kEof:
        return SubstreamEnd::AtEof;
      case biff::kBof:
        return SubstreamEnd::AtBof;
      case biff::kBoundSheet: {
        if (bounds.size() >= kMaxBiffSheets) break;
        BiffBoundSheet r;
        r.position = f.U32();
        r.visibility = f.U8();
        r.sheetType = f.U8();
        r.name = ReadShortString(f);
        bounds.push_back(std::move(r));
        break;
      }
      case biff::kSst:
        rr.Join(joined, parts);
        h.Sst(SstTable(std::move(joined), std::move(parts)));
        joined = {};
        parts = {};
        break;
      default:
        if (!h.Record(rr.Type(), f)) return SubstreamEnd::Stopped;
        break;
    }
  }
  return SubstreamEnd::OutOfData;
}

// Walks the substreams from the BOF the reader stands on: the first globals substream goes to
// h.Globals(rr), each worksheet substream to h.Worksheet(rr) while h.SheetCount() is below
// kMaxBiffSheets, every other substream (charts, macro sheets, a second globals) is skipped.
// Both handler calls are made with the reader on the substream's BOF and return how the
// substream ended. The walk ends at the first record where a BOF should stand and does not,
// when the data runs out, or with SubstreamEnd::Stopped when a handler stopped.
template <class Handler>
SubstreamEnd WalkSubstreams(RecordReader& rr, Handler& h) {
  bool globalsSeen = false;
  for (bool have = true; have && rr.Type() == biff::kBof;) {
    const std::uint16_t type = rr.Length() >= 4 ? Get16(rr.Data() + 2) : 0;
    SubstreamEnd end;
    if (type == biff::kSubstreamGlobals && !globalsSeen) {
      globalsSeen = true;
      end = h.Globals(rr);
    } else if (type == biff::kSubstreamWorksheet && h.SheetCount() < kMaxBiffSheets) {
      end = h.Worksheet(rr);
    } else {
      end = SkipSubstream(rr);
    }
    if (end == SubstreamEnd::OutOfData || end == SubstreamEnd::Stopped) return end;
    have = end == SubstreamEnd::AtBof ? true : rr.Next();
  }
  return SubstreamEnd::AtEof;
}

}  // namespace vorn
