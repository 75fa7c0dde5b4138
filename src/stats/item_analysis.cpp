#include "stats/item_analysis.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "grading/score_fields.h"

namespace vorn {

namespace {

bool GroupsComputable(std::size_t n, int high_percent, int low_percent) {
  return n > 0 && high_percent <= 100 && low_percent <= 100;
}

ItemIndices ObjectiveFromCounts(int c_high, int n_high, int c_low, int n_low) {
  const float p_high = n_high > 0 ? static_cast<float>(c_high) / static_cast<float>(n_high) : 0.0f;
  const float p_low = n_low > 0 ? static_cast<float>(c_low) / static_cast<float>(n_low) : 0.0f;
  ItemIndices r;
  r.computed = true;
  r.difficulty = (p_high + p_low) / 2.0f;
  r.discrimination = p_high - p_low;
  return r;
}

bool HasMark(const std::string& pattern, int j) {
  return j >= 0 && static_cast<std::size_t>(j) < pattern.size() && pattern[j] == '1';
}

// Sums and extremes of one subjective item over the ranked list.
struct SubjectiveSums {
  float low = 0.0f;   // SL
  float high = 0.0f;  // SH
  float hi = 0.0f;
  float lo = 0.0f;
  bool met = false;   // some entry had a score for the item
  void Meet(float v) {
    if (!met) {
      hi = lo = v;
      met = true;
    } else {
      hi = std::max(hi, v);
      lo = std::min(lo, v);
    }
  }
};

float FiniteOrZero(double v) {
  const float f = static_cast<float>(v);
  return std::isfinite(f) ? f : 0.0f;
}

ItemIndices SubjectiveFromSums(const SubjectiveSums& s, int n_high, int n_low, float full) {
  ItemIndices r;
  r.computed = true;
  const float d_high = static_cast<float>(n_high) * full;
  const float d_low = static_cast<float>(n_low) * full;
  r.difficulty = (d_high > 0.0f && d_low > 0.0f)
                     ? FiniteOrZero((s.high / d_high + s.low / d_low) / 2.0f)
                     : 0.0f;
  // The halving is done in double, as the divisor of the discrimination has always been.
  const float spread = s.hi - s.lo;
  const double m = (n_high + n_low) / 2.0 * static_cast<double>(spread);
  r.discrimination = m > 0.0 ? FiniteOrZero(static_cast<double>(s.high - s.low) / m) : 0.0f;
  return r;
}

}  // namespace

// ---- objective ---------------------------------------------------------------------------

int ObjectiveGroupSize(int n, int percent) {
  if (n <= 0 || percent <= 0) return 0;
  const long long product = static_cast<long long>(n) * percent;
  const double size = std::ceil(static_cast<double>(product) / 100.0);
  return static_cast<int>(std::min(size, static_cast<double>(n)));
}

ItemIndices ObjectiveItemIndices(const RankedList& patterns, int j, int high_percent,
                                 int low_percent) {
  if (!GroupsComputable(patterns.size(), high_percent, low_percent)) return {};
  const int n = static_cast<int>(patterns.size());
  const int n_high = ObjectiveGroupSize(n, high_percent);
  const int n_low = ObjectiveGroupSize(n, low_percent);
  int c_low = 0, c_high = 0;
  for (int i = 0; i < n_low; ++i) c_low += HasMark(patterns[i].second, j);
  for (int i = n - 1; i >= n - n_high; --i) c_high += HasMark(patterns[i].second, j);
  return ObjectiveFromCounts(c_high, n_high, c_low, n_low);
}

std::vector<ItemIndices> ObjectiveItemIndicesAll(const RankedList& patterns, int item_count,
                                                 int high_percent, int low_percent) {
  const std::size_t items = static_cast<std::size_t>(std::max(item_count, 0));
  std::vector<ItemIndices> out(items);
  if (!GroupsComputable(patterns.size(), high_percent, low_percent)) return out;
  const int n = static_cast<int>(patterns.size());
  const int n_high = ObjectiveGroupSize(n, high_percent);
  const int n_low = ObjectiveGroupSize(n, low_percent);
  std::vector<int> c_low(items, 0), c_high(items, 0);
  auto count = [items](const std::string& p, std::vector<int>& c) {
    const std::size_t len = std::min(items, p.size());
    for (std::size_t t = 0; t < len; ++t) c[t] += p[t] == '1';
  };
  for (int i = 0; i < n_low; ++i) count(patterns[i].second, c_low);
  for (int i = n - 1; i >= n - n_high; --i) count(patterns[i].second, c_high);
  for (std::size_t t = 0; t < items; ++t)
    out[t] = ObjectiveFromCounts(c_high[t], n_high, c_low[t], n_low);
  return out;
}

// ---- subjective --------------------------------------------------------------------------

int SubjectiveGroupSize(int n, int percent) {
  if (n <= 0 || percent <= 0) return 0;
  const long long size = static_cast<long long>(n) * percent / 100;
  return static_cast<int>(std::min<long long>(size, n));
}

bool ItemScoreOf(std::string_view text, int index, double& score) {
  if (index < 0) return false;
  std::size_t pos = 0;
  std::string_view field;
  for (int i = 0; i <= index; ++i) {
    field = NextScoreField(text, pos);
    if (field.empty()) return false;
  }
  score = ItemNumericValue(field);
  return true;
}

ItemIndices SubjectiveItemIndices(const RankedList& scores, int index, float full_score,
                                  int high_percent, int low_percent) {
  if (!GroupsComputable(scores.size(), high_percent, low_percent)) return {};
  const int n = static_cast<int>(scores.size());
  const int n_high = SubjectiveGroupSize(n, high_percent);
  const int n_low = SubjectiveGroupSize(n, low_percent);
  SubjectiveSums s;
  double v = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!ItemScoreOf(scores[i].second, index, v)) continue;
    const float f = static_cast<float>(v);
    s.Meet(f);
    if (i < n_low) s.low += f;
  }
  for (int i = n - 1; i >= n - n_high; --i)
    if (ItemScoreOf(scores[i].second, index, v)) s.high += static_cast<float>(v);
  return SubjectiveFromSums(s, n_high, n_low, full_score);
}

