// Scoring rules: the score of one answer under each rule, the rules sheet read row by row, the
// rule of each item of a paper, group shares, the suspected-key check and the comparison of
// two grading runs.

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "common/grid_table.h"
#include "common/text.h"
#include "grading/scoring_rules.h"

namespace vorn {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Builds a rule in one expression so the tables below can hold one inline. What partial means
// depends on the rule: a flat award under kSubset, an award for one distinct letter under
// kPerOption. It keeps its 0 under rules that pay no part marks.
ItemRule Rule(ScoringRule r, float partial = 0.0f, std::vector<std::string> alternatives = {}) {
  ItemRule rule;
  rule.rule = r;
  rule.partial = partial;
  rule.alternatives = std::move(alternatives);
  return rule;
}

// Gives the class as a word, so a failed EXPECT_STREQ prints "partial" against "wrong" instead of
// two enum numbers. The switch has no default; a value outside the five ends in "?".
const char* ClassName(AnswerClass k) {
  switch (k) {
    case AnswerClass::kRight: return "right";
    case AnswerClass::kPartial: return "partial";
    case AnswerClass::kWrong: return "wrong";
    case AnswerClass::kEmpty: return "empty";
    case AnswerClass::kVoided: return "voided";
  }
  return "?";
}

// ---- one answer -----------------------------------------------------------------------

TEST(ScoreAnswer, EveryRuleOverItsCases) {
  constexpr auto R = AnswerClass::kRight, P = AnswerClass::kPartial, W = AnswerClass::kWrong,
                 E = AnswerClass::kEmpty, V = AnswerClass::kVoided;
  const ItemRule whole = Rule(ScoringRule::kWhole);
  const ItemRule whole_alt = Rule(ScoringRule::kWhole, 0.0f, {"AC"});
  // A flat 2 points for an incomplete answer without wrong letters: with key "ABD" both "AB" and
  // "d" earn 2.
  const ItemRule subset = Rule(ScoringRule::kSubset, 2.0f);
  // 1.5 points for each distinct right letter, capped at the full score. "BA" earns 3 and "bbb"
  // 1.5, while "ABC" of "ABCD" would come to 4.5 and is cut to 4, which also makes it kRight.
  const ItemRule per_option = Rule(ScoringRule::kPerOption, 1.5f);
  struct Case {
    const char* what;
    // A reference, so the rows that build their rule inline bind it to a temporary. Brace
    // initialisation of this aggregate extends those temporaries to the life of the array; with a
    // constructor in Case they would be gone before the loop reads them.
    const ItemRule& rule;
    float score;
    const char* standard;
    const char* answer;
    float expect;
    AnswerClass kind;
  } cases[] = {
      {"whole right", whole, 2, "AB", "AB", 2, R},
      {"whole lower case", whole, 2, "AB", "ab", 2, R},
      {"whole mixed case", whole, 2, "AB", "aB", 2, R},
      {"whole other order", whole, 2, "AB", "BA", 0, W},
      {"whole subset", whole, 2, "AB", "A", 0, W},
      {"whole superset", whole, 2, "AB", "ABC", 0, W},
      {"whole repeated letter", whole, 2, "AB", "AAB", 0, W},
      {"whole trailing space", whole, 2, "AB", "AB ", 0, W},
      {"whole empty", whole, 2, "AB", "", 0, E},
      {"whole empty key, empty answer", whole, 2, "", "", 2, R},
      {"whole non-letter key", whole, 2, "甲", "甲", 2, R},
      {"whole only A-Z fold", whole, 2, "é", "É", 0, W},
      {"whole long key", whole, 2, "ABCDEFGH", "abcdefgh", 2, R},
      {"whole long key, short answer", whole, 2, "ABCDEFGH", "ABCDEFG", 0, W},
      {"whole alternative", whole_alt, 2, "AB", "ac", 2, R},
      {"whole key beside alternative", whole_alt, 2, "AB", "AB", 2, R},
      {"whole alternative is a whole text", whole_alt, 2, "AB", "CA", 0, W},
      {"subset right", subset, 4, "ABD", "ABD", 4, R},
      {"subset other order and case", subset, 4, "ABD", "dba", 4, R},
      {"subset two of three", subset, 4, "ABD", "AB", 2, P},
      {"subset one lower-case letter", subset, 4, "ABD", "d", 2, P},
      {"subset superset", subset, 4, "ABD", "ABCD", 0, W},
      {"subset wrong letter", subset, 4, "ABD", "AC", 0, W},
      {"subset empty", subset, 4, "ABD", "", 0, E},
      {"subset repeated letters", subset, 4, "ABD", "AABB", 2, P},
      {"subset repeats of the key", subset, 4, "ABD", "ABBD", 4, R},
      {"subset comma", subset, 4, "ABD", "A,B", 0, W},
      {"subset inner space", subset, 4, "ABD", "A B", 0, W},
      {"subset digit", subset, 4, "ABD", "1", 0, W},
      {"subset long answer", subset, 4, "ABD", "AAAABBBBD", 4, R},
      {"subset long answer, wrong letter", subset, 4, "ABD", "AAAABBBBC", 0, W},
      {"per option right", per_option, 4, "ABD", "ABD", 4, R},
      {"per option two letters", per_option, 4, "ABD", "BA", 3, P},
      {"per option one letter", per_option, 4, "ABD", "d", 1.5f, P},
      {"per option superset", per_option, 4, "ABD", "ABCD", 0, W},
      {"per option wrong letter", per_option, 4, "ABD", "AC", 0, W},
      {"per option empty", per_option, 4, "ABD", "", 0, E},
      {"per option repeated letters", per_option, 4, "ABD", "bbb", 1.5f, P},
      {"per option invalid character", per_option, 4, "ABD", "A?", 0, W},
      {"per option capped at S", per_option, 4, "ABCD", "ABC", 4, R},
      {"zero score: key right", Rule(ScoringRule::kSubset, 0.0f), 0, "AB", "AB", 0, R},
      {"zero score: subset not right", Rule(ScoringRule::kSubset, 0.0f), 0, "AB", "A", 0, W},
      {"zero partial: subset wrong", Rule(ScoringRule::kSubset, 0.0f), 4, "AB", "A", 0, W},
      {"partial equal to S: right", Rule(ScoringRule::kSubset, 4.0f), 4, "AB", "A", 4, R},
      {"given answered wrong", Rule(ScoringRule::kGiven), 3, "A", "B", 3, R},
      {"given unanswered", Rule(ScoringRule::kGiven), 3, "A", "", 3, R},
      {"voided right answer", Rule(ScoringRule::kVoided), 3, "A", "A", 0, V},
      {"voided empty", Rule(ScoringRule::kVoided), 3, "A", "", 0, V},
      // Rules that cannot hold score as 全对.
      {"subset over non-letter key", subset, 4, "对", "对", 4, R},
      {"subset over empty key", subset, 4, "", "", 4, R},
      {"subset with partial above S", Rule(ScoringRule::kSubset, 5.0f), 4, "AB", "A", 0, W},
      {"alternatives unused by subset", Rule(ScoringRule::kSubset, 1.0f, {"C"}), 4, "AB", "C", 0, W},
  };
  // The text overload is held against the table and the cell overload against the text result, so
  // both ways into the scorer must agree in score and in class.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ItemScorer scorer(c.rule, c.score, c.standard);
    const AnswerScore from_text = scorer.Score(std::string_view(c.answer));
    // Exact comparison of floats is sound here, since 1.5, 2, 3 and 4 are all exact in binary.
    EXPECT_EQ(from_text.score, c.expect);
    EXPECT_STREQ(ClassName(from_text.kind), ClassName(c.kind));
    const CompactText cell(c.answer);
    EXPECT_EQ(scorer.Score(cell), from_text) << "the cell path differs";
  }
}

