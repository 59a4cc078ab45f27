// The CPU frame of a dungeon view: cells, doors, markers, characters and the
// sky box recorded in draw order and filled in row bands; the finishing
// pass; the draw plug-in.
#include "dungeon/renderer.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstring>

#include <fmt/format.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Gates the functions below that carry a target("avx2") attribute. They are compiled next to
// baseline code, so having them in the program says nothing about the processor; finish_frame asks
// that at run time.
#define VEXLON_WAVE_AVX2 1
#endif

#include "core/log.h"
#include "dungeon/cell_elements.h"
#include "dungeon/context.h"
#include "dungeon/renderer_gl.h"
#include "gfx/draw.h"

namespace dungeon {

namespace {

constexpr float kPi = 3.1415927f;

#if VEXLON_WAVE_AVX2
// renderer::axis4 on eight coordinates; false unless the eight samples take
// eight neighbouring texel columns (base, base + 1, ... for the first pixel
// and one more for the second).
__attribute__((target("avx2"))) inline bool axis8_run(__m256 c, int32_t width, int32_t& base, __m256& f) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
  const __m256 cc = _mm256_min_ps(_mm256_max_ps(c, zero), one);
  const __m256 p = _mm256_sub_ps(_mm256_mul_ps(cc, _mm256_set1_ps(static_cast<float>(width))), half);
  __m256i i = _mm256_cvttps_epi32(p);
  // The conversion truncates towards zero, and the comparison mask is -1 in lanes where that
  // rounded up, so the sum is the floor. For p = -0.25: truncated to 0, corrected to -1, weight f
  // = 0.75.
  i = _mm256_add_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(i), p, _CMP_GT_OQ)));
  f = _mm256_sub_ps(p, _mm256_cvtepi32_ps(i));
  // Both ends are clamped, so a sample half a texel outside the row repeats the border: i = -1
  // gives first 0 and next 0.
  const __m256i first = _mm256_max_epi32(i, _mm256_setzero_si256());
  const __m256i next = _mm256_min_epi32(_mm256_add_epi32(i, _mm256_set1_epi32(1)), _mm256_set1_epi32(width - 1));
  base = _mm256_cvtsi256_si32(first);
  const __m256i e = _mm256_add_epi32(_mm256_set1_epi32(base), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  // Testing the second column too is what keeps the caller's loads inside the row. A match means
  // lane 7 has next = base + 8, which the clamp holds to width - 1 at most; a clamped lane such as
  // first 0, next 0 breaks the run and is refused.
  const __m256i match = _mm256_and_si256(_mm256_cmpeq_epi32(first, e),
                                         _mm256_cmpeq_epi32(next, _mm256_add_epi32(e, _mm256_set1_epi32(1))));
  return _mm256_movemask_epi8(match) == -1;
}

// renderer::row_to_planes eight texels at a time: the same quotients.
__attribute__((target("avx2"))) void row_to_planes_avx2(const uint8_t* src, std::size_t width, float* out) {
  const __m256i low = _mm256_set1_epi32(0xff);
  const __m256 scale = _mm256_set1_ps(255.0f);
  std::size_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x * 4));
    for (std::size_t c = 0; c < 4; ++c) {
      const __m256i v = _mm256_srlv_epi32(px, _mm256_set1_epi32(static_cast<int>(8 * c)));
      _mm256_storeu_ps(out + c * width + x, _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(v, low)), scale));
    }
  }
  // The remaining texels, fewer than eight, go through the baseline form. The full width is passed
  // as the plane distance because the default would be the short tail: with width 10 the tail is 2
  // texels, and its greens belong at out + 8 + 10.
  renderer::row_to_planes(src + x * 4, width - x, out + x, width);
}

