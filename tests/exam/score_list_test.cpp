// The ranked list of one text per student: by rank and by student alike, whether its texts
// are all of one width or not, after texts were replaced and lists joined.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "exam/score_list.h"

namespace vorn {
namespace {

std::vector<std::string> TextsByStudent(const ScoreList& list) {
  std::vector<std::string> out;
  for (std::size_t s = 0; s < list.Students(); ++s) out.emplace_back(list.TextOf(s));
  return out;
}

// A list filled as marking fills it: fixed-width texts written in place, then ranked.
ScoreList Marked(const std::vector<std::string>& texts, const std::vector<std::uint32_t>& order,
                 const std::vector<float>& ranked_totals) {
  ScoreList list;
  const std::size_t width = texts.empty() ? 0 : texts[0].size();
  char* block = list.PrepareFixed(texts.size(), width);
  for (std::size_t s = 0; s < texts.size(); ++s) texts[s].copy(block + s * width, width);
  list.SetRanking(order, ranked_totals);
  return list;
}

TEST(ScoreList, EntriesByRankAndTextsByStudent) {
  const ScoreList list = Marked({"10", "01", "11"}, {1, 0, 2}, {1.0f, 2.0f, 3.0f});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (ScoreList::Entry{1.0f, "01"}));
  EXPECT_EQ(list.front(), list[0]);
  EXPECT_EQ(list[1], (ScoreList::Entry{2.0f, "10"}));
  EXPECT_EQ(list.back(), (ScoreList::Entry{3.0f, "11"}));
  EXPECT_EQ(TextsByStudent(list), (std::vector<std::string>{"10", "01", "11"}));
  std::vector<std::string> walked;
  for (const auto& entry : list) walked.emplace_back(entry.second);
  EXPECT_EQ(walked, (std::vector<std::string>{"01", "10", "11"}));
}

TEST(ScoreList, TextsOfSeveralWidths) {
  // Appended entries of the same width stay fixed; a different one makes every text keep its
  // own length, the earlier ones included.
  ScoreList list{{1.0f, "006.00"}, {2.0f, "1000.00"}, {3.0f, ""}, {4.0f, "010.00"}};
  EXPECT_EQ(TextsByStudent(list), (std::vector<std::string>{"006.00", "1000.00", "", "010.00"}));
  EXPECT_EQ(list[1].second, "1000.00");

  // Filling it again as marking does makes it fixed again, with no ranking until one is set.
  char* block = list.PrepareFixed(2, 3);
  EXPECT_TRUE(list.empty());
  std::string("abcdef").copy(block, 6);
  const std::vector<std::uint32_t> order = {0, 1};
  const std::vector<float> totals = {5.0f, 6.0f};
  list.SetRanking(order, totals);
  EXPECT_EQ(TextsByStudent(list), (std::vector<std::string>{"abc", "def"}));
}

TEST(ScoreList, ReplacedTextsKeepTheOthers) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::string>> replaced;
    std::vector<std::string> texts;
  } cases[] = {
      {"none", {}, {"aa", "bb", "cc", "dd"}},
      {"first, longer", {{0, "AAAA"}}, {"AAAA", "bb", "cc", "dd"}},
      {"middle ones, longer and shorter", {{1, "BBB"}, {2, "C"}}, {"aa", "BBB", "C", "dd"}},
      {"last, empty", {{3, ""}}, {"aa", "bb", "cc", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreList list = Marked({"aa", "bb", "cc", "dd"}, {3, 2, 1, 0}, {1, 2, 3, 4});
    list.ReplaceTexts(c.replaced);
    EXPECT_EQ(TextsByStudent(list), c.texts);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].second, c.texts[3]) << "the ranking stays";
  }
}

TEST(ScoreList, AppendedStudentsFollowTheList) {
  const ScoreList two_wide = Marked({"ab", "cd"}, {0, 1}, {1, 2});
  const ScoreList two_wide_more = Marked({"ef"}, {0}, {1});
  const ScoreList three_wide = Marked({"ghi", "jkl"}, {0, 1}, {1, 2});
  const ScoreList mixed{{1.0f, "m"}, {2.0f, "nop"}};
  const ScoreList none;
  const std::pair<const ScoreList*, const ScoreList*> cases[] = {
      {&two_wide, &two_wide_more}, {&two_wide, &three_wide}, {&two_wide, &mixed},
      {&mixed, &two_wide},         {&none, &mixed},          {&two_wide, &none},
  };
  for (const auto& [first, second] : cases) {
    std::vector<std::string> want = TextsByStudent(*first);
    for (const std::string& t : TextsByStudent(*second)) want.push_back(t);
    ScoreList joined = *first;
    joined.AppendStudents(*second);
    EXPECT_EQ(TextsByStudent(joined), want);
    EXPECT_TRUE(joined.empty()) << "ranked again by the caller";
  }
}

TEST(ScoreList, ListsAreEqualByTheirEntriesNotTheirLayout) {
  const ScoreList fixed = Marked({"bb", "aa"}, {1, 0}, {1, 2});
  const ScoreList appended{{1.0f, "aa"}, {2.0f, "bb"}};
  EXPECT_EQ(fixed, appended);
  EXPECT_NE(fixed, (ScoreList{{1.0f, "aa"}, {2.5f, "bb"}}));
  EXPECT_NE(fixed, (ScoreList{{1.0f, "aa"}, {2.0f, "ba"}}));
  EXPECT_NE(fixed, (ScoreList{{1.0f, "aa"}}));
}

}  // namespace
}  // namespace vorn
