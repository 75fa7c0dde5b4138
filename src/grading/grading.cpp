#include "grading/grading.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/radix_order.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "exam/answer_table.h"
#include "exam/scoring_rules.h"
#include "grading/score_fields.h"

namespace vorn {
namespace {

struct SubjectiveColumn {
  std::size_t col;
  double limit;  // the item's score value
  // Under 送分 or 作废 every student's cell reads as this text (the maximum, or 0).
  bool fixed = false;
  bool voided = false;
  CompactText fixed_text;
};

// A subjective cell read as "%0.2f" reads it: its numeric value, the six-character field and
// the field's own numeric value.
struct SubjectiveCell {
  double value;
  double field_value;
  long long whole;  // value truncated toward zero; -1 for values <= -1, huge or not a number
};

long long WholePart(double value) {
  return value > -1.0 && value < 9.0e18 ? static_cast<long long>(value) : -1;
}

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
  out.whole = static_cast<long long>(whole);
  return true;
}

SubjectiveCell ReadSubjectiveCell(std::string_view t, std::string& text) {
  SubjectiveCell cell{};
  if (FastSubjectiveCell(t, text, cell)) return cell;
  cell.value = RealValue(t);
  // A negative score counts 0 in the sums, the segments and the analyses alike; it is reported
  // with the other answers that cannot be right (grading/answer_checks.h).
  if (cell.value < 0) cell.value = 0.0;
  const std::size_t start = text.size();
  AppendScoreField(text, cell.value);
  cell.field_value = ScoreFieldValue(std::string_view(text).substr(start));
  cell.whole = WholePart(cell.value);
  return cell;
}

// A-Z folded to a-z, every other byte kept.
std::string FoldedAnswer(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The answer comparison against a folded standard answer of any length (the marking loop
// compares answers of up to 7 bytes through FoldBits). Right and wrong come at random, so it
// avoids data-dependent branches: the loop count is the standard answer's length.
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

// An objective column as the marking loop reads it. The folded standard answer `key` (its
// CompactText bits) has 0x20 in `letters` wherever it has a letter a-z: a cell is right
// exactly when (bits | letters) == key, because a byte b | 0x20 equals a letter only for
// that letter and its capital, and everywhere else the bytes must be equal (the folded key
// holds no capitals, and its length byte is part of the bits). A standard answer too long for
// 8 bytes has a key that no cell has, and is compared as text afterwards.
struct ObjectiveCell {
  std::uint64_t key;
  std::uint64_t letters;
  std::uint32_t col;
  std::int32_t units;  // see ExactUnits; 0 when the sums are made in float
};

std::uint64_t LetterMask(std::string_view folded) {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < folded.size() && i < CompactText::kInlineCapacity; ++i) {
    if (folded[i] >= 'a' && folded[i] <= 'z') mask |= std::uint64_t{0x20} << (8 * i);
  }
  return mask;
}

// The option slot of a cell, indexed by its first byte, plus 256 unless the text is that one
// byte: A-Z and a-z give their letter, everything else the last slot.
struct OptionSlots {
  std::uint8_t of[512];
  constexpr OptionSlots() : of() {
    for (int i = 0; i < 512; ++i) {
      int slot = MarkingTallies::kOptionSlots - 1;
      if (i >= 'A' && i <= 'Z') slot = i - 'A';
      if (i >= 'a' && i <= 'z') slot = i - 'a';
      of[i] = static_cast<std::uint8_t>(slot);
    }
  }
};
constexpr OptionSlots kOptionSlots;

inline unsigned OptionSlotOf(std::uint64_t bits) {
  const unsigned one_byte = (bits >> 56) == 1;
  return kOptionSlots.of[(bits & 0xFF) | ((one_byte ^ 1u) << 8)];
}

// One objective cell: its pattern byte, the units it earns and its option slot. Also the
// vector kernel's path for the cells it does not cover.
inline void MarkObjectiveCell(const ObjectiveCell& item, std::size_t k, const CompactText* cells,
                              char* pattern, std::uint32_t* options, std::int32_t& earned) {
  const std::uint64_t bits = cells[item.col].Bits();
  ++options[k * MarkingTallies::kOptionSlots + OptionSlotOf(bits)];
  const std::uint64_t d = (bits | item.letters) ^ item.key;
  // The top bit of d | -d is set exactly when d is not 0.
  const auto wrong = static_cast<std::uint32_t>((d | (0 - d)) >> 63);
  pattern[k] = static_cast<char>('1' - wrong);
  earned += item.units & static_cast<std::int32_t>(wrong - 1);
}

// One student's objective cells: the pattern ("1" right, "0" wrong) and the sum of the units
// earned; counts each answer in its option slot. Right and wrong come at random, so nothing
// here branches on them.
std::int32_t MarkObjectiveRow(const ObjectiveCell* __restrict items, std::size_t count,
                              const CompactText* __restrict cells, char* __restrict pattern,
                              std::uint32_t* __restrict options) {
  std::int32_t earned = 0;
  for (std::size_t k = 0; k < count; ++k) MarkObjectiveCell(items[k], k, cells, pattern, options, earned);
  return earned;
}

// Where the vector kernel may take eight adjacent objective columns in one step, with the
// per-item values laid out as it loads them.
struct VectorPlan {
  std::vector<std::uint64_t> key, letters;
  std::vector<std::int64_t> units;
  std::vector<std::uint64_t> option_base;  // k * kOptionSlots
  // The k at which eight items of adjacent columns start, ascending, not overlapping.
  std::vector<std::uint32_t> starts;
};

VectorPlan MakeVectorPlan(const std::vector<ObjectiveCell>& items) {
  VectorPlan plan;
  const std::size_t n = items.size();
  // Eight spare entries so that an eight-wide load at any start stays inside.
  plan.key.resize(n + 8);
  plan.letters.resize(n + 8);
  plan.units.resize(n + 8);
  plan.option_base.resize(n + 8);
  for (std::size_t k = 0; k < n; ++k) {
    plan.key[k] = items[k].key;
    plan.letters[k] = items[k].letters;
    plan.units[k] = items[k].units;
    plan.option_base[k] = k * MarkingTallies::kOptionSlots;
  }
  for (std::size_t k = 0; k + 8 <= n;) {
    bool adjacent = true;
    for (std::size_t j = 1; j < 8 && adjacent; ++j) adjacent = items[k + j].col == items[k].col + j;
    if (adjacent) {
      plan.starts.push_back(static_cast<std::uint32_t>(k));
      k += 8;
    } else {
      ++k;
    }
  }
  return plan;
}


#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORN_VECTOR_MARKING 1

// The pattern bytes of eight cells from the bits of the right ones.
struct PatternBytes {
  std::uint64_t of[256];
  constexpr PatternBytes() : of() {
    for (unsigned m = 0; m < 256; ++m) {
      std::uint64_t v = 0;
      for (unsigned j = 0; j < 8; ++j) v |= static_cast<std::uint64_t>((m >> j) & 1u ? '1' : '0') << (8 * j);
      of[m] = v;
    }
  }
};
constexpr PatternBytes kPatternBytes;

// The option_counts index of four cells (OptionSlotOf plus `base`), one per 64-bit lane.
__attribute__((target("avx2"))) inline __m256i OptionIndices(__m256i v, __m256i base) {
  const __m256i t = _mm256_sub_epi64(
      _mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi64x(0xFF)), _mm256_set1_epi64x(0x20)),
      _mm256_set1_epi64x('a'));
  const __m256i letter = _mm256_and_si256(
      _mm256_and_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(26), t), _mm256_cmpgt_epi64(t, _mm256_set1_epi64x(-1))),
      _mm256_cmpeq_epi64(_mm256_srli_epi64(v, 56), _mm256_set1_epi64x(1)));
  return _mm256_add_epi64(_mm256_blendv_epi8(_mm256_set1_epi64x(MarkingTallies::kOptionSlots - 1), t, letter), base);
}

