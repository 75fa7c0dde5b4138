// The entry page: the form built from the definition, the field checks with their marks and
// colours, and the submit with its messages, through the real pages and the page framework.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "pages/page_framework.h"
#include "pages/answer_entry_page.h"
#include "pages/grading_page.h"
#include "support/grading_fixture.h"
#include "support/scripted_ui.h"

namespace vorn {
namespace {

using testing::FillDefinition;
using testing::ScriptedUi;

// Sets up the entry page and the grading page over one definition, with a scripted user. Form rows
// are 0 headers, 1 number, 2 objective item, 3 subjective item, and values go into column 3. The
// members are public because the lambdas in SubmitRefusals reach them through an EntryPage
// reference, which protected access would not allow from the derived test class.
class EntryPage : public ::testing::Test {
 public:
  // The pages are added and initialised before they are looked up, and both are laid out before
  // the entry page becomes active. The framework owns the pages; input_ and grading_ only point at
  // them.
  void SetUp() override {
    fw_.AddPage(std::make_unique<AnswerEntryPage>(fw_));
    fw_.AddPage(std::make_unique<GradingPage>(fw_));
    fw_.InitializePages();
    input_ = fw_.FindPageAs<AnswerEntryPage>(kPageEntry);
    grading_ = fw_.FindPageAs<GradingPage>(kPageGrading);
    // 001-001 objective with 4 options, 001-002 subjective of 8 points.
    FillDefinition(d_, {{"1", "1", "A", "2", "4"}}, {{"1", "2", "8"}});
    Build(d_);
    fw_.ActivatePage(kPageEntry);
  }
  // Lays out the form and the answer table from the same definition, so their item keys agree.
  // Tests that need the two to differ call the two layout methods separately.
  void Build(const PaperDefinition& d) {
    input_->SetupFromDefinition(d.ObjectiveItems(), d.SubjectiveItems(), testing::InfoOf(d));
    grading_->ApplyItemLayout(d.ObjectiveItems(), d.SubjectiveItems(), testing::TypesOf(d));
  }
  GridTable& Form() { return input_->Form(); }
  GridTable& Table() { return grading_->AnswerTable(); }
  // Enters the text through EditCell, as a user's edit would, so that the field check runs and
  // sets the marks, colours and state the tests read.
  void Type(int row, const std::string& text) { input_->EditCell(Form(), row, 3, text); }
  void Fill(const std::string& number, const std::string& objective, const std::string& subjective) {
    Type(1, number);
    Type(2, objective);
    Type(3, subjective);
  }

