// Report card benchmark: 65,535 students in 30 classes, 240 items each (200 objective in four
// groups, 40 subjective in two), one PDF per class written by WriteClassCards on every core and
// on one thread, each run in a fresh process so its peak memory is its own.
//
//   cards_bench all [--students N] [--classes N] [--dir DIR]
//   cards_bench run THREADS STUDENTS CLASSES DIR [keep]   one run, in this process; "keep" leaves
//                                                         the cards in DIR to be looked at
//
// It needs the render layer: linked with vorn_core alone it says so and fails.

#if __has_include(<QGuiApplication>)

#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "common/thread_pool.h"
#include "render/report_cards.h"

namespace {

using vorn::bench::Now;
using vorn::bench::PeakMb;

// The paper and its students, kept together because the second refers to the first by position: a
// student's scores follow the order of paper.items, and group_scores that of paper.groups.
struct Exam {
  vorn::CardPaper paper;
  std::vector<vorn::ClassCards> classes;
};

// Builds the whole exam in memory from a fixed seed, so the same arguments give the same students,
// answers and ranks on each run. The paper comes first, since each answer is drawn against its
// item; ranks and class averages follow once every score is known.
Exam MakeExam(int students, int class_count) {
  Exam e;
  vorn::CardPaper& p = e.paper;
  p.title = "2026学年第一学期高一年级期末考试 数学";
  p.subtitle = "考试日期：2026年1月15日";
  p.grade_size = students;
  const char* captions[] = {"一、单项选择题", "二、多项选择题", "三、判断题", "四、填空题", "五、解答题", "六、证明题"};
  for (int g = 0; g < 6; ++g) p.groups.push_back({captions[g], 0, g < 4});
  const char* singles[] = {"A", "B", "C", "D"};
  for (int i = 0; i < 240; ++i) {
    const bool objective = i < 200;
    // Objective items fill groups 0 to 3 by fifties, subjective ones groups 4 and 5 by twenties:
    // item 199 falls in group 3, item 200 in group 4 and item 239 in group 5. The student loop
    // repeats this formula, so the two must change together.
    const int group = objective ? i / 50 : 4 + (i - 200) / 20;
    char key[16];
    // Group and place within it, both counted from 1: item 57 becomes "002-008".
    std::snprintf(key, sizeof key, "%03d-%03d", group + 1, (objective ? i % 50 : (i - 200) % 20) + 1);
    // An empty standard answer is what marks an item as subjective further down, so every
    // objective item needs one here. Group 1 alone has answers of several letters.
    std::string standard = !objective ? "" : group == 1 ? (i % 3 == 0 ? "ABD" : "BC") : singles[i % 4];
    const float max = objective ? (group == 1 ? 3.0f : 1.5f) : 5.0f;
    p.items.push_back({key, standard, max});
    p.groups[static_cast<std::size_t>(group)].max_score += max;
    (objective ? p.objective_max : p.subjective_max) += max;
  }
  p.total_max = p.objective_max + p.subjective_max;

  std::uint32_t seed = 2026;
  // A linear congruential step modulo 2^32. The low bits of such a generator repeat after short
  // periods, so they are shifted out before callers take a small remainder.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  e.classes.resize(static_cast<std::size_t>(class_count));
  std::vector<std::pair<float, std::pair<int, int>>> totals;  // total, (class, index)
  const char* family[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "周", "吴"};
  const char* given[] = {"一", "人", "民", "见", "大", "小", "山", "子", "文", "明", "华", "丽"};
  for (int s = 0; s < students; ++s) {
    // Students are dealt out in turn, so class sizes differ by at most one: 65,535 in 30 classes
    // gives 15 classes of 2185 and 15 of 2184.
    const int c = s % class_count;
    vorn::ClassCards& cls = e.classes[static_cast<std::size_t>(c)];
    cls.class_name = "高一(" + std::to_string(c + 1) + ")班";
    vorn::StudentCard st;
    st.number = std::to_string(2026000000 + s);
    st.name = std::string(family[next() % 10]) + given[next() % 12] + given[next() % 12];
    st.group_scores.assign(p.groups.size(), 0);
    st.scores.reserve(p.items.size());
    st.marks.reserve(p.items.size());
    const std::uint32_t ability = next() % 100;
    for (std::size_t i = 0; i < p.items.size(); ++i) {
      const vorn::CardItem& item = p.items[i];
      const bool objective = !item.standard_answer.empty();
      // The chance of a right answer runs from 35% at ability 0 to 84% at ability 99.
      const bool right = next() % 100 < 35 + ability / 2;
      std::string answer;
      float score = 0;
      if (objective) {
        if (next() % 50 == 0) {
          answer.clear();
        } else if (right) {
          answer = item.standard_answer, score = item.max_score;
        } else if (item.standard_answer.size() > 1 && next() % 2 == 0) {
          // Part of a multiple answer, worth a third of the item: "A" for "ABD" scores 1 out of 3.
          answer = item.standard_answer.substr(0, 1), score = item.max_score / 3;
        } else {
          answer = singles[next() % 4];
          // The random letter may happen to be the right one; "E" is no standard answer, so the
          // zero score stays true.
          if (answer == item.standard_answer) answer = "E";
        }
      } else {
        // A subjective item that is not fully right gets 0 to 4 of its 5 points, and its answer
        // text stays empty.
        score = right ? item.max_score : static_cast<float>(next() % 5);
      }
      st.AddAnswer(answer, score, vorn::MarkFor(answer, score, item.max_score, objective));
      const std::size_t group = objective ? i / 50 : 4 + (i - 200) / 20;
      st.group_scores[group] += score;
      (objective ? st.objective : st.subjective) += score;
    }
    st.total = st.objective + st.subjective;
    // The size before push_back is the index this student is about to get, so this line has to
    // come first.
    totals.push_back({st.total, {c, static_cast<int>(cls.students.size())}});
    cls.students.push_back(std::move(st));
  }
  // Ranks: the grade's by total, each class's within it; ties share the better rank.
  std::sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<int> class_seen(static_cast<std::size_t>(class_count), 0);
  // No total is negative, so -1 differs from any first total and the best student of each class
  // gets rank 1.
  std::vector<float> class_last(static_cast<std::size_t>(class_count), -1);
  std::vector<int> class_rank(static_cast<std::size_t>(class_count), 0);
  int grade_rank = 0;
  for (std::size_t k = 0; k < totals.size(); ++k) {
    // Totals of 500, 480, 480 and 470 rank 1, 2, 2 and 4: a tie keeps the rank, and the next lower
    // total takes its position in the list.
    if (k == 0 || totals[k].first != totals[k - 1].first) grade_rank = static_cast<int>(k) + 1;
    const auto [c, index] = totals[k].second;
    const std::size_t ci = static_cast<std::size_t>(c);
    ++class_seen[ci];
    if (totals[k].first != class_last[ci]) class_rank[ci] = class_seen[ci];
    class_last[ci] = totals[k].first;
    vorn::StudentCard& st = e.classes[ci].students[static_cast<std::size_t>(index)];
    st.grade_rank = grade_rank;
    st.class_rank = class_rank[ci];
  }
  for (vorn::ClassCards& cls : e.classes) {
    cls.item_averages.assign(p.items.size(), 0);
    for (const vorn::StudentCard& st : cls.students)
      for (std::size_t i = 0; i < p.items.size(); ++i) cls.item_averages[i] += st.scores[i];
    // With fewer students than classes some classes are empty; dividing by at least 1 leaves their
    // averages at 0 instead of NaN.
    for (double& a : cls.item_averages) a /= static_cast<double>(std::max<std::size_t>(1, cls.students.size()));
  }
  return e;
}

int Run(int threads, int students, int classes, const std::string& dir, bool keep) {
  // QGuiApplication keeps references to argc and argv, which must stay valid as long as it lives.
  static int argc = 1;
  static char name[] = "cards_bench";
  static char* argv[] = {name, nullptr};
  // Qt picks its platform while the application object is constructed, so this must be set before;
  // "offscreen" needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // On Unix, constructing the application adopts the locale of the environment, so the decimal
  // point is put back afterwards.
  std::setlocale(LC_NUMERIC, "C");
  vorn::SetThreadCount(threads);

  const double t0 = Now();
  const Exam exam = MakeExam(students, classes);
  const double t1 = Now();
  // The peak never falls, so the figure for the data alone has to be read before any card is
  // written.
  const double data_mb = PeakMb();
  const std::string folder = dir + "/cards-bench-" + std::to_string(::getpid()) + "-成绩单";
  std::string error;
  const bool ok = vorn::WriteClassCards(folder, exam.paper, exam.classes, &error);
  const double t2 = Now();
  if (!ok) {
    std::fprintf(stderr, "cards_bench: %s\n", error.c_str());
    return 1;
  }
  std::uintmax_t bytes = 0;
  std::size_t files = 0;
  for (const auto& f : std::filesystem::directory_iterator(folder)) bytes += f.file_size(), ++files;
  std::size_t pages = 0;
  // Two students to a page, rounded up within each class because each has its own file: 2185
  // students take 1093 pages.
  for (const vorn::ClassCards& c : exam.classes) pages += (c.students.size() + 1) / 2;
  if (!keep) std::filesystem::remove_all(folder);
  std::printf("%3d thread%s  %6d students  %3zu files  %6zu pages (if one half each)  %7.1f MB  "
              "data %5.2f s  cards %7.2f s  (%5.0f students/s)  peak %6.0f MB (data alone %5.0f MB)\n",
              vorn::ThreadCount(), vorn::ThreadCount() == 1 ? " " : "s", students, files, pages,
              static_cast<double>(bytes) / 1048576.0, t1 - t0, t2 - t1, students / (t2 - t1), PeakMb(), data_mb);
  return 0;
}

// Passes exactly the six arguments main expects for "run"; without "keep", the child deletes its
// cards after measuring them.
int Child(const char* self, int threads, int students, int classes, const std::string& dir) {
  return vorn::bench::RunChild(
      {self, "run", std::to_string(threads), std::to_string(students), std::to_string(classes), dir});
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "run") == 0)
    return Run(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5],
               argc == 7 && std::strcmp(argv[6], "keep") == 0);
  if (argc < 2 || std::strcmp(argv[1], "all") != 0) {
    std::fprintf(stderr, "usage: cards_bench all [--students N] [--classes N] [--dir DIR]\n");
    return 2;
  }
  using vorn::bench::Option;
  const int students = std::atoi(Option(argc, argv, "--students", "65535").c_str());
  const int classes = std::atoi(Option(argc, argv, "--classes", "30").c_str());
  const std::string dir = Option(argc, argv, "--dir", std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  if (students < 1 || classes < 1) return 2;
  std::printf("%d students in %d classes, 240 items each (target: under 60 s on every core)\n", students, classes);
  std::fflush(stdout);
  int rc = Child(argv[0], vorn::ResolveThreadCount(), students, classes, dir);
  std::fflush(stdout);
  // The single-threaded run takes place even if the first failed, and the result is nonzero if
  // either did.
  rc |= Child(argv[0], 1, students, classes, dir);
  return rc;
}

#else

#include <cstdio>

int main() {
  std::fprintf(stderr, "cards_bench: built without the render layer; link it with vorn_render\n");
  return 1;
}

#endif
