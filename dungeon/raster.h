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
#include <functional>
#include <span>
#include <vector>

#include "gfx/affine.h"
#include "gfx/texture.h"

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
};

enum class CullMode : uint8_t { Back = 0, Front = 1, None = 2 };

// One triangle after set-up, in window coordinates, with what its pixels need.
struct SetupTriangle {
  std::array<float, 3> sx{}, sy{}, wz{}, iw{}, u{}, v{}, dist{};
  float area = 0;
  uint32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  const gfx::Texture* texture = nullptr;
  const gfx::Texture* lightmap = nullptr;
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
  void clear() {
    triangles.clear();
    sky_at = SIZE_MAX;
    sky_faces = nullptr;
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
  // When set, triangles are set up into it and left for fill_recorded;
  // otherwise each is filled at once over all rows.
  RecordedFrame* record = nullptr;
};

namespace renderer {

// The decal depth bias: -2/65535 as f32.
constexpr float kDecalBias = -3.0518044e-5f;
// Fog reaches its floor at this eye distance (in world units).
constexpr float kFogMaxDist = 12.0f;

void draw_geometry(RasterContext& rc, const Geometry& geometry, const gfx::Texture& texture,
                   const gfx::Texture* lightmap, const Mat4& local);
void raster_triangle(RasterContext& rc, const DungeonVertex& a, const DungeonVertex& b, const DungeonVertex& c,
                     const Mat4& mv, const gfx::Texture& texture, const gfx::Texture* lightmap);
// Fills one set-up triangle over the rows [row_first, row_last).
void fill_triangle(const SetupTriangle& t, std::span<uint8_t> pixels, std::span<float> depth, std::size_t width,
                   uint32_t row_first, uint32_t row_last);
// Fills the sky box over the rows [row_first, row_last) where nothing nearer was drawn.
void fill_sky_rows(const RecordedFrame& frame, std::span<uint8_t> pixels, std::span<const float> depth,
                   std::size_t width, std::size_t height, uint32_t row_first, uint32_t row_last);
// Fills a recorded frame: in row bands on the pool when one is given, else on
// the calling thread. The bytes are the same either way.
void fill_recorded(const RecordedFrame& frame, std::span<uint8_t> pixels, std::span<float> depth, std::size_t width,
                   std::size_t height, gfx::WorkerPool* pool);
// Splits [0, rows) into bands and runs fn(first, last) on each, on the pool
// when one is given.
void for_bands(gfx::WorkerPool* pool, std::size_t rows, const std::function<void(uint32_t, uint32_t)>& fn);

}  // namespace renderer
}  // namespace dungeon
