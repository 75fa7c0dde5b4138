#pragma once
// The verbs of vorn-cli. Each returns the process exit status: 0 success, 1 failure (message on
// stderr), 2 bad usage.

namespace vorn::cli {

// Whether vorn-cli ends with std::_Exit once a verb has returned (its files flushed and
// closed), leaving the memory of the exam to the system instead of taking it apart. Not under
// the address sanitizer, whose leak check wants everything freed.
constexpr bool EndsWithoutTeardown() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
}

int RunDump(int argc, char** argv);   // vorn-cli dump FILE.xls
int RunGrade(int argc, char** argv);  // vorn-cli grade EXAM.xls [--out RESULT.xls] ...
int RunCheck(int argc, char** argv);  // vorn-cli check EXAM.xls

}  // namespace vorn::cli
