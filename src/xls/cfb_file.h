#pragma once
// CfbFile: the compound file container around a workbook stream. Existing files are only read
// (opened read-only, every table checked against the file's size before use, every sector
// chain followed once at open so that no two chains share a sector); new files get the
// writer's sector layout around their streams' bytes (owned, or borrowed from memory or from a
// file) and are written in one go, atomically.
//
// Reading accepts version 3 (512-byte sectors) and version 4 (4096-byte sectors) files.
// Writing always produces version 3.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_errors.h"
#include "common/workbook_io.h"
#include "xls/xls_workbook.h"

namespace vorn {

// Sequential access to the bytes of one stream.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Copies up to n bytes from the current position; returns how many (0 at the end).
  virtual std::size_t Read(std::uint8_t* dst, std::size_t n) = 0;
  // The whole stream when it already lies in memory in one piece; else null.
  virtual const std::uint8_t* Contiguous() const { return nullptr; }
  // Moves the position to `position` bytes from the start; false when this source cannot.
  virtual bool Seek(std::uint64_t /*position*/) { return false; }
};

// A stream held in memory (owned or borrowed).
class MemorySource : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit MemorySource(std::vector<std::uint8_t> owned)
      : owned_(std::move(owned)), data_(owned_.data()), size_(owned_.size()) {}
  std::uint64_t Size() const override { return size_; }
  std::size_t Read(std::uint8_t* dst, std::size_t n) override;
  const std::uint8_t* Contiguous() const override { return data_; }

 private:
  std::vector<std::uint8_t> owned_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A part of a stream given to CfbFile::WriteStreamPieces: bytes in memory, or (data null) `size`
// bytes of the open file `fd` from `offset`, read while the compound file is saved.
struct CfbStreamPart {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  int fd = -1;
  std::uint64_t offset = 0;
};

namespace cfb {
inline constexpr std::uint32_t kFree = 0xFFFFFFFF;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
inline constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
inline constexpr std::uint32_t kMiniStreamCutoff = 4096;
inline constexpr std::size_t kHeaderDifatSlots = 109;

// Status values of MakeStream, ReadStream and WriteStream.
inline constexpr int kOk = 1;
inline constexpr int kReadOnly = -3;   // the container was opened from an existing file
inline constexpr int kNotFound = -4;   // no such stream (or a storage on the path is missing)
inline constexpr int kNameTooLong = -5;
inline constexpr int kNameTaken = -6;
inline constexpr int kCorrupt = -7;    // the stream's chain is damaged; see LastError
}  // namespace cfb

struct CfbDirEntry {
  std::u16string name;  // up to 31 code units
  std::uint8_t type = 0;  // 0 unused, 1 storage, 2 stream, 5 root
  std::uint8_t colour = 1;
  std::uint32_t left = cfb::kNoStream, right = cfb::kNoStream, child = cfb::kNoStream;
  std::uint8_t clsid[16] = {};
  std::uint32_t state = 0;
  std::uint64_t created = 0, modified = 0;
  std::uint32_t start = cfb::kEndOfChain;
  std::uint64_t size = 0;
};

struct CfbHeader {
  std::uint16_t minorVersion = 0x003B, majorVersion = 3;
  std::uint16_t sectorShift = 9, miniSectorShift = 6;
  std::uint32_t directorySectors = 0, fatSectors = 1, firstDirectorySector = 1;
  std::uint32_t miniStreamCutoff = cfb::kMiniStreamCutoff;
  std::uint32_t firstMiniFatSector = cfb::kEndOfChain, miniFatSectors = 0;
  std::uint32_t firstDifatSector = cfb::kEndOfChain, difatSectors = 0;
  std::uint32_t difat[cfb::kHeaderDifatSlots];
};

class CfbFile {
 public:
  CfbFile();
  ~CfbFile();
  CfbFile(const CfbFile&) = delete;
  CfbFile& operator=(const CfbFile&) = delete;

