// DataFile: tables loaded from DLF archives of the game folder, every query
// with its failure values, a rejected image that clears the table, a bad
// container that keeps it, and the argument errors.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "assets/asset_manager.h"
#include "testing/archive_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/gdat_writer.h"
#include "testing/headless_state.h"
#include "tests/data_lib/lib_fixture.h"

namespace data_lib_test {
namespace data_file_test {

using namespace testing_support;
using data::gdat::GdatTable;

GdatTable table() {
  GdatTable t;
  t.labels = {vs("name"), vs("hp")};
  t.blocks = {{{gdat_cell(0, 0), gdat_cell(2, 0), gdat_cell(3, 0)},
               {gdat_cell(0, 1), gdat_cell(2, 1)},
               {gdat_cell(1, 0), gdat_cell(2, 2), gdat_cell(3, 1)}},
              // Pool numbers one past each pool, then a row that holds -5.
              {{gdat_cell(0, 2), gdat_cell(3, 2), gdat_cell(2, 3)}, {gdat_cell(0, 1)}}};
  t.ints = {100, -5};
  t.floats = {1.5f, -0.25f};
  t.strings = {vs("abc"), vs("abcd"), vs("ABC")};
  return t;
}

struct DataFileFixture : LibFixture {
  DataFileFixture() : LibFixture(libs::data_lib::register_data_file_library(nullptr)) {}

  // Slots 0..: packed files as given (nullopt leaves a slot empty).
  void write_dlf(std::string_view name, const std::vector<std::optional<std::vector<uint8_t>>>& slots) {
    std::vector<SlotSpec> specs;
    for (const auto& s : slots) specs.push_back({s, std::nullopt, std::nullopt});
    dir.write(name, testing_support::write_dlf(specs));
  }
};

TEST(DataFile, OpenFromDlfAndQuery) {
  DataFileFixture f;
  f.write_dlf("Data.DLF", {std::nullopt, gdat_pack(gdat_image(table()))});
  const CallStep steps[] = {
      {"GetNumofVertical", {I(0)}, "Int(-1)"},  // no table yet
      {"GetString", {I(0), I(0), I(1)}, "String(\"\")"},
      {"Open", {I(1)}, "Int(0)"},  // slot 0 is empty
      {"Open", {I(2)}, "Int(1)"},
      {"SarchLabel", {S("hp")}, "Int(1)"},
      {"SarchLabel", {S("HP")}, "Int(-1)"},
      {"GetNumofVertical", {I(0)}, "Int(3)"},
      {"GetNumofVertical", {I(-1)}, "Int(-1)"},
      {"GetNumofHorizontal", {I(0), I(1)}, "Int(2)"},
      {"GetNumofHorizontal", {I(0), I(3)}, "Int(-1)"},
      {"GetInt", {I(0), I(1), I(0)}, "Int(-5)"},
      {"GetInt", {I(0), I(2), I(0)}, "Int(-1)"},  // type code 1
      {"GetFloat", {I(0), I(2), I(2)}, "Float(-0.25)"},
      {"GetFloat", {I(0), I(2), I(0)}, "Float(-1.0)"},
      {"GetString", {I(0), I(2), I(1)}, "String(\"ABC\")"},
      {"GetString", {I(0), I(2), I(0)}, "String(\"\")"},
      {"SarchInt", {I(0), I(0), I(100)}, "Int(0)"},
      {"SarchInt", {I(0), I(2), I(100)}, "Int(-1)"},
      {"SarchString", {I(0), I(1), S("abcd")}, "Int(1)"},
      {"SarchString", {I(0), I(1), S("ab")}, "Int(-1)"},
      {"GetInt", {I(1), I(0), I(0)}, "Int(-1)"},
      {"GetFloat", {I(1), I(0), I(1)}, "Float(-1.0)"},
      {"GetString", {I(1), I(0), I(2)}, "String(\"\")"},
      // A cell whose number lies past its pool is passed over.
      {"SarchInt", {I(1), I(0), I(-5)}, "Int(1)"},
      {"Open", {I(300)}, "Int(0)"},  // past the slots: the table stays
      {"Open", {I(0)}, "Int(0)"},
      {"Open", {I(std::numeric_limits<int32_t>::min())}, "Int(0)"},
      {"GetInt", {I(0), I(0), I(0)}, "Int(100)"},
  };
  run_steps(f, steps);
}

TEST(DataFile, BadContainersKeepTheTableAndRejectedImagesClearIt) {
  DataFileFixture f;
  auto v2 = gdat_image(table());
  v2[4] = 2;
  std::vector<uint8_t> wrong_magic = gdat_pack(gdat_image(table()));
  wrong_magic[3] = 2;
  const auto good = gdat_pack(gdat_image(table()));
  // A negative unpacked size counts as 0: a stream with bytes in it then
  // fails to inflate, while an empty one gives an empty image, rejected.
  f.write_dlf("a.dlf", {good, std::vector<uint8_t>(good.begin(), good.begin() + 7), wrong_magic,
                        gdat_pack(gdat_image(table()), 5), gdat_pack(gdat_image(table()), -1), gdat_pack(v2), good,
                        gdat_pack({}, -1)});
  f.dir.write("notes.dlf.txt", "not an archive");
  EXPECT_EQ(f.call("Open", {I(1)}), "Int(1)");
  for (int32_t n : {2, 3, 4, 5}) {
    EXPECT_EQ(f.call("Open", {I(n)}), "Int(0)") << n;
    EXPECT_EQ(f.call("GetInt", {I(0), I(0), I(0)}), "Int(100)") << n;
  }
  for (int32_t n : {6, 8}) {
    EXPECT_EQ(f.call("Open", {I(n)}), "Int(0)") << n;
    EXPECT_EQ(f.call("GetNumofVertical", {I(0)}), "Int(-1)") << n;
    EXPECT_EQ(f.call("Open", {I(7)}), "Int(1)");
  }
}

// An asset the data archives hold is used even when it does not load: only a
// missing one sends Open to the DLF archives, which pass over a broken
// archive and a name whose extension is not exactly "dlf".
TEST(DataFile, DataAssetsFirstAndBrokenDlfArchivesPassedOver) {
  GdatTable in_assets;
  in_assets.blocks = {{{gdat_cell(0, 0)}}};
  in_assets.ints = {42};
  GdatTable in_dlf = in_assets;
  in_dlf.ints = {43};
  testing_support::TempDir game;
  testing_support::GameFolderSpec spec;
  spec.files = {{"GameDA.afa",
                 write_afa({{bytes_of("a.dat"), gdat_pack(gdat_image(in_assets))}, {bytes_of("b.dat"), {1, 2, 3}}})}};
  write_game_folder(game.path(), spec);
  auto state = testing_support::headless_shared(1, 1);
  auto assets = assets::AssetManager::create(game.path().string(), bytes_of("Game.ain"), core::TextEncoding::ShiftJis);
  ASSERT_TRUE(assets.has_value());
  state->with([&](hll::HllState& st) { st.assets = std::make_shared<const assets::AssetManager>(std::move(*assets)); });
  LibFixture f(libs::data_lib::register_data_file_library(state));
  const auto slot = [&](const GdatTable& t) -> SlotSpec {
    return {gdat_pack(gdat_image(t)), std::nullopt, std::nullopt};
  };
  f.dir.write("a.dlf", std::vector<uint8_t>{'D', 'L', 'F', 0, 0, 0, 0, 0, 1});
  f.dir.write("c.dl", testing_support::write_dlf({slot(in_dlf), slot(in_dlf), slot(in_dlf), slot(in_dlf)}));
  f.dir.write("z.Dlf", testing_support::write_dlf({slot(in_dlf), slot(in_dlf),
                                                   SlotSpec{std::nullopt, std::nullopt, std::nullopt}, slot(in_dlf)}));
  const CallStep steps[] = {
      {"Open", {I(1)}, "Int(1)"},
      {"GetInt", {I(0), I(0), I(0)}, "Int(42)"},
      {"Open", {I(2)}, "Int(0)"},  // the asset is there but does not load
      {"GetInt", {I(0), I(0), I(0)}, "Int(42)"},
      {"Open", {I(3)}, "Int(0)"},  // slot 2 of the DLF archive is empty
      {"GetInt", {I(0), I(0), I(0)}, "Int(42)"},
      {"Open", {I(4)}, "Int(1)"},
      {"GetInt", {cell::Bool{false}, cell::Bool{false}, cell::Bool{false}}, "Int(43)"},
      {"SarchInt", {I(0), I(-1), I(43)}, "Int(-1)"},
      {"SarchInt", {I(-1), I(0), I(43)}, "Int(-1)"},
      {"GetNumofHorizontal", {I(0), I(-1)}, "Int(-1)"},
      {"SarchLabel", {S("")}, "Int(-1)"},
      {"SarchLabel", {I(0)}, "VM error: expected string HLL arg, got Int(0)"},
  };
  run_steps(f, steps);
}

// A DLF archive of the game folder that is a link leading out of it is passed
// over; one that stays inside is read.
TEST(DataFile, DlfArchivesLeadingOutOfTheGameFolderArePassedOver) {
  namespace fs = std::filesystem;
  TempDir outside;
  outside.write("far.dlf", testing_support::write_dlf({{gdat_pack(gdat_image(table())), std::nullopt, std::nullopt}}));
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside);
    DataFileFixture f;
    if (inside) f.write_dlf("data/near.bin", {gdat_pack(gdat_image(table()))});
    fs::create_symlink(inside ? f.dir.path() / "data/near.bin" : outside.path() / "far.dlf", f.dir.path() / "a.dlf");
    EXPECT_EQ(f.call("Open", {I(1)}), inside ? "Int(1)" : "Int(0)");
  }
}

