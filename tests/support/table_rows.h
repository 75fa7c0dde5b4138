#pragma once
// The rows of a grid table as texts, for comparing whole tables in one expectation.

#include <string>
#include <vector>

#include "common/grid_table.h"

namespace vorn::testing {

// The data rows of a table (below the heading row), each as its texts.
inline std::vector<std::vector<std::string>> DataRows(const GridTable& t) {
  std::vector<std::vector<std::string>> out;
  for (int r = 1; r < t.GetRowCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < t.GetColumnCount(); ++c) row.push_back(t.GetItemText(r, c));
    out.push_back(row);
  }
  return out;
}

// The group row each item row points at (the item table's column-0 data).
inline std::vector<int> GroupRows(const GridTable& items) {
  std::vector<int> out;
  for (int r = 1; r < items.GetRowCount(); ++r) out.push_back(items.GetItemData(r, 0));
  return out;
}

}  // namespace vorn::testing
