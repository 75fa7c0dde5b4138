#pragma once
// Replacing a file without ever leaving a half-written one in its place, or a stray file beside
// it. The content goes to an unnamed file in the target's folder, is flushed to disk, and only
// then gets a name: the target's own when there was no file yet, else a hidden temporary name
// that is renamed over the target at once. A process killed at any moment leaves the old file
// or the new one. Where the file system has no unnamed files, the content is written to
// NAME.tmp-XXXXXX in the folder and renamed; a kill during the write then leaves that file,
// and the next save of NAME removes it once it is old enough to belong to no live save.

#include <cstddef>
#include <functional>
#include <string>

#include "common/file_errors.h"

namespace vorn {

// The step that failed.
enum class SaveError {
  None,
  CannotCreate,    // the target folder does not take a new file
  WriteFailed,     // writing, flushing or renaming the new file failed; the old file is intact
  ReadOnlyTarget,  // the existing file may not be written by this user; nothing was written
};

struct SaveResult {
  SaveError error = SaveError::None;
  SaveFailure failure;  // the cause, with the errno of the failing call
  bool ok() const { return error == SaveError::None; }
};

struct SaveOptions {
  // Writes through a named temporary file even where unnamed ones are available, as on a
  // file system without them (tests use it to run that path).
  bool namedTemporary = false;
};

// Writes n bytes, retrying after interruptions and short writes; false on any error, with the
// cause in errno.
bool WriteAllToFd(int fd, const void* data, std::size_t n);

// `fill` writes the content into the open file and returns false on failure, leaving the
// cause in errno (as WriteAllToFd does; errno is cleared before the call, and a failure that
// leaves it 0 is reported as kOther without errno).
// On any failure the new content is gone, the result says which step failed and why (errno is
// also left set to the cause), and an existing file at `path` is untouched. A link at `path`
// stays a link: the file it points at is replaced. The replaced file's permission bits are
// kept; a new file gets 0666 less the umask. An existing file the user may not write (for
// root: one without any write bit) is refused with kReadOnlyFile before anything is written.
bool WriteFileAtomically(const std::string& path, const std::function<bool(int fd)>& fill,
                         SaveResult* result, const SaveOptions& options = {});

// The same, reporting only the step (CannotCreate when the folder takes no new file or the
// target is read-only, WriteFailed otherwise).
bool WriteFileAtomically(const std::string& path, const std::function<bool(int fd)>& fill,
                         SaveError* error);

}  // namespace vorn
