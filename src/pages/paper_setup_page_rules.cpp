// The 评分规则 table of 考试设置: typed rules are checked cell by cell with the messages the exam
// file's rules sheet gets, and the complete rows become the session's scoring rules.

#include <algorithm>
#include <string>
#include <vector>

#include "common/text.h"
#include "exam/scoring_rules.h"
#include "pages/page_framework.h"
#include "pages/paper_setup_page.h"

namespace vorn {

namespace {

// A cell the rules cannot use yet: light red under dark text, readable in any style.
constexpr Colour kRuleFaultBackground = Rgb(255, 214, 214);

constexpr int kRule = static_cast<int>(RuleColumn::kRule);
constexpr int kPartial = static_cast<int>(RuleColumn::kPartial);

// The table's row r is row r + 1 of the sheet the user would write (row 1 the headers).
int SheetRow(int grid_row) { return grid_row + 1; }

// Which column an issue of ParseScoringRules blames: its text names the column's header as
// “题号”; -1 for an issue about the row as a whole.
int IssueColumn(const RuleIssue& issue) {
  for (int c = 0; c < kRuleColumnCount; ++c) {
    const std::string named = std::string("“") + kRuleHeaders[c] + "”";
    if (issue.message.find(named) != std::string::npos) return c;
  }
  return -1;
}

std::string GroupNumberText(std::string_view group) {
  const std::string t(group);
  const std::size_t nz = t.find_first_not_of('0');
  return nz == std::string::npos ? std::string("0") : t.substr(nz);
}

// The paper's items as the rules see them, objective items first, in table order.
std::vector<PaperItem> PaperItemsOf(const PaperDefinition& d) {
  std::vector<PaperItem> items;
  const GridTable& objective = d.ObjectiveItems();
  for (int r = 1; r < objective.GetRowCount(); ++r) {
    PaperItem item;
    item.key = ItemKeyOfRow(objective, r);
    item.group = GroupNumberText(GroupTextOfRow(objective, r));
    item.score = FloatValue(objective.ItemTextView(r, kObjScoreCol));
    item.standard = std::string(objective.ItemTextView(r, kObjAnswerCol));
    items.push_back(std::move(item));
  }
  const GridTable& subjective = d.SubjectiveItems();
  for (int r = 1; r < subjective.GetRowCount(); ++r) {
    PaperItem item;
    item.key = ItemKeyOfRow(subjective, r);
    item.group = GroupNumberText(GroupTextOfRow(subjective, r));
    item.subjective = true;
    item.score = FloatValue(subjective.ItemTextView(r, kSubScoreCol));
    items.push_back(std::move(item));
  }
  return items;
}

// Rules compare by what they say and by the rows they name (messages cite those rows).
bool SameRules(const ScoringRules& a, const ScoringRules& b) {
  if (a.rows.size() != b.rows.size()) return false;
  for (std::size_t i = 0; i < a.rows.size(); ++i)
    if (a.rows[i].row != b.rows[i].row) return false;
  return ScoringRuleSheetRows(a) == ScoringRuleSheetRows(b);
}

// The first error of `issues` about sheet row `row`, optionally only those blaming `col`.
const RuleIssue* FirstError(const std::vector<RuleIssue>& issues, int row, int col = -2) {
  for (const RuleIssue& i : issues)
    if (i.error && i.row == row && (col == -2 || IssueColumn(i) == col)) return &i;
  return nullptr;
}

}  // namespace

const std::vector<std::string>& PaperSetupPage::RuleChoices() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    for (ScoringRule r : {ScoringRule::kWhole, ScoringRule::kSubset, ScoringRule::kPerOption, ScoringRule::kGiven,
                          ScoringRule::kVoided})
      w.emplace_back(RuleWord(r));
    return w;
  }();
  return words;
}

std::vector<std::vector<std::string>> PaperSetupPage::RuleSheetRows() const {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(static_cast<std::size_t>(rules_.GetRowCount()));
  for (int r = 0; r < rules_.GetRowCount(); ++r) {
    std::vector<std::string> cells;
    for (int c = 0; c < kRuleColumnCount; ++c) cells.push_back(rules_.GetItemText(r, c));
    rows.push_back(std::move(cells));
  }
  return rows;
}

