// Text-file benchmark: a CSV answer sheet of 1,000,000 students x 201 columns (考号 and 200
// one-letter answers, UTF-8 without byte-order mark, so the reader must tell UTF-8 from
// GB18030 and check every byte), read three ways:
//   floor  the file's bytes read in 1 MiB blocks and checked as UTF-8 by a plain byte loop
//   check  the same with the UTF-8 check the reader runs on every block
//   read   Vorn's reader visiting every field
//
//   csv_bench all [--dir DIR] [--rows N] [--runs N]
//   csv_bench write ROWS FILE | floor FILE | check FILE | read FILE
//
// "all" runs each measurement in a fresh process, so each peak memory figure is its own.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "csv/text_decoders.h"
#include "csv/text_workbook.h"

namespace {

using vorn::bench::Capture;
using vorn::bench::Now;
using vorn::bench::Option;
using vorn::bench::PeakMb;

constexpr unsigned kAnswers = 200;
constexpr std::size_t kBlock = 1 << 20;

int Write(unsigned rows, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 1;
  std::string line = "考号";
  for (unsigned c = 1; c <= kAnswers; ++c) {
    line += ',';
    line += std::to_string(c);
  }
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), f);
  std::uint32_t seed = 12345;
  for (unsigned r = 0; r < rows; ++r) {
    line = std::to_string(2026000000u + r);
    for (unsigned c = 0; c < kAnswers; ++c) {
      seed = seed * 1103515245u + 12345u;
      line += ',';
      line += static_cast<char>('A' + ((seed >> 16) & 3));
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

// A plain, correct UTF-8 check: one byte at a time, the state carried across blocks.
int Floor(const std::string& path) {
  const double t0 = Now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return 1;
  std::vector<unsigned char> buf(kBlock);
  unsigned need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  bool valid = true;
  ssize_t n;
  while (valid && (n = ::read(fd, buf.data(), buf.size())) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      const unsigned char b = buf[static_cast<std::size_t>(i)];
      if (need > 0) {
        if (b < lo || b > hi) {
          valid = false;
          break;
        }
        lo = 0x80, hi = 0xBF;
        --need;
      } else if (b < 0x80) {
        continue;
      } else if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
      } else {
        valid = false;
        break;
      }
    }
  }
  ::close(fd);
  std::printf("%.3f %.1f %d\n", Now() - t0, PeakMb(), valid && need == 0 ? 1 : 0);
  return 0;
}

int Check(const std::string& path) {
  const double t0 = Now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return 1;
  std::vector<char> buf(kBlock + 4);
  std::size_t pending = 0;
  bool valid = true;
  ssize_t n;
  while ((n = ::read(fd, buf.data() + pending, kBlock)) > 0) {
    const std::size_t total = pending + static_cast<std::size_t>(n);
    const auto c = vorn::text_detail::CheckUtf8(reinterpret_cast<const unsigned char*>(buf.data()), total);
    if (c.invalid) {
      valid = false;
      break;
    }
    pending = total - c.valid;
    std::memmove(buf.data(), buf.data() + c.valid, pending);
  }
  ::close(fd);
  std::printf("%.3f %.1f %d\n", Now() - t0, PeakMb(), valid && pending == 0 ? 1 : 0);
  return 0;
}

// Looks at every field as an importing page would: its length and first character.
class Touch : public vorn::SheetVisitor {
 public:
  bool OnNumber(std::uint32_t, std::uint32_t, double, vorn::CellKind) override { return false; }
  bool OnText(std::uint32_t, std::uint32_t, std::string_view utf8, vorn::CellKind) override {
    ++cells;
    sum += utf8.size() + static_cast<unsigned char>(utf8[0]);
    return true;
  }
  std::size_t cells = 0, sum = 0;
};

