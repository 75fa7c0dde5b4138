/*
 * Builds the main window from the command and page tables and keeps it in step with the page
 * framework. Each command has one shared QAction, whose trigger goes through RunCommand to the
 * framework; the window is itself a command target for files, bars and histogram style. Page
 * changes run both ways: a tab click asks the framework to activate a page, and ShowPage moves the
 * tabs to the page the framework has active. A timer refreshes command states, title and stale
 * notice. Unsaved changes are gathered from three sources in ExamChanged, which guards closing and
 * loading.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QFileInfo>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include "pages/command_tables.h"
#include "pages/export.h"
#include "pages/page_framework.h"
#include "pages/paper_setup_page.h"
#include "pages/answer_entry_page.h"
#include "pages/class_comparison_page.h"
#include "pages/grading_page.h"
#include "pages/histogram_page.h"
#include "pages/objective_items_page.h"
#include "pages/score_table_page.h"
#include "pages/subjective_items_page.h"
#include "ui/class_comparison_widget.h"
#include "ui/entry_page_widget.h"
#include "ui/grading_page_widget.h"
#include "ui/objective_items_widget.h"
#include "ui/grid_view.h"
#include "ui/icons.h"
#include "ui/page_widgets.h"
#include "ui/setup_page_widget.h"
#include "ui/qt_ui_services.h"

namespace vorn {

namespace {

constexpr int kTabHeight = 30;

class TabBar : public QTabBar {
 public:
  using QTabBar::QTabBar;

 protected:
  QSize tabSizeHint(int index) const override {
    QSize s = QTabBar::tabSizeHint(index);
    s.setHeight(kTabHeight);
    return s;
  }
};

// A tab window of the page tree: tabs of a fixed height with 16 x 16 icons.
class TabWindow : public QTabWidget {
 public:
  TabWindow(bool on_top, QWidget* parent) : QTabWidget(parent) {
    // QTabWidget wants its tab bar replaced before the first tab is added.
    setTabBar(new TabBar(this));
    setTabPosition(on_top ? North : South);
    setIconSize(QSize(16, 16));
    setDocumentMode(false);
  }
};

// The settings key of 查看 › 直方图样式: "clear" or "classic".
constexpr const char* kHistogramStyleKey = "HistogramStyle";

// The commands whose menu items carry a check mark or a radio dot.
bool IsCheckCommand(Command id) {
  // MakeAction makes just these actions checkable, and UpdateCommandStates sets a check mark on
  // checkable actions alone. A command missing here would show no mark even if its target reports
  // checked.
  switch (id) {
    case Command::ChartGrid:
    case Command::ChartText:
    case Command::ChartTooltips:
    case Command::ChartAutoScale:
    case Command::ChartValues:
    case Command::ChartPercent:
    case Command::ChartLabels:
    case Command::HistBySegment:
    case Command::HistByScore:
    case Command::HistStyleClassic:
    case Command::HistStyleClear:
    case Command::ToggleToolbar:
    case Command::ToggleStatusBar:
    case Command::ReportOption:
      return true;
    default:
      return false;
  }
}

}  // namespace

MainWindow::MainWindow(PageFramework& framework, QtUiServices& ui, QWidget* parent)
    : QMainWindow(parent), fw_(framework), ui_(ui) {
  setWindowTitle(QStringLiteral("Vorn"));
  setWindowIcon(VornIcon(Icon::Program));
  // The menus come first because the first MakeAction call for a command fixes its text. The
  // accelerators pass an empty text and rely on finding the action already made.
  BuildMenus();
  BuildToolBar();
  BuildAccelerators();
  BuildStatusBar();

  const std::vector<int> roots = PageChildren(0);
  // The first root of the page table becomes the whole central area; its children are built by
  // recursion.
  if (!roots.empty()) setCentralWidget(BuildItem(roots.front()));

  fw_.SetMainWindowTarget(this);
  fw_.SetEditCommitter([this] { CommitAllEdits(); });
  ui_.SetDialogParent(this);
  // These hooks capture this, and the destructor clears them again.
  ui_.on_page_activated = [this](int n) { ShowPage(n); };
  // A note over the status line for a while; the stale notice or 就绪 comes back after it.
  ui_.on_status = [this](const std::string& text) {
    statusBar()->showMessage(QString::fromStdString(text), 10000);
  };
  ui_.on_title = [this](const std::string& title) {
    base_title_ = QString::fromStdString(title);
    // The title names a workbook only after a load or a save succeeded: the answers on
    // screen are then those of the file.
    if (title != "Vorn") {
      answers_changed_ = false;
      // From here the current revision counts as saved; ExamChanged compares later ones with it.
      saved_answers_revision_ = fw_.Session().AnswersRevision();
      static const QString prefix = QStringLiteral("Vorn－当前考试：");
      // What follows the prefix is taken as the path of the workbook and goes to the top of the
      // recent list.
      if (base_title_.startsWith(prefix)) RememberRecentExam(base_title_.mid(prefix.size()));
    }
    UpdateTitle();
  };
  saved_answers_revision_ = fw_.Session().AnswersRevision();
  if (auto* histogram = fw_.FindPageAs<HistogramPage>(kPageHistogram)) {
    QSettings settings(QStringLiteral("Vorn"), QStringLiteral("Vorn"));
    // A missing or unknown setting falls back to the classic style.
    const bool clear = settings.value(QString::fromUtf8(kHistogramStyleKey)).toString() == QLatin1String("clear");
    histogram->SetStyle(clear ? HistogramStyle::kClear : HistogramStyle::kClassic);
  }

  // The answers count as changed when the user edits them, or adds, removes or submits rows.
  if (PageWidget* grading = PageWidgetFor(kPageGrading)) {
    for (GridView* g : grading->GridViews()) {
      // Edits made in the grid do not pass through RunCommand, so the model's own signal has to
      // set the flag.
      connect(g->Model(), &GridModel::edited, this, [this] { answers_changed_ = true; });
    }
  }

  // Filtering at the application lets eventFilter see a key before the widget that has the focus
  // does.
  qApp->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, &MainWindow::OnFocusChanged);
  // Enabling follows the active page, the selection and the clipboard; a short idle poll
  // catches what no signal reports.
  update_timer_ = new QTimer(this);
  update_timer_->setInterval(250);
  connect(update_timer_, &QTimer::timeout, this, &MainWindow::UpdateCommandStates);
  update_timer_->start();
  // The tabs still stand where building left them; this moves them to the framework's active page.
  ShowPage(fw_.ActivePageNumber());
  UpdateCommandStates();
}

MainWindow::~MainWindow() {
  // The children are destroyed after this body, and hiding them moves the focus: no focus
  // signal may reach a window that is no longer a MainWindow.
  disconnect(qApp, nullptr, this, nullptr);
  qApp->removeEventFilter(this);
  // The framework and the services are held by reference and not owned here, so they must not keep
  // a pointer or callback to this window.
  fw_.SetMainWindowTarget(nullptr);
  fw_.SetEditCommitter({});
  ui_.SetDialogParent(nullptr);
  ui_.on_page_activated = nullptr;
  ui_.on_status = nullptr;
  ui_.on_title = nullptr;
}

// ---- building --------------------------------------------------------------------------

QAction* MainWindow::MakeAction(Command command, const QString& text) {
  // A second call for the same command returns the first action and ignores its text. Menu,
  // toolbar and shortcuts thus share one enabled state and one check mark.
  auto it = actions_.find(command);
  if (it != actions_.end()) return it->second;
  auto* action = new QAction(text, this);
  action->setData(static_cast<int>(command));
  const CommandStrings strings = StringsFor(command);
  if (!strings.prompt.empty()) action->setStatusTip(QString::fromStdString(strings.prompt));
  if (!strings.tooltip.empty()) action->setToolTip(QString::fromStdString(strings.tooltip));
  action->setCheckable(IsCheckCommand(command));
  connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
  actions_[command] = action;
  addAction(action);  // its shortcut works with the menu bar or toolbar hidden
  return action;
}

void MainWindow::BuildMenus() {
  // A std::function, so that the lambda can call itself for submenus.
  std::function<void(QMenu*, const std::vector<MenuEntry>&)> fill =
      [&](QMenu* menu, const std::vector<MenuEntry>& entries) {
        QActionGroup* group = nullptr;
        for (const MenuEntry& e : entries) {
          switch (e.kind) {
            case MenuEntry::kCommand: {
              QAction* a = MakeAction(e.command, QString::fromStdString(e.text));
              menu->addAction(a);
              // Radio pairs: 显示数值/显示百分比, 按成绩段/按得分 and 经典/清晰.
              const bool radio = e.command == Command::ChartValues || e.command == Command::ChartPercent ||
                                 e.command == Command::HistBySegment || e.command == Command::HistByScore ||
                                 e.command == Command::HistStyleClassic || e.command == Command::HistStyleClear;
              if (radio) {
                // One group for each menu level, made when its first radio item turns up.
                // QActionGroup is exclusive by default, so checking one item unchecks the others
                // in the group.
                if (!group) group = new QActionGroup(menu);
                group->addAction(a);
              }
              break;
            }
            case MenuEntry::kSeparator:
              menu->addSeparator();
              break;
            case MenuEntry::kSubmenu: {
              QMenu* sub = menu->addMenu(QString::fromStdString(e.text));
              if (e.text == kRecentExamsMenu) {
                // Set before the call below, since FillRecentMenu returns at once without a menu.
                recent_menu_ = sub;
                FillRecentMenu();
              }
              fill(sub, e.children);
              break;
            }
          }
        }
      };
  for (const Menu& m : MainMenu()) {
    QMenu* menu = menuBar()->addMenu(QString::fromStdString(m.title));
    fill(menu, m.entries);
    // Refreshing as the menu opens spares the user a state that is up to one timer interval old.
    connect(menu, &QMenu::aboutToShow, this, &MainWindow::UpdateCommandStates);
  }
}

void MainWindow::BuildToolBar() {
  toolbar_ = new QToolBar(QStringLiteral("工具栏"), this);
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->setIconSize(QSize(32, 32));
  toolbar_->setMovable(true);
  toolbar_->setAllowedAreas(Qt::AllToolBarAreas);
  for (const ToolbarButton& b : Toolbar()) {
    // In the toolbar table an entry without a command stands for a separator.
    if (b.command == Command::None) {
      toolbar_->addSeparator();
      continue;
    }
    QAction* a = MakeAction(b.command, QString::fromUtf8(b.text));
    // The icon text labels the tool button alone; the menu item keeps the text its action was made
    // with.
    a->setIconText(QString::fromUtf8(b.text));
    a->setIcon(VornIcon(b.icon));
    a->setIconVisibleInMenu(false);
    toolbar_->addAction(a);
  }
  addToolBar(Qt::TopToolBarArea, toolbar_);
}

void MainWindow::BuildAccelerators() {
  // Keys are gathered by command first because setShortcuts replaces the whole list; setting them
  // one at a time would leave a command just its last key.
  std::map<Command, QList<QKeySequence>> keys;
  for (const Accelerator& acc : Accelerators()) {
    Qt::KeyboardModifiers m;
    if (acc.modifiers & kModCtrl) m |= Qt::ControlModifier;
    if (acc.modifiers & kModShift) m |= Qt::ShiftModifier;
    if (acc.modifiers & kModAlt) m |= Qt::AltModifier;
    // Qt tells the main Enter key from the keypad one, so a carriage return in the table yields
    // two shortcuts.
    if (acc.key == '\r') {
      keys[acc.command] << QKeySequence(QKeyCombination(m, Qt::Key_Return))
                        << QKeySequence(QKeyCombination(m, Qt::Key_Enter));
    } else {
      // The cast relies on table codes that equal Qt's. For letters and digits these are the ASCII
      // values: 'S' is 0x53, the same as Qt::Key_S, and with kModCtrl becomes Ctrl+S.
      keys[acc.command] << QKeySequence(QKeyCombination(m, static_cast<Qt::Key>(acc.key)));
    }
  }
  for (auto& [command, list] : keys) {
    QAction* a = MakeAction(command, QString());
    a->setShortcuts(list);
  }
}

void MainWindow::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  status_message_ = new QLabel(QString::fromUtf8(kStatusIdle), bar);
  bar->addWidget(status_message_, 1);
  for (const char* text : kStatusIndicators) {
    auto* pane = new QLabel(bar);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    pane->setAlignment(Qt::AlignCenter);
    // A fixed minimum keeps the panes from changing width as their texts come and go.
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
    // The pane starts blank. Its text waits in this property until UpdateLockIndicators shows it.
    pane->setProperty("indicator", QString::fromUtf8(text));
    bar->addPermanentWidget(pane);
    indicators_.push_back(pane);
  }
}

// Builds the widget of a page item and, by recursion, of everything below it. The result has no
// parent yet; the tab window, splitter or main window that receives it becomes its owner. An
// unknown number gives an empty widget that is not entered in items_.
QWidget* MainWindow::BuildItem(int number) {
  const PageItem* item = FindPageItem(number);
  if (!item) return new QWidget;
  QWidget* w = nullptr;
  switch (item->kind) {
    case PageItemKind::kTabWindow: {
      auto* tabs = new TabWindow(item->tabs_on_top, nullptr);
      for (int child : PageChildren(number)) {
        const PageItem* c = FindPageItem(child);
        tabs->addTab(BuildItem(child), VornIcon(c->icon), QString::fromUtf8(c->caption));
        // Pushed in the same order as the tabs, so index i here is tab i. OnTabChanged and
        // ShowPage both depend on that.
        tab_children_[number].push_back(child);
      }
      // Connected after the tabs are in: adding the first tab already emits currentChanged, which
      // would otherwise activate a page in the middle of building.
      connect(tabs, &QTabWidget::currentChanged, this,
              [this, number](int index) { OnTabChanged(number, index); });
      w = tabs;
      break;
    }
    case PageItemKind::kSplitter: {
      auto* split = new QSplitter(Qt::Horizontal);
      for (int child : PageChildren(number)) split->addWidget(BuildItem(child));
      split->setChildrenCollapsible(false);
      if (split->count() == 2) {
        // With two panes the left one keeps its width when the window grows and the right one
        // takes the rest. The left starts at 450 pixels; the large second number asks for all the
        // space that remains.
        split->setStretchFactor(0, 0);
        split->setStretchFactor(1, 1);
        split->setSizes({450, 100000});
      }
      splitter_ = split;
      w = split;
      break;
    }
    case PageItemKind::kPage:
      w = BuildPage(number);
      break;
  }
  items_[number] = w;
  return w;
}

QWidget* MainWindow::BuildPage(int number) {
  Page* page = fw_.FindPage(number);
  if (!page) return new QWidget;  // a page the framework lacks stays empty
  PageWidget* w = nullptr;
  // The first cast that fits decides, so the specific page types are tried before the fallbacks: a
  // page with grids shows its first grid, and one without gets the plain PageWidget.
  if (auto* setup = dynamic_cast<PaperSetupPage*>(page)) {
    w = new SetupPageWidget(*setup, ui_);
  } else if (auto* entry = dynamic_cast<AnswerEntryPage*>(page)) {
    w = new EntryPageWidget(*entry, ui_);
  } else if (auto* classes = dynamic_cast<ClassComparisonPage*>(page)) {
    w = new ClassComparisonPageWidget(*classes, ui_);
  } else if (auto* grading = dynamic_cast<GradingPage*>(page)) {
    w = new GradingPageWidget(*grading, ui_);
  } else if (auto* stats = dynamic_cast<ScoreTablePage*>(page)) {
    w = new GridPageWidget(*stats, stats->ScoreTable(), ui_);
  } else if (auto* histogram = dynamic_cast<HistogramPage*>(page)) {
    w = new HistogramPageWidget(*histogram);
  } else if (auto* obj = dynamic_cast<ObjectiveItemsPage*>(page)) {
    w = new ObjectiveItemsPageWidget(*obj, ui_);
  } else if (auto* sub = dynamic_cast<SubjectiveItemsPage*>(page)) {
    w = new GridPageWidget(*sub, sub->ItemTable(), ui_);
  } else if (!page->Grids().empty()) {
    w = new GridPageWidget(*page, *page->Grids().front(), ui_);
  } else {
    w = new PageWidget(*page);
  }
  // Only widgets of real pages are entered here, so PageOf and CommitAllEdits do not meet the
  // empty placeholder.
  pages_[number] = w;
  return w;
}

// ---- pages -----------------------------------------------------------------------------

QTabWidget* MainWindow::RootTabs() const {
  // Null while the item is not built, or when it is something other than a tab window.
  auto it = items_.find(kPageRootTabs);
  return it == items_.end() ? nullptr : qobject_cast<QTabWidget*>(it->second);
}

QTabWidget* MainWindow::StatisticsTabs() const {
  auto it = items_.find(kPageStatsTabs);
  return it == items_.end() ? nullptr : qobject_cast<QTabWidget*>(it->second);
}

PageWidget* MainWindow::PageWidgetFor(int number) const {
  auto it = pages_.find(number);
  return it == pages_.end() ? nullptr : it->second;
}

// Climbs from a widget through its parents to the page that holds it, so a cell editor deep in a
// grid still finds its page. 0 means the widget lies outside the pages, as the toolbar does.
int MainWindow::PageOf(const QWidget* w) const {
  for (; w; w = w->parentWidget()) {
    for (const auto& [n, page] : pages_) {
      if (page == w) return n;
    }
  }
  return 0;
}

void MainWindow::OnTabChanged(int container, int index) {
  // ShowPage is moving the tabs itself; the framework already has this page.
  if (syncing_tabs_) return;
  const auto& children = tab_children_[container];
  // Qt reports index -1 when a tab window has no current tab.
  if (index < 0 || index >= static_cast<int>(children.size())) return;
  // Qt has switched the tab by now. If the framework refuses the page, ShowPage puts the tabs back
  // on the one still active.
  if (!fw_.ActivatePage(children[index])) ShowPage(fw_.ActivePageNumber());
}

void MainWindow::ShowPage(int number) {
  // setCurrentIndex emits currentChanged at once; without this flag, selecting an outer tab would
  // activate whatever page it leads to and undo the request.
  syncing_tabs_ = true;
  // Select, in every tab window on the way from the root, the tab that leads to the page.
  for (const PageItem* item = FindPageItem(number); item && item->parent != 0;
       item = FindPageItem(item->parent)) {
    auto it = items_.find(item->parent);
    if (it == items_.end()) continue;
    // A splitter on the way fails this cast and has nothing to select; the walk simply goes on to
    // its parent.
    if (auto* tabs = qobject_cast<QTabWidget*>(it->second)) {
      const auto& children = tab_children_[item->parent];
      for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i] == item->number && tabs->currentIndex() != static_cast<int>(i)) {
          tabs->setCurrentIndex(static_cast<int>(i));
        }
      }
    }
  }
  syncing_tabs_ = false;
  FocusActivePage();
  UpdateCommandStates();
}

void MainWindow::FocusActivePage() {
  PageWidget* page = PageWidgetFor(fw_.ActivePageNumber());
  if (!page) return;
  QWidget* focus = QApplication::focusWidget();
  // Focus that is already inside the page stays where it is, so a refresh does not pull the user
  // out of a cell or an editor.
  if (focus && PageOf(focus) == fw_.ActivePageNumber()) return;
  if (QWidget* target = page->FocusTarget()) target->setFocus(Qt::OtherFocusReason);
}

void MainWindow::OnFocusChanged(QWidget*, QWidget* now) {
  // Focus that leaves the application or moves to another window, such as a dialog, leaves the
  // active page alone.
  if (!now || now->window() != this) return;
  const int page = PageOf(now);
  // Within 试卷统计 the pane with the focus is the active page.
  if ((page == kPageStatistics || page == kPageHistogram) && page != fw_.ActivePageNumber()) {
    fw_.SetSplitterPane(page);
    UpdateCommandStates();
  }
}

void MainWindow::CommitAllEdits() {
  // Text still in an open editor is not yet in the data; callers run this before they switch
  // pages, open the menu bar or ask whether the exam changed.
  for (const auto& [n, page] : pages_) page->CommitPendingEdits();
}

// ---- commands --------------------------------------------------------------------------

QAction* MainWindow::Action(Command command) const {
  auto it = actions_.find(command);
  return it == actions_.end() ? nullptr : it->second;
}

bool MainWindow::RunCommand(Command id) {
  // Asked before the framework sees the command, so declining leaves the exam untouched.
  if (id == Command::LoadExam && !ConfirmLeavingExam()) return false;
  quint64 generation = 0;
  PageWidget* grading_widget = PageWidgetFor(kPageGrading);
  if (grading_widget && !grading_widget->GridViews().empty()) {
    // The generation of the first grading grid is taken before the command and compared after it.
    // A paste or delete that changed nothing, for instance because the user backed out, then does
    // not mark the answers as changed.
    generation = grading_widget->GridViews().front()->Model()->ContentGeneration();
  }
  const bool done = fw_.ExecuteCommand(id);
  if (grading_widget && !grading_widget->GridViews().empty() &&
      (id == Command::SubmitStudent || id == Command::InsertRows || id == Command::DeleteRows ||
       id == Command::ImportAnswers || id == Command::Paste ||
       id == Command::Cut) &&
      grading_widget->GridViews().front()->Model()->ContentGeneration() != generation) {
    answers_changed_ = true;
  }
  // The command may have changed page or opened a dialog, so focus and states are brought up to
  // date whether or not it succeeded.
  FocusActivePage();
  UpdateCommandStates();
  return done;
}

void MainWindow::UpdateStaleNotice() {
  const bool stale = ResultsStale(fw_.Session());
  // This runs with every timer tick; the banners and the status line are touched only when
  // staleness flips.
  if (stale == stale_shown_) return;
  stale_shown_ = stale;
  const QString text = stale ? QString::fromUtf8(kStaleResultsNotice) : QString();
  for (int page : {kPageStatistics, kPageObjective, kPageSubjective, kPageClasses}) {
    if (PageWidget* w = PageWidgetFor(page)) w->SetBanner(text);
  }
  status_message_->setText(stale ? text : QString::fromUtf8(kStatusIdle));
}

void MainWindow::UpdateTitle() {
  // " *" while the exam on screen differs from its file.
  const QString title = ExamChanged() ? base_title_ + QStringLiteral(" *") : base_title_;
  // Compared first, so that the timer does not set the same title over and over.
  if (windowTitle() != title) setWindowTitle(title);
}

void MainWindow::UpdateCommandStates() {
  UpdateStaleNotice();
  UpdateTitle();
  for (const auto& [id, action] : actions_) {
    CommandState s;
    const bool claimed = fw_.QueryCommand(id, s);
    // A command that no target claims is disabled, whatever its state says.
    const bool enabled = claimed && s.enabled;
    if (action->isEnabled() != enabled) action->setEnabled(enabled);
    if (action->isCheckable() && action->isChecked() != (claimed && s.checked)) {
      // setChecked emits toggled but not triggered, so correcting a mark here does not run the
      // command.
      action->setChecked(claimed && s.checked);
    }
  }
}

// The window's part as a command target. True claims the command; state.enabled is left as it came
// in.
bool MainWindow::QueryCommand(Command id, CommandState& state) {
  switch (id) {
    // Loading and saving the exam work from every page, not only where the pages offer them.
    case Command::LoadExam:
    case Command::SaveExam:
    case Command::SaveExamAs:
      return fw_.FindPage(kPageSetup) != nullptr;
    case Command::ToggleToolbar:
      // isVisibleTo asks whether the bar would show if the window did, so the mark is right even
      // while the window itself is hidden.
      state.checked = toolbar_ && toolbar_->isVisibleTo(this);
      return true;
    case Command::ToggleStatusBar:
      state.checked = statusBar()->isVisibleTo(this);
      return true;
    // The style is the window's preference: it can be chosen on every page.
    case Command::HistStyleClassic:
    case Command::HistStyleClear: {
      const auto* histogram = fw_.FindPageAs<HistogramPage>(kPageHistogram);
      if (!histogram) return false;
      state.radio = true;
      // Checked when both sides agree: with the classic style the classic item compares false with
      // false and gets the dot, while the clear item compares false with true and does not.
      state.checked = (histogram->Style() == HistogramStyle::kClear) == (id == Command::HistStyleClear);
      return true;
    }
    default:
      return false;
  }
}

// True means the command was handled here, not that it succeeded: a load the user cancels still
// returns true as long as the setup page exists.
bool MainWindow::OnCommand(Command id) {
  auto* setup = fw_.FindPageAs<PaperSetupPage>(kPageSetup);
  switch (id) {
    case Command::LoadExam:
      if (setup) setup->LoadExam();
      return setup != nullptr;
    case Command::SaveExam:
      if (setup) setup->SaveExamWorkbook();
      return setup != nullptr;
    case Command::SaveExamAs:
      if (setup) setup->SaveExamWorkbookAs();
      return setup != nullptr;
    case Command::ToggleToolbar:
      toolbar_->setVisible(!toolbar_->isVisibleTo(this));
      return true;
    case Command::ToggleStatusBar:
      statusBar()->setVisible(!statusBar()->isVisibleTo(this));
      return true;
    case Command::HistStyleClassic:
    case Command::HistStyleClear: {
      auto* histogram = fw_.FindPageAs<HistogramPage>(kPageHistogram);
      if (!histogram) return false;
      const bool clear = id == Command::HistStyleClear;
      histogram->SetStyle(clear ? HistogramStyle::kClear : HistogramStyle::kClassic);
      QSettings settings(QStringLiteral("Vorn"), QStringLiteral("Vorn"));
      // Stored at once, and read back by the constructor at the next start.
      settings.setValue(QString::fromUtf8(kHistogramStyleKey), clear ? QStringLiteral("clear") : QStringLiteral("classic"));
      return true;
    }
    default:
      return false;
  }
}

// ---- closing ---------------------------------------------------------------------------

bool MainWindow::ExamChanged() const {
  const ExamFiles* files = fw_.Files();
  // Setup changes come from the exam files, grid edits and row commands from the flag, and other
  // changes to the answers from the session's revision. Any one of them is enough.
  return (files && files->ExamModified()) || answers_changed_ ||
         fw_.Session().AnswersRevision() != saved_answers_revision_;
}

bool MainWindow::ConfirmLeavingExam() {
  // Must come before the test below, or a value still being typed would be lost without a
  // question.
  CommitAllEdits();
  if (!ExamChanged()) return true;
  const MsgResult answer = ui_.ShowMessage({"是否保存考试?", "Vorn", MsgIcon::kQuestion,
                                            MsgButtons::kYesNoCancel, MsgResult::kYes});
  if (answer == MsgResult::kCancel) return false;
  if (answer == MsgResult::kNo) return true;
  // True lets the caller go on and drop the exam. Without exam files there is nothing to save
  // through, and Yes then behaves like No.
  ExamFiles* files = fw_.Files();
  // A save the user stopped or that failed keeps the exam on screen: nothing is lost.
  return !files || files->SaveExam();
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (ConfirmLeavingExam()) {
    e->accept();
  } else {
    e->ignore();
  }
}

// ---- recent exams ----------------------------------------------------------------------

namespace {
constexpr const char* kRecentKey = "RecentExams";
}

QStringList MainWindow::RecentExams() {
  QSettings settings(QStringLiteral("Vorn"), QStringLiteral("Vorn"));
  QStringList list = settings.value(QString::fromUtf8(kRecentKey)).toStringList();
  // Empty entries would become menu items without a name.
  list.removeAll(QString());
  while (list.size() > kRecentExamCount) list.removeLast();
  return list;
}

void MainWindow::RememberRecentExam(const QString& path) {
  QStringList list = RecentExams();
  // Taking the path out before putting it in front avoids duplicates: with B, A stored, opening A
  // gives A, B.
  list.removeAll(path);
  list.prepend(path);
  while (list.size() > kRecentExamCount) list.removeLast();
  QSettings settings(QStringLiteral("Vorn"), QStringLiteral("Vorn"));
  settings.setValue(QString::fromUtf8(kRecentKey), list);
  FillRecentMenu();
}

void MainWindow::FillRecentMenu() {
  if (!recent_menu_) return;
  // Rebuilt from the settings each time, so the menu shows what is stored.
  recent_menu_->clear();
  const QStringList list = RecentExams();
  for (int i = 0; i < list.size(); ++i) {
    // "&1 name" for the keyboard; the full path in the status bar. '&' in a name stays a '&'.
    QString name = QFileInfo(list[i]).fileName();
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // For a first entry R&D.xls the text is "&1 R&&D.xls", shown as "1 R&D.xls". The name is
    // filled in last, so a percent sign in it is not taken for a place marker.
    QAction* a = recent_menu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(name));
    a->setStatusTip(list[i]);
    a->setToolTip(list[i]);
    const QString path = list[i];
    // The action holds its own copy of the path, since the list ends with this function.
    connect(a, &QAction::triggered, this, [this, path] { OpenRecentExam(path); });
  }
  recent_menu_->setEnabled(!list.isEmpty());
}

bool MainWindow::OpenRecentExam(const QString& path) {
  auto* setup = fw_.FindPageAs<PaperSetupPage>(kPageSetup);
  // This route does not pass through RunCommand, so it has to ask about unsaved changes itself;
  // without a setup page it returns before asking.
  if (!setup || !ConfirmLeavingExam()) return false;
  const bool loaded = setup->LoadExamWorkbook(path.toStdString());
  if (!loaded && !QFileInfo::exists(path)) {
    // A file that is gone leaves the list; one that failed to read may be fixed and stays.
    QStringList list = RecentExams();
    list.removeAll(path);
    QSettings settings(QStringLiteral("Vorn"), QStringLiteral("Vorn"));
    settings.setValue(QString::fromUtf8(kRecentKey), list);
    FillRecentMenu();
  }
  FocusActivePage();
  UpdateCommandStates();
  return loaded;
}

// ---- keys ------------------------------------------------------------------------------

void MainWindow::UpdateLockIndicators(const QKeyEvent* key) {
  // Scroll Lock is tracked by a flag of the window, because the native modifiers below are read
  // for Caps and Num only.
  if (key->key() == Qt::Key_ScrollLock && key->type() == QEvent::KeyPress) scroll_lock_ = !scroll_lock_;
  bool caps = false;
  bool num = false;
  bool known = false;
  // The X server reports the lock states with every key event.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    const quint32 native = key->nativeModifiers();
    caps = native & 0x02;  // Lock
    num = native & 0x10;   // Mod2
    known = true;
  }
  const bool on[3] = {caps, num, scroll_lock_};
  for (int i = 0; i < 3 && i < static_cast<int>(indicators_.size()); ++i) {
    // On other platforms Caps and Num are unknown and their panes stay as they are; Scroll Lock,
    // the third, is still updated.
    if (i < 2 && !known) continue;
    const QString text = on[i] ? indicators_[i]->property("indicator").toString() : QString();
    if (indicators_[i]->text() != text) indicators_[i]->setText(text);
  }
}

void MainWindow::OpenMenuBar() {
  // A popup is not a child of the window, so keys inside an open menu never reach here.
  if (menuBar()->activeAction() || !menuBar()->isVisible()) return;
  // The menu items depend on the data, so pending edits go in before the states are computed.
  CommitAllEdits();
  UpdateCommandStates();
  const QList<QAction*> menus = menuBar()->actions();
  if (!menus.isEmpty()) menuBar()->setActiveAction(menus.front());
}

// Returning true swallows the key; false passes it on to the widget it was meant for.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  // The application filter also sees keys for objects that are not widgets and for other windows,
  // such as dialogs; those are left alone.
  if (!w || w->window() != this) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  UpdateLockIndicators(key);
  // Alt pressed and released alone opens the menu bar, as F10 does.
  if (key->key() == Qt::Key_Alt) {
    // A held Alt key repeats; the repeats say nothing new about whether it was pressed alone.
    if (key->isAutoRepeat()) return false;
    if (event->type() == QEvent::KeyPress) {
      alt_alone_ = true;
    } else if (alt_alone_) {
      alt_alone_ = false;
      OpenMenuBar();
      return true;
    }
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  // Another key went down, so a held Alt is no longer alone: after Alt+3 the release of Alt does
  // not open the menu bar.
  alt_alone_ = false;
  // Keypad and other extra flags are masked out, so that the comparisons below can be exact.
  const Qt::KeyboardModifiers mods =
      key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
  if (mods == Qt::NoModifier && key->key() == Qt::Key_F10) {
    OpenMenuBar();
    return true;
  }
  // The page keys come before every widget, so no grid or editor swallows them.
  if (mods == Qt::AltModifier && !(key->modifiers() & Qt::KeypadModifier) &&
      key->key() >= Qt::Key_1 && key->key() <= Qt::Key_7) {
    CommitAllEdits();
    // Key codes of digits are consecutive, so Alt+3 passes 3.
    fw_.HandleHotKey(key->key() - Qt::Key_0);
    return true;
  }
  if (mods == Qt::ControlModifier && key->key() == Qt::Key_Tab) {
    CommitAllEdits();
    fw_.SelectNextTab(false);
    return true;
  }
  // With Shift held, Tab usually arrives as Backtab; both codes are accepted.
  if (mods == (Qt::ControlModifier | Qt::ShiftModifier) &&
      (key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Tab)) {
    CommitAllEdits();
    fw_.SelectNextTab(true);
    return true;
  }
  return false;
}

}  // namespace vorn
