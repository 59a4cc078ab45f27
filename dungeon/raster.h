// The CPU rasteriser of the dungeon views: textured triangles into an RGBA
// target with a depth buffer, as a small fixed pipeline would draw them
// (clip volume, window mapping with row 0 at the bottom, back faces of
// counter-clockwise fronts culled, perspective-correct texture coordinates,
// bilinear texels, lightmap, linear fog towards black, alpha test, blending).
//
// A triangle is set up once (vertex stage, clipping, window mapping, culling,
// bounding box) into SetupTriangle records; filling a record touches only
// the pixels of the rows it is given. A frame can therefore be recorded first
// and filled afterwards in row bands on several threads: every band fills
// every record in submission order, so each pixel sees the same sequence of
// writes whatever the band layout, and the bytes never depend on the number
// of threads. All arithmetic is f32, in the order the formulas are written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "dungeon/gl_objects.h"
#include "gfx/affine.h"
#include "gfx/texture.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gfx {
class WorkerPool;
}

namespace dungeon {

using Mat4 = gfx::Mat4;  // column-major: element (row, col) at col * 4 + row

namespace math {
Mat4 identity();
// a x b
Mat4 mat4_mul(const Mat4& a, const Mat4& b);
// m x (x, y, z, w), each row summed left to right.
std::array<float, 4> transform(const Mat4& m, float x, float y, float z, float w);
Mat4 translation(float x, float y, float z);
// Rotation about the vertical axis: columns (c, 0, -s), (0, 1, 0), (s, 0, c).
Mat4 rotation_y(float radians);
// Columns (a, b, c) and translation t (w = 1).
Mat4 from_columns(std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c, std::array<float, 3> t);
// The inverse, or none (all zero, ok false) when |det| <= 1e-12.
Mat4 inverse(const Mat4& m, float& det);
}  // namespace math

struct DungeonVertex {
  float x = 0, y = 0, z = 0, u = 0, v = 0;
};

enum class GeometryMode : uint8_t { TriangleStrip = 0, Triangles = 1 };

struct Geometry {
  std::vector<DungeonVertex> vertices;
  GeometryMode mode = GeometryMode::TriangleStrip;
  GlPart<GeometryGl> gpu;  // the vertex array of the GL frames, made on first use
};

enum class CullMode : uint8_t { Back = 0, Front = 1, None = 2 };

// Which build of the pixel loops fills a frame. Best takes the widest one the
// processor runs (AVX2 on x86-64 where present); Baseline keeps to the plain
// SSE2 build, so a test can hold the two to the same bytes on any machine.
enum class PixelPath : uint8_t { Best = 0, Baseline = 1 };

// One triangle after set-up, in window coordinates, with what its pixels need.
struct SetupTriangle {
  std::array<float, 3> sx{}, sy{}, wz{}, iw{}, u{}, v{}, dist{};
  float area = 0;
  uint32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  const gfx::Texture* texture = nullptr;
  const gfx::Texture* lightmap = nullptr;
  // The texture's texels as floats (bytes_to_floats), when the drawer has them.
  const float* texels = nullptr;
  float alpha_mod = 1;
  bool use_fog = false, blend = false, decal = false;
};

// Set-up triangles and the place of the sky box among them, filled later.
struct RecordedFrame {
  std::vector<SetupTriangle> triangles;
  // The sky box fills after this many triangles; none without a sky box.
  std::size_t sky_at = SIZE_MAX;
  Mat4 sky_inverse{};
  const std::array<const gfx::Texture*, 6>* sky_faces = nullptr;
  // Float texels of each face (bytes_to_floats) where the drawer has them.
  std::array<const float*, 6> sky_texels{};
  // The build of the pixel loops that fills the frame (kept by clear).
  PixelPath path = PixelPath::Best;
  void clear() {
    triangles.clear();
    sky_at = SIZE_MAX;
    sky_faces = nullptr;
    sky_texels = {};
  }
};

struct RasterContext {
  Mat4 view = math::identity();
  Mat4 proj = math::identity();
  // Row 0 is the row at normalised device y = -1.
  std::span<uint8_t> pixels;
  std::span<float> depth;  // 1.0 = far
  std::size_t width = 0;
  std::size_t height = 0;
  std::array<float, 2> uv_offset{0, 0};
  std::array<float, 2> uv_scale{1, 1};
  float alpha_mod = 1;
  CullMode cull = CullMode::Back;
  bool use_fog = false;  // also switches the alpha test off
  bool blend = false;
  bool decal = false;
  // The float texels (bytes_to_floats) of the texture draw_geometry is given,
  // or null: the drawer sets and clears it around the call.
  const float* texels = nullptr;
  // When set, triangles are set up into it and left for fill_recorded;
  // otherwise each is filled at once over all rows.
  RecordedFrame* record = nullptr;
  // The build of the pixel loops that fills triangles drawn at once.
  PixelPath path = PixelPath::Best;
};

namespace renderer {

// The bilinear sample of gfx::texture::sample_bilinear, bit for bit, written
// so the compiler keeps it inline without library calls: the clamp takes a
// NaN to 0 as fmin/fmax do, and the floor of a position that lies in
// [-0.5, size] needs no saturation.
namespace detail {
// One axis: the first of the two pixels (clamped, with its neighbour) and the
// weight of the second.
struct Axis {
  int32_t i0 = 0, i1 = 0;
  float f = 0;
};
inline Axis axis(float c, int32_t size) {
  const float cc = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
  const float p = cc * static_cast<float>(size) - 0.5f;
  int32_t i = static_cast<int32_t>(p);
  if (static_cast<float>(i) > p) --i;
  const float f = p - static_cast<float>(i);
  const int32_t a = i < 0 ? 0 : (i >= size ? size - 1 : i);
  const int32_t b = i + 1 >= size ? size - 1 : (i + 1 < 0 ? 0 : i + 1);
  return {a, b, f};
}
}  // namespace detail

// The vertical axis of a sample, shared by every sample of one row.
struct SampleRow {
  const uint8_t* r0 = nullptr;
  const uint8_t* r1 = nullptr;
  float fy = 0;
};
inline SampleRow sample_row(const gfx::Texture& t, float v) {
  const detail::Axis a = detail::axis(v, t.height);
  return {t.row(a.i0), t.row(a.i1), a.f};
}
// A sample of a texture that holds at least one pixel, in a row from sample_row.
inline gfx::Rgba sample_in_row(const gfx::Texture& t, const SampleRow& row, float u) {
  const detail::Axis x = detail::axis(u, t.width);
  const float fx = x.f, fy = row.fy;
  const uint8_t* p00 = row.r0 + static_cast<std::size_t>(x.i0) * 4;
  const uint8_t* p10 = row.r0 + static_cast<std::size_t>(x.i1) * 4;
  const uint8_t* p01 = row.r1 + static_cast<std::size_t>(x.i0) * 4;
  const uint8_t* p11 = row.r1 + static_cast<std::size_t>(x.i1) * 4;
  const float w00 = (1.0f - fx) * (1.0f - fy);
  const float w10 = fx * (1.0f - fy);
  const float w01 = (1.0f - fx) * fy;
  const float w11 = fx * fy;
#if defined(__SSE2__)
  // The four channels side by side: a byte over 255 is the table's value,
  // and each lane does the scalar sum in its order.
  const auto texel = [](const uint8_t* p) {
    const __m128i zero = _mm_setzero_si128();
    int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    return _mm_div_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(255.0f));
  };
  const __m128 sum = _mm_add_ps(
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(texel(p00), _mm_set1_ps(w00)), _mm_mul_ps(texel(p10), _mm_set1_ps(w10))),
                 _mm_mul_ps(texel(p01), _mm_set1_ps(w01))),
      _mm_mul_ps(texel(p11), _mm_set1_ps(w11)));
  gfx::Rgba out;
  _mm_storeu_ps(out.data(), sum);
  return out;
