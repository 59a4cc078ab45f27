// Comparison of a drawn picture, alpha bytes included, with a committed PNG
// under tests/data/parts/.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/cg/cg.h"
#include "gfx/texture.h"
#include "testing/cg_writers.h"
#include "testing/temp_dir.h"

namespace parts_picture {

// Encodes the picture as PNG, writes it to the test's temporary folder (to
// look at, or to commit as the expected picture) and compares every byte with
// the committed picture `name`, also as ImageMagick reads our file.
inline void expect_matches_picture(const gfx::Texture& drawn, const std::string& name) {
  const cg::CgImage image = *gfx::texture::to_cg(drawn);
  const auto png = cg::encode(image, cg::CgType::Png);
  ASSERT_TRUE(png);
  const std::filesystem::path out = std::filesystem::path(testing::TempDir()) / name;
  if (FILE* f = std::fopen(out.c_str(), "wb")) {
    std::fwrite(png->data(), 1, png->size(), f);
    std::fclose(f);
  }
  const auto expected_file = testing_support::read_file(std::string(VEXLON_SOURCE_DIR "/tests/data/parts/") + name);
  ASSERT_FALSE(expected_file.empty()) << "picture written to " << out;
  const auto expected = cg::decode(expected_file);
  ASSERT_TRUE(expected);
  ASSERT_EQ(expected->width, drawn.width) << "picture written to " << out;
  ASSERT_EQ(expected->height, drawn.height) << "picture written to " << out;
  EXPECT_EQ(*expected->pixels, drawn.pixels) << "picture written to " << out;
  if (testing_support::convert_available()) {
    EXPECT_EQ(testing_support::convert_to_rgba(*png, "png"), drawn.pixels) << "as ImageMagick reads it";
  }
}

}  // namespace parts_picture
