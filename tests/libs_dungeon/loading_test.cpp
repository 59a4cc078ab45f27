// Loading dungeons into views from writer-built game folders: BeginLoad from
// the dungeon archive, the maze generator with the texture library and the
// numbered map files, its two refusals, and LoadFromFile and LoadTexture with
// script paths that stay in the game folder or try to leave it.
#include <gtest/gtest.h>

#include <fstream>

#include "core/game_context.h"
#include "core/hostpath.h"
#include "dungeon/context.h"
#include "dungeon/generator.h"
#include "gfx/context.h"
#include "gfx/sprite.h"
#include "gfx/sprite_ops.h"
#include "libs/dungeon/dungeon_lib.h"
#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/dungeon_writers.h"
#include "testing/headless_state.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"

namespace loading_test {

using namespace vm;
using testing_support::show;

HllValue I(int32_t v) { return cell::Int{v}; }
HllValue S(const char* s) { return cell::String{-1, core::VexlonString::from_raw(s)}; }

dungeon::Dtx one_texture() {
  dungeon::Dtx t;
  t.nr_rows = 1;
  t.nr_columns = 1;
  t.entries.resize(1);
  return t;
}

dungeon::Tes sounds(int32_t value) {
  dungeon::Tes t;
  t.nr_rows = 1;
  t.nr_columns = 1;
  t.entries = {value};
  return t;
}

std::vector<uint8_t> grid_file(uint32_t x, uint32_t y, uint32_t z, bool field = false) {
  return testing_support::write_dgn(dungeon::Dgn(x, y, z), field).bytes;
}

// A game folder (inside a parent folder a script must not reach) with sprite
// 3 ready for a view; the VM and the library state both look at it.
struct Game {
  testing_support::TempDir parent;
  std::filesystem::path dir = parent.path() / "game";
  gfx::WorkerPool pool{1};
  hll::StateHandle state = testing_support::headless_shared(32, 24);
  std::vector<HllLibrary> libs = libs::dungeon::build_dungeon_libraries(state);
  std::unique_ptr<Vm> machine = std::move(*testing_support::make_empty_vm(14));
  testing_support::RecordingHost host;

