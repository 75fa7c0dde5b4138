// vorn-cli dump FILE: every sheet and every non-empty cell of a workbook (.xls, .xlsx, or a
// CSV or tab-separated text file) as tab-separated lines, for inspection and scripts.
//
//   sheet<TAB>INDEX<TAB>NAME<TAB>ROWS<TAB>COLS
//   ROW<TAB>COL<TAB>KIND<TAB>VALUE        KIND: int, real, text (narrow), wtext (wide)

#include <algorithm>
#include <charconv>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/verbs.h"
#include "common/text.h"
#include "common/file_probe.h"
#include "exam/workbook_file.h"

namespace vorn::cli {

namespace {

const char kDumpUsage[] =
    "用法: vorn-cli dump FILE (.xls, .xlsx, .csv, .txt)\n"
    "列出工作簿的每个工作表和每个非空单元格，以制表符分隔：\n"
    "  sheet<TAB>序号<TAB>名称<TAB>行数<TAB>列数\n"
    "  行<TAB>列<TAB>类型<TAB>值      类型: int, real, text (窄字符), wtext (宽字符)\n"
    "文本中的 \\ 制表符 回车 换行 写作 \\\\ \\t \\r \\n。\n";

// Output is gathered in large pieces: a full workbook has 15 million cells.
class Out {
 public:
  ~Out() { Flush(); }
  void Put(std::string_view s) {
    if (buf_.size() + s.size() > kLimit) Flush();
    buf_.append(s);
  }
  void Put(char c) { buf_.push_back(c); }
  void PutNumber(long long v) {
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, v);
    Put(std::string_view(b, static_cast<std::size_t>(r.ptr - b)));
  }
  void PutReal(double v) {
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::general, 17);
    Put(std::string_view(b, static_cast<std::size_t>(r.ptr - b)));
  }
  void PutEscaped(std::string_view s) {
    for (char c : s) {
      switch (c) {
        case '\\': Put("\\\\"); break;
        case '\t': Put("\\t"); break;
        case '\r': Put("\\r"); break;
        case '\n': Put("\\n"); break;
        default: Put(c);
      }
    }
  }
  bool Flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), stdout) != buf_.size())
      failed_ = true;
    buf_.clear();
    return !failed_;
  }
  bool Failed() const { return failed_; }

 private:
  static constexpr std::size_t kLimit = 1 << 20;
  std::string buf_;
  bool failed_ = false;
};

// The user's words for a failure, with what the reader found when it says more.
std::string DescribeFailure(const WorkbookStatus& status) {
  std::string text = ReadFailureText(status);
  if (status.detail.empty() || status.error == WorkbookError::kCannotRead) return text;
  if (status.detail.rfind(text, 0) == 0) return status.detail;  // the detail already says it
  return text + " (" + status.detail + ")";
}

// One past the last row and column that hold a cell.
class SizeOfSheet : public SheetVisitor {
 public:
  bool OnNumber(std::uint32_t row, std::uint32_t col, double, CellKind) override { return See(row, col); }
  bool OnText(std::uint32_t row, std::uint32_t col, std::string_view, CellKind) override { return See(row, col); }
  std::uint32_t rows = 0, cols = 0;

 private:
  bool See(std::uint32_t row, std::uint32_t col) {
    rows = std::max(rows, row + 1);
    cols = std::max(cols, col + 1);
    return true;
  }
};

// Prints a sheet's size line, then its cells as they come.
class PrintSheet : public SheetVisitor {
 public:
  PrintSheet(Out& out, std::size_t index, std::string name, std::uint32_t rows, std::uint32_t cols,
             bool statedSize)
      : out_(out), index_(index), name_(std::move(name)), rows_(rows), cols_(cols), waitForSize_(statedSize) {}

  bool OnDimensions(std::uint32_t rows, std::uint32_t cols) override {
    if (waitForSize_) rows_ = rows, cols_ = cols;
    Header();
    return true;
  }
  bool OnNumber(std::uint32_t row, std::uint32_t col, double value, CellKind kind) override {
    Header();
    Position(row, col);
    if (kind == CellKind::kInt) {
      out_.Put("\tint\t");
      out_.PutNumber(static_cast<long long>(value));
    } else {
      out_.Put("\treal\t");
      out_.PutReal(value);
    }
    out_.Put('\n');
    return true;
  }
  bool OnText(std::uint32_t row, std::uint32_t col, std::string_view text, CellKind kind) override {
    Header();
    Position(row, col);
    out_.Put(kind == CellKind::kWideText ? "\twtext\t" : "\ttext\t");
    out_.PutEscaped(text);
    out_.Put('\n');
    return true;
  }
  void Header() {
    if (headed_) return;
    headed_ = true;
    out_.Put("sheet\t");
    out_.PutNumber(static_cast<long long>(index_));
    out_.Put('\t');
    out_.PutEscaped(name_);
    out_.Put('\t');
    out_.PutNumber(rows_);
    out_.Put('\t');
    out_.PutNumber(cols_);
    out_.Put('\n');
  }

 private:
  void Position(std::uint32_t row, std::uint32_t col) {
    out_.PutNumber(row);
    out_.Put('\t');
    out_.PutNumber(col);
  }
  Out& out_;
  std::size_t index_;
  std::string name_;
  std::uint32_t rows_, cols_;
  bool waitForSize_;
  bool headed_ = false;
};

}  // namespace

int RunDump(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kDumpUsage, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kDumpUsage, stderr);
    return 2;
  }
  const std::string path = argv[1];
  WorkbookStatus status;
  WorkbookFormat format = WorkbookFormat::kUnknown;
  const std::unique_ptr<WorkbookSource> book = OpenWorkbookFile(path, status, &format);
  if (!book) {
    std::fprintf(stderr, "加载EXCEL文件错误: %s: %s\n", path.c_str(), DescribeFailure(status).c_str());
    return 1;
  }
  Out out;
  WorkbookStatus failure = book->Damage();
  for (std::size_t i = 0; i < book->SheetCount(); ++i) {
    // The .xls reader states each sheet's full size before its cells; the others are
    // measured in a first pass, so the size line can still come first.
    std::uint32_t rows = 0, cols = 0;
    if (format != WorkbookFormat::kXls) {
      SizeOfSheet size;
      const WorkbookStatus measured = book->ReadSheet(i, size);
      rows = size.rows;
      cols = size.cols;
      if (!measured.ok() && failure.ok()) failure = measured;
    }
    PrintSheet print(out, i, book->SheetName(i), rows, cols, format == WorkbookFormat::kXls);
    const WorkbookStatus read = book->ReadSheet(i, print);
    print.Header();  // a sheet without cells still gets its line
    if (!read.ok()) {
      if (failure.ok()) failure = read;
      break;
    }
  }
  if (!failure.ok()) {
    out.Flush();
    std::fflush(stdout);
    std::fprintf(stderr, "加载EXCEL文件错误: %s: %s\n", path.c_str(), DescribeFailure(failure).c_str());
    return 1;
  }
  if (!out.Flush() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "vorn-cli dump: 写入输出失败\n");
    return 1;
  }
  return 0;
}

}  // namespace vorn::cli
