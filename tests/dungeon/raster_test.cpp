// The CPU rasteriser against a plain reference written here: one loop over
// every pixel per triangle with the formulas as written, no shared set-up,
// no bands, no bounding boxes. Small scenes are compared byte for byte, and
// recorded frames filled on 1, 2 and 8 threads give the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "dungeon/raster.h"
#include "dungeon/renderer.h"
#include "gfx/pool.h"
#include "gfx/texture.h"

namespace raster_test {

using dungeon::CullMode;
using dungeon::DungeonVertex;
using dungeon::Geometry;
using dungeon::Mat4;
using dungeon::RasterContext;

// ---- The reference ----------------------------------------------------------

struct RefState {
  // Matrices are stored column by column: the element at a row and column has index column * 4 +
  // row.
  Mat4 view, proj;
  std::vector<uint8_t> pixels;
  // One depth per pixel, smaller meaning nearer; draw_reference starts them all at 1, the far end.
  std::vector<float> depth;
  int w = 0, h = 0;
  float uv_off[2] = {0, 0}, uv_scale[2] = {1, 1};
  float alpha_mod = 1;
  CullMode cull = CullMode::Back;
  bool fog = false, blend = false, decal = false;
};

float ref_mul_row(const Mat4& m, int row, const float v[4]) {
  return m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
}

// Each column of the result is the same column of b put through a, so the product applies b first
// and a second.
Mat4 ref_mat_mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      const float col[4] = {b[c * 4], b[c * 4 + 1], b[c * 4 + 2], b[c * 4 + 3]};
      r[c * 4 + row] = ref_mul_row(a, row, col);
    }
  return r;
}

// Coordinates outside the texture are clamped, which repeats the edge texels for the neighbours
// ref_sample asks for past the border.
std::array<float, 4> ref_texel(const gfx::Texture& t, int x, int y) {
  x = std::min(std::max(x, 0), t.width - 1);
  y = std::min(std::max(y, 0), t.height - 1);
  const uint8_t* p = &t.pixels[(static_cast<std::size_t>(y) * t.width + x) * 4];
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

std::array<float, 4> ref_sample(const gfx::Texture& t, float u, float v) {
  if (t.width <= 0 || t.height <= 0) return {0, 0, 0, 0};
  // fmax and fmin return the other argument when one is NaN, so a NaN coordinate samples at 0.
  u = std::fmin(std::fmax(u, 0.0f), 1.0f);
  v = std::fmin(std::fmax(v, 0.0f), 1.0f);
  // Texel centres lie at half positions, hence the 0.5. With width 4, u = 0.5 gives x = 1.5:
  // texels 1 and 2 mixed in equal parts. With u = 0, x = -0.5 and both neighbours clamp to texel
  // 0.
  const float x = u * t.width - 0.5f, y = v * t.height - 0.5f;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - x0, fy = y - y0;
  const auto c00 = ref_texel(t, x0, y0), c10 = ref_texel(t, x0 + 1, y0), c01 = ref_texel(t, x0, y0 + 1),
             c11 = ref_texel(t, x0 + 1, y0 + 1);
  std::array<float, 4> r{};
  for (int k = 0; k < 4; ++k)
    r[k] = c00[k] * ((1 - fx) * (1 - fy)) + c10[k] * (fx * (1 - fy)) + c01[k] * ((1 - fx) * fy) + c11[k] * (fx * fy);
  return r;
}

// Clamps to 0..1 and rounds to the nearest byte, halves upwards: 0.75 becomes 191.25 and then 191.
uint8_t ref_byte(float v) { return static_cast<uint8_t>(std::round(std::min(std::max(v, 0.0f), 1.0f) * 255.0f)); }

using CV = std::vector<float>;  // x, y, z, w, u, v, dist

// Clips a convex polygon against one plane, keeping the side where d is zero or more. Corners come
// out in their original order, so the winding that culling relies on survives. A triangle with one
// corner cut off returns four corners; one wholly outside returns none.
std::vector<CV> ref_clip(const std::vector<CV>& in, const std::function<float(const CV&)>& d) {
  std::vector<CV> out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const CV& cur = in[i];
    // For i = 0 this wraps to the last corner, which closes the polygon.
    const CV& prev = in[(i + in.size() - 1) % in.size()];
    const float dc = d(cur), dp = d(prev);
    auto crossing = [&] {
      // t is the way from prev to cur at which d reaches zero: dp = -1 and dc = 3 give t = 0.25,
      // so the new corner is a quarter cur and three quarters prev.
      float t = std::fabs(dp - dc) <= 1e-12f ? 0.0f : dp / (dp - dc);
      t = std::min(std::max(t, 0.0f), 1.0f);
      CV n(7);
      // All seven values are mixed before any division by w, while texture coordinates and
      // distance are still linear along the edge.
      for (int k = 0; k < 7; ++k) n[k] = t * cur[k] + (1 - t) * prev[k];
      return n;
    };
    if (dc >= 0) {
      // On entering the kept side the crossing goes in before cur, to keep the corners in order.
      if (dp < 0) out.push_back(crossing());
      out.push_back(cur);
    } else if (dp >= 0) {
      out.push_back(crossing());
    }
  }
  return out;
}

