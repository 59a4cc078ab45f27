// Dungeon frames drawn by GL on Mesa's software rasteriser against the CPU
// frames of the same views (lightmaps, fog, a sky box with missing faces, the
// raster wave, a field view): the largest channel difference on pixels whose
// 3 x 3 neighbourhood lies in one triangle, and the PSNR of the whole frame.
// Also the fallbacks (a shader that does not compile, a released context)
// and the GL names a view leaves behind.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <string_view>

#include <fmt/format.h>

#include "dungeon/context.h"
#include "dungeon/renderer_gl.h"
#include "formats/cg/cg.h"
#include "gfx/gl_backend.h"
#include "gl/functions.h"
#include "testing/cg_writers.h"
#include "testing/gl_compare.h"
#include "testing/log_capture.h"

namespace view_gl_test {

using dungeon::Dgn;
using dungeon::DgnCell;
using dungeon::DungeonContext;
using dungeon::DungeonVersion;

constexpr int32_t kW = 192, kH = 144;
constexpr int32_t kSkySide = 8;  // texels along a sky box face: each texel a wide band along the edges

// A smooth image: red across, green down, blue fixed. Its mipmaps are close
// to its bilinear samples, so where GL picks a smaller level on a steep
// floor the picture barely moves; the views below keep textures magnified.
std::vector<uint8_t> gradient(uint8_t blue, int32_t side = 4) {
  std::vector<uint8_t> px;
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x)
      px.insert(px.end(), {static_cast<uint8_t>(60 + 150 * x / (side - 1)),
                           static_cast<uint8_t>(50 + 165 * y / (side - 1)), blue, 255});
  return testing_support::qnt_file(side, side, px, false);
}

// One colour: the roofs are seen edge-on, where GL reads smaller mipmap
// levels, and those of a flat image are the image.
std::vector<uint8_t> flat(std::array<uint8_t, 4> c) {
  std::vector<uint8_t> px;
  for (int32_t i = 0; i < 16; ++i) px.insert(px.end(), c.begin(), c.end());
  return testing_support::qnt_file(4, 4, px, c[3] != 255);
}

// A light falling off across the face: alpha from 255 down to 120.
std::vector<uint8_t> lightmap() {
  std::vector<uint8_t> px;
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      const uint8_t l = static_cast<uint8_t>(255 - (x + y) * 22);
      px.insert(px.end(), {l, l, l, l});
    }
  return testing_support::qnt_file(4, 4, px, true);
}

// Version 0 table, 7 rows of 2 columns: walls, floors, ceilings, stairs and
// roofs, doors, sky box faces (north and west only), lightmaps.
dungeon::Dtx table() {
  dungeon::Dtx t;
  t.version = 0;
  t.nr_rows = 7;
  t.nr_columns = 2;
  t.entries.resize(14);
  t.entries[0] = gradient(150);
  t.entries[1] = gradient(40);
  t.entries[2] = gradient(200);
  t.entries[4] = gradient(90);
  t.entries[6] = flat({200, 120, 60, 255});
  t.entries[7] = flat({120, 200, 230, 150});  // a see-through roof: the blended pass
  t.entries[8] = gradient(120);
  // Sky faces: both paths filter each face within itself, up to its edges.
  t.entries[10] = gradient(255, kSkySide);  // sky north
  t.entries[11] = gradient(10, kSkySide);   // sky west
  t.entries[12] = lightmap();
  return t;
}

// A 3 x 1 x 4 floor walled round and open to the sky at the far end; the
// party stands in (1, 0, 0) facing north. No stairs: their lowest step lies
// in the floor's plane, where the two depth buffers settle the tie apart.
Dgn corridor() {
  Dgn g(3, 1, 4);
  g.back_color_r = 30;
  g.back_color_g = 10;
  g.back_color_b = 40;
  for (DgnCell& c : g.cells) {
    c.floor = 0;
    c.ceiling = c.z < 2 ? 0 : -1;
    c.lightmap_floor = c.lightmap_ceiling = 0;
    c.lightmap_north = c.lightmap_south = c.lightmap_east = c.lightmap_west = 0;
    if (c.x == 0) c.west_wall = 0;
    if (c.x == 2) c.east_wall = 0;
    if (c.z == 0) c.south_wall = 0;
    if (c.z == 3 && c.x != 1) c.north_wall = 1;
  }
  g.cell_at(0, 0, 1)->north_door = 0;
  g.cell_at(0, 0, 1)->north_door_angle = 60;  // open leaves
  g.cell_at(2, 0, 1)->roof_texture = 1;
  g.cell_at(2, 0, 1)->roof_orientation = 0;
  g.cell_at(2, 0, 1)->ceiling = -1;
  return g;
}

// Event images of the first library's event 17: floor marker 1, floating
// frames 58 to 62, each one see-through colour.
std::vector<std::optional<cg::CgImage>> event_images() {
  std::vector<std::optional<cg::CgImage>> images(64);
  const auto make = [](std::array<uint8_t, 4> c) { return cg::decode(flat(c)).value(); };
  images[1] = make({255, 220, 40, 200});
  for (int i = 58; i <= 62; ++i)
    images[static_cast<std::size_t>(i)] = make({60, static_cast<uint8_t>(40 * (i - 56)), 255, 170});
  return images;
}

std::unique_ptr<DungeonContext> view(DungeonVersion version, bool events = false) {
  auto ctx = std::make_unique<DungeonContext>(version, 1, kW, kH);
  ctx->renderer = dungeon::DungeonRenderer::build(version, 0, table(),
                                                  events ? event_images() : decltype(event_images()){}, nullptr);
  ctx->dtx = table();
  ctx->install_dungeon(corridor(), nullptr);
  ctx->draw_enabled = true;
  ctx->place_camera(2, 0, 0, 0, 8);
  return ctx;
}

