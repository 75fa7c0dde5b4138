#include "xls/xls_sink.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/sheet_names.h"
#include "common/text.h"

namespace vorn {

static_assert(kXlsMaxSheetNameLength == kMaxSheetNameLength);

XlsWorkbookSink::XlsWorkbookSink(std::string path) : path_(std::move(path)) {}

bool XlsWorkbookSink::Fail(std::string reason, int errnoValue) {
  if (error_.empty()) {
    error_ = std::move(reason);
    errno_ = errnoValue ? errnoValue : EIO;
  }
  return false;
}

bool XlsWorkbookSink::AddSheet(std::string_view utf8Name) {
  if (!error_.empty()) return false;
  if (finished_) return Fail("工作簿已写完", EINVAL);
  const std::u16string name = Utf8ToUtf16(utf8Name);
  std::string stored = Utf16ToUtf8(name);  // invalid bytes as U+FFFD, as the sheet will hold it
  std::string problem = SheetNameProblem(stored, names_);
  if (!problem.empty()) return Fail(std::move(problem), EINVAL);
  XlsWorksheet* sheet = book_.InsertSheet(std::u16string_view(name));
  if (!sheet) return Fail(XlsErrorText(book_.LastError()), EINVAL);
  names_.push_back(std::move(stored));
  sheet_ = sheet;
  order_.Restart();
  return true;
}

bool XlsWorkbookSink::PlaceCell(std::uint32_t row, std::uint32_t column) {
  if (!error_.empty()) return false;
  if (finished_) return Fail("工作簿已写完", EINVAL);
  if (!sheet_) return Fail("写入单元格之前没有添加工作表", EINVAL);
  if (row >= kXlsMaxRows || column >= kXlsMaxColumns)
    return Fail("超出工作表范围: .xls工作表最多65536行、256列", EINVAL);
  if (std::string problem = order_.Place(row, column); !problem.empty()) return Fail(std::move(problem), EINVAL);
  return true;
}

bool XlsWorkbookSink::WriteNumber(std::uint32_t row, std::uint32_t column, double value) {
  if (!PlaceCell(row, column)) return false;
  XlsCell* cell = sheet_->CellAt(row, column);
  if (!cell) return Fail("超出工作表范围: .xls工作表最多65536行、256列", EINVAL);
  // The range is checked before the conversion: a value beyond 32 bits stays a real.
  if (value == std::trunc(value) && value >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
      value <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    cell->SetInt(static_cast<std::int32_t>(value));
  else
    cell->SetDouble(value);
  return true;
}

bool XlsWorkbookSink::WriteText(std::uint32_t row, std::uint32_t column, std::string_view utf8) {
  if (!PlaceCell(row, column)) return false;
  // No cell for an empty text: a stored cell, even an empty one, would grow the sheet's size.
  if (utf8.empty()) return true;
  std::u16string wide = Utf8ToUtf16(utf8);
  if (wide.size() > kXlsMaxTextLength) {
    // A cell cannot hold more; cut at a whole character rather than lose the cell.
    wide.resize(kXlsMaxTextLength);
    if (wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
  }
  XlsCell* cell = sheet_->CellAt(row, column);
  if (!cell) return Fail("超出工作表范围: .xls工作表最多65536行、256列", EINVAL);
  if (!cell->SetWideText(wide)) return Fail("文本无法写入单元格", EINVAL);
  return true;
}

bool XlsWorkbookSink::Finish() {
  if (error_.empty() && finished_) Fail("工作簿已写完", EINVAL);
  if (error_.empty() && book_.SheetCount() == 0) Fail("工作簿没有工作表", EINVAL);
  finished_ = true;
  if (!error_.empty()) {
    errno = errno_;
    return false;
  }
  errno = 0;
  if (!book_.SaveToFile(path_)) {
    const int e = errno;
    std::string reason = XlsErrorText(book_.LastError());
    if (e) reason += std::string(": ") + std::strerror(e);
    Fail(std::move(reason), e);
    errno = errno_;
    return false;
  }
  return true;
}

}  // namespace vorn
