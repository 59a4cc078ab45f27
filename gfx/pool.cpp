// WorkerPool over a oneTBB task arena.
#include "gfx/pool.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace gfx {

namespace {
// Rows per task at the least: a task sets up per-row state (float rows of the
// pictures), and a few rows amortise that while a 720-row frame still splits
// into dozens of tasks for eight threads.
constexpr int32_t kRowGrain = 8;
}  // namespace

struct WorkerPool::Impl {
  tbb::task_arena arena;
  explicit Impl(int threads) : arena(threads > 0 ? threads : tbb::task_arena::automatic) {}
};

WorkerPool::WorkerPool(int threads) : m_impl(std::make_unique<Impl>(threads)) { m_impl->arena.initialize(); }
WorkerPool::~WorkerPool() = default;

int WorkerPool::threads() const { return m_impl->arena.max_concurrency(); }

void WorkerPool::for_rows(int32_t rows, const std::function<void(int32_t, int32_t)>& fn) {
  if (rows <= 0) return;
  m_impl->arena.execute([&] {
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, rows, kRowGrain),
                      [&](const tbb::blocked_range<int32_t>& r) { fn(r.begin(), r.end()); });
  });
}

}  // namespace gfx
