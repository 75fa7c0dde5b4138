// Export benchmark: the result workbook of STUDENTS students (65,535 is the most an Excel
// 97-2003 sheet takes), written as 导出 writes it: from a score table filled as the
// statistics page fills it, with 200 objective and 40 subjective items in the item sheets.
//
//   export_bench STUDENTS [--dir DIR] [--runs N] [--format xls|xlsx]
//
// Prints one line: the best seconds of N writes, the file's MB, the resident MB with the
// tables alive before the first write, and the peak MB after the writes (what the writes
// added on top of the tables is the difference).

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "common/grid_table.h"
#include "common/text.h"
#include "exam/grading_run.h"
#include "pages/score_table_page.h"
#include "report/result_workbook.h"
#include "stats/score_statistics.h"

namespace {

using vorn::bench::Now;
using vorn::bench::Option;
using vorn::bench::PeakMb;
using vorn::bench::ResidentMb;


// An item table of `items` rows below its header, the figures as the item pages print them.
void ItemTable(vorn::GridTable& t, int items, int columns) {
  t.SetColumnCount(columns);
  t.SetRowCount(items + 1);
  t.SetFixedRowCount(1);
  t.SetItemText(0, 0, "题号");
  for (int c = 1; c < columns; ++c) t.SetItemText(0, c, "列" + vorn::FormatInt(c));
  for (int i = 0; i < items; ++i) {
    t.SetItemText(i + 1, 0, vorn::ZeroPad(vorn::FormatInt(1 + i / 50), 3) + "-" + vorn::ZeroPad(vorn::FormatInt(1 + i % 50), 3));
    for (int c = 1; c < columns; ++c) t.SetItemText(i + 1, c, vorn::FormatFixed(((i * 7 + c * 13) % 100) / 100.0, 2));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int students = argc > 1 ? std::atoi(argv[1]) : 0;
  if (students <= 0) {
    std::fprintf(stderr, "usage: export_bench STUDENTS [--dir DIR] [--runs N] [--format xls|xlsx]\n");
    return 2;
  }
  const std::string dir = Option(argc, argv, "--dir", "/tmp");
  const int runs = std::max(1, std::atoi(Option(argc, argv, "--runs", "5").c_str()));
  const std::string format = Option(argc, argv, "--format", "xls");

  // Scores on a quarter-point grid, as marking gives them, and examination numbers of ten
  // digits: the texts and their repetition are those of a real result workbook.
  std::vector<vorn::CompactText> numbers(static_cast<std::size_t>(students));
  std::vector<vorn::StudentScore> scores(static_cast<std::size_t>(students));
  std::uint32_t seed = 20240415;
  for (int s = 0; s < students; ++s) {
    seed = seed * 1103515245u + 12345u;
    numbers[static_cast<std::size_t>(s)] = vorn::CompactText(vorn::FormatInt(2024000001LL + s));
    vorn::StudentScore& x = scores[static_cast<std::size_t>(s)];
    x.objective = static_cast<float>((seed >> 8) % 281) * 0.25f;
    x.subjective = static_cast<float>((seed >> 20) % 121) * 0.25f;
    x.total = x.objective + x.subjective;
  }
  vorn::GridTable score, objective, subjective;
  vorn::InitScoreTable(score);
  vorn::WriteScoreRows(score, numbers, scores);
  for (int s = 0; s < students; ++s)
    score.SetItemText(1 + s, vorn::kScoreColRank, vorn::FormatInt(1 + (s * 7919LL) % students));
  ItemTable(objective, 200, 10);
  ItemTable(subjective, 40, 6);
  numbers.clear();
  numbers.shrink_to_fit();

  const std::string path = dir + "/export-bench-result." + format;
  const double before = ResidentMb();
  double best = 1e9;
  for (int r = 0; r < runs; ++r) {
    std::string error;
    const double t0 = Now();
    if (!vorn::WriteResultWorkbook(path, &score, &objective, &subjective, error)) {
      std::fprintf(stderr, "export_bench: %s\n", error.c_str());
      return 1;
    }
    best = std::min(best, Now() - t0);
  }
  struct stat st;
  const double file_mb = ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / (1024.0 * 1024.0) : -1;
  std::printf("%.4f %.2f %.1f %.1f\n", best, file_mb, before, PeakMb());
  return 0;
}
