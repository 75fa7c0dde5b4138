/*
 * Gives the workbook tests bytes to read and tools to look at what was written. A test chains
 * calls on Stream, each of which appends one finished record to the shared byte vector, then hands
 * the vector to InContainer, which wraps it as a compound file in memory. Sheet positions are
 * known only once the sheets are appended, so they are filled in afterwards: BoundSheet returns an
 * offset, Here gives the current end, and Patch32 joins the two. In the other direction Records
 * splits a stream back into its records, with At16 and At32 reading the fields. Numbers are put
 * together byte by byte, low byte first, whatever the host's byte order.
 */
#pragma once
// Helpers for the workbook tests: hex literals, hand-made BIFF streams and containers, and
// temporary folders.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "support/test_files.h"
#include "xls/cfb_file.h"
#include "xls/xls_workbook.h"

namespace vorn::test {

using Bytes = std::vector<std::uint8_t>;

// "09 08 10 00 ..." -> bytes; white space is ignored.
inline Bytes Hex(std::string_view hex) {
  Bytes out;
  // Holds the high digit until its partner arrives, -1 meaning none is waiting. A last digit
  // without a partner adds no byte: "09 1" gives only 0x09.
  int nibble = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    // Skipped characters leave the waiting digit alone, so "0 9" and "09" give the same byte.
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

// Upper case pairs with one space between them and none at the end; Hex turns the text back into
// the same bytes.
inline std::string ToHex(const Bytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) s.push_back(' ');
    s.push_back(d[b[i] >> 4]);
    s.push_back(d[b[i] & 15]);
  }
  return s;
}

