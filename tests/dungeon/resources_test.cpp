// The renderer data built from a texture table: which table row feeds which
// material row, the sky box faces, the marker tables of each library kind and
// the fixed geometry.
#include <gtest/gtest.h>

#include "dungeon/renderer.h"
#include "gfx/texture.h"
#include "testing/cg_writers.h"
#include "testing/dungeon_writers.h"

namespace resources_test {

using dungeon::Dtx;
using dungeon::DungeonRenderer;
using dungeon::DungeonVersion;
using dungeon::MarkerInfo;

// A 1 x 1 image whose red value names the table row it came from.
std::vector<uint8_t> tagged(uint8_t row, bool alpha) {
  // Alpha 128 makes the pixel half transparent, which is what the opacity checks on material row 1
  // rely on; the last argument asks the writer for an alpha channel.
  return testing_support::qnt_file(1, 1, {row, 0, 0, static_cast<uint8_t>(alpha ? 128 : 255)}, alpha);
}

// Builds a one-column table whose row r holds red 10 + r, so row 0 reads as 10 and row 7 as 17.
// Row 1 is the one image with alpha. The offset of 10 keeps row 0 apart from a plain black pixel.
Dtx table(uint32_t version, int32_t rows) {
  Dtx d;
  d.version = version;
  d.nr_rows = rows;
  d.nr_columns = 1;
  for (int32_t r = 0; r < rows; ++r) d.entries.push_back(tagged(static_cast<uint8_t>(10 + r), r == 1));
  return d;
}

// The table row each material row was made from, -1 for absent.
std::vector<int32_t> sources(const DungeonRenderer& r) {
  // Undoes the tagging of table(): the low byte of the pixel is its red value, so a red of 16
  // gives 16 - 10 = table row 6. Missing materials keep their place in the list as -1, so
  // positions still match the material rows.
  std::vector<int32_t> out;
  for (const auto& m : r.materials)
    out.push_back(m ? static_cast<int32_t>(gfx::texture::get_pixel(m->texture, 0, 0) & 0xff) - 10 : -1);
  return out;
}

// Each case builds a renderer from a tagged table and reads the tags back. In an 8-row table,
// material rows 0 to 4 come from the same table rows; the last material row comes from row 6 in
// version 0 and row 7 in version 1, and row 5 feeds the sky.
TEST(RendererResourcesTest, MaterialRowsComeFromTheTableRowsOfItsVersion) {
  struct Row {
    const char* what;
    DungeonVersion view;
    uint32_t version;
    int32_t rows;
    std::vector<int32_t> sources;
    int32_t sky;  // table row of sky face 0, -1 none, -2 no sky box at all
  };
  // The short tables show that a missing table row leaves an empty material instead of failing the
  // build. With version 0xFFFFFFFF the last material row comes from table row 3, and a version
  // outside the handled ones yields six empty rows. A sky of -1 still expects a sky box, with face
  // 0 empty.
  for (const Row& r : {Row{"version 0", DungeonVersion::DrawDungeon1, 0, 8, {0, 1, 2, 3, 4, 6}, 5},
                       Row{"version 1", DungeonVersion::DrawDungeon14, 1, 8, {0, 1, 2, 3, 4, 7}, 5},
                       Row{"three rows", DungeonVersion::DrawDungeon1, 0, 3, {0, 1, 2, -1, -1, -1}, -1},
                       Row{"a DTL table", DungeonVersion::DrawDungeon1, 0xFFFFFFFF, 4, {0, 1, 2, -1, -1, 3}, -1},
                       Row{"another version", DungeonVersion::DrawDungeon1, 2, 8, {-1, -1, -1, -1, -1, -1}, -1},
                       Row{"DrawDungeon2 has no sky", DungeonVersion::DrawDungeon2, 1, 8, {0, 1, 2, 3, 4, 7}, -2},
                       Row{"nor has DrawField", DungeonVersion::DrawField, 1, 8, {0, 1, 2, 3, 4, 7}, -2}}) {
    SCOPED_TRACE(r.what);
    // The library number is 0 and there is no polygon archive, so the differences between the
    // cases come from the view, the table version and the row count.
    const DungeonRenderer dr = DungeonRenderer::build(r.view, 0, table(r.version, r.rows), {}, nullptr);
    EXPECT_EQ(dr.nr_dtx_columns, 1u);
    EXPECT_EQ(sources(dr), r.sources);
    // Material row 1 may be dereferenced only when it exists. In the cases listed, row 0 is then
    // present as well.
    if (r.sources[1] >= 0) {
      EXPECT_FALSE(dr.materials[1]->opaque);  // the image with alpha
      EXPECT_TRUE(dr.materials[0]->opaque);
    }
    // The two views without a sky box stop here, since the checks below dereference it.
    if (r.sky == -2) {
      EXPECT_FALSE(dr.skybox);
      continue;
    }
    // This has to be a fatal assertion, because the next line reads through the sky box pointer or
    // optional.
    ASSERT_TRUE(dr.skybox);
    const auto& face = dr.skybox->faces[0];
    EXPECT_EQ(face ? static_cast<int32_t>(gfx::texture::get_pixel(*face, 0, 0) & 0xff) - 10 : -1, r.sky);
    EXPECT_FALSE(dr.skybox->faces[1]);  // one column only
  }
}

// Order counts: entries are compared position by position. The size check comes first so that
// indexing b with a's positions stays in range.
bool same(const std::vector<MarkerInfo>& a, const std::vector<MarkerInfo>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tie(a[i].event_type, a[i].texture_index, a[i].texture_count, a[i].floor_marker) !=
        std::tie(b[i].event_type, b[i].texture_index, b[i].texture_count, b[i].floor_marker))
      return false;
  return true;
}

