/*
 * Deflates ZIP entries in parallel by standing in for minizip's open, write and close calls. While
 * a scope is set on the calling thread, opening a plain deflate entry makes an EntryDeflater for
 * that archive handle and opens minizip's own entry in raw mode. Written bytes are cut into
 * blocks, deflated on worker threads or the calling one, and passed to minizip in their original
 * order. Closing flushes what is left, gives minizip the uncompressed size and checksum, and files
 * a PackedPart with the scope. Other entries go straight through to minizip.
 */
#include "xlsx/xlsx_pack.h"

#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <minizip/zip.h>
#include <zlib.h>

#include "common/thread_pool.h"

namespace vorn {
namespace {

constexpr std::size_t kBlockBytes = 512u << 10;
// Deflate matches reach back at most 32 KiB, so a longer dictionary would gain nothing.
constexpr std::size_t kDictionaryBytes = 32u << 10;
constexpr std::size_t kMaxWorkers = 8;

using OpenEntryFn = int (*)(zipFile, const char*, const zip_fileinfo*, const void*, uInt, const void*, uInt,
                            const char*, int, int, int, int, int, int, const char*, uLong, uLong, uLong, int);
using WriteFn = int (*)(zipFile, const void*, unsigned);
using CloseFn = int (*)(zipFile);
using CloseRawFn = int (*)(zipFile, ZPOS64_T, uLong);

// minizip's own functions: the next definitions after this program's.
template <typename Fn>
Fn Next(const char* name, Fn self) {
  Fn f = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
  // If the lookup returns this program's own function, calling it would recurse forever, so that
  // counts as not found.
  return f == self ? nullptr : f;
}

struct Minizip {
  OpenEntryFn open;
  WriteFn write;
  CloseFn close;
  CloseRawFn closeRaw;
};

// Declared ahead because EntryDeflater writes through it, while its definition needs the addresses
// of the functions declared further down.
const Minizip& Real();

// One block of an entry: its input, the 32 KiB before it, and what deflating it gave.
struct Block {
  std::string in, dictionary, out;
  std::uint64_t matches = 0;
  uLong crc = 0;
  bool last = false;
  // Set under the deflater's mutex once a worker has filled in the results; the writing thread
  // reads those only after seeing it true.
  bool done = false;
  bool ok = false;
};

// Counts matches that do not overlap, since the search resumes after each match: "aa" occurs twice
// in "aaaa", not three times.
std::uint64_t CountIn(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return 0;
  std::uint64_t n = 0;
  for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + pattern.size()))
    ++n;
  return n;
}

// Touches nothing but its own block, so several can run at once without a lock. Failure is
// reported only through ok, which stays false on the early return.
void Deflate(Block& b, int level, std::string_view pattern) {
  b.matches = CountIn(b.in, pattern);
  b.crc = crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(b.in.data()), b.in.size());
  z_stream z{};
  // Negative window bits give raw deflate data without zlib's header and trailer, which is the
  // form a ZIP entry holds.
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  bool ok = b.dictionary.empty() ||
            deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(b.dictionary.data()),
                                 static_cast<uInt>(b.dictionary.size())) == Z_OK;
  try {
    // Room for the block and the empty stored block that ends it on a byte boundary.
    b.out.resize(deflateBound(&z, static_cast<uLong>(b.in.size())) + 64);
  } catch (const std::bad_alloc&) {
    // Caught here because an exception leaving a worker thread would end the process, and
    // deflateEnd still has to run.
    ok = false;
  }
  if (ok) {
    z.next_in = reinterpret_cast<Bytef*>(b.in.data());
    z.avail_in = static_cast<uInt>(b.in.size());
    z.next_out = reinterpret_cast<Bytef*>(b.out.data());
    z.avail_out = static_cast<uInt>(b.out.size());
    // A sync flush ends the output on a byte boundary without marking the stream's end, so the
    // blocks' outputs can simply be joined. Only the last block finishes the stream.
    const int r = deflate(&z, b.last ? Z_FINISH : Z_SYNC_FLUSH);
    // With a sync flush, a completely filled output buffer could mean that more output is pending,
    // so some room must be left over.
    ok = z.avail_in == 0 && (b.last ? r == Z_STREAM_END : r == Z_OK && z.avail_out > 0);
    b.out.resize(z.total_out);
  }
  deflateEnd(&z);
  b.ok = ok;
}

