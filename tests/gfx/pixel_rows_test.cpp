// Tests for the vector forms of the row loops: each one against the scalar
// form on every (source, destination, alpha) triple and on ragged rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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
  for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 33}) {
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

// The weighted add by either alpha on every (source, destination, alpha)
// triple, as the source-over test above lays them out.
TEST(PixelRows, EveryFormAddsLikeTheScalarFormOnEveryInput) {
  const auto forms = gfx::rows::forms();
  std::vector<uint8_t> src(65536 * 4), base(65536 * 4);
  for (std::size_t i = 0; i < 65536; ++i) {
    const auto s = static_cast<uint8_t>(i), d = static_cast<uint8_t>(i >> 8);
    src[i * 4] = s, src[i * 4 + 1] = d, src[i * 4 + 2] = static_cast<uint8_t>(255 - s);
    base[i * 4] = d, base[i * 4 + 1] = s, base[i * 4 + 2] = static_cast<uint8_t>(s ^ d);
  }
  for (int a = 0; a < 256; ++a) {
    for (bool by_source : {false, true}) {
      for (std::size_t i = 0; i < 65536; ++i) {
        src[i * 4 + 3] = static_cast<uint8_t>(by_source ? a : 255 - a);
        base[i * 4 + 3] = static_cast<uint8_t>(by_source ? 255 - a : a);
      }
      std::vector<uint8_t> want = base;
      forms[0].add_weighted(want.data(), src.data(), 65536, by_source);
      for (std::size_t f = 1; f < forms.size(); ++f) {
        std::vector<uint8_t> got = base;
        ASSERT_EQ(forms[f].add_weighted(got.data(), src.data(), 65536, by_source), 65536);
        ASSERT_EQ(got, want) << forms[f].name << " alpha " << a << " by source " << by_source;
      }
    }
  }
}

TEST(PixelRows, KeyedCopiesOnRaggedRows) {
  const uint32_t key = 0xFF00FF;
  std::mt19937 rng(4);
  for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 67}) {
    gfx::Texture s = gfx_test::random_texture(n, 1, static_cast<uint32_t>(n));
    // Every third pixel the key, some with one byte off.
    for (int i = 0; i < n; i += 3) {
      uint8_t* p = s.pixels.data() + static_cast<std::size_t>(i) * 4;
      p[0] = 255, p[1] = 0, p[2] = 255;
      if (rng() % 4 == 0) p[rng() % 3] ^= 0x10;
    }
    const gfx::Texture d = gfx_test::random_texture(n, 1, static_cast<uint32_t>(n + 100));
    for (bool keep : {false, true}) {
      std::vector<uint8_t> want = d.pixels;
      for (int i = 0; i < n; ++i) {
        const uint8_t* p = s.pixels.data() + static_cast<std::size_t>(i) * 4;
        if (p[0] == 255 && p[1] == 0 && p[2] == 255) continue;
        std::copy(p, p + (keep ? 3 : 4), want.data() + static_cast<std::size_t>(i) * 4);
      }
      for (const gfx::rows::RowForm& f : gfx::rows::forms()) {
        std::vector<uint8_t> got = d.pixels;
        const int64_t done = f.copy_keyed(got.data(), s.pixels.data(), n, key, keep);
        gfx::rows::forms()[0].copy_keyed(got.data() + done * 4, s.pixels.data() + done * 4, n - done, key, keep);
        EXPECT_EQ(got, want) << f.name << " " << n << " keep " << keep;
      }
      std::vector<uint8_t> got = d.pixels;
      gfx::rows::copy_keyed(got.data(), s.pixels.data(), n, key, keep);
      EXPECT_EQ(got, want) << n;
    }
  }
}

TEST(PixelRows, FillsWithOrWithoutTheAlpha) {
  for (int n : {0, 1, 3, 7, 8, 9, 17, 67}) {
    const gfx::Texture d = gfx_test::random_texture(n, 1, static_cast<uint32_t>(n + 7));
    for (bool keep : {false, true}) {
      std::vector<uint8_t> want = d.pixels;
      for (int i = 0; i < n; ++i) {
        const uint8_t px[4] = {0x11, 0x22, 0x33, 0x44};
        std::copy(px, px + (keep ? 3 : 4), want.data() + static_cast<std::size_t>(i) * 4);
      }
      for (const gfx::rows::RowForm& f : gfx::rows::forms()) {
        std::vector<uint8_t> got = d.pixels;
        const int64_t done = f.fill(got.data(), 0x44332211u, n, keep);
        gfx::rows::forms()[0].fill(got.data() + done * 4, 0x44332211u, n - done, keep);
        EXPECT_EQ(got, want) << f.name << " " << n << " keep " << keep;
      }
      std::vector<uint8_t> got = d.pixels;
      gfx::rows::fill(got.data(), 0x44332211u, n, keep);
      EXPECT_EQ(got, want) << n;
    }
  }
}

}  // namespace

}  // namespace pixel_rows_test
