// Comparison of a drawn texture with a committed PNG picture under
// tests/data/legacy/.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/cg/cg.h"
#include "gfx/texture.h"
#include "testing/cg_writers.h"
#include "testing/temp_dir.h"

namespace legacy_test {

// Encodes the texture as an opaque PNG, writes it to the test's temporary
// folder (to look at, or to commit) and compares its pixels with the
// committed picture, also as ImageMagick reads our file.
inline void expect_matches_picture(const gfx::Texture& drawn, const std::string& name) {
  gfx::Texture shown = gfx::texture::clone(drawn);
  for (std::size_t i = 3; i < shown.pixels.size(); i += 4) shown.pixels[i] = 255;
  shown.has_alpha = false;
  const auto png = cg::encode(*gfx::texture::to_cg(shown), cg::CgType::Png);
  ASSERT_TRUE(png);
  const std::filesystem::path out = std::filesystem::path(testing::TempDir()) / name;
  if (FILE* f = std::fopen(out.c_str(), "wb")) {
    std::fwrite(png->data(), 1, png->size(), f);
    std::fclose(f);
  }
  const auto expected_file = testing_support::read_file(std::string(VEXLON_SOURCE_DIR "/tests/data/legacy/") + name);
  ASSERT_FALSE(expected_file.empty()) << "drawn picture written to " << out;
  const auto expected = cg::decode(expected_file);
  ASSERT_TRUE(expected);
  EXPECT_EQ(*expected->pixels, shown.pixels) << "drawn picture written to " << out;
  if (testing_support::convert_available()) EXPECT_EQ(testing_support::convert_to_rgba(*png, "png"), shown.pixels);
}

}  // namespace legacy_test
