// The named pixel operations: their settings of draw::blit, the blurs built
// from shifted copies, lines and the angular alpha fill.
#include "gfx/named_ops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace gfx::draw {

namespace {

using F = BlendFactor;
using E = BlendEquation;

constexpr BlendState state(F src_rgb, F dst_rgb, F src_alpha, F dst_alpha, E eq_alpha = E::Add) {
  BlendState s = gfx::blend::make(src_rgb, dst_rgb, src_alpha, dst_alpha);
  s.eq_alpha = eq_alpha;
  return s;
}

// Colour written, alpha kept / alpha copied.
constexpr BlendState kCopyKeep = state(F::One, F::Zero, F::Zero, F::One);
constexpr BlendState kCopyAll = state(F::One, F::Zero, F::One, F::Zero);
// Colour kept, alpha copied.
constexpr BlendState kAlphaOnly = state(F::Zero, F::One, F::One, F::Zero);
// Source over by its alpha; the destination's alpha stays.
constexpr BlendState kOverKeepDa = state(F::SrcAlpha, F::OneMinusSrcAlpha, F::DstAlpha, F::OneMinusSrcAlpha);
constexpr BlendState kScreenKeep = state(F::One, F::OneMinusSrcColor, F::Zero, F::One);

BlendState with_constant(BlendState s, float r, float g, float b, float a) {
  s.constant = {r, g, b, a};
  return s;
}

ShaderParams with_param(float r, float g, float b, float a) {
  ShaderParams p;
  p.param = {r, g, b, a};
  return p;
}

void copy_blit(Texture& dst, const Texture& src, CopyArea a, ShaderKind kind, const ShaderParams& p,
               const BlendState& b, bool flip_x = false, bool flip_y = false) {
  draw::blit(dst, {a.dx, a.dy, a.w, a.h}, &src, {a.sx, a.sy, a.w, a.h}, flip_x, flip_y, kind, p, b);
}

void fill_blit(Texture& dst, Rect d, ShaderKind kind, const ShaderParams& p, const BlendState& b) {
  draw::blit(dst, d, nullptr, {0, 0, d.w, d.h}, false, false, kind, p, b);
}

}  // namespace

float unit_byte(int32_t v) { return texture::kByteToFloat[static_cast<uint8_t>(std::clamp(v, 0, 255))]; }

