// Pictures of every page with an exam loaded, for a person to look at: run by
// scripts/screenshot on a virtual X display (VORN_SCREENSHOT_DIR names the folder). Without
// that variable there is nothing to take and the case is skipped.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "pages/page_framework.h"
#include "chart/bar_chart.h"
#include "pages/answer_entry_page.h"
#include "report/class_report.h"
#include "exam/answer_table.h"
#include "exam/roster_sheet.h"
#include "render/report_cards.h"
#include "pages/grading_page.h"
#include "pages/histogram_page.h"
#include "pages/paper_setup_page.h"
#include "support/scripted_ui.h"
#include "ui/about_box.h"
#include "ui/bar_chart_view.h"
#include "ui/desktop_app.h"
#include "ui/grid_view.h"
#include "ui/main_window.h"
#include "ui/page_widgets.h"
#include "ui/qt_ui_services.h"
#include "ui/splash_screen.h"

namespace vorn {
namespace {

void Settle(int ms = 150) {
  QTest::qWait(ms);
  QApplication::processEvents();
}

class Camera {
 public:
  explicit Camera(QString dir) : dir_(std::move(dir)) { QDir().mkpath(dir_); }
  // The whole screen where the platform can read it back (menus and dialogs included),
  // else the widget itself.
  void Take(const QString& name, QWidget* w) {
    Settle();
    QPixmap shot;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && QGuiApplication::primaryScreen()) {
      shot = QGuiApplication::primaryScreen()->grabWindow(0);
    }
    if (shot.isNull() && w) shot = w->grab();
    const QString path = dir_ + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
    std::printf("saved %s (%dx%d)\n", path.toUtf8().constData(), shot.width(), shot.height());
  }