// MarkObjectiveRow for processors with AVX2: eight adjacent cells (64 bytes of texts) per
// step, compared against the key words at once; same results as the plain loop, cell by cell.
__attribute__((target("avx2"))) std::int32_t MarkObjectiveRowAvx2(
    const ObjectiveCell* __restrict items, const VectorPlan& plan, std::size_t count,
    const CompactText* __restrict cells, char* __restrict pattern, std::uint32_t* __restrict options) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i units_sum = zero;
  std::int32_t earned = 0;
  const std::uint32_t* next = plan.starts.data();
  const std::uint32_t* const last = next + plan.starts.size();

  std::size_t k = 0;
  while (k < count) {
    if (next == last || *next != k) {
      MarkObjectiveCell(items[k], k, cells, pattern, options, earned);
      ++k;
      continue;
    }
    ++next;
    const std::size_t c = items[k].col;
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + c));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + c + 4));
    const auto* key = reinterpret_cast<const __m256i*>(plan.key.data() + k);
    const auto* letters = reinterpret_cast<const __m256i*>(plan.letters.data() + k);
    const __m256i r0 = _mm256_cmpeq_epi64(
        _mm256_xor_si256(_mm256_or_si256(v0, _mm256_loadu_si256(letters)), _mm256_loadu_si256(key)), zero);
    const __m256i r1 = _mm256_cmpeq_epi64(
        _mm256_xor_si256(_mm256_or_si256(v1, _mm256_loadu_si256(letters + 1)), _mm256_loadu_si256(key + 1)),
        zero);
    const auto right = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(r0)) |
                                             (_mm256_movemask_pd(_mm256_castsi256_pd(r1)) << 4));
    std::memcpy(pattern + k, &kPatternBytes.of[right], 8);
    const auto* units = reinterpret_cast<const __m256i*>(plan.units.data() + k);
    units_sum = _mm256_add_epi64(units_sum, _mm256_and_si256(r0, _mm256_loadu_si256(units)));
    units_sum = _mm256_add_epi64(units_sum, _mm256_and_si256(r1, _mm256_loadu_si256(units + 1)));

    const auto* base = reinterpret_cast<const __m256i*>(plan.option_base.data() + k);
    // Taken out of the registers lane by lane: read back from memory, a wide store makes every
    // narrow load wait.
    const __m256i o0 = OptionIndices(v0, _mm256_loadu_si256(base));
    const __m256i o1 = OptionIndices(v1, _mm256_loadu_si256(base + 1));
    const __m128i o00 = _mm256_castsi256_si128(o0), o01 = _mm256_extracti128_si256(o0, 1);
    const __m128i o10 = _mm256_castsi256_si128(o1), o11 = _mm256_extracti128_si256(o1, 1);
    ++options[_mm_cvtsi128_si64(o00)];
    ++options[_mm_extract_epi64(o00, 1)];
    ++options[_mm_cvtsi128_si64(o01)];
    ++options[_mm_extract_epi64(o01, 1)];
    ++options[_mm_cvtsi128_si64(o10)];
    ++options[_mm_extract_epi64(o10, 1)];
    ++options[_mm_cvtsi128_si64(o11)];
    ++options[_mm_extract_epi64(o11, 1)];

    k += 8;
  }
  alignas(32) std::int64_t sums[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(sums), units_sum);
  earned += static_cast<std::int32_t>(sums[0] + sums[1] + sums[2] + sums[3]);
  return earned;
}

