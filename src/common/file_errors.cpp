/*
 * Turns the errno of a failed write into a cause, and the cause into Chinese words for the user or
 * an English hint for a log. Both texts switch on the cause first and fall back on the system's
 * description of the errno.
 */
#include "common/file_errors.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace vorn {

SaveCause SaveCauseOfErrno(int error) {
  switch (error) {
    case 0: return SaveCause::kNone;
    case ENOSPC:
    case EDQUOT: return SaveCause::kNoSpace;
    case EFBIG: return SaveCause::kFileTooLarge;
    case EACCES:
    case EPERM: return SaveCause::kNoWritePermission;
    case EROFS: return SaveCause::kReadOnlyFileSystem;
    case ENOENT:
    case ENOTDIR: return SaveCause::kFolderMissing;
    default: return SaveCause::kOther;
  }
}

SaveFailure SaveFailureOfErrno(int error) { return SaveFailure{SaveCauseOfErrno(error), error}; }

std::string SaveFailureText(const SaveFailure& failure) {
  switch (failure.cause) {
    case SaveCause::kNone: return "";
    case SaveCause::kNoSpace: return "磁盘空间不足";
    case SaveCause::kFileTooLarge: return "文件超过大小限制";
    case SaveCause::kNoWritePermission: return "没有写入权限";
    case SaveCause::kReadOnlyFileSystem: return "只读文件系统";
    case SaveCause::kFolderMissing: return "文件夹不存在";
    case SaveCause::kReadOnlyFile: return "文件是只读的";
    case SaveCause::kOther: break;
  }
  // Without this test, errno 0 would be described by the system's text for success.
  if (failure.error == 0) return "写入失败";
  char buf[256];
  // The GNU strerror_r may return a static text instead of filling buf.
  return ::strerror_r(failure.error, buf, sizeof buf);
}

std::string SaveFailureHint(const SaveFailure& failure) {
  const char* words = nullptr;
  switch (failure.cause) {
    case SaveCause::kNone: return "";
    // This cause returns before the errno is looked at, so its hint carries no errno name.
    case SaveCause::kReadOnlyFile: return "the file is read-only";
    default: break;
  }
  if (failure.error != 0) words = ::strerrordesc_np(failure.error);
  std::string hint = words ? words : "write failed";
  if (failure.error != 0) {
    // Both lookups give null for a number the library does not know, so 9999 ends as "write failed
    // (errno 9999)".
    const char* name = ::strerrorname_np(failure.error);
    hint += " (";
    hint += name ? name : "errno " + std::to_string(failure.error);
    hint += ')';
  }
  return hint;
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace vorn
