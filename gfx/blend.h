// BlendState: how a drawn colour combines with the target, with the meanings
// of the GL blend stage, and the presets the drawing routines use.
//
// draw::apply_blend is the blend stage of the CPU paths; the GL back end
// (gl_backend.h) sets GL's blend stage from the same state by the GL values
// kept beside each code.
#pragma once

#include <array>
#include <cstdint>

namespace gfx {

// Factor codes in their fixed order, with the GL value of each.
#define VEXLON_BLEND_FACTORS(X)    \
  X(Zero, 0x0000)                  \
  X(One, 0x0001)                   \
  X(SrcColor, 0x0300)              \
  X(OneMinusSrcColor, 0x0301)      \
  X(DstColor, 0x0306)              \
  X(OneMinusDstColor, 0x0307)      \
  X(SrcAlpha, 0x0302)              \
  X(OneMinusSrcAlpha, 0x0303)      \
  X(DstAlpha, 0x0304)              \
  X(OneMinusDstAlpha, 0x0305)      \
  X(ConstantColor, 0x8001)         \
  X(OneMinusConstantColor, 0x8002) \
  X(ConstantAlpha, 0x8003)         \
  X(OneMinusConstantAlpha, 0x8004)

#define VEXLON_BLEND_EQUATIONS(X) \
  X(Add, 0x8006)                  \
  X(Subtract, 0x800A)             \
  X(ReverseSubtract, 0x800B)      \
  X(Min, 0x8007)                  \
  X(Max, 0x8008)

enum class BlendFactor : uint8_t {
#define X(name, gl) name,
  VEXLON_BLEND_FACTORS(X)
#undef X
};

enum class BlendEquation : uint8_t {
#define X(name, gl) name,
  VEXLON_BLEND_EQUATIONS(X)
#undef X
};

constexpr int kBlendFactorCount = 14;
constexpr int kBlendEquationCount = 5;

uint32_t gl_value(BlendFactor f);
uint32_t gl_value(BlendEquation e);
const char* name(BlendFactor f);
const char* name(BlendEquation e);

struct BlendState {
  std::array<float, 4> constant{0, 0, 0, 0};
  BlendFactor src_rgb = BlendFactor::SrcAlpha;
  BlendFactor dst_rgb = BlendFactor::OneMinusSrcAlpha;
  BlendFactor src_alpha = BlendFactor::One;
  BlendFactor dst_alpha = BlendFactor::Zero;
  BlendEquation eq_rgb = BlendEquation::Add;
  BlendEquation eq_alpha = BlendEquation::Add;

  bool operator==(const BlendState&) const = default;
};

// The sprite draw methods of draw::draw_texture. The scripts' own codes map to
// them in another order (0 normal, 1 add, 2 multiply, 3 screen); the sprite
// libraries translate.
enum class DrawMethod : uint8_t { Normal = 0, Screen = 1, Multiply = 2, Additive = 3 };
constexpr int kDrawMethodCount = 4;

namespace blend {

// Factors with equations Add and a zero constant.
constexpr BlendState make(BlendFactor src_rgb, BlendFactor dst_rgb, BlendFactor src_alpha, BlendFactor dst_alpha) {
  BlendState s;
  s.src_rgb = src_rgb;
  s.dst_rgb = dst_rgb;
  s.src_alpha = src_alpha;
  s.dst_alpha = dst_alpha;
  return s;
}

// Plain alpha blending that writes the source alpha.
constexpr BlendState kDefault{};
// Colour replaced, the target's alpha kept (snapshots, wallpaper copies, draw::copy).
constexpr BlendState kCopyKeepAlpha = make(BlendFactor::One, BlendFactor::Zero, BlendFactor::Zero, BlendFactor::One);
// Colour and alpha replaced (fills that clear).
constexpr BlendState kReplace = make(BlendFactor::One, BlendFactor::Zero, BlendFactor::One, BlendFactor::Zero);

// The preset of a sprite draw method; any other value is normal.
BlendState for_draw_method(DrawMethod method);

}  // namespace blend
}  // namespace gfx
