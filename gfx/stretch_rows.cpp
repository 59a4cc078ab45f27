// The scalar and planar AVX2 forms of the stretched row loop.
#include "gfx/stretch_rows.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include "gfx/float_rows.h"
#include "gfx/pixel_word.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VEXLON_STRETCH_X86 1
#endif

namespace gfx::stretch_rows {

#if VEXLON_STRETCH_X86

namespace {

#define VEXLON_AVX2 __attribute__((target("avx2")))

// Pixels per step: one 32-bit float lane each in a 256-bit vector.
constexpr std::size_t kLanes = 8;

// How a group of eight columns finds its source pixels in the converted rows.
// Window: the rows hold the source columns the stretch reads, and each group's
// pixels lie within eight columns, so one unaligned load and one permute fetch
// a channel's eight pixels. Spread (a reduction): the pixels are further
// apart, so each row is converted already in destination order, the left and
// the right pixel of every destination column side by side with the others,
// and the loop reads them straight.
enum class Fetch { Window, Spread };

// The column side of the sampling, worked out once per call. The arrays run
// to a whole number of groups: the padding repeats the last column, whose
// extra results are dropped, so it never widens a group's window.
struct Columns {
  Fetch fetch = Fetch::Window;
  std::size_t padded = 0;
  int32_t lo = 0;     // Window: the first source column converted
  int32_t count = 0;  // Window: how many
  // Window: offsets from the group's first0 / first1, all below eight.
  // Spread: the source columns themselves.
  std::vector<int32_t> i0, i1;
  std::vector<int32_t> first0, first1;  // per group, from lo
  std::vector<float> f, g;              // the weight of the right pixel, and 1 minus it
};

Columns plan_columns(std::span<const texture::BilinearAxis> xs, int32_t width) {
  Columns c;
  const std::size_t n = xs.size(), padded = (n + kLanes - 1) / kLanes * kLanes;
  c.padded = padded;
  c.i0.resize(padded);
  c.i1.resize(padded);
  c.f.resize(padded);
  c.g.resize(padded);
  int32_t lo = INT32_MAX, hi = 0;
  for (std::size_t i = 0; i < padded; ++i) {
    const texture::BilinearAxis a = xs[std::min(i, n - 1)];
    c.i0[i] = std::clamp(a.i0, 0, width - 1);
    c.i1[i] = std::clamp(a.i0 + 1, 0, width - 1);
    c.f[i] = a.f;
    c.g[i] = 1.0f - a.f;
    lo = std::min(lo, c.i0[i]);
    hi = std::max(hi, c.i1[i]);
  }
  const std::size_t groups = padded / kLanes;
  c.first0.resize(groups);
  c.first1.resize(groups);
  for (std::size_t gi = 0; gi < groups; ++gi) {
    const int32_t* a = c.i0.data() + gi * kLanes;
    const int32_t* b = c.i1.data() + gi * kLanes;
    const auto [min0, max0] = std::minmax_element(a, a + kLanes);
    const auto [min1, max1] = std::minmax_element(b, b + kLanes);
    if (*max0 - *min0 >= static_cast<int32_t>(kLanes) || *max1 - *min1 >= static_cast<int32_t>(kLanes)) {
      c.fetch = Fetch::Spread;
      return c;
    }
    c.first0[gi] = *min0;
    c.first1[gi] = *min1;
  }
  c.lo = lo;
  c.count = hi - lo + 1;
  for (std::size_t gi = 0; gi < groups; ++gi) {
    for (std::size_t k = gi * kLanes; k < (gi + 1) * kLanes; ++k) {
      c.i0[k] -= c.first0[gi];
      c.i1[k] -= c.first1[gi];
    }
    c.first0[gi] -= lo;
    c.first1[gi] -= lo;
  }
  return c;
}

// Turns n pixels into float planes `stride` apart (red, green, blue, then
// alpha when four channels are asked for). Each byte c becomes c / 255 in
// single precision: the division is correctly rounded, so it gives
// texture::kByteToFloat's values exactly.
VEXLON_AVX2 inline void to_plane(__m256i bytes, float* out) {
  const __m256i low = _mm256_and_si256(bytes, _mm256_set1_epi32(0xFF));
  _mm256_storeu_ps(out, _mm256_div_ps(_mm256_cvtepi32_ps(low), _mm256_set1_ps(255.0f)));
}
VEXLON_AVX2 void to_planes(const uint8_t* s, std::size_t n, float* out, std::size_t stride, std::size_t channels) {
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
    to_plane(px, out + i);
    to_plane(_mm256_srli_epi32(px, 8), out + stride + i);
    to_plane(_mm256_srli_epi32(px, 16), out + 2 * stride + i);
    if (channels == 4) to_plane(_mm256_srli_epi32(px, 24), out + 3 * stride + i);
  }
  for (; i < n; ++i)
    for (std::size_t k = 0; k < channels; ++k) out[k * stride + i] = texture::kByteToFloat[s[i * 4 + k]];
}

// Source rows converted for the loop, the two most recent kept: a stretch
// reads each row for one or more destination rows in a row, so each row it
// reads is converted once. A Window row is one plane a channel over the
// columns read; a Spread row is one plane a channel of left pixels, then one
// a channel of right pixels, both in destination order.
class Planes {
 public:
  Planes(const Texture& src, const Columns& c, std::size_t channels)
      : m_src(src),
        m_c(c),
        m_channels(channels),
        // A window load reads up to seven floats past the last column.
        m_stride(c.fetch == Fetch::Window ? (static_cast<std::size_t>(c.count) + kLanes - 1) / kLanes * kLanes + kLanes
                                          : c.padded) {
    const std::size_t planes = c.fetch == Fetch::Window ? channels : 2 * channels;
    for (auto& b : m_buf) b.assign(m_stride * planes, 0.0f);
    if (c.fetch == Fetch::Spread) m_words.resize(2 * c.padded * 4);
  }
  std::size_t stride() const { return m_stride; }

