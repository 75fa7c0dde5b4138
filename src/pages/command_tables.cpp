/*
 * Holds the fixed tables that tie command ids to what the user sees and presses: menu, toolbar,
 * shortcut keys and hint texts. The first three are built on their first call and handed out as
 * const references that stay valid until the program ends, while StringsFor looks up one command
 * and returns its two texts. A shortcut is written both in the menu text and in the accelerator
 * list, and nothing here compares them, so a change must be made in both.
 */
#include "pages/command_tables.h"

#include <map>

#include "pages/commands.h"

namespace vorn {

namespace {

// In the text '&' stands before the mnemonic letter and a tab divides the label from the shortcut.
// The pointer is stored as given, so pass string literals.
MenuEntry Cmd(Command id, const char* text) { return {MenuEntry::kCommand, id, text, {}}; }
// Carries Command::None, so there is nothing to run behind it.
MenuEntry Sep() { return {MenuEntry::kSeparator, Command::None, "", {}}; }
// Children may be submenus themselves, as under 直方图.
MenuEntry Sub(const char* text, std::vector<MenuEntry> children) {
  return {MenuEntry::kSubmenu, Command::None, text, std::move(children)};
}

}  // namespace

// The recent exams submenu is empty here, and because the table is const its entries cannot be
// added to it at run time.
const std::vector<Menu>& MainMenu() {
  static const std::vector<Menu> menu = {
      {"系统(&S)",
       {Cmd(Command::LoadExam, "加载考试(&O)...\tCtrl+O"), Cmd(Command::SaveExam, "保存考试(&S)\tCtrl+S"),
        Cmd(Command::SaveExamAs, "另存为(&A)...\tCtrl+Shift+S"), Sub(kRecentExamsMenu, {}), Sep(),
        Cmd(Command::GoEntry, "录入成绩"), Cmd(Command::SubmitStudent, "插入记录\tCtrl+Enter"), Sep(),
        Cmd(Command::GoGrading, "进入判分"), Cmd(Command::ImportAnswers, "导入答案..."), Sep(), Cmd(Command::Grade, "统计"),
        Cmd(Command::Export, "导出"), Cmd(Command::ExportCards, "导出学生成绩单..."), Cmd(Command::ReportOption, "同时生成报告 (PDF/ODT)"), Sep(),
        Cmd(Command::Exit, "退出(&X)\tCtrl+Q")}},
      {"编辑(&E)",
       {Cmd(Command::Undo, "撤销(&U)\tCtrl+Z"), Cmd(Command::Redo, "重做(&R)\tCtrl+Y"), Sep(),
        Cmd(Command::InsertRows, "插入行"), Cmd(Command::DeleteRows, "删除行"), Sep(),
        Cmd(Command::Cut, "剪切(&T)\tCtrl+X"), Cmd(Command::Copy, "复制(&C)\tCtrl+C"),
        Cmd(Command::Paste, "粘贴(&P)\tCtrl+V")}},
      {"查看(&V)",
       {Cmd(Command::ToggleToolbar, "工具栏(&T)"), Cmd(Command::ToggleStatusBar, "状态栏(&S)"), Sep(),
        Sub("直方图",
            {Sub("直方图类型", {Cmd(Command::HistBySegment, "按成绩段"), Cmd(Command::HistByScore, "按得分")}),
             Sub("显示类型", {Cmd(Command::ChartValues, "显示数值"), Cmd(Command::ChartPercent, "显示百分比")}),
             Sep(), Cmd(Command::ChartGrid, "显示网格"), Cmd(Command::ChartLabels, "显示成绩"),
             Cmd(Command::ChartText, "显示文本"), Cmd(Command::ChartTooltips, "显示提示"),
             Cmd(Command::ChartAutoScale, "自动缩放"), Sep(), Cmd(Command::ChartSave, "保存直方图")}),
        Sub("直方图样式", {Cmd(Command::HistStyleClassic, "经典"), Cmd(Command::HistStyleClear, "清晰")})}},
      {"帮助(&H)", {Cmd(Command::About, "关于 Vorn(&A)...")}},
  };
  return menu;
}

// An entry with Command::None, no text and no icon divides two groups; code that walks the bar has
// to test for it before treating an entry as a button.
const std::vector<ToolbarButton>& Toolbar() {
  static const std::vector<ToolbarButton> bar = {
      {Command::LoadExam, "打开", Icon::Open},   {Command::SaveExam, "保存", Icon::Save},   {Command::None, "", Icon::None},
      {Command::GoEntry, "录入", Icon::Entry},    {Command::SubmitStudent, "提交", Icon::Submit}, {Command::None, "", Icon::None},
      {Command::GoGrading, "判分", Icon::Grading},  {Command::ImportAnswers, "导入", Icon::ImportAnswers},  {Command::None, "", Icon::None},
      {Command::Grade, "统计", Icon::Grade},      {Command::Export, "导出", Icon::Export},     {Command::None, "", Icon::None},
      {Command::InsertRows, "插入", Icon::InsertRows}, {Command::DeleteRows, "删除", Icon::DeleteRows}, {Command::None, "", Icon::None},
      {Command::Cut, "剪切", Icon::Cut},        {Command::Copy, "复制", Icon::Copy},       {Command::Paste, "粘贴", Icon::Paste},
      {Command::None, "", Icon::None},
      {Command::About, "关于", Icon::About},
  };
  return bar;
}

// Modifiers have to be compared as a whole. S and Z are listed twice, and Ctrl+Shift+S also
// contains the Ctrl bit: a test for that bit alone would meet the Ctrl+S entry first and save
// instead of asking for a new name. Redo has two keys, Ctrl+Y and Ctrl+Shift+Z.
const std::vector<Accelerator>& Accelerators() {
  static const std::vector<Accelerator> keys = {
      {kModCtrl, 'C', Command::Copy},
      {kModCtrl, 'O', Command::LoadExam},
      {kModCtrl, 'S', Command::SaveExam},
      {kModCtrl | kModShift, 'S', Command::SaveExamAs},
      {kModCtrl, 'Q', Command::Exit},
      {kModCtrl, 'V', Command::Paste},
      {kModCtrl, '\r', Command::SubmitStudent},
      {kModCtrl, 'Z', Command::Undo},
      {kModCtrl, 'Y', Command::Redo},
      {kModCtrl | kModShift, 'Z', Command::Redo},
  };
  return keys;
}

// Splits the stored text at its first line break: LoadExam gives the prompt 打开考试信息表 and the
// tooltip 打开. Several menu commands, such as HistBySegment and ChartGrid, have no row and get the
// empty result.
CommandStrings StringsFor(Command command) {
  // Prompt, then a line break, then the tooltip, as the string table holds them.
  static const std::map<Command, const char*> table = {
      {Command::LoadExam, "打开考试信息表\n打开"},
      {Command::SaveExam, "保存考试信息表\n保存"},
      {Command::SaveExamAs, "以新的文件名保存考试信息表\n另存为"},
      {Command::GoEntry, "录入学生成绩\n录入"},
      {Command::SubmitStudent, "提交当前学生信息\n提交"},
      {Command::GoGrading, "进入判分环节\n判分"},
      {Command::Grade, "统计学生成绩\n统计"},
      {Command::Export, "导出统计结果为EXCEL文件\n导出"},
      {Command::ExportCards, "为每个班级导出学生成绩单(PDF)\n学生成绩单"},
      {Command::Exit, "退出应用程序\n退出"},
      {Command::InsertRows, "插入空行\n插入"},
      {Command::DeleteRows, "删除当前行\n删除"},
      {Command::ImportAnswers, "按表头导入学生答案(xls, xlsx, csv, txt)\n导入答案"},
      {Command::Cut, "剪切被选对象并将其置于剪贴板上\n剪切"},
      {Command::Copy, "复制被选对象并将其置于剪贴板上\n复制"},
      {Command::Paste, "插入剪贴板内容\n粘贴"},
      {Command::Undo, "撤销上一次编辑(最多100步)\n撤销"},
      {Command::Redo, "重做上一次撤销的编辑\n重做"},
      {Command::ToggleToolbar, "显示或隐藏工具栏\n显隐工具栏"},
      {Command::ToggleStatusBar, "显示或隐藏状态栏\n显隐状态栏"},
      {Command::About, "显示程序信息，版本号和版权\n关于"},
      {Command::ReportOption, "导出时在结果工作簿旁生成 PDF 和 ODT 报告\n报告"},
      {Command::ChartSave, "将清晰样式的直方图保存为 PNG 或 SVG 图片\n保存直方图"},
      {Command::HistStyleClassic, "窗口中以经典样式显示直方图\n经典"},
      {Command::HistStyleClear, "窗口中以清晰样式显示直方图：计数轴、网格线、完整标签\n清晰"},
  };
  auto it = table.find(command);
  if (it == table.end()) return {};
  std::string s = it->second;
  auto nl = s.find('\n');
  // Without a line break nl is npos: the first substr then takes the whole text as the prompt. The
  // test is needed for the tooltip, because npos + 1 wraps to 0 and would repeat the prompt there.
  return {s.substr(0, nl), nl == std::string::npos ? std::string() : s.substr(nl + 1)};
}

}  // namespace vorn
