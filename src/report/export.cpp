#include "report/export.h"

#include "app/page_framework.h"

namespace vorn {

// Placeholder so that the pages that run 导出 link while the export is wired to them; it
// writes nothing and returns the empty text of a cancelled export.
std::string ExportResults(PageFramework& framework) {
  (void)framework;
  return {};
}

}  // namespace vorn