// Deflates one entry's bytes in blocks, a window of them at a time on worker threads, and
// hands the results to minizip in order.
class EntryDeflater {
 public:
  // Keeps a reference to the pattern, not a copy, so the string must outlive this object and its
  // workers.
  EntryDeflater(zipFile file, std::string name, int level, const std::string& pattern)
      : file_(file), level_(level), pattern_(pattern) {
    part_.name = std::move(name);
    current_ = std::make_shared<Block>();
  }
  ~EntryDeflater() { StopWorkers(); }

  // A block is submitted the moment it is full, so the current one has room on entry. 1,200,000
  // bytes give two submitted blocks of 524,288 and leave 151,424 for Finish.
  bool Add(const char* data, std::size_t size, std::size_t tailBytes) {
    if (failed_) return false;
    part_.bytes += size;
    Keep(part_.tail, data, size, tailBytes);
    while (size > 0) {
      const std::size_t n = std::min(size, kBlockBytes - current_->in.size());
      current_->in.append(data, n);
      data += n;
      size -= n;
      if (current_->in.size() == kBlockBytes && !Submit(false)) return false;
    }
    return true;
  }

  // The last block and every block still out; false when any failed.
  bool Finish() {
    if (failed_) return false;
    // The current block may be empty, as after exactly 524,288 bytes; it is still submitted
    // because it carries the end of the deflate stream.
    if (!Submit(true)) return false;
    while (!window_.empty())
      if (!WriteFront()) return false;
    return true;
  }

  uLong Crc() const { return crc_; }
  PackedPart& Part() { return part_; }

 private:
  // Keeps the last cap bytes of everything seen: with cap 4, a tail "abcd" followed by "ef"
  // becomes "cdef".
  static void Keep(std::string& tail, const char* data, std::size_t size, std::size_t cap) {
    if (cap == 0) return;
    if (size >= cap) {
      tail.assign(data + size - cap, cap);
      return;
    }
    tail.append(data, size);
    if (tail.size() > cap) tail.erase(0, tail.size() - cap);
  }

  bool Submit(bool last) {
    std::shared_ptr<Block> b = std::move(current_);
    b->last = last;
    // Takes the end of the previous block before the next statement replaces it with the end of
    // this one. Priming with it lets matches cross the block boundary, as the unpacker sees one
    // continuous stream.
    b->dictionary = std::move(nextDictionary_);
    const std::size_t keep = std::min(kDictionaryBytes, b->in.size());
    nextDictionary_.assign(b->in, b->in.size() - keep, keep);
    // A pattern across two blocks is counted here; one inside a block by its deflater.
    if (!pattern_.empty()) {
      // Each side of the seam gives at most one byte less than the pattern, so neither holds a
      // whole match alone. For "<row", a block ending in "a<r" and one starting with "ow>" form
      // "a<row>", which counts once.
      const std::size_t edge = pattern_.size() - 1;
      std::string seam = carry_;
      seam.append(b->in, 0, std::min(edge, b->in.size()));
      part_.matches += CountIn(seam, pattern_);
      if (b->in.size() >= edge) carry_.assign(b->in, b->in.size() - edge, edge);
      else carry_ = seam.substr(seam.size() - std::min(seam.size(), edge));
    }
    if (!last) {
      current_ = std::make_shared<Block>();
      current_->in.reserve(kBlockBytes);
    }
    if (!StartWorkers()) {
      Deflate(*b, level_, pattern_);
      b->done = true;
      window_.push_back(std::move(b));
      return WriteFront();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(b);
      window_.push_back(std::move(b));
    }
    wake_.notify_one();
    // Limits the memory held: with 8 workers, reaching 16 blocks makes the caller wait for the
    // oldest and write it, leaving 15. The window is touched only by the calling thread and needs
    // no lock.
    while (window_.size() >= 2 * workers_.size())
      if (!WriteFront()) return false;
    return true;
  }

