// Whole frames of dungeon and field views against committed PNG pictures:
// one small view per library kind with doors, stairs, roofs, markers at fixed
// times, a polygon object, sorted characters, a sky box with missing faces,
// the raster wave and lightmaps off. The same bytes come out on 1, 2 and 8
// threads.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "dungeon/context.h"
#include "formats/cg/cg.h"
#include "gfx/pool.h"
#include "testing/cg_writers.h"
#include "testing/dungeon_writers.h"
#include "testing/temp_dir.h"

namespace view_frames_test {

using dungeon::Dgn;
using dungeon::DgnCell;
using dungeon::DungeonContext;
using dungeon::DungeonVersion;

constexpr int32_t kW = 96, kH = 72;

// A checker of two colours with a one-pixel dark frame, so edges and
// orientation show in the pictures.
std::vector<uint8_t> checker(int32_t size, std::array<uint8_t, 4> a, std::array<uint8_t, 4> b) {
  std::vector<uint8_t> px;
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) {
      const bool edge = x == 0 || y == 0;
      const auto& c = edge ? std::array<uint8_t, 4>{20, 20, 20, a[3]} : (((x / 2) + (y / 2)) % 2 ? a : b);
      px.insert(px.end(), c.begin(), c.end());
    }
  return px;
}

std::vector<uint8_t> image(std::array<uint8_t, 4> a, std::array<uint8_t, 4> b, bool alpha = false) {
  return testing_support::qnt_file(8, 8, checker(8, a, b), alpha);
}

// A light falling off across the face: alpha from 255 down to 64.
std::vector<uint8_t> lightmap() {
  std::vector<uint8_t> px;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const uint8_t l = static_cast<uint8_t>(255 - (x + y) * 13);
      px.insert(px.end(), {l, l, l, l});
    }
  return testing_support::qnt_file(8, 8, px, true);
}

// Version 0 table, 7 rows of 2 columns: walls, floors, ceilings, stairs and
// roofs, doors, sky box faces (north and up only), lightmaps.
dungeon::Dtx table() {
  dungeon::Dtx t;
  t.version = 0;
  t.nr_rows = 7;
  t.nr_columns = 2;
  t.entries.resize(14);
  t.entries[0] = image({180, 170, 150, 255}, {140, 120, 100, 255});
  t.entries[1] = image({90, 110, 160, 255}, {60, 80, 120, 255});
  t.entries[2] = image({80, 140, 70, 255}, {50, 100, 40, 255});
  t.entries[4] = image({200, 200, 210, 255}, {150, 150, 170, 255});
  t.entries[6] = image({200, 120, 60, 255}, {160, 90, 40, 255});
  t.entries[7] = image({120, 200, 220, 160}, {80, 160, 200, 255}, true);  // a see-through roof
  t.entries[8] = image({130, 80, 40, 255}, {100, 60, 30, 255});
  t.entries[10] = image({90, 140, 255, 255}, {140, 190, 255, 255});   // sky north
  t.entries[11] = image({255, 250, 220, 255}, {230, 220, 200, 255});  // sky west
  t.entries[12] = lightmap();
  return t;
}

std::vector<std::optional<cg::CgImage>> event_images() {
  std::vector<std::optional<cg::CgImage>> images(64);
  const auto make = [](uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px = checker(8, {r, g, b, 255}, {r, g, b, 90});
    return cg::decode(testing_support::qnt_file(8, 8, px, true)).value();
  };
  images[0] = make(255, 255, 0);
  images[1] = make(255, 60, 60);
  images[5] = make(60, 255, 60);
  images[40] = make(255, 140, 0);
  for (int i = 58; i <= 62; ++i)
    images[static_cast<std::size_t>(i)] = make(static_cast<uint8_t>(40 * (i - 57)), 80, 255);
  return images;
}

// A 3 x 1 x 4 floor walled round; the party stands in (1, 0, 1) facing north.
Dgn corridor() {
  Dgn g(3, 1, 4);
  g.back_color_r = 30;
  g.back_color_g = 10;
  g.back_color_b = 40;
  for (DgnCell& c : g.cells) {
    c.floor = 0;
    c.ceiling = c.z < 2 ? 0 : -1;  // open to the sky further on
    c.lightmap_floor = 0;
    c.lightmap_ceiling = 0;
    c.lightmap_north = c.lightmap_south = c.lightmap_east = c.lightmap_west = 0;
    if (c.x == 0) c.west_wall = 0;
    if (c.x == 2) c.east_wall = 0;
    if (c.z == 0) c.south_wall = 0;
    if (c.z == 3) c.north_wall = 1;
  }
  g.cell_at(1, 0, 2)->north_door = 0;  // closed
  g.cell_at(0, 0, 1)->north_door = 0;
  g.cell_at(0, 0, 1)->north_door_angle = 90;  // open
  g.cell_at(2, 0, 2)->stairs_texture = 0;
  g.cell_at(2, 0, 2)->stairs_orientation = 1;
  g.cell_at(2, 0, 1)->roof_texture = 1;
  g.cell_at(2, 0, 1)->roof_underside_texture = 0;
  g.cell_at(2, 0, 1)->roof_orientation = 0;
  g.cell_at(2, 0, 1)->ceiling = -1;
  g.cell_at(1, 0, 2)->floor_event = 17;
  g.cell_at(1, 0, 2)->event_blend_rate = 200;
  return g;
}

