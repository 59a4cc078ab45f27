// DrawField's own functions over a field view: the shadow map, the party's
// cell, the perspective, the characters, the sky sphere, the back colour and
// the object-draw bits.
//
// Every function converts its arguments in order before it looks the view
// up, except SetPerspective and SetCharaPos, which convert all but the
// surface only once the view is found. The getters with reference arguments
// read under the locks and convert and write the references only after a
// successful read.
#include <fmt/format.h>

#include "core/try.h"
#include "hll/args.h"
#include "libs/dungeon/arg_reads.h"
#include "libs/dungeon/dungeon_lib.h"
#include "libs/dungeon/view_access.h"

namespace libs::dungeon {

namespace {

using Result = vm::VmResult<vm::HllRet>;
using ::dungeon::DrawFieldCharacter;
using ::dungeon::DungeonContext;
namespace arg = hll::hll_arg;

// The object-draw bits a script may touch: polygon objects, floors, walls,
// doors, ceilings and stairs.
constexpr int32_t kDrawObjBits = 6;

// Run before the arguments are converted, so a short call is refused before a view is looked up or
// changed. The message names no function: with three arguments SetPlayerPos reports "expected at
// least 4 HLL arguments".
vm::VmResult<void> at_least(std::span<vm::HllValue> args, std::size_t n) {
  if (args.size() < n)
    return std::unexpected(vm::VmError::message(fmt::format("expected at least {} HLL arguments", n)));
  return {};
}

// The same test with a different message, giving the function and the count received:
// "DrawField.SetPerspective: expected at least 6 args, got 4". Swapping one helper for the other
// changes the error text.
vm::VmResult<void> named_at_least(std::span<vm::HllValue> args, const char* name, std::size_t n) {
  if (args.size() < n)
    return std::unexpected(
        vm::VmError::message(fmt::format("{}: expected at least {} args, got {}", name, n, args.size())));
  return {};
}

// Converts N consecutive arguments and stops at the first that fails, returning its error. It does
// not check the count, so callers do that first: floats<3>(args, 3) reads arguments 3, 4 and 5 and
// needs six in all.
template <std::size_t N>
vm::VmResult<std::array<float, N>> floats(std::span<vm::HllValue> args, std::size_t first) {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = TRY(arg::float_at(args, first + i));
  return out;
}

// Character `index` of a field view, or none.
DrawFieldCharacter* character(DungeonContext& ctx, int32_t index) {
  // A bad index is not an error: callers skip their write when they get null. With 256 characters,
  // 0 and 255 are valid while -1 and 256 give null. The pointer refers into the view, so it is
  // used only inside the with_view callback.
  if (!ctx.characters || index < 0 || static_cast<std::size_t>(index) >= ctx.characters->size()) return nullptr;
  return &(*ctx.characters)[static_cast<std::size_t>(index)];
}

// A command on one view: fn(state, view) after the arguments were read.
template <typename Fn>
Result on_view(const hll::StateHandle& state, int32_t surface, Fn&& fn) {
  // Whether a view was found is not passed on, so a command on a surface without one ends like a
  // successful one. The callback cannot hand back an error either, which is why bodies that
  // convert arguments inside it call with_view directly.
  with_view(state, surface, std::forward<Fn>(fn));
  return vm::ret::Void{};
}

// Writes `values` into the reference arguments from `first` on; every
// reference is checked before any is written.
template <typename T, std::size_t N, typename Conv>
Result write_refs(std::span<vm::HllValue> args, std::size_t first, const std::array<T, N>& values, Conv conv) {
  // Two passes keep the write all or nothing: if the third argument is not a suitable reference,
  // the first two stay unchanged. The index into args is unchecked, so the caller must have made
  // sure of first + N arguments.
  std::array<T*, N> refs{};
  for (std::size_t i = 0; i < N; ++i) refs[i] = TRY(conv(args[first + i]));
  for (std::size_t i = 0; i < N; ++i) *refs[i] = values[i];
  return vm::ret::Bool{true};
}

}  // namespace

// Each body captures the state handle by value and so keeps its own after this function returns.
// The keys must match the names in DrawField's table, because that is how a body is found.
void add_field_view_bodies(Bodies& b, const hll::StateHandle& state) {
  b["CalcShadowMap"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    const auto [s] = TRY(ints<1>(args));
    return on_view(state, s, [](hll::HllState&, DungeonContext& ctx) { ctx.calc_shadow_map(); });
  });
  b["SetPlayerPos"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(at_least(args, 4));
    const auto [s, x, y, z] = TRY(ints<4>(args));
    return on_view(state, s, [&](hll::HllState&, DungeonContext& ctx) { ctx.player_pos = {x, y, z}; });
  });
  b["SetPerspective"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(named_at_least(args, "DrawField.SetPerspective", 6));
    const auto [s] = TRY(ints<1>(args));
    // Starts out as success. If no view is found the callback does not run, and the call ends
    // quietly without looking at the other five arguments.
    vm::VmResult<void> out;
    with_view(state, s, [&](hll::HllState&, DungeonContext& ctx) {
      // The inner lambda gives TRY a function to return from. Its error lands in out and is raised
      // after with_view has finished.
      out = [&]() -> vm::VmResult<void> {
        const auto [w, h] = TRY(ints<2>(args, 1));
        const auto [near, far, fov] = TRY(floats<3>(args, 3));
        // Reached only when all five values were converted, so a bad argument leaves the old
        // perspective in place.
        ctx.set_perspective(w, h, near, far, fov);
        return {};
      }();
    });
    TRY(out);
    return vm::ret::Void{};
  });
  b["SetDrawShadowMap"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(at_least(args, 2));
    const auto [s] = TRY(ints<1>(args));
    const bool on = TRY(arg::bool_at(args, 1));
    return on_view(state, s, [&](hll::HllState&, DungeonContext& ctx) {
      // Without a renderer the setting is dropped, not kept for a later one.
      if (ctx.renderer) ctx.renderer->enable_lightmap = on;
    });
  });
  b["SetCharaSprite"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(at_least(args, 3));
    const auto [s, chara, sprite] = TRY(ints<3>(args));
    return on_view(state, s, [&](hll::HllState& hs, DungeonContext& ctx) {
      // The sprite table is null when the state has no graphics.
      ctx.set_character_sprite(chara, sprite, hs.gfx ? &hs.gfx->sprites : nullptr);
    });
  });
  b["SetCharaPos"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(named_at_least(args, "DrawField.SetCharaPos", 5));
    const auto [s] = TRY(ints<1>(args));
    vm::VmResult<void> out;
    with_view(state, s, [&](hll::HllState&, DungeonContext& ctx) {
      out = [&]() -> vm::VmResult<void> {
        const auto [chara] = TRY(ints<1>(args, 1));
        const auto [x, y, z] = TRY(floats<3>(args, 2));
        // The depth is stored with its sign flipped: a script's (1, 2, 3) becomes {1, 2, -3}. Code
        // that gives the position back to a script has to flip it again. As the conversions come
        // first, a bad coordinate is an error even when the index is out of range.
        if (DrawFieldCharacter* c = character(ctx, chara)) c->pos = {x, y, -z};
        return {};
      }();
    });
    TRY(out);
    return vm::ret::Void{};
  });
  b["SetCharaCG"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(at_least(args, 3));
    const auto [s, chara, cg] = TRY(ints<3>(args));
    return on_view(state, s, [&](hll::HllState&, DungeonContext& ctx) {
      if (DrawFieldCharacter* c = character(ctx, chara)) c->cg_index = cg;
    });
  });
  b["SetCharaCGInfo"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(at_least(args, 4));
    const auto [s, chara, cols, rows] = TRY(ints<4>(args));
    return on_view(state, s, [&](hll::HllState&, DungeonContext& ctx) {
      // The comma keeps both assignments under the one test, so columns and rows change together
      // or not at all.
      if (DrawFieldCharacter* c = character(ctx, chara)) c->cols = cols, c->rows = rows;
    });
  });
  b["SetCharaShow"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(at_least(args, 3));
    const auto [s, chara] = TRY(ints<2>(args));
    const bool show = TRY(arg::bool_at(args, 2));
    return on_view(state, s, [&](hll::HllState&, DungeonContext& ctx) {
      if (DrawFieldCharacter* c = character(ctx, chara)) c->show = show;
    });
  });
  b["SetSphereTheta"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(at_least(args, 4));
    const auto [s] = TRY(ints<1>(args));
    const auto theta = TRY(floats<3>(args, 1));
    return on_view(state, s, [&](hll::HllState&, DungeonContext& ctx) {
      if (ctx.dgn) ctx.dgn->sphere_theta = theta;
    });
  });
  b["SetSphereColor"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(at_least(args, 3));
    const auto [s] = TRY(ints<1>(args));
    const auto [top, bottom] = TRY(floats<2>(args, 1));
    return on_view(state, s, [&](hll::HllState&, DungeonContext& ctx) {
      // Both colours sit behind the test for a loaded map by way of the comma. Split into two
      // statements without braces, the second would use dgn even when it is empty.
      if (ctx.dgn) ctx.dgn->sphere_color_top = top, ctx.dgn->sphere_color_bottom = bottom;
    });
  });
  b["GetSphereTheta"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(named_at_least(args, "DrawField.GetSphereTheta", 4));
    const auto [s] = TRY(ints<1>(args));
    // Stays empty when there is no view or the view has no map. The script then gets false and its
    // references are not touched.
    std::optional<std::array<float, 3>> theta;
    with_view(state, s, [&](hll::HllState&, DungeonContext& ctx) {
      if (ctx.dgn) theta = ctx.dgn->sphere_theta;
    });
    if (!theta) return vm::ret::Bool{false};
    return write_refs(args, 1, *theta, arg::to_ref_float);
  });
  b["GetSphereColor"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(named_at_least(args, "DrawField.GetSphereColor", 3));
    const auto [s] = TRY(ints<1>(args));
    std::optional<std::array<float, 2>> colour;
    with_view(state, s, [&](hll::HllState&, DungeonContext& ctx) {
      // Top before bottom, the order SetSphereColor takes them in, so the values go back to
      // arguments 1 and 2 in the same positions.
      if (ctx.dgn) colour = std::array<float, 2>{ctx.dgn->sphere_color_top, ctx.dgn->sphere_color_bottom};
    });
    if (!colour) return vm::ret::Bool{false};
    return write_refs(args, 1, *colour, arg::to_ref_float);
  });
  b["GetBackColor"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(named_at_least(args, "DrawField.GetBackColor", 4));
    const auto [s] = TRY(ints<1>(args));
    std::optional<std::array<int32_t, 3>> colour;
    with_view(state, s, [&](hll::HllState&, DungeonContext& ctx) {
      if (ctx.dgn) colour = std::array<int32_t, 3>{ctx.dgn->back_color_r, ctx.dgn->back_color_g, ctx.dgn->back_color_b};
    });
    if (!colour) return vm::ret::Bool{false};
    // The components are integers, so the references must be integer ones, unlike those of the two
    // sphere getters.
    return write_refs(args, 1, *colour, arg::to_ref_int);
  });
  b["SetBackColor"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(at_least(args, 4));
    const auto [s, r, g, bl] = TRY(ints<4>(args));
    return on_view(state, s, [&](hll::HllState&, DungeonContext& ctx) {
      // The components are stored as given, with no clamping here.
      if (ctx.dgn) ctx.dgn->back_color_r = r, ctx.dgn->back_color_g = g, ctx.dgn->back_color_b = bl;
    });
  });
  b["SetDrawObjFlag"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(at_least(args, 3));
    const auto [s, bit] = TRY(ints<2>(args));
    const bool on = TRY(arg::bool_at(args, 2));
    return on_view(state, s, [&](hll::HllState&, DungeonContext& ctx) {
      // A bit outside 0 to 5 is ignored without an error. The test also keeps the shift below
      // valid, since shifting by a negative count or by 32 or more is undefined.
      if (!ctx.renderer || bit < 0 || bit >= kDrawObjBits) return;
      const uint32_t mask = 1u << bit;
      // Changes one bit and keeps the rest. For bit 2 the mask is 4: switching on turns flags 3
      // into 7, switching off turns 7 back into 3.
      ctx.renderer->draw_obj_flags = on ? ctx.renderer->draw_obj_flags | mask : ctx.renderer->draw_obj_flags & ~mask;
    });
  });
  b["GetDrawObjFlag"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(at_least(args, 2));
    const auto [s, bit] = TRY(ints<2>(args));
    // A missing view, a missing renderer and a bit out of range all read as false, which a script
    // cannot tell from a bit that is off.
    bool out = false;
    with_view(state, s, [&](hll::HllState&, DungeonContext& ctx) {
      // The range is tested before the shift. With flags 5, bit 2 gives true and bit 1 gives
      // false.
      if (ctx.renderer && bit >= 0 && bit < kDrawObjBits) out = ((ctx.renderer->draw_obj_flags >> bit) & 1u) != 0;
    });
    return vm::ret::Bool{out};
  });
}

}  // namespace libs::dungeon