struct Scene {
  const char* name;
  std::function<std::unique_ptr<DungeonContext>()> make;
  uint32_t t = 0;
};

std::vector<Scene> scenes() {
  return {
      {"lightmaps_and_fog", [] { return view(DungeonVersion::DrawDungeon1); }, 250},
      {"lightmaps_off",
       [] {
         auto v = view(DungeonVersion::DrawDungeon1);
         v->renderer->enable_lightmap = false;
         return v;
       },
       250},
      {"sky_box_with_missing_faces",
       [] {
         auto v = view(DungeonVersion::DrawDungeon1);
         v->place_camera(2, 0, 1, 20, 40);  // looking up into the open sky, its top face missing
         return v;
       },
       250},
      {"raster_wave",
       [] {
         auto v = view(DungeonVersion::DrawDungeon1);
         v->renderer->raster_scroll = true;
         v->renderer->raster_amp = 6;
         return v;
       },
       1500},
      {"event_markers",
       [] {
         // A floor marker drawn as a decal over the floor and a floating
         // marker blended at the cell's rate, in the transparent pass.
         auto v = view(DungeonVersion::DrawDungeon1, true);
         v->dgn->cell_at(1, 0, 2)->floor_event = 17;
         v->dgn->cell_at(1, 0, 2)->event_blend_rate = 200;
         return v;
       },
       230},
      {"turned_in_the_corridor",
       [] {
         // Standing mid-corridor turned back the way it came: the far end's
         // walls and the roof behind the party, the side walls across the
         // near plane and beside the view.
         auto v = view(DungeonVersion::DrawDungeon1);
         v->place_camera(2, 0, 4, 180, 8);
         return v;
       },
       250},
      {"field_without_fog",
       [] {
         // One ceiling billboard: billboards of one row of cells would lie in
         // one plane facing the camera.
         auto v = view(DungeonVersion::DrawField);
         for (DgnCell& c : v->dgn->cells) c.ceiling = -1;
         v->dgn->cell_at(0, 0, 3)->ceiling = 0;
         v->place_camera(2, 0.5f, -1, 0, 0);
         return v;
       },
       0},
  };
}

// Which set-up triangles of the CPU frame wrote each render-target pixel,
// in order (the depth test replayed), folded into one number; pixels where
// the sky is drawn also carry its face.
std::vector<int64_t> coverage(const DungeonContext& ctx) {
  const dungeon::RecordedFrame& frame = ctx.recorded;
  const int32_t w = ctx.texture.width, h = ctx.texture.height;
  std::vector<int64_t> ids(static_cast<std::size_t>(w) * h, 0);
  std::vector<float> depth(ids.size(), 1.0f);
  const auto label_sky = [&] {
    if (!frame.sky_faces) return;
    const dungeon::Mat4& inv = frame.sky_inverse;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        if (depth[i] < 1.0f) continue;
        const float nx = (static_cast<float>(x) + 0.5f) / static_cast<float>(w) * 2 - 1;
        const float ny = (static_cast<float>(y) + 0.5f) / static_cast<float>(h) * 2 - 1;
        const auto p = dungeon::math::transform(inv, nx, ny, 1, 1);
        const float dx = std::fabs(p[0] / p[3]), dy = std::fabs(p[1] / p[3]), dz = std::fabs(p[2] / p[3]);
        const int64_t face = dx >= dy && dx >= dz ? 1 : (dy >= dz ? 2 : 3);
        ids[i] = ids[i] * 7 + face * (p[face - 1] / p[3] > 0 ? 1 : -1);
      }
  };
  for (std::size_t n = 0; n < frame.triangles.size(); ++n) {
    if (n == frame.sky_at) label_sky();
    const dungeon::SetupTriangle& t = frame.triangles[n];
    for (uint32_t y = t.y_min; y < t.y_max; ++y)
      for (uint32_t x = t.x_min; x < t.x_max; ++x) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        const float b0 = ((t.sx[1] - px) * (t.sy[2] - py) - (t.sy[1] - py) * (t.sx[2] - px)) / t.area;
        const float b1 = ((t.sx[2] - px) * (t.sy[0] - py) - (t.sx[0] - px) * (t.sy[2] - py)) / t.area;
        const float b2 = 1 - b0 - b1;
        if (b0 < 0 || b1 < 0 || b2 < 0) continue;
        const float z = b0 * t.wz[0] + b1 * t.wz[1] + b2 * t.wz[2] + (t.decal ? -3.0518044e-5f : 0.0f);
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        if (t.decal ? z > depth[i] : z >= depth[i]) continue;
        depth[i] = z;
        ids[i] = ids[i] * 1000003 + static_cast<int64_t>(n) + 1;
      }
  }
  if (frame.sky_at >= frame.triangles.size()) label_sky();
  return ids;
}

// The region of each output pixel (row 0 at the top): the coverage of the
// flipped target row, over `reach` columns each side where the wave moves
// samples sideways.
std::function<int64_t(int32_t, int32_t)> output_regions(const DungeonContext& ctx, int32_t reach) {
  auto ids = std::make_shared<std::vector<int64_t>>(coverage(ctx));
  const int32_t w = ctx.texture.width, h = ctx.texture.height;
  return [ids, w, h, reach](int32_t x, int32_t j) {
    const int32_t y = h - 1 - j;
    int64_t id = 0;
    for (int32_t dx = -reach; dx <= reach; ++dx)
      id = id * 31 + (*ids)[static_cast<std::size_t>(y) * w + std::clamp(x + dx, 0, w - 1)];
    return id;
  };
}

