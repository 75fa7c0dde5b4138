/*
 * Implements the exam setup page: field texts and grid edits go in, a checked paper definition
 * comes out for the entry and grading pages. A field change is stored first, and then a reaction
 * caps its value and rebuilds the tables that depend on it. Count fields that are being typed wait
 * in a pending list until the edit is finished. Grid edits are checked in the cell that already
 * holds the new text, and refused or followed by a recalculation. Moving to another stage finishes
 * open edits, validates, and passes on item tables without marks.
 */
#include "pages/paper_setup_page.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "pages/page_framework.h"
#include "common/allowed_chars.h"
#include "common/text.h"
#include "pages/answer_entry_page.h"
#include "exam/answer_table.h"
#include "grading/answer_checks.h"
#include "exam/scoring_rules.h"

namespace vorn {

namespace {

using Field = PaperSetupPage::Field;

// "A" and the n - 1 letters after it; none for n below 1.
AllowedCharSet AnswerLetters(int n) {
  AllowedCharSet s;
  // The clamp comes before the cast, so a huge count cannot push the end of the range past the
  // last allowed letter. For n = 4 the range runs from 'A' to 'D'.
  n = std::min(n, kMaxOptions);
  if (n >= 1) s.AddRange('A', static_cast<char>('A' + n - 1));
  return s;
}

// The empty test must come first, since front() of an empty view is undefined.
bool StartsWithMark(std::string_view s) { return !s.empty() && s.front() == kInvalidAnswerMark; }

// Row 0 holds the headers, so the search starts at row 1. The mark sits in column 0, in front of
// the group number.
bool AnyMarked(const GridTable& items) {
  for (int r = 1; r < items.GetRowCount(); ++r)
    if (StartsWithMark(items.ItemTextView(r, 0))) return true;
  return false;
}

}  // namespace

// Built once, on the first call. The flags follow the order of FieldInfo: visible, editable,
// digits_only, finish_reacts. WithFieldNotice compares texts only for the fields listed here, so a
// field left out would change without the listener hearing of it.
const std::vector<PaperSetupPage::FieldInfo>& PaperSetupPage::FieldTable() {
  static const std::vector<FieldInfo> table = {
      {Field::kObjectiveGroupCount, "大题数:", true, true, true, true},
      {Field::kObjectiveStartNumber, "起始题号:", true, true, true, false},
      {Field::kObjectiveTotal, "总分:", true, false, false, false},
      {Field::kSubjectiveGroupCount, "大题数:", true, true, true, true},
      {Field::kSubjectiveStartNumber, "起始题号:", true, true, true, false},
      {Field::kSubjectiveTotal, "总分:", true, false, false, false},
      {Field::kPaperTotal, "试卷总分:", true, false, false, false},
      {Field::kHistogramInterval, "直方图成绩间隔:", true, true, true, false},
      {Field::kHistogramSegmentCount, "直方图段数:", true, false, true, false},
      {Field::kPassLine, "及格线:", true, true, true, false},
      {Field::kExcellenceLine, "优秀线:", true, true, true, false},
      {Field::kLowScoreLine, "低分线:", true, true, true, false},
      {Field::kSubjectiveSegmentCount, "主观题统计分段数量:", true, true, true, false},
      {Field::kExamPath, "当前考试:", false, false, false, false},
      {Field::kDefaultAnswer, "默认标准答案:", false, true, false, false},
      {Field::kDefaultOptionCount, "默认选项个数:", false, true, false, false},
      {Field::kDefaultScore, "默认分值:", false, true, false, false},
      {Field::kObjectiveItemCount, "小题数:", false, true, false, true},
      {Field::kSubjectiveItemScore, "题目分值:", false, true, false, false},
      {Field::kSubjectiveItemCount, "小题数:", false, true, false, true},
  };
  return table;
}

const PaperSetupPage::FieldInfo& PaperSetupPage::InfoOf(Field field) {
  for (const FieldInfo& f : FieldTable())
    if (f.field == field) return f;
  // A field without an entry gets the first entry, so the returned reference is valid in every
  // case.
  return FieldTable().front();
}

// The definition belongs to the session and is only referenced here, so the session must outlive
// the page. The page registers itself as the document's exam files, and the destructor withdraws
// that registration.
PaperSetupPage::PaperSetupPage(PageFramework& framework)
    : Page(framework, kPageSetup), definition_(framework.Session().Definition()) {
  framework.SetExamFiles(this);
}

PaperSetupPage::~PaperSetupPage() { Framework().ForgetExamFiles(this); }

// Reuses the const overload so that the mapping from field to string exists once. The cast is
// sound because the page is not const here and none of the strings is declared const.
std::string& PaperSetupPage::FieldRef(Field field) {
  return const_cast<std::string&>(static_cast<const PaperSetupPage*>(this)->FieldRef(field));
}

// Most fields live in the session's paper settings; the last six are the page's own hidden
// defaults. Callers get the stored string itself, so a write through it takes effect without any
// reaction.
const std::string& PaperSetupPage::FieldRef(Field field) const {
  const PaperSettings& s = definition_.Settings();
  switch (field) {
    case Field::kObjectiveGroupCount: return s.objective_group_count;
    case Field::kObjectiveStartNumber: return s.objective_start_number;
    case Field::kObjectiveTotal: return s.objective_total;
    case Field::kSubjectiveGroupCount: return s.subjective_group_count;
    case Field::kSubjectiveStartNumber: return s.subjective_start_number;
    case Field::kSubjectiveTotal: return s.subjective_total;
    case Field::kPaperTotal: return s.paper_total;
    case Field::kHistogramInterval: return s.histogram_interval;
    case Field::kHistogramSegmentCount: return s.histogram_segment_count;
    case Field::kPassLine: return s.pass_line;
    case Field::kExcellenceLine: return s.excellence_line;
    case Field::kLowScoreLine: return s.low_score_line;
    case Field::kSubjectiveSegmentCount: return s.subjective_segment_count;
    case Field::kExamPath: return s.exam_path;
    case Field::kDefaultAnswer: return default_answer_;
    case Field::kDefaultOptionCount: return default_option_count_;
    case Field::kDefaultScore: return default_score_;
    case Field::kObjectiveItemCount: return objective_item_count_;
    case Field::kSubjectiveItemScore: return subjective_item_score_;
    case Field::kSubjectiveItemCount: return subjective_item_count_;
  }
  return default_answer_;
}

std::string PaperSetupPage::FieldText(Field field) const { return FieldRef(field); }

// Only stores the text. The listener learns of it when the enclosing WithFieldNotice compares the
// texts before and after, so callers wrap this call.
void PaperSetupPage::Assign(Field field, std::string_view text) { FieldRef(field).assign(text); }

void PaperSetupPage::SetFieldText(Field field, std::string_view text) {
  WithFieldNotice([&] {
    // The reaction runs right here, so a waiting one is dropped; otherwise finishing the edit
    // later would rebuild the tables a second time.
    pending_.erase(std::remove(pending_.begin(), pending_.end(), field), pending_.end());
    // The comparison has to precede Assign, after which the texts would be equal. While ready_ is
    // false, during initialisation or a load, assignments do not count as changes.
    if (ready_ && FieldRef(field) != text) modified_ = true;
    Assign(field, text);
    React(field);
  });
}

// Typing "12" into a count field passes through "1". Reacting at once would rebuild the tables for
// one group before the second digit arrives, so only the text is stored and the field is noted as
// pending.
void PaperSetupPage::TypeFieldText(Field field, std::string_view text) {
  if (!InfoOf(field).finish_reacts) {
    SetFieldText(field, text);
    return;
  }
  WithFieldNotice([&] {
    if (FieldRef(field) == text) return;
    if (ready_) modified_ = true;
    Assign(field, text);
    // A field is listed at most once, however many keystrokes it gets, so that finishing it reacts
    // once.
    if (std::find(pending_.begin(), pending_.end(), field) == pending_.end()) pending_.push_back(field);
  });
}

void PaperSetupPage::FinishFieldEdit(Field field) {
  auto it = std::find(pending_.begin(), pending_.end(), field);
  // Nothing is pending if the field was not typed in or was already finished, so Enter followed by
  // a loss of focus reacts only once.
  if (it == pending_.end()) return;
  pending_.erase(it);
  WithFieldNotice([&] { React(field); });
}

// FinishFieldEdit removes the front entry before it reacts, so the list shrinks with each pass and
// the loop ends. Fields react in the order in which they were first typed.
void PaperSetupPage::FinishPendingFieldEdits() {
  while (!pending_.empty()) FinishFieldEdit(pending_.front());
}

void PaperSetupPage::SetMultiSelect(bool on) {
  if (multi_select_ == on) return;
  multi_select_ = on;
  if (ready_) modified_ = true;
  WithFieldNotice([&] {
    // Before the page is ready only the flag is stored; the tables are built at the end of the
    // initialisation.
    if (ready_) {
      definition_.RebuildObjectiveGroups();
      definition_.RebuildObjectiveItems();
    }
  });
}

// Runs what follows from a field's new text. The objective cases are gated by ready_ and the
// subjective ones by their own flag, so that a load can assign settings without rebuilding the
// tables it has just read.
void PaperSetupPage::React(Field field) {
  // Replaces the text by `cap` when its value is above it; texts of any length saturate.
  auto cap_at = [&](long long above, const char* cap) {
    // Assign is used rather than SetFieldText, so the capped text does not start a second
    // reaction.
    if (IntValue64(FieldRef(field)) > above) Assign(field, cap);
  };
  PaperDefinition& d = definition_;
  const bool objective_on = ready_;
  const bool subjective_on = subjective_reactions_on_;
  switch (field) {
    case Field::kObjectiveGroupCount:
      if (!objective_on) return;
      // The limit and the text that replaces a larger value are given separately and must be
      // changed together. With a limit of 50, "60" becomes "50" before the rebuild reads it.
      cap_at(kMaxObjectiveGroups, "50");
      d.RebuildObjectiveGroups();
      d.RebuildObjectiveItems();
      return;
    case Field::kObjectiveStartNumber:
    case Field::kDefaultAnswer:
    case Field::kDefaultScore:
      if (!objective_on) return;
      d.RebuildObjectiveGroups();
      d.RebuildObjectiveItems();
      return;
    case Field::kDefaultOptionCount:
      if (!objective_on) return;
      cap_at(26, "26");
      d.RebuildObjectiveGroups();
      d.RebuildObjectiveItems();
      return;
    case Field::kObjectiveItemCount:
      if (!objective_on) return;
      cap_at(255, "255");
      d.RebuildObjectiveGroups();
      d.RebuildObjectiveItems();
      return;
    case Field::kSubjectiveGroupCount:
      if (!subjective_on) return;
      cap_at(kMaxSubjectiveGroups, "30");
      d.RebuildSubjectiveGroups();
      return;
    case Field::kSubjectiveStartNumber:
    case Field::kSubjectiveItemScore:
      if (!subjective_on) return;
      d.RebuildSubjectiveGroups();
      return;
    case Field::kSubjectiveItemCount:
      if (!subjective_on) return;
      cap_at(25, "25");
      d.RebuildSubjectiveGroups();
      return;
    case Field::kPassLine:
    case Field::kHistogramInterval:
      // Neither flag gates this case, because a load relies on it to bring the segment count up to
      // date while the rebuilds are switched off.
      d.RecalcHistogramSegments();
      return;
    default:
      return;
  }
}

void PaperSetupPage::OnInitialUpdate() {
  WithFieldNotice([&] {
    // With ready_ false the defaults below neither mark the exam as modified nor rebuild the
    // objective tables once per field; one rebuild follows after all of them are set.
    ready_ = false;
    const std::pair<Field, const char*> initial[] = {
        {Field::kObjectiveGroupCount, "0"}, {Field::kObjectiveItemCount, "1"},
        {Field::kDefaultAnswer, "A"},       {Field::kObjectiveStartNumber, "1"},
        {Field::kDefaultOptionCount, "4"},  {Field::kDefaultScore, "1"},
        {Field::kSubjectiveGroupCount, "0"}, {Field::kSubjectiveItemCount, "1"},
        {Field::kSubjectiveStartNumber, "2"}, {Field::kSubjectiveItemScore, "99"},
        {Field::kSubjectiveSegmentCount, "5"}, {Field::kHistogramInterval, "5"},
    };
    for (const auto& [f, t] : initial) SetFieldText(f, t);
    definition_.ResetTables();
    definition_.RebuildObjectiveGroups();
    definition_.RebuildObjectiveItems();
    definition_.RebuildSubjectiveGroups();
    definition_.RebuildSubjectiveItems();
    ready_ = true;
  });
  // Going down to no rows first discards any rules shown earlier; then the single fixed header row
  // is set up again.
  rules_.SetRowCount(0);
  rules_.SetColumnCount(kRuleColumnCount);
  rules_.SetRowCount(1);
  rules_.SetFixedRowCount(1);
  rules_.SetFixedColumnCount(0);
  for (int c = 0; c < kRuleColumnCount; ++c) rules_.SetItemText(0, c, kRuleHeaders[c]);
  rules_.SetDefaultBkColour(kLightYellow);
  ShowSessionRules();
  modified_ = false;
}

// The order matches the SetupGrid enumerators. The pointers own nothing: four tables belong to the
// definition and the rules table to this page.
std::vector<GridTable*> PaperSetupPage::Grids() {
  return {&definition_.ObjectiveGroups(), &definition_.ObjectiveItems(),
          &definition_.SubjectiveGroups(), &definition_.SubjectiveItems(), &rules_};
}

GridTable* PaperSetupPage::GridOf(SetupGrid grid) {
  switch (grid) {
    case SetupGrid::kObjectiveGroups: return &definition_.ObjectiveGroups();
    case SetupGrid::kObjectiveItems: return &definition_.ObjectiveItems();
    case SetupGrid::kSubjectiveGroups: return &definition_.SubjectiveGroups();
    case SetupGrid::kSubjectiveItems: return &definition_.SubjectiveItems();
    case SetupGrid::kRules: return &rules_;
    default: return nullptr;
  }
}

// Tells the grids apart by address and passes the edit to the matching check. The result says
// whether the text is accepted; only an accepted edit marks the exam as modified. The old text is
// needed by the rules table alone.
bool PaperSetupPage::OnEndEdit(GridTable& grid, int row, int col, const std::string& old_text) {
  bool accepted = true;
  WithFieldNotice([&] {
    if (&grid == &definition_.ObjectiveGroups()) accepted = EndEditObjectiveGroup(row, col);
    else if (&grid == &definition_.SubjectiveGroups()) accepted = EndEditSubjectiveGroup(row, col);
    else if (&grid == &definition_.ObjectiveItems()) accepted = EndEditObjectiveItem(row, col);
    else if (&grid == &definition_.SubjectiveItems()) accepted = EndEditSubjectiveItem(row, col);
    else if (&grid == &rules_) accepted = EndEditRule(row, col, old_text);
  });
  if (accepted) modified_ = true;
  return accepted;
}

namespace {

// The group grids of both kinds: item counts are capped and must be digits; a typed group
// number renumbers the groups below it.
bool EndEditGroup(GridTable& groups, int row, int col) {
  // The cap comes before the digit test, so a number that is too large is lowered instead of
  // refused.
  if (col == kGroupItemCountCol && IntValue64(groups.ItemTextView(row, col)) > kMaxItemsPerGroup)
    groups.SetItemText(row, col, FormatInt(kMaxItemsPerGroup));
  if (!DigitChars().AllIn(groups.ItemTextView(row, col))) return false;
  if (col == kGroupNumberCol) {
    // Widened to long long so that adding row offsets to a number near the int limit cannot
    // overflow.
    const long long n = IntValue(groups.ItemTextView(row, col));
    if (n == 0) return true;
    // Typing 3 in row 2 of a table whose last row is 4 gives rows 3 and 4 the numbers 4 and 5.
    // Rows above keep theirs, and a typed 0 renumbers nothing.
    for (int r = row + 1; r < groups.GetRowCount(); ++r)
      groups.SetItemText(r, kGroupNumberCol, FormatInt(n + (r - row)));
    groups.Redraw();
  }
  return true;
}

}  // namespace

bool PaperSetupPage::EndEditObjectiveGroup(int row, int col) {
  GridTable& groups = definition_.ObjectiveGroups();
  if (!EndEditGroup(groups, row, col)) return false;
  // A group number of 0 is accepted, but the item table stays as it is.
  if (col == kGroupNumberCol && IntValue(groups.ItemTextView(row, col)) == 0) return true;
  // Must follow EndEditGroup, so that the items are built from capped counts and renumbered
  // groups.
  definition_.RebuildObjectiveItems();
  return true;
}

bool PaperSetupPage::EndEditSubjectiveGroup(int row, int col) {
  GridTable& groups = definition_.SubjectiveGroups();
  if (!EndEditGroup(groups, row, col)) return false;
  if (col == kGroupNumberCol && IntValue(groups.ItemTextView(row, col)) == 0) return true;
  definition_.RebuildSubjectiveItems();
  return true;
}

bool PaperSetupPage::EndEditObjectiveItem(int row, int col) {
  GridTable& items = definition_.ObjectiveItems();
  // This is a view of the cell, so it must be used before CheckStandardAnswer rewrites the row.
  const std::string_view text = items.ItemTextView(row, col);
  switch (col) {
    case kObjItemCol:
      if (!DigitChars().AllIn(text)) return false;
      definition_.RecalcObjectiveTotals(row);
      break;
    case kObjScoreCol:
      if (!DecimalChars().AllIn(text)) return false;
      definition_.RecalcObjectiveTotals(row);
      break;
    case kObjOptionsCol:
      // Counts from 0 to 26 pass, one for each letter of the alphabet; 27 is refused here, whereas
      // the default option count field caps it.
      if (!DigitChars().AllIn(text) || IntValue64(text) >= 27) return false;
      definition_.RecalcObjectiveTotals(row);
      // A new option count can change the verdict on an existing answer: "D" is fine with 4
      // options, is marked when the count drops to 3, and is cleared when it returns to 4.
      CheckStandardAnswer(row, false);
      break;
    case kObjAnswerCol:
      // A bad answer is marked rather than refused, so the user can go on editing; GoToStage
      // checks the answers again before leaving.
      CheckStandardAnswer(row, true);
      break;
    default:
      break;
  }
  items.Redraw();
  return true;
}

// Marks the row's standard answer red with a "*" before its group number when it uses a letter
// beyond the option count, and clears the mark when it does not. A typed answer is normalised
// (upper case, each letter once, ascending) so that it compares as entered answers do.
void PaperSetupPage::CheckStandardAnswer(int row, bool typed) {
  GridTable& items = definition_.ObjectiveItems();
  const std::string_view current = items.ItemTextView(row, kObjAnswerCol);
  const std::string a = typed ? NormaliseAnswer(current) : AsciiUpper(current);
  const int n = IntValue(items.ItemTextView(row, kObjOptionsCol));
  // A copy, because the cell it comes from may be rewritten below.
  const std::string group = items.GetItemText(row, 0);
  // With 4 options, a typed "eb" is normalised to "BE"; E lies outside A to D, so the cell turns
  // red.
  if (AnswerLetters(n).AllIn(a)) {
    items.SetItemBkColour(row, kObjAnswerCol, kDefaultColour);
    items.SetItemFgColour(row, kObjAnswerCol, kDefaultColour);
    if (StartsWithMark(group)) items.SetItemText(row, 0, group.substr(1));
  } else {
    items.SetItemBkColour(row, kObjAnswerCol, kRed);
    items.SetItemFgColour(row, kObjAnswerCol, kWhite);
    // The test keeps a second mark from being added when an answer is still invalid after another
    // edit.
    if (!StartsWithMark(group)) items.SetItemText(row, 0, std::string(1, kInvalidAnswerMark) + group);
    Ui().Beep();
  }
  items.SetItemText(row, kObjAnswerCol, a);
}

// Item numbers need only digits. A score may be a decimal and changes the totals, so these are
// recalculated once the text has passed.
bool PaperSetupPage::EndEditSubjectiveItem(int row, int col) {
  GridTable& items = definition_.SubjectiveItems();
  const std::string_view text = items.ItemTextView(row, col);
  if (col == kSubItemCol) return DigitChars().AllIn(text);
  if (col == kSubScoreCol) {
    if (!DecimalChars().AllIn(text)) return false;
    definition_.RecalcSubjectiveTotals(row);
  }
  return true;
}

bool PaperSetupPage::GoToGrading() { return GoToStage(false); }
bool PaperSetupPage::GoToEntry() { return GoToStage(true); }

bool PaperSetupPage::GoToStage(bool entry) {
  // An open cell edit and typed counts are taken in first; otherwise the validation would judge
  // values that are older than what the user sees.
  Framework().CommitOpenEdit();
  FinishPendingFieldEdits();
  ItemTypeMap types;
  ItemInfoMap info;
  std::string message, caption;
  // Also fills the type and info maps that the layout and the entry page use further down.
  if (!definition_.ValidatePaper(types, info, message, caption)) {
    Ui().Error(message, caption);
    return false;
  }
  // A red standard answer would mark every student wrong on its item.
  if (const std::optional<std::string> bad_key = InvalidStandardAnswerText(definition_.ObjectiveItems())) {
    Ui().Error(*bad_key, kInvalidStandardAnswerCaption);
    return false;
  }
  // The answer table takes the items only in a document that shows it on a grading page.
  const bool grading = Framework().FindPage(kPageGrading) != nullptr;
  if (grading && !definition_.IsFullMark()) {
    const char* question = entry ? "试题总分为[%s],是否转向录入?" : "试题总分为[%s],是否转向判分?";
    if (!Ui().AskYesNo(FillTemplate(question, definition_.Settings().paper_total), "试卷满分警告"))
      return false;
  }
  // The other pages build keys and headings from the item tables, so they get them without the
  // invalid-answer marks.
  const GridTable* objective = &definition_.ObjectiveItems();
  const GridTable* subjective = &definition_.SubjectiveItems();
  // Declared outside the branches because the pointers above may refer to these copies until the
  // end of the function. A copy is made only when a mark is present.
  GridTable clean_objective, clean_subjective;
  if (AnyMarked(*objective)) {
    CopyItemTableWithoutMarks(*objective, clean_objective);
    objective = &clean_objective;
  }
  if (AnyMarked(*subjective)) {
    CopyItemTableWithoutMarks(*subjective, clean_subjective);
    subjective = &clean_subjective;
  }
  if (entry) {
    if (auto* input = Framework().FindPageAs<AnswerEntryPage>(kPageEntry))
      input->SetupFromDefinition(*objective, *subjective, info);
  }
  // The answer table is laid out for both targets, entry as well as grading, before the page is
  // shown.
  if (grading) ApplyItemLayout(Framework().Session().Answers(), *objective, *subjective, types);
  return Framework().ActivatePage(entry ? kPageEntry : kPageGrading);
}

// The return value says whether the command belongs to this page; whether it can run now goes into
// state.enabled.
bool PaperSetupPage::QueryCommand(Command id, CommandState& state) {
  switch (id) {
    case Command::LoadExam:
    case Command::SaveExam:
    case Command::SaveExamAs:
    case Command::GoGrading:
    case Command::GoEntry:
      state.enabled = true;
      return true;
    case Command::InsertRows:
      state.enabled = current_grid_ == SetupGrid::kRules;
      return true;
    case Command::DeleteRows:
      // Row 0 is the header, so there is a rule to delete only when the table has more than one
      // row.
      state.enabled = current_grid_ == SetupGrid::kRules && rules_.GetRowCount() > 1;
      return true;
    default:
      return false;
  }
}

// True means the command was handled here, even when the user cancelled it or it failed; the
// results of the actions are not passed on.
bool PaperSetupPage::OnCommand(Command id) {
  switch (id) {
    case Command::LoadExam: LoadExam(); return true;
    case Command::SaveExam: SaveExamWorkbook(); return true;
    case Command::SaveExamAs: SaveExamWorkbookAs(); return true;
    case Command::GoGrading: GoToGrading(); return true;
    case Command::GoEntry: GoToEntry(); return true;
    case Command::InsertRows: InsertRuleRow(); return true;
    case Command::DeleteRows: DeleteRuleRows(); return true;
    default: return false;
  }
}

void PaperSetupPage::SetTitleForPath(const std::string& path) {
  Ui().SetWindowTitle("Vorn－当前考试：" + path);
}

}  // namespace vorn
