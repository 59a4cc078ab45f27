// The two YCbCr to RGBA paths: integer at the exact size, float resampling.
#include "movie/mpeg1/rgba.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace movie::mpeg1 {
namespace {

inline uint8_t clamp_byte(int32_t v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v); }

// Lookup tables of the exact-size path: the scaled luma term by sample, and the
// clamp to 0..255 over every sum of a luma term (-19..278) and a chroma term
// (-259..256), so indexes run from -278 to 534 around the offset.
struct ExactTables {
  static constexpr int kClampOffset = 384;
  int16_t luma[256];
  uint8_t clamp[1024];
};
const ExactTables& exact_tables() {
  static const ExactTables t = [] {
    ExactTables out;
    for (int y = 0; y < 256; ++y) out.luma[y] = static_cast<int16_t>((y * 76309 - 1220944) >> 16);
    for (int i = 0; i < 1024; ++i) out.clamp[i] = clamp_byte(i - ExactTables::kClampOffset);
    return out;
  }();
  return t;
}

// The pixels of one pair of rows from chrominance column `first` to `last`
// (exclusive), through the tables.
void convert_exact_pairs(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb, const uint8_t* cr, uint8_t* o0,
                         uint8_t* o1, uint32_t first, uint32_t last) {
  const ExactTables& t = exact_tables();
  const uint8_t* clamp = t.clamp + ExactTables::kClampOffset;
  for (uint32_t c = first; c < last; ++c) {
    const int32_t b = cb[c] - 128;
    const int32_t rr = cr[c] - 128;
    const int32_t dr = (rr * 104597) >> 16;
    const int32_t dg = (b * 25674 + rr * 53278) >> 16;
    const int32_t db = (b * 132201) >> 16;
    const int32_t l[4] = {t.luma[y0[2 * c]], t.luma[y0[2 * c + 1]], t.luma[y1[2 * c]], t.luma[y1[2 * c + 1]]};
    uint8_t* o[4] = {o0 + 8 * c, o0 + 8 * c + 4, o1 + 8 * c, o1 + 8 * c + 4};
    for (int k = 0; k < 4; ++k) {
      o[k][0] = clamp[l[k] + dr];
      o[k][1] = clamp[l[k] - dg];
      o[k][2] = clamp[l[k] + db];
      o[k][3] = 255;
    }
  }
}

#if defined(__SSE2__)
// Eight chrominance pairs and the 2 x 16 pixels they serve, in 16-bit lanes.
// Every term is the exact floor of its 32-bit product: a multiplier m above
// 16 bits is split as k x 65536 + r with r a signed 16-bit number, and
// (x * m) >> 16 = k * x + ((x * r) >> 16) because k * x * 65536 shifts out
// whole. So dR = 2 cr + hi(cr * -26475), dB = 2 cb + hi(cb * 1129), dG =
// cr + ((cb * 25674 + cr * -12258) >> 16) from one multiply-add, and the luma
// term y * 76309 - 1220944 = (y - 19) * 65536 + y * 10773 + 24240 gives
// y - 19 + ((y * 10773 + 24240) >> 16). Sums stay within -300..600, so the
// 16-bit lanes are exact and the unsigned saturating pack is the clamp.
struct ChromaTerms {
  __m128i dr_lo, dr_hi, dg_lo, dg_hi, db_lo, db_hi;  // each value twice: pixels 0-7 and 8-15
};

inline ChromaTerms chroma_terms(const uint8_t* cb, const uint8_t* cr) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i b = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), zero), bias);
  const __m128i r = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)), zero), bias);
  const __m128i dr = _mm_add_epi16(_mm_add_epi16(r, r), _mm_mulhi_epi16(r, _mm_set1_epi16(-26475)));
  const __m128i db = _mm_add_epi16(_mm_add_epi16(b, b), _mm_mulhi_epi16(b, _mm_set1_epi16(1129)));
  const __m128i g_weights = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(-12258) << 16) | 25674u));
  const __m128i g_lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(b, r), g_weights), 16);
  const __m128i g_hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(b, r), g_weights), 16);
  const __m128i dg = _mm_add_epi16(_mm_packs_epi32(g_lo, g_hi), r);
  return {_mm_unpacklo_epi16(dr, dr), _mm_unpackhi_epi16(dr, dr), _mm_unpacklo_epi16(dg, dg),
          _mm_unpackhi_epi16(dg, dg), _mm_unpacklo_epi16(db, db), _mm_unpackhi_epi16(db, db)};
}

