// The camera of a view, the switches of its two maps (SetCamera, DrawMap
// and DrawLMap, the map symbols, the all-visible and radar flags and the
// floors each map shows) and the walked flags with the conquest figure.
#include "dungeon/error.h"
#include "hll/args.h"
#include "libs/dungeon/arg_reads.h"
#include "libs/dungeon/dungeon_lib.h"
#include "libs/dungeon/view_access.h"

namespace libs::dungeon {

namespace {

using Result = vm::VmResult<vm::HllRet>;
using ::dungeon::DungeonContext;
using ::dungeon::DungeonMap;

// Builds the count error that names the function, as in "SetWalked: expected at least 5 args, got
// 3". The at_least helper in arg_reads.h gives the form without a name or the actual count.
vm::VmError count_error(std::string_view name, std::size_t need, std::size_t got) {
  return vm::VmError::message(std::string(name) + ": expected at least " + std::to_string(need) + " args, got " +
                              std::to_string(got));
}

using MapDraw = ::dungeon::DungeonResult<void> (*)(DungeonContext&, uint32_t, gfx::SpriteTable&, gfx::Scene&);

// Wraps one of the two map draw functions, which share a signature, so DrawMap and DrawLMap differ
// only in the name and pointer captured here. A draw error becomes a VM error carrying the same
// message.
vm::HllFunction map_draw(const hll::StateHandle& state, const char* name, MapDraw draw) {
  return vm::make_hll_function([state, name, draw](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 2) return std::unexpected(count_error(name, 2, args.size()));
    auto a = ints<2>(args);
    if (!a) return std::unexpected(a.error());
    ::dungeon::DungeonResult<void> out;
    // The result starts out as success, so a missing view, or missing graphics together with a
    // missing map or grid, ends the call quietly. Missing graphics count as an error only when
    // both map and grid exist.
    with_view(state, (*a)[0], [&](hll::HllState& hs, DungeonContext& ctx) {
      // The sprite number is reinterpreted as unsigned, so a script's -1 becomes 4294967295 and
      // appears in that form in the invalid sprite message.
      const uint32_t sprite = static_cast<uint32_t>((*a)[1]);
      if (hs.gfx)
        out = draw(ctx, sprite, hs.gfx->sprites, hs.gfx->scene);
      else if (ctx.map && ctx.dgn)  // no sprites at all: the target cannot exist
        out = std::unexpected(::dungeon::DungeonError::format_error(name, "invalid sprite " + std::to_string(sprite)));
    });
    if (!out) return std::unexpected(vm::VmError::message(out.error().message()));
    return vm::ret::Void{};
  });
}

// A two-argument map setter: fn(view, its map, state, value) when the view
// has a map.
template <typename Fn>
vm::HllFunction map_setter(const hll::StateHandle& state, Fn fn) {
  // Both the view and its map must exist for fn to run; otherwise the value is dropped and the
  // call succeeds. The map is passed by reference because it has been checked, while the sprite
  // table is a pointer that is null when the state has no graphics, so fn has to allow for that.
  return vm::make_hll_function([state, fn](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 2) return std::unexpected(vm::VmError::message("expected at least 2 HLL arguments"));
    auto a = ints<2>(args);
    if (!a) return std::unexpected(a.error());
    with_view(state, (*a)[0], [&](hll::HllState& hs, DungeonContext& ctx) {
      if (ctx.map) fn(ctx, *ctx.map, hs.gfx ? &hs.gfx->sprites : nullptr, (*a)[1]);
    });
    return vm::ret::Void{};
  });
}

// Turns the context's grid into a plain pointer, null when none is loaded, so that the map calls
// below can run on a view that has a map but no grid.
const ::dungeon::Dgn* grid_of(const DungeonContext& ctx) { return ctx.dgn ? &*ctx.dgn : nullptr; }

}  // namespace

