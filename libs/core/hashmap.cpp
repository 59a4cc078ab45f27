// The HashMap library: numbered text-to-integer maps kept outside the heap,
// the key and value lists as new script arrays, and the "HMP" save record.
#include "libs/core/hashmap.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/try.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"
#include "libs/core/script_arrays.h"
#include "script/ain_type.h"
#include "vm/heap.h"
#include "vm/iarray.h"
#include "vm/vm.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace hashmap {

namespace {
constexpr std::string_view kTag = "HMP";

std::string key_bytes(const core::VexlonString& s) { return std::string(s.view()); }
}  // namespace

uint64_t map_bytes(const HashMapData& map) {
  uint64_t bytes = kMapOverhead;
  for (const auto& [key, entry] : map) bytes += entry_bytes(key.size());
  return bytes;
}

std::size_t record_words(const HashMapTable& table, core::TextEncoding enc) {
  std::size_t words = kTag.size() + 2;
  for (const auto& [id, map] : table) {
    words += 2;
    for (const auto& [bytes, entry] : map) words += vm::iarray::string_words(entry.key, enc) + 1;
  }
  return words;
}

std::vector<int32_t> save_record(const HashMapTable& table, core::TextEncoding enc) {
  auto w = vm::iarray::new_with_tag(kTag);
  w.words.reserve(record_words(table, enc));
  w.words.push_back(static_cast<int32_t>(table.size()));
  for (const auto& [id, map] : table) {
    w.words.push_back(id);
    w.words.push_back(static_cast<int32_t>(map.size()));
    for (const auto& [bytes, entry] : map) {
      vm::iarray::write_string(w, entry.key, enc);
      w.words.push_back(entry.value);
    }
  }
  return std::move(w.words);
}

std::optional<HashMapTable> load_record(std::span<const int32_t> words, core::TextEncoding enc,
                                        core::TableBudget::Lease* lease, core::TableBudget::Lease* holder,
                                        core::TableBudget::Lease* credit, const Limits& limits) {
  auto [r, matched] = vm::iarray::match_tag(words, kTag);
  if (!matched || r.failed) return std::nullopt;
  // Counts `bytes` more; false, with the warning, when they would pass.
  const auto count = [&](uint64_t bytes) {
    if (!lease || (credit ? lease->grow_from(*credit, bytes) : lease->grow(bytes))) return true;
    (holder ? holder : lease)->warn_refused("HashMap.Load of a record of {} words", words.size());
    return false;
  };
  // A count past a limit reads as the limit. No save of this library holds
  // one (Create and Add stop there), so such a record came from elsewhere,
  // and what is left out is told.
  HashMapTable table;
  const int32_t announced_maps = r.next();
  if (announced_maps > limits.max_maps)
    core::logging::warn("HashMap.Load: the record holds {} maps; only the first {} are read", announced_maps,
                        limits.max_maps);
  const int32_t maps = std::clamp(announced_maps, 0, limits.max_maps);
  bool entries_told = false;
  // A record that ends early is refused whole, so the reading stops at the
  // first word missing instead of running through the remaining counts.
  for (int32_t m = 0; m < maps && !r.failed; ++m) {
    const int32_t id = r.next();
    const int32_t announced = r.next();
    if (announced > limits.max_entries && !std::exchange(entries_told, true))
      core::logging::warn("HashMap.Load: map {} of the record holds {} keys; only the first {} are read", id, announced,
                          limits.max_entries);
    const int32_t entries = std::clamp(announced, 0, limits.max_entries);
    if (!count(kMapOverhead)) return std::nullopt;
    HashMapData map;
    for (int32_t e = 0; e < entries && !r.failed; ++e) {
      core::VexlonString key = vm::iarray::read_string(r, enc);
      // A character word whose low byte is 0 reads as a NUL byte, which no
      // saved key holds (the codec ends a key there): such a record is not
      // one this library wrote.
      if (key.view().find('\0') != std::string_view::npos) return std::nullopt;
      const int32_t value = r.next();
      std::string bytes = key_bytes(key);
      if (!map.contains(bytes) && !count(entry_bytes(bytes.size()))) return std::nullopt;
      map.insert_or_assign(std::move(bytes), HashMapEntry{std::move(key), value});
    }
    // A later map of the same id replaces the earlier one, whose bytes come back.
    if (auto it = table.find(id); it != table.end() && lease) lease->give_back(map_bytes(it->second));
    table.insert_or_assign(id, std::move(map));
  }
  if (r.failed) return std::nullopt;
  return table;
}

}  // namespace hashmap

