// WorkerPool over a oneTBB task arena.
//
// Under ThreadSanitizer the rows run on plain threads instead: the Debian
// oneTBB library is built without the sanitizer, so the hand-off of its task
// objects between threads is invisible to it and every parallel loop would
// report races inside the library. The plain form splits the rows the same
// way, so a sanitized run checks the row code itself.
#include "gfx/pool.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define VEXLON_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEXLON_TSAN 1
#endif
#endif

#if !VEXLON_TSAN
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#endif

namespace gfx {

namespace {
// Rows per task at the least: a task sets up per-row state (float rows of the
// pictures), and a few rows amortise that while a 720-row frame still splits
// into dozens of tasks for eight threads.
constexpr int32_t kRowGrain = 8;
}  // namespace

#if !VEXLON_TSAN

// The arena starts its threads on the first parallel loop, so a game that
// never splits a frame (or ends at once) does not pay for them at start-up.
struct WorkerPool::Impl {
  tbb::task_arena arena;
  explicit Impl(int threads) : arena(threads > 0 ? threads : tbb::task_arena::automatic) {}
  int threads() const { return arena.max_concurrency(); }
  void for_rows(int32_t rows, const std::function<void(int32_t, int32_t)>& fn) {
    arena.execute([&] {
      tbb::parallel_for(tbb::blocked_range<int32_t>(0, rows, kRowGrain),
                        [&](const tbb::blocked_range<int32_t>& r) { fn(r.begin(), r.end()); });
    });
  }
  void for_jobs(int32_t jobs, const std::function<void(int32_t)>& fn) {
    arena.execute([&] {
      tbb::parallel_for(
          tbb::blocked_range<int32_t>(0, jobs, 1),
          [&](const tbb::blocked_range<int32_t>& r) {
            for (int32_t j = r.begin(); j < r.end(); ++j) fn(j);
          },
          tbb::simple_partitioner());
    });
  }
};

#else

struct WorkerPool::Impl {
  int count;
  explicit Impl(int threads)
      : count(threads > 0 ? threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency()))) {}
  int threads() const { return count; }
  void for_rows(int32_t rows, const std::function<void(int32_t, int32_t)>& fn) {
    std::atomic<int32_t> next{0};
    const auto work = [&] {
      for (;;) {
        const int32_t first = next.fetch_add(kRowGrain);
        if (first >= rows) return;
        fn(first, std::min(rows, first + kRowGrain));
      }
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < count; ++i) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();
  }
  void for_jobs(int32_t jobs, const std::function<void(int32_t)>& fn) {
    std::atomic<int32_t> next{0};
    const auto work = [&] {
      for (int32_t job = next.fetch_add(1); job < jobs; job = next.fetch_add(1)) fn(job);
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < std::min(count, jobs); ++i) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();
  }
};

#endif

WorkerPool::WorkerPool(int threads) : m_impl(std::make_unique<Impl>(threads)) {}
WorkerPool::~WorkerPool() = default;

int WorkerPool::threads() const { return m_impl->threads(); }

void WorkerPool::for_rows(int32_t rows, const std::function<void(int32_t, int32_t)>& fn) {
  if (rows <= 0) return;
  m_impl->for_rows(rows, fn);
}

void WorkerPool::for_jobs(int32_t jobs, const std::function<void(int32_t)>& fn) {
  if (jobs <= 0) return;
  if (jobs == 1) {
    fn(0);
    return;
  }
  m_impl->for_jobs(jobs, fn);
}

}  // namespace gfx
