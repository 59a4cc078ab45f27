// The parts engine's 3-D layer host over the plugin slots: creation by
// variant with both slots taken, one render per pass with the cached copy,
// release, sizes, and a layer saved and restored through the parts image and
// the back scene, with the image kept in step when no plugin can be made; the
// state's host draws with the run's GL back end.
#include "crestor_fixture.h"
#include "gfx/gl_backend.h"
#include "hll/crestor_layer_host.h"
#include "libs/parts/engine_image_lib.h"
#include "parts/outside_content.h"
#include "parts/save_image.h"
#include "scene3d/operations.h"
#include "testing/gl_skip.h"

namespace crestor_test {
namespace layer_host_test {

namespace cr = scene3d::crestor;
constexpr auto kEnc = core::TextEncoding::Utf8;

TEST(CrestorLayerHost, CreateSizeDrawAndRelease) {
  cr::CrPluginTable table;
  hll::CrestorLayerHost host(table, kEnc);
  EXPECT_EQ(host.create(), std::optional<int32_t>(0));
  EXPECT_EQ(host.create(), std::optional<int32_t>(1));
  EXPECT_EQ(host.create(), std::nullopt) << "both slots taken";
  for (const cr::SharedPlugin& p : table.slots) {
    EXPECT_EQ(p->plugin.version, 2u);
    EXPECT_TRUE(p->plugin.layer_bound);
  }
  EXPECT_EQ(host.render_size(5), std::nullopt);
  EXPECT_EQ(host.render_size(-1), std::nullopt);
  for (const cr::SharedPlugin& p : table.slots) {
    cr::set_render_size(p->plugin, 16, 12);
    p->plugin.viewport = {3, 4, 16, 12};
  }
  EXPECT_EQ(host.render_size(1), (std::optional<std::pair<int32_t, int32_t>>({16, 12})));
  EXPECT_EQ(host.viewport_origin(1), (std::pair<int32_t, int32_t>(3, 4)));
  EXPECT_EQ(host.viewport_origin(7), (std::pair<int32_t, int32_t>(0, 0)));

  // One render per pass: the second draw answers the copy, even after a change.
  const gfx::Texture* first = host.draw(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 16);
  EXPECT_EQ(host.rendered_mask(), 1u);
  const uint64_t drawn = table.slots[0]->plugin.renderer.last_signature;
  table.slots[0]->plugin.camera.pos = {0, 1, 0};
  EXPECT_EQ(host.draw(0), first);
  EXPECT_EQ(table.slots[0]->plugin.renderer.last_signature, drawn) << "not rendered again";
  // A new host value is a new pass.
  hll::CrestorLayerHost next(table, kEnc);
  ASSERT_NE(next.draw(0), nullptr);
  EXPECT_NE(table.slots[0]->plugin.renderer.last_signature, drawn);

  ASSERT_NE(host.draw(1), nullptr);
  EXPECT_EQ(host.rendered_mask(), 3u);
  host.release(1);
  EXPECT_FALSE(table.slots[1]);
  EXPECT_EQ(host.rendered_mask(), 1u);
  EXPECT_EQ(host.draw(1), nullptr);
  EXPECT_EQ(host.draw(40), nullptr);
  // A suspended plugin draws nothing.
  table.slots[0]->plugin.suspended = true;
  EXPECT_NE(next.draw(0), nullptr) << "drawn in that pass already: the copy";
  hll::CrestorLayerHost third(table, kEnc);
  EXPECT_EQ(third.draw(0), nullptr);
}

TEST(CrestorLayerHost, LayerSavedAndRestoredThroughThePartsImage) {
  cr::CrPluginTable table;
  hll::CrestorLayerHost host(table, kEnc);
  parts::PartsEngineState e = parts::new_engine(64, 48);
  ASSERT_TRUE(parts::create_3d_layer_plugin(e, 7, 1, host));
  const int32_t id = parts::get_3d_layer_plugin_id(e, 7, 1);
  ASSERT_EQ(id, 0);
  table.slots[0]->plugin.camera.pos = {1, 2, 3};
  table.slots[0]->plugin.fog_near = 4.5f;
  const std::vector<int32_t> words = parts::save_image(e, kEnc, &host);

  cr::CrPluginTable other;
  hll::CrestorLayerHost restored(other, kEnc);
  parts::PartsEngineState back = parts::new_engine(64, 48);
  ASSERT_TRUE(parts::load_image(back, words, nullptr, kEnc, &restored));
  EXPECT_EQ(parts::get_3d_layer_plugin_id(back, 7, 1), 0);
  ASSERT_TRUE(other.slots[0]);
  EXPECT_EQ(other.slots[0]->plugin.camera.pos, (scene3d::math::Vec3{1, 2, 3}));
  EXPECT_EQ(other.slots[0]->plugin.fog_near, 4.5f);
  EXPECT_TRUE(other.slots[0]->plugin.layer_bound);
}

// Loading over an engine whose layers hold both slots: the old plugins go
// before the loaded layers take theirs, so every loaded layer gets one; an
// image that does not read leaves the live layers and their plugins alone.
TEST(CrestorLayerHost, LoadOverLiveLayersGivesTheLoadedLayersTheirPlugins) {
  cr::CrPluginTable table;
  hll::CrestorLayerHost host(table, kEnc);
  parts::PartsEngineState e = parts::new_engine(64, 48);
  ASSERT_TRUE(parts::create_3d_layer_plugin(e, 7, 1, host));
  ASSERT_TRUE(parts::create_3d_layer_plugin(e, 8, 2, host));
  table.slots[0]->plugin.fog_near = 4.5f;
  table.slots[1]->plugin.fog_near = 6.5f;
  const std::vector<int32_t> words = parts::save_image(e, kEnc, &host);

  std::vector<int32_t> cut = words;
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(parts::load_image(e, cut, nullptr, kEnc, &host));
  EXPECT_EQ(parts::get_3d_layer_plugin_id(e, 7, 1), 0);
  EXPECT_EQ(parts::get_3d_layer_plugin_id(e, 8, 2), 1);
  ASSERT_TRUE(table.slots[0] && table.slots[1]);
  EXPECT_EQ(table.slots[0]->plugin.fog_near, 4.5f);

  testing_support::LogCapture log;
  ASSERT_TRUE(parts::load_image(e, words, nullptr, kEnc, &host));
  EXPECT_EQ(log.take(), std::vector<std::string>{});
  const int32_t first = parts::get_3d_layer_plugin_id(e, 7, 1);
  const int32_t second = parts::get_3d_layer_plugin_id(e, 8, 2);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(table.slots[static_cast<std::size_t>(first)]->plugin.fog_near, 4.5f);
  EXPECT_EQ(table.slots[static_cast<std::size_t>(second)]->plugin.fog_near, 6.5f);
  EXPECT_TRUE(e.layer3d_to_release.empty());
}

// A back scene loaded over one whose layers hold both slots: the old layers
// give theirs back once the image has read, so the new layers get plugins
// with their saved values; an image that does not read leaves the old back
// scene and its plugins alone.
TEST(CrestorLayerHost, BackSceneLoadedOverLiveLayersGivesTheLoadedLayersTheirPlugins) {
  CrestorFixture f;
  f.state->with([](hll::HllState& hs) {
    ASSERT_TRUE(hs.parts_layer_host);
    parts::PartsLayer3dHost& host = *hs.parts_layer_host;
    const auto& slots = hs.crestor_host.slots;
    ASSERT_TRUE(parts::create_3d_layer_plugin(hs.parts, 7, 1, host));
    ASSERT_TRUE(parts::create_3d_layer_plugin(hs.parts, 8, 2, host));
    slots[0]->plugin.fog_near = 4.5f;
    slots[1]->plugin.fog_near = 6.5f;
    const std::vector<int32_t> words = parts::save_back_scene_image(hs.parts, hs.context->encoding(), &host);
    parts::release_all_parts(hs.parts);
    parts::release_queued_3d_plugins(hs.parts, host);
    // The first back scene's layers take both slots.
    ASSERT_TRUE(libs::parts_lib::load_back_scene(hs, words));
    const auto ids = [&] {
      const parts::PartsEngineState& back = *hs.back_scene_parts;
      return std::pair(parts::get_3d_layer_plugin_id(back, 7, 1), parts::get_3d_layer_plugin_id(back, 8, 2));
    };
    const auto [old_first, old_second] = ids();
    ASSERT_GE(old_first, 0);
    ASSERT_GE(old_second, 0);
    slots[static_cast<std::size_t>(old_first)]->plugin.fog_near = 1.5f;
    slots[static_cast<std::size_t>(old_second)]->plugin.fog_near = 2.5f;

    std::vector<int32_t> cut = words;
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(libs::parts_lib::load_back_scene(hs, cut));
    EXPECT_EQ(ids(), std::pair(old_first, old_second));
    ASSERT_TRUE(slots[0] && slots[1]);
    EXPECT_EQ(slots[static_cast<std::size_t>(old_first)]->plugin.fog_near, 1.5f);
    EXPECT_EQ(slots[static_cast<std::size_t>(old_second)]->plugin.fog_near, 2.5f);

    testing_support::LogCapture log;
    ASSERT_TRUE(libs::parts_lib::load_back_scene(hs, words));
    EXPECT_EQ(log.take(), std::vector<std::string>{});
    const auto [first, second] = ids();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(slots[static_cast<std::size_t>(first)]->plugin.fog_near, 4.5f);
    EXPECT_EQ(slots[static_cast<std::size_t>(second)]->plugin.fog_near, 6.5f);
    EXPECT_TRUE(hs.back_scene_parts->layer3d_to_release.empty());
  });
}

TEST(CrestorLayerHost, LoadWithBothSlotsTakenKeepsTheWordsInStep) {
  cr::CrPluginTable table;
  hll::CrestorLayerHost host(table, kEnc);
  ASSERT_TRUE(host.create());
  table.slots[0]->plugin.back_cgs[2].cg_name = "sky";
  std::vector<int32_t> words = *host.save_state(0);
  EXPECT_EQ(host.save_state(1), std::nullopt);
  ASSERT_TRUE(host.create());
  constexpr int32_t kNext = 0x5a5a5a;
  words.push_back(kNext);
  parts::ImageCursor cursor(words);
  testing_support::LogCapture log;
  EXPECT_EQ(host.load_state(cursor, parts::kXpeVersion), std::nullopt);
  EXPECT_EQ(log.take(), std::vector<std::string>{"PartsEngine.Load: cannot create 3D layer plugin"});
  EXPECT_EQ(cursor.next(), kNext) << "the saved plugin was read past";
  EXPECT_FALSE(cursor.exhausted());
}

TEST(CrestorLayerHost, TheLibrariesGiveTheStateItsHost) {
  CrestorFixture f;
  f.state->with([](hll::HllState& hs) {
    ASSERT_TRUE(hs.parts_layer_host);
    EXPECT_NE(dynamic_cast<hll::CrestorLayerHost*>(hs.parts_layer_host.get()), nullptr);
  });
  // A layer made by the parts engine takes a slot the script libraries see.
  f.state->with(
      [](hll::HllState& hs) { EXPECT_TRUE(parts::create_3d_layer_plugin(hs.parts, 3, 1, *hs.parts_layer_host)); });
  EXPECT_EQ(f.run("OrvickEngine", "IsExistPlugin", {I(0)}), "Bool(true)");
  EXPECT_EQ(f.run("OrvickEngine", "CreatePlugin"), "Int(1)");
}

// In a run with a GL back end the state's host draws its layers with GL:
// the layer's picture is the GL frame, the same as the CPU frame's.
TEST(CrestorLayerHost, TheStatesHostDrawsWithTheRunsBackEndAndMatchesTheCpu) {
  VEXLON_GL_CONTEXT_OR_SKIP(context);
  auto made = gfx::gl_backend::create(context);
  ASSERT_TRUE(made);
  const auto backend = std::make_shared<gfx::GlBackend>(std::move(*made));
  CrestorFixture f;
  // A back CG the frame pastes: something to hold the two pictures to.
  gfx::Texture sky = gfx::texture::new_filled(8, 6, 0xFF3080C0u);
  std::vector<uint8_t> cpu_picture;
  for (const bool gl : {false, true}) {
    SCOPED_TRACE(gl ? "GL" : "CPU");
    f.state->with([&](hll::HllState& hs) {
      hs.gfx->gl = gl ? backend : nullptr;
      ASSERT_TRUE(hs.parts_layer_host);
      const std::optional<int32_t> id = hs.parts_layer_host->create();
      ASSERT_TRUE(id);
      const cr::SharedPlugin p = hs.crestor_host.slots[static_cast<std::size_t>(*id)];
      {
        std::lock_guard lock(p->mutex);
        cr::set_render_size(p->plugin, 16, 12);
        auto& cg = p->plugin.back_cgs[0];
        cg.texture = gfx::texture::clone(sky);
        cg.show = true;
        cg.dest_x = 3;
        cg.dest_y = 2;
      }
      ++hs.gfx->frame_count;  // a pass of its own
      const gfx::Texture* picture = hs.parts_layer_host->draw(*id);
      ASSERT_NE(picture, nullptr);
      std::lock_guard lock(p->mutex);
      EXPECT_EQ(p->plugin.renderer.gl != nullptr, gl) << "drawn with GL exactly when the run has a back end";
      EXPECT_EQ(p->plugin.renderer.target.gpu_dirty, gl);
      if (gl)
        EXPECT_EQ(picture->pixels, cpu_picture);
      else
        cpu_picture = picture->pixels;
      hs.parts_layer_host->release(*id);
    });
  }
  f.state->with([](hll::HllState& hs) { hs.gfx->gl.reset(); });
}

}  // namespace layer_host_test
}  // namespace crestor_test
