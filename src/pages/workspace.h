#pragma once
// Creates the pages of the page tree and runs their first-show initialisation, as the
// main window does when it is created. The window, vorn-cli and the end-to-end tests all start
// from here, so they run the same pages.

#include "pages/page_framework.h"

namespace vorn {

void CreateAllPages(PageFramework& framework);

}  // namespace vorn
