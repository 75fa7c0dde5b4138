#pragma once
// The arithmetic of the item analyses, free of any page: the upper and lower 27% groups of a
// ranked list, the splitting of a subjective score text into its item fields, and the score
// segments of the subjective items. The pages (objective_items_page.h, subjective_items_page.h) lay the
// results out in their grids.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exam/grading_run.h"

namespace vorn {

// A list ranked by ascending total, ties in answer-table row order: (total, per-student text).
// Grading builds two of them (the objective patterns of '1'/'0' and the subjective score texts).
using RankedList = ScoreList;

// The percentage of both groups used by the analyses.
constexpr int kGroupPercent = 27;

// ---- objective items -------------------------------------------------------------------

// Group sizes of the objective analysis: ceil(N x percent / 100); 0 for a percentage <= 0.
int ObjectiveGroupSize(int n, int percent);

// Item j (0-based among the objective columns) of the ranked pattern list: pH and pL are the
// shares of the upper and lower group with '1' at position j; P = (pH + pL) / 2, D = pH - pL,
// all in single precision. A group of size 0 has share 0.
ItemIndices ObjectiveItemIndices(const RankedList& patterns, int j, int high_percent,
                                 int low_percent);

// The same for items 0 .. item_count-1 in one walk over the list. When `marked` is given it
// receives, per item, the number of entries of the whole list marked '1' (right).
std::vector<ItemIndices> ObjectiveItemIndicesAll(const RankedList& patterns, int item_count,
                                                 int high_percent, int low_percent,
                                                 std::vector<int>* marked = nullptr);

// ---- subjective items ------------------------------------------------------------------

// Group sizes of the subjective analysis: N x percent / 100 truncated; 0 for a percentage <= 0.
int SubjectiveGroupSize(int n, int percent);

// The score of item `index` (0-based) in a subjective score text (split by item, see
// grading/score_fields.h): the numeric value of its field (a negative score is written 000.00
// and reads 0). False when the text has fewer fields.
bool ItemScoreOf(std::string_view text, int index, double& score);

// Item `index` (0-based among the subjective columns) with full score f: SL and SH are the
// single-precision sums of the item's scores over the lower and upper group (the upper group
// walked from the highest total down); P = (SH / (nH f) + SL / (nL f)) / 2, 0 when a group is
// empty or f <= 0; D = (SH - SL) / ((nH + nL) / 2 x (hi - lo)) with hi and lo the largest and
// smallest item score in the list, 0 when that divisor is not positive.
ItemIndices SubjectiveItemIndices(const RankedList& scores, int index, float full_score,
                                  int high_percent, int low_percent);

// The same for every item, full_scores[i] belonging to item i, in one walk over the list.
std::vector<ItemIndices> SubjectiveItemIndicesAll(const RankedList& scores,
                                                  const std::vector<float>& full_scores,
                                                  int high_percent, int low_percent);

// The same from the field values themselves: `values` holds, student by student, one value
// per item (full_scores.size() of them), and ranked_students[i] is the student of rank i
// (ascending total). Gives what SubjectiveItemIndicesAll gives for the ranked score texts
// whose fields have these values.
std::vector<ItemIndices> SubjectiveItemIndicesOfValues(std::span<const float> values,
                                                       const std::vector<std::uint32_t>& ranked_students,
                                                       const std::vector<float>& full_scores,
                                                       int high_percent, int low_percent);

// ---- score segments --------------------------------------------------------------------

// The item table has to fit a worksheet of 256 columns: 3 leading + segments + 2 trailing.
constexpr int kMaxScoreSegments = 251;

// ScoreSegment: exam/grading_run.h.

// The segments for largest score value M and requested count G: G is cut to M (and to
// kMaxScoreSegments), width w = trunc((M + 1) / G + 0.5), segment q = [q w, (q+1) w - 1], the
// last one [(G-1) w, M] shown as [(G-1) w, max(M, G w - 1)]. No segments when M or G is 0.
std::vector<ScoreSegment> MakeScoreSegments(int largest_score_value, int segment_count);

// "[lo-hi]" heading of a segment.
std::string SegmentHeading(const ScoreSegment& segment);

// The segment that counts `score` (its truncated value lies within the bounds; a negative
// score counts 0, as marking counts it), or -1 when the score is above the last bound or not a
// number. `segments` are as
// MakeScoreSegments makes them (equal widths from 0, the last one up to M).
int FindSegment(const std::vector<ScoreSegment>& segments, double score);

// The same for the numeric value of a text, without a full conversion for a plain decimal.
int FindSegmentOfText(const std::vector<ScoreSegment>& segments, std::string_view text);

// FindSegment and FindSegmentOfText for many scores over the same segments: a table by
// truncated score when the bounds are small, as they are for any real exam.
class SegmentFinder {
 public:
  explicit SegmentFinder(const std::vector<ScoreSegment>& segments);
  int OfScore(double score) const;
  int OfText(std::string_view text) const;

 private:
  int OfWhole(long long truncated) const;
  int Compute(long long truncated) const;

  const std::vector<ScoreSegment>& segments_;
  long long width_ = 1;
  std::vector<int> lookup_;
};

// ---- numbers ----------------------------------------------------------------------------

// The numeric value of a text, exactly as RealValue reads it, with a quick path for the plain
// decimals ("85", "7.5", "007.50") that fill the answer table and the score texts.
double ItemNumericValue(std::string_view text);

}  // namespace vorn
