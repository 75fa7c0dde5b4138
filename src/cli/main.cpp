// vorn-cli: Vorn's batch program for exam offices and scripts. Each verb runs the same core
// pages as the window, with a UI that never waits for a person.

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pages/application.h"
#include "cli/cli_sample.h"
#include "cli/verbs.h"
#include "common/file_errors.h"
#include "common/thread_pool.h"
#include "render/report_writer_qt.h"

namespace {

const char kUsage[] =
    "用法: vorn-cli <命令> [参数]\n"
    "Usage: vorn-cli <verb> [arguments]\n"
    "\n"
    "  grade EXAM.xls [--out RESULT.xls] [--report pdf|odt|both|none] [--strict] [--debug]\n"
    "                 [--compare OLD_RESULT.xls] [--by-class] [--cards]\n"
    "        加载考试、统计并导出结果 / load, grade and export; --compare prints 重新评分对比 against\n"
    "        an earlier result workbook, --by-class prints only the class table 班级对比, --cards\n"
    "        also writes the report cards 学生成绩单 (one PDF per class)\n"
    "  check EXAM.xls\n"
    "        加载并检查试卷设置 / load and validate the exam\n"
    "  dump FILE.xls\n"
    "        列出工作簿的全部单元格 / list every cell of a workbook\n"
    "  make-sample OUT.xls [--students N] [--objective N --subjective N] [--seed N]\n"
    "        生成示例考试 / write a sample exam (or a generated one for benchmarks)\n"
    "\n"
    "  vorn-cli <verb> --help   help for one verb\n"
    "  vorn-cli --version\n";

}  // namespace

int main(int argc, char** argv) {
  // A large exam is read and marked on every core at once. Heaps that grow a page or two at a
  // time make every growth a change of the address space, on which all threads queue (20,000
  // of them in one grade of the largest exam); growing in 64 MB steps takes a few dozen, and
  // pages never touched cost no memory.
  mallopt(M_TOP_PAD, 64 << 20);
  // A write beyond the file size limit then fails with its cause instead of ending the run.
  vorn::IgnoreFileSizeSignal();
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string verb = argv[1];
  if (verb == "--help" || verb == "-h" || verb == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (verb == "--version") {
    std::printf("vorn-cli %s\n", vorn::kAppVersion);
    return 0;
  }
  // Each verb sees its own name as argv[0].
  if (verb == "dump") return vorn::cli::RunDump(argc - 1, argv + 1);
  if (verb == "grade") {
    const vorn::OffscreenReportSupport report;  // fonts for the PDF/ODT report of the export
    const int status = vorn::cli::RunGrade(argc - 1, argv + 1);
    // Every file of the run is written and closed; only the output streams still hold bytes.
    if (vorn::cli::EndsWithoutTeardown()) {
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(status);
    }
    // The workers that drew report cards hold fonts of the application that `report` ends.
    vorn::StopWorkerThreads();
    return status;
  }
  if (verb == "check") return vorn::cli::RunCheck(argc - 1, argv + 1);
  if (verb == "make-sample") return vorn::cli::RunMakeSample(argc - 1, argv + 1);
  std::fprintf(stderr, "vorn-cli: 未知命令 '%s' (unknown verb)\n\n", verb.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}
