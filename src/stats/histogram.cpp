#include "stats/histogram.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "common/text.h"

namespace vorn {
namespace {

// The integer part, saturated to the range of int (a wild paper total must not overflow).
int TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

float Sanitised(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

float SegmentCountUsed(float s) {
  if (!(s > 0.0f)) return kDefaultHistogramSegments;  // also NaN
  return std::min(s, kMaxHistogramSegments);
}

std::string Edge(float v) { return TrimHistogramLabel(FormatFixed(v, 1)); }

}  // namespace

SegmentBins MakeSegmentBins(float paper_total, float pass_line, float segment_count) {
  const float p = Sanitised(paper_total, 100.0f);
  const float l = Sanitised(pass_line, 60.0f);
  const float s = SegmentCountUsed(segment_count);

  SegmentBins out;
  out.pass_line = l;
  out.pass_bin = {0.0f, static_cast<float>(static_cast<double>(l) - 0.1)};
  out.bins.emplace(out.pass_bin, 0);

  // The width is worked in single precision and rounded by adding a half before truncation.
  const float quotient = (p + 1.0f - l) / s;
  const long long w = TruncToInt(static_cast<double>(quotient) + 0.5);
  bool have_top = false;
  for (long long i = 0; static_cast<float>(i) < s; ++i) {
    std::pair<float, float> key;
    if (static_cast<float>(i) == s - 1.0f) {
      key = {static_cast<float>(i * w) + l - 1.0f, p};
      out.top_bin = key;
      have_top = true;
    } else if (i == 0) {
      key = {l, static_cast<float>(w) + l - 1.0f};
    } else {
      key = {static_cast<float>(i * w) + l - 1.0f, static_cast<float>((i + 1) * w) + l - 1.0f};
    }
    out.bins.emplace(key, 0);
  }
  // A segment count that is not a whole number makes no segment ending at the paper total;
  // then the highest segment takes the totals above it.
  if (!have_top) out.top_bin = std::prev(out.bins.end())->first;
  return out;
}

void CountTotals(SegmentBins& b, const std::vector<float>& totals) {
  // The bins in map order, with the running maximum of their upper edges: the first bin that
  // holds t is the first whose running maximum exceeds t, provided its lower edge is <= t.
  std::vector<HistogramBinMap::iterator> order;
  std::vector<float> running_upper;
  order.reserve(b.bins.size());
  running_upper.reserve(b.bins.size());
  float highest = -INFINITY;
  for (auto it = b.bins.begin(); it != b.bins.end(); ++it) {
    highest = std::max(highest, it->first.second);
    order.push_back(it);
    running_upper.push_back(highest);
  }
  int& pass_count = b.bins[b.pass_bin];
  int& top_count = b.bins[b.top_bin];
  for (float t : totals) {
    if (t < b.pass_line) {
      ++pass_count;
      continue;
    }
    const auto j = static_cast<std::size_t>(
        std::upper_bound(running_upper.begin(), running_upper.end(), t) - running_upper.begin());
    if (j < order.size() && order[j]->first.first <= t && t < order[j]->first.second) {
      ++order[j]->second;
    } else {
      // At or above the top segment's lower edge, full marks and above included.
      ++top_count;
    }
  }
}

std::string TrimHistogramLabel(std::string text) {
  if (text.size() > 2 && EndsWith(text, ".0")) text.resize(text.size() - 2);
  return text;
}

std::vector<HistogramBar> SegmentBars(const std::vector<float>& sorted_totals, float paper_total,
                                      float pass_line, float segment_count) {
  SegmentBins b = MakeSegmentBins(paper_total, pass_line, segment_count);
  CountTotals(b, sorted_totals);
  const float p = Sanitised(paper_total, 100.0f);

  std::vector<HistogramBar> bars;
  bars.push_back({static_cast<double>(b.bins[b.pass_bin]), "<" + Edge(b.pass_line), 0});
  // The marker tells that no student lies above it when the top segments are empty.
  int marker = 1000;
  for (const auto& [key, count] : b.bins) {
    if (key == b.pass_bin) continue;
    const float lower = key.first;
    const float upper = key.second;
    if (count == 0) {
      if (static_cast<float>(marker) > lower) marker = TruncToInt(static_cast<double>(lower + 1.0f));
      continue;
    }
    bars.push_back({static_cast<double>(count), "[" + Edge(lower) + "-" + Edge(upper) + ")", 0});
    marker = TruncToInt(upper);
  }
  if (static_cast<float>(marker) < p) bars.push_back({0.0, ">" + FormatInt(marker), 0});
  return bars;
}

std::vector<HistogramBar> ScoreBars(const std::vector<float>& sorted_totals) {
  std::map<float, int> counts;
  for (float t : sorted_totals) ++counts[t];
  std::vector<HistogramBar> bars;
  bars.reserve(counts.size());
  for (const auto& [value, count] : counts) {
    bars.push_back({static_cast<double>(count), TrimHistogramLabel(FormatFixed(value, 2)), 0});
  }
  return bars;
}

std::string ChartScriptFragment(const std::vector<HistogramBar>& bars) {
  std::string out;
  out.reserve(bars.size() * 120 + 120);
  long long k = 0;
  for (const HistogramBar& bar : bars) {
    const std::string n = FormatInt(++k);
    out += "Sheet.Range(\"A" + n + "\").NumberFormatLocal = \"@\";\r\n";
    out += "Sheet.Range(\"A" + n + "\").Value = \"" + bar.label + "\";\r\n";
    out += "Sheet.Range(\"B" + n + "\").Value = " +
           FormatInt(static_cast<long long>(bar.value)) + ";\r\n";
  }
  const long long b = static_cast<long long>(bars.size());
  out += "var rang = Sheet.Range(\"A1:B" + FormatInt(b) + "\");\r\n";
  out += "var ch = Sheet.ChartObjects.Add(rang.Left, rang.Top, " + FormatInt(b * 40 + 180) +
         ", 300);\r\n";
  return out;
}

void StdRandColourSource::Seed(unsigned seed) { std::srand(seed); }
int StdRandColourSource::Next() { return std::rand(); }

Colour NextBarColour(BarColourSource& source) {
  const auto draw = [&source] {
    const int v = source.Next() % 255;
    return static_cast<unsigned>(v < 0 ? v + 255 : v);
  };
  const unsigned r = draw();
  const unsigned g = draw();
  const unsigned b = draw();
  return Rgb(r, g, b);
}

}  // namespace vorn