  // Waits for the oldest block out and writes it.
  bool WriteFront() {
    std::shared_ptr<Block> b = window_.front();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Waits for the oldest block even if later ones are ready, because the compressed bytes must
      // reach the archive in input order.
      done_.wait(lock, [&] { return b->done; });
    }
    window_.pop_front();
    part_.matches += b->matches;
    // Each block's checksum is taken on its worker; joined here in order.
    crc_ = crc32_combine64(crc_, b->crc, static_cast<z_off64_t>(b->in.size()));
    // Calls minizip's own function; the replacement below would send the compressed bytes back
    // into Add. A failure is final, as Add and Finish refuse from then on.
    if (!b->ok || Real().write(file_, b->out.data(), static_cast<unsigned>(b->out.size())) != ZIP_OK) {
      failed_ = true;
      return false;
    }
    return true;
  }

  // Threads are started with the first full block, so a small part costs none. False: the
  // blocks are deflated on the calling thread.
  bool StartWorkers() {
    if (!workers_.empty()) return true;
    if (noWorkers_) return false;
    const std::size_t n = std::min<std::size_t>(kMaxWorkers, static_cast<std::size_t>(std::max(1, ThreadCount())));
    try {
      // A thread count of 1 starts no thread, since a single worker would only take over the
      // caller's work; 12 gives 8 workers.
      for (std::size_t i = 0; n >= 2 && i < n; ++i) workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // As many as the system gave; none: this thread deflates.
    }
    noWorkers_ = workers_.empty();
    return !noWorkers_;
  }

  void Work() {
    while (true) {
      std::shared_ptr<Block> b;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        // An empty queue after the wait means that a stop was requested.
        if (queue_.empty()) return;
        b = std::move(queue_.front());
        queue_.pop_front();
      }
      Deflate(*b, level_, pattern_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        b->done = true;
      }
      done_.notify_all();
    }
  }

  // Drops blocks no worker has taken yet, lets those in progress finish, then joins. This must
  // happen before the members the threads use are destroyed.
  void StopWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  zipFile file_;
  int level_;
  const std::string& pattern_;
  PackedPart part_;
  uLong crc_ = crc32_z(0, nullptr, 0);
  std::shared_ptr<Block> current_;
  std::string nextDictionary_, carry_;
  std::deque<std::shared_ptr<Block>> window_;  // submitted, not yet written, in order
  bool failed_ = false;
  bool noWorkers_ = false;

  // Guards the queue, the stop flag and the done flags of queued blocks.
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<std::shared_ptr<Block>> queue_;  // waiting for a worker
  std::vector<std::thread> workers_;
  bool stop_ = false;
};

}  // namespace

struct PackScope::State {
  int level;
  std::string pattern;
  std::size_t tailBytes;
  std::vector<PackedPart> parts;
  // Declared last and so destroyed first: deflaters still open join their workers while the
  // pattern they refer to exists.
  std::unordered_map<zipFile, std::unique_ptr<EntryDeflater>> open;
};

namespace {

// Per thread, so a scope does not affect archives written by other threads.
thread_local PackScope::State* tScope = nullptr;

}  // namespace

PackScope::PackScope(int level, std::string pattern, std::size_t tailBytes)
    : state_(std::make_unique<State>()), previous_(tScope) {
  // A level of -1, zlib's default, becomes 0, which stores without compressing.
  state_->level = std::clamp(level, 0, 9);
  state_->pattern = std::move(pattern);
  state_->tailBytes = tailBytes;
  tScope = state_.get();
}

// Scopes nest, so they must end in reverse order on the thread that made them.
PackScope::~PackScope() { tScope = previous_; }

const std::vector<PackedPart>& PackScope::Parts() const { return state_->parts; }

}  // namespace vorn

extern "C" {

int zipOpenNewFileInZip4_64(zipFile file, const char* filename, const zip_fileinfo* zipfi, const void* extrafield_local,
                            uInt size_extrafield_local, const void* extrafield_global, uInt size_extrafield_global,
                            const char* comment, int method, int level, int raw, int windowBits, int memLevel,
                            int strategy, const char* password, uLong crcForCrypting, uLong versionMadeBy,
                            uLong flagBase, int zip64);
int zipWriteInFileInZip(zipFile file, const void* buf, unsigned len);
int zipCloseFileInZip(zipFile file);

}  // extern "C"

