#include "csv/text_decoders.h"

#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn::text_detail {

namespace {

// Skips ASCII 16 bytes at a time; answer sheets are almost all ASCII.
inline std::size_t SkipAscii(const unsigned char* p, std::size_t i, std::size_t size) {
#if defined(__SSE2__)
  while (i + 16 <= size) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int mask = _mm_movemask_epi8(v);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  while (i < size && p[i] < 0x80) ++i;
  return i;
}

std::string ByteText(unsigned char b) {
  char s[8];
  std::snprintf(s, sizeof s, "0x%02X", b);
  return s;
}

inline void PutUtf8(char* out, std::size_t& o, char32_t cp) {
  if (cp < 0x80) {
    out[o++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    out[o++] = static_cast<char>(0xC0 | (cp >> 6));
    out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out[o++] = static_cast<char>(0xE0 | (cp >> 12));
    out[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out[o++] = static_cast<char>(0xF0 | (cp >> 18));
    out[o++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-8 input: read straight into the caller's buffer and checked there. Up to three bytes of
// a sequence cut by the block's end wait in `pending_` for the next block. Without a
// byte-order mark the encoding is open until the first byte that is not ASCII; if that byte
// and the bytes after it are not UTF-8, the rest of the file goes to a GB18030 decoder.
class Utf8Input final : public Utf8Stream {
 public:
  Utf8Input(ByteInput& input, std::size_t blockSize, bool mayBeGb18030)
      : input_(input), blockSize_(blockSize), undecided_(mayBeGb18030) {}

  std::size_t Fill(char* out, std::size_t cap) override {
    if (gb_) {
      const std::size_t n = gb_->Fill(out, cap);
      if (n == 0) failure_ = gb_->Failure();
      return n;
    }
    if (!failure_.ok() || done_) return 0;
    for (;;) {
      std::memcpy(out, pending_, pendingSize_);
      const std::size_t want = std::min(cap - pendingSize_, blockSize_);
      const std::uint64_t blockStart = offset_;  // of out[pendingSize_]
      const long long n = input_.Read(out + pendingSize_, want, &failure_);
      if (n < 0) return 0;
      offset_ += static_cast<std::uint64_t>(n);
      const std::size_t total = pendingSize_ + static_cast<std::size_t>(n);
      if (n == 0) {
        done_ = true;
        if (pendingSize_ > 0) Fail(WorkbookError::kDamaged, "文件末尾的UTF-8字符不完整");
        return 0;
      }
      if (undecided_) {
        // Nothing is pending while every byte so far was ASCII.
        const auto* bytes = reinterpret_cast<const unsigned char*>(out);
        const std::size_t k = SkipAscii(bytes, 0, total);
        if (k == total) return total;
        undecided_ = false;
        bool utf8 = false;
        if (!LooksUtf8(blockStart + k, &utf8)) return 0;
        if (!utf8) {
          if (!input_.Seek(blockStart + k, &failure_)) return 0;
          gb_ = MakeUtf8Stream(TextEncoding::kGb18030, input_, blockSize_);
          return k > 0 ? k : Fill(out, cap);
        }
      }
      const Utf8Check check = CheckUtf8(reinterpret_cast<const unsigned char*>(out), total);
      if (check.invalid) {
        Fail(WorkbookError::kDamaged,
             "无效的UTF-8字节 " + ByteText(static_cast<unsigned char>(out[check.valid])));
        pendingSize_ = 0;
        return check.valid;
      }
      pendingSize_ = total - check.valid;
      std::memcpy(pending_, out + check.valid, pendingSize_);
      if (check.valid > 0) return check.valid;
    }
  }

 private:
  // Whether every byte from `offset` to the end of the file belongs to a whole UTF-8
  // sequence. The whole rest is checked, not a sample: a GB18030 file whose first lines
  // happen to be valid UTF-8 must not be read as UTF-8 and then fail half-way.
  bool LooksUtf8(std::uint64_t offset, bool* utf8) {
    std::vector<char> buf(kEncodingLookahead + 4);
    std::size_t carry = 0;
    for (;;) {
      const long long r = input_.ReadAt(offset, buf.data() + carry, buf.size() - carry, &failure_);
      if (r < 0) return false;
      const std::size_t n = carry + static_cast<std::size_t>(r);
      const Utf8Check check = CheckUtf8(reinterpret_cast<const unsigned char*>(buf.data()), n);
      if (check.invalid || (r == 0 && check.valid != n)) {
        *utf8 = false;
        return true;
      }
      if (r == 0) break;
      offset += static_cast<std::uint64_t>(r);
      carry = n - check.valid;  // a sequence cut by the block's end, at most three bytes
      std::memmove(buf.data(), buf.data() + check.valid, carry);
    }
    *utf8 = true;
    return true;
  }

  ByteInput& input_;
  std::size_t blockSize_;
  bool undecided_;
  std::uint64_t offset_ = 0;
  char pending_[4];
  std::size_t pendingSize_ = 0;
  bool done_ = false;
  std::unique_ptr<Utf8Stream> gb_;
};

// The decoders below read raw blocks of their own and write UTF-8 into the caller's buffer.
class RawBlocks {
 public:
  RawBlocks(ByteInput& input, std::size_t blockSize) : input_(input), raw_(blockSize + 8) {}

  const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(raw_.data()); }
  std::size_t pos = 0, end = 0;
  bool eof = false;

  // Keeps the unread bytes and appends the next block; false on a read failure.
  bool More(WorkbookStatus* failure) {
    std::memmove(raw_.data(), raw_.data() + pos, end - pos);
    end -= pos;
    pos = 0;
    const long long n = input_.Read(raw_.data() + end, raw_.size() - end, failure);
    if (n < 0) return false;
    if (n == 0) eof = true;
    end += static_cast<std::size_t>(n);
    return true;
  }

 private:
  ByteInput& input_;
  std::vector<char> raw_;
};

class Utf16Input final : public Utf8Stream {
 public:
  Utf16Input(ByteInput& input, std::size_t blockSize, bool littleEndian)
      : raw_(input, blockSize), little_(littleEndian) {}

  std::size_t Fill(char* out, std::size_t cap) override {
    if (!failure_.ok()) return 0;
    std::size_t o = 0;
    for (;;) {
      const unsigned char* r = raw_.data();
      while (raw_.pos + 2 <= raw_.end && o + 4 <= cap) {
        const char32_t u = Unit(r + raw_.pos);
        if (u < 0x80) {
          out[o++] = static_cast<char>(u);
          raw_.pos += 2;
          continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
          if (raw_.pos + 4 > raw_.end) break;
          const char32_t low = Unit(r + raw_.pos + 2);
          if (low < 0xDC00 || low > 0xDFFF) {
            Fail(WorkbookError::kDamaged, "UTF-16高位代理项后没有低位代理项");
            return o;
          }
          PutUtf8(out, o, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          raw_.pos += 4;
          continue;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) {
          Fail(WorkbookError::kDamaged, "UTF-16低位代理项前没有高位代理项");
          return o;
        }
        PutUtf8(out, o, u);
        raw_.pos += 2;
      }
      if (o > 0) return o;
      if (raw_.eof) {
        if (raw_.pos < raw_.end)
          Fail(WorkbookError::kDamaged, raw_.end - raw_.pos == 1 || raw_.end - raw_.pos == 3
                                            ? "UTF-16文件的字节数为奇数"
                                            : "UTF-16文件末尾的高位代理项没有低位代理项");
        return 0;
      }
      if (!raw_.More(&failure_)) return 0;
    }
  }

 private:
  char32_t Unit(const unsigned char* p) const {
    return little_ ? static_cast<char32_t>(p[0] | (p[1] << 8)) : static_cast<char32_t>((p[0] << 8) | p[1]);
  }
  RawBlocks raw_;
  bool little_;
};

// GB18030 (and so GBK and GB2312). Vorn finds the characters' bounds itself and hands runs of
// multi-byte characters to iconv; the single byte 0x80 is the euro sign, as spreadsheet
// programs write it in GBK files.
class Gb18030Input final : public Utf8Stream {
 public:
  Gb18030Input(ByteInput& input, std::size_t blockSize) : raw_(input, blockSize) {
    cd_ = iconv_open("UTF-8", "GB18030");
    if (cd_ == reinterpret_cast<iconv_t>(-1)) Fail(WorkbookError::kCannotRead, "系统不支持GB18030编码转换");
  }
  ~Gb18030Input() override {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }

  std::size_t Fill(char* out, std::size_t cap) override {
    if (!failure_.ok()) return 0;
    std::size_t o = 0;
    for (;;) {
      const unsigned char* r = raw_.data();
      bool needMore = false;
      while (raw_.pos < raw_.end && o + 4 <= cap) {
        const unsigned char b = r[raw_.pos];
        if (b < 0x80) {
          out[o++] = static_cast<char>(b);
          ++raw_.pos;
          continue;
        }
        if (b == 0x80) {
          PutUtf8(out, o, 0x20AC);
          ++raw_.pos;
          continue;
        }
        // A run of whole multi-byte characters, converted in one call.
        std::size_t q = raw_.pos;
        int len = 0;
        while (q < raw_.end && (len = Length(r + q, raw_.end - q)) > 1) q += static_cast<std::size_t>(len);
        if (q == raw_.pos) {
          if (len == 0 && !raw_.eof) {
            needMore = true;
            break;
          }
          Fail(WorkbookError::kDamaged, len == 0 ? "文件末尾的GB18030字符不完整"
                                                 : "无效的GB18030字节 " + ByteText(b));
          return o;
        }
        char* in = const_cast<char*>(reinterpret_cast<const char*>(r + raw_.pos));
        std::size_t inLeft = q - raw_.pos;
        char* dst = out + o;
        std::size_t outLeft = cap - o;
        const std::size_t rc = iconv(cd_, &in, &inLeft, &dst, &outLeft);
        const int err = errno;
        raw_.pos = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(in) - r);
        o = static_cast<std::size_t>(dst - out);
        if (rc == static_cast<std::size_t>(-1) && err == E2BIG) break;
        if (rc == static_cast<std::size_t>(-1)) {
          Fail(WorkbookError::kDamaged, "无法转换的GB18030字节 " + ByteText(r[raw_.pos]));
          return o;
        }
      }
      if (o > 0) return o;
      if (!needMore && raw_.pos < raw_.end) return o;  // no room; cannot happen with cap >= 16
      if (raw_.eof && raw_.pos == raw_.end) return 0;
      if (!raw_.More(&failure_)) return 0;
    }
  }

 private:
  // Length of the character at p: 2 or 4 for a well-formed multi-byte character, 0 when the
  // data ends inside it, -1 when the bytes cannot form one (1 is never returned here).
  static int Length(const unsigned char* p, std::size_t n) {
    if (p[0] < 0x81 || p[0] == 0xFF) return -1;
    if (n < 2) return 0;
    const unsigned char b2 = p[1];
    if (b2 >= 0x30 && b2 <= 0x39) {
      if (n < 3) return 0;
      if (p[2] < 0x81 || p[2] == 0xFF) return -1;
      if (n < 4) return 0;
      return p[3] >= 0x30 && p[3] <= 0x39 ? 4 : -1;
    }
    return (b2 >= 0x40 && b2 <= 0x7E) || (b2 >= 0x80 && b2 <= 0xFE) ? 2 : -1;
  }

  RawBlocks raw_;
  iconv_t cd_;
};

}  // namespace

Utf8Check CheckUtf8(const unsigned char* p, std::size_t size) {
  std::size_t i = 0;
  for (;;) {
    i = SkipAscii(p, i, size);
    if (i >= size) return {size, false};
    const unsigned char b = p[i];
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return {i, true};
    }
    const std::size_t avail = size - i;
    if (avail >= 2 && (p[i + 1] < lo || p[i + 1] > hi)) return {i, true};
    for (std::size_t k = 2; k < len && k < avail; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return {i, true};
    if (avail < len) return {i, false};
    i += len;
  }
}

FileInput::~FileInput() { ::close(fd_); }

bool FileInput::Seek(std::uint64_t offset, WorkbookStatus* status) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset)) return true;
  status->error = WorkbookError::kCannotRead;
  status->detail = std::strerror(errno);
  return false;
}

long long FileInput::ReadAt(std::uint64_t offset, char* dst, std::size_t n, WorkbookStatus* status) {
  for (;;) {
    const ssize_t r = ::pread(fd_, dst, n, static_cast<off_t>(offset));
    if (r >= 0) return r;
    if (errno == EINTR) continue;
    status->error = WorkbookError::kCannotRead;
    status->detail = std::strerror(errno);
    return -1;
  }
}

long long FileInput::Read(char* dst, std::size_t n, WorkbookStatus* status) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd_, dst + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      status->error = WorkbookError::kCannotRead;
      status->detail = std::strerror(errno);
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long long>(got);
}

