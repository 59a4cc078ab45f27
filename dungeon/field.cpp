// Field walls, sight, movement, heights, camera, projection and doors.
#include "dungeon/field.h"

#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "dungeon/context.h"

namespace dungeon::field {

namespace {

// Answers geometric questions about one level of the grid and moves its doors. cell_wall_segments
// turns a cell's walls, locks, closed doors and obstacle into line segments; the sight test
// crosses them with a line, and the sliding move sweeps a circle against them. Those functions
// work in cell units, while calc_y and update_doors take field positions and halve them before
// rounding to a cell. update_doors is the one function here that changes the grid.
int32_t round_cell(float v) { return core::saturating_i32(std::round(static_cast<double>(v))); }

using V2 = std::array<float, 2>;

V2 sub(V2 a, V2 b) { return {a[0] - b[0], a[1] - b[1]}; }
float dot(V2 a, V2 b) { return a[0] * b[0] + a[1] * b[1]; }

// A lock blocks whatever the door's angle and whatever doors_block says. A door by itself blocks
// just at angle 0, so one that update_doors has swung to 85 or -85 lets sight and movement
// through.
bool blocks(int32_t wall, int32_t lock, int32_t door, float angle, bool doors_block) {
  return wall != -1 || lock != 0 || (doors_block && door != -1 && angle == 0);
}

// The segment test of the sweep: P0 + t D against Q0 + s (Q1 - Q0).
std::optional<SweepHit> offset_hit(V2 p0, V2 d, V2 q0, V2 q1) {
  const float ex = q1[0] - q0[0], ez = q1[1] - q0[1];
  // The cross product of the two directions. It is near zero when path and segment are parallel or
  // one of them has no length, and then there is no single crossing to divide for.
  const float den = d[0] * ez - ex * d[1];
  if (std::fabs(den) < 1e-8f) return std::nullopt;
  // t runs along the path and s along the segment. With P0 (0, 0), D (1, 0) and a segment from
  // (0.5, -0.5) to (0.5, 0.5), den is 1 and both come out as 0.5, so the contact is (0.5, 0).
  const float t = (ez * (q0[0] - p0[0]) - ex * (q0[1] - p0[1])) / den;
  const float s = ((q0[0] - p0[0]) * d[1] - (q0[1] - p0[1]) * d[0]) / den;
  // Written as a negated conjunction so that a NaN in t or s counts as a miss.
  if (!(t >= 0 && t <= 1 && s >= 0 && s <= 1)) return std::nullopt;
  return SweepHit{{p0[0] + t * d[0], p0[1] + t * d[1]}, {q0[0], q0[1], q1[0], q1[1]}};
}

// Finds where the path meets the circle of radius r around a wall's end, by solving the quadratic
// for |P0 + t D - E| = r. The two roots are the points where the path enters and leaves the
// circle.
std::optional<SweepHit> cap_hit(V2 p0, V2 d, V2 e_point, float r) {
  const float a = dot(d, d);
  // A path without length would make the division by 2a below a division by zero.
  if (a <= 1e-12f) return std::nullopt;
  const V2 e = sub(p0, e_point);
  const float b = 2 * dot(e, d);
  const float c = dot(e, e) - r * r;
  const float disc = b * b - 4 * a * c;
  if (disc < 0) return std::nullopt;
  const float t1 = (-b - std::sqrt(disc)) / (2 * a);
  const float t2 = (-b + std::sqrt(disc)) / (2 * a);
  float t;
  // The entry point comes first. The exit root can be taken just when the entry lies behind the
  // start, which means that the path begins inside the circle.
  if (t1 >= 0 && t1 <= 1)
    t = t1;
  else if (t2 >= 0 && t2 <= 1)
    t = t2;
  else
    return std::nullopt;
  const V2 h{p0[0] + t * d[0], p0[1] + t * d[1]};
  // The slide line starts at the contact and runs at right angles to the radius, so it is the
  // circle's tangent. With contact (0, 0) and wall end (1, 0) it goes to (0, 1).
  return SweepHit{h, {h[0], h[1], h[0] - (e_point[1] - h[1]), h[1] + (e_point[0] - h[0])}};
}

}  // namespace

// Appends to the list without clearing it, so a caller can gather several cells. One cell gives at
// most twelve segments, four sides and eight obstacle edges, and a cell outside the grid gives
// none. A side shared by two cells is read from each cell's own fields and can therefore appear
// twice.
void cell_wall_segments(const Dgn& grid, int32_t x, int32_t y, int32_t z, bool doors_block,
                        std::vector<Segment>& list) {
  const DgnCell* c = grid.cell_at(x, y, z);
  if (!c) return;
  const float fx = static_cast<float>(x), fz = static_cast<float>(z);
  if (blocks(c->north_wall, c->north_door_lock, c->north_door, c->north_door_angle, doors_block))
    list.push_back({fx - 0.5f, fz + 0.5f, fx + 0.5f, fz + 0.5f});
  if (blocks(c->west_wall, c->west_door_lock, c->west_door, c->west_door_angle, doors_block))
    list.push_back({fx - 0.5f, fz - 0.5f, fx - 0.5f, fz + 0.5f});
  if (blocks(c->south_wall, c->south_door_lock, c->south_door, c->south_door_angle, doors_block))
    list.push_back({fx - 0.5f, fz - 0.5f, fx + 0.5f, fz - 0.5f});
  if (blocks(c->east_wall, c->east_door_lock, c->east_door, c->east_door_angle, doors_block))
    list.push_back({fx + 0.5f, fz - 0.5f, fx + 0.5f, fz + 0.5f});
  if (c->ceiling != -1) {
    // An obstacle in the cell: an octagon, smaller for ceiling kind 10.
    const float h = c->ceiling == 10 ? 0.35f : 0.5f;
    // The octagon's corners sit at h on one axis and q on the other. For h = 0.5, q is 0.25 and
    // the first edge runs from fx - 0.25 to fx + 0.25 at fz - 0.5. The ninth point repeats the
    // first to close the outline.
    const float q = h / 2;
    const std::array<V2, 9> p{{{fx - q, fz - h},
                               {fx + q, fz - h},
                               {fx + h, fz - q},
                               {fx + h, fz + q},
                               {fx + q, fz + h},
                               {fx - q, fz + h},
                               {fx - h, fz + q},
                               {fx - h, fz - q},
                               {fx - q, fz - h}}};
    for (std::size_t i = 0; i < 8; ++i) list.push_back({p[i][0], p[i][1], p[i + 1][0], p[i + 1][1]});
  }
}

// Tests the line against the segments of the cells in the box between its two ends, with closed
// doors blocking, and stops at the first crossing. A level outside the grid has no segments and
// gives a clear line, as does a line without length.
bool has_line_of_sight(const Dgn& grid, int32_t y, float x0, float z0, float x1, float z1) {
  // A NaN end coordinate takes the start's value, so the line does not move on that axis.
  if (std::isnan(x1)) x1 = x0;
  if (std::isnan(z1)) z1 = z0;
  const int32_t xmin = round_cell(std::min(x0, x1)), xmax = round_cell(std::max(x0, x1));
  const int32_t zmin = round_cell(std::min(z0, z1)), zmax = round_cell(std::max(z0, z1));
  std::vector<Segment> segs;
  const V2 d{x1 - x0, z1 - z0};
  // Cells outside the grid add nothing, so the walk is bounded by the grid.
  const int64_t z_lo = std::max<int64_t>(zmin, 0), z_hi = std::min<int64_t>(zmax, int64_t{grid.size_z} - 1);
  const int64_t x_lo = std::max<int64_t>(xmin, 0), x_hi = std::min<int64_t>(xmax, int64_t{grid.size_x} - 1);
  for (int64_t z = z_lo; z <= z_hi; ++z) {
    for (int64_t x = x_lo; x <= x_hi; ++x) {
      segs.clear();
      cell_wall_segments(grid, static_cast<int32_t>(x), y, static_cast<int32_t>(z), true, segs);
      for (const Segment& s : segs) {
        const V2 w{s[2] - s[0], s[3] - s[1]};
        const float den = d[1] * w[0] - d[0] * w[1];
        // A line parallel to a wall is not stopped by it, even when it runs along the wall.
        if (std::fabs(den) < 1e-8f) continue;
        const V2 r{x0 - s[0], z0 - s[1]};
        const float sp = (d[1] * r[0] - d[0] * r[1]) / den;
        const float tp = (r[0] * w[1] - w[0] * r[1]) / den;
        // sp is the position along the wall and tp along the sight line. Both ranges include their
        // ends, so a line that just touches the end of a wall is blocked.
        if (sp >= 0 && sp <= 1 && tp >= 0 && tp <= 1) return false;
      }
    }
  }
  return true;
}

// Treats the moving circle as a moving point and grows the wall by r instead: a line on either
// side at distance r and a circle around each end. For a wall from (-0.5, 0.5) to (0.5, 0.5) and r
// = 0.2 the lines lie at z = 0.7 and z = 0.3, and a path from (0, 0) to (0, 0.5) meets the second
// at t = 0.6. The tests run in this order and the first hit is returned.
std::optional<SweepHit> sweep_circle(V2 p0, V2 p1, const Segment& wall, float r) {
  const V2 d = sub(p1, p0);
  const V2 w0{wall[0], wall[1]}, w1{wall[2], wall[3]};
  const float len = std::sqrt((w1[0] - w0[0]) * (w1[0] - w0[0]) + (w1[1] - w0[1]) * (w1[1] - w0[1]));
  V2 n{0, 0};
  // A wall without length keeps a zero normal; both offset tests then miss and the two end circles
  // decide.
  if (len > 0) n = {-(w1[1] - w0[1]) / len, (w1[0] - w0[0]) / len};
  if (auto hit = offset_hit(p0, d, {w0[0] + r * n[0], w0[1] + r * n[1]}, {w1[0] + r * n[0], w1[1] + r * n[1]}))
    return hit;
  if (auto hit = offset_hit(p0, d, {w0[0] - r * n[0], w0[1] - r * n[1]}, {w1[0] - r * n[0], w1[1] - r * n[1]}))
    return hit;
  if (auto hit = cap_hit(p0, d, w0, r)) return hit;
  if (auto hit = cap_hit(p0, d, w1, r)) return hit;
  return std::nullopt;
}

// Returns the full target when nothing is in the way, a point slid along the nearest obstacle when
// something is, or p0 when the slide is blocked too. Walls are gathered from the start cell and
// its eight neighbours, so the step plus r has to stay within that block for the result to hold.
V2 move_with_wall_slide(const Dgn& grid, int32_t y, bool doors_block, V2 p0, V2 dir, float r, float s, float n) {
  const V2 t{p0[0] + dir[0] * s / n, p0[1] + dir[1] * s / n};
  const int32_t cx = round_cell(p0[0]), cz = round_cell(p0[1]);
  std::vector<Segment> segs;
  // The counters are 64-bit because a saturated centre cell plus or minus one would overflow 32
  // bits.
  for (int64_t z = int64_t{cz} - 1; z <= int64_t{cz} + 1; ++z)
    for (int64_t x = int64_t{cx} - 1; x <= int64_t{cx} + 1; ++x)
      if (x >= INT32_MIN && x <= INT32_MAX && z >= INT32_MIN && z <= INT32_MAX)
        cell_wall_segments(grid, static_cast<int32_t>(x), y, static_cast<int32_t>(z), doors_block, segs);
  if (segs.empty()) return t;
  std::optional<SweepHit> best;
  float best_d = 0;
  for (const Segment& seg : segs) {
    const auto hit = sweep_circle(p0, t, seg, r);
    if (!hit) continue;
    const V2 e = sub(hit->contact, p0);
    const float dd = dot(e, e);
    // Squared distances are enough to find the nearest contact. On a tie the segment gathered
    // first wins.
    if (!best || dd < best_d) {
      best = hit;
      best_d = dd;
    }
  }
  if (!best) return t;
  const V2 l{best->slide[2] - best->slide[0], best->slide[3] - best->slide[1]};
  const float ll = std::sqrt(dot(l, l));
  V2 u{0, 0};
  // A slide line with zero or non-finite length leaves u at zero, which makes the slid point equal
  // to p0.
  if (ll > 0 && std::isfinite(ll)) u = {l[0] / ll, l[1] / ll};
  // Keeps just the part of the move along the slide line. A move of (0.3, 0.1) along u = (1, 0)
  // gives k = 0.3 and a slide of (0.3, 0).
  const float k = dot(sub(t, p0), u);
  const V2 slid{p0[0] + k * u[0], p0[1] + k * u[1]};
  // The slid path is swept against the gathered segments again. A hit, such as the second wall of
  // a corner, cancels the whole move; there is no second slide.
  for (const Segment& seg : segs)
    if (sweep_circle(p0, slid, seg, r)) return p0;
  return slid;
}

// Looks for stairs in the cell itself and then in the cell one level below; without either, the
// height is the level times c. c is the size of a cell and of a level in the units of x and z.
float calc_y(const Dgn& grid, int32_t y, float x, float z, float c) {
  const int32_t cx = round_cell(x / 2), cz = round_cell(z / 2);
  const float fx = static_cast<float>(cx), fz = static_cast<float>(cz);
  const float base = static_cast<float>(y) * c;
  if (const DgnCell* here = grid.cell_at(cx, y, cz); here && here->stairs_texture != -1) {
    float d = 0;
    switch (here->stairs_orientation) {
      case 0: d = z - (fz - 0.5f) * c; break;
      case 1: d = (fx + 0.5f) * c - x; break;
      case 2: d = (fz + 0.5f) * c - z; break;
      case 3: d = x - (fx - 0.5f) * c; break;
      default: break;
    }
    // d is the distance from the foot of the stairs, and the height rises in steps of a third. For
    // orientation 0, cell z = 0 and c = 2, z = 0.1 gives d = 1.1 and a rise of 4/3. An unknown
    // orientation leaves d at 0 and the height at the base.
    return base + std::ceil(3 * d) / 3;
  }
  // Guards y - 1 against overflow.
  if (y > INT32_MIN) {
    if (const DgnCell* below = grid.cell_at(cx, y - 1, cz); below && below->stairs_texture != -1) {
      float d = 0;
      switch (below->stairs_orientation) {
        case 0: d = (fz + 0.5f) * c - z; break;
        case 1: d = x - (fx - 0.5f) * c; break;
        case 2: d = z - (fz - 0.5f) * c; break;
        case 3: d = (fx + 0.5f) * c - x; break;
        default: break;
      }
      // Seen from the level above, d is measured from the top of the stairs and the height goes
      // down. The example above now has d = 0.9 and drops 2/3, which is the same height, since the
      // base lies 2 higher.
      return base - std::floor(3 * d) / 3;
    }
  }
  return base;
}

// Puts the camera on a sphere around the target and turns it to face inwards. Yaw 270 and pitch 0
// place it at target z minus distance with a camera yaw of 0; pitch 30 lifts it by half the
// distance and returns a pitch of -30.
CameraPlacement calc_camera(std::array<float, 3> target, float yaw, float pitch, float distance) {
  const float a = yaw * kDegToRad, p = pitch * kDegToRad;
  std::array<float, 3> v{std::cos(a) * std::cos(p), std::sin(p), std::sin(a) * std::cos(p)};
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0)
    for (float& e : v) e /= len;
  return {{target[0] + distance * v[0], target[1] + distance * v[1], target[2] + distance * v[2]}, yaw - 270, -pitch};
}

