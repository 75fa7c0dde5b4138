#pragma once
// Opening any workbook file the teacher has: the format is told by the file's first bytes,
// never by its name, so an .xls renamed .xlsx or a CSV saved as .xls still comes in.

#include <memory>
#include <string>
#include <string_view>

#include "common/workbook_io.h"

namespace vorn {

enum class WorkbookFormat : unsigned char {
  kUnknown,
  kXls,   // compound file (D0 CF 11 E0): Excel 97-2003
  kXlsx,  // zip (PK 03 04): Office Open XML
  kText,  // anything else that reads as text: CSV or tab-separated
};

// The format the first bytes of a file announce. Bytes that are neither a compound file nor a
// zip are text unless they hold a NUL byte without a UTF-16 byte-order mark (a binary file
// of some other kind) or start like an Excel 2-4 worksheet.
WorkbookFormat SniffWorkbookFormat(std::string_view head);

// Opens the file with the reader its first bytes call for; null with the cause in `status`
// (找不到文件, 是文件夹, 没有读取权限, 不是Excel文件, 文件已损坏, 不支持的Excel版本,
// 文件已加密 ...). A text file's separator comes from its extension (.csv comma, .txt tab,
// otherwise sniffed) and its one sheet is named after the file.
std::unique_ptr<WorkbookSource> OpenWorkbookFile(const std::string& path, WorkbookStatus& status,
                                                 WorkbookFormat* format = nullptr);

// The same over bytes in memory (which must outlive the source); `name` stands in for the
// file's name (the text sheet's name and separator).
std::unique_ptr<WorkbookSource> OpenWorkbookBytes(std::string_view bytes, const std::string& name,
                                                  WorkbookStatus& status, WorkbookFormat* format = nullptr);

}  // namespace vorn