// Eight pixels of the raster wave on a processor with AVX2, when the two
// samples of each take eight neighbouring texel columns: the steps of the
// four-pixel form (renderer::axis4, the bilinear sums from the channel
// planes, the mean, unit_to_byte), the same IEEE operations lane by lane.
// False, with nothing written, for any other eight pixels.
__attribute__((target("avx2"))) bool wave8_avx2(const float* columns, const float* f0, const float* f1,
                                                std::size_t plane, int32_t width, float fy, float o1, float o2,
                                                uint8_t* out) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
  const __m256 nx = _mm256_loadu_ps(columns);
  struct Axis {
    int32_t base;
    __m256 f;
  };
  Axis a1{}, a2{};
  // Both runs are tested before anything is stored, so the caller can redo the same eight pixels
  // another way after a false.
  if (!axis8_run(_mm256_add_ps(nx, _mm256_set1_ps(o1)), width, a1.base, a1.f)) return false;
  if (!axis8_run(_mm256_add_ps(nx, _mm256_set1_ps(o2)), width, a2.base, a2.f)) return false;
  const bool one_row = fy == 0.0f;
  const __m256 vfy = _mm256_set1_ps(fy), gy = _mm256_sub_ps(one, vfy);
  const __m256 g1 = _mm256_sub_ps(one, a1.f), g2 = _mm256_sub_ps(one, a2.f);
  const __m256 w100 = _mm256_mul_ps(g1, gy), w110 = _mm256_mul_ps(a1.f, gy), w101 = _mm256_mul_ps(g1, vfy),
               w111 = _mm256_mul_ps(a1.f, vfy);
  const __m256 w200 = _mm256_mul_ps(g2, gy), w210 = _mm256_mul_ps(a2.f, gy), w201 = _mm256_mul_ps(g2, vfy),
               w211 = _mm256_mul_ps(a2.f, vfy);
  __m256i bytes = _mm256_setzero_si256();
  for (int c = 0; c < 4; ++c) {
    // The planes lie one after another, so channel c of texel column b is at c * plane + b and one
    // unaligned load gives eight neighbouring columns of one channel.
    const float* p0 = f0 + static_cast<std::size_t>(c) * plane;
    const float* p1 = f1 + static_cast<std::size_t>(c) * plane;
    const int32_t b1 = a1.base, b2 = a2.base;
    // On a row whose samples fall on a texel row exactly (fy 0) the second
    // row's weights are +0, and adding its products (+0) changes no sum: the
    // same bytes from the first row alone.
    const __m256 s1 =
        one_row ? _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(p0 + b1), w100),
                                _mm256_mul_ps(_mm256_loadu_ps(p0 + b1 + 1), w110))
                : _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(p0 + b1), w100),
                                                                _mm256_mul_ps(_mm256_loadu_ps(p0 + b1 + 1), w110)),
                                                  _mm256_mul_ps(_mm256_loadu_ps(p1 + b1), w101)),
                                    _mm256_mul_ps(_mm256_loadu_ps(p1 + b1 + 1), w111));
    const __m256 s2 =
        one_row ? _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(p0 + b2), w200),
                                _mm256_mul_ps(_mm256_loadu_ps(p0 + b2 + 1), w210))
                : _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(p0 + b2), w200),
                                                                _mm256_mul_ps(_mm256_loadu_ps(p0 + b2 + 1), w210)),
                                                  _mm256_mul_ps(_mm256_loadu_ps(p1 + b2), w201)),
                                    _mm256_mul_ps(_mm256_loadu_ps(p1 + b2 + 1), w211));
    const __m256 v = _mm256_mul_ps(_mm256_add_ps(s1, s2), half);
    // unit_to_byte: clamp (a NaN to 0), scale, round halves up.
    const __m256 k = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(v, zero), one), _mm256_set1_ps(255.0f));
    const __m256i i = _mm256_cvttps_epi32(k);
    const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(_mm256_sub_ps(k, _mm256_cvtepi32_ps(i)), half, _CMP_GE_OQ));
    // The mask is -1 where the value rounds up, so subtracting it adds one. Each result is at most
    // 255, so the four channels shifted by 0, 8, 16 and 24 share a 32-bit lane without overlap and
    // land in memory as red, green, blue, alpha.
    bytes = _mm256_or_si256(bytes, _mm256_slli_epi32(_mm256_sub_epi32(i, up), 8 * c));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
  return true;
}
#endif

// draw_geometry with a material's texture and its float texels.
void draw_material(RasterContext& rc, const Geometry& g, const Material& m, const gfx::Texture* light,
                   const Mat4& local) {
  // The float texels belong to this material's texture alone. They are taken back after the call
  // because draw_characters calls draw_geometry with other textures and sets no texels itself.
  rc.texels = m.raster_texels();
  renderer::draw_geometry(rc, g, m.texture, light, local);
  rc.texels = nullptr;
}

}  // namespace