 private:
  QString dir_;
};

TEST(Screenshots, EveryPageWithTheSampleExam) {
  const char* dir = std::getenv("VORN_SCREENSHOT_DIR");
  const char* exam = std::getenv("VORN_SCREENSHOT_EXAM");
  if (!dir || !exam) GTEST_SKIP() << "VORN_SCREENSHOT_DIR and VORN_SCREENSHOT_EXAM not set";
  Camera camera(QString::fromLocal8Bit(dir));

  testing::ScriptedUi ui;
  // The splash, held on its second text.
  {
    SplashScreen* splash = new SplashScreen(vorn::Splash(), 1.0);
    splash->Run({});
    QTest::qWait(1700);
    camera.Take(QStringLiteral("00-splash"), splash);
    splash->close();
  }

  StartupOptions options;
  options.delete_scripts = false;
  options.exam_path = exam;
  DesktopApp app(options, &ui);
  app.Start();
  MainWindow& w = app.Window();
  // Without a window manager nothing maximises the window; give it the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) w.setGeometry(screen->availableGeometry());
  Settle(400);
  PageFramework& fw = app.Framework();
  camera.Take(QStringLiteral("01-setup"), &w);

  // 录入环节 with one student being typed, one answer invalid.
  ui.answers.push_back(MsgResult::kYes);
  w.RunCommand(Command::GoEntry);
  auto* entry = fw.FindPageAs<AnswerEntryPage>(kPageEntry);
  GridTable& form = entry->Form();
  entry->EditCell(form, AnswerEntryPage::kNumberRowIndex, AnswerEntryPage::kValueCol, "2024019999");
  int typed = 0;
  for (int r = 2; r < form.GetRowCount() && typed < 6; ++r, ++typed) {
    const bool subjective = form.GetItemData(r, AnswerEntryPage::kValueCol) == AnswerEntryPage::kSubjectiveRow;
    entry->EditCell(form, r, AnswerEntryPage::kValueCol, subjective ? "7.5" : (typed == 2 ? "AZ" : "bd"));
  }
  camera.Take(QStringLiteral("02-entry"), &w);

  // 判分环节 with a block selected.
  fw.ActivatePage(kPageGrading);
  auto* grading = fw.FindPageAs<GradingPage>(kPageGrading);
  grading->AnswerTable().SetSelectedRange({5, 1, 7, 3});
  camera.Take(QStringLiteral("03-grading"), &w);
  // Scrolled to the last items: the examination numbers and the header rows stay.
  if (PageWidget* page = w.PageWidgetFor(kPageGrading); page && !page->GridViews().empty()) {
    GridView* grid = page->GridViews().front();
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
    camera.Take(QStringLiteral("03b-grading-scrolled"), &w);
    grid->horizontalScrollBar()->setValue(0);
    grid->verticalScrollBar()->setValue(0);
  }

  // 统计, then 试卷统计 with the histogram.
  ui.answers.clear();
  w.RunCommand(Command::Grade);
  camera.Take(QStringLiteral("04-statistics"), &w);
  // The same in the clear style of 查看 › 直方图样式.
  w.RunCommand(Command::HistStyleClear);
  camera.Take(QStringLiteral("04b-statistics-clear"), &w);
  w.RunCommand(Command::HistStyleClassic);

  // The histogram's tooltip under the mouse over its tallest bar.
  auto& chart_form = *fw.FindPageAs<HistogramPage>(kPageHistogram);
  w.RunCommand(Command::ChartTooltips);
  if (auto* hist = static_cast<HistogramPageWidget*>(w.PageWidgetFor(kPageHistogram))) {
    BarChart& chart = chart_form.Chart();
    int tallest = 0;
    for (int i = 1; i < chart.BarCount(); ++i) {
      if (chart.BarValue(i) > chart.BarValue(tallest)) tallest = i;
    }
    const ChartRect d = chart.DrawingRect();
    const double scale = chart.AutoScale() && d.Width() > 0
                             ? double(hist->Chart()->width()) / d.Width()
                             : 1.0;
    const int off = (d.Width() - chart.BarCount() * BarChart::kPitch) / 2;
    const int x = int((off + tallest * BarChart::kPitch + 15) * scale);
    const QPoint local(x, hist->Chart()->height() / 2);
    QCursor::setPos(hist->Chart()->mapToGlobal(local - QPoint(4, 0)));
    Settle(100);
    QCursor::setPos(hist->Chart()->mapToGlobal(local));
    // Where the platform moves no pointer, the move is handed over directly.
    if (!chart.Tooltip().visible) {
      QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(hist->Chart()->mapToGlobal(local)),
                       Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(hist->Chart(), &move);
    }
    camera.Take(QStringLiteral("05-histogram-tooltip"), &w);
    QCursor::setPos(w.mapToGlobal(QPoint(5, 5)));
  }
  w.RunCommand(Command::ChartTooltips);

  fw.ActivatePage(kPageObjective);
  camera.Take(QStringLiteral("06-objective"), &w);
  fw.ActivatePage(kPageSubjective);
  camera.Take(QStringLiteral("07-subjective"), &w);

  // By score, with percentages.
  fw.ActivatePage(kPageHistogram);
  w.RunCommand(Command::HistByScore);
  w.RunCommand(Command::ChartPercent);
  camera.Take(QStringLiteral("08-histogram-by-score"), &w);
  w.RunCommand(Command::HistStyleClear);
  camera.Take(QStringLiteral("08b-histogram-by-score-clear"), &w);
  w.RunCommand(Command::HistStyleClassic);

  // The 查看 › 直方图 menu open.
  for (QAction* top : w.menuBar()->actions()) {
    if (top->text() != QStringLiteral("查看(&V)") || !top->menu()) continue;
    QMenu* view = top->menu();
    view->popup(w.mapToGlobal(w.menuBar()->actionGeometry(top).bottomLeft()));
    Settle();
    for (QAction* a : view->actions()) {
      if (a->menu() && a->text() == QStringLiteral("直方图")) {
        view->setActiveAction(a);
        a->menu()->popup(view->mapToGlobal(view->actionGeometry(a).topRight()));
      }
    }
    camera.Take(QStringLiteral("09-menu"), &w);
    view->hide();
  }

  // Dialogs: About, a question, the row-count dialog and the file chooser.
  {
    AboutBox about(&w);
    about.show();
    camera.Take(QStringLiteral("10-about"), &about);
  }
  {
    auto box = QtUiServices::BuildMessageBox({"是否保存考试?", "Vorn", MsgIcon::kQuestion,
                                              MsgButtons::kYesNoCancel, MsgResult::kYes},
                                             &w);
    box->show();
    camera.Take(QStringLiteral("11-question"), box.get());
  }
  {
    RowCountDialog rows(&w);
    rows.show();
    camera.Take(QStringLiteral("12-row-count"), &rows);
  }
  {
    FileDialogRequest request;
    request.filter = "EXCEL文件|*.XLS||";
    auto chooser = QtUiServices::BuildFileDialog(request, &w);
    chooser->setDirectory(QFileInfo(QString::fromLocal8Bit(exam)).absolutePath());
    chooser->show();
    camera.Take(QStringLiteral("13-open-chooser"), chooser.get());
  }

  // 系统 with its recent exams.
  if (QAction* top = w.menuBar()->actions().value(0); top && top->menu()) {
    QMenu* system = top->menu();
    system->popup(w.mapToGlobal(w.menuBar()->actionGeometry(top).bottomLeft()));
    Settle();
    for (QAction* a : system->actions()) {
      if (a->menu() && !a->menu()->actions().isEmpty()) {
        system->setActiveAction(a);
        a->menu()->popup(system->mapToGlobal(system->actionGeometry(a).topRight()));
      }
    }
    camera.Take(QStringLiteral("14-system-menu"), &w);
    system->hide();
  }

  // A student deleted after 统计: the statistics say they are out of date.
  ui.answers.clear();
  ui.answers.push_back(MsgResult::kYes);
  fw.ActivatePage(kPageGrading);
  grading->AnswerTable().SetSelectedRange({4, 0, 4, 0});
  w.RunCommand(Command::DeleteRows);
  fw.ActivatePage(kPageStatistics);
  w.UpdateCommandStates();
  camera.Take(QStringLiteral("15-stale-statistics"), &w);

  // 考试设置 with three rules, one of them still missing its 部分分 (marked).
  fw.ActivatePage(kPageSetup);
  if (auto* setup = fw.FindPageAs<PaperSetupPage>(kPageSetup)) {
    setup->SetCurrentGrid(PaperSetupPage::SetupGrid::kRules);
    GridTable& rules = setup->RulesGrid();
    const std::vector<std::vector<const char*>> rows = {
        {"1-2", "少选", "2", ""}, {"1", "全对", "", "ab|c"}, {"1-5", "每选项", "", ""}};
    for (const auto& cells : rows) {
      rules.SetFocusCell(rules.GetRowCount() - 1, 0);
      w.RunCommand(Command::InsertRows);
      const int row = rules.GetRowCount() - 1;
      for (int c = 0; c < static_cast<int>(cells.size()); ++c)
        if (*cells[c]) setup->EditCell(rules, row, c, cells[c]);
    }
  }
  camera.Take(QStringLiteral("16-setup-rules"), &w);

  // The classes: an exam without a roster gets one of three classes, then 统计 again.
  std::vector<StudentAttributes>& students = fw.Session().Students();
  if (!HasRoster(students)) {
    static const char* const kFamily[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "周", "吴", "徐", "孙"};
    static const char* const kGiven[] = {"子涵", "浩然", "雨桐", "俊杰", "欣怡", "宇轩", "诗琪", "子豪", "梓萱", "博文"};
    static const char* const kClasses[] = {"高一(1)班", "高一(2)班", "高一(10)班"};
    const int n = StudentCount(fw.Session().Answers());
    students.assign(static_cast<std::size_t>(n), {});
    for (int i = 0; i < n; ++i) {
      students[static_cast<std::size_t>(i)] = {std::string(kFamily[i % 12]) + kGiven[(i * 7) % 10], kClasses[(i * 5 / 3) % 3]};
    }
    fw.Session().StudentsChanged();
  }
  ui.answers.clear();
  fw.ActivatePage(kPageGrading);
  w.RunCommand(Command::Grade);
  fw.ActivatePage(kPageStatistics);
  camera.Take(QStringLiteral("17-statistics-with-names"), &w);
  fw.ActivatePage(kPageClasses);
  camera.Take(QStringLiteral("18-classes"), &w);

  // The first class's report cards as a PDF beside the pictures (scripts/screenshot turns its
  // first page into a picture).
  {
    const std::unique_ptr<ClassData> data = BuildClassData(fw.Session());
    ASSERT_NE(data, nullptr);
    const CardSet cards = BuildCardSet(fw.Session(), *data);
    ASSERT_FALSE(cards.classes.empty());
    std::string error;
    const QByteArray pdf = RenderClassCardsPdf(cards.paper, cards.classes.front(), &error);
    ASSERT_FALSE(pdf.isEmpty()) << error;
    QFile file(QString::fromLocal8Bit(dir) + QStringLiteral("/19-report-card.pdf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    std::printf("saved %s\n", file.fileName().toUtf8().constData());
  }
  ui.answers.clear();
  ui.answers.push_back(MsgResult::kNo);
}

}  // namespace
}  // namespace vorn
