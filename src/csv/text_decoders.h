#pragma once
// The byte and character layers under the text-file reader: where the bytes come from (a file
// read in blocks, or a buffer), a UTF-8 check that keeps pace with the disk, and the streams
// that turn UTF-8, UTF-16 or GB18030 bytes into checked UTF-8 one block at a time, so that a
// file of any size is read in bounded memory.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/workbook_io.h"

namespace vorn::text_detail {

// How far [data, data + size) is made of whole, valid UTF-8 sequences (strict: no overlong
// forms, no surrogates, nothing above U+10FFFF). `valid` is the length of that prefix. When it
// stops short of `size`, `invalid` tells a byte that can never start or continue a valid
// sequence from a sequence merely cut off by the end of the data (which the next block may
// complete).
struct Utf8Check {
  std::size_t valid = 0;
  bool invalid = false;
};
Utf8Check CheckUtf8(const unsigned char* data, std::size_t size);

// Where the bytes come from. Read fills at most `n` bytes and returns how many, 0 at the end;
// on a failure it returns -1 with the cause in *status.
class ByteInput {
 public:
  virtual ~ByteInput() = default;
  virtual bool Rewind(WorkbookStatus* status) = 0;
  virtual long long Read(char* dst, std::size_t n, WorkbookStatus* status) = 0;
  // Reads at an offset without moving the position Read reads from.
  virtual long long ReadAt(std::uint64_t offset, char* dst, std::size_t n, WorkbookStatus* status) = 0;
  // Moves the position Read reads from.
  virtual bool Seek(std::uint64_t offset, WorkbookStatus* status) = 0;
};

// An open regular file; the descriptor is closed with the object.
class FileInput final : public ByteInput {
 public:
  explicit FileInput(int fd) : fd_(fd) {}
  ~FileInput() override;
  bool Rewind(WorkbookStatus* status) override { return Seek(0, status); }
  long long Read(char* dst, std::size_t n, WorkbookStatus* status) override;
  long long ReadAt(std::uint64_t offset, char* dst, std::size_t n, WorkbookStatus* status) override;
  bool Seek(std::uint64_t offset, WorkbookStatus* status) override;

 private:
  int fd_;
};

class MemoryInput final : public ByteInput {
 public:
  explicit MemoryInput(std::string bytes) : bytes_(std::move(bytes)) {}
  bool Rewind(WorkbookStatus*) override {
    pos_ = 0;
    return true;
  }
  long long Read(char* dst, std::size_t n, WorkbookStatus*) override;
  long long ReadAt(std::uint64_t offset, char* dst, std::size_t n, WorkbookStatus*) override;
  bool Seek(std::uint64_t offset, WorkbookStatus*) override {
    pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
    return true;
  }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// kUtf8OrGb18030 is a file without a byte-order mark: UTF-8 when every byte from its first
// byte that is not ASCII to its end is valid UTF-8; else GB18030 (from the start: everything
// before that byte is ASCII, which reads the same in both).
enum class TextEncoding : std::uint8_t { kUtf8, kUtf16Le, kUtf16Be, kGb18030, kUtf8OrGb18030 };

// The block size of the check that decides between UTF-8 and GB18030.
inline constexpr std::size_t kEncodingLookahead = 64 * 1024;

// Checked UTF-8 text, produced block by block. Fill writes at most `cap` bytes (cap >= 16) of
// whole UTF-8 sequences and returns how many; it returns 0 only at the end of the input or
// after a failure. After a failure, Failure() says what was wrong (the reader adds the line);
// the bytes returned before it are sound.
class Utf8Stream {
 public:
  virtual ~Utf8Stream() = default;
  virtual std::size_t Fill(char* out, std::size_t cap) = 0;
  // The cause of a failure: the input's own status (cannot read) or kDamaged with a short
  // Chinese description of the bad bytes; kNone while there is none.
  const WorkbookStatus& Failure() const { return failure_; }

 protected:
  void Fail(WorkbookError error, std::string detail) {
    failure_.error = error;
    failure_.detail = std::move(detail);
  }
  WorkbookStatus failure_;
};

// `input` must be positioned after any byte-order mark (at the start for kUtf8OrGb18030). `blockSize` is how many bytes are
// read from the input at a time.
std::unique_ptr<Utf8Stream> MakeUtf8Stream(TextEncoding encoding, ByteInput& input, std::size_t blockSize);

}  // namespace vorn::text_detail