void dump(const char* name, const char* suffix, const std::vector<uint8_t>& bytes, int32_t w, int32_t h) {
  const char* folder = std::getenv("VEXLON_GL_DUMP");
  if (!folder) return;
  FILE* out = std::fopen(fmt::format("{}/dungeon_{}_{}.ppm", folder, name, suffix).c_str(), "wb");
  if (!out) return;
  std::fprintf(out, "P6 %d %d 255\n", w, h);
  for (std::size_t i = 0; i < bytes.size(); i += 4) std::fwrite(bytes.data() + i, 1, 3, out);
  std::fclose(out);
}

// A context and its back end, or the reason there is none.
struct Gl {
  gl::ContextHandle context;
  std::optional<gfx::GlBackend> backend;
  std::string refusal;
};

Gl make_gl() {
  Gl g;
  auto context = gl::Context::create();
  if (!context) {
    g.refusal = context.error().message;
    return g;
  }
  g.context = *context;
  auto backend = gfx::gl_backend::create(g.context);
  if (!backend) {
    g.refusal = backend.error().message();
    return g;
  }
  g.backend = std::move(*backend);
  return g;
}

#define VEXLON_NEED_GL(g) \
  Gl g = make_gl();       \
  if (!g.backend) GTEST_SKIP() << "no EGL context with GLES 3 can be had: " << g.refusal

