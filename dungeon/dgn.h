// Dgn: the grid of cells every dungeon and field view works on, the DGN file
// reader, the visible-cell lists, the lightmap numbers and the route steps.
//
// A grid is a plain value: cells in one array, x fastest, then y (the floor
// level), then z, so index = x + size_x * (y + size_y * z). It has no lock of
// its own; the view that owns it is locked by its caller. Readers build a new
// grid from bytes and hand it over whole, so a failed read never touches the
// grid a view already holds. Every size a file or script gives is checked
// against what its bytes (or a fixed cap) can cover before cells are made.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dungeon/error.h"

namespace dungeon {

struct DgnCell {
  int32_t floor = -1;
  int32_t ceiling = -1;
  int32_t north_wall = -1, south_wall = -1, east_wall = -1, west_wall = -1;
  int32_t north_door = -1, south_door = -1, east_door = -1, west_door = -1;
  int32_t stairs_texture = -1;
  int32_t stairs_orientation = -1;
  int32_t lightmap_floor = -1, lightmap_ceiling = -1;
  int32_t lightmap_north = -1, lightmap_south = -1, lightmap_east = -1, lightmap_west = -1;
  std::array<int32_t, 7> door_stair_lightmaps{-1, -1, -1, -1, -1, -1, -1};
  int32_t enterable = 0;
  int32_t enterable_north = 0, enterable_south = 0, enterable_east = 0, enterable_west = 0;
  int32_t floor_event = 0;
  int32_t north_event = 0, south_event = 0, east_event = 0, west_event = 0;
  int32_t battle_background = -1;
  int32_t polyobj_index = -1;
  float polyobj_scale = 0;
  float polyobj_rotation_y = 0, polyobj_rotation_z = 0, polyobj_rotation_x = 0;
  float polyobj_position_x = 0, polyobj_position_y = 0, polyobj_position_z = 0;
  int32_t roof_orientation = -1;
  int32_t roof_texture = -1;
  int32_t roof_underside_texture = -1;
  int32_t x = 0, y = 0, z = 0;
  int32_t walked = 0;
  bool looked = false;
  int32_t event_blend_rate = 255;
  float event_mag = 1.0f;
  float north_door_angle = 0, south_door_angle = 0, east_door_angle = 0, west_door_angle = 0;
  int32_t north_door_lock = 0, south_door_lock = 0, east_door_lock = 0, west_door_lock = 0;
  int32_t floor_event2 = 0;
  int32_t north_event2 = 0, south_event2 = 0, east_event2 = 0, west_event2 = 0;
  int32_t pathfinding_cost = -1;
  // The cell's visible-cell list once it has been asked for.
  std::optional<std::vector<uint32_t>> visible_cells;
};

struct PvsRunLengths {
  int32_t invisible_cells = 0;
  int32_t visible_cells = 0;
  bool operator==(const PvsRunLengths&) const = default;
};

// The visible set of one cell: runs over the whole cell array in index order.
struct PackedPvs {
  std::vector<PvsRunLengths> run_lengths;
  uint64_t nr_visible_cells = 0;
};

class Dgn {
 public:
  Dgn() = default;
  // Version 10, default cells carrying their own coordinates, no visibility
  // data. The caller has checked that the cell count can be held.
  Dgn(uint32_t size_x, uint32_t size_y, uint32_t size_z);

  std::optional<uint32_t> cell_index(int32_t x, int32_t y, int32_t z) const;
  DgnCell* cell_at(int32_t x, int32_t y, int32_t z);
  const DgnCell* cell_at(int32_t x, int32_t y, int32_t z) const;
  uint64_t cell_count() const { return cells.size(); }

  // Cell indices ordered by squared distance from (x, y, z), equal distances by
  // index. Inside the grid the list is kept in the cell for later calls.
  std::vector<uint32_t> visible_cells(int32_t x, int32_t y, int32_t z);
  std::vector<uint32_t> collect_visible_cells(std::optional<uint32_t> index, int32_t x, int32_t y, int32_t z) const;

  // Recomputes the six face lightmap numbers of every cell from its walls,
  // doors, floors, ceilings and stairs and those of its neighbours.
  void calc_lightmaps();

  // Numbers the cells of a shortest walk on level 0 from (x, z) to the exit in
  // `pathfinding_cost` (start 0); every other cell gets -1.
  void paint_step(int32_t x, int32_t z);

  uint32_t version = 10;
  uint32_t size_x = 0, size_y = 0, size_z = 0;
  std::vector<DgnCell> cells;
  std::optional<std::vector<PackedPvs>> pvs;
  std::array<float, 3> sphere_theta{0, 0, 0};
  float sphere_color_top = 0;
  float sphere_color_bottom = 0;
  int32_t start_x = 0, start_y = 0;
  int32_t exit_x = 0, exit_y = 0;
  int32_t back_color_r = 0, back_color_g = 0, back_color_b = 0;
};

namespace dgn {

// The smallest cell record of a DGN file: 35 numbers and six (number, empty
// string) pairs. A file cannot hold more cells than its bytes have room for.
constexpr uint64_t kMinCellRecordBytes = 35 * 4 + 6 * 5;

// `field_mode` selects the cell tail and trailer layout of field views.
DungeonResult<Dgn> read(std::span<const uint8_t> bytes, bool field_mode);

// The lightmap number of an occlusion mask: -1 or 0..45.
int32_t lightmap_index(uint8_t mask);

}  // namespace dgn

}  // namespace dungeon
