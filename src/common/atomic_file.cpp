#include "common/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vorn {

bool WriteAllToFd(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

namespace {

// A temporary file this old belongs to no live save: a save renames its file right after the
// last write and fsync, and a writer that stalls this long between two writes is not expected.
constexpr std::time_t kStaleSeconds = 10 * 60;
constexpr char kTempInfix[] = ".tmp-";
constexpr char kShortTempPrefix[] = ".vorn.tmp-";
constexpr std::size_t kSuffixLength = 6;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Fail(SaveResult* result, SaveError step, int error) {
  SaveCause cause = SaveCauseOfErrno(error);
  if (cause == SaveCause::kNone) cause = SaveCause::kOther;
  *result = SaveResult{step, SaveFailure{cause, error}};
  errno = error;
  return false;
}

int MakeTemp(std::string& name) {
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd >= 0) name.assign(buf.data());
  return fd;
}

bool IsSuffixChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Six letters or digits, as mkstemp makes them.
std::string RandomSuffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kSuffixLength];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const unsigned long seed = static_cast<unsigned long>(::getpid()) * 2654435761u ^
                               static_cast<unsigned long>(std::time(nullptr)) ^
                               reinterpret_cast<unsigned long>(&bytes);
    for (std::size_t i = 0; i < kSuffixLength; ++i) bytes[i] = static_cast<unsigned char>(seed >> (5 * i));
  }
  std::string s;
  for (unsigned char b : bytes) s += kChars[b % 62];
  return s;
}

bool HasTempSuffix(const std::string& name, std::size_t prefixLength) {
  if (name.size() != prefixLength + kSuffixLength) return false;
  for (std::size_t i = prefixLength; i < name.size(); ++i)
    if (!IsSuffixChar(name[i])) return false;
  return true;
}

// Removes what an earlier, killed save of `base` may have left in the folder: its named
// temporary file, or the hidden name its finished file had for an instant before the rename.
// Only files of this user, of our naming pattern, and old enough to belong to no live save.
void RemoveStaleTemporaries(const std::string& folder, const std::string& base) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  const std::string own = base + kTempInfix;
  const std::time_t now = std::time(nullptr);
  const uid_t me = ::geteuid();
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    const bool ours = (name.compare(0, own.size(), own) == 0 && HasTempSuffix(name, own.size())) ||
                      (name.compare(0, sizeof kShortTempPrefix - 1, kShortTempPrefix) == 0 &&
                       HasTempSuffix(name, sizeof kShortTempPrefix - 1));
    if (!ours) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_uid == me && now - st.st_mtime > kStaleSeconds)
      stale.push_back(name);
  }
  for (const std::string& name : stale) ::unlinkat(::dirfd(d), name.c_str(), 0);
  ::closedir(d);
}

// True when the user may not write the existing file. Root may write any file, but one with no
// write bit at all is meant to stay as it is, as the file manager shows it read-only.
bool TargetIsReadOnly(const std::string& path, const struct stat& st) {
  if (::geteuid() == 0) return (st.st_mode & 0222) == 0;
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return false;
  return errno == EACCES || errno == EPERM;
}

bool UnnamedFilesUsable() {
  // The unnamed file gets its name through its /proc link.
  static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
  return usable;
}

