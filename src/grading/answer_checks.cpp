#include "grading/answer_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "common/thread_pool.h"
#include "exam/answer_table.h"
#include "exam/paper_definition.h"

namespace vorn {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a text that is a decimal number through and through (sign, digits, point,
// exponent; white space around it), else nothing: "7.5" and " 8 " are scores, "8分" is not.
std::optional<double> WholeNumber(std::string_view text) {
  const std::string t = Trim(text);
  std::size_t i = 0, digits = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  }
  if (digits > 0 && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    const std::size_t exponent = j;
    while (j < t.size() && IsDigit(t[j])) ++j;
    if (j > exponent) i = j;
  }
  if (digits == 0 || i != t.size()) return std::nullopt;
  const double v = RealValue(t);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<AnswerProblem> SubjectiveProblem(const std::optional<double>& v, double maximum) {
  if (!v) return AnswerProblem::kNotANumber;
  if (*v < 0) return AnswerProblem::kNegative;
  if (*v > maximum) return AnswerProblem::kAboveMaximum;
  return std::nullopt;
}

std::optional<AnswerProblem> ObjectiveProblem(std::string_view text, int options) {
  bool beyond = false;
  for (char c : text) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper < 'A' || upper > 'Z') return AnswerProblem::kNotALetter;
    if (upper - 'A' >= options) beyond = true;
  }
  if (beyond) return AnswerProblem::kBeyondOptions;
  return std::nullopt;
}

// The values of the short subjective texts met, by the cell's eight bytes: a sheet of 65,535
// students holds few distinct scores, and reading one as a number is most of the check.
class NumberMemo {
 public:
  std::optional<double> Value(const CompactText& cell) {
    if (!cell.IsInline()) return WholeNumber(cell.View());
    const std::uint64_t bits = cell.Bits();
    std::size_t at = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 54);
    for (std::size_t probe = 0; probe < kSlots; ++probe, at = (at + 1) & (kSlots - 1)) {
      Slot& slot = slots_[at];
      if (slot.used && slot.bits == bits) return slot.value;
      if (!slot.used) {
        if (filled_ * 2 >= kSlots) break;
        slot = Slot{bits, WholeNumber(cell.View()), true};
        ++filled_;
        return slot.value;
      }
    }
    return WholeNumber(cell.View());
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  struct Slot {
    std::uint64_t bits = 0;
    std::optional<double> value;
    bool used = false;
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
  std::size_t filled_ = 0;
};

// At most 20 code points of a cell, so that a pasted paragraph keeps the list readable.
std::string Shown(std::string_view text) {
  std::size_t i = 0, points = 0;
  while (i < text.size() && points < 20) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++points;
  }
  std::string out = "\"" + std::string(text.substr(0, i));
  if (i < text.size()) out += "…";
  return out + "\"";
}

}  // namespace

ImpossibleAnswers FindImpossibleAnswers(const GridTable& answers, std::size_t keep) {
  ImpossibleAnswers found;
  struct Column {
    int col;
    bool objective;
    double maximum;
    int options;
  };
  std::vector<Column> columns;
  for (int c = 1; c < answers.GetColumnCount(); ++c) {
    if (answers.ItemTextView(kAnswerKeyRow, c).empty()) continue;  // a sheet column of no item
    const bool objective = ItemKindOf(answers, c) == kObjectiveKind;
    int options = OptionCountOf(answers, c);
    if (options <= 0 || options > kMaxOptions) options = kMaxOptions;
    columns.push_back({c, objective, RealValue(ScoreValueText(answers, c)), options});
  }
  // Ranges of students side by side, each keeping its own first `keep` cells; joined in
  // range order they are the first cells row by row, whatever the thread count.
  constexpr std::size_t kRange = 2048;
  const std::size_t students =
      static_cast<std::size_t>(std::max(0, answers.GetRowCount() - kAnswerHeaderRows));
  std::vector<ImpossibleAnswers> ranges(ChunkCount(students, kRange));
  ParallelFor(students, kRange, [&](std::size_t begin, std::size_t end, std::size_t range) {
    ImpossibleAnswers& part = ranges[range];
    NumberMemo memo;
    for (std::size_t s = begin; s < end; ++s) {
      const int r = kAnswerHeaderRows + static_cast<int>(s);
      const std::span<const CompactText> cells = answers.RowTexts(r);
      for (const Column& c : columns) {
        const CompactText& cell = cells[static_cast<std::size_t>(c.col)];
        if (cell.Empty()) continue;
        const std::string_view text = cell.View();
        const std::optional<AnswerProblem> problem =
            c.objective ? ObjectiveProblem(text, c.options) : SubjectiveProblem(memo.Value(cell), c.maximum);
        if (!problem) continue;
        ++part.count;
        if (part.first.size() >= keep) continue;
        ImpossibleAnswer a;
        a.row = r;
        a.col = c.col;
        a.student = answers.GetItemText(r, 0);
        a.key = answers.GetItemText(kAnswerKeyRow, c.col);
        a.text = std::string(text);
        a.limit = c.objective ? FormatInt(c.options) : std::string(ScoreValueText(answers, c.col));
        a.problem = *problem;
        part.first.push_back(std::move(a));
      }
    }
  });
  for (ImpossibleAnswers& part : ranges) {
    found.count += part.count;
    for (ImpossibleAnswer& a : part.first) {
      if (found.first.size() >= keep) break;
      found.first.push_back(std::move(a));
    }
  }
  return found;
}

std::string DescribeImpossibleAnswer(const ImpossibleAnswer& a) {
  std::string what;
  switch (a.problem) {
    case AnswerProblem::kAboveMaximum: what = "得分 " + Shown(a.text) + " 高于满分 " + a.limit; break;
    case AnswerProblem::kNegative: what = "得分 " + Shown(a.text) + " 是负数，按 0 分计"; break;
    case AnswerProblem::kNotANumber: what = "得分 " + Shown(a.text) + " 不是数字，按 0 分计"; break;
    case AnswerProblem::kBeyondOptions: what = "答案 " + Shown(a.text) + " 超出 " + a.limit + " 个选项"; break;
    case AnswerProblem::kNotALetter: what = "答案 " + Shown(a.text) + " 含选项字母以外的字符"; break;
  }
  return a.student + " " + a.key + ": " + what;
}

}  // namespace vorn
