// 考试设置 in the window: the form follows the window's size (every field on screen at
// 1366 x 768, wider grids at 1600), Tab walks it top to bottom, the 评分规则 table edits the
// session's rules through its list of rule words, and the 低分线 field.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "exam/scoring_rules.h"
#include "pages/page_framework.h"
#include "pages/paper_setup_page.h"
#include "support/scripted_ui.h"
#include "ui/desktop_app.h"
#include "ui/grid_view.h"
#include "ui/main_window.h"
#include "ui/setup_page_widget.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Field = PaperSetupPage::Field;
using SetupGrid = PaperSetupPage::SetupGrid;

const std::string kSmallExam = std::string(VORN_TEST_DATA) + "/fixtures/exam-small.xls";

void Flush() {
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

class SetupFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::temp_directory_path() / ("vorn-setup-form-" + std::to_string(::getpid()));
    fs::create_directories(work_);
    setenv("VORN_WORK_DIR", work_.c_str(), 1);
  }
  void Start(const std::string& exam = {}) {
    StartupOptions options;
    options.delete_scripts = false;
    options.exam_path = exam;
    app = std::make_unique<DesktopApp>(options, &ui);
    app->Start(0.02);
    Flush();
    Window().showNormal();
    Flush();
  }
  void TearDown() override {
    if (app) {
      ui.answers.clear();
      ui.answers.push_back(MsgResult::kNo);
      app.reset();
    }
    std::error_code ec;
    fs::remove_all(work_, ec);
  }
  void Resize(int w, int h) {
    Window().resize(w, h);
    Flush();
  }
  MainWindow& Window() { return app->Window(); }
  PaperSetupPage& Page() { return *app->Framework().FindPageAs<PaperSetupPage>(kPageSetup); }
  SetupPageWidget& Form() { return *static_cast<SetupPageWidget*>(Window().PageWidgetFor(kPageSetup)); }

  testing::ScriptedUi ui;
  std::unique_ptr<DesktopApp> app;
  fs::path work_;
};

// Every visible field and every grid, with a name for the messages.
std::vector<std::pair<std::string, QWidget*>> FormParts(SetupPageWidget& form) {
  std::vector<std::pair<std::string, QWidget*>> parts;
  for (const PaperSetupPage::FieldInfo& info : PaperSetupPage::FieldTable()) {
    if (!info.visible) continue;
    parts.emplace_back(info.label, form.FieldWidget(info.field));
  }
  for (SetupGrid g : {SetupGrid::kObjectiveGroups, SetupGrid::kObjectiveItems, SetupGrid::kSubjectiveGroups,
                      SetupGrid::kSubjectiveItems, SetupGrid::kRules})
    parts.emplace_back("grid " + std::to_string(static_cast<int>(g)), form.GridFor(g));
  return parts;
}

TEST_F(SetupFormTest, EveryFieldIsOnScreenAt1366x768AndTheGridsWidenAt1600) {
  Start(kSmallExam);
  Resize(1366, 768);
  SetupPageWidget& form = Form();
  QWidget* viewport = form.ScrollArea()->viewport();
  EXPECT_EQ(form.ScrollArea()->horizontalScrollBar()->maximum(), 0) << "the form scrolls sideways";
  const QRect visible = viewport->rect();
  std::map<std::string, int> widths_1366;
  for (const auto& [name, w] : FormParts(form)) {
    ASSERT_NE(w, nullptr) << name;
    EXPECT_TRUE(w->isVisibleTo(&Window())) << name;
    const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
    EXPECT_TRUE(visible.contains(r)) << name << " at " << r.x() << "," << r.y() << " " << r.width() << "x"
                                     << r.height() << " outside " << visible.width() << "x" << visible.height();
    // A label or edit cut down below its text would hide what it shows.
    if (auto* label = qobject_cast<QLabel*>(w)) {
      EXPECT_GE(r.width(), label->fontMetrics().horizontalAdvance(label->text())) << name;
    }
    widths_1366[name] = r.width();
  }

  Resize(1600, 1000);
  for (SetupGrid g : {SetupGrid::kObjectiveItems, SetupGrid::kSubjectiveItems, SetupGrid::kRules}) {
    const std::string name = "grid " + std::to_string(static_cast<int>(g));
    GridView* grid = form.GridFor(g);
    EXPECT_GT(grid->width(), widths_1366[name] + 40) << name;
    // Its columns take the width too: no blank band on the right of the cells.
    int columns = 0;
    for (int c = 0; c < grid->Model()->columnCount(); ++c) columns += grid->columnWidth(c);
    EXPECT_GE(columns, grid->viewport()->width() - 2) << name;
  }
}

