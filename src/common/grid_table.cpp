/*
 * Stores a grid as rows of compact texts, with each cell's look given by an index into a palette
 * of shared attribute sets, where 0 is the default set. A row holds its indices either as a vector
 * with one per cell or as two values, one for its empty cells and one for the rest;
 * WriteOutIndices turns the second form into the first before an edit that the short form could
 * not express. Observers hear of changes through NotifyCells and NotifyShape, which stay silent
 * inside an update until the outermost EndUpdate sends one shape change.
 */
#include "common/grid_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "common/thread_pool.h"

namespace vorn {

// ---- CompactText ----------------------------------------------------------------------

using grid_detail::HeapText;

// Gives up this cell's share of a heap text; whoever takes the count from 1 to 0 frees the block.
// Acquire-release order makes other threads' use of the text come before the free. The block came
// from malloc with placement new, hence the explicit destructor call and free.
void CompactText::ReleaseHeap() noexcept {
  HeapText* h = Heap();
  if (h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    h->~HeapText();
    std::free(h);
  }
}

// Packs the bytes into one word with the length in the top byte: on a little-endian machine "AB"
// gives 0x0200000000004241. A text too long for this gives all ones, whose top byte, 255, is no
// inline length.
std::uint64_t CompactText::InlineBits(std::string_view s) noexcept {
  if (s.size() > kInlineCapacity) return ~0ull;
  std::uint64_t b = 0;
  std::memcpy(&b, s.data(), s.size());
  return s.empty() ? 0 : b | static_cast<std::uint64_t>(s.size()) << 56;
}

void CompactText::Assign(std::string_view s) {
  // The new text is made before the old one goes: `s` may lie in it.
  std::uint64_t bits;
  if (s.size() <= kInlineCapacity) {
    // An empty text is all zero bits, so Empty() is a single compare.
    bits = InlineBits(s);
  } else {
    void* block = std::malloc(offsetof(HeapText, data) + s.size() + 1);
    if (!block) throw std::bad_alloc();
    // The share count starts at 1, for this cell.
    auto* h = new (block) HeapText{{1}, static_cast<std::uint32_t>(s.size()), {}};
    std::memcpy(h->data, s.data(), s.size());
    h->data[s.size()] = 0;
    const auto p = reinterpret_cast<std::uint64_t>(h);
    // User-space pointers on the platforms Vorn runs on stay below 2^56.
    if ((p >> 56) != 0) {
      std::free(h);
      throw std::bad_alloc();
    }
    bits = p | kHeapTag;
  }
  Release();
  bits_ = bits;
}

// ---- GridTable ------------------------------------------------------------------------

std::size_t GridTable::AttrHash::operator()(const CellAttributes& a) const noexcept {
  std::uint64_t h = static_cast<std::uint32_t>(a.data);
  h = h * 1000003u ^ a.state;
  h = h * 1000003u ^ a.background.Key();
  h = h * 1000003u ^ a.foreground.Key();
  h = h * 1000003u ^ static_cast<std::uint8_t>(a.format);
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// Index 0 has to be the default set from the start: a row without stored indices stands for it,
// and indices outside the palette fall back on it.
GridTable::GridTable() {
  palette_.push_back(CellAttributes{});
  palette_index_.emplace(CellAttributes{}, 0);
}

// A negative count means 0, and an unchanged count returns without notifying. New rows get cols_
// empty cells, since the column operations rely on every row being as wide as the table.
bool GridTable::SetRowCount(int rows) {
  rows = std::max(rows, 0);
  const int old = GetRowCount();
  if (rows == old) return true;
  if (rows < old) {
    rows_.erase(rows_.begin() + rows, rows_.end());
  } else {
    rows_.resize(static_cast<std::size_t>(rows));
    for (int r = old; r < rows; ++r) rows_[r].cells.resize(static_cast<std::size_t>(cols_));
  }
  if (fixed_rows_ > rows) fixed_rows_ = rows;
  NotifyShape();
  return true;
}

// Widening needs no write-out when empty_attr is 0, even if text_attr is not: the added cells are
// empty, so they read as index 0.
bool GridTable::SetColumnCount(int cols) {
  cols = std::max(cols, 0);
  if (cols == cols_) return true;
  for (Row& r : rows_) {
    // New cells are default, not what the row's empty cells are.
    if (cols > cols_ && r.empty_attr != 0) WriteOutIndices(r);
    r.cells.resize(static_cast<std::size_t>(cols));
    if (!r.attrs.empty()) r.attrs.resize(static_cast<std::size_t>(cols), 0);
  }
  cols_ = cols;
  if (fixed_cols_ > cols) fixed_cols_ = cols;
  NotifyShape();
  return true;
}

void GridTable::SetFixedRowCount(int n) {
  // The upper bound is never below n, so only negative values change. With 2 rows, n = 5 passes
  // through and the next line grows the table to 5 rows.
  n = std::clamp(n, 0, std::max(GetRowCount(), n));
  if (n > GetRowCount()) SetRowCount(n);
  fixed_rows_ = n;
  NotifyShape();
}

void GridTable::SetFixedColumnCount(int n) {
  n = std::max(n, 0);
  if (n > cols_) SetColumnCount(n);
  fixed_cols_ = n;
  NotifyShape();
}

void GridTable::SetFrozenRowCount(int n) {
  frozen_rows_ = std::max(n, 0);
  NotifyShape();
}

void GridTable::SetFrozenColumnCount(int n) {
  frozen_cols_ = std::max(n, 0);
  NotifyShape();
}

std::string GridTable::GetItemText(int row, int col) const {
  return std::string(ItemTextView(row, col));
}

// The write-out has to come before the new text. With empty_attr 3 and text_attr 5, an empty cell
// would jump from 3 to 5 on getting text, so the indices are fixed while the old text still
// decides them. When both values are equal nothing can jump, and the row stays in its short form.
bool GridTable::SetItemText(int row, int col, std::string_view text) {
  if (!IsValid(row, col)) return false;
  // The cell keeps its attributes whatever its new text.
  if (rows_[row].empty_attr != rows_[row].text_attr) WriteOutIndices(rows_[row]);
  rows_[row].cells[col].Assign(text);
  ++text_revision_;
  NotifyCells(row, col, row, col);
  return true;
}

// Returns the index of an equal set, or adds the set. Once the palette holds kPaletteCapacity
// sets, a new one is not stored and the answer is 0, the default set.
std::uint32_t GridTable::Intern(const CellAttributes& a) {
  auto it = palette_index_.find(a);
  if (it != palette_index_.end()) return it->second;
  if (palette_.size() >= kPaletteCapacity) return 0;
  const auto idx = static_cast<std::uint32_t>(palette_.size());
  palette_.push_back(a);
  palette_index_.emplace(a, idx);
  return idx;
}

bool GridTable::SetAttr(int row, int col, const CellAttributes& a) {
  if (!IsValid(row, col)) return false;
  Row& r = rows_[row];
  const std::uint32_t idx = Intern(a);
  WriteOutIndices(r);
  if (r.attrs.empty()) {
    // After the write-out, a row still without a vector is all default, so index 0 needs no
    // storage.
    if (idx == 0) return true;
    r.attrs.assign(static_cast<std::size_t>(cols_), 0);
  }
  if (r.attrs[col] != idx) {
    r.attrs[col] = static_cast<PaletteIndex>(idx);
    NotifyCells(row, col, row, col);
  }
  return true;
}

// Finds the set that equals the one at `index` except for one colour. Each pair of colour and
// background flag has its own cache from old index to new, so a repeated request skips the palette
// lookup. If index 4 becomes 9, both to[4] and to[9] are set to 9, and recolouring 9 the same way
// is answered at once.
std::uint32_t GridTable::Recoloured(std::uint32_t index, Colour c, bool background) {
  if (index >= palette_.size()) index = 0;
  Recolouring* cache = nullptr;
  for (Recolouring& r : recolourings_) {
    if (r.colour == c && r.background == background) {
      cache = &r;
      break;
    }
  }
  if (!cache) cache = &recolourings_.emplace_back(Recolouring{c, background, {}});
  if (index < cache->to.size() && cache->to[index] != kNoIndex) return cache->to[index];
  CellAttributes a = palette_[index];
  (background ? a.background : a.foreground) = c;
  const std::uint32_t to = Intern(a);
  // Sized after Intern, which may have added a set: both `index` and `to` must lie inside the
  // cache. New slots hold kNoIndex, meaning not worked out yet.
  if (cache->to.size() < palette_.size()) cache->to.resize(palette_.size(), kNoIndex);
  cache->to[index] = to;
  // The new set already has colour c.
  cache->to[to] = to;
  return to;
}

// The caller writes indices straight into the row, one per column, with no range check and no
// notification. The span points into the row's vector, so it must not be kept across calls that
// resize or replace that vector or remove the row. A row out of range gives an empty span.
std::span<PaletteIndex> GridTable::WritableRowAttrIndices(int row) {
  if (row < 0 || row >= GetRowCount()) return {};
  Row& r = rows_[static_cast<std::size_t>(row)];
  WriteOutIndices(r);
  if (r.attrs.empty()) r.attrs.assign(static_cast<std::size_t>(cols_), 0);
  return r.attrs;
}

// Gives each cell its own index and then zeroes the two row values, so the row ends in one form
// only. With empty_attr 3 and text_attr 5, the cells "", "A", "" get 3, 5, 3. A row that already
// has a vector, or whose values are both 0, is left as it is.
void GridTable::WriteOutIndices(Row& r) {
  if (!r.attrs.empty() || (r.empty_attr | r.text_attr) == 0) return;
  r.attrs.resize(r.cells.size());
  for (std::size_t c = 0; c < r.cells.size(); ++c) r.attrs[c] = r.cells[c].Empty() ? r.empty_attr : r.text_attr;
  r.empty_attr = r.text_attr = 0;
}

// Works like SetAttr for an index already in the palette, without a lookup by content. An index
// outside the palette is refused, whereas AppendRow turns it into 0.
bool GridTable::SetAttrIndex(int row, int col, std::uint32_t index) {
  if (!IsValid(row, col) || index >= palette_.size()) return false;
  Row& r = rows_[static_cast<std::size_t>(row)];
  WriteOutIndices(r);
  if (r.attrs.empty()) {
    if (index == 0) return true;
    r.attrs.assign(static_cast<std::size_t>(cols_), 0);
  }
  if (r.attrs[static_cast<std::size_t>(col)] != index) {
    r.attrs[static_cast<std::size_t>(col)] = static_cast<PaletteIndex>(index);
    NotifyCells(row, col, row, col);
  }
  return true;
}

void GridTable::WriteOutFollowingRows() {
  // WriteOutIndices touches nothing but the row it is given, and the ranges split the rows, so
  // they can be handled in parallel.
  ParallelFor(rows_.size(), 512, [&](std::size_t begin, std::size_t end, std::size_t) {
    for (std::size_t r = begin; r < end; ++r) WriteOutIndices(rows_[r]);
  });
}

void GridTable::ReserveRows(int rows) {
  if (rows > 0) rows_.reserve(static_cast<std::size_t>(rows));
}

// Fits the row to the table: a short one is filled with empty default cells, a long one is cut. An
// index outside the palette becomes 0; with 10 sets, 12 turns into 0. Returns the new row's
// number.
int GridTable::AppendRow(std::vector<CompactText> cells, std::vector<PaletteIndex> attrs) {
  const auto cols = static_cast<std::size_t>(cols_);
  cells.resize(cols);
  if (!attrs.empty()) {
    attrs.resize(cols, 0);
    const auto size = static_cast<std::uint32_t>(palette_.size());
    for (PaletteIndex& a : attrs)
      if (a >= size) a = 0;
  }
  rows_.push_back(Row{std::move(cells), std::move(attrs)});
  NotifyShape();
  return GetRowCount() - 1;
}

int GridTable::AppendGridRow(GridRow row) {
  const auto size = static_cast<std::uint32_t>(palette_.size());
  // A vector of indices wins over the two row values, and one value outside the palette drops
  // both.
  if (!row.attrs.empty() || row.empty_attr >= size || row.text_attr >= size) row.empty_attr = row.text_attr = 0;
  // The cells that fill the row up to the table's width are default, not what its empty
  // cells are.
  if (row.empty_attr != 0 && row.cells.size() < static_cast<std::size_t>(cols_)) WriteOutIndices(row);
  // Rows just written out also leave here, and AppendRow fills their missing indices with 0. With
  // 4 columns, a row of 2 empty cells and empty_attr 3 ends with the indices 3, 3, 0, 0.
  if ((row.empty_attr | row.text_attr) == 0) return AppendRow(std::move(row.cells), std::move(row.attrs));
  row.cells.resize(static_cast<std::size_t>(cols_));
  rows_.push_back(std::move(row));
  NotifyShape();
  return GetRowCount() - 1;
}

// Moves the texts out of the caller's cells, blanks the rest of the row and resets all its
// attributes to the default. Cells beyond the table's width are not touched.
bool GridTable::AssignRow(int row, std::span<CompactText> cells) {
  if (row < 0 || row >= GetRowCount()) return false;
  Row& r = rows_[static_cast<std::size_t>(row)];
  const std::size_t n = std::min(cells.size(), r.cells.size());
  for (std::size_t c = 0; c < n; ++c) r.cells[c] = std::move(cells[c]);
  for (std::size_t c = n; c < r.cells.size(); ++c) r.cells[c] = CompactText();
  r.attrs.clear();
  r.empty_attr = r.text_attr = 0;
  ++text_revision_;
  if (cols_ > 0) NotifyCells(row, 0, row, cols_ - 1);
  return true;
}

// This setter and the four after it copy the cell's whole set, change one field and store the
// result through SetAttr, so other cells sharing the old set keep it.
bool GridTable::SetItemData(int row, int col, int data) {
  CellAttributes a = Attr(row, col);
  a.data = data;
  return SetAttr(row, col, a);
}
bool GridTable::SetItemState(int row, int col, std::uint32_t state) {
  CellAttributes a = Attr(row, col);
  a.state = state;
  return SetAttr(row, col, a);
}
bool GridTable::SetItemBkColour(int row, int col, Colour c) {
  CellAttributes a = Attr(row, col);
  a.background = c;
  return SetAttr(row, col, a);
}
bool GridTable::SetItemFgColour(int row, int col, Colour c) {
  CellAttributes a = Attr(row, col);
  a.foreground = c;
  return SetAttr(row, col, a);
}
bool GridTable::SetItemFormat(int row, int col, TextFormat format) {
  CellAttributes a = Attr(row, col);
  a.format = format;
  return SetAttr(row, col, a);
}

bool GridTable::SetCellAttributes(int row, int col, std::string_view text, Colour background,
                                  Colour foreground, TextFormat format) {
  if (!IsValid(row, col)) return false;
  // Read before the text changes, because the index may depend on the cell being empty. Starting
  // from the old set keeps its data and state.
  CellAttributes a = Attr(row, col);
  a.background = background;
  a.foreground = foreground;
  a.format = format;
  WriteOutIndices(rows_[row]);
  rows_[row].cells[col].Assign(text);
  ++text_revision_;
  SetAttr(row, col, a);
  // SetAttr notifies only when the index changes, so a change of text alone needs this call.
  NotifyCells(row, col, row, col);
  return true;
}

bool GridTable::IsCellEditable(int row, int col) const {
  return editable_ && IsValid(row, col) && !IsCellFixed(row, col) &&
         (GetItemState(row, col) & kStateReadOnly) == 0;
}

// Returns -1 without columns, as the heading needs cell 0. A position out of range means the end.
// With 2 fixed rows, inserting at 1 makes 3 fixed rows, while inserting at 2 leaves 2.
int GridTable::InsertRow(std::string_view heading, int pos) {
  if (cols_ == 0) return -1;
  const int n = GetRowCount();
  if (pos < 0 || pos > n) pos = n;
  Row row;
  row.cells.resize(static_cast<std::size_t>(cols_));
  row.cells[0].Assign(heading);
  rows_.insert(rows_.begin() + pos, std::move(row));
  if (pos < fixed_rows_) ++fixed_rows_;
  NotifyShape();
  return pos;
}

int GridTable::InsertColumn(std::string_view heading, TextFormat format, int pos) {
  if (pos < 0 || pos > cols_) pos = cols_;
  ++cols_;
  for (Row& r : rows_) {
    // The new empty cell must not pick up the row's empty_attr, so the row values are written out
    // before it goes in.
    WriteOutIndices(r);
    r.cells.insert(r.cells.begin() + pos, CompactText());
    if (!r.attrs.empty()) r.attrs.insert(r.attrs.begin() + pos, 0);
  }
  // The heading goes into row 0, so a table without rows gets one first.
  if (rows_.empty()) {
    rows_.emplace_back();
    rows_.back().cells.resize(static_cast<std::size_t>(cols_));
  }
  rows_[0].cells[pos].Assign(heading);
  CellAttributes a = Attr(0, pos);
  a.format = format;
  SetAttr(0, pos, a);
  for (int r = 1; r < GetRowCount(); ++r) {
    CellAttributes b = Attr(r, pos);
    b.format = format;
    SetAttr(r, pos, b);
  }
  if (pos < fixed_cols_) ++fixed_cols_;
  NotifyShape();
  return pos;
}

bool GridTable::DeleteRow(int row) { return DeleteRows(row, row); }

bool GridTable::DeleteRows(int first, int last) {
  if (first < 0 || last < first || last >= GetRowCount()) return false;
  rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
  // With 3 fixed rows, deleting rows 1 to 5 gives max(1, 3 - 5) = 1, and deleting row 0 alone
  // gives max(0, 3 - 1) = 2.
  if (first < fixed_rows_) fixed_rows_ = std::max(first, fixed_rows_ - (last - first + 1));
  // A focus below the deleted block moves up with its row; one inside the block is reset.
  if (focus_.row > last) focus_.row -= last - first + 1;
  else if (focus_.row >= first) focus_ = CellId{};
  selection_ = CellRange{};
  NotifyShape();
  return true;
}

// No write-out is needed: removing a cell does not change which of the others are empty, so the
// two row values still fit.
bool GridTable::DeleteColumn(int col) {
  if (col < 0 || col >= cols_) return false;
  for (Row& r : rows_) {
    r.cells.erase(r.cells.begin() + col);
    if (!r.attrs.empty()) r.attrs.erase(r.attrs.begin() + col);
  }
  --cols_;
  if (col < fixed_cols_) --fixed_cols_;
  NotifyShape();
  return true;
}

void GridTable::DeleteNonFixedRows() {
  if (GetRowCount() > fixed_rows_) {
    rows_.erase(rows_.begin() + fixed_rows_, rows_.end());
    focus_ = CellId{};
    selection_ = CellRange{};
    NotifyShape();
  }
}

// Moves the rows out, then lets DeleteRows remove the hollow places and adjust fixed rows, focus
// and selection. The result carries palette indices, not the sets themselves, so it keeps its look
// only in a table with the same palette. A bad range gives an empty result and changes nothing.
std::vector<GridRow> GridTable::ExtractRows(int first, int last) {
  std::vector<GridRow> out;
  if (first < 0 || last < first || last >= GetRowCount()) return out;
  out.reserve(static_cast<std::size_t>(last - first + 1));
  for (int r = first; r <= last; ++r) out.push_back(std::move(rows_[static_cast<std::size_t>(r)]));
  DeleteRows(first, last);
  return out;
}

// Fits each row to the table's width and palette by AppendGridRow's rules before inserting any.
bool GridTable::InsertRows(int pos, std::vector<GridRow> rows) {
  if (pos < 0 || pos > GetRowCount()) return false;
  if (rows.empty()) return true;
  const auto cols = static_cast<std::size_t>(cols_);
  const auto size = static_cast<std::uint32_t>(palette_.size());
  for (GridRow& r : rows) {
    if (!r.attrs.empty() || r.empty_attr >= size || r.text_attr >= size) r.empty_attr = r.text_attr = 0;
    if (r.cells.size() < cols && r.empty_attr != 0) WriteOutIndices(r);
    r.cells.resize(cols);
    if (!r.attrs.empty()) {
      r.attrs.resize(cols, 0);
      for (PaletteIndex& a : r.attrs)
        if (a >= size) a = 0;
    }
  }
  const int n = static_cast<int>(rows.size());
  rows_.insert(rows_.begin() + pos, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  if (pos < fixed_rows_) fixed_rows_ += n;
  // The focus stays with its cell: on row 4, inserting 3 rows at 2 moves it to row 7.
  if (focus_.row >= pos) focus_.row += n;
  selection_ = CellRange{};
  NotifyShape();
  return true;
}

// Measures nothing itself and reaches the observers even inside an update, where Redraw stays
// silent.
void GridTable::AutoSize() {
  for (GridObserver* o : observers_) o->OnRedraw();
}
void GridTable::AutoSizeColumns() { AutoSize(); }
void GridTable::Redraw() {
  if (update_depth_ > 0) return;
  for (GridObserver* o : observers_) o->OnRedraw();
}

void GridTable::SetDefaultBkColour(Colour c) {
  default_cell_.background = c;
  Redraw();
}

void GridTable::SetFocusCell(int row, int col) {
  focus_ = CellId{row, col};
  Redraw();
}

void GridTable::SetSelectedRange(const CellRange& r) {
  selection_ = r;
  Redraw();
}

// Each row ends with CR LF, the last one included: the cells "a" and "b" give "a", a tab, "b", CR
// LF. An invalid range gives an empty string.
std::string GridTable::RangeAsTsv(const CellRange& r) const {
  std::string out;
  if (!r.IsValid()) return out;
  for (int row = r.min_row; row <= r.max_row; ++row) {
    for (int col = r.min_col; col <= r.max_col; ++col) {
      if (col > r.min_col) out.push_back('\t');
      out.append(ItemTextView(row, col));
    }
    out.append("\r\n");
  }
  return out;
}

// Notifies whether or not the shape changed, because NotifyCells dropped any cell changes during
// the update. A call at depth 0 does nothing.
void GridTable::EndUpdate() {
  if (update_depth_ > 0 && --update_depth_ == 0) {
    shape_dirty_ = false;
    for (GridObserver* o : observers_) o->OnShapeChanged();
  }
}

void GridTable::NotifyCells(int r0, int c0, int r1, int c1) {
  if (update_depth_ > 0 || observers_.empty()) return;
  for (GridObserver* o : observers_) o->OnCellsChanged(r0, c0, r1, c1);
}

// Exchanges contents without copying cells. Rows, palette, palette index and recolouring cache
// must go together, since the rows and the cache hold indices into that palette. Observers and the
// fixed and frozen counts stay with their table.
void GridTable::TakeContents(GridTable& from) {
  if (&from == this) return;
  rows_.swap(from.rows_);
  std::swap(cols_, from.cols_);
  std::swap(default_cell_, from.default_cell_);
  palette_.swap(from.palette_);
  palette_index_.swap(from.palette_index_);
  recolourings_.swap(from.recolourings_);
  // Both tables take the higher revision and NotifyShape then raises it, so neither falls back to
  // a number it had with other texts: 7 and 12 both become 12, then 13.
  const std::uint64_t revision = std::max(text_revision_, from.text_revision_);
  text_revision_ = from.text_revision_ = revision;
  // Focus and selection stay with their table too, so any that lie outside the new contents are
  // reset.
  auto clamp = [](GridTable& t) {
    const int rows = t.GetRowCount(), cols = t.cols_;
    if (t.focus_.row >= rows || t.focus_.col >= cols) t.focus_ = CellId{};
    if (t.selection_.max_row >= rows || t.selection_.max_col >= cols) t.selection_ = CellRange{};
  };
  clamp(*this);
  clamp(from);
  from.NotifyShape();
  NotifyShape();
}

void GridTable::NotifyShape() {
  // Counted even inside an update, so code comparing revisions sees the change before the
  // observers are told.
  ++text_revision_;
  if (update_depth_ > 0) {
    shape_dirty_ = true;
    return;
  }
  for (GridObserver* o : observers_) o->OnShapeChanged();
}

// Null and repeated pointers are ignored, so an observer is called once per change. The table does
// not own it; it must be removed before it is destroyed.
void GridTable::AddObserver(GridObserver* o) {
  if (o && std::find(observers_.begin(), observers_.end(), o) == observers_.end())
    observers_.push_back(o);
}

void GridTable::RemoveObserver(GridObserver* o) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

std::size_t GridTable::ApproximateBytes() const {
  std::size_t bytes = rows_.capacity() * sizeof(Row) + palette_.capacity() * sizeof(CellAttributes);
  for (const Row& r : rows_) {
    bytes += r.cells.capacity() * sizeof(CompactText) + r.attrs.capacity() * sizeof(PaletteIndex);
    // A shared text is counted once, in shares among the cells holding it.
    for (const CompactText& t : r.cells) {
      // A 20-byte text shared by 4 cells adds a quarter of its header plus 21 bytes for each,
      // rounded down. A share count of 0 adds nothing beyond the cell itself.
      if (const std::uint32_t shares = t.ShareCount())
        bytes += (offsetof(HeapText, data) + t.View().size() + 1) / shares;
    }
  }
  return bytes;
}

}  // namespace vorn
