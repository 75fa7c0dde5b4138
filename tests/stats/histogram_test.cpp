// Histogram bins and bars of both kinds, label trimming, bar colours and the chart script
// fragment.

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "stats/histogram.h"

namespace vorn {
namespace {

using Bars = std::vector<std::pair<std::string, double>>;

// Reduces a bar to its label and value, so expected lists need not give the third member of
// HistogramBar. The label comes first here, while HistogramBar itself is initialised with the
// value first.
Bars Simple(const std::vector<HistogramBar>& bars) {
  Bars out;
  for (const HistogramBar& b : bars) out.emplace_back(b.label, b.value);
  return out;
}

// Drops the counts and keeps the container's iteration order, so a comparison checks the order of
// the bins as well as their edges.
std::vector<std::pair<float, float>> Keys(const SegmentBins& b) {
  std::vector<std::pair<float, float>> out;
  for (const auto& [key, count] : b.bins) out.push_back(key);
  return out;
}

TEST(HistogramBins, EdgesOfTheSegments) {
  // w = trunc(41 / 8 + 0.5) = 5.
  SegmentBins b = MakeSegmentBins(100, 60, 8);
  // The first segment ends at 60 + 5 - 1 = 64 and each later edge is 5 higher, up to 94. The last
  // segment runs to the full mark instead, so it is 6 wide while the first is only 4.
  const std::vector<std::pair<float, float>> expected = {
      {0.0f, 59.9f}, {60, 64}, {64, 69}, {69, 74}, {74, 79}, {79, 84}, {84, 89}, {89, 94}, {94, 100}};
  EXPECT_EQ(Keys(b), expected);
  EXPECT_EQ(b.pass_bin, (std::pair<float, float>{0.0f, 59.9f}));
  EXPECT_EQ(b.top_bin, (std::pair<float, float>{94, 100}));

  // A single segment is also the last one, so it starts at 60 - 1 = 59 and overlaps the pass bin.
  SegmentBins one = MakeSegmentBins(100, 60, 1);
  EXPECT_EQ(Keys(one), (std::vector<std::pair<float, float>>{{0.0f, 59.9f}, {59, 100}}));
}

TEST(HistogramBins, SegmentCountIsBounded) {
  // A typo in the setting must not make millions of bins; a count of 0 would divide by 0.
  SegmentBins huge = MakeSegmentBins(100, 60, 1e9f);
  // The extra one is the bin below the pass line, which does not count as a segment.
  EXPECT_LE(huge.bins.size(), static_cast<std::size_t>(kMaxHistogramSegments) + 1);
  SegmentBins zero = MakeSegmentBins(100, 60, 0);
  SegmentBins twenty = MakeSegmentBins(100, 60, 20);
  // Zero and negative counts fall back to 20 segments.
  EXPECT_EQ(Keys(zero), Keys(twenty));
  SegmentBins negative = MakeSegmentBins(100, 60, -3);
  EXPECT_EQ(Keys(negative), Keys(twenty));
}

struct SegmentCase {
  const char* name;
  std::vector<float> totals;
  float p, l, s;
  Bars expected;
  // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
  // bytes of the struct.
  friend void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }
};

class SegmentBarCases : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(SegmentBarCases, Bars) {
  const SegmentCase& c = GetParam();
  EXPECT_EQ(Simple(SegmentBars(c.totals, c.p, c.l, c.s)), c.expected);
}

// A total on an inner edge belongs to the upper segment: 63.5 falls in [60-64), 64 in [64-69). The
// "<" bar stays even at 0. The ">" marker appears only when the top segment is empty, and its
// number is cut to a whole one, so 78.5 gives ">78".
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentBarCases,
    ::testing::Values(
        // Empty bins give no bar; full marks are counted in the top segment.
        SegmentCase{"FullMarksCounted", {45, 60, 63.5f, 64, 99, 100}, 100, 60, 8,
                    {{"<60", 1}, {"[60-64)", 2}, {"[64-69)", 1}, {"[94-100)", 2}}},
        // The marker says nobody lies above 74.
        SegmentCase{"MarkerAfterEmptyTop", {45, 70}, 100, 60, 8,
                    {{"<60", 1}, {"[69-74)", 1}, {">74", 0}}},
        SegmentCase{"NoTotals", {}, 100, 60, 8, {{"<60", 0}, {">61", 0}}},
        // Everything below the pass line is in the first bar, 59.95 and negatives included.
        SegmentCase{"BelowThePassLine", {-3, 59.9f, 59.95f, 61}, 100, 60, 8,
                    {{"<60", 3}, {"[60-64)", 1}, {">64", 0}}},
        SegmentCase{"OneSegment", {59.5f, 59.95f, 70, 100, 120}, 100, 60, 1,
                    {{"<60", 2}, {"[59-100)", 3}}},
        // w = trunc(41.5 / 4 + 0.5) = 10: (59.5, 68.5), (68.5, 78.5), (78.5, 88.5), (88.5, 100).
        SegmentCase{"FractionalPassLine", {50, 70}, 100, 59.5f, 4,
                    {{"<59.5", 1}, {"[68.5-78.5)", 1}, {">78", 0}}},
        // The fixture exam's histogram, computed independently of Vorn.
        SegmentCase{"FixtureExam",
                    {5, 7, 8.5f, 13, 17.5f, 18.5f, 22.5f, 26, 28.5f, 32.5f, 38.5f, 46.5f, 47, 47.5f, 52.5f,
                     52.5f, 57.5f, 63, 65, 65, 69, 71, 74.5f, 75, 78, 78, 85.5f, 89, 92, 97},
                    100, 60, 8,
                    {{"<60", 17}, {"[60-64)", 1}, {"[64-69)", 2}, {"[69-74)", 2}, {"[74-79)", 4},
                     {"[84-89)", 1}, {"[89-94)", 2}, {"[94-100)", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every student is in exactly one bar, whatever the settings.
TEST(HistogramBins, EveryTotalIsCounted) {
  // The fixed seed repeats the same draws on each run. The range reaches below 0 and above both
  // full marks, so out-of-range totals must land in a bar too.
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> score(-20, 160);
  struct Settings {
    float p, l, s;
  };
  // These include awkward widths: 27 segments give trunc(41 / 27 + 0.5) = 2, and 27 steps of 2
  // overrun the full mark. One pass line lies above the full mark, and one count is fractional.
  for (const Settings& st : std::vector<Settings>{
           {100, 60, 8}, {100, 60, 1}, {100, 60, 27}, {150, 90, 20}, {100, 0, 20}, {100, 60, 2.5f},
           {100, 60, 100}, {100, 120, 20}, {100, 60, 1e9f}}) {
    std::vector<float> totals(500);
    for (float& t : totals) t = score(gen);
    // Random draws would hardly hit the upper bound exactly, so it is added by hand.
    totals.push_back(st.p);
    const std::vector<HistogramBar> bars = SegmentBars(totals, st.p, st.l, st.s);
    double sum = 0;
    for (const HistogramBar& b : bars) sum += b.value;
    // Bar values are whole counts, which a double holds exactly, so plain equality is enough.
    EXPECT_EQ(sum, static_cast<double>(totals.size())) << st.p << " " << st.l << " " << st.s;
  }
}

// Equal scores share one bar, labelled with two decimals. An empty list gives no bars, unlike
// SegmentBars, which still returns two.
TEST(HistogramBars, ByScore) {
  EXPECT_EQ(Simple(ScoreBars({80, 80, 90.5f})), (Bars{{"80.00", 2}, {"90.50", 1}}));
  EXPECT_TRUE(ScoreBars({}).empty());
}

TEST(HistogramBars, LabelTrimming) {
  // Only a lone zero after the point is cut, and only with a digit before it: ".0" stays whole,
  // and "10.00" keeps both zeros.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"60.0", "60"}, {"59.5", "59.5"}, {"0.0", "0"}, {"100.0", "100"},
      {".0", ".0"},   {"85.50", "85.50"}, {"10.00", "10.00"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(TrimHistogramLabel(in), out) << in;
}

// Bar i fills row i, counted from 1. The text format "@" has to precede the label, because Excel
// interprets a value as it is entered.
TEST(HistogramBars, ScriptFragment) {
  const std::vector<HistogramBar> bars = {{1, "<60", 0}, {2, "[69-74)", 0}, {0, ">74", 0}};
  EXPECT_EQ(ChartScriptFragment(bars),
            "Sheet.Range(\"A1\").NumberFormatLocal = \"@\";\r\n"
            "Sheet.Range(\"A1\").Value = \"<60\";\r\n"
            "Sheet.Range(\"B1\").Value = 1;\r\n"
            "Sheet.Range(\"A2\").NumberFormatLocal = \"@\";\r\n"
            "Sheet.Range(\"A2\").Value = \"[69-74)\";\r\n"
            "Sheet.Range(\"B2\").Value = 2;\r\n"
            "Sheet.Range(\"A3\").NumberFormatLocal = \"@\";\r\n"
            "Sheet.Range(\"A3\").Value = \">74\";\r\n"
            "Sheet.Range(\"B3\").Value = 0;\r\n"
            "var rang = Sheet.Range(\"A1:B3\");\r\n"
            "var ch = Sheet.ChartObjects.Add(rang.Left, rang.Top, 300, 300);\r\n");
  // Without bars the cell lines vanish but the two closing lines remain, and the chart width drops
  // from 300 to 180.
  EXPECT_EQ(ChartScriptFragment({}),
            "var rang = Sheet.Range(\"A1:B0\");\r\n"
            "var ch = Sheet.ChartObjects.Add(rang.Left, rang.Top, 180, 300);\r\n");
}

// Replays a fixed list of draws, making the colours predictable. Seed does nothing, so reseeding
// would not rewind the list.
class ListSource : public BarColourSource {
 public:
  explicit ListSource(std::vector<int> draws) : draws_(std::move(draws)) {}
  void Seed(unsigned) override {}
  // at() throws once the list is used up, so a colour that took more draws than planned would fail
  // the test.
  int Next() override { return draws_.at(next_++); }

 private:
  std::vector<int> draws_;
  std::size_t next_ = 0;
};

TEST(HistogramBars, ColourFromThreeDraws) {
  // 255 wraps to 0 and 600 becomes 600 - 2 * 255 = 90, while 254 is the largest value left
  // unchanged.
  ListSource source({254, 255, 600, 1, 2, 3});
  // Red from the first draw, green the second, blue the third, each modulo 255.
  EXPECT_EQ(NextBarColour(source), Rgb(254, 0, 90));
  // Continues on the same source, which shows that the first colour consumed exactly three draws.
  EXPECT_EQ(NextBarColour(source), Rgb(1, 2, 3));
}

}  // namespace
}  // namespace vorn
