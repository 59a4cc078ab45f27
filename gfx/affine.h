// Rotated, zoomed, perspective-turned and deformed drawing: two inverse
// mapping rasterisers. blit_affine maps each destination pixel back through a
// 4x4 transform onto the unit square of the source; raster_triangle draws a
// perspective-correct textured triangle, and draw_deformed a quadrilateral as
// two of them.
//
// Matrices are 4x4 floats stored column by column and applied to column
// vectors. The view matrix maps destination pixels to -1..1; the model matrix
// maps the source's unit square (u, v, 0, 1) to destination pixels.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "gfx/blend.h"
#include "gfx/draw.h"
#include "gfx/texture.h"

namespace gfx {

using Mat4 = std::array<float, 16>;  // column-major: element (row, col) at col * 4 + row

namespace mat4 {
Mat4 identity();
Mat4 multiply(const Mat4& a, const Mat4& b);  // a · b
Mat4 translate(float x, float y, float z = 0);
Mat4 scale(float x, float y, float z = 1);
// Rotation in destination pixel axes (x right, y down) by `radians`.
Mat4 rotate_z(float radians);
// The view of a W x H destination: pixels to -1..1.
Mat4 pixel_view(int32_t width, int32_t height);
}  // namespace mat4

// A triangle vertex: the screen position is (x / w, y / w); z is not used;
// (u, v) are texture coordinates.
struct Vertex {
  float x = 0, y = 0, z = 0, w = 1, u = 0, v = 0;
};

namespace draw {

// Every destination pixel whose centre maps into the source's unit square,
// and whose source position lies in the clip box [lo, hi), receives the
// bilinear sample there (alpha 1 for ClipBoxOpaque); pixels inside the square
// but outside the box receive (0, 0, 0, 0). Only the destination pixels of the
// transformed square's bounding box are solved.
void blit_affine(Texture& dst, const Texture& src, const Mat4& model, const Mat4& view, std::array<float, 2> lo,
                 std::array<float, 2> hi, ShaderKind kind, const BlendState& blend);

// The forms of blit_affine's row loop: the per-pixel solve as written, and
// eight pixels at a time where the CPU has AVX2. Both give the same bytes.
// affine_forms lists those this CPU runs, the one blit_affine uses last; the
// tests hold each to the per-pixel reference.
enum class AffineForm : uint8_t { Scalar, Avx2 };
std::span<const AffineForm> affine_forms();
void blit_affine(Texture& dst, const Texture& src, const Mat4& model, const Mat4& view, std::array<float, 2> lo,
                 std::array<float, 2> hi, ShaderKind kind, const BlendState& blend, AffineForm form);

// Sets every alpha byte to 0 and keeps the colour.
void clear_alpha(Texture& dst);

void copy_rotate_zoom(Texture& dst, const Texture& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, float x,
                      float y, float cx, float cy, float angle, float scale_x, float scale_y, const BlendState& blend);
void copy_rot_zoom2_bilinear(Texture& dst, const Texture& src, float x, float y, float cx, float cy, float angle,
                             float zoom);
void rot_zoom_about_center(Texture& dst, const Texture& src, int32_t sx, int32_t sy, int32_t w, int32_t h, float angle,
                           float zoom, ShaderKind kind, const BlendState& blend);
void copy_rot_zoom(Texture& dst, const Texture& src, int32_t sx, int32_t sy, int32_t w, int32_t h, float angle,
                   float zoom);
void copy_rot_zoom_amap(Texture& dst, const Texture& src, int32_t sx, int32_t sy, int32_t w, int32_t h, float angle,
                        float zoom);
void copy_rot_zoom_use_amap(Texture& dst, const Texture& src, int32_t sx, int32_t sy, int32_t w, int32_t h, float angle,
                            float zoom);

// Perspective turns about the destination's horizontal (x) or vertical (y)
// axis; the back texture shows while the far side faces the viewer.
void rotate_x_perspective(Texture& dst, const Texture& front, const Texture& back, int32_t sx, int32_t sy, int32_t w,
                          int32_t h, float angle, float zoom, ShaderKind kind);
void rotate_y_perspective(Texture& dst, const Texture& front, const Texture& back, int32_t sx, int32_t sy, int32_t w,
                          int32_t h, float angle, float zoom, ShaderKind kind);
void copy_rotate_x(Texture& dst, const Texture& front, const Texture& back, int32_t sx, int32_t sy, int32_t w,
                   int32_t h, float angle, float zoom);
void copy_rotate_y(Texture& dst, const Texture& front, const Texture& back, int32_t sx, int32_t sy, int32_t w,
                   int32_t h, float angle, float zoom);
void copy_rotate_x_use_amap(Texture& dst, const Texture& front, const Texture& back, int32_t sx, int32_t sy, int32_t w,
                            int32_t h, float angle, float zoom);
void copy_rotate_y_use_amap(Texture& dst, const Texture& front, const Texture& back, int32_t sx, int32_t sy, int32_t w,
                            int32_t h, float angle, float zoom);

// A perspective-correct textured triangle. Pixel centres exactly on an edge
// belong to it only for top and left edges, so triangles sharing an edge draw
// each of its pixels once. Positions are snapped to 1/256 pixel for the
// inside test, which makes that rule exact.
void raster_triangle(Texture& dst, const Texture& src, const Vertex& a, const Vertex& b, const Vertex& c,
                     const BlendState& blend);

// A quadrilateral A, B, C, D (A and D opposite) with u, v in source pixels,
// drawn as the triangles (A, B, D) and (A, D, C).
struct Quad {
  Vertex a, b, c, d;
};
void draw_deformed(Texture& dst, const Texture& src, const Quad& quad, const BlendState& blend);
void draw_deformed_bilinear(Texture& dst, const Texture& src, const Quad& quad);
void draw_deformed_over(Texture& dst, const Texture& src, const Quad& quad);

}  // namespace draw
}  // namespace gfx
