// libFuzzer target for the workbook reader. An input that starts with the compound-file
// signature is opened as a whole .xls file; any other input is taken as a bare "Workbook"
// stream, so mutations reach the record parser without first having to keep a container
// intact. Every workbook that opens is read cell by cell, saved, reopened and compared:
// whatever Vorn reads it must be able to write back unchanged. The streaming source must find
// the same sheets, sizes, blocks and cells whether it walks the stream front to back or in
// pieces side by side.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xls/biff_reader.h"
#include "xls/cfb_file.h"
#include "xls/xls_source.h"
#include "xls/xls_workbook.h"

namespace {

bool IsCompoundFile(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t kSig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  return size >= 8 && std::memcmp(data, kSig, 8) == 0;
}

std::uint64_t Bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads everything the pages would read; the sum keeps the reads from being optimised away.
std::size_t ReadAll(const vorn::XlsWorkbook& book) {
  std::size_t sum = 0;
  for (unsigned i = 0; i < book.SheetCount(); ++i) {
    const vorn::XlsWorksheet* sheet = book.SheetAt(i);
    sum += book.SheetNameUtf8(i).size() + sheet->RowCount() + sheet->ColumnCount();
    Check((book.SheetNameW(i) != nullptr) != (book.SheetNameA(i) != nullptr));
    sheet->ForEachCell([&](unsigned row, unsigned col, const vorn::XlsCell& c) {
      Check(row < sheet->RowCount() && col < sheet->ColumnCount());
      sum += static_cast<std::size_t>(c.AsInt()) + static_cast<std::size_t>(c.AsDouble() != 0);
      if (const std::string* t = c.AsText()) sum += t->size(), Check(!t->empty());
      if (const std::u16string* w = c.AsWideText()) sum += w->size(), Check(!w->empty());
    });
  }
  return sum;
}

void CheckSame(const vorn::XlsWorkbook& a, const vorn::XlsWorkbook& b) {
  Check(a.SheetCount() == b.SheetCount());
  for (unsigned i = 0; i < a.SheetCount(); ++i) {
    Check((a.SheetNameW(i) ? *a.SheetNameW(i) : std::u16string()) ==
          (b.SheetNameW(i) ? *b.SheetNameW(i) : std::u16string()));
    Check((a.SheetNameA(i) ? *a.SheetNameA(i) : std::string()) ==
          (b.SheetNameA(i) ? *b.SheetNameA(i) : std::string()));
    const vorn::XlsWorksheet& x = *a.SheetAt(i);
    const vorn::XlsWorksheet& y = *b.SheetAt(i);
    Check(x.RowCount() == y.RowCount() && x.ColumnCount() == y.ColumnCount());
    std::vector<const vorn::XlsCell*> cx, cy;
    std::vector<unsigned> rx, ry;
    x.ForEachCell([&](unsigned r, unsigned, const vorn::XlsCell& c) { cx.push_back(&c), rx.push_back(r); });
    y.ForEachCell([&](unsigned r, unsigned, const vorn::XlsCell& c) { cy.push_back(&c), ry.push_back(r); });
    Check(cx.size() == cy.size());
    for (std::size_t k = 0; k < cx.size(); ++k) {
      const vorn::XlsCell& p = *cx[k];
      const vorn::XlsCell& q = *cy[k];
      Check(rx[k] == ry[k] && p.Column() == q.Column());
      const bool pn = p.Kind() == vorn::XlsCellKind::Int || p.Kind() == vorn::XlsCellKind::Double;
      const bool qn = q.Kind() == vorn::XlsCellKind::Int || q.Kind() == vorn::XlsCellKind::Double;
      Check(pn == qn);
      if (pn) {
        Check(Bits(p.AsDouble()) == Bits(q.AsDouble()));
      } else {
        Check(p.Kind() == q.Kind());
        if (p.AsText()) Check(*p.AsText() == *q.AsText());
        if (p.AsWideText()) Check(*p.AsWideText() == *q.AsWideText());
      }
    }
  }
}

// Everything a reader can learn from an opened source, folded into a list of numbers.
class Fingerprint final : public vorn::SheetVisitor {
 public:
  bool OnNumber(std::uint32_t row, std::uint32_t col, double v, vorn::CellKind kind) override {
    values.insert(values.end(), {row, col, static_cast<std::uint64_t>(kind), Bits(v)});
    return true;
  }
  bool OnText(std::uint32_t row, std::uint32_t col, std::string_view t, vorn::CellKind kind) override {
    values.insert(values.end(), {row, col, static_cast<std::uint64_t>(kind), t.size()});
    for (char c : t) values.push_back(static_cast<unsigned char>(c));
    return true;
  }
  std::vector<std::uint64_t> values;
};

std::vector<std::uint64_t> OpenAndRead(const std::uint8_t* data, std::size_t size, const vorn::XlsOpenOptions& options) {
  vorn::WorkbookStatus status;
  auto source = vorn::XlsWorkbookSource::OpenMemory(data, size, &status, options);
  Fingerprint f;
  f.values.push_back(static_cast<std::uint64_t>(status.error));
  if (!source) return f.values;
  f.values.push_back(static_cast<std::uint64_t>(source->Damage().error));
  for (std::size_t i = 0; i < source->SheetCount(); ++i) {
    std::uint32_t rows = 0, cols = 0;
    source->SheetSize(i, &rows, &cols);
    const std::string name = source->SheetName(i);
    f.values.insert(f.values.end(), {rows, cols, static_cast<std::uint64_t>(source->OrderOf(i)),
                                     source->BlockCount(i), name.size()});
    for (std::size_t b = 0; b < source->BlockCount(i); ++b) {
      f.values.push_back(static_cast<std::uint64_t>(source->ReadSheetBlock(i, b, f).error));
      f.values.push_back(0xB10C);
    }
  }
  return f.values;
}

void CheckPiecesAgree(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file;
  if (!IsCompoundFile(data, size)) {
    vorn::CfbFile container;
    container.Create();
    container.MakeStream("Workbook");
    container.WriteStream("Workbook", std::vector<std::uint8_t>(data, data + size));
    file = container.SaveToMemory();
    data = file.data();
    size = file.size();
  }
  const std::vector<std::uint64_t> once = OpenAndRead(data, size, {0, 0});
  for (const std::uint64_t piece : {std::uint64_t{7} + size / 64, std::uint64_t{200} + size / 8})
    Check(OpenAndRead(data, size, {piece, 0}) == once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckPiecesAgree(data, size);
  vorn::XlsWorkbook book;
  if (IsCompoundFile(data, size)) {
    if (!book.OpenMemory(data, size)) return 0;
  } else {
    vorn::MemorySource source(data, size);
    vorn::XlsError error;
    vorn::ReadBiffStream(source, book, &error);
  }
  static volatile std::size_t sink;
  sink = ReadAll(book);

  const std::vector<std::uint8_t> saved = book.SaveToMemory();
  vorn::XlsWorkbook again;
  Check(again.OpenMemory(saved.data(), saved.size()) || saved.empty());
  if (!saved.empty()) CheckSame(book, again);
  return 0;
}