void copy_amap(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Sample, {}, kAlphaOnly);
}
void copy_amap_max(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Sample, {}, state(F::Zero, F::One, F::One, F::Zero, E::Max));
}
void copy_amap_min(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Sample, {}, state(F::Zero, F::One, F::One, F::Zero, E::Min));
}
void add_da_daxsa(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Sample, {}, state(F::Zero, F::One, F::One, F::One));
}
void sub_da_daxsa(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Sample, {}, state(F::Zero, F::One, F::One, F::One, E::ReverseSubtract));
}
void blend_da_daxsa(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Sample, {}, state(F::Zero, F::One, F::Zero, F::SrcAlpha));
}
void screen_da_daxsa(Texture& dst, const Texture& src, CopyArea a) { add_da_daxsa(dst, src, a); }
void blend_amap(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Sample, {}, kOverKeepDa);
}
void blend_amap_src_only(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Sample, {}, state(F::SrcAlpha, F::One, F::Zero, F::One));
}
void blend_add_satur(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Sample, {}, state(F::DstAlpha, F::One, F::Zero, F::One));
}
void satur_dp_dpxsa(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::AlphaMask, {}, state(F::SrcAlpha, F::One, F::Zero, F::One));
}
void blend_screen(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Sample, {}, kScreenKeep);
}
void blend_multiply(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Sample, {}, state(F::DstColor, F::Zero, F::Zero, F::One));
}
void blend(Texture& dst, const Texture& src, CopyArea a, int32_t alpha) {
  const float k = unit_byte(alpha);
  copy_blit(dst, src, a, ShaderKind::Sample, {},
            with_constant(state(F::ConstantAlpha, F::OneMinusConstantAlpha, F::Zero, F::One), 0, 0, 0, k));
}
void copy_bright(Texture& dst, const Texture& src, CopyArea a, int32_t bright) {
  const float b = unit_byte(bright);
  copy_blit(dst, src, a, ShaderKind::Sample, {}, with_constant(state(F::ConstantColor, F::Zero, F::Zero, F::One), b, b, b, b));
}
void blend_src_bright(Texture& dst, const Texture& src, CopyArea a, int32_t alpha, int32_t bright) {
  // The product is taken from the unclamped fractions and clamped afterwards.
  const float fa = static_cast<float>(alpha) / 255.0f;
  const float fb = static_cast<float>(bright) / 255.0f;
  const float c = std::clamp(fa * fb, 0.0f, 1.0f);
  copy_blit(dst, src, a, ShaderKind::Sample, {},
            with_constant(state(F::ConstantColor, F::OneMinusConstantAlpha, F::Zero, F::One), c, c, c,
                          std::clamp(fa, 0.0f, 1.0f)));
}
void copy_sprite(Texture& dst, const Texture& src, CopyArea a, uint32_t key_color) {
  const ShaderParams p = with_param(texture::kByteToFloat[key_color & 0xFF], texture::kByteToFloat[(key_color >> 8) & 0xFF],
                                    texture::kByteToFloat[(key_color >> 16) & 0xFF], 0);
  copy_blit(dst, src, a, ShaderKind::ColorKey, p, kCopyKeep);
}
void copy_color_reverse(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::InvertColor, {}, kCopyKeep);
}
void copy_grayscale(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Gray, {}, kCopyKeep);
}
void copy_grayscale_with_alpha_map(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Gray, {}, kCopyAll);
}
void copy_reverse_lr(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Sample, {}, kCopyKeep, true, false);
}
void copy_reverse_ud(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Sample, {}, kCopyKeep, false, true);
}
void copy_reverse_lr_with_amap(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Sample, {}, kCopyAll, true, false);
}
void copy_grayscale_reverse_lr_with_alpha_map(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Gray, {}, kCopyAll, true, false);
}
void copy_reverse_amap_lr(Texture& dst, const Texture& src, CopyArea a) {
  copy_blit(dst, src, a, ShaderKind::Sample, {}, kAlphaOnly, true, false);
}
void blend_amap_alpha(Texture& dst, const Texture& src, CopyArea a, int32_t alpha) {
  copy_blit(dst, src, a, ShaderKind::Modulate, with_param(1, 1, 1, unit_byte(alpha)), kOverKeepDa);
}
void blend_amap_bright(Texture& dst, const Texture& src, CopyArea a, int32_t bright) {
  const float b = unit_byte(bright);
  copy_blit(dst, src, a, ShaderKind::Modulate, with_param(b, b, b, 1), kOverKeepDa);
}
void blend_amap_alpha_src_bright(Texture& dst, const Texture& src, CopyArea a, int32_t bright, int32_t alpha) {
  const float b = unit_byte(bright);
  copy_blit(dst, src, a, ShaderKind::Modulate, with_param(b, b, b, unit_byte(alpha)), kOverKeepDa);
}
void blend_screen_alpha(Texture& dst, const Texture& src, CopyArea a, int32_t alpha) {
  const float k = unit_byte(alpha);
  copy_blit(dst, src, a, ShaderKind::Modulate, with_param(k, k, k, 1), kScreenKeep);
}
void blend_amap_color(Texture& dst, const Texture& src, CopyArea a, int32_t r, int32_t g, int32_t b) {
  copy_blit(dst, src, a, ShaderKind::TintByAlpha, with_param(unit_byte(r), unit_byte(g), unit_byte(b), 1),
            state(F::SrcAlpha, F::OneMinusSrcAlpha, F::Zero, F::One));
}
void blend_amap_color_alpha(Texture& dst, const Texture& src, CopyArea a, int32_t r, int32_t g, int32_t b,
                            int32_t alpha) {
  copy_blit(dst, src, a, ShaderKind::TintByAlpha,
            with_param(unit_byte(r), unit_byte(g), unit_byte(b), unit_byte(alpha)), kOverKeepDa);
}
void blend_use_amap_color(Texture& dst, const Texture& src, CopyArea a, int32_t r, int32_t g, int32_t b,
                          int32_t border) {
  ShaderParams p = with_param(unit_byte(r), unit_byte(g), unit_byte(b), 1);
  p.level = unit_byte(border);
  copy_blit(dst, src, a, ShaderKind::SoftThreshold, p, state(F::SrcAlpha, F::OneMinusSrcAlpha, F::Zero, F::One));
}
void sprite_copy_amap(Texture& dst, const Texture& src, CopyArea a, int32_t value) {
  copy_blit(dst, src, a, ShaderKind::AlphaKey, with_param(0, 0, 0, unit_byte(value)), kAlphaOnly);
}
void copy_use_amap_under(Texture& dst, const Texture& src, CopyArea a, int32_t border) {
  ShaderParams p;
  p.level = unit_byte(border);
  copy_blit(dst, src, a, ShaderKind::AlphaAtMost, p, kCopyKeep);
}
void copy_use_amap_border(Texture& dst, const Texture& src, CopyArea a, int32_t border) {
  ShaderParams p;
  p.level = unit_byte(border);
  copy_blit(dst, src, a, ShaderKind::AlphaAtLeast, p, kCopyKeep);
}

