// The paper definition alone: keys, rebuilds, totals, lines, segments and validation.

#include "exam/paper_definition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/table_rows.h"

namespace vorn {
namespace {

using testing::DataRows;
using testing::GroupRows;

// Objective groups with the given item counts, numbered from `start`.
void MakeObjective(PaperDefinition& d, std::vector<int> counts, int start = 1) {
  // The steps build on each other: the group count makes the group rows, the item counts are then
  // written into column 1 of those rows, and the item rebuild reads them. Writing the counts
  // before the group rebuild would address rows that are not there yet. Row 0 is the heading,
  // hence the + 1 below.
  d.Settings().objective_group_count = std::to_string(counts.size());
  d.Settings().objective_start_number = std::to_string(start);
  d.RebuildObjectiveGroups();
  for (std::size_t i = 0; i < counts.size(); ++i)
    d.ObjectiveGroups().SetItemText(static_cast<int>(i) + 1, 1, std::to_string(counts[i]));
  d.RebuildObjectiveItems();
}

// The default start of 2 follows a single objective group numbered 1. With two objective groups,
// numbers 1 and 2, it would clash in ValidatePaper, so a test that validates must choose its
// numbers to suit.
void MakeSubjective(PaperDefinition& d, std::vector<int> counts, int start = 2) {
  d.Settings().subjective_group_count = std::to_string(counts.size());
  d.Settings().subjective_start_number = std::to_string(start);
  d.RebuildSubjectiveGroups();
  for (std::size_t i = 0; i < counts.size(); ++i)
    d.SubjectiveGroups().SetItemText(static_cast<int>(i) + 1, 1, std::to_string(counts[i]));
  d.RebuildSubjectiveItems();
}

TEST(ItemKeyTest, PadsGroupAndItemAndRewritesRanges) {
  struct Case {
    const char* group;
    const char* item;
    const char* key;
  } cases[] = {
      {"1", "5", "001-005"},
      {"12", "2-1", "012-002-001"},
      {"3", "2－3", "003-002-003"},       // full-width minus
      {"7", "2－1", "007-002-001"},
      {"2", "1-3-5", "002-001-003-005"},  // three parts, each padded
      {"2", "1-2-3-4", "002-1-2-3-4"},    // four parts: the item text stays as it is
      {"1234", "5", "1234-005"},          // padding never cuts
      {"1", "001", "001-001"},
      {"", "", "000-000"},
      {"1", "-2", "001-000-002"},         // an empty part is padded like any other
      {"考", "一", "00考-00一"},            // padding counts code points
  };
  // An item text of two or three parts is split at the minus and each part is padded to three
  // places, so "2-1" in group 12 gives 012-002-001. Padding only adds zeros, which is why "1234"
  // keeps its four digits.
  for (const Case& c : cases) EXPECT_EQ(ItemKey(c.group, c.item), c.key) << c.group << " / " << c.item;
}

TEST(ItemKeyTest, InvalidAnswerMarkIsNotPartOfTheKey) {
  GridTable t;
  t.SetColumnCount(2);
  t.SetRowCount(2);
  t.SetItemText(1, 0, "*12");
  t.SetItemText(1, 1, "3");
  // The mark is taken off before padding. Padding "*12" as it stands would give a key that no
  // longer matches the item 012-003.
  EXPECT_EQ(GroupTextOfRow(t, 1), "12");
  EXPECT_EQ(ItemKeyOfRow(t, 1), "012-003");
  t.SetItemText(1, 0, "**12");  // only one mark is ever put in front
  EXPECT_EQ(GroupTextOfRow(t, 1), "*12");
}

TEST(NormaliseAnswerTest, UpperCaseEachLetterOnceAscending) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"dba", "ABD"}, {"AAB", "AB"}, {"", ""}, {"DB", "BD"}, {"cCa", "AC"},
               {"b考a", "AB考"}};
  // Case is folded before duplicates are dropped: "cCa" becomes C, C, A and then "AC". Characters
  // outside the letters are kept, and 考 sorts after them.
  for (const Case& c : cases) EXPECT_EQ(NormaliseAnswer(c.in), c.out) << c.in;
}

