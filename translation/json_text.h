// Parsing the JSON texts the host hands over.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace translation {

// The document, or the reader's description of the fault. A byte-order mark
// is no part of a JSON text and is refused; the reader walks nesting with a
// stack of its own, so deep documents cost memory, not native stack.
std::expected<nlohmann::json, std::string> parse_json_text(std::string_view text);

}  // namespace translation
