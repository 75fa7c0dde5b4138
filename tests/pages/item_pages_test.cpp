// The two item statistics pages through the page registry: a ten-student exam worked by hand
// (every column of both tables), one student, no students, the pages' grids and commands.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pages/commands.h"
#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "pages/workspace.h"
#include "pages/paper_setup_page.h"
#include "pages/grading_page.h"
#include "common/colours.h"
#include "pages/objective_items_page.h"
#include "pages/subjective_items_page.h"
#include "support/scripted_ui.h"

namespace vorn {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct Item {
  std::string key;
  int kind;  // 0 objective, 1 subjective
  std::string score;
  std::string standard;
  int options;
};

// An answer table as the grading page holds it: four header rows, then one row per student.
void FillAnswers(GridTable& t, const std::vector<Item>& items, const Rows& students) {
  t.SetColumnCount(static_cast<int>(items.size()) + 1);
  t.SetRowCount(4);
  t.SetFixedRowCount(4);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int c = static_cast<int>(i) + 1;
    t.SetItemText(0, c, items[i].key);
    t.SetItemData(0, c, items[i].kind);
    t.SetItemText(1, c, std::to_string(c));
    t.SetItemText(2, c, items[i].score);
    t.SetItemText(3, c, items[i].standard);
    t.SetItemData(3, c, items[i].options);
  }
  for (const auto& s : students) {
    const int r = t.InsertRow(s[0]);
    for (std::size_t c = 1; c < s.size(); ++c) t.SetItemText(r, static_cast<int>(c), s[c]);
  }
}

Rows GridRows(const GridTable& g) {
  Rows out;
  for (int r = 0; r < g.GetRowCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < g.GetColumnCount(); ++c) row.push_back(g.GetItemText(r, c));
    out.push_back(row);
  }
  return out;
}

class ItemPages : public ::testing::Test {
 protected:
  void SetUp() override {
    fw.AddPage(std::make_unique<ObjectiveItemsPage>(fw));
    fw.AddPage(std::make_unique<SubjectiveItemsPage>(fw));
    fw.InitializePages();
    obj = fw.FindPageAs<ObjectiveItemsPage>(kPageObjective);
    sub = fw.FindPageAs<SubjectiveItemsPage>(kPageSubjective);
    ASSERT_NE(obj, nullptr);
    ASSERT_NE(sub, nullptr);
  }
  void Analyse(const RankedList* patterns, const RankedList* scores, int m, int g) {
    difficulty.clear();
    discrimination.clear();
    obj->AnalyseObjectiveItems(answers, 1, CountObjective(), difficulty, discrimination, patterns);
    sub->AnalyseSubjectiveItems(answers, 1, m, difficulty, discrimination, g, scores);
  }
  int CountObjective() const {
    if (answers.GetRowCount() <= 4) return 0;
    int k = 0;
    for (int c = 1; c < answers.GetColumnCount(); ++c) k += answers.GetItemData(0, c) == 0;
    return k;
  }

  testing::ScriptedUi ui;
  PageFramework fw{ui};
  ObjectiveItemsPage* obj = nullptr;
  SubjectiveItemsPage* sub = nullptr;
  GridTable answers;
  std::vector<float> difficulty, discrimination;
};

