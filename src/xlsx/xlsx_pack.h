#pragma once
// How libxlsxwriter's zip entries are deflated when Vorn saves an .xlsx. The library offers no
// setting for it: it deflates every part on one thread at zlib's default level, which for a
// large result sheet was half of the whole save. Inside a PackScope, Vorn deflates the parts
// itself instead: at the scope's level, in blocks of 512 KiB on worker threads (each block
// primed with the 32 KiB before it and ended on a byte boundary, so the blocks join into one
// ordinary deflate stream that any reader inflates; the bytes do not depend on the number
// of threads), and notes on the way what went into each part.
//
// The hook sits where the library calls minizip through the dynamic linker: Vorn defines
// zipOpenNewFileInZip4_64, zipWriteInFileInZip and zipCloseFileInZip. Inside a scope a
// deflated entry is opened raw in minizip, its bytes are deflated here and it is closed
// with the size and checksum counted here; outside a scope, and for an entry the caller
// opened raw or stored, every call goes on to minizip unchanged. Should the library ever
// pack through a minizip of its own (a static build), the hook is not called: the scope
// then sees no entries and the parts keep the library's own level.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorn {

// What went into one entry deflated inside a scope.
struct PackedPart {
  std::string name;
  std::uint64_t bytes = 0;    // inflated size
  std::uint64_t matches = 0;  // occurrences of the scope's pattern
  std::string tail;           // the last bytes, up to the scope's tail length
};

class PackScope {
 public:
  // `level` 0..9 (clamped); `pattern` is counted in every part (may be empty), and the last
  // `tailBytes` of each part are kept.
  PackScope(int level, std::string pattern, std::size_t tailBytes);
  ~PackScope();
  PackScope(const PackScope&) = delete;
  PackScope& operator=(const PackScope&) = delete;

  // Entries closed in the scope, in order.
  const std::vector<PackedPart>& Parts() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
  State* previous_;
};

// The level Vorn's .xlsx sink packs at: the fastest, about a third larger than the default.
inline constexpr int kXlsxPackLevel = 1;

}  // namespace vorn
