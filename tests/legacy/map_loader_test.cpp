// vmMapLoader: writer-made "Map" files found by number in any letter case,
// their fields, the cells and tables at and past their ends, the empty slot,
// and files that are no maps.
#include <gtest/gtest.h>

#include "legacy_fixture.h"
#include "testing/dungeon_writers.h"

namespace map_loader_test {

using namespace legacy_test;

struct MapFixture : LegacyFixture {
  testing_support::TempDir dir;
  MapFixture() { machine->options.game_dir = dir.path().string(); }
  int32_t get(const std::string& fn, std::vector<HllValue> args = {}) {
    auto r = call("vmMapLoader", fn, std::move(args));
    EXPECT_TRUE(r && std::holds_alternative<ret::Int>(*r)) << fn << " " << show(r);
    return r && std::holds_alternative<ret::Int>(*r) ? std::get<ret::Int>(*r).value : INT32_MIN;
  }
};

testing_support::LegacyMapFixture ten_by_eight() {
  testing_support::LegacyMapFixture m;
  m.width = 10;
  m.height = 8;
  m.base_cgs = {501, 502, 0xFFFFFFFF};
  for (uint32_t i = 0; i < 80; ++i) m.move_grid.push_back(static_cast<uint8_t>(i * 3));
  m.figures = {{2, 3, 40000}, {2, 3, 7}, {255, 0, 9}};
  m.info = {11, 22, 33, 44};
  m.id = 77;
  return m;
}

TEST(LegacyMapLoader, ReadsAMapsFields) {
  MapFixture f;
  f.dir.write("map/0003.MAP", testing_support::write_legacy_map_file(ten_by_eight()));
  EXPECT_EQ(f.get("Exist", {I(3)}), 1);
  EXPECT_EQ(f.get("Exist", {I(4)}), 0);
  EXPECT_EQ(f.get("New", {I(3)}), 1);
  const struct {
    const char* fn;
    std::vector<HllValue> args;
    int32_t want;
  } cases[] = {
      {"GetWidth", {}, 10},
      {"GetHeight", {}, 8},
      {"GetNumofBaseCG", {}, 3},
      {"GetBaseCG", {I(0)}, 501},
      {"GetBaseCG", {I(2)}, -1},
      {"GetBaseCG", {I(3)}, -1},
      {"GetBaseCG", {I(-1)}, -1},
      {"IsMove", {I(0), I(0)}, 0},
      {"IsMove", {I(1), I(0)}, 3},
      {"IsMove", {I(9), I(7)}, 237},
      {"IsMove", {I(10), I(0)}, 0},
      {"IsMove", {I(0), I(8)}, 0},
      {"IsMove", {I(-1), I(0)}, 0},
      {"GetFigure", {I(2), I(3)}, 40000},
      {"GetFigure", {I(255), I(0)}, 9},
      {"GetFigure", {I(256), I(0)}, 0},
      {"GetFigure", {I(3), I(2)}, 0},
      {"GetItemNum", {}, 11},
      {"GetGoldNum", {}, 22},
      {"GetTurnNum", {}, 33},
      {"GetLevel", {}, 44},
      {"GetID", {}, 77},
  };
  for (const auto& c : cases) EXPECT_EQ(f.get(c.fn, c.args), c.want) << c.fn;
  EXPECT_EQ(f.run("vmMapLoader", "IsMove", {I(1)}), "VM error: missing HLL argument 1");

  // The newer loader's slot never sees this map.
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.map_loader.loaded(); }));

  // A restart of the script keeps the map: the engine's reset leaves the slot
  // alone and the library has no module end, so only New and Release change it.
  f.with([](hll::HllState& hs) { hs.reset_engine(); });
  EXPECT_EQ(f.get("GetWidth"), 10);
  EXPECT_EQ(f.get("IsMove", {I(9), I(7)}), 237);

  // A failed New leaves no map; with none every query answers its default.
  EXPECT_EQ(f.get("New", {I(4)}), 0);
  const struct {
    const char* fn;
    std::vector<HllValue> args;
    int32_t want;
  } empty[] = {{"GetWidth", {}, -1},
               {"GetHeight", {}, -1},
               {"GetNumofBaseCG", {}, -1},
               {"GetBaseCG", {I(0)}, -1},
               {"IsMove", {I(0), I(0)}, -1},
               {"GetFigure", {I(2), I(3)}, 0},
               {"GetItemNum", {}, -1},
               {"GetGoldNum", {}, -1},
               {"GetTurnNum", {}, -1},
               {"GetLevel", {}, -1},
               {"GetID", {}, -1}};
  for (const auto& c : empty) EXPECT_EQ(f.get(c.fn, c.args), c.want) << c.fn;
  EXPECT_EQ(f.get("Release"), 1);
  EXPECT_EQ(f.get("New", {I(3)}), 1);
  EXPECT_EQ(f.get("Release"), 1);
  EXPECT_EQ(f.get("GetWidth"), -1);
}

TEST(LegacyMapLoader, FilesThatAreNoMapsAndPathsOutOfTheFolder) {
  MapFixture f;
  auto good = testing_support::write_legacy_map_file(ten_by_eight());
  auto short_file = std::vector<uint8_t>(good.begin(), good.begin() + 31);
  auto wrong_magic = good;
  wrong_magic[0] = 'M', wrong_magic[1] = 'A', wrong_magic[2] = 'P';
  f.dir.write("Map/0001.map", short_file);
  f.dir.write("Map/0002.map", wrong_magic);
  f.dir.write("Map/12345.map", good);
  std::filesystem::create_directories(f.dir.path() / "Map/0005.map");
  for (int32_t n : {1, 2}) {
    EXPECT_EQ(f.get("New", {I(n)}), 0) << n;
    EXPECT_EQ(f.get("GetWidth"), -1) << n;
  }
  EXPECT_EQ(f.get("Exist", {I(12345)}), 1);
  EXPECT_EQ(f.get("New", {I(12345)}), 1);
  EXPECT_EQ(f.get("Exist", {I(5)}), 0);  // a folder
  EXPECT_EQ(f.get("New", {I(5)}), 0);

  // Fields past the end of a cut file answer their defaults: the grid runs
  // to byte 128, the figures and counters lie beyond it.
  good.resize(100);
  f.dir.write("Map/0006.map", good);
  EXPECT_EQ(f.get("New", {I(6)}), 1);
  EXPECT_EQ(f.get("GetBaseCG", {I(1)}), 502);
  EXPECT_EQ(f.get("IsMove", {I(3), I(4)}), 43 * 3);
  EXPECT_EQ(f.get("IsMove", {I(9), I(7)}), 0);
  EXPECT_EQ(f.get("GetFigure", {I(2), I(3)}), 0);
  EXPECT_EQ(f.get("GetItemNum"), -1);
  EXPECT_EQ(f.get("GetLevel"), -1);
  EXPECT_EQ(f.get("GetID"), 77);

  testing_support::TempDir other;
  f.machine->options.game_dir = other.path().string();
  // A link out of the game folder reads as missing.
  std::filesystem::create_directories(other.path() / "Map");
  std::filesystem::create_symlink(f.dir.path() / "Map/12345.map", other.path() / "Map/0009.map");
  EXPECT_EQ(f.get("Exist", {I(9)}), 0);
  EXPECT_EQ(f.get("New", {I(9)}), 0);
}

}  // namespace map_loader_test
