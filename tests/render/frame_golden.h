// Comparison of a composed screen with a committed PNG picture.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/cg/cg.h"
#include "gfx/texture.h"
#include "testing/cg_writers.h"
#include "testing/temp_dir.h"

namespace render_test {

// Encodes the picture as PNG, writes it to the test's temporary folder (to
// look at, or to commit as the expected picture) and compares every byte,
// alpha included, with the committed picture `name` under
// tests/data/`folder`/, also as ImageMagick reads our file. For pictures
// whose alpha is part of what is drawn (the images of a part's states).
inline void expect_matches_rgba_picture_in(const gfx::Texture& drawn, const std::string& folder,
                                           const std::string& name) {
  const cg::CgImage image = *gfx::texture::to_cg(drawn);
  const auto png = cg::encode(image, cg::CgType::Png);
  ASSERT_TRUE(png);
  const std::filesystem::path out = std::filesystem::path(testing::TempDir()) / name;
  if (FILE* f = std::fopen(out.c_str(), "wb")) {
    std::fwrite(png->data(), 1, png->size(), f);
    std::fclose(f);
  }
  const auto expected_file =
      testing_support::read_file(std::string(VEXLON_SOURCE_DIR "/tests/data/") + folder + "/" + name);
  ASSERT_FALSE(expected_file.empty()) << "drawn picture written to " << out;
  const auto expected = cg::decode(expected_file);
  ASSERT_TRUE(expected);
  EXPECT_EQ(*expected->pixels, drawn.pixels) << "drawn picture written to " << out;
  if (testing_support::convert_available()) {
    EXPECT_EQ(testing_support::convert_to_rgba(*png, "png"), drawn.pixels);
  }
}

// The same for a picture that is shown opaque, so it is compared as shown:
// its alpha bytes (which drawing into a target other than the screen
// changes) are set to 255.
inline void expect_matches_picture_in(const gfx::Texture& drawn, const std::string& folder, const std::string& name) {
  gfx::Texture screen = gfx::texture::clone(drawn);
  for (std::size_t i = 3; i < screen.pixels.size(); i += 4) screen.pixels[i] = 255;
  screen.has_alpha = false;
  expect_matches_rgba_picture_in(screen, folder, name);
}

// A composed screen against the committed picture `name` under tests/data/render/.
inline void expect_matches_picture(const gfx::Texture& composed, const std::string& name) {
  expect_matches_picture_in(composed, "render", name);
}

}  // namespace render_test
