// The grading page's checks in the window (typed cells through the grid's model, their colours
// as the view paints them), the 重新评分对比 dialog with its buttons, and the note of suspect
// keys on 客观题统计.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QKeySequence>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTableView>
#include <cmath>
#include <string>

#include "common/text.h"
#include "exam/answer_table.h"
#include "pages/grading_page.h"
#include "pages/objective_items_page.h"
#include "pages/page_numbers.h"
#include "pages/paper_setup_page.h"
#include "support/scripted_ui.h"
#include "support/test_files.h"
#include "ui/desktop_app.h"
#include "ui/grading_page_widget.h"
#include "ui/grid_model.h"
#include "ui/grid_view.h"
#include "ui/main_window.h"
#include "ui/objective_items_widget.h"
#include "ui/qt_ui_services.h"
#include "ui/rescore_dialog.h"

namespace vorn {
namespace {

// WCAG's relative luminance and contrast ratio: 4.5 is what ordinary text needs.
double Luminance(const QColor& c) {
  // Undoes the sRGB curve for one channel from 0 to 1: dark values lie on a straight piece, the
  // rest on a power curve.
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  // The weights add up to 1, so white gives 1 and black gives 0.
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
// The lighter colour goes on top, so the order of the arguments does not matter. Black on white
// gives 1.05 / 0.05 = 21, and two equal colours give 1.
double Contrast(const QColor& a, const QColor& b) {
  const double x = Luminance(a), y = Luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Opens the window on the example workbook from the source tree, with the grading page in front.
// The tests therefore depend on that workbook's contents.
class WindowWithExam : public ::testing::Test {
 protected:
  void SetUp() override {
    StartupOptions options;
    options.delete_scripts = false;
    app_ = std::make_unique<DesktopApp>(options, &ui_);
    app_->Start(0.02);
    QApplication::processEvents();
    auto* setup = app_->Framework().FindPageAs<PaperSetupPage>(kPageSetup);
    // A failed load stops here and skips the test's body, but TearDown still runs and closes the
    // app.
    ASSERT_TRUE(setup->LoadExamWorkbook(std::string(VORN_SOURCE_DIR) + "/examples/高一数学期中考试.xls"));
    app_->Framework().ActivatePage(kPageGrading);
    QApplication::processEvents();
  }
  void TearDown() override {
    // Must be queued before the reset below, which is when the question is asked.
    ui_.answers.push_back(MsgResult::kNo);  // closing asks whether to save
    app_.reset();
  }
  PageFramework& Fw() { return app_->Framework(); }

  testing::ScriptedUi ui_;
  std::unique_ptr<DesktopApp> app_;
};

TEST_F(WindowWithExam, TypedCellsAreCheckedAndReadable) {
  auto* w = dynamic_cast<GradingPageWidget*>(app_->Window().PageWidgetFor(kPageGrading));
  ASSERT_NE(w, nullptr);
  GridModel* m = w->Grid()->Model();
  const GridTable& t = Fw().Session().Answers();
  int objective = -1, subjective = -1;
  // Takes the first fitting column of each kind instead of fixed positions. At least 2 options
  // make "ba" a valid answer; fewer than 26 leave a letter beyond the last option.
  for (int c = 1; c < t.GetColumnCount(); ++c) {
    if (objective < 0 && ItemKindOf(t, c) == kObjectiveKind && OptionCountOf(t, c) >= 2 && OptionCountOf(t, c) < 26)
      objective = c;
    if (subjective < 0 && ItemKindOf(t, c) == kSubjectiveKind) subjective = c;
  }
  ASSERT_GT(objective, 0);
  ASSERT_GT(subjective, 0);
  const int row = kAnswerHeaderRows;
  // The first letter past the options: with 4 of them, 'a' + 4 is 'e'.
  const QString beyond(QChar('a' + OptionCountOf(t, objective)));
  // Five points above the item's score value, so a value of 10 gives "15".
  const QString over = QString::number(RealValue(ScoreValueText(t, subjective)) + 5);

  // Letters typed in lower case and out of order are accepted and stored as sorted capitals.
  ASSERT_TRUE(m->setData(m->index(row, objective), QStringLiteral("ba"), Qt::EditRole));
  EXPECT_EQ(m->data(m->index(row, objective), Qt::DisplayRole).toString(), QStringLiteral("AB"));
  // A cell without a background of its own gives an invalid variant, whose brush is black, so this
  // check holds for that case as well.
  const QVariant plain = m->data(m->index(row, objective), Qt::BackgroundRole);
  EXPECT_NE(plain.value<QBrush>().color(), QColor(255, 199, 206));

  for (const auto& [col, text] : {std::pair{objective, beyond}, std::pair{subjective, over}}) {
    SCOPED_TRACE(text.toStdString());
    // The model accepts a bad value and marks it by colour; it does not refuse the edit.
    ASSERT_TRUE(m->setData(m->index(row, col), text, Qt::EditRole));
    const QColor back = m->data(m->index(row, col), Qt::BackgroundRole).value<QBrush>().color();
    EXPECT_EQ(back, QColor(255, 199, 206));
    // The text is what the model gives, else the view's own text colour.
    const QVariant fg = m->data(m->index(row, col), Qt::ForegroundRole);
    const QColor text_colour = fg.isValid() ? fg.value<QBrush>().color() : w->Grid()->palette().color(QPalette::Text);
    EXPECT_GE(Contrast(back, text_colour), 4.5) << text_colour.name().toStdString();
  }
}

TEST_F(WindowWithExam, SuspectKeysShowANoteBelowTheObjectiveItems) {
  auto* page = Fw().FindPageAs<ObjectiveItemsPage>(kPageObjective);
  ASSERT_NE(page, nullptr);
  auto* w = dynamic_cast<ObjectiveItemsPageWidget*>(app_->Window().PageWidgetFor(kPageObjective));
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Fw().ExecuteCommand(Command::Grade));
  QApplication::processEvents();
  // The example exam has no suspect key, so the note starts hidden and its later appearance comes
  // from the mark set below.
  EXPECT_FALSE(w->SuspectNote()->isVisibleTo(w));
  // A copy, so planting a suspicion in it leaves the session's own run as it was.
  ObjectiveAnalysis analysis = Fw().Session().LatestRun()->objective_items;
  ASSERT_FALSE(analysis.items.empty());
  // The answer "C" and the count 9 are the parts that come back in the note as 高分组答 C 9 人.
  analysis.items[0].suspicion = {true, 3, "C", 9};
  page->MarkSuspectKeys(analysis);
  // The marks went straight to the page, so the change is announced by hand. The widget is checked
  // right after, with no event loop turn between.
  Fw().Session().NotifyChanged(SessionChange::kStatistics);
  EXPECT_TRUE(w->SuspectNote()->isVisibleTo(w));
  EXPECT_EQ(w->SuspectNote()->text().toStdString(), page->SuspectKeyNote());
  EXPECT_NE(page->SuspectKeyNote().find("高分组答 C 9 人"), std::string::npos) << page->SuspectKeyNote();
}

// One student rises from 80.00 to 85.50, shown as +5.50, and the other stays at 90.00, so changed
// is 1 for two rows. All cells are ready-made texts.
RescoreComparison TwoStudents() {
  RescoreComparison c;
  c.changed = 1;
  c.rows = {{"2024001", "80.00", "85.50", "+5.50", "2", "1"}, {"2024002", "90.00", "90.00", "0.00", "1", "2"}};
  return c;
}

// The dialog is tested without the main window: clipboard, file chooser and messages go through
// the scripted services it is given.
TEST(RescoreDialogTest, ShowsTheRowsAndCopiesAndSavesThem) {
  testing::ScriptedUi ui;
  const RescoreComparison comparison = TwoStudents();
  testing::ScratchFolder dir;
  RescoreDialog dlg("1 名学生的总分发生变化 (共 2 名学生)", comparison, ui, dir.Path());
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("重新评分对比"));
  EXPECT_EQ(dlg.Summary()->text(), QStringLiteral("1 名学生的总分发生变化 (共 2 名学生)"));
  QAbstractItemModel* m = dlg.Table()->model();
  ASSERT_EQ(m->rowCount(), 2);
  ASSERT_EQ(m->columnCount(), 6);
  const char* headings[] = {"考号", "原总分", "新总分", "变化", "原名次", "新名次"};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(m->headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(headings[c]));
  EXPECT_EQ(m->data(m->index(0, 3)).toString(), QStringLiteral("+5.50"));
  EXPECT_EQ(m->data(m->index(1, 5)).toString(), QStringLiteral("2"));
  EXPECT_EQ(dlg.CopyButton()->text(), QStringLiteral("复制"));
  EXPECT_EQ(dlg.SaveButton()->text(), QStringLiteral("保存为表格..."));
  EXPECT_EQ(dlg.CloseButton()->text(), QStringLiteral("关闭"));

  EXPECT_EQ(dlg.CopyButton()->shortcut(), QKeySequence(QKeySequence::Copy));
  dlg.CopyButton()->click();
  EXPECT_EQ(ui.clipboard, RescoreTableTsv(comparison));
  // Cuts the text at the first line end, which must be CR LF, to check the heading row by its
  // literal words. The comparison above relies on RescoreTableTsv for both sides.
  EXPECT_EQ(ui.clipboard.substr(0, ui.clipboard.find("\r\n")), "考号\t原总分\t新总分\t变化\t原名次\t新名次");

  // Queued before the click, because an empty queue would act as a cancelled chooser and no file
  // would be written.
  ui.files = {dir.File("对比.xlsx")};
  dlg.SaveButton()->click();
  ASSERT_EQ(ui.choosers.size(), 1u);
  EXPECT_EQ(ui.choosers[0].initial_folder, dir.Path());
  EXPECT_TRUE(std::filesystem::exists(dir.File("对比.xlsx")));
  // A successful save is silent.
  EXPECT_TRUE(ui.messages.empty());

  dlg.show();
  dlg.CloseButton()->click();
  // A dialog's result starts as Rejected, so Accepted can only come from the click on 关闭.
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// With an answering person set, the call is passed on with its summary, rows and folder intact.
// The folder is only handed over as text here, so /exams need not exist.
TEST(RescoreDialogTest, TheWindowsServicesHandTheComparisonToTheAnsweringPerson) {
  testing::ScriptedUi person;
  QtUiServices services(&person);
  services.ShowRescoreComparison("没有学生的总分发生变化 (共 2 名学生)", TwoStudents(), "/exams");
  ASSERT_EQ(person.rescore_comparisons.size(), 1u);
  EXPECT_EQ(person.rescore_comparisons[0].summary, "没有学生的总分发生变化 (共 2 名学生)");
  EXPECT_EQ(person.rescore_comparisons[0].comparison.rows.size(), 2u);
  EXPECT_EQ(person.rescore_comparisons[0].save_folder, "/exams");
}

}  // namespace
}  // namespace vorn
