// The scan-line kernel: the covered run of a row, its 16.16 start positions
// and the row loops.
#include "gfx/quad_kernel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/numeric.h"
#include "gfx/pixel_rows.h"
#include "gfx/quad_columns.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace gfx::quad {

namespace {

// The four bytes of a pixel as two 64-bit words of two 32-bit lanes: red with
// blue, green with alpha. A bilinear sum of 8-bit values with weights summing
// to 65536 stays below 2^24 in each lane, so the lanes never carry into each
// other and one multiplication serves two channels.
inline uint64_t lanes_rb(const uint8_t* p) { return p[0] | static_cast<uint64_t>(p[2]) << 32; }
inline uint64_t lanes_ga(const uint8_t* p) { return p[1] | static_cast<uint64_t>(p[3]) << 32; }
constexpr uint64_t kHalfLanes = 32768ull | 32768ull << 32;

struct Weights {
  uint64_t w00, w10, w01, w11;
};
inline Weights weights(uint32_t fx, uint32_t fy) {
  return {static_cast<uint64_t>((256 - fx) * (256 - fy)), static_cast<uint64_t>(fx * (256 - fy)),
          static_cast<uint64_t>((256 - fx) * fy), static_cast<uint64_t>(fx * fy)};
}

// A skipped pixel: under source-over on a texture that keeps alpha, its
// alpha byte becomes 0.
inline void skip(const RowBlendSetup& s, uint8_t* d) {
  if (s.draw_filter == 0 && !s.rgb_storage) d[3] = 0;
}

// The bilinear alpha of one axis pair from alpha bytes.
inline uint32_t bilinear_alpha(const uint8_t* p00, const uint8_t* p10, const uint8_t* p01, const uint8_t* p11,
                               uint32_t fx, uint32_t fy) {
  const uint32_t a00 = p00[3], a10 = p10[3], a01 = p01[3], a11 = p11[3];
  if ((a00 | a10 | a01 | a11) == 0) return 0;
  if ((a00 & a10 & a01 & a11) == 255) return 255;
  return ((256 - fx) * (256 - fy) * a00 + fx * (256 - fy) * a10 + (256 - fx) * fy * a01 + fx * fy * a11 + 32768) >> 16;
}

// Steps 2 to 6 of the pixel rule: the source sample from the rows r0 and r1
// at column axis ax, the mask m (1..255), the tables and the blend.
inline void blend_sample(const RowBlendSetup& s, uint8_t* d, const uint8_t* r0, const uint8_t* r1, uint32_t fy,
                         SampleAxis ax, uint32_t m) {
  const uint8_t* p00 = r0 + static_cast<std::size_t>(ax.i0) * 4;
  const uint8_t* p10 = r0 + static_cast<std::size_t>(ax.i1) * 4;
  const uint8_t* p01 = r1 + static_cast<std::size_t>(ax.i0) * 4;
  const uint8_t* p11 = r1 + static_cast<std::size_t>(ax.i1) * 4;
  if ((p00[3] | p10[3] | p01[3] | p11[3]) == 0) return skip(s, d);
  const Weights w = weights(ax.f, fy);
  const uint64_t ga =
      (lanes_ga(p00) * w.w00 + lanes_ga(p10) * w.w10 + lanes_ga(p01) * w.w01 + lanes_ga(p11) * w.w11 + kHalfLanes) >>
      16;
  uint32_t a = static_cast<uint32_t>(ga >> 32) & 255;
  if (s.tables.alpha8_ready) a = s.tables.alpha8[a];
  if (a == 0) return skip(s, d);
  const uint32_t e = m == 255 ? a : div255(m * a);
  if (e == 0) return skip(s, d);
  const uint64_t rb =
      (lanes_rb(p00) * w.w00 + lanes_rb(p10) * w.w10 + lanes_rb(p01) * w.w01 + lanes_rb(p11) * w.w11 + kHalfLanes) >>
      16;
  uint32_t r = static_cast<uint32_t>(rb) & 255, g = static_cast<uint32_t>(ga) & 255,
           b = static_cast<uint32_t>(rb >> 32) & 255;
  if (s.tables.colour_ready) r = s.tables.red[r], g = s.tables.green[g], b = s.tables.blue[b];
  blend_bytes(d, r, g, b, e, s.draw_filter, s.rgb_storage);
}

// The opaque copy: the bilinear colour with alpha 255, source alpha unread.
inline void copy_sample(uint8_t* d, const uint8_t* r0, const uint8_t* r1, uint32_t fy, SampleAxis ax) {
  const uint8_t* p00 = r0 + static_cast<std::size_t>(ax.i0) * 4;
  const uint8_t* p10 = r0 + static_cast<std::size_t>(ax.i1) * 4;
  const uint8_t* p01 = r1 + static_cast<std::size_t>(ax.i0) * 4;
  const uint8_t* p11 = r1 + static_cast<std::size_t>(ax.i1) * 4;
  const Weights w = weights(ax.f, fy);
  const uint64_t rb =
      (lanes_rb(p00) * w.w00 + lanes_rb(p10) * w.w10 + lanes_rb(p01) * w.w01 + lanes_rb(p11) * w.w11 + kHalfLanes) >>
      16;
  const uint32_t g = (p00[1] * static_cast<uint32_t>(w.w00) + p10[1] * static_cast<uint32_t>(w.w10) +
                      p01[1] * static_cast<uint32_t>(w.w01) + p11[1] * static_cast<uint32_t>(w.w11) + 32768) >>
                     16;
  d[0] = static_cast<uint8_t>(rb), d[1] = static_cast<uint8_t>(g), d[2] = static_cast<uint8_t>(rb >> 32), d[3] = 255;
}

inline const uint8_t* source_row(const RowBlendSetup& s, int32_t j) {
  return s.source + static_cast<std::size_t>(j) * s.stride;
}
inline const uint8_t* clipper_row(const RowClipper& c, int32_t j) {
  return c.bytes + static_cast<std::size_t>(j) * c.cstride;
}

// round(v) half away from zero as i64, saturating, NaN 0.
int64_t round_i64(double v) { return core::saturating_i64(std::round(v)); }

// The pixel rule walked one pixel at a time through the entry points.
void plain_row(const RowBlendSetup& s, int32_t row_index, uint8_t* row) {
  const RowRun run = row_run(s, row_index);
  const int32_t y = s.y0 + row_index;
  const RowClipper& c = s.clipper;
  int64_t sx = run.sx, sy = run.sy, cx = run.cx, cy = run.cy;
  for (int32_t x = run.xs; x < run.xe; ++x) {
    uint8_t* d = row + static_cast<std::size_t>(x) * 4;
    if (s.opaque_fast) {
      const SampleAxis ay = sample_axis(sy, s.h);
      copy_sample(d, source_row(s, ay.i0), source_row(s, ay.i1), ay.f, sample_axis(sx, s.w));
    } else if (c.kind == ClipperKind::Transformed) {
      const SampleAxis ay = sample_axis(sy, s.h), cay = sample_axis(cy, c.ch);
      blend_pixel_clipped(s, d, source_row(s, ay.i0), source_row(s, ay.i1), ay.f, clipper_row(c, cay.i0),
                          clipper_row(c, cay.i1), cay.f, cx, sx);
    } else if (c.kind == ClipperKind::Offset) {
      const uint32_t m = clipper_row(c, y - c.off_y)[static_cast<std::size_t>(x - c.off_x) * 4 + 3];
      if (m == 0) {
        skip(s, d);
      } else {
        const SampleAxis ay = sample_axis(sy, s.h);
        blend_sample(s, d, source_row(s, ay.i0), source_row(s, ay.i1), ay.f, sample_axis(sx, s.w), m);
      }
    } else {
      blend_pixel(s, d, sx, sy);
    }
    sx += s.step_x, sy += s.step_y, cx += c.step_cx, cy += c.step_cy;
  }
}

// The four channels of a bilinear sample, written to out.
inline void sample_bytes(uint8_t* out, const uint8_t* r0, const uint8_t* r1, uint32_t fy, SampleAxis ax) {
  const uint8_t* p00 = r0 + static_cast<std::size_t>(ax.i0) * 4;
  const uint8_t* p10 = r0 + static_cast<std::size_t>(ax.i1) * 4;
  const uint8_t* p01 = r1 + static_cast<std::size_t>(ax.i0) * 4;
  const uint8_t* p11 = r1 + static_cast<std::size_t>(ax.i1) * 4;
  const Weights w = weights(ax.f, fy);
  const uint64_t rb =
      (lanes_rb(p00) * w.w00 + lanes_rb(p10) * w.w10 + lanes_rb(p01) * w.w01 + lanes_rb(p11) * w.w11 + kHalfLanes) >>
      16;
  const uint64_t ga =
      (lanes_ga(p00) * w.w00 + lanes_ga(p10) * w.w10 + lanes_ga(p01) * w.w01 + lanes_ga(p11) * w.w11 + kHalfLanes) >>
      16;
  out[0] = static_cast<uint8_t>(rb), out[1] = static_cast<uint8_t>(ga), out[2] = static_cast<uint8_t>(rb >> 32);
  out[3] = static_cast<uint8_t>(ga >> 32);
}

// With the source rows fixed for a row, a column's vertical blend
// (256 - fy) * row0 + fy * row1 serves every pixel that samples it: the
// bilinear sum regrouped by columns is the same integer. The last two columns
// are kept, which under magnification saves most of the work.
class ColumnCache {
 public:
  ColumnCache(const uint8_t* r0, const uint8_t* r1, uint32_t fy) : m_r0(r0), m_r1(r1), m_fy(fy) {}
  void sample(uint8_t* out, SampleAxis ax) {
    const Column& a = column(ax.i0);
    const uint64_t rb0 = a.rb, ga0 = a.ga;
    const Column& b = column(ax.i1);
    const uint64_t wx0 = 256 - ax.f, wx1 = ax.f;
    const uint64_t rb = (rb0 * wx0 + b.rb * wx1 + kHalfLanes) >> 16;
    const uint64_t ga = (ga0 * wx0 + b.ga * wx1 + kHalfLanes) >> 16;
    out[0] = static_cast<uint8_t>(rb), out[1] = static_cast<uint8_t>(ga), out[2] = static_cast<uint8_t>(rb >> 32);
    out[3] = static_cast<uint8_t>(ga >> 32);
  }

