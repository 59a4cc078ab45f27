// Fuzz target: arbitrary bytes as a prepared overlay file.
// Properties: a failure is one of the overlay error texts and leaves the old
// overlay in place; a success replaces both tables, holds at most two keys
// per counted member in each, and advances the revision exactly when
// something was counted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "translation/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  translation::TranslationState s;
  s.overlay_strings["old"] = "kept";
  auto result = translation::apply_overlay_json(s, bytes);
  if (!result) {
    if (!result.error().starts_with("invalid overlay JSON: ")) std::abort();
    if (s.overlay_strings.size() != 1 || s.revision != 0) std::abort();
    return 0;
  }
  if (s.overlay_strings.contains("old") && s.overlay_strings.at("old") == "kept" && *result == 0) std::abort();
  if (s.overlay_dialogue.size() > 2 * *result || s.overlay_strings.size() > 2 * *result) std::abort();
  if ((s.revision != 0) != (*result != 0)) std::abort();
  return 0;
}
