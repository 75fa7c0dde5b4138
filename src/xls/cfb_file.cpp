/*
 * Reads and builds compound files, in which a stream is a chain of sectors linked through the FAT,
 * and a small stream a chain of 64-byte mini sectors inside one shared stream. Opening loads the
 * FAT, directory, tree and mini FAT in that order and then judges each reachable stream's chain,
 * so later reads rely on the recorded result. Building keeps the same tables in memory: Create
 * sets them up, MakeStream adds an entry and the Write methods allocate chains. Both save methods
 * let Layout turn tables and contents into an ordered list of pieces. Writing needs Create first;
 * an opened file is read-only.
 */
#include "xls/cfb_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "common/atomic_file.h"
#include "common/file_probe.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "xls/biff_records.h"

namespace vorn {

// ---- byte access --------------------------------------------------------------------------

std::size_t MemorySource::Read(std::uint8_t* dst, std::size_t n) {
  // The count is cut to what is left, so a read at the end returns 0 and a read across it returns
  // fewer bytes than asked.
  n = std::min(n, size_ - pos_);
  if (n) std::memcpy(dst, data_ + pos_, n);
  pos_ += n;
  return n;
}

// Random access to the container's bytes. Bytes beyond the end read as zero: a file whose
// last sector is cut short still reads.
class CfbFile::Backing {
 public:
  virtual ~Backing() = default;
  virtual bool ReadAt(std::uint64_t offset, std::uint8_t* dst, std::size_t n) = 0;
  std::uint64_t size = 0;
};

namespace {
class FileBacking : public CfbFile::Backing {};

// Owns the descriptor and closes it. Reads carry their own offset and leave no shared position
// behind, which lets LoadFat call ReadAt from several threads.
class PosixBacking final : public FileBacking {
 public:
  explicit PosixBacking(int fd) : fd_(fd) {}
  ~PosixBacking() override { ::close(fd_); }
  bool ReadAt(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
    std::size_t done = 0;
    // Stops at the size noted when the file was opened, or earlier if the file has become shorter;
    // the rest of the buffer is then zeroed. Only a real read error returns false.
    while (done < n && offset + done < size) {
      const ssize_t r = ::pread(fd_, dst + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (r == 0) break;
      done += static_cast<std::size_t>(r);
    }
    if (done < n) std::memset(dst + done, 0, n - done);
    return true;
  }

 private:
  int fd_;
};

// Borrows the caller's bytes, which must stay in place as long as the container is open.
class MemoryBacking final : public FileBacking {
 public:
  MemoryBacking(const std::uint8_t* data, std::size_t n) : data_(data) { size = n; }
  bool ReadAt(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
    std::size_t have = 0;
    if (offset < size) have = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
    if (have) std::memcpy(dst, data_ + offset, have);
    if (have < n) std::memset(dst + have, 0, n - have);
    return true;
  }

 private:
  const std::uint8_t* data_;
};

// Orders by length first and by code units second, so "Z" comes before "AA". InsertEntry keeps the
// directory in this order.
bool NameLess(std::u16string_view a, std::u16string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Ignores case for the letters a to z only; other characters must be equal.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The FAT and the mini FAT are both allocation tables with a hint: no entry below it is free.

// The first free entry at or after `hint`, marked as the end of a chain; none when every entry
// is in use, and the hint then points past the end, where the table grows.
std::optional<std::uint32_t> TakeFreeEntry(std::vector<std::uint32_t>& table, std::uint32_t& hint) {
  for (std::uint32_t s = hint; s < table.size(); ++s) {
    if (table[s] == cfb::kFree) {
      // Marking the entry as a chain end at once makes it count as used before the caller links
      // it. The hint may move past it because nothing lower was free.
      table[s] = cfb::kEndOfChain;
      hint = s + 1;
      return s;
    }
  }
  hint = static_cast<std::uint32_t>(table.size());
  return std::nullopt;
}

// Released entries stay in the file as free ones and are the first to be reused.
void FreeEntry(std::vector<std::uint32_t>& table, std::uint32_t& hint, std::uint32_t s) {
  table[s] = cfb::kFree;
  hint = std::min(hint, s);
}

// Gives `chain` exactly `need` entries of `table`: entries beyond are freed, missing ones come
// from `alloc` and are linked on; the chain ends at its last entry.
template <class Alloc>
void ResizeChain(std::vector<std::uint32_t>& table, std::uint32_t& hint, std::vector<std::uint32_t>& chain,
                 std::size_t need, Alloc alloc) {
  // Surplus entries go from the back. Shrinking the chain 5, 6, 7 to two entries frees 7, and the
  // line after the loop makes 6 the end, since it still pointed at 7.
  while (chain.size() > need) {
    FreeEntry(table, hint, chain.back());
    chain.pop_back();
  }
  if (!chain.empty()) table[chain.back()] = cfb::kEndOfChain;
  while (chain.size() < need) {
    // `alloc` may enlarge `table`, so the link is written by index after the call and no pointer
    // into the table is kept across it.
    const std::uint32_t s = alloc();
    if (!chain.empty()) table[chain.back()] = s;
    chain.push_back(s);
  }
}
}  // namespace

// Reads a regular-sector stream through its chain, one run of adjacent sectors per read.
class CfbFile::ChainSource final : public ByteSource {
 public:
  ChainSource(Backing& b, std::vector<std::uint32_t> chain, std::uint64_t size, unsigned shift)
      : backing_(b), chain_(std::move(chain)), size_(size), shift_(shift) {}
  std::uint64_t Size() const override { return size_; }
  std::size_t Read(std::uint8_t* dst, std::size_t n) override {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - pos_));
    std::size_t done = 0;
    const std::uint64_t ss = 1ull << shift_;
    while (done < n) {
      const std::size_t idx = static_cast<std::size_t>(pos_ >> shift_);
      const std::uint64_t within = pos_ & (ss - 1);
      std::size_t run = 1;
      // Joins neighbouring sectors until the request is covered. With 512-byte sectors, chain 10,
      // 11, 12, 20, position 100 and 1500 bytes wanted, the run is three sectors and 1436 bytes,
      // read from offset 5732; the next turn takes the last 64 bytes from sector 20.
      while (idx + run < chain_.size() && chain_[idx + run] == chain_[idx] + run &&
             run * ss - within < n - done)
        ++run;
      const std::size_t len =
          static_cast<std::size_t>(std::min<std::uint64_t>(run * ss - within, n - done));
      const std::uint64_t at = ((static_cast<std::uint64_t>(chain_[idx]) + 1) << shift_) + within;
      // A failed read ends the loop, and the caller notices it by a count below what it asked for.
      if (!backing_.ReadAt(at, dst + done, len)) break;
      done += len;
      pos_ += len;
    }
    return done;
  }