  // Row y, which must lie inside the source.
  const float* row(int32_t y) {
    for (int k = 0; k < 2; ++k) {
      if (m_index[k] == y) {
        m_last = k;
        return m_buf[k].data();
      }
    }
    const int k = 1 - m_last;
    convert(m_src.row(y), m_buf[k].data());
    m_index[k] = y;
    m_last = k;
    return m_buf[k].data();
  }

 private:
  void convert(const uint8_t* s, float* out) {
    if (m_c.fetch == Fetch::Window) {
      to_planes(s + static_cast<std::size_t>(m_c.lo) * 4, static_cast<std::size_t>(m_c.count), out, m_stride,
                m_channels);
      return;
    }
    const std::size_t n = m_c.padded;
    uint8_t* w = m_words.data();
    for (std::size_t i = 0; i < n; ++i) {
      std::memcpy(w + i * 4, s + static_cast<std::size_t>(m_c.i0[i]) * 4, 4);
      std::memcpy(w + (n + i) * 4, s + static_cast<std::size_t>(m_c.i1[i]) * 4, 4);
    }
    to_planes(w, n, out, m_stride, m_channels);
    to_planes(w + n * 4, n, out + m_channels * m_stride, m_stride, m_channels);
  }

  const Texture& m_src;
  const Columns& m_c;
  std::size_t m_channels, m_stride;
  std::vector<uint8_t> m_words;
  std::array<std::vector<float>, 2> m_buf;
  std::array<int32_t, 2> m_index{-1, -1};
  int m_last = 0;
};

// Where the pixels of group x lie in the two converted rows.
struct Source {
  const float* r0;
  const float* r1;
  std::size_t stride, channels;
};

// One channel of a group's eight samples: the four pixels around each.
struct Quad {
  __m256 p00, p10, p01, p11;
};

// The per-column arrays as plain pointers, so the loop keeps them in
// registers across its byte stores (which may alias anything).
struct ColumnView {
  const int32_t* i0;
  const int32_t* i1;
  const int32_t* first0;
  const int32_t* first1;
  const float* f;
  const float* g;
};

template <Fetch How>
VEXLON_AVX2 inline Quad fetch(const Source& s, std::size_t k, const ColumnView& c, std::size_t x, __m256i i0,
                              __m256i i1) {
  if constexpr (How == Fetch::Window) {
    const std::size_t at0 = k * s.stride + static_cast<std::size_t>(c.first0[x / kLanes]);
    const std::size_t at1 = k * s.stride + static_cast<std::size_t>(c.first1[x / kLanes]);
    return {_mm256_permutevar8x32_ps(_mm256_loadu_ps(s.r0 + at0), i0),
            _mm256_permutevar8x32_ps(_mm256_loadu_ps(s.r0 + at1), i1),
            _mm256_permutevar8x32_ps(_mm256_loadu_ps(s.r1 + at0), i0),
            _mm256_permutevar8x32_ps(_mm256_loadu_ps(s.r1 + at1), i1)};
  } else {
    const std::size_t left = k * s.stride + x, right = (s.channels + k) * s.stride + x;
    return {_mm256_loadu_ps(s.r0 + left), _mm256_loadu_ps(s.r0 + right), _mm256_loadu_ps(s.r1 + left),
            _mm256_loadu_ps(s.r1 + right)};
  }
}

struct Weights {
  __m256 w00, w10, w01, w11;
};

// One channel of eight samples as integers 0..255: the sum in
// sample_bilinear_at's order, then floor(v * 255 + 0.5). The clamp to 0..1
// that the general path does first changes no byte here, so it is left out:
// pixels and weights all lie in 0..1, so the sum is never negative, and the
// weights add up to 1 within a few units in the last place, so the sum is at
// most 1 + 1e-6, which still stores 255, as 1 does.
VEXLON_AVX2 inline __m256i to_ints(const Quad& q, const Weights& w) {
  const __m256 sum =
      _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(q.p00, w.w00), _mm256_mul_ps(q.p10, w.w10)),
                                  _mm256_mul_ps(q.p01, w.w01)),
                    _mm256_mul_ps(q.p11, w.w11));
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(sum, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

// The eight pixels of group x in each of `Rows` destination rows, as bytes in
// memory order (the alpha byte 0 unless it is replaced).
template <Fetch How, bool ReplaceAlpha, std::size_t Rows>
VEXLON_AVX2 inline void group_pixels(__m256i (&px)[Rows], const Source& s, const ColumnView& c, std::size_t x,
                                     const __m256 (&vfy)[Rows], const __m256 (&vgy)[Rows]) {
  constexpr std::size_t kChannels = ReplaceAlpha ? 4 : 3;
  const __m256 gx = _mm256_loadu_ps(c.g + x), fx = _mm256_loadu_ps(c.f + x);
  Weights w[Rows];
  for (std::size_t r = 0; r < Rows; ++r)
    w[r] = {_mm256_mul_ps(gx, vgy[r]), _mm256_mul_ps(fx, vgy[r]), _mm256_mul_ps(gx, vfy[r]), _mm256_mul_ps(fx, vfy[r])};
  const __m256i i0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.i0 + x));
  const __m256i i1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.i1 + x));
  __m256i ch[Rows][4];
  for (std::size_t r = 0; r < Rows; ++r) ch[r][3] = _mm256_setzero_si256();
  for (std::size_t k = 0; k < kChannels; ++k) {
    const Quad q = fetch<How>(s, k, c, x, i0, i1);
    for (std::size_t r = 0; r < Rows; ++r) ch[r][k] = to_ints(q, w[r]);
  }
  // Each 128-bit half of the packed channels holds four pixels as RRRR GGGG
  // BBBB AAAA; this shuffle puts each pixel's bytes together.
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13,
                                         2, 6, 10, 14, 3, 7, 11, 15);
  for (std::size_t r = 0; r < Rows; ++r)
    px[r] = _mm256_shuffle_epi8(
        _mm256_packus_epi16(_mm256_packs_epi32(ch[r][0], ch[r][1]), _mm256_packs_epi32(ch[r][2], ch[r][3])), order);
}

