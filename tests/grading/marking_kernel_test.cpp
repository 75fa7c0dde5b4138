// The vector marking kernel against the plain loop: the same exam marked by both must give the
// same patterns, sums, score rows, tallies and cell colours, also when graded a second time
// over the colours of the first run.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/colours.h"
#include "grading/grading.h"
#include "support/grading_fixture.h"
#include "support/marking_view.h"

namespace vorn {
namespace {

using testing::AddRow;
using testing::FillDefinition;
using testing::LayOut;
using testing::MakeScoreTable;
using testing::MarkAndShow;

// Answers of every kind the inline compare must tell apart: blank, either case, several
// letters, 7 bytes (the longest inline text), 8 and more (kept on the heap), non-ASCII, and
// bytes next to the letters.
const char* const kAnswerPool[] = {"",        "A",         "a",        "B",      "b",  "C",  "d",
                                   "AB",      "ab",        "aB",       "BA",     "ACD", "A ", " A",
                                   "ABCDEFG", "abcdefg",   "ABCDEFGH", "abcdefgh", "ABCDEFGHIJ", "甲",
                                   "é",       "É",         "@",        "[",      "`",  "{",  "1",
                                   "Z",       "z",         "a1"};
constexpr std::size_t kPoolSize = sizeof kAnswerPool / sizeof kAnswerPool[0];

// Standard answers of the 21 objective items: three runs of eight adjacent columns would be
// 24, so the last item is marked outside any run.
const char* const kStandards[] = {"A", "b", "AB", "abcdefg", "ABCDEFGH", "甲", "", "Z",
                                  "C", "d", "ACD", "ABCDEFGHIJ", "a1", "B", "A", "é",
                                  "ba", "D", "z", "abcdefgh", "A"};
constexpr int kObjective = sizeof kStandards / sizeof kStandards[0];

struct Exam {
  GridTable answers, scores;
};

// Scores that make exact integer sums ("0.5") and ones that force the float sums (a huge and a
// tiny value cannot share one integer unit).
void Build(Exam& e, bool float_sums, int students) {
  PaperDefinition d;
  std::vector<testing::ObjectiveItem> objective;
  for (int k = 0; k < kObjective; ++k) {
    const char* score = float_sums ? (k % 3 == 0 ? "1e30" : k % 3 == 1 ? "1e-30" : "0.1") : "0.5";
    objective.push_back({"1", std::to_string(k + 1), kStandards[k], score, "4"});
  }
  FillDefinition(d, objective, {{"2", "1", "5"}, {"2", "2", "2.5"}});
  LayOut(e.answers, d);
  MakeScoreTable(e.scores);
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>(seed >> 33);
  };
  const char* const subjective[] = {"", "1", "2.5", "6", "x", "-1", "0.25"};
  for (int s = 0; s < students; ++s) {
    std::vector<std::string> cells{std::to_string(1000 + s)};
    for (int k = 0; k < kObjective; ++k) {
      // Right answers often enough that every item has both.
      cells.push_back(next() % 3 == 0 ? kStandards[k] : kAnswerPool[next() % kPoolSize]);
    }
    cells.push_back(subjective[next() % 7]);
    cells.push_back(subjective[next() % 7]);
    const int r = AddRow(e.answers, cells);
    // Colours from before the run: a few rows with other text and background colours, so that
    // cells start from many palette indices (some past the kernel's table of eight).
    if (s % 5 == 1) {
      for (int c = 1; c <= kObjective; ++c) {
        const auto pick = next() % 6;
        if (pick == 1) e.answers.SetItemFgColour(r, c, kDarkRed);
        if (pick == 2) e.answers.SetItemBkColour(r, c, kLightYellow);
        if (pick == 3) e.answers.SetItemBkColour(r, c, static_cast<Colour>(0x10 + next() % 16));
        if (pick == 4) e.answers.SetItemFgColour(r, c, kRed);
      }
    }
  }
}

void ExpectSame(const GradingResult& a, const GradingResult& b, Exam& x, Exam& y) {
  EXPECT_EQ(a.objective_patterns, b.objective_patterns);
  EXPECT_EQ(a.subjective_scores, b.subjective_scores);
  EXPECT_EQ(a.over_limit, b.over_limit);
  EXPECT_EQ(a.objective_columns, b.objective_columns);
  EXPECT_EQ(a.tallies.students, b.tallies.students);
  EXPECT_EQ(a.tallies.option_counts, b.tallies.option_counts);
  EXPECT_EQ(a.tallies.right_counts, b.tallies.right_counts);
  EXPECT_EQ(a.tallies.whole_counts, b.tallies.whole_counts);
  EXPECT_EQ(a.tallies.field_values, b.tallies.field_values);
  EXPECT_EQ(a.tallies.ranked_students, b.tallies.ranked_students);
  ASSERT_EQ(x.answers.GetRowCount(), y.answers.GetRowCount());
  for (int r = 0; r < x.answers.GetRowCount(); ++r) {
    for (int c = 0; c < x.answers.GetColumnCount(); ++c) {
      SCOPED_TRACE(::testing::Message() << "cell " << r << "," << c);
      EXPECT_EQ(x.answers.GetItemFgColour(r, c), y.answers.GetItemFgColour(r, c));
      EXPECT_EQ(x.answers.GetItemBkColour(r, c), y.answers.GetItemBkColour(r, c));
    }
  }
  ASSERT_EQ(x.scores.GetRowCount(), y.scores.GetRowCount());
  for (int r = 0; r < x.scores.GetRowCount(); ++r)
    for (int c = 0; c < x.scores.GetColumnCount(); ++c)
      EXPECT_EQ(x.scores.GetItemText(r, c), y.scores.GetItemText(r, c)) << "score cell " << r << "," << c;
}

TEST(MarkingKernels, VectorAndPlainAgreeOnEveryOutput) {
  if (!VectorMarkingAvailable()) GTEST_SKIP() << "no AVX2 on this processor: only the plain loop runs";
  for (bool float_sums : {false, true}) {
    SCOPED_TRACE(float_sums ? "float sums" : "exact sums");
    Exam vec, plain;
    Build(vec, float_sums, 300);
    Build(plain, float_sums, 300);
    GradingResult a = MarkAndShow(vec.answers, &vec.scores, GradingResult(), MarkingKernel::kFastest);
    GradingResult b = MarkAndShow(plain.answers, &plain.scores, GradingResult(), MarkingKernel::kPlain);
    ExpectSame(a, b, vec, plain);
    // Some wrong answers that were painted become right (and the other way round), then the
    // exam is graded again over the first run's colours and texts.
    for (int s = 0; s < 300; s += 7) {
      const int r = kAnswerHeaderRows + s;
      for (int c = 1 + s % 3; c <= kObjective; c += 3) {
        const std::string now = vec.answers.GetItemText(r, c);
        const std::string flip = now == kStandards[c - 1] ? "B" : kStandards[c - 1];
        vec.answers.SetItemText(r, c, flip);
        plain.answers.SetItemText(r, c, flip);
      }
    }
    a = MarkAndShow(vec.answers, &vec.scores, std::move(a), MarkingKernel::kFastest);
    b = MarkAndShow(plain.answers, &plain.scores, std::move(b), MarkingKernel::kPlain);
    ExpectSame(a, b, vec, plain);
  }
}

// The kernel's results checked against the standard answers themselves, so that both kernels
// cannot agree on a wrong mark: the right count of every item is what the rows say.
TEST(MarkingKernels, RightCountsMatchTheAnswers) {
  Exam e;
  Build(e, false, 200);
  const GradingResult r = MarkAndShow(e.answers, &e.scores);
  ASSERT_EQ(r.tallies.right_counts.size(), static_cast<std::size_t>(kObjective));
  for (int k = 0; k < kObjective; ++k) {
    std::uint32_t right = 0;
    std::string folded_key = kStandards[k];
    for (char& ch : folded_key)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    for (int s = 0; s < 200; ++s) {
      std::string t = e.answers.GetItemText(kAnswerHeaderRows + s, k + 1);
      for (char& ch : t)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      const bool is_right = t == folded_key;
      right += is_right;
      EXPECT_EQ(e.answers.GetItemFgColour(kAnswerHeaderRows + s, k + 1), is_right ? kDefaultColour : kDarkRed)
          << "item " << k << " student " << s;
    }
    EXPECT_EQ(r.tallies.right_counts[static_cast<std::size_t>(k)], right) << "item " << k;
  }
}

}  // namespace
}  // namespace vorn