namespace vorn {
namespace {

const Minizip& Real() {
  // Looked up once, on first use. The raw close has no replacement here, so it has no own address
  // to compare with.
  static const Minizip real{Next<OpenEntryFn>("zipOpenNewFileInZip4_64", &zipOpenNewFileInZip4_64),
                            Next<WriteFn>("zipWriteInFileInZip", &zipWriteInFileInZip),
                            Next<CloseFn>("zipCloseFileInZip", &zipCloseFileInZip),
                            Next<CloseRawFn>("zipCloseFileInZipRaw64", nullptr)};
  return real;
}

bool HaveReal() {
  const Minizip& m = Real();
  return m.open && m.write && m.close && m.closeRaw;
}

}  // namespace
}  // namespace vorn

extern "C" {

// Without minizip's own functions there is nothing to hand an entry to; minizip's failure
// code makes the packer report a failed save rather than crash.
int zipOpenNewFileInZip4_64(zipFile file, const char* filename, const zip_fileinfo* zipfi, const void* extrafield_local,
                            uInt size_extrafield_local, const void* extrafield_global, uInt size_extrafield_global,
                            const char* comment, int method, int level, int raw, int windowBits, int memLevel,
                            int strategy, const char* password, uLong crcForCrypting, uLong versionMadeBy,
                            uLong flagBase, int zip64) {
  using vorn::tScope;
  if (!vorn::HaveReal()) return ZIP_INTERNALERROR;
  const vorn::Minizip& real = vorn::Real();
  // An entry the caller encrypts, opens raw or does not deflate is not ours to deflate.
  const bool ours = tScope && method == Z_DEFLATED && !raw && !password && file &&
                    !tScope->open.count(file);
  if (!ours)
    return real.open(file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
                     size_extrafield_global, comment, method, level, raw, windowBits, memLevel, strategy, password,
                     crcForCrypting, versionMadeBy, flagBase, zip64);
  std::unique_ptr<vorn::EntryDeflater> deflater;
  try {
    // Made before minizip opens the entry, so running out of memory here leaves the archive
    // untouched.
    deflater = std::make_unique<vorn::EntryDeflater>(file, filename ? filename : "", tScope->level, tScope->pattern);
  } catch (const std::bad_alloc&) {
    return ZIP_INTERNALERROR;
  }
  const int r = real.open(file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
                          size_extrafield_global, comment, method, tScope->level, 1, windowBits, memLevel, strategy,
                          nullptr, 0, versionMadeBy, flagBase, zip64);
  if (r == ZIP_OK) tScope->open.emplace(file, std::move(deflater));
  return r;
}

int zipWriteInFileInZip(zipFile file, const void* buf, unsigned len) {
  using vorn::tScope;
  if (!vorn::HaveReal()) return ZIP_INTERNALERROR;
  if (tScope) {
    auto it = tScope->open.find(file);
    if (it != tScope->open.end()) {
      try {
        return it->second->Add(static_cast<const char*>(buf), len, tScope->tailBytes) ? ZIP_OK : ZIP_INTERNALERROR;
      } catch (const std::bad_alloc&) {
        return ZIP_INTERNALERROR;
      }
    }
  }
  return vorn::Real().write(file, buf, len);
}

int zipCloseFileInZip(zipFile file) {
  using vorn::tScope;
  if (!vorn::HaveReal()) return ZIP_INTERNALERROR;
  if (tScope) {
    auto it = tScope->open.find(file);
    if (it != tScope->open.end()) {
      // Taken out of the map first, so the same archive handle can open its next entry whatever
      // the outcome here.
      std::unique_ptr<vorn::EntryDeflater> deflater = std::move(it->second);
      tScope->open.erase(it);
      bool ok;
      try {
        ok = deflater->Finish();
      } catch (const std::bad_alloc&) {
        ok = false;
      }
      // minizip closes the entry either way, so the archive stays consistent for the caller.
      const int r = vorn::Real().closeRaw(file, deflater->Part().bytes, deflater->Crc());
      if (!ok) return ZIP_INTERNALERROR;
      // Only entries that were deflated and closed successfully are listed, in closing order.
      if (r == ZIP_OK) tScope->parts.push_back(std::move(deflater->Part()));
      return r;
    }
  }
  return vorn::Real().close(file);
}

}  // extern "C"
