// The score statistics read back the texts of the score table. Grading writes plain "%0.2f"
// texts, which the statistics read without a full conversion; a table edited by hand may hold
// anything, and both kinds must read as RealValue and IntValue read them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/grid_table.h"
#include "common/text.h"
#include "stats/score_statistics.h"

namespace vorn {
namespace {

std::string Entry(const ScoreStatisticsResult& r, const std::string& label) {
  for (const auto& [l, v] : r.list)
    if (l == label) return v;
  return "<missing " + label + ">";
}

TEST(ScoreReading, EveryTextReadsAsRealValueAndIntValueReadIt) {
  const std::vector<std::vector<std::string>> cases = {
      {"85.50", "-0.50", "0.00", "100.00", "59.99"},
      {"5.", "12.345", " 7", "1e2", "0.125", "+3.00"},
      {"99999999999999.99", "123456789012.34", "-3000000000.00", "3000000000.5"},
      {"-", ".5", "", "abc", "60.00%", "7.5.5"},
  };
  for (const auto& totals : cases) {
    SCOPED_TRACE(totals[0] + " " + totals[1]);
    GridTable t;
    t.SetColumnCount(kScoreColumnCount);
    t.SetRowCount(1);
    t.SetFixedRowCount(1);
    double sum = 0.0, high = 0.0, low = 0.0;
    int passed = 0;
    for (std::size_t i = 0; i < totals.size(); ++i) {
      const int r = t.InsertRow("s" + std::to_string(i));
      for (int c : {kScoreColObjective, kScoreColSubjective, kScoreColTotal}) t.SetItemText(r, c, totals[i]);
      double v = RealValue(totals[i]);
      if (!std::isfinite(v) || std::fabs(v) > 3.0e38) v = 0.0;
      sum += v;
      high = i == 0 ? v : std::max(high, v);
      low = i == 0 ? v : std::min(low, v);
      if (IntValue(totals[i]) >= 60.0) ++passed;
    }
    ScoreStatisticsInput in;
    in.pass_line = 60.0f;
    in.excellence_line = 90.0f;
    const ScoreStatisticsResult r = ComputeScoreStatistics(t, in);
    EXPECT_EQ(Entry(r, "平均分"), Fixed2(sum / static_cast<double>(totals.size())));
    EXPECT_EQ(Entry(r, "最高分"), Fixed2(high));
    EXPECT_EQ(Entry(r, "最低分"), Fixed2(low));
    EXPECT_EQ(Entry(r, "及格人数"), FormatInt(passed));
    // The objective column is read the same way as the total.
    const int mean_row = 1 + static_cast<int>(totals.size()) + 2;
    EXPECT_EQ(t.GetItemText(mean_row, kScoreColObjective), Entry(r, "平均分"));
  }
}

}  // namespace
}  // namespace vorn
