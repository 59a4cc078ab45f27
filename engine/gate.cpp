// The gate, and the two unwinds it raises.
#include "engine/gate.h"

namespace engine {

// Turns the request flags in the runtime state into a return, a wait or a throw, reading them
// again after each wake.
void raise_stop() { throw StopUnwind{}; }
void raise_restart() { throw RestartUnwind{}; }

void gate(Runtime& rt, std::unique_lock<std::mutex>& guard, Clock::duration& paused_total) {
  RuntimeState& s = rt.state;
  if (s.stop_requested) {
    guard.unlock();
    raise_stop();
  }
  while (!s.restart_requested) {
    if (!s.paused) return;
    const auto t0 = Clock::now();
    rt.engine_wake.wait(guard);
    // Added before the flags are read again, so a wait that ends in an unwind counts too.
    paused_total += Clock::now() - t0;
    if (s.stop_requested) {
      guard.unlock();
      raise_stop();
    }
  }
  guard.unlock();
  raise_restart();
}

}  // namespace engine
