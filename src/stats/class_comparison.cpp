#include "stats/class_comparison.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "common/natural_order.h"
#include "common/text.h"
#include "common/thread_pool.h"

namespace vorn {
namespace {

// A value the score statistics would count as no number counts as 0 here too, so no "inf" or
// "nan" reaches a table.
double Clean(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 3.0e38) return 0.0;
  return v;
}

// The whole-number part of a total's "%0.2f" text, as the score statistics read it: the digits
// before the point, saturated at the 32-bit limits.
int WholePart(double total) {
  const double t = std::trunc(total);
  if (t >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (t <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(t);
}

double Rate(std::size_t count, std::size_t n) {
  return n == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(n) * 100.0;
}

double TotalOf(const ClassComparisonInput& in, std::size_t s) { return Clean(in.totals[s]); }

// The items whose sums one task adds up: a row of the matrix gives each task a cache line.
constexpr std::size_t kItemRange = 16;

// Accumulates one group's totals; the caller feeds them in the order the sums are defined in.
struct TotalFigures {
  std::size_t count = 0;
  double sum = 0.0;
  double highest = 0.0;
  double lowest = 0.0;
  std::size_t passed = 0, excellent = 0, low = 0;

  void Add(double raw, const ClassComparisonInput& in) {
    const double v = Clean(raw);
    if (count == 0 || v > highest) highest = v;
    if (count == 0 || v < lowest) lowest = v;
    ++count;
    sum += v;
    // The line is a float compared with the whole part as a double, as the statistics do. The
    // whole part is read from the text even where the value counts as 0: a finite total beyond
    // single precision still reads as its saturated digits, "inf" and "nan" read 0.
    const double whole = std::isfinite(raw) ? WholePart(raw) : 0.0;
    if (whole >= in.pass_line) ++passed;
    if (whole >= in.excellence_line) ++excellent;
    if (v < in.low_line) ++low;
  }
};

ClassRow MakeRow(std::string_view name, const TotalFigures& f, double square_sum) {
  ClassRow row;
  row.name = std::string(name);
  row.count = f.count;
  if (f.count == 0) return row;
  const double n = static_cast<double>(f.count);
  row.mean = f.sum / n;
  row.highest = f.highest;
  row.lowest = f.lowest;
  row.deviation = std::sqrt(square_sum / n);
  row.passed = f.passed;
  row.excellent = f.excellent;
  row.low = f.low;
  row.pass_rate = Rate(f.passed, f.count);
  row.excellence_rate = Rate(f.excellent, f.count);
  row.low_rate = Rate(f.low, f.count);
  return row;
}

// Two passes over the same students: the figures and the mean, then the squared deviations
// from that mean (one pass of sums of squares loses digits on large totals).
template <typename StudentAt>
ClassRow GroupRow(const ClassComparisonInput& in, std::string_view name, std::size_t count,
                  StudentAt student_at) {
  TotalFigures f;
  for (std::size_t k = 0; k < count; ++k) f.Add(in.totals[student_at(k)], in);
  if (f.count == 0) return MakeRow(name, f, 0.0);
  const double mean = f.sum / static_cast<double>(f.count);
  double square_sum = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    const double d = TotalOf(in, student_at(k)) - mean;
    square_sum += d * d;
  }
  return MakeRow(name, f, square_sum);
}

template <typename StudentAt>
std::vector<double> GroupItemRates(const ClassComparisonInput& in,
                                   std::span<const std::size_t> kept, std::size_t count,
                                   StudentAt student_at) {
  std::vector<double> sums(kept.size(), 0.0);
  if (count == 0) return sums;
  const ItemScoreMatrix& m = in.item_scores;
  // Walk the matrix along its contiguous direction; each item's sum still adds its members in
  // member order, so both walks give the same sums. Ranges of items go side by side.
  if (m.item_stride == 1) {
    ParallelFor(kept.size(), kItemRange, [&](std::size_t first, std::size_t last, std::size_t) {
      double range_sums[kItemRange] = {};
      for (std::size_t k = 0; k < count; ++k) {
        const std::size_t s = student_at(k);
        for (std::size_t j = first; j < last; ++j) range_sums[j - first] += Clean(m.At(s, kept[j]));
      }
      std::copy(range_sums, range_sums + (last - first), sums.begin() + static_cast<std::ptrdiff_t>(first));
    });
  } else {
    for (std::size_t j = 0; j < kept.size(); ++j) {
      double sum = 0.0;
      for (std::size_t k = 0; k < count; ++k) sum += Clean(m.At(student_at(k), kept[j]));
      sums[j] = sum;
    }
  }
  for (std::size_t j = 0; j < kept.size(); ++j) {
    const double full = in.items[kept[j]].full_score;
    sums[j] = full == 0.0 ? 0.0 : sums[j] / static_cast<double>(count) / full;
  }
  return sums;
}

// A rate as its "%0.2f" text denotes it, in hundredths, so that losses are exact differences.
// Rates far beyond any real item (a score of 1e-30 points) are held within a range whose
// differences cannot overflow.
long long Hundredths(double rate) {
  const double h = TwoDecimalValue(Clean(rate)) * 100.0;
  return std::llround(std::clamp(h, -1.0e15, 1.0e15));
}

const std::string& TextOrNone(std::span<const std::string> texts, std::size_t s,
                              const std::string& none) {
  return s < texts.size() ? texts[s] : none;
}

// Each class's item rates from its sums, one row of kept.size() per class: the mean score over
// the members as a share of the item's full score (0 for an empty class or an item worth 0).
std::vector<std::vector<double>> RatesOfClassSums(const ClassComparisonInput& in, const ClassGrouping& g,
                                                  std::span<const std::size_t> kept,
                                                  std::span<const double> sums) {
  const std::size_t classes = g.ClassCount(), width = kept.size();
  std::vector<std::vector<double>> rates(classes, std::vector<double>(width, 0.0));
  for (std::size_t k = 0; k < classes; ++k) {
    const std::size_t count = g.member_start[k + 1] - g.member_start[k];
    if (count == 0) continue;
    for (std::size_t j = 0; j < width; ++j) {
      const double full = in.items[kept[j]].full_score;
      rates[k][j] = full == 0.0 ? 0.0 : sums[k * width + j] / static_cast<double>(count) / full;
    }
  }
  return rates;
}

// WholeGradeItemRates and AllClassItemRates in one walk over a matrix of contiguous rows: each
// item's sums add the students in answer-table order, the grade's and every class's alike.
void GradeAndClassItemRates(const ClassComparisonInput& in, const ClassGrouping& g,
                            std::span<const std::size_t> kept, std::vector<double>& grade,
                            std::vector<std::vector<double>>& rates) {
  const std::size_t classes = g.ClassCount(), n = in.totals.size(), width = kept.size();
  std::vector<double> grade_sums(width, 0.0), sums(classes * width, 0.0);
  const ItemScoreMatrix& m = in.item_scores;
  ParallelFor(width, kItemRange, [&](std::size_t first, std::size_t last, std::size_t) {
    const std::size_t span = last - first;
    double range_grade[kItemRange] = {};
    std::vector<double> range_sums(classes * span, 0.0);
    for (std::size_t s = 0; s < n; ++s) {
      // The rows are far apart for the few items of a range: the next ones are asked for early.
      if (s + 16 < n) __builtin_prefetch(&m.data[(s + 16) * m.student_stride + kept[first]]);
      double* row = range_sums.data() + g.class_of[s] * span;
      for (std::size_t j = first; j < last; ++j) {
        const double v = Clean(m.At(s, kept[j]));
        range_grade[j - first] += v;
        row[j - first] += v;
      }
    }
    std::copy(range_grade, range_grade + span, grade_sums.begin() + static_cast<std::ptrdiff_t>(first));
    for (std::size_t k = 0; k < classes; ++k)
      std::copy(range_sums.begin() + static_cast<std::ptrdiff_t>(k * span),
                range_sums.begin() + static_cast<std::ptrdiff_t>((k + 1) * span),
                sums.begin() + static_cast<std::ptrdiff_t>(k * width + first));
  });
  grade.assign(width, 0.0);
  for (std::size_t j = 0; j < width && n > 0; ++j) {
    const double full = in.items[kept[j]].full_score;
    grade[j] = full == 0.0 ? 0.0 : grade_sums[j] / static_cast<double>(n) / full;
  }
  rates = RatesOfClassSums(in, g, kept, sums);
}

}  // namespace

double TwoDecimalValue(double value) {
  const std::string text = Fixed2(value);
  double out = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

std::vector<int> CompetitionRanks(std::span<const double> values) {
  // A NaN would break the sort's ordering; it ranks after every number, with any other NaN.
  const auto above = [](double x, double y) { return !std::isnan(x) && (std::isnan(y) || x > y); };
  const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  std::vector<std::uint32_t> order(values.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return above(values[a], values[b]) || (same(values[a], values[b]) && a < b);
  });
  std::vector<int> ranks(values.size());
  std::size_t run = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k == 0 || !same(values[order[k]], values[order[run]])) run = k;
    ranks[order[k]] = static_cast<int>(run + 1);
  }
  return ranks;
}

