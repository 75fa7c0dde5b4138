#pragma once
// The QGuiApplication of the render tests. Fonts and pictures need one; the render tests share
// one test program, so the application is made once by whichever suite needs it first and kept
// until the process ends.

#include <QGuiApplication>
#include <clocale>

namespace vorn::testing {

inline void EnsureGuiApplication() {
  if (QGuiApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "test_render";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
  // Qt takes the number format from the environment; the program prints numbers locale-free.
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace vorn::testing
