#include "xls/biff_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "xls/biff_records.h"
#include "xls/biff_sheet_walk.h"
#include "xls/xls_text_pool.h"

namespace vorn {

// ---- record framing -----------------------------------------------------------------------

namespace {
// Room for two records of the largest possible size plus slack, so a record and the header
// after it always fit together.
constexpr std::size_t kWindow = 1 << 20;
constexpr std::size_t kReadAhead = 64 << 10;
}  // namespace

RecordReader::RecordReader(ByteSource& source, std::uint64_t origin)
    : source_(source), origin_(origin), base_(origin) {
  if (const std::uint8_t* p = source.Contiguous()) {
    buf_ = p;
    bufLen_ = static_cast<std::size_t>(source.Size());
    contiguous_ = true;
  } else {
    // Only the bytes read into it are ever looked at: no need to clear a megabyte per reader.
    storage_.reset(new std::uint8_t[kWindow]);
    buf_ = storage_.get();
  }
}

bool RecordReader::Ensure(std::size_t bytes) {
  if (pos_ + bytes <= bufLen_) return true;
  if (contiguous_ || exhausted_) return false;
  // Slide the window: keep the current record, drop what lies before it.
  const std::size_t keep = std::min(cur_, pos_);
  std::memmove(storage_.get(), storage_.get() + keep, bufLen_ - keep);
  bufLen_ -= keep;
  base_ += keep;
  cur_ -= keep;
  pos_ -= keep;
  while (pos_ + bytes > bufLen_ && bufLen_ < kWindow) {
    // A little more than the record needs at a time, so the bytes walked are still in the
    // core's cache from being read in, and a short walk reads no more than it needs.
    const std::size_t want = std::max(pos_ + bytes - bufLen_, kReadAhead);
    const std::size_t got = source_.Read(storage_.get() + bufLen_, std::min(want, kWindow - bufLen_));
    if (got == 0) {
      exhausted_ = true;
      break;
    }
    bufLen_ += got;
  }
  return pos_ + bytes <= bufLen_;
}

bool RecordReader::NextSlow() {
  if (!Ensure(4)) return false;
  const std::size_t len = Get16(buf_ + pos_ + 2);
  if (!Ensure(4 + len)) return false;
  cur_ = pos_;
  type_ = Get16(buf_ + cur_);
  length_ = len;
  pos_ = cur_ + 4 + len;
  return true;
}

bool RecordReader::Seek(std::uint64_t offset) {
  if (offset >= base_ && offset - base_ <= bufLen_) {
    pos_ = cur_ = static_cast<std::size_t>(offset - base_);
    return true;
  }
  if (contiguous_ || offset < origin_ || !source_.Seek(offset - origin_)) return false;
  base_ = offset;
  bufLen_ = cur_ = pos_ = 0;
  exhausted_ = false;
  return true;
}

int RecordReader::PeekType() {
  if (!Ensure(4)) return -1;
  return Get16(buf_ + pos_);
}

void RecordReader::Join(std::vector<std::uint8_t>& joined, std::vector<std::uint32_t>& parts) {
  joined.assign(Data(), Data() + length_);
  parts.clear();
  while (PeekType() == biff::kContinue) {
    if (!Next()) break;
    parts.push_back(static_cast<std::uint32_t>(joined.size()));
    joined.insert(joined.end(), Data(), Data() + length_);
  }
}

// ---- shared strings -----------------------------------------------------------------------

SstTable::SstTable(std::vector<std::uint8_t> data, std::vector<std::uint32_t> parts)
    : data_(std::move(data)), parts_(std::move(parts)) {
  if (data_.size() < 8) return;
  const std::uint32_t unique = Get32(data_.data() + 4);
  // Every string takes at least its 3-byte header, so the count cannot ask for more.
  offsets_.reserve(std::min<std::size_t>(unique, (data_.size() - 8) / 3));
  std::size_t pos = 8;
  for (std::uint32_t i = 0; i < unique; ++i) {
    const std::size_t start = pos;
    if (!Read(pos, nullptr)) break;
    offsets_.push_back(static_cast<std::uint32_t>(start));
  }
}

SstString SstTable::Get(std::size_t index) const {
  SstString s;
  std::size_t pos = offsets_.at(index);
  Read(pos, &s);
  return s;
}

bool SstTable::Read(std::size_t& pos, SstString* out) const {
  const std::uint8_t* data = data_.data();
  const std::size_t size = data_.size();
  if (pos + 3 > size) return false;
  auto atBoundary = [&](std::size_t p) {
    return std::binary_search(parts_.begin(), parts_.end(), static_cast<std::uint32_t>(p));
  };
  auto boundaryAfter = [&](std::size_t p) {
    auto it = std::upper_bound(parts_.begin(), parts_.end(), static_cast<std::uint32_t>(p));
    return it == parts_.end() ? size : std::min<std::size_t>(*it, size);
  };
  const std::size_t count = Get16(data + pos);
  const std::uint8_t flags = data[pos + 2];
  pos += 3;
  std::size_t runs = 0, phonetic = 0;
  if (flags & 0x08) {
    if (pos + 2 > size) return false;
    runs = Get16(data + pos);
    pos += 2;
  }
  if (flags & 0x04) {
    if (pos + 4 > size) return false;
    phonetic = Get32(data + pos);
    pos += 4;
  }
  bool wide = (flags & 1) != 0;
  const bool firstWide = wide;
  bool above255 = false;
  std::u16string chars;
  std::size_t got = 0;
  while (got < count && pos < size) {
    // Characters that continue in a new part start there with a fresh option byte.
    if (atBoundary(pos)) {
      wide = (data[pos] & 1) != 0;
      if (++pos >= size) break;
    }
    const std::size_t end = boundaryAfter(pos);
    const std::size_t avail = end - pos;
    const std::size_t want = count - got;
    const std::size_t take = std::min(want, wide ? avail / 2 : avail);
    if (out) {
      if (wide) {
        for (std::size_t k = 0; k < take; ++k) {
          const char16_t c = static_cast<char16_t>(Get16(data + pos + 2 * k));
          if (c > 0xFF) above255 = true;
          chars.push_back(c);
        }
      } else {
        for (std::size_t k = 0; k < take; ++k) chars.push_back(data[pos + k]);
      }
    }
    got += take;
    pos += wide ? take * 2 : take;
    if (take < want) {
      pos = end;  // a stray odd byte before a boundary holds no character
      if (end >= size) break;
    }
  }
  pos = std::min(size, pos + 4 * runs);
  pos = static_cast<std::size_t>(std::min<std::uint64_t>(size, static_cast<std::uint64_t>(pos) + phonetic));
  if (out) {
    if (!firstWide && !above255) {
      out->wide = false;
      out->narrow.reserve(chars.size());
      for (char16_t c : chars) out->narrow.push_back(static_cast<char>(c));
    } else {
      out->wide = true;
      out->text = std::move(chars);
    }
  }
  return true;
}

std::vector<SstString> ParseSst(const std::uint8_t* data, std::size_t size,
                                const std::vector<std::uint32_t>& parts) {
  const SstTable table(std::vector<std::uint8_t>(data, data + size), parts);
  std::vector<SstString> out;
  out.reserve(table.Count());
  for (std::size_t i = 0; i < table.Count(); ++i) out.push_back(table.Get(i));
  return out;
}

// ---- substreams ---------------------------------------------------------------------------

SubstreamEnd SkipSubstream(RecordReader& rr) {
  for (int depth = 1; rr.Next();) {
    if (rr.Type() == biff::kBof) ++depth;
    if (rr.Type() == biff::kEof && --depth == 0) return SubstreamEnd::AtEof;
  }
  return SubstreamEnd::OutOfData;
}

ShortString ReadShortString(FieldReader& f) {
  ShortString s;
  const std::size_t n = f.U8();
  s.wide = (f.U8() & 1) != 0;
  if (s.wide) {
    const std::size_t k = std::min(n, f.Remaining() / 2);
    for (std::size_t i = 0; i < k; ++i) s.text.push_back(static_cast<char16_t>(f.U16()));
  } else {
    const std::size_t k = std::min(n, f.Remaining());
    s.narrow.assign(reinterpret_cast<const char*>(f.Here()), k);
    f.Skip(k);
  }
  return s;
}

// Worksheets take their names from the BOUNDSHEET entry that points at their BOF, so chart
// and macro sheets listed among them do not shift the names.
std::vector<BiffBoundSheet> WorksheetEntries(const std::vector<std::uint64_t>& sheetOffsets,
                                             const std::vector<BiffBoundSheet>& bounds) {
  const std::size_t n = sheetOffsets.size();
  // Both lists can hold 65535 entries, so the pairing goes through a table by position.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> byPosition;
  for (std::size_t j = bounds.size(); j-- > 0;) byPosition[bounds[j].position].push_back(j);
  const std::unordered_set<std::uint64_t> isSheet(sheetOffsets.begin(), sheetOffsets.end());
  std::vector<bool> used(bounds.size(), false);
  std::vector<int> pick(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    auto it = byPosition.find(sheetOffsets[i]);
    if (it == byPosition.end() || it->second.empty()) continue;
    pick[i] = static_cast<int>(it->second.back());  // the first entry listed
    used[it->second.back()] = true;
    it->second.pop_back();
  }
  // Writers that leave the positions wrong still list worksheets in order.
  std::size_t next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (pick[i] >= 0) continue;
    while (next < bounds.size() &&
           (used[next] || isSheet.count(bounds[next].position) || bounds[next].sheetType != 0))
      ++next;
    if (next < bounds.size()) {
      used[next] = true;
      pick[i] = static_cast<int>(next++);
    }
  }
  std::vector<BiffBoundSheet> entries(n);
  std::unordered_set<std::string> narrowNames;
  for (std::size_t i = 0; i < n; ++i) {
    if (pick[i] < 0) continue;
    entries[i] = bounds[static_cast<std::size_t>(pick[i])];
    entries[i].sheetType = 0;
    if (!entries[i].name.wide) narrowNames.insert(entries[i].name.narrow);
  }
  // A sheet that no entry names gets a free "Sheet%d", numbered from its own position on.
  unsigned long k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (pick[i] >= 0) continue;
    k = std::max<unsigned long>(k + 1, i + 1);
    char name[32];
    for (;; ++k) {
      std::snprintf(name, sizeof name, "Sheet%lu", k);
      if (!narrowNames.count(name)) break;
    }
    narrowNames.insert(name);
    entries[i].name = ShortString{false, name, {}};
  }
  return entries;
}

