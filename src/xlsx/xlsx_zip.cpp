/*
 * Gives minizip read and seek callbacks over one ZipInput, either a file descriptor or borrowed
 * memory, and serves the entries it finds. Opening probes the first bytes, lets minizip locate the
 * directory, then walks it into a map keyed by lower-cased name. A ZipEntryReader looks its entry
 * up there, checks flags, method and stated sizes, jumps to the saved directory position and
 * inflates in pieces, counting real output against the caps. Readers of an archive share its
 * minizip handle and its running total, so entryOpen_ admits one at a time.
 */
#include "xlsx/xlsx_zip.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <minizip/unzip.h>

namespace vorn {

// Owns the descriptor but borrows the memory. The position lives here and not in the descriptor,
// and `failed` tells an I/O error from damaged contents.
struct ZipInput {
  int fd = -1;
  const char* data = nullptr;  // memory input when fd < 0
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
  bool failed = false;

  ~ZipInput() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

// The entry count of a workbook's container: a few parts per sheet. Far more entries are a
// crafted directory that would only cost memory.
constexpr std::uint64_t kMaxEntries = 200000;
// Index adds one byte to this for its buffer, so that a name of exactly 1024 bytes still has room
// for the terminator.
constexpr std::size_t kMaxNameBytes = 1024;

// Changes only A to Z, so UTF-8 bytes and the locale do not matter. Index and Find both use it,
// which keeps keys and queries folded alike.
std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// minizip's file functions over ZipInput; the "path" minizip hands back is the input itself.
voidpf InputOpen(voidpf, const void* path, int) { return const_cast<void*>(path); }

// Returns fewer bytes than asked at the end of the input: at position 90 of 100, a request for 64
// gives 10.
uLong InputRead(voidpf, voidpf stream, void* buf, uLong size) {
  ZipInput& in = *static_cast<ZipInput*>(stream);
  if (in.pos >= in.size) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(size, in.size - in.pos);
  if (in.fd < 0) {
    std::memcpy(buf, in.data + in.pos, n);
    in.pos += n;
    return static_cast<uLong>(n);
  }
  std::uint64_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(in.fd, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(in.pos + done));
    if (r < 0 && errno == EINTR) continue;
    // Zero means the file became shorter than the size taken at opening; that is a short read, not
    // an I/O error.
    if (r <= 0) {
      in.failed = r < 0;
      break;
    }
    done += static_cast<std::uint64_t>(r);
  }
  in.pos += done;
  return static_cast<uLong>(done);
}

uLong InputWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T InputTell(voidpf, voidpf stream) { return static_cast<ZipInput*>(stream)->pos; }

// Offsets are unsigned, so a seek from the end passes only with offset 0. The limit is tested by
// subtracting, once offset is known not to exceed size, because base + offset could wrap.
long InputSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  ZipInput& in = *static_cast<ZipInput*>(stream);
  std::uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = in.pos;
  else if (origin == ZLIB_FILEFUNC_SEEK_END) base = in.size;
  else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
  // Offsets come from the archive's own headers: one past the end is refused here rather than
  // turning into a read that silently returns nothing.
  if (offset > in.size || base > in.size - offset) return -1;
  in.pos = base + offset;
  return 0;
}

// Nothing is released here: the archive owns the ZipInput, whose destructor closes the descriptor
// after unzClose has run.
int InputClose(voidpf, voidpf) { return 0; }
int InputError(voidpf, voidpf stream) { return static_cast<ZipInput*>(stream)->failed ? 1 : 0; }

// The result only chooses the error Open reports when minizip finds no directory; it does not
// itself refuse an input. It looks for the marks of a local header (3, 4), an empty archive's end
// record (5, 6) or a spanned archive (7, 8).
bool StartsAsZip(ZipInput& in) {
  unsigned char sig[4] = {};
  in.pos = 0;
  const uLong n = InputRead(nullptr, &in, sig, 4);
  in.pos = 0;
  return n == 4 && sig[0] == 'P' && sig[1] == 'K' && (sig[2] == 3 || sig[2] == 5 || sig[2] == 7) &&
         (sig[3] == 4 || sig[3] == 6 || sig[3] == 8);
}

}  // namespace

