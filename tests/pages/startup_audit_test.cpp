// The command line as a user types it: the DEBUG word in every form it is given, and exam
// paths that merely contain the word.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/application.h"

namespace vorn {
namespace {

TEST(CommandLineWords, TheDebugWordInEveryFormAndPathsThatOnlyContainIt) {
  struct Case {
    std::vector<std::string> args;
    bool delete_scripts;
    std::string exam;
  };
  const Case cases[] = {
      {{"debug"}, false, ""},
      {{"DEBUG", "期中.xls"}, false, "期中.xls"},
      {{"期中.xls", "Debug"}, false, "期中.xls"},
      {{"/XDEBUGX", "期中.xls"}, false, "期中.xls"},
      // A relative exam path that contains the word is an exam, not the option.
      {{"debug/期中.xls"}, true, "debug/期中.xls"},
      {{"debug.xls"}, true, "debug.xls"},
  };
  for (const Case& c : cases) {
    const StartupOptions o = ParseCommandLine(c.args);
    EXPECT_EQ(o.delete_scripts, c.delete_scripts) << c.args[0];
    EXPECT_EQ(o.exam_path, c.exam) << c.args[0];
  }
}

}  // namespace
}  // namespace vorn