// Takes one triangle from model space to pixels: transform, clip, split into a fan, cull, then
// test and shade each pixel of the target. The order of the per-pixel steps matters, since a pixel
// rejected at any of them must leave both colour and depth untouched.
void ref_triangle(RefState& s, const DungeonVertex* tri[3], const Mat4& mv, const gfx::Texture& tex,
                  const gfx::Texture* light) {
  std::vector<CV> poly;
  for (int i = 0; i < 3; ++i) {
    const float p[4] = {tri[i]->x, tri[i]->y, tri[i]->z, 1};
    // Eye space is kept as a step of its own because the fog distance is the absolute eye-space z,
    // not the distance to the eye.
    const float e[4] = {ref_mul_row(mv, 0, p), ref_mul_row(mv, 1, p), ref_mul_row(mv, 2, p), ref_mul_row(mv, 3, p)};
    CV v{ref_mul_row(s.proj, 0, e),
         ref_mul_row(s.proj, 1, e),
         ref_mul_row(s.proj, 2, e),
         ref_mul_row(s.proj, 3, e),
         tri[i]->u * s.uv_scale[0] + s.uv_off[0],
         tri[i]->v * s.uv_scale[1] + s.uv_off[1],
         std::fabs(e[2])};
    poly.push_back(v);
  }
  // The near plane z >= -w, then the far plane z <= w, then a small positive w, which keeps the
  // later 1 / w away from zero. The sides need no clipping, as the pixel loops visit nothing
  // outside the target.
  poly = ref_clip(poly, [](const CV& v) { return v[2] + v[3]; });
  if (poly.size() < 3) return;
  poly = ref_clip(poly, [](const CV& v) { return v[3] - v[2]; });
  if (poly.size() < 3) return;
  poly = ref_clip(poly, [](const CV& v) { return v[3] - 0.0001f; });
  if (poly.size() < 3) return;
  // The clipped polygon is convex, so a fan from its first corner covers it: five corners give
  // triangles 0-1-2, 0-2-3 and 0-3-4.
  for (std::size_t f = 1; f + 1 < poly.size(); ++f) {
    const CV* pv[3] = {&poly[0], &poly[f], &poly[f + 1]};
    float sx[3], sy[3], wz[3], iw[3];
    for (int i = 0; i < 3; ++i) {
      iw[i] = 1 / (*pv[i])[3];
      sx[i] = ((*pv[i])[0] * iw[i] + 1) * 0.5f * s.w;
      // y is not flipped: the lower edge of clip space, y = -w, lands on row 0.
      sy[i] = ((*pv[i])[1] * iw[i] + 1) * 0.5f * s.h;
      wz[i] = ((*pv[i])[2] * iw[i] + 1) * 0.5f;
    }
    // Twice the signed area; its sign tells the winding. The tests below are written as negated
    // comparisons so that a NaN area is skipped too, along with slivers of almost no area.
    const float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
    if (s.cull == CullMode::Back && !(area > 1e-7f)) continue;
    if (s.cull == CullMode::Front && !(area < -1e-7f)) continue;
    if (s.cull == CullMode::None && !(std::fabs(area) > 1e-7f)) continue;
    for (int y = 0; y < s.h; ++y) {
      for (int x = 0; x < s.w; ++x) {
        const float px = x + 0.5f, py = y + 0.5f;
        // Each weight is the signed area opposite its corner divided by the whole. The division
        // cancels the sign, so inside pixels have weights of zero or more for both windings.
        const float b0 = ((sx[1] - px) * (sy[2] - py) - (sy[1] - py) * (sx[2] - px)) / area;
        const float b1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
        const float b2 = 1 - b0 - b1;
        // The slack lets a pixel centre on an edge shared by two triangles pass despite rounding,
        // where a strict test could lose it from both and leave a hole.
        if (b0 < -1e-6f || b1 < -1e-6f || b2 < -1e-6f) continue;
        // wz has already been divided by w and so is linear on the screen; plain weights suffice.
        // A decal is pulled slightly towards the eye.
        float z = b0 * wz[0] + b1 * wz[1] + b2 * wz[2] + (s.decal ? -3.0518044e-5f : 0.0f);
        z = std::min(std::max(z, 0.0f), 1.0f);
        const std::size_t i = static_cast<std::size_t>(y) * s.w + x;
        // Equal depth passes for a decal and fails for anything else, so among ordinary surfaces
        // at one depth the first drawn stays.
        if (s.decal ? !(z <= s.depth[i]) : !(z < s.depth[i])) continue;
        // Values divided by w are linear on the screen, so they are mixed that way and divided by
        // the mixed 1 / w. Halfway between u = 0 at w = 1 and u = 1 at w = 3, q is 0.667 and u is
        // 0.25, not 0.5.
        const float q = b0 * iw[0] + b1 * iw[1] + b2 * iw[2];
        if (std::fabs(q) <= 1e-12f) continue;
        float att[3];
        for (int k = 0; k < 3; ++k)
          att[k] = (b0 * (*pv[0])[4 + k] * iw[0] + b1 * (*pv[1])[4 + k] * iw[1] + b2 * (*pv[2])[4 + k] * iw[2]) / q;
        const auto texel = ref_sample(tex, att[0], att[1]);
        // The lightmap is read at the same coordinates as the texture, and only its alpha counts,
        // as brightness.
        const float l = light ? ref_sample(*light, att[0], att[1])[3] : 1.0f;
        float rgb[3];
        if (s.fog) {
          // Brightness falls with distance down to a floor of 0.3: at 6 it is 0.5, and from 8.4 on
          // it stays 0.3.
          const float fog = std::min(std::max((12 - att[2]) / 12, 0.3f), 1.0f);
          for (int k = 0; k < 3; ++k) rgb[k] = texel[k] * l * fog;
        } else {
          // Without fog a nearly transparent texel is dropped before the depth write, so whatever
          // is drawn behind it later can still show.
          if (texel[3] < 0.01f) continue;
          for (int k = 0; k < 3; ++k) rgb[k] = texel[k] * l;
        }
        const float alpha = texel[3] * s.alpha_mod;
        // Blended pixels write depth as well, so a later surface behind them is hidden.
        s.depth[i] = z;
        uint8_t* out = &s.pixels[i * 4];
        if (!s.blend) {
          for (int k = 0; k < 3; ++k) out[k] = ref_byte(rgb[k]);
          out[3] = ref_byte(alpha);
        } else {
          const float a = std::min(std::max(alpha, 0.0f), 1.0f);
          const float src[4] = {std::min(std::max(rgb[0], 0.0f), 1.0f), std::min(std::max(rgb[1], 0.0f), 1.0f),
                                std::min(std::max(rgb[2], 0.0f), 1.0f), a};
          // Alpha is mixed by the same formula as the colours, so the source alpha enters it as a
          // * a.
          for (int k = 0; k < 4; ++k) out[k] = ref_byte(out[k] / 255.0f * (1 - a) + src[k] * a);
        }
      }
    }
  }
}