void copy_stretch_with_alpha_map(Texture& dst, Rect d, const Texture& src, Rect s) {
  draw::blit(dst, d, &src, s, false, false, ShaderKind::Sample, {}, kCopyAll);
}
void copy_stretch_amap(Texture& dst, Rect d, const Texture& src, Rect s) {
  draw::blit(dst, d, &src, s, false, false, ShaderKind::Sample, {}, kAlphaOnly);
}
void copy_stretch_blend(Texture& dst, Rect d, const Texture& src, Rect s, int32_t alpha) {
  draw::blit(dst, d, &src, s, false, false, ShaderKind::Sample, {},
             with_constant(state(F::ConstantAlpha, F::OneMinusConstantAlpha, F::Zero, F::One), 0, 0, 0,
                           unit_byte(alpha)));
}
void copy_stretch_blend_amap(Texture& dst, Rect d, const Texture& src, Rect s) {
  draw::blit(dst, d, &src, s, false, false, ShaderKind::Sample, {}, kOverKeepDa);
}
void stretch_over(Texture& dst, Rect d, const Texture& src, Rect s) {
  draw::blit(dst, d, &src, s, false, false, ShaderKind::Sample, {},
             state(F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::OneMinusSrcAlpha));
}
void stretch_screen(Texture& dst, Rect d, const Texture& src, Rect s) {
  draw::blit(dst, d, &src, s, false, false, ShaderKind::Sample, {}, kScreenKeep);
}
void blend_alpha_scaled(Texture& dst, Rect d, const Texture& src, Rect s, int32_t alpha) {
  draw::blit(dst, d, &src, s, false, false, ShaderKind::Modulate, with_param(1, 1, 1, unit_byte(alpha)), kOverKeepDa);
}

void fill_screen(Texture& dst, Rect d, int32_t r, int32_t g, int32_t b) {
  fill_blit(dst, d, ShaderKind::Solid, with_param(unit_byte(r), unit_byte(g), unit_byte(b), 1), kScreenKeep);
}
void fill_multiply(Texture& dst, Rect d, int32_t r, int32_t g, int32_t b) {
  fill_blit(dst, d, ShaderKind::Solid, with_param(unit_byte(r), unit_byte(g), unit_byte(b), 1),
            state(F::DstColor, F::Zero, F::Zero, F::One));
}
void fill_amap(Texture& dst, Rect d, int32_t value) {
  fill_blit(dst, d, ShaderKind::Solid, with_param(0, 0, 0, unit_byte(value)), kAlphaOnly);
}
void fill_amap_over_border(Texture& dst, Rect d, int32_t value, int32_t border) {
  ShaderParams p = with_param(0, 0, 0, unit_byte(value));
  p.level = unit_byte(border);
  fill_blit(dst, d, ShaderKind::SolidWhereDestAtLeast, p, kAlphaOnly);
}
void fill_amap_under_border(Texture& dst, Rect d, int32_t value, int32_t border) {
  ShaderParams p = with_param(0, 0, 0, unit_byte(value));
  p.level = unit_byte(border);
  fill_blit(dst, d, ShaderKind::SolidWhereDestAtMost, p, kAlphaOnly);
}
void fill_amap_gradation_ud(Texture& dst, Rect d, int32_t top, int32_t bottom) {
  ShaderParams p;
  p.level = unit_byte(top);
  p.level_end = unit_byte(bottom);
  fill_blit(dst, d, ShaderKind::DestAlphaGradient, p, kAlphaOnly);
}
void bright_dest_only(Texture& dst, Rect d, int32_t bright) {
  const float b = unit_byte(bright);
  fill_blit(dst, d, ShaderKind::Sample, {}, with_constant(state(F::Zero, F::ConstantColor, F::Zero, F::One), b, b, b, 1));
}

