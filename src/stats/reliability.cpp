#include "stats/reliability.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <cmath>
#include <numeric>
#include <span>

#include "common/text.h"
#include "common/thread_pool.h"
#include "exam/answer_table.h"
#include "grading/grading.h"
#include "grading/score_fields.h"
#include "stats/item_analysis.h"

namespace vorn {

namespace {

constexpr int kMaxOptionLabels = 26;

// A sample variance this small (relative to the size of the values) is rounding noise around
// a constant: the mean of n equal doubles need not be exactly that double. Real scores differ
// by at least 0.01, far above it.
bool Varies(double variance, double magnitude) {
  const double scale = 1e-9 * std::max(1.0, magnitude);
  return variance > scale * scale;
}

std::optional<double> Finite(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

namespace {

// What the figures are made of: the totals and the sums over students and items, in the
// order ComputeReliability(matrix) adds them, whichever way they were gathered.
struct ReliabilitySums {
  int n = 0;
  std::vector<ReliabilityItem> items;
  std::vector<double> totals;  // per student, row order
  std::vector<double> item_sum;
  double largest = 0.0;
  bool dichotomous = true;
  std::vector<double> ss_item, ss_rest, sp_item_rest;
  double ss_total = 0.0;
  int group = 0;
  std::vector<double> upper_sum, lower_sum;
  // Per item: options + 1 counts (the last: answers that are none of the options).
  std::vector<std::vector<int>> upper_count, lower_count;

  void Size(std::size_t k) {
    item_sum.assign(k, 0.0);
    ss_item.assign(k, 0.0);
    ss_rest.assign(k, 0.0);
    sp_item_rest.assign(k, 0.0);
    upper_sum.assign(k, 0.0);
    lower_sum.assign(k, 0.0);
    upper_count.assign(k, {});
    lower_count.assign(k, {});
    for (std::size_t i = 0; i < k; ++i) {
      const int options = items[i].objective ? std::clamp(items[i].option_count, 0, kMaxOptionLabels) : 0;
      const std::size_t slots = static_cast<std::size_t>(options) + 1 + (items[i].count_empty ? 1 : 0);
      upper_count[i].assign(slots, 0);
      lower_count[i].assign(slots, 0);
    }
  }
};

ReliabilityReport Finish(const ReliabilitySums& m) {
  ReliabilityReport rep;
  const int n = m.n;
  const std::size_t k = m.items.size();
  rep.students = n;
  rep.items = static_cast<int>(k);
  rep.item_quality.resize(k);
  for (std::size_t i = 0; i < k; ++i) {
    rep.item_quality[i].key = m.items[i].key;
    rep.item_quality[i].objective = m.items[i].objective;
    rep.item_quality[i].full_score = m.items[i].full_score;
  }
  if (n == 0 || k == 0) return rep;
  rep.dichotomous = m.dichotomous;
  const double mean = std::accumulate(m.totals.begin(), m.totals.end(), 0.0) / n;
  rep.mean = mean;
  const double largest = m.largest;

  const double var_total = n >= 2 ? m.ss_total / (n - 1) : 0.0;
  const bool total_varies = n >= 2 && Varies(var_total, largest);
  if (n >= 2) rep.sd = std::sqrt(var_total);

  if (total_varies) {
    const double sd = std::sqrt(var_total);
    double s3 = 0.0, s4 = 0.0;
    for (int s = 0; s < n; ++s) {
      const double z = (m.totals[static_cast<std::size_t>(s)] - mean) / sd;
      s3 += z * z * z;
      s4 += z * z * z * z;
    }
    const double dn = n;
    if (n >= 3) rep.skewness = Finite(dn / ((dn - 1) * (dn - 2)) * s3);
    if (n >= 4)
      rep.kurtosis = Finite(dn * (dn + 1) / ((dn - 1) * (dn - 2) * (dn - 3)) * s4 -
                            3.0 * (dn - 1) * (dn - 1) / ((dn - 2) * (dn - 3)));
  }

  if (total_varies && k >= 2) {
    double sum_item_var = 0.0;
    for (std::size_t i = 0; i < k; ++i) sum_item_var += m.ss_item[i] / (n - 1);
    const double dk = static_cast<double>(k);
    const double alpha = dk / (dk - 1.0) * (1.0 - sum_item_var / var_total);
    rep.alpha = Finite(alpha);
    // alpha cannot exceed 1; rounding must not make the root of a negative number.
    if (rep.alpha) rep.sem = std::sqrt(var_total) * std::sqrt(std::max(0.0, 1.0 - alpha));
  }

  const int g = m.group;
  rep.group_size = g;
  for (std::size_t i = 0; i < k; ++i) {
    const ReliabilityItem& item = m.items[i];
    ItemQuality& q = rep.item_quality[i];
    q.mean = m.item_sum[i] / n;
    if (n >= 2) {
      const double var_item = m.ss_item[i] / (n - 1), var_rest = m.ss_rest[i] / (n - 1);
      if (Varies(var_item, largest) && Varies(var_rest, largest)) {
        const double r = m.sp_item_rest[i] / std::sqrt(m.ss_item[i] * m.ss_rest[i]);
        q.item_rest_correlation = Finite(std::clamp(r, -1.0, 1.0));
      }
    }
    q.difficulty = item.difficulty;
    q.discrimination = item.discrimination;
    if (item.full_score > 0.0) {
      if (!q.difficulty) q.difficulty = Finite(q.mean / item.full_score);
      if (!q.discrimination && g > 0)
        q.discrimination = Finite((m.upper_sum[i] - m.lower_sum[i]) / g / item.full_score);
    }
    q.low_discrimination = q.discrimination && *q.discrimination < kLowDiscrimination;
    q.difficulty_out_of_range =
        q.difficulty && (*q.difficulty < kLowestDifficulty || *q.difficulty > kHighestDifficulty);

    if (item.objective && g > 0) {
      const std::vector<int>& upper = m.upper_count[i];
      const std::vector<int>& lower = m.lower_count[i];
      const int options = static_cast<int>(upper.size()) - 1 - (item.count_empty ? 1 : 0);
      for (int o = 0; o < options; ++o) {
        OptionShare share;
        share.label = std::string(1, static_cast<char>('A' + o));
        share.upper = static_cast<double>(upper[static_cast<std::size_t>(o)]) / g;
        share.lower = static_cast<double>(lower[static_cast<std::size_t>(o)]) / g;
        share.correct = o == item.correct_option;
        share.flagged = !share.correct && share.upper > share.lower && !((item.accepted_options >> o) & 1u);
        q.options.push_back(share);
      }
      q.other_upper = static_cast<double>(upper[static_cast<std::size_t>(options)]) / g;
      q.other_lower = static_cast<double>(lower[static_cast<std::size_t>(options)]) / g;
      if (item.count_empty) {
        q.empty_upper = static_cast<double>(upper.back()) / g;
        q.empty_lower = static_cast<double>(lower.back()) / g;
      }
    }
    q.count_empty = item.count_empty;
    q.rule = item.rule;
    q.suspicion = item.suspicion;
  }
  return rep;
}

}  // namespace

ReliabilityReport ComputeReliability(const ScoreMatrix& m) {
  ReliabilitySums sums;
  const int n = std::max(m.students, 0);
  const std::size_t k = m.items.size();
  sums.items = m.items;
  if (n == 0 || k == 0 || m.scores.size() < static_cast<std::size_t>(n) * k) {
    sums.n = m.scores.size() < static_cast<std::size_t>(n) * k ? 0 : n;
    ReliabilityReport rep = Finish(sums);
    rep.students = n;
    return rep;
  }
  sums.n = n;
  sums.Size(k);

  // ---- totals and means -----------------------------------------------------------------
  sums.totals.assign(static_cast<std::size_t>(n), 0.0);
  for (int s = 0; s < n; ++s) {
    double total = 0.0;
    for (std::size_t i = 0; i < k; ++i) {
      const double x = m.Score(s, static_cast<int>(i));
      total += x;
      sums.item_sum[i] += x;
      sums.largest = std::max(sums.largest, std::fabs(x));
      if (x != 0.0 && x != m.items[i].full_score) sums.dichotomous = false;
    }
    sums.totals[static_cast<std::size_t>(s)] = total;
    sums.largest = std::max(sums.largest, std::fabs(total));
  }
  const double mean = std::accumulate(sums.totals.begin(), sums.totals.end(), 0.0) / n;
  std::vector<double> item_mean(k);
  for (std::size_t i = 0; i < k; ++i) item_mean[i] = sums.item_sum[i] / n;

  // ---- centred sums: item variances, rest-score variances and covariances -----------------
  for (int s = 0; s < n; ++s) {
    const double dt = sums.totals[static_cast<std::size_t>(s)] - mean;
    sums.ss_total += dt * dt;
    for (std::size_t i = 0; i < k; ++i) {
      const double di = m.Score(s, static_cast<int>(i)) - item_mean[i];
      const double dr = dt - di;
      sums.ss_item[i] += di * di;
      sums.ss_rest[i] += dr * dr;
      sums.sp_item_rest[i] += di * dr;
    }
  }

  // ---- upper and lower groups -------------------------------------------------------------
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  const bool given_ranks = m.rank_totals.size() == static_cast<std::size_t>(n);
  auto key = [&](int s) -> double {
    const double t = given_ranks ? static_cast<double>(m.rank_totals[static_cast<std::size_t>(s)])
                                 : sums.totals[static_cast<std::size_t>(s)];
    return std::isnan(t) ? HUGE_VAL : t;
  };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
  const int g = ObjectiveGroupSize(n, kGroupPercent);
  sums.group = g;
  for (std::size_t i = 0; i < k; ++i) {
    const ReliabilityItem& item = m.items[i];
    const int options = static_cast<int>(sums.upper_count[i].size()) - 1 - (item.count_empty ? 1 : 0);
    auto tally = [&](int s, std::vector<int>& counts, double& sum) {
      sum += m.Score(s, static_cast<int>(i));
      if (!item.objective) return;
      const int c = m.Choice(s, static_cast<int>(i));
      if (item.count_empty && c == kEmptyChoice) {
        counts.back()++;
        return;
      }
      counts[(c >= 0 && c < options) ? static_cast<std::size_t>(c) : static_cast<std::size_t>(options)]++;
    };
    for (int j = 0; j < g; ++j) tally(order[static_cast<std::size_t>(j)], sums.lower_count[i], sums.lower_sum[i]);
    for (int j = n - g; j < n; ++j) tally(order[static_cast<std::size_t>(j)], sums.upper_count[i], sums.upper_sum[i]);
  }
  return Finish(sums);
}

// ---- the matrix of the last grading ---------------------------------------------------------

namespace {

// The option an answer names: one letter, either case, within the item's options.
int ChoiceOf(std::string_view answer, int options) {
  if (answer.size() != 1) return -1;
  const char c = answer[0];
  int i = -1;
  if (c >= 'A' && c <= 'Z') i = c - 'A';
  if (c >= 'a' && c <= 'z') i = c - 'a';
  return i < options ? i : -1;
}

// A subjective score as grading counts it: "%0.2f" of the cell's value read back, so 7.456
// counts 7.46 and a negative score 0. A plain decimal with at most two fraction digits is
// already that value.
double TwoDecimalScore(std::string_view text) {
  std::size_t digits = 0, fraction = 0, i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits, ++fraction;
  }
  if (i == text.size() && digits > 0 && digits <= 15 && fraction <= 2)
    return ItemNumericValue(text);
  return RealValue(ScoreField(RealValue(text)));
}

struct Column {
  int col;
  bool objective;
  double value;         // objective: score value of a right answer
  float value_single;   // the same as grading adds it
  std::string standard;
  int options;
};

bool HasRules(const GradedRun& run) { return run.rules && !run.rules->Empty(); }

// The item columns of the answer table, in column order, and their items.
void ReadColumns(const GridTable& t, const ColumnRules* rules, std::vector<Column>& columns,
                 std::vector<ReliabilityItem>& items) {
  for (int c = 1; c < t.GetColumnCount(); ++c) {
    const int kind = ItemKindOf(t, c);
    if (kind != 0 && kind != 1) continue;
    // A voided item has left the paper.
    if (rules && rules->Of(c).rule == ScoringRule::kVoided) continue;
    Column col{c, kind == 0, 0.0, 0.0f, std::string(), 0};
    ReliabilityItem item;
    item.key = std::string(t.ItemTextView(0, c));
    item.objective = col.objective;
    col.value = RealValue(ScoreValueText(t, c));
    col.value_single = static_cast<float>(col.value);
    item.full_score = col.value;
    if (col.objective) {
      col.standard = std::string(StandardAnswerText(t, c));
      col.options = std::clamp(OptionCountOf(t, c), 0, kMaxOptionLabels);
      item.option_count = col.options;
      // A standard answer naming one option (either case, as grading compares) marks it.
      item.correct_option = ChoiceOf(col.standard, col.options);
    }
    columns.push_back(std::move(col));
    items.push_back(std::move(item));
  }
}

// The item table's indices, when the last run analysed exactly these items.
void TakeItemIndices(const GradedRun& run, const std::vector<Column>& columns,
                     std::vector<ReliabilityItem>& items) {
  std::size_t objective_items = 0, subjective_items = 0;
  for (const Column& c : columns) (c.objective ? objective_items : subjective_items)++;
  const std::vector<ItemIndices>* obj_ix =
      run.objective_indices && run.objective_indices->size() == objective_items ? run.objective_indices : nullptr;
  const std::vector<ItemIndices>* sub_ix =
      run.subjective_indices && run.subjective_indices->size() == subjective_items ? run.subjective_indices : nullptr;
  std::size_t oi = 0, si = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::vector<ItemIndices>* list = columns[i].objective ? obj_ix : sub_ix;
    const std::size_t at = columns[i].objective ? oi++ : si++;
    if (!list || !(*list)[at].computed) continue;
    items[i].difficulty = (*list)[at].difficulty;
    items[i].discrimination = (*list)[at].discrimination;
  }
}

// Subjective scores by the cell's eight bytes: an exam has few distinct score texts.
class ScoreMemo {
 public:
  double Score(const CompactText& cell) {
    if (!cell.IsInline()) return TwoDecimalScore(cell.View());
    const std::uint64_t bits = cell.Bits();
    std::size_t at = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 52);
    for (std::size_t probe = 0; probe < kSlots; ++probe, at = (at + 1) & (kSlots - 1)) {
      Slot& slot = slots_[at];
      if (slot.used && slot.bits == bits) return slot.value;
      if (!slot.used) {
        if (filled_ * 2 >= kSlots) break;  // full enough: no more remembering
        slot = Slot{bits, TwoDecimalScore(cell.View()), true};
        ++filled_;
        return slot.value;
      }
    }
    return TwoDecimalScore(cell.View());
  }

