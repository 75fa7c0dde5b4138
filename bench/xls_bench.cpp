// Workbook benchmark: builds, writes and reads back exam-shaped workbooks (six-digit
// examination numbers as text, short answer texts such as "A" or "BD", scores such as 7.5) and
// compares reading with python3-xlrd and with reading the file's bytes alone.
//
//   xls_bench all [--peer bench/xls_peer.py] [--dir DIR] [--python /usr/bin/python3]
//   xls_bench write ROWS COLS FILE     one size, in this process
//   xls_bench read FILE
//   xls_bench bytes FILE
//
// "all" runs every measurement in a fresh process, so each peak memory figure is its own.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench_util.h"
#include "xls/xls_workbook.h"

namespace {

using vorn::bench::Capture;
using vorn::bench::Now;
using vorn::bench::Option;
using vorn::bench::PeakMb;

const char16_t* const kAnswers[] = {u"A",  u"B",  u"C",   u"D",   u"AB",  u"AC",  u"AD", u"BC",
                                    u"BD", u"CD", u"ABC", u"ABD", u"ACD", u"BCD", u"ABCD"};

int Write(unsigned rows, unsigned cols, const std::string& path) {
  const unsigned items = cols - 1;
  const unsigned scores = items / 6;
  const unsigned answers = items - scores;
  const double t0 = Now();
  vorn::XlsWorkbook book;
  book.CreateBlank(1);
  book.RenameSheet(0, std::u16string_view(u"学生答案"));
  vorn::XlsWorksheet& sheet = *book.SheetAt(0);
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (unsigned r = 0; r < rows; ++r) {
    std::u16string id;
    for (char c : std::to_string(100000 + r)) id.push_back(static_cast<char16_t>(c));
    sheet.CellAt(r, 0)->SetWideText(id);
    for (unsigned c = 0; c < answers; ++c) sheet.CellAt(r, 1 + c)->SetWideText(kAnswers[next() % 15]);
    for (unsigned c = 0; c < scores; ++c) sheet.CellAt(r, 1 + answers + c)->SetDouble((next() % 21) * 0.5);
  }
  const double t1 = Now();
  if (!book.SaveToFile(path)) {
    std::fprintf(stderr, "xls_bench: %s\n", vorn::XlsErrorText(book.LastError()));
    return 1;
  }
  const double t2 = Now();
  struct stat st;
  ::stat(path.c_str(), &st);
  std::printf("%.3f %.3f %lld %.1f\n", t1 - t0, t2 - t1, static_cast<long long>(st.st_size), PeakMb());
  return 0;
}

int Read(const std::string& path) {
  const double t0 = Now();
  vorn::XlsWorkbook book;
  if (!book.OpenFile(path)) {
    std::fprintf(stderr, "xls_bench: %s\n", vorn::XlsErrorText(book.LastError()));
    return 1;
  }
  // Touch every value as an importing page would.
  std::size_t cells = 0;
  double sum = 0;
  for (unsigned i = 0; i < book.SheetCount(); ++i) {
    book.SheetAt(i)->ForEachCell([&](unsigned, unsigned, const vorn::XlsCell& c) {
      ++cells;
      if (const std::u16string* w = c.AsWideText()) sum += static_cast<double>(w->size());
      else sum += c.AsDouble();
    });
  }
  const double t1 = Now();
  std::printf("%.3f %.1f %zu %.0f\n", t1 - t0, PeakMb(), cells, sum);
  return 0;
}

int Bytes(const std::string& path) {
  const double t0 = Now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return 1;
  std::vector<char> buf(1 << 20);
  unsigned long long sum = 0;
  ssize_t n;
  while ((n = ::read(fd, buf.data(), buf.size())) > 0)
    for (ssize_t i = 0; i < n; i += 4096) sum += static_cast<unsigned char>(buf[static_cast<std::size_t>(i)]);
  ::close(fd);
  std::printf("%.3f %llu\n", Now() - t0, sum);
  return 0;
}

int All(int argc, char** argv, const std::string& self) {
  const std::string peer = Option(argc, argv, "--peer", "bench/xls_peer.py");
  const std::string dir = Option(argc, argv, "--dir", "/tmp");
  const std::string python = Option(argc, argv, "--python", "/usr/bin/python3");
  struct Size {
    unsigned rows, cols;
  };
  const Size sizes[] = {{1000, 61}, {10000, 121}, {65535, 241}};
  const bool havePeer = vorn::bench::PeerAvailable(python, peer, "xlrd");
  std::printf("%-13s %8s %7s %7s %8s %7s %8s %8s %8s %8s %8s %7s\n", "size", "file MB", "build s",
              "write s", "write MB", "read s", "read MB", "bytes s", "xlrd s", "xlrd MB", "speedup", "mem x");
  for (const Size& s : sizes) {
    const std::string file = dir + "/vorn-bench-" + std::to_string(s.rows) + "x" + std::to_string(s.cols) + ".xls";
    double build = 0, write = 0, writeMb = 0, readS = 0, readMb = 0, bytesS = 0, xlrdS = 0, xlrdMb = 0;
    long long size = 0;
    const std::string w = Capture("'" + self + "' write " + std::to_string(s.rows) + " " +
                                  std::to_string(s.cols) + " '" + file + "'");
    if (std::sscanf(w.c_str(), "%lf %lf %lld %lf", &build, &write, &size, &writeMb) != 4) {
      std::fprintf(stderr, "xls_bench: writing %s failed\n", file.c_str());
      return 1;
    }
    const std::string r = Capture("'" + self + "' read '" + file + "'");
    std::sscanf(r.c_str(), "%lf %lf", &readS, &readMb);
    const std::string b = Capture("'" + self + "' bytes '" + file + "'");
    std::sscanf(b.c_str(), "%lf", &bytesS);
    if (havePeer) {
      const std::string x = Capture(python + " '" + peer + "' '" + file + "'");
      std::sscanf(x.c_str(), "%lf %lf", &xlrdS, &xlrdMb);
    }
    char label[32];
    std::snprintf(label, sizeof label, "%ux%u", s.rows, s.cols);
    std::printf("%-13s %8.1f %7.3f %7.3f %8.1f %7.3f %8.1f %8.3f", label, size / 1048576.0, build, write,
                writeMb, readS, readMb, bytesS);
    if (havePeer && xlrdS > 0)
      std::printf(" %8.3f %8.1f %7.1fx %6.2fx\n", xlrdS, xlrdMb, xlrdS / readS, readMb / xlrdMb);
    else
      std::printf(" %8s %8s %8s %7s\n", "-", "-", "-", "-");
    std::printf("%-13s read/bytes %.1fx, read peak / file size %.2fx\n", "", readS / bytesS,
                readMb / (size / 1048576.0));
    std::fflush(stdout);
    ::unlink(file.c_str());
  }
  if (!havePeer) std::printf("python3-xlrd not found: no peer figures\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = vorn::bench::SelfPath();
  const std::string mode = argc > 1 ? argv[1] : "all";
  if (mode == "write" && argc == 5) return Write(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
  if (mode == "read" && argc == 3) return Read(argv[2]);
  if (mode == "bytes" && argc == 3) return Bytes(argv[2]);
  if (mode == "all") return All(argc, argv, self);
  std::fprintf(stderr, "usage: xls_bench all [--peer FILE] [--dir DIR] | write ROWS COLS FILE | read FILE | bytes FILE\n");
  return 2;
}
