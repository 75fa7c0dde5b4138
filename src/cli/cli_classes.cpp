/*
 * Turns the class data of a graded run into a tab-separated table on stdout or into report card
 * files. Both functions take the ClassData that the caller built after grading, and both stop on a
 * null pointer or a comparison error before any table or card is produced. The result path only
 * decides the folder for the cards.
 */
#include "cli/cli_classes.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "cli/cli_ui.h"
#include "pages/page_framework.h"
#include "render/report_cards.h"
#include "report/class_report.h"

namespace vorn::cli {

bool PrintClassTable(const ClassData* data, bool heading) {
  if (!data) return false;
  // Unlike null, which stays silent, a comparison error is reported before returning false.
  if (data->comparison.error != ClassComparisonError::kNone) {
    PrintError(ClassComparisonErrorText(data->comparison.error));
    return false;
  }
  if (heading) std::printf("\n班级对比\n");
  for (const std::vector<std::string>& row : ClassTableRows(*data)) PrintTabRow(row);
  std::fflush(stdout);
  return true;
}

int WriteCardsForBatch(PageFramework& framework, const ClassData* data, const std::string& result_path) {
  if (!data) {
    PrintError("考试没有学生名单（姓名、班级），无法生成学生成绩单 (no roster: no report cards)");
    return 1;
  }
  if (data->comparison.error != ClassComparisonError::kNone) {
    PrintError(ClassComparisonErrorText(data->comparison.error));
    return 1;
  }
  const CardSet set = BuildCardSet(framework.Session(), *data);
  const std::string folder = CardsFolderFor(result_path);
  // A line at every tenth (and at the end) is enough for a log and keeps stderr short.
  std::size_t next_step = 0;
  // With 200 cards, a first call at 1 prints and moves next_step to 21, so 2 to 20 stay quiet;
  // done == total prints regardless of the step.
  const CardProgress progress = [&next_step](std::size_t done, std::size_t total) {
    if (done < next_step && done != total) return;
    std::fprintf(stderr, "成绩单 report cards: %zu/%zu\n", done, total);
    next_step = done + std::max<std::size_t>(1, total / 10);
  };
  std::string error;
  if (!WriteClassCards(folder, set.paper, set.classes, &error, nullptr, progress)) {
    PrintError("学生成绩单未能写入 " + folder + ": " + error);
    return 1;
  }
  std::fprintf(stderr, "学生成绩单 report cards: %s (%zu 个班级 classes)\n", folder.c_str(), set.classes.size());
  return 0;
}

}  // namespace vorn::cli
