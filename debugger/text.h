// Text helpers of the debugger: integers as typed, Unicode white space, words
// of a line, and the files it reads.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace debugger::text_util {

// An optional sign and at least one digit of the base (10 or 16), nothing
// else, fitting a signed 64-bit integer.
std::optional<int64_t> parse_int64(std::string_view s, int base);
// The words between runs of Unicode white space.
std::vector<std::string> split_words(std::string_view line);

// The largest files the debugger reads. The debug information holds one short
// entry per source line of the whole game, a few MiB for the largest games;
// a source file or a file of commands is far smaller.
inline constexpr uint64_t kMaxDebugInfoBytes = 256u << 20;
inline constexpr uint64_t kMaxSourceBytes = 64u << 20;
inline constexpr uint64_t kMaxCommandFileBytes = 16u << 20;

// A whole file the debugger reads (debug information, sources, command
// files), as its bytes. It is read through the reader that never waits on a
// pipe or a device, and one larger than max_bytes is refused; the error is
// the system's text for the failure.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path, uint64_t max_bytes);

}  // namespace debugger::text_util
