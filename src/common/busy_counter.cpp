/*
 * Keeps one mutex-guarded count and an optional listener, which each change copies under the lock
 * and calls after releasing it, so a listener may call back into the counter without deadlock.
 */
#include "common/busy_counter.h"

#include <mutex>

namespace vorn {
namespace {
std::mutex g_mutex;
int g_value = 0;
std::function<void(int)> g_listener;
}  // namespace

BusyCounter& BusyCounter::Instance() {
  static BusyCounter counter;
  return counter;
}

void BusyCounter::Raise() {
  std::function<void(int)> l;
  int v;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    v = ++g_value;
    l = g_listener;
  }
  if (l) l(v);
}

void BusyCounter::Lower() {
  std::function<void(int)> l;
  int v;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // An unmatched Lower leaves the count at 0, yet the listener is still called.
    if (g_value > 0) --g_value;
    v = g_value;
    l = g_listener;
  }
  if (l) l(v);
}

int BusyCounter::Value() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_value;
}

void BusyCounter::SetListener(std::function<void(int)> listener) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_listener = std::move(listener);
}

}  // namespace vorn
