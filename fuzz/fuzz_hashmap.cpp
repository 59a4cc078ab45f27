// Fuzzes the HashMap save-record reader: the bytes are read as little-endian
// words. The reader never reads more maps or entries than its limits, and a
// loaded table saves to a record that loads again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/encoding.h"
#include "libs/core/hashmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<int32_t> words(size / 4);
  for (std::size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<int32_t>(static_cast<uint32_t>(data[4 * i]) | static_cast<uint32_t>(data[4 * i + 1]) << 8 |
                                    static_cast<uint32_t>(data[4 * i + 2]) << 16 |
                                    static_cast<uint32_t>(data[4 * i + 3]) << 24);
  // The first byte picks the game's text encoding.
  const auto enc = static_cast<core::TextEncoding>(size > 0 ? data[0] % 5 : 0);
  auto table = libs::core_lib::hashmap::load_record(words, enc);
  if (!table) return 0;
  if (table->size() > static_cast<std::size_t>(libs::core_lib::hashmap::kMaxMaps)) __builtin_trap();
  for (const auto& [id, map] : *table)
    if (map.size() > static_cast<std::size_t>(libs::core_lib::hashmap::kMaxEntries)) __builtin_trap();
  // A loaded table saves to a record that loads again with the same maps.
  // Keys pass through the machine's string codec, which does not give every
  // word back as it came, so the keys themselves are not compared here; the
  // unit tests compare them for keys the games write.
  auto again = libs::core_lib::hashmap::load_record(libs::core_lib::hashmap::save_record(*table, enc), enc);
  if (!again || again->size() != table->size()) __builtin_trap();
  return 0;
}
