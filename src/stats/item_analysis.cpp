#include "stats/item_analysis.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "common/thread_pool.h"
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

bool HasMark(std::string_view pattern, int j) {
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

// Adds 1 to c[t] for every '1' at position t < items of a pattern. In blocks of 16 with
// restrict pointers, so the compiler can do a block in a few vector instructions.
void CountMarks(std::string_view pattern, std::size_t items, int* __restrict c) {
  const std::size_t len = std::min(items, pattern.size());
  const unsigned char* __restrict m = reinterpret_cast<const unsigned char*>(pattern.data());
  std::size_t t = 0;
  for (; t + 16 <= len; t += 16)
    for (std::size_t k = 0; k < 16; ++k) c[t + k] += m[t + k] == '1';
  for (; t < len; ++t) c[t] += m[t] == '1';
}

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
                                                 int high_percent, int low_percent,
                                                 std::vector<int>* marked) {
  const std::size_t items = static_cast<std::size_t>(std::max(item_count, 0));
  std::vector<ItemIndices> out(items);
  const int n = static_cast<int>(patterns.size());
  const bool computable = GroupsComputable(patterns.size(), high_percent, low_percent);
  const int n_high = computable ? ObjectiveGroupSize(n, high_percent) : 0;
  const int n_low = computable ? ObjectiveGroupSize(n, low_percent) : 0;
  std::vector<int> c_low(items, 0), c_high(items, 0);
  if (marked) marked->assign(items, 0);
  auto count = [items](std::string_view p, int* c) { CountMarks(p, items, c); };
  // The list's texts lie scattered in memory, so each one is visited once for everything.
  // The groups overlap when the list is short; an entry then counts in both. Ranges of the
  // list are counted side by side on the core's threads; the counts are integers, so the
  // ranges' counts add up to those of one walk.
  const int first_high = n - n_high;
  constexpr std::size_t kRange = 1024;
  std::vector<std::vector<int>> range_counts(ChunkCount(static_cast<std::size_t>(n), kRange));
  ParallelFor(static_cast<std::size_t>(n), kRange, [&](std::size_t begin, std::size_t end, std::size_t range) {
    const int last = static_cast<int>(end);
    int i = static_cast<int>(begin);
    if (!marked && i >= n_low && last <= first_high) return;  // wholly between the groups
    std::vector<int>& c = range_counts[range];
    c.assign(3 * items, 0);  // lower group, upper group, every entry
    for (; i < last; ++i) {
      if (!marked && i >= n_low && i < first_high) {
        i = std::min(last, first_high) - 1;
        continue;
      }
      // The rows are visited by rank, scattered in memory: the next ones are asked for early.
      if (i + 16 < n) {
        const std::string_view ahead = patterns[static_cast<std::size_t>(i + 16)].second;
        for (std::size_t at = 0; at < std::min(items, ahead.size()); at += 64) __builtin_prefetch(ahead.data() + at);
      }
      const std::string_view p = patterns[static_cast<std::size_t>(i)].second;
      if (marked) count(p, c.data() + 2 * items);
      if (i < n_low) count(p, c.data());
      if (i >= first_high) count(p, c.data() + items);
    }
  });
  for (const std::vector<int>& c : range_counts) {
    if (c.empty()) continue;
    for (std::size_t t = 0; t < items; ++t) {
      c_low[t] += c[t];
      c_high[t] += c[items + t];
      if (marked) (*marked)[t] += c[2 * items + t];
    }
  }
  if (!computable) return out;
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

namespace {

// The next item field of a score text and its numeric value in one scan (see NextScoreField
// of grading/score_fields.h for the field rule). A plain field "ddd.dd" of at most 15 digits
// is m / 100 exactly as a full conversion rounds it; anything else goes through RealValue.
bool NextFieldValue(std::string_view text, std::size_t& pos, double& value) {
  static constexpr double kPow10[] = {1.0, 10.0, 100.0};
  const std::size_t n = text.size();
  const std::size_t start = pos;
  if (start >= n) return false;
  // Nearly every field is the six characters ddd.dd.
  if (n - start >= 6 && text[start + 3] == '.') {
    const auto d = [&](std::size_t k) { return static_cast<unsigned>(text[start + k] - '0'); };
    const unsigned d0 = d(0), d1 = d(1), d2 = d(2), d4 = d(4), d5 = d(5);
    if ((d0 < 10) & (d1 < 10) & (d2 < 10) & (d4 < 10) & (d5 < 10)) {
      value = static_cast<double>(d0 * 10000 + d1 * 1000 + d2 * 100 + d4 * 10 + d5) / 100.0;
      pos = start + 6;
      return true;
    }
  }
  unsigned long long m = 0;
  int digits = 0;
  bool plain = true;
  std::size_t i = start;
  for (; i < n && text[i] != '.'; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      m = m * 10 + static_cast<unsigned>(c - '0');
      ++digits;
    } else {
      plain = false;
    }
  }
  std::size_t end = n;
  int fraction = 0;
  if (i < n) {
    end = std::min(n, i + 3);
    for (std::size_t k = i + 1; k < end; ++k, ++fraction) {
      const char c = text[k];
      if (c >= '0' && c <= '9') {
        m = m * 10 + static_cast<unsigned>(c - '0');
        ++digits;
      } else {
        plain = false;
      }
    }
  }
  pos = end;
  if (plain && digits > 0 && digits <= 15)
    value = static_cast<double>(m) / kPow10[fraction];
  else
    value = RealValue(text.substr(start, end - start));
  return true;
}

}  // namespace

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
  // The upper group's scores are kept as read (with their field count) and summed afterwards
  // from the highest total down: in single precision the order of the additions shows in the
  // last digit.
  const int first_high = n - n_high;
  std::vector<float> high(static_cast<std::size_t>(n_high) * items);
  std::vector<std::size_t> high_fields(static_cast<std::size_t>(n_high));
  double v = 0.0;
  for (int i = 0; i < n; ++i) {
    const std::string_view text = scores[static_cast<std::size_t>(i)].second;
    float* kept = i >= first_high ? &high[static_cast<std::size_t>(i - first_high) * items] : nullptr;
    std::size_t pos = 0, t = 0;
    for (; t < items && NextFieldValue(text, pos, v); ++t) {
      const float f = static_cast<float>(v);
      sums[t].Meet(f);
      if (i < n_low) sums[t].low += f;
      if (kept) kept[t] = f;
    }
    if (kept) high_fields[static_cast<std::size_t>(i - first_high)] = t;
  }
  for (int k = n_high - 1; k >= 0; --k) {
    const float* kept = &high[static_cast<std::size_t>(k) * items];
    for (std::size_t t = 0; t < high_fields[static_cast<std::size_t>(k)]; ++t) sums[t].high += kept[t];
  }
  for (std::size_t t = 0; t < items; ++t)
    out[t] = SubjectiveFromSums(sums[t], n_high, n_low, full_scores[t]);
  return out;
}