 private:
  Backing& backing_;
  std::vector<std::uint32_t> chain_;
  std::uint64_t size_;
  unsigned shift_;
  std::uint64_t pos_ = 0;
};

// A stream's contents while building. Its bytes are in `data` or, for large streams written as
// parts, borrowed through `pieces`; its sectors are in one of the two chains, depending on the
// size.
struct CfbFile::Content {
  std::vector<std::uint8_t> data;
  std::vector<CfbStreamPart> pieces;  // borrowed instead of `data`
  std::vector<std::uint32_t> chain;      // regular sectors
  std::vector<std::uint32_t> miniChain;  // mini sectors
};

CfbFile::CfbFile() = default;
CfbFile::~CfbFile() = default;

// Resets everything but the recorded errors, so a failing Load can set error_ and then close.
// Stream sources that read through the backing must not be used afterwards.
void CfbFile::Close() {
  backing_.reset();
  open_ = building_ = false;
  fileSectors_ = 0;
  header_ = CfbHeader{};
  fat_.clear();
  miniFat_.clear();
  fatSectorList_.clear();
  difatChain_.clear();
  miniFatChain_.clear();
  dirChain_.clear();
  dir_.clear();
  children_.clear();
  parent_.clear();
  content_.clear();
  rootChain_.clear();
  miniStream_.clear();
  miniCache_.clear();
  miniLoaded_ = false;
  streams_.clear();
  freeHint_ = miniFreeHint_ = 0;
}

// ---- reading ------------------------------------------------------------------------------

bool CfbFile::Open(const std::string& path) {
  Close();
  error_ = XlsError::None;
  const int fd = OpenForReading(path, &openFailure_);
  if (fd < 0) {
    error_ = XlsError::CannotOpen;
    return false;
  }
  struct stat st;
  // Here the descriptor has no owner yet and is closed by hand; once the backing is made, its
  // destructor does that.
  if (::fstat(fd, &st) != 0) {
    openFailure_ = ReadFailureOfErrno(errno);
    ::close(fd);
    error_ = XlsError::CannotOpen;
    return false;
  }
  auto b = std::make_unique<PosixBacking>(fd);
  b->size = static_cast<std::uint64_t>(st.st_size);
  backing_ = std::move(b);
  return Load();
}

bool CfbFile::OpenMemory(const std::uint8_t* data, std::size_t size) {
  Close();
  error_ = XlsError::None;
  openFailure_ = {};
  backing_ = std::make_unique<MemoryBacking>(data, size);
  return Load();
}

namespace {
// Who holds a sector while the chains are checked: a directory entry's index, or one of these.
constexpr std::uint32_t kUnclaimed = 0xFFFFFFFF;
// These values lie far above the directory indices that also appear as holders, which is how
// CheckStreams tells a stream from a table with heldBy < n.
constexpr std::uint32_t kHeldByFat = 0xFFFFFFF0;
constexpr std::uint32_t kHeldByDifat = 0xFFFFFFF1;
constexpr std::uint32_t kHeldByDirectory = 0xFFFFFFF2;
constexpr std::uint32_t kHeldByMiniFat = 0xFFFFFFF3;
constexpr std::uint64_t kToTheEnd = std::numeric_limits<std::uint64_t>::max();

struct ChainWalk {
  std::uint64_t sound = 0;  // links followed before any damage, each to a sector of its own
  XlsError damage = XlsError::None;
  std::uint32_t heldBy = kUnclaimed;  // where the chain ran into another one: its holder
  std::uint32_t at = 0;               // and the sector they share
};

// Follows `table` from `start` for `need` links (kToTheEnd: up to the end-of-chain mark),
// claiming each sector for `me` in `holder` and appending it to `out` when given. A number at
// or beyond `limit` (the special marks included) lies outside: a chain that meets one before
// its `need` links ends early. A sector claimed before is a loop (by `me`) or a cross.
ChainWalk ClaimChain(const std::vector<std::uint32_t>& table, std::uint64_t limit, std::uint32_t start,
                     std::uint64_t need, std::vector<std::uint32_t>& holder, std::uint32_t me,
                     std::vector<std::uint32_t>* out = nullptr) {
  ChainWalk w;
  std::uint32_t s = start;
  while (w.sound < need) {
    // The end mark is a proper end only for a walk without a fixed length. With a fixed `need` it
    // falls under the limit test below: a chain of 4 and 5 with three links needed gives sound = 2
    // and DamagedChain.
    if (s == cfb::kEndOfChain && need == kToTheEnd) break;
    if (s >= limit) {
      w.damage = XlsError::DamagedChain;
      break;
    }
    // Since each sector can be claimed once, a loop is bound to meet its own claim and the walk
    // ends. Only a meeting with another holder is noted in heldBy and `at`, so that the other side
    // can be marked too.
    if (holder[s] != kUnclaimed) {
      w.damage = holder[s] == me ? XlsError::CyclicChain : XlsError::DamagedChain;
      if (holder[s] != me) w.heldBy = holder[s], w.at = s;
      break;
    }
    holder[s] = me;
    if (out) out->push_back(s);
    // Leaves before the last link is followed, so a chain that runs on beyond the stream's size is
    // not counted as damaged.
    if (++w.sound == need) break;
    s = table[s];
  }
  return w;
}

// How many links of the sound chain from `start` come before sector `at` (at most `links`).
std::uint64_t LinksBefore(const std::vector<std::uint32_t>& table, std::uint32_t start, std::uint32_t at,
                          std::uint64_t links) {
  // For the chain 4, 9, 2 and sector 9 the answer is 1. The `links` bound ends the walk even if
  // the sector is not found, and is then the result.
  std::uint32_t s = start;
  for (std::uint64_t k = 0; k < links; ++k) {
    if (s == at) return k;
    if (s >= table.size()) break;
    s = table[s];
  }
  return links;
}
}  // namespace

// Checks the header, then loads the tables. Failures in the FAT, directory or tree close the
// container again, whereas damage to the mini FAT or to single streams leaves it open and is
// reported when such a stream is asked for.
bool CfbFile::Load() {
  std::uint8_t h[512];
  if (backing_->size < 512 || !backing_->ReadAt(0, h, 512)) {
    error_ = XlsError::NotCompoundFile;
    Close();
    return false;
  }
  if (Get32(h) != 0xE011CFD0u || Get32(h + 4) != 0xE11AB1A1u) {
    error_ = XlsError::NotCompoundFile;
    Close();
    return false;
  }
  header_.minorVersion = Get16(h + 0x18);
  header_.majorVersion = Get16(h + 0x1A);
  header_.sectorShift = Get16(h + 0x1E);
  header_.miniSectorShift = Get16(h + 0x20);
  header_.directorySectors = Get32(h + 0x28);
  header_.fatSectors = Get32(h + 0x2C);
  header_.firstDirectorySector = Get32(h + 0x30);
  header_.miniStreamCutoff = Get32(h + 0x38);
  header_.firstMiniFatSector = Get32(h + 0x3C);
  header_.miniFatSectors = Get32(h + 0x40);
  header_.firstDifatSector = Get32(h + 0x44);
  header_.difatSectors = Get32(h + 0x48);
  for (std::size_t i = 0; i < cfb::kHeaderDifatSlots; ++i) header_.difat[i] = Get32(h + 0x4C + 4 * i);
  // Limits sectors to 512 or 4096 bytes and mini sectors to 64. Later code depends on it: mini
  // offsets are computed with a plain 64, and sector sizes are used as divisors.
  if ((header_.sectorShift != 9 && header_.sectorShift != 12) || header_.miniSectorShift != 6) {
    error_ = XlsError::UnsupportedFormat;
    Close();
    return false;
  }
  // A file of 1500 bytes with 512-byte sectors has (1500 - 512 + 511) / 512 = 2 sectors after the
  // header block, the second holding 476 bytes.
  const std::uint64_t ss = SectorSize();
  // The header takes the first sector-sized block; sector s starts at (s + 1) * ss. A last
  // sector cut short still counts (its missing bytes read as zero).
  fileSectors_ = backing_->size <= ss ? 0 : (backing_->size - ss + ss - 1) / ss;
  // The cap keeps the sector count below the special marks, so a mark used as a sector number
  // fails the limit test.
  fileSectors_ = std::min<std::uint64_t>(fileSectors_, 0xFFFFFFFAu);
  open_ = true;
  // Every sector has at most one holder: the FAT, the DIFAT, the directory, the mini FAT or
  // one stream. One pass over all chains finds those that loop, leave the file, end early or
  // cross another; a stream's read then needs no checks of its own.
  std::vector<std::uint32_t> holder(static_cast<std::size_t>(fileSectors_), kUnclaimed);
  // The order matters: the directory is found through the FAT, and the tree is built from the
  // directory. CheckStreams further down needs the tree's parents and the mini FAT.
  if (!LoadFat(holder) || !LoadDirectory(holder) || !BuildTree()) {
    const XlsError e = error_;
    Close();
    error_ = e;
    return false;
  }
  LoadMiniFat(holder);
  CheckStreams(holder);
  error_ = XlsError::None;
  return true;
}

// A sector number is usable only if the file has that sector and the FAT has an entry for it.
// ClaimChain indexes both the holder list and the table with numbers below this limit.
std::uint64_t CfbFile::ChainLimit() const { return std::min<std::uint64_t>(fileSectors_, fat_.size()); }

// Collects the numbers of the FAT sectors, first from the header's slots and then from the DIFAT
// chain, and reads those sectors into one table. Collection stops at the count the header
// announces or at the first unused slot.
bool CfbFile::LoadFat(std::vector<std::uint32_t>& holder) {
  const std::uint64_t count = header_.fatSectors;
  // More FAT sectors than the file has sectors cannot be true; the test also bounds the memory
  // taken below.
  if (count > fileSectors_) {
    error_ = XlsError::CorruptContainer;
    return false;
  }
  auto usable = [&](std::uint32_t s) { return s < fileSectors_; };
  for (std::size_t i = 0; i < cfb::kHeaderDifatSlots && fatSectorList_.size() < count; ++i) {
    const std::uint32_t s = header_.difat[i];
    if (s == cfb::kFree || s == cfb::kEndOfChain) break;
    if (!usable(s)) {
      error_ = XlsError::CorruptContainer;
      return false;
    }
    fatSectorList_.push_back(s);
  }
  const std::uint32_t perSector = SectorSize() / 4;
  std::vector<std::uint8_t> buf(SectorSize());
  std::uint32_t d = header_.firstDifatSector;
  // Three things bound the walk: enough FAT sectors found, the announced number of DIFAT sectors
  // used up, or an end or free mark as the next link.
  for (std::uint32_t steps = 0; fatSectorList_.size() < count && steps < header_.difatSectors &&
                                d != cfb::kEndOfChain && d != cfb::kFree;
       ++steps) {
    if (!usable(d)) {
      error_ = XlsError::CorruptContainer;
      return false;
    }
    if (holder[d] == kHeldByDifat) {
      error_ = XlsError::CyclicChain;
      return false;
    }
    holder[d] = kHeldByDifat;
    difatChain_.push_back(d);
    backing_->ReadAt((static_cast<std::uint64_t>(d) + 1) * SectorSize(), buf.data(), buf.size());
    // The last number in a DIFAT sector is the link to the next one, so a 512-byte sector with 128
    // numbers lists at most 127 FAT sectors.
    for (std::uint32_t k = 0; k + 1 < perSector && fatSectorList_.size() < count; ++k) {
      const std::uint32_t s = Get32(&buf[4 * k]);
      if (s == cfb::kFree || s == cfb::kEndOfChain) break;
      if (!usable(s)) {
        error_ = XlsError::CorruptContainer;
        return false;
      }
      fatSectorList_.push_back(s);
    }
    d = Get32(&buf[4 * (perSector - 1)]);
  }
  // A FAT sector listed twice, or one that is also a DIFAT sector, leaves part of the table
  // undescribed.
  for (std::uint32_t s : fatSectorList_) {
    if (holder[s] != kUnclaimed) {
      error_ = XlsError::DamagedChain;
      return false;
    }
    holder[s] = kHeldByFat;
  }
  // A FAT shorter than announced leaves the sectors it would describe unreachable.
  fat_.assign(fatSectorList_.size() * perSector, cfb::kFree);
  // A large file's FAT takes thousands of sectors, which writers spread over the file: they
  // are read side by side, runs of adjacent ones in one go. A sector that cannot be read
  // leaves its entries free, so that the chains through it end there as damaged.
  constexpr std::size_t kSectorsPerChunk = 64;
  Backing& backing = *backing_;
  const std::uint64_t ss = SectorSize();
  // fat_ has its full size already, and list index i fills just the entries from i * perSector on.
  // The threads therefore write to separate ranges and need no lock. A run of adjacent sectors is
  // cut at the end of a thread's share.
  ParallelFor(fatSectorList_.size(), kSectorsPerChunk, [&](std::size_t begin, std::size_t end, std::size_t) {
    std::vector<std::uint8_t> run;
    for (std::size_t i = begin; i < end;) {
      std::size_t n = 1;
      while (i + n < end && fatSectorList_[i + n] == fatSectorList_[i] + n) ++n;
      run.resize(static_cast<std::size_t>(n * ss));
      if (backing.ReadAt((static_cast<std::uint64_t>(fatSectorList_[i]) + 1) * ss, run.data(), run.size()))
        for (std::size_t k = 0; k < n * perSector; ++k) fat_[i * perSector + k] = Get32(&run[4 * k]);
      i += n;
    }
  });
  return true;
}

// Lists the sectors of a chain that was checked before. `links` must be the sound count from that
// check, as this walk does not look for loops.
void CfbFile::FollowChain(std::uint32_t start, std::uint64_t links, std::vector<std::uint32_t>& out) const {
  out.clear();
  out.reserve(static_cast<std::size_t>(links));
  std::uint32_t s = start;
  for (std::uint64_t k = 0; k < links; ++k) {
    if (s >= fat_.size()) break;  // never for a chain ClaimChain passed
    out.push_back(s);
    s = fat_[s];
  }
}

// Reads at most what the chain can hold, even if `bytes` asks for more. False means a read came up
// short.
bool CfbFile::ReadSectors(const std::vector<std::uint32_t>& chain, std::uint64_t bytes,
                          std::vector<std::uint8_t>& out) {
  bytes = std::min<std::uint64_t>(bytes, chain.size() * static_cast<std::uint64_t>(SectorSize()));
  out.resize(static_cast<std::size_t>(bytes));
  ChainSource src(*backing_, chain, bytes, header_.sectorShift);
  return src.Read(out.data(), out.size()) == out.size();
}

// Reads the directory chain to its end mark and splits it into entries of 128 bytes. An entry's
// position is its index, which the left, right and child links refer to.
bool CfbFile::LoadDirectory(std::vector<std::uint32_t>& holder) {
  // Entries past a break would be lost without a trace (the workbook's own among them), so a
  // directory chain must be whole.
  const ChainWalk w = ClaimChain(fat_, ChainLimit(), header_.firstDirectorySector, kToTheEnd, holder,
                                 kHeldByDirectory, &dirChain_);
  if (w.damage != XlsError::None) {
    error_ = w.damage;
    return false;
  }
  std::vector<std::uint8_t> bytes;
  ReadSectors(dirChain_, dirChain_.size() * static_cast<std::uint64_t>(SectorSize()), bytes);
  const std::size_t n = bytes.size() / 128;
  dir_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &bytes[i * 128];
    CfbDirEntry& e = dir_[i];
    // The stored length is in bytes and includes the closing zero: 22 for "Root Entry" becomes 11
    // units and then 10. The cap of 31 keeps a wrong length from reading past the name field.
    std::size_t len = Get16(p + 64) / 2;
    if (len > 0) --len;
    len = std::min<std::size_t>(len, 31);
    for (std::size_t k = 0; k < len; ++k) {
      const char16_t c = static_cast<char16_t>(Get16(p + 2 * k));
      if (c == 0) break;
      e.name.push_back(c);
    }
    e.type = p[66];
    // Unknown types are treated like unused slots, and BuildTree does not follow links to them.
    if (e.type != 1 && e.type != 2 && e.type != 5) e.type = 0;
    e.colour = p[67];
    e.left = Get32(p + 68);
    e.right = Get32(p + 72);
    e.child = Get32(p + 76);
    std::memcpy(e.clsid, p + 80, 16);
    e.state = Get32(p + 96);
    e.created = Get64(p + 100);
    e.modified = Get64(p + 108);
    e.start = Get32(p + 116);
    // Version 3 files may carry anything in the high half of the size.
    e.size = header_.majorVersion >= 4 ? Get64(p + 120) : Get32(p + 120);
  }
  // Entry 0 must be the root: the tree starts there, and its start and size describe the mini
  // stream.
  if (dir_.empty() || dir_[0].type != 5) {
    error_ = XlsError::CorruptContainer;
    return false;
  }
  return true;
}

