#pragma once
// The verbs of vorn-cli. Each returns the process exit status: 0 success, 1 failure (message on
// stderr), 2 bad usage.

namespace vorn::cli {

int RunDump(int argc, char** argv);   // vorn-cli dump FILE.xls
int RunGrade(int argc, char** argv);  // vorn-cli grade EXAM.xls [--out RESULT.xls] ...
int RunCheck(int argc, char** argv);  // vorn-cli check EXAM.xls

}  // namespace vorn::cli
