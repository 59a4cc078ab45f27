// The String library and the text helpers it shares with Int, Float and
// SystemService: float-prefix parsing, the one-value printf formatter, the
// compiled-pattern cache of the regular-expression functions and the store of
// a list of texts into a script array.
//
// Game text stays in the game encoding; the functions that work on decoded
// characters decode to UTF-8, work there, and encode the result again, so a
// character the encoding cannot hold comes back as "?".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/vexlon_string.h"
#include "vm/native_call.h"
#include "vm/script_paths.h"

namespace libs::core_lib {

// Size-from-script text results (padding) stop at this many bytes with a
// warning: no game pads a line to a mebibyte, and a stray width of two
// thousand million would otherwise take the machine's memory.
inline constexpr std::size_t kMaxBuiltText = std::size_t{1} << 20;

vm::HllLibrary register_string_library();
vm::HllLibrary register_int_library();
vm::HllLibrary register_float_library();
vm::HllLibrary register_timer_library();
// Timer.Get's body, which the sprite libraries register under their own names.
vm::HllFunction timer_get_function();

// Fails with the argument-count message of `label` when fewer than n
// arguments were given.
vm::VmResult<void> need_arguments(std::span<const vm::HllValue> args, std::size_t n, std::string_view label);
// The game text decoded to UTF-8 in the current encoding.
std::string decoded(const core::VexlonString& s);

// The decimal float at the start of a text (after white space), or nothing.
std::optional<float> parse_float_prefix(std::string_view utf8);

// One number formatted by a C-style format: flags, width (to 4096), precision
// (to 256), ignored length modifiers and one conversion that suits the value's
// kind; everything else is copied through.
using PrintfValue = std::variant<int32_t, float>;
std::string printf_format(std::span<const uint8_t> format, PrintfValue value);
// The String.PrintfInt (integer) or String.PrintfFloat function.
vm::HllFunction printf_function(bool integer);
void pad_field(std::string& out, std::string_view prefix, std::string_view body, std::size_t width, bool left,
               bool zeros);

// The UTF-8 text with ASCII digits, space, '+', '-' and '.' in full width.
std::string fullwidth_utf8(std::string_view utf8);
// Float.ToString's text: fixed notation, 6 decimals for a negative count and
// at most 64, zero-padded to a width of 1 to 99.
std::string format_float_fixed(int32_t decimals, int32_t width, float value);

// Replaces the script array named by the output cell with new strings of the
// texts (UTF-8, encoded into the game encoding). A negative slot stores nothing.
vm::VmResult<void> store_string_list(vm::HllContext& ctx, const vm::HllValue& out,
                                     const std::vector<std::string>& texts);

namespace timer {
// Timer.GetDayTime's store of one moment: year, month, day of the week, day
// of the month, hour, minute, second, millisecond.
vm::VmResult<void> store_day_time(std::span<vm::HllValue> args, const vm::CalendarTime& t);
}  // namespace timer

}  // namespace libs::core_lib
