// The HashMap library's maps: numbered maps from game-encoded text keys to
// integers, kept outside the script heap, and their "HMP" save record.
//
// Every map and entry counts in the run's budget of native tables, an entry
// with its key's bytes as the map keeps them (the map's key bytes and the
// entry's game string, which may outlive the script's): a call whose map or entry would pass the budget
// makes nothing and answers as for an id without a map.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/table_budget.h"
#include "core/vexlon_string.h"
#include "vm/native_call.h"

namespace libs::core_lib {

struct HashMapEntry {
  core::VexlonString key;
  int32_t value = 0;
};

// Keys are ordered by their bytes taken unsigned, a prefix first; the
// transparent comparison lets a lookup use the key's bytes without a copy.
using HashMapData = std::map<std::string, HashMapEntry, std::less<>>;
using HashMapTable = std::map<int32_t, HashMapData>;

namespace hashmap {

// A record's reader stops at these counts, so that a record announcing more
// maps, or more entries in one map, than any game keeps reads as that many.
// The calls that add hold the maps to them as well: Create makes no map past
// kMaxMaps and Add enters no key past kMaxEntries in one map, so every
// record Save writes loads back whole.
inline constexpr int32_t kMaxMaps = 100000;
inline constexpr int32_t kMaxEntries = 1000000;

// The two counts above, which tests may set lower.
struct Limits {
  int32_t max_maps = kMaxMaps;
  int32_t max_entries = kMaxEntries;
};

}  // namespace hashmap

// All maps of one run behind a lock of their own.
struct HashMapState {
  explicit HashMapState(std::shared_ptr<core::TableBudget> b, hashmap::Limits l = {})
      : budget(std::move(b)), lease(budget->lease("HashMap")), limits(l) {
    lease.pool_small_growths();
  }
  std::mutex mutex;
  HashMapTable maps;
  std::shared_ptr<core::TableBudget> budget;
  // Holds hashmap::map_bytes of every map.
  core::TableBudget::Lease lease;
  hashmap::Limits limits;
  // Whether a Create past the map count, or an Add past a map's entry
  // count, was told since the maps last gave room back (an entry or a map
  // removed, or a load): a loop of refused calls warns once.
  bool map_count_told = false;
  bool entry_count_told = false;
};

namespace hashmap {

// What a map and an entry cost beyond their key bytes. An entry is a node of
// the map's tree (its links, the key's bytes as a std::string and the game
// string's handle with the value: 80 bytes, 96 with the allocator's
// header) and the game string's record of 24 bytes before its own bytes,
// with its header and rounding; a key of more bytes than a std::string
// keeps in place has its bytes once more in a buffer of their own, with
// that buffer's header and rounding. In a Release build, 1,000,000 keys of
// 11 bytes grow the process by 144 bytes each; they count 147.
inline constexpr uint64_t kMapOverhead = 128;
inline constexpr uint64_t kEntryOverhead = 136;
inline constexpr std::size_t kKeyBytesInPlace = 15;
inline constexpr uint64_t kKeyBufferOverhead = 24;

// The bytes an entry of a key of `key_size` bytes counts.
inline uint64_t entry_bytes(std::size_t key_size) {
  const uint64_t n = key_size;
  return kEntryOverhead + n + (key_size > kKeyBytesInPlace ? n + kKeyBufferOverhead : 0);
}
// The bytes a map counts with all its entries.
uint64_t map_bytes(const HashMapData& map);

// The "HMP" record of the table: tag, map count, then per map in ascending id
// the id, the entry count and per entry the key (one word per character, then 0)
// and the value. Keys go through the virtual machine's string codec.
std::vector<int32_t> save_record(const HashMapTable& table, core::TextEncoding enc);
// The words of that record, counted without building it.
std::size_t record_words(const HashMapTable& table, core::TextEncoding enc);
// The table of a record, or nothing when the tag differs or the record ends
// early. Counts past `limits` read as the limit, with a warning that the
// record holds more than is read. With a lease, every map and entry read counts in it as it is made,
// and a record whose table would pass the budget is refused with its
// warning (told through `holder`, the lease of the maps in use, when given)
// before it is built whole. With a credit (the bytes of the maps the table
// is to replace), the maps and entries read take from it before the budget.
std::optional<HashMapTable> load_record(std::span<const int32_t> words, core::TextEncoding enc,
                                        core::TableBudget::Lease* lease = nullptr,
                                        core::TableBudget::Lease* holder = nullptr,
                                        core::TableBudget::Lease* credit = nullptr, const Limits& limits = {});

}  // namespace hashmap

// register_hashmap_library (core_lib.h) with the counts held to `limits`.
vm::HllLibrary register_hashmap_library(const std::shared_ptr<core::TableBudget>& budget,
                                        const hashmap::Limits& limits);

}  // namespace libs::core_lib