// Stores eight pixels, keeping the alpha bytes already there unless they are replaced.
template <bool ReplaceAlpha>
VEXLON_AVX2 inline void store_group(uint8_t* out, __m256i px) {
  if constexpr (!ReplaceAlpha) {
    // The alpha byte of each pixel, in memory order on this little-endian machine.
    const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    px = _mm256_blendv_epi8(px, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out)), alpha);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), px);
}

// Draws `Rows` destination rows (one, or two that read the same source rows,
// sharing the fetched pixels) of n pixels each.
template <Fetch How, bool ReplaceAlpha, std::size_t Rows>
VEXLON_AVX2 void draw_rows_of(const std::array<uint8_t*, Rows>& d, std::size_t n, const Source& s,
                              const std::array<float, Rows>& fy, const ColumnView& c) {
  __m256 vfy[Rows], vgy[Rows];
  for (std::size_t r = 0; r < Rows; ++r) {
    vfy[r] = _mm256_set1_ps(fy[r]);
    vgy[r] = _mm256_set1_ps(1.0f - fy[r]);
  }
  __m256i px[Rows];
  std::size_t x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    group_pixels<How, ReplaceAlpha, Rows>(px, s, c, x, vfy, vgy);
    for (std::size_t r = 0; r < Rows; ++r) store_group<ReplaceAlpha>(d[r] + x * 4, px[r]);
  }
  if (x == n) return;
  // A partial last group goes through a buffer.
  group_pixels<How, ReplaceAlpha, Rows>(px, s, c, x, vfy, vgy);
  const std::size_t bytes = (n - x) * 4;
  for (std::size_t r = 0; r < Rows; ++r) {
    std::array<uint8_t, kLanes * 4> part{};
    std::memcpy(part.data(), d[r] + x * 4, bytes);
    store_group<ReplaceAlpha>(part.data(), px[r]);
    std::memcpy(d[r] + x * 4, part.data(), bytes);
  }
}

