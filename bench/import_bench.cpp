// The import alone, without the exam load, the marking or the export: the first sheet of an
// answer file read by its headers into staged rows, then moved into the answer table. The
// table's item columns are those the file's header names after its number, name and class.
//   import_bench FILE.csv

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "exam/answer_import.h"
#include "exam/answer_table.h"
#include "exam/exam_session.h"
#include "exam/workbook_file.h"

int main(int argc, char** argv) {
  using namespace vorn;
  if (argc != 2) {
    std::fprintf(stderr, "usage: import_bench FILE.csv\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string header;
  std::getline(in, header);
  std::vector<std::string> keys;
  for (std::size_t b = 0, field = 0; b <= header.size(); ++field) {
    std::size_t e = header.find(',', b);
    if (e == std::string::npos) e = header.size();
    if (field >= 3) keys.push_back(header.substr(b, e - b));
    b = e + 1;
  }
  ExamSession session;
  GridTable& table = session.Answers();
  InitAnswerTable(table);
  table.SetColumnCount(1 + static_cast<int>(keys.size()));
  for (std::size_t i = 0; i < keys.size(); ++i)
    table.SetItemText(kAnswerKeyRow, 1 + static_cast<int>(i), NormaliseHeaderKey(keys[i]));

  const double t0 = bench::Now();
  WorkbookStatus status;
  auto source = OpenWorkbookFile(argv[1], status);
  AnswerImport staged;
  if (source) status = ReadAnswerImport(*source, table, staged);
  if (!status.ok()) {
    std::fprintf(stderr, "import_bench: %s %s\n", WorkbookErrorText(status.error), status.detail.c_str());
    return 1;
  }
  const double t1 = bench::Now();
  const int students = staged.summary.students;
  ApplyAnswerImport(staged, session);
  const double t2 = bench::Now();
  std::printf("import alone: %d students x %zu items, read by header %.2f s, into the answer table %.2f s, "
              "peak %.0f MB\n",
              students, keys.size(), t1 - t0, t2 - t1, bench::PeakMb());
  return 0;
}
