// The view functions of the shared set that create and remove a view and
// report its state: Init, Release, the draw flag, the loaded flag, the grid's
// sizes, and the two table queries of a cell's floor and of a texture sound.
#include "hll/args.h"
#include "libs/dungeon/arg_reads.h"
#include "libs/dungeon/dungeon_lib.h"
#include "libs/dungeon/view_access.h"

namespace libs::dungeon {

namespace {

using Result = vm::VmResult<vm::HllRet>;
using ::dungeon::DungeonContext;

// A query of one view whose only argument is the surface: fn(view) or the
// default without a view.
template <typename Fn>
vm::HllFunction surface_query(const hll::StateHandle& state, vm::HllRet none, Fn fn) {
  // The function outlives this call, so it holds copies of the state handle, the default and fn.
  // `out` starts as the default and changes only if with_view finds a usable view.
  return vm::make_hll_function([state, none, fn](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    auto a = ints<1>(args);
    if (!a) return std::unexpected(a.error());
    vm::HllRet out = none;
    with_view(state, (*a)[0], [&](hll::HllState&, DungeonContext& ctx) { out = fn(ctx); });
    return out;
  });
}

// Returns the grid's size along one axis, where axis must be 0, 1 or 2 because it indexes the
// array unchecked. A view without a grid gives -1, the same answer its callers use for a missing
// view.
vm::HllRet grid_size(const DungeonContext& ctx, int axis) {
  if (!ctx.dgn) return vm::ret::Int{-1};
  const uint32_t sizes[] = {ctx.dgn->size_x, ctx.dgn->size_y, ctx.dgn->size_z};
  return vm::ret::Int{static_cast<int32_t>(sizes[axis])};
}

}  // namespace

void add_view_bodies(Bodies& b, const hll::StateHandle& state, DungeonVersion version) {
  b["Init"] = vm::make_hll_function([state, version](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    auto a = ints<1>(args);
    if (!a) return std::unexpected(a.error());
    const bool made = state->with([&](hll::HllState& hs) {
      // The number is tested before the cast, which would turn -1 into the key 4294967295. Without
      // graphics there are no sprites, scene or pool to pass on, so the script gets 0.
      if (!hs.gfx || (*a)[0] < 0) return false;
      return ::dungeon::init_view(hs.dungeon_views, version, static_cast<uint32_t>((*a)[0]), hs.gfx->sprites,
                                  hs.gfx->scene, hs.gfx->pool);
    });
    return vm::ret::Int{made ? 1 : 0};
  });
  b["Release"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    auto a = ints<1>(args);
    if (!a) return std::unexpected(a.error());
    // Takes the library state alone and not with_view, whose guard would still hold the view's own
    // mutex while the view is being removed.
    state->with([&](hll::HllState& hs) {
      if (!hs.gfx || (*a)[0] < 0) {
        // release_view needs the sprites, so without graphics the entry is simply dropped from the
        // map. Negative numbers also come this way; Init refuses them, and erasing a key that
        // isn't there does nothing.
        hs.dungeon_views.erase(static_cast<uint32_t>((*a)[0]));
        return;
      }
      ::dungeon::release_view(hs.dungeon_views, static_cast<uint32_t>((*a)[0]), hs.gfx->sprites);
    });
    return vm::ret::Void{};
  });
  b["SetDrawFlag"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    // Tested ahead of the reads so that a call with too few arguments fails with the at_least
    // text.
    if (args.size() < 2) return std::unexpected(at_least(2));
    auto a = ints<2>(args);
    if (!a) return std::unexpected(a.error());
    // Any value but 0 turns drawing on. Without a usable view the call changes nothing and still
    // succeeds.
    with_view(state, (*a)[0], [&](hll::HllState&, DungeonContext& ctx) { ctx.draw_enabled = (*a)[1] != 0; });
    return vm::ret::Void{};
  });
  // The script can't tell a switched-off view from a missing one: both give false.
  b["GetDrawFlag"] = surface_query(state, vm::ret::Bool{false},
                                   [](DungeonContext& c) -> vm::HllRet { return vm::ret::Bool{c.draw_enabled}; });
  b["IsSucceededLoading"] = surface_query(state, vm::ret::Bool{false},
                                          [](DungeonContext& c) -> vm::HllRet { return vm::ret::Bool{c.loaded}; });
  b["GetMapX"] = surface_query(state, vm::ret::Int{-1}, [](DungeonContext& c) { return grid_size(c, 0); });
  b["GetMapY"] = surface_query(state, vm::ret::Int{-1}, [](DungeonContext& c) { return grid_size(c, 1); });
  b["GetMapZ"] = surface_query(state, vm::ret::Int{-1}, [](DungeonContext& c) { return grid_size(c, 2); });
  // Has three answers: 1 for a cell inside the grid, 0 for one outside, and -1 when there is no
  // usable view or no grid to test against.
  b["IsInMap"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 4) return std::unexpected(at_least(4));
    auto a = ints<4>(args);
    if (!a) return std::unexpected(a.error());
    int32_t out = -1;
    with_view(state, (*a)[0], [&](hll::HllState&, DungeonContext& ctx) {
      if (!ctx.dgn) return;
      // A negative value is ruled out before the unsigned comparison. With a size of 10, 0 to 9
      // are inside, while 10 and -1 are outside.
      const auto in = [](int32_t v, uint32_t size) { return v >= 0 && static_cast<uint32_t>(v) < size; };
      out = in((*a)[1], ctx.dgn->size_x) && in((*a)[2], ctx.dgn->size_y) && in((*a)[3], ctx.dgn->size_z) ? 1 : 0;
    });
    return vm::ret::Int{out};
  });
  b["IsFloorFillTexture"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 4) return std::unexpected(at_least(4));
    auto a = ints<4>(args);
    if (!a) return std::unexpected(a.error());
    // Unlike IsInMap, a missing view gives 0 here, the same as a cell for which the answer is no.
    int32_t out = 0;
    with_view(state, (*a)[0], [&](hll::HllState&, DungeonContext& ctx) {
      out = ctx.is_floor_fill_texture((*a)[1], (*a)[2], (*a)[3]) ? 1 : 0;
    });
    return vm::ret::Int{out};
  });
  b["GetTexSound"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 3) return std::unexpected(at_least(3));
    auto a = ints<3>(args);
    if (!a) return std::unexpected(a.error());
    // Stays -1 without a usable view; otherwise the result of the table lookup is passed on
    // unchanged.
    int32_t out = -1;
    with_view(state, (*a)[0],
              [&](hll::HllState&, DungeonContext& ctx) { out = ::dungeon::tes::lookup(ctx.tes, (*a)[1], (*a)[2]); });
    return vm::ret::Int{out};
  });
}

}  // namespace libs::dungeon