void CfbFile::LoadMiniFat(std::vector<std::uint32_t>& holder) {
  // The mini FAT matters only to streams below the cutoff: a damaged one keeps its sound part,
  // and the streams that need the rest are damaged.
  if (header_.firstMiniFatSector == cfb::kEndOfChain) return;
  const ChainWalk w = ClaimChain(fat_, ChainLimit(), header_.firstMiniFatSector, kToTheEnd, holder,
                                 kHeldByMiniFat, &miniFatChain_);
  std::vector<std::uint8_t> bytes;
  // Only the links that were followed before any damage are read, so miniFat_ may be shorter than
  // announced. CheckStreams limits mini sector numbers to its size.
  ReadSectors(miniFatChain_, w.sound * SectorSize(), bytes);
  miniFat_.resize(bytes.size() / 4);
  for (std::size_t i = 0; i < miniFat_.size(); ++i) miniFat_[i] = Get32(&bytes[4 * i]);
}

// Walks the root's chain first, then the large streams, then the small ones, and stores for each
// its damage and its count of sound links. The small ones come last because their limit depends on
// how much of the mini stream is sound.
void CfbFile::CheckStreams(std::vector<std::uint32_t>& holder) {
  const std::size_t n = dir_.size();
  streams_.assign(n, StreamState{});
  // Entries the tree does not reach cannot be opened; what they claim does not matter.
  auto stream = [&](std::size_t i) { return dir_[i].type == 2 && parent_[i] >= 0 && dir_[i].size > 0; };
  auto check = [&](const std::vector<std::uint32_t>& table, std::uint64_t limit, std::vector<std::uint32_t>& held,
                   std::size_t i, unsigned shift) {
    // Rounds up to whole sectors: 5000 bytes with 512-byte sectors need (5000 + 511) >> 9 = 10
    // links.
    const std::uint64_t need = (dir_[i].size + (1ull << shift) - 1) >> shift;
    const ChainWalk w = ClaimChain(table, limit, dir_[i].start, need, held, static_cast<std::uint32_t>(i));
    streams_[i] = StreamState{w.damage, w.sound};
    // Two streams on one sector: neither can be trusted from there on.
    if (w.heldBy < n) {
      // The stream that claimed the sector earlier looked sound until now. It is cut back to the
      // links before the shared sector: if it meets that sector as its fourth, its sound count
      // becomes 3. When a table holds the sector instead, only the current stream is marked.
      StreamState& other = streams_[w.heldBy];
      other.damage = XlsError::DamagedChain;
      other.sound = LinksBefore(table, dir_[w.heldBy].start, w.at, other.sound);
    }
  };
  // The root entry's chain holds the mini stream, in regular sectors whatever its size.
  const std::uint64_t limit = ChainLimit();
  if (dir_[0].size > 0) check(fat_, limit, holder, 0, header_.sectorShift);
  for (std::size_t i = 1; i < n; ++i)
    if (stream(i) && dir_[i].size >= cfb::kMiniStreamCutoff) check(fat_, limit, holder, i, header_.sectorShift);

  const std::uint64_t miniBytes =
      std::min<std::uint64_t>(dir_[0].size, streams_[0].sound * static_cast<std::uint64_t>(SectorSize()));
  // A mini sector needs bytes in the sound mini stream as well as an entry in the mini FAT. Of
  // 1000 usable bytes, (1000 + 63) / 64 = 16 mini sectors can be used, the last one partly.
  const std::uint64_t miniLimit = std::min<std::uint64_t>((miniBytes + 63) / 64, miniFat_.size());
  // Mini sectors are numbered separately from regular ones, so they need a holder list of their
  // own.
  std::vector<std::uint32_t> miniHolder(static_cast<std::size_t>(miniLimit), kUnclaimed);
  for (std::size_t i = 1; i < n; ++i)
    if (stream(i) && dir_[i].size < cfb::kMiniStreamCutoff) check(miniFat_, miniLimit, miniHolder, i, 6);
}

