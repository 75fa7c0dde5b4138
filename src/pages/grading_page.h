#pragma once
// Page 4, 判分环节: the grading page. It shows and edits the student answer table, imports the
// 学生答案 sheet of an exam workbook and writes it back on save, appends and deletes student
// rows, and runs grading (统计), which feeds the item analyses and the score statistics.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "exam/exam_session.h"
#include "exam/exam_workbook.h"
#include "pages/page.h"
#include "exam/paper_definition.h"
#include "exam/answer_table.h"
#include "grading/grading.h"
#include "stats/reliability.h"

namespace vorn {

class PageFramework;
class XlsWorkbook;
class XlsWorksheet;

// Shows a marking in the answer table it was marked from: wrong objective answers in a dark
// red text, subjective scores over their limit on a dark red background, every other item
// cell in the default colours; the cells' other attributes stay. A row is announced changed
// only when a colour of it changed. Nothing is painted when the table's item columns are not
// those of the marking.
void PaintMarking(GridTable& answers, const GradingResult& marking);

class GradingPage : public Page {
 public:
  // Sheet 2 of the exam workbook.
  static constexpr unsigned kAnswerSheetIndex = 2;
  static constexpr const char* kAnswerSheetName = "学生答案";

  explicit GradingPage(PageFramework& framework);

  // Creates the answer table with its four header rows.
  void OnInitialUpdate() override;
  std::vector<GridTable*> Grids() override { return {&table_, &roster_}; }
  // Cut, copy and paste act on the grid in front: the roster while its tab is shown.
  GridTable* CommandGrid() override { return roster_shown_ ? &roster_ : &table_; }
  // Commands: 统计 and 保存考试 always; 插入行 with more than one column; 删除行 with more
  // than four rows.
  bool QueryCommand(Command id, CommandState& state) override;
  bool OnCommand(Command id) override;

  GridTable& AnswerTable() { return table_; }
  const GridTable& AnswerTable() const { return table_; }

  // The set-up from the definition (see ApplyItemLayout in answer_table.h).
  void ApplyItemLayout(const GridTable& objective_items, const GridTable& subjective_items,
                       const ItemTypeMap& types);

  // Streams sheet 2 "学生答案" of `source` into the table, normalising every cell (see
  // ReadAnswerSheet). A missing or misnamed third sheet shows "学生答题情况应为第三个SHEET,
  // 命名应为'学生答案'!" (caption "非法的Excel文件") and returns false; the students of the
  // previous exam are removed then as well, the header rows stay. A sheet without student
  // rows leaves no students either. Skipped empty rows and header cells that differ from
  // their column's key are warned about; a read error is shown with its reason (false).
  bool ImportAnswerSheet(WorkbookSource& source);
  // The same for an answer sheet already read (ReadAnswerSheet) into `read`, a table laid out
  // like this page's: its contents become the page's table; `read` gets the old ones.
  bool AdoptAnswerSheet(GridTable& read, const AnswerSheetLoad& load);
  // Whether the last ImportAnswerSheet stopped at a read error or for lack of memory: the table
  // then holds only the students read before.
  bool AnswersIncomplete() const { return answers_incomplete_; }

  // Writes the answer sheet for the exam save into the sink's current sheet: (0,0) "学号",
  // (0,1..) the "%03s-%03s" keys of both item tables (without repetition, ascending), then one
  // row per student with all table columns. Examination numbers with a leading zero before a
  // digit, or longer than 15 digits, are written as text so they come back as typed. False
  // when the sink refused a cell.
  bool WriteAnswerSheet(WorkbookSink& sink, SaveFormat format, const GridTable& objective_items,
                        const GridTable& subjective_items) const;
  // Whether the answer sheet fits an Excel 97-2003 sheet (65,535 students, 256 columns).
  bool FitsXlsSheet(const GridTable& objective_items, const GridTable& subjective_items) const;

  // 统计: marks every student into the session's run and paints the marks, then runs the
  // objective and subjective item analyses and the score statistics, and brings the
  // statistics to the front (asking first when a subjective score is over its limit). Without
  // the statistics page (7) nothing happens.
  void Grade();

  // The ordered lists of the session's last grading run (ascending total, ties in row order).
  const ScoreList& ObjectivePatternList() const { return LastResult().objective_patterns; }
  const ScoreList& SubjectiveScoreList() const { return LastResult().subjective_scores; }
  // M and the over-limit flag of the last run.
  int LargestScoreValue() const { return LastResult().largest_score_value; }
  bool OverLimit() const { return LastResult().over_limit; }
  // Everything the last grading run marked, with its tallies; empty before the first run.
  const GradingResult& LastResult() const;
  // The number of the session's last grading run; 0 before the first.
  std::uint64_t RunNumber() const;
  // Whether the answer table's texts are still those the last run marked.
  bool GradedTableCurrent() const;

  // 导入答案: chooses a workbook or text file and imports it with ImportAnswersFrom.
  bool ImportAnswers();
  // Reads the first sheet of the file at `path` by its headers (see exam/answer_import.h),
  // shows the mapping, and on 确定 replaces the students, their names and classes. False when
  // the file cannot be read (the cause is shown), the exam has no items yet, or on 取消; the
  // answer table is unchanged then.
  bool ImportAnswersFrom(const std::string& path);

  // The 学生名单 tab: a header row 考号, 姓名, 班级, then one row per student of the answer
  // table with the session's name and class; the number is read-only, a name or class typed
  // there goes into the session. Kept up to date while shown (ShowRoster(true)), since building
  // it for a million students is wasted while nobody looks.
  GridTable& RosterTable() { return roster_; }
  void ShowRoster(bool shown);
  void RefreshRoster();
  bool OnEndEdit(GridTable& grid, int row, int col, const std::string& old_text) override;
  void OnSessionChanged(SessionChange change) override;

  // 插入行: asks for a row count (1..1000) and appends numbered rows.
  void InsertRows();
  // 删除行: deletes the rows of the selection's span after a question; never the
  // header rows.
  void DeleteRows();

 private:
  // The messages and state after an answer sheet was read into the table.
  bool FinishAnswerSheet(const AnswerSheetLoad& load);
  GridTable& table_;  // the session's answer table
  GridTable roster_;
  bool roster_shown_ = false;
  ExamSession& session_;
  const GradingResult no_result_;
  mutable ReliabilityCache reliability_memo_;
  bool answers_incomplete_ = false;
};

}  // namespace vorn