// Keeps only the low 16 bits, low byte first: 0x0809 is appended as 09 08.
inline void Add16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Add32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void AddDouble(Bytes& b, double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}
inline void AddNarrow(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
// Each UTF-16 unit takes two bytes, so a character outside the basic plane takes four.
inline void AddWide(Bytes& b, std::u16string_view s) {
  for (char16_t c : s) Add16(b, c);
}

// Builds a Workbook stream record by record.
class Stream {
 public:
  Stream& Rec(std::uint16_t type, const Bytes& data) {
    Add16(bytes, type);
    // The length field has 16 bits and the data is not split over several records, so a body must
    // stay under 65,536 bytes or the next header would be looked for in the wrong place.
    Add16(bytes, static_cast<std::uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  Stream& Bof(std::uint16_t substream) {
    Bytes d;
    Add16(d, 0x0600);
    Add16(d, substream);
    Add16(d, 6560);
    Add16(d, 1997);
    Add32(d, 0xC0C9);
    Add32(d, 0x0306);
    return Rec(0x0809, d);
  }
  Stream& Eof() { return Rec(0x000A, {}); }
  // BOUNDSHEET with a narrow name; returns the offset of its position field for Patch.
  std::size_t BoundSheet(std::string_view name, std::uint8_t type = 0, std::uint32_t pos = 0) {
    Bytes d;
    Add32(d, pos);
    d.push_back(0);
    d.push_back(type);
    d.push_back(static_cast<std::uint8_t>(name.size()));
    d.push_back(0);
    AddNarrow(d, name);
    Rec(0x0085, d);
    // The position is the first field of the body, so the body's start is the offset to patch. For
    // the name "S" the body has 9 bytes and the result is the stream's size less 9.
    return bytes.size() - d.size();
  }
  void Patch32(std::size_t at, std::uint32_t v) {
    // Overwrites four bytes in place without a range check; the offset must come from a record
    // already appended.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::uint32_t Here() const { return static_cast<std::uint32_t>(bytes.size()); }
  Stream& Dimensions(std::uint32_t rows, std::uint16_t cols) {
    Bytes d;
    Add32(d, 0);
    Add32(d, rows);
    Add16(d, 0);
    Add16(d, cols);
    Add16(d, 0);
    return Rec(0x0200, d);
  }
  // The address every cell record starts with, and XF 0.
  static Bytes Cell(std::uint16_t row, std::uint16_t col) {
    Bytes d;
    Add16(d, row);
    Add16(d, col);
    Add16(d, 0);
    return d;
  }
  Stream& Rk(std::uint16_t row, std::uint16_t col, std::uint32_t rk) {
    Bytes d = Cell(row, col);
    // The value is taken as already encoded; nothing here turns a number into its RK form.
    Add32(d, rk);
    return Rec(0x027E, d);
  }
  Stream& Number(std::uint16_t row, std::uint16_t col, double v) {
    Bytes d = Cell(row, col);
    AddDouble(d, v);
    return Rec(0x0203, d);
  }
  Stream& LabelSst(std::uint16_t row, std::uint16_t col, std::uint32_t index) {
    Bytes d = Cell(row, col);
    Add32(d, index);
    return Rec(0x00FD, d);
  }
  Stream& Label(std::uint16_t row, std::uint16_t col, std::string_view narrow) {
    Bytes d = Cell(row, col);
    Add16(d, static_cast<std::uint32_t>(narrow.size()));
    d.push_back(0);
    AddNarrow(d, narrow);
    return Rec(0x0204, d);
  }
  Stream& Label(std::uint16_t row, std::uint16_t col, std::u16string_view wide) {
    Bytes d = Cell(row, col);
    Add16(d, static_cast<std::uint32_t>(wide.size()));
    // The flag byte tells the reader the width of the characters: 1 for two bytes each, 0 in the
    // narrow overload for one. The count before it is in characters, not bytes.
    d.push_back(1);
    AddWide(d, wide);
    return Rec(0x0204, d);
  }
  // SST with narrow strings in one record.
  Stream& Sst(std::initializer_list<std::string_view> strings) {
    Bytes d;
    // The first count is of uses by cells and the second of distinct strings; both are given as
    // the list's length, however often the cells refer to them.
    Add32(d, static_cast<std::uint32_t>(strings.size()));
    Add32(d, static_cast<std::uint32_t>(strings.size()));
    for (std::string_view s : strings) {
      Add16(d, static_cast<std::uint32_t>(s.size()));
      d.push_back(0);
      AddNarrow(d, s);
    }
    return Rec(0x00FC, d);
  }
  Bytes bytes;
};

// The stream wrapped in a new compound file as "Workbook".
inline Bytes InContainer(const Bytes& stream, const char* name = "Workbook") {
  CfbFile f;
  f.Create();
  // The stream has to exist before it is written, and the container before the stream.
  f.MakeStream(name);
  f.WriteStream(name, stream);
  return f.SaveToMemory();
}

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened gives an empty vector.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A fresh folder under the build tree, removed with everything in it at the end of the test.
class TempDir : public testing::ScratchFolder {
 public:
  TempDir() : ScratchFolder("xls-test", VORN_BINARY_DIR) {}
};

// Little-endian reads from a byte vector.
inline std::uint16_t At16(const Bytes& b, std::size_t i) {
  // at() throws when the index is past the end, so a test that misjudges an offset fails instead
  // of reading stray memory.
  return static_cast<std::uint16_t>(b.at(i) | (b.at(i + 1) << 8));
}
inline std::uint32_t At32(const Bytes& b, std::size_t i) {
  return static_cast<std::uint32_t>(At16(b, i)) | (static_cast<std::uint32_t>(At16(b, i + 2)) << 16);
}

// One record of a stream as found by walking it.
struct Record {
  std::uint16_t type;
  std::size_t offset;  // of the header
  Bytes data;
};

inline std::vector<Record> Records(const Bytes& stream) {
  std::vector<Record> out;
  for (std::size_t p = 0; p + 4 <= stream.size();) {
    const std::uint16_t type = At16(stream, p);
    const std::size_t len = At16(stream, p + 2);
    // A record whose length runs past the end ends the walk; the records before it are still
    // returned.
    if (p + 4 + len > stream.size()) break;
    out.push_back({type, p, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(p + 4),
                                  stream.begin() + static_cast<std::ptrdiff_t>(p + 4 + len))});
    // For 0A 00 00 00 the length is 0, so the next header is looked for 4 bytes on.
    p += 4 + len;
  }
  return out;
}

}  // namespace vorn::test
