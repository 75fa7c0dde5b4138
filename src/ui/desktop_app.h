#pragma once
// The running program: the Qt UI services, the page framework with all pages, the
// application's commands and the main window, started with or without the splash.

#include <functional>
#include <memory>

#include "pages/application.h"
#include "pages/page_framework.h"
#include "ui/qt_ui_services.h"

namespace vorn {

class MainWindow;
class SplashScreen;

// Names the running program to Qt: its settings (and those Qt keeps for it, such as the file
// chooser's) live under the organisation "Vorn", application "Vorn".
void SetApplicationIdentity();

class DesktopApp {
 public:
  // `answering` (tests only) takes the dialogs' part of the UI services.
  explicit DesktopApp(StartupOptions options, UiServices* answering = nullptr);
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // Runs the splash sequence (unless the DEBUG word was given), then shows the window
  // maximised and loads the exam named on the command line. `time_scale` speeds up the
  // splash for tests.
  void Start(double time_scale = 1.0);
  // Called once the window is shown (and the command-line exam loaded).
  std::function<void()> on_shown;

  MainWindow& Window() { return *window_; }
  PageFramework& Framework() { return framework_; }
  QtUiServices& Ui() { return ui_; }
  Application& App() { return app_; }
  // The splash while it runs, else null.
  SplashScreen* Splash() const { return splash_; }
  const StartupOptions& Options() const { return options_; }

 private:
  void ShowWindow();

  StartupOptions options_;
  QtUiServices ui_;
  PageFramework framework_;
  Application app_;
  std::unique_ptr<MainWindow> window_;
  SplashScreen* splash_ = nullptr;
};

}  // namespace vorn
