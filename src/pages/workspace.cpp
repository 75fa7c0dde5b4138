/*
 * Builds the eight pages and hands ownership of each to the framework, then lets the framework
 * initialise them.
 */
#include "pages/workspace.h"

#include <memory>

#include "pages/paper_setup_page.h"
#include "pages/answer_entry_page.h"
#include "pages/class_comparison_page.h"
#include "pages/grading_page.h"
#include "pages/histogram_page.h"
#include "pages/objective_items_page.h"
#include "pages/score_table_page.h"
#include "pages/subjective_items_page.h"

namespace vorn {

void CreateAllPages(PageFramework& framework) {
  framework.AddPage(std::make_unique<PaperSetupPage>(framework));
  framework.AddPage(std::make_unique<AnswerEntryPage>(framework));
  framework.AddPage(std::make_unique<GradingPage>(framework));
  framework.AddPage(std::make_unique<ScoreTablePage>(framework));
  framework.AddPage(std::make_unique<HistogramPage>(framework));
  framework.AddPage(std::make_unique<ObjectiveItemsPage>(framework));
  framework.AddPage(std::make_unique<SubjectiveItemsPage>(framework));
  framework.AddPage(std::make_unique<ClassComparisonPage>(framework));
  // Stays after the last AddPage, so that by the time the pages are initialised the framework
  // already holds all eight.
  framework.InitializePages();
}

}  // namespace vorn
