// Field geometry (wall segments, sight, sliding movement, stair heights,
// camera, projection) and the doors that open by themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "dungeon/context.h"
#include "dungeon/field.h"

namespace field_test {

using dungeon::Dgn;
using dungeon::DgnCell;
using namespace dungeon::field;

Dgn open_floor(uint32_t sx, uint32_t sz) {
  Dgn g(sx, 1, sz);
  for (DgnCell& c : g.cells) c.floor = 0;
  return g;
}

TEST(FieldGeometryTest, WallSegmentsFollowWallsDoorsAndObstacles) {
  Dgn g = open_floor(3, 3);
  DgnCell& c = *g.cell_at(1, 0, 1);
  c.north_wall = 0;
  c.west_door = 2;  // closed, unlocked
  c.south_door = 3;
  c.south_door_angle = 85;  // open
  c.east_door = 4;
  c.east_door_angle = 85;
  c.east_door_lock = 1;  // locked blocks at any angle
  std::vector<Segment> segs;
  cell_wall_segments(g, 1, 0, 1, true, segs);
  const std::vector<Segment> expected{{0.5f, 1.5f, 1.5f, 1.5f}, {0.5f, 0.5f, 0.5f, 1.5f}, {1.5f, 0.5f, 1.5f, 1.5f}};
  EXPECT_EQ(segs, expected);
  segs.clear();
  cell_wall_segments(g, 1, 0, 1, false, segs);
  EXPECT_EQ(segs.size(), 2u);  // the closed unlocked door no longer blocks
  // Obstacles: an octagon of eight segments, half-size 0.35 for ceiling 10.
  for (const auto& [ceiling, half] : std::vector<std::pair<int32_t, float>>{{10, 0.35f}, {3, 0.5f}}) {
    Dgn o = open_floor(1, 1);
    o.cells[0].ceiling = ceiling;
    segs.clear();
    cell_wall_segments(o, 0, 0, 0, true, segs);
    ASSERT_EQ(segs.size(), 8u);
    EXPECT_FLOAT_EQ(segs[0][1], -half);
    EXPECT_FLOAT_EQ(segs[1][2], half);
  }
  segs.clear();
  cell_wall_segments(g, 5, 0, 0, true, segs);
  EXPECT_TRUE(segs.empty());
}

TEST(FieldGeometryTest, SightPastOpenClosedAndLockedDoors) {
  Dgn g = open_floor(3, 1);
  g.cell_at(0, 0, 0)->east_door = 1;
  struct Row {
    const char* what;
    float angle;
    int32_t lock;
    bool sees;
  };
  for (const Row& r :
       {Row{"open door", 85, 0, true}, Row{"closed door", 0, 0, false}, Row{"locked open door", 85, 1, false}}) {
    SCOPED_TRACE(r.what);
    g.cell_at(0, 0, 0)->east_door_angle = r.angle;
    g.cell_at(0, 0, 0)->east_door_lock = r.lock;
    EXPECT_EQ(has_line_of_sight(g, 0, 0, 0, 2, 0), r.sees);
  }
  Dgn w = open_floor(2, 2);
  w.cell_at(0, 0, 0)->east_wall = 0;  // the edge x = 0.5 from z -0.5 to 0.5
  // Touching only the wall's end point (0.5, 0.5) counts as crossing.
  EXPECT_FALSE(has_line_of_sight(w, 0, 0, 0.25f, 1, 0.75f));
  EXPECT_TRUE(has_line_of_sight(w, 0, 0, 0.75f, 1, 1.25f));
  // Parallel and on top of the wall does not block.
  Dgn p = open_floor(2, 2);
  p.cell_at(1, 0, 0)->west_wall = 0;
  EXPECT_TRUE(has_line_of_sight(p, 0, 0.5f, -0.4f, 0.5f, 0.4f));
  EXPECT_FALSE(has_line_of_sight(p, 0, 0.2f, 0, 0.8f, 0));
  // A NaN end looks at the start itself.
  EXPECT_TRUE(has_line_of_sight(w, 0, 0, 0, NAN, NAN));
}

TEST(FieldGeometryTest, MovementSlidesAlongWalls) {
  Dgn g = open_floor(3, 3);
  // No wall near: the full distance.
  auto p = move_with_wall_slide(g, 0, true, {1, 1}, {1, 0}, 0.2f, 0.3f, 1);
  EXPECT_FLOAT_EQ(p[0], 1.3f);
  EXPECT_FLOAT_EQ(p[1], 1);
  g.cell_at(1, 0, 1)->east_wall = 0;
  // Square into the wall: no movement along it.
  p = move_with_wall_slide(g, 0, true, {1.2f, 1}, {1, 0}, 0.2f, 0.3f, 1);
  EXPECT_NEAR(p[0], 1.2f, 1e-6);
  EXPECT_NEAR(p[1], 1, 1e-6);
  // Diagonally: only the part along the wall remains.
  p = move_with_wall_slide(g, 0, true, {1.2f, 1}, {1, 1}, 0.2f, 0.3f, 1);
  EXPECT_NEAR(p[0], 1.2f, 1e-5);
  EXPECT_NEAR(p[1], 1.3f, 1e-5);
  // sweep_circle reports the contact on the offset wall.
  const auto hit = sweep_circle({0, 0}, {2, 0}, {1, -1, 1, 1}, 0.25f);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->contact[0], 0.75f, 1e-6);
  EXPECT_FALSE(sweep_circle({0, 0}, {0.5f, 0}, {1, -1, 1, 1}, 0.25f));
}