void expect_default_state(const gl::Functions& f) {
  GLint binding = -1;
  f.GetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
  EXPECT_EQ(binding, 0);
  f.GetIntegerv(GL_CURRENT_PROGRAM, &binding);
  EXPECT_EQ(binding, 0);
  f.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &binding);
  EXPECT_EQ(binding, 0);
  EXPECT_FALSE(f.IsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(f.IsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(f.IsEnabled(GL_POLYGON_OFFSET_FILL));
  EXPECT_EQ(f.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The wave is drawn by the raster program where GL runs on a GPU and by the
// CPU over the read-back target where it runs on the processor: the wave's
// scene is drawn both ways whatever this context is.
TEST(DungeonViewGl, FramesMatchTheCpuFrames) {
  VEXLON_NEED_GL(g);
  for (const Scene& scene : scenes())
    for (const bool software : {false, true}) {
      SCOPED_TRACE(fmt::format("{}{}", scene.name, software ? ", drawn as on the processor" : ""));
      auto cpu = scene.make();
      if (software && !cpu->renderer->raster_scroll) continue;
      ASSERT_TRUE(dungeon::render(*cpu, scene.t, nullptr));
      auto glv = scene.make();
      g.backend->software_rasteriser = software;
      dungeon::GlFrame frame(*g.backend);
      ASSERT_TRUE(dungeon::render(*glv, scene.t, nullptr, &frame));
      ASSERT_TRUE(glv->renderer->shader_gl) << "the frame fell back to the CPU";
      const bool wave = glv->renderer->raster_scroll;
      if (wave) {
        // The raster program's picture is left on the GPU; the CPU's is in memory.
        EXPECT_EQ(glv->output_texture.gpu_dirty, !software);
        EXPECT_EQ(static_cast<bool>(glv->renderer->raster_gl), !software);
        if (software) {
          // The CPU's wave over GL's picture, byte for byte.
          EXPECT_FALSE(glv->texture.gpu_dirty);
          gfx::Texture waved = gfx::texture::new_transparent(kW, kH);
          dungeon::renderer::finish_frame(*glv->renderer, glv->texture, waved, scene.t, nullptr);
          EXPECT_EQ(waved.pixels, glv->output_texture.pixels);
        }
      }
      const std::vector<uint8_t>& gl_pixels = gfx::texture::pixels_synced(glv->output_texture);
      dump(scene.name, "gl", gl_pixels, kW, kH);
      dump(scene.name, "cpu", cpu->output_texture.pixels, kW, kH);
      const int32_t reach = wave ? 8 : 0;
      const auto diff =
          testing_support::compare_pictures(gl_pixels, cpu->output_texture.pixels, kW, kH, output_regions(*cpu, reach));
      EXPECT_LE(diff.max_interior, 2) << diff.describe();
      EXPECT_GE(diff.psnr, 40.0) << diff.describe();
      // The wave's regions are the target's over the reach of its samples.
      EXPECT_GT(diff.kept, kW * kH / (wave ? 3 : 2)) << diff.describe();
      if (glv->renderer->skybox) {
        EXPECT_TRUE(glv->renderer->skybox->gpu);
      }
      expect_default_state(g.context->fn());
    }
}

// Where GL draws on the processor the frame's draws go to the rasteriser in
// parts as they are sent; a frame of some hundred draws (a wide lit hall,
// walls across it, a door and a see-through roof in every third row) is the
// same picture, byte for byte, as the one sent whole, with and without the
// wave.
TEST(DungeonViewGl, FramesSentInPartsAreTheWholeFrame) {
  VEXLON_NEED_GL(g);
  const auto hall = [](bool wave) {
    auto v = view(DungeonVersion::DrawDungeon1);
    Dgn d(9, 1, 12);
    for (DgnCell& c : d.cells) {
      c.floor = c.x % 2;
      c.ceiling = c.z % 3 == 2 ? -1 : 0;
      c.lightmap_floor = c.lightmap_ceiling = 0;
      c.lightmap_north = c.lightmap_south = c.lightmap_east = c.lightmap_west = 0;
      if (c.x == 0) c.west_wall = 0;
      if (c.x == 8) c.east_wall = 1;
      if (c.z == 0) c.south_wall = 0;
      if (c.z % 3 == 1 && c.x % 4 != 0) c.north_wall = 1;
      if (c.z % 3 == 1 && c.x == 4) {
        c.north_door = 0;
        c.north_door_angle = c.z % 2 ? 45.0f : 0.0f;
      }
      if (c.z % 3 == 2) {
        c.roof_texture = 1;
        c.roof_orientation = c.x & 3;
      }
    }
    v->install_dungeon(std::move(d), nullptr);
    v->place_camera(8, 0, 0, 10, 5);
    v->renderer->raster_scroll = wave;
    v->renderer->raster_amp = 6;
    return v;
  };
  for (const bool wave : {false, true}) {
    SCOPED_TRACE(wave ? "with the wave" : "without the wave");
    std::array<std::vector<uint8_t>, 2> pictures, outputs;
    for (const bool software : {false, true}) {
      auto v = hall(wave);
      g.backend->software_rasteriser = software;
      dungeon::GlFrame frame(*g.backend);
      ASSERT_TRUE(dungeon::render(*v, 700, nullptr, &frame));
      ASSERT_TRUE(v->renderer->shader_gl) << "the frame fell back to the CPU";
      pictures[software] = gfx::texture::pixels_synced(v->texture);
      outputs[software] = gfx::texture::pixels_synced(v->output_texture);
      expect_default_state(g.context->fn());
    }
    EXPECT_EQ(pictures[1], pictures[0]);
    if (!wave) {
      EXPECT_EQ(outputs[1], outputs[0]);
    }
  }
}

// A frame that binds textures, vertex arrays and lightmaps only where they
// change is the same picture, byte for byte, as one that binds them all for
// every draw and unbinds them after it: random floors of every kind of
// element (lit and unlit walls, floors and ceilings, open and closed doors,
// stairs, see-through roofs and their undersides, event markers) on a
// dungeon view, and on a field view with characters of see-through sheets,
// from random places and turns, the draws sent whole and in parts.
// A random 5 x 1 x 6 floor of every kind of element (lit and unlit walls,
// floors and ceilings, open and closed doors, stairs, see-through roofs and
// their undersides, event markers at two blend rates) and a random place,
// turn and tilt to see it from.
struct RandomFloor {
  Dgn grid;
  float x, z, turn, tilt;
};

RandomFloor random_floor(std::mt19937& rng) {
  const auto pick = [&](std::initializer_list<int32_t> values) {
    return *(values.begin() + std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng));
  };
  const auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  Dgn d(5, 1, 6);
  d.back_color_r = pick({0, 30, 200});
  for (DgnCell& c : d.cells) {
    c.floor = pick({-1, 0, 1, 1});
    c.ceiling = pick({-1, 0, 1});
    // Lightmap 1 has no image: those elements are drawn unlit.
    c.lightmap_floor = pick({-1, 0, 1});
    c.lightmap_ceiling = pick({-1, 0, 1});
    for (int32_t* w : {&c.north_wall, &c.south_wall, &c.east_wall, &c.west_wall}) *w = pick({-1, -1, 0, 1});
    for (int32_t* l : {&c.lightmap_north, &c.lightmap_south, &c.lightmap_east, &c.lightmap_west})
      *l = pick({-1, 0, 0, 1});
    c.north_door = pick({-1, -1, 0});
    c.north_door_angle = static_cast<float>(pick({0, 45, 90}));
    c.west_door = pick({-1, -1, 0});
    c.west_door_angle = static_cast<float>(pick({0, 30}));
    c.stairs_texture = pick({-1, -1, -1, 0});
    c.stairs_orientation = pick({0, 1, 2, 3});
    c.roof_texture = pick({-1, -1, 0, 1});
    c.roof_underside_texture = pick({-1, -1, 1});
    c.roof_orientation = pick({0, 1, 2, 3});
    c.floor_event = pick({0, 0, 0, 17});
    c.event_blend_rate = pick({255, 120});
  }
  const float x = real(0.5f, 8.5f), z = real(0.5f, 10.5f), turn = real(0, 360), tilt = real(-20, 30);
  return {std::move(d), x, z, turn, tilt};
}

// An 8 x 8 character sheet, some texels see-through.
gfx::Texture character_sheet() {
  std::vector<uint8_t> px;
  for (int32_t i = 0; i < 8 * 8; ++i)
    px.insert(px.end(), {static_cast<uint8_t>(i * 4), 90, 200, static_cast<uint8_t>(i % 3 ? 255 : 0)});
  return *gfx::texture::from_rgba(8, 8, px, true);
}

// A view of the floor from its place; a dungeon view has event images, a
// field view 12 characters on the sheet, some not shown.
std::unique_ptr<DungeonContext> random_view(DungeonVersion version, const RandomFloor& floor,
                                            const gfx::Texture& sheet) {
  auto v = view(version, version == DungeonVersion::DrawDungeon1);
  v->install_dungeon(Dgn(floor.grid), nullptr);
  v->place_camera(floor.x, 0, floor.z, floor.turn, floor.tilt);
  if (v->characters) {
    for (std::size_t i = 0; i < 12; ++i) {
      dungeon::DrawFieldCharacter& c = (*v->characters)[i];
      c.pos = {2.0f * static_cast<float>(i % 4), 0, -2.0f * static_cast<float>(i / 4) - 1};
      c.sprite = 1;
      c.rows = c.cols = 2;
      c.cg_index = static_cast<int32_t>(i % 4);
      c.show = i % 5 != 4;
      c.cached_texture = sheet;
    }
  }
  return v;
}

TEST(DungeonViewGl, FramesBindingOnlyChangesAreTheFramesBindingEveryDraw) {
  VEXLON_NEED_GL(g);
  std::mt19937 rng(20261229);
  const gfx::Texture sheet = character_sheet();
  for (int round = 0; round < 6; ++round) {
    const DungeonVersion version = round % 2 ? DungeonVersion::DrawField : DungeonVersion::DrawDungeon1;
    const RandomFloor floor = random_floor(rng);
    std::array<std::vector<uint8_t>, 4> pictures;
    for (int k = 0; k < 4; ++k) {
      const bool software = k & 1;
      const dungeon::GlBinds binds = k & 2 ? dungeon::GlBinds::EveryDraw : dungeon::GlBinds::WhenChanged;
      auto v = random_view(version, floor, sheet);
      g.backend->software_rasteriser = software;
      dungeon::GlFrame frame(*g.backend, binds);
      ASSERT_TRUE(dungeon::render(*v, 700, nullptr, &frame));
      ASSERT_TRUE(v->renderer->shader_gl) << "the frame fell back to the CPU";
      pictures[static_cast<std::size_t>(k)] = gfx::texture::pixels_synced(v->texture);
      expect_default_state(g.context->fn());
    }
    SCOPED_TRACE(fmt::format("round {}", round));
    EXPECT_EQ(pictures[0], pictures[2]);
    EXPECT_EQ(pictures[1], pictures[3]);
  }
}

// The dungeon program as it was when the pixel stage read the lightmap and
// fog switches and the alpha as uniforms, for every pixel.
constexpr std::string_view kPerPixelSwitchesVertex = R"(
in vec3 vertex_pos;
in vec2 vertex_uv;
uniform mat4 local_transform;
uniform mat4 view_transform;
uniform mat4 proj_transform;
uniform vec2 uv_offset;
uniform vec2 uv_scale;
out vec2 tex_coord;
out float dist;
void main() {
  vec4 pos = view_transform * local_transform * vec4(vertex_pos, 1.0);
  dist = abs(pos.z);
  gl_Position = proj_transform * pos;
  tex_coord = vertex_uv * uv_scale + uv_offset;
}
)";
constexpr std::string_view kPerPixelSwitchesFragment = R"(
in vec2 tex_coord;
in float dist;
uniform sampler2D tex;
uniform sampler2D light_texture;
uniform bool use_lightmap;
uniform float alpha_mod;
uniform bool use_fog;
out vec4 frag_color;
const float FOG_MAX_DIST = 12.0;
const vec3 FOG_COLOR = vec3(0.0, 0.0, 0.0);
void main() {
  vec4 texel = texture(tex, tex_coord);
  float light_factor = use_lightmap ? texture(light_texture, tex_coord).a : 1.0;
  if (use_fog) {
    float fog_factor = clamp((FOG_MAX_DIST - dist) / FOG_MAX_DIST, 0.3, 1.0);
    frag_color = vec4(mix(FOG_COLOR, texel.rgb * light_factor, fog_factor), texel.a * alpha_mod);
  } else {
    if (texel.a < 0.01) discard;
    frag_color = vec4(texel.rgb * light_factor, texel.a * alpha_mod);
  }
}
)";

