/*
 * Builds the form in which one student's answers are typed, checks each value as its edit ends,
 * and copies the finished form into a row of the session's answer table. SetupFromDefinition lays
 * out the rows and tags each value cell with its row kind; ValidateField picks its check by that
 * tag and leaves the verdict in the heading cell's data, where Submit reads it. Name and class
 * arrive through their own setters and wait beside the form until a submit succeeds or the exam is
 * replaced.
 */
#include "pages/answer_entry_page.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "pages/page_framework.h"
#include "common/allowed_chars.h"
#include "common/colours.h"
#include "common/text.h"
#include "exam/answer_table.h"

namespace vorn {

namespace {

constexpr const char* kInvalidCaption = "非法录入";
constexpr const char* kEmptyNumberText = "考号为空, 请录入";
constexpr const char* kInvalidFieldsText = "部分字段录入有误, 请先改正";
constexpr const char* kMismatchText = "录入表与试卷设置不一致, 请重新录入成绩";
constexpr const char* kEmptyFieldsText = "部分字段录入为空, 是否继续";
constexpr const char* kEmptyFieldsCaption = "空录入";
constexpr const char* kOverwriteText = "已经存在此学生信息, 是否覆盖?";
constexpr const char* kOverwriteCaption = "考号重复";
constexpr char kMark = '*';

// The item key of a form row: its heading without the invalid mark.
std::string_view RowKey(const GridTable& form, int row) {
  // The view points into the form's own cell, so it must be used before that heading is changed.
  std::string_view h = form.ItemTextView(row, AnswerEntryPage::kHeadingCol);
  if (!h.empty() && h.front() == kMark) h.remove_prefix(1);
  return h;
}

}  // namespace

AnswerEntryPage::AnswerEntryPage(PageFramework& framework) : Page(framework, kPageEntry) {}

void AnswerEntryPage::OnInitialUpdate() {
  // Dropping every row and column first lets the setup run again without adding a second set of
  // columns. The order of the headings below fixes the column numbers that the rest of the page
  // relies on.
  form_.SetRowCount(0);
  form_.SetColumnCount(0);
  for (const char* heading : {"题号", "主/客", "信息", "考 生 信 息"}) {
    form_.InsertColumn(heading, TextFormat::kCenter | TextFormat::kVCenter | TextFormat::kSingleLine);
  }
  form_.SetFixedRowCount(1);
  form_.SetFixedColumnCount(3);
  // The 考号 row stays in view above a long list of items, and stays editable.
  form_.SetFrozenRowCount(2);
  form_.SetEditable(true);
  form_.SetDefaultBkColour(kLightYellow);
  form_.AutoSize();
}

// The commands enabled here are the ones OnCommand handles; keep the two switches in step.
bool AnswerEntryPage::QueryCommand(Command id, CommandState& state) {
  switch (id) {
    case Command::SubmitStudent:
    case Command::GoGrading:
    case Command::SaveExam:
      state.enabled = true;
      return true;
    default:
      return false;
  }
}

bool AnswerEntryPage::OnCommand(Command id) {
  switch (id) {
    case Command::SubmitStudent:
      Submit();
      return true;
    case Command::GoGrading:
      Framework().ActivatePage(kPageGrading);
      return true;
    case Command::SaveExam:
      // The command counts as handled even when there is no file service to save with.
      if (ExamFiles* files = Framework().Files()) files->SaveExam();
      return true;
    default:
      return false;
  }
}

void AnswerEntryPage::SetupFromDefinition(const GridTable&, const GridTable&, const ItemInfoMap& info) {
  // An empty definition leaves the present form and its typed values alone.
  if (info.empty()) return;
  form_.BeginUpdate();
  form_.DeleteNonFixedRows();
  // The number row has to go in before the items: Submit reads it at a fixed index and takes every
  // row below it for an item.
  const int number_row = form_.InsertRow("考号");
  form_.SetItemData(number_row, kValueCol, kNumberRow);
  for (const auto& [key, value] : info) {
    // The text before the first dash is the kind, the rest is the limit. "1-10" gives a subjective
    // row with 10 as its highest score, "0-4" an objective row with four options; without a dash
    // the whole text is the kind and the info cell stays empty.
    const std::size_t dash = value.find('-');
    const std::string_view kind = std::string_view(value).substr(0, dash);
    const std::string_view rest =
        dash == std::string::npos ? std::string_view() : std::string_view(value).substr(dash + 1);
    const int row = form_.InsertRow(key);
    const bool subjective = kind == "1";
    form_.SetItemText(row, kKindCol, subjective ? "主" : "客");
    form_.SetItemData(row, kValueCol, subjective ? kSubjectiveRow : kObjectiveRow);
    form_.SetItemText(row, kInfoCol, rest);
  }
  form_.EndUpdate();
  form_.AutoSize();
}

// The 考号 row is not a fixed row, so it goes too, along with the items.
void AnswerEntryPage::ClearAnswerGrid() { form_.DeleteNonFixedRows(); }

void AnswerEntryPage::OnSessionChanged(SessionChange change) {
  if (change != SessionChange::kExamReplaced) return;
  ClearAnswerGrid();
  name_.clear();
  class_name_.clear();
  if (fields_listener_) fields_listener_();
}

// The edit is accepted whatever the check finds: a wrong value stays in the cell, marked, and it
// is Submit that refuses it.
bool AnswerEntryPage::OnEndEdit(GridTable& grid, int row, int col, const std::string&) {
  if (&grid != &form_ || col != kValueCol) return true;
  ValidateField(row);
  return true;
}

// Repeating a call changes nothing: "12" becomes "*12" once and goes back to "12". RowKey strips a
// single mark, so a second one would break the match with the table's keys.
void AnswerEntryPage::SetMark(int row, bool on) {
  const std::string heading = form_.GetItemText(row, kHeadingCol);
  const bool marked = !heading.empty() && heading.front() == kMark;
  if (on && !marked) form_.SetItemText(row, kHeadingCol, std::string(1, kMark) + heading);
  // Only a mark in front is ours; a "*" elsewhere belongs to the key.
  if (!on && marked) form_.SetItemText(row, kHeadingCol, heading.substr(1));
}

void AnswerEntryPage::MarkField(int row, bool valid) {
  if (valid) {
    form_.SetItemBkColour(row, kValueCol, kDefaultColour);
    form_.SetItemFgColour(row, kValueCol, kDefaultColour);
    // This state is what Submit tests; the colours and the mark are for the user's eyes.
    form_.SetItemData(row, kHeadingCol, kFieldValid);
    SetMark(row, false);
  } else {
    form_.SetItemBkColour(row, kValueCol, kRed);
    form_.SetItemFgColour(row, kValueCol, kWhite);
    form_.SetItemData(row, kHeadingCol, kFieldInvalid);
    SetMark(row, true);
    Ui().Beep();
  }
}

void AnswerEntryPage::ValidateField(int row) {
  if (row < 1 || row >= form_.GetRowCount()) return;
  // Upper case comes first because the permitted option letters below are capitals.
  std::string t = AsciiUpper(form_.ItemTextView(row, kValueCol));
  switch (form_.GetItemData(row, kValueCol)) {
    case kObjectiveRow: {
      t = NormaliseAnswer(t);
      form_.SetItemText(row, kValueCol, t);
      // More than 26 options can only mean every letter.
      const int options = std::clamp(IntValue(form_.ItemTextView(row, kInfoCol)), 0, 26);
      AllowedCharSet allowed;
      // With 4 options the last letter is 'A' + 4 - 1 = 'D', so an E is refused. With 0 no letter
      // is permitted.
      if (options > 0) allowed.AddRange('A', static_cast<char>('A' + options - 1));
      MarkField(row, allowed.AllIn(t));
      break;
    }
    case kSubjectiveRow: {
      AllowedCharSet allowed;
      allowed.AddRange('0', '9');
      allowed.Add('.');
      // A second point ("1.2.3") would silently read as 1.2; it is a typing error.
      if (!allowed.AllIn(t) || std::count(t.begin(), t.end(), '.') > 1) {
        MarkField(row, false);
        return;  // the cell keeps what was typed
      }
      const float v = FloatValue(t);
      const float m = FloatValue(form_.ItemTextView(row, kInfoCol));
      // The full score itself is valid: for a limit of 10, "10" passes and "10.5" fails.
      MarkField(row, !(v > m) && v >= 0.0f);
      form_.SetItemText(row, kValueCol, t);
      break;
    }
    case kNumberRow:
      if (t.empty()) {
        // An empty number is marked but not recorded as invalid; Submit tests the number's text
        // itself and has its own message for it.
        form_.SetItemData(row, kHeadingCol, kFieldUnchecked);
        SetMark(row, true);
      } else {
        form_.SetItemData(row, kHeadingCol, kFieldValid);
        SetMark(row, false);
      }
      break;
    default:
      break;
  }
  form_.AutoSize();
}

void AnswerEntryPage::SetStudentName(std::string_view text) { name_ = Trim(text); }
void AnswerEntryPage::SetStudentClass(std::string_view text) { class_name_ = Trim(text); }

// Every check and question comes before the answers are written, so a refused or cancelled attempt
// leaves the form as typed. The result is true just when the student's row was written.
bool AnswerEntryPage::Submit() {
  // Text still in an open cell editor has to reach the form before the checks read it.
  Framework().CommitOpenEdit();
  bool written = false;
  // The students go to the session's answer table, which a document shows on its grading page;
  // without that page there is nowhere to see them, and nothing is written.
  if (Framework().FindPage(kPageGrading)) {
    // A return inside this lambda ends the attempt but still reaches the focus reset at the end of
    // the method.
    [&] {
      GridTable& table = Framework().Session().Answers();
      const std::string number = form_.GetItemText(kNumberRowIndex, kValueCol);
      if (number.empty()) {
        Ui().Error(kEmptyNumberText, kInvalidCaption);
        return;
      }
      const int rows = form_.GetRowCount();
      for (int r = kNumberRowIndex + 1; r < rows; ++r) {
        // Rows never edited are unchecked, not invalid, and pass here; blank ones are asked about
        // further down.
        if (form_.GetItemData(r, kHeadingCol) == kFieldInvalid) {
          Ui().Error(kInvalidFieldsText, kInvalidCaption);
          return;
        }
      }
      // Each value goes to the column of its own item, so a form built from another
      // definition than the table can never put answers under the wrong items.
      std::unordered_map<std::string_view, int> column_of;
      // The map's keys are views into the table's cells, so all lookups finish before AddStudent
      // or the writes below can change the table. `columns` carries plain column numbers across
      // that point.
      for (int c = table.GetColumnCount() - 1; c >= 1; --c) {
        column_of[table.ItemTextView(kAnswerKeyRow, c)] = c;  // the first column of a key wins
      }
      std::vector<int> columns;
      for (int r = kNumberRowIndex + 1; r < rows; ++r) {
        const auto hit = column_of.find(RowKey(form_, r));
        if (hit == column_of.end()) {
          Ui().Error(kMismatchText, kInvalidCaption);
          return;
        }
        columns.push_back(hit->second);
      }
      bool any_empty = false;
      for (int r = kNumberRowIndex + 1; r < rows; ++r) {
        if (form_.ItemTextView(r, kValueCol).empty()) any_empty = true;
      }
      if (any_empty &&
          Ui().ShowMessage({kEmptyFieldsText, kEmptyFieldsCaption, MsgIcon::kQuestion,
                            MsgButtons::kYesNo, MsgResult::kYes}) != MsgResult::kYes) {
        return;
      }
      int target = FindStudent(table, number);
      if (target >= 0) {
        if (!Ui().AskYesNo(kOverwriteText, kOverwriteCaption)) return;
      } else {
        target = AddStudent(table, number);
        if (target < 0) return;
      }
      // Entry i of `columns` belongs to form row kNumberRowIndex + 1 + i. Blank values are written
      // as well, so overwriting a student also clears answers left empty in the form.
      for (int r = kNumberRowIndex + 1; r < rows; ++r) {
        table.SetItemText(target, columns[static_cast<std::size_t>(r - kNumberRowIndex - 1)],
                          form_.ItemTextView(r, kValueCol));
      }
      table.AutoSize();
      if (!name_.empty() || !class_name_.empty()) {
        // The names and classes stand per student row of the answer table.
        std::vector<StudentAttributes>& students = Framework().Session().Students();
        // The list counts students from 0, so the header rows are taken off the table row.
        const std::size_t student = static_cast<std::size_t>(target - kAnswerHeaderRows);
        // The list may be shorter than the table, since students submitted without name or class
        // do not extend it. It is only ever lengthened here, which keeps the existing entries.
        if (students.size() < static_cast<std::size_t>(StudentCount(table)))
          students.resize(static_cast<std::size_t>(StudentCount(table)));
        // A blank name or class keeps what an overwritten student already had.
        if (!name_.empty()) students[student].name = name_;
        if (!class_name_.empty()) students[student].class_name = class_name_;
        Framework().Session().StudentsChanged();
      }
      name_.clear();
      class_name_.clear();
      if (fields_listener_) fields_listener_();
      // Starting at row 1 clears the number too. The headings and row kinds stay, so the next
      // student can be typed without building the form again.
      for (int r = 1; r < rows; ++r) {
        form_.SetItemText(r, kValueCol, "");
        form_.SetItemData(r, kHeadingCol, kFieldUnchecked);
      }
      form_.Redraw();
      written = true;
      Ui().ShowStatus("已提交 " + number + "，共 " + std::to_string(StudentCount(table)) + " 人");
    }();
  }
  // The cursor returns to the number cell after a failed attempt as well as after a successful
  // one.
  form_.SetFocusCell(kNumberRowIndex, kValueCol);
  form_.ClearSelection();
  return written;
}

}  // namespace vorn