std::string ClassComparisonErrorText(ClassComparisonError error) {
  switch (error) {
    case ClassComparisonError::kNone:
      return {};
    case ClassComparisonError::kSubtotalCountMismatch:
      return "无法计算班级对比：客观分或主观分的人数与总分的人数不一致。";
    case ClassComparisonError::kRosterCountMismatch:
      return "无法计算班级对比：考号、姓名或班级的人数与总分的人数不一致。";
    case ClassComparisonError::kItemScoresOutOfRange:
      return "无法计算班级对比：小题得分不全，缺少部分学生的部分小题。";
    case ClassComparisonError::kTooManyStudents:
      return "无法计算班级对比：学生人数超过 4294967295。";
  }
  return {};
}

ClassComparisonError ValidateClassComparisonInput(const ClassComparisonInput& in) {
  const std::size_t n = in.totals.size();
  if (n > std::numeric_limits<std::uint32_t>::max()) return ClassComparisonError::kTooManyStudents;
  if (in.objective.size() != n || in.subjective.size() != n)
    return ClassComparisonError::kSubtotalCountMismatch;
  for (std::size_t size : {in.numbers.size(), in.names.size(), in.classes.size()})
    if (size != 0 && size != n) return ClassComparisonError::kRosterCountMismatch;
  if (n > 0 && !in.items.empty()) {
    // The last student's last item is the largest index the matrix is read at.
    std::size_t student_part = 0, item_part = 0, last = 0;
    const ItemScoreMatrix& m = in.item_scores;
    if (__builtin_mul_overflow(n - 1, m.student_stride, &student_part) ||
        __builtin_mul_overflow(in.items.size() - 1, m.item_stride, &item_part) ||
        __builtin_add_overflow(student_part, item_part, &last) || last >= m.data.size())
      return ClassComparisonError::kItemScoresOutOfRange;
  }
  return ClassComparisonError::kNone;
}

