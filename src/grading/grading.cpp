#include "grading/grading.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "common/colours.h"
#include "common/text.h"
#include "grading/answer_table.h"
#include "grading/score_fields.h"

namespace vorn {
namespace {

struct ItemColumn {
  int col;
  bool objective;
  float score;            // objective: the score value earned by a right answer
  double limit;           // subjective: the item's score value
  std::string standard;    // objective: the standard answer, A-Z folded to a-z
};

// A subjective cell read as "%0.2f" reads it: its numeric value, the six-character field and
// the field's own numeric value.
struct SubjectiveCell {
  double value;
  double field_value;
};

// Most typed scores are plain decimals ("7", "7.5", "12.25"). For those the field can be made
// from the digits without formatting a double: the double nearest to a decimal with at most
// two fraction digits prints back under "%0.2f" as that same decimal, and hundredths / 100.0
// is that nearest double. Anything else (signs, exponents, blanks, more digits) goes the long
// way through RealValue and the printf rounding.
bool FastSubjectiveCell(std::string_view t, std::string& text, SubjectiveCell& out) {
  std::uint64_t whole = 0;
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    if (++int_digits > 12) return false;
    whole = whole * 10 + static_cast<unsigned>(t[i] - '0');
    ++i;
  }
  unsigned frac = 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      if (++frac_digits > 2) return false;
      frac = frac * 10 + static_cast<unsigned>(t[i] - '0');
      ++i;
    }
  }
  if (i != t.size()) return false;
  if (int_digits + frac_digits == 0 && !t.empty()) return false;  // "." alone
  if (frac_digits == 1) frac *= 10;
  const std::uint64_t hundredths = whole * 100 + frac;
  char buf[24];
  char* p = buf + sizeof buf;
  *--p = static_cast<char>('0' + frac % 10);
  *--p = static_cast<char>('0' + frac / 10);
  *--p = '.';
  std::uint64_t w = whole;
  do {
    *--p = static_cast<char>('0' + w % 10);
    w /= 10;
  } while (w != 0);
  while (buf + sizeof buf - p < 6) *--p = '0';
  text.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
  out.value = static_cast<double>(hundredths) / 100.0;
  out.field_value = out.value;
  return true;
}

SubjectiveCell ReadSubjectiveCell(std::string_view t, std::string& text) {
  SubjectiveCell cell{};
  if (FastSubjectiveCell(t, text, cell)) return cell;
  cell.value = RealValue(t);
  const std::size_t start = text.size();
  AppendScoreField(text, cell.value);
  cell.field_value = ScoreFieldValue(std::string_view(text).substr(start));
  return cell;
}

