#pragma once
// 导出: the result workbook, the temporary report workbook and the three office scripts.

#include <string>

namespace vorn {

class PageFramework;

// Runs the whole export from the statistics pages found through `framework` (file chooser,
// result workbook, __Tmp, scripts, native report). Returns the chosen path, or an empty text
// when the user cancelled or nothing could be written.
std::string ExportResults(PageFramework& framework);

}  // namespace vorn
