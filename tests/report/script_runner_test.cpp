// Writing a script file (GB18030, CR LF, no byte-order mark), the program's folder, and
// starting the configured script host.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "report/office_scripts.h"
#include "report/script_runner.h"
#include "support/test_files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::ReadFileBytes;

// Each test gets its own folder, set up before it and removed after it, so the checks for the
// files "done", "args" and "seen.js" can't be met by what another test left behind.
class ScriptFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::FreshTestFolder("vorn-scripts"); }
  void TearDown() override { fs::remove_all(dir_); }

  // A host that records its arguments, waits a little and only then leaves a mark, so a
  // caller that did not wait would miss the mark.
  std::string MakeHost() {
    // The returned command already holds "--flag", so in the shell script $1 is that flag and $2
    // is the script path the runner appends. Copying $2 after the sleep shows that the script file
    // was still there while the host ran.
    const fs::path host = dir_ / "host.sh";
    std::ofstream(host) << "#!/bin/sh\n"
                           "printf '%s\\n' \"$@\" > \"" << (dir_ / "args").string() << "\"\n"
                           "sleep 0.3\n"
                           "cp \"$2\" \"" << (dir_ / "seen.js").string() << "\"\n"
                           "touch \"" << (dir_ / "done").string() << "\"\n";
    return "/bin/sh " + host.string() + " --flag";
  }

  fs::path dir_;
};

TEST_F(ScriptFiles, WrittenAsGb18030WithCrLfAndNoByteOrderMark) {
  const fs::path p = dir_ / kChartScriptName;
  std::string error;
  // The line ends are already CR LF in the text passed in. Comparing the whole file therefore also
  // catches a doubled CR or a byte-order mark in front.
  ASSERT_TRUE(WriteScriptFile(p.string(), "WorkBook.ActiveSheet.Name = \"直方图\";\r\n人数：\r\n", error));
  const std::string bytes = ReadFileBytes(p);
  // 直方图 = D6B1 B7BD CDBC, 人数： = C8CB CAFD A3BA in GB18030.
  EXPECT_EQ(bytes,
            "WorkBook.ActiveSheet.Name = \"\xD6\xB1\xB7\xBD\xCD\xBC\";\r\n\xC8\xCB\xCA\xFD\xA3\xBA\r\n");
}

TEST_F(ScriptFiles, ACharacterOutsideGbkStillEncodes) {
  const fs::path p = dir_ / "x.js";
  std::string error;
  // GB18030 holds this character as the two bytes A2 E3, while Windows code page 936 uses the
  // single byte 80, so the result tells the two apart.
  ASSERT_TRUE(WriteScriptFile(p.string(), "\xE2\x82\xAC", error));  // U+20AC
  EXPECT_EQ(ReadFileBytes(p), "\xA2\xE3");
}

TEST_F(ScriptFiles, AnExistingScriptIsReplacedWhole) {
  const fs::path p = dir_ / kColumnsScriptName;
  // The old content is far longer than the new, so a write that did not drop the old tail would
  // show up in the comparison.
  std::ofstream(p) << std::string(5000, 'x');
  std::string error;
  ASSERT_TRUE(WriteScriptFile(p.string(), "ExlApp.Quit();\r\n", error));
  EXPECT_EQ(ReadFileBytes(p), "ExlApp.Quit();\r\n");
}

TEST_F(ScriptFiles, AFolderThatDoesNotExistGivesAReason) {
  std::string error;
  SaveFailure failure;
  EXPECT_FALSE(WriteScriptFile((dir_ / "missing" / "Word.js").string(), "x\r\n", error, &failure));
  EXPECT_EQ(error, "文件夹不存在");
  EXPECT_EQ(failure.cause, SaveCause::kFolderMissing);
}

TEST_F(ScriptFiles, AReadOnlyScriptStaysAndAFailedWriteKeepsTheOldOne) {
  const fs::path p = dir_ / kChartScriptName;
  std::ofstream(p) << "old script";
  fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::string error;
  EXPECT_FALSE(WriteScriptFile(p.string(), "new\r\n", error));
  EXPECT_EQ(error, "文件是只读的");
  EXPECT_EQ(ReadFileBytes(p), "old script");

  // Written in place, a script cut short by the file size limit would replace the old one with
  // its first bytes.
  fs::permissions(p, fs::perms::owner_all);
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with EFBIG, which can then be reported as an error.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered, to 64 bytes against a script of 1000. The hard limit stays, so
  // the old soft limit can be put back without privileges.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = WriteScriptFile(p.string(), std::string(1000, 'x'), error);
  // The limit holds for the whole process, so it is restored before the expectations, whose
  // failure messages may themselves go to a file.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, "文件超过大小限制");
  EXPECT_EQ(ReadFileBytes(p), "old script");
}

