/*
 * Opens an .xlsx package held in a zip archive and streams the cells of one sheet at a time to a
 * SheetVisitor. OpenXlsx follows the package relationships from the root to the workbook, its
 * sheets and the shared strings; ReadSheet then loads the shared strings once and runs a
 * SheetParser over the sheet part. A large sheet is cut into chunks at row starts, parsed by
 * workers into SheetChunks and delivered in order on the reading thread, and a one-thread path
 * takes over where chunks cannot be used. Cells without a value, error cells and empty texts are
 * not reported.
 */
#include "xlsx/xlsx_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <sys/resource.h>

#include "common/thread_pool.h"
#include "xlsx/xlsx_xml.h"

namespace vorn {

namespace {

// The worksheet grid: rows 1 to 1048576, columns A to XFD. The code counts both from 0, so the
// last cell is row 1048575, column 16383.
constexpr std::uint32_t kMaxRows = 1048576;
constexpr std::uint32_t kMaxColumns = 16384;
constexpr std::size_t kMaxSheets = 65536;

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view TrimXmlSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Whether a UTF-8 text holds a character of U+0100 or above: such characters, and only they,
// start with a byte of 0xC4 or more (the bytes of U+0080..U+00FF start with 0xC2 or 0xC3).
bool HasWideCharacter(std::string_view utf8) {
  for (char c : utf8)
    if (static_cast<unsigned char>(c) >= 0xC4) return true;
  return false;
}

// Whole numbers that fit 32 signed bits are kInt, the rest kReal: 2147483647 is kInt, 2147483648
// and 0.5 are kReal. Logical values and dates pass through here too, so a date without a time is
// kInt.
CellKind NumberKind(double v) {
  return v == std::trunc(v) && v >= -2147483648.0 && v <= 2147483647.0 ? CellKind::kInt : CellKind::kReal;
}

// The whole trimmed text must be a number. from_chars takes no leading '+', so it is removed
// first; it does take "inf" and "nan", which the isfinite test refuses. `value` may have been
// written even when the result is false.
bool ParseNumber(std::string_view s, double& value) {
  s = TrimXmlSpace(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(value);
}

// Digits only, no sign; `value` holds a partial number when this returns false.
bool ParseUnsigned(std::string_view s, std::uint64_t& value) {
  s = TrimXmlSpace(s);
  if (s.empty()) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // Tested before each step, so the value never exceeds ten times 2^40 plus 9 and cannot
    // overflow 64 bits.
    if (value > (1ull << 40)) return false;  // no index or row of a workbook comes near
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// Days since 1970-01-01 in the Gregorian calendar. The year is taken to start in March, so the
// leap day is its last day and needs no case of its own: 1970-01-01 becomes month 10 of 1969, with
// era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "2024-03-01", "2024-03-01T08:30:00.000Z": the serial number of the workbook's date system
// (the time zone, if any, is ignored as the workbook's own cells ignore it).
bool ParseIsoDate(std::string_view s, bool date1904, double& serial) {
  s = TrimXmlSpace(s);
  // Reads exactly `n` digits at `at`. It checks the length itself, but the separators tested
  // between its calls do not, so the size tests in the conditions below must stay ahead of the
  // indexing.
  auto digits = [&](std::size_t at, std::size_t n, unsigned& v) {
    if (at + n > s.size()) return false;
    v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
  };
  unsigned y, mo, d, h = 0, mi = 0, sec = 0;
  if (!digits(0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(5, 2, mo) || s[7] != '-' || !digits(8, 2, d))
    return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
  double fraction = 0;
  if (s.size() > 10) {
    if (s[10] != 'T' && s[10] != ' ') return false;
    if (!digits(11, 2, h) || s.size() < 16 || s[13] != ':' || !digits(14, 2, mi)) return false;
    std::size_t i = 16;
    if (i < s.size() && s[i] == ':') {
      if (!digits(17, 2, sec)) return false;
      i = 19;
      if (i < s.size() && s[i] == '.') {
        double scale = 0.1;
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10) fraction += (s[i] - '0') * scale;
      }
    }
    // Hour 24 and second 60 are let through; the sum at the end carries them into the next day or
    // minute.
    if (h > 24 || mi > 59 || sec > 60) return false;
    const std::string_view zone = s.substr(i);
    // Only the shape of an offset such as "+08:00" is checked, as its digits are not used.
    if (!zone.empty() && zone != "Z" && !(zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':'))
      return false;
  }
  const std::int64_t days = DaysFromCivil(y, mo, d);
  // In the 1904 system 1904-01-01 is day 0. In the other one 1900-01-01 is 1, 1900-02-28 is 59 and
  // 1900-03-01 is 61.
  std::int64_t serialDays;
  if (date1904) {
    serialDays = days - DaysFromCivil(1904, 1, 1);
  } else {
    // Serial 60 is the 29 February 1900 that the date system counts though it never was.
    serialDays = days - DaysFromCivil(1899, 12, 31) + (days >= DaysFromCivil(1900, 3, 1) ? 1 : 0);
  }
  // 2024-03-01T08:30 gives 45352 + 30600 / 86400, about 45352.354, and 43890.354 in the 1904
  // system, whose numbers are 1462 lower.
  serial = static_cast<double>(serialDays) + (h * 3600.0 + mi * 60.0 + sec + fraction) / 86400.0;
  return true;
}

// Takes indices from 0 and gives the name a user sees. Letters have no zero digit, hence the c - 1
// in each step: column 26 starts as c = 27, yields 'A', goes on with c = 1, yields 'A' again, so
// row 0 gives "AA1".
std::string CellName(std::uint32_t row, std::uint32_t column) {
  std::string letters;
  for (std::uint32_t c = column + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row + 1);
}

// Cuts text from the workbook to 40 bytes, so that a huge value cannot swell an error message.
std::string Quoted(std::string_view s) {
  constexpr std::size_t kShown = 40;
  std::string out(1, '"');
  out.append(s.substr(0, kShown));
  out.append(s.size() > kShown ? "...\"" : "\"");
  return out;
}

// Keeps the slash, so a relative target can be appended as it is: "xl/workbook.xml" gives "xl/",
// and a part at the root gives an empty string.
std::string Directory(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// The part that lists another part's relationships: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
std::string RelationshipsPart(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
  const std::string_view base = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return std::string(dir) + "_rels/" + std::string(base) + ".rels";
}

// ---- relationships ----------------------------------------------------------------------

struct Relationship {
  std::string id, type, target;
  bool external = false;
};

// Collects a relationships part in document order. The lookups return pointers into
// `relationships`, which hold only while nothing more is parsed into it.
class RelationshipsParser : public XmlPartParser {
 public:
  using XmlPartParser::XmlPartParser;
  std::vector<Relationship> relationships;

  // The first relationship of an id counts. Looked up by hash: a crafted workbook may list
  // tens of thousands of sheets against millions of relationships.
  const Relationship* ById(const std::string& id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : &relationships[it->second];
  }
  // Compares only the end of the type, since the transitional and the strict form of the format
  // use different address prefixes before the same last word. External targets are passed over, as
  // they are not parts of the package.
  const Relationship* ByType(std::string_view suffix) const {
    for (const Relationship& r : relationships)
      if (!r.external && EndsWith(r.type, suffix)) return &r;
    return nullptr;
  }

 protected:
  void OnStart(const char* local, const char** attrs) override {
    if (Depth() != 2 || std::strcmp(local, "Relationship") != 0) return;
    Relationship r;
    if (const char* v = Attribute(attrs, "Id")) r.id = v;
    if (const char* v = Attribute(attrs, "Type")) r.type = v;
    if (const char* v = Attribute(attrs, "Target")) r.target = v;
    if (const char* v = Attribute(attrs, "TargetMode")) r.external = std::strcmp(v, "External") == 0;
    // The index is taken before push_back, so it is that of the element about to be added. emplace
    // leaves an existing id alone, which is what makes the first one count.
    byId_.emplace(r.id, relationships.size());
    relationships.push_back(std::move(r));
  }
  void OnEnd(const char*) override {}

 private:
  std::unordered_map<std::string, std::size_t> byId_;
};

// ---- workbook part ----------------------------------------------------------------------

class WorkbookParser : public XmlPartParser {
 public:
  using XmlPartParser::XmlPartParser;
  struct Entry {
    std::string name, relationship;
  };
  // In workbook order; the position here becomes the sheet index that ReadSheet takes.
  std::vector<Entry> sheets;
  bool date1904 = false;

 protected:
  void OnStart(const char* local, const char** attrs) override {
    if (Depth() == 1) {
      // A well-formed part with another root element is reported as no workbook at all, rather
      // than as a damaged one.
      if (std::strcmp(local, "workbook") != 0) Stop(WorkbookError::kNotAWorkbook, "不是工作簿部件");
      return;
    }
    if (Depth() == 2 && std::strcmp(local, "workbookPr") == 0) {
      const char* v = Attribute(attrs, "date1904");
      date1904 = v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0);
    } else if (Depth() == 2 && std::strcmp(local, "sheets") == 0) {
      inSheets_ = true;
    } else if (Depth() == 3 && inSheets_ && std::strcmp(local, "sheet") == 0) {
      // Checked before the entry is built, so the list never grows past the limit.
      if (sheets.size() >= kMaxSheets) {
        Stop(WorkbookError::kTooLarge, "工作表超过" + std::to_string(kMaxSheets) + "个");
        return;
      }
      Entry e;
      if (const char* v = Attribute(attrs, "name")) AppendWorkbookText(e.name, v);
      if (const char* v = Attribute(attrs, "id")) e.relationship = v;
      sheets.push_back(std::move(e));
    }
  }
  void OnEnd(const char* local) override {
    if (Depth() == 2 && std::strcmp(local, "sheets") == 0) inSheets_ = false;
  }

 private:
  bool inSheets_ = false;
};

}  // namespace

// ---- shared strings -----------------------------------------------------------------------

struct XlsxSharedStrings {
  // Eight bytes an item, as a table can hold very many. The offset needs the text limit to stay
  // below 4 GiB and the length needs the limit for one string to stay below 2 GiB; the parser
  // enforces both limits before it stores an item.
  struct Item {
    std::uint32_t offset;
    std::uint32_t length : 31;
    std::uint32_t wide : 1;
  };
  std::string text;
  std::vector<Item> items;

  // The view points into `text`, so the table must not change while it is in use. The index is not
  // checked here; EndCell refuses one past the end.
  std::string_view At(std::size_t i) const { return std::string_view(text).substr(items[i].offset, items[i].length); }
};

namespace {

// Joins the `t` elements of each `si`, plain or in formatted runs, into one item, leaving out
// those inside `rPh` (phonetic hints). A depth of 0 means "not inside", which no element being
// closed can have, so OnEnd can tell by depth alone which element ends.
class SharedStringsParser : public XmlPartParser {
 public:
  SharedStringsParser(const XlsxLimits& limits, XlsxSharedStrings& table) : XmlPartParser(limits), table_(table) {}

 protected:
  void OnStart(const char* local, const char** attrs) override {
    if (Depth() == 2 && std::strcmp(local, "si") == 0) {
      siDepth_ = Depth();
      start_ = table_.text.size();
    } else if (siDepth_ && !rphDepth_ && std::strcmp(local, "t") == 0 && !captureDepth_) {
      captureDepth_ = Depth();
      raw_.clear();
    } else if (siDepth_ && std::strcmp(local, "rPh") == 0 && !rphDepth_) {
      rphDepth_ = Depth();
    }
  }
  void OnEnd(const char*) override {
    const std::uint32_t d = Depth();
    if (d == captureDepth_) {
      captureDepth_ = 0;
      // Converted once the element is complete, as its text may arrive in several calls of OnText.
      AppendWorkbookText(table_.text, raw_);
      if (table_.text.size() - start_ > Limits().cellTextBytes) {
        Stop(WorkbookError::kTooLarge, "共享字符串超过" + std::to_string(Limits().cellTextBytes) + "字节");
      } else if (table_.text.size() > Limits().sharedTextBytes) {
        Stop(WorkbookError::kTooLarge, "共享字符串表超过" + std::to_string(Limits().sharedTextBytes) + "字节");
      }
    } else if (d == rphDepth_) {
      rphDepth_ = 0;
    } else if (d == siDepth_) {
      siDepth_ = 0;
      if (table_.items.size() >= Limits().sharedStrings) {
        Stop(WorkbookError::kTooLarge, "共享字符串超过" + std::to_string(Limits().sharedStrings) + "个");
        return;
      }
      const std::string_view s = std::string_view(table_.text).substr(start_);
      // An item is added for an empty string as well, because cells refer to strings by position.
      // `wide` is worked out here once, so that cells using the string need not scan it again.
      table_.items.push_back({static_cast<std::uint32_t>(start_), static_cast<std::uint32_t>(s.size()),
                              HasWideCharacter(s) ? 1u : 0u});
    }
  }
  void OnText(const char* text, int length) override {
    if (!captureDepth_) return;
    if (raw_.size() + static_cast<std::size_t>(length) > Limits().cellTextBytes) {
      Stop(WorkbookError::kTooLarge, "共享字符串超过" + std::to_string(Limits().cellTextBytes) + "字节");
      return;
    }
    raw_.append(text, static_cast<std::size_t>(length));
  }

 private:
  XlsxSharedStrings& table_;
  std::string raw_;
  std::size_t start_ = 0;
  std::uint32_t siDepth_ = 0, rphDepth_ = 0, captureDepth_ = 0;
};

// ---- one sheet ----------------------------------------------------------------------------

// A piece of a sheet's rows, parsed on a worker thread into compact cells that the reading
// thread hands to the visitor in order.
struct SheetChunk {
  enum class Type : std::uint8_t { kNumber, kShared, kText };
  // One cell that has a value. Offsets instead of views are kept because `text` may move as it
  // grows.
  struct Cell {
    double number;
    std::uint32_t column;
    std::uint32_t offset;  // kText: in `text`; kShared: the shared string's index
    std::uint32_t length;
    CellKind kind;
    Type type;
  };
  // Rows share one cell list: a row's cells run from the previous row's cellEnd up to its own. If
  // the row before the chunk is 9, a relative 1 means row 10.
  struct Row {
    std::uint32_t row;       // relative: counted from the row before the chunk
    bool relative;
    std::uint32_t cellEnd;   // one past its last cell
    std::uint64_t endAt;     // where its end tag starts in `xml`
  };
  std::string xml;
  // What the worker made of it; `sound` false: the reading thread parses it again itself.
  bool sound = false;
  std::uint64_t dataEnd = UINT64_MAX;  // where the sheet data's end tag starts, if inside
  // The rows hold only when the row before the chunk is at most this.
  std::int64_t maxBefore = INT64_MAX;
  unsigned long lineBreaks = 0;
  std::vector<Row> rows;
  std::vector<Cell> cells;
  std::string text;

  // Forgets what a parser made of the chunk, keeping its bytes.
  void ClearParsed() {
    sound = false;
    dataEnd = UINT64_MAX;
    maxBefore = INT64_MAX;
    lineBreaks = 0;
    rows.clear();
    cells.clear();
    text.clear();
  }

  void Clear() {
    xml.clear();
    ClearParsed();
  }
};

// Turns the XML of a sheet into cells, in one of two modes. With a visitor, each row is handed
// over when it ends; with a chunk, rows are stored there and no visitor is touched. The depth
// fields say which element the parser is in, and a cell is gathered into a row before anything
// leaves the parser, since a row's number and order may be settled late.
class SheetParser : public XmlPartParser {
 public:
  SheetParser(const XlsxLimits& limits, const XlsxSharedStrings& shared, bool date1904, SheetVisitor& visitor,
              bool parallel)
      : XmlPartParser(limits), shared_(shared), date1904_(date1904), visitor_(&visitor), parallel_(parallel) {
    cells_.reserve(256);
  }
  // A worker's parser of one chunk: its rows go to `out`, numbered relative to the row before
  // the chunk until a number in the chunk settles them.
  SheetParser(const XlsxLimits& limits, const XlsxSharedStrings& shared, bool date1904, SheetChunk& out)
      : XmlPartParser(limits), shared_(shared), date1904_(date1904), out_(&out) {
    cells_.reserve(256);
    // Nothing is known of the row before the chunk, so it counts as relative row 0 and a first row
    // without a number becomes relative 1.
    previousRelative_ = true;
    previousRow_ = 0;
    // The stand-in for the sheet data element is not passed to the handlers.
    sheetDataDepth_ = 2;
    // Also keeps a worker away from Dimension, which would call the visitor it does not have.
    dataSeen_ = true;
  }

  void ParseChunk(std::string_view open, std::string_view close) {
    SheetChunk& c = *out_;
    // Set before parsing, since the handlers subtract it from ByteIndex() to get positions within
    // the chunk's own bytes.
    openBytes_ = open.size();
    xmlBytes_ = c.xml.size();
    ParseFragment(open, c.xml, close, 1);
    c.sound = !Unsound();
    c.lineBreaks = CountLineBreaks(c.xml);
  }
  // The same through the scanner of plain rows; false when the chunk is not plain (the
  // chunk's results are then to be cleared and the chunk parsed by ParseChunk).
  bool ScanChunk(std::string_view open) {
    SheetChunk& c = *out_;
    openBytes_ = open.size();
    xmlBytes_ = c.xml.size();
    // The handlers may already have added rows when the scan gives up, so the chunk holds a
    // partial result at this point.
    if (!ScanFragment(open, c.xml, 1)) return false;
    c.sound = !Unsound();
    c.lineBreaks = CountLineBreaks(c.xml);
    return true;
  }

 protected:
  WorkbookStatus TakeOver(XmlPieces& pieces, std::string rest, unsigned long line) override;

 private:
  bool Deliver(SheetChunk& c, unsigned long line, WorkbookStatus& result);
  WorkbookStatus ReadOnOneThread(std::deque<std::unique_ptr<SheetChunk>>& chunks, std::uint64_t from,
                                 unsigned long line, std::string& pending, XmlPieces* pieces, const WorkbookStatus* end);

 protected:
  void OnStart(const char* name, const char** attrs) override {
    const std::uint32_t d = Depth();
    // Kept with its prefix, so that ReadOnOneThread can write the same start tag again.
    if (d == 1) rootName_ = RawName();
    // This runs for each element of the sheet, so the first letter sorts out the name before any
    // longer comparison.
    switch (name[0]) {
      case 'c':
        if (name[1] == '\0' && rowDepth_ && !cellDepth_) StartCell(attrs);
        return;
      case 'v':
        if (name[1] == '\0' && cellDepth_ && !isDepth_ && !captureDepth_) {
          captureDepth_ = d;
          captureValue_ = true;
          raw_.clear();
        }
        return;
      case 't':
        if (name[1] == '\0' && isDepth_ && !rphDepth_ && !captureDepth_) {
          captureDepth_ = d;
          captureValue_ = false;
          raw_.clear();
        }
        return;
      case 'r':
        if (std::strcmp(name, "row") == 0 && sheetDataDepth_ && !rowDepth_) StartRow(attrs);
        else if (std::strcmp(name, "rPh") == 0 && isDepth_ && !rphDepth_) rphDepth_ = d;
        return;
      case 'i':
        if (std::strcmp(name, "is") == 0 && cellDepth_ && !isDepth_) {
          isDepth_ = d;
          hasInline_ = true;
        }
        return;
      case 's':
        if (std::strcmp(name, "sheetData") == 0 && d == 2 && !sheetDataDepth_) {
          sheetDataDepth_ = d, dataSeen_ = true;
          // Asks for the rest of the part to be passed to TakeOver, at most once. If HandOff()
          // declines, the parser just carries on here with the rows.
          if (parallel_ && !handedOff_) {
            sheetDataName_ = RawName();
            handedOff_ = HandOff();
          }
        }
        return;

      case 'd':
        // The dimension serves as a hint before the first cell, so one that follows the sheet data
        // is ignored.
        if (std::strcmp(name, "dimension") == 0 && d == 2 && !dataSeen_) Dimension(attrs);
        return;
      default:
        return;
    }
  }

  void OnEnd(const char*) override {
    const std::uint32_t d = Depth();
    // The tests run from the innermost element outwards; the depths of open elements differ, so at
    // most one branch fits.
    if (d == captureDepth_) {
      captureDepth_ = 0;
      if (captureValue_) {
        // Swapping keeps both buffers, so most cells need no new allocation.
        value_.swap(raw_);
        hasValue_ = true;
      } else {
        // Inline text goes straight into the row's text, where several runs of one cell come to
        // lie side by side from inlineStart_ on.
        AppendWorkbookText(rowText_, raw_);
        CheckRowText();
      }
    } else if (d == rphDepth_) {
      rphDepth_ = 0;
    } else if (d == isDepth_) {
      isDepth_ = 0;
    } else if (d == cellDepth_) {
      EndCell();
    } else if (d == rowDepth_) {
      EndRow();
    } else if (d == sheetDataDepth_) {
      sheetDataDepth_ = 0;
      // A chunk that holds the sheet data's end leaves the rest of the part to the reading thread.
      if (out_ && ByteIndex() < openBytes_ + xmlBytes_) {
        // An end tag within the chunk's own bytes is the real one of the sheet data; the one
        // appended after them starts at openBytes_ + xmlBytes_ or later and fails the test.
        out_->dataEnd = ByteIndex() - openBytes_;
        Halt();
      }
    }
  }

  void OnText(const char* text, int length) override {
    if (!captureDepth_) return;
    if (raw_.size() + static_cast<std::size_t>(length) > Limits().cellTextBytes) {
      Stop(WorkbookError::kTooLarge, "单元格" + CellName(row_, column_) + "的文本超过" +
                                         std::to_string(Limits().cellTextBytes) + "字节");
      return;
    }
    raw_.append(text, static_cast<std::size_t>(length));
  }

 private:
  enum class Type : std::uint8_t { kNumber, kShared, kBool, kError, kFormulaText, kInline, kDate };
  // A finished cell waiting for its row to end. Its text is kept as an offset because rowText_ may
  // move while later cells add to it.
  struct Pending {
    std::uint32_t column;
    CellKind kind;
    bool text;
    bool shared;
    double number;
    std::uint32_t offset;  // text: in rowText_, or the shared string's index
    std::uint32_t length;
  };

  // Passes on the extent as counts, so "A1:C10" becomes 10 rows and 3 columns. A reference that
  // cannot be read is ignored rather than failing the sheet.
  void Dimension(const char** attrs) {
    const char* ref = Attribute(attrs, "ref");
    if (!ref) return;
    const std::string_view s(ref);
    const std::size_t colon = s.find(':');
    std::uint32_t r1, c1, r2, c2;
    if (!ParseCellReference(s.substr(0, colon), r1, c1)) return;
    if (colon == std::string_view::npos) r2 = r1, c2 = c1;
    else if (!ParseCellReference(s.substr(colon + 1), r2, c2)) return;
    dataSeen_ = true;  // once is enough
    if (!visitor_->OnDimensions(std::max(r1, r2) + 1, std::max(c1, c2) + 1)) Stop(WorkbookError::kCancelled, "读取已取消");
  }

  // Settles the row's number as far as it can. Rows must rise strictly: a number has to be at
  // least one past the previous row. Where that row is still relative, the same rule is recorded
  // through Before() and checked by the reading thread later.
  void StartRow(const char** attrs) {
    const char* r = nullptr;
    for (const char** a = attrs; *a; a += 2)
      if (a[0][0] == 'r' && a[0][1] == '\0') r = a[1];
    const std::int64_t implied = previousRow_ + 1;
    if (r) {
      std::uint64_t n;
      if (!ParseUnsigned(r, n) || n < 1 || n > kMaxRows) {
        Stop(WorkbookError::kDamaged, "行号无效 " + Quoted(r));
        return;
      }
      if (previousRelative_) {
        // The first row of a chunk has implied = 1. If it says r="11", n - 1 is 10 and the row
        // before the chunk may be at most 9.
        Before(static_cast<std::int64_t>(n) - 1 - implied);
      } else if (static_cast<std::int64_t>(n - 1) < implied) {
        Stop(WorkbookError::kDamaged, "第" + std::to_string(n) + "行出现在第" + std::to_string(previousRow_ + 1) + "行之后");
        return;
      }
      row_ = static_cast<std::uint32_t>(n - 1);
      rowRelative_ = false;
      rowSettled_ = true;
    } else {
      if (previousRelative_) {
        // The number is still open, so this only makes sure that it will not pass the last row
        // once it is known.
        Before(static_cast<std::int64_t>(kMaxRows) - 1 - implied);
      } else if (implied >= kMaxRows) {
        Stop(WorkbookError::kDamaged, "行超过" + std::to_string(kMaxRows));
        return;
      }
      row_ = static_cast<std::uint32_t>(implied);
      rowRelative_ = previousRelative_;
      // The row's first cell may still give it another number.
      rowSettled_ = false;
    }
    rowDepth_ = Depth();
    lastColumn_ = -1;
    sorted_ = true;
    cells_.clear();
    rowText_.clear();
  }

  // Finds the cell's position and type. A cell without a reference takes the column after the cell
  // before it in the document, and any first cell settles the row's number, with or without a
  // reference.
  void StartCell(const char** attrs) {
    const char* r = nullptr;
    const char* t = nullptr;
    for (const char** a = attrs; *a; a += 2) {
      if (a[0][1] != '\0') continue;
      if (a[0][0] == 'r') r = a[1];
      else if (a[0][0] == 't') t = a[1];
    }
    if (r) {
      std::uint32_t row, column;
      if (!ParseCellReference(r, row, column)) {
        Stop(WorkbookError::kDamaged, "单元格引用无效 " + Quoted(r));
        return;
      }
      if (rowRelative_) {
        // Whether this cell belongs to its row depends on the row before the chunk: the
        // reading thread parses such a chunk itself.
        if (rowSettled_) {
          Stop(WorkbookError::kDamaged, "");
          return;
        }
        // The row stands row_ rows after the one before the chunk, so that one may be at most row
        // - row_. From here on the row, and those after it, have absolute numbers.
        Before(static_cast<std::int64_t>(row) - static_cast<std::int64_t>(row_));
        row_ = row;
        rowRelative_ = false;
      } else if (row != row_) {
        // A row written without its number takes the number of its first cell.
        if (rowSettled_ || static_cast<std::int64_t>(row) <= previousRow_) {
          Stop(WorkbookError::kDamaged, "单元格" + std::string(r) + "不在第" + std::to_string(row_ + 1) + "行");
          return;
        }
        // After row index 4 a row without a number is taken as 5; if its first cell is C8, it
        // becomes 7.
        row_ = row;
      }
      column_ = column;
    } else {
      if (lastColumn_ + 1 >= static_cast<std::int64_t>(kMaxColumns)) {
        Stop(WorkbookError::kDamaged, "第" + std::to_string(row_ + 1) + "行的单元格超过" + std::to_string(kMaxColumns) + "列");
        return;
      }
      column_ = static_cast<std::uint32_t>(lastColumn_ + 1);
    }
    rowSettled_ = true;
    if (!t || (t[0] == 'n' && t[1] == '\0')) type_ = Type::kNumber;
    else if (t[0] == 's' && t[1] == '\0') type_ = Type::kShared;
    else if (t[0] == 'b' && t[1] == '\0') type_ = Type::kBool;
    else if (t[0] == 'e' && t[1] == '\0') type_ = Type::kError;
    else if (t[0] == 'd' && t[1] == '\0') type_ = Type::kDate;
    else if (std::strcmp(t, "str") == 0) type_ = Type::kFormulaText;
    else if (std::strcmp(t, "inlineStr") == 0) type_ = Type::kInline;
    else {
      Stop(WorkbookError::kDamaged, "单元格" + CellName(row_, column_) + "的类型无效 " + Quoted(t));
      return;
    }
    cellDepth_ = Depth();
    hasValue_ = false;
    hasInline_ = false;
    // Text from here on belongs to this cell; what earlier cells of the row added lies before it.
    inlineStart_ = rowText_.size();
  }

  // Takes cells in any order but catches a repeated column at once only when the two are
  // neighbours. For columns 0, 2, 1, 2 the third clears sorted_, and EndRow finds the repeated 2
  // after sorting.
  void Add(const Pending& p) {
    if (!cells_.empty() && p.column <= cells_.back().column) {
      if (p.column == cells_.back().column) {
        Stop(WorkbookError::kDamaged, "单元格" + CellName(row_, p.column) + "出现两次");
        return;
      }
      sorted_ = false;
    }
    cells_.push_back(p);
  }

  void AddNumber(double v) { Add({column_, NumberKind(v), false, false, v, 0, 0}); }

  // Bounds what is held until the row ends. Shared strings do not count, as the row keeps only
  // their index.
  void CheckRowText() {
    if (rowText_.size() > Limits().rowTextBytes)
      Stop(WorkbookError::kTooLarge, "第" + std::to_string(row_ + 1) + "行的文本超过" +
                                         std::to_string(Limits().rowTextBytes) + "字节");
  }

  // Makes a text cell of what was added to rowText_ from `start` to its end. Empty text makes no
  // cell, like a blank one.
  void AddRowText(std::size_t start) {
    CheckRowText();
    if (Stopped()) return;
    const std::string_view s = std::string_view(rowText_).substr(start);
    if (s.empty()) return;
    Add({column_, HasWideCharacter(s) ? CellKind::kWideText : CellKind::kText, true, false, 0,
         static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(s.size())});
  }

  void Bad(const char* what) {
    Stop(WorkbookError::kDamaged, "单元格" + CellName(row_, column_) + "的" + what + "无效 " + Quoted(value_));
  }

  void EndCell() {
    cellDepth_ = 0;
    isDepth_ = 0;
    // Done before the early returns below, so a blank or error cell still moves the column on for
    // a next cell without a reference.
    lastColumn_ = column_;
    if (type_ == Type::kInline) {
      // Uses only the text of the `is` element; a `v` in such a cell is not looked at.
      if (hasInline_) AddRowText(inlineStart_);
      return;
    }
    if (!hasValue_ || type_ == Type::kError) return;
    // A formula not yet calculated is written with an empty value by some programs.
    if (type_ != Type::kFormulaText && TrimXmlSpace(value_).empty()) return;
    switch (type_) {
      case Type::kNumber: {
        double v;
        if (!ParseNumber(value_, v)) return Bad("数值");
        AddNumber(v);
        return;
      }
      case Type::kShared: {
        std::uint64_t i;
        if (!ParseUnsigned(value_, i)) return Bad("共享字符串序号");
        // OnText calls and chunk delivery index the table without a further test, so this check
        // has to come before the cell is added.
        if (i >= shared_.items.size()) {
          Stop(WorkbookError::kDamaged, "单元格" + CellName(row_, column_) + "的共享字符串序号" + std::to_string(i) +
                                            "超出共享字符串表(" + std::to_string(shared_.items.size()) + "个)");
          return;
        }
        const XlsxSharedStrings::Item& item = shared_.items[i];
        if (item.length == 0) return;
        // `offset` carries the string's index here, not a place in rowText_.
        Add({column_, item.wide ? CellKind::kWideText : CellKind::kText, true, true, 0, static_cast<std::uint32_t>(i),
             item.length});
        return;
      }
      case Type::kBool: {
        const std::string_view s = TrimXmlSpace(value_);
        if (s == "1" || s == "true") AddNumber(1);
        else if (s == "0" || s == "false") AddNumber(0);
        else Bad("逻辑值");
        return;
      }
      case Type::kDate: {
        double v;
        if (!ParseIsoDate(value_, date1904_, v)) return Bad("日期");
        AddNumber(v);
        return;
      }
      case Type::kFormulaText: {
        const std::size_t start = rowText_.size();
        // Not trimmed: white space in the result of a text formula is part of the text.
        AppendWorkbookText(rowText_, value_);
        AddRowText(start);
        return;
      }
      default:
        return;
    }
  }

  // The chunk's rows hold only if the row before it is at most `row`.
  void Before(std::int64_t row) { out_->maxBefore = std::min(out_->maxBefore, row); }

  // Closes the row: restores column order, then stores it in the chunk or hands it to the visitor.
  // A row in which something failed passes on none of its cells.
  void EndRow() {
    rowDepth_ = 0;
    // The next row counts from this one, including its relative state, so a number found in this
    // row makes the following rows absolute too.
    previousRow_ = row_;
    previousRelative_ = rowRelative_;
    if (Stopped()) return;
    if (!sorted_) {
      std::sort(cells_.begin(), cells_.end(), [](const Pending& a, const Pending& b) { return a.column < b.column; });
      for (std::size_t i = 1; i < cells_.size(); ++i)
        if (cells_[i].column == cells_[i - 1].column) {
          Stop(WorkbookError::kDamaged, "单元格" + CellName(row_, cells_[i].column) + "出现两次");
          return;
        }
    }
    if (out_) {
      SheetChunk& c = *out_;
      // The row's text is appended to the chunk's text, so text offsets move by the length already
      // there. Indices of shared strings must not move.
      const std::uint32_t base = static_cast<std::uint32_t>(c.text.size());
      c.text += rowText_;
      for (const Pending& p : cells_) {
        const SheetChunk::Type type = !p.text ? SheetChunk::Type::kNumber : p.shared ? SheetChunk::Type::kShared
                                                                                    : SheetChunk::Type::kText;
        c.cells.push_back({p.number, p.column, type == SheetChunk::Type::kText ? base + p.offset : p.offset, p.length,
                           p.kind, type});
      }
      // Written for a row without cells as well, since it still counts for the numbers of the rows
      // after it.
      c.rows.push_back({row_, rowRelative_, static_cast<std::uint32_t>(c.cells.size()), ByteIndex() - openBytes_});
      return;
    }
    for (const Pending& p : cells_) {
      bool more;
      if (!p.text) more = visitor_->OnNumber(row_, p.column, p.number, p.kind);
      else if (p.shared) more = visitor_->OnText(row_, p.column, shared_.At(p.offset), p.kind);
      else more = visitor_->OnText(row_, p.column, std::string_view(rowText_).substr(p.offset, p.length), p.kind);
      if (!more) {
        Stop(WorkbookError::kCancelled, "读取已取消");
        return;
      }
    }
  }

  const XlsxSharedStrings& shared_;
  const bool date1904_;
  SheetVisitor* visitor_ = nullptr;
  SheetChunk* out_ = nullptr;
  const bool parallel_ = false;
  bool handedOff_ = false;
  std::string rootName_, sheetDataName_;
  std::size_t openBytes_ = 0, xmlBytes_ = 0;
  // Set only in a worker's parser, and only until a number in the chunk is met; that is why
  // Before() can use out_ without a test.
  bool previousRelative_ = false;
  bool rowRelative_ = false;

  std::uint32_t sheetDataDepth_ = 0, rowDepth_ = 0, cellDepth_ = 0, isDepth_ = 0, rphDepth_ = 0, captureDepth_ = 0;
  bool dataSeen_ = false;
  bool captureValue_ = false;

  // Index of the last row ended. The start of -1 makes a first row without a number row 0.
  std::int64_t previousRow_ = -1;
  std::uint32_t row_ = 0;
  // Whether row_ is final: set by the row's own number or by its first cell.
  bool rowSettled_ = false;
  bool sorted_ = true;
  std::int64_t lastColumn_ = -1;
  std::vector<Pending> cells_;
  std::string rowText_;

  std::uint32_t column_ = 0;
  Type type_ = Type::kNumber;
  bool hasValue_ = false;
  bool hasInline_ = false;
  std::size_t inlineStart_ = 0;
  std::string raw_, value_;
};

// Hands a parsed chunk's rows to the visitor, numbered after the row before it. False when
// the visitor stopped the read (`result` says so).
bool SheetParser::Deliver(SheetChunk& c, unsigned long line, WorkbookStatus& result) {
  std::size_t cell = 0;
  for (const SheetChunk::Row& r : c.rows) {
    // previousRow_ is still the row before the chunk here and must stay so through the loop,
    // because the relative rows count from it.
    const std::uint32_t row = r.relative ? static_cast<std::uint32_t>(previousRow_ + r.row) : r.row;
    for (; cell < r.cellEnd; ++cell) {
      const SheetChunk::Cell& p = c.cells[cell];
      bool more;
      if (p.type == SheetChunk::Type::kNumber) more = visitor_->OnNumber(row, p.column, p.number, p.kind);
      else if (p.type == SheetChunk::Type::kShared) more = visitor_->OnText(row, p.column, shared_.At(p.offset), p.kind);
      else more = visitor_->OnText(row, p.column, std::string_view(c.text).substr(p.offset, p.length), p.kind);
      if (!more) {
        // Names the line of the row's end tag, which is where EndRow stops a read on one thread.
        const unsigned long at = line + CountLineBreaks(std::string_view(c.xml).substr(0, r.endAt));
        result = {WorkbookError::kCancelled, Part() + " 第" + std::to_string(at) + "行: 读取已取消"};
        return false;
      }
    }
  }
  // Leaves the last row for the next chunk's maxBefore test and for ReadOnOneThread to go on from.
  if (!c.rows.empty()) previousRow_ = c.rows.back().relative ? previousRow_ + c.rows.back().row : c.rows.back().row;
  return true;
}

// Parses the rest of the part on this thread: the chunks' bytes from `from` in the first, the
// bytes not yet cut into chunks, then whatever the entry still holds (`pieces`), or the end
// already met (`end`: ok for the end of the entry, else its failure).
WorkbookStatus SheetParser::ReadOnOneThread(std::deque<std::unique_ptr<SheetChunk>>& chunks, std::uint64_t from,
                                            unsigned long line, std::string& pending, XmlPieces* pieces,
                                            const WorkbookStatus* end) {
  // Start tags of the two elements the remaining bytes are inside. They put the parser back at the
  // depth of the sheet data, so that the end tags still to come match.
  const std::string open = "<" + rootName_ + "><" + sheetDataName_ + ">";
  sheetDataDepth_ = 2;
  if (!Resume(open, line)) return EndResumed();
  bool more = true;
  for (std::unique_ptr<SheetChunk>& c : chunks) {
    // After a failed Feed the loop goes on only to clear the remaining chunks.
    if (more) more = Feed(c->xml.data() + from, c->xml.size() - from, false);
    from = 0;
    c->Clear();
  }
  if (more) more = Feed(pending.data(), pending.size(), false);
  // Gives the buffer back before the rest of the entry is read; clear() would keep it allocated.
  std::string().swap(pending);
  if (more && pieces) {
    while (true) {
      const char* data = nullptr;
      const long n = pieces->Next(data);
      // Next() gives a negative number for a failure, 0 for the end and otherwise the count of
      // bytes. A failure of the entry is reported in place of what the parser says about the
      // cut-off XML.
      if (n < 0) {
        EndResumed();
        return pieces->Status();
      }
      if (!Feed(data, static_cast<std::size_t>(n), n == 0) || n == 0) break;
    }
  } else if (more) {
    if (!end->ok()) {
      EndResumed();
      return *end;
    }
    // An empty last piece tells the parser that the document is over, so that elements left open
    // are found.
    Feed("", 0, true);
  }
  return EndResumed();
}

// The rows inside the sheet data are cut into chunks at row starts and parsed on the worker
// threads, each by its own parser inside a stand-in for the sheet data element; the chunks
// reach the visitor in order on this thread. A window of chunks bounds the memory. Whatever
// a worker could not vouch for (an XML error, a comment, CDATA or processing instruction, a
// cell whose row depends on rows before the chunk) is parsed again here from that chunk on,
// so the cells and the failure are those of reading the part on one thread.
WorkbookStatus SheetParser::TakeOver(XmlPieces& pieces, std::string rest, unsigned long line) {
  const std::size_t threads = static_cast<std::size_t>(std::max(1, ThreadCount()));
  // Two chunks a thread, so a worker has one waiting while earlier ones are delivered, and 16 at
  // most: 4 threads give 8, 12 threads give 16.
  const std::size_t window = std::min<std::size_t>(2 * threads, 16);
  const std::size_t chunkBytes = std::max<std::uint32_t>(1, Limits().chunkBytes);
  // A row longer than this leaves the rest of the part to one parser, which needs no cut.
  const std::size_t maxChunk = chunkBytes + (8u << 20);
  const std::string open = "<" + sheetDataName_ + ">", close = "</" + sheetDataName_ + ">";
  // Row tags are searched for with the prefix of the sheet data element: "x:sheetData" gives
  // "<x:row".
  std::string rowTag = "<row";
  if (const std::size_t colon = sheetDataName_.rfind(':'); colon != std::string::npos)
    rowTag = "<" + sheetDataName_.substr(0, colon + 1) + "row";

  // Chunk i lives in ring[i % window]. It is the reading thread's until `filled` passes i, then
  // the worker's until its `parsed` flag is set, then the reading thread's again, so the chunk
  // itself needs no lock.
  std::vector<std::unique_ptr<SheetChunk>> ring(window);
  for (auto& c : ring) c = std::make_unique<SheetChunk>();
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t filled = 0;       // chunks handed to the workers
  std::vector<char> parsed(window, 0);
  bool closed = false;          // no chunk is added any more
  std::atomic<bool> stop{false};

  // Runs on a worker for chunk i: waits until it is filled, parses it and sets its flag. Being
  // woken by the close without chunk i means there is nothing left to do.
  auto parse = [&](std::size_t, std::size_t, std::size_t i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return filled > i || closed; });
      if (filled <= i || stop.load()) return;
    }
    SheetChunk& c = *ring[i % window];
    try {
      bool scanned;
      {
        SheetParser worker(Limits(), shared_, date1904_, c);
        scanned = worker.ScanChunk(open);
      }
      if (!scanned) {
        // What the scanner got through is dropped, and a new parser starts from the state before
        // the first row; otherwise those rows would appear twice.
        c.ClearParsed();
        SheetParser worker(Limits(), shared_, date1904_, c);
        worker.ParseChunk(open, close);
      }
    } catch (const std::bad_alloc&) {
      // Lack of memory in a worker does not fail the sheet: the reading thread takes over from
      // this chunk.
      c.sound = false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Set for a chunk that failed too, or the reading thread would wait for it without end.
      parsed[i % window] = 1;
    }
    changed.notify_all();
  };
  std::thread driver;
  try {
    // The number of chunks is not known beforehand, so the range is practically endless and `stop`
    // ends it. ParallelFor does not return until then, hence a thread of its own. Indices have to
    // be taken in rising order, or the workers could all wait for chunks the window cannot hold
    // yet.
    driver = std::thread([&] { ParallelFor(SIZE_MAX / 2, 1, parse, &stop); });
  } catch (const std::system_error&) {
    // No thread could be started; nothing has been taken from `pieces` yet, so the whole rest is
    // read here.
    std::deque<std::unique_ptr<SheetChunk>> none;
    return ReadOnOneThread(none, 0, line, rest, &pieces, nullptr);
  }
  // Must run once on each way out after the driver has started: the workers use locals of this
  // function by reference until the join.
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Changed under the mutex so that a worker between its test and its wait cannot miss the
      // wake-up.
      closed = true;
      stop = true;
    }
    changed.notify_all();
    driver.join();
  };

  std::string pending = std::move(rest);
  std::size_t searched = 0;  // where the search for a cut goes on in `pending`
  std::size_t delivered = 0;
  WorkbookStatus end;        // of the entry, once met
  bool ended = false, serialTail = false, dataEnded = false;
  std::size_t next = 0;      // the next chunk to fill
  unsigned long chunkLine = line;

  // Cuts `pending` before a row start at or after chunkBytes, if there is one.
  auto cut = [&]() -> std::size_t {
    std::size_t at = std::max(searched, chunkBytes);
    // The character after the tag must be there as well, since it tells a row from an element
    // whose name merely begins with "row".
    while (at + rowTag.size() < pending.size()) {
      at = pending.find(rowTag, at);
      if (at == std::string::npos || at + rowTag.size() >= pending.size()) break;
      const char after = pending[at + rowTag.size()];
      if (after == ' ' || after == '>' || after == '/' || after == '\t' || after == '\n' || after == '\r') return at;
      ++at;
    }
    // Steps back by the tag's length, so that a tag split between two pieces, or one whose next
    // character is still to come, is found next time.
    searched = pending.size() > rowTag.size() ? pending.size() - rowTag.size() : 0;
    return std::string::npos;
  };
  auto publish = [&](std::size_t at) {
    SheetChunk& c = *ring[next % window];
    c.Clear();
    // The swap moves the large buffer without copying; only the bytes after the cut are copied
    // back, into the slot's old buffer. Clear() came first, so `pending` is empty after the swap.
    c.xml.swap(pending);
    pending.assign(c.xml, at, std::string::npos);
    c.xml.resize(at);
    searched = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Lowered in the same locked step that raises `filled`; a flag left from the slot's last use
      // would have the chunk delivered before it is parsed.
      parsed[next % window] = 0;
      filled = ++next;
    }
    changed.notify_all();
  };

  WorkbookStatus result;
  while (true) {
    // Fill the window.
    while (!ended && !serialTail && next < delivered + window) {
      const std::size_t at = cut();
      if (at != std::string::npos) {
        publish(at);
        continue;
      }
      if (pending.size() >= maxChunk) {
        // Ends the cutting for good. The bytes stay in `pending`, and ReadOnOneThread goes on from
        // them after the chunks already cut are delivered.
        serialTail = true;
        break;
      }
      const char* data = nullptr;
      const long n = pieces.Next(data);
      if (n < 0) {
        // The failure is kept for later, so the rows before it still reach the visitor, as do
        // those in `pending`.
        end = pieces.Status();
        ended = true;
      } else if (n == 0) {
        ended = true;
        if (!pending.empty()) publish(pending.size());
      } else {
        pending.append(data, static_cast<std::size_t>(n));
      }
    }
    // Nothing is in flight and nothing more could be cut, so what is left is for one thread.
    if (delivered == next) break;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return parsed[delivered % window] != 0; });
    }
    SheetChunk& c = *ring[delivered % window];
    // `delivered` is not raised, so this chunk is the first one read again below. With the
    // previous row at 10 and maxBefore at 9, for instance, the chunk's first numbered row would
    // not come after it.
    if (!c.sound || previousRow_ > c.maxBefore) break;
    if (!Deliver(c, chunkLine, result)) {
      finish();
      return result;
    }
    if (c.dataEnd != UINT64_MAX) {
      // The chunk's rows are delivered, but it stays in the ring, as the bytes from the end tag on
      // are still to be parsed.
      dataEnded = true;
      break;
    }
    chunkLine += c.lineBreaks;
    ++delivered;
  }
  // Has to come before the ring is emptied: workers may still be writing to chunks further on.
  finish();
  // The rest, from the first chunk not delivered (or the end of the sheet data inside it).
  std::deque<std::unique_ptr<SheetChunk>> left;
  std::uint64_t from = 0;
  if (dataEnded) {
    SheetChunk& first = *ring[delivered % window];
    {
      // The rest starts with the sheet data's end tag, which closes the start tag that
      // ReadOnOneThread writes.
      from = first.dataEnd;
      chunkLine += CountLineBreaks(std::string_view(first.xml).substr(0, from));
    }
  }
  // In document order, with `pending` following after them; the two together are the bytes read
  // from the entry but not delivered.
  for (std::size_t i = delivered; i < next; ++i) left.push_back(std::move(ring[i % window]));
  const bool more = !ended;
  return ReadOnOneThread(left, from, chunkLine, pending, more ? &pieces : nullptr, more ? nullptr : &end);
}

}  // namespace

