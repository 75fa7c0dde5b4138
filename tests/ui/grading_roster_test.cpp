// The 学生名单 tab of 判分环节 in the window: beside the answer grid, built when it comes to the
// front, showing the session's names and classes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>

#include "pages/grading_page.h"
#include "pages/page_numbers.h"
#include "pages/paper_setup_page.h"
#include "support/scripted_ui.h"
#include "ui/desktop_app.h"
#include "ui/grading_page_widget.h"
#include "ui/grid_model.h"
#include "ui/grid_view.h"
#include "ui/main_window.h"

namespace vorn {
namespace {

TEST(GradingRosterTab, ShowsTheSessionsNamesBesideTheAnswerGrid) {
  testing::ScriptedUi ui;
  StartupOptions options;
  options.delete_scripts = false;
  DesktopApp app(options, &ui);
  app.Start(0.02);
  QApplication::processEvents();
  PageFramework& fw = app.Framework();
  auto* setup = fw.FindPageAs<PaperSetupPage>(kPageSetup);
  ASSERT_TRUE(setup->LoadExamWorkbook(std::string(VORN_SOURCE_DIR) + "/examples/高一数学期中考试.xls"));
  fw.Session().Students() = {{"张三", "一班"}, {"李四", ""}};
  fw.ActivatePage(kPageGrading);
  QApplication::processEvents();

  auto* w = dynamic_cast<GradingPageWidget*>(app.Window().PageWidgetFor(kPageGrading));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->Tabs()->count(), 2);
  EXPECT_EQ(w->Tabs()->tabText(0), QString("学生答案"));
  EXPECT_EQ(w->Tabs()->tabText(1), QString("学生名单"));
  // The commands of the page keep acting on the answer grid.
  EXPECT_EQ(&w->GridViews().front()->Table(), &fw.Session().Answers());

  w->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  GridModel* m = w->RosterGrid()->Model();
  ASSERT_EQ(m->rowCount(), 41);
  EXPECT_EQ(m->data(m->index(0, 1)).toString(), QString("姓名"));
  EXPECT_EQ(m->data(m->index(1, 0)).toString(), QString("2024010101"));
  EXPECT_EQ(m->data(m->index(1, 1)).toString(), QString("张三"));
  EXPECT_EQ(m->data(m->index(2, 2)).toString(), QString(""));
  EXPECT_EQ(m->data(m->index(3, 1)).toString(), QString(""));
  ui.answers.push_back(MsgResult::kNo);
}

}  // namespace
}  // namespace vorn
