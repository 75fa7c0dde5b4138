#include "stats/score_statistics.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "common/radix_order.h"
#include "common/thread_pool.h"
#include "exam/score_list.h"
#include "common/text.h"
#include "grading/score_fields.h"
#include "stats/paper_indices.h"

namespace vorn {
namespace {

// The score table holds what grading wrote: "%0.2f" texts such as 85.50 or -1.00. Such a
// plain decimal of at most 15 digits is m / 10^k with both operands exact, and one correctly
// rounded division gives the double a full conversion gives; its whole part is the digits
// before the point. Anything else is read the long way.
struct ScoreText {
  double value;
  int whole;  // IntValue of the text
};

ScoreText ReadScoreText(std::string_view text) {
  static constexpr double kPow10[] = {1.0, 10.0, 100.0};
  const std::size_t n = text.size();
  std::size_t i = 0;
  const bool negative = n > 0 && text[0] == '-';
  if (negative) ++i;
  std::uint64_t m = 0, int_part = 0;
  int digits = 0, fraction = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) m = m * 10 + static_cast<unsigned>(text[i] - '0');
  int_part = m;
  const int int_digits = digits;
  if (i < n && text[i] == '.') {
    for (++i; i < n && text[i] >= '0' && text[i] <= '9' && fraction < 2; ++i, ++fraction, ++digits)
      m = m * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (i == n && int_digits > 0 && digits <= 15) {
    const double magnitude = static_cast<double>(m) / kPow10[fraction];
    const long long w = static_cast<long long>(int_part);
    const long long whole = negative ? -w : w;
    return {negative ? -magnitude : magnitude,
            static_cast<int>(std::clamp<long long>(whole, INT_MIN, INT_MAX))};
  }
  return {RealValue(text), IntValue(text)};
}

// What ReadScoreText gives for the "%0.2f" text of a marked score, without writing the text:
// the value times 100 is exact in double precision, so rounding it to an integer (ties to even,
// as printf rounds) gives the text's digits m, and m / 100 is the division ReadScoreText makes.
// Values whose text would not take the short way are written and read.
ScoreText ShownScore(float score) {
  const double v = score;
  if (std::isfinite(v) && std::fabs(v) < 1e12) {
    const double m = std::fabs(std::nearbyint(v * 100.0));
    const double magnitude = m / 100.0;
    const bool negative = std::signbit(v);
    const auto whole = static_cast<long long>(magnitude);
    return {negative ? -magnitude : magnitude,
            static_cast<int>(std::clamp<long long>(negative ? -whole : whole, INT_MIN, INT_MAX))};
  }
  char buf[kFloatFixed2Room];
  return ReadScoreText(std::string_view(buf, FormatFloatFixed2(score, buf)));
}

// A score text as the statistics read it. An overflowing text ("1e999") counts as not a number;
// a value beyond single precision too, because the totals are kept in single precision.
double ScoreOf(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 3.0e38) return 0.0;
  return v;
}

// "%0.2f" that never prints inf or nan, whatever the table held.
std::string Fixed2Shown(double v) { return std::isfinite(v) ? Fixed2(v) : Fixed2(0.0); }
std::string Percent2Shown(double v) { return std::isfinite(v) ? Percent2(v) : Percent2(0.0); }

struct ColumnFigures {
  double sum = 0.0;
  double highest = 0.0;
  double lowest = 0.0;
};

// Keeps its elements uninitialised when made: every one is written by the threads that then
// first touch its pages.
template <class T>
using Filled = std::vector<T, UninitialisedAllocator<T>>;

// The rows in ascending order of their totals' keys (FloatOrderKey of the total in single
// precision; ties in row order), or another order of all rows by ascending keys: `hint`, when
// it is one, is taken as it is instead of sorting. Nothing made from the order tells equal
// totals apart.
std::vector<std::uint32_t> AscendingOrder(const Filled<std::uint32_t>& keys, const std::vector<std::uint32_t>* hint) {
  const std::size_t n = keys.size();
  bool fits = hint && hint->size() == n;
  std::vector<char> seen(fits ? n : 0, 0);
  for (std::size_t k = 0; fits && k < n; ++k) {
    const std::uint32_t row = (*hint)[k];
    fits = row < n && !seen[row] && (k == 0 || keys[(*hint)[k - 1]] <= keys[row]);
    if (fits) seen[row] = 1;
  }
  return fits ? *hint : StableOrderOfKeys(std::vector<std::uint32_t>(keys.begin(), keys.end()));
}

// Appends rows to the table and keeps their texts in `rows`.
class Appender {
 public:
  Appender(GridTable& table, std::vector<std::vector<std::string>>& rows)
      : table_(table), rows_(rows), first_(table.GetRowCount()) {}
  int Row(std::string_view heading) {
    const int row = table_.InsertRow(heading);
    rows_.emplace_back(static_cast<std::size_t>(std::max(table_.GetColumnCount(), 1)));
    rows_.back()[0] = std::string(heading);
    return row;
  }
  void Cell(int row, int col, const std::string& text) {
    table_.SetItemText(row, col, text);
    const auto at = static_cast<std::size_t>(row - first_);
    if (at < rows_.size() && col >= 0 && static_cast<std::size_t>(col) < rows_[at].size())
      rows_[at][static_cast<std::size_t>(col)] = text;
  }

