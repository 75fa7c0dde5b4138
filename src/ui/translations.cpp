/*
 * Looks for qtbase_zh_CN in Qt's own translations directory and installs it application-wide.
 */
#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace vorn {

bool InstallQtChineseTranslations(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), dir)) {
    // Parented to app, it would otherwise linger until the application ends.
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace vorn
