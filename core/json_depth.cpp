// The nesting walk over a JSON text.
#include "core/json_depth.h"

namespace core::json_depth {

// Counts open brackets in one pass without recursion, whatever the nesting; `[[1]]` is deeper than
// 1 but not than 2.
bool deeper_than(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Reached only above zero, so a stray closer cannot wrap the unsigned count.
      --depth;
    }
  }
  return false;
}

}  // namespace core::json_depth
