// Quad drawing on the CPU: blend selection, covered bounds, the choice of
// path and the general float path.
#include "gfx/quad.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/numeric.h"
#include "gfx/draw.h"
#include "gfx/quad_bands.h"
#include "gfx/quad_general_rows.h"

namespace gfx::quad {

namespace {

using F = BlendFactor;

constexpr BlendState make_state(F sc, F dc, F sa, F da, BlendEquation eq) {
  BlendState s = blend::make(sc, dc, sa, da);
  s.eq_rgb = eq;
  return s;
}

constexpr BlendState kOver = make_state(F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero, BlendEquation::Add);
constexpr BlendState kMultiply = make_state(F::DstColor, F::Zero, F::Zero, F::One, BlendEquation::Add);
constexpr BlendState kScreen = make_state(F::One, F::OneMinusSrcColor, F::Zero, F::One, BlendEquation::Add);
constexpr BlendState kAdd = make_state(F::SrcAlpha, F::One, F::Zero, F::One, BlendEquation::Add);

RowBlend row_blend(QuadBlend b, const CpuBlend& c) {
  if (b.form == QuadBlend::Form::BlendMode) {
    switch (b.value) {
      case 5: return RowBlend::Lighten;
      case 6: return RowBlend::Darken;
      case 7: return RowBlend::Difference;
      case 9: return RowBlend::Subtract;
      case 10: return RowBlend::Invert;
      case 12: return RowBlend::Erase;
      case 13: return RowBlend::Overlay;
      case 14: return RowBlend::HardLight;
      default: break;
    }
  }
  switch (c.draw_filter) {
    case 1: return RowBlend::Add;
    case 2: return RowBlend::Multiply;
    case 3: return RowBlend::Screen;
    default: return RowBlend::Over;
  }
}

// v > 0 ? (v < 1 ? v : 1) : 0 (NaN gives 0). Written with the max and min
// instructions where there are some: compilers make the comparisons branches,
// which random pixels mispredict.
float clamp01(float v) {
#if defined(__SSE2__)
  // maxss gives its second operand when the first is NaN.
  return _mm_cvtss_f32(_mm_min_ss(_mm_max_ss(_mm_set_ss(v), _mm_setzero_ps()), _mm_set_ss(1.0f)));
#else
  const float low = v > 0.0f ? v : 0.0f;
  return low < 1.0f ? low : 1.0f;
#endif
}

// round(clamp(v, 0, 1) * 255), halves away from zero, written out so that it
// stays in the loop: k - trunc(k) is exact for k in [0, 255].
uint8_t to_byte_rounded(float v) {
  const float k = clamp01(v) * 255.0f;
  const int32_t i = static_cast<int32_t>(k);
  return static_cast<uint8_t>(i + (k - static_cast<float>(i) >= 0.5f ? 1 : 0));
}

bool affine_inverse(const Mat4& e) {
  return std::fabs(e[3]) < 1e-6f && std::fabs(e[7]) < 1e-6f && std::fabs(e[15] - 1.0f) < 1e-6f;
}

PixelRect intersect(PixelRect a, PixelRect b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Everything a draw decides before its first pixel.
struct Plan {
  PixelRect dest;
  std::array<float, 9> n{};
  const PartClipper* clipper = nullptr;  // null once an opaque rectangle clipper is folded in
  CpuBlend blend;
  PixelRect src;  // the source rectangle cut to the texture, as x0, y0, x1, y1
  std::optional<std::pair<int32_t, int32_t>> offset;
  bool colour_identity = true;
};

// Steps shared by every path; none when nothing is drawn.
std::optional<Plan> plan(Texture& target, const Texture& source, const Quad& q, const PartClipper* clipper,
                         const std::optional<PixelRect>& clip) {
  if (!texture::begin_write(target)) return std::nullopt;
  const auto holds = [](const Texture& t) {
    return !t.empty() && t.pixels.size() >= static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height) * 4;
  };
  if (!holds(target) || !holds(source)) return std::nullopt;
  Plan p;
  const std::optional<std::array<float, 9>> n = invert_placement(q.matrix);
  if (!n) return std::nullopt;
  p.n = *n;
  const std::optional<PixelRect> bounds = screen_bounds(q.matrix, target.width, target.height);
  if (!bounds) return std::nullopt;
  p.dest = *bounds;
  if (clip) {
    p.dest = intersect(p.dest, *clip);
    if (p.dest.empty()) return std::nullopt;
  }
  if (clipper && clipper->texture) {
    const std::optional<PixelRect> cb = screen_bounds(clipper->matrix, target.width, target.height);
    if (!cb) return std::nullopt;
    p.dest = intersect(p.dest, *cb);
    if (p.dest.empty()) return std::nullopt;
    const Mat4& e = clipper->inverse;
    p.clipper = clipper;
    if (!clipper->texture->has_alpha && std::fabs(e[1]) < 1e-6f && std::fabs(e[4]) < 1e-6f && affine_inverse(e)) {
      // An opaque clipper placed axis-aligned is a rectangle.
      restrict_run(p.dest.x0, p.dest.x1, e[0], 0.5f * e[0] + e[12], 0.0f, 1.0f);
      restrict_run(p.dest.y0, p.dest.y1, e[5], 0.5f * e[5] + e[13], 0.0f, 1.0f);
      if (p.dest.empty()) return std::nullopt;
      p.clipper = nullptr;
    }
  }
  p.blend = select_blend(q.blend);
  const auto& r = q.source_rect;
  p.src = {std::max(r[0], 0), std::max(r[1], 0),
           static_cast<int32_t>(std::min<int64_t>(source.width, int64_t{r[0]} + r[2])),
           static_cast<int32_t>(std::min<int64_t>(source.height, int64_t{r[1]} + r[3]))};
  p.offset = whole_pixel_offset(q.matrix, source.width, source.height);
  p.colour_identity = is_colour_identity(q.add, q.multiply);
  return p;
}

QuadPaint paint_of(const Quad& q, const Plan& p) {
  QuadPaint paint;
  paint.add = q.add, paint.multiply = q.multiply, paint.blend_rate = q.blend_rate;
  paint.draw_filter = p.blend.draw_filter;
  paint.colour_identity = p.colour_identity;
  return paint;
}

// What the general path does with one pixel of a row.
enum class PixelStep : uint8_t { Skip, Blend, ClearAlpha, Copy };

// One pixel of kind K: the source colour s (already clamped) over the four
// target bytes.
template <RowBlend K>
inline void blend_pixel(Rgba s, uint8_t* d8) {
  const auto& f = texture::kByteToFloat;
  const float d[4] = {f[d8[0]], f[d8[1]], f[d8[2]], f[d8[3]]};
  float o[4];
  const float a = s[3];
  if constexpr (K == RowBlend::Difference || K == RowBlend::Invert || K == RowBlend::Overlay ||
                K == RowBlend::HardLight) {
    for (std::size_t c = 0; c < 3; ++c) {
      const float sc = s[c], dc = d[c];
      float g;
      if constexpr (K == RowBlend::Difference)
        g = std::fabs(sc - dc);
      else if constexpr (K == RowBlend::Invert)
        g = 1.0f - dc;
      else {
        // Both sides are computed and one is chosen: no branch on the pixel.
        const float dark = 2.0f * sc * dc, light = 1.0f - 2.0f * (1.0f - sc) * (1.0f - dc);
        const uint32_t pick = 0u - static_cast<uint32_t>((K == RowBlend::Overlay ? dc : sc) < 0.5f);
        g = std::bit_cast<float>((std::bit_cast<uint32_t>(dark) & pick) | (std::bit_cast<uint32_t>(light) & ~pick));
      }
      o[c] = g * a + dc * (1.0f - a);
    }
    o[3] = d[3];
  } else {
    // The blend stage: colour s * fs (op) d * fd, then alpha, then a clamp.
    // Terms with a factor of 0 or 1 are left out where that gives the same
    // float (s and d lie in [0, 1], so s * 0 + x is x).
    for (std::size_t c = 0; c < 3; ++c) {
      const float sc = s[c], dc = d[c];
      if constexpr (K == RowBlend::Over)
        o[c] = sc * a + dc * (1.0f - a);
      else if constexpr (K == RowBlend::Add)
        o[c] = sc * a + dc;
      else if constexpr (K == RowBlend::Multiply)
        o[c] = (1.0f + (sc - 1.0f) * a) * dc;
      else if constexpr (K == RowBlend::Screen)
        o[c] = sc * a + dc * (1.0f - sc * a);
      else if constexpr (K == RowBlend::Lighten)
        o[c] = std::max(sc, dc);
      else if constexpr (K == RowBlend::Darken)
        o[c] = std::min(sc, dc);
      else if constexpr (K == RowBlend::Subtract)
        o[c] = dc - sc * a;
      else
        o[c] = dc * (1.0f - a);  // Erase
    }
    if constexpr (K == RowBlend::Over)
      o[3] = a;
    else if constexpr (K == RowBlend::Erase)
      o[3] = d[3] * (1.0f - a);
    else
      o[3] = d[3];
  }
  for (std::size_t c = 0; c < 4; ++c) d8[c] = to_byte_rounded(o[c]);
}

// The pixels of one row the first pass kept, blended by kind K.
template <RowBlend K>
void blend_row(uint8_t* row, int32_t x0, const Rgba* s, const PixelStep* step, int32_t n, const uint8_t* copy_row,
               int64_t copy_dx) {
  if (step == nullptr) {
    // Every pixel blends: the loop has nothing else to decide.
    for (int32_t i = 0; i < n; ++i) blend_pixel<K>(s[i], row + static_cast<std::size_t>(x0 + i) * 4);
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* d8 = row + static_cast<std::size_t>(x0 + i) * 4;
    switch (step[i]) {
      case PixelStep::Skip: break;
      case PixelStep::Blend: blend_pixel<K>(s[i], d8); break;
      case PixelStep::ClearAlpha: d8[3] = 0; break;
      case PixelStep::Copy: std::memcpy(d8, copy_row + (x0 + i - copy_dx) * 4, 4); break;
    }
  }
}

using RowFn = void (*)(uint8_t*, int32_t, const Rgba*, const PixelStep*, int32_t, const uint8_t*, int64_t);

RowFn row_fn(RowBlend k) {
  switch (k) {
    case RowBlend::Over: return blend_row<RowBlend::Over>;
    case RowBlend::Add: return blend_row<RowBlend::Add>;
    case RowBlend::Multiply: return blend_row<RowBlend::Multiply>;
    case RowBlend::Screen: return blend_row<RowBlend::Screen>;
    case RowBlend::Lighten: return blend_row<RowBlend::Lighten>;
    case RowBlend::Darken: return blend_row<RowBlend::Darken>;
    case RowBlend::Subtract: return blend_row<RowBlend::Subtract>;
    case RowBlend::Erase: return blend_row<RowBlend::Erase>;
    case RowBlend::Difference: return blend_row<RowBlend::Difference>;
    case RowBlend::Invert: return blend_row<RowBlend::Invert>;
    case RowBlend::Overlay: return blend_row<RowBlend::Overlay>;
    case RowBlend::HardLight: break;
  }
  return blend_row<RowBlend::HardLight>;
}

// The general path a row at a time: the first pass finds each pixel's source
// colour (or that it is skipped, cleared or copied), the second blends the
// row with the loop of the quad's kind, so no per-pixel choice of blend
// remains.
void general_path(Texture& target, const Texture& source, const Quad& q, const Plan& p) {
  const float W = static_cast<float>(source.width), H = static_cast<float>(source.height);
  const float u0 = static_cast<float>(p.src.x0) / W, v0 = static_cast<float>(p.src.y0) / H;
  const float u1 = static_cast<float>(p.src.x1) / W, v1 = static_cast<float>(p.src.y1) / H;
  const auto& n = p.n;
  const RowBlend kind = row_blend(q.blend, p.blend);
  const RowFn blend = row_fn(kind);
  const bool integer = p.offset.has_value();
  const int64_t tx = integer ? p.offset->first : 0, ty = integer ? p.offset->second : 0;
  const int32_t width = p.dest.x1 - p.dest.x0;
  std::vector<Rgba> s(static_cast<std::size_t>(width));
  std::vector<PixelStep> step(static_cast<std::size_t>(width));
  // A whole-pixel quad without a clipper reads one run of texels a row,
  // each blended unless a shortcut applies.
  const bool runs = integer && !p.clipper;
  RunPaint run_paint;
  run_paint.add = q.add, run_paint.multiply = q.multiply, run_paint.blend_rate = q.blend_rate;
  run_paint.colour_identity = p.colour_identity;
  run_paint.shortcuts = p.blend.src_over_shortcuts;
  const int32_t run0 = runs ? static_cast<int32_t>(std::clamp<int64_t>(p.src.x0 + tx, p.dest.x0, p.dest.x1)) : 0;
  const int32_t run1 = runs ? static_cast<int32_t>(std::clamp<int64_t>(p.src.x1 + tx, run0, p.dest.x1)) : 0;
  for (int32_t y = p.dest.y0; y < p.dest.y1; ++y) {
    const int64_t sy = y - ty;
    if (integer && (sy < p.src.y0 || sy >= p.src.y1)) continue;
    if (runs) {
      const auto& f = texture::kByteToFloat;
      // A prefix of the run (or all of it) blended whole, the rest pixel by pixel.
      const uint8_t* source_row = source.row(static_cast<int32_t>(sy));
      const int32_t done = static_cast<int32_t>(blend_run(kind, target.row(y) + static_cast<std::size_t>(run0) * 4,
                                                          source_row + (run0 - tx) * 4, run1 - run0, run_paint));
      const int32_t rest0 = run0 + done;
      const uint8_t* t8 = source_row + (rest0 - tx) * 4;
      const int32_t len = run1 - rest0;
      if (len <= 0) continue;
      bool all_blend = true;
      for (int32_t i = 0; i < len; ++i, t8 += 4) {
        const Rgba c{clamp01((f[t8[0]] + q.add[0]) * q.multiply[0]), clamp01((f[t8[1]] + q.add[1]) * q.multiply[1]),
                     clamp01((f[t8[2]] + q.add[2]) * q.multiply[2]), clamp01(f[t8[3]] * q.blend_rate)};
        PixelStep st = PixelStep::Blend;
        if (p.blend.src_over_shortcuts) {
          if (c[3] == 0.0f)
            st = PixelStep::ClearAlpha;
          else if (c[3] == 1.0f && p.colour_identity)
            st = PixelStep::Copy;
        }
        all_blend = all_blend && st == PixelStep::Blend;
        s[static_cast<std::size_t>(i)] = c;
        step[static_cast<std::size_t>(i)] = st;
      }
      blend(target.row(y), rest0, s.data(), all_blend ? nullptr : step.data(), len, source_row, tx);
      continue;
    }
    const float py = static_cast<float>(y) + 0.5f;
    for (int32_t i = 0; i < width; ++i) {
      const int32_t x = p.dest.x0 + i;
      const float px = static_cast<float>(x) + 0.5f;
      step[static_cast<std::size_t>(i)] = PixelStep::Skip;
      Rgba t;
      if (integer) {
        const int64_t sx = x - tx;
        if (sx < p.src.x0 || sx >= p.src.x1) continue;
        t = texture::pixel_clamped(source, static_cast<int32_t>(sx), static_cast<int32_t>(sy));
      } else {
        const float w = n[2] * px + n[5] * py + n[8];
        if (!(std::fabs(w) >= 1e-6f)) continue;
        const float u = (n[0] * px + n[3] * py + n[6]) / w, v = (n[1] * px + n[4] * py + n[7]) / w;
        // Written so that a NaN coordinate is outside too.
        if (!(u >= 0.0f && v >= 0.0f && u < 1.0f && v < 1.0f)) continue;
        if (!(u >= u0 && v >= v0 && u < u1 && v < v1)) continue;
        t = texture::sample_bilinear(source, u, v);
      }
      float k = 1.0f;
      if (p.clipper) {
        const Mat4& e = p.clipper->inverse;
        const float cu = e[0] * px + e[4] * py + e[12], cv = e[1] * px + e[5] * py + e[13];
        if (!(cu >= 0.0f && cv >= 0.0f && cu < 1.0f && cv < 1.0f)) continue;
        k = texture::sample_bilinear(*p.clipper->texture, cu, cv)[3];
      }
      const Rgba c{clamp01((t[0] + q.add[0]) * q.multiply[0]), clamp01((t[1] + q.add[1]) * q.multiply[1]),
                   clamp01((t[2] + q.add[2]) * q.multiply[2]), clamp01((t[3] * q.blend_rate) * k)};
      PixelStep st = PixelStep::Blend;
      if (p.blend.src_over_shortcuts) {
        if (c[3] == 0.0f)
          st = PixelStep::ClearAlpha;
        else if (c[3] == 1.0f && p.colour_identity && integer)
          st = PixelStep::Copy;
      }
      s[static_cast<std::size_t>(i)] = c;
      step[static_cast<std::size_t>(i)] = st;
    }
    const uint8_t* copy_row = integer ? source.row(static_cast<int32_t>(sy)) : nullptr;
    blend(target.row(y), p.dest.x0, s.data(), step.data(), width, copy_row, tx);
  }
}

}  // namespace

CpuBlend select_blend(QuadBlend b) {
  CpuBlend c;
  c.state = kOver;
  uint32_t kind = 0;  // the integer filter the blend amounts to
  if (b.form == QuadBlend::Form::Filter) {
    kind = b.value <= 3 ? b.value : 0;
  } else {
    switch (b.value) {
      case 3: kind = 2; break;
      case 4: kind = 3; break;
      case 8: kind = 1; break;
      case 0:
      case 1:
      case 2: kind = 0; break;
      default:
        // Alpha (11) and the numbers past hardlight blend as source-over, but
        // through the general path alone: the fast paths part from it by a
        // step on scaled placements and keep an rgb_storage target's alpha.
        c.fast_eligible = false;
        switch (b.value) {
          case 5: c.state = make_state(F::One, F::One, F::Zero, F::One, BlendEquation::Max); break;
          case 6: c.state = make_state(F::One, F::One, F::Zero, F::One, BlendEquation::Min); break;
          case 9: c.state = make_state(F::SrcAlpha, F::One, F::Zero, F::One, BlendEquation::ReverseSubtract); break;
          case 12:
            c.state = make_state(F::Zero, F::OneMinusSrcAlpha, F::Zero, F::OneMinusSrcAlpha, BlendEquation::Add);
            break;
          default: break;
        }
        return c;
    }
  }
  c.draw_filter = kind;
  switch (kind) {
    case 1: c.state = kAdd; break;
    case 2: c.state = kMultiply; break;
    case 3: c.state = kScreen; break;
    default: c.src_over_shortcuts = true; break;
  }
  c.filter_mode = kind != 0;
  return c;
}

std::optional<PixelRect> screen_bounds(const Mat4& m, int32_t width, int32_t height) {
  float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto& c : corners) {
    const float u = c[0], v = c[1];
    const float w = m[3] * u + m[7] * v + m[15];
    if (!(std::fabs(w) > 0.000001f)) continue;
    const float x = (m[0] * u + m[4] * v + m[12]) / w, y = (m[1] * u + m[5] * v + m[13]) / w;
    // fmin and fmax pass over a NaN operand.
    min_x = std::fmin(min_x, x), max_x = std::fmax(max_x, x);
    min_y = std::fmin(min_y, y), max_y = std::fmax(max_y, y);
  }
  if (!std::isfinite(min_x) || !std::isfinite(min_y)) return std::nullopt;
  const PixelRect r{std::max(core::saturating_i32(std::floor(min_x)), 0),
                    std::max(core::saturating_i32(std::floor(min_y)), 0),
                    std::min(core::saturating_i32(std::ceil(max_x)), width),
                    std::min(core::saturating_i32(std::ceil(max_y)), height)};
  if (r.empty()) return std::nullopt;
  return r;
}

