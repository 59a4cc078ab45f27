// Times a Lua 5.4 chunk for the benchmarks that compare the VM with Lua.
#pragma once

#include <string>

namespace testing_support {

// Runs `lua5.4` on a chunk and answers the CPU time it reports for itself, in
// milliseconds; -1 when Lua could not be run.
double lua_chunk_ms(const std::string& chunk);

}  // namespace testing_support
