// Lumewind2's doors, field objects and name plates: the doors of a floor as
// script records, the doors swinging around the party, the objects the
// player touches, the objects' animation frames, and the name plates over
// doors and objects with the plate under the mouse.
//
// The functions that rebuild an output array build the new one whole before
// the old one leaves its slot, so a call that fails leaves the output as it
// was.
#include <bit>
#include <cmath>

#include "core/numeric.h"
#include "core/try.h"
#include "dungeon/field.h"
#include "gfx/sprite.h"
#include "gfx/sprite_ops.h"
#include "hll/args.h"
#include "libs/dungeon/lumewind2.h"
#include "libs/dungeon/members.h"
#include "libs/dungeon/pages.h"
#include "libs/dungeon/view_access.h"
#include "script/ain_type.h"
#include "vm/array.h"

namespace libs::dungeon {

namespace {

using Result = vm::VmResult<vm::HllRet>;
using ::dungeon::DungeonContext;
namespace arg = hll::hll_arg;
namespace field = ::dungeon::field;

constexpr int32_t kStruct = script::ain::code_of(script::AinDataType::Struct);
constexpr int32_t kArrayStruct = script::ain::code_of(script::AinDataType::ArrayStruct);
// A door plate shows while the player stands within half a cell (squared)
// of the door's middle.
constexpr float kDoorPlateReach = 0.25f;
// Door plates hang this far above the floor, in world units.
constexpr float kDoorPlateLift = 1.0f;
// The field view's place on the screen and the pixels an object's plate
// may start in.
constexpr int32_t kFieldViewLeft = 150;
constexpr int32_t kFieldViewTop = 50;
constexpr int32_t kObjectPlateLimit = 499;
// Animation clocks count in hundredths of the frame step.
constexpr int32_t kAnimeTicks = 100;
// An appearing object's frame counts down one step per this many ticks.
constexpr int32_t kAppearTicks = 25;

// An array page of struct elements held in new slots; none when empty.
vm::OptPage struct_array(int32_t struct_type, std::vector<int32_t> slots) {
  // An empty list gives a null page, so an output array with nothing to hold is replaced by an
  // empty one and needs no struct type. Field_CheckObjectHit relies on this when no object
  // changed, as its type is then still -1.
  if (slots.empty()) return nullptr;
  auto page = std::make_unique<vm::Page>(vm::page::make_array(kArrayStruct, struct_type, 1, 0, kStruct));
  // The slot numbers become the page's values as they are and no reference is added. The array
  // takes over the references the caller got from alloc_page, so after a successful swap the
  // caller must not release them.
  page->values = std::move(slots);
  return page;
}

// Gives back records that were allocated for an array which never reached its output slot. Call it
// only when the swap failed or was not reached.
void release_slots(vm::Heap& h, const std::vector<int32_t>& slots) {
  for (int32_t s : slots) vm::heap::unref(h, s);
}

// The field view's shared context, taken with the library state locked.
std::shared_ptr<::dungeon::SharedContext> field_view(const hll::StateHandle& state, const FieldPartyHandle& party) {
  // The sprite number is read before the library state is locked. Calling field_sprite() inside
  // the lambda would take the field state's mutex under the library state's and break the lock
  // order. The returned pointer shares ownership, so the context outlives the lock.
  const uint32_t sprite = party->field_sprite();
  return state->with([&](hll::HllState& hs) -> std::shared_ptr<::dungeon::SharedContext> {
    const auto it = hs.dungeon_views.find(sprite);
    return it == hs.dungeon_views.end() ? nullptr : it->second;
  });
}

int32_t round_cell(float v) { return core::saturating_i32(std::round(static_cast<double>(v))); }

// The shared top left corner of a normal and select plate pair, in screen pixels, and which of the
// two is to show.
struct PlateLook {
  int32_t left = 0, top = 0;
  bool selected = false;
};

// The normal plate's size, where the pair goes and whether the mouse is on it.
PlateLook place_plates(gfx::SpriteTable& sprites, int32_t normal, int32_t x, int32_t y, std::array<int32_t, 2> mouse) {
  // A missing sprite counts as 0 by 0: the corner is then the point itself and the plate can't be
  // selected.
  const gfx::Sprite* s = gfx::scene::get_sprite(sprites, static_cast<uint32_t>(normal));
  const int32_t w = s ? s->width : 0, h = s ? s->height : 0;
  // Centres the plate on the point. A plate of 101 by 20 at (300, 200) gets the corner (250, 190).
  PlateLook out{x - w / 2, y - h / 2, false};
  // The right and bottom edges are exclusive: the plate with left 250 and width 101 is hit from x
  // 250 to 350, and 351 is outside. Only the normal plate's size counts, also when the select
  // plate is the one showing.
  out.selected = w > 0 && h > 0 && out.left <= mouse[0] && mouse[0] < out.left + w && out.top <= mouse[1] &&
                 mouse[1] < out.top + h;
  return out;
}

// Without `at` the sprite keeps its position and only its visibility changes, which is how plates
// are hidden. A number with no sprite behind it is passed over without an error.
void show_plate(gfx::GfxContext& g, int32_t n, std::optional<std::array<int32_t, 2>> at, bool show) {
  gfx::Sprite* s = gfx::scene::get_sprite(g.sprites, static_cast<uint32_t>(n));
  if (!s) return;
  if (at) gfx::scene::set_sprite_pos(*s, g.scene, (*at)[0], (*at)[1]);
  gfx::scene::set_sprite_show(*s, g.scene, show);
}

// Moves both plates to the same corner and shows exactly one of them. The select plate is visible
// only while the mouse is on the pair, and query_selected depends on that to find the chosen
// entry.
void show_pair(gfx::GfxContext& g, int32_t normal, int32_t select, const PlateLook& look) {
  show_plate(g, normal, std::array<int32_t, 2>{look.left, look.top}, !look.selected);
  show_plate(g, select, std::array<int32_t, 2>{look.left, look.top}, look.selected);
}

// Copies the floor's doors out of the grid while the view is held, then builds the script records
// with the locks released.
Result get_doors(vm::HllContext& ctx, std::span<vm::HllValue> args, const hll::StateHandle& state,
                 const FieldPartyHandle& party) {
  TRY(need_args(args, "Lumewind2.Field_GetDoors", 2));
  const int32_t out = TRY(arg::heap_slot_at(args, 0));
  const int32_t floor = TRY(arg::int_at(args, 1));
  // Empty and absent differ here. Without a view or a grid this stays unset and the output is left
  // alone; a floor with no doors gives an empty list, which empties the output.
  std::optional<std::vector<field::DoorRecord>> doors;
  with_view(state, static_cast<int32_t>(party->field_sprite()), [&](hll::HllState&, DungeonContext& view) {
    if (view.dgn) doors = field::door_list(*view.dgn, floor);
  });
  if (!doors) return vm::ret::Void{};
  // A bad output slot fails here, before any record is allocated, so there is nothing to give
  // back.
  TRY(check_array_slot(ctx.vm.heap, out));
  const std::optional<int32_t> door_t = ctx.vm.image.struct_index_str("door_t");
  if (!door_t) return std::unexpected(unknown_struct_error("door_t"));
  const char* const names[] = {"nX", "nY", "nDir", "nLock", "fX1", "fY1", "fX2", "fY2", "fXc", "fYc"};
  std::array<int32_t, 10> at{};
  // The members are found by name once for all doors, so the script may declare door_t's members
  // in any order and add others. A missing name ends the call before the first allocation.
  for (std::size_t i = 0; i < at.size(); ++i) at[i] = TRY(struct_slot_index(ctx.vm, *door_t, names[i]));
  const std::size_t members = ctx.vm.image.structs[static_cast<std::size_t>(*door_t)].members.size();
  std::vector<int32_t> slots;
  slots.reserve(doors->size());
  for (const field::DoorRecord& d : *doors) {
    // The page has room for every declared member, not just the ten filled in below.
    auto page = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, *door_t, members));
    // The order must match `names`. The grid's z goes into nY, which Field_UpdateDoorNamePlate
    // compares with the player's z cell. Page values are 32-bit integers, so floats are stored as
    // their bits: 1.0f becomes 0x3F800000, where a plain cast would store 1.
    const int32_t words[] = {d.x,
                             d.z,
                             static_cast<int32_t>(d.side),
                             d.lock,
                             std::bit_cast<int32_t>(d.segment[0]),
                             std::bit_cast<int32_t>(d.segment[1]),
                             std::bit_cast<int32_t>(d.segment[2]),
                             std::bit_cast<int32_t>(d.segment[3]),
                             std::bit_cast<int32_t>(d.centre[0]),
                             std::bit_cast<int32_t>(d.centre[1])};
    for (std::size_t i = 0; i < at.size(); ++i) page->values[static_cast<std::size_t>(at[i])] = words[i];
    slots.push_back(vm::heap::alloc_page(ctx.vm.heap, std::move(page)));
  }
  // The slot list is passed by copy, because the original is needed to release the records if the
  // swap fails.
  vm::OptPage fresh = struct_array(*door_t, slots);
  if (auto swapped = replace_array_page(ctx, out, std::move(fresh)); !swapped) {
    release_slots(ctx.vm.heap, slots);
    return std::unexpected(swapped.error());
  }
  return vm::ret::Void{};
}

