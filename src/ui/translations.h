#pragma once
// Qt's own texts (file chooser columns, the edit fields' context menu, standard dialogs) in
// Chinese, like the rest of the window. Uses the installed Qt translations when present;
// without them those texts stay English and nothing else changes.

class QCoreApplication;

namespace vorn {

// Returns whether a translation was found and installed.
bool InstallQtChineseTranslations(QCoreApplication& app);

}  // namespace vorn
