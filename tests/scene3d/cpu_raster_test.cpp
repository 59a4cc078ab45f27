// Set-up, near clipping, binning and the band rasteriser on hand-placed
// clip-space triangles: coverage of shared edges, the depth rules, culling,
// blending and the alpha bytes, with expected bytes from the blend formulas.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "scene3d/cpu_renderer.h"

namespace cpu_raster_test {

using namespace scene3d;
using namespace scene3d::renderer;

struct Canvas {
  CpuFrameLists lists;
  ShadingConstants k;
  std::vector<uint8_t> color;
  std::vector<float> depth;

  Canvas(int32_t w, int32_t h) {
    k.variant = 1;
    prepare_bands(lists, w, h, 1);
    color.assign(static_cast<std::size_t>(w) * h * 4, 0);
    for (std::size_t i = 3; i < color.size(); i += 4) color[i] = 255;
    depth.assign(static_cast<std::size_t>(w) * h, 1.0f);
  }
  // A flat-coloured, unlit draw state; its index.
  uint32_t state(float r, float g, float b, float alpha = 1, bool additive = false) {
    CpuDrawState s;
    s.diffuse_type = kDiffuseEmissive;
    s.diffuse_mod = {r, g, b};
    s.alpha_mod = alpha;
    s.additive = additive;
    s.cull = false;
    feature_bits(s, k.variant, false);
    lists.draw_states.push_back(s);
    return static_cast<uint32_t>(lists.draw_states.size() - 1);
  }
  // A vertex at screen pixel (x, y) with depth z (w = 1).
  uint32_t vertex(float x, float y, float z, float w = 1) {
    CpuVertex v;
    v.f[0] = (x / static_cast<float>(lists.width) * 2 - 1) * w;
    v.f[1] = (y / static_cast<float>(lists.height) * 2 - 1) * w;
    v.f[2] = (z * 2 - 1) * w;
    v.f[3] = w;
    for (int i = 0; i < 4; ++i) v.f[CpuVertex::kColorMod + i] = 1;
    lists.vertices.push_back(v);
    return static_cast<uint32_t>(lists.vertices.size() - 1);
  }
  void triangle(uint32_t state, std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
    const uint32_t i = vertex(a[0], a[1], a[2]), j = vertex(b[0], b[1], b[2]), l = vertex(c[0], c[1], c[2]);
    submit_indexed_triangle(lists, state, lists.draw_states[state].cull, i, j, l);
  }
  void raster() {
    const FrameShared shared{&lists, &k, {}};
    for (uint32_t b = 0; b < lists.band_count; ++b) {
      BandJob job;
      job.index = b;
      job.width = lists.width;
      job.first_row = static_cast<int32_t>(b) * lists.rows_per_band;
      job.end_row = std::min(lists.height, job.first_row + lists.rows_per_band);
      const std::size_t first = static_cast<std::size_t>(job.first_row) * lists.width;
      const std::size_t count = static_cast<std::size_t>(job.end_row - job.first_row) * lists.width;
      job.color = std::span<uint8_t>(color).subspan(first * 4, count * 4);
      job.depth = std::span<float>(depth).subspan(first, count);
      raster_band(shared, job);
    }
  }
  uint8_t at(int x, int y, int c = 0) const { return color[(static_cast<std::size_t>(y) * lists.width + x) * 4 + c]; }
};

// u8 of the rasteriser: clamp(c, 0, 1) x 255 + 0.5, truncated.
uint8_t byte(float c) { return static_cast<uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); }

TEST(CpuRaster, SharedEdgeIsDrawnByBoth) {
  Canvas c(4, 4);
  const uint32_t s = c.state(1, 1, 1, 0.5f);
  c.lists.draw_states[s].depth_write = false;
  c.triangle(s, {0, 0, 0.5f}, {4, 0, 0.5f}, {4, 4, 0.5f});
  c.triangle(s, {0, 0, 0.5f}, {4, 4, 0.5f}, {0, 4, 0.5f});
  c.raster();
  const uint8_t once = byte(1 * 0.5f + 0 * 0.003921569f * 0.5f);
  const uint8_t twice = byte(1 * 0.5f + static_cast<float>(once) * 0.003921569f * 0.5f);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(c.at(x, y), x == y ? twice : once) << x << "," << y;
}

