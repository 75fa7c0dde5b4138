#pragma once
// Page 7, the left pane of 试卷统计: the score table (one row per graded student, then the
// statistics of the whole paper) and the StatisticsList the export reads by position. It also
// answers the 直方图 menu commands by handing them to the histogram page beside it.

#include <string>
#include <utility>
#include <vector>

#include "pages/page.h"
#include "common/grid_table.h"
#include "stats/score_statistics.h"

namespace vorn {

class PageFramework;

// Writes one score row per student below the fixed rows of `table` (学号 from the answer
// table, both scores with their shares, the total; the rank left empty). A row that already
// reads as it would be written, with no colours of its own, is left in place but for its rank,
// so that grading the same exam again rewrites nothing.
void WriteScoreRows(GridTable& table, const std::vector<CompactText>& numbers,
                    const std::vector<StudentScore>& students);
// The same with the numbers in column 0 of the answer table's student rows.
void WriteScoreRows(GridTable& table, const GridTable& answers, const std::vector<StudentScore>& students);

// An empty score table: read-only, light yellow, the heading row of its seven columns.
void InitScoreTable(GridTable& table);
// The score table of `run` as the page shows it once the statistics are in: the student rows
// (into `table`, made by InitScoreTable), their ranks and the statistics rows.
void WriteRunScoreTable(GridTable& table, const GradingRun& run);

class ScoreTablePage : public Page {
 public:

  explicit ScoreTablePage(PageFramework& framework);
  ~ScoreTablePage() override;

  // One fixed header row and seven columns; grading appends the student rows (columns 0..5),
  // RunScoreStatistics the ranks (column 6) and the 20 statistics rows.
  // The table exists from the first show on (or from the first use, whichever comes first).
  GridTable& ScoreTable() {
    CreateScoreTable();
    return table_;
  }
  const GridTable& ScoreTable() const { return table_; }

  // The last step of a grading run: statistics rows, ranks, StatisticsList, and the sorted
  // totals handed to the histogram page. The lines are rounded to single precision as the
  // setup page keeps them; the two lists are the per-item values of the item analyses.
  // With no student rows nothing is appended and the histogram page is not touched.
  void RunScoreStatistics(double pass_line, double excellence_line,
                          const std::vector<float>& difficulty,
                          const std::vector<float>& discrimination,
                          const std::vector<StudentScore>* students = nullptr);
  // `students` are the run's typed scores in row order; without them the table's texts are read.

  // A new run: one row per student from its typed scores (the ranks come with the
  // statistics); its analysed items: the statistics, kept in the run. Another exam: empties
  // the score table (header rows stay), the StatisticsList and n.
  void OnSessionChanged(SessionChange change) override;

  // 18 label/value pairs of the last run (empty before a run and after a clear).
  const StatisticsEntries& StatisticsList() const { return list_; }
  // Student count of the last run; 0 before the first run and after a clear.
  int StudentCount() const { return student_count_; }
  // The totals of the last run in ascending order, as the histogram counts them.
  const std::vector<float>& SortedTotals() const { return sorted_totals_; }

  // ---- Page ----
  void OnInitialUpdate() override;
  std::vector<GridTable*> Grids() override { return {&table_}; }
  GridTable* CommandGrid() override { return table_created_ ? &table_ : nullptr; }
  bool QueryCommand(Command id, CommandState& state) override;
  bool OnCommand(Command id) override;

 private:
  void CreateScoreTable();
  // 姓名 and 班级 after the seven columns when the exam has a roster.
  void AddRosterColumns();

  GridTable table_;
  bool table_created_ = false;

  StatisticsEntries list_;
  std::vector<float> sorted_totals_;
  std::vector<long long> ranks_;
  std::vector<std::vector<std::string>> statistics_rows_;
  int student_count_ = 0;
};

}  // namespace vorn