// Arguments 0 to 3 are the results, written through references; the nine floats start at argument
// 4 and form three points, and the two flags are arguments 14 and 15. Without a view or a grid the
// references are not written.
Result update_doors(std::span<vm::HllValue> args, const hll::StateHandle& state, const FieldPartyHandle& party) {
  TRY(need_args(args, "Lumewind2.Field_UpdateDoors", 16));
  std::array<float, 9> p{};
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = TRY(arg::float_at(args, 4 + i));
  const bool use_b = TRY(arg::bool_at(args, 14));
  const bool use_c = TRY(arg::bool_at(args, 15));
  std::optional<field::DoorChange> change;
  with_view(state, static_cast<int32_t>(party->field_sprite()), [&](hll::HllState&, DungeonContext& view) {
    if (view.dgn)
      change = field::update_doors(*view.dgn, {p[0], p[1], p[2]}, {p[3], p[4], p[5]}, {p[6], p[7], p[8]}, use_b, use_c);
  });
  if (!change) return vm::ret::Void{};
  *TRY(arg::to_ref_bool(args[0])) = change->opened;
  *TRY(arg::to_ref_bool(args[1])) = change->closed;
  *TRY(arg::to_ref_int(args[2])) = change->opened_door;
  *TRY(arg::to_ref_int(args[3])) = change->closed_door;
  return vm::ret::Void{};
}

