// .xlsx writing benchmark: the result workbook's score sheet at the .xls limit (65,535 rows: a
// header and one row per student with a six-digit examination number as text, item scores,
// objective, subjective and total scores and the rank as numbers), written by Vorn's sink and
// by openpyxl in write-only mode with the same cells in the same run.
//
//   xlsx_write_bench all [--peer bench/xlsx_write_peer.py] [--dir DIR] [--python /usr/bin/python3]
//   xlsx_write_bench write ROWS COLS FILE     one size, in this process
//
// "all" runs every measurement in a fresh process, so each peak memory figure is its own.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench_util.h"
#include "xlsx/xlsx_writer.h"

namespace {

using vorn::bench::Capture;
using vorn::bench::Now;
using vorn::bench::Option;
using vorn::bench::PeakMb;

int Write(unsigned rows, unsigned cols, const std::string& path) {
  const double t0 = Now();
  vorn::XlsxWorkbookSink sink(path);
  bool ok = sink.AddSheet("主观性试题和客观性试题得分情况");
  const unsigned items = cols - 5;
  ok = ok && sink.WriteText(0, 0, "考号");
  for (unsigned i = 0; ok && i < items; ++i) ok = sink.WriteText(0, 1 + i, "题" + std::to_string(i + 1));
  const char* totals[] = {"客观题得分", "主观题得分", "总分", "名次"};
  for (unsigned i = 0; ok && i < 4; ++i) ok = sink.WriteText(0, 1 + items + i, totals[i]);
  std::uint32_t seed = 12345;
  unsigned long long cells = cols;
  double sum = 0;
  char id[16];
  for (unsigned r = 1; ok && r < rows; ++r) {
    std::snprintf(id, sizeof id, "%06u", (r * 7919u) % 1000000u);
    ok = sink.WriteText(r, 0, id);
    double objective = 0, subjective = 0;
    for (unsigned i = 0; ok && i < items; ++i) {
      seed = seed * 1103515245u + 12345u;
      const double v = ((seed >> 16) & 0x7FFF) % 21 * 0.5;
      ok = sink.WriteNumber(r, 1 + i, v);
      (i < items * 5 / 6 ? objective : subjective) += v;
      sum += v;
    }
    const double tail[] = {objective, subjective, objective + subjective, static_cast<double>(r)};
    for (unsigned i = 0; ok && i < 4; ++i) {
      ok = sink.WriteNumber(r, 1 + items + i, tail[i]);
      sum += tail[i];
    }
    cells += cols;
  }
  ok = ok && sink.Finish();
  const double t1 = Now();
  if (!ok) {
    std::fprintf(stderr, "xlsx_write_bench: %s\n", sink.ErrorText().c_str());
    return 1;
  }
  struct stat st;
  ::stat(path.c_str(), &st);
  std::printf("%.3f %.1f %llu %.1f %lld\n", t1 - t0, PeakMb(), cells, sum, static_cast<long long>(st.st_size));
  return 0;
}

int All(int argc, char** argv, const std::string& self) {
  const std::string peer = Option(argc, argv, "--peer", "bench/xlsx_write_peer.py");
  const std::string dir = Option(argc, argv, "--dir", "/tmp");
  const std::string python = Option(argc, argv, "--python", "/usr/bin/python3");
  struct Size {
    unsigned rows, cols;
  };
  const Size sizes[] = {{1000, 245}, {10000, 245}, {65535, 245}};
  const bool havePeer = vorn::bench::PeerAvailable(python, peer, "openpyxl");
  std::printf("%-11s %9s %8s %8s %9s %9s %9s %8s %7s\n", "size", "cells", "file MB", "vorn s", "vorn MB",
              "peer s", "peer MB", "speedup", "mem x");
  for (const Size& s : sizes) {
    const std::string stem = dir + "/vorn-bench-" + std::to_string(s.rows) + "x" + std::to_string(s.cols);
    const std::string ours = stem + ".xlsx", theirs = stem + "-peer.xlsx";
    const std::string args = " " + std::to_string(s.rows) + " " + std::to_string(s.cols) + " ";
    double vornS = 0, vornMb = 0, vornSum = 0, peerS = 0, peerMb = 0, peerSum = 0;
    unsigned long long cells = 0, peerCells = 0;
    long long size = 0;
    const std::string w = Capture("'" + self + "' write" + args + "'" + ours + "'");
    if (std::sscanf(w.c_str(), "%lf %lf %llu %lf %lld", &vornS, &vornMb, &cells, &vornSum, &size) != 5) {
      std::fprintf(stderr, "xlsx_write_bench: writing %s failed\n", ours.c_str());
      return 1;
    }
    ::unlink(ours.c_str());
    if (havePeer) {
      const std::string p = Capture(python + " '" + peer + "'" + args + "'" + theirs + "'");
      std::sscanf(p.c_str(), "%lf %lf %llu %lf", &peerS, &peerMb, &peerCells, &peerSum);
      ::unlink(theirs.c_str());
      // Both must have written the same workbook for the ratio to mean anything.
      if (peerCells != cells || std::abs(peerSum - vornSum) > 0.5) {
        std::fprintf(stderr, "xlsx_write_bench: the peer wrote other cells (%llu, %.1f) than Vorn (%llu, %.1f)\n",
                     peerCells, peerSum, cells, vornSum);
        return 1;
      }
    }
    char label[32];
    std::snprintf(label, sizeof label, "%ux%u", s.rows, s.cols);
    std::printf("%-11s %9llu %8.1f %8.3f %9.1f", label, cells, size / 1048576.0, vornS, vornMb);
    if (havePeer && peerS > 0)
      std::printf(" %9.3f %9.1f %7.1fx %6.2fx\n", peerS, peerMb, peerS / vornS, vornMb / peerMb);
    else
      std::printf(" %9s %9s %8s %7s\n", "-", "-", "-", "-");
    std::fflush(stdout);
  }
  if (!havePeer) std::printf("python3-openpyxl not found: no peer figures\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = vorn::bench::SelfPath();
  const std::string mode = argc > 1 ? argv[1] : "all";
  if (mode == "write" && argc == 5) return Write(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
  if (mode == "all") return All(argc, argv, self);
  std::fprintf(stderr, "usage: xlsx_write_bench all [--peer FILE] [--dir DIR] [--python PY] | write ROWS COLS FILE\n");
  return 2;
}
