// Speed of Vorn's marking core at the format's limit: an exam of 65,535 students x 200
// objective + 40 subjective items is generated in memory through the real pages; then 统计 is
// timed (marking, both item analyses, the score statistics and the histogram data).
//
//   core_bench [--students N] [--objective K] [--subjective S] [--repeat R] [--data FILE]
//
// --data writes the generated answers for bench/core_peer.py, so the NumPy yardstick marks
// exactly the same exam. Prints the figures and a last line "vorn_seconds X" for the scripts.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pages/page_framework.h"
#include "pages/ui_services.h"
#include "pages/workspace.h"
#include "pages/paper_setup_page.h"
#include "pages/grading_page.h"
#include "grading/grading.h"
#include "pages/objective_items_page.h"
#include "stats/score_statistics.h"
#include "common/thread_pool.h"
#include "pages/score_table_page.h"
#include "pages/subjective_items_page.h"

namespace {

using namespace vorn;

// Nobody is in front of the benchmark: every question is answered Yes, nothing is chosen.
class BenchUi : public UiServices {
 public:
  MsgResult ShowMessage(const MessageRequest& r) override {
    ++messages;
    return r.buttons == MsgButtons::kYesNo || r.buttons == MsgButtons::kYesNoCancel ? MsgResult::kYes
                                                                                    : MsgResult::kOk;
  }
  std::optional<std::string> ChooseFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<int> AskRowCount() override { return std::nullopt; }
  bool ConfirmAnswerImport(const std::string&, const AnswerImportSummary&) override { return true; }
  void Beep() override {}
  void SetWaitCursor(bool) override {}
  void SetWindowTitle(const std::string&) override {}
  void PageActivated(int) override {}
  void SetClipboardText(const std::string&) override {}
  std::string ClipboardText() override { return {}; }
  int messages = 0;
};

// splitmix64: small, fast and easy to repeat anywhere.
struct Rng {
  std::uint64_t s;
  std::uint64_t Next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
};

// Objective answers are short texts; the data file carries them as two bytes (0 = blank).
const char* const kAnswers[] = {"", "A", "B", "C", "D", "AB", "BD", "ACD"};
constexpr unsigned kAnswerCount = sizeof kAnswers / sizeof kAnswers[0];
std::uint16_t Code(const char* text) {
  std::uint16_t c = 0;
  std::memcpy(&c, text, std::min<std::size_t>(std::strlen(text), 2));
  return c;
}

double PeakMiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0.0;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  int students = 65535, objective = 200, subjective = 40, repeat = 3;
  std::string data_path;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--students") students = std::atoi(argv[i + 1]);
    else if (a == "--objective") objective = std::atoi(argv[i + 1]);
    else if (a == "--subjective") subjective = std::atoi(argv[i + 1]);
    else if (a == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--data") data_path = argv[i + 1];
    else {
      std::fprintf(stderr, "core_bench: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if ((argc - 1) % 2 != 0) {
    std::fprintf(stderr, "usage: core_bench [--students N] [--objective K] [--subjective S] "
                         "[--repeat R] [--data FILE]\n");
    return 2;
  }

  const auto t0 = std::chrono::steady_clock::now();
  BenchUi ui;
  PageFramework fw(ui);
  CreateAllPages(fw);
  auto* setup = fw.FindPageAs<PaperSetupPage>(kPageSetup);
  auto* grading = fw.FindPageAs<GradingPage>(kPageGrading);
  auto* stat = fw.FindPageAs<ScoreTablePage>(kPageStatistics);
  if (!setup || !grading || !stat) {
    std::fprintf(stderr, "core_bench: pages missing\n");
    return 1;
  }

  // The definition, typed as on the setup page: groups of at most 50 items, objective items
  // worth 0.5 with four options, subjective items worth 2.5.
  Rng rng{20240611};
  PaperDefinition& d = setup->Definition();
  std::vector<std::uint16_t> keys;
  std::vector<float> obj_scores, sub_full;
  for (int j = 0; j < objective; ++j) {
    GridTable& t = d.ObjectiveItems();
    const int r = t.InsertRow(std::to_string(1 + j / 50));
    t.SetItemText(r, kObjItemCol, std::to_string(1 + j % 50));
    // Every tenth item has a multiple answer.
    const unsigned key = j % 10 == 9 ? 5 + rng.Below(3) : 1 + rng.Below(4);
    t.SetItemText(r, kObjAnswerCol, kAnswers[key]);
    t.SetItemText(r, kObjScoreCol, "0.5");
    t.SetItemText(r, kObjOptionsCol, "4");
    keys.push_back(Code(kAnswers[key]));
    obj_scores.push_back(0.5f);
  }
  const int first_sub_group = 1 + (objective + 49) / 50;
  for (int j = 0; j < subjective; ++j) {
    GridTable& t = d.SubjectiveItems();
    const int r = t.InsertRow(std::to_string(first_sub_group + j / 50));
    t.SetItemText(r, kSubItemCol, std::to_string(1 + j % 50));
    t.SetItemText(r, kSubScoreCol, "2.5");
    sub_full.push_back(2.5f);
  }
  d.RecalcObjectiveTotals(0);
  d.RecalcSubjectiveTotals(0);
  if (!setup->GoToGrading()) {
    std::fprintf(stderr, "core_bench: the definition was refused\n");
    return 1;
  }

  // The students: an ability each; a right answer with a probability rising with it, a blank
  // now and then; subjective scores in half points up to the full 2.5.
  GridTable& table = grading->AnswerTable();
  std::vector<std::uint16_t> answers(static_cast<std::size_t>(students) * objective);
  std::vector<std::uint16_t> hundredths(static_cast<std::size_t>(students) * subjective);
  table.BeginUpdate();
  table.SetRowCount(kAnswerHeaderRows + students);
  for (int s = 0; s < students; ++s) {
    const int row = kAnswerHeaderRows + s;
    table.SetItemText(row, 0, std::to_string(20240000 + s));
    const double ability = rng.Unit();
    int c = 1;
    for (int j = 0; j < objective; ++j, ++c) {
      const double u = rng.Unit();
      unsigned code;
      if (u < 0.03) code = 0;
      else if (u < 0.3 + 0.6 * ability) code = 0xFFFF;  // right
      else code = 1 + rng.Below(kAnswerCount - 1);
      const char* text = nullptr;
      if (code == 0xFFFF) {
        for (unsigned k = 0; k < kAnswerCount; ++k)
          if (Code(kAnswers[k]) == keys[j]) text = kAnswers[k];
      } else {
        text = kAnswers[code];
      }
      table.SetItemText(row, c, text);
      answers[static_cast<std::size_t>(s) * objective + j] = Code(text);
    }
    for (int j = 0; j < subjective; ++j, ++c) {
      const unsigned halves = std::min(5u, static_cast<unsigned>(ability * 5.0 + rng.Unit() * 2.0));
      const unsigned h = halves * 50;
      char buf[16];
      std::snprintf(buf, sizeof buf, "%u.%02u", h / 100, h % 100);
      // Typed as a teacher would: 2.5, 1, 0.5.
      std::string text = buf;
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
      table.SetItemText(row, c, text);
      hundredths[static_cast<std::size_t>(s) * subjective + j] = static_cast<std::uint16_t>(h);
    }
  }
  table.EndUpdate();
  const auto t1 = std::chrono::steady_clock::now();

  if (!data_path.empty()) {
    std::ofstream out(data_path, std::ios::binary);
    const std::int32_t head[3] = {students, objective, subjective};
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    out.write(reinterpret_cast<const char*>(keys.data()), keys.size() * 2);
    out.write(reinterpret_cast<const char*>(obj_scores.data()), obj_scores.size() * 4);
    out.write(reinterpret_cast<const char*>(sub_full.data()), sub_full.size() * 4);
    out.write(reinterpret_cast<const char*>(answers.data()), answers.size() * 2);
    out.write(reinterpret_cast<const char*>(hundredths.data()), hundredths.size() * 2);
    if (!out) {
      std::fprintf(stderr, "core_bench: cannot write %s\n", data_path.c_str());
      return 1;
    }
  }
  answers = {};
  hundredths = {};
  answers.shrink_to_fit();
  hundredths.shrink_to_fit();

  std::vector<double> runs;
  for (int i = 0; i < repeat; ++i) {
    const auto a = std::chrono::steady_clock::now();
    grading->Grade();
    runs.push_back(Seconds(std::chrono::steady_clock::now() - a));
  }
  // The same 统计 on one thread, for the comparison with NumPy (which marks on one).
  std::vector<double> one_thread;
  SetThreadCount(1);
  for (int i = 0; i < repeat; ++i) {
    const auto a = std::chrono::steady_clock::now();
    grading->Grade();
    one_thread.push_back(Seconds(std::chrono::steady_clock::now() - a));
  }
  SetThreadCount(0);
  std::sort(one_thread.begin(), one_thread.end());
  // Where the time goes: the parts run once more on their own, on the same data, on every
  // thread and on one. Marking is timed twice: into new storage (the first 统计 of an exam)
  // and into the storage of the run before (every later one, as the grading page lends it).
  struct Parts {
    double fresh = 0, lent = 0, paint = 0, rows = 0, obj = 0, sub = 0, stat = 0;
  };
  auto time_parts = [&](int threads) {
    SetThreadCount(threads);
    Parts p;
    GridTable scratch;
    scratch.SetColumnCount(7);
    scratch.SetRowCount(1);
    scratch.SetFixedRowCount(1);
    auto a = std::chrono::steady_clock::now();
    GradingResult r = MarkStudents(table);
    auto b = std::chrono::steady_clock::now();
    p.fresh = Seconds(b - a);
    r = MarkStudents(table, std::move(r));
    const auto marked = std::chrono::steady_clock::now();
    p.lent = Seconds(marked - b);
    PaintMarking(table, r);
    const auto painted = std::chrono::steady_clock::now();
    WriteScoreRows(scratch, table, r.students);
    b = std::chrono::steady_clock::now();
    p.paint = Seconds(painted - marked);
    p.rows = Seconds(b - painted);
    std::vector<float> difficulty, discrimination;
    if (auto* obj = fw.FindPageAs<ObjectiveItemsPage>(kPageObjective)) {
      obj->AnalyseObjectiveItems(table, 1, r.objective_columns, difficulty, discrimination,
                                 &r.objective_patterns, &r.tallies);
    }
    a = std::chrono::steady_clock::now();
    p.obj = Seconds(a - b);
    if (auto* sub = fw.FindPageAs<SubjectiveItemsPage>(kPageSubjective)) {
      sub->AnalyseSubjectiveItems(table, 1, r.largest_score_value, difficulty, discrimination,
                                  static_cast<int>(setup->GetSubjectiveSegmentCount()),
                                  &r.subjective_scores, &r.tallies);
    }
    b = std::chrono::steady_clock::now();
    p.sub = Seconds(b - a);
    ScoreStatisticsInput input;
    input.paper_total = 200.0f;
    input.pass_line = 120.0f;
    input.excellence_line = 170.0f;
    input.difficulty = &difficulty;
    input.discrimination = &discrimination;
    const ScoreStatisticsResult statistics = ComputeScoreStatistics(scratch, input);
    p.stat = Seconds(std::chrono::steady_clock::now() - b);
    return p;
  };
  const Parts one_parts = time_parts(1);
  const Parts all_parts = time_parts(0);
  // What one marking keeps: its texts, rankings, per-student scores and tallies.
  double result_mib = 0;
  {
    const GradingResult r = MarkStudents(table);
    std::size_t bytes = 0;
    for (const ScoreList* list : {&r.objective_patterns, &r.subjective_scores}) {
      for (std::size_t st = 0; st < list->Students(); ++st) bytes += list->TextOf(st).size();
      bytes += list->Order().size() * sizeof(std::uint32_t) + list->RankedTotals().size() * sizeof(float);
    }
    const MarkingTallies& t = r.tallies;
    bytes += (t.option_counts.size() + t.right_counts.size() + t.whole_counts.size() + t.ranked_students.size()) *
             sizeof(std::uint32_t);
    bytes += t.field_values.size() * sizeof(float) + r.students.size() * sizeof(StudentScore);
    bytes += (r.over_limit_cells.size() + r.partial_cells.size()) * sizeof(std::uint32_t);
    result_mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  }
  std::vector<double> sorted = runs;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];

  std::printf("exam        %d students x %d objective + %d subjective items\n", students, objective,
              subjective);
  std::printf("generate    %.3f s (answer table ~%.1f MiB)\n", Seconds(t1 - t0),
              static_cast<double>(table.ApproximateBytes()) / (1024.0 * 1024.0));
  std::printf("grade       ");
  for (double r : runs) std::printf("%.3f s  ", r);
  std::printf("(marking, both item analyses, score statistics; %d threads)\n", ThreadCount());
  std::printf("one thread  median %.3f s\n", one_thread[one_thread.size() / 2]);
  for (const auto& [label, p] : {std::pair{"parts       ", all_parts}, std::pair{"one thread  ", one_parts}}) {
    std::printf("%smarking %.3f s (lent storage %.3f s), colours %.3f s, score rows %.3f s, objective items "
                "%.3f s, subjective items %.3f s, score statistics %.3f s\n",
                label, p.fresh, p.lent, p.paint, p.rows, p.obj, p.sub, p.stat);
  }
  std::printf("check       n=%d, %zu statistics rows, first: %s %s\n", stat->StudentCount(),
              stat->StatisticsList().size(),
              stat->StatisticsList().empty() ? "" : stat->StatisticsList()[0].first.c_str(),
              stat->StatisticsList().empty() ? "" : stat->StatisticsList()[0].second.c_str());
  std::printf("marking result %.1f MiB\n", result_mib);
  std::printf("peak memory (VmHWM) %.1f MiB\n", PeakMiB());
  std::printf("vorn_seconds %.4f\n", median);
  return 0;
}
