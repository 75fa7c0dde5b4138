// libFuzzer target for the .xlsx reader. An input that starts with "PK" is opened as a whole
// archive. Any other input is one part's XML: its first byte picks the part (sheet, shared
// strings, workbook, workbook relationships, package relationships) and the rest is stored
// uncompressed in a workbook whose other parts are sound, so mutations reach the XML handlers
// instead of dying in the inflater or the checksum. Every sheet that opens is read to its end
// and each cell is checked against what the visitor interface promises. Each sheet is read
// twice, on one thread and on several with small chunks (a size taken from the input), and
// both reads must give the same cells and the same failure.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/thread_pool.h"
#include "xlsx/xlsx_reader.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Checks shape only: each lead byte must be followed by its number of continuation bytes. An empty
// string passes.
bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The shifts leave just the marker bits of a lead byte: 0xE8 >> 4 is 14, so three bytes. A
    // stray continuation byte such as 0x80 matches no pattern, gives 0 and is refused.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Must come before the loop below, which reads up to s[i + n - 1]; a sequence cut off by the
    // end of the text fails here.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

class CheckingVisitor : public vorn::SheetVisitor {
 public:
  std::size_t cells = 0;
  // Texts go in with their byte length in front, so a text that itself contains ";" or "N1,2"
  // cannot make two different call sequences look alike.
  std::string seen;  // every call, for comparing two reads
  bool OnDimensions(std::uint32_t rows, std::uint32_t columns) override {
    // The dimensions may be left out, but if they come they come once and ahead of the first cell.
    Check(cells == 0 && !dimensions_);
    Check(rows >= 1 && rows <= 1048576 && columns >= 1 && columns <= 16384);
    dimensions_ = true;
    seen += "D" + std::to_string(rows) + "," + std::to_string(columns) + ";";
    return true;
  }
  bool OnNumber(std::uint32_t row, std::uint32_t column, double value, vorn::CellKind kind) override {
    Place(row, column);
    // NaN fails the first comparison; an infinity passes it, but infinity minus itself is NaN and
    // fails the second.
    Check(value == value && value - value == 0);  // finite
    if (kind == vorn::CellKind::kInt) Check(value == static_cast<double>(static_cast<std::int64_t>(value)) &&
                                            value >= -2147483648.0 && value <= 2147483647.0);
    else Check(kind == vorn::CellKind::kReal);
    char v[32];
    // Hexadecimal floating point is exact, so two reads that differ in the last bit of a value, or
    // in the sign of a zero, produce different strings.
    std::snprintf(v, sizeof v, "%a", value);
    seen += "N" + std::to_string(row) + "," + std::to_string(column) + "," + v + ";";
    return true;
  }
  bool OnText(std::uint32_t row, std::uint32_t column, std::string_view text, vorn::CellKind kind) override {
    Place(row, column);
    Check(!text.empty() && ValidUtf8(text));
    bool wide = false;
    // 0xC4 is the lead byte of U+0100, and continuation bytes stay below 0xC0. A text is therefore
    // wide as soon as one character lies beyond U+00FF: "é" (C3 A9) stays kText, "考" (E8 80 83)
    // makes it kWideText.
    for (char c : text) wide |= static_cast<unsigned char>(c) >= 0xC4;
    Check(kind == (wide ? vorn::CellKind::kWideText : vorn::CellKind::kText));
    seen += "T" + std::to_string(row) + "," + std::to_string(column) + "," + std::to_string(text.size()) + ":";
    seen.append(text);
    return true;
  }

 private:
  // Shared by both cell callbacks, so numbers and texts are held to one common order, row by row
  // and left to right. After (2,5), both (2,6) and (3,0) pass, while a second (2,5) aborts. The
  // first cell has no predecessor to compare with.
  void Place(std::uint32_t row, std::uint32_t column) {
    Check(row < 1048576 && column < 16384);
    if (cells) Check(row > row_ || (row == row_ && column > column_));
    row_ = row, column_ = column;
    ++cells;
  }
  bool dimensions_ = false;
  std::uint32_t row_ = 0, column_ = 0;
};