ClassGrouping GroupByClass(std::span<const std::string> classes, std::size_t n) {
  ClassGrouping g;
  g.class_of.resize(n);
  // Ids in order of first appearance, then renumbered in natural order of the names.
  std::unordered_map<std::string_view, std::uint32_t> ids;
  std::vector<std::string_view> first_seen;
  for (std::size_t s = 0; s < n; ++s) {
    std::string_view name = s < classes.size() ? std::string_view(classes[s]) : std::string_view();
    if (name.empty()) name = kNoClassName;
    const auto [it, added] = ids.try_emplace(name, static_cast<std::uint32_t>(first_seen.size()));
    if (added) first_seen.push_back(name);
    g.class_of[s] = it->second;
  }
  std::vector<std::uint32_t> by_name(first_seen.size());
  std::iota(by_name.begin(), by_name.end(), 0u);
  std::sort(by_name.begin(), by_name.end(), [&](std::uint32_t a, std::uint32_t b) {
    return NaturalLess(first_seen[a], first_seen[b]);
  });
  std::vector<std::uint32_t> renumber(first_seen.size());
  g.names.reserve(first_seen.size());
  for (std::uint32_t k = 0; k < by_name.size(); ++k) {
    renumber[by_name[k]] = k;
    g.names.emplace_back(first_seen[by_name[k]]);
  }
  // A counting sort keeps each class's members in answer-table order.
  g.member_start.assign(g.names.size() + 1, 0);
  for (std::uint32_t& c : g.class_of) {
    c = renumber[c];
    ++g.member_start[c + 1];
  }
  for (std::size_t k = 0; k < g.names.size(); ++k) g.member_start[k + 1] += g.member_start[k];
  g.members.resize(n);
  std::vector<std::uint32_t> next(g.member_start.begin(), g.member_start.end() - 1);
  for (std::size_t s = 0; s < n; ++s)
    g.members[next[g.class_of[s]]++] = static_cast<std::uint32_t>(s);
  return g;
}

