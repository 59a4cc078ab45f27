// vmData: the game's read-only data assets, copied whole under a handle and
// read with a cursor into script int and string arrays. The handles and
// cursors live in a pool behind a lock of its own; the library state's lock
// is taken only to find an asset, never with the pool's.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/try.h"
#include "hll/args.h"
#include "libs/legacy/legacy_lib.h"
#include "vm/heap.h"
#include "vm/id_pool.h"
#include "vm/vm.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

constexpr auto kDataKind = static_cast<uint8_t>(assets::AssetKind::Data);
// Compared with the data type decoded from an array page's index to tell string arrays from
// others.
constexpr int32_t kStringArrayType = 16;

// The bytes are const and shared, so only the cursor changes after loading. The cursor must stay
// within 0 and the data's size: `left` subtracts without a sign and would wrap to a huge count if
// the cursor went past the end.
struct VmDataEntry {
  std::shared_ptr<const std::vector<uint8_t>> data;
  uint64_t position = 0;

  std::size_t left() const { return data->size() - static_cast<std::size_t>(position); }
  const uint8_t* at() const { return data->data() + position; }
};

using VmDataPool = HandlePool<VmDataEntry>;

using PoolPtr = std::shared_ptr<VmDataPool>;

// The body holds its own reference to the pool, which keeps the pool alive as long as the body. No
// lock is taken here: each callable locks the mutex itself, after reading any arguments.
template <typename Fn>
vm::HllFunction on_pool(const PoolPtr& pool, Fn fn) {
  return vm::make_hll_function(
      [pool, fn](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> { return fn(ctx, a, *pool); });
}

// Checks the page's shape before elements are written: a flat int array, or a rank 1 array of
// strings. The returned pointer is good only until the heap next allocates.
VmResult<vm::Page*> one_dimensional(vm::Heap& heap, int32_t slot, bool strings) {
  vm::Page* p = TRY(vm::heap::page_at(heap, slot));
  if (!strings) {
    TRY(expect_flat_int_array(*p));
  } else if (p->page_type != vm::PageType::ArrayPage || p->array_rank != 1 ||
             hll::value::data_type_from_code(p->index) != kStringArrayType) {
    return std::unexpected(vm::VmError::message("Type error"));
  }
  return p;
}

// One element of a number array from the cursor: the `width`-byte
// little-endian value sign-extended, or 0 with the cursor at the end when
// fewer bytes remain (a lone byte stays where it is).
int32_t read_number(VmDataEntry& e, std::size_t width) {
  if (e.left() < width) {
    // With three bytes left, a 4-byte read gives 0 and drops all three, so later reads also give
    // 0. A 1-byte read fails only with nothing left, when the cursor is already at the end.
    if (width > 1) e.position = e.data->size();
    return 0;
  }
  const uint8_t* p = e.at();
  e.position += width;
  switch (width) {
    case 1: return static_cast<int8_t>(p[0]);
    // Going through the 16-bit signed type extends the sign: bytes FE FF make 0xFFFE, which
    // becomes -2.
    case 2: return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
    default:
      // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never
      // shifts into a signed int's sign bit.
      return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
  }
}

// The string at the cursor, up to the next zero byte (moved past) or the end.
// A text past the machine's string limit is the string-too-long error, with
// the cursor left before it.
VmResult<core::VexlonString> read_string(VmDataEntry& e) {
  const std::size_t n = e.left();
  const uint8_t* p = e.at();
  const auto* zero = static_cast<const uint8_t*>(std::memchr(p, 0, n));
  const std::size_t len = zero ? static_cast<std::size_t>(zero - p) : n;
  // This check has to come before the cursor moves, so that an error leaves the cursor at the
  // start of the text.
  TRY(vm::heap::check_string_size(len));
  // For "ab" and its zero byte at position 5, the length is 2 and the cursor moves to 8. At the
  // end of the data the text is empty and the cursor stays.
  e.position += zero ? len + 1 : len;
  return core::VexlonString::from_slice(std::span<const uint8_t>(p, len));
}

// Moves as `read_string` does but builds nothing and checks no length, so it can step over a text
// that is too long to read.
void skip_string(VmDataEntry& e) {
  const std::size_t n = e.left();
  const auto* zero = static_cast<const uint8_t*>(std::memchr(e.at(), 0, n));
  e.position += zero ? static_cast<std::size_t>(zero - e.at()) + 1 : n;
}

}  // namespace

