#pragma once
// Long work with the window alive: the work runs on a thread of its own while this thread
// keeps its event loop, so the window repaints; after a short while a progress dialog with
// 取消 appears (quick work never flashes one). Input to the window is held back meanwhile, so
// nothing the work reads is edited under it.

#include "pages/ui_services.h"

class QWidget;

namespace vorn {

inline constexpr int kLongWorkDialogDelayMs = 300;

// False when 取消 was pressed. An exception of the work is thrown again here.
bool RunWithProgressDialog(QWidget* parent, const LongWorkRequest& request,
                           int show_after_ms = kLongWorkDialogDelayMs);

}  // namespace vorn
