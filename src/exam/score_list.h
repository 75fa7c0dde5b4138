#pragma once
// One text per student ranked by total, as marking keeps the objective patterns and the
// subjective score texts. The texts lie in one block in answer-table row order, all of one
// width where they can be (a pattern always; a score text unless some score needs a field
// longer than six characters), so a list of 65,535 students is three allocations, not 65,535.
// Read by rank (lowest total first, ties in row order) or by student.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

// A vector grown with this allocator leaves its new elements uninitialised: the block is then
// first touched by the threads that fill it, instead of zeroed by one thread beforehand.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

class ScoreList {
 public:
  // The entry of one rank: its student's total and text.
  struct Entry {
    float first = 0.0f;
    std::string_view second;
    bool operator==(const Entry&) const = default;
  };

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Entry;
    Iterator() = default;
    Iterator(const ScoreList* list, std::size_t rank) : list_(list), rank_(rank) {}
    Entry operator*() const { return (*list_)[rank_]; }
    Iterator& operator++() {
      ++rank_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++rank_;
      return before;
    }
    bool operator==(const Iterator& other) const { return rank_ == other.rank_; }

   private:
    const ScoreList* list_ = nullptr;
    std::size_t rank_ = 0;
  };

  ScoreList() = default;
  // A list of the given entries, lowest total first; the i-th is student i's.
  ScoreList(std::initializer_list<std::pair<float, std::string_view>> ranked);

  // ---- by rank ----
  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  Entry operator[](std::size_t rank) const { return {totals_[rank], TextOf(order_[rank])}; }
  Entry front() const { return (*this)[0]; }
  Entry back() const { return (*this)[size() - 1]; }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }
  // Rank by rank the same totals and texts.
  bool operator==(const ScoreList& other) const;

  // ---- by student ----
  std::size_t Students() const { return students_; }
  std::string_view TextOf(std::size_t student) const {
    if (ends_.empty()) return {text_.data() + student * width_, width_};
    const std::size_t start = student == 0 ? 0 : ends_[student - 1];
    return {text_.data() + start, ends_[student] - start};
  }
  // Every text is as long as the first: student s's starts s x that length after the first's.
  bool SameWidth() const { return ends_.empty(); }
  // The student of each rank, and the totals by rank (ascending).
  const std::vector<std::uint32_t>& Order() const { return order_; }
  const std::vector<float>& RankedTotals() const { return totals_; }

  // ---- filling ----
  // Appends an entry ranked after the others, its text as the next student's.
  void emplace_back(float total, std::string_view text);
  // Room for `students` texts of `width` bytes each in place of the list's texts, keeping the
  // storage; student s's text starts at the returned pointer + s x width. The bytes are
  // whatever the storage held: every one must be written. The ranking is emptied.
  char* PrepareFixed(std::size_t students, std::size_t width);
  // Replaces the texts of some students by texts of another length; `texts` holds (student,
  // text), ascending by student.
  void ReplaceTexts(const std::vector<std::pair<std::uint32_t, std::string>>& texts);
  // Appends the texts of `next`'s students after this list's own; the ranking is emptied.
  void AppendStudents(const ScoreList& next);
  // The ranking over the students' texts: `order[rank]` is the student of that rank and
  // `ranked_totals[rank]` its total. Each student is in `order` once.
  void SetRanking(std::span<const std::uint32_t> order, std::span<const float> ranked_totals);

 private:
  void MakeVariable();

  std::vector<char, UninitialisedAllocator<char>> text_;
  std::size_t students_ = 0;
  std::size_t width_ = 0;         // every text's width while ends_ is empty
  std::vector<std::size_t> ends_;  // per student the end of its text in text_, when widths differ
  std::vector<std::uint32_t> order_;
  std::vector<float> totals_;
};

}  // namespace vorn
