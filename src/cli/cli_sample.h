#pragma once
// vorn-cli make-sample: writes an exam workbook made through the setup and grading pages, as a
// teacher would make it, and saved with 保存考试. Used for the bundled sample exam and for the
// exams of the benchmarks.

namespace vorn::cli {

// vorn-cli make-sample OUT.xls [--students N] [--objective N --subjective N] [--seed N]
int RunMakeSample(int argc, char** argv);

}  // namespace vorn::cli