// Where the keyboard focus is, as a step of the walk: a field's label, or a grid and its cell.
std::string FocusStep(SetupPageWidget& form) {
  QWidget* f = QApplication::focusWidget();
  for (const PaperSetupPage::FieldInfo& info : PaperSetupPage::FieldTable())
    if (f && f == form.FieldWidget(info.field)) return info.label;
  const std::pair<SetupGrid, const char*> grids[] = {
      {SetupGrid::kObjectiveGroups, "客观大题"}, {SetupGrid::kObjectiveItems, "客观小题"},
      {SetupGrid::kSubjectiveGroups, "主观大题"}, {SetupGrid::kSubjectiveItems, "主观小题"},
      {SetupGrid::kRules, "评分规则"}};
  for (const auto& [g, name] : grids) {
    GridView* grid = form.GridFor(g);
    if (f == grid) {
      const QModelIndex i = grid->currentIndex();
      return std::string(name) + " " + std::to_string(i.row()) + "," + std::to_string(i.column());
    }
  }
  return f ? "other: " + f->objectName().toStdString() : "none";
}

TEST_F(SetupFormTest, TabWalksTheFormTopToBottomSkippingReadOnlyFieldsAndLeavingGrids) {
  Start();
  Resize(1366, 768);
  // One objective group of two items; no subjective groups, no rules: those grids have no
  // cell to stop at.
  PaperSetupPage& page = Page();
  page.SetFieldText(Field::kObjectiveGroupCount, "1");
  page.EditCell(page.Definition().ObjectiveGroups(), 1, kGroupItemCountCol, "2");
  Flush();
  SetupPageWidget& form = Form();
  form.FieldEdit(Field::kObjectiveGroupCount)->setFocus(Qt::OtherFocusReason);
  Flush();

  const std::vector<std::string> expected = {
      "大题数:", "起始题号:",
      // group number and item count; the group total is computed
      "客观大题 1,0", "客观大题 1,1",
      // 小题号, 标准答案, 分值, 选项个数 of both items (the group column is fixed)
      "客观小题 1,1", "客观小题 1,2", "客观小题 1,3", "客观小题 1,4",
      "客观小题 2,1", "客观小题 2,2", "客观小题 2,3", "客观小题 2,4",
      "大题数:", "起始题号:",
      // 直方图段数 is read-only
      "直方图成绩间隔:", "及格线:", "优秀线:", "低分线:", "主观题统计分段数量:"};
  std::vector<std::string> walked = {FocusStep(form)};
  for (std::size_t i = 1; i < expected.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    Flush();
    walked.push_back(FocusStep(form));
  }
  EXPECT_EQ(walked, expected);

  // Backwards from the subjective 大题数 into the last cell of the objective items, and on up.
  form.FieldEdit(Field::kSubjectiveGroupCount)->setFocus(Qt::OtherFocusReason);
  Flush();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  Flush();
  EXPECT_EQ(FocusStep(form), "客观小题 2,4");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  Flush();
  EXPECT_EQ(FocusStep(form), "客观小题 2,3");

  // Tab in a cell editor at the grid's last cell ends the edit and leaves the grid too.
  GridView* items = form.GridFor(SetupGrid::kObjectiveItems);
  const QModelIndex last = items->Model()->index(2, kObjOptionsCol);
  items->setFocus(Qt::OtherFocusReason);
  items->setCurrentIndex(last);
  items->edit(last);
  Flush();
  ASSERT_TRUE(items->HasOpenEditor());
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(editor, nullptr);
  auto* line = qobject_cast<QLineEdit*>(editor);
  ASSERT_NE(line, nullptr);
  line->setText(QStringLiteral("5"));
  QTest::keyClick(editor, Qt::Key_Tab);
  Flush();
  EXPECT_FALSE(items->HasOpenEditor());
  EXPECT_EQ(page.Definition().ObjectiveItems().GetItemText(2, kObjOptionsCol), "5");
  EXPECT_EQ(FocusStep(form), "大题数:");
  EXPECT_EQ(QApplication::focusWidget(), form.FieldEdit(Field::kSubjectiveGroupCount));

  // A rule row makes the rules table a stop, between the subjective side and the settings.
  form.GridFor(SetupGrid::kRules)->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(Window().RunCommand(Command::InsertRows));
  form.FieldEdit(Field::kSubjectiveStartNumber)->setFocus(Qt::OtherFocusReason);
  Flush();
  std::vector<std::string> steps;
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    Flush();
    steps.push_back(FocusStep(form));
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"评分规则 1,0", "评分规则 1,1", "评分规则 1,2", "评分规则 1,3",
                                             "直方图成绩间隔:", "及格线:"}));
}

