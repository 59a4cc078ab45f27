// Text helpers of the debugger: integers as typed, Unicode white space, words of a line.
#pragma once

#include <cstdint>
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

}  // namespace debugger::text_util
