#include "xls/xls_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include "common/sheet_names.h"
#include "common/text.h"
#include "xls/biff_records.h"
#include "xls/biff_writer.h"
#include "xls/cfb_file.h"

namespace vorn {

static_assert(kXlsMaxSheetNameLength == kMaxSheetNameLength);

namespace {

constexpr const char* kFinishedText = "工作簿已写完";
constexpr const char* kBeyondSheetText = "超出工作表范围: .xls工作表最多65536行、256列";

// The range is checked before the conversion: a value beyond 32 bits stays a real.
bool IsIntCell(double value) {
  return value == std::trunc(value) && value >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
         value <= static_cast<double>(std::numeric_limits<std::int32_t>::max());
}

}  // namespace

// ---- XlsSinkBase --------------------------------------------------------------------------

bool XlsSinkBase::Fail(std::string reason, int errnoValue) {
  if (error_.empty()) {
    error_ = std::move(reason);
    errno_ = errnoValue ? errnoValue : EIO;
  }
  return false;
}

bool XlsSinkBase::CheckSheet(std::string_view utf8Name, std::u16string& wide) {
  if (!error_.empty()) return false;
  if (finished_) return Fail(kFinishedText, EINVAL);
  wide = Utf8ToUtf16(utf8Name);
  std::string stored = Utf16ToUtf8(wide);  // invalid bytes as U+FFFD, as the sheet will hold it
  std::string problem = SheetNameProblem(stored, names_);
  if (!problem.empty()) return Fail(std::move(problem), EINVAL);
  names_.push_back(std::move(stored));
  have_sheet_ = true;
  last_row_ = last_column_ = -1;
  return true;
}

bool XlsSinkBase::PlaceCell(std::uint32_t row, std::uint32_t column) {
  if (!error_.empty()) return false;
  if (finished_) return Fail(kFinishedText, EINVAL);
  if (!have_sheet_) return Fail("写入单元格之前没有添加工作表", EINVAL);
  if (row >= kXlsMaxRows || column >= kXlsMaxColumns) return Fail(kBeyondSheetText, EINVAL);
  const auto r = static_cast<std::int64_t>(row), c = static_cast<std::int64_t>(column);
  if (r < last_row_ || (r == last_row_ && c <= last_column_)) {
    // The order's own words for the refusal, from an order that saw the last cell placed.
    SheetCellOrder order;
    if (last_row_ >= 0) order.Place(static_cast<std::uint32_t>(last_row_), static_cast<std::uint32_t>(last_column_));
    return Fail(order.Place(row, column), EINVAL);
  }
  last_row_ = r;
  last_column_ = c;
  return true;
}

bool XlsSinkBase::StartFinish(bool noSheets) {
  if (error_.empty() && finished_) Fail(kFinishedText, EINVAL);
  if (error_.empty() && noSheets) Fail("工作簿没有工作表", EINVAL);
  finished_ = true;
  if (!error_.empty()) {
    errno = errno_;
    return false;
  }
  errno = 0;
  return true;
}

bool XlsSinkBase::FailSave(XlsError error, const SaveFailure& failure, int errnoValue) {
  save_failure_ = failure;
  std::string reason = XlsErrorText(error);
  if (errnoValue) reason += std::string(": ") + std::strerror(errnoValue);
  Fail(std::move(reason), errnoValue);
  errno = errno_;
  return false;
}

std::u16string XlsSinkBase::CellText(std::string_view utf8) {
  std::u16string wide = Utf8ToUtf16(utf8);
  if (wide.size() > kXlsMaxTextLength) {
    // A cell cannot hold more; cut at a whole character rather than lose the cell.
    wide.resize(kXlsMaxTextLength);
    if (wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
  }
  return wide;
}

// ---- XlsStreamSink ------------------------------------------------------------------------

namespace {

// The shared string table's index of every text met so far, by the UTF-16 the cell holds (two
// byte strings that decode alike are one string, as in a workbook's text pool). The texts
// lie end to end in one buffer; the table holds indices only.
class TextIndex {
 public:
  // The text's index, and whether it is new.
  std::uint32_t FindOrAdd(std::u16string_view text, bool& added) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = Hash(text) & mask;; s = (s + 1) & mask) {
      const std::uint32_t held = slots_[s];
      if (held == 0) {
        slots_[s] = count_ + 1;
        starts_.push_back(static_cast<std::uint64_t>(arena_.size()));
        arena_.append(text);
        added = true;
        return count_++;
      }
      if (Text(held - 1) == text) {
        added = false;
        return held - 1;
      }
    }
  }

 private:
  static std::size_t Hash(std::u16string_view text) { return std::hash<std::u16string_view>{}(text); }
  std::u16string_view Text(std::uint32_t index) const {
    const std::uint64_t end = index + 1 < starts_.size() ? starts_[index + 1] : arena_.size();
    return std::u16string_view(arena_).substr(static_cast<std::size_t>(starts_[index]),
                                              static_cast<std::size_t>(end - starts_[index]));
  }
  void Grow() {
    std::vector<std::uint32_t> slots(std::max<std::size_t>(64, 2 * slots_.size()), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t i = 0; i < count_; ++i) {
      std::size_t s = Hash(Text(i)) & mask;
      while (slots[s] != 0) s = (s + 1) & mask;
      slots[s] = i + 1;
    }
    slots_ = std::move(slots);
  }

  std::u16string arena_;
  std::vector<std::uint64_t> starts_;
  std::vector<std::uint32_t> slots_;
  std::uint32_t count_ = 0;
};

}  // namespace

