#pragma once
// Page 2, 考试设置: the exam setup page. It owns the paper definition, turns every field change and
// grid edit into the matching definition operation, checks what is typed into its five grids
// (the fifth, 评分规则, edits the session's scoring rules),
// loads and saves the exam workbook and hands the definition to the entry and grading pages.
// The window binds its edit fields to the Field values below and its grids to Grids().

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_errors.h"
#include "pages/exam_files.h"
#include "pages/page.h"
#include "exam/paper_definition.h"

namespace vorn {

class PageFramework;

class PaperSetupPage : public Page, public ExamFiles {
 public:
  // Every field of the page's form, visible or not.
  enum class Field {
    kObjectiveGroupCount,     // 大题数 (objective), digits only
    kObjectiveStartNumber,    // 起始题号 (objective), digits only
    kObjectiveTotal,          // 总分 (objective), label
    kSubjectiveGroupCount,    // 大题数 (subjective), digits only
    kSubjectiveStartNumber,   // 起始题号 (subjective), digits only
    kSubjectiveTotal,         // 总分 (subjective), label
    kPaperTotal,              // 试卷总分, label
    kHistogramInterval,       // 直方图成绩间隔, digits only
    kHistogramSegmentCount,   // 直方图段数, read-only
    kPassLine,                // 及格线
    kExcellenceLine,          // 优秀线
    kLowScoreLine,            // 低分线
    kSubjectiveSegmentCount,  // 主观题统计分段数量
    kExamPath,                // 当前考试, hidden
    kDefaultAnswer,           // 默认标准答案, hidden
    kDefaultOptionCount,      // 默认选项个数, hidden
    kDefaultScore,            // 默认分值, hidden
    kObjectiveItemCount,      // 小题数 (objective default), hidden
    kSubjectiveItemScore,     // 题目分值 (subjective default), hidden
    kSubjectiveItemCount,     // 小题数 (subjective default), hidden
  };

  struct FieldInfo {
    Field field;
    const char* label;   // the label beside the field ("" for none)
    bool visible;        // false: kept hidden and disabled on the form
    bool editable;       // false: a label or a read-only edit
    bool digits_only;    // the edit accepts only 0-9 from the keyboard
    bool finish_reacts;  // typed text reacts only when the edit is finished (count fields)
  };
  // All fields in the order of the form's layout.
  static const std::vector<FieldInfo>& FieldTable();
  static const FieldInfo& InfoOf(Field field);

  // The five grids of the form.
  enum class SetupGrid { kObjectiveGroups, kObjectiveItems, kSubjectiveGroups, kSubjectiveItems, kRules };

  explicit PaperSetupPage(PageFramework& framework);
  ~PaperSetupPage() override;

  // ---- the definition and the values other pages read ----
  PaperDefinition& Definition() { return definition_; }
  const PaperDefinition& Definition() const { return definition_; }
  std::string GetExamPath() const { return definition_.GetExamPath(); }
  PaperTotals GetPaperTotals() const { return definition_.GetPaperTotals(); }
  PassLines GetPassLines() const { return definition_.GetPassLines(); }
  double GetSubjectiveSegmentCount() const { return definition_.GetSubjectiveSegmentCount(); }
  HistogramSettings GetHistogramSettings() const { return definition_.GetHistogramSettings(); }

  // ---- fields ----
  std::string FieldText(Field field) const;
  // A value set by the program or pasted: the field's reaction runs at once.
  void SetFieldText(Field field, std::string_view text);
  // A keystroke in the field: the count fields (finish_reacts) only take the text and react
  // when FinishFieldEdit comes; every other field reacts at once as SetFieldText does.
  void TypeFieldText(Field field, std::string_view text);
  // The typed edit of a field is finished (Enter, or the focus left): runs a pending reaction.
  void FinishFieldEdit(Field field);
  // Finishes every typed edit still waiting; the commands do this first, since a toolbar
  // button runs its command without taking the focus from the field.
  void FinishPendingFieldEdits();
  // Check box 多选题 (hidden).
  bool MultiSelect() const { return multi_select_; }
  void SetMultiSelect(bool on);
  // Told after every change of a field's text (also those the program makes), so the window
  // can show it.
  void SetFieldListener(std::function<void(Field)> listener) { field_listener_ = std::move(listener); }

  // False until the first-show initialisation has finished, and while a load assigns the
  // settings; the objective-side reactions are skipped while it is false.
  bool IsReady() const { return ready_; }

  // The definition or a setting changed since the last load or save (the window asks before
  // it closes). The answer table of the grading page is not part of this.
  bool IsModified() const { return modified_; }

  // ---- workbook ----
  // Loads the exam workbook at `path` (.xls or .xlsx, told by its first bytes; no chooser).
  // False, with the reason shown, when the file or its first two sheets cannot be read; nothing
  // is changed then. False as well when the answer sheet breaks off while it streams in: the
  // students read before stay, but the exam keeps no path (a save must not replace the file).
  bool LoadExamWorkbook(const std::string& path);
  // 加载考试: the open chooser, then LoadExamWorkbook.
  bool LoadExam() override;
  // 保存考试: validation question, then SaveExamWorkbookTo the current exam file; the save
  // chooser only when there is none yet. False when the user stopped it or the write failed
  // (保存失败 was shown).
  bool SaveExamWorkbook();
  // 另存为: as 保存考试, always through the chooser (proposing the current file).
  bool SaveExamWorkbookAs();
  // Writes the four-sheet workbook to `path` as chosen (".xls" appended when missing). On a
  // failed write shows 保存失败 and leaves ExamPath and the title unchanged.
  bool SaveExamWorkbookTo(const std::string& path);
  // Why the last SaveExamWorkbookTo could not write its file; none after a success or a save
  // refused before writing.
  const SaveFailure& LastSaveFailure() const { return last_save_failure_; }
  // The document's ExamFiles: the four functions above.
  bool LoadExamFrom(const std::string& path) override { return LoadExamWorkbook(path); }
  bool SaveExam() override { return SaveExamWorkbook(); }
  bool ExamModified() const override { return IsModified(); }

