#pragma once
// The core's worker threads: one process-wide pool of std::threads, created on first use, that
// runs the chunks of a data-parallel loop. A loop is cut into chunks of a fixed size chosen by
// the caller, never by the number of threads, so a result merged chunk by chunk in chunk order
// is the same bytes whatever VORN_THREADS or --threads says.
//
// Floating-point sums stay byte-identical only when the order of the additions stays the same:
// keep a result per element (per student, per item) or per chunk and add them up in order on
// one thread, or sum integers.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>

namespace vorn {

// More threads than this are never started, whatever is asked for.
inline constexpr int kMaxThreads = 256;

// A thread count written as text (VORN_THREADS, --threads): decimal digits, optionally within
// spaces, at least 1; above kMaxThreads gives kMaxThreads. 0 for anything else.
int ParseThreadCount(std::string_view text);

// VORN_THREADS when it holds a valid count, otherwise the processor count (at least 1).
int ResolveThreadCount();

// The number of threads (the calling one included) that parallel loops use from now on; 0 or
// less goes back to ResolveThreadCount(). A loop running meanwhile finishes on the old pool.
void SetThreadCount(int threads);
int ThreadCount();

// Ends the worker threads now (after a loop that is running); the next loop starts new ones.
// What a worker keeps per thread goes with it, such as the font caches that drawing the report
// cards leaves in Qt: a program calls this before the libraries that own such caches shut down.
void StopWorkerThreads();

// How many chunks of `chunk` elements (0 counts as 1) cover n elements.
inline std::size_t ChunkCount(std::size_t n, std::size_t chunk) {
  if (chunk == 0) chunk = 1;
  return n / chunk + (n % chunk != 0);
}

namespace thread_pool_detail {
// One parallel loop as the pool sees it: a body called with a chunk index.
struct Loop {
  void (*call)(void* context, std::size_t chunk);
  void* context;
  std::size_t chunks;
  const std::atomic<bool>* cancel;
};
// Runs the loop's chunks on the shared pool with the calling thread taking part; inline on the
// calling thread when it is itself running a chunk, when one thread is configured, or when the
// pool is busy with another caller's loop. Rethrows the exception of the lowest chunk that
// threw, once every chunk already started has ended. True when every chunk ran.
bool Run(const Loop& loop);
}  // namespace thread_pool_detail

// Calls fn(begin, end, chunkIndex) for the chunks [0, chunk), [chunk, 2*chunk), ... of [0, n),
// in any order and on any thread, each exactly once. `cancel`, when given, is read before each
// chunk starts: once it is true no further chunk starts. Returns true when every chunk ran
// (false: cancelled). After a chunk throws no further chunk starts and the exception reaches
// the caller. A ParallelFor inside a chunk runs its chunks in order on that thread.
template <class Fn>
bool ParallelFor(std::size_t n, std::size_t chunk, Fn&& fn, const std::atomic<bool>* cancel = nullptr) {
  if (chunk == 0) chunk = 1;
  struct Context {
    Fn& fn;
    std::size_t n, chunk;
  } context{fn, n, chunk};
  const thread_pool_detail::Loop loop{
      [](void* p, std::size_t index) {
        auto& c = *static_cast<Context*>(p);
        const std::size_t begin = index * c.chunk;
        const std::size_t end = c.n - begin < c.chunk ? c.n : begin + c.chunk;
        c.fn(begin, end, index);
      },
      &context, ChunkCount(n, chunk), cancel};
  return thread_pool_detail::Run(loop);
}

// Runs independent jobs side by side (each a callable without arguments) and returns when all
// have ended; the first job's exception, by position, reaches the caller.
template <class... Jobs>
void ParallelInvoke(Jobs&&... jobs) {
  auto all = std::forward_as_tuple(jobs...);
  ParallelFor(sizeof...(Jobs), 1, [&all](std::size_t begin, std::size_t, std::size_t) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((begin == I ? (std::get<I>(all)(), 0) : 0), ...);
    }(std::index_sequence_for<Jobs...>{});
  });
}

}  // namespace vorn
