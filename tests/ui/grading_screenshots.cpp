// Pictures of the grading page's marks (cells that cannot be right, wrong and partial answers),
// the 重新评分对比 dialog and the note of suspect keys, for a person to look at. Taken by
// scripts/screenshot with the other pages; skipped without VORN_SCREENSHOT_DIR.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "exam/answer_table.h"
#include "pages/grading_page.h"
#include "pages/objective_items_page.h"
#include "pages/page_framework.h"
#include "support/scripted_ui.h"
#include "ui/desktop_app.h"
#include "ui/main_window.h"
#include "ui/rescore_dialog.h"

namespace vorn {
namespace {

void Save(QWidget* w, const QString& dir, const QString& name) {
  QTest::qWait(150);
  QApplication::processEvents();
  const QPixmap shot = w->grab();
  const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
  EXPECT_TRUE(shot.save(path)) << path.toStdString();
  std::printf("saved %s (%dx%d)\n", path.toUtf8().constData(), shot.width(), shot.height());
}

TEST(Screenshots, GradingMarksRescoringAndSuspectKeys) {
  const char* dir_env = std::getenv("VORN_SCREENSHOT_DIR");
  const char* exam = std::getenv("VORN_SCREENSHOT_EXAM");
  if (!dir_env || !exam) GTEST_SKIP() << "VORN_SCREENSHOT_DIR and VORN_SCREENSHOT_EXAM not set";
  const QString dir = QString::fromLocal8Bit(dir_env);
  QDir().mkpath(dir);

  testing::ScriptedUi ui;
  StartupOptions options;
  options.delete_scripts = false;
  options.exam_path = exam;
  DesktopApp app(options, &ui);
  app.Start();
  MainWindow& w = app.Window();
  if (QScreen* screen = QGuiApplication::primaryScreen()) w.setGeometry(screen->availableGeometry());
  PageFramework& fw = app.Framework();
  fw.ActivatePage(kPageGrading);
  auto* grading = fw.FindPageAs<GradingPage>(kPageGrading);
  GridTable& t = grading->AnswerTable();

  // One cell of each kind in the first rows: a letter beyond the options, a character that is
  // no option letter, a score over its maximum; then 统计 paints wrong answers dark red, and one
  // answer is shown as a partial-credit rule would mark it.
  int objective = -1, subjective = -1;
  for (int c = 1; c < t.GetColumnCount(); ++c) {
    if (objective < 0 && ItemKindOf(t, c) == kObjectiveKind) objective = c;
    if (subjective < 0 && ItemKindOf(t, c) == kSubjectiveKind) subjective = c;
  }
  ASSERT_GT(objective, 0);
  ASSERT_GT(subjective, 0);
  grading->EditCell(t, kAnswerHeaderRows, objective, "z");
  grading->EditCell(t, kAnswerHeaderRows + 1, objective, "7a");
  grading->EditCell(t, kAnswerHeaderRows + 2, subjective, "99");
  Save(&w, dir, QStringLiteral("20-grading-checks"));

  w.RunCommand(Command::Grade);
  fw.ActivatePage(kPageGrading);
  GradingResult marking = grading->LastResult();
  marking.partial_cells = {static_cast<std::uint32_t>(3 * marking.objective_columns),
                           static_cast<std::uint32_t>(4 * marking.objective_columns + 1)};
  PaintMarking(t, marking);
  Save(&w, dir, QStringLiteral("21-grading-marked"));

  // A key changed, graded again: the comparison as the window shows it.
  t.SetItemText(kAnswerStandardRow, objective, t.GetItemText(kAnswerStandardRow, objective) == "A" ? "B" : "A");
  w.RunCommand(Command::Grade);
  ASSERT_FALSE(ui.rescore_comparisons.empty());
  RescoreDialog dialog(ui.rescore_comparisons.back().summary, ui.rescore_comparisons.back().comparison, ui, "", &w);
  dialog.show();
  Save(&dialog, dir, QStringLiteral("22-rescore-comparison"));
  dialog.close();

  // 客观题统计 with one item's key flagged.
  auto* items = fw.FindPageAs<ObjectiveItemsPage>(kPageObjective);
  ObjectiveAnalysis analysis = fw.Session().LatestRun()->objective_items;
  if (!analysis.items.empty()) analysis.items[0].suspicion = {true, 4, "C", 11};
  items->MarkSuspectKeys(analysis);
  fw.Session().NotifyChanged(SessionChange::kStatistics);
  fw.ActivatePage(kPageObjective);
  Save(&w, dir, QStringLiteral("23-suspect-keys"));
  ui.answers.push_back(MsgResult::kNo);
}

}  // namespace
}  // namespace vorn
