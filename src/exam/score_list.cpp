/*
 * Keeps the students' texts back to back in one buffer, with the ranking held apart as student
 * indexes and totals. While all texts have one length, width_ alone locates them and ends_ stays
 * empty; the first differing length switches the list to stored end offsets. Filling through
 * PrepareFixed or AppendStudents drops the ranking, so SetRanking has to follow.
 */
#include "exam/score_list.h"

namespace vorn {

ScoreList::ScoreList(std::initializer_list<std::pair<float, std::string_view>> ranked) {
  for (const auto& [total, text] : ranked) emplace_back(total, text);
}

bool ScoreList::operator==(const ScoreList& other) const {
  if (size() != other.size()) return false;
  for (std::size_t rank = 0; rank < size(); ++rank)
    if ((*this)[rank] != other[rank]) return false;
  return true;
}

// Writes out the ends that the fixed width implied: width 3 and three students give 3, 6, 9.
void ScoreList::MakeVariable() {
  if (!ends_.empty() || students_ == 0) return;
  ends_.resize(students_);
  for (std::size_t s = 0; s < students_; ++s) ends_[s] = (s + 1) * width_;
}

// Calls come in rank order, as the new student's index is also its rank. After "12", adding "7"
// first turns the width of 2 into ends {2}, then appends 3.
void ScoreList::emplace_back(float total, std::string_view text) {
  if (students_ == 0) {
    width_ = text.size();
  } else if (ends_.empty() && text.size() != width_) {
    MakeVariable();
  }
  text_.insert(text_.end(), text.begin(), text.end());
  if (!ends_.empty()) ends_.push_back(text_.size());
  order_.push_back(static_cast<std::uint32_t>(students_));
  totals_.push_back(total);
  ++students_;
}

// The caller fills the returned students * width chars; the pointer holds only until the buffer
// next grows.
char* ScoreList::PrepareFixed(std::size_t students, std::size_t width) {
  text_.resize(students * width);
  students_ = students;
  width_ = width;
  ends_.clear();
  order_.clear();
  totals_.clear();
  return text_.data();
}

// `texts` must be in ascending student order without repeats: one pass matches them, and an entry
// that is passed over would block those after it. The result always uses stored ends, even if the
// lengths agree.
void ScoreList::ReplaceTexts(const std::vector<std::pair<std::uint32_t, std::string>>& texts) {
  if (texts.empty()) return;
  std::vector<char, UninitialisedAllocator<char>> out;
  std::vector<std::size_t> ends(students_);
  std::size_t size = text_.size();
  for (const auto& [student, text] : texts) size = size - TextOf(student).size() + text.size();
  out.reserve(size);
  auto next = texts.begin();
  for (std::size_t s = 0; s < students_; ++s) {
    std::string_view text = TextOf(s);
    if (next != texts.end() && next->first == s) text = (next++)->second;
    out.insert(out.end(), text.begin(), text.end());
    ends[s] = out.size();
  }
  text_ = std::move(out);
  ends_ = std::move(ends);
}

void ScoreList::AppendStudents(const ScoreList& next) {
  if (students_ == 0) {
    text_ = next.text_;
    students_ = next.students_;
    width_ = next.width_;
    ends_ = next.ends_;
  } else if (next.students_ > 0) {
    if (ends_.empty() && (!next.ends_.empty() || next.width_ != width_)) MakeVariable();
    const std::size_t before = text_.size();
    text_.insert(text_.end(), next.text_.begin(), next.text_.end());
    if (!ends_.empty()) {
      // Offsets in `next` are shifted by the old buffer size: with 6 chars before, "ab" and "c"
      // end at 8 and 9. Going through TextOf serves both layouts of `next`.
      for (std::size_t s = 0; s < next.students_; ++s) {
        const std::string_view text = next.TextOf(s);
        ends_.push_back(before + static_cast<std::size_t>(text.data() - next.text_.data()) + text.size());
      }
    }
    students_ += next.students_;
  }
  // The old ranks do not cover the added students.
  order_.clear();
  totals_.clear();
}

void ScoreList::SetRanking(std::span<const std::uint32_t> order, std::span<const float> ranked_totals) {
  order_.assign(order.begin(), order.end());
  totals_.assign(ranked_totals.begin(), ranked_totals.end());
}

}  // namespace vorn