 private:
  struct Column {
    int32_t index = -1;
    uint64_t rb = 0, ga = 0;
  };
  const Column& column(int32_t i) {
    if (m_col[0].index == i) return m_col[0];
    if (m_col[1].index == i) return m_col[1];
    Column& c = m_col[m_next];
    m_next ^= 1;
    const uint8_t* p0 = m_r0 + static_cast<std::size_t>(i) * 4;
    const uint8_t* p1 = m_r1 + static_cast<std::size_t>(i) * 4;
    const uint64_t w0 = 256 - m_fy, w1 = m_fy;
    c.index = i;
    c.rb = lanes_rb(p0) * w0 + lanes_rb(p1) * w1;
    c.ga = lanes_ga(p0) * w0 + lanes_ga(p1) * w1;
    return c;
  }
  const uint8_t* m_r0;
  const uint8_t* m_r1;
  uint32_t m_fy;
  Column m_col[2];
  int m_next = 0;
};

#if defined(__x86_64__) || defined(__i386__)
#define VEXLON_QUAD_X86 1

// Two pixels at a time in 32-bit lanes, where both pixels' texel pairs lie
// inside the texture (no clamping): the two texels of a source row come from
// one 8-byte load, are spread channel by channel beside each other as 16-bit
// values, and one multiply-add gives (256 - fx) * c0 + fx * c1 per channel;
// the two rows are then weighted by 256 - fy and fy and rounded. That is the
// bilinear sum of the pixel rule regrouped, the same integer. Other pixels
// take the scalar sample.
template <bool kConstRow>
__attribute__((target("avx2"))) void sample_chunk_avx2(const RowBlendSetup& s, const uint8_t* r0c, const uint8_t* r1c,
                                                       uint32_t fyc, int64_t& sx, int64_t& sy, int32_t n,
                                                       uint8_t* out) {
  const __m256i spread = _mm256_setr_epi8(0, -128, 4, -128, 1, -128, 5, -128, 2, -128, 6, -128, 3, -128, 7, -128, 0,
                                          -128, 4, -128, 1, -128, 5, -128, 2, -128, 6, -128, 3, -128, 7, -128);
  const __m256i half = _mm256_set1_epi32(32768);
  const int64_t max_x = s.max_x, max_y = (int64_t{s.h} - 1) * 65536;
  const auto scalar = [&](uint8_t* o) {
    const uint8_t* r0 = r0c;
    const uint8_t* r1 = r1c;
    uint32_t fy = fyc;
    if (!kConstRow) {
      const SampleAxis ay = sample_axis(sy, s.h);
      r0 = source_row(s, ay.i0), r1 = source_row(s, ay.i1), fy = ay.f;
    }
    sample_bytes(o, r0, r1, fy, sample_axis(sx, s.w));
    sx += s.step_x;
    if (!kConstRow) sy += s.step_y;
  };
  int32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const int64_t xa = sx, xb = sx + s.step_x;
    const int64_t ya = sy, yb = kConstRow ? sy : sy + s.step_y;
    bool inside = xa >= 0 && xa < max_x && xb >= 0 && xb < max_x;
    if (!kConstRow) inside = inside && ya >= 0 && ya < max_y && yb >= 0 && yb < max_y;
    if (!inside) {
      scalar(out + i * 4);
      scalar(out + i * 4 + 4);
      continue;
    }
    const uint8_t *a0 = r0c, *a1 = r1c, *b0 = r0c, *b1 = r1c;
    uint32_t fa = fyc, fb = fyc;
    if (!kConstRow) {
      a0 = source_row(s, static_cast<int32_t>(ya >> 16)), a1 = a0 + s.stride;
      b0 = source_row(s, static_cast<int32_t>(yb >> 16)), b1 = b0 + s.stride;
      fa = static_cast<uint32_t>((ya >> 8) & 255), fb = static_cast<uint32_t>((yb >> 8) & 255);
    }
    const std::size_t ia = static_cast<std::size_t>(xa >> 16) * 4, ib = static_cast<std::size_t>(xb >> 16) * 4;
    const uint32_t fxa = static_cast<uint32_t>((xa >> 8) & 255), fxb = static_cast<uint32_t>((xb >> 8) & 255);
    const __m256i top = _mm256_set_m128i(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b0 + ib)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a0 + ia)));
    const __m256i bottom = _mm256_set_m128i(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b1 + ib)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a1 + ia)));
    const __m256i wx = _mm256_set_m128i(_mm_set1_epi32(static_cast<int32_t>(fxb << 16 | (256 - fxb))),
                                        _mm_set1_epi32(static_cast<int32_t>(fxa << 16 | (256 - fxa))));
    const __m256i h0 = _mm256_madd_epi16(_mm256_shuffle_epi8(top, spread), wx);
    const __m256i h1 = _mm256_madd_epi16(_mm256_shuffle_epi8(bottom, spread), wx);
    const __m256i wy0 = _mm256_set_m128i(_mm_set1_epi32(static_cast<int32_t>(256 - fb)),
                                         _mm_set1_epi32(static_cast<int32_t>(256 - fa)));
    const __m256i wy1 =
        _mm256_set_m128i(_mm_set1_epi32(static_cast<int32_t>(fb)), _mm_set1_epi32(static_cast<int32_t>(fa)));
    __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(h0, wy0), _mm256_mullo_epi32(h1, wy1));
    v = _mm256_srli_epi32(_mm256_add_epi32(v, half), 16);
    v = _mm256_packus_epi32(v, v);
    v = _mm256_packus_epi16(v, v);
    const int32_t pa = _mm_cvtsi128_si32(_mm256_castsi256_si128(v));
    const int32_t pb = _mm_cvtsi128_si32(_mm256_extracti128_si256(v, 1));
    std::memcpy(out + i * 4, &pa, 4);
    std::memcpy(out + i * 4 + 4, &pb, 4);
    sx = xb + s.step_x;
    if (!kConstRow) sy = yb + s.step_y;
  }
  if (i < n) scalar(out + i * 4);
}

