// The poison mark of the locks that guard state shared with the host: set
// exactly when a holder leaves the lock while unwinding, whichever guard
// releases it, and kept from then on.
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include "core/owner_mutex.h"
#include "core/poison_mutex.h"

namespace poison_mutex_test {

namespace {

// Leaves `m` by an exception thrown while `Guard` holds it.
template <typename Guard, typename Mutex>
void unwind_holding(Mutex& m) {
  try {
    Guard guard(m);
    throw std::runtime_error("the holder fails");
  } catch (const std::runtime_error&) {
  }
}

// Takes and releases `m` inside a destructor that runs during an unwind: the
// holder itself leaves normally, so nothing is marked.
struct LocksWhileDestroyed {
  core::PoisonMutex& m;
  ~LocksWhileDestroyed() { std::lock_guard guard(m); }
};

TEST(PoisonMutex, MarkedOnlyWhenTheHolderUnwinds) {
  core::PoisonMutex plain;
  { std::lock_guard guard(plain); }
  {
    std::unique_lock lock(plain, std::try_to_lock);
    ASSERT_TRUE(lock.owns_lock());
  }
  try {
    LocksWhileDestroyed cleanup{plain};
    throw std::runtime_error("unwinds past a destructor that locks");
  } catch (const std::runtime_error&) {
  }
  // An exception caught while the lock is held does not leave the lock.
  {
    core::PoisonMutex::Guard guard(plain);
    try {
      throw std::runtime_error("caught inside");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_FALSE(plain.poisoned());

  core::PoisonMutex by_lock_guard;
  unwind_holding<std::lock_guard<core::PoisonMutex>>(by_lock_guard);
  EXPECT_TRUE(by_lock_guard.poisoned());

  core::PoisonMutex by_own_guard;
  unwind_holding<core::PoisonMutex::Guard>(by_own_guard);
  EXPECT_TRUE(by_own_guard.poisoned());
  // The mark stays for every later holder, and the lock still works.
  core::PoisonMutex::Guard later(by_own_guard);
  EXPECT_TRUE(later.poisoned());
}

TEST(PoisonMutex, OwnerMutexCarriesTheMark) {
  core::OwnerMutex m;
  {
    std::lock_guard guard(m);
    EXPECT_TRUE(m.held_by_this_thread());
  }
  EXPECT_FALSE(m.held_by_this_thread());
  EXPECT_FALSE(m.poisoned());
  unwind_holding<std::unique_lock<core::OwnerMutex>>(m);
  EXPECT_TRUE(m.poisoned());
  EXPECT_FALSE(m.held_by_this_thread()) << "released by the unwind";
  EXPECT_TRUE(m.try_lock());
  m.unlock();
}

// Runs `with` inside a destructor that runs during an unwind.
struct RunsWithWhileDestroyed {
  core::PoisonMutex& m;
  ~RunsWithWhileDestroyed() {
    m.with([] {});
  }
};

// `with` marks exactly as a guard would: an exception leaving the function
// marks the mutex and goes on, one caught inside or a run inside an unwind
// does not; the mutex is free again after each.
TEST(PoisonMutex, WithMarksWhenTheFunctionLeavesByAnException) {
  core::PoisonMutex m;
  EXPECT_EQ(m.with([] { return 7; }), 7);
  int x = 0;
  int& r = m.with([&]() -> int& { return x; });
  EXPECT_EQ(&r, &x);
  m.with([] {
    try {
      throw std::runtime_error("caught inside");
    } catch (const std::runtime_error&) {
    }
  });
  try {
    RunsWithWhileDestroyed cleanup{m};
    throw std::runtime_error("unwinds past a destructor that locks");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(m.poisoned());
  EXPECT_TRUE(m.try_lock());
  m.unlock();

  EXPECT_THROW(m.with([]() -> int { throw std::runtime_error("the holder fails"); }), std::runtime_error);
  EXPECT_TRUE(m.poisoned());
  EXPECT_TRUE(m.try_lock()) << "released by the exception";
  m.unlock();

  core::OwnerMutex owned;
  EXPECT_TRUE(owned.with([&] { return owned.held_by_this_thread(); }));
  EXPECT_FALSE(owned.held_by_this_thread());
  EXPECT_FALSE(owned.poisoned());
  EXPECT_THROW(owned.with([] { throw std::runtime_error("the holder fails"); }), std::runtime_error);
  EXPECT_TRUE(owned.poisoned());
  EXPECT_FALSE(owned.held_by_this_thread());
  EXPECT_TRUE(owned.try_lock());
  owned.unlock();
}

}  // namespace

}  // namespace poison_mutex_test
