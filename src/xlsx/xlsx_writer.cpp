#include "xlsx/xlsx_writer.h"

#include <unzip.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_file.h"
#include "common/sheet_names.h"
#include "common/text.h"
#include "xlsx/xlsx_pack.h"

namespace vorn {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string SystemText(int e) { return e ? std::string(std::strerror(e)) : std::string(); }

// The user's words for a folder that does not take the temporary file.
std::string CreateProblem(int e) {
  switch (e) {
    case ENOENT: return "保存文件的文件夹不存在";
    case ENOTDIR: return "保存路径中有一部分不是文件夹";
    case EACCES:
    case EPERM: return "没有写入保存文件夹的权限";
    case EROFS: return "保存文件夹所在的磁盘只读";
    case ENOSPC:
    case EDQUOT: return "磁盘空间不足";
    default: return "无法在保存文件夹中创建文件: " + SystemText(e);
  }
}

std::string WriteProblem(int e) {
  switch (e) {
    case ENOSPC:
    case EDQUOT: return "磁盘空间不足, 文件未保存";
    case EFBIG: return "文件超过允许的大小, 文件未保存";
    case EISDIR: return "保存位置是一个文件夹, 文件未保存";
    case EACCES:
    case EPERM: return "没有写入权限, 文件未保存";
    default: return "写入文件失败, 文件未保存" + (e ? ": " + SystemText(e) : std::string());
  }
}

// Lengths of the text in UTF-16 code units when it is valid UTF-8; -1 when it is not.
long long Utf16LengthOfValid(std::string_view text) {
  long long units = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      ++units;
      continue;
    }
    std::size_t len;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return -1;
    if (i + len > n) return -1;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return -1;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return -1;
    i += len;
    units += len == 4 ? 2 : 1;
  }
  return units;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Readers turn _xHHHH_ in a cell's text into the character HHHH (that is how control
// characters are stored). A text that holds such a run itself keeps it by escaping its
// underscore. A NUL byte, which would end the text for the packer, is stored as such a run.
void AppendEscaped(std::string& out, std::string_view text) {
  std::size_t from = 0;
  for (std::size_t i = text.find_first_of(std::string_view("_\0", 2)); i != std::string_view::npos;
       i = text.find_first_of(std::string_view("_\0", 2), i + 1)) {
    if (text[i] == '\0') {
      out.append(text.substr(from, i - from));
      out.append("_x0000_");
      from = i + 1;
    } else if (i + 7 <= text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && IsHex(text[i + 2]) &&
               IsHex(text[i + 3]) && IsHex(text[i + 4]) && IsHex(text[i + 5]) && text[i + 6] == '_') {
      out.append(text.substr(from, i - from));
      out.append("_x005F_");
      from = i + 1;
    }
  }
  out.append(text.substr(from));
}

// The text with invalid bytes as U+FFFD, and its UTF-16 length. Valid text (the usual case)
// is not copied: `repaired` stays empty and `text` is returned.
std::string_view Repaired(std::string_view text, std::string& repaired, long long& units) {
  units = Utf16LengthOfValid(text);
  if (units >= 0) return text;
  std::u16string wide = Utf8ToUtf16(text);
  units = static_cast<long long>(wide.size());
  repaired = Utf16ToUtf8(wide);
  return repaired;
}

std::string LibraryProblem(lxw_error e, int sysErrno) {
  switch (e) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return "内存不足, 文件未保存";
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE: return WriteProblem(sysErrno);
    case LXW_ERROR_ZIP_BAD_ZIP_FILE: return "文件超过4GB, 无法保存为.xlsx";
    default: return std::string("无法生成.xlsx文件 (") + lxw_strerror(e) + ")";
  }
}

