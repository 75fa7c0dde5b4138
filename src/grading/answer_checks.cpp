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
#include "exam/scoring_rules.h"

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

std::optional<AnswerProblem> SubjectiveProblem(std::string_view text, double maximum) {
  return SubjectiveProblem(WholeNumber(text), maximum);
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

// A short score of digits with at most one point, from a cell's inline bytes; nullopt for any
// other text (which the full check then reads).
std::optional<double> PlainScore(std::uint64_t bits) {
  const unsigned len = static_cast<unsigned>(bits >> 56);
  long long whole = 0, fraction = 0, scale = 1;
  bool point = false, digit = false;
  for (unsigned i = 0; i < len; ++i) {
    const char ch = static_cast<char>((bits >> (8 * i)) & 0xFFu);
    if (ch == '.' && !point) {
      point = true;
    } else if (ch >= '0' && ch <= '9') {
      digit = true;
      if (point) {
        fraction = fraction * 10 + (ch - '0');
        scale *= 10;
      } else {
        whole = whole * 10 + (ch - '0');
      }
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  if (scale == 1) return static_cast<double>(whole);
  // Seven digits at most: near the text's value, not always its correctly rounded double.
  return static_cast<double>(whole) + static_cast<double>(fraction) / static_cast<double>(scale);
}

// Whether a short answer (1 to 7 bytes, inline in `bits`) is option letters only, either case,
// in a few operations on all its bytes at once. Each byte is folded to lower case with 0x20;
// a byte below 0x80 then has its top bit set by adding 0x80 - 'a' when it is 'a' or more, and
// by adding `past_options` (0x80 - 'a' - options) when it is past the last option letter. No
// sum carries into the next byte. Bytes of 0x80 and more (no letters) are told apart first.
bool FitsOptions(std::uint64_t bits, std::uint64_t past_options) {
  constexpr std::uint64_t kBytes = 0x00FFFFFFFFFFFFFFull, kTop = 0x0080808080808080ull;
  constexpr std::uint64_t kFold = 0x0020202020202020ull, kFromA = 0x001F1F1F1F1F1F1Full;
  const unsigned len = static_cast<unsigned>(bits >> 56);
  const std::uint64_t in = kBytes >> (8 * (7 - len));
  const std::uint64_t x = bits & in;
  if ((x & kTop) != 0) return false;
  const std::uint64_t lower = x | (kFold & in);
  return ((~(lower + kFromA) | (lower + past_options)) & kTop & in) == 0;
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

AnswerChecker::AnswerChecker(const GridTable& answers) {
  for (int c = 1; c < answers.GetColumnCount(); ++c) {
    if (answers.ItemTextView(kAnswerKeyRow, c).empty()) continue;  // a sheet column of no item
    const bool objective = ItemKindOf(answers, c) == kObjectiveKind;
    int options = OptionCountOf(answers, c);
    if (options <= 0 || options > kMaxOptions) options = kMaxOptions;
    const double maximum = RealValue(ScoreValueText(answers, c));
    const std::uint64_t past_options = 0x0001010101010101ull * static_cast<std::uint64_t>(0x80 - 'a' - options);
    const auto place = static_cast<std::uint32_t>(columns_.size());
    if (objective)
      objective_.push_back({static_cast<std::uint32_t>(c), place, past_options});
    else
      subjective_.push_back(place);
    columns_.push_back({c, objective, maximum, options, maximum - 1e-9 * std::max(1.0, std::fabs(maximum))});
  }
}

void AnswerChecker::CheckRow(int row, std::span<const CompactText> texts, std::vector<Hit>& hits) const {
  // The common cells, short answers of option letters and short plain scores, are settled from
  // their inline bytes without a call; each kind of column in a loop of its own.
  const std::size_t first = hits.size();
  auto full_check = [&](std::uint32_t k, const CompactText& cell) {
    const Column& c = columns_[k];
    const std::string_view text = cell.View();
    if (text.empty()) return;
    const std::optional<AnswerProblem> problem =
        c.objective ? ObjectiveProblem(text, c.options) : SubjectiveProblem(text, c.maximum);
    if (problem) hits.push_back({row, c.col, k, *problem});
  };
  for (const ObjectiveColumn& o : objective_) {
    if (o.col >= texts.size()) break;
    const CompactText& cell = texts[o.col];
    const std::uint64_t bits = cell.Bits();
    if (bits == 0 || (cell.IsInline() && FitsOptions(bits, o.past_options))) continue;
    full_check(o.column, cell);
  }
  const std::size_t objective_hits = hits.size();
  for (const std::uint32_t k : subjective_) {
    const Column& c = columns_[k];
    if (static_cast<std::size_t>(c.col) >= texts.size()) break;
    const CompactText& cell = texts[static_cast<std::size_t>(c.col)];
    const std::uint64_t bits = cell.Bits();
    if (bits == 0) continue;
    if (cell.IsInline()) {
      if (const std::optional<double> v = PlainScore(bits); v && *v < c.clearly_below) continue;
    }
    full_check(k, cell);
  }
  // The row's cells in column order, as one walk over its columns meets them.
  if (objective_hits != first && objective_hits != hits.size())
    std::inplace_merge(hits.begin() + static_cast<std::ptrdiff_t>(first),
                       hits.begin() + static_cast<std::ptrdiff_t>(objective_hits), hits.end(),
                       [](const Hit& a, const Hit& b) { return a.col < b.col; });
}

ImpossibleAnswers AnswerChecker::Describe(const GridTable& answers, std::span<const std::vector<Hit>> parts,
                                          std::span<const int> first_rows, std::size_t keep,
                                          std::vector<CellId>* cells) const {
  ImpossibleAnswers found;
  for (const std::vector<Hit>& part : parts) found.count += part.size();
  if (cells) cells->reserve(cells->size() + found.count);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const int offset = p < first_rows.size() ? first_rows[p] : 0;
    for (const Hit& h : parts[p]) {
      const int row = h.row + offset;
      if (cells) cells->push_back({row, h.col});
      if (found.first.size() >= keep) continue;
      const Column& c = columns_[h.column];
      ImpossibleAnswer a;
      a.row = row;
      a.col = h.col;
      a.student = answers.GetItemText(row, 0);
      a.key = answers.GetItemText(kAnswerKeyRow, h.col);
      a.text = std::string(answers.ItemTextView(row, h.col));
      a.limit = c.objective ? FormatInt(c.options) : std::string(ScoreValueText(answers, h.col));
      a.problem = h.problem;
      found.first.push_back(std::move(a));
    }
  }
  return found;
}

ImpossibleAnswers FindImpossibleAnswers(const GridTable& answers, std::size_t keep, std::vector<CellId>* cells) {
  const AnswerChecker checker(answers);
  // 统计 runs this over every cell before it marks, so rows are walked by the core's threads.
  // The chunks are merged in order: row by row, column by column, whatever the thread count.
  constexpr std::size_t kRowsPerChunk = 2048;
  const std::size_t students =
      static_cast<std::size_t>(std::max(answers.GetRowCount() - kAnswerHeaderRows, 0));
  std::vector<std::vector<AnswerChecker::Hit>> hits(ChunkCount(students, kRowsPerChunk));
  ParallelFor(students, kRowsPerChunk, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
    for (std::size_t s = begin; s < end; ++s) {
      const int r = kAnswerHeaderRows + static_cast<int>(s);
      checker.CheckRow(r, answers.RowTexts(r), hits[chunk]);
    }
  });
  return checker.Describe(answers, hits, {}, keep, cells);
}

void ImpossibleAnswerCollector::OnStudentRow(std::size_t block, std::size_t index,
                                             std::span<const CompactText> cells) {
  if (block < hits_.size()) checker_.CheckRow(static_cast<int>(index), cells, hits_[block]);
}

std::optional<ImpossibleAnswers> ImpossibleAnswerCollector::Result(const GridTable& answers,
                                                                   const AnswerSheetLoad& load, std::size_t keep,
                                                                   std::vector<CellId>* cells) const {
  if (!load.status.ok() || load.out_of_memory || load.block_first_rows.size() != hits_.size()) return std::nullopt;
  if (AnswerChecker(answers).columns_ != checker_.columns_) return std::nullopt;
  return checker_.Describe(answers, hits_, load.block_first_rows, keep, cells);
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
  // Spaces go, as they do from the cells of an imported sheet: "a c" was meant as AC.
  const std::string t = RemoveSpaces(text);
  const bool letters = !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  return letters ? NormaliseAnswer(t) : AsciiUpper(t);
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