TEST(PaperDefinitionTest, FreshDefinition) {
  PaperDefinition d;
  // A reference, not a copy. The settings are held as texts, so the checks compare the exact
  // spelling: totals and lines carry two decimals, counts do not.
  const PaperSettings& s = d.Settings();
  EXPECT_EQ(s.objective_total, "0.00");
  EXPECT_EQ(s.subjective_total, "0.00");
  EXPECT_EQ(s.paper_total, "0.00");
  EXPECT_EQ(s.pass_line, "0.00");
  EXPECT_EQ(s.excellence_line, "0.00");
  EXPECT_EQ(s.histogram_segment_count, "0");
  EXPECT_EQ(s.histogram_interval, "5");
  EXPECT_EQ(s.subjective_segment_count, "5");
  EXPECT_EQ(s.subjective_start_number, "2");
  struct Shape {
    const GridTable& t;
    std::vector<std::string> headers;
    int fixed_cols;
  } shapes[] = {
      {d.ObjectiveGroups(), {"大题序号", "小题数量", "大题总分"}, 0},
      {d.ObjectiveItems(), {"大题序号", "小题序号", "标准答案", "小题分值", "选项个数"}, 1},
      {d.SubjectiveGroups(), {"大题序号", "小题数量", "大题总分"}, 0},
      {d.SubjectiveItems(), {"大题序号", "小题序号", "小题分值"}, 1},
  };
  for (const Shape& sh : shapes) {
    // A table without data still has its heading row. Data rows therefore start at 1, and a row
    // count is the number of groups or items plus one.
    EXPECT_EQ(sh.t.GetRowCount(), 1);
    EXPECT_EQ(sh.t.GetFixedRowCount(), 1);
    EXPECT_EQ(sh.t.GetFixedColumnCount(), sh.fixed_cols);
    ASSERT_EQ(sh.t.GetColumnCount(), static_cast<int>(sh.headers.size()));
    for (int c = 0; c < sh.t.GetColumnCount(); ++c) EXPECT_EQ(sh.t.GetItemText(0, c), sh.headers[c]);
    EXPECT_EQ(sh.t.GetDefaultCell().background, kLightYellow);
  }
}

TEST(PaperDefinitionTest, RebuildObjectiveGroupsAndItems) {
  PaperDefinition d;
  MakeObjective(d, {3, 2});
  EXPECT_EQ(DataRows(d.ObjectiveGroups()),
            (std::vector<std::vector<std::string>>{{"1", "3", ""}, {"2", "2", ""}}));
  // The group total in column 2 is computed by the recalculation, so the cell is closed to typing.
  EXPECT_TRUE(d.ObjectiveGroups().GetItemState(1, 2) & kStateReadOnly);
  EXPECT_EQ(DataRows(d.ObjectiveItems()), (std::vector<std::vector<std::string>>{
                                              {"1", "1", "", "", "4"},
                                              {"1", "2", "", "", "4"},
                                              {"1", "3", "", "", "4"},
                                              {"2", "1", "", "", "4"},
                                              {"2", "2", "", "", "4"}}));
  // Each item row carries the table row of its group as the data of column 0, and through it a
  // score edit finds the group total to renew.
  EXPECT_EQ(GroupRows(d.ObjectiveItems()), (std::vector<int>{1, 1, 1, 2, 2}));
}

TEST(PaperDefinitionTest, ItemValuesStayWithRowPositions) {
  PaperDefinition d;
  MakeObjective(d, {3, 2});
  GridTable& items = d.ObjectiveItems();
  const char* answers[] = {"A", "B", "C", "D", "AB"};
  for (int r = 1; r <= 5; ++r) {
    items.SetItemText(r, 2, answers[r - 1]);
    items.SetItemText(r, 3, "2");
    // The argument is the item row just edited. It decides which group total is renewed, so the
    // call is made for each row here and both groups get theirs: 3 x 2 = 6.00 and 2 x 2 = 4.00.
    d.RecalcObjectiveTotals(r);
  }
  EXPECT_EQ(d.ObjectiveGroups().GetItemText(1, 2), "6.00");
  EXPECT_EQ(d.ObjectiveGroups().GetItemText(2, 2), "4.00");
  // One item fewer in group 1 leaves four item rows. The rebuild rewrites the numbering in columns
  // 0 and 1 but leaves answers and scores in the rows where they stand.
  d.ObjectiveGroups().SetItemText(1, 1, "2");
  d.RebuildObjectiveItems();
  // (1,3)'s answer C is now item (2,1)'s, (2,1)'s D is (2,2)'s, and AB is gone with the row.
  EXPECT_EQ(DataRows(items), (std::vector<std::vector<std::string>>{{"1", "1", "A", "2", "4"},
                                                                    {"1", "2", "B", "2", "4"},
                                                                    {"2", "1", "C", "2", "4"},
                                                                    {"2", "2", "D", "2", "4"}}));
  // The rebuild renews the objective total by itself: four remaining rows of 2 points give 8.00,
  // where five rows gave 10.00.
  EXPECT_EQ(d.Settings().objective_total, "8.00");
  // Group totals are recomputed only when a score of the group is edited.
  EXPECT_EQ(d.ObjectiveGroups().GetItemText(1, 2), "6.00");
  // Group 2 still has two items of 2 points, so its 4.00 happens to be right, while the 6.00 of
  // group 1 is left over from three items.
  EXPECT_EQ(d.ObjectiveGroups().GetItemText(2, 2), "4.00");
}

