/*
 * Opens a path read-only and keeps it open only when it proves to be a regular file, turning each
 * refusal into a status. The type is read from the descriptor, not from the path, so the file that
 * was checked is the one the caller reads. Probing is the same open followed by a close.
 */
#include "common/file_probe.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn {

namespace {
std::string SystemText(int error) {
  char buf[256];
  // The GNU strerror_r may return a static text instead of filling buf.
  return ::strerror_r(error, buf, sizeof buf);
}
}  // namespace

WorkbookStatus ReadFailureOfErrno(int error) {
  switch (error) {
    case 0: return {};
    case ENOENT:
    case ENOTDIR: return {WorkbookError::kNotFound, {}};
    case EISDIR: return {WorkbookError::kIsDirectory, {}};
    case EACCES:
    case EPERM: return {WorkbookError::kNoReadPermission, {}};
    default: return {WorkbookError::kCannotRead, SystemText(error)};
  }
}

int OpenForReading(const std::string& path, WorkbookStatus* status) {
  *status = {};
  if (path.empty()) {
    *status = ReadFailureOfErrno(ENOENT);
    return -1;
  }
  // Without O_NONBLOCK, opening a pipe would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *status = ReadFailureOfErrno(errno);
    return -1;
  }
  struct stat st;
  // On failure the status is taken before the close, which may change errno.
  if (::fstat(fd, &st) != 0) {
    *status = ReadFailureOfErrno(errno);
    ::close(fd);
    return -1;
  }
  // Opening a folder read-only succeeds, so the open above does not report EISDIR and the type has
  // to be tested here.
  if (S_ISDIR(st.st_mode)) {
    *status = {WorkbookError::kIsDirectory, {}};
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *status = {WorkbookError::kCannotRead, "不是普通文件"};
    ::close(fd);
    return -1;
  }
  // Non-blocking mode was wanted only for the open; the caller gets a descriptor in ordinary
  // blocking mode.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

WorkbookStatus ProbeReadable(const std::string& path) {
  WorkbookStatus status;
  const int fd = OpenForReading(path, &status);
  if (fd >= 0) ::close(fd);
  return status;
}

std::string ReadFailureText(const WorkbookStatus& status) {
  if (status.error == WorkbookError::kCannotRead && !status.detail.empty()) return status.detail;
  return WorkbookErrorText(status.error);
}

}  // namespace vorn
