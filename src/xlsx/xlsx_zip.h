#pragma once
// The zip container of an .xlsx workbook, read over minizip from a file or from memory. Every
// entry is inflated in pieces through ZipEntryReader, which counts the bytes it really gets
// (never trusting the sizes the headers state) and stops at the caps of XlsxLimits, so a
// crafted archive can cost neither unbounded memory nor unbounded time.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/workbook_io.h"

namespace vorn {

// How much one workbook may make Vorn inflate and hold. The defaults take any workbook an
// exam office produces (a 65,535 x 256 answer sheet inflates to about 600 MB); tests lower them.
struct XlsxLimits {
  std::uint64_t partBytes = 2ull << 30;    // inflated bytes of one part
  std::uint64_t totalBytes = 4ull << 30;   // inflated bytes of every part read through one source
  std::uint64_t metadataBytes = 64u << 20; // inflated bytes of the workbook part and relationships
  // A part that inflates to more than `ratio` bytes per stored byte is a bomb, not a sheet;
  // parts smaller than `ratioGrace` are never refused for their ratio.
  std::uint32_t ratio = 200;
  std::uint64_t ratioGrace = 64u << 20;
  std::uint64_t sharedTextBytes = 1u << 30;  // text of the shared strings table
  std::uint32_t sharedStrings = 1u << 26;    // entries of the shared strings table
  std::uint32_t cellTextBytes = 1u << 20;    // one cell's text as written in the XML
  std::uint32_t rowTextBytes = 64u << 20;    // the texts of one row
  std::size_t parserBytes = 64u << 20;       // memory of one XML parser (one tag must fit)
  std::uint32_t depth = 128;                 // element nesting
  // A sheet part stated to inflate to at least `parallelBytes` has its rows parsed on the
  // worker threads, in pieces of about `chunkBytes` (tests make both tiny, so that the cuts
  // between pieces fall everywhere).
  std::uint64_t parallelBytes = 4u << 20;
  std::uint32_t chunkBytes = 512u << 10;
};

// The archive's bytes: a file descriptor read with pread, or memory owned by the caller.
struct ZipInput;

class ZipArchive {
 public:
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Opens the file at `path`; null with kNotFound, kIsDirectory, kNoReadPermission,
  // kCannotRead, kNotAWorkbook (not a zip) or kDamaged (a zip whose directory does not hold).
  static std::unique_ptr<ZipArchive> OpenFile(const std::string& path, const XlsxLimits& limits,
                                              WorkbookStatus& status);
  // The same over memory that must outlive the archive.
  static std::unique_ptr<ZipArchive> OpenMemory(std::string_view bytes, const XlsxLimits& limits,
                                                WorkbookStatus& status);

  // Part names are looked up without regard to ASCII letter case, as the package format wants.
  bool Has(std::string_view name) const;
  // The inflated size the directory states for an entry (0 when there is none; it may lie).
  std::uint64_t DeclaredSize(std::string_view name) const;
  const XlsxLimits& Limits() const { return limits_; }
  std::uint64_t ArchiveBytes() const;

 private:
  friend class ZipEntryReader;
  struct Entry {
    std::uint64_t directoryOffset;
    std::uint64_t number;
    std::uint64_t compressed;
    std::uint64_t uncompressed;
    std::uint32_t flags;
    std::uint32_t method;
  };
  ZipArchive(std::unique_ptr<ZipInput> input, const XlsxLimits& limits);
  static std::unique_ptr<ZipArchive> Open(std::unique_ptr<ZipInput> input, const XlsxLimits& limits,
                                          WorkbookStatus& status);
  bool Index(WorkbookStatus& status);
  const Entry* Find(std::string_view name) const;

  std::unique_ptr<ZipInput> input_;
  void* unz_ = nullptr;
  XlsxLimits limits_;
  std::unordered_map<std::string, Entry> entries_;  // by ASCII-lower-cased name
  std::uint64_t inflatedTotal_ = 0;
  bool entryOpen_ = false;
};

// Inflates one entry. Only one reader of an archive may be open at a time.
class ZipEntryReader {
 public:
  // `cap` further bounds this entry's inflated bytes (0: the archive's part cap).
  ZipEntryReader(ZipArchive& archive, std::string_view name, std::uint64_t cap = 0);
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  // False when the entry could not be opened (status says why).
  bool ok() const { return open_; }
  const WorkbookStatus& Status() const { return status_; }
  // Up to `size` inflated bytes; 0 at the end of the entry, after its length and checksum were
  // found right; -1 on failure (Status says why).
  long Read(void* buffer, std::size_t size);
  std::uint64_t Inflated() const { return inflated_; }
  // The size the archive's directory states (a hint only: it may lie).
  std::uint64_t Declared() const { return declared_; }

 private:
  long Fail(WorkbookError error, std::string detail);

  ZipArchive& archive_;
  std::string name_;
  std::uint64_t declared_ = 0;
  std::uint64_t cap_ = 0;
  std::uint64_t ratioBase_ = 0;
  std::uint64_t inflated_ = 0;
  bool open_ = false;
  bool finished_ = false;
  WorkbookStatus status_;
};

}  // namespace vorn
