#pragma once
// Small exams built in code for the grading tests: a definition, an answer table laid out from
// it, and student rows.

#include <string>
#include <vector>

#include "common/grid_table.h"
#include "exam/paper_definition.h"
#include "exam/answer_table.h"

namespace vorn::testing {

struct ObjectiveItem {
  std::string group, item, answer, score, options;
};
struct SubjectiveItem {
  std::string group, item, score;
};

inline void FillDefinition(PaperDefinition& d, const std::vector<ObjectiveItem>& objective,
                           const std::vector<SubjectiveItem>& subjective) {
  for (const auto& o : objective) {
    GridTable& t = d.ObjectiveItems();
    const int r = t.InsertRow(o.group);
    t.SetItemText(r, kObjItemCol, o.item);
    t.SetItemText(r, kObjAnswerCol, o.answer);
    t.SetItemText(r, kObjScoreCol, o.score);
    t.SetItemText(r, kObjOptionsCol, o.options);
  }
  for (const auto& s : subjective) {
    GridTable& t = d.SubjectiveItems();
    const int r = t.InsertRow(s.group);
    t.SetItemText(r, kSubItemCol, s.item);
    t.SetItemText(r, kSubScoreCol, s.score);
  }
}

inline ItemTypeMap TypesOf(const PaperDefinition& d) {
  ItemTypeMap types;
  ItemInfoMap info;
  std::string message, caption;
  d.ValidatePaper(types, info, message, caption);
  return types;
}

inline ItemInfoMap InfoOf(const PaperDefinition& d) {
  ItemTypeMap types;
  ItemInfoMap info;
  std::string message, caption;
  d.ValidatePaper(types, info, message, caption);
  return info;
}

// An answer table laid out from `d`.
inline void LayOut(GridTable& table, const PaperDefinition& d) {
  InitAnswerTable(table);
  ApplyItemLayout(table, d.ObjectiveItems(), d.SubjectiveItems(), TypesOf(d));
}

// Appends a student: cells[0] is the examination number, then one value per item column.
inline int AddRow(GridTable& table, const std::vector<std::string>& cells) {
  const int r = table.InsertRow(cells.empty() ? std::string() : cells[0]);
  for (std::size_t c = 1; c < cells.size(); ++c) table.SetItemText(r, static_cast<int>(c), cells[c]);
  return r;
}

inline std::vector<std::string> RowTexts(const GridTable& table, int row) {
  std::vector<std::string> out;
  for (int c = 0; c < table.GetColumnCount(); ++c) out.push_back(table.GetItemText(row, c));
  return out;
}

// The score table's shape as the statistics page makes it: 7 columns, one fixed header row.
inline void MakeScoreTable(GridTable& scores) {
  scores.SetColumnCount(7);
  scores.SetRowCount(1);
  scores.SetFixedRowCount(1);
}

}  // namespace vorn::testing
