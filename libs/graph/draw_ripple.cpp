// DrawRipple: white ellipse outlines that grow from random places over a
// fixed period and start again elsewhere, optionally masked by the alpha of
// a captured picture; regenerated at most every 16 ms of the instance clock.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "gfx/named_ops.h"
#include "libs/graph/ellipse_outline.h"
#include "libs/graph/frame.h"
#include "libs/graph/sprite_plugin.h"

namespace libs::graph_lib {

namespace {

using namespace plugin;
namespace arg = hll::hll_arg;

// A script's ripple count past this is runaway (every ripple is walked every
// regeneration), so SetNumof stores this many and says so once.
constexpr int32_t kMaxRipples = 65536;

// One ripple's centre on the layer and its phase. The radii are not stored: draw derives them from
// the age at each rebuild.
struct Ripple {
  float x = 0, y = 0;
  // Instance-clock time at which the current period began; may lie before 0.
  int64_t elapsed_offset_ms = 0;
};

// State of one ripple sprite. `ripples` doubles as the started flag: while it is empty draw shows
// the plain picture and SetNumof is obeyed; once Start has filled it, draw shows the overlay and
// the count is fixed.
struct RippleInstance {
  static constexpr const char* kName = "DrawRipple";

  // Width and height are the radii an ellipse approaches at the end of its period, not its full
  // extent.
  float width = 6.0f;
  float height = 3.0f;
  // Length of one ripple's growth in milliseconds of the instance clock.
  int32_t time = 100;
  // The default 0 is a real sprite number: without a SetClipAMap call, Start takes sprite 0 as the
  // mask if that sprite exists.
  int32_t clip_surface_no = 0;
  std::optional<gfx::Texture> clip_tex;
  int32_t nr_ripples = 384;
  std::optional<std::vector<Ripple>> ripples;
  ClockHandle clock;
  std::chrono::nanoseconds origin{};
  std::optional<uint64_t> last_tick_ms;
  std::optional<gfx::Texture> overlay;
  core::Mt19937 rng{0};
  SpriteLook look;

  std::string debug() const {
    return fmt::format(
        "width: {}, height: {}, time: {}, clip_surface_no: {}, clip: {}, nr_ripples: {}, ripples: {}, last_tick_ms: {}",
        width, height, time, clip_surface_no, clip_tex.has_value(), nr_ripples,
        ripples ? static_cast<int64_t>(ripples->size()) : -1, last_tick_ms ? static_cast<int64_t>(*last_tick_ms) : -1);
  }

  void draw(gfx::Texture& target, gfx::Texture* image, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!ripples) {
      if (image) look.draw(target, *image, x, y);
      return;
    }
    // The picture gives only the size here; its pixels do not enter the layer.
    const int32_t W = image ? image->width : w;
    const int32_t H = image ? image->height : h;
    if (W <= 0 || H <= 0) return;
    const uint64_t t = elapsed_ms(origin, (*clock)());
    if (!overlay_still_fresh(last_tick_ms, t, overlay, W, H)) {
      last_tick_ms = t;
      gfx::Texture layer = gfx::texture::new_filled(W, H, 0);
      // At least 1, so the division below never meets a zero period.
      const float m = static_cast<float>(std::max(time, 1));
      for (Ripple& r : *ripples) {
        // Subtracted as unsigned so the wrap-around is well defined, then read back as signed: t
        // 50 with an offset of -30 gives an age of 80.
        const int64_t age = static_cast<int64_t>(t - static_cast<uint64_t>(r.elapsed_offset_ms));
        const float o = static_cast<float>(age) / m;
        // The period is over: pick a new place and move the offset on by whole periods, which
        // keeps the ripple's phase. With a time of 100 and an age of 250, o is 2.5, the offset
        // grows by 200 and the age becomes 50. The ripple is not drawn in this rebuild; it shows
        // at its new place from the next one.
        if (o >= 1.0f) {
          r.x = static_cast<float>(random_below(rng, W));
          r.y = static_cast<float>(random_below(rng, H));
          const int64_t whole = core::saturating_i64(std::floor(o) * m);
          r.elapsed_offset_ms =
              static_cast<int64_t>(static_cast<uint64_t>(r.elapsed_offset_ms) + static_cast<uint64_t>(whole));
        } else if (o > 0.0f) {
          // Both radii grow linearly with the age: a width of 6 at o 0.5 gives an rx of 3. A young
          // ripple whose radius is still 0 is skipped.
          const int32_t rx = core::saturating_i32(width * o);
          const int32_t ry = core::saturating_i32(height * o);
          if (rx > 0 && ry > 0)
            plot_ellipse_outline(layer, core::saturating_i32(r.x), core::saturating_i32(r.y), rx, ry);
        }
      }
      if (clip_tex) {
        // The rectangle has the mask's own size and starts at the layer's corner; the mask is not
        // stretched to the layer.
        gfx::draw::blend_da_daxsa(layer, *clip_tex, {0, 0, 0, 0, clip_tex->width, clip_tex->height});
        layer.pixels.dirty = true;
      }
      overlay = std::move(layer);
    }
    if (overlay) look.draw(target, *overlay, x, y);
  }
};

// With the state locked: the mask picture of `source`. -1 the screen; a sprite
// number is made when absent only if `create` says so; below -1 nothing.
std::optional<gfx::Texture> capture(hll::HllState& s, int32_t source, bool create) {
  // Must come before the cast to unsigned below, which would turn a negative number into a huge
  // sprite number.
  if (source < -1 || !s.gfx) return std::nullopt;
  // A copy, so later drawing on the source does not change the mask.
  if (source == -1) return snapshot(s.gfx->screen);
  gfx::Sprite* sprite = create ? hll::state::make_sprite(s, source)
                               : gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(source));
  if (!sprite) return std::nullopt;
  return snapshot(gfx::scene::sprite_texture(*sprite));
}

}  // namespace

