#pragma once
// An expat parser hardened for parts of untrusted workbooks, fed from a zip entry in pieces.
// It refuses a document type declaration (so no entity can be declared, expanded or fetched),
// caps nesting and caps the memory expat may take (a single tag or attribute of gigabytes
// ends the parse instead of growing a buffer). Element and attribute names reach the
// handlers without their namespace prefix ("x:c" -> "c").

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "common/workbook_io.h"
#include "xlsx/xlsx_zip.h"

namespace vorn {

class InflateAhead;

// A zip entry's inflated bytes in pieces of 256 KiB: a large entry is inflated on a helper
// thread a few pieces ahead of its reader, a small one on the reader's thread.
class XmlPieces {
 public:
  explicit XmlPieces(ZipEntryReader& entry);
  ~XmlPieces();
  XmlPieces(const XmlPieces&) = delete;
  XmlPieces& operator=(const XmlPieces&) = delete;
  // The next piece: n > 0 bytes at `data`, valid until the next call; 0 at the end of the
  // entry, -1 on failure (Status says why).
  long Next(const char*& data);
  const WorkbookStatus& Status() const { return entry_.Status(); }

 private:
  ZipEntryReader& entry_;
  std::unique_ptr<InflateAhead> ahead_;
  std::vector<char> buffer_;
};

// Lines as the XML parser counts them: LF, CR LF and a lone CR each end one.
unsigned long CountLineBreaks(std::string_view text);

class XmlPartParser {
 public:
  explicit XmlPartParser(const XlsxLimits& limits) : limits_(limits) {}
  virtual ~XmlPartParser() = default;
  XmlPartParser(const XmlPartParser&) = delete;
  XmlPartParser& operator=(const XmlPartParser&) = delete;

  // Parses the whole part (`cap`: its inflated bytes at most; 0 for the part cap). The status
  // is the first failure of the zip entry, of the XML or of a handler (Stop).
  WorkbookStatus Parse(ZipArchive& archive, std::string_view part, std::uint64_t cap = 0);

  // An attribute by local name ("id" also finds "r:id"); null when absent.
  static const char* Attribute(const char** attrs, std::string_view local);
  static const char* LocalName(const char* name);

 protected:
  // `attrs` alternates names and values and ends with null, as expat gives them.
  virtual void OnStart(const char* local, const char** attrs) = 0;
  virtual void OnEnd(const char* local) = 0;
  // Character data of any element, possibly in several pieces.
  virtual void OnText(const char* text, int length) {}

  // Ends the parse with this status; later events are not delivered.
  void Stop(WorkbookError error, std::string detail);
  bool Stopped() const { return stopped_; }
  // Ends the parse without a failure.
  void Halt();
  bool Halted() const { return halted_; }

  // From a start handler: the rest of the part is to be read by TakeOver, starting right
  // after this start tag. False (and nothing changes) unless the tag's bytes are plain
  // ASCII as named, the tag is not empty ("<x/>") and the part is UTF-8.
  bool HandOff();
  // Reads the rest of the part after HandOff: `rest` is what the current piece held after
  // the tag, `line` the line it starts on. The parser is gone; Resume makes a new one.
  virtual WorkbookStatus TakeOver(XmlPieces& pieces, std::string rest, unsigned long line) { return {}; }
  // A new parser that continues the part inside the elements that `open` starts (start tags
  // without line breaks, not passed to the handlers); `line` is the line of the next byte fed.
  bool Resume(std::string_view open, unsigned long line);
  // Feeds the resumed parser; false once the parse has ended (Result says how).
  bool Feed(const char* data, std::size_t size, bool final);
  WorkbookStatus EndResumed();

  // Parses `open` + `text` + `close` as a document of its own (on any thread), nesting
  // counted from `depth`. Comments, CDATA sections and processing instructions make it
  // Unsound, as do XML errors.
  WorkbookStatus ParseFragment(std::string_view open, std::string_view text, std::string_view close,
                               std::uint32_t depth);
  bool Unsound() const { return unsound_; }
  // ParseFragment for a fragment that keeps to the plain form the rows of a large sheet take:
  // ASCII, no entity or character reference, carriage return, "]", comment, CDATA section or
  // processing instruction, names without a prefix, no empty-element tag but "<c .../>",
  // tags of at most 64 KiB. The handlers then see what expat would hand them, far faster.
  // False when the fragment leaves that form (the handlers may have seen part of it and
  // their results are to be thrown away): ParseFragment takes it.
  bool ScanFragment(std::string_view open, std::string_view text, std::uint32_t depth);
  // The offset of the current event in what was fed, and its name as written.
  std::uint64_t ByteIndex() const;
  const char* RawName() const { return rawName_; }
  std::uint32_t Depth() const { return depth_; }
  // The line of the part being parsed, for messages (1-based; 0 outside a parse).
  unsigned long Line() const;
  const std::string& Part() const { return part_; }
  const XlsxLimits& Limits() const { return limits_; }

 private:
  static void StartThunk(void* self, const char* name, const char** attrs);
  static void EndThunk(void* self, const char* name);
  static void TextThunk(void* self, const char* text, int length);
  static void DoctypeThunk(void* self, const char*, const char*, const char*, int);
  static void EntityThunk(void* self, const char*, int, const char*, int, const char*, const char*,
                          const char*, const char*);
  static void XmlDeclThunk(void* self, const char*, const char* encoding, int);
  static void UnsoundThunk(void* self);
  static void CommentThunk(void* self, const char*);
  static void PiThunk(void* self, const char*, const char*);
  bool Create(const char* encoding);
  void Free();
  WorkbookStatus Failed();
  // Feeds the current parser; false when the parse ended (status_ or halt).
  bool FeedRaw(const char* data, std::size_t size, bool final);

  const XlsxLimits& limits_;
  void* parser_ = nullptr;
  std::string part_;
  WorkbookStatus status_;
  std::uint32_t depth_ = 0;
  bool stopped_ = false;
  bool halted_ = false;
  bool unsound_ = false;
  bool muted_ = false;
  bool utf8_ = true;
  bool handedOff_ = false;
  bool scanning_ = false;
  std::uint64_t scanAt_ = 0;  // ByteIndex while scanning
  std::uint64_t handOffAt_ = 0;
  unsigned long handOffLine_ = 0;
  unsigned long lineBase_ = 0;  // added to the parser's line numbers
  const char* rawName_ = "";
};

// Text as the workbook stores it (an XML string with "_xHHHH_" standing for characters XML
// cannot carry, "_x005F_" for a literal underscore before such a pattern), appended as UTF-8.
void AppendWorkbookText(std::string& out, std::string_view stored);

}  // namespace vorn