// Texts of up to seven bytes (percentages, scores, option letters) make up most text cells of
// a result workbook; their index is found again by the bytes themselves, packed into a key,
// without decoding and hashing the text.
class ShortTextCache {
 public:
  static bool Key(std::string_view utf8, std::uint64_t& key) {
    if (utf8.size() > 7) return false;
    key = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i)
      key |= static_cast<std::uint64_t>(static_cast<unsigned char>(utf8[i])) << (8 * i);
    key |= static_cast<std::uint64_t>(utf8.size()) << 56;  // the length tells "a" from "a\0"
    return true;
  }
  const std::uint32_t* Find(std::uint64_t key) const {
    const Entry& e = entries_[Slot(key)];
    return e.used && e.key == key ? &e.index : nullptr;
  }
  void Put(std::uint64_t key, std::uint32_t index) { entries_[Slot(key)] = {key, index, true}; }

 private:
  struct Entry {
    std::uint64_t key = 0;
    std::uint32_t index = 0;
    bool used = false;
  };
  static std::size_t Slot(std::uint64_t key) { return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 52); }
  std::vector<Entry> entries_ = std::vector<Entry>(std::size_t{1} << 12);
};

// Whether a real has an RK form, and which, found again by its bits: a result workbook repeats
// a few hundred scores over all its students.
class RkCache {
 public:
  EncodedCell Cell(std::uint16_t column, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Entry& e = entries_[static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 52)];
    if (!e.used || e.bits != bits) e = {bits, EncodedCell::Double(0, value), true};
    EncodedCell c = e.cell;
    c.column = column;
    return c;
  }

 private:
  struct Entry {
    std::uint64_t bits = 0;
    EncodedCell cell;
    bool used = false;
  };
  std::vector<Entry> entries_ = std::vector<Entry>(std::size_t{1} << 12);
};

struct XlsStreamSink::State {
  std::vector<std::u16string> names;
  std::vector<std::unique_ptr<SheetEncoder>> sheets;
  SstBuilder strings;
  std::uint64_t text_cells = 0;
  TextIndex index;
  ShortTextCache short_texts;
  RkCache reals;
  std::u16string wide;  // the text being written, reused
  // The sheet being written: its size so far and the cells of its current row.
  std::uint32_t rows = 0, columns = 0;
  std::int64_t row = -1;
  std::vector<EncodedCell> cells;
  std::uint64_t done_bytes = 0;  // encoded rows of the sheets before the current one
  bool spilling = false;
};

XlsStreamSink::XlsStreamSink(std::string path, std::uint64_t keep_in_memory)
    : XlsSinkBase(std::move(path)), state_(std::make_unique<State>()), keep_in_memory_(keep_in_memory) {}

XlsStreamSink::~XlsStreamSink() = default;

void XlsStreamSink::FlushRow() {
  State& s = *state_;
  if (!s.cells.empty()) s.sheets.back()->AddRow(static_cast<std::uint32_t>(s.row), s.cells);
  s.cells.clear();
  if (!s.spilling && s.done_bytes + s.sheets.back()->Body().Size() > keep_in_memory_) StartSpilling();
}