bool PaperSetupPage::EndEditRule(int row, int col, const std::string& old_text) {
  if (row < 1 || col < 0 || col >= kRuleColumnCount) return false;
  const std::string typed = Trim(rules_.ItemTextView(row, col));
  const int sheet_row = SheetRow(row);

  // The cell alone: what the rules sheet would say about it. An empty cell is never refused;
  // a row that still lacks one is only marked.
  rules_.SetItemText(row, col, typed);
  const std::vector<std::vector<std::string>> rows = RuleSheetRows();
  const RuleSheet sheet = ParseScoringRules(rows);
  if (!typed.empty()) {
    if (const RuleIssue* bad = FirstError(sheet.issues, sheet_row, col)) {
      Ui().Error(bad->message, "评分规则");
      return false;
    }
  }

  // The row against the paper: an edit that makes a row unusable for its items (少选 on a
  // subjective item, a 部分分 above the item's score) is refused; a fault that was there
  // before (the paper changed since) does not block the edits that mend it.
  // A 少选 row still without its 部分分 is checked as if it had 0, so that the rule itself is
  // judged as soon as it is chosen.
  const std::vector<PaperItem> items = PaperItemsOf(definition_);
  const auto resolve = [&](std::vector<std::vector<std::string>> sheet_rows) {
    std::vector<std::string>& cells = sheet_rows[static_cast<std::size_t>(row)];
    const auto rule = ParseRuleWord(cells[kRule]);
    if (rule && (*rule == ScoringRule::kSubset || *rule == ScoringRule::kPerOption) && Trim(cells[kPartial]).empty())
      cells[kPartial] = "0";
    return ResolveScoringRules(ParseScoringRules(sheet_rows).rules, items);
  };
  const RuleResolution after = resolve(rows);
  if (const RuleIssue* bad = FirstError(after.issues, sheet_row)) {
    std::vector<std::vector<std::string>> before_rows = rows;
    before_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = old_text;
    const RuleResolution before = resolve(std::move(before_rows));
    if (!FirstError(before.issues, sheet_row)) {
      Ui().Error(bad->message, "评分规则");
      return false;
    }
  }

  // Shown as they are read: "3-2" as 003-002, "ca|b" as AC|B.
  if (!typed.empty()) {
    if (col == static_cast<int>(RuleColumn::kTarget)) {
      if (const auto target = ParseRuleTarget(typed)) rules_.SetItemText(row, col, target->text);
    } else if (col == static_cast<int>(RuleColumn::kAlternatives)) {
      std::string joined;
      for (const std::string& a : ParseAlternatives(typed)) joined += (joined.empty() ? "" : "|") + a;
      rules_.SetItemText(row, col, joined);
    }
  }
  ApplyRules();
  return true;
}

void PaperSetupPage::ApplyRules() {
  const RuleSheet sheet = ParseScoringRules(RuleSheetRows());
  rules_.BeginUpdate();
  for (int r = 1; r < rules_.GetRowCount(); ++r) {
    for (int c = 0; c < kRuleColumnCount; ++c) {
      rules_.SetItemBkColour(r, c, kDefaultColour);
      rules_.SetItemFgColour(r, c, kDefaultColour);
    }
  }
  for (const RuleIssue& issue : sheet.issues) {
    if (!issue.error) continue;
    const int r = issue.row - 1;
    if (r < 1 || r >= rules_.GetRowCount()) continue;
    const int blamed = IssueColumn(issue);
    for (int c = 0; c < kRuleColumnCount; ++c) {
      if (blamed >= 0 && c != blamed) continue;
      rules_.SetItemBkColour(r, c, kRuleFaultBackground);
      rules_.SetItemFgColour(r, c, kBlack);
    }
  }
  rules_notice_.clear();
  for (const RuleIssue& issue : sheet.issues) {
    if (issue.error) {
      rules_notice_ = issue.message;
      break;
    }
  }
  // A complete row can still not fit the paper (an item's score lowered since).
  if (rules_notice_.empty()) {
    for (const RuleIssue& issue : ResolveScoringRules(sheet.rules, PaperItemsOf(definition_)).issues) {
      if (issue.error) {
        rules_notice_ = issue.message;
        break;
      }
    }
  }
  rules_.EndUpdate();
  rules_.Redraw();
  ExamSession& session = Framework().Session();
  if (!SameRules(sheet.rules, session.Rules())) session.ReplaceRules(sheet.rules);
}