std::unique_ptr<DungeonContext> view(DungeonVersion version, Dgn grid, const dungeon::PolyObj* archive = nullptr) {
  auto ctx = std::make_unique<DungeonContext>(version, 1, kW, kH);
  const auto images = event_images();
  ctx->renderer = dungeon::DungeonRenderer::build(version, 0, table(), images, archive);
  ctx->dtx = table();
  ctx->install_dungeon(std::move(grid), nullptr);
  ctx->draw_enabled = true;
  ctx->place_camera(2, 0, 2, 0, 10);
  return ctx;
}

dungeon::PolyObj pyramid_archive() {
  dungeon::PolyObjObject o;
  o.name = "pyramid";
  o.materials = {0};
  dungeon::PolyObjPart part;
  part.vertices = {{0, 1.2f, 0}, {-0.8f, 0, -0.8f}, {0.8f, 0, -0.8f}, {0.8f, 0, 0.8f}, {-0.8f, 0, 0.8f}};
  for (const auto& t : std::vector<std::array<int32_t, 3>>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}}) {
    dungeon::PolyObjTriangle tri;
    tri.material = 0;
    tri.corners = t;
    tri.uv = {{{0.5f, 0}, {0, 1}, {1, 1}}};
    part.triangles.push_back(tri);
  }
  o.parts.push_back(part);
  const auto tex = testing_support::qnt_file(8, 8, checker(8, {250, 60, 200, 255}, {120, 30, 90, 255}), false);
  auto archive =
      dungeon::PolyObj::read(testing_support::write_polyobj({tex}, {testing_support::write_poo("pyramid", o).bytes}));
  EXPECT_TRUE(archive);
  return std::move(*archive);
}

struct Frame {
  const char* file;
  std::function<std::unique_ptr<DungeonContext>()> make;
  uint32_t t;
};

std::vector<Frame> frames() {
  std::vector<Frame> f;
  f.push_back({"dungeon1_corridor.png", [] { return view(DungeonVersion::DrawDungeon1, corridor()); }, 250});
  f.push_back({"dungeon1_lightmaps_off.png",
               [] {
                 auto v = view(DungeonVersion::DrawDungeon1, corridor());
                 v->renderer->enable_lightmap = false;
                 return v;
               },
               250});
  f.push_back({"dungeon1_raster_wave.png",
               [] {
                 auto v = view(DungeonVersion::DrawDungeon1, corridor());
                 v->renderer->raster_scroll = true;
                 v->renderer->raster_amp = 6;
                 return v;
               },
               1500});
  f.push_back({"dungeon2_markers.png",
               [] {
                 Dgn g = corridor();
                 g.cell_at(1, 0, 2)->north_door_angle = 90;
                 return view(DungeonVersion::DrawDungeon2, std::move(g));
               },
               30});
  f.push_back({"dungeon14_polyobj.png",
               [] {
                 static const dungeon::PolyObj archive = pyramid_archive();
                 Dgn g = corridor();
                 DgnCell& c = *g.cell_at(1, 0, 2);
                 c.floor_event = 11;
                 c.polyobj_index = 0;
                 c.polyobj_scale = 0.6f;
                 c.polyobj_rotation_y = 30;
                 c.polyobj_position_x = 0.3f;
                 return view(DungeonVersion::DrawDungeon14, std::move(g), &archive);
               },
               1200});
  f.push_back(
      {"field_characters.png",
       [] {
         Dgn g = corridor();
         for (DgnCell& c : g.cells) c.ceiling = -1;
         g.cell_at(0, 0, 3)->ceiling = 0;  // a billboard obstacle
         auto v = view(DungeonVersion::DrawField, std::move(g));
         v->place_camera(2, 0.5f, -1, 0, 0);
         auto& chars = *v->characters;
         const gfx::Texture sheet = gfx::texture::from_cg(
             cg::decode(testing_support::qnt_file(8, 8, checker(8, {255, 220, 0, 255}, {0, 0, 0, 0}), true)).value());
         struct C {
           std::size_t i;
           std::array<float, 3> pos;
           int32_t cg;
           bool show;
         };
         for (const C& c : {C{0, {2, 0, -2}, 0, true}, C{1, {3, 0, -4}, 3, true}, C{2, {1, 0, -4}, 1, true},
                            C{3, {2, 0, -1}, 2, false}, C{4, {2, 0.6f, -4}, 2, true}}) {
           chars[c.i].pos = c.pos;
           chars[c.i].sprite = 5;
           chars[c.i].rows = 2;
           chars[c.i].cols = 2;
           chars[c.i].cg_index = c.cg;
           chars[c.i].show = c.show;
           chars[c.i].cached_texture = sheet;
         }
         return v;
       },
       0});
  return f;
}

