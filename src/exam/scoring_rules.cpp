/*
 * Turns rows of sheet text into checked rules, settles which rule each item of a paper gets,
 * scores answers under it and compares two grading runs. ParseScoringRules feeds
 * ResolveScoringRules, whose ItemRule per item goes into an ItemScorer; its constructor works out
 * the possible outcomes once, so that scoring only picks a slot. GroupShare and KeyCheck then
 * gather the resulting AnswerScore values. Faults in the rules come back as RuleIssue texts: one
 * found in parsing drops the row, one found in resolution leaves the item on the default rule.
 * CompareRuns stands apart and works from the printed totals of both runs. The file keeps no state
 * beyond its constants.
 */
#include "exam/scoring_rules.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "common/text.h"
#include "exam/paper_definition.h"

namespace vorn {

namespace {

constexpr std::string_view kFullWidthDash = "\xEF\xBC\x8D";  // U+FF0D
constexpr std::string_view kFullWidthBar = "\xEF\xBD\x9C";   // U+FF5C

// Indexed by the numeric value of ScoringRule: RuleWord reads it that way and ParseRuleWord casts
// an index back, so the order here must follow the enum.
constexpr std::string_view kRuleWords[] = {"全对", "少选", "每选项", "送分", "作废"};

// ASCII white space only. Every byte of a multi-byte UTF-8 character is 0x80 or above, so dropping
// the matching bytes cannot split a character.
bool IsSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool AllDigits(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The two rules that compare letter sets and use a partial score; parsing, resolution, scoring and
// the analyses all branch on this test.
bool IsSetRule(ScoringRule r) { return r == ScoringRule::kSubset || r == ScoringRule::kPerOption; }

// The answer sheet import's question-number normalisation of a text that holds "-": head and
// tail padded to three characters, the tail part by part when it has two or three parts.
std::string PadQuestionNumber(std::string_view t) {
  // The caller must have found a "-" already; the head is what stands before the first one, and
  // later ones belong to the tail.
  const std::size_t dash = t.find('-');
  const std::string_view head = t.substr(0, dash);
  std::string tail(t.substr(dash + 1));
  std::vector<std::string_view> parts;
  // The parts are views into t, not into tail, so assigning tail below leaves them valid. "1-2-3"
  // gives the head "1" and the parts "2" and "3".
  for (std::string_view rest = t.substr(dash + 1);;) {
    const std::size_t e = rest.find('-');
    parts.push_back(rest.substr(0, e));
    if (e == std::string_view::npos) break;
    rest.remove_prefix(e + 1);
  }
  // A tail of one part, or of four or more, is left as it stands and padded as a whole in the
  // return statement: "3-2" takes that way to "003-002".
  if (parts.size() == 2) {
    tail = ZeroPad(parts[0], 3) + "-" + ZeroPad(parts[1], 3);
  } else if (parts.size() == 3) {
    tail = ZeroPad(parts[0], 3) + "-" + ZeroPad(parts[1], 3) + "-" + ZeroPad(parts[2], 3);
  }
  return ZeroPad(head, 3) + "-" + ZeroPad(tail, 3);
}

// The shortest fixed-point text that reads back as the same float ("0.5", "2").
std::string FloatText(float v) {
  // Fixed notation writes out all the zeros of a very large or very small float, hence far more
  // room than a score needs; the fallback is for a text that does not fit.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (res.ec != std::errc()) return FormatRealTrimmed(v);
  return std::string(buf, res.ptr);
}

// Walks the bits from A up, so the text is the same whatever order or case the letters were typed
// in: bits 0 and 2 give "AC".
std::string SetText(std::uint32_t set) {
  std::string out;
  for (int i = 0; i < 26; ++i)
    if (set >> i & 1u) out.push_back(static_cast<char>('A' + i));
  return out;
}

// Repeats and order vanish in the set: "bAb" gives bits 0 and 1, the value 3. The empty text is
// valid with set 0, so callers that need letters must test for 0 themselves.
inline std::uint32_t LetterSetOfText(std::string_view text, bool& valid) noexcept {
  std::uint32_t set = 0;
  valid = true;
  for (char c : text) {
    // Setting 0x20 folds A-Z onto a-z, and the unsigned subtraction makes bytes below 'a' wrap to
    // huge values, so one comparison rejects both sides: "1" wraps, "[" becomes 26.
    const unsigned t = (static_cast<unsigned char>(c) | 0x20u) - 'a';
    if (t >= 26u) {
      valid = false;
      return 0;
    }
    set |= 1u << t;
  }
  return set;
}

std::string RowPrefix(int row) { return std::string("评分规则第") + FormatInt(row) + "行"; }

std::string CellPrefix(int row, RuleColumn col) {
  return RowPrefix(row) + "“" + kRuleHeaders[static_cast<int>(col)] + "”：";
}

std::string Quoted(std::string_view t) { return "“" + std::string(t) + "”"; }

// The group number a rule row would name for this group text (digits, leading zeros gone);
// empty when the text is not a number.
std::string GroupNumberOf(std::string_view text) {
  // ResolveScoringRules passes the paper's group texts through here as ParseRuleTarget does the
  // sheet's, so "007" and "7" meet as the same map key.
  const std::string t = Trim(text);
  if (!AllDigits(t)) return std::string();
  const std::size_t nz = t.find_first_not_of('0');
  // A text of zeros alone keeps one of them, so group "000" is named "0" and not confused with the
  // empty result for a non-number.
  return nz == std::string::npos ? std::string("0") : t.substr(nz);
}

}  // namespace

// ---- the rules ------------------------------------------------------------------------

std::string_view RuleWord(ScoringRule rule) { return kRuleWords[static_cast<int>(rule)]; }

std::optional<ScoringRule> ParseRuleWord(std::string_view text) {
  const std::string t = Trim(text);
  // An empty cell counts as the default rule, so a row may give only a target and alternatives.
  if (t.empty()) return ScoringRule::kWhole;
  for (int i = 0; i < static_cast<int>(std::size(kRuleWords)); ++i)
    if (t == kRuleWords[i]) return static_cast<ScoringRule>(i);
  return std::nullopt;
}

std::optional<RuleTarget> ParseRuleTarget(std::string_view text) {
  // The full-width dash must become "-" before the tests below, since they use "-" alone to tell
  // an item from a group.
  std::string t = ReplaceAll(Trim(RemoveSpaces(text)), kFullWidthDash, "-");
  if (t.empty()) return std::nullopt;
  // The parts are not checked for digits here; a text that names no item of the paper is reported
  // in ResolveScoringRules, the first place where the paper is known.
  if (t.find('-') != std::string::npos) return RuleTarget{false, PadQuestionNumber(t)};
  if (!AllDigits(t)) return std::nullopt;
  return RuleTarget{true, GroupNumberOf(t)};
}

std::optional<float> ParsePartialScore(std::string_view text) {
  const std::string t = Trim(text);
  std::size_t digits = 0, points = 0;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  // "2", "2." and ".5" pass; a lone "." has no digit and "1.2.3" has two points. A sign has
  // already been turned away in the loop, so the result cannot be negative.
  if (digits == 0 || points > 1) return std::nullopt;
  return FloatValue(t);
}

// Works piece by piece between bars: "B||ca|b" gives the keys "B" and "AC", one empty piece, and a
// dropped duplicate, because pieces are compared after normalising.
std::vector<std::string> ParseAlternatives(std::string_view text, int* empty_pieces) {
  std::vector<std::string> keys;
  int empty = 0;
  const std::string all = ReplaceAll(text, kFullWidthBar, "|");
  // A blank cell means no alternatives at all; without this test it would count as one empty piece
  // and bring a warning on rows that never meant to list any.
  if (!Trim(all).empty()) {
    for (std::string_view rest = all;;) {
      const std::size_t bar = rest.find('|');
      std::string piece(rest.substr(0, bar));
      piece.erase(std::remove_if(piece.begin(), piece.end(), IsSpaceByte), piece.end());
      std::string key = NormaliseAnswer(piece);
      if (key.empty()) {
        ++empty;
      } else if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
        keys.push_back(std::move(key));
      }
      // The last piece is handled before the loop ends, so a trailing bar, as in "B|", counts as
      // one empty piece.
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
  }
  if (empty_pieces) *empty_pieces = empty;
  return keys;
}

bool RuleSheet::HasErrors() const {
  return std::any_of(issues.begin(), issues.end(), [](const RuleIssue& i) { return i.error; });
}

RuleSheet ParseScoringRules(std::span<const std::vector<std::string>> rows) {
  RuleSheet sheet;
  // The sheet column of each RuleColumn, -1 until its header is found. When a header text occurs
  // twice, the leftmost column wins.
  int col[kRuleColumnCount] = {-1, -1, -1, -1};
  if (!rows.empty()) {
    const std::vector<std::string>& head = rows[0];
    for (int h = 0; h < kRuleColumnCount; ++h) {
      for (std::size_t c = 0; c < head.size() && col[h] < 0; ++c)
        if (Trim(head[c]) == kRuleHeaders[h]) col[h] = static_cast<int>(c);
    }
  }
  // The loop runs to its end before the return, so all missing headers are reported together; a
  // sheet without rows reports all four.
  bool complete = true;
  for (int h = 0; h < kRuleColumnCount; ++h) {
    if (col[h] >= 0) continue;
    complete = false;
    sheet.issues.push_back({true, 1, RowPrefix(1) + "缺少表头" + Quoted(kRuleHeaders[h])});
  }
  if (!complete) return sheet;

  for (std::size_t r = 1; r < rows.size(); ++r) {
    // Messages count rows from 1 with the header as row 1, so rows[1] is reported as row 2.
    const int row = static_cast<int>(r) + 1;
    std::string cell[kRuleColumnCount];
    bool blank = true;
    for (int h = 0; h < kRuleColumnCount; ++h) {
      const auto c = static_cast<std::size_t>(col[h]);
      // A row may be shorter than the header row; the cells it lacks stay empty.
      if (c < rows[r].size()) cell[h] = Trim(rows[r][c]);
      blank = blank && cell[h].empty();
    }
    if (blank) continue;

    bool bad = false;
    // Marks the row as bad but lets the checks go on, so several faulty cells of one row are each
    // reported in one pass.
    auto error = [&](RuleColumn c, std::string text) {
      sheet.issues.push_back({true, row, CellPrefix(row, c) + std::move(text)});
      bad = true;
    };
    // Leaves bad alone: the row still becomes a rule, without the value that was ignored.
    auto warn = [&](RuleColumn c, std::string text) {
      sheet.issues.push_back({false, row, CellPrefix(row, c) + std::move(text)});
    };

    RuleRow rule_row;
    rule_row.row = row;
    const std::string& target_cell = cell[static_cast<int>(RuleColumn::kTarget)];
    if (const auto target = ParseRuleTarget(target_cell)) {
      rule_row.target = *target;
    } else if (target_cell.empty()) {
      error(RuleColumn::kTarget, "缺少题号");
    } else {
      error(RuleColumn::kTarget, Quoted(target_cell) + "不是题号（如 001-005 或 3-2）或大题号（如 1）");
    }

    const std::string& rule_cell = cell[static_cast<int>(RuleColumn::kRule)];
    const std::optional<ScoringRule> rule = ParseRuleWord(rule_cell);
    if (!rule) {
      error(RuleColumn::kRule, Quoted(rule_cell) + "不是评分规则，可用：全对、少选、每选项、送分、作废");
      // What the other cells mean depends on the rule.
      continue;
    }
    rule_row.rule = *rule;
    const std::string word(RuleWord(rule_row.rule));

    const std::string& partial_cell = cell[static_cast<int>(RuleColumn::kPartial)];
    if (IsSetRule(rule_row.rule)) {
      if (partial_cell.empty()) {
        error(RuleColumn::kPartial, word + "需要部分分");
      } else if (const auto partial = ParsePartialScore(partial_cell)) {
        rule_row.partial = *partial;
      } else {
        error(RuleColumn::kPartial, Quoted(partial_cell) + "不是不小于0的数");
      }
    } else if (!partial_cell.empty()) {
      warn(RuleColumn::kPartial, word + "不用部分分，已忽略");
    }

    const std::string& alt_cell = cell[static_cast<int>(RuleColumn::kAlternatives)];
    if (rule_row.rule == ScoringRule::kWhole) {
      int empty_pieces = 0;
      // The limit applies to distinct keys after normalising, so repeated ones do not count
      // towards it. The warning about empty pieces is left out when the row is dropped for having
      // too many.
      rule_row.alternatives = ParseAlternatives(alt_cell, &empty_pieces);
      if (rule_row.alternatives.size() > kMaxAlternatives) {
        error(RuleColumn::kAlternatives, "备选答案太多（最多" + FormatInt(kMaxAlternatives) + "个）");
      } else if (empty_pieces > 0) {
        warn(RuleColumn::kAlternatives, "有空的答案，已忽略");
      }
    } else if (!alt_cell.empty()) {
      warn(RuleColumn::kAlternatives, word + "不用备选答案，已忽略");
    }

    if (!bad) sheet.rules.rows.push_back(std::move(rule_row));
  }
  return sheet;
}

// Counterpart of ParseScoringRules: cells a rule does not use are written empty so that reading
// them back gives no warnings, and FloatText keeps the partial score exact.
std::vector<std::vector<std::string>> ScoringRuleSheetRows(const ScoringRules& rules) {
  std::vector<std::vector<std::string>> out;
  out.emplace_back(std::begin(kRuleHeaders), std::end(kRuleHeaders));
  for (const RuleRow& r : rules.rows) {
    std::string alternatives;
    for (const std::string& a : r.alternatives) alternatives += (alternatives.empty() ? "" : "|") + a;
    out.push_back({r.target.text, std::string(RuleWord(r.rule)), IsSetRule(r.rule) ? FloatText(r.partial) : "",
                   r.rule == ScoringRule::kWhole ? alternatives : ""});
  }
  return out;
}

// ---- rules of the paper's items -------------------------------------------------------

RuleResolution ResolveScoringRules(const ScoringRules& rules, std::span<const PaperItem> items) {
  RuleResolution out;
  // Every item starts as a default ItemRule, and only a row that wins and can apply replaces it.
  // An item that no row names therefore keeps row 0.
  out.items.resize(items.size());
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::unordered_map<std::string, std::size_t> by_key;
  // Per group number with objective items: the last row naming it.
  std::unordered_map<std::string, std::size_t> group_row;
  std::vector<std::string> group_of(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // emplace keeps the first entry, so if two items had the same key, a row naming it would reach
    // the first of them.
    by_key.emplace(items[i].key, i);
    if (!items[i].subjective) {
      // Subjective items keep an empty group_of, which is how a group row passes them by in the
      // second loop.
      group_of[i] = GroupNumberOf(items[i].group);
      // Entered with kNone before any rule is read, so that the next loop can tell a group without
      // a row yet from a group that the paper lacks.
      if (!group_of[i].empty()) group_row.emplace(group_of[i], kNone);
    }
  }

  // The winning row per item of each kind; a later row overwrites.
  std::vector<std::size_t> own(items.size(), kNone);
  // Rows are only assigned to items and groups here; whether they can apply is tested afterwards,
  // on the winners alone. A row that was overruled is thus never reported as unfit.
  for (std::size_t r = 0; r < rules.rows.size(); ++r) {
    const RuleRow& row = rules.rows[r];
    if (row.target.group) {
      const auto hit = group_row.find(row.target.text);
      if (hit == group_row.end()) {
        out.issues.push_back({false, row.row, RowPrefix(row.row) + "：大题" + row.target.text + "没有客观题，规则未用"});
        continue;
      }
      hit->second = r;
    } else {
      const auto hit = by_key.find(row.target.text);
      if (hit == by_key.end()) {
        out.issues.push_back({false, row.row, RowPrefix(row.row) + "：本卷没有题目" + row.target.text + "，规则未用"});
        continue;
      }
      own[hit->second] = r;
    }
  }

  for (std::size_t i = 0; i < items.size(); ++i) {
    std::size_t r = own[i];
    // The item's own row comes first, wherever it stands in the sheet. The find cannot miss,
    // because each non-empty group_of was entered in group_row above; its value may still be
    // kNone.
    if (r == kNone && !group_of[i].empty()) r = group_row.find(group_of[i])->second;
    if (r == kNone) continue;
    const RuleRow& row = rules.rows[r];
    const PaperItem& item = items[i];
    const std::string word(RuleWord(row.rule));
    std::string problem;
    // A subjective item takes a full-mark or voided rule, or the default rule without
    // alternatives; everything else becomes a problem text.
    if (item.subjective) {
      if (IsSetRule(row.rule)) {
        problem = "题目" + item.key + "是主观题，不能用" + word;
      } else if (!row.alternatives.empty()) {
        problem = "题目" + item.key + "是主观题，没有备选答案";
      }
    } else if (IsSetRule(row.rule)) {
      const std::optional<std::uint32_t> key = LetterSet(item.standard);
      if (!key || *key == 0) {
        // The negated comparison also catches a score that is not a number, which a plain "greater
        // than" would let through.
        problem = "题目" + item.key + "的标准答案" + Quoted(item.standard) + "不是字母A-Z，不能用" + word;
      } else if (!(row.partial <= item.score)) {
        problem = "部分分" + FloatText(row.partial) + "大于题目" + item.key + "的分值" + FloatText(item.score);
      }
    }
    // The item stays on the default and does not fall back to its group's row when its own row is
    // unfit. A group row can bring one issue per unfit item.
    if (!problem.empty()) {
      out.issues.push_back({true, row.row, RowPrefix(row.row) + "：" + problem + "，按全对评分"});
      continue;
    }
    ItemRule& rule = out.items[i];
    rule.rule = row.rule;
    rule.partial = IsSetRule(row.rule) ? row.partial : 0.0f;
    if (row.rule == ScoringRule::kWhole) rule.alternatives = row.alternatives;
    rule.row = row.row;
  }
  // The first loop reports in row order and the second in item order, so the two must be merged;
  // the stable sort keeps the issues of one row in the order they were found.
  std::stable_sort(out.issues.begin(), out.issues.end(),
                   [](const RuleIssue& a, const RuleIssue& b) { return a.row < b.row; });
  return out;
}

std::string DescribeItemRule(const ItemRule& rule) {
  switch (rule.rule) {
    case ScoringRule::kWhole: {
      if (rule.alternatives.empty()) return std::string();
      std::string out = "全对 备选答案 ";
      for (std::size_t i = 0; i < rule.alternatives.size(); ++i) out += (i ? "|" : "") + rule.alternatives[i];
      return out;
    }
    case ScoringRule::kSubset:
    case ScoringRule::kPerOption:
      return std::string(RuleWord(rule.rule)) + " 部分分 " + FloatText(rule.partial);
    case ScoringRule::kGiven:
    case ScoringRule::kVoided:
      break;
  }
  return std::string(RuleWord(rule.rule));
}

// ---- one answer -----------------------------------------------------------------------

std::optional<std::uint32_t> LetterSet(std::string_view text) {
  bool valid = true;
  const std::uint32_t set = LetterSetOfText(text, valid);
  if (!valid) return std::nullopt;
  return set;
}

void ItemScorer::AddWholeKey(std::string_view text) {
  const std::string folded = AsciiLower(text);
  // Score splits answers at the same length, so a key is only ever compared with answers on its
  // own side: a short answer never needs long_keys_, nor a long one short_keys_.
  if (folded.size() > CompactText::kInlineCapacity) {
    long_keys_.push_back(folded);
    return;
  }
  ShortKey key;
  key.bits = CompactText::InlineBits(folded);
  // Only letters get the 0x20 bit. For the key "a1" the mask covers byte 0 alone: "A1" becomes
  // "a1" and matches, while the digit must be equal as it is.
  for (std::size_t i = 0; i < folded.size(); ++i)
    if (folded[i] >= 'a' && folded[i] <= 'z') key.letters |= std::uint64_t{0x20} << (8 * i);
  short_keys_.push_back(key);
}

ItemScorer::ItemScorer(const ItemRule& rule, float score, std::string_view standard)
    : rule_(rule.rule), score_(score), partial_(rule.partial) {
  if (IsSetRule(rule_)) {
    const std::optional<std::uint32_t> key = LetterSet(standard);
    // The comparisons are false for a partial score that is not a number, so that case also falls
    // back. Passing them means that the score is not negative either.
    if (key && *key != 0 && partial_ >= 0.0f && partial_ <= score_) {
      key_set_ = *key;
    } else {
      rule_ = ScoringRule::kWhole;
    }
  }
  AddWholeKey(standard);
  // Tests the rule as given too: a set rule that fell back to whole-text matching compares with
  // the standard answer only.
  if (rule_ == ScoringRule::kWhole && rule.rule == ScoringRule::kWhole) {
    for (const std::string& a : rule.alternatives) AddWholeKey(a);
  }

  // The order matters: all slots start as wrong, the special ones are set over that, and the given
  // and voided rules then overwrite the whole table, so any slot will do for them.
  outcome_.fill({0.0f, AnswerClass::kWrong});
  outcome_[kEmptySlot] = {0.0f, AnswerClass::kEmpty};
  outcome_[kRightSlot] = {score_, AnswerClass::kRight};
  if (rule_ == ScoringRule::kGiven) outcome_.fill({score_, AnswerClass::kRight});
  if (rule_ == ScoringRule::kVoided) outcome_.fill({0.0f, AnswerClass::kVoided});
  if (IsSetRule(rule_)) {
    for (int n = 1; n <= 26; ++n) {
      // With a score of 4 and 1.5 per option, one letter earns 1.5, two earn 3 and three are
      // capped at 4, which the test below then classes as right.
      const float s = rule_ == ScoringRule::kSubset ? partial_ : std::min(score_, static_cast<float>(n) * partial_);
      // With S = 0 only the key itself is right.
      AnswerClass kind = AnswerClass::kWrong;
      if (s >= score_ && score_ != 0.0f) {
        kind = AnswerClass::kRight;
      } else if (s > 0.0f) {
        kind = AnswerClass::kPartial;
      }
      outcome_[static_cast<std::size_t>(n)] = {kind == AnswerClass::kWrong ? 0.0f : s, kind};
    }
  }
}

// Takes texts above the inline capacity, so the text is never empty here. It must choose the same
// slots as ScoreShort, or an answer's score would depend on its length.
AnswerScore ItemScorer::ScoreLong(std::string_view text) const noexcept {
  switch (rule_) {
    case ScoringRule::kGiven:
    case ScoringRule::kVoided:
      return outcome_[kEmptySlot];
    case ScoringRule::kWhole:
      for (const std::string& key : long_keys_)
        if (EqualsIgnoreAsciiCase(text, key)) return outcome_[kRightSlot];
      return outcome_[kWrongSlot];
    case ScoringRule::kSubset:
    case ScoringRule::kPerOption:
      break;
  }
  bool valid = true;
  const std::uint32_t set = LetterSetOfText(text, valid);
  // One letter outside the key makes the answer wrong, however many right ones stand beside it.
  if (!valid || (set & ~key_set_) != 0) return outcome_[kWrongSlot];
  if (set == key_set_) return outcome_[kRightSlot];
  // Counts distinct letters, not characters: "AAAABBBB" against the key ABC is the set AB and
  // lands in slot 2.
  return outcome_[static_cast<std::size_t>(std::popcount(set))];
}

// ---- the analyses ---------------------------------------------------------------------

float GroupShare::Share(ScoringRule rule, float score) const {
  // Guards the divisions by the group size. For a set rule, four students with a sum of 6 on an
  // item worth 2 give 6 / (4 x 2) = 0.75.
  if (count_ == 0) return 0.0f;
  const float n = static_cast<float>(count_);
  const float share =
      IsSetRule(rule) && score != 0.0f ? sum_ / (n * score) : static_cast<float>(right_) / n;
  return std::isfinite(share) ? share : 0.0f;
}

void KeyCheck::Add(std::string_view answer) {
  // Classes the answer with the item's own scorer. Under a set rule an incomplete answer that
  // earns full marks counts for the key, while one with partial credit is counted below among the
  // other answers.
  const AnswerScore a = scorer_.Score(answer);
  if (a.kind == AnswerClass::kRight) {
    ++key_count_;
    return;
  }
  if (a.kind == AnswerClass::kEmpty || a.kind == AnswerClass::kVoided) return;
  if (IsSetRule(scorer_.Rule())) {
    // "ba" and "AB" are counted together as "AB". An answer with some other character has no
    // letter set and falls through to be counted by its upper-case text.
    if (const auto set = LetterSet(answer)) {
      ++wrong_[SetText(*set)];
      return;
    }
  }
  ++wrong_[AsciiUpper(answer)];
}

KeySuspicion KeyCheck::Result() const {
  KeySuspicion out;
  out.key_count = key_count_;
  for (const auto& [answer, count] : wrong_) {
    // The map runs in text order and only a strictly larger count takes over, so the first text
    // wins a tie.
    if (count > out.answer_count) {
      out.answer = answer;
      out.answer_count = count;
    }
  }
  // Strictly more: a wrong answer given as often as the key raises no suspicion, and neither does
  // a group without answers.
  out.suspect = out.answer_count > key_count_;
  return out;
}

// ---- comparison after rescoring -------------------------------------------------------

namespace {

// A total text as a whole number of hundredths: exact for a plain decimal with at most two
// fraction digits ("%0.2f" texts), rounded as "%0.2f" rounds for a longer decimal; nullopt for
// a text that is not a decimal number (or too long to be a total).
std::string_view TrimmedView(std::string_view t) {
  while (!t.empty() && IsSpaceByte(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsSpaceByte(t.back())) t.remove_suffix(1);
  return t;
}

// Reads the digits as integers, so equal printed totals give equal values without float error:
// "1.5" and "1.50" are both 150, "-0.25" is -25.
std::optional<long long> Hundredths(std::string_view text) {
  const std::string_view t = TrimmedView(text);
  std::size_t i = 0;
  const bool negative = i < t.size() && t[i] == '-';
  if (negative || (i < t.size() && t[i] == '+')) ++i;
  long long whole = 0;
  std::size_t int_digits = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++int_digits) {
    // Fifteen digits times 100 stay far inside a long long; a sixteenth makes the text no total.
    if (int_digits >= 15) return std::nullopt;
    whole = whole * 10 + (t[i] - '0');
  }
  long long frac = 0;
  std::size_t frac_digits = 0;
  if (i < t.size() && t[i] == '.') {
    // Digits past the second are counted but not added, so the count can send the text to the
    // rounding step below.
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++frac_digits)
      if (frac_digits < 2) frac = frac * 10 + (t[i] - '0');
  }
  // Anything left over, as in "1e5" or "12 3", fails, and so does a text without a digit, such as
  // "", "-" or ".".
  if (i != t.size() || int_digits + frac_digits == 0) return std::nullopt;
  // The printed form has two fraction digits, so the call goes one level deep and no further.
  if (frac_digits > 2) return Hundredths(Fixed2(RealValue(t)));  // rare: not a printed total
  if (frac_digits == 1) frac *= 10;
  const long long h = whole * 100 + frac;
  return negative ? -h : h;
}

// Takes hundredths: -150 gives "-1.50" and 5 gives "+0.05". The sign is written separately, since
// -0.50 would lose it in the whole part.
std::string ChangeText(long long delta) {
  if (delta == 0) return "0.00";
  // Negating in unsigned arithmetic is defined for the most negative value too, where a signed
  // negation would overflow.
  const unsigned long long a = delta < 0 ? 0ull - static_cast<unsigned long long>(delta)
                                         : static_cast<unsigned long long>(delta);
  std::string out(delta < 0 ? "-" : "+");
  out += std::to_string(a / 100);
  out += '.';
  out += static_cast<char>('0' + a % 100 / 10);
  out += static_cast<char>('0' + a % 10);
  return out;
}

std::string RankText(int rank) { return rank > 0 ? FormatInt(rank) : std::string(); }

}  // namespace

RescoreComparison CompareRuns(std::span<const RunEntry> old_run, std::span<const RunEntry> new_run) {
  // Rescoring the same answer table gives the same numbers in the same order; then the k-th
  // student of a number is simply the one at the same place, and no table of numbers is needed
  // (that table's lookups dominate with a million students).
  bool same_order = old_run.size() == new_run.size();
  for (std::size_t i = 0; same_order && i < old_run.size(); ++i) same_order = old_run[i].number == new_run[i].number;
  // Otherwise per number the first old student not yet claimed; `later` chains the old
  // students with the same number in run order.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // The keys are views into old_run's strings, which stay in place for the whole call.
  std::unordered_map<std::string_view, std::size_t> unclaimed;
  std::vector<std::size_t> later;
  if (!same_order) {
    unclaimed.reserve(old_run.size());
    later.assign(old_run.size(), kNone);
    // Goes backwards so that each chain starts at the earliest student. For the numbers X, Y, X
    // the head of X is first 2, then 0 with later[0] = 2.
    for (std::size_t i = old_run.size(); i-- > 0;) {
      auto [it, fresh] = unclaimed.try_emplace(old_run[i].number, i);
      if (!fresh) {
        later[i] = it->second;
        it->second = i;
      }
    }
  }
  std::vector<bool> matched(old_run.size(), false);

  // The pairs by kind, as (old, new) indices; the rows are made once, in their final order.
  struct Pair {
    unsigned long long size;  // of the change, in hundredths
    std::size_t old_index, new_index;
  };
  std::vector<Pair> changed, unknown, unchanged;
  std::vector<std::size_t> added;
  for (std::size_t n = 0; n < new_run.size(); ++n) {
    std::size_t o = n;
    if (!same_order) {
      const auto hit = unclaimed.find(new_run[n].number);
      // kNone in a found entry means that the chain is used up: a third X in the new run, with two
      // in the old one, counts as added.
      if (hit == unclaimed.end() || hit->second == kNone) {
        added.push_back(n);
        continue;
      }
      o = hit->second;
      // Moves the head to the next old student of that number, so no old student is paired twice.
      hit->second = later[o];
    }
    matched[o] = true;
    const std::string& before = old_run[o].total;
    const std::string& now = new_run[n].total;
    const std::optional<long long> a = Hundredths(before), b = Hundredths(now);
    // Totals go by value when both are numbers. Otherwise the trimmed texts decide, and a
    // difference lands in unknown with size 0, which is never used for sorting.
    if (a && b) {
      const long long delta = *b - *a;
      const unsigned long long size = delta < 0 ? 0ull - static_cast<unsigned long long>(delta)
                                                : static_cast<unsigned long long>(delta);
      (delta == 0 ? unchanged : changed).push_back({size, o, n});
    } else {
      (TrimmedView(before) == TrimmedView(now) ? unchanged : unknown).push_back({0, o, n});
    }
  }
  // The pairs were collected in new-run order, and the stable sort keeps that order among changes
  // of equal size.
  std::stable_sort(changed.begin(), changed.end(), [](const Pair& x, const Pair& y) { return x.size > y.size; });

  RescoreComparison out;
  out.changed = static_cast<int>(changed.size() + unknown.size());
  out.added = static_cast<int>(added.size());
  // Each old student ends up in one row, paired or removed, and each added student brings one
  // more, so this is the final row count.
  out.rows.reserve(old_run.size() + added.size());
  auto pair_row = [&](const Pair& p, bool sized) {
    const RunEntry& before = old_run[p.old_index];
    const RunEntry& now = new_run[p.new_index];
    std::string change;
    // Both values must exist here: sized is true only for pairs whose two totals were read as
    // numbers.
    if (sized) change = ChangeText(*Hundredths(now.total) - *Hundredths(before.total));
    out.rows.push_back({now.number, before.total, now.total, std::move(change), RankText(before.rank),
                        RankText(now.rank)});
  };
  for (const Pair& p : changed) pair_row(p, true);
  for (const Pair& p : unknown) pair_row(p, false);
  for (std::size_t n : added)
    out.rows.push_back({new_run[n].number, "", new_run[n].total, "", "", RankText(new_run[n].rank)});
  // What was never matched in the old run is gone from the new one; the index loop keeps these
  // rows in old-run order.
  for (std::size_t i = 0; i < old_run.size(); ++i) {
    if (matched[i]) continue;
    ++out.removed;
    out.rows.push_back({old_run[i].number, old_run[i].total, "", "", RankText(old_run[i].rank), ""});
  }
  // An unchanged pair with texts that are no numbers has no size to print either.
  for (const Pair& p : unchanged)
    pair_row(p, Hundredths(old_run[p.old_index].total) && Hundredths(new_run[p.new_index].total));
  return out;
}

std::vector<std::vector<std::string>> RescoreTableRows(const RescoreComparison& comparison) {
  std::vector<std::vector<std::string>> out;
  // One row more than the comparison holds, for the headers.
  out.reserve(comparison.rows.size() + 1);
  out.emplace_back(std::begin(kRescoreHeaders), std::end(kRescoreHeaders));
  for (const RescoreRow& r : comparison.rows)
    out.push_back({r.number, r.old_total, r.new_total, r.change, r.old_rank, r.new_rank});
  return out;
}

}  // namespace vorn
