#include "pages/objective_items_page.h"

#include <algorithm>
#include <span>

#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "common/text.h"
#include "pages/grading_page.h"

namespace vorn {

namespace {

constexpr int kLabelCount = 26;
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
  grid_.BeginUpdate();
  grid_.DeleteNonFixedRows();
  last_indices_.clear();
  const int students = answers.GetRowCount() - 4;
  if (objective_count <= 0 || students <= 0) {
    grid_.EndUpdate();
    return;
  }
  grid_.SetColumnCount(kFixedColumns);

  std::vector<int> columns;
  int largest_options = 0;
  for (int c = std::max(first_column, 0); c < answers.GetColumnCount(); ++c) {
    if (ItemKindOf(answers, c) != kObjectiveKind) continue;
    columns.push_back(c);
    largest_options = std::max(largest_options, answers.GetItemData(3, c));
  }
  // Option counts above 26 are capped, so the columns after the labels line up in every row.
  const int labels = std::min(largest_options, kLabelCount);
  for (int i = 0; i < labels; ++i) {
    const std::string label(1, static_cast<char>('A' + i));
    grid_.InsertColumn("选" + label + "(人数) %", kHeadingFormat);
  }
  for (const char* heading : {"其他(人数) %", "正确率", "错误率", "难度系数", "区分度"})
    grid_.InsertColumn(heading, kHeadingFormat);
  const int other_col = kFixedColumns + labels;
  const int right_col = other_col + 1, wrong_col = other_col + 2;
  const int difficulty_col = other_col + 3, discrimination_col = other_col + 4;

  // One walk over the answer rows for all items: the table is stored by rows. A one-letter
  // answer maps to its label through a table; everything else is "other".
  const std::size_t items = columns.size();
  const std::size_t stride = static_cast<std::size_t>(labels) + 1;  // labels, then other
  const std::uint32_t other = static_cast<std::uint32_t>(labels);
  std::uint32_t slot_of[256];
  for (int ch = 0; ch < 256; ++ch) {
    int label = -1;
    if (ch >= 'A' && ch <= 'Z') label = ch - 'A';
    if (ch >= 'a' && ch <= 'z') label = ch - 'a';
    slot_of[ch] = (label >= 0 && label < labels) ? static_cast<std::uint32_t>(label) : other;
  }
  std::vector<std::uint32_t> counts(items * stride, 0);
  constexpr std::size_t kSlots = MarkingTallies::kOptionSlots;
  if (tallies && tallies->students == students && tallies->option_counts.size() == items * kSlots) {
    // Marking counted every one-letter answer by letter (A-Z, either case) and all others.
    for (std::size_t t = 0; t < items; ++t) {
      const std::uint32_t* tally = &tallies->option_counts[t * kSlots];
      for (std::size_t slot = 0; slot < kSlots; ++slot) {
        const std::size_t to = slot + 1 < kSlots && slot < static_cast<std::size_t>(labels) ? slot : other;
        counts[t * stride + to] += tally[slot];
      }
    }
  } else {
    for (int r = 4; r < answers.GetRowCount(); ++r) {
      const std::span<const CompactText> cells = answers.RowTexts(r);
      std::uint32_t* row_counts = counts.data();
      for (std::size_t t = 0; t < items; ++t, row_counts += stride) {
        const std::string_view answer = cells[static_cast<std::size_t>(columns[t])].View();
        ++row_counts[answer.size() == 1 ? slot_of[static_cast<unsigned char>(answer[0])] : other];
      }
    }
  }

  // Right answers are those grading marked right, so multi-select items and lower-case
  // standard answers get their true rates. Without grading's patterns for these rows the
  // same comparison is made here.
  std::vector<int> right(items, 0);
  const bool patterns_fit = patterns && patterns->size() == static_cast<std::size_t>(students);
  const bool right_tallied = patterns_fit && tallies && tallies->students == students &&
                             tallies->right_counts.size() == items;
  if (right_tallied) {
    for (std::size_t t = 0; t < items; ++t) right[t] = static_cast<int>(tallies->right_counts[t]);
  }
  const std::vector<ItemIndices> indices =
      patterns ? ObjectiveItemIndicesAll(*patterns, static_cast<int>(items), kGroupPercent,
                                         kGroupPercent,
                                         patterns_fit && !right_tallied ? &right : nullptr)
               : std::vector<ItemIndices>(items);
  if (!patterns_fit) {
    for (std::size_t t = 0; t < items; ++t) {
      const std::string_view standard = answers.ItemTextView(3, columns[t]);
      for (int r = 4; r < answers.GetRowCount(); ++r)
        right[t] += EqualsIgnoreAsciiCase(answers.ItemTextView(r, columns[t]), standard);
    }
  }

  last_indices_ = indices;
  IndexSums sums;
  for (std::size_t t = 0; t < items; ++t) {
    const int c = columns[t];
    const int row = grid_.InsertRow(answers.ItemTextView(0, c));
    const int options = answers.GetItemData(3, c);
    grid_.SetItemText(row, 1, answers.ItemTextView(3, c));
    grid_.SetItemText(row, 2, FormatInt(options));
    grid_.SetItemText(row, 3, FormatInt(students));
    const int shown = std::clamp(options, 0, labels);
    for (int i = 0; i < shown; ++i) {
      const std::uint32_t n = counts[t * stride + static_cast<std::size_t>(i)];
      grid_.SetItemText(row, kFixedColumns + i, "(" + FormatInt(n) + ") " + Share(n, students));
    }
    const std::uint32_t others = counts[t * stride + stride - 1];
    grid_.SetItemText(row, other_col, "(" + FormatInt(others) + ") " + Share(others, students));
    grid_.SetItemText(row, right_col, Share(right[t], students));
    grid_.SetItemText(row, wrong_col, Share(students - right[t], students));

    WriteIndices(row, difficulty_col, discrimination_col, indices[t], difficulty, discrimination,
                 sums);
  }

  AppendSummary(items, sums);
  grid_.AutoSize();
  grid_.EndUpdate();
}

}  // namespace vorn