 private:
  static constexpr std::size_t kSlots = 4096;
  struct Slot {
    std::uint64_t bits = 0;
    double value = 0.0;
    bool used = false;
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
  std::size_t filled_ = 0;
};

// The sums of ComputeReliability(BuildScoreMatrix(...)) from what the last grading run
// marked, when its lists still describe the table: the right/wrong patterns replace the
// answer comparison, the ranked lists the sort, and no students x items matrix is made.
// Every sum is added in the order the matrix path adds it, so the figures are the same.
std::optional<ReliabilitySums> SumsOfGrading(const GradedRun& graded, const std::vector<Column>& columns,
                                             std::vector<ReliabilityItem> items) {
  const GridTable& t = *graded.answers;
  const GradingResult& run = *graded.result;
  const int n = std::max(0, t.GetRowCount() - kAnswerHeaderRows);
  const std::size_t k = columns.size();
  std::size_t objective_items = 0;
  for (const Column& c : columns) objective_items += c.objective ? 1 : 0;
  const std::size_t subjective_items = k - objective_items;
  const auto count = static_cast<std::size_t>(n);
  if (!graded.result_current || run.tallies.students != n ||
      run.tallies.ranked_students.size() != count || run.objective_patterns.Students() != count ||
      run.subjective_scores.Students() != count)
    return std::nullopt;
  for (std::size_t s = 0; s < count; ++s)
    if (run.objective_patterns.TextOf(s).size() != objective_items) return std::nullopt;
  for (const std::uint32_t s : run.tallies.ranked_students)
    if (s >= count) return std::nullopt;

  ReliabilitySums sums;
  sums.n = n;
  sums.items = std::move(items);
  if (n == 0 || k == 0) return sums;
  sums.Size(k);
  sums.totals.assign(count, 0.0);
  const int g = ObjectiveGroupSize(n, kGroupPercent);
  sums.group = g;

  // A student's right and wrong are its pattern, its subjective scores the fields of its score
  // text: a text of six characters per item is one field per item, whose value is the score
  // the cell counts (both are "%0.2f" of the cell's value read back, a negative one 0). Such a
  // field is "ddd.dd" (or 0-0.00 for -0), a whole number of hundredths: the walks below keep
  // those, item by item, in a quarter of the room of the scores (an eighth when marking counted
  // every score below 655). Other texts (a score of 1000 or more) leave the scores to be read
  // from the cells and kept as they are.
  const ScoreList& texts = run.subjective_scores;
  const bool from_fields = texts.SameWidth() && (count == 0 || texts.TextOf(0).size() == 6 * subjective_items);
  const MarkingTallies& tallies = run.tallies;
  bool narrow = from_fields && tallies.whole_range > 0 && tallies.whole_range <= 655 &&
                tallies.whole_counts.size() == subjective_items * static_cast<std::size_t>(tallies.whole_range + 1);
  for (std::size_t at = 0; narrow && at < subjective_items; ++at)
    narrow = tallies.whole_counts[at * static_cast<std::size_t>(tallies.whole_range + 1) +
                                  static_cast<std::size_t>(tallies.whole_range)] == 0;
  std::unique_ptr<double[]> kept;
  std::unique_ptr<std::uint16_t[]> hundredths16;
  std::unique_ptr<std::uint32_t[]> hundredths32;
  if (narrow) {
    hundredths16 = std::make_unique_for_overwrite<std::uint16_t[]>(count * subjective_items);
  } else if (from_fields) {
    hundredths32 = std::make_unique_for_overwrite<std::uint32_t[]>(count * subjective_items);
  } else {
    kept = std::make_unique_for_overwrite<double[]>(count * subjective_items);
  }
  // The hundredths of a field, or -1 when its value is not a whole number of them.
  auto field_hundredths = [](const char* f) -> std::int64_t {
    const auto d = [f](int i) { return static_cast<unsigned>(f[i] - '0'); };
    if (f[3] == '.' && (d(0) < 10) & (d(1) < 10) & (d(2) < 10) & (d(4) < 10) & (d(5) < 10))
      return d(0) * 10000 + d(1) * 1000 + d(2) * 100 + d(4) * 10 + d(5);
    const double x = RealValue(std::string_view(f, 6));
    if (!(x >= 0.0 && x < 100000.0)) return -1;
    const auto h = static_cast<std::int64_t>(std::llround(x * 100.0));
    const double back = static_cast<double>(h) / 100.0;
    return std::memcmp(&back, &x, sizeof x) == 0 ? h : -1;
  };
  auto subjective_score = [&](std::size_t s, std::size_t at) {
    const std::size_t i = at * count + s;
    if (narrow) return static_cast<double>(hundredths16[i]) / 100.0;
    return from_fields ? static_cast<double>(hundredths32[i]) / 100.0 : kept[i];
  };
  std::vector<std::array<unsigned char, 256>> option_of(objective_items);
  {
    std::size_t oi = 0;
    for (const Column& col : columns) {
      if (!col.objective) continue;
      std::array<unsigned char, 256>& of = option_of[oi++];
      of.fill(static_cast<unsigned char>(col.options));
      for (int o = 0; o < col.options; ++o) {
        of[static_cast<unsigned char>('A' + o)] = static_cast<unsigned char>(o);
        of[static_cast<unsigned char>('a' + o)] = static_cast<unsigned char>(o);
      }
    }
  }
  // Per item its place among the objective or the subjective ones, and where its option
  // counts start among those of all objective items.
  std::vector<std::size_t> place(k), count_base(k, 0);
  std::size_t all_counts = 0;
  {
    std::size_t oi = 0, si = 0;
    for (std::size_t i = 0; i < k; ++i) {
      place[i] = columns[i].objective ? oi++ : si++;
      count_base[i] = all_counts;
      if (columns[i].objective) all_counts += sums.lower_count[i].size();
    }
  }
  // The groups by rank: 1 lower, 2 upper (both when the groups overlap).
  std::vector<unsigned char> group_of(count, 0);
  for (int j = 0; j < g; ++j) group_of[run.tallies.ranked_students[static_cast<std::size_t>(j)]] |= 1;
  for (int j = n - g; j < n; ++j) group_of[run.tallies.ranked_students[static_cast<std::size_t>(j)]] |= 2;

  // Every sum below has one owner: a student's total is added over the items in column order
  // by the range of students holding it, an item's sums over the students in row order (or
  // rank order) by the range of items holding it. Ranges run side by side on the core's
  // threads; the additions, and so the figures, are those of one thread. The option counts of
  // the groups are integers, counted by student ranges and added up.
  constexpr std::size_t kStudentRange = 1024;  // a multiple of 64: a range owns its words of `right`
  constexpr std::size_t kItemRange = 16;
  // Per objective item one bit per student, set when it was marked right: the item walks below
  // read a few words instead of every student's pattern.
  // Each item's run is a cache line longer than its words, so that the runs of the items walked
  // side by side do not start on the same cache set.
  const std::size_t words = (count + 63) / 64 + 8;
  std::vector<std::uint64_t> right(objective_items * words, 0);

  // ---- totals and the groups' option counts ------------------------------------------------
  const std::size_t student_ranges = ChunkCount(count, kStudentRange);
  std::vector<double> range_largest(student_ranges, 0.0);
  std::vector<char> range_dichotomous(student_ranges, 1);
  std::vector<std::vector<int>> range_counts(student_ranges);  // lower group's, then upper's
  std::vector<char> range_fields_read(student_ranges, 1);
  ParallelFor(count, kStudentRange, [&](std::size_t begin, std::size_t end, std::size_t range) {
    ScoreMemo memo;
    double largest = 0.0;
    bool dichotomous = true;
    bool fields_ok = true;
    std::vector<int>& counts = range_counts[range];
    counts.assign(2 * all_counts, 0);
    // The items' runs are far apart (a multiple of the page size for the bits), so a student's
    // entries would land on a few cache sets: 64 students are gathered here, item by item,
    // and then written out in one piece per item.
    constexpr std::size_t kBatch = 64;
    std::vector<std::uint64_t> batch_right(objective_items, 0);
    std::vector<std::uint32_t> batch_hundredths(from_fields ? subjective_items * kBatch : 0);
    std::vector<double> batch_kept(from_fields ? 0 : subjective_items * kBatch);
    auto flush = [&](std::size_t first, std::size_t n) {
      for (std::size_t o = 0; o < objective_items; ++o) {
        right[o * words + first / 64] = batch_right[o];
        batch_right[o] = 0;
      }
      for (std::size_t at = 0; at < subjective_items; ++at) {
        const std::size_t to = at * count + first;
        for (std::size_t j = 0; j < n; ++j) {
          if (narrow) {
            hundredths16[to + j] = static_cast<std::uint16_t>(batch_hundredths[at * kBatch + j]);
          } else if (from_fields) {
            hundredths32[to + j] = batch_hundredths[at * kBatch + j];
          } else {
            kept[to + j] = batch_kept[at * kBatch + j];
          }
        }
      }
    };
    for (std::size_t s = begin; s < end; ++s) {
      const std::size_t j = s % kBatch;
      const unsigned char group = group_of[s];
      // The cells are read only where they are needed: for the option a group's student chose,
      // and for scores that are not in fields.
      const std::span<const CompactText> cells =
          group != 0 || !from_fields ? t.RowTexts(kAnswerHeaderRows + static_cast<int>(s))
                                     : std::span<const CompactText>();
      const char* pattern = run.objective_patterns.TextOf(s).data();
      const char* fields = from_fields ? texts.TextOf(s).data() : nullptr;
      double total = 0.0;
      std::size_t oi = 0, si = 0;
      for (std::size_t i = 0; i < k; ++i) {
        const Column& col = columns[i];
        double x;
        if (col.objective) {
          const bool is_right = pattern[oi] == '1';
          batch_right[oi] |= static_cast<std::uint64_t>(is_right) << j;
          if (group != 0) {
            const auto c = static_cast<std::size_t>(col.col);
            const std::string_view answer = c < cells.size() ? cells[c].View() : std::string_view();
            const unsigned char slot = answer.size() == 1 ? option_of[oi][static_cast<unsigned char>(answer[0])]
                                                          : static_cast<unsigned char>(col.options);
            if (group & 1) ++counts[count_base[i] + slot];
            if (group & 2) ++counts[all_counts + count_base[i] + slot];
          }
          ++oi;
          x = is_right ? col.value : 0.0;
        } else if (fields) {
          const std::int64_t h = field_hundredths(fields + 6 * si);
          fields_ok = fields_ok && h >= 0 && (!narrow || h <= 0xFFFF);
          batch_hundredths[si++ * kBatch + j] = static_cast<std::uint32_t>(h);
          x = static_cast<double>(h) / 100.0;
        } else {
          const auto c = static_cast<std::size_t>(col.col);
          x = c < cells.size() ? memo.Score(cells[c]) : TwoDecimalScore({});
          batch_kept[si++ * kBatch + j] = x;
        }
        total += x;
        largest = std::max(largest, std::fabs(x));
        if (x != 0.0 && x != col.value) dichotomous = false;
      }
      sums.totals[s] = total;
      largest = std::max(largest, std::fabs(total));
      if (j + 1 == kBatch || s + 1 == end) flush(s - j, j + 1);
    }
    range_largest[range] = largest;
    range_dichotomous[range] = dichotomous;
    range_fields_read[range] = fields_ok;
  });
  for (std::size_t r = 0; r < student_ranges; ++r) {
    sums.largest = std::max(sums.largest, range_largest[r]);
    sums.dichotomous = sums.dichotomous && range_dichotomous[r];
    for (std::size_t i = 0; i < k; ++i) {
      if (!columns[i].objective) continue;
      for (std::size_t o = 0; o < sums.lower_count[i].size(); ++o) {
        sums.lower_count[i][o] += range_counts[r][count_base[i] + o];
        sums.upper_count[i][o] += range_counts[r][all_counts + count_base[i] + o];
      }
    }
  }
  range_counts = {};
  // A field of a text that marking did not write is left to the matrix.
  if (std::find(range_fields_read.begin(), range_fields_read.end(), 0) != range_fields_read.end())
    return std::nullopt;
  const double mean = std::accumulate(sums.totals.begin(), sums.totals.end(), 0.0) / n;
  std::vector<double> centred(count);
  for (std::size_t s = 0; s < count; ++s) {
    const double dt = sums.totals[s] - mean;
    centred[s] = dt;
    sums.ss_total += dt * dt;
  }

  // ---- per item: mean, centred sums, the groups' sums in grading's ranked order ----------
  // The items in ranges of consecutive columns: up to kItemRange objective items, whose rights
  // are a few bits, or fewer subjective ones, whose scores are more to read.
  std::vector<std::pair<std::size_t, std::size_t>> item_ranges;
  {
    constexpr std::size_t kBudget = kItemRange, kSubjectiveCost = 4;
    std::size_t first = 0, cost = 0;
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t c = columns[i].objective ? 1 : kSubjectiveCost;
      if (i > first && (cost + c > kBudget || i - first == kItemRange)) {
        item_ranges.emplace_back(first, i);
        first = i;
        cost = 0;
      }
      cost += c;
    }
    item_ranges.emplace_back(first, k);
  }
  ParallelFor(item_ranges.size(), 1, [&](std::size_t range, std::size_t, std::size_t) {
    const auto [first, last] = item_ranges[range];
    // The items of the range side by side, student by student: each item's sums still take
    // the students one after the other in row order.
    const std::size_t width = last - first;
    // The range's items as the walks read them: objective or not, the value of a right answer
    // and the item's place in the pattern or among the subjective scores.
    bool objective[kItemRange];
    double value[kItemRange] = {};
    std::size_t at[kItemRange];
    for (std::size_t w = 0; w < width; ++w) {
      objective[w] = columns[first + w].objective;
      value[w] = columns[first + w].value;
      at[w] = place[first + w];
    }
    std::uint64_t value_bits[kItemRange];
    std::memcpy(value_bits, value, sizeof value);
    // Right and wrong come at random: the objective score is chosen by a mask, not a branch
    // (0 bits are +0.0, as the score of a wrong answer).
    const std::uint64_t* right_of[kItemRange];
    for (std::size_t w = 0; w < width; ++w) right_of[w] = objective[w] ? right.data() + at[w] * words : nullptr;
    auto row_score = [&](std::size_t s, std::size_t w) {
      if (!objective[w]) return subjective_score(s, at[w]);
      const std::uint64_t bits = value_bits[w] & (0 - ((right_of[w][s / 64] >> (s % 64)) & 1));
      double x;
      std::memcpy(&x, &bits, sizeof x);
      return x;
    };
    double item_sum[kItemRange] = {}, item_mean[kItemRange];
    double ss_item[kItemRange] = {}, ss_rest[kItemRange] = {}, sp_item_rest[kItemRange] = {};
    for (std::size_t s = 0; s < count; ++s)
      for (std::size_t w = 0; w < width; ++w) item_sum[w] += row_score(s, w);
    for (std::size_t w = 0; w < width; ++w) {
      sums.item_sum[first + w] = item_sum[w];
      item_mean[w] = item_sum[w] / n;
    }
    for (std::size_t s = 0; s < count; ++s) {
      for (std::size_t w = 0; w < width; ++w) {
        const double di = row_score(s, w) - item_mean[w];
        const double dr = centred[s] - di;
        ss_item[w] += di * di;
        ss_rest[w] += dr * dr;
        sp_item_rest[w] += di * dr;
      }
    }
    for (std::size_t w = 0; w < width; ++w) {
      sums.ss_item[first + w] = ss_item[w];
      sums.ss_rest[first + w] = ss_rest[w];
      sums.sp_item_rest[first + w] = sp_item_rest[w];
    }
    auto tally = [&](std::size_t j, std::vector<double>& sum) {
      const std::size_t s = run.tallies.ranked_students[j];
      for (std::size_t w = 0; w < width; ++w) sum[first + w] += row_score(s, w);
    };
    for (int j = 0; j < g; ++j) tally(static_cast<std::size_t>(j), sums.lower_sum);
    for (int j = n - g; j < n; ++j) tally(static_cast<std::size_t>(j), sums.upper_sum);
  });
  return sums;
}

bool SameItems(const std::vector<ReliabilityItem>& a, const std::vector<ReliabilityItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const ReliabilityItem& x = a[i];
    const ReliabilityItem& y = b[i];
    if (x.key != y.key || x.objective != y.objective || x.option_count != y.option_count ||
        x.correct_option != y.correct_option || x.difficulty != y.difficulty ||
        x.discrimination != y.discrimination ||
        std::memcmp(&x.full_score, &y.full_score, sizeof x.full_score) != 0)
      return false;
  }
  return true;
}

}  // namespace

