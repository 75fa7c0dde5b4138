#pragma once
// What the tests of the exam folder share: the setup page in a framework of its own, with the
// edits the window would make, and the rows of its tables as texts.

#include <memory>
#include <string>
#include <vector>

#include "app/page_framework.h"
#include "app/workspace.h"
#include "common/grid_table.h"
#include "exam/paper_setup.h"
#include "support/scripted_ui.h"

namespace vorn::testing {

// The setup page alone, or every page of a document, so that what the setup page hands on
// (a loaded exam, the stage commands) has somewhere to go.
enum class PageSet { kSetupOnly, kAll };

struct SetupPage {
  explicit SetupPage(PageSet pages = PageSet::kSetupOnly) {
    if (pages == PageSet::kAll) {
      CreateAllPages(fw);
    } else {
      fw.AddPage(std::make_unique<CPaperSetup>(fw));
      fw.InitializePages();
    }
    page = fw.FindPageAs<CPaperSetup>(kPageSetup);
  }
  PaperDefinition& def() { return page->Definition(); }
  GridTable& objective_groups() { return def().ObjectiveGroups(); }
  GridTable& objective_items() { return def().ObjectiveItems(); }
  GridTable& subjective_groups() { return def().SubjectiveGroups(); }
  GridTable& subjective_items() { return def().SubjectiveItems(); }
  // Types a count field as the window does: keystrokes, then the edit ends.
  void Type(CPaperSetup::Field f, const std::string& text) {
    for (std::size_t i = 1; i <= text.size(); ++i) page->TypeFieldText(f, text.substr(0, i));
    page->FinishFieldEdit(f);
  }
  // Puts the whole text into a field at once (a paste), then the edit ends.
  void Enter(CPaperSetup::Field f, const std::string& text) {
    page->TypeFieldText(f, text);
    page->FinishFieldEdit(f);
  }
  bool Edit(GridTable& g, int row, int col, const std::string& text) { return page->EditCell(g, row, col, text); }

  ScriptedUi ui;
  PageFramework fw{ui};
  CPaperSetup* page = nullptr;
};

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