std::vector<ItemIndices> SubjectiveItemIndicesOfValues(std::span<const float> values,
                                                       const std::vector<std::uint32_t>& ranked_students,
                                                       const std::vector<float>& full_scores,
                                                       int high_percent, int low_percent) {
  const std::size_t items = full_scores.size();
  std::vector<ItemIndices> out(items);
  const std::size_t n_entries = ranked_students.size();
  if (items == 0 || !GroupsComputable(n_entries, high_percent, low_percent) ||
      values.size() != n_entries * items) {
    return out;
  }
  for (std::uint32_t student : ranked_students)
    if (student >= n_entries) return out;
  const int n = static_cast<int>(n_entries);
  const int n_high = SubjectiveGroupSize(n, high_percent);
  const int n_low = SubjectiveGroupSize(n, low_percent);
  std::vector<SubjectiveSums> sums(items);
  // Largest and smallest of every item: ranges of students side by side, each walking its rows
  // in storage order, then the ranges' extremes taken in range order. A comparison keeps the
  // value met first among equal ones, so this is the walk over all students at once; only a
  // value that is not a number needs care, since the walk's first value decides there.
  constexpr std::size_t kStudentRange = 4096;
  const std::size_t ranges = ChunkCount(n_entries, kStudentRange);
  std::vector<float> range_hi(ranges * items), range_lo(ranges * items);
  std::vector<char> range_met(ranges * items, 0);
  ParallelFor(n_entries, kStudentRange, [&](std::size_t begin, std::size_t end, std::size_t range) {
    // Kept apart from the other ranges' extremes while the walk goes on. The comparisons are
    // std::max's and std::min's, spelt out so that a row takes a few vector instructions.
    const float* const first_row = values.data() + begin * items;
    std::vector<float> hi_kept(first_row, first_row + items);
    std::vector<float> lo_kept = hi_kept;
    std::vector<int> odd_kept(items, 0);
    float* __restrict hi = hi_kept.data();
    float* __restrict lo = lo_kept.data();
    int* __restrict odd = odd_kept.data();
    for (std::size_t i = begin; i < end; ++i) {
      const float* __restrict row = &values[i * items];
      for (std::size_t t = 0; t < items; ++t) {
        const float v = row[t];
        hi[t] = hi[t] < v ? v : hi[t];
        lo[t] = v < lo[t] ? v : lo[t];
        odd[t] |= v != v;
      }
    }
    char* met = &range_met[range * items];
    for (std::size_t t = 0; t < items; ++t) {
      met[t] = 1;
      if (!odd[t]) continue;
      // Not a number somewhere in the range: its extremes are those of the other values.
      met[t] = 0;
      for (std::size_t i = begin; i < end; ++i) {
        const float v = values[i * items + t];
        if (v != v) continue;
        hi[t] = met[t] ? std::max(hi[t], v) : v;
        lo[t] = met[t] ? std::min(lo[t], v) : v;
        met[t] = 1;
      }
    }
    std::copy(hi, hi + items, &range_hi[range * items]);
    std::copy(lo, lo + items, &range_lo[range * items]);
  });
  for (std::size_t t = 0; t < items; ++t) {
    SubjectiveSums& sum = sums[t];
    sum.met = true;
    sum.hi = sum.lo = values[t];
    if (values[t] != values[t]) continue;  // the walk started on it and never moved
    for (std::size_t range = 0; range < ranges; ++range) {
      if (!range_met[range * items + t]) continue;
      sum.hi = std::max(sum.hi, range_hi[range * items + t]);
      sum.lo = std::min(sum.lo, range_lo[range * items + t]);
    }
  }
  // The group sums in the order of the ranked list: the lower group from the lowest total up,
  // the upper group from the highest total down. Each group's sums for a range of items are
  // made by one task, side by side with the others; the rows come in rank order, so the next
  // ones are asked for early.
  constexpr std::size_t kItemRange = 16;
  constexpr int kAhead = 32;
  const std::size_t item_ranges = ChunkCount(items, kItemRange);
  ParallelFor(2 * item_ranges, 1, [&](std::size_t task, std::size_t, std::size_t) {
    const bool upper = task >= item_ranges;
    const std::size_t first = (task % item_ranges) * kItemRange;
    const std::size_t width = std::min(kItemRange, items - first);
    const int count = upper ? n_high : n_low;
    // The k-th student of the group's walk.
    auto row_of = [&](int k) {
      const int rank = upper ? n - 1 - k : k;
      return &values[static_cast<std::size_t>(ranked_students[static_cast<std::size_t>(rank)]) * items + first];
    };
    float sum[kItemRange] = {};
    for (int k = 0; k < count; ++k) {
      if (k + kAhead < count) __builtin_prefetch(row_of(k + kAhead));
      const float* row = row_of(k);
      for (std::size_t w = 0; w < width; ++w) sum[w] += row[w];
    }
    for (std::size_t w = 0; w < width; ++w) (upper ? sums[first + w].high : sums[first + w].low) = sum[w];
  });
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

namespace {

// Plain decimals of at most 15 digits: the integer part of the text is the truncated value
// of the nearest double (that many digits cannot round up to the next whole number).
bool PlainIntegerPart(std::string_view text, long long& whole) {
  if (text.empty() || text.size() > 16) return false;
  long long w = 0;
  int digits = 0;
  bool point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (!point) w = w * 10 + (c - '0');
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0 || digits > 15) return false;
  whole = w;
  return true;
}

constexpr long long kLookupLimit = 1 << 16;

}  // namespace

