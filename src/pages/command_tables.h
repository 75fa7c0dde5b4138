#pragma once
// The menu, toolbar, accelerator and string tables of the main window, as data. The window
// builds its widgets from these; tests check them without a window.

#include <string>
#include <vector>

#include "pages/commands.h"

namespace vorn {

// One entry of a menu: a command, a separator or a sub-menu.
struct MenuEntry {
  enum Kind { kCommand, kSeparator, kSubmenu } kind = kCommand;
  Command command = Command::None;
  std::string text;                  // "加载考试...\tCtrl+O"; the part after '\t' is the key shown
  std::vector<MenuEntry> children;   // sub-menus only
};

struct Menu {
  std::string title;  // "系统", "编辑", "查看(&V)", "帮助"
  std::vector<MenuEntry> entries;
};

// The sub-menu of 系统 the window fills with the recently opened exams.
inline constexpr const char* kRecentExamsMenu = "最近打开的考试(&R)";
// How many recent exams it lists.
inline constexpr int kRecentExamCount = 8;

const std::vector<Menu>& MainMenu();

// One of the 19 toolbar positions; Command::None is a separator.
struct ToolbarButton {
  Command command;
  const char* text;
  Icon icon;
};
const std::vector<ToolbarButton>& Toolbar();

enum KeyModifier : unsigned { kModNone = 0, kModCtrl = 1, kModShift = 2, kModAlt = 4 };
struct Accelerator {
  unsigned modifiers;
  char key;     // 'C', 'O', 'Q', 'S', 'V', 'Y', 'Z' or '\r' for Enter
  Command command;
};
// Ctrl+O, Ctrl+S, Ctrl+Shift+S and Ctrl+Q are bound to 加载考试, 保存考试, 另存为 and 退出, the
// commands the menu shows them beside; Ctrl+Z to 撤销, Ctrl+Y and Ctrl+Shift+Z to 重做.
const std::vector<Accelerator>& Accelerators();

// The status-bar prompt and the tooltip of a command ("" when it has none).
struct CommandStrings {
  std::string prompt;
  std::string tooltip;
};
CommandStrings StringsFor(Command command);

// Idle text of the status bar's message pane and the three indicator panes.
inline constexpr const char* kStatusIdle = "就绪";
inline constexpr const char* kStatusIndicators[3] = {"CAP", "NUM", "SCRL"};

}  // namespace vorn