  // ---- stage commands ----
  bool GoToGrading();  // 进入判分
  bool GoToEntry();    // 录入成绩

  // ---- 评分规则 ----
  // The rules table: a header row (题号, 规则, 部分分, 备选答案), then one row per rule as typed.
  // Every accepted edit hands the rows that are complete to the session (ReplaceRules); a row still
  // missing a cell its rule needs is kept here with that cell marked and has no effect yet.
  GridTable& RulesGrid() { return rules_; }
  // What keeps a rule row from being in force, the first such reason in row order ("评分规则第3行
  // “部分分”：每选项需要部分分"); empty when every row is complete and fits the paper.
  const std::string& RulesNotice() const { return rules_notice_; }
  // The words the 规则 column offers, in menu order.
  static const std::vector<std::string>& RuleChoices();
  // The grid the user works in (the window tells it on focus); 插入行 and 删除行 act on the
  // rules table only while it is the current one.
  void SetCurrentGrid(SetupGrid grid) { current_grid_ = grid; }
  SetupGrid CurrentGrid() const { return current_grid_; }
  // 插入行: an empty rule row below the focus row (at the end without one). 删除行: the selected
  // rule rows, or the focus row.
  void InsertRuleRow();
  void DeleteRuleRows();
  // Undo and redo of those two: the rules are applied again as after the command.
  RowBlock TakeRows(GridTable& grid, int first, int count) override;
  bool PutRows(GridTable& grid, int first, RowBlock block) override;

  // ---- Page ----
  void OnInitialUpdate() override;
  void OnSessionChanged(SessionChange change) override;
  std::vector<GridTable*> Grids() override;
  GridTable* GridOf(SetupGrid grid);
  bool OnEndEdit(GridTable& grid, int row, int col, const std::string& old_text) override;
  bool QueryCommand(Command id, CommandState& state) override;
  bool OnCommand(Command id) override;

 private:
  bool AnswersFitXls() const;
  std::string& FieldRef(Field field);
  const std::string& FieldRef(Field field) const;
  void Assign(Field field, std::string_view text);  // store + listener, no reaction
  void React(Field field);
  bool GoToStage(bool entry);
  bool EndEditObjectiveGroup(int row, int col);
  bool EndEditSubjectiveGroup(int row, int col);
  bool EndEditObjectiveItem(int row, int col);
  bool EndEditSubjectiveItem(int row, int col);
  void CheckStandardAnswer(int row, bool typed);
  bool EndEditRule(int row, int col, const std::string& old_text);
  // The rows of the rules table as a sheet (row 0 the headers).
  std::vector<std::vector<std::string>> RuleSheetRows() const;
  // Marks the cells the parse of the table finds at fault and hands its rules to the session
  // when they differ from the session's.
  void ApplyRules();
  // Shows the session's rules (after a load, or a change made elsewhere).
  void ShowSessionRules();
  void SetTitleForPath(const std::string& path);
  bool SaveExam(bool choose);
  // The students' names and classes of the exam at `path` (sheet 学生名单 after the fourth); none
  // when the workbook has no such sheet.
  void LoadRoster(const std::string& path, std::size_t sheet_count);
  template <class Fn>
  void WithFieldNotice(Fn fn);

  PaperDefinition& definition_;  // the session's
  // Hidden default-value fields; no computation reads them.
  std::string default_answer_ = "A";
  std::string default_option_count_ = "4";
  std::string default_score_ = "1";
  std::string objective_item_count_ = "1";
  std::string subjective_item_score_ = "99";
  std::string subjective_item_count_ = "1";
  bool multi_select_ = false;
  bool ready_ = false;
  bool subjective_reactions_on_ = true;
  bool modified_ = false;
  GridTable rules_;
  std::string rules_notice_;
  SetupGrid current_grid_ = SetupGrid::kObjectiveGroups;
  SaveFailure last_save_failure_;
  int notice_depth_ = 0;  // nested changes report once, at the end of the outermost one
  std::vector<Field> pending_;  // typed count fields waiting for FinishFieldEdit
  std::function<void(Field)> field_listener_;
};

// Runs `fn` and tells the listener about every field whose text it changed. Nested calls
// report once, at the end of the outermost one.
template <class Fn>
inline void PaperSetupPage::WithFieldNotice(Fn fn) {
  if (notice_depth_ > 0 || !field_listener_) {
    ++notice_depth_;
    fn();
    --notice_depth_;
    return;
  }
  const auto& table = FieldTable();
  std::vector<std::string> before;
  before.reserve(table.size());
  for (const auto& f : table) before.push_back(FieldText(f.field));
  ++notice_depth_;
  fn();
  --notice_depth_;
  for (std::size_t i = 0; i < table.size(); ++i)
    if (FieldText(table[i].field) != before[i]) field_listener_(table[i].field);
}

}  // namespace vorn
