/*
 * Turns workbook values into BIFF8 bytes. Each emitter appends a whole record to a ByteWriter:
 * variable ones go through BeginRecord and EndRecord, fixed ones are built in a stack array with
 * the length written by hand, and EOF is written directly. The RK functions pack a number into 32
 * bits and tell whether that loses anything. SstBuilder gathers strings in one buffer and notes
 * where it must be cut; its Emit then fills in the counts and passes buffer and cuts to EmitSplit,
 * so the total must be set before Emit.
 */
#include "xls/biff_records.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorn {

BiffGlobals BiffGlobals::Default() {
  BiffGlobals g;
  g.fonts.assign(4, BiffFont{});
  g.xfs.assign(21, BiffXf{});
  g.styles.assign(6, BiffStyle{});
  return g;
}

// ---- RK numbers ---------------------------------------------------------------------------

double DecodeRk(std::uint32_t rk, bool* isInt) {
  const bool div100 = (rk & 1) != 0;
  double v;
  if (rk & 2) {
    // The arithmetic shift drops the two flag bits and keeps the sign. For example 49383 is
    // 12345*4+3: the shift gives 12345, both flags are set, and the result is 123.45.
    const std::int32_t i = static_cast<std::int32_t>(rk) >> 2;
    if (isInt) *isInt = !div100;
    v = i;
  } else {
    // The other form holds the top 30 bits of a double; the 34 bits below them are taken as zero.
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, 8);
    if (isInt) *isInt = false;
  }
  // A division gives the decimal the writer meant; multiplying by 0.01 can miss it by one
  // unit in the last place.
  return div100 ? v / 100.0 : v;
}

