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
#include "exam/scoring_rules.h"

namespace vorn {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Fills in the rule, its partial score and its alternatives only. The sheet row an ItemRule also
// carries keeps its default, since these rules are built without a sheet; comparisons with rules
// resolved from a sheet would differ in that field.
ItemRule Rule(ScoringRule r, float partial = 0.0f, std::vector<std::string> alternatives = {}) {
  ItemRule rule;
  rule.rule = r;
  rule.partial = partial;
  rule.alternatives = std::move(alternatives);
  return rule;
}

// Lets EXPECT_STREQ print words instead of enumerator numbers when a case fails. The switch has no
// default, so a compiler that checks enum switches can point out a new class left without a name;
// until it gets one it would show as "?".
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
  // The partial score here is one flat amount for any non-empty proper subset of the key: "AB" and
  // "d" both earn 2 of 4 against "ABD".
  const ItemRule subset = Rule(ScoringRule::kSubset, 2.0f);
  // Here the partial score is paid for each distinct right letter and capped at the item's score:
  // "BA" earns 2 x 1.5 = 3, while "ABC" against "ABCD" would come to 4.5 and gives 4.
  const ItemRule per_option = Rule(ScoringRule::kPerOption, 1.5f);
  struct Case {
    const char* what;
    // A reference, so the named rules above are shared between rows. Rows that call Rule() in
    // place bind it to a temporary, which brace initialisation of the aggregate keeps alive as
    // long as the array; filling a Case by ordinary assignment or through a constructor would lose
    // that.
    const ItemRule& rule;
    float score;
    const char* standard;
    const char* answer;
    float expect;
    // Checked beside the score because a score of 0 may mean wrong, empty or voided. It also tells
    // a full score from a partial one: a subset whose partial score equals the item's score counts
    // as right.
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
      {"per option long answer", per_option, 4, "ABD", "aaaabbbb", 3, P},
      {"per option long answer, invalid", per_option, 4, "ABD", "aaaabbb.", 0, W},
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ItemScorer scorer(c.rule, c.score, c.standard);
    // Scores the text form first; its result then serves as the reference for the compact cell
    // form below, so every case runs through both overloads.
    const AnswerScore from_text = scorer.Score(std::string_view(c.answer));
    // Exact comparison of floats works because every score in the table, such as 1.5 or 3, has an
    // exact binary form.
    EXPECT_EQ(from_text.score, c.expect);
    EXPECT_STREQ(ClassName(from_text.kind), ClassName(c.kind));
    const CompactText cell(c.answer);
    // Compares the whole AnswerScore, so the two overloads have to agree on the class as well as
    // on the score.
    EXPECT_EQ(scorer.Score(cell), from_text) << "the cell path differs";
  }
}

