// Screen transitions: their state, the composed effect kinds and the hand-off
// of every other kind to the per-pixel kernel.
#include "gfx/transition.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/numeric.h"
#include "gfx/affine.h"
#include "gfx/draw.h"

namespace gfx::effect {

namespace {

using F = BlendFactor;

// Colour is taken from the source as it is, while alpha stays what the destination already holds.
constexpr BlendState kCopyKeep = blend::make(F::One, F::Zero, F::Zero, F::One);
// Colour is mixed by the source's alpha, and that alpha then replaces the destination's.
constexpr BlendState kOverCopyAlpha = blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero);
// Below this a spinning picture is a point: nothing is drawn.
constexpr float kMinScale = 0.000001f;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Kind 0 stands for "no effect of its own" and becomes the default kind. The bound is tested while
// the number is still unsigned, so a huge value cannot turn negative in the cast and reach the
// lookup.
uint32_t kind_of(uint32_t number) {
  const int32_t n = number > 60 ? 0 : transition_kind(static_cast<int32_t>(number));
  return static_cast<uint32_t>(n == 0 ? kDefaultKind : n);
}

// Only colour is written, because kCopyKeep leaves the destination's alpha alone. A caller that
// also needs the alpha reset must do that itself, as kinds 20 to 23 show for the shrinking case.
void fill_rgb(Texture& dst, float r, float g, float b) {
  ShaderParams p;
  p.param = {r, g, b, 1};
  draw::blit(dst, {0, 0, dst.width, dst.height}, nullptr, {0, 0, dst.width, dst.height}, false, false,
             ShaderKind::Solid, p, kCopyKeep);
}

// A byte fraction of the progress as the effects quantise it: trunc(v * 255) / 255.
float quantised(float v) { return static_cast<float>(core::saturating_i32(v * 255.0f)) / 255.0f; }

// The picture at its own size at (0, 0), scaled by the constant colour c.
void fade_black(Texture& dst, const Texture& src, float c) {
  // The destination's colour has factor zero, so the result is source times c and not a mix with
  // what was there: c = 1 gives the picture, c = 0 gives black.
  BlendState b = blend::make(F::ConstantColor, F::Zero, F::Zero, F::One);
  b.constant = {c, c, c, c};
  draw::blit(dst, {0, 0, src.width, src.height}, &src, {0, 0, src.width, src.height}, false, false,
             ShaderKind::Sample, {}, b);
}

// The picture at its own size over the destination by the constant alpha c.
void fade_over(Texture& dst, Rect d, const Texture& src, Rect s, float c) {
  // The result is source * c + destination * (1 - c), so the background must be drawn before this
  // call. The destination's alpha is kept.
  BlendState b = blend::make(F::ConstantAlpha, F::OneMinusConstantAlpha, F::Zero, F::One);
  b.constant = {0, 0, 0, c};
  draw::blit(dst, d, &src, s, false, false, ShaderKind::Sample, {}, b);
}

// The picture turned by theta and scaled about the destination's centre.
void spin(Texture& dst, const Texture& src, float zoom, float theta, ShaderKind kind) {
  const float w = static_cast<float>(src.width), h = static_cast<float>(src.height);
  // The product is built so that the last factor acts first: the unit square grows to w by h, its
  // middle moves to the origin, then it is turned, zoomed and moved to the destination's centre.
  // For a 200x100 picture the corner (1, 1) becomes (200, 100), then (100, 50) before the turn.
  // Turning before centring would swing the picture around its corner.
  Mat4 m = mat4::multiply(
      mat4::translate(static_cast<float>(dst.width) / 2.0f, static_cast<float>(dst.height) / 2.0f),
      mat4::scale(zoom, zoom));
  m = mat4::multiply(m, mat4::rotate_z(theta));
  m = mat4::multiply(m, mat4::translate(-w / 2.0f, -h / 2.0f));
  m = mat4::multiply(m, mat4::scale(w, h));
  draw::blit_affine(dst, src, m, mat4::pixel_view(dst.width, dst.height), {0, 0}, {w, h}, kind, kOverCopyAlpha);
}

// Flooring keeps the result in 0..1 for negative input too: -0.25 gives 0.75, where truncation
// would give -0.25.
float fract(float t) { return t - std::floor(t); }

int32_t round_half_away(float v) { return core::saturating_i32(std::round(v)); }

}  // namespace

