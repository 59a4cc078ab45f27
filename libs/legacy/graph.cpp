// vmGraph: rectangle copies, blends and fills between legacy surfaces, the
// copy onto the main surface under a screen transition, and presenting the
// main surface. An operation on surface 0x100000 shows the main surface on
// the screen at once.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "core/numeric.h"
#include "core/try.h"
#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "gfx/transition.h"
#include "hll/args.h"
#include "hll/legacy_surface.h"
#include "libs/legacy/legacy_lib.h"
#include "vm/host.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
namespace lh = hll::vm_legacy_hll;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

// Fills the table of named functions that copy, blend, fill and stretch surfaces, run a timed
// transition and present the result. The closures that take arguments convert them before entering
// the shared state through state->with, so a bad argument returns with nothing drawn. Inside,
// surfaces are looked up by handle and a gfx::draw routine does the pixel work. Plain copies,
// blends and fills share two wrappers that differ by kernel, while the stretch and the transition
// have bodies of their own. The transition enters the state once per step and leaves it before
// waiting on the host.
constexpr int32_t kMain = hll::SurfaceTable::kLegacyBase;

// Only the part of the source an operation reads is copied (clamped reads of
// the part are those of the whole picture), so the source and destination may
// be one surface and the cost of a call does not grow with the size of the
// source surface. `sx` and `sy` become positions in the part. (A stretch reads
// the whole picture, which it copies only when it draws onto itself.)
struct SourceCut {
  gfx::Texture picture;
  int32_t sx = 0, sy = 0;
};

SourceCut cut(const gfx::Texture& src, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  std::array<int32_t, 2> origin{};
  SourceCut c;
  c.picture = gfx::texture::clamped_region(src, sx, sy, w, h, origin);
  // The difference is taken in 64 bits because two far-apart 32-bit values could overflow a signed
  // subtraction. With sx 100 and an origin of 90, the part is read from position 10.
  c.sx = static_cast<int32_t>(int64_t{sx} - origin[0]);
  c.sy = static_cast<int32_t>(int64_t{sy} - origin[1]);
  return c;
}

using Kernel = std::function<void(gfx::Texture& dst, int32_t dx, int32_t dy, const gfx::Texture& src, int32_t sx,
                                  int32_t sy, int32_t w, int32_t h, std::span<const int32_t> extra)>;

vm::HllFunction two_surface(const hll::StateHandle& state, std::size_t extra_args, Kernel kernel) {
  return vm::make_hll_function(
      [state, extra_args, kernel](vm::HllContext&, std::span<HllValue> args) -> VmResult<vm::HllRet> {
        // The fixed order is destination handle, dx, dy, source handle, sx, sy, width, height.
        // Extra values for the kernel start at index 8.
        int32_t v[8];
        for (std::size_t i = 0; i < 8; ++i) v[i] = TRY(arg::int_at(args, i));
        std::vector<int32_t> extra;
        for (std::size_t i = 0; i < extra_args; ++i) extra.push_back(TRY(arg::int_at(args, 8 + i)));
        const int32_t dst = v[0], dx = v[1], dy = v[2], src = v[3], sx = v[4], sy = v[5], w = v[6], h = v[7];
        state->with([&](hll::HllState& hs) {
          hll::Surface* s = hs.surfaces.legacy().get(src);
          // An unknown source ends the lambda here, so nothing is drawn and the main surface is
          // not presented either. The script still gets the ordinary void result.
          if (!s) return;
          // The sync has to come before the cut, which reads this texture's pixels.
          gfx::texture::sync_from_gpu(s->texture);
          const SourceCut c = cut(s->texture, sx, sy, w, h);
          if (hll::Surface* d = hs.surfaces.legacy().get(dst))
            kernel(d->texture, dx, dy, c.picture, c.sx, c.sy, w, h, extra);
          if (dst == kMain) lh::present_main_surface(hs);
        });
        return ret::Void{};
      });
}

gfx::draw::CopyArea area(int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  return {dx, dy, sx, sy, w, h};
}

