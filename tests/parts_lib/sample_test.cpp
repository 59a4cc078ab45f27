// The bundled parts sample played on the library with a host whose pump moves
// the pointer and presses the button, as a player would, between frames: the
// settled title with its text and the button under the pointer match the
// committed pictures, and the click read from the message queue opens the
// message-window page, whose picture matches too, before the game ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/file.h"
#include "hll/args.h"
#include "screen_fixture.h"
#include "testing/sample_parts.h"
#include "tests/gfx/font_util.h"
#include "tests/render/frame_golden.h"

namespace parts_lib_test {
namespace sample_test {

using testing_support::kPartsSampleHeight;
using testing_support::kPartsSampleWidth;

// The player: at each pump (the library state is free then) it looks at what
// the game printed and acts on it.
struct PlayerHost : RecordingHost {
  hll::StateHandle state;
  std::optional<gfx::Texture> title, hover, window;
  int pumps = 0, press_at = -1;

  bool printed(std::string_view text) const {
    return std::any_of(outputs.begin(), outputs.end(), [&](const std::string& o) { return o.find(text) == 0; });
  }
  void peek() override {
    RecordingHost::peek();
    ++pumps;
    state->with([&](hll::HllState& hs) {
      if (!title && printed("The title has settled.")) {
        title = gfx::texture::clone(hs.gfx->screen);
        hs.input.pointer_x = testing_support::kPartsSampleButtonX + 24;
        hs.input.pointer_y = testing_support::kPartsSampleButtonY + 10;
      } else if (title && !hover && printed("The pointer is over the button.")) {
        hover = gfx::texture::clone(hs.gfx->screen);
        hs.input.set_key(1, true);
        press_at = pumps;
      } else if (press_at >= 0 && pumps == press_at + 2) {
        hs.input.set_key(1, false);
      } else if (!window && printed("The message window shows its line.")) {
        window = gfx::texture::clone(hs.gfx->screen);
      }
    });
  }
  void sleep(int32_t) override {}
};

// The Timer library of the run: its wait is the host's.
vm::HllLibrary timer_library() {
  auto lib = vm::HllLibrary::create("Timer");
  lib.add("Wait", vm::make_hll_function([](vm::HllContext& ctx, std::span<vm::HllValue> a) -> vm::VmResult<vm::HllRet> {
            ctx.host.sleep(TRY(hll::hll_arg::int_at(a, 0)));
            return vm::ret::Void{};
          }));
  return lib;
}

TEST(PartsSample, TheTitleSettlesTheButtonLightsUpAndItsClickOpensTheMessageWindow) {
  ScreenPartsFixture f(kPartsSampleWidth, kPartsSampleHeight);
  // The title's text in the Gothic face the host gives a UTF-8 game.
  f.with([](hll::HllState& hs) {
    hs.parts.fonts = font_test::manager();
    hs.parts.fonts.encoding = core::TextEncoding::Utf8;
  });
  for (const auto& p : testing_support::parts_sample_pictures()) {
    cg::CgImage image;
    image.width = p.width;
    image.height = p.height;
    image.has_pixel = true;
    // As the sample's archive gives them: the plates' corners are soft.
    image.has_alpha = true;
    image.pixels = std::make_shared<const std::vector<uint8_t>>(p.rgba);
    f.add_cg(p.name, std::make_shared<const cg::CgImage>(std::move(image)));
  }
  const auto source = core::file::read_all(VEXLON_SOURCE_DIR "/samples/parts/parts.asm");
  ASSERT_TRUE(source);
  vm::HllRegistry registry;
  registry.insert(libs::parts_lib::register_parts_engine(f.frame));
  registry.insert(timer_library());
  PlayerHost host;
  host.state = f.state;
  const auto run =
      testing_support::run_game_text(std::string(source->begin(), source->end()), host, std::move(registry));
  ASSERT_TRUE(run.result) << run.result.error().message_text();
  EXPECT_EQ(*run.result, 0);
  EXPECT_TRUE(host.printed("The button was clicked.")) << fmt::format("{}", fmt::join(host.outputs, ""));
  EXPECT_FALSE(host.printed("No click came"));
  ASSERT_TRUE(host.title && host.hover && host.window);
  render_test::expect_matches_picture(*host.title, "parts_sample_title.png");
  render_test::expect_matches_picture(*host.hover, "parts_sample_button_on.png");
  render_test::expect_matches_picture(*host.window, "parts_sample_message_window.png");
}

}  // namespace sample_test
}  // namespace parts_lib_test