ClassRow ComputeClassRow(const ClassComparisonInput& in, std::string_view name,
                         std::span<const std::uint32_t> members) {
  return GroupRow(in, name, members.size(), [members](std::size_t k) { return members[k]; });
}

ClassRow ComputeWholeGradeRow(const ClassComparisonInput& in) {
  return GroupRow(in, kWholeGradeName, in.totals.size(), [](std::size_t k) { return k; });
}

void RankClassRows(std::span<ClassRow> classes, const ClassRow& whole) {
  std::vector<double> shown(classes.size());
  for (std::size_t k = 0; k < classes.size(); ++k) shown[k] = TwoDecimalValue(classes[k].mean);
  const std::vector<int> ranks = CompetitionRanks(shown);
  for (std::size_t k = 0; k < classes.size(); ++k) {
    ClassRow& row = classes[k];
    row.rank = ranks[k];
    row.above_mean_rate = whole.mean == 0.0 ? 0.0 : (row.mean - whole.mean) / whole.mean * 100.0;
  }
}

std::vector<std::string> ClassTableHeader() {
  return {"班级",   "人数",     "平均分", "最高分",   "最低分", "标准差", "及格人数",
          "及格率", "优秀人数", "优秀率", "低分人数", "低分率", "超均率", "名次"};
}

std::vector<std::string> ClassRowTexts(const ClassRow& r) {
  return {r.name,
          FormatInt(static_cast<long long>(r.count)),
          Fixed2(r.mean),
          Fixed2(r.highest),
          Fixed2(r.lowest),
          Fixed2(r.deviation),
          FormatInt(static_cast<long long>(r.passed)),
          Percent2(r.pass_rate),
          FormatInt(static_cast<long long>(r.excellent)),
          Percent2(r.excellence_rate),
          FormatInt(static_cast<long long>(r.low)),
          Percent2(r.low_rate),
          Percent2(r.above_mean_rate),
          r.rank == 0 ? std::string() : FormatInt(r.rank)};
}

std::vector<std::size_t> KeptItems(std::span<const ClassItem> items) {
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!items[i].voided) kept.push_back(i);
  return kept;
}

std::vector<double> ItemRates(const ClassComparisonInput& in, std::span<const std::size_t> kept,
                              std::span<const std::uint32_t> members) {
  return GroupItemRates(in, kept, members.size(), [members](std::size_t k) { return members[k]; });
}

std::vector<std::vector<double>> AllClassItemRates(const ClassComparisonInput& in,
                                                   const ClassGrouping& g,
                                                   std::span<const std::size_t> kept) {
  const std::size_t classes = g.ClassCount(), n = in.totals.size(), width = kept.size();
  // One row of sums per class; each adds its members in answer-table order, as ItemRates does.
  std::vector<double> sums(classes * width, 0.0);
  const ItemScoreMatrix& m = in.item_scores;
  if (m.item_stride == 1) {
    // Ranges of items side by side, each summing its items for every class apart from the
    // others' until the walk is done.
    ParallelFor(width, kItemRange, [&](std::size_t first, std::size_t last, std::size_t) {
      const std::size_t span = last - first;
      std::vector<double> range_sums(classes * span, 0.0);
      for (std::size_t s = 0; s < n; ++s) {
        double* row = range_sums.data() + g.class_of[s] * span;
        for (std::size_t j = first; j < last; ++j) row[j - first] += Clean(m.At(s, kept[j]));
      }
      for (std::size_t k = 0; k < classes; ++k)
        std::copy(range_sums.begin() + static_cast<std::ptrdiff_t>(k * span),
                  range_sums.begin() + static_cast<std::ptrdiff_t>((k + 1) * span),
                  sums.begin() + static_cast<std::ptrdiff_t>(k * width + first));
    });
  } else {
    for (std::size_t j = 0; j < width; ++j)
      for (std::size_t s = 0; s < n; ++s)
        sums[g.class_of[s] * width + j] += Clean(m.At(s, kept[j]));
  }
  return RatesOfClassSums(in, g, kept, sums);
}