vm::HllLibrary register_draw_ripple(const hll::StateHandle& state, ClockHandle clock) {
  vm::HllLibrary lib = vm::HllLibrary::create("DrawRipple");
  auto table = std::make_shared<Private<InstanceTable<RippleInstance>>>();

  lib.add("Init", look_init_function<RippleInstance>("DrawRipple", state, table, clock, 0x52495050u));
  lib.add("Release", release_function(state, table));
  lib.add("SetNumof", instance_setter<RippleInstance, int32_t>(state, table, [](RippleInstance& v, int32_t count) {
            // After Start the list already has its size, so a new count is ignored.
            if (v.ripples) return;
            if (count > kMaxRipples) {
              core::logging::warn("[HLL:DrawRipple] WARNING: DrawRipple.SetNumof: {} ripples asked for, {} kept", count,
                                  kMaxRipples);
              count = kMaxRipples;
            }
            // A negative count becomes 0: Start then makes an empty list, and the sprite counts as
            // started but shows no ripples.
            v.nr_ripples = std::max(count, 0);
          }));
  lib.add("SetSize", body([state, table](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 3));
            const int32_t n = TRY(arg::to_int(args[0]));
            const float w = TRY(arg::to_float(args[1]));
            const float h = TRY(arg::to_float(args[2]));
            with_instance(state, table, n, [&](RippleInstance& v) {
              v.width = w;
              v.height = h;
            });
            return none();
          }));
  // A new period also applies to ripples already running: one aged 80 ms under a time of 100 has o
  // 0.8, and after SetTime 40 it has o 2 and restarts at the next rebuild.
  lib.add("SetTime", instance_setter<RippleInstance, int32_t>(
                         state, table, [](RippleInstance& v, int32_t t) { v.time = std::max(t, 1); }));
  lib.add_unimplemented("SetSpeed");
  lib.add("SetClipAMap",
          body([state, table](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 2));
            const int32_t n = TRY(arg::to_int(args[0]));
            const int32_t source = TRY(arg::to_int(args[1]));
            // Lock order is the shared state first, then the instance, as in Start. The capture
            // needs the state lock alone, so it is done before the instance is locked.
            state->with([&](hll::HllState& s) {
              const auto inst = find_instance(s, table, n);
              if (!inst) return;
              std::optional<gfx::Texture> mask = capture(s, source, true);
              std::lock_guard lock(inst->mutex);
              inst->value.clip_surface_no = source;
              // A failed capture clears the old mask, but the number stays stored and Start tries
              // it again.
              inst->value.clip_tex = std::move(mask);
            });
            return none();
          }));
  lib.add("Start", body([state, table](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 1));
            const int32_t n = TRY(arg::to_int(args[0]));
            state->with([&](hll::HllState& s) {
              const auto inst = find_instance(s, table, n);
              if (!inst) return;
              // Locked just long enough to read the number; the mutex is free again during the
              // capture and is taken a second time below.
              const int32_t source = [&] {
                std::lock_guard lock(inst->mutex);
                return inst->value.clip_surface_no;
              }();
              // Captured anew, so the mask shows the source as it is at Start, not at SetClipAMap.
              // An absent sprite is not created here.
              std::optional<gfx::Texture> mask = capture(s, source, false);
              gfx::Sprite* sprite = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(n));
              // At least 1, to give the random picks a valid bound even without a sprite.
              const int32_t W = sprite ? std::max(sprite->width, 1) : 1;
              const int32_t H = sprite ? std::max(sprite->height, 1) : 1;
              {
                std::lock_guard lock(inst->mutex);
                RippleInstance& v = inst->value;
                // A second Start leaves the running ripples, the mask and the look as they are.
                if (v.ripples) return;
                // Unlike in SetClipAMap, a failed capture keeps the mask taken earlier.
                if (mask) v.clip_tex = std::move(mask);
                if (sprite)
                  v.look.refresh(*sprite);
                else
                  v.look = SpriteLook{.parts_mode = v.look.parts_mode};
                const int64_t now = static_cast<int64_t>(elapsed_ms(v.origin, (*v.clock)()));
                const int32_t period = std::max(v.time, 1);
                std::vector<Ripple> list;
                list.reserve(static_cast<std::size_t>(std::max(v.nr_ripples, 0)));
                for (int32_t k = 0; k < v.nr_ripples; ++k) {
                  const int32_t x = random_below(v.rng, W);
                  const int32_t y = random_below(v.rng, H);
                  // Random phases spread the ripples over the period so they do not all grow in
                  // step. With now 10 and a phase of 30 the offset is -20, and the ripple begins
                  // 30 ms into its growth.
                  const int32_t phase = random_below(v.rng, period);
                  list.push_back({static_cast<float>(x), static_cast<float>(y), now - phase});
                }
                // From here on draw shows the overlay instead of the plain picture.
                v.ripples = std::move(list);
              }
              // Refreshed after the instance mutex is released, with the state still locked.
              if (sprite) gfx::scene::update_node(s.gfx->scene, sprite->node, gfx::SceneKey::table_sprite(n));
            });
            return none();
          }));
  return lib;
}

}  // namespace libs::graph_lib