std::vector<uint8_t> png_of(const gfx::Texture& t) {
  gfx::Texture copy = gfx::texture::clone(t);
  copy.has_alpha = true;
  return cg::encode(*gfx::texture::to_cg(copy), cg::CgType::Png).value();
}

void expect_matches(const gfx::Texture& out, const std::string& file) {
  const std::vector<uint8_t> png = png_of(out);
  const std::filesystem::path written = std::filesystem::path(testing::TempDir()) / file;
  if (FILE* f = std::fopen(written.c_str(), "wb")) {
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
  const auto expected_file = testing_support::read_file(std::string(VEXLON_SOURCE_DIR "/tests/data/dungeon/") + file);
  ASSERT_FALSE(expected_file.empty()) << "frame written to " << written;
  const auto expected = cg::decode(expected_file);
  ASSERT_TRUE(expected);
  EXPECT_EQ(*expected->pixels, out.pixels) << "frame written to " << written;
}

TEST(DungeonViewFramesTest, MarkerLiesFlatAndTurns) {
  const float k = 1.3333334f;
  EXPECT_EQ(dungeon::renderer::marker_transform(0, 2, 3, -4),
            (dungeon::Mat4{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, k * 2, k * 2, k * -4, k}));
  const float a = 1000 / 400.0f, s = std::sin(a), c = std::cos(a);
  EXPECT_EQ(dungeon::renderer::marker_transform(1000, 0, 1, 0),
            (dungeon::Mat4{c, 0, -s, 0, -s, 0, -c, 0, 0, 1, 0, 0, 0, 0, 0, k}));
}

TEST(DungeonViewFramesTest, FinishingFlipsPlainCopiesKeepTheOutputAlpha) {
  dungeon::DungeonRenderer r;
  std::vector<uint8_t> px;
  for (uint8_t i = 0; i < 6; ++i)
    px.insert(px.end(), {i, static_cast<uint8_t>(10 + i), static_cast<uint8_t>(20 + i), 5});
  const gfx::Texture src = *gfx::texture::from_rgba(2, 3, std::move(px), true);
  gfx::Texture dst = gfx::texture::new_filled(3, 4, 0x4d090909);  // (9, 9, 9) alpha 77
  dungeon::renderer::finish_frame(r, src, dst, 0, nullptr);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      const uint32_t got = gfx::texture::get_pixel(dst, x, y);
      if (x < 2 && y < 3) {
        const uint32_t i = static_cast<uint32_t>((2 - y) * 2 + x);  // source row 2 - y
        EXPECT_EQ(got, i | (10 + i) << 8 | (20 + i) << 16 | 77u << 24) << x << "," << y;
      } else {
        EXPECT_EQ(got, 0x4d090909u) << x << "," << y;  // outside the copied area
      }
    }
  // The wave with no amplitude is the same flip, alpha included.
  r.raster_scroll = true;
  gfx::Texture waved = gfx::texture::new_filled(2, 3, 0x4d090909);
  dungeon::renderer::finish_frame(r, src, waved, 1234, nullptr);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 2; ++x) {
      const uint32_t i = static_cast<uint32_t>((2 - y) * 2 + x);
      EXPECT_EQ(gfx::texture::get_pixel(waved, x, y), i | (10 + i) << 8 | (20 + i) << 16 | 5u << 24) << x << "," << y;
    }
}

