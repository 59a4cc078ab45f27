// The locks whose holders may be unwound (the library state's, the mixer's,
// the text-layout slot's and the log ring's) mark themselves poisoned when
// released during an unwind, whatever guard held them, so that the host's
// audio pull, cache drop and layout copy can refuse what they guard.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <stdexcept>

#include "audio/locked.h"
#include "core/owner_mutex.h"
#include "core/poison_mutex.h"
#include "engine/gate.h"

namespace poison_test {

namespace {

// Takes the lock, runs `body` while holding it, releases it.
using Hold = std::function<void(const std::function<void()>& body)>;

struct LockKind {
  const char* name;
  Hold hold;
  std::function<bool()> poisoned;
};

// A destructor that takes and releases the lock while an unwind passes: the
// lock was not held across the unwind, so nothing is poisoned.
struct LocksInDestructor {
  const Hold& hold;
  ~LocksInDestructor() {
    hold([] {});
  }
};

TEST(PoisonedLocks, OnlyAReleaseDuringAnUnwindPoisons) {
  struct Case {
    const char* name;
    bool unwind_while_held;
    bool lock_inside_destructor;
    bool poisoned;
  };
  const Case cases[] = {
      {"plain release", false, false, false},
      {"released by a stop unwind", true, false, true},
      {"taken and released by a destructor during an unwind", false, true, false},
  };
  for (const Case& c : cases) {
    core::PoisonMutex poison;
    core::OwnerMutex owner;
    audio::Locked<int> mixer(0);
    const LockKind kinds[] = {
        {"poison mutex",
         [&](const std::function<void()>& body) {
           std::lock_guard g(poison);
           body();
         },
         [&] { return poison.poisoned(); }},
        {"owner mutex",
         [&](const std::function<void()>& body) {
           std::unique_lock g(owner);
           body();
         },
         [&] { return owner.poisoned(); }},
        {"locked value",
         [&](const std::function<void()>& body) {
           auto g = mixer.lock();
           *g += 1;
           body();
         },
         [&] { return mixer.lock().poisoned(); }},
    };
    for (const LockKind& k : kinds) {
      SCOPED_TRACE(std::string(c.name) + ", " + k.name);
      try {
        if (c.lock_inside_destructor) {
          LocksInDestructor d{k.hold};
          engine::raise_stop();
        }
        k.hold([&] {
          if (c.unwind_while_held) engine::raise_stop();
        });
      } catch (const engine::StopUnwind&) {
      }
      EXPECT_EQ(k.poisoned(), c.poisoned);
      // Poisoning is for good: a later clean use does not clear it.
      k.hold([] {});
      EXPECT_EQ(k.poisoned(), c.poisoned);
    }
  }
}

}  // namespace

}  // namespace poison_test
