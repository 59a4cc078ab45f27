// What the plug-in table's setting and lifecycle slots change in the engine,
// beside the answers they give: the text scale, the custom font, the text
// layout's tracking flag, focus and the dropped caches.
#include <gtest/gtest.h>

#include <mutex>

#include "assets/cg_cache.h"
#include "plugin/android_plugin.h"
#include "plugin/runtime_handle.h"
#include "tests/gfx/font_util.h"
#include "tests/plugin/plugin_fixture.h"

namespace settings_test {

namespace {

using plugin_test::Folders;

// The script jumps back to its own label without end, so a started game does not finish by itself
// during a test.
constexpr const char* kBusyLoop = "loop:\nJUMP loop";

// Drives the engine through the plug-in table, as a host does. The destructor body frees the
// handle before the members go, so the folders outlive the engine that uses them.
struct Plugin {
  Folders f{kBusyLoop};
  const PluginTable* t = pd_android_engine_plugin_v1();
  PluginHandle* p = nullptr;

  Plugin() {
    PluginCreateParams params{};
    params.game_root = f.game.c_str();
    params.save_root = f.save.c_str();
    params.cache_root = f.cache.c_str();
    p = t->create(&params, nullptr);
    // Fatal assertions cannot be used in a constructor, so this one only records the failure; each
    // test checks `p` itself before going on.
    EXPECT_NE(p, nullptr) << pdvexlon_last_error(nullptr);
    if (p) f.give_gothic(p->runtime);
  }
  ~Plugin() { t->free(p); }
  // A copy would free the same handle a second time.
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  RuntimeHandle& rt() const { return *p->runtime; }
  float text_scale() const {
    // The handle's own lock guards this value and the custom font, while state() below takes the
    // runtime's lock.
    std::lock_guard guard(rt().lock);
    return rt().text_scale;
  }
  std::optional<std::string> custom_font() const {
    std::lock_guard guard(rt().lock);
    return rt().custom_font;
  }
  struct Focus {
    bool focused;
    bool paused;
  };
  // Reads both flags under one hold of the lock, so they belong to the same moment.
  Focus state() const {
    std::lock_guard guard(rt().runtime->lock);
    return {rt().runtime->state.focused, rt().runtime->state.paused};
  }
};

TEST(PluginSettings, TextScaleIsAppliedOnlyForAPlainDecimalNumber) {
  Plugin pl;
  ASSERT_NE(pl.p, nullptr);
  // The rows run in order on one handle, so a refused value must leave the last accepted scale:
  // "0x2" still finds the 1.25 of the row before it.
  const struct {
    const char* value;
    int32_t answer;
    float scale;  // what the handle holds afterwards
  } rows[] = {
      {"1.5", 0, 1.5f},  {" 1.25 ", 0, 1.25f}, {"0x2", -1, 1.25f}, {"0x1p1", -1, 1.25f},
      {"+2", -1, 1.25f}, {"2e0", 0, 2.0f},     {"0", -1, 2.0f},    {"-1", -1, 2.0f},
      {"nan", -1, 2.0f}, {"inf", -1, 2.0f},    {"1,5", -1, 2.0f},  {"", -1, 2.0f},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(pl.t->set_setting(pl.p, "text_scale", r.value), r.answer) << r.value;
    // Exact comparison works because 1.5, 1.25 and 2.0 have exact binary forms.
    EXPECT_EQ(pl.text_scale(), r.scale) << r.value;
  }
}

TEST(PluginSettings, CustomFontIsSetAndRemoved) {
  Plugin pl;
  ASSERT_NE(pl.p, nullptr);
  EXPECT_EQ(pl.t->set_setting(pl.p, "custom_font_path", font_test::kGothicFile), 0);
  EXPECT_EQ(pl.custom_font(), std::optional<std::string>(font_test::kGothicFile));
  // A missing file is refused and changes nothing; spaces alone remove the font.
  EXPECT_EQ(pl.t->set_setting(pl.p, "custom_font_path", "/no/such/font.ttf"), -1);
  EXPECT_EQ(pl.custom_font(), std::optional<std::string>(font_test::kGothicFile));
  EXPECT_EQ(pl.t->set_setting(pl.p, "custom_font_path", "   "), 0);
  EXPECT_EQ(pl.custom_font(), std::nullopt);
}

TEST(PluginSettings, TrackingFlagFollowsTheSetting) {
  Plugin pl;
  ASSERT_NE(pl.p, nullptr);
  // A reference into the runtime, so each load sees the current flag; it is valid only while `pl`
  // lives.
  std::atomic<bool>& tracking = pl.rt().runtime->text_layout_tracking;
  EXPECT_TRUE(tracking.load());
  EXPECT_EQ(pl.t->set_setting(pl.p, "text_layout_tracking", "off"), 0);
  EXPECT_FALSE(tracking.load());
  // The leading space and the capital letter check that the value is trimmed and matched without
  // regard to case.
  EXPECT_EQ(pl.t->set_setting(pl.p, "text_layout_tracking", " Yes"), 0);
  EXPECT_TRUE(tracking.load());
}

TEST(PluginSettings, LifecycleFocusAndDroppedCaches) {
  Plugin pl;
  ASSERT_NE(pl.p, nullptr);
  ASSERT_EQ(pl.t->start(pl.p), 0) << pl.t->last_error(pl.p);
  pl.t->lifecycle(pl.p, PLUGIN_LIFECYCLE_UNFOCUSED);
  EXPECT_FALSE(pl.state().focused);
  // Losing the focus also pauses, and gaining it resumes; the pause event further down changes
  // only `paused`.
  EXPECT_TRUE(pl.state().paused);
  pl.t->lifecycle(pl.p, PLUGIN_LIFECYCLE_FOCUSED);
  EXPECT_TRUE(pl.state().focused);
  EXPECT_FALSE(pl.state().paused);
  pl.t->lifecycle(pl.p, PLUGIN_LIFECYCLE_PAUSED);
  EXPECT_TRUE(pl.state().focused) << "a pause alone keeps the focus";
  EXPECT_TRUE(pl.state().paused);
  pl.t->lifecycle(pl.p, PLUGIN_LIFECYCLE_RESUMED);
  EXPECT_FALSE(pl.state().paused);

  // Low memory drops the CG cache.
  hll::StateHandle state;
  {
    // Copies the handle under hll_lock and releases the lock before the state is used through
    // with().
    std::lock_guard guard(pl.rt().runtime->hll_lock);
    state = pl.rt().runtime->hll;
  }
  ASSERT_TRUE(state);
  const auto cached = [&] {
    // Missing assets count as an empty cache, so the later check for 1 also proves that the assets
    // exist.
    return state->with([](hll::HllState& s) { return s.assets ? s.assets->cg_cache()->size() : std::size_t{0}; });
  };
  state->with([](hll::HllState& s) {
    // A failed assertion here leaves only the lambda; the count check after it is what stops the
    // test.
    ASSERT_TRUE(s.assets);
    cg::CgImage image;
    image.width = 1;
    image.height = 1;
    // One pixel of four bytes fits the 1 by 1 size.
    image.pixels = std::make_shared<std::vector<uint8_t>>(4, 0xFF);
    s.assets->cg_cache()->insert(int32_t{7}, image, 7);
  });
  ASSERT_EQ(cached(), 1u);
  pl.t->lifecycle(pl.p, PLUGIN_LIFECYCLE_LOW_MEMORY);
  EXPECT_EQ(cached(), 0u);
}

}  // namespace

}  // namespace settings_test
