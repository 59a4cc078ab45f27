// The `.ex` loader over the engine's EX reader: files from the 3-D data
// archive and the game folder read into their model, and damaged ones count as
// missing.
#include <gtest/gtest.h>

#include <filesystem>

#include "assets/loaders.h"
#include "formats/archive/afa.h"
#include "testing/archive_writers.h"
#include "testing/data_writers.h"
#include "testing/temp_dir.h"

namespace ex_loader_test {

namespace {

using testing_support::bytes_of;

core::Bytes name(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(ExLoader, ReadsTablesFromTheDataArchive) {
  data::ex::ExFile table;
  table.blocks.push_back(testing_support::ex_block(
      "hp", testing_support::ex_table({testing_support::ex_field(data::ex::ExValueType::Int, "v")},
                                      {{testing_support::ex_int(40)}, {testing_support::ex_int(55)}})));
  auto good = testing_support::ex_file(table);
  auto bad = good;
  bad.resize(bad.size() - 3);
  auto afa = archive::AfaArchive::create(archive::SharedBytes::from_vector(
      testing_support::write_afa({{bytes_of("Enemy.ex"), good}, {bytes_of("Broken.ex"), bad}})));
  ASSERT_TRUE(afa);
  std::shared_ptr<const archive::Archive> data_archive = *afa;
  assets::ExLoader loader([&](const auto&) { return data_archive; }, assets::parse_ex_file,
                          core::TextEncoding::ShiftJis);
  auto enemy = loader.load("", name("Enemy"));
  ASSERT_NE(enemy, nullptr);
  EXPECT_EQ(*enemy, table);
  const auto* hp = data::ex::find_value(*enemy, name("hp"), static_cast<int32_t>(data::ex::ExValueType::Table));
  ASSERT_NE(hp, nullptr);
  EXPECT_EQ(*hp->value.as_table()->cell(1, 0).as_int(), 55);
  EXPECT_EQ(loader.load("", name("Broken")), nullptr);
  EXPECT_EQ(assets::parse_ex_file(bad).error().kind, core::CoreError::Kind::UnexpectedEof);
}

// The bytes of a file holding one integer.
testing_support::ByteVec one_int(const char* block, int32_t v) {
  data::ex::ExFile f;
  f.blocks.push_back(testing_support::ex_block(block, testing_support::ex_int(v)));
  return testing_support::ex_file(f);
}

// A file the data archive lacks is read loose from the game folder, with the
// same names in any letter case; a name that would lead out of the folder
// finds nothing there.
TEST(ExLoader, LooseFilesOfTheGameFolderStayInsideIt) {
  namespace fs = std::filesystem;
  testing_support::TempDir tmp;
  const fs::path game = tmp.path() / "game";
  tmp.write("game/Battle/Enemy.EX", one_int("hp", 7));
  tmp.write("game/Boss.ex", one_int("hp", 8));
  tmp.write("game/Both.ex", one_int("hp", 9));
  auto broken = one_int("hp", 1);
  broken.resize(broken.size() - 2);
  tmp.write("game/Mixed/Mixed.ex", broken);
  tmp.write("game/Mixed.ex", one_int("hp", 10));
  tmp.write("outside.ex", one_int("hp", 666));
  tmp.write("outside/outside.ex", one_int("hp", 666));
  fs::create_symlink("../outside.ex", game / "Linked.ex");
  fs::create_directory_symlink("../outside", game / "Dir");
  fs::create_directory(game / "Folder.ex");
  auto afa = archive::AfaArchive::create(
      archive::SharedBytes::from_vector(testing_support::write_afa({{bytes_of("Both.ex"), one_int("hp", 90)}})));
  ASSERT_TRUE(afa);
  std::shared_ptr<const archive::Archive> data_archive;
  assets::ExLoader loader([&](const auto&) { return data_archive; }, assets::parse_ex_file,
                          core::TextEncoding::ShiftJis);
  const std::string outside = (tmp.path() / "outside").string();
  struct Row {
    std::string reader;
    bool with_archive;
    int32_t hp;  // 0: nothing
  } rows[] = {
      {"battle\\ENEMY", false, 7}, {"Boss", false, 8},    {"Both", true, 90},         {"Mixed", false, 10},
      {"..\\outside", false, 0},   {"Linked", false, 0},  {"Dir\\outside", false, 0}, {outside, false, 0},
      {"Folder", false, 0},        {"Missing", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reader);
    data_archive = row.with_archive ? std::shared_ptr<const archive::Archive>(*afa) : nullptr;
    auto file = loader.load(game.string(), name(row.reader));
    if (row.hp == 0) {
      EXPECT_EQ(file, nullptr);
      continue;
    }
    ASSERT_NE(file, nullptr);
    const auto* hp = data::ex::find_value(*file, name("hp"), static_cast<int32_t>(data::ex::ExValueType::Int));
    ASSERT_NE(hp, nullptr);
    EXPECT_EQ(*hp->value.as_int(), row.hp);
  }
  // The miss stands even once the file is there.
  tmp.write("game/Missing.ex", one_int("hp", 1));
  EXPECT_EQ(loader.load(game.string(), name("Missing")), nullptr);
}

}  // namespace

}  // namespace ex_loader_test
