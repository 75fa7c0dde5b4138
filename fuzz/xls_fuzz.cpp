// libFuzzer target for the workbook reader. An input that starts with the compound-file
// signature is opened as a whole .xls file; any other input is taken as a bare "Workbook"
// stream, so mutations reach the record parser without first having to keep a container
// intact. Every workbook that opens is read cell by cell, saved, reopened and compared:
// whatever Vorn reads it must be able to write back unchanged.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xls/biff_reader.h"
#include "xls/cfb_file.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