  // Declared before fw_, which is constructed with it. Members are built in this order and
  // destroyed in reverse, so the user interface outlives the framework.
  ScriptedUi ui_;
  PageFramework fw_{ui_};
  AnswerEntryPage* input_ = nullptr;
  GradingPage* grading_ = nullptr;
  PaperDefinition d_;
};

TEST_F(EntryPage, FormRowsFollowTheItemKeys) {
  ASSERT_EQ(Form().GetRowCount(), 4);
  EXPECT_EQ(Form().GetFixedRowCount(), 1);
  EXPECT_EQ(Form().GetFixedColumnCount(), 3);
  EXPECT_EQ(testing::RowTexts(Form(), 0), (std::vector<std::string>{"题号", "主/客", "信息", "考 生 信 息"}));
  EXPECT_EQ(testing::RowTexts(Form(), 1), (std::vector<std::string>{"考号", "", "", ""}));
  EXPECT_EQ(testing::RowTexts(Form(), 2), (std::vector<std::string>{"001-001", "客", "4", ""}));
  EXPECT_EQ(testing::RowTexts(Form(), 3), (std::vector<std::string>{"001-002", "主", "8", ""}));
  // The item data of the value cell tells which kind of field the row holds. It is separate from
  // the item data of column 0, which holds the outcome of the last check.
  EXPECT_EQ(Form().GetItemData(1, 3), AnswerEntryPage::kNumberRow);
  EXPECT_EQ(Form().GetItemData(2, 3), AnswerEntryPage::kObjectiveRow);
  EXPECT_EQ(Form().GetItemData(3, 3), AnswerEntryPage::kSubjectiveRow);

  // Clearing removes the field rows but keeps the header row and the four columns.
  input_->ClearAnswerGrid();
  EXPECT_EQ(Form().GetRowCount(), 1);
  EXPECT_EQ(Form().GetColumnCount(), 4);
}

// Objective answers are stored in capitals, sorted and without repeats, even when invalid: "dab"
// becomes "ABD", and "a b" becomes " AB" because the space sorts first. With 4 options "C" is
// valid and "E" is not. Subjective scores keep their text and must be a number from 0 to 8, or
// empty.
TEST_F(EntryPage, FieldChecks) {
  struct Case {
    int row;
    const char* typed;
    const char* stored;
    bool valid;
  } cases[] = {
      {2, "dab", "ABD", true},  {2, "E", "E", false},     {2, "C", "C", true},
      {2, "", "", true},        {2, "aab", "AB", true},   {2, "a b", " AB", false},
      {2, "甲", "甲", false},   {3, "8.5", "8.5", false}, {3, "8", "8", true},
      {3, "-1", "-1", false},   {3, "7a", "7a", false},   {3, "", "", true},
      {3, "0.5", "0.5", true},  {3, "1.2.3", "1.2.3", false},
  };
  // The cases share one form, so a valid edit after an invalid one must also take back the star
  // and the colours left behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The counter runs on through the cases, so each one is judged by its difference: one beep for
    // an invalid value, none for a valid one.
    const int beeps = ui_.beeps;
    Type(c.row, c.typed);
    EXPECT_EQ(Form().GetItemText(c.row, 3), c.stored);
    // Column 0 carries the state of the row: 1 after a valid edit, -1 after an invalid one.
    EXPECT_EQ(Form().GetItemData(c.row, 0), c.valid ? 1 : -1);
    EXPECT_EQ(Form().GetItemBkColour(c.row, 3), c.valid ? kDefaultColour : kRed);
    EXPECT_EQ(Form().GetItemFgColour(c.row, 3), c.valid ? kDefaultColour : kWhite);
    const std::string key = c.row == 2 ? "001-001" : "001-002";
    EXPECT_EQ(Form().GetItemText(c.row, 0), c.valid ? key : "*" + key);
    EXPECT_EQ(ui_.beeps, beeps + (c.valid ? 0 : 1));
  }
}

// A second invalid edit must not add a second star, since a later valid edit takes away only one
// and would leave the key altered.
TEST_F(EntryPage, TwoInvalidEditsPutOneMark) {
  Type(2, "E");
  Type(2, "F");
  EXPECT_EQ(Form().GetItemText(2, 0), "*001-001");
  Type(2, "A");
  EXPECT_EQ(Form().GetItemText(2, 0), "001-001");
}

// The paper number "1*" is padded to "01*", so the key holds a star of its own. Only a star put in
// front by a failed check may be removed; stripping stars wherever they stand would damage the
// key.
TEST_F(EntryPage, AStarInsideTheKeyIsNoMark) {
  PaperDefinition d;
  FillDefinition(d, {{"1*", "1", "A", "2", "4"}}, {});
  Build(d);
  ASSERT_EQ(Form().GetItemText(2, 0), "01*-001");
  Type(2, "A");
  EXPECT_EQ(Form().GetItemText(2, 0), "01*-001");
  Type(2, "E");
  EXPECT_EQ(Form().GetItemText(2, 0), "*01*-001");
  Type(2, "B");
  EXPECT_EQ(Form().GetItemText(2, 0), "01*-001");
}

TEST_F(EntryPage, NumberRowMarksAnEmptyNumber) {
  Type(1, "2024");
  EXPECT_EQ(Form().GetItemData(1, 0), 1);
  Type(1, "");
  // An emptied number goes back to state 0, not -1. It gets the star but keeps the default
  // colours, unlike an invalid answer.
  EXPECT_EQ(Form().GetItemData(1, 0), 0);
  EXPECT_EQ(Form().GetItemText(1, 0), "*考号");
  EXPECT_EQ(Form().GetItemBkColour(1, 3), kDefaultColour);
  Type(1, "2025");
  EXPECT_EQ(Form().GetItemText(1, 0), "考号");
}

TEST_F(EntryPage, PastedValuesAreCheckedLikeTypedOnes) {
  // One selected cell is enough: the two clipboard lines fill rows 2 and 3, going past the
  // selection. Each value is checked by the rule of its own row.
  Form().SetSelectedRange({2, 3, 2, 3});
  ui_.clipboard = "e\r\n9\r\n";
  ASSERT_TRUE(fw_.ExecuteCommand(Command::Paste));
  EXPECT_EQ(Form().GetItemText(2, 0), "*001-001");
  EXPECT_EQ(Form().GetItemText(3, 0), "*001-002");  // 9 of 8
  EXPECT_EQ(Form().GetItemText(2, 3), "E");
}

TEST_F(EntryPage, SubmitWritesTheStudentAndEmptiesTheForm) {
  Fill("2024001", "ab", "7.5");
  ASSERT_TRUE(fw_.ExecuteCommand(Command::SubmitStudent));
  EXPECT_TRUE(ui_.messages.empty());
  // The answer table starts with four header rows, so the first student lands in row 4.
  ASSERT_EQ(Table().GetRowCount(), 5);
  EXPECT_EQ(testing::RowTexts(Table(), 4), (std::vector<std::string>{"2024001", "AB", "7.5"}));
  // Emptying the form resets the check states as well as the texts; otherwise the next student
  // would start with the outcomes of this one.
  for (int r = 1; r < 4; ++r) {
    EXPECT_EQ(Form().GetItemText(r, 3), "");
    EXPECT_EQ(Form().GetItemData(r, 0), 0);
  }
  // The focus returns to the number field and the selection is dropped, so the next student can be
  // typed straight away.
  EXPECT_EQ(Form().GetFocusCell(), (CellId{1, 3}));
  EXPECT_FALSE(Form().GetSelectedCellRange().IsValid());
  EXPECT_EQ(ui_.statuses, (std::vector<std::string>{"已提交 2024001，共 1 人"}));
}

// The third case fixes the order of the checks: with both an empty number and an invalid answer,
// the number is reported. A form that was never built has no number row and gets the same message.
TEST_F(EntryPage, SubmitRefusals) {
  struct Case {
    const char* name;
    // The lambdas capture nothing and get the fixture as an argument, so the table can be read
    // apart from the running test.
    std::function<void(EntryPage&)> prepare;
    const char* text;
  } cases[] = {
      {"empty number", [](EntryPage& p) { p.Fill("", "A", "3"); }, "考号为空, 请录入"},
      {"invalid field", [](EntryPage& p) { p.Fill("1", "E", "3"); }, "部分字段录入有误, 请先改正"},
      {"invalid field with empty number", [](EntryPage& p) { p.Fill("", "E", "3"); },
       "考号为空, 请录入"},
      {"form not built", [](EntryPage& p) { p.input_->ClearAnswerGrid(); }, "考号为空, 请录入"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cuts the answer table back to its header rows, so the row count checked at the end belongs
    // to this case alone.
    Table().SetRowCount(4);
    Build(d_);  // a fresh form per case
    ui_.messages.clear();
    c.prepare(*this);
    EXPECT_FALSE(input_->Submit());
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text, c.text);
    EXPECT_EQ(ui_.messages[0].caption, "非法录入");
    EXPECT_EQ(ui_.messages[0].icon, MsgIcon::kError);
    EXPECT_EQ(Table().GetRowCount(), 4);
    EXPECT_TRUE(ui_.statuses.empty());  // nothing submitted, nothing claimed
  }
}

TEST_F(EntryPage, EmptyFieldAsksWithYesAsDefault) {
  Fill("7", "", "3");
  // Scripts one answer only. Once it is used up, the scripted user takes the default button, which
  // the second Submit below relies on.
  ui_.answers = {MsgResult::kNo};
  EXPECT_FALSE(input_->Submit());
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "部分字段录入为空, 是否继续");
  EXPECT_EQ(ui_.messages[0].caption, "空录入");
  EXPECT_EQ(ui_.messages[0].icon, MsgIcon::kQuestion);
  EXPECT_EQ(ui_.messages[0].buttons, MsgButtons::kYesNo);
  EXPECT_EQ(ui_.messages[0].default_button, MsgResult::kYes);
  EXPECT_EQ(Table().GetRowCount(), 4);
  EXPECT_EQ(Form().GetItemText(1, 3), "7");  // the form is kept

