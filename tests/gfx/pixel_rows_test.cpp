// Tests for the vector forms of the row loops: each one against the scalar
// form on every (source, destination, alpha) triple and on ragged rows.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/pixel_rows.h"
#include "gfx_test_util.h"

namespace pixel_rows_test {

namespace {

TEST(PixelRows, EveryFormMatchesTheScalarFormOnEveryInput) {
  const auto forms = gfx::rows::forms();
  ASSERT_STREQ(forms[0].name, "scalar");
  // One row of 65536 pixels per alpha: pixel i holds source colour i & 255 and
  // destination colour i >> 8, so every pair meets every alpha once.
  std::vector<uint8_t> src(65536 * 4), base(65536 * 4);
  for (std::size_t i = 0; i < 65536; ++i) {
    const auto s = static_cast<uint8_t>(i), d = static_cast<uint8_t>(i >> 8);
    src[i * 4] = s, src[i * 4 + 1] = d, src[i * 4 + 2] = static_cast<uint8_t>(255 - s);
    base[i * 4] = d, base[i * 4 + 1] = s, base[i * 4 + 2] = static_cast<uint8_t>(s ^ d), base[i * 4 + 3] = 99;
  }
  for (int a = 0; a < 256; ++a) {
    for (std::size_t i = 0; i < 65536; ++i) src[i * 4 + 3] = static_cast<uint8_t>(a);
    for (bool keep : {false, true}) {
      std::vector<uint8_t> want = base;
      forms[0].over(want.data(), src.data(), 65536, keep);
      for (std::size_t f = 1; f < forms.size(); ++f) {
        std::vector<uint8_t> got = base;
        ASSERT_EQ(forms[f].over(got.data(), src.data(), 65536, keep), 65536);
        ASSERT_EQ(got, want) << forms[f].name << " alpha " << a << " keep " << keep;
      }
    }
  }
}

TEST(PixelRows, EveryFormCopiesColourAndKeepsAlpha) {
  const gfx::Texture s = gfx_test::random_texture(67, 3, 1), d = gfx_test::random_texture(67, 3, 2);
  std::vector<uint8_t> want = d.pixels;
  gfx::rows::forms()[0].copy_colour(want.data(), s.pixels.data(), 67 * 3);
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(want[i], i % 4 == 3 ? d.pixels[i] : s.pixels[i]);
  for (const gfx::rows::RowForm& f : gfx::rows::forms()) {
    std::vector<uint8_t> got = d.pixels;
    const int64_t done = f.copy_colour(got.data(), s.pixels.data(), 67 * 3);
    gfx::rows::forms()[0].copy_colour(got.data() + done * 4, s.pixels.data() + done * 4, 67 * 3 - done);
    EXPECT_EQ(got, want) << f.name;
  }
}

TEST(PixelRows, RaggedRowsAndMixedAlpha) {
  for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33}) {
    const gfx::Texture s = gfx_test::random_texture(n, 1, static_cast<uint32_t>(n), gfx_test::AlphaMix::Sprite);
    const gfx::Texture d = gfx_test::random_texture(n, 1, static_cast<uint32_t>(n + 100));
    for (bool keep : {false, true}) {
      std::vector<uint8_t> want = d.pixels, got = d.pixels;
      gfx::rows::forms()[0].over(want.data(), s.pixels.data(), n, keep);
      gfx::rows::over(got.data(), s.pixels.data(), n, keep);
      EXPECT_EQ(got, want) << n;
    }
    std::vector<uint8_t> want = d.pixels, got = d.pixels;
    gfx::rows::forms()[0].copy_colour(want.data(), s.pixels.data(), n);
    gfx::rows::copy_colour(got.data(), s.pixels.data(), n);
    EXPECT_EQ(got, want) << n;
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(got[static_cast<std::size_t>(i) * 4 + 3], d.pixels[static_cast<std::size_t>(i) * 4 + 3]);
  }
}

}  // namespace

}  // namespace pixel_rows_test
