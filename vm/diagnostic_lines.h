// The lines the machine writes for whoever watches its standard error: the
// function-call and native-call traces, and in probe mode the functions left
// to probes and the first call of each.
//
// They go through the engine's log like every other line, so the plug-in's
// host finds them in its log; a console that marks its own warnings with a
// prefix recognises these by their opening words and shows them as written.
#pragma once

#include <array>
#include <string_view>

namespace vm {

inline constexpr std::string_view kFunctionTracePrefix = "[FUNC] ";
inline constexpr std::string_view kNativeTracePrefix = "[HLL] ";
inline constexpr std::string_view kLinkMissingPrefix = "LINK missing HLL: ";
inline constexpr std::string_view kProbeMissingPrefix = "PROBE missing HLL: ";

inline bool is_diagnostic_line(std::string_view line) {
  constexpr std::array kPrefixes{kFunctionTracePrefix, kNativeTracePrefix, kLinkMissingPrefix, kProbeMissingPrefix};
  for (std::string_view p : kPrefixes)
    if (line.starts_with(p)) return true;
  return false;
}

}  // namespace vm
