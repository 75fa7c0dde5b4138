#pragma once
// Page 4, 判分环节: the grading page. It shows and edits the student answer table, imports the
// 学生答案 sheet of an exam workbook and writes it back on save, appends and deletes student
// rows, and runs grading (统计), which feeds the item analyses and the score statistics.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "exam/exam_session.h"
#include "exam/exam_workbook.h"
#include "pages/page.h"
#include "exam/paper_definition.h"
#include "exam/answer_table.h"
#include "grading/answer_checks.h"
#include "grading/grading.h"
#include "stats/reliability.h"

namespace vorn {

class PageFramework;
class XlsWorkbook;
class XlsWorksheet;

// Shows a marking in the answer table it was marked from: wrong objective answers in a dark
// red text, answers that earned part of their item's score in a dark orange one, subjective
// scores over their limit on a light red background, every other item cell in the default
// colours; the cells' other attributes stay. A row is announced changed only when a colour of
// it changed. Nothing is painted when the table's item columns are not those of the marking.
void PaintMarking(GridTable& answers, const GradingResult& marking);

// 重新评分对比 as a sheet: the header row, then one row per student. The name's extension
// decides the format: .csv (UTF-8 with a byte-order mark, so that a spreadsheet reads the
// Chinese), .xlsx, anything else Excel 97-2003. Totals, changes and ranks are numbers, the
// examination numbers text. Empty on success, else the Chinese cause; a failed write leaves an
// existing file as it was.
std::string SaveRescoreTable(const std::string& path, const RescoreComparison& comparison);
// The chooser filter of that save, .xlsx first, and the extension of each of its entries.
inline constexpr const char* kRescoreTableFilter =
    "Excel 工作簿 (*.xlsx)|*.xlsx|Excel 97-2003 工作簿 (*.xls)|*.xls|CSV 文件 (*.csv)|*.csv||";
inline constexpr const char* kRescoreTableExtensions[3] = {"xlsx", "xls", "csv"};
// The comparison for the clipboard: tab-separated rows, the header first, CR LF after each.
std::string RescoreTableTsv(const RescoreComparison& comparison);
// 保存为表格... of the comparison: the chooser (starting in `folder`), a name without one of
// the three extensions given the chosen type's, then SaveRescoreTable; a failure is shown with
// its cause, a success in the status bar. False when cancelled or failed.
bool SaveRescoreTableAs(UiServices& ui, const RescoreComparison& comparison, const std::string& folder);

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
  // like this page's: its contents become the page's table; `read` gets the old ones. `checked`,
  // when given, watched that read: what it found is taken instead of a walk over the table.
  bool AdoptAnswerSheet(GridTable& read, const AnswerSheetLoad& load,
                        const ImpossibleAnswerCollector* checked = nullptr);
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
  // the statistics page (7) nothing happens. A standard answer beyond its option count stops
  // it with its message; answers and scores that cannot be right are counted and the first
  // named in the question "有N个无效的答案或分数，是否继续统计?" (是 the default; 否 stops).
  // When an earlier run of the same exam stands and the totals moved, or the items or rules
  // changed since, the two runs are compared (UiServices::ShowRescoreComparison).
  void Grade();

  // The check of a typed or pasted student cell: an objective answer is normalised
  // (NormaliseTypedAnswer); a cell that cannot be right (grading/answer_checks.h) gets a light
  // red background with black text, any other the default colours.
  void CheckStudentCell(int row, int col);
  // The same mark on every cell of the table that cannot be right, and the mark taken off the
  // cells that lost it (after an import, a load, a change of the items).
  void MarkImpossibleAnswers();
  // The cells of the table that cannot be right (the first few described), as the one scan of
  // the table in its present state found them: asked again while the texts and items stay, it
  // costs nothing.
  const ImpossibleAnswers& ImpossibleAnswersFound() { return ScanImpossibleAnswers().found; }
  // Re-marks the table when the items' keys, scores or option counts changed since it was
  // last marked: 进入判分 lays out the items anew before bringing this page to the front.
  void OnActivated() override;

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
  // Both row commands and paste growth are undone as one step each; the students' names and
  // classes leave and come back with their rows.
  RowBlock TakeRows(GridTable& grid, int first, int count) override;
  bool PutRows(GridTable& grid, int first, RowBlock block) override;
  // A paste below the last student asks "粘贴的数据比下面的行多N行，是否添加N个学生?" (是 by
  // default) and appends numbered students; the roster grid does not grow.
  int GrowForPaste(GridTable& grid, int missing) override;
  std::string PasteColumnNoun(const GridTable& grid) const override;

 private:
  // The cells of the table that cannot be right, found once per state of the table: 统计 run
  // again on unchanged answers does not walk them again.
  struct ImpossibleScan {
    std::uint64_t revision = 0;
    std::string layout;
    bool done = false;
    ImpossibleAnswers found;
    std::vector<CellId> cells;
  };
  const ImpossibleScan& ScanImpossibleAnswers();
  // What the run is scored by besides the answers: the item header rows and the rules.
  std::string ScoringText() const;
  void ShowRescoreComparison(const std::vector<RunEntry>& previous, bool scoring_changed);

  // The messages and state after an answer sheet was read into the table.
  bool FinishAnswerSheet(const AnswerSheetLoad& load, const ImpossibleAnswerCollector* checked);
  GridTable& table_;  // the session's answer table
  GridTable roster_;
  bool roster_shown_ = false;
  bool editing_roster_ = false;  // a roster edit is being announced
  ExamSession& session_;
  const GradingResult no_result_;
  // The marking of the run before the latest, whose storage the next 统计 fills again: the
  // latest run stays whole until a new marking has replaced it, so 取消 loses nothing.
  GradingResult spare_marking_;
  mutable ReliabilityCache reliability_memo_;
  bool answers_incomplete_ = false;
  // What the last run was scored by (the item header rows and the rules), kept while the
  // exam stays; empty before the first run and after another exam came.
  std::optional<std::string> graded_scoring_;
  // The item header rows when the table was last marked by MarkImpossibleAnswers.
  std::string marked_layout_;
  ImpossibleScan scan_;
};

}  // namespace vorn
