#pragma once
// Page 3, 录入环节: the answer entry form. One row for the examination number and one row per
// item; the user types into column 3, every field is checked when its edit ends, and 插入记录
// (Ctrl+Enter) writes the student into the grading page's answer table.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/page.h"
#include "exam/paper_definition.h"

namespace vorn {

class PageFramework;

class AnswerEntryPage : public Page {
 public:

  enum FormColumn : int {
    kHeadingCol = 0,  // "题号": "考号" or the ItemKey; a leading "*" marks a failed check.
                      // Cell data: field state (0 unchecked or empty, 1 valid, -1 invalid)
    kKindCol = 1,     // "主/客"
    kInfoCol = 2,     // "信息": option count (objective) or full score (subjective)
    kValueCol = 3,    // "考 生 信 息": the typed value. Cell data: row type
  };
  enum RowType : int { kObjectiveRow = 0, kSubjectiveRow = 1, kNumberRow = 2 };
  enum FieldState : int { kFieldInvalid = -1, kFieldUnchecked = 0, kFieldValid = 1 };
  static constexpr int kNumberRowIndex = 1;

  explicit AnswerEntryPage(PageFramework& framework);
  // Another exam: the form is emptied.
  void OnSessionChanged(SessionChange change) override;

  // Creates the form's four columns, one fixed row and three fixed columns; the 考号 row below
  // the header is frozen (it stays in view, editable).
  void OnInitialUpdate() override;
  std::vector<GridTable*> Grids() override { return {&form_}; }
  GridTable* CommandGrid() override { return &form_; }
  // Checks the field of an edited column-3 cell; never refuses (an invalid value stays, red,
  // with a beep and a "*" before its heading).
  bool OnEndEdit(GridTable& grid, int row, int col, const std::string& old_text) override;
  // Commands 插入记录, 进入判分, 保存考试, always enabled.
  bool QueryCommand(Command id, CommandState& state) override;
  bool OnCommand(Command id) override;

  GridTable& Form() { return form_; }
  const GridTable& Form() const { return form_; }

  // Rebuilds the form rows from the validated definition's info map (the item tables are not
  // needed beyond it). An empty map changes nothing.
  void SetupFromDefinition(const GridTable& objective_items, const GridTable& subjective_items,
                           const ItemInfoMap& info);
  // Deletes every row below the header (an exam load).
  void ClearAnswerGrid();

  // The check of one field (row >= 1), as after an edit of its value.
  void ValidateField(int row);
  // 插入记录: writes the form into the answer table; returns true when the student was written.
  // A typed 姓名 or 班级 goes into the session's Students() for the student's row (an empty
  // field keeps what the student had); both fields are emptied with the form.
  bool Submit();

  // The two optional fields beside the form, trimmed as typed.
  void SetStudentName(std::string_view text);
  void SetStudentClass(std::string_view text);
  const std::string& StudentName() const { return name_; }
  const std::string& StudentClass() const { return class_name_; }
  // Called when the page itself changed the two fields (a submit, another exam).
  void SetFieldsListener(std::function<void()> listener) { fields_listener_ = std::move(listener); }

 private:
  void MarkField(int row, bool valid);
  void SetMark(int row, bool on);

  GridTable form_;
  std::string name_;
  std::string class_name_;
  std::function<void()> fields_listener_;
};

}  // namespace vorn
