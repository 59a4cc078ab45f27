// The affine and perspective rasteriser, its rotate-and-zoom settings, the
// perspective turns and the textured triangles of deformed drawing.
#include "gfx/affine.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/numeric.h"
#include "gfx/draw_area.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VEXLON_AFFINE_X86 1
#endif

namespace gfx {

namespace mat4 {

Mat4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[col * 4 + k];
      r[col * 4 + row] = s;
    }
  }
  return r;
}

Mat4 translate(float x, float y, float z) {
  Mat4 m = identity();
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

Mat4 scale(float x, float y, float z) {
  Mat4 m = identity();
  m[0] = x;
  m[5] = y;
  m[10] = z;
  return m;
}

Mat4 rotate_z(float radians) {
  Mat4 m = identity();
  const float c = std::cos(radians), s = std::sin(radians);
  m[0] = c;
  m[1] = s;
  m[4] = -s;
  m[5] = c;
  return m;
}

Mat4 pixel_view(int32_t width, int32_t height) {
  Mat4 m = identity();
  m[0] = 2.0f / static_cast<float>(width);
  m[5] = 2.0f / static_cast<float>(height);
  m[12] = -1;
  m[13] = -1;
  m[14] = -1;
  return m;
}

}  // namespace mat4

namespace draw {

namespace {

using F = BlendFactor;

// Degrees to radians with the factor the scripts' angles were made against.
constexpr float kDegree = 0.017453292f;
// Zooms and scales below this draw nothing: the transform has no inverse.
constexpr float kMinScale = 0.000001f;

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The frame composer's and the transitions' blend (colour over by the source
// alpha, alpha replaced) with the operations of the blend stage in the same
// order, so the bytes are the same without its general dispatch.
constexpr BlendState kOverCopyAlpha = gfx::blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero);
void store_over_copy_alpha(uint8_t* p, const Rgba& f) {
  const float sa = clamp01(f[3]);
  const float inv = 1.0f - sa;
  for (int c = 0; c < 3; ++c) p[c] = to_byte(clamp01(clamp01(f[c]) * sa + texture::kByteToFloat[p[c]] * inv));
  p[3] = to_byte(clamp01(sa * 1.0f + texture::kByteToFloat[p[3]] * 0.0f));
}

void store(uint8_t* p, const Rgba& f, const BlendState& blend) {
  const Rgba d{texture::kByteToFloat[p[0]], texture::kByteToFloat[p[1]], texture::kByteToFloat[p[2]],
               texture::kByteToFloat[p[3]]};
  const Rgba out = apply_blend(f, d, blend);
  for (int c = 0; c < 4; ++c) p[c] = to_byte(out[c]);
}

// Destination columns [c0, c1) and rows [r0, r1) that can hold pixels of the
// transformed unit square: its corners' bounding box with a margin of two
// pixels for rounding, or the whole destination when a corner lies at or
// behind the eye.
struct Box {
  int32_t c0, c1, r0, r1;
};
Box square_bounds(const Mat4& p, int32_t w, int32_t h) {
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (int i = 0; i < 4; ++i) {
    const float u = static_cast<float>(i & 1), v = static_cast<float>(i >> 1);
    const float cw = p[3] * u + p[7] * v + p[15];
    if (!(cw > 0)) return {0, w, 0, h};
    const float x = ((p[0] * u + p[4] * v + p[12]) / cw + 1) * 0.5f * static_cast<float>(w) - 0.5f;
    const float y = ((p[1] * u + p[5] * v + p[13]) / cw + 1) * 0.5f * static_cast<float>(h) - 0.5f;
    min_x = i == 0 ? x : std::min(min_x, x);
    max_x = i == 0 ? x : std::max(max_x, x);
    min_y = i == 0 ? y : std::min(min_y, y);
    max_y = i == 0 ? y : std::max(max_y, y);
  }
  const auto clampi = [](float v, int32_t hi) {
    return static_cast<int32_t>(std::clamp<int64_t>(core::saturating_i64(v), 0, hi));
  };
  return {clampi(std::floor(min_x) - 2, w), clampi(std::ceil(max_x) + 3, w), clampi(std::floor(min_y) - 2, h),
          clampi(std::ceil(max_y) + 3, h)};
}

// Destination columns per strip: a multiple of the vector width whose source
// footprint over a few rows fits the first-level cache.
constexpr int32_t kStripWidth = 64;

// What every row of one blit_affine call shares.
struct AffineSetup {
  float c0x, c0y, c0w, c1x, c1y, c1w, c3x, c3y, c3w;
  float fw, fh, sw, sh;
  std::array<float, 2> lo, hi;
  bool opaque;
  bool over;
  BlendState blend;
  const Texture* src;
  Texture* dst;
};

// The per-pixel solve as written: the reference every other form matches.
void affine_row_scalar(const AffineSetup& s, int32_t r, int32_t c0, int32_t c1) {
  const float y = (static_cast<float>(r) + 0.5f) / s.fh * 2.0f - 1.0f;
  const float a10 = s.c0y - y * s.c0w, a11 = s.c1y - y * s.c1w, b1 = y * s.c3w - s.c3y;
  uint8_t* row = s.dst->row(r);
  for (int32_t c = c0; c < c1; ++c) {
    const float x = (static_cast<float>(c) + 0.5f) / s.fw * 2.0f - 1.0f;
    const float a00 = s.c0x - x * s.c0w, a01 = s.c1x - x * s.c1w, b0 = x * s.c3w - s.c3x;
    const float det = a11 * a00 - a10 * a01;
    if (!(std::fabs(det) >= 1e-8f)) continue;
    const float u = (b0 * a11 - a01 * b1) / det;
    const float v = (a00 * b1 - b0 * a10) / det;
    if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) continue;
    if (!(s.c0w * u + s.c1w * v + s.c3w > 0)) continue;
    const float px = u * s.sw, py = v * s.sh;
    Rgba f{0, 0, 0, 0};
    if (s.lo[0] <= px && px < s.hi[0] && s.lo[1] <= py && py < s.hi[1]) {
      f = texture::sample_bilinear(*s.src, u, v);
      if (s.opaque) f[3] = 1.0f;
    }
    if (s.over)
      store_over_copy_alpha(row + static_cast<std::size_t>(c) * 4, f);
    else
      store(row + static_cast<std::size_t>(c) * 4, f, s.blend);
  }
}

#if VEXLON_AFFINE_X86

// Eight pixels side by side. Every float operation is the scalar form's, in
// its order and without fused multiply-adds, on lanes of the same IEEE
// single precision: each lane computes the same bits. Branches become lane
// masks, and the pixels that fail them are neither sampled nor stored.
#define VEXLON_AVX2 __attribute__((target("avx2")))

VEXLON_AVX2 inline __m256 clamp01_8(__m256 v) {
  // max(v, 0) answers 0 for NaN like the scalar v > 0 ? ... : 0; then min(., 1).
  return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

VEXLON_AVX2 inline __m256i to_bytes8(__m256 v) {
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(clamp01_8(v), _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

// Channel k of eight packed pixels as c / 255 (the byte table's values: the
// division is correctly rounded in every lane).
VEXLON_AVX2 inline __m256 channel8(__m256i px, int k) {
  const __m256i b = _mm256_and_si256(_mm256_srli_epi32(px, 8 * k), _mm256_set1_epi32(0xFF));
  return _mm256_div_ps(_mm256_cvtepi32_ps(b), _mm256_set1_ps(255.0f));
}

// Eight pixels by index. Plain loads: the hardware gather waits for all
// eight before anything that uses one can start.
VEXLON_AVX2 inline __m256i fetch8(const int* texels, __m256i index) {
  alignas(32) int32_t i[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(i), index);
  return _mm256_setr_epi32(texels[i[0]], texels[i[1]], texels[i[2]], texels[i[3]], texels[i[4]], texels[i[5]],
                           texels[i[6]], texels[i[7]]);
}

// One axis of the bilinear sample: the clamped first pixel, the clamped
// second pixel and the weight of the second.
struct Axis8 {
  __m256i i0, i1;
  __m256 f;
};
VEXLON_AVX2 inline Axis8 axis8(__m256 u, float size, int32_t count) {
  const __m256 p = _mm256_sub_ps(_mm256_mul_ps(clamp01_8(u), _mm256_set1_ps(size)), _mm256_set1_ps(0.5f));
  const __m256 fl = _mm256_floor_ps(p);
  const __m256i i = _mm256_cvtps_epi32(fl);
  const __m256i zero = _mm256_setzero_si256(), last = _mm256_set1_epi32(count - 1);
  const __m256i i1 = _mm256_add_epi32(i, _mm256_set1_epi32(1));
  return {_mm256_min_epi32(_mm256_max_epi32(i, zero), last), _mm256_min_epi32(_mm256_max_epi32(i1, zero), last),
          _mm256_sub_ps(p, fl)};
}

VEXLON_AVX2 void affine_row_avx2(const AffineSetup& s, int32_t r, int32_t c0, int32_t c1) {
  const float yf = (static_cast<float>(r) + 0.5f) / s.fh * 2.0f - 1.0f;
  const __m256 a10 = _mm256_set1_ps(s.c0y - yf * s.c0w), a11 = _mm256_set1_ps(s.c1y - yf * s.c1w);
  const __m256 b1 = _mm256_set1_ps(yf * s.c3w - s.c3y);
  const __m256 c0x = _mm256_set1_ps(s.c0x), c0w = _mm256_set1_ps(s.c0w), c1x = _mm256_set1_ps(s.c1x);
  const __m256 c1w = _mm256_set1_ps(s.c1w), c3x = _mm256_set1_ps(s.c3x), c3w = _mm256_set1_ps(s.c3w);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
  const __m256 fw = _mm256_set1_ps(s.fw), two = _mm256_set1_ps(2.0f);
  const __m256 sign = _mm256_set1_ps(-0.0f), min_det = _mm256_set1_ps(1e-8f);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const int32_t src_w = s.src->width, src_h = s.src->height;
  const auto* texels = reinterpret_cast<const int*>(s.src->pixels.data());
  uint8_t* row = s.dst->row(r);
  for (int32_t c = c0; c < c1; c += 8) {
    const __m256i col = _mm256_add_epi32(_mm256_set1_epi32(c), lanes);
    const __m256 x =
        _mm256_sub_ps(_mm256_mul_ps(_mm256_div_ps(_mm256_add_ps(_mm256_cvtepi32_ps(col), half), fw), two), one);
    const __m256 a00 = _mm256_sub_ps(c0x, _mm256_mul_ps(x, c0w));
    const __m256 a01 = _mm256_sub_ps(c1x, _mm256_mul_ps(x, c1w));
    const __m256 b0 = _mm256_sub_ps(_mm256_mul_ps(x, c3w), c3x);
    const __m256 det = _mm256_sub_ps(_mm256_mul_ps(a11, a00), _mm256_mul_ps(a10, a01));
    __m256 ok = _mm256_cmp_ps(_mm256_andnot_ps(sign, det), min_det, _CMP_GE_OQ);
    const __m256 u = _mm256_div_ps(_mm256_sub_ps(_mm256_mul_ps(b0, a11), _mm256_mul_ps(a01, b1)), det);
    const __m256 v = _mm256_div_ps(_mm256_sub_ps(_mm256_mul_ps(a00, b1), _mm256_mul_ps(b0, a10)), det);
    ok = _mm256_and_ps(ok, _mm256_and_ps(_mm256_cmp_ps(u, zero, _CMP_GE_OQ), _mm256_cmp_ps(u, one, _CMP_LE_OQ)));
    ok = _mm256_and_ps(ok, _mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_GE_OQ), _mm256_cmp_ps(v, one, _CMP_LE_OQ)));
    const __m256 w = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c0w, u), _mm256_mul_ps(c1w, v)), c3w);
    ok = _mm256_and_ps(ok, _mm256_cmp_ps(w, zero, _CMP_GT_OQ));
    ok = _mm256_and_ps(ok, _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(c1), col)));
    if (_mm256_movemask_ps(ok) == 0) continue;

    const __m256 px = _mm256_mul_ps(u, _mm256_set1_ps(s.sw)), py = _mm256_mul_ps(v, _mm256_set1_ps(s.sh));
    __m256 in_box = _mm256_and_ps(_mm256_cmp_ps(_mm256_set1_ps(s.lo[0]), px, _CMP_LE_OQ),
                                  _mm256_cmp_ps(px, _mm256_set1_ps(s.hi[0]), _CMP_LT_OQ));
    in_box = _mm256_and_ps(in_box, _mm256_and_ps(_mm256_cmp_ps(_mm256_set1_ps(s.lo[1]), py, _CMP_LE_OQ),
                                                 _mm256_cmp_ps(py, _mm256_set1_ps(s.hi[1]), _CMP_LT_OQ)));
    const Axis8 ax = axis8(u, s.sw, src_w), ay = axis8(v, s.sh, src_h);
    const __m256i row0 = _mm256_mullo_epi32(ay.i0, _mm256_set1_epi32(src_w));
    const __m256i row1 = _mm256_mullo_epi32(ay.i1, _mm256_set1_epi32(src_w));
    const __m256i t00 = fetch8(texels, _mm256_add_epi32(row0, ax.i0));
    const __m256i t10 = fetch8(texels, _mm256_add_epi32(row0, ax.i1));
    const __m256i t01 = fetch8(texels, _mm256_add_epi32(row1, ax.i0));
    const __m256i t11 = fetch8(texels, _mm256_add_epi32(row1, ax.i1));
    const __m256 gx = _mm256_sub_ps(one, ax.f), gy = _mm256_sub_ps(one, ay.f);
    const __m256 w00 = _mm256_mul_ps(gx, gy), w10 = _mm256_mul_ps(ax.f, gy);
    const __m256 w01 = _mm256_mul_ps(gx, ay.f), w11 = _mm256_mul_ps(ax.f, ay.f);
    __m256 f[4];
    for (int k = 0; k < 4; ++k) {
      const __m256 sum = _mm256_add_ps(
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(channel8(t00, k), w00), _mm256_mul_ps(channel8(t10, k), w10)),
                        _mm256_mul_ps(channel8(t01, k), w01)),
          _mm256_mul_ps(channel8(t11, k), w11));
      f[k] = _mm256_and_ps(sum, in_box);
    }
    if (s.opaque) f[3] = _mm256_blendv_ps(f[3], one, in_box);

    uint8_t* out = row + static_cast<std::size_t>(c) * 4;
    const __m256i store_mask = _mm256_castps_si256(ok);
    if (s.over) {
      const __m256i d = _mm256_maskload_epi32(reinterpret_cast<const int*>(out), store_mask);
      const __m256 sa = clamp01_8(f[3]);
      const __m256 inv = _mm256_sub_ps(one, sa);
      __m256i packed =
          _mm256_slli_epi32(to_bytes8(_mm256_add_ps(_mm256_mul_ps(sa, one), _mm256_mul_ps(channel8(d, 3), zero))), 24);
      for (int k = 0; k < 3; ++k) {
        const __m256 mixed = _mm256_add_ps(_mm256_mul_ps(clamp01_8(f[k]), sa), _mm256_mul_ps(channel8(d, k), inv));
        packed = _mm256_or_si256(packed, _mm256_slli_epi32(to_bytes8(mixed), 8 * k));
      }
      _mm256_maskstore_epi32(reinterpret_cast<int*>(out), store_mask, packed);
    } else {
      alignas(32) float lanes_f[4][8];
      for (int k = 0; k < 4; ++k) _mm256_store_ps(lanes_f[k], f[k]);
      const int mask = _mm256_movemask_ps(ok);
      for (int i = 0; i < 8; ++i)
        if (mask & (1 << i)) store(out + i * 4, {lanes_f[0][i], lanes_f[1][i], lanes_f[2][i], lanes_f[3][i]}, s.blend);
    }
  }
}

