// Animation steps of a frame, and pictures of the parts as textures and files.
#include <gtest/gtest.h>

#include <cstring>

#include "core/vexlon_string.h"
#include "formats/cg/cg.h"
#include "gfx/texture.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/flat_control.h"
#include "parts/picture.h"
#include "testing/data_writers.h"
#include "testing/temp_dir.h"

namespace picture_test {

using namespace parts;

namespace {

// Three tests drive a bare engine state: solid pictures or a movie go into its tables, a part is
// set to show them, and the animation step, the rendered texture or the saved file is checked. The
// tables must be filled before a part is set, because the setters are given only a number or a
// name. Pixels travel as one 32-bit value, red in the lowest byte and alpha in the highest, so
// 0xFF0000FF is opaque red.
std::shared_ptr<const cg::CgImage> solid(int32_t w, int32_t h, uint32_t c) {
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], &c, 4);
  cg::CgImage image;
  image.width = w;
  image.height = h;
  image.has_pixel = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(px));
  return std::make_shared<const cg::CgImage>(image);
}

TEST(PartsAnimationStep, LockedPartsStayAndSpedUpPartsTakeTheirTime) {
  PartsEngineState e = new_engine(64, 64);
  // Picture 1 + i carries i in its red byte, so a pixel of the texture tells which frame was
  // drawn.
  for (int32_t i = 0; i < 10; ++i) e.cg_image_table[1 + i] = solid(1, 1, 0xFF000000u | static_cast<uint32_t>(i));
  for (int32_t n : {1, 2, 3}) ASSERT_TRUE(set_loop_cg_by_number(e, n, 1, 10, 100, 1, nullptr));
  e.find(2)->lock_update = 1;
  e.find(3)->speed_up = 1;
  // At 100 per frame, 250 gives frame 2 and the second time, 500, gives frame 5. Part 3 is sped up
  // and goes by the second, while the locked part 2 stays on frame 0.
  step_animations(e, 250, 500);
  const auto frame = [&](int32_t n) { return e.find(n)->states[0].as<LoopCgContent>()->frame; };
  EXPECT_EQ(frame(1), 2u);
  EXPECT_EQ(frame(2), 0u);
  EXPECT_EQ(frame(3), 5u);
  EXPECT_EQ(gfx::texture::get_pixel(e.find(3)->states[0].texture, 0, 0), 0xFF000005u);
}

TEST(PartsPicture, ReducedTexturesAndFiles) {
  PartsEngineState e = new_engine(800, 600);
  e.cg_image_table[1] = solid(800, 300, 0xFF0000FFu);
  ASSERT_TRUE(set_cg_by_number(e, 1, 1, 0, 1, nullptr));
  const gfx::Texture full = render_image(e, 1, {});
  EXPECT_EQ(full.width, 800);
  EXPECT_EQ(gfx::texture::get_pixel(full, 10, 10), 0xFF0000FFu);
  EXPECT_EQ(gfx::texture::get_pixel(full, 10, 310), 0xFF000000u) << "opaque black under the parts";
  const gfx::Texture small = render_image(e, 3, {});
  // The size is divided and rounded down: 800 / 3 is 266, 600 / 3 is 200. Pixel (100, 20) stands
  // for (300, 60) in the full picture, within the 300 rows the part covers.
  EXPECT_EQ(small.width, 266);
  EXPECT_EQ(small.height, 200);
  EXPECT_EQ(gfx::texture::get_pixel(small, 100, 20), 0xFF0000FFu);

  testing_support::TempDir dir;
  struct Row {
    const char* name;
    cg::CgType type;
  };
  // The extension picks the format whatever its case. PNG serves a missing or unsupported one, and
  // the dot in the folder name a.b does not count as an extension.
  for (const Row& r : {Row{"shot.BMP", cg::CgType::Bmp}, Row{"shot", cg::CgType::Png}, Row{"a.b/shot", cg::CgType::Png},
                       Row{"shot.qnt", cg::CgType::Qnt}, Row{"shot.jpg", cg::CgType::Png}}) {
    const std::string path = (dir.path() / r.name).string();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(save_image_file(e, path, 4, {})) << r.name;
    const auto bytes = testing_support::read_file(path);
    const auto decoded = cg::decode(bytes);
    ASSERT_TRUE(decoded) << r.name;
    EXPECT_EQ(decoded->cg_type, r.type) << r.name;
    EXPECT_EQ(decoded->width, 200) << r.name;
  }
  // Folders on the way are made; a file that cannot be written is reported.
  EXPECT_TRUE(save_image_file(e, (dir.path() / "new" / "shot.png").string(), 8, {}));
  // A plain file stands where the folder would have to be, so the folder cannot be made and the
  // save must return false.
  const auto plain = dir.write("plain", "x");
  EXPECT_FALSE(save_image_file(e, (plain / "shot.png").string(), 1, {}));
}

// A reduced picture is the full one scaled down, alpha and all: a flash
// shape drawn in the erasing blend mode leaves the picture transparent where
// it lies, and so it stays in the reduced picture.
TEST(PartsPicture, AReducedPictureKeepsTheAlphaThePartsLeft) {
  PartsEngineState e = new_engine(40, 20);
  e.flash_data[{'m', '.', 's', 'w', 'f'}] =
      testing_support::swf_bitmap_movie({1, 20, 10, 0xFFFFFFFFu, {0, 400, 0, 200}, 12});
  ASSERT_TRUE(set_flash(e, 1, core::VexlonString::from_raw("m.swf"), 1, nullptr, nullptr));
  const gfx::Texture full = render_image(e, 1, {});
  ASSERT_EQ(gfx::texture::get_pixel(full, 30, 15), 0xFF000000u) << "opaque black beside the movie";
  const uint32_t erased = gfx::texture::get_pixel(full, 4, 4);
  ASSERT_EQ(erased >> 24, 0u) << "the erasing shape leaves the picture transparent";
  // Point (30, 15) becomes (15, 7) at k = 2 and (7, 3) at k = 4, still clear of the movie, while
  // (4, 4) becomes (2, 2) and (1, 1), still inside it.
  for (int32_t k : {2, 4}) {
    const gfx::Texture small = render_image(e, k, {});
    EXPECT_EQ(gfx::texture::get_pixel(small, 4 / k, 4 / k), erased) << "reduced by " << k;
    EXPECT_EQ(gfx::texture::get_pixel(small, 30 / k, 15 / k), 0xFF000000u) << "reduced by " << k;
  }
}

}  // namespace

}  // namespace picture_test
