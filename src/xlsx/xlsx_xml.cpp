/*
 * Feeds the XML parts of a workbook to expat within a memory budget and passes elements and text
 * to OnStart, OnEnd and OnText on the calling thread. Parse pulls inflated pieces through
 * XmlPieces and gives them to FeedRaw; if a handler calls HandOff, the bytes after its start tag
 * go to TakeOver instead. Resume, Feed and EndResumed go on from such a point with a fresh parser,
 * while ParseFragment and ScanFragment run one stretch of a part, by expat or by a plain scanner.
 * All routes share the thunks and the flags stopped_ (error), halted_ (early end without error)
 * and muted_ (replayed tags), so each route resets these before it begins.
 */
#include "xlsx/xlsx_xml.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include <expat.h>

#include "common/text.h"

namespace vorn {

namespace {

// expat's memory functions take no user data, so the parser being driven on this thread names
// its budget here for the length of each call into expat.
struct Budget {
  // Sum of the sizes asked for in live blocks; the headers in front of them are not counted.
  std::size_t used = 0;
  std::size_t cap = 0;
};
// Null outside a BudgetScope: blocks allocated then are counted against no budget.
thread_local Budget* tBudget = nullptr;

// Puts the former budget back on exit, so a parse started from inside another one's handler
// charges its own budget and the outer one then goes on with its own.
class BudgetScope {
 public:
  explicit BudgetScope(Budget* b) : old_(tBudget) { tBudget = b; }
  ~BudgetScope() { tBudget = old_; }

 private:
  Budget* old_;
};

// Every block carries its size and its budget in front, kept to max_align_t's alignment.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t size;
  // Kept per block so that freeing and resizing settle with the budget that paid, whichever is
  // current. The Budget must therefore outlive its blocks.
  Budget* budget;
};

void* BudgetMalloc(std::size_t size) {
  Budget* b = tBudget;
  // Written with subtractions so that no sum can wrap; the first test keeps cap - size from going
  // below zero. With cap 100 and used 70, a size of 30 passes (70 > 70 is false) and 40 is refused
  // (70 > 60).
  if (b && (size > b->cap || b->used > b->cap - size)) return nullptr;
  auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (!h) return nullptr;
  h->size = size;
  h->budget = b;
  if (b) b->used += size;
  return h + 1;
}

void BudgetFree(void* p) {
  if (!p) return;
  BlockHeader* h = static_cast<BlockHeader*>(p) - 1;
  if (h->budget) h->budget->used -= h->size;
  std::free(h);
}

// A refused or failed resize leaves the old block valid and still charged, as realloc's contract
// demands.
void* BudgetRealloc(void* p, std::size_t size) {
  if (!p) return BudgetMalloc(size);
  BlockHeader* h = static_cast<BlockHeader*>(p) - 1;
  Budget* b = h->budget;
  // Only growth is tested, and only by the difference: from 40 to 60 bytes with used 90 and cap
  // 100, 90 > 80 refuses it. Shrinking passes even when the budget is full.
  if (b && size > h->size && (size - h->size > b->cap || b->used > b->cap - (size - h->size))) return nullptr;
  // Read before realloc, which may free the old header.
  const std::size_t old = h->size;
  auto* n = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + size));
  if (!n) return nullptr;
  n->size = size;
  if (b) b->used = b->used - old + size;
  return n + 1;
}

// A null from these functions makes expat report XML_ERROR_NO_MEMORY, which Failed turns into
// kTooLarge rather than kDamaged.
const XML_Memory_Handling_Suite kBudgetSuite = {BudgetMalloc, BudgetRealloc, BudgetFree};

constexpr int kChunk = 256 * 1024;
// Pieces inflated ahead of the parser: enough that the inflater, the floor of the whole
// read, does not wait while the reading thread hands a chunk on.
constexpr int kAheadPieces = 16;