namespace {

// The blend of one blur pass as byte tables: each stored channel depends
// only on the source and destination bytes of that channel, so the table
// built by the blend stage itself gives the bytes the blit would store.
struct BlurTables {
  std::array<uint8_t, 256> first;             // first pass: the source scaled by k
  std::vector<std::array<uint8_t, 256>> add;  // add[s][d]: d plus the source scaled by k
  // How the adding passes may be taken together: not at all (each changes no
  // byte), as one saturating sum of terms that do not depend on the byte they
  // are added to (add[s][d] = min(255, d + term[s])), or only pass by pass.
  enum class Form : uint8_t { Identity, Sum, Sequential } form = Form::Sequential;
  std::array<int64_t, 256> term{};
};

BlurTables blur_tables(const BlendState& first, const BlendState& add, int channel) {
  BlurTables t;
  t.add.resize(256);
  for (int sv = 0; sv < 256; ++sv) {
    const float sf = texture::kByteToFloat[sv];
    const Rgba src{sf, sf, sf, sf};
    t.first[sv] = to_byte(apply_blend(src, Rgba{0, 0, 0, 0}, first)[channel]);
    for (int dv = 0; dv < 256; ++dv) {
      const float df = texture::kByteToFloat[dv];
      t.add[sv][dv] = to_byte(apply_blend(src, Rgba{df, df, df, df}, add)[channel]);
    }
  }
  // The form is checked on every entry for this k: the float blend stage
  // rounds, so no form is assumed.
  bool identity = true, sum = true;
  for (int sv = 0; sv < 256; ++sv) {
    t.term[sv] = t.add[sv][0];
    for (int dv = 0; dv < 256; ++dv) {
      identity = identity && t.add[sv][dv] == dv;
      sum = sum && t.add[sv][dv] == std::min<int64_t>(255, dv + t.term[sv]);
    }
  }
  t.form = identity ? BlurTables::Form::Identity : sum ? BlurTables::Form::Sum : BlurTables::Form::Sequential;
  return t;
}

// The blur of one line of the destination (a row for the width blurs, a
// column for the height blurs). `line` holds the source bytes of one channel
// along the whole source line; rect offset o reads it at clamp(s0 + o).
// Writes the channel of the destination's visible offsets [v0, v1).
struct BlurLine {
  const std::vector<uint8_t>& line;
  int64_t s0 = 0;      // source position of rect offset 0
  int64_t extent = 0;  // the rectangle's length along the blur
  int64_t reach = 0;   // shifts that overlap the rectangle: min(radius, extent - 1)
  const BlurTables& t;