long long MemoryInput::ReadAt(std::uint64_t offset, char* dst, std::size_t n, WorkbookStatus*) {
  if (offset >= bytes_.size()) return 0;
  const std::size_t k = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(offset));
  std::memcpy(dst, bytes_.data() + offset, k);
  return static_cast<long long>(k);
}

long long MemoryInput::Read(char* dst, std::size_t n, WorkbookStatus*) {
  const std::size_t k = std::min(n, bytes_.size() - pos_);
  std::memcpy(dst, bytes_.data() + pos_, k);
  pos_ += k;
  return static_cast<long long>(k);
}

std::unique_ptr<Utf8Stream> MakeUtf8Stream(TextEncoding encoding, ByteInput& input, std::size_t blockSize) {
  switch (encoding) {
    case TextEncoding::kUtf8: return std::make_unique<Utf8Input>(input, blockSize, false);
    case TextEncoding::kUtf8OrGb18030: return std::make_unique<Utf8Input>(input, blockSize, true);
    case TextEncoding::kUtf16Le: return std::make_unique<Utf16Input>(input, blockSize, true);
    case TextEncoding::kUtf16Be: return std::make_unique<Utf16Input>(input, blockSize, false);
    case TextEncoding::kGb18030: return std::make_unique<Gb18030Input>(input, blockSize);
  }
  return nullptr;
}

}  // namespace vorn::text_detail