std::optional<std::array<int32_t, 2>> project_to_screen(const DungeonContext& ctx, float x, float y, float z) {
  const Mat4 view = ctx.view_matrix();
  const std::array<float, 4> e = math::transform(view, x, y, -z, 1.0f);
  const std::array<float, 4> c = math::transform(ctx.proj_transform, e[0], e[1], e[2], e[3]);
  // Refuses zero, negative and NaN w before the divisions by it below.
  if (!(c[3] > 0)) return std::nullopt;
  const float w = static_cast<float>(ctx.texture.width), h = static_cast<float>(ctx.texture.height);
  // Maps -1..1 to 0..width, and turns y over so that +1 is row 0. With a width of 640, a centred
  // point gives 320. Points beyond the edges are returned as they come, without clamping.
  return std::array<int32_t, 2>{core::saturating_i32(std::round(static_cast<double>(w * (c[0] / c[3] + 1) * 0.5f))),
                                core::saturating_i32(std::round(static_cast<double>(h * (1 - c[1] / c[3]) * 0.5f)))};
}

// Lists doors cell by cell, in the order north, south, west, east. A door recorded on both of its
// cells gives two records, and locked or open doors are listed too. A level outside the grid gives
// an empty list.
std::vector<DoorRecord> door_list(const Dgn& grid, int32_t y) {
  std::vector<DoorRecord> out;
  if (y < 0 || static_cast<uint32_t>(y) >= grid.size_y) return out;
  for (uint32_t z = 0; z < grid.size_z; ++z) {
    for (uint32_t x = 0; x < grid.size_x; ++x) {
      const DgnCell* c = grid.cell_at(static_cast<int32_t>(x), y, static_cast<int32_t>(z));
      if (!c) continue;
      const float fx = static_cast<float>(x), fz = static_cast<float>(z);
      const int32_t ix = static_cast<int32_t>(x), iz = static_cast<int32_t>(z);
      if (c->north_door != -1)
        out.push_back({ix,
                       iz,
                       DoorSide::North,
                       c->north_door_lock,
                       {fx - 0.5f, fz + 0.5f, fx + 0.5f, fz + 0.5f},
                       {fx, fz + 0.5f}});
      if (c->south_door != -1)
        out.push_back({ix,
                       iz,
                       DoorSide::South,
                       c->south_door_lock,
                       {fx - 0.5f, fz - 0.5f, fx + 0.5f, fz - 0.5f},
                       {fx, fz - 0.5f}});
      if (c->west_door != -1)
        out.push_back(
            {ix, iz, DoorSide::West, c->west_door_lock, {fx - 0.5f, fz - 0.5f, fx - 0.5f, fz + 0.5f}, {fx - 0.5f, fz}});
      if (c->east_door != -1)
        out.push_back(
            {ix, iz, DoorSide::East, c->east_door_lock, {fx + 0.5f, fz - 0.5f, fx + 0.5f, fz + 0.5f}, {fx + 0.5f, fz}});
    }
  }
  return out;
}

