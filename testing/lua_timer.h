// Times a Lua 5.4 chunk for the benchmarks that compare the VM with Lua.
#pragma once

#include <string>

namespace testing_support {

// Runs `lua5.4` on a chunk and answers the CPU time it reports for itself, in
// milliseconds; -1 when Lua could not be run.
double lua_chunk_ms(const std::string& chunk);

// Keeps this process, and the lua5.4 runs it starts, on the CPU it runs on
// now, so that the VM and Lua are timed on the same core. Idempotent.
void pin_to_one_cpu();

// The best of `runs` such timings, so that a busy machine disturbs the VM and
// Lua alike; -1 when Lua could not be run.
double lua_chunk_best_ms(const std::string& chunk, int runs = 3);

}  // namespace testing_support