std::vector<double> WholeGradeItemRates(const ClassComparisonInput& in,
                                        std::span<const std::size_t> kept) {
  return GroupItemRates(in, kept, in.totals.size(), [](std::size_t k) { return k; });
}

std::vector<std::string> ItemRateHeader(const ClassComparisonInput& in,
                                        std::span<const std::size_t> kept) {
  std::vector<std::string> row{"班级"};
  for (std::size_t i : kept) row.push_back(in.items[i].key);
  return row;
}

std::vector<std::string> ItemRateRowTexts(std::string_view name, std::span<const double> rates) {
  std::vector<std::string> row{std::string(name)};
  for (double r : rates) row.push_back(Fixed2(r));
  return row;
}

std::vector<ItemLoss> LargestLosses(std::span<const std::size_t> kept,
                                    std::span<const double> class_rates,
                                    std::span<const double> grade_rates, std::size_t limit) {
  struct Candidate {
    std::size_t j;
    long long class_h, grade_h;
  };
  std::vector<Candidate> lost;
  const std::size_t count = std::min({kept.size(), class_rates.size(), grade_rates.size()});
  for (std::size_t j = 0; j < count; ++j) {
    const long long c = Hundredths(class_rates[j]), g = Hundredths(grade_rates[j]);
    if (g > c) lost.push_back({j, c, g});
  }
  std::stable_sort(lost.begin(), lost.end(), [](const Candidate& a, const Candidate& b) {
    return a.grade_h - a.class_h > b.grade_h - b.class_h;
  });
  if (lost.size() > limit) lost.resize(limit);
  std::vector<ItemLoss> out;
  out.reserve(lost.size());
  for (const Candidate& c : lost) {
    ItemLoss l;
    l.item = kept[c.j];
    l.class_rate = static_cast<double>(c.class_h) / 100.0;
    l.grade_rate = static_cast<double>(c.grade_h) / 100.0;
    l.loss = static_cast<double>(c.grade_h - c.class_h) / 100.0;
    l.class_rate_text = Fixed2(l.class_rate);
    l.grade_rate_text = Fixed2(l.grade_rate);
    l.loss_text = Fixed2(l.loss);
    out.push_back(std::move(l));
  }
  return out;
}

std::vector<StudentFigures> ComputeStudentFigures(const ClassComparisonInput& in,
                                                  const ClassRow& whole) {
  const std::size_t n = in.totals.size();
  std::vector<StudentFigures> figures(n);
  if (n == 0) return figures;
  std::vector<double> totals(n);
  for (std::size_t s = 0; s < n; ++s) totals[s] = TotalOf(in, s);
  // The grade ranks and percentiles go by groups of equal totals, whatever their order inside.
  bool ranked = in.ranked.size() == n;
  std::vector<char> seen(ranked ? n : 0, 0);
  for (std::size_t k = 0; ranked && k < n; ++k) {
    const std::uint32_t s = in.ranked[k];
    ranked = s < n && !seen[s] && (k == 0 || totals[in.ranked[k - 1]] <= totals[s]);
    if (ranked) seen[s] = 1;
  }
  std::vector<std::uint32_t> order;
  if (ranked) {
    order.assign(in.ranked.begin(), in.ranked.end());
  } else {
    order.resize(n);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return totals[a] < totals[b] || (totals[a] == totals[b] && a < b);
    });
  }
  const double dn = static_cast<double>(n);
  for (std::size_t begin = 0; begin < n;) {
    std::size_t end = begin + 1;
    while (end < n && totals[order[end]] == totals[order[begin]]) ++end;
    const std::size_t equal = end - begin;
    const int rank = static_cast<int>(n - end + 1);
    const double percentile =
        100.0 * (static_cast<double>(begin) + 0.5 * static_cast<double>(equal)) / dn;
    for (std::size_t k = begin; k < end; ++k) {
      StudentFigures& f = figures[order[k]];
      f.grade_rank = rank;
      f.percentile = percentile;
    }
    begin = end;
  }
  if (whole.deviation != 0.0)
    for (std::size_t s = 0; s < n; ++s)
      figures[s].standard = (totals[s] - whole.mean) / whole.deviation;
  return figures;
}

