// The random field generator: parameters, attempts, carving, room
// arrangements and the finishing passes.
#include "dungeon/generator.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace dungeon::generator {
namespace {

// Carves one level of a random dungeon and gives it walls, doors, floors, stairs and an exit.
// generate_field checks its parameters and runs attempts, each on a fresh grid, until
// FieldGenerator::arrange accepts one. While carving, a cell's floor field holds a region number,
// -1 for rock or -2 for reserved rock; region_walls turns the borders between regions into walls,
// and floor_textures then replaces the numbers, so the passes depend on their order. All choices
// come from one random stream that runs on through the attempts: an added, dropped or moved draw
// changes everything after it for the same seed.
constexpr const char* kFormat = "DrawFieldGenerator";

// Direction codes: 0 north (z + 1), 1 west (x - 1), 2 south (z - 1), 3 east (x + 1).
constexpr int32_t kDx[4] = {0, -1, 0, 1};
constexpr int32_t kDz[4] = {1, 0, -1, 0};
// Opposite directions differ in bit 1, so d ^ 2 gives the side that faces d from the neighbour: 0
// and 2 swap, and so do 1 and 3. Renumbering would break that.
constexpr int kNorth = 0, kWest = 1, kSouth = 2, kEast = 3;

// wall, door and lock return references, so the passes can read and write a side by its direction
// number. A value other than 0 to 2 selects east.
int32_t& wall(DgnCell& c, int d) {
  switch (d) {
    case kNorth: return c.north_wall;
    case kWest: return c.west_wall;
    case kSouth: return c.south_wall;
    default: return c.east_wall;
  }
}
int32_t& door(DgnCell& c, int d) {
  switch (d) {
    case kNorth: return c.north_door;
    case kWest: return c.west_door;
    case kSouth: return c.south_door;
    default: return c.east_door;
  }
}
int32_t& lock(DgnCell& c, int d) {
  switch (d) {
    case kNorth: return c.north_door_lock;
    case kWest: return c.west_door_lock;
    case kSouth: return c.south_door_lock;
    default: return c.east_door_lock;
  }
}

// min(a, b) + r mod (|a - b| + 1), in the wrapping 32-bit arithmetic of the generator.
int32_t from(uint32_t r, int32_t a, int32_t b) {
  // The bounds may come in either order and both are included: r = 7 with bounds 4 and 2 has span
  // 2 and gives 2 + 7 mod 3 = 3. The unsigned subtraction cannot overflow.
  const uint32_t span = a >= b ? static_cast<uint32_t>(a) - static_cast<uint32_t>(b)
                               : static_cast<uint32_t>(b) - static_cast<uint32_t>(a);
  // The full 32-bit span wraps the modulus to 0; r is then used whole, which avoids a modulo by
  // zero.
  const uint32_t modulus = span + 1;
  return std::min(a, b) + static_cast<int32_t>(modulus == 0 ? r : r % modulus);
}

// Inclusive cell bounds. carve_one makes both sides 3, 5 or 7 cells long, so there is an exact
// middle cell.
struct Room {
  int32_t x_lo, x_hi, z_lo, z_hi;
  int d;  // the direction it was carved in
};

// A pool of directions taken at random, each once.
struct DirectionPool {
  std::array<int, 4> items{0, 1, 2, 3};
  // The first length items are the directions left; what lies behind them is stale.
  uint32_t length = 4;
};

// One attempt at one level. The grid, the flags and the random stream belong to the caller and are
// held by reference; the region and room counters start at zero with each object.
class FieldGenerator {
 public:
  FieldGenerator(Dgn& grid, std::span<uint8_t> flags, core::Mt19937& rng, int32_t room_limit, int32_t floor,
                 int32_t width, int32_t height, FieldTrace* trace)
      : m_grid(grid),
        m_flags(flags),
        m_rng(rng),
        m_room_limit(room_limit),
        m_floor(floor),
        m_width(width),
        m_height(height),
        m_trace(trace) {}

  bool arrange(int32_t lock_percent);

 private:
  uint32_t draw() { return m_rng.next_u32(); }
  int32_t pick(int32_t a, int32_t b) {
    const uint32_t r = draw();
    return from(r, a, b);
  }
  // Moves the later items down, so the rest keep their order: a draw of 5 from 0, 1, 2, 3 takes
  // item 1 and leaves 0, 2, 3. The pool must not be empty, or the modulo divides by zero.
  int take(DirectionPool& pool) {
    const uint32_t i = draw() % pool.length;
    const int d = pool.items[i];
    for (uint32_t k = i + 1; k < pool.length; ++k) pool.items[k - 1] = pool.items[k];
    --pool.length;
    return d;
  }

  DgnCell* cell(int32_t x, int32_t z) { return m_grid.cell_at(x, m_floor, z); }
  DgnCell* below(int32_t x, int32_t z) { return m_grid.cell_at(x, m_floor - 1, z); }
  bool exists(int32_t x, int32_t z) const { return x >= 0 && z >= 0 && x < m_width && z < m_height; }
  // Reserved cells, with floor -2, count as open until clear_reserved_rock has run.
  bool open(int32_t x, int32_t z) {
    DgnCell* c = cell(x, z);
    return c && c->floor != -1;
  }
  int32_t region_at(int32_t x, int32_t z) {
    DgnCell* c = cell(x, z);
    return c ? c->floor : -1;
  }
  void set_floor(int32_t x, int32_t z, int32_t v) {
    if (DgnCell* c = cell(x, z)) c->floor = v;
  }
  // Bounds are inclusive and a reversed range fills nothing. Earlier region numbers are
  // overwritten, which is how the arrangements cut a part out of a room.
  void fill(int32_t xa, int32_t xb, int32_t za, int32_t zb, int32_t v) {
    for (int32_t z = za; z <= zb; ++z)
      for (int32_t x = xa; x <= xb; ++x) set_floor(x, z, v);
  }
  void flag_or(int32_t x, int32_t z, uint8_t v) {
    if (exists(x, z)) m_flags[static_cast<std::size_t>(x) + static_cast<std::size_t>(z) * m_width] |= v;
  }
  void flag_and(int32_t x, int32_t z, uint8_t v) {
    if (exists(x, z)) m_flags[static_cast<std::size_t>(x) + static_cast<std::size_t>(z) * m_width] &= v;
  }
  // Unlike flag_or and flag_and this does no bounds check, so the caller has to pass a cell of the
  // field.
  uint8_t flag(int32_t x, int32_t z) const {
    return m_flags[static_cast<std::size_t>(x) + static_cast<std::size_t>(z) * m_width];
  }
  bool plain_open(DgnCell& c, int d) { return wall(c, d) == -1 && door(c, d) == -1; }

  // Writes both faces of the side, so the two cells agree. Wall -1 means that no wall is there,
  // and door 0 that a door is; thin_doors may take the door away later and leave the way open.
  void open_passage(int32_t x, int32_t z, int d) {
    if (DgnCell* c = cell(x, z)) {
      wall(*c, d) = -1;
      door(*c, d) = 0;
    }
    if (DgnCell* n = cell(x + kDx[d], z + kDz[d])) {
      wall(*n, d ^ 2) = -1;
      door(*n, d ^ 2) = 0;
    }
  }
  // Uses two draws, x before z, even when the range holds a single cell.
  void mark_random_cell(int32_t xa, int32_t xb, int32_t za, int32_t zb) {
    const int32_t x = pick(xa, xb);
    const int32_t z = pick(za, zb);
    flag_or(x, z, 0x01);
  }

  // Carving.
  void carve(int32_t x, int32_t z, int d);
  std::optional<Room> carve_one(int32_t x, int32_t z, int d);
  void blocked_edge(int32_t x, int32_t z, int d);
  void arrange_room(const Room& room);
  void ring_room(const Room& r);
  void four_quadrant_cross(const Room& r);
  void row_split(const Room& r);
  void column_split(const Room& r);
  void quadrant_room(int32_t x0, int32_t x1, int32_t z0, int32_t z1);
  void winding_walls(int32_t x0, int32_t x1, int32_t z0, int32_t z1);
  void four_rooms(int32_t x0, int32_t x1, int32_t z0, int32_t z1);
  void split_east_half(int32_t x0, int32_t x1, int32_t z0, int32_t z1);
  void split_west_half(int32_t x0, int32_t x1, int32_t z0, int32_t z1);
  void split_north_half(int32_t x0, int32_t x1, int32_t z0, int32_t z1);
  void split_south_half(int32_t x0, int32_t x1, int32_t z0, int32_t z1);