// Copies the packed file into the file that replaces the target.
bool CopyInto(int from, int to, int& sysErrno) {
  off_t offset = 0;
  struct stat st;
  if (::fstat(from, &st) != 0) return sysErrno = errno, false;
  off_t left = st.st_size;
  bool kernelCopy = true;
  while (left > 0) {
    if (kernelCopy) {
      const ssize_t n = ::copy_file_range(from, &offset, to, nullptr, static_cast<std::size_t>(left), 0);
      if (n > 0) {
        left -= n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // Some file systems and kernels cannot copy between these files; plain reads can.
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        kernelCopy = false;
        continue;
      }
      return sysErrno = n < 0 ? errno : EIO, false;
    }
    char buffer[1 << 16];
    const ssize_t n = ::pread(from, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return sysErrno = n < 0 ? errno : EIO, false;
    if (!WriteAllToFd(to, buffer, static_cast<std::size_t>(n))) return sysErrno = errno ? errno : EIO, false;
    offset += n;
    left -= n;
  }
  return true;
}

std::uint64_t Count(std::string_view text, std::string_view what) {
  std::uint64_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The packer does not notice when a write to its own temporary files fails (a full disk):
// it then packs a cut sheet and reports success. So the packed file is read back before it
// replaces anything: every sheet must inflate with a sound checksum, end as a sheet ends and
// hold exactly the cells that were written.
constexpr std::string_view kCellTag = "<c r=\"";
constexpr std::string_view kSheetEnd = "</worksheet>";

std::string SheetPart(std::size_t i) { return "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml"; }

bool VerifyPacked(const std::string& zipPath, const std::vector<std::uint64_t>& cells) {
  unzFile zip = unzOpen64(zipPath.c_str());
  if (!zip) return false;
  bool sound = true;
  std::vector<char> buffer(1 << 18);
  constexpr std::string_view kCell = kCellTag, kEnd = kSheetEnd;
  for (std::size_t i = 0; sound && i < cells.size(); ++i) {
    const std::string name = SheetPart(i);
    if (unzLocateFile(zip, name.c_str(), 1) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK) {
      sound = false;
      break;
    }
    std::uint64_t found = 0;
    // The bytes kept from the previous piece: a tag may straddle two pieces.
    std::string tail;
    std::string window;
    for (;;) {
      const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
      if (n < 0) {
        sound = false;
        break;
      }
      if (n == 0) break;
      window.assign(tail);
      window.append(buffer.data(), static_cast<std::size_t>(n));
      // Tags inside the kept bytes were counted with the previous piece.
      found += Count(window, kCell) - Count(tail, kCell);
      tail.assign(window, window.size() - std::min(window.size(), kEnd.size()));
    }
    if (unzCloseCurrentFile(zip) != UNZ_OK) sound = false;
    if (sound && (found != cells[i] || tail != kEnd)) sound = false;
  }
  unzClose(zip);
  return sound;
}

// The same judgement from what went into each sheet on its way to the packer's deflater
// (the packed file is then not read back). Unknown when the packer's parts did not pass
// through the hook.
enum class Seen { kSound, kCut, kUnknown };
Seen VerifySeen(const std::vector<PackedPart>& parts, const std::vector<std::uint64_t>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::string name = SheetPart(i);
    auto it = std::find_if(parts.begin(), parts.end(), [&](const PackedPart& p) { return p.name == name; });
    if (it == parts.end()) return Seen::kUnknown;
    if (it->matches != cells[i] || it->tail != kSheetEnd) return Seen::kCut;
  }
  return Seen::kSound;
}

}  // namespace

static_assert(kXlsxMaxSheetNameLength == kMaxSheetNameLength);

XlsxWorkbookSink::XlsxWorkbookSink(std::string path) : path_(std::move(path)) {
  if (path_.empty() || path_.back() == '/') {
    Fail("没有给出文件名", EINVAL);
    return;
  }
  const std::string folder = FolderOf(path_);
  std::string pattern = folder + "/.vorn-xlsx-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    const int e = errno;
    Fail(CreateProblem(e), e);
    return;
  }
  ::close(fd);
  temp_ = name.data();
  const char* tmp = std::getenv("TMPDIR");
  tmpdir_ = tmp && *tmp ? std::string(tmp) : folder;
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tmpdir_.data();
  options.use_zip64 = LXW_FALSE;
  book_ = workbook_new_opt(temp_.c_str(), &options);
  if (!book_) Fail("内存不足, 无法创建工作簿", ENOMEM);
}

XlsxWorkbookSink::~XlsxWorkbookSink() { Discard(); }