bool CpuHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#else
bool CpuHasAvx2() { return false; }
#endif

// The float with bits `bits` when `keep`, else +0, without a branch.
inline float Masked(std::uint32_t bits, bool keep) {
  const std::uint32_t b = bits & (0u - static_cast<std::uint32_t>(keep));
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// Where a student's subjective score text is written: fields of up to 8 bytes are copied as
// 8 bytes (one move) and the end moved by their length.
class FieldWriter {
 public:
  // `buffer` lends its storage, from one student to the next.
  FieldWriter(std::size_t fields, std::string& buffer) : out_(buffer) {
    if (out_.size() < fields * 6 + 8) out_.resize(fields * 6 + 8);
  }
  void Put8(const char* field, std::size_t length) {
    Room(8);
    std::memcpy(&out_[end_], field, 8);
    end_ += length;
  }
  void Put(std::string_view field) {
    Room(field.size());
    field.copy(&out_[end_], field.size());
    end_ += field.size();
  }
  std::string_view Text() const { return std::string_view(out_).substr(0, end_); }

 private:
  void Room(std::size_t n) {
    if (end_ + n > out_.size()) out_.resize(2 * out_.size() + n);
  }
  std::string& out_;
  std::size_t end_ = 0;
};

// Subjective cells hold few distinct texts (2.5, 1, 0.5, ...): everything the loop needs from
// one of them (its field, the field's value and its whole-part slot) is worked out once and
// then found by the text's 8 bytes, so a cell costs one compare and a copy. One table for
// all columns keeps the few entries in use on a few cache lines.
class SubjectiveCellMemo {
 public:
  // Whole parts 0 .. `largest` get their own slot, the rest slot largest + 1 (all slot 0 when
  // `largest` is negative: the wholes are not counted).
  explicit SubjectiveCellMemo(long long largest) : largest_(largest), entries_(std::size_t{1} << kBits) {}

  struct Entry {
    // No inline text has 0xFF in its top byte and no long text has this pointer, so an
    // unused entry matches no cell.
    std::uint64_t bits = 0xFFull << 56;
    double value = 0.0;
    char field[8] = {};
    float field_value = 0.0f;
    std::uint32_t slot : 24 = 0;
    std::uint32_t length : 8 = 0;
  };

  // The entry of `cell`; its field is written to `out`.
  const Entry& Read(const CompactText& cell, FieldWriter& out) {
    const std::uint64_t bits = cell.Bits();
    Entry& e = entries_[static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits))];
    if (e.bits == bits) {
      out.Put8(e.field, e.length);
      return e;
    }
    std::string field;
    const SubjectiveCell v = ReadSubjectiveCell(cell.View(), field);
    out.Put(field);
    Entry made;
    made.bits = bits;
    made.value = v.value;
    made.field_value = static_cast<float>(v.field_value);
    const auto w = static_cast<unsigned long long>(v.whole);
    made.slot = static_cast<std::uint32_t>(
        largest_ < 0 ? 0 : (w <= static_cast<unsigned long long>(largest_) ? w : static_cast<unsigned long long>(largest_ + 1)));
    made.length = static_cast<std::uint32_t>(std::min<std::size_t>(field.size(), sizeof made.field));
    field.copy(made.field, made.length);
    // Long texts and fields longer than an entry holds (1e300 written out) are not kept.
    if (cell.IsInline() && field.size() <= sizeof made.field) {
      e = made;
      return e;
    }
    spare_ = made;
    return spare_;
  }

 private:
  static constexpr int kBits = 8;
  long long largest_;
  std::vector<Entry> entries_;
  Entry spare_;
};