namespace {

// An unnamed file beside the target (so that copying it into the target stays inside one file
// system), else in the system's temporary folder; -1 when neither takes one.
int UnnamedFile(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const char* tmp = std::getenv("TMPDIR");
  for (const std::string& dir : {folder, std::string(tmp && *tmp ? tmp : "/tmp")}) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
  }
  return -1;
}

}  // namespace

void XlsStreamSink::StartSpilling() {
  State& s = *state_;
  s.spilling = true;
  // Each sheet's encoded rows from here on go to a file of their own; memory keeps one chunk.
  for (auto& sheet : s.sheets) {
    const int fd = UnnamedFile(Path());
    if (fd < 0) return;  // then everything stays in memory, as it would have
    sheet->Body().SpillTo(fd);
  }
}

void XlsStreamSink::CloseSheet() {
  State& s = *state_;
  if (s.sheets.empty()) return;
  FlushRow();
  s.sheets.back()->Finish(s.rows, s.columns);
}

bool XlsStreamSink::AddSheet(std::string_view utf8Name) {
  std::u16string wide;
  if (!CheckSheet(utf8Name, wide)) return false;
  CloseSheet();
  State& s = *state_;
  s.names.push_back(std::move(wide));
  if (!s.sheets.empty()) s.done_bytes += s.sheets.back()->Body().Size();
  s.sheets.push_back(std::make_unique<SheetEncoder>());
  if (s.spilling) {
    if (const int fd = UnnamedFile(Path()); fd >= 0) s.sheets.back()->Body().SpillTo(fd);
  }
  s.rows = s.columns = 0;
  s.row = -1;
  return true;
}

bool XlsStreamSink::WriteNumber(std::uint32_t row, std::uint32_t column, double value) {
  if (!PlaceCell(row, column)) return false;
  State& s = *state_;
  if (static_cast<std::int64_t>(row) != s.row) {
    FlushRow();
    s.row = row;
  }
  const auto col = static_cast<std::uint16_t>(column);
  s.cells.push_back(IsIntCell(value) ? EncodedCell::Int(col, static_cast<std::int32_t>(value))
                                     : s.reals.Cell(col, value));
  s.rows = std::max(s.rows, row + 1);
  s.columns = std::max(s.columns, column + 1);
  return true;
}

bool XlsStreamSink::WriteText(std::uint32_t row, std::uint32_t column, std::string_view utf8) {
  if (!PlaceCell(row, column)) return false;
  // No cell for an empty text: a stored cell, even an empty one, would grow the sheet's size.
  if (utf8.empty()) return true;
  State& s = *state_;
  std::uint64_t key = 0;
  const bool is_short = ShortTextCache::Key(utf8, key);
  const std::uint32_t* known = is_short ? s.short_texts.Find(key) : nullptr;
  std::uint32_t index = known ? *known : 0;
  if (!known) {
    bool ascii = utf8.size() <= kXlsMaxTextLength;
    for (std::size_t i = 0; ascii && i < utf8.size(); ++i) ascii = static_cast<unsigned char>(utf8[i]) < 0x80;
    if (ascii) {
      s.wide.resize(utf8.size());
      for (std::size_t i = 0; i < utf8.size(); ++i) s.wide[i] = static_cast<char16_t>(utf8[i]);
    } else {
      s.wide = CellText(utf8);
    }
    bool added = false;
    index = s.index.FindOrAdd(s.wide, added);
    if (added) s.strings.AddWide(s.wide);
    if (is_short) s.short_texts.Put(key, index);
  }
  ++s.text_cells;
  if (static_cast<std::int64_t>(row) != s.row) {
    FlushRow();
    s.row = row;
  }
  s.cells.push_back(EncodedCell::String(static_cast<std::uint16_t>(column), index));
  s.rows = std::max(s.rows, row + 1);
  s.columns = std::max(s.columns, column + 1);
  return true;
}