void ref_draw(RefState& s, const Geometry& g, const gfx::Texture& tex, const gfx::Texture* light, const Mat4& local) {
  const Mat4 mv = ref_mat_mul(s.view, local);
  const auto& v = g.vertices;
  // A list moves on by three vertices and a strip by one. Fewer than three vertices draw nothing,
  // and an incomplete last triangle of a list is left out.
  for (std::size_t i = 0; i + 2 < v.size(); i += (g.mode == dungeon::GeometryMode::Triangles ? 3 : 1)) {
    const DungeonVertex* tri[3] = {&v[i], &v[i + 1], &v[i + 2]};
    // Odd triangles of a strip run the other way round. Swapping two corners turns 1-2-3 into
    // 2-1-3, so the whole strip has one winding and culling treats it as one face.
    if (g.mode == dungeon::GeometryMode::TriangleStrip && i % 2 == 1) std::swap(tri[0], tri[1]);
    ref_triangle(s, tri, mv, tex, light);
  }
}

// ---- Scenes -----------------------------------------------------------------

constexpr int kW = 24, kH = 20;

Mat4 projection() {
  // 60 degrees, aspect kW / kH, near 0.5, far 100.
  const float f = 1.7320509f, a = static_cast<float>(kW) / kH;
  // Written column by column. The -1 sets w to minus the eye-space z, so a point at z = -3 gets w
  // = 3 and the viewer looks down negative z.
  return {f / a, 0, 0, 0, 0, f, 0, 0, 0, 0, -1.0100503f, -1, 0, 0, -1.0050251f, 0};
}

