// Fuzzes the HashMap save-record reader: the bytes are read as little-endian
// words. A record that loads must save back to a record that loads to the
// same maps, and the reader never reads more maps or entries than its limits.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/core/hashmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<int32_t> words(size / 4);
  for (std::size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<int32_t>(static_cast<uint32_t>(data[4 * i]) | static_cast<uint32_t>(data[4 * i + 1]) << 8 |
                                    static_cast<uint32_t>(data[4 * i + 2]) << 16 |
                                    static_cast<uint32_t>(data[4 * i + 3]) << 24);
  auto table = libs::core_lib::hashmap::load_record(words);
  if (!table) return 0;
  if (table->size() > static_cast<std::size_t>(libs::core_lib::hashmap::kMaxMaps)) __builtin_trap();
  for (const auto& [id, map] : *table)
    if (map.size() > static_cast<std::size_t>(libs::core_lib::hashmap::kMaxEntries)) __builtin_trap();
  const auto saved = libs::core_lib::hashmap::save_record(*table);
  auto again = libs::core_lib::hashmap::load_record(saved);
  if (!again || again->size() != table->size()) __builtin_trap();
  for (const auto& [id, map] : *table) {
    const auto& other = again->at(id);
    if (other.size() != map.size()) __builtin_trap();
    for (const auto& [key, entry] : map) {
      auto it = other.find(key);
      if (it == other.end() || it->second.value != entry.value) __builtin_trap();
    }
  }
  if (libs::core_lib::hashmap::save_record(*again) != saved) __builtin_trap();
  return 0;
}