// A move that meets neither offset side of a wall goes on to the end caps:
// the circle of radius r around the first end, then around the second. The
// first cap that is met wins even when the second lies nearer, the move
// takes the first root in [0, 1] (the exit when it starts inside a cap), and
// the slide line is the tangent at the contact point.
TEST(FieldGeometryTest, SweepMeetsTheEndCapsFirstEndFirst) {
  struct Row {
    const char* what;
    std::array<float, 2> p0, p1;
    Segment wall;
    std::optional<SweepHit> hit;
  };
  const Segment unit{0, 0, 1, 0}, point{0, 0, 0, 0};
  for (const Row& row : {
           Row{"along the wall's line: the first end's cap though the second is nearer",
               {3, 0},
               {-3, 0},
               unit,
               SweepHit{{0.25f, 0}, {0.25f, 0, 0.25f, -0.25f}}},
           Row{"along the line short of the first end: the second end's cap",
               {3, 0},
               {1, 0},
               unit,
               SweepHit{{1.25f, 0}, {1.25f, 0, 1.25f, -0.25f}}},
           Row{"starting inside a cap: where the move leaves it",
               {0.1f, 0},
               {1, 0},
               point,
               SweepHit{{0.25f, 0}, {0.25f, 0, 0.25f, -0.25f}}},
           Row{"reaching the cap exactly at the end of the move",
               {-1, 0},
               {-0.25f, 0},
               point,
               SweepHit{{-0.25f, 0}, {-0.25f, 0, -0.25f, 0.25f}}},
           Row{"grazing the cap", {-1, 0.25f}, {1, 0.25f}, point, SweepHit{{0, 0.25f}, {0, 0.25f, 0.25f, 0.25f}}},
           Row{"stopping short of the cap", {-1, 0}, {-0.5f, 0}, point, std::nullopt},
           Row{"passing wide of the cap", {-1, 0.3f}, {1, 0.3f}, point, std::nullopt},
           Row{"moving away from the cap", {-0.5f, 0}, {-1, 0}, point, std::nullopt},
           Row{"no movement, even inside a cap", {0.1f, 0}, {0.1f, 0}, point, std::nullopt},
           // The offset side along the normal is tried before the other one
           // and before the caps, nearer or not.
           Row{"the normal's side first", {2, 0}, {0, 0}, {1, -1, 1, 1}, SweepHit{{0.75f, 0}, {0.75f, -1, 0.75f, 1}}},
       }) {
    SCOPED_TRACE(row.what);
    const auto hit = sweep_circle(row.p0, row.p1, row.wall, 0.25f);
    ASSERT_EQ(hit.has_value(), row.hit.has_value());
    if (!hit) continue;
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(hit->contact[i], row.hit->contact[i], 1e-6) << i;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(hit->slide[i], row.hit->slide[i], 1e-6) << i;
  }
}

