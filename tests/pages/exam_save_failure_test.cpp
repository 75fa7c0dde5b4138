// 保存考试 into a place that does not take the file: the message names the file and the cause,
// and the exam file that was there stays as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "pages/exam_test_util.h"
#include "support/test_files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::PageSet;
using testing::ReadFileBytes;
using testing::SetupPage;

// A file size limit for the current process, taken back at the end of the scope; the signal
// is ignored as the programs do at start, so the write fails with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    handler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, handler_);
  }

 private:
  struct rlimit old_;
  sighandler_t handler_;
};

TEST(ExamSaveFailure, TheMessageNamesTheCause) {
  testing::ScratchFolder dir("vorn-exam-save");
  struct Case {
    const char* name;
    std::string path;
    std::function<void()> prepare;
    bool limit;  // save under a 1 KB file size limit
    std::string cause;
  };
  const std::string kept = dir.File("kept.xls");
  const Case cases[] = {
      {"missing folder", dir.File("none/x.xls"), [] {}, false, "文件夹不存在"},
      {"read-only exam",
       kept,
       [&] {
         std::ofstream(kept) << "the old exam";
         ::chmod(kept.c_str(), 0444);
       },
       false, "文件是只读的"},
      {"file size limit", dir.File("big.xls"), [] {}, true, "文件超过大小限制"},
  };
  for (const Case& c : cases) {
    SetupPage p(PageSet::kAll);
    p.Enter(PaperSetupPage::Field::kSubjectiveGroupCount, "1");
    p.Edit(p.def().SubjectiveGroups(), 1, 1, "3");
    c.prepare();
    bool saved = true;
    if (c.limit) {
      const FileSizeLimit limit(1024);
      saved = p.page->SaveExamWorkbookTo(c.path);
    } else {
      saved = p.page->SaveExamWorkbookTo(c.path);
    }
    EXPECT_FALSE(saved) << c.name;
    ASSERT_EQ(p.ui.messages.size(), 1u) << c.name;
    EXPECT_EQ(p.ui.messages[0].text, "保存失败：" + c.path + "\n" + c.cause) << c.name;
    EXPECT_EQ(p.ui.messages[0].icon, MsgIcon::kError) << c.name;
  }
  EXPECT_EQ(ReadFileBytes(kept), "the old exam");
  EXPECT_FALSE(fs::exists(dir.File("big.xls")));
}

}  // namespace
}  // namespace vorn