namespace {

using State = std::shared_ptr<HashMapState>;

vm::HllFunction fn(State state, VmResult<HllRet> (*body)(HashMapState&, HllContext&, std::span<HllValue>)) {
  return vm::make_hll_function([state = std::move(state), body](HllContext& ctx, std::span<HllValue> args) {
    return body(*state, ctx, args);
  });
}

HashMapData* find_map(HashMapState& s, int32_t id) {
  auto it = s.maps.find(id);
  return it == s.maps.end() ? nullptr : &it->second;
}

VmResult<HllRet> release(HashMapState& s, HllContext&, std::span<HllValue> args) {
  const int32_t id = TRY(arg::hashmap_id_at(args));
  std::lock_guard lock(s.mutex);
  if (auto it = s.maps.find(id); it != s.maps.end()) {
    s.lease.give_back(hashmap::map_bytes(it->second));
    s.maps.erase(it);
    s.map_count_told = s.entry_count_told = false;
  }
  return vm::ret::Void{};
}

VmResult<HllRet> free_map(HashMapState& s, HllContext&, std::span<HllValue> args) {
  const int32_t id = TRY(arg::hashmap_id_at(args));
  std::lock_guard lock(s.mutex);
  if (HashMapData* m = find_map(s, id)) {
    s.lease.give_back(hashmap::map_bytes(*m) - hashmap::kMapOverhead);
    m->clear();
    s.entry_count_told = false;
  }
  return vm::ret::Void{};
}

VmResult<HllRet> add(HashMapState& s, HllContext&, std::span<HllValue> args) {
  auto [bytes, key] = TRY(arg::hashmap_key_at(args));
  if (args.size() < 3) return std::unexpected(VmError::message("HashMap.Add: missing value"));
  const int32_t value = TRY(arg::to_int(args[2]));
  std::lock_guard lock(s.mutex);
  const int32_t id = TRY(arg::hashmap_id_at(args));
  HashMapData* m = find_map(s, id);
  if (!m) return vm::ret::Bool{false};
  std::string_view k(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto it = m->find(k);
  if (it != m->end()) {
    // The same key bytes: the count stays.
    it->second = HashMapEntry{std::move(key), value};
    return vm::ret::Bool{true};
  }
  // A map holds no more keys than a record's reader takes back.
  if (m->size() >= static_cast<std::size_t>(s.limits.max_entries)) {
    if (!std::exchange(s.entry_count_told, true))
      core::logging::warn("HashMap.Add: map {} holds {} keys, the most a map may; the key is refused", id, m->size());
    return vm::ret::Bool{false};
  }
  // A new entry counts before its copy of the key is made.
  if (!s.lease.grow(hashmap::entry_bytes(bytes.size()))) {
    s.lease.warn_refused("HashMap.Add of a key of {} bytes", bytes.size());
    return vm::ret::Bool{false};
  }
  m->emplace(std::string(k), HashMapEntry{std::move(key), value});
  return vm::ret::Bool{true};
}

VmResult<HllRet> erase(HashMapState& s, HllContext&, std::span<HllValue> args) {
  const auto [bytes, key] = TRY(arg::hashmap_key_at(args));
  std::lock_guard lock(s.mutex);
  const int32_t id = TRY(arg::hashmap_id_at(args));
  if (HashMapData* m = find_map(s, id)) {
    auto it = m->find(key.view());
    if (it != m->end()) {
      s.lease.give_back(hashmap::entry_bytes(it->first.size()));
      m->erase(it);
      s.entry_count_told = false;
    }
  }
  return vm::ret::Void{};
}

// Numof, Empty and Any: one body that answers by the name it was registered under.
enum class Count { Numof, Empty, Any };

vm::HllFunction count_fn(State state, Count which) {
  return vm::make_hll_function([state = std::move(state), which](HllContext&,
                                                                  std::span<HllValue> args) -> VmResult<HllRet> {
    const int32_t id = TRY(arg::hashmap_id_at(args));
    if (which == Count::Any && args.size() >= 2) {
      const auto [bytes, key] = TRY(arg::hashmap_key_at(args));
      std::lock_guard lock(state->mutex);
      const HashMapData* m = find_map(*state, id);
      return vm::ret::Bool{m && m->contains(key.view())};
    }
    std::lock_guard lock(state->mutex);
    const HashMapData* m = find_map(*state, id);
    const std::size_t n = m ? m->size() : 0;
    switch (which) {
      case Count::Numof: return vm::ret::Int{static_cast<int32_t>(n)};
      case Count::Empty: return vm::ret::Bool{n == 0};
      case Count::Any: return vm::ret::Bool{n != 0};
    }
    return vm::ret::Void{};
  });
}

VmResult<HllRet> at(HashMapState& s, HllContext&, std::span<HllValue> args) {
  const auto [bytes, key] = TRY(arg::hashmap_key_at(args));
  if (args.size() < 3) return std::unexpected(VmError::message("HashMap.At: missing value reference"));
  std::optional<int32_t> found;
  {
    std::lock_guard lock(s.mutex);
    const int32_t id = TRY(arg::hashmap_id_at(args));
    if (const HashMapData* m = find_map(s, id)) {
      auto it = m->find(key.view());
      if (it != m->end()) found = it->second.value;
    }
  }
  if (!found) return vm::ret::Bool{false};
  int32_t* out = TRY(arg::to_ref_int(args[2]));
  *out = *found;
  return vm::ret::Bool{true};
}

constexpr int32_t kIntCode = static_cast<int32_t>(script::AinDataType::Int);
constexpr int32_t kArrayIntCode = static_cast<int32_t>(script::AinDataType::ArrayInt);

VmResult<HllRet> key_list(HashMapState& s, HllContext& ctx, std::span<HllValue> args) {
  const int32_t id = TRY(arg::hashmap_id_at(args));
  std::vector<core::VexlonString> keys;
  {
    std::lock_guard lock(s.mutex);
    if (const HashMapData* m = find_map(s, id)) {
      keys.reserve(m->size());
      for (const auto& [bytes, entry] : *m) keys.push_back(entry.key);
    }
  }
  return new_string_array(ctx.vm.heap, std::move(keys));
}

VmResult<HllRet> value_list(HashMapState& s, HllContext& ctx, std::span<HllValue> args) {
  const int32_t id = TRY(arg::hashmap_id_at(args));
  std::vector<int32_t> words;
  {
    std::lock_guard lock(s.mutex);
    if (const HashMapData* m = find_map(s, id)) {
      words.reserve(m->size());
      for (const auto& [bytes, entry] : *m) words.push_back(entry.value);
    }
  }
  return new_array(ctx.vm.heap, kArrayIntCode, kIntCode, std::move(words));
}

VmResult<HllRet> save(HashMapState& s, HllContext& ctx, std::span<HllValue> args) {
  if (args.empty()) return std::unexpected(VmError::message("HashMap.Save"));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  vm::Heap& heap = ctx.vm.heap;
  if (!heap.is_live(slot) || heap.slot(static_cast<std::size_t>(slot)).is_string) return vm::ret::Bool{true};
  std::vector<int32_t> words;
  {
    std::lock_guard lock(s.mutex);
    // The record is the script's: four bytes a character of every key, which
    // the maps may hold many times more of than the heap may. It counts in
    // the heap before it is built, and one the heap cannot hold fails as the
    // heap's limits fail, with nothing built.
    const std::size_t n = hashmap::record_words(s.maps, ctx.vm.options.encoding());
    TRY(vm::heap::reserve_bytes(heap, n * sizeof(int32_t) + vm::Heap::kPageOverhead));
    words = hashmap::save_record(s.maps, ctx.vm.options.encoding());
  }
  // The record replaces the array's page; what the old page referred to is
  // released first, so that a string array saved over loses no slots.
  auto page = heap.new_page_record();
  *page = vm::page::make_array(kArrayIntCode, -1, 1, 0, -1);
  page->values = std::move(words);
  if (heap.slot(static_cast<std::size_t>(slot)).page()) TRY(vm::heap::destroy_page(ctx.vm, slot, ctx.host));
  TRY(vm::heap::replace_page(heap, slot, std::move(page)));
  return vm::ret::Bool{true};
}

VmResult<HllRet> load(HashMapState& s, HllContext& ctx, std::span<HllValue> args) {
  if (args.empty()) return std::unexpected(VmError::message("HashMap.Load"));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  const vm::Heap& heap = ctx.vm.heap;
  if (!heap.is_live(slot) || heap.slot(static_cast<std::size_t>(slot)).is_string)
    return std::unexpected(VmError::invalid_page_index(slot));
  const auto& cell = heap.slot(static_cast<std::size_t>(slot));
  if (cell.is_null_page()) return vm::ret::Bool{false};
  const vm::Page* page = cell.page();
  if (!page) return std::unexpected(VmError::invalid_page_index(slot));
  // The new table replaces the old one: it counts what it adds beyond the
  // old one's bytes, which it takes over as it is read, so that the maps a
  // save wrote load back in their place. A refused record leaves the old
  // maps with their bytes (the credit gives them back). A refusal is told
  // through the maps' own lease, under their lock, so that a loop of loads
  // past the budget warns once.
  std::lock_guard lock(s.mutex);
  core::TableCredit credit;
  credit.take(s.lease);
  core::TableBudget::Lease lease = s.budget->lease("HashMap");
  lease.pool_small_growths();
  auto table =
      hashmap::load_record(page->values, ctx.vm.options.encoding(), &lease, &s.lease, &credit.lease(), s.limits);
  if (!table) return vm::ret::Bool{false};
  credit.settle();
  s.maps = std::move(*table);
  s.lease = std::move(lease);
  s.map_count_told = s.entry_count_told = false;
  return vm::ret::Bool{true};
}

}  // namespace

vm::HllLibrary register_hashmap_library(const std::shared_ptr<core::TableBudget>& budget) {
  return register_hashmap_library(budget, hashmap::Limits{});
}

vm::HllLibrary register_hashmap_library(const std::shared_ptr<core::TableBudget>& budget,
                                        const hashmap::Limits& limits) {
  auto lib = vm::HllLibrary::create("HashMap");
  auto state = std::make_shared<HashMapState>(budget, limits);
  // The id counter belongs to Create alone; Load and Release never move it.
  auto counter = std::make_shared<std::atomic<int32_t>>(1);
  lib.add("Create", vm::make_hll_function([state, counter](HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
            std::lock_guard lock(state->mutex);
            int32_t id = counter->fetch_add(1);
            while (state->maps.contains(id)) id = counter->fetch_add(1);
            // A map past the budget, or past the maps a record's reader
            // takes back, is not made: the id is still taken, so that no
            // later map shares it, and every call on it answers as for an
            // id without a map.
            if (state->maps.size() >= static_cast<std::size_t>(state->limits.max_maps)) {
              if (!std::exchange(state->map_count_told, true))
                core::logging::warn("HashMap.Create: the run holds {} maps, the most it may; map {} is not made",
                                    state->maps.size(), id);
              return vm::ret::Int{id};
            }
            if (!state->lease.grow(hashmap::kMapOverhead)) {
              state->lease.warn_refused("HashMap.Create");
              return vm::ret::Int{id};
            }
            state->maps.emplace(id, HashMapData{});
            return vm::ret::Int{id};
          }));
  lib.add("Release", fn(state, release));
  lib.add("Free", fn(state, free_map));
  lib.add("Add", fn(state, add));
  lib.add("Erase", fn(state, erase));
  lib.add("Numof", count_fn(state, Count::Numof));
  lib.add("Empty", count_fn(state, Count::Empty));
  lib.add("Any", count_fn(state, Count::Any));
  lib.add("At", fn(state, at));
  lib.add("GetKeyList", fn(state, key_list));
  lib.add("GetValueList", fn(state, value_list));
  lib.add("Save", fn(state, save));
  lib.add("Load", fn(state, load));
  return lib;
}

}  // namespace libs::core_lib