  uint8_t at(int64_t o) const {
    const int64_t p = std::clamp<int64_t>(s0 + o, 0, static_cast<int64_t>(line.size()) - 1);
    return line[static_cast<std::size_t>(p)];
  }
};

// The sums of the terms of the source positions a..b, the positions before
// and after the line counting as its first and last byte.
int64_t term_sum(const std::vector<int64_t>& prefix, const std::vector<uint8_t>& line, const BlurTables& t, int64_t a,
                 int64_t b) {
  const int64_t n = static_cast<int64_t>(line.size());
  int64_t total = 0;
  if (a < 0) total += (std::min<int64_t>(b, -1) - a + 1) * t.term[line.front()];
  if (b > n - 1) total += (b - std::max<int64_t>(a, n) + 1) * t.term[line.back()];
  const int64_t lo = std::max<int64_t>(a, 0), hi = std::min<int64_t>(b, n - 1);
  if (lo <= hi) total += prefix[static_cast<std::size_t>(hi + 1)] - prefix[static_cast<std::size_t>(lo)];
  return total;
}

uint8_t blur_value(const BlurLine& b, const std::vector<int64_t>& prefix, int64_t o) {
  const uint8_t self = b.at(o);
  const uint8_t first = b.t.first[self];
  switch (b.t.form) {
    case BlurTables::Form::Identity: return first;
    case BlurTables::Form::Sum: {
      // Every pass adds a term not below 0 and 255 absorbs, so saturating
      // pass by pass ends where saturating the whole sum does.
      const int64_t lo = std::max<int64_t>(o - b.reach, 0), hi = std::min<int64_t>(o + b.reach, b.extent - 1);
      const int64_t taps = term_sum(prefix, b.line, b.t, b.s0 + lo, b.s0 + hi) - b.t.term[self];
      return static_cast<uint8_t>(std::min<int64_t>(255, first + taps));
    }
    case BlurTables::Form::Sequential: break;
  }
  // Pass by pass. From radius 255 on k * 255 is below one half, so every
  // adding pass changes no byte and the table is the identity: this loop
  // only ever runs for radii below that.
  uint8_t v = first;
  for (int64_t i = 1; i <= b.reach; ++i) {
    if (o + i < b.extent) v = b.t.add[b.at(o + i)][v];
    if (o - i >= 0) v = b.t.add[b.at(o - i)][v];
  }
  return v;
}

// One blur along rows (horizontal) or columns: the copy scaled by k, then for
// each shift i up to the radius the source shifted both ways added scaled by
// k, each pass stored as bytes. Taken per destination pixel in the passes'
// order, with the passes taken together where the tables allow it, so the
// cost follows the pixels drawn and the source, not the radius or the
// rectangle's size.
void box_blur(Texture& dst, const Texture& src_in, CopyArea a, int32_t radius, bool horizontal, bool alpha_only) {
  if (a.w <= 0 || a.h <= 0 || dst.empty() || src_in.empty()) return;
  const int64_t x0 = std::max<int64_t>(a.dx, 0), x1 = std::min<int64_t>(int64_t{a.dx} + a.w, dst.width);
  const int64_t y0 = std::max<int64_t>(a.dy, 0), y1 = std::min<int64_t>(int64_t{a.dy} + a.h, dst.height);
  if (x0 >= x1 || y0 >= y1) return;
  // A source a GL draw changed is read from its GPU copy (a clone reads it
  // too); the destination's newer GPU pixels come back before the blur.
  const Texture* src = &src_in;
  Texture copy;
  if (&src_in == &dst || src_in.gpu_dirty) {
    copy = texture::clone(src_in);
    src = &copy;
  }
  if (!texture::begin_write(dst)) return;
  // A destination that keeps its alpha keeps everything an alpha blur draws;
  // its passes still reach its pixels, so it is marked like any other.
  if (alpha_only && dst.rgb_storage) {
    dst.pixels.dirty = true;
    return;
  }
  const int64_t r = std::max(radius, 0);
  const float k = std::clamp(1.0f / static_cast<float>(2 * r + 1), 0.0f, 1.0f);
  const BlendState first = with_constant(alpha_only ? state(F::Zero, F::One, F::ConstantColor, F::Zero)
                                                    : state(F::ConstantColor, F::Zero, F::Zero, F::One),
                                         k, k, k, k);
  const BlendState add_k = with_constant(
      alpha_only ? state(F::Zero, F::One, F::ConstantColor, F::One) : state(F::ConstantColor, F::One, F::Zero, F::One),
      k, k, k, k);
  const int c0 = alpha_only ? 3 : 0, c1 = alpha_only ? 4 : 3;
  const BlurTables t = blur_tables(first, add_k, c0);
  const int64_t extent = horizontal ? a.w : a.h;
  const int64_t reach = std::min<int64_t>(r, extent - 1);
  const int64_t line_size = horizontal ? src->width : src->height;
  // One line of source bytes (and of term sums) per blurred channel, gathered
  // in one pass over the source line and written in one pass over the
  // destination line: a column is read and written once, not once a channel.
  const int channels = c1 - c0;
  std::array<std::vector<uint8_t>, 3> lines;
  std::array<std::vector<int64_t>, 3> prefixes;
  for (int c = 0; c < channels; ++c) {
    lines[c].resize(static_cast<std::size_t>(line_size));
    prefixes[c].resize(static_cast<std::size_t>(line_size) + 1);
  }
  const auto clamp_src = [](int64_t v, int32_t size) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, size - 1));
  };
  // Lines across the blur: rows of the destination for the width blurs.
  const int64_t l0 = horizontal ? y0 : x0, l1 = horizontal ? y1 : x1;
  const int64_t v0 = horizontal ? x0 : y0, v1 = horizontal ? x1 : y1;
  const int64_t d0 = horizontal ? a.dx : a.dy;
  const int64_t s0 = horizontal ? int64_t{a.sx} : int64_t{a.sy};
  for (int64_t l = l0; l < l1; ++l) {
    // The source line this destination line reads: its row (or column)
    // clamped into the source.
    const int32_t fixed = horizontal ? clamp_src(int64_t{a.sy} + (l - a.dy), src->height)
                                     : clamp_src(int64_t{a.sx} + (l - a.dx), src->width);
    for (int64_t p = 0; p < line_size; ++p) {
      const uint8_t* px = horizontal ? src->row(fixed) + p * 4 : src->row(static_cast<int32_t>(p)) + int64_t{fixed} * 4;
      for (int c = 0; c < channels; ++c) lines[c][static_cast<std::size_t>(p)] = px[c0 + c];
    }
    if (t.form == BlurTables::Form::Sum)
      for (int c = 0; c < channels; ++c)
        for (int64_t p = 0; p < line_size; ++p)
          prefixes[c][static_cast<std::size_t>(p) + 1] =
              prefixes[c][static_cast<std::size_t>(p)] + t.term[lines[c][static_cast<std::size_t>(p)]];
    const std::array<BlurLine, 3> b = {BlurLine{lines[0], s0, extent, reach, t},
                                       BlurLine{lines[1], s0, extent, reach, t},
                                       BlurLine{lines[2], s0, extent, reach, t}};
    // A row is written channel by channel; a column pixel by pixel, each
    // pixel's channels together.
    if (horizontal) {
      uint8_t* row = dst.row(static_cast<int32_t>(l));
      for (int c = 0; c < channels; ++c)
        for (int64_t v = v0; v < v1; ++v) row[v * 4 + c0 + c] = blur_value(b[c], prefixes[c], v - d0);
    } else {
      for (int64_t v = v0; v < v1; ++v) {
        uint8_t* out = dst.row(static_cast<int32_t>(v)) + l * 4;
        for (int c = 0; c < channels; ++c) out[c0 + c] = blur_value(b[c], prefixes[c], v - d0);
      }
    }
  }
  dst.pixels.dirty = true;
}
}  // namespace

