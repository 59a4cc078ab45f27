// Blend tables and the whole-pixel blits of the part compositor.
#include "gfx/quad_blit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/numeric.h"
#include "gfx/pixel_rows.h"
#include "gfx/quad_filter_rows.h"
#include "gfx/quad_rate.h"

namespace gfx::quad {

namespace {

// clamp(v, 0, 1) with NaN taken as 0.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// round(v) half away from zero, for v already in 0..65536.
uint32_t round_u32(float v) { return static_cast<uint32_t>(std::max(0, core::saturating_i32(std::round(v)))); }

// The area a blit draws: the destination rectangle cut to where the source
// rectangle lands, as 64-bit values so far offsets cannot wrap.
struct Area {
  int64_t x0, y0, x1, y1;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Area covered(int32_t tx, int32_t ty, PixelRect dest, PixelRect src, const Texture& source) {
  const int64_t sx0 = std::max(src.x0, 0), sy0 = std::max(src.y0, 0);
  const int64_t sx1 = std::min(src.x1, source.width), sy1 = std::min(src.y1, source.height);
  return {std::max<int64_t>(dest.x0, tx + sx0), std::max<int64_t>(dest.y0, ty + sy0),
          std::min<int64_t>(dest.x1, tx + sx1), std::min<int64_t>(dest.y1, ty + sy1)};
}

bool holds(const Texture& t) {
  return t.width > 0 && t.height > 0 &&
         t.pixels.size() >= static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height) * 4;
}

bool inside(const Texture& t, const Area& a) {
  return a.x0 >= 0 && a.y0 >= 0 && a.x1 <= t.width && a.y1 <= t.height && holds(t);
}

uint8_t* pixel_at(Texture& t, int64_t x, int64_t y) {
  return t.pixels.data() +
         (static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width) + static_cast<std::size_t>(x)) * 4;
}
const uint8_t* pixel_at(const Texture& t, int64_t x, int64_t y) {
  return t.pixels.data() +
         (static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width) + static_cast<std::size_t>(x)) * 4;
}

// The target's rows of an area, taken for writing once (each write access
// checks the store's write mark): row y's first pixel of the area.
class TargetRows {
 public:
  TargetRows(Texture& t, const Area& a)
      : m_first(pixel_at(t, a.x0, a.y0)), m_y0(a.y0), m_stride(static_cast<std::size_t>(t.width) * 4) {}
  uint8_t* operator()(int64_t y) const { return m_first + static_cast<std::size_t>(y - m_y0) * m_stride; }

 private:
  uint8_t* m_first;
  int64_t m_y0;
  std::size_t m_stride;
};

// Whether the four pixels at p all have alpha 0: one test for a group, which
// sprites with wide clear borders meet often.
inline bool clear_group(const uint8_t* p) { return (p[3] | p[7] | p[11] | p[15]) == 0; }

inline void clear_alpha(uint8_t* d, int64_t n, bool rgb_storage) {
  if (rgb_storage) return;
  for (int64_t i = 0; i < n; ++i) d[i * 4 + 3] = 0;
}

// Source-over with the blend rate as 16-bit weights and no colour change:
// groups of eight in the wide row, the rest here.
void rate_row(uint8_t* d, const uint8_t* s, int64_t n, const BlendTables& t, const RateLanes& lanes, bool rgb_storage) {
  int64_t i = rate_row_wide(d, s, n, lanes, rgb_storage);
  while (i < n) {
    if (i + 4 <= n && clear_group(s + i * 4)) {
      clear_alpha(d + i * 4, 4, rgb_storage);
      i += 4;
      continue;
    }
    uint8_t* dp = d + i * 4;
    const uint8_t* sp = s + i * 4;
    const uint32_t x = t.alpha16[sp[3]];
    if (x == 0) {
      if (!rgb_storage) dp[3] = 0;
    } else if (x == 65536) {
      dp[0] = sp[0], dp[1] = sp[1], dp[2] = sp[2], dp[3] = 255;
    } else {
      // Red with blue in two 32-bit lanes of one word, green alone: each lane
      // holds at most 255 * 65536 + 32768.
      const uint64_t nx = 65536 - x;
      const uint64_t s_rb = sp[0] | static_cast<uint64_t>(sp[2]) << 32;
      const uint64_t d_rb = dp[0] | static_cast<uint64_t>(dp[2]) << 32;
      const uint64_t rb = (s_rb * x + d_rb * nx + (32768ull | 32768ull << 32)) >> 16;
      dp[0] = static_cast<uint8_t>(rb);
      dp[2] = static_cast<uint8_t>(rb >> 32);
      dp[1] = static_cast<uint8_t>((sp[1] * x + dp[1] * nx + 32768) >> 16);
      if (!rgb_storage) dp[3] = t.alpha8[sp[3]];
    }
    ++i;
  }
}

