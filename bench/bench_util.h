#pragma once
// What every benchmark needs around its measurement: a clock, the peak memory of the process,
// and running each measurement in a process of its own so that each peak is its own.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vorn::bench {

// Seconds on a steady clock.
inline double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The figure of `field` ("VmHWM:", "VmRSS:") in /proc/self/status, in MB of 2^20 bytes.
inline double StatusMb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kb = std::atof(line + n);
  std::fclose(f);
  return kb / 1024.0;
}

// Peak resident memory of this process in MB: of this program only, not of a process it was
// forked from before it started.
inline double PeakMb() { return StatusMb("VmHWM:"); }

// Resident memory of this process now, in MB (of 2^20 bytes, as PeakMb).
inline double ResidentMb() { return StatusMb("VmRSS:"); }

// The path of this program's executable, to run it again for one measurement.
inline std::string SelfPath() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return std::string(self, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// The standard output of a shell command; empty when it cannot run or exits other than 0.
inline std::string Capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char b[4096];
    std::size_t n;
    while ((n = std::fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
    if (::pclose(p) != 0) out.clear();
  }
  return out;
}

// Whether `python` can run the peer script `script`, which needs the Python module `module`.
inline bool PeerAvailable(const std::string& python, const std::string& script, const char* module) {
  return ::access(python.c_str(), X_OK) == 0 && ::access(script.c_str(), R_OK) == 0 &&
         std::system((python + " -c 'import " + module + "' 2>/dev/null").c_str()) == 0;
}

// Runs `args` (the program first) in a child process that writes to this one's standard
// output, and returns its exit status: 127 when it cannot start, 1 when it was killed.
inline int RunChild(const std::vector<std::string>& args) {
  std::fflush(stdout);  // else the child would print this process's pending output again
  const pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The value of `name` among the "--name VALUE" pairs that follow the mode (argv[2] on), the
// last one given winning; `fallback` when there is none.
inline std::string Option(int argc, char** argv, const char* name, std::string fallback) {
  for (int i = 2; i + 1 < argc; i += 2)
    if (!std::strcmp(argv[i], name)) fallback = argv[i + 1];
  return fallback;
}

}  // namespace vorn::bench