// The bits path of short cells against plain references: today's comparison (A-Z folded,
// the rest exact) for 全对 and letter sets for 少选/每选项, over many random texts.
TEST(ScoreAnswer, CellBitsAgreeWithReferences) {
  // The neighbours of the letter ranges are here on purpose: '@' and '`', like '[' and '{', differ
  // by the same 0x20 bit as 'A' and 'a', so folding that ignores this bit everywhere would make
  // them equal. The NUL tells "A" from "A\0", which zero padding could confuse, and the last two
  // bytes lie outside ASCII. It is an array of chars, not a string literal, so sizeof counts 15
  // entries with no terminator.
  const char alphabet[] = {'A', 'a', 'B', 'b', 'D', 'z', 'Z', ' ', '@', '[', '`', '{', '\0', '\xC3', '\x81'};
  // A fixed seed with plain modulo draws gives the same texts on every platform; the standard
  // fixes the output of mt19937 but not that of its distribution classes. Adding a draw anywhere
  // shifts all later texts.
  std::mt19937 rng(7);
  auto random_text = [&](std::size_t max_len) {
    // Lengths run from 0 to max_len inclusive, so empty texts occur among both keys and answers.
    std::string t(rng() % (max_len + 1), ' ');
    for (char& c : t) c = alphabet[rng() % sizeof alphabet];
    return t;
  };
  // One to four letters out of A, B and D in either case, repeats allowed. The text is never empty
  // and holds nothing but letters, which the key set below relies on.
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
    // Both scorers are built once per round and then used for 40 answers, so scoring one answer
    // must not depend on those before it.
    const ItemScorer whole(Rule(ScoringRule::kWhole, 0.0f, alt_keys), 2.0f, key);
    const ItemScorer per_option(Rule(ScoringRule::kPerOption, 0.75f), 2.0f, set_key);
    // Dereferenced without a check because random_letters yields only letters, for which LetterSet
    // has a value.
    const std::uint32_t key_set = *LetterSet(set_key);
    for (int k = 0; k < 40; ++k) {
      // Even turns draw a short letter text, which often meets the key set or a part of it; odd
      // turns draw from the wider alphabet, where most answers are wrong for both rules.
      const std::string answer = k % 2 ? random_text(9) : random_letters();
      SCOPED_TRACE("key '" + key + "' alt '" + alt + "' set key '" + set_key + "' answer '" + answer + "'");
      // Looking at the first alternative is enough: the alphabet holds no bar, so the text can't
      // split into several. The list is empty when the drawn text was empty or all spaces, hence
      // the guard.
      const bool right = EqualsIgnoreAsciiCase(answer, key) ||
                         (!alt_keys.empty() && EqualsIgnoreAsciiCase(answer, alt_keys[0]));
      EXPECT_EQ(whole.Score(CompactText(answer)).score, right ? 2.0f : 0.0f);
      const std::optional<std::uint32_t> set = LetterSet(answer);
      // Stays 0 for an answer with a character that is no letter, for one without letters and for
      // one with a letter outside the key.
      float expect = 0.0f;
      // Equal sets give the full score whatever the order, case or repeats: key "ABD" and answer
      // "dbAa" both hold A, B and D.
      if (set && *set == key_set) {
        expect = 2.0f;
      } else if (set && *set != 0 && (*set & ~key_set) == 0) {
        // The bit count is the number of distinct letters, so repeats earn nothing: "dAa" against
        // "ABD" gives 2 x 0.75 = 1.5. With at most three distinct letters in a key, a proper
        // subset has at most two here and stays below the cap of 2.
        expect = std::min(2.0f, static_cast<float>(std::popcount(*set)) * 0.75f);
      }
      EXPECT_EQ(per_option.Score(CompactText(answer)).score, expect);
    }
  }
}


// ---- the rules sheet ------------------------------------------------------------------

TEST(RuleCells, TargetsPartialScoresAndAlternatives) {
  // The flag in the expected target is true for a whole group and false for one item. Text with a
  // dash becomes an item key with each part padded to three digits, so "12-2-1" gives
  // "012-002-001"; a lone number becomes a group without leading zeros, where "000" still keeps
  // one digit.
  struct TargetCase {
    const char* text;
    std::optional<RuleTarget> expect;
  } targets[] = {
      {"001-005", RuleTarget{false, "001-005"}},
      {"3-2", RuleTarget{false, "003-002"}},
      {" 1 - 5 ", RuleTarget{false, "001-005"}},
      {"3\xEF\xBC\x8D" "2", RuleTarget{false, "003-002"}},  // full-width dash
      {"12-2-1", RuleTarget{false, "012-002-001"}},
      {"1", RuleTarget{true, "1"}},
      {"001", RuleTarget{true, "1"}},
      {"000", RuleTarget{true, "0"}},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"一", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const TargetCase& c : targets) {
    SCOPED_TRACE(std::string("target '") + c.text + "'");
    EXPECT_EQ(ParseRuleTarget(c.text), c.expect);
  }

  // Accepted are plain decimals with at least one digit and at most one point, with spaces around
  // them ignored. Signs and exponents are refused even where the value would be usable, as in
  // "+1".
  struct PartialCase {
    const char* text;
    std::optional<float> expect;
  } partials[] = {
      {"2", 2.0f},   {" 1.5 ", 1.5f}, {"0", 0.0f},         {".5", 0.5f},          {"3.", 3.0f},
      {"", std::nullopt}, {"-1", std::nullopt}, {"+1", std::nullopt}, {"1e2", std::nullopt},
      {"1.2.3", std::nullopt}, {"两分", std::nullopt}, {".", std::nullopt},
  };
  for (const PartialCase& c : partials) {
    SCOPED_TRACE(std::string("partial '") + c.text + "'");
    EXPECT_EQ(ParsePartialScore(c.text), c.expect);
  }

  // Within a piece letters are raised to upper case, sorted and stripped of repeats, and then
  // equal pieces are merged: "aab|AB|ba" leaves one "AB". The full-width bar is written as two
  // adjacent literals because the C after it is a hex digit and would be taken into the escape.
  struct AltCase {
    const char* text;
    std::vector<std::string> expect;
    // Counts pieces with nothing in them once a bar is present: "B||C|" has one in the middle and
    // one at the end. A wholly empty cell counts none, as it simply means no alternatives.
    int empty_pieces;
  } alternatives[] = {
      {"", {}, 0},
      {"B", {"B"}, 0},
      {"b|ca", {"B", "AC"}, 0},
      {" d b | A ", {"BD", "A"}, 0},
      {"B\xEF\xBD\x9C" "C", {"B", "C"}, 0},  // full-width bar
      {"aab|AB|ba", {"AB"}, 0},
      {"B||C|", {"B", "C"}, 2},
      {" | ", {}, 2},
  };
  for (const AltCase& c : alternatives) {
    SCOPED_TRACE(std::string("alternatives '") + c.text + "'");
    // Starts at a value no case expects, so a parser that left the counter untouched would fail
    // even where the expected count is 0.
    int empty = -1;
    EXPECT_EQ(ParseAlternatives(c.text, &empty), c.expect);
    EXPECT_EQ(empty, c.empty_pieces);
  }

  // An empty word means 全对, while an unknown word gives no value at all; the two must stay apart,
  // since only the second is an error in the sheet.
  EXPECT_EQ(ParseRuleWord(""), ScoringRule::kWhole);
  EXPECT_EQ(ParseRuleWord(" 每选项 "), ScoringRule::kPerOption);
  EXPECT_EQ(ParseRuleWord("半对"), std::nullopt);
  // Every word written must be read back as the same rule. The list is kept by hand, so a new rule
  // has to be added here to be covered.
  for (ScoringRule r : {ScoringRule::kWhole, ScoringRule::kSubset, ScoringRule::kPerOption, ScoringRule::kGiven,
                        ScoringRule::kVoided})
    EXPECT_EQ(ParseRuleWord(RuleWord(r)), r);
}