// The marker table depends on the kind of library and, for DrawDungeon2, on the library number as
// well. An empty texture table is enough to build it.
TEST(RendererResourcesTest, MarkerTablesOfEachKind) {
  const Dtx empty;
  // The return type is deduced as a value, so the table outlives the temporary renderer it is
  // taken from.
  const auto markers = [&](DungeonVersion v, int32_t number) {
    return DungeonRenderer::build(v, number, empty, {}, nullptr).marker_table;
  };
  // Each entry reads event type, texture index, texture count, floor marker. Type 12, for example,
  // starts at texture 51, has a count of 7 and uses floor marker 63.
  EXPECT_TRUE(same(markers(DungeonVersion::DrawDungeon1, 0), {{11, 41, 3, 1},
                                                              {12, 51, 7, 63},
                                                              {14, 8, 5, 1},
                                                              {15, 21, 10, 1},
                                                              {16, 45, 5, 1},
                                                              {17, 58, 5, 1},
                                                              {18, 31, 10, 1},
                                                              {140, 13, 5, 63}}));
  // For these library numbers the type 17 entry is {17, 20, 20, 41}: its texture index is 20 and
  // its floor marker 41. The type 11 entry is the same for all DrawDungeon2 numbers tested.
  for (int32_t n : {20, 40, 60, 80, 100, 120, 140, 150, 160, 180, 200, 300, 500})
    EXPECT_TRUE(same(markers(DungeonVersion::DrawDungeon2, n), {{11, 43, 3, 42}, {17, 20, 20, 41}})) << n;
  // Other numbers get texture index 0 and floor marker 40. The samples include 41, right next to a
  // listed number, 170, a multiple of ten that is not listed, and -20, which must not match 20.
  for (int32_t n : {0, 41, 170, 400, -20})
    EXPECT_TRUE(same(markers(DungeonVersion::DrawDungeon2, n), {{11, 43, 3, 42}, {17, 0, 20, 40}})) << n;
  EXPECT_TRUE(same(markers(DungeonVersion::DrawDungeon14, 0),
                   {{11, 1, 0, 0}, {12, 2, 0, 0}, {14, 3, 0, 0}, {15, 4, 0, 0}, {17, 5, 0, 0}, {18, 6, 0, 0}}));
  EXPECT_TRUE(markers(DungeonVersion::DrawField, 0).empty());
}

using V = std::vector<std::array<float, 5>>;
// Flattens a strip to x, y, z, u, v per vertex so that whole shapes compare with one ==. The mode
// check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
V vertices(const dungeon::Geometry& g) {
  EXPECT_EQ(g.mode, dungeon::GeometryMode::TriangleStrip);
  V out;
  for (const auto& v : g.vertices) out.push_back({v.x, v.y, v.z, v.u, v.v});
  return out;
}