// Updates bHit on each object and answers copies of just the objects whose state changed in this
// call, so the script sees entering and leaving but not staying.
Result check_object_hit(vm::HllContext& ctx, std::span<vm::HllValue> args) {
  TRY(need_args(args, "Lumewind2.Field_CheckObjectHit", 2));
  const int32_t out = TRY(arg::heap_slot_at(args, 0));
  const int32_t record = TRY(arg::heap_slot_at(args, 1));
  TRY(check_array_slot(ctx.vm.heap, out));
  Members m(ctx.vm);
  const int32_t dsd = TRY(m.get(record, "m_dsd"));
  const int32_t drd = TRY(m.get(record, "m_drd"));
  const float bs = TRY(m.get_float(drd, "fBlockSize"));
  const int32_t fxyz = TRY(m.get(dsd, "fxyz"));
  // Object positions and hit ranges are in cells, so the player's world position is divided by the
  // block size first. With a block size of 2, a world x of 5 is 2.5 cells.
  const float px = TRY(m.get_float(fxyz, "x")) / bs;
  const float pz = TRY(m.get_float(fxyz, "z")) / bs;
  const auto objects = TRY(array_elements(ctx.vm, TRY(m.get(dsd, "aObject"))));
  // No object array means nothing can have changed, so the output is emptied rather than left with
  // the result of an earlier call.
  if (!objects) {
    TRY(replace_array_page(ctx, out, nullptr));
    return vm::ret::Void{};
  }
  std::vector<int32_t> copies;
  int32_t struct_type = -1;
  // The loop is a lambda so that a TRY inside it returns here and not from the function; the
  // copies made so far can then be released in one place.
  auto walk = [&]() -> vm::VmResult<void> {
    for (const int32_t obj : *objects) {
      const int32_t fpos = TRY(m.get(obj, "fpos"));
      const float x = TRY(m.get_float(fpos, "x")), y = TRY(m.get_float(fpos, "y"));
      const float range = TRY(m.get_float(obj, "fHitRange"));
      const int32_t stored = TRY(m.get(obj, "bHit"));
      // Compares squares, so no root is needed, and an object exactly at its range is not hit.
      // With a range of 0.5, a player at (2.25, 3) and an object at (2.5, 3), 0.25 > 0.0625 gives
      // 1. The object's y is the ground plane's second axis and pairs with the player's z.
      const int32_t hit = range * range > (pz - y) * (pz - y) + (px - x) * (px - x) ? 1 : 0;
      if (stored == hit) continue;
      // Must come before the copy, so that the script's copy carries the new bHit.
      TRY(m.set(obj, "bHit", hit));
      vm::OptPage copy = TRY(vm::heap::copy_page_slot(ctx.vm.heap, obj));
      if (!copy) return std::unexpected(vm::VmError::invalid_page_index(obj));
      // The array is typed after the first copied object; its page index is the struct's number.
      if (struct_type < 0) struct_type = copy->index;
      copies.push_back(vm::heap::alloc_page(ctx.vm.heap, std::move(copy)));
    }
    return {};
  }();
  if (walk) walk = replace_array_page(ctx, out, struct_array(struct_type, copies));
  if (!walk) {
    release_slots(ctx.vm.heap, copies);
    return std::unexpected(walk.error());
  }
  return vm::ret::Void{};
}

