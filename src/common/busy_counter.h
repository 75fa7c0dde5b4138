#pragma once
// The program-wide busy counter: loads, grading and exports raise it for their whole run, and
// the window shows the wait cursor while it is above 0.

#include <functional>

namespace vorn {

class BusyCounter {
 public:
  static BusyCounter& Instance();
  void Raise();
  void Lower();
  int Value() const;
  // Called with the new value after every change (the window switches its cursor).
  void SetListener(std::function<void(int)> listener);

 private:
  BusyCounter() = default;
};

// Raises the counter for the lifetime of the guard, so every exit lowers it.
class BusyGuard {
 public:
  BusyGuard() { BusyCounter::Instance().Raise(); }
  ~BusyGuard() { BusyCounter::Instance().Lower(); }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
};

}  // namespace vorn