  Game() {
    std::filesystem::create_directories(dir);
    machine->options.game_dir = dir.string();
    state->with([&](hll::HllState& hs) {
      hs.game_dir = dir.string();
      hs.gfx.emplace(std::move(*gfx::new_context(32, 24, pool)));
      gfx::Sprite& sp = gfx::scene::get_or_create_sprite(hs.gfx->sprites, 3);
      gfx::scene::create_sprite(sp, hs.gfx->scene, 16, 12, 0, 0, 0, 255);
    });
  }
  void write(std::string_view relative, std::span<const uint8_t> bytes) const {
    const auto path = dir / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void write_events() const {
    write("Data/Event.alk", testing_support::write_alk({{std::vector<uint8_t>{1, 2, 3}, {}, {}}}));
  }
  std::string run(std::string_view library, const std::string& name, std::vector<HllValue> args) {
    for (const HllLibrary& l : libs)
      if (l.name == library) return show(testing_support::call_library(*machine, host, l, name, args));
    return "no library";
  }
  // fn(view) on the view of sprite 3.
  template <typename Fn>
  void view(Fn fn) {
    state->with([&](hll::HllState& hs) { fn(hs.dungeon_views.at(3)->ctx); });
  }
  // Gives the view a texture table of one texture and a sound table whose one
  // cell is 4, so that a load shows which of them it replaces.
  void hold_tables() {
    view([](dungeon::DungeonContext& c) {
      c.dtx = one_texture();
      c.tes = sounds(4);
    });
  }
};

TEST(DungeonLoading, ArchiveSlotsOfTheNumber) {
  Game g;
  // Dungeon 2 lives in slots 6, 7 and 8; slot 3 holds a grid of dungeon 1.
  std::vector<testing_support::SlotSpec> slots(9);
  slots[3].data = grid_file(1, 1, 1);
  slots[6].data = grid_file(3, 2, 4);
  slots[7].data = testing_support::write_dtx(one_texture()).bytes;
  slots[8].data = testing_support::write_tes(sounds(42)).bytes;
  g.write("Data/DungeonData.dlf", testing_support::write_dlf(slots));
  g.write_events();
  EXPECT_EQ(g.run("DrawDungeon", "BeginLoad", {I(3), I(2)}), "Bool(false)");  // no view yet
  ASSERT_EQ(g.run("DrawDungeon", "Init", {I(3)}), "Int(1)");
  // Dungeon 100 names no slot: nothing is replaced and nothing is loaded.
  EXPECT_EQ(g.run("DrawDungeon", "BeginLoad", {I(3), I(100)}), "Bool(false)");
  EXPECT_EQ(g.run("DrawDungeon", "BeginLoad", {I(3), I(-1)}), "Bool(false)");
  g.view([](dungeon::DungeonContext& c) { EXPECT_FALSE(c.dgn || c.dtx || c.tes || c.loaded); });
  EXPECT_EQ(g.run("DrawDungeon", "BeginLoad", {I(3), I(2)}), "Bool(true)");
  EXPECT_EQ(g.run("DrawDungeon", "IsSucceededLoading", {I(3)}), "Bool(true)");
  EXPECT_EQ(g.run("DrawDungeon", "GetMapX", {I(3)}), "Int(3)");
  EXPECT_EQ(g.run("DrawDungeon", "GetMapZ", {I(3)}), "Int(4)");
  EXPECT_EQ(g.run("DrawDungeon", "GetTexSound", {I(3), I(0), I(0)}), "Int(42)");
  g.view([](dungeon::DungeonContext& c) { EXPECT_TRUE(c.renderer); });
  // A loaded view refuses a second load and keeps its grid.
  EXPECT_EQ(g.run("DrawDungeon", "BeginLoad", {I(3), I(1)}),
            "VM error: DrawDungeon format error: Dungeon is already loaded");
  EXPECT_EQ(g.run("DrawDungeon", "GetMapX", {I(3)}), "Int(3)");
  // Counts and conversion.
  EXPECT_EQ(g.run("DrawDungeon", "BeginLoad", {I(3)}), "VM error: BeginLoad: expected at least 2 args, got 1");
  EXPECT_EQ(g.run("DrawDungeon", "BeginLoad", {I(3), S("x")}),
            "VM error: expected int HLL arg, got String { slot: -1, value: \"x\" }");
}

// The slot of a dungeon number is taken in 32 bits: 1431655766 × 3 wraps to
// 2, so that number reads slots 2, 3 and 4.
TEST(DungeonLoading, ArchiveSlotOfALargeNumberWrapsIn32Bits) {
  Game g;
  std::vector<testing_support::SlotSpec> slots(5);
  slots[2].data = grid_file(3, 1, 1);
  slots[3].data = testing_support::write_dtx(one_texture()).bytes;
  slots[4].data = testing_support::write_tes(sounds(9)).bytes;
  g.write("Data/DungeonData.dlf", testing_support::write_dlf(slots));
  g.write_events();
  ASSERT_EQ(g.run("DrawDungeon", "Init", {I(3)}), "Int(1)");
  EXPECT_EQ(g.run("DrawDungeon", "BeginLoad", {I(3), I(1431655766)}), "Bool(true)");
  EXPECT_EQ(g.run("DrawDungeon", "GetMapX", {I(3)}), "Int(3)");
  EXPECT_EQ(g.run("DrawDungeon", "GetTexSound", {I(3), I(0), I(0)}), "Int(9)");
}

// A slot whose bytes do not read leaves its table empty; a slot whose data
// lies past the end of the file counts as missing and leaves its table as
// it was. Init on the sprite again makes a fresh view, loadable once more.
TEST(DungeonLoading, ArchiveSlotsThatDoNotReadAndAViewMadeAgain) {
  Game g;
  std::vector<testing_support::SlotSpec> slots(3);
  slots[0].data = grid_file(2, 1, 2);
  slots[1].data = std::vector<uint8_t>{1, 2, 3, 4};
  slots[2].offset = 0x7fffffff;
  slots[2].size = 10;
  g.write("Data/DungeonData.dlf", testing_support::write_dlf(slots));
  g.write_events();
  ASSERT_EQ(g.run("DrawDungeon", "Init", {I(3)}), "Int(1)");
  g.hold_tables();
  EXPECT_EQ(g.run("DrawDungeon", "BeginLoad", {I(3), I(0)}), "Bool(false)");
  g.view([](dungeon::DungeonContext& c) {
    EXPECT_TRUE(c.dgn);
    EXPECT_FALSE(c.dtx) << "the texture slot does not read";
    EXPECT_EQ(dungeon::tes::lookup(c.tes, 0, 0), 4) << "the sound slot lies outside the file";
    EXPECT_FALSE(c.loaded || c.renderer);
  });
  g.view([](dungeon::DungeonContext& c) { c.loaded = true; });
  ASSERT_EQ(g.run("DrawDungeon", "Init", {I(3)}), "Int(1)");
  EXPECT_EQ(g.run("DrawDungeon", "IsSucceededLoading", {I(3)}), "Bool(false)");
  EXPECT_EQ(g.run("DrawDungeon", "GetMapX", {I(3)}), "Int(-1)");
  g.view([](dungeon::DungeonContext& c) { EXPECT_FALSE(c.dtx || c.tes); });
}

TEST(DungeonLoading, MissingEventImagesFailTheLoad) {
  Game g;
  std::vector<testing_support::SlotSpec> slots(3);
  slots[0].data = grid_file(2, 1, 2);
  slots[1].data = testing_support::write_dtx(one_texture()).bytes;
  g.write("Data/DungeonData.dlf", testing_support::write_dlf(slots));
  g.run("DrawDungeon", "Init", {I(3)});
  EXPECT_EQ(g.run("DrawDungeon", "BeginLoad", {I(3), I(0)}), "Bool(false)");
  // The tables were replaced; the view is not loaded and has no renderer data.
  g.view([](dungeon::DungeonContext& c) {
    EXPECT_TRUE(c.dgn && c.dtx);
    EXPECT_FALSE(c.tes || c.loaded || c.renderer);
  });
  // With the images the next load goes through.
  g.write_events();
  EXPECT_EQ(g.run("DrawDungeon", "BeginLoad", {I(3), I(0)}), "Bool(true)");
}

TEST(DungeonLoading, NumberedMapFilesAndTheirObjects) {
  Game g;
  g.write("Data/MAP05.DGN", grid_file(4, 1, 2));
  g.write("Data/map05.dtx", testing_support::write_dtx(one_texture()).bytes);
  g.write("Data/map05.tes", testing_support::write_tes(sounds(9)).bytes);
  g.write_events();
  g.run("DrawDungeon14", "Init", {I(3)});
  // Without PolyObj.lin the tables stay replaced but nothing is loaded.
  EXPECT_EQ(g.run("DrawDungeon14", "BeginLoad", {I(3), I(5)}), "Bool(false)");
  g.view([](dungeon::DungeonContext& c) {
    EXPECT_TRUE(c.dgn && c.dtx && c.tes);
    EXPECT_FALSE(c.loaded);
  });
  g.write("Data/PolyObj.lin", testing_support::write_polyobj({}, {}));
  EXPECT_EQ(g.run("DrawDungeon14", "BeginLoad", {I(3), I(5)}), "Bool(true)");
  EXPECT_EQ(g.run("DrawDungeon14", "GetMapX", {I(3)}), "Int(4)");
  EXPECT_EQ(g.run("DrawDungeon14", "GetTexSound", {I(3), I(0), I(0)}), "Int(9)");
  // Number 123 reads map123: a fresh view finds no such grid.
  g.run("DrawDungeon14", "Release", {I(3)});
  g.run("DrawDungeon14", "Init", {I(3)});
  EXPECT_EQ(g.run("DrawDungeon14", "BeginLoad", {I(3), I(123)}), "Bool(false)");
  g.write("Data/map123.dgn", grid_file(1, 1, 1));
  g.write("Data/map123.dtx", testing_support::write_dtx(one_texture()).bytes);
  EXPECT_EQ(g.run("DrawDungeon14", "BeginLoad", {I(3), I(123)}), "Bool(true)");
  EXPECT_EQ(g.run("DrawDungeon14", "GetMapX", {I(3)}), "Int(1)");
  // A negative number keeps its sign in the name: map-1.
  g.write("Data/map-1.dgn", grid_file(7, 1, 1));
  g.write("Data/map-1.dtx", testing_support::write_dtx(one_texture()).bytes);
  g.run("DrawDungeon14", "Init", {I(3)});
  EXPECT_EQ(g.run("DrawDungeon14", "BeginLoad", {I(3), I(-1)}), "Bool(true)");
  EXPECT_EQ(g.run("DrawDungeon14", "GetMapX", {I(3)}), "Int(7)");
}

TEST(DungeonLoading, MazeWithTheTextureLibrary) {
  Game g;
  g.write_events();
  g.run("DrawDungeon2", "Init", {I(3)});
  // Without Texture.dtl the maze is built but the load fails.
  EXPECT_EQ(g.run("DrawDungeon2", "BeginLoad", {I(3), I(1)}), "Bool(false)");
  g.view([](dungeon::DungeonContext& c) {
    EXPECT_TRUE(c.dgn);
    EXPECT_FALSE(c.dtx || c.loaded);
  });
  testing_support::DtlSet set;
  for (auto& group : set) group.push_back({});
  std::map<uint32_t, testing_support::DtlSet> sets;
  for (uint32_t slot = 0; slot < 4; ++slot) sets[slot] = set;
  g.write("Data/Texture.dtl", testing_support::write_dtl(4, sets));
  EXPECT_EQ(g.run("DrawDungeon2", "BeginLoad", {I(3), I(1)}), "Bool(true)");
  g.view([](dungeon::DungeonContext& c) {
    const dungeon::Dgn maze = dungeon::generator::generate_maze_dungeon(1);
    ASSERT_TRUE(c.dgn);
    EXPECT_EQ(c.dgn->size_x, maze.size_x);
    EXPECT_EQ(c.dgn->size_z, maze.size_z);
    EXPECT_TRUE(c.loaded && c.dtx);
  });
  // A texture library that does not read leaves a fresh view without a
  // texture table; the sound table is not touched.
  g.write("Data/Texture.dtl", std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
  g.run("DrawDungeon2", "Init", {I(3)});
  g.hold_tables();
  EXPECT_EQ(g.run("DrawDungeon2", "BeginLoad", {I(3), I(1)}), "Bool(false)");
  g.view([](dungeon::DungeonContext& c) {
    EXPECT_TRUE(c.dgn);
    EXPECT_FALSE(c.dtx || c.loaded);
    EXPECT_EQ(dungeon::tes::lookup(c.tes, 0, 0), 4);
  });
}

TEST(DungeonLoading, FieldViewsRefuseNumberedLoads) {
  Game g;
  g.run("DrawField", "Init", {I(3)});
  const std::string refusal =
      "VM error: DrawField format error: DrawField uses LoadFromFile / LoadTexture rather than BeginLoad(num)";
  EXPECT_EQ(g.run("DrawDungeon", "BeginLoad", {I(3), I(0)}), refusal);
  g.view([](dungeon::DungeonContext& c) { c.loaded = true; });
  EXPECT_EQ(g.run("DrawDungeon", "BeginLoad", {I(3), I(0)}),
            "VM error: DrawDungeon format error: Dungeon is already loaded");
}

// The grids and texture tables a script names are the game's own: with the
// host's folders registered they still come from the game folder, and the
// save folder is not looked in, even for a file that only it holds.
TEST(DungeonLoading, ScriptFilesFromTheGameFolderWhereTheHostKeepsASaveFolder) {
  Game g;
  const std::filesystem::path save = g.parent.path() / "save";
  std::filesystem::create_directories(save / "maps");
  g.machine->options.context =
      core::GameContext::make(core::TextEncoding::ShiftJis, core::hostpath::make_roots(g.dir.string(), save.string()));
  const auto put = [](const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  put(save / "maps" / "a.dgn", grid_file(5, 5, 5, true));
  put(save / "maps" / "only.dgn", grid_file(6, 6, 6, true));
  put(save / "maps" / "t.dtx", testing_support::write_dtx(one_texture()).bytes);
  put(save / "maps" / "t.tes", testing_support::write_tes(sounds(6)).bytes);
  put(save / "maps" / "only.dtx", testing_support::write_dtx(one_texture()).bytes);
  g.write("maps/a.dgn", grid_file(2, 3, 4, true));
  g.write("maps/t.dtx", testing_support::write_dtx(one_texture()).bytes);
  g.write("maps/T.TES", testing_support::write_tes(sounds(7)).bytes);
  ASSERT_EQ(g.run("DrawField", "Init", {I(3)}), "Int(1)");
  EXPECT_EQ(g.run("DrawField", "LoadFromFile", {I(3), S("maps\\a.dgn"), I(0)}), "Int(1)");
  EXPECT_EQ(g.run("DrawField", "GetMapX", {I(3)}), "Int(2)") << "the game folder's grid";
  EXPECT_EQ(g.run("DrawField", "LoadFromFile", {I(3), S("maps\\only.dgn"), I(0)}), "Int(0)");
  EXPECT_EQ(g.run("DrawField", "GetMapX", {I(3)}), "Int(2)");
  EXPECT_EQ(g.run("DrawField", "LoadTexture", {I(3), S("maps\\t.dtx")}), "Int(1)");
  g.view([](dungeon::DungeonContext& c) { EXPECT_EQ(dungeon::tes::lookup(c.tes, 0, 0), 7); });
  EXPECT_EQ(g.run("DrawField", "LoadTexture", {I(3), S("maps\\only.dtx")}), "Int(0)");
  g.view([](dungeon::DungeonContext& c) { EXPECT_EQ(dungeon::tes::lookup(c.tes, 0, 0), 7); });
}

TEST(DungeonLoading, ScriptFilesInsideTheGameFolderOnly) {
  Game g;
  g.write("maps/a.dgn", grid_file(2, 3, 4, true));
  g.write("maps/a.dtx", testing_support::write_dtx(one_texture()).bytes);
  g.write("maps/A.TES", testing_support::write_tes(sounds(5)).bytes);
  g.write("maps/b.dtx", testing_support::write_dtx(one_texture()).bytes);
  // Beside the game folder, where a script must not reach.
  const auto outside = g.parent.write("secret.dgn", grid_file(1, 1, 1, true));
  g.run("DrawField", "Init", {I(3)});
  const struct {
    const char* name;
    std::vector<HllValue> args;
    const char* result;
  } rows[] = {
      {"LoadFromFile", {I(3), S("..\\secret.dgn"), I(0)}, "Int(0)"},
      {"LoadFromFile", {I(3), S(outside.string().c_str()), I(0)}, "Int(0)"},
      {"LoadFromFile", {I(3), S("maps\\missing.dgn"), I(0)}, "Int(0)"},
      {"LoadTexture", {I(3), S("../game/../secret.dgn")}, "Int(0)"},
      {"LoadFromFile", {I(3), S("maps\\a.dgn")}, "VM error: LoadFromFile: expected at least 3 args, got 2"},
      {"LoadFromFile", {I(3), I(1), I(0)}, "VM error: expected string HLL arg, got Int(1)"},
      {"LoadFromFile",
       {I(3), S("maps\\a.dgn"), S("x")},
       "VM error: expected int HLL arg, got String { slot: -1, value: \"x\" }"},
      {"LoadTexture", {I(3)}, "VM error: LoadTexture: expected at least 2 args, got 1"},
      {"LoadFromFile", {I(4), S("maps\\a.dgn"), I(0)}, "Int(0)"},  // no view
      {"LoadTexture", {I(4), S("maps\\a.dtx")}, "Int(0)"},
  };
  for (const auto& r : rows) EXPECT_EQ(g.run("DrawField", r.name, r.args), r.result) << r.name << " " << debug(r.args);
  EXPECT_EQ(g.run("DrawField", "GetMapX", {I(3)}), "Int(-1)");
  // The texture table alone loads nothing; with its sound table beside it
  // (found ignoring case) the sounds come along.
  EXPECT_EQ(g.run("DrawField", "LoadTexture", {I(3), S("maps\\a.dtx")}), "Int(1)");
  g.view([](dungeon::DungeonContext& c) {
    EXPECT_FALSE(c.loaded);
    EXPECT_EQ(dungeon::tes::lookup(c.tes, 0, 0), 5);
  });
  EXPECT_EQ(g.run("DrawField", "LoadFromFile", {I(3), S("MAPS\\A.DGN"), I(7)}), "Int(1)");
  EXPECT_EQ(g.run("DrawField", "GetMapY", {I(3)}), "Int(3)");
  g.view([](dungeon::DungeonContext& c) { EXPECT_TRUE(c.loaded); });
  // A texture table without a sound table drops the old sounds.
  EXPECT_EQ(g.run("DrawField", "LoadTexture", {I(3), S("maps\\b.dtx")}), "Int(1)");
  g.view([](dungeon::DungeonContext& c) { EXPECT_FALSE(c.tes); });
  // A sound table beside it that links out of the game folder is not read.
  const auto far_sounds = g.parent.write("far.tes", testing_support::write_tes(sounds(8)).bytes);
  g.write("maps/c.dtx", testing_support::write_dtx(one_texture()).bytes);
  std::filesystem::create_symlink(far_sounds, g.dir / "maps" / "c.tes");
  g.write("maps/d.dtx", testing_support::write_dtx(one_texture()).bytes);
  std::filesystem::create_symlink(g.dir / "maps" / "A.TES", g.dir / "maps" / "d.tes");
  EXPECT_EQ(g.run("DrawField", "LoadTexture", {I(3), S("maps\\c.dtx")}), "Int(1)");
  g.view([](dungeon::DungeonContext& c) { EXPECT_FALSE(c.tes); });
  EXPECT_EQ(g.run("DrawField", "LoadTexture", {I(3), S("maps\\d.dtx")}), "Int(1)");
  g.view([](dungeon::DungeonContext& c) { EXPECT_EQ(dungeon::tes::lookup(c.tes, 0, 0), 5); });
  // A grid that does not parse leaves the old one.
  g.write("maps/bad.dgn", std::vector<uint8_t>{1, 2, 3});
  EXPECT_EQ(g.run("DrawField", "LoadFromFile", {I(3), S("maps\\bad.dgn"), I(0)}), "Int(0)");
  EXPECT_EQ(g.run("DrawField", "GetMapY", {I(3)}), "Int(3)");
  // The script's name is in the game's encoding: a katakana word in Shift-JIS
  // names the file whose name is that word in UTF-8.
  g.write("maps/\xe3\x83\x9e\xe3\x83\x83\xe3\x83\x97.dgn", grid_file(5, 1, 1, true));
  EXPECT_EQ(g.run("DrawField", "LoadFromFile", {I(3), S("maps\\\x83\x7d\x83\x62\x83\x76.dgn"), I(0)}), "Int(1)");
  EXPECT_EQ(g.run("DrawField", "GetMapX", {I(3)}), "Int(5)");
}

HllValue F(float v) { return cell::Float{v}; }

TEST(DungeonCameraAndMaps, CameraTakesFloatsOnlyOnAView) {
  Game g;
  // Without a view the other five arguments are not looked at.
  EXPECT_EQ(g.run("DrawDungeon", "SetCamera", {I(3), S("x"), I(0), I(0), I(0), I(0)}), "Void");
  EXPECT_EQ(g.run("DrawDungeon", "SetCamera", {I(3), F(0), F(0), F(0), F(0)}),
            "VM error: SetCamera: expected at least 6 args, got 5");
  g.run("DrawDungeon", "Init", {I(3)});
  EXPECT_EQ(g.run("DrawDungeon", "SetCamera", {I(3), F(6), F(0), F(2), F(90), I(0)}),
            "VM error: expected float HLL arg, got Int(0)");
  EXPECT_EQ(g.run("DrawDungeon", "SetCamera", {I(3), I(6), F(0), F(2), F(90), F(0)}),
            "VM error: expected float HLL arg, got Int(6)");
  g.view([](dungeon::DungeonContext& c) { EXPECT_EQ(c.camera.pos, (std::array<float, 3>{0, 0, 0})); });
  EXPECT_EQ(g.run("DrawDungeon", "SetCamera", {I(3), F(6), F(1), F(2.5f), F(90), F(-10)}), "Void");
  g.view([](dungeon::DungeonContext& c) {
    EXPECT_EQ(c.camera.pos, (std::array<float, 3>{6, 1, -2.5f}));
    EXPECT_FLOAT_EQ(c.camera.angle, 90 * -dungeon::kDegToRad);
    EXPECT_FLOAT_EQ(c.camera.angle_p, -10 * dungeon::kDegToRad);
    EXPECT_EQ(c.player_pos, (std::array<int32_t, 3>{3, 1, 1}));  // halves, rounded
  });
  // A field view moves only its camera.
  g.run("DrawField", "Init", {I(3)});
  EXPECT_EQ(g.run("DrawField", "SetCamera", {I(3), F(6), F(1), F(2.5f), F(0), F(0)}), "Void");
  g.view([](dungeon::DungeonContext& c) {
    EXPECT_EQ(c.camera.pos[0], 6);
    EXPECT_EQ(c.player_pos, (std::array<int32_t, 3>{0, 0, 0}));
  });
}

TEST(DungeonCameraAndMaps, MapSwitchesAndDraws) {
  Game g;
  g.write("a.dgn", grid_file(2, 1, 2));
  g.state->with([](hll::HllState& hs) {
    gfx::Sprite& sp = gfx::scene::get_or_create_sprite(hs.gfx->sprites, 5);
    gfx::scene::create_sprite(sp, hs.gfx->scene, 8, 8, 0, 0, 0, 255);
  });
  g.run("DrawDungeon", "Init", {I(3)});
  // No grid yet: the draws succeed without looking at the target.
  EXPECT_EQ(g.run("DrawDungeon", "DrawMap", {I(3), I(9)}), "Void");
  ASSERT_EQ(g.run("DrawDungeon", "LoadFromFile", {I(3), S("a.dgn"), I(0)}), "Int(1)");
  const struct {
    const char* name;
    std::vector<HllValue> args;
    const char* result;
  } rows[] = {
      {"DrawMap", {I(3), I(9)}, "VM error: DrawMap format error: invalid sprite 9"},
      {"DrawLMap", {I(3), I(9)}, "VM error: DrawLMap format error: invalid sprite 9"},
      {"DrawMap", {I(3), I(5)}, "Void"},
      {"DrawLMap", {I(3), I(5)}, "Void"},
      {"DrawMap", {I(3)}, "VM error: DrawMap: expected at least 2 args, got 1"},
      {"DrawLMap", {I(3)}, "VM error: DrawLMap: expected at least 2 args, got 1"},
      {"DrawMap", {I(4), I(9)}, "Void"},  // no view
      {"SetMapCG", {I(3), I(14), I(5)}, "VM error: SetMapCG format error: index 14 out of bounds (0..14)"},
      {"SetMapCG", {I(3), I(-1), I(5)}, "VM error: SetMapCG format error: index -1 out of bounds (0..14)"},
      {"SetMapCG", {I(3), I(13), I(5)}, "Void"},
      {"SetMapCG", {I(3), I(13)}, "VM error: SetMapCG: expected at least 3 args, got 2"},
      {"SetMapAllViewFlag", {I(3), I(5)}, "Void"},
      {"SetDrawMapRadar", {I(3), I(1)}, "Void"},
      {"SetDrawMapFloor", {I(3), I(1)}, "Void"},
      {"SetDrawLMapFloor", {I(3), I(-1)}, "Void"},
      {"SetDrawMapFloor", {I(3)}, "VM error: expected at least 2 HLL arguments"},
      {"SetDrawMapRadar", {I(3)}, "VM error: expected at least 2 HLL arguments"},
      {"SetMapAllViewFlag", {I(3), S("x")}, "VM error: expected int HLL arg, got String { slot: -1, value: \"x\" }"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(g.run("DrawDungeon", r.name, r.args), r.result) << r.name << " " << debug(r.args);
  g.view([](dungeon::DungeonContext& c) {
    ASSERT_TRUE(c.map);
    EXPECT_EQ(c.map->symbol_sprites[13], 5);
    EXPECT_TRUE(c.map->all_visible);
    EXPECT_TRUE(c.map->radar);
    EXPECT_EQ(c.map->small_map_floor, 1);
    EXPECT_EQ(c.map->large_map_floor, -1);
  });
  // A view without a map takes every switch and draw as doing nothing.
  g.run("DrawDungeon14", "Init", {I(3)});
  ASSERT_EQ(g.run("DrawDungeon14", "LoadFromFile", {I(3), S("a.dgn"), I(0)}), "Int(1)");
  EXPECT_EQ(g.run("DrawDungeon14", "DrawMap", {I(3), I(9)}), "Void");
  EXPECT_EQ(g.run("DrawDungeon14", "SetMapCG", {I(3), I(14), I(5)}), "Void");
  EXPECT_EQ(g.run("DrawDungeon14", "SetDrawMapFloor", {I(3), I(2)}), "Void");
  g.view([](dungeon::DungeonContext& c) { EXPECT_FALSE(c.map); });
}

TEST(MapLoaderLibrary, OneMapInTheSlot) {
  Game g;
  testing_support::MapLoaderFixture f;
  f.move_grid[0] = 1;
  f.figures = {{3, 4, 70}};
  f.level = 7;
  f.turn = 12;
  f.map_image = testing_support::qnt_file(2, 2, testing_support::rgba_pattern(2, 2, 1));
  g.write("Map/0005.MAP", testing_support::write_map_loader_file(f));
  std::filesystem::create_directories(g.dir / "Map" / "0006.map");  // a folder named like a map
  g.write("Map/0007.map", std::vector<uint8_t>{'M', 'A', 'P', 0});  // too short
  g.state->with([](hll::HllState& hs) {
    gfx::Sprite& sp = gfx::scene::get_or_create_sprite(hs.gfx->sprites, 5);
    gfx::scene::create_sprite(sp, hs.gfx->scene, 8, 8, 0, 0, 0, 255);
  });
  const struct {
    const char* name;
    std::vector<HllValue> args;
    const char* result;
  } rows[] = {
      {"GetLevel", {}, "Int(-1)"},
      {"IsExist", {I(5)}, "Bool(true)"},
      {"IsExist", {I(6)}, "Bool(false)"},
      {"IsExist", {I(8)}, "Bool(false)"},
      {"Load", {I(5)}, "Bool(true)"},
      {"GetLevel", {}, "Int(7)"},
      {"GetTurn", {}, "Int(12)"},
      {"IsMove", {I(0), I(0)}, "Bool(true)"},
      {"IsMove", {I(20), I(0)}, "Bool(false)"},
      {"IsMove", {I(0), I(9)}, "Bool(false)"},
      {"GetFigure", {I(3), I(4)}, "Int(70)"},
      {"GetFigure", {I(4), I(3)}, "Int(0)"},
      {"LoadCG", {I(9)}, "Bool(false)"},  // no such sprite
      {"LoadCG", {I(5)}, "Bool(true)"},
      {"LoadUnitBackCG", {I(5)}, "Bool(false)"},  // the file has none
      // A failed load empties the slot.
      {"Load", {I(7)}, "Bool(false)"},
      {"GetTurn", {}, "Int(-1)"},
      {"Load", {I(5)}, "Bool(true)"},
      {"Load", {I(8)}, "Bool(false)"},
      {"GetFigure", {I(3), I(4)}, "Int(0)"},
      {"Load", {I(5)}, "Bool(true)"},
      {"Release", {}, "Void"},
      {"GetLevel", {}, "Int(-1)"},
      {"LoadCG", {I(5)}, "Bool(false)"},
      // Counts and conversion.
      {"Load", {}, "VM error: MapLoader.Load: expected at least 1 args, got 0"},
      {"IsExist", {}, "VM error: MapLoader.IsExist: expected at least 1 args, got 0"},
      {"LoadCG", {}, "VM error: missing HLL argument 0"},
      {"LoadUnitBackCG", {}, "VM error: missing HLL argument 0"},
      {"IsMove", {I(0)}, "VM error: expected at least 2 HLL arguments"},
      {"GetFigure", {I(0)}, "VM error: expected at least 2 HLL arguments"},
      {"GetFigure", {I(0), S("x")}, "VM error: expected int HLL arg, got String { slot: -1, value: \"x\" }"},
  };
  for (const auto& r : rows) EXPECT_EQ(g.run("MapLoader", r.name, r.args), r.result) << r.name << " " << debug(r.args);
  g.state->with([](hll::HllState& hs) {
    EXPECT_FALSE(gfx::scene::get_sprite(hs.gfx->sprites, 9));  // LoadCG made no sprite
    EXPECT_EQ(gfx::scene::get_sprite(hs.gfx->sprites, 5)->width, 2);
  });
}

TEST(DungeonCameraAndMaps, WalkedFlagsAndConquest) {
  Game g;
  g.write("a.dgn", grid_file(2, 1, 2));
  EXPECT_EQ(g.run("DrawDungeon", "CalcConquer", {I(3)}), "Int(0)");  // no view
  g.run("DrawDungeon", "Init", {I(3)});
  EXPECT_EQ(g.run("DrawDungeon", "CalcConquer", {I(3)}), "Int(0)");  // no grid
  ASSERT_EQ(g.run("DrawDungeon", "LoadFromFile", {I(3), S("a.dgn"), I(0)}), "Int(1)");
  g.view([](dungeon::DungeonContext& c) {
    for (int32_t x = 0; x < 2; ++x)
      for (int32_t z = 0; z < 2; ++z)
        c.cell_at(x, 0, z)->enterable = 1, c.cell_at(x, 0, z)->floor = 0;  // no walls to mark around
  });
  EXPECT_EQ(g.run("DrawDungeon", "SetWalked", {I(3), I(1), I(0), I(1), I(5)}), "Void");
  g.view([](dungeon::DungeonContext& c) {
    EXPECT_EQ(c.walked(1, 0, 1), 1);
    EXPECT_EQ(c.walked(0, 0, 0), 0);
  });
  EXPECT_EQ(g.run("DrawDungeon", "CalcConquer", {I(3)}), "Int(25)");  // one of four enterable cells
  EXPECT_EQ(g.run("DrawDungeon", "SetWalkedAll", {I(3)}), "Void");
  EXPECT_EQ(g.run("DrawDungeon", "CalcConquer", {I(3)}), "Int(100)");
  EXPECT_EQ(g.run("DrawDungeon", "SetWalked", {I(3), I(1), I(0), I(1)}),
            "VM error: SetWalked: expected at least 5 args, got 4");
  EXPECT_EQ(g.run("DrawDungeon", "SetWalkedAll", {}), "VM error: missing HLL argument 0");
  EXPECT_EQ(g.run("DrawDungeon", "CalcConquer", {}), "VM error: missing HLL argument 0");
}

}  // namespace loading_test
