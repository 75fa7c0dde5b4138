/*
 * Drives the page framework, its command routing and the static command tables against stub pages
 * and a scripted user interface. A Fixture registers the stubs and initializes the framework;
 * tests then activate pages or execute commands and read the outcome back from the framework, from
 * raw page pointers and from what the scripted interface recorded. Commands are offered first to
 * the active page, and an Application joins in where a test attaches one as the application
 * target. The last tests need no framework: they compare menus, toolbar, accelerators and
 * command-line parsing with expected values.
 */
#include "pages/page_framework.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "pages/application.h"
#include "pages/command_tables.h"
#include "report/report_writer.h"
#include "support/command_print.h"
#include "support/scripted_ui.h"

namespace vorn {
namespace {

using testing::ScriptedUi;

// A page with one editable grid that refuses the text "bad" and claims one command.
class GridPage : public Page {
 public:
  // The grid is 3 by 3 with row 0 fixed, so rows 1 and 2 hold data. The paste test depends on this
  // size: from cell (1, 1) a pasted line has room for two cells.
  GridPage(PageFramework& fw, int number, Command command) : Page(fw, number), command_(command) {
    grid.SetColumnCount(3);
    grid.SetRowCount(3);
    grid.SetFixedRowCount(1);
  }
  GridTable* CommandGrid() override { return has_grid ? &grid : nullptr; }
  // Claims its one command and leaves the state as it was passed in.
  bool QueryCommand(Command id, CommandState& state) override { return id == command_; }
  // The id is not checked, so the counter rises for whatever command reaches the page. An
  // unchanged count therefore shows that nothing was routed here.
  bool OnCommand(Command id) override {
    ++ran;
    return true;
  }
  // The verdict comes from the cell, not from the string passed in, so the new text must already
  // be in the grid when this is called.
  bool OnEndEdit(GridTable&, int row, int col, const std::string&) override {
    return grid.GetItemText(row, col) != "bad";
  }
  GridTable grid;
  bool has_grid = true;
  int ran = 0;

 private:
  Command command_;
};

// The framework is built from the interface, so ui must stay declared before fw: members are
// constructed in declaration order. The map holds plain pointers, while the pages themselves are
// handed over to the framework.
struct Fixture {
  ScriptedUi ui;
  PageFramework fw{ui};
  std::map<int, GridPage*> pages;
  Fixture() {
    // kPageClasses is left out, so here it exists as an item of the page tree without a page
    // object behind it.
    for (int n : {kPageSetup, kPageEntry, kPageGrading, kPageStatistics, kPageHistogram,
                  kPageObjective, kPageSubjective}) {
      auto p = std::make_unique<GridPage>(fw, n, n == kPageGrading ? Command::Grade : Command::Export);
      // The pointer has to be taken before the move, which leaves p empty.
      pages[n] = p.get();
      EXPECT_TRUE(fw.AddPage(std::move(p)));
    }
    // These two pages report no command grid. Setup is also the page in front after
    // initialization, so a fresh fixture starts where clipboard commands have nothing to work on.
    pages[kPageSetup]->has_grid = false;
    pages[kPageHistogram]->has_grid = false;
    fw.InitializePages();
  }
};

TEST(PageTree, ElevenItemsWithTheirCaptionsHotKeysAndIcons) {
  const auto& tree = PageTree();
  ASSERT_EQ(tree.size(), 11u);
  EXPECT_STREQ(FindPageItem(kPageSetup)->caption, "考试设置");
  EXPECT_STREQ(FindPageItem(kPageStatsSplitter)->caption, "试卷统计");
  EXPECT_TRUE(FindPageItem(kPageStatsTabs)->tabs_on_top);
  EXPECT_FALSE(FindPageItem(kPageRootTabs)->tabs_on_top);
  EXPECT_EQ(FindPageItem(kPageSubjective)->hot_key, 6);
  EXPECT_STREQ(FindPageItem(kPageClasses)->caption, "班级对比");
  EXPECT_EQ(FindPageItem(kPageClasses)->parent, kPageStatsTabs);
  EXPECT_EQ(FindPageItem(kPageClasses)->hot_key, 7);
  EXPECT_EQ(PageChildren(kPageStatsTabs).back(), kPageClasses) << "the last tab of 成绩统计";
  EXPECT_EQ(FindPageItem(kPageGrading)->icon, Icon::GradingTab);
  EXPECT_EQ(FindPageItem(99), nullptr);
}

TEST(PageFramework, LookupAndDuplicateNumbers) {
  Fixture f;
  EXPECT_EQ(f.fw.FindPage(kPageGrading), f.pages[kPageGrading]);
  EXPECT_EQ(f.fw.FindPage(kPageStatsTabs), nullptr) << "a tab window is not a page";
  EXPECT_EQ(f.fw.FindPage(11), nullptr);
  EXPECT_FALSE(f.fw.AddPage(std::make_unique<GridPage>(f.fw, kPageSetup, Command::None)));
  // This number is free of any page, but it belongs to a container in the tree, which is refused
  // just like a duplicate.
  EXPECT_FALSE(f.fw.AddPage(std::make_unique<GridPage>(f.fw, kPageStatsSplitter, Command::None)));
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageSetup);
}

TEST(PageFramework, ActivatePageSelectsEveryTabOnThePath) {
  Fixture f;
  // The histogram lies three levels down: root tabs, statistics tabs, splitter, pane. Activating
  // it has to select the right child at each level above it.
  EXPECT_TRUE(f.fw.ActivatePage(kPageHistogram));
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageHistogram);
  EXPECT_EQ(f.fw.SelectedChild(kPageRootTabs), kPageStatsTabs);
  EXPECT_EQ(f.fw.SelectedChild(kPageStatsTabs), kPageStatsSplitter);
  EXPECT_EQ(f.ui.activations.back(), kPageHistogram);
  // An unknown number must fail without disturbing the current page.
  EXPECT_FALSE(f.fw.ActivatePage(42));
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageHistogram);
}

