/*
 * Tests how the thread count is chosen and what the parallel loops promise: fixed chunk
 * boundaries, results that do not depend on the thread count, one predictable exception, inline
 * nesting and cancellation. The thread count is process-wide state, so tests change it through a
 * guard that ends by setting it to 0, which hands the choice back to the environment. Many tests
 * repeat one body on 1, 2 and 8 threads. Where overlap must be proven, one chunk waits with a time
 * limit for a flag that another chunk sets.
 */
#include "common/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vorn {
namespace {

// Restores the thread count the other tests expect.
class ThreadCountGuard {
 public:
  explicit ThreadCountGuard(int threads) { SetThreadCount(threads); }
  // Zero drops the override whatever value is set at that moment, so a test may call
  // SetThreadCount again inside the guard's scope.
  ~ThreadCountGuard() { SetThreadCount(0); }
};

// Sets or removes an environment variable for one test.
class EnvGuard {
 public:
  // A null value removes the variable, while "" sets it to an empty text. The old value is copied
  // because a later setenv may invalidate the pointer from getenv.
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvGuard() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the tests pass literals.
  const char* name_;
  // Empty when the variable did not exist, which lets the destructor remove it again instead of
  // leaving an empty text.
  std::optional<std::string> old_;
};

// One thread gives the strict order that some checks count on; the other two give real overlap.
const int kThreadCounts[] = {1, 2, 8};

// Waits up to ten seconds for `flag`; true when it came.
bool AwaitFlag(const std::atomic<bool>& flag) {
  // The limit turns a chunk that never starts into a failed check instead of a test that hangs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(ThreadCount, ParsesTheTextOfVornThreadsAndTheOption) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"8", 8},     {"1", 1},       {" 4 ", 4},    {"0012", 12},  {"256", 256},
      {"257", 256}, {"99999999999999999999999", 256},
      {"", 0},      {"   ", 0},     {"0", 0},      {"-2", 0},     {"+4", 0},
      {"4x", 0},    {"x4", 0},      {"3.5", 0},    {"\t4", 0},    {"4 4", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseThreadCount(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ThreadCount, EnvironmentWinsOverTheProcessorCountWhenValid) {
  int processors;
  {
    // The variable is removed first, since the test run itself may have it set; the count found
    // here is then the reference for the invalid texts below.
    EnvGuard unset("VORN_THREADS", nullptr);
    processors = ResolveThreadCount();
  }
  EXPECT_GE(processors, 1);
  EXPECT_LE(processors, kMaxThreads);
  {
    EnvGuard three("VORN_THREADS", "3");
    EXPECT_EQ(ResolveThreadCount(), 3);
  }
  for (const char* bad : {"", "zero", "0", "-1", "2e3"}) {
    EnvGuard invalid("VORN_THREADS", bad);
    EXPECT_EQ(ResolveThreadCount(), processors) << '"' << bad << '"';
  }
}

TEST(ThreadCount, SetThreadCountOverridesAndZeroGoesBackToTheEnvironment) {
  // Declared before the inner guard and so destroyed after it: when the override ends, the
  // variable still says 5.
  EnvGuard five("VORN_THREADS", "5");
  {
    ThreadCountGuard two(2);
    EXPECT_EQ(ThreadCount(), 2);
    SetThreadCount(100000);
    EXPECT_EQ(ThreadCount(), kMaxThreads);
  }
  EXPECT_EQ(ThreadCount(), 5);
}

// One call of the loop body: the half-open range from begin to end, and the chunk's number.
struct Chunk {
  std::size_t begin, end, index;
  bool operator==(const Chunk&) const = default;
};

// Runs a loop and returns its chunks by index. Chunks can finish in any order on several threads,
// so the list is filled under a lock and sorted afterwards.
std::vector<Chunk> RecordChunks(std::size_t n, std::size_t chunk) {
  std::mutex m;
  std::vector<Chunk> seen;
  EXPECT_TRUE(ParallelFor(n, chunk, [&](std::size_t b, std::size_t e, std::size_t i) {
    std::lock_guard<std::mutex> lock(m);
    seen.push_back({b, e, i});
  }));
  std::sort(seen.begin(), seen.end(), [](const Chunk& a, const Chunk& b) { return a.index < b.index; });
  return seen;
}

TEST(ParallelFor, ChunkBoundariesDependOnlyOnTheLengthAndTheChunkSize) {
  const struct {
    std::size_t n, chunk;
    std::vector<Chunk> expected;
  } cases[] = {
      {0, 4, {}},
      {3, 4, {{0, 3, 0}}},
      {8, 4, {{0, 4, 0}, {4, 8, 1}}},
      {10, 4, {{0, 4, 0}, {4, 8, 1}, {8, 10, 2}}},
      {3, 0, {{0, 1, 0}, {1, 2, 1}, {2, 3, 2}}},  // a chunk size of 0 counts as 1
      {5, 1, {{0, 1, 0}, {1, 2, 1}, {2, 3, 2}, {3, 4, 3}, {4, 5, 4}}},
  };
  for (int threads : kThreadCounts) {
    ThreadCountGuard guard(threads);
    for (const auto& c : cases) {
      EXPECT_EQ(RecordChunks(c.n, c.chunk), c.expected) << c.n << "/" << c.chunk << " on " << threads;
      EXPECT_EQ(ChunkCount(c.n, c.chunk), c.expected.size());
    }
    // Many chunks: each exactly once, covering the range without gaps.
    const std::vector<Chunk> many = RecordChunks(100003, 64);
    // 100003 items in chunks of 64 make 1563 chunks; the last starts at 99968 and holds 35 items.
    ASSERT_EQ(many.size(), ChunkCount(100003, 64));
    for (std::size_t i = 0; i < many.size(); ++i) {
      EXPECT_EQ(many[i].index, i);
      EXPECT_EQ(many[i].begin, i * 64);
      EXPECT_EQ(many[i].end, std::min<std::size_t>(100003, i * 64 + 64));
    }
  }
}

// The bit pattern of a float. Comparing patterns is stricter than "==", which takes 0 and -0 as
// equal.
std::uint32_t Bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

TEST(ParallelFor, SinglePrecisionSumsMergedInChunkOrderAreTheSameForAnyThreadCount) {
  // Values whose single-precision sum depends on the order of the additions.
  std::vector<float> values(200000);
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<float>((i * 7919) % 1000) / 7.0f + ((i % 13 == 0) ? 1e5f : 0.0f);

  std::vector<std::uint32_t> totals;
  std::vector<float> perStudent(values.size());
  for (int threads : kThreadCounts) {
    ThreadCountGuard guard(threads);
    const std::size_t chunk = 1000;
    // One slot for each of the 200 chunks: a chunk writes only its own, so no lock is needed, and
    // the order of merging is free of the order of finishing.
    std::vector<float> partial(ChunkCount(values.size(), chunk));
    ParallelFor(values.size(), chunk, [&](std::size_t b, std::size_t e, std::size_t c) {
      float s = 0.0f;
      for (std::size_t i = b; i < e; ++i) {
        s += values[i];
        perStudent[i] = values[i] * 0.5f;
      }
      partial[c] = s;
    });
    float total = 0.0f;
    for (float p : partial) total += p;
    // The per-element results, summed in element order on one thread.
    float perElement = 0.0f;
    for (float v : perStudent) perElement += v;
    totals.push_back(Bits(total));
    totals.push_back(Bits(perElement));
  }
  // Each thread count adds two totals, so even places hold the merged sum and odd places the sum
  // by element; k % 2 picks the one-thread result of the same kind.
  for (std::size_t k = 2; k < totals.size(); ++k) EXPECT_EQ(totals[k], totals[k % 2]) << k;

  // The fixed chunking really is a different order from one running sum: the test would not
  // notice a pool that merged in another order if both orders gave the same float.
  float running = 0.0f;
  for (float v : values) running += v;
  EXPECT_NE(Bits(running), totals[0]);
}

TEST(ParallelFor, ChunksRunOnSeveralThreadsAtOnce) {
  for (int threads : {2, 8}) {
    ThreadCountGuard guard(threads);
    std::atomic<bool> secondStarted{false};
    std::atomic<bool> firstSawSecond{false};
    ParallelFor(2, 1, [&](std::size_t, std::size_t, std::size_t i) {
      // Chunks are handed out in order, so whichever thread holds chunk 0 while it waits here,
      // chunk 1 can only start on another one.
      if (i == 0) firstSawSecond = AwaitFlag(secondStarted);
      if (i == 1) secondStarted = true;
    });
    EXPECT_TRUE(firstSawSecond) << threads;
  }
}

TEST(ParallelFor, TheLowestThrowingChunksExceptionReachesTheCaller) {
  for (int threads : kThreadCounts) {
    ThreadCountGuard guard(threads);
    std::atomic<int> started{0};
    try {
      ParallelFor(1000, 1, [&](std::size_t, std::size_t, std::size_t i) {
        ++started;
        // With several threads chunk 7 may throw before chunk 3 does; the caller must still get
        // the exception of chunk 3.
        if (i == 3 || i == 7 || i == 500) throw std::runtime_error("chunk " + std::to_string(i));
      });
      ADD_FAILURE() << "no exception on " << threads;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "chunk 3") << threads;
    }
    // On one thread nothing after the throwing chunk runs.
    if (threads == 1) {
      // Chunks 0, 1, 2 and the throwing 3.
      EXPECT_EQ(started.load(), 4);
    }

    // The pool is whole again for the next loop.
    std::atomic<std::size_t> sum{0};
    // Fifteen chunks, the last with two items; the numbers 0 to 99 add up to 4950.
    EXPECT_TRUE(ParallelFor(100, 7, [&](std::size_t b, std::size_t e, std::size_t) {
      for (std::size_t i = b; i < e; ++i) sum += i;
    }));
    EXPECT_EQ(sum.load(), 4950u);
  }
}

TEST(ParallelFor, ANestedLoopRunsInlineOnTheChunksThread) {
  for (int threads : kThreadCounts) {
    ThreadCountGuard guard(threads);
    std::vector<std::vector<int>> inner(16);
    std::atomic<int> foreign{0};
    ParallelFor(inner.size(), 1, [&](std::size_t, std::size_t, std::size_t outer) {
      const std::thread::id self = std::this_thread::get_id();
      // A plain vector without a lock: this holds only while the inner chunks stay on this thread,
      // and the comparison with 0 to 49 below also requires that they run in order.
      std::vector<int> order;
      ParallelFor(50, 5, [&](std::size_t b, std::size_t e, std::size_t c) {
        if (std::this_thread::get_id() != self) ++foreign;
        for (std::size_t i = b; i < e; ++i) order.push_back(static_cast<int>(i));  // no lock needed
      });
      inner[outer] = std::move(order);
    });
    EXPECT_EQ(foreign.load(), 0) << threads;
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) expected[i] = i;
    for (const auto& v : inner) EXPECT_EQ(v, expected) << threads;
  }
}

TEST(ParallelFor, CancellationStopsChunksFromStarting) {
  for (int threads : kThreadCounts) {
    ThreadCountGuard guard(threads);
    std::atomic<bool> cancel{false};
    std::atomic<int> ran{0};
    const bool complete = ParallelFor(
        10000, 1,
        [&](std::size_t, std::size_t, std::size_t i) {
          // Later chunks wait for the flag, so no thread can race through them before it.
          if (i > 2) AwaitFlag(cancel);
          ++ran;
          if (i == 2) cancel = true;
        },
        &cancel);
    EXPECT_FALSE(complete) << threads;
    // Each thread finishes the chunk it holds and takes no other.
    EXPECT_LE(ran.load(), 3 + threads) << threads;
    if (threads == 1) {
      EXPECT_EQ(ran.load(), 3);
    }

    std::atomic<int> none{0};
    // The flag is already set when this loop starts, so not even the first chunk may run.
    EXPECT_FALSE(ParallelFor(100, 1, [&](std::size_t, std::size_t, std::size_t) { ++none; }, &cancel));
    EXPECT_EQ(none.load(), 0);

    std::atomic<bool> never{false};
    std::atomic<int> all{0};
    EXPECT_TRUE(ParallelFor(100, 3, [&](std::size_t, std::size_t, std::size_t) { ++all; }, &never));
    // 33 chunks of three items and one of a single item.
    EXPECT_EQ(all.load(), 34);
  }
}

TEST(ParallelFor, CallersOnTwoThreadsOfTheirOwnBothGetEveryChunk) {
  ThreadCountGuard guard(4);
  std::vector<std::uint64_t> sums(2);
  auto caller = [&](int k) {
    for (int round = 0; round < 50; ++round) {
      std::vector<std::uint64_t> part(ChunkCount(10000, 100));
      ParallelFor(10000, 100, [&](std::size_t b, std::size_t e, std::size_t c) {
        for (std::size_t i = b; i < e; ++i) part[c] += i;
      });
      // Each caller writes only its own element of sums, and the main thread reads them after both
      // joins.
      for (std::uint64_t p : part) sums[k] += p;
    }
  };
  std::thread a(caller, 0), b(caller, 1);
  a.join();
  b.join();
  // 0 to 9999 add up to 49995000; fifty rounds give 2499750000, which still fits the 32-bit
  // unsigned product.
  EXPECT_EQ(sums[0], 50u * 49995000u);
  EXPECT_EQ(sums[1], 50u * 49995000u);
}

TEST(ParallelFor, ChangingTheThreadCountWhileLoopsRunLosesNoChunk) {
  // Loops that started on the old pool finish there; new ones go to the new pool.
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  auto caller = [&] {
    while (!done) {
      std::vector<std::uint64_t> part(ChunkCount(5000, 50));
      ParallelFor(5000, 50, [&](std::size_t b, std::size_t e, std::size_t c) {
        for (std::size_t i = b; i < e; ++i) part[c] += i;
      });
      std::uint64_t sum = 0;
      for (std::uint64_t p : part) sum += p;
      // The sum of 0 to 4999; a chunk lost or run twice during a change of pool would alter it.
      if (sum != 12497500u) ++wrong;
    }
  };
  std::thread a(caller), b(caller);
  for (int round = 0; round < 60; ++round) {
    SetThreadCount(1 + round % 8);
    // Gives the callers time to start loops on the new pool before it is replaced again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Must come before the joins, because the callers loop until they see it.
  done = true;
  a.join();
  b.join();
  SetThreadCount(0);
  EXPECT_EQ(wrong.load(), 0);
}

TEST(ParallelInvoke, RunsEveryJobSideBySideAndPassesTheFirstJobsException) {
  ThreadCountGuard guard(4);
  std::atomic<bool> secondStarted{false};
  bool firstSawSecond = false;
  int third = 0;
  // The first job can succeed only if the second runs while it waits. Its result is a plain bool,
  // read after ParallelInvoke has returned.
  ParallelInvoke([&] { firstSawSecond = AwaitFlag(secondStarted); }, [&] { secondStarted = true; },
                 [&] { third = 3; });
  EXPECT_TRUE(firstSawSecond);
  EXPECT_EQ(third, 3);

  for (int threads : kThreadCounts) {
    SetThreadCount(threads);
    try {
      // Two jobs throw; the one earlier in the argument list wins, whichever thread was faster.
      ParallelInvoke([] {}, [] { throw std::runtime_error("second"); },
                     [] { throw std::runtime_error("third"); });
      ADD_FAILURE() << "no exception on " << threads;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "second") << threads;
    }
  }
}

}  // namespace
}  // namespace vorn
