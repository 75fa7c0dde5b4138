#pragma once
// The QGuiApplication of the render tests. Fonts and pictures need one; the render tests share
// one test program, so the application is made once by whichever suite needs it first and kept
// until the process ends.

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <clocale>

#include "common/thread_pool.h"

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

// The application stays to the end, but the fonts that the pool's workers keep per thread once
// they drew report cards must go while Qt's font database does: the workers end when the
// tests do, before the process's exit takes Qt's globals apart.
class StopWorkersAfterTests : public ::testing::Environment {
 public:
  void TearDown() override { StopWorkerThreads(); }
};
inline ::testing::Environment* const kStopWorkersAfterTests =
    ::testing::AddGlobalTestEnvironment(new StopWorkersAfterTests);

}  // namespace vorn::testing