#else
  const auto& b = gfx::texture::kByteToFloat;
  gfx::Rgba out;
  for (std::size_t c = 0; c < 4; ++c)
    out[c] = ((b[p00[c]] * w00 + b[p10[c]] * w10) + b[p01[c]] * w01) + b[p11[c]] * w11;
  return out;
#endif
}
#if defined(__SSE2__)
// A row of texels as floats, each byte / 255 as sample_in_row converts it.
inline void row_to_floats(const uint8_t* src, std::size_t width, float* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 scale = _mm_set1_ps(255.0f);
  for (std::size_t x = 0; x < width; ++x) {
    int32_t word;
    std::memcpy(&word, src + x * 4, 4);
    const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    _mm_storeu_ps(out + x * 4, _mm_div_ps(_mm_cvtepi32_ps(wide), scale));
  }
}
// detail::axis on four coordinates at once, lane by lane the same values.
struct Axis4 {
  __m128i i0, i1;
  __m128 f;
};
// The size of a texture axis, ready for axis4.
struct AxisSize4 {
  __m128 size;
  __m128i last;  // size - 1
};
inline AxisSize4 axis_size4(int32_t size) { return {_mm_set1_ps(static_cast<float>(size)), _mm_set1_epi32(size - 1)}; }
inline Axis4 axis4(__m128 c, const AxisSize4& s) {
  // max takes a NaN to its second operand, 0, as the scalar clamp does.
  const __m128 cc = _mm_min_ps(_mm_max_ps(c, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  const __m128 p = _mm_sub_ps(_mm_mul_ps(cc, s.size), _mm_set1_ps(0.5f));
  __m128i i = _mm_cvttps_epi32(p);
  i = _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), p)));
  const __m128 f = _mm_sub_ps(p, _mm_cvtepi32_ps(i));
  // p lies in [-0.5, size - 0.5] (a side is at most the image limit, far
  // below 2^23 where size - 0.5 would round), so i lies in [-1, size - 1]:
  // the first pixel needs only the clamp at 0, the second only the one at
  // size - 1.
  const __m128i first = _mm_andnot_si128(_mm_cmplt_epi32(i, _mm_setzero_si128()), i);
  const __m128i next = _mm_add_epi32(i, _mm_set1_epi32(1));
  const __m128i over = _mm_cmpgt_epi32(next, s.last);
  return {first, _mm_or_si128(_mm_and_si128(over, s.last), _mm_andnot_si128(over, next)), f};
}
inline Axis4 axis4(__m128 c, int32_t size) { return axis4(c, axis_size4(size)); }
// Four samples of sample_in_float_rows, one a lane of u; out[k] is lane k's.
inline void sample4_in_float_rows(const float* r0, const float* r1, int32_t width, float fy, __m128 u, __m128 out[4]) {
  const Axis4 x = axis4(u, width);
  const __m128 one = _mm_set1_ps(1.0f), vfy = _mm_set1_ps(fy);
  const __m128 gx = _mm_sub_ps(one, x.f), gy = _mm_sub_ps(one, vfy);
  const __m128 w00 = _mm_mul_ps(gx, gy), w10 = _mm_mul_ps(x.f, gy), w01 = _mm_mul_ps(gx, vfy),
               w11 = _mm_mul_ps(x.f, vfy);
  alignas(16) int32_t a[4], b[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(a), x.i0);
  _mm_store_si128(reinterpret_cast<__m128i*>(b), x.i1);
  const auto lane = [&]<int k>() {
    const std::size_t i0 = static_cast<std::size_t>(a[k]) * 4, i1 = static_cast<std::size_t>(b[k]) * 4;
    constexpr int s = k * 0x55;  // lane k in every lane
    out[k] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(r0 + i0), _mm_shuffle_ps(w00, w00, s)),
                                              _mm_mul_ps(_mm_loadu_ps(r0 + i1), _mm_shuffle_ps(w10, w10, s))),
                                   _mm_mul_ps(_mm_loadu_ps(r1 + i0), _mm_shuffle_ps(w01, w01, s))),
                        _mm_mul_ps(_mm_loadu_ps(r1 + i1), _mm_shuffle_ps(w11, w11, s)));
  };
  lane.template operator()<0>();
  lane.template operator()<1>();
  lane.template operator()<2>();
  lane.template operator()<3>();
}
// sample_in_row over two rows already turned into floats (row_to_floats):
// the same sums in the same order.
inline __m128 sample_in_float_rows(const float* r0, const float* r1, int32_t width, float fy, float u) {
  const detail::Axis x = detail::axis(u, width);
  const float fx = x.f;
  const std::size_t i0 = static_cast<std::size_t>(x.i0) * 4, i1 = static_cast<std::size_t>(x.i1) * 4;
  const float w00 = (1.0f - fx) * (1.0f - fy);
  const float w10 = fx * (1.0f - fy);
  const float w01 = (1.0f - fx) * fy;
  const float w11 = fx * fy;
  return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(r0 + i0), _mm_set1_ps(w00)),
                                          _mm_mul_ps(_mm_loadu_ps(r0 + i1), _mm_set1_ps(w10))),
                               _mm_mul_ps(_mm_loadu_ps(r1 + i0), _mm_set1_ps(w01))),
                    _mm_mul_ps(_mm_loadu_ps(r1 + i1), _mm_set1_ps(w11)));
}
#endif
// Textures with more texels than this get no float copy (it takes four times
// the bytes); they are sampled from their bytes.
constexpr std::size_t kMaxFloatCopyTexels = std::size_t{1} << 22;

