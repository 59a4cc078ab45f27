// The plugin table: slots, variant defaults, instance types and the instance
// table's growth and limit, render-mode words, and the data archive found
// under the game folder.
#include <gtest/gtest.h>

#include "model_fixtures.h"
#include "scene3d/data_archive.h"
#include "scene3d/plugin.h"
#include "testing/temp_dir.h"

namespace plugin_test {

namespace {

using namespace model_fixtures;
using namespace scene3d::crestor;

// The table has two slots. A new plugin takes the lowest free one and its number is returned, or
// -1 when both are taken, so a freed slot 0 is used again while slot 1 keeps its plugin.
TEST(PluginTable, SlotsAndVariantDefaults) {
  CrPluginTable table = new_plugin_table();
  EXPECT_EQ(create_plugin(table, 1), 0);
  EXPECT_EQ(create_plugin(table, 0), 1);
  EXPECT_EQ(create_plugin(table, 2), -1);
  auto second = table.slots[1];
  table.slots[0].reset();
  EXPECT_EQ(create_plugin(table, 2), 0);
  EXPECT_EQ(table.slots[1], second) << "the occupied slot is left alone";

  struct Case {
    uint32_t version;
    uint32_t draw_option;
    bool draw_param;
  };
  // Only variant 1 starts with draw option 1 and with `draw_param` set on its instances. The light
  // parameters and fog distance checked below are the same in all three variants.
  for (const Case& c : {Case{0, 0, false}, Case{1, 1, true}, Case{2, 0, false}}) {
    SCOPED_TRACE(c.version);
    CrPlugin p = new_plugin(c.version, nullptr);
    EXPECT_EQ(p.name, "CrestorEngine");
    EXPECT_EQ(p.instances.size(), kInitialInstances);
    EXPECT_EQ(p.draw_option, c.draw_option);
    EXPECT_EQ(init_instance(c.version).draw_param, c.draw_param);
    EXPECT_EQ(p.light_params[23], 140.0f);
    EXPECT_EQ(p.light_params[32], 0.5f);
    EXPECT_EQ(p.light_params[33], 0.0f);
    EXPECT_EQ(p.fog_far, 10.0f);
  }
  CrPlugin bare = new_plugin_without_archive();
  EXPECT_EQ(bare.version, 2u);
  EXPECT_FALSE(bare.archive);
}

// A type can be set once: an instance takes its first nonzero type, and later calls return false
// and change nothing. The type also sets up what depends on it, which varies with the plugin's
// variant.
TEST(PluginTable, InstanceTypes) {
  struct Case {
    const char* what;
    uint32_t version, first, second;
    bool second_ok;
    bool draw, light_params;
    TrackState track;
  };
  // In the second row the refused 0 leaves the instance without a type, so the following 2 is
  // accepted and stays. The last row shows that there is no check against the known types, since 9
  // is stored with no setup of its own.
  const Case cases[] = {
      {"type 2 is kept", 1, 2, 1, false, false, false, TrackState::kNone},
      {"type 0 is refused", 1, 0, 2, true, false, false, TrackState::kNone},
      {"type 1 draws in variant 2", 2, 1, 0, false, true, false, TrackState::kNone},
      {"type 1 does not draw in variant 0", 0, 1, 0, false, false, false, TrackState::kNone},
      {"type 4 in variant 0 has no light parameters", 0, 4, 0, false, false, false, TrackState::kNone},
      {"type 4 in variant 2 gets the defaults", 2, 4, 0, false, false, true, TrackState::kNone},
      {"type 3 gets a stopped empty track", 1, 3, 0, false, false, false, TrackState::kStop},
      {"type 9 is stored", 1, 9, 0, false, false, false, TrackState::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CrInstance i = init_instance(c.version);
    bool first_ok = set_instance_type(i, c.first);
    EXPECT_EQ(first_ok, c.first != 0);
    EXPECT_EQ(set_instance_type(i, c.second), c.second_ok);
    // The draw flag, light parameters and track checked from here on belong to whichever of the
    // two calls was accepted.
    EXPECT_EQ(i.type, c.second_ok ? c.second : c.first);
    EXPECT_EQ(i.draw, c.draw);
    EXPECT_EQ(i.has_light_params, c.light_params);
    if (c.light_params) {
      EXPECT_EQ(i.light_params, default_light_params());
    }
    EXPECT_EQ(i.motion.state, c.track);
  }
}

TEST(PluginTable, InstanceTableGrowsByDoublingUpToItsLimit) {
  CrPlugin p = new_plugin(1, nullptr);
  EXPECT_FALSE(instance_at(p, 3)) << "a free record is not a valid instance";
  // Index 20 does not fit in 16 slots, so the table doubles to 32. The slots gained are free, and
  // making room for an index does not create an instance there.
  ASSERT_TRUE(ensure_instance_slot(p, 20));
  EXPECT_EQ(p.instances.size(), 32u);
  EXPECT_EQ(std::count(p.instances.begin(), p.instances.end(), std::nullopt), 32);
  p.instances[20] = init_instance(1);
  EXPECT_TRUE(instance_at(p, 20));
  // Indexes outside the table are answered like free records, so callers need no range check of
  // their own.
  EXPECT_FALSE(instance_at(p, -1));
  EXPECT_FALSE(instance_at(p, 32));

  // The highest allowed index grows the table to exactly the limit, not past it.
  ASSERT_TRUE(ensure_instance_slot(p, kMaxInstances - 1));
  EXPECT_EQ(p.instances.size(), kMaxInstances);
  EXPECT_FALSE(ensure_instance_slot(p, kMaxInstances));
  // Cut down to 32 bits this index would be 0, a slot that exists, so the range check has to be
  // made on the full 64-bit value.
  EXPECT_FALSE(ensure_instance_slot(p, int64_t{1} << 40));
  EXPECT_FALSE(ensure_instance_slot(p, -1));
  EXPECT_EQ(p.instances.size(), kMaxInstances);

  // Doubling a size of zero would never get anywhere, so growth from an empty table has to start
  // at one slot.
  CrPlugin empty = new_plugin(1, nullptr);
  empty.instances.clear();
  ASSERT_TRUE(ensure_instance_slot(empty, 0));
  EXPECT_EQ(empty.instances.size(), 1u);
}

// A mode's word is stored as given, negative values included, and the words of other modes stay as
// they were. Nothing limits it to on and off.
TEST(PluginTable, RenderModeWords) {
  CrPluginTable table;
  ASSERT_EQ(create_plugin(table, 0), 0);
  EXPECT_TRUE(set_render_mode(table, 0, RenderMode::kFog, -7));
  EXPECT_EQ(get_render_mode(table, 0, RenderMode::kFog), -7);
  EXPECT_EQ(get_render_mode(table, 0, RenderMode::kShadow), 0);
  EXPECT_EQ(table.slots[0]->plugin.render_modes[static_cast<std::size_t>(RenderMode::kFog)], -7);
  // Slot 1 is empty, and 2 and -1 lie outside the table. All three give false on setting and 0 on
  // reading, so a 0 read back does not tell a missing plugin from a mode that was never set.
  for (int32_t n : {1, 2, -1}) {
    EXPECT_FALSE(set_render_mode(table, n, RenderMode::kGlare, 5));
    EXPECT_EQ(get_render_mode(table, n, RenderMode::kGlare), 0);
  }
}

// The archive holds one entry of a single byte. The tests look only at the entry's name, to tell
// which archive was opened.
ByteVec aar_with(std::string name) {
  testing_support::AarEntrySpec e;
  e.name = bytes(name);
  e.data = bytes("x");
  return testing_support::write_aar({e});
}

// Entry names ending in .zlb are looked up without that ending once the archive is open:
// "m.pol.zlb" is found as "m.pol".
ByteVec afa_with(std::string name) {
  testing_support::AfaEntrySpec e;
  e.name = bytes(name);
  e.data = bytes("x");
  return testing_support::write_afa({e});
}

TEST(DataArchive, FoundByVariantLetterCaseAndFallback) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, ByteVec>> files;
    uint32_t version;
    std::optional<std::string> holds;  // an entry of the archive that opened
  };
  // Variant 2 looks for Data/3DData.red first and only then for files directly in the data root
  // whose names end in 3d.afa, in any letter case. Such a file counts only if it holds a model,
  // which is why Chara3D.AFA with just a readme is passed over. When both files hold models,
  // Chara3D.AFA comes before Map3d.afa in path order.
  const Case cases[] = {
      {"variant 0, other letter case", {{"data/crestordata.RED", aar_with("a.POL")}}, 0, "a.POL"},
      {"variant 1", {{"Data/CrestorData.red", aar_with("b.POL")}}, 1, "b.POL"},
      {"variant 2 has its own file",
       {{"Data/3DData.red", aar_with("c.POL")}, {"Map3d.afa", afa_with("m.pol.zlb")}},
       2,
       "c.POL"},
      {"variant 0 never falls back to 3d.afa files", {{"Map3d.afa", afa_with("m.pol.zlb")}}, 0, std::nullopt},
      {"variant 2 falls back to the archive with models",
       {{"Chara3D.AFA", afa_with("readme.txt")}, {"Map3d.afa", afa_with("m.POL.ZLB")}},
       2,
       "m.POL"},
      {"both qualify: path order",
       {{"Chara3D.AFA", afa_with("c.pol.zlb")}, {"Map3d.afa", afa_with("m.pol.zlb")}},
       2,
       "c.pol"},
      {"no archive with models", {{"Map3d.afa.bak", afa_with("m.pol.zlb")}}, 2, std::nullopt},
      {"an empty archive file fails as an archive", {{"Data/CrestorData.red", {}}}, 0, std::nullopt},
      {"a folder of that name is not a file", {{"Data/CrestorData.red/x", aar_with("a")}}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    for (const auto& [name, data] : c.files) dir.write(name, data);
    // Which archive is chosen, and whether opening it fails, must not depend on how the file is
    // read.
    for (bool mmap : {false, true}) {
      SCOPED_TRACE(mmap ? "mapped" : "read");
      CrPluginTable table;
      table.data_root = dir.path().string();
      table.use_mmap = mmap;
      int32_t slot = create_plugin(table, c.version);
      // With a data root set, a plugin whose archive cannot be opened is not created at all, and
      // its slot stays empty. This differs from a table without a data root, where creation
      // succeeds and the plugin has no archive.
      ASSERT_EQ(slot >= 0, c.holds.has_value());
      if (!c.holds) {
        EXPECT_FALSE(table.slots[0]);
        continue;
      }
      auto archive = table.slots[slot]->plugin.archive;
      ASSERT_TRUE(archive);
      EXPECT_TRUE(archive->find_number(bytes(*c.holds)).has_value());
    }
  }

  // Without a data root a plugin has no archive, and nothing loads by name.
  CrPluginTable rootless;
  ASSERT_EQ(create_plugin(rootless, 0), 0);
  EXPECT_FALSE(rootless.slots[0]->plugin.archive);
  EXPECT_FALSE(data_archive(rootless));
}

// The fallback lists the data root for 3-D archives: one that is a link
// leading out of the root is passed over, one that stays inside is opened.
TEST(DataArchive, FallbackArchiveLinksLeadingOutOfTheRootArePassedOver) {
  testing_support::TempDir outside;
  // The file outside holds a model and would qualify by its content, so only its place outside the
  // root can rule it out.
  outside.write("far.afa", afa_with("far.pol.zlb"));
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside);
    testing_support::TempDir dir;
    // The name near.afa does not end in 3d.afa, so the archive can only be reached through the
    // link Map3d.afa.
    if (inside) dir.write("data/near.afa", afa_with("near.pol.zlb"));
    std::filesystem::create_symlink(inside ? dir.path() / "data/near.afa" : outside.path() / "far.afa",
                                    dir.path() / "Map3d.afa");
    CrPluginTable table;
    table.data_root = dir.path().string();
    const int32_t slot = create_plugin(table, 2);
    ASSERT_EQ(slot >= 0, inside);
    if (inside) EXPECT_TRUE(table.slots[slot]->plugin.archive->find_number(bytes("near.pol")).has_value());
  }
}

