#pragma once
// The application object's part that is not a window: the command line, the application-wide
// commands, the About box's texts and the splash sequence. The window shows them.

#include <functional>
#include <string>
#include <vector>

#include "common/colours.h"
#include "pages/commands.h"

namespace vorn {

struct StartupOptions {
  bool delete_scripts = true;  // false when the arguments contain "DEBUG" in any letter case
  std::string exam_path;       // a bare argument: the exam loaded at start, as 加载考试 would
};

// `args` are the arguments without the program's own path. Switches are "-word" or a one-word
// "/WORD"; the DEBUG word counts anywhere inside a switch (/XDEBUGX too), and a bare "debug"
// is the switch as well. The first other argument is the exam to load.
StartupOptions ParseCommandLine(const std::vector<std::string>& args);

inline constexpr const char* kAppTitle = "Vorn";
inline constexpr const char* kAppVersion = "2.1.0.3";

struct AboutBoxTexts {
  const char* caption = "About Vorn";
  const char* version = "Vorn Version 2.103";
  const char* notice = "Vorn 考试成绩统计与试题分析";
  const char* contact = "问题与建议：请联系学校的考试管理部门";
  const char* button = "OK";
};

// The splash screen: shown only while scripts are deleted (no DEBUG), before the main window.
struct SplashStep {
  const char* text;
  int wait_ms;  // how long the text stays before the next step
};
struct SplashSequence {
  int fade_in_ms = 500;
  int fade_out_ms = 200;
  std::vector<SplashStep> steps;
  // Text rectangle in the picture's pixels, white, centred on one line, 宋体 10 point.
  int text_left = 125, text_top = 60, text_right = 291, text_bottom = 104;
  Colour transparent_colour = Rgb(255, 0, 255);  // magenta pixels are cut out of the window
};
const SplashSequence& Splash();

// The application on the command route: About, exit and the report option, whatever page is
// in front.
class Application : public CommandTarget {
 public:
  std::function<void()> on_about;
  std::function<void()> on_exit;

  bool QueryCommand(Command id, CommandState& state) override;
  bool OnCommand(Command id) override;
};

}  // namespace vorn
