/*
 * Runs a piece of work on a second thread while the calling thread spins a local event loop, so
 * the call blocks its caller but not the window. The two sides share a WorkProgress, an atomic
 * done flag and an exception slot, all locals of the call. A timer polls them to show and fill the
 * dialog, and the worker queues a quit when it ends. InputHold filters the application's input for
 * as long as the call lasts.
 */
#include "ui/long_work_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace vorn {

namespace {

// Keeps mouse and keys away from everything but the progress dialog while the work runs.
class InputHold : public QObject {
 public:
  explicit InputHold(const QWidget* dialog) : dialog_(dialog) { qApp->installEventFilter(this); }
  ~InputHold() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
      case QEvent::Close:
        // True swallows the event. While the dialog is still hidden nothing counts as inside it,
        // so even early clicks are dropped.
        return !InsideDialog(watched);
      default:
        return false;
    }
  }

 private:
  bool InsideDialog(QObject* o) const {
    if (!dialog_->isVisible()) return false;
    for (; o; o = o->parent())
      if (o == dialog_) return true;
    return false;
  }
  const QWidget* dialog_;
};

}  // namespace

bool RunWithProgressDialog(QWidget* parent, const LongWorkRequest& request, int show_after_ms) {
  WorkProgress progress;
  std::exception_ptr failure;
  std::atomic<bool> done{false};

  QProgressDialog dialog(QString::fromStdString(request.caption), QStringLiteral("取消"), 0, 0, parent);
  dialog.setWindowTitle(QStringLiteral("Vorn"));
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  dialog.setMinimumDuration(0);
  dialog.setMinimumWidth(360);
  dialog.hide();  // shown only if the work is still running after show_after_ms
  QObject::connect(&dialog, &QProgressDialog::canceled, [&] {
    progress.Cancel();
    dialog.setLabelText(QStringLiteral("正在取消…"));
    dialog.setCancelButtonText(QString());
  });
  InputHold hold(&dialog);

  QEventLoop loop;
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  poll.setInterval(33);  // about 30 updates a second
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done.load(std::memory_order_acquire)) {
      loop.quit();
      return;
    }
    // Pressing cancel makes Qt hide the dialog, and the Cancelled test keeps the next poll from
    // bringing it back.
    if (!dialog.isVisible() && clock.elapsed() >= show_after_ms && !progress.Cancelled()) dialog.show();
    const int permille = progress.Permille();
    // A range of 0 to 0 draws a busy bar. The first permille that is not negative turns it into a
    // real one: 250 fills a quarter.
    if (permille >= 0 && dialog.maximum() == 0) dialog.setRange(0, 1000);
    if (permille >= 0) dialog.setValue(permille);
  });

  std::thread worker([&] {
    try {
      request.work(progress);
    } catch (...) {
      // An exception that left the thread function would end the program, so it is carried over to
      // the caller.
      failure = std::current_exception();
    }
    done.store(true, std::memory_order_release);
    // Quick work should not wait for the next poll.
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  poll.start();
  // A quit queued before the loop starts is delivered inside it, so work that ends at once is not
  // missed.
  loop.exec(QEventLoop::AllEvents);
  poll.stop();
  // The worker uses locals by reference; it must have ended before failure is read and they go out
  // of scope.
  worker.join();
  dialog.hide();
  if (failure) std::rethrow_exception(failure);
  return !progress.Cancelled();
}

}  // namespace vorn