// Turns the links of the directory into child lists and parent numbers. Left and right links lead
// to siblings in the same storage, while a child link opens a new level. Explicit stacks take the
// place of recursion, so a deeply linked file cannot exhaust the call stack.
bool CfbFile::BuildTree() {
  const std::size_t n = dir_.size();
  children_.assign(n, {});
  parent_.assign(n, -1);
  std::vector<std::uint8_t> seen(n, 0);
  seen[0] = 1;
  std::vector<std::uint32_t> storages{0};
  std::vector<std::uint32_t> pending;
  while (!storages.empty()) {
    const std::uint32_t storage = storages.back();
    storages.pop_back();
    pending.assign(1, dir_[storage].child);
    while (!pending.empty()) {
      const std::uint32_t e = pending.back();
      pending.pop_back();
      if (e >= n || dir_[e].type == 0) continue;  // no link, or a link to an unused slot
      // An entry reached a second time means a loop or two owners, and the whole file is refused.
      // The root is marked at the start, so a link back to it is caught as well.
      if (seen[e]) {
        error_ = XlsError::CyclicChain;
        return false;
      }
      seen[e] = 1;
      children_[storage].push_back(e);
      parent_[e] = static_cast<int>(storage);
      pending.push_back(dir_[e].left);
      pending.push_back(dir_[e].right);
      if (dir_[e].type == 1) storages.push_back(e);
    }
    // The lists are kept in index order, which InsertEntry relies on when it adds a child by
    // binary search.
    std::sort(children_[storage].begin(), children_[storage].end());
  }
  return true;
}

int CfbFile::ChildByName(int storage, std::u16string_view name) const {
  for (std::uint32_t c : children_[static_cast<std::size_t>(storage)])
    if (SameName(dir_[c].name, name)) return static_cast<int>(c);
  return -1;
}

// Walks a path with backslashes and returns the entry's index, or -1. `parent` and `last` are
// filled once the storages before the last name were found or created, even if the last name
// itself does not exist; MakeStream uses this to know where to add it.
int CfbFile::Resolve(std::string_view path, bool createStorages, std::u16string* last, int* parent) {
  if (!open_ || dir_.empty()) return -1;
  int cur = 0;
  std::vector<std::u16string> parts;
  std::size_t i = 0;
  if (!path.empty() && path[0] == '\\') i = 1;
  // Splits at each backslash and keeps empty parts. "\a\b" gives "a" and "b", "a\" gives "a" and
  // an empty name, and an empty path gives one empty name, which leads to the root.
  while (i <= path.size()) {
    const std::size_t j = std::min(path.find('\\', i), path.size());
    parts.push_back(Utf8ToUtf16(path.substr(i, j - i)));
    i = j + 1;
  }
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    const std::u16string& p = parts[k];
    if (p.empty() || p == u".") continue;
    if (p == u"..") {
      // At the root there is no parent, and ".." stays where it is.
      if (parent_[static_cast<std::size_t>(cur)] >= 0) cur = parent_[static_cast<std::size_t>(cur)];
      continue;
    }
    int next = ChildByName(cur, p);
    // Inserting can shift the indices of existing entries. That does no harm here, because `cur`
    // is replaced by the returned index right after.
    if (next < 0 && createStorages && p.size() <= 31) next = InsertEntry(cur, p, 1);
    if (next < 0 || dir_[static_cast<std::size_t>(next)].type != 1) return -1;
    cur = next;
  }
  std::u16string name = parts.empty() ? std::u16string() : parts.back();
  if (name == u"..") {
    name.clear();
    if (parent_[static_cast<std::size_t>(cur)] >= 0) cur = parent_[static_cast<std::size_t>(cur)];
  } else if (name == u".") {
    name.clear();
  }
  if (parent) *parent = cur;
  if (last) *last = name;
  if (name.empty()) return cur;  // the storage itself
  return ChildByName(cur, name);
}

int CfbFile::Find(std::string_view path) { return Resolve(path, false, nullptr, nullptr); }

// Gives no names for a missing path or for a stream; the order is that of the directory.
std::vector<std::u16string> CfbFile::ListChildren(std::string_view path) {
  std::vector<std::u16string> names;
  const int e = Resolve(path, false, nullptr, nullptr);
  if (e < 0 || dir_[static_cast<std::size_t>(e)].type == 2) return names;
  for (std::uint32_t c : children_[static_cast<std::size_t>(e)]) names.push_back(dir_[c].name);
  return names;
}

bool CfbFile::ReadMiniStream(const CfbDirEntry& e, std::uint64_t links, std::vector<std::uint8_t>& out) {
  // The whole sound part of the mini stream is read at the first small stream and kept, since
  // small streams share its sectors. The flag is set before reading, so the read is not repeated.
  if (!miniLoaded_) {
    miniLoaded_ = true;
    std::vector<std::uint32_t> chain;
    FollowChain(dir_[0].start, streams_[0].sound, chain);
    ReadSectors(chain, dir_[0].size, miniCache_);
  }
  out.clear();
  // The smallest of the three wins: the stream's size, what its sound links cover and what was
  // actually loaded. A 100-byte stream with two sound links takes 64 bytes and then 36.
  const std::uint64_t want = std::min<std::uint64_t>({e.size, links * 64, miniCache_.size()});
  out.reserve(static_cast<std::size_t>(want));
  std::uint32_t m = e.start;
  while (out.size() < want) {
    const std::size_t at = static_cast<std::size_t>(m) * 64;
    if (m >= miniFat_.size() || at >= miniCache_.size()) break;  // never for a checked chain
    const std::size_t take = std::min<std::size_t>({64, miniCache_.size() - at, want - out.size()});
    out.insert(out.end(), miniCache_.begin() + static_cast<std::ptrdiff_t>(at),
               miniCache_.begin() + static_cast<std::ptrdiff_t>(at + take));
    m = miniFat_[m];
  }
  return true;
}