  // Finishing passes.
  void clear_reserved_rock();
  std::optional<int> dead_end_side(int32_t x, int32_t z);
  void dead_ends();
  void annex_rooms();
  void region_walls();
  void rock_to_rock();
  void floor_textures();
  void three_walled_cells();
  void thin_doors();
  void special_rooms();
  void door_locks(int32_t lock_percent);
  void start_stairs(int32_t x0, int32_t z0);
  bool exit_hole();
  void clear_flags();

 public:
  int32_t room_count() const { return m_room_count; }

 private:
  Dgn& m_grid;
  std::span<uint8_t> m_flags;
  core::Mt19937& m_rng;
  // The last region number handed out. The start room takes 1.
  int32_t m_region_counter = 0;
  // Counts the rooms an arrangement makes, so one carved block adds from 1 to 4. carve_one checks
  // the limit before carving, so carving can pass it by up to three: 9 of 10 may become 13.
  // annex_rooms adds more without checking.
  int32_t m_room_count = 0;
  int32_t m_room_limit;
  int32_t m_floor;
  int32_t m_width, m_height;
  FieldTrace* m_trace;
};

// ---------------------------------------------------------------------------
// Carving

std::optional<Room> FieldGenerator::carve_one(int32_t x, int32_t z, int d) {
  // Refused before any draw, so a full field does not advance the random stream from here.
  if (m_room_count >= m_room_limit) return std::nullopt;
  // Separate statements fix the order of the two draws, which C++ leaves open among the arguments
  // of one call.
  const uint32_t r1 = draw();
  const uint32_t r2 = draw();
  // h is half the width, 1 to 3, and len is 2, 4 or 6. From (10, 5) going north with h = 2 and len
  // = 6 the block spans x 8 to 12 and z 6 to 12, which is 5 by 7 cells.
  const int32_t h = static_cast<int32_t>(r1 % 3) + 1;
  const int32_t len = static_cast<int32_t>(r2 % 3) * 2 + 2;
  Room room{0, 0, 0, 0, d};
  switch (d) {
    case kNorth: room = {x - h, x + h, z + 1, z + len + 1, d}; break;
    case kSouth: room = {x - h, x + h, z - 1 - len, z - 1, d}; break;
    case kWest: room = {x - 1 - len, x - 1, z - h, z + h, d}; break;
    default: room = {x + 1, x + len + 1, z - h, z + h, d}; break;
  }
  // Keeps the outermost ring of cells uncarved.
  if (room.x_lo < 1 || room.z_lo < 1 || room.x_hi > m_width - 2 || room.z_hi > m_height - 2) return std::nullopt;
  // A single used or reserved cell in the block is enough to refuse it. The way ahead may then
  // still be joined to what is already there.
  for (int32_t rz = room.z_lo; rz <= room.z_hi; ++rz)
    for (int32_t rx = room.x_lo; rx <= room.x_hi; ++rx)
      if (DgnCell* c = cell(rx, rz); c && c->floor != -1) {
        blocked_edge(x, z, d);
        return std::nullopt;
      }
  open_passage(x, z, d);
  ++m_region_counter;
  fill(room.x_lo, room.x_hi, room.z_lo, room.z_hi, m_region_counter);
  if (m_trace) m_trace->carved.push_back({room.x_lo, room.x_hi, room.z_lo, room.z_hi});
  // Runs after the fill, because the arrangements write their own region numbers or rock over
  // parts of the block.
  arrange_room(room);
  return room;
}

// Joins two carved areas by a passage, on one draw in two, when the cell straight ahead is already
// in use. The cells on either side must exist and have no door facing the same way, which keeps
// doors from standing side by side. No draw is made when these tests fail.
void FieldGenerator::blocked_edge(int32_t x, int32_t z, int d) {
  if (region_at(x + kDx[d], z + kDz[d]) == -1) return;
  const bool across_x = d == kNorth || d == kSouth;
  const int32_t s1x = across_x ? x - 1 : x, s1z = across_x ? z : z - 1;
  const int32_t s2x = across_x ? x + 1 : x, s2z = across_x ? z : z + 1;
  DgnCell* s1 = cell(s1x, s1z);
  DgnCell* s2 = cell(s2x, s2z);
  if (!s1 || !s2 || door(*s1, d) != -1 || door(*s2, d) != -1) return;
  if (draw() & 1) open_passage(x, z, d);
}

// Depth-first like a recursion: each room's subtree is finished before its
// next direction is drawn, but on an explicit stack, so no chain of rooms can
// exhaust the native stack.
void FieldGenerator::carve(int32_t x, int32_t z, int d) {
  struct Frame {
    Room room;
    DirectionPool pool;
  };
  auto first = carve_one(x, z, d);
  if (!first) return;
  std::vector<Frame> stack;
  stack.push_back({*first, {}});
  while (!stack.empty()) {
    // This reference must not be used after the push_back below, which can move the frames.
    Frame& top = stack.back();
    if (top.pool.length == 0) {
      stack.pop_back();
      continue;
    }
    const int t = take(top.pool);
    const Room r = top.room;
    // The way back into the parent room is skipped. Its take has used a draw, but no size is drawn
    // for it.
    if (t == (r.d ^ 2)) continue;
    // Children start from the middle of a side; the odd side lengths make that exact.
    const int32_t xm = (r.x_lo + r.x_hi) / 2, zm = (r.z_lo + r.z_hi) / 2;
    int32_t cx = 0, cz = 0;
    switch (t) {
      case kNorth: cx = xm, cz = r.z_hi; break;
      case kWest: cx = r.x_lo, cz = zm; break;
      case kSouth: cx = xm, cz = r.z_lo; break;
      default: cx = r.x_hi, cz = zm; break;
    }
    if (auto child = carve_one(cx, cz, t)) stack.push_back({*child, {}});
  }
}

// Chooses the inside of a freshly filled block by its size and, for the larger ones, by random
// draws. Each branch adds the number of rooms it makes to m_room_count.
void FieldGenerator::arrange_room(const Room& r) {
  const int32_t sx = r.x_hi - r.x_lo + 1, sz = r.z_hi - r.z_lo + 1;
  const int32_t xm = (r.x_lo + r.x_hi) / 2, zm = (r.z_lo + r.z_hi) / 2;
  if (sx == 3 && sz == 3) {
    // Bit 0x40 marks the middle of a 3 by 3 room, from which special_rooms later finds the room.
    flag_or(xm, zm, 0x41);
    m_room_count += 1;
    return;
  }
  if (sx == 3 || sz == 3) {
    // Leaves a plus shape, the middle row and the middle column. The corners become -2, which
    // still keeps other blocks from being carved there and turns into rock afterwards.
    for (int32_t z = r.z_lo; z <= r.z_hi; ++z)
      for (int32_t x = r.x_lo; x <= r.x_hi; ++x)
        if (x != xm && z != zm) set_floor(x, z, -2);
    flag_or(xm, zm, 0x06);
    m_room_count += 1;
    return;
  }
  // The draw is made for 7 by 7 blocks alone, since the size tests come first; a third of them get
  // the cross.
  if (sx == 7 && sz == 7 && draw() % 3 == 0) {
    four_quadrant_cross(r);
    return;
  }
  const uint32_t k = draw() & 3;
  auto coin_toss = [&] {
    if (draw() & 1)
      winding_walls(r.x_lo, r.x_hi, r.z_lo, r.z_hi);
    else
      quadrant_room(r.x_lo, r.x_hi, r.z_lo, r.z_hi);
  };
  // A corridor through the middle follows the direction of carving and needs 7 cells across it, to
  // leave 3 on either side. Narrower blocks take a coin toss instead.
  if (k == 0 || k == 1) {
    if (r.d == kWest || r.d == kEast) {
      if (sz == 7)
        row_split(r);
      else
        coin_toss();
    } else {
      if (sx == 7)
        column_split(r);
      else
        coin_toss();
    }
  } else if (k == 3) {
    const bool odd = draw() & 1;
    if (sx <= sz) {
      if (odd)
        split_west_half(r.x_lo, r.x_hi, r.z_lo, r.z_hi);
      else
        split_east_half(r.x_lo, r.x_hi, r.z_lo, r.z_hi);
    } else {
      if (odd)
        split_south_half(r.x_lo, r.x_hi, r.z_lo, r.z_hi);
      else
        split_north_half(r.x_lo, r.x_hi, r.z_lo, r.z_hi);
    }
  } else {
    // Here k is 2 and both sides are 5 or 7, so the two tests cover all sizes that get this far.
    if (sx == 5 || (sx == 7 && sz == 5))
      ring_room(r);
    else if (sx == 7 && sz == 7)
      four_rooms(r.x_lo, r.x_hi, r.z_lo, r.z_hi);
  }
}

// Puts a room inside the block and leaves a corridor one cell wide around it: a 5 by 5 block holds
// a 3 by 3 room. The corridor keeps the block's own region number.
void FieldGenerator::ring_room(const Room& r) {
  ++m_region_counter;
  fill(r.x_lo + 1, r.x_hi - 1, r.z_lo + 1, r.z_hi - 1, m_region_counter);
  // One to four doors, and the pool gives each of them a different side.
  const uint32_t doors = (draw() & 3) + 1;
  DirectionPool pool;
  for (uint32_t n = 0; n < doors; ++n) {
    const int s = take(pool);
    const uint32_t p = draw();
    switch (s) {
      // The passage starts in the corridor and points inwards, so direction north belongs to the
      // southern edge. Staying 2 away from the block's ends avoids the inner room's corners; for x
      // 8 to 12 only 10 is left.
      case kNorth: open_passage(from(p, r.x_lo + 2, r.x_hi - 2), r.z_lo, kNorth); break;
      case kSouth: open_passage(from(p, r.x_lo + 2, r.x_hi - 2), r.z_hi, kSouth); break;
      case kEast: open_passage(r.x_lo, from(p, r.z_lo + 2, r.z_hi - 2), kEast); break;
      default: open_passage(r.x_hi, from(p, r.z_lo + 2, r.z_hi - 2), kWest); break;
    }
  }
  if (r.z_lo + 2 <= r.z_hi - 2 && r.x_lo + 2 <= r.x_hi - 2)
    for (int32_t z = r.z_lo + 2; z <= r.z_hi - 2; ++z)
      for (int32_t x = r.x_lo + 2; x <= r.x_hi - 2; ++x) {
        // One draw per cell inside the inner room's rim: a third get 0x07, a third get 0x01 and a
        // third get nothing.
        const uint32_t v = draw() % 3;
        if (v == 0) flag_or(x, z, 0x07);
        if (v == 1) flag_or(x, z, 0x01);
      }
  if (draw() & 1) flag_or(r.x_lo, r.z_lo, 0x06);
  if (draw() & 1) flag_or(r.x_hi, r.z_lo, 0x06);
  if (draw() & 1) flag_or(r.x_lo, r.z_hi, 0x06);
  if (draw() & 1) flag_or(r.x_hi, r.z_hi, 0x06);
  m_room_count += 1;
}

// Cuts a 7 by 7 block into four 3 by 3 corners with a cross-shaped corridor. The corners keep one
// shared region number, but the cross lies between them, so they end up walled apart.
void FieldGenerator::four_quadrant_cross(const Room& r) {
  const int32_t xm = (r.x_lo + r.x_hi) / 2, zm = (r.z_lo + r.z_hi) / 2;
  const int32_t c = ++m_region_counter;
  fill(xm, xm, r.z_lo, r.z_hi, c);
  fill(r.x_lo, r.x_hi, zm, zm, c);
  // South-west, north-west, south-east, north-east.
  constexpr bool kWestQuadrant[4] = {true, true, false, false};
  constexpr bool kSouthQuadrant[4] = {true, false, true, false};
  for (int q = 0; q < 4; ++q) {
    const uint32_t door_kind = draw();
    const uint32_t p = draw();
    const bool west = kWestQuadrant[q], south = kSouthQuadrant[q];
    // Picks which arm of the cross the corner opens to. For bounds 0 to 6 the middle is 3 and a
    // western corner has the range 1 to 1, so the passage meets the middle of the corner's side.
    if (door_kind & 1) {
      const int32_t a = west ? from(p, r.x_lo + 1, xm - 2) : from(p, xm + 2, r.x_hi - 1);
      open_passage(a, zm, south ? kSouth : kNorth);
    } else {
      const int32_t a = south ? from(p, r.z_lo + 1, zm - 2) : from(p, zm + 2, r.z_hi - 1);
      open_passage(xm, a, west ? kWest : kEast);
    }
  }
  mark_random_cell(r.x_lo + 1, xm - 2, r.z_lo + 1, zm - 2);
  mark_random_cell(xm + 2, r.x_hi - 1, r.z_lo + 1, zm - 2);
  mark_random_cell(r.x_lo + 1, xm - 2, zm + 2, r.z_hi - 1);
  mark_random_cell(xm + 2, r.x_hi - 1, zm + 2, r.z_hi - 1);
  flag_or(xm, zm, 0x06);
  m_room_count += 4;
}

// Runs a corridor along the middle row with rooms north and south of it. The block has to be 7
// cells deep; it is 5 or 7 wide.
void FieldGenerator::row_split(const Room& r) {
  const int32_t sx = r.x_hi - r.x_lo + 1;
  const int32_t xm = (r.x_lo + r.x_hi) / 2, zm = (r.z_lo + r.z_hi) / 2;
  ++m_region_counter;
  fill(r.x_lo, r.x_hi, zm, zm, m_region_counter);
  if (sx == 5) {
    const uint32_t q = draw();
    open_passage(from(q, r.x_lo + 1, r.x_hi - 1), zm, kNorth);
    open_passage(pick(r.x_lo + 1, r.x_hi - 1), zm, kSouth);
    for (int32_t x = r.x_lo + 1; x <= r.x_hi - 1; ++x) {
      // The middle row of each 3-deep room: for z from 0 to 6 these are rows 1 and 5.
      flag_or(x, (zm - 1 + r.z_lo) / 2, 0x01);
      flag_or(x, (zm + 1 + r.z_hi) / 2, 0x01);
    }
    m_room_count += 2;
    return;
  }
  // The last column of the western room, one left of the middle or the middle itself. For x from 0
  // to 6 the rooms are 3 and 4 or 4 and 3 cells wide.
  const int32_t split_l = xm + static_cast<int32_t>(draw() & 1) - 1;
  // A new number for the western room is enough to separate the two, as the eastern one keeps the
  // number of the block.
  ++m_region_counter;
  fill(r.x_lo, split_l, r.z_lo, zm - 1, m_region_counter);
  open_passage(pick(r.x_lo + 1, split_l - 1), zm, kSouth);
  // Starting 2 past the split keeps the passage off the first column of the eastern room, as
  // split_l - 1 keeps the other off the last column of the western one.
  open_passage(pick(split_l + 2, r.x_hi - 1), zm, kSouth);
  for (int32_t m = r.x_lo + 1; m <= r.x_hi - 1; ++m) {
    // The skip comes before the draw, so the split column uses none.
    if (m == split_l) continue;
    if ((draw() & 1) == 0) flag_or(m, (r.z_lo + zm - 1) / 2, 0x01);
  }
  const int32_t split_q = xm + static_cast<int32_t>(draw() & 1) - 1;
  ++m_region_counter;
  fill(r.x_lo, split_q, zm + 1, r.z_hi, m_region_counter);
  open_passage(pick(r.x_lo + 1, split_q - 1), zm, kNorth);
  open_passage(pick(split_q + 2, r.x_hi - 1), zm, kNorth);
  for (int32_t m = r.x_lo + 1; m <= r.x_hi - 1; ++m)
    if (m != split_q) flag_or(m, (r.z_hi + zm + 1) / 2, 0x01);
  m_room_count += 4;
}

// row_split turned by a quarter: the corridor follows the middle column, and the block has to be 7
// cells wide.
void FieldGenerator::column_split(const Room& r) {
  const int32_t sz = r.z_hi - r.z_lo + 1;
  const int32_t xm = (r.x_lo + r.x_hi) / 2, zm = (r.z_lo + r.z_hi) / 2;
  ++m_region_counter;
  fill(xm, xm, r.z_lo, r.z_hi, m_region_counter);
  // One draw serves both sizes: it places the western passage in a 5-deep block, or the split in a
  // 7-deep one.
  const uint32_t q = draw();
  if (sz == 5) {
    open_passage(xm, from(q, r.z_lo + 1, r.z_hi - 1), kWest);
    open_passage(xm, pick(r.z_lo + 1, r.z_hi - 1), kEast);
    for (int32_t z = r.z_lo + 1; z <= r.z_hi - 1; ++z) {
      flag_or((r.x_lo + xm - 1) / 2, z, 0x01);
      flag_or((xm + 1 + r.x_hi) / 2, z, 0x01);
    }
    m_room_count += 2;
    return;
  }
  const int32_t split_l = zm + static_cast<int32_t>(q & 1) - 1;
  ++m_region_counter;
  fill(r.x_lo, xm - 1, r.z_lo, split_l, m_region_counter);
  open_passage(xm, pick(r.z_lo + 1, split_l - 1), kWest);
  open_passage(xm, pick(split_l + 2, r.z_hi - 1), kWest);
  // The marking differs from row_split: on the west side just the southern room is marked, by a
  // draw per cell, and on the east side just the northern one, without draws.
  for (int32_t z = r.z_lo + 1; z <= split_l - 1; ++z)
    if ((draw() & 1) == 0) flag_or((r.x_lo + xm - 1) / 2, z, 0x01);
  const int32_t split_r = zm + static_cast<int32_t>(draw() & 1) - 1;
  ++m_region_counter;
  fill(xm + 1, r.x_hi, r.z_lo, split_r, m_region_counter);
  open_passage(xm, pick(r.z_lo + 1, split_r - 1), kEast);
  open_passage(xm, pick(split_r + 2, r.z_hi - 1), kEast);
  for (int32_t z = split_r + 1; z <= r.z_hi - 1; ++z) flag_or((r.x_hi + xm + 1) / 2, z, 0x01);
  m_room_count += 4;
}

// Walls off one corner of the block as a room of its own and leaves an L around it. q selects
// south-west, north-west, north-east or south-east. For x from 0 to 6 the room spans 4 cells, 0 to
// 3 or 3 to 6, and for 0 to 4 it spans 3.
void FieldGenerator::quadrant_room(int32_t x0, int32_t x1, int32_t z0, int32_t z1) {
  const uint32_t q = draw() & 3;
  const int32_t x_low_hi = (x0 + x1 + 1) / 2, x_high_lo = (x0 + x1) / 2;
  const int32_t z_low_hi = (z0 + z1 + 1) / 2, z_high_lo = (z0 + z1) / 2;
  const bool east = q == 2 || q == 3, north = q == 1 || q == 2;
  const int32_t qx0 = east ? x_high_lo : x0, qx1 = east ? x1 : x_low_hi;
  const int32_t qz0 = north ? z_high_lo : z0, qz1 = north ? z1 : z_low_hi;
  ++m_region_counter;
  fill(qx0, qx1, qz0, qz1, m_region_counter);
  const uint32_t g = draw();
  const uint32_t t = draw();
  // The passage goes through one of the two sides that face the L, since the other two lie on the
  // edge of the block. The + 1 and - 1 keep it off the corners.
  if (g & 1) {
    const int32_t z = from(t, qz0 + 1, qz1 - 1);
    if (east)
      open_passage(qx0, z, kWest);
    else
      open_passage(qx1, z, kEast);
  } else {
    const int32_t x = from(t, qx0 + 1, qx1 - 1);
    if (q == 0 || q == 3)
      open_passage(x, qz1, kNorth);
    else
      open_passage(x, qz0, kSouth);
  }
  const uint32_t u = draw();
  const uint32_t v = draw();
  flag_or(from(u, qx0 + 1, qx1 - 1), from(v, qz0 + 1, qz1 - 1), 0x07);
  m_room_count += 2;
}

// Turns cells back into rock so that a winding S-shaped path is left. h picks whether the two
// inner rock lines run along z or x, and a picks the mirror image.
void FieldGenerator::winding_walls(int32_t x0, int32_t x1, int32_t z0, int32_t z1) {
  const int32_t xm = (x0 + x1) / 2, zm = (z0 + z1) / 2;
  const bool h = draw() & 1;
  const bool a = draw() & 1;
  auto rock = [&](int32_t x, int32_t z) {
    // This is plain rock, not the reserved -2, so a later block may be carved over these cells.
    // The trace notes them for that reason apart from the carved block.
    set_floor(x, z, -1);
    if (m_trace) m_trace->freed.emplace_back(x, z);
  };
  auto rock_column = [&](int32_t x, int32_t za, int32_t zb) {
    for (int32_t z = za; z <= zb; ++z) rock(x, z);
  };
  auto rock_row = [&](int32_t z, int32_t xa, int32_t xb) {
    for (int32_t x = xa; x <= xb; ++x) rock(x, z);
  };
  // For a block from 0 to 4 this clears x = 3 for z 0 to 3, x = 1 for z 1 to 4, and the corners at
  // (0, 4) and (4, 0); the path climbs from (0, 3) round to (4, 1) through column 2.
  if (h && a) {
    rock_column(x1 - 1, z0, z1 - 1);
    rock_column(x0 + 1, z0 + 1, z1);
    rock_row(z1, x0, xm - 1);
    rock_row(z0, xm + 1, x1);
  } else if (h) {
    rock_column(x0 + 1, z0, z1 - 1);
    rock_column(x1 - 1, z0 + 1, z1);
    rock_row(z0, x0, xm - 1);
    rock_row(z1, xm + 1, x1);
  } else if (a) {
    rock_row(z1 - 1, x0, x1 - 1);
    rock_row(z0 + 1, x0 + 1, x1);
    rock_column(x1, z0, zm - 1);
    rock_column(x0, zm + 1, z1);
  } else {
    rock_row(z0 + 1, x0, x1 - 1);
    rock_row(z1 - 1, x0 + 1, x1);
    rock_column(x0, z0, zm - 1);
    rock_column(x1, zm + 1, z1);
  }
  // The flagged pair is the two corners that the rock above has left open.
  if (a) {
    flag_or(x0, z0, 0x06);
    flag_or(x1, z1, 0x06);
  } else {
    flag_or(x0, z1, 0x06);
    flag_or(x1, z0, 0x06);
  }
  if (h)
    for (int32_t x = x0 + 2; x <= x1 - 2; ++x) flag_or(x, zm, 0x06);
  else
    for (int32_t z = z0 + 2; z <= z1 - 2; ++z) flag_or(xm, z, 0x06);
  flag_or(xm, zm, (draw() & 1) ? 0x04 : 0x02);
  m_room_count += 2;
}

// Divides a 7 by 7 block into four rooms. Two opposite corners get new region numbers; the other
// two keep the block's number and meet just at a point, so neighbours differ along all shared
// sides.
void FieldGenerator::four_rooms(int32_t x0, int32_t x1, int32_t z0, int32_t z1) {
  const uint32_t r1 = draw();
  const uint32_t r2 = draw();
  // For bounds 0 to 6, xa is 2 or 3 and is the last column of the western rooms, while zb is 3 or
  // 4 and is the first row of the northern ones.
  const int32_t xa = (x0 + x1) / 2 + static_cast<int32_t>(r1 & 1) - 1;
  const int32_t zb = (z0 + z1) / 2 + static_cast<int32_t>(r2 & 1);
  ++m_region_counter;
  fill(x0, xa, z0, zb - 1, m_region_counter);
  ++m_region_counter;
  fill(xa + 1, x1, zb, z1, m_region_counter);
  DirectionPool pool;
  // The four possible passages form a ring of rooms. Leaving out any one of them still connects
  // all four.
  for (int n = 0; n < 3; ++n) {
    const int s = take(pool);
    const uint32_t p = draw();
    switch (s) {
      case 0: open_passage(from(p, x0 + 1, xa - 1), zb - 1, kNorth); break;
      case 1: open_passage(from(p, xa + 2, x1 - 1), zb - 1, kNorth); break;
      case 2: open_passage(xa, from(p, z0 + 1, zb - 2), kEast); break;
      default: open_passage(xa, from(p, zb + 1, z1 - 1), kEast); break;
    }
  }
  mark_random_cell(x0 + 1, xa - 1, z0 + 1, zb - 2);
  mark_random_cell(xa + 1, x1 - 1, z0 + 1, zb - 2);
  mark_random_cell(x0 + 1, xa - 1, zb, z1 - 1);
  mark_random_cell(xa + 1, x1 - 1, zb, z1 - 1);
  m_room_count += 4;
}

// Cuts the eastern half in two and leaves the western part with the block's number, which makes
// three rooms. The new rooms share column xm, from which both passages open west.
void FieldGenerator::split_east_half(int32_t x0, int32_t x1, int32_t z0, int32_t z1) {
  const int32_t xm = (x0 + x1) / 2;
  // The carved blocks have odd sides, so both bounds are the same middle row: 0 and 6 give 3 and
  // 3. The draw does not change zc but still moves the random stream on.
  const int32_t zc = from(draw(), (z0 + z1) / 2, (z0 + z1 + 1) / 2);
  const int32_t c = m_region_counter;
  if (z0 < zc) fill(xm, x1, z0, zc - 1, c + 1);
  m_region_counter = c + 2;
  fill(xm, x1, zc, z1, c + 2);
  // In a 5-deep block from 0 to 4, zc is 2 and the bounds are 1 and 0. from takes them in either
  // order and returns row 0 or 1, both of which belong to the room.
  open_passage(xm, from(draw(), z0 + 1, zc - 2), kWest);
  open_passage(xm, from(draw(), zc + 1, z1 - 1), kWest);
  mark_random_cell(xm + 1, x1 - 1, z0 + 1, zc - 1);
  mark_random_cell(xm + 1, x1 - 1, zc + 1, z1 - 1);
  m_room_count += 3;
}

// The mirror image of split_east_half, with the passages opening east from the column xc.
void FieldGenerator::split_west_half(int32_t x0, int32_t x1, int32_t z0, int32_t z1) {
  const int32_t xc = (x0 + x1 + 1) / 2;
  const int32_t zc = from(draw(), (z0 + z1) / 2, (z0 + z1 + 1) / 2);
  const int32_t c = m_region_counter;
  if (z0 < zc) fill(x0, xc, z0, zc - 1, c + 1);
  m_region_counter = c + 2;
  fill(x0, xc, zc, z1, c + 2);
  open_passage(xc, from(draw(), z0 + 1, zc - 2), kEast);
  open_passage(xc, from(draw(), zc + 1, z1 - 1), kEast);
  // The northern room is marked first here and second in split_east_half; the order decides which
  // draws go to which room.
  mark_random_cell(x0 + 1, xc - 1, zc + 1, z1 - 1);
  mark_random_cell(x0 + 1, xc - 1, z0 + 1, zc - 1);
  m_room_count += 3;
}

// The same plan turned by a quarter: the northern half is divided along x, and the southern part
// keeps the block's number. The rooms open south from row zn.
void FieldGenerator::split_north_half(int32_t x0, int32_t x1, int32_t z0, int32_t z1) {
  const int32_t xc = from(draw(), (x0 + x1) / 2, (x0 + x1 + 1) / 2);
  const int32_t zn = (z0 + z1) / 2;
  const int32_t c = m_region_counter;
  fill(x0, xc - 1, zn, z1, c + 1);
  m_region_counter = c + 2;
  fill(xc, x1, zn, z1, c + 2);
  open_passage(from(draw(), x0 + 1, xc - 2), zn, kSouth);
  open_passage(from(draw(), xc + 1, x1 - 1), zn, kSouth);
  mark_random_cell(x0 + 1, xc - 1, zn + 1, z1 - 1);
  mark_random_cell(xc + 1, x1 - 1, zn + 1, z1 - 1);
  m_room_count += 3;
}

// The counterpart of split_north_half: the southern half is divided and its rooms open north from
// row zq.
void FieldGenerator::split_south_half(int32_t x0, int32_t x1, int32_t z0, int32_t z1) {
  const int32_t zq = (z0 + z1 + 1) / 2;
  const int32_t xc = from(draw(), (x0 + x1) / 2, (x0 + x1 + 1) / 2);
  const int32_t c = m_region_counter;
  fill(x0, xc - 1, z0, zq, c + 1);
  m_region_counter = c + 2;
  fill(xc, x1, z0, zq, c + 2);
  open_passage(from(draw(), x0 + 1, xc - 2), zq, kNorth);
  open_passage(from(draw(), xc + 1, x1 - 1), zq, kNorth);
  mark_random_cell(x0 + 1, xc - 1, z0 + 1, zq - 1);
  mark_random_cell(xc + 1, x1 - 1, z0 + 1, zq - 1);
  m_room_count += 3;
}

// ---------------------------------------------------------------------------
// Finishing passes

void FieldGenerator::clear_reserved_rock() {
  // Has to wait until carving is over, because the -2 cells keep blocks apart, and has to come
  // before dead_ends, which would take them for open neighbours.
  for (int32_t z = 1; z <= m_height - 2; ++z)
    for (int32_t x = 1; x <= m_width - 2; ++x)
      if (DgnCell* c = cell(x, z); c && c->floor <= -2) c->floor = -1;
}

// The open side of a dead end (an open cell with exactly one open neighbour).
std::optional<int> FieldGenerator::dead_end_side(int32_t x, int32_t z) {
  // Looks at the floors of the four neighbours and not at walls or doors, so a neighbour behind a
  // closed border counts as open too.
  if (!open(x, z)) return std::nullopt;
  int count = 0, side = 0;
  for (int d = 0; d < 4; ++d)
    if (open(x + kDx[d], z + kDz[d])) {
      ++count;
      side = d;
    }
  if (count != 1) return std::nullopt;
  return side;
}

// Removes three dead ends in four and extends the fourth towards another open cell. The grid
// changes during the scan, so a cell visited later sees the results for the earlier ones.
void FieldGenerator::dead_ends() {
  // Whether a position lies within the interior's bound in direction d.
  auto within = [&](int32_t x, int32_t z, int d) {
    switch (d) {
      case kSouth: return z >= 1;
      case kNorth: return z <= m_height - 2;
      case kWest: return x >= 1;
      default: return x <= m_width - 2;
    }
  };
  for (int32_t z = 1; z <= m_height - 2; ++z)
    for (int32_t x = 1; x <= m_width - 2; ++x) {
      auto side = dead_end_side(x, z);
      if (!side) continue;
      const int o = *side;
      const uint32_t r = draw();
      const int32_t id = cell(x, z)->floor;
      const bool walk_ns = o == kNorth || o == kSouth;
      if ((r & 3) != 0) {
        // Walks from the closed end towards the open one and turns the corridor into rock, until
        // the region changes or one of the stops below applies.
        for (int32_t px = x, pz = z; within(px, pz, o); px += kDx[o], pz += kDz[o]) {
          DgnCell* p = cell(px, pz);
          if (!p || p->floor != id) break;
          const int32_t ax = walk_ns ? px - 1 : px, az = walk_ns ? pz : pz - 1;
          const int32_t bx = walk_ns ? px + 1 : px, bz = walk_ns ? pz : pz + 1;
          // A cell of the same region at the side means that the corridor has widened into a room,
          // which has to stay.
          if (region_at(ax, az) == id && cell(ax, az)) break;
          if (region_at(bx, bz) == id && cell(bx, bz)) break;
          // A door at the side leads somewhere, and filling this cell would cut it off.
          if (walk_ns ? (p->west_door != -1 || p->east_door != -1) : (p->north_door != -1 || p->south_door != -1))
            break;
          p->floor = -1;
        }
      } else {
        const int away = o ^ 2;
        int32_t steps = 0;
        // steps counts the rock cells passed. If the first open cell is 3 away, steps is 2 and the
        // cells at 1 and 2 are filled with the dead end's region. Nothing changes when the bound
        // is reached first.
        for (int32_t px = x + kDx[away], pz = z + kDz[away]; within(px, pz, away);
             px += kDx[away], pz += kDz[away], ++steps) {
          if (!open(px, pz)) continue;
          for (int32_t k = 1; k <= steps; ++k) set_floor(x + kDx[away] * k, z + kDz[away] * k, id);
          break;
        }
      }
    }
}

// Adds a 3 by 3 room behind a dead end, on the side opposite its opening, when the nine cells are
// free there.
void FieldGenerator::annex_rooms() {
  for (int32_t z = 1; z <= m_height - 2; ++z)
    for (int32_t x = 1; x <= m_width - 2; ++x) {
      auto side = dead_end_side(x, z);
      if (!side) continue;
      int32_t xa = 0, za = 0, cx = 0, cz = 0;
      int passage = 0;
      bool fits = false;
      switch (*side) {
        // The dead end opens north, so the room goes south of it. For z = 5 it takes rows 2 to 4
        // with the middle at 3; below z = 3 it would leave the grid.
        case kNorth: fits = z >= 3, xa = x - 1, za = z - 3, passage = kSouth, cx = x, cz = z - 2; break;
        case kSouth: fits = z < m_height - 4, xa = x - 1, za = z + 1, passage = kNorth, cx = x, cz = z + 2; break;
        case kEast: fits = x >= 3, xa = x - 3, za = z - 1, passage = kWest, cx = x - 2, cz = z; break;
        default: fits = x < m_width - 4, xa = x + 1, za = z - 1, passage = kEast, cx = x + 2, cz = z; break;
      }
      if (!fits) continue;
      bool free = true;
      for (int32_t bz = za; bz <= za + 2; ++bz)
        for (int32_t bx = xa; bx <= xa + 2; ++bx) free = free && !open(bx, bz);
      if (!free) continue;
      ++m_region_counter;
      fill(xa, xa + 2, za, za + 2, m_region_counter);
      open_passage(x, z, passage);
      // The same mark that arrange_room gives a 3 by 3 room, so special_rooms treats both alike.
      flag_or(cx, cz, 0x41);
      m_room_count += 1;
    }
}

// Puts a wall on each side where the region changes and no passage was opened. It needs the region
// numbers, so it has to run before floor_textures.
void FieldGenerator::region_walls() {
  constexpr int32_t kBorderWalls[6] = {7, 8, 10, 0, 0, 0};
  // Solid cells face their open neighbours in this order.
  constexpr int kOrder[4] = {kNorth, kWest, kSouth, kEast};
  for (int32_t z = 0; z < m_height; ++z)
    for (int32_t x = 0; x < m_width; ++x) {
      // One draw per cell, so all sides walled from this cell look the same. Value 0 fills three
      // of the six places and comes up about half the time.
      const int32_t t = kBorderWalls[draw() % 6];
      DgnCell* c = cell(x, z);
      if (!c) continue;
      if (c->floor != -1) {
        for (int d = 0; d < 4; ++d) {
          DgnCell* n = cell(x + kDx[d], z + kDz[d]);
          if ((!n || n->floor != c->floor) && door(*c, d) == -1) wall(*c, d) = t;
        }
      } else {
        for (int d : kOrder) {
          DgnCell* n = cell(x + kDx[d], z + kDz[d]);
          if (!n || n->floor == -1) continue;
          wall(*c, d) = 2;
          // Clears passages that lead into rock, as dead_ends may have filled the cell behind one.
          // The open neighbour gets its wall back on the same side.
          door(*c, d) = -1;
          wall(*n, d ^ 2) = t;
          door(*n, d ^ 2) = -1;
        }
      }
    }
}

// Removes leftover walls and doors between two rock cells. Looking north and east alone meets each
// pair once.
void FieldGenerator::rock_to_rock() {
  for (int32_t z = 0; z < m_height; ++z)
    for (int32_t x = 0; x < m_width; ++x) {
      DgnCell* c = cell(x, z);
      if (!c || c->floor != -1) continue;
      for (int d : {kNorth, kEast}) {
        DgnCell* n = cell(x + kDx[d], z + kDz[d]);
        if (!n || n->floor != -1) continue;
        wall(*c, d) = -1;
        door(*c, d) = -1;
        wall(*n, d ^ 2) = -1;
        door(*n, d ^ 2) = -1;
      }
    }
}

// Overwrites the region numbers for good: from here on the floor tells open cells from rock, but
// no longer one room from another.
void FieldGenerator::floor_textures() {
  constexpr int32_t kFloors[4] = {1, 10, 11, 12};
  for (int32_t z = 0; z < m_height; ++z)
    for (int32_t x = 0; x < m_width; ++x)
      if (DgnCell* c = cell(x, z); c && c->floor != -1) c->floor = kFloors[draw() & 3];
}

// Gives cells with three walls a second way out, if a neighbour allows it. A side with a door
// counts as open here, because open_passage leaves its wall at -1.
void FieldGenerator::three_walled_cells() {
  for (int32_t z = 0; z < m_height; ++z)
    for (int32_t x = 0; x < m_width; ++x) {
      DgnCell* c = cell(x, z);
      if (!c || c->floor == -1) continue;
      int walled = 0, open_side = 0;
      for (int d = 0; d < 4; ++d) {
        if (wall(*c, d) != -1)
          ++walled;
        else
          open_side = d;
      }
      if (walled != 3) continue;
      // The candidate sides: straight across first, then the two sides across
      // the line of the open one, each needing the door test of the two cells
      // on that line.
      const int across = open_side ^ 2;
      const bool line_ns = open_side == kNorth || open_side == kSouth;
      const int first_side = line_ns ? kWest : kSouth, second_side = line_ns ? kEast : kNorth;
      DgnCell* line_a = line_ns ? cell(x, z - 1) : cell(x - 1, z);  // S or W
      DgnCell* line_b = line_ns ? cell(x, z + 1) : cell(x + 1, z);  // N or E
      // Uses the neighbour without a null check, so it may be called just after open() has
      // confirmed that side.
      auto open_side_of = [&](int d) {
        DgnCell* n = cell(x + kDx[d], z + kDz[d]);
        wall(*c, d) = -1;
        door(*c, d) = 0;
        wall(*n, d ^ 2) = -1;
        door(*n, d ^ 2) = 0;
      };
      // True when neither of the two cells on the line has a door on side d, so that the new door
      // gets none right beside it. The straight-across case does not need this.
      auto lines_clear = [&](int d) { return line_a && line_b && door(*line_a, d) == -1 && door(*line_b, d) == -1; };
      if (open(x + kDx[across], z + kDz[across])) {
        open_side_of(across);
      } else if (open(x + kDx[first_side], z + kDz[first_side]) && lines_clear(first_side)) {
        open_side_of(first_side);
      } else if (open(x + kDx[second_side], z + kDz[second_side]) && lines_clear(second_side)) {
        open_side_of(second_side);
      }
    }
}

// Keeps doors just where they separate something wider than a corridor. The walls stay at -1, so a
// way without its door is still open.
void FieldGenerator::thin_doors() {
  for (int32_t z = 0; z < m_height; ++z)
    for (int32_t x = 0; x < m_width; ++x) {
      DgnCell* c = cell(x, z);
      if (!c || c->floor == -1) continue;
      DgnCell* n = cell(x, z + 1);
      DgnCell* w = cell(x - 1, z);
      DgnCell* s = cell(x, z - 1);
      DgnCell* e = cell(x + 1, z);
      // True when at least one side is open and the cell beyond it has a way to the left or right
      // as well. Without that the cell is part of a narrow passage and loses all its doors.
      const bool wider = (z < m_height - 1 && c->north_wall == -1 && n && (n->east_wall == -1 || n->west_wall == -1)) ||
                         (x > 0 && c->west_wall == -1 && w && (w->north_wall == -1 || w->south_wall == -1)) ||
                         (z > 0 && c->south_wall == -1 && s && (s->west_wall == -1 || s->east_wall == -1)) ||
                         (x < m_width - 1 && c->east_wall == -1 && e && (e->south_wall == -1 || e->north_wall == -1));
      if (!wider) {
        for (int d = 0; d < 4; ++d) {
          if (door(*c, d) == -1) continue;
          door(*c, d) = -1;
          if (DgnCell* nb = cell(x + kDx[d], z + kDz[d])) door(*nb, d ^ 2) = -1;
        }
        continue;
      }
      // The door goes when neither of its two cells has a plain opening across the line, so both
      // are one cell wide at this point. Checking east and north covers each door once, from its
      // western or southern cell.
      if (c->east_door != -1 && e && !plain_open(*c, kNorth) && !plain_open(*c, kSouth) && !plain_open(*e, kNorth) &&
          !plain_open(*e, kSouth)) {
        c->east_door = -1;
        e->west_door = -1;
      }
      if (c->north_door != -1 && n && !plain_open(*c, kWest) && !plain_open(*c, kEast) && !plain_open(*n, kWest) &&
          !plain_open(*n, kEast)) {
        c->north_door = -1;
        n->south_door = -1;
      }
    }
}

// Redecorates the 3 by 3 cells around each 0x40 mark. It runs after floor_textures and
// region_walls, which would otherwise overwrite the floor 8 and the wall 9 set here.
void FieldGenerator::special_rooms() {
  for (int32_t z = 0; z < m_height; ++z)
    for (int32_t x = 0; x < m_width; ++x) {
      if (!(flag(x, z) & 0x40)) continue;
      for (int32_t cz = z - 1; cz <= z + 1; ++cz)
        for (int32_t cx = x - 1; cx <= x + 1; ++cx) {
          DgnCell* c = cell(cx, cz);
          if (!c || c->floor == -1) continue;
          flag_or(cx, cz, 0x01);
          c->floor = 8;
          // Just this cell's own face changes; the face on the far side of the wall keeps its
          // look.
          for (int d = 0; d < 4; ++d)
            if (wall(*c, d) != -1 && door(*c, d) == -1) wall(*c, d) = 9;
        }
    }
}

void FieldGenerator::door_locks(int32_t lock_percent) {
  if (lock_percent <= 0) return;
  for (int32_t z = 0; z < m_height; ++z)
    for (int32_t x = 0; x < m_width; ++x)
      for (int d : {kNorth, kWest, kSouth, kEast}) {
        // Drawn for each side even without a door, so the pass uses four draws per cell whatever
        // the layout. A door is tried from both of its cells and either try locks both faces: at
        // 50 percent about three doors in four end up locked.
        const uint32_t r = draw();
        DgnCell* c = cell(x, z);
        if (!c || static_cast<int64_t>(r % 100) >= lock_percent || door(*c, d) == -1) continue;
        lock(*c, d) = 1;
        if (DgnCell* n = cell(x + kDx[d], z + kDz[d])) lock(*n, d ^ 2) = 1;
      }
}

// Places stairs in the middle of the start room and sets the start position beside them. arrange
// picks x0 and z0 at least 3 cells from the edge, so the cell exists.
void FieldGenerator::start_stairs(int32_t x0, int32_t z0) {
  for (int32_t z = z0 - 1; z <= z0 + 1; ++z)
    for (int32_t x = x0 - 1; x <= x0 + 1; ++x) flag_or(x, z, 0x38);
  DgnCell* c = cell(x0, z0);
  c->floor = 3;
  const int o = static_cast<int>(draw() & 3);
  c->stairs_texture = 1;
  c->stairs_orientation = o;
  bool was_open[4];
  for (int d = 0; d < 4; ++d) was_open[d] = plain_open(*c, d);
  // Per orientation: the start position's offset, then (side, own face,
  // neighbour's face) for the two flanks and the back.
  struct Side {
    int d;
    int32_t own, other;
  };
  struct Layout {
    int32_t dx, dz;
    Side sides[3];
  };
  // The side missing from each row is the one towards the start position: orientation 0 starts one
  // cell south and walls up east, west and north. The flanks use 4 and 5, swapped between the two
  // faces.
  static constexpr Layout kLayouts[4] = {
      {0, -1, {{kEast, 5, 4}, {kWest, 4, 5}, {kNorth, 11, 11}}},
      {1, 0, {{kNorth, 5, 4}, {kSouth, 4, 5}, {kWest, 11, 11}}},
      {0, 1, {{kEast, 4, 5}, {kWest, 5, 4}, {kSouth, 11, 11}}},
      {-1, 0, {{kNorth, 4, 5}, {kSouth, 5, 4}, {kEast, 11, 11}}},
  };
  const Layout& layout = kLayouts[o];
  for (const Side& s : layout.sides) {
    if (!was_open[s.d]) continue;
    wall(*c, s.d) = s.own;
    if (DgnCell* n = cell(x0 + kDx[s.d], z0 + kDz[s.d])) wall(*n, s.d ^ 2) = s.other;
  }
  m_grid.start_x = x0 + layout.dx;
  // start_y holds the plane's z coordinate, and exit_y does the same; clear_flags reads them back
  // that way.
  m_grid.start_y = z0 + layout.dz;
}

// Chooses a cell for the exit, removes its floor and puts stairs in the cell below. Returns false
// when no cell fits, which rejects the attempt.
bool FieldGenerator::exit_hole() {
  auto walled_pair = [&](int32_t x, int32_t z, int a, int b) {
    DgnCell* c = cell(x, z);
    return c && c->floor != -1 && wall(*c, a) != -1 && wall(*c, b) != -1;
  };
  std::vector<std::pair<int32_t, int32_t>> candidates;
  for (int32_t z = 1; z <= m_height - 2; ++z)
    for (int32_t x = 1; x <= m_width - 2; ++x) {
      DgnCell* c = cell(x, z);
      if (!c || c->floor == -1) continue;
      // Skips a cell next to the mouth of a corridor, since the walls set below could shut that
      // corridor off.
      if (walled_pair(x, z + 1, kEast, kWest) || walled_pair(x, z - 1, kEast, kWest)) continue;
      if (walled_pair(x - 1, z, kNorth, kSouth) || walled_pair(x + 1, z, kNorth, kSouth)) continue;
      if (c->north_door != -1 || c->south_door != -1 || c->east_door != -1 || c->west_door != -1) continue;
      bool stairs = false;
      // Keeps the exit out of the eight cells around the start stairs.
      for (int32_t nz = z - 1; nz <= z + 1; ++nz)
        for (int32_t nx = x - 1; nx <= x + 1; ++nx)
          if (DgnCell* n = cell(nx, nz); n && n->stairs_texture != -1) stairs = true;
      if (stairs) continue;
      // The cell must not be a stretch of corridor itself, or the hole would cut the corridor in
      // two.
      if (c->west_wall != -1 && c->east_wall != -1 && c->north_wall == -1 && c->south_wall == -1) continue;
      if (c->north_wall != -1 && c->south_wall != -1 && c->west_wall == -1 && c->east_wall == -1) continue;
      candidates.emplace_back(x, z);
    }
  if (candidates.empty()) return false;
  const auto [x, z] = candidates[draw() % candidates.size()];
  DgnCell* c = cell(x, z);
  DgnCell* n = cell(x, z + 1);
  DgnCell* w = cell(x - 1, z);
  DgnCell* s = cell(x, z - 1);
  DgnCell* e = cell(x + 1, z);
  std::vector<int> approaches;
  // An approach needs the cell and both its neighbours across that direction to be free of walls
  // on that side, so the exit is reached over a front three cells wide.
  if (w && e && c->north_wall == -1 && w->north_wall == -1 && e->north_wall == -1) approaches.push_back(kNorth);
  if (s && n && c->west_wall == -1 && s->west_wall == -1 && n->west_wall == -1) approaches.push_back(kWest);
  if (w && e && c->south_wall == -1 && w->south_wall == -1 && e->south_wall == -1) approaches.push_back(kSouth);
  if (s && n && c->east_wall == -1 && s->east_wall == -1 && n->east_wall == -1) approaches.push_back(kEast);
  if (approaches.empty()) return false;
  const int a = approaches[draw() % approaches.size()];
  bool was_open[4];
  for (int d = 0; d < 4; ++d) was_open[d] = plain_open(*c, d);
  if (c->east_wall != -1) c->east_wall = 12;
  if (c->north_wall != -1) c->north_wall = 12;
  DgnCell* stairs = below(x, z);
  if (stairs) {
    stairs->stairs_texture = 1;
    stairs->stairs_orientation = a;
  }
  // From now on the exit counts as rock for open(), and clear_flags treats it so.
  c->floor = -1;
  for (int d = 0; d < 4; ++d) {
    // Closes the open sides other than the approach, on both faces, so the hole can be entered
    // from one direction alone.
    if (d == a || !was_open[d]) continue;
    wall(*c, d) = 6;
    if (DgnCell* nb = cell(x + kDx[d], z + kDz[d])) wall(*nb, d ^ 2) = 6;
  }
  if (stairs) {
    // Encloses the stair cell on the level below, on its own faces and on those of its four
    // neighbours.
    for (int d = 0; d < 4; ++d) wall(*stairs, d) = 2;
    for (int d = 0; d < 4; ++d)
      if (DgnCell* nb = m_grid.cell_at(x + kDx[d], m_floor - 1, z + kDz[d])) wall(*nb, d ^ 2) = 2;
  }
  m_grid.exit_x = x;
  m_grid.exit_y = z;
  // Rock cells around the exit get a floor and the bits 0x38, like the surroundings of the start
  // stairs. The exit itself is left out and stays without a floor.
  for (int32_t nz = z - 1; nz <= z + 1; ++nz)
    for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
      if (nx == x && nz == z) continue;
      DgnCell* nb = cell(nx, nz);
      if (!nb || nb->floor != -1) continue;
      nb->floor = 3;
      flag_or(nx, nz, 0x38);
    }
  return true;
}