TEST(PageFramework, HotKeysAndTabCycling) {
  Fixture f;
  EXPECT_TRUE(f.fw.HandleHotKey(5));
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageObjective);
  EXPECT_TRUE(f.fw.HandleHotKey(4));
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageStatistics);
  // No page object was registered for this number, yet the hot key still makes it the active one.
  EXPECT_TRUE(f.fw.HandleHotKey(7));
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageClasses);
  EXPECT_FALSE(f.fw.HandleHotKey(8));
  // The statistics tabs keep their last selected child. Going back to hot key 4 before leaving
  // them makes the wrap below arrive at kPageStatistics instead of kPageClasses.
  EXPECT_TRUE(f.fw.HandleHotKey(4));
  EXPECT_TRUE(f.fw.HandleHotKey(1));
  // The argument means backwards: false goes from setup to entry, and the two true calls go from
  // entry to setup and then around to the statistics tabs.
  f.fw.SelectNextTab(false);
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageEntry);
  f.fw.SelectNextTab(true);
  f.fw.SelectNextTab(true);  // wraps from 考试设置 to 成绩统计
  EXPECT_EQ(f.fw.SelectedChild(kPageRootTabs), kPageStatsTabs);
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageStatistics);
  f.fw.SelectNextTab(false);  // inside 成绩统计: 试卷统计 -> 客观题统计
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageObjective);
}

TEST(PageFramework, SplitterRemembersItsActivePane) {
  Fixture f;
  f.fw.ActivatePage(kPageStatistics);
  f.fw.SetSplitterPane(kPageHistogram);
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageHistogram);
  f.fw.HandleHotKey(1);
  // The target is a container, so the framework has to descend through its remembered children to
  // find the page.
  f.fw.ActivatePage(kPageStatsTabs);
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageHistogram);
}

TEST(CommandRouting, TheActivePageDecidesWhatIsEnabled) {
  Fixture f;
  Application app;
  int about = 0;
  app.on_about = [&] { ++about; };
  f.fw.SetApplicationTarget(&app);
  EXPECT_FALSE(f.fw.IsCommandEnabled(Command::Grade));
  EXPECT_FALSE(f.fw.ExecuteCommand(Command::Grade));
  EXPECT_TRUE(f.fw.IsCommandEnabled(Command::About));
  EXPECT_TRUE(f.fw.ExecuteCommand(Command::About));
  EXPECT_EQ(about, 1);
  // Grade was refused above because setup claims only Export. With grading in front the two swap:
  // Grade runs, and Export is disabled although other pages claim it.
  f.fw.ActivatePage(kPageGrading);
  EXPECT_TRUE(f.fw.ExecuteCommand(Command::Grade));
  EXPECT_EQ(f.pages[kPageGrading]->ran, 1);
  EXPECT_FALSE(f.fw.IsCommandEnabled(Command::Export));
}

TEST(CommandRouting, TheReportOptionIsACheckItemOnEveryPage) {
  Fixture f;
  Application app;
  f.fw.SetApplicationTarget(&app);
  CommandState state;
  ASSERT_TRUE(f.fw.QueryCommand(Command::ReportOption, state));
  EXPECT_TRUE(state.checked) << "on by default";
  EXPECT_TRUE(f.fw.ExecuteCommand(Command::ReportOption));
  f.fw.QueryCommand(Command::ReportOption, state);
  EXPECT_FALSE(state.checked);
  EXPECT_EQ(ReportFormatsSetting(), kReportNone);
  // The setting is read through a free function and not through the fixture, so the second toggle
  // also puts back the default that this test began with.
  f.fw.ExecuteCommand(Command::ReportOption);
  EXPECT_EQ(ReportFormatsSetting(), kReportBoth);
}

