// Host threads submit translation documents while the engine thread composes
// frames and publishes the text layout, and a host thread copies the layout.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gfx/pool.h"
#include "gfx/sprite_ops.h"
#include "hll/state.h"
#include "render/frame.h"
#include "testing/headless_state.h"
#include "translation/state.h"
#include "translation_sync/sync.h"

namespace concurrent_test {

namespace {

namespace tr = translation;

// The engine thread alone uses hs while the threads run; the host threads share only the
// translation state, under its mutex, the layout slot and the done flag.
TEST(TranslationConcurrent, SubmitsWhileFramesRun) {
  gfx::WorkerPool pool{1};
  hll::HllState hs = testing_support::headless_state(320, 240);
  hs.gfx.emplace(std::move(*gfx::new_context(320, 240, pool)));
  gfx::shaping::set_primary_font(hs.gfx->shaper, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0);
  hs.translation_pass = translation_sync::sync_frame;
  const std::string letters = "Settings";
  for (size_t i = 0; i < letters.size(); ++i) {
    gfx::Sprite& s = gfx::scene::get_or_create_sprite(hs.gfx->sprites, static_cast<uint32_t>(10 + i));
    s.number = static_cast<int32_t>(10 + i);
    gfx::scene::create_sprite(s, hs.gfx->scene, 16, 16, 255, 255, 255, 255);
    // Sprites 10 to 17 sit 16 pixels apart, from x 10 to x 122 on one row, so the frame pass can
    // group their letters into the single text "Settings".
    gfx::scene::set_sprite_pos(s, hs.gfx->scene, 10 + 16 * static_cast<int32_t>(i), 10);
    s.sprite_text = letters.substr(i, 1);
    s.sprite_text_style.size = 16;
  }
  // Host threads go through this copy of the handle and so never read hs.
  const tr::Handle shared = hs.translation;
  tr::TextLayoutSlot slot;
  std::atomic<bool> done{false};
  std::thread engine([&] {
    for (int frame = 0; frame < 60; ++frame) {
      hs.gfx->scene.dirty = true;
      render::compose_state_frame(hs);
      translation_sync::publish_text_layout(hs, slot);
    }
    done = true;
  });
  auto submit = [&](std::string_view doc) {
    std::lock_guard guard(shared->mutex);
    return tr::submit_json(shared->state, doc).has_value();
  };
  std::vector<std::thread> hosts;
  hosts.emplace_back([&] {
    // The mode alternates, starting with replace at i = 0. Which one comes last depends on when
    // done is seen, so the final checks have to hold for both.
    for (int i = 0; !done; ++i) {
      submit(i % 2 ? R"({"kind":"config","enabled":true,"display_mode":"bilingual"})"
                   : R"({"kind":"config","enabled":true,"display_mode":"replace"})");
      submit(R"({"kind":"batch","items":[{"source":"Settings","text":"Réglages"}]})");
    }
  });
  hosts.emplace_back([&] {
    std::vector<char> buf(1 << 16);
    uint64_t seq = 0;
    while (!done) {
      // Copied without the state mutex, so it can overlap a publish on the engine thread.
      slot.copy_json(&seq, buf.data(), buf.size());
      std::lock_guard guard(shared->mutex);
      (void)shared->state.request_json.size();
    }
  });
  engine.join();
  // Only after these joins may the main thread use hs again without the lock.
  for (auto& t : hosts) t.join();
  // One last frame under the final settings shows the translation.
  render::compose_state_frame(hs);
  // Eight letters form one text: one overlay, with all eight sprites hidden beneath it.
  EXPECT_EQ(hs.sprite_text.overlays.size(), 1u);
  EXPECT_EQ(hs.sprite_text.hidden_sprites.size(), letters.size());
}

}  // namespace

}  // namespace concurrent_test