TEST(DataArchive, MappedEqualsRead) {
  testing_support::TempDir dir;
  std::vector<testing_support::AarEntrySpec> specs;
  for (int i = 0; i < 5; ++i) {
    testing_support::AarEntrySpec e;
    e.name = bytes("e" + std::to_string(i));
    // Each entry has its own length, 1000 to 1004 bytes, and its own fill value, 0, 7, 14, 21 or
    // 28, so a wrong offset or size in either way of reading shows up as a difference.
    e.data = ByteVec(1000 + i, static_cast<uint8_t>(i * 7));
    specs.push_back(e);
  }
  dir.write("Data/3DData.red", testing_support::write_aar(specs));
  CrPluginTable read, mapped;
  read.data_root = mapped.data_root = dir.path().string();
  mapped.use_mmap = true;
  auto a = open_data_archive(2, read, false), b = open_data_archive(2, mapped, true);
  ASSERT_TRUE(a && b);
  for (int i = 0; i < 5; ++i) {
    auto ea = a->get_str("e" + std::to_string(i)), eb = b->get_str("e" + std::to_string(i));
    ASSERT_TRUE(ea && eb);
    EXPECT_TRUE(std::ranges::equal(ea->bytes(), eb->bytes()));
  }
}

TEST(DataArchive, TableArchiveIsOpenedOnceAndKept) {
  testing_support::TempDir dir;
  dir.write("Data/3DData.red", aar_with("t.POL"));
  CrPluginTable table;
  // A failed attempt is not remembered: once the data root is set, the same table opens its
  // archive.
  EXPECT_FALSE(data_archive(table));
  table.data_root = dir.path().string();
  auto first = data_archive(table);
  ASSERT_TRUE(first);
  EXPECT_EQ(table.cached_archive, first);
  // With the file gone from the folder, the second call can only succeed by handing back the
  // archive the table kept.
  std::filesystem::remove(dir.path() / "Data/3DData.red");
  EXPECT_EQ(data_archive(table), first);
}

TEST(DataArchive, ArchiveNameFilter) {
  struct Case {
    std::string name;
    bool qualifies;
  };
  // The name has to end in 3d.afa, in any letter case, and be valid UTF-8. The bytes FF FE never
  // occur in UTF-8, and E3 81 starts a three-byte character that the "3" then breaks off. Those
  // literals are split because a hex escape would otherwise take in the "3d" after it.
  const Case cases[] = {
      {"Model3D.AFA", true},
      {"3d.afa", true},
      {"model3d.afa.bak", false},
      {"3d.af", false},
      {"model3d.alf", false},
      {"キャラ3d.afa", true},
      {"\xff\xfe"
       "3d.afa",
       false},
      {"\xe3\x81"
       "3d.afa",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_3d_archive_name(c.name), c.qualifies) << c.name;
}

}  // namespace

}  // namespace plugin_test
