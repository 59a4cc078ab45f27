// Field geometry: the wall segments of a cell, sight lines, movement of a
// circle that slides along walls, floor heights on stairs, the orbiting
// camera, screen projection, and the doors that open by themselves.
//
// Plane coordinates are in cells: cell (x, z) is the unit square centred on
// (x, z). Field units are 2 per cell. Rounding to a cell is half away from
// zero with saturation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "dungeon/dgn.h"

namespace dungeon {
class DungeonContext;
}

namespace dungeon::field {

using Segment = std::array<float, 4>;  // (x0, z0, x1, z1)

struct SweepHit {
  std::array<float, 2> contact{};
  Segment slide{};
};

void cell_wall_segments(const Dgn& grid, int32_t x, int32_t y, int32_t z, bool doors_block, std::vector<Segment>& list);
bool has_line_of_sight(const Dgn& grid, int32_t y, float x0, float z0, float x1, float z1);
std::optional<SweepHit> sweep_circle(std::array<float, 2> p0, std::array<float, 2> p1, const Segment& wall, float r);
std::array<float, 2> move_with_wall_slide(const Dgn& grid, int32_t y, bool doors_block, std::array<float, 2> p0,
                                          std::array<float, 2> dir, float r, float s, float n);
float calc_y(const Dgn& grid, int32_t y, float x, float z, float c);

struct CameraPlacement {
  std::array<float, 3> pos{};
  float yaw = 0;
  float pitch = 0;
};
CameraPlacement calc_camera(std::array<float, 3> target, float yaw, float pitch, float distance);
std::optional<std::array<int32_t, 2>> project_to_screen(const DungeonContext& ctx, float x, float y, float z);

enum class DoorSide : int32_t { North = 0, West = 1, South = 2, East = 3 };

struct DoorRecord {
  int32_t x = 0;
  int32_t z = 0;
  DoorSide side = DoorSide::North;
  int32_t lock = 0;
  Segment segment{};
  std::array<float, 2> centre{};
};

struct DoorChange {
  int32_t opened_door = 0;
  int32_t closed_door = 0;
  bool opened = false;
  bool closed = false;
  bool operator==(const DoorChange&) const = default;
};

std::vector<DoorRecord> door_list(const Dgn& grid, int32_t y);
DoorChange update_doors(Dgn& grid, std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c, bool use_b,
                        bool use_c);

// Door angles: opened from this cell, and from the neighbour.
constexpr float kDoorOpenAngle = 85.0f;

}  // namespace dungeon::field