void copy_width_blur(Texture& dst, const Texture& src, CopyArea a, int32_t radius) {
  box_blur(dst, src, a, radius, true, false);
}
void copy_height_blur(Texture& dst, const Texture& src, CopyArea a, int32_t radius) {
  box_blur(dst, src, a, radius, false, false);
}
void copy_amap_width_blur(Texture& dst, const Texture& src, CopyArea a, int32_t radius) {
  box_blur(dst, src, a, radius, true, true);
}
void copy_amap_height_blur(Texture& dst, const Texture& src, CopyArea a, int32_t radius) {
  box_blur(dst, src, a, radius, false, true);
}

namespace {

// The Bresenham walk from (x0, y0) to (x1, y1) with error term
// err = ex - ey, stepping x when 2 err >= -ey and y when 2 err <= ex. Along the
// major axis every step moves; after k steps the minor axis has moved
// floor((2 minor k + major) / (2 major)) times, which follows from the error
// term and lets the walk start at the first step inside the texture. Products
// reach 2^65 for the widest script coordinates, hence 128-bit arithmetic.
template <typename Plot>
void walk_line(const Texture& dst, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Plot plot) {
  const int64_t ex = std::abs(int64_t{x1} - x0);
  const int64_t ey = std::abs(int64_t{y1} - y0);
  const int64_t sx = x1 > x0 ? 1 : -1;
  const int64_t sy = y1 > y0 ? 1 : -1;
  const bool x_major = ex >= ey;
  const int64_t major = x_major ? ex : ey;
  const int64_t minor = x_major ? ey : ex;
  const int64_t major0 = x_major ? x0 : y0, minor0 = x_major ? y0 : x0;
  const int64_t smaj = x_major ? sx : sy, smin = x_major ? sy : sx;
  const int64_t major_size = x_major ? dst.width : dst.height;
  const int64_t minor_size = x_major ? dst.height : dst.width;
  const auto minor_steps = [&](int64_t k) -> int64_t {
    if (major == 0) return 0;
    return static_cast<int64_t>((static_cast<__int128>(2) * minor * k + major) / (static_cast<__int128>(2) * major));
  };
  // Steps k in [0, major] whose major coordinate lies inside.
  int64_t k_lo = 0, k_hi = major;
  if (smaj > 0) {
    k_lo = std::max(k_lo, -major0);
    k_hi = std::min(k_hi, major_size - 1 - major0);
  } else {
    k_lo = std::max(k_lo, major0 - (major_size - 1));
    k_hi = std::min(k_hi, major0);
  }
  if (k_lo > k_hi) return;
  // The minor steps m(k) grow with k; the minor coordinate is inside for m in [m_lo, m_hi].
  int64_t m_lo = 0, m_hi = 0;
  if (smin > 0) {
    m_lo = -minor0;
    m_hi = minor_size - 1 - minor0;
  } else {
    m_lo = minor0 - (minor_size - 1);
    m_hi = minor0;
  }
  const auto first_k_with = [&](auto pred) {  // smallest k in [k_lo, k_hi + 1) with pred(m(k))
    int64_t lo = k_lo, hi = k_hi + 1;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (pred(minor_steps(mid))) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  };
  const int64_t k_first = first_k_with([&](int64_t m) { return m >= m_lo; });
  const int64_t k_end = first_k_with([&](int64_t m) { return m > m_hi; });
  for (int64_t k = k_first; k < k_end; ++k) {
    const int64_t a = major0 + smaj * k;
    const int64_t b = minor0 + smin * minor_steps(k);
    if (x_major) plot(static_cast<int32_t>(a), static_cast<int32_t>(b));
    else plot(static_cast<int32_t>(b), static_cast<int32_t>(a));
  }
}

}  // namespace

