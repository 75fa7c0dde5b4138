// Native report benchmark: the report of an exam with ITEMS objective items (groups of 255, as
// many groups as it takes: 65,535 items are 257 groups) and STUDENTS students, made from the
// same pieces the export uses (the __Tmp tables, the reliability of a students x items score
// matrix and its quality section), then laid out and written as PDF and ODT.
//
//   report_bench ITEMS STUDENTS OUT_BASE [pdf|odt|both]
//
// Prints one line: seconds for the data (reliability and quality texts), seconds for writing
// the requested files (what the export waits for), the PDF's pages, both files' KB (-1: not
// written) and the peak resident memory of the process in MB. Run it once per size, so each
// peak is its own.

#include <sys/stat.h>

#include <QGuiApplication>
#include <QProcess>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "render/report_writer_qt.h"
#include "report/office_scripts.h"
#include "report/report_details.h"
#include "report/report_writer.h"
#include "report/result_workbook.h"
#include "stats/reliability.h"
#include "bench_util.h"

namespace {

using vorn::bench::Now;
using vorn::bench::PeakMb;

long long FileKb(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) / 1024 : -1;
}

std::string Key(int index) {
  return vorn::ZeroPad(vorn::FormatInt(1 + index / 255), 3) + "-" + vorn::ZeroPad(vorn::FormatInt(1 + index % 255), 3);
}

// Four-option items of 1 point; a student of ability a answers item i right with a chance that
// falls with the item's index, so the items spread from easy to hard and the totals vary.
vorn::ScoreMatrix Matrix(int items, int students) {
  vorn::ScoreMatrix m;
  m.students = students;
  for (int i = 0; i < items; ++i) {
    vorn::ReliabilityItem item;
    item.key = Key(i);
    item.objective = true;
    item.full_score = 1;
    item.option_count = 4;
    item.correct_option = i % 4;
    m.items.push_back(item);
  }
  m.scores.resize(static_cast<std::size_t>(items) * students);
  m.choices.resize(m.scores.size());
  std::uint32_t seed = 20240415;
  for (int s = 0; s < students; ++s) {
    const double ability = 0.2 + 0.7 * s / std::max(1, students - 1);
    for (int i = 0; i < items; ++i) {
      seed = seed * 1103515245u + 12345u;
      const double u = ((seed >> 8) & 0xFFFF) / 65536.0;
      const double ease = 1.1 - 0.9 * (i % 97) / 96.0;
      const bool right = u < ability * ease;
      const std::size_t at = static_cast<std::size_t>(s) * items + i;
      m.scores[at] = right ? 1 : 0;
      m.choices[at] = static_cast<signed char>(right ? i % 4 : (i + 1 + (seed >> 28) % 3) % 4);
    }
  }
  return m;
}

vorn::ReportData Data(int items, int students) {
  const vorn::ScoreMatrix matrix = Matrix(items, students);
  const vorn::ReliabilityReport reliability = vorn::ComputeReliability(matrix);

  vorn::ReportSources sources;
  sources.student_count = students;
  sources.percentage_base = students;
  // A histogram by segment: <60 (the pass line), then [60-65) ... [95-100].
  std::vector<double> counts(9, 0);
  for (int s = 0; s < students; ++s) {
    double total = 0;
    for (int i = 0; i < items; ++i) total += matrix.Score(s, i);
    const double percent = 100.0 * total / items;
    counts[percent < 60 ? 0 : std::min<std::size_t>(8, 1 + static_cast<std::size_t>((percent - 60) / 5))] += 1;
  }
  for (std::size_t b = 0; b < counts.size(); ++b) {
    const std::string label =
        b == 0 ? "<60" : "[" + vorn::FormatInt(55 + 5 * b) + "-" + vorn::FormatInt(60 + 5 * b) + (b == 8 ? "]" : ")");
    sources.bars.push_back({label, counts[b]});
  }
  const char* labels[] = {"试卷总分", "统计人数", "平均分", "最高分", "最低分", "及格率", "优秀率", "标准差",
                          "方  差", "中位数", "众数", "全距", "第5%分位数", "第95%分位数", "偏度", "峰度",
                          "试卷难度", "试卷区分度"};
  for (const char* label : labels) sources.statistics.emplace_back(label, "61.20");
  vorn::ReportData data = vorn::BuildReportData(sources);
  data.title = vorn::kReportTitle;
  data.chart_title = vorn::kChartTitle;

  // 试题难度、区分度分析 in its two column blocks, from the reliability's own figures.
  data.difficulty = {{"题号", "难度系数", "区分度", "题号", "难度系数", "区分度"}};
  const std::size_t g = (reliability.item_quality.size() + 1) / 2;
  auto cells = [](const vorn::ItemQuality& q, std::vector<std::string>& row) {
    row.push_back(q.key);
    row.push_back(q.difficulty ? vorn::FormatFixed(*q.difficulty, 2) : "");
    row.push_back(q.discrimination ? vorn::FormatFixed(*q.discrimination, 2) : "");
  };
  for (std::size_t r = 0; r < g; ++r) {
    std::vector<std::string> row;
    cells(reliability.item_quality[r], row);
    if (g + r < reliability.item_quality.size()) cells(reliability.item_quality[g + r], row);
    data.difficulty.push_back(std::move(row));
  }
  data.quality = vorn::QualitySection(reliability);
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: report_bench ITEMS STUDENTS OUT_BASE [pdf|odt|both]\n");
    return 2;
  }
  const int items = std::atoi(argv[1]), students = std::atoi(argv[2]);
  const std::string base = argv[3];
  const std::string which = argc > 4 ? argv[4] : "both";
  const unsigned formats = which == "pdf" ? vorn::kReportPdf : which == "odt" ? vorn::kReportOdt : vorn::kReportBoth;
  if (items <= 0 || students <= 0) {
    std::fprintf(stderr, "report_bench: ITEMS and STUDENTS must be positive\n");
    return 2;
  }
  vorn::OffscreenReportSupport support;

  const double t0 = Now();
  const vorn::ReportData data = Data(items, students);
  const double t1 = Now();
  std::string error;
  if (!vorn::InstalledReportWriter()->Write(data, base, formats, error)) {
    std::fprintf(stderr, "report_bench: %s\n", error.c_str());
    return 1;
  }
  const double t2 = Now();

  int pages = 0;
  if (formats & vorn::kReportPdf) {
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {QString::fromStdString(base + ".pdf")});
    if (info.waitForFinished(60000))
      for (const QByteArray& line : info.readAllStandardOutput().split('\n'))
        if (line.startsWith("Pages:")) pages = line.mid(6).trimmed().toInt();
  }
  std::printf("%.3f %.3f %d %lld %lld %.1f\n", t1 - t0, t2 - t1, pages, FileKb(base + ".pdf"),
              FileKb(base + ".odt"), PeakMb());
  return 0;
}
