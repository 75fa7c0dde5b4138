/*
 * Turns the session's scoring rules into one rule per answer table column and adjusts the
 * histogram for voided items. ResolveColumnRules collects the item columns, has
 * ResolveScoringRules decide their rules and puts the results back at their column numbers. The
 * voided score it sums on the way is what HistogramWithoutVoided later takes off the paper total.
 */
#include "exam/item_rules.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "exam/answer_table.h"

namespace vorn {

// The fallback is static so that the returned reference stays valid after the call.
const ItemRule& ColumnRules::Of(int col) const {
  static const ItemRule kDefault;
  return col >= 0 && static_cast<std::size_t>(col) < columns.size() ? columns[static_cast<std::size_t>(col)]
                                                                     : kDefault;
}

ColumnRules ResolveColumnRules(const GridTable& answers, const ScoringRules& rules) {
  ColumnRules out;
  if (rules.Empty()) return out;
  std::vector<PaperItem> items;
  // Runs parallel to `items`: entry i is the table column item i came from.
  std::vector<int> item_columns;
  for (int c = 1; c < answers.GetColumnCount(); ++c) {
    const int kind = ItemKindOf(answers, c);
    if (kind == kNoItemKind) continue;
    PaperItem item;
    item.key = std::string(answers.ItemTextView(kAnswerKeyRow, c));
    // The key's first part is the group ("001-005" is in group 001).
    item.group = item.key.substr(0, item.key.find('-'));
    item.subjective = kind == kSubjectiveKind;
    item.score = FloatValue(ScoreValueText(answers, c));
    if (!item.subjective) item.standard = std::string(StandardAnswerText(answers, c));
    items.push_back(std::move(item));
    item_columns.push_back(c);
  }
  RuleResolution resolution = ResolveScoringRules(rules, items);
  // Sized to the whole table, so Of can index by column number and columns without an item keep
  // the default rule.
  out.columns.resize(static_cast<std::size_t>(std::max(answers.GetColumnCount(), 0)));
  for (std::size_t i = 0; i < item_columns.size() && i < resolution.items.size(); ++i) {
    // The rule is tested before the next statement moves it out.
    if (resolution.items[i].rule == ScoringRule::kVoided) out.voided_score = out.voided_score + items[i].score;
    out.columns[static_cast<std::size_t>(item_columns[i])] = std::move(resolution.items[i]);
  }
  out.issues = std::move(resolution.issues);
  return out;
}

HistogramSettings HistogramWithoutVoided(const PaperDefinition& definition, const ColumnRules& rules) {
  HistogramSettings h = definition.GetHistogramSettings();
  if (rules.voided_score == 0.0f) return h;
  const PaperSettings& s = definition.Settings();
  const double total = RealValue(s.paper_total) - static_cast<double>(rules.voided_score);
  // Nothing left of the paper: the histogram takes its defaults, as for a paper without items.
  if (!(total > 0)) return HistogramSettings();
  h.paper_total = total;
  const long long a = static_cast<long long>(std::trunc(h.paper_total));
  const long long b = IntValue(s.pass_line);
  const long long c = IntValue(s.histogram_interval);
  const long long count = c <= 0 ? 0 : (a + c - b - 1) / c;
  if (count > 0) h.segment_count = static_cast<double>(count);
  return h;
}

}  // namespace vorn