int Read(const std::string& path) {
  const double t0 = Now();
  vorn::WorkbookStatus status;
  auto book = vorn::OpenTextWorkbook(path, &status);
  if (!book) return 1;
  Touch touch;
  status = book->ReadSheet(0, touch);
  const double t1 = Now();
  if (!status.ok()) {
    std::fprintf(stderr, "csv_bench: %s %s\n", vorn::WorkbookErrorText(status.error), status.detail.c_str());
    return 1;
  }
  std::printf("%.3f %.1f %zu %zu\n", t1 - t0, PeakMb(), touch.cells, touch.sum);
  return 0;
}

// One run of a measurement: seconds and peak MB.
bool Run(const std::string& cmd, double* seconds, double* mb) {
  return std::sscanf(Capture(cmd).c_str(), "%lf %lf", seconds, mb) == 2;
}

int All(int argc, char** argv, const std::string& self) {
  const std::string dir = Option(argc, argv, "--dir", "/tmp");
  const unsigned rows = static_cast<unsigned>(std::atoi(Option(argc, argv, "--rows", "1000000").c_str()));
  const int runs = std::max(1, std::atoi(Option(argc, argv, "--runs", "5").c_str()));
  const std::string file = dir + "/vorn-bench-" + std::to_string(rows) + "x201.csv";
  if (!Capture("'" + self + "' write " + std::to_string(rows) + " '" + file + "'").empty() ||
      ::access(file.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "csv_bench: writing %s failed\n", file.c_str());
    return 1;
  }
  struct stat st;
  ::stat(file.c_str(), &st);
  const double fileMb = static_cast<double>(st.st_size) / 1048576.0;
  // One untimed pass puts the file in the page cache for every measurement alike.
  Capture("'" + self + "' floor '" + file + "'");
  // The runs take turns, so that a busy machine slows the three alike; the best of each counts.
  const char* const modes[] = {"floor", "check", "read"};
  double best[3] = {1e9, 1e9, 1e9}, peak[3] = {0, 0, 0};
  bool ok = true;
  for (int round = 0; round < runs && ok; ++round) {
    for (int m = 0; m < 3 && ok; ++m) {
      double s = 0, mb = 0;
      ok = Run("'" + self + "' " + modes[m] + " '" + file + "'", &s, &mb);
      if (s < best[m]) best[m] = s, peak[m] = mb;
    }
  }
  ::unlink(file.c_str());
  const double floorS = best[0], floorMb = peak[0], checkS = best[1], checkMb = peak[1], readS = best[2],
               readMb = peak[2];
  if (!ok) {
    std::fprintf(stderr, "csv_bench: a measurement failed\n");
    return 1;
  }
  std::printf("%u x 201 CSV, %.1f MB (best of %d, file in the page cache)\n", rows, fileMb, runs);
  std::printf("%-34s %8s %8s %9s\n", "", "s", "MB/s", "peak MB");
  std::printf("%-34s %8.3f %8.0f %9.1f\n", "floor: read + plain UTF-8 check", floorS, fileMb / floorS, floorMb);
  std::printf("%-34s %8.3f %8.0f %9.1f\n", "read + Vorn's UTF-8 check", checkS, fileMb / checkS, checkMb);
  std::printf("%-34s %8.3f %8.0f %9.1f\n", "Vorn's reader, every field", readS, fileMb / readS, readMb);
  std::printf("reader / floor %.2fx (%.0f ns per field)\n", readS / floorS, readS * 1e9 / (rows * 201.0 + 201));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = vorn::bench::SelfPath();
  const std::string mode = argc > 1 ? argv[1] : "all";
  if (mode == "write" && argc == 4) return Write(static_cast<unsigned>(std::atoi(argv[2])), argv[3]);
  if (mode == "floor" && argc == 3) return Floor(argv[2]);
  if (mode == "check" && argc == 3) return Check(argv[2]);
  if (mode == "read" && argc == 3) return Read(argv[2]);
  if (mode == "all") return All(argc, argv, self);
  std::fprintf(stderr, "usage: csv_bench all [--dir DIR] [--rows N] [--runs N] | write ROWS FILE | floor FILE | check FILE | read FILE\n");
  return 2;
}
