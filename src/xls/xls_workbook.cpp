/*
 * Implements the in-memory workbook: cells, sheets, the sheet list, and the pool that lets equal
 * texts share one counted node. A cell that receives a text finds its pool through a 16-bit id,
 * interns the text there and gives its reference back through Release, which makes the pool forget
 * a node before it is deleted. Sheets keep their rows in an ordered map, with the cells of a row
 * in a vector sorted by column, so filling from top left to bottom right mostly appends. The
 * workbook holds two parallel lists, the sheets and their name entries in the globals, which must
 * change together. Opening empties the workbook, takes the "Workbook" stream out of the compound
 * file and has the BIFF reader fill the sheets; saving runs the opposite way.
 */
#include "xls/xls_workbook.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "common/text.h"
#include "xls/biff_reader.h"
#include "xls/biff_records.h"
#include "xls/biff_writer.h"
#include "xls/cfb_file.h"
#include "xls/xls_text_pool.h"

namespace vorn {

const char* XlsErrorText(XlsError error) {
  switch (error) {
    case XlsError::None: return "";
    case XlsError::CannotOpen: return "无法打开文件";
    case XlsError::NotCompoundFile: return "不是EXCEL 97-2003工作簿文件";
    case XlsError::UnsupportedFormat: return "不支持的复合文件格式";
    case XlsError::CorruptContainer: return "文件已损坏：扇区编号或大小超出文件";
    case XlsError::CyclicChain: return "文件已损坏：扇区链或目录循环";
    case XlsError::NoWorkbookStream: return "文件中没有工作簿数据";
    case XlsError::CannotCreate: return "无法在目标文件夹中创建文件";
    case XlsError::WriteFailed: return "写入文件失败，原文件未改动";
    case XlsError::BadSheetIndex: return "工作表序号无效";
    case XlsError::BadSheetName: return "工作表名称为空或超过31个字符";
    case XlsError::SheetNameTaken: return "工作表名称已存在";
    case XlsError::DamagedChain: return "文件已损坏：扇区链断开、超出文件或与其他数据交叉";
    case XlsError::ReadOnlyFile: return "文件是只读的";
  }
  // Reached by a value that no case above names, such as a number cast to the enum.
  return "未知错误";
}

// ---- text pool ----------------------------------------------------------------------------

namespace xls_detail {
namespace {
// Cells find their workbook's pool through a 16-bit id, which keeps a cell at 16 bytes.
TextPool* g_pools[65536];
// Held while a pool claims or gives back its slot, and guards the hint as well; Lookup reads a
// slot without it.
std::mutex g_poolsMutex;
// The id the next pool tries first, kept within 1 to 65535.
std::uint32_t g_poolHint = 1;
}  // namespace

// Takes the first free id from the hint on, going round once. Id 0 is never handed out, since it
// means "no pool". With the hint at 65535 the ids tried are 65535, 1, 2 and so on; taking 65535
// sets the hint back to 1, taking 7 sets it to 8. Moving the hint on keeps a freed id out of use
// until the search comes round to it again. If all slots are taken, id_ stays 0.
TextPool::TextPool() {
  std::lock_guard<std::mutex> lock(g_poolsMutex);
  for (std::uint32_t n = 0; n < 65535; ++n) {
    std::uint32_t id = 1 + (g_poolHint - 1 + n) % 65535;
    if (!g_pools[id]) {
      g_pools[id] = this;
      id_ = static_cast<std::uint16_t>(id);
      g_poolHint = id % 65535 + 1;
      break;
    }
  }
}

// Deletes no nodes: the sets hold no reference of their own, and a node goes when its last cell
// releases it. With pool set to 0, that later release no longer looks for this pool.
TextPool::~TextPool() {
  // Texts still referenced by cells that outlive the workbook (copies) become stand-alone.
  for (NarrowText* n : narrow_) n->pool = 0;
  for (WideText* n : wide_) n->pool = 0;
  // A pool that got no id has no slot to clear.
  if (id_) {
    std::lock_guard<std::mutex> lock(g_poolsMutex);
    g_pools[id_] = nullptr;
  }
}

// Slot 0 is never filled, so id 0 gives null.
TextPool* TextPool::Lookup(std::uint16_t id) { return g_pools[id]; }

namespace {
// Short texts ("A", "BD", "ABCD") make up most cells of an answer sheet; they are found by a
// packed key (characters and length) in a small direct-mapped table before the hash set.
bool ShortKey(std::string_view t, std::uint64_t* key, std::uint8_t* len) {
  // The key has room for 8 bytes, the first in the lowest position: "AB" gives key 0x4241 and
  // length 2. The length is needed as well, because "A" and "A" followed by a zero byte both give
  // 0x41. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the
  // positions above them.
  if (t.size() > 8) return false;
  std::uint64_t k = 0;
  for (std::size_t i = 0; i < t.size(); ++i) k |= static_cast<std::uint64_t>(static_cast<unsigned char>(t[i])) << (8 * i);
  *key = k;
  *len = static_cast<std::uint8_t>(t.size());
  return true;
}
bool ShortKey(std::u16string_view t, std::uint64_t* key, std::uint8_t* len) {
  // As above with 16 bits a unit, so at most 4 units fit: u"AB" gives 0x00420041 and length 2.
  if (t.size() > 4) return false;
  std::uint64_t k = 0;
  for (std::size_t i = 0; i < t.size(); ++i) k |= static_cast<std::uint64_t>(t[i]) << (16 * i);
  *key = k;
  *len = static_cast<std::uint8_t>(t.size());
  return true;
}
std::size_t Slot(std::uint64_t key, std::uint8_t len) {
  // Multiplicative hashing: the product wraps at 64 bits and its top 8 bits choose the entry,
  // giving 0 to 255. The 8 must stay in step with the 256 entries of the cache tables.
  return ((key + len) * 0x9E3779B97F4A7C15ull) >> (64 - 8);
}

template <class Cache, class Node>
void Uncache(Cache& cache, Node* node) {
  std::uint64_t key;
  std::uint8_t len;
  // A text too long for a key was never put in the cache. The slot is worked out again from the
  // node's text, so the text must not change while the node is interned.
  if (!ShortKey(node->text, &key, &len)) return;
  auto& e = cache[Slot(key, len)];
  // Another text with the same slot may have replaced this node since, and its entry must stay.
  // Leaving this node's own entry behind would let a later Intern hand out a deleted node.
  if (e.node == node) e = {};
}

// Looks in the cache first and falls back to `slow`, which searches the hash set. Either way the
// returned node carries one reference for the caller. The cache itself counts no reference; Forget
// clears the entry when the node goes.
template <class Cache, class View, class Slow>
auto InternCached(Cache& cache, View text, Slow slow) {
  std::uint64_t key = 0;
  std::uint8_t len = 0;
  const bool isShort = ShortKey(text, &key, &len);
  if (isShort) {
    const auto& e = cache[Slot(key, len)];
    // The node test matters for the empty text: its key and length are both 0, just like those of
    // an unused entry.
    if (e.node && e.key == key && e.length == len) {
      AddRef(e.node);
      return e.node;
    }
  }
  auto* n = slow(text);
  // The latest text takes the slot. One that is pushed out is still found through the set, only
  // more slowly.
  if (isShort) cache[Slot(key, len)] = {key, len, n};
  return n;
}

// The node of `nodes` holding `text` with one more reference, or a new one interned there.
template <class Node, class Set, class View>
Node* FindOrInsert(Set& nodes, View text, std::uint16_t pool) {
  // The transparent hash and comparison allow a search by view, without building a node first.
  auto it = nodes.find(text);
  if (it != nodes.end()) {
    AddRef(*it);
    return *it;
  }
  // A new node starts with refs at 1, and that one belongs to the caller; the set adds none.
  auto* n = new Node;
  // The text has to be in place before the insert, because the set hashes it.
  n->text.assign(text);
  n->pool = pool;
  nodes.insert(n);
  return n;
}

template <class Node>
void ReleaseNode(Node* n) noexcept {
  // The count is a plain integer, so two threads must not add or drop references to the same node
  // at the same time.
  if (--n->refs) return;
  // Forget must come before the delete, since both the cache and the set read the node's text to
  // find it. A node with pool 0 stands alone and is simply deleted.
  if (n->pool)
    if (TextPool* p = TextPool::Lookup(n->pool)) p->Forget(n);
  delete n;
}
}  // namespace

void TextPool::Forget(NarrowText* node) {
  Uncache(narrowCache_, node);
  // The set finds the node by hashing and comparing its text, which is enough because it holds one
  // node per text.
  narrow_.erase(node);
}

void TextPool::Forget(WideText* node) {
  Uncache(wideCache_, node);
  wide_.erase(node);
}

NarrowText* TextPool::Intern(std::string_view text) {
  return InternCached(narrowCache_, text, [this](std::string_view t) { return InternSlow(t); });
}

WideText* TextPool::Intern(std::u16string_view text) {
  return InternCached(wideCache_, text, [this](std::u16string_view t) { return InternSlow(t); });
}

// Stores id_ in a new node so that its last Release finds the way back to this pool.
NarrowText* TextPool::InternSlow(std::string_view text) { return FindOrInsert<NarrowText>(narrow_, text, id_); }

WideText* TextPool::InternSlow(std::u16string_view text) { return FindOrInsert<WideText>(wide_, text, id_); }

void Release(NarrowText* n) noexcept { ReleaseNode(n); }

void Release(WideText* n) noexcept { ReleaseNode(n); }
}  // namespace xls_detail

// ---- XlsCell ------------------------------------------------------------------------------

XlsCell::XlsCell(const XlsCell& o) noexcept
    : kind_(o.kind_), column_(o.column_), pool_(o.pool_), int_(o.int_), double_(o.double_) {
  // Copying int_ and double_ has already carried the text pointer over, so only the count is
  // missing.
  if (kind_ == XlsCellKind::Text) xls_detail::AddRef(narrow_);
  if (kind_ == XlsCellKind::WideText) xls_detail::AddRef(wide_);
}

XlsCell::XlsCell(XlsCell&& o) noexcept
    : kind_(o.kind_), column_(o.column_), pool_(o.pool_), int_(o.int_), double_(o.double_) {
  // The reference changes hands without being counted; the emptied source then has nothing left to
  // release.
  o.kind_ = XlsCellKind::Empty;
}

XlsCell& XlsCell::operator=(const XlsCell& o) noexcept {
  if (this == &o) return *this;
  // The copy takes its own reference, and the move assignment passes it on while leaving this
  // cell's column and pool alone.
  XlsCell copy(o);
  *this = std::move(copy);
  return *this;
}

// Assignment moves the value only: a cell keeps its column and its workbook.
XlsCell& XlsCell::operator=(XlsCell&& o) noexcept {
  // Without this test a cell moved onto itself would release its text and end up empty.
  if (this == &o) return *this;
  Release();
  kind_ = o.kind_;
  int_ = o.int_;
  double_ = o.double_;
  o.kind_ = XlsCellKind::Empty;
  return *this;
}

void XlsCell::Release() noexcept {
  if (kind_ == XlsCellKind::Text) xls_detail::Release(narrow_);
  else if (kind_ == XlsCellKind::WideText) xls_detail::Release(wide_);
  // Marking the cell empty makes a second Release harmless. The number fields keep their old bits,
  // which Clear resets.
  kind_ = XlsCellKind::Empty;
}

xls_detail::TextPool* XlsCell::Pool() const noexcept {
  return pool_ ? xls_detail::TextPool::Lookup(pool_) : nullptr;
}

std::int32_t XlsCell::AsInt() const noexcept {
  if (kind_ == XlsCellKind::Int) return int_;
  if (kind_ == XlsCellKind::Double) {
    // Rounds toward zero: 2.9 gives 2 and -2.9 gives -2.
    const double t = std::trunc(double_);
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(t)) return 0;
    // Values beyond the range are held at its ends before the cast, since converting a double that
    // does not fit is undefined.
    if (t >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (t <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
  }
  // Texts and empty cells count as 0; digits in a text are not parsed.
  return 0;
}

double XlsCell::AsDouble() const noexcept {
  if (kind_ == XlsCellKind::Double) return double_;
  if (kind_ == XlsCellKind::Int) return int_;
  return 0.0;
}

const std::string* XlsCell::AsText() const noexcept {
  return kind_ == XlsCellKind::Text ? &narrow_->text : nullptr;
}

const std::u16string* XlsCell::AsWideText() const noexcept {
  return kind_ == XlsCellKind::WideText ? &wide_->text : nullptr;
}

namespace {
// A node holding `text` for a cell: interned in the workbook's pool, or on its own for a cell
// without one.
template <class Node, class View>
Node* TextNode(xls_detail::TextPool* pool, View text) {
  // In both cases the caller receives one reference: Intern adds it, and a new node starts with
  // it.
  if (pool) return pool->Intern(text);
  auto* node = new Node;
  node->text.assign(text);
  return node;
}
}  // namespace

bool XlsCell::SetText(std::string_view bytes) {
  // Refused before anything changes, so the cell keeps its old value.
  if (bytes.size() > kXlsMaxTextLength) return false;
  // An empty text is stored as an empty cell, so no text cell made here holds an empty string.
  if (bytes.empty()) {
    Clear();
    return true;
  }
  // The new node is fetched before the old one is released: `bytes` may point into this cell's own
  // text, which Release could free.
  xls_detail::NarrowText* node = TextNode<xls_detail::NarrowText>(Pool(), bytes);
  Release();
  kind_ = XlsCellKind::Text;
  narrow_ = node;
  return true;
}

bool XlsCell::SetWideText(std::u16string_view text) {
  // The limit counts UTF-16 units here, and bytes in SetText.
  if (text.size() > kXlsMaxTextLength) return false;
  if (text.empty()) {
    Clear();
    return true;
  }
  // Fetched before Release for the same reason as in SetText.
  xls_detail::WideText* node = TextNode<xls_detail::WideText>(Pool(), text);
  Release();
  kind_ = XlsCellKind::WideText;
  wide_ = node;
  return true;
}

void XlsCell::Clear() noexcept {
  Release();
  int_ = 0;
  double_ = 0.0;
}

// ---- XlsWorksheet -------------------------------------------------------------------------

std::vector<XlsCell>& XlsWorksheet::RowFor(unsigned row) {
  // Repeated calls for one row, as when a row is filled cell by cell, skip the map search.
  if (lastRow_ != rows_.end() && lastRow_->first == row) return lastRow_->second;
  // A row below all existing ones goes in at the end with a hint, so rows that arrive in ascending
  // order need no search. For other rows try_emplace keeps the cells of a row that is already
  // there.
  if (rows_.empty() || std::prev(rows_.end())->first < row)
    lastRow_ = rows_.emplace_hint(rows_.end(), row, std::vector<XlsCell>{});
  else
    lastRow_ = rows_.try_emplace(row).first;
  return lastRow_->second;
}

// Returns the cell, creating it when missing, or null outside the format's limits. Adding another
// cell to the same row can move the row's storage, so the returned pointer must not be kept across
// that.
XlsCell* XlsWorksheet::CellAt(unsigned row, unsigned column) {
  if (row >= kXlsMaxRows || column >= kXlsMaxColumns) return nullptr;
  std::vector<XlsCell>& cells = RowFor(row);
  XlsCell* cell;
  // Cells arriving from left to right are appended without a search.
  if (cells.empty() || cells.back().column_ < column) {
    cell = &cells.emplace_back();
  } else {
    auto it = std::lower_bound(cells.begin(), cells.end(), column,
                               [](const XlsCell& c, unsigned col) { return c.column_ < col; });
    if (it != cells.end() && it->column_ == column) return &*it;
    // Shift the cells right of the new one by hand: assignment leaves columns in place.
    const std::size_t at = static_cast<std::size_t>(it - cells.begin());
    // Makes room at the end, then moves cells right from the back. Inserting column 4 into columns
    // 2, 5, 7 gives at = 1: 7 moves to place 3, 5 to place 2, and place 1 is left empty. It still
    // carries column 5 until the assignment after the branch sets it to 4.
    cells.emplace_back();
    for (std::size_t k = cells.size() - 1; k > at; --k) {
      cells[k] = std::move(cells[k - 1]);
      cells[k].column_ = cells[k - 1].column_;
    }
    cell = &cells[at];
  }
  cell->column_ = static_cast<std::uint8_t>(column);
  cell->pool_ = pool_;
  // The size is one past the furthest cell and only grows here: a cell at row 4, column 2 makes it
  // at least 5 by 3.
  if (row >= rowCount_) rowCount_ = row + 1;
  if (column >= columnCount_) columnCount_ = column + 1;
  return cell;
}

// Unlike CellAt, creates neither the row nor the cell. The binary search relies on the row being
// sorted by column.
const XlsCell* XlsWorksheet::FindCell(unsigned row, unsigned column) const {
  auto r = rows_.find(row);
  if (r == rows_.end()) return nullptr;
  const auto& cells = r->second;
  auto it = std::lower_bound(cells.begin(), cells.end(), column,
                             [](const XlsCell& c, unsigned col) { return c.column_ < col; });
  return it != cells.end() && it->column_ == column ? &*it : nullptr;
}

// The span holds stored cells only, so a position in it is not a column number. It is empty for a
// row that was never created.
std::span<const XlsCell> XlsWorksheet::RowCells(unsigned row) const {
  auto r = rows_.find(row);
  if (r == rows_.end()) return {};
  return std::span<const XlsCell>(r->second);
}

void XlsWorksheet::ForEachRow(
    const std::function<void(unsigned, std::span<const XlsCell>)>& fn) const {
  // Goes through the rows from top to bottom. A row that was created but never given a cell is
  // skipped.
  for (const auto& [row, cells] : rows_)
    if (!cells.empty()) fn(row, std::span<const XlsCell>(cells));
}

void XlsWorksheet::ClearAll() {
  rows_.clear();
  // clear() invalidates the remembered iterator, and RowFor would dereference it on the next call.
  lastRow_ = rows_.end();
  rowCount_ = 0;
  columnCount_ = 0;
}

void XlsSheetAccess::SetSize(XlsWorksheet& sheet, std::uint32_t rows, std::uint32_t cols) {
  // The stated size is cut to the limits and can only enlarge the sheet: with a cell in row 12, a
  // stated 10 rows leaves the count at 13.
  sheet.rowCount_ = std::max(sheet.rowCount_, std::min<std::uint32_t>(rows, kXlsMaxRows));
  sheet.columnCount_ = std::max(sheet.columnCount_, std::min<std::uint32_t>(cols, kXlsMaxColumns));
}

XlsWorksheet* XlsSheetAccess::AppendSheet(XlsWorkbook& book, BiffBoundSheet entry) {
  std::unique_ptr<XlsWorksheet> sheet(
      new XlsWorksheet(&book, static_cast<unsigned>(book.sheets_.size()), book.poolId_));
  XlsWorksheet* result = sheet.get();
  book.globals_->sheets.push_back(std::move(entry));
  book.sheets_.push_back(std::move(sheet));
  return result;
}

std::vector<XlsCell>& XlsSheetAccess::Row(XlsWorksheet& sheet, unsigned row) {
  return sheet.RowFor(row);
}

// ---- XlsWorkbook --------------------------------------------------------------------------

namespace {
// Widens byte by byte without a code page, so byte 0xC4 becomes U+00C4. The result serves to
// compare and measure names, and a two-byte character counts as two units in it.
std::u16string WideForm(std::string_view narrow) {
  std::u16string w;
  w.reserve(narrow.size());
  for (char c : narrow) w.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return w;
}

// Brings both kinds of name to one form, so a narrow "Sheet1" and a wide one count as the same
// name.
std::u16string WideForm(const ShortString& s) { return s.wide ? s.text : WideForm(s.narrow); }
}  // namespace

XlsWorkbook::XlsWorkbook()
    : pool_(std::make_unique<xls_detail::TextPool>()),
      globals_(std::make_unique<BiffGlobals>(BiffGlobals::Default())) {
  // Sheets pass this id on to their cells, which find the pool by it.
  poolId_ = pool_->Id();
}

XlsWorkbook::~XlsWorkbook() {
  // Cells release their texts into the pool, so the sheets go first.
  sheets_.clear();
}

// The pool and its id stay, so sheets added afterwards intern in the same pool.
void XlsWorkbook::Reset() {
  sheets_.clear();
  *globals_ = BiffGlobals{};
}

// A sheet stores its own position, which goes stale when another is inserted before it.
void XlsWorkbook::Renumber() {
  for (unsigned i = 0; i < sheets_.size(); ++i) sheets_[i]->index_ = i;
}

XlsWorksheet* XlsWorkbook::SheetAt(unsigned index) {
  return index < sheets_.size() ? sheets_[index].get() : nullptr;
}

const XlsWorksheet* XlsWorkbook::SheetAt(unsigned index) const {
  return index < sheets_.size() ? sheets_[index].get() : nullptr;
}

const std::u16string* XlsWorkbook::SheetNameW(unsigned index) const {
  if (index >= sheets_.size()) return nullptr;
  const ShortString& n = globals_->sheets[index].name;
  // For a valid index exactly one of SheetNameW and SheetNameA returns a name, depending on how it
  // is stored.
  return n.wide ? &n.text : nullptr;
}

const std::string* XlsWorkbook::SheetNameA(unsigned index) const {
  if (index >= sheets_.size()) return nullptr;
  const ShortString& n = globals_->sheets[index].name;
  return n.wide ? nullptr : &n.narrow;
}

std::string XlsWorkbook::SheetNameUtf8(unsigned index) const {
  if (index >= sheets_.size()) return {};
  const ShortString& n = globals_->sheets[index].name;
  return n.wide ? Utf16ToUtf8(n.text) : NarrowToUtf8(n.narrow);
}

// `except` is the index of a sheet to leave out; -1 matches none, so all names are compared.
bool XlsWorkbook::NameTaken(std::u16string_view wideForm, int except) const {
  for (unsigned i = 0; i < globals_->sheets.size(); ++i)
    if (static_cast<int>(i) != except && WideForm(globals_->sheets[i].name) == wideForm)
      return true;
  return false;
}

bool XlsWorkbook::RenameSheet(unsigned index, std::u16string_view name) {
  // The comma operator records the error and then yields false. All checks come before the first
  // change, so a refused name leaves the sheet as it was.
  if (index >= sheets_.size()) return error_ = XlsError::BadSheetIndex, false;
  if (name.empty() || name.size() > kXlsMaxSheetNameLength)
    return error_ = XlsError::BadSheetName, false;
  if (NameTaken(name, -1)) return error_ = XlsError::SheetNameTaken, false;
  ShortString& n = globals_->sheets[index].name;
  n.wide = true;
  n.text.assign(name);
  // `wide` decides which field counts; the other is emptied so that no old name lingers in it.
  n.narrow.clear();
  error_ = XlsError::None;
  return true;
}

bool XlsWorkbook::RenameSheet(unsigned index, std::string_view name) {
  if (index >= sheets_.size()) return error_ = XlsError::BadSheetIndex, false;
  // The limit counts bytes for a narrow name.
  if (name.empty() || name.size() > kXlsMaxSheetNameLength)
    return error_ = XlsError::BadSheetName, false;
  if (NameTaken(WideForm(name), -1)) return error_ = XlsError::SheetNameTaken, false;
  ShortString& n = globals_->sheets[index].name;
  n.wide = false;
  n.narrow.assign(name);
  n.text.clear();
  error_ = XlsError::None;
  return true;
}

// Both InsertSheet forms end here. `wideForm` is used for the checks whatever the kind of name;
// `narrow` is what gets stored when `wide` is false.
XlsWorksheet* XlsWorkbook::InsertSheetImpl(std::u16string_view wideForm, bool wide,
                                           std::string_view narrow, int position) {
  if (position < -1 || position > static_cast<int>(sheets_.size()))
    return error_ = XlsError::BadSheetIndex, nullptr;
  if (wideForm.empty() || wideForm.size() > kXlsMaxSheetNameLength)
    return error_ = XlsError::BadSheetName, nullptr;
  if (NameTaken(wideForm, -1)) return error_ = XlsError::SheetNameTaken, nullptr;
  // -1 appends, and so does the current sheet count; other positions put the sheet before the one
  // now there.
  const std::size_t at = position < 0 ? sheets_.size() : static_cast<std::size_t>(position);
  BiffBoundSheet bs;
  bs.name.wide = wide;
  if (wide)
    bs.name.text.assign(wideForm);
  else
    bs.name.narrow.assign(narrow);
  std::unique_ptr<XlsWorksheet> sheet(new XlsWorksheet(this, static_cast<unsigned>(at), poolId_));
  XlsWorksheet* result = sheet.get();
  // Inserted at the same place in both lists, so names and sheets stay paired.
  globals_->sheets.insert(globals_->sheets.begin() + static_cast<std::ptrdiff_t>(at), std::move(bs));
  sheets_.insert(sheets_.begin() + static_cast<std::ptrdiff_t>(at), std::move(sheet));
  // The sheets behind the new one have moved up by one.
  Renumber();
  error_ = XlsError::None;
  return result;
}

XlsWorksheet* XlsWorkbook::InsertSheet(std::u16string_view name, int position) {
  return InsertSheetImpl(name, true, {}, position);
}

XlsWorksheet* XlsWorkbook::InsertSheet(std::string_view name, int position) {
  // The temporary wide form lives until the call returns, so the view of it stays valid
  // throughout.
  return InsertSheetImpl(WideForm(name), false, name, position);
}

XlsWorksheet* XlsWorkbook::AppendDefaultSheet(int position) {
  if (position < -1 || position > static_cast<int>(sheets_.size()))
    return error_ = XlsError::BadSheetIndex, nullptr;
  // Starts at the sheet count plus one and moves on while the name is taken: with two sheets, one
  // of them called "Sheet3", the new one becomes "Sheet4".
  for (unsigned long k = sheets_.size() + 1;; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "Sheet%lu", k);
    if (!NameTaken(WideForm(name), -1)) return InsertSheet(std::string_view(name), position);
  }
}

void XlsWorkbook::CreateBlank(unsigned count) {
  // The defaults replace the globals before any sheet is inserted, because the name entries live
  // in them.
  Reset();
  *globals_ = BiffGlobals::Default();
  error_ = XlsError::None;
  // Inserted whatever the count, so a count of 0 still gives one sheet; a count of 3 gives Sheet1,
  // Sheet2 and Sheet3.
  InsertSheet(std::string_view("Sheet1"));
  for (unsigned i = 1; i < count; ++i) AppendDefaultSheet(-1);
}

bool XlsWorkbook::OpenFile(const std::string& path) {
  // The old contents go first, so a failed open leaves an empty workbook, not the previous one.
  Reset();
  CfbFile cfb;
  const bool opened = cfb.Open(path);
  openFailure_ = cfb.OpenFailure();
  if (!opened) {
    error_ = cfb.LastError();
    return false;
  }
  return Open(cfb);
}

bool XlsWorkbook::OpenMemory(const void* data, std::size_t size) {
  Reset();
  // Clears the detail an earlier OpenFile may have left.
  openFailure_ = {};
  CfbFile cfb;
  if (!cfb.OpenMemory(static_cast<const std::uint8_t*>(data), size)) {
    error_ = cfb.LastError();
    return false;
  }
  return Open(cfb);
}

bool XlsWorkbook::Open(CfbFile& cfb) {
  std::unique_ptr<ByteSource> source = cfb.OpenStream("Workbook");
  if (!source) {
    // An error from the container takes precedence; without one, the stream is simply not there.
    error_ = cfb.LastError() == XlsError::None ? XlsError::NoWorkbookStream : cfb.LastError();
    return false;
  }
  if (source->Size() == 0) {
    error_ = XlsError::NoWorkbookStream;
    return false;
  }
  XlsError error = XlsError::None;
  if (!ReadBiffStream(*source, *this, &error)) {
    error_ = error;
    // The reader may have added sheets before it failed, and those must not remain.
    Reset();
    return false;
  }
  Renumber();
  error_ = XlsError::None;
  return true;
}

std::vector<std::uint8_t> XlsWorkbook::BuildStream() {
  std::vector<std::uint8_t> stream;
  BuildWorkbookStream(*this, stream);
  return stream;
}

std::vector<std::uint8_t> XlsWorkbook::SaveToMemory() {
  std::vector<std::uint8_t> stream;
  // An empty result tells the caller that the stream could not be built.
  if (!BuildWorkbookStream(*this, stream)) return {};
  CfbFile cfb;
  cfb.Create();
  cfb.MakeStream("Workbook");
  cfb.WriteStream("Workbook", std::move(stream));
  return cfb.SaveToMemory();
}

bool XlsWorkbook::SaveToFile(const std::string& path) {
  // Cleared first, so that any detail found afterwards belongs to this call.
  saveFailure_ = {};
  std::vector<std::uint8_t> stream;
  CfbFile cfb;
  cfb.Create();
  // The stream is built and placed in the container in memory; a failure up to here returns before
  // SaveAs, the first call that is given the path.
  if (!BuildWorkbookStream(*this, stream) || cfb.MakeStream("Workbook") != cfb::kOk ||
      cfb.WriteStream("Workbook", std::move(stream)) != cfb::kOk) {
    error_ = XlsError::WriteFailed;
    return false;
  }
  if (!cfb.SaveAs(path)) {
    error_ = cfb.LastError();
    saveFailure_ = cfb.LastSaveFailure();
    return false;
  }
  error_ = XlsError::None;
  return true;
}

}  // namespace vorn