// Renders one frame on the processor and keeps its set-up triangles.
struct RecordedRender {
  dungeon::DungeonRenderer r =
      dungeon::DungeonRenderer::build(DungeonVersion::DrawDungeon1, 0, dungeon::Dtx{}, {}, nullptr);
  dungeon::RecordedFrame frame;
  void run(const Dgn& grid, std::span<const uint32_t> cells, const std::vector<dungeon::DrawFieldCharacter>* chars,
           uint32_t t) {
    DungeonContext ctx(DungeonVersion::DrawDungeon1, 1, 32, 32);
    gfx::Texture target = gfx::texture::new_filled(32, 32, 0xff000000);
    std::vector<float> depth;
    dungeon::renderer::render_cpu(r, target, depth, grid, cells, chars, dungeon::math::identity(), ctx.proj_transform,
                                  t, nullptr, frame);
  }
  // The least and greatest texture coordinates of the triangles drawn with texture.
  std::array<float, 4> uv_box(const gfx::Texture* texture) const {
    std::array<float, 4> b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const auto& tri : frame.triangles)
      if (tri.texture == texture)
        for (int i = 0; i < 3; ++i) {
          b = {std::min(b[0], tri.u[i]), std::min(b[1], tri.v[i]), std::max(b[2], tri.u[i]), std::max(b[3], tri.v[i])};
        }
    return b;
  }
};

TEST(DungeonViewFramesTest, CharacterCellsOfTheSheetAndTheirOrder) {
  struct Row {
    int32_t rows, cols, cg_index;
    std::array<float, 4> box;  // u0, v0, u1, v1
  };
  for (const Row& row : {Row{2, 4, 5, {0.25f, 0.5f, 0.5f, 1}}, Row{2, 4, -1, {0.75f, 0, 1, 0.5f}},
                         Row{2, 4, -5, {0.75f, -0.5f, 1, 0}}, Row{0, 0, 3, {0, 3, 1, 4}}}) {
    SCOPED_TRACE(row.cg_index);
    RecordedRender rr;
    std::vector<dungeon::DrawFieldCharacter> chars(3);
    chars[0] = {{0, 0, -5}, 1, row.rows, row.cols, row.cg_index, true, gfx::texture::new_filled(4, 4, 0xff0000ff)};
    chars[1] = {{0, 0, -4}, 0, 1, 1, 0, true, gfx::texture::new_filled(4, 4, 0xff00ff00)};   // sprite 0: not drawn
    chars[2] = {{0, 0, -3}, 2, 1, 1, 0, false, gfx::texture::new_filled(4, 4, 0xffff0000)};  // hidden
    rr.run(Dgn(1, 1, 1), {}, &chars, 0);
    ASSERT_EQ(rr.frame.triangles.size(), 2u);
    const std::array<float, 4> b = rr.uv_box(&*chars[0].cached_texture);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(b[i], row.box[i]) << i;
  }
  // Farthest first; equal depths keep list order.
  RecordedRender rr;
  std::vector<dungeon::DrawFieldCharacter> chars(3);
  for (int i = 0; i < 3; ++i)
    chars[i] = {{0, 0, i == 0 ? -3.0f : -6.0f}, 1, 1, 1, 0, true, gfx::texture::new_filled(4, 4, 0xff000000u + i)};
  rr.run(Dgn(1, 1, 1), {}, &chars, 0);
  std::vector<const gfx::Texture*> order;
  for (const auto& tri : rr.frame.triangles)
    if (order.empty() || order.back() != tri.texture) order.push_back(tri.texture);
  EXPECT_EQ(order, (std::vector<const gfx::Texture*>{&*chars[1].cached_texture, &*chars[2].cached_texture,
                                                     &*chars[0].cached_texture}));
}

TEST(DungeonViewFramesTest, EventMarkerFramesAndBlendRate) {
  struct Row {
    uint32_t t;
    int32_t blend_rate;
    std::size_t image;  // floating image of event 17: 58 + (t / 100) mod 5
  };
  for (const Row& row : {Row{0, 255, 58}, Row{420, 510, 62}, Row{560, 51, 58}, Row{4294967295u, -255, 58 + 2}}) {
    SCOPED_TRACE(row.t);
    RecordedRender rr;
    rr.r.event_textures.clear();
    for (int i = 0; i < 64; ++i)
      rr.r.event_textures.push_back(dungeon::Material{gfx::texture::new_filled(2, 2, 0x80000000u + i), false, {}});
    Dgn g(1, 1, 1);
    g.cells[0].floor_event = 17;
    g.cells[0].event_blend_rate = row.blend_rate;
    g.cells[0].z = 2;  // the cell centre at Z = -4, ahead of the camera
    const uint32_t cells[] = {0};
    rr.run(g, cells, nullptr, row.t);
    bool floor_marker = false, floating = false;
    for (const auto& tri : rr.frame.triangles) {
      if (tri.texture == &rr.r.event_textures[1]->texture) {
        floor_marker = true;
        EXPECT_TRUE(tri.decal);
        EXPECT_EQ(tri.alpha_mod, 1);
      } else {
        EXPECT_EQ(tri.texture, &rr.r.event_textures[row.image]->texture);
        EXPECT_EQ(tri.alpha_mod, static_cast<float>(row.blend_rate) / 255.0f);  // not clamped
        EXPECT_FALSE(tri.decal);
        floating = true;
      }
    }
    EXPECT_TRUE(floating);
    EXPECT_TRUE(floor_marker);
  }
}