// ---- the ten-student exam ------------------------------------------------------------------
//
// Items: 001-001 standard A (4 options, 2 points), 001-002 standard AB (multi-select, 4
// options, 3 points), 001-003 standard c (lower case, 5 options, 5 points), 002-001 (10
// points), 002-002 (8 points).
//
//        a1  a2  a3   s1   s2    pattern  O   S     T
//   s01  A   AB  C    9.5  7     111      10  16.5  26.5
//   s02  B   AB  c    8    6.5   011       8  14.5  22.5
//   s03  A   BA  E    7    5     100       2  12    14
//   s04  a   A   C    7.5  8     101       7  15.5  22.5
//   s05  C   AB  D    3    2     010       3   5     8
//   s06  A   ab  c    10   7.5   111      10  17.5  27.5
//   s07  D   B   X    1.9  0     000       0   1.9   1.9
//   s08  A   AB  C    5    4     111      10   9    19
//   s09  a       B    0.5  0.5   100       2   1     3
//   s10  A   BA  B    3    3     100       2   6     8
//
// Ranked (ties in row order): s07 s09 s05 s10 s03 s08 s02 s04 s01 s06. The ties s05/s10 and
// s02/s04 fall on the group boundaries.
const std::vector<Item> kTenItems = {
    {"001-001", 0, "2", "A", 4},    {"001-002", 0, "3", "AB", 4}, {"001-003", 0, "5", "c", 5},
    {"002-001", 1, "10", "", 0},    {"002-002", 1, "8", "", 0},
};
const Rows kTenStudents = {
    {"s01", "A", "AB", "C", "9.5", "7"},  {"s02", "B", "AB", "c", "8", "6.5"},
    {"s03", "A", "BA", "E", "7", "5"},    {"s04", "a", "A", "C", "7.5", "8"},
    {"s05", "C", "AB", "D", "3", "2"},    {"s06", "A", "ab", "c", "10", "7.5"},
    {"s07", "D", "B", "X", "1.9", "0"},   {"s08", "A", "AB", "C", "5", "4"},
    {"s09", "a", "", "B", "0.5", "0.5"},  {"s10", "A", "BA", "B", "3", "3"},
};
// What grading hands over for this table.
const RankedList kTenPatterns = {
    {1.9f, "000"}, {3.0f, "100"},  {8.0f, "010"},  {8.0f, "100"},  {14.0f, "100"},
    {19.0f, "111"}, {22.5f, "011"}, {22.5f, "101"}, {26.5f, "111"}, {27.5f, "111"},
};
const RankedList kTenScores = {
    {1.9f, "001.90000.00"},  {3.0f, "000.50000.50"},  {8.0f, "003.00002.00"},
    {8.0f, "003.00003.00"},  {14.0f, "007.00005.00"}, {19.0f, "005.00004.00"},
    {22.5f, "008.00006.50"}, {22.5f, "007.50008.00"}, {26.5f, "009.50007.00"},
    {27.5f, "010.00007.50"},
};

// Objective, groups of ceil(2.7) = 3: lower s07 s09 s05, upper s06 s01 s04.
//   001-001: cL = 1, cH = 3 -> P = (1 + 1/3) / 2 = 0.67, D = 2/3 = 0.67
//   001-002: cL = 1, cH = 2 -> P = 0.50, D = 0.33
//   001-003: cL = 0, cH = 3 -> P = 0.50, D = 1.00
// Correct rates count grading's marks: 7, 5 and 5 of 10 (the option columns alone would give
// 0.00% for AB and for the lower-case c).
const Rows kTenObjectiveTable = {
    {"题号", "标准答案", "选项个数", "统计人数", "选A(人数) %", "选B(人数) %", "选C(人数) %",
     "选D(人数) %", "选E(人数) %", "其他(人数) %", "正确率", "错误率", "难度系数", "区分度"},
    {"001-001", "A", "4", "10", "(7) 70.00%", "(1) 10.00%", "(1) 10.00%", "(1) 10.00%", "",
     "(0) 0.00%", "70.00%", "30.00%", "0.67", "0.67"},
    {"001-002", "AB", "4", "10", "(1) 10.00%", "(1) 10.00%", "(0) 0.00%", "(0) 0.00%", "",
     "(8) 80.00%", "50.00%", "50.00%", "0.50", "0.33"},
    {"001-003", "c", "5", "10", "(0) 0.00%", "(2) 20.00%", "(5) 50.00%", "(1) 10.00%",
     "(1) 10.00%", "(1) 10.00%", "50.00%", "50.00%", "0.50", "1.00"},
    {"-----", "", "", "", "", "", "", "", "", "", "", "", "", ""},
    // (0.67 + 0.5 + 0.5) / 3 and (0.67 + 0.33 + 1) / 3
    {"难度系数", "0.56", "", "", "", "", "", "", "", "", "", "", "", ""},
    {"区分度", "0.67", "", "", "", "", "", "", "", "", "", "", "", ""},
};