namespace {
// Truncation to 32 bits as the x86 instruction does it: out of range and NaN give INT_MIN.
// The RK-ability test was defined with that behaviour, so it is kept for byte-identical files.
std::int32_t TruncX86(double x) {
  // Any value above -2147483649 still truncates to a valid int32, hence the lower bound. The
  // negated test also catches NaN, for which both comparisons are false, and keeps the cast below
  // from being undefined.
  if (!(x > -2147483649.0 && x < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}
std::int32_t Times100Wrapping(std::int32_t v) {
  // Multiplying as unsigned makes overflow wrap, where a signed overflow would be undefined.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) * 100u);
}
}  // namespace

bool IntIsRkAble(std::int32_t v) { return v >= -536870912 && v <= 536870911; }

// Only meaningful for values IntIsRkAble accepts, since the top two bits are lost. -1 becomes
// 0xFFFFFFFE, which DecodeRk shifts back to -1.
std::uint32_t EncodeRkInt(std::int32_t v) { return static_cast<std::uint32_t>(v) * 4u + 2u; }

std::uint32_t EncodeRkDouble(double x) {
  // True when the first two decimals are not both zero. For 1.5, 1*100 differs from 150, so 150.0
  // is stored with the divide flag: 0x4062C001. The low 34 bits of the double are simply dropped,
  // so call DoubleIsRkAble first.
  bool div100 = Times100Wrapping(TruncX86(x)) != TruncX86(x * 100.0);
  const double y = div100 ? x * 100.0 : x;
  std::uint64_t bits;
  std::memcpy(&bits, &y, 8);
  return (static_cast<std::uint32_t>(bits >> 32) & 0xFFFFFFFCu) | (div100 ? 1u : 0u);
}

bool DoubleIsRkAble(double x) {
  // Refuses a third or fourth decimal: 1.234 gives 12300 against 12340. Large values mostly fail
  // here too: for 1e6 the left side wraps to 1410065408, while 1e10 does not fit and gives
  // INT_MIN.
  if (Times100Wrapping(TruncX86(x * 100.0)) != TruncX86(x * 10000.0)) return false;
  const double back = DecodeRk(EncodeRkDouble(x), nullptr);
  // Bitwise equality: -0.0 and NaN payloads must survive too.
  std::uint64_t a, b;
  std::memcpy(&a, &x, 8);
  std::memcpy(&b, &back, 8);
  return a == b;
}

// ---- emitters -----------------------------------------------------------------------------

namespace {
void EmitShortString(ByteWriter& w, const ShortString& s) {
  // The count is in characters, not bytes, and has only 8 bits, so names must not exceed 255
  // characters. A wide "Arial" is written as 5, 1 and then 10 bytes.
  w.U8(static_cast<std::uint8_t>(s.Length()));
  w.U8(s.wide ? 1 : 0);
  if (s.wide)
    w.Wide(s.text);
  else
    w.Bytes(s.narrow.data(), s.narrow.size());
}

template <std::size_t N>
void Append(ByteWriter& w, const std::uint8_t (&rec)[N]) {
  // The whole array goes out, so each caller must size it as exactly the 4 header bytes plus the
  // data.
  w.Bytes(rec, N);
}

// The record header and the cell address every cell record starts with; cells written here
// all use XF 0.
void PutCellStart(std::uint8_t* r, std::uint16_t type, std::uint16_t dataSize, std::uint16_t row,
                  std::uint16_t col) {
  Put16(r, type);
  // The size leaves out the 4-byte header: 10 for the 14-byte array of EmitCell32.
  Put16(r + 2, dataSize);
  Put16(r + 4, row);
  Put16(r + 6, col);
  Put16(r + 8, 0);
}

// A cell whose value is 32 bits: an RK number, or an index into the shared strings.
void EmitCell32(ByteWriter& w, std::uint16_t type, std::uint16_t row, std::uint16_t col, std::uint32_t value) {
  std::uint8_t r[14];
  PutCellStart(r, type, 10, row, col);
  Put32(r + 10, value);
  Append(w, r);
}
}  // namespace

void EmitBof(ByteWriter& w, const BiffBof& b) {
  // BeginRecord returns where the data starts; EndRecord needs that offset to go back and fill in
  // the length, so nothing but this record's data may be written in between.
  const std::size_t at = w.BeginRecord(biff::kBof);
  w.U16(b.version);
  w.U16(b.type);
  w.U16(b.build);
  w.U16(b.year);
  w.U32(b.history);
  w.U32(b.lowestVersion);
  w.EndRecord(at);
}

void EmitEof(ByteWriter& w) {
  w.U16(biff::kEof);
  w.U16(0);
}

void EmitWindow1(ByteWriter& w, const BiffWindow1& r) {
  const std::size_t at = w.BeginRecord(biff::kWindow1);
  // The order of this list is the order of the fields in the record.
  for (std::uint16_t v : {r.x, r.y, r.width, r.height, r.options, r.activeSheet, r.firstVisibleTab,
                          r.selectedTabs, r.tabRatio})
    w.U16(v);
  w.EndRecord(at);
}

void EmitFont(ByteWriter& w, const BiffFont& r) {
  const std::size_t at = w.BeginRecord(biff::kFont);
  for (std::uint16_t v : {r.height, r.options, r.colour, r.weight, r.escapement}) w.U16(v);
  w.U8(r.underline);
  w.U8(r.family);
  w.U8(r.charset);
  w.U8(r.reserved);
  EmitShortString(w, r.name);
  w.EndRecord(at);
}

void EmitXf(ByteWriter& w, const BiffXf& r) {
  const std::size_t at = w.BeginRecord(biff::kXf);
  w.U16(r.font);
  w.U16(r.format);
  w.U16(r.typeProtection);
  w.U8(r.alignment);
  w.U8(r.rotation);
  w.U8(r.indent);
  w.U8(r.usedAttributes);
  w.U32(r.border1);
  w.U32(r.border2);
  w.U16(r.colour);
  w.EndRecord(at);
}

void EmitStyle(ByteWriter& w, const BiffStyle& r) {
  const std::size_t at = w.BeginRecord(biff::kStyle);
  w.U16(r.xf);
  // Bit 15 of the xf just written tells a reader which of the two layouts follows.
  if (r.BuiltIn()) {
    w.U8(r.builtInId);
    w.U8(r.level);
  } else {
    const std::size_t n = r.nameWide ? r.nameText.size() : r.nameNarrow.size();
    // Count and characters are cut at the same 255, so the count still matches the data for a
    // longer name.
    w.U16(static_cast<std::uint16_t>(std::min<std::size_t>(n, 255)));
    w.U8(r.nameWide ? 1 : 0);
    if (r.nameWide)
      w.Wide(std::u16string_view(r.nameText).substr(0, 255));
    else
      w.Bytes(r.nameNarrow.data(), std::min<std::size_t>(n, 255));
  }
  w.EndRecord(at);
}

std::size_t EmitBoundSheet(ByteWriter& w, const BiffBoundSheet& r) {
  const std::size_t at = w.BeginRecord(biff::kBoundSheet);
  w.U32(r.position);
  w.U8(r.visibility);
  w.U8(r.sheetType);
  EmitShortString(w, r.name);
  w.EndRecord(at);
  // The position is the first field, so the start of the data is also the offset to patch once the
  // sheet's BOF offset is known.
  return at;
}

void EmitDimensions(ByteWriter& w, std::uint32_t firstRow, std::uint32_t lastRowPlus1,
                    std::uint16_t firstCol, std::uint16_t lastColPlus1) {
  std::uint8_t r[18];
  Put16(r, biff::kDimensions);
  Put16(r + 2, 14);
  Put32(r + 4, firstRow);
  Put32(r + 8, lastRowPlus1);
  Put16(r + 12, firstCol);
  Put16(r + 14, lastColPlus1);
  // This array is not zeroed, unlike the one in EmitRow, so the unused last two bytes must be set
  // as well.
  Put16(r + 16, 0);
  Append(w, r);
}

void EmitRow(ByteWriter& w, std::uint16_t row, std::uint16_t lastColPlus1) {
  std::uint8_t r[20] = {};
  Put16(r, biff::kRow);
  Put16(r + 2, 16);
  Put16(r + 4, row);
  Put16(r + 6, 0);
  Put16(r + 8, lastColPlus1);
  Put16(r + 10, 0x00FF);
  Append(w, r);
}

void EmitWindow2(ByteWriter& w, std::uint16_t options) {
  std::uint8_t r[22] = {};
  Put16(r, biff::kWindow2);
  Put16(r + 2, 18);
  Put16(r + 4, options);
  Put16(r + 10, 64);  // grid-line colour index
  Append(w, r);
}

void EmitRk(ByteWriter& w, std::uint16_t row, std::uint16_t col, std::uint32_t rk) {
  EmitCell32(w, biff::kRk, row, col, rk);
}

void EmitNumber(ByteWriter& w, std::uint16_t row, std::uint16_t col, double value) {
  std::uint8_t r[18];
  PutCellStart(r, biff::kNumber, 14, row, col);
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  Put64(r + 10, bits);
  Append(w, r);
}

void EmitLabelSst(ByteWriter& w, std::uint16_t row, std::uint16_t col, std::uint32_t index) {
  EmitCell32(w, biff::kLabelSst, row, col, index);
}

void EmitMulRk(ByteWriter& w, std::uint16_t row, std::uint16_t firstCol, const std::uint32_t* rks,
               std::size_t count) {
  // Room for 256 cells, so `count` must lie between 1 and 256. Three cells from column 2 give 24
  // data bytes, 28 with the header, and a last column of 4.
  std::uint8_t r[10 + 6 * 256];
  const std::size_t len = 6 + 6 * count;
  Put16(r, biff::kMulRk);
  Put16(r + 2, static_cast<std::uint16_t>(len));
  Put16(r + 4, row);
  Put16(r + 6, firstCol);
  std::uint8_t* p = r + 8;
  for (std::size_t i = 0; i < count; ++i, p += 6) {
    Put16(p, 0);
    Put32(p + 2, rks[i]);
  }
  Put16(p, static_cast<std::uint16_t>(firstCol + count - 1));
  w.Bytes(r, 4 + len);
}

void EmitSplit(ByteWriter& w, std::uint16_t type, const std::uint8_t* data, std::size_t size,
               const std::vector<std::uint32_t>& continuePositions) {
  std::vector<std::size_t> cuts;
  if (continuePositions.empty()) {
    // The strict comparison avoids an empty CONTINUE when the data ends exactly on a limit. 10000
    // bytes become parts of 8224 and 1776.
    for (std::size_t at = biff::kMaxRecordData; at < size; at += biff::kMaxRecordData)
      cuts.push_back(at);
  } else {
    cuts.assign(continuePositions.begin(), continuePositions.end());
  }
  std::size_t from = 0;
  std::uint16_t t = type;
  // One pass more than there are cuts: the last part runs to the end of the data, and empty data
  // still gives one empty record.
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? std::min<std::size_t>(cuts[i], size) : size;
    w.U16(t);
    w.U16(static_cast<std::uint16_t>(to - from));
    w.Bytes(data + from, to - from);
    from = to;
    t = biff::kContinue;
  }
}

// ---- shared string table ------------------------------------------------------------------

SstBuilder::SstBuilder() { data_.assign(8, 0); }

void SstBuilder::AddNarrow(std::string_view bytes) {
  Add(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), false);
}

