#pragma once
// The paper definition: the four group and item tables of an exam and its settings, all kept as
// the texts the user typed or the workbook supplied, plus the rules that keep them consistent
// (numbering, totals, pass lines, histogram segments, validation). No window is involved; the
// setup page forwards edits here and shows the tables.

#include <map>
#include <string>
#include <string_view>

#include "common/grid_table.h"

namespace vorn {

// ItemKey -> 0 (objective) or 1 (subjective); iterates in ascending byte order of the keys.
using ItemTypeMap = std::map<std::string, int>;
// ItemKey -> "0-" + option-count text (objective) or "1-" + score-value text (subjective).
using ItemInfoMap = std::map<std::string, std::string>;

enum ItemKind : int { kObjectiveKind = 0, kSubjectiveKind = 1 };

// Columns of the group tables (both kinds).
enum GroupColumn : int { kGroupNumberCol = 0, kGroupItemCountCol = 1, kGroupTotalCol = 2 };
// Columns of the objective item table.
enum ObjectiveItemColumn : int {
  kObjGroupCol = 0,
  kObjItemCol = 1,
  kObjAnswerCol = 2,
  kObjScoreCol = 3,
  kObjOptionsCol = 4,
};
// Columns of the subjective item table.
enum SubjectiveItemColumn : int { kSubGroupCol = 0, kSubItemCol = 1, kSubScoreCol = 2 };

// Caps of the counts (typed values above them are replaced by them).
constexpr int kMaxObjectiveGroups = 50;
constexpr int kMaxSubjectiveGroups = 30;
constexpr int kMaxItemsPerGroup = 255;
constexpr int kMaxOptions = 26;

// The largest score of one item, and the largest pass line, excellence line, histogram interval
// or segment count a valid paper may have.
constexpr double kMaxItemScore = 1000;
constexpr double kMaxLineValue = 100000;

// Marks an item row whose standard answer is invalid; shown in front of the group number but
// never part of the data (keys, numbering, saved files).
constexpr char kInvalidAnswerMark = '*';

// "%03s-%03s" of the group text and the item text, where an item text written as a range of two
// or three numbers ("2-1", "2－3" with a full-width minus) has each part padded as well:
// ("1","5") -> 001-005, ("12","2-1") -> 012-002-001. Padding never cuts a longer text.
std::string ItemKey(std::string_view group, std::string_view item);

// Column 0 of an item row as data: without one leading invalid-answer mark.
std::string_view GroupTextOfRow(const GridTable& items, int row);
// The ItemKey of an item row (group text without the mark, item text of column 1).
std::string ItemKeyOfRow(const GridTable& items, int row);
// Copies shape, texts and cell data of an item table, column 0 without the marks: what the
// other pages and the saved workbook get.
void CopyItemTableWithoutMarks(const GridTable& src, GridTable& dst);

// Thresholds as the other pages read them.
struct PaperTotals {
  float objective = 60.0f;
  float subjective = 40.0f;
  float paper = 100.0f;
};
struct PassLines {
  double pass = 0.0;
  double excellence = 0.0;
};
struct HistogramSettings {
  double paper_total = 100.0;
  double segment_count = 20.0;
};

// The scalar settings, as texts; the defaults are those of a fresh exam.
struct PaperSettings {
  std::string objective_group_count = "0";     // 大题数 (objective), at most 50
  std::string objective_start_number = "1";    // 起始题号 (objective)
  std::string subjective_group_count = "0";    // 大题数 (subjective), at most 30
  std::string subjective_start_number = "2";   // 起始题号 (subjective)
  std::string objective_total = "0.00";        // computed
  std::string subjective_total = "0.00";       // computed
  std::string paper_total = "0.00";            // computed
  std::string pass_line = "0.00";              // floor(0.6 x total) on every recompute
  std::string excellence_line = "0.00";        // ceil(0.85 x total) on every recompute
  // 低分线: 40% of the total on every recompute. Kept in the sheet "扩展设置", never in the
  // nine rows of 考试信息, so older readers of the exam file see nothing new.
  std::string low_score_line = "0.00";
  std::string histogram_interval = "5";        // score points per histogram bar
  std::string histogram_segment_count = "0";   // computed
  std::string subjective_segment_count = "5";  // segments of the subjective item analysis
  std::string exam_path;                       // workbook last loaded or saved
};

class PaperDefinition {
 public:
  // A fresh definition: each table has its header row only, the settings their defaults.
  PaperDefinition();
  PaperDefinition(const PaperDefinition&) = delete;
  PaperDefinition& operator=(const PaperDefinition&) = delete;

  GridTable& ObjectiveGroups() { return objective_groups_; }
  GridTable& ObjectiveItems() { return objective_items_; }
  GridTable& SubjectiveGroups() { return subjective_groups_; }
  GridTable& SubjectiveItems() { return subjective_items_; }
  const GridTable& ObjectiveGroups() const { return objective_groups_; }
  const GridTable& ObjectiveItems() const { return objective_items_; }
  const GridTable& SubjectiveGroups() const { return subjective_groups_; }
  const GridTable& SubjectiveItems() const { return subjective_items_; }

  PaperSettings& Settings() { return settings_; }
  const PaperSettings& Settings() const { return settings_; }

  // Gives the four tables their shape and headers again (one header row each, no data rows).
  void ResetTables();

  // Group numbering from the group count and start number; each ends with its item rebuild.
  void RebuildObjectiveGroups();
  void RebuildSubjectiveGroups();
  // Item rows from the group tables' item counts. Answers, scores and option counts stay with
  // their row positions. Each ends with its totals recompute for row 0 (group totals untouched).
  void RebuildObjectiveItems();
  void RebuildSubjectiveItems();
  // Kind total, paper total, pass and excellence lines and the histogram segment count; when
  // `row` is an item row (not 0) also the total of that row's group.
  void RecalcObjectiveTotals(int row);
  void RecalcSubjectiveTotals(int row);
  void RecalcHistogramSegments();

  // Fills both maps (cleared first) and returns true when group numbers and item keys are
  // unique, there is at least one item, and every item score and setting is a finite number
  // from 0 to its cap (kMaxItemScore, kMaxLineValue; an empty text counts as 0). Otherwise
  // `message` (naming the field and, for an item, its row and key) and `caption` hold the
  // Chinese texts to show, and the maps hold what was added before the failure.
  bool ValidatePaper(ItemTypeMap& types, ItemInfoMap& info, std::string& message,
                     std::string& caption) const;
  // The single-precision value of the paper total is exactly 100.
  bool IsFullMark() const;

  const std::string& GetExamPath() const { return settings_.exam_path; }
  // Values not greater than 0 are given as 60, 40 and 100.
  PaperTotals GetPaperTotals() const;
  PassLines GetPassLines() const;
  // 10 when the setting is not greater than 0.
  double GetSubjectiveSegmentCount() const;
  // Paper total (100 when not greater than 0) and segment count (20 when not greater than 0).
  HistogramSettings GetHistogramSettings() const;

 private:
  void RecalcPaperTotal();

  GridTable objective_groups_;
  GridTable objective_items_;
  GridTable subjective_groups_;
  GridTable subjective_items_;
  PaperSettings settings_;
};

// Normalises a typed standard answer: upper case (ASCII), each character once, in ascending
// order ("dba" -> "ABD", "AAB" -> "AB").
std::string NormaliseAnswer(std::string_view text);

// Why a setting typed as `text` cannot be a number from 0 to `limit`, in the user's words
// ("不是数字", "不能为负数", ...); empty when it can. An empty text counts as 0.
std::string SettingNumberProblem(std::string_view text, double limit);

}  // namespace vorn
