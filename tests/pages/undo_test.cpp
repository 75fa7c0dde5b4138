// Undo and redo of the grids' edits through the framework's 撤销 and 重做: every operation puts
// back every text and the students' names and classes, a redo gives the edit again, the
// stacks are dropped when another exam comes or a grid changed behind their back; the
// paste's growth question and its notices of what it could not place.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exam/answer_table.h"
#include "pages/answer_entry_page.h"
#include "pages/command_tables.h"
#include "pages/grading_page.h"
#include "pages/page_framework.h"
#include "pages/paper_setup_page.h"
#include "pages/workspace.h"
#include "support/exam_pages.h"
#include "pages/exam_test_util.h"
#include "support/grading_fixture.h"
#include "support/scripted_ui.h"

namespace vorn {
namespace {

using testing::AddRow;
using testing::FillDefinition;
using testing::ScriptedUi;

// Every text of the answer table, then the names and classes beside it.
std::vector<std::string> Snapshot(const GridTable& t, const std::vector<StudentAttributes>& students) {
  std::vector<std::string> out;
  for (int r = 0; r < t.GetRowCount(); ++r) {
    for (int c = 0; c < t.GetColumnCount(); ++c) out.push_back(t.GetItemText(r, c));
    out.push_back("|");
  }
  for (const StudentAttributes& s : students) out.push_back(s.name + "/" + s.class_name);
  return out;
}

// A document with every page, two objective items and one subjective item, three students
// with names and classes, the grading page in front.
struct Doc {
  Doc() {
    CreateAllPages(fw_);
    grading_ = fw_.FindPageAs<GradingPage>(kPageGrading);
    FillDefinition(d_, {{"1", "1", "A", "2", "4"}, {"1", "2", "B", "2", "4"}}, {{"2", "1", "10"}});
    grading_->ApplyItemLayout(d_.ObjectiveItems(), d_.SubjectiveItems(), testing::TypesOf(d_));
    AddRow(Table(), {"101", "A", "B", "5"});
    AddRow(Table(), {"102", "C", "", "7"});
    AddRow(Table(), {"103", "", "D", "9"});
    fw_.Session().Students() = {{"张三", "一班"}, {"李四", "二班"}, {"王五", "一班"}};
    fw_.ActivatePage(kPageGrading);
  }
  GridTable& Table() { return grading_->AnswerTable(); }
  std::vector<std::string> Now() { return Snapshot(Table(), fw_.Session().Students()); }