gfx::Texture pattern(uint8_t alpha = 255, uint8_t salt = 0) {
  std::vector<uint8_t> px;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Red grows by column (40, 100, 160, 220) and green by row (30, 100, 170, 240), so a pixel's
      // colour tells where in the texture it came from. The salt shifts red and blue to tell two
      // textures apart; large salts wrap around at 256.
      px.push_back(static_cast<uint8_t>(40 + 60 * x + salt));
      px.push_back(static_cast<uint8_t>(30 + 70 * y));
      px.push_back(static_cast<uint8_t>(200 - 40 * x - salt));
      px.push_back(alpha);
    }
  return *gfx::texture::from_rgba(4, 4, std::move(px), true);
}

// One draw of a scene: geometry, texture, transform and context settings.
struct Draw {
  Geometry geometry;
  gfx::Texture texture;
  std::optional<gfx::Texture> light;
  Mat4 local;
  CullMode cull = CullMode::Back;
  bool fog = false, blend = false, decal = false;
  float alpha_mod = 1;
  std::array<float, 2> uv_scale{1, 1}, uv_offset{0, 0};
};

struct Scene {
  const char* name;
  std::vector<Draw> draws;
};

Mat4 at(float x, float y, float z) { return dungeon::math::translation(x, y, z); }
Mat4 tilted(float x, float y, float z, float yaw) {
  return dungeon::math::mat4_mul(at(x, y, z), dungeon::math::rotation_y(yaw));
}
Geometry reversed_quad() {
  Geometry g = dungeon::renderer::wall_geometry();
  // Swapping within each pair of strip vertices reverses the winding of both triangles while the
  // quad covers the same area.
  std::swap(g.vertices[0], g.vertices[1]);
  std::swap(g.vertices[2], g.vertices[3]);
  return g;
}

