// libFuzzer target for the text-file reader. The first byte picks the separator (comma, tab,
// or decided from the first record) and a small block size; the rest is the file. Each input
// is read twice, in 4 KiB blocks and in the small ones, and both reads must give the same cells
// and the same outcome. Every cell must be what a visitor is promised: a non-empty text of
// valid UTF-8 without NUL, of at most 32,767 characters, inside the limits, in order.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text.h"
#include "csv/text_decoders.h"
#include "csv/text_workbook.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Cell {
  std::uint32_t row, column;
  std::string text;
  bool operator==(const Cell&) const = default;
};

class Collector : public vorn::SheetVisitor {
 public:
  bool OnNumber(std::uint32_t, std::uint32_t, double, vorn::CellKind) override {
    std::abort();
  }
  bool OnText(std::uint32_t row, std::uint32_t column, std::string_view utf8, vorn::CellKind kind) override {
    Check(kind == vorn::CellKind::kText);
    Check(!utf8.empty() && utf8.find('\0') == std::string_view::npos);
    const auto valid = vorn::text_detail::CheckUtf8(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
    Check(valid.valid == utf8.size());
    Check(vorn::CodePointCount(utf8) <= vorn::kTextMaxFieldChars);
    Check(row < vorn::kTextMaxRows && column < vorn::kTextMaxColumns);
    if (!cells.empty()) Check(row > cells.back().row || (row == cells.back().row && column > cells.back().column));
    cells.push_back({row, column, std::string(utf8)});
    return true;
  }
  std::vector<Cell> cells;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char separators[] = {0, ',', '\t'};
  const char separator = separators[data[0] % 3];
  const std::size_t smallBlock = 1 + (data[0] >> 2) % 17;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  vorn::WorkbookStatus status;
  auto whole = vorn::OpenTextWorkbookBytes(bytes, "fuzz", separator, &status, 4096);
  auto pieces = vorn::OpenTextWorkbookBytes(bytes, "fuzz", separator, &status, smallBlock);
  Collector a, b;
  const vorn::WorkbookStatus ra = whole->ReadSheet(0, a);
  const vorn::WorkbookStatus rb = pieces->ReadSheet(0, b);
  Check(ra.error == rb.error && ra.detail == rb.detail);
  Check(a.cells == b.cells);
  Check(ra.error == vorn::WorkbookError::kNone || ra.error == vorn::WorkbookError::kDamaged ||
        ra.error == vorn::WorkbookError::kTooLarge);
  return 0;
}