TEST(FieldGeometryTest, StairHeightsCameraAndProjection) {
  Dgn g(3, 2, 3);
  DgnCell& s = *g.cell_at(1, 1, 1);
  s.stairs_texture = 0;
  s.stairs_orientation = 0;
  // Cell (1, 1) is centred on field (2, 2); orientation 0 rises with z.
  EXPECT_FLOAT_EQ(calc_y(g, 1, 2, 2, 2), 1 * 2 + 1);
  EXPECT_FLOAT_EQ(calc_y(g, 1, 2, 1, 2), 1 * 2 + 0);
  // From the floor above, the stairs below lower the height in thirds.
  Dgn up(3, 3, 3);
  up.cell_at(1, 1, 1)->stairs_texture = 0;
  up.cell_at(1, 1, 1)->stairs_orientation = 0;
  EXPECT_FLOAT_EQ(calc_y(up, 2, 2, 2, 2), 4 - 1);
  EXPECT_FLOAT_EQ(calc_y(g, 0, 0, 0, 2), 0);

  const CameraPlacement cam = calc_camera({1, 2, 3}, 0, 0, 5);
  EXPECT_FLOAT_EQ(cam.pos[0], 6);
  EXPECT_FLOAT_EQ(cam.pos[1], 2);
  EXPECT_FLOAT_EQ(cam.pos[2], 3);
  EXPECT_FLOAT_EQ(cam.yaw, -270);

  dungeon::DungeonContext ctx(dungeon::DungeonVersion::DrawField, 1, 64, 48);
  // The field camera looks along -Z from the origin: a point ahead is at the centre.
  const auto centre = project_to_screen(ctx, 0, 0, 5);
  ASSERT_TRUE(centre);
  EXPECT_EQ((*centre)[0], 32);
  EXPECT_EQ((*centre)[1], 24);
  EXPECT_FALSE(project_to_screen(ctx, 0, 0, -5));  // behind the camera
}

