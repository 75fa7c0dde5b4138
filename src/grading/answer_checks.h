#pragma once
// Student answers that cannot be right, found before anything is marked: a subjective score
// above its item's maximum, negative, or not a number at all; an objective answer with a letter
// beyond the item's options or a character that is no option letter. Marking still counts them
// its own way (a negative score or a text counts 0, a score above the maximum as it stands);
// this is what the user is told about them.

#include <cstddef>
#include <string>
#include <vector>

#include "common/grid_table.h"

namespace vorn {

enum class AnswerProblem {
  kAboveMaximum,   // subjective: more than the item's score value
  kNegative,       // subjective: below 0
  kNotANumber,     // subjective: a text that is no finite number
  kBeyondOptions,  // objective: a letter past the item's option count
  kNotALetter,     // objective: a character other than A-Z, a-z
};

struct ImpossibleAnswer {
  int row = 0;  // row of the answer table
  int col = 0;
  std::string student;  // examination number (column 0)
  std::string key;      // item key (header row 0)
  std::string text;     // the cell as it stands
  std::string limit;    // the item's score value or option count, as the header holds it
  AnswerProblem problem = AnswerProblem::kNotANumber;
};

struct ImpossibleAnswers {
  std::size_t count = 0;               // every such cell of the table
  std::vector<ImpossibleAnswer> first;  // the first `keep` of them, row by row, column by column
};

// Looks at every student cell of an answer table laid out by ApplyItemLayout. An empty cell is
// an item not answered: never a problem.
ImpossibleAnswers FindImpossibleAnswers(const GridTable& answers, std::size_t keep = 10);

// "2024001 002-001: 得分 \"45\" 高于满分 40".
std::string DescribeImpossibleAnswer(const ImpossibleAnswer& answer);

}  // namespace vorn
