#pragma once
// Replacing a file without ever leaving a half-written one in its place: the content goes to
// NAME.tmp-XXXXXX in the same folder, is flushed to disk, and is then renamed over NAME.

#include <cstddef>
#include <functional>
#include <string>


namespace vorn {

enum class SaveError {
  None,
  CannotCreate,  // the target folder does not take a new file
  WriteFailed,   // writing, flushing or renaming the new file failed; the old file is intact
};

// Writes n bytes, retrying after interruptions and short writes; false on any error.
bool WriteAllToFd(int fd, const void* data, std::size_t n);

// `fill` writes the content into the open temporary file and returns false on failure.
// On any failure the temporary file is removed, *error says why (CannotCreate when the folder
// takes no new file, WriteFailed otherwise) and an existing file at `path` is untouched.
bool WriteFileAtomically(const std::string& path, const std::function<bool(int fd)>& fill,
                         SaveError* error);

}  // namespace vorn
