// Fixture writers for the dungeon files: DGN grids (both modes, with or
// without visibility data), DTX and DTL texture tables, TES tables, PolyObj
// archives with POO objects, and both kinds of map-loader map files. The
// writers that return a WrittenFile also list every field they wrote, so a
// test can cut the file at each field and know the exact short-read error.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dungeon/dgn.h"
#include "dungeon/dtx.h"
#include "dungeon/polyobj.h"
#include "dungeon/tes.h"

namespace testing_support {

// One field of a written file: where it starts, how many bytes it takes, and
// whether it is a NUL-terminated string (whose short read needs 1 byte).
struct WrittenField {
  std::size_t offset = 0;
  std::size_t size = 0;
  bool text = false;
};

struct WrittenFile {
  std::vector<uint8_t> bytes;
  std::vector<WrittenField> fields;
};

// The text the byte reader reports when a file written as `file` is cut to
// `cut` bytes, reading from `base` (the offset its reader counts from), or ""
// when the cut lies after the last field.
std::string short_read_text(const WrittenFile& file, std::size_t cut, std::size_t base = 0);

// The six ignored (number, string) pairs of every cell record carry these.
WrittenFile write_dgn(const dungeon::Dgn& grid, bool field_mode);
WrittenFile write_dtx(const dungeon::Dtx& table);
WrittenFile write_tes(const dungeon::Tes& table);

// A DTL file: an index of `index_size` slots; `sets` maps a slot number to
// the four groups of image files stored for it. Other slots hold 0.
using DtlSet = std::array<std::vector<std::vector<uint8_t>>, 4>;
std::vector<uint8_t> write_dtl(uint32_t index_size, const std::map<uint32_t, DtlSet>& sets);
// The set of `write_dtl` at `slot`, as the reader returns it.
dungeon::Dtx dtl_set_table(const DtlSet& set);

// One POO chunk (name bytes as stored, without the NUL).
WrittenFile write_poo(const std::string& name, const dungeon::PolyObjObject& object);
// A PolyObj archive: the texture files, then the object chunks, laid out
// after the index in that order.
std::vector<uint8_t> write_polyobj(const std::vector<std::vector<uint8_t>>& textures,
                                   const std::vector<std::vector<uint8_t>>& object_chunks);

// "MAP\0" files: the header words and the tables, scrambled as the games store them.
struct MapLoaderFixture {
  std::vector<uint8_t> map_image;
  std::vector<uint8_t> unit_back_image;
  std::array<uint8_t, 20 * 9> move_grid{};
  struct Figure {
    int32_t x, y;
    uint32_t number;
  };
  std::vector<Figure> figures;
  uint32_t level = 0;
  uint32_t turn = 0;
};
std::vector<uint8_t> write_map_loader_file(const MapLoaderFixture& map);

// "Map\0" files of the older library.
struct LegacyMapFixture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> base_cgs;
  std::vector<uint8_t> move_grid;  // width x height, row-major
  struct Figure {
    uint8_t x, y;
    uint16_t number;
  };
  std::vector<Figure> figures;
  std::array<uint32_t, 4> info{};  // items, gold, turns, level
  uint32_t id = 0;
};
std::vector<uint8_t> write_legacy_map_file(const LegacyMapFixture& map);
// XORs everything after the magic with the map keystream (its own inverse).
std::vector<uint8_t> scramble_map_file(std::vector<uint8_t> plain);

// Seed files for the dungeon fuzz targets, by corpus folder and file name.
std::map<std::string, std::vector<uint8_t>> dungeon_fuzz_seeds();

}  // namespace testing_support
