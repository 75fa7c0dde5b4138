#pragma once
// Scoring rules of real papers: partial credit for multiple-choice items, accepted alternative
// keys, items given to everyone or voided. The rules come from the exam workbook's sheet
// "评分规则" (rows of UTF-8 texts, row 0 the headers); this file parses them, resolves the rule
// of every item of the paper, scores one answer under its item's rule, and holds the pure
// pieces that the analyses build on (group shares, the suspected-key check, the comparison of
// two grading runs). Nothing here reads a workbook, paints a cell or knows a page.
//
// Marking calls ItemScorer::Score once per answer cell; an ItemScorer is built once per item
// column and scoring allocates nothing.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/grid_table.h"

namespace vorn {

// ---- the rules ------------------------------------------------------------------------

enum class ScoringRule : std::uint8_t {
  kWhole,      // 全对: the whole text must match (the default)
  kSubset,     // 少选: a non-empty proper subset of the key earns the partial score
  kPerOption,  // 每选项: each right option of a proper subset earns the partial score
  kGiven,      // 送分: everyone earns the item's score
  kVoided,     // 作废: the item scores 0 and leaves the paper
};

// The word of a rule as the sheet and the pages write it ("全对", "少选", ...).
std::string_view RuleWord(ScoringRule rule);
// A rule word after trimming white space; the empty text is 全对. nullopt for any other word.
std::optional<ScoringRule> ParseRuleWord(std::string_view text);

inline constexpr const char* kRulesSheetName = "评分规则";

enum class RuleColumn : std::uint8_t { kTarget, kRule, kPartial, kAlternatives };
inline constexpr int kRuleColumnCount = 4;
// The header texts, indexed by RuleColumn.
inline constexpr const char* kRuleHeaders[kRuleColumnCount] = {"题号", "规则", "部分分", "备选答案"};

// What a 题号 cell names: an item by its key ("003-002") or a group by its number (digits,
// leading zeros removed, "0" for a group written "000").
struct RuleTarget {
  bool group = false;
  std::string text;
  bool operator==(const RuleTarget&) const = default;
};

// A 题号 cell as the answer sheet's header cells are read: spaces removed, white space
// trimmed, "－" read as "-", and a text with "-" padded part by part ("3-2" -> "003-002",
// "1-2-3" -> "001-002-003"). A text without "-" must be digits and names a group. nullopt for
// an empty cell or a text that is neither.
std::optional<RuleTarget> ParseRuleTarget(std::string_view text);

// A 部分分 cell: a plain decimal number (digits with at most one point, white space around
// allowed). nullopt for anything else, signs and exponents included.
std::optional<float> ParsePartialScore(std::string_view text);

// A 备选答案 cell: the keys separated by "|" (or the full-width "｜"), each with its white
// space removed and then normalised like a typed standard answer (upper case A-Z, each
// character once, in ascending order: "ca" -> "AC"). Duplicates are dropped; `empty_pieces`
// (when given) counts the pieces that normalise to nothing.
std::vector<std::string> ParseAlternatives(std::string_view text, int* empty_pieces = nullptr);
// More distinct alternatives than this in one cell are an error: marking compares every
// answer with each of them.
inline constexpr std::size_t kMaxAlternatives = 32;

// A message about the rules, ready to show: Chinese text that names the sheet row (1-based,
// as the user counts the sheet's rows, which `row` repeats) and, where one cell is at fault,
// its column.
struct RuleIssue {
  bool error = false;  // an error drops the row (or, in resolution, leaves the item on 全对)
  int row = 0;
  std::string message;
};

// One rule row of the sheet, checked.
struct RuleRow {
  int row = 0;  // 1-based sheet row
  RuleTarget target;
  ScoringRule rule = ScoringRule::kWhole;
  float partial = 0.0f;  // only meaningful for 少选 and 每选项
  std::vector<std::string> alternatives;  // only for 全对
};

// The rules in sheet order; a later row beats an earlier row of the same kind.
struct ScoringRules {
  std::vector<RuleRow> rows;
  bool Empty() const { return rows.empty(); }
};

struct RuleSheet {
  ScoringRules rules;
  std::vector<RuleIssue> issues;  // in row order
  bool HasErrors() const;
};

// Reads the rows of a "评分规则" sheet. Row 0 holds the headers, found by their text (trimmed)
// in any order; a missing header is an error and gives no rules. Rows whose cells are all
// empty are skipped; a missing cell reads as empty. A row with an error is left out of the
// rules; a 部分分 or 备选答案 that its rule does not use is ignored with a warning.
RuleSheet ParseScoringRules(std::span<const std::vector<std::string>> rows);

// The sheet that gives these rules back when parsed: the header row, then one row per rule.
std::vector<std::vector<std::string>> ScoringRuleSheetRows(const ScoringRules& rules);

// ---- rules of the paper's items -------------------------------------------------------

// An item of the paper as the rules see it.
struct PaperItem {
  std::string key;    // ItemKey, "001-005"
  std::string group;  // the group number text, "1"
  bool subjective = false;
  float score = 0.0f;    // score value S
  std::string standard;  // standard answer K (objective items)
};

// The rule an item is scored by. `row` is the sheet row it came from, 0 for the default.
struct ItemRule {
  ScoringRule rule = ScoringRule::kWhole;
  float partial = 0.0f;
  std::vector<std::string> alternatives;
  int row = 0;
  bool operator==(const ItemRule&) const = default;
};

struct RuleResolution {
  std::vector<ItemRule> items;  // one per paper item, in the order given
  std::vector<RuleIssue> issues;
};

// The effective rule of every item: an item's own row beats its group's row; among rows of
// the same kind the later one holds. A group row covers the objective items of the group
// only. A rule that cannot apply to an item is an error and leaves that item on 全对 (no
// alternatives): 少选/每选项/alternatives on a subjective item, 少选/每选项 on an item whose
// standard answer is not a non-empty set of letters A-Z, a 部分分 above the item's score
// value. A row that names no item of the paper is a warning.
RuleResolution ResolveScoringRules(const ScoringRules& rules, std::span<const PaperItem> items);

// A short text of a rule for listings and the report: "" for plain 全对, otherwise e.g.
// "全对 备选答案 B|BC", "少选 部分分 2", "每选项 部分分 0.5", "送分", "作废".
std::string DescribeItemRule(const ItemRule& rule);

// ---- one answer -----------------------------------------------------------------------

enum class AnswerClass : std::uint8_t {
  kRight,    // scored S (with S = 0: equal to the key; under 送分: every answer)
  kPartial,  // scored between 0 and S
  kWrong,    // scored 0 with a non-empty answer
  kEmpty,    // scored 0 with an empty answer
  kVoided,   // the item is voided; it counts nowhere
};

struct AnswerScore {
  float score = 0.0f;
  AnswerClass kind = AnswerClass::kWrong;
  bool operator==(const AnswerScore&) const = default;
};

// The scoring of one item, prepared once per column. Under 全对 an answer is right when it
// equals the standard answer or an alternative as whole texts with A-Z folded to a-z and every
// other byte exact (AB equals ab, not BA). Under 少选 and 每选项 key and answer are sets of
// letters A-Z (case and order ignored, repeats allowed); an answer with any other character
// scores 0. Subjective items use only 送分 and 作废 here (the score value is their maximum).
class ItemScorer {
 public:
  // A 少选/每选项 rule over a standard answer that is not a non-empty letter set, or with a
  // partial score outside 0 .. S, scores as 全对 (resolution reports both cases). The rule's
  // alternatives are used under 全对 only.
  ItemScorer(const ItemRule& rule, float score, std::string_view standard);

