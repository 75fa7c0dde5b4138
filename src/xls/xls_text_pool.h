#pragma once
// Shared cell texts. A workbook interns every cell text in its pool, so 13 million answer cells
// holding "A" or "BD" share a handful of strings; a cell holds one counted reference. The
// reader hands one node per shared string to all cells that use it.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "xls/biff_records.h"
#include "xls/xls_workbook.h"

namespace vorn::xls_detail {

struct NarrowText {
  std::uint32_t refs = 1;
  std::uint32_t mark = 0;  // scratch for the writer: shared-string index + 1
  std::uint16_t pool = 0;  // id of the pool it is interned in; 0 = none
  std::string text;
};

struct WideText {
  std::uint32_t refs = 1;
  std::uint32_t mark = 0;
  std::uint16_t pool = 0;
  std::u16string text;
};

class TextPool {
 public:
  TextPool();
  ~TextPool();
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;

  // Id under which cells find the pool; 0 when the registry is full (cells then keep
  // un-interned texts, which is slower but correct).
  std::uint16_t Id() const { return id_; }
  static TextPool* Lookup(std::uint16_t id);

  // A node holding `text` with one reference added for the caller.
  NarrowText* Intern(std::string_view text);
  WideText* Intern(std::u16string_view text);
  // Called when the last reference to an interned node goes.
  void Forget(NarrowText* node);
  void Forget(WideText* node);

 private:
  struct NarrowHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    std::size_t operator()(const NarrowText* n) const { return (*this)(std::string_view(n->text)); }
  };
  struct NarrowEq {
    using is_transparent = void;
    static std::string_view V(std::string_view s) { return s; }
    static std::string_view V(const NarrowText* n) { return n->text; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const { return V(a) == V(b); }
  };
  struct WideHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view s) const {
      return std::hash<std::u16string_view>{}(s);
    }
    std::size_t operator()(const WideText* n) const { return (*this)(std::u16string_view(n->text)); }
  };
  struct WideEq {
    using is_transparent = void;
    static std::u16string_view V(std::u16string_view s) { return s; }
    static std::u16string_view V(const WideText* n) { return n->text; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const { return V(a) == V(b); }
  };

  NarrowText* InternSlow(std::string_view text);
  WideText* InternSlow(std::u16string_view text);
  template <class Node>
  struct CacheEntry {
    std::uint64_t key = 0;
    std::uint8_t length = 0;
    Node* node = nullptr;
  };

  std::uint16_t id_ = 0;
  CacheEntry<NarrowText> narrowCache_[256];
  CacheEntry<WideText> wideCache_[256];
  std::unordered_set<NarrowText*, NarrowHash, NarrowEq> narrow_;
  std::unordered_set<WideText*, WideHash, WideEq> wide_;
};

inline void AddRef(NarrowText* n) { ++n->refs; }
inline void AddRef(WideText* n) { ++n->refs; }
void Release(NarrowText* n) noexcept;
void Release(WideText* n) noexcept;

}  // namespace vorn::xls_detail

namespace vorn {

// Direct access for the stream reader and writer, which fill and walk millions of cells.
struct XlsCellAccess {
  // Makes `cell` a text cell holding `node`, adding a reference.
  static void SetShared(XlsCell& cell, xls_detail::NarrowText* node) {
    xls_detail::AddRef(node);
    if (!cell.IsEmpty()) cell.Release();
    cell.kind_ = XlsCellKind::Text;
    cell.narrow_ = node;
  }
  static void SetShared(XlsCell& cell, xls_detail::WideText* node) {
    xls_detail::AddRef(node);
    if (!cell.IsEmpty()) cell.Release();
    cell.kind_ = XlsCellKind::WideText;
    cell.wide_ = node;
  }
  static xls_detail::NarrowText* Narrow(const XlsCell& c) { return c.narrow_; }
  static xls_detail::WideText* Wide(const XlsCell& c) { return c.wide_; }
  static std::int32_t IntValue(const XlsCell& c) { return c.int_; }
  static double DoubleValue(const XlsCell& c) { return c.double_; }
};

struct XlsSheetAccess {
  static xls_detail::TextPool* Pool(XlsWorkbook& book) { return book.pool_.get(); }
  // Sets the size recorded in the file (clamped to the format's limits).
  static void SetSize(XlsWorksheet& sheet, std::uint32_t rows, std::uint32_t cols);
  // Appends a sheet with this BOUNDSHEET entry, without checking its name.
  static XlsWorksheet* AppendSheet(XlsWorkbook& book, BiffBoundSheet entry);
  // The stored cells of a row, created empty when missing. The vector stays where it is.
  static std::vector<XlsCell>& Row(XlsWorksheet& sheet, unsigned row);
  // A new empty cell at the end of `cells` (the row `row` of `sheet`), whose last cell lies
  // left of `col`.
  static XlsCell& Append(XlsWorksheet& sheet, std::vector<XlsCell>& cells, unsigned row, unsigned col) {
    XlsCell& c = cells.emplace_back();
    c.column_ = static_cast<std::uint8_t>(col);
    c.pool_ = sheet.pool_;
    if (row >= sheet.rowCount_) sheet.rowCount_ = row + 1;
    if (col >= sheet.columnCount_) sheet.columnCount_ = col + 1;
    return c;
  }
  static const auto& Rows(const XlsWorksheet& sheet) { return sheet.rows_; }
};

}  // namespace vorn