// Sets the cg_index of the view's characters from the clock and the objects' own counters. Nothing
// is stored back into the script's objects.
Result update_object_anime(vm::HllContext& ctx, std::span<vm::HllValue> args, const hll::StateHandle& state,
                           const FieldPartyHandle& party) {
  TRY(need_args(args, "Lumewind2.Field_UpdateObjectAnime", 2));
  const int32_t clock = TRY(arg::int_at(args, 0));
  const int32_t record = TRY(arg::heap_slot_at(args, 1));
  Members m(ctx.vm);
  const int32_t dsd = TRY(m.get(record, "m_dsd"));
  const auto objects = TRY(array_elements(ctx.vm, TRY(m.get(dsd, "aObject"))));
  if (!objects) return vm::ret::Void{};
  const auto view = field_view(state, party);
  if (!view) return vm::ret::Void{};
  // The library state is already released here. The view's mutex is taken alone and held for the
  // whole loop, as the characters belong to the view.
  core::PoisonMutex::Guard guard(view->mutex);
  if (guard.poisoned()) return vm::ret::Void{};
  DungeonContext& c = view->ctx;
  const int32_t base = clock / kAnimeTicks;
  for (const int32_t obj : *objects) {
    const int32_t type = TRY(m.get(obj, "nType"));
    const int32_t chara = TRY(m.get(obj, "nChara"));
    const int32_t frames = TRY(m.get(obj, "nAnimeFrameNum"));
    const int32_t appear = TRY(m.get(obj, "nAppearanceCount"));
    // Also guards the remainder below against a division by zero.
    if (frames <= 0) continue;
    // nChara shifts the phase, so objects sharing a clock don't all animate in step. With clock
    // 1234, nChara 3 and 8 frames, (12 + 3) % 8 gives frame 7. The sum is made unsigned because
    // signed overflow would be undefined.
    const int32_t cycle = static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(chara)) % frames;
    int32_t frame = 0;
    // While nAppearanceCount is not zero, these types use frames past the normal cycle. With 8
    // frames, a count of 75 gives 16 - 3 = 13 and a count of 50 gives 14; at zero the cycle takes
    // over.
    if (type >= 1 && type <= 3)
      frame = appear != 0 ? 2 * frames - appear / kAppearTicks : cycle;
    else if (type >= 11 && type <= 13)
      frame = cycle;
    else
      continue;
    // nChara comes from the script, so it is checked against the view's character list before it
    // is used as an index.
    if (c.characters && chara >= 0 && static_cast<std::size_t>(chara) < c.characters->size())
      (*c.characters)[static_cast<std::size_t>(chara)].cg_index = frame;
  }
  return vm::ret::Void{};
}

