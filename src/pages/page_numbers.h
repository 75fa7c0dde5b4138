#pragma once
// Fixed numbers of the items of the page tree; pages find each other by them.

namespace vorn {

enum PageNumber : int {
  kPageRootTabs = 1,       // tab window, tabs along the bottom
  kPageSetup = 2,          // 考试设置
  kPageEntry = 3,          // 录入环节
  kPageGrading = 4,        // 判分环节
  kPageStatsTabs = 5,      // 成绩统计, tab window, tabs along the top
  kPageStatsSplitter = 6,  // 试卷统计, splitter of the statistics and histogram pages
  kPageStatistics = 7,     // left pane
  kPageHistogram = 8,      // right pane
  kPageObjective = 9,      // 客观题统计
  kPageSubjective = 10,    // 主观题统计
  kPageClasses = 11,       // 班级对比
};

}  // namespace vorn