// Picks the way to read by state and size: the held bytes while building, a copy from the mini
// stream below the cutoff, or a source that reads sectors on demand. It covers only the sound
// links and leaves the question of damage to its callers.
std::unique_ptr<ByteSource> CfbFile::SoundSource(std::size_t idx) {
  const CfbDirEntry& e = dir_[idx];
  if (building_) {
    const auto& d = content_[idx].data;
    return std::make_unique<MemorySource>(d.data(), d.size());
  }
  const std::uint64_t links = streams_[idx].sound;
  if (e.size < cfb::kMiniStreamCutoff) {
    std::vector<std::uint8_t> bytes;
    ReadMiniStream(e, links, bytes);
    return std::make_unique<MemorySource>(std::move(bytes));
  }
  std::vector<std::uint32_t> chain;
  FollowChain(e.start, links, chain);
  const std::uint64_t size =
      std::min<std::uint64_t>(e.size, chain.size() * static_cast<std::uint64_t>(SectorSize()));
  return std::make_unique<ChainSource>(*backing_, std::move(chain), size, header_.sectorShift);
}

// Refuses a stream with any damage. A null result with error_ still None means that no such stream
// exists, and ReadStream uses this to choose between its two error codes.
std::unique_ptr<ByteSource> CfbFile::OpenStream(std::string_view path) {
  error_ = XlsError::None;
  const int idx = Resolve(path, false, nullptr, nullptr);
  if (idx < 0 || dir_[static_cast<std::size_t>(idx)].type != 2) return nullptr;
  if (!building_ && streams_[static_cast<std::size_t>(idx)].damage != XlsError::None) {
    error_ = streams_[static_cast<std::size_t>(idx)].damage;
    return nullptr;
  }
  return SoundSource(static_cast<std::size_t>(idx));
}

// Differs from OpenStream in that damage is reported next to the source instead of stopping the
// call, so the intact beginning can still be read.
std::unique_ptr<ByteSource> CfbFile::OpenSoundPart(std::string_view path, XlsError* damage) {
  error_ = XlsError::None;
  *damage = XlsError::None;
  const int idx = Resolve(path, false, nullptr, nullptr);
  if (idx < 0 || dir_[static_cast<std::size_t>(idx)].type != 2) return nullptr;
  if (!building_) *damage = streams_[static_cast<std::size_t>(idx)].damage;
  return SoundSource(static_cast<std::size_t>(idx));
}

// Works only for an undamaged stream that lies in regular sectors of an opened file. A small
// stream has no sectors of its own that could be listed.
bool CfbFile::StreamSectors(std::string_view path, std::vector<std::uint32_t>& sectors, std::uint64_t* size) {
  error_ = XlsError::None;
  if (building_) return false;
  const int idx = Resolve(path, false, nullptr, nullptr);
  if (idx < 0) return false;
  const CfbDirEntry& e = dir_[static_cast<std::size_t>(idx)];
  const StreamState& state = streams_[static_cast<std::size_t>(idx)];
  if (e.type != 2 || e.size < cfb::kMiniStreamCutoff || state.damage != XlsError::None) return false;
  FollowChain(e.start, state.sound, sectors);
  *size = std::min<std::uint64_t>(e.size, sectors.size() * static_cast<std::uint64_t>(SectorSize()));
  return true;
}

int CfbFile::ReadStream(std::string_view path, std::vector<std::uint8_t>& out) {
  std::unique_ptr<ByteSource> src = OpenStream(path);
  if (!src) return error_ == XlsError::None ? cfb::kNotFound : cfb::kCorrupt;
  out.resize(static_cast<std::size_t>(src->Size()));
  // Cuts the result to what was really read. A read that fails midway thus gives a shorter buffer,
  // and the call still returns kOk.
  out.resize(src->Read(out.data(), out.size()));
  return cfb::kOk;
}

// ---- building -----------------------------------------------------------------------------

void CfbFile::Create() {
  Close();
  error_ = XlsError::None;
  open_ = building_ = true;
  header_ = CfbHeader{};
  std::fill(std::begin(header_.difat), std::end(header_.difat), cfb::kFree);
  header_.difat[0] = 0;
  // Sector 0 is the FAT itself and sector 1 the directory, so the search for free sectors starts
  // at 2.
  fat_.assign(SectorSize() / 4, cfb::kFree);
  fat_[0] = cfb::kFatSector;
  fat_[1] = cfb::kEndOfChain;
  fatSectorList_ = {0};
  dirChain_ = {1};
  freeHint_ = 2;
  CfbDirEntry root;
  root.name = u"Root Entry";
  root.type = 5;
  // dir_, children_, parent_ and content_ are indexed by the same entry number and must grow
  // together.
  dir_ = {root};
  children_ = {{}};
  parent_ = {-1};
  content_.resize(1);
}

// If nothing is free, the FAT grows by one sector and the search runs again. It then succeeds,
// because a new FAT sector describes more entries than the one or two it uses up.
std::uint32_t CfbFile::AllocSector() {
  for (;;) {
    if (const std::optional<std::uint32_t> s = TakeFreeEntry(fat_, freeHint_)) return *s;
    AddFatSector();
  }
}

// With 512-byte sectors each FAT sector describes 128 sectors, so the second one becomes sector
// 128 and the table grows to 256 entries. The table must be enlarged before the new sector is
// marked in it.
void CfbFile::AddFatSector() {
  const std::uint32_t per = SectorSize() / 4;
  const std::size_t n = fatSectorList_.size();
  // The new FAT sector is the first sector beyond what the FAT described so far.
  const std::uint32_t sec = static_cast<std::uint32_t>(per * n);
  fat_.resize(fat_.size() + per, cfb::kFree);
  fat_[sec] = cfb::kFatSector;
  fatSectorList_.push_back(sec);
  // Beyond the 109 header slots, a new DIFAT sector is needed whenever the previous one is full.
  // With 127 numbers in each, that happens at n = 109, 236 and 363.
  if (n < cfb::kHeaderDifatSlots) {
    header_.difat[n] = sec;
  } else if ((n - cfb::kHeaderDifatSlots) % (per - 1) == 0) {
    // The header's 109 slots are full: FAT sector numbers continue in DIFAT sectors.
    std::uint32_t d = sec + 1;
    while (fat_[d] != cfb::kFree) ++d;
    fat_[d] = cfb::kDifatSector;
    difatChain_.push_back(d);
  }
  header_.fatSectors = static_cast<std::uint32_t>(fatSectorList_.size());
  header_.difatSectors = static_cast<std::uint32_t>(difatChain_.size());
  header_.firstDifatSector = difatChain_.empty() ? cfb::kEndOfChain : difatChain_.front();
}

void CfbFile::ReleaseSector(std::uint32_t s) { FreeEntry(fat_, freeHint_, s); }

// Only adjusts the chain to the length; no bytes are copied here. Layout joins the chain with the
// contents at saving time. A length of 0 frees the whole chain.
void CfbFile::WriteRegular(std::vector<std::uint32_t>& chain, std::uint64_t length) {
  const std::uint64_t ss = SectorSize();
  const std::size_t need = static_cast<std::size_t>((length + ss - 1) / ss);
  ResizeChain(fat_, freeHint_, chain, need, [this] { return AllocSector(); });
}

// When the mini FAT is full it gets one more regular sector, linked to its chain by hand, and the
// search is repeated. A 512-byte sector adds 128 entries.
std::uint32_t CfbFile::AllocMiniSector() {
  for (;;) {
    if (const std::optional<std::uint32_t> m = TakeFreeEntry(miniFat_, miniFreeHint_)) return *m;
    const std::uint32_t s = AllocSector();
    if (!miniFatChain_.empty()) fat_[miniFatChain_.back()] = s;
    miniFatChain_.push_back(s);
    miniFat_.resize(miniFat_.size() + SectorSize() / 4, cfb::kFree);
    header_.miniFatSectors = static_cast<std::uint32_t>(miniFatChain_.size());
    header_.firstMiniFatSector = miniFatChain_.front();
  }
}