TEST(FieldGeometryTest, StairHeightsPerOrientationAndOctagonOrder) {
  struct Row {
    const char* what;
    bool below;  // the stairs lie on the floor under y
    int32_t orientation;
    float x, z, height;
  };
  // Cell (1, 1) spans field x and z 1..3 with a cell size of 2.
  for (const Row& r :
       {Row{"0 rises with z", false, 0, 2, 1.5f, 2 + 2 / 3.0f},
        Row{"1 rises towards -x", false, 1, 2.5f, 2, 2 + 2 / 3.0f},
        Row{"2 rises towards -z", false, 2, 2, 2.9f, 2 + 1 / 3.0f},
        Row{"3 rises with x", false, 3, 1.2f, 2, 2 + 1 / 3.0f},
        Row{"another orientation is flat", false, 7, 2.5f, 2.5f, 2}, Row{"0 below", true, 0, 2, 1.5f, 2 - 4 / 3.0f},
        Row{"1 below", true, 1, 2.5f, 2, 2 - 4 / 3.0f}, Row{"2 below", true, 2, 2, 1.5f, 2 - 1 / 3.0f},
        Row{"3 below", true, 3, 2.5f, 2, 2 - 1 / 3.0f}}) {
    SCOPED_TRACE(r.what);
    Dgn g(3, 2, 3);
    DgnCell& s = *g.cell_at(1, r.below ? 0 : 1, 1);
    s.stairs_texture = 0;
    s.stairs_orientation = r.orientation;
    EXPECT_FLOAT_EQ(calc_y(g, 1, r.x, r.z, 2), r.height);
  }
  // The octagon runs from the south side anticlockwise, each segment
  // starting where the last ended.
  Dgn o = open_floor(1, 1);
  o.cells[0].ceiling = 0;
  std::vector<Segment> segs;
  cell_wall_segments(o, 0, 0, 0, true, segs);
  const float h = 0.5f, q = 0.25f;
  const std::vector<std::array<float, 2>> corners{{-q, -h}, {q, -h}, {h, -q},  {h, q},  {q, h},
                                                  {-q, h},  {-h, q}, {-h, -q}, {-q, -h}};
  ASSERT_EQ(segs.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(segs[i], (Segment{corners[i][0], corners[i][1], corners[i + 1][0], corners[i + 1][1]})) << i;
}

TEST(FieldGeometryTest, CameraWithPitchAndProjectionOffCentre) {
  const CameraPlacement cam = calc_camera({1, 2, 3}, 90, 30, 2);
  EXPECT_NEAR(cam.pos[0], 1, 1e-5);
  EXPECT_NEAR(cam.pos[1], 2 + 1, 1e-5);
  EXPECT_NEAR(cam.pos[2], 3 + 2 * std::sqrt(3.0f) / 2, 1e-5);
  EXPECT_EQ(cam.yaw, -180);
  EXPECT_EQ(cam.pitch, -30);
  dungeon::DungeonContext ctx(dungeon::DungeonVersion::DrawField, 1, 64, 48);
  // Up on the screen is a smaller row; right a larger column.
  EXPECT_EQ(project_to_screen(ctx, 0, 1, 5), (std::array<int32_t, 2>{32, 16}));
  EXPECT_EQ(project_to_screen(ctx, 1, 0, 5), (std::array<int32_t, 2>{40, 24}));
}

TEST(FieldDoorTest, DoorListOrderAndRecords) {
  Dgn g = open_floor(2, 2);
  DgnCell& c = *g.cell_at(1, 0, 0);
  c.north_door = 1;
  c.south_door = 2;
  c.west_door = 3;
  c.east_door = 4;
  c.west_door_lock = 7;
  const auto list = door_list(g, 0);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].side, DoorSide::North);
  EXPECT_EQ(list[1].side, DoorSide::South);
  EXPECT_EQ(list[2].side, DoorSide::West);
  EXPECT_EQ(list[2].lock, 7);
  EXPECT_EQ(list[3].side, DoorSide::East);
  EXPECT_EQ(list[2].centre, (std::array<float, 2>{0.5f, 0}));
  EXPECT_EQ(list[0].segment, (Segment{0.5f, 0.5f, 1.5f, 0.5f}));
  EXPECT_TRUE(door_list(g, 1).empty());
  EXPECT_TRUE(door_list(g, -1).empty());
}

// A north door between cell (0, 0) and cell (0, 1); the door edge lies at
// field z = 1 (2z + 1).
Dgn door_grid() {
  Dgn g = open_floor(1, 2);
  g.cell_at(0, 0, 0)->north_door = 5;
  g.cell_at(0, 0, 1)->south_door = 6;
  return g;
}

TEST(FieldDoorTest, DoorsOpenHoldAndClose) {
  Dgn g = door_grid();
  // 0.3 from the door opens it, and the other side shows -85.
  DoorChange ch = update_doors(g, {0, 0, 0.7f}, {}, {}, false, false);
  EXPECT_EQ(ch, (DoorChange{5, 0, true, false}));
  EXPECT_EQ(g.cell_at(0, 0, 0)->north_door_angle, 85);
  EXPECT_EQ(g.cell_at(0, 0, 1)->south_door_angle, -85);
  // 0.5 neither opens nor lets it close.
  ch = update_doors(g, {0, 0, 0.5f}, {}, {}, false, false);
  EXPECT_EQ(ch, DoorChange{});
  EXPECT_EQ(g.cell_at(0, 0, 0)->north_door_angle, 85);
  // 0.7 closes it.
  ch = update_doors(g, {0, 0, 0.3f}, {}, {}, false, false);
  EXPECT_TRUE(ch.closed);
  EXPECT_EQ(ch.closed_door, 5);
  EXPECT_EQ(g.cell_at(0, 0, 0)->north_door_angle, 0);
  EXPECT_EQ(g.cell_at(0, 0, 1)->south_door_angle, 0);
  // A closed door at 0.5 stays closed.
  ch = update_doors(g, {0, 0, 0.5f}, {}, {}, false, false);
  EXPECT_FALSE(ch.opened);
}

