// .xlsx reading benchmark: the largest exam's answer sheet (65,535 rows x 241 columns: an
// examination-number text, 200 one-letter answers, 40 scores), written by XlsxWriter, read
// by Vorn's reader (every cell visited, no table built; its rows parsed on the worker threads,
// VORN_THREADS of them), by openpyxl in read-only mode, and inflated alone (the same parts
// through minizip with nothing parsed: the floor). "--file F" reads another workbook instead.
//
//   xlsx_bench all [--peer bench/xlsx_peer.py] [--python /usr/bin/python3] [--dir DIR] [--file F]
//   xlsx_bench read FILE
//   xlsx_bench inflate FILE
//
// "all" makes the workbook once (kept in DIR for the next run, as writing it takes Python a
// minute) and runs every measurement in a fresh process, so each peak memory is its own.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <minizip/unzip.h>

#include "common/thread_pool.h"
#include "xlsx/xlsx_reader.h"
#include "bench_util.h"

namespace {

using vorn::bench::Now;
using vorn::bench::PeakMb;
using vorn::bench::Capture;

class Touch : public vorn::SheetVisitor {
 public:
  std::size_t cells = 0;
  double sum = 0;
  bool OnNumber(std::uint32_t, std::uint32_t, double v, vorn::CellKind) override {
    ++cells;
    sum += v;
    return true;
  }
  bool OnText(std::uint32_t, std::uint32_t, std::string_view t, vorn::CellKind) override {
    ++cells;
    sum += static_cast<double>(t.size());
    return true;
  }
};

int Read(const std::string& path) {
  const double t0 = Now();
  vorn::WorkbookStatus status;
  auto book = vorn::OpenXlsxFile(path, status);
  if (!book) {
    std::fprintf(stderr, "xlsx_bench: %s %s\n", vorn::WorkbookErrorText(status.error), status.detail.c_str());
    return 1;
  }
  Touch touch;
  for (std::size_t i = 0; i < book->SheetCount(); ++i) {
    const vorn::WorkbookStatus s = book->ReadSheet(i, touch);
    if (!s.ok()) {
      std::fprintf(stderr, "xlsx_bench: %s %s\n", vorn::WorkbookErrorText(s.error), s.detail.c_str());
      return 1;
    }
  }
  std::printf("%.3f %.1f %zu %.0f\n", Now() - t0, PeakMb(), touch.cells, touch.sum);
  return 0;
}

// The parts the reader inflates: the package and workbook relationships, the workbook, the
// shared strings and the worksheets.
bool ReaderPart(std::string_view name) {
  return name == "_rels/.rels" || name == "xl/workbook.xml" || name == "xl/_rels/workbook.xml.rels" ||
         name == "xl/sharedStrings.xml" || (name.rfind("xl/worksheets/", 0) == 0 && name.find("/_rels/") == std::string_view::npos);
}

int Inflate(const std::string& path) {
  const double t0 = Now();
  unzFile z = unzOpen64(path.c_str());
  if (!z) return 1;
  std::vector<char> buf(64 * 1024);
  unsigned long long bytes = 0, sum = 0;
  for (int r = unzGoToFirstFile(z); r == UNZ_OK; r = unzGoToNextFile(z)) {
    char name[1024];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return 1;
    if (!ReaderPart(name)) continue;
    if (unzOpenCurrentFile(z) != UNZ_OK) return 1;
    int n;
    while ((n = unzReadCurrentFile(z, buf.data(), static_cast<unsigned>(buf.size()))) > 0) {
      bytes += static_cast<unsigned long long>(n);
      sum += static_cast<unsigned char>(buf[static_cast<std::size_t>(n) / 2]);
    }
    if (n < 0 || unzCloseCurrentFile(z) != UNZ_OK) return 1;
  }
  unzClose(z);
  std::printf("%.3f %.1f %llu %llu\n", Now() - t0, PeakMb(), bytes, sum);
  return 0;
}

struct Run {
  double seconds = 0, mb = 0;
  unsigned long long count = 0;
  bool ok = false;
};

// The best time of `times` fresh processes, and the largest peak memory among them.
Run Measure(const std::string& cmd, int times) {
  Run best;
  for (int i = 0; i < times; ++i) {
    Run r;
    const std::string out = Capture(cmd);
    if (std::sscanf(out.c_str(), "%lf %lf %llu", &r.seconds, &r.mb, &r.count) != 3) return {};
    if (!best.ok || r.seconds < best.seconds) best.seconds = r.seconds;
    best.mb = std::max(best.mb, r.mb);
    best.count = r.count;
    best.ok = true;
  }
  return best;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

int All(int argc, char** argv, const std::string& self) {
  std::string peer = "bench/xlsx_peer.py", dir = "/tmp", python = "/usr/bin/python3", file;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--peer")) peer = argv[i + 1];
    if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    if (!std::strcmp(argv[i], "--python")) python = argv[i + 1];
    if (!std::strcmp(argv[i], "--file")) file = argv[i + 1];
  }
  const bool havePeer = ::access(python.c_str(), X_OK) == 0 && ::access(peer.c_str(), R_OK) == 0;
  if (file.empty()) {
    file = dir + "/vorn-bench-65535x241.xlsx";
    if (::access(file.c_str(), R_OK) != 0) {
      if (!havePeer) {
        std::fprintf(stderr, "xlsx_bench: %s is missing and there is no Python to make it\n", file.c_str());
        return 1;
      }
      std::printf("writing %s with XlsxWriter (about a minute) ...\n", file.c_str());
      std::fflush(stdout);
      const std::string tmp = file + ".part";
      if (std::system((python + " " + Quote(peer) + " make " + Quote(tmp) + " 65535 241").c_str()) != 0 ||
          std::rename(tmp.c_str(), file.c_str()) != 0) {
        std::fprintf(stderr, "xlsx_bench: writing %s failed\n", file.c_str());
        return 1;
      }
    }
  }
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return 1;

  const Run vorn = Measure(Quote(self) + " read " + Quote(file), 3);
  const Run floor = Measure(Quote(self) + " inflate " + Quote(file), 3);
  if (!vorn.ok || !floor.ok) {
    std::fprintf(stderr, "xlsx_bench: reading %s failed\n", file.c_str());
    return 1;
  }
  Run peerRun;
  if (havePeer) peerRun = Measure(python + " " + Quote(peer) + " read " + Quote(file), 1);

  std::printf("file %s: %.1f MB, %.1f MB of XML inflated; %d threads\n", file.c_str(), st.st_size / 1048576.0,
              floor.count / 1048576.0, vorn::ThreadCount());
  std::printf("%-26s %9s %9s %12s\n", "", "seconds", "peak MB", "cells");
  std::printf("%-26s %9.3f %9.1f %12llu\n", "Vorn reader", vorn.seconds, vorn.mb, vorn.count);
  std::printf("%-26s %9.3f %9.1f %12s\n", "inflate only (minizip)", floor.seconds, floor.mb, "-");
  if (peerRun.ok) std::printf("%-26s %9.3f %9.1f %12llu\n", "openpyxl read-only", peerRun.seconds, peerRun.mb, peerRun.count);
  else std::printf("%-26s %9s %9s %12s\n", "openpyxl read-only", "-", "-", "-");
  std::printf("Vorn / inflate only: %.2fx the time (target: at most 2x)\n", vorn.seconds / floor.seconds);
  if (peerRun.ok) {
    std::printf("openpyxl / Vorn: %.1fx faster (target: at least 20x); memory %.2fx of openpyxl's\n",
                peerRun.seconds / vorn.seconds, vorn.mb / peerRun.mb);
    if (peerRun.count != vorn.count) std::printf("cell counts differ: Vorn %llu, openpyxl %llu\n", vorn.count, peerRun.count);
  } else {
    std::printf("openpyxl not found: no peer figures\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = '\0';
  const std::string mode = argc > 1 ? argv[1] : "all";
  if (mode == "read" && argc == 3) return Read(argv[2]);
  if (mode == "inflate" && argc == 3) return Inflate(argv[2]);
  if (mode == "all") return All(argc, argv, self);
  std::fprintf(stderr, "usage: xlsx_bench all [--peer FILE] [--python PY] [--dir DIR] [--file F] | read FILE | inflate FILE\n");
  return 2;
}