int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "_xHHHH_" at s[i]: the code unit, or -1.
int EscapedUnit(std::string_view s, std::size_t i) {
  // The length test comes first, so an index at or near the end of the text is allowed. "_x000D_"
  // is exactly 7 characters and gives 13.
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return -1;
  int v = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    const int d = HexDigit(s[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

// Inflates a large part on a helper thread a few pieces ahead of the parser, so the
// inflater's time hides behind the parser's instead of adding to it. The parser, its
// handlers and the visitor stay on the caller's thread.
class InflateAhead {
 public:
  explicit InflateAhead(ZipEntryReader& entry) : entry_(entry) {
    // These 16 buffers of 256 KiB, 4 MiB in all, circulate between free_, the helper, full_ and
    // current_. Their number is what limits how far the helper runs ahead.
    for (int i = 0; i < kAheadPieces; ++i) free_.emplace_back(kChunk);
    // Started in the body, when all members are constructed, because Run uses them from another
    // thread.
    thread_ = std::thread([this] { Run(); });
  }
  // A helper in the middle of a Read finishes that piece and sees stop_ on its next round. The
  // join keeps it from touching the entry or the members after they are gone, so the entry must
  // outlive this object.
  ~InflateAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  InflateAhead(const InflateAhead&) = delete;
  InflateAhead& operator=(const InflateAhead&) = delete;

  // The next piece: n > 0 bytes at `data`, valid until the next call; 0 at the end of the
  // entry, -1 on failure (the entry's Status says why).
  long Next(const char*& data) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The piece handed out last goes back to the helper here, which is why its bytes are valid
    // only until this call.
    if (!current_.empty()) {
      free_.push_back(std::move(current_));
      // Makes the moved-from vector certainly empty, so the test above can't return the same
      // buffer twice.
      current_ = {};
      wake_.notify_all();
    }
    wake_.wait(lock, [&] { return !full_.empty() || finished_; });
    // Queued pieces are handed out before the result, so a read error shows only after the data
    // that preceded it. Later calls repeat the same result.
    if (full_.empty()) return result_;
    current_ = std::move(full_.front().first);
    const long n = full_.front().second;
    full_.pop_front();
    data = current_.data();
    return n;
  }

 private:
  void Run() {
    while (true) {
      std::vector<char> buffer;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return !free_.empty() || stop_; });
        if (stop_) return;
        buffer = std::move(free_.back());
        free_.pop_back();
      }
      // Runs without the lock, so the parser can take finished pieces while the next one is
      // inflated.
      const long n = entry_.Read(buffer.data(), buffer.size());
      std::lock_guard<std::mutex> lock(mutex_);
      // End of entry and failure both end the thread; result_ is set together with finished_ under
      // the lock, so Next can't see one without the other.
      if (n <= 0) {
        result_ = n;
        finished_ = true;
        wake_.notify_all();
        return;
      }
      full_.emplace_back(std::move(buffer), n);
      wake_.notify_all();
    }
  }

  ZipEntryReader& entry_;
  std::mutex mutex_;
  // Serves both directions, a free buffer for the helper and a full one for the parser; each side
  // waits on its own condition.
  std::condition_variable wake_;
  std::vector<std::vector<char>> free_;
  std::deque<std::pair<std::vector<char>, long>> full_;
  std::vector<char> current_;
  long result_ = 0;
  bool finished_ = false;
  bool stop_ = false;
  std::thread thread_;
};

namespace {

// Below this size a part is inflated on the parser's thread: a helper thread costs more
// than it saves.
constexpr std::uint64_t kAheadBytes = 4u << 20;

}  // namespace

// Copies text and decodes its "_xHHHH_" escapes: "a_x0041_b" becomes "aAb". Decoded characters are
// not scanned again, so "_x005F_x0041_" yields the literal "_x0041_".
void AppendWorkbookText(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const void* hit = std::memchr(s.data() + i, '_', s.size() - i);
    if (!hit) {
      out.append(s.substr(i));
      return;
    }
    const std::size_t u = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
    out.append(s.substr(i, u - i));
    const int unit = EscapedUnit(s, u);
    // Only the underscore itself is passed over, as the next one may begin an escape: "__x0041_"
    // gives "_A".
    if (unit < 0) {
      out.push_back('_');
      i = u + 1;
      continue;
    }
    i = u + 7;
    std::uint32_t cp = static_cast<std::uint32_t>(unit);
    // Characters beyond U+FFFF take two escapes: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600. If no low half follows, i stays in front of whatever comes next, which is then
    // read on its own.
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const int low = EscapedUnit(s, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
        i += 7;
      } else {
        cp = 0xFFFD;
      }
    } else if ((cp >= 0xDC00 && cp <= 0xDFFF) || cp == 0) {
      // A lone low surrogate has no character; a NUL would cut the text short further on.
      cp = 0xFFFD;
    }
    AppendUtf8(out, static_cast<char32_t>(cp));
  }
}