void add_camera_map_bodies(Bodies& b, const hll::StateHandle& state) {
  b["SetCamera"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 6) return std::unexpected(count_error("SetCamera", 6, args.size()));
    // The surface is converted first because it selects the view. The five floats are converted
    // inside the lambda, so when the lambda does not run, a bad float goes unreported.
    auto surface = hll::hll_arg::int_at(args, 0);
    if (!surface) return std::unexpected(surface.error());
    vm::VmResult<void> out;
    with_view(state, *surface, [&](hll::HllState&, DungeonContext& ctx) {
      // The floats are collected before the camera is touched: if argument 4 fails to convert, the
      // loop stops with that error and the camera keeps its old placement. Entry i comes from
      // argument i + 1, so v[0] is argument 1 and v[4] is argument 5.
      std::array<float, 5> v{};
      for (std::size_t i = 0; i < v.size(); ++i) {
        auto f = hll::hll_arg::float_at(args, i + 1);
        if (!f) {
          // A return inside the lambda leaves only the lambda, so the error is carried out through
          // the outer result and checked after with_view.
          out = std::unexpected(f.error());
          return;
        }
        v[i] = *f;
      }
      ctx.place_camera(v[0], v[1], v[2], v[3], v[4]);
    });
    if (!out) return std::unexpected(out.error());
    return vm::ret::Void{};
  });
  b["DrawMap"] = map_draw(state, "DrawMap", ::dungeon::draw_map);
  b["DrawLMap"] = map_draw(state, "DrawLMap", ::dungeon::draw_large_map);
  b["SetMapCG"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 3) return std::unexpected(count_error("SetMapCG", 3, args.size()));
    auto a = ints<3>(args);
    if (!a) return std::unexpected(a.error());
    ::dungeon::DungeonResult<void> out;
    // Without a map the result keeps its initial success. An error from set_symbol_sprite is
    // passed to the script as a VM error.
    with_view(state, (*a)[0], [&](hll::HllState&, DungeonContext& ctx) {
      if (ctx.map) out = ::dungeon::map::set_symbol_sprite(ctx.map->symbol_sprites, (*a)[1], (*a)[2]);
    });
    if (!out) return std::unexpected(vm::VmError::message(out.error().message()));
    return vm::ret::Void{};
  });
  // The flag is true for any nonzero value. The version, grid and sprites go along with it, and
  // both grid and sprites may be null here.
  b["SetMapAllViewFlag"] =
      map_setter(state, [](DungeonContext& ctx, DungeonMap& m, gfx::SpriteTable* sprites, int32_t flag) {
        m.set_all_visible(ctx.version, grid_of(ctx), flag != 0, sprites);
      });
  b["SetDrawMapRadar"] =
      map_setter(state, [](DungeonContext& ctx, DungeonMap& m, gfx::SpriteTable* sprites, int32_t flag) {
        m.set_radar(ctx.version, grid_of(ctx), flag != 0, sprites);
      });
  b["SetWalked"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 5) return std::unexpected(count_error("SetWalked", 5, args.size()));
    auto a = ints<5>(args);
    if (!a) return std::unexpected(a.error());
    // The fifth argument is reduced to a bool, so any nonzero value marks the cell as walked and 0
    // clears the mark.
    with_view(state, (*a)[0],
              [&](hll::HllState&, DungeonContext& ctx) { ctx.set_walked((*a)[1], (*a)[2], (*a)[3], (*a)[4] != 0); });
    return vm::ret::Void{};
  });
  b["SetWalkedAll"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    auto a = ints<1>(args);
    if (!a) return std::unexpected(a.error());
    with_view(state, (*a)[0], [&](hll::HllState&, DungeonContext& ctx) { ctx.set_walked_all(); });
    return vm::ret::Void{};
  });
  b["CalcConquer"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    auto a = ints<1>(args);
    if (!a) return std::unexpected(a.error());
    // A surface without a view answers 0, which a script cannot tell from a conquest figure of 0.
    int32_t out = 0;
    with_view(state, (*a)[0], [&](hll::HllState&, DungeonContext& ctx) { out = ctx.conquer_percent(); });
    return vm::ret::Int{out};
  });
  // The two floor setters store the number exactly as given, with no range check, and draw nothing
  // themselves. Each writes its own field, so the small and large maps can show different floors.
  b["SetDrawMapFloor"] = map_setter(
      state, [](DungeonContext&, DungeonMap& m, gfx::SpriteTable*, int32_t floor) { m.small_map_floor = floor; });
  b["SetDrawLMapFloor"] = map_setter(
      state, [](DungeonContext&, DungeonMap& m, gfx::SpriteTable*, int32_t floor) { m.large_map_floor = floor; });
}

}  // namespace libs::dungeon