template <Fetch How, bool ReplaceAlpha>
void draw_rows(Texture& dst, int32_t x0, int32_t y0, const Texture& src, std::size_t n,
               std::span<const texture::BilinearAxis> ys, const Columns& c) {
  const std::size_t channels = ReplaceAlpha ? 4 : 3;
  Planes planes(src, c, channels);
  const ColumnView view{c.i0.data(), c.i1.data(), c.first0.data(), c.first1.data(), c.f.data(), c.g.data()};
  const auto source_rows = [&](std::size_t j) {
    return std::array<int32_t, 2>{std::clamp(ys[j].i0, 0, src.height - 1), std::clamp(ys[j].i0 + 1, 0, src.height - 1)};
  };
  const auto out_row = [&](std::size_t j) {
    return dst.row(y0 + static_cast<int32_t>(j)) + static_cast<std::size_t>(x0) * 4;
  };
  for (std::size_t j = 0; j < ys.size();) {
    const std::array<int32_t, 2> rows = source_rows(j);
    const float* r0 = planes.row(rows[0]);
    const float* r1 = planes.row(rows[1]);
    const Source s{r0, r1, planes.stride(), channels};
    if (j + 1 < ys.size() && source_rows(j + 1) == rows) {
      draw_rows_of<How, ReplaceAlpha, 2>({out_row(j), out_row(j + 1)}, n, s, {ys[j].f, ys[j + 1].f}, view);
      j += 2;
    } else {
      draw_rows_of<How, ReplaceAlpha, 1>({out_row(j)}, n, s, {ys[j].f}, view);
      j += 1;
    }
  }
}

#undef VEXLON_AVX2

// Asked once: the answer holds for the life of the process and every game in
// it. The CPU model is read here first because this runs among the static
// initialisers, possibly before the runtime's own has filled it in.
const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

void draw_avx2(Texture& dst, int32_t x0, int32_t y0, const Texture& src, std::span<const texture::BilinearAxis> xs,
               std::span<const texture::BilinearAxis> ys, bool replace_alpha) {
  const Columns c = plan_columns(xs, src.width);
  const std::size_t n = xs.size();
  if (c.fetch == Fetch::Window) {
    if (replace_alpha)
      draw_rows<Fetch::Window, true>(dst, x0, y0, src, n, ys, c);
    else
      draw_rows<Fetch::Window, false>(dst, x0, y0, src, n, ys, c);
  } else {
    if (replace_alpha)
      draw_rows<Fetch::Spread, true>(dst, x0, y0, src, n, ys, c);
    else
      draw_rows<Fetch::Spread, false>(dst, x0, y0, src, n, ys, c);
  }
}

}  // namespace

#endif

namespace {

using pixel_word::kAlphaMask;
using pixel_word::load_u32;
using pixel_word::store_u32;

void draw_scalar(Texture& dst, int32_t x0, int32_t y0, const Texture& src, std::span<const texture::BilinearAxis> xs,
                 std::span<const texture::BilinearAxis> ys, bool replace_alpha) {
  std::vector<float_rows::Column> cols(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) cols[i] = float_rows::column(xs[i], src.width);
  float_rows::RowCache cache(src);
  for (std::size_t j = 0; j < ys.size(); ++j) {
    const float_rows::RowPair rows = float_rows::row_pair(cache, ys[j], src.height);
    uint8_t* d = dst.row(y0 + static_cast<int32_t>(j)) + static_cast<std::size_t>(x0) * 4;
    if (replace_alpha) {
      for (const float_rows::Column& col : cols) {
        store_u32(d, float_rows::to_bytes(float_rows::sample(rows, col)));
        d += 4;
      }
    } else {
      for (const float_rows::Column& col : cols) {
        store_u32(d, (float_rows::to_bytes(float_rows::sample(rows, col)) & ~kAlphaMask) | (load_u32(d) & kAlphaMask));
        d += 4;
      }
    }
  }
}

}  // namespace

std::span<const Form> forms() {
  static constexpr Form kScalarOnly[] = {Form::Scalar};
#if VEXLON_STRETCH_X86
  static constexpr Form kBoth[] = {Form::Scalar, Form::Avx2};
  if (kHasAvx2) return kBoth;
#endif
  return kScalarOnly;
}

void draw(Texture& dst, int32_t x0, int32_t y0, const Texture& src, std::span<const texture::BilinearAxis> xs,
          std::span<const texture::BilinearAxis> ys, bool replace_alpha, Form form) {
  if (xs.empty() || ys.empty()) return;
#if VEXLON_STRETCH_X86
  if (form == Form::Avx2 && kHasAvx2) return draw_avx2(dst, x0, y0, src, xs, ys, replace_alpha);
#endif
  (void)form;
  draw_scalar(dst, x0, y0, src, xs, ys, replace_alpha);
}

}  // namespace gfx::stretch_rows