TEST(DungeonViewFramesTest, DrawFlagsChooseTheElementsOfACell) {
  dungeon::DungeonRenderer r =
      dungeon::DungeonRenderer::build(DungeonVersion::DrawDungeon1, 0, dungeon::Dtx{}, {}, nullptr);
  r.nr_dtx_columns = 3;
  r.materials.clear();
  for (uint32_t i = 0; i < 18; ++i)
    r.materials.push_back(dungeon::Material{gfx::texture::new_filled(2, 2, 0xff000000u + i), true, {}});
  DgnCell c;
  c.floor = 0;
  c.ceiling = 0;
  c.north_wall = c.south_wall = c.east_wall = c.west_wall = 0;
  c.north_door = 0;
  c.west_door = 1;
  c.west_door_angle = 90;  // open: two leaves
  c.stairs_texture = 0;
  c.roof_texture = 1;
  c.roof_underside_texture = 2;
  c.roof_orientation = 0;  // the slope faces the camera: its underside is culled
  struct Row {
    uint32_t flags;
    std::vector<int32_t> drawn;  // material indices (row x 3 + column) in draw order, repeats folded
  };
  for (const Row& row : {Row{0x3f, {3, 6, 0, 12, 13, 9, 10}}, Row{0, {10}}, Row{0x04, {0, 10}}, Row{0x08, {12, 13, 10}},
                         Row{0x20 | 0x02, {3, 9, 10}}}) {
    SCOPED_TRACE(row.flags);
    r.draw_obj_flags = row.flags;
    std::vector<uint8_t> px(32 * 32 * 4);
    std::vector<float> depth(32 * 32, 1.0f);
    dungeon::RecordedFrame frame;
    dungeon::RasterContext rc;
    rc.view = dungeon::math::translation(0, 0, -6);
    rc.proj = DungeonContext(DungeonVersion::DrawDungeon1, 1, 32, 32).proj_transform;
    rc.pixels = px;
    rc.depth = depth;
    rc.width = rc.height = 32;
    rc.cull = dungeon::CullMode::None;
    rc.record = &frame;
    dungeon::renderer::draw_cell(r, rc, c, true, 0);
    std::vector<int32_t> drawn;
    for (const auto& tri : frame.triangles) {
      int32_t index = -1;
      for (std::size_t i = 0; i < r.materials.size(); ++i)
        if (tri.texture == &r.materials[i]->texture) index = static_cast<int32_t>(i);
      if (drawn.empty() || drawn.back() != index) drawn.push_back(index);
    }
    EXPECT_EQ(drawn, row.drawn);
    EXPECT_EQ(rc.cull, dungeon::CullMode::Back);  // set back after the roof underside
  }
}

TEST(DungeonViewFramesTest, SkyFaceByLookingDirection) {
  struct Row {
    float yaw, pitch;
    int face;  // -1: an absent face shows opaque black
  };
  for (const Row& row :
       {Row{0, 0, 0}, Row{90, 0, 1}, Row{180, 0, 2}, Row{-90, 0, 3}, Row{0, -89, 4}, Row{0, 89, 5}, Row{50, 0, -1}}) {
    SCOPED_TRACE(::testing::Message() << row.yaw << " " << row.pitch);
    RecordedRender rr;
    rr.r.skybox.emplace();
    for (uint32_t f = 0; f < 6; ++f)
      if (f != 1 || row.face >= 0) rr.r.skybox->faces[f] = gfx::texture::new_filled(1, 1, 0xff000000u | (40 * f + 10));
    DungeonContext ctx(DungeonVersion::DrawField, 1, 32, 32);
    ctx.place_camera(0, 0, 0, row.yaw, row.pitch);
    gfx::Texture target = gfx::texture::new_filled(32, 32, 0);
    std::vector<float> depth;
    dungeon::renderer::render_cpu(rr.r, target, depth, Dgn(1, 1, 1), {}, nullptr, ctx.view_matrix(), ctx.proj_transform,
                                  0, nullptr, rr.frame);
    const uint32_t want = row.face < 0 ? 0xff000000u : 0xff000000u | (40 * row.face + 10);
    EXPECT_EQ(gfx::texture::get_pixel(target, 16, 16), want);
  }
}

TEST(DungeonViewFramesTest, FramesMatchTheirPictures) {
  for (const Frame& f : frames()) {
    SCOPED_TRACE(f.file);
    auto ctx = f.make();
    ASSERT_TRUE(dungeon::render(*ctx, f.t, nullptr));
    expect_matches(ctx->output_texture, f.file);
  }
}