namespace renderer {

// Turns a marker about the vertical axis by t / 400 radians, a full turn in about 2513 units of t,
// with the marker's local z axis pointing up. The scale sits in the last element: w comes out as k
// = 4/3, so the later division by w shrinks the shape to 3/4, while the translation, multiplied by
// k beforehand, still ends at (x, y - 1, z).
Mat4 marker_transform(uint32_t t, float x, float y, float z) {
  const float a = static_cast<float>(t) / 400.0f;
  const float s = std::sin(a), c = std::cos(a);
  constexpr float k = 1.3333334f;
  return {c, 0, -s, 0, -s, 0, -c, 0, 0, 1, 0, 0, k * x, k * (y - 1), k * z, k};
}

namespace {

// The CPU side of a cell's elements: the raster context's settings and draws.
struct CpuCellSink {
  // The sink holds no state of its own: culling, decal and alpha settings are written into the
  // shared context and stay there after the cell until something sets them again.
  RasterContext& rc;
  // A null light becomes a null lightmap; otherwise just the light's texture is handed on, without
  // its float texels.
  void draw(const Geometry& g, const Material& m, const Material* light, const Mat4& local) {
    draw_material(rc, g, m, light ? &light->texture : nullptr, local);
  }
  void cull(CullMode mode) { rc.cull = mode; }
  void decal(bool on) { rc.decal = on; }
  void alpha_mod(float a) { rc.alpha_mod = a; }
};

}  // namespace

// Runs the shared cell walk with the CPU sink. render_cpu calls it twice for a cell, once with
// opaque true and once with false, and the context passed in decides whether the triangles blend.
void draw_cell(const DungeonRenderer& r, RasterContext& rc, const DgnCell& cell, bool opaque, uint32_t t) {
  CpuCellSink sink{rc};
  walk_cell(r, sink, cell, opaque, t, rc.view);
}

namespace {

void draw_characters(const DungeonRenderer& r, RasterContext& rc, const std::vector<DrawFieldCharacter>& chars,
                     const Mat4& view) {
  // Draws in the order character_order gives for this view, not in list order, because these
  // triangles are blended and the result depends on which comes first.
  for (const std::size_t index : character_order(chars, view)) {
    const DrawFieldCharacter& c = chars[index];
    // A character without a cached texture is skipped; the others are unaffected.
    if (!c.cached_texture) continue;
    const auto [offset, scale] = character_cell(c);
    rc.uv_offset = offset;
    rc.uv_scale = scale;
    // Each character is the wall geometry placed by a billboard matrix, without a lightmap; the
    // offset and scale set above choose the part of its texture that is shown.
    draw_geometry(rc, r.wall_geometry, *c.cached_texture, nullptr, billboard(view, 1.0f, c.pos[0], c.pos[1], c.pos[2]));
  }
  // The same context goes on to draw the blended cells, which would otherwise be textured through
  // the last character's rectangle.
  rc.uv_offset = {0, 0};
  rc.uv_scale = {1, 1};
}

}  // namespace

// Records first and fills last. Opaque cells, sky box, characters and blended cells are set up
// into frame in that order on the calling thread; the banded pass at the end then clears and fills
// the pixels. The target's row 0 is the bottom of the picture, which finish_frame turns over.
void render_cpu(const DungeonRenderer& r, gfx::Texture& target, std::vector<float>& depth, const Dgn& grid,
                std::span<const uint32_t> cells, const std::vector<DrawFieldCharacter>* characters, const Mat4& view,
                const Mat4& proj, uint32_t t, gfx::WorkerPool* pool, RecordedFrame& frame) {
  const int32_t w = target.width, h = target.height;
  if (w < 1 || h < 1) return;
  std::vector<uint8_t>& px = gfx::texture::pixels_mut(target);
  // Clamped before the narrowing cast, which would otherwise wrap: 300 becomes 255 rather than 44.
  const uint8_t br = static_cast<uint8_t>(std::clamp(grid.back_color_r, 0, 255));
  const uint8_t bg = static_cast<uint8_t>(std::clamp(grid.back_color_g, 0, 255));
  const uint8_t bb = static_cast<uint8_t>(std::clamp(grid.back_color_b, 0, 255));
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // Cleared to far row by row with the pixels, below.
  depth.resize(n);
  // The frame object is reused from call to call, so the last frame's triangles and sky must go
  // before anything is recorded. Clearing leaves the path alone, hence the assignment after it.
  frame.clear();
  frame.path = r.pixel_path;
  RasterContext a;
  a.path = r.pixel_path;
  a.view = view;
  a.proj = proj;
  a.pixels = px;
  // The span is taken after the resize above, which may move the buffer.
  a.depth = depth;
  a.width = static_cast<std::size_t>(w);
  a.height = static_cast<std::size_t>(h);
  a.use_fog = r.version != DungeonVersion::DrawField;
  a.record = &frame;
  // Indices beyond the grid are passed over, here and in the blended pass.
  for (uint32_t i : cells)
    if (i < grid.cells.size()) draw_cell(r, a, grid.cells[i], true, t);
  // The recorded frame keeps a pointer to this array, so it has to live until the bands below have
  // been filled.
  std::array<const gfx::Texture*, 6> faces{};
  // Recorded between the two passes so that the sky fills behind the opaque cells but is already
  // in place when characters and blended cells mix with what lies under them.
  if (r.skybox) skybox::record(*r.skybox, frame, faces, view, proj);
  // The copy keeps the view, target and record pointer, so the blended triangles are appended to
  // the same list after the opaque ones. It also starts with whatever settings the opaque pass
  // left behind.
  RasterContext b = a;
  b.blend = true;
  if (characters) draw_characters(r, b, *characters, view);
  // Runs through the cells in the reverse of the opaque order, so the first cell of the list is
  // blended last, over the others.
  for (auto it = cells.rbegin(); it != cells.rend(); ++it)
    if (*it < grid.cells.size()) draw_cell(r, b, grid.cells[*it], false, t);
  // The clear goes by rows too: each band clears its rows and fills them at
  // once, so the whole frame is one banded pass.
  std::span<uint8_t> pixels(px);
  // One row of the opaque background colour, built once; the bands copy it and share it read-only.
  std::vector<uint8_t> background_row(static_cast<std::size_t>(w) * 4);
  for (std::size_t i = 0; i < background_row.size(); i += 4) {
    background_row[i] = br;
    background_row[i + 1] = bg;
    background_row[i + 2] = bb;
    background_row[i + 3] = 255;
  }
  const std::size_t row_texels = static_cast<std::size_t>(w);
  // A band writes just the rows it is given, in both pixels and depth, so the bands need no
  // locking. Within a band the clear must come before the fill, which tests against the depth
  // values.
  for_bands(pool, static_cast<std::size_t>(h), [&](uint32_t r0, uint32_t r1) {
    for (uint32_t y = r0; y < r1; ++y) {
      std::memcpy(pixels.data() + static_cast<std::size_t>(y) * background_row.size(), background_row.data(),
                  background_row.size());
      std::fill_n(depth.begin() + static_cast<std::ptrdiff_t>(y * row_texels), row_texels, 1.0f);
    }
    fill_recorded_rows(frame, pixels, depth, a.width, a.height, r0, r1);
  });
}

// Turns the bottom-up frame into the top-down output over the area both textures share; pixels of
// dst outside it keep their contents. Without the raster effect it is a flipped copy that leaves
// dst's alpha alone. With it, each pixel is the mean of two samples shifted sideways by amounts
// that vary by row and time, and alpha is written as well.
void finish_frame(const DungeonRenderer& r, const gfx::Texture& src, gfx::Texture& dst, uint32_t t,
                  gfx::WorkerPool* pool) {
  const int32_t w = std::min(src.width, dst.width), h = std::min(src.height, dst.height);
  if (w < 1 || h < 1) return;
  std::vector<uint8_t>& out = gfx::texture::pixels_mut(dst);
  if (!r.raster_scroll) {
    for_bands(pool, static_cast<std::size_t>(h), [&](uint32_t j0, uint32_t j1) {
      for (uint32_t j = j0; j < j1; ++j) {
        // Output row 0 takes the last source row: with a source 480 high, row 0 reads 479 and row
        // 1 reads 478. When dst is shorter, the source's lowest-numbered rows are the ones left
        // out.
        const uint8_t* s = src.row(src.height - 1 - static_cast<int32_t>(j));
        uint8_t* d = out.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(dst.width) * 4;
        int32_t x = 0;
#if defined(__SSE2__)
        // Four pixels at a time: the colour bytes come over, the alpha bytes stay.
        const __m128i colour = _mm_set1_epi32(0x00ffffff);
        for (; x + 4 <= w; x += 4) {
          __m128i* dp = reinterpret_cast<__m128i*>(d + x * 4);
          const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4));
          _mm_storeu_si128(dp, _mm_or_si128(_mm_and_si128(colour, sp), _mm_andnot_si128(colour, _mm_loadu_si128(dp))));
        }
#endif
        // Finishes the up to three pixels the wide loop leaves, or the whole row in a build
        // without SSE2.
        for (; x < w; ++x) {
          d[x * 4] = s[x * 4];
          d[x * 4 + 1] = s[x * 4 + 1];
          d[x * 4 + 2] = s[x * 4 + 2];
        }
      }
    });
    return;
  }
  const float sw = static_cast<float>(src.width), sh = static_cast<float>(src.height);
  // The amplitude is given in source pixels and converted to texture units: 8 on a source 640 wide
  // is 0.0125.
  const float amp = r.raster_amp / std::max(sw, 1.0f);
  // The phase advances by 1 in 8000 units of t, and its fraction is kept. The wrap causes no jump:
  // f enters the cosine below times 16 pi, so a step from 1 back to 0 is eight whole turns. At t =
  // 9000 the phase is 1.125 and f is 0.125.
  const float phase = static_cast<float>(t) / 1000.0f * 0.125f;
  const float f = phase - std::floor(phase);
  // The device x of each column, the same on every row.
  std::vector<float> columns(static_cast<std::size_t>(w));
  // Coordinates of pixel centres. On a source 4 wide they are 0.125, 0.375, 0.625 and 0.875, which
  // the axis functions take back to texel positions 0, 1, 2 and 3 when there is no shift.
  for (int32_t x = 0; x < w; ++x) columns[static_cast<std::size_t>(x)] = (static_cast<float>(x) + 0.5f) / sw;