std::optional<std::pair<int32_t, int32_t>> whole_pixel_offset(const Mat4& m, int32_t w, int32_t h) {
  const float rx = std::round(m[12]), ry = std::round(m[13]);
  const bool whole = std::fabs(m[0] - static_cast<float>(w)) < 0.001f && std::fabs(m[1]) < 1e-4f &&
                     std::fabs(m[5] - static_cast<float>(h)) < 0.001f && std::fabs(m[4]) < 1e-4f &&
                     std::fabs(m[3]) < 1e-6f && std::fabs(m[7]) < 1e-6f && std::fabs(m[15] - 1.0f) < 1e-6f &&
                     std::fabs(m[12] - rx) < 0.001f && std::fabs(m[12]) < 1e7f && std::fabs(m[13]) < 1e7f &&
                     std::fabs(m[13] - ry) < 0.001f;
  if (!whole) return std::nullopt;
  return std::pair{core::saturating_i32(rx), core::saturating_i32(ry)};
}

std::optional<std::array<float, 9>> invert_placement(const Mat4& m) {
  // Rows (a, b, c), (d, e, f), (g, h, i) of the projective matrix.
  const float a = m[0], b = m[4], c = m[12];
  const float d = m[1], e = m[5], f = m[13];
  const float g = m[3], h = m[7], i = m[15];
  const float det = c * (d * h - g * e) + f * (g * b - a * h) + i * (a * e - d * b);
  if (!(std::fabs(det) >= 1e-8f)) return std::nullopt;
  // The adjugate divided by det, column-major: N00, N10, N20, N01, N11, N21, N02, N12, N22.
  return std::array<float, 9>{(e * i - f * h) / det, (f * g - d * i) / det, (d * h - e * g) / det,
                              (c * h - b * i) / det, (a * i - c * g) / det, (b * g - a * h) / det,
                              (b * f - c * e) / det, (c * d - a * f) / det, (a * e - b * d) / det};
}