 private:
  GridTable& table_;
  std::vector<std::vector<std::string>>& rows_;
  int first_;
};

}  // namespace

void WriteRanks(GridTable& table, int first, const std::vector<long long>& ranks) {
  const int rows = std::max(0, std::min(table.GetRowCount() - first, static_cast<int>(ranks.size())));
  if (rows == 0 || table.GetColumnCount() <= kScoreColRank) return;
  ParallelFor(static_cast<std::size_t>(rows), 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
    char buf[24];
    for (std::size_t i = begin; i < end; ++i) {
      const auto written = std::to_chars(buf, buf + sizeof buf, ranks[i]);
      table.WritableRowTexts(first + static_cast<int>(i))[kScoreColRank] =
          CompactText(std::string_view(buf, static_cast<std::size_t>(written.ptr - buf)));
    }
  });
  table.TextsWritten(first, first + rows - 1);
}

std::string HistogramTitle(std::string_view exam_path) {
  const std::size_t slash = exam_path.find_last_of("\\/");
  std::string_view name = slash == std::string_view::npos ? exam_path : exam_path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  std::string base = dot == std::string_view::npos ? std::string() : std::string(name.substr(0, dot));
  return base + "成绩直方图";
}

ScoreStatisticsResult ComputeScoreStatistics(GridTable& table, const ScoreStatisticsInput& in) {
  ScoreStatisticsResult result;
  const int first = table.GetFixedRowCount();
  const int n = table.GetRowCount() - first;
  if (n <= 0) return result;
  result.student_count = n;
  StatisticsEntries& list = result.list;
  list.reserve(kStatisticsEntryCount);

  // Every figure is read once, for ranges of students side by side; the later steps share
  // them. The sums and extremes then take the students one after the other in row order.
  const std::size_t count = static_cast<std::size_t>(n);
  Filled<double> values[3];
  for (Filled<double>& v : values) v.resize(count);
  Filled<int> whole_totals(count);
  Filled<std::uint32_t> keys(count);  // of the totals, for the order below
  const int columns[3] = {kScoreColObjective, kScoreColSubjective, kScoreColTotal};
  const bool typed = in.students && in.students->size() == count;
  constexpr std::size_t kRange = 4096;
  ParallelFor(count, kRange, [&](std::size_t begin, std::size_t end, std::size_t) {
    for (std::size_t i = begin; i < end; ++i) {
      ScoreText t[3] = {};
      if (typed) {
        const StudentScore& student = (*in.students)[i];
        t[0] = ShownScore(student.objective);
        t[1] = ShownScore(student.subjective);
        t[2] = ShownScore(student.total);
      } else {
        const std::span<const CompactText> row = table.RowTexts(first + static_cast<int>(i));
        for (int c = 0; c < 3; ++c) {
          const std::size_t col = static_cast<std::size_t>(columns[c]);
          t[c] = col < row.size() ? ReadScoreText(row[col].View()) : ScoreText{0.0, 0};
        }
      }
      for (int c = 0; c < 3; ++c) values[c][i] = ScoreOf(t[c].value);
      whole_totals[i] = t[2].whole;
      keys[i] = FloatOrderKey(static_cast<float>(values[2][i]));
    }
  });
  ColumnFigures figures[3];
  for (int c = 0; c < 3; ++c) {
    ColumnFigures& f = figures[c];
    const Filled<double>& v = values[c];
    f.highest = f.lowest = v[0];
    // The extremes are those of the values met, whatever their range.
    for (std::size_t i = 0; i < count; ++i) {
      f.sum += v[i];
      if (v[i] > f.highest) f.highest = v[i];
      if (v[i] < f.lowest) f.lowest = v[i];
    }
  }
  const Filled<double>& totals = values[2];

  table.BeginUpdate();
  Appender out(table, result.rows);
  out.Row("----------");
  list.emplace_back("试卷总分", Fixed2Shown(in.paper_total));

  const std::string count_text = FormatInt(n);
  const int count_row = out.Row("统计人数");
  const int mean_row = out.Row("平均分");
  const int high_row = out.Row("最高分");
  const int low_row = out.Row("最低分");
  double mean[3];
  for (int c = 0; c < 3; ++c) {
    mean[c] = figures[c].sum / n;
    out.Cell(count_row, columns[c], count_text);
    out.Cell(mean_row, columns[c], Fixed2Shown(mean[c]));
    out.Cell(high_row, columns[c], Fixed2Shown(figures[c].highest));
    out.Cell(low_row, columns[c], Fixed2Shown(figures[c].lowest));
  }
  list.emplace_back("统计人数", count_text);
  list.emplace_back("平均分", Fixed2Shown(mean[2]));
  list.emplace_back("最高分", Fixed2Shown(figures[2].highest));
  list.emplace_back("最低分", Fixed2Shown(figures[2].lowest));

  // Pass and excellence look at the whole-number part of the total as shown: 59.50 fails a
  // pass line of 59.5.
  int passed = 0;
  int excellent = 0;
  for (int i = 0; i < n; ++i) {
    const double t = whole_totals[static_cast<std::size_t>(i)];
    if (t >= in.pass_line) ++passed;
    if (t >= in.excellence_line) ++excellent;
  }
  const int failed = n - passed;
  const auto rate = [n](int count) { return static_cast<double>(count) / n * 100.0; };
  const std::string pass_text = Fixed2Shown(in.pass_line);
  const std::string excellence_text = Fixed2Shown(in.excellence_line);

  out.Cell(out.Row("及格分"), 1, pass_text);
  out.Cell(out.Row("及格率"), 1, Percent2Shown(rate(passed)));
  list.emplace_back("及格率(≥" + pass_text + ")", Percent2Shown(rate(passed)));
  out.Cell(out.Row("及格人数"), 1, FormatInt(passed));
  list.emplace_back("及格人数", FormatInt(passed));
  out.Cell(out.Row("不及格率"), 1, Percent2Shown(rate(failed)));
  list.emplace_back("不及格率(<" + pass_text + ")", Percent2Shown(rate(failed)));
  out.Cell(out.Row("不及格人数"), 1, FormatInt(failed));
  list.emplace_back("不及格人数", FormatInt(failed));
  out.Cell(out.Row("优秀分"), 1, excellence_text);
  out.Cell(out.Row("优秀率"), 1, Percent2Shown(rate(excellent)));
  list.emplace_back("优秀率(≥" + excellence_text + ")", Percent2Shown(rate(excellent)));
  out.Cell(out.Row("优秀人数"), 1, FormatInt(excellent));
  list.emplace_back("优秀人数", FormatInt(excellent));

  // Ranks from the distinct single-precision totals: the rank is one more than the number of
  // distinct totals above the student's own. One sort of the totals (with their rows) gives
  // both the sorted list and each student's place among the distinct totals.
  std::vector<float>& sorted = result.sorted_totals;
  sorted.resize(static_cast<std::size_t>(n));
  const std::vector<std::uint32_t> order = AscendingOrder(keys, typed ? in.ranked : nullptr);
  std::vector<long long> distinct_below(static_cast<std::size_t>(n));
  long long distinct_count = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const float own = static_cast<float>(totals[order[k]]);
    if (k == 0 || own != sorted[k - 1]) ++distinct_count;
    sorted[k] = own;
    distinct_below[order[k]] = distinct_count;  // distinct totals not above this one
  }
  result.ranks.resize(count);
  for (std::size_t i = 0; i < count; ++i) result.ranks[i] = 1 + distinct_count - distinct_below[i];
  WriteRanks(table, first, result.ranks);

  // Variance: deviations from the mean as shown (single precision), squared in double and
  // summed in single precision; divided by n.
  const float m = static_cast<float>(mean[2]);
  float square_sum = 0.0f;
  for (double x : totals) {
    const double d = (x - m) * (x - m);
    square_sum = static_cast<float>(square_sum + static_cast<float>(d));
  }
  const double variance = static_cast<double>(square_sum) / n;
  const double deviation = std::sqrt(variance);
  out.Cell(out.Row("方  差"), 1, Fixed2Shown(variance));
  list.emplace_back("方  差", Fixed2Shown(variance));
  out.Cell(out.Row("标准差"), 1, Fixed2Shown(deviation));
  list.emplace_back("标准差", Fixed2Shown(deviation));

  // k-th smallest total, counted from 1.
  const auto kth = [&sorted, n](long long k) {
    k = std::clamp<long long>(k, 1, n);
    return static_cast<double>(sorted[static_cast<std::size_t>(k - 1)]);
  };
  const double median = n % 2 == 1 ? kth((n + 1) / 2) : (kth(n / 2) + kth(n / 2 + 1)) / 2.0;
  out.Cell(out.Row("中位数"), 1, Fixed2Shown(median));
  list.emplace_back("中位数", Fixed2Shown(median));

  for (int p : {5, 95}) {
    const double h = p / 100.0 * n;
    double value;
    if (h == std::floor(h)) {
      const long long k = static_cast<long long>(h);
      value = (kth(k) + kth(k + 1)) / 2.0;
    } else {
      value = kth(static_cast<long long>(std::ceil(h)));
    }
    const std::string label = "第" + FormatInt(p) + "%分位数";
    out.Cell(out.Row(label), 1, Fixed2Shown(value));
    list.emplace_back(label, Fixed2Shown(value));
  }

  static const std::vector<float> kNone;
  const double difficulty = PaperMean(in.difficulty ? *in.difficulty : kNone);
  const double discrimination = PaperMean(in.discrimination ? *in.discrimination : kNone);
  out.Cell(out.Row("试卷难度"), 1, Fixed2Shown(difficulty));
  list.emplace_back("试卷难度", Fixed2Shown(difficulty));
  out.Cell(out.Row("试卷区分度"), 1, Fixed2Shown(discrimination));
  list.emplace_back("试卷区分度", Fixed2Shown(discrimination));

  table.AutoSize();
  table.EndUpdate();
  return result;
}

}  // namespace vorn