// Frees the entry's mini sectors and then lets the mini stream shrink, in case they were its last
// ones.
void CfbFile::ReleaseMiniChain(std::size_t entry) {
  for (std::uint32_t m : content_[entry].miniChain) FreeEntry(miniFat_, miniFreeHint_, m);
  content_[entry].miniChain.clear();
  RewriteMiniStream();
}

// Sets the mini stream's length by the highest mini sector in use and fits the root's chain to it.
// With 0, 1 and 4 in use the size is 5 * 64 = 320; the free ones between stay as holes for later
// streams.
void CfbFile::RewriteMiniStream() {
  std::size_t highest = 0;
  for (std::size_t m = miniFat_.size(); m > 0; --m)
    if (miniFat_[m - 1] != cfb::kFree) {
      highest = m;
      break;
    }
  dir_[0].size = 64 * static_cast<std::uint64_t>(highest);
  WriteRegular(rootChain_, dir_[0].size);
  if (rootChain_.empty()) miniStream_.clear();
  dir_[0].start = rootChain_.empty() ? cfb::kEndOfChain : rootChain_.front();
}

// Copies a small stream into mini sectors. The entry's size is left to WriteStream, but the start
// is set here. The first small stream also creates the mini stream itself.
void CfbFile::WriteMini(std::size_t entry, const std::vector<std::uint8_t>& bytes) {
  if (rootChain_.empty()) {
    rootChain_.push_back(AllocSector());
    miniStream_.assign(SectorSize(), 0);
    dir_[0].start = rootChain_.front();
    dir_[0].size = SectorSize();
  }
  std::vector<std::uint32_t>& chain = content_[entry].miniChain;
  const std::size_t need = (bytes.size() + 63) / 64;
  // The byte buffer grows along with each mini sector taken, so the addresses computed in the loop
  // below lie within it.
  ResizeChain(miniFat_, miniFreeHint_, chain, need, [this] {
    const std::uint32_t m = AllocMiniSector();
    if ((static_cast<std::size_t>(m) + 1) * 64 > miniStream_.size())
      miniStream_.resize((static_cast<std::size_t>(m) + 1) * 64, 0);
    return m;
  });
  for (std::size_t k = 0; k < chain.size(); ++k) {
    std::uint8_t* dst = &miniStream_[static_cast<std::size_t>(chain[k]) * 64];
    const std::size_t take = std::min<std::size_t>(64, bytes.size() - k * 64);
    std::memcpy(dst, bytes.data() + k * 64, take);
    // Clears the rest of the last mini sector, which may hold bytes of a stream that used it
    // before.
    std::memset(dst + take, 0, 64 - take);
  }
  dir_[entry].start = chain.empty() ? cfb::kEndOfChain : chain.front();
  RewriteMiniStream();
}

// A 512-byte sector takes four entries, so a fifth entry needs a second sector. The root is always
// there, hence the chain is never empty.
void CfbFile::RewriteDirectory() {
  const std::uint64_t perSector = SectorSize() / 128;
  const std::uint64_t sectors = (dir_.size() + perSector - 1) / perSector;
  WriteRegular(dirChain_, sectors * SectorSize());
  header_.firstDirectorySector = dirChain_.front();
}

// Rebuilds every link from the child lists. The middle child becomes the top, with a line of left
// links below it and a line of right links above. For children 3 to 7 the top is 5; 5 and 4 link
// left to 4 and 3, and 5 and 6 link right to 6 and 7. This rests on index order being name order.
void CfbFile::Relink() {
  for (CfbDirEntry& e : dir_) e.left = e.right = e.child = cfb::kNoStream;
  for (std::size_t s = 0; s < dir_.size(); ++s) {
    const auto& c = children_[s];
    const std::size_t n = c.size();
    if (n == 0) continue;
    const std::size_t m = n / 2;
    dir_[s].child = c[m];
    for (std::size_t i = 1; i <= m; ++i) dir_[c[i]].left = c[i - 1];
    for (std::size_t i = m; i + 1 < n; ++i) dir_[c[i]].right = c[i + 1];
  }
}

// Inserts an entry at its sorted place behind the root and returns its index. Entries from that
// place on move up by one, so any index a caller kept from before may be stale.
int CfbFile::InsertEntry(int parent, std::u16string_view name, std::uint8_t type) {
  std::size_t pos = dir_.size();
  for (std::size_t i = 1; i < dir_.size(); ++i)
    if (!NameLess(dir_[i].name, name)) {
      pos = i;
      break;
    }
  CfbDirEntry e;
  e.name.assign(name);
  e.type = type;
  const auto at = static_cast<std::ptrdiff_t>(pos);
  dir_.insert(dir_.begin() + at, e);
  content_.insert(content_.begin() + at, Content{});
  children_.insert(children_.begin() + at, std::vector<std::uint32_t>{});
  parent_.insert(parent_.begin() + at, -1);
  // Stored indices follow the shift: with pos = 2 a child list of 1, 2, 3 becomes 1, 3, 4. This
  // has to happen before the new index is added to its parent, or it would be shifted too.
  for (auto& list : children_)
    for (auto& c : list)
      if (c >= pos) ++c;
  for (int& p : parent_)
    if (p >= static_cast<int>(pos)) ++p;
  if (parent >= static_cast<int>(pos)) ++parent;
  auto& list = children_[static_cast<std::size_t>(parent)];
  list.insert(std::upper_bound(list.begin(), list.end(), static_cast<std::uint32_t>(pos)),
              static_cast<std::uint32_t>(pos));
  parent_[pos] = parent;
  Relink();
  RewriteDirectory();
  return static_cast<int>(pos);
}

// Creates an empty stream and any storages missing on the way. Storages made while resolving the
// path remain even if the name is then refused as too long.
int CfbFile::MakeStream(std::string_view path) {
  if (!open_) return cfb::kNotFound;
  if (!building_) return cfb::kReadOnly;
  std::u16string name;
  int parent = -1;
  const int existing = Resolve(path, true, &name, &parent);
  if (parent < 0 || name.empty()) return cfb::kNotFound;
  if (name.size() > 31) return cfb::kNameTooLong;
  if (existing >= 0) return cfb::kNameTaken;
  InsertEntry(parent, name, 2);
  return cfb::kOk;
}

// Returns the stream's index or an error code; callers tell them apart by the sign.
int CfbFile::WritableStream(std::string_view path) {
  if (!open_) return cfb::kNotFound;
  if (!building_) return cfb::kReadOnly;
  const int idx = Resolve(path, false, nullptr, nullptr);
  if (idx < 0 || dir_[static_cast<std::size_t>(idx)].type != 2) return cfb::kNotFound;
  return idx;
}

int CfbFile::WriteStream(std::string_view path, std::vector<std::uint8_t> bytes) {
  const int idx = WritableStream(path);
  if (idx < 0) return idx;
  const std::size_t e = static_cast<std::size_t>(idx);
  Content& c = content_[e];
  // A new stream has size 0 and so counts as small, with an empty mini chain.
  const bool wasMini = dir_[e].size < cfb::kMiniStreamCutoff;
  const bool toMini = bytes.size() < cfb::kMiniStreamCutoff;
  // A stream that crosses the cutoff changes its home, and its old sectors are freed before new
  // ones are taken. One that stays on its side keeps its chain, which is merely resized.
  if (wasMini != toMini) {
    if (wasMini) {
      ReleaseMiniChain(e);
    } else {
      while (!c.chain.empty()) {
        ReleaseSector(c.chain.back());
        c.chain.pop_back();
      }
    }
  }
  if (toMini) {
    WriteMini(e, bytes);
  } else {
    WriteRegular(c.chain, bytes.size());
    dir_[e].start = c.chain.front();
  }
  dir_[e].size = bytes.size();
  // The bytes are moved only after WriteMini has copied from them. Dropping the pieces makes
  // Layout use these bytes in place of parts set earlier.
  c.data = std::move(bytes);
  c.pieces.clear();
  return cfb::kOk;
}

