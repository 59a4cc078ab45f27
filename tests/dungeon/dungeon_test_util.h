// Helpers shared by the dungeon tests: grids whose every field holds its own
// value, and the display text of a result.
#pragma once

#include <string>

#include "dungeon/dgn.h"

namespace dungeon_test {

// Every field of every cell gets a value of its own (none equal to a default),
// so a reader that skips or swaps a field shows up in a round trip.
inline void fill_distinct(dungeon::Dgn& g) {
  int32_t v = 100;
  for (dungeon::DgnCell& c : g.cells) {
    for (int32_t* f : {&c.floor,
                       &c.ceiling,
                       &c.north_wall,
                       &c.south_wall,
                       &c.east_wall,
                       &c.west_wall,
                       &c.north_door,
                       &c.south_door,
                       &c.east_door,
                       &c.west_door,
                       &c.stairs_texture,
                       &c.stairs_orientation,
                       &c.lightmap_floor,
                       &c.lightmap_ceiling,
                       &c.lightmap_north,
                       &c.lightmap_south,
                       &c.lightmap_east,
                       &c.lightmap_west,
                       &c.enterable,
                       &c.enterable_north,
                       &c.enterable_south,
                       &c.enterable_east,
                       &c.enterable_west,
                       &c.floor_event,
                       &c.north_event,
                       &c.south_event,
                       &c.east_event,
                       &c.west_event,
                       &c.battle_background,
                       &c.polyobj_index,
                       &c.roof_orientation,
                       &c.roof_texture,
                       &c.roof_underside_texture,
                       &c.walked,
                       &c.north_door_lock,
                       &c.south_door_lock,
                       &c.east_door_lock,
                       &c.west_door_lock})
      *f = v++;
    for (int32_t& f : c.door_stair_lightmaps) f = v++;
    for (float* f : {&c.polyobj_scale, &c.polyobj_rotation_y, &c.polyobj_rotation_z, &c.polyobj_rotation_x,
                     &c.polyobj_position_x, &c.polyobj_position_y, &c.polyobj_position_z, &c.north_door_angle,
                     &c.south_door_angle, &c.east_door_angle, &c.west_door_angle})
      *f = static_cast<float>(v++) + 0.25f;
  }
  g.sphere_theta = {1.5f, 2.5f, 3.5f};
  g.sphere_color_top = 4.5f;
  g.sphere_color_bottom = 5.5f;
  g.back_color_r = 10;
  g.back_color_g = 20;
  g.back_color_b = 30;
}

template <typename R>
std::string error_text(const R& r) {
  return r ? std::string("ok") : r.error().message();
}

}  // namespace dungeon_test