// Asked once: the answer holds for the life of the process.
const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

// Pixels a chunked loop samples before it blends them: a few cache lines,
// small enough for the stack of any worker.
constexpr int32_t kChunk = 64;
static_assert(kChunk <= kColumnSamplePixels);

// The row in chunks: the source samples (and the clip mask) of a chunk are
// computed first, then the chunk is blended at once. Source-over blends
// with the row loops of pixel_rows.h, which give the pixel rule's bytes: a
// sample whose effective alpha is 0 leaves the colour and clears (or keeps)
// the alpha exactly as a skipped pixel does. With kColumns, a chunk whose
// source rows are fixed is sampled through the column buffer where it can be.
template <ClipperKind kClip, bool kConstRow, bool kVector, bool kColumns>
void walk_chunked(const RowBlendSetup& s, int32_t y, uint8_t* row, const RowRun& run) {
  const RowClipper& c = s.clipper;
  const BlendTables& t = s.tables;
  int64_t sx = run.sx, sy = run.sy, cx = run.cx, cy = run.cy;
  const uint8_t* r0 = nullptr;
  const uint8_t* r1 = nullptr;
  uint32_t fy = 0;
  if (kConstRow) {
    const SampleAxis ay = sample_axis(sy, s.h);
    r0 = source_row(s, ay.i0), r1 = source_row(s, ay.i1), fy = ay.f;
  }
  const uint8_t* c0 = nullptr;
  const uint8_t* c1 = nullptr;
  uint32_t fcy = 0;
  const bool const_crow = kClip == ClipperKind::Transformed && c.step_cy == 0;
  if (const_crow) {
    const SampleAxis cay = sample_axis(cy, c.ch);
    c0 = clipper_row(c, cay.i0), c1 = clipper_row(c, cay.i1), fcy = cay.f;
  }
  const uint8_t* offset_row = kClip == ClipperKind::Offset ? clipper_row(c, y - c.off_y) : nullptr;
  ColumnCache columns(r0, r1, fy);
  const bool adjust = t.alpha8_ready || t.colour_ready || kClip != ClipperKind::None;
  alignas(64) uint8_t buf[kChunk * 4];
  uint8_t mask[kChunk];
  for (int32_t x0 = run.xs; x0 < run.xe; x0 += kChunk) {
    const int32_t n = std::min(kChunk, run.xe - x0);
#if VEXLON_QUAD_X86
    if constexpr (kVector) {
      if (kColumns && kConstRow && sample_fixed_rows(r0, r1, fy, s.w, sx, s.step_x, n, buf)) {
        sx += s.step_x * n;
      } else {
        sample_chunk_avx2<kConstRow>(s, r0, r1, fy, sx, sy, n, buf);
      }
    }
#endif
    for (int32_t i = 0; i < n; ++i) {
      if constexpr (!kVector) {
        if constexpr (!kConstRow) {
          const SampleAxis ay = sample_axis(sy, s.h);
          r0 = source_row(s, ay.i0), r1 = source_row(s, ay.i1), fy = ay.f;
          sy += s.step_y;
          sample_bytes(buf + i * 4, r0, r1, fy, sample_axis(sx, s.w));
        } else {
          columns.sample(buf + i * 4, sample_axis(sx, s.w));
        }
        sx += s.step_x;
      }
      if constexpr (kClip == ClipperKind::Offset) {
        mask[i] = offset_row[static_cast<std::size_t>(x0 + i - c.off_x) * 4 + 3];
      } else if constexpr (kClip == ClipperKind::Transformed) {
        if (!const_crow) {
          const SampleAxis cay = sample_axis(cy, c.ch);
          c0 = clipper_row(c, cay.i0), c1 = clipper_row(c, cay.i1), fcy = cay.f;
        }
        const SampleAxis cax = sample_axis(cx, c.cw);
        mask[i] = static_cast<uint8_t>(bilinear_alpha(
            c0 + static_cast<std::size_t>(cax.i0) * 4, c0 + static_cast<std::size_t>(cax.i1) * 4,
            c1 + static_cast<std::size_t>(cax.i0) * 4, c1 + static_cast<std::size_t>(cax.i1) * 4, cax.f, fcy));
        cx += c.step_cx, cy += c.step_cy;
      }
    }
    uint8_t* d = row + static_cast<std::size_t>(x0) * 4;
    if (s.opaque_fast) {
      // Each pixel goes out whole with its alpha byte set, a word at a time.
      constexpr uint32_t kAlpha = std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;
      const uint8_t* __restrict from = buf;
      uint8_t* __restrict to = d;
      for (int32_t i = 0; i < n; ++i) {
        uint32_t px;
        std::memcpy(&px, from + i * 4, 4);
        px |= kAlpha;
        std::memcpy(to + i * 4, &px, 4);
      }
      continue;
    }
    if (adjust) {
      for (int32_t i = 0; i < n; ++i) {
        uint8_t* p = buf + i * 4;
        uint32_t a = p[3];
        if (t.alpha8_ready) a = t.alpha8[a];
        if (kClip != ClipperKind::None) a = div255(mask[i] * a);
        p[3] = static_cast<uint8_t>(a);
        if (t.colour_ready) p[0] = t.red[p[0]], p[1] = t.green[p[1]], p[2] = t.blue[p[2]];
      }
    }
    if (s.draw_filter == 0) {
      if (s.rgb_storage) {
        rows::over_keep_unless_opaque(d, buf, n);
      } else {
        rows::over(d, buf, n, false);
      }
    } else {
      for (int32_t i = 0; i < n; ++i) {
        const uint8_t* p = buf + i * 4;
        if (p[3] != 0) blend_bytes(d + i * 4, p[0], p[1], p[2], p[3], s.draw_filter, s.rgb_storage);
      }
    }
  }
}