#if VEXLON_WAVE_AVX2
  // Eight pixels at a time where the processor has AVX2: the same bytes.
  const bool wide = r.pixel_path == PixelPath::Best && __builtin_cpu_supports("avx2");
#endif
  for_bands(pool, static_cast<std::size_t>(h), [&](uint32_t y0, uint32_t y1) {
#if defined(__SSE2__)
    const std::size_t sw_texels = static_cast<std::size_t>(src.width);
    // Declared inside the band function, so each band has its own two-row cache and threads never
    // share one.
    std::array<std::vector<float>, 2> planes;
    std::array<const uint8_t*, 2> cached{nullptr, nullptr};
    for (auto& buf : planes) buf.resize(sw_texels * 4);
#endif
    for (uint32_t y = y0; y < y1; ++y) {
      // Counts down from the top because the source is stored bottom-up: on a source 4 high, y = 0
      // gives k = 0.875, which is texel row 3 exactly. The position works out to sh - 1 - y, a
      // whole number apart from rounding, so the shortcut for fy = 0 is often taken.
      const float k = 1.0f - (static_cast<float>(y) + 0.5f) / sh;
      // The swing of this row, moving with time. The two shifts scale it by cosines of six and
      // four cycles over the height; the added 1.5 turns flip the first one's sign, so near k = 0
      // the samples go opposite ways, about -a and +a. Neither shift exceeds the amplitude.
      const float a = amp * std::cos((f + k) * 16.0f * kPi);
      const float o1 = std::cos((6.0f * k + 1.5f) * 2.0f * kPi) * a;
      const float o2 = std::cos((4.0f * k + 2.0f) * 2.0f * kPi) * a;
      uint8_t* d = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(dst.width) * 4;
      const renderer::SampleRow row = renderer::sample_row(src, k);
#if defined(__SSE2__)
      // The two source rows as channel planes of floats, converted once for
      // the whole row (neighbouring rows mostly share them).
      const auto source_row = [&](const uint8_t* p) -> const float* {
        for (std::size_t s = 0; s < 2; ++s)
          if (cached[s] == p) return planes[s].data();
        // Replaces the slot this row does not need, so converting one source row cannot overwrite
        // the other. With rows 4 and 5 cached in slots 0 and 1 and rows 3 and 4 wanted, slot 0 is
        // kept for row 4 and row 3 goes into slot 1.
        const std::size_t s = cached[0] == row.r0 || cached[0] == row.r1 ? 1 : 0;
#if VEXLON_WAVE_AVX2
        if (wide)
          row_to_planes_avx2(p, sw_texels, planes[s].data());
        else
#endif
          renderer::row_to_planes(p, sw_texels, planes[s].data());
        cached[s] = p;
        return planes[s].data();
      };
      const float* f0 = source_row(row.r0);
      const float* f1 = source_row(row.r1);
      const float fy = row.fy;
      const bool one_row = fy == 0.0f;
      // One pixel: the two samples of sample_in_row from the planes, their mean.
      const auto pixel = [&](int32_t x) {
        const float nx = columns[static_cast<std::size_t>(x)];
        float sum[2][4];
        for (int s = 0; s < 2; ++s) {
          const renderer::detail::Axis ax = renderer::detail::axis(nx + (s == 0 ? o1 : o2), src.width);
          const float fx = ax.f;
          const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy), w01 = (1.0f - fx) * fy, w11 = fx * fy;
          for (std::size_t c = 0; c < 4; ++c) {
            const float* p0 = f0 + c * sw_texels;
            const float* p1 = f1 + c * sw_texels;
            // The order of these additions matters, since float sums depend on it; the four- and
            // eight-pixel forms add in the same order to give the same bytes.
            sum[s][c] = ((p0[ax.i0] * w00 + p0[ax.i1] * w10) + p1[ax.i0] * w01) + p1[ax.i1] * w11;
          }
        }
        for (std::size_t c = 0; c < 4; ++c) d[x * 4 + c] = renderer::unit_to_byte((sum[0][c] + sum[1][c]) * 0.5f);
      };
      const __m128 vo1 = _mm_set1_ps(o1), vo2 = _mm_set1_ps(o2), half = _mm_set1_ps(0.5f);
      const __m128 vfy = _mm_set1_ps(fy), gy = _mm_sub_ps(_mm_set1_ps(1.0f), vfy);
      const __m128i step = _mm_set_epi32(3, 2, 1, 0), one_i = _mm_set1_epi32(1);
      // Four pixels whose samples take four neighbouring texel columns each
      // (the usual case): every corner of the four samples is then one load
      // per channel plane, with the weights already side by side.
      const auto consecutive = [&](const renderer::Axis4& ax, int32_t& base) {
        base = _mm_cvtsi128_si32(ax.i0);
        const __m128i e = _mm_add_epi32(_mm_set1_epi32(base), step);
        return _mm_movemask_epi8(
                   _mm_and_si128(_mm_cmpeq_epi32(ax.i0, e), _mm_cmpeq_epi32(ax.i1, _mm_add_epi32(e, one_i)))) == 0xffff;
      };
      const auto four = [&](int32_t x) {
        const __m128 nx = _mm_loadu_ps(columns.data() + x);
        const renderer::Axis4 a1 = renderer::axis4(_mm_add_ps(nx, vo1), src.width);
        const renderer::Axis4 a2 = renderer::axis4(_mm_add_ps(nx, vo2), src.width);
        int32_t b1 = 0, b2 = 0;
        // Samples clamped at the left or right border repeat a column and fail the test, as do
        // lanes that rounding puts on an uneven step. Those four pixels are then done one at a
        // time, each with its own columns.
        if (!consecutive(a1, b1) || !consecutive(a2, b2)) {
          for (int32_t i = x; i < x + 4; ++i) pixel(i);
          return;
        }
        const __m128 g1 = _mm_sub_ps(_mm_set1_ps(1.0f), a1.f), g2 = _mm_sub_ps(_mm_set1_ps(1.0f), a2.f);
        const __m128 w100 = _mm_mul_ps(g1, gy), w110 = _mm_mul_ps(a1.f, gy), w101 = _mm_mul_ps(g1, vfy),
                     w111 = _mm_mul_ps(a1.f, vfy);
        const __m128 w200 = _mm_mul_ps(g2, gy), w210 = _mm_mul_ps(a2.f, gy), w201 = _mm_mul_ps(g2, vfy),
                     w211 = _mm_mul_ps(a2.f, vfy);
        __m128 ch[4];
        for (std::size_t c = 0; c < 4; ++c) {
          const float* p0 = f0 + c * sw_texels;
          const float* p1 = f1 + c * sw_texels;
          // fy 0: the second row adds +0 to every sum (as in wave8_avx2).
          const __m128 s1 =
              one_row ? _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p0 + b1), w100), _mm_mul_ps(_mm_loadu_ps(p0 + b1 + 1), w110))
                      : _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p0 + b1), w100),
                                                             _mm_mul_ps(_mm_loadu_ps(p0 + b1 + 1), w110)),
                                                  _mm_mul_ps(_mm_loadu_ps(p1 + b1), w101)),
                                       _mm_mul_ps(_mm_loadu_ps(p1 + b1 + 1), w111));
          const __m128 s2 =
              one_row ? _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p0 + b2), w200), _mm_mul_ps(_mm_loadu_ps(p0 + b2 + 1), w210))
                      : _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p0 + b2), w200),
                                                             _mm_mul_ps(_mm_loadu_ps(p0 + b2 + 1), w210)),
                                                  _mm_mul_ps(_mm_loadu_ps(p1 + b2), w201)),
                                       _mm_mul_ps(_mm_loadu_ps(p1 + b2 + 1), w211));
          ch[c] = _mm_mul_ps(_mm_add_ps(s1, s2), half);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4), renderer::pack_channels4(ch[0], ch[1], ch[2], ch[3]));
      };
      int32_t x = 0;
