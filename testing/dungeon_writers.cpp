// Fixture writers for the dungeon files.
#include "testing/dungeon_writers.h"

#include <fmt/format.h>

#include "core/buffer.h"
#include "core/format_constants.h"
#include "core/mt19937.h"
#include "dungeon/dsd.h"

namespace testing_support {
namespace {

// A writer that lists each field it writes.
class LoggedWriter {
 public:
  // Writes without logging, so the bytes count towards later offsets but belong to no field. A cut
  // inside them makes short_read_text return an empty string.
  void raw(const void* data, std::size_t n) { w.write_bytes_at(data, n); }
  // The log entry takes its offset from the writer's current position, so it has to come before
  // the write. The comma operator guarantees that order here and in the methods below.
  void u8(uint8_t v) { log(1), w.write_u8(v); }
  void u32(uint32_t v) { log(4), w.write_u32(v); }
  void i32(int32_t v) { log(4), w.write_i32(v); }
  void f32(float v) { log(4), w.write_f32(v); }
  // The whole block is one field. An empty vector logs a field of size 0, which no cut can fall
  // into.
  void bytes(const std::vector<uint8_t>& b) { log(b.size()), w.write_bytes_at(b.data(), b.size()); }
  void zeros(std::size_t n) {
    log(n);
    std::vector<uint8_t> z(n, 0);
    w.write_bytes_at(z.data(), n);
  }
  void text(const std::string& s) {
    // The size includes the terminating NUL: "mark" takes 5 bytes and an empty string takes 1.
    file.fields.push_back({w.pos(), s.size() + 1, true});
    w.write_cstring(std::string_view(s));
  }
  // Moves both the bytes and the field list out, so this is the last call on a writer.
  WrittenFile take() {
    file.bytes = w.take();
    return std::move(file);
  }
  std::size_t pos() const { return w.pos(); }

