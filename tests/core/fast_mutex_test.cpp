// The lock under the shared states: one holder at a time however many threads
// press on it, a try that fails while another thread holds it, and a thread
// asleep on it woken when it is let go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/fast_mutex.h"

namespace fast_mutex_test {

TEST(FastMutexThreads, OneHolderAtATimeUnderContention) {
  core::FastMutex m;
  // Plain words: only the lock keeps the threads' read-modify-writes apart.
  long count = 0;
  int inside = 0, most_inside = 0;
  constexpr int kThreads = 8, kEach = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        std::lock_guard guard(m);
        ++inside;
        if (inside > most_inside) most_inside = inside;
        ++count;
        --inside;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count, long{kThreads} * kEach);
  EXPECT_EQ(most_inside, 1);
}

TEST(FastMutexThreads, TryLockFailsWhileAnotherThreadHoldsIt) {
  core::FastMutex m;
  m.lock();
  bool taken = true;
  std::thread([&] { taken = m.try_lock(); }).join();
  EXPECT_FALSE(taken);
  m.unlock();
  std::thread([&] {
    taken = m.try_lock();
    if (taken) m.unlock();
  }).join();
  EXPECT_TRUE(taken);
}

TEST(FastMutexThreads, ASleeperIsWokenWhenTheHolderLetsGo) {
  core::FastMutex m;
  std::atomic<int> waiting{0};
  std::atomic<int> through{0};
  m.lock();
  std::vector<std::thread> sleepers;
  for (int t = 0; t < 3; ++t)
    sleepers.emplace_back([&] {
      waiting.fetch_add(1);
      m.lock();
      through.fetch_add(1);
      m.unlock();
    });
  while (waiting.load() < 3) std::this_thread::yield();
  // Long enough for the three to reach the kernel: none may pass a held lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(through.load(), 0);
  m.unlock();
  for (auto& t : sleepers) t.join();
  EXPECT_EQ(through.load(), 3);
  EXPECT_TRUE(m.try_lock());
  m.unlock();
}

}  // namespace fast_mutex_test