// SceneFactsHold finds scenes by their full name, so a changed name must be changed there too.
std::vector<Scene> scenes() {
  const Geometry quad = dungeon::renderer::wall_geometry();
  std::vector<Scene> s;
  s.push_back({"a quad of two triangles fills every pixel with shared edges", {{quad, pattern(), {}, at(0, 0, -3)}}});
  s.push_back({"a quad cut at the near plane", {{quad, pattern(), {}, tilted(0.3f, 0, -0.8f, 0.6f)}}});
  s.push_back({"a quad beyond the far plane draws nothing", {{quad, pattern(), {}, at(0, 0, -150)}}});
  s.push_back({"a quad reaching past the far plane", {{quad, pattern(), {}, tilted(0, 0, -99.5f, 0.8f)}}});
  s.push_back({"back faces are culled", {{reversed_quad(), pattern(), {}, at(0, 0, -3)}}});
  {
    Draw d{reversed_quad(), pattern(), {}, at(0, 0, -3)};
    d.cull = CullMode::Front;
    Draw e{quad, pattern(0xff, 9), {}, at(0.5f, 0, -4)};
    e.cull = CullMode::Front;
    s.push_back({"front culling draws only back faces", {d, e}});
  }
  {
    Draw d{reversed_quad(), pattern(), {}, tilted(0, 0, -3, 0.4f)};
    d.cull = CullMode::None;
    s.push_back({"no culling draws both windings", {d, {quad, pattern(255, 20), {}, at(1, 0.5f, -5)}}});
  }
  {
    Draw d{quad, pattern(255, 30), {}, at(0, 0, -3)};
    // Both draws share one transform and so have equal depths; the flag alone decides which
    // texture is left.
    d.decal = true;
    s.push_back({"a decal at equal depth replaces the surface", {{quad, pattern(), {}, at(0, 0, -3)}, d}});
    s.push_back({"without decal an equal depth fails",
                 {{quad, pattern(), {}, at(0, 0, -3)}, {quad, pattern(255, 30), {}, at(0, 0, -3)}}});
  }
  {
    // An alpha byte of 1 is 1 / 255, about 0.004, which is under the 0.01 limit. The scene stores
    // a copy of d, so setting fog afterwards affects just the second scene.
    Draw d{quad, pattern(1), {}, at(0, 0, -7)};
    s.push_back({"alpha 0.005 is skipped without fog", {d}});
    d.fog = true;
    s.push_back({"alpha 0.005 is written with fog", {d}});
  }
  {
    // Nearer than the quad below it, so it passes the depth test and has something to blend with.
    Draw over{quad, pattern(), {}, at(0, 0, -2.5f)};
    over.blend = true;
    over.alpha_mod = 0.5f;
    s.push_back({"blend 0.5 over opaque", {{quad, pattern(), {}, at(0, 0, -3)}, over}});
  }
  {
    Draw d{quad, pattern(), {}, at(0, 0, -2.2f)};
    d.uv_scale = {0.5f, 0.5f};
    d.uv_offset = {0.5f, 0};
    s.push_back({"uv scale and offset", {d}});
  }
  {
    Draw d{quad, pattern(), pattern(128, 50), tilted(0, -0.2f, -5, 0.6f)};
    d.fog = true;
    s.push_back({"lightmap and fog", {d}});
  }
  return s;
}

RasterContext context_for(std::vector<uint8_t>& px, std::vector<float>& depth) {
  RasterContext rc;
  rc.view = dungeon::math::identity();
  rc.proj = projection();
  // The context draws into the caller's vectors, which must therefore outlive it and keep their
  // size.
  rc.pixels = px;
  rc.depth = depth;
  rc.width = kW;
  rc.height = kH;
  return rc;
}

// Every setting is copied for each draw, so none carries over from the draw before. A new field of
// Draw has to be passed on here and in draw_reference.
void apply(RasterContext& rc, const Draw& d) {
  rc.cull = d.cull;
  rc.use_fog = d.fog;
  rc.blend = d.blend;
  rc.decal = d.decal;
  rc.alpha_mod = d.alpha_mod;
  rc.uv_scale = d.uv_scale;
  rc.uv_offset = d.uv_offset;
}

std::vector<uint8_t> blank() {
  std::vector<uint8_t> px(kW * kH * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    // The red value 10 marks an untouched pixel in SceneFactsHold; the unsalted pattern has no red
    // below 40.
    px[i] = 10;
    px[i + 1] = 20;
    px[i + 2] = 30;
    px[i + 3] = 255;
  }
  return px;
}

// The float texels a drawer hands the rasteriser along with a texture.
std::vector<float> float_texels(const gfx::Texture& t) {
  std::vector<float> f(t.pixels.size());
  dungeon::renderer::bytes_to_floats(t.pixels.data(), t.pixels.size() / 4, f.data());
  return f;
}