ZipArchive::ZipArchive(std::unique_ptr<ZipInput> input, const XlsxLimits& limits)
    : input_(std::move(input)), limits_(limits) {}

// unzClose still calls back into input_, which is destroyed only after this body. Entry readers
// hold a reference to the archive and must be gone before it.
ZipArchive::~ZipArchive() {
  if (unz_) unzClose(static_cast<unzFile>(unz_));
}

std::uint64_t ZipArchive::ArchiveBytes() const { return input_->size; }

std::unique_ptr<ZipArchive> ZipArchive::OpenFile(const std::string& path, const XlsxLimits& limits,
                                                 WorkbookStatus& status) {
  status = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Copied at once, before a later call can change errno.
    const int e = errno;
    status.error = e == ENOENT || e == ENOTDIR ? WorkbookError::kNotFound
                   : e == EACCES || e == EPERM ? WorkbookError::kNoReadPermission
                   : e == EISDIR               ? WorkbookError::kIsDirectory
                                               : WorkbookError::kCannotRead;
    status.detail = std::strerror(e);
    return nullptr;
  }
  // From here the input owns the descriptor, so the early returns below close it.
  auto input = std::make_unique<ZipInput>();
  input->fd = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    status = {WorkbookError::kCannotRead, std::strerror(errno)};
    return nullptr;
  }
  // Opening a directory read-only succeeds, so EISDIR above does not catch this case.
  if (S_ISDIR(st.st_mode)) {
    status = {WorkbookError::kIsDirectory, ""};
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    status = {WorkbookError::kCannotRead, "不是普通文件"};
    return nullptr;
  }
  // The size is fixed at this moment: bytes appended later are not seen.
  input->size = static_cast<std::uint64_t>(st.st_size);
  return Open(std::move(input), limits, status);
}

std::unique_ptr<ZipArchive> ZipArchive::OpenMemory(std::string_view bytes, const XlsxLimits& limits,
                                                   WorkbookStatus& status) {
  status = {};
  auto input = std::make_unique<ZipInput>();
  input->data = bytes.data();
  input->size = bytes.size();
  return Open(std::move(input), limits, status);
}

std::unique_ptr<ZipArchive> ZipArchive::Open(std::unique_ptr<ZipInput> input, const XlsxLimits& limits,
                                             WorkbookStatus& status) {
  const bool zipSignature = StartsAsZip(*input);
  // Tested first, since a file that cannot be read says nothing about its format.
  if (input->failed) {
    status = {WorkbookError::kCannotRead, std::strerror(errno)};
    return nullptr;
  }
  // The constructor is private, which rules out make_unique. `input` is empty after this, so the
  // code below goes through archive->input_.
  std::unique_ptr<ZipArchive> archive(new ZipArchive(std::move(input), limits));
  zlib_filefunc64_def funcs{};
  funcs.zopen64_file = InputOpen;
  funcs.zread_file = InputRead;
  funcs.zwrite_file = InputWrite;
  funcs.ztell64_file = InputTell;
  funcs.zseek64_file = InputSeek;
  funcs.zclose_file = InputClose;
  funcs.zerror_file = InputError;
  archive->unz_ = unzOpen2_64(archive->input_.get(), &funcs);
  // A read error outranks the format. After that, a file that begins like a zip but has no
  // directory counts as damaged, and other data as no workbook.
  if (!archive->unz_) {
    if (archive->input_->failed)
      status = {WorkbookError::kCannotRead, std::strerror(errno)};
    else if (zipSignature)
      status = {WorkbookError::kDamaged, "找不到压缩包的目录(文件不完整?)"};
    else
      status = {WorkbookError::kNotAWorkbook, "不是zip压缩包"};
    return nullptr;
  }
  if (!archive->Index(status)) return nullptr;
  return archive;
}

