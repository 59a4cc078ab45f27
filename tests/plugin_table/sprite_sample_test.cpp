// The bundled sprite sample played through the plug-in table as a host plays
// it: the frame the host copies out is the sample's last scene, opaque.
#include <cstdio>

#include "testing/sanitizers.h"

#if VEXLON_ASAN
// The frame's row workers are oneTBB's; they outlive the game inside the
// loaded library, and the leak checker's thread walk at exit faults on them
// (it does for threads of a library loaded with dlopen). A process that ran
// the sample skips the check at exit; every test runs in its own process.
namespace {
bool g_skip_exit_leak_check = false;
}
extern "C" int __lsan_is_turned_off() { return g_skip_exit_leak_check ? 1 : 0; }
#endif

#include "../render/frame_golden.h"
#include "gfx/texture.h"
#include "plugin_fixture.h"
#include "testing/sample_sprites.h"

namespace plugin_test {
namespace sprite_sample_test {

constexpr const char* kFontsDir = "/usr/share/fonts/truetype/vlgothic";

// The sprites' clear and soft pixels blend into the screen: the host's copy
// of the frame has every pixel opaque (a host shows and saves it as it is)
// and the colours of the expected picture.
TEST(PluginSpriteSampleThread, TheHostsFrameIsTheLastSceneOpaque) {
  testing_support::TempDir dir;
  const std::string game = write_sprite_sample(dir).string();
  const std::string save = (dir.path() / "save").string(), cache = (dir.path() / "cache").string();
  PluginCreateParams params{};
  params.game_root = game.c_str();
  params.save_root = save.c_str();
  params.cache_root = cache.c_str();
  params.fonts_dir = kFontsDir;
  params.sample_rate = 48000;
  params.text_scale = 1.0f;
  Recorder rec;
  const HostCallbacks callbacks = rec.callbacks();
  const PluginTable* t = library_table();
  ASSERT_NE(t, nullptr);
  PluginHandle* h = t->create(&params, &callbacks);
  ASSERT_NE(h, nullptr) << t->last_error(nullptr);
  ASSERT_EQ(t->start(h), 0) << t->last_error(h);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  int32_t r = 1;
  while (r == 1 && std::chrono::steady_clock::now() < deadline) {
    r = t->pump(h);
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(r, 0) << t->last_error(h);
  EXPECT_EQ(rec.count("request_exit"), 1u);

  std::vector<uint8_t> pixels(static_cast<std::size_t>(testing_support::kSpriteSampleWidth) *
                              testing_support::kSpriteSampleHeight * 4);
  int32_t w = 0, hgt = 0;
  ASSERT_EQ(t->copy_framebuffer(h, pixels.data(), pixels.size(), &w, &hgt), 1);
  t->free(h);
#if VEXLON_ASAN
  g_skip_exit_leak_check = true;
#endif
  ASSERT_EQ(w, testing_support::kSpriteSampleWidth);
  ASSERT_EQ(hgt, testing_support::kSpriteSampleHeight);

  gfx::Texture shown = gfx::texture::new_transparent(w, hgt);
  shown.pixels = pixels;
  shown.has_alpha = true;
  // The frame as the host got it, alpha and all, to look at.
  const auto png = cg::encode(*gfx::texture::to_cg(shown), cg::CgType::Png);
  ASSERT_TRUE(png);
  const std::filesystem::path out = std::filesystem::path(testing::TempDir()) / "plugin_sample_sprites_last.png";
  if (FILE* f = std::fopen(out.c_str(), "wb")) {
    std::fwrite(png->data(), 1, png->size(), f);
    std::fclose(f);
  }
  std::size_t see_through = 0;
  for (std::size_t i = 3; i < pixels.size(); i += 4) see_through += pixels[i] != 255;
  EXPECT_EQ(see_through, 0u) << "pixels the host would show see-through; the frame is written to " << out;
  render_test::expect_matches_picture(shown, "sample_sprites_3.png");
}

}  // namespace sprite_sample_test
}  // namespace plugin_test