ScoreMatrix BuildScoreMatrix(const GradedRun& run) {
  ScoreMatrix m;
  if (!run.answers) return m;
  const GridTable& t = *run.answers;

  std::vector<Column> columns;
  ReadColumns(t, run.rules, columns, m.items);
  const bool ruled = HasRules(run);
  std::vector<ItemScorer> scorers;
  std::vector<char> given;
  if (ruled) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const Column& col = columns[i];
      const ItemRule& rule = run.rules->Of(col.col);
      scorers.emplace_back(rule, col.value_single, col.standard);
      given.push_back(rule.rule == ScoringRule::kGiven);
      ReliabilityItem& item = m.items[i];
      item.rule = DescribeItemRule(rule);
      item.count_empty = col.objective;
      for (int o = 0; col.objective && o < col.options; ++o) {
        const char letter[1] = {static_cast<char>('A' + o)};
        if (scorers.back().Score(std::string_view(letter, 1)).kind == AnswerClass::kRight)
          item.accepted_options |= 1u << o;
      }
      if (run.objective_items) {
        for (const ObjectiveItemResult& analysed : run.objective_items->items)
          if (analysed.column == col.col) item.suspicion = analysed.suspicion;
      }
    }
  }

  const int n = std::max(0, t.GetRowCount() - kAnswerHeaderRows);
  const std::size_t k = columns.size();
  m.students = n;
  m.scores.assign(static_cast<std::size_t>(n) * k, 0.0);
  m.choices.assign(static_cast<std::size_t>(n) * k, -1);
  m.rank_totals.assign(static_cast<std::size_t>(n), 0.0f);
  for (int s = 0; s < n; ++s) {
    const int r = kAnswerHeaderRows + s;
    float objective = 0.0f, subjective = 0.0f;
    for (std::size_t i = 0; i < k; ++i) {
      const Column& col = columns[i];
      const std::string_view cell = t.ItemTextView(r, col.col);
      const std::size_t at = static_cast<std::size_t>(s) * k + i;
      if (col.objective && ruled) {
        const float score = scorers[i].Score(cell).score;
        m.scores[at] = score == col.value_single ? col.value : static_cast<double>(score);
        objective = objective + score;
        m.choices[at] = cell.empty() ? kEmptyChoice : static_cast<signed char>(ChoiceOf(cell, col.options));
      } else if (col.objective) {
        const bool right = EqualsIgnoreAsciiCase(cell, col.standard);
        m.scores[at] = right ? col.value : 0.0;
        if (right) objective = objective + col.value_single;
        m.choices[at] = static_cast<signed char>(ChoiceOf(cell, col.options));
      } else {
        const double v = ruled && given[i] ? TwoDecimalScore(ScoreValueText(t, col.col)) : TwoDecimalScore(cell);
        m.scores[at] = v;
        subjective = subjective + static_cast<float>(v);
      }
    }
    m.rank_totals[static_cast<std::size_t>(s)] = subjective + objective;
  }
  TakeItemIndices(run, columns, m.items);
  return m;
}

