#pragma once
// The main window: menus, toolbar and status bar built from the command tables, the page tree
// as tab windows and the 试卷统计 splitter, the page keys, and the question before an unsaved
// exam is closed. Where commands go and which page is in front is the page framework's
// business; the window shows it.

#include <QMainWindow>
#include <functional>
#include <map>
#include <vector>

#include "pages/commands.h"

class QAction;
class QLabel;
class QSplitter;
class QTabWidget;
class QToolBar;

namespace vorn {

class GridView;
class PageFramework;
class PageWidget;
class QtUiServices;

class MainWindow : public QMainWindow, public CommandTarget {
  Q_OBJECT
 public:
  MainWindow(PageFramework& framework, QtUiServices& ui, QWidget* parent = nullptr);
  ~MainWindow() override;

  // ---- on the command route: the toolbar and status bar toggles ----
  bool QueryCommand(Command id, CommandState& state) override;
  bool OnCommand(Command id) override;

  // Runs a command as the menu would and refreshes the enabling.
  bool RunCommand(Command id);
  // Menu and toolbar states from the framework's routing.
  void UpdateCommandStates();
  // Brings the tab windows in line with the framework's active page.
  void ShowPage(int number);
  // Commits open cell editors and typed field edits of every page.
  void CommitAllEdits();

  // The exam was changed since it was last loaded or saved (definition, settings or answers).
  bool ExamChanged() const;
  // Before the exam on screen is replaced or the window closes: "是否保存考试?" when it changed;
  // 是 saves (to the current exam file when there is one). False when the user cancelled or
  // the save did not happen.
  bool ConfirmLeavingExam();
  // Loads an exam of 最近打开的考试 (asking first, as 加载考试 does).
  bool OpenRecentExam(const QString& path);
  // The recent exams, newest first, as kept in the settings.
  static QStringList RecentExams();
  class QMenu* RecentMenu() const { return recent_menu_; }

  QAction* Action(Command command) const;
  QToolBar* ToolBar() const { return toolbar_; }
  QTabWidget* RootTabs() const;
  QTabWidget* StatisticsTabs() const;
  QSplitter* StatisticsSplitter() const { return splitter_; }
  PageWidget* PageWidgetFor(int number) const;
  // The page number whose widget holds `w` (0 for none).
  int PageOf(const QWidget* w) const;
  QLabel* StatusMessage() const { return status_message_; }
  const std::vector<QLabel*>& StatusIndicators() const { return indicators_; }
  // The About box runs through this (tests replace it so nothing modal blocks).
  std::function<void()> show_about;

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* MakeAction(Command command, const QString& text);
  void BuildMenus();
  void BuildToolBar();
  void BuildAccelerators();
  void BuildStatusBar();
  QWidget* BuildItem(int number);
  QWidget* BuildPage(int number);
  void OnTabChanged(int container, int index);
  void OnFocusChanged(QWidget* old, QWidget* now);
  void UpdateLockIndicators(const class QKeyEvent* key);
  void FocusActivePage();
  // The stale-results banner on the statistics pages and in the status bar.
  void UpdateStaleNotice();
  void UpdateTitle();
  void RememberRecentExam(const QString& path);
  void FillRecentMenu();
  void OpenMenuBar();

  PageFramework& fw_;
  QtUiServices& ui_;
  std::map<Command, QAction*> actions_;
  std::map<int, QWidget*> items_;             // page tree item -> its widget
  std::map<int, std::vector<int>> tab_children_;  // tab window -> child item per tab
  std::map<int, PageWidget*> pages_;
  QToolBar* toolbar_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QLabel* status_message_ = nullptr;
  std::vector<QLabel*> indicators_;
  bool syncing_tabs_ = false;
  bool answers_changed_ = false;
  bool scroll_lock_ = false;
  bool stale_shown_ = false;
  bool alt_alone_ = false;  // Alt is down and no other key came since
  QString base_title_ = QStringLiteral("Vorn");
  unsigned long long saved_answers_revision_ = 0;
  class QMenu* recent_menu_ = nullptr;
  class QTimer* update_timer_ = nullptr;
};

}  // namespace vorn