// Subjective, M = 10, G = 5: [0-1] [2-3] [4-5] [6-7] [8-10]; groups of trunc(2.7) = 2:
// lower s07 s09, upper s06 s01.
//   002-001: SL = 1.9 + 0.5 = 2.4, SH = 10 + 9.5 = 19.5, hi = 10, lo = 0.5
//            P = (19.5/20 + 2.4/20) / 2 = 0.5475 -> 0.55; D = 17.1 / (2 x 9.5) = 0.90
//   002-002: SL = 0 + 0.5, SH = 7.5 + 7 = 14.5, hi = 8, lo = 0
//            P = (14.5/16 + 0.5/16) / 2 = 0.46875 -> 0.47; D = 14 / 16 = 0.875 -> 0.88
const Rows kTenSubjectiveTable = {
    {"题号", "本题总分", "统计人数", "[0-1]", "[2-3]", "[4-5]", "[6-7]", "[8-10]", "难度系数",
     "区分度"},
    {"002-001", "10", "10", "(2)20.00%", "(2)20.00%", "(1)10.00%", "(2)20.00%", "(3)30.00%",
     "0.55", "0.90"},
    {"002-002", "8", "10", "(2)20.00%", "(2)20.00%", "(2)20.00%", "(3)30.00%", "(1)10.00%",
     "0.47", "0.88"},
    {"-----", "", "", "", "", "", "", "", "", ""},
    {"难度系数", "0.51", "", "", "", "", "", "", "", ""},
    {"区分度", "0.89", "", "", "", "", "", "", "", ""},
};

TEST_F(ItemPages, TenStudentExamFillsEveryColumn) {
  FillAnswers(answers, kTenItems, kTenStudents);
  Analyse(&kTenPatterns, &kTenScores, 10, 5);
  EXPECT_EQ(GridRows(obj->ItemTable()), kTenObjectiveTable);
  EXPECT_EQ(GridRows(sub->ItemTable()), kTenSubjectiveTable);

  // One value per item, the objective items first.
  ASSERT_EQ(difficulty.size(), 5u);
  ASSERT_EQ(discrimination.size(), 5u);
  const float third = 1.0f / 3.0f;
  EXPECT_FLOAT_EQ(difficulty[0], (1.0f + third) / 2.0f);
  EXPECT_FLOAT_EQ(difficulty[1], 0.5f);
  EXPECT_FLOAT_EQ(difficulty[2], 0.5f);
  EXPECT_FLOAT_EQ(difficulty[3], 0.5475f);
  EXPECT_FLOAT_EQ(difficulty[4], 0.46875f);
  EXPECT_FLOAT_EQ(discrimination[2], 1.0f);
  EXPECT_FLOAT_EQ(discrimination[3], 0.9f);
  EXPECT_FLOAT_EQ(discrimination[4], 0.875f);

  // Values inside the range keep the default background; D = 1.00 is not above 1.
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(obj->ItemTable().GetItemBkColour(r, 12), kDefaultColour);
    EXPECT_EQ(obj->ItemTable().GetItemBkColour(r, 13), kDefaultColour);
  }
  EXPECT_EQ(sub->ItemTable().GetItemBkColour(1, 8), kDefaultColour);
  EXPECT_EQ(sub->ItemTable().GetFixedRowCount(), 1);
  EXPECT_EQ(obj->ItemTable().GetFixedColumnCount(), 0);
}

// The same exam through the real grading run with every page of the program: grading's
// ordered lists are the ones worked out above, and the two item tables are the same.
TEST(ItemPagesAfterGrading, TenStudentExam) {
  testing::ScriptedUi ui;
  PageFramework fw(ui);
  CreateAllPages(fw);
  auto* setup = fw.FindPageAs<PaperSetupPage>(kPageSetup);
  auto* grading = fw.FindPageAs<GradingPage>(kPageGrading);
  ASSERT_NE(setup, nullptr);
  ASSERT_NE(grading, nullptr);
  setup->SetFieldText(PaperSetupPage::Field::kSubjectiveSegmentCount, "5");
  FillAnswers(grading->AnswerTable(), kTenItems, kTenStudents);
  grading->Grade();
  EXPECT_EQ(grading->ObjectivePatternList(), kTenPatterns);
  EXPECT_EQ(grading->SubjectiveScoreList(), kTenScores);
  EXPECT_EQ(GridRows(fw.FindPageAs<ObjectiveItemsPage>(kPageObjective)->ItemTable()), kTenObjectiveTable);
  EXPECT_EQ(GridRows(fw.FindPageAs<SubjectiveItemsPage>(kPageSubjective)->ItemTable()),
            kTenSubjectiveTable);
}

