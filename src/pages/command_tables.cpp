#include "pages/command_tables.h"

#include <map>

#include "pages/commands.h"

namespace vorn {

namespace {

MenuEntry Cmd(int id, const char* text) { return {MenuEntry::kCommand, id, text, {}}; }
MenuEntry Sep() { return {MenuEntry::kSeparator, 0, "", {}}; }
MenuEntry Sub(const char* text, std::vector<MenuEntry> children) {
  return {MenuEntry::kSubmenu, 0, text, std::move(children)};
}

}  // namespace

const std::vector<Menu>& MainMenu() {
  static const std::vector<Menu> menu = {
      {"系统",
       {Cmd(kCmdLoadExam, "加载考试...\tCtrl+O"), Cmd(kCmdSaveExam, "保存考试...\tCtrl+S"), Sep(),
        Cmd(kCmdGoEntry, "录入成绩"), Cmd(kCmdSubmitStudent, "插入记录\tCtrl+Enter"), Sep(),
        Cmd(kCmdGoGrading, "进入判分"), Sep(), Cmd(kCmdGrade, "统计"), Cmd(kCmdExport, "导出"),
        Cmd(kCmdReportOption, "同时生成报告 (PDF/ODT)"), Sep(), Cmd(kCmdExit, "退出(&X)")}},
      {"编辑",
       {Cmd(kCmdInsertRows, "插入行"), Cmd(kCmdDeleteRows, "删除行"), Sep(),
        Cmd(kCmdCut, "剪切(&T)\tCtrl+X"), Cmd(kCmdCopy, "复制(&C)\tCtrl+C"),
        Cmd(kCmdPaste, "粘贴(&P)\tCtrl+V")}},
      {"查看(&V)",
       {Cmd(kCmdToggleToolbar, "工具栏(&T)"), Cmd(kCmdToggleStatusBar, "状态栏(&S)"), Sep(),
        Sub("直方图",
            {Sub("直方图类型", {Cmd(kCmdHistBySegment, "按成绩段"), Cmd(kCmdHistByScore, "按得分")}),
             Sub("显示类型", {Cmd(kCmdChartValues, "显示数值"), Cmd(kCmdChartPercent, "显示百分比")}),
             Sep(), Cmd(kCmdChartGrid, "显示网格"), Cmd(kCmdChartLabels, "显示成绩"),
             Cmd(kCmdChartText, "显示文本"), Cmd(kCmdChartTooltips, "显示提示"),
             Cmd(kCmdChartAutoScale, "自动缩放"), Sep(), Cmd(kCmdChartSave, "保存直方图")})}},
      {"帮助", {Cmd(kCmdAbout, "关于 Vorn(&A)...")}},
  };
  return menu;
}

const std::vector<ToolbarButton>& Toolbar() {
  static const std::vector<ToolbarButton> bar = {
      {kCmdLoadExam, "打开", 154},   {kCmdSaveExam, "保存", 155},   {0, "", 0},
      {kCmdGoEntry, "录入", 169},    {kCmdSubmitStudent, "提交", 159}, {0, "", 0},
      {kCmdGoGrading, "判分", 156},  {0, "", 0},
      {kCmdGrade, "统计", 158},      {kCmdExport, "导出", 157},     {0, "", 0},
      {kCmdInsertRows, "插入", 172}, {kCmdDeleteRows, "删除", 173}, {0, "", 0},
      {kCmdCut, "剪切", 160},        {kCmdCopy, "复制", 161},       {kCmdPaste, "粘贴", 162},
      {0, "", 0},
      {kCmdAbout, "关于", 163},
  };
  return bar;
}

const std::vector<Accelerator>& Accelerators() {
  static const std::vector<Accelerator> keys = {
      {kModCtrl, 'C', kCmdCopy},
      {kModCtrl, 'O', kCmdLoadExam},
      {kModCtrl, 'S', kCmdSaveExam},
      {kModCtrl, 'V', kCmdPaste},
      {kModCtrl, '\r', kCmdSubmitStudent},
  };
  return keys;
}

CommandStrings StringsFor(int command) {
  // Prompt, then a line break, then the tooltip, as the string table holds them.
  static const std::map<int, const char*> table = {
      {kCmdLoadExam, "打开考试信息表\n打开"},
      {kCmdSaveExam, "保存考试信息表\n保存"},
      {kCmdGoEntry, "录入学生成绩\n录入"},
      {kCmdSubmitStudent, "提交当前学生信息\n提交"},
      {kCmdGoGrading, "进入判分环节\n判分"},
      {kCmdGrade, "统计学生成绩\n统计"},
      {kCmdExport, "导出统计结果为EXCEL文件\n导出"},
      {kCmdExit, "退出应用程序\n退出"},
      {kCmdInsertRows, "插入空行\n插入"},
      {kCmdDeleteRows, "删除当前行\n删除"},
      {kCmdCut, "剪切被选对象并将其置于剪贴板上\n剪切"},
      {kCmdCopy, "复制被选对象并将其置于剪贴板上\n复制"},
      {kCmdPaste, "插入剪贴板内容\n粘贴"},
      {kCmdToggleToolbar, "显示或隐藏工具栏\n显隐工具栏"},
      {kCmdToggleStatusBar, "显示或隐藏状态栏\n显隐状态栏"},
      {kCmdAbout, "显示程序信息，版本号和版权\n关于"},
      {kCmdReportOption, "导出时在结果工作簿旁生成 PDF 和 ODT 报告\n报告"},
  };
  auto it = table.find(command);
  if (it == table.end()) return {};
  std::string s = it->second;
  auto nl = s.find('\n');
  return {s.substr(0, nl), nl == std::string::npos ? std::string() : s.substr(nl + 1)};
}

}  // namespace vorn