void draw_line(Texture& dst, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t r, int32_t g, int32_t b) {
  if (dst.empty() || !texture::begin_write(dst)) return;
  const uint8_t c[3] = {static_cast<uint8_t>(std::clamp(r, 0, 255)), static_cast<uint8_t>(std::clamp(g, 0, 255)),
                        static_cast<uint8_t>(std::clamp(b, 0, 255))};
  // The pixels are taken for writing once, not at every point.
  uint8_t* const px = dst.pixels.data();
  const std::size_t stride = static_cast<std::size_t>(dst.width) * 4;
  walk_line(dst, x0, y0, x1, y1, [&](int32_t x, int32_t y) {
    uint8_t* p = px + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
  });
  dst.pixels.dirty = true;
}

void draw_line_to_amap(Texture& dst, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t value) {
  if (dst.empty() || !texture::begin_write(dst)) return;
  const uint8_t v = static_cast<uint8_t>(std::clamp(value, 0, 255));
  uint8_t* const px = dst.pixels.data();
  const std::size_t stride = static_cast<std::size_t>(dst.width) * 4;
  walk_line(dst, x0, y0, x1, y1, [&](int32_t x, int32_t y) {
    px[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4 + 3] = v;
  });
  dst.pixels.dirty = true;
}

void fill_angle_amap(Texture& dst, int32_t cx, int32_t cy, int32_t start, int32_t sweep, int32_t value) {
  if (dst.empty() || !texture::begin_write(dst)) return;
  constexpr float kDegree = 0.017453292f;
  constexpr float kTurn = 6.2831855f;
  const uint8_t v = static_cast<uint8_t>(std::clamp(value, 0, 255));
  const float start_rad = static_cast<float>(start) * kDegree;
  const float sweep_rad = static_cast<float>(sweep) * kDegree;
  const float w = static_cast<float>(dst.width), h = static_cast<float>(dst.height);
  const float ox = static_cast<float>(cx) / w, oy = static_cast<float>(cy) / h;
  for (int32_t j = 0; j < dst.height; ++j) {
    const float vy = (static_cast<float>(j) + 0.5f) / h - oy;
    uint8_t* row = dst.row(j);
    for (int32_t i = 0; i < dst.width; ++i) {
      const float vx = (static_cast<float>(i) + 0.5f) / w - ox;
      float a = std::fmod(std::atan2(vy, vx) - start_rad, kTurn);
      if (a < 0) a += kTurn;
      if (sweep_rad >= a) row[static_cast<std::size_t>(i) * 4 + 3] = v;
    }
  }
  dst.pixels.dirty = true;
}

}  // namespace gfx::draw