// The dungeon program of those texts, set up as the renderer sets up its own.
std::optional<dungeon::DungeonShaderGl> per_pixel_switches_program(const Gl& g, DungeonVersion version) {
  namespace r = dungeon::renderer;
  auto vs = r::compile_shader(g.context, GL_VERTEX_SHADER, r::glsl_header(true), kPerPixelSwitchesVertex);
  auto fs = r::compile_shader(g.context, GL_FRAGMENT_SHADER, r::glsl_header(true), kPerPixelSwitchesFragment);
  auto program = gl::make_name(g.context, gl::NameKind::Program);
  if (!vs || !fs || !program) return std::nullopt;
  const gl::Functions& f = g.context->fn();
  const std::array<std::string_view, 2> attributes{"vertex_pos", "vertex_uv"};
  if (gl::link_shaders(f, program->id(), *vs, *fs, attributes)) return std::nullopt;
  const auto at = [&](const char* name) -> dungeon::GlLocation {
    const GLint l = f.GetUniformLocation(program->id(), name);
    return l >= 0 ? dungeon::GlLocation(l) : std::nullopt;
  };
  dungeon::DungeonShaderGl s;
  s.local_transform = at("local_transform");
  s.view_transform = at("view_transform");
  s.proj_transform = at("proj_transform");
  s.tex = at("tex");
  s.light_texture = at("light_texture");
  s.use_lightmap = at("use_lightmap");
  s.alpha_mod = at("alpha_mod");
  s.use_fog = at("use_fog");
  s.uv_offset = at("uv_offset");
  s.uv_scale = at("uv_scale");
  s.vertex_pos = 0;
  s.vertex_uv = 1;
  s.program = std::move(*program);
  f.UseProgram(s.program.id());
  f.Uniform1i(*s.use_fog, version != DungeonVersion::DrawField ? 1 : 0);
  f.Uniform2f(*s.uv_offset, 0, 0);
  f.Uniform2f(*s.uv_scale, 1, 1);
  f.UseProgram(0);
  return s;
}

