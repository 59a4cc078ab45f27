// WorkerPool: the data-parallel pool that per-row pixel work runs on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace gfx {

// A pool of worker threads for work split by rows. It holds no game facts:
// one pool may serve every game in the process, and whoever builds a graphics
// context passes the pool it should use. Each call blocks until every row is
// done; rows must write disjoint memory, so the result does not depend on the
// number of threads.
class WorkerPool {
 public:
  // `threads` workers at most (the caller's thread takes part); 0 or less
  // means one per hardware thread.
  explicit WorkerPool(int threads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int threads() const;
  // Calls fn(first, last) on ranges of rows covering [0, rows) exactly once.
  void for_rows(int32_t rows, const std::function<void(int32_t first, int32_t last)>& fn);
  // Calls fn(job) once for every job in [0, jobs), each job a task of its
  // own: for a few large jobs (a frame's bands) that must spread over every
  // thread rather than be grouped into row ranges.
  void for_jobs(int32_t jobs, const std::function<void(int32_t job)>& fn);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace gfx