TEST(FieldDoorTest, TwoSidesHoldLockedStaysAndOutsideIsEmpty) {
  Dgn g = door_grid();
  update_doors(g, {0, 0, 0.7f}, {}, {}, false, false);
  // A leaves; B beyond the door (z = 1.5, 0.5 from it) holds it open.
  DoorChange ch = update_doors(g, {0, 0, -0.5f}, {0, 0, 1.5f}, {}, true, false);
  EXPECT_FALSE(ch.closed);
  EXPECT_EQ(g.cell_at(0, 0, 0)->north_door_angle, 85);
  ch = update_doors(g, {0, 0, -0.5f}, {0, 0, 1.5f}, {}, false, false);
  EXPECT_TRUE(ch.closed);

  Dgn locked = door_grid();
  locked.cell_at(0, 0, 0)->north_door_lock = 1;
  EXPECT_EQ(update_doors(locked, {0, 0, 0.9f}, {}, {}, false, false), DoorChange{});
  EXPECT_EQ(locked.cell_at(0, 0, 0)->north_door_angle, 0);

  Dgn out = door_grid();
  EXPECT_EQ(update_doors(out, {40, 0, 0}, {0, 0, 0.7f}, {}, true, false), DoorChange{});
  EXPECT_EQ(out.cell_at(0, 0, 0)->north_door_angle, 0);
}

TEST(FieldDoorTest, WestDoorOpensAndTheLastClosedDoorIsReported) {
  // Cell 0's east door and cell 1's west door are one door at field x = 1.
  Dgn g = open_floor(2, 1);
  g.cell_at(0, 0, 0)->east_door = 8;
  g.cell_at(1, 0, 0)->west_door = 9;
  DoorChange ch = update_doors(g, {1.3f, 0, 0}, {}, {}, false, false);
  EXPECT_EQ(ch, (DoorChange{9, 0, true, false}));
  EXPECT_EQ(g.cell_at(1, 0, 0)->west_door_angle, 85);
  EXPECT_EQ(g.cell_at(0, 0, 0)->east_door_angle, -85);
  EXPECT_EQ(update_doors(g, {1.5f, 0, 0}, {}, {}, false, false), DoorChange{});
  // Cell 0 is visited first and closes both sides through its east door.
  ch = update_doors(g, {1.7f, 0, 0}, {}, {}, false, false);
  EXPECT_EQ(ch, (DoorChange{0, 8, false, true}));
  EXPECT_EQ(g.cell_at(1, 0, 0)->west_door_angle, 0);
  EXPECT_EQ(g.cell_at(0, 0, 0)->east_door_angle, 0);
  // A locked door that stands open is closed like any other.
  g.cell_at(1, 0, 0)->west_door_angle = 85;
  g.cell_at(1, 0, 0)->west_door_lock = 1;
  ch = update_doors(g, {1.2f, 0, 0}, {}, {}, false, false);
  EXPECT_TRUE(ch.closed);
  EXPECT_EQ(g.cell_at(1, 0, 0)->west_door_angle, 0);
}

TEST(FieldDoorTest, FarOrSaturatedUntakenPositionsKeepTheBoxSmall) {
  // An untaken C far away (or beyond the integer range) widens the box over
  // billions of cells; clamped to the grid it changes the same doors.
  for (const std::array<float, 3>& far :
       {std::array<float, 3>{1e30f, 1e30f, -1e30f}, std::array<float, 3>{INFINITY, NAN, -INFINITY},
        std::array<float, 3>{4e9f, 4e9f, 4e9f}}) {
    Dgn g = door_grid();
    Dgn plain = door_grid();
    const DoorChange expected = update_doors(plain, {0, 0, 0.7f}, {}, {}, false, false);
    EXPECT_EQ(update_doors(g, {0, 0, 0.7f}, {}, far, false, false), expected);
    EXPECT_EQ(g.cell_at(0, 0, 0)->north_door_angle, plain.cell_at(0, 0, 0)->north_door_angle);
    EXPECT_EQ(g.cell_at(0, 0, 1)->south_door_angle, plain.cell_at(0, 0, 1)->south_door_angle);
  }
}

}  // namespace field_test
