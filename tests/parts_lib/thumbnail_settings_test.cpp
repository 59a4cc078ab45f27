// The thumbnail settings of the three screen libraries against the thumbnail
// writer on another thread: the settings keep nothing, but like every body
// they wait for the shared state while the writer holds it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gfx/context.h"
#include "gfx/pool.h"
#include "gui_fixture.h"
#include "testing/temp_dir.h"

namespace parts_lib_test {
namespace thumbnail_settings_test {

TEST(ThumbnailSettings, WaitWhileTheWriterHoldsTheStateRace) {
  GuiFixture f;
  gfx::WorkerPool pool{1};
  f.with([&](hll::HllState& hs) { hs.gfx.emplace(std::move(*gfx::new_context(64, 48, pool))); });
  testing_support::TempDir dir;
  vm::VmOptions options;
  options.save_folder = dir.path().string();
  f.machine = std::move(*testing_support::make_empty_vm(14, options));

  const struct {
    const vm::HllLibrary* lib;
    const char* name;
  } settings[] = {
      {&f.parts, "SetThumbnailReductionSize"},
      {&f.parts, "Parts_SetThumbnailReductionSize"},
      {&f.parts, "SetThumbnailMode"},
      {&f.parts, "Parts_SetThumbnailMode"},
      {&f.gui, "Parts_SetThumbnailReductionSize"},
      {&f.gui, "Parts_SetThumbnailMode"},
      {&f.trelloq, "SetThumbnailReductionSize"},
      {&f.trelloq, "SetThumbnailMode"},
  };
  for (const auto& s : settings) {
    std::atomic<bool> answered{false};
    std::string answer;
    std::thread caller;
    // The writer runs on this thread with the state held; the setting is
    // called from another one meanwhile.
    f.frame.lib->thumbnail_writer = [&](const gfx::Texture&, const std::string&) {
      caller = std::thread([&] {
        answer = testing_support::show(f.call(*s.lib, s.name, {S("any")}));
        answered = true;
      });
      // Long enough for a call that does not wait to have answered.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_FALSE(answered.load()) << s.lib->name << "." << s.name << " answered while the writer held the state";
      return true;
    };
    EXPECT_EQ(f.pe_show("SaveThumbnail", {S("slot.qnt"), I(16)}), "Bool(true)") << s.name;
    ASSERT_TRUE(caller.joinable());
    caller.join();
    EXPECT_TRUE(answered.load()) << s.name;
    EXPECT_EQ(answer, "Bool(true)") << s.lib->name << "." << s.name;
  }
  f.frame.lib->thumbnail_writer = nullptr;
}

}  // namespace thumbnail_settings_test
}  // namespace parts_lib_test