namespace {

constexpr std::size_t kMaxGlobalsRecords = 65535;

class StreamParser {
 public:
  StreamParser(ByteSource& src, XlsWorkbook& book)
      : rr_(src), book_(book) {}
  ~StreamParser() { DropStrings(); }

  void Run() {
    if (rr_.Next()) WalkSubstreams(rr_, *this);
    NameSheets();
  }

  // ---- what the substream walks hand over ----

  std::size_t SheetCount() const { return book_.SheetCount(); }

  SubstreamEnd Globals(RecordReader&) {
    BiffGlobals& g = book_.Globals();
    FieldReader f(rr_.Data(), rr_.Length());
    g.bof.version = f.U16();
    g.bof.type = f.U16();
    g.bof.build = f.U16();
    g.bof.year = f.U16();
    g.bof.history = f.U32();
    g.bof.lowestVersion = f.U32();
    return WalkGlobals(rr_, bounds_, *this);
  }

  void Sst(SstTable table) {
    DropStrings();
    sst_ = std::move(table);
    nodes_.assign(sst_.Count(), 0);
  }

  bool Record(std::uint16_t type, FieldReader& f) {
    BiffGlobals& g = book_.Globals();
    switch (type) {
      case biff::kWindow1: {
        BiffWindow1& w = g.window1;
        for (std::uint16_t* v : {&w.x, &w.y, &w.width, &w.height, &w.options, &w.activeSheet,
                                 &w.firstVisibleTab, &w.selectedTabs, &w.tabRatio})
          *v = f.U16();
        break;
      }
      case biff::kFont: {
        if (g.fonts.size() >= kMaxGlobalsRecords) break;
        BiffFont r;
        for (std::uint16_t* v : {&r.height, &r.options, &r.colour, &r.weight, &r.escapement})
          *v = f.U16();
        r.underline = f.U8();
        r.family = f.U8();
        r.charset = f.U8();
        r.reserved = f.U8();
        r.name = ReadShortString(f);
        g.fonts.push_back(std::move(r));
        break;
      }
      case biff::kXf: {
        if (g.xfs.size() >= kMaxGlobalsRecords) break;
        BiffXf r;
        r.font = f.U16();
        r.format = f.U16();
        r.typeProtection = f.U16();
        r.alignment = f.U8();
        r.rotation = f.U8();
        r.indent = f.U8();
        r.usedAttributes = f.U8();
        r.border1 = f.U32();
        r.border2 = f.U32();
        r.colour = f.U16();
        g.xfs.push_back(r);
        break;
      }
      case biff::kStyle: {
        if (g.styles.size() >= kMaxGlobalsRecords) break;
        BiffStyle r;
        r.xf = f.U16();
        if (r.BuiltIn()) {
          r.builtInId = f.U8();
          r.level = f.U8();
        } else {
          const std::size_t n = f.U16();
          r.nameWide = (f.U8() & 1) != 0;
          if (r.nameWide) {
            for (std::size_t i = 0; i < n && f.Remaining() >= 2; ++i)
              r.nameText.push_back(static_cast<char16_t>(f.U16()));
          } else {
            const std::size_t k = std::min(n, f.Remaining());
            r.nameNarrow.assign(reinterpret_cast<const char*>(f.Here()), k);
          }
        }
        g.styles.push_back(std::move(r));
        break;
      }
      default:
        break;  // CODEPAGE, FORMAT, EXTSST, NAME, palette ... are not kept
    }
    return true;
  }

