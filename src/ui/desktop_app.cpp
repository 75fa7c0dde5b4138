#include "ui/desktop_app.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "pages/workspace.h"
#include "common/busy_counter.h"
#include "pages/paper_setup_page.h"
#include "render/chart_painter.h"
#include "ui/about_box.h"
#include "ui/main_window.h"
#include "ui/splash_screen.h"

namespace vorn {

void SetApplicationIdentity() {
  QCoreApplication::setOrganizationName(QStringLiteral("Vorn"));
  QCoreApplication::setApplicationName(QStringLiteral("Vorn"));
}

DesktopApp::DesktopApp(StartupOptions options, UiServices* answering)
    : options_(std::move(options)),
      ui_(answering),
      framework_(ui_, AppOptions{options_.delete_scripts}) {
  InstallChartRenderer(qApp ? qApp->devicePixelRatio() : 1.0);
  CreateAllPages(framework_);
  framework_.SetApplicationTarget(&app_);
  window_ = std::make_unique<MainWindow>(framework_, ui_);
  window_->show_about = [this] {
    AboutBox box(window_.get());
    box.exec();
  };
  app_.on_about = [this] {
    if (window_->show_about) window_->show_about();
  };
  app_.on_exit = [this] { window_->close(); };
  BusyCounter::Instance().SetListener([this](int value) { ui_.SetWaitCursor(value > 0); });
}

DesktopApp::~DesktopApp() {
  BusyCounter::Instance().SetListener({});
  framework_.SetApplicationTarget(nullptr);
  // A splash still running must not call back into a program that is gone.
  delete splash_;
  splash_ = nullptr;
  window_.reset();
}

void DesktopApp::Start(double time_scale) {
  if (options_.delete_scripts) {
    splash_ = new SplashScreen(vorn::Splash(), time_scale);
    QPointer<SplashScreen> guard(splash_);
    splash_->Run([this] {
      splash_ = nullptr;
      ShowWindow();
    });
    return;
  }
  ShowWindow();
}

void DesktopApp::ShowWindow() {
  window_->setWindowTitle(QString::fromUtf8(kAppTitle));
  // Where no window manager maximises (a bare X server), the window still fills the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    window_->setGeometry(screen->availableGeometry());
  }
  window_->showMaximized();
  if (!options_.exam_path.empty()) {
    // As 加载考试 would, without the chooser; its messages have the window as their parent.
    if (ExamFiles* files = framework_.Files()) files->LoadExamFrom(options_.exam_path);
    window_->UpdateCommandStates();
  }
  if (on_shown) on_shown();
}

}  // namespace vorn