std::vector<uint8_t> draw_immediate(const Scene& scene, bool with_float_texels = false,
                                    dungeon::PixelPath path = dungeon::PixelPath::Best) {
  std::vector<uint8_t> px = blank();
  std::vector<float> depth(kW * kH, 1.0f);
  RasterContext rc = context_for(px, depth);
  rc.path = path;
  for (const Draw& d : scene.draws) {
    apply(rc, d);
    const std::vector<float> texels = with_float_texels ? float_texels(d.texture) : std::vector<float>{};
    // A null pointer leaves the rasteriser to the texture's own bytes; otherwise the floats must
    // live until draw_geometry returns.
    rc.texels = texels.empty() ? nullptr : texels.data();
    dungeon::renderer::draw_geometry(rc, d.geometry, d.texture, d.light ? &*d.light : nullptr, d.local);
  }
  return px;
}

std::vector<uint8_t> draw_banded(const Scene& scene, gfx::WorkerPool* pool, bool with_float_texels = false) {
  std::vector<uint8_t> px = blank();
  std::vector<float> depth(kW * kH, 1.0f);
  dungeon::RecordedFrame frame;
  RasterContext rc = context_for(px, depth);
  // With a record set, draw_geometry only stores the work; the pixels are filled by fill_recorded
  // below.
  rc.record = &frame;
  // Kept alive until the recorded frame is filled.
  std::vector<std::vector<float>> texels;
  for (const Draw& d : scene.draws) {
    apply(rc, d);
    texels.push_back(with_float_texels ? float_texels(d.texture) : std::vector<float>{});
    // The pointer goes to an inner vector's buffer. When the outer vector grows, the inner ones
    // are moved and keep their buffers, so pointers recorded earlier stay valid.
    rc.texels = texels.back().empty() ? nullptr : texels.back().data();
    dungeon::renderer::draw_geometry(rc, d.geometry, d.texture, d.light ? &*d.light : nullptr, d.local);
  }
  dungeon::renderer::fill_recorded(frame, px, depth, kW, kH, pool);
  return px;
}

std::vector<uint8_t> draw_reference(const Scene& scene) {
  RefState s;
  s.view = dungeon::math::identity();
  s.proj = projection();
  s.pixels = blank();
  s.depth.assign(kW * kH, 1.0f);
  s.w = kW;
  s.h = kH;
  for (const Draw& d : scene.draws) {
    s.cull = d.cull;
    s.fog = d.fog;
    s.blend = d.blend;
    s.decal = d.decal;
    s.alpha_mod = d.alpha_mod;
    s.uv_scale[0] = d.uv_scale[0];
    s.uv_scale[1] = d.uv_scale[1];
    s.uv_off[0] = d.uv_offset[0];
    s.uv_off[1] = d.uv_offset[1];
    ref_draw(s, d.geometry, d.texture, d.light ? &*d.light : nullptr, d.local);
  }
  return s.pixels;
}

const uint8_t* pixel(const std::vector<uint8_t>& px, int x, int y) {
  return &px[(static_cast<std::size_t>(y) * kW + x) * 4];
}

// The comparison is exact although the work is in floats, so regrouping a sum on either side can
// tip a rounded byte and fail the test.
TEST(RasterTest, MatchesTheReferenceByteForByte) {
  for (const Scene& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    const std::vector<uint8_t> expected = draw_reference(scene);
    EXPECT_EQ(draw_immediate(scene), expected);
    EXPECT_EQ(draw_banded(scene, nullptr), expected);
    // Shading from float texels, four pixels at a time, gives the same bytes.
    EXPECT_EQ(draw_immediate(scene, true), expected);
    EXPECT_EQ(draw_banded(scene, nullptr, true), expected);
  }
}