// ---- the workbook ---------------------------------------------------------------------------

std::string ResolvePartTarget(std::string_view source, std::string_view target) {
  // Gives the part name a relationship target leads to, or an empty string if it leaves the
  // package. From "xl/workbook.xml", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml",
  // "../a.xml" gives "a.xml" and "../../a.xml" gives nothing.
  std::string t(target);
  std::replace(t.begin(), t.end(), '\\', '/');
  // An address with a scheme ("http:", "file:") names something outside the package.
  const std::size_t colon = t.find(':');
  if (colon != std::string::npos && t.find('/') > colon) return {};
  // A leading slash counts from the package root, anything else from the directory of the source
  // part. The segments below are views into this string.
  std::string path = !t.empty() && t[0] == '/' ? t.substr(1) : Directory(source) + t;
  std::vector<std::string_view> segments;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (segments.empty()) return {};
      segments.pop_back();
      continue;
    }
    segments.push_back(seg);
  }
  std::string out;
  for (std::string_view seg : segments) {
    if (!out.empty()) out.push_back('/');
    out.append(seg);
  }
  return out;
}

// Reads "C8" as row 7, column 2, taking small letters too. Signs such as '$' are refused. `row`
// and `column` are written only on success.
bool ParseCellReference(std::string_view ref, std::uint32_t& row, std::uint32_t& column) {
  std::size_t i = 0;
  std::uint32_t col = 0;
  // Four letters are enough to refuse a long name: the smallest, "AAAA", is 18279 and over the
  // limit, while "XFD" is exactly 16384. Stopping there also keeps `col` from overflowing.
  for (; i < ref.size() && i < 4; ++i) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
  }
  if (i == 0 || col > kMaxColumns || i == ref.size()) return false;
  std::uint32_t r = 0;
  for (std::size_t k = i; k < ref.size(); ++k) {
    const char c = ref[k];
    if (c < '0' || c > '9') return false;
    r = r * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested at each digit, so `r` never gets far beyond the limit and cannot wrap round to a
    // valid row.
    if (r > kMaxRows) return false;
  }
  if (r == 0) return false;
  row = r - 1;
  column = col - 1;
  return true;
}