// The rows of a blit at a blend rate with no colour change, with the
// per-alpha words made once for the draw. Kept out of line: the other cases'
// row loop is the hotter one for most draws.
[[gnu::noinline]] void rate_rows(Texture& target, const Texture& source, const Area& a, int32_t tx, int32_t ty,
                                 const BlendTables& t) {
  const RateLanes lanes = rate_lanes(t, target.rgb_storage);
  const TargetRows rows(target, a);
  for (int64_t y = a.y0; y < a.y1; ++y)
    rate_row(rows(y), pixel_at(source, a.x0 - tx, y - ty), a.x1 - a.x0, t, lanes, target.rgb_storage);
}

// Every other case of one row: colour tables, 8-bit rate, a mask (`m` points
// at the clipper row's first pixel, or is null) and any draw filter.
template <bool kMasked>
void table_row(uint8_t* d, const uint8_t* s, const uint8_t* m, int64_t n, const BlendTables& t, uint32_t filter,
               bool rgb_storage) {
  const bool clears = filter == 0 && !rgb_storage;
  int64_t i = 0;
  while (i < n) {
    if (i + 4 <= n && (clear_group(s + i * 4) || (kMasked && clear_group(m + i * 4)))) {
      if (clears) clear_alpha(d + i * 4, 4, false);
      i += 4;
      continue;
    }
    uint8_t* dp = d + i * 4;
    const uint8_t* sp = s + i * 4;
    uint32_t e = t.alpha8_ready ? t.alpha8[sp[3]] : sp[3];
    if (kMasked) e = div255(e * m[i * 4 + 3]);
    ++i;
    if (e == 0) {
      if (clears) dp[3] = 0;
      continue;
    }
    if (t.colour_ready) {
      blend_bytes(dp, t.red[sp[0]], t.green[sp[1]], t.blue[sp[2]], e, filter, rgb_storage);
    } else {
      blend_bytes(dp, sp[0], sp[1], sp[2], e, filter, rgb_storage);
    }
  }
}

// The add, multiply and screen filters of one row: the source pixels passed
// through the tables (and the mask, `m` as in table_row) in chunks, each
// chunk then blended by filter_row.
template <bool kMasked>
void filter_table_row(uint8_t* d, const uint8_t* s, const uint8_t* m, int64_t n, const BlendTables& t,
                      uint32_t filter) {
  // A chunk of source pixels on the stack: small enough to stay in the cache.
  constexpr int64_t kChunk = 256;
  uint8_t buf[kChunk * 4];
  for (int64_t i0 = 0; i0 < n; i0 += kChunk) {
    const int64_t len = std::min(kChunk, n - i0);
    for (int64_t i = 0; i < len; ++i) {
      const uint8_t* sp = s + (i0 + i) * 4;
      uint8_t* bp = buf + i * 4;
      uint32_t e = t.alpha8_ready ? t.alpha8[sp[3]] : sp[3];
      if (kMasked) e = div255(e * m[(i0 + i) * 4 + 3]);
      if (t.colour_ready) {
        bp[0] = t.red[sp[0]], bp[1] = t.green[sp[1]], bp[2] = t.blue[sp[2]];
      } else {
        bp[0] = sp[0], bp[1] = sp[1], bp[2] = sp[2];
      }
      bp[3] = static_cast<uint8_t>(e);
    }
    filter_row(d + i0 * 4, buf, len, filter);
  }
}

}  // namespace

bool is_colour_identity(const std::array<float, 3>& add, const std::array<float, 3>& multiply) {
  return add[0] == 0.0f && add[1] == 0.0f && add[2] == 0.0f && multiply[0] == 1.0f && multiply[1] == 1.0f &&
         multiply[2] == 1.0f;
}