// The objective columns as parallel arrays, for the loop that runs 13 million times.
struct ObjectiveColumns {
  std::vector<ObjectiveCell> cells;
  std::vector<std::uint32_t> score_bits;  // the score value earned by a right answer
  // Standard answers too long for 8 bytes, by index: compared as texts after the fast pass.
  std::vector<std::pair<std::size_t, std::string>> long_keys;
  // Per column the option slot whose count is the number of right answers (a standard answer
  // of one letter is right for that letter alone, in either case), or -1: those columns
  // count their right answers themselves.
  std::vector<int> right_slot;
  // See ExactUnits.
  bool exact = false;
  int exponent = 0;
};

// Score values that are whole multiples u_k of one power of two 2^e, with sum |u_k| below
// 2^24 and the largest possible sum below 2^127: then every partial sum of every student is a
// float without rounding (at most 24 significant bits, no overflow), so the single-precision
// sum in column order equals the exact sum, and that is sum(u_k) x 2^e in integers, in any
// order. Halves, quarters and whole points all qualify; 0.3 (a float with 24 significant
// bits) three times does not, and takes the float sums.
void ExactUnits(ObjectiveColumns& items) {
  items.exact = false;
  std::vector<std::int64_t> mantissas;
  std::vector<int> exponents;
  int lowest = INT_MAX;
  for (std::uint32_t bits : items.score_bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) return;
    std::int64_t m = 0;
    int e = 0;
    if (v != 0.0f) {
      int x;
      const float f = std::frexp(v, &x);  // v = f x 2^x, 0.5 <= |f| < 1
      m = static_cast<std::int64_t>(std::ldexp(f, 24));
      e = x - 24;
      while ((m & 1) == 0) {
        m /= 2;
        ++e;
      }
      lowest = std::min(lowest, e);
    }
    mantissas.push_back(m);
    exponents.push_back(e);
  }
  if (lowest == INT_MAX) lowest = 0;
  std::int64_t magnitude = 0;
  std::vector<std::int32_t> units;
  for (std::size_t k = 0; k < mantissas.size(); ++k) {
    if (mantissas[k] == 0) {
      units.push_back(0);
      continue;
    }
    const int shift = exponents[k] - lowest;
    if (shift > 24) return;
    const std::int64_t u = mantissas[k] * (std::int64_t{1} << shift);
    magnitude += u < 0 ? -u : u;
    if (magnitude >= (std::int64_t{1} << 24)) return;
    units.push_back(static_cast<std::int32_t>(u));
  }
  if (lowest + 24 > 127) return;
  items.exact = true;
  items.exponent = lowest;
  for (std::size_t k = 0; k < units.size(); ++k) items.cells[k].units = units[k];
}

// Objective sums of `n` students at once, in float, for scores that ExactUnits refuses: the
// adds of one student depend on each other, those of different students do not, so the
// processor overlaps them.
template <int n>
void SumObjective(const ObjectiveColumns& items, char* const* patterns, float* sums) {
  for (int b = 0; b < n; ++b) sums[b] = 0.0f;
  const std::size_t count = items.score_bits.size();
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t bits = items.score_bits[k];
    for (int b = 0; b < n; ++b) sums[b] = sums[b] + Masked(bits, patterns[b][k] & 1);
  }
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

// The students in ascending order of SortKey(total), ties in row order.
std::vector<std::uint32_t> RankedOrder(const std::vector<float>& totals) {
  std::vector<std::uint32_t> keys(totals.size());
  for (std::size_t i = 0; i < totals.size(); ++i) keys[i] = FloatOrderKey(SortKey(totals[i]));
  return StableOrderOfKeys(keys);
}

// The ordered lists: ascending total, ties in row order.
void Rank(const std::vector<float>& totals, GradingResult& result) {
  std::vector<std::uint32_t>& order = result.tallies.ranked_students;
  order = RankedOrder(totals);
  std::vector<float> ranked(order.size());
  for (std::size_t rank = 0; rank < order.size(); ++rank) ranked[rank] = totals[order[rank]];
  result.objective_patterns.SetRanking(order, ranked);
  result.subjective_scores.SetRanking(order, ranked);
}

GradingResult MarkAll(const GridTable& answers, const ColumnRules* rules, GradingResult&& previous,
                      MarkingKernel kernel);
void RescoreObjective(const GridTable& answers, const ColumnRules& rules, GradingResult& result);

}  // namespace

bool VectorMarkingAvailable() { return CpuHasAvx2(); }

GradingResult MarkStudents(const GridTable& answers, GradingResult&& previous, MarkingKernel kernel) {
  return MarkAll(answers, nullptr, std::move(previous), kernel);
}

GradingResult MarkStudents(const GridTable& answers, const ColumnRules& rules, GradingResult&& previous,
                           MarkingKernel kernel) {
  if (rules.Empty()) return MarkAll(answers, nullptr, std::move(previous), kernel);
  GradingResult result = MarkAll(answers, &rules, std::move(previous), kernel);
  RescoreObjective(answers, rules, result);
  return result;
}

