#pragma once
// How long work (a load, 统计, an export) tells whoever waits for it how far it got, and
// learns that the person waiting pressed 取消. The work runs on one thread and the waiting
// window on another, so both sides only touch atomics; the work checks Cancelled() between
// blocks of its own choosing and stops soon after, leaving nothing half-changed.

#include <atomic>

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
  // -1 until the work has said anything.
  int Permille() const { return permille_.load(std::memory_order_relaxed); }

  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> permille_{-1};
  std::atomic<bool> cancelled_{false};
};

}  // namespace vorn
