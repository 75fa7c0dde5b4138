#include "pages/objective_items_page.h"

#include <algorithm>

#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "common/text.h"
#include "pages/grading_page.h"

namespace vorn {

namespace {

constexpr int kFixedColumns = 4;  // 题号, 标准答案, 选项个数, 统计人数

// "n × 100" is an integer, divided by S in floating point.
std::string Share(long long count, int students) {
  return Percent2(static_cast<double>(count * 100) / static_cast<double>(students));
}

}  // namespace

ObjectiveItemsPage::ObjectiveItemsPage(PageFramework& framework)
    : ItemStatsPage(framework, kPageObjective, {"题号", "标准答案", "选项个数", "统计人数"}) {}

void ObjectiveItemsPage::OnSessionChanged(SessionChange change) {
  ItemStatsPage::OnSessionChanged(change);
  if (change != SessionChange::kRun) return;
  ExamSession& session = Framework().Session();
  GradingRun* run = session.MutableLatestRun();
  if (!run) return;
  std::vector<float> difficulty, discrimination;
  AnalyseObjectiveItems(session.Answers(), 1, run->marking.objective_columns, difficulty, discrimination,
                        &run->marking.objective_patterns, &run->marking.tallies);
  run->objective_indices = LastIndices();
}

const RankedList* ObjectiveItemsPage::PatternList() const {
  const GradingRun* run = Framework().Session().LatestRun();
  return run ? &run->marking.objective_patterns : nullptr;
}

ItemIndices ObjectiveItemsPage::ItemDifficultyAndDiscrimination(int j, int high_percent,
                                                          int low_percent) const {
  const RankedList* patterns = PatternList();
  if (!patterns) return {};
  return ObjectiveItemIndices(*patterns, j, high_percent, low_percent);
}

void ObjectiveItemsPage::AnalyseObjectiveItems(const GridTable& answers, int first_column,
                                         int objective_count, std::vector<float>& difficulty,
                                         std::vector<float>& discrimination) {
  AnalyseObjectiveItems(answers, first_column, objective_count, difficulty, discrimination,
                        PatternList());
}

void ObjectiveItemsPage::AnalyseObjectiveItems(const GridTable& answers, int first_column,
                                         int objective_count, std::vector<float>& difficulty,
                                         std::vector<float>& discrimination,
                                         const RankedList* patterns,
                                         const MarkingTallies* tallies) {
  const ObjectiveAnalysis analysis = AnalyseObjective(answers, first_column, objective_count, patterns, tallies);
  grid_.BeginUpdate();
  grid_.DeleteNonFixedRows();
  last_indices_.clear();
  if (!analysis.analysed) {
    grid_.EndUpdate();
    return;
  }
  grid_.SetColumnCount(kFixedColumns);
  const int students = analysis.students;
  const int labels = analysis.labels;
  for (int i = 0; i < labels; ++i) {
    const std::string label(1, static_cast<char>('A' + i));
    grid_.InsertColumn("选" + label + "(人数) %", kHeadingFormat);
  }
  for (const char* heading : {"其他(人数) %", "正确率", "错误率", "难度系数", "区分度"})
    grid_.InsertColumn(heading, kHeadingFormat);
  const int other_col = kFixedColumns + labels;
  const int right_col = other_col + 1, wrong_col = other_col + 2;
  const int difficulty_col = other_col + 3, discrimination_col = other_col + 4;

  IndexSums sums;
  for (const ObjectiveItemResult& item : analysis.items) {
    const int c = item.column;
    const int row = grid_.InsertRow(answers.ItemTextView(0, c));
    grid_.SetItemText(row, 1, answers.ItemTextView(3, c));
    grid_.SetItemText(row, 2, FormatInt(item.options));
    grid_.SetItemText(row, 3, FormatInt(students));
    const int shown = std::clamp(item.options, 0, labels);
    for (int i = 0; i < shown; ++i) {
      const std::uint32_t n = item.chosen[static_cast<std::size_t>(i)];
      grid_.SetItemText(row, kFixedColumns + i, "(" + FormatInt(n) + ") " + Share(n, students));
    }
    const std::uint32_t others = item.chosen.back();
    grid_.SetItemText(row, other_col, "(" + FormatInt(others) + ") " + Share(others, students));
    grid_.SetItemText(row, right_col, Share(item.right, students));
    grid_.SetItemText(row, wrong_col, Share(students - item.right, students));

    last_indices_.push_back(item.indices);
    WriteIndices(row, difficulty_col, discrimination_col, item.indices, difficulty, discrimination, sums);
  }

  AppendSummary(analysis.items.size(), sums);
  grid_.AutoSize();
  grid_.EndUpdate();
}

}  // namespace vorn
