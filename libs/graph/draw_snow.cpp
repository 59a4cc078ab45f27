// DrawSnow: flakes, each a scaled copy of one captured picture, falling
// through a sprite's rectangle on paths fixed at Start and placed from the
// instance clock alone.
#include <algorithm>

#include "core/log.h"
#include "gfx/named_ops.h"
#include "libs/graph/frame.h"
#include "libs/graph/sprite_plugin.h"

namespace libs::graph_lib {

namespace {

using namespace plugin;
namespace arg = hll::hll_arg;

// A script's flake count past this is runaway (every flake is stretched every
// frame), so SetNumof stores this many and says so once.
constexpr int32_t kMaxFlakes = 65536;
// The flakes' clock runs this far ahead of the instance clock, so the first
// frame already shows flakes spread over their paths.
constexpr uint64_t kFlakeClockLeadMs = 30000;

// A flake's path in pixels relative to the sprite's rectangle, with total_time the milliseconds of
// one trip from start to end. Nothing here changes after Start: draw works the position out afresh
// from the clock, and a finished trip begins again at the start point.
struct Snowflake {
  int32_t start_x = 0, start_y = 0, end_x = 0, end_y = 0;
  int32_t total_time = 1;
  float scale = 1.0f;
};

// Settings, captured picture and flakes of one sprite number. The setters may change the settings
// before Start, which turns them into flakes; max_time and max_amp set after that are stored but
// reach no flake already made.
struct SnowInstance {
  static constexpr const char* kName = "DrawSnow";

  int32_t snow_type = 0;
  int32_t snow_sprite_no = 0;
  std::optional<gfx::Texture> snow_tex;
  int32_t max_time = 3000;
  int32_t max_amp = 160;
  int32_t nr_particles = 1024;
  // Absent until Start has run, which differs from an empty list: with a count of 0, Start stores
  // an empty list and the instance counts as started. debug shows the two as -1 and 0.
  std::optional<std::vector<Snowflake>> particles;
  ClockHandle clock;
  std::chrono::nanoseconds origin{};
  core::Mt19937 rng{0};

  std::string debug() const {
    return fmt::format("snow_type: {}, snow_sprite_no: {}, max_time: {}, max_amp: {}, nr_particles: {}, flakes: {}",
                       snow_type, snow_sprite_no, max_time, max_amp, nr_particles,
                       particles ? static_cast<int64_t>(particles->size()) : -1);
  }

  // Keeps no per-frame state, so a skipped or repeated frame cannot shift the flakes. A snow_type
  // other than 0 or 1 goes through the loop and draws nothing.
  void draw(gfx::Texture& target, gfx::Texture*, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!particles || !snow_tex || snow_tex->width < 1 || snow_tex->height < 1 || w < 1 || h < 1) return;
    const uint64_t t = elapsed_ms(origin, (*clock)());
    // Saturates instead of wrapping, since a wrapped sum would throw the flakes back to an early
    // time.
    const uint64_t m = t > UINT64_MAX - kFlakeClockLeadMs ? UINT64_MAX : t + kFlakeClockLeadMs;
    const gfx::Rect whole{0, 0, snow_tex->width, snow_tex->height};
    for (const Snowflake& f : *particles) {
      const uint64_t period = static_cast<uint64_t>(std::max(f.total_time, 1));
      // The fraction of the trip done, from 0 up to 1. One second after Init, m is 31000; with a
      // period of 3000 the remainder is 1000 and p is about 0.33.
      const float p = static_cast<float>(m % period) / static_cast<float>(period);
      // Sums are made in 64 bits and cut to their low 32, so extreme coordinates wrap round
      // without signed overflow.
      const auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
      const int32_t fx =
          wrap(int64_t{f.start_x} + core::saturating_i32(static_cast<float>(wrap(int64_t{f.end_x} - f.start_x)) * p));
      const int32_t fy =
          wrap(int64_t{f.start_y} + core::saturating_i32(p * static_cast<float>(wrap(int64_t{f.end_y} - f.start_y))));
      // The unsigned comparison rejects negative values along with those past the edge. The point
      // tested is the flake's centre, so a flake near the border may still reach outside the
      // rectangle by half its size.
      if (static_cast<uint32_t>(fx) >= static_cast<uint32_t>(w) ||
          static_cast<uint32_t>(fy) >= static_cast<uint32_t>(h))
        continue;
      const int32_t sw = core::saturating_i32(static_cast<float>(snow_tex->width) * f.scale);
      const int32_t sh = core::saturating_i32(static_cast<float>(snow_tex->height) * f.scale);
      // A small picture can shrink to nothing: 1 pixel at scale 0.25 leaves no whole pixel to
      // draw.
      if (sw <= 0 || sh <= 0) continue;
      const gfx::Rect dest{wrap(int64_t{fx} - sw / 2 + x), wrap(int64_t{fy} - sh / 2 + y), sw, sh};
      if (snow_type == 0)
        gfx::draw::stretch_screen(target, dest, *snow_tex, whole);
      else if (snow_type == 1)
        gfx::draw::copy_stretch_blend_amap(target, dest, *snow_tex, whole);
    }
  }
};

// With the state locked: a copy of the screen (-1) or of sprite s (made when
// absent, its picture made at its size); none below -1, nor for a new sprite
// past the run's budget.
std::optional<gfx::Texture> capture(hll::HllState& s, int32_t source) {
  if (source < -1 || !s.gfx) return std::nullopt;
  if (source == -1) return snapshot(s.gfx->screen);
  // The source may be a sprite that did not exist before, so a capture can add one to the state.
  gfx::Sprite* sprite = hll::state::make_sprite(s, source);
  if (!sprite) return std::nullopt;
  return snapshot(gfx::scene::sprite_texture(*sprite));
}

}  // namespace