SegmentFinder::SegmentFinder(const std::vector<ScoreSegment>& segments) : segments_(segments) {
  if (segments_.empty()) return;
  width_ = segments_.size() > 1 ? segments_[0].upper + 1 : 1;
  const long long top = segments_.back().upper;
  if (top < kLookupLimit) {
    lookup_.resize(static_cast<std::size_t>(top) + 1);
    for (long long t = 0; t <= top; ++t) lookup_[static_cast<std::size_t>(t)] = Compute(t);
  }
}

// The segments below the last one have the same width from 0, so the index is a division;
// the last one takes everything from its lower bound up to M.
int SegmentFinder::Compute(long long t) const {
  if (segments_.empty() || t < 0) return -1;
  const long long last = static_cast<long long>(segments_.size()) - 1;
  const long long q = std::min(t / width_, last);
  const ScoreSegment& s = segments_[static_cast<std::size_t>(q)];
  return (t >= s.lower && t <= s.upper) ? static_cast<int>(q) : -1;
}

int SegmentFinder::OfWhole(long long t) const {
  if (t >= 0 && static_cast<unsigned long long>(t) < lookup_.size())
    return lookup_[static_cast<std::size_t>(t)];
  if (!lookup_.empty() || segments_.empty()) return -1;  // the table covers every bound
  return Compute(t);
}

int SegmentFinder::OfScore(double score) const {
  // A negative score counts 0, as marking counts it; NaN fails the first test.
  if (score < 0) score = 0.0;
  if (!(score >= 0.0) || score >= 9.0e18) return -1;
  return OfWhole(static_cast<long long>(score));
}

int SegmentFinder::OfText(std::string_view text) const {
  long long whole = 0;
  if (PlainIntegerPart(text, whole)) return OfWhole(whole);
  return OfScore(RealValue(text));
}

int FindSegment(const std::vector<ScoreSegment>& segments, double score) {
  return SegmentFinder(segments).OfScore(score);
}

int FindSegmentOfText(const std::vector<ScoreSegment>& segments, std::string_view text) {
  return SegmentFinder(segments).OfText(text);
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