void FieldGenerator::clear_flags() {
  // 0xF8 drops the three low bits and keeps the rest, so 0x3F becomes 0x38. It is done for the
  // start, the exit and the cells without a floor, which is why both positions have to be set
  // first.
  flag_and(m_grid.start_x, m_grid.start_y, 0xF8);
  flag_and(m_grid.exit_x, m_grid.exit_y, 0xF8);
  for (int32_t z = 0; z < m_height; ++z)
    for (int32_t x = 0; x < m_width; ++x)
      if (!open(x, z)) flag_and(x, z, 0xF8);
}

// Runs one attempt from the start room to the finished level. It is accepted when an exit was
// found and the room count reaches the smaller of the limit and kAcceptedRooms.
bool FieldGenerator::arrange(int32_t lock_percent) {
  // Leaves 3 cells to each edge, so the start room stays clear of the outer ring. With a width of
  // 7 both bounds are 3 and the start is the centre.
  const int32_t x0 = from(draw(), 3, m_width - 4);
  const int32_t z0 = from(draw(), 3, m_height - 4);
  ++m_region_counter;
  ++m_room_count;
  // The region is 1 because the counter has just gone from 0 to 1.
  fill(x0 - 1, x0 + 1, z0 - 1, z0 + 1, 1);
  DirectionPool pool;
  for (int branch = 0; branch < 2; ++branch) {
    const int d = take(pool);
    // Carving starts from the rim cell of the start room on that side; the two branches take
    // different sides.
    carve(x0 + kDx[d], z0 + kDz[d], d);
  }
  clear_reserved_rock();
  dead_ends();
  annex_rooms();
  region_walls();
  rock_to_rock();
  floor_textures();
  three_walled_cells();
  thin_doors();
  special_rooms();
  door_locks(lock_percent);
  start_stairs(x0, z0);
  // An attempt that ends here has not run clear_flags, so its flag bits stay in the buffer in
  // full.
  if (!exit_hole()) return false;
  clear_flags();
  return m_room_count >= std::min(m_room_limit, kAcceptedRooms);
}

}  // namespace