namespace {

// The flag bytes of the cells around the characters: a box of cells,
// clamped to the grid widened by two, so far positions never size it.
class FlagGrid {
 public:
  // Both bounds are inclusive, hence the + 1 for each axis.
  FlagGrid(std::array<int64_t, 3> lo, std::array<int64_t, 3> hi) : m_lo(lo), m_hi(hi) {
    uint64_t n = 1;
    for (std::size_t i = 0; i < 3; ++i) n *= static_cast<uint64_t>(hi[i] - lo[i] + 1);
    m_bytes.assign(n, 0);
  }
  // Gives null outside the box, which get turns into 0, so a neighbour beyond the box holds no
  // door open. x varies fastest, then y, then z.
  uint8_t* at(int64_t x, int64_t y, int64_t z) {
    const std::array<int64_t, 3> p{x, y, z};
    for (std::size_t i = 0; i < 3; ++i)
      if (p[i] < m_lo[i] || p[i] > m_hi[i]) return nullptr;
    const uint64_t sx = static_cast<uint64_t>(m_hi[0] - m_lo[0] + 1), sy = static_cast<uint64_t>(m_hi[1] - m_lo[1] + 1);
    return &m_bytes[static_cast<uint64_t>(x - m_lo[0]) +
                    sx * (static_cast<uint64_t>(y - m_lo[1]) + sy * static_cast<uint64_t>(z - m_lo[2]))];
  }
  uint8_t get(int64_t x, int64_t y, int64_t z) {
    const uint8_t* b = at(x, y, z);
    return b ? *b : 0;
  }

