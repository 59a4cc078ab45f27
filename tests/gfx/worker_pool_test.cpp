// The worker pool's one-task-per-job entry: every job runs exactly once,
// whatever the pool size, and small counts stay on the calling thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "gfx/pool.h"

namespace worker_pool_test {

TEST(WorkerPoolJobs, ThreadEveryJobRunsOnce) {
  for (int threads : {1, 2, 8}) {
    gfx::WorkerPool pool(threads);
    for (int32_t jobs : {2, 3, 16, 100}) {
      // The counters are created at full size, all zero, because atomics can be neither copied nor
      // moved and the vector could not grow later.
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(jobs));
      std::mutex m;
      std::set<std::thread::id> seen;
      pool.for_jobs(jobs, [&](int32_t job) {
        runs[static_cast<std::size_t>(job)].fetch_add(1);
        // The set is shared by all jobs and needs the lock; the atomic counters do not.
        std::lock_guard lock(m);
        seen.insert(std::this_thread::get_id());
      });
      for (int32_t j = 0; j < jobs; ++j) EXPECT_EQ(runs[static_cast<std::size_t>(j)].load(), 1) << threads << " " << j;
      // The calling thread may take jobs too, hence the extra one: a pool of 2 may show up to 3
      // thread ids.
      EXPECT_LE(seen.size(), static_cast<std::size_t>(std::max(threads, 1)) + 1);
    }
  }
}

TEST(WorkerPoolJobs, SmallCountsStayOnTheCaller) {
  gfx::WorkerPool pool(4);
  int calls = 0;
  pool.for_jobs(0, [&](int32_t) { ++calls; });
  pool.for_jobs(-3, [&](int32_t) { ++calls; });
  EXPECT_EQ(calls, 0);
  std::thread::id where;
  pool.for_jobs(1, [&](int32_t job) {
    where = std::this_thread::get_id();
    // Job numbers start at 0, so a total of 1 shows both that the job ran once and that it was
    // given number 0.
    calls += job + 1;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(where, std::this_thread::get_id());
}

}  // namespace worker_pool_test
