#pragma once
// How long work (a load, 统计, an export) tells whoever waits for it how far it got, and
// learns that the person waiting pressed 取消. The work runs on one thread and the waiting
// window on another, so both sides only touch atomics; the work checks Cancelled() between
// blocks of its own choosing and stops soon after, leaving nothing half-changed.

#include <atomic>
#include <cstddef>

namespace vorn {

class WorkProgress {
 public:
  virtual ~WorkProgress() = default;

  // How much of the work is done, 0 .. 1 (values outside are clamped); work that cannot tell
  // never calls it and is shown as busy.
  virtual void Set(double fraction) {
    fraction = fraction < 0.0 ? 0.0 : (fraction > 1.0 ? 1.0 : fraction);
    permille_.store(static_cast<int>(fraction * 1000.0 + 0.5), std::memory_order_relaxed);
  }
  // Work counted in steps (students, cards): the total first, then DoneCounter() goes up from
  // any thread; the fraction follows from the two.
  void SetTotal(std::size_t total) { total_.store(total, std::memory_order_relaxed); }
  std::atomic<std::size_t>& DoneCounter() { return done_; }

  // -1 until the work has said anything.
  int Permille() const {
    const std::size_t total = total_.load(std::memory_order_relaxed);
    if (total == 0) return permille_.load(std::memory_order_relaxed);
    const std::size_t done = done_.load(std::memory_order_relaxed);
    return static_cast<int>((done < total ? done : total) * 1000 / total);
  }

  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  // For work that takes the flag itself.
  const std::atomic<bool>& CancelFlag() const { return cancelled_; }

 private:
  std::atomic<int> permille_{-1};
  std::atomic<std::size_t> total_{0};
  std::atomic<std::size_t> done_{0};
  std::atomic<bool> cancelled_{false};
};

}  // namespace vorn
