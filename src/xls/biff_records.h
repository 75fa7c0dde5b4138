#pragma once
// BIFF8 record layouts shared by the workbook stream reader and writer: the globals records
// kept between reading and writing, little-endian byte helpers, RK numbers and the record
// emitters (each writes one whole record, header included).

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

namespace biff {
inline constexpr std::uint16_t kBof = 0x0809;
inline constexpr std::uint16_t kEof = 0x000A;
inline constexpr std::uint16_t kContinue = 0x003C;
inline constexpr std::uint16_t kWindow1 = 0x003D;
inline constexpr std::uint16_t kFont = 0x0031;
inline constexpr std::uint16_t kXf = 0x00E0;
inline constexpr std::uint16_t kStyle = 0x0293;
inline constexpr std::uint16_t kBoundSheet = 0x0085;
inline constexpr std::uint16_t kSst = 0x00FC;
inline constexpr std::uint16_t kIndex = 0x020B;
inline constexpr std::uint16_t kDimensions = 0x0200;
inline constexpr std::uint16_t kRow = 0x0208;
inline constexpr std::uint16_t kDbCell = 0x00D7;
inline constexpr std::uint16_t kWindow2 = 0x023E;
inline constexpr std::uint16_t kFormula = 0x0006;
inline constexpr std::uint16_t kMulRk = 0x00BD;
inline constexpr std::uint16_t kMulBlank = 0x00BE;
inline constexpr std::uint16_t kRString = 0x00D6;
inline constexpr std::uint16_t kLabelSst = 0x00FD;
inline constexpr std::uint16_t kBlank = 0x0201;
inline constexpr std::uint16_t kNumber = 0x0203;
inline constexpr std::uint16_t kLabel = 0x0204;
inline constexpr std::uint16_t kBoolErr = 0x0205;
inline constexpr std::uint16_t kRk = 0x027E;

inline constexpr std::uint16_t kSubstreamGlobals = 0x0005;
inline constexpr std::uint16_t kSubstreamWorksheet = 0x0010;

// Data bytes one record (or one CONTINUE part) may carry.
inline constexpr std::size_t kMaxRecordData = 8224;
}  // namespace biff

// ---- little-endian helpers ----------------------------------------------------------------

inline std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t Get64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Get32(p)) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
}
inline void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reads fields from record data; reading past the end gives zeros instead of failing, so a
// short record from another writer reads as if padded.
class FieldReader {
 public:
  FieldReader(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
  std::uint8_t U8() { return pos_ < n_ ? p_[pos_++] : (pos_++, 0); }
  std::uint16_t U16() {
    std::uint16_t lo = U8();
    return static_cast<std::uint16_t>(lo | (U8() << 8));
  }
  std::uint32_t U32() {
    std::uint32_t lo = U16();
    return lo | (static_cast<std::uint32_t>(U16()) << 16);
  }
  std::size_t Position() const { return pos_; }
  std::size_t Remaining() const { return pos_ < n_ ? n_ - pos_ : 0; }
  const std::uint8_t* Here() const { return p_ + (pos_ < n_ ? pos_ : n_); }
  void Skip(std::size_t k) { pos_ += k; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

// Appends little-endian fields to a growing buffer.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void U8(std::uint8_t v) { out_.push_back(v); }
  void U16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void F64(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, 8);
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(b >> (8 * i)));
  }
  void Bytes(const void* p, std::size_t n) {
    const std::size_t at = out_.size();
    out_.resize(at + n);
    std::memcpy(out_.data() + at, p, n);
  }
  void Wide(std::u16string_view s) {
    for (char16_t c : s) U16(static_cast<std::uint16_t>(c));
  }
  // Starts a record: type and a length placeholder; EndRecord fills the length in.
  std::size_t BeginRecord(std::uint16_t type) {
    U16(type);
    U16(0);
    return out_.size();
  }
  void EndRecord(std::size_t dataStart) {
    Put16(out_.data() + dataStart - 2, static_cast<std::uint16_t>(out_.size() - dataStart));
  }
  std::size_t Size() const { return out_.size(); }
  std::vector<std::uint8_t>& Buffer() { return out_; }

 private:
  std::vector<std::uint8_t>& out_;
};

// ---- globals records --------------------------------------------------------------------

// A sheet or font name: 8-bit character count, then narrow bytes or UTF-16.
struct ShortString {
  bool wide = false;
  std::string narrow;
  std::u16string text;  // when wide
  std::size_t Length() const { return wide ? text.size() : narrow.size(); }
  bool operator==(const ShortString&) const = default;
};

struct BiffBof {
  std::uint16_t version = 0x0600;
  std::uint16_t type = biff::kSubstreamGlobals;
  std::uint16_t build = 6560;
  std::uint16_t year = 1997;
  std::uint32_t history = 0x0000C0C9;
  std::uint32_t lowestVersion = 0x00000306;
};

struct BiffWindow1 {
  std::uint16_t x = 120, y = 120, width = 15135, height = 9300, options = 0x0038;
  std::uint16_t activeSheet = 0, firstVisibleTab = 0, selectedTabs = 1, tabRatio = 600;
};

