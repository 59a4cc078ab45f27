// The library state's 3-D fields: the plugin table rooted at the game folder
// (none without a host) and the archive-less plugin it keeps.
#include <gtest/gtest.h>

#include "hll/state.h"
#include "testing/archive_writers.h"
#include "testing/headless_state.h"
#include "testing/temp_dir.h"
#include "vm/vm.h"

namespace state_3d_test {

namespace {

// Makes one state over a real game folder and one headless state, then asks the plugin table of
// both for plugins. Under a data root a plugin is made only if its archive is found there; without
// a root it is made with no archive.
TEST(State3d, PluginTableRootedAtTheGameFolder) {
  testing_support::TempDir dir;
  testing_support::AarEntrySpec entry;
  entry.name = testing_support::bytes_of("hero\\hero.POL");
  entry.data = testing_support::bytes_of("x");
  dir.write("Data/CrestorData.red", testing_support::write_aar({entry}));
  vm::VmOptions options;
  options.game_dir = dir.path().string();
  hll::HllState state = hll::state::create(options, {}, true, nullptr).value();
  EXPECT_EQ(state.crestor_host.data_root, dir.path().string());
  EXPECT_FALSE(state.crestor_host.use_mmap);
  // The answer is a slot number, or -1 on failure, so it has to be 0 before slots[0] is read
  // below.
  ASSERT_EQ(scene3d::crestor::create_plugin(state.crestor_host, 1), 0);
  EXPECT_TRUE(state.crestor_host.slots[0]->plugin.archive);
  EXPECT_EQ(scene3d::crestor::create_plugin(state.crestor_host, 2), -1) << "no 3DData.red and no 3d.afa files";
  EXPECT_EQ(state.crestor_default.version, 2u);
  EXPECT_FALSE(state.crestor_default.archive);

  hll::HllState headless = testing_support::headless_state(4, 4);
  EXPECT_FALSE(headless.crestor_host.data_root);
  // Version 2 failed above for want of its files, but succeeds here because there is no root to
  // search.
  ASSERT_EQ(scene3d::crestor::create_plugin(headless.crestor_host, 2), 0);
  EXPECT_FALSE(headless.crestor_host.slots[0]->plugin.archive);
}

}  // namespace

}  // namespace state_3d_test