// Builds its own framework because the fixture gives both panes the same command, which could not
// show which pane took it.
TEST(CommandRouting, APaneOfTheSplitterGetsWhatThePaneBesideItLeaves) {
  ScriptedUi ui;
  PageFramework fw(ui);
  auto table = std::make_unique<GridPage>(fw, kPageStatistics, Command::Export);
  auto chart = std::make_unique<GridPage>(fw, kPageHistogram, Command::ChartGrid);
  auto grading = std::make_unique<GridPage>(fw, kPageGrading, Command::Grade);
  GridPage* t = table.get();
  GridPage* c = chart.get();
  ASSERT_TRUE(fw.AddPage(std::move(table)) && fw.AddPage(std::move(chart)) && fw.AddPage(std::move(grading)));
  fw.InitializePages();
  struct Case {
    int active;
    Command command;
    bool enabled;
    // Totals since the start, not per case: the pages live through the whole loop, so the order of
    // the cases matters. The counts go 0/1, 1/1, 1/2 and then stay, as the last two commands are
    // refused.
    int table_runs, chart_runs;  // after the command
  };
  const Case cases[] = {
      {kPageStatistics, Command::ChartGrid, true, 0, 1},  // the chart beside the table takes it
      {kPageHistogram, Command::Export, true, 1, 1},      // and the table what the chart leaves
      {kPageHistogram, Command::ChartGrid, true, 1, 2},
      {kPageGrading, Command::ChartGrid, false, 1, 2},    // no splitter: no pane beside
      {kPageStatistics, Command::Grade, false, 1, 2},     // nobody in the splitter claims it
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(fw.ActivatePage(k.active));
    if (k.active == kPageHistogram) fw.SetSplitterPane(kPageHistogram);
    EXPECT_EQ(fw.IsCommandEnabled(k.command), k.enabled) << k.active << " " << k.command;
    EXPECT_EQ(fw.ExecuteCommand(k.command), k.enabled) << k.active << " " << k.command;
    EXPECT_EQ(t->ran, k.table_runs) << k.active << " " << k.command;
    EXPECT_EQ(c->ran, k.chart_runs) << k.active << " " << k.command;
  }
}

TEST(CommandRouting, ClipboardCommandsNeedAPageWithOneGrid) {
  Fixture f;
  for (Command id : {Command::Copy, Command::Cut, Command::Paste}) EXPECT_FALSE(f.fw.IsCommandEnabled(id));
  f.fw.ActivatePage(kPageGrading);
  GridTable& g = f.pages[kPageGrading]->grid;
  EXPECT_FALSE(f.fw.IsCommandEnabled(Command::Copy)) << "nothing selected";
  g.SetSelectedRange({1, 0, 2, 1});
  EXPECT_TRUE(f.fw.IsCommandEnabled(Command::Copy));
  EXPECT_TRUE(f.fw.IsCommandEnabled(Command::Cut));
  g.SetEditable(false);
  EXPECT_TRUE(f.fw.IsCommandEnabled(Command::Copy));
  EXPECT_FALSE(f.fw.IsCommandEnabled(Command::Cut)) << "a read-only grid allows copy only";
  // Text is on the clipboard, so an empty clipboard cannot be why Paste is disabled.
  f.ui.clipboard = "x";
  EXPECT_FALSE(f.fw.IsCommandEnabled(Command::Paste));
}

TEST(CommandRouting, PasteRunsEveryCellThroughTheEndOfEditCheck) {
  Fixture f;
  f.fw.ActivatePage(kPageGrading);
  GridPage& p = *f.pages[kPageGrading];
  p.grid.SetItemText(1, 1, "old");
  p.grid.SetFocusCell(1, 1);
  // Pasting starts at the focus cell: A goes to (1, 1), bad to (1, 2), C to (2, 1) and D to (2,
  // 2). E would need column 3, which the grid lacks, and is dropped.
  f.ui.clipboard = "A\tbad\r\nC\tD\tE\r\n";
  EXPECT_TRUE(f.fw.ExecuteCommand(Command::Paste));
  EXPECT_EQ(p.grid.GetItemText(1, 1), "A");
  EXPECT_EQ(p.grid.GetItemText(1, 2), "") << "the refused cell keeps its previous text";
  EXPECT_EQ(p.grid.GetItemText(2, 1), "C");
  EXPECT_EQ(p.grid.GetItemText(2, 2), "D");
  // One beep for the refused cell; the dropped E adds none.
  EXPECT_EQ(f.ui.beeps, 1);
  p.grid.SetSelectedRange({1, 1, 2, 2});
  EXPECT_TRUE(f.fw.ExecuteCommand(Command::Cut));
  // Compares just the first cell and the tab after it, leaving the rest of the copied layout open.
  EXPECT_EQ(f.ui.clipboard.substr(0, 2), "A\t");
  EXPECT_EQ(p.grid.GetItemText(2, 1), "");
  EXPECT_EQ(p.grid.GetItemText(0, 1), "") << "fixed row untouched";
}

