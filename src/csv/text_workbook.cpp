#include "csv/text_workbook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/text.h"
#include "csv/text_decoders.h"

namespace vorn {

namespace {

using text_detail::ByteInput;
using text_detail::TextEncoding;
using text_detail::Utf8Stream;

// A field's bytes in the file are at most four per character (a four-byte sequence, "" for a
// quote, CR LF for a line break) plus its two quotes, so a field still open after this many
// bytes is too long whatever follows.
constexpr std::size_t kMaxFieldBytes = 4 * kTextMaxFieldChars + 16;

std::string RowText(std::uint64_t row) { return "第" + std::to_string(row + 1) + "行"; }

// Splits checked UTF-8 text into fields and hands them to the visitor. The text sits in one
// window: the unfinished field is moved to its front and the next block is appended, and a
// field cut by the window's end is scanned again from its start once more text is in. A NUL
// byte after the text stops every scan at the window's end without a bounds check.
class FieldSplitter {
 public:
  FieldSplitter(Utf8Stream& in, SheetVisitor& visitor, char separator, std::size_t blockSize)
      : in_(in), visitor_(visitor), separator_(separator) {
    window_.resize(kMaxFieldBytes + std::max<std::size_t>(blockSize, 16) + 1);
  }

  WorkbookStatus Run() {
    std::size_t pos = 0;
    if (!Refill(pos)) return status_;
    if (separator_ == 0) {
      while (!eof_ && end_ < kMaxFieldBytes && !FirstRecordEnds())
        if (!Refill(pos)) return status_;
      separator_ = Sniff();
    }
    std::memset(stop_, 0, sizeof stop_);
    stop_[static_cast<unsigned char>(separator_)] = stop_[unsigned{'\r'}] = stop_[unsigned{'\n'}] = stop_[0] = true;
    std::memset(quotedStop_, 0, sizeof quotedStop_);
    quotedStop_[unsigned{'"'}] = quotedStop_[unsigned{'\r'}] = quotedStop_[0] = true;

    // The hot loop keeps its position, row and column in locals: the visitor's call cannot
    // touch them, so they stay in registers. The members follow before anything that reports.
    const char* const w = window_.data();
    const char* p = w;
    const char* e = w + end_;
    std::uint64_t row = 0, column = 0;
    bool skipLf = false;
    const char separator = separator_;
    auto more = [&] {
      row_ = row, column_ = column;
      std::size_t at = static_cast<std::size_t>(p - w);
      const bool ok = More(at);
      p = w + at, e = w + end_;
      return ok;
    };
    auto fail = [&](WorkbookStatus (FieldSplitter::*report)()) {
      row_ = row, column_ = column;
      return (this->*report)();
    };
    for (;;) {
      if (skipLf) [[unlikely]] {
        if (p == e && !eof_) {
          if (!more()) return status_;
          continue;
        }
        skipLf = false;
        if (p < e && *p == '\n') {
          ++p;
          continue;
        }
      }
      std::string_view field;
      char end;  // the separator or line end after the field, 0 at the end of the text
      if (*p != '"') [[likely]] {
        const char* q = p;
        while (!stop_[static_cast<unsigned char>(*q)]) ++q;
        end = *q;
        if (end == 0) [[unlikely]] {
          if (q < e) return fail(&FieldSplitter::Nul);
          if (!eof_) {
            if (!more()) return status_;
            continue;
          }
          if (q == p && column == 0) return status_;  // the last line end adds no row
        }
        field = std::string_view(p, static_cast<std::size_t>(q - p));
        p = q + 1;
      } else {
        const char* after;
        const Scan scan = ScanQuoted(p, e, &field, &after);
        if (scan == Scan::kNul) return fail(&FieldSplitter::Nul);
        if (scan == Scan::kMore) {
          if (!more()) return status_;
          continue;
        }
        end = after == e ? 0 : *after;
        p = after + 1;
      }
      if (!field.empty()) {
        if (row >= kTextMaxRows || column >= kTextMaxColumns || field.size() > kTextMaxFieldChars) [[unlikely]] {
          row_ = row, column_ = column;
          if (!Admit(field)) return status_;
        }
        if (!visitor_.OnText(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column), field,
                             CellKind::kText)) [[unlikely]] {
          Fail(WorkbookError::kCancelled, {});
          return status_;
        }
      }
      if (end == separator) [[likely]] {
        ++column;
        continue;
      }
      if (end == 0) return status_;
      ++row;
      column = 0;
      skipLf = end == '\r';
    }
  }

 private:
  enum class Scan { kDone, kMore, kNul };

