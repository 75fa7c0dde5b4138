// Long work beside the window: the window's event loop keeps running (timers fire, so it
// repaints), the progress dialog appears only for work that takes a while, 取消 on it reaches
// the work, and what the work throws comes out on the window's thread.

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "ui/long_work_dialog.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

QProgressDialog* ShownProgressDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

// Waits until the work is told to stop, at most `limit`, so a broken 取消 cannot hang the test.
void WaitForCancel(WorkProgress& progress, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!progress.Cancelled() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
}

TEST(LongWorkDialog, TheWindowKeepsItsEventLoopWhileTheWorkRuns) {
  QWidget window;
  window.show();
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  std::thread::id worker;
  const bool finished = RunWithProgressDialog(&window, {"正在统计…", [&](WorkProgress& progress) {
                                                          worker = std::this_thread::get_id();
                                                          for (int i = 1; i <= 10; ++i) {
                                                            std::this_thread::sleep_for(20ms);
                                                            progress.Set(i / 10.0);
                                                          }
                                                        }});
  EXPECT_TRUE(finished);
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_GE(ticks, 5);  // 200 ms of work, a tick every 10 ms
}

TEST(LongWorkDialog, QuickWorkShowsNoDialogAndSlowWorkCanBeCancelled) {
  QWidget window;
  window.show();
  bool dialog_seen = false;
  EXPECT_TRUE(RunWithProgressDialog(&window, {"正在加载考试…", [&](WorkProgress&) {}}));
  EXPECT_EQ(ShownProgressDialog(), nullptr);

  // 取消 pressed once the dialog is up; the work notices and stops.
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, [&] {
    if (QProgressDialog* d = ShownProgressDialog()) {
      dialog_seen = true;
      EXPECT_EQ(d->labelText(), QStringLiteral("正在导出…"));
      for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("取消")) b->click();
    }
  });
  press.start(20);
  bool saw_cancel = false;
  const bool finished = RunWithProgressDialog(&window, {"正在导出…", [&](WorkProgress& progress) {
                                                          WaitForCancel(progress, 10s);
                                                          saw_cancel = progress.Cancelled();
                                                        }},
                                              50);
  EXPECT_TRUE(dialog_seen);
  EXPECT_TRUE(saw_cancel);
  EXPECT_FALSE(finished);
  EXPECT_EQ(ShownProgressDialog(), nullptr);  // gone afterwards
}

TEST(LongWorkDialog, AnExceptionOfTheWorkComesOutOnTheCallersThread) {
  EXPECT_THROW(RunWithProgressDialog(nullptr, {"正在统计…", [](WorkProgress&) { throw std::runtime_error("x"); }}),
               std::runtime_error);
}

}  // namespace
}  // namespace vorn