ReliabilityReport ComputeReliability(const GradedRun& run, ReliabilityCache& cache) {
  if (!run.answers) return ComputeReliability(ScoreMatrix{});
  std::vector<Column> columns;
  std::vector<ReliabilityItem> items;
  ReadColumns(*run.answers, run.rules, columns, items);
  TakeItemIndices(run, columns, items);

  // The sums of grading know right and wrong only; under rules the matrix scores every cell.
  if (run.result_current && run.result && !HasRules(run)) {
    if (cache.run == run.run && SameItems(cache.items, items)) return cache.report;
    if (std::optional<ReliabilitySums> sums = SumsOfGrading(run, columns, items)) {
      cache.run = run.run;
      cache.items = std::move(items);
      cache.report = Finish(*sums);
      return cache.report;
    }
  }
  return ComputeReliability(BuildScoreMatrix(run));
}

// ---- texts ----------------------------------------------------------------------------------

namespace {

const char kNotComputable[] = "无法计算";

std::string Coefficient(const std::optional<double>& v, int decimals = 3) {
  return v ? FormatFixed(*v, decimals) : std::string(kNotComputable);
}

std::string Cell(const std::optional<double>& v, int decimals) {
  return v ? FormatFixed(*v, decimals) : std::string("-");
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ReliabilitySummaryRows(
    const ReliabilityReport& r) {
  std::vector<std::pair<std::string, std::string>> rows;
  rows.emplace_back("统计人数", FormatInt(r.students));
  rows.emplace_back("题目数", FormatInt(r.items));
  rows.emplace_back(r.dichotomous ? "信度系数 (Cronbach α = KR-20)" : "信度系数 (Cronbach α)",
                    Coefficient(r.alpha));
  rows.emplace_back("测量标准误 (SEM)", Coefficient(r.sem, 2));
  rows.emplace_back("平均分", FormatFixed(r.mean, 2));
  rows.emplace_back("标准差 (样本)", Coefficient(r.sd, 2));
  rows.emplace_back("偏度 (G1, 样本校正)", Coefficient(r.skewness));
  rows.emplace_back("峰度 (G2, 样本校正超额峰度)", Coefficient(r.kurtosis));
  rows.emplace_back("高/低分组人数 (27%)", FormatInt(r.group_size));
  return rows;
}

std::vector<std::string> ItemQualityHeadings() {
  return {"题号", "题型", "平均分", "难度系数", "区分度", "校正题总相关", "标记",
          "选项 (高分组/低分组)"};
}

std::vector<std::string> ItemQualityRow(const ItemQuality& q) {
  std::string flags;
  auto add = [&flags](const char* f) {
    if (!flags.empty()) flags += "; ";
    flags += f;
  };
  if (q.low_discrimination) add("区分度低于0.2");
  if (q.difficulty_out_of_range) add(q.difficulty && *q.difficulty > kHighestDifficulty ? "难度系数高于0.9" : "难度系数低于0.2");
  bool flagged_option = false;
  std::string options;
  for (const OptionShare& o : q.options) {
    if (!options.empty()) options += " ";
    options += o.label + (o.correct ? "*" : "") + " " + Percent2(o.upper * 100.0) + "/" +
               Percent2(o.lower * 100.0) + (o.flagged ? "!" : "");
    flagged_option = flagged_option || o.flagged;
  }
  if (q.objective && !q.options.empty())
    options += " 其他 " + Percent2(q.other_upper * 100.0) + "/" + Percent2(q.other_lower * 100.0);
  if (q.objective && !q.options.empty() && q.count_empty)
    options += " 未答 " + Percent2(q.empty_upper * 100.0) + "/" + Percent2(q.empty_lower * 100.0);
  if (flagged_option) add("干扰项高分组多选");
  if (q.suspicion.suspect) add("疑似答案错误");
  return {q.key,
          q.objective ? "客观" : "主观",
          FormatFixed(q.mean, 2),
          Cell(q.difficulty, 2),
          Cell(q.discrimination, 2),
          Cell(q.item_rest_correlation, 3),
          flags,
          options};
}

}  // namespace vorn