// These shapes are compared exactly, vertex order included, because the order of a strip decides
// both its triangles and the way they face.
TEST(RendererResourcesTest, FixedGeometry) {
  const DungeonRenderer r = DungeonRenderer::build(DungeonVersion::DrawDungeon1, 0, Dtx{}, {}, nullptr);
  // Four strip vertices make two triangles. They run top left, bottom left, top right, bottom
  // right, with v growing downwards from 0 at y = 1 to 1 at y = -1.
  EXPECT_EQ(vertices(r.wall_geometry), (V{{-1, 1, 0, 0, 0}, {-1, -1, 0, 0, 1}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}}));
  // The two door halves meet at x = 0 and share one texture: this one spans x 0 to 1 with u 0 to
  // 0.5, the other x -1 to 0 with u 0.5 to 1.
  EXPECT_EQ(vertices(r.door_left_geometry),
            (V{{0, 1, 0, 0, 0}, {0, -1, 0, 0, 1}, {1, 1, 0, 0.5f, 0}, {1, -1, 0, 0.5f, 1}}));
  EXPECT_EQ(vertices(r.door_right_geometry),
            (V{{-1, 1, 0, 0.5f, 0}, {-1, -1, 0, 0.5f, 1}, {0, 1, 0, 1, 0}, {0, -1, 0, 1, 1}}));
  EXPECT_EQ(vertices(r.roof_geometry), (V{{-1, 1, -1, 0, 0}, {-1, -1, 1, 0, 1}, {1, 1, -1, 1, 0}, {1, -1, 1, 1, 1}}));
  // Two quads in one strip. Vertex 4 repeats vertex 3 and vertex 5 repeats vertex 6, giving four
  // triangles without area that join the quads. The second quad runs from x = 0.9 back to -0.9, so
  // it faces the other way, and its u starts again at 0 on that side.
  EXPECT_EQ(vertices(r.floating_marker_geometry), (V{{-0.9f, 0.9f, 0, 0, 0},
                                                     {-0.9f, -0.9f, 0, 0, 1},
                                                     {0.9f, 0.9f, 0, 1, 0},
                                                     {0.9f, -0.9f, 0, 1, 1},
                                                     {0.9f, -0.9f, 0, 1, 1},
                                                     {0.9f, 0.9f, 0, 0, 0},
                                                     {0.9f, 0.9f, 0, 0, 0},
                                                     {0.9f, -0.9f, 0, 0, 1},
                                                     {-0.9f, 0.9f, 0, 1, 0},
                                                     {-0.9f, -0.9f, 0, 1, 1}}));
  const float t = 1 / 3.0f, tt = 2 / 3.0f;
  // The side profile of the stairs as y, z pairs: from (1, -1) to (-1, 1), moving a third in z and
  // then a third in y by turns, which makes six steps out of 12 segments.
  const std::array<std::array<float, 2>, 13> yz{{{1, -1},
                                                 {1, -tt},
                                                 {tt, -tt},
                                                 {tt, -t},
                                                 {t, -t},
                                                 {t, 0},
                                                 {0, 0},
                                                 {0, t},
                                                 {-t, t},
                                                 {-t, tt},
                                                 {-tt, tt},
                                                 {-tt, 1},
                                                 {-1, 1}}};
  V stairs;
  // Each profile point gives a vertex at x = 1 and one at x = -1, 26 in all. The texture runs once
  // over the whole flight: v is 0 at k = 0, 0.5 at k = 6 and 1 at k = 12.
  for (int k = 0; k < 13; ++k) {
    const float v = static_cast<float>(k) / 12;
    stairs.push_back({1, yz[k][0], yz[k][1], 1, v});
    stairs.push_back({-1, yz[k][0], yz[k][1], 0, v});
  }
  EXPECT_EQ(vertices(r.stairs_geometry), stairs);
  EXPECT_TRUE(r.draw_event_markers);
  EXPECT_FALSE(r.raster_scroll);
  EXPECT_EQ(r.raster_amp, 0);
  EXPECT_TRUE(r.enable_lightmap);
  EXPECT_EQ(r.draw_obj_flags, 0x3fu);
}