#undef VEXLON_AVX2

// Asked once: the answer holds for the life of the process and every game in
// it. The CPU model is read here first because this runs among the static
// initialisers, possibly before the runtime's own has filled it in.
const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

#endif

using AffineRow = void (*)(const AffineSetup&, int32_t, int32_t, int32_t);

AffineRow row_form(AffineForm form) {
#if VEXLON_AFFINE_X86
  if (form == AffineForm::Avx2 && kHasAvx2) return affine_row_avx2;
#endif
  (void)form;
  return affine_row_scalar;
}

}  // namespace

std::span<const AffineForm> affine_forms() {
  static constexpr AffineForm kScalarOnly[] = {AffineForm::Scalar};
#if VEXLON_AFFINE_X86
  static constexpr AffineForm kBoth[] = {AffineForm::Scalar, AffineForm::Avx2};
  if (kHasAvx2) return kBoth;
#endif
  return kScalarOnly;
}

void blit_affine(Texture& dst, const Texture& src, const Mat4& model, const Mat4& view, std::array<float, 2> lo,
                 std::array<float, 2> hi, ShaderKind kind, const BlendState& blend_state) {
  blit_affine(dst, src, model, view, lo, hi, kind, blend_state, affine_forms().back());
}

void blit_affine(Texture& dst, const Texture& src, const Mat4& model, const Mat4& view, std::array<float, 2> lo,
                 std::array<float, 2> hi, ShaderKind kind, const BlendState& blend_state, AffineForm form) {
  if (dst.empty() || src.empty()) return;
  // A source a GL draw changed is read from its GPU copy; the destination's
  // newer GPU pixels come back before they are drawn over.
  if (src.gpu_dirty) {
    if (std::optional<Texture> fresh = texture::newer_from_gpu(src))
      return blit_affine(dst, *fresh, model, view, lo, hi, kind, blend_state, form);
  }
  if (!texture::begin_write(dst)) return;
  const BlendState blend = area::for_target(dst, blend_state);
  const Mat4 p = mat4::multiply(view, model);
  // Columns 0, 1 and 3 (the source square has z = 0): x, y and w of each.
  const AffineSetup s{p[0],
                      p[1],
                      p[3],
                      p[4],
                      p[5],
                      p[7],
                      p[12],
                      p[13],
                      p[15],
                      static_cast<float>(dst.width),
                      static_cast<float>(dst.height),
                      static_cast<float>(src.width),
                      static_cast<float>(src.height),
                      lo,
                      hi,
                      kind == ShaderKind::ClipBoxOpaque,
                      blend == kOverCopyAlpha,
                      blend,
                      &src,
                      &dst};
  const Box box = square_bounds(p, dst.width, dst.height);
  const AffineRow row = row_form(form);
  // Column strips, each walked top to bottom: the source pixels one strip
  // reads stay in the cache from one row to the next, where whole rows of a
  // turned picture would sweep the source across it. Every pixel is solved
  // on its own, so the order changes no byte.
  for (int32_t c = box.c0; c < box.c1; c += kStripWidth) {
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{c} + kStripWidth, box.c1));
    for (int32_t r = box.r0; r < box.r1; ++r) row(s, r, c, end);
  }
  dst.pixels.dirty = true;
}