// Texels (four bytes each) as floats, each byte / 255.
inline void bytes_to_floats(const uint8_t* src, std::size_t texels, float* out) {
#if defined(__SSE2__)
  row_to_floats(src, texels, out);
#else
  for (std::size_t i = 0; i < texels * 4; ++i) out[i] = gfx::texture::kByteToFloat[src[i]];
#endif
}
inline gfx::Rgba sample(const gfx::Texture& t, float u, float v) {
  if (t.width <= 0 || t.height <= 0) return {0, 0, 0, 0};
  return sample_in_row(t, sample_row(t, v), u);
}

// Channel 3 of sample(): the alpha a lightmap carries, computed alone.
inline float sample_alpha(const gfx::Texture& t, float u, float v) {
  if (t.width <= 0 || t.height <= 0) return 0;
  const detail::Axis y = detail::axis(v, t.height);
  const detail::Axis x = detail::axis(u, t.width);
  const float fx = x.f, fy = y.f;
  const uint8_t* r0 = t.row(y.i0);
  const uint8_t* r1 = t.row(y.i1);
  const std::size_t a0 = static_cast<std::size_t>(x.i0) * 4 + 3, a1 = static_cast<std::size_t>(x.i1) * 4 + 3;
  const auto& b = gfx::texture::kByteToFloat;
  return ((b[r0[a0]] * ((1.0f - fx) * (1.0f - fy)) + b[r0[a1]] * (fx * (1.0f - fy))) + b[r1[a0]] * ((1.0f - fx) * fy)) +
         b[r1[a1]] * (fx * fy);
}