// Random quads near, far, slanted and partly behind the eye: the row spans
// the rasteriser narrows its loops to never lose a pixel.
TEST(RasterTest, RandomScenesMatchTheReference) {
  // A fixed seed repeats the same scenes on each run, so a failing round can be replayed.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-3, 3), depth(-12, 1), angle(-3.2f, 3.2f), scale(0.05f, 6);
  for (int round = 0; round < 40; ++round) {
    Scene scene{"random", {}};
    for (int k = 0; k < 6; ++k) {
      const float s = scale(rng);
      Mat4 local = dungeon::math::mat4_mul(tilted(pos(rng), pos(rng), depth(rng), angle(rng)),
                                           Mat4{s, 0, 0, 0, 0, s * 0.3f, 0, 0, 0, 0, s, 0, 0, 0, 0, 1});
      // This slants the quad rather than rotating it, and a negative cosine can turn it over,
      // which brings in both windings.
      local = dungeon::math::mat4_mul(
          local, dungeon::math::from_columns({1, 0, 0}, {0, std::cos(angle(rng)), 0.5f}, {0, -0.5f, 1}, {0, 0, 0}));
      Draw d{k % 2 ? reversed_quad() : dungeon::renderer::wall_geometry(),
             pattern(255, static_cast<uint8_t>(k * 30)),
             {},
             local};
      // Over six draws, k % 2 and k % 3 pair each of the two windings with each of the three cull
      // modes once.
      d.cull = static_cast<CullMode>(k % 3);
      d.fog = k % 2 == 0;
      scene.draws.push_back(d);
    }
    const std::vector<uint8_t> expected = draw_reference(scene);
    ASSERT_EQ(draw_immediate(scene), expected) << "round " << round;
    ASSERT_EQ(draw_immediate(scene, true), expected) << "round " << round << " with float texels";
    // The plain SSE2 loops, which a processor with AVX2 would never take.
    ASSERT_EQ(draw_immediate(scene, true, dungeon::PixelPath::Baseline), expected) << "round " << round << " plain";
  }
}

TEST(RasterTest, InlineSamplerAndRoundingAreTheSharedOnes) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> coord(-0.5f, 1.5f), unit(-0.2f, 1.2f);
  const gfx::Texture odd = *gfx::texture::from_rgba(3, 5, std::vector<uint8_t>(60, 0), true);
  const gfx::Texture t = pattern(200, 7);
  for (const gfx::Texture* tex : {&t, &odd}) {
    for (int i = 0; i < 20000; ++i) {
      // Coordinates run past both ends of 0..1 to reach the clamping, with a NaN u every 97th time
      // and an infinite v every 89th.
      const float u = i % 97 == 0 ? std::nanf("") : coord(rng), v = i % 89 == 0 ? INFINITY : coord(rng);
      EXPECT_EQ(dungeon::renderer::sample(*tex, u, v), gfx::texture::sample_bilinear(*tex, u, v)) << u << "," << v;
    }
  }
  EXPECT_EQ(dungeon::renderer::sample(gfx::Texture{}, 0.5f, 0.5f), (gfx::Rgba{0, 0, 0, 0}));
  for (int i = 0; i < 20000; ++i) {
    // The first 256 values lie at or next to the midpoint between two bytes, where ways of
    // rounding differ: 2.5 must give 3, while rounding halves to even would give 2.
    const float v = i < 256 ? (static_cast<float>(i) + 0.5f) / 255.0f : unit(rng);
    EXPECT_EQ(dungeon::renderer::unit_to_byte(v), ref_byte(v)) << v;
  }
  EXPECT_EQ(dungeon::renderer::unit_to_byte(std::nanf("")), 0);
#if defined(__SSE2__)
  for (int i = 0; i < 5000; ++i) {
    // The four lanes mix ordinary values, NaN, midpoints and negative zero; each must match the
    // one-value conversion.
    const std::array<float, 4> v{unit(rng), i % 7 == 0 ? std::nanf("") : unit(rng),
                                 (static_cast<float>(i % 256) + 0.5f) / 255.0f, -0.0f};
    uint8_t got[4];
    dungeon::renderer::store_unit_bytes(_mm_loadu_ps(v.data()), got);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], dungeon::renderer::unit_to_byte(v[k])) << v[k];
  }
#endif
}