// A fill: Fill and FillAlphaMap that leave the whole surface transparent drop its text record.
vm::HllFunction one_surface(const hll::StateHandle& state, std::size_t nargs, bool clears_text,
                            std::function<void(gfx::Texture&, gfx::Rect, std::span<const int32_t>)> kernel) {
  return vm::make_hll_function(
      [state, nargs, clears_text, kernel](vm::HllContext&, std::span<HllValue> args) -> VmResult<vm::HllRet> {
        std::vector<int32_t> v;
        for (std::size_t i = 0; i < nargs; ++i) v.push_back(TRY(arg::int_at(args, i)));
        const int32_t dst = v[0];
        const gfx::Rect r{v[1], v[2], v[3], v[4]};
        // What follows the handle and the rectangle goes to the kernel: nine arguments leave four
        // values, eight leave three, six leave one. nargs must be at least 6, since colour.back()
        // below needs an element. The span points into v, so v must not grow after this.
        const std::span<const int32_t> colour(v.data() + 5, v.size() - 5);
        state->with([&](hll::HllState& hs) {
          if (hll::Surface* d = hs.surfaces.legacy().get(dst)) {
            kernel(d->texture, r, colour);
            // The last value is the alpha for both functions that set clears_text: c[3] for Fill
            // and c[0] for FillAlphaMap.
            if (clears_text && r.x <= 0 && r.y <= 0 && colour.back() == 0 && r.w >= d->width && r.h >= d->height)
              d->text.reset();
          }
          if (dst == kMain) lh::present_main_surface(hs);
        });
        return ret::Void{};
      });
}

// CopyStretch's source rectangle: an int, or a float truncated with saturation.
VmResult<int32_t> int_or_float(std::span<const HllValue> args, std::size_t i) {
  // The bounds test guards the read of args[i]; an index past the end falls through to int_at,
  // which decides the outcome.
  if (i < args.size())
    if (const auto* f = std::get_if<vm::cell::Float>(&args[i])) return core::saturating_i32(f->value);
  return arg::int_at(args, i);
}

}  // namespace

// Effect steps are paced at one per this many milliseconds at least.
constexpr uint32_t kEffectStepMs = 16;

uint32_t clock_now(vm::HllContext& ctx) {
  // A time that turns negative as a signed 32-bit number reads as 0, so results stay within 0 to
  // 2147483647.
  return static_cast<uint32_t>(std::max(static_cast<int32_t>(ctx.host.time_ms()), 0));
}

// Ends a step that began f ms after t0 and returns the elapsed time for the next one. With f 32, a
// step finished at 40 sleeps 8 ms and returns 48, while one finished at 60 only pumps the host and
// returns 60, so slow drawing skips progress instead of stretching the effect. The result is at
// least f + 16, which is what lets the caller's loop finish.
uint32_t end_effect_step(vm::HllContext& ctx, uint32_t t0, uint32_t f) {
  const uint32_t now = clock_now(ctx);
  const uint32_t g = now > t0 ? now - t0 : 0;
  if (g >= f + kEffectStepMs) {
    ctx.host.peek();
    return g;
  }
  ctx.host.sleep(static_cast<int32_t>(f + kEffectStepMs - g));
  return f + kEffectStepMs;
}

