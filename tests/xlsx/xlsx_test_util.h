/*
 * Builds small .xlsx archives in memory, runs them through the reader and gathers the outcome in
 * forms a test can compare. SheetXml and SstXml wrap hand-written XML, OneSheetBook adds the
 * relationship parts that lead to it, and MakeZip turns the parts into archive bytes.
 * ReadFirstSheet then opens those bytes and streams the first sheet into a Recorder. Expected and
 * recorded cells share one type, so whole vectors can be compared with ==. ZipEntry's claim fields
 * change what the headers say without touching the body, and WithinMemory bounds the address space
 * a body may use.
 */
#pragma once
// Helpers for the .xlsx reader's tests: a visitor that records what it is told, a zip writer
// whose headers can be made to lie, and a minimal workbook around hand-written sheet XML.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/workbook_io.h"
#include "xlsx/xlsx_reader.h"

namespace vorn::test {

struct Cell {
  std::uint32_t row, column;
  CellKind kind;
  double number;
  std::string text;
  // Two NaN numbers count as equal, because NaN != NaN would otherwise leave a cell unequal to
  // itself. Text and number are compared for every kind, so an expected cell must leave the unused
  // one empty or 0, as Recorder does.
  bool operator==(const Cell& o) const {
    return row == o.row && column == o.column && kind == o.kind && text == o.text &&
           (number == o.number || (number != number && o.number != o.number));
  }
};

inline Cell Num(std::uint32_t r, std::uint32_t c, double v, CellKind k) { return {r, c, k, v, {}}; }
inline Cell Int(std::uint32_t r, std::uint32_t c, double v) { return {r, c, CellKind::kInt, v, {}}; }
inline Cell Real(std::uint32_t r, std::uint32_t c, double v) { return {r, c, CellKind::kReal, v, {}}; }
inline Cell Text(std::uint32_t r, std::uint32_t c, std::string t) { return {r, c, CellKind::kText, 0, std::move(t)}; }
inline Cell Wide(std::uint32_t r, std::uint32_t c, std::string t) { return {r, c, CellKind::kWideText, 0, std::move(t)}; }

inline const char* KindName(CellKind k) {
  switch (k) {
    case CellKind::kInt: return "int";
    case CellKind::kReal: return "real";
    case CellKind::kText: return "text";
    case CellKind::kWideText: return "wtext";
  }
  return "?";
}

inline std::ostream& operator<<(std::ostream& os, const Cell& c) {
  os << "(" << c.row << "," << c.column << " " << KindName(c.kind) << " ";
  if (c.kind == CellKind::kInt || c.kind == CellKind::kReal) os << c.number;
  else os << '"' << c.text << '"';
  return os << ")";
}

// Records every call; stops after `stopAfter` cells when set.
class Recorder : public SheetVisitor {
 public:
  std::vector<Cell> cells;
  bool dimensions = false;
  std::uint32_t rows = 0, columns = 0;
  std::size_t stopAfter = SIZE_MAX;
  bool orderHeld = true;  // every cell after the one before it

  // Dimensions may come once and must precede the first cell. The checks are EXPECT, not ASSERT,
  // because a failing ASSERT returns void and this method returns bool.
  bool OnDimensions(std::uint32_t r, std::uint32_t c) override {
    EXPECT_FALSE(dimensions) << "dimensions twice";
    EXPECT_TRUE(cells.empty()) << "dimensions after a cell";
    dimensions = true, rows = r, columns = c;
    return true;
  }
  bool OnNumber(std::uint32_t r, std::uint32_t c, double v, CellKind k) override {
    return Add({r, c, k, v, {}});
  }
  bool OnText(std::uint32_t r, std::uint32_t c, std::string_view t, CellKind k) override {
    return Add({r, c, k, 0, std::string(t)});
  }