TEST(PaperDefinitionTest, SubjectiveRebuildKeepsScoresAndWritesNoOptionCount) {
  PaperDefinition d;
  MakeSubjective(d, {2, 1});
  // The groups are numbered from the start number 2, so the group in table row 1 is called 2.
  EXPECT_EQ(DataRows(d.SubjectiveGroups()),
            (std::vector<std::vector<std::string>>{{"2", "2", ""}, {"3", "1", ""}}));
  d.SubjectiveItems().SetItemText(3, 2, "12.5");
  // Item row 3 belongs to the group in table row 2, so that is the total to be renewed.
  d.RecalcSubjectiveTotals(3);
  EXPECT_EQ(DataRows(d.SubjectiveItems()), (std::vector<std::vector<std::string>>{
                                               {"2", "1", ""}, {"2", "2", ""}, {"3", "1", "12.5"}}));
  // These are table rows, not group numbers: groups 2 and 3 stand in rows 1 and 2, which gives 1,
  // 1, 2.
  EXPECT_EQ(GroupRows(d.SubjectiveItems()), (std::vector<int>{1, 1, 2}));
  // The totals are written with two decimals, while the item keeps its score as it was typed,
  // "12.5".
  EXPECT_EQ(d.SubjectiveGroups().GetItemText(2, 2), "12.50");
  EXPECT_EQ(d.Settings().subjective_total, "12.50");
  // The paper total follows in the same call; with no objective items it equals the subjective
  // total.
  EXPECT_EQ(d.Settings().paper_total, "12.50");
}

TEST(PaperDefinitionTest, CountsAreReadWithSaturation) {
  PaperDefinition d;
  // A count text of any length above the cap gives the cap; nothing overflows.
  d.Settings().objective_group_count = "99999999999999999999999";
  d.RebuildObjectiveGroups();
  // The cap counts groups, and the heading row comes on top of it.
  EXPECT_EQ(d.ObjectiveGroups().GetRowCount(), kMaxObjectiveGroups + 1);
  d.Settings().subjective_group_count = "-7";
  d.RebuildSubjectiveGroups();
  // A negative count is taken as zero, which leaves the heading row alone.
  EXPECT_EQ(d.SubjectiveGroups().GetRowCount(), 1);
  d.Settings().objective_group_count = "1";
  d.RebuildObjectiveGroups();
  d.ObjectiveGroups().SetItemText(1, 1, "100000000000");
  d.RebuildObjectiveItems();
  // The cap on items holds for each group by itself. With a single group the item table has that
  // many rows plus the heading.
  EXPECT_EQ(d.ObjectiveItems().GetRowCount(), kMaxItemsPerGroup + 1);
  // A start number at the 32-bit limit numbers on without wrapping.
  d.Settings().objective_group_count = "2";
  d.Settings().objective_start_number = "2147483647";
  d.RebuildObjectiveGroups();
  // The second group number is 2147483647 + 1, one more than a signed 32-bit integer can hold, so
  // the numbering needs a wider type.
  EXPECT_EQ(d.ObjectiveGroups().GetItemText(2, 0), "2147483648");
}