namespace {

// Whether a sheet part is read on several threads. Under a capped address space (ulimit -v)
// the reader stays on one: the stacks of the worker threads alone reserve more than such a
// cap usually leaves.
bool Parallel(const ZipArchive& archive, const std::string& part) {
  // The declared size only chooses between the two ways of reading and is not relied on for the
  // data.
  if (ThreadCount() < 2 || archive.DeclaredSize(part) < archive.Limits().parallelBytes) return false;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return false;
  return true;
}

}  // namespace

XlsxWorkbookSource::XlsxWorkbookSource(std::unique_ptr<ZipArchive> archive) : archive_(std::move(archive)) {}
// Defined here because XlsxSharedStrings, which shared_ owns, is a complete type only in this
// file.
XlsxWorkbookSource::~XlsxWorkbookSource() = default;

std::string XlsxWorkbookSource::SheetName(std::size_t index) const {
  return index < sheets_.size() ? sheets_[index].name : std::string();
}

// Loads the table at the first sheet read and keeps the outcome, good or bad, so a failure is
// returned again for each later sheet without a new parse. Without a shared strings part the table
// is empty, and a cell that refers to it is reported as damaged.
WorkbookStatus XlsxWorkbookSource::LoadSharedStrings() {
  if (sharedLoaded_) return sharedStatus_;
  sharedLoaded_ = true;
  shared_ = std::make_unique<XlsxSharedStrings>();
  if (!sharedStringsPart_.empty()) {
    SharedStringsParser parser(archive_->Limits(), *shared_);
    sharedStatus_ = parser.Parse(*archive_, sharedStringsPart_);
    if (!sharedStatus_.ok()) shared_->items.clear();
  }
  return sharedStatus_;
}

