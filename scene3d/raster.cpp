// Submission of meshes and quads, trivial rejection, near-plane clipping,
// triangle set-up with binning into bands, and the band rasteriser.
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/numeric.h"
#include "scene3d/cpu_renderer.h"

namespace scene3d::renderer {
namespace {

// Below these the w of a vertex, the area of a triangle and the perspective
// sum of a pixel are taken as zero: the triangle or pixel is left out rather
// than divided by.
constexpr float kMinW = 1e-6f;
constexpr float kMinArea = 1e-8f;
constexpr float kMinClipDelta = 1e-8f;
constexpr float kMinPerspective = 1e-12f;
constexpr float kByteScale = 0.003921569f;  // 1 / 255
// A clipped triangle has at most one more corner than it had.
constexpr int kMaxClipped = 4;

bool trivially_rejected(const Vec4& a, const Vec4& b, const Vec4& c) {
  const auto all = [&](auto beyond) { return beyond(a) && beyond(b) && beyond(c); };
  return all([](const Vec4& p) { return p[2] + p[3] < 0; }) || all([](const Vec4& p) { return p[2] > p[3]; }) ||
         all([](const Vec4& p) { return p[0] < -p[3]; }) || all([](const Vec4& p) { return p[0] > p[3]; }) ||
         all([](const Vec4& p) { return p[1] < -p[3]; }) || all([](const Vec4& p) { return p[1] > p[3]; });
}

bool in_front(const Vec4& p) { return p[2] + p[3] >= 0; }

int32_t floor_i(float v) { return core::saturating_i32(std::floor(v)); }
int32_t ceil_i(float v) { return core::saturating_i32(std::ceil(v)); }

// The screen form of a triangle, or none when it is dropped: a vertex at
// w = 0, a corner off every finite position, too small an area, the wrong
// facing, or a box outside the target. `sign` is -1 for triangles drawn
// front-facing (culled when facing away, if asked), +1 for outline triangles.
struct Projected {
  std::array<float, 3> x, y, z, inv_w;
  float inv_area, step0, step1;
  int32_t x_min, x_max, y_min, y_max;
};

std::optional<Projected> project(const CpuFrameLists& lists, const Vec4* p, int facing) {
  Projected t;
  for (int i = 0; i < 3; ++i)
    if (!(std::abs(p[i][3]) >= kMinW)) return std::nullopt;
  const float fw = static_cast<float>(lists.width), fh = static_cast<float>(lists.height);
  for (int i = 0; i < 3; ++i) {
    const float w = p[i][3];
    t.x[i] = (p[i][0] / w + 1) * 0.5f * fw;
    t.y[i] = (p[i][1] / w + 1) * 0.5f * fh;
    t.z[i] = (p[i][2] / w + 1) * 0.5f;
    t.inv_w[i] = 1.0f / w;
    // A corner that is not a finite point can cover no pixel centre: its
    // weights are NaN everywhere. Leaving it out spares the box walk.
    if (!std::isfinite(t.x[i]) || !std::isfinite(t.y[i]) || !std::isfinite(t.z[i])) return std::nullopt;
  }
  const float area = (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
  if (facing < 0) {
    if (!(area < -kMinArea)) return std::nullopt;
  } else if (facing > 0) {
    if (!(area > kMinArea)) return std::nullopt;
  } else if (!(std::abs(area) >= kMinArea)) {
    return std::nullopt;
  }
  t.inv_area = 1.0f / area;
  t.step0 = (t.y[1] - t.y[2]) / area;
  t.step1 = (t.y[2] - t.y[0]) / area;
  t.x_min = std::max(floor_i(std::min({t.x[0], t.x[1], t.x[2]})), 0);
  t.x_max = std::min(ceil_i(std::max({t.x[0], t.x[1], t.x[2]})), lists.width - 1);
  t.y_min = std::max(floor_i(std::min({t.y[0], t.y[1], t.y[2]})), 0);
  t.y_max = std::min(ceil_i(std::max({t.y[0], t.y[1], t.y[2]})), lists.height - 1);
  if (t.x_max < t.x_min || t.y_max < t.y_min) return std::nullopt;
  return t;
}

void bin(std::vector<std::vector<uint32_t>>& bands, const CpuFrameLists& lists, int32_t y_min, int32_t y_max,
         uint32_t index) {
  const int32_t last = std::min(static_cast<int32_t>(lists.band_count) - 1, y_max / lists.rows_per_band);
  for (int32_t b = y_min / lists.rows_per_band; b <= last; ++b) bands[static_cast<std::size_t>(b)].push_back(index);
}

void record(CpuFrameLists& lists, const Projected& t, uint32_t draw_state, uint32_t a, uint32_t b, uint32_t c) {
  ScreenTriangle s;
  s.draw_state = draw_state;
  s.vertex_index = {a, b, c};
  s.x = t.x;
  s.y = t.y;
  s.z = t.z;
  s.inv_w = t.inv_w;
  s.inv_area = t.inv_area;
  s.step0 = t.step0;
  s.step1 = t.step1;
  s.x_min = t.x_min;
  s.x_max = t.x_max;
  s.y_min = t.y_min;
  s.y_max = t.y_max;
  const auto index = static_cast<uint32_t>(lists.triangles.size());
  lists.triangles.push_back(s);
  bin(lists.triangle_bands, lists, t.y_min, t.y_max, index);
}

float clip_t(float da, float db) {
  if (std::abs(da - db) <= kMinClipDelta) return 0;
  return std::clamp(da / (da - db), 0.0f, 1.0f);
}

// Clips three shaded vertices at the near plane, appends the polygon and fans it.
void clip_and_fan(CpuFrameLists& lists, uint32_t draw_state, bool cull, const CpuVertex& v0, const CpuVertex& v1,
                  const CpuVertex& v2) {
  const CpuVertex* in[3] = {&v0, &v1, &v2};
  std::array<CpuVertex, kMaxClipped> out;
  int count = 0;
  const auto emit = [&](const CpuVertex& v) {
    if (count < kMaxClipped) out[count++] = v;
  };
  for (int e = 0; e < 3; ++e) {
    const CpuVertex& a = *in[(e + 2) % 3];
    const CpuVertex& b = *in[e];
    const float da = a.f[2] + a.f[3], db = b.f[2] + b.f[3];
    if ((da >= 0) != (db >= 0)) emit(lerp_vertex(a, b, clip_t(da, db)));
    if (db >= 0) emit(b);
  }
  if (count < 3) return;
  const auto first = static_cast<uint32_t>(lists.vertices.size());
  for (int i = 0; i < count; ++i) lists.vertices.push_back(out[i]);
  for (int i = 2; i < count; ++i) {
    const uint32_t a = first, b = first + i - 1, c = first + i;
    setup_screen_triangle(lists, draw_state, cull, a, b, c, lists.vertices[a].clip(), lists.vertices[b].clip(),
                          lists.vertices[c].clip());
  }
}

bool vertex_colored(const CrMesh& mesh) {
  for (const CrVertex& v : mesh.vertices)
    for (float c : v.color)
      if (c != 1.0f) return true;
  return false;
}

// The exact inside test. Screen positions are taken in 1/65536 pixel; pixel
// centres lie on that grid, so an edge function at a centre is an exact
// integer. An edge shared by two triangles then gives the same zero in both,
// and a centre on it is covered by both (the test is inclusive), while every
// other centre falls to exactly one side: no centre along a shared edge is
// lost to rounding. The float weights only interpolate. Positions are held
// within 2^40 pixels, which keeps every edge product below 2^115.
using i128 = __int128;
constexpr int64_t kSubpixel = 65536;
constexpr double kMaxFixed = 72057594037927936.0;  // 2^40 pixels in 1/65536

int64_t to_fixed(float v) {
  return core::saturating_i64(std::nearbyint(std::clamp(static_cast<double>(v) * kSubpixel, -kMaxFixed, kMaxFixed)));
}

// a = q x b + r with 0 <= r < b, for b > 0.
void floor_div(i128 a, i128 b, i128& q, i128& r) {
  q = a / b;
  r = a % b;
  if (r < 0) {
    r += b;
    --q;
  }
}

// One edge's limit on the covered pixels k (0 at the box's left column) of a
// row: e + k d >= 0, with e the edge function at pixel 0, oriented so that
// the inside is not negative, and d its change per pixel. It is kept as
// floor(e / |d|) with the remainder, so a row down costs additions only.
class EdgeLimit {
 public:
  EdgeLimit(i128 e, i128 d, i128 g) : m_d(d) {
    if (d == 0) {
      m_q = e;
      m_gq = g;
      return;
    }
    m_abs = d < 0 ? -d : d;
    floor_div(e, m_abs, m_q, m_r);
    floor_div(g, m_abs, m_gq, m_gr);
  }
  void next_row() {
    m_q += m_gq;
    if (m_d == 0) return;
    m_r += m_gr;
    if (m_r >= m_abs) {
      m_r -= m_abs;
      ++m_q;
    }
  }
  // Narrows [lo, hi] to the pixels on the inside of this edge.
  void limit(i128& lo, i128& hi) const {
    if (m_d == 0) {
      if (m_q < 0) hi = lo - 1;
    } else if (m_d > 0) {
      lo = std::max(lo, -m_q);  // k >= ceil(-e / d)
    } else {
      hi = std::min(hi, m_q);  // k <= floor(e / |d|)
    }
  }

 private:
  i128 m_d, m_abs = 0, m_q = 0, m_r = 0, m_gq = 0, m_gr = 0;
};

#if defined(__SSE2__)
// The several-pixels-at-once path (raster_lanes.inc) on four SSE2 lanes, the
// baseline of the build, and on eight AVX2 lanes where the processor has
// them. The helpers give both lane types the same names.
namespace four {

#define VEXLON_LANES_TARGET
using F = __m128;
using I = __m128i;
constexpr int kLanes = 4;

inline F splat(float v) { return _mm_set1_ps(v); }
inline I splat_i(int32_t v) { return _mm_set1_epi32(v); }
inline F zero() { return _mm_setzero_ps(); }
inline F lane_index() { return _mm_set_ps(3, 2, 1, 0); }
inline F add(F a, F b) { return _mm_add_ps(a, b); }
inline F sub(F a, F b) { return _mm_sub_ps(a, b); }
inline F mul(F a, F b) { return _mm_mul_ps(a, b); }
inline F div(F a, F b) { return _mm_div_ps(a, b); }
inline F sqrt(F a) { return _mm_sqrt_ps(a); }
// a < b ? a : b and a > b ? a : b, lane by lane (the second for NaN).
inline F min(F a, F b) { return _mm_min_ps(a, b); }
inline F max(F a, F b) { return _mm_max_ps(a, b); }
inline F and_(F a, F b) { return _mm_and_ps(a, b); }
inline F or_(F a, F b) { return _mm_or_ps(a, b); }
inline F andnot(F a, F b) { return _mm_andnot_ps(a, b); }  // ~a & b
inline F lt(F a, F b) { return _mm_cmplt_ps(a, b); }
inline F le(F a, F b) { return _mm_cmple_ps(a, b); }
inline F gt(F a, F b) { return _mm_cmpgt_ps(a, b); }
inline F ge(F a, F b) { return _mm_cmpge_ps(a, b); }
inline F eq(F a, F b) { return _mm_cmpeq_ps(a, b); }
inline F unordered(F a) { return _mm_cmpunord_ps(a, a); }
inline F select(F m, F a, F b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
inline int bits(F m) { return _mm_movemask_ps(m); }
inline I to_int(F a) { return _mm_cvttps_epi32(a); }
inline F to_float(I a) { return _mm_cvtepi32_ps(a); }
inline I as_int(F a) { return _mm_castps_si128(a); }
inline F as_float(I a) { return _mm_castsi128_ps(a); }
inline I add_i(I a, I b) { return _mm_add_epi32(a, b); }
inline I sub_i(I a, I b) { return _mm_sub_epi32(a, b); }
inline I and_i(I a, I b) { return _mm_and_si128(a, b); }
inline I or_i(I a, I b) { return _mm_or_si128(a, b); }
inline I srl_i(I a, int n) { return _mm_srli_epi32(a, n); }
inline I sll_i(I a, int n) { return _mm_slli_epi32(a, n); }
inline I gt_i(I a, I b) { return _mm_cmpgt_epi32(a, b); }
inline I eq_i(I a, I b) { return _mm_cmpeq_epi32(a, b); }
inline I select_i(I m, I a, I b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
inline F load(const float* p) { return _mm_load_ps(p); }
inline F load_unaligned(const float* p) { return _mm_loadu_ps(p); }
inline void store(float* p, F a) { _mm_store_ps(p, a); }
inline void store_unaligned(float* p, F a) { _mm_storeu_ps(p, a); }
inline I load_i(const int32_t* p) { return _mm_load_si128(reinterpret_cast<const I*>(p)); }
inline void store_i(int32_t* p, I a) { _mm_store_si128(reinterpret_cast<I*>(p), a); }

#include "scene3d/raster_lanes.inc"
#undef VEXLON_LANES_TARGET

}  // namespace four

namespace eight {

#define VEXLON_LANES_TARGET __attribute__((target("avx2")))
using F = __m256;
using I = __m256i;
constexpr int kLanes = 8;

VEXLON_LANES_TARGET inline F splat(float v) { return _mm256_set1_ps(v); }
VEXLON_LANES_TARGET inline I splat_i(int32_t v) { return _mm256_set1_epi32(v); }
VEXLON_LANES_TARGET inline F zero() { return _mm256_setzero_ps(); }
VEXLON_LANES_TARGET inline F lane_index() { return _mm256_set_ps(7, 6, 5, 4, 3, 2, 1, 0); }
VEXLON_LANES_TARGET inline F add(F a, F b) { return _mm256_add_ps(a, b); }
VEXLON_LANES_TARGET inline F sub(F a, F b) { return _mm256_sub_ps(a, b); }
VEXLON_LANES_TARGET inline F mul(F a, F b) { return _mm256_mul_ps(a, b); }
VEXLON_LANES_TARGET inline F div(F a, F b) { return _mm256_div_ps(a, b); }
VEXLON_LANES_TARGET inline F sqrt(F a) { return _mm256_sqrt_ps(a); }
VEXLON_LANES_TARGET inline F min(F a, F b) { return _mm256_min_ps(a, b); }
VEXLON_LANES_TARGET inline F max(F a, F b) { return _mm256_max_ps(a, b); }
VEXLON_LANES_TARGET inline F and_(F a, F b) { return _mm256_and_ps(a, b); }
VEXLON_LANES_TARGET inline F or_(F a, F b) { return _mm256_or_ps(a, b); }
VEXLON_LANES_TARGET inline F andnot(F a, F b) { return _mm256_andnot_ps(a, b); }
VEXLON_LANES_TARGET inline F lt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
VEXLON_LANES_TARGET inline F le(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
VEXLON_LANES_TARGET inline F gt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
VEXLON_LANES_TARGET inline F ge(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
VEXLON_LANES_TARGET inline F eq(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
VEXLON_LANES_TARGET inline F unordered(F a) { return _mm256_cmp_ps(a, a, _CMP_UNORD_Q); }
VEXLON_LANES_TARGET inline F select(F m, F a, F b) { return _mm256_blendv_ps(b, a, m); }
VEXLON_LANES_TARGET inline int bits(F m) { return _mm256_movemask_ps(m); }
VEXLON_LANES_TARGET inline I to_int(F a) { return _mm256_cvttps_epi32(a); }
VEXLON_LANES_TARGET inline F to_float(I a) { return _mm256_cvtepi32_ps(a); }
VEXLON_LANES_TARGET inline I as_int(F a) { return _mm256_castps_si256(a); }
VEXLON_LANES_TARGET inline F as_float(I a) { return _mm256_castsi256_ps(a); }
VEXLON_LANES_TARGET inline I add_i(I a, I b) { return _mm256_add_epi32(a, b); }
VEXLON_LANES_TARGET inline I sub_i(I a, I b) { return _mm256_sub_epi32(a, b); }
VEXLON_LANES_TARGET inline I and_i(I a, I b) { return _mm256_and_si256(a, b); }
VEXLON_LANES_TARGET inline I or_i(I a, I b) { return _mm256_or_si256(a, b); }
VEXLON_LANES_TARGET inline I srl_i(I a, int n) { return _mm256_srli_epi32(a, n); }
VEXLON_LANES_TARGET inline I sll_i(I a, int n) { return _mm256_slli_epi32(a, n); }
VEXLON_LANES_TARGET inline I gt_i(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
VEXLON_LANES_TARGET inline I eq_i(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
VEXLON_LANES_TARGET inline I select_i(I m, I a, I b) { return _mm256_blendv_epi8(b, a, m); }
VEXLON_LANES_TARGET inline F load(const float* p) { return _mm256_load_ps(p); }
VEXLON_LANES_TARGET inline F load_unaligned(const float* p) { return _mm256_loadu_ps(p); }
VEXLON_LANES_TARGET inline void store(float* p, F a) { _mm256_store_ps(p, a); }
VEXLON_LANES_TARGET inline void store_unaligned(float* p, F a) { _mm256_storeu_ps(p, a); }
VEXLON_LANES_TARGET inline I load_i(const int32_t* p) { return _mm256_load_si256(reinterpret_cast<const I*>(p)); }
VEXLON_LANES_TARGET inline void store_i(int32_t* p, I a) { _mm256_store_si256(reinterpret_cast<I*>(p), a); }

#include "scene3d/raster_lanes.inc"
#undef VEXLON_LANES_TARGET

}  // namespace eight

const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

}  // namespace

uint8_t to_byte(float c) {
  if (!(c > 0)) c = 0;
  if (c > 1) c = 1;
  return static_cast<uint8_t>(c * 255.0f + 0.5f);
}

CpuVertex lerp_vertex(const CpuVertex& a, const CpuVertex& b, float t) {
  CpuVertex out;
  for (int i = 0; i < CpuVertex::kCount; ++i) out.f[i] = a.f[i] * (1 - t) + b.f[i] * t;
  return out;
}

void prepare_bands(CpuFrameLists& lists, int32_t width, int32_t height, int32_t workers) {
  lists.width = width;
  lists.height = height;
  const int32_t t = height / 24;
  int32_t n = t >= 2 ? t : 1;
  n = std::max(1, std::min(n, workers));
  lists.rows_per_band = std::max(1, (height + n - 1) / n);
  lists.band_count = static_cast<uint32_t>(std::max((height + lists.rows_per_band - 1) / lists.rows_per_band, 1));
  lists.triangle_bands.resize(lists.band_count);
  lists.outline_bands.resize(lists.band_count);
  for (auto& b : lists.triangle_bands) b.clear();
  for (auto& b : lists.outline_bands) b.clear();
}

void setup_screen_triangle(CpuFrameLists& lists, uint32_t draw_state, bool cull, uint32_t a, uint32_t b, uint32_t c,
                           const Vec4& p0, const Vec4& p1, const Vec4& p2) {
  const Vec4 p[3] = {p0, p1, p2};
  if (const auto t = project(lists, p, cull ? -1 : 0)) record(lists, *t, draw_state, a, b, c);
}

void submit_indexed_triangle(CpuFrameLists& lists, uint32_t draw_state, bool cull, uint32_t a, uint32_t b, uint32_t c) {
  const Vec4 pa = lists.vertices[a].clip(), pb = lists.vertices[b].clip(), pc = lists.vertices[c].clip();
  if (trivially_rejected(pa, pb, pc)) return;
  if (in_front(pa) && in_front(pb) && in_front(pc)) {
    setup_screen_triangle(lists, draw_state, cull, a, b, c, pa, pb, pc);
    return;
  }
  // Copies: the clipped polygon is appended to the same list.
  const CpuVertex va = lists.vertices[a], vb = lists.vertices[b], vc = lists.vertices[c];
  clip_and_fan(lists, draw_state, cull, va, vb, vc);
}

void submit_mesh(CpuFrameLists& lists, const ShadingConstants& k, const CpuDrawState& given, const CrMesh& mesh) {
  if (mesh.vertices.empty()) return;
  const Mat4 mvp = math::multiply(lists.view_proj, given.world);
  if (!given.bones && box_outside_frustum(mesh.bbox_min, mesh.bbox_max, mvp)) return;
  CpuDrawState state = given;
  feature_bits(state, k.variant, vertex_colored(mesh));
  const bool cull = state.cull;
  const auto count = static_cast<uint32_t>(mesh.vertices.size());

  if (!mesh.indices.empty()) {
    const auto first = static_cast<uint32_t>(lists.vertices.size());
    for (const CrVertex& v : mesh.vertices) lists.vertices.push_back(shade_vertex(k, state, v));
    const auto d = static_cast<uint32_t>(lists.draw_states.size());
    lists.draw_states.push_back(state);
    for (std::size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
      const uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
      if (a >= count || b >= count || c >= count) continue;
      submit_indexed_triangle(lists, d, cull, first + a, first + b, first + c);
    }
    return;
  }

  // Without an index list vertices are shaded only for triangles that
  // survive, and the draw state is kept only when something was appended.
  const auto d = static_cast<uint32_t>(lists.draw_states.size());
  const std::size_t before = lists.vertices.size();
  // The skinning matrices of a triangle's corners serve both its rejection
  // test and, when it survives, its vertex shading.
  SkinMatrices skin[3];
  for (uint32_t i = 0; i + 3 <= count; i += 3) {
    Vec4 p[3];
    for (int j = 0; j < 3; ++j) {
      const CrVertex& v = mesh.vertices[i + j];
      const Vec4 pos{v.position[0], v.position[1], v.position[2], 1};
      if (state.bones) {
        skin[j] = skin_matrix(state.world, state.normal_matrix, state.bones, state.bone_count, v);
        p[j] = math::transform(lists.view_proj, math::transform(skin[j].m, pos));
      } else {
        p[j] = math::transform(mvp, pos);
      }
    }
    const auto shade = [&](int j) {
      return state.bones ? shade_vertex(k, state, mesh.vertices[i + j], skin[j])
                         : shade_vertex(k, state, mesh.vertices[i + j]);
    };
    if (trivially_rejected(p[0], p[1], p[2])) continue;
    if (in_front(p[0]) && in_front(p[1]) && in_front(p[2])) {
      const auto t = project(lists, p, cull ? -1 : 0);
      if (!t) continue;
      const auto first = static_cast<uint32_t>(lists.vertices.size());
      for (int j = 0; j < 3; ++j) lists.vertices.push_back(shade(j));
      record(lists, *t, d, first, first + 1, first + 2);
    } else {
      clip_and_fan(lists, d, cull, shade(0), shade(1), shade(2));
    }
  }
  if (lists.vertices.size() > before) lists.draw_states.push_back(state);
}

void submit_quad(CpuFrameLists& lists, const ShadingConstants& k, const CpuDrawState& given,
                 const std::array<CrVertex, 4>& quad) {
  CpuDrawState state = given;
  feature_bits(state, k.variant, false);
  const auto e = static_cast<uint32_t>(lists.vertices.size());
  for (const CrVertex& v : quad) lists.vertices.push_back(shade_vertex(k, state, v));
  const auto d = static_cast<uint32_t>(lists.draw_states.size());
  lists.draw_states.push_back(state);
  submit_indexed_triangle(lists, d, state.cull, e, e + 1, e + 2);
  submit_indexed_triangle(lists, d, state.cull, e + 2, e + 1, e + 3);
}

void setup_outline_triangle(CpuFrameLists& lists, const Vec4& p0, const Vec4& p1, const Vec4& p2, uint32_t color) {
  if (trivially_rejected(p0, p1, p2)) return;
  std::array<Vec4, kMaxClipped> poly;
  int count = 0;
  if (in_front(p0) && in_front(p1) && in_front(p2)) {
    poly = {p0, p1, p2, Vec4{}};
    count = 3;
  } else {
    const Vec4* in[3] = {&p0, &p1, &p2};
    for (int e = 0; e < 3; ++e) {
      const Vec4& a = *in[(e + 2) % 3];
      const Vec4& b = *in[e];
      const float da = a[2] + a[3], db = b[2] + b[3];
      if ((da >= 0) != (db >= 0) && count < kMaxClipped) {
        const float t = clip_t(da, db);
        Vec4 m;
        for (int i = 0; i < 4; ++i) m[i] = a[i] * (1 - t) + b[i] * t;
        poly[count++] = m;
      }
      if (db >= 0 && count < kMaxClipped) poly[count++] = b;
    }
    if (count < 3) return;
  }
  for (int f = 0; f < count - 2; ++f) {
    const Vec4 p[3] = {poly[0], poly[f + 1], poly[f + 2]};
    const auto t = project(lists, p, +1);
    if (!t) continue;
    OutlineTriangle o;
    o.x = t->x;
    o.y = t->y;
    o.z = t->z;
    o.inv_area = t->inv_area;
    o.step0 = t->step0;
    o.step1 = t->step1;
    o.x_min = t->x_min;
    o.x_max = t->x_max;
    o.y_min = t->y_min;
    o.y_max = t->y_max;
    o.r = static_cast<uint8_t>(color & 0xFF);
    o.g = static_cast<uint8_t>((color >> 8) & 0xFF);
    o.b = static_cast<uint8_t>((color >> 16) & 0xFF);
    const auto index = static_cast<uint32_t>(lists.outline_triangles.size());
    lists.outline_triangles.push_back(o);
    bin(lists.outline_bands, lists, t->y_min, t->y_max, index);
  }
}

void raster_band(const FrameShared& shared, const BandJob& job) {
  const CpuFrameLists& lists = *shared.lists;
  const ShadingConstants& k = *shared.constants;
  if (job.index >= lists.triangle_bands.size()) return;
  const std::size_t stride = static_cast<std::size_t>(job.width);

  // Walks the rows of one triangle inside the band; `row` gets the buffer
  // offset of the row's pixel x_min, the weights there and the exact run of
  // covered pixels.
  const auto rows = [&](const auto& t, auto&& row) {
    const int32_t first_row = std::max(t.y_min, job.first_row);
    const int32_t last_row = std::min(t.y_max, job.end_row - 1);
    if (first_row > last_row) return;
    const int32_t f = t.x_max - t.x_min;
    const float px = static_cast<float>(t.x_min) + 0.5f;
    int64_t fx[3], fy[3];
    for (int i = 0; i < 3; ++i) {
      fx[i] = to_fixed(t.x[i]);
      fy[i] = to_fixed(t.y[i]);
    }
    const i128 area =
        static_cast<i128>(fx[1] - fx[0]) * (fy[2] - fy[0]) - static_cast<i128>(fy[1] - fy[0]) * (fx[2] - fx[0]);
    if (area == 0) return;
    const i128 sign = area > 0 ? 1 : -1;
    const int64_t cx = int64_t{t.x_min} * kSubpixel + kSubpixel / 2;
    const int64_t cy = int64_t{first_row} * kSubpixel + kSubpixel / 2;
    // The edges opposite vertices 0, 1 and 2, the signs of the three weights.
    const auto edge = [&](int a, int b) {
      const int64_t dx = fx[b] - fx[a], dy = fy[b] - fy[a];
      const i128 e = static_cast<i128>(dx) * (cy - fy[a]) - static_cast<i128>(dy) * (cx - fx[a]);
      return EdgeLimit(sign * e, -sign * dy * kSubpixel, sign * dx * kSubpixel);
    };
    EdgeLimit edges[3] = {edge(1, 2), edge(2, 0), edge(0, 1)};
    for (int32_t j = first_row; j <= last_row; ++j) {
      i128 lo = 0, hi = f;
      for (const EdgeLimit& e : edges) e.limit(lo, hi);
      for (EdgeLimit& e : edges) e.next_row();
      if (lo > hi) continue;
      const float py = static_cast<float>(j) + 0.5f;
      const float l0 = ((t.x[1] - px) * (t.y[2] - py) - (t.y[1] - py) * (t.x[2] - px)) * t.inv_area;
      const float l1 = ((t.y[0] - py) * (t.x[2] - px) - (t.y[2] - py) * (t.x[0] - px)) * t.inv_area;
      row(static_cast<std::size_t>(j - job.first_row) * stride + static_cast<std::size_t>(t.x_min), l0, l1,
          static_cast<int32_t>(lo), static_cast<int32_t>(hi));
    }
  };
  // Walks the covered pixels of one triangle's rows inside the band; `pixel`
  // gets the pixel's buffer offset, its depth and the three weights (which
  // may be a rounding below 0 on an edge).
  const auto walk = [&](const auto& t, auto&& pixel) {
    rows(t, [&](std::size_t row_offset, float l0, float l1, int32_t k0, int32_t k1) {
      for (int32_t kk = k0; kk <= k1; ++kk) {
        const float fk = static_cast<float>(kk);
        const float w0 = l0 + t.step0 * fk;
        const float w1 = l1 + t.step1 * fk;
        const float w2 = 1 - w0 - w1;
        const float z = t.z[0] * w0 + t.z[1] * w1 + t.z[2] * w2;
        if (!(z >= 0 && z <= 1)) continue;
        pixel(row_offset + static_cast<std::size_t>(kk), z, w0, w1, w2);
      }
    });
  };

  for (uint32_t index : lists.triangle_bands[job.index]) {
    const ScreenTriangle& t = lists.triangles[index];
    const CpuDrawState& s = lists.draw_states[t.draw_state];
    const CpuVertex& v0 = lists.vertices[t.vertex_index[0]];
    const CpuVertex& v1 = lists.vertices[t.vertex_index[1]];
    const CpuVertex& v2 = lists.vertices[t.vertex_index[2]];
    const bool specialised = uses_specialised_path(s, k.variant);
#if defined(__SSE2__)
    if (shared.lanes != PixelLanes::kOne && four::fits(s, k.variant)) {
      if (kHasAvx2 && shared.lanes == PixelLanes::kWidest) {
        const eight::Triangle eight_wide(k, s, t, v0, v1, v2, shared.shadow_map);
        rows(t, [&](std::size_t row_offset, float l0, float l1, int32_t k0, int32_t k1) {
          eight_wide.row(l0, l1, k0, k1, job.depth.data() + row_offset, job.color.data() + row_offset * 4);
        });
      } else {
        const four::Triangle four_wide(k, s, t, v0, v1, v2, shared.shadow_map);
        rows(t, [&](std::size_t row_offset, float l0, float l1, int32_t k0, int32_t k1) {
          four_wide.row(l0, l1, k0, k1, job.depth.data() + row_offset, job.color.data() + row_offset * 4);
        });
      }
      continue;
    }
#endif
    walk(t, [&](std::size_t at, float z, float w0, float w1, float w2) {
      float& stored = job.depth[at];
      if (!(z < stored || (z == stored && s.depth_equal_passes))) return;
      const float q0 = w0 * t.inv_w[0], q1 = w1 * t.inv_w[1], q2 = w2 * t.inv_w[2];
      const float q = q0 + q1 + q2;
      if (!(std::abs(q) >= kMinPerspective)) return;
      const float r = 1.0f / q;
      const float b0 = q0 * r, b1 = q1 * r, b2 = 1 - b0 - b1;
      const auto color = specialised ? shade_pixel(k, s, v0, v1, v2, b0, b1, b2, shared.shadow_map)
                                     : shade_pixel_general(k, s, v0, v1, v2, b0, b1, b2, shared.shadow_map);
      if (!color) return;
      if (s.depth_write) stored = z;
      uint8_t* px = job.color.data() + at * 4;
      const Rgba& c = *color;
      if (c[3] >= 1 && !s.additive) {
        for (int i = 0; i < 3; ++i) px[i] = to_byte(c[i]);
        return;
      }
      float a = c[3];
      if (!(a > 0)) a = 0;
      if (a > 1) a = 1;
      for (int i = 0; i < 3; ++i) {
        float ch = c[i];
        if (!(ch > 0)) ch = 0;
        if (ch > 1) ch = 1;
        const float src = ch * a;
        const float dst = static_cast<float>(px[i]) * kByteScale;
        const float out = s.additive ? std::min(src + dst, 1.0f) : src + dst * (1 - a);
        px[i] = to_byte(out);
      }
    });
  }
  if (job.index >= lists.outline_bands.size()) return;
  for (uint32_t index : lists.outline_bands[job.index]) {
    const OutlineTriangle& t = lists.outline_triangles[index];
    walk(t, [&](std::size_t at, float z, float, float, float) {
      float& stored = job.depth[at];
      if (!(z < stored)) return;
      stored = z;
      uint8_t* px = job.color.data() + at * 4;
      px[0] = t.r;
      px[1] = t.g;
      px[2] = t.b;
    });
  }
}

}  // namespace scene3d::renderer