TEST(PaperDefinitionTest, TotalsAreSinglePrecisionSums) {
  PaperDefinition d;
  MakeObjective(d, {3});
  // 0.1 three times in single precision is 0.3000000119, which prints 0.30; the check is that
  // texts are parsed and added, and the two-decimal text is written.
  for (int r = 1; r <= 3; ++r) d.ObjectiveItems().SetItemText(r, 3, "0.1");
  d.RecalcObjectiveTotals(1);
  EXPECT_EQ(d.Settings().objective_total, "0.30");
  // A non-number counts as 0.
  d.ObjectiveItems().SetItemText(2, 3, "x");
  // Row 0 is the heading and belongs to no group. The objective total is still summed over the
  // item rows: 0.1 + 0 + 0.1 = 0.20.
  d.RecalcObjectiveTotals(0);
  EXPECT_EQ(d.Settings().objective_total, "0.20");
  // 16777216 + 1 is not representable in float: the single-precision sum drops the 1.
  d.ObjectiveItems().SetItemText(1, 3, "16777216");
  d.ObjectiveItems().SetItemText(2, 3, "1");
  d.ObjectiveItems().SetItemText(3, 3, "");
  d.RecalcObjectiveTotals(0);
  // Above 2^24 neighbouring float values are 2 apart. A sum kept in double would print 16777217.00
  // and fail here.
  EXPECT_EQ(d.Settings().objective_total, "16777216.00");
}

TEST(PaperDefinitionTest, PassAndExcellenceLinesFollowThePaperTotal) {
  struct Case {
    const char* objective;
    const char* subjective;
    const char* total;
    const char* pass;
    const char* excellence;
  } cases[] = {
      {"60", "40", "100.00", "60.00", "85.00"},
      {"100", "50", "150.00", "90.00", "128.00"},
      {"0", "0", "0.00", "0.00", "0.00"},
      {"33.3", "0", "33.30", "19.00", "29.00"},
      {"0.5", "0.25", "0.75", "0.00", "1.00"},
  };
  for (const Case& c : cases) {
    PaperDefinition d;
    MakeObjective(d, {1});
    MakeSubjective(d, {1});
    d.ObjectiveItems().SetItemText(1, 3, c.objective);
    d.SubjectiveItems().SetItemText(1, 2, c.subjective);
    // Each call renews the total of its own kind and then the paper total and its lines. The
    // values checked below stand after the second call, when both kinds have been counted.
    d.RecalcObjectiveTotals(1);
    d.RecalcSubjectiveTotals(1);
    EXPECT_EQ(d.Settings().paper_total, c.total) << c.objective;
    EXPECT_EQ(d.Settings().pass_line, c.pass) << c.objective;
    EXPECT_EQ(d.Settings().excellence_line, c.excellence) << c.objective;
  }
}

// The count is (total + interval - pass - 1) / interval, cut toward zero. For 100, 60 and 5 this
// is 44 / 5 = 8, for an interval of 7 it is 46 / 7 = 6, and for a total of 0 it is -56 / 5 = -11.
// An interval of zero or below gives 0 instead of a division. The last case reaches 4294967295, so
// the sum must not be done in 32 bits.
TEST(PaperDefinitionTest, HistogramSegments) {
  struct Case {
    const char* total;
    const char* pass;
    const char* interval;
    const char* count;
  } cases[] = {
      {"100.00", "60.00", "5", "8"},  {"100.00", "60.00", "7", "6"},
      {"0.00", "60", "5", "-11"},     {"100.00", "60.00", "0", "0"},
      {"100.00", "60.00", "-3", "0"}, {"100.00", "100.00", "5", "0"},
      {"150.00", "90.00", "10", "6"}, {"2147483647", "-2147483648", "1", "4294967295"},
  };
  for (const Case& c : cases) {
    PaperDefinition d;
    // The three texts are set directly, without a total being recalculated, since that would write
    // the pass line anew and replace the one of the case.
    d.Settings().paper_total = c.total;
    d.Settings().pass_line = c.pass;
    d.Settings().histogram_interval = c.interval;
    d.RecalcHistogramSegments();
    EXPECT_EQ(d.Settings().histogram_segment_count, c.count) << c.total << " " << c.pass << " " << c.interval;
  }
}

TEST(PaperDefinitionTest, SegmentCountFollowsAChangedTotal) {
  PaperDefinition d;
  MakeObjective(d, {1});
  d.ObjectiveItems().SetItemText(1, 3, "100");
  d.RecalcObjectiveTotals(1);
  // The total of 100 gives a pass line of 60, and with the default interval of 5 the count is (100
  // + 5 - 60 - 1) / 5 = 44 / 5 = 8.
  EXPECT_EQ(d.Settings().histogram_segment_count, "8");
  // 101: the pass line stays 60.00, the total grows, so one more segment is needed.
  d.ObjectiveItems().SetItemText(1, 3, "101");
  d.RecalcObjectiveTotals(1);
  EXPECT_EQ(d.Settings().pass_line, "60.00");
  // 60% of 101 is 60.6, which is cut to 60. The count is then (101 + 5 - 60 - 1) / 5 = 45 / 5 = 9,
  // so the change of one point is just enough for a new segment.
  EXPECT_EQ(d.Settings().histogram_segment_count, "9");
}