const char* XmlPartParser::LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// Prefixes are ignored, so "r:id" and "id" both match "id" and the first in the tag wins. `attrs`
// holds name and value in turn and ends with a null.
const char* XmlPartParser::Attribute(const char** attrs, std::string_view local) {
  for (; *attrs; attrs += 2)
    if (LocalName(attrs[0]) == local) return attrs[1];
  return nullptr;
}

// expat counts from 1 in each new parser; lineBase_ shifts that to lines of the part. Without a
// parser, as after Free, the result is 0.
unsigned long XmlPartParser::Line() const {
  return parser_ ? XML_GetCurrentLineNumber(static_cast<XML_Parser>(parser_)) + lineBase_ : 0;
}

void XmlPartParser::Stop(WorkbookError error, std::string detail) {
  // The first error is kept; later ones, often its consequences, don't replace it.
  if (stopped_) return;
  stopped_ = true;
  status_ = {error, part_ + " 第" + std::to_string(Line()) + "行: " + detail};
  // expat may still make a few calls after being stopped, which is why the element and text thunks
  // test the flags themselves.
  if (parser_) XML_StopParser(static_cast<XML_Parser>(parser_), XML_FALSE);
}

void XmlPartParser::StartThunk(void* self, const char* name, const char** attrs) {
  auto* p = static_cast<XmlPartParser*>(self);
  if (p->stopped_ || p->halted_) return;
  // Replayed opening tags count towards the depth but don't reach OnStart.
  if (p->muted_) {
    ++p->depth_;
    return;
  }
  // With a limit of 10, the tenth level is accepted and the eleventh stops the parse.
  if (++p->depth_ > p->limits_.depth) {
    p->Stop(WorkbookError::kDamaged, "元素嵌套超过" + std::to_string(p->limits_.depth) + "层");
    return;
  }
  // Keeps the prefix, because HandOff compares it with the bytes of the tag. The pointer is
  // expat's and holds only during this call.
  p->rawName_ = name;
  // The scanner passes no name with a prefix.
  p->OnStart(p->scanning_ ? name : LocalName(name), attrs);
}

void XmlPartParser::EndThunk(void* self, const char* name) {
  auto* p = static_cast<XmlPartParser*>(self);
  if (p->stopped_ || p->halted_) return;
  if (!p->muted_) p->OnEnd(p->scanning_ ? name : LocalName(name));
  // Lowered after OnEnd, so OnEnd sees the same depth as the matching OnStart.
  --p->depth_;
}

// expat may deliver one stretch of text in several calls, so OnText has to collect them until the
// element ends.
void XmlPartParser::TextThunk(void* self, const char* text, int length) {
  auto* p = static_cast<XmlPartParser*>(self);
  if (!p->stopped_ && !p->halted_ && !p->muted_) p->OnText(text, length);
}

void XmlPartParser::DoctypeThunk(void* self, const char*, const char*, const char*, int) {
  // Called before the DOCTYPE's internal subset is read, so entities declared there are not
  // expanded.
  static_cast<XmlPartParser*>(self)->Stop(WorkbookError::kDamaged, "含有DOCTYPE声明");
}

void XmlPartParser::EntityThunk(void* self, const char*, int, const char*, int, const char*, const char*,
                                const char*, const char*) {
  static_cast<XmlPartParser*>(self)->Stop(WorkbookError::kDamaged, "含有实体声明");
}

XmlPieces::XmlPieces(ZipEntryReader& entry) : entry_(entry) {
  // The choice rests on the declared size alone; either way the entry is read to its end by calls
  // to Next.
  if (entry.Declared() >= kAheadBytes) ahead_ = std::make_unique<InflateAhead>(entry);
  else buffer_.resize(kChunk);
}

XmlPieces::~XmlPieces() = default;

long XmlPieces::Next(const char*& data) {
  if (ahead_) return ahead_->Next(data);
  data = buffer_.data();
  return entry_.Read(buffer_.data(), buffer_.size());
}

