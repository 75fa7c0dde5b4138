// The window as a teacher meets it: start-up with and without the splash, the page tree with
// its tabs and keys, which commands each page offers, a whole exam driven through the widgets,
// and the question before an unsaved exam is closed.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <filesystem>
#include <fstream>
#include <functional>

#include "exam/answer_table.h"
#include "pages/command_tables.h"
#include "pages/export.h"
#include "pages/page_framework.h"
#include "chart/bar_chart.h"
#include "pages/paper_setup_page.h"
#include "pages/answer_entry_page.h"
#include "pages/grading_page.h"
#include "pages/histogram_page.h"
#include "pages/score_table_page.h"
#include "support/command_print.h"
#include "support/scripted_ui.h"
#include "ui/bar_chart_view.h"
#include "ui/desktop_app.h"
#include "ui/grid_view.h"
#include "ui/main_window.h"
#include "ui/page_widgets.h"
#include "ui/setup_page_widget.h"
#include "ui/splash_screen.h"
#include "xls/xls_workbook.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Exam workbook shared by the tests below. Tests that save work on a copy in their own TempDir,
// because saving writes back to the file the exam was loaded from; the others open the fixture
// directly and must not save it.
const std::string kSmallExam = std::string(VORN_TEST_DATA) + "/fixtures/exam-small.xls";

// A folder of its own for every test: the exported files and the program's work files.
class TempDir {
 public:
  // The process id separates parallel runs and the counter separates the tests of one run, so the
  // third folder of process 4711 ends in "vorn-ui-4711-2".
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("vorn-ui-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(path_);
    // Replaces the value left by the previous test. The fixture makes its TempDir as a member, so
    // the variable is set before StartApp creates the application.
    setenv("VORN_WORK_DIR", path_.c_str(), 1);
  }
  // Uses the overload with an error code, because an exception leaving a destructor would end the
  // whole test run.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // An empty name gives the folder itself with a trailing slash, the form in which the save and
  // open choosers receive their initial folder.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// Options StartApp uses when a test passes none. A plain StartupOptions has delete_scripts set and
// starts with the splash, as the splash test shows.
StartupOptions DebugRun() {
  StartupOptions o;
  o.delete_scripts = false;
  return o;
}

// Runs the real window on top of ScriptedUi. A test queues answers in ui.answers and chosen paths
// in ui.files before the action that needs them, then reads the recorded messages, choosers and
// status notes. Queue first and act second, because the dialogs are answered while the action
// runs.
class WindowTest : public ::testing::Test {
 protected:
  void StartApp(StartupOptions options = DebugRun()) {
    app = std::make_unique<DesktopApp>(options, &ui);
    // Set before Start, so that the About command adds to a counter and opens no box that would
    // wait for a click.
    app->Window().show_about = [this] { ++about_boxes; };
    app->Start(0.02);
    QApplication::processEvents();
  }
  void TearDown() override {
    // A test may fail before it has created the application, so there may be nothing to close.
    if (app) {
      // Leave without the unsaved-exam question.
      ui.answers.clear();
      ui.answers.push_back(MsgResult::kNo);
      // Destroyed here and not left to the members' own destruction: temp is declared last and so
      // would go first, removing the work folder while the application still exists.
      app.reset();
    }
  }
  MainWindow& Window() { return app->Window(); }
  PageFramework& Fw() { return app->Framework(); }
  // The states are refreshed first, because an action keeps its last state until then. A command
  // without an action counts as disabled.
  bool Enabled(Command command) {
    Window().UpdateCommandStates();
    QAction* a = Window().Action(command);
    return a && a->isEnabled();
  }
  // Returns the page's first grid, or null when the page has no widget or no grid, so callers use
  // it directly only for pages known to have one.
  GridView* GridOf(int page) {
    PageWidget* w = Window().PageWidgetFor(page);
    return w && !w->GridViews().empty() ? w->GridViews().front() : nullptr;
  }
  // A key as the user presses it on whatever has the focus in the window.
  void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    // With no focus, or with the focus in another window, the key goes to the active page's
    // widget. The page is looked up for each key, since the key before may have changed it.
    if (!target || target->window() != &Window()) target = Window().PageWidgetFor(Fw().ActivePageNumber());
    QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
    QApplication::processEvents();
  }
  void Flush() {
    // Several passes, because handling one event can post further ones, such as a layout after a
    // model change.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  // Declared before app, which keeps a pointer to it, so that it outlives the application.
  testing::ScriptedUi ui;
  std::unique_ptr<DesktopApp> app;
  int about_boxes = 0;
  TempDir temp;
};

// ---- start-up ----------------------------------------------------------------------------

TEST_F(WindowTest, DebugWordSkipsTheSplashAndKeepsScripts) {
  // The word may have other letters around it. Other tests pass "-debug" and "/debug", so neither
  // letter case nor the leading sign matters.
  StartApp(ParseCommandLine({"/XDEBUGX"}));
  EXPECT_EQ(app->Splash(), nullptr);
  EXPECT_TRUE(Window().isVisible());
  // windowState is a set of flags, so the maximized bit is tested and the whole value is not
  // compared.
  EXPECT_TRUE(Window().windowState() & Qt::WindowMaximized);
  EXPECT_EQ(Window().windowTitle(), QString("Vorn"));
  EXPECT_FALSE(Fw().Options().delete_scripts);
  EXPECT_EQ(Fw().ActivePageNumber(), kPageSetup);
  EXPECT_EQ(Window().RootTabs()->currentIndex(), 0);
}

TEST_F(WindowTest, SplashRunsItsTextsWhileTheEventLoopRunsAndTheWindowFollows) {
  // Built here and not through StartApp, because the default options are needed and the first text
  // must be read before any event is processed.
  app = std::make_unique<DesktopApp>(StartupOptions{}, &ui);
  app->Start(0.05);
  ASSERT_NE(app->Splash(), nullptr);
  QStringList texts;
  // Start has already set the first text before the signal can be connected, so it is recorded by
  // hand. The handler then adds a text only when it differs from the last one.
  texts << app->Splash()->Text();
  QObject::connect(app->Splash(), &SplashScreen::textChanged,
                   [&](const QString& t) { if (texts.back() != t) texts << t; });
  EXPECT_TRUE(app->Splash()->isVisible());
  EXPECT_FALSE(Window().isVisible());
  EXPECT_TRUE(Fw().Options().delete_scripts);
  // The splash sequence runs on timers: the window keeps answering meanwhile.
  QTRY_VERIFY_WITH_TIMEOUT(Window().isVisible(), 5000);
  // The application lets go of the splash once the window is up, so a pointer to it must not be
  // kept past the wait above.
  EXPECT_EQ(app->Splash(), nullptr);
  EXPECT_TRUE(Window().windowState() & Qt::WindowMaximized);
  EXPECT_EQ(Window().windowTitle(), QString("Vorn"));
  const QStringList expected = {"系统初始化.......", "加载预制信息......", "加载算法......", "初始化成功"};
  EXPECT_EQ(texts, expected);
}

TEST_F(WindowTest, ExamNamedOnTheCommandLineIsLoadedAtStart) {
  StartupOptions o = ParseCommandLine({"-debug", kSmallExam});
  StartApp(o);
  EXPECT_EQ(Window().windowTitle().toStdString(), "Vorn－当前考试：" + kSmallExam);
  // The answer table begins with four heading rows, so more than four rows means that at least one
  // student was loaded.
  EXPECT_GT(GridOf(kPageGrading)->Model()->rowCount(), 4);
  // Filling the tables from a file must not count as a change, or closing an untouched exam would
  // ask to save it.
  EXPECT_FALSE(Window().ExamChanged());
}

// ---- page tree ---------------------------------------------------------------------------

TEST_F(WindowTest, TabsFollowThePageTree) {
  StartApp();
  QTabWidget* root = Window().RootTabs();
  QTabWidget* stats = Window().StatisticsTabs();
  ASSERT_NE(root, nullptr);
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(root->tabPosition(), QTabWidget::South);
  EXPECT_EQ(stats->tabPosition(), QTabWidget::North);
  QStringList root_tabs, stats_tabs;
  for (int i = 0; i < root->count(); ++i) root_tabs << root->tabText(i);
  for (int i = 0; i < stats->count(); ++i) stats_tabs << stats->tabText(i);
  EXPECT_EQ(root_tabs, (QStringList{"考试设置", "录入环节", "判分环节", "成绩统计"}));
  EXPECT_EQ(stats_tabs, (QStringList{"试卷统计", "客观题统计", "主观题统计", "班级对比"}));
  EXPECT_EQ(root->tabBar()->height(), 30);
  for (int i = 0; i < root->count(); ++i) EXPECT_FALSE(root->tabIcon(i).isNull()) << i;
  for (int i = 0; i < stats->count(); ++i) EXPECT_FALSE(stats->tabIcon(i).isNull()) << i;

  // 试卷统计: the statistics grid 450 pixels wide, the histogram beside it.
  Fw().ActivatePage(kPageStatistics);
  // The splitter gets its real sizes when the page is shown and laid out, so the events have to
  // run before sizes() is read.
  Flush();
  QSplitter* split = Window().StatisticsSplitter();
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->widget(0), Window().PageWidgetFor(kPageStatistics));
  EXPECT_EQ(split->widget(1), Window().PageWidgetFor(kPageHistogram));
  EXPECT_EQ(split->sizes().front(), 450);
}