void clear_alpha(Texture& dst) {
  draw::blit(dst, {0, 0, dst.width, dst.height}, nullptr, {0, 0, dst.width, dst.height}, false, false,
             ShaderKind::Solid, {}, gfx::blend::make(F::Zero, F::One, F::One, F::Zero));
}

namespace {

// T(x, y) · S(zx, zy) · R(-angle) · T(-cx, -cy) · S(source size).
Mat4 rot_zoom_model(const Texture& src, float x, float y, float zx, float zy, float angle, float cx, float cy) {
  using namespace mat4;
  Mat4 m = multiply(translate(x, y), scale(zx, zy));
  m = multiply(m, rotate_z(angle * -kDegree));
  m = multiply(m, translate(-cx, -cy));
  return multiply(m, scale(static_cast<float>(src.width), static_cast<float>(src.height)));
}

}  // namespace

void copy_rotate_zoom(Texture& dst, const Texture& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, float x,
                      float y, float cx, float cy, float angle, float scale_x, float scale_y, const BlendState& blend) {
  if (!(std::fabs(scale_x) >= kMinScale) || !(std::fabs(scale_y) >= kMinScale) || sw <= 0 || sh <= 0) return;
  if (dst.empty()) return;
  const float lx = static_cast<float>(sx), ly = static_cast<float>(sy);
  blit_affine(dst, src, rot_zoom_model(src, x, y, scale_x, scale_y, angle, cx, cy),
              mat4::pixel_view(dst.width, dst.height), {lx, ly},
              {static_cast<float>(int64_t{sx} + sw), static_cast<float>(int64_t{sy} + sh)}, ShaderKind::ClipBox, blend);
}