TEST_F(ScriptFiles, WithoutAHostTheScriptIsNotStartedAndStays) {
  EnvGuard host("VORN_SCRIPT_HOST", nullptr);
  const fs::path p = dir_ / kReportScriptName;
  std::ofstream(p) << "x";
  // Passing true asks for the script to be deleted after it ran, so its survival here shows that
  // deletion depends on the host having started.
  EXPECT_FALSE(RunScriptFile(p.string(), true));
  EXPECT_TRUE(fs::exists(p));
}

TEST_F(ScriptFiles, AHostThatCannotStartLeavesTheScript) {
  EnvGuard host("VORN_SCRIPT_HOST", (dir_ / "no-such-host").c_str());
  const fs::path p = dir_ / kReportScriptName;
  std::ofstream(p) << "x";
  EXPECT_FALSE(RunScriptFile(p.string(), true));
  EXPECT_TRUE(fs::exists(p));
}

TEST_F(ScriptFiles, TheHostGetsItsWordsAndThePathLastAndIsWaitedFor) {
  EnvGuard host("VORN_SCRIPT_HOST", MakeHost().c_str());
  // The space in the name would split an unquoted path into several arguments, and the "args" file
  // would then have more than two lines.
  const fs::path p = dir_ / "名 with space.js";
  std::ofstream(p) << "ExlApp.Quit();";
  EXPECT_TRUE(RunScriptFile(p.string(), true));
  EXPECT_TRUE(fs::exists(dir_ / "done"));
  EXPECT_EQ(ReadFileBytes(dir_ / "args"), "--flag\n" + p.string() + "\n");
  EXPECT_EQ(ReadFileBytes(dir_ / "seen.js"), "ExlApp.Quit();");
  EXPECT_FALSE(fs::exists(p));  // deleted after it ran
}

TEST_F(ScriptFiles, KeptAfterItRanWhenScriptsAreNotDeleted) {
  EnvGuard host("VORN_SCRIPT_HOST", MakeHost().c_str());
  const fs::path p = dir_ / kColumnsScriptName;
  std::ofstream(p) << "x";
  // The "done" mark proves the host ran to its end, so the script is kept because of the false and
  // not because of a failed start.
  EXPECT_TRUE(RunScriptFile(p.string(), false));
  EXPECT_TRUE(fs::exists(dir_ / "done"));
  EXPECT_TRUE(fs::exists(p));
}

TEST_F(ScriptFiles, ProgramFolderComesFromTheEnvironmentAndIsCreated) {
  const fs::path work = dir_ / "work" / "deeper";
  // Neither "work" nor "deeper" exists yet, so both levels have to be created, and the trailing
  // slash must be gone from the returned path.
  EnvGuard env("VORN_WORK_DIR", (work.string() + "/").c_str());
  EXPECT_EQ(ProgramFolder(), work.string());
  EXPECT_TRUE(fs::is_directory(work));
}

TEST(ProgramFolder, EnvironmentThenProgramsFolderThenCache) {
  struct Case {
    ProgramFolderInputs in;
    std::string folder;
  };
  // The rows go down the order of preference. A relative cache path is passed over for the home
  // folder's .cache, trailing slashes never double up, and with nothing to go by the result is
  // empty.
  const std::vector<Case> cases = {
      {{"/srv/work//", "/opt/vorn", true, "/c", "/home/li"}, "/srv/work"},
      {{"", "/opt/vorn", true, "/c", "/home/li"}, "/opt/vorn"},
      {{"", "/usr/bin", false, "/var/cache/li", "/home/li"}, "/var/cache/li/vorn"},
      {{"", "/usr/bin", false, "", "/home/li/"}, "/home/li/.cache/vorn"},
      {{"", "/usr/bin", false, "relative/cache", "/home/li"}, "/home/li/.cache/vorn"},
      {{"", "", false, "", ""}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseProgramFolder(c.in), c.folder) << c.folder;
}

}  // namespace
}  // namespace vorn