// Places the plates of doors near the player. The script's values are read before any lock is
// taken; the sprites and the projection then need the library state and the view's mutex, in that
// order.
Result update_door_plates(vm::HllContext& ctx, std::span<vm::HllValue> args, const hll::StateHandle& state,
                          const FieldPartyHandle& party) {
  TRY(need_args(args, "Lumewind2.Field_UpdateDoorNamePlate", 7));
  const int32_t table = TRY(arg::heap_slot_at(args, 0));
  const int32_t player = TRY(arg::heap_slot_at(args, 1));
  const bool hide_all = TRY(arg::bool_at(args, 2));
  const int32_t floor = TRY(arg::int_at(args, 3));
  const float bs = TRY(arg::float_at(args, 4));
  const int32_t rect = TRY(arg::heap_slot_at(args, 5));
  const int32_t mouse_slot = TRY(arg::heap_slot_at(args, 6));
  const auto entries = TRY(array_elements(ctx.vm, table));
  if (!entries) return vm::ret::Void{};
  Members m(ctx.vm);
  const float x = TRY(m.get_float(player, "x"));
  TRY(m.get_float(player, "y"));
  const float z = TRY(m.get_float(player, "z"));
  const std::array<int32_t, 4> view_rect{TRY(m.get(rect, "x")), TRY(m.get(rect, "y")), TRY(m.get(rect, "w")),
                                         TRY(m.get(rect, "h"))};
  const std::array<int32_t, 2> mouse{TRY(m.get(mouse_slot, "x")), TRY(m.get(mouse_slot, "y"))};
  const uint32_t sprite = party->field_sprite();
  // Starts as success, so the early returns in the lambda below, for no view, no graphics or a
  // poisoned mutex, end the call quietly. The inner lambda hands a TRY failure out through it.
  vm::VmResult<void> out;
  state->with([&](hll::HllState& hs) {
    const auto it = hs.dungeon_views.find(sprite);
    if (it == hs.dungeon_views.end() || !hs.gfx) return;
    core::PoisonMutex::Guard guard(it->second->mutex);
    if (guard.poisoned()) return;
    DungeonContext& c = it->second->ctx;
    const float px = x / bs, pz = z / bs;
    const int32_t cell_x = round_cell(px), cell_z = round_cell(pz);
    const float lift = static_cast<float>(floor) * bs + kDoorPlateLift;
    out = [&]() -> vm::VmResult<void> {
      for (const int32_t e : *entries) {
        const int32_t normal = TRY(m.get(e, "nSpPlateNormal"));
        const int32_t select = TRY(m.get(e, "nSpPlateSelect"));
        // Zero stands for no plate; an entry needs both to be handled.
        if (normal == 0 || select == 0) continue;
        if (hide_all) {
          show_plate(*hs.gfx, normal, std::nullopt, false);
          show_plate(*hs.gfx, select, std::nullopt, false);
          continue;
        }
        // A door in another cell, or out of reach below, keeps its plates as they are. This call
        // hides a pair only under `hide_all` or when its point falls outside the view.
        if (TRY(m.get(e, "nX")) != cell_x || TRY(m.get(e, "nY")) != cell_z) continue;
        const float cx = TRY(m.get_float(e, "fXc")), cz = TRY(m.get_float(e, "fYc"));
        // Measured in cells. With the player at (3.2, 2.2) and the door's middle at (3.5, 2), 0.09
        // + 0.04 = 0.13 is within 0.25.
        if ((px - cx) * (px - cx) + (pz - cz) * (pz - cz) > kDoorPlateReach) continue;
        // The projection takes world units, so the door's cell position is multiplied by the block
        // size again.
        const auto at = field::project_to_screen(c, cx * bs, lift, cz * bs);
        if (!at || (*at)[0] < 0 || (*at)[0] >= view_rect[2] || (*at)[1] < 0 || (*at)[1] >= view_rect[3]) {
          show_plate(*hs.gfx, normal, std::nullopt, false);
          show_plate(*hs.gfx, select, std::nullopt, false);
          continue;
        }
        // The projected point is relative to the view, while sprites and the mouse use screen
        // coordinates, hence the rectangle's corner is added.
        const PlateLook look =
            place_plates(hs.gfx->sprites, normal, (*at)[0] + view_rect[0], (*at)[1] + view_rect[1], mouse);
        show_pair(*hs.gfx, normal, select, look);
      }
      return {};
    }();
  });
  TRY(out);
  return vm::ret::Void{};
}