TEST_F(ItemPages, SecondRunReplacesTheFirst) {
  FillAnswers(answers, kTenItems, kTenStudents);
  Analyse(&kTenPatterns, &kTenScores, 10, 5);
  Analyse(&kTenPatterns, &kTenScores, 10, 5);
  EXPECT_EQ(GridRows(obj->ItemTable()), kTenObjectiveTable);
  EXPECT_EQ(GridRows(sub->ItemTable()), kTenSubjectiveTable);
  // A changed segment count shows at the next run.
  Analyse(&kTenPatterns, &kTenScores, 10, 2);  // w = trunc(11/2 + 0.5) = 6
  const GridTable& s = sub->ItemTable();
  ASSERT_EQ(s.GetColumnCount(), 3 + 2 + 2);
  EXPECT_EQ(s.GetItemText(0, 3), "[0-5]");
  EXPECT_EQ(s.GetItemText(0, 4), "[6-11]");
  EXPECT_EQ(s.GetItemText(1, 3), "(5)50.00%");  // 1.9 3 5 0.5 3
  EXPECT_EQ(s.GetItemText(1, 4), "(5)50.00%");
}

// ---- one student, no students --------------------------------------------------------------

TEST_F(ItemPages, OneStudentIsBothGroups) {
  FillAnswers(answers, {{"001-001", 0, "2", "B", 2}, {"002-001", 1, "10", "", 0}},
              {{"s1", "b", "6"}});
  const RankedList patterns = {{8.0f, "1"}};
  const RankedList scores = {{8.0f, "006.00"}};
  Analyse(&patterns, &scores, 10, 10);
  const Rows objective = {
      {"题号", "标准答案", "选项个数", "统计人数", "选A(人数) %", "选B(人数) %", "其他(人数) %",
       "正确率", "错误率", "难度系数", "区分度"},
      {"001-001", "B", "2", "1", "(0) 0.00%", "(1) 100.00%", "(0) 0.00%", "100.00%", "0.00%",
       "1.00", "0.00"},
      {"-----", "", "", "", "", "", "", "", "", "", ""},
      {"难度系数", "1.00", "", "", "", "", "", "", "", "", ""},
      {"区分度", "0.00", "", "", "", "", "", "", "", "", ""},
  };
  EXPECT_EQ(GridRows(obj->ItemTable()), objective);
  // Subjective groups of trunc(0.27) = 0: P = D = 0, without colour.
  const GridTable& s = sub->ItemTable();
  ASSERT_EQ(s.GetColumnCount(), 3 + 10 + 2);
  EXPECT_EQ(s.GetItemText(0, 3), "[0-0]");
  EXPECT_EQ(s.GetItemText(0, 12), "[9-10]");
  EXPECT_EQ(s.GetItemText(1, 9), "(1)100.00%");  // [6-6]
  EXPECT_EQ(s.GetItemText(1, 13), "0.00");
  EXPECT_EQ(s.GetItemText(1, 14), "0.00");
  EXPECT_EQ(s.GetItemBkColour(1, 13), kDefaultColour);
}

TEST_F(ItemPages, NoStudentsLeaveNoRowsAndKeepTheColumns) {
  FillAnswers(answers, kTenItems, kTenStudents);
  Analyse(&kTenPatterns, &kTenScores, 10, 5);
  const int obj_cols = obj->ItemTable().GetColumnCount();
  const int sub_cols = sub->ItemTable().GetColumnCount();

  GridTable empty;
  FillAnswers(empty, kTenItems, {});
  const RankedList none;
  difficulty.clear();
  discrimination.clear();
  obj->AnalyseObjectiveItems(empty, 1, 0, difficulty, discrimination, &none);
  sub->AnalyseSubjectiveItems(empty, 1, 10, difficulty, discrimination, 3, &none);
  EXPECT_EQ(obj->ItemTable().GetRowCount(), 1);
  EXPECT_EQ(sub->ItemTable().GetRowCount(), 1);
  EXPECT_EQ(obj->ItemTable().GetColumnCount(), obj_cols);
  EXPECT_EQ(sub->ItemTable().GetColumnCount(), sub_cols);
  EXPECT_EQ(sub->ItemTable().GetItemText(0, 7), "[8-10]");
  EXPECT_TRUE(difficulty.empty());
  EXPECT_TRUE(discrimination.empty());
}