// The range is tested before any member is written, so a refused number leaves a running
// transition as it was.
bool begin_transition(Transition& transition, uint32_t number, const Texture& screen) {
  if (number < 1 || number > 60) return false;
  // The old picture needs its own copy because the screen will hold the new scene by the time
  // update_transition reads it.
  transition.from = texture::clone(screen);
  transition.output = texture::clone(screen);
  transition.kind = kind_of(number);
  transition.active = true;
  return true;
}

bool update_transition(Transition& transition, const Texture& screen, float progress, WorkerPool& pool) {
  // Kind 0 marks an idle transition, the state end_transition leaves behind, so an update after
  // the end draws nothing.
  if (!transition.active || transition.kind == 0 || !transition.from || !transition.output) return false;
  run_effect(transition.kind, *transition.output, *transition.from, screen, progress, pool);
  return true;
}

bool end_transition(Transition& transition) {
  transition.active = false;
  transition.kind = 0;
  transition.from.reset();
  transition.output.reset();
  return true;
}

void run_numbered_effect(uint32_t number, Texture& dst, const Texture& from, const Texture& to, float progress,
                         WorkerPool& pool) {
  // Numbers above 60, which begin_transition refuses, are accepted here and draw the default kind.
  run_effect(kind_of(number), dst, from, to, progress, pool);
}

void tv_switch(Texture& dst, const Texture& src, float x) {
  fill_rgb(dst, 0, 0, 0);
  const float w = static_cast<float>(dst.width), h = static_cast<float>(dst.height);
  Rect target;
  if (x < 0.5f) {
    // The band stays centred while it closes: with h = 480 and x = 0.25 it starts at row 120 and
    // is 240 rows high. The minimum of 1 keeps a line visible just before x reaches 0.5.
    target = {0, core::saturating_i32(x * h), dst.width, std::max(1, core::saturating_i32((1.0f - 2.0f * x) * h))};
  } else {
    // The line shrinks from both ends: with w = 640 and x = 0.75 it is 320 wide and starts at
    // column 160. At x = 1 its width is 0 and only the black fill remains.
    const int32_t c = core::saturating_i32((1.0f - (x - 0.5f) * 2.0f) * w);
    if (c <= 0) return;
    target = {core::saturating_i32((x - 0.5f) * w), dst.height / 2, c, 1};
  }
  draw::blit(dst, target, &src, {0, 0, src.width, src.height}, false, false, ShaderKind::Sample, {}, kCopyKeep);
}

