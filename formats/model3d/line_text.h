// The line-oriented settings texts (".opr" mesh settings, MPR material
// programs): lines decoded one by one from the game's encoding, "key = value"
// split and trimmed of Unicode white space, and their value forms.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/encoding.h"

namespace model3d::parser {

// The lines at each line feed (a last line needs none), each cut at its first
// NUL, decoded on its own and trimmed.
std::vector<std::string> decoded_lines(std::span<const uint8_t> bytes, core::TextEncoding encoding);
// Key and value of a line with "=", both trimmed; none without "=".
std::optional<std::pair<std::string_view, std::string_view>> key_value(std::string_view line);
// "(a, b, ...)": the items between "(" and the first ")", each trimmed; none
// when the value does not start with "(" or has no ")".
std::optional<std::vector<std::string_view>> parse_paren_list(std::string_view value);
// The text between a leading double quote and the next one.
std::optional<std::string_view> parse_quoted_value(std::string_view value);
// An optional sign and decimal digits that fit 32 bits, and nothing else.
std::optional<int32_t> parse_int_item(std::string_view text);
// A decimal number (sign, fraction, exponent; "inf" and "nan" too), and nothing else.
std::optional<float> parse_float_item(std::string_view text);

}  // namespace model3d::parser