TEST_F(ItemPages, BeforeGradingOnlyTheHeaders) {
  EXPECT_EQ(GridRows(obj->ItemTable()), (Rows{{"题号", "标准答案", "选项个数", "统计人数"}}));
  EXPECT_EQ(GridRows(sub->ItemTable()), (Rows{{"题号", "本题总分", "统计人数"}}));
  EXPECT_FALSE(obj->ItemTable().IsEditable());
  EXPECT_EQ(sub->ItemTable().GetDefaultCell().background, kLightYellow);
}

TEST_F(ItemPages, ClearItemsKeepsTheColumnsOfTheLastRun) {
  FillAnswers(answers, kTenItems, kTenStudents);
  Analyse(&kTenPatterns, &kTenScores, 10, 5);
  obj->ClearItems();
  sub->ClearItems();
  EXPECT_EQ(GridRows(obj->ItemTable()), Rows{kTenObjectiveTable[0]});
  EXPECT_EQ(GridRows(sub->ItemTable()), Rows{kTenSubjectiveTable[0]});
}

// ---- without the grading page ---------------------------------------------------------------

TEST_F(ItemPages, WithoutGradingPageIndicesStayEmptyAndDarkRed) {
  FillAnswers(answers, kTenItems, kTenStudents);
  difficulty.clear();
  discrimination.clear();
  // The registry has no page 4, so the lists are not found.
  obj->AnalyseObjectiveItems(answers, 1, 3, difficulty, discrimination);
  sub->AnalyseSubjectiveItems(answers, 1, 10, difficulty, discrimination, 5);
  const GridTable& o = obj->ItemTable();
  const GridTable& s = sub->ItemTable();
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(o.GetItemText(r, 12), "");
    EXPECT_EQ(o.GetItemText(r, 13), "");
    EXPECT_EQ(o.GetItemBkColour(r, 12), kDarkRed);
    EXPECT_EQ(o.GetItemBkColour(r, 13), kDarkRed);
  }
  // The correct rates are still grading's: the same comparison is made on the answers.
  EXPECT_EQ(o.GetItemText(2, 10), "50.00%");
  EXPECT_EQ(o.GetItemText(3, 10), "50.00%");
  EXPECT_EQ(s.GetItemText(1, 8), "");
  EXPECT_EQ(s.GetItemBkColour(2, 9), kDarkRed);
  EXPECT_EQ(o.GetItemText(5, 1), "-1.00");
  EXPECT_EQ(o.GetItemText(6, 1), "-2.00");
  EXPECT_EQ(s.GetItemText(4, 1), "-1.00");
  EXPECT_EQ(difficulty, (std::vector<float>{-1, -1, -1, -1, -1}));
  EXPECT_EQ(discrimination, (std::vector<float>{-2, -2, -2, -2, -2}));
}

// ---- objective details ---------------------------------------------------------------------

TEST_F(ItemPages, OptionCountsAboveTwentySixAreCapped) {
  FillAnswers(answers, {{"001-001", 0, "1", "Z", 30}, {"001-002", 0, "1", "A", 2}},
              {{"s1", "Z", "A"}, {"s2", "z", "B"}, {"s3", "AA", "C"}});
  const RankedList patterns = {{0.0f, "00"}, {1.0f, "11"}, {2.0f, "11"}};
  Analyse(&patterns, nullptr, 0, 10);
  const GridTable& o = obj->ItemTable();
  ASSERT_EQ(o.GetColumnCount(), 4 + 26 + 5);
  EXPECT_EQ(o.GetItemText(0, 29), "选Z(人数) %");
  EXPECT_EQ(o.GetItemText(0, 30), "其他(人数) %");
  EXPECT_EQ(o.GetItemText(1, 29), "(2) 66.67%");
  EXPECT_EQ(o.GetItemText(1, 30), "(1) 33.33%");  // AA
  // A two-option item of the same exam: C is a label of the table (not shown in this row)
  // and so not "other".
  EXPECT_EQ(o.GetItemText(2, 6), "");
  EXPECT_EQ(o.GetItemText(2, 30), "(0) 0.00%");
  EXPECT_EQ(o.GetItemText(2, 31), "66.67%");
}

