// Quad drawing of the parts renderer: one texture placed by a 4x4 matrix onto
// a target, on the CPU.
//
// Every part image, FLAT frame item and flash shape reaches its target
// through draw_quad_gl, the one door for a textured quad. With a GL back end
// on a GPU the door draws the quad with the parts program (quad_gl.h);
// without one, with one that draws on the processor (draws_quads), or when
// a GL step fails, it hands the quad to draw_quad_cpu,
// which picks the cheapest of four paths that give the quad's bytes:
//   - the whole-pixel blits (quad_blit.h) for an unscaled quad at a
//     whole-pixel offset,
//   - the 16.16 row kernel (quad_kernel.h, run in row bands by quad_bands.h)
//     for any other affine placement,
//   - the general float path, defined pixel by pixel like the GL blend stage,
//     for perspective placements and the blend modes the integer paths lack.
// The layers above (the parts renderer) build the matrices, the clipper
// record and the clip rectangle; this layer only draws. The clip rectangle
// travels as an argument so that nothing here reads thread state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "gfx/affine.h"
#include "gfx/blend.h"
#include "gfx/gl_backend.h"
#include "gfx/pool.h"
#include "gfx/quad_blit.h"
#include "gfx/quad_kernel.h"
#include "gfx/texture.h"

namespace gfx::quad {

// How a quad combines with its target: a draw filter (a part's filter or a
// FLAT command's draw mode: 1 add, 2 multiply, 3 screen, anything else
// normal) or a flash blend mode (0-14, numbered as in the flash format).
struct QuadBlend {
  enum class Form : uint8_t { Filter, BlendMode };
  Form form = Form::Filter;
  uint32_t value = 0;
  static QuadBlend filter(uint32_t v) { return {Form::Filter, v}; }
  static QuadBlend blend_mode(uint8_t v) { return {Form::BlendMode, v}; }
};

// The blend a QuadBlend selects.
struct CpuBlend {
  BlendState state;
  uint32_t draw_filter = 0;         // what the integer paths compute: 0 over, 1 add, 2 multiply, 3 screen
  bool src_over_shortcuts = false;  // the general path may copy opaque and clear transparent pixels
  bool filter_mode = false;         // a zero blend rate draws nothing
  bool fast_eligible = true;        // the integer paths give this blend's bytes
};
CpuBlend select_blend(QuadBlend blend);

// The alpha clipper of a part: another part whose alpha limits where this
// one draws. `inverse` maps target pixels to the clipper's unit square.
struct PartClipper {
  Mat4 matrix{};
  Mat4 inverse{};
  const Texture* texture = nullptr;
  ClipperKind kind = ClipperKind::Transformed;  // Transformed or Offset, never None
  int32_t offset_x = 0, offset_y = 0;           // the clipper texture's first texel, for Offset
};

// The target pixels a placement matrix covers: the unit square's corners
// through the matrix (column-major, perspective divide; corners with |w| at
// most 1e-6 left out, NaN ignored), floor of the minimum and ceiling of the
// maximum, cut to [0, width) x [0, height). None when nothing remains.
std::optional<PixelRect> screen_bounds(const Mat4& m, int32_t width, int32_t height);

// The offset (tx, ty) when the matrix places a w x h texture unscaled at a
// whole-pixel position (within the tolerances a float matrix needs).
std::optional<std::pair<int32_t, int32_t>> whole_pixel_offset(const Mat4& m, int32_t w, int32_t h);

// The inverse of a placement's 3x3 projective part (rows (m0, m4, m12),
// (m1, m5, m13), (m3, m7, m15)), column-major; none when |det| < 1e-8.
std::optional<std::array<float, 9>> invert_placement(const Mat4& m);

// One quad: the placement of the source's unit square, the source rectangle
// (x, y, w, h in texels; it masks, it does not remap) and the paint.
struct Quad {
  Mat4 matrix{};
  std::array<int32_t, 4> source_rect{0, 0, 0, 0};
  std::array<float, 3> add{0, 0, 0};
  std::array<float, 3> multiply{1, 1, 1};
  float blend_rate = 1;
  QuadBlend blend;
};

// Which way a quad was drawn (None: nothing of it was drawn).
enum class QuadPath : uint8_t { None, Blit, MaskedBlit, Affine, General };

// Draws the quad on the CPU, within `clip` when given. Large affine quads
// are blended in row bands on `pool` (null: all on the calling thread). The
// caller guarantees non-empty textures and a source rectangle of positive
// size. Sets the target's dirty flag when a path ran.
QuadPath draw_quad_cpu(Texture& target, const Texture& source, const Quad& quad, const PartClipper* clipper,
                       const std::optional<PixelRect>& clip, WorkerPool* pool);

// Whether quads are drawn with the back end: not without one, and not on a
// GL that draws on the processor (Mesa's llvmpipe and the like). There the
// fragments of a quad cost some 10 to 20 ns of processor time each (a
// 1920 x 1080 screen, 20 to 40 ms on one thread), a hundred times what the
// CPU paths spend on a pixel, so the quads are left to them, as the dungeon
// view leaves its raster wave. A test that means the GL way on such a GL
// clears the back end's software_rasteriser. Defined in quad_gl.cpp.
bool draws_quads(const GlBackend* gl);

// The door every quad goes through: checks the textures and the source
// rectangle, then draws with the parts program into the target's GPU copy
// when the back end draws quads and its program can be had, else (and on
// any GL failure) on the CPU. Defined in quad_gl.cpp.
void draw_quad_gl(Texture& target, const Texture& source, const Quad& quad, const PartClipper* clipper,
                  const std::optional<PixelRect>& clip, WorkerPool* pool, GlBackend* gl = nullptr);
// Sets the alpha byte of every pixel in rows [y0, y1) of the target (cut to
// its rows) to 255, where its newest pixels are: in its GPU copy when a GL
// draw left them there, so the read-back keeps the change and nothing is
// read back for it, else in its bytes (a newer copy that GL cannot reach is
// read back first). Bands of one target may do their own rows at once.
// Defined in quad_gl.cpp.
void make_rows_opaque(Texture& target, int32_t y0, int32_t y1);
// The general path alone, for every fast-eligible quad too: the tests hold
// the fixed-point paths to it. Same arguments as draw_quad_cpu.
QuadPath draw_quad_general(Texture& target, const Texture& source, const Quad& quad, const PartClipper* clipper,
                           const std::optional<PixelRect>& clip);

}  // namespace gfx::quad
