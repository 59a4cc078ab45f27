// A game of the sprite family on the engine thread: the registry has the
// family, the run has a CPU screen with the configured face, and the pump
// publishes the composed screen (or a running transition's picture).
#include <gtest/gtest.h>

#include "../render/frame_golden.h"
#include "core/file.h"
#include "engine/pump.h"
#include "engine_fixture.h"
#include "gfx/context.h"
#include "gfx/pool.h"
#include "gfx/sprite.h"
#include "hll/state.h"
#include "testing/headless_state.h"
#include "testing/sample_sprites.h"

namespace engine_test {
namespace sprite_game_test {

constexpr const char* kGothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";

// The bundled sprite sample's folder, built the way make_sample builds it.
std::filesystem::path write_sprite_sample(const testing_support::TempDir& dir) {
  const auto source = core::file::read_all(VEXLON_SOURCE_DIR "/samples/sprites/sprites.asm");
  const auto ini = core::file::read_all(VEXLON_SOURCE_DIR "/samples/sprites/Vexlon0.ini");
  EXPECT_TRUE(source && ini);
  auto image = testing_support::assemble(std::string(source->begin(), source->end()));
  EXPECT_TRUE(image.has_value()) << image.error();
  dir.write("sprites/Vexlon0.ini", std::string(ini->begin(), ini->end()));
  dir.write("sprites/sprites.ain", image ? *image : std::vector<uint8_t>{});
  dir.write(std::string("sprites/") + testing_support::kSpriteSampleArchive, testing_support::sprite_sample_archive());
  dir.write(std::string("sprites/") + testing_support::kSpriteSampleSoundArchive,
            testing_support::sprite_sample_sound_archive());
  return dir.path() / "sprites";
}

TEST(SpriteGameThread, TheSpriteSampleShowsItsLastSceneOnTheEngineThread) {
  testing_support::TempDir dir;
  const std::filesystem::path game = write_sprite_sample(dir);
  LogCollector log;
  auto runtime = engine::Runtime::create(false, false, &LogCollector::receive, &log);
  testing_support::GothicFonts gothic;
  VEXLON_SKIP_WITHOUT_GOTHIC(gothic);
  runtime->fonts_root.set_system(gfx::font::SystemFonts(gothic.folder()));
  // Every pump may publish: the last frame is the last scene.
  runtime->state.frame_requests = 1000;
  engine::EngineConfig c;
  c.game_root = game;
  c.save_root = dir.path() / "save";
  c.cache_root = dir.path() / "cache";
  c.gothic_font = kGothic;
  engine::EngineThread thread;
  ASSERT_TRUE(thread.start(runtime, std::move(c)));
  const auto status = runtime->wait_finished(std::chrono::seconds(20));
  engine::stop_and_join(*runtime, thread);
  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(status->code, engine::StatusCode::Exited) << status->message;
  EXPECT_EQ(status->exit_code, 0u);

  std::lock_guard guard(runtime->lock);
  const engine::RuntimeState& s = runtime->state;
  EXPECT_GE(s.frames_published, 3u);
  ASSERT_EQ(s.frame_width, testing_support::kSpriteSampleWidth);
  ASSERT_EQ(s.frame_height, testing_support::kSpriteSampleHeight);
  gfx::Texture shown = gfx::texture::new_transparent(s.frame_width, s.frame_height);
  shown.pixels = s.frame;
  render_test::expect_matches_picture(shown, "sample_sprites_3.png");
}

// Without the family's libraries the sample could not link; without a screen
// its sprite calls answer their failure values and it still ends normally.
TEST(SpriteGameThread, TheSpriteSampleRunsWithoutAScreenThread) {
  testing_support::TempDir dir;
  RunningGame game(dir, write_sprite_sample(dir), /*with_screen=*/false);
  const engine::EngineStatus status = game.finish();
  EXPECT_EQ(status.code, engine::StatusCode::Exited) << status.message;
  EXPECT_EQ(status.exit_code, 0u);
}

// A game whose image declares the HadruneBrannokFont library and the parts
// function Parts_SetTextCharSpaceFloat boots with quirk bytes 3 and 4: its
// FillAMap drops the text drawn on the sprite, and both font managers take
// the two edge-padding flags.
TEST(SpriteGameThread, DeclaredLibrariesSetTheRunsQuirks) {
  const std::string header =
      ".library ZorvathSpriteEngine\n.hll SP_Create Int sp:Int w:Int h:Int r:Int g:Int b:Int a:Int\n"
      ".library HadruneBrannokFont\n.hll SP_TextDraw Void sp:Int text:String\n"
      ".library VadeDorid\n.hll FillAMap Void sp:Int x:Int y:Int w:Int h:Int a:Int\n"
      ".library PartsEngine\n.hll Parts_SetTextCharSpaceFloat Void part:Int spacing:Float state:Int\n";
  // Sprite 5 with text on it, its alpha map filled, then pumps until stopped.
  const std::string script =
      "PUSH 5\nPUSH 8\nPUSH 8\nPUSH 0\nPUSH 0\nPUSH 0\nPUSH 255\nCALLHLL 0 0 -1\nPOP\n"
      "PUSH 5\nS_PUSH \"a\"\nCALLHLL 1 0 -1\n"
      "PUSH 5\nPUSH 0\nPUSH 0\nPUSH 8\nPUSH 8\nPUSH 0\nCALLHLL 2 0 -1\n"
      "loop:\nCALLSYS 20\nJUMP loop";
  testing_support::TempDir dir;
  RunningGame game(dir, write_game(dir, "game", script, header), /*with_screen=*/true);
  ASSERT_EQ(game.runtime->wait_started().code, engine::StatusCode::Running);
  // The library calls do not pump: the first pump comes from the loop.
  ASSERT_TRUE(game.wait_for([](const engine::RuntimeState& s) { return s.pump_count >= 1; }));
  hll::StateHandle state;
  {
    std::lock_guard guard(game.runtime->hll_lock);
    state = game.runtime->hll;
  }
  ASSERT_NE(state, nullptr);
  state->with([](hll::HllState& s) {
    EXPECT_EQ(s.options, (hll::EngineOptions{0, 0, 0, 1, 1, 0, 0, 0, 0}));
    ASSERT_TRUE(s.gfx.has_value());
    for (const gfx::font::FontManager* m : {&s.gfx->fonts, &s.parts.fonts}) {
      EXPECT_FALSE(m->caret_as_e_acute);
      EXPECT_FALSE(m->kana_no_as_e_acute);
      EXPECT_TRUE(m->fnl_keeps_edge_padding_off);
      EXPECT_TRUE(m->force_no_edge_padding);
      EXPECT_FALSE(m->edge_padding);
    }
    const gfx::Sprite* sprite = gfx::scene::get_sprite(s.gfx->sprites, 5);
    ASSERT_NE(sprite, nullptr);
    EXPECT_FALSE(sprite->text_texture.has_value());
    EXPECT_TRUE(sprite->text_layers.empty());
  });
  game.runtime->request_stop();
  const engine::EngineStatus status = game.finish();
  EXPECT_EQ(status.code, engine::StatusCode::Exited) << status.message;
}

// While a screen transition runs, the pump publishes its picture; after it,
// the composed screen again.
TEST(SpriteGamePump, ARunningTransitionIsTheFrameShown) {
  gfx::WorkerPool pool{1};
  auto runtime = engine::Runtime::create(false, false);
  engine::EnginePump::Parts parts;
  parts.runtime = runtime;
  parts.hll = testing_support::headless_shared(8, 4);
  parts.hll->with([&](hll::HllState& hs) {
    hs.gfx.emplace(std::move(*gfx::new_context(8, 4, pool)));
    hs.gfx->transition.active = true;
    hs.gfx->transition.output = gfx::texture::new_filled(8, 4, 0xFF0000FFu);
  });
  const hll::StateHandle state = parts.hll;
  engine::EnginePump pump(std::move(parts));
  const auto shown = [&] {
    {
      std::lock_guard guard(runtime->lock);
      runtime->state.frame_requests = 1;
    }
    pump.peek();
    std::lock_guard guard(runtime->lock);
    return runtime->state.frame;
  };
  std::vector<uint8_t> red(8 * 4 * 4);
  for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  EXPECT_EQ(shown(), red);
  state->with([](hll::HllState& hs) {
    hs.gfx->transition.active = false;
    hs.gfx->scene.dirty = true;
  });
  std::vector<uint8_t> black(8 * 4 * 4);
  for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 255;
  EXPECT_EQ(shown(), black);
}

}  // namespace sprite_game_test
}  // namespace engine_test
