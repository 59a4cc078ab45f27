// Lock order: another thread that takes the library state and only tries a
// plugin's lock, as the host does when it asks for the state document,
// never blocks or deadlocks against the engine thread's 3-D calls.
#include <atomic>
#include <thread>

#include "crestor_fixture.h"
#include "hll/crestor_summary.h"

namespace crestor_test {
namespace locks_test {

TEST(CrestorLocks, ConcurrentStateReaderOnlyTriesThePluginLock) {
  CrestorFixture f;
  f.put_plugin(0, 1, 4);
  std::atomic<bool> done{false};
  std::thread host([&] {
    for (uint32_t round = 0; !done.load(); ++round) {
      f.state->with([&](hll::HllState& hs) {
        const auto& p = hs.crestor_host.slots[0];
        if (p && p->mutex.try_lock()) {
          // What the document reads: the instance table as it stands.
          EXPECT_EQ(p->plugin.instances.size(), 16u);
          p->mutex.unlock();
        }
      });
      // Now and then the document's own 3-D summary, which tries the same
      // lock; each takes long enough that asking for it on every round
      // would keep the engine thread waiting for the state.
      if (round % 32 == 0)
        f.state->with([](hll::HllState& hs) {
          EXPECT_NE(hll::state::crestor_summary(hs).find("\"activePluginCount\""), std::string::npos);
        });
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 300; ++i) {
    const float v = static_cast<float>(i);
    ASSERT_EQ(f.run("GulvaneEngine", "SetInstancePos", {I(0), I(1), F(v), F(v), F(v)}), "Bool(true)");
    ASSERT_EQ(f.run("GulvaneEngine", "SetInstanceScaleX", {I(0), I(1), F(v)}), "Bool(true)");
    std::vector<HllValue> out{I(0), I(1), RF(0), RF(0), RF(0)};
    ASSERT_EQ(show(f.call_ref("OrvickEngine", "GetInstancePos", out)), "Bool(true)");
    ASSERT_EQ(std::get<cell::RefFloat>(out[4]).value, v);
  }
  done = true;
  host.join();
}

}  // namespace locks_test
}  // namespace crestor_test