// Reads one sheet from start to end, calling the visitor on this thread. Shared strings come
// first, since the parsers check indices against the finished table and the workers read it
// without a lock.
WorkbookStatus XlsxWorkbookSource::ReadSheet(std::size_t index, SheetVisitor& visitor) {
  if (index >= sheets_.size()) return {WorkbookError::kCannotRead, "没有第" + std::to_string(index + 1) + "个工作表"};
  const Sheet& sheet = sheets_[index];
  if (sheet.part.empty()) return {WorkbookError::kDamaged, "工作表\"" + sheet.name + "\": " + sheet.problem};
  const WorkbookStatus shared = LoadSharedStrings();
  if (!shared.ok()) return shared;
  SheetParser parser(archive_->Limits(), *shared_, date1904_, visitor, Parallel(*archive_, sheet.part));
  return parser.Parse(*archive_, sheet.part);
}

// Reads just the relationships and the workbook part. A sheet whose part cannot be found does not
// fail the opening: its problem is kept and returned by ReadSheet, so the other sheets stay
// readable.
std::unique_ptr<XlsxWorkbookSource> OpenXlsx(std::unique_ptr<ZipArchive> archive, WorkbookStatus& status) {
  const XlsxLimits& limits = archive->Limits();
  std::string workbookPart;
  if (archive->Has("_rels/.rels")) {
    RelationshipsParser rels(limits);
    status = rels.Parse(*archive, "_rels/.rels", limits.metadataBytes);
    if (!status.ok()) return nullptr;
    if (const Relationship* r = rels.ByType("/officeDocument")) workbookPart = ResolvePartTarget("", r->target);
  }
  // Falls back to the usual place when the root relationships are missing, name no workbook or
  // name a part that is not there.
  if (workbookPart.empty() || !archive->Has(workbookPart)) workbookPart = "xl/workbook.xml";
  if (!archive->Has(workbookPart)) {
    status = {WorkbookError::kNotAWorkbook, "压缩包中没有工作簿部件"};
    return nullptr;
  }

  RelationshipsParser rels(limits);
  const std::string relsPart = RelationshipsPart(workbookPart);
  if (archive->Has(relsPart)) {
    status = rels.Parse(*archive, relsPart, limits.metadataBytes);
    if (!status.ok()) return nullptr;
  }
  WorkbookParser workbook(limits);
  status = workbook.Parse(*archive, workbookPart, limits.metadataBytes);
  if (!status.ok()) return nullptr;

  // The archive changes owner here, so from now on it is reached through `source`; `archive` is
  // empty.
  std::unique_ptr<XlsxWorkbookSource> source(new XlsxWorkbookSource(std::move(archive)));
  source->date1904_ = workbook.date1904;
  for (WorkbookParser::Entry& e : workbook.sheets) {
    XlsxWorkbookSource::Sheet s;
    s.name = std::move(e.name);
    const Relationship* r = rels.ById(e.relationship);
    if (!r || r->external) {
      s.problem = "找不到关系 " + Quoted(e.relationship);
    } else if (std::string part = ResolvePartTarget(workbookPart, r->target); part.empty()) {
      s.problem = "关系目标在压缩包之外 " + Quoted(r->target);
    } else if (!source->archive_->Has(part)) {
      s.problem = "缺少部件 " + part;
    } else {
      s.part = std::move(part);
    }
    source->sheets_.push_back(std::move(s));
  }
  // The usual name is tried only when no relationship of this type exists. One that leads nowhere
  // leaves the table empty.
  if (const Relationship* r = rels.ByType("/sharedStrings")) {
    std::string part = ResolvePartTarget(workbookPart, r->target);
    if (!part.empty() && source->archive_->Has(part)) source->sharedStringsPart_ = std::move(part);
  } else if (source->archive_->Has(Directory(workbookPart) + "sharedStrings.xml")) {
    source->sharedStringsPart_ = Directory(workbookPart) + "sharedStrings.xml";
  }
  status = {};
  return source;
}

std::unique_ptr<XlsxWorkbookSource> OpenXlsxFile(const std::string& path, WorkbookStatus& status,
                                                 const XlsxLimits& limits) {
  std::unique_ptr<ZipArchive> archive = ZipArchive::OpenFile(path, limits, status);
  return archive ? OpenXlsx(std::move(archive), status) : nullptr;
}

std::unique_ptr<XlsxWorkbookSource> OpenXlsxMemory(std::string_view bytes, WorkbookStatus& status,
                                                   const XlsxLimits& limits) {
  std::unique_ptr<ZipArchive> archive = ZipArchive::OpenMemory(bytes, limits, status);
  return archive ? OpenXlsx(std::move(archive), status) : nullptr;
}

}  // namespace vorn