#if VEXLON_WAVE_AVX2
      // The three loops share x and go from wide to narrow: a width of 15 is one group of eight,
      // one of four and three single pixels. Eight pixels refused by the AVX2 form are redone as
      // two groups of four, each of which may still fall back to single pixels.
      if (wide)
        for (; x + 8 <= w; x += 8)
          if (!wave8_avx2(columns.data() + x, f0, f1, sw_texels, src.width, fy, o1, o2, d + x * 4)) {
            four(x);
            four(x + 4);
          }
#endif
      for (; x + 4 <= w; x += 4) four(x);
      for (; x < w; ++x) pixel(x);
#else
      // Without SSE2 each pixel is sampled straight from the source bytes, with no plane cache.
      for (int32_t x = 0; x < w; ++x) {
        const float nx = columns[static_cast<std::size_t>(x)];
        const gfx::Rgba c1 = renderer::sample_in_row(src, row, nx + o1);
        const gfx::Rgba c2 = renderer::sample_in_row(src, row, nx + o2);
        for (std::size_t ch = 0; ch < 4; ++ch) d[x * 4 + ch] = renderer::unit_to_byte((c1[ch] + c2[ch]) * 0.5f);
      }
#endif
    }
  });
}

}  // namespace renderer

namespace skybox {

// Notes the sky box in the frame without drawing it. False means there is no face at all or the
// matrix cannot be inverted; the sky fields of frame are then untouched, and after a clear that
// means no sky.
bool record(const Skybox& sky, RecordedFrame& frame, std::array<const gfx::Texture*, 6>& faces, const Mat4& view,
            const Mat4& proj) {
  bool any = false;
  for (std::size_t i = 0; i < 6; ++i) {
    faces[i] = sky.faces[i] ? &*sky.faces[i] : nullptr;
    any = any || faces[i];
  }
  if (!any) return false;
  // Drops the translation and resets the last row, leaving the view's rotation. The sky therefore
  // turns with the viewer but does not shift when the viewer moves.
  Mat4 v3 = view;
  v3[3] = v3[7] = v3[11] = 0;
  v3[12] = v3[13] = v3[14] = 0;
  v3[15] = 1;
  const Mat4 m = math::mat4_mul(proj, v3);
  float det = 0;
  const Mat4 inv = math::inverse(m, det);
  // Written as a negated comparison so that a NaN determinant is refused along with one too close
  // to zero.
  if (!(std::fabs(det) > 1e-12f)) return false;
  // The count so far marks the sky's place: called after 120 triangles, it fills after those and
  // before number 121. The call must therefore come between the opaque and the blended draws.
  frame.sky_at = frame.triangles.size();
  frame.sky_inverse = inv;
  frame.sky_faces = &faces;
  // A float copy holds one value per texture byte, so it is used just when the two sizes agree; a
  // missing face or a copy of another size leaves null.
  for (std::size_t i = 0; i < 6; ++i)
    frame.sky_texels[i] = faces[i] && sky.texels[i].size() == faces[i]->pixels.size() && !sky.texels[i].empty()
                              ? sky.texels[i].data()
                              : nullptr;
  return true;
}

}  // namespace skybox

