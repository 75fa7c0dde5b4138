#pragma once
// Text files as one-sheet workbooks: comma-separated (.csv) and tab-separated (.txt), as
// spreadsheet programs save them ("CSV (逗号分隔)" in GBK, "CSV UTF-8" with a byte-order mark,
// "Unicode 文本" in UTF-16LE with tabs).
//
// The sheet is named after the file without its extension. Every non-empty field is one text
// cell (CellKind::kText, UTF-8), so "007" stays "007"; empty fields give no cell but keep their
// column, and a row whose fields are all empty is still a row.
//
// Reading rules:
// - Encoding: a byte-order mark decides (UTF-8, UTF-16LE, UTF-16BE). Without one the file is
//   UTF-8 when all its bytes are valid UTF-8, else GB18030 (which covers GBK and GB2312; the
//   single byte 0x80 is the euro sign, as spreadsheet programs write it in GBK files). Only a
//   file with bytes beyond ASCII is checked, from the first such byte to its end, before any
//   cell is read.
// - Records end at CR LF, LF or a lone CR (old Mac files); the line end after the last record
//   adds no row.
// - Quoting: a field that starts with a double quote runs to the next lone double quote; inside
//   it separators and line ends are text, "" is one quote and CR LF becomes LF (every other
//   byte stays as it is, a lone CR too). Text between the closing quote and the next separator
//   is kept after the quoted part. A quote anywhere else is an ordinary character. A quote left
//   open at the end of the file takes the rest of the file.
// - Separator: ',' or '\t' as the caller says; with 0 (a file of another or no extension),
//   tab when the first record has a tab and no comma outside quotes, else comma.
// - Refused: a NUL byte or an invalid sequence of the encoding (kDamaged, the detail names the
//   line); a UTF-16 file of an odd number of bytes (kDamaged); a cell past row 1,048,576 or
//   column 16,384, or a field of more than 32,767 characters (kTooLarge). The cells before the
//   fault have been reported when the error comes back.
//
// The file is read in blocks and its fields are handed to the visitor as they are found, so
// memory stays near two blocks plus the longest field whatever the file's size.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/workbook_io.h"

namespace vorn {

inline constexpr std::uint32_t kTextMaxRows = 1048576;
inline constexpr std::uint32_t kTextMaxColumns = 16384;
// As many characters (code points) as a spreadsheet cell holds.
inline constexpr std::size_t kTextMaxFieldChars = 32767;
inline constexpr std::size_t kTextDefaultBlockSize = std::size_t{1} << 20;

// ',' for a path ending in ".csv", '\t' for ".txt" (any letter case), else 0 (decide from
// the first record).
char TextSeparatorForPath(std::string_view path);

// Opens a text file (the separator from its extension, see TextSeparatorForPath). Null with
// the cause in *status when the file cannot be opened (kNotFound, kIsDirectory,
// kNoReadPermission, kCannotRead); the contents are only looked at by ReadSheet.
// `blockSize` is the number of bytes read at a time; tests make it small to move the block
// edges through every field.
std::unique_ptr<WorkbookSource> OpenTextWorkbook(const std::string& path, WorkbookStatus* status,
                                                 std::size_t blockSize = kTextDefaultBlockSize);

// The same over bytes in memory; `sheetName` is UTF-8, `separator` is ',', '\t' or 0.
std::unique_ptr<WorkbookSource> OpenTextWorkbookBytes(std::string bytes, std::string sheetName, char separator,
                                                      WorkbookStatus* status,
                                                      std::size_t blockSize = kTextDefaultBlockSize);

}  // namespace vorn