  SubstreamEnd Worksheet(RecordReader&) {
    XlsWorksheet* sheet = XlsSheetAccess::AppendSheet(book_, BiffBoundSheet{});
    offsets_.push_back(rr_.Offset());
    struct Done {
      StreamParser* p;
      ~Done() { p->SortRows(); }
    } done{this};
    SheetFill fill{*this, *sheet};
    return WalkSheet(rr_, fill);
  }

 private:
  // The cells of one worksheet as its records name them.
  struct SheetFill {
    StreamParser& p;
    XlsWorksheet& sheet;

    void Dimensions(std::uint32_t lastRow, std::uint32_t lastCol) {
      XlsSheetAccess::SetSize(sheet, lastRow, lastCol);
    }
    bool Rk(unsigned row, unsigned col, std::uint32_t rk) {
      p.SetRk(sheet, row, col, rk);
      return true;
    }
    bool Number(unsigned row, unsigned col, double v) {
      if (XlsCell* c = p.Cell(sheet, row, col)) c->SetDouble(v);
      return true;
    }
    bool Bool(unsigned row, unsigned col, int v) {
      if (XlsCell* c = p.Cell(sheet, row, col)) c->SetInt(v);
      return true;
    }
    bool Shared(unsigned row, unsigned col, std::uint32_t index) {
      p.SetShared(sheet, row, col, index);
      return true;
    }
    bool Inline(unsigned row, unsigned col, FieldReader& f) {
      p.SetInlineString(sheet, row, col, f);
      return true;
    }
  };

