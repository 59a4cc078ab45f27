// The lightmap numbers of cell faces: an 8-bit occlusion mask per face, reduced
// to one of 47 cases and numbered through one table.
#include <array>

#include "dungeon/dgn.h"

namespace dungeon {
namespace {

// Reduced mask -> lightmap number; -1 for masks that cannot occur after reduction.
constexpr std::array<int8_t, 256> kLightmapNumbers = [] {
  // The two lists are paired by position: masks[i] gets numbers[i], so an entry added to one needs
  // its partner at the same index in the other. Mask 0 is not listed, so a face with no bit set
  // keeps -1, the same value as a face that does not exist.
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  constexpr uint8_t masks[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c,
                               0x0d, 0x0e, 0x0f, 0x10, 0x12, 0x18, 0x1a, 0x20, 0x22, 0x24, 0x26, 0x30,
                               0x32, 0x40, 0x41, 0x48, 0x49, 0x50, 0x58, 0x60, 0x70, 0x80, 0x81, 0x84,
                               0x85, 0x90, 0xa0, 0xa4, 0xb0, 0xc0, 0xc1, 0xd0, 0xe0, 0xf0};
  constexpr int8_t numbers[] = {7,  12, 4,  9,  6,  11, 3,  10, 8,  13, 5,  1,  0,  2,  14, 35,
                                23, 27, 38, 24, 28, 20, 39, 33, 18, 34, 26, 22, 37, 32, 17, 44,
                                40, 29, 21, 25, 36, 45, 30, 15, 41, 31, 16, 43, 42, 19};
  static_assert(sizeof(masks) == sizeof(numbers));
  for (std::size_t i = 0; i < sizeof(masks); ++i) t[masks[i]] = numbers[i];
  return t;
}();

// A missing neighbour gives four open sides, so the edge of the grid adds no occlusion. A door
// closes a side just as a wall does.
struct Sides {
  bool north = false, south = false, east = false, west = false;
};

Sides closed_sides(const DgnCell* c) {
  if (!c) return {};
  return {c->north_wall != -1 || c->north_door != -1, c->south_wall != -1 || c->south_door != -1,
          c->east_wall != -1 || c->east_door != -1, c->west_wall != -1 || c->west_door != -1};
}

bool has_stairs(const DgnCell* c, int32_t orientation) {
  return c && c->stairs_texture != -1 && c->stairs_orientation == orientation;
}
bool has_floor(const DgnCell* c) { return c && c->floor != -1; }
bool has_ceiling(const DgnCell* c) { return c && c->ceiling != -1; }

struct Faces {
  int32_t floor, ceiling, north, south, east, west;
};

}  // namespace

// Bits 0x01 to 0x08 are the four edges of a face and 0x10 to 0x80 its corners. A corner counts
// only while both edges that meet in it are open, so each line drops one corner when either of its
// edges is set. For example 0x31 loses 0x10 and 0x20 because of 0x01, becomes 0x01 and gives
// number 7.
int32_t dgn::lightmap_index(uint8_t mask) {
  if (mask & 0x05) mask &= ~0x10;
  if (mask & 0x09) mask &= ~0x20;
  if (mask & 0x06) mask &= ~0x40;
  if (mask & 0x0a) mask &= ~0x80;
  return kLightmapNumbers[mask];
}

void Dgn::calc_lightmaps() {
  // North is z + 1, east is x + 1 and up is y + 1. The numbers are gathered here and stored into
  // the cells in a second pass.
  std::vector<Faces> faces(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const DgnCell& c = cells[i];
    const DgnCell* n = cell_at(c.x, c.y, c.z + 1);
    const DgnCell* s = cell_at(c.x, c.y, c.z - 1);
    const DgnCell* w = cell_at(c.x - 1, c.y, c.z);
    const DgnCell* e = cell_at(c.x + 1, c.y, c.z);
    const DgnCell* u = cell_at(c.x, c.y + 1, c.z);
    const DgnCell* d = cell_at(c.x, c.y - 1, c.z);
    const Sides cs = closed_sides(&c), ns = closed_sides(n), ss = closed_sides(s), ws = closed_sides(w),
                es = closed_sides(e), us = closed_sides(u), ds = closed_sides(d);
    Faces f{-1, -1, -1, -1, -1, -1};
    if (c.floor != -1) {
      uint8_t m = 0;
      // Stairs in a neighbouring cell close the floor edge towards them, but only in one
      // orientation per side: 0 to the north, 2 to the south, 1 to the west and 3 to the east. The
      // ceiling mask below ignores stairs.
      if (cs.north || has_stairs(n, 0)) m |= 0x01;
      if (cs.south || has_stairs(s, 2)) m |= 0x02;
      if (cs.west || has_stairs(w, 1)) m |= 0x04;
      if (cs.east || has_stairs(e, 3)) m |= 0x08;
      // A corner is occluded from outside the cell: the north-west one by the west side of the
      // north neighbour or the north side of the west neighbour.
      if (ns.west || ws.north) m |= 0x10;
      if (ns.east || es.north) m |= 0x20;
      if (ss.west || ws.south) m |= 0x40;
      if (ss.east || es.south) m |= 0x80;
      f.floor = dgn::lightmap_index(m);
    }
    if (c.ceiling != -1) {
      uint8_t m = 0;
      // East and west swap bits compared with the floor mask, and the corner bits swap with them.
      // Both must change together, or lightmap_index would drop the wrong corners.
      if (cs.north) m |= 0x01;
      if (cs.south) m |= 0x02;
      if (cs.east) m |= 0x04;
      if (cs.west) m |= 0x08;
      if (ns.east || es.north) m |= 0x10;
      if (ns.west || ws.north) m |= 0x20;
      if (ss.east || es.south) m |= 0x40;
      if (ss.west || ws.south) m |= 0x80;
      f.ceiling = dgn::lightmap_index(m);
    }
    // A wall seen from inside the cell: its left side L and right side R, and
    // the neighbours on those sides.
    auto wall_mask = [&](bool closed_l, bool closed_r, bool up_l, bool up_r, bool down_l, bool down_r,
                         const DgnCell* nl, const DgnCell* nr) {
      uint8_t m = 0;
      if (c.ceiling != -1) m |= 0x01;
      if (c.floor != -1) m |= 0x02;
      if (closed_l) m |= 0x04;
      if (closed_r) m |= 0x08;
      if (up_l || has_ceiling(nl)) m |= 0x10;
      if (up_r || has_ceiling(nr)) m |= 0x20;
      if (down_l || has_floor(nl)) m |= 0x40;
      if (down_r || has_floor(nr)) m |= 0x80;
      return dgn::lightmap_index(m);
    };
    // Left and right turn with the wall: facing north, west is on the left; facing south, east is.
    // The sides, the cells above and below and the two neighbours must be passed in that same
    // order. A side with a door but no wall keeps -1.
    if (c.north_wall != -1) f.north = wall_mask(cs.west, cs.east, us.west, us.east, ds.west, ds.east, w, e);
    if (c.south_wall != -1) f.south = wall_mask(cs.east, cs.west, us.east, us.west, ds.east, ds.west, e, w);
    if (c.west_wall != -1) f.west = wall_mask(cs.south, cs.north, us.south, us.north, ds.south, ds.north, s, n);
    if (c.east_wall != -1) f.east = wall_mask(cs.north, cs.south, us.north, us.south, ds.north, ds.south, n, s);
    faces[i] = f;
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    DgnCell& c = cells[i];
    c.lightmap_floor = faces[i].floor;
    c.lightmap_ceiling = faces[i].ceiling;
    c.lightmap_north = faces[i].north;
    c.lightmap_south = faces[i].south;
    c.lightmap_east = faces[i].east;
    c.lightmap_west = faces[i].west;
  }
}

}  // namespace dungeon