 private:
  void log(std::size_t n) { file.fields.push_back({w.pos(), n, false}); }
  core::BufferWriter w;
  WrittenFile file;
};

// The rotations go out in the order y, z, x, while the position is in the order x, y, z. Both cell
// layouts in write_dgn that carry these eight values share this order.
void write_polyobj_fields(LoggedWriter& w, const dungeon::DgnCell& c) {
  w.i32(c.polyobj_index);
  for (float f : {c.polyobj_scale, c.polyobj_rotation_y, c.polyobj_rotation_z, c.polyobj_rotation_x,
                  c.polyobj_position_x, c.polyobj_position_y, c.polyobj_position_z})
    w.f32(f);
}

}  // namespace

// Finds the field that contains the cut and words the error from that field's start. For a 4-byte
// field at offset 4, a cut at 6 with base 0 gives "offset 4 (needed 4 bytes, remaining 2)". The
// base must not exceed the field's offset, since the subtraction is unsigned.
std::string short_read_text(const WrittenFile& file, std::size_t cut, std::size_t base) {
  for (const WrittenField& f : file.fields) {
    // Field ranges are half open: a cut exactly at a field's end belongs to the next field, which
    // then has 0 bytes remaining.
    if (cut < f.offset || cut >= f.offset + f.size) continue;
    // A string reports its own start wherever the cut falls inside it, so the number of bytes left
    // plays no part.
    if (f.text) return fmt::format("Unexpected EOF at offset {} (needed 1 bytes, remaining 0)", f.offset - base);
    return fmt::format("Unexpected EOF at offset {} (needed {} bytes, remaining {})", f.offset - base, f.size,
                       cut - f.offset);
  }
  return "";
}

// The header, walls, events and visibility blocks are common to both modes. The mode and the
// version together decide the tail of each cell and whether the background colour ends the file.
WrittenFile write_dgn(const dungeon::Dgn& grid, bool field_mode) {
  LoggedWriter w;
  w.raw("DUGN", 4);
  w.u32(grid.version);
  w.u32(grid.size_x);
  w.u32(grid.size_y);
  w.u32(grid.size_z);
  // Logged as one 40-byte field, so a cut anywhere inside it reports 40 needed bytes.
  w.zeros(40);
  for (const dungeon::DgnCell& c : grid.cells) {
    for (int32_t v : {c.floor, c.ceiling, c.north_wall, c.south_wall, c.east_wall, c.west_wall, c.north_door,
                      c.south_door, c.east_door, c.west_door, c.stairs_texture, c.stairs_orientation, c.lightmap_floor,
                      c.lightmap_ceiling, c.lightmap_north, c.lightmap_south, c.lightmap_east, c.lightmap_west})
      w.i32(v);
    for (int32_t v : c.door_stair_lightmaps) w.i32(v);
    for (int32_t v : {c.enterable, c.enterable_north, c.enterable_south, c.enterable_east, c.enterable_west,
                      c.floor_event, c.north_event, c.south_event, c.east_event, c.west_event})
      w.i32(v);
    // Alternates "mark" with an empty string, so both string lengths occur in every cell. The six
    // pairs take 24 bytes of numbers, 15 of "mark" and 3 of lone NULs, 42 in all.
    for (int pair = 0; pair < 6; ++pair) {
      w.i32(pair);
      w.text(pair % 2 ? "" : "mark");
    }
    if (!field_mode) {
      w.i32(0);
      w.i32(c.battle_background);
      // This mode tests for exactly version 13, while field mode below uses minimum versions.
      if (grid.version == 13) {
        write_polyobj_fields(w, c);
        w.i32(c.roof_orientation);
        w.i32(c.roof_texture);
        w.i32(0);
        w.i32(c.roof_underside_texture);
        w.i32(0);
      }
    } else {
      // Version 8 gets neither group, versions 9 and 10 get only the door values, and 11 upwards
      // gets the polyobj fields too.
      if (grid.version >= 9) {
        // Doors run north, west, south, east here, unlike the north, south, east, west order of
        // the walls and doors above.
        for (int32_t v : {c.north_door_lock, c.west_door_lock, c.south_door_lock, c.east_door_lock}) w.i32(v);
        for (float v : {c.north_door_angle, c.west_door_angle, c.south_door_angle, c.east_door_angle}) w.f32(v);
        w.i32(c.walked);
      }
      if (grid.version >= 11) write_polyobj_fields(w, c);
    }
  }
  w.u8(0);
  // The flag tells whether visibility blocks follow. An absent pvs writes 0 and nothing more,
  // while a present but empty one still writes 1.
  w.i32(grid.pvs ? 1 : 0);
  if (grid.pvs) {
    for (const dungeon::PackedPvs& block : *grid.pvs) {
      // The block's byte size leaves out this size word itself: 4 for the cell count plus 8 for
      // each run pair, so two pairs give 20.
      w.i32(static_cast<int32_t>(4 + 8 * block.run_lengths.size()));
      w.i32(static_cast<int32_t>(grid.cells.size()));
      for (const dungeon::PvsRunLengths& run : block.run_lengths) {
        w.i32(run.invisible_cells);
        w.i32(run.visible_cells);
      }
    }
  }
  for (float f : grid.sphere_theta) w.f32(f);
  w.f32(grid.sphere_color_top);
  w.f32(grid.sphere_color_bottom);
  w.i32(0);
  // These three values exist only in field mode from version 10, so a dungeon-mode file ends at
  // the zero above.
  if (field_mode && grid.version >= 10) {
    w.i32(grid.back_color_r);
    w.i32(grid.back_color_g);
    w.i32(grid.back_color_b);
  }
  return w.take();
}

// Entries are read row by row, so the table must hold at least nr_rows * nr_columns of them.
WrittenFile write_dtx(const dungeon::Dtx& table) {
  LoggedWriter w;
  w.raw("DTEX", 4);
  w.u32(table.version);
  w.i32(table.nr_rows);
  w.i32(table.nr_columns);
  for (int32_t r = 0; r < table.nr_rows; ++r) {
    // The column count is repeated at the start of every row, besides the one in the header.
    w.i32(table.nr_columns);
    for (int32_t c = 0; c < table.nr_columns; ++c) {
      // The cast comes first so that the product is computed as std::size_t and not as a 32-bit
      // signed value.
      const auto& e = table.entries[static_cast<std::size_t>(r) * table.nr_columns + c];
      w.u32(static_cast<uint32_t>(e.size()));
      w.bytes(e);
    }
  }
  return w.take();
}

WrittenFile write_tes(const dungeon::Tes& table) {
  LoggedWriter w;
  // The length is passed explicitly because the magic contains zero bytes.
  w.raw("TES\0\0\0\0\0", 8);
  // Columns come before rows here, the reverse of the DTX header.
  w.i32(table.nr_columns);
  w.i32(table.nr_rows);
  for (int32_t v : table.entries) w.i32(v);
  return w.take();
}

// Builds the set data apart from the header, because the index in front of it needs the offset of
// each set. The map is ordered, so sets are stored by ascending slot.
std::vector<uint8_t> write_dtl(uint32_t index_size, const std::map<uint32_t, DtlSet>& sets) {
  core::BufferWriter w;
  w.write_bytes_at("DTL\0", 4);
  w.write_u32(0);
  w.write_u32(index_size);
  std::vector<uint8_t> body;
  std::vector<uint32_t> index(index_size, 0);
  // Index values count from the start of the file: 12 header bytes plus 4 per slot. With 3 slots
  // the first set lies at 24.
  const std::size_t base = 12 + 4 * static_cast<std::size_t>(index_size);
  for (const auto& [slot, set] : sets) {
    // A set whose slot lies outside the index is still stored in the body, but no index entry
    // points to it.
    if (slot < index_size) index[slot] = static_cast<uint32_t>(base + body.size());
    core::BufferWriter s;
    for (const auto& group : set) {
      s.write_u32(static_cast<uint32_t>(group.size()));
      for (const auto& item : group) {
        s.write_u32(static_cast<uint32_t>(item.size()));
        s.write_bytes_at(item.data(), item.size());
      }
    }
    body.insert(body.end(), s.bytes().begin(), s.bytes().end());
  }
  for (uint32_t v : index) w.write_u32(v);
  w.write_bytes_at(body.data(), body.size());
  return w.take();
}

dungeon::Dtx dtl_set_table(const DtlSet& set) {
  dungeon::Dtx t;
  t.version = dungeon::dtx::kDtlVersion;
  t.nr_rows = dungeon::dtx::kDtlRows;
  t.nr_columns = dungeon::dtx::kDtlColumns;
  t.entries.resize(static_cast<std::size_t>(t.nr_rows * t.nr_columns));
  // Each group becomes one row. Images beyond the last column are dropped, and a shorter group
  // leaves empty entries at the end of its row. The four groups need at least four rows in the
  // table.
  for (std::size_t g = 0; g < 4; ++g)
    for (std::size_t j = 0; j < set[g].size() && j < static_cast<std::size_t>(t.nr_columns); ++j)
      t.entries[g * t.nr_columns + j] = set[g][j];
  return t;
}

WrittenFile write_poo(const std::string& name, const dungeon::PolyObjObject& object) {
  LoggedWriter w;
  // The name comes before the magic, so the logged offsets of all later fields include the name
  // and its NUL.
  w.text(name);
  w.raw("POO\0\0\0\0\0", 8);
  w.i32(static_cast<int32_t>(object.materials.size()));
  for (int32_t m : object.materials) w.i32(m);
  w.i32(static_cast<int32_t>(object.parts.size()));
  for (const dungeon::PolyObjPart& part : object.parts) {
    w.i32(static_cast<int32_t>(part.vertices.size()));
    for (const auto& v : part.vertices)
      for (float f : v) w.f32(f);
    w.i32(static_cast<int32_t>(part.triangles.size()));
    for (const dungeon::PolyObjTriangle& t : part.triangles) {
      w.i32(t.material);
      for (int32_t c : t.corners) w.i32(c);
      for (const auto& uv : t.uv)
        for (float f : uv) w.f32(f);
    }
  }
  return w.take();
}

std::vector<uint8_t> write_polyobj(const std::vector<std::vector<uint8_t>>& textures,
                                   const std::vector<std::vector<uint8_t>>& object_chunks) {
  core::BufferWriter w;
  w.write_bytes_at("POL\0\0\0\0\0", 8);
  // File offset of the first payload byte: magic, then a count and 8 bytes per range for each of
  // the two lists. One texture and one object give 8 + 4 + 8 + 4 + 8 = 32.
  uint32_t at = static_cast<uint32_t>(8 + 4 + 8 * textures.size() + 4 + 8 * object_chunks.size());
  // Writes one list of offset and size pairs and moves the shared position past each chunk. The
  // second call carries on where the first stopped, so the two calls and the payload loops below
  // must keep the same order.
  auto ranges = [&](const std::vector<std::vector<uint8_t>>& chunks) {
    w.write_i32(static_cast<int32_t>(chunks.size()));
    for (const auto& c : chunks) {
      w.write_u32(at);
      w.write_u32(static_cast<uint32_t>(c.size()));
      at += static_cast<uint32_t>(c.size());
    }
  };
  ranges(textures);
  ranges(object_chunks);
  for (const auto& c : textures) w.write_bytes_at(c.data(), c.size());
  for (const auto& c : object_chunks) w.write_bytes_at(c.data(), c.size());
  return w.take();
}

std::vector<uint8_t> scramble_map_file(std::vector<uint8_t> plain) {
  // The four magic bytes stay readable. An input of four bytes or fewer comes back unchanged,
  // which also keeps the subspan within range.
  if (plain.size() > 4)
    core::mt19937::xor_keystream(std::span<uint8_t>(plain).subspan(4),
                                 core::format_constants::kMapKeystreamSeedPlaceholder);
  return plain;
}

std::vector<uint8_t> write_map_loader_file(const MapLoaderFixture& map) {
  core::BufferWriter body;
  // The header is 4 magic bytes and 11 words, 48 bytes in all. Adding or removing a header word
  // must change this too, or every offset shifts.
  const uint32_t base = 48;
  const uint32_t grid_at = base;
  body.write_bytes_at(map.move_grid.data(), map.move_grid.size());
  // Each offset is taken from the body's size just before its block is appended, so these pairs of
  // lines must stay together.
  const uint32_t image_at = base + static_cast<uint32_t>(body.size());
  body.write_bytes_at(map.map_image.data(), map.map_image.size());
  const uint32_t back_at = base + static_cast<uint32_t>(body.size());
  body.write_bytes_at(map.unit_back_image.data(), map.unit_back_image.size());
  const uint32_t figures_at = base + static_cast<uint32_t>(body.size());
  for (const auto& f : map.figures) {
    body.write_i32(f.x);
    body.write_i32(f.y);
    body.write_u32(f.number);
  }
  core::BufferWriter w;
  w.write_bytes_at("MAP\0", 4);
  // The header order differs from the storage order: the grid is stored first but its offset comes
  // after both images. The figure table is described by its size in bytes, 12 per figure, not by a
  // count.
  for (uint32_t v : {0u, image_at, static_cast<uint32_t>(map.map_image.size()), back_at,
                     static_cast<uint32_t>(map.unit_back_image.size()), grid_at, 0u, figures_at,
                     static_cast<uint32_t>(12 * map.figures.size()), map.level, map.turn})
    w.write_u32(v);
  w.write_bytes_at(body.bytes().data(), body.size());
  // Scrambling comes last, as it must cover the finished header and body.
  return scramble_map_file(w.take());
}

std::vector<uint8_t> write_legacy_map_file(const LegacyMapFixture& map) {
  core::BufferWriter body;
  // Four magic bytes and seven header words. The legacy seed below has two base_cgs and 8 grid
  // bytes, which puts the grid at 44 and the figures at 52.
  const uint32_t base = 32;
  const uint32_t cgs_at = base;
  body.write_i32(static_cast<int32_t>(map.base_cgs.size()));
  for (uint32_t v : map.base_cgs) body.write_u32(v);
  const uint32_t grid_at = base + static_cast<uint32_t>(body.size());
  body.write_bytes_at(map.move_grid.data(), map.move_grid.size());
  const uint32_t figures_at = base + static_cast<uint32_t>(body.size());
  // The figure count is stored in front of the records, and each record takes only 4 bytes.
  body.write_i32(static_cast<int32_t>(map.figures.size()));
  for (const auto& f : map.figures) {
    body.write_u8(f.x);
    body.write_u8(f.y);
    body.write_u16(f.number);
  }
  const uint32_t info_at = base + static_cast<uint32_t>(body.size());
  for (uint32_t v : map.info) body.write_u32(v);
  core::BufferWriter w;
  w.write_bytes_at("Map\0", 4);
  for (uint32_t v : {map.width, map.height, cgs_at, grid_at, figures_at, info_at, map.id}) w.write_u32(v);
  w.write_bytes_at(body.bytes().data(), body.size());
  return scramble_map_file(w.take());
}

std::map<std::string, std::vector<uint8_t>> dungeon_fuzz_seeds() {
  std::map<std::string, std::vector<uint8_t>> seeds;
  dungeon::Dgn grid(3, 2, 2);
  for (std::size_t i = 0; i < grid.cells.size(); ++i) {
    grid.cells[i].floor = static_cast<int32_t>(i % 3) - 1;
    grid.cells[i].north_wall = static_cast<int32_t>(i % 2) - 1;
    // Only cell 4 has stairs; the others hold -1.
    grid.cells[i].stairs_texture = i == 4 ? 1 : -1;
    grid.cells[i].stairs_orientation = 0;
  }
  grid.pvs.emplace();
  // One block per cell. The two runs always add up to 12, the 3 x 2 x 2 cells of the grid: for
  // cell 4 they are 4 + 3 and 5 + 0.
  for (std::size_t i = 0; i < grid.cells.size(); ++i)
    grid.pvs->push_back({{{static_cast<int32_t>(i % 10), 3}, {static_cast<int32_t>(9 - i % 10), 0}}, 3});
  grid.version = 13;
  seeds["dungeon_dgn/dungeon_v13_pvs"] = write_dgn(grid, false).bytes;
  seeds["dungeon_dgn/field_v13_pvs"] = write_dgn(grid, true).bytes;
  // Reuses the grid without visibility data, so the version 13 seeds have to be written before
  // this.
  grid.pvs.reset();
  grid.version = 8;
  seeds["dungeon_dgn/field_v8"] = write_dgn(grid, true).bytes;

  // The DSD target reads three size bytes before the stream.
  std::vector<uint8_t> dsd{3, 2, 2};
  const auto stream = dungeon::field::write_dsd_cells(grid);
  dsd.insert(dsd.end(), stream.begin(), stream.end());
  seeds["dungeon_dsd/grid_3x2x2"] = dsd;

  const std::vector<uint8_t> png_like{0x89, 'P', 'N', 'G', 1, 2, 3};
  dungeon::Dtx dtx;
  dtx.version = 1;
  dtx.nr_rows = 2;
  dtx.nr_columns = 2;
  // Four entries for 2 x 2, with empty ones among them to cover zero sizes.
  dtx.entries = {png_like, {}, {7, 7}, {}};
  seeds["dungeon_dtx/dtx_2x2"] = write_dtx(dtx).bytes;
  // The DTX target reads DTL files with a seed from their first index slot.
  DtlSet set;
  set[0] = {png_like, {1}};
  set[2] = {{}, {2, 2}};
  seeds["dungeon_dtx/dtl_3_slots"] = write_dtl(3, {{2, set}});

  dungeon::Tes tes;
  tes.nr_columns = 3;
  tes.nr_rows = 2;
  tes.entries = {1, 2, 3, -4, 5, 6};
  seeds["dungeon_tes/tes_3x2"] = write_tes(tes).bytes;

  dungeon::PolyObjObject obj;
  obj.materials = {0, -1};
  dungeon::PolyObjPart part;
  part.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  part.triangles.push_back({0, {0, 1, 2}, {{{0, 0}, {1, 0}, {0, 1}}}});
  obj.parts = {part};
  seeds["dungeon_polyobj/one_object"] = write_polyobj({png_like}, {write_poo("crate", obj).bytes});

  MapLoaderFixture ml;
  ml.move_grid[3] = 1;
  ml.figures = {{1, 2, 7}};
  ml.level = 4;
  ml.turn = 9;
  seeds["dungeon_map/map_loader"] = write_map_loader_file(ml);
  LegacyMapFixture lm;
  lm.width = 4;
  lm.height = 2;
  lm.base_cgs = {10, 11};
  // Eight values to match the width of 4 and height of 2; the writer doesn't check this.
  lm.move_grid = {1, 0, 1, 0, 0, 2, 0, 0};
  lm.figures = {{1, 1, 300}};
  lm.info = {1, 2, 3, 4};
  lm.id = 77;
  seeds["dungeon_map/legacy_map"] = write_legacy_map_file(lm);

  // Has a run of three zeros in the middle and a single zero at the very end.
  seeds["dungeon_zero_runs/packed"] = dungeon::field::pack_zero_runs(std::vector<uint8_t>{1, 0, 0, 0, 2, 0});
  return seeds;
}

}  // namespace testing_support