void PaperSetupPage::ShowSessionRules() {
  const ScoringRules& rules = Framework().Session().Rules();
  const std::vector<std::vector<std::string>> rows = ScoringRuleSheetRows(rules);
  rules_.BeginUpdate();
  rules_.SetRowCount(static_cast<int>(std::max<std::size_t>(rows.size(), 1)));
  for (std::size_t r = 1; r < rows.size(); ++r) {
    for (int c = 0; c < kRuleColumnCount; ++c) {
      const std::string& text = static_cast<std::size_t>(c) < rows[r].size() ? rows[r][c] : std::string();
      rules_.SetCellAttributes(static_cast<int>(r), c, text, kDefaultColour, kDefaultColour, TextFormat::kDefault);
    }
  }
  rules_.EndUpdate();
  rules_notice_.clear();
  rules_.Redraw();
}

void PaperSetupPage::OnSessionChanged(SessionChange change) {
  if (change == SessionChange::kExamReplaced) {
    ShowSessionRules();
    return;
  }
  // Rules set elsewhere (a load, a script) replace what the table shows; the table's own
  // changes come back here equal and leave its unfinished rows alone.
  // The sheet's row numbers of loaded rules may differ from the table's (blank rows are not
  // shown); only what the rules say counts here.
  if (change == SessionChange::kDefinition &&
      ScoringRuleSheetRows(ParseScoringRules(RuleSheetRows()).rules) != ScoringRuleSheetRows(Framework().Session().Rules()))
    ShowSessionRules();
}

void PaperSetupPage::InsertRuleRow() {
  Framework().CommitOpenEdit();
  const CellId focus = rules_.GetFocusCell();
  const int pos = focus.row >= 1 && focus.row < rules_.GetRowCount() ? focus.row + 1 : -1;
  const int row = rules_.InsertRow("", pos);
  if (row < 0) return;
  Undo().RecordRows(rules_, row, 1, true);
  rules_.SetFocusCell(row, 0);
  modified_ = true;
  ApplyRules();
}

void PaperSetupPage::DeleteRuleRows() {
  Framework().CommitOpenEdit();
  const CellRange sel = rules_.GetSelectedCellRange();
  int first = -1, last = -1;
  if (sel.IsValid()) {
    first = std::max(sel.min_row, 1);
    last = std::min(sel.max_row, rules_.GetRowCount() - 1);
  } else if (const CellId focus = rules_.GetFocusCell(); focus.row >= 1) {
    first = last = focus.row;
  }
  if (first < 1 || last < first || last >= rules_.GetRowCount()) {
    Ui().Beep();
    return;
  }
  Undo().RecordRows(rules_, first, last - first + 1, false, Page::TakeRows(rules_, first, last - first + 1));
  rules_.ClearSelection();
  if (rules_.GetRowCount() > 1) rules_.SetFocusCell(std::min(first, rules_.GetRowCount() - 1), 0);
  modified_ = true;
  ApplyRules();
}

RowBlock PaperSetupPage::TakeRows(GridTable& grid, int first, int count) {
  RowBlock block = Page::TakeRows(grid, first, count);
  if (&grid == &rules_ && !block.rows.empty()) {
    modified_ = true;
    ApplyRules();
  }
  return block;
}

bool PaperSetupPage::PutRows(GridTable& grid, int first, RowBlock block) {
  // Never among the header row.
  if (&grid == &rules_ && first < 1) return false;
  if (!Page::PutRows(grid, first, std::move(block))) return false;
  if (&grid == &rules_) {
    modified_ = true;
    ApplyRules();
  }
  return true;
}

}  // namespace vorn
