#include "pages/application.h"

#include "common/text.h"
#include "report/report_writer.h"

namespace vorn {

namespace {

// Paths start with '/' here, so a '/' argument is a switch only when it is one word (/DEBUG)
// and does not name a workbook.
bool IsSwitch(const std::string& a) {
  if (a.empty()) return true;
  // The word on its own, without a leading - or /, is the option too: nobody names an exam
  // workbook "debug".
  if (EqualsIgnoreAsciiCase(a, "debug")) return true;
  if (a[0] == '-') return true;
  if (a[0] != '/') return false;
  if (a.find('/', 1) != std::string::npos) return false;
  return !(a.size() >= 4 && EqualsIgnoreAsciiCase(a.substr(a.size() - 4), ".xls"));
}

}  // namespace

StartupOptions ParseCommandLine(const std::vector<std::string>& args) {
  StartupOptions options;
  for (const std::string& a : args) {
    if (IsSwitch(a)) {
      // The word counts anywhere in a switch, also inside another word (/XDEBUGX); a folder
      // called "debug" in the exam's path does not turn it on.
      if (AsciiUpper(a).find("DEBUG") != std::string::npos) options.delete_scripts = false;
    } else if (options.exam_path.empty()) {
      options.exam_path = a;
    }
  }
  return options;
}

bool Application::QueryCommand(Command id, CommandState& state) {
  if (id == Command::ReportOption) {
    state.checked = ReportFormatsSetting() != kReportNone;
    return true;
  }
  return id == Command::About || id == Command::Exit;
}

bool Application::OnCommand(Command id) {
  switch (id) {
    case Command::About:
      if (on_about) on_about();
      return true;
    case Command::Exit:
      if (on_exit) on_exit();
      return true;
    case Command::ReportOption:
      // The window's check item switches between both reports and none; vorn-cli can choose
      // one of the two with --report.
      SetReportFormatsSetting(ReportFormatsSetting() == kReportNone ? kReportBoth : kReportNone);
      return true;
    default:
      return false;
  }
}

const SplashSequence& Splash() {
  static const SplashSequence splash = [] {
    SplashSequence s;
    s.steps = {{"系统初始化.......", 1000},
               {"加载预制信息......", 1000},
               {"加载算法......", 1000},
               {"初始化成功", 500}};
    return s;
  }();
  return splash;
}

}  // namespace vorn
