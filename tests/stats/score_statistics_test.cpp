// Score statistics over the score table: the 20 statistics rows, the ranks and the 18 entries
// of the StatisticsList, with values worked out by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/grid_table.h"
#include "common/text.h"
#include "stats/paper_indices.h"
#include "stats/score_statistics.h"

namespace vorn {
namespace {

// The scores are held as cell texts, not numbers, so a case can put in exactly what a table may
// hold, "abc" or "1e999" included.
struct Student {
  std::string id, objective, subjective, total;
};

// The score table as grading leaves it: header row, then columns 0..5 of every student.
void FillTable(GridTable& t, const std::vector<Student>& students) {
  t.SetColumnCount(kScoreColumnCount);
  t.SetRowCount(1);
  t.SetFixedRowCount(1);
  for (const Student& s : students) {
    // InsertRow puts the id in column 0 and returns the index of the new row, which the three
    // cells below need. Columns 2, 4 and 6 stay empty here; column 6 is where the tests later find
    // the rank.
    int r = t.InsertRow(s.id);
    t.SetItemText(r, 1, s.objective);
    t.SetItemText(r, 3, s.subjective);
    t.SetItemText(r, 5, s.total);
  }
}

// The subjective score carries the whole total and the objective one is "0.00", so the row still
// adds up. Ids count from 1, and the student at index i lands in table row 1 + i, below the
// header.
std::vector<Student> FromTotals(const std::vector<std::string>& totals) {
  std::vector<Student> out;
  int i = 0;
  for (const std::string& t : totals) out.push_back({FormatInt(++i), "0.00", t, t});
  return out;
}

// Reads the columns that should be empty as well, so a text written into a wrong column fails the
// comparison with the expected row.
std::vector<std::string> Row(const GridTable& t, int r) {
  std::vector<std::string> out;
  for (int c = 0; c < t.GetColumnCount(); ++c) out.push_back(t.GetItemText(r, c));
  return out;
}

// A label that is absent gives a text naming it, which equals no expected figure: the check then
// fails with a readable message and the test goes on to its other labels.
std::string Entry(const ScoreStatisticsResult& r, const std::string& label) {
  for (const auto& [l, v] : r.list)
    if (l == label) return v;
  return "<missing " + label + ">";
}

using Cells = std::vector<std::string>;

TEST(ScoreStatistics, TenStudentsEveryRowAndEntry) {
  GridTable t;
  FillTable(t, {{"1", "50.00", "40.00", "90.00"},
                {"2", "45.00", "40.50", "85.50"},
                {"3", "30.00", "29.50", "59.50"},
                {"4", "40.00", "20.00", "60.00"},
                {"5", "20.00", "10.00", "30.00"},
                {"6", "35.00", "37.00", "72.00"},
                {"7", "45.00", "40.50", "85.50"},
                {"8", "60.00", "40.00", "100.00"},
                {"9", "10.00", "35.00", "45.00"},
                {"10", "28.00", "30.00", "58.00"}});
  // The paper's two indices are plain means of these: (0.80 + 0.60 + 0.40) / 3 = 0.60 and (0.50 -
  // 0.10 + 0.20) / 3 = 0.20. The negative item counts with its sign.
  const std::vector<float> difficulty = {0.80f, 0.60f, 0.40f};
  const std::vector<float> discrimination = {0.50f, -0.10f, 0.20f};
  // The input is filled by position: paper total, pass line, excellence line, then pointers to the
  // difficulty and discrimination values. A member inserted among these five would shift the
  // meaning of the numbers here and in the other tests that use this form.
  ScoreStatisticsResult r =
      ComputeScoreStatistics(t, {100.0f, 60.0f, 85.0f, &difficulty, &discrimination});

  EXPECT_EQ(r.student_count, 10);
  // An ASSERT, because the checks below address rows by index and would otherwise read past a
  // table that did not grow by the statistics rows.
  ASSERT_EQ(t.GetRowCount(), 1 + 10 + kStatisticsRowCount);

  // Ranks: equal totals share a rank, the next lower total gets the next integer.
  const std::vector<std::string> ranks = {"2", "3", "6", "5", "9", "4", "3", "1", "8", "7"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(t.GetItemText(1 + i, 6), ranks[i]) << "student " << i + 1;

  // Sums 363, 322.5 and 685.5; the sum of squared deviations from 68.55 is 4342.725.
  const std::vector<Cells> expected = {
      {"----------", "", "", "", "", "", ""},
      {"统计人数", "10", "", "10", "", "10", ""},
      {"平均分", "36.30", "", "32.25", "", "68.55", ""},
      {"最高分", "60.00", "", "40.50", "", "100.00", ""},
      {"最低分", "10.00", "", "10.00", "", "30.00", ""},
      {"及格分", "60.00", "", "", "", "", ""},
      {"及格率", "60.00%", "", "", "", "", ""},
      {"及格人数", "6", "", "", "", "", ""},
      {"不及格率", "40.00%", "", "", "", "", ""},
      {"不及格人数", "4", "", "", "", "", ""},
      {"优秀分", "85.00", "", "", "", "", ""},
      {"优秀率", "40.00%", "", "", "", "", ""},
      {"优秀人数", "4", "", "", "", "", ""},
      {"方  差", "434.27", "", "", "", "", ""},
      {"标准差", "20.84", "", "", "", "", ""},
      {"中位数", "66.00", "", "", "", "", ""},
      {"第5%分位数", "30.00", "", "", "", "", ""},
      {"第95%分位数", "100.00", "", "", "", "", ""},
      {"试卷难度", "0.60", "", "", "", "", ""},
      {"试卷区分度", "0.20", "", "", "", "", ""},
  };
  // The statistics start at row 11, after the header and ten students. The variance divides by the
  // count, 4342.725 / 10 = 434.27, and its root is 20.84. The median is (60 + 72) / 2 = 66. For
  // the percentiles 10 * 0.05 = 0.5 and 10 * 0.95 = 9.5 are not whole and go up to the 1st and
  // 10th sorted total, 30 and 100.
  for (int i = 0; i < kStatisticsRowCount; ++i) EXPECT_EQ(Row(t, 11 + i), expected[i]) << "row " << i;

  // Unlike the rows, the list has no separator and no entries for the two lines, whose values
  // stand inside the rate labels instead, and it adds the paper total: 20 - 3 + 1 = 18. Comparing
  // the whole list also holds the order of the entries.
  const StatisticsEntries list = {
      {"试卷总分", "100.00"},      {"统计人数", "10"},          {"平均分", "68.55"},
      {"最高分", "100.00"},        {"最低分", "30.00"},         {"及格率(≥60.00)", "60.00%"},
      {"及格人数", "6"},           {"不及格率(<60.00)", "40.00%"}, {"不及格人数", "4"},
      {"优秀率(≥85.00)", "40.00%"}, {"优秀人数", "4"},           {"方  差", "434.27"},
      {"标准差", "20.84"},         {"中位数", "66.00"},         {"第5%分位数", "30.00"},
      {"第95%分位数", "100.00"},   {"试卷难度", "0.60"},        {"试卷区分度", "0.20"},
  };
  EXPECT_EQ(r.list, list);

  // Ascending, with the tied 85.5 kept twice. Exact float comparison works because whole and half
  // numbers of this size are exact in binary.
  EXPECT_EQ(r.sorted_totals, (std::vector<float>{30, 45, 58, 59.5f, 60, 72, 85.5f, 85.5f, 90, 100}));
}

TEST(ScoreStatistics, OneStudent) {
  GridTable t;
  FillTable(t, {{"7", "40.00", "32.50", "72.50"}});
  ScoreStatisticsResult r = ComputeScoreStatistics(t, {100.0f, 60.0f, 85.0f, nullptr, nullptr});
  // The list keeps its full length even for a single student and without item values.
  ASSERT_EQ(r.list.size(), static_cast<std::size_t>(kStatisticsEntryCount));
  EXPECT_EQ(t.GetItemText(1, 6), "1");
  // With one total, both percentile positions, 0.05 and 0.95, go up to the first and only value,
  // and the median is that value too.
  for (const char* label : {"平均分", "最高分", "最低分", "中位数", "第5%分位数", "第95%分位数"})
    EXPECT_EQ(Entry(r, label), "72.50") << label;
  // The deviation is 0 and the divisor is the count, 1. Dividing by the count less one would give
  // 0 / 0 here.
  EXPECT_EQ(Entry(r, "方  差"), "0.00");
  EXPECT_EQ(Entry(r, "标准差"), "0.00");
  EXPECT_EQ(Entry(r, "及格率(≥60.00)"), "100.00%");
  EXPECT_EQ(Entry(r, "不及格率(<60.00)"), "0.00%");
  EXPECT_EQ(Entry(r, "优秀率(≥85.00)"), "0.00%");
  // No item values: both indices are 0.
  EXPECT_EQ(Entry(r, "试卷难度"), "0.00");
  EXPECT_EQ(Entry(r, "试卷区分度"), "0.00");
  // Row 4 is the mean: header 0, student 1, separator 2, count 3.
  EXPECT_EQ(Row(t, 4), (Cells{"平均分", "40.00", "", "32.50", "", "72.50", ""}));
}

// Without students there is no count to divide by, so the result stays empty and not even the
// separator row is added below the header.
TEST(ScoreStatistics, EmptyTableChangesNothing) {
  GridTable t;
  FillTable(t, {});
  ScoreStatisticsResult r = ComputeScoreStatistics(t, {100.0f, 60.0f, 85.0f, nullptr, nullptr});
  EXPECT_EQ(r.student_count, 0);
  EXPECT_TRUE(r.list.empty());
  EXPECT_TRUE(r.sorted_totals.empty());
  EXPECT_EQ(t.GetRowCount(), 1);
}

// The fixture exam's 30 totals, whose statistics were computed independently of Vorn.
TEST(ScoreStatistics, ThirtyStudentsAgreeWithIndependentFigures) {
  const std::vector<std::string> totals = {
      "65.00", "63.00", "75.00", "47.50", "38.50", "92.00", "26.00", "32.50", "13.00", "22.50",
      "5.00",  "46.50", "17.50", "97.00", "47.00", "7.00",  "52.50", "78.00", "28.50", "52.50",
      "89.00", "71.00", "78.00", "69.00", "8.50",  "18.50", "57.50", "65.00", "85.50", "74.50"};
  GridTable t;
  FillTable(t, FromTotals(totals));
  ScoreStatisticsResult r = ComputeScoreStatistics(t, {100.0f, 60.0f, 85.0f, nullptr, nullptr});
  // The totals add up to 1523, and 1523 / 30 = 50.77. The percentile positions 1.5 and 28.5 go up
  // to the 2nd and 29th sorted totals, 7.00 and 92.00; the two middle totals are both 52.50.
  EXPECT_EQ(Entry(r, "平均分"), "50.77");
  EXPECT_EQ(Entry(r, "方  差"), "743.13");
  EXPECT_EQ(Entry(r, "标准差"), "27.26");
  EXPECT_EQ(Entry(r, "中位数"), "52.50");
  EXPECT_EQ(Entry(r, "第5%分位数"), "7.00");
  EXPECT_EQ(Entry(r, "第95%分位数"), "92.00");
  EXPECT_EQ(Entry(r, "及格人数"), "13");
  EXPECT_EQ(Entry(r, "及格率(≥60.00)"), "43.33%");
  EXPECT_EQ(Entry(r, "优秀人数"), "4");
  // Three totals occur twice (65.00, 52.50 and 78.00), which leaves 27 distinct values, so the
  // lowest total, 5.00, has rank 27 and not 30.
  const std::vector<std::string> ranks = {"10", "11", "6",  "14", "17", "2",  "20", "18", "24", "21",
                                          "27", "16", "23", "1",  "15", "26", "13", "5",  "19", "13",
                                          "3",  "8",  "5",  "9",  "25", "22", "12", "10", "4",  "7"};
  for (int i = 0; i < 30; ++i) EXPECT_EQ(t.GetItemText(1 + i, 6), ranks[i]) << "student " << i + 1;
}

// One parameter of the suite below. The name becomes part of the test's name, so it must be unique
// and hold only characters that GoogleTest accepts there.
struct TotalsCase {
  const char* name;
  std::vector<std::string> totals;
  float pass_line;
  std::vector<std::pair<std::string, std::string>> expected;  // label, value
  // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
  // raw bytes of the struct.
  friend void PrintTo(const TotalsCase& c, std::ostream* os) { *os << c.name; }
};

class ScoreStatisticsCases : public ::testing::TestWithParam<TotalsCase> {};

// Checks just the labels a case lists, so a case states the figures it is about and leaves out the
// rest. The paper total of 100 and the excellence line of 85 are the same throughout.
TEST_P(ScoreStatisticsCases, Figures) {
  const TotalsCase& c = GetParam();
  GridTable t;
  FillTable(t, FromTotals(c.totals));
  ScoreStatisticsResult r = ComputeScoreStatistics(t, {100.0f, c.pass_line, 85.0f, nullptr, nullptr});
  for (const auto& [label, value] : c.expected) EXPECT_EQ(Entry(r, label), value) << label;
}

std::vector<std::string> Twenty() {
  std::vector<std::string> out;
  for (int i = 1; i <= 20; ++i) out.push_back(Fixed2(i * 4.0));  // 4, 8, ..., 80
  return out;
}

// Worked figures: 80 and 90 deviate by 5 from 85, so the variance is 50 / 2 = 25. Twenty totals
// give (4 + 8) / 2 = 6, (76 + 80) / 2 = 78 and the median (40 + 44) / 2 = 42. In NotANumber the
// values are 0, 0 and 30: mean 10, variance (100 + 100 + 400) / 3 = 200.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreStatisticsCases,
    ::testing::Values(
        TotalsCase{"TwoTotals", {"80.00", "90.00"}, 60,
                   {{"平均分", "85.00"}, {"方  差", "25.00"}, {"标准差", "5.00"}, {"中位数", "85.00"}}},
        // h = 1 and h = 19 are whole: the mean of two neighbours.
        TotalsCase{"TwentyStudentsPercentiles", Twenty(), 60,
                   {{"第5%分位数", "6.00"}, {"第95%分位数", "78.00"}, {"中位数", "42.00"}}},
        // The whole-number part of the total is compared: 59.50 reads 59.
        TotalsCase{"FractionalPassLine", {"59.50", "60.00"}, 59.5f,
                   {{"及格人数", "1"}, {"不及格人数", "1"}, {"及格率(≥59.50)", "50.00%"}}},
        TotalsCase{"JustBelowAndAtThePassLine", {"59.99", "60.00", "100.00"}, 60,
                   {{"及格人数", "2"}, {"不及格率(<60.00)", "33.33%"}}},
        // An empty pass line is 0: everyone passes.
        TotalsCase{"EmptyPassLine", {"0.00", "12.00"}, 0, {{"及格人数", "2"}, {"及格率(≥0.00)", "100.00%"}}},
        // The lowest and highest are those of the values met, whatever their range.
        TotalsCase{"AllTotalsAboveAThousand", {"1500.00", "1200.00"}, 60,
                   {{"最低分", "1200.00"}, {"最高分", "1500.00"}}},
        TotalsCase{"AllTotalsNegative", {"-3.00", "-5.00"}, 60, {{"最高分", "-3.00"}, {"最低分", "-5.00"}}},
        // Texts that are no number count as 0; an overflowing one too, so no "inf" is printed.
        TotalsCase{"NotANumber", {"abc", "1e999", "30.00"}, 60,
                   {{"平均分", "10.00"}, {"最高分", "30.00"}, {"最低分", "0.00"}, {"方  差", "200.00"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScoreStatistics, RanksShareEqualTotals) {
  struct Case {
    std::vector<std::string> totals;
    std::vector<std::string> ranks;
  };
  // After a tie the next lower total takes the next integer: 85.00 has rank 3 although three
  // students are ahead of it. A rank is thus one more than the number of distinct higher totals.
  const std::vector<Case> cases = {
      {{"95.00", "90.00", "90.00", "85.00"}, {"1", "2", "2", "3"}},
      {{"85.30", "85.30"}, {"1", "1"}},
      {{"10.00", "20.00", "30.00"}, {"3", "2", "1"}},
  };
  for (const Case& c : cases) {
    GridTable t;
    FillTable(t, FromTotals(c.totals));
    ComputeScoreStatistics(t, {100.0f, 60.0f, 85.0f, nullptr, nullptr});
    for (std::size_t i = 0; i < c.ranks.size(); ++i)
      EXPECT_EQ(t.GetItemText(1 + static_cast<int>(i), 6), c.ranks[i]) << c.totals[0] << " #" << i;
  }
}

// Marking's ranked list spares the sort when it puts the totals as shown in ascending order
// (10.004 and 10.001 both show 10.00, in either order); whatever list comes along, the ranks,
// the sorted totals and the list are those made without one.
TEST(ScoreStatistics, AnyRankedListGivesTheFiguresOfTheSort) {
  const std::vector<StudentScore> scores = {
      {10.004f, 0.0f, 10.004f}, {3.0f, 0.0f, 3.0f}, {10.001f, 0.0f, 10.001f}, {50.0f, 0.5f, 50.5f}};
  struct Case {
    const char* what;
    std::vector<std::uint32_t> ranked;
  };
  // Each list holds row indices of `scores`, meant to run from the lowest total to the highest.
  // The first two differ only in the order of the two totals shown as 10.00; the other four break
  // one condition each: the order, no repeats, indices below 4, and a length of 4.
  const std::vector<Case> cases = {
      {"row order among equal shown totals", {1, 0, 2, 3}},
      {"marking's order of the unrounded totals", {1, 2, 0, 3}},
      {"not ascending", {0, 1, 2, 3}},
      {"a student twice", {1, 0, 0, 3}},
      {"a student beyond the table", {1, 0, 2, 9}},
      {"too short", {1, 0, 2}},
  };
  std::vector<Student> rows;
  for (std::size_t i = 0; i < scores.size(); ++i)
    rows.push_back({FormatInt(static_cast<int>(i) + 1), Fixed2(scores[i].objective), Fixed2(scores[i].subjective),
                    Fixed2(scores[i].total)});
  ScoreStatisticsInput in;
  in.students = &scores;
  GridTable plain;
  FillTable(plain, rows);
  const ScoreStatisticsResult expected = ComputeScoreStatistics(plain, in);
  // The reference is first held against ranks worked out by hand. The shown totals 10.00, 3.00,
  // 10.00 and 50.50 rank 2, 3, 2 and 1; without this, a mistake common to all the runs would go
  // unnoticed.
  ASSERT_EQ(expected.ranks, (std::vector<long long>{2, 3, 2, 1}));
  for (const Case& c : cases) {
    // Each case needs a table of its own, since ComputeScoreStatistics appends its rows to the one
    // it is given.
    GridTable t;
    FillTable(t, rows);
    in.ranked = &c.ranked;
    const ScoreStatisticsResult r = ComputeScoreStatistics(t, in);
    EXPECT_EQ(r.ranks, expected.ranks) << c.what;
    EXPECT_EQ(r.sorted_totals, expected.sorted_totals) << c.what;
    EXPECT_EQ(r.list, expected.list) << c.what;
  }
}

// A full table at the format's limit, ranks checked against a direct count for a sample.
TEST(ScoreStatistics, RanksOfAFullTable) {
  // The seed is fixed so that a failure can be repeated, but the standard leaves the
  // distribution's algorithm to the library. The expected ranks are therefore computed from the
  // drawn values and not written down.
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> score(0, 20000);
  std::vector<std::string> totals;
  std::vector<float> values;
  for (int i = 0; i < 65535; ++i) {
    const double v = score(gen) / 200.0;  // 0.00 .. 100.00 in steps of 0.005 before rounding
    totals.push_back(Fixed2(v));
    // Taken back from the rounded text, not from v, because ties are decided on the two-decimal
    // totals in the table.
    values.push_back(FloatValue(totals.back()));
  }
  GridTable t;
  FillTable(t, FromTotals(totals));
  ScoreStatisticsResult r = ComputeScoreStatistics(t, {100.0f, 60.0f, 85.0f, nullptr, nullptr});
  EXPECT_EQ(r.student_count, 65535);
  EXPECT_TRUE(std::is_sorted(r.sorted_totals.begin(), r.sorted_totals.end()));
  // Sorting has to come before std::unique, which drops only adjacent duplicates. Counting the
  // distinct values above a student's total and adding 1 gives the rank without using the code
  // under test.
  std::vector<float> distinct(values);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // The step of 997 takes 66 students spread over the table, as each check scans the whole list of
  // distinct values.
  for (int i = 0; i < 65535; i += 997) {
    long long greater = std::count_if(distinct.begin(), distinct.end(),
                                      [&](float d) { return d > values[i]; });
    EXPECT_EQ(t.GetItemText(1 + i, 6), FormatInt(greater + 1)) << i;
  }
}

TEST(PaperIndices, MeanOfTheItemValues) {
  struct Case {
    std::vector<float> values;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {{0.80f, 0.60f, 0.40f}, "0.60"},
      {{0.50f, -0.10f, 0.20f}, "0.20"},
      {{}, "0.00"},
      // Items whose groups could not be formed keep -1 / -2 and count as they are.
      {{-1.0f, 0.5f}, "-0.25"},
  };
  // Compared as two-decimal text, so the rounding error of the float sum does not matter. The last
  // case is (-1 + 0.5) / 2 = -0.25, and no values at all give 0.
  for (const Case& c : cases) EXPECT_EQ(Fixed2(PaperMean(c.values)), c.shown);
}

TEST(HistogramTitle, BaseNameOfTheExamPath) {
  // Both kinds of slash end a folder, even mixed in one path, and only the last extension is cut:
  // "a.b.xls" leaves "a.b". A file name without a dot leaves nothing before the suffix, and the
  // dot in the folder "v1.2" is not taken for one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\考试\\期中数学.xls", "期中数学成绩直方图"},
      {"/home/teacher/exams/a.b.xls", "a.b成绩直方图"},
      {"/home/teacher/v1.2/noext", "成绩直方图"},
      {"mixed/dir\\name.XLS", "name成绩直方图"},
      {"", "成绩直方图"},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(HistogramTitle(path), title) << path;
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// The typed scores of a run give the figures the table's two-decimal texts of the same scores
// give: rounding ties (0.125, 2.675), -0 and tiny negatives ("-0.00"), negative scores, large
// ones and the long way for values whose text is not a short decimal.
TEST(ScoreStatistics, TypedScoresGiveWhatTheirTextsGive) {
  std::vector<StudentScore> scores = {
      {0.125f, 0.0f, 0.125f},       {2.675f, 7.46f, 2.675f + 7.46f}, {-0.0f, -0.001f, -0.001f},
      {-3.5f, 1.005f, -2.495f},     {99.995f, 0.5f, 100.495f},       {1.0e11f, 0.0f, 1.0e11f},
      {3.0e37f, 1.0f, 3.0e37f},     {5.0f, 0.0f, 5.0f},              {5.0f, 0.004999f, 5.004999f},
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<float> any(-20.0f, 150.0f);
  for (int i = 0; i < 300; ++i) {
    const float o = any(random), s = any(random);
    // The stored total is the float sum, whose two-decimal text need not equal the sum of the two
    // rounded parts.
    scores.push_back({o, s, s + o});
  }
  std::vector<Student> rows;
  for (std::size_t i = 0; i < scores.size(); ++i)
    rows.push_back({FormatInt(static_cast<int>(i) + 1), Fixed2(scores[i].objective), Fixed2(scores[i].subjective),
                    Fixed2(scores[i].total)});
  GridTable from_text, from_values;
  FillTable(from_text, rows);
  FillTable(from_values, rows);
  ScoreStatisticsInput in;
  in.pass_line = 60;
  in.excellence_line = 85;
  // This run has to come before `in.students` is set: with the pointer unset the figures come from
  // the cell texts, and the same input then serves the typed run.
  const ScoreStatisticsResult by_text = ComputeScoreStatistics(from_text, in);
  in.students = &scores;
  const ScoreStatisticsResult by_value = ComputeScoreStatistics(from_values, in);
  EXPECT_EQ(by_value.list, by_text.list);
  EXPECT_EQ(by_value.sorted_totals, by_text.sorted_totals);
  ASSERT_EQ(from_values.GetRowCount(), from_text.GetRowCount());
  // Goes over the whole table, so the ranks in column 6 and the appended statistics rows must
  // agree as well as the list.
  for (int r = 0; r < from_text.GetRowCount(); ++r) EXPECT_EQ(Row(from_values, r), Row(from_text, r)) << r;
}

}  // namespace
}  // namespace vorn