TEST_F(ItemPages, ObjectiveAnalysisSkipsSubjectiveColumnsAndReadsPatternPositions) {
  // Subjective column between two objective ones; the pattern holds the objective ones only.
  FillAnswers(answers,
              {{"001-001", 0, "1", "A", 2}, {"002-001", 1, "5", "", 0}, {"001-002", 0, "1", "B", 2}},
              {{"s1", "A", "1", "A"}, {"s2", "B", "2", "B"}, {"s3", "A", "3", "B"}});
  const RankedList patterns = {{1.0f, "10"}, {2.0f, "01"}, {4.0f, "11"}};
  Analyse(&patterns, nullptr, 5, 5);
  const GridTable& o = obj->ItemTable();
  EXPECT_EQ(o.GetItemText(1, 0), "001-001");
  EXPECT_EQ(o.GetItemText(2, 0), "001-002");
  // Groups of one: lowest "10", highest "11".
  EXPECT_EQ(o.GetItemText(1, 9), "1.00");   // P of item 1
  EXPECT_EQ(o.GetItemText(1, 10), "0.00");
  EXPECT_EQ(o.GetItemText(2, 9), "0.50");
  EXPECT_EQ(o.GetItemText(2, 10), "1.00");
  EXPECT_EQ(o.GetItemText(2, 7), "66.67%");
}

// ---- subjective details ---------------------------------------------------------------------

TEST_F(ItemPages, ScoresOutsideEverySegmentDoNotStopTheCounting) {
  // M = 10, G = 5. A negative score, a score above the last bound and ordinary ones.
  FillAnswers(answers, {{"002-001", 1, "10", "", 0}},
              {{"s1", "-2"}, {"s2", "3"}, {"s3", "11"}, {"s4", "9.5"}, {"s5", "-0.5"}});
  Analyse(nullptr, nullptr, 10, 5);
  const GridTable& s = sub->ItemTable();
  EXPECT_EQ(s.GetItemText(1, 3), "(2)40.00%");  // -2 and -0.5 count 0
  EXPECT_EQ(s.GetItemText(1, 4), "(1)20.00%");  // 3
  EXPECT_EQ(s.GetItemText(1, 5), "(0)0.00%");
  EXPECT_EQ(s.GetItemText(1, 6), "(0)0.00%");
  EXPECT_EQ(s.GetItemText(1, 7), "(1)20.00%");  // 9.5; 11 in none
}

TEST_F(ItemPages, DifficultyAboveOneIsMarked) {
  // Scores above the item's full score (grading lets them through with a red background).
  FillAnswers(answers, {{"002-001", 1, "10", "", 0}},
              {{"s1", "12"}, {"s2", "12"}, {"s3", "12"}, {"s4", "12"}});
  const RankedList scores = {{12.0f, "012.00"}, {12.0f, "012.00"}, {12.0f, "012.00"},
                             {12.0f, "012.00"}};
  Analyse(nullptr, &scores, 10, 5);
  const GridTable& s = sub->ItemTable();
  EXPECT_EQ(s.GetItemText(1, 8), "1.20");
  EXPECT_EQ(s.GetItemBkColour(1, 8), kDarkRed);
  EXPECT_EQ(s.GetItemText(1, 9), "0.00");
  EXPECT_EQ(s.GetItemBkColour(1, 9), kDefaultColour);
  EXPECT_EQ(s.GetItemText(1, 7), "(0)0.00%");  // 12 is above [8-10]
}

TEST_F(ItemPages, LargestScoreValueZeroMakesNoSegments) {
  FillAnswers(answers, {{"002-001", 1, "0.5", "", 0}}, {{"s1", "0.5"}, {"s2", "0"}});
  const RankedList scores = {{0.0f, "000.00"}, {0.5f, "000.50"}};
  Analyse(nullptr, &scores, 0, 10);
  EXPECT_EQ(GridRows(sub->ItemTable()),
            (Rows{{"题号", "本题总分", "统计人数", "难度系数", "区分度"},
                  {"002-001", "0.5", "2", "0.00", "0.00"},
                  {"-----", "", "", "", ""},
                  {"难度系数", "0.00", "", "", ""},
                  {"区分度", "0.00", "", "", ""}}));
  // A segment count of 0 as well.
  Analyse(nullptr, &scores, 10, 0);
  EXPECT_EQ(sub->ItemTable().GetColumnCount(), 5);
}