namespace {

GradingResult MarkAll(const GridTable& answers, const ColumnRules* rules, GradingResult&& previous,
                      MarkingKernel kernel) {
  // The blocks of the earlier run become those of this one.
  GradingResult result;
  result.objective_patterns = std::move(previous.objective_patterns);
  result.subjective_scores = std::move(previous.subjective_scores);
  result.tallies = std::move(previous.tallies);
  result.students = std::move(previous.students);
  result.over_limit_cells = std::move(previous.over_limit_cells);
  result.over_limit_cells.clear();
  previous = GradingResult();

  const int rows = answers.GetRowCount();
  const int cols = answers.GetColumnCount();

  // Header values are parsed once per column, not once per cell.
  ObjectiveColumns objective_items;
  std::vector<SubjectiveColumn> subjective_items;
  bool any_fixed = false;  // only under scoring rules
  for (int c = 1; c < cols; ++c) {
    const int kind = ItemKindOf(answers, c);
    const auto col = static_cast<std::size_t>(c);
    if (kind == kObjectiveKind) {
      const float score = FloatValue(ScoreValueText(answers, c));
      std::uint32_t bits;
      std::memcpy(&bits, &score, sizeof bits);
      std::string standard = FoldedAnswer(StandardAnswerText(answers, c));
      objective_items.cells.push_back({CompactText::InlineBits(standard), LetterMask(standard),
                                       static_cast<std::uint32_t>(c), 0});
      objective_items.score_bits.push_back(bits);
      objective_items.right_slot.push_back(
          standard.size() == 1 && standard[0] >= 'a' && standard[0] <= 'z' ? standard[0] - 'a' : -1);
      if (standard.size() > CompactText::kInlineCapacity) {
        objective_items.long_keys.emplace_back(objective_items.cells.size() - 1, std::move(standard));
      }
    } else if (kind == kSubjectiveKind) {
      subjective_items.push_back({col, RealValue(ScoreValueText(answers, c)), false, false, CompactText()});
      const ScoringRule rule = rules ? rules->Of(c).rule : ScoringRule::kWhole;
      if (rule == ScoringRule::kGiven || rule == ScoringRule::kVoided) {
        subjective_items.back().fixed = true;
        subjective_items.back().voided = rule == ScoringRule::kVoided;
        subjective_items.back().fixed_text =
            CompactText(rule == ScoringRule::kGiven ? ScoreValueText(answers, c) : std::string_view("0"));
        any_fixed = true;
      }
    }
  }
  ExactUnits(objective_items);

  const int students = std::max(0, rows - kAnswerHeaderRows);
  if (students == 0) return GradingResult();

  const std::size_t objective_count = objective_items.cells.size();
  const std::size_t subjective_count = subjective_items.size();
  result.objective_columns = static_cast<int>(objective_count);
  result.subjective_columns = static_cast<int>(subjective_count);
  for (const SubjectiveColumn& item : subjective_items) {
    // A voided item has left the paper, and with it its score value.
    if (item.voided) continue;
    if (item.limit > result.largest_score_value) {
      result.largest_score_value = TruncatedToInt(item.limit);
    }
  }
  MarkingTallies& tallies = result.tallies;
  tallies.students = students;
  tallies.option_counts.assign(objective_count * MarkingTallies::kOptionSlots, 0);
  tallies.right_counts.assign(objective_count, 0);
  std::vector<std::size_t> counted_right;  // columns without a right slot
  for (std::size_t k = 0; k < objective_count; ++k)
    if (objective_items.right_slot[k] < 0) counted_right.push_back(k);
  // Whole parts are counted up to M when that table stays small (any real exam).
  const long long m = result.largest_score_value;
  const bool count_wholes = m >= 0 && m < 65536 &&
                            static_cast<std::size_t>(m + 2) * subjective_count <= (std::size_t{1} << 22);
  tallies.whole_range = count_wholes ? static_cast<int>(m + 1) : 0;
  tallies.whole_counts.assign(count_wholes ? subjective_count * static_cast<std::size_t>(m + 2) : 0, 0);
  const auto whole_stride = count_wholes ? static_cast<std::size_t>(tallies.whole_range) + 1 : 0;
  tallies.field_values.resize(static_cast<std::size_t>(students) * subjective_count);

  std::vector<float> totals(static_cast<std::size_t>(students));
  result.students.resize(static_cast<std::size_t>(students));
  // Every field is at least six characters, and nearly every text exactly six per column: the
  // few longer ones are kept aside and put in afterwards.
  const std::size_t text_width = 6 * subjective_count;
  char* const pattern_block = result.objective_patterns.PrepareFixed(static_cast<std::size_t>(students), objective_count);
  char* const text_block = result.subjective_scores.PrepareFixed(static_cast<std::size_t>(students), text_width);

  const ObjectiveCell* objective_cells = objective_items.cells.data();
  const bool exact = objective_items.exact;
  const bool vector_kernel = kernel == MarkingKernel::kFastest && CpuHasAvx2();
  const VectorPlan plan = vector_kernel ? MakeVectorPlan(objective_items.cells) : VectorPlan();

  // Students are marked in ranges of rows, side by side on the pool's threads. A range writes
  // only its own students' entries; what all ranges count goes to a set of tallies that a
  // range borrows for its run. The counts are integers, so the sets add up to the same numbers
  // however the ranges were spread over them, every float sum stays within one student's row
  // in column order, and the over-limit cells are joined in range order: the result is the
  // same for any number of threads.
  constexpr int kBlock = 4;
  constexpr std::size_t kRangeStudents = 1024;  // a multiple of kBlock
  struct RangeTallies {
    std::vector<std::uint32_t> option_counts, right_counts, whole_counts;
    SubjectiveCellMemo memo;
    std::string text;  // the score text of the student being marked
    bool over_limit = false;
    explicit RangeTallies(long long largest) : memo(largest) {}
  };
  std::mutex tallies_lock;
  std::vector<std::unique_ptr<RangeTallies>> all_tallies;
  std::vector<RangeTallies*> free_tallies;
  auto borrow = [&]() -> RangeTallies* {
    std::lock_guard<std::mutex> hold(tallies_lock);
    if (!free_tallies.empty()) {
      RangeTallies* t = free_tallies.back();
      free_tallies.pop_back();
      return t;
    }
    auto made = std::make_unique<RangeTallies>(count_wholes ? m : -1);
    made->option_counts.assign(tallies.option_counts.size(), 0);
    made->right_counts.assign(tallies.right_counts.size(), 0);
    made->whole_counts.assign(tallies.whole_counts.size(), 0);
    all_tallies.push_back(std::move(made));
    return all_tallies.back().get();
  };
  auto give_back = [&](RangeTallies* t) {
    std::lock_guard<std::mutex> hold(tallies_lock);
    free_tallies.push_back(t);
  };
  const std::size_t range_count = (static_cast<std::size_t>(students) + kRangeStudents - 1) / kRangeStudents;
  std::vector<std::vector<std::uint32_t>> range_over_limit(range_count);
  std::vector<std::vector<std::pair<std::uint32_t, std::string>>> range_longer(range_count);

  // Made twice: the cells of given or voided subjective items read their fixed text only in the
  // copy for scoring rules, and the plain copy is the loop as it always was.
  auto mark_range = [&](auto with_fixed, int first, int end, RangeTallies& range,
                        std::vector<std::uint32_t>& over_limit_cells,
                        std::vector<std::pair<std::uint32_t, std::string>>& longer) {
  for (int s0 = first; s0 < end; s0 += kBlock) {
    const int block = std::min(kBlock, end - s0);
    char* block_patterns[kBlock];
    float objective_sums[kBlock];
    float subjective_sums[kBlock];

    for (int b = 0; b < block; ++b) {
      const int s = s0 + b;
      const int r = kAnswerHeaderRows + s;
      const CompactText* cells = answers.RowTexts(r).data();

      char* p = pattern_block + static_cast<std::size_t>(s) * objective_count;
      std::int32_t earned;
#ifdef VORN_VECTOR_MARKING
      if (vector_kernel) {
        earned = MarkObjectiveRowAvx2(objective_cells, plan, objective_count, cells, p,
                                      range.option_counts.data());
      } else
#endif
      {
        earned = MarkObjectiveRow(objective_cells, objective_count, cells, p, range.option_counts.data());
      }
      for (const auto& [k, standard] : objective_items.long_keys) {
        const ObjectiveCell& item = objective_cells[k];
        const bool right = SameAnswer(cells[item.col].View(), standard);
        p[k] = static_cast<char>('0' + right);
        if (right) earned += item.units;
      }
      for (std::size_t k : counted_right) range.right_counts[k] += static_cast<std::uint32_t>(p[k] & 1);
      if (exact) objective_sums[b] = std::ldexp(static_cast<float>(earned), objective_items.exponent);

      FieldWriter text(subjective_count, range.text);
      float subjective = 0.0f;
      bool over_limit = false;
      float* values = tallies.field_values.data() + static_cast<std::size_t>(s) * subjective_count;
      std::uint32_t* whole_counts = range.whole_counts.data();
      for (std::size_t k = 0; k < subjective_count; ++k) {
        const SubjectiveColumn& item = subjective_items[k];
        const CompactText* cell = &cells[item.col];
        if constexpr (decltype(with_fixed)::value) {
          if (item.fixed) cell = &item.fixed_text;
        }
        const SubjectiveCellMemo::Entry& v = range.memo.Read(*cell, text);
        values[k] = v.field_value;
        if (count_wholes) ++whole_counts[v.slot];
        whole_counts += whole_stride;
        if (v.value > item.limit) {
          over_limit = true;
          over_limit_cells.push_back(static_cast<std::uint32_t>(static_cast<std::size_t>(s) * subjective_count + k));
        }
        subjective = subjective + v.field_value;
      }
      range.over_limit |= over_limit;
      const std::string_view written = text.Text();
      if (written.size() == text_width) {
        // Without subjective items there is no block to copy to.
        if (text_width > 0)
          std::memcpy(text_block + static_cast<std::size_t>(s) * text_width, written.data(), text_width);
      } else {
        longer.emplace_back(static_cast<std::uint32_t>(s), std::string(written));
      }

      block_patterns[b] = p;
      subjective_sums[b] = subjective;
    }

    if (!exact) {
      if (block == kBlock) {
        SumObjective<kBlock>(objective_items, block_patterns, objective_sums);
      } else {
        for (int b = 0; b < block; ++b)
          SumObjective<1>(objective_items, block_patterns + b, objective_sums + b);
      }
    }

    for (int b = 0; b < block; ++b) {
      const int s = s0 + b;
      const float objective = objective_sums[b];
      const float subjective = subjective_sums[b];
      const float total = subjective + objective;
      totals[static_cast<std::size_t>(s)] = total;
      result.students[static_cast<std::size_t>(s)] = {objective, subjective, total};
    }
  }
  };
  ParallelFor(range_count, 1, [&](std::size_t begin, std::size_t end, std::size_t) {
    RangeTallies* range = borrow();
    for (std::size_t i = begin; i < end; ++i) {
      const int first = static_cast<int>(i * kRangeStudents);
      const int last = std::min(students, first + static_cast<int>(kRangeStudents));
      if (any_fixed) {
        mark_range(std::true_type(), first, last, *range, range_over_limit[i], range_longer[i]);
      } else {
        mark_range(std::false_type(), first, last, *range, range_over_limit[i], range_longer[i]);
      }
    }
    give_back(range);
  });
  for (const auto& range : all_tallies) {
    for (std::size_t i = 0; i < tallies.option_counts.size(); ++i) tallies.option_counts[i] += range->option_counts[i];
    for (std::size_t i = 0; i < tallies.right_counts.size(); ++i) tallies.right_counts[i] += range->right_counts[i];
    for (std::size_t i = 0; i < tallies.whole_counts.size(); ++i) tallies.whole_counts[i] += range->whole_counts[i];
    result.over_limit = result.over_limit || range->over_limit;
  }
  for (const auto& cells : range_over_limit)
    result.over_limit_cells.insert(result.over_limit_cells.end(), cells.begin(), cells.end());
  std::vector<std::pair<std::uint32_t, std::string>> longer;
  for (auto& texts : range_longer)
    for (auto& text : texts) longer.push_back(std::move(text));
  result.subjective_scores.ReplaceTexts(longer);

  for (std::size_t k = 0; k < objective_count; ++k) {
    if (objective_items.right_slot[k] >= 0) {
      tallies.right_counts[k] = tallies.option_counts[k * MarkingTallies::kOptionSlots +
                                                      static_cast<std::size_t>(objective_items.right_slot[k])];
    }
  }

  Rank(totals, result);
  return result;
}

// The objective cells marked again under their items' rules, over a result that MarkAll made
// of the same table: patterns, objective sums, totals, right counts and the partial cells
// change, and the ranked lists are ordered again by the new totals. Subjective fields, option
// counts and over-limit cells stay as marked.
void RescoreObjective(const GridTable& answers, const ColumnRules& rules, GradingResult& result) {
  const std::size_t students = result.students.size();
  if (students == 0 || result.objective_columns == 0) return;
  std::vector<int> columns;
  std::vector<ItemScorer> scorers;
  bool any_rule = false;
  for (int c = 1; c < answers.GetColumnCount(); ++c) {
    if (ItemKindOf(answers, c) != kObjectiveKind) continue;
    const ItemRule& rule = rules.Of(c);
    any_rule = any_rule || rule != ItemRule();
    columns.push_back(c);
    scorers.emplace_back(rule, FloatValue(ScoreValueText(answers, c)), StandardAnswerText(answers, c));
  }
  if (!any_rule) return;
  const std::size_t count = columns.size();
  MarkingTallies& tallies = result.tallies;

  char* const patterns = result.objective_patterns.PrepareFixed(students, count);

  constexpr std::size_t kRange = 1024;
  const std::size_t ranges = ChunkCount(students, kRange);
  std::vector<std::vector<std::uint32_t>> range_partial(ranges), range_right(ranges);
  ParallelFor(students, kRange, [&](std::size_t begin, std::size_t end, std::size_t range) {
    std::vector<std::uint32_t>& right = range_right[range];
    right.assign(count, 0);
    for (std::size_t s = begin; s < end; ++s) {
      const std::span<const CompactText> cells = answers.RowTexts(kAnswerHeaderRows + static_cast<int>(s));
      char* const pattern = patterns + s * count;
      std::memset(pattern, '0', count);
      float objective = 0.0f;
      for (std::size_t k = 0; k < count; ++k) {
        const auto col = static_cast<std::size_t>(columns[k]);
        const AnswerScore a = col < cells.size() ? scorers[k].Score(cells[col]) : scorers[k].Score(std::string_view());
        objective = objective + a.score;
        if (a.kind == AnswerClass::kRight) {
          pattern[k] = '1';
          ++right[k];
        } else if (a.kind == AnswerClass::kPartial) {
          range_partial[range].push_back(static_cast<std::uint32_t>(s * count + k));
        }
      }
      StudentScore& score = result.students[s];
      score.objective = objective;
      score.total = score.subjective + objective;
    }
  });
  result.partial_cells.clear();
  tallies.right_counts.assign(count, 0);
  for (std::size_t r = 0; r < ranges; ++r) {
    result.partial_cells.insert(result.partial_cells.end(), range_partial[r].begin(), range_partial[r].end());
    for (std::size_t k = 0; k < count && k < range_right[r].size(); ++k) tallies.right_counts[k] += range_right[r][k];
  }

  std::vector<float> totals(students);
  for (std::size_t s = 0; s < students; ++s) totals[s] = result.students[s].total;
  Rank(totals, result);
}

}  // namespace