// The dungeon program reads the lightmap and fog switches and the alpha in
// its vertex stage and hands them to the pixel stage flat: its frames are
// those of the program that reads them per pixel, byte for byte, on random
// floors of every kind of element (lit and unlit, fogged and not, markers
// blended at two rates, characters), drawn as on a GPU and as on the
// processor, with and without the wave. The program still reports every
// uniform the renderer sets.
TEST(DungeonViewGl, FramesReadingTheSwitchesPerDrawAreTheFramesReadingThemPerPixel) {
  VEXLON_NEED_GL(g);
  std::mt19937 rng(20261230);
  const gfx::Texture sheet = character_sheet();
  for (int round = 0; round < 8; ++round) {
    const DungeonVersion version = round % 2 ? DungeonVersion::DrawField : DungeonVersion::DrawDungeon1;
    const RandomFloor floor = random_floor(rng);
    const bool wave = round % 4 >= 2;
    for (const bool software : {false, true}) {
      SCOPED_TRACE(fmt::format("round {}{}", round, software ? ", drawn as on the processor" : ""));
      std::array<std::vector<uint8_t>, 2> pictures, outputs;
      for (const bool per_pixel : {false, true}) {
        auto v = random_view(version, floor, sheet);
        v->renderer->raster_scroll = wave;
        v->renderer->raster_amp = 6;
        if (per_pixel) {
          auto program = per_pixel_switches_program(g, version);
          ASSERT_TRUE(program) << "the per-pixel program did not build";
          v->renderer->shader_gl.set(std::move(*program));
        }
        g.backend->software_rasteriser = software;
        dungeon::GlFrame frame(*g.backend);
        ASSERT_TRUE(dungeon::render(*v, 700 + 130 * static_cast<uint32_t>(round), nullptr, &frame));
        const auto* s = v->renderer->shader_gl.get();
        ASSERT_TRUE(s) << "the frame fell back to the CPU";
        for (const auto& [name, location] :
             std::initializer_list<std::pair<const char*, dungeon::GlLocation>>{{"local_transform", s->local_transform},
                                                                                {"view_transform", s->view_transform},
                                                                                {"proj_transform", s->proj_transform},
                                                                                {"tex", s->tex},
                                                                                {"light_texture", s->light_texture},
                                                                                {"use_lightmap", s->use_lightmap},
                                                                                {"alpha_mod", s->alpha_mod},
                                                                                {"use_fog", s->use_fog},
                                                                                {"uv_offset", s->uv_offset},
                                                                                {"uv_scale", s->uv_scale}})
          EXPECT_TRUE(location) << name;
        pictures[per_pixel] = gfx::texture::pixels_synced(v->texture);
        outputs[per_pixel] = gfx::texture::pixels_synced(v->output_texture);
        expect_default_state(g.context->fn());
      }
      EXPECT_EQ(pictures[0], pictures[1]);
      EXPECT_EQ(outputs[0], outputs[1]);
    }
  }
}