void copy_rot_zoom2_bilinear(Texture& dst, const Texture& src, float x, float y, float cx, float cy, float angle,
                             float zoom) {
  clear_alpha(dst);
  if (!(std::fabs(zoom) >= kMinScale) || dst.empty()) return;
  blit_affine(dst, src, rot_zoom_model(src, x, y, zoom, zoom, angle, cx, cy), mat4::pixel_view(dst.width, dst.height),
              {0, 0}, {static_cast<float>(src.width), static_cast<float>(src.height)}, ShaderKind::ClipBox,
              gfx::blend::make(F::One, F::Zero, F::One, F::Zero));
}

void rot_zoom_about_center(Texture& dst, const Texture& src, int32_t sx, int32_t sy, int32_t w, int32_t h, float angle,
                           float zoom, ShaderKind kind, const BlendState& blend) {
  const int64_t w2 = std::min<int64_t>(int64_t{src.width} - sx, w);
  const int64_t h2 = std::min<int64_t>(int64_t{src.height} - sy, h);
  if (!(std::fabs(zoom) >= kMinScale) || w2 <= 0 || h2 <= 0 || dst.empty()) return;
  const float cx = static_cast<float>(sx) + static_cast<float>(w2) / 2.0f;
  const float cy = static_cast<float>(sy) + static_cast<float>(h2) / 2.0f;
  const Mat4 model = rot_zoom_model(src, static_cast<float>(dst.width) / 2.0f, static_cast<float>(dst.height) / 2.0f,
                                    zoom, zoom, angle, cx, cy);
  blit_affine(dst, src, model, mat4::pixel_view(dst.width, dst.height),
              {static_cast<float>(sx), static_cast<float>(sy)},
              {static_cast<float>(sx + w2), static_cast<float>(sy + h2)}, kind, blend);
}

