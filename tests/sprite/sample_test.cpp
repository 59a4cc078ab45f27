// The bundled sprite sample runs headless over a CG archive; its frames
// (first scene, the cross-fade halfway, second scene) are compared with the
// committed pictures.
#include <gtest/gtest.h>

#include "../render/frame_golden.h"
#include "sprite_fixture.h"
#include "testing/sample_sprites.h"

namespace sprite_test {
namespace {

// Keeps what the host would show at every pump: the transition's picture
// while one runs, else the screen.
struct FrameHost : testing_support::RecordingHost {
  hll::StateHandle state;
  std::vector<gfx::Texture> shown;
  void peek() override {
    RecordingHost::peek();
    state->with([&](hll::HllState& hs) {
      const gfx::Transition& t = hs.gfx->transition;
      shown.push_back(gfx::texture::clone(t.active && t.output ? *t.output : hs.gfx->screen));
    });
  }
};

TEST(SpriteSample, ComposedFramesOfTheSpriteSample) {
  testing_support::TempDir dir;
  testing_support::GameFolderSpec spec;
  spec.code_name = "sprites.ain";
  spec.files = {{testing_support::kSpriteSampleArchive, testing_support::sprite_sample_archive()}};
  testing_support::write_game_folder(dir.path(), spec);
  auto assets = assets::AssetManager::create(dir.path().string(), testing_support::bytes_of("sprites.ain"),
                                             core::TextEncoding::Utf8);
  ASSERT_TRUE(assets);

  gfx::WorkerPool pool{1};
  FrameHost host;
  host.state = hll::state::new_headless_shared(160, 120);
  auto face = gfx::font::load_face_file("/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf");
  ASSERT_TRUE(face);
  host.state->with([&](hll::HllState& hs) {
    hs.context = core::GameContext::make(core::TextEncoding::Utf8);
    hs.gfx.emplace(std::move(*gfx::new_context(160, 120, pool)));
    hs.gfx->fonts = gfx::font::make_manager(face->copy(), std::move(*face));
    hs.assets = std::make_shared<const assets::AssetManager>(std::move(*assets));
  });
  vm::HllRegistry registry;
  for (HllLibrary& lib : libs::sprite::register_qlim_libraries(host.state)) registry.insert(std::move(lib));
  vm::VmOptions options;
  options.context = core::GameContext::make(core::TextEncoding::Utf8);

  const auto source = testing_support::read_file(VEXLON_SOURCE_DIR "/samples/sprites/sprites.asm");
  ASSERT_FALSE(source.empty());
  auto run = testing_support::run_text(std::string_view(reinterpret_cast<const char*>(source.data()), source.size()),
                                       "main", host, std::move(registry), std::move(options));
  ASSERT_TRUE(run.result) << run.result.error().message_text();
  ASSERT_EQ(host.shown.size(), 4u);
  render_test::expect_matches_picture(host.shown[1], "sample_sprites_1.png");
  render_test::expect_matches_picture(host.shown[2], "sample_sprites_2.png");
  render_test::expect_matches_picture(host.shown[3], "sample_sprites_3.png");
}

}  // namespace
}  // namespace sprite_test