// The luma terms of eight samples held in 16-bit lanes.
inline __m128i luma_terms(__m128i y) {
  const __m128i weights = _mm_set1_epi32((24240 << 16) | 10773);
  const __m128i one = _mm_set1_epi16(1);
  const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(y, one), weights), 16);
  const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(y, one), weights), 16);
  return _mm_add_epi16(_mm_packs_epi32(lo, hi), _mm_sub_epi16(y, _mm_set1_epi16(19)));
}

// Sixteen pixels of one row.
inline void store_row16(const uint8_t* y, const ChromaTerms& d, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  const __m128i l_lo = luma_terms(_mm_unpacklo_epi8(bytes, zero));
  const __m128i l_hi = luma_terms(_mm_unpackhi_epi8(bytes, zero));
  const __m128i r = _mm_packus_epi16(_mm_add_epi16(l_lo, d.dr_lo), _mm_add_epi16(l_hi, d.dr_hi));
  const __m128i g = _mm_packus_epi16(_mm_sub_epi16(l_lo, d.dg_lo), _mm_sub_epi16(l_hi, d.dg_hi));
  const __m128i b = _mm_packus_epi16(_mm_add_epi16(l_lo, d.db_lo), _mm_add_epi16(l_hi, d.db_hi));
  const __m128i a = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i rg_lo = _mm_unpacklo_epi8(r, g), rg_hi = _mm_unpackhi_epi8(r, g);
  const __m128i ba_lo = _mm_unpacklo_epi8(b, a), ba_hi = _mm_unpackhi_epi8(b, a);
  __m128i* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o + 0, _mm_unpacklo_epi16(rg_lo, ba_lo));
  _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(rg_lo, ba_lo));
  _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(rg_hi, ba_hi));
  _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(rg_hi, ba_hi));
}
#endif

void convert_exact(const Frame& f, uint32_t width, uint32_t height, uint8_t* out) {
  const std::size_t yw = f.y.width;
  const std::size_t cw = f.cb.width;
  const std::size_t row_bytes = std::size_t{width} * 4;
  const uint32_t pairs = width / 2;
  for (uint32_t r = 0; r < height / 2; ++r) {
    const uint8_t* y0 = f.y.data.data() + (2 * r) * yw;
    const uint8_t* y1 = y0 + yw;
    const uint8_t* cb = f.cb.data.data() + r * cw;
    const uint8_t* cr = f.cr.data.data() + r * cw;
    uint8_t* o0 = out + (2 * r) * row_bytes;
    uint8_t* o1 = o0 + row_bytes;
    uint32_t c = 0;
#if defined(__SSE2__)
    // Eight chrominance columns at a time; every load stays within the
    // shown part of its row.
    for (; c + 8 <= pairs; c += 8) {
      const ChromaTerms d = chroma_terms(cb + c, cr + c);
      store_row16(y0 + 2 * c, d, o0 + 8 * c);
      store_row16(y1 + 2 * c, d, o1 + 8 * c);
    }
#endif
    convert_exact_pairs(y0, y1, cb, cr, o0, o1, c, pairs);
  }
}

