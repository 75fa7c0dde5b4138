#pragma once
// Report cards (学生成绩单): one A4 PDF per class, two students to a page (top and bottom half,
// a cut line between), each card with the student's totals and ranks, the subtotal of every
// group and a table of every item: the student's answer, the standard answer, the score of the
// maximum and the class average, wrong items on light red, partial credit on light orange.
//
// What every card of an exam shows alike (item keys, standard answers, maxima, group captions)
// is held once in CardPaper; the class averages once per class; a student holds only what is
// his own, so 65,535 students of 240 items take a few kilobytes each.
//
// Needs a QGuiApplication (fonts). The classes are drawn side by side on the core's thread pool.

#include <QByteArray>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// How a student's answer to one item came out.
enum class CardMark : std::uint8_t {
  kRight,    // full score
  kWrong,    // no score for an answer given
  kPartial,  // more than nothing, less than the maximum
  kEmpty,    // no answer given (no score)
};

// One group (大题) of the paper.
struct CardGroup {
  std::string caption;  // "一、单项选择题"
  float max_score = 0;
  bool objective = true;
};

// One item of the paper as every card shows it.
struct CardItem {
  std::string key;              // "001-003"
  std::string standard_answer;  // empty for a subjective item
  float max_score = 0;
};

// What the cards of an exam share.
struct CardPaper {
  std::string title;     // the exam's caption, the first line of every card
  std::string subtitle;  // a subject or date line under it; may be empty
  float total_max = 0, objective_max = 0, subjective_max = 0;
  int grade_size = 0;  // students ranked in the grade, printed after 年级名次; 0 leaves it out
  std::vector<CardGroup> groups;
  std::vector<CardItem> items;
};

// One student's card. `group_scores` has one entry per group of the paper; `scores` and
// `marks` one per item; the answers are kept back to back in one text (see AddAnswer).
struct StudentCard {
  std::string number, name;
  float total = 0, objective = 0, subjective = 0;
  int class_rank = 0, grade_rank = 0;
  std::vector<float> group_scores;
  std::vector<float> scores;
  std::vector<CardMark> marks;

  // Appends the answer, score and mark of the next item.
  void AddAnswer(std::string_view answer, float score, CardMark mark);
  // The answer to item i (i < ItemCount()).
  std::string_view Answer(std::size_t i) const;
  std::size_t ItemCount() const { return answer_ends_.size(); }

 private:
  std::string answers_;
  std::vector<std::uint32_t> answer_ends_;
};

// The students of one class in the order their cards are printed. An empty class name is the
// class of the students without one, shown and filed as 未分班.
struct ClassCards {
  std::string class_name;
  std::vector<double> item_averages;  // the class average of every item of the paper
  std::vector<StudentCard> students;
};

// The mark a grader gives when it has nothing finer: right at the maximum, partial above zero,
// empty without an answer (objective items only) and wrong otherwise.
CardMark MarkFor(std::string_view answer, float score, float max_score, bool objective);

// The PDF file names of the classes inside the cards' folder, in the order of `class_names`:
// '/', NUL and other control characters become '_', a leading '.' too; an empty name is 未分班;
// very long names are cut (at a character's boundary) to what a file name can hold; names
// that meet after that are told apart by "(2)", "(3)", ..., a name that needed no change
// keeping its own. Each ends in ".pdf".
std::vector<std::string> ClassCardFileNames(const std::vector<std::string>& class_names);

// Called as each student's card is drawn, with the number of students drawn and the number in
// all; from any of the worker threads, one call at a time, the count going up by one each time.
using CardProgress = std::function<void(std::size_t done, std::size_t total)>;

// Writes one PDF per class into `folder` (NAME-成绩单 beside the result workbook; created with
// its missing parents). The files are made in a new folder beside it and moved in only when
// every class is done: on failure or cancellation `folder` is as it was (an earlier set of
// cards in it stays whole) and *error says why in Chinese. A class file already there is
// replaced; other files in the folder stay. `cancel`, when given, is read between students.
bool WriteClassCards(const std::string& folder, const CardPaper& paper, const std::vector<ClassCards>& classes,
                     std::string* error, const std::atomic<bool>* cancel = nullptr,
                     const CardProgress& progress = {});

// ---- the cards of a graded exam --------------------------------------------------------

struct ClassData;
class ExamSession;

// The cards of every class of `data` (report/class_report.h, from `session`'s latest run):
// the classes in their table order, each class's students in answer-table order, the answers
// as the answer table holds them. Voided items are left off the cards as off the class sheets;
// the groups are the paper's 大题 in key order, named by kind and number.
struct CardSet {
  CardPaper paper;
  std::vector<ClassCards> classes;
};
CardSet BuildCardSet(const ExamSession& session, const ClassData& data);

// The cards' folder beside a result workbook: "DIR/考试-统计结果.xls" -> "DIR/考试-成绩单"
// (a name without "-统计结果" keeps its whole stem).
std::string CardsFolderFor(const std::string& result_path);

// One class's cards as PDF bytes, for the writer and for tests; empty with *error set on
// failure or cancellation.
QByteArray RenderClassCardsPdf(const CardPaper& paper, const ClassCards& cards, std::string* error,
                               const std::atomic<bool>* cancel = nullptr);

}  // namespace vorn
