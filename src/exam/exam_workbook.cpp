// Cell rules of the exam workbook and the reading of its two definition sheets.

#include "exam/exam_workbook.h"

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "common/allowed_chars.h"
#include "common/colours.h"
#include "common/grid_table.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "exam/answer_table.h"
#include "exam/paper_definition.h"
#include "xls/xls_sink.h"
#include "xls/xls_source.h"
#include "xls/xls_workbook.h"
#include "xlsx/xlsx_writer.h"

namespace vorn {

std::string ExamNumberText(double value, CellKind kind) {
  std::string text;
  if (kind == CellKind::kInt && value >= INT_MIN && value <= INT_MAX && value == std::trunc(value))
    text = FormatInt(static_cast<int>(value));
  else
    text = FormatRealTrimmed(value);
  return Trim(RemoveSpaces(text));
}

std::string ExamTextCellText(std::string_view utf8) { return Trim(RemoveSpaces(utf8)); }

const std::string& SheetTexts::Text(std::uint32_t row, std::uint32_t col) const {
  static const std::string kNull = "NULL";
  const auto it = cells_.find({row, col});
  return it == cells_.end() ? kNull : it->second;
}

class SheetTextsReader final : public SheetVisitor {
 public:
  SheetTextsReader(SheetTexts& out, std::uint32_t max_columns) : out_(out), max_columns_(max_columns) {}
  bool OnDimensions(std::uint32_t rows, std::uint32_t columns) override {
    out_.rows_ = std::max(out_.rows_, rows);
    out_.cols_ = std::max(out_.cols_, columns);
    return true;
  }
  bool OnNumber(std::uint32_t row, std::uint32_t column, double value, CellKind kind) override {
    return Put(row, column, ExamNumberText(value, kind));
  }
  bool OnText(std::uint32_t row, std::uint32_t column, std::string_view utf8, CellKind) override {
    return Put(row, column, ExamTextCellText(utf8));
  }

 private:
  bool Put(std::uint32_t row, std::uint32_t column, std::string text) {
    out_.rows_ = std::max(out_.rows_, row + 1);
    out_.cols_ = std::max(out_.cols_, column + 1);
    if (column >= max_columns_) return true;
    if (out_.cells_.size() >= kMaxSheetTextCells) {
      too_large = true;
      return false;
    }
    out_.cells_[{row, column}] = std::move(text);
    return true;
  }

 public:
  // A definition sheet of 50,000 items holds a quarter of this; more is a hostile file.
  static constexpr std::size_t kMaxSheetTextCells = std::size_t{1} << 18;
  bool too_large = false;

