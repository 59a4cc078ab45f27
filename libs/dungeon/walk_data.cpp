// The walk flags kept in a script int array: SaveWalkData stores a view's
// flags into the array, LoadWalkData restores them from it.
//
// The array is copied before the library state is locked and written back
// only after the locks are gone, so the heap is touched by the engine thread
// alone and never while a view is held. The write-back checks the slot again
// and builds the new page whole before it replaces the old one: a failure
// leaves the array as it was.
#include <fmt/format.h>

#include "core/try.h"
#include "hll/args.h"
#include "libs/dungeon/dungeon_lib.h"
#include "libs/dungeon/view_access.h"
#include "script/ain_type.h"
#include "vm/array.h"
#include "vm/heap.h"
#include "vm/page.h"
#include "vm/vm.h"

namespace libs::dungeon {

namespace {

using Result = vm::VmResult<vm::HllRet>;
using ::dungeon::DungeonContext;

constexpr int32_t kInt = script::ain::code_of(script::AinDataType::Int);
constexpr int32_t kArrayInt = script::ain::code_of(script::AinDataType::ArrayInt);
// Every walk-data function takes surface, number and the array.
constexpr std::size_t kWalkArgs = 3;

struct WalkArgs {
  int32_t surface = 0;
  int32_t number = 0;
  int32_t slot = -1;
  // The array's values; none for a null page.
  std::optional<std::vector<int32_t>> values;
};

// A slot an array can live in: in use, not a string, holding a page or the
// null page.
vm::VmResult<const vm::Page*> array_slot(const vm::Heap& heap, int32_t slot) {
  if (!heap.is_live(slot) || heap.slot(static_cast<std::size_t>(slot)).is_string ||
      heap.slot(static_cast<std::size_t>(slot)).is_empty())
    return std::unexpected(vm::VmError::invalid_page_index(slot));
  return heap.slot(static_cast<std::size_t>(slot)).page();
}

vm::VmResult<WalkArgs> read_args(vm::HllContext& ctx, std::span<vm::HllValue> args, const char* name) {
  if (args.size() < kWalkArgs)
    return std::unexpected(
        vm::VmError::message(fmt::format("{}: expected at least {} args, got {}", name, kWalkArgs, args.size())));
  WalkArgs out;
  out.surface = TRY(hll::hll_arg::int_at(args, 0));
  out.number = TRY(hll::hll_arg::int_at(args, 1));
  out.slot = TRY(hll::hll_arg::heap_slot_at(args, 2));
  const vm::Page* page = TRY(array_slot(ctx.vm.heap, out.slot));
  if (page) out.values = page->values;
  return out;
}

// Replaces the array in `slot` by a one-dimensional int array of `values`.
vm::VmResult<void> write_back(vm::HllContext& ctx, int32_t slot, const std::vector<int32_t>& values) {
  vm::Heap& heap = ctx.vm.heap;
  TRY(array_slot(heap, slot));
  TRY(vm::heap::reserve_bytes(heap, values.size() * sizeof(int32_t) + vm::Heap::kPageOverhead));
  auto fresh = heap.new_page_record();
  *fresh = vm::page::make_array(kArrayInt, -1, 1, values.size(), kInt);
  std::copy(values.begin(), values.end(), fresh->values.begin());
  // The old page leaves its slot (a null page meanwhile) before its members
  // are released: a destructor run on the way finds no half-released array.
  vm::OptPage old;
  if (auto* p = std::get_if<std::unique_ptr<vm::Page>>(&heap.slot(static_cast<std::size_t>(slot)).payload))
    old = std::move(*p);
  heap.slot(static_cast<std::size_t>(slot)).payload = vm::HeapSlot::NullPage{};
  if (old) TRY(vm::release_members(ctx.vm, *old, ctx.host));
  old.reset();
  return vm::heap::replace_page(heap, slot, std::move(fresh));
}

}  // namespace

void add_walk_data_bodies(Bodies& b, const hll::StateHandle& state) {
  b["SaveWalkData"] = vm::make_hll_function([state](vm::HllContext& ctx, std::span<vm::HllValue> args) -> Result {
    WalkArgs a = TRY(read_args(ctx, args, "SaveWalkData"));
    bool saved = false;
    with_view(state, a.surface,
              [&](hll::HllState&, DungeonContext& view) { saved = view.save_walk_data(a.number, a.values); });
    if (!saved || !a.values) return vm::ret::Bool{saved};
    TRY(write_back(ctx, a.slot, *a.values));
    return vm::ret::Bool{true};
  });
  b["LoadWalkData"] = vm::make_hll_function([state](vm::HllContext& ctx, std::span<vm::HllValue> args) -> Result {
    const WalkArgs a = TRY(read_args(ctx, args, "LoadWalkData"));
    bool loaded = false;
    with_view(state, a.surface, [&](hll::HllState&, DungeonContext& view) {
      loaded = view.load_walk_data(a.number, a.values ? &*a.values : nullptr);
    });
    return vm::ret::Bool{loaded};
  });
}

}  // namespace libs::dungeon