TEST(CommandRouting, AnOpenEditIsCommittedBeforeACommandAndAPageChange) {
  Fixture f;
  int commits = 0;
  // Installed after the fixture has initialized its pages, so the count starts with the page
  // change below.
  f.fw.SetEditCommitter([&] { ++commits; });
  f.fw.ActivatePage(kPageGrading);
  EXPECT_EQ(commits, 1);
  f.fw.ExecuteCommand(Command::Grade);
  EXPECT_EQ(commits, 2);
  f.fw.ExecuteCommand(Command::Export);  // disabled: nothing runs
  EXPECT_EQ(commits, 2);
}

TEST(CommandTables, MenusToolbarAndAccelerators) {
  const auto& menu = MainMenu();
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu[0].title, "系统(&S)");
  EXPECT_EQ(menu[0].entries[0].text, "加载考试(&O)...\tCtrl+O");
  // Every menu has a mnemonic.
  for (const Menu& m : menu) EXPECT_NE(m.title.find("(&"), std::string::npos) << m.title;
  const auto& bar = Toolbar();
  ASSERT_EQ(bar.size(), 20u);
  // Every button has a picture and runs a command the menu also offers.
  std::set<Command> in_menu;
  // A std::function, because the lambda calls itself to walk submenus and could not name itself if
  // declared with auto.
  std::function<void(const std::vector<MenuEntry>&)> collect = [&](const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& e : entries) {
      in_menu.insert(e.command);
      collect(e.children);
    }
  };
  for (const Menu& m : menu) collect(m.entries);
  int buttons = 0;
  for (const auto& b : bar) {
    // Entries without a command must have no picture either. They make up 6 of the 20 entries,
    // leaving the 14 buttons counted below.
    if (b.command == Command::None) {
      EXPECT_EQ(b.icon, Icon::None);
      continue;
    }
    ++buttons;
    EXPECT_NE(b.icon, Icon::None) << b.text;
    EXPECT_TRUE(in_menu.count(b.command)) << b.text;
  }
  EXPECT_EQ(buttons, 14);
  EXPECT_EQ(StringsFor(Command::Export).prompt, "导出统计结果为EXCEL文件");
  EXPECT_EQ(StringsFor(Command::Export).tooltip, "导出");
  EXPECT_EQ(StringsFor(Command::ChartGrid).prompt, "");
  std::set<Command> bound;
  for (const auto& a : Accelerators()) bound.insert(a.command);
  EXPECT_TRUE(bound.count(Command::LoadExam) && bound.count(Command::SaveExam) && bound.count(Command::SubmitStudent));
}

TEST(CommandLine, DebugWordAndExamPath) {
  struct Case {
    std::vector<std::string> args;
    bool delete_scripts;
    std::string exam;
  };
  // The word turns delete_scripts off in any letter case, bare or after a slash or dash, and even
  // inside a longer option such as /XDEBUGX. An argument ending in .xls is the exam path, whatever
  // it starts with, and the two may come in either order.
  const Case cases[] = {
      {{}, true, ""},
      {{"/debug"}, false, ""},
      {{"-DEBUG"}, false, ""},
      {{"/XDEBUGX"}, false, ""},
      {{"/home/debug/exam.xls"}, true, "/home/debug/exam.xls"},
      {{"/exam.XLS", "/Debug"}, false, "/exam.XLS"},
      {{"期末.xls"}, true, "期末.xls"},
      {{"debug"}, false, ""},
      {{"DEBUG", "期中.xls"}, false, "期中.xls"},
      {{"期中.xls", "Debug"}, false, "期中.xls"},
      {{"/XDEBUGX", "期中.xls"}, false, "期中.xls"},
      // A relative exam path that contains the word is an exam, not the option.
      {{"debug/期中.xls"}, true, "debug/期中.xls"},
      {{"debug.xls"}, true, "debug.xls"},
  };
  for (const auto& c : cases) {
    StartupOptions o = ParseCommandLine(c.args);
    // The first case has no arguments, so args[0] may be read for the failure message only after
    // the empty check.
    EXPECT_EQ(o.delete_scripts, c.delete_scripts) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(o.exam_path, c.exam) << (c.args.empty() ? "" : c.args[0]);
  }
  EXPECT_EQ(Splash().steps.size(), 4u);
  EXPECT_STREQ(Splash().steps[0].text, "系统初始化.......");
}

}  // namespace
}  // namespace vorn