 private:
  SheetTexts& out_;
  std::uint32_t max_columns_;
};

WorkbookStatus ReadSheetTexts(WorkbookSource& source, std::size_t index, SheetTexts& out,
                              std::uint32_t max_columns) {
  out = SheetTexts();
  SheetTextsReader reader(out, max_columns);
  WorkbookStatus status = source.ReadSheet(index, reader);
  if (reader.too_large) {
    status.error = WorkbookError::kTooLarge;
    status.detail = "too many cells in a definition sheet";
  }
  return status;
}

namespace {

bool IsSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Space removal (item columns only), trimming and, for the question numbers of the header row
// alone, the dash normalisation, in place. Examination numbers, answers and scores keep their
// dashes: 2008-7 stays 2008-7 and a score -0 stays -0.
void NormaliseImported(std::string& t, bool item_column, bool question_number = false) {
  if (item_column && std::find(t.begin(), t.end(), ' ') != t.end()) {
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
  }
  std::size_t b = 0, e = t.size();
  while (b < e && IsSpaceByte(t[b])) ++b;
  while (e > b && IsSpaceByte(t[e - 1])) --e;
  if (b != 0 || e != t.size()) t = t.substr(b, e - b);
  if (t == "NULL") {
    t.clear();
    return;
  }
  if (!question_number) return;
  // One pass looks for both dashes: "－" starts with byte 0xEF (so do a few other characters,
  // which NormaliseSheetText leaves alone).
  const bool dash = std::any_of(t.begin(), t.end(), [](char c) {
    return c == '-' || static_cast<unsigned char>(c) == 0xEF;
  });
  if (dash) t = NormaliseSheetText(t);
}

// A sheet of 65,000 students holds few distinct answers ("A", "BD", 7.5 ...): the imported
// text of an item cell is made once per text (or number) of up to kKeyBytes and then copied;
// a copy of a long text shares its storage, so repeated long answers are kept once.
class ImportMemo {
 public:
  void Number(double value, CellKind kind, std::string& scratch, CompactText& out) {
    std::uint64_t key;
    std::memcpy(&key, &value, sizeof key);
    Lookup(kNumber, key, {}, out, [&] {
      scratch = ExamNumberText(value, kind) ;
      NormaliseImported(scratch, true);
    }, scratch);
  }
  void Text(std::string_view utf8, std::string& scratch, CompactText& out) {
    // A text of up to 7 bytes is its own key (its bytes and its length), compared in one step.
    if (utf8.size() <= CompactText::kInlineCapacity) {
      std::uint64_t key = static_cast<std::uint64_t>(utf8.size()) << 56;
      for (std::size_t i = 0; i < utf8.size(); ++i)
        key |= static_cast<std::uint64_t>(static_cast<unsigned char>(utf8[i])) << (8 * i);
      Lookup(kShortText, key, {}, out, [&] {
        scratch.assign(utf8);
        NormaliseImported(scratch, true);
      }, scratch);
      return;
    }
    if (utf8.size() > kKeyBytes) {
      scratch.assign(utf8);
      NormaliseImported(scratch, true);
      out.Assign(scratch);
      return;
    }
    std::uint64_t key = 1469598103934665603ull;
    for (char c : utf8) key = (key ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    Lookup(kText, key, utf8, out, [&] {
      scratch.assign(utf8);
      NormaliseImported(scratch, true);
    }, scratch);
  }

 private:
  static constexpr int kBits = 12;
  static constexpr std::size_t kKeyBytes = 64;
  static constexpr std::uint8_t kNumber = 1, kText = 2, kShortText = 3;
  struct Entry {
    std::uint8_t kind = 0;  // 0: unused
    std::uint8_t size = 0;
    std::uint64_t key = 0;
    char bytes[kKeyBytes] = {};
    CompactText text;
  };
  template <typename Make>
  void Lookup(std::uint8_t kind, std::uint64_t key, std::string_view bytes, CompactText& out, Make make,
              std::string& scratch) {
    Entry& e = entries_[((key * 0x9E3779B97F4A7C15ull) >> (64 - kBits)) ^ kind];
    if (e.kind == kind && e.key == key && e.size == bytes.size() &&
        (bytes.empty() || std::memcmp(e.bytes, bytes.data(), bytes.size()) == 0)) {
      out = e.text;
      return;
    }
    make();
    out.Assign(scratch);
    e.kind = kind;
    e.key = key;
    e.size = static_cast<std::uint8_t>(bytes.size());
    if (!bytes.empty()) std::memcpy(e.bytes, bytes.data(), bytes.size());
    e.text = out;
  }
  std::vector<Entry> entries_ = std::vector<Entry>(std::size_t{1} << kBits);
};

constexpr TextFormat kImportFormat = TextFormat::kLeft | TextFormat::kWordWrap;
// Columns beyond what any workbook format holds are not taken from a hostile file. Every table
// row is as wide as the widest sheet row, so a sparse sheet with one cell far to the right of
// every row would make each row huge from a few bytes of file: past 16 Mi cells the table may
// hold at most 64 cells for every cell the sheet really has.
constexpr std::uint32_t kMaxAnswerColumns = 16384;
constexpr std::uint64_t kFreeAnswerCells = std::uint64_t{1} << 24;
constexpr std::uint64_t kCellsPerSheetCell = 64;
constexpr std::size_t kListedMismatches = 5;

class AnswerSheetReader final : public SheetVisitor {
 public:
  AnswerSheetReader(GridTable& table, AnswerSheetLoad& load, StudentRowObserver* observer)
      : table_(table), load_(load), memo_(std::make_unique<ImportMemo>()), observer_(observer) {
    CellAttributes imported;
    imported.format = kImportFormat;
    imported_index_ = static_cast<PaletteIndex>(table_.InternAttributes(imported));
    cols_ = static_cast<std::uint32_t>(table_.GetColumnCount());
  }
  // A reader of one block of the sheet, on any thread: it only reads the table (whose width
  // already covers the sheet) and keeps its rows for Adopt, which appends them in block order.
  AnswerSheetReader(GridTable& table, AnswerSheetLoad& load, const AnswerSheetReader& whole,
                    std::unique_ptr<ImportMemo> memo, std::size_t block)
      : table_(table), load_(load), memo_(std::move(memo)), observer_(whole.observer_), block_(block),
        collect_(true) {
    imported_index_ = whole.imported_index_;
    cols_ = whole.cols_;
  }

