#include "pages/score_table_page.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <string_view>

#include "common/thread_pool.h"
#include "exam/answer_table.h"
#include "exam/roster_sheet.h"
#include "grading/score_fields.h"
#include "pages/export.h"
#include "pages/page_framework.h"

namespace vorn {

ScoreTablePage::ScoreTablePage(PageFramework& framework) : Page(framework, kPageStatistics) {}

ScoreTablePage::~ScoreTablePage() = default;

void ScoreTablePage::OnInitialUpdate() { CreateScoreTable(); }

void InitScoreTable(GridTable& table) {
  table.SetEditable(false);
  table.SetDefaultBkColour(kLightYellow);
  table.SetRowCount(1);
  table.SetColumnCount(kScoreColumnCount);
  table.SetFixedRowCount(1);
  table.SetFixedColumnCount(0);
  static const char* const kHeaders[kScoreColumnCount] = {
      "学号", "客观题得分", "比例", "主观题得分", "比例", "总分", "名次"};
  for (int c = 0; c < kScoreColumnCount; ++c) table.SetItemText(0, c, kHeaders[c]);
  table.AutoSize();
}

void WriteRunScoreTable(GridTable& table, const GradingRun& run) {
  WriteScoreRows(table, run.student_numbers, run.marking.students);
  const int first = table.GetFixedRowCount();
  table.BeginUpdate();
  WriteRanks(table, first, run.ranks);
  for (const std::vector<std::string>& cells : run.statistics_rows) {
    if (cells.empty()) continue;
    const int row = table.InsertRow(cells[0]);
    for (std::size_t c = 1; c < cells.size(); ++c)
      if (!cells[c].empty()) table.SetItemText(row, static_cast<int>(c), cells[c]);
  }
  table.EndUpdate();
}

void ScoreTablePage::CreateScoreTable() {
  if (table_created_) return;
  table_created_ = true;
  InitScoreTable(table_);
}

void ScoreTablePage::RunScoreStatistics(double pass_line, double excellence_line,
                                   const std::vector<float>& difficulty,
                                   const std::vector<float>& discrimination,
                                        const std::vector<StudentScore>* students) {
  CreateScoreTable();
  list_.clear();
  sorted_totals_.clear();
  ranks_.clear();
  statistics_rows_.clear();
  student_count_ = table_.GetRowCount() - table_.GetFixedRowCount();
  if (student_count_ <= 0) {
    student_count_ = 0;
    return;
  }

  const PaperDefinition& definition = Framework().Session().Definition();
  PaperTotals totals = definition.GetPaperTotals();
  // Voided items have left the paper.
  if (const GradingRun* run = Framework().Session().LatestRun()) totals.paper = totals.paper - run->rules.voided_score;
  if (!(totals.paper > 0.0f)) totals.paper = 100.0f;

  ScoreStatisticsInput input;
  input.paper_total = totals.paper;
  // The setup page keeps its lines in single precision.
  input.pass_line = static_cast<float>(pass_line);
  input.excellence_line = static_cast<float>(excellence_line);
  input.difficulty = &difficulty;
  input.discrimination = &discrimination;
  input.students = students;
  if (students) {
    if (const GradingRun* run = Framework().Session().LatestRun(); run && &run->marking.students == students)
      input.ranked = &run->marking.tallies.ranked_students;
  }
  ScoreStatisticsResult result = ComputeScoreStatistics(table_, input);
  list_ = std::move(result.list);
  sorted_totals_ = std::move(result.sorted_totals);
  ranks_ = std::move(result.ranks);
  statistics_rows_ = std::move(result.rows);
}

void WriteScoreRows(GridTable& table, const GridTable& answers, const std::vector<StudentScore>& students) {
  std::vector<CompactText> numbers(students.size());
  for (std::size_t i = 0; i < students.size(); ++i) {
    const int answer_row = kAnswerHeaderRows + static_cast<int>(i);
    if (answer_row < answers.GetRowCount()) numbers[i] = CompactText(answers.ItemTextView(answer_row, 0));
  }
  WriteScoreRows(table, numbers, students);
}

namespace {

// Two texts read the same: the same eight bytes (a short text, or one shared long copy), or
// two long texts with equal characters.
bool SameText(const CompactText& a, const CompactText& b) {
  if (a.Bits() == b.Bits()) return true;
  return !a.IsInline() && !b.IsInline() && a.View() == b.View();
}

// The five figures of one student's score row, in the table's columns 1 .. 5.
void FormatScoreFigures(const StudentScore& s, CompactText* out) {
  char buf[kFloatFixed2Room + 1];
  out[0] = CompactText(std::string_view(buf, FormatFloatFixed2(s.objective, buf)));
  out[1] = CompactText(std::string_view(buf, FormatShare(s.objective, s.total, buf)));
  out[2] = CompactText(std::string_view(buf, FormatFloatFixed2(s.subjective, buf)));
  out[3] = CompactText(std::string_view(buf, FormatShare(s.subjective, s.total, buf)));
  out[4] = CompactText(std::string_view(buf, FormatFloatFixed2(s.total, buf)));
}

}  // namespace

void WriteScoreRows(GridTable& table, const std::vector<CompactText>& numbers,
                    const std::vector<StudentScore>& students) {
  table.BeginUpdate();
  const int first = table.GetFixedRowCount();
  if (table.GetRowCount() > first) {
    table.SetFocusCell(-1, -1);
    table.ClearSelection();
  }
  const int n = static_cast<int>(students.size());
  // The statistics rows follow the students: room for them now spares moving every row then.
  table.ReserveRows(first + n + kStatisticsRowCount);
  table.SetRowCount(first + n);
  const std::size_t columns = static_cast<std::size_t>(table.GetColumnCount());
  // The row as written has at least the six columns up to the total; with fewer columns in
  // the table it is cut to them and never reads as already there.
  const std::size_t written = std::max(columns, static_cast<std::size_t>(kScoreColTotal + 1));
  const std::size_t rank = static_cast<std::size_t>(kScoreColRank);
  // Rows of 2,048 students side by side: each row is written by one range, and a row's text
  // does not depend on any other row.
  constexpr std::size_t kRange = 2048;
  const std::size_t ranges = ChunkCount(static_cast<std::size_t>(n), kRange);
  std::vector<std::vector<int>> coloured(ranges);  // rows with colours of their own, per range
  std::vector<char> changed(ranges, 0);
  ParallelFor(static_cast<std::size_t>(n), kRange, [&](std::size_t begin, std::size_t end, std::size_t range) {
    CompactText figures[5];
    bool any = false;
    for (std::size_t i = begin; i < end; ++i) {
      const int r = first + static_cast<int>(i);
      // Colours of its own are undone by a whole new row, which the loop below writes alone.
      if (!table.RowAttrIndices(r).empty()) {
        coloured[range].push_back(static_cast<int>(i));
        continue;
      }
      static const CompactText kNone;
      const CompactText& number = i < numbers.size() ? numbers[i] : kNone;
      FormatScoreFigures(students[i], figures);
      const std::span<CompactText> cells = table.WritableRowTexts(r);
      // Grading an exam again mostly gives the rows it gave before: a row that already reads as
      // it would be written is left as it is but for its rank.
      bool same = cells.size() == written && SameText(cells[kScoreColId], number);
      for (std::size_t c = 1; same && c <= static_cast<std::size_t>(kScoreColTotal); ++c)
        same = SameText(cells[c], figures[c - 1]);
      for (std::size_t c = rank + 1; same && c < cells.size(); ++c) same = cells[c].Empty();
      if (same) {
        if (cells.size() > rank && !cells[rank].Empty()) {
          cells[rank] = CompactText();
          any = true;
        }
        continue;
      }
      any = true;
      for (std::size_t c = 0; c < cells.size(); ++c) {
        if (c == static_cast<std::size_t>(kScoreColId)) cells[c] = number;
        else if (c <= static_cast<std::size_t>(kScoreColTotal)) cells[c] = std::move(figures[c - 1]);
        else cells[c] = CompactText();
      }
    }
    changed[range] = any;
  });
  if (std::find(changed.begin(), changed.end(), 1) != changed.end()) table.TextsWritten(first, first + n - 1);
  std::vector<CompactText> row(written);
  for (const std::vector<int>& list : coloured) {
    for (const int i : list) {
      const std::size_t at = static_cast<std::size_t>(i);
      row[kScoreColId] = at < numbers.size() ? numbers[at] : CompactText();
      FormatScoreFigures(students[at], &row[kScoreColObjective]);
      table.AssignRow(first + i, row);
    }
  }
  table.EndUpdate();
}

void ScoreTablePage::OnSessionChanged(SessionChange change) {
  ExamSession& session = Framework().Session();
  if (change == SessionChange::kRun) {
    if (const GradingRun* run = session.LatestRun()) {
      CreateScoreTable();
      // The roster's columns come back after the statistics, which read the seven columns.
      if (table_.GetColumnCount() > kScoreColumnCount) table_.SetColumnCount(kScoreColumnCount);
      if (run->student_numbers.size() == run->marking.students.size()) {
        WriteScoreRows(table_, run->student_numbers, run->marking.students);
      } else {
        WriteScoreRows(table_, session.Answers(), run->marking.students);
      }
    }
    return;
  }
  if (change == SessionChange::kItemsAnalysed) {
    GradingRun* run = session.MutableLatestRun();
    if (!run) return;
    std::vector<float> difficulty, discrimination;
    for (const auto* list : {&run->objective_indices, &run->subjective_indices}) {
      for (const ItemIndices& ix : *list) {
        difficulty.push_back(ix.difficulty);
        discrimination.push_back(ix.discrimination);
      }
    }
    const PassLines lines = session.Definition().GetPassLines();
    RunScoreStatistics(lines.pass, lines.excellence, difficulty, discrimination, &run->marking.students);
    run->statistics = list_;
    run->sorted_totals = sorted_totals_;
    run->ranks = ranks_;
    run->statistics_rows = std::move(statistics_rows_);
    // The histogram and whoever else shows the statistics take them from the run.
    AddRosterColumns();
    if (!list_.empty()) session.NotifyChanged(SessionChange::kStatistics);
    return;
  }
  if (change != SessionChange::kExamReplaced) return;
  CreateScoreTable();
  table_.DeleteNonFixedRows();
  if (table_.GetColumnCount() > kScoreColumnCount) table_.SetColumnCount(kScoreColumnCount);
  list_.clear();
  sorted_totals_.clear();
  ranks_.clear();
  statistics_rows_.clear();
  student_count_ = 0;
}

void ScoreTablePage::AddRosterColumns() {
  const std::vector<StudentAttributes>& students = Framework().Session().Students();
  if (!HasRoster(students) || student_count_ <= 0) return;
  // On screen only: the result workbook takes this table's first seven columns; names and classes
  // reach it through the class sheets.
  table_.BeginUpdate();
  table_.SetColumnCount(kScoreColumnCount + 2);
  table_.SetItemText(0, kScoreColumnCount, "姓名");
  table_.SetItemText(0, kScoreColumnCount + 1, "班级");
  const int first = table_.GetFixedRowCount();
  const std::size_t n = std::min(static_cast<std::size_t>(student_count_), students.size());
  // Rows in ranges side by side, each writing only its own rows' two new cells.
  ParallelFor(n, 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::span<CompactText> cells = table_.WritableRowTexts(first + static_cast<int>(i));
      if (cells.size() < static_cast<std::size_t>(kScoreColumnCount + 2)) continue;
      if (!students[i].name.empty()) cells[kScoreColumnCount].Assign(students[i].name);
      if (!students[i].class_name.empty()) cells[kScoreColumnCount + 1].Assign(students[i].class_name);
    }
  });
  if (n > 0) table_.TextsWritten(first, first + static_cast<int>(n) - 1);
  table_.EndUpdate();
  table_.AutoSize();
}

bool ScoreTablePage::QueryCommand(Command id, CommandState& state) {
  if (!IsExportCommand(id)) return false;
  state = CommandState{};
  return true;
}

bool ScoreTablePage::OnCommand(Command id) { return RunExportCommand(Framework(), id); }

}  // namespace vorn
