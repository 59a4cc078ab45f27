// The grid, its DGN file reader and the visible-cell lists.
#include "dungeon/dgn.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/buffer.h"
#include "core/try.h"

namespace dungeon {

// Holds the cell grid, fills it from DGN bytes and works out which cells can be seen from a
// position. read takes the header, tests the cell count against the bytes left, then reads the
// cells in array order, the optional visibility blocks and the trailer, and hands the grid over
// only if every step succeeds. visible_cells turns a position into an index and stores in that
// cell the list collect_visible_cells builds from pvs. A stored list is not rebuilt, so pvs must
// be in place before a cell is first asked.
Dgn::Dgn(uint32_t sx, uint32_t sy, uint32_t sz) : size_x(sx), size_y(sy), size_z(sz) {
  const uint64_t count = static_cast<uint64_t>(sx) * sy * sz;
  cells.resize(count);
  for (uint64_t i = 0; i < count; ++i) {
    DgnCell& c = cells[i];
    // Inverse of cell_index: in a 4x3x2 grid, i = 17 gives x = 1, y = 4 % 3 = 1, z = 17 / 12 = 1,
    // and 1 + 4 * (1 + 3 * 1) is 17 again. With a zero size the loop never runs, so nothing
    // divides by zero.
    c.x = static_cast<int32_t>(i % sx);
    c.y = static_cast<int32_t>((i / sx) % sy);
    c.z = static_cast<int32_t>(i / (static_cast<uint64_t>(sx) * sy));
  }
}

std::optional<uint32_t> Dgn::cell_index(int32_t x, int32_t y, int32_t z) const {
  // Negatives go first, because the casts below would turn them into large unsigned numbers.
  if (x < 0 || y < 0 || z < 0) return std::nullopt;
  if (static_cast<uint32_t>(x) >= size_x || static_cast<uint32_t>(y) >= size_y || static_cast<uint32_t>(z) >= size_z)
    return std::nullopt;
  return static_cast<uint32_t>(x + static_cast<uint64_t>(size_x) * (y + static_cast<uint64_t>(size_y) * z));
}

// The pointer leads into cells, so it dangles once that vector reallocates. Null means the
// position is outside the grid.
DgnCell* Dgn::cell_at(int32_t x, int32_t y, int32_t z) {
  auto i = cell_index(x, y, z);
  return i ? &cells[*i] : nullptr;
}

const DgnCell* Dgn::cell_at(int32_t x, int32_t y, int32_t z) const {
  auto i = cell_index(x, y, z);
  return i ? &cells[*i] : nullptr;
}

std::vector<uint32_t> Dgn::collect_visible_cells(std::optional<uint32_t> index, int32_t x, int32_t y, int32_t z) const {
  const uint64_t count = cells.size();
  std::vector<uint32_t> taken;
  // Without an index (a position outside the grid) or without visibility data, every cell counts
  // as visible.
  if (index && pvs && *index < pvs->size()) {
    uint64_t at = 0;
    for (const PvsRunLengths& run : (*pvs)[*index].run_lengths) {
      // Runs alternate hidden and visible: (3,2),(1,1) skips 0 to 2, takes 3 and 4, skips 5 and
      // takes 6.
      at += static_cast<uint64_t>(run.invisible_cells);
      // The bound keeps bad indices out of the distance lookup below, since pvs is a public member
      // that need not come from read.
      for (int32_t k = 0; k < run.visible_cells; ++k, ++at)
        if (at < count) taken.push_back(static_cast<uint32_t>(at));
    }
  } else {
    taken.resize(count);
    for (uint64_t i = 0; i < count; ++i) taken[i] = static_cast<uint32_t>(i);
  }
  auto distance = [&](uint32_t i) {
    const DgnCell& c = cells[i];
    const int32_t dx = c.x - x, dy = c.y - y, dz = c.z - z;
    return dx * dx + dy * dy + dz * dz;  // wraps, as the renderer's own arithmetic does
  };
  std::vector<std::pair<int32_t, uint32_t>> keyed;
  keyed.reserve(taken.size());
  for (uint32_t i : taken) keyed.emplace_back(distance(i), i);
  // The indices enter in ascending order and the sort is stable, so equal distances stay in index
  // order. In a 4x1x1 grid seen from x = 1 the distances 1, 0, 1, 4 give the order 1, 0, 2, 3.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t k = 0; k < keyed.size(); ++k) taken[k] = keyed[k].second;
  return taken;
}

std::vector<uint32_t> Dgn::visible_cells(int32_t x, int32_t y, int32_t z) {
  auto index = cell_index(x, y, z);
  if (!index) return collect_visible_cells(std::nullopt, x, y, z);
  DgnCell& cell = cells[*index];
  // The test is on the optional, not on the list's length, so an empty list also counts as
  // computed. Positions outside the grid have no cell to store in and are worked out on each call.
  if (!cell.visible_cells) cell.visible_cells = collect_visible_cells(index, x, y, z);
  return *cell.visible_cells;
}

namespace dgn {
namespace {

constexpr const char* kFormat = "DGN";

// Reads one record: a part shared by all versions, then a tail chosen by field_mode and version. A
// failed read returns at once and leaves the cell partly filled.
DungeonResult<void> read_cell(core::Buffer& b, DgnCell& c, uint32_t version, bool field_mode) {
  int32_t* common[] = {&c.floor,          &c.ceiling,          &c.north_wall,     &c.south_wall,
                       &c.east_wall,      &c.west_wall,        &c.north_door,     &c.south_door,
                       &c.east_door,      &c.west_door,        &c.stairs_texture, &c.stairs_orientation,
                       &c.lightmap_floor, &c.lightmap_ceiling, &c.lightmap_north, &c.lightmap_south,
                       &c.lightmap_east,  &c.lightmap_west};
  // The array order is the file order. These 18 numbers, the 7 and the 10 below make up the 35 in
  // kMinCellRecordBytes, so the two must change together.
  for (int32_t* f : common) *f = TRY(b.read_i32());
  for (int32_t& f : c.door_stair_lightmaps) f = TRY(b.read_i32());
  int32_t* flags[] = {&c.enterable,   &c.enterable_north, &c.enterable_south, &c.enterable_east, &c.enterable_west,
                      &c.floor_event, &c.north_event,     &c.south_event,     &c.east_event,     &c.west_event};
  for (int32_t* f : flags) *f = TRY(b.read_i32());
  for (int pair = 0; pair < 6; ++pair) {
    // Both values of each pair are dropped, but must be read to keep the following fields aligned.
    TRY(b.read_i32());
    TRY(b.read_cstring_bytes());
  }
  auto read_polyobj = [&]() -> DungeonResult<void> {
    c.polyobj_index = TRY(b.read_i32());
    // Rotation is stored as y, z, x, unlike position.
    float* floats[] = {&c.polyobj_scale,      &c.polyobj_rotation_y, &c.polyobj_rotation_z, &c.polyobj_rotation_x,
                       &c.polyobj_position_x, &c.polyobj_position_y, &c.polyobj_position_z};
    for (float* f : floats) *f = TRY(b.read_f32());
    return {};
  };
  // This tail is two numbers, or fifteen for version 13; the unassigned reads only step over
  // values.
  if (!field_mode) {
    TRY(b.read_i32());
    c.battle_background = TRY(b.read_i32());
    if (version == 13) {
      TRY(read_polyobj());
      c.roof_orientation = TRY(b.read_i32());
      c.roof_texture = TRY(b.read_i32());
      TRY(b.read_i32());
      c.roof_underside_texture = TRY(b.read_i32());
      TRY(b.read_i32());
    }
    return {};
  }
  // Field tails grow with the version: nothing below 9, 36 bytes for 9 and 10, 68 bytes from 11
  // on.
  if (version >= 9) {
    // Doors come north, west, south, east here.
    c.north_door_lock = TRY(b.read_i32());
    c.west_door_lock = TRY(b.read_i32());
    c.south_door_lock = TRY(b.read_i32());
    c.east_door_lock = TRY(b.read_i32());
    c.north_door_angle = TRY(b.read_f32());
    c.west_door_angle = TRY(b.read_f32());
    c.south_door_angle = TRY(b.read_f32());
    c.east_door_angle = TRY(b.read_f32());
    c.walked = TRY(b.read_i32());
  }
  if (version >= 11) TRY(read_polyobj());
  return {};
}

DungeonResult<PackedPvs> read_pvs_block(core::Buffer& b, uint64_t count) {
  const int32_t length = TRY(b.read_i32());
  // The length covers the cell count and 8 bytes per pair, but not itself: 20 means (20 - 4) / 8 =
  // 2 pairs.
  if (length < 4 || (length - 4) % 8 != 0)
    return std::unexpected(DungeonError::format_error(kFormat, fmt::format("unexpected PVS block length {}", length)));
  const int32_t cells = TRY(b.read_i32());
  if (static_cast<int64_t>(cells) != static_cast<int64_t>(count))
    return std::unexpected(
        DungeonError::format_error(kFormat, fmt::format("PVS cell count mismatch: expected {}, got {}", count, cells)));
  PackedPvs block;
  int64_t sum = 0;
  const int32_t pairs = (length - 4) / 8;
  for (int32_t k = 0; k < pairs; ++k) {
    PvsRunLengths run;
    run.invisible_cells = TRY(b.read_i32());
    run.visible_cells = TRY(b.read_i32());
    // The sum alone would not catch this: in a 4-cell grid the run (-1, 5) also adds up to 4.
    if (run.invisible_cells < 0 || run.visible_cells < 0)
      return std::unexpected(DungeonError::format_error(kFormat, "negative PVS run length"));
    sum += static_cast<int64_t>(run.invisible_cells) + run.visible_cells;
    block.nr_visible_cells += static_cast<uint64_t>(run.visible_cells);
    block.run_lengths.push_back(run);
  }
  // An exact sum means the runs cover each cell once and never reach past the array.
  if (sum != static_cast<int64_t>(count))
    return std::unexpected(DungeonError::format_error(kFormat, fmt::format("PVS run-length sum {} != {}", sum, count)));
  return block;
}

}  // namespace

DungeonResult<Dgn> read(std::span<const uint8_t> bytes, bool field_mode) {
  core::Buffer b(bytes);
  if (bytes.size() < 4 || !b.match_bytes("DUGN")) return std::unexpected(DungeonError::invalid_magic(kFormat, "DUGN"));
  const uint32_t version = TRY(b.read_u32());
  const uint32_t sx = TRY(b.read_u32());
  const uint32_t sy = TRY(b.read_u32());
  const uint32_t sz = TRY(b.read_u32());
  TRY(b.skip(40));
  // The product of three 32-bit sizes needs up to 96 bits, so it is formed in 128 before being
  // narrowed.
  const unsigned __int128 wide = static_cast<unsigned __int128>(sx) * sy * sz;
  if (wide > UINT64_MAX)
    return std::unexpected(
        DungeonError::format_error(kFormat, fmt::format("cell count overflow for {}x{}x{}", sx, sy, sz)));
  const uint64_t count = static_cast<uint64_t>(wide);
  // Checked before a single cell is made: every record takes bytes. When the
  // bytes left cannot hold the records, the records are read into one
  // scratch cell until the data runs out, so the error names the field the
  // data ends in, as it would after the cells were made.
  if (count > b.remaining() / kMinCellRecordBytes) {
    DgnCell scratch;
    for (uint64_t i = 0; i < count; ++i) TRY(read_cell(b, scratch, version, field_mode));
    return std::unexpected(DungeonError::format_error(kFormat, "cell records overran the data"));  // not reached
  }
  Dgn grid(sx, sy, sz);
  grid.version = version;
  for (DgnCell& cell : grid.cells) TRY(read_cell(b, cell, version, field_mode));
  const uint8_t separator = TRY(b.read_u8());
  if (separator != 0)
    return std::unexpected(
        DungeonError::format_error(kFormat, fmt::format("expected 0 separator byte after cells, got {}", separator)));
  const int32_t pvs_flag = TRY(b.read_i32());
  if (pvs_flag != 0) {
    std::vector<PackedPvs> pvs;
    pvs.reserve(count);
    // One block per cell in array order, which lets a cell's index serve as its index in pvs.
    for (uint64_t i = 0; i < count; ++i) pvs.push_back(TRY(read_pvs_block(b, count)));
    grid.pvs = std::move(pvs);
  }
  for (float& f : grid.sphere_theta) f = TRY(b.read_f32());
  grid.sphere_color_top = TRY(b.read_f32());
  grid.sphere_color_bottom = TRY(b.read_f32());
  TRY(b.read_i32());
  // Other layouts end before these numbers, and the back colour keeps its default of 0.
  if (field_mode && version >= 10) {
    grid.back_color_r = TRY(b.read_i32());
    grid.back_color_g = TRY(b.read_i32());
    grid.back_color_b = TRY(b.read_i32());
  }
  return grid;
}

}  // namespace dgn
}  // namespace dungeon
