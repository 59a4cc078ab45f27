// The Bitarray library: numbered bit arrays kept outside the script heap, read
// and written bit by bit and copied word by word to and from int arrays.
//
// The free entries are kept in a heap ordered lowest index first, so that
// Create takes the lowest free entry without scanning the table. The table,
// the free heap and every array's words count in the run's budget of native
// tables; a Create that would pass it makes nothing.
#include <algorithm>
#include <functional>
#include <mutex>

#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/table_budget.h"
#include "core/try.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/core/array_model.h"
#include "libs/core/core_lib.h"
#include "vm/vm.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

// The table grows by this many free entries whenever none is free.
constexpr std::size_t kTableGrowth = 16;
// Bit counts above this are refused: the words of one array stay below the
// limit the machine puts on a script array, so SetArray can copy all of them.
constexpr int64_t kMaxBits = array::kMaxArrayWords * 32;

struct BitarrayEntry {
  bool in_use = false;
  int32_t bits = 0;
  std::vector<uint32_t> words;
};

// What Create answers when the array would pass the budget: a handle no
// entry has, which every other function warns of and passes over.
constexpr int32_t kRefusedHandle = -1;
// What an array's words cost beyond their bytes: the allocator's header,
// rounded up.
constexpr uint64_t kWordsOverhead = 16;

struct BitarrayTable {
  explicit BitarrayTable(const std::shared_ptr<core::TableBudget>& budget) : lease(budget->lease("Bitarray")) {
    lease.pool_small_growths();
  }
  std::mutex mutex;
  std::vector<BitarrayEntry> entries;
  // Every free entry's index once: the lowest of them in `lowest_free` (-1:
  // none kept there), the others in `free`, a min-heap (std::greater). A
  // loop that frees an array and makes the next one takes and gives back
  // the lowest index without a walk of the heap.
  int32_t lowest_free = -1;
  std::vector<int32_t> free;
  // Holds both vectors' storage and every live array's words.
  core::TableBudget::Lease lease;
};

uint64_t words_bytes(std::size_t words) { return words == 0 ? 0 : uint64_t{words} * sizeof(uint32_t) + kWordsOverhead; }

void push_heap_entry(BitarrayTable& t, int32_t at) {
  t.free.push_back(at);
  std::push_heap(t.free.begin(), t.free.end(), std::greater<>{});
}

void push_free(BitarrayTable& t, std::size_t index) {
  const auto at = static_cast<int32_t>(index);
  if (t.lowest_free < 0 && (t.free.empty() || at < t.free.front())) {
    t.lowest_free = at;
  } else if (t.lowest_free >= 0 && at < t.lowest_free) {
    push_heap_entry(t, t.lowest_free);
    t.lowest_free = at;
  } else {
    push_heap_entry(t, at);
  }
}

// The lowest free index, growing the table by kTableGrowth free entries when
// none is free; none when the grown table would pass the budget.
std::optional<std::size_t> take_free(BitarrayTable& t) {
  if (t.lowest_free >= 0) return static_cast<std::size_t>(std::exchange(t.lowest_free, -1));
  if (t.free.empty()) {
    const std::size_t n = t.entries.size();
    const std::size_t grown = n + kTableGrowth;
    if (grown > std::size_t{INT32_MAX} || !core::reserve_counted(t.entries, grown, t.lease) ||
        !core::reserve_counted(t.free, grown, t.lease))
      return std::nullopt;
    t.entries.resize(grown);
    // Ascending: already a min-heap.
    for (std::size_t i = n; i < grown; ++i) t.free.push_back(static_cast<int32_t>(i));
  }
  std::pop_heap(t.free.begin(), t.free.end(), std::greater<>{});
  const auto at = static_cast<std::size_t>(t.free.back());
  t.free.pop_back();
  return at;
}

// Marks an entry in use free, its words given back.
void release(BitarrayTable& t, std::size_t at) {
  t.lease.give_back(words_bytes(t.entries[at].words.capacity()));
  t.entries[at] = BitarrayEntry{};
  push_free(t, at);
}

// The entry of a valid handle; anything else logs and answers nothing. The
// caller holds the table lock.
BitarrayEntry* entry(BitarrayTable& t, int32_t handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= t.entries.size() ||
      !t.entries[static_cast<std::size_t>(handle)].in_use) {
    core::logging::warn("WARNING: Invalid bitarray handle {}", handle);
    return nullptr;
  }
  return &t.entries[static_cast<std::size_t>(handle)];
}

bool bit_in_range(const BitarrayEntry& e, int32_t i) {
  if (i >= 0 && i < e.bits) return true;
  core::logging::warn("WARNING: Bitarray index out of bounds {}", i);
  return false;
}

VmError msg(std::string text) { return VmError::message(std::move(text)); }

VmResult<HllRet> create(BitarrayTable& t, HllContext&, std::span<HllValue> args) {
  const int32_t bits = TRY(arg::int_at(args, 0));
  if (bits > kMaxBits) return std::unexpected(msg("Array too large"));
  const auto words = static_cast<std::size_t>((int64_t{std::max(bits, 0)} + 31) / 32);
  std::lock_guard lock(t.mutex);
  // The words are counted before the entry is taken, so that a refusal
  // leaves the table as it was.
  std::optional<std::size_t> at;
  if (t.lease.grow(words_bytes(words))) {
    at = take_free(t);
    if (!at) t.lease.give_back(words_bytes(words));
  }
  if (!at) {
    t.lease.warn_refused("Bitarray.Create of {} bits", bits);
    return vm::ret::Int{kRefusedHandle};
  }
  BitarrayEntry& e = t.entries[*at];
  e.in_use = true;
  e.bits = bits;
  e.words.assign(words, 0);
  return vm::ret::Int{static_cast<int32_t>(*at)};
}