// Draws one frame in two stages, the view into ctx.texture and the finishing pass into
// ctx.output_texture. Returns false before touching anything when the context is not ready or
// drawing is off.
bool render(DungeonContext& ctx, uint32_t t, gfx::WorkerPool* pool, GlFrameHooks* gl) {
  if (!ctx.loaded || !ctx.draw_enabled || !ctx.dgn || !ctx.renderer) return false;
  const Mat4 view = ctx.view_matrix();
  Dgn& g = *ctx.dgn;
  std::vector<uint32_t> cells;
  // This version looks from a fixed place, column 0 of the last row, instead of the player's
  // position. A grid without rows uses row 0 rather than -1.
  if (ctx.version == DungeonVersion::DrawField)
    cells = g.visible_cells(0, g.size_y == 0 ? 0 : static_cast<int32_t>(g.size_y) - 1, 0);
  else
    cells = g.visible_cells(ctx.player_pos[0], ctx.player_pos[1], ctx.player_pos[2]);
  if (ctx.texture.empty() && !ctx.warned_size) {
    // The flag is kept in the context, so the warning appears once and not on every frame.
    core::logging::warn("[DrawDungeon] view of sprite {} is beyond the image limit; it draws nothing", ctx.surface);
    ctx.warned_size = true;
  }
  // Each stage tries GL on its own and falls back to the CPU when there are no hooks or the hook
  // returns false, so a frame rendered by GL can still be finished here.
  if (!gl || !gl->render_frame(ctx, cells, view, t))
    renderer::render_cpu(*ctx.renderer, ctx.texture, ctx.cpu_depth_buffer, g, cells,
                         ctx.characters ? &*ctx.characters : nullptr, view, ctx.proj_transform, t, pool, ctx.recorded);
  if (!gl || !gl->finish_frame(ctx, t)) {
    // A GL frame left the picture on the GPU: the CPU pass reads it back.
    gfx::texture::sync_from_gpu(ctx.texture);
    renderer::finish_frame(*ctx.renderer, ctx.texture, ctx.output_texture, t, pool);
  }
  ctx.has_output_frame = true;
  return true;
}