// The spans are borrowed, not copied, unless the stream is small; their memory must stay unchanged
// until the file is saved.
int CfbFile::WriteStreamPieces(std::string_view path, std::vector<std::span<const std::uint8_t>> pieces) {
  std::vector<CfbStreamPart> parts;
  parts.reserve(pieces.size());
  for (const auto& p : pieces) parts.push_back({p.data(), p.size()});
  return WriteStreamParts(path, std::move(parts));
}

namespace {

// Reads exactly n bytes of `fd` from `offset`.
bool ReadExactly(int fd, std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::pread(fd, dst, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // pread does not set errno at the end of a file, so a reason is supplied for callers that
      // report it.
      if (r == 0) errno = EIO;
      return false;
    }
    dst += r;
    n -= static_cast<std::size_t>(r);
    offset += static_cast<std::uint64_t>(r);
  }
  return true;
}

}  // namespace

int CfbFile::WriteStreamParts(std::string_view path, std::vector<CfbStreamPart> parts) {
  std::uint64_t size = 0;
  for (const auto& p : parts) size += p.size;
  if (size < cfb::kMiniStreamCutoff) {
    // A small stream lives in the mini stream, which holds its own copy anyway.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t at = 0;
    for (const auto& p : parts) {
      if (p.data)
        std::memcpy(bytes.data() + at, p.data, p.size);
      else if (p.size > 0 && !ReadExactly(p.fd, p.offset, bytes.data() + at, p.size))
        return cfb::kCorrupt;
      at += p.size;
    }
    return WriteStream(path, std::move(bytes));
  }
  // Sized as WriteStream would size it, then the parts take the place of the bytes.
  const int idx = WritableStream(path);
  if (idx < 0) return idx;
  const std::size_t e = static_cast<std::size_t>(idx);
  Content& c = content_[e];
  // Only a move from the mini stream needs a release; a stream that was already large has its
  // chain resized by the next call.
  if (dir_[e].size < cfb::kMiniStreamCutoff) ReleaseMiniChain(e);
  WriteRegular(c.chain, size);
  dir_[e].start = c.chain.front();
  dir_[e].size = size;
  c.data.clear();
  c.data.shrink_to_fit();
  // Empty parts would make Layout copy a sector that lies whole in the next part, so they are
  // dropped.
  std::erase_if(parts, [](const CfbStreamPart& p) { return p.size == 0; });
  c.pieces = std::move(parts);
  return cfb::kOk;
}

namespace {
// As long as the largest sector, so any padding can point here.
const std::uint8_t kZeros[4096] = {};
}  // namespace

// Describes the whole file as a list of pieces in file order. `tables` and `stitches` receive the
// bytes made here and must live as long as `pieces`, which points into them and into the stream
// contents. False means that a part kept in a file could not be read.
bool CfbFile::Layout(std::vector<std::uint8_t>& tables, std::vector<std::uint8_t>& stitches,
                     std::vector<Piece>& pieces) const {
  const std::size_t ss = SectorSize();
  std::size_t sectors = 0;
  // Free sectors at the end of the FAT are not written; the file ends with the last sector in use.
  for (std::size_t s = fat_.size(); s > 0; --s)
    if (fat_[s - 1] != cfb::kFree) {
      sectors = s;
      break;
    }
  // Header and every table sector go to `tables`; stream sectors point at their content.
  std::vector<std::int64_t> tableAt(sectors, -1);
  std::size_t next = ss;
  for (const auto* chain : {&fatSectorList_, &difatChain_, &miniFatChain_, &dirChain_})
    for (std::uint32_t sec : *chain) {
      tableAt[sec] = static_cast<std::int64_t>(next);
      next += ss;
    }
  tables.assign(next, 0);
  std::uint8_t* h = tables.data();
  Put32(h, 0xE011CFD0u);
  Put32(h + 4, 0xE11AB1A1u);
  Put16(h + 0x18, header_.minorVersion);
  Put16(h + 0x1A, header_.majorVersion);
  Put16(h + 0x1C, 0xFFFE);
  Put16(h + 0x1E, header_.sectorShift);
  Put16(h + 0x20, header_.miniSectorShift);
  Put32(h + 0x28, header_.directorySectors);
  Put32(h + 0x2C, header_.fatSectors);
  Put32(h + 0x30, header_.firstDirectorySector);
  Put32(h + 0x34, 0);
  Put32(h + 0x38, cfb::kMiniStreamCutoff);
  Put32(h + 0x3C, header_.firstMiniFatSector);
  Put32(h + 0x40, header_.miniFatSectors);
  Put32(h + 0x44, header_.firstDifatSector);
  Put32(h + 0x48, header_.difatSectors);
  for (std::size_t i = 0; i < cfb::kHeaderDifatSlots; ++i) Put32(h + 0x4C + 4 * i, header_.difat[i]);

  auto table = [&](std::uint32_t s) { return tables.data() + tableAt[s]; };
  const std::size_t per = ss / 4;
  for (std::size_t i = 0; i < fatSectorList_.size(); ++i) {
    std::uint8_t* p = table(fatSectorList_[i]);
    for (std::size_t k = 0; k < per; ++k) Put32(p + 4 * k, fat_[i * per + k]);
  }
  for (std::size_t j = 0; j < difatChain_.size(); ++j) {
    std::uint8_t* p = table(difatChain_[j]);
    for (std::size_t k = 0; k + 1 < per; ++k) {
      // The numbering continues after the header's slots: with 128 numbers per sector, the second
      // DIFAT sector starts at FAT sector 109 + 127 = 236, as AddFatSector planned it.
      const std::size_t i = cfb::kHeaderDifatSlots + j * (per - 1) + k;
      Put32(p + 4 * k, i < fatSectorList_.size() ? fatSectorList_[i] : cfb::kFree);
    }
    Put32(p + 4 * (per - 1), j + 1 < difatChain_.size() ? difatChain_[j + 1] : cfb::kEndOfChain);
  }
  for (std::size_t j = 0; j < miniFatChain_.size(); ++j) {
    std::uint8_t* p = table(miniFatChain_[j]);
    for (std::size_t k = 0; k < per; ++k) Put32(p + 4 * k, miniFat_[j * per + k]);
  }
  for (std::size_t i = 0; i < dir_.size(); ++i) {
    // With four entries per sector, entry 5 lies in the second directory sector at offset 128.
    // Slots after the last entry stay zero, which reads back as unused.
    std::uint8_t* p = table(dirChain_[i / (ss / 128)]) + (i % (ss / 128)) * 128;
    const CfbDirEntry& e = dir_[i];
    for (std::size_t k = 0; k < e.name.size() && k < 31; ++k) Put16(p + 2 * k, e.name[k]);
    // Counts bytes including the closing zero, so "Root Entry" gives 22, the form LoadDirectory
    // expects.
    Put16(p + 64, static_cast<std::uint16_t>(e.name.empty() ? 0 : (e.name.size() + 1) * 2));
    p[66] = e.type;
    p[67] = e.colour;
    Put32(p + 68, e.left);
    Put32(p + 72, e.right);
    Put32(p + 76, e.child);
    std::memcpy(p + 80, e.clsid, 16);
    Put32(p + 96, e.state);
    Put64(p + 100, e.created);
    Put64(p + 108, e.modified);
    Put32(p + 116, e.start);
    Put32(p + 120, static_cast<std::uint32_t>(e.size));
    Put32(p + 124, 0);
  }

  // Every sector starts out as zeros, and those that no chain claims, such as freed ones in the
  // middle, are written that way.
  std::vector<Piece> bySector(sectors, Piece{kZeros, ss});
  auto place = [&](const std::vector<std::uint32_t>& chain, const std::uint8_t* data, std::size_t size) {
    for (std::size_t k = 0; k < chain.size(); ++k) {
      const std::size_t at = k * ss;
      bySector[chain[k]] = at < size ? Piece{data + at, std::min(ss, size - at)} : Piece{kZeros, ss};
    }
  };
  place(rootChain_, miniStream_.data(),
        std::min<std::size_t>(miniStream_.size(), static_cast<std::size_t>(dir_[0].size)));
  // Borrowed pieces: a sector inside one piece points into it; one that straddles pieces is
  // copied. There are fewer such sectors than pieces, so `stitches` never moves once sized.
  std::size_t stitchCount = 0;
  for (const Content& c : content_) stitchCount += c.pieces.size();
  stitches.assign(stitchCount * ss, 0);
  std::size_t stitched = 0;
  bool readable = true;
  auto placePieces = [&](const std::vector<std::uint32_t>& chain, const std::vector<CfbStreamPart>& in,
                         std::uint64_t size) {
    // `p` is the current part and `off` the bytes of it already used; both carry over from sector
    // to sector.
    std::size_t p = 0, off = 0;
    for (std::size_t k = 0; k < chain.size(); ++k) {
      const std::uint64_t at = static_cast<std::uint64_t>(k) * ss;
      if (at >= size || p >= in.size()) {
        bySector[chain[k]] = Piece{kZeros, ss};
        continue;
      }
      const std::size_t need = static_cast<std::size_t>(std::min<std::uint64_t>(ss, size - at));
      // Parts of 700 and 900 bytes with 512-byte sectors: sector 0 points into the first part,
      // sector 1 is stitched from its last 188 bytes and 324 of the second, and sector 2 points
      // into the second part at 324.
      if (in[p].size - off >= need) {
        bySector[chain[k]] = in[p].data ? Piece{in[p].data + off, need} : Piece{nullptr, need, in[p].fd, in[p].offset + off};
        off += need;
      } else {
        std::uint8_t* dst = stitches.data() + ss * stitched++;
        std::size_t got = 0;
        while (got < need && p < in.size()) {
          const std::size_t take = std::min(need - got, in[p].size - off);
          if (in[p].data)
            std::memcpy(dst + got, in[p].data + off, take);
          else if (!ReadExactly(in[p].fd, in[p].offset + off, dst + got, take))
            readable = false;
          got += take;
          off += take;
          if (off == in[p].size) ++p, off = 0;
        }
        bySector[chain[k]] = Piece{dst, got};
      }
      if (p < in.size() && off == in[p].size) ++p, off = 0;
    }
  };
  for (std::size_t i = 0; i < dir_.size(); ++i)
    if (dir_[i].type == 2 && !content_[i].chain.empty()) {
      if (!content_[i].pieces.empty())
        placePieces(content_[i].chain, content_[i].pieces, dir_[i].size);
      else
        place(content_[i].chain, content_[i].data.data(), content_[i].data.size());
    }

  pieces.clear();
  // Joins a piece to the previous one when it follows directly in memory or in the same file,
  // which lets long runs of sectors go out as one write.
  auto add = [&](const Piece& piece) {
    if (!pieces.empty()) {
      Piece& last = pieces.back();
      if (piece.data && last.data && last.data + last.size == piece.data) {
        last.size += piece.size;
        return;
      }
      if (!piece.data && !last.data && last.fd == piece.fd && last.offset + last.size == piece.offset) {
        last.size += piece.size;
        return;
      }
    }
    pieces.push_back(piece);
  };
  add(Piece{tables.data(), ss});
  for (std::size_t s = 0; s < sectors; ++s) {
    if (tableAt[s] >= 0) {
      add(Piece{table(static_cast<std::uint32_t>(s)), ss});
      continue;
    }
    add(bySector[s]);
    // Fills up a sector whose content is shorter. Without this, everything after it would lie at
    // the wrong offset.
    if (bySector[s].size < ss) add(Piece{kZeros, ss - bySector[s].size});
  }
  return readable;
}