  // Ends a block reader's last row; its memo goes back for the next block.
  std::unique_ptr<ImportMemo> EndBlock() {
    Flush();
    return std::move(memo_);
  }
  // Takes over the rows of a block reader that read the next rows of the sheet.
  void Adopt(AnswerSheetReader& block) {
    Flush();
    if (!block.header_.empty()) header_ = std::move(block.header_);
    load_.block_first_rows.push_back(table_.GetRowCount());
    for (GridRow& row : block.rows_) {
      table_.AppendGridRow(std::move(row));
      ++load_.students;
    }
    block.rows_ = {};
    last_row_ = std::max(last_row_, block.last_row_);
    cells_read_ += block.cells_read_;
  }

  bool OnDimensions(std::uint32_t rows, std::uint32_t columns) override {
    sheet_rows_ = std::max(sheet_rows_, rows);
    // A stated width beyond an .xls sheet's is taken only from the cells that really are there.
    Widen(std::min<std::uint32_t>(columns, kXlsMaxColumns));
    // Growing the table row by row costs page faults all through a large load.
    if (rows > 1) table_.ReserveRows(kAnswerHeaderRows + static_cast<int>(std::min<std::uint32_t>(rows, 1u << 21)) - 1);
    return true;
  }
  bool OnNumber(std::uint32_t row, std::uint32_t column, double value, CellKind kind) override {
    CompactText* target = Target(row, column);
    if (!target) return !too_large;
    if (row == 0 || column == 0) {
      scratch_ = ExamNumberText(value, kind);
      NormaliseImported(scratch_, row == 0, row == 0);
      target->Assign(scratch_);
    } else {
      memo_->Number(value, kind, scratch_, *target);
    }
    Mark(column, *target);
    return true;
  }
  bool OnText(std::uint32_t row, std::uint32_t column, std::string_view utf8, CellKind) override {
    CompactText* target = Target(row, column);
    if (!target) return !too_large;
    if (row == 0 || column == 0) {
      scratch_.assign(utf8);
      NormaliseImported(scratch_, row == 0, row == 0);
      target->Assign(scratch_);
    } else {
      memo_->Text(utf8, scratch_, *target);
    }
    Mark(column, *target);
    return true;
  }

  bool too_large = false;

  // Ends the last row and fills the EXCEL题号 row.
  void Finish() {
    Flush();
    const int cols = table_.GetColumnCount();
    header_.resize(static_cast<std::size_t>(cols));
    for (int c = 1; c < cols; ++c) {
      const std::string_view text = header_[static_cast<std::size_t>(c)].View();
      if (text.empty()) {
        if (!table_.ItemTextView(kAnswerSheetRow, c).empty()) table_.SetItemText(kAnswerSheetRow, c, "");
        const CellAttributes& a = table_.Attr(kAnswerSheetRow, c);
        if (a.background != kDefaultColour || a.foreground != kDefaultColour) {
          table_.SetItemBkColour(kAnswerSheetRow, c, kDefaultColour);
          table_.SetItemFgColour(kAnswerSheetRow, c, kDefaultColour);
        }
      } else {
        table_.SetCellAttributes(kAnswerSheetRow, c, text, kDefaultColour, kDefaultColour, kImportFormat);
      }
    }
    const std::uint32_t rows = std::max(sheet_rows_, last_row_ + 1);
    load_.empty_rows = rows > 1 ? static_cast<int>(rows - 1) - load_.students : 0;
  }