std::vector<ItemIndices> SubjectiveItemIndicesAll(const RankedList& scores,
                                                  const std::vector<float>& full_scores,
                                                  int high_percent, int low_percent) {
  const std::size_t items = full_scores.size();
  std::vector<ItemIndices> out(items);
  if (items == 0 || !GroupsComputable(scores.size(), high_percent, low_percent)) return out;
  const int n = static_cast<int>(scores.size());
  const int n_high = SubjectiveGroupSize(n, high_percent);
  const int n_low = SubjectiveGroupSize(n, low_percent);
  std::vector<SubjectiveSums> sums(items);
  std::string_view field;
  for (int i = 0; i < n; ++i) {
    const std::string& text = scores[i].second;
    std::size_t pos = 0;
    for (std::size_t t = 0; t < items && !(field = NextScoreField(text, pos)).empty(); ++t) {
      const float f = static_cast<float>(ItemNumericValue(field));
      sums[t].Meet(f);
      if (i < n_low) sums[t].low += f;
    }
  }
  // The upper group is summed from the highest total down; in single precision the order of
  // the additions shows in the last digit.
  for (int i = n - 1; i >= n - n_high; --i) {
    const std::string& text = scores[i].second;
    std::size_t pos = 0;
    for (std::size_t t = 0; t < items && !(field = NextScoreField(text, pos)).empty(); ++t)
      sums[t].high += static_cast<float>(ItemNumericValue(field));
  }
  for (std::size_t t = 0; t < items; ++t)
    out[t] = SubjectiveFromSums(sums[t], n_high, n_low, full_scores[t]);
  return out;
}

// ---- segments ----------------------------------------------------------------------------

std::vector<ScoreSegment> MakeScoreSegments(int largest_score_value, int segment_count) {
  std::vector<ScoreSegment> out;
  const long long m = largest_score_value;
  long long g = segment_count;
  if (m <= 0 || g <= 0) return out;
  g = std::min<long long>({g, m, kMaxScoreSegments});
  const long long w = static_cast<long long>(static_cast<double>(m + 1) / static_cast<double>(g) + 0.5);
  out.reserve(static_cast<std::size_t>(g));
  for (long long q = 0; q < g; ++q) {
    ScoreSegment s;
    s.lower = q * w;
    if (q < g - 1) {
      s.upper = (q + 1) * w - 1;
      s.shown_upper = s.upper;
    } else {
      s.upper = m;
      s.shown_upper = std::max(m, g * w - 1);
    }
    out.push_back(s);
  }
  return out;
}

std::string SegmentHeading(const ScoreSegment& segment) {
  return "[" + FormatInt(segment.lower) + "-" + FormatInt(segment.shown_upper) + "]";
}

int FindSegment(const std::vector<ScoreSegment>& segments, double score) {
  const double t = std::trunc(score);
  if (segments.empty() || !(t >= 0.0)) return -1;
  // The segments are ordered and adjoin, so the candidate is the last one starting at or
  // below the truncated score.
  auto it = std::upper_bound(segments.begin(), segments.end(), t,
                             [](double v, const ScoreSegment& s) { return v < static_cast<double>(s.lower); });
  if (it == segments.begin()) return -1;
  --it;
  if (t > static_cast<double>(it->upper)) return -1;
  return static_cast<int>(it - segments.begin());
}

// ---- numbers -----------------------------------------------------------------------------

double ItemNumericValue(std::string_view text) {
  // A plain decimal of at most 15 digits is m / 10^k with both operands exact, and one
  // correctly rounded division gives the same double as a full decimal conversion.
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const std::size_t n = text.size();
  if (n == 0 || n > 16) return RealValue(text);
  unsigned long long mantissa = 0;
  int digits = 0;
  int fraction = -1;  // digits after the point; -1 while no point was seen
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
      ++digits;
      if (fraction >= 0) ++fraction;
    } else if (c == '.' && fraction < 0) {
      fraction = 0;
    } else {
      return RealValue(text);
    }
  }
  if (digits == 0 || digits > 15) return RealValue(text);
  const double m = static_cast<double>(mantissa);
  return fraction > 0 ? m / kPow10[fraction] : m;
}

}  // namespace vorn
