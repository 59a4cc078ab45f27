// The gate: where a host stop, restart or pause reaches the engine thread.
// Every wait of the engine thread, and the virtual machine's periodic check,
// passes it with the runtime lock held. A stop or restart unwinds the engine
// thread by throwing StopUnwind or RestartUnwind, which only the thread body
// catches; they derive from nothing, so a `catch (const std::exception&)` in
// library code lets them through, and catch-all blocks rethrow them. A pause
// blocks until the host resumes, adding the time to the pump's paused total.
#pragma once

#include <chrono>
#include <mutex>

#include "engine/runtime.h"

namespace engine {

struct StopUnwind {};
struct RestartUnwind {};

[[noreturn]] void raise_stop();
[[noreturn]] void raise_restart();

// With `guard` holding the runtime lock: returns with it still held, or
// releases it and unwinds. Precedence: stop, then restart, then pause.
void gate(Runtime& rt, std::unique_lock<std::mutex>& guard, Clock::duration& paused_total);

}  // namespace engine
