// The class comparison: the class table with its 全体 row, the class x item rates, the
// students' rows, the largest losses and the rank helper, on fixtures small enough to check by
// hand.

#include "common/thread_pool.h"
#include "stats/class_comparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/grid_table.h"
#include "common/text.h"
#include "stats/score_statistics.h"

namespace vorn {
namespace {

using Cells = std::vector<std::string>;

// Typed inputs the way a caller holds them: per-student vectors and a students x items matrix.
struct Exam {
  std::vector<std::string> numbers, names, classes;
  std::vector<double> objective, subjective, totals;
  std::vector<ClassItem> items;
  std::vector<float> scores;  // row-major, items.size() per student
  float pass_line = 0.0f, excellence_line = 0.0f;
  double low_line = 0.0;

  ClassComparisonInput Input() const {
    ClassComparisonInput in;
    in.numbers = numbers;
    in.names = names;
    in.classes = classes;
    in.objective = objective;
    in.subjective = subjective;
    in.totals = totals;
    in.items = items;
    in.item_scores = {scores, items.size(), 1};
    in.pass_line = pass_line;
    in.excellence_line = excellence_line;
    in.low_line = low_line;
    return in;
  }
};

// Only totals matter; every student in class "1".
Exam FromTotals(const std::vector<double>& totals) {
  Exam e;
  e.totals = totals;
  e.objective.assign(totals.size(), 0.0);
  e.subjective = totals;
  return e;
}

// Ten students in three classes and one without a class. Items 1 and 2 are objective (2 and 3
// points), 3 is voided, 4 is subjective (10 points), 5 is worth 0 points. Objective = items 1 + 2,
// subjective = item 4, total = both. Pass line 8.5 (8.50 reads 8 and fails), excellence 12
// (12.50 reads 12 and is excellent), low line 6.5 (6.50 is not below it).
// Three students share 9.00 (two of them in 高一(2)班), 高一(9)班 is a class of one, and the means
// of 高一(10)班 (9.125) and 高一(9)班 (9.12) print alike, so the two classes share rank 3.
Exam TenStudents() {
  struct Row {
    const char *number, *name, *cls;
    float item[5];
  };
  const Row rows[] = {
      {"001", "张三", "高一(2)班", {2, 3, 5, 8.5f, 0}},  {"002", "李四", "高一(10)班", {2, 0, 5, 7, 0}},
      {"003", "王五", "高一(2)班", {0, 3, 0, 6, 0}},     {"004", "赵六", "", {2, 3, 5, 10, 0}},
      {"005", "钱七", "高一(9)班", {2, 0, 0, 7.12f, 0}}, {"006", "孙八", "高一(10)班", {2, 3, 0, 3.5f, 0}},
      {"007", "周九", "高一(2)班", {2, 0, 5, 3.5f, 0}},  {"008", "吴十", "高一(10)班", {0, 3, 5, 9.5f, 0}},
      {"009", "郑一", "高一(2)班", {2, 3, 0, 4, 0}},     {"010", "王二", "高一(10)班", {0, 0, 0, 6.5f, 0}},
  };
  Exam e;
  e.items = {{"1", 2, false}, {"2", 3, false}, {"3", 5, true}, {"4", 10, false}, {"5", 0, false}};
  for (const Row& r : rows) {
    e.numbers.push_back(r.number);
    e.names.push_back(r.name);
    e.classes.push_back(r.cls);
    const float objective = r.item[0] + r.item[1];
    const float subjective = r.item[3] + r.item[4];
    e.objective.push_back(TwoDecimalValue(objective));
    e.subjective.push_back(TwoDecimalValue(subjective));
    e.totals.push_back(TwoDecimalValue(objective + subjective));
    e.scores.insert(e.scores.end(), r.item, r.item + 5);
  }
  e.pass_line = 8.5f;
  e.excellence_line = 12.0f;
  e.low_line = 6.5;
  return e;
}

// The expected texts of TenStudents were worked out by hand and checked once with a short
// Python script (Python's "%0.2f" rounds the exact binary value as printf does): per class the
// totals' mean, population deviation, whole parts against the lines, totals against the low line.
// E.g. 高一(2)班 holds 13.50, 9.00, 5.50, 9.00: mean 9.25, squared deviations 32.25 / 4 = 8.0625,
// deviation 2.84; 超均率 (9.25 - 9.762) / 9.762 = -5.24%.
TEST(ClassComparison, TenStudentsClassTable) {
  const Exam e = TenStudents();
  const ClassComparison c = CompareClasses(e.Input());
  ASSERT_EQ(c.error, ClassComparisonError::kNone);
  EXPECT_EQ(ClassTableHeader(), (Cells{"班级", "人数", "平均分", "最高分", "最低分", "标准差", "及格人数",
                                       "及格率", "优秀人数", "优秀率", "低分人数", "低分率", "超均率", "名次"}));
  const std::vector<Cells> expected = {
      {"未分班", "1", "15.00", "15.00", "15.00", "0.00", "1", "100.00%", "1", "100.00%", "0", "0.00%", "53.66%", "1"},
      {"高一(2)班", "4", "9.25", "13.50", "5.50", "2.84", "3", "75.00%", "1", "25.00%", "1", "25.00%", "-5.24%", "2"},
      {"高一(9)班", "1", "9.12", "9.12", "9.12", "0.00", "1", "100.00%", "0", "0.00%", "0", "0.00%", "-6.58%", "3"},
      {"高一(10)班", "4", "9.12", "12.50", "6.50", "2.16", "2", "50.00%", "1", "25.00%", "0", "0.00%", "-6.53%", "3"},
  };
  ASSERT_EQ(c.classes.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(ClassRowTexts(c.classes[k]), expected[k]) << k;
  EXPECT_EQ(ClassRowTexts(c.whole), (Cells{"全体", "10", "9.76", "15.00", "5.50", "2.85", "7", "70.00%", "3",
                                           "30.00%", "1", "10.00%", "0.00%", ""}));

  // The typed figures behind the texts.
  EXPECT_DOUBLE_EQ(c.classes[3].mean, 9.125);
  EXPECT_DOUBLE_EQ(c.whole.mean, 97.62 / 10);
  EXPECT_EQ(c.whole.passed, 7u);
  EXPECT_EQ(c.whole.rank, 0);
}

TEST(ClassComparison, TenStudentsItemRates) {
  const Exam e = TenStudents();
  const ClassComparisonInput in = e.Input();
  const ClassComparison c = CompareClasses(in);
  // Item 3 is voided; item 5 is worth 0 points and rates 0.00.
  EXPECT_EQ(ItemRateHeader(in, c.kept_items), (Cells{"班级", "1", "2", "4", "5"}));
  const std::vector<Cells> expected = {
      {"未分班", "1.00", "1.00", "1.00", "0.00"},
      {"高一(2)班", "0.75", "0.75", "0.55", "0.00"},  // item 4: 22 / 4 / 10
      {"高一(9)班", "1.00", "0.00", "0.71", "0.00"},  // 7.12 / 10, the float 7.12 read as a double
      {"高一(10)班", "0.50", "0.50", "0.66", "0.00"},
  };
  ASSERT_EQ(c.class_item_rates.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k)
    EXPECT_EQ(ItemRateRowTexts(c.grouping.names[k], c.class_item_rates[k]), expected[k]) << k;
  EXPECT_EQ(ItemRateRowTexts(kWholeGradeName, c.grade_item_rates), (Cells{"全体", "0.70", "0.60", "0.66", "0.00"}));
  // The one-pass rates of every class are the per-class function's, to the last bit.
  for (std::size_t k = 0; k < c.class_item_rates.size(); ++k)
    EXPECT_EQ(c.class_item_rates[k], ItemRates(in, c.kept_items, c.grouping.Members(k))) << k;
}

TEST(ClassComparison, TenStudentsStudentRows) {
  const Exam e = TenStudents();
  const ClassComparisonInput in = e.Input();
  const ClassComparison c = CompareClasses(in);
  EXPECT_EQ(StudentTableHeader(in, c.kept_items),
            (Cells{"考号", "姓名", "班级", "客观分", "主观分", "总分", "班级名次", "年级名次", "百分等级", "标准分",
                   "T分", "1", "2", "4", "5"}));
  // Mean 9.762, population deviation 2.8541. The three 9.00 share grade rank 5 and the next is
  // 8; 百分等级 of 9.00 is (3 below + 0.5 x 3 equal) / 10 = 45.0.
  const std::vector<Cells> expected = {
      {"001", "张三", "高一(2)班", "5.00", "8.50", "13.50", "1", "2", "85.0", "1.31", "63.1", "2.00", "3.00", "8.50", "0.00"},
      {"002", "李四", "高一(10)班", "2.00", "7.00", "9.00", "2", "5", "45.0", "-0.27", "47.3", "2.00", "0.00", "7.00", "0.00"},
      {"003", "王五", "高一(2)班", "3.00", "6.00", "9.00", "2", "5", "45.0", "-0.27", "47.3", "0.00", "3.00", "6.00", "0.00"},
      {"004", "赵六", "未分班", "5.00", "10.00", "15.00", "1", "1", "95.0", "1.84", "68.4", "2.00", "3.00", "10.00", "0.00"},
      {"005", "钱七", "高一(9)班", "2.00", "7.12", "9.12", "1", "4", "65.0", "-0.22", "47.8", "2.00", "0.00", "7.12", "0.00"},
      {"006", "孙八", "高一(10)班", "5.00", "3.50", "8.50", "3", "8", "25.0", "-0.44", "45.6", "2.00", "3.00", "3.50", "0.00"},
      {"007", "周九", "高一(2)班", "2.00", "3.50", "5.50", "4", "10", "5.0", "-1.49", "35.1", "2.00", "0.00", "3.50", "0.00"},
      {"008", "吴十", "高一(10)班", "3.00", "9.50", "12.50", "1", "3", "75.0", "0.96", "59.6", "0.00", "3.00", "9.50", "0.00"},
      {"009", "郑一", "高一(2)班", "5.00", "4.00", "9.00", "2", "5", "45.0", "-0.27", "47.3", "2.00", "3.00", "4.00", "0.00"},
      {"010", "王二", "高一(10)班", "0.00", "6.50", "6.50", "4", "9", "15.0", "-1.14", "38.6", "0.00", "0.00", "6.50", "0.00"},
  };
  ASSERT_EQ(c.students.size(), expected.size());
  for (std::size_t s = 0; s < expected.size(); ++s)
    EXPECT_EQ(StudentRowTexts(in, c.grouping, c.kept_items, c.students, s), expected[s]) << "student " << s;
}

TEST(ClassComparison, TenStudentsLargestLosses) {
  const Exam e = TenStudents();
  const ClassComparison c = CompareClasses(e.Input());
  struct Expected {
    std::vector<std::size_t> items;
    std::vector<std::string> losses;
  };
  // Against the grade's 0.70, 0.60, 0.66, 0.00; items where a class does as well or better are
  // no loss, so 未分班 has none.
  const std::vector<Expected> expected = {
      {{}, {}},
      {{3}, {"0.11"}},
      {{1}, {"0.60"}},
      {{0, 1}, {"0.20", "0.10"}},
  };
  ASSERT_EQ(c.largest_losses.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    std::vector<std::size_t> items;
    std::vector<std::string> losses;
    for (const ItemLoss& l : c.largest_losses[k]) {
      items.push_back(l.item);
      losses.push_back(l.loss_text);
    }
    EXPECT_EQ(items, expected[k].items) << c.grouping.names[k];
    EXPECT_EQ(losses, expected[k].losses) << c.grouping.names[k];
  }
  const ItemLoss& first = c.largest_losses[3][0];
  EXPECT_EQ(first.class_rate_text, "0.50");
  EXPECT_EQ(first.grade_rate_text, "0.70");
  EXPECT_DOUBLE_EQ(first.loss, 0.2);
}

TEST(ClassComparison, LossesAreTheShownRatesLargestFirstFiveAtMost) {
  const std::vector<std::size_t> kept = {0, 2, 3, 4, 5, 6, 7};
  // Item 2: the grade's 0.6551 shows 0.66 and the class's 0.6549 shows 0.65, a loss of 0.01 though
  // the values differ by 0.0002. Items 3 and 4 lose alike (0.30) and stay in column order, as do
  // items 0 and 5 (0.05). Item 7 gains.
  const std::vector<double> grade = {0.90, 0.6551, 0.80, 0.70, 0.60, 0.50, 0.10};
  const std::vector<double> cls = {0.85, 0.6549, 0.50, 0.40, 0.55, 0.30, 0.40};
  const std::vector<ItemLoss> all = LargestLosses(kept, cls, grade, 10);
  std::vector<std::size_t> items;
  std::vector<std::string> losses;
  for (const ItemLoss& l : all) {
    items.push_back(l.item);
    losses.push_back(l.loss_text);
  }
  EXPECT_EQ(items, (std::vector<std::size_t>{3, 4, 6, 0, 5, 2}));
  EXPECT_EQ(losses, (std::vector<std::string>{"0.30", "0.30", "0.20", "0.05", "0.05", "0.01"}));
  EXPECT_EQ(LargestLosses(kept, cls, grade).size(), 5u);
  EXPECT_TRUE(LargestLosses(kept, grade, grade).empty());
}

// The 全体 row's pass and excellence counts are those of the score statistics over the same
// totals, whatever the lines: both read the whole-number part of the total's text.
TEST(ClassComparison, WholeGradeCountsEqualTheScoreStatistics) {
  struct Case {
    const char* name;
    std::vector<std::string> totals;
    float pass_line, excellence_line;
  };
  std::vector<Case> cases = {
      {"FractionalPassLine", {"59.50", "60.00", "59.99"}, 59.5f, 85.0f},
      {"AtTheLines", {"60.00", "85.00", "84.99", "100.00"}, 60.0f, 85.0f},
      {"ZeroLines", {"0.00", "12.00", "-3.00"}, 0.0f, 0.0f},
      {"NegativeFractions", {"-0.50", "-1.50", "0.50"}, 0.0f, -1.0f},
      {"LinesBetweenFloats", {"72.00", "73.00"}, 72.3f, 72.7f},
      // Beyond single precision the total counts as 0 in the sums, yet its digits still pass.
      {"BeyondSinglePrecision", {"4" + std::string(38, '0') + ".00", "30.00"}, 60.0f, 85.0f},
  };
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> hundredths(-500, 15000);
  Case random{"Random", {}, 60.0f, 85.5f};
  for (int i = 0; i < 2000; ++i) random.totals.push_back(Fixed2(hundredths(rng) / 100.0));
  cases.push_back(random);

  for (const Case& c : cases) {
    GridTable t;
    t.SetColumnCount(kScoreColumnCount);
    t.SetRowCount(1);
    t.SetFixedRowCount(1);
    std::vector<double> totals;
    for (const std::string& total : c.totals) {
      const int r = t.InsertRow("x");
      t.SetItemText(r, kScoreColObjective, "0.00");
      t.SetItemText(r, kScoreColSubjective, total);
      t.SetItemText(r, kScoreColTotal, total);
      totals.push_back(RealValue(total));
    }
    const ScoreStatisticsResult stats = ComputeScoreStatistics(t, {100.0f, c.pass_line, c.excellence_line, nullptr, nullptr});
    Exam e = FromTotals(totals);
    e.pass_line = c.pass_line;
    e.excellence_line = c.excellence_line;
    const ClassComparison cmp = CompareClasses(e.Input());
    std::string passed, excellent, mean;
    for (const auto& [label, value] : stats.list) {
      if (label == "及格人数") passed = value;
      if (label == "优秀人数") excellent = value;
      if (label == "平均分") mean = value;
    }
    EXPECT_EQ(FormatInt(static_cast<long long>(cmp.whole.passed)), passed) << c.name;
    EXPECT_EQ(FormatInt(static_cast<long long>(cmp.whole.excellent)), excellent) << c.name;
    EXPECT_EQ(Fixed2(cmp.whole.mean), mean) << c.name;
  }
}

TEST(ClassComparison, LowScoresCompareTheTotalItself) {
  Exam e = FromTotals({39.99, 40.0, 40.5, 39.0, 0.0});
  e.low_line = 40.5;  // 40.50 is not below 40.5, though its whole part 40 is
  const ClassComparison c = CompareClasses(e.Input());
  EXPECT_EQ(c.whole.low, 4u);
  EXPECT_EQ(Percent2(c.whole.low_rate), "80.00%");
}

// All totals 0: the grade mean is 0, so 超均率 is 0.00%; the deviation is 0, so every 标准分 is
// 0.00 and T分 50.0; everyone is equal, so 百分等级 is 50.0 and every rank 1.
TEST(ClassComparison, ZeroMeanAndZeroDeviation) {
  Exam e = FromTotals({0, 0, 0, 0});
  e.classes = {"1班", "2班", "1班", "2班"};
  const ClassComparisonInput in = e.Input();
  const ClassComparison c = CompareClasses(in);
  ASSERT_EQ(c.classes.size(), 2u);
  for (const ClassRow& row : c.classes) {
    EXPECT_EQ(Percent2(row.above_mean_rate), "0.00%") << row.name;
    EXPECT_EQ(row.rank, 1) << row.name;
    EXPECT_EQ(Fixed2(row.deviation), "0.00") << row.name;
  }
  for (std::size_t s = 0; s < 4; ++s) {
    const Cells row = StudentRowTexts(in, c.grouping, c.kept_items, c.students, s);
    EXPECT_EQ(Cells(row.begin() + 6, row.end()), (Cells{"1", "1", "50.0", "0.00", "50.0"})) << s;
  }
}

TEST(ClassComparison, OneStudent) {
  Exam e = FromTotals({72.5});
  e.numbers = {"000124"};
  e.names = {"张三"};
  const ClassComparisonInput in = e.Input();
  const ClassComparison c = CompareClasses(in);
  ASSERT_EQ(c.classes.size(), 1u);
  EXPECT_EQ(ClassRowTexts(c.classes[0]), (Cells{"未分班", "1", "72.50", "72.50", "72.50", "0.00", "1", "100.00%",
                                                "1", "100.00%", "0", "0.00%", "0.00%", "1"}));
  EXPECT_EQ(StudentRowTexts(in, c.grouping, c.kept_items, c.students, 0),
            (Cells{"000124", "张三", "未分班", "0.00", "72.50", "72.50", "1", "1", "50.0", "0.00", "50.0"}));
}

TEST(ClassComparison, NoStudentsGiveNoRows) {
  const Exam e = FromTotals({});
  const ClassComparison c = CompareClasses(e.Input());
  EXPECT_EQ(c.error, ClassComparisonError::kNone);
  EXPECT_TRUE(c.classes.empty());
  EXPECT_TRUE(c.students.empty());
  EXPECT_EQ(c.whole.count, 0u);
  EXPECT_EQ(c.whole.name, "全体");
}

// Texts that are no number reach the figures as 0, never as inf or nan.
TEST(ClassComparison, NonFiniteTotalsCountAsZero) {
  const Exam e = FromTotals({INFINITY, NAN, 30.0});
  const ClassComparisonInput in = e.Input();
  const ClassComparison c = CompareClasses(in);
  EXPECT_EQ(Fixed2(c.whole.mean), "10.00");
  EXPECT_EQ(Fixed2(c.whole.highest), "30.00");
  EXPECT_EQ(StudentRowTexts(in, c.grouping, c.kept_items, c.students, 0)[5], "0.00");
}

TEST(ClassComparison, InconsistentInputsAreRefusedWithAMessage) {
  struct Case {
    const char* name;
    void (*spoil)(Exam&);
    ClassComparisonError error;
  };
  const Case cases[] = {
      {"ObjectiveShort", [](Exam& e) { e.objective.pop_back(); }, ClassComparisonError::kSubtotalCountMismatch},
      {"SubjectiveLong", [](Exam& e) { e.subjective.push_back(1); }, ClassComparisonError::kSubtotalCountMismatch},
      {"ClassesShort", [](Exam& e) { e.classes.pop_back(); }, ClassComparisonError::kRosterCountMismatch},
      {"NamesLong", [](Exam& e) { e.names.push_back("x"); }, ClassComparisonError::kRosterCountMismatch},
      {"NoScores", [](Exam& e) { e.scores.clear(); }, ClassComparisonError::kItemScoresOutOfRange},
      {"LastScoreMissing", [](Exam& e) { e.scores.pop_back(); }, ClassComparisonError::kItemScoresOutOfRange},
  };
  for (const Case& c : cases) {
    Exam e = TenStudents();
    c.spoil(e);
    const ClassComparisonInput in = e.Input();
    const ClassComparison r = CompareClasses(in);
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_TRUE(r.classes.empty()) << c.name;
    EXPECT_TRUE(r.students.empty()) << c.name;
    EXPECT_NE(ClassComparisonErrorText(r.error).find("无法计算班级对比"), std::string::npos) << c.name;
  }
  EXPECT_EQ(ClassComparisonErrorText(ClassComparisonError::kNone), "");
  // Strides that would read past the matrix: a stride overflowing the index, or item-major
  // strides over a matrix one student short.
  Exam wide = TenStudents();
  ClassComparisonInput overflowing = wide.Input();
  overflowing.item_scores.student_stride = SIZE_MAX / 4;
  EXPECT_EQ(ValidateClassComparisonInput(overflowing), ClassComparisonError::kItemScoresOutOfRange);
  ClassComparisonInput short_columns = wide.Input();
  short_columns.item_scores = {std::span<const float>(wide.scores).first(45), 1, 9};
  EXPECT_EQ(ValidateClassComparisonInput(short_columns), ClassComparisonError::kItemScoresOutOfRange);
  // Optional roster columns may be left out altogether.
  Exam e = TenStudents();
  e.numbers.clear();
  e.names.clear();
  EXPECT_EQ(CompareClasses(e.Input()).error, ClassComparisonError::kNone);
}

TEST(ClassComparison, GroupingKeepsAnswerOrderInsideNaturallyOrderedClasses) {
  const std::vector<std::string> classes = {"高一(10)班", "", "高一(2)班", "未分班", "高一(10)班", "高一(2)班"};
  const ClassGrouping g = GroupByClass(classes, classes.size());
  EXPECT_EQ(g.names, (std::vector<std::string>{"未分班", "高一(2)班", "高一(10)班"}));
  // An empty class and a typed 未分班 are one group.
  EXPECT_EQ(std::vector<std::uint32_t>(g.Members(0).begin(), g.Members(0).end()), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(std::vector<std::uint32_t>(g.Members(1).begin(), g.Members(1).end()), (std::vector<std::uint32_t>{2, 5}));
  EXPECT_EQ(std::vector<std::uint32_t>(g.Members(2).begin(), g.Members(2).end()), (std::vector<std::uint32_t>{0, 4}));
  EXPECT_EQ(g.class_of, (std::vector<std::uint32_t>{2, 0, 1, 0, 2, 1}));

  const ClassGrouping none = GroupByClass({}, 3);
  EXPECT_EQ(none.names, (std::vector<std::string>{"未分班"}));
  EXPECT_EQ(none.Members(0).size(), 3u);
}

// The scores may be held item by item (one column per item) instead of student by student.
TEST(ClassComparison, ItemMajorScoresGiveTheSameRates) {
  const Exam e = TenStudents();
  const std::size_t n = e.totals.size(), items = e.items.size();
  std::vector<float> columns(n * items);
  for (std::size_t s = 0; s < n; ++s)
    for (std::size_t i = 0; i < items; ++i) columns[i * n + s] = e.scores[s * items + i];
  ClassComparisonInput by_item = e.Input();
  by_item.item_scores = {columns, 1, n};
  const ClassComparison a = CompareClasses(e.Input());
  const ClassComparison b = CompareClasses(by_item);
  EXPECT_EQ(a.class_item_rates, b.class_item_rates);
  EXPECT_EQ(a.grade_item_rates, b.grade_item_rates);
  for (std::size_t k = 0; k < b.class_item_rates.size(); ++k)
    EXPECT_EQ(ItemRates(by_item, b.kept_items, b.grouping.Members(k)), a.class_item_rates[k]) << k;
  for (std::size_t s = 0; s < n; ++s)
    EXPECT_EQ(StudentRowTexts(e.Input(), a.grouping, a.kept_items, a.students, s),
              StudentRowTexts(by_item, b.grouping, b.kept_items, b.students, s));
}

// Many students, items and classes, with scores whose sums round differently in another
// order: the rates of rows of the matrix walked by ranges of items side by side, on one thread
// and on several, are those of its columns walked one after the other.
TEST(ClassComparison, RatesOfManyItemsOnSeveralThreadsEqualTheWalkByColumns) {
  constexpr std::size_t kStudents = 3000, kItems = 45;
  Exam e;
  std::uint32_t x = 99;
  for (std::size_t i = 0; i < kItems; ++i)
    e.items.push_back({"i" + std::to_string(i), i % 9 == 4 ? 0.0f : 0.1f * static_cast<float>(i + 1), i == 7});
  for (std::size_t s = 0; s < kStudents; ++s) {
    x = x * 1103515245u + 12345u;
    e.classes.push_back(std::to_string((x >> 16) % 13) + "班");
    double total = 0.0;
    for (std::size_t i = 0; i < kItems; ++i) {
      x = x * 1103515245u + 12345u;
      // Large and tiny scores side by side: their sums in double are rounded.
      const float v = static_cast<float>((x >> 16) % 1000) * ((x & 0x100) ? 1.0e5f : 1.0e-5f);
      e.scores.push_back(v);
      total += v;
    }
    e.totals.push_back(total);
    e.objective.push_back(0.0);
    e.subjective.push_back(total);
  }
  std::vector<float> columns(kStudents * kItems);
  for (std::size_t s = 0; s < kStudents; ++s)
    for (std::size_t i = 0; i < kItems; ++i) columns[i * kStudents + s] = e.scores[s * kItems + i];
  ClassComparisonInput by_item = e.Input();
  by_item.item_scores = {columns, 1, kStudents};
  const ClassComparison expected = CompareClasses(by_item);
  ASSERT_EQ(expected.class_item_rates.size(), 13u);
  for (int threads : {1, 8}) {
    SetThreadCount(threads);
    const ClassComparison got = CompareClasses(e.Input());
    EXPECT_EQ(got.grade_item_rates, expected.grade_item_rates) << threads << " threads";
    EXPECT_EQ(got.class_item_rates, expected.class_item_rates) << threads << " threads";
    EXPECT_EQ(WholeGradeItemRates(e.Input(), got.kept_items), expected.grade_item_rates) << threads << " threads";
    EXPECT_EQ(ItemRates(e.Input(), got.kept_items, got.grouping.Members(3)), expected.class_item_rates[3]);
  }
  SetThreadCount(0);
}

// A ranked list of the students stands in for the sort of the totals when it ascends; the
// grade ranks and 百分等级 are those made without one, whatever list comes along.
TEST(ClassComparison, AnyRankedListGivesTheGradeFiguresOfTheSort) {
  const Exam e = FromTotals({50.0, 20.0, 50.0, 90.0, 20.0});
  const std::vector<StudentFigures> expected = CompareClasses(e.Input()).students;
  struct Case {
    const char* what;
    std::vector<std::uint32_t> ranked;
  };
  const std::vector<Case> cases = {
      {"ascending, ties in row order", {1, 4, 0, 2, 3}},
      {"ascending, ties the other way", {4, 1, 2, 0, 3}},
      {"not ascending", {0, 1, 2, 3, 4}},
      {"a student twice", {1, 4, 0, 0, 3}},
      {"a student beyond the list", {1, 4, 0, 2, 7}},
      {"too short", {1, 4, 0, 2}},
  };
  for (const Case& c : cases) {
    ClassComparisonInput in = e.Input();
    in.ranked = c.ranked;
    const std::vector<StudentFigures> got = CompareClasses(in).students;
    ASSERT_EQ(got.size(), expected.size()) << c.what;
    for (std::size_t s = 0; s < got.size(); ++s) {
      EXPECT_EQ(got[s].grade_rank, expected[s].grade_rank) << c.what << " #" << s;
      EXPECT_EQ(got[s].percentile, expected[s].percentile) << c.what << " #" << s;
      EXPECT_EQ(got[s].class_rank, expected[s].class_rank) << c.what << " #" << s;
    }
  }
  EXPECT_EQ(expected[3].grade_rank, 1);
  EXPECT_EQ(expected[1].grade_rank, 4);
  EXPECT_EQ(expected[1].percentile, 20.0);
}

TEST(ClassComparison, CompetitionRanks) {
  struct Case {
    std::vector<double> values;
    std::vector<int> ranks;
  };
  const std::vector<Case> cases = {
      {{95, 90, 90, 85}, {1, 2, 2, 4}},
      {{10, 20, 30}, {3, 2, 1}},
      {{7, 7, 7}, {1, 1, 1}},
      {{-1, 0, -0.0, 3}, {4, 2, 2, 1}},  // -0 and 0 are one value
      {{50}, {1}},
      {{NAN, 3, -INFINITY, NAN}, {3, 1, 2, 3}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CompetitionRanks(c.values), c.ranks) << c.values.size();
}

TEST(ClassComparison, TwoDecimalValueIsWhatTheTextSays) {
  struct Case {
    double value;
    double shown;
  };
  const Case cases[] = {
      {85.125, 85.12},  // an exact tie rounds to even, as printf does
      {2.675, 2.67},    // the binary value is just below 2.675
      {85.3f, 85.30},   // a single-precision total carries digits its text has not
      {9.125, 9.12},
      {-0.004, -0.0},
      {100.0, 100.0},
  };
  for (const Case& c : cases) EXPECT_EQ(TwoDecimalValue(c.value), c.shown) << c.value;
}

}  // namespace
}  // namespace vorn