float sample(const Plane& p, float px, float py) {
  if (p.width == 0 || p.height == 0 || p.data.empty() || p.data.size() < std::size_t{p.width} * p.height) return 0.0f;
  const auto x0 = static_cast<uint32_t>(std::floor(px));
  const auto y0 = static_cast<uint32_t>(std::floor(py));
  const uint32_t x1 = std::min(x0 + 1, p.width - 1);
  const uint32_t y1 = std::min(y0 + 1, p.height - 1);
  const float fx = px - static_cast<float>(x0);
  const float fy = py - static_cast<float>(y0);
  auto s = [&](uint32_t a, uint32_t b) { return static_cast<float>(p.data[std::size_t{b} * p.width + a]); };
  const float top = s(x0, y0) + (s(x1, y0) - s(x0, y0)) * fx;
  const float bottom = s(x0, y1) + (s(x1, y1) - s(x0, y1)) * fx;
  return top + (bottom - top) * fy;
}

inline float clamp_position(float v, float upper) { return std::min(std::max(v, 0.0f), upper); }

inline uint8_t to_byte(float v) {
  v = std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f;
  v = std::min(std::max(v, 0.0f), 255.0f);
  return static_cast<uint8_t>(v);
}

void convert_resampled(const Frame& f, uint32_t out_width, uint32_t out_height, uint8_t* out) {
  const float W = static_cast<float>(f.width);
  const float H = static_cast<float>(f.height);
  const float y_right = static_cast<float>(f.y.width) - 1.0f;
  const float y_bottom = static_cast<float>(f.y.height) - 1.0f;
  for (uint32_t j = 0; j < out_height; ++j) {
    const float v = (static_cast<float>(j) + 0.5f) / static_cast<float>(out_height);
    for (uint32_t i = 0; i < out_width; ++i) {
      const float u = (static_cast<float>(i) + 0.5f) / static_cast<float>(out_width);
      const float ly = sample(f.y, clamp_position(u * W - 0.5f, y_right), clamp_position(v * H - 0.5f, y_bottom));
      const float cbx = clamp_position(u * W * 0.5f - 0.5f, static_cast<float>(f.cb.width) - 1.0f);
      const float cby = clamp_position(v * H * 0.5f - 0.5f, static_cast<float>(f.cb.height) - 1.0f);
      const float crx = clamp_position(u * W * 0.5f - 0.5f, static_cast<float>(f.cr.width) - 1.0f);
      const float cry = clamp_position(v * H * 0.5f - 0.5f, static_cast<float>(f.cr.height) - 1.0f);
      const float yn = (ly / 255.0f) * 1.16438f;
      const float cb = sample(f.cb, cbx, cby) / 255.0f;
      const float cr = sample(f.cr, crx, cry) / 255.0f;
      const float r = cr * 1.59603f + yn - 0.87079f;
      const float g = yn + cb * -0.39176f + cr * -0.81297f + 0.52959f;
      const float b = cb * 2.01723f + yn - 1.08139f;
      uint8_t* o = out + 4 * std::size_t{i} + std::size_t{j} * out_width * 4;
      o[0] = to_byte(r);
      o[1] = to_byte(g);
      o[2] = to_byte(b);
      o[3] = 255;
    }
  }
}

}  // namespace

void frame_to_rgba(const Frame& frame, uint32_t out_width, uint32_t out_height, std::span<uint8_t> destination) {
  if (out_width == 0 || out_height == 0) return;
  if (destination.size() < std::size_t{out_width} * 4 * out_height) return;
  const bool planes_hold = frame.y.data.size() >= std::size_t{frame.y.width} * frame.y.height &&
                           frame.y.width >= frame.width && frame.y.height >= frame.height &&
                           frame.cb.width >= frame.width / 2 && frame.cb.height >= frame.height / 2 &&
                           frame.cb.data.size() >= std::size_t{frame.cb.width} * frame.cb.height &&
                           frame.cr.data.size() >= std::size_t{frame.cb.width} * frame.cb.height;
  if (out_width == frame.width && out_height == frame.height && frame.width % 2 == 0 && frame.height % 2 == 0 &&
      planes_hold) {
    convert_exact(frame, out_width, out_height, destination.data());
  } else {
    convert_resampled(frame, out_width, out_height, destination.data());
  }
}

}  // namespace movie::mpeg1
