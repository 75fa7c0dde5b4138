// vorn-cli dump FILE.xls: every sheet and every non-empty cell of a workbook as tab-separated
// lines, for inspection and scripts.
//
//   sheet<TAB>INDEX<TAB>NAME<TAB>ROWS<TAB>COLS
//   ROW<TAB>COL<TAB>KIND<TAB>VALUE        KIND: int, real, text (narrow), wtext (wide)

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/verbs.h"
#include "common/text.h"
#include "xls/xls_workbook.h"

namespace vorn::cli {

namespace {

const char kDumpUsage[] =
    "用法: vorn-cli dump FILE.xls\n"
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
  XlsWorkbook book;
  if (!book.OpenFile(path)) {
    std::fprintf(stderr, "加载EXCEL文件错误: %s: %s\n", path.c_str(), XlsErrorText(book.LastError()));
    return 1;
  }
  Out out;
  for (unsigned i = 0; i < book.SheetCount(); ++i) {
    const XlsWorksheet& sheet = *book.SheetAt(i);
    out.Put("sheet\t");
    out.PutNumber(i);
    out.Put('\t');
    out.PutEscaped(book.SheetNameUtf8(i));
    out.Put('\t');
    out.PutNumber(sheet.RowCount());
    out.Put('\t');
    out.PutNumber(sheet.ColumnCount());
    out.Put('\n');
    sheet.ForEachCell([&](unsigned row, unsigned col, const XlsCell& cell) {
      out.PutNumber(row);
      out.Put('\t');
      out.PutNumber(col);
      switch (cell.Kind()) {
        case XlsCellKind::Int:
          out.Put("\tint\t");
          out.PutNumber(cell.AsInt());
          break;
        case XlsCellKind::Double:
          out.Put("\treal\t");
          out.PutReal(cell.AsDouble());
          break;
        case XlsCellKind::Text:
          out.Put("\ttext\t");
          out.PutEscaped(NarrowToUtf8(*cell.AsText()));
          break;
        case XlsCellKind::WideText:
          out.Put("\twtext\t");
          out.PutEscaped(Utf16ToUtf8(*cell.AsWideText()));
          break;
        case XlsCellKind::Empty:
          break;
      }
      out.Put('\n');
    });
  }
  if (!out.Flush() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "vorn-cli dump: 写入输出失败\n");
    return 1;
  }
  return 0;
}

}  // namespace vorn::cli