void copy_rot_zoom(Texture& dst, const Texture& src, int32_t sx, int32_t sy, int32_t w, int32_t h, float angle,
                   float zoom) {
  clear_alpha(dst);
  rot_zoom_about_center(dst, src, sx, sy, w, h, angle, zoom, ShaderKind::ClipBoxOpaque, kOverCopyAlpha);
}

void copy_rot_zoom_amap(Texture& dst, const Texture& src, int32_t sx, int32_t sy, int32_t w, int32_t h, float angle,
                        float zoom) {
  clear_alpha(dst);
  rot_zoom_about_center(dst, src, sx, sy, w, h, angle, zoom, ShaderKind::ClipBox,
                        gfx::blend::make(F::Zero, F::One, F::One, F::Zero));
}

void copy_rot_zoom_use_amap(Texture& dst, const Texture& src, int32_t sx, int32_t sy, int32_t w, int32_t h, float angle,
                            float zoom) {
  rot_zoom_about_center(dst, src, sx, sy, w, h, angle, zoom, ShaderKind::ClipBox, kOverCopyAlpha);
}

namespace {

// A perspective view of a W x H destination with the eye at distance d in
// front of its centre: the model point (X, Y, Z) lands on the pixel
// (W / 2 + X d / (d - Z), H / 2 + Y d / (d - Z)) with w = d - Z.
Mat4 perspective_view(int32_t width, int32_t height, float d) {
  Mat4 m{};
  m[0] = 2.0f * d / static_cast<float>(width);
  m[5] = 2.0f * d / static_cast<float>(height);
  m[11] = -1;
  m[15] = d;
  return m;
}

float wrap_degrees(float a) {
  float r = std::fmod(a, 360.0f);
  if (r < 0) r += 360.0f;
  return r;
}

// The half-height tangents of the two fields of view: 22.5 and 45 degrees.
constexpr float kTanHalfFovX = 0.19891237f;
constexpr float kTanHalfFovY = 0.41421357f;

void perspective_turn(Texture& dst, const Texture& front, const Texture& back, int32_t sx, int32_t sy, int32_t w,
                      int32_t h, float zoom, ShaderKind kind, bool about_x, float rotation_degrees, float side) {
  const bool show_back = side > 90.0f && side <= 270.0f;
  const Texture& tex = show_back ? back : front;
  const float tw = static_cast<float>(tex.width) * zoom, th = static_cast<float>(tex.height) * zoom;
  const float rad = rotation_degrees * kDegree, c = std::cos(rad), s = std::sin(rad);
  Mat4 rot = mat4::identity();
  Mat4 size;
  if (about_x) {
    rot[5] = c;
    rot[6] = s;
    rot[9] = -s;
    rot[10] = c;
    size = mat4::scale(tw, show_back ? -th : th, 1);
  } else {
    rot[0] = c;
    rot[2] = -s;
    rot[8] = s;
    rot[10] = c;
    size = mat4::scale(show_back ? -tw : tw, th, 1);
  }
  const Mat4 model = mat4::multiply(mat4::multiply(rot, size), mat4::translate(-0.5f, -0.5f, 0));
  const float d = (static_cast<float>(dst.height) / 2.0f) / (about_x ? kTanHalfFovX : kTanHalfFovY);
  blit_affine(dst, tex, model, perspective_view(dst.width, dst.height, d),
              {static_cast<float>(sx), static_cast<float>(sy)},
              {static_cast<float>(int64_t{sx} + w), static_cast<float>(int64_t{sy} + h)}, kind, kOverCopyAlpha);
}

}  // namespace