void RankClassMembers(const ClassComparisonInput& in, std::span<const std::uint32_t> members,
                      std::span<StudentFigures> figures) {
  std::vector<double> totals(members.size());
  for (std::size_t k = 0; k < members.size(); ++k) totals[k] = TotalOf(in, members[k]);
  const std::vector<int> ranks = CompetitionRanks(totals);
  for (std::size_t k = 0; k < members.size(); ++k) figures[members[k]].class_rank = ranks[k];
}

std::vector<std::string> StudentTableHeader(const ClassComparisonInput& in,
                                            std::span<const std::size_t> kept) {
  std::vector<std::string> row = {"考号",     "姓名",     "班级",     "客观分", "主观分", "总分",
                                  "班级名次", "年级名次", "百分等级", "标准分", "T分"};
  for (std::size_t i : kept) row.push_back(in.items[i].key);
  return row;
}

std::vector<std::string> StudentRowTexts(const ClassComparisonInput& in,
                                         const ClassGrouping& grouping,
                                         std::span<const std::size_t> kept,
                                         std::span<const StudentFigures> figures, std::size_t s) {
  static const std::string kNone;
  const StudentFigures& f = figures[s];
  std::vector<std::string> row;
  row.reserve(11 + kept.size());
  row.push_back(TextOrNone(in.numbers, s, kNone));
  row.push_back(TextOrNone(in.names, s, kNone));
  row.push_back(grouping.names[grouping.class_of[s]]);
  row.push_back(Fixed2(Clean(in.objective[s])));
  row.push_back(Fixed2(Clean(in.subjective[s])));
  row.push_back(Fixed2(TotalOf(in, s)));
  row.push_back(FormatInt(f.class_rank));
  row.push_back(FormatInt(f.grade_rank));
  row.push_back(FormatFixed(f.percentile, 1));
  row.push_back(Fixed2(f.standard));
  row.push_back(FormatFixed(f.TScore(), 1));
  for (std::size_t i : kept) row.push_back(Fixed2(Clean(in.item_scores.At(s, i))));
  return row;
}

ClassComparison CompareClasses(const ClassComparisonInput& in) {
  ClassComparison out;
  out.error = ValidateClassComparisonInput(in);
  out.whole.name = std::string(kWholeGradeName);
  if (out.error != ClassComparisonError::kNone || in.totals.empty()) return out;

  out.grouping = GroupByClass(in.classes, in.totals.size());
  const ClassGrouping& g = out.grouping;
  out.whole = ComputeWholeGradeRow(in);
  out.kept_items = KeptItems(in.items);
  if (in.item_scores.item_stride == 1) {
    GradeAndClassItemRates(in, g, out.kept_items, out.grade_item_rates, out.class_item_rates);
  } else {
    out.grade_item_rates = WholeGradeItemRates(in, out.kept_items);
    out.class_item_rates = AllClassItemRates(in, g, out.kept_items);
  }
  out.students = ComputeStudentFigures(in, out.whole);

  out.classes.resize(g.ClassCount());
  out.largest_losses.resize(g.ClassCount());
  // Classes side by side: each writes its own row, losses and members' ranks only.
  ParallelFor(g.ClassCount(), 1, [&](std::size_t first, std::size_t last, std::size_t) {
    for (std::size_t k = first; k < last; ++k) {
      out.classes[k] = ComputeClassRow(in, g.names[k], g.Members(k));
      out.largest_losses[k] =
          LargestLosses(out.kept_items, out.class_item_rates[k], out.grade_item_rates);
      RankClassMembers(in, g.Members(k), out.students);
    }
  });
  RankClassRows(out.classes, out.whole);
  return out;
}

}  // namespace vorn