TEST(DungeonViewFramesTest, SameFramesOnEveryThreadCount) {
  gfx::WorkerPool two(2), eight(8);
  for (const Frame& f : frames()) {
    SCOPED_TRACE(f.file);
    auto one = f.make();
    ASSERT_TRUE(dungeon::render(*one, f.t, nullptr));
    for (gfx::WorkerPool* pool : {&two, &eight}) {
      auto ctx = f.make();
      ASSERT_TRUE(dungeon::render(*ctx, f.t, pool));
      EXPECT_EQ(ctx->output_texture.pixels, one->output_texture.pixels);
    }
  }
}

// The plain SSE2 loops are the only ones a processor without AVX2 runs; on
// one with it they would go untested unless pinned here. Both builds must
// give every golden frame byte for byte.
TEST(DungeonViewFramesTest, PlainPixelLoopsDrawTheSameFrames) {
  for (const Frame& f : frames()) {
    SCOPED_TRACE(f.file);
    auto best = f.make();
    ASSERT_EQ(best->renderer->pixel_path, dungeon::PixelPath::Best);
    ASSERT_TRUE(dungeon::render(*best, f.t, nullptr));
    auto plain = f.make();
    plain->renderer->pixel_path = dungeon::PixelPath::Baseline;
    ASSERT_TRUE(dungeon::render(*plain, f.t, nullptr));
    EXPECT_EQ(plain->output_texture.pixels, best->output_texture.pixels);
    expect_matches(plain->output_texture, f.file);
  }
}

// Looking straight up or down shows the ceiling or the floor the camera
// stands under or on: the frame is drawn, not left at the background. (A
// field has no ceiling overhead to show: only its floor is looked at.)
TEST(DungeonViewFramesTest, StraightUpOrDownShowsCeilingOrFloor) {
  for (DungeonVersion version : {DungeonVersion::DrawDungeon1, DungeonVersion::DrawDungeon2, DungeonVersion::DrawField})
    for (float pitch : {90.0f, -90.0f, 270.0f, -270.0f, 450.0f})
      for (float yaw : {0.0f, 90.0f, -135.0f}) {
        const bool up = std::sin(pitch * dungeon::kDegToRad) > 0;
        if (version == DungeonVersion::DrawField && up) continue;
        SCOPED_TRACE(testing::Message() << "version " << static_cast<int>(version) << " pitch " << pitch << " yaw "
                                        << yaw);
        auto ctx = view(version, corridor());
        // In cell (1, 0, 0), under its ceiling.
        ctx->place_camera(2, 0, 1, yaw, pitch);
        for (float e : ctx->view_matrix()) ASSERT_TRUE(std::isfinite(e));
        ASSERT_TRUE(dungeon::render(*ctx, 250, nullptr));
        const std::vector<uint8_t>& px = ctx->output_texture.pixels;
        ASSERT_EQ(px.size(), static_cast<std::size_t>(kW) * kH * 4);
        std::size_t background = 0;
        for (std::size_t i = 0; i < px.size(); i += 4) background += px[i] == 30 && px[i + 1] == 10 && px[i + 2] == 40;
        EXPECT_LT(background, px.size() / 4 / 4) << "of " << px.size() / 4 << " pixels";
      }
}

TEST(DungeonViewFramesTest, ViewsThatCannotDrawKeepTheirFrame) {
  auto ctx = view(DungeonVersion::DrawDungeon1, corridor());
  ctx->draw_enabled = false;
  EXPECT_FALSE(dungeon::render(*ctx, 0, nullptr));
  EXPECT_FALSE(ctx->has_output_frame);
  // A target over the image limit is empty: the frame is empty but finished.
  auto big = std::make_unique<DungeonContext>(DungeonVersion::DrawDungeon1, 1, 20000, 20000);
  big->renderer = dungeon::DungeonRenderer::build(DungeonVersion::DrawDungeon1, 0, table(), {}, nullptr);
  big->dtx = table();
  big->install_dungeon(corridor(), nullptr);
  big->draw_enabled = true;
  EXPECT_TRUE(dungeon::render(*big, 0, nullptr));
  EXPECT_TRUE(big->has_output_frame);
  EXPECT_TRUE(big->output_texture.pixels.empty());
  EXPECT_TRUE(big->cpu_depth_buffer.empty());
}

}  // namespace view_frames_test

