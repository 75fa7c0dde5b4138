// Reading an exam workbook three ways: its bytes alone (the floor), the whole-workbook cell
// model (XlsWorkbook::OpenFile), the streaming source with every sheet's cells visited into a
// counter, and the source read as the exam load reads it, large sheets in blocks side by side;
// `open` times opening alone, the stream walked in pieces and front to back. Each way runs in a fresh process, so each peak memory figure is its own.
//
//   xls_source_bench FILE.xls [--repeat N]     every way, one process each
//   xls_source_bench bytes|model|source|blocks|open FILE   one way, in this process
//
// A large exam: vorn-cli make-sample x.xls --students 65535 --objective 200 --subjective 40

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "common/thread_pool.h"
#include "xls/xls_source.h"
#include "xls/xls_workbook.h"

namespace {

using vorn::bench::Now;
using vorn::bench::PeakMb;

// Counts cells and folds their values into a checksum, so no visit can be optimised away. One
// cache line each, so that counters of blocks read side by side do not slow each other down.
class alignas(64) Counter : public vorn::SheetVisitor {
 public:
  bool OnNumber(std::uint32_t row, std::uint32_t col, double v, vorn::CellKind) override {
    ++cells;
    sum += v + row + col;
    return true;
  }
  bool OnText(std::uint32_t row, std::uint32_t col, std::string_view t, vorn::CellKind) override {
    ++cells;
    sum += static_cast<double>(t.size() + row + col);
    return true;
  }
  std::uint64_t cells = 0;
  double sum = 0;
};

int Bytes(const char* path, std::uint64_t* size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  std::vector<char> buf(1 << 20);
  std::uint64_t total = 0, check = 0;
  for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) {
    total += static_cast<std::uint64_t>(n);
    check += static_cast<unsigned char>(buf[0]);
  }
  ::close(fd);
  *size = total + (check & 0);
  return 0;
}

int RunOne(const std::string& mode, const char* path) {
  const double t0 = Now();
  std::uint64_t cells = 0;
  double sum = 0;
  if (mode == "bytes") {
    if (Bytes(path, &cells)) return 1;
  } else if (mode == "model") {
    vorn::XlsWorkbook book;
    if (!book.OpenFile(path)) {
      std::fprintf(stderr, "model: %s\n", vorn::XlsErrorText(book.LastError()));
      return 1;
    }
    for (unsigned i = 0; i < book.SheetCount(); ++i)
      book.SheetAt(i)->ForEachCell([&](unsigned r, unsigned c, const vorn::XlsCell&) {
        ++cells;
        sum += r + c;
      });
  } else if (mode == "source") {
    vorn::WorkbookStatus status;
    auto source = vorn::XlsWorkbookSource::OpenFile(path, &status);
    if (!source) {
      std::fprintf(stderr, "source: %s %s\n", vorn::WorkbookErrorText(status.error), status.detail.c_str());
      return 1;
    }
    const double opened = Now();
    Counter counter;
    for (std::size_t i = 0; i < source->SheetCount(); ++i) {
      status = source->ReadSheet(i, counter);
      if (!status.ok()) return 1;
    }
    cells = counter.cells;
    sum = counter.sum;
    std::printf("  (opening, which walks every record once, %.3f s; reading the cells %.3f s)\n", opened - t0,
                Now() - opened);
  } else if (mode == "open") {
    // Opening alone, walking the stream in pieces side by side and then front to back on one
    // thread, best of five each.
    double best[2] = {1e9, 1e9};
    for (int k = 0; k < 10; ++k) {
      const bool once = k % 2 == 1;
      vorn::XlsOpenOptions options;
      if (once) options.pieceBytes = 0;
      vorn::WorkbookStatus status;
      const double t = Now();
      auto source = vorn::XlsWorkbookSource::OpenFile(path, &status, options);
      if (!source) return 1;
      best[once] = std::min(best[once], Now() - t);
      cells = source->SheetCount();
    }
    std::printf("  (opening in pieces %.3f s, front to back %.3f s)\n", best[0], best[1]);
  } else if (mode == "blocks") {
    // As the exam load reads its answer sheet: every sheet that comes in blocks is read block
    // by block on the core's threads, each block into a counter of its own.
    vorn::WorkbookStatus status;
    auto source = vorn::XlsWorkbookSource::OpenFile(path, &status);
    if (!source) {
      std::fprintf(stderr, "blocks: %s %s\n", vorn::WorkbookErrorText(status.error), status.detail.c_str());
      return 1;
    }
    const double opened = Now();
    std::size_t blocks = 0;
    for (std::size_t i = 0; i < source->SheetCount(); ++i) {
      const std::size_t n = source->BlockCount(i);
      std::vector<Counter> counters(n);
      std::vector<vorn::WorkbookStatus> results(n);
      if (n > 1 && source->PrepareBlocks()) {
        vorn::ParallelFor(n, 1, [&](std::size_t b, std::size_t, std::size_t) {
          results[b] = source->ReadSheetBlock(i, b, counters[b]);
        });
      } else {
        results[0] = source->ReadSheet(i, counters[0]);
      }
      for (std::size_t b = 0; b < n; ++b) {
        if (!results[b].ok()) return 1;
        cells += counters[b].cells;
        sum += counters[b].sum;
      }
      blocks += n;
    }
    std::printf("  (opening %.3f s; reading the cells, %zu blocks, %.3f s)\n", opened - t0, blocks, Now() - opened);
  } else {
    std::fprintf(stderr, "unknown way %s\n", mode.c_str());
    return 2;
  }
  const double seconds = Now() - t0;
  std::printf("%-7s %8.3f s  %8.1f MB peak  %llu %s  (check %.0f)\n", mode.c_str(), seconds, PeakMb(),
              static_cast<unsigned long long>(cells), mode == "bytes" ? "bytes" : mode == "open" ? "sheets" : "cells", sum);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) return RunOne(argv[1], argv[2]);
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--repeat") == 0)) {
    std::fprintf(stderr, "usage: xls_source_bench FILE.xls [--repeat N] | bytes|model|source|blocks|open FILE\n");
    return 2;
  }
  const int repeat = argc == 4 ? std::max(1, std::atoi(argv[3])) : 1;
  int failed = 0;
  for (int k = 0; k < repeat; ++k) {
    for (const char* mode : {"bytes", "model", "source", "blocks"}) failed |= vorn::bench::RunChild({"/proc/self/exe", mode, argv[1]});
  }
  return failed;
}