void run_effect(uint32_t kind, Texture& dst, const Texture& from, const Texture& to, float progress,
                WorkerPool& pool) {
  if (dst.empty() || from.empty() || to.empty()) return;
  // NaN is handled apart because std::clamp would hand it through, and it would then reach every
  // size and angle below.
  const float p = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
  const int32_t w = dst.width, h = dst.height;
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  const auto copy_whole = [&](const Texture& src) { draw::copy(dst, 0, 0, src, 0, 0, w, h); };
  switch (kind) {
    case 2: fade_black(dst, from, quantised(1.0f - p)); return;
    case 3: fade_black(dst, to, quantised(p)); return;
    case 4:
    case 5: {
      fill_rgb(dst, 1, 1, 1);
      const Texture& src = kind == 4 ? from : to;
      fade_over(dst, {0, 0, src.width, src.height}, src, {0, 0, src.width, src.height},
                quantised(kind == 4 ? 1.0f - p : p));
      return;
    }
    case 20:
    case 22:
      fill_rgb(dst, 0, 0, 0);
      draw::clear_alpha(dst);
      // The old picture shrinks to nothing during one full turn; the two kinds differ only in the
      // direction of the turn.
      if (std::fabs(1.0f - p) >= kMinScale) {
        spin(dst, from, 1.0f - p, kind == 20 ? -kTwoPi * p : kTwoPi * p, ShaderKind::ClipBoxOpaque);
      }
      return;
    case 21:
    case 23:
      copy_whole(from);
      // The angle is what is left of one full turn, so at p = 1 the new picture lands upright and
      // at full scale.
      if (std::fabs(p) >= kMinScale) {
        spin(dst, to, p, kind == 21 ? kTwoPi * (1.0f - p) : -kTwoPi * (1.0f - p), ShaderKind::ClipBox);
      }
      return;
    case 25:
    case 26:
      fill_rgb(dst, 0, 0, 0);
      // Both kinds end at 180 degrees but come from opposite sides: halfway, kind 25 stands at 90
      // and kind 26 at 270.
      draw::rotate_y_perspective(dst, from, to, 0, 0, w, h, kind == 25 ? 180.0f * p : 360.0f - 180.0f * p, 1.0f,
                                 ShaderKind::ClipBoxOpaque);
      return;
    case 28:
    case 29:
      fill_rgb(dst, 0, 0, 0);
      draw::rotate_x_perspective(dst, from, to, 0, 0, w, h, kind == 28 ? 360.0f - 180.0f * p : 180.0f * p, 1.0f,
                                 ShaderKind::ClipBoxOpaque);
      return;
    case 27: {
      // The shake is computed from p alone, so the same progress gives the same offset. Each
      // factor lies between -0.5 and 0.5, and (1 - p) calms it to zero at the end. At p = 0 the
      // sine is 0 and the factor -0.5, which on a 640 wide target is a shift of -32 pixels.
      const float jx = fract(std::sin(12.9898f * p) * 43758.547f) - 0.5f;
      const float jy = fract(std::sin(78.233f * p) * 43758.547f) - 0.5f;
      copy_whole(from);
      draw::copy(dst, core::saturating_i32(fw * 0.1f * jx * (1.0f - p)),
                 core::saturating_i32(fh * 0.1f * jy * (1.0f - p)), to, 0, 0, w, h);
      return;
    }
    case 32: tv_switch(dst, from, p); return;
    // The new picture switches on by running the switch-off backwards.
    case 33: tv_switch(dst, to, 1.0f - p); return;
    case 43: {
      // The seam is rounded once and used by both halves, so they meet without gap or overlap: w =
      // 641 at p = 0.5 gives 321 columns of the new picture and 320 of the old. Each picture is
      // squeezed whole into its part, and an empty part is skipped.
      const int32_t c = round_half_away(p * fw);
      if (w - c > 0) draw::copy_stretch(dst, {c, 0, w - c, h}, from, {0, 0, from.width, from.height});
      if (c >= 1) draw::copy_stretch(dst, {0, 0, c, h}, to, {0, 0, to.width, to.height});
      return;
    }
    case 44: {
      const int32_t d = round_half_away(p * fw);
      const int32_t c = w - d;
      if (d > 0) draw::copy_stretch(dst, {c, 0, d, h}, to, {0, 0, to.width, to.height});
      if (c >= 1) draw::copy_stretch(dst, {0, 0, c, h}, from, {0, 0, from.width, from.height});
      return;
    }
    case 48: {
      // The zoom starts slowly and ends fast: 1 at p = 0, 2 at p = 0.5 and 17 at p = 1.
      const float m = 16.0f * p * p * p * p + 1.0f;
      const int32_t zw = round_half_away(fw * m), zh = round_half_away(fh * m);
      copy_whole(to);
      // Half of the extra size goes to each side, so the zoom stays centred: 640 enlarged to 1280
      // starts at -320.
      fade_over(dst, {(zw - w) / -2, (zh - h) / -2, zw, zh}, from, {0, 0, w, h}, quantised(1.0f - p));
      return;
    }
    default:
      // The cap is applied while the kind is unsigned, so the cast cannot yield a negative number.
      pixel_kernel(dst, from, to, static_cast<int32_t>(std::min<uint32_t>(kind, 1000)), p, pool);
      dst.pixels.dirty = true;
      return;
  }
}

}  // namespace gfx::effect