// Columns are found by header text, and the extra 备注 column is passed over. Row numbers are those
// of the sheet, starting at 1 with the header, and skipped rows still count.
TEST(RuleSheetParsing, GoodRowsInAnyColumnOrder) {
  const Rows rows = {
      {"备注", "规则", "题号", "备选答案", "部分分"},
      {"", "少选", "1", "", "2"},
      {"", "", "", "", ""},  // blank rows are skipped
      {"x", "", "", "", ""},  // a row with content only outside the four columns too
      {"", "全对", "3-2", "b|ca", ""},
      {"", "", "001-001", "", ""},
      {"", "作废", "002-004"},  // short row: missing cells are empty
  };
  const RuleSheet sheet = ParseScoringRules(rows);
  EXPECT_TRUE(sheet.issues.empty());
  ASSERT_EQ(sheet.rules.rows.size(), 4u);
  EXPECT_EQ(sheet.rules.rows[0].row, 2);
  EXPECT_EQ(sheet.rules.rows[0].target, (RuleTarget{true, "1"}));
  EXPECT_EQ(sheet.rules.rows[0].rule, ScoringRule::kSubset);
  EXPECT_EQ(sheet.rules.rows[0].partial, 2.0f);
  // The second rule kept is from row 5, because the blank row 3 and the row 4 with text only under
  // 备注 yield no rule but keep their numbers.
  EXPECT_EQ(sheet.rules.rows[1].row, 5);
  EXPECT_EQ(sheet.rules.rows[1].target, (RuleTarget{false, "003-002"}));
  EXPECT_EQ(sheet.rules.rows[1].alternatives, (std::vector<std::string>{"B", "AC"}));
  EXPECT_EQ(sheet.rules.rows[2].rule, ScoringRule::kWhole);  // empty rule cell
  EXPECT_EQ(sheet.rules.rows[3].rule, ScoringRule::kVoided);
  EXPECT_EQ(sheet.rules.rows[3].row, 7);

  // Written back and read again, the rules are the same.
  const RuleSheet again = ParseScoringRules(ScoringRuleSheetRows(sheet.rules));
  EXPECT_TRUE(again.issues.empty());
  ASSERT_EQ(again.rules.rows.size(), sheet.rules.rows.size());
  // The row number is left out of the comparison: the skipped rows are not part of the rules being
  // written, so the rows may move up when written back.
  for (std::size_t i = 0; i < again.rules.rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(again.rules.rows[i].target, sheet.rules.rows[i].target);
    EXPECT_EQ(again.rules.rows[i].rule, sheet.rules.rows[i].rule);
    EXPECT_EQ(again.rules.rows[i].partial, sheet.rules.rows[i].partial);
    EXPECT_EQ(again.rules.rows[i].alternatives, sheet.rules.rows[i].alternatives);
  }
}