// Counts "\n", "\r\n" and a lone "\r" as one break each: "a\r\nb\rc\n" has 3. A "\r\n" split
// between two calls would count twice.
unsigned long CountLineBreaks(std::string_view s) {
  unsigned long n = 0;
  if (s.empty()) return 0;
  if (!std::memchr(s.data(), '\r', s.size())) {
    // Sheets have few line breaks, often none: memchr skips the text between them fast.
    const char* p = s.data();
    const char* const end = p + s.size();
    while (const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
      ++n;
      p = static_cast<const char*>(hit) + 1;
    }
    return n;
  }
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') {
      ++n;
    } else if (s[i] == '\r') {
      ++n;
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    }
  }
  return n;
}

// Ends the parse early without an error: status_ stays as it is, and FeedRaw returns false without
// asking expat for a cause.
void XmlPartParser::Halt() {
  if (stopped_ || halted_) return;
  halted_ = true;
  if (parser_) XML_StopParser(static_cast<XML_Parser>(parser_), XML_FALSE);
}

void XmlPartParser::XmlDeclThunk(void* self, const char*, const char* encoding, int) {
  if (!encoding) return;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const char* want = "utf-8";
  std::size_t i = 0;
  for (; encoding[i] && want[i]; ++i)
    if (lower(encoding[i]) != want[i]) break;
  // The names match only if both ended together, so "utf-8x" and "utf" fail. A mismatch doesn't
  // end the parse; it only bars HandOff, since Resume reads the rest as UTF-8.
  if (encoding[i] || want[i]) static_cast<XmlPartParser*>(self)->utf8_ = false;
}

// Leaves the status ok, so whoever runs a fragment must look at unsound_ as well as at the status.
void XmlPartParser::UnsoundThunk(void* self) {
  auto* p = static_cast<XmlPartParser*>(self);
  p->unsound_ = true;
  p->Halt();
}
void XmlPartParser::CommentThunk(void* self, const char*) { UnsoundThunk(self); }
void XmlPartParser::PiThunk(void* self, const char*, const char*) { UnsoundThunk(self); }

// A null encoding lets expat find it from the byte order mark or the declaration. Resumed text and
// fragments carry neither, so they name "UTF-8". An earlier parser must have been freed, as its
// pointer is overwritten.
bool XmlPartParser::Create(const char* encoding) {
  XML_Parser p = XML_ParserCreate_MM(encoding, &kBudgetSuite, nullptr);
  if (!p) return false;
  parser_ = p;
  XML_SetUserData(p, this);
  XML_SetElementHandler(p, StartThunk, EndThunk);
  XML_SetCharacterDataHandler(p, TextThunk);
  XML_SetStartDoctypeDeclHandler(p, DoctypeThunk);
  XML_SetEntityDeclHandler(p, EntityThunk);
  XML_SetXmlDeclHandler(p, XmlDeclThunk);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  return true;
}

// May be called repeatedly. It has to run while the Budget that the parser was created under still
// exists.
void XmlPartParser::Free() {
  if (parser_) XML_ParserFree(static_cast<XML_Parser>(parser_));
  parser_ = nullptr;
}

WorkbookStatus XmlPartParser::Failed() {
  // Goes first because expat reports a parse stopped by a handler merely as aborted; the real
  // cause is in status_.
  if (stopped_) return status_;
  XML_Parser p = static_cast<XML_Parser>(parser_);
  const XML_Error e = XML_GetErrorCode(p);
  if (e == XML_ERROR_NO_MEMORY) return {WorkbookError::kTooLarge, part_ + ": XML标记超过内存上限"};
  return {WorkbookError::kDamaged, part_ + " 第" + std::to_string(XML_GetCurrentLineNumber(p) + lineBase_) +
                                       "行: XML格式错误(" + XML_ErrorString(e) + ")"};
}

bool XmlPartParser::FeedRaw(const char* data, std::size_t size, bool final) {
  XML_Parser p = static_cast<XML_Parser>(parser_);
  // Small slices: expat copies what it is given into a buffer of its own, which would grow
  // to the size of a whole chunk on every worker thread.
  constexpr std::size_t kSlice = 64u << 10;
  // Runs at least once, so an empty final call still reaches expat and lets it check that the
  // document is complete.
  do {
    const std::size_t n = std::min(size, kSlice);
    // Only the last slice may carry the end: 150 KiB go in as 64, 64 and 22, and the first two are
    // never final.
    const bool last = final && n == size;
    if (XML_Parse(p, data, static_cast<int>(n), last) != XML_STATUS_OK) {
      // Halt and HandOff also make XML_Parse fail, but they are not errors.
      if (!halted_ && !handedOff_) status_ = Failed();
      return false;
    }
    if (stopped_ || halted_) return false;
    data += n;
    size -= n;
  } while (size > 0);
  return true;
}

