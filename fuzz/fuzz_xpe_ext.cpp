// Fuzz target: arbitrary bytes as the JSON extension of a parts engine image.
// Whatever reads writes back to a text that reads as the same text again.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "parts/json_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The first byte picks the game encoding; the rest is the document.
  if (size == 0) return 0;
  const auto enc = static_cast<core::TextEncoding>(data[0] % 5);
  auto ext = parts::XpeV8Ext::from_json(std::span(data + 1, size - 1), enc);
  if (!ext) return 0;
  const std::string text = ext->to_json(enc);
  auto back = parts::XpeV8Ext::from_json(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), enc);
  // Written text always reads and writes the same words.
  if (!back) __builtin_trap();
  if (back->to_json(enc) != text) __builtin_trap();
  return 0;
}