TEST(RuleSheetParsing, BadRowsNameRowAndColumn) {
  std::string too_many;  // A|B|...|Z|AB|...|AH: 33 distinct keys
  // 26 single letters and the 7 pairs below make 33 distinct keys, one above the limit of 32. They
  // must be distinct and already in sorted order, since equal keys are merged before they could
  // count.
  for (char c = 'A'; c <= 'Z'; ++c) too_many += std::string(1, c) + "|";
  // The last bar leaves an empty piece at the end, yet the case expects one issue: the error about
  // the number of keys stands alone, without the notice about empty answers.
  for (const char* pair : {"AB", "AC", "AD", "AE", "AF", "AG", "AH"}) too_many += std::string(pair) + "|";
  struct Case {
    const char* what;
    std::vector<std::string> row;  // 题号, 规则, 部分分, 备选答案
    // Opposite to the error flag in each case: an error drops the row, while a notice keeps the
    // rule and ignores just the cell that has no use.
    bool kept;
    bool error;
    const char* message;  // the whole issue text; "" when there is none
  } cases[] = {
      {"unknown rule", {"1", "半对", "", ""}, false, true,
       "评分规则第2行“规则”：“半对”不是评分规则，可用：全对、少选、每选项、送分、作废"},
      {"partial not a number", {"1", "少选", "两分", ""}, false, true, "评分规则第2行“部分分”：“两分”不是不小于0的数"},
      {"negative partial", {"1", "每选项", "-1", ""}, false, true, "评分规则第2行“部分分”：“-1”不是不小于0的数"},
      {"partial missing", {"1", "少选", "", ""}, false, true, "评分规则第2行“部分分”：少选需要部分分"},
      {"target missing", {"", "送分", "", ""}, false, true, "评分规则第2行“题号”：缺少题号"},
      {"target not a key", {"第一题", "送分", "", ""}, false, true,
       "评分规则第2行“题号”：“第一题”不是题号（如 001-005 或 3-2）或大题号（如 1）"},
      {"partial unused", {"1-1", "送分", "2", ""}, true, false, "评分规则第2行“部分分”：送分不用部分分，已忽略"},
      {"alternatives unused", {"1-1", "少选", "1", "B"}, true, false, "评分规则第2行“备选答案”：少选不用备选答案，已忽略"},
      {"empty alternative", {"1-1", "全对", "", "B||C"}, true, false, "评分规则第2行“备选答案”：有空的答案，已忽略"},
      {"too many alternatives", {"1-1", "全对", "", too_many}, false, true,
       "评分规则第2行“备选答案”：备选答案太多（最多32个）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Rows rows = {{"题号", "规则", "部分分", "备选答案"}, c.row};
    const RuleSheet sheet = ParseScoringRules(rows);
    EXPECT_EQ(sheet.rules.rows.size(), c.kept ? 1u : 0u);
    // Stops here on a different count, because the checks below index the first issue. One issue
    // per bad row is also part of what is tested.
    ASSERT_EQ(sheet.issues.size(), 1u);
    EXPECT_EQ(sheet.issues[0].error, c.error);
    EXPECT_EQ(sheet.HasErrors(), c.error);
    EXPECT_EQ(sheet.issues[0].row, 2);
    EXPECT_EQ(sheet.issues[0].message, c.message);
  }
}

TEST(RuleSheetParsing, MissingHeadersGiveNoRules) {
  // The row would be a valid 送分 rule that needs no partial score, but a missing header still voids
  // the whole sheet rather than single rows.
  const Rows no_partial = {{"题号", "规则", "备选答案"}, {"1", "送分", ""}};
  const RuleSheet sheet = ParseScoringRules(no_partial);
  EXPECT_TRUE(sheet.rules.Empty());
  ASSERT_EQ(sheet.issues.size(), 1u);
  EXPECT_TRUE(sheet.issues[0].error);
  EXPECT_EQ(sheet.issues[0].message, "评分规则第1行缺少表头“部分分”");

  const RuleSheet empty = ParseScoringRules(Rows{});
  EXPECT_TRUE(empty.rules.Empty());
  EXPECT_EQ(empty.issues.size(), 4u);  // one per header
}

// ---- rules of the paper's items -------------------------------------------------------

TEST(RuleResolution, OwnRowBeatsGroupRowAndLaterRowsWin) {
  // Each item gives its key, group text, whether it is subjective, its score and its standard
  // answer. The resolved rules come back in this order, one per item, so the indices below match
  // the numbers at the right.
  const std::vector<PaperItem> items = {
      {"001-001", "1", false, 4.0f, "ABD"},  // 0
      {"001-002", "1", false, 4.0f, "AB"},   // 1
      {"001-003", "1", false, 4.0f, "C"},    // 2
      {"002-001", "2", true, 10.0f, ""},     // 3 subjective
      {"003-001", "3", false, 2.0f, "对"},   // 4
      {"003-002", "03", false, 2.0f, "A"},   // 5 group text with a leading zero
  };
  const Rows rows = {
      {"题号", "规则", "部分分", "备选答案"},
      {"1", "少选", "1", ""},         // row 2: group 1, replaced by row 4 for its items
      {"1-2", "每选项", "1.5", ""},   // row 3: own row of 001-002
      {"001", "少选", "2", ""},       // row 4: later group row
      {"1-3", "全对", "", "D"},       // row 5
      {"1-3", "全对", "", "B|D"},     // row 6: later own row
      {"2", "送分", "", ""},          // row 7: group 2 has no objective item
      {"2-1", "送分", "", ""},        // row 8: subjective item by its own key
      {"9-9", "作废", "", ""},        // row 9: no such item
      {"3", "少选", "1", ""},         // row 10: 003-001's key is not letters; 003-002 fine
  };
  const RuleSheet sheet = ParseScoringRules(rows);
  ASSERT_FALSE(sheet.HasErrors());
  const RuleResolution r = ResolveScoringRules(sheet.rules, items);
  ASSERT_EQ(r.items.size(), items.size());
  // Rows 2 and 4 both name group 1; the later one wins, so the partial score is 2 and not 1, and
  // the rule carries row 4 as its origin.
  EXPECT_EQ(r.items[0], (ItemRule{ScoringRule::kSubset, 2.0f, {}, 4}));
  // Row 3 names this item itself and so holds against the group row 4 that comes after it;
  // position decides only between rows of the same kind.
  EXPECT_EQ(r.items[1], (ItemRule{ScoringRule::kPerOption, 1.5f, {}, 3}));
  // The later own row replaces the earlier one as a whole, so its origin is row 6.
  EXPECT_EQ(r.items[2], (ItemRule{ScoringRule::kWhole, 0.0f, {"B", "D"}, 6}));
  // The group row 7 passes over this subjective item; it is the item's own row 8 that gives the
  // points away.
  EXPECT_EQ(r.items[3], (ItemRule{ScoringRule::kGiven, 0.0f, {}, 8}));
  EXPECT_EQ(r.items[4], ItemRule{});  // left on 全对
  // The group text "03" matches the target "3" once leading zeros are gone. Row 10 fails for
  // 003-001 alone, and the other item of the group still gets the rule.
  EXPECT_EQ(r.items[5], (ItemRule{ScoringRule::kSubset, 1.0f, {}, 10}));

  std::vector<std::pair<int, bool>> seen;
  for (const RuleIssue& i : r.issues) seen.emplace_back(i.row, i.error);
  // Rules that meet no item are notices, while a rule that can't hold for an item it does meet is
  // an error, since that item is then scored differently from what the sheet asks.
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{7, false}, {9, false}, {10, true}}));
  ASSERT_EQ(r.issues.size(), 3u);
  EXPECT_EQ(r.issues[0].message, "评分规则第7行：大题2没有客观题，规则未用");
  EXPECT_EQ(r.issues[1].message, "评分规则第9行：本卷没有题目009-009，规则未用");
  EXPECT_EQ(r.issues[2].message, "评分规则第10行：题目003-001的标准答案“对”不是字母A-Z，不能用少选，按全对评分");
}