 private:
  bool Add(Cell c) {
    // Order is row by row and strictly rising within a row: after (2,5), another (2,5) or a (2,4)
    // clears the flag, while (3,0) keeps it. Once cleared, it stays cleared.
    if (!cells.empty()) {
      const Cell& b = cells.back();
      if (c.row < b.row || (c.row == b.row && c.column <= b.column)) orderHeld = false;
    }
    cells.push_back(std::move(c));
    // The cell that reaches the limit is kept and then answered with false: with stopAfter at 3,
    // the third call returns false and cells holds three.
    return cells.size() < stopAfter;
  }
};

// ---- zip archives -----------------------------------------------------------------------

struct ZipEntry {
  std::string name;
  std::string data;
  // Decides how the body is really stored. The method field below changes just the number in the
  // headers, so a deflated body can be labelled as stored.
  bool deflate = true;
  // What the headers claim, when they should lie (negative: the truth).
  long long claimUncompressed = -1;
  long long claimCompressed = -1;
  std::uint16_t flags = 0;
  std::uint16_t method = 0xFFFF;  // 0xFFFF: 8 when deflated, else 0
  int level = 6;
};

inline std::string RawDeflate(std::string_view in, int level = 6) {
  z_stream z{};
  // Negative window bits give a bare deflate stream without zlib's header and checksum, which is
  // the form zip entries hold.
  deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size for these settings, so one call with Z_FINISH has room
  // to end the stream; total_out then trims the string.
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Low byte first, as zip wants it: 0x04034b50 passes through Put32 as the bytes 50 4B 03 04. Bits
// above the sixteenth are dropped.
inline void Put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A zip archive of the entries in order (no zip64: entries stay below 4 GiB).
inline std::string MakeZip(const std::vector<ZipEntry>& entries) {
  // Local headers and bodies go straight into out, while the directory grows apart in central,
  // since it must follow the last body.
  std::string out, central;
  for (const ZipEntry& e : entries) {
    const std::string body = e.deflate ? RawDeflate(e.data, e.level) : e.data;
    // The checksum and the body come from the true data whatever the sizes claim, and both headers
    // of an entry repeat the same claim.
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    const std::uint32_t usize = static_cast<std::uint32_t>(e.claimUncompressed >= 0 ? e.claimUncompressed : e.data.size());
    const std::uint32_t csize = static_cast<std::uint32_t>(e.claimCompressed >= 0 ? e.claimCompressed : body.size());
    const std::uint16_t method = e.method != 0xFFFF ? e.method : (e.deflate ? 8 : 0);
    // Taken before the local header is appended, because the directory must point at that header.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    Put32(out, 0x04034b50);
    // 0x21 is the DOS date 1 January 1980: month 1 shifted left by five, plus day 1.
    Put16(out, 20), Put16(out, e.flags), Put16(out, method), Put16(out, 0), Put16(out, 0x21);
    Put32(out, crc), Put32(out, csize), Put32(out, usize);
    Put16(out, static_cast<std::uint32_t>(e.name.size())), Put16(out, 0);
    out += e.name;
    out += body;
    Put32(central, 0x02014b50);
    Put16(central, 20), Put16(central, 20), Put16(central, e.flags), Put16(central, method);
    Put16(central, 0), Put16(central, 0x21);
    Put32(central, crc), Put32(central, csize), Put32(central, usize);
    Put16(central, static_cast<std::uint32_t>(e.name.size())), Put16(central, 0), Put16(central, 0);
    Put16(central, 0), Put16(central, 0), Put32(central, 0), Put32(central, offset);
    central += e.name;
  }
  const std::uint32_t dirOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0), Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(entries.size())), Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(central.size())), Put32(out, dirOffset);
  Put16(out, 0);
  return out;
}

// ---- minimal workbooks ------------------------------------------------------------------

inline const char kSheetRelType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";

inline std::string RootRels(const std::string& workbookTarget = "xl/workbook.xml") {
  return "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "officeDocument\" Target=\"" + workbookTarget + "\"/></Relationships>";
}