// Decides afresh for each object with both plates whether they show, from the party's movement,
// the view's bounds, the distance and the line of sight.
Result update_object_plates(vm::HllContext& ctx, std::span<vm::HllValue> args, const hll::StateHandle& state,
                            const FieldPartyHandle& party) {
  TRY(need_args(args, "Lumewind2.Field_UpdateObjectNamePlate", 5));
  const int32_t record = TRY(arg::heap_slot_at(args, 0));
  std::array<float, 4> ranges{};
  for (std::size_t i = 0; i < ranges.size(); ++i) ranges[i] = TRY(arg::float_at(args, 1 + i));
  const uint32_t sprite = party->field_sprite();
  Members m(ctx.vm);
  const int32_t dsd = TRY(m.get(record, "m_dsd"));
  const int32_t drd = TRY(m.get(record, "m_drd"));
  const int32_t fxyz = TRY(m.get(dsd, "fxyz"));
  const int32_t floor = TRY(m.get(dsd, "nFloor"));
  const auto objects = TRY(array_elements(ctx.vm, TRY(m.get(dsd, "aObject"))));
  if (!objects) return vm::ret::Void{};
  const int32_t walking = TRY(m.get(drd, "bWalking"));
  const int32_t running = TRY(m.get(drd, "bRun"));
  const float bs = TRY(m.get_float(drd, "fBlockSize"));
  const int32_t mouse_slot = TRY(m.get(drd, "posMouse"));
  const float x = TRY(m.get_float(fxyz, "x")), y = TRY(m.get_float(fxyz, "y")), z = TRY(m.get_float(fxyz, "z"));
  const std::array<int32_t, 2> mouse{TRY(m.get(mouse_slot, "x")), TRY(m.get(mouse_slot, "y"))};
  vm::VmResult<void> out;
  state->with([&](hll::HllState& hs) {
    const auto it = hs.dungeon_views.find(sprite);
    if (it == hs.dungeon_views.end() || !hs.gfx) return;
    core::PoisonMutex::Guard guard(it->second->mutex);
    if (guard.poisoned()) return;
    DungeonContext& c = it->second->ctx;
    const float fy = static_cast<float>(floor) * bs;
    // Objects are taken to stand on the floor's level, so the height part of the distance is the
    // same for all of them and is computed once.
    const float dy2 = (y - fy) * (y - fy);
    const float px = x / bs, pz = z / bs;
    out = [&]() -> vm::VmResult<void> {
      for (const int32_t obj : *objects) {
        const int32_t normal = TRY(m.get(obj, "nSpPlateNormal"));
        const int32_t select = TRY(m.get(obj, "nSpPlateSelect"));
        if (normal == 0 || select == 0) continue;
        // Both plates are hidden first, so every `continue` below leaves them hidden; only
        // show_pair at the end brings one back.
        show_plate(*hs.gfx, normal, std::nullopt, false);
        show_plate(*hs.gfx, select, std::nullopt, false);
        if (TRY(m.get(obj, "bValidNamePlate")) == 0) continue;
        const int32_t found = TRY(m.get(obj, "bFound"));
        // Walking hides all plates. Running hides only those of objects not yet found.
        if (walking != 0 || (running != 0 && found == 0)) continue;
        const int32_t fpos = TRY(m.get(obj, "fpos"));
        const float ox = TRY(m.get_float(fpos, "x")), oz = TRY(m.get_float(fpos, "y"));
        const auto at = field::project_to_screen(c, ox * bs, fy, oz * bs);
        if (!at || (*at)[0] < 0 || (*at)[0] > kObjectPlateLimit || (*at)[1] < 0 || (*at)[1] > kObjectPlateLimit)
          continue;
        const int32_t type = TRY(m.get(obj, "nType"));
        // Types 1 to 3 use the first range, 4 the second, 5 the third and all others the fourth.
        const float r = type >= 1 && type <= 3 ? ranges[0] : type == 4 ? ranges[1] : type == 5 ? ranges[2] : ranges[3];
        const float ddx = x - ox * bs, ddz = z - oz * bs;
        // Unlike the hit test, this is in world units. With a block size of 2, an object at (2, 3)
        // stands at (4, 6); a player at (5, 8) on the floor's level has 1 + 0 + 4 = 5, which a
        // range of 3 allows.
        if (ddx * ddx + dy2 + ddz * ddz > r * r) continue;
        // The sight test works in cells, so it gets the divided position. Without a grid no plate
        // shows.
        if (!c.dgn || !field::has_line_of_sight(*c.dgn, floor, px, pz, ox, oz)) continue;
        const PlateLook look =
            place_plates(hs.gfx->sprites, normal, (*at)[0] + kFieldViewLeft, (*at)[1] + kFieldViewTop, mouse);
        show_pair(*hs.gfx, normal, select, look);
      }
      return {};
    }();
  });
  TRY(out);
  return vm::ret::Void{};
}