  // The cell as marking holds it. Texts of up to 7 bytes are scored inline from their
  // bits, without branches on the answer's bytes; longer ones out of line.
  AnswerScore Score(const CompactText& answer) const noexcept {
    return answer.IsInline() ? ScoreShort(answer.Bits()) : ScoreLong(answer.View());
  }
  AnswerScore Score(std::string_view answer) const noexcept {
    return answer.size() <= CompactText::kInlineCapacity ? ScoreShort(CompactText::InlineBits(answer))
                                                         : ScoreLong(answer);
  }

  // The rule as scored (after the fallback to 全对 above).
  ScoringRule Rule() const { return rule_; }
  float ItemScore() const { return score_; }

 private:
  // A key of 全对 of up to 7 bytes as the marking compares it: the folded text's CompactText
  // bits, and 0x20 at each byte that is a letter. (bits | letters) equals `bits` of the key
  // exactly when every letter matches in either case and every other byte and the length
  // match, because b | 0x20 is a letter only for that letter and its capital.
  struct ShortKey {
    std::uint64_t bits = 0;
    std::uint64_t letters = 0;
  };
  void AddWholeKey(std::string_view text);
  AnswerScore ScoreShort(std::uint64_t bits) const noexcept;
  AnswerScore ScoreLong(std::string_view text) const noexcept;