// One paper for ValidatePaper. Groups and items are given separately and need not agree, so a case
// can hold a clash of groups without any items. The message and caption are compared only where ok
// is false.
struct ValidationCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> objective;   // group, item
  std::vector<std::pair<std::string, std::string>> subjective;  // group, item
  std::vector<std::string> objective_groups;
  std::vector<std::string> subjective_groups;
  bool ok;
  const char* message;
  const char* caption;
};

// Numbers are compared in their padded form, so 3 and 03 are the same group. A group message shows
// the text as typed, "03", an item message the full key. The caption names the kind in which the
// second occurrence was met: objective entries go first, so a clash between the kinds is reported
// as subjective. In the case across kinds the groups 1 and 5 differ, and the item keys alone
// collide.
TEST(ValidatePaperTest, MessagesAndCaptions) {
  const ValidationCase cases[] = {
      {"distinct", {{"1", "1"}, {"1", "2"}}, {{"2", "1"}}, {"1"}, {"2"}, true, "", ""},
      {"group used by both kinds", {{"2", "1"}}, {{"2", "1"}}, {"2"}, {"2"}, false,
       "大题号 2 存在重复", "主观题设置有误"},
      {"objective group twice", {}, {}, {"3", "03"}, {}, false, "大题号 03 存在重复", "客观题设置有误"},
      {"objective item 1 and 001", {{"1", "1"}, {"1", "001"}}, {}, {"1"}, {}, false,
       "小题号 001-001 存在重复", "客观题设置有误"},
      {"subjective items", {}, {{"4", "2"}, {"4", "02"}}, {}, {"4"}, false, "小题号 004-002 存在重复",
       "主观题设置有误"},
      {"same key across kinds", {{"1", "1"}}, {{"1", "1"}}, {"1"}, {"5"}, false,
       "小题号 001-001 存在重复", "主观题设置有误"},
      {"marked row", {{"*1", "1"}, {"1", "1"}}, {}, {"1"}, {}, false, "小题号 001-001 存在重复",
       "客观题设置有误"},
  };
  for (const ValidationCase& c : cases) {
    PaperDefinition d;
    auto fill_groups = [](GridTable& t, const std::vector<std::string>& g) {
      // The row count is set directly instead of through a rebuild, which would number the rows
      // itself and leave no duplicates to find.
      t.SetRowCount(static_cast<int>(g.size()) + 1);
      for (std::size_t i = 0; i < g.size(); ++i) t.SetItemText(static_cast<int>(i) + 1, 0, g[i]);
    };
    auto fill_items = [](GridTable& t, const std::vector<std::pair<std::string, std::string>>& rows) {
      t.SetRowCount(static_cast<int>(rows.size()) + 1);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        t.SetItemText(static_cast<int>(i) + 1, 0, rows[i].first);
        t.SetItemText(static_cast<int>(i) + 1, 1, rows[i].second);
      }
    };
    fill_groups(d.ObjectiveGroups(), c.objective_groups);
    fill_groups(d.SubjectiveGroups(), c.subjective_groups);
    fill_items(d.ObjectiveItems(), c.objective);
    fill_items(d.SubjectiveItems(), c.subjective);
    // Entries from an earlier run must be gone afterwards, whether or not the paper is valid.
    ItemTypeMap types{{"stale", 1}};
    ItemInfoMap info{{"stale", "x"}};
    std::string message, caption;
    EXPECT_EQ(d.ValidatePaper(types, info, message, caption), c.ok) << c.name;
    EXPECT_FALSE(types.count("stale")) << c.name;
    if (!c.ok) {
      EXPECT_EQ(message, c.message) << c.name;
      EXPECT_EQ(caption, c.caption) << c.name;
    }
  }
}