  // A field that starts with a quote, at p. kMore when the window ends before the field does.
  Scan ScanQuoted(const char* p, const char* e, std::string_view* field, const char** after) {
    const char* s = p + 1;  // start of the text not yet copied
    const char* q = s;
    bool copied = false;
    scratch_.clear();
    for (;;) {
      while (!quotedStop_[static_cast<unsigned char>(*q)]) ++q;
      if (q == e) {
        if (!eof_) return Scan::kMore;
        break;  // open to the end of the file
      }
      if (*q == 0) return Scan::kNul;
      if (q + 1 == e && !eof_) return Scan::kMore;
      if (*q == '\r') {
        if (q[1] == '\n') {
          scratch_.append(s, q);
          scratch_.push_back('\n');
          copied = true;
          s = q = q + 2;
        } else {
          ++q;
        }
        continue;
      }
      if (q[1] == '"') {
        scratch_.append(s, q + 1);
        copied = true;
        s = q = q + 2;
        continue;
      }
      // The closing quote; anything up to the separator stays with the field.
      const char* t = q + 1;
      const char* u = t;
      while (!stop_[static_cast<unsigned char>(*u)]) ++u;
      if (u == e && !eof_) return Scan::kMore;
      if (u < e && *u == 0) return Scan::kNul;
      if (copied || u > t) {
        scratch_.append(s, q);
        scratch_.append(t, u);
        *field = scratch_;
      } else {
        *field = std::string_view(s, static_cast<std::size_t>(q - s));
      }
      *after = u;
      return Scan::kDone;
    }
    if (copied) {
      scratch_.append(s, q);
      *field = scratch_;
    } else {
      *field = std::string_view(s, static_cast<std::size_t>(q - s));
    }
    *after = e;
    return Scan::kDone;
  }

  // A field that may lie past a limit: false with the error set when it does (a long text may
  // still hold few enough characters).
  bool Admit(std::string_view field) {
    if (row_ >= kTextMaxRows)
      return Fail(WorkbookError::kTooLarge, "超过" + std::to_string(kTextMaxRows) + "行");
    if (column_ >= kTextMaxColumns)
      return Fail(WorkbookError::kTooLarge, RowText(row_) + "超过" + std::to_string(kTextMaxColumns) + "列");
    if (CodePointCount(field) > kTextMaxFieldChars) return FieldTooLong();
    return true;
  }

  bool FieldTooLong() {
    return Fail(WorkbookError::kTooLarge, RowText(row_) + "第" + std::to_string(column_ + 1) + "列的字段超过" +
                                              std::to_string(kTextMaxFieldChars) + "个字符(引号是否未闭合?)");
  }

  // The field at pos runs past the window: more text, unless it is already too long.
  bool More(std::size_t& pos) {
    if (end_ - pos > kMaxFieldBytes) return FieldTooLong();
    return Refill(pos);
  }

  // Moves [pos, end) to the front and appends what the stream gives. At the end of the text
  // eof_ is set; a stream failure ends the read with its cause and the line it is on.
  bool Refill(std::size_t& pos) {
    char* w = window_.data();
    const std::size_t tail = end_ - pos;
    std::memmove(w, w + pos, tail);
    pos = 0;
    end_ = tail;
    const std::size_t n = in_.Fill(w + tail, window_.size() - 1 - tail);
    end_ += n;
    w[end_] = '\0';
    if (n == 0) {
      if (!in_.Failure().ok()) {
        status_ = in_.Failure();
        if (status_.error == WorkbookError::kDamaged) status_.detail = RowText(row_) + ": " + status_.detail;
        return false;
      }
      eof_ = true;
    }
    return true;
  }

  bool FirstRecordEnds() const {
    bool quoted = false;
    for (std::size_t i = 0; i < end_; ++i) {
      const char c = window_[i];
      if (c == '"') quoted = !quoted;
      else if (!quoted && (c == '\n' || c == '\r')) return true;
    }
    return false;
  }

  char Sniff() const {
    bool quoted = false, tab = false, comma = false;
    for (std::size_t i = 0; i < end_; ++i) {
      const char c = window_[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted) {
        if (c == '\n' || c == '\r') break;
        tab |= c == '\t';
        comma |= c == ',';
      }
    }
    return tab && !comma ? '\t' : ',';
  }

  WorkbookStatus Nul() {
    Fail(WorkbookError::kDamaged, RowText(row_) + "有空字符(NUL), 不是文本文件?");
    return status_;
  }

  bool Fail(WorkbookError error, std::string detail) {
    status_.error = error;
    status_.detail = std::move(detail);
    return false;
  }

