// Row bands of one affine quad and of a batch of quads.
#include "gfx/quad_bands.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/numeric.h"

namespace gfx::quad {

namespace {

// Rounds halves away from zero, so -1.5 gives -2, and saturates so that an extreme placement
// yields a clamped step and not an overflowing conversion.
int64_t round_i64(double v) { return core::saturating_i64(std::round(v)); }

// The byte count is compared in size_t so that large dimensions don't overflow int: a 64 x 64
// texture needs at least 16384 bytes. A longer buffer passes.
bool holds(const Texture& t) {
  return t.width > 0 && t.height > 0 &&
         t.pixels.size() >= static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height) * 4;
}

// Takes a column-major 4x4 whose bottom row is (0, 0, *, 1) within 1e-6. Then w stays 1 for every
// pixel and coordinates advance by a constant amount per pixel, which fixed steps rely on.
bool affine_inverse(const Mat4& e) {
  return std::fabs(e[3]) < 1e-6f && std::fabs(e[7]) < 1e-6f && std::fabs(e[15] - 1.0f) < 1e-6f;
}

// Disjoint inputs give a rectangle with its ends crossed, so callers test empty() before using the
// result.
PixelRect intersect(PixelRect a, PixelRect b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

}  // namespace

// The result borrows the pixel pointers of the source and the clipper, so both textures must stay
// alive and unresized until the last row is blended.
std::optional<RowBlendSetup> row_blend_setup(bool rgb_storage, const AffineDraw& draw, const PartClipper* clipper) {
  const Texture& src = *draw.source;
  if (!holds(src)) return std::nullopt;
  // Written as negated comparisons so that a NaN bound is rejected too.
  if (!(draw.uv[0] < draw.uv[2]) || !(draw.uv[1] < draw.uv[3])) return std::nullopt;
  // A clipper without usable pixels cancels the draw; it does not fall back to drawing unclipped.
  if (clipper && (!clipper->texture || !holds(*clipper->texture))) return std::nullopt;
  RowBlendSetup s;
  s.tables = build_blend_tables(draw.paint);
  const double w = src.width, h = src.height;
  // Texels advanced per target pixel to the right, in 16.16. A 64 texel wide source drawn 128
  // pixels wide has n[0] = 1/128, so the step is 64 / 128 * 65536 = 32768, half a texel.
  s.step_x = round_i64(double{draw.n[0]} * w * 65536.0);
  s.step_y = round_i64(double{draw.n[1]} * h * 65536.0);
  // n[1] is the change of v per pixel to the right; when it is nil, a whole target row reads from
  // a single source row.
  s.const_row = std::fabs(draw.n[1]) < 1e-12f;
  if (clipper) {
    const Texture& ct = *clipper->texture;
    RowClipper& c = s.clipper;
    c.kind = clipper->kind;
    c.bytes = ct.pixels.data();
    c.cw = ct.width, c.ch = ct.height;
    c.cstride = static_cast<uint64_t>(ct.width) * 4;
    c.c = clipper->inverse;
    c.step_cx = round_i64(double{c.c[0]} * ct.width * 65536.0);
    c.step_cy = round_i64(double{c.c[1]} * ct.height * 65536.0);
    c.off_x = clipper->offset_x, c.off_y = clipper->offset_y;
  }
  // Each condition removes something that could alter a texel on its way to the target: colour
  // change, clipping, source alpha, a partial rate or a filter other than normal.
  s.opaque_fast =
      draw.paint.colour_identity && !clipper && !src.has_alpha && s.tables.rate_is_one && draw.paint.draw_filter == 0;
  s.x0 = draw.dest.x0, s.y0 = draw.dest.y0, s.x1 = draw.dest.x1, s.y1 = draw.dest.y1;
  s.m = draw.n;
  s.u_min = draw.uv[0], s.v_min = draw.uv[1], s.u_max = draw.uv[2], s.v_max = draw.uv[3];
  s.source = src.pixels.data();
  s.w = src.width, s.h = src.height;
  s.source_has_alpha = src.has_alpha;
  s.w_f = static_cast<float>(src.width), s.h_f = static_cast<float>(src.height);
  s.stride = static_cast<uint64_t>(src.width) * 4;
  // The last texel column in 16.16, for example 63 * 65536 for a width of 64.
  s.max_x = (int64_t{src.width} - 1) * 65536;
  s.draw_filter = draw.paint.draw_filter;
  s.rgb_storage = rgb_storage;
  s.colour_identity = draw.paint.colour_identity;
  return s;
}

// Rounds up, so the last band may be short: 1080 rows of 1920 pixels pass both limits and give
// (1080 + 15) / 16 = 68 bands, the last with 8 rows.
int32_t quad_band_count(int32_t rows, int64_t pixels) {
  if (rows < kQuadSplitMinRows || pixels < kQuadSplitMinPixels) return 0;
  return (rows + kQuadBandRows - 1) / kQuadBandRows;
}

void run_blend_rows(std::span<uint8_t> slice, std::size_t stride, bool rgb_storage, const AffineDraw& draw,
                    const PartClipper* clipper, WorkerPool* pool) {
  // Keeps the horizontal extent inside one row of the slice; draw_affine checks only the vertical
  // extent and leaves this to here.
  if (stride == 0 || draw.dest.x0 < 0 || static_cast<std::size_t>(std::max(draw.dest.x1, 0)) * 4 > stride) return;
  const std::optional<RowBlendSetup> setup = row_blend_setup(rgb_storage, draw, clipper);
  if (!setup) return;
  const auto rows = static_cast<int32_t>(std::min<std::size_t>(slice.size() / stride, INT32_MAX));
  // All bands share the one const setup and write disjoint rows, so they need no locking.
  const auto row = [&](int32_t k) { blend_row(*setup, k, slice.data() + static_cast<std::size_t>(k) * stride); };
  const int64_t area = int64_t{std::max(0, draw.dest.x1 - draw.dest.x0)} * std::max(0, draw.dest.y1 - draw.dest.y0);
  const int32_t bands = quad_band_count(rows, area);
  if (pool && bands > 0) {
    pool->for_rows(bands, [&](int32_t first, int32_t last) {
      for (int32_t b = first; b < last; ++b) {
        const int32_t end = std::min(rows, (b + 1) * kQuadBandRows);
        for (int32_t k = b * kQuadBandRows; k < end; ++k) row(k);
      }
    });
    return;
  }
  for (int32_t k = 0; k < rows; ++k) row(k);
}

void draw_affine(Texture& target, const AffineDraw& draw, const PartClipper* clipper, WorkerPool* pool) {
  const PixelRect& d = draw.dest;
  if (d.empty() || d.y0 < 0 || d.y1 > target.height || !holds(target)) return;
  const std::size_t stride = static_cast<std::size_t>(target.width) * 4;
  std::span<uint8_t> slice(target.pixels.data() + static_cast<std::size_t>(d.y0) * stride,
                           static_cast<std::size_t>(d.y1 - d.y0) * stride);
  run_blend_rows(slice, stride, target.rgb_storage, draw, clipper, pool);
}

bool compose_rows(Texture& target, std::span<const Texture> textures, std::span<const BatchItem> items,
                  const PartClipper* clipper, const std::optional<PixelRect>& clip, WorkerPool* pool) {
  if (items.size() < kBatchMinItems || !holds(target)) return false;
  std::optional<PixelRect> clipper_bounds;
  if (clipper) {
    // This and the other false returns come before begin_write, so the caller can redraw every
    // item without drawing anything twice.
    if (!affine_inverse(clipper->inverse)) return false;
    clipper_bounds = screen_bounds(clipper->matrix, target.width, target.height);
    if (!clipper_bounds) return true;
  }
  std::vector<AffineDraw> jobs;
  jobs.reserve(items.size());
  int32_t min_y0 = INT32_MAX, max_y1 = INT32_MIN;
  for (const BatchItem& item : items) {
    if (item.texture >= textures.size()) continue;
    const Texture& tex = textures[item.texture];
    if (!holds(tex) || item.source_rect[2] <= 0 || item.source_rect[3] <= 0) continue;
    const auto mode = static_cast<uint32_t>(item.draw_mode);
    if (mode >= 4) return false;
    // A normal item with a zero rate is still drawn when the target lacks rgb_storage; in the
    // other cases it is dropped.
    if (item.alpha <= 0.0f && (mode != 0 || target.rgb_storage)) continue;
    const std::optional<std::array<float, 9>> n = invert_placement(item.matrix);
    if (!n) continue;
    if (std::fabs((*n)[2]) >= 1e-6f || std::fabs((*n)[5]) >= 1e-6f || std::fabs((*n)[8] - 1.0f) >= 1e-6f) return false;
    std::optional<PixelRect> bounds = screen_bounds(item.matrix, target.width, target.height);
    if (!bounds) continue;
    PixelRect dest = *bounds;
    if (clip) dest = intersect(dest, *clip);
    if (clipper_bounds) dest = intersect(dest, *clipper_bounds);
    if (dest.empty()) continue;
    const float w = static_cast<float>(tex.width), h = static_cast<float>(tex.height);
    const auto& r = item.source_rect;
    // The rectangle is cut to the texture: x = -8, w = 24 on a 32 texel width gives u from 0 to
    // 0.5. The sum is taken in 64 bits because x + w may exceed int32.
    const std::array<float, 4> uv{std::max(static_cast<float>(r[0]) / w, 0.0f),
                                  std::max(static_cast<float>(r[1]) / h, 0.0f),
                                  std::min(static_cast<float>(int64_t{r[0]} + r[2]) / w, 1.0f),
                                  std::min(static_cast<float>(int64_t{r[1]} + r[3]) / h, 1.0f)};
    if (!(uv[2] > uv[0]) || !(uv[3] > uv[1])) continue;
    AffineDraw job;
    job.source = &tex;
    job.n = *n;
    job.dest = dest;
    job.uv = uv;
    job.paint.add = item.add, job.paint.multiply = item.multiply;
    job.paint.blend_rate = item.alpha;
    job.paint.draw_filter = mode;
    job.paint.colour_identity = is_colour_identity(item.add, item.multiply);
    // Jobs keep the order of the items, and each band replays them in that order, so overlapping
    // items stack correctly.
    jobs.push_back(job);
    min_y0 = std::min(min_y0, dest.y0);
    max_y1 = std::max(max_y1, dest.y1);
  }
  if (jobs.empty() || min_y0 >= max_y1 || !texture::begin_write(target)) return true;
  if (max_y1 > target.height) return true;
  const std::size_t stride = static_cast<std::size_t>(target.width) * 4;
  // Bands start at the topmost drawn row, not at row 0: rows 10 to 100 give (90 + 31) / 32 = 3
  // bands, starting at 10, 42 and 74.
  const int32_t bands = (max_y1 - min_y0 + kBatchBandRows - 1) / kBatchBandRows;
  const auto band = [&](int32_t b) {
    const int32_t start = min_y0 + b * kBatchBandRows, end = std::min(max_y1, start + kBatchBandRows);
    for (const AffineDraw& job : jobs) {
      const int32_t ys = std::max(job.dest.y0, start), ye = std::min(job.dest.y1, end);
      if (ys >= ye) continue;
      // Only the row range changes in the copy. The inverse placement is in target coordinates, so
      // a cut item samples the same texels as a whole one.
      AffineDraw part = job;
      part.dest.y0 = ys, part.dest.y1 = ye;
      std::span<uint8_t> rows(target.pixels.data() + static_cast<std::size_t>(ys) * stride,
                              static_cast<std::size_t>(ye - ys) * stride);
      // No pool is passed because the band is already the unit of work.
      run_blend_rows(rows, stride, target.rgb_storage, part, clipper, nullptr);
    }
  };
  if (pool) {
    pool->for_rows(bands, [&](int32_t first, int32_t last) {
      for (int32_t b = first; b < last; ++b) band(b);
    });
  } else {
    for (int32_t b = 0; b < bands; ++b) band(b);
  }
  mark_drawn(target);
  return true;
}

}  // namespace gfx::quad