// round(clamp(v, 0, 1) x 255) with halves away from zero, without a library call.
inline uint8_t unit_to_byte(float v) {
  const float c = (v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) * 255.0f;
  const int32_t i = static_cast<int32_t>(c);
  return static_cast<uint8_t>(i + (c - static_cast<float>(i) >= 0.5f ? 1 : 0));
}

#if defined(__SSE2__)
// unit_to_byte on four lanes, stored as four bytes: the clamp takes a NaN to
// 0 as the scalar form does (the second operand of max wins).
inline __m128i unit_ints(__m128 v) {
  const __m128 c = _mm_mul_ps(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f)), _mm_set1_ps(255.0f));
  const __m128i i = _mm_cvttps_epi32(c);
  const __m128i up = _mm_castps_si128(_mm_cmpge_ps(_mm_sub_ps(c, _mm_cvtepi32_ps(i)), _mm_set1_ps(0.5f)));
  return _mm_sub_epi32(i, up);
}
inline void store_unit_bytes(__m128 v, uint8_t* out) {
  const __m128i r = unit_ints(v);
  const __m128i p16 = _mm_packs_epi32(r, r);
  const int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(p16, p16));
  std::memcpy(out, &word, 4);
}
#endif

#if defined(__SSE2__)
// store_unit_bytes of four pixels, stored as sixteen bytes.
inline void store_unit_bytes4(__m128 a, __m128 b, __m128 c, __m128 d, uint8_t* out) {
  const __m128i p =
      _mm_packus_epi16(_mm_packs_epi32(unit_ints(a), unit_ints(b)), _mm_packs_epi32(unit_ints(c), unit_ints(d)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), p);
}
#endif