// Finds the entry whose select plate is under the mouse and answers a copy of it. `holder` and
// `list` name the path from the record to the array, so objects and doors share this search.
Result query_selected(vm::HllContext& ctx, std::span<vm::HllValue> args, const hll::StateHandle& state,
                      const char* name, const char* holder, const char* list) {
  TRY(need_args(args, name, 3));
  const int32_t out = TRY(arg::heap_slot_at(args, 0));
  const int32_t mouse_slot = TRY(arg::heap_slot_at(args, 1));
  const int32_t record = TRY(arg::heap_slot_at(args, 2));
  Members m(ctx.vm);
  const int32_t owner = TRY(m.get(record, holder));
  const auto elements = TRY(array_elements(ctx.vm, TRY(m.get(owner, list))));
  if (!elements) return vm::ret::Bool{false};
  const int32_t mx = TRY(m.get(mouse_slot, "x")), my = TRY(m.get(mouse_slot, "y"));
  std::optional<int32_t> chosen;
  vm::VmResult<void> searched = state->with([&](hll::HllState& hs) -> vm::VmResult<void> {
    for (const int32_t e : *elements) {
      const int32_t plate = TRY(m.get(e, "nSpPlateSelect"));
      if (plate == 0 || !hs.gfx) continue;
      const gfx::Sprite* s = gfx::scene::get_sprite(hs.gfx->sprites, static_cast<uint32_t>(plate));
      // A hidden select plate can't be chosen, so the answer reflects what the last plate update
      // showed.
      if (!s || s->node.hidden || s->width <= 0 || s->height <= 0) continue;
      if (s->x <= mx && mx < s->x + s->width && s->y <= my && my < s->y + s->height) {
        // The first match in array order wins when plates overlap.
        chosen = e;
        break;
      }
    }
    return {};
  });
  TRY(searched);
  // With nothing under the mouse the output keeps what it held; the script must go by the returned
  // bool.
  if (!chosen) return vm::ret::Bool{false};
  TRY(check_array_slot(ctx.vm.heap, out));
  vm::OptPage copy = TRY(vm::heap::copy_page_slot(ctx.vm.heap, *chosen));
  if (!copy) return std::unexpected(vm::VmError::invalid_page_index(*chosen));
  if (auto swapped = replace_array_page(ctx, out, std::move(copy)); !swapped) return std::unexpected(swapped.error());
  return vm::ret::Bool{true};
}

}  // namespace

void add_lumewind2_door_bodies(Bodies& b, const hll::StateHandle& state, const FieldPartyHandle& party) {
  b["Field_GetDoors"] = vm::make_hll_function(
      [state, party](vm::HllContext& c, std::span<vm::HllValue> a) { return get_doors(c, a, state, party); });
  b["Field_UpdateDoors"] = vm::make_hll_function(
      [state, party](vm::HllContext&, std::span<vm::HllValue> a) { return update_doors(a, state, party); });
  // Needs neither handle, as it works on the script's record alone.
  b["Field_CheckObjectHit"] = vm::make_hll_function(check_object_hit);
  b["Field_UpdateObjectAnime"] = vm::make_hll_function(
      [state, party](vm::HllContext& c, std::span<vm::HllValue> a) { return update_object_anime(c, a, state, party); });
  b["Field_UpdateDoorNamePlate"] = vm::make_hll_function(
      [state, party](vm::HllContext& c, std::span<vm::HllValue> a) { return update_door_plates(c, a, state, party); });
  b["Field_UpdateObjectNamePlate"] =
      vm::make_hll_function([state, party](vm::HllContext& c, std::span<vm::HllValue> a) {
        return update_object_plates(c, a, state, party);
      });
  // Needs no party handle: the plates are looked up in the sprite table, not through the field
  // view.
  b["Field_QuerySelectedObjectPlate"] = vm::make_hll_function([state](vm::HllContext& c, std::span<vm::HllValue> a) {
    return query_selected(c, a, state, "Lumewind2.Field_QuerySelectedObjectPlate", "m_dsd", "aObject");
  });
  b["Field_QuerySelectedDoorPlate"] = vm::make_hll_function([state](vm::HllContext& c, std::span<vm::HllValue> a) {
    return query_selected(c, a, state, "Lumewind2.Field_QuerySelectedDoorPlate", "m_drd", "aDoorTable");
  });
}

}  // namespace libs::dungeon
