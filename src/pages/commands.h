#pragma once
// Command numbers of the menu, toolbar and accelerators.

namespace vorn {

enum CommandId : int {
  kCmdGrade = 32773,             // 统计
  kCmdChartGrid = 32775,         // 显示网格
  kCmdChartText = 32776,         // 显示文本
  kCmdChartTooltips = 32777,     // 显示提示
  kCmdChartAutoScale = 32778,    // 自动缩放
  kCmdChartValues = 32779,       // 显示数值
  kCmdChartPercent = 32780,      // 显示百分比
  kCmdChartLabels = 32781,       // 显示成绩
  kCmdChartSave = 32782,         // 保存直方图
  kCmdHistBySegment = 32784,     // 按成绩段
  kCmdHistByScore = 32785,       // 按得分
  kCmdSaveExam = 32788,          // 保存考试
  kCmdExport = 32789,            // 导出
  kCmdLoadExam = 32790,          // 加载考试
  kCmdGoGrading = 32793,         // 进入判分
  kCmdSubmitStudent = 32795,     // 插入记录
  kCmdGoEntry = 32798,           // 录入成绩
  kCmdInsertRows = 32799,        // 插入行
  kCmdDeleteRows = 32800,        // 删除行
  kCmdReportOption = 32801,      // 同时生成报告 (PDF/ODT), a check item of Vorn's own
  kCmdFileOpen = 57601,          // Ctrl+O of the platform
  kCmdFileSave = 57603,          // Ctrl+S of the platform
  kCmdCopy = 57634,
  kCmdCut = 57635,
  kCmdPaste = 57637,
  kCmdAbout = 57664,
  kCmdExit = 57665,
  kCmdToggleToolbar = 59392,
  kCmdToggleStatusBar = 59393,
};

// What the menu and toolbar show for a command on the current route.
struct CommandState {
  bool enabled = true;
  bool checked = false;  // check mark or radio dot
  bool radio = false;    // shown as a radio item
};

// Anything on the command route: a page, a grid, the document, the main window, the application.
class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  // True when this target claims the command; it may then fill in its state.
  virtual bool QueryCommand(int id, CommandState& state) { return false; }
  // True when this target handled the command.
  virtual bool OnCommand(int id) { return false; }
};

}  // namespace vorn