bool XlsStreamSink::Finish() {
  if (!StartFinish(state_->sheets.empty())) return false;
  CloseSheet();
  State& s = *state_;
  const unsigned n = static_cast<unsigned>(s.sheets.size());
  BiffGlobals globals = BiffGlobals::Default();
  for (std::u16string& name : s.names) {
    BiffBoundSheet b;
    b.name.wide = true;
    b.name.text = std::move(name);
    globals.sheets.push_back(std::move(b));
  }
  if (s.text_cells > 0xFFFFFFFFull) return FailSave(XlsError::WriteFailed, {}, 0);
  s.strings.SetTotal(static_cast<std::uint32_t>(s.text_cells));
  std::vector<std::uint8_t> head;
  ByteWriter w(head);
  const std::vector<std::size_t> positions = EmitGlobals(w, globals, n, s.strings);
  s.strings = SstBuilder();

  // Every sheet's place follows from the sizes before it; the stream is then only pieces.
  std::vector<std::vector<std::uint8_t>> parts;
  parts.reserve(2 * n);
  std::uint64_t at = head.size();
  for (unsigned i = 0; i < n; ++i) {
    Put32(head.data() + positions[i], static_cast<std::uint32_t>(at));
    parts.push_back(s.sheets[i]->Head(at));
    parts.push_back(SheetEncoder::Tail(i == 0));
    at += s.sheets[i]->Size();
    if (at > 0xFFFFFFFFull) return FailSave(XlsError::WriteFailed, {}, 0);
  }
  std::vector<CfbStreamPart> pieces;
  pieces.push_back({head.data(), head.size()});
  for (unsigned i = 0; i < n; ++i) {
    const ByteSpool& body = s.sheets[i]->Body();
    if (const int e = body.PatchError()) return FailSave(XlsError::WriteFailed, SaveFailureOfErrno(e), e);
    pieces.push_back({parts[2 * i].data(), parts[2 * i].size()});
    body.AppendParts(pieces);
    pieces.push_back({parts[2 * i + 1].data(), parts[2 * i + 1].size()});
  }
  CfbFile cfb;
  cfb.Create();
  if (cfb.MakeStream("Workbook") != cfb::kOk || cfb.WriteStreamParts("Workbook", std::move(pieces)) != cfb::kOk)
    return FailSave(XlsError::WriteFailed, {}, 0);
  errno = 0;
  const bool saved = cfb.SaveAs(Path());
  const int e = errno;
  state_ = std::make_unique<State>();
  if (!saved) return FailSave(cfb.LastError(), cfb.LastSaveFailure(), e);
  return true;
}

// ---- XlsWorkbookSink ----------------------------------------------------------------------

XlsWorkbookSink::XlsWorkbookSink(std::string path) : XlsSinkBase(std::move(path)) {}

bool XlsWorkbookSink::AddSheet(std::string_view utf8Name) {
  std::u16string name;
  if (!CheckSheet(utf8Name, name)) return false;
  XlsWorksheet* sheet = book_.InsertSheet(std::u16string_view(name));
  if (!sheet) return Fail(XlsErrorText(book_.LastError()), EINVAL);
  sheet_ = sheet;
  return true;
}

bool XlsWorkbookSink::WriteNumber(std::uint32_t row, std::uint32_t column, double value) {
  if (!PlaceCell(row, column)) return false;
  XlsCell* cell = sheet_->CellAt(row, column);
  if (!cell) return Fail(kBeyondSheetText, EINVAL);
  if (IsIntCell(value))
    cell->SetInt(static_cast<std::int32_t>(value));
  else
    cell->SetDouble(value);
  return true;
}

bool XlsWorkbookSink::WriteText(std::uint32_t row, std::uint32_t column, std::string_view utf8) {
  if (!PlaceCell(row, column)) return false;
  // No cell for an empty text: a stored cell, even an empty one, would grow the sheet's size.
  if (utf8.empty()) return true;
  const std::u16string wide = CellText(utf8);
  XlsCell* cell = sheet_->CellAt(row, column);
  if (!cell) return Fail(kBeyondSheetText, EINVAL);
  if (!cell->SetWideText(wide)) return Fail("文本无法写入单元格", EINVAL);
  return true;
}

bool XlsWorkbookSink::Finish() {
  if (!StartFinish(book_.SheetCount() == 0)) return false;
  if (!book_.SaveToFile(Path())) return FailSave(book_.LastError(), book_.LastSaveFailure(), errno);
  return true;
}

}  // namespace vorn
