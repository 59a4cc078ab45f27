// The bound of the debugger's output buffer (the text the console prints at
// the next stop).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vm::debugger {

// The output buffer holds at most this many bytes between two stops: a log
// breakpoint on a function called all the time, with nothing stopping, would
// otherwise grow it for the whole run. Past the bound the oldest lines go,
// down to half of it so that trimming stays rare, and the kept text starts
// with the notice, once however often lines were dropped.
inline constexpr std::size_t kMaxOutputBytes = 64 * 1024;
inline constexpr std::string_view kOutputDroppedNotice = "(earlier debugger output dropped)\n";

// Drops the oldest lines of an output buffer that is over the bound.
void bound_output(std::string& out);

}  // namespace vm::debugger
