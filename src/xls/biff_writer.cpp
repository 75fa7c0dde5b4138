#include "xls/biff_writer.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "xls/biff_records.h"
#include "xls/xls_text_pool.h"

namespace vorn {

namespace {

using Rows = std::map<std::uint32_t, std::vector<XlsCell>>;

// Assigns shared-string indices in the order texts first appear (sheets in order, rows, then
// columns). Cells of one workbook share their text nodes, so the node itself carries its index
// while the stream is built; texts that arrived from elsewhere are matched by content.
class SharedStrings {
 public:
  ~SharedStrings() {
    for (auto* n : narrowMarked_) n->mark = 0;
    for (auto* n : wideMarked_) n->mark = 0;
  }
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

bool RowHasValues(const std::vector<XlsCell>& cells) {
  for (const XlsCell& c : cells)
    if (!c.IsEmpty()) return true;
  return false;
}

bool RkAble(const XlsCell& c) {
  return c.Kind() == XlsCellKind::Int ? IntIsRkAble(XlsCellAccess::IntValue(c))
                                      : DoubleIsRkAble(XlsCellAccess::DoubleValue(c));
}

std::uint32_t RkOf(const XlsCell& c) {
  return c.Kind() == XlsCellKind::Int ? EncodeRkInt(XlsCellAccess::IntValue(c))
                                      : EncodeRkDouble(XlsCellAccess::DoubleValue(c));
}

// One row's cell records: texts as LABELSST, numbers as RK, NUMBER or, for a run of two or
// more adjacent RK-able numbers of one kind, MULRK.
void EmitCells(ByteWriter& w, std::uint16_t row, const std::vector<XlsCell>& cells) {
  std::uint32_t rks[256];
  for (std::size_t i = 0; i < cells.size();) {
    const XlsCell& c = cells[i];
    const auto col = static_cast<std::uint16_t>(c.Column());
    switch (c.Kind()) {
      case XlsCellKind::Empty:
        ++i;
        break;
      case XlsCellKind::Text:
        EmitLabelSst(w, row, col, XlsCellAccess::Narrow(c)->mark - 1);
        ++i;
        break;
      case XlsCellKind::WideText:
        EmitLabelSst(w, row, col, XlsCellAccess::Wide(c)->mark - 1);
        ++i;
        break;
      case XlsCellKind::Int:
      case XlsCellKind::Double: {
        if (!RkAble(c)) {
          EmitNumber(w, row, col, c.AsDouble());
          ++i;
          break;
        }
        std::size_t j = i + 1;
        rks[0] = RkOf(c);
        while (j < cells.size() && cells[j].Kind() == c.Kind() &&
               cells[j].Column() == cells[j - 1].Column() + 1 && RkAble(cells[j])) {
          rks[j - i] = RkOf(cells[j]);
          ++j;
        }
        if (j - i >= 2)
          EmitMulRk(w, row, col, rks, j - i);
        else
          EmitRk(w, row, col, rks[0]);
        i = j;
        break;
      }
    }
  }
}

void EmitSheet(ByteWriter& w, const XlsWorksheet& sheet, bool first) {
  const Rows& rows = XlsSheetAccess::Rows(sheet);
  const std::uint32_t R = sheet.RowCount();
  const std::uint32_t C = sheet.ColumnCount();
  const std::size_t blocks = (static_cast<std::size_t>(R) + 31) / 32;
  std::vector<std::uint8_t>& out = w.Buffer();

  BiffBof bof;
  bof.type = biff::kSubstreamWorksheet;
  EmitBof(w, bof);

  const std::size_t index = w.BeginRecord(biff::kIndex);
  w.U32(0);
  w.U32(0);  // first row, filled in below
  w.U32(R);
  w.U32(0);
  const std::size_t positions = w.Size();
  for (std::size_t k = 0; k < std::max<std::size_t>(blocks, 1); ++k) w.U32(0);
  w.EndRecord(index);

  const std::size_t dims = w.Size() + 4;
  EmitDimensions(w, 0, R, 0, static_cast<std::uint16_t>(C));

  bool any = false;
  std::uint32_t firstRow = 0;
  unsigned firstCol = kXlsMaxColumns;
  std::vector<const Rows::value_type*> blockRows;
  std::vector<std::uint16_t> cellLengths;
  auto it = rows.begin();
  for (std::size_t k = 0; k < blocks; ++k) {
    const std::uint64_t end = 32 * (k + 1);
    blockRows.clear();
    for (; it != rows.end() && it->first < end; ++it)
      if (RowHasValues(it->second)) blockRows.push_back(&*it);
    const std::size_t blockStart = w.Size();
    for (const auto* r : blockRows) {
      EmitRow(w, static_cast<std::uint16_t>(r->first), static_cast<std::uint16_t>(C));
      if (!any) {
        any = true;
        firstRow = r->first;
      }
      for (const XlsCell& c : r->second)
        if (!c.IsEmpty()) {
          firstCol = std::min(firstCol, c.Column());
          break;
        }
    }
    cellLengths.clear();
    for (const auto* r : blockRows) {
      const std::size_t at = w.Size();
      EmitCells(w, static_cast<std::uint16_t>(r->first), r->second);
      cellLengths.push_back(static_cast<std::uint16_t>(w.Size() - at));
    }
    const std::size_t dbcell = w.Size();
    Put32(out.data() + positions + 4 * k, static_cast<std::uint32_t>(dbcell));
    const std::size_t rec = w.BeginRecord(biff::kDbCell);
    w.U32(static_cast<std::uint32_t>(dbcell - blockStart));
    for (std::size_t r = 0; r < blockRows.size(); ++r)
      w.U16(r == 0 ? static_cast<std::uint16_t>(20 * blockRows.size() - 20) : cellLengths[r - 1]);
    w.EndRecord(rec);
  }
  if (!any) firstCol = 0;
  Put32(out.data() + index + 4, firstRow);
  Put32(out.data() + dims, firstRow);
  Put16(out.data() + dims + 8, static_cast<std::uint16_t>(firstCol));

  EmitWindow2(w, first ? 0x06B6 : 0x04B6);
  EmitEof(w);
}

}  // namespace

bool BuildWorkbookStream(XlsWorkbook& book, std::vector<std::uint8_t>& out) {
  out.clear();
  const BiffGlobals& g = book.Globals();
  const unsigned n = book.SheetCount();

  SharedStrings sst;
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
  for (const BiffFont& f : g.fonts.empty() ? defaults.fonts : g.fonts) EmitFont(w, f);
  for (const BiffXf& x : g.xfs.empty() ? defaults.xfs : g.xfs) EmitXf(w, x);
  for (const BiffStyle& s : g.styles) EmitStyle(w, s);
  std::vector<std::size_t> positions;
  for (unsigned i = 0; i < n; ++i) {
    BiffBoundSheet b = g.sheets[i];
    b.sheetType = 0;
    b.position = 0;
    positions.push_back(EmitBoundSheet(w, b));
  }
  strings.Emit(w);
  EmitEof(w);

  for (unsigned i = 0; i < n; ++i) {
    Put32(out.data() + positions[i], static_cast<std::uint32_t>(out.size()));
    EmitSheet(w, *book.SheetAt(i), i == 0);
  }
  if (out.size() > 0xFFFFFFFFull) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace vorn
