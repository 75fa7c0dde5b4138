#pragma once
// GridTable: the rectangle of cells behind every table of Vorn (answers, definitions, scores,
// item analyses). It has to hold 65,535 students x 256 item columns of short answers, so a cell
// is an 8-byte compact text; colours, cell data, state and format live in a shared palette and
// a row only carries an index array once one of its cells has something other than defaults
// (an imported row, whose cells with text share one set and whose empty cells another, keeps
// the two until a cell of it changes alone). A text too long for the 8 bytes lives once on the heap however many cells hold it: copying a
// cell shares the text (counted references), so a sheet of repeated long answers costs the
// answers once, not once per student.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/colours.h"

namespace vorn {

// How a cell's text is laid out: horizontal alignment (left unless kCenter or kRight), vertical
// centring (top otherwise), and word wrap or a single line. Flags combine with |.
enum class TextFormat : std::uint8_t {
  kLeft = 0,
  kWordWrap = 1 << 0,
  kSingleLine = 1 << 1,
  kVCenter = 1 << 2,
  kCenter = 1 << 3,
  kRight = 1 << 4,
  kDefault = kCenter | kVCenter | kSingleLine,
};
constexpr TextFormat operator|(TextFormat a, TextFormat b) {
  return static_cast<TextFormat>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
// True when `format` has every flag of `flags`.
constexpr bool HasFlags(TextFormat format, TextFormat flags) {
  return (static_cast<std::uint8_t>(format) & static_cast<std::uint8_t>(flags)) == static_cast<std::uint8_t>(flags);
}

// Cell state bits; the program uses only read-only.
enum CellState : std::uint32_t {
  kStateNone = 0,
  kStateReadOnly = 0x0040,
};

namespace grid_detail {
// A long text, shared by the cells that hold it; freed with the last of them.
struct HeapText {
  std::atomic<std::uint32_t> refs;
  std::uint32_t size;
  char data[1];
};
}  // namespace grid_detail

// A text of up to 7 bytes is kept inside the 8 bytes; a longer one on the heap, shared by copies.
// Copies may be made and dropped on several threads at once.
class CompactText {
 public:
  // Longest text kept inside the 8 bytes.
  static constexpr std::size_t kInlineCapacity = 7;

  CompactText() noexcept : bits_(0) {}
  explicit CompactText(std::string_view s) : bits_(0) { Assign(s); }
  CompactText(const CompactText& o) noexcept : bits_(o.bits_) { Share(); }
  CompactText(CompactText&& o) noexcept : bits_(o.bits_) { o.bits_ = 0; }
  CompactText& operator=(const CompactText& o) noexcept {
    if (bits_ == o.bits_) return *this;  // the same text, or the same shared copy of it
    Release();
    bits_ = o.bits_;
    Share();
    return *this;
  }
  CompactText& operator=(CompactText&& o) noexcept {
    if (this != &o) {
      Release();
      bits_ = o.bits_;
      o.bits_ = 0;
    }
    return *this;
  }
  ~CompactText() { Release(); }

  void Assign(std::string_view s);
  std::string_view View() const noexcept {
    if (OnHeap()) {
      const auto* h = reinterpret_cast<const grid_detail::HeapText*>(bits_ & ~kHeapTag);
      return std::string_view(h->data, h->size);
    }
    return std::string_view(reinterpret_cast<const char*>(&bits_),
                            static_cast<std::size_t>(bits_ >> 56));
  }
  bool Empty() const noexcept { return bits_ == 0; }

  // The 8 bytes as stored, for comparisons without a string_view: a text of at most 7 bytes is
  // its bytes, zero-filled, with its length in the top byte (the empty text is 0); a longer
  // text has 0xFF in the top byte, so its bits never equal those of a short text.
  std::uint64_t Bits() const noexcept { return bits_; }
  bool IsInline() const noexcept { return !OnHeap(); }
  // The Bits() that a text of at most kInlineCapacity bytes has; longer texts give 0xFF.. ones
  // that no CompactText has.
  static std::uint64_t InlineBits(std::string_view s) noexcept;
  // The cells sharing this text's heap copy (1 for an unshared one); 0 for an inline text.
  std::uint32_t ShareCount() const noexcept { return OnHeap() ? Heap()->refs.load(std::memory_order_relaxed) : 0; }

 private:
  static constexpr std::uint64_t kHeapTag = 0xFFull << 56;
  bool OnHeap() const noexcept { return (bits_ >> 56) == 0xFF; }
  grid_detail::HeapText* Heap() const noexcept {
    return reinterpret_cast<grid_detail::HeapText*>(bits_ & ~kHeapTag);
  }
  void Share() noexcept {
    if (OnHeap()) Heap()->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void Release() noexcept {
    if (OnHeap()) ReleaseHeap();
    bits_ = 0;
  }
  void ReleaseHeap() noexcept;
  std::uint64_t bits_;
};

// The non-text properties of a cell. Shared between cells through the table's palette.
struct CellAttributes {
  int data = 0;
  std::uint32_t state = kStateNone;
  Colour background = kDefaultColour;
  Colour foreground = kDefaultColour;
  TextFormat format = TextFormat::kDefault;
  bool operator==(const CellAttributes&) const = default;
};

struct CellRange {
  int min_row = -1, min_col = -1, max_row = -1, max_col = -1;
  bool IsValid() const { return min_row >= 0 && min_col >= 0 && max_row >= min_row && max_col >= min_col; }
  int RowSpan() const { return IsValid() ? max_row - min_row + 1 : 0; }
};

struct CellId {
  int row = -1, col = -1;
  bool IsValid() const { return row >= 0 && col >= 0; }
  bool operator==(const CellId&) const = default;
};

// Told about every change so a view can repaint only what changed.
class GridObserver {
 public:
  virtual ~GridObserver() = default;
  virtual void OnCellsChanged(int min_row, int min_col, int max_row, int max_col) = 0;
  // Rows, columns or fixed counts changed: the view re-reads the shape.
  virtual void OnShapeChanged() = 0;
  // Redraw, auto-size, focus or selection changed.
  virtual void OnRedraw() {}
};

// A cell's place in its table's palette of attribute sets. Tables hold a few dozen sets, and an
// index per cell of a large answer table is tens of megabytes: two bytes are plenty. A palette
// that is full keeps its sets; a further new one shows as the default set.
using PaletteIndex = std::uint16_t;
inline constexpr std::size_t kPaletteCapacity = 65536;

// Rows taken out of a table whole (texts and palette indices), to be put back into the same
// table: moving them costs no copy of their cells.
struct GridRow {
  std::vector<CompactText> cells;
  std::vector<PaletteIndex> attrs;  // palette index per cell; empty: see below
  // While `attrs` is empty a cell has index `text_attr` when it holds a text and `empty_attr`
  // when it is empty: an imported row, whose cells with text all have one attribute set and
  // whose empty cells keep the default, needs no index per cell. Both 0: every cell default.
  PaletteIndex empty_attr = 0;
  PaletteIndex text_attr = 0;
};

class GridTable {
 public:
  GridTable();
  GridTable(const GridTable&) = delete;
  GridTable& operator=(const GridTable&) = delete;

  // ---- shape ----
  // Rows and columns are added and removed at the end. Negative counts are taken as 0.
  bool SetRowCount(int rows);
  bool SetColumnCount(int cols);
  int GetRowCount() const { return static_cast<int>(rows_.size()); }
  int GetColumnCount() const { return cols_; }
  void SetFixedRowCount(int n);
  void SetFixedColumnCount(int n);
  int GetFixedRowCount() const { return fixed_rows_; }
  int GetFixedColumnCount() const { return fixed_cols_; }
  // Frozen rows and columns stay in place while the rest scrolls, as fixed ones do, but keep
  // their own editing rule (the examination numbers stay editable). At least the fixed counts,
  // at most the table's shape.
  void SetFrozenRowCount(int n);
  void SetFrozenColumnCount(int n);
  int GetFrozenRowCount() const { return std::min(std::max(frozen_rows_, fixed_rows_), GetRowCount()); }
  int GetFrozenColumnCount() const { return std::min(std::max(frozen_cols_, fixed_cols_), cols_); }

  // ---- cells ---- (out of range: reads give ""/0/defaults, writes do nothing)
  bool IsValid(int row, int col) const {
    return row >= 0 && col >= 0 && row < GetRowCount() && col < cols_;
  }
  std::string GetItemText(int row, int col) const;
  std::string_view ItemTextView(int row, int col) const {
    if (!IsValid(row, col)) return {};
    return rows_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(col)].View();
  }
  bool SetItemText(int row, int col, std::string_view text);
  int GetItemData(int row, int col) const { return Attr(row, col).data; }
  bool SetItemData(int row, int col, int data);
  std::uint32_t GetItemState(int row, int col) const { return Attr(row, col).state; }
  bool SetItemState(int row, int col, std::uint32_t state);
  Colour GetItemBkColour(int row, int col) const { return Attr(row, col).background; }
  bool SetItemBkColour(int row, int col, Colour c);
  Colour GetItemFgColour(int row, int col) const { return Attr(row, col).foreground; }
  bool SetItemFgColour(int row, int col, Colour c);
  TextFormat GetItemFormat(int row, int col) const { return Attr(row, col).format; }
  bool SetItemFormat(int row, int col, TextFormat format);
  // Text, colours and format of one cell in one call.
  bool SetCellAttributes(int row, int col, std::string_view text, Colour background,
                         Colour foreground, TextFormat format);
  const CellAttributes& Attr(int row, int col) const { return palette_[AttrIndex(row, col)]; }
  bool IsCellFixed(int row, int col) const { return row < fixed_rows_ || col < fixed_cols_; }
  bool IsCellEditable(int row, int col) const;

  // ---- rows and columns ----
  // Inserts a row with `heading` in column 0 at `pos` (-1 appends); returns its index or -1.
  int InsertRow(std::string_view heading, int pos = -1);
  // Inserts a column with `heading` in row 0; returns its index or -1.
  int InsertColumn(std::string_view heading, TextFormat format = TextFormat::kDefault, int pos = -1);
  bool DeleteRow(int row);
  // Deletes rows first..last (inclusive), in one move.
  bool DeleteRows(int first, int last);
  bool DeleteColumn(int col);
  void DeleteNonFixedRows();
  // Removes rows first..last and hands them over whole; empty (and nothing changes) for a span
  // outside the table. The fixed row count and focus follow as for DeleteRows.
  std::vector<GridRow> ExtractRows(int first, int last);
  // Puts rows back at `pos` (0..row count), each cut or filled to the column count; indices
  // outside the palette become 0. False (nothing changes) for a position outside the table.
  bool InsertRows(int pos, std::vector<GridRow> rows);

  // ---- display-side state kept with the table ----
  void AutoSize();
  void AutoSizeColumns();
  void Redraw();
  void SetEditable(bool on) { editable_ = on; }
  bool IsEditable() const { return editable_; }
  // The default cell: its background is the colour of all ordinary cells.
  CellAttributes& GetDefaultCell() { return default_cell_; }
  const CellAttributes& GetDefaultCell() const { return default_cell_; }
  void SetDefaultBkColour(Colour c);
  CellId GetFocusCell() const { return focus_; }
  void SetFocusCell(int row, int col);
  void SetSelectedRange(const CellRange& r);
  void ClearSelection() { SetSelectedRange(CellRange{}); }
  CellRange GetSelectedCellRange() const { return selection_; }
  // The selected block as tab-separated lines (the grid's copy).
  std::string RangeAsTsv(const CellRange& r) const;

  // Batches many changes into one shape notification at the end (imports, grading).
  void BeginUpdate() { ++update_depth_; }
  void EndUpdate();

  void AddObserver(GridObserver* o);
  void RemoveObserver(GridObserver* o);

  // ---- bulk access (imports, grading, item analyses) ----
  // These read and write whole rows and palette indices, so a loop over 65,535 x 256 cells
  // pays no call, range check or palette hash per cell.

  // The texts of `row`, one per column, contiguous; empty out of range.
  std::span<const CompactText> RowTexts(int row) const {
    if (row < 0 || row >= GetRowCount()) return {};
    return rows_[static_cast<std::size_t>(row)].cells;
  }
  // Palette index per cell of `row`; empty while every cell of the row has index 0 (the
  // default attribute set) and out of range. A row that keeps its indices by its texts (see
  // GridRow) has them written out at the first ask, so two threads must not ask for the same
  // row at once, nor ask while another thread reads or writes that row.
  std::span<const PaletteIndex> RowAttrIndices(int row) const {
    if (row < 0 || row >= GetRowCount()) return {};
    Row& r = rows_[static_cast<std::size_t>(row)];
    if (r.attrs.empty() && (r.empty_attr | r.text_attr) != 0) WriteOutIndices(r);
    return r.attrs;
  }
  // Whether `row` keeps its indices by its texts, and then which (see GridRow); asking costs
  // nothing and changes nothing.
  bool RowAttrsFollowTexts(int row, std::uint32_t* empty_index, std::uint32_t* text_index) const {
    if (row < 0 || row >= GetRowCount()) return false;
    const Row& r = rows_[static_cast<std::size_t>(row)];
    if (!r.attrs.empty() || (r.empty_attr | r.text_attr) == 0) return false;
    *empty_index = r.empty_attr;
    *text_index = r.text_attr;
    return true;
  }
  // The palette indices of `row` for writing, one per column (made, all 0, if the row had
  // none); empty out of range. Only indices below PaletteSize() may be stored. Observers are
  // not told: call CellsChanged for what was written.
  std::span<PaletteIndex> WritableRowAttrIndices(int row);
  // The texts of `row` for writing in place, one per column; empty out of range. Different
  // rows may be written from different threads at once, as long as nothing else touches the
  // table meanwhile. Neither the text revision nor the observers hear of such writes: call
  // TextsWritten for them afterwards.
  std::span<CompactText> WritableRowTexts(int row) {
    if (row < 0 || row >= GetRowCount()) return {};
    return rows_[static_cast<std::size_t>(row)].cells;
  }
  // After writes through WritableRowTexts to rows min_row..max_row: the text revision goes up
  // and the observers are told of those rows' cells.
  void TextsWritten(int min_row, int max_row) {
    ++text_revision_;
    if (cols_ > 0 && min_row <= max_row) NotifyCells(min_row, 0, max_row, cols_ - 1);
  }
  // Tells the observers that the cells of this block changed (nothing inside BeginUpdate).
  void CellsChanged(int min_row, int min_col, int max_row, int max_col) {
    NotifyCells(min_row, min_col, max_row, max_col);
  }

  // Palette index of one cell; 0 out of range.
  std::uint32_t AttrIndex(int row, int col) const {
    if (!IsValid(row, col)) return 0;
    const Row& r = rows_[static_cast<std::size_t>(row)];
    if (!r.attrs.empty()) return r.attrs[static_cast<std::size_t>(col)];
    return r.cells[static_cast<std::size_t>(col)].Empty() ? r.empty_attr : r.text_attr;
  }
  // Gives one cell the attribute set `index` of the palette; false out of range or for an
  // index that is not in the palette.
  bool SetAttrIndex(int row, int col, std::uint32_t index);
  // The palette index of `a`, added to the palette when new. Index 0 is the default set.
  std::uint32_t InternAttributes(const CellAttributes& a) { return Intern(a); }
  // The attribute set of a palette index; the default set for an index outside the palette.
  const CellAttributes& PaletteAttributes(std::uint32_t index) const {
    return index < palette_.size() ? palette_[index] : palette_[0];
  }
  std::uint32_t PaletteSize() const { return static_cast<std::uint32_t>(palette_.size()); }
  // The index of palette entry `index` with its text (or background) colour replaced by `c`.
  // Answers are remembered per colour, so a repeated question costs a short search and an
  // array read. An index outside the palette is taken as 0.
  std::uint32_t WithForeground(std::uint32_t index, Colour c) { return Recoloured(index, c, false); }
  std::uint32_t WithBackground(std::uint32_t index, Colour c) { return Recoloured(index, c, true); }

  // Writes out the indices of every row that keeps them by its texts (see GridRow), on the
  // core's threads: a pass about to give most rows colours of their own pays for it once, side
  // by side, instead of row by row. Nothing is told to the observers: no cell changes.
  void WriteOutFollowingRows();

  // Room for `rows` rows in all, so appending them does not move the rows already there.
  void ReserveRows(int rows);
  // Appends one row made of `cells` (cut or filled with empty texts to the column count) and
  // the palette indices `attrs` (empty: all cells default; otherwise cut or filled with 0 to
  // the column count, indices outside the palette become 0). Returns the new row's index.
  int AppendRow(std::vector<CompactText> cells, std::vector<PaletteIndex> attrs = {});
  // The same for a whole row, which may keep its indices by its texts (see GridRow).
  int AppendGridRow(GridRow row);

  // Gives `row` the texts `cells` (moved from; missing ones empty, extra ones ignored) and
  // default attributes, reusing the row's storage: refilling a table of the same size needs
  // no allocation. False out of range.
  bool AssignRow(int row, std::span<CompactText> cells);

  // Takes the rows, columns and cell attributes of `from`, which gets this table's in return;
  // the fixed counts, editability, observers, focus and selection stay with each table (focus
  // and selection cut to the new shape). A table filled off to the side (a load on another
  // thread) becomes the one on screen in one step. Both revisions go up.
  void TakeContents(GridTable& from);

  // Goes up with every change of a text or of the table's shape (colours, formats and states
  // leave it alone), so a result computed from the texts can tell it is still current.
  std::uint64_t TextRevision() const { return text_revision_; }

  // Bytes held by cells and palette; for the benchmarks.
  std::size_t ApproximateBytes() const;

 private:
  using Row = GridRow;
  // Gives a row that keeps its indices by its texts one index per cell, before a cell's text
  // or index changes alone. Writes only that row.
  static void WriteOutIndices(Row& r);
  bool SetAttr(int row, int col, const CellAttributes& a);
  std::uint32_t Intern(const CellAttributes& a);
  std::uint32_t Recoloured(std::uint32_t index, Colour c, bool background);
  void NotifyCells(int r0, int c0, int r1, int c1);
  void NotifyShape();

  // Mutable for RowAttrIndices, which writes out the indices of a row that follows its texts.
  mutable std::vector<Row> rows_;
  std::uint64_t text_revision_ = 0;
  int cols_ = 0;
  int fixed_rows_ = 0;
  int fixed_cols_ = 0;
  int frozen_rows_ = 0;
  int frozen_cols_ = 0;
  bool editable_ = true;
  CellAttributes default_cell_;
  std::vector<CellAttributes> palette_;  // [0] is the default attribute set
  struct AttrHash {
    std::size_t operator()(const CellAttributes& a) const noexcept;
  };
  std::unordered_map<CellAttributes, std::uint32_t, AttrHash> palette_index_;
  // Remembered answers of WithForeground / WithBackground: per colour, palette index -> index.
  struct Recolouring {
    Colour colour;
    bool background;
    std::vector<std::uint32_t> to;  // kNoIndex where not asked yet
  };
  static constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;
  std::vector<Recolouring> recolourings_;
  CellId focus_;
  CellRange selection_;
  int update_depth_ = 0;
  bool shape_dirty_ = false;
  std::vector<GridObserver*> observers_;
};

}  // namespace vorn