DungeonResult<Dgn> generate_field(int32_t floor, int32_t room_budget, int32_t wall_method, int32_t floor_method,
                                  int32_t width, int32_t height, int32_t lock_percent, uint32_t seed,
                                  std::span<uint8_t> cell_flags, FieldTrace* trace) {
  auto refuse = [](std::string message) {
    return std::unexpected(DungeonError::format_error(kFormat, std::move(message)));
  };
  if (width < kMinFieldSide || height < kMinFieldSide)
    return refuse(fmt::format("field size {}x{} too small (minimum 7x7)", width, height));
  if (width > kMaxFieldSide || height > kMaxFieldSide)
    return refuse(
        fmt::format("field size {}x{} too large (maximum {}x{})", width, height, kMaxFieldSide, kMaxFieldSide));
  if (floor != 1 && floor != 2)
    return refuse(fmt::format("floor {} out of range (expected 1..=2 for 3-level DrawField)", floor));
  // Computed in 64 bits so that the product cannot overflow.
  const uint64_t needed = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (cell_flags.size() < needed)
    return refuse(fmt::format("cell_flags buffer too small: expected {}, got {}", needed, cell_flags.size()));
  if (wall_method != 1) return refuse(fmt::format("unsupported wall arrangement method: {}", wall_method));
  if (floor_method != 1) return refuse(fmt::format("unsupported floor arrangement method: {}", floor_method));
  const int32_t room_limit = field_room_limit(room_budget);
  // With a limit of one the start room is all an attempt ever has, and no
  // cell of it can take the exit: no attempt could be accepted.
  if (room_limit <= 1)
    return refuse(fmt::format("room budget {} leaves no room to carve (minimum {})", room_budget,
                              kMinRoomBudget));
  // The lowest bit is set, so the seeds 4 and 5 give the same field.
  core::Mt19937 rng(seed | 1);
  const std::span<uint8_t> flags = cell_flags.first(needed);
  // Every attempt works on the caller's flags: the bits a rejected attempt
  // set stay for the next one, whose special-room pass dresses its 0x40
  // marks too. Only when no attempt is accepted do the caller's bytes come
  // back as they were.
  const std::vector<uint8_t> given(flags.begin(), flags.end());
  const int32_t attempts = field_attempt_bound(width, height);
  for (int32_t attempt = 1; attempt <= attempts; ++attempt) {
    Dgn grid(static_cast<uint32_t>(width), 3, static_cast<uint32_t>(height));
    FieldTrace attempt_trace;
    // The grid is new for each attempt, but the random stream goes on where the last attempt
    // stopped, and that is what makes attempts differ.
    FieldGenerator gen(grid, flags, rng, room_limit, floor, width, height, trace ? &attempt_trace : nullptr);
    if (!gen.arrange(lock_percent)) continue;
    // The caller's trace is written for an accepted attempt alone; after a failure it still holds
    // what it held before.
    if (trace) {
      *trace = std::move(attempt_trace);
      trace->attempts = attempt;
      trace->rooms = gen.room_count();
    }
    return grid;
  }
  std::copy(given.begin(), given.end(), flags.begin());
  return refuse(fmt::format("no acceptable field after {} attempts", attempts));
}

int32_t field_room_limit(int32_t room_budget) {
  // Adds in 64 bits and caps the sum, so a budget near the largest 32-bit value cannot overflow. A
  // budget of 5 gives a limit of 10, and -4 gives 1, which generate_field refuses.
  return static_cast<int32_t>(std::min<int64_t>(int64_t{room_budget} + 5, std::numeric_limits<int32_t>::max()));
}

int32_t field_attempt_bound(int32_t width, int32_t height) {
  // At least 1, so the division below has a valid divisor for any input.
  const int64_t cells = std::max<int64_t>(int64_t{width} * height, 1);
  // Shares a fixed amount of cell work among the attempts: larger fields get fewer, but never less
  // than one.
  return static_cast<int32_t>(std::clamp<int64_t>(kMaxFieldWorkCells / cells, 1, kMaxFieldAttempts));
}

}  // namespace dungeon::generator