BlendTables build_blend_tables(const QuadPaint& paint) {
  BlendTables t;
  t.rate_is_one = std::fabs(paint.blend_rate - 1.0f) < 1e-6f;
  if (!t.rate_is_one) {
    for (uint32_t i = 0; i < 256; ++i) {
      const float v = clamp01(static_cast<float>(i) / 255.0f * paint.blend_rate);
      t.alpha8[i] = static_cast<uint8_t>(std::min<uint32_t>(round_u32(v * 255.0f), 255));
      t.alpha16[i] = round_u32(v * 65536.0f);
    }
    t.alpha8_ready = t.alpha16_ready = true;
  }
  if (!paint.colour_identity) {
    std::array<uint8_t, 256>* tables[3] = {&t.red, &t.green, &t.blue};
    for (std::size_t c = 0; c < 3; ++c) {
      for (uint32_t i = 0; i < 256; ++i) {
        const float v = clamp01((static_cast<float>(i) / 255.0f + paint.add[c]) * paint.multiply[c]);
        (*tables[c])[i] = static_cast<uint8_t>(std::min<uint32_t>(round_u32(v * 255.0f), 255));
      }
    }
    t.colour_ready = true;
  }
  return t;
}

void blit_translated(Texture& target, const Texture& source, int32_t tx, int32_t ty, PixelRect dest,
                     PixelRect source_rect, const QuadPaint& paint) {
  const Area a = covered(tx, ty, dest, source_rect, source);
  if (a.empty()) return;
  const BlendTables t = build_blend_tables(paint);
  if (!inside(target, a) || !holds(source)) return;
  const int64_t n = a.x1 - a.x0;
  const bool plain = paint.draw_filter == 0 && paint.colour_identity && t.rate_is_one;
  const bool rgb = target.rgb_storage;
  if (!plain && paint.draw_filter == 0 && paint.colour_identity) return rate_rows(target, source, a, tx, ty, t);

  // One copy of whole rows: the area spans both textures' full width.
  if (plain && !source.has_alpha && source.width == n && target.width == n) {
    std::memcpy(pixel_at(target, a.x0, a.y0), pixel_at(source, a.x0 - tx, a.y0 - ty),
                static_cast<std::size_t>(n) * static_cast<std::size_t>(a.y1 - a.y0) * 4);
    return;
  }
  const TargetRows rows(target, a);
  for (int64_t y = a.y0; y < a.y1; ++y) {
    uint8_t* d = rows(y);
    const uint8_t* s = pixel_at(source, a.x0 - tx, y - ty);
    if (plain && !source.has_alpha) {
      std::memcpy(d, s, static_cast<std::size_t>(n) * 4);
    } else if (plain) {
      if (rgb) {
        rows::over_keep_unless_opaque(d, s, n);
      } else {
        rows::over(d, s, n, false);
      }
    } else if (paint.draw_filter >= 1 && paint.draw_filter <= 3) {
      // The source bytes are the blend's own where no table changes them.
      if (!t.colour_ready && !t.alpha8_ready) {
        filter_row(d, s, n, paint.draw_filter);
      } else {
        filter_table_row<false>(d, s, nullptr, n, t, paint.draw_filter);
      }
    } else {
      table_row<false>(d, s, nullptr, n, t, paint.draw_filter, rgb);
    }
  }
}

void blit_translated_masked(Texture& target, const Texture& source, int32_t tx, int32_t ty, PixelRect dest,
                            PixelRect source_rect, const QuadPaint& paint, const Texture& clipper, int32_t ox,
                            int32_t oy) {
  Area a = covered(tx, ty, dest, source_rect, source);
  a.x0 = std::max<int64_t>(a.x0, ox), a.y0 = std::max<int64_t>(a.y0, oy);
  a.x1 = std::min<int64_t>(a.x1, int64_t{ox} + clipper.width),
  a.y1 = std::min<int64_t>(a.y1, int64_t{oy} + clipper.height);
  if (a.empty()) return;
  const BlendTables t = build_blend_tables(paint);
  if (!inside(target, a) || !holds(source) || !holds(clipper)) return;
  const int64_t n = a.x1 - a.x0;
  const bool filtered = paint.draw_filter >= 1 && paint.draw_filter <= 3;
  const TargetRows rows(target, a);
  for (int64_t y = a.y0; y < a.y1; ++y) {
    uint8_t* d = rows(y);
    const uint8_t* s = pixel_at(source, a.x0 - tx, y - ty);
    const uint8_t* m = pixel_at(clipper, a.x0 - ox, y - oy);
    if (filtered) {
      filter_table_row<true>(d, s, m, n, t, paint.draw_filter);
    } else {
      table_row<true>(d, s, m, n, t, paint.draw_filter, target.rgb_storage);
    }
  }
}

}  // namespace gfx::quad