 private:
  void Widen(std::uint32_t columns) {
    if (columns <= cols_ || collect_) return;
    cols_ = columns;
    table_.SetColumnCount(static_cast<int>(cols_));
  }
  CompactText* Target(std::uint32_t row, std::uint32_t column) {
    if (column >= kMaxAnswerColumns) return nullptr;
    if (row != row_) {
      Flush();
      row_ = row;
    }
    last_row_ = std::max(last_row_, row);
    Widen(column + 1);
    if (column >= cols_) return nullptr;  // a block reader's table is as wide as the sheet
    ++cells_read_;
    const std::uint64_t table_cells = static_cast<std::uint64_t>(load_.students + 1) * cols_;
    if (table_cells > kFreeAnswerCells && table_cells > kCellsPerSheetCell * cells_read_) {
      too_large = true;
      return nullptr;
    }
    std::vector<CompactText>& cells = row == 0 ? header_ : cells_;
    if (cells.size() <= column) cells.resize(cols_);
    return &cells[column];
  }
  void Mark(std::uint32_t column, const CompactText& text) {
    if (row_ == 0 || text.Empty()) return;
    if (attrs_.size() <= column) attrs_.resize(cols_, 0);
    attrs_[column] = imported_index_;
    marked_ = true;
  }
  // A row whose every cell is empty is no student. A student row whose cells with text are the
  // imported ones (every row but where a cell came twice) keeps two indices, not one per cell.
  void Flush() {
    if (row_ == 0 || row_ == kNoRow) return;
    if (marked_) {
      if (observer_) observer_->OnStudentRow(block_, flushed_++, cells_);
      GridRow row{std::move(cells_), {}, 0, imported_index_};
      bool follows = true;
      for (std::size_t c = 0; c < attrs_.size() && follows; ++c) {
        const bool text = c < row.cells.size() && !row.cells[c].Empty();
        follows = attrs_[c] == (text ? imported_index_ : 0);
      }
      for (std::size_t c = attrs_.size(); c < row.cells.size() && follows; ++c) follows = row.cells[c].Empty();
      if (!follows) {
        row.attrs = attrs_;
        row.text_attr = 0;
      }
      if (collect_) {
        rows_.push_back(std::move(row));
      } else {
        table_.AppendGridRow(std::move(row));
      }
      ++load_.students;
      std::fill(attrs_.begin(), attrs_.end(), 0);
      marked_ = false;
    }
    cells_ = std::vector<CompactText>(cols_);
  }

