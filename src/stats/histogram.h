#pragma once
// The score histogram's bins and bars, and the chart script fragment that draws the same chart
// in the exported spreadsheet. Pure functions over the sorted totals; the histogram page feeds
// the bars to its chart control.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/colours.h"

namespace vorn {

enum class HistogramKind { kBySegment, kByScore };

// A typo in the segment count must not make millions of bins.
constexpr float kMaxHistogramSegments = 1000.0f;
// The segment count used when the given one is not above 0.
constexpr float kDefaultHistogramSegments = 20.0f;

// A bin of the kind by segment: holds a total t when lower <= t < upper.
struct HistogramBin {
  float lower = 0;
  float upper = 0;
  int count = 0;
};

struct HistogramBar {
  double value = 0;  // number of students
  std::string label;
  Colour colour;
};

// The bins keyed by (lower, upper), ordered by lower then upper edge; a pair met twice is one
// bin.
using HistogramBinMap = std::map<std::pair<float, float>, int>;

struct SegmentBins {
  HistogramBinMap bins;
  float pass_line = 0;
  std::pair<float, float> pass_bin;  // (0, L - 0.1): every total below the pass line
  std::pair<float, float> top_bin;   // the last segment's bin: every total from its lower edge up
};

// The bins for paper total P, pass line L and segment count S (S capped as above; S not above
// 0 taken as 20). Counts are 0.
SegmentBins MakeSegmentBins(float paper_total, float pass_line, float segment_count);

// Counts every total: below L into the pass bin, else into the first bin in order that holds
// it, else (at or above the top bin's lower edge, full marks included) into the top bin.
void CountTotals(SegmentBins& bins, const std::vector<float>& totals);

// "60.0" -> "60"; a text of more than two characters ending in ".0" loses those two.
std::string TrimHistogramLabel(std::string text);

// The bars of each kind, colours left at 0 (the caller colours them in bar order).
std::vector<HistogramBar> SegmentBars(const std::vector<float>& sorted_totals, float paper_total,
                                      float pass_line, float segment_count);
std::vector<HistogramBar> ScoreBars(const std::vector<float>& sorted_totals);

// Three lines per bar and two closing lines, each ending in CR LF.
std::string ChartScriptFragment(const std::vector<HistogramBar>& bars);

// Where the bar colours come from: the C library's generator, seeded with the time in seconds
// before the bars of the kind by segment. Tests install their own source.
class BarColourSource {
 public:
  virtual ~BarColourSource() = default;
  virtual void Seed(unsigned seed) = 0;
  virtual int Next() = 0;  // a non-negative draw
};

class StdRandColourSource : public BarColourSource {
 public:
  void Seed(unsigned seed) override;
  int Next() override;
};

// Three successive draws, each modulo 255: red, green, blue.
Colour NextBarColour(BarColourSource& source);

}  // namespace vorn
