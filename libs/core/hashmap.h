// The HashMap library's maps: numbered maps from game-encoded text keys to
// integers, kept outside the script heap, and their "HMP" save record.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/vexlon_string.h"

namespace libs::core_lib {

struct HashMapEntry {
  core::VexlonString key;
  int32_t value = 0;
};

// Keys are ordered by their bytes taken unsigned, a prefix first; the
// transparent comparison lets a lookup use the key's bytes without a copy.
using HashMapData = std::map<std::string, HashMapEntry, std::less<>>;
using HashMapTable = std::map<int32_t, HashMapData>;

// All maps of one run behind a lock of their own.
struct HashMapState {
  std::mutex mutex;
  HashMapTable maps;
};

namespace hashmap {

// Readers of a record stop at these counts: a record of more maps or more
// entries in one map than any game keeps reads as that many.
inline constexpr int32_t kMaxMaps = 100000;
inline constexpr int32_t kMaxEntries = 1000000;

// The "HMP" record of the table: tag, map count, then per map in ascending id
// the id, the entry count and per entry the key (one word per character, then 0)
// and the value. Keys go through the virtual machine's string codec.
std::vector<int32_t> save_record(const HashMapTable& table, core::TextEncoding enc);
// The table of a record, or nothing when the tag differs or the record ends
// early.
std::optional<HashMapTable> load_record(std::span<const int32_t> words, core::TextEncoding enc);

}  // namespace hashmap
}  // namespace libs::core_lib