TEST_F(WindowTest, PageKeysWorkFromAnyWidgetAlsoInsideACellEditor) {
  StartApp();
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    int page;
    int root_tab;
  };
  // The rows run in order and depend on each other, since each key starts from the page the row
  // before left active. Alt+6 has to be the last statistics key before the final row, which
  // expects to come back to that tab.
  const Case cases[] = {
      {Qt::Key_7, Qt::AltModifier, kPageClasses, 3},
      {Qt::Key_5, Qt::AltModifier, kPageObjective, 3},
      {Qt::Key_2, Qt::AltModifier, kPageEntry, 1},
      {Qt::Key_4, Qt::AltModifier, kPageStatistics, 3},
      {Qt::Key_6, Qt::AltModifier, kPageSubjective, 3},
      {Qt::Key_3, Qt::AltModifier, kPageGrading, 2},
      {Qt::Key_1, Qt::AltModifier, kPageSetup, 0},
      {Qt::Key_Tab, Qt::ControlModifier, kPageEntry, 1},        // setup -> 录入环节
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, kPageSetup, 0},
      // wraps to 成绩统计, whose current tab is still 主观题统计 from Alt+6
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, kPageSubjective, 3},
  };
  for (const Case& c : cases) {
    Press(c.key, c.mods);
    EXPECT_EQ(Fw().ActivePageNumber(), c.page) << c.key;
    EXPECT_EQ(Window().RootTabs()->currentIndex(), c.root_tab) << c.key;
  }
  // The last Ctrl+Shift+Tab came back to 主观题统计, the third of the statistics tabs, so the index is
  // 2.
  EXPECT_EQ(Window().StatisticsTabs()->currentIndex(), 2);
  Press(Qt::Key_5, Qt::AltModifier);
  EXPECT_EQ(Window().StatisticsTabs()->currentIndex(), 1);

  // An open editor in the grading grid neither swallows Alt+1 nor loses its text.
  Press(Qt::Key_3, Qt::AltModifier);
  GridView* grid = GridOf(kPageGrading);
  GridTable& answers = grid->Table();
  // InsertRow returns the index of the new row. The events are processed afterwards so that the
  // view's model knows the row before an index into it is requested.
  const int row = answers.InsertRow("9001");
  Flush();
  grid->setFocus();
  grid->setCurrentIndex(grid->Model()->index(row, 0));
  // A typed character opens the editor and replaces the old text, which is why the cell holds "7"
  // at the end and not "90017".
  QTest::keyClick(grid, Qt::Key_7);
  ASSERT_TRUE(grid->HasOpenEditor());
  // Sent to the editor itself, as it has the keyboard focus while open. The text has to be
  // committed before the page changes, or the 7 would be lost with the editor.
  QTest::keyClick(grid->OpenEditor(), Qt::Key_1, Qt::AltModifier);
  Flush();
  EXPECT_EQ(Fw().ActivePageNumber(), kPageSetup);
  EXPECT_EQ(answers.GetItemText(row, 0), "7");
}