  ScriptedUi ui_;
  PageFramework fw_{ui_};
  GradingPage* grading_ = nullptr;
  PaperDefinition d_;
};

class UndoTest : public ::testing::Test, public Doc {};

TEST_F(UndoTest, EveryOperationIsUndoneWholeAndRedoneAsItWas) {
  struct Case {
    const char* name;
    std::function<void(Doc&)> run;
  };
  const Case cases[] = {
      {"cell edit", [](Doc& t) { ASSERT_TRUE(t.grading_->EditCell(t.Table(), 5, 2, "ab")); }},
      {"paste inside",
       [](Doc& t) {
         t.Table().SetSelectedRange({4, 1, 4, 1});
         t.ui_.clipboard = "D\tD\t1\r\nA\tA\t2\r\n";
         ASSERT_TRUE(t.fw_.ExecuteCommand(Command::Paste));
       }},
      {"paste that appends students",
       [](Doc& t) {
         t.Table().SetSelectedRange({6, 0, 6, 0});
         t.ui_.clipboard = "201\tA\r\n202\tB\r\n203\tC\r\n";
         ASSERT_TRUE(t.fw_.ExecuteCommand(Command::Paste));  // 是 by default
         ASSERT_EQ(t.Table().GetRowCount(), 9);
       }},
      {"cut",
       [](Doc& t) {
         t.Table().SetSelectedRange({4, 1, 6, 3});
         ASSERT_TRUE(t.fw_.ExecuteCommand(Command::Cut));
       }},
      {"insert rows",
       [](Doc& t) {
         t.ui_.row_counts = {2};
         ASSERT_TRUE(t.fw_.ExecuteCommand(Command::InsertRows));
         ASSERT_EQ(t.Table().GetRowCount(), 9);
       }},
      {"delete rows",
       [](Doc& t) {
         t.Table().SetSelectedRange({4, 1, 5, 1});
         t.ui_.answers = {MsgResult::kYes};
         ASSERT_TRUE(t.fw_.ExecuteCommand(Command::DeleteRows));
         ASSERT_EQ(t.Table().GetRowCount(), 5);
         ASSERT_EQ(t.fw_.Session().Students().size(), 1u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc;  // a fresh document each time
    auto& fw_ = doc.fw_;
    auto Now = [&] { return doc.Now(); };
    const std::vector<std::string> before = Now();
    EXPECT_FALSE(fw_.IsCommandEnabled(Command::Undo));
    c.run(doc);
    const std::vector<std::string> after = Now();
    ASSERT_NE(after, before);
    ASSERT_TRUE(fw_.IsCommandEnabled(Command::Undo));
    EXPECT_FALSE(fw_.IsCommandEnabled(Command::Redo));
    const std::uint64_t revision = fw_.Session().AnswersRevision();
    ASSERT_TRUE(fw_.ExecuteCommand(Command::Undo));
    EXPECT_EQ(Now(), before);
    // The session sees a change of its answers, so results marked before are stale.
    EXPECT_NE(fw_.Session().AnswersRevision(), revision);
    EXPECT_FALSE(fw_.IsCommandEnabled(Command::Undo));
    ASSERT_TRUE(fw_.IsCommandEnabled(Command::Redo));
    ASSERT_TRUE(fw_.ExecuteCommand(Command::Redo));
    EXPECT_EQ(Now(), after);
    ASSERT_TRUE(fw_.ExecuteCommand(Command::Undo));
    EXPECT_EQ(Now(), before);
  }
}

TEST_F(UndoTest, StepsGoBackInOrderAndANewEditDropsTheRedo) {
  const auto start = Now();
  grading_->EditCell(Table(), 4, 1, "B");
  const auto one = Now();
  grading_->EditCell(Table(), 4, 2, "C");
  Table().SetFocusCell(6, 3);
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Undo));
  EXPECT_EQ(Now(), one);
  EXPECT_EQ(Table().GetFocusCell(), (CellId{4, 2})) << "the cursor shows what came back";
  grading_->EditCell(Table(), 6, 3, "1");
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::Redo));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Undo));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Undo));
  EXPECT_EQ(Now(), start);
  EXPECT_FALSE(fw_.ExecuteCommand(Command::Undo));  // nothing left: disabled
}

TEST_F(UndoTest, RefusedEditsAreNotSteps) {
  // The roster's examination numbers are read-only; a refused edit leaves nothing to undo.
  grading_->ShowRoster(true);
  EXPECT_FALSE(grading_->EditCell(grading_->RosterTable(), 1, 0, "999"));
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::Undo));
  // A name typed on the roster goes into the session, and back out with undo.
  ASSERT_TRUE(grading_->EditCell(grading_->RosterTable(), 2, 1, "赵六"));
  EXPECT_EQ(fw_.Session().Students()[1].name, "赵六");
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Undo));
  EXPECT_EQ(fw_.Session().Students()[1].name, "李四");
  EXPECT_EQ(grading_->RosterTable().GetItemText(2, 1), "李四");
}

TEST_F(UndoTest, AChangeTheStackDidNotSeeDropsIt) {
  grading_->EditCell(Table(), 4, 1, "B");
  ASSERT_TRUE(fw_.IsCommandEnabled(Command::Undo));
  Table().SetItemText(4, 1, "D");  // an import, a submit: not an edit of this grid
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::Undo));
  EXPECT_EQ(grading_->Undo().UndoSteps(), 0u);
  EXPECT_EQ(Table().GetItemText(4, 1), "D");

  grading_->EditCell(Table(), 4, 1, "A");
  Table().DeleteRow(6);
  grading_->EditCell(Table(), 4, 1, "C");
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Undo));
  // The step before the deleted row still shows its cell, so it may run; row counts of row
  // steps are checked the same way.
  EXPECT_EQ(Table().GetItemText(4, 1), "A");
  ui_.row_counts = {1};
  fw_.ExecuteCommand(Command::InsertRows);
  Table().DeleteRow(4);
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::Undo));
}