// Polygon objects: one triangle list per material slot, corners in the order
// 0, 2, 1 with z negated, each corner kept or dropped on its own by its index
// into its own part's vertices; slots with a negative texture number go with
// their vertices, and an object that does not read is an absent entry.
TEST(RendererResourcesTest, PolygonObjectMeshesBySlot) {
  // Triangles name a slot in this list, and the slot holds the texture number: slot 0 means
  // texture 3, slot 2 means texture 0, and slot 1 has no texture.
  dungeon::PolyObjObject o;
  o.materials = {3, -1, 0};
  const auto tri = [](int32_t m, std::array<int32_t, 3> corners, std::array<std::array<float, 2>, 3> uv) {
    return dungeon::PolyObjTriangle{m, corners, uv};
  };
  dungeon::PolyObjPart a;
  a.vertices = {{0, 0, 0.5f}, {1, 0, 0}, {0, 1, -0.25f}};
  a.triangles = {tri(2, {0, 1, 2}, {{{0, 0}, {1, 0}, {0, 1}}}),
                 tri(1, {0, 1, 2}, {{{0, 0}, {0, 0}, {0, 0}}}),                     // slot of texture -1: dropped
                 tri(0, {2, 7, 1}, {{{0.5f, 0}, {1, 1}, {0, 0.25f}}}),              // corner 1 beyond the part
                 tri(0, {-1, 0, 1}, {{{0.1f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.3f}}}),  // corner 0 negative
                 tri(3, {0, 1, 2}, {{{0, 0}, {0, 0}, {0, 0}}}),                     // slot beyond the list
                 tri(-1, {0, 1, 2}, {{{0, 0}, {0, 0}, {0, 0}}})};                   // negative slot
  dungeon::PolyObjPart b;  // indices count within this part's own vertices
  b.vertices = {{2, 3, 4}};
  // Index 1 would be valid in part a but not here, where there is one vertex, so the second
  // triangle keeps two of its three corners.
  b.triangles = {tri(0, {0, 0, 0}, {{{1, 0}, {0, 1}, {1, 1}}}), tri(2, {1, 0, 0}, {{{0, 0}, {0.5f, 0}, {0, 0.5f}}})};
  o.parts = {a, b};
  const auto opaque = testing_support::qnt_file(1, 1, {10, 20, 30, 255}, false);
  const auto with_alpha = testing_support::qnt_file(1, 1, {10, 20, 30, 128}, true);
  auto archive = dungeon::PolyObj::read(testing_support::write_polyobj(
      {opaque, {1, 2, 3}, with_alpha}, {testing_support::write_poo("crate", o).bytes, {'x', 'y'}}));
  ASSERT_TRUE(archive);
  const DungeonRenderer r = DungeonRenderer::build(DungeonVersion::DrawDungeon14, 0, Dtx{}, {}, &*archive);

  // Materials and objects keep one entry per archive item, with unreadable ones left empty, so
  // archive numbers still index these lists.
  ASSERT_EQ(r.polyobj_materials.size(), 3u);
  ASSERT_TRUE(r.polyobj_materials[0]);
  EXPECT_TRUE(r.polyobj_materials[0]->opaque);
  EXPECT_FALSE(r.polyobj_materials[1]);  // not an image
  ASSERT_TRUE(r.polyobj_materials[2]);
  EXPECT_FALSE(r.polyobj_materials[2]->opaque);
  ASSERT_EQ(r.polyobjs.size(), 2u);
  EXPECT_FALSE(r.polyobjs[1]);  // does not read
  ASSERT_TRUE(r.polyobjs[0]);
  const auto& meshes = r.polyobjs[0]->meshes;
  ASSERT_EQ(meshes.size(), 2u);
  const auto list = [](const dungeon::Geometry& g) {
    EXPECT_EQ(g.mode, dungeon::GeometryMode::Triangles);
    V out;
    for (const auto& v : g.vertices) out.push_back({v.x, v.y, v.z, v.u, v.v});
    return out;
  };
  // The mesh carries the texture number from slot 0, which is 3, and not the slot index. Slot 1
  // leaves no mesh, so slot 2 comes second.
  EXPECT_EQ(meshes[0].material, 3u);
  // Seven vertices: two kept from each of the triangles {2, 7, 1} and {-1, 0, 1}, then three from
  // part b. For {2, 7, 1} corner 0 is vertex 2, whose z of -0.25 becomes 0.25, and corner 2 is
  // vertex 1; corner 1 is missing.
  EXPECT_EQ(list(meshes[0].geometry), (V{{0, 1, 0.25f, 0.5f, 0},
                                         {1, 0, 0, 0, 0.25f},
                                         {1, 0, 0, 0.3f, 0.3f},
                                         {0, 0, -0.5f, 0.2f, 0.2f},
                                         {2, 3, -4, 1, 0},
                                         {2, 3, -4, 1, 1},
                                         {2, 3, -4, 0, 1}}));
  EXPECT_EQ(meshes[1].material, 0u);
  EXPECT_EQ(list(meshes[1].geometry),
            (V{{0, 0, -0.5f, 0, 0}, {0, 1, 0.25f, 0, 1}, {1, 0, 0, 1, 0}, {2, 3, -4, 0, 0.5f}, {2, 3, -4, 0.5f, 0}}));
  EXPECT_FALSE(meshes[0].geometry.gpu);
  // Without an archive both lists are empty.
  const DungeonRenderer none = DungeonRenderer::build(DungeonVersion::DrawDungeon14, 0, Dtx{}, {}, nullptr);
  EXPECT_TRUE(none.polyobjs.empty());
  EXPECT_TRUE(none.polyobj_materials.empty());
}

}  // namespace resources_test