// Both inner breaks leave r at UNZ_OK, so the single test after the loop catches them together
// with a failed step to the next entry.
bool ZipArchive::Index(WorkbookStatus& status) {
  unzFile z = static_cast<unzFile>(unz_);
  int r = unzGoToFirstFile(z);
  char name[kMaxNameBytes + 1];
  std::uint64_t count = 0;
  while (r == UNZ_OK) {
    // Entries skipped for their long names count too; the 200,001st ends the walk.
    if (++count > kMaxEntries) {
      status = {WorkbookError::kTooLarge, "压缩包的条目超过" + std::to_string(kMaxEntries) + "个"};
      return false;
    }
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    unz64_file_pos pos;
    if (unzGetFilePos64(z, &pos) != UNZ_OK) break;
    // A name too long for the buffer is no part of a workbook; it is left out, not cut short.
    if (info.size_filename <= kMaxNameBytes) {
      Entry e{pos.pos_in_zip_directory, pos.num_of_file, info.compressed_size, info.uncompressed_size,
              static_cast<std::uint32_t>(info.flag), static_cast<std::uint32_t>(info.compression_method)};
      // The first of two entries of one name counts, as in the reader that finds it first.
      entries_.emplace(LowerAscii(std::string_view(name, info.size_filename)), e);
    }
    r = unzGoToNextFile(z);
  }
  if (r != UNZ_END_OF_LIST_OF_FILE) {
    status = {WorkbookError::kDamaged, "压缩包的目录已损坏"};
    return false;
  }
  return true;
}

// The pointer leads into the map, which is filled by Index alone, so it holds for the archive's
// life.
const ZipArchive::Entry* ZipArchive::Find(std::string_view name) const {
  auto it = entries_.find(LowerAscii(name));
  return it == entries_.end() ? nullptr : &it->second;
}

bool ZipArchive::Has(std::string_view name) const { return Find(name) != nullptr; }

// A missing entry and an empty one both give 0; Has tells them apart.
std::uint64_t ZipArchive::DeclaredSize(std::string_view name) const {
  const Entry* e = Find(name);
  return e ? e->uncompressed : 0;
}

// Each failed check leaves open_ false and status_ set, and minizip is not touched until all
// checks have passed.
ZipEntryReader::ZipEntryReader(ZipArchive& archive, std::string_view name, std::uint64_t cap)
    : archive_(archive), name_(name) {
  const XlsxLimits& limits = archive.limits_;
  const ZipArchive::Entry* e = archive.Find(name);
  if (!e) {
    Fail(WorkbookError::kDamaged, "缺少部件");
    return;
  }
  // The minizip handle has one current entry, so opening a second would take it from the first
  // reader.
  if (archive.entryOpen_) {
    Fail(WorkbookError::kCannotRead, "另一个部件正在读取");
    return;
  }
  // Bit 0 of the zip flags marks an encrypted entry.
  if (e->flags & 1) {
    Fail(WorkbookError::kEncrypted, "部件已加密");
    return;
  }
  if (e->method != 0 && e->method != Z_DEFLATED) {
    Fail(WorkbookError::kDamaged, "不支持的压缩方法 " + std::to_string(e->method));
    return;
  }
  // A caller's cap can only tighten the part cap, not raise it.
  cap_ = cap ? std::min(cap, limits.partBytes) : limits.partBytes;
  declared_ = e->uncompressed;
  // What the entry can really hold is bounded by the archive's size, whatever its header says.
  ratioBase_ = std::max<std::uint64_t>(1, std::min(e->compressed, archive.input_->size));
  if (declared_ > cap_) {
    Fail(WorkbookError::kTooLarge, "部件解压后" + std::to_string(declared_) + "字节, 超过上限" + std::to_string(cap_));
    return;
  }
  // The division rounds down: with the defaults, 200 MiB from 1 MiB stored is refused, while 50
  // MiB from 1 KiB passes as it lies within the grace.
  if (declared_ > limits.ratioGrace && declared_ / ratioBase_ >= limits.ratio) {
    Fail(WorkbookError::kTooLarge, "压缩比过高(" + std::to_string(declared_ / ratioBase_) + ":1)");
    return;
  }
  unzFile z = static_cast<unzFile>(archive.unz_);
  const unz64_file_pos pos{e->directoryOffset, e->number};
  if (unzGoToFilePos64(z, &pos) != UNZ_OK || unzOpenCurrentFile(z) != UNZ_OK) {
    Fail(WorkbookError::kDamaged, "部件的本地文件头已损坏");
    return;
  }
  archive.entryOpen_ = true;
  open_ = true;
}

