/*
 * Supplies the fixed Chinese phrase for each workbook error, as a string literal the caller must
 * not free.
 */
#include "common/workbook_io.h"

namespace vorn {

const char* WorkbookErrorText(WorkbookError error) {
  switch (error) {
    case WorkbookError::kNone: return "";
    case WorkbookError::kNotFound: return "找不到文件";
    case WorkbookError::kIsDirectory: return "是文件夹";
    case WorkbookError::kNoReadPermission: return "没有读取权限";
    case WorkbookError::kCannotRead: return "无法读取文件";
    case WorkbookError::kNotAWorkbook: return "不是Excel文件";
    case WorkbookError::kDamaged: return "文件已损坏";
    case WorkbookError::kUnsupportedVersion: return "不支持的Excel版本(Excel 95或更早)";
    case WorkbookError::kEncrypted: return "文件已加密, 请先在表格软件中取消密码";
    case WorkbookError::kTooLarge: return "文件太大";
    case WorkbookError::kCancelled: return "已取消";
  }
  // Reached only by a value that matches no enumerator, such as a cast integer, so the result is
  // never null.
  return "";
}

}  // namespace vorn
