#pragma once
// Why a path cannot be read, found before any format reader looks at its bytes, in the words of
// WorkbookError: 找不到文件, 是文件夹, 没有读取权限, or the system's text.

#include <string>

#include "common/workbook_io.h"

namespace vorn {

// Opens `path` for reading (close-on-exec): the descriptor, or -1 with *status saying why.
// Only a regular file is opened: a folder is kIsDirectory, and a pipe, device or socket is
// refused (kCannotRead), since reading one may wait for ever.
int OpenForReading(const std::string& path, WorkbookStatus* status);

// The same check, without keeping the file open; ok() when the file can be read.
WorkbookStatus ProbeReadable(const std::string& path);

// The status for the errno of a failed open or read: kNotFound (ENOENT, ENOTDIR),
// kIsDirectory (EISDIR), kNoReadPermission (EACCES, EPERM), else kCannotRead with the system's
// text in `detail`.
WorkbookStatus ReadFailureOfErrno(int error);

// The user's words for a failed read: WorkbookErrorText, or for kCannotRead the system's text
// when there is one.
std::string ReadFailureText(const WorkbookStatus& status);

}  // namespace vorn
