/*
 * Picks and creates the working folder, writes scripts into it as GB18030 and hands them to an
 * external host process. ProgramFolder gathers the environment and file system facts,
 * ChooseProgramFolder decides from those alone, and MakeFolders creates the result. RunScriptFile
 * starts the host directly, without a shell, and blocks until it ends.
 */
#include "report/script_runner.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/text.h"

extern char** environ;

namespace vorn {
namespace {

std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Stops at one character, so "/" stays the root instead of becoming empty.
std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// mkdir -p; true when the folder exists afterwards.
bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::size_t slash = path.find_last_of('/');
  // The parent's result is ignored because the mkdir below fails anyway when the parent is
  // missing.
  if (slash != std::string::npos && slash > 0) MakeFolders(path.substr(0, slash));
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // The folder can appear after the first stat: another process may make it, or, for "a/b/", the
  // recursion has just made "a/b".
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExecutableFolder() {
  std::string buf(4096, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink cuts a long target without an error, so a completely filled buffer may be
    // incomplete and is retried at double size, 4096 then 8192.
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      break;
    }
    buf.resize(buf.size() * 2);
  }
  const std::size_t slash = buf.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : buf.substr(0, slash);
}

// Quotes have no special meaning: a host path containing a space becomes two words.
std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      if (!word.empty()) words.push_back(std::move(word)), word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out.append(name);
  return out;
}

std::string ChooseProgramFolder(const ProgramFolderInputs& in) {
  if (!in.work_dir.empty()) return StripTrailingSlashes(in.work_dir);
  if (!in.exe_folder.empty() && in.exe_folder_writable) return in.exe_folder;
  // A relative XDG_CACHE_HOME is invalid and ignored, as the base directory rules say.
  std::string cache = in.xdg_cache_home;
  if (cache.empty() || cache[0] != '/') {
    if (in.home.empty()) return {};
    cache = JoinPath(StripTrailingSlashes(in.home), ".cache");
  }
  return JoinPath(StripTrailingSlashes(cache), "vorn");
}

std::string ProgramFolder() {
  ProgramFolderInputs in;
  in.work_dir = EnvText("VORN_WORK_DIR");
  // The other inputs are looked up only when needed, since a set work_dir decides the choice
  // alone.
  if (in.work_dir.empty()) {
    in.exe_folder = ExecutableFolder();
    in.exe_folder_writable = !in.exe_folder.empty() && ::access(in.exe_folder.c_str(), W_OK) == 0;
    in.xdg_cache_home = EnvText("XDG_CACHE_HOME");
    in.home = EnvText("HOME");
  }
  std::string folder = ChooseProgramFolder(in);
  // The scripts name __Tmp by this folder, for a host that may start elsewhere.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec).lexically_normal();
  // When no absolute path can be formed the chosen one is kept; an empty choice stays empty and
  // MakeFolders refuses it.
  if (!ec && !folder.empty()) folder = absolute.string();
  return MakeFolders(folder) ? folder : std::string();
}

bool WriteScriptFile(const std::string& path, std::string_view text, std::string& error,
                     SaveFailure* failure) {
  const std::string bytes = Utf8ToGb18030(text);
  SaveResult result;
  if (WriteFileAtomically(path, [&](int fd) { return WriteAllToFd(fd, bytes.data(), bytes.size()); }, &result))
    return true;
  error = SaveFailureText(result.failure);
  if (failure) *failure = result.failure;
  return false;
}

bool RunScriptFile(const std::string& path, bool delete_script) {
  std::vector<std::string> words = SplitWords(EnvText("VORN_SCRIPT_HOST"));
  if (words.empty()) return false;
  words.push_back(path);
  // The pointers refer to the buffers inside words, so words must not change from here until the
  // spawn; the path is therefore appended first.
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Applies in the child only; this process keeps its own standard output.
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t pid = 0;
  // The error comes back as the return value, not through errno, and a host name without a slash
  // is searched for in PATH.
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;

  int status = 0;
  // A signal can interrupt the wait; without the retry the script could be deleted while the host
  // still reads it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (delete_script) std::remove(path.c_str());
  return true;
}

}  // namespace vorn
