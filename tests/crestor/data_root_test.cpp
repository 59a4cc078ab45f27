// The data root settled from the game folder, and CreatePlugin in game
// folders that hold one data file, the other or neither.
#include <filesystem>

#include "crestor_fixture.h"
#include "testing/archive_writers.h"
#include "testing/temp_dir.h"

namespace crestor_test {
namespace data_root_test {

using testing_support::TempDir;

// A data archive with one stored entry.
std::vector<uint8_t> small_aar() {
  const std::string name = "model/a.txt";
  return testing_support::write_aar(
      {{.name = std::vector<uint8_t>(name.begin(), name.end()), .type = 1, .data = {'x'}}});
}

struct RootRow {
  const char* what;
  const char* file;  // written under the folder; empty: none
  bool named;        // the folder's own path; else `dir` as given
  const char* dir;
  uint32_t variant;
  std::optional<std::string> before;
  bool expect_folder;  // the root becomes the folder; else it stays `before`
};

TEST(CrestorDataRoot, SettledFromTheGameFolder) {
  const RootRow rows[] = {
      {"the variant's file in any letter case", "data/crestordata.RED", true, "", 0, std::nullopt, true},
      {"variant 2 looks for the other file", "DATA/3ddata.red", true, "", 2, std::nullopt, true},
      {"a named folder without the file is the root all the same", "", true, "", 1, std::nullopt, true},
      {"the current folder without the file leaves it unknown", "", false, ".", 0, std::nullopt, false},
      {"an empty game directory leaves it unknown", "", false, "", 2, std::nullopt, false},
      {"a root already present stays", "Data/CrestorData.red", true, "", 0, std::string("/elsewhere"), false},
  };
  for (const RootRow& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    if (*row.file) dir.write(row.file, small_aar());
    const std::string game_dir = row.named ? dir.path().string() : std::string(row.dir);
    scene3d::crestor::CrPluginTable table;
    table.data_root = row.before;
    libs::crestor::find_data_root(table, game_dir, core::TextEncoding::ShiftJis, row.variant);
    if (row.expect_folder)
      EXPECT_EQ(table.data_root, std::optional<std::string>(game_dir));
    else
      EXPECT_EQ(table.data_root, row.before);
  }
}

// A fixture whose machine runs in `folder`, with no root fixed yet.
void run_in(CrestorFixture& f, const std::filesystem::path& folder) {
  vm::VmOptions options;
  options.game_dir = folder.string();
  auto m = testing_support::make_empty_vm(14, options);
  ASSERT_TRUE(m.has_value());
  f.machine = std::move(*m);
}

TEST(CrestorDataRoot, CreatePluginOpensTheVariantsFile) {
  TempDir dir;
  dir.write("data/3ddata.red", small_aar());
  {
    // Only the variant-2 file: Gulvane finds nothing, Orvick falls back.
    CrestorFixture f;
    run_in(f, dir.path());
    EXPECT_EQ(f.run("GulvaneEngine", "CreatePlugin"), "Int(-1)");
    EXPECT_EQ(f.run("OrvickEngine", "CreatePlugin"), "Int(0)");
    f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
      EXPECT_EQ(p.version, 2u);
      EXPECT_NE(p.archive, nullptr);
    });
    EXPECT_EQ(f.state->with([](hll::HllState& hs) { return hs.crestor_host.data_root; }),
              std::optional<std::string>(dir.path().string()));
  }
  {
    // Neither file: both slots stay as they were.
    TempDir empty;
    CrestorFixture f;
    run_in(f, empty.path());
    f.put_plugin(1, 0, 0);
    EXPECT_EQ(f.run("CrestorEngine", "CreatePlugin"), "Int(-1)");
    EXPECT_EQ(f.run("OrvickEngine", "CreatePlugin"), "Int(-1)");
    EXPECT_EQ(f.run("GulvaneEngine", "GetNumofPlugin"), "Int(1)");
  }
  {
    TempDir both;
    both.write("Data/CrestorData.red", small_aar());
    CrestorFixture f;
    run_in(f, both.path());
    EXPECT_EQ(f.run("CrestorEngine", "CreatePlugin"), "Int(0)");
    f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { EXPECT_NE(p.archive, nullptr); });
  }
}

}  // namespace data_root_test
}  // namespace crestor_test