// A patch of triangles sharing their edges, put together from grid cells
// split along a diagonal, each cell as the quad submission orders it. Every
// pixel centre inside the patch must be drawn, whatever rounding the
// projection leaves in the corners: a centre on an edge shared by two
// triangles belongs to both, and no other centre may fall between them.
TEST(CpuRaster, SharedEdgesLeaveNoGaps) {
  struct Row {
    const char* what;
    int cells_x, cells_y;
    float left, top, right, bottom;  // the patch, in pixels
    float jitter;                    // how far inner corners move, in pixels
    float w_near, w_far;             // clip w at the top and at the bottom
  } rows[] = {
      {"one quad whose diagonal runs through pixel centres", 1, 1, 8.5f, 8.5f, 88.5f, 88.5f, 0, 1, 1},
      {"the same quad under perspective", 1, 1, 8.5f, 8.5f, 88.5f, 88.5f, 0, 0.7f, 3.1f},
      {"a quad filling a 128 x 96 view", 1, 1, 0, 0, 128, 96, 0, 1.3f, 1.3f},
      {"a grid of quads, even", 8, 6, 4, 4, 124, 92, 0, 1, 1},
      {"a grid of quads, perspective", 8, 6, 4, 4, 124, 92, 0, 0.9f, 2.7f},
      {"a jittered grid under perspective", 9, 7, 3, 2, 125, 94, 3.3f, 0.6f, 4.2f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Canvas c(128, 96);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> jitter(-r.jitter, r.jitter);
    const uint32_t s = c.state(1, 1, 1);
    // The corner (i, j) of the grid at clip w, so that its screen position
    // comes through a division like a projected vertex.
    std::vector<uint32_t> corner;
    for (int j = 0; j <= r.cells_y; ++j) {
      for (int i = 0; i <= r.cells_x; ++i) {
        float x = r.left + (r.right - r.left) * static_cast<float>(i) / static_cast<float>(r.cells_x);
        float y = r.top + (r.bottom - r.top) * static_cast<float>(j) / static_cast<float>(r.cells_y);
        if (i > 0 && i < r.cells_x) x += jitter(rng);
        if (j > 0 && j < r.cells_y) y += jitter(rng);
        const float w = r.w_near + (r.w_far - r.w_near) * static_cast<float>(j) / static_cast<float>(r.cells_y);
        CpuVertex v;
        v.f[0] = (x / 128 * 2 - 1) * w;
        v.f[1] = (y / 96 * 2 - 1) * w;
        v.f[2] = 0;
        v.f[3] = w;
        for (int k = 0; k < 4; ++k) v.f[CpuVertex::kColorMod + k] = 1;
        c.lists.vertices.push_back(v);
        corner.push_back(static_cast<uint32_t>(c.lists.vertices.size() - 1));
      }
    }
    const auto at = [&](int i, int j) { return corner[static_cast<std::size_t>(j * (r.cells_x + 1) + i)]; };
    for (int j = 0; j < r.cells_y; ++j) {
      for (int i = 0; i < r.cells_x; ++i) {
        const uint32_t e0 = at(i, j), e1 = at(i + 1, j), e2 = at(i, j + 1), e3 = at(i + 1, j + 1);
        submit_indexed_triangle(c.lists, s, false, e0, e1, e2);
        submit_indexed_triangle(c.lists, s, false, e2, e1, e3);
      }
    }
    c.raster();
    int gaps = 0;
    for (int y = 0; y < 96; ++y) {
      for (int x = 0; x < 128; ++x) {
        const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
        // Centres at least a rounding away from the patch's own border.
        const bool inside = cx > r.left + 0.01f && cx < r.right - 0.01f && cy > r.top + 0.01f && cy < r.bottom - 0.01f;
        if (inside && c.at(x, y) != 255) ++gaps;
      }
    }
    EXPECT_EQ(gaps, 0);
  }
}

TEST(CpuRaster, DepthRules) {
  struct Row {
    const char* what;
    float first_z, second_z;
    bool equal_passes;
    uint8_t expected;  // red byte at the centre
  } rows[] = {
      {"nearer second wins", 0.5f, 0.25f, false, 0},
      {"equal depth keeps the first", 0.5f, 0.5f, false, 255},
      {"equal depth with depth_equal_passes takes the second", 0.5f, 0.5f, true, 0},
  };
  for (const Row& r : rows) {
    Canvas c(8, 8);
    const uint32_t red = c.state(1, 0, 0), blue = c.state(0, 0, 1);
    c.lists.draw_states[blue].depth_equal_passes = r.equal_passes;
    c.triangle(red, {0, 0, r.first_z}, {16, 0, r.first_z}, {0, 16, r.first_z});
    c.triangle(blue, {0, 0, r.second_z}, {16, 0, r.second_z}, {0, 16, r.second_z});
    c.raster();
    EXPECT_EQ(c.at(3, 3), r.expected) << r.what;
    EXPECT_EQ(c.at(3, 3, 3), 255) << "alpha bytes are never written";
  }
  // z = 1 on a cleared pixel draws only with depth_equal_passes.
  for (bool equal : {false, true}) {
    Canvas c(8, 8);
    const uint32_t s = c.state(1, 1, 1);
    c.lists.draw_states[s].depth_equal_passes = equal;
    c.triangle(s, {0, 0, 1}, {16, 0, 1}, {0, 16, 1});
    c.raster();
    EXPECT_EQ(c.at(2, 2), equal ? 255 : 0) << equal;
  }
}

TEST(CpuRaster, BlendingAndAlphaBytes) {
  // 0.5 alpha over a byte of 200, normal and additive.
  for (bool additive : {false, true}) {
    Canvas c(4, 4);
    for (std::size_t i = 0; i < c.color.size(); i += 4) c.color[i] = 200;
    const uint32_t s = c.state(0.8f, 0, 0, 0.5f, additive);
    c.triangle(s, {0, 0, 0.5f}, {8, 0, 0.5f}, {0, 8, 0.5f});
    c.raster();
    const float dst = 200 * 0.003921569f;
    const float expected = additive ? std::min(0.8f * 0.5f + dst, 1.0f) : 0.8f * 0.5f + dst * 0.5f;
    EXPECT_EQ(c.at(1, 1), byte(expected)) << additive;
    EXPECT_EQ(c.at(1, 1, 3), 255);
  }
  // The additive cap: bright over bright stops at 255.
  Canvas c(4, 4);
  for (std::size_t i = 0; i < c.color.size(); i += 4) c.color[i] = 250;
  c.triangle(c.state(1, 0, 0, 0.9f, true), {0, 0, 0.5f}, {8, 0, 0.5f}, {0, 8, 0.5f});
  c.raster();
  EXPECT_EQ(c.at(1, 1), 255);
}

TEST(CpuRaster, CullSignAndDegenerates) {
  Canvas c(8, 8);
  const uint32_t s = c.state(1, 1, 1);
  c.lists.draw_states[s].cull = true;
  // Screen area A = (x1 - x0)(y2 - y0) - (y1 - y0)(x2 - x0).
  c.triangle(s, {0, 0, 0.5f}, {8, 0, 0.5f}, {0, 8, 0.5f});  // A = 64 > 0: dropped when culling
  EXPECT_TRUE(c.lists.triangles.empty());
  c.triangle(s, {0, 0, 0.5f}, {0, 8, 0.5f}, {8, 0, 0.5f});  // A = -64: kept
  EXPECT_EQ(c.lists.triangles.size(), 1u);
  c.lists.draw_states[s].cull = false;
  c.triangle(s, {1, 1, 0.5f}, {2, 2, 0.5f}, {3, 3, 0.5f});  // zero area
  EXPECT_EQ(c.lists.triangles.size(), 1u);
}

TEST(CpuRaster, NonFiniteCornersAreDroppedAtSetUp) {
  for (float bad : {NAN, INFINITY}) {
    Canvas with(8, 8), without(8, 8);
    const uint32_t a = with.state(1, 1, 1), b = without.state(1, 1, 1);
    with.triangle(a, {0, 0, 0.5f}, {0, 8, 0.5f}, {8, 0, 0.5f});
    without.triangle(b, {0, 0, 0.5f}, {0, 8, 0.5f}, {8, 0, 0.5f});
    const uint32_t i = with.vertex(bad, 1, 0.5f), j = with.vertex(5, 5, 0.5f), l = with.vertex(1, 6, 0.5f);
    setup_screen_triangle(with.lists, a, false, i, j, l, with.lists.vertices[i].clip(), with.lists.vertices[j].clip(),
                          with.lists.vertices[l].clip());
    EXPECT_EQ(with.lists.triangles.size(), 1u) << "the bad triangle is not recorded";
    with.raster();
    without.raster();
    EXPECT_EQ(with.color, without.color) << "the picture is the same";
  }
}

TEST(CpuRaster, NearPlaneClipping) {
  Canvas c(16, 16);
  const uint32_t s = c.state(1, 1, 1);
  // Clip positions by hand: d = z + w; vertex 0 behind (d < 0).
  const auto add = [&](float x, float y, float z, float w) {
    CpuVertex v;
    v.f = {};
    v.f[0] = x;
    v.f[1] = y;
    v.f[2] = z;
    v.f[3] = w;
    c.lists.vertices.push_back(v);
    return static_cast<uint32_t>(c.lists.vertices.size() - 1);
  };
  uint32_t a = add(0, 0, -2, 1), b = add(0.5f, 0, 0, 1), d = add(0, 0.5f, 0, 1);
  std::size_t before = c.lists.vertices.size();
  submit_indexed_triangle(c.lists, s, false, a, b, d);
  EXPECT_EQ(c.lists.vertices.size() - before, 4u) << "one corner behind: a quadrilateral";
  EXPECT_EQ(c.lists.triangles.size(), 2u);
  a = add(0, 0, -2, 1);
  b = add(0.5f, 0, -2, 1);
  d = add(0, 0.5f, 0, 1);
  before = c.lists.vertices.size();
  submit_indexed_triangle(c.lists, s, false, a, b, d);
  EXPECT_EQ(c.lists.vertices.size() - before, 3u) << "two corners behind: a smaller triangle";
  EXPECT_EQ(c.lists.triangles.size(), 3u);
  // Wholly behind: nothing recorded, nothing appended.
  a = add(0, 0, -2, 1);
  b = add(0.5f, 0, -2, 1);
  d = add(0, 0.5f, -3, 1);
  before = c.lists.vertices.size();
  submit_indexed_triangle(c.lists, s, false, a, b, d);
  EXPECT_EQ(c.lists.vertices.size(), before);
  EXPECT_EQ(c.lists.triangles.size(), 3u);
}

TEST(CpuRaster, BandsAndBinning) {
  struct Row {
    int32_t height, workers, rows_per_band, bands;
  } rows[] = {{40, 8, 40, 1}, {100, 16, 25, 4}, {101, 3, 34, 3}, {720, 16, 45, 16}, {1, 16, 1, 1}};
  for (const Row& r : rows) {
    CpuFrameLists l;
    prepare_bands(l, 300, r.height, r.workers);
    EXPECT_EQ(l.rows_per_band, r.rows_per_band) << r.height;
    EXPECT_EQ(l.band_count, static_cast<uint32_t>(r.bands)) << r.height;
  }
  Canvas c(100, 100);
  c.lists.triangle_bands.clear();
  prepare_bands(c.lists, 100, 100, 16);
  const uint32_t s = c.state(1, 1, 1);
  c.triangle(s, {10, 20.5f, 0.5f}, {10, 69.5f, 0.5f}, {60, 40, 0.5f});
  ASSERT_EQ(c.lists.triangles.size(), 1u);
  EXPECT_EQ(c.lists.triangles[0].y_min, 20);
  EXPECT_EQ(c.lists.triangles[0].y_max, 70);
  for (uint32_t b = 0; b < 4; ++b) EXPECT_EQ(c.lists.triangle_bands[b].size(), b < 3 ? 1u : 0u) << b;
}

// Random triangles of random draws drawn by each path; the bytes and depths
// of the several-pixels paths must be those of the one-pixel path.
void expect_paths_agree(uint32_t variant) {
  SCOPED_TRACE(variant);
  std::mt19937 rng(11 + variant);
  std::uniform_real_distribution<float> unit(0, 1), wide(-1.5f, 1.5f);
  const auto make_texture = [&](int32_t w, int32_t h, bool repeat) {
    model::Texture3d t;
    t.width = w;
    t.height = h;
    t.repeat = repeat;
    t.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (auto& b : t.pixels) b = static_cast<uint8_t>(rng() & 0xFF);
    return t;
  };
  model::Texture3d empty;
  empty.width = 0;
  const model::Texture3d textures[] = {make_texture(8, 8, true), make_texture(5, 3, true), make_texture(6, 7, false),
                                       make_texture(1, 1, true)};
  ShadingConstants k;
  k.variant = variant;
  k.tonemap_param = {1.3f, 3.0f, 0.22f, 0.3f};
  k.tonemap_param2 = {0.1f, 0.2f, 0.01f, 0.3f};
  k.inv_white = {1.1f, 1.1f, 1.1f};
  k.hemi_light_dir = {0.3f, 0.8f, -0.5f};
  k.hemi_sky_color = {0.9f, 0.9f, 1.0f};
  k.hemi_mid_color = {0.5f, 0.45f, 0.4f};
  k.hemi_ground_color = {0.2f, 0.15f, 0.1f};
  k.shadow_bias = 0.01f;
  std::vector<float> shadow_map(kShadowMapSize);
  for (float& d : shadow_map) d = unit(rng);

  constexpr int32_t kW = 61, kH = 37;
  Canvas c(kW, kH);
  c.k = k;
  c.lists.triangle_bands.clear();
  prepare_bands(c.lists, kW, kH, 3);
  for (int i = 0; i < 120; ++i) {
    CpuDrawState s;
    s.cull = false;
    s.flags =
        (rng() & 1 ? kFeatureNormal : 0u) | (rng() & 1 ? kFeatureToneMap : 0u) | (rng() & 1 ? kFeatureShadow : 0u);
    s.alpha_mode = rng() & 1 ? kAlphaTest : kAlphaBlend;
    s.diffuse_type = i % 5 == 0 ? kDiffuseEmissive : kDiffuseNormal;
    const uint32_t pick = rng() % 6;
    s.diffuse = pick < 4 ? &textures[pick] : pick == 4 ? &empty : nullptr;
    s.shadow_darkness = unit(rng);
    s.alpha_mod = unit(rng) + 0.5f;
    s.grayscale_rate = rng() % 3 == 0 ? unit(rng) : 0.0f;
    s.additive = rng() % 4 == 0;
    s.depth_equal_passes = rng() % 3 == 0;
    s.depth_write = rng() % 4 != 0;
    s.instance_ambient = {unit(rng) * 0.2f, unit(rng) * 0.2f, unit(rng) * 0.2f};
    s.diffuse_mod = {unit(rng), unit(rng), unit(rng)};
    c.lists.draw_states.push_back(s);
    uint32_t corner[3];
    // Every third triangle lies flat at one of three depths, for the
    // equal-depth rule.
    const float flat = 0.25f * static_cast<float>(1 + rng() % 3);
    for (uint32_t& index : corner) {
      CpuVertex v;
      for (float& f : v.f) f = wide(rng);
      const float w = 0.5f + unit(rng) * 1.5f;
      const float z = i % 3 == 0 ? flat : unit(rng) * 1.2f - 0.1f;
      v.f[0] = ((unit(rng) * 1.4f - 0.2f) * 2 - 1) * w;
      v.f[1] = ((unit(rng) * 1.4f - 0.2f) * 2 - 1) * w;
      v.f[2] = (z * 2 - 1) * w;
      v.f[3] = w;
      for (int j = 0; j < 4; ++j) v.f[CpuVertex::kColorMod + j] = unit(rng) * 1.3f;
      c.lists.vertices.push_back(v);
      index = static_cast<uint32_t>(c.lists.vertices.size() - 1);
    }
    submit_indexed_triangle(c.lists, static_cast<uint32_t>(i), false, corner[0], corner[1], corner[2]);
  }
  ASSERT_GT(c.lists.triangles.size(), 60u);
  for (std::size_t i = 0; i < c.color.size(); ++i) c.color[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(rng());

  const PixelLanes paths[] = {PixelLanes::kOne, PixelLanes::kFour, PixelLanes::kWidest};
  std::vector<uint8_t> colors[3];
  std::vector<float> depths[3];
  for (int path = 0; path < 3; ++path) {
    std::vector<uint8_t> color = c.color;
    std::vector<float> depth = c.depth;
    FrameShared shared{&c.lists, &c.k, shadow_map};
    shared.lanes = paths[path];
    for (uint32_t b = 0; b < c.lists.band_count; ++b) {
      BandJob job;
      job.index = b;
      job.width = kW;
      job.first_row = static_cast<int32_t>(b) * c.lists.rows_per_band;
      job.end_row = std::min(kH, job.first_row + c.lists.rows_per_band);
      const std::size_t first = static_cast<std::size_t>(job.first_row) * kW;
      const std::size_t count = static_cast<std::size_t>(job.end_row - job.first_row) * kW;
      job.color = std::span<uint8_t>(color).subspan(first * 4, count * 4);
      job.depth = std::span<float>(depth).subspan(first, count);
      raster_band(shared, job);
    }
    colors[path] = std::move(color);
    depths[path] = std::move(depth);
  }
  EXPECT_NE(colors[0], c.color) << "the triangles draw";
  for (int path = 1; path < 3; ++path) {
    for (std::size_t i = 0; i < colors[0].size(); ++i)
      ASSERT_EQ(colors[0][i], colors[path][i]) << path << ": " << i / 4 << " " << i % 4;
    for (std::size_t i = 0; i < depths[0].size(); ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(depths[0][i]), std::bit_cast<uint32_t>(depths[path][i])) << path << ": " << i;
  }
}

// Draws of variants 1 and 2 with no stage beyond light, tone map, shadow and
// grayscale are filled four or eight pixels at once, for every mix of their
// settings, textures that wrap, clamp, are absent or empty, and spans of
// every length.
TEST(CpuRaster, SeveralPixelsAtOnceGiveTheOnePixelBytes) {
  expect_paths_agree(2);
  expect_paths_agree(1);
}

}  // namespace cpu_raster_test