 private:
  std::array<int64_t, 3> m_lo, m_hi;
  std::vector<uint8_t> m_bytes;
};

}  // namespace

// Works in two steps: the characters' positions are first turned into flag bits on their cells,
// and then the cells around them open or close their doors by those bits. Nothing happens when a
// lies outside the grid. If several doors change in one call, the result names the last one opened
// and the last one closed.
DoorChange update_doors(Dgn& grid, std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c, bool use_b,
                        bool use_c) {
  DoorChange change;
  const auto cell_of = [](const std::array<float, 3>& p) {
    return std::array<int32_t, 3>{round_cell(p[0] / 2), round_cell(p[1] / 2), round_cell(p[2] / 2)};
  };
  const std::array<std::array<int32_t, 3>, 3> cells{cell_of(a), cell_of(b), cell_of(c)};
  if (!grid.cell_at(cells[0][0], cells[0][1], cells[0][2])) return change;
  const std::array<int64_t, 3> size{grid.size_x, grid.size_y, grid.size_z};
  std::array<int64_t, 3> lo{}, hi{};
  for (std::size_t i = 0; i < 3; ++i) {
    int64_t mn = cells[0][i], mx = cells[0][i];
    for (const auto& cl : cells) {
      mn = std::min<int64_t>(mn, cl[i]);
      mx = std::max<int64_t>(mx, cl[i]);
    }
    // Widened by two, then clamped to the grid widened by two: every cell the
    // rules below read lies inside both.
    lo[i] = std::max<int64_t>(mn - 2, -2);
    hi[i] = std::min<int64_t>(mx + 2, size[i] + 1);
  }
  FlagGrid flags(lo, hi);
  const std::array<const std::array<float, 3>*, 3> pos{&a, &b, &c};
  const std::array<bool, 3> taken{true, use_b, use_c};
  for (std::size_t k = 0; k < 3; ++k) {
    if (!taken[k]) continue;
    const auto& cl = cells[k];
    const DgnCell* cell = grid.cell_at(cl[0], cl[1], cl[2]);
    if (!cell) continue;
    // Never null here: a cell inside the grid that belongs to one of the three positions lies
    // within lo and hi.
    uint8_t* f = flags.at(cl[0], cl[1], cl[2]);
    const float px = (*pos[k])[0], pz = (*pos[k])[2];
    const float x2 = static_cast<float>(2 * int64_t{cl[0]}), z2 = static_cast<float>(2 * int64_t{cl[2]});
    // v is the distance to the side in field units. Opening needs less than 0.4 but holding allows
    // up to 0.6, so a character standing near one of the limits does not make the door flap.
    // Absent and locked doors set no bits.
    const auto mark = [&](int32_t door, int32_t lock, float v, uint8_t near_bit, uint8_t hold_bit) {
      if (door == -1 || lock != 0) return;
      if (v < 0.4f) *f |= near_bit;
      if (v <= 0.6f) *f |= hold_bit;
    };
    // A cell is 2 units wide, so its sides lie 1 from the centre. For cell z = 3 the north side is
    // at 7, and a character at 6.7 is 0.3 away and sets both bits.
    mark(cell->north_door, cell->north_door_lock, z2 + 1 - pz, 0x01, 0x10);
    mark(cell->west_door, cell->west_door_lock, px - (x2 - 1), 0x02, 0x20);
    mark(cell->south_door, cell->south_door_lock, pz - (z2 - 1), 0x04, 0x40);
    mark(cell->east_door, cell->east_door_lock, x2 + 1 - px, 0x08, 0x80);
  }
  const auto clamp_axis = [&](std::size_t i, int64_t& from, int64_t& to) {
    // One cell is left off each end of the box, so the neighbour flags read while closing still
    // lie inside it.
    from = std::max<int64_t>(lo[i] + 1, 0);
    to = std::min<int64_t>(hi[i] - 1, size[i] - 1);
  };
  int64_t x0, x1, y0, y1, z0, z1;
  clamp_axis(0, x0, x1);
  clamp_axis(1, y0, y1);
  clamp_axis(2, z0, z1);
  for (int64_t z = z0; z <= z1; ++z) {
    for (int64_t y = y0; y <= y1; ++y) {
      for (int64_t x = x0; x <= x1; ++x) {
        const int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y), iz = static_cast<int32_t>(z);
        DgnCell* cell = grid.cell_at(ix, iy, iz);
        if (!cell) continue;
        const uint8_t f = flags.get(x, y, z);
        DgnCell* north = grid.cell_at(ix, iy, iz + 1);
        DgnCell* west = x > 0 ? grid.cell_at(ix - 1, iy, iz) : nullptr;
        DgnCell* south = z > 0 ? grid.cell_at(ix, iy, iz - 1) : nullptr;
        DgnCell* east = grid.cell_at(ix + 1, iy, iz);
        // Opening, north, west, south, east.
        const auto open = [&](float& angle, int32_t door, uint8_t bit, DgnCell* beyond, float DgnCell::*facing) {
          // The angle test also stops the cell beyond from opening the same door again, since its
          // face already holds the negative angle by the time it is visited.
          if (door == -1 || angle != 0 || !(f & bit)) return;
          angle = kDoorOpenAngle;
          if (beyond) beyond->*facing = -kDoorOpenAngle;
          change.opened = true;
          change.opened_door = door;
        };
        open(cell->north_door_angle, cell->north_door, 0x01, north, &DgnCell::south_door_angle);
        open(cell->west_door_angle, cell->west_door, 0x02, west, &DgnCell::east_door_angle);
        open(cell->south_door_angle, cell->south_door, 0x04, south, &DgnCell::north_door_angle);
        open(cell->east_door_angle, cell->east_door, 0x08, east, &DgnCell::west_door_angle);
        const auto close = [&](float& angle, int32_t door, uint8_t hold, int64_t nx, int64_t nz, uint8_t other_hold,
                               DgnCell* beyond, float DgnCell::*facing) {
          // A door stays open while either of its two cells holds it. Since being near enough to
          // open implies holding, a door opened just above is not closed again in the same call.
          if ((f & hold) || angle == 0 || (flags.get(nx, y, nz) & other_hold)) return;
          angle = 0;
          if (beyond) beyond->*facing = 0;
          change.closed = true;
          change.closed_door = door;
        };
        close(cell->north_door_angle, cell->north_door, 0x10, x, z + 1, 0x40, north, &DgnCell::south_door_angle);
        close(cell->west_door_angle, cell->west_door, 0x20, x - 1, z, 0x80, west, &DgnCell::east_door_angle);
        close(cell->south_door_angle, cell->south_door, 0x40, x, z - 1, 0x10, south, &DgnCell::north_door_angle);
        close(cell->east_door_angle, cell->east_door, 0x80, x + 1, z, 0x20, east, &DgnCell::west_door_angle);
      }
    }
  }
  return change;
}

}  // namespace dungeon::field