  void DropStrings() {
    for (std::uintptr_t n : nodes_) {
      if (n <= kEmptyString) continue;
      if (n & 1)
        xls_detail::Release(reinterpret_cast<xls_detail::WideText*>(n & ~std::uintptr_t{1}));
      else
        xls_detail::Release(reinterpret_cast<xls_detail::NarrowText*>(n));
    }
    nodes_.clear();
  }

  // The text node of shared string `index`, made when a cell first uses it: a table may list
  // many more strings than the cells need. 0 for an index beyond the table or an empty string.
  std::uintptr_t SharedNode(std::uint32_t index) {
    if (index >= nodes_.size()) return 0;
    std::uintptr_t& n = nodes_[index];
    if (n == 0) {
      SstString s = sst_.Get(index);
      if (s.wide ? s.text.empty() : s.narrow.empty())
        n = kEmptyString;
      // The table already holds each text once; its nodes need not go through the pool.
      else if (s.wide)
        n = reinterpret_cast<std::uintptr_t>(new xls_detail::WideText{1, 0, 0, std::move(s.text)}) | 1;
      else
        n = reinterpret_cast<std::uintptr_t>(new xls_detail::NarrowText{1, 0, 0, std::move(s.narrow)});
    }
    return n == kEmptyString ? 0 : n;
  }