template <bool kVector, bool kColumns>
void chunked_row(const RowBlendSetup& s, int32_t row_index, uint8_t* row) {
  const RowRun run = row_run(s, row_index);
  if (run.xe <= run.xs) return;
  const int32_t y = s.y0 + row_index;
  switch (s.clipper.kind) {
    case ClipperKind::Transformed:
      return s.const_row ? walk_chunked<ClipperKind::Transformed, true, kVector, kColumns>(s, y, row, run)
                         : walk_chunked<ClipperKind::Transformed, false, kVector, kColumns>(s, y, row, run);
    case ClipperKind::Offset:
      return s.const_row ? walk_chunked<ClipperKind::Offset, true, kVector, kColumns>(s, y, row, run)
                         : walk_chunked<ClipperKind::Offset, false, kVector, kColumns>(s, y, row, run);
    case ClipperKind::None:
      return s.const_row ? walk_chunked<ClipperKind::None, true, kVector, kColumns>(s, y, row, run)
                         : walk_chunked<ClipperKind::None, false, kVector, kColumns>(s, y, row, run);
  }
}

constexpr KernelForm kPerPixel{"per-pixel", plain_row};
constexpr KernelForm kChunked{"chunked", chunked_row<false, false>};
#if VEXLON_QUAD_X86
constexpr KernelForm kChunkedAvx2{"chunked-avx2", chunked_row<true, false>};
constexpr KernelForm kColumnsAvx2{"columns-avx2", chunked_row<true, true>};
const KernelForm kWithAvx2[] = {kPerPixel, kChunked, kChunkedAvx2, kColumnsAvx2};
#endif
const KernelForm kScalarOnly[] = {kPerPixel, kChunked};

}  // namespace

