// The answer sheet of an exam workbook loaded into an answer table, as 加载考试 loads it, and
// nothing else: the time of the load, the bytes the table holds and the resident memory after
// it. table_mb, which the peak memory of a whole grade is measured against (scripts/bench_grade),
// is the table as marking leaves it: a loaded row keeps two palette indices until 统计 paints
// it, and from then on one per cell.
//   answer_table_bench EXAM.xls

#include <malloc.h>

#include <cstdio>
#include <string>

#include "bench_util.h"
#include "common/grid_table.h"
#include "exam/answer_table.h"
#include "exam/exam_workbook.h"
#include "exam/workbook_file.h"

int main(int argc, char** argv) {
  using namespace vorn;
  if (argc != 2) {
    std::fprintf(stderr, "usage: answer_table_bench EXAM.xls\n");
    return 2;
  }
  // The answer sheet's place in an exam workbook (the grading page reads the same one).
  constexpr std::size_t kAnswerSheet = 2;
  // The heaps grow as vorn-cli's do (see its main): growing them page by page would time the
  // address space's lock, not the load.
  mallopt(M_TOP_PAD, 64 << 20);
  const double before_mb = bench::ResidentMb();
  const double t0 = bench::Now();
  WorkbookStatus status;
  auto source = OpenWorkbookFile(argv[1], status);
  if (!source) {
    std::fprintf(stderr, "answer_table_bench: %s %s\n", WorkbookErrorText(status.error), status.detail.c_str());
    return 1;
  }
  GridTable table;
  InitAnswerTable(table);
  const AnswerSheetLoad load = ReadAnswerSheet(*source, kAnswerSheet, table);
  const double t1 = bench::Now();
  if (!load.status.ok()) {
    std::fprintf(stderr, "answer_table_bench: %s %s\n", WorkbookErrorText(load.status.error),
                 load.status.detail.c_str());
    return 1;
  }
  const double loaded_mb = static_cast<double>(table.ApproximateBytes()) / 1e6;
  const double resident_mb = bench::ResidentMb();
  const double peak_mb = bench::PeakMb();
  table.WriteOutFollowingRows();
  const double painted_mb = static_cast<double>(table.ApproximateBytes()) / 1e6;
  std::printf("answer table %d students x %d columns: loaded in %.3f s, %.1f MB in the table (%.1f MB once "
              "painted), %.1f MB resident after the load (%.1f MB before it), peak %.1f MB\n",
              load.students, table.GetColumnCount(), t1 - t0, loaded_mb, painted_mb, resident_mb, before_mb, peak_mb);
  std::printf("table_mb %.1f\n", painted_mb);
  std::printf("loaded_table_mb %.1f\n", loaded_mb);
  return 0;
}
