#include "grading/answer_checks.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "common/text.h"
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

std::optional<AnswerProblem> SubjectiveProblem(std::string_view text, double maximum) {
  if (text.empty()) return std::nullopt;
  const std::optional<double> v = WholeNumber(text);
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

ImpossibleAnswers FindImpossibleAnswers(const GridTable& answers, std::size_t keep, std::vector<CellId>* cells) {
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
  for (int r = kAnswerHeaderRows; r < answers.GetRowCount(); ++r) {
    for (const Column& c : columns) {
      const std::string_view text = answers.ItemTextView(r, c.col);
      if (text.empty()) continue;
      const std::optional<AnswerProblem> problem =
          c.objective ? ObjectiveProblem(text, c.options) : SubjectiveProblem(text, c.maximum);
      if (!problem) continue;
      ++found.count;
      if (cells) cells->push_back({r, c.col});
      if (found.first.size() >= keep) continue;
      ImpossibleAnswer a;
      a.row = r;
      a.col = c.col;
      a.student = answers.GetItemText(r, 0);
      a.key = answers.GetItemText(kAnswerKeyRow, c.col);
      a.text = std::string(text);
      a.limit = c.objective ? FormatInt(c.options) : std::string(ScoreValueText(answers, c.col));
      a.problem = *problem;
      found.first.push_back(std::move(a));
    }
  }
  return found;
}

std::optional<AnswerProblem> CheckAnswerCell(const GridTable& answers, int col, std::string_view text) {
  if (text.empty() || col < 1 || col >= answers.GetColumnCount()) return std::nullopt;
  if (answers.ItemTextView(kAnswerKeyRow, col).empty()) return std::nullopt;
  if (ItemKindOf(answers, col) == kObjectiveKind) {
    int options = OptionCountOf(answers, col);
    if (options <= 0 || options > kMaxOptions) options = kMaxOptions;
    return ObjectiveProblem(text, options);
  }
  return SubjectiveProblem(text, RealValue(ScoreValueText(answers, col)));
}

std::string NormaliseTypedAnswer(std::string_view text) {
  const bool letters = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  return letters ? NormaliseAnswer(text) : AsciiUpper(text);
}

bool StandardAnswerFits(std::string_view answer, int options) {
  return std::all_of(answer.begin(), answer.end(), [options](char c) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return upper >= 'A' && upper <= 'Z' && upper - 'A' < options;
  });
}

namespace {

std::string KeyTooWide(std::string_view answer, int options) {
  return "的标准答案 " + Shown(answer) + " 超出 " + FormatInt(std::max(options, 0)) + " 个选项, 请先在考试设置中改正";
}

}  // namespace

std::optional<std::string> InvalidStandardAnswerText(const GridTable& objective_items) {
  for (int r = 1; r < objective_items.GetRowCount(); ++r) {
    const std::string_view answer = objective_items.ItemTextView(r, kObjAnswerCol);
    const int options = IntValue(objective_items.ItemTextView(r, kObjOptionsCol));
    if (StandardAnswerFits(answer, options)) continue;
    return "客观题第 " + FormatInt(r) + " 行 (小题 " + ItemKeyOfRow(objective_items, r) + ") " +
           KeyTooWide(answer, options);
  }
  return std::nullopt;
}

std::optional<std::string> InvalidKeyInAnswerTable(const GridTable& answers) {
  if (answers.GetRowCount() < kAnswerHeaderRows) return std::nullopt;
  for (int c = 1; c < answers.GetColumnCount(); ++c) {
    if (answers.ItemTextView(kAnswerKeyRow, c).empty() || ItemKindOf(answers, c) != kObjectiveKind) continue;
    const std::string_view answer = StandardAnswerText(answers, c);
    const int options = OptionCountOf(answers, c);
    if (StandardAnswerFits(answer, options)) continue;
    return "小题 " + answers.GetItemText(kAnswerKeyRow, c) + " " + KeyTooWide(answer, options);
  }
  return std::nullopt;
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