void rotate_x_perspective(Texture& dst, const Texture& front, const Texture& back, int32_t sx, int32_t sy, int32_t w,
                          int32_t h, float angle, float zoom, ShaderKind kind) {
  clear_alpha(dst);
  if (!(std::fabs(zoom) >= kMinScale) || dst.empty()) return;
  const float a = wrap_degrees(360.0f - angle);
  perspective_turn(dst, front, back, sx, sy, w, h, zoom, kind, true, a, a);
}

void rotate_y_perspective(Texture& dst, const Texture& front, const Texture& back, int32_t sx, int32_t sy, int32_t w,
                          int32_t h, float angle, float zoom, ShaderKind kind) {
  clear_alpha(dst);
  if (!(std::fabs(zoom) >= kMinScale) || dst.empty()) return;
  perspective_turn(dst, front, back, sx, sy, w, h, zoom, kind, false, angle, wrap_degrees(angle));
}

void copy_rotate_x(Texture& dst, const Texture& front, const Texture& back, int32_t sx, int32_t sy, int32_t w,
                   int32_t h, float angle, float zoom) {
  rotate_x_perspective(dst, front, back, sx, sy, w, h, angle, zoom, ShaderKind::ClipBoxOpaque);
}
void copy_rotate_y(Texture& dst, const Texture& front, const Texture& back, int32_t sx, int32_t sy, int32_t w,
                   int32_t h, float angle, float zoom) {
  rotate_y_perspective(dst, front, back, sx, sy, w, h, angle, zoom, ShaderKind::ClipBoxOpaque);
}
void copy_rotate_x_use_amap(Texture& dst, const Texture& front, const Texture& back, int32_t sx, int32_t sy, int32_t w,
                            int32_t h, float angle, float zoom) {
  rotate_x_perspective(dst, front, back, sx, sy, w, h, angle, zoom, ShaderKind::ClipBox);
}
void copy_rotate_y_use_amap(Texture& dst, const Texture& front, const Texture& back, int32_t sx, int32_t sy, int32_t w,
                            int32_t h, float angle, float zoom) {
  rotate_y_perspective(dst, front, back, sx, sy, w, h, angle, zoom, ShaderKind::ClipBox);
}