TEST_F(WindowTest, CtrlZAndCtrlYUndoAndRedoTheGridEdits) {
  StartApp();
  ui.files.push_back(kSmallExam);
  Press(Qt::Key_O, Qt::ControlModifier);
  Flush();
  // Loading an exam fills the same tables but must leave nothing to undo; otherwise the first
  // Ctrl+Z could take the loaded data apart.
  EXPECT_FALSE(Enabled(Command::Undo));
  EXPECT_FALSE(Enabled(Command::Redo));
  Press(Qt::Key_3, Qt::AltModifier);
  ASSERT_EQ(Fw().ActivePageNumber(), kPageGrading);
  GridView* grid = GridOf(kPageGrading);
  GridTable& answers = grid->Table();
  ASSERT_GT(answers.GetRowCount(), 5);
  // Rows 4 and 5 are the first two students below the four heading rows. Their old values are kept
  // to compare with after the undo steps.
  const std::string number = answers.GetItemText(4, 0);
  const std::string answer = answers.GetItemText(5, 1);
  grid->setFocus();
  // Typed into the frozen examination-number column, then an answer cell.
  grid->setCurrentIndex(grid->Model()->index(4, 0));
  QTest::keyClick(grid, Qt::Key_7);
  ASSERT_NE(grid->OpenEditor(), nullptr);
  QTest::keyClick(grid->OpenEditor(), Qt::Key_Return);
  Flush();
  ASSERT_EQ(answers.GetItemText(4, 0), "7");
  // Written through the model without an editor; it still has to become an undo step of its own.
  ASSERT_TRUE(grid->Model()->setData(grid->Model()->index(5, 1), QStringLiteral("D")));
  EXPECT_TRUE(Enabled(Command::Undo));

  grid->setFocus();
  // Undo goes backwards: the first Ctrl+Z restores the answer in row 5, the second the examination
  // number in row 4, and then nothing is left to undo.
  Press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(answers.GetItemText(5, 1), answer);
  EXPECT_TRUE(Enabled(Command::Redo));
  Press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(answers.GetItemText(4, 0), number);
  EXPECT_FALSE(Enabled(Command::Undo));
  // Redo replays in the order of the edits, so the number comes back first. Ctrl+Shift+Z is a
  // second redo key and brings back the answer "D".
  Press(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(answers.GetItemText(4, 0), "7");
  Press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(answers.GetItemText(5, 1), "D");
  EXPECT_FALSE(Enabled(Command::Redo));
  Flush();
  // The table was checked above; this reads through the view's model, which has to follow a redo
  // as well.
  EXPECT_EQ(grid->Model()->data(grid->Model()->index(5, 1)).toString(), QStringLiteral("D"));

  // The 编辑 menu shows both with their keys; a page without an editable grid leaves them off.
  QStringList edit_menu;
  // Index 1 is the 编辑 menu, the second title in the menu bar.
  for (QAction* a : Window().menuBar()->actions()[1]->menu()->actions()) edit_menu << a->text();
  EXPECT_TRUE(edit_menu.contains(QStringLiteral("撤销(&U)\tCtrl+Z"))) << edit_menu.join('|').toStdString();
  EXPECT_TRUE(edit_menu.contains(QStringLiteral("重做(&R)\tCtrl+Y")));
  Press(Qt::Key_4, Qt::AltModifier);
  EXPECT_FALSE(Enabled(Command::Undo));
}

TEST_F(WindowTest, ClickingATabActivatesItsPage) {
  StartApp();
  Window().RootTabs()->setCurrentIndex(2);
  EXPECT_EQ(Fw().ActivePageNumber(), kPageGrading);
  // The first statistics page is behind this root tab, and the next line then changes the inner
  // tab, so the active page must follow both levels.
  Window().RootTabs()->setCurrentIndex(3);
  Window().StatisticsTabs()->setCurrentIndex(2);
  EXPECT_EQ(Fw().ActivePageNumber(), kPageSubjective);
  // The histogram pane becomes the active page when it takes the focus.
  Window().StatisticsTabs()->setCurrentIndex(0);
  EXPECT_EQ(Fw().ActivePageNumber(), kPageStatistics);
  // The histogram shares a tab with the statistics grid, so no tab change can activate it; the
  // focus has to.
  Window().PageWidgetFor(kPageHistogram)->setFocus();
  Flush();
  EXPECT_EQ(Fw().ActivePageNumber(), kPageHistogram);
  EXPECT_TRUE(Enabled(Command::ChartSave));
}

// ---- menus, toolbar, status bar, enabling --------------------------------------------------

TEST_F(WindowTest, MenusToolbarAndStatusBarComeFromTheCommandTables) {
  StartApp();
  QStringList titles;
  for (QAction* a : Window().menuBar()->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{"系统(&S)", "编辑(&E)", "查看(&V)", "帮助(&H)"}));
  QStringList buttons;
  int separators = 0;
  for (QAction* a : Window().ToolBar()->actions()) {
    if (a->isSeparator()) {
      ++separators;
    } else {
      buttons << a->iconText();
      // Each button shows its text under an icon, so a missing icon would leave a gap in the
      // toolbar.
      EXPECT_FALSE(a->icon().isNull()) << a->iconText().toStdString();
    }
  }
  EXPECT_EQ(buttons, (QStringList{"打开", "保存", "录入", "提交", "判分", "导入", "统计", "导出", "插入",
                                  "删除", "剪切", "复制", "粘贴", "关于"}));
  EXPECT_EQ(separators, 6);
  EXPECT_EQ(Window().ToolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_EQ(Window().Action(Command::LoadExam)->statusTip(), QString("打开考试信息表"));
  EXPECT_EQ(Window().Action(Command::LoadExam)->toolTip(), QString("打开"));
  // The checks ask whether the key is among the action's shortcuts, because an action can have
  // more than one.
  EXPECT_TRUE(Window().Action(Command::LoadExam)->shortcuts().contains(QKeySequence("Ctrl+O")));
  EXPECT_TRUE(Window().Action(Command::SaveExam)->shortcuts().contains(QKeySequence("Ctrl+S")));
  EXPECT_TRUE(Window().Action(Command::SubmitStudent)->shortcuts().contains(QKeySequence("Ctrl+Return")));
  EXPECT_TRUE(Window().Action(Command::SaveExamAs)->shortcuts().contains(QKeySequence("Ctrl+Shift+S")));
  EXPECT_TRUE(Window().Action(Command::Exit)->shortcuts().contains(QKeySequence("Ctrl+Q")));
  EXPECT_EQ(Window().StatusMessage()->text(), QString("就绪"));
  EXPECT_EQ(Window().StatusIndicators().size(), 3u);

  // 工具栏 and 状态栏 show and hide them, with their check marks.
  EXPECT_TRUE(Window().Action(Command::ToggleToolbar)->isChecked());
  // trigger() behaves like a click on the menu item, so it flips the check mark and the bar's
  // visibility together. Both must agree, and the second trigger further down has to bring the bar
  // back.
  Window().Action(Command::ToggleToolbar)->trigger();
  EXPECT_FALSE(Window().ToolBar()->isVisible());
  EXPECT_FALSE(Window().Action(Command::ToggleToolbar)->isChecked());
  Window().Action(Command::ToggleStatusBar)->trigger();
  EXPECT_FALSE(Window().statusBar()->isVisible());
  Window().Action(Command::ToggleToolbar)->trigger();
  Window().Action(Command::ToggleStatusBar)->trigger();
  EXPECT_TRUE(Window().ToolBar()->isVisible());
  EXPECT_TRUE(Window().statusBar()->isVisible());

  Window().Action(Command::About)->trigger();
  EXPECT_EQ(about_boxes, 1);
}

TEST_F(WindowTest, EachPageEnablesItsOwnCommands) {
  StartApp();
  // Commands a page must enable and commands it must disable. A command in neither list is not
  // checked for that page, so a new command needs an entry here to be covered.
  struct Row {
    int page;
    std::vector<Command> on;
    std::vector<Command> off;
  };
  const Row rows[] = {
      {kPageSetup,
       {Command::LoadExam, Command::SaveExam, Command::SaveExamAs, Command::GoEntry, Command::GoGrading, Command::About,
        Command::Exit},
       {Command::Grade, Command::Export, Command::Copy, Command::Cut, Command::Paste, Command::SubmitStudent, Command::InsertRows,
        Command::DeleteRows, Command::ChartGrid}},
      {kPageEntry,
       {Command::SubmitStudent, Command::GoGrading, Command::SaveExam, Command::LoadExam},
       {Command::Grade, Command::Export, Command::GoEntry}},
      {kPageGrading,
       {Command::Grade, Command::SaveExam, Command::LoadExam},
       {Command::Export, Command::SubmitStudent, Command::DeleteRows}},
      // Ctrl+O and Ctrl+S work on every page.
      {kPageStatistics,
       {Command::Export, Command::ChartGrid, Command::ChartSave, Command::HistByScore, Command::LoadExam,
        Command::SaveExam, Command::SaveExamAs},
       {Command::Grade, Command::Cut, Command::Paste}},
      {kPageObjective, {Command::Export}, {Command::Grade, Command::ChartGrid, Command::Cut, Command::Paste}},
      {kPageSubjective, {Command::Export}, {Command::Grade, Command::ChartGrid, Command::Cut, Command::Paste}},
  };
  for (const Row& r : rows) {
    // Enabled asks about the active page, so the checks of this row would be meaningless if the
    // page change had failed.
    ASSERT_TRUE(Fw().ActivatePage(r.page));
    for (Command c : r.on) EXPECT_TRUE(Enabled(c)) << "page " << r.page << " command " << c;
    for (Command c : r.off) EXPECT_FALSE(Enabled(c)) << "page " << r.page << " command " << c;
  }
  // The chart's check items show the histogram page's flags, whichever pane has the focus.
  Fw().ActivatePage(kPageStatistics);
  // isChecked is read straight from the actions here, without the refresh that Enabled does, so
  // the states are brought up to date by hand.
  Window().UpdateCommandStates();
  EXPECT_TRUE(Window().Action(Command::ChartGrid)->isChecked());
  EXPECT_FALSE(Window().Action(Command::ChartTooltips)->isChecked());
  EXPECT_TRUE(Window().Action(Command::HistBySegment)->isChecked());
  EXPECT_FALSE(Window().Action(Command::HistByScore)->isChecked());
  // Turning percentages on must set its own check mark and leave ChartValues unchecked.
  Window().Action(Command::ChartPercent)->trigger();
  EXPECT_TRUE(Window().Action(Command::ChartPercent)->isChecked());
  EXPECT_FALSE(Window().Action(Command::ChartValues)->isChecked());

  // Copy on the grading page follows the selection of its grid.
  Fw().ActivatePage(kPageGrading);
  GridView* grid = GridOf(kPageGrading);
  // No exam is loaded, so this student lands in row 4, directly below the four heading rows, and
  // is the cell selected below.
  grid->Table().InsertRow("1");
  Flush();
  // Adding a row must not select it; Copy stays off until the cell is selected.
  EXPECT_FALSE(Enabled(Command::Copy));
  grid->selectionModel()->select(grid->Model()->index(4, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_TRUE(Enabled(Command::Copy));
  EXPECT_TRUE(Enabled(Command::DeleteRows));
  Window().Action(Command::Copy)->trigger();
  // One cell is copied as its text with a CRLF after it; the examination number 1 therefore
  // arrives as "1\r\n".
  EXPECT_EQ(ui.clipboard, "1\r\n");
}

// ---- the setup page's fields -------------------------------------------------------------

TEST_F(WindowTest, SetupCountFieldsReactWhenTheTypedEditIsFinished) {
  StartApp();
  auto* setup = static_cast<SetupPageWidget*>(Window().PageWidgetFor(kPageSetup));
  auto& page = *Fw().FindPageAs<PaperSetupPage>(kPageSetup);
  QLineEdit* count = setup->FieldEdit(PaperSetupPage::Field::kObjectiveGroupCount);
  ASSERT_NE(count, nullptr);
  GridTable& groups = page.Definition().ObjectiveGroups();
  count->setFocus();
  count->selectAll();
  QTest::keyClicks(count, "10");
  // Enter finishes the edit, and that makes the page take the count. The group table has one
  // heading row, so 10 groups give 11 rows.
  QTest::keyClick(count, Qt::Key_Return);
  EXPECT_EQ(groups.GetRowCount(), 11);

  // Typing 11 over 10 never passes through 1 group.
  count->selectAll();
  // After the first key the field reads "1", but the table must still have 11 rows. Reacting at
  // once would cut it to a single group and drop the other nine before the second digit arrives.
  QTest::keyClick(count, Qt::Key_1);
  EXPECT_EQ(groups.GetRowCount(), 11);
  QTest::keyClick(count, Qt::Key_1);
  QTest::keyClick(count, Qt::Key_Return);
  EXPECT_EQ(groups.GetRowCount(), 12);

  // Only digits are taken from the keyboard; a cap comes back into the field.
  count->selectAll();
  QTest::keyClicks(count, "6x0");
  EXPECT_EQ(count->text(), QString("60"));
  QTest::keyClick(count, Qt::Key_Return);
  // The count is limited to 50, so 60 comes back as 50 and the table has 51 rows with its heading.
  EXPECT_EQ(count->text(), QString("50"));
  EXPECT_EQ(groups.GetRowCount(), 51);

  // A pasted count reacts at once, without Enter.
  QGuiApplication::clipboard()->setText(QStringLiteral("7"));
  count->selectAll();
  // A paste is a complete entry, unlike a single key press, so the count applies without Enter: 7
  // groups and a heading give 8 rows.
  QTest::keyClick(count, Qt::Key_V, Qt::ControlModifier);
  Flush();
  EXPECT_EQ(count->text(), QString("7"));
  EXPECT_EQ(groups.GetRowCount(), 8);

  // A paste keeps the digits that typing would have let through, with a beep for the rest.
  const struct {
    const char* pasted;
    const char* shown;
    int groups;
    int beeps;
  } pastes[] = {
      {"9", "9", 10, 0},
      {" 1a2 ", "12", 13, 1},
      {"-3", "3", 4, 1},
      {"５", "", 1, 1},  // a full-width digit is no digit here
  };
  for (const auto& c : pastes) {
    SCOPED_TRACE(c.pasted);
    // The beep counter runs on through the whole test, so each row compares the difference from
    // this value.
    const int beeps = ui.beeps;
    QGuiApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
    count->selectAll();
    QTest::keyClick(count, Qt::Key_V, Qt::ControlModifier);
    Flush();
    EXPECT_EQ(count->text(), QString::fromUtf8(c.shown));
    // The page's own text must match the widget, or a later save would work with a count the user
    // does not see.
    EXPECT_EQ(page.FieldText(PaperSetupPage::Field::kObjectiveGroupCount), c.shown);
    EXPECT_EQ(groups.GetRowCount(), c.groups);
    EXPECT_EQ(ui.beeps - beeps, c.beeps);
  }

  // A count still being typed reacts before a command runs.
  count->selectAll();
  QTest::keyClicks(count, "3");
  // The field has not been finished with Enter. The command has to commit it first, so that 3
  // groups and the heading give 4 rows before the entry page is built.
  Window().RunCommand(Command::GoGrading);
  EXPECT_EQ(groups.GetRowCount(), 4);
  // The computed totals are shown in their labels.
  auto* total = qobject_cast<QLabel*>(setup->FieldWidget(PaperSetupPage::Field::kPaperTotal));
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->text().toStdString(), page.FieldText(PaperSetupPage::Field::kPaperTotal));
}

// ---- a whole exam through the window -----------------------------------------------------

TEST_F(WindowTest, TypicalExamDrivenThroughTheWidgets) {
  StartApp();
  // 加载考试 with the chooser answered; a copy, since 保存考试 writes to the exam's own file.
  const std::string exam = temp.File("期中.xls");
  fs::copy_file(kSmallExam, exam);
  ui.files.push_back(exam);
  Press(Qt::Key_O, Qt::ControlModifier);
  Flush();
  ASSERT_EQ(Window().windowTitle().toStdString(), "Vorn－当前考试：" + exam);
  EXPECT_EQ(ui.choosers.size(), 1u);
  auto* setup = static_cast<SetupPageWidget*>(Window().PageWidgetFor(kPageSetup));
  EXPECT_GT(setup->GridFor(PaperSetupPage::SetupGrid::kObjectiveItems)->Model()->rowCount(), 1);
  auto& grading = *Fw().FindPageAs<GradingPage>(kPageGrading);
  // Rows minus the four heading rows give the number of students, to compare with after the entry
  // below.
  const int students_before = grading.AnswerTable().GetRowCount() - 4;
  ASSERT_GT(students_before, 0);

  // 录入成绩: a full-mark question may come first; the entry form takes the item layout.
  ui.answers.push_back(MsgResult::kYes);
  Window().Action(Command::GoEntry)->trigger();
  ASSERT_EQ(Fw().ActivePageNumber(), kPageEntry);
  GridView* form = GridOf(kPageEntry);
  Flush();
  GridTable& f = form->Table();
  // Items start at row 2, below the number row, so more than two rows means that there is
  // something to type.
  ASSERT_GT(f.GetRowCount(), 2);

  // One student typed in: examination number, then every item's answer or score.
  form->setFocus();
  // Types as a user does: the first character goes to the grid and opens the editor, and the rest
  // goes to the editor. "90001" is sent as "9" and then "0001"; for "A" the second part is empty.
  // Return commits the value.
  auto type_into = [&](int row, const QString& text) {
    const QModelIndex cell = form->Model()->index(row, AnswerEntryPage::kValueCol);
    form->setCurrentIndex(cell);
    QTest::keyClicks(form, text.left(1));
    QWidget* editor = form->OpenEditor();
    // Leaves just this lambda when no editor opened, so the loop goes on and the row number in the
    // message tells which cell failed.
    ASSERT_NE(editor, nullptr) << row;
    QTest::keyClicks(editor, text.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
    Flush();
  };
  type_into(AnswerEntryPage::kNumberRowIndex, "90001");
  for (int r = 2; r < f.GetRowCount(); ++r) {
    // The data stored with the value cell tells the two kinds of item apart: a subjective item
    // takes a score, the others take an answer letter.
    const bool subjective = f.GetItemData(r, AnswerEntryPage::kValueCol) == AnswerEntryPage::kSubjectiveRow;
    type_into(r, subjective ? "1" : "A");
  }
  EXPECT_EQ(f.GetItemText(1, AnswerEntryPage::kValueCol), "90001");
  ui.answers.clear();
  ui.answers.push_back(MsgResult::kYes);  // in case a question about empty fields comes
  Press(Qt::Key_Return, Qt::ControlModifier);  // 插入记录
  ASSERT_EQ(grading.AnswerTable().GetRowCount() - 4, students_before + 1);
  EXPECT_EQ(grading.AnswerTable().GetItemText(grading.AnswerTable().GetRowCount() - 1, 0), "90001");
  // The form is emptied after a submission, so the next student cannot inherit the number or
  // answers of this one.
  EXPECT_TRUE(f.GetItemText(1, AnswerEntryPage::kValueCol).empty());
  EXPECT_TRUE(Window().ExamChanged());

  // 统计 on the grading page; the statistics come to the front with the histogram.
  Press(Qt::Key_3, Qt::AltModifier);
  ASSERT_EQ(Fw().ActivePageNumber(), kPageGrading);
  // The queued Yes may be unused, since the question about empty fields does not have to come.
  // Clearing it keeps a later question from taking it.
  ui.answers.clear();
  Window().Action(Command::Grade)->trigger();
  Flush();
  EXPECT_EQ(Window().RootTabs()->currentIndex(), 3);
  EXPECT_EQ(Window().StatisticsTabs()->currentIndex(), 0);
  auto& stats = *Fw().FindPageAs<ScoreTablePage>(kPageStatistics);
  EXPECT_EQ(stats.StudentCount(), students_before + 1);
  // The grid has rows besides the students, so its row count must be larger than the number of
  // students.
  EXPECT_GT(GridOf(kPageStatistics)->Model()->rowCount(), students_before + 1);

  // The bars are on screen: the widget shows pixels of the first bar's fill colour.
  auto* histogram = static_cast<HistogramPageWidget*>(Window().PageWidgetFor(kPageHistogram));
  BarChart& chart = Fw().FindPageAs<HistogramPage>(kPageHistogram)->Chart();
  ASSERT_GT(chart.BarCount(), 0);
  // A bar of value zero covers no area, so the tallest one is picked; its colour is sure to appear
  // if the chart was drawn at all.
  int tallest = 0;
  for (int i = 1; i < chart.BarCount(); ++i) {
    if (chart.BarValue(i) > chart.BarValue(tallest)) tallest = i;
  }
  const QImage shot = histogram->Chart()->grab().toImage();
  // Built while the pane was hidden, the surface was made again at the pane's size.
  EXPECT_EQ(chart.DrawingRect().Height(), histogram->height());
  // The fill is derived from the bar's stored colour with ShiftColour, so the search has to look
  // for the shifted colour and not the stored one.
  const Colour fill = ShiftColour(chart.Bars()[tallest].colour, 100);
  const QRgb want = qRgb(RedOf(fill), GreenOf(fill), BlueOf(fill));
  int matching = 0;
  for (int y = 0; y < shot.height(); ++y) {
    // The mask drops the alpha byte, so only red, green and blue are compared.
    for (int x = 0; x < shot.width(); ++x) matching += (shot.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF);
  }
  EXPECT_GT(matching, 0);

  // 导出 into a file of the test's folder.
  const std::string result = temp.File("result.xls");
  // Queued before the export, as the chooser is answered from this list while the command runs.
  ui.files.push_back(result);
  ui.answers.clear();
  Window().Action(Command::Export)->trigger();
  Flush();
  EXPECT_TRUE(fs::exists(result));
  // The closing message names the files written; the status bar names the result workbook.
  EXPECT_EQ(ui.LastMessage()->caption, "导出");
  EXPECT_EQ(ui.LastMessage()->icon, MsgIcon::kInformation);
  // rfind with position 0 tests whether the text starts with this string. The rest of the message
  // is left open, because further file names may follow the workbook's.
  EXPECT_EQ(ui.LastMessage()->text.rfind("导出结束，已写入：\n" + result + "\n", 0), 0u) << ui.LastMessage()->text;
  EXPECT_EQ(Window().statusBar()->currentMessage().toStdString(), "已导出 " + result);

  // Closing now asks, because the typed student is not saved; Cancel keeps the window.
  ui.answers.clear();
  ui.answers.push_back(MsgResult::kCancel);
  // close() returns false when the window refuses, so this checks the return value as well as the
  // visible window.
  EXPECT_FALSE(Window().close());
  EXPECT_TRUE(Window().isVisible());
  EXPECT_EQ(ui.LastMessage()->text, "是否保存考试?");
  EXPECT_EQ(ui.LastMessage()->buttons, MsgButtons::kYesNoCancel);

  // Yes saves into the exam's file without a chooser, then the window closes.
  const auto before = fs::last_write_time(exam);
  const std::size_t choosers = ui.choosers.size();
  ui.answers.clear();
  ui.answers.push_back(MsgResult::kYes);
  ui.answers.push_back(MsgResult::kYes);  // a validation question of the save may come
  EXPECT_TRUE(Window().close());
  EXPECT_EQ(ui.choosers.size(), choosers);
  EXPECT_NE(fs::last_write_time(exam), before);
  XlsWorkbook saved;
  ASSERT_TRUE(saved.OpenFile(exam));
  // The saved sheet has one header row where the table on screen has four. The students loaded,
  // the one typed in and the header give students_before + 2.
  EXPECT_EQ(saved.SheetAt(2)->RowCount(), static_cast<unsigned>(students_before + 2));  // header + students
}

TEST_F(WindowTest, EntryFormIsTypedDownWithEnterAndEmptyAfterASubmit) {
  StartApp();
  const std::string exam = temp.File("期中.xls");
  fs::copy_file(kSmallExam, exam);
  ui.files.push_back(exam);
  Press(Qt::Key_O, Qt::ControlModifier);
  // Queued before the command, since going to the entry page may ask about the full marks while it
  // runs.
  ui.answers.push_back(MsgResult::kYes);
  Window().Action(Command::GoEntry)->trigger();
  Flush();
  ASSERT_EQ(Fw().ActivePageNumber(), kPageEntry);
  GridView* form = GridOf(kPageEntry);
  GridTable& f = form->Table();
  const int rows = f.GetRowCount();
  ASSERT_GT(rows, 3);
  // Taken before the submission; the status note further down must show one more.
  const int students = StudentCount(Fw().FindPageAs<GradingPage>(kPageGrading)->AnswerTable());

  // Only the first cell is chosen by hand; every Enter that ends an edit goes one field down.
  form->setFocus();
  form->setCurrentIndex(form->Model()->index(AnswerEntryPage::kNumberRowIndex, AnswerEntryPage::kValueCol));
  for (int r = AnswerEntryPage::kNumberRowIndex; r < rows; ++r) {
    // Checked before typing, so a failure names the row that the previous Enter did not reach.
    // Nothing in the loop moves the cursor by hand.
    ASSERT_EQ(form->currentIndex().row(), r);
    ASSERT_EQ(form->currentIndex().column(), AnswerEntryPage::kValueCol);
    const bool subjective = f.GetItemData(r, AnswerEntryPage::kValueCol) == AnswerEntryPage::kSubjectiveRow;
    const QString text = r == AnswerEntryPage::kNumberRowIndex ? QStringLiteral("90001")
                                                                : QString::fromLatin1(subjective ? "1" : "A");
    QTest::keyClicks(form, text.left(1));
    QWidget* editor = form->OpenEditor();
    ASSERT_NE(editor, nullptr) << r;
    QTest::keyClicks(editor, text.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
    Flush();
  }
  // The last field keeps the cursor; every value arrived in its own row.
  EXPECT_EQ(form->currentIndex().row(), rows - 1);
  EXPECT_EQ(f.GetItemText(AnswerEntryPage::kNumberRowIndex, AnswerEntryPage::kValueCol), "90001");
  for (int r = AnswerEntryPage::kNumberRowIndex + 1; r < rows; ++r)
    EXPECT_FALSE(f.GetItemText(r, AnswerEntryPage::kValueCol).empty()) << r;

  // Enter on a cell without an editor moves down as well.
  form->setCurrentIndex(form->Model()->index(AnswerEntryPage::kNumberRowIndex, AnswerEntryPage::kValueCol));
  QTest::keyClick(form, Qt::Key_Return);
  EXPECT_EQ(form->currentIndex().row(), AnswerEntryPage::kNumberRowIndex + 1);

  ui.answers.clear();
  Press(Qt::Key_Return, Qt::ControlModifier);  // 插入记录
  Flush();
  // The count in the note includes the student just submitted, hence the + 1.
  const std::string note = "已提交 90001，共 " + std::to_string(students + 1) + " 人";
  ASSERT_FALSE(ui.statuses.empty());
  EXPECT_EQ(ui.statuses.back(), note);
  EXPECT_EQ(Window().statusBar()->currentMessage().toStdString(), note);
  for (int r = AnswerEntryPage::kNumberRowIndex; r < rows; ++r)
    EXPECT_TRUE(f.GetItemText(r, AnswerEntryPage::kValueCol).empty()) << r;
  // The cursor returns to the number field, so the next student can be typed without using the
  // mouse.
  EXPECT_EQ(form->currentIndex().row(), AnswerEntryPage::kNumberRowIndex);
  EXPECT_EQ(form->currentIndex().column(), AnswerEntryPage::kValueCol);
}

TEST_F(WindowTest, ClosingAnUnchangedExamAsksNothing) {
  StartApp(ParseCommandLine({"/debug", kSmallExam}));
  // Counted after the start, because loading the exam may have shown messages of its own.
  const std::size_t shown = ui.messages.size();
  EXPECT_TRUE(Window().close());
  EXPECT_EQ(ui.messages.size(), shown);
}

TEST_F(WindowTest, ClosingAfterATypedDefinitionChangeAsks) {
  StartApp();
  auto* setup = static_cast<SetupPageWidget*>(Window().PageWidgetFor(kPageSetup));
  QLineEdit* count = setup->FieldEdit(PaperSetupPage::Field::kSubjectiveGroupCount);
  count->setFocus();
  count->selectAll();
  QTest::keyClicks(count, "2");
  // Without Enter the count would still be an unfinished edit. Finishing it changes the
  // definition, which alone must be enough for the question, although no exam file was loaded.
  QTest::keyClick(count, Qt::Key_Return);
  // No lets the window close without saving, so no chooser is needed for this exam, which has no
  // file yet.
  ui.answers.push_back(MsgResult::kNo);
  EXPECT_TRUE(Window().close());
  ASSERT_NE(ui.LastMessage(), nullptr);
  EXPECT_EQ(ui.LastMessage()->text, "是否保存考试?");
}

// ---- stale results -----------------------------------------------------------------------

// After 统计, deleting a student leaves the statistics showing him: every statistics page and
// the status bar say so until the next 统计.
TEST_F(WindowTest, StatisticsPagesSayWhenTheResultsAreStale) {
  StartApp(ParseCommandLine({"/debug", kSmallExam}));
  // Returns null for a page without a banner, which is why shown tests the pointer before it asks
  // for the hidden state.
  auto banner_of = [&](int page) -> QLabel* { return Window().PageWidgetFor(page)->Banner(); };
  // Hidden or not on its own: the page itself may be behind a tab.
  auto shown = [&](int page) { return banner_of(page) && !banner_of(page)->isHidden(); };
  const int stat_pages[] = {kPageStatistics, kPageObjective, kPageSubjective};

  Press(Qt::Key_3, Qt::AltModifier);
  Window().RunCommand(Command::Grade);
  Flush();
  for (int page : stat_pages) EXPECT_FALSE(shown(page)) << page;
  EXPECT_FALSE(Window().ExamChanged()) << "统计 changes nothing that 保存考试 would write";
  EXPECT_EQ(Window().windowTitle().toStdString(), "Vorn－当前考试：" + kSmallExam);

  GridTable& answers = Fw().FindPageAs<GradingPage>(kPageGrading)->AnswerTable();
  Press(Qt::Key_3, Qt::AltModifier);
  // A range of one cell in the first student row. The deletion asks for confirmation, so the Yes
  // is queued before the command runs.
  answers.SetSelectedRange({4, 0, 4, 0});
  ui.answers.push_back(MsgResult::kYes);
  Window().RunCommand(Command::DeleteRows);
  Flush();
  for (int page : stat_pages) {
    ASSERT_TRUE(shown(page)) << page;
    EXPECT_EQ(banner_of(page)->text().toStdString(), kStaleResultsNotice);
  }
  EXPECT_EQ(Window().StatusMessage()->text().toStdString(), kStaleResultsNotice);

  // Grading again has to clear both signs of old results: the banner on each page and the notice
  // in the status bar.
  Window().RunCommand(Command::Grade);
  Flush();
  for (int page : stat_pages) EXPECT_FALSE(shown(page)) << page;
  EXPECT_NE(Window().StatusMessage()->text().toStdString(), kStaleResultsNotice);
}

// ---- the exam file -------------------------------------------------------------------------

class ExamFileTest : public WindowTest {
 protected:
  void SetUp() override {
    // Clears the list left by earlier tests, so that the checks on recent exams see just their own
    // files. It comes before StartApp, which loads the exam and so enters it in the list. The
    // names are given here because the application's identity may not be set yet.
    QSettings(QStringLiteral("Vorn"), QStringLiteral("Vorn")).remove(QStringLiteral("RecentExams"));
    exam = temp.File("期中.xls");
    // A copy, because these tests save into the exam's file and the fixture must stay as it is.
    fs::copy_file(kSmallExam, exam);
    StartApp(ParseCommandLine({"/debug", exam}));
  }
  // A change of the answers, as 删除行 makes it.
  void DeleteAStudent() {
    Fw().ActivatePage(kPageGrading);
    // Row 4 is the first student. The Yes queued on the next line answers the confirmation of the
    // deletion.
    Fw().FindPageAs<GradingPage>(kPageGrading)->AnswerTable().SetSelectedRange({4, 0, 4, 0});
    ui.answers.push_back(MsgResult::kYes);
    Window().RunCommand(Command::DeleteRows);
    Flush();
  }
  std::string Title() { return Window().windowTitle().toStdString(); }

  std::string exam;
};

TEST_F(ExamFileTest, SaveWritesTheExamFileAndSaveAsAlwaysAsks) {
  const std::string title = "Vorn－当前考试：" + exam;
  EXPECT_EQ(Title(), title);
  DeleteAStudent();
  // The star marks unsaved changes; it has to go again after the save below, which compares with
  // the bare title.
  EXPECT_EQ(Title(), title + " *");

  // Ctrl+S from the statistics page: no chooser, the file holds one student less.
  Fw().ActivatePage(kPageStatistics);
  Flush();
  Press(Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(ui.choosers.empty());
  EXPECT_EQ(Title(), title);
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(exam));
  EXPECT_EQ(book.SheetAt(2)->RowCount(), 30u);  // header + 29 of the 30 students
  EXPECT_EQ(Window().statusBar()->currentMessage().toStdString(), "已保存 " + exam);
  // Kept to show that the cancelled save below adds no status note.
  const std::size_t notes = ui.statuses.size();

  // Ctrl+Shift+S asks, in the exam's folder with its name proposed; cancelled, nothing changes.
  Press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  // No path is queued at this point, so the chooser counts as cancelled.
  ASSERT_EQ(ui.choosers.size(), 1u);
  EXPECT_EQ(ui.statuses.size(), notes);  // no note for a save that did not happen
  EXPECT_TRUE(ui.choosers[0].save);
  EXPECT_EQ(ui.choosers[0].initial_folder, temp.File(""));
  EXPECT_EQ(ui.choosers[0].initial_name, "期中.xls");
  const std::string other = temp.File("期中-副本.xls");
  ui.files.push_back(other);
  // This time a path is queued, so the save goes through. The exam now belongs to the new file,
  // which the title and the status note both name.
  Window().RunCommand(Command::SaveExamAs);
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(Title(), "Vorn－当前考试：" + other);
  EXPECT_EQ(ui.statuses.back(), "已保存 " + other);

  // 加载考试's chooser opens in the current exam's folder too.
  Press(Qt::Key_O, Qt::ControlModifier);
  // The third chooser: the cancelled save, the completed save and this one. No path is left in the
  // queue, so nothing is loaded.
  ASSERT_EQ(ui.choosers.size(), 3u);
  EXPECT_FALSE(ui.choosers[2].save);
  EXPECT_EQ(ui.choosers[2].initial_folder, temp.File(""));
}

TEST_F(ExamFileTest, ReplacingAChangedExamAsksFirst) {
  DeleteAStudent();
  // The reference stays in use across the loads below, since an exam is loaded into the page's
  // existing table.
  GridTable& answers = Fw().FindPageAs<GradingPage>(kPageGrading)->AnswerTable();
  const int rows = answers.GetRowCount();
  struct Case {
    const char* how;
    std::function<void()> replace;
  };
  const Case cases[] = {
      {"加载考试", [&] {
         // A path is ready, so if the exam is replaced in spite of the Cancel, the row count
         // checked afterwards would show it.
         ui.files.push_back(kSmallExam);
         Press(Qt::Key_O, Qt::ControlModifier);
       }},
      {"最近打开的考试", [&] {
         // The first entry is the exam itself, opened at the start. Opening it again would throw
         // away the deletion, so it has to ask like any other load.
         ASSERT_FALSE(Window().RecentMenu()->actions().isEmpty());
         Window().RecentMenu()->actions().front()->trigger();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ui.messages.clear();
    ui.files.clear();
    ui.answers.push_back(MsgResult::kCancel);
    c.replace();
    Flush();
    ASSERT_FALSE(ui.messages.empty());
    // The first message must be the save question; checking index 0 shows that nothing else was
    // asked before it.
    EXPECT_EQ(ui.messages[0].text, "是否保存考试?");
    EXPECT_EQ(ui.messages[0].buttons, MsgButtons::kYesNoCancel);
    EXPECT_EQ(answers.GetRowCount(), rows) << "取消 keeps the changed exam";
    EXPECT_TRUE(Window().ExamChanged());
  }
  // 否 loads without saving: the exam's file still has every student.
  ui.messages.clear();
  ui.answers.push_back(MsgResult::kNo);
  Window().RecentMenu()->actions().front()->trigger();
  Flush();
  // The deletion was made in memory and not saved, so loading the file again brings the student
  // back: one row more than after the deletion.
  EXPECT_EQ(answers.GetRowCount(), rows + 1);
  EXPECT_FALSE(Window().ExamChanged());
  EXPECT_EQ(Title(), "Vorn－当前考试：" + exam);
}

TEST_F(ExamFileTest, RecentExamsKeepEightNewestFirstAndDropAFileThatIsGone) {
  std::vector<std::string> files;
  // With the exam opened in SetUp this makes ten files for eight places, so the list ends as 考试8
  // down to 考试1; the exam and 考试0 have fallen off.
  for (int i = 0; i < 9; ++i) {
    files.push_back(temp.File("考试" + std::to_string(i) + ".xls"));
    fs::copy_file(kSmallExam, files.back());
    ASSERT_TRUE(Window().OpenRecentExam(QString::fromStdString(files.back())));
  }
  const QStringList recent = MainWindow::RecentExams();
  ASSERT_EQ(recent.size(), kRecentExamCount);
  EXPECT_EQ(recent.front().toStdString(), files.back());
  EXPECT_FALSE(recent.contains(QString::fromStdString(exam))) << "the oldest fell off";
  ASSERT_EQ(Window().RecentMenu()->actions().size(), kRecentExamCount);
  // The ampersand makes the position a mnemonic, so 1 picks the newest entry. The menu shows the
  // file name, and the full path goes into the status tip.
  EXPECT_EQ(Window().RecentMenu()->actions().front()->text(), QString("&1 考试8.xls"));
  EXPECT_EQ(Window().RecentMenu()->actions().front()->statusTip().toStdString(), files.back());

  // 考试3 is still among the eight entries, so this tests the removal of a listed file and not of
  // one that had already fallen off.
  fs::remove(files[3]);
  EXPECT_FALSE(Window().OpenRecentExam(QString::fromStdString(files[3])));
  EXPECT_FALSE(MainWindow::RecentExams().contains(QString::fromStdString(files[3])));
  EXPECT_EQ(Title(), "Vorn－当前考试：" + files.back()) << "the failed load changed nothing";
}

TEST_F(ExamFileTest, F10AndAltAloneOpenTheMenuBar) {
  for (bool f10 : {true, false}) {
    SCOPED_TRACE(f10 ? "F10" : "Alt");
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &Window();
    if (f10) {
      QTest::keyClick(target, Qt::Key_F10);
    } else {
      // Alt opens the menu bar when it is pressed and released with no other key between, so the
      // two events are sent separately.
      QTest::keyPress(target, Qt::Key_Alt, Qt::AltModifier);
      QTest::keyRelease(target, Qt::Key_Alt, Qt::NoModifier);
    }
    Flush();
    ASSERT_NE(Window().menuBar()->activeAction(), nullptr);
    EXPECT_EQ(Window().menuBar()->activeAction()->text(), QString("系统(&S)"));
    // The open menu and the active title are both reset, or the next round would find the bar
    // already active and pass without its key doing anything.
    if (QMenu* open = Window().menuBar()->activeAction()->menu()) open->close();
    Window().menuBar()->setActiveAction(nullptr);
    Flush();
  }
  // Alt with a digit is a page key, not the menu bar.
  Press(Qt::Key_3, Qt::AltModifier);
  // Press sends the 3 with Alt held but no release of Alt itself. This release completes the
  // sequence and must not be taken for Alt on its own.
  QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt, Qt::NoModifier);
  Flush();
  EXPECT_EQ(Fw().ActivePageNumber(), kPageGrading);
  EXPECT_EQ(Window().menuBar()->activeAction(), nullptr);
}

}  // namespace
}  // namespace vorn