void restrict_run(int32_t& xs, int32_t& xe, float slope, float base, float lo, float hi) {
  if (xe <= xs) return;
  const auto in = [&](int32_t x) {
    const float v = static_cast<float>(x) * slope + base;
    return lo <= v && v < hi;
  };
  if (std::fabs(slope) < 1e-12f) {
    if (!(lo <= base && base < hi)) xe = xs;
    return;
  }
  float a = (lo - base) / slope, b = (hi - base) / slope;
  if (slope < 0) std::swap(a, b);
  if (!std::isfinite(a) || !std::isfinite(b)) {
    xe = xs;
    return;
  }
  const int32_t s =
      std::max(xs, core::saturating_i32(std::clamp(std::floor(a), static_cast<float>(xs), static_cast<float>(xe))));
  const int32_t e = std::min(
      xe, core::saturating_i32(std::clamp(std::ceil(b), static_cast<float>(xs) - 1.0f, static_cast<float>(xe))) + 1);
  int32_t first = s;
  while (first < e && !in(first)) ++first;
  if (first >= e) {
    xe = xs;
    return;
  }
  int32_t last = e - 1;
  while (last > first && !in(last)) --last;
  xs = first;
  xe = last + 1;
}

void blend_pixel(const RowBlendSetup& s, uint8_t* d, int64_t sx, int64_t sy) {
  const SampleAxis ay = sample_axis(sy, s.h);
  blend_pixel_in_rows(s, d, source_row(s, ay.i0), source_row(s, ay.i1), ay.f, sx);
}