QuadPath draw_quad_cpu(Texture& target, const Texture& source, const Quad& q, const PartClipper* clipper,
                       const std::optional<PixelRect>& clip, WorkerPool* pool) {
  // A source a GL draw changed is read from its GPU copy.
  if (source.gpu_dirty) {
    if (std::optional<Texture> fresh = texture::newer_from_gpu(source))
      return draw_quad_cpu(target, *fresh, q, clipper, clip, pool);
  }
  const std::optional<Plan> p = plan(target, source, q, clipper, clip);
  if (!p) return QuadPath::None;
  QuadPath path = QuadPath::General;
  if (p->blend.fast_eligible) {
    if (q.blend_rate <= 0.0f && (p->blend.filter_mode || target.rgb_storage)) return QuadPath::None;
    const QuadPaint paint = paint_of(q, *p);
    const auto& n = p->n;
    if (p->offset && !p->clipper) {
      blit_translated(target, source, p->offset->first, p->offset->second, p->dest, p->src, paint);
      path = QuadPath::Blit;
    } else if (p->offset && p->clipper->kind == ClipperKind::Offset) {
      blit_translated_masked(target, source, p->offset->first, p->offset->second, p->dest, p->src, paint,
                             *p->clipper->texture, p->clipper->offset_x, p->clipper->offset_y);
      path = QuadPath::MaskedBlit;
    } else if (std::fabs(n[2]) < 1e-6f && std::fabs(n[5]) < 1e-6f && std::fabs(n[8] - 1.0f) < 1e-6f &&
               (!p->clipper || affine_inverse(p->clipper->inverse))) {
      const float W = static_cast<float>(source.width), H = static_cast<float>(source.height);
      AffineDraw draw;
      draw.source = &source;
      draw.n = n;
      draw.dest = p->dest;
      draw.uv = {std::max(static_cast<float>(p->src.x0) / W, 0.0f), std::max(static_cast<float>(p->src.y0) / H, 0.0f),
                 std::min(static_cast<float>(p->src.x1) / W, 1.0f), std::min(static_cast<float>(p->src.y1) / H, 1.0f)};
      draw.paint = paint;
      draw_affine(target, draw, p->clipper, pool);
      path = QuadPath::Affine;
    }
  }
  if (path == QuadPath::General) general_path(target, source, q, *p);
  mark_drawn(target);
  return path;
}

QuadPath draw_quad_general(Texture& target, const Texture& source, const Quad& q, const PartClipper* clipper,
                           const std::optional<PixelRect>& clip) {
  const std::optional<Plan> p = plan(target, source, q, clipper, clip);
  if (!p) return QuadPath::None;
  general_path(target, source, q, *p);
  mark_drawn(target);
  return QuadPath::General;
}

}  // namespace gfx::quad