// One pool is made per call and shared by the bodies registered here, so a handle from Load works
// in the readers and seekers.
void add_data_bodies(Bodies& b, const hll::StateHandle& state) {
  auto pool = std::make_shared<VmDataPool>();
  b["New"] = on_pool(pool, [](vm::HllContext&, std::span<HllValue>, VmDataPool& p) -> VmResult<vm::HllRet> {
    std::lock_guard lock(p.mutex);
    p.make_ready();
    return ret::Void{};
  });
  b["Release"] = on_pool(pool, [](vm::HllContext&, std::span<HllValue>, VmDataPool& p) -> VmResult<vm::HllRet> {
    std::lock_guard lock(p.mutex);
    p.free_all();
    return ret::Int{1};
  });
  b["EnumHandle"] = on_pool(pool, [](vm::HllContext&, std::span<HllValue>, VmDataPool& p) -> VmResult<vm::HllRet> {
    std::lock_guard lock(p.mutex);
    return ret::Int{p.live_count()};
  });
  b["Exist"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t number = TRY(arg::int_at(a, 0));
    return ret::Int{state->with([&](hll::HllState& hs) { return hs.assets && hs.assets->exists(kDataKind, number); })};
  });
  b["Load"] = vm::make_hll_function([state, pool](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t number = TRY(arg::int_at(a, 0));
    // The lookup under the state's lock, the insertion under the pool's: never both.
    auto hit = state->with([&](hll::HllState& hs) -> std::optional<assets::AssetHit> {
      if (!hs.assets) return std::nullopt;
      return hs.assets->get(kDataKind, number);
    });
    if (!hit) return ret::Int{0};
    const auto bytes = hit->entry.bytes();
    // The copy is made before the pool is locked, so other users of the pool do not wait for it.
    auto data = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
    std::lock_guard lock(pool->mutex);
    // Load readies the pool itself, as New does, so a script need not call New first.
    pool->make_ready();
    // The cursor starts at 0. If no handle can be allocated, the result is 0, the same as for a
    // missing asset.
    return ret::Int{pool->table.alloc({std::move(data), 0}).value_or(0)};
  });
  b["Unload"] = on_pool(pool, [](vm::HllContext&, std::span<HllValue> a, VmDataPool& p) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    std::lock_guard lock(p.mutex);
    p.table.free(h);
    return ret::Void{};
  });

  // Builds the three number readers, which differ only in bytes per element. An unknown handle
  // returns 0 before the array's type is checked.
  const auto number_reader = [pool](std::size_t width) {
    return on_pool(pool, [width](vm::HllContext& ctx, std::span<HllValue> a, VmDataPool& p) -> VmResult<vm::HllRet> {
      const int32_t h = TRY(arg::int_at(a, 0));
      const int32_t slot = TRY(arg::heap_slot_at(a, 1));
      std::lock_guard lock(p.mutex);
      VmDataEntry* e = p.table.get(h);
      if (!e) return ret::Int{0};
      vm::Page* page = TRY(one_dimensional(ctx.vm.heap, slot, false));
      // The array's length decides how much is read, and the next call goes on from there. Three
      // ints over 10 bytes give two values, then 0 with the last 2 bytes dropped.
      for (int32_t& v : page->values) v = read_number(*e, width);
      return ret::Int{1};
    });
  };
  b["ReadArrayChar"] = number_reader(1);
  b["ReadArrayShort"] = number_reader(2);
  b["ReadArrayInt"] = number_reader(4);
  b["ReadArrayString"] =
      on_pool(pool, [](vm::HllContext& ctx, std::span<HllValue> a, VmDataPool& p) -> VmResult<vm::HllRet> {
        const int32_t h = TRY(arg::int_at(a, 0));
        const int32_t slot = TRY(arg::heap_slot_at(a, 1));
        std::lock_guard lock(p.mutex);
        VmDataEntry* e = p.table.get(h);
        if (!e) return ret::Int{0};
        vm::Heap& heap = ctx.vm.heap;
        // Only the count is kept, not the page pointer, because the loop below allocates.
        const std::size_t count = TRY(one_dimensional(heap, slot, true))->values.size();
        for (std::size_t i = 0; i < count; ++i) {
          // A string that is too long ends the call with an error, and the elements already filled
          // keep their new strings. Once the data runs out, the remaining elements get empty
          // strings.
          const int32_t s = vm::heap::alloc_string(heap, TRY(read_string(*e)));
          // The allocation may move the heap's pages: look the array up again.
          vm::Page* page = heap.live_page(slot);
          // If the array is gone or shorter, nothing would own the new string, so its reference is
          // released before stopping.
          if (!page || i >= page->values.size()) {
            vm::heap::unref(heap, s);
            break;
          }
          // The new string is stored before the old one is released, so the element never names a
          // freed string.
          const int32_t old = std::exchange(page->values[i], s);
          if (old >= 1 && heap.live_string(old)) vm::heap::unref(heap, old);
        }
        return ret::Int{1};
      });

  const auto seeker = [pool](int64_t unit) {
    return on_pool(pool, [unit](vm::HllContext&, std::span<HllValue> a, VmDataPool& p) -> VmResult<vm::HllRet> {
      const int32_t h = TRY(arg::int_at(a, 0));
      const int32_t count = TRY(arg::int_at(a, 1));
      const int32_t absolute = TRY(arg::int_at(a, 2));
      std::lock_guard lock(p.mutex);
      VmDataEntry* e = p.table.get(h);
      if (!e) return ret::Void{};
      // The product is formed in 64 bits, so it cannot overflow, and is then held to the 32-bit
      // range.
      const int64_t d = std::clamp<int64_t>(unit * count, INT32_MIN, INT32_MAX);
      uint64_t target;
      // An absolute seek to a negative offset goes to 0. A relative one stops at 0 too: from
      // position 8, -3 ints is -12 bytes and would otherwise wrap the unsigned cursor.
      if (absolute != 0)
        target = d < 0 ? 0 : static_cast<uint64_t>(d);
      else if (d < 0)
        target = e->position < static_cast<uint64_t>(-d) ? 0 : e->position - static_cast<uint64_t>(-d);
      else
        target = e->position + static_cast<uint64_t>(d);  // the cursor never passes the data's size
      // This keeps the cursor within the data, as `left` requires.
      e->position = std::min<uint64_t>(target, e->data->size());
      return ret::Void{};
    });
  };
  b["SeekChar"] = seeker(1);
  b["SeekShort"] = seeker(2);
  b["SeekInt"] = seeker(4);
  b["SeekFloat"] = seeker(4);
  b["SeekString"] = on_pool(pool, [](vm::HllContext&, std::span<HllValue> a, VmDataPool& p) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const int32_t count = TRY(arg::int_at(a, 1));
    const int32_t from_start = TRY(arg::int_at(a, 2));
    std::lock_guard lock(p.mutex);
    VmDataEntry* e = p.table.get(h);
    if (!e) return ret::Void{};
    if (from_start != 0) e->position = 0;
    // Strings have no fixed size, so they are walked one at a time. A zero or negative count moves
    // nothing beyond the optional rewind, and a large count stops at the end of the data.
    for (int32_t i = 0; i < count && e->left() > 0; ++i) skip_string(*e);
    return ret::Void{};
  });
}

}  // namespace libs::legacy