void blend_pixel_in_rows(const RowBlendSetup& s, uint8_t* d, const uint8_t* row0, const uint8_t* row1, uint32_t fy,
                         int64_t sx) {
  blend_sample(s, d, row0, row1, fy, sample_axis(sx, s.w), 255);
}

void blend_pixel_clipped(const RowBlendSetup& s, uint8_t* d, const uint8_t* row0, const uint8_t* row1, uint32_t fy,
                         const uint8_t* crow0, const uint8_t* crow1, uint32_t fcy, int64_t cx, int64_t sx) {
  const SampleAxis cax = sample_axis(cx, s.clipper.cw);
  const uint32_t m = bilinear_alpha(
      crow0 + static_cast<std::size_t>(cax.i0) * 4, crow0 + static_cast<std::size_t>(cax.i1) * 4,
      crow1 + static_cast<std::size_t>(cax.i0) * 4, crow1 + static_cast<std::size_t>(cax.i1) * 4, cax.f, fcy);
  if (m == 0) return skip(s, d);
  blend_sample(s, d, row0, row1, fy, sample_axis(sx, s.w), m);
}

RowRun row_run(const RowBlendSetup& s, int32_t row_index) {
  RowRun run;
  const int32_t y = s.y0 + row_index;
  const float yc = static_cast<float>(y) + 0.5f;
  const float m00 = s.m[0], m10 = s.m[1], m01 = s.m[3], m11 = s.m[4], m02 = s.m[6], m12 = s.m[7];
  const float u_base = m00 * 0.5f + (m01 * yc + m02);
  const float v_base = m10 * 0.5f + (m11 * yc + m12);
  int32_t xs = s.x0, xe = s.x1;
  restrict_run(xs, xe, m00, u_base, s.u_min, s.u_max);
  restrict_run(xs, xe, m10, v_base, s.v_min, s.v_max);
  const RowClipper& c = s.clipper;
  if (c.kind == ClipperKind::Transformed) {
    restrict_run(xs, xe, c.c[0], c.c[0] * 0.5f + (c.c[4] * yc + c.c[12]), 0.0f, 1.0f);
    restrict_run(xs, xe, c.c[1], c.c[1] * 0.5f + (c.c[5] * yc + c.c[13]), 0.0f, 1.0f);
  } else if (c.kind == ClipperKind::Offset) {
    const int64_t cyi = int64_t{y} - c.off_y;
    if (cyi < 0 || cyi >= c.ch) return run;
    xs = static_cast<int32_t>(std::max<int64_t>(xs, c.off_x));
    xe = static_cast<int32_t>(std::min<int64_t>(xe, int64_t{c.off_x} + c.cw));
  }
  if (xe <= xs) return run;
  run.xs = xs, run.xe = xe;
  const double x = xs;
  run.sx = round_i64((double{s.w_f} * (double{m00} * x + double{u_base}) - 0.5) * 65536.0);
  run.sy = round_i64((double{s.h_f} * (double{m10} * x + double{v_base}) - 0.5) * 65536.0);
  if (c.kind == ClipperKind::Transformed) {
    const double ycd = yc;
    run.cx =
        round_i64((c.cw * (double{c.c[0]} * (x + 0.5) + (double{c.c[12]} + double{c.c[4]} * ycd)) - 0.5) * 65536.0);
    run.cy =
        round_i64((c.ch * (double{c.c[1]} * (x + 0.5) + (double{c.c[13]} + double{c.c[5]} * ycd)) - 0.5) * 65536.0);
  }
  return run;
}

void blend_row(const RowBlendSetup& s, int32_t row_index, uint8_t* row) {
#if VEXLON_QUAD_X86
  if (kHasAvx2) return chunked_row<true, true>(s, row_index, row);
#endif
  chunked_row<false, false>(s, row_index, row);
}

std::span<const KernelForm> kernel_forms() {
#if VEXLON_QUAD_X86
  if (kHasAvx2) return kWithAvx2;
#endif
  return kScalarOnly;
}

}  // namespace gfx::quad