#if defined(__SSE2__)
// unit_to_byte of the channels of four pixels, one register a channel and a
// pixel a lane, as the four pixels' sixteen bytes in pixel order.
inline __m128i pack_channels4(__m128 r, __m128 g, __m128 b, __m128 a) {
  return _mm_or_si128(_mm_or_si128(unit_ints(r), _mm_slli_epi32(unit_ints(g), 8)),
                      _mm_or_si128(_mm_slli_epi32(unit_ints(b), 16), _mm_slli_epi32(unit_ints(a), 24)));
}
// A row of `width` texels as four planes of floats, each byte / 255: the
// reds at out, the greens at out + plane, then the blues and the alphas
// (plane is at least width; it defaults to width).
inline void row_to_planes(const uint8_t* src, std::size_t width, float* out, std::size_t plane = 0) {
  if (plane < width) plane = width;
  const __m128i low = _mm_set1_epi32(0xff);
  const __m128 scale = _mm_set1_ps(255.0f);
  std::size_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 4));
    _mm_storeu_ps(out + x, _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(px, low)), scale));
    _mm_storeu_ps(out + plane + x, _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8), low)), scale));
    _mm_storeu_ps(out + 2 * plane + x, _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 16), low)), scale));
    _mm_storeu_ps(out + 3 * plane + x, _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(px, 24)), scale));
  }
  for (; x < width; ++x)
    for (std::size_t c = 0; c < 4; ++c) out[c * plane + x] = gfx::texture::kByteToFloat[src[x * 4 + c]];
}
#endif

// The decal depth bias: -2/65535 as f32.
constexpr float kDecalBias = -3.0518044e-5f;
// Fog reaches its floor at this eye distance (in world units).
constexpr float kFogMaxDist = 12.0f;

void draw_geometry(RasterContext& rc, const Geometry& geometry, const gfx::Texture& texture,
                   const gfx::Texture* lightmap, const Mat4& local);
void raster_triangle(RasterContext& rc, const DungeonVertex& a, const DungeonVertex& b, const DungeonVertex& c,
                     const Mat4& mv, const gfx::Texture& texture, const gfx::Texture* lightmap);
// Fills one set-up triangle over the rows [row_first, row_last).
void fill_triangle(PixelPath path, const SetupTriangle& t, std::span<uint8_t> pixels, std::span<float> depth,
                   std::size_t width, uint32_t row_first, uint32_t row_last);
// Fills the sky box over the rows [row_first, row_last) where nothing nearer was drawn.
void fill_sky_rows(const RecordedFrame& frame, std::span<uint8_t> pixels, std::span<const float> depth,
                   std::size_t width, std::size_t height, uint32_t row_first, uint32_t row_last);
// Fills a recorded frame over the rows [r0, r1): every record in order, the
// sky box at its place.
void fill_recorded_rows(const RecordedFrame& frame, std::span<uint8_t> pixels, std::span<float> depth,
                        std::size_t width, std::size_t height, uint32_t r0, uint32_t r1);
// Fills a recorded frame: in row bands on the pool when one is given, else on
// the calling thread. The bytes are the same either way.
void fill_recorded(const RecordedFrame& frame, std::span<uint8_t> pixels, std::span<float> depth, std::size_t width,
                   std::size_t height, gfx::WorkerPool* pool);
// Splits [0, rows) into bands and runs fn(first, last) on each, on the pool
// when one is given.
void for_bands(gfx::WorkerPool* pool, std::size_t rows, const std::function<void(uint32_t, uint32_t)>& fn);

}  // namespace renderer
}  // namespace dungeon
