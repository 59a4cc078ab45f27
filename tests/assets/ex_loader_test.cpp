// The `.ex` loader over the engine's EX reader: files from the 3-D data
// archive read into their model, and damaged ones count as missing.
#include <gtest/gtest.h>

#include "assets/loaders.h"
#include "formats/archive/afa.h"
#include "testing/archive_writers.h"
#include "testing/data_writers.h"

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

}  // namespace

}  // namespace ex_loader_test
