#include "common/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
    if (w == 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

namespace {
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int MakeTemp(std::string& name) {
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  const int fd = ::mkstemp(buf.data());
  if (fd >= 0) name.assign(buf.data());
  return fd;
}

mode_t ModeForNewFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}
}  // namespace

bool WriteFileAtomically(const std::string& given, const std::function<bool(int fd)>& fill,
                         SaveError* error) {
  if (given.empty() || given.back() == '/') {
    *error = SaveError::CannotCreate;
    return false;
  }
  // A link to the exam file stays a link: the file it points at is the one replaced.
  std::string path = given;
  struct stat lst;
  if (::lstat(given.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(given.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  std::string temp = path + ".tmp-XXXXXX";
  int fd = MakeTemp(temp);
  if (fd < 0 && errno == ENAMETOOLONG) {
    // A name near the length limit has no room for the suffix; a short name in the same
    // folder keeps the rename on the same file system.
    temp = FolderOf(path) + "/.vorn.tmp-XXXXXX";
    fd = MakeTemp(temp);
  }
  if (fd < 0) {
    *error = SaveError::CannotCreate;
    return false;
  }
  // mkstemp makes the file private; the saved workbook gets the usual permissions (or those of
  // the file it replaces). Failing to change them is not worth failing the save.
  (void)::fchmod(fd, ModeForNewFile(path));
  bool ok = fill(fd) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    *error = SaveError::WriteFailed;
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int dirFd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  *error = SaveError::None;
  return true;
}

}  // namespace vorn