  // What each kind of answer scores, made once: the empty answer, a proper subset of the key
  // by its number of letters (1 .. 26), any other wrong answer, the right answer.
  static constexpr std::size_t kEmptySlot = 0, kWrongSlot = 27, kRightSlot = 28;
  std::array<AnswerScore, 29> outcome_{};

  ScoringRule rule_ = ScoringRule::kWhole;
  float score_ = 0.0f;
  float partial_ = 0.0f;
  std::uint32_t key_set_ = 0;
  // The standard answer and the alternatives, folded (A-Z to a-z).
  std::vector<ShortKey> short_keys_;
  std::vector<std::string> long_keys_;
};

namespace scoring_detail {
// Bit t for the letter 'A' + t in either case; kNoLetter for every other byte.
inline constexpr std::uint32_t kNoLetter = 1u << 31;
struct LetterBits {
  std::uint32_t of[256];
  constexpr LetterBits() : of() {
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned t = (b | 0x20u) - 'a';
      of[b] = t < 26u ? 1u << t : kNoLetter;
    }
  }
};
inline constexpr LetterBits kLetterBits;

// The letter set of a text of up to 7 bytes from its CompactText bits, with kNoLetter set when
// some byte is not a letter.
inline std::uint32_t LetterSetOfBits(std::uint64_t bits) noexcept {
  const unsigned len = static_cast<unsigned>(bits >> 56);
  std::uint32_t set = 0;
#pragma GCC unroll 7
  for (unsigned i = 0; i < 7; ++i) {
    const std::uint32_t inside = 0u - static_cast<std::uint32_t>(i < len);
    set |= kLetterBits.of[(bits >> (8 * i)) & 0xFFu] & inside;
  }
  return set;
}

// Without a processor flag std::popcount becomes a library call; 26 bits fold in a few steps.
inline unsigned BitCount(std::uint32_t v) noexcept {
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  return (((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}
}  // namespace scoring_detail

// Right and wrong come at random, so the slot is chosen by selects, not by branches.
inline AnswerScore ItemScorer::ScoreShort(std::uint64_t bits) const noexcept {
  std::size_t slot;
  switch (rule_) {
    case ScoringRule::kGiven:
    case ScoringRule::kVoided:
      return outcome_[kEmptySlot];  // every slot holds the same
    case ScoringRule::kWhole: {
      bool right = false;
      for (const ShortKey& key : short_keys_) right |= (bits | key.letters) == key.bits;
      // The empty text is the one whose bits are 0.
      slot = bits == 0 ? kEmptySlot : kWrongSlot;
      slot = right ? kRightSlot : slot;
      return outcome_[slot];
    }
    case ScoringRule::kSubset:
    case ScoringRule::kPerOption:
      break;
  }
  // A letter set is empty only for the empty text; a proper subset of the key scores by its
  // size, anything else that is not the key is wrong.
  // Masks rather than ?: because the compiler turns the latter into a branch here.
  const std::uint32_t set = scoring_detail::LetterSetOfBits(bits);
  const std::size_t outside = 0 - static_cast<std::size_t>((set & ~key_set_) != 0);
  const std::size_t same = 0 - static_cast<std::size_t>(set == key_set_);
  slot = (scoring_detail::BitCount(set) & ~outside) | (kWrongSlot & outside);
  slot = (slot & ~same) | (kRightSlot & same);
  return outcome_[slot];
}

// The letters A-Z (either case) of a text as bits 0..25; nullopt when the text holds any
// other byte. The empty text gives 0.
std::optional<std::uint32_t> LetterSet(std::string_view text);

// ---- the analyses ---------------------------------------------------------------------

// The share of one group (upper or lower) of an objective item for its difficulty and
// discrimination. For 少选 and 每选项 with S != 0 it is the group's sum of item scores
// (added in single precision in the order met) divided by (group size x S); otherwise the
// share of right answers, right count / group size, both as single-precision divisions, which
// is what 全对 items have always had. 0 for an empty group or a result that is not finite.
class GroupShare {
 public:
  void Add(const AnswerScore& answer) {
    sum_ = sum_ + answer.score;
    right_ += answer.kind == AnswerClass::kRight;
    ++count_;
  }
  float Share(ScoringRule rule, float score) const;
  int Count() const { return count_; }

 private:
  float sum_ = 0.0f;
  int right_ = 0;
  int count_ = 0;
};

// The suspected-key check of one objective item ("疑似答案错误"): the upper group's answers
// are counted, the right ones as the key; the empty ones are no option. The item is suspect
// when one wrong answer was given more often than the key. Wrong answers are grouped as the
// rule compares them (letter sets for 少选/每选项, folded texts otherwise) and named in upper
// case, letters in order for sets. Never suspect under 送分 or 作废.
struct KeySuspicion {
  bool suspect = false;
  int key_count = 0;
  std::string answer;  // the wrong answer given most often (first in text order on ties)
  int answer_count = 0;
};

// The scorer must outlive the check.
class KeyCheck {
 public:
  explicit KeyCheck(const ItemScorer& scorer) : scorer_(scorer) {}
  void Add(std::string_view upper_group_answer);
  KeySuspicion Result() const;

 private:
  const ItemScorer& scorer_;
  int key_count_ = 0;
  std::map<std::string, int> wrong_;
};

// ---- comparison after rescoring -------------------------------------------------------

// One student of a grading run: examination number, total as its "%0.2f" text, rank (0 or
// less when there is none).
struct RunEntry {
  std::string number;
  std::string total;
  int rank = 0;
};

inline constexpr int kRescoreColumnCount = 6;
inline constexpr const char* kRescoreHeaders[kRescoreColumnCount] = {"考号",  "原总分", "新总分",
                                                                     "变化", "原名次", "新名次"};

struct RescoreRow {
  std::string number, old_total, new_total, change, old_rank, new_rank;
  bool operator==(const RescoreRow&) const = default;
};

struct RescoreComparison {
  int changed = 0;  // students in both runs whose total changed
  int added = 0;    // students only in the new run
  int removed = 0;  // students only in the old run
  // Students in both runs with a changed total, by the size of the change (largest first,
  // ties in new-run order); then those whose change has no size (a total that is not a
  // number), then those only in the new run, then those only in the old run, then the
  // unchanged, each in run order. The first changed + added + removed rows are the moves.
  std::vector<RescoreRow> rows;
};

// Compares two runs. Students are matched by examination number (the k-th student with a
// number in one run with the k-th with it in the other). Totals are compared as their
// two-decimal texts denote them, so a change too small to print is no change; 变化 reads
// "+1.50", "-2.00" or "0.00", and is empty for a student in one run only or a total that is
// not a number.
RescoreComparison CompareRuns(std::span<const RunEntry> old_run, std::span<const RunEntry> new_run);

// The comparison as rows of texts for the clipboard, a sheet or the console: the header row,
// then the rows.
std::vector<std::vector<std::string>> RescoreTableRows(const RescoreComparison& comparison);

}  // namespace vorn
