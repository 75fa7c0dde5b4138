/*
 * Turns the latest grading run into the table of objective item statistics and stores the results
 * back in that run. A run notification drives it: the answers are analysed, the grid is filled
 * from the analysis, analysis and indices go into the run, and suspect keys are marked last.
 * Lookups for a single item go to the run's pattern list, not to the grid.
 */
#include "pages/objective_items_page.h"

#include <algorithm>

#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "common/colours.h"
#include "common/text.h"
#include "pages/grading_page.h"
#include "report/item_sheets.h"

namespace vorn {


ObjectiveItemsPage::ObjectiveItemsPage(PageFramework& framework)
    : ItemStatsPage(framework, kPageObjective, InitObjectiveItemTable) {}

void ObjectiveItemsPage::OnSessionChanged(SessionChange change) {
  ItemStatsPage::OnSessionChanged(change);
  if (change == SessionChange::kExamReplaced) suspect_note_.clear();
  if (change != SessionChange::kRun) return;
  ExamSession& session = Framework().Session();
  GradingRun* run = session.MutableLatestRun();
  if (!run) return;
  // The analysis call needs these two vectors to append to; the run takes its values from the
  // returned analysis and from LastIndices instead.
  std::vector<float> difficulty, discrimination;
  run->objective_items = AnalyseObjectiveItems(session.Answers(), 1, run->marking.objective_columns, difficulty,
                                               discrimination, &run->marking.objective_patterns,
                                               &run->marking.tallies, &run->rules);
  // Must come after the analysis, which clears last_indices_ and refills it item by item.
  run->objective_indices = LastIndices();
  // Comes last because it colours cells and reads texts of the table that the analysis has just
  // filled.
  MarkSuspectKeys(run->objective_items);
}

void ObjectiveItemsPage::MarkSuspectKeys(const ObjectiveAnalysis& analysis) {
  constexpr std::size_t kNamed = 10;  // a longer note would hide the table it speaks of
  suspect_note_.clear();
  std::size_t suspects = 0;
  for (std::size_t i = 0; i < analysis.items.size(); ++i) {
    const KeySuspicion& s = analysis.items[i].suspicion;
    // Item 0 is in row 1. An item whose row the grid lacks is neither coloured nor counted.
    const int row = static_cast<int>(i) + 1;
    if (!s.suspect || row >= grid_.GetRowCount()) continue;
    for (int col : {0, 1}) {
      grid_.SetItemBkColour(row, col, kLightOrange);
      grid_.SetItemFgColour(row, col, kBlack);
    }
    // Counting goes on past the limit: with 12 suspects all 12 rows are coloured, ten are named
    // and the note ends with " 等 12 题".
    if (++suspects > kNamed) continue;
    suspect_note_ += suspects == 1 ? "疑似答案错误: " : "; ";
    suspect_note_ += grid_.GetItemText(row, 0) + " (高分组答 " + s.answer + " " + FormatInt(s.answer_count) +
                     " 人, 答标准答案 " + grid_.GetItemText(row, 1) + " " + FormatInt(s.key_count) + " 人)";
  }
  if (suspects > kNamed) suspect_note_ += " 等 " + FormatInt(static_cast<long long>(suspects)) + " 题";
}

// The list belongs to the latest run, so it is fetched for each lookup and not kept; null while
// there is no run.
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

ObjectiveAnalysis ObjectiveItemsPage::AnalyseObjectiveItems(const GridTable& answers, int first_column,
                                         int objective_count, std::vector<float>& difficulty,
                                         std::vector<float>& discrimination,
                                         const RankedList* patterns,
                                         const MarkingTallies* tallies, const ColumnRules* rules) {
  ObjectiveAnalysis analysis = AnalyseObjective(answers, first_column, objective_count, patterns, tallies, rules);
  FillObjectiveItemTable(grid_, analysis, answers);
  last_indices_.clear();
  for (const ObjectiveItemResult& item : analysis.items) {
    last_indices_.push_back(item.indices);
    // Appended without clearing, so values the caller already had stay in front.
    difficulty.push_back(item.indices.difficulty);
    discrimination.push_back(item.indices.discrimination);
  }
  return analysis;
}

}  // namespace vorn
