#pragma once
// Why writing a file failed, in the user's words: a cause taken from the errno of the call that
// failed, its Chinese text for the pages and an English hint for the batch program's log.

#include <cstdint>
#include <string>

namespace vorn {

enum class SaveCause : std::uint8_t {
  kNone,
  kNoSpace,             // 磁盘空间不足: ENOSPC, EDQUOT
  kFileTooLarge,        // 文件超过大小限制: EFBIG (also the process's file size limit)
  kNoWritePermission,   // 没有写入权限: EACCES, EPERM
  kReadOnlyFileSystem,  // 只读文件系统: EROFS
  kFolderMissing,       // 文件夹不存在: ENOENT, ENOTDIR
  kReadOnlyFile,        // 文件是只读的: an existing file the user may not write; it stays
  kOther,               // anything else: the system's text for `error`
};

// A failed write: the cause and the errno it came from (0 when no system call failed, e.g. a
// content writer that gave up without saying why).
struct SaveFailure {
  SaveCause cause = SaveCause::kNone;
  int error = 0;
  bool failed() const { return cause != SaveCause::kNone; }
};

// The cause an errno stands for; kOther for one without words of its own, kNone for 0.
SaveCause SaveCauseOfErrno(int error);
SaveFailure SaveFailureOfErrno(int error);

// Chinese words for the failure, without the file's name: "磁盘空间不足"; for kOther the
// system's text for the errno ("写入失败" when there is none).
std::string SaveFailureText(const SaveFailure& failure);
// English words for the same failure with the errno's name, for the batch program:
// "No space left on device (ENOSPC)".
std::string SaveFailureHint(const SaveFailure& failure);

// Makes a write beyond the process's file size limit fail with EFBIG instead of ending the
// process with SIGXFSZ. The programs call it once at start, before any thread is made.
void IgnoreFileSizeSignal();

}  // namespace vorn