// A draw is left out only when all its vertices lie beyond one face of the
// clip volume: on a face, within rounding of it, across it or beyond two
// different faces it is drawn.
TEST(DungeonViewGl, OnlyDrawsBeyondOneFaceOfTheViewAreLeftOut) {
  using V = dungeon::DungeonVertex;
  const dungeon::Mat4 identity = dungeon::math::identity();
  // Perspective, 90 degrees, near 0.5, far 50, looking down -z.
  constexpr float n = 0.5f, f = 50.0f;
  const dungeon::Mat4 perspective = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0};
  struct Case {
    const char* what;
    const dungeon::Mat4& clip;
    std::vector<V> vertices;
    bool outside;
  };
  const std::vector<Case> cases = {
      {"inside", identity, {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, false},
      {"beyond +x", identity, {{1.5f, 0, 0}, {3, 0.5f, 0}, {2, -4, 0.9f}}, true},
      {"beyond -x", identity, {{-1.5f, 0, 0}, {-3, 0.5f, 0}, {-2, 4, -0.9f}}, true},
      {"beyond +y", identity, {{0, 1.01f, 0}, {5, 3, 0}, {-5, 2, 0}}, true},
      {"beyond -y", identity, {{0, -1.01f, 0}, {5, -3, 0}, {-5, -2, 0}}, true},
      {"beyond +z", identity, {{0, 0, 1.5f}, {1, 1, 2}, {-1, 0, 3}}, true},
      {"beyond -z", identity, {{0, 0, -1.5f}, {1, 1, -2}, {-1, 0, -3}}, true},
      {"one corner on the face", identity, {{1, 0, 0}, {3, 0.5f, 0}, {2, -4, 0}}, false},
      {"one corner within rounding of the face", identity, {{1.00001f, 0, 0}, {3, 0.5f, 0}, {2, -4, 0}}, false},
      {"across the face", identity, {{0.9f, 0, 0}, {3, 0.5f, 0}, {2, -4, 0}}, false},
      {"beyond two faces, across the corner", identity, {{2, 0.5f, 0}, {0.5f, 2, 0}, {3, 3, 0}}, false},
      {"no vertices", identity, {}, false},
      {"behind the eye", perspective, {{-1, -1, 2}, {1, -1, 2}, {1, 1, 0.2f}, {-1, 1, 0.2f}}, true},
      {"across the near plane", perspective, {{-1, -1, 2}, {1, -1, 2}, {1, 1, -3}, {-1, 1, -3}}, false},
      {"round the eye, behind and ahead", perspective, {{-30, -1, 30}, {30, -1, 30}, {30, -1, -30}}, false},
      {"beyond the far plane", perspective, {{-1, 0, -60}, {1, 0, -60}, {0, 1, -55}}, true},
      {"beside the view", perspective, {{-8, 0, -2}, {-6, 0, -5}, {-7, 1, -3}}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dungeon::renderer::outside_clip_volume(c.vertices, c.clip), c.outside) << c.what;
}

// The back end knows a rasteriser on the processor by its GL_RENDERER name.
TEST(DungeonViewGl, SoftwareRasterisersAreKnownByName) {
  const std::array<std::pair<const char*, bool>, 6> names{{{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
                                                           {"softpipe", true},
                                                           {"Google SwiftShader", true},
                                                           {"Mali-G78", false},
                                                           {"Adreno (TM) 650", false},
                                                           {"", false}}};
  for (const auto& [name, software] : names) EXPECT_EQ(gfx::gl_backend::is_software_rasteriser(name), software) << name;
  VEXLON_NEED_GL(g);
  EXPECT_EQ(g.backend->software_rasteriser, gfx::gl_backend::is_software_rasteriser(g.context->renderer_name()));
}

TEST(DungeonViewGl, BrokenShadersDrawTheCpuFrameAndWarnOnce) {
  VEXLON_NEED_GL(g);
  g.backend->break_shaders = true;
  const int64_t backend_names = g.context->live_names();
  testing_support::LogCapture log;
  for (const Scene& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    auto cpu = scene.make();
    ASSERT_TRUE(dungeon::render(*cpu, scene.t, nullptr));
    auto glv = scene.make();
    dungeon::GlFrame frame(*g.backend);
    for (int n = 0; n < 2; ++n) {
      ASSERT_TRUE(dungeon::render(*glv, scene.t, nullptr, &frame));
      EXPECT_FALSE(glv->renderer->shader_gl);
      EXPECT_FALSE(glv->output_texture.gpu_dirty);
      EXPECT_EQ(glv->output_texture.pixels, cpu->output_texture.pixels);
    }
  }
  // Each view tried once on this context; only the first failure is logged,
  // with GL's own log.
  EXPECT_EQ(g.backend->program_failures, static_cast<int32_t>(scenes().size()));
  const auto lines = log.leveled_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("1 GL program build failed, drawing on the CPU: dungeon program: OpenGL error: ", 0), 0u)
      << lines[0];
  EXPECT_GT(lines[0].size(), std::string_view("1 GL program build failed, drawing on the CPU: dungeon program: "
                                              "OpenGL error: ")
                                 .size());
  EXPECT_EQ(g.context->live_names(), backend_names);
  expect_default_state(g.context->fn());
}

// The sky alone, from views into the cube's corners, along its edges, level
// and near straight up and down: every pixel is sky. Each face is its own
// picture of large random texels, so a pixel within half a texel of an edge
// shows whether it was filtered within its face, as the CPU does, or across
// the edge. Only pixels next to the line where two faces meet, which either
// face may take, are left out. Faces may be absent (opaque black), of
// different sizes and not square.
TEST(DungeonViewGl, SkyFacesMatchTheCpu) {
  VEXLON_NEED_GL(g);
  std::mt19937 rng(110);
  const auto face = [&](int32_t w, int32_t h) {
    std::vector<uint8_t> px;
    for (int32_t i = 0; i < w * h; ++i)
      px.insert(px.end(), {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 255});
    return *gfx::texture::from_rgba(w, h, std::move(px), false);
  };
  struct Faces {
    const char* what;
    std::array<std::array<int32_t, 2>, 6> sizes;  // 0 x 0: absent
  };
  const std::vector<Faces> sets = {
      {"six faces of one size", {{{8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}}}},
      {"west and up absent", {{{8, 8}, {0, 0}, {8, 8}, {8, 8}, {8, 8}, {0, 0}}}},
      {"faces of several sizes, some not square", {{{8, 8}, {5, 12}, {16, 16}, {12, 6}, {3, 3}, {8, 8}}}},
  };
  const std::array<std::array<float, 2>, 8> turns = {
      {{45, 35}, {135, -35}, {0, 0}, {-100, 80}, {225, -60}, {300, 20}, {10, 89}, {190, -89}}};
  for (const Faces& set : sets) {
    std::array<std::optional<gfx::Texture>, 6> faces;
    for (std::size_t i = 0; i < 6; ++i)
      if (set.sizes[i][0] > 0) faces[i] = face(set.sizes[i][0], set.sizes[i][1]);
    for (const auto& [yaw, pitch] : turns) {
      SCOPED_TRACE(fmt::format("{}, turned {} and tilted {}", set.what, yaw, pitch));
      const auto make = [&] {
        auto v = view(DungeonVersion::DrawDungeon1);
        v->install_dungeon(Dgn(1, 1, 1), nullptr);  // no element: nothing but sky
        v->renderer->skybox->faces = faces;
        v->renderer->skybox->make_texels();
        v->place_camera(0, 0, 0, yaw, pitch);
        return v;
      };
      auto cpu = make();
      ASSERT_TRUE(dungeon::render(*cpu, 0, nullptr));
      auto glv = make();
      dungeon::GlFrame frame(*g.backend);
      ASSERT_TRUE(dungeon::render(*glv, 0, nullptr, &frame));
      ASSERT_TRUE(glv->renderer->skybox->gpu) << "the sky was not drawn with GL";
      // Each output pixel's face, by the CPU's choice for its direction.
      const dungeon::Mat4& inv = cpu->recorded.sky_inverse;
      const auto region = [&](int32_t x, int32_t j) -> int64_t {
        const float nx = (static_cast<float>(x) + 0.5f) / static_cast<float>(kW) * 2 - 1;
        const float ny = (static_cast<float>(kH - 1 - j) + 0.5f) / static_cast<float>(kH) * 2 - 1;
        const auto p = dungeon::math::transform(inv, nx, ny, 1, 1);
        const float dx = p[0] / p[3], dy = p[1] / p[3], dz = p[2] / p[3];
        const float ax = std::fabs(dx), ay = std::fabs(dy), az = std::fabs(dz);
        if (ax >= ay && ax >= az) return dx > 0 ? 3 : 1;
        if (ay >= ax && ay >= az) return dy > 0 ? 5 : 4;
        return dz < 0 ? 0 : 2;
      };
      const std::vector<uint8_t>& gl_pixels = gfx::texture::pixels_synced(glv->output_texture);
      const auto diff = testing_support::compare_pictures(gl_pixels, cpu->output_texture.pixels, kW, kH, region);
      EXPECT_LE(diff.max_interior, 2) << diff.describe();
      EXPECT_GT(diff.kept, kW * kH * 9 / 10) << diff.describe();
      expect_default_state(g.context->fn());
    }
  }
}

TEST(DungeonViewGl, CompileShaderReportsTheLogAndKeepsNoShader) {
  VEXLON_NEED_GL(g);
  namespace r = dungeon::renderer;
  EXPECT_EQ(r::glsl_header(true), "#version 300 es\nprecision highp float;\nprecision highp int;\n");
  EXPECT_EQ(r::glsl_header(false), "#version 330 core\n");
  auto good = r::compile_shader(g.context, GL_FRAGMENT_SHADER, r::glsl_header(true), r::kDungeonFragmentShader);
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(g.context->live_names(gl::NameKind::Shader), 1);
  good->reset();
  auto bad = r::compile_shader(g.context, GL_VERTEX_SHADER, r::glsl_header(true), "\nvoid main() { gl_Position = }\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, dungeon::DungeonError::Kind::Gl);
  const std::string text = bad.error().message();
  EXPECT_EQ(text.rfind("OpenGL error: ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string_view("OpenGL error: ").size()) << "the compiler's log is missing";
  EXPECT_EQ(g.context->live_names(gl::NameKind::Shader), 0);
}

TEST(DungeonViewGl, ViewsLeaveNoGlNamesAndDropCopiesOfGoneContexts) {
  VEXLON_NEED_GL(g);
  const int64_t backend_names = g.context->live_names();
  auto cpu = view(DungeonVersion::DrawDungeon1);
  cpu->renderer->raster_scroll = true;
  cpu->renderer->raster_amp = 6;
  ASSERT_TRUE(dungeon::render(*cpu, 700, nullptr));
  {
    auto glv = view(DungeonVersion::DrawDungeon1);
    glv->renderer->raster_scroll = true;
    glv->renderer->raster_amp = 6;
    dungeon::GlFrame frame(*g.backend);
    ASSERT_TRUE(dungeon::render(*glv, 700, nullptr, &frame));
    const auto* program = glv->renderer->shader_gl.get();
    ASSERT_TRUE(program);
    const int64_t after_one = g.context->live_names();
    EXPECT_GT(after_one, backend_names);
    // The next frame reuses every object.
    ASSERT_TRUE(dungeon::render(*glv, 700, nullptr, &frame));
    EXPECT_EQ(glv->renderer->shader_gl.get(), program);
    EXPECT_EQ(g.context->live_names(), after_one);
    // Released: the pictures come back from the GPU and every name goes.
    dungeon::release_gl(*glv);
    EXPECT_EQ(g.context->live_names(), backend_names);
    EXPECT_FALSE(glv->output_texture.gpu_dirty);
    const auto diff = testing_support::compare_pictures(glv->output_texture.pixels, cpu->output_texture.pixels, kW, kH,
                                                        output_regions(*cpu, 8));
    EXPECT_LE(diff.max_interior, 2) << diff.describe();
    // Drawn again, then dropped with the view.
    ASSERT_TRUE(dungeon::render(*glv, 700, nullptr, &frame));
    EXPECT_EQ(g.context->live_names(), after_one);
  }
  EXPECT_EQ(g.context->live_names(), backend_names);
  expect_default_state(g.context->fn());

  // A second context: the view's objects move to it and leave the first.
  Gl other = make_gl();
  ASSERT_TRUE(other.backend) << other.refusal;
  const int64_t other_names = other.context->live_names();
  auto moving = view(DungeonVersion::DrawDungeon1);
  dungeon::GlFrame first(*g.backend), second(*other.backend);
  ASSERT_TRUE(dungeon::render(*moving, 250, nullptr, &first));
  EXPECT_GT(g.context->live_names(), backend_names);
  ASSERT_TRUE(dungeon::render(*moving, 250, nullptr, &second));
  EXPECT_TRUE(moving->renderer->shader_gl);
  EXPECT_EQ(g.context->live_names(), backend_names);
  EXPECT_GT(other.context->live_names(), other_names);

  // Its context released, the view draws on the CPU; its copies are
  // dropped without GL calls (nothing is counted alive in a released context).
  other.context->release();
  auto reference = view(DungeonVersion::DrawDungeon1);
  ASSERT_TRUE(dungeon::render(*reference, 250, nullptr));
  ASSERT_TRUE(dungeon::render(*moving, 250, nullptr, &second));
  EXPECT_EQ(moving->output_texture.pixels, reference->output_texture.pixels);
  moving.reset();
  EXPECT_EQ(other.context->live_names(), 0);
  EXPECT_EQ(g.context->live_names(), backend_names);
}

TEST(DungeonViewGl, PluginDrawsWithTheBackEndAndReadsTheFrameBack) {
  VEXLON_NEED_GL(g);
  auto shared = std::make_shared<dungeon::SharedContext>(DungeonVersion::DrawDungeon1, 1, kW, kH);
  DungeonContext& ctx = shared->ctx;
  ctx.renderer = dungeon::DungeonRenderer::build(DungeonVersion::DrawDungeon1, 0, table(), {}, nullptr);
  ctx.renderer->draw_event_markers = false;
  ctx.dtx = table();
  ctx.install_dungeon(corridor(), nullptr);
  ctx.draw_enabled = true;
  ctx.place_camera(2, 0, 0, 0, 8);
  dungeon::DungeonPlugin plugin(shared, std::chrono::steady_clock::now(), nullptr);
  gfx::Texture target = gfx::texture::new_filled(kW, kH, 0xFF00FF00u);
  plugin.draw(target, nullptr, 0, 0, kW, kH, &*g.backend);
  ASSERT_TRUE(ctx.renderer->shader_gl);
  EXPECT_FALSE(ctx.output_texture.gpu_dirty);
  auto cpu = view(DungeonVersion::DrawDungeon1);
  ASSERT_TRUE(dungeon::render(*cpu, 0, nullptr));
  const auto diff =
      testing_support::compare_pictures(target.pixels, cpu->output_texture.pixels, kW, kH, output_regions(*cpu, 0), 3);
  EXPECT_LE(diff.max_interior, 2) << diff.describe();
  EXPECT_GE(diff.psnr, 40.0) << diff.describe();
}

}  // namespace view_gl_test
