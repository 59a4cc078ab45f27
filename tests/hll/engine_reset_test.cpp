// The resume side file on disk: its name, the lengths that read as an image,
// the atomic write and the removal. A reset without a screen.
#include <gtest/gtest.h>

#include <filesystem>

#include "hll/engine_reset.h"
#include "hll/state.h"
#include "parts/outside_content.h"
#include "testing/dungeon_writers.h"
#include "testing/headless_state.h"
#include "testing/temp_dir.h"

namespace engine_reset_test {

namespace {

TEST(ResumeSideFile, NameIsTheSavePathWithXpeAppended) {
  EXPECT_EQ(hll::resume_side_file_path("/saves/save1"), "/saves/save1.xpe");
  EXPECT_EQ(hll::resume_side_file_path("/saves/sv01.asd"), "/saves/sv01.asd.xpe");
}

TEST(ResumeSideFile, ReadsWholeWordsOnly) {
  testing_support::TempDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<std::vector<int32_t>> words;
  };
  const Case cases[] = {
      {"empty", {}, std::nullopt},
      {"1 byte", {1}, std::nullopt},
      {"3 bytes", {1, 2, 3}, std::nullopt},
      {"10 bytes", std::vector<uint8_t>(10, 7), std::nullopt},
      {"one word", {1, 0, 0, 0}, std::vector<int32_t>{1}},
      {"little-endian and signed",
       {0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF},
       std::vector<int32_t>{0x12345678, -2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.write("side.xpe", c.bytes);
    EXPECT_EQ(hll::side_file::read_image(path.string()), c.words);
  }
  EXPECT_EQ(hll::side_file::read_image((dir.path() / "missing.xpe").string()), std::nullopt);
  EXPECT_EQ(hll::side_file::read_image(dir.path().string()), std::nullopt) << "a folder";
}

TEST(ResumeSideFile, WritesAtomicallyAndRemoves) {
  testing_support::TempDir dir;
  const std::string path = (dir.path() / "deep" / "er" / "sv1.xpe").string();
  const std::vector<int32_t> words{0x12345678, -2, 0};
  ASSERT_TRUE(hll::side_file::write_image(path, words)) << "folders on the way are made";
  EXPECT_EQ(testing_support::read_file(path),
            (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  EXPECT_EQ(hll::side_file::read_image(path), words);
  // Only the file itself is left behind: no temporary file.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path() / "deep" / "er")) ++entries;
  EXPECT_EQ(entries, 1u);

  // A parent that is a file: the write fails and reports it.
  const auto plain = dir.write("plain", "x");
  EXPECT_FALSE(hll::side_file::write_image((plain / "sv1.xpe").string(), words));

  hll::side_file::remove(path);
  EXPECT_FALSE(std::filesystem::exists(path));
  hll::side_file::remove(path);  // gone already: nothing happens
}

TEST(EngineReset, WithoutAScreenReleasesHandlesAndKeys) {
  hll::HllState s = testing_support::headless_state(8, 8);
  s.gfx.reset();  // a run without a screen (a console)
  const int32_t handle = s.char_sprites.create_handle();
  const int32_t timer = *s.timers.alloc({});
  s.input.keys[0] = s.input.keys[145] = s.input.keys[146] = 1;
  s.reset_engine();
  EXPECT_EQ(s.char_sprites.sprite_of(handle), nullptr);
  EXPECT_EQ(s.timers.get(timer), nullptr);
  EXPECT_EQ(s.input.keys[0], 0);
  EXPECT_EQ(s.input.keys[145], 0);
  EXPECT_EQ(s.input.keys[146], 1);
}

// The reset gives up every part of the screen's engine; a movie part's
// sprite goes with it and a 3-D layer's plugin id waits for the host.
TEST(EngineReset, ReleasesAllParts) {
  gfx::WorkerPool pool{1};
  hll::HllState hs = testing_support::headless_state(32, 32);
  hs.gfx.emplace(std::move(*gfx::new_context(32, 32, pool)));
  hs.parts = parts::new_engine(32, 32);
  parts::get_or_create_part(hs.parts, 1);
  ASSERT_TRUE(parts::set_movie_state(hs.parts, 2, 4, 4, 0, 0, 0, 1, &hs.gfx->sprites));
  const int32_t sprite = parts::movie_sprite_number(hs.parts, 2, 1);
  parts::reset_part_state(hs.parts, 3, 0, parts::PartContentKind::Layer3d);
  hs.parts.find(3)->states[0].as<parts::Layer3dContent>()->plugin_id = 4;
  hs.reset_engine();
  EXPECT_TRUE(hs.parts.parts.empty());
  EXPECT_TRUE(hs.parts.draw_order.empty());
  EXPECT_FALSE(gfx::scene::has_sprite(hs.gfx->sprites, static_cast<uint32_t>(sprite)));
  EXPECT_EQ(hs.parts.layer3d_to_release, (std::vector<int32_t>{4}));
}

// The dungeon and field views go with the sprites they were drawn on.
TEST(EngineReset, DropsTheDungeonViews) {
  gfx::WorkerPool pool{1};
  hll::HllState hs = testing_support::headless_state(32, 32);
  hs.gfx.emplace(std::move(*gfx::new_context(32, 32, pool)));
  gfx::Sprite& sprite = gfx::scene::get_or_create_sprite(hs.gfx->sprites, 7);
  sprite.width = sprite.height = 16;
  ASSERT_TRUE(dungeon::init_view(hs.dungeon_views, dungeon::DungeonVersion::DrawDungeon1, 7, hs.gfx->sprites,
                                 hs.gfx->scene, nullptr));
  const std::weak_ptr<dungeon::SharedContext> view = hs.dungeon_views.at(7);
  hs.reset_engine();
  EXPECT_TRUE(hs.dungeon_views.empty());
  EXPECT_TRUE(view.expired()) << "neither the map nor the sprite's plug-in holds the view";
}

// Both map loaders keep their maps over a restart: a slot lives as long as
// the run's state, until the script's next load or release.
TEST(EngineReset, KeepsTheMapsOfBothMapLoaders) {
  hll::HllState hs = testing_support::headless_state(8, 8);
  testing_support::MapLoaderFixture map;
  map.level = 3;
  ASSERT_TRUE(hs.map_loader.load(testing_support::write_map_loader_file(map)));
  testing_support::LegacyMapFixture legacy;
  legacy.width = legacy.height = 2;
  legacy.move_grid.assign(4, 1);
  ASSERT_TRUE(hs.vm_map_loader.load(testing_support::write_legacy_map_file(legacy)));
  ASSERT_EQ(hs.map_loader.level(), 3);
  hs.reset_engine();
  EXPECT_TRUE(hs.map_loader.loaded());
  EXPECT_EQ(hs.map_loader.level(), 3);
  EXPECT_TRUE(hs.vm_map_loader.loaded());
  EXPECT_EQ(hs.vm_map_loader.width(), 2);
}

}  // namespace

}  // namespace engine_reset_test