void XlsxWorkbookSink::Discard() {
  if (book_) {
    lxw_workbook_free(book_);
    book_ = nullptr;
    sheet_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

bool XlsxWorkbookSink::Fail(std::string reason, int errnoValue) {
  if (error_.empty()) {
    error_ = std::move(reason);
    errno_ = errnoValue ? errnoValue : EIO;
  }
  return false;
}

bool XlsxWorkbookSink::AddSheet(std::string_view utf8Name) {
  if (!error_.empty()) return false;
  if (finished_) return Fail("工作簿已写完", EINVAL);
  long long units = 0;
  std::string repaired;
  const std::string name(Repaired(utf8Name, repaired, units));
  std::string problem = SheetNameProblem(name, names_);
  if (!problem.empty()) return Fail(std::move(problem), EINVAL);
  lxw_worksheet* sheet = workbook_add_worksheet(book_, name.c_str());
  if (!sheet) return Fail("无法添加工作表: " + name, EINVAL);
  names_.push_back(name);
  cells_.push_back(0);
  sheet_ = sheet;
  order_.Restart();
  return true;
}

bool XlsxWorkbookSink::PlaceCell(std::uint32_t row, std::uint32_t column) {
  if (!error_.empty()) return false;
  if (finished_) return Fail("工作簿已写完", EINVAL);
  if (!sheet_) return Fail("写入单元格之前没有添加工作表", EINVAL);
  if (row >= kXlsxMaxRows || column >= kXlsxMaxColumns)
    return Fail("超出工作表范围: 一个工作表最多1048576行、16384列", EINVAL);
  if (std::string problem = order_.Place(row, column); !problem.empty()) return Fail(std::move(problem), EINVAL);
  return true;
}

bool XlsxWorkbookSink::WriteNumber(std::uint32_t row, std::uint32_t column, double value) {
  if (!PlaceCell(row, column)) return false;
  if (!std::isfinite(value)) return Fail("数值无效(无穷大或非数)", EINVAL);
  const lxw_error e = worksheet_write_number(sheet_, row, static_cast<lxw_col_t>(column), value, nullptr);
  if (e != LXW_NO_ERROR) return Fail(LibraryProblem(e, errno), errno);
  ++cells_.back();
  return true;
}

bool XlsxWorkbookSink::WriteText(std::uint32_t row, std::uint32_t column, std::string_view utf8) {
  if (!PlaceCell(row, column)) return false;
  if (utf8.empty()) return true;
  // A UTF-8 byte is at least a third of a UTF-16 unit (an invalid one becomes a whole unit),
  // so a text this long cannot fit, and is refused before it is read through.
  long long units = utf8.size() > 3 * kXlsxMaxTextLength ? -1 : 0;
  std::string repaired;
  const std::string_view text = units < 0 ? utf8 : Repaired(utf8, repaired, units);
  if (units < 0 || units > static_cast<long long>(kXlsxMaxTextLength))
    return Fail("第" + std::to_string(row + 1) + "行第" + std::to_string(column + 1) +
                    "列的文本超过32767个字符, 单元格放不下",
                EINVAL);
  scratch_.clear();
  AppendEscaped(scratch_, text);
  const lxw_error e =
      worksheet_write_string(sheet_, row, static_cast<lxw_col_t>(column), scratch_.c_str(), nullptr);
  if (e != LXW_NO_ERROR) return Fail(LibraryProblem(e, errno), errno);
  ++cells_.back();
  return true;
}

bool XlsxWorkbookSink::Finish() {
  if (error_.empty() && finished_) Fail("工作簿已写完", EINVAL);
  if (error_.empty() && names_.empty()) Fail("工作簿没有工作表", EINVAL);
  finished_ = true;
  if (!error_.empty()) {
    Discard();
    errno = errno_;
    return false;
  }
  errno = 0;
  lxw_error packed;
  int packErrno;
  Seen seen;
  {
    PackScope pack(kXlsxPackLevel, std::string(kCellTag), kSheetEnd.size());
    packed = workbook_close(book_);
    packErrno = errno;
    seen = VerifySeen(pack.Parts(), cells_);
  }
  book_ = nullptr;
  sheet_ = nullptr;
  if (packed != LXW_NO_ERROR) {
    Fail(LibraryProblem(packed, packErrno), packErrno);
    Discard();
    errno = errno_;
    return false;
  }
  if (seen == Seen::kCut || (seen == Seen::kUnknown && !VerifyPacked(temp_, cells_))) {
    Fail("生成文件时写入临时文件失败(可能是磁盘已满), 文件未保存", EIO);
    Discard();
    errno = errno_;
    return false;
  }
  const int from = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) {
    const int e = errno;
    Fail(WriteProblem(e), e);
    Discard();
    errno = errno_;
    return false;
  }
  int copyErrno = 0;
  SaveResult result;
  const bool saved =
      WriteFileAtomically(path_, [&](int to) { return CopyInto(from, to, copyErrno); }, &result);
  const int saveErrno = copyErrno ? copyErrno : result.failure.error;
  ::close(from);
  if (!saved) {
    if (saveErrno == EISDIR)
      Fail("保存位置是一个文件夹, 文件未保存", saveErrno);
    else if (result.error == SaveError::CannotCreate)
      Fail(CreateProblem(saveErrno) + ", 文件未保存", saveErrno);
    else if (result.failure.cause == SaveCause::kReadOnlyFile)
      Fail("文件是只读的, 文件未保存", EACCES);
    else
      Fail(WriteProblem(saveErrno), saveErrno);
  }
  Discard();
  if (!saved) errno = errno_;
  return saved;
}

}  // namespace vorn
