// Whole-screen changes: the transition a script steps through, Effect (a
// transition run to its end in one call) and QuakeScreen. The two paced ones
// hold the library state only while they draw a frame and let it go before
// they pump, read the clock or sleep, so the engine's pump can publish
// frames meanwhile (the transition's output picture while one runs).
#include <algorithm>

#include "gfx/transition.h"
#include "hll/args.h"
#include "libs/sprite/bodies.h"
#include "render/frame.h"
#include "vm/host.h"
#include "vm/vm.h"

namespace libs::sprite {

namespace {

using vm::HllValue;
using vm::VmResult;
namespace arg = hll::hll_arg;
namespace fx = gfx::effect;

// Transition time between two frames of Effect and QuakeScreen.
constexpr int32_t kFrameMs = 16;
constexpr int32_t kFirstTransition = 1, kLastTransition = 60;

// Both ends are included: 1 and 60 pass, 0 and 61 fail. Callers cast to unsigned only after this
// test, so a negative number never reaches the cast.
bool known_transition(int32_t n) { return n >= kFirstTransition && n <= kLastTransition; }

}  // namespace

int32_t quake_offset(core::Mt19937& rng, int32_t amplitude, float f) {
  if (amplitude < 1) return 0;
  const uint32_t r = rng.next_u32();
  const uint32_t half = static_cast<uint32_t>(amplitude) >> 1;
  // The subtraction wraps in unsigned arithmetic when the remainder is below half; the cast to
  // signed turns it back into the small negative offset.
  const auto raw = static_cast<int32_t>((r & 0x7FFFFFFFu) % static_cast<uint32_t>(amplitude) - half);
  return static_cast<int32_t>(static_cast<float>(raw) * f);
}

void add_transition_bodies(Bodies& b, const Handles& h) {
  b["TRANS_Begin"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t n = TRY(arg::int_at(args, 0));
    if (!known_transition(n)) return int_ret(0);
    return int_ret(h.hll->with([&](hll::HllState& hs) {
      if (!hs.gfx) return 0;
      // The screen is synced from the GPU first, because begin_transition takes it as its source
      // picture.
      gfx::texture::sync_from_gpu(hs.gfx->screen);
      return fx::begin_transition(hs.gfx->transition, static_cast<uint32_t>(n), hs.gfx->screen) ? 1 : 0;
    }));
  });
  b["TRANS_Update"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    // The screen is brought up to date before the progress is read, so a
    // call that fails on its argument has still composed the changed scene.
    return h.hll->with([&](hll::HllState& hs) -> VmResult<vm::HllRet> {
      if (hs.gfx) {
        // Plugins run before the dirty flag is read, so a change they flag is composed in this
        // same call.
        gfx::scene::update_sprite_plugins(hs.gfx->sprites, hs.gfx->scene);
        if (hs.gfx->scene.dirty) render::compose_state_frame(hs);
      }
      // On a bad argument TRY leaves only the inner lambda; its error result is what the body then
      // returns.
      const float progress = TRY(arg::float_at(args, 0));
      if (!hs.gfx) return int_ret(0);
      gfx::GfxContext& g = *hs.gfx;
      const bool drawn = fx::update_transition(g.transition, g.screen, progress, *g.pool);
      // Presented even when update_transition reports false; only the script's return value
      // differs.
      gfx::present(g);
      return int_ret(drawn ? 1 : 0);
    });
  });
  b["TRANS_End"] = fn([h](vm::HllContext&, Args) -> VmResult<vm::HllRet> {
    h.hll->with([](hll::HllState& hs) {
      if (!hs.gfx) return;
      fx::end_transition(hs.gfx->transition);
      gfx::present(*hs.gfx);
    });
    return int_ret(1);
  });
  b["Effect"] = fn([h](vm::HllContext& ctx, Args args) -> VmResult<vm::HllRet> {
    const int32_t n = TRY(arg::int_at(args, 0));
    const int32_t duration = TRY(arg::int_at(args, 1));
    if (args.size() > 2) TRY(arg::int_at(args, 2));
    const bool started = h.hll->with([&](hll::HllState& hs) {
      if (!hs.gfx || !known_transition(n)) return false;
      gfx::GfxContext& g = *hs.gfx;
      gfx::texture::sync_from_gpu(g.screen);
      // A copy is needed because compose_state_frame below draws the new scene into g.screen, and
      // the transition starts from the old picture.
      const gfx::Texture on_screen = gfx::texture::clone(g.screen);
      fx::begin_transition(g.transition, static_cast<uint32_t>(n), on_screen);
      render::compose_state_frame(hs);
      return true;
    });
    if (!started) return int_ret(0);
    vm::VmHost& host = ctx.host;
    const uint32_t t0 = host.time_ms();
    // Widened to 64 bits so the difference is signed, then held at 0 if the clock reads lower than
    // t0.
    const auto since = [&] { return std::max<int64_t>(int64_t{host.time_ms()} - t0, 0); };
    int64_t t = since();
    // Progress follows the clock, so a slow frame skips ahead instead of lengthening the effect.
    // With duration 100, a frame done at 5 ms sleeps 11 and the next draws at 0.16; one that ends
    // at 40 ms does not sleep and the next draws at 0.40. A duration of 0 or less skips the loop,
    // and with it the division.
    while (t < duration) {
      h.hll->with([&](hll::HllState& hs) {
        gfx::GfxContext& g = *hs.gfx;
        fx::update_transition(g.transition, g.screen, static_cast<float>(t) / static_cast<float>(duration), *g.pool);
        gfx::present(g);
      });
      host.peek();
      int64_t now = since();
      const int64_t target = t + kFrameMs;
      if (now < target) {
        host.sleep(static_cast<int32_t>(target - now));
        now = target;
      }
      t = now;
    }
    // The loop stops short of progress 1.0, so the finished picture appears only through this end
    // and present.
    h.hll->with([](hll::HllState& hs) {
      fx::end_transition(hs.gfx->transition);
      gfx::present(*hs.gfx);
    });
    return int_ret(1);
  });
  b["QuakeScreen"] = fn([h](vm::HllContext& ctx, Args args) -> VmResult<vm::HllRet> {
    const int32_t ax = TRY(arg::int_at(args, 0));
    const int32_t ay = TRY(arg::int_at(args, 1));
    const int32_t duration = TRY(arg::int_at(args, 2));
    if (args.size() > 3) TRY(arg::int_at(args, 3));
    // The snapshot is held outside the lock, so each shaken frame can be drawn from the same still
    // picture under a short lock of its own.
    std::optional<gfx::Texture> kept = h.hll->with([](hll::HllState& hs) -> std::optional<gfx::Texture> {
      if (!hs.gfx) return std::nullopt;
      render::compose_state_frame(hs);
      return gfx::snapshot_screen(*hs.gfx);
    });
    if (!kept) return vm::HllRet{vm::ret::Void{}};
    // Clearing matters for shifted frames, whose uncovered edges would otherwise keep the previous
    // frame's pixels. The last call draws at 0, 0 and needs none.
    const auto put = [&](int32_t dx, int32_t dy, bool clear) {
      h.hll->with([&](hll::HllState& hs) {
        gfx::GfxContext& g = *hs.gfx;
        if (clear) gfx::clear_screen(g);
        gfx::draw::copy(g.screen, dx, dy, *kept, 0, 0, kept->width, kept->height);
        gfx::present(g);
      });
    };
    // Time here counts fixed steps, not the clock: duration 100 gives seven frames, t = 0 to 96,
    // with f falling from 1.0 to 0.04.
    for (int64_t t = 0; t < duration; t += kFrameMs) {
      int32_t dx = 0, dy = 0;
      {
        // This lock covers just the two draws and is released before put takes the library state,
        // so the two are not held together. The x offset is drawn before y, which fixes how the
        // shared random sequence is used.
        std::lock_guard<std::mutex> q(h.qlim->mutex);
        const float f = 1.0f - static_cast<float>(t) / static_cast<float>(duration);
        dx = quake_offset(h.qlim->state.rng, ax, f);
        dy = quake_offset(h.qlim->state.rng, ay, f);
      }
      put(dx, dy, true);
      ctx.host.sleep(kFrameMs);
    }
    put(0, 0, false);
    return vm::HllRet{vm::ret::Void{}};
  });
  b["VIEW_SetOffsetPos"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, 2));
    const int32_t x = TRY(arg::int_at(args, 0));
    const int32_t y = TRY(arg::int_at(args, 1));
    // The offset shares the mutex that guards the quake's generator; nothing is redrawn here.
    std::lock_guard<std::mutex> q(h.qlim->mutex);
    h.qlim->state.view_offset = {x, y};
    return vm::HllRet{vm::ret::Void{}};
  });
}

}  // namespace libs::sprite