TEST(RuleResolution, RulesThatCannotApplyLeaveTheItemOnWhole) {
  struct Case {
    const char* what;
    PaperItem item;
    std::vector<std::string> row;
    const char* message;
  } cases[] = {
      {"partial above S", {"001-001", "1", false, 2.0f, "AB"}, {"1-1", "每选项", "2.5", ""},
       "评分规则第2行：部分分2.5大于题目001-001的分值2，按全对评分"},
      {"empty key", {"001-001", "1", false, 2.0f, ""}, {"1-1", "少选", "1", ""},
       "评分规则第2行：题目001-001的标准答案“”不是字母A-Z，不能用少选，按全对评分"},
      {"subjective partial credit", {"002-001", "2", true, 10.0f, ""}, {"2-1", "少选", "1", ""},
       "评分规则第2行：题目002-001是主观题，不能用少选，按全对评分"},
      {"subjective alternatives", {"002-001", "2", true, 10.0f, ""}, {"2-1", "全对", "", "A"},
       "评分规则第2行：题目002-001是主观题，没有备选答案，按全对评分"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Rows rows = {{"题号", "规则", "部分分", "备选答案"}, c.row};
    const RuleSheet sheet = ParseScoringRules(rows);
    // Each row is valid on its own. The conflict shows only against the item's score, key or kind,
    // so it is ResolveScoringRules that must report it.
    ASSERT_TRUE(sheet.issues.empty());
    const RuleResolution r = ResolveScoringRules(sheet.rules, std::span(&c.item, 1));
    // The item falls back to the complete default, without the partial score, alternatives or row
    // number of the rejected rule.
    EXPECT_EQ(r.items[0], ItemRule{});
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_TRUE(r.issues[0].error);
    EXPECT_EQ(r.issues[0].message, c.message);
  }
  // A voided subjective item is fine; so is a partial score equal to S.
  const std::vector<PaperItem> items = {{"002-001", "2", true, 10.0f, ""}, {"001-001", "1", false, 2.0f, "AB"}};
  const Rows rows = {{"题号", "规则", "部分分", "备选答案"}, {"2-1", "作废", "", ""}, {"1-1", "少选", "2", ""}};
  const RuleResolution r = ResolveScoringRules(ParseScoringRules(rows).rules, items);
  EXPECT_TRUE(r.issues.empty());
  EXPECT_EQ(r.items[0].rule, ScoringRule::kVoided);
  EXPECT_EQ(r.items[1].rule, ScoringRule::kSubset);
}

TEST(RuleResolution, DescriptionsForListingsAndTheReport) {
  // The default rule has no description, so ordinary items add no text to a listing; 全对 is named
  // once it has alternatives.
  EXPECT_EQ(DescribeItemRule(ItemRule{}), "");
  EXPECT_EQ(DescribeItemRule(Rule(ScoringRule::kWhole, 0.0f, {"B", "BC"})), "全对 备选答案 B|BC");
  EXPECT_EQ(DescribeItemRule(Rule(ScoringRule::kSubset, 2.0f)), "少选 部分分 2");
  EXPECT_EQ(DescribeItemRule(Rule(ScoringRule::kPerOption, 0.5f)), "每选项 部分分 0.5");
  // 0.1 has no exact float form, so this pins the short text instead of the digits of the stored
  // value, such as 0.100000001.
  EXPECT_EQ(DescribeItemRule(Rule(ScoringRule::kPerOption, 0.1f)), "每选项 部分分 0.1");
  EXPECT_EQ(DescribeItemRule(Rule(ScoringRule::kGiven)), "送分");
  EXPECT_EQ(DescribeItemRule(Rule(ScoringRule::kVoided)), "作废");
}

// ---- the analyses ---------------------------------------------------------------------

float ShareOf(const ItemScorer& scorer, const std::vector<std::string>& answers) {
  // Collects the scores of one group. The rule and item score are handed over at the end, because
  // they decide whether the share is a sum of scores or a count of right answers.
  GroupShare g;
  for (const std::string& a : answers) g.Add(scorer.Score(std::string_view(a)));
  return g.Share(scorer.Rule(), scorer.ItemScore());
}

TEST(GroupShares, ScoreSumsForPartialCreditRightSharesOtherwise) {
  const ItemScorer subset(Rule(ScoringRule::kSubset, 2.0f), 4.0f, "ABD");
  EXPECT_EQ(ShareOf(subset, {"ABD", "AB", "C"}), 0.5f);  // (4 + 2 + 0) / (3 x 4)
  const ItemScorer per_option(Rule(ScoringRule::kPerOption, 1.5f), 4.0f, "ABD");
  // Seven answers earn 1.5 + 3 + 0 + 4 + 1.5 + 0 + 1.5 = 11.5 of 28. The empty and the wrong
  // answer add nothing but still count in the divisor.
  EXPECT_EQ(ShareOf(per_option, {"A", "AB", "", "ABD", "D", "X", "B"}),
            static_cast<float>((1.5f + 3.0f + 4.0f + 1.5f + 1.5f)) / (7.0f * 4.0f));
  const ItemScorer whole(Rule(ScoringRule::kWhole), 4.0f, "A");
  EXPECT_EQ(ShareOf(whole, {"A", "B", "a"}), 2.0f / 3.0f);
  // S = 0: the share of answers equal to the key.
  const ItemScorer zero(Rule(ScoringRule::kSubset, 0.0f), 0.0f, "AB");
  // A sum of scores would be 0 / 0 here, so right answers are counted instead: "AB" and "BA" match
  // the key as sets, giving 2 of 4.
  EXPECT_EQ(ShareOf(zero, {"AB", "A", "BA", "C"}), 0.5f);
  // A group without answers has a share of 0 instead of a division by zero.
  EXPECT_EQ(ShareOf(subset, {}), 0.0f);

  // With 0/S scores the score-sum share is the right share that 全对 items have always had.
  const ItemScorer exact(Rule(ScoringRule::kSubset, 0.0f), 2.5f, "AB");
  // Exact equality holds because sums of 2.5 up to 60 x 2.5 = 150 are exact in float, and dividing
  // two exact values rounds once, just as c / n does: 2.5 / 7.5 and 1 / 3 give the same float. An
  // item score such as 0.1 would not allow this.
  for (int n = 1; n <= 60; ++n) {
    for (int c = 0; c <= n; ++c) {
      std::vector<std::string> answers(static_cast<std::size_t>(n), "C");
      for (int i = 0; i < c; ++i) answers[static_cast<std::size_t>(i)] = "AB";
      ASSERT_EQ(ShareOf(exact, answers), static_cast<float>(c) / static_cast<float>(n)) << c << "/" << n;
    }
  }
}

// Feeds the answers of the upper group to one KeyCheck and asks for the result at the end, since
// which wrong answer leads is known only after all are counted.
KeySuspicion CheckOf(const ItemScorer& scorer, const std::vector<std::string>& upper_group) {
  KeyCheck check(scorer);
  for (const std::string& a : upper_group) check.Add(a);
  return check.Result();
}

TEST(SuspectedKey, UpperGroupPrefersOneWrongAnswer) {
  const ItemScorer single(Rule(ScoringRule::kWhole), 2.0f, "B");
  // C and c are counted together as 3 against 2 for the key in either case. The four empty answers
  // outnumber both and must not become the suspected key.
  KeySuspicion s = CheckOf(single, {"C", "c", "C", "B", "b", "", "", "", "", "D"});
  EXPECT_TRUE(s.suspect);
  EXPECT_EQ(s.answer, "C");
  EXPECT_EQ(s.answer_count, 3);
  EXPECT_EQ(s.key_count, 2);
  // As often as the key is not more often; empty answers are no option however many.
  EXPECT_FALSE(CheckOf(single, {"C", "D", "C", "D", "B", "B", "", "", ""}).suspect);
  // C and D occur twice each and the key not at all; C is reported although D was seen first, so
  // the result does not depend on the order of the answers.
  EXPECT_EQ(CheckOf(single, {"D", "C", "D", "C"}).answer, "C");  // ties: first in text order

  // An alternative key counts as the key.
  const ItemScorer alternative(Rule(ScoringRule::kWhole, 0.0f, {"C"}), 2.0f, "B");
  EXPECT_FALSE(CheckOf(alternative, {"C", "C", "B"}).suspect);

  // Sets are grouped as the rule compares them; subsets are wrong answers here.
  const ItemScorer subset(Rule(ScoringRule::kSubset, 1.0f), 4.0f, "AB");
  // "CA", "ac" and "AC" are one set with 3 votes, "BA" and "ab" are 2 for the key. The lone "A"
  // earns a partial score but counts neither for the key nor for "AC".
  s = CheckOf(subset, {"CA", "ac", "AC", "BA", "ab", "A"});
  EXPECT_TRUE(s.suspect);
  EXPECT_EQ(s.answer, "AC");
  EXPECT_EQ(s.key_count, 2);

  // Under 全对 two C against no B would raise suspicion. For given and voided items the key does not
  // affect the score, so there is nothing to suspect.
  EXPECT_FALSE(CheckOf(ItemScorer(Rule(ScoringRule::kGiven), 2.0f, "B"), {"C", "C"}).suspect);
  EXPECT_FALSE(CheckOf(ItemScorer(Rule(ScoringRule::kVoided), 2.0f, "B"), {"C", "C"}).suspect);
}

// ---- comparison after rescoring -------------------------------------------------------

TEST(RescoreComparison, RowsByTheSizeOfTheChange) {
  // Student number, total as text and rank. A rank of 0 stands for none and comes out as an empty
  // cell, as s6 shows.
  const std::vector<RunEntry> before = {
      {"s1", "80.00", 3}, {"s2", "90.00", 1}, {"s3", "70.00", 4}, {"s4", "85.00", 2},
      {"s5", "60.00", 5}, {"gone", "50.00", 6}, {"s6", "75.5", 0}, {"s7", "abc", 7},
      {"s8", "60.01", 8},
  };
  const std::vector<RunEntry> after = {
      {"s2", "88.00", 2},  // -2
      {"s1", "85.50", 1},  // +5.5
      {"s3", "70.00", 4},  // unchanged
      {"new", "66.00", 6},
      {"s4", "87.00", 3},  // +2, ties with s2: run order
      {"s5", "60.001", 5},  // too small to print: unchanged
      {"s6", "75.50", 0},   // the same value written differently
      {"s7", "71.00", 7},   // the old total was no number
      {"s8", "60.006", 8},  // prints as 60.01
  };
  const RescoreComparison c = CompareRuns(before, after);
  // s1, s2, s4 and s7. The last counts as changed because its old total can't be read as a number,
  // even though no difference can be given.
  EXPECT_EQ(c.changed, 4);
  EXPECT_EQ(c.added, 1);
  EXPECT_EQ(c.removed, 1);
  // Measured changes come first by size without regard to sign, then a change that can't be
  // measured, then added, removed and unchanged students. Ties and unchanged rows follow the order
  // of the later run, which puts s2 before s4.
  const std::vector<RescoreRow> expect = {
      {"s1", "80.00", "85.50", "+5.50", "3", "1"},
      {"s2", "90.00", "88.00", "-2.00", "1", "2"},
      {"s4", "85.00", "87.00", "+2.00", "2", "3"},
      {"s7", "abc", "71.00", "", "7", "7"},
      {"new", "", "66.00", "", "", "6"},
      {"gone", "50.00", "", "", "6", ""},
      {"s3", "70.00", "70.00", "0.00", "4", "4"},
      {"s5", "60.00", "60.001", "0.00", "5", "5"},
      {"s6", "75.5", "75.50", "0.00", "", ""},
      {"s8", "60.01", "60.006", "0.00", "8", "8"},
  };
  EXPECT_EQ(c.rows, expect);

  const auto table = RescoreTableRows(c);
  // One header row is added in front of the comparison's rows.
  ASSERT_EQ(table.size(), expect.size() + 1);
  EXPECT_EQ(table[0], (std::vector<std::string>{"考号", "原总分", "新总分", "变化", "原名次", "新名次"}));
  EXPECT_EQ(table[1], (std::vector<std::string>{"s1", "80.00", "85.50", "+5.50", "3", "1"}));
}

TEST(RescoreComparison, RepeatedNumbersPairInOrderAndChangesKeepTheirSign) {
  const std::vector<RunEntry> before = {{"7", "10.00", 1}, {"7", "20.00", 2}, {"8", "-1.50", 3}};
  // The first two entries for "7" pair with the two in the earlier run by order of appearance; the
  // third finds no partner left and counts as added.
  const std::vector<RunEntry> after = {{"7", "10.00", 1}, {"7", "19.99", 2}, {"8", "0.25", 3}, {"7", "5.00", 4}};
  const RescoreComparison c = CompareRuns(before, after);
  EXPECT_EQ(c.changed, 2);
  EXPECT_EQ(c.added, 1);
  EXPECT_EQ(c.removed, 0);
  ASSERT_EQ(c.rows.size(), 4u);
  // From -1.50 to 0.25 is +1.75, so negative totals are read as numbers, and this row goes ahead
  // of the smaller change although it comes later in the run.
  EXPECT_EQ(c.rows[0], (RescoreRow{"8", "-1.50", "0.25", "+1.75", "3", "3"}));
  EXPECT_EQ(c.rows[1], (RescoreRow{"7", "20.00", "19.99", "-0.01", "2", "2"}));
  EXPECT_EQ(c.rows[2], (RescoreRow{"7", "", "5.00", "", "", "4"}));
  EXPECT_EQ(c.rows[3], (RescoreRow{"7", "10.00", "10.00", "0.00", "1", "1"}));

  // The same students in the same order, as rescoring one answer table gives them.
  const std::vector<RunEntry> same_before = {{"7", "10.00", 2}, {"7", "20.00", 1}, {"9", "5.00", 3}};
  const std::vector<RunEntry> same_after = {{"7", "10.00", 2}, {"7", "25.00", 1}, {"9", "4.50", 3}};
  const RescoreComparison same = CompareRuns(same_before, same_after);
  EXPECT_EQ(same.changed, 2);
  // The unchanged "7" moves behind both changes although it comes first in both runs. Pairing by
  // number alone, without the order, could set its 10.00 against 25.00.
  EXPECT_EQ(same.rows, (std::vector<RescoreRow>{{"7", "20.00", "25.00", "+5.00", "1", "1"},
                                                {"9", "5.00", "4.50", "-0.50", "3", "3"},
                                                {"7", "10.00", "10.00", "0.00", "2", "2"}}));

  const RescoreComparison none = CompareRuns({}, {});
  EXPECT_EQ(none.changed + none.added + none.removed, 0);
  EXPECT_TRUE(none.rows.empty());
}

}  // namespace
}  // namespace vorn