std::uint32_t Crc32(std::string_view s) {
  static std::uint32_t table[256];
  // Entry 1 tells whether the table is filled, because entry 0 is zero even afterwards.
  if (!table[1])
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
  std::uint32_t c = 0xFFFFFFFFu;
  for (char b : s) c = table[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void Put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first, which gives the little-endian order zip uses: 0x04034b50 becomes the bytes 50 4B
// 03 04, "PK" and two more.
void Put32(std::string& s, std::uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }

// A zip of stored entries.
std::string StoredZip(const std::vector<std::pair<std::string, std::string_view>>& entries) {
  // One pass fills both: out takes each local header with its data, dir the matching central
  // directory records, which have to follow all the entries.
  std::string out, dir;
  for (const auto& [name, data] : entries) {
    const std::uint32_t crc = Crc32(data), size = static_cast<std::uint32_t>(data.size());
    // Taken before the local header is appended, since the central record must point at the start
    // of that header.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    Put32(out, 0x04034b50), Put16(out, 20), Put16(out, 0), Put16(out, 0), Put32(out, 0);
    // The size appears twice, as compressed and uncompressed length, which are equal for a stored
    // entry.
    Put32(out, crc), Put32(out, size), Put32(out, size), Put16(out, static_cast<std::uint32_t>(name.size())), Put16(out, 0);
    out += name;
    out.append(data);
    Put32(dir, 0x02014b50), Put16(dir, 20), Put16(dir, 20), Put16(dir, 0), Put16(dir, 0), Put32(dir, 0);
    Put32(dir, crc), Put32(dir, size), Put32(dir, size), Put16(dir, static_cast<std::uint32_t>(name.size()));
    Put16(dir, 0), Put16(dir, 0), Put16(dir, 0), Put16(dir, 0), Put32(dir, 0), Put32(dir, offset);
    dir += name;
  }
  // The end record needs the position where the directory starts, so it is noted before dir is
  // appended.
  const std::uint32_t at = static_cast<std::uint32_t>(out.size());
  out += dir;
  Put32(out, 0x06054b50), Put32(out, 0);
  Put16(out, static_cast<std::uint32_t>(entries.size())), Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(dir.size())), Put32(out, at), Put16(out, 0);
  return out;
}

const char kRootRels[] =
    "<Relationships><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
const char kWorkbook[] =
    "<workbook xmlns:r=\"r\"><sheets><sheet name=\"学生答案\" r:id=\"rId1\"/><sheet name=\"B\" r:id=\"rId2\"/></sheets></workbook>";
const char kWorkbookRels[] =
    "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"x/worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
// The second row and its cells carry no r attribute, so their positions must follow from their
// order. The cells cover shared strings, a plain number and an inline text.
const char kSheet[] =
    "<worksheet><dimension ref=\"A1:C2\"/><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>1.5</v>"
    "</c></row><row><c t=\"s\"><v>1</v></c><c t=\"inlineStr\"><is><t>007</t></is></c></row></sheetData></worksheet>";
// The second item is split into two runs; cell A2 of kSheet refers to it by index 1.
const char kShared[] = "<sst><si><t>考号</t></si><si><r><t>A</t></r><r><t>B</t></r></si></sst>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string built;
  if (input.substr(0, 2) != "PK") {
    if (input.empty()) return 0;
    // The order here decides which part the first byte replaces: "A" is 65, 65 % 5 is 0, so the
    // rest of the input becomes the first sheet.
    std::string_view parts[5] = {kSheet, kShared, kWorkbook, kWorkbookRels, kRootRels};
    parts[static_cast<unsigned char>(input[0]) % 5] = input.substr(1);
    built = StoredZip({{"_rels/.rels", parts[4]},
                       {"xl/workbook.xml", parts[2]},
                       {"xl/_rels/workbook.xml.rels", parts[3]},
                       {"xl/sharedStrings.xml", parts[1]},
                       {"xl/worksheets/sheet1.xml", parts[0]},
                       {"xl/worksheets/sheet2.xml", kSheet}});
  }
  // Caps small enough that one input cannot take the fuzzer's time.
  vorn::XlsxLimits limits;
  limits.partBytes = 16u << 20;
  limits.totalBytes = 64u << 20;
  limits.ratioGrace = 1u << 20;
  // A view into built or the input, so built is declared at function level to outlive both books.
  const std::string_view bytes = built.empty() ? input : std::string_view(built);
  vorn::XlsxLimits parallel = limits;
  parallel.parallelBytes = 0;
  // Ranges from 1 to 61 bytes: an input of 200 bytes gives 200 % 61 + 1 = 18.
  parallel.chunkBytes = 1 + static_cast<std::uint32_t>(size % 61);
  vorn::WorkbookStatus status, status2;
  vorn::SetThreadCount(1);
  auto book = vorn::OpenXlsxMemory(bytes, status, limits);
  auto book2 = vorn::OpenXlsxMemory(bytes, status2, parallel);
  // Both opens must agree even in failure, down to the detail text; after this, a non-null book
  // means book2 is non-null too.
  Check(!book == !book2 && status.error == status2.error && status.detail == status2.detail);
  if (!book) {
    Check(!status.ok());
    return 0;
  }
  for (std::size_t i = 0; i < book->SheetCount() && i < 8; ++i) {
    Check(ValidUtf8(book->SheetName(i)));
    CheckingVisitor visitor, visitor2;
    // Set again on every pass, because the previous sheet left the count at 4.
    vorn::SetThreadCount(1);
    const vorn::WorkbookStatus read = book->ReadSheet(i, visitor);
    vorn::SetThreadCount(4);
    const vorn::WorkbookStatus read2 = book2->ReadSheet(i, visitor2);
    // Every callback of the visitor returns true, so nothing here asks for a read to stop.
    Check(read.error != vorn::WorkbookError::kCancelled);
    Check(read.ok() || !read.detail.empty());
    // The recorded calls are compared after a failed read as well, so both reads must deliver the
    // same cells before they fail.
    Check(read.error == read2.error && read.detail == read2.detail && visitor.seen == visitor2.seen);
  }
  return 0;
}