namespace {

template <class T>
void AddCounts(std::vector<T>& into, const std::vector<T>& next) {
  for (std::size_t i = 0; i < into.size(); ++i) into[i] += next[i];
}

// The ranking of two ranges' students together: each range's is ascending by total, ties in
// row order, and every student of `next` stands after those of `into` in the table, so on
// equal keys `into`'s come first. `next`'s students are numbered after `into`'s.
void MergeRankings(const ScoreList& into, const ScoreList& next, std::vector<std::uint32_t>& order,
                   std::vector<float>& totals) {
  const std::vector<std::uint32_t>& a_order = into.Order();
  const std::vector<std::uint32_t>& b_order = next.Order();
  const std::vector<float>& a_totals = into.RankedTotals();
  const std::vector<float>& b_totals = next.RankedTotals();
  const auto offset = static_cast<std::uint32_t>(into.Students());
  order.clear();
  totals.clear();
  order.reserve(a_order.size() + b_order.size());
  totals.reserve(a_order.size() + b_order.size());
  std::size_t a = 0, b = 0;
  while (a < a_order.size() || b < b_order.size()) {
    const bool from_next = a == a_order.size() ||
                           (b < b_order.size() &&
                            FloatOrderKey(SortKey(b_totals[b])) < FloatOrderKey(SortKey(a_totals[a])));
    if (from_next) {
      order.push_back(b_order[b] + offset);
      totals.push_back(b_totals[b++]);
    } else {
      order.push_back(a_order[a]);
      totals.push_back(a_totals[a++]);
    }
  }
}

}  // namespace