  Utf8Stream& in_;
  SheetVisitor& visitor_;
  char separator_;
  std::vector<char> window_;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::uint64_t row_ = 0, column_ = 0;
  std::string scratch_;
  bool stop_[256];
  bool quotedStop_[256];
  WorkbookStatus status_;
};

// Reads n bytes from the start (fewer at the end of the input); -1 on failure.
long long ReadPrefix(ByteInput& input, char* dst, std::size_t n, WorkbookStatus* status) {
  std::size_t got = 0;
  while (got < n) {
    const long long r = input.Read(dst + got, n - got, status);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long long>(got);
}

class TextWorkbook final : public WorkbookSource {
 public:
  TextWorkbook(std::unique_ptr<ByteInput> input, std::string name, char separator, std::size_t blockSize)
      : input_(std::move(input)), name_(std::move(name)), separator_(separator),
        blockSize_(std::max<std::size_t>(blockSize, 1)) {}

  std::size_t SheetCount() const override { return 1; }
  std::string SheetName(std::size_t index) const override { return index == 0 ? name_ : std::string(); }

  WorkbookStatus ReadSheet(std::size_t index, SheetVisitor& visitor) override {
    WorkbookStatus status;
    if (index != 0) {
      status.error = WorkbookError::kCannotRead;
      status.detail = "文本文件只有一张工作表";
      return status;
    }
    unsigned char head[3] = {0, 0, 0};
    if (!input_->Rewind(&status)) return status;
    const long long n = ReadPrefix(*input_, reinterpret_cast<char*>(head), 3, &status);
    if (n < 0) return status;
    TextEncoding encoding = TextEncoding::kUtf8;
    std::size_t bom = 0;
    if (n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
      bom = 3;
    } else if (n >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
      encoding = TextEncoding::kUtf16Le, bom = 2;
    } else if (n >= 2 && head[0] == 0xFE && head[1] == 0xFF) {
      encoding = TextEncoding::kUtf16Be, bom = 2;
    } else {
      encoding = TextEncoding::kUtf8OrGb18030;
    }
    if (!input_->Seek(bom, &status)) return status;
    const std::unique_ptr<Utf8Stream> text = text_detail::MakeUtf8Stream(encoding, *input_, blockSize_);
    return FieldSplitter(*text, visitor, separator_, blockSize_).Run();
  }

 private:
  std::unique_ptr<ByteInput> input_;
  std::string name_;
  char separator_;
  std::size_t blockSize_;
};

}  // namespace

char TextSeparatorForPath(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (base.size() > 4 && EqualsIgnoreAsciiCase(base.substr(base.size() - 4), ".csv")) return ',';
  if (base.size() > 4 && EqualsIgnoreAsciiCase(base.substr(base.size() - 4), ".txt")) return '\t';
  return 0;
}

std::unique_ptr<WorkbookSource> OpenTextWorkbook(const std::string& path, WorkbookStatus* status,
                                                 std::size_t blockSize) {
  *status = {};
  // Without O_NONBLOCK, opening a named pipe would wait for a writer; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    status->error = err == ENOENT || err == ENOTDIR ? WorkbookError::kNotFound
                    : err == EACCES || err == EPERM ? WorkbookError::kNoReadPermission
                    : err == EISDIR                 ? WorkbookError::kIsDirectory
                                                    : WorkbookError::kCannotRead;
    status->detail = std::strerror(err);
    return nullptr;
  }
  struct stat st;
  const bool statted = ::fstat(fd, &st) == 0;
  if (!statted || !S_ISREG(st.st_mode)) {
    const bool dir = statted && S_ISDIR(st.st_mode);
    const int err = errno;
    ::close(fd);
    status->error = dir ? WorkbookError::kIsDirectory : WorkbookError::kCannotRead;
    status->detail = dir ? "" : statted ? "不是普通文件" : std::strerror(err);
    return nullptr;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // The sheet's name must be UTF-8 even when the file's name is not.
  const std::string stem = std::filesystem::path(path).stem().string();
  return std::make_unique<TextWorkbook>(std::make_unique<text_detail::FileInput>(fd), Utf16ToUtf8(Utf8ToUtf16(stem)),
                                        TextSeparatorForPath(path), blockSize);
}

std::unique_ptr<WorkbookSource> OpenTextWorkbookBytes(std::string bytes, std::string sheetName, char separator,
                                                      WorkbookStatus* status, std::size_t blockSize) {
  *status = {};
  return std::make_unique<TextWorkbook>(std::make_unique<text_detail::MemoryInput>(std::move(bytes)),
                                        std::move(sheetName), separator, blockSize);
}

}  // namespace vorn
