// Writing compact JSON: strings with the standard escapes, integers, and
// 32-bit floats in their shortest round-trip text. Every writer of the
// engine's JSON texts appends through these, so one string and one number
// form is used everywhere.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace core::json_write {

// Appends `text` as a JSON string: quote and backslash escaped, \b \f \n \r
// \t, other characters below 0x20 as \u00xx (lower-case hex), everything else
// (non-ASCII included) as its bytes.
void append_string(std::string_view text, std::string& out);
// The bytes append_string adds for `text`, quotes included, counted without
// writing them: for a writer that holds a text to a budget before it is made.
std::size_t string_size(std::string_view text);

inline void append_int(int64_t v, std::string& out) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The shortest decimal text that reads back as exactly `v`: plain notation
// with at least one digit after the point when the decimal exponent lies in
// -6..12 ("1.0", "0.5", "-0.0", "0.000001"), else a mantissa and an exponent
// ("1e13", "1.5e-7"); null for NaN and the infinities.
void append_float(float v, std::string& out);

inline void append_bool(bool v, std::string& out) { out += v ? "true" : "false"; }

}  // namespace core::json_write
