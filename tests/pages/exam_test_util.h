#pragma once
// What the tests of the setup page share: the setup page in a framework of its own, with the
// edits the window would make, and the rows of its tables as texts.

#include <memory>
#include <string>
#include <vector>

#include "pages/page_framework.h"
#include "pages/workspace.h"
#include "common/grid_table.h"
#include "pages/paper_setup_page.h"
#include "support/scripted_ui.h"
#include "support/table_rows.h"

namespace vorn::testing {

// The setup page alone, or every page of a document, so that what the setup page hands on
// (a loaded exam, the stage commands) has somewhere to go.
enum class PageSet { kSetupOnly, kAll };

struct SetupPage {
  explicit SetupPage(PageSet pages = PageSet::kSetupOnly) {
    if (pages == PageSet::kAll) {
      CreateAllPages(fw);
    } else {
      fw.AddPage(std::make_unique<PaperSetupPage>(fw));
      fw.InitializePages();
    }
    page = fw.FindPageAs<PaperSetupPage>(kPageSetup);
  }
  PaperDefinition& def() { return page->Definition(); }
  GridTable& objective_groups() { return def().ObjectiveGroups(); }
  GridTable& objective_items() { return def().ObjectiveItems(); }
  GridTable& subjective_groups() { return def().SubjectiveGroups(); }
  GridTable& subjective_items() { return def().SubjectiveItems(); }
  // Types a count field as the window does: keystrokes, then the edit ends.
  void Type(PaperSetupPage::Field f, const std::string& text) {
    for (std::size_t i = 1; i <= text.size(); ++i) page->TypeFieldText(f, text.substr(0, i));
    page->FinishFieldEdit(f);
  }
  // Puts the whole text into a field at once (a paste), then the edit ends.
  void Enter(PaperSetupPage::Field f, const std::string& text) {
    page->TypeFieldText(f, text);
    page->FinishFieldEdit(f);
  }
  bool Edit(GridTable& g, int row, int col, const std::string& text) { return page->EditCell(g, row, col, text); }

  ScriptedUi ui;
  PageFramework fw{ui};
  PaperSetupPage* page = nullptr;
};

}  // namespace vorn::testing
