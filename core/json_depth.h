// How deep a JSON text nests, measured on the text itself so that a reader
// never builds a tree for a document whose nesting is past a limit.
#pragma once

#include <cstddef>
#include <string_view>

namespace core::json_depth {

// Whether the text opens more than `max_depth` arrays and objects inside one
// another. Brackets inside strings (escapes included) do not count; the text
// need not be valid JSON, and the reader that follows judges the rest.
bool deeper_than(std::string_view text, std::size_t max_depth);

}  // namespace core::json_depth