// These facts are stated without the reference, so a mistake it shared with the rasteriser would
// still be noticed.
TEST(RasterTest, SceneFactsHold) {
  const std::vector<Scene> all = scenes();
  // Returns a reference into all, and throws on an unknown name so that a misspelt one fails the
  // test.
  const auto find = [&](std::string_view name) -> const Scene& {
    for (const Scene& s : all)
      if (s.name == name) return s;
    throw std::runtime_error("no scene");
  };
  const std::vector<uint8_t> untouched = blank();
  EXPECT_EQ(draw_immediate(find("a quad beyond the far plane draws nothing")), untouched);
  EXPECT_EQ(draw_immediate(find("back faces are culled")), untouched);
  EXPECT_EQ(draw_immediate(find("alpha 0.005 is skipped without fog")), untouched);
  EXPECT_NE(draw_immediate(find("a quad cut at the near plane")), untouched);
  EXPECT_NE(draw_immediate(find("front culling draws only back faces")), untouched);
  // With fog the nearly transparent texel is written: its alpha byte is 1.
  const std::vector<uint8_t> fogged = draw_immediate(find("alpha 0.005 is written with fog"));
  EXPECT_EQ(pixel(fogged, kW / 2, kH / 2)[3], 1);
  // Half-transparent over opaque: 0.5 x 1 + 0.5 x 0.5 = 0.75.
  const std::vector<uint8_t> blended = draw_immediate(find("blend 0.5 over opaque"));
  EXPECT_EQ(pixel(blended, kW / 2, kH / 2)[3], 191);
  // The decal's texture wins at equal depth; without the flag the first stays.
  const uint8_t decal_red =
      pixel(draw_immediate(find("a decal at equal depth replaces the surface")), kW / 2, kH / 2)[0];
  const uint8_t plain_red = pixel(draw_immediate(find("without decal an equal depth fails")), kW / 2, kH / 2)[0];
  EXPECT_NE(decal_red, plain_red);
  // A centred quad leaves no hole along its diagonal.
  const std::vector<uint8_t> quad = draw_immediate(find("a quad of two triangles fills every pixel with shared edges"));
  int covered = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) covered += pixel(quad, x, y)[0] != 10;
  EXPECT_GT(covered, 0);
  // A block of 6 by 6 pixels around the centre, where the quad's two triangles meet.
  for (int y = 7; y < 13; ++y)
    for (int x = 9; x < 15; ++x) EXPECT_NE(pixel(quad, x, y)[0], 10) << x << "," << y;
  // The top-right quarter of the texture: texture columns 2-3, rows 0-1.
  const std::vector<uint8_t> quarter = draw_immediate(find("uv scale and offset"));
  // The red limit of 130 lies above the 100 of texture column 1, and the green limit of 101 is the
  // 100 of row 1 plus one for rounding.
  EXPECT_GE(pixel(quarter, kW / 2, kH / 2)[0], 40 + 60 * 2 - 30);
  EXPECT_LE(pixel(quarter, kW / 2, kH / 2)[1], 30 + 70 * 1 + 1);
}

TEST(RasterTest, NonFiniteVertexSkipsItsTriangle) {
  std::vector<uint8_t> px = blank();
  std::vector<float> depth(kW * kH, 1.0f);
  RasterContext rc = context_for(px, depth);
  Geometry g = dungeon::renderer::wall_geometry();
  g.vertices[0].x = std::nanf("");
  // Corners 0 and 3 are enough: the strip's triangles are 0-1-2 and 2-1-3.
  g.vertices[3].y = INFINITY;
  // Every triangle of the strip has a bad corner.
  dungeon::renderer::draw_geometry(rc, g, pattern(), nullptr, at(0, 0, -3));
  EXPECT_EQ(px, blank());
  // A huge but finite vertex still draws, its box clamped to the target.
  g = dungeon::renderer::wall_geometry();
  g.vertices[1].x = -1e6f;
  dungeon::renderer::draw_geometry(rc, g, pattern(), nullptr, at(0, 0, -3));
  EXPECT_NE(px, blank());
}

TEST(RasterTest, BandedFillIsTheSameAtEveryThreadCount) {
  // The pools are reused for all scenes, so a fill must also leave its pool ready for the next
  // one.
  gfx::WorkerPool one(1), two(2), eight(8);
  for (const Scene& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    const std::vector<uint8_t> expected = draw_reference(scene);
    EXPECT_EQ(draw_banded(scene, &one), expected);
    EXPECT_EQ(draw_banded(scene, &two), expected);
    EXPECT_EQ(draw_banded(scene, &eight), expected);
  }
}

}  // namespace raster_test