  // ---- reading an existing file ----
  // Opens read-only and loads the header, FAT, mini FAT and directory, and checks every chain:
  // each sector may belong to one table or stream only. False (LastError) when the file cannot
  // be read (CannotOpen, the reason in OpenFailure), is no compound file, or its tables do not
  // hold: a FAT or DIFAT sector out of place, a directory chain that loops (CyclicChain) or
  // breaks (DamagedChain). A damaged stream does not fail the open; opening it does.
  bool Open(const std::string& path);
  // The same over bytes in memory, which must outlive the CfbFile.
  bool OpenMemory(const std::uint8_t* data, std::size_t size);
  void Close();
  bool IsOpen() const { return open_; }
  XlsError LastError() const { return error_; }
  // Why the last Open could not read the file (kNotFound, kIsDirectory, kNoReadPermission,
  // kCannotRead); ok() after any other outcome.
  const WorkbookStatus& OpenFailure() const { return openFailure_; }
  // The cause of the last failed SaveAs.
  const SaveFailure& LastSaveFailure() const { return saveFailure_; }

  // Sequential reader of a stream, by name or backslash path (leading "\" = root; "." and ".."
  // allowed). Null when missing (LastError None) or when its chain is damaged (LastError
  // CyclicChain when it loops, DamagedChain when it ends before the stream's size, leaves the
  // file or shares a sector with another chain). The source stays valid only while the CfbFile
  // is open.
  std::unique_ptr<ByteSource> OpenStream(std::string_view path);
  // The part of a stream that reads soundly, for a reader that shows what it could read before
  // the reason: the whole stream when *damage is None; else the bytes of the chain's links
  // up to the damage. Null only when there is no such stream.
  std::unique_ptr<ByteSource> OpenSoundPart(std::string_view path, XlsError* damage);
  // For a reader that reads a stream's sectors itself: true with the sectors of its chain in
  // order and its size when the stream is sound and lies in regular sectors (not in the mini
  // stream); false otherwise, when OpenStream says more.
  bool StreamSectors(std::string_view path, std::vector<std::uint32_t>& sectors, std::uint64_t* size);
  // cfb::kOk and `out` holds exactly the stream; kNotFound; kCorrupt.
  int ReadStream(std::string_view path, std::vector<std::uint8_t>& out);
  // Child names of a storage ("" or "\" = root), in directory order; empty when missing.
  std::vector<std::u16string> ListChildren(std::string_view path);

  // ---- building a new file ----
  // Starts a new empty compound file in memory: FAT in sector 0, directory in sector 1 with
  // the root entry only.
  void Create();
  // kOk; kNameTooLong; kNameTaken; kReadOnly. Storages named on the path are created.
  int MakeStream(std::string_view path);
  // kOk; kNotFound; kReadOnly. Streams below 4096 bytes go to the mini stream.
  int WriteStream(std::string_view path, std::vector<std::uint8_t> bytes);
  // The same for a stream given as consecutive pieces, which are borrowed, not copied: they
  // must stay as they are until the last SaveAs or SaveToMemory. The file's bytes are those
  // WriteStream would give for the pieces joined.
  int WriteStreamPieces(std::string_view path, std::vector<std::span<const std::uint8_t>> pieces);
  // The same with parts that may lie in a file (which must stay open and unchanged as long).
  int WriteStreamParts(std::string_view path, std::vector<CfbStreamPart> parts);
  // Writes the built file atomically (temporary file, fsync, rename). False (LastError
  // CannotCreate or WriteFailed) leaves any existing file at `path` untouched.
  bool SaveAs(const std::string& path);
  std::vector<std::uint8_t> SaveToMemory() const;

  // ---- inspection (tests) ----
  const CfbHeader& Header() const { return header_; }
  std::uint32_t SectorSize() const { return 1u << header_.sectorShift; }
  const std::vector<std::uint32_t>& Fat() const { return fat_; }
  const std::vector<std::uint32_t>& MiniFat() const { return miniFat_; }
  const std::vector<std::uint32_t>& FatSectorList() const { return fatSectorList_; }
  const std::vector<CfbDirEntry>& Directory() const { return dir_; }
  // Directory index of the entry at `path`, or -1.
  int Find(std::string_view path);

 // Random access to the bytes of an opened file.
  class Backing;