bool MergeNextRange(GradingResult& into, GradingResult&& next) {
  if (next.tallies.students == 0) return true;
  if (into.tallies.students == 0) {
    into = std::move(next);
    return true;
  }
  MarkingTallies& t = into.tallies;
  MarkingTallies& n = next.tallies;
  if (into.objective_columns != next.objective_columns || into.subjective_columns != next.subjective_columns ||
      t.whole_range != n.whole_range ||
      t.option_counts.size() != n.option_counts.size() || t.right_counts.size() != n.right_counts.size() ||
      t.whole_counts.size() != n.whole_counts.size() ||
      t.field_values.size() / static_cast<std::size_t>(t.students) !=
          n.field_values.size() / static_cast<std::size_t>(n.students))
    return false;
  AddCounts(t.option_counts, n.option_counts);
  AddCounts(t.right_counts, n.right_counts);
  AddCounts(t.whole_counts, n.whole_counts);
  t.field_values.insert(t.field_values.end(), n.field_values.begin(), n.field_values.end());
  const std::size_t cells_before = static_cast<std::size_t>(t.students) * static_cast<std::size_t>(into.subjective_columns);
  for (std::uint32_t cell : next.over_limit_cells)
    into.over_limit_cells.push_back(static_cast<std::uint32_t>(cells_before + cell));
  const std::size_t objective_before =
      static_cast<std::size_t>(t.students) * static_cast<std::size_t>(into.objective_columns);
  for (std::uint32_t cell : next.partial_cells)
    into.partial_cells.push_back(static_cast<std::uint32_t>(objective_before + cell));
  into.students.insert(into.students.end(), next.students.begin(), next.students.end());
  // Both lists rank every student alike.
  std::vector<float> ranked_totals;
  MergeRankings(into.objective_patterns, next.objective_patterns, t.ranked_students, ranked_totals);
  into.objective_patterns.AppendStudents(next.objective_patterns);
  into.subjective_scores.AppendStudents(next.subjective_scores);
  into.objective_patterns.SetRanking(t.ranked_students, ranked_totals);
  into.subjective_scores.SetRanking(t.ranked_students, ranked_totals);
  t.students += n.students;
  into.largest_score_value = std::max(into.largest_score_value, next.largest_score_value);
  into.over_limit = into.over_limit || next.over_limit;
  next = GradingResult();
  return true;
}

}  // namespace vorn