// The functions share one instance table, kept alive by the shared pointer each of them holds.
// Init has to come first for a sprite number, as Start and SetSurface do nothing when they find no
// instance.
vm::HllLibrary register_draw_snow(const hll::StateHandle& state, ClockHandle clock) {
  vm::HllLibrary lib = vm::HllLibrary::create("DrawSnow");
  auto table = std::make_shared<Private<InstanceTable<SnowInstance>>>();

  lib.add("Init",
          body([state, table, clock](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            const int32_t n = TRY(arg::int_at(args, 0));
            int32_t w = TRY(arg::int_at(args, 1));
            int32_t h = TRY(arg::int_at(args, 2));
            if (n < -1)
              return std::unexpected(vm::VmError::message(fmt::format("DrawSnow.Init: invalid sprite {}", n)));
            if (!core::image_size_ok(w, h)) {
              core::logging::warn("[HLL:DrawSnow] WARNING: DrawSnow.Init: {} x {} is over the image size limit", w, h);
              // The instance is still bound, with a 0 x 0 sprite, and the script goes on; Start
              // later counts each side as 1.
              w = h = 0;
            }
            bind_instance(state, table, n, [&](gfx::Sprite& sprite, bool) {
              sprite.width = w;
              sprite.height = h;
              sprite.node.shown = true;
              SnowInstance inst;
              inst.clock = clock;
              // Time runs from Init, not from Start. A Start five seconds later shows flakes
              // already 35000 ms into their clock.
              inst.origin = (*clock)();
              // The seed depends on the sprite number alone, so the same number with the same size
              // and settings gets the same flakes after each Init.
              inst.rng = core::Mt19937(static_cast<uint32_t>(n) ^ 0x534E4F57u);
              return inst;
            });
            return none();
          }));
  lib.add("Release", release_function(state, table));
  lib.add("Start", body([state, table](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 1));
            const int32_t n = TRY(arg::to_int(args[0]));
            state->with([&](hll::HllState& s) {
              const auto inst = find_instance(s, table, n);
              if (!inst) return;
              // The instance lock is held just long enough to read the number, and the capture
              // runs without it. SetSurface also changes the number inside state->with, so it
              // cannot change between the two locks.
              const int32_t source = [&] {
                std::lock_guard lock(inst->mutex);
                return inst->value.snow_sprite_no;
              }();
              std::optional<gfx::Texture> image = capture(s, source);
              gfx::Sprite* sprite = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(n));
              const int32_t W = sprite ? std::max(sprite->width, 1) : 1;
              const int32_t H = sprite ? std::max(sprite->height, 1) : 1;
              {
                std::lock_guard lock(inst->mutex);
                SnowInstance& v = inst->value;
                // A second Start leaves flakes and picture alone and drops the image just
                // captured. Only a new Init gives the number a fresh set.
                if (v.particles) return;
                // If the capture failed, a picture taken earlier by SetSurface stays in use.
                if (image) v.snow_tex = std::move(image);
                const int32_t amp = std::max(v.max_amp, 1);
                const float period = static_cast<float>(std::max(v.max_time, 1));
                const int32_t half = amp / 2;
                std::vector<Snowflake> flakes;
                flakes.reserve(static_cast<std::size_t>(std::max(v.nr_particles, 0)));
                for (int32_t k = 0; k < v.nr_particles; ++k) {
                  // The order of the random draws is part of the result: swapping two of them
                  // changes every flake a given seed produces.
                  const int32_t sx = random_below(v.rng, W);
                  const int32_t a = random_below(v.rng, H);
                  const int32_t b = random_below(v.rng, amp);
                  const int32_t e = random_below(v.rng, H);
                  const float u = random_fraction(v.rng);
                  // Trips last from 0.8 to 1.2 times max_time: with 3000, u = 0 gives 2400 ms and
                  // u = 0.5 gives 3000 ms. The lower bound of 1 keeps the modulo in draw valid.
                  const int32_t total = std::max(core::saturating_i32((u * 0.4f + 0.8f) * period), 1);
                  const float scale = random_fraction(v.rng) * 0.75f + 0.25f;
                  const auto wrap = [](int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(x)); };
                  // Paths start above the rectangle and end below it, so the jump back to the
                  // start happens out of view. With H = 480, a = 100 and e = 200, y runs from -380
                  // to 680. With amp = 160, the sideways drift is b - 80, from -80 to 79.
                  flakes.push_back(
                      {sx, wrap(int64_t{a} - H), wrap(int64_t{sx} + b - half), wrap(int64_t{e} + H), total, scale});
                }
                v.particles = std::move(flakes);
              }
              if (sprite) gfx::scene::update_node(s.gfx->scene, sprite->node, gfx::SceneKey::table_sprite(n));
            });
            return none();
          }));
  lib.add("SetType",
          instance_setter<SnowInstance, int32_t>(state, table, [](SnowInstance& v, int32_t t) { v.snow_type = t; }));
  // Takes the picture at the time of the call, so later changes to the source do not show until
  // another capture. On a started instance the falling flakes switch to the new picture at once.
  lib.add("SetSurface", body([state, table](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 2));
            const int32_t n = TRY(arg::to_int(args[0]));
            const int32_t source = TRY(arg::to_int(args[1]));
            state->with([&](hll::HllState& s) {
              const auto inst = find_instance(s, table, n);
              if (!inst) return;
              std::optional<gfx::Texture> image = capture(s, source);
              std::lock_guard lock(inst->mutex);
              inst->value.snow_sprite_no = source;
              // Unlike Start, this stores a failed capture too, and draw then shows nothing until
              // a picture is captured again.
              inst->value.snow_tex = std::move(image);
            });
            return none();
          }));
  lib.add("SetNumof", instance_setter<SnowInstance, int32_t>(state, table, [](SnowInstance& v, int32_t count) {
            // The count is fixed once the flakes exist; a late call is dropped without the warning
            // below.
            if (v.particles) return;
            if (count > kMaxFlakes) {
              core::logging::warn("[HLL:DrawSnow] WARNING: DrawSnow.SetNumof: {} flakes asked for, {} kept", count,
                                  kMaxFlakes);
              count = kMaxFlakes;
            }
            v.nr_particles = std::max(count, 0);
          }));
  // Stored as given; Start raises anything below 1 to 1.
  lib.add("SetMaxAmp",
          instance_setter<SnowInstance, int32_t>(state, table, [](SnowInstance& v, int32_t a) { v.max_amp = a; }));
  lib.add("SetMaxTime", instance_setter<SnowInstance, int32_t>(
                            state, table, [](SnowInstance& v, int32_t t) { v.max_time = std::max(t, 1); }));
  return lib;
}

}  // namespace libs::graph_lib