// A-Z folded to a-z, every other byte kept.
std::string FoldedAnswer(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The answer comparison against a folded standard answer. It runs once per objective cell on
// answers that are right or wrong at random, so it avoids data-dependent branches: the loop
// count is the standard answer's length, the same for every student of a column.
inline bool SameAnswer(std::string_view answer, std::string_view folded_key) {
  static const char kNothing = 0;
  const char* p = answer.empty() ? &kNothing : answer.data();
  const std::size_t n = answer.size();
  unsigned diff = static_cast<unsigned>(n != folded_key.size());
  for (std::size_t i = 0; i < folded_key.size(); ++i) {
    unsigned x = static_cast<unsigned char>(p[i < n ? i : 0]);
    x |= static_cast<unsigned>(x - 'A' < 26u) << 5;
    diff |= x ^ static_cast<unsigned char>(folded_key[i]);
  }
  return diff == 0;
}

// The integer part of a score value, held in an int.
int TruncatedToInt(double m) {
  if (!(m < static_cast<double>(INT_MAX))) return INT_MAX;
  if (m <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(std::trunc(m));
}

// Sort key of a total: NaN (a nonsense score text) sorts with the highest totals so that the
// order stays a strict weak ordering.
float SortKey(float t) { return std::isnan(t) ? INFINITY : t; }

std::string Share(float part, float total) {
  if (total == 0.0f) return "0.00%";
  const float share = part * 100.0f / total;
  return Percent2(std::isfinite(share) ? share : 0.0f);
}

}  // namespace

GradingResult MarkStudents(GridTable& answers, GridTable* score_table) {
  GradingResult result;
  const int rows = answers.GetRowCount();
  const int cols = answers.GetColumnCount();

  // Header values are parsed once per column, not once per cell.
  std::vector<ItemColumn> items;
  int objective_count = 0;
  for (int c = 1; c < cols; ++c) {
    const int kind = ItemKindOf(answers, c);
    if (kind != kObjectiveKind && kind != kSubjectiveKind) continue;
    ItemColumn item{c, kind == kObjectiveKind, 0.0f, 0.0, std::string()};
    if (item.objective) {
      item.score = FloatValue(ScoreValueText(answers, c));
      item.standard = FoldedAnswer(StandardAnswerText(answers, c));
      ++objective_count;
    } else {
      item.limit = RealValue(ScoreValueText(answers, c));
    }
    items.push_back(item);
  }

  const int students = std::max(0, rows - kAnswerHeaderRows);
  if (score_table) score_table->DeleteNonFixedRows();
  if (students == 0) return result;

  result.objective_columns = objective_count;
  for (const ItemColumn& item : items) {
    if (!item.objective && item.limit > result.largest_score_value) {
      result.largest_score_value = TruncatedToInt(item.limit);
    }
  }
  const std::size_t subjective_count = items.size() - static_cast<std::size_t>(objective_count);

  int first_score_row = 0;
  if (score_table) {
    first_score_row = score_table->GetRowCount();
    score_table->SetRowCount(first_score_row + students);
  }

  std::vector<float> totals(static_cast<std::size_t>(students));
  std::vector<std::string> patterns(static_cast<std::size_t>(students));
  std::vector<std::string> score_texts(static_cast<std::size_t>(students));

  for (int s = 0; s < students; ++s) {
    const int r = kAnswerHeaderRows + s;
    float objective = 0.0f, subjective = 0.0f;
    std::string& pattern = patterns[static_cast<std::size_t>(s)];
    std::string& text = score_texts[static_cast<std::size_t>(s)];
    pattern.resize(static_cast<std::size_t>(objective_count));
    text.reserve(subjective_count * 6);
    std::size_t k = 0;
    for (const ItemColumn& item : items) {
      const std::string_view cell = answers.ItemTextView(r, item.col);
      if (item.objective) {
        const bool right = SameAnswer(cell, item.standard);
        static constexpr Colour kTextColour[2] = {kDarkRed, kDefaultColour};
        const Colour want = kTextColour[right];
        if (answers.GetItemFgColour(r, item.col) != want) answers.SetItemFgColour(r, item.col, want);
        // Adding 0 leaves a float sum unchanged, so the sum needs no branch either.
        const float earned[2] = {0.0f, item.score};
        objective = objective + earned[right];
        pattern[k++] = static_cast<char>('0' + right);
      } else {
        const SubjectiveCell v = ReadSubjectiveCell(cell, text);
        const bool over = v.value > item.limit;
        if (over) result.over_limit = true;
        const Colour want = over ? kDarkRed : kDefaultColour;
        if (answers.GetItemBkColour(r, item.col) != want) answers.SetItemBkColour(r, item.col, want);
        subjective = subjective + static_cast<float>(v.field_value);
      }
    }
    const float total = subjective + objective;
    totals[static_cast<std::size_t>(s)] = total;
    if (score_table) {
      const int row = first_score_row + s;
      score_table->SetItemText(row, kScoreNumberCol, answers.ItemTextView(r, 0));
      score_table->SetItemText(row, kScoreObjectiveCol, Fixed2(objective));
      score_table->SetItemText(row, kScoreObjShareCol, Share(objective, total));
      score_table->SetItemText(row, kScoreSubjectiveCol, Fixed2(subjective));
      score_table->SetItemText(row, kScoreSubjShareCol, Share(subjective, total));
      score_table->SetItemText(row, kScoreTotalCol, Fixed2(total));
    }
  }

  // One stable sort gives the ordered multi-maps: ascending total, ties in row order.
  std::vector<std::uint32_t> order(static_cast<std::size_t>(students));
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return SortKey(totals[a]) < SortKey(totals[b]);
  });
  result.objective_patterns.reserve(order.size());
  result.subjective_scores.reserve(order.size());
  for (std::uint32_t i : order) {
    result.objective_patterns.emplace_back(totals[i], std::move(patterns[i]));
    result.subjective_scores.emplace_back(totals[i], std::move(score_texts[i]));
  }
  return result;
}

}  // namespace vorn
