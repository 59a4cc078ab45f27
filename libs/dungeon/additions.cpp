// What DrawDungeon2 and DrawDungeon14 add to the shared set: the maze's start
// and exit, its route steps, walk flags, the raster wave and the event
// markers on the map.
#include <fmt/format.h>

#include "hll/args.h"
#include "libs/dungeon/arg_reads.h"
#include "libs/dungeon/dungeon_lib.h"
#include "libs/dungeon/view_access.h"

namespace libs::dungeon {

namespace {

using Result = vm::VmResult<vm::HllRet>;
using ::dungeon::DungeonContext;

// GetPlayerStartPos and GetExitPos: the two values copied under the locks,
// the references written after, and only when the view has a grid.
vm::HllFunction grid_pair(const hll::StateHandle& state, const char* name, bool exit) {
  // Both name and exit are captured by value at registration, so one body serves GetPlayerStartPos
  // and GetExitPos. The name is kept as a bare pointer and needs text that outlives the function;
  // the callers pass string literals.
  return vm::make_hll_function([state, name, exit](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    // The message carries the library prefix, as in "DrawDungeon2.GetExitPos: expected at least 3
    // args, got 2".
    if (args.size() < 3)
      return std::unexpected(vm::VmError::message(
          fmt::format("{}: expected at least {} args, got {}", fmt::format("DrawDungeon2.{}", name), 3, args.size())));
    // Only the surface is read as an int. Arguments 1 and 2 are output references, so they are
    // left alone until there is something to write.
    auto a = ints<1>(args);
    if (!a) return std::unexpected(a.error());
    std::optional<std::pair<int32_t, int32_t>> xz;
    with_view(state, (*a)[0], [&](hll::HllState&, DungeonContext& ctx) {
      if (ctx.dgn)
        xz = exit ? std::pair{ctx.dgn->exit_x, ctx.dgn->exit_y} : std::pair{ctx.dgn->start_x, ctx.dgn->start_y};
    });
    // An empty pair means the lambda found no grid or did not run. The call still succeeds and the
    // script's two variables keep their values.
    if (!xz) return vm::ret::Void{};
    if (auto r = hll::hll_arg::set_ref_int_at(args, 1, xz->first); !r) return std::unexpected(r.error());
    // This runs only once the first reference has been written, so an error here ends the call
    // with the first value already set.
    if (auto r = hll::hll_arg::set_ref_int_at(args, 2, xz->second); !r) return std::unexpected(r.error());
    return vm::ret::Void{};
  });
}

}  // namespace

// Assigning through b[...] replaces a body already stored under the same name. Each function keeps
// its own copy of the state handle, so it does not depend on the caller's reference after this
// returns.
void add_dungeon2_bodies(Bodies& b, const hll::StateHandle& state) {
  b["GetPlayerStartPos"] = grid_pair(state, "GetPlayerStartPos", false);
  b["GetExitPos"] = grid_pair(state, "GetExitPos", true);
  // All four arguments must convert to ints, but argument 2 goes no further: paint_step receives
  // arguments 1 and 3.
  b["PaintStep"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 4) return std::unexpected(at_least(4));
    auto a = ints<4>(args);
    if (!a) return std::unexpected(a.error());
    with_view(state, (*a)[0], [&](hll::HllState&, DungeonContext& ctx) { ctx.paint_step((*a)[1], (*a)[3]); });
    return vm::ret::Void{};
  });
  b["GetMapStep"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 4) return std::unexpected(at_least(4));
    auto a = ints<4>(args);
    if (!a) return std::unexpected(a.error());
    // The answer stays -1 when the view or the cell is missing; a found cell's cost is returned as
    // stored.
    int32_t out = -1;
    with_view(state, (*a)[0], [&](hll::HllState&, DungeonContext& ctx) {
      if (const auto* c = ctx.cell_at((*a)[1], (*a)[2], (*a)[3])) out = c->pathfinding_cost;
    });
    return vm::ret::Int{out};
  });
}

void add_dungeon14_bodies(Bodies& b, const hll::StateHandle& state) {
  b["GetWalked"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 4) return std::unexpected(at_least(4));
    auto a = ints<4>(args);
    if (!a) return std::unexpected(a.error());
    int32_t out = 0;
    with_view(state, (*a)[0],
              [&](hll::HllState&, DungeonContext& ctx) { out = ctx.walked((*a)[1], (*a)[2], (*a)[3]); });
    return vm::ret::Int{out};
  });
  b["SetRasterScroll"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 2) return std::unexpected(at_least(2));
    auto a = ints<2>(args);
    if (!a) return std::unexpected(a.error());
    // Any nonzero value turns the flag on, so 2 and -1 act like 1. Without a renderer the setting
    // is dropped and the call still succeeds.
    with_view(state, (*a)[0], [&](hll::HllState&, DungeonContext& ctx) {
      if (ctx.renderer) ctx.renderer->raster_scroll = (*a)[1] != 0;
    });
    return vm::ret::Void{};
  });
  b["SetRasterAmp"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 2) return std::unexpected(at_least(2));
    // The two arguments differ in type, so ints<1> reads the surface and the amplitude is read
    // separately as a float. Both are converted before the view is looked up, so a bad amplitude
    // is reported even when there is no view to change.
    auto a = ints<1>(args);
    if (!a) return std::unexpected(a.error());
    auto amp = hll::hll_arg::float_at(args, 1);
    if (!amp) return std::unexpected(amp.error());
    with_view(state, (*a)[0], [&](hll::HllState&, DungeonContext& ctx) {
      if (ctx.renderer) ctx.renderer->raster_amp = *amp;
    });
    return vm::ret::Void{};
  });
  b["GetDrawMapObjectFlag"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    auto a = ints<1>(args);
    if (!a) return std::unexpected(a.error());
    // The default is true, so a surface without a view or a renderer reports the markers as drawn.
    bool out = true;
    with_view(state, (*a)[0], [&](hll::HllState&, DungeonContext& ctx) {
      if (ctx.renderer) out = ctx.renderer->draw_event_markers;
    });
    return vm::ret::Bool{out};
  });
  b["SetDrawMapObjectFlag"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 2) return std::unexpected(at_least(2));
    auto a = ints<1>(args);
    if (!a) return std::unexpected(a.error());
    // A failed conversion returns before with_view, so the marker setting changes only when both
    // arguments are valid.
    auto on = hll::hll_arg::bool_at(args, 1);
    if (!on) return std::unexpected(on.error());
    with_view(state, (*a)[0], [&](hll::HllState&, DungeonContext& ctx) {
      if (ctx.renderer) ctx.renderer->draw_event_markers = *on;
    });
    return vm::ret::Void{};
  });
}

}  // namespace libs::dungeon
