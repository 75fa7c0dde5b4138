#include "common/thread_pool.h"

#include <sched.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn {

int ParseThreadCount(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  if (b == e) return 0;
  long long value = 0;
  for (std::size_t i = b; i < e; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    // Saturate early: a count of a thousand digits is still "too many", not an overflow.
    if (value <= kMaxThreads) value = value * 10 + (text[i] - '0');
  }
  if (value == 0) return 0;
  return value > kMaxThreads ? kMaxThreads : static_cast<int>(value);
}

int ResolveThreadCount() {
  if (const char* env = std::getenv("VORN_THREADS"))
    if (int n = ParseThreadCount(env)) return n;
  // The processors this process may run on (taskset, container limits), not every one the
  // machine has.
  cpu_set_t set;
  int n = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  if (n <= 0) n = 1;
  return n > kMaxThreads ? kMaxThreads : n;
}

namespace thread_pool_detail {
namespace {

// Set while a thread runs chunks: a loop started from inside a chunk runs inline, so a worker
// never waits for workers (no deadlock, no oversubscription).
thread_local bool t_inChunk = false;

bool RunInline(const Loop& loop) {
  for (std::size_t i = 0; i < loop.chunks; ++i) {
    if (loop.cancel && loop.cancel->load(std::memory_order_acquire)) return false;
    loop.call(loop.context, i);
  }
  return true;
}

class Pool {
 public:
  explicit Pool(int threads) : wanted_(threads) {
    for (int i = 1; i < threads; ++i) {
      try {
        workers_.emplace_back([this] { WorkerMain(); });
      } catch (const std::system_error&) {
        break;  // fewer threads than asked for still run every loop
      }
    }
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  int Wanted() const { return wanted_; }
  bool HasWorkers() const { return !workers_.empty(); }

  // False, without running anything, when another caller's loop holds the pool.
  bool TryRun(const Loop& loop, bool* complete) {
    std::unique_lock<std::mutex> run(runMutex_, std::try_to_lock);
    if (!run.owns_lock()) return false;
    Job job;
    job.loop = &loop;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      ++generation_;
    }
    wake_.notify_all();
    t_inChunk = true;
    Work(job);
    t_inChunk = false;
    {
      // No worker may still be inside the job once it leaves this frame.
      std::unique_lock<std::mutex> lock(mutex_);
      job_ = nullptr;
      idle_.wait(lock, [this] { return inside_ == 0; });
    }
    run.unlock();
    if (job.error) std::rethrow_exception(job.error);
    *complete = job.ran.load(std::memory_order_relaxed) == loop.chunks;
    return true;
  }

 private:
  struct Job {
    const Loop* loop = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> ran{0};
    std::atomic<bool> stop{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    std::size_t errorChunk = SIZE_MAX;
  };

  static void Work(Job& job) {
    const Loop& loop = *job.loop;
    while (!job.stop.load(std::memory_order_relaxed)) {
      if (loop.cancel && loop.cancel->load(std::memory_order_acquire)) {
        job.stop.store(true, std::memory_order_relaxed);
        break;
      }
      const std::size_t i = job.next.fetch_add(1, std::memory_order_relaxed);
      if (i >= loop.chunks) break;
      try {
        loop.call(loop.context, i);
        job.ran.fetch_add(1, std::memory_order_relaxed);
      } catch (...) {
        // Chunks are taken in ascending order and every chunk taken runs to its end, so the
        // lowest chunk that throws is the same on every run: its exception is the one kept.
        std::lock_guard<std::mutex> lock(job.errorMutex);
        if (i < job.errorChunk) {
          job.errorChunk = i;
          job.error = std::current_exception();
        }
        job.stop.store(true, std::memory_order_relaxed);
      }
    }
  }

  void WorkerMain() {
    t_inChunk = true;
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return quit_ || (job_ && generation_ != seen); });
      if (quit_) return;
      seen = generation_;
      Job* job = job_;
      ++inside_;
      lock.unlock();
      Work(*job);
      lock.lock();
      if (--inside_ == 0) idle_.notify_all();
    }
  }

  const int wanted_;
  std::vector<std::thread> workers_;
  std::mutex runMutex_;  // one loop at a time
  std::mutex mutex_;     // guards job_, generation_, inside_, quit_
  std::condition_variable wake_, idle_;
  Job* job_ = nullptr;
  std::uint64_t generation_ = 0;
  int inside_ = 0;
  bool quit_ = false;
};

std::mutex g_poolMutex;
int g_requested = 0;  // SetThreadCount's value; 0: resolve from the environment
int g_resolved = 0;   // ResolveThreadCount() as first read, so the pool is not rebuilt per loop
std::shared_ptr<Pool> g_pool;

int EffectiveCountLocked() {
  if (g_requested > 0) return g_requested;
  if (g_resolved == 0) g_resolved = ResolveThreadCount();
  return g_resolved;
}

std::shared_ptr<Pool> SharedPool() {
  std::lock_guard<std::mutex> lock(g_poolMutex);
  const int want = EffectiveCountLocked();
  if (!g_pool || g_pool->Wanted() != want) g_pool = std::make_shared<Pool>(want);
  return g_pool;
}

}  // namespace

bool Run(const Loop& loop) {
  if (loop.chunks == 0) return true;
  if (t_inChunk || loop.chunks == 1) return RunInline(loop);
  const std::shared_ptr<Pool> pool = SharedPool();
  bool complete = false;
  if (!pool->HasWorkers() || !pool->TryRun(loop, &complete)) return RunInline(loop);
  return complete;
}

}  // namespace thread_pool_detail

void SetThreadCount(int threads) {
  std::lock_guard<std::mutex> lock(thread_pool_detail::g_poolMutex);
  thread_pool_detail::g_requested = threads > 0 ? (threads > kMaxThreads ? kMaxThreads : threads) : 0;
  if (threads <= 0) thread_pool_detail::g_resolved = 0;
}

void StopWorkerThreads() {
  std::shared_ptr<thread_pool_detail::Pool> pool;
  {
    std::lock_guard<std::mutex> lock(thread_pool_detail::g_poolMutex);
    pool.swap(thread_pool_detail::g_pool);
  }
  // A loop still running holds its own reference; the last one out joins the workers.
  pool.reset();
}

int ThreadCount() {
  std::lock_guard<std::mutex> lock(thread_pool_detail::g_poolMutex);
  return thread_pool_detail::EffectiveCountLocked();
}

}  // namespace vorn