  // A cell position the file names: beyond 255 columns it cannot exist. Writers store a row's
  // cells left to right, so the common case appends to the row met last.
  XlsCell* Cell(XlsWorksheet& sheet, unsigned row, unsigned col) {
    if (col >= kXlsMaxColumns) return nullptr;
    if (&sheet != rowSheet_ || row != rowIndex_) SwitchRow(sheet, row);
    std::vector<XlsCell>& cells = *rowCells_;
    if (!cells.empty() && cells.back().Column() >= col) {
      // Out of order or repeated: appended now and sorted once the sheet is read, so a file
      // listing cells right to left costs no more than one listing them left to right.
      unsorted_.insert(rowCells_);
      if (cells.size() >= 2 * kXlsMaxColumns) Normalize(cells);
    }
    return &XlsSheetAccess::Append(sheet, cells, row, col);
  }
  // Sorts a row by column; of repeated columns the cell read last wins.
  static void Normalize(std::vector<XlsCell>& cells) {
    std::vector<std::uint32_t> order(cells.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return cells[a].Column() < cells[b].Column(); });
    std::vector<XlsCell> out;
    out.reserve(std::min<std::size_t>(cells.size(), kXlsMaxColumns));
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (k + 1 < order.size() && cells[order[k + 1]].Column() == cells[order[k]].Column()) continue;
      out.push_back(std::move(cells[order[k]]));  // construction carries the column along
    }
    cells.swap(out);
  }
  void SortRows() {
    FinishRow();
    for (std::vector<XlsCell>* row : unsorted_) Normalize(*row);
    unsorted_.clear();
  }
  void SwitchRow(XlsWorksheet& sheet, unsigned row) {
    FinishRow();
    rowSheet_ = &sheet;
    rowIndex_ = row;
    rowCells_ = &XlsSheetAccess::Row(sheet, row);
    // Rows of a sheet tend to be alike; the last one's size saves regrowing each new row.
    if (rowCells_->empty()) rowCells_->reserve(std::clamp<std::size_t>(lastRowSize_, 1, kXlsMaxColumns));
  }
  void FinishRow() {
    if (!rowCells_) return;
    lastRowSize_ = rowCells_->size();
    if (rowCells_->capacity() > 2 * rowCells_->size() + 8) rowCells_->shrink_to_fit();
    rowCells_ = nullptr;
    rowSheet_ = nullptr;
  }
  static void Touch(XlsWorksheet& sheet, unsigned row, unsigned col) {
    if (col < kXlsMaxColumns) XlsSheetAccess::SetSize(sheet, row + 1, col + 1);
  }

  void SetRk(XlsWorksheet& sheet, unsigned row, unsigned col, std::uint32_t rk) {
    if (XlsCell* c = Cell(sheet, row, col)) {
      bool isInt = false;
      const double v = DecodeRk(rk, &isInt);
      if (isInt)
        c->SetInt(static_cast<std::int32_t>(rk) >> 2);
      else
        c->SetDouble(v);
    }
  }

  void SetInlineString(XlsWorksheet& sheet, unsigned row, unsigned col, FieldReader& f) {
    const std::size_t n = f.U16();
    const bool wide = (f.U8() & 1) != 0;
    if (col >= kXlsMaxColumns) return;
    if (wide) {
      std::u16string s;
      const std::size_t k = std::min(n, f.Remaining() / 2);
      s.reserve(k);
      for (std::size_t i = 0; i < k; ++i) s.push_back(static_cast<char16_t>(f.U16()));
      if (s.empty()) return Touch(sheet, row, col);
      Cell(sheet, row, col)->SetWideText(s);
    } else {
      const std::size_t k = std::min(n, f.Remaining());
      if (k == 0) return Touch(sheet, row, col);
      Cell(sheet, row, col)->SetText(std::string_view(reinterpret_cast<const char*>(f.Here()), k));
    }
  }

  void SetShared(XlsWorksheet& sheet, unsigned row, unsigned col, std::uint32_t index) {
    // An index beyond the table, or an empty string, names an empty cell.
    const std::uintptr_t node = SharedNode(index);
    if (node == 0) {
      Touch(sheet, row, col);
    } else if (XlsCell* c = Cell(sheet, row, col)) {
      if (node & 1)
        XlsCellAccess::SetShared(*c, reinterpret_cast<xls_detail::WideText*>(node & ~std::uintptr_t{1}));
      else
        XlsCellAccess::SetShared(*c, reinterpret_cast<xls_detail::NarrowText*>(node));
    }
  }

  void NameSheets() {
    std::vector<BiffBoundSheet> entries = WorksheetEntries(offsets_, bounds_);
    BiffGlobals& g = book_.Globals();
    for (std::size_t i = 0; i < entries.size(); ++i) g.sheets[i] = std::move(entries[i]);
  }

  RecordReader rr_;
  XlsWorkbook& book_;
  std::vector<BiffBoundSheet> bounds_;
  std::vector<std::uint64_t> offsets_;
  SstTable sst_;
  // Per shared string: 0 not made yet, kEmptyString, or a node pointer (bit 0 set: wide).
  std::vector<std::uintptr_t> nodes_;
  static constexpr std::uintptr_t kEmptyString = 2;
  XlsWorksheet* rowSheet_ = nullptr;
  unsigned rowIndex_ = 0;
  std::vector<XlsCell>* rowCells_ = nullptr;
  std::size_t lastRowSize_ = 1;
  std::unordered_set<std::vector<XlsCell>*> unsorted_;
};

}  // namespace

bool ReadBiffStream(ByteSource& source, XlsWorkbook& book, XlsError* error) {
  StreamParser parser(source, book);
  parser.Run();
  *error = XlsError::None;
  return true;
}

}  // namespace vorn