TEST_F(UndoTest, TheDepthIsCappedAtAHundredSteps) {
  for (int i = 0; i < 130; ++i) grading_->EditCell(Table(), 4, 3, std::to_string(i));
  EXPECT_EQ(grading_->Undo().UndoSteps(), UndoStack::kMaxSteps);
  int undone = 0;
  while (fw_.ExecuteCommand(Command::Undo)) ++undone;
  EXPECT_EQ(undone, 100);
  EXPECT_EQ(Table().GetItemText(4, 3), "29");
}

TEST_F(UndoTest, ALargeDeleteComesBackWhole) {
  // 65,535 students; the deleted rows are moved into the step and back.
  Table().BeginUpdate();
  for (int i = 0; i < 65532; ++i) AddRow(Table(), {std::to_string(1000 + i), "A", "B", "long answer text"});
  Table().EndUpdate();
  ASSERT_EQ(StudentCount(Table()), 65535);
  const std::string last = Table().GetItemText(Table().GetRowCount() - 1, 0);
  Table().SetSelectedRange({4, 0, Table().GetRowCount() - 1, 0});
  ui_.answers = {MsgResult::kYes};
  ASSERT_TRUE(fw_.ExecuteCommand(Command::DeleteRows));
  ASSERT_EQ(StudentCount(Table()), 0);
  EXPECT_TRUE(fw_.Session().Students().empty());
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Undo));
  ASSERT_EQ(StudentCount(Table()), 65535);
  EXPECT_EQ(Table().GetItemText(Table().GetRowCount() - 1, 0), last);
  EXPECT_EQ(Table().GetItemText(Table().GetRowCount() - 1, 3), "long answer text");
  EXPECT_EQ(fw_.Session().Students()[2].name, "王五");
}

TEST_F(UndoTest, OlderStepsHoldingTooManyCellsAreForgotten) {
  // A delete of more cells than the steps behind the latest may hold: it stays while it is the
  // latest step, and goes when the next one comes.
  const int students = static_cast<int>(UndoStack::kMaxHeldCells / 4) + 10;
  Table().BeginUpdate();
  for (int i = 0; i < students; ++i) AddRow(Table(), {"9", "A", "B", "1"});
  Table().EndUpdate();
  grading_->EditCell(Table(), 4, 1, "C");
  Table().SetSelectedRange({7, 0, Table().GetRowCount() - 1, 0});
  ui_.answers = {MsgResult::kYes};
  ASSERT_TRUE(fw_.ExecuteCommand(Command::DeleteRows));
  EXPECT_EQ(grading_->Undo().UndoSteps(), 2u);
  grading_->EditCell(Table(), 4, 2, "D");
  EXPECT_EQ(grading_->Undo().UndoSteps(), 1u) << "the delete and everything before it are forgotten";
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Undo));
  EXPECT_EQ(Table().GetItemText(4, 2), "B");
  EXPECT_EQ(StudentCount(Table()), 3);
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::Undo));
}

TEST_F(UndoTest, PasteBelowTheLastStudentAsksToAppend) {
  struct Case {
    MsgResult answer;
    int rows;                        // the table's rows afterwards
    std::vector<std::string> last;   // its last row
  };
  const Case cases[] = {
      {MsgResult::kYes, 9, {"105", "", "", "3"}},  // numbered on, the block fills the rest
      {MsgResult::kNo, 7, {"103", "", "D", "1"}},  // what fits, nothing more said
  };
  for (const Case& c : cases) {
    Doc doc;
    auto& ui_ = doc.ui_;
    auto& fw_ = doc.fw_;
    auto Table = [&]() -> GridTable& { return doc.Table(); };
    Table().SetSelectedRange({6, 3, 6, 3});
    ui_.clipboard = "1\r\n2\r\n3\r\n";
    ui_.answers = {c.answer};
    ASSERT_TRUE(fw_.ExecuteCommand(Command::Paste));
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text, "粘贴的数据比下面的行多2行，是否添加2个学生?");
    EXPECT_EQ(ui_.messages[0].default_button, MsgResult::kYes);
    EXPECT_EQ(ui_.messages[0].icon, MsgIcon::kQuestion);
    ASSERT_EQ(Table().GetRowCount(), c.rows);
    EXPECT_EQ(testing::RowTexts(Table(), c.rows - 1), c.last);
  }
}

