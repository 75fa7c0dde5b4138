/*
 * Picks a reader for a workbook by looking at its leading bytes, then hands the whole input to
 * that reader. Both openers run the same sniffing function, one over a prefix read from disk and
 * the other over a prefix of the caller's buffer, and then switch on the verdict. The path variant
 * closes its own descriptor before the chosen reader opens the path again. Input no reader takes
 * yields null, with the cause in the status.
 */
#include "exam/workbook_file.h"

#include <unistd.h>

#include <cstring>

#include "common/file_probe.h"
#include "csv/text_workbook.h"
#include "xls/xls_source.h"
#include "xlsx/xlsx_reader.h"

namespace vorn {

namespace {

constexpr unsigned char kCompoundFileMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Upper limit on the bytes examined; a NUL byte beyond this prefix does not affect the verdict.
constexpr std::size_t kSniffBytes = 4096;

bool StartsWith(std::string_view head, const unsigned char* magic, std::size_t n) {
  return head.size() >= n && std::memcmp(head.data(), magic, n) == 0;
}

// The text sheet is named after the file, without folder and extension.
std::string FileStem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // A leading dot is kept, so ".csv" stays ".csv", while "a/b.tar.gz" gives "b.tar".
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

WorkbookStatus Failure(WorkbookError error, std::string detail = {}) {
  WorkbookStatus s;
  s.error = error;
  s.detail = std::move(detail);
  return s;
}

}  // namespace

WorkbookFormat SniffWorkbookFormat(std::string_view head) {
  static constexpr unsigned char kZip[] = {'P', 'K', 0x03, 0x04};
  if (StartsWith(head, kCompoundFileMagic, 4)) return WorkbookFormat::kXls;
  if (StartsWith(head, kZip, 4)) return WorkbookFormat::kXlsx;
  // A worksheet of Excel 2 to 4 is a bare record stream that starts with its BOF record.
  if (head.size() >= 4 && static_cast<unsigned char>(head[0]) == 0x09 &&
      (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04 || head[1] == 0x08))
    return WorkbookFormat::kUnknown;
  // ASCII characters in UTF-16 carry a NUL byte ("A" is 41 00 in little-endian), so the mark must
  // be looked for before the NUL test below.
  const bool utf16 = head.size() >= 2 && ((static_cast<unsigned char>(head[0]) == 0xFF &&
                                           static_cast<unsigned char>(head[1]) == 0xFE) ||
                                          (static_cast<unsigned char>(head[0]) == 0xFE &&
                                           static_cast<unsigned char>(head[1]) == 0xFF));
  // Empty input holds no NUL and therefore counts as text.
  if (!utf16 && head.substr(0, kSniffBytes).find('\0') != std::string_view::npos) return WorkbookFormat::kUnknown;
  return WorkbookFormat::kText;
}

namespace {

// Excel 2-4 files are told apart from other unknown bytes for the message.
WorkbookStatus UnknownFormat(std::string_view head) {
  // Same condition as in SniffWorkbookFormat; the two must change together, or the message no
  // longer matches the verdict.
  if (head.size() >= 4 && static_cast<unsigned char>(head[0]) == 0x09 &&
      (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04 || head[1] == 0x08))
    return Failure(WorkbookError::kUnsupportedVersion, "Excel 2-4 工作表");
  return Failure(WorkbookError::kNotAWorkbook);
}

}  // namespace

std::unique_ptr<WorkbookSource> OpenWorkbookFile(const std::string& path, WorkbookStatus& status,
                                                 WorkbookFormat* format) {
  // Set first, so the early returns below leave a defined value.
  if (format) *format = WorkbookFormat::kUnknown;
  const int fd = OpenForReading(path, &status);
  if (fd < 0) return nullptr;
  char head[kSniffBytes];
  std::size_t got = 0;
  // One read may deliver less than asked, so it repeats until the buffer is full or the file ends.
  while (got < sizeof head) {
    const ssize_t r = ::read(fd, head + got, sizeof head - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      // Taken before close, which may overwrite errno.
      status = ReadFailureOfErrno(errno);
      ::close(fd);
      return nullptr;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  const std::string_view bytes(head, got);
  const WorkbookFormat kind = SniffWorkbookFormat(bytes);
  if (format) *format = kind;
  status = {};
  switch (kind) {
    case WorkbookFormat::kXls: return XlsWorkbookSource::OpenFile(path, &status);
    case WorkbookFormat::kXlsx: return OpenXlsxFile(path, status);
    case WorkbookFormat::kText: return OpenTextWorkbook(path, &status);
    case WorkbookFormat::kUnknown: break;
  }
  status = UnknownFormat(bytes);
  return nullptr;
}

std::unique_ptr<WorkbookSource> OpenWorkbookBytes(std::string_view bytes, const std::string& name,
                                                  WorkbookStatus& status, WorkbookFormat* format) {
  // substr clamps the length, so shorter input is fine.
  const WorkbookFormat kind = SniffWorkbookFormat(bytes.substr(0, kSniffBytes));
  if (format) *format = kind;
  status = {};
  switch (kind) {
    case WorkbookFormat::kXls: return XlsWorkbookSource::OpenMemory(bytes.data(), bytes.size(), &status);
    case WorkbookFormat::kXlsx: return OpenXlsxMemory(bytes, status);
    case WorkbookFormat::kText:
      // The text reader gets its own copy of the bytes; the other two are passed the caller's
      // memory.
      return OpenTextWorkbookBytes(std::string(bytes), FileStem(name), TextSeparatorForPath(name), &status);
    case WorkbookFormat::kUnknown: break;
  }
  status = UnknownFormat(bytes);
  return nullptr;
}

}  // namespace vorn
