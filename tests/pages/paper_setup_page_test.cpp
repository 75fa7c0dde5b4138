// The setup page through the page registry: fields and their reactions, grid-edit checks,
// standard-answer marks, stage commands and their enabling.

#include "pages/paper_setup_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/page_framework.h"
#include "pages/workspace.h"
#include "exam/answer_table.h"
#include "pages/answer_entry_page.h"
#include "pages/grading_page.h"
#include "pages/exam_test_util.h"
#include "support/command_print.h"
#include "support/scripted_ui.h"

namespace vorn {
namespace {

using Field = PaperSetupPage::Field;
using testing::PageSet;
using testing::SetupPage;

// A small complete exam: objective groups 1 (3 items) and 2 (2 items), subjective group 3
// with 2 items, scores summing to `objective` and `subjective`.
void MakeExam(SetupPage& s) {
  // The order matters: the group count creates the rows that take item counts, and those counts
  // create the item rows that take answers and scores. Filling an item before its group has a
  // count would address a row that does not exist yet.
  s.Type(Field::kObjectiveGroupCount, "2");
  s.Edit(s.objective_groups(), 1, 1, "3");
  s.Edit(s.objective_groups(), 2, 1, "2");
  s.Type(Field::kSubjectiveGroupCount, "1");
  // The subjective start number is 2 on a fresh page, which would collide with objective group 2
  // and fail validation. Moving it to 3 keeps the group numbers unique across both kinds.
  s.page->SetFieldText(Field::kSubjectiveStartNumber, "3");
  s.Edit(s.subjective_groups(), 1, 1, "2");
  // One answer per objective row: A, B and C fall to group 1, AB and CD to group 2. With 10 points
  // each the objective side gives 5 x 10 = 50; 20 + 30 below gives another 50, so the paper is
  // full at 100.
  const char* answers[] = {"A", "B", "C", "AB", "CD"};
  for (int r = 1; r <= 5; ++r) {
    s.Edit(s.objective_items(), r, 2, answers[r - 1]);
    s.Edit(s.objective_items(), r, 3, "10");
  }
  s.Edit(s.subjective_items(), 1, 2, "20");
  s.Edit(s.subjective_items(), 2, 2, "30");
}

// Reads from row 1 because row 0 is the header, so a grid with no data rows yields an empty
// vector. Returning the whole column lets one comparison check the number of rows, their order and
// their texts.
std::vector<std::string> Column(const GridTable& t, int col) {
  std::vector<std::string> out;
  for (int r = 1; r < t.GetRowCount(); ++r) out.push_back(t.GetItemText(r, col));
  return out;
}

// Shows the state before any input: totals and lines at zero, the subjective start number one
// above the objective one, and a page that does not yet count as modified.
TEST(PaperSetupTest, FirstShowGivesTheFreshDefinition) {
  SetupPage s;
  ASSERT_NE(s.page, nullptr);
  EXPECT_TRUE(s.page->IsReady());
  EXPECT_FALSE(s.page->IsModified());
  struct Expect {
    Field f;
    const char* text;
  } expected[] = {
      {Field::kObjectiveGroupCount, "0"}, {Field::kObjectiveStartNumber, "1"},
      {Field::kSubjectiveGroupCount, "0"}, {Field::kSubjectiveStartNumber, "2"},
      {Field::kObjectiveTotal, "0.00"},    {Field::kSubjectiveTotal, "0.00"},
      {Field::kPaperTotal, "0.00"},        {Field::kPassLine, "0.00"},
      {Field::kExcellenceLine, "0.00"},    {Field::kHistogramInterval, "5"},
      {Field::kHistogramSegmentCount, "0"}, {Field::kSubjectiveSegmentCount, "5"},
      {Field::kExamPath, ""},              {Field::kDefaultAnswer, "A"},
      {Field::kDefaultOptionCount, "4"},   {Field::kDefaultScore, "1"},
      {Field::kObjectiveItemCount, "1"},   {Field::kSubjectiveItemScore, "99"},
      {Field::kSubjectiveItemCount, "1"},
  };
  // The field's label is added to the failure text, since the loop would otherwise not tell which
  // of the fields differs.
  for (const Expect& e : expected)
    EXPECT_EQ(s.page->FieldText(e.f), e.text) << PaperSetupPage::InfoOf(e.f).label;
  // One row means the header alone: a group count of 0 leaves nothing below it in any of the
  // grids.
  for (GridTable* g : s.page->Grids()) {
    EXPECT_EQ(g->GetRowCount(), 1);
    EXPECT_EQ(g->GetDefaultCell().background, kLightYellow);
  }
  // Compares addresses, not contents: the lookup by enum must hand out the very grid the helper
  // works on, or edits through one would be missed through the other.
  EXPECT_EQ(s.page->GridOf(PaperSetupPage::SetupGrid::kObjectiveGroups), &s.objective_groups());
  EXPECT_EQ(s.page->GridOf(PaperSetupPage::SetupGrid::kSubjectiveItems), &s.subjective_items());
  // The segment count is derived from the paper total, pass line and interval, so it offers no
  // input of its own.
  EXPECT_FALSE(PaperSetupPage::InfoOf(Field::kHistogramSegmentCount).editable);
}

// Pairs a value just over a limit with the limit itself where both are listed, such as 31 and 30
// for subjective groups. Exceeding a limit corrects the text to the limit; it does not bring back
// the previous value.
TEST(PaperSetupTest, CountFieldsAreCappedWhenTheirEditEnds) {
  struct Case {
    Field field;
    const char* typed;
    const char* shown;
  } cases[] = {
      {Field::kObjectiveGroupCount, "60", "50"},
      {Field::kObjectiveGroupCount, "99999999999999999999", "50"},
      {Field::kSubjectiveGroupCount, "31", "30"},
      {Field::kSubjectiveGroupCount, "30", "30"},
      {Field::kDefaultOptionCount, "27", "26"},
      {Field::kObjectiveItemCount, "256", "255"},
      {Field::kObjectiveItemCount, "255", "255"},
      {Field::kSubjectiveItemCount, "26", "25"},
  };
  // A fresh page for each case keeps rows and texts of one case out of the next. The twenty-digit
  // count does not fit a 64-bit integer, so capping has to work for text whose plain conversion
  // would overflow.
  for (const Case& c : cases) {
    SetupPage s;
    s.Type(c.field, c.typed);
    EXPECT_EQ(s.page->FieldText(c.field), c.shown) << c.typed;
  }
  SetupPage s;
  s.Type(Field::kObjectiveGroupCount, "60");
  // The rows follow the capped value, not the typed one: 50 groups plus the header make 51.
  EXPECT_EQ(s.objective_groups().GetRowCount(), 51);
  EXPECT_EQ(s.objective_groups().GetItemText(50, 0), "50");
  // A value set by the program goes through the same cap at once, without a finished edit: 99
  // becomes 30, giving 31 rows with the header.
  s.page->SetFieldText(Field::kSubjectiveGroupCount, "99");
  EXPECT_EQ(s.page->FieldText(Field::kSubjectiveGroupCount), "30");
  EXPECT_EQ(s.subjective_groups().GetRowCount(), 31);
  // Numbering begins at the subjective start number, still 2 here, not at 1.
  EXPECT_EQ(s.subjective_groups().GetItemText(1, 0), "2");
}

// Contrasts raw typing with a finished edit. TypeFieldText changes the text alone for a count
// field; FinishFieldEdit applies it to the grids. The helper's Type does both, which is why its
// effects show immediately.
TEST(PaperSetupTest, TypedCountReactsOnlyWhenTheEditIsFinished) {
  SetupPage s;
  s.Type(Field::kObjectiveGroupCount, "10");
  for (int g = 1; g <= 10; ++g) s.Edit(s.objective_groups(), g, 1, "2");
  // Ten groups of two items give 20 item rows, plus the header.
  ASSERT_EQ(s.objective_items().GetRowCount(), 21);
  // Typing 11 over 10 passes through "1": that must not delete nine groups on the way.
  s.page->TypeFieldText(Field::kObjectiveGroupCount, "");
  s.page->TypeFieldText(Field::kObjectiveGroupCount, "1");
  // The field reads "1" now while the grid still holds ten groups and the header, so their item
  // counts survive the intermediate text.
  EXPECT_EQ(s.objective_groups().GetRowCount(), 11);
  s.page->TypeFieldText(Field::kObjectiveGroupCount, "11");
  s.page->FinishFieldEdit(Field::kObjectiveGroupCount);
  EXPECT_EQ(s.objective_groups().GetRowCount(), 12);
  // The ten old counts are kept and group 11 is appended with an empty one. An empty count
  // contributes no items, which is why the item grid stays at 21 rows below.
  EXPECT_EQ(Column(s.objective_groups(), 1),
            (std::vector<std::string>{"2", "2", "2", "2", "2", "2", "2", "2", "2", "2", ""}));
  EXPECT_EQ(s.objective_items().GetRowCount(), 21);
  // A second end of the same edit has nothing left to do.
  s.Edit(s.objective_groups(), 11, 1, "1");
  s.page->FinishFieldEdit(Field::kObjectiveGroupCount);
  // Group 11 now has one item, so 21 becomes 22, and finishing the unchanged count again must not
  // throw that item away.
  EXPECT_EQ(s.objective_items().GetRowCount(), 22);
}

// Runs each command on a fresh page set with a count that was typed but not finished. Without this
// flush a command would work on the old number of groups.
TEST(PaperSetupTest, CommandsFinishAPendingCountEdit) {
  for (Command command : {Command::SaveExam, Command::LoadExam, Command::GoGrading, Command::GoEntry}) {
    SetupPage s(PageSet::kAll);
    s.page->TypeFieldText(Field::kObjectiveGroupCount, "3");
    // Proves the edit is really pending, with just the header row present; otherwise the check
    // after the command would prove nothing.
    ASSERT_EQ(s.objective_groups().GetRowCount(), 1);
    // A toolbar button does not take the focus: the command itself ends the edit.
    s.fw.ExecuteCommand(command);
    // Header plus the three typed groups. The command number is printed so a failure names the
    // command that left the edit open.
    EXPECT_EQ(s.objective_groups().GetRowCount(), 4) << command;
  }
}

// Setting a field from the program has no later end of edit to wait for, so the grids must follow
// within the call. Start numbers behave that way even when typed.
TEST(PaperSetupTest, ProgramSetValuesReactAtOnce) {
  SetupPage s;
  s.page->SetFieldText(Field::kObjectiveGroupCount, "3");
  EXPECT_EQ(Column(s.objective_groups(), 0), (std::vector<std::string>{"1", "2", "3"}));
  s.page->SetFieldText(Field::kObjectiveStartNumber, "7");
  EXPECT_EQ(Column(s.objective_groups(), 0), (std::vector<std::string>{"7", "8", "9"}));
  // Start numbers are no count fields: a typed one reacts on every keystroke.
  s.page->TypeFieldText(Field::kSubjectiveGroupCount, "2");
  // The typed 2 is still pending here, so the grid has its header alone until the edit is finished
  // on the next line.
  EXPECT_EQ(s.subjective_groups().GetRowCount(), 1);
  s.page->FinishFieldEdit(Field::kSubjectiveGroupCount);
  // Typing 12 passes through 1, and both states renumber the groups: first 1 and 2, then 12 and
  // 13. That is harmless because renumbering deletes no rows, unlike a lowered count.
  s.page->TypeFieldText(Field::kSubjectiveStartNumber, "1");
  EXPECT_EQ(Column(s.subjective_groups(), 0), (std::vector<std::string>{"1", "2"}));
  s.page->TypeFieldText(Field::kSubjectiveStartNumber, "12");
  EXPECT_EQ(Column(s.subjective_groups(), 0), (std::vector<std::string>{"12", "13"}));
  EXPECT_TRUE(s.page->IsModified());
}

// The segment count divides the span from the pass line to the paper total by the interval. With a
// total of 100, a pass line of 60 and an interval of 5 that is 40 / 5 = 8.
TEST(PaperSetupTest, PassLineAndIntervalRecomputeTheSegmentCount) {
  SetupPage s;
  MakeExam(s);
  ASSERT_EQ(s.page->FieldText(Field::kPaperTotal), "100.00");
  // Both lines follow the paper total: 60 and 85 out of 100 points. They were 0.00 while the paper
  // had no scores.
  EXPECT_EQ(s.page->FieldText(Field::kPassLine), "60.00");
  EXPECT_EQ(s.page->FieldText(Field::kExcellenceLine), "85.00");
  EXPECT_EQ(s.page->FieldText(Field::kHistogramSegmentCount), "8");
  s.page->TypeFieldText(Field::kHistogramInterval, "7");
  // 40 / 7 is about 5.7 and shows as 6, so the fraction is not cut off.
  EXPECT_EQ(s.page->FieldText(Field::kHistogramSegmentCount), "6");
  s.page->TypeFieldText(Field::kPassLine, "40");
  // Lowering the pass line to 40 widens the span to 60, and 60 / 7, about 8.6, shows as 9.
  EXPECT_EQ(s.page->FieldText(Field::kHistogramSegmentCount), "9");
  // An interval of zero must yield zero segments, as there is no division by it that could give a
  // count.
  s.page->TypeFieldText(Field::kHistogramInterval, "0");
  EXPECT_EQ(s.page->FieldText(Field::kHistogramSegmentCount), "0");
  // The excellence line and the subjective segment count change nothing else.
  s.page->TypeFieldText(Field::kExcellenceLine, "90");
  s.page->TypeFieldText(Field::kSubjectiveSegmentCount, "4");
  // The typed text stays as it was entered, 40 and not 40.00; the two-decimal form belongs to
  // values the page computes itself.
  EXPECT_EQ(s.page->FieldText(Field::kPassLine), "40");
  EXPECT_EQ(s.page->GetPassLines().excellence, 90.0);
  EXPECT_EQ(s.page->GetSubjectiveSegmentCount(), 4.0);
}

// Checks the notifications themselves, including their order, since whole vectors are compared. A
// listener may therefore hear of several fields for one edit in a grid.
TEST(PaperSetupTest, ListenerHearsEveryChangedField) {
  SetupPage s;
  std::vector<Field> heard;
  s.page->SetFieldListener([&](Field f) { heard.push_back(f); });
  s.Type(Field::kObjectiveGroupCount, "1");
  s.Edit(s.objective_groups(), 1, 1, "1");
  // Drops the notifications caused by setting up the group and its item, so that the next
  // comparison covers a single edit.
  heard.clear();
  // The item had no score before, so the objective and paper totals go from 0 to 100 and pull the
  // lines with them. The subjective total is absent from the list because it did not change.
  s.Edit(s.objective_items(), 1, 3, "100");
  // The one edit changed the objective and paper totals, the three lines and the segment count.
  EXPECT_EQ(heard, (std::vector<Field>{Field::kObjectiveTotal, Field::kPaperTotal,
                                       Field::kHistogramSegmentCount, Field::kPassLine,
                                       Field::kExcellenceLine, Field::kLowScoreLine}));
  heard.clear();
  s.page->TypeFieldText(Field::kObjectiveGroupCount, "60");
  // Typing reports the field whose text changed and nothing else, because the reaction to a count
  // waits for the end of the edit.
  EXPECT_EQ(heard, (std::vector<Field>{Field::kObjectiveGroupCount}));
  heard.clear();
  s.page->FinishFieldEdit(Field::kObjectiveGroupCount);
  // Capped to 50, and the item of group 1 is still there with its score.
  EXPECT_EQ(heard, (std::vector<Field>{Field::kObjectiveGroupCount}));
  // The field is reported a second time since the cap rewrote its text from 60 to 50. No total is
  // reported, as the 49 added groups have no items.
  EXPECT_EQ(s.page->FieldText(Field::kObjectiveGroupCount), "50");
}

using Grid = PaperSetupPage::SetupGrid;

// One attempted edit and its outcome. An edit that stands may still end in another text, such as
// 300 capped to 255; one that does not stand puts the former text back.
struct GridEditCase {
  const char* name;
  PaperSetupPage::SetupGrid grid;
  int row, col;
  const char* text;
  // Expected return value of Edit, and also what decides the beep: a refused edit sounds once, a
  // capped one stays silent.
  bool stands;
  const char* after;  // text of the cell afterwards
};

TEST(PaperSetupTest, GridEditChecks) {
  // Item counts above 255 are capped, while option counts above 26 are refused, unlike the default
  // option count field, which caps. The long option count with leading zeros is judged by its
  // value, 27, and not by its length.
  const GridEditCase cases[] = {
      {"item count capped", Grid::kObjectiveGroups, 1, 1, "300", true, "255"},
      {"huge item count capped", Grid::kObjectiveGroups, 1, 1, "123456789012345678901", true, "255"},
      {"item count with a letter", Grid::kObjectiveGroups, 1, 1, "2a", false, "2"},
      {"empty item count", Grid::kObjectiveGroups, 1, 1, "", true, ""},
      {"group number with a sign", Grid::kObjectiveGroups, 1, 0, "-1", false, "1"},
      {"subjective item count capped", Grid::kSubjectiveGroups, 1, 1, "300", true, "255"},
      {"subjective item count letter", Grid::kSubjectiveGroups, 1, 1, "x", false, "2"},
      {"objective item number", Grid::kObjectiveItems, 1, 1, "12", true, "12"},
      {"objective item number letter", Grid::kObjectiveItems, 1, 1, "1a", false, "1"},
      {"score with a point", Grid::kObjectiveItems, 1, 3, "2.5", true, "2.5"},
      {"score with a comma", Grid::kObjectiveItems, 1, 3, "2,5", false, ""},
      {"option count 26", Grid::kObjectiveItems, 1, 4, "26", true, "26"},
      {"option count 27", Grid::kObjectiveItems, 1, 4, "27", false, "4"},
      {"option count long", Grid::kObjectiveItems, 1, 4, "00000000000000000000027", false, "4"},
      {"option count letter", Grid::kObjectiveItems, 1, 4, "4x", false, "4"},
      {"subjective score", Grid::kSubjectiveItems, 1, 2, "12.5", true, "12.5"},
      {"subjective score comma", Grid::kSubjectiveItems, 1, 2, "2,5", false, ""},
      {"subjective item number", Grid::kSubjectiveItems, 1, 1, "3", true, "3"},
      {"subjective item number dash", Grid::kSubjectiveItems, 1, 1, "3-1", false, "1"},
  };
  // Each case starts with one group of two items per kind. The former texts that refused edits
  // fall back to come from here: item count 2, item number 1, four options and an empty score.
  for (const GridEditCase& c : cases) {
    SetupPage s;
    s.Type(Field::kObjectiveGroupCount, "1");
    s.Edit(s.objective_groups(), 1, 1, "2");
    s.Type(Field::kSubjectiveGroupCount, "1");
    s.Edit(s.subjective_groups(), 1, 1, "2");
    // Taken after the setup edits, so the comparison below counts just the beep of the edit under
    // test.
    const int beeps = s.ui.beeps;
    GridTable& g = *s.page->GridOf(c.grid);
    EXPECT_EQ(s.Edit(g, c.row, c.col, c.text), c.stands) << c.name;
    EXPECT_EQ(g.GetItemText(c.row, c.col), c.after) << c.name;
    EXPECT_EQ(s.ui.beeps, beeps + (c.stands ? 0 : 1)) << c.name;
  }
}

// Covers the three reasons a cell is closed: a computed group total, a group number copied into an
// item row, and the header. The refusal shows in the return value, and the last check shows that
// the cell kept its text.
TEST(PaperSetupTest, ComputedAndFixedCellsCannotBeEdited) {
  SetupPage s;
  s.Type(Field::kObjectiveGroupCount, "1");
  s.Edit(s.objective_groups(), 1, 1, "1");
  EXPECT_FALSE(s.Edit(s.objective_groups(), 1, 2, "99"));  // group total
  EXPECT_FALSE(s.Edit(s.objective_items(), 1, 0, "9"));    // group number of an item
  EXPECT_FALSE(s.Edit(s.objective_items(), 0, 2, "x"));    // header
  EXPECT_EQ(s.objective_items().GetItemText(1, 0), "1");
}

TEST(PaperSetupTest, TypedItemCountsRebuildTheItems) {
  SetupPage s;
  s.Type(Field::kObjectiveGroupCount, "2");
  s.Edit(s.objective_groups(), 1, 1, "300");
  // The typed 300 is capped to 255, and the header makes 256 rows. Group 2 has no count yet and
  // adds none.
  EXPECT_EQ(s.objective_items().GetRowCount(), 256);
  s.Edit(s.objective_groups(), 2, 1, "1");
  EXPECT_EQ(s.objective_items().GetRowCount(), 257);
  // Row 256 is the first row after the 255 items of group 1, so it must belong to group 2.
  EXPECT_EQ(s.objective_items().GetItemText(256, 0), "2");
  // The group is also kept as the cell's data, apart from the text, which can gain a `*` mark.
  EXPECT_EQ(s.objective_items().GetItemData(256, 0), 2);
  // The subjective side has the same cap.
  s.Type(Field::kSubjectiveGroupCount, "1");
  s.Edit(s.subjective_groups(), 1, 1, "99999999999");
  EXPECT_EQ(s.subjective_items().GetRowCount(), 256);
}

// A typed group number acts as a new start for the rows below it, and the item rows must follow,
// as they show the number of their group.
TEST(PaperSetupTest, TypedGroupNumberRenumbersTheGroupsBelow) {
  SetupPage s;
  s.Type(Field::kObjectiveGroupCount, "3");
  for (int g = 1; g <= 3; ++g) s.Edit(s.objective_groups(), g, 1, "1");
  s.Edit(s.objective_groups(), 1, 0, "5");
  EXPECT_EQ(Column(s.objective_groups(), 0), (std::vector<std::string>{"5", "6", "7"}));
  EXPECT_EQ(Column(s.objective_items(), 0), (std::vector<std::string>{"5", "6", "7"}));
  // 0 changes only that cell: no renumbering, no item rebuild.
  s.Edit(s.objective_groups(), 2, 0, "0");
  // Row 2 alone turns to 0. Had it renumbered like an ordinary number, the row below would have
  // become 1 instead of staying 7.
  EXPECT_EQ(Column(s.objective_groups(), 0), (std::vector<std::string>{"5", "0", "7"}));
  EXPECT_EQ(Column(s.objective_items(), 0), (std::vector<std::string>{"5", "6", "7"}));
  // The subjective grid renumbers as well.
  s.Type(Field::kSubjectiveGroupCount, "2");
  // Both groups need an item first, otherwise the item grid would have no rows in which to see the
  // new numbers.
  s.Edit(s.subjective_groups(), 1, 1, "1");
  s.Edit(s.subjective_groups(), 2, 1, "1");
  s.Edit(s.subjective_groups(), 1, 0, "20");
  EXPECT_EQ(Column(s.subjective_groups(), 0), (std::vector<std::string>{"20", "21"}));
  EXPECT_EQ(Column(s.subjective_items(), 0), (std::vector<std::string>{"20", "21"}));
}

// One score feeds three levels: the total of its group, of its kind and of the paper. All of them
// must be current right after the edit.
TEST(PaperSetupTest, ScoreEditRefreshesKindGroupAndPaperTotals) {
  SetupPage s;
  MakeExam(s);
  EXPECT_EQ(s.page->FieldText(Field::kObjectiveTotal), "50.00");
  EXPECT_EQ(s.page->FieldText(Field::kSubjectiveTotal), "50.00");
  // Group 1 has three items of 10 and group 2 has two, hence 30 and 20.
  EXPECT_EQ(Column(s.objective_groups(), 2), (std::vector<std::string>{"30.00", "20.00"}));
  EXPECT_EQ(Column(s.subjective_groups(), 2), (std::vector<std::string>{"50.00"}));
  // Row 4 is the first item of group 2, after the three of group 1. Its group becomes 7.5 + 10 =
  // 17.5, the objective side 47.5 and the paper 97.5.
  s.Edit(s.objective_items(), 4, 3, "7.5");
  EXPECT_EQ(Column(s.objective_groups(), 2), (std::vector<std::string>{"30.00", "17.50"}));
  EXPECT_EQ(s.page->FieldText(Field::kPaperTotal), "97.50");
  PaperTotals t = s.page->GetPaperTotals();
  // Exact comparison works because 47.5, 50 and 97.5 have exact binary float values.
  EXPECT_EQ(t.objective, 47.5f);
  EXPECT_EQ(t.subjective, 50.0f);
  EXPECT_EQ(t.paper, 97.5f);
}

// The steps work on the same row one after another, so each starts from the state the previous one
// left. Reordering them changes what they expect. Column 2 is the answer and column 4 the number
// of options; an edit of either one checks the answer again.
TEST(PaperSetupTest, StandardAnswerCheckAndMark) {
  SetupPage s;
  s.Type(Field::kObjectiveGroupCount, "1");
  s.Edit(s.objective_groups(), 1, 1, "2");
  GridTable& items = s.objective_items();
  struct Step {
    int col;
    const char* text;
    const char* answer;  // column 2 afterwards
    const char* group;   // column 0 afterwards
    bool red;
  } steps[] = {
      {2, "abd", "ABD", "1", false},
      {2, "db", "BD", "1", false},   // typed keys are normalised as entered answers are
      {2, "AE", "AE", "*1", true},   // E is beyond four options
      {2, "ae", "AE", "*1", true},   // the mark is put in front once
      {2, "c", "C", "1", false},     // correcting removes it
      {4, "5", "C", "1", false},
      {2, "E", "E", "1", false},
      {4, "4", "E", "*1", true},     // fewer options re-check the answer
      {4, "0", "E", "*1", true},     // no options allow no letter
      {4, "5", "E", "1", false},
      {2, "", "", "1", false},       // the empty answer passes
  };
  // With four options the letters A to D are allowed, so E fails, and raising the count to 5 makes
  // the same E pass. At 0 options every letter is out of range, but an empty answer has no letter
  // to fail.
  for (const Step& st : steps) {
    const int beeps = s.ui.beeps;
    // An answer out of range still stands, unlike a malformed score: it stays visible in red so
    // that the user can mend it or raise the option count.
    EXPECT_TRUE(s.Edit(items, 1, st.col, st.text)) << st.text;
    EXPECT_EQ(items.GetItemText(1, 2), st.answer) << st.text;
    EXPECT_EQ(items.GetItemText(1, 0), st.group) << st.text;
    EXPECT_EQ(items.GetItemBkColour(1, 2), st.red ? kRed : kDefaultColour) << st.text;
    EXPECT_EQ(items.GetItemFgColour(1, 2), st.red ? kWhite : kDefaultColour) << st.text;
    // Each check that ends in red beeps, even if the cell was red before, as with "AE" followed by
    // "ae".
    EXPECT_EQ(s.ui.beeps, beeps + (st.red ? 1 : 0)) << st.text;
  }
}

// The `*` is part of the displayed text, and item keys are built from group and item numbers. This
// follows the mark through validation, a rebuild and the move to grading to show that it does not
// leak into a key.
TEST(PaperSetupTest, InvalidAnswerMarkNeverEntersTheData) {
  SetupPage s(PageSet::kAll);
  MakeExam(s);
  s.Edit(s.objective_items(), 2, 2, "Z");
  ASSERT_EQ(s.objective_items().GetItemText(2, 0), "*1");
  // The key of the marked row is the row's real key.
  ItemTypeMap types;
  ItemInfoMap info;
  std::string message, caption;
  // Validation passes in spite of the red answer; that answer is refused later, when moving on to
  // grading.
  ASSERT_TRUE(s.def().ValidatePaper(types, info, message, caption)) << message;
  // Keys are the group and item number, each padded to three digits, so group 1, item 2 gives
  // 001-002 with no mark in front.
  EXPECT_TRUE(types.count("001-002"));
  // A rebuild keeps the visible mark on the row whose answer is still red.
  s.Edit(s.objective_groups(), 2, 1, "3");
  // Raising the count of group 2 rebuilds the item rows. Row 2 must regain its mark, while the
  // added row 6 has an empty answer and stays unmarked.
  EXPECT_EQ(s.objective_items().GetItemText(2, 0), "*1");
  EXPECT_EQ(s.objective_items().GetItemText(6, 0), "2");
  // A red answer stops 进入判分 with its message; mended, the grading page gets the keys
  // without the mark.
  s.Edit(s.objective_items(), 6, 3, "10");
  EXPECT_FALSE(s.page->GoToGrading());
  ASSERT_NE(s.ui.LastMessage(), nullptr);
  // The message names the row, the unmarked key, the answer and the option count, so the user can
  // find the cell.
  EXPECT_EQ(s.ui.LastMessage()->text, "客观题第 2 行 (小题 001-002) 的标准答案 \"Z\" 超出 4 个选项, 请先在考试设置中改正");
  EXPECT_EQ(s.fw.ActivePageNumber(), kPageSetup);
  // B lies within four options, which clears the red state and removes the obstacle to grading.
  s.Edit(s.objective_items(), 2, 2, "B");
  // Six objective items of 10 and 50 subjective points give 110, which is not a full paper and
  // brings up a question. Its answer has to be queued before the call that asks.
  s.ui.answers.push_back(MsgResult::kYes);  // the total is 110 now
  ASSERT_TRUE(s.page->GoToGrading());
  auto* grading = s.fw.FindPageAs<GradingPage>(kPageGrading);
  const GridTable& answers = grading->AnswerTable();
  std::vector<std::string> keys;
  // Starts at column 1 because the items begin there; row 0 holds their keys.
  for (int c = 1; c < answers.GetColumnCount(); ++c) keys.push_back(answers.GetItemText(0, c));
  EXPECT_EQ(keys, (std::vector<std::string>{"001-001", "001-002", "001-003", "002-001", "002-002",
                                            "002-003", "003-001", "003-002"}));
}

// A total of exactly 100 moves straight on: the empty message list rules out both the question and
// an error.
TEST(PaperSetupTest, GoToGradingWithAFullPaperAsksNothing) {
  SetupPage s(PageSet::kAll);
  MakeExam(s);
  EXPECT_TRUE(s.fw.ExecuteCommand(Command::GoGrading));
  EXPECT_TRUE(s.ui.messages.empty());
  EXPECT_EQ(s.fw.ActivePageNumber(), kPageGrading);
  const GridTable& answers = s.fw.FindPageAs<GradingPage>(kPageGrading)->AnswerTable();
  // Seven items plus the leading column. Column 4 is therefore the first item of group 2 and
  // column 7 the last subjective one.
  ASSERT_EQ(answers.GetColumnCount(), 8);
  EXPECT_EQ(answers.GetItemText(0, 4), "002-001");
  // Row 3 of the answer table holds the standard answer and row 2 the full score, both taken over
  // from the setup grids.
  EXPECT_EQ(answers.GetItemText(3, 4), "AB");
  EXPECT_EQ(answers.GetItemText(2, 7), "30");
  // The data of the key cell tells the kind of item: 1 for a subjective one.
  EXPECT_EQ(answers.GetItemData(0, 7), 1);
}

// Both stage commands ask before leaving with a total other than 100, each naming its own
// destination. No keeps the setup page active, Yes moves on.
TEST(PaperSetupTest, StageCommandsAskWhenThePaperIsNotFull) {
  struct Case {
    Command command;
    MsgResult answer;
    const char* question;
    int page_after;
  } cases[] = {
      {Command::GoGrading, MsgResult::kNo, "试题总分为[98.00],是否转向判分?", kPageSetup},
      {Command::GoGrading, MsgResult::kYes, "试题总分为[98.00],是否转向判分?", kPageGrading},
      {Command::GoEntry, MsgResult::kNo, "试题总分为[98.00],是否转向录入?", kPageSetup},
      {Command::GoEntry, MsgResult::kYes, "试题总分为[98.00],是否转向录入?", kPageEntry},
  };
  for (const Case& c : cases) {
    // A Yes leaves the setup page, so each case needs its own set of pages.
    SetupPage s(PageSet::kAll);
    MakeExam(s);
    // Lowers the last item from 30 to 28, so the paper has 50 + 20 + 28 = 98 points.
    s.Edit(s.subjective_items(), 2, 2, "28");
    s.ui.answers.push_back(c.answer);
    s.fw.ExecuteCommand(c.command);
    ASSERT_EQ(s.ui.messages.size(), 1u) << c.question;
    const MessageRequest& m = s.ui.messages[0];
    EXPECT_EQ(m.text, c.question);
    EXPECT_EQ(m.caption, "试卷满分警告");
    EXPECT_EQ(m.icon, MsgIcon::kQuestion);
    EXPECT_EQ(m.buttons, MsgButtons::kYesNo);
    // No is the default button, so confirming without reading stays on the setup page.
    EXPECT_EQ(m.default_button, MsgResult::kNo);
    EXPECT_EQ(s.fw.ActivePageNumber(), c.page_after) << c.question;
  }
}

// Going to entry prepares two pages: the form on the entry page and the columns of the answer
// table on the grading page, both with the same seven items.
TEST(PaperSetupTest, GoToEntryBuildsTheFormAndTheAnswerLayout) {
  SetupPage s(PageSet::kAll);
  MakeExam(s);
  ASSERT_TRUE(s.fw.ExecuteCommand(Command::GoEntry));
  EXPECT_EQ(s.fw.ActivePageNumber(), kPageEntry);
  const GridTable& form = s.fw.FindPageAs<AnswerEntryPage>(kPageEntry)->Form();
  ASSERT_EQ(form.GetRowCount(), 2 + 7);  // header, 考号, seven items
  // Items start at row 2, below the header and the examinee number, so the seventh item is in row
  // 8.
  EXPECT_EQ(form.GetItemText(2, 0), "001-001");
  EXPECT_EQ(form.GetItemText(8, 0), "003-002");
  EXPECT_EQ(form.GetItemText(8, 2), "30");
  // One leading column and seven items, the same layout that going to grading produces.
  EXPECT_EQ(s.fw.FindPageAs<GradingPage>(kPageGrading)->AnswerTable().GetColumnCount(), 8);
}

TEST(PaperSetupTest, StageCommandStopsOnAValidationFailure) {
  SetupPage s(PageSet::kAll);
  MakeExam(s);
  // Group numbers have to be unique across both kinds, not just within one grid. The edit itself
  // is accepted; the clash comes up when a stage command validates the paper.
  s.Edit(s.subjective_groups(), 1, 0, "2");  // the objective side has a group 2 already
  for (Command command : {Command::GoGrading, Command::GoEntry}) {
    // Both commands run on the same pages, so the first one's message must go before the second
    // one's are counted.
    s.ui.messages.clear();
    s.fw.ExecuteCommand(command);
    ASSERT_EQ(s.ui.messages.size(), 1u);
    EXPECT_EQ(s.ui.messages[0].text, "大题号 2 存在重复");
    EXPECT_EQ(s.ui.messages[0].caption, "主观题设置有误");
    EXPECT_EQ(s.ui.messages[0].icon, MsgIcon::kError);
    // The error keeps the setup page active, so the user can correct the number there.
    EXPECT_EQ(s.fw.ActivePageNumber(), kPageSetup);
  }
}

// Uses an unfinished total of 98 on purpose: with the other pages present the same call would ask
// its question.
TEST(PaperSetupTest, WithoutTheOtherPagesTheStageCommandSkipsThem) {
  SetupPage s;  // the setup page alone: no question, nothing to set up, no crash
  MakeExam(s);
  s.Edit(s.subjective_items(), 2, 2, "28");
  s.page->GoToGrading();
  EXPECT_TRUE(s.ui.messages.empty());
  // The definition is left as it was, with the lowered score still in the total.
  EXPECT_EQ(s.page->FieldText(Field::kPaperTotal), "98.00");
}

TEST(PaperSetupTest, CommandEnablingOnTheSetupPage) {
  SetupPage s(PageSet::kAll);
  // The enabling checked below is that of the setup page, so the test stops if another page is
  // active.
  ASSERT_EQ(s.fw.ActivePageNumber(), kPageSetup);
  for (Command id : {Command::LoadExam, Command::SaveExam, Command::GoGrading, Command::GoEntry})
    EXPECT_TRUE(s.fw.IsCommandEnabled(id)) << id;
  // Commands for grading, export, students, table rows and the clipboard have to be off here,
  // which the loop checks one by one.
  for (Command id : {Command::Grade, Command::Export, Command::SubmitStudent, Command::InsertRows, Command::DeleteRows, Command::Cut,
                 Command::Copy, Command::Paste})
    EXPECT_FALSE(s.fw.IsCommandEnabled(id)) << id;
}

// Switching the box must rebuild the item rows from the groups. A planted text shows whether that
// happened.
TEST(PaperSetupTest, MultiSelectBoxRebuildsTheObjectiveSide) {
  SetupPage s;
  s.Type(Field::kObjectiveGroupCount, "1");
  s.Edit(s.objective_groups(), 1, 1, "2");
  // Writes past the edit checks, since column 0 refuses a normal edit. The rebuild must replace
  // this text with the group number 1.
  s.objective_items().SetItemText(2, 0, "stale");
  s.page->SetMultiSelect(true);
  EXPECT_TRUE(s.page->MultiSelect());
  EXPECT_EQ(s.objective_items().GetItemText(2, 0), "1");
}

}  // namespace
}  // namespace vorn