VmResult<HllRet> free_one(BitarrayTable& t, HllContext&, std::span<HllValue> args) {
  const int32_t handle = TRY(arg::int_at(args, 0));
  std::lock_guard lock(t.mutex);
  if (entry(t, handle)) release(t, static_cast<std::size_t>(handle));
  return vm::ret::Void{};
}

VmResult<HllRet> free_all(BitarrayTable& t, HllContext&, std::span<HllValue>) {
  std::lock_guard lock(t.mutex);
  // Every index is free once: the heap is all of them, ascending (its room
  // was counted as the table grew).
  t.lowest_free = -1;
  t.free.clear();
  for (std::size_t at = 0; at < t.entries.size(); ++at) {
    BitarrayEntry& e = t.entries[at];
    if (e.in_use) t.lease.give_back(words_bytes(e.words.capacity()));
    e = BitarrayEntry{};
    t.free.push_back(static_cast<int32_t>(at));
  }
  return vm::ret::Void{};
}

VmResult<HllRet> numof(BitarrayTable& t, HllContext&, std::span<HllValue> args) {
  const int32_t handle = TRY(arg::int_at(args, 0));
  std::lock_guard lock(t.mutex);
  const BitarrayEntry* e = entry(t, handle);
  return vm::ret::Int{e ? e->bits : 0};
}

VmResult<HllRet> get_bit(BitarrayTable& t, HllContext&, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(msg("expected at least 2 HLL arguments"));
  const int32_t handle = TRY(arg::to_int(args[0]));
  const int32_t i = TRY(arg::to_int(args[1]));
  std::lock_guard lock(t.mutex);
  const BitarrayEntry* e = entry(t, handle);
  if (!e || !bit_in_range(*e, i)) return vm::ret::Int{0};
  return vm::ret::Int{static_cast<int32_t>((e->words[static_cast<std::size_t>(i / 32)] >> (i % 32)) & 1u)};
}

VmResult<HllRet> set_bit(BitarrayTable& t, HllContext&, std::span<HllValue> args) {
  if (args.size() < 3) return std::unexpected(msg("expected at least 3 HLL arguments"));
  const int32_t handle = TRY(arg::to_int(args[0]));
  const int32_t i = TRY(arg::to_int(args[1]));
  const int32_t value = TRY(arg::to_int(args[2]));
  std::lock_guard lock(t.mutex);
  BitarrayEntry* e = entry(t, handle);
  if (!e || !bit_in_range(*e, i)) return vm::ret::Void{};
  uint32_t& word = e->words[static_cast<std::size_t>(i / 32)];
  const uint32_t mask = 1u << (i % 32);
  word = value != 0 ? (word | mask) : (word & ~mask);
  return vm::ret::Void{};
}

// The int array in the slot, checked the way both copies need it.
VmResult<const vm::Page*> flat_int_array(HllContext& ctx, int32_t slot) {
  const vm::Page* p = TRY(array::page_or_null(ctx.vm, slot));
  if (!p) return std::unexpected(msg("Not a flat integer array"));
  TRY(array::check_flat_int_array(*p));
  return p;
}

// Int array to bits.
VmResult<HllRet> get_array(BitarrayTable& t, HllContext& ctx, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(too_few_arguments("Bitarray.GetArray", 2, args.size()));
  const int32_t handle = TRY(arg::to_int(args[0]));
  const int32_t slot = TRY(arg::to_heap_slot(args[1]));
  std::lock_guard lock(t.mutex);
  BitarrayEntry* e = entry(t, handle);
  if (!e) return vm::ret::Void{};
  const vm::Page* p = TRY(flat_int_array(ctx, slot));
  const std::size_t n = std::min(p->values.size(), e->words.size());
  for (std::size_t k = 0; k < n; ++k) e->words[k] = static_cast<uint32_t>(p->values[k]);
  return vm::ret::Void{};
}

// Bits to int array. The table is unlocked before the heap is written.
VmResult<HllRet> set_array(BitarrayTable& t, HllContext& ctx, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(too_few_arguments("Bitarray.SetArray", 2, args.size()));
  const int32_t handle = TRY(arg::to_int(args[0]));
  const int32_t slot = TRY(arg::to_heap_slot(args[1]));
  std::vector<uint32_t> words;
  {
    std::lock_guard lock(t.mutex);
    const BitarrayEntry* e = entry(t, handle);
    if (!e) return vm::ret::Void{};
    words = e->words;
  }
  const vm::Page* p = TRY(flat_int_array(ctx, slot));
  const std::size_t n = std::min(p->values.size(), words.size());
  for (std::size_t k = 0; k < n; ++k)
    TRY(vm::assign_page_var(ctx.vm, slot, static_cast<int32_t>(k), static_cast<int32_t>(script::AinDataType::Int),
                            static_cast<int32_t>(words[k]), ctx.host));
  return vm::ret::Void{};
}

}  // namespace

vm::HllLibrary register_bitarray_library(const std::shared_ptr<core::TableBudget>& budget) {
  auto lib = vm::HllLibrary::create("Bitarray");
  auto table = std::make_shared<BitarrayTable>(budget);
  auto add = [&](std::string_view name, auto* body) { hll::registry::add_accessor(lib, name, table, body); };
  add("Create", create);
  add("Numof", numof);
  add("GetBit", get_bit);
  add("SetBit", set_bit);
  add("GetArray", get_array);
  add("SetArray", set_array);
  add("Free", free_one);
  add("FreeAll", free_all);
  return lib;
}

}  // namespace libs::core_lib