namespace view_frames_test {

// A GL back end that fails draws nothing itself: the CPU frame stands, the
// same bytes as without one. One that succeeds leaves the targets to it.
struct FakeGl : dungeon::GlFrameHooks {
  bool works = false;
  int frames = 0, finishes = 0;
  std::vector<uint32_t> cells;  // the visible cells of the last frame
  bool render_frame(DungeonContext&, std::span<const uint32_t> visible, const dungeon::Mat4&, uint32_t) override {
    cells.assign(visible.begin(), visible.end());
    ++frames;
    return works;
  }
  bool finish_frame(DungeonContext&, uint32_t) override {
    ++finishes;
    return works;
  }
};

TEST(DungeonViewFramesTest, GlFailuresFallBackToTheCpu) {
  auto plain = view(DungeonVersion::DrawDungeon1, corridor());
  ASSERT_TRUE(dungeon::render(*plain, 250, nullptr));
  FakeGl failing;
  auto fallback = view(DungeonVersion::DrawDungeon1, corridor());
  ASSERT_TRUE(dungeon::render(*fallback, 250, nullptr, &failing));
  EXPECT_EQ(failing.frames, 1);
  EXPECT_EQ(failing.finishes, 1);
  EXPECT_EQ(fallback->output_texture.pixels, plain->output_texture.pixels);
  FakeGl working;
  working.works = true;
  auto gl = view(DungeonVersion::DrawDungeon1, corridor());
  const std::vector<uint8_t> before = gl->output_texture.pixels;
  ASSERT_TRUE(dungeon::render(*gl, 250, nullptr, &working));
  EXPECT_EQ(gl->output_texture.pixels, before);
  EXPECT_TRUE(gl->has_output_frame);
}

// The opaque pass goes through the visible cells in list order, the
// transparent pass in reverse (farthest first); indices at or beyond the
// cell count are skipped in both.
TEST(DungeonViewFramesTest, OpaqueCellsInListOrderTransparentOnesReversed) {
  RecordedRender rr;
  rr.r.nr_dtx_columns = 4;
  rr.r.materials.assign(dungeon::kMaterialRows * 4, std::nullopt);
  for (uint32_t z = 0; z < 4; ++z) {
    rr.r.materials[z] = dungeon::Material{gfx::texture::new_filled(2, 2, 0xff000000u + z), true, {}};           // walls
    rr.r.materials[4 * 4 + z] = dungeon::Material{gfx::texture::new_filled(2, 2, 0x80000000u + z), false, {}};  // doors
  }
  Dgn g(1, 1, 4);  // cell z has its north face at Z = -2z - 1, ahead of the camera
  for (DgnCell& c : g.cells) c.north_wall = c.north_door = c.z;
  const uint32_t cells[] = {2, 0, 4, 99, 3, 1};
  rr.run(g, cells, nullptr, 0);
  std::vector<std::pair<int32_t, bool>> drawn;  // (material index, blended)
  for (const auto& tri : rr.frame.triangles) {
    int32_t index = -1;
    for (std::size_t i = 0; i < rr.r.materials.size(); ++i)
      if (rr.r.materials[i] && tri.texture == &rr.r.materials[i]->texture) index = static_cast<int32_t>(i);
    if (drawn.empty() || drawn.back() != std::pair{index, tri.blend}) drawn.emplace_back(index, tri.blend);
  }
  EXPECT_EQ(drawn,
            (std::vector<std::pair<int32_t, bool>>{
                {2, false}, {0, false}, {3, false}, {1, false}, {17, true}, {19, true}, {16, true}, {18, true}}));
}

// A field view draws the cells seen from (0, size_y - 1, 0), the others those
// seen from the party's cell.
TEST(DungeonViewFramesTest, VisibleCellsOfThePartyOrOfTheFieldsTopFloor) {
  for (DungeonVersion version : {DungeonVersion::DrawDungeon1, DungeonVersion::DrawField}) {
    SCOPED_TRACE(static_cast<int>(version));
    auto ctx = std::make_unique<DungeonContext>(version, 1, 16, 16);
    ctx->renderer = dungeon::DungeonRenderer::build(version, 0, dungeon::Dtx{}, {}, nullptr);
    ctx->install_dungeon(Dgn(1, 2, 3), nullptr);  // cell (0, y, z) at index y + 2z
    ctx->loaded = ctx->draw_enabled = true;
    ctx->place_camera(0, 0, 2, 0, 0);  // the party in cell (0, 0, 1) of a dungeon
    ctx->dgn->cells[0].visible_cells = std::vector<uint32_t>{0, 4};
    ctx->dgn->cells[1].visible_cells = std::vector<uint32_t>{3, 1};
    ctx->dgn->cells[2].visible_cells = std::vector<uint32_t>{5, 2, 0};
    FakeGl gl;
    ASSERT_TRUE(dungeon::render(*ctx, 0, nullptr, &gl));
    EXPECT_EQ(gl.cells,
              version == DungeonVersion::DrawField ? (std::vector<uint32_t>{3, 1}) : (std::vector<uint32_t>{5, 2, 0}));
  }
}

// A view whose only picture over time is the floating marker of event 17 in
// the cell ahead: image 58 + (t / 100) mod 5, each a colour of its own.
std::shared_ptr<dungeon::SharedContext> marker_view() {
  auto shared = std::make_shared<dungeon::SharedContext>(DungeonVersion::DrawDungeon1, 1, 16, 16);
  DungeonContext& ctx = shared->ctx;
  ctx.renderer = dungeon::DungeonRenderer::build(DungeonVersion::DrawDungeon1, 0, dungeon::Dtx{}, {}, nullptr);
  ctx.renderer->event_textures.assign(64, std::nullopt);  // no image 1: no floor marker
  for (uint32_t k = 0; k < 5; ++k)
    ctx.renderer->event_textures[58 + k] =
        dungeon::Material{gfx::texture::new_filled(2, 2, 0xff000000u | (40 + 50 * k)), true, {}};
  Dgn g(1, 1, 2);
  g.cells[1].floor_event = 17;
  ctx.install_dungeon(std::move(g), nullptr);
  ctx.loaded = ctx.draw_enabled = true;
  ctx.place_camera(0, 0, 0, 0, 0);
  return shared;
}

// The plug-in's clock: milliseconds since it was made (whole seconds x 1000
// plus the milliseconds of the rest), wrapping in 32 bits.
TEST(DungeonViewFramesTest, PluginClockCountsMillisecondsAndWraps) {
  std::vector<std::vector<uint8_t>> frames;  // by marker image, drawn at the middle of its 100 ms
  for (uint32_t k = 0; k < 5; ++k) {
    auto twin = marker_view();
    ASSERT_TRUE(dungeon::render(twin->ctx, 100 * k + 50, nullptr));
    frames.push_back(twin->ctx.output_texture.pixels);
    for (uint32_t j = 0; j < k; ++j) ASSERT_NE(frames[j], frames[k]) << j << " " << k;
  }
  using std::chrono::milliseconds;
  struct Row {
    milliseconds since;
    uint32_t image;  // each row has 50 ms or more before the next image
  };
  for (const Row& row :
       {Row{milliseconds(350), 3}, Row{milliseconds(1450), 4}, Row{milliseconds((int64_t{1} << 32) + 150), 1},
        Row{milliseconds((int64_t{1} << 32) - 80), 2}}) {
    SCOPED_TRACE(row.since.count());
    auto shared = marker_view();
    dungeon::DungeonPlugin plugin(shared, std::chrono::steady_clock::now() - row.since, nullptr);
    gfx::Texture target = gfx::texture::new_filled(16, 16, 0xff000000);
    plugin.draw(target, nullptr, 0, 0, 16, 16, nullptr);
    EXPECT_EQ(shared->ctx.output_texture.pixels, frames[row.image]);
  }
}

// A view whose lock was poisoned asks for no redraw and draws nothing, not
// even its last finished frame or the sprite's own image.
TEST(DungeonViewFramesTest, PoisonedViewIsNeitherDrawnNorAskedToRedraw) {
  auto shared = marker_view();
  dungeon::DungeonPlugin plugin(shared, std::chrono::steady_clock::now(), nullptr);
  gfx::Texture own = gfx::texture::new_filled(16, 16, 0xff00ff00);
  gfx::Texture target = gfx::texture::new_filled(16, 16, 0xff0000ff);
  EXPECT_TRUE(plugin.flag(1));
  plugin.draw(target, &own, 0, 0, 16, 16, nullptr);
  ASSERT_TRUE(shared->ctx.has_output_frame);
  EXPECT_NE(target.pixels, gfx::texture::new_filled(16, 16, 0xff0000ff).pixels);  // drawn while sound
  try {
    core::PoisonMutex::Guard hold(shared->mutex);
    throw std::runtime_error("a holder left while unwinding");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(shared->mutex.poisoned());
  EXPECT_FALSE(plugin.flag(1));
  target = gfx::texture::new_filled(16, 16, 0xff0000ff);
  shared->ctx.output_texture.pixels.assign(shared->ctx.output_texture.pixels.size(), 7);
  plugin.draw(target, &own, 0, 0, 16, 16, nullptr);
  EXPECT_EQ(target.pixels, gfx::texture::new_filled(16, 16, 0xff0000ff).pixels);
  EXPECT_EQ(shared->ctx.output_texture.pixels, std::vector<uint8_t>(16 * 16 * 4, 7));  // not rendered either
}

}  // namespace view_frames_test