namespace {

// Screen positions in 1/256 pixel. Pixel centres are exact on this grid, so
// the edge functions are exact integers and an edge shared by two triangles
// gives the same zero in both. 2^40 units (4 billion pixels) bounds every
// product below 2^84, well inside 128 bits.
constexpr int64_t kSubpixel = 256;
constexpr double kMaxFixed = 1099511627776.0;
struct FixedPoint {
  int64_t x, y;
};
FixedPoint snap(float sx, float sy) {
  const auto one = [](float v) {
    const double f = std::clamp(static_cast<double>(v) * kSubpixel, -kMaxFixed, kMaxFixed);
    return core::saturating_i64(std::nearbyint(f));
  };
  return {one(sx), one(sy)};
}
__int128 edge(FixedPoint p, FixedPoint q, int64_t x, int64_t y) {
  return static_cast<__int128>(x - p.x) * (q.y - p.y) - static_cast<__int128>(y - p.y) * (q.x - p.x);
}
bool owns_edge(FixedPoint p, FixedPoint q) { return p.y < q.y || (p.y == q.y && p.x > q.x); }

}  // namespace

void raster_triangle(Texture& dst, const Texture& src, const Vertex& va, const Vertex& vb_in, const Vertex& vc_in,
                     const BlendState& blend_state) {
  constexpr float kMinW = 0.000001f;
  if (!(va.w > kMinW) || !(vb_in.w > kMinW) || !(vc_in.w > kMinW) || dst.empty()) return;
  if (src.gpu_dirty) {
    if (std::optional<Texture> fresh = texture::newer_from_gpu(src))
      return raster_triangle(dst, *fresh, va, vb_in, vc_in, blend_state);
  }
  if (!texture::begin_write(dst)) return;
  Vertex vb = vb_in, vc = vc_in;
  const float ax = va.x / va.w, ay = va.y / va.w;
  float bx = vb.x / vb.w, by = vb.y / vb.w, cx = vc.x / vc.w, cy = vc.y / vc.w;
  const float farea = (cy - ay) * (bx - ax) - (cx - ax) * (by - ay);
  if (!(std::fabs(farea) >= 0.000001f)) return;
  FixedPoint a = snap(ax, ay), b = snap(bx, by), c = snap(cx, cy);
  __int128 area = static_cast<__int128>(c.y - a.y) * (b.x - a.x) - static_cast<__int128>(c.x - a.x) * (b.y - a.y);
  if (area == 0) return;
  if (area > 0) {
    std::swap(vb, vc);
    std::swap(b, c);
    std::swap(bx, cx);
    std::swap(by, cy);
    area = -area;
  }
  const double inv_area = 1.0 / static_cast<double>(-area);
  const auto clampi = [](float v, int32_t hi) {
    return static_cast<int32_t>(std::clamp<int64_t>(core::saturating_i64(v), 0, hi));
  };
  const int32_t c0 = clampi(std::floor(std::min({ax, bx, cx})), dst.width);
  const int32_t c1 = clampi(std::ceil(std::max({ax, bx, cx})), dst.width);
  const int32_t r0 = clampi(std::floor(std::min({ay, by, cy})), dst.height);
  const int32_t r1 = clampi(std::ceil(std::max({ay, by, cy})), dst.height);
  if (c0 >= c1 || r0 >= r1) return;
  const BlendState blend = area::for_target(dst, blend_state);
  const bool own_ab = owns_edge(a, b), own_bc = owns_edge(b, c), own_ca = owns_edge(c, a);
  const auto inside = [](__int128 e, bool owned) { return e > 0 || (e == 0 && owned); };
  for (int32_t r = r0; r < r1; ++r) {
    const int64_t py = int64_t{r} * kSubpixel + kSubpixel / 2;
    uint8_t* row = dst.row(r);
    for (int32_t col = c0; col < c1; ++col) {
      const int64_t px = int64_t{col} * kSubpixel + kSubpixel / 2;
      const __int128 e_bc = edge(b, c, px, py), e_ca = edge(c, a, px, py), e_ab = edge(a, b, px, py);
      if (!inside(e_bc, own_bc) || !inside(e_ca, own_ca) || !inside(e_ab, own_ab)) continue;
      const float la = static_cast<float>(static_cast<double>(e_bc) * inv_area);
      const float lb = static_cast<float>(static_cast<double>(e_ca) * inv_area);
      const float lc = static_cast<float>(static_cast<double>(e_ab) * inv_area);
      const float q = la / va.w + lb / vb.w + lc / vc.w;
      if (!(q > 1e-8f)) continue;
      const float u = (la * va.u / va.w + lb * vb.u / vb.w + lc * vc.u / vc.w) / q;
      const float v = (la * va.v / va.w + lb * vb.v / vb.w + lc * vc.v / vc.w) / q;
      store(row + static_cast<std::size_t>(col) * 4, texture::sample_bilinear(src, u, v), blend);
    }
  }
  dst.pixels.dirty = true;
}

void draw_deformed(Texture& dst, const Texture& src, const Quad& quad, const BlendState& blend) {
  if (dst.empty() || src.empty()) return;
  // Read back once for both triangles.
  if (src.gpu_dirty) {
    if (std::optional<Texture> fresh = texture::newer_from_gpu(src)) return draw_deformed(dst, *fresh, quad, blend);
  }
  Quad q = quad;
  const float sw = static_cast<float>(src.width), sh = static_cast<float>(src.height);
  for (Vertex* v : {&q.a, &q.b, &q.c, &q.d}) {
    v->u /= sw;
    v->v /= sh;
  }
  raster_triangle(dst, src, q.a, q.b, q.d, blend);
  raster_triangle(dst, src, q.a, q.d, q.c, blend);
  dst.pixels.dirty = true;
}

void draw_deformed_bilinear(Texture& dst, const Texture& src, const Quad& quad) {
  draw_deformed(dst, src, quad, gfx::blend::make(F::One, F::Zero, F::Zero, F::One));
}

void draw_deformed_over(Texture& dst, const Texture& src, const Quad& quad) {
  draw_deformed(dst, src, quad, kOverCopyAlpha);
}

}  // namespace draw
}  // namespace gfx
