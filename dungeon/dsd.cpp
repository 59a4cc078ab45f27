// DSD cell streams and zero-run packing.
#include "dungeon/dsd.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "core/try.h"

namespace dungeon::field {
namespace {

// Turns a field's cells into run records and back, and packs zero runs in plain byte arrays. Both
// cell functions walk the stream with x fastest, then z, then y, while the grid array has y before
// z, so positions are converted on the way. make_payload and apply_payload share one byte layout
// and must change together. pack_zero_runs and unpack_zero_runs form a separate pair that does not
// touch the grid.
constexpr const char* kFormat = "DSD";

int32_t i32_at(const uint8_t* p) { return static_cast<int32_t>(core::u32_at(core::Bytes(p, 4), 0)); }
float f32_at(const uint8_t* p) {
  uint32_t bits = core::u32_at(core::Bytes(p, 4), 0);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
// Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void put_u32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
void put_i32(uint8_t* p, int32_t v) { put_u32(p, static_cast<uint32_t>(v)); }
// Copies the bits unchanged, so write_dsd_cells compares floats by pattern: 0.0 and -0.0 count as
// different.
void put_f32(uint8_t* p, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put_u32(p, bits);
}

// The eighteen leading numbers of a payload, in payload order.
std::array<int32_t*, 18> leading_fields(DgnCell& c) {
  // Both directions go through this list, so their field order cannot drift apart. The pointers
  // are good only while the cell lives.
  return {&c.floor,          &c.ceiling,          &c.north_wall,     &c.south_wall,
          &c.east_wall,      &c.west_wall,        &c.north_door,     &c.south_door,
          &c.east_door,      &c.west_door,        &c.stairs_texture, &c.stairs_orientation,
          &c.lightmap_floor, &c.lightmap_ceiling, &c.lightmap_north, &c.lightmap_south,
          &c.lightmap_east,  &c.lightmap_west};
}

// The caller supplies kDsdPayloadBytes readable bytes. The leading numbers end at byte 72, and
// bytes 72 to 91 are passed over. Cell fields the payload lacks, such as events, keep their
// values.
void apply_payload(DgnCell& c, const uint8_t* p) {
  auto fields = leading_fields(c);
  for (std::size_t k = 0; k < fields.size(); ++k) *fields[k] = i32_at(p + 4 * k);
  c.north_door_lock = i32_at(p + 92);
  c.west_door_lock = i32_at(p + 96);
  c.south_door_lock = i32_at(p + 100);
  c.east_door_lock = i32_at(p + 104);
  c.north_door_angle = f32_at(p + 108);
  c.west_door_angle = f32_at(p + 112);
  c.south_door_angle = f32_at(p + 116);
  c.east_door_angle = f32_at(p + 120);
  c.walked = i32_at(p + 124);
}

std::array<uint8_t, kDsdPayloadBytes> make_payload(const DgnCell& cell) {
  std::array<uint8_t, kDsdPayloadBytes> p{};
  // leading_fields needs a mutable cell, so it is given a copy.
  DgnCell c = cell;
  auto fields = leading_fields(c);
  for (std::size_t k = 0; k < fields.size(); ++k) put_i32(&p[4 * k], *fields[k]);
  for (std::size_t k = 0; k < 5; ++k) put_i32(&p[72 + 4 * k], -1);
  put_i32(&p[92], c.north_door_lock);
  put_i32(&p[96], c.west_door_lock);
  put_i32(&p[100], c.south_door_lock);
  put_i32(&p[104], c.east_door_lock);
  put_f32(&p[108], c.north_door_angle);
  put_f32(&p[112], c.west_door_angle);
  put_f32(&p[116], c.south_door_angle);
  put_f32(&p[120], c.east_door_angle);
  put_i32(&p[124], c.walked);
  return p;
}

}  // namespace

DungeonResult<Dgn> read_dsd_cells(core::Buffer& b, uint32_t size_x, uint32_t size_y, uint32_t size_z) {
  // Formed in 128 bits so that the cap sees the true product: 65536 x 65536 x 1 would wrap to 0 in
  // 32 bits and pass.
  const unsigned __int128 wide = static_cast<unsigned __int128>(size_x) * size_y * size_z;
  if (wide > kMaxDsdCells)
    return std::unexpected(DungeonError::format_error(
        kFormat, fmt::format("DSD grid {}x{}x{} exceeds {} cells", size_x, size_y, size_z, kMaxDsdCells)));
  const uint64_t count = static_cast<uint64_t>(wide);
  // The records are walked once before the grid is made: a stream cut
  // inside a payload, one with more cells than the grid and one that ends
  // early are refused with their own errors, and cells are made only for a
  // stream that fills them.
  {
    // The walk uses a copy, so b still stands at the first record for the second pass.
    core::Buffer scan = b;
    uint64_t covered = 0;
    while (!scan.at_end()) {
      const uint8_t run = TRY(scan.read_u8());
      TRY(scan.read_bytes(kDsdPayloadBytes));
      // A record covers run + 1 cells, hence <=. With count 10 and 8 covered, run 1 fits and run 2
      // is refused. covered never passes count, so the subtraction cannot wrap.
      if (count - covered <= run)
        return std::unexpected(
            DungeonError::format_error(kFormat, fmt::format("DSD cell count exceeded expected {}", count)));
      covered += uint64_t{run} + 1;
    }
    if (covered != count)
      return std::unexpected(
          DungeonError::format_error(kFormat, fmt::format("expected {} DSD cells, got {}", count, covered)));
  }
  Dgn grid(size_x, size_y, size_z);
  uint64_t i = 0;
  while (!b.at_end()) {
    const uint8_t run = TRY(b.read_u8());
    const core::Bytes payload = TRY(b.read_bytes(kDsdPayloadBytes));
    // The counter is wider than a byte because an 8-bit k would never exceed a run of 255.
    for (uint32_t k = 0; k <= run; ++k) {
      if (i >= count)
        return std::unexpected(
            DungeonError::format_error(kFormat, fmt::format("DSD cell count exceeded expected {}", count)));
      // Stream order to grid position: for x, y, z sizes 4, 2, 3, i = 17 gives x = 1, z = 4 % 3 =
      // 1, y = 17 / 12 = 1, which is array index 1 + 4 * (1 + 2 * 1) = 13.
      const uint64_t x = i % size_x, z = (i / size_x) % size_z, y = i / (static_cast<uint64_t>(size_x) * size_z);
      DgnCell& cell = grid.cells[x + size_x * (y + static_cast<uint64_t>(size_y) * z)];
      cell.x = static_cast<int32_t>(x);
      cell.y = static_cast<int32_t>(y);
      cell.z = static_cast<int32_t>(z);
      apply_payload(cell, payload.data());
      ++i;
    }
  }
  if (i != count)
    return std::unexpected(DungeonError::format_error(kFormat, fmt::format("expected {} DSD cells, got {}", count, i)));
  return grid;
}

// Equal neighbours in stream order share a record. A grid with a zero size gives an empty stream,
// which read_dsd_cells accepts for the same sizes.
std::vector<uint8_t> write_dsd_cells(const Dgn& grid) {
  std::vector<uint8_t> out;
  if (grid.size_x == 0 || grid.size_y == 0 || grid.size_z == 0) return out;
  std::size_t last = 0;  // start of the last record
  bool any = false;
  for (uint32_t y = 0; y < grid.size_y; ++y)
    for (uint32_t z = 0; z < grid.size_z; ++z)
      for (uint32_t x = 0; x < grid.size_x; ++x) {
        const auto payload =
            make_payload(*grid.cell_at(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z)));
        // The run byte stops at 255, so 300 equal cells become two records with run bytes 255 and
        // 43. last is an offset because growing out would invalidate an iterator kept across
        // cells.
        if (any && out[last] < 255 && std::equal(payload.begin(), payload.end(), out.begin() + last + 1)) {
          ++out[last];
          continue;
        }
        last = out.size();
        any = true;
        out.push_back(0);
        out.insert(out.end(), payload.begin(), payload.end());
      }
  return out;
}

// Copies non-zero bytes and writes each zero run as 0 and its length: 5 0 0 0 7 becomes 5 0 3 7. A
// lone zero grows to two bytes.
std::vector<uint8_t> pack_zero_runs(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != 0) {
      out.push_back(bytes[i++]);
      continue;
    }
    // n ends between 1 and 255, so a count of 0 is never written; 300 zeros become 0 255 0 45.
    std::size_t n = 0;
    while (i + n < bytes.size() && bytes[i + n] == 0 && n < 255) ++n;
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(n));
    i += n;
  }
  return out;
}

std::optional<std::vector<uint8_t>> unpack_zero_runs(std::span<const uint8_t> packed, std::size_t max_size) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < packed.size(); ++i) {
    if (packed[i] != 0) {
      if (out.size() >= max_size) return std::nullopt;
      out.push_back(packed[i]);
      continue;
    }
    if (i + 1 >= packed.size() || packed[i + 1] == 0) return std::nullopt;
    // Written as a subtraction because out never exceeds max_size, so it cannot wrap. With
    // max_size 4 and 2 bytes out, a count of 3 is refused.
    if (max_size - out.size() < packed[i + 1]) return std::nullopt;
    out.insert(out.end(), packed[i + 1], 0);
    // Steps over the count byte, which would otherwise be taken as data.
    ++i;
  }
  return out;
}

}  // namespace dungeon::field