std::string DungeonPlugin::debug() const {
  return fmt::format("DungeonPlugin {{ ctx: {}, start_instant: {} }}", static_cast<const void*>(m_ctx.get()),
                     m_start.time_since_epoch().count());
}

// The argument is ignored: the answer is whether draw would render a new frame. A poisoned lock
// counts as no.
bool DungeonPlugin::flag(uint32_t) {
  core::PoisonMutex::Guard guard(m_ctx->mutex);
  if (guard.poisoned()) return false;
  return m_ctx->ctx.loaded && m_ctx->ctx.draw_enabled;
}

void DungeonPlugin::draw(gfx::Texture& target, gfx::Texture* image, int32_t x, int32_t y, int32_t, int32_t,
                         gfx::GlBackend* gl) {
  // Held to the end of the draw, because the frame and the final copy both work on the context's
  // textures and buffers.
  core::PoisonMutex::Guard guard(m_ctx->mutex);
  if (guard.poisoned()) return;
  DungeonContext& ctx = m_ctx->ctx;
  const auto elapsed = std::chrono::steady_clock::now() - m_start;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  // Milliseconds since the start, the whole seconds and the remainder converted separately:
  // 2.345678 s gives 2000 + 345 = 2345. The unsigned value wraps after about 49.7 days.
  const uint32_t t =
      static_cast<uint32_t>(secs.count()) * 1000u +
      static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs).count() / 1000000);
  if (ctx.loaded && ctx.draw_enabled) {
    // With a GL back end the frame draws with GL where it can, and the
    // finished picture is read back once for the scene.
    if (gl) {
      GlFrame frame(*gl);
      render(ctx, t, m_pool, &frame);
    } else {
      render(ctx, t, m_pool);
    }
  }
  // Tests for any earlier frame, not for one made just now: with drawing switched off the last
  // finished picture goes on being shown. Before the first frame the given image is used, and
  // without one nothing is drawn.
  if (ctx.has_output_frame) gfx::texture::sync_from_gpu(ctx.output_texture);
  const gfx::Texture* picture = ctx.has_output_frame ? &ctx.output_texture : image;
  if (!picture) return;
  gfx::draw::draw_texture(target, *picture, x, y, {}, 255, 0xFFFFFF, 0, gfx::DrawMethod::Normal, false);
}

}  // namespace dungeon