void add_graph_bodies(Bodies& b, const hll::StateHandle& state) {
  namespace d = gfx::draw;
  b["Copy"] = two_surface(state, 0,
                          [](auto& dst, int32_t dx, int32_t dy, const auto& src, int32_t sx, int32_t sy, int32_t w,
                             int32_t h, auto) { d::copy_with_alpha_map(dst, dx, dy, src, sx, sy, w, h); });
  b["CopyPixelMap"] = two_surface(state, 0,
                                  [](auto& dst, int32_t dx, int32_t dy, const auto& src, int32_t sx, int32_t sy,
                                     int32_t w, int32_t h, auto) { d::copy(dst, dx, dy, src, sx, sy, w, h); });
  b["CopyAlphaMap"] =
      two_surface(state, 0,
                  [](auto& dst, int32_t dx, int32_t dy, const auto& src, int32_t sx, int32_t sy, int32_t w, int32_t h,
                     auto) { d::copy_amap(dst, src, area(dx, dy, sx, sy, w, h)); });
  b["CopySprite"] =
      two_surface(state, 3,
                  [](auto& dst, int32_t dx, int32_t dy, const auto& src, int32_t sx, int32_t sy, int32_t w, int32_t h,
                     std::span<const int32_t> rgb) {
                    // Clamping before the shifts keeps each value in its own byte; a negative one
                    // would otherwise set the bits of its neighbours. The first value takes the
                    // lowest byte, so 255, 0, 300 packs to 0xFF00FF.
                    const auto c = [](int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
                    d::copy_sprite(dst, src, area(dx, dy, sx, sy, w, h), c(rgb[0]) | c(rgb[1]) << 8 | c(rgb[2]) << 16);
                  });
  b["BlendAddSatur"] =
      two_surface(state, 0,
                  [](auto& dst, int32_t dx, int32_t dy, const auto& src, int32_t sx, int32_t sy, int32_t w, int32_t h,
                     auto) { d::blend_add_satur(dst, src, area(dx, dy, sx, sy, w, h)); });
  b["BlendAlphaMap"] =
      two_surface(state, 0,
                  [](auto& dst, int32_t dx, int32_t dy, const auto& src, int32_t sx, int32_t sy, int32_t w, int32_t h,
                     auto) { d::blend_amap(dst, src, area(dx, dy, sx, sy, w, h)); });
  b["BlendScreen"] =
      two_surface(state, 0,
                  [](auto& dst, int32_t dx, int32_t dy, const auto& src, int32_t sx, int32_t sy, int32_t w, int32_t h,
                     auto) { d::blend_screen(dst, src, area(dx, dy, sx, sy, w, h)); });
  b["AddDA_DAxSA"] =
      two_surface(state, 0,
                  [](auto& dst, int32_t dx, int32_t dy, const auto& src, int32_t sx, int32_t sy, int32_t w, int32_t h,
                     auto) { d::add_da_daxsa(dst, src, area(dx, dy, sx, sy, w, h)); });
  b["SubDA_DAxSA"] =
      two_surface(state, 0,
                  [](auto& dst, int32_t dx, int32_t dy, const auto& src, int32_t sx, int32_t sy, int32_t w, int32_t h,
                     auto) { d::sub_da_daxsa(dst, src, area(dx, dy, sx, sy, w, h)); });
  // The fills capture this by value because the stored functions outlive this call, and a
  // reference to the local would dangle.
  const auto unit = [](int32_t v) { return d::unit_byte(v); };
  b["Fill"] = one_surface(state, 9, true, [unit](gfx::Texture& t, gfx::Rect r, std::span<const int32_t> c) {
    d::fill_with_alpha(t, r, unit(c[0]), unit(c[1]), unit(c[2]), unit(c[3]));
  });
  // With clears_text false, the surface keeps its text record even when the fill covers all of it.
  b["FillPixelMap"] = one_surface(state, 8, false, [unit](gfx::Texture& t, gfx::Rect r, std::span<const int32_t> c) {
    d::fill(t, r, unit(c[0]), unit(c[1]), unit(c[2]));
  });
  b["FillAlphaMap"] = one_surface(
      state, 6, true, [](gfx::Texture& t, gfx::Rect r, std::span<const int32_t> c) { d::fill_amap(t, r, c[0]); });
  b["FillAlphaColor"] = one_surface(state, 9, false, [unit](gfx::Texture& t, gfx::Rect r, std::span<const int32_t> c) {
    d::fill_alpha_color(t, r, unit(c[0]), unit(c[1]), unit(c[2]), unit(c[3]));
  });
  b["CopyStretch"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    int32_t v[10];
    for (std::size_t i = 0; i < 6; ++i) v[i] = TRY(arg::int_at(a, i));
    // Just the source rectangle accepts floats, so 12.9 becomes 12; the handles and the
    // destination rectangle go through int_at.
    for (std::size_t i = 6; i < 10; ++i) v[i] = TRY(int_or_float(a, i));
    const int32_t dst = v[0], src = v[5];
    state->with([&](hll::HllState& hs) {
      hll::Surface* s = hs.surfaces.legacy().get(src);
      if (!s) return;
      gfx::texture::sync_from_gpu(s->texture);
      // The stretch samples the source picture around the rectangle as well,
      // clamped at the picture's edges, so it reads the whole picture, not a
      // cut of the rectangle; from a copy of it when it draws onto itself.
      if (hll::Surface* dd = hs.surfaces.legacy().get(dst)) {
        const gfx::Rect to{v[1], v[2], v[3], v[4]}, from{v[6], v[7], v[8], v[9]};
        // Both pointers come from the same table, so equal pointers mean one surface, whose pixels
        // would change while the stretch still reads them.
        if (dd == s) {
          const gfx::Texture picture = gfx::texture::clone(s->texture);
          d::copy_stretch(dd->texture, to, picture, from);
        } else {
          d::copy_stretch(dd->texture, to, s->texture, from);
        }
      }
      if (dst == kMain) lh::present_main_surface(hs);
    });
    return ret::Void{};
  });
  // The destination is always the main surface, so the arguments begin with dx and dy. Returns 1
  // once the transition has run to its end and 0 if it could not start.
  b["EffectCopy"] = vm::make_hll_function([state](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    int32_t v[9];
    for (std::size_t i = 0; i < 9; ++i) v[i] = TRY(arg::int_at(a, i));
    const int32_t dx = v[0], dy = v[1], src = v[2], sx = v[3], sy = v[4], w = v[5], h = v[6], effect = v[7];
    // A negative duration becomes 0, which skips the timed loop and leaves just the final step.
    const auto dur = static_cast<uint32_t>(std::max(v[8], 0));
    const uint32_t t0 = clock_now(ctx);
    const bool started = state->with([&](hll::HllState& hs) {
      // The order matters: the main surface is presented with its old content, the transition
      // begins, and only then is the new picture drawn and presented.
      lh::prepare_main_surface(hs);
      lh::present_main_surface(hs);
      // The null test must come first because the later operand dereferences hs.gfx. Testing
      // effect < 1 before the cast stops -1 from turning into 4294967295.
      if (!hs.gfx || effect < 1 ||
          !gfx::effect::begin_transition(hs.gfx->transition, static_cast<uint32_t>(effect), hs.gfx->screen))
        return false;
      // With an unknown source the transition still runs, over a main surface left as it was.
      if (const hll::Surface* s = hs.surfaces.legacy().get(src)) {
        const SourceCut c = cut(s->texture, sx, sy, w, h);
        if (hll::Surface* m = hs.surfaces.legacy().get(kMain))
          gfx::draw::copy_with_alpha_map(m->texture, dx, dy, c.picture, c.sx, c.sy, w, h);
        lh::present_main_surface(hs);
      }
      return true;
    });
    if (!started) return ret::Int{0};
    // Each step enters the state anew and leaves it before end_effect_step sleeps or pumps the
    // host. It relies on hs.gfx, which was checked when the transition started.
    auto step = [&](float progress) {
      state->with([&](hll::HllState& hs) {
        gfx::GfxContext& g = *hs.gfx;
        if (g.pool) gfx::effect::update_transition(g.transition, g.screen, progress, *g.pool);
        // The last step ends the transition and captures the screen before presenting. This
        // happens even without a pool, when the update above is skipped.
        if (progress >= 1.0f) {
          gfx::effect::end_transition(g.transition);
          lh::capture_screen(hs);
        }
        gfx::present(g);
      });
    };
    auto elapsed = [&] {
      const uint32_t now = clock_now(ctx);
      // A clock reading behind t0 counts as 0 instead of wrapping to a huge unsigned value.
      return now > t0 ? now - t0 : 0u;
    };
    // f starts at the time setup already used, so a setup longer than dur goes straight to the
    // final step. With dur 40 and quick drawing, the steps run at 0, 0.4 and 0.8, then f reaches
    // 48 and the loop ends. A dur of 0 never gets to the division.
    for (uint32_t f = elapsed(); f < dur;) {
      step(static_cast<float>(f) / static_cast<float>(dur));
      f = end_effect_step(ctx, t0, f);
    }
    // The loop can stop short of full progress, so this call is what guarantees that the
    // transition is ended.
    step(1.0f);
    return ret::Int{1};
  });
  b["GetMainSurface"] = vm::make_hll_function(
      [](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> { return ret::Int{kMain}; });
  b["Update"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    state->with([](hll::HllState& hs) {
      lh::present_main_surface(hs);
      // Without a graphics context the main surface is still handed on above, and just this final
      // present is skipped.
      if (hs.gfx) gfx::present(*hs.gfx);
    });
    return ret::Void{};
  });
}

}  // namespace libs::legacy
