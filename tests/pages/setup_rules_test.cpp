// The 评分规则 table and the 低分线 field of 考试设置: typed rules reach the session's scoring rules
// (and make a finished run stale), bad cells are refused with the rules sheet's messages, rows
// come and go with 插入行 and 删除行, rules set elsewhere show in the table.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "exam/scoring_rules.h"
#include "pages/exam_test_util.h"
#include "pages/page_framework.h"
#include "pages/paper_setup_page.h"
#include "support/scripted_ui.h"

namespace vorn {
namespace {

using Field = PaperSetupPage::Field;
using SetupGrid = PaperSetupPage::SetupGrid;
using testing::SetupPage;

// The enumerators as plain ints, because the grid calls below take int column numbers and a scoped
// enum does not convert by itself.
constexpr int kTarget = static_cast<int>(RuleColumn::kTarget);
constexpr int kRule = static_cast<int>(RuleColumn::kRule);
constexpr int kPartial = static_cast<int>(RuleColumn::kPartial);
constexpr int kAlternatives = static_cast<int>(RuleColumn::kAlternatives);

// Objective group 1 with three 4-option items of 5 points (keys A, BD, C), subjective group 2
// with one item of 10 points.
void MakePaper(SetupPage& s) {
  // The order goes from counts to items: the group count gives the group table its row 1, and the
  // 3 typed there gives the item table the rows 1 to 3 that the loop fills.
  s.Type(Field::kObjectiveGroupCount, "1");
  s.Edit(s.objective_groups(), 1, 1, "3");
  const char* keys[] = {"A", "BD", "C"};
  // Row 0 is the header, so item r takes keys[r - 1]: row 2 gets "BD".
  for (int r = 1; r <= 3; ++r) {
    s.Edit(s.objective_items(), r, kObjAnswerCol, keys[r - 1]);
    s.Edit(s.objective_items(), r, kObjScoreCol, "5");
  }
  // The subjective side is filled in the same order, so that its item row exists before the score
  // is typed.
  s.Type(Field::kSubjectiveGroupCount, "1");
  s.Edit(s.subjective_groups(), 1, 1, "1");
  s.Edit(s.subjective_items(), 1, kSubScoreCol, "10");
}

// Starts from a finished paper, because rules are checked against its items: targets 1-1 to 1-3
// and 2-1 exist, with 5 and 10 points. The rules table is made the current grid, since 插入行 and 删除行
// are disabled while another table is current.
struct RulesFixture : ::testing::Test {
  void SetUp() override {
    MakePaper(s);
    s.page->SetCurrentGrid(SetupGrid::kRules);
  }
  GridTable& rules() { return s.page->RulesGrid(); }
  // The rules in force, as against the texts in the table. The two differ while a row is
  // unfinished, so the tests look at both.
  const ScoringRules& session_rules() { return s.fw.Session().Rules(); }
  // A new row at the end, filled cell by cell as typed; false when a cell was refused.
  bool AddRule(const std::vector<std::string>& cells) {
    // 插入行 puts the new row below the focused one, so the focus goes to the last row first. In a
    // table with the header alone that is row 0, and the new row becomes row 1.
    rules().SetFocusCell(rules().GetRowCount() - 1, 0);
    EXPECT_TRUE(s.fw.ExecuteCommand(Command::InsertRows));
    // Read again after the insert, as the count has grown by one.
    const int row = rules().GetRowCount() - 1;
    bool ok = true;
    // Empty strings are not typed, so those cells stay as the insert left them. Edit stands before
    // && ok, so the cells after a refused one are still typed and one refusal is enough to return
    // false.
    for (int c = 0; c < static_cast<int>(cells.size()); ++c)
      if (!cells[c].empty()) ok = s.Edit(rules(), row, c, cells[c]) && ok;
    return ok;
  }
  SetupPage s;
};

TEST_F(RulesFixture, TableHasTheSheetHeadersAndOffersTheFiveRules) {
  ASSERT_EQ(rules().GetColumnCount(), kRuleColumnCount);
  for (int c = 0; c < kRuleColumnCount; ++c) EXPECT_EQ(rules().GetItemText(0, c), kRuleHeaders[c]);
  EXPECT_EQ(rules().GetFixedRowCount(), 1);
  EXPECT_EQ(PaperSetupPage::RuleChoices(), (std::vector<std::string>{"全对", "少选", "每选项", "送分", "作废"}));
  EXPECT_EQ(s.page->GridOf(SetupGrid::kRules), &rules());
}

TEST_F(RulesFixture, CompleteRowsReachTheSessionAndAreShownAsRead) {
  const auto before = s.fw.Session().DefinitionRevision();
  // Three kinds of target: one objective item, the whole objective group 1, and a subjective item.
  ASSERT_TRUE(AddRule({"1-2", "少选", "2"}));
  ASSERT_TRUE(AddRule({"1", "全对", "", "ca|b"}));
  ASSERT_TRUE(AddRule({"2-1", "送分"}));
  EXPECT_GT(s.fw.Session().DefinitionRevision(), before);
  EXPECT_TRUE(s.page->IsModified());
  // Typed keys and alternatives are shown normalised, as the sheet will hold them.
  EXPECT_EQ(rules().GetItemText(1, kTarget), "001-002");
  // Letters are made capitals and sorted within an alternative, while the alternatives keep their
  // order: "ca|b" gives "AC|B", not "B|AC".
  EXPECT_EQ(rules().GetItemText(2, kAlternatives), "AC|B");
  EXPECT_EQ(rules().GetItemText(3, kTarget), "002-001");
  // The session's rules turned back into sheet rows, which shows them as read and not merely as
  // displayed. Item keys are padded to three digits, but the group target stays "1".
  const auto sheet = ScoringRuleSheetRows(session_rules());
  const std::vector<std::vector<std::string>> expected = {
      {"题号", "规则", "部分分", "备选答案"},
      {"001-002", "少选", "2", ""},
      {"1", "全对", "", "AC|B"},
      {"002-001", "送分", "", ""},
  };
  EXPECT_EQ(sheet, expected);
  EXPECT_TRUE(s.ui.messages.empty());
}

TEST_F(RulesFixture, BadCellsAreRefusedWithTheirMessage) {
  // One refused edit: row_before makes a row that is accepted so far, then text goes into column
  // col of that row and must fail with message_part in its message.
  struct Case {
    const char* name;
    std::vector<std::string> row_before;  // typed first, all accepted
    int col;
    const char* text;
    const char* message_part;
  } cases[] = {
      {"partial not a number", {"1-2", "少选"}, kPartial, "abc", "“部分分”：“abc”不是不小于0的数"},
      {"negative partial", {"1-2", "每选项"}, kPartial, "-1", "不是不小于0的数"},
      {"partial above the item's score", {"1-2", "少选"}, kPartial, "6", "部分分6大于题目001-002的分值5"},
      {"not an item key", {}, kTarget, "abc", "“题号”：“abc”不是题号"},
      {"not a rule word", {"1-1"}, kRule, "半对", "不是评分规则"},
      {"set rule on a subjective item", {"2-1"}, kRule, "少选", "是主观题，不能用少选"},
  };
  // The rows of earlier cases stay in the table, so the row under test moves down by one with
  // every case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before the row is built, so the single message expected below also shows that
    // row_before was accepted without one.
    s.ui.messages.clear();
    const int beeps = s.ui.beeps;
    ASSERT_TRUE(AddRule(c.row_before));
    const int row = rules().GetRowCount() - 1;
    const std::string old_text = rules().GetItemText(row, c.col);
    // Taken after row_before is typed, because a target alone is already a rule in force (an empty
    // 规则 reads as 全对). An earlier snapshot would differ without any fault of the refused cell.
    const auto rules_before = ScoringRuleSheetRows(session_rules());
    EXPECT_FALSE(s.Edit(rules(), row, c.col, c.text));
    EXPECT_EQ(rules().GetItemText(row, c.col), old_text);
    EXPECT_GT(s.ui.beeps, beeps);
    ASSERT_EQ(s.ui.messages.size(), 1u);
    EXPECT_NE(s.ui.messages[0].text.find(c.message_part), std::string::npos) << s.ui.messages[0].text;
    // Messages count rows from 1 with the header included, so table row 1 is 第2行.
    EXPECT_NE(s.ui.messages[0].text.find("评分规则第" + std::to_string(row + 1) + "行"), std::string::npos)
        << s.ui.messages[0].text;
    EXPECT_EQ(ScoringRuleSheetRows(session_rules()), rules_before);
  }
}

TEST_F(RulesFixture, AnUnfinishedRowIsMarkedAndLeftOutUntilComplete) {
  ASSERT_TRUE(AddRule({"1-2", "每选项"}));
  EXPECT_TRUE(session_rules().Empty());
  // The colour marks just the cell that is missing; the target typed in the same row keeps the
  // default.
  EXPECT_NE(rules().GetItemBkColour(1, kPartial), kDefaultColour);
  EXPECT_EQ(rules().GetItemBkColour(1, kTarget), kDefaultColour);
  EXPECT_TRUE(s.ui.messages.empty());
  EXPECT_EQ(s.page->RulesNotice(), "评分规则第2行“部分分”：每选项需要部分分");
  // With the missing value typed the row is complete, so the notice, the mark and the row's
  // absence from the session all end with this one edit.
  ASSERT_TRUE(s.Edit(rules(), 1, kPartial, "1.5"));
  EXPECT_EQ(s.page->RulesNotice(), "");
  ASSERT_EQ(session_rules().rows.size(), 1u);
  EXPECT_EQ(session_rules().rows[0].rule, ScoringRule::kPerOption);
  EXPECT_FLOAT_EQ(session_rules().rows[0].partial, 1.5f);
  EXPECT_EQ(rules().GetItemBkColour(1, kPartial), kDefaultColour);
}

TEST_F(RulesFixture, RowCommandsWorkOnlyInTheRulesTable) {
  s.page->SetCurrentGrid(SetupGrid::kObjectiveItems);
  EXPECT_FALSE(s.fw.IsCommandEnabled(Command::InsertRows));
  EXPECT_FALSE(s.fw.IsCommandEnabled(Command::DeleteRows));
  s.page->SetCurrentGrid(SetupGrid::kRules);
  EXPECT_TRUE(s.fw.IsCommandEnabled(Command::InsertRows));
  EXPECT_FALSE(s.fw.IsCommandEnabled(Command::DeleteRows)) << "only the header row";

  ASSERT_TRUE(AddRule({"1-1", "作废"}));
  ASSERT_TRUE(AddRule({"1-3", "送分"}));
  // 插入行 on the first rule puts the new row below it.
  rules().SetFocusCell(1, 2);
  // The table held the header, 1-1 and 1-3. The new row becomes row 2 and pushes 1-3 down to row
  // 3.
  ASSERT_TRUE(s.fw.ExecuteCommand(Command::InsertRows));
  ASSERT_EQ(rules().GetRowCount(), 4);
  EXPECT_EQ(rules().GetItemText(2, kTarget), "");
  EXPECT_EQ(rules().GetItemText(3, kTarget), "001-003");
  // The empty row is no rule, so the session still has two.
  EXPECT_EQ(session_rules().rows.size(), 2u);

  // 删除行 takes the selected rows.
  rules().SetSelectedRange({1, 0, 2, 3});
  // The range is first row, first column, last row, last column: rows 1 and 2 go, which are the 作废
  // rule and the empty row, and 1-3 moves up to row 1.
  ASSERT_TRUE(s.fw.ExecuteCommand(Command::DeleteRows));
  ASSERT_EQ(rules().GetRowCount(), 2);
  EXPECT_EQ(rules().GetItemText(1, kTarget), "001-003");
  ASSERT_EQ(session_rules().rows.size(), 1u);
  EXPECT_EQ(session_rules().rows[0].rule, ScoringRule::kGiven);
}

TEST_F(RulesFixture, RowCommandsAndTypedRulesAreUndoneAndRedone) {
  // All texts of the table in row order, header included, so one comparison covers the number of
  // rows as well as their contents.
  auto texts = [&] {
    std::vector<std::string> out;
    for (int r = 0; r < rules().GetRowCount(); ++r)
      for (int c = 0; c < kRuleColumnCount; ++c) out.push_back(rules().GetItemText(r, c));
    return out;
  };
  ASSERT_TRUE(AddRule({"1-1", "作废"}));
  ASSERT_TRUE(AddRule({"1-3", "送分"}));
  const auto two = texts();
  const auto two_in_force = ScoringRuleSheetRows(session_rules());
  rules().SetSelectedRange({1, 0, 1, 3});
  ASSERT_TRUE(s.fw.ExecuteCommand(Command::DeleteRows));
  ASSERT_EQ(session_rules().rows.size(), 1u);
  const auto one = texts();

  // The deleted rule comes back, in force again; a redo takes it out once more.
  ASSERT_TRUE(s.fw.ExecuteCommand(Command::Undo));
  EXPECT_EQ(texts(), two);
  EXPECT_EQ(ScoringRuleSheetRows(session_rules()), two_in_force);
  ASSERT_TRUE(s.fw.ExecuteCommand(Command::Redo));
  EXPECT_EQ(texts(), one);
  EXPECT_EQ(session_rules().rows.size(), 1u);
  // Leaves the table with both rules again, so the undo steps that follow reach back into the
  // typing of the second one.
  ASSERT_TRUE(s.fw.ExecuteCommand(Command::Undo));

  // Back through the typed 送分 (an empty 规则 reads as 全对) and the row that held it: the
  // rule leaves the session.
  ASSERT_TRUE(s.fw.ExecuteCommand(Command::Undo));
  EXPECT_EQ(rules().GetItemText(2, kRule), "");
  ASSERT_EQ(session_rules().rows.size(), 2u);
  EXPECT_EQ(session_rules().rows[1].rule, ScoringRule::kWhole);
  // Typed cells and inserted rows are separate steps: these two undos take back the typed 1-3 and
  // then its row, which leaves the header and the 作废 rule.
  ASSERT_TRUE(s.fw.ExecuteCommand(Command::Undo));
  ASSERT_TRUE(s.fw.ExecuteCommand(Command::Undo));
  EXPECT_EQ(rules().GetRowCount(), 2);
  EXPECT_EQ(session_rules().rows.size(), 1u);
  EXPECT_EQ(session_rules().rows[0].rule, ScoringRule::kVoided);
}

TEST_F(RulesFixture, RuleChangeAfterARunMakesItStale) {
  // An empty run will do, as the check is whether the definition has changed since the run was
  // set, not what the run holds.
  s.fw.Session().SetRun(std::make_unique<GradingRun>());
  ASSERT_TRUE(s.fw.Session().IsRunCurrent());
  ASSERT_TRUE(AddRule({"1-1", "送分"}));
  EXPECT_FALSE(s.fw.Session().IsRunCurrent());
}

TEST_F(RulesFixture, RulesSetElsewhereAreShownAndALoadedExamReplacesTheTable) {
  ASSERT_TRUE(AddRule({"1-1", "少选"}));  // unfinished: kept while the session's rules stand
  const std::vector<std::vector<std::string>> sheet = {
      {"题号", "规则", "部分分", "备选答案"}, {"3-2", "全对", "", "b"}, {"1", "作废", "", ""}};
  RuleSheet parsed = ParseScoringRules(sheet);
  ASSERT_FALSE(parsed.HasErrors());
  // The rules are put in place before the notice, because the page fills its table from the
  // session when the notice arrives.
  s.fw.Session().Rules() = parsed.rules;
  s.fw.Session().NotifyChanged(SessionChange::kExamReplaced);
  // The header and the two parsed rules; the unfinished 1-1 row is gone. The target 3-2 is shown
  // although the paper typed by the fixture has no group 3.
  ASSERT_EQ(rules().GetRowCount(), 3);
  EXPECT_EQ(rules().GetItemText(1, kTarget), "003-002");
  EXPECT_EQ(rules().GetItemText(1, kAlternatives), "B");
  EXPECT_EQ(rules().GetItemText(2, kRule), "作废");

  // No separate notice is needed here: ReplaceRules by itself brings the table back to its header.
  s.fw.Session().ReplaceRules({});
  EXPECT_EQ(rules().GetRowCount(), 1);
}

TEST_F(RulesFixture, TypedRulesAreSavedWithTheExamAndComeBackIntoTheTable) {
  ASSERT_TRUE(AddRule({"1-2", "少选", "2"}));
  ASSERT_TRUE(AddRule({"1", "全对", "", "ca|b"}));
  ASSERT_TRUE(AddRule({"1-3", "每选项"}));  // unfinished: not in force, so not saved
  // The process id keeps test processes that run at the same time from writing the same file.
  const std::string path = ::testing::TempDir() + "setup-rules-" + std::to_string(::getpid()) + ".xlsx";
  ASSERT_TRUE(s.page->SaveExamWorkbookTo(path)) << (s.ui.messages.empty() ? "" : s.ui.messages.back().text);

  // A second page with a session of its own, so what its table shows can only have come from the
  // file.
  SetupPage other;
  ASSERT_TRUE(other.page->LoadExamWorkbook(path));
  const GridTable& loaded = other.page->RulesGrid();
  ASSERT_EQ(loaded.GetRowCount(), 3);
  const std::vector<std::vector<std::string>> expected = {{"001-002", "少选", "2", ""}, {"1", "全对", "", "AC|B"}};
  for (int r = 1; r < 3; ++r)
    for (int c = 0; c < kRuleColumnCount; ++c)
      EXPECT_EQ(loaded.GetItemText(r, c), expected[r - 1][c]) << r << "," << c;
  // Filling the table from a file does not count as an edit.
  EXPECT_FALSE(other.page->IsModified());
  std::remove(path.c_str());
}

TEST(SetupLowScoreLineTest, RecomputedFromTheTotalTypedAndChecked) {
  SetupPage s;
  MakePaper(s);  // 15 + 10 points
  const PaperSetupPage::FieldInfo& info = PaperSetupPage::InfoOf(Field::kLowScoreLine);
  EXPECT_STREQ(info.label, "低分线:");
  EXPECT_TRUE(info.visible && info.editable && info.digits_only);
  // Not typed by the test: the page sets it as the paper comes to 25 points.
  EXPECT_EQ(s.page->FieldText(Field::kLowScoreLine), "10.00");
  // Placed right after 优秀线 on the form.
  const auto& table = PaperSetupPage::FieldTable();
  // i + 1 is compared with the size because the body reads the entry after i; size() - 1 would
  // wrap around on an empty table.
  for (std::size_t i = 0; i + 1 < table.size(); ++i)
    if (table[i].field == Field::kExcellenceLine) {
      EXPECT_EQ(table[i + 1].field, Field::kLowScoreLine);
    }

  s.page->TypeFieldText(Field::kLowScoreLine, "8");
  EXPECT_EQ(s.fw.Session().Settings().low_score_line, "8");
  EXPECT_TRUE(s.page->IsModified());

  // A line above the paper's total stops 进入判分 as the pass line does.
  s.page->TypeFieldText(Field::kLowScoreLine, "30");
  // 30 is above the 25 points of the paper, so the page refuses to go on and says which line is
  // wrong.
  EXPECT_FALSE(s.page->GoToGrading());
  ASSERT_FALSE(s.ui.messages.empty());
  EXPECT_NE(s.ui.messages.back().text.find("低分线 "), std::string::npos) << s.ui.messages.back().text;
  EXPECT_NE(s.ui.messages.back().text.find("高于试卷总分"), std::string::npos);
}

}  // namespace
}  // namespace vorn