TEST_F(ItemPages, ExamWithoutSubjectiveItemsGetsSegmentColumnsOnly) {
  FillAnswers(answers, {{"001-001", 0, "1", "A", 2}}, {{"s1", "A"}});
  const RankedList patterns = {{1.0f, "1"}};
  const RankedList scores = {{1.0f, ""}};
  Analyse(&patterns, &scores, 0, 10);
  EXPECT_EQ(GridRows(sub->ItemTable()), (Rows{{"题号", "本题总分", "统计人数", "难度系数", "区分度"}}));
  Analyse(&patterns, &scores, 4, 10);
  EXPECT_EQ(GridRows(sub->ItemTable()),
            (Rows{{"题号", "本题总分", "统计人数", "[0-0]", "[1-1]", "[2-2]", "[3-4]", "难度系数",
                   "区分度"}}));
  EXPECT_EQ(difficulty.size(), 1u);
}

TEST_F(ItemPages, EachSubjectiveItemUsesItsOwnScore) {
  // The first item's 1000-point scores must not shift the second item's fields, and a
  // negative score reads 0. Groups of one (4 students).
  FillAnswers(answers, {{"002-001", 1, "2000", "", 0}, {"002-002", 1, "10", "", 0}},
              {{"s1", "1000", "-2"}, {"s2", "1200", "4"}, {"s3", "1500", "6"}, {"s4", "1800", "8"}});
  const RankedList scores = {{998.0f, "1000.000-2.00"}, {1204.0f, "1200.00004.00"},
                             {1506.0f, "1500.00006.00"}, {1808.0f, "1800.00008.00"}};
  Analyse(nullptr, &scores, 2000, 10);
  const GridTable& s = sub->ItemTable();
  const int p_col = s.GetColumnCount() - 2;
  // 002-001: SL = 1000, SH = 1800, hi - lo = 800: P = (0.9 + 0.5) / 2 = 0.70, D = 1.00.
  EXPECT_EQ(s.GetItemText(1, p_col), "0.70");
  EXPECT_EQ(s.GetItemText(1, p_col + 1), "1.00");
  // 002-002: SL = 0 (the negative score), SH = 8, hi - lo = 8: P = 0.40, D = 1.00.
  EXPECT_EQ(s.GetItemText(2, p_col), "0.40");
  EXPECT_EQ(s.GetItemText(2, p_col + 1), "1.00");
}

// ---- commands --------------------------------------------------------------------------------

TEST_F(ItemPages, ExportIsOfferedAndTheGridCopiesButIsNotEditable) {
  FillAnswers(answers, kTenItems, kTenStudents);
  Analyse(&kTenPatterns, &kTenScores, 10, 5);
  for (int page : {kPageObjective, kPageSubjective}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(fw.ActivatePage(page));
    EXPECT_TRUE(fw.IsCommandEnabled(Command::Export));
    EXPECT_FALSE(fw.IsCommandEnabled(Command::Grade));
    EXPECT_FALSE(fw.IsCommandEnabled(Command::Paste));
    EXPECT_FALSE(fw.IsCommandEnabled(Command::Cut));
  }
  // 导出 runs the export: its save chooser comes up (cancelled here, so nothing is written).
  for (int page : {kPageObjective, kPageSubjective}) {
    ASSERT_TRUE(fw.ActivatePage(page));
    const std::size_t choosers = ui.choosers.size();
    EXPECT_TRUE(fw.ExecuteCommand(Command::Export));
    ASSERT_EQ(ui.choosers.size(), choosers + 1);
    EXPECT_TRUE(ui.choosers.back().save);
  }
  ASSERT_TRUE(fw.ActivatePage(kPageObjective));
  obj->ItemTable().SetSelectedRange(CellRange{1, 0, 2, 1});
  EXPECT_TRUE(fw.ExecuteCommand(Command::Copy));
  EXPECT_EQ(ui.clipboard, "001-001\tA\r\n001-002\tAB\r\n");
  EXPECT_FALSE(obj->EditCell(obj->ItemTable(), 1, 1, "B"));
  EXPECT_EQ(obj->ItemTable().GetItemText(1, 1), "A");
}

}  // namespace
}  // namespace vorn