 private:
  class ChainSource;
  struct Content;

  // What the chain check found for a directory entry's stream.
  struct StreamState {
    XlsError damage = XlsError::None;
    std::uint64_t sound = 0;  // links of its chain that read soundly (mini sectors below the cutoff)
  };

  bool Load();
  // `holder` has one slot per sector of the file; the loaders claim their sectors in it.
  bool LoadFat(std::vector<std::uint32_t>& holder);
  bool LoadDirectory(std::vector<std::uint32_t>& holder);
  bool BuildTree();
  void LoadMiniFat(std::vector<std::uint32_t>& holder);
  void CheckStreams(std::vector<std::uint32_t>& holder);
  // Sector numbers below this lie in the file and in the FAT.
  std::uint64_t ChainLimit() const;
  // The first `links` sectors of a checked FAT chain.
  void FollowChain(std::uint32_t start, std::uint64_t links, std::vector<std::uint32_t>& out) const;
  bool ReadSectors(const std::vector<std::uint32_t>& chain, std::uint64_t bytes,
                   std::vector<std::uint8_t>& out);
  bool ReadMiniStream(const CfbDirEntry& e, std::uint64_t links, std::vector<std::uint8_t>& out);
  std::unique_ptr<ByteSource> SoundSource(std::size_t entry);
  int Resolve(std::string_view path, bool createStorages, std::u16string* last, int* parent);
  // The directory index of the existing stream `path` of a file being built, or the status
  // that writing it gets (kNotFound, kReadOnly).
  int WritableStream(std::string_view path);
  int ChildByName(int storage, std::u16string_view name) const;

  // building
  std::uint32_t AllocSector();
  void AddFatSector();
  void ReleaseSector(std::uint32_t s);
  void WriteRegular(std::vector<std::uint32_t>& chain, std::uint64_t length);
  std::uint32_t AllocMiniSector();
  void WriteMini(std::size_t entry, const std::vector<std::uint8_t>& bytes);
  void ReleaseMiniChain(std::size_t entry);
  void RewriteMiniStream();
  void RewriteDirectory();
  void Relink();
  int InsertEntry(int parent, std::u16string_view name, std::uint8_t type);
  struct Piece {
    const std::uint8_t* data;
    std::size_t size;
    int fd = -1;  // data null: `size` bytes of this file from `offset`
    std::uint64_t offset = 0;
  };
  static bool WritePieces(int fd, const std::vector<Piece>& pieces);
  // The file as consecutive pieces: header and tables in `tables`, stream content in place
  // (a sector that straddles two borrowed parts is copied into `stitches`). False when a part
  // in a file could not be read for that.
  bool Layout(std::vector<std::uint8_t>& tables, std::vector<std::uint8_t>& stitches, std::vector<Piece>& pieces) const;

  bool open_ = false;
  bool building_ = false;
  XlsError error_ = XlsError::None;
  WorkbookStatus openFailure_;
  SaveFailure saveFailure_;
  std::unique_ptr<Backing> backing_;
  std::uint64_t fileSectors_ = 0;  // sectors that start inside the file
  CfbHeader header_;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> miniFat_;
  std::vector<std::uint32_t> fatSectorList_;  // FAT sector numbers in order (the DIFAT)
  std::vector<std::uint32_t> difatChain_;
  std::vector<std::uint32_t> miniFatChain_;
  std::vector<std::uint32_t> dirChain_;
  std::vector<CfbDirEntry> dir_;
  std::vector<std::vector<std::uint32_t>> children_;  // per entry, ascending directory index
  std::vector<int> parent_;
  // Built files: the content of every stream entry, parallel to dir_.
  std::vector<Content> content_;
  std::vector<std::uint32_t> rootChain_;
  std::vector<std::uint8_t> miniStream_;
  std::uint32_t freeHint_ = 0;
  std::uint32_t miniFreeHint_ = 0;
  std::vector<std::uint8_t> miniCache_;  // mini stream of an opened file, read once
  bool miniLoaded_ = false;
  std::vector<StreamState> streams_;  // opened files: parallel to dir_
};

}  // namespace vorn