TEST(DataFile, ArgumentErrors) {
  DataFileFixture f;
  struct Case {
    const char* fn;
    std::vector<HllValue> args;
    std::string error;
  };
  const Case cases[] = {
      {"Open", {}, "VM error: DataFile.Open: expected at least 1 arguments, got 0"},
      {"SarchLabel", {}, "VM error: missing HLL argument 0"},
      {"GetNumofVertical", {}, "VM error: missing HLL argument 0"},
      {"GetNumofHorizontal", {I(0)}, "VM error: expected at least 2 HLL arguments"},
      {"GetInt", {I(0), I(0)}, "VM error: expected at least 3 HLL arguments"},
      {"GetFloat", {}, "VM error: expected at least 3 HLL arguments"},
      {"GetString", {I(0)}, "VM error: expected at least 3 HLL arguments"},
      {"SarchInt", {I(0), I(0)}, "VM error: expected at least 3 HLL arguments"},
      {"SarchString", {I(0), I(0)}, "VM error: expected at least 3 HLL arguments"},
      {"SarchString", {I(0), I(0), I(1)}, "VM error: expected string HLL arg, got Int(1)"},
      {"Open", {S("x")}, ""},
  };
  for (const auto& c : cases) {
    const std::string got = f.call(c.fn, c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(got.starts_with("VM error: expected int HLL arg, got ")) << got;
    } else {
      EXPECT_EQ(got, c.error) << c.fn;
    }
  }
}

}  // namespace data_file_test
}  // namespace data_lib_test
