// AutoDungeonE_Create: a random field generated into the field view, with
// the start cell and the lists of marked cells handed to the script.
//
// Everything that can fail is done before anything changes: the six lists
// are built and the record's six members checked first, then the grid is
// installed and the members replaced.
#include <chrono>

#include "core/try.h"
#include "dungeon/generator.h"
#include "hll/args.h"
#include "libs/dungeon/lumewind2.h"
#include "libs/dungeon/members.h"
#include "libs/dungeon/pages.h"
#include "libs/dungeon/view_access.h"
#include "script/ain_type.h"

namespace libs::dungeon {

namespace {

using Result = vm::VmResult<vm::HllRet>;
namespace arg = hll::hll_arg;

constexpr int32_t kStruct = script::ain::code_of(script::AinDataType::Struct);
constexpr int32_t kArrayStruct = script::ain::code_of(script::AinDataType::ArrayStruct);

// The record's lists and the cell flag that selects each one's cells.
struct MarkedList {
  const char* member;
  uint8_t flag;
};
constexpr MarkedList kLists[] = {{"aposItem", 1},       {"aposEnemy", 2},      {"aposTrap", 4},
                                 {"aposNoTreasure", 8}, {"aposNoMonster", 16}, {"aposNoTrap", 32}};

// A list of the cells whose flag has `mask`, in cell order, as an array of
// new pos_t records; the slots it made are added to `made`.
vm::VmResult<vm::OptPage> read_pos_t(vm::Vm& vm, int32_t width, int32_t height, std::span<const uint8_t> flags,
                                     uint8_t mask, std::vector<int32_t>& made) {
  const std::optional<int32_t> pos_t = vm.image.struct_index_str("pos_t");
  if (!pos_t) return std::unexpected(unknown_struct_error("pos_t"));
  const int32_t ix = TRY(struct_slot_index(vm, *pos_t, "x"));
  const int32_t iy = TRY(struct_slot_index(vm, *pos_t, "y"));
  const std::size_t members = vm.image.structs[static_cast<std::size_t>(*pos_t)].members.size();
  const std::size_t n = std::min(
      static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)), flags.size());
  auto page = std::make_unique<vm::Page>(vm::page::make_array(kArrayStruct, *pos_t, 1, 0, kStruct));
  for (std::size_t j = 0; j < n; ++j) {
    if ((flags[j] & mask) == 0) continue;
    auto pos = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, *pos_t, members));
    pos->values[static_cast<std::size_t>(ix)] = static_cast<int32_t>(j % static_cast<std::size_t>(width));
    pos->values[static_cast<std::size_t>(iy)] = static_cast<int32_t>(j / static_cast<std::size_t>(width));
    vm::heap::count_built_page(vm.heap, *pos);
    page->values.push_back(vm::heap::alloc_page(vm.heap, std::move(pos)));
    made.push_back(page->values.back());
  }
  vm::heap::count_built_page(vm.heap, *page);
  return page;
}

Result create(vm::HllContext& ctx, std::span<vm::HllValue> args, const hll::StateHandle& state,
              const FieldPartyHandle& party) {
  TRY(need_args(args, "Lumewind2.AutoDungeonE_Create", 10));
  const int32_t floor = TRY(arg::int_at(args, 0));
  std::array<int32_t, 6> p{};  // room budget, wall method, floor method, width, height, lock percent
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = TRY(arg::int_at(args, 3 + i));
  const auto [rooms, walls, floors, width, height, locks] = p;
  const int32_t record = TRY(arg::heap_slot_at(args, 9));
  const uint32_t sprite = party->field_sprite();
  std::optional<uint32_t> seed = state->with([&](hll::HllState& hs) -> std::optional<uint32_t> {
    if (!hs.dungeon_views.contains(sprite)) return std::nullopt;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - hs.created);
    return static_cast<uint32_t>(ms.count());
  });
  if (!seed) return vm::ret::Void{};
  // The generator refuses larger fields; the flags are not made for them.
  if (width > ::dungeon::generator::kMaxFieldSide || height > ::dungeon::generator::kMaxFieldSide)
    return vm::ret::Void{};
  std::vector<uint8_t> flags(static_cast<std::size_t>(std::max(width, 0)) *
                             static_cast<std::size_t>(std::max(height, 0)));
  auto grid = ::dungeon::generator::generate_field(floor, rooms, walls, floors, width, height, locks, *seed, flags);
  if (!grid) return vm::ret::Void{};
  int32_t* start_x = TRY(arg::to_ref_int(args[1]));
  int32_t* start_z = TRY(arg::to_ref_int(args[2]));
  // Every list and every member's slot before anything changes.
  std::vector<int32_t> made;
  std::vector<std::pair<int32_t, vm::OptPage>> lists;
  auto prepared = [&]() -> vm::VmResult<void> {
    for (const MarkedList& l : kLists) {
      vm::OptPage page = TRY(read_pos_t(ctx.vm, static_cast<int32_t>(grid->size_x), static_cast<int32_t>(grid->size_z),
                                        flags, l.flag, made));
      const int32_t slot = TRY(global_struct_int_field(ctx.vm, record, l.member));
      TRY(check_array_slot(ctx.vm.heap, slot));
      lists.emplace_back(slot, std::move(page));
    }
    return {};
  }();
  if (!prepared) {
    for (int32_t s : made) vm::heap::unref(ctx.vm.heap, s);
    return std::unexpected(prepared.error());
  }
  const int32_t sx = grid->start_x, sz = grid->start_y;
  with_view(state, static_cast<int32_t>(sprite), [&](hll::HllState& hs, ::dungeon::DungeonContext& view) {
    view.install_dungeon(std::move(*grid), hs.gfx ? &hs.gfx->sprites : nullptr);
  });
  for (auto& [slot, page] : lists) TRY(replace_array_page(ctx, slot, std::move(page)));
  *start_x = sx;
  *start_z = sz;
  return vm::ret::Void{};
}

}  // namespace

void add_lumewind2_random_bodies(Bodies& b, const hll::StateHandle& state, const FieldPartyHandle& party) {
  b["AutoDungeonE_Create"] = vm::make_hll_function(
      [state, party](vm::HllContext& c, std::span<vm::HllValue> a) { return create(c, a, state, party); });
}

}  // namespace libs::dungeon
