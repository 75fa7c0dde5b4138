#include "stats/item_tables.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "common/text.h"
#include "exam/answer_table.h"

namespace vorn {

namespace {
constexpr int kLabelCount = 26;
constexpr int kFirstStudentRow = 4;
}  // namespace

namespace {

// What the rules change in the analysis of the objective items (see AnalyseObjective). The
// table is stored by rows, so each walk takes a student's row once for every item.
void ApplyRules(const GridTable& answers, const RankedList& patterns, const MarkingTallies& tallies,
                const ColumnRules& rules, ObjectiveAnalysis& out) {
  const int n = static_cast<int>(patterns.size());
  if (n == 0 || tallies.ranked_students.size() != patterns.size()) return;
  // A voided item has left the paper: it is in no analysis.
  std::erase_if(out.items, [&](const ObjectiveItemResult& item) {
    return rules.Of(item.column).rule == ScoringRule::kVoided;
  });
  const std::size_t items = out.items.size();
  std::vector<ItemScorer> scorers;
  scorers.reserve(items);  // the checks keep references to them
  std::vector<KeyCheck> checks;
  checks.reserve(items);
  std::vector<std::size_t> shared;  // the 少选/每选项 items, whose shares come from the scores
  for (std::size_t t = 0; t < items; ++t) {
    const int c = out.items[t].column;
    scorers.emplace_back(rules.Of(c), FloatValue(ScoreValueText(answers, c)), StandardAnswerText(answers, c));
    checks.emplace_back(scorers.back());
    if (scorers.back().Rule() == ScoringRule::kSubset || scorers.back().Rule() == ScoringRule::kPerOption)
      shared.push_back(t);
  }
  const int n_high = ObjectiveGroupSize(n, kGroupPercent);
  const int n_low = ObjectiveGroupSize(n, kGroupPercent);
  std::vector<GroupShare> high(items), low(items);
  auto cell = [&](std::span<const CompactText> row, std::size_t t) {
    const auto c = static_cast<std::size_t>(out.items[t].column);
    return c < row.size() ? row[c].View() : std::string_view();
  };
  auto row_of = [&](int rank) {
    return answers.RowTexts(kFirstStudentRow + static_cast<int>(tallies.ranked_students[static_cast<std::size_t>(rank)]));
  };
  for (int i = n - n_high; i < n; ++i) {
    const std::span<const CompactText> row = row_of(i);
    for (std::size_t t = 0; t < items; ++t) checks[t].Add(cell(row, t));
    for (std::size_t t : shared) high[t].Add(scorers[t].Score(cell(row, t)));
  }
  if (shared.empty()) {
    for (std::size_t t = 0; t < items; ++t) out.items[t].suspicion = checks[t].Result();
    return;
  }
  for (int i = 0; i < n_low; ++i) {
    const std::span<const CompactText> row = row_of(i);
    for (std::size_t t : shared) low[t].Add(scorers[t].Score(cell(row, t)));
  }
  std::vector<int> partial(items, 0);
  for (int r = kFirstStudentRow; r < answers.GetRowCount(); ++r) {
    const std::span<const CompactText> row = answers.RowTexts(r);
    for (std::size_t t : shared) partial[t] += scorers[t].Score(cell(row, t)).kind == AnswerClass::kPartial;
  }
  for (std::size_t t = 0; t < items; ++t) {
    ObjectiveItemResult& item = out.items[t];
    item.suspicion = checks[t].Result();
    item.partial = partial[t];
  }
  for (std::size_t t : shared) {
    const ScoringRule rule = scorers[t].Rule();
    const float score = scorers[t].ItemScore();
    const float p_high = high[t].Share(rule, score);
    const float p_low = low[t].Share(rule, score);
    ItemIndices& indices = out.items[t].indices;
    indices.computed = true;
    indices.difficulty = (p_high + p_low) / 2.0f;
    indices.discrimination = p_high - p_low;
  }
}

}  // namespace

ObjectiveAnalysis AnalyseObjective(const GridTable& answers, int first_column, int objective_count,
                                   const RankedList* patterns, const MarkingTallies* tallies,
                                   const ColumnRules* rules) {
  ObjectiveAnalysis out;
  const int students = answers.GetRowCount() - kFirstStudentRow;
  if (objective_count <= 0 || students <= 0) return out;
  out.analysed = true;
  out.students = students;

  std::vector<int> columns;
  int largest_options = 0;
  for (int c = std::max(first_column, 0); c < answers.GetColumnCount(); ++c) {
    if (ItemKindOf(answers, c) != kObjectiveKind) continue;
    columns.push_back(c);
    largest_options = std::max(largest_options, answers.GetItemData(3, c));
  }
  // Option counts above 26 are capped, so the columns after the labels line up in every row.
  const int labels = std::min(largest_options, kLabelCount);
  out.labels = labels;

  // One walk over the answer rows for all items: the table is stored by rows. A one-letter
  // answer maps to its label through a table; everything else is "other".
  const std::size_t items = columns.size();
  const std::size_t stride = static_cast<std::size_t>(labels) + 1;  // labels, then other
  const std::uint32_t other = static_cast<std::uint32_t>(labels);
  std::uint32_t slot_of[256];
  for (int ch = 0; ch < 256; ++ch) {
    int label = -1;
    if (ch >= 'A' && ch <= 'Z') label = ch - 'A';
    if (ch >= 'a' && ch <= 'z') label = ch - 'a';
    slot_of[ch] = (label >= 0 && label < labels) ? static_cast<std::uint32_t>(label) : other;
  }
  std::vector<std::uint32_t> counts(items * stride, 0);
  constexpr std::size_t kSlots = MarkingTallies::kOptionSlots;
  if (tallies && tallies->students == students && tallies->option_counts.size() == items * kSlots) {
    // Marking counted every one-letter answer by letter (A-Z, either case) and all others.
    for (std::size_t t = 0; t < items; ++t) {
      const std::uint32_t* tally = &tallies->option_counts[t * kSlots];
      for (std::size_t slot = 0; slot < kSlots; ++slot) {
        const std::size_t to = slot + 1 < kSlots && slot < static_cast<std::size_t>(labels) ? slot : other;
        counts[t * stride + to] += tally[slot];
      }
    }
  } else {
    for (int r = kFirstStudentRow; r < answers.GetRowCount(); ++r) {
      const std::span<const CompactText> cells = answers.RowTexts(r);
      std::uint32_t* row_counts = counts.data();
      for (std::size_t t = 0; t < items; ++t, row_counts += stride) {
        const std::string_view answer = cells[static_cast<std::size_t>(columns[t])].View();
        ++row_counts[answer.size() == 1 ? slot_of[static_cast<unsigned char>(answer[0])] : other];
      }
    }
  }

  // Right answers are those grading marked right, so multi-select items and lower-case
  // standard answers get their true rates. Without grading's patterns for these rows the
  // same comparison is made here.
  std::vector<int> right(items, 0);
  const bool patterns_fit = patterns && patterns->size() == static_cast<std::size_t>(students);
  const bool right_tallied = patterns_fit && tallies && tallies->students == students &&
                             tallies->right_counts.size() == items;
  if (right_tallied) {
    for (std::size_t t = 0; t < items; ++t) right[t] = static_cast<int>(tallies->right_counts[t]);
  }
  const std::vector<ItemIndices> indices =
      patterns ? ObjectiveItemIndicesAll(*patterns, static_cast<int>(items), kGroupPercent, kGroupPercent,
                                         patterns_fit && !right_tallied ? &right : nullptr)
               : std::vector<ItemIndices>(items);
  if (!patterns_fit) {
    for (std::size_t t = 0; t < items; ++t) {
      const std::string_view standard = answers.ItemTextView(3, columns[t]);
      for (int r = kFirstStudentRow; r < answers.GetRowCount(); ++r)
        right[t] += EqualsIgnoreAsciiCase(answers.ItemTextView(r, columns[t]), standard);
    }
  }

  out.items.resize(items);
  for (std::size_t t = 0; t < items; ++t) {
    ObjectiveItemResult& item = out.items[t];
    item.column = columns[t];
    item.options = answers.GetItemData(3, columns[t]);
    item.chosen.assign(counts.begin() + static_cast<std::ptrdiff_t>(t * stride),
                       counts.begin() + static_cast<std::ptrdiff_t>((t + 1) * stride));
    item.right = right[t];
    item.indices = indices[t];
  }
  if (rules && !rules->Empty() && patterns_fit && tallies && tallies->students == students)
    ApplyRules(answers, *patterns, *tallies, *rules, out);
  return out;
}

SubjectiveAnalysis AnalyseSubjective(const GridTable& answers, int first_column, int largest_score_value,
                                     int segment_count, const RankedList* scores,
                                     const MarkingTallies* tallies, const ColumnRules* rules) {
  SubjectiveAnalysis out;
  const int students = answers.GetRowCount() - kFirstStudentRow;
  if (students <= 0) return out;
  out.analysed = true;
  out.students = students;
  out.segments = MakeScoreSegments(largest_score_value, segment_count);
  const std::vector<ScoreSegment>& segments = out.segments;
  const std::size_t segment_total = segments.size();

  std::vector<int> columns;
  std::vector<float> full_scores;
  for (int c = std::max(first_column, 0); c < answers.GetColumnCount(); ++c) {
    if (ItemKindOf(answers, c) != kSubjectiveKind) continue;
    columns.push_back(c);
    full_scores.push_back(static_cast<float>(ItemNumericValue(answers.ItemTextView(2, c))));
  }
  const std::size_t items = columns.size();

  // One walk over the answer rows for all items. A score outside every segment (negative, or
  // above the last bound) is left out and the scores after it are still counted.
  // Tallies fit when marking saw the same students and subjective columns with the same M.
  const bool tallied = tallies && tallies->students == students &&
                       tallies->field_values.size() == static_cast<std::size_t>(students) * items &&
                       tallies->ranked_students.size() == static_cast<std::size_t>(students);
  const std::size_t whole_stride = tallied ? static_cast<std::size_t>(tallies->whole_range) + 1 : 0;
  const bool wholes_tallied = tallied && largest_score_value >= 0 &&
                              tallies->whole_range == largest_score_value + 1 &&
                              tallies->whole_counts.size() == items * whole_stride;

  std::vector<long long> counts(items * segment_total, 0);
  if (segment_total > 0 && wholes_tallied) {
    // Marking counted the students by the whole part of their score, 0 .. M; a segment
    // counts the whole parts within its bounds.
    const SegmentFinder finder(segments);
    std::vector<int> segment_of(whole_stride - 1);
    for (std::size_t w = 0; w + 1 < whole_stride; ++w) segment_of[w] = finder.OfScore(static_cast<double>(w));
    for (std::size_t t = 0; t < items; ++t) {
      const std::uint32_t* tally = &tallies->whole_counts[t * whole_stride];
      for (std::size_t w = 0; w + 1 < whole_stride; ++w)
        if (segment_of[w] >= 0) counts[t * segment_total + static_cast<std::size_t>(segment_of[w])] += tally[w];
    }
  } else if (segment_total > 0) {
    const SegmentFinder finder(segments);
    // Rows are taken in blocks, column by column inside a block, so that the reads of several
    // rows are under way at once instead of one row's after the other's.
    constexpr int kBlock = 16;
    const int rows = answers.GetRowCount();
    for (int r0 = kFirstStudentRow; r0 < rows; r0 += kBlock) {
      const int r1 = std::min(rows, r0 + kBlock);
      for (std::size_t t = 0; t < items; ++t) {
        long long* item_counts = counts.data() + t * segment_total;
        for (int r = r0; r < r1; ++r) {
          const int s = finder.OfText(answers.ItemTextView(r, columns[t]));
          if (s >= 0) ++item_counts[s];
        }
      }
    }
  }

  std::vector<ItemIndices> indices;
  if (scores && tallied) {
    indices = SubjectiveItemIndicesOfValues(tallies->field_values, tallies->ranked_students, full_scores,
                                            kGroupPercent, kGroupPercent);
  } else if (scores) {
    indices = SubjectiveItemIndicesAll(*scores, full_scores, kGroupPercent, kGroupPercent);
  } else {
    indices.resize(items);
  }

  out.items.resize(items);
  for (std::size_t t = 0; t < items; ++t) {
    SubjectiveItemResult& item = out.items[t];
    item.column = columns[t];
    item.segment_counts.assign(counts.begin() + static_cast<std::ptrdiff_t>(t * segment_total),
                               counts.begin() + static_cast<std::ptrdiff_t>((t + 1) * segment_total));
    item.indices = indices[t];
  }
  if (rules && !rules->Empty()) {
    // A voided item has left the paper: it is in no analysis.
    std::erase_if(out.items, [&](const SubjectiveItemResult& item) {
      return rules->Of(item.column).rule == ScoringRule::kVoided;
    });
  }
  return out;
}

}  // namespace vorn
