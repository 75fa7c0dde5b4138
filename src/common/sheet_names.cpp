#include "common/sheet_names.h"

#include "common/text.h"

namespace vorn {

std::string SheetNameProblem(std::string_view name, const std::vector<std::string>& taken) {
  if (name.empty()) return "工作表名称为空";
  if (Utf8ToUtf16(name).size() > kMaxSheetNameLength) return "工作表名称超过31个字符";
  if (name.find_first_of("[]:*?/\\") != std::string_view::npos)
    return "工作表名称不能包含以下字符: [ ] : * ? / \\";
  if (name.front() == '\'' || name.back() == '\'') return "工作表名称不能以单引号开头或结尾";
  // The .xls format could store them, but the same name could not be saved as .xlsx, where a
  // sheet's name goes where control characters cannot be written at all.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "工作表名称不能包含控制字符";
  // Spreadsheet programs keep this name for a sheet of their own.
  if (EqualsIgnoreAsciiCase(name, "History")) return "工作表名称不能是History";
  for (const std::string& t : taken)
    if (EqualsIgnoreAsciiCase(t, name)) return "工作表名称已存在: " + std::string(name);
  return {};
}

std::string SheetCellOrder::Place(std::uint32_t row, std::uint32_t column) {
  if (static_cast<std::int64_t>(row) < last_row_ ||
      (static_cast<std::int64_t>(row) == last_row_ && static_cast<std::int64_t>(column) <= last_column_))
    return "单元格顺序错误: 第" + std::to_string(row + 1) + "行第" + std::to_string(column + 1) +
           "列不在已写入的单元格之后";
  last_row_ = row;
  last_column_ = column;
  return {};
}

}  // namespace vorn