  static constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;
  GridTable& table_;
  AnswerSheetLoad& load_;
  std::unique_ptr<ImportMemo> memo_;
  StudentRowObserver* const observer_;
  const std::size_t block_ = 0;
  std::size_t flushed_ = 0;  // student rows of this reader so far
  std::string scratch_;
  std::vector<CompactText> header_;
  std::vector<CompactText> cells_;
  std::vector<PaletteIndex> attrs_;  // of the row being read; all 0 between rows
  bool marked_ = false;               // the row being read has a cell with text
  PaletteIndex imported_index_ = 0;
  std::uint32_t cols_ = 0;
  const bool collect_ = false;
  std::vector<GridRow> rows_;
  std::uint32_t row_ = kNoRow;
  std::uint32_t last_row_ = 0;
  std::uint32_t sheet_rows_ = 0;
  std::uint64_t cells_read_ = 0;
};

}  // namespace

AnswerSheetLoad ReadAnswerSheet(WorkbookSource& source, std::size_t index, GridTable& table,
                                StudentRowObserver* observer) {
  AnswerSheetLoad load;
  table.BeginUpdate();
  try {
    table.SetRowCount(kAnswerHeaderRows);
    table.SetFixedRowCount(kAnswerHeaderRows);
    table.SetFixedColumnCount(0);
    AnswerSheetReader reader(table, load, observer);
    auto* xls = dynamic_cast<XlsWorkbookSource*>(&source);
    const std::size_t blocks = xls ? xls->BlockCount(index) : 1;
    if (blocks > 1 && xls->PrepareBlocks()) {
      // A large sheet is parsed block by block on the core's threads, then its rows go into
      // the table in block order: the same table as one reader in one pass makes.
      std::uint32_t rows = 0, cols = 0;
      xls->SheetSize(index, &rows, &cols);
      reader.OnDimensions(rows, cols);
      if (observer) observer->OnBlocks(blocks);
      std::vector<AnswerSheetLoad> loads(blocks);
      std::vector<std::unique_ptr<AnswerSheetReader>> parts(blocks);
      // A memo is a few hundred KB: one per thread at work, not one per block.
      std::mutex memo_lock;
      std::vector<std::unique_ptr<ImportMemo>> memos;
      ParallelFor(blocks, 1, [&](std::size_t block, std::size_t, std::size_t) {
        std::unique_ptr<ImportMemo> memo;
        {
          const std::lock_guard<std::mutex> hold(memo_lock);
          if (!memos.empty()) {
            memo = std::move(memos.back());
            memos.pop_back();
          }
        }
        if (!memo) memo = std::make_unique<ImportMemo>();
        parts[block] = std::make_unique<AnswerSheetReader>(table, loads[block], reader, std::move(memo), block);
        loads[block].status = xls->ReadSheetBlock(index, block, *parts[block]);
        memo = parts[block]->EndBlock();
        const std::lock_guard<std::mutex> hold(memo_lock);
        memos.push_back(std::move(memo));
      });
      for (std::size_t block = 0; block < blocks; ++block) {
        reader.Adopt(*parts[block]);
        parts[block].reset();
        if (!loads[block].status.ok()) {
          load.status = loads[block].status;
          break;
        }
      }
      // The block readers' windows and memos were freed on the threads that used them, where
      // they stay resident in each thread's heap unless handed back (a few milliseconds).
      parts.clear();
      parts.shrink_to_fit();
      memos.clear();
      malloc_trim(0);
    } else {
      if (observer) observer->OnBlocks(1);
      load.block_first_rows.push_back(table.GetRowCount());
      load.status = source.ReadSheet(index, reader);
    }
    if (reader.too_large) {
      load.status.error = WorkbookError::kTooLarge;
      load.status.detail = "more answer cells than the table takes";
    }
    reader.Finish();
  } catch (const std::bad_alloc&) {
    load.out_of_memory = true;
  }
  for (int r = 0; r < kAnswerHeaderRows; ++r) table.SetItemText(r, 0, kAnswerHeadings[r]);
  table.EndUpdate();
  // The sheet is matched by position; a header that names another item than its column's key
  // means the answers may sit under the wrong items.
  bool keyed = false;
  for (int c = 1; c < table.GetColumnCount() && !keyed; ++c) keyed = !table.ItemTextView(kAnswerKeyRow, c).empty();
  bool headed = false;
  for (int c = 1; c < table.GetColumnCount() && !headed; ++c) headed = !table.ItemTextView(kAnswerSheetRow, c).empty();
  if (keyed && headed && load.status.ok()) {
    for (int c = 1; c < table.GetColumnCount(); ++c) {
      const std::string_view key = table.ItemTextView(kAnswerKeyRow, c);
      const std::string_view header = table.ItemTextView(kAnswerSheetRow, c);
      // A column without an item is told about on its own.
      if (key.empty() || key == header) continue;
      if (load.header_mismatches.size() < kListedMismatches) load.header_mismatches.push_back(c + 1);
      ++load.header_mismatch_count;
    }
  }
  return load;
}

SaveFormat SaveFormatOfPath(std::string_view path) {
  return path.size() >= 5 && EqualsIgnoreAsciiCase(path.substr(path.size() - 5), ".xlsx") ? SaveFormat::kXlsx
                                                                                         : SaveFormat::kXls;
}

std::string WorkbookPathWithExtension(std::string_view chosen, SaveFormat fallback) {
  if (EndsWithXls(chosen) || SaveFormatOfPath(chosen) == SaveFormat::kXlsx) return std::string(chosen);
  return std::string(chosen) + (fallback == SaveFormat::kXlsx ? ".xlsx" : ".xls");
}

std::unique_ptr<WorkbookSink> CreateWorkbookSink(const std::string& path, SaveFormat format) {
  if (format == SaveFormat::kXlsx) return std::make_unique<XlsxWorkbookSink>(path);
  return std::make_unique<XlsStreamSink>(path);
}

std::string WorkbookSinkErrorText(const WorkbookSink& sink) {
  if (const auto* x = dynamic_cast<const XlsxWorkbookSink*>(&sink)) return x->ErrorText();
  if (const auto* x = dynamic_cast<const XlsSinkBase*>(&sink)) return x->ErrorText();
  return {};
}

SaveFailure WorkbookSinkSaveFailure(WorkbookSink& sink, int error) {
  if (const auto* x = dynamic_cast<const XlsSinkBase*>(&sink))
    if (x->LastSaveFailure().failed()) return x->LastSaveFailure();
  return SaveFailureOfErrno(error == 0 ? EIO : error);
}

std::string WorkbookSinkFailureText(const WorkbookSink& sink, const SaveFailure& failure, int error) {
  const std::string refused = WorkbookSinkErrorText(sink);
  if (!refused.empty() && (error == EINVAL || error == 0)) return refused;
  // A folder of the target's name: the system's "Is a directory" says less than this.
  if (failure.error == EISDIR) return "已有同名的文件夹";
  return SaveFailureText(failure);
}

std::size_t MaxCellTextUnits(SaveFormat format) {
  return format == SaveFormat::kXlsx ? kXlsxMaxTextLength : kXlsMaxTextLength;
}

std::string_view CutToUnits(std::string_view utf8, std::size_t units) {
  if (utf8.size() <= units) return utf8;  // each UTF-8 byte is at most one UTF-16 unit
  std::size_t used = 0, i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t need = len == 4 ? 2 : 1;
    if (used + need > units) break;
    used += need;
    i = std::min(utf8.size(), i + len);
  }
  return utf8.substr(0, i);
}

bool WriteExamCell(WorkbookSink& sink, SaveFormat format, std::uint32_t row, std::uint32_t col,
                   std::string_view text) {
  if (DecimalChars().AllIn(text)) return sink.WriteNumber(row, col, RealValue(text));
  return sink.WriteText(row, col, CutToUnits(text, MaxCellTextUnits(format)));
}

// Each sheet row with a group number
// becomes one item row holding that sheet row's cells; a row without a group number adds no
// row, and its other cells are dropped rather than landing in another item's row.
void LoadItemSheet(const SheetTexts& sheet, GridTable& items, GridTable& groups, int score_col) {
  items.BeginUpdate();
  groups.BeginUpdate();
  items.DeleteNonFixedRows();
  groups.DeleteNonFixedRows();
  const unsigned cols = sheet.ColumnCount();
  for (unsigned r = 1; r < sheet.RowCount(); ++r) {
    std::string group = sheet.Text(r, 0);
    if (group == "NULL") continue;
    if (!group.empty() && group.front() == kInvalidAnswerMark) group.erase(0, 1);
    const int row = items.InsertRow(group);
    if (row < 0) break;
    for (unsigned c = 1; c < cols && c < static_cast<unsigned>(items.GetColumnCount()); ++c) {
      const std::string& text = sheet.Text(r, c);
      if (text != "NULL") items.SetItemText(row, static_cast<int>(c), text);
    }
  }
  // Group rows in ascending group order, with their item counts and single-precision sums.
  struct GroupSum {
    int count = 0;
    float sum = 0.0f;
  };
  std::map<int, GroupSum> sums;
  for (int r = 1; r < items.GetRowCount(); ++r) {
    GroupSum& g = sums[IntValue(items.ItemTextView(r, 0))];
    ++g.count;
    g.sum = static_cast<float>(g.sum + FloatValue(items.ItemTextView(r, score_col)));
  }
  std::map<int, int> group_row;
  for (const auto& [number, g] : sums) {
    const int row = groups.InsertRow(FormatInt(number));
    groups.SetItemText(row, kGroupItemCountCol, FormatInt(g.count));
    groups.SetItemText(row, kGroupTotalCol, Fixed2(g.sum));
    groups.SetItemState(row, kGroupTotalCol, groups.GetItemState(row, kGroupTotalCol) | kStateReadOnly);
    group_row[number] = row;
  }
  // Each item points at its own group's row, also when the sheet lists groups out of order.
  for (int r = 1; r < items.GetRowCount(); ++r)
    items.SetItemData(r, 0, group_row[IntValue(items.ItemTextView(r, 0))]);
  items.EndUpdate();
  groups.EndUpdate();
  items.AutoSize();
  groups.AutoSize();
}

bool EndsWithXls(std::string_view path) {
  return path.size() >= 4 && EqualsIgnoreAsciiCase(path.substr(path.size() - 4), ".xls");
}


std::string ExamCellText(const XlsCell* cell) {
  std::string text;
  if (!cell) return "NULL";
  switch (cell->Kind()) {
    case XlsCellKind::Empty: return "NULL";
    case XlsCellKind::Int: text = FormatInt(cell->AsInt()); break;
    case XlsCellKind::Double: text = FormatRealTrimmed(cell->AsDouble()); break;
    case XlsCellKind::Text: text = NarrowToUtf8(*cell->AsText()); break;
    case XlsCellKind::WideText: text = Utf16ToUtf8(*cell->AsWideText()); break;
  }
  return Trim(RemoveSpaces(text));
}

bool WriteItemSheet(WorkbookSink& sink, SaveFormat format, const GridTable& items) {
  for (int r = 0; r < items.GetRowCount(); ++r) {
    for (int c = 0; c < items.GetColumnCount(); ++c) {
      std::string_view text = c == 0 && r > 0 ? GroupTextOfRow(items, r) : items.ItemTextView(r, c);
      if (!WriteExamCell(sink, format, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c), text))
        return false;
    }
  }
  return true;
}

}  // namespace vorn
