// The QApplication of the widget tests. gtest_main owns main(), so the application is made by a
// global test environment that registers itself before main runs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>

#include "ui/fonts.h"
#include "ui/translations.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    // The window keeps its recent exams in the settings: the tests' own, never the user's.
    settings_dir_ = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/vorn-settings-XXXXXX"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir_->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_->path());
    std::setlocale(LC_NUMERIC, "C");
    vorn::InstallApplicationFont();
    vorn::InstallQtChineseTranslations(*app_);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
    delete settings_dir_;
    settings_dir_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
  QTemporaryDir* settings_dir_ = nullptr;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
