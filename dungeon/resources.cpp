// Renderer resources: materials by surface kind, event images, marker tables,
// the fixed geometry, polygon objects and the sky box, built once per load.
#include <algorithm>
#include <cstddef>
#include <utility>

#include "dungeon/renderer.h"
#include "formats/cg/cg.h"

namespace dungeon {

namespace {

// The opaque flag is the inverse of the image's alpha flag, so a picture decoded without an alpha
// channel gives an opaque material.
std::optional<Material> material_of(const cg::CgImage& image) {
  return Material::make(gfx::texture::from_cg(image), !image.has_alpha);
}

// Bytes that do not decode, or decode without pixels, give an empty result; build stores it as it
// is, and material() then answers null for that slot.
std::optional<Material> decode_material(const std::vector<uint8_t>& bytes) {
  auto image = cg::decode(bytes);
  if (!image || !image->pixels) return std::nullopt;
  return material_of(*image);
}

// The texture-table row each material row comes from, by table version; -1: none.
int32_t table_row(uint32_t version, std::size_t material_row) {
  // Indexed by material row, unchecked, so material_row must be below kMaterialRows. Versions 0
  // and 1 differ in the last entry: material row 5 comes from table row 6 in version 0 and from
  // table row 7 in version 1. Both pass over table row 5, which load_faces reads for the sky box.
  static constexpr std::array<int32_t, kMaterialRows> kVersion0{0, 1, 2, 3, 4, 6};
  static constexpr std::array<int32_t, kMaterialRows> kVersion1{0, 1, 2, 3, 4, 7};
  static constexpr std::array<int32_t, kMaterialRows> kDtl{0, 1, 2, -1, -1, 3};
  if (version == 0) return kVersion0[material_row];
  if (version == 1) return kVersion1[material_row];
  if (version == dtx::kDtlVersion) return kDtl[material_row];
  return -1;
}

// DrawDungeon2 dungeons whose event-17 markers use the second image set.
constexpr std::array<int32_t, 13> kSecondMarkerSet{20, 40, 60, 80, 100, 120, 140, 150, 160, 180, 200, 300, 500};

std::vector<MarkerInfo> markers_of(DungeonVersion version, int32_t number) {
  switch (version) {
    case DungeonVersion::DrawDungeon1:
      return {{11, 41, 3, 1}, {12, 51, 7, 63}, {14, 8, 5, 1},   {15, 21, 10, 1},
              {16, 45, 5, 1}, {17, 58, 5, 1},  {18, 31, 10, 1}, {140, 13, 5, 63}};
    case DungeonVersion::DrawDungeon2: {
      // Only the event-17 entry depends on the dungeon number: 40 is in the list and gets {17, 20,
      // 20, 41}, while 41 is not and gets {17, 0, 20, 40}.
      const bool second = std::find(kSecondMarkerSet.begin(), kSecondMarkerSet.end(), number) != kSecondMarkerSet.end();
      return {{11, 43, 3, 42}, second ? MarkerInfo{17, 20, 20, 41} : MarkerInfo{17, 0, 20, 40}};
    }
    case DungeonVersion::DrawDungeon14:
      return {{11, 1, 0, 0}, {12, 2, 0, 0}, {14, 3, 0, 0}, {15, 4, 0, 0}, {17, 5, 0, 0}, {18, 6, 0, 0}};
    case DungeonVersion::DrawField: return {};
  }
  return {};
}

// Each vertex is x, y, z, u, v. In a strip every vertex after the second adds a triangle, so four
// vertices make a quad.
Geometry strip(std::initializer_list<DungeonVertex> v) {
  return {std::vector<DungeonVertex>(v), GeometryMode::TriangleStrip, {}};
}

}  // namespace

void Skybox::make_texels() {
  for (std::size_t i = 0; i < faces.size(); ++i) {
    // Cleared before the checks, so a face that is missing, empty or above the size limit ends
    // with no float copy, even when this runs again after the faces changed.
    texels[i].clear();
    if (!faces[i] || faces[i]->pixels.empty() || faces[i]->pixels.size() / 4 > renderer::kMaxFloatCopyTexels) continue;
    texels[i].resize(faces[i]->pixels.size());
    renderer::bytes_to_floats(faces[i]->pixels.bytes().data(), faces[i]->pixels.size() / 4, texels[i].data());
  }
}

Material Material::make(gfx::Texture texture, bool opaque) {
  Material m{std::move(texture), opaque, {}, {}};
  // Read from m.texture, because the parameter was moved from on the line above. Pixels take four
  // bytes per texel.
  const std::size_t texels = m.texture.pixels.size() / 4;
  // A texture with no pixels or too many for a float copy still makes a material; only its texels
  // stay empty.
  if (texels == 0 || texels > renderer::kMaxFloatCopyTexels) return m;
  m.texels.resize(m.texture.pixels.size());
  renderer::bytes_to_floats(m.texture.pixels.bytes().data(), texels, m.texels.data());
  return m;
}

namespace renderer {

Geometry wall_geometry() { return strip({{-1, 1, 0, 0, 0}, {-1, -1, 0, 0, 1}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}}); }
// The u = 0 edge lies on x = 0, so turning the panel about its local y axis swings it on its outer
// edge. Shifted by -1 in x it covers the left half of the wall with the same texture mapping; the
// right panel mirrors this with its u = 1 edge and a shift of +1.
Geometry door_left_geometry() {
  return strip({{0, 1, 0, 0, 0}, {0, -1, 0, 0, 1}, {1, 1, 0, 0.5f, 0}, {1, -1, 0, 0.5f, 1}});
}
Geometry door_right_geometry() {
  return strip({{-1, 1, 0, 0.5f, 0}, {-1, -1, 0, 0.5f, 1}, {0, 1, 0, 1, 0}, {0, -1, 0, 1, 1}});
}
Geometry roof_geometry() { return strip({{-1, 1, -1, 0, 0}, {-1, -1, 1, 0, 1}, {1, 1, -1, 1, 0}, {1, -1, 1, 1, 1}}); }
Geometry stairs_geometry() {
  // The side profile as (y, z) pairs, from the top at z = -1 down to the bottom at z = 1: six
  // treads and six risers in turn, each a third long. It starts and ends on the same edges as the
  // roof's slope.
  static constexpr std::array<std::array<float, 2>, 13> kSteps{{{1, -1},
                                                                {1, -2.0f / 3},
                                                                {2.0f / 3, -2.0f / 3},
                                                                {2.0f / 3, -1.0f / 3},
                                                                {1.0f / 3, -1.0f / 3},
                                                                {1.0f / 3, 0},
                                                                {0, 0},
                                                                {0, 1.0f / 3},
                                                                {-1.0f / 3, 1.0f / 3},
                                                                {-1.0f / 3, 2.0f / 3},
                                                                {-2.0f / 3, 2.0f / 3},
                                                                {-2.0f / 3, 1},
                                                                {-1, 1}}};
  Geometry g;
  for (std::size_t k = 0; k < kSteps.size(); ++k) {
    // The 13 points bound 12 segments, so each tread or riser takes a twelfth of the texture's
    // height; the middle point, k = 6, has v = 0.5.
    const float v = static_cast<float>(k) / 12.0f;
    g.vertices.push_back({1, kSteps[k][0], kSteps[k][1], 1, v});
    g.vertices.push_back({-1, kSteps[k][0], kSteps[k][1], 0, v});
  }
  return g;
}
// Two quads back to back in one strip. Vertices 4 and 5 repeat their neighbours, which makes the
// four joining triangles degenerate, so they cover nothing. The second quad starts at the even
// index 6 and so keeps the winding for its own side, and its u runs from x = 0.9 to -0.9 so that
// the picture is not mirrored from behind.
Geometry floating_marker_geometry() {
  return strip({{-0.9f, 0.9f, 0, 0, 0},
                {-0.9f, -0.9f, 0, 0, 1},
                {0.9f, 0.9f, 0, 1, 0},
                {0.9f, -0.9f, 0, 1, 1},
                {0.9f, -0.9f, 0, 1, 1},
                {0.9f, 0.9f, 0, 0, 0},
                {0.9f, 0.9f, 0, 0, 0},
                {0.9f, -0.9f, 0, 0, 1},
                {-0.9f, 0.9f, 0, 1, 0},
                {-0.9f, -0.9f, 0, 1, 1}});
}

}  // namespace renderer

