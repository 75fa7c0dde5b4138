#pragma once
// The commands of the menu, toolbar and accelerators, the pictures beside them, and the route
// every command takes.

namespace vorn {

// In menu order within each group; the histogram's commands run from ChartGrid to HistByScore.
enum class Command {
  None,            // a separator in the tables
  Grade,           // 统计
  ChartGrid,       // 显示网格
  ChartText,       // 显示文本
  ChartTooltips,   // 显示提示
  ChartAutoScale,  // 自动缩放
  ChartValues,     // 显示数值
  ChartPercent,    // 显示百分比
  ChartLabels,     // 显示成绩
  ChartSave,       // 保存直方图
  HistBySegment,   // 按成绩段
  HistByScore,     // 按得分
  SaveExam,        // 保存考试
  Export,          // 导出
  LoadExam,        // 加载考试
  GoGrading,       // 进入判分
  SubmitStudent,   // 插入记录
  GoEntry,         // 录入成绩
  InsertRows,      // 插入行
  DeleteRows,      // 删除行
  ImportAnswers,   // 导入答案
  ReportOption,    // 同时生成报告 (PDF/ODT)
  Copy,
  Cut,
  Paste,
  About,
  Exit,
  ToggleToolbar,
  ToggleStatusBar,
  SaveExamAs,      // 另存为
  Undo,            // 撤销
  Redo,            // 重做
  HistStyleClassic,  // 直方图样式 › 经典
  HistStyleClear,    // 直方图样式 › 清晰
  ExportCards,     // 导出学生成绩单
};

// The pictures of the toolbar, the tabs and the program; the window paints them.
enum class Icon {
  None,
  Open,
  Save,
  Entry,
  Submit,
  Grading,
  Grade,
  Export,
  ImportAnswers,
  InsertRows,
  DeleteRows,
  Cut,
  Copy,
  Paste,
  About,
  FormTab,             // setup and entry
  GradingTab,
  StatisticsTab,       // the folder of the three statistics pages
  PaperStatisticsTab,  // the score table beside the histogram
  ResultTableTab,
  SubjectiveTab,
  Program,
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
  virtual bool QueryCommand(Command id, CommandState& state) { return false; }
  // True when this target handled the command.
  virtual bool OnCommand(Command id) { return false; }
};

}  // namespace vorn
