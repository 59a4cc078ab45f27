// Parts shown through the script names, composed into frames and compared
// with committed pictures: a CG placed by its origin mode, one turned and
// magnified, tinted by the multiply and add colours, mirrored both ways, and
// cut by a clip area.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/context.h"
#include "gfx/pool.h"
#include "parts/engine.h"
#include "parts_fixture.h"
#include "render/frame.h"
#include "tests/render/frame_golden.h"

namespace parts_lib_test {
namespace picture_test {

constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;

// Four coloured quarters and a white corner pixel, so every turn and mirror
// shows; opaque.
std::shared_ptr<const cg::CgImage> quarters(int32_t w, int32_t h) {
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const bool right = x >= w / 2, bottom = y >= h / 2;
      uint32_t c = right ? (bottom ? 0xFF20C0F0u : 0xFF30D040u) : (bottom ? 0xFFF0F040u : 0xFF3040E0u);
      if (x == 0 && y == 0) c = 0xFFFFFFFFu;
      std::memcpy(&px[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4],
                  &c, 4);
    }
  cg::CgImage image;
  image.width = w;
  image.height = h;
  image.has_pixel = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(px));
  return std::make_shared<const cg::CgImage>(image);
}

struct ScreenFixture : PartsFixture {
  gfx::WorkerPool pool{1};
  ScreenFixture() {
    with([&](hll::HllState& hs) {
      hs.gfx.emplace(std::move(*gfx::new_context(kWidth, kHeight, pool)));
      hs.parts = parts::new_engine(kWidth, kHeight);
      gfx::set_background_color(*hs.gfx, 16, 16, 24, 255);
    });
    add_cg("q", quarters(16, 12));
  }
  // The screen goes before the pool it draws with.
  ~ScreenFixture() {
    with([](hll::HllState& hs) { hs.gfx.reset(); });
  }
  void run(const std::vector<std::pair<const char*, std::vector<vm::HllValue>>>& calls) {
    for (const auto& [name, args] : calls) ASSERT_EQ(show(name, args).rfind("VM error", 0), std::string::npos) << name;
  }
  void expect_picture(const std::string& file) {
    with([&](hll::HllState& hs) {
      render::compose_state_frame(hs);
      render_test::expect_matches_picture(hs.gfx->screen, file);
    });
  }
};

TEST(PartsLibPictures, PlacedTurnedTintedMirroredAndClipped) {
  ScreenFixture f;
  f.run({
      // Placed by its top-left corner, and by its bottom-right corner.
      {"SetPartsCG", {I(1), S("q"), I(0), I(1)}},
      {"SetPos", {I(1), I(2), I(2)}},
      {"SetPartsCG", {I(2), S("q"), I(0), I(1)}},
      {"SetPartsOriginPosMode", {I(2), I(9)}},
      {"SetPos", {I(2), I(40), I(30)}},
      // Turned a quarter and magnified about its centre, half transparent.
      {"SetPartsCG", {I(3), S("q"), I(0), I(1)}},
      {"SetPartsOriginPosMode", {I(3), I(5)}},
      {"SetPos", {I(3), I(64), I(16)}},
      {"SetPartsRotateZ", {I(3), F(90.0f)}},
      {"SetPartsMagX", {I(3), F(1.5f)}},
      {"SetAlpha", {I(3), I(192)}},
      // Tinted: multiplied towards orange, then a little blue added.
      {"SetPartsCG", {I(4), S("q"), I(0), I(1)}},
      {"SetPos", {I(4), I(2), I(34)}},
      {"SetMultiplyColor", {I(4), I(255), I(128), I(0)}},
      {"SetAddColor", {I(4), I(0), I(0), I(64)}},
      // Mirrored left-right, and top-bottom: each about its position.
      {"SetPartsCG", {I(5), S("q"), I(0), I(1)}},
      {"SetPos", {I(5), I(38), I(34)}},
      {"SetComponentReverseLR", {I(5), B(true)}},
      {"SetPartsCG", {I(6), S("q"), I(0), I(1)}},
      {"SetPos", {I(6), I(42), I(58)}},
      {"SetComponentReverseTB", {I(6), B(true)}},
      // Cut by a clip area in its own coordinates: only its middle shows.
      {"SetPartsCG", {I(7), S("q"), I(0), I(1)}},
      {"SetPos", {I(7), I(70), I(40)}},
      {"SetComponentClipArea", {I(7), I(4), I(3), I(8), I(6)}},
      // Shown above the others by Z, with a surface area of its CG.
      {"SetPartsCG", {I(8), S("q"), I(0), I(1)}},
      {"SetPos", {I(8), I(84), I(52)}},
      {"SetPartsCGSurfaceArea", {I(8), I(4), I(2), I(8), I(8), I(1)}},
      {"SetZ", {I(8), I(5)}},
  });
  f.expect_picture("parts_lib_scene_1.png");

  // Moved, untinted, the clip turned off and the mirror taken back.
  f.run({
      {"SetPos", {I(1), I(6), I(6)}},
      {"SetMultiplyColor", {I(4), I(255), I(255), I(255)}},
      {"SetAddColor", {I(4), I(0), I(0), I(0)}},
      {"SetComponentEnableClipArea", {I(7), B(false)}},
      {"SetComponentReverseLR", {I(5), B(false)}},
      {"SetShow", {I(3), B(false)}},
  });
  f.expect_picture("parts_lib_scene_2.png");
}

}  // namespace picture_test
}  // namespace parts_lib_test
