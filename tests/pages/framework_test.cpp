#include "pages/page_framework.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "pages/application.h"
#include "pages/command_tables.h"
#include "report/report_writer.h"
#include "support/scripted_ui.h"

namespace vorn {
namespace {

using testing::ScriptedUi;

// A page with one editable grid that refuses the text "bad" and claims one command.
class GridPage : public Page {
 public:
  GridPage(PageFramework& fw, int number, int command) : Page(fw, number), command_(command) {
    grid.SetColumnCount(3);
    grid.SetRowCount(3);
    grid.SetFixedRowCount(1);
  }
  GridTable* CommandGrid() override { return has_grid ? &grid : nullptr; }
  bool QueryCommand(int id, CommandState& state) override { return id == command_; }
  bool OnCommand(int id) override {
    ++ran;
    return true;
  }
  bool OnEndEdit(GridTable&, int row, int col, const std::string&) override {
    return grid.GetItemText(row, col) != "bad";
  }
  GridTable grid;
  bool has_grid = true;
  int ran = 0;

 private:
  int command_;
};

struct Fixture {
  ScriptedUi ui;
  PageFramework fw{ui};
  std::map<int, GridPage*> pages;
  Fixture() {
    for (int n : {kPageSetup, kPageEntry, kPageGrading, kPageStatistics, kPageHistogram,
                  kPageObjective, kPageSubjective}) {
      auto p = std::make_unique<GridPage>(fw, n, n == kPageGrading ? kCmdGrade : kCmdExport);
      pages[n] = p.get();
      EXPECT_TRUE(fw.AddPage(std::move(p)));
    }
    pages[kPageSetup]->has_grid = false;
    pages[kPageHistogram]->has_grid = false;
    fw.InitializePages();
  }
};

TEST(PageTree, TenItemsWithTheirCaptionsHotKeysAndIcons) {
  const auto& tree = PageTree();
  ASSERT_EQ(tree.size(), 10u);
  EXPECT_STREQ(FindPageItem(kPageSetup)->caption, "考试设置");
  EXPECT_STREQ(FindPageItem(kPageStatsSplitter)->caption, "试卷统计");
  EXPECT_TRUE(FindPageItem(kPageStatsTabs)->tabs_on_top);
  EXPECT_FALSE(FindPageItem(kPageRootTabs)->tabs_on_top);
  EXPECT_EQ(FindPageItem(kPageSubjective)->hot_key, 6);
  EXPECT_EQ(FindPageItem(kPageGrading)->icon, 153);
  EXPECT_EQ(FindPageItem(99), nullptr);
}

TEST(PageFramework, LookupAndDuplicateNumbers) {
  Fixture f;
  EXPECT_EQ(f.fw.FindPage(kPageGrading), f.pages[kPageGrading]);
  EXPECT_EQ(f.fw.FindPage(kPageStatsTabs), nullptr) << "a tab window is not a page";
  EXPECT_EQ(f.fw.FindPage(11), nullptr);
  EXPECT_FALSE(f.fw.AddPage(std::make_unique<GridPage>(f.fw, kPageSetup, 0)));
  EXPECT_FALSE(f.fw.AddPage(std::make_unique<GridPage>(f.fw, kPageStatsSplitter, 0)));
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageSetup);
}

TEST(PageFramework, ActivatePageSelectsEveryTabOnThePath) {
  Fixture f;
  EXPECT_TRUE(f.fw.ActivatePage(kPageHistogram));
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageHistogram);
  EXPECT_EQ(f.fw.SelectedChild(kPageRootTabs), kPageStatsTabs);
  EXPECT_EQ(f.fw.SelectedChild(kPageStatsTabs), kPageStatsSplitter);
  EXPECT_EQ(f.ui.activations.back(), kPageHistogram);
  EXPECT_FALSE(f.fw.ActivatePage(42));
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageHistogram);
}

TEST(PageFramework, HotKeysAndTabCycling) {
  Fixture f;
  EXPECT_TRUE(f.fw.HandleHotKey(5));
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageObjective);
  EXPECT_TRUE(f.fw.HandleHotKey(4));
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageStatistics);
  EXPECT_FALSE(f.fw.HandleHotKey(7));
  EXPECT_TRUE(f.fw.HandleHotKey(1));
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
  f.fw.ActivatePage(kPageStatsTabs);
  EXPECT_EQ(f.fw.ActivePageNumber(), kPageHistogram);
}

TEST(CommandRouting, TheActivePageDecidesWhatIsEnabled) {
  Fixture f;
  Application app;
  int about = 0;
  app.on_about = [&] { ++about; };
  f.fw.SetApplicationTarget(&app);
  EXPECT_FALSE(f.fw.IsCommandEnabled(kCmdGrade));
  EXPECT_FALSE(f.fw.ExecuteCommand(kCmdGrade));
  EXPECT_TRUE(f.fw.IsCommandEnabled(kCmdAbout));
  EXPECT_TRUE(f.fw.ExecuteCommand(kCmdAbout));
  EXPECT_EQ(about, 1);
  f.fw.ActivatePage(kPageGrading);
  EXPECT_TRUE(f.fw.ExecuteCommand(kCmdGrade));
  EXPECT_EQ(f.pages[kPageGrading]->ran, 1);
  EXPECT_FALSE(f.fw.IsCommandEnabled(kCmdExport));
}