// An empty result stands for failure: the container was not being built, or a part could not be
// read from its file.
std::vector<std::uint8_t> CfbFile::SaveToMemory() const {
  if (!building_) return {};
  std::vector<std::uint8_t> tables, stitches;
  std::vector<Piece> pieces;
  if (!Layout(tables, stitches, pieces)) return {};
  std::size_t total = 0;
  for (const Piece& p : pieces) total += p.size;
  std::vector<std::uint8_t> out(total);
  std::size_t at = 0;
  for (const Piece& p : pieces) {
    if (p.data)
      std::memcpy(out.data() + at, p.data, p.size);
    else if (!ReadExactly(p.fd, p.offset, out.data() + at, p.size))
      return {};
    at += p.size;
  }
  return out;
}

// The pieces in as few system calls as the system takes: a workbook of some megabytes is a few
// hundred pieces (its tables lie between every 128 sectors of the stream).
bool CfbFile::WritePieces(int fd, const std::vector<Piece>& pieces) {
  constexpr std::size_t kBatch = 512;
  iovec batch[kBatch];
  std::size_t queued = 0;
  auto flush = [&]() {
    iovec* v = batch;
    std::size_t left = queued;
    queued = 0;
    while (left > 0) {
      const ssize_t w = ::writev(fd, v, static_cast<int>(left));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // A write that takes nothing would repeat forever, so it is turned into an error.
      if (w == 0) {
        errno = EIO;
        return false;
      }
      // A short write: go on from where it stopped.
      std::size_t done = static_cast<std::size_t>(w);
      // Skips the buffers that went out completely and shortens the one cut in two. If 600 bytes
      // of buffers of 512 and 300 were written, the second goes on at byte 88 with 212 left.
      while (left > 0 && done >= v->iov_len) {
        done -= v->iov_len;
        ++v;
        --left;
      }
      if (left > 0) {
        v->iov_base = static_cast<std::uint8_t*>(v->iov_base) + done;
        v->iov_len -= done;
      }
    }
    return true;
  };
  // Bytes of another file: copied inside the kernel where it can, else through a buffer.
  auto copy = [&](const Piece& p) {
    loff_t from = static_cast<loff_t>(p.offset);
    std::size_t left = p.size;
    while (left > 0) {
      // The source offset is passed and advanced in `from`, while the target uses its own file
      // position. That is the position writev moves too, so both kinds of output follow each
      // other.
      const ssize_t n = ::copy_file_range(p.fd, &from, fd, nullptr, left, 0);
      if (n > 0) {
        left -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // These errors mean that the system cannot copy between the two files, and the buffer loop
      // takes over for what is left. Other errors end the save. A return of 0 also goes to the
      // buffer loop, where a source that is too short is reported.
      if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
      break;
    }
    std::vector<std::uint8_t> buffer(std::min<std::size_t>(left, std::size_t{1} << 20));
    while (left > 0) {
      const std::size_t take = std::min(left, buffer.size());
      if (!ReadExactly(p.fd, static_cast<std::uint64_t>(from), buffer.data(), take) ||
          !WriteAllToFd(fd, buffer.data(), take))
        return false;
      from += static_cast<loff_t>(take);
      left -= take;
    }
    return true;
  };
  for (const Piece& p : pieces) {
    if (!p.data) {
      // Queued memory pieces must be written before the file's bytes, or the order in the target
      // would be wrong.
      if (!flush() || !copy(p)) return false;
      continue;
    }
    // The cast only satisfies the iovec type; writev reads from the buffers and does not change
    // them.
    batch[queued++] = {const_cast<std::uint8_t*>(p.data), p.size};
    if (queued == kBatch && !flush()) return false;
  }
  return flush();
}

// Lays the file out first, so a part that cannot be read fails before the target is touched. The
// local buffers stay alive during the write, because the pieces point into them. saveFailure_
// carries the system's reason, error_ the kind of failure.
bool CfbFile::SaveAs(const std::string& path) {
  saveFailure_ = {};
  if (!building_) {
    error_ = XlsError::WriteFailed;
    return false;
  }
  std::vector<std::uint8_t> tables, stitches;
  std::vector<Piece> pieces;
  if (!Layout(tables, stitches, pieces)) {
    error_ = XlsError::WriteFailed;
    saveFailure_ = SaveFailureOfErrno(errno ? errno : EIO);
    return false;
  }
  SaveResult saved;
  const bool ok = WriteFileAtomically(path, [&](int fd) { return WritePieces(fd, pieces); }, &saved);
  saveFailure_ = saved.failure;
  switch (saved.error) {
    case SaveError::None: error_ = XlsError::None; break;
    case SaveError::CannotCreate: error_ = XlsError::CannotCreate; break;
    case SaveError::ReadOnlyTarget: error_ = XlsError::ReadOnlyFile; break;
    case SaveError::WriteFailed: error_ = XlsError::WriteFailed; break;
  }
  return ok;
}

}  // namespace vorn
