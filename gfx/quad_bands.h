// Row bands: the row kernel run over the rows of one affine quad, or over a
// whole batch of quads (a FLAT animation frame), with the rows cut into bands
// that the worker pool blends at the same time.
//
// Bands never overlap and each is blended by one task, which applies the
// draws reaching it in their order; so the bytes do not depend on the number
// of threads. Every call returns only when all of its bands are done.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "gfx/pool.h"
#include "gfx/quad.h"
#include "gfx/quad_kernel.h"
#include "gfx/texture.h"

namespace gfx::quad {

// Rows per band of one large quad, and the size from which a quad is split:
// below 32 rows or half a million pixels the pool costs more than it saves.
constexpr int32_t kQuadBandRows = 16;
constexpr int32_t kQuadSplitMinRows = 32;
constexpr int64_t kQuadSplitMinPixels = 500000;
// Rows per band of a batch: many small items per band make tasks worth
// their hand-off.
constexpr int32_t kBatchBandRows = 32;
// A batch of fewer items is drawn item by item.
constexpr std::size_t kBatchMinItems = 4;

// One affine draw: the source, the inverse placement (target pixel to
// normalised source coordinates, column-major 3x3), the destination
// rectangle, the normalised source rectangle (u_min, v_min, u_max, v_max)
// and the paint.
struct AffineDraw {
  const Texture* source = nullptr;
  std::array<float, 9> n{};
  PixelRect dest;
  std::array<float, 4> uv{0, 0, 0, 0};
  QuadPaint paint;
};

// The kernel's constants for one draw onto a target with or without
// rgb_storage; none when the draw breaks the kernel's preconditions (empty
// or short source or clipper, an empty normalised rectangle).
std::optional<RowBlendSetup> row_blend_setup(bool rgb_storage, const AffineDraw& draw, const PartClipper* clipper);

// How many bands of kQuadBandRows a quad of `rows` rows covering `pixels`
// pixels is cut into on a pool; 0 when it stays on the calling thread.
int32_t quad_band_count(int32_t rows, int64_t pixels);

// Blends the rows of `draw` into `slice`, whose row k (stride bytes each) is
// target row dest.y0 + k; a trailing part shorter than a row is ignored.
// With a pool, a large draw goes in bands of kQuadBandRows.
void run_blend_rows(std::span<uint8_t> slice, std::size_t stride, bool rgb_storage, const AffineDraw& draw,
                    const PartClipper* clipper, WorkerPool* pool);

// The affine path of draw_quad_cpu: the draw's rows of the target.
void draw_affine(Texture& target, const AffineDraw& draw, const PartClipper* clipper, WorkerPool* pool);

// One item of a batch, as a FLAT frame lists its quads: placement, source
// rectangle (x, y, w, h), index into the batch's textures, blend rate,
// colours and draw mode (0 normal, 1 add, 2 multiply, 3 screen).
struct BatchItem {
  Mat4 matrix{};
  std::array<int32_t, 4> source_rect{0, 0, 0, 0};
  uint32_t texture = 0;
  float alpha = 1;
  std::array<float, 3> add{0, 0, 0};
  std::array<float, 3> multiply{1, 1, 1};
  int32_t draw_mode = 0;
};

// Draws all items in bands of kBatchBandRows. True when the batch was
// handled (drawn, or nothing of it visible); false, with nothing drawn,
// when the items must be drawn one by one instead: fewer than
// kBatchMinItems, an empty target, a clipper with perspective, an item with
// a draw mode of 4 or more or with perspective.
bool compose_rows(Texture& target, std::span<const Texture> textures, std::span<const BatchItem> items,
                  const PartClipper* clipper, const std::optional<PixelRect>& clip, WorkerPool* pool);

}  // namespace gfx::quad