TEST_F(UndoTest, WhatAPasteCannotPlaceIsSaid) {
  // Wider than the items: the columns that fit are pasted, the rest named.
  Table().SetSelectedRange({4, 2, 4, 2});
  ui_.clipboard = "A\t1\tx\ty\r\n";
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Paste));
  EXPECT_EQ(testing::RowTexts(Table(), 4), (std::vector<std::string>{"101", "A", "A", "1"}));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "粘贴的数据比题目多2列，多出的列未粘贴");
  EXPECT_EQ(ui_.messages[0].icon, MsgIcon::kInformation);

  // A grid that takes no new rows (the roster) says how many rows it cut.
  ui_.messages.clear();
  grading_->ShowRoster(true);
  grading_->RosterTable().SetSelectedRange({3, 1, 3, 1});
  ui_.clipboard = "甲\r\n乙\r\n丙\r\n";
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Paste));
  EXPECT_EQ(fw_.Session().Students()[2].name, "甲");
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "粘贴的数据比下面的行多2行，多出的行未粘贴");
  EXPECT_EQ(grading_->RosterTable().GetRowCount(), 4);
}

TEST_F(UndoTest, OnlyPagesWithEditableGridsOfferUndo) {
  grading_->EditCell(Table(), 4, 1, "B");
  fw_.ActivatePage(kPageStatistics);
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::Undo));
  CommandState state;
  EXPECT_FALSE(fw_.QueryCommand(Command::Redo, state));
  // Each page keeps its own steps.
  fw_.ActivatePage(kPageSetup);
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::Undo));
  fw_.ActivatePage(kPageGrading);
  EXPECT_TRUE(fw_.IsCommandEnabled(Command::Undo));
}

// The setup page: an edit of a group's item count rebuilds the item table; its undo runs the
// same reaction, so the item table and the totals come back too.
TEST(SetupUndo, AGroupEditIsUndoneWithItsRebuiltItems) {
  testing::SetupPage s;
  s.Type(PaperSetupPage::Field::kObjectiveGroupCount, "1");
  ASSERT_TRUE(s.Edit(s.objective_groups(), 1, kGroupItemCountCol, "2"));
  ASSERT_TRUE(s.Edit(s.objective_items(), 1, kObjScoreCol, "3"));
  const int items = s.objective_items().GetRowCount();
  const std::string total = s.page->FieldText(PaperSetupPage::Field::kObjectiveTotal);
  ASSERT_TRUE(s.Edit(s.objective_groups(), 1, kGroupItemCountCol, "5"));
  ASSERT_EQ(s.objective_items().GetRowCount(), 6);
  ASSERT_TRUE(s.fw.ExecuteCommand(Command::Undo));
  EXPECT_EQ(s.objective_groups().GetItemText(1, kGroupItemCountCol), "2");
  EXPECT_EQ(s.objective_items().GetRowCount(), items);
  ASSERT_TRUE(s.fw.ExecuteCommand(Command::Undo));
  EXPECT_NE(s.page->FieldText(PaperSetupPage::Field::kObjectiveTotal), total);
  ASSERT_TRUE(s.fw.ExecuteCommand(Command::Redo));
  EXPECT_EQ(s.page->FieldText(PaperSetupPage::Field::kObjectiveTotal), total);
}

