#include "pages/score_table_page.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <string_view>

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
  for (std::size_t i = 0; i < run.ranks.size() && first + static_cast<int>(i) < table.GetRowCount(); ++i) {
    char buf[24];
    const auto written = std::to_chars(buf, buf + sizeof buf, run.ranks[i]);
    table.SetItemText(first + static_cast<int>(i), kScoreColRank,
                      std::string_view(buf, static_cast<std::size_t>(written.ptr - buf)));
  }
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

void WriteScoreRows(GridTable& table, const std::vector<CompactText>& numbers,
                    const std::vector<StudentScore>& students) {
  table.BeginUpdate();
  const int first = table.GetFixedRowCount();
  if (table.GetRowCount() > first) {
    table.SetFocusCell(-1, -1);
    table.ClearSelection();
  }
  table.SetRowCount(first + static_cast<int>(students.size()));
  std::vector<CompactText> row(static_cast<std::size_t>(std::max(table.GetColumnCount(), kScoreColTotal + 1)));
  char buf[kFloatFixed2Room + 1];
  auto fixed2 = [&buf](float v) { return CompactText(std::string_view(buf, FormatFloatFixed2(v, buf))); };
  auto share = [&buf](float part, float total) {
    return CompactText(std::string_view(buf, FormatShare(part, total, buf)));
  };
  for (std::size_t i = 0; i < students.size(); ++i) {
    const StudentScore& s = students[i];
    row[kScoreColId] = i < numbers.size() ? numbers[i] : CompactText();
    row[kScoreColObjective] = fixed2(s.objective);
    row[kScoreColObjectiveShare] = share(s.objective, s.total);
    row[kScoreColSubjective] = fixed2(s.subjective);
    row[kScoreColSubjectiveShare] = share(s.subjective, s.total);
    row[kScoreColTotal] = fixed2(s.total);
    // Grading an exam again mostly gives the rows it gave before: a row that already reads as
    // it would be written, with no colours of its own, is left as it is but for its rank.
    const int r = first + static_cast<int>(i);
    const std::span<const CompactText> have = table.RowTexts(r);
    bool same = have.size() == row.size() && table.RowAttrIndices(r).empty();
    for (std::size_t c = 0; same && c < row.size(); ++c)
      if (c != static_cast<std::size_t>(kScoreColRank)) same = have[c].View() == row[c].View();
    if (!same) {
      table.AssignRow(r, row);
    } else if (row.size() > static_cast<std::size_t>(kScoreColRank) && !have[kScoreColRank].Empty()) {
      table.SetItemText(r, kScoreColRank, "");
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
  // On screen only: the result workbook is made from the run, not from this table.
  table_.BeginUpdate();
  table_.SetColumnCount(kScoreColumnCount + 2);
  table_.SetItemText(0, kScoreColumnCount, "姓名");
  table_.SetItemText(0, kScoreColumnCount + 1, "班级");
  const int first = table_.GetFixedRowCount();
  const std::size_t n = std::min(static_cast<std::size_t>(student_count_), students.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int row = first + static_cast<int>(i);
    if (!students[i].name.empty()) table_.SetItemText(row, kScoreColumnCount, students[i].name);
    if (!students[i].class_name.empty()) table_.SetItemText(row, kScoreColumnCount + 1, students[i].class_name);
  }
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
