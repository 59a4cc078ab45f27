// What one cell contributes to one pass, in draw order, for both frame
// paths: walk_cell picks the elements, their materials, lightmaps and
// transforms, and hands each to a sink that draws it (the CPU rasteriser or
// the GL program) with the per-element state changes (culling, decal,
// alpha). Keeping the choice in one place is what lets the two paths draw
// the same picture.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <vector>

#include "dungeon/context.h"
#include "dungeon/renderer.h"

namespace dungeon::renderer {

// Quarter turns about the vertical axis: (sin, cos) for o AND 3.
inline Mat4 quarter_turn(int32_t o, float x, float y, float z) {
  // Exact table values keep quarter turns free of rounding. The mask wraps other orientations into
  // 0 to 3, so 5 acts as 1 and -1 as 3.
  static constexpr std::array<std::array<float, 2>, 4> kSinCos{{{0, 1}, {1, 0}, {0, -1}, {-1, 0}}};
  const auto [s, c] = kSinCos[static_cast<std::size_t>(o & 3)];
  return math::from_columns({c, 0, -s}, {0, 1, 0}, {s, 0, c}, {x, y, z});
}

// The view matrix's upper 3x3 rows as columns (its transpose), scaled.
inline Mat4 billboard(const Mat4& view, float scale, float x, float y, float z) {
  // The view's rotation part is orthonormal, so its transpose undoes it and a quad under this
  // matrix stays parallel to the screen however the camera turns. Matrices are column-major, hence
  // indices 0, 4 and 8 for the first row.
  return math::from_columns({scale * view[0], scale * view[4], scale * view[8]},
                            {scale * view[1], scale * view[5], scale * view[9]},
                            {scale * view[2], scale * view[6], scale * view[10]}, {x, y, z});
}

// The lightmap material of lightmap number m, when lightmaps are on.
inline const Material* lightmap_of(const DungeonRenderer& r, int32_t m) {
  if (!r.enable_lightmap || m < 0) return nullptr;
  return r.material(MaterialRow::Lightmaps, m);
}

// The shown characters with a sprite, farthest first (most negative view z);
// equal keys keep list order.
inline std::vector<std::size_t> character_order(const std::vector<DrawFieldCharacter>& chars, const Mat4& view) {
  struct Key {
    std::size_t index;
    float key;
  };
  std::vector<Key> keys;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const DrawFieldCharacter& c = chars[i];
    if (!c.show || c.sprite <= 0) continue;
    // The key is the z row of the view times the position. The view negates the forward axis, so
    // points ahead of the camera get negative keys: -10 is drawn before -2.
    keys.push_back({i, view[2] * c.pos[0] + view[6] * c.pos[1] + view[10] * c.pos[2] + view[14] * 1.0f});
  }
  // std::strong_order is total over floats, NaN included, where a plain less-than on a NaN key
  // would break the ordering the sort requires.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const Key& a, const Key& b) { return std::strong_order(a.key, b.key) < 0; });
  std::vector<std::size_t> order;
  order.reserve(keys.size());
  for (const Key& k : keys) order.push_back(k.index);
  return order;
}

// The cell grid of a character sheet: uv offset and scale of its cg_index.
inline std::array<std::array<float, 2>, 2> character_cell(const DrawFieldCharacter& c) {
  // At least one row and column keeps the divisions below defined. On a sheet of 2 rows and 4
  // columns, cg_index 5 gives column 1, row 1, so offset (0.25, 0.5) and scale (0.25, 0.5).
  const int32_t rows = std::max(c.rows, 1), cols = std::max(c.cols, 1);
  int32_t column = c.cg_index % cols;
  // The remainder takes the sign of cg_index, so -1 with 4 columns is moved from column -1 to
  // column 3.
  if (column < 0) column += cols;
  const int32_t row = c.cg_index / cols;
  return {{{static_cast<float>(column) / static_cast<float>(cols), static_cast<float>(row) / static_cast<float>(rows)},
           {1.0f / static_cast<float>(cols), 1.0f / static_cast<float>(rows)}}};
}

