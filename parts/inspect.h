// The parts summary of the engine-state snapshot and the JSON writer of the
// engine's inspection dumps.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "parts/part_map.h"

namespace parts {

using JsonValue = nlohmann::ordered_json;

// How many shown parts the summary lists, the first in draw order.
inline constexpr std::size_t kVisibleSampleSize = 32;

// partCount, visibleCount, zRange, countsByType and visibleSample, in this order.
JsonValue inspection_stats(const PartMap::Map& parts, const std::vector<int32_t>& draw_order);

// Compact or pretty JSON text. A whole finite number is written as an
// integer (plain digits also beyond the 64-bit range), any other finite
// number in plain decimal with the fewest digits that read back to it, and a
// number that is not finite as null.
std::string write_json(const JsonValue& value, bool pretty);
// Appends the text as a JSON string literal: \b \t \n \f \r, the quote and
// the backslash escaped, other control characters as \u00xx, the rest as is.
void write_json_string(std::string& out, std::string_view text);

}  // namespace parts
