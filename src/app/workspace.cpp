/*
 * Builds the seven pages, giving each a reference to the framework, and passes their ownership to
 * it in a fixed order. Initialisation comes last, so it starts with every page already added; a
 * new page belongs before that call.
 */
#include "app/workspace.h"

#include <memory>

#include "exam/paper_setup.h"
#include "grading/input_view.h"
#include "grading/student_view.h"
#include "stats/bar_chart_form.h"
#include "stats/obj_stat_view.h"
#include "stats/stat_view.h"
#include "stats/sub_stat_view.h"

namespace vorn {

void CreateAllPages(PageFramework& framework) {
  framework.AddPage(std::make_unique<CPaperSetup>(framework));
  framework.AddPage(std::make_unique<CInputView>(framework));
  framework.AddPage(std::make_unique<CStudentView>(framework));
  framework.AddPage(std::make_unique<CStatView>(framework));
  framework.AddPage(std::make_unique<CBarChartCtrlForm>(framework));
  framework.AddPage(std::make_unique<CObjStatView>(framework));
  framework.AddPage(std::make_unique<CSubStatView>(framework));
  framework.InitializePages();
}

}  // namespace vorn