  // The form kept its values after the No, so the same entry can be submitted again without
  // typing. The empty objective answer arrives in the table as an empty cell.
  EXPECT_TRUE(input_->Submit());  // the default answer goes on
  EXPECT_EQ(testing::RowTexts(Table(), 4), (std::vector<std::string>{"7", "", "3"}));
}

TEST_F(EntryPage, ExistingNumberAsksBeforeOverwriting) {
  Fill("7", "A", "3");
  ASSERT_TRUE(input_->Submit());
  Table().SetItemFgColour(4, 1, kDarkRed);  // a colour of grading

  Fill("7", "B", "4");
  ui_.messages.clear();
  // No answer is scripted, so the default applies. Here it is No, unlike the question about empty
  // fields, because going on would replace data already stored.
  EXPECT_FALSE(input_->Submit());  // default No
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "已经存在此学生信息, 是否覆盖?");
  EXPECT_EQ(ui_.messages[0].caption, "考号重复");
  EXPECT_EQ(ui_.messages[0].default_button, MsgResult::kNo);
  EXPECT_EQ(testing::RowTexts(Table(), 4), (std::vector<std::string>{"7", "A", "3"}));
  EXPECT_EQ(Form().GetItemText(2, 3), "B");

  // The status list is not cleared in this test, so it still holds the note of the first submit.
  EXPECT_EQ(ui_.statuses.size(), 1u);  // refused overwrite: only the first submit's note
  ui_.answers = {MsgResult::kYes};
  EXPECT_TRUE(input_->Submit());
  EXPECT_EQ(ui_.statuses.back(), "已提交 7，共 1 人");  // overwritten, not added
  EXPECT_EQ(Table().GetRowCount(), 5);
  EXPECT_EQ(testing::RowTexts(Table(), 4), (std::vector<std::string>{"7", "B", "4"}));
  // Overwriting replaces the texts in place and leaves the cell formats alone, so a colour set
  // earlier stays on the new answer.
  EXPECT_EQ(Table().GetItemFgColour(4, 1), kDarkRed);  // colours are not touched

  // Numbers are compared as texts: "007" and "7" would be equal as integers but are two students
  // here.
  Fill("007", "C", "1");  // another number: not the same student
  EXPECT_TRUE(input_->Submit());
  EXPECT_EQ(Table().GetRowCount(), 6);
  EXPECT_EQ(ui_.statuses.back(), "已提交 007，共 2 人");
}