struct BiffFont {
  std::uint16_t height = 200, options = 0, colour = 0x7FFF, weight = 400, escapement = 0;
  std::uint8_t underline = 0, family = 0, charset = 0, reserved = 0;
  ShortString name{true, {}, u"Arial"};
};

struct BiffXf {
  std::uint16_t font = 0, format = 0, typeProtection = 0xFFF5;
  std::uint8_t alignment = 0x20, rotation = 0, indent = 0, usedAttributes = 0;
  std::uint32_t border1 = 0, border2 = 0;
  std::uint16_t colour = 0x20C0;
};

struct BiffStyle {
  std::uint16_t xf = 0x8000;  // bit 15: built-in style
  std::uint8_t builtInId = 0, level = 0xFF;
  // A user-defined style's name (bit 15 of xf clear).
  bool nameWide = false;
  std::string nameNarrow;
  std::u16string nameText;
  bool BuiltIn() const { return (xf & 0x8000) != 0; }
};

struct BiffBoundSheet {
  std::uint32_t position = 0;  // stream offset of the sheet's BOF, fixed at save
  std::uint8_t visibility = 0;
  std::uint8_t sheetType = 0;  // 0 worksheet
  ShortString name;
};

// The workbook globals that survive from reading to writing. The SST is rebuilt on every save
// and is therefore not kept.
struct BiffGlobals {
  BiffBof bof;
  BiffWindow1 window1;
  std::vector<BiffFont> fonts;
  std::vector<BiffXf> xfs;
  std::vector<BiffStyle> styles;
  std::vector<BiffBoundSheet> sheets;  // one per XlsWorksheet, same order

  // What a blank workbook starts with: 4 fonts, 21 XFs, 6 styles, no sheets.
  static BiffGlobals Default();
};

// ---- RK numbers -------------------------------------------------------------------------

// Decodes an RK value: bit 0 divides by 100, bit 1 marks a signed 30-bit integer.
// `isInt` tells whether the value is an integer without the divide-by-100 flag.
double DecodeRk(std::uint32_t rk, bool* isInt);
// Integers in the signed 30-bit range are RK-able; the RK is v*4+2.
bool IntIsRkAble(std::int32_t v);
std::uint32_t EncodeRkInt(std::int32_t v);
// A double is RK-able when it has at most two decimals in the x86 32-bit sense and its RK
// encoding decodes back to exactly the same value.
bool DoubleIsRkAble(double x);
std::uint32_t EncodeRkDouble(double x);

// ---- record emitters --------------------------------------------------------------------

void EmitBof(ByteWriter& w, const BiffBof& bof);
void EmitEof(ByteWriter& w);
void EmitWindow1(ByteWriter& w, const BiffWindow1& r);
void EmitFont(ByteWriter& w, const BiffFont& r);
void EmitXf(ByteWriter& w, const BiffXf& r);
void EmitStyle(ByteWriter& w, const BiffStyle& r);
// Returns the offset of the 32-bit position field, for fixing it later.
std::size_t EmitBoundSheet(ByteWriter& w, const BiffBoundSheet& r);
void EmitDimensions(ByteWriter& w, std::uint32_t firstRow, std::uint32_t lastRowPlus1,
                    std::uint16_t firstCol, std::uint16_t lastColPlus1);
void EmitRow(ByteWriter& w, std::uint16_t row, std::uint16_t lastColPlus1);
void EmitWindow2(ByteWriter& w, std::uint16_t options);
void EmitRk(ByteWriter& w, std::uint16_t row, std::uint16_t col, std::uint32_t rk);
void EmitNumber(ByteWriter& w, std::uint16_t row, std::uint16_t col, double value);
void EmitLabelSst(ByteWriter& w, std::uint16_t row, std::uint16_t col, std::uint32_t index);
void EmitMulRk(ByteWriter& w, std::uint16_t row, std::uint16_t firstCol, const std::uint32_t* rks,
               std::size_t count);
// Writes `data` as one record, cut into CONTINUE parts at `continuePositions` (offsets into
// data, ascending), or every 8224 bytes when there are none.
void EmitSplit(ByteWriter& w, std::uint16_t type, const std::uint8_t* data, std::size_t size,
               const std::vector<std::uint32_t>& continuePositions);

// ---- shared string table ----------------------------------------------------------------

// Lays out the SST data (counts, then each string) with its CONTINUE boundaries: a string
// whose characters cross a boundary is split between whole characters and its next part
// starts with a repeated option byte.
class SstBuilder {
 public:
  SstBuilder();
  void AddNarrow(std::string_view bytes);
  void AddWide(std::u16string_view text);
  void SetTotal(std::uint32_t total) { total_ = total; }
  std::uint32_t UniqueCount() const { return unique_; }
  // Fills in the counts and emits the SST record with its CONTINUE records.
  void Emit(ByteWriter& w);
  const std::vector<std::uint8_t>& Data() const { return data_; }
  const std::vector<std::uint32_t>& ContinuePositions() const { return continues_; }

 private:
  void Add(const std::uint8_t* chars, std::size_t count, bool wide);
  std::vector<std::uint8_t> data_;
  std::vector<std::uint32_t> continues_;
  std::size_t boundary_ = biff::kMaxRecordData;
  std::uint32_t total_ = 0, unique_ = 0;
};

}  // namespace vorn
