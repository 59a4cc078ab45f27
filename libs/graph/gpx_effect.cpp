// Gpx2Plus.Update and EffectCopy: surface 0 shown on the screen, once or as
// the frames of a timed transition, and one frame of a part-screen transition.
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/log.h"
#include "core/numeric.h"
#include "core/try.h"
#include "gfx/draw.h"
#include "gfx/effect.h"
#include "gfx/named_ops.h"
#include "gfx/transition.h"
#include "libs/graph/frame.h"
#include "libs/graph/gpx_functions.h"
#include "vm/host.h"
#include "vm/vm.h"

namespace libs::graph_lib {

namespace {

using vm::HllRet;
using vm::HllValue;
using vm::VmResult;

// Each transition frame stands for this long, whatever the drawing costs:
// a time of T draws ceil(T / 16) frames and the last one, and a slow frame
// makes the transition longer, never shorter.
constexpr int32_t kEffectFrameMs = 16;

// The highest script transition number.
constexpr int32_t kLastEffect = 60;

// Kinds a part-screen transition draws itself; others fall back to the cross-fade.
bool part_screen_kind(int32_t kind) { return (kind >= 1 && kind <= 5) || kind == 27; }

HllRet int_ret(int32_t v) { return HllRet{vm::ret::Int{v}}; }

}  // namespace

// Draws from the two source copies only and never reads back its own earlier frame. The caller
// must hold whatever guards `dest` and `rng`.
void effect_copy_frame(const GpxEffectFrame& f, gfx::Texture& dest, const gfx::Texture& from, const gfx::Texture& to,
                       core::Mt19937& rng, float progress) {
  namespace draw = gfx::draw;
  const int32_t kind = gfx::effect::transition_kind(f.effect);
  // The two strengths run in opposite directions: at progress 0 `up` is 0 and `down` is 255, and
  // at progress 1 they have changed places.
  const int32_t up = core::saturating_i32(progress * 255.0f);
  const int32_t down = core::saturating_i32((1.0f - progress) * 255.0f);
  const draw::CopyArea from_area{f.dest_x, f.dest_y, f.from_x, f.from_y, f.width, f.height};
  const draw::CopyArea to_area{f.dest_x, f.dest_y, f.to_x, f.to_y, f.width, f.height};
  const gfx::Rect rect{f.dest_x, f.dest_y, f.width, f.height};
  switch (kind) {
    case 2: draw::copy_bright(dest, from, from_area, down); return;
    case 3: draw::copy_bright(dest, to, to_area, up); return;
    case 4:
      // The white ground is laid afresh every frame before the blend. Without it each blend would
      // land on the previous frame's result and the fade would build up.
      draw::fill(dest, rect, 1.0f, 1.0f, 1.0f);
      draw::blend(dest, from, from_area, down);
      return;
    case 5:
      draw::fill(dest, rect, 1.0f, 1.0f, 1.0f);
      draw::blend(dest, to, to_area, up);
      return;
    case 27: {
      draw::CopyArea a = to_area;
      // `progress < 1` is false for NaN too: such a frame is not shaken.
      if (f.width >= 10 && f.height >= 10 && progress < 1.0f) {
        // The horizontal number is drawn before the vertical one; swapping the two lines would
        // change the shake that a given seed produces.
        const int32_t t = static_cast<int32_t>((rng.next_u32() & 0x7fffffffu) % static_cast<uint32_t>(f.width / 10));
        const int32_t u = static_cast<int32_t>((rng.next_u32() & 0x7fffffffu) % static_cast<uint32_t>(f.height / 10));
        // Centres the offset around zero. For a width of 200, `t` is 0 to 19 and `v` is -10 to 9.
        const int32_t v = t - f.width / 20, w = u - f.height / 20;
        // A positive offset moves the destination start and a negative one moves the source start;
        // the size shrinks by the same amount either way. With a width of 200, `v` = 5 copies 195
        // columns to dx + 5, and `v` = -7 copies 193 columns from sx + 7. Neither rectangle leaves
        // its original area, and the uncovered strip keeps what `dest` held.
        a.dx += std::max(v, 0);
        a.sx += std::max(-v, 0);
        a.w -= v < 0 ? -v : v;
        a.dy += std::max(w, 0);
        a.sy += std::max(-w, 0);
        a.h -= w < 0 ? -w : w;
      }
      draw::copy(dest, a.dx, a.dy, to, a.sx, a.sy, a.w, a.h);
      return;
    }
    default:
      // The old picture has to go down first, since the blend mixes the new one over what is
      // already there.
      draw::copy(dest, f.dest_x, f.dest_y, from, f.from_x, f.from_y, f.width, f.height);
      draw::blend(dest, to, to_area, up);
      return;
  }
}

// Both functions end by showing surface 0 through present_gpx_screen. EffectCopy returns 1 once it
// has run and 0 when surface 0 or either source surface is missing.
void add_gpx_screen(vm::HllLibrary& lib, const hll::StateHandle& state, std::shared_ptr<GpxRandom> random) {
  lib.add("Update", vm::make_hll_function([state](vm::HllContext& ctx, std::span<HllValue>) -> VmResult<HllRet> {
            ctx.host.peek();
            state->with([](hll::HllState& s) { present_gpx_screen(s); });
            return void_ret();
          }));
  lib.add("EffectCopy",
          vm::make_hll_function([state, random](vm::HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
            // In order: effect, destination x and y, the old picture's surface with its x and y,
            // the new picture's surface with its x and y, then width, height and time.
            const Values v = TRY(read_args(args, "iiiiiiiiiiii"));
            int32_t effect = v.i(0);
            const int32_t dx = v.i(1), dy = v.i(2), fx = v.i(4), fy = v.i(5), tx = v.i(7), ty = v.i(8);
            const int32_t w = v.i(9), h = v.i(10), time = v.i(11);
            std::optional<gfx::Texture> from, to;
            state->with([&](hll::HllState& s) {
              if (!s.surfaces.gpx(0)) return;
              hll::Surface* f = s.surfaces.gpx(v.i(3));
              if (!f) return;
              // Every frame draws from these copies, never from the surfaces,
              // which may be surface 0 itself.
              from = snapshot(f->texture);
              hll::Surface* t = s.surfaces.gpx(v.i(6));
              if (!t) {
                from.reset();
                return;
              }
              to = snapshot(t->texture);
            });
            // Leaves before the host is pumped or anything is drawn or shown.
            if (!from || !to) return int_ret(0);

            // Effect 0 is a plain copy shown once; `time` is ignored.
            if (effect == 0) {
              ctx.host.peek();
              state->with([&](hll::HllState& s) {
                // The lock was released after the copies were taken, so surface 0 is looked up
                // again instead of being kept as a pointer.
                if (hll::Surface* main = s.surfaces.gpx(0)) gfx::draw::copy(main->texture, dx, dy, *to, tx, ty, w, h);
                present_gpx_screen(s);
              });
              return int_ret(1);
            }
            // A number outside 0 to 60, such as 61 or -1, is reported and replaced by 1, so the
            // call still runs its full time.
            if (effect < 0 || effect > kLastEffect) {
              core::logging::warn("[HLL:Gpx2Plus] WARNING: Invalid or unknown effect: {}", effect);
              effect = 1;
            }
            // Every offset must be 0 and the size must equal the configured screen. One pixel of
            // difference sends the call down the part-screen path, which has far fewer kinds.
            const bool whole_screen = dx == 0 && dy == 0 && fx == 0 && fy == 0 && tx == 0 && ty == 0 &&
                                      int64_t{w} == int64_t{ctx.vm.options.screen_width} &&
                                      int64_t{h} == int64_t{ctx.vm.options.screen_height};
            if (!whole_screen && !part_screen_kind(gfx::effect::transition_kind(effect))) {
              core::logging::warn("[HLL:Gpx2Plus] WARNING: Unimplemented subrect effect: {}", effect);
              effect = 1;
            }
            const GpxEffectFrame frame{effect, dx, dy, fx, fy, tx, ty, w, h};
            // One frame: pump the host without the lock, then draw and present under a single hold
            // of it. Surface 0 is looked up each time, because it may have gone since the last
            // frame.
            const auto draw_frame = [&](float p) {
              ctx.host.peek();
              state->with([&](hll::HllState& s) {
                hll::Surface* main = s.surfaces.gpx(0);
                if (whole_screen) {
                  if (main && s.gfx && s.gfx->pool)
                    gfx::effect::run_numbered_effect(static_cast<uint32_t>(effect), main->texture, *from, *to, p,
                                                     *s.gfx->pool);
                  present_gpx_screen(s);
                  return;
                }
                // Taken while the state is already locked. Code that needs both must keep this
                // order, or two threads could each wait for the other.
                std::lock_guard<std::mutex> lock(random->mutex);
                if (main) effect_copy_frame(frame, main->texture, *from, *to, random->rng, p);
                present_gpx_screen(s);
              });
            };
            // 64-bit: the last step past a time near the 32-bit limit must not wrap.
            for (int64_t t = 0; t < time; t += kEffectFrameMs) {
              draw_frame(static_cast<float>(t) / static_cast<float>(time));
              ctx.host.sleep(kEffectFrameMs);
            }
            // The loop stops short of `time`, so this frame is what brings the transition to its
            // end state. It is also the only frame when the time is 0 or negative.
            draw_frame(1.0f);
            return int_ret(1);
          }));
}

}  // namespace libs::graph_lib
