#pragma once
// Student answers that cannot be right, found before anything is marked: a subjective score
// above its item's maximum, negative, or not a number at all; an objective answer with a letter
// beyond the item's options or a character that is no option letter. Marking still counts them
// its own way (a negative score or a text counts 0, a score above the maximum as it stands);
// this is what the user is told about them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "common/grid_table.h"
#include "exam/exam_workbook.h"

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
// an item not answered: never a problem. `cells`, when given, receives every such cell.
ImpossibleAnswers FindImpossibleAnswers(const GridTable& answers, std::size_t keep = 10,
                                        std::vector<CellId>* cells = nullptr);

// The checks of FindImpossibleAnswers for the item columns of one table layout, for rows looked
// at one by one (as a sheet is read). Any number of threads may check rows at once.
class AnswerChecker {
 public:
  // A cell that cannot be right: its row as the caller numbers it, its column, and why.
  struct Hit {
    int row;
    int col;
    std::uint32_t column;  // the item column's place among the checked ones
    AnswerProblem problem;
  };
  // The item columns as the header rows of `answers` give them (columns without a key are not
  // looked at).
  explicit AnswerChecker(const GridTable& answers);
  // Appends the cells of `texts` that cannot be right, in column order, as row `row`.
  void CheckRow(int row, std::span<const CompactText> texts, std::vector<Hit>& hits) const;
  // FindImpossibleAnswers' result for the hits of `parts`, one after the other (row by row,
  // column by column), in `answers`, which has this checker's layout. A part's rows are those of
  // the table plus its entry of `first_rows`, where it has one.
  ImpossibleAnswers Describe(const GridTable& answers, std::span<const std::vector<Hit>> parts,
                             std::span<const int> first_rows, std::size_t keep,
                             std::vector<CellId>* cells) const;

 private:
  struct Column {
    int col;
    bool objective;
    double maximum;
    int options;
    // A quick score below this is within the maximum whatever its last bit; nearer ones are
    // read exactly.
    double clearly_below;
    bool operator==(const Column&) const = default;
  };
  friend class ImpossibleAnswerCollector;
  std::vector<Column> columns_;
  // What the loop over a row's objective cells reads of each, in column order; the places in
  // columns_ of the subjective columns, in column order.
  struct ObjectiveColumn {
    std::uint32_t col;
    std::uint32_t column;  // place in columns_
    // Added to every byte of a short answer folded to lower case, it sets a byte's top bit
    // when the letter is past the options (see FitsOptions in the source).
    std::uint64_t past_options;
  };
  std::vector<ObjectiveColumn> objective_;
  std::vector<std::uint32_t> subjective_;
};

// What FindImpossibleAnswers finds in an answer table, gathered while ReadAnswerSheet fills it:
// each row is checked on the thread that read it, while its cells are still in the cache, so
// the table needs no walk of its own after the load.
class ImpossibleAnswerCollector final : public StudentRowObserver {
 public:
  // `answers`: the table about to be read into, its items laid out already.
  explicit ImpossibleAnswerCollector(const GridTable& answers) : checker_(answers) {}
  void OnBlocks(std::size_t blocks) override { hits_.assign(blocks, {}); }
  void OnStudentRow(std::size_t block, std::size_t index, std::span<const CompactText> cells) override;
  // FindImpossibleAnswers(answers, keep, cells) for the table the load `load` filled (or the one
  // that took its contents); nullopt when the load stopped short (a failure, memory), told of
  // other blocks than it read, or the table's items are not those the collector was made for.
  std::optional<ImpossibleAnswers> Result(const GridTable& answers, const AnswerSheetLoad& load,
                                          std::size_t keep, std::vector<CellId>* cells) const;

 private:
  AnswerChecker checker_;
  std::vector<std::vector<AnswerChecker::Hit>> hits_;  // per block, rows numbered in the block
};

// The check of one student cell of column `col` holding `text`, as FindImpossibleAnswers makes
// it; nullopt for a valid cell, an empty one and a column of no item.
std::optional<AnswerProblem> CheckAnswerCell(const GridTable& answers, int col, std::string_view text);

// A typed objective answer as it is kept: spaces removed, A-Z in upper case, and a text of
// letters alone put in letter order with each letter once ("ca" -> "AC", "b a" -> "AB"). Any
// other text keeps its characters and their order, so that what was typed stays visible beside
// its mark.
std::string NormaliseTypedAnswer(std::string_view text);

// Whether a standard answer uses only the first `options` letters (none below 1); the empty
// answer passes. Upper case is what the setup page keeps.
bool StandardAnswerFits(std::string_view answer, int options);

// The first objective item of the definition's item table whose standard answer does not fit
// its option count, as the message that stops 录入成绩, 进入判分 and 统计: "客观题第 3 行 (小题
// 001-003) 的标准答案 \"E\" 超出 4 个选项, 请先在考试设置中改正" (caption "客观题设置有误").
// nullopt when every answer fits.
std::optional<std::string> InvalidStandardAnswerText(const GridTable& objective_items);
// The same for the standard answers in the header of an answer table (row 3, the option count
// in its data), which marking compares with: "小题 001-003 的标准答案 ...".
std::optional<std::string> InvalidKeyInAnswerTable(const GridTable& answers);
inline constexpr const char* kInvalidStandardAnswerCaption = "客观题设置有误";

// "2024001 002-001: 得分 \"45\" 高于满分 40".
std::string DescribeImpossibleAnswer(const ImpossibleAnswer& answer);

}  // namespace vorn