TEST(CommandRouting, TheReportOptionIsACheckItemOnEveryPage) {
  Fixture f;
  Application app;
  f.fw.SetApplicationTarget(&app);
  CommandState state;
  ASSERT_TRUE(f.fw.QueryCommand(kCmdReportOption, state));
  EXPECT_TRUE(state.checked) << "on by default";
  EXPECT_TRUE(f.fw.ExecuteCommand(kCmdReportOption));
  f.fw.QueryCommand(kCmdReportOption, state);
  EXPECT_FALSE(state.checked);
  EXPECT_EQ(ReportFormatsSetting(), kReportNone);
  f.fw.ExecuteCommand(kCmdReportOption);
  EXPECT_EQ(ReportFormatsSetting(), kReportBoth);
}

TEST(CommandRouting, ClipboardCommandsNeedAPageWithOneGrid) {
  Fixture f;
  for (int id : {kCmdCopy, kCmdCut, kCmdPaste}) EXPECT_FALSE(f.fw.IsCommandEnabled(id));
  f.fw.ActivatePage(kPageGrading);
  GridTable& g = f.pages[kPageGrading]->grid;
  EXPECT_FALSE(f.fw.IsCommandEnabled(kCmdCopy)) << "nothing selected";
  g.SetSelectedRange({1, 0, 2, 1});
  EXPECT_TRUE(f.fw.IsCommandEnabled(kCmdCopy));
  EXPECT_TRUE(f.fw.IsCommandEnabled(kCmdCut));
  g.SetEditable(false);
  EXPECT_TRUE(f.fw.IsCommandEnabled(kCmdCopy));
  EXPECT_FALSE(f.fw.IsCommandEnabled(kCmdCut)) << "a read-only grid allows copy only";
  f.ui.clipboard = "x";
  EXPECT_FALSE(f.fw.IsCommandEnabled(kCmdPaste));
}

TEST(CommandRouting, PasteRunsEveryCellThroughTheEndOfEditCheck) {
  Fixture f;
  f.fw.ActivatePage(kPageGrading);
  GridPage& p = *f.pages[kPageGrading];
  p.grid.SetItemText(1, 1, "old");
  p.grid.SetFocusCell(1, 1);
  f.ui.clipboard = "A\tbad\r\nC\tD\tE\r\n";
  EXPECT_TRUE(f.fw.ExecuteCommand(kCmdPaste));
  EXPECT_EQ(p.grid.GetItemText(1, 1), "A");
  EXPECT_EQ(p.grid.GetItemText(1, 2), "") << "the refused cell keeps its previous text";
  EXPECT_EQ(p.grid.GetItemText(2, 1), "C");
  EXPECT_EQ(p.grid.GetItemText(2, 2), "D");
  EXPECT_EQ(f.ui.beeps, 1);
  p.grid.SetSelectedRange({1, 1, 2, 2});
  EXPECT_TRUE(f.fw.ExecuteCommand(kCmdCut));
  EXPECT_EQ(f.ui.clipboard.substr(0, 2), "A\t");
  EXPECT_EQ(p.grid.GetItemText(2, 1), "");
  EXPECT_EQ(p.grid.GetItemText(0, 1), "") << "fixed row untouched";
}

TEST(CommandRouting, AnOpenEditIsCommittedBeforeACommandAndAPageChange) {
  Fixture f;
  int commits = 0;
  f.fw.SetEditCommitter([&] { ++commits; });
  f.fw.ActivatePage(kPageGrading);
  EXPECT_EQ(commits, 1);
  f.fw.ExecuteCommand(kCmdGrade);
  EXPECT_EQ(commits, 2);
  f.fw.ExecuteCommand(kCmdExport);  // disabled: nothing runs
  EXPECT_EQ(commits, 2);
}

TEST(CommandTables, MenusToolbarAndAccelerators) {
  const auto& menu = MainMenu();
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu[0].title, "系统");
  EXPECT_EQ(menu[0].entries[0].text, "加载考试...\tCtrl+O");
  const auto& bar = Toolbar();
  ASSERT_EQ(bar.size(), 19u);
  std::vector<int> icons;
  for (const auto& b : bar)
    if (b.command) icons.push_back(b.icon);
  EXPECT_EQ(icons, (std::vector<int>{154, 155, 169, 159, 156, 158, 157, 172, 173, 160, 161, 162, 163}));
  EXPECT_EQ(StringsFor(kCmdExport).prompt, "导出统计结果为EXCEL文件");
  EXPECT_EQ(StringsFor(kCmdExport).tooltip, "导出");
  EXPECT_EQ(StringsFor(kCmdChartGrid).prompt, "");
  std::set<int> bound;
  for (const auto& a : Accelerators()) bound.insert(a.command);
  EXPECT_TRUE(bound.count(kCmdLoadExam) && bound.count(kCmdSaveExam) && bound.count(kCmdSubmitStudent));
}

TEST(CommandLine, DebugWordAndExamPath) {
  struct Case {
    std::vector<std::string> args;
    bool delete_scripts;
    std::string exam;
  };
  const Case cases[] = {
      {{}, true, ""},
      {{"/debug"}, false, ""},
      {{"-DEBUG"}, false, ""},
      {{"/XDEBUGX"}, false, ""},
      {{"/home/debug/exam.xls"}, true, "/home/debug/exam.xls"},
      {{"/exam.XLS", "/Debug"}, false, "/exam.XLS"},
      {{"期末.xls"}, true, "期末.xls"},
  };
  for (const auto& c : cases) {
    StartupOptions o = ParseCommandLine(c.args);
    EXPECT_EQ(o.delete_scripts, c.delete_scripts) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(o.exam_path, c.exam);
  }
  EXPECT_EQ(Splash().steps.size(), 4u);
  EXPECT_STREQ(Splash().steps[0].text, "系统初始化.......");
}

}  // namespace
}  // namespace vorn