// The bits path of short cells against plain references: today's comparison (A-Z folded,
// the rest exact) for 全对 and letter sets for 少选/每选项, over many random texts.
TEST(ScoreAnswer, CellBitsAgreeWithReferences) {
  // The characters sit at the edges of case folding. '@' and '[' enclose A-Z, '`' and '{' enclose
  // a-z, and each pair differs only in bit 0x20, so a fold that flips this bit without a range
  // check would take '@' for '`'. The zero byte tells content from the end of a text, and the last
  // two bytes lie outside ASCII.
  const char alphabet[] = {'A', 'a', 'B', 'b', 'D', 'z', 'Z', ' ', '@', '[', '`', '{', '\0', '\xC3', '\x81'};
  // A fixed seed, with draws taken by remainder and not through a distribution, repeats the same
  // texts on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  auto random_text = [&](std::size_t max_len) {
    // The +1 makes both ends possible: length 0 gives the empty text, max_len the longest. The
    // spaces are overwritten in the next step.
    std::string t(rng() % (max_len + 1), ' ');
    for (char& c : t) c = alphabet[rng() % sizeof alphabet];
    return t;
  };
  // One to four letters in mixed case, possibly repeated. The result is never empty and holds
  // letters only, which the key set below relies on.
  auto random_letters = [&] {
    std::string t(1 + rng() % 4, 'A');
    for (char& c : t) c = "ABDabd"[rng() % 6];
    return t;
  };
  for (int round = 0; round < 300; ++round) {
    // Answers are drawn short and long, keys too, so both sides of the 7-byte limit meet.
    const std::string key = random_text(9), alt = random_text(9), set_key = random_letters();
    // The alternative as the sheet gives it: normalised like a typed answer.
    const std::vector<std::string> alt_keys = ParseAlternatives(alt);
    // The scorer gets the parsed alternatives, not the raw text, and the reference further down
    // compares with the same parsed form.
    const ItemScorer whole(Rule(ScoringRule::kWhole, 0.0f, alt_keys), 2.0f, key);
    const ItemScorer per_option(Rule(ScoringRule::kPerOption, 0.75f), 2.0f, set_key);
    // Dereferenced without a check because random_letters yields nothing but letters, for which
    // LetterSet has a value.
    const std::uint32_t key_set = *LetterSet(set_key);
    for (int k = 0; k < 40; ++k) {
      // Half of the answers are pure letters. Drawn from the wide alphabet alone, few texts would
      // be valid letter sets and the part-mark branch would hardly be reached.
      const std::string answer = k % 2 ? random_text(9) : random_letters();
      SCOPED_TRACE("key '" + key + "' alt '" + alt + "' set key '" + set_key + "' answer '" + answer + "'");
      // The reference for the whole rule: equal to the key or to the first alternative, ignoring
      // ASCII case. The emptiness check must come before alt_keys[0], as parsing may leave no
      // alternative.
      const bool right = EqualsIgnoreAsciiCase(answer, key) ||
                         (!alt_keys.empty() && EqualsIgnoreAsciiCase(answer, alt_keys[0]));
      EXPECT_EQ(whole.Score(CompactText(answer)).score, right ? 2.0f : 0.0f);
      // No value means the answer holds a character that is not a letter; expect then stays 0,
      // however many right letters stand beside it.
      const std::optional<std::uint32_t> set = LetterSet(answer);
      float expect = 0.0f;
      // Equality is tested before the subset branch, since a full set is also a subset of itself:
      // key "A" answered "a" must earn 2, not one letter's 0.75.
      if (set && *set == key_set) {
        expect = 2.0f;
      } else if (set && *set != 0 && (*set & ~key_set) == 0) {
        // popcount counts distinct letters, so repeats add nothing: key "ABD" answered "bAb" has
        // two letters and earns 1.5. The minimum states the cap at the full score.
        expect = std::min(2.0f, static_cast<float>(std::popcount(*set)) * 0.75f);
      }
      EXPECT_EQ(per_option.Score(CompactText(answer)).score, expect);
    }
  }
}

}  // namespace
}  // namespace vorn