std::uint64_t XmlPartParser::ByteIndex() const {
  // Counted from the start of `open`, as expat does in ParseFragment, so both ways of reading a
  // fragment give the same positions.
  if (scanning_) return scanAt_;
  return parser_ ? static_cast<std::uint64_t>(XML_GetCurrentByteIndex(static_cast<XML_Parser>(parser_))) : 0;
}

// To be called from OnStart, while expat's current event is that start tag. On false nothing has
// changed and the parse simply goes on.
bool XmlPartParser::HandOff() {
  if (!utf8_ || !parser_) return false;
  XML_Parser p = static_cast<XML_Parser>(parser_);
  int offset = 0, size = 0;
  const char* context = XML_GetInputContext(p, &offset, &size);
  const int count = XML_GetCurrentByteCount(p);
  if (!context || count <= 0 || offset < 0 || offset + count > size) return false;
  const std::string_view tag(context + offset, static_cast<std::size_t>(count));
  const std::size_t nameLength = std::strlen(rawName_);
  // The raw bytes must be "<", the name as expat gave it, and ">", with room for both brackets. An
  // empty-element tag is refused because no content follows it.
  if (tag.size() < nameLength + 2 || tag[0] != '<' || tag.substr(1, nameLength) != rawName_ || tag.back() != '>' ||
      tag[tag.size() - 2] == '/')
    return false;
  for (char c : tag)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  handedOff_ = true;
  // The offset just past ">": an 11-byte tag at 1000 gives 1011. The line below likewise adds the
  // breaks inside the tag.
  handOffAt_ = ByteIndex() + static_cast<std::uint64_t>(count);
  handOffLine_ = XML_GetCurrentLineNumber(p) + lineBase_ + CountLineBreaks(tag);
  XML_StopParser(p, XML_FALSE);
  return true;
}

// `open` holds the start tags of the elements around the text to come, and `line` is the line that
// text starts on. Replaying them muted lets expat accept the later end tags and brings depth_ to
// their number.
bool XmlPartParser::Resume(std::string_view open, unsigned long line) {
  Free();
  stopped_ = halted_ = handedOff_ = false;
  status_ = {};
  depth_ = 0;
  lineBase_ = line - 1;
  if (!Create("UTF-8")) {
    Stop(WorkbookError::kTooLarge, "内存不足");
    return false;
  }
  muted_ = true;
  const bool ok = FeedRaw(open.data(), open.size(), false);
  muted_ = false;
  return ok;
}

bool XmlPartParser::Feed(const char* data, std::size_t size, bool final) {
  if (!parser_ || stopped_ || halted_) return false;
  return FeedRaw(data, size, final);
}

WorkbookStatus XmlPartParser::EndResumed() {
  Free();
  return status_;
}

WorkbookStatus XmlPartParser::ParseFragment(std::string_view open, std::string_view text, std::string_view close,
                                            std::uint32_t depth) {
  // Each fragment has a budget and scope of its own, independent of any other parse.
  Budget budget{0, limits_.parserBytes};
  BudgetScope scope(&budget);
  status_ = {};
  stopped_ = halted_ = unsound_ = false;
  lineBase_ = 0;
  if (!Create("UTF-8")) {
    unsound_ = true;
    return {WorkbookError::kTooLarge, part_ + ": 内存不足"};
  }
  XML_Parser p = static_cast<XML_Parser>(parser_);
  // Set only for fragments: a comment, processing instruction or CDATA section marks the result
  // unsound, whereas Parse reads past them.
  XML_SetCommentHandler(p, CommentThunk);
  XML_SetProcessingInstructionHandler(p, PiThunk);
  XML_SetStartCdataSectionHandler(p, UnsoundThunk);
  depth_ = 0;
  muted_ = true;
  bool ok = FeedRaw(open.data(), open.size(), false);
  muted_ = false;
  // Replaces the count from the muted tags, so handlers see the depth that the caller names.
  depth_ = depth + 1;
  // The end tags in `close` are not muted and reach OnEnd. The final flag makes expat report
  // elements left open.
  ok = ok && FeedRaw(text.data(), text.size(), false) && FeedRaw(close.data(), close.size(), true);
  // A halt by a handler is no failure and leaves unsound_ as it was.
  if (!ok && !halted_ && !stopped_) unsound_ = true;
  if (stopped_ || !status_.ok()) unsound_ = true;
  Free();
  return status_;
}

