/*
 * Runs a table of candidate sheet names, each with the names already in use, through one check
 * that answers with an empty text for an accepted name and a Chinese reason for a refused one. The
 * rows sit on both sides of each rule, so a limit moved by one unit or a comparison that folds too
 * much case shows up.
 */
#include "common/sheet_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct NameCase {
  const char* what;
  std::string name;
  std::vector<std::string> taken;
  const char* reason;  // part of the reason; empty when the name is accepted
};

TEST(SheetNames, RulesOfEveryFormat) {
  // Length is counted in UTF-16 units: 15 emoji of two units plus one letter make 31 and pass,
  // while 30 letters plus one emoji make 32 and fail, although that is only 31 characters.
  const std::vector<NameCase> cases = {
      {"plain", "学生答案", {}, ""},
      {"31 ASCII characters", std::string(31, 'a'), {}, ""},
      {"31 Chinese characters (93 bytes)", Repeat("成", 31), {}, ""},
      {"31 UTF-16 units with pairs", Repeat("😀", 15) + "a", {}, ""},
      {"apostrophe inside", "a'b", {}, ""},
      {"History within a longer name", "History1", {}, ""},
      {"other names taken", "Data", {"Date", "Dat", "Data1"}, ""},
      {"case beyond ASCII is not folded", "Ä", {"ä"}, ""},
      {"empty", "", {}, "为空"},
      {"32 ASCII characters", std::string(32, 'a'), {}, "31"},
      {"32 Chinese characters", Repeat("成", 32), {}, "31"},
      {"32 UTF-16 units", std::string(30, 'a') + "😀", {}, "31"},
      {"invalid bytes count one unit each", std::string(31, '\xFF') + "a", {}, "31"},
      {"[", "a[", {}, "不能包含"},
      {"]", "a]", {}, "不能包含"},
      {":", "a:b", {}, "不能包含"},
      {"*", "*", {}, "不能包含"},
      {"?", "a?", {}, "不能包含"},
      {"/", "1/2", {}, "不能包含"},
      {"\\", "a\\b", {}, "不能包含"},
      {"leading apostrophe", "'a", {}, "单引号"},
      {"trailing apostrophe", "a'", {}, "单引号"},
      {"lone apostrophe", "'", {}, "单引号"},
      {"tab", "a\tb", {}, "控制字符"},
      {"NUL", std::string("a\0b", 3), {}, "控制字符"},
      {"U+001F", "a\x1F", {}, "控制字符"},
      {"DEL", "a\x7F", {}, "控制字符"},
      {"History", "History", {}, "History"},
      {"History in other case", "hISTORY", {}, "History"},
      {"taken", "成绩", {"学生答案", "成绩"}, "已存在: 成绩"},
      {"taken in other case", "dATA", {"Data"}, "已存在: dATA"},
  };
  for (const NameCase& c : cases) {
    const std::string problem = SheetNameProblem(c.name, c.taken);
    // Acceptance is compared exactly, because searching for an empty reason would succeed in any
    // text and prove nothing.
    if (*c.reason == '\0')
      EXPECT_EQ(problem, "") << c.what;
    else
      EXPECT_NE(problem.find(c.reason), std::string::npos) << c.what << ": " << problem;
  }
}

}  // namespace
}  // namespace vorn