// open_ guards two things: an entry that Read has already closed, and entryOpen_ when it belongs
// to another reader.
ZipEntryReader::~ZipEntryReader() {
  if (open_) {
    unzCloseCurrentFile(static_cast<unzFile>(archive_.unz_));
    archive_.entryOpen_ = false;
  }
}

// Keeps the first failure and returns -1, so that Read can return it directly.
long ZipEntryReader::Fail(WorkbookError error, std::string detail) {
  if (status_.ok()) status_ = {error, name_ + ": " + detail};
  return -1;
}

// `size` must be above zero, since a count of 0 from minizip is taken for the end of the entry.
long ZipEntryReader::Read(void* buffer, std::size_t size) {
  if (!status_.ok()) return -1;
  if (finished_) return 0;
  unzFile z = static_cast<unzFile>(archive_.unz_);
  const XlsxLimits& limits = archive_.limits_;
  // Never more than one byte past a cap, so the cap is found without inflating further.
  std::uint64_t room = cap_ - inflated_ + 1;
  // The inner min keeps the subtraction from wrapping once the total has passed its limit; the
  // room is then 1 byte.
  room = std::min<std::uint64_t>(room, limits.totalBytes - std::min(limits.totalBytes, archive_.inflatedTotal_) + 1);
  // The 1 GiB bound keeps the request within unsigned and the count within minizip's int result.
  const unsigned want = static_cast<unsigned>(std::min<std::uint64_t>({std::uint64_t{size}, room, std::uint64_t{1} << 30}));
  const int n = unzReadCurrentFile(z, buffer, want);
  if (n < 0) {
    if (archive_.input_->failed) return Fail(WorkbookError::kCannotRead, std::strerror(errno));
    return Fail(WorkbookError::kDamaged, "压缩数据已损坏");
  }
  if (n == 0) {
    // minizip stops at the stated size; a stream that ends before it, or a checksum that does not
    // match what came out, is a damaged entry.
    if (inflated_ != declared_) return Fail(WorkbookError::kDamaged, "解压后的长度与目录不符");
    // Closing is what compares the checksum. The flags are cleared whatever it returns, so the
    // destructor does not close again.
    const int c = unzCloseCurrentFile(z);
    open_ = false;
    archive_.entryOpen_ = false;
    if (c != UNZ_OK) return Fail(WorkbookError::kDamaged, "校验和不符");
    finished_ = true;
    return 0;
  }
  // Counted before the caps are tested; a part read twice weighs twice on the archive's total.
  inflated_ += static_cast<std::uint64_t>(n);
  archive_.inflatedTotal_ += static_cast<std::uint64_t>(n);
  if (inflated_ > cap_) return Fail(WorkbookError::kTooLarge, "部件解压后超过" + std::to_string(cap_) + "字节");
  if (archive_.inflatedTotal_ > limits.totalBytes)
    return Fail(WorkbookError::kTooLarge, "工作簿解压后超过" + std::to_string(limits.totalBytes) + "字节");
  if (inflated_ > limits.ratioGrace && inflated_ / ratioBase_ >= limits.ratio)
    return Fail(WorkbookError::kTooLarge, "压缩比过高");
  return n;
}

}  // namespace vorn