const Material* DungeonRenderer::material(MaterialRow row, int32_t column) const {
  // Without this check a column past the end would land in the next row: with 10 columns, row 2
  // and column 12 would give index 32, which is row 3, column 2.
  if (column < 0 || static_cast<std::size_t>(column) >= nr_dtx_columns) return nullptr;
  const std::size_t i = static_cast<std::size_t>(row) * nr_dtx_columns + static_cast<std::size_t>(column);
  if (i >= materials.size() || !materials[i]) return nullptr;
  return &*materials[i];
}

DungeonRenderer DungeonRenderer::build(DungeonVersion version, int32_t number, const Dtx& dtx,
                                       std::span<const std::optional<cg::CgImage>> images, const PolyObj* archive) {
  DungeonRenderer r;
  // A negative count becomes zero, since the cast alone would turn it into a huge size.
  r.nr_dtx_columns = dtx.nr_columns < 0 ? 0 : static_cast<std::size_t>(dtx.nr_columns);
  r.materials.resize(kMaterialRows * r.nr_dtx_columns);
  for (std::size_t row = 0; row < kMaterialRows; ++row) {
    const int32_t d = table_row(dtx.version, row);
    // Rows the table version does not map, or the table does not hold, keep the empty slots made
    // by the resize.
    if (d < 0 || d >= dtx.nr_rows) continue;
    for (std::size_t c = 0; c < r.nr_dtx_columns; ++c) {
      const std::vector<uint8_t>* bytes = dtx.entry(d, static_cast<int32_t>(c));
      if (bytes && !bytes->empty()) r.materials[row * r.nr_dtx_columns + c] = decode_material(*bytes);
    }
  }
  // A missing image still adds an empty entry, so positions in event_textures match those in
  // images.
  for (const std::optional<cg::CgImage>& image : images)
    r.event_textures.push_back(image && image->pixels ? material_of(*image) : std::nullopt);
  r.marker_table = markers_of(version, number);
  if (archive) {
    for (std::size_t i = 0; i < archive->textures().size(); ++i) {
      auto image = archive->texture(static_cast<int32_t>(i));
      r.polyobj_materials.push_back(image && image->pixels ? material_of(*image) : std::nullopt);
    }
    for (std::size_t i = 0; i < archive->objects().size(); ++i) {
      auto object = archive->object(i, core::TextEncoding::ShiftJis);
      if (!object) {
        // An empty entry holds the place of an object that could not be read, so later objects
        // keep their archive index.
        r.polyobjs.emplace_back();
        continue;
      }
      const std::size_t slots = object->materials.size();
      // One vertex list per material slot, filled from all parts, so that the object ends up with
      // at most one mesh per slot however many parts it has.
      std::vector<std::vector<DungeonVertex>> lists(slots);
      for (const PolyObjPart& part : object->parts) {
        for (const PolyObjTriangle& tri : part.triangles) {
          if (tri.material < 0 || static_cast<std::size_t>(tri.material) >= slots) continue;
          // Corners 1 and 2 are swapped because negating z below mirrors the object and would
          // otherwise reverse each triangle's winding. The uv is read with the same j, so it stays
          // with its corner.
          for (const std::size_t j : {std::size_t{0}, std::size_t{2}, std::size_t{1}}) {
            const int32_t k = tri.corners[j];
            if (k < 0 || static_cast<std::size_t>(k) >= part.vertices.size()) continue;
            const auto& p = part.vertices[static_cast<std::size_t>(k)];
            lists[static_cast<std::size_t>(tri.material)].push_back({p[0], p[1], -p[2], tri.uv[j][0], tri.uv[j][1]});
          }
        }
      }
      Object3d o;
      for (std::size_t s = 0; s < slots; ++s) {
        // A slot with a negative material number gets no mesh, and the triangles collected for it
        // are dropped.
        if (object->materials[s] < 0) continue;
        o.meshes.push_back({Geometry{std::move(lists[s]), GeometryMode::Triangles, {}},
                            static_cast<std::size_t>(object->materials[s])});
      }
      r.polyobjs.emplace_back(std::move(o));
    }
  }
  r.skybox = skybox::load_faces(version, dtx);
  r.wall_geometry = renderer::wall_geometry();
  r.door_left_geometry = renderer::door_left_geometry();
  r.door_right_geometry = renderer::door_right_geometry();
  r.roof_geometry = renderer::roof_geometry();
  r.stairs_geometry = renderer::stairs_geometry();
  r.floating_marker_geometry = renderer::floating_marker_geometry();
  r.version = version;
  return r;
}

namespace skybox {

// The texture-table row that holds the sky box faces.
constexpr int32_t kSkyRow = 5;

std::optional<Skybox> load_faces(DungeonVersion version, const Dtx& dtx) {
  // No value means the version has no sky box at all; the other versions get a Skybox even when
  // none of its faces could be loaded.
  if (version == DungeonVersion::DrawDungeon2 || version == DungeonVersion::DrawField) return std::nullopt;
  Skybox sky;
  // kSkyRow is 5, so the table needs at least six rows.
  if (dtx.version > 1 || dtx.nr_rows < 6) return sky;
  for (int32_t i = 0; i < 6; ++i) {
    // Face i comes from column i; a narrower table, an empty entry or a failed decode leaves just
    // that face unset.
    if (i >= dtx.nr_columns) continue;
    const std::vector<uint8_t>* bytes = dtx.entry(kSkyRow, i);
    if (!bytes || bytes->empty()) continue;
    auto image = cg::decode(*bytes);
    if (image && image->pixels) sky.faces[static_cast<std::size_t>(i)] = gfx::texture::from_cg(*image);
  }
  // Runs after the loop because it makes the float copies from the faces set there.
  sky.make_texels();
  return sky;
}

}  // namespace skybox
}  // namespace dungeon