namespace {

// ASCII only and without ":", so a prefixed name makes ScanFragment return false.
bool NameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool NameChar(unsigned char c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
// "\r" is missing because expat rewrites line ends; a tag containing it is not scanned here.
bool Space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Character data and attribute values the scanner passes on as they stand: what expat would
// neither change (references, line ends, white space in values) nor refuse ("]]>", control
// characters, bytes that are not ASCII).
bool PlainText(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '&' && c != ']'; }
bool PlainValue(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '&' && c != '<'; }

// Names of a few bytes: a loop beats a call to memcmp.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

constexpr std::size_t kScanTagBytes = 64u << 10;
// `offsets` has one entry for the tag name and two per attribute: after 32 attributes it holds 65,
// and the 33rd is refused by the test against 64.
constexpr std::size_t kScanAttributes = 32;

}  // namespace

// Reads simple markup without expat and calls the same thunks. False means that it met something
// left to expat; handlers may already have run for the elements before it, so their results can't
// stand for the fragment. True may still come with unsound_ set, when a handler stopped with an
// error.
bool XmlPartParser::ScanFragment(std::string_view open, std::string_view text, std::uint32_t depth) {
  status_ = {};
  stopped_ = halted_ = unsound_ = muted_ = false;
  lineBase_ = 0;
  depth_ = depth + 1;
  scanning_ = true;
  // Clears scanning_ on every return; otherwise ByteIndex would keep answering from scanAt_ in a
  // later expat parse.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{scanning_};
  const std::uint64_t base = open.size();
  const unsigned char* const s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::vector<std::string_view> stack;
  std::string names;                  // the current tag's names and values, each NUL-ended
  std::vector<std::size_t> offsets;   // where each starts in `names`
  std::vector<const char*> attrs;
  std::string element;                // the current end tag's name
  std::size_t i = 0;
  while (i < n) {
    if (stopped_ || halted_) break;
    if (s[i] != '<') {
      const std::size_t from = i;
      while (i < n && s[i] != '<') {
        if (!PlainText(s[i]) && s[i] != '\t' && s[i] != '\n') return false;
        ++i;
      }
      scanAt_ = base + from;
      // A run of text goes out in one piece, up to the next "<" or the end of the fragment.
      TextThunk(this, text.data() + from, static_cast<int>(i - from));
      continue;
    }
    const std::size_t tag = i;
    if (i + 1 >= n) return false;
    if (s[i + 1] == '/') {
      std::size_t k = i + 2;
      const std::size_t nameAt = k;
      if (k >= n || !NameStart(s[k])) return false;
      while (k < n && NameChar(s[k])) ++k;
      const std::string_view name(text.data() + nameAt, k - nameAt);
      while (k < n && Space(s[k])) ++k;
      // An empty stack means the tag closes an element opened before this fragment, which is
      // refused like a mismatched name.
      if (k >= n || s[k] != '>' || stack.empty() || !SameName(stack.back(), name)) return false;
      stack.pop_back();
      element.assign(name);
      scanAt_ = base + tag;
      EndThunk(this, element.c_str());
      i = k + 1;
      continue;
    }
    // A start tag: its name, then attributes.
    std::size_t k = i + 1;
    if (!NameStart(s[k])) return false;
    while (k < n && NameChar(s[k])) ++k;
    const std::size_t nameLength = k - i - 1;
    names.clear();
    offsets.clear();
    names.append(text.data() + i + 1, nameLength);
    names.push_back('\0');
    offsets.push_back(0);
    bool empty = false;
    while (true) {
      // Remembered to tell whether white space was skipped: in a="1"b="2" the second name starts
      // right at `before` and is refused.
      const std::size_t before = k;
      while (k < n && Space(s[k])) ++k;
      if (k >= n || k - tag > kScanTagBytes) return false;
      if (s[k] == '>') break;
      if (s[k] == '/') {
        if (k + 1 >= n || s[k + 1] != '>') return false;
        empty = true;
        ++k;
        break;
      }
      // An attribute needs white space before it.
      if (k == before || !NameStart(s[k]) || offsets.size() > 2 * kScanAttributes) return false;
      const std::size_t nameAt = k;
      while (k < n && NameChar(s[k])) ++k;
      const std::string_view name(text.data() + nameAt, k - nameAt);
      while (k < n && Space(s[k])) ++k;
      if (k >= n || s[k] != '=') return false;
      ++k;
      while (k < n && Space(s[k])) ++k;
      if (k >= n || (s[k] != '"' && s[k] != '\'')) return false;
      const unsigned char quote = s[k++];
      const std::size_t valueAt = k;
      while (k < n && s[k] != quote) {
        if (!PlainValue(s[k])) return false;
        ++k;
      }
      if (k >= n) return false;
      // Two attributes of one name are an XML error: expat reports it.
      for (std::size_t a = 1; a < offsets.size(); a += 2)
        if (SameName(std::string_view(names.data() + offsets[a], offsets[a + 1] - offsets[a] - 1), name)) return false;
      // Offsets rather than pointers, since appending may move the buffer. The tag <c r="A1">
      // fills `names` with c, r and A1 at offsets 0, 2 and 4; the pointers are taken once it is
      // complete.
      offsets.push_back(names.size());
      names.append(name);
      names.push_back('\0');
      offsets.push_back(names.size());
      names.append(text.data() + valueAt, k - valueAt);
      names.push_back('\0');
      ++k;
    }
    const std::string_view name(names.data(), nameLength);
    // Only a cell may be an empty-element tag: where expat puts the end of any other (a row's
    // end is noted) is left to expat.
    if (empty && !SameName(name, "c")) return false;
    attrs.clear();
    for (std::size_t a = 1; a < offsets.size(); ++a) attrs.push_back(names.data() + offsets[a]);
    attrs.push_back(nullptr);
    scanAt_ = base + tag;
    StartThunk(this, names.data(), attrs.data());
    if (empty) {
      EndThunk(this, names.data());
    } else {
      // Points into `text`, not into `names`, which the next start tag overwrites.
      stack.push_back(std::string_view(text.data() + tag + 1, name.size()));
    }
    i = k + 1;
  }
  // Elements still open are refused unless a handler ended the scan early, when they are to be
  // expected.
  if (!stopped_ && !halted_ && !stack.empty()) return false;
  if (stopped_ || !status_.ok()) unsound_ = true;
  return true;
}

WorkbookStatus XmlPartParser::Parse(ZipArchive& archive, std::string_view part, std::uint64_t cap) {
  part_ = std::string(part);
  status_ = {};
  stopped_ = halted_ = handedOff_ = false;
  depth_ = 0;
  lineBase_ = 0;
  utf8_ = true;
  ZipEntryReader entry(archive, part, cap);
  if (!entry.ok()) return entry.Status();

  Budget budget{0, limits_.parserBytes};
  BudgetScope scope(&budget);
  if (!Create(nullptr)) return {WorkbookError::kTooLarge, part_ + ": 内存不足"};
  XmlPieces pieces(entry);
  std::uint64_t fed = 0;
  WorkbookStatus result;
  while (true) {
    const char* data = nullptr;
    // A count of 0 is fed on as the final call; only then does expat report a part that breaks
    // off.
    const long n = pieces.Next(data);
    if (n < 0) {
      result = pieces.Status();
      break;
    }
    const bool more = FeedRaw(data, static_cast<std::size_t>(n), n == 0);
    // Tested before `more`, which is false after a hand-off too.
    if (handedOff_) {
      // Copied because the next piece invalidates `data`. With fed and n both 262144 and
      // handOffAt_ 262154, it takes the 262134 bytes from data + 10.
      std::string rest(data + (handOffAt_ - fed), static_cast<std::size_t>(fed + static_cast<std::uint64_t>(n) - handOffAt_));
      // Gives the parser's memory back to the budget, which stays in force during TakeOver.
      Free();
      result = TakeOver(pieces, std::move(rest), handOffLine_);
      break;
    }
    if (!more) {
      result = status_;
      break;
    }
    // Offset in the part at which the next piece starts; the hand-off position is measured against
    // it.
    fed += static_cast<std::uint64_t>(n);
    if (n == 0) break;
  }
  Free();
  return result;
}

}  // namespace vorn