// Gives the unnamed file `fd` a name in the folder of `path` that no file has yet; the name
// in `temp`.
bool LinkUnderTemporaryName(int fd, const std::string& path, std::string& temp) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  bool shortName = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = shortName ? FolderOf(path) + "/" + kShortTempPrefix + RandomSuffix()
                     : path + kTempInfix + RandomSuffix();
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == ENAMETOOLONG && !shortName) {
      shortName = true;
      continue;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Where `path` leads when it is a symbolic link (through every further link); else `path`.
std::string LinkTarget(const std::string& path) {
  std::string at = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat lst;
    if (::lstat(at.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return at;
    if (char* real = ::realpath(at.c_str(), nullptr)) {
      at = real;
      std::free(real);
      return at;
    }
    // A dangling link: follow its text, relative to the link's folder.
    std::vector<char> text(static_cast<std::size_t>(lst.st_size > 0 ? lst.st_size : 255) + 1);
    const ssize_t n = ::readlink(at.c_str(), text.data(), text.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= text.size()) return path;
    const std::string next(text.data(), static_cast<std::size_t>(n));
    at = next[0] == '/' ? next : FolderOf(at) + "/" + next;
  }
  return path;  // a loop of links: saving fails on the link itself
}

// The process's umask, read without changing it: setting it to learn it would give files that
// other threads make meanwhile the wrong permissions.
mode_t CurrentUmask() {
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

void SyncFolder(const std::string& folder) {
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

}  // namespace

bool WriteFileAtomically(const std::string& given, const std::function<bool(int fd)>& fill,
                         SaveResult* result, const SaveOptions& options) {
  *result = SaveResult{};
  if (given.empty()) return Fail(result, SaveError::CannotCreate, ENOENT);
  if (given.back() == '/') return Fail(result, SaveError::CannotCreate, EISDIR);
  // A link to the exam file stays a link: the file it points at is the one replaced, or made
  // when the link points at nothing yet.
  const std::string path = LinkTarget(given);
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return Fail(result, SaveError::CannotCreate, errno);
  if (exists && S_ISDIR(st.st_mode)) return Fail(result, SaveError::CannotCreate, EISDIR);
  if (exists && S_ISREG(st.st_mode) && TargetIsReadOnly(path, st)) {
    *result = SaveResult{SaveError::ReadOnlyTarget, SaveFailure{SaveCause::kReadOnlyFile, EACCES}};
    errno = EACCES;
    return false;
  }
  const mode_t mode = exists && S_ISREG(st.st_mode) ? st.st_mode & 07777 : 0666 & ~CurrentUmask();
  const std::string folder = FolderOf(path);
  RemoveStaleTemporaries(folder, BaseOf(path));

  int fd = -1;
  std::string temp;  // the named temporary file, when there is one
  if (!options.namedTemporary && UnnamedFilesUsable()) {
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // EISDIR and EINVAL: a kernel or file system without unnamed files.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return Fail(result, SaveError::CannotCreate, errno);
  }
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    temp = path + kTempInfix + "XXXXXX";
    fd = MakeTemp(temp);
    if (fd < 0 && errno == ENAMETOOLONG) {
      // A name near the length limit has no room for the suffix; a short name in the same
      // folder keeps the rename on the same file system.
      temp = folder + "/" + kShortTempPrefix + "XXXXXX";
      fd = MakeTemp(temp);
    }
    if (fd < 0) return Fail(result, SaveError::CannotCreate, errno);
  }
  // The saved file gets the usual permissions (or those of the file it replaces). Failing to
  // change them is not worth failing the save.
  (void)::fchmod(fd, mode);

  auto failWith = [&](int error) {
    ::close(fd);
    if (!temp.empty()) ::unlink(temp.c_str());
    return Fail(result, SaveError::WriteFailed, error);
  };
  errno = 0;
  if (!fill(fd)) return failWith(errno);
  if (::fsync(fd) != 0) return failWith(errno);

  if (unnamed) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // A new file is linked in under its own name in one step. A file that is there already
    // cannot be linked over; the content gets a temporary name and is renamed over it at
    // once. A kill between those two calls is the one moment that leaves a stray file; a
    // later save of the same file removes it once it is old enough to belong to no live save.
    bool placed = false;
    if (!exists) {
      if (::linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        placed = true;
      else if (errno != EEXIST)
        return failWith(errno);
    }
    if (!placed && !LinkUnderTemporaryName(fd, path, temp)) {
      const int error = errno;
      temp.clear();
      return failWith(error);
    }
    // The content is on disk (fsync above); closing an unnamed file adds nothing to check.
    ::close(fd);
    fd = -1;
  } else if (::close(fd) != 0) {
    fd = -1;
    const int error = errno;
    ::unlink(temp.c_str());
    return Fail(result, SaveError::WriteFailed, error);
  }
  if (!temp.empty() && ::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return Fail(result, SaveError::WriteFailed, error);
  }
  // The new name reaches the disk with the folder.
  SyncFolder(folder);
  return true;
}

bool WriteFileAtomically(const std::string& path, const std::function<bool(int fd)>& fill,
                         SaveError* error) {
  SaveResult result;
  const bool ok = WriteFileAtomically(path, fill, &result);
  *error = result.error == SaveError::ReadOnlyTarget ? SaveError::CannotCreate : result.error;
  return ok;
}

}  // namespace vorn