TEST(ValidatePaperTest, MapsHoldKindsAndInfoInKeyOrder) {
  PaperDefinition d;
  MakeObjective(d, {2});
  // The start number 1 puts the subjective item into group 1 as well, so that the keys of both
  // kinds share the prefix 001.
  MakeSubjective(d, {1}, 1);
  // Objective items 001-001 and 001-002 would collide with the subjective 001-001; renumber it.
  d.SubjectiveItems().SetItemText(1, 1, "3");
  d.ObjectiveItems().SetItemText(2, 1, "2");
  d.ObjectiveItems().SetItemText(1, 4, "5");
  d.SubjectiveItems().SetItemText(1, 2, "12.5");
  // This changes the group table alone. The item row keeps its own group text "1", which is why
  // its key below is 001-003 and not 009-003.
  d.SubjectiveGroups().SetItemText(1, 0, "9");  // group numbers must differ across kinds
  ItemTypeMap types;
  ItemInfoMap info;
  std::string message, caption;
  ASSERT_TRUE(d.ValidatePaper(types, info, message, caption)) << message;
  // The value is the kind of the item: 0 for objective, 1 for subjective.
  EXPECT_EQ(types, (ItemTypeMap{{"001-001", 0}, {"001-002", 0}, {"001-003", 1}}));
  // The info text is the kind, a minus and one value: the option count for an objective item (5 as
  // set above, 4 by default), the score as typed for a subjective one.
  EXPECT_EQ(info, (ItemInfoMap{{"001-001", "0-5"}, {"001-002", "0-4"}, {"001-003", "1-12.5"}}));
}

TEST(ValidatePaperTest, MapsKeepWhatWasAddedBeforeAFailure) {
  PaperDefinition d;
  MakeObjective(d, {2});
  // Both items now have the key 001-001. The first is entered into the map before the second is
  // found to repeat it, so a caller must not take a filled map for a valid paper.
  d.ObjectiveItems().SetItemText(2, 1, "1");
  ItemTypeMap types;
  ItemInfoMap info;
  std::string message, caption;
  EXPECT_FALSE(d.ValidatePaper(types, info, message, caption));
  EXPECT_EQ(types, (ItemTypeMap{{"001-001", 0}}));
}

TEST(PaperDefinitionTest, IsFullMark) {
  struct Case {
    const char* total;
    bool full;
  } cases[] = {{"100.00", true}, {"99.99", false}, {"100.01", false}, {"100", true}, {"0.00", false}};
  for (const Case& c : cases) {
    PaperDefinition d;
    d.Settings().paper_total = c.total;
    // The total is compared with 100 by value, so "100" passes without decimals, while one
    // hundredth to either side does not.
    EXPECT_EQ(d.IsFullMark(), c.full) << c.total;
  }
}

TEST(PaperDefinitionTest, AccessorsSubstituteDefaults) {
  PaperDefinition d;
  // The stored totals of a fresh definition are 0.00, and the accessor puts 60, 40 and 100 in
  // their place.
  PaperTotals t = d.GetPaperTotals();
  EXPECT_EQ(t.objective, 60.0f);
  EXPECT_EQ(t.subjective, 40.0f);
  EXPECT_EQ(t.paper, 100.0f);
  HistogramSettings h = d.GetHistogramSettings();
  EXPECT_EQ(h.paper_total, 100.0);
  // The stored segment count is "0", which is replaced by 20 in the same way.
  EXPECT_EQ(h.segment_count, 20.0);
  d.Settings().subjective_segment_count = "0";
  // A count of zero or below gives the default of 10, so a caller gets a positive number of
  // segments.
  EXPECT_EQ(d.GetSubjectiveSegmentCount(), 10.0);
  d.Settings().subjective_segment_count = "-4";
  EXPECT_EQ(d.GetSubjectiveSegmentCount(), 10.0);

  d.Settings().objective_total = "70.50";
  d.Settings().subjective_total = "-1";
  d.Settings().paper_total = "69.50";
  d.Settings().pass_line = "41.00";
  d.Settings().excellence_line = "0.00";  // lines are given as they stand
  d.Settings().histogram_segment_count = "6";
  d.Settings().subjective_segment_count = "7";
  t = d.GetPaperTotals();
  EXPECT_EQ(t.objective, 70.5f);
  // Each total is replaced on its own: the -1 becomes 40 while its neighbours keep their values.
  // The three therefore need not add up, as 70.5 + 40 is not 69.5.
  EXPECT_EQ(t.subjective, 40.0f);
  EXPECT_EQ(t.paper, 69.5f);
  PassLines p = d.GetPassLines();
  EXPECT_EQ(p.pass, 41.0);
  // Unlike a total, a line of zero is handed on as zero.
  EXPECT_EQ(p.excellence, 0.0);
  h = d.GetHistogramSettings();
  EXPECT_EQ(h.paper_total, 69.5);
  EXPECT_EQ(h.segment_count, 6.0);
  EXPECT_EQ(d.GetSubjectiveSegmentCount(), 7.0);
}

}  // namespace
}  // namespace vorn