inline std::string WorkbookXml(const std::vector<std::pair<std::string, std::string>>& sheets) {
  std::string s =
      "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
  // Names and ids go into the XML unescaped, so markup characters in them arrive as they are.
  int id = 1;
  for (const auto& [name, rid] : sheets) s += "<sheet name=\"" + name + "\" sheetId=\"" + std::to_string(id++) + "\" r:id=\"" + rid + "\"/>";
  return s + "</sheets></workbook>";
}

// Relationships of the workbook part: (id, target) of worksheets, and shared strings if any.
inline std::string WorkbookRels(const std::vector<std::pair<std::string, std::string>>& sheets, bool sharedStrings) {
  std::string s = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& [rid, target] : sheets)
    s += "<Relationship Id=\"" + rid + "\" Type=\"" + kSheetRelType + "\" Target=\"" + target + "\"/>";
  if (sharedStrings)
    s += "<Relationship Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "sharedStrings\" Target=\"sharedStrings.xml\"/>";
  return s + "</Relationships>";
}

inline std::string SheetXml(std::string_view sheetData, std::string_view before = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
         std::string(before) + "<sheetData>" + std::string(sheetData) + "</sheetData></worksheet>";
}

inline std::string SstXml(std::string_view items, std::string_view countAttrs = "") {
  return "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" " +
         std::string(countAttrs) + ">" + std::string(items) + "</sst>";
}

// A one-sheet workbook: the sheet's whole XML and, when not empty, the shared strings part.
inline std::string OneSheetBook(const std::string& sheet, const std::string& sst = "") {
  // The parts form a chain: the root relationships name the workbook, its sheet carries rId1, and
  // the workbook's relationships resolve rId1 to worksheets/sheet1.xml, relative to xl/.
  std::vector<ZipEntry> e = {
      {"_rels/.rels", RootRels()},
      {"xl/workbook.xml", WorkbookXml({{"Sheet1", "rId1"}})},
      {"xl/_rels/workbook.xml.rels", WorkbookRels({{"rId1", "worksheets/sheet1.xml"}}, !sst.empty())},
      {"xl/worksheets/sheet1.xml", sheet},
  };
  // Added under the same condition as its relationship above, so the two appear together or not at
  // all.
  if (!sst.empty()) e.push_back({"xl/sharedStrings.xml", sst});
  return MakeZip(e);
}

struct ReadResult {
  WorkbookStatus open;  // of opening
  WorkbookStatus read;  // of reading the first sheet
  Recorder cells;
};

inline ReadResult ReadFirstSheet(const std::string& zip, const XlsxLimits& limits = {}) {
  ReadResult r;
  auto book = OpenXlsxMemory(zip, r.open, limits);
  // read and cells keep their initial state here, so a test should look at open first.
  if (!book) return r;
  if (book->SheetCount() == 0) {
    r.read = {WorkbookError::kDamaged, "no sheet"};
    return r;
  }
  r.read = book->ReadSheet(0, r.cells);
  return r;
}

inline std::string ErrorName(WorkbookError e) {
  return WorkbookErrorText(e)[0] ? WorkbookErrorText(e) : "kNone";
}

// Runs `body` in a child process whose address space may grow by at most `extraBytes`
// beyond what the child has when it starts; true when the child ended normally with `body`
// returning true. Address-space limits and the sanitizers' shadow memory do not mix, so under
// AddressSanitizer the body runs without the limit.
inline bool WithinMemory(std::size_t extraBytes, const std::function<bool()>& body) {
#if defined(__SANITIZE_ADDRESS__)
  return body();
#else
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::size_t vm = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmSize:", 0) == 0) vm = std::stoull(line.substr(7)) * 1024;
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = vm + extraBytes;
    ::setrlimit(RLIMIT_AS, &lim);
    // Just the exit code reaches the parent: gtest failures recorded in the child do not count
    // there, so body must report through its return value. _exit skips exit handlers and stdio
    // buffers inherited from the parent.
    const bool ok = body();
    ::_exit(ok ? 0 : 1);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
#endif
}

}  // namespace vorn::test