TEST_F(SetupFormTest, RulesTableTakesItsRuleFromTheListAndRefusesABadPartialScore) {
  Start(kSmallExam);
  Resize(1366, 768);
  SetupPageWidget& form = Form();
  GridView* grid = form.GridFor(SetupGrid::kRules);
  grid->setFocus(Qt::OtherFocusReason);
  Flush();
  Window().UpdateCommandStates();
  EXPECT_FALSE(Window().Action(Command::DeleteRows)->isEnabled());
  ASSERT_TRUE(Window().Action(Command::InsertRows)->isEnabled());
  ASSERT_TRUE(Window().RunCommand(Command::InsertRows));
  Flush();
  ASSERT_EQ(grid->Model()->rowCount(), 2);
  const GridTable& rules = Page().RulesGrid();
  ASSERT_TRUE(grid->Model()->setData(grid->Model()->index(1, 0), QStringLiteral("1-2")));

  // 规则 opens a list of the five words; choosing one ends the edit.
  const QModelIndex rule_cell = grid->Model()->index(1, static_cast<int>(RuleColumn::kRule));
  grid->setCurrentIndex(rule_cell);
  grid->edit(rule_cell);
  Flush();
  auto* combo = grid->findChild<QComboBox*>();
  ASSERT_NE(combo, nullptr);
  QStringList words;
  for (int i = 0; i < combo->count(); ++i) words << combo->itemText(i);
  EXPECT_EQ(words, (QStringList{"全对", "少选", "每选项", "送分", "作废"}));
  combo->setFocus(Qt::OtherFocusReason);
  Flush();
  Window().UpdateCommandStates();
  EXPECT_TRUE(Window().Action(Command::InsertRows)->isEnabled()) << "the list is part of the rules table";
  combo->setCurrentIndex(1);
  emit combo->activated(1);
  Flush();
  EXPECT_EQ(rules.GetItemText(1, static_cast<int>(RuleColumn::kRule)), "少选");
  EXPECT_TRUE(app->Framework().Session().Rules().Empty()) << "少选 without 部分分 is not in force";
  // Under the table the reason is spelled out.
  auto* hint = form.findChild<QLabel*>(QStringLiteral("rulesHint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(), QStringLiteral("评分规则第2行“部分分”：少选需要部分分"));

  // A 部分分 that is no number is refused with the message and leaves the cell as it was.
  const QModelIndex partial = grid->Model()->index(1, static_cast<int>(RuleColumn::kPartial));
  ui.messages.clear();
  EXPECT_FALSE(grid->Model()->setData(partial, QStringLiteral("1..5")));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("“部分分”：“1..5”不是不小于0的数"), std::string::npos) << ui.messages[0].text;
  EXPECT_EQ(rules.GetItemText(1, static_cast<int>(RuleColumn::kPartial)), "");

  EXPECT_TRUE(grid->Model()->setData(partial, QStringLiteral("0.5")));
  const ScoringRules& session = app->Framework().Session().Rules();
  ASSERT_EQ(session.rows.size(), 1u);
  EXPECT_EQ(session.rows[0].target.text, "001-002");
  EXPECT_EQ(session.rows[0].rule, ScoringRule::kSubset);
  EXPECT_FLOAT_EQ(session.rows[0].partial, 0.5f);
  Flush();
  EXPECT_EQ(hint->text(), QStringLiteral("插入行添加规则，删除行删去所选规则"));

  // 删除行 on the focused rule takes it out of the session again.
  grid->setCurrentIndex(grid->Model()->index(1, 0));
  ASSERT_TRUE(Window().RunCommand(Command::DeleteRows));
  EXPECT_TRUE(session.Empty());
}

TEST_F(SetupFormTest, LowScoreLineFieldShowsAndTakesTheValue) {
  Start(kSmallExam);
  SetupPageWidget& form = Form();
  QLineEdit* low = form.FieldEdit(Field::kLowScoreLine);
  ASSERT_NE(low, nullptr);
  EXPECT_FALSE(low->isReadOnly());
  EXPECT_EQ(low->text().toStdString(), app->Framework().Session().Settings().low_score_line);
  low->setFocus();
  low->selectAll();
  QTest::keyClicks(low, "3x5");  // the letter is refused as in the other line fields
  EXPECT_EQ(low->text(), QStringLiteral("35"));
  EXPECT_EQ(app->Framework().Session().Settings().low_score_line, "35");
  EXPECT_TRUE(Page().IsModified());
}

}  // namespace
}  // namespace vorn