void SstBuilder::AddWide(std::u16string_view text) {
  std::vector<std::uint8_t> b(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) Put16(&b[2 * i], static_cast<std::uint16_t>(text[i]));
  // The length is passed in characters; Add doubles it for wide text.
  Add(b.data(), text.size(), true);
}

void SstBuilder::Add(const std::uint8_t* chars, std::size_t count, bool wide) {
  // No search for duplicates is made: every call adds an entry, numbered from 0 in the order
  // added, so the caller must pass each distinct string once.
  ++unique_;
  const std::size_t bytes = wide ? count * 2 : count;
  const std::uint8_t flag = wide ? 1 : 0;
  auto header = [&] {
    data_.push_back(static_cast<std::uint8_t>(count));
    data_.push_back(static_cast<std::uint8_t>(count >> 8));
    data_.push_back(flag);
  };
  std::size_t L = data_.size();
  // `boundary_` is the offset in `data_` where the current part must end; it is never below the
  // current size, so the subtractions below cannot wrap.
  if (L + 3 + bytes <= boundary_) {
    header();
    data_.insert(data_.end(), chars, chars + bytes);
    return;
  }
  if (boundary_ - L < 12) {
    // Too little room for a header and some characters: the string starts the next part.
    continues_.push_back(static_cast<std::uint32_t>(L));
    boundary_ = L + biff::kMaxRecordData;
    if (L + 3 + bytes <= boundary_) {
      header();
      data_.insert(data_.end(), chars, chars + bytes);
      return;
    }
  }
  // Split: only whole characters before the boundary.
  if (wide && (boundary_ - L) % 2 == 0) --boundary_;
  const std::size_t first = boundary_ - L - 3;
  header();
  data_.insert(data_.end(), chars, chars + first);
  continues_.push_back(static_cast<std::uint32_t>(boundary_));
  std::size_t done = first;
  std::size_t rest = bytes - first;
  // Each further part spends one byte on the repeated flag. Wide text gives up another, as 8223 is
  // odd and would split a character.
  const std::size_t perPart = wide ? biff::kMaxRecordData - 2 : biff::kMaxRecordData - 1;
  std::size_t partStart = data_.size();
  bool further = false;
  // A narrow string of 20000 characters added first puts 8213 in the first part, 8223 in the
  // second and 3564 in the third, with cuts at 8224 and 16448.
  while (rest > perPart) {
    data_.push_back(flag);
    data_.insert(data_.end(), chars + done, chars + done + perPart);
    done += perPart;
    rest -= perPart;
    partStart = data_.size();
    continues_.push_back(static_cast<std::uint32_t>(partStart));
    further = true;
  }
  data_.push_back(flag);
  data_.insert(data_.end(), chars + done, chars + done + rest);
  // Later strings fill up the rest of this last part, so its limit is counted from its start, flag
  // byte included.
  boundary_ = partStart + ((further && wide) ? biff::kMaxRecordData - 1 : biff::kMaxRecordData);
}

void SstBuilder::Emit(ByteWriter& w) {
  Put32(&data_[0], total_);
  Put32(&data_[4], unique_);
  // With no cuts noted, the data fits one record, so EmitSplit's own cutting adds none.
  EmitSplit(w, biff::kSst, data_.data(), data_.size(), continues_);
}

}  // namespace vorn
