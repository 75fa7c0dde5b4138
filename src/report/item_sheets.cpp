/*
 * Turns the typed objective and subjective item analyses into rows and columns of display text in
 * a GridTable. An Init function must run first, because it makes the fixed heading row and leading
 * columns that the Fill functions build on. Each fill drops the old item rows, rebuilds the
 * columns after the leading ones, then writes one row per item, reading the item's key, standard
 * answer or full score from the answer table's header rows. While the item rows are written, an
 * IndexSums gathers difficulty and discrimination, which AppendSummary turns into the closing mean
 * rows.
 */
#include "report/item_sheets.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "common/colours.h"
#include "common/text.h"
#include "stats/item_analysis.h"

namespace vorn {
namespace {

constexpr TextFormat kHeadingFormat = TextFormat::kCenter | TextFormat::kSingleLine;
constexpr int kObjectiveFixedColumns = 4;   // 题号, 标准答案, 选项个数, 统计人数
constexpr int kSubjectiveFixedColumns = 3;  // 题号, 本题总分, 统计人数

// The heading row is made fixed so that DeleteNonFixedRows in the Fill functions leaves it in
// place.
void InitItemTable(GridTable& grid, std::initializer_list<const char*> headings) {
  grid.SetEditable(false);
  grid.SetDefaultBkColour(kLightYellow);
  grid.SetRowCount(1);
  grid.SetFixedRowCount(1);
  grid.SetFixedColumnCount(0);
  for (const char* heading : headings) grid.InsertColumn(heading, kHeadingFormat);
}

// "n × 100" is an integer, divided by S in floating point.
std::string Share(long long count, int students) {
  // For example, 7 of 30 students gives 700 / 30, about 23.33.
  return Percent2(static_cast<double>(count * 100) / static_cast<double>(students));
}

// Sums of the indices of one run, for the summary rows.
struct IndexSums {
  float difficulty = 0.0f;
  float discrimination = 0.0f;
};

// An item's difficulty and discrimination in its row (empty when not computed, on dark red when
// out of range), added to the sums.
void WriteIndices(GridTable& grid, int row, int difficulty_col, int discrimination_col, const ItemIndices& ix,
                  IndexSums& sums) {
  // The sums take the unrounded values, so the means don't inherit the rounding of the cell texts.
  // An item that was not computed is added as well, since AppendSummary divides by the number of
  // all items.
  sums.difficulty += ix.difficulty;
  sums.discrimination += ix.discrimination;
  grid.SetItemText(row, difficulty_col, ix.computed ? Fixed2(ix.difficulty) : std::string());
  grid.SetItemText(row, discrimination_col, ix.computed ? Fixed2(ix.discrimination) : std::string());
  // The limits themselves are in range: a difficulty of exactly 1 or 0 keeps the default colour,
  // 1.2 turns dark red. Discrimination may be negative, down to -1.
  auto colour = [](bool out_of_range) { return out_of_range ? kDarkRed : kDefaultColour; };
  grid.SetItemBkColour(row, difficulty_col, colour(ix.difficulty > 1.0f || ix.difficulty < 0.0f));
  grid.SetItemBkColour(row, discrimination_col, colour(ix.discrimination > 1.0f || ix.discrimination < -1.0f));
}

// The rows "-----", "难度系数" and "区分度" with the means over `items` items; none for 0
// items, whose mean would be a division by zero. True when the rows were added.
bool AppendSummary(GridTable& grid, std::size_t items, const IndexSums& sums) {
  if (items == 0) return false;
  const float count = static_cast<float>(items);
  grid.InsertRow("-----");
  const int d_row = grid.InsertRow("难度系数");
  grid.SetItemText(d_row, 1, Fixed2(sums.difficulty / count));
  const int x_row = grid.InsertRow("区分度");
  grid.SetItemText(x_row, 1, Fixed2(sums.discrimination / count));
  return true;
}

}  // namespace

void InitObjectiveItemTable(GridTable& grid) { InitItemTable(grid, {"题号", "标准答案", "选项个数", "统计人数"}); }

void InitSubjectiveItemTable(GridTable& grid) { InitItemTable(grid, {"题号", "本题总分", "统计人数"}); }

void FillObjectiveItemTable(GridTable& grid, const ObjectiveAnalysis& analysis, const GridTable& answers) {
  grid.BeginUpdate();
  grid.DeleteNonFixedRows();
  // Leaving before the columns are touched is what keeps them when there is no analysis. EndUpdate
  // has to run on this path too, to match BeginUpdate.
  if (!analysis.analysed) {
    grid.EndUpdate();
    return;
  }
  // Cuts off the option and index columns of an earlier fill, whose number of labels may have
  // differed.
  grid.SetColumnCount(kObjectiveFixedColumns);
  const int students = analysis.students;
  const int labels = analysis.labels;
  for (int i = 0; i < labels; ++i) {
    const std::string label(1, static_cast<char>('A' + i));
    grid.InsertColumn("选" + label + "(人数) %", kHeadingFormat);
  }
  for (const char* heading : {"其他(人数) %", "正确率", "错误率", "难度系数", "区分度"})
    grid.InsertColumn(heading, kHeadingFormat);
  // These positions must follow the order of the headings inserted above. With 4 labels the
  // options take columns 4 to 7, the others 8, right 9, wrong 10, difficulty 11 and discrimination
  // 12.
  const int other_col = kObjectiveFixedColumns + labels;
  const int right_col = other_col + 1, wrong_col = other_col + 2;
  const int difficulty_col = other_col + 3, discrimination_col = other_col + 4;

  IndexSums sums;
  for (const ObjectiveItemResult& item : analysis.items) {
    const int c = item.column;
    const int row = grid.InsertRow(answers.ItemTextView(0, c));
    grid.SetItemText(row, 1, answers.ItemTextView(3, c));
    grid.SetItemText(row, 2, FormatInt(item.options));
    grid.SetItemText(row, 3, FormatInt(students));
    // An item with fewer options than the table has labels leaves its remaining option cells
    // unwritten: with 3 options and 5 labels, D and E stay blank.
    const int shown = std::clamp(item.options, 0, labels);
    for (int i = 0; i < shown; ++i) {
      const std::uint32_t n = item.chosen[static_cast<std::size_t>(i)];
      grid.SetItemText(row, kObjectiveFixedColumns + i, "(" + FormatInt(n) + ") " + Share(n, students));
    }
    // The last entry of `chosen` holds the count for the 其他 column, wherever the item's own
    // options end, so `chosen` must not be empty.
    const std::uint32_t others = item.chosen.back();
    grid.SetItemText(row, other_col, "(" + FormatInt(others) + ") " + Share(others, students));
    grid.SetItemText(row, right_col, Share(item.right, students));
    // Partly right answers count as neither right nor wrong, so the two rates can add up to less
    // than 100. With 50 students, 30 right and 5 partial, 15 are wrong, a share of 30.
    grid.SetItemText(row, wrong_col, Share(students - item.right - item.partial, students));
    WriteIndices(grid, row, difficulty_col, discrimination_col, item.indices, sums);
  }

  AppendSummary(grid, analysis.items.size(), sums);
  grid.AutoSize();
  grid.EndUpdate();
}

int ShowSegmentColumns(GridTable& grid, int first_column, const std::vector<ScoreSegment>& segments) {
  // Shrinking to `first_column` first removes the segment and index columns of an earlier call, so
  // repeated calls don't pile up columns; a negative value counts as 0.
  grid.SetColumnCount(std::max(first_column, 0));
  for (const ScoreSegment& s : segments) grid.InsertColumn(SegmentHeading(s), kHeadingFormat);
  grid.InsertColumn("难度系数", kHeadingFormat);
  grid.InsertColumn("区分度", kHeadingFormat);
  grid.AutoSizeColumns();
  return static_cast<int>(segments.size()) + 2;
}

void FillSubjectiveItemTable(GridTable& grid, const SubjectiveAnalysis& analysis, const GridTable& answers) {
  grid.BeginUpdate();
  grid.DeleteNonFixedRows();
  if (!analysis.analysed) {
    grid.EndUpdate();
    return;
  }
  const int students = analysis.students;
  ShowSegmentColumns(grid, kSubjectiveFixedColumns, analysis.segments);
  const std::size_t segment_total = analysis.segments.size();
  // Matches the order in which ShowSegmentColumns appends: 3 segments fill columns 3 to 5,
  // difficulty is 6 and discrimination 7.
  const int difficulty_col = kSubjectiveFixedColumns + static_cast<int>(segment_total);
  const int discrimination_col = difficulty_col + 1;

  IndexSums sums;
  for (const SubjectiveItemResult& item : analysis.items) {
    const int c = item.column;
    const int row = grid.InsertRow(answers.ItemTextView(0, c));
    grid.SetItemText(row, 1, answers.ItemTextView(2, c));
    grid.SetItemText(row, 2, FormatInt(students));
    for (std::size_t s = 0; s < segment_total; ++s) {
      // Each item needs a count for every segment of the analysis, in the same order as the
      // headings.
      const long long n = item.segment_counts[s];
      grid.SetItemText(row, kSubjectiveFixedColumns + static_cast<int>(s),
                       "(" + FormatInt(n) + ")" + Percent2(static_cast<double>(n) * 100.0 / students));
    }
    WriteIndices(grid, row, difficulty_col, discrimination_col, item.indices, sums);
  }

  // Without items there are no new rows to fit, and ShowSegmentColumns has already sized the
  // columns to their headings.
  if (AppendSummary(grid, analysis.items.size(), sums)) grid.AutoSize();
  grid.EndUpdate();
}

}  // namespace vorn