// Sink: draw(geometry, material, lightmap material or null, local transform),
// cull(CullMode), decal(bool), alpha_mod(float).
template <typename Sink>
void walk_cell(const DungeonRenderer& r, Sink& sink, const DgnCell& cell, bool opaque, uint32_t t, const Mat4& view) {
  // A cell is 2 units wide and X, Y, Z is its centre; grid z runs against world z, so cell (3, 1,
  // 2) is centred on (6, 2, -4). Doubling in 64 bits avoids integer overflow for large
  // coordinates.
  const float X = static_cast<float>(2 * static_cast<int64_t>(cell.x));
  const float Y = static_cast<float>(2 * static_cast<int64_t>(cell.y));
  const float Z = static_cast<float>(-2 * static_cast<int64_t>(cell.z));
  const uint32_t flags = r.draw_obj_flags;
  // A material passes only in the walk whose opaque value matches its own, so a cell needs one
  // walk with each value to show everything. A negative number means the cell has no such element.
  const auto usable = [&](MaterialRow row, int32_t n) -> const Material* {
    if (n < 0) return nullptr;
    const Material* m = r.material(row, n);
    return m && m->opaque == opaque ? m : nullptr;
  };
  const auto element = [&](uint32_t bit, MaterialRow row, int32_t n, const Material* light, const Geometry& g,
                           const Mat4& local) {
    if (bit != 0 && !(flags & bit)) return;
    if (const Material* m = usable(row, n)) sink.draw(g, *m, light, local);
  };
  // Each wall matrix sits on its side of the cell, one unit from the centre, and points local +z
  // back at the centre. The floor and the fixed ceiling below follow the same rule, and the doors
  // reuse these four matrices.
  const Mat4 north = math::from_columns({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {X, Y, Z - 1});
  const Mat4 south = math::from_columns({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {X, Y, Z + 1});
  const Mat4 east = math::from_columns({0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {X + 1, Y, Z});
  const Mat4 west = math::from_columns({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {X - 1, Y, Z});

  element(draw_obj::kFloors, MaterialRow::Floors, cell.floor, lightmap_of(r, cell.lightmap_floor), r.wall_geometry,
          math::from_columns({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {X, Y - 1, Z}));
  // In a DrawField view the ceiling entry is a camera-facing quad at the cell centre, without a
  // lightmap, instead of a plane at Y + 1.
  if (r.version != DungeonVersion::DrawField)
    element(draw_obj::kCeilings, MaterialRow::Ceilings, cell.ceiling, lightmap_of(r, cell.lightmap_ceiling),
            r.wall_geometry, math::from_columns({-1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {X, Y + 1, Z}));
  else
    element(draw_obj::kCeilings, MaterialRow::Ceilings, cell.ceiling, nullptr, r.wall_geometry,
            billboard(view, 1.7f, X, Y, Z));
  element(draw_obj::kWalls, MaterialRow::Walls, cell.north_wall, lightmap_of(r, cell.lightmap_north), r.wall_geometry,
          north);
  element(draw_obj::kWalls, MaterialRow::Walls, cell.south_wall, lightmap_of(r, cell.lightmap_south), r.wall_geometry,
          south);
  element(draw_obj::kWalls, MaterialRow::Walls, cell.east_wall, lightmap_of(r, cell.lightmap_east), r.wall_geometry,
          east);
  element(draw_obj::kWalls, MaterialRow::Walls, cell.west_wall, lightmap_of(r, cell.lightmap_west), r.wall_geometry,
          west);

  const auto door = [&](int32_t n, float angle, const Mat4& w) {
    if (!(flags & draw_obj::kDoors)) return;
    const Material* m = usable(MaterialRow::Doors, n);
    if (!m) return;
    // A door at exactly 0 is one full panel in the wall's place. At any other angle it is two
    // leaves: each is turned about its own origin first and then moved to local x = -1 or +1, so
    // they swing on the outer edges in opposite directions.
    if (angle == 0) {
      sink.draw(r.wall_geometry, *m, nullptr, w);
      return;
    }
    const float phi = angle * kDegToRad;
    sink.draw(r.door_left_geometry, *m, nullptr,
              math::mat4_mul(math::mat4_mul(w, math::translation(-1, 0, 0)), math::rotation_y(phi)));
    sink.draw(r.door_right_geometry, *m, nullptr,
              math::mat4_mul(math::mat4_mul(w, math::translation(1, 0, 0)), math::rotation_y(-phi)));
  };
  door(cell.north_door, cell.north_door_angle, north);
  door(cell.south_door, cell.south_door_angle, south);
  door(cell.east_door, cell.east_door_angle, east);
  door(cell.west_door, cell.west_door_angle, west);

  if (flags & draw_obj::kStairs) {
    if (const Material* m = usable(MaterialRow::StairsRoofs, cell.stairs_texture)) {
      // Culling is sink state that outlasts the draw, so it must go back to Back before the next
      // element.
      sink.cull(CullMode::None);
      sink.draw(r.stairs_geometry, *m, nullptr, quarter_turn(cell.stairs_orientation, X, Y, Z));
      sink.cull(CullMode::Back);
    }
  }
  if (const Material* m = usable(MaterialRow::StairsRoofs, cell.roof_texture))
    sink.draw(r.roof_geometry, *m, nullptr, quarter_turn(cell.roof_orientation, X, Y, Z));
  // The same roof geometry is drawn again with the culling reversed, which shows its other faces
  // with their own texture. Neither roof draw depends on a draw_obj flag.
  if (const Material* m = usable(MaterialRow::StairsRoofs, cell.roof_underside_texture)) {
    sink.cull(CullMode::Front);
    sink.draw(r.roof_geometry, *m, nullptr, quarter_turn(cell.roof_orientation, X, Y, Z));
    sink.cull(CullMode::Back);
  }

  if ((flags & draw_obj::kPolyObjects) && cell.polyobj_index >= 0 &&
      static_cast<std::size_t>(cell.polyobj_index) < r.polyobjs.size() &&
      r.polyobjs[static_cast<std::size_t>(cell.polyobj_index)]) {
    const Object3d& o = *r.polyobjs[static_cast<std::size_t>(cell.polyobj_index)];
    const float s = cell.polyobj_scale;
    // Applied right to left: scale, turn, then move. The -1 measures the object's height from the
    // floor plane, and its z offset is negated like grid z.
    const Mat4 local =
        math::mat4_mul(math::mat4_mul(math::translation(X + cell.polyobj_position_x, Y + cell.polyobj_position_y - 1,
                                                        Z - cell.polyobj_position_z),
                                      math::rotation_y(cell.polyobj_rotation_y * kDegToRad)),
                       Mat4{s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1});
    for (const Mesh3d& mesh : o.meshes) {
      // A mesh without a material is passed over alone; the object's other meshes are still drawn.
      if (mesh.material >= r.polyobj_materials.size() || !r.polyobj_materials[mesh.material]) continue;
      const Material& m = *r.polyobj_materials[mesh.material];
      if (m.opaque != opaque) continue;
      sink.draw(mesh.geometry, m, nullptr, local);
    }
  }

  // Markers belong to the non-opaque walk only, and floor_event 0 means no event.
  if (opaque || !r.draw_event_markers || cell.floor_event == 0) return;
  const auto info = std::find_if(r.marker_table.begin(), r.marker_table.end(),
                                 [&](const MarkerInfo& m) { return m.event_type == cell.floor_event; });
  if (info == r.marker_table.end()) return;
  // A missing floor marker texture skips just this quad; the floating marker below is still tried.
  if (info->floor_marker < r.event_textures.size() && r.event_textures[info->floor_marker]) {
    sink.decal(true);
    sink.draw(r.wall_geometry, *r.event_textures[info->floor_marker], nullptr, marker_transform(t, X, Y, Z));
    sink.decal(false);
  }
  std::size_t i = info->texture_index;
  Mat4 local;
  if (info->texture_count == 0) {
    // With texture_count 0 the marker keeps one texture and spins with t, by about -1 radian at t
    // = 314.
    local = math::mat4_mul(math::translation(X, Y, Z), math::rotation_y(static_cast<float>(t) / -314.15927f));
  } else {
    // The frame advances every 100 units of t and wraps: t = 750 with 4 textures gives k = 7, then
    // 3, so texture_index + 3.
    std::size_t k = t / 100;
    if (k >= info->texture_count) k %= info->texture_count;
    i += k;
    local = billboard(view, 1.0f, X, Y, Z);
  }
  if (i >= r.event_textures.size() || !r.event_textures[i]) return;
  // A blend rate of 128 gives about 0.5. The factor is set after the last early return and put
  // back to 1, so it cannot leak into later draws.
  sink.alpha_mod(static_cast<float>(cell.event_blend_rate) / 255.0f);
  sink.draw(r.floating_marker_geometry, *r.event_textures[i], nullptr, local);
  sink.alpha_mod(1.0f);
}

}  // namespace dungeon::renderer