TEST_F(EntryPage, ValuesGoToTheColumnOfTheirOwnKey) {
  // The answer table was laid out from a definition with one more item in the middle.
  PaperDefinition wider;
  FillDefinition(wider, {{"1", "1", "A", "2", "4"}, {"1", "3", "B", "2", "4"}}, {{"1", "2", "8"}});
  // The form lacks 001-002, which the table has between the two objective items. Writing by
  // position would put "B" into the second item column; looking up the key puts it into the third
  // and leaves the second empty.
  PaperDefinition narrower;
  FillDefinition(narrower, {{"1", "1", "A", "2", "4"}, {"1", "3", "B", "2", "4"}}, {});
  input_->SetupFromDefinition(narrower.ObjectiveItems(), narrower.SubjectiveItems(),
                              testing::InfoOf(narrower));
  grading_->ApplyItemLayout(wider.ObjectiveItems(), wider.SubjectiveItems(), testing::TypesOf(wider));
  Type(1, "9");
  Type(2, "A");
  Type(3, "B");
  EXPECT_TRUE(input_->Submit());
  EXPECT_EQ(testing::RowTexts(Table(), 4), (std::vector<std::string>{"9", "A", "", "B"}));
}

TEST_F(EntryPage, MissingKeyWritesNothing) {
  PaperDefinition other;
  // The table knows 001-001 but has 003-001 in place of 001-002. One key of the form is therefore
  // found and one is not.
  FillDefinition(other, {{"1", "1", "A", "2", "4"}}, {{"3", "1", "8"}});
  grading_->ApplyItemLayout(other.ObjectiveItems(), other.SubjectiveItems(), testing::TypesOf(other));
  Fill("9", "A", "3");
  ui_.messages.clear();
  EXPECT_FALSE(input_->Submit());
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "录入表与试卷设置不一致, 请重新录入成绩");
  EXPECT_EQ(ui_.messages[0].caption, "非法录入");
  EXPECT_EQ(ui_.messages[0].icon, MsgIcon::kError);
  // No row was added although the first key has a column, so all the keys must be found before
  // anything is written. The form keeps its values.
  EXPECT_EQ(Table().GetRowCount(), 4);
  EXPECT_EQ(Form().GetItemText(1, 3), "9");
}

// Uses a framework of its own with the entry page alone. Submit then has no table to write to: it
// returns false without a message, keeps the typed number and puts the focus on it.
TEST_F(EntryPage, WithoutGradingPageOnlyTheFocusMoves) {
  ScriptedUi ui;
  PageFramework fw(ui);
  fw.AddPage(std::make_unique<AnswerEntryPage>(fw));
  fw.InitializePages();
  auto* input = fw.FindPageAs<AnswerEntryPage>(kPageEntry);
  input->SetupFromDefinition(d_.ObjectiveItems(), d_.SubjectiveItems(), testing::InfoOf(d_));
  // Calls EditCell directly because the helper Type writes to the fixture's form, not to this one.
  input->EditCell(input->Form(), 1, 3, "5");
  EXPECT_FALSE(input->Submit());
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(input->Form().GetItemText(1, 3), "5");
  EXPECT_EQ(input->Form().GetFocusCell(), (CellId{1, 3}));
}

// Which commands are enabled depends on the active page. SubmitStudent is available here and is no
// longer so once GoGrading has changed the page.
TEST_F(EntryPage, CommandsOnTheRoute) {
  EXPECT_TRUE(fw_.IsCommandEnabled(Command::SubmitStudent));
  EXPECT_TRUE(fw_.IsCommandEnabled(Command::GoGrading));
  EXPECT_TRUE(fw_.IsCommandEnabled(Command::SaveExam));
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::Grade));
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::InsertRows));
  ASSERT_TRUE(fw_.ExecuteCommand(Command::GoGrading));
  EXPECT_EQ(fw_.ActivePageNumber(), kPageGrading);
  EXPECT_FALSE(fw_.IsCommandEnabled(Command::SubmitStudent));
}

}  // namespace
}  // namespace vorn