// The entry form: undo runs the field check again, so a mark of an invalid value goes with it;
// a paste past the last field says how many values it could not place.
TEST(EntryUndo, TheFieldChecksFollowUndoAndRedo) {
  ScriptedUi ui;
  PageFramework fw{ui};
  fw.AddPage(std::make_unique<AnswerEntryPage>(fw));
  fw.AddPage(std::make_unique<GradingPage>(fw));
  fw.InitializePages();
  auto* entry = fw.FindPageAs<AnswerEntryPage>(kPageEntry);
  PaperDefinition d;
  FillDefinition(d, {{"1", "1", "A", "2", "4"}}, {{"1", "2", "8"}});
  entry->SetupFromDefinition(d.ObjectiveItems(), d.SubjectiveItems(), testing::InfoOf(d));
  fw.ActivatePage(kPageEntry);
  GridTable& form = entry->Form();
  ASSERT_EQ(form.GetRowCount(), 4);

  form.SetSelectedRange({2, 3, 2, 3});
  ui.clipboard = "e\r\n9\r\n1\r\n";
  ASSERT_TRUE(fw.ExecuteCommand(Command::Paste));
  EXPECT_EQ(form.GetItemText(2, 0), "*001-001");
  EXPECT_EQ(form.GetItemText(3, 0), "*001-002");  // 9 of 8
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "粘贴的数据比下面的行多1行，多出的行未粘贴");
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::kInformation);

  ASSERT_TRUE(fw.ExecuteCommand(Command::Undo));
  EXPECT_EQ(form.GetItemText(2, 3), "");
  EXPECT_EQ(form.GetItemText(3, 3), "");
  EXPECT_EQ(form.GetItemText(2, 0), "001-001");
  EXPECT_EQ(form.GetItemText(3, 0), "001-002");
  EXPECT_EQ(form.GetItemBkColour(3, 3), kDefaultColour);
  ASSERT_TRUE(fw.ExecuteCommand(Command::Redo));
  EXPECT_EQ(form.GetItemText(3, 0), "*001-002");
  EXPECT_EQ(form.GetItemText(2, 3), "E");
}

class UndoLoadTest : public testing::ExamPagesTest {
 protected:
  UndoLoadTest() : ExamPagesTest("undo-load") {}
};

TEST_F(UndoLoadTest, LoadingAnExamClearsEveryStack) {
  auto* setup = fw_.FindPageAs<PaperSetupPage>(kPageSetup);
  auto* grading = fw_.FindPageAs<GradingPage>(kPageGrading);
  ASSERT_TRUE(setup->LoadExamWorkbook(testing::kSmallExam));
  GridTable& answers = grading->AnswerTable();
  ASSERT_GT(StudentCount(answers), 0);
  ASSERT_TRUE(grading->EditCell(answers, kAnswerHeaderRows, 1, "D"));
  ASSERT_TRUE(setup->EditCell(setup->Definition().SubjectiveItems(), 1, kSubScoreCol, "9"));
  ASSERT_EQ(grading->Undo().UndoSteps(), 1u);
  ASSERT_EQ(setup->Undo().UndoSteps(), 1u);
  ASSERT_TRUE(setup->LoadExamWorkbook(testing::kSmallExam));
  EXPECT_EQ(grading->Undo().UndoSteps(), 0u);
  EXPECT_EQ(setup->Undo().UndoSteps(), 0u);
  fw_.ActivatePage(kPageGrading);
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::Undo));
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

TEST(UndoCommands, KeysAndMenuEntries) {
  struct Case {
    unsigned modifiers;
    char key;
    Command command;
  };
  const Case cases[] = {
      {kModCtrl, 'Z', Command::Undo},
      {kModCtrl, 'Y', Command::Redo},
      {kModCtrl | kModShift, 'Z', Command::Redo},
  };
  for (const Case& c : cases) {
    int bound = 0;
    for (const Accelerator& a : Accelerators())
      if (a.modifiers == c.modifiers && a.key == c.key) {
        ++bound;
        EXPECT_EQ(a.command, c.command) << c.key;
      }
    EXPECT_EQ(bound, 1) << c.key;
  }
  const Menu& edit = MainMenu()[1];
  ASSERT_EQ(edit.title, "编辑(&E)");
  ASSERT_GE(edit.entries.size(), 2u);
  EXPECT_EQ(edit.entries[0].command, Command::Undo);
  EXPECT_EQ(edit.entries[0].text, "撤销(&U)\tCtrl+Z");
  EXPECT_EQ(edit.entries[1].command, Command::Redo);
  EXPECT_EQ(edit.entries[1].text, "重做(&R)\tCtrl+Y");
  EXPECT_NE(StringsFor(Command::Undo).prompt.find("100"), std::string::npos);
}

}  // namespace
}  // namespace vorn
