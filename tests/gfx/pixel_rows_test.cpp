// Tests for the vector forms of the row loops: each one against the scalar
// form on every (source, destination, alpha) triple and on ragged rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "gfx/pixel_rows.h"
#include "gfx_test_util.h"

namespace pixel_rows_test {

namespace {

// Holds the row loops of gfx::rows to a reference, byte for byte, so that a faster form can't
// change a picture. The reference is forms()[0] in the earlier tests and plain per-pixel lambdas
// in the last one. Each comparison starts from fresh copies of one destination, runs the reference
// on one copy and the loop under test on the other, then compares the whole buffers. A form
// returns how many pixels it did, and where that can fall short of the row the test finishes the
// rest itself; the entry points get no such help and must do the full row. Inputs come from fixed
// seeds or counting loops.
TEST(PixelRows, EveryFormMatchesTheScalarFormOnEveryInput) {
  const auto forms = gfx::rows::forms();
  // Index 0 serves as the reference here and in the tests below, and the loops over f start at 1,
  // so another form in first place would make the comparisons meaningless.
  ASSERT_STREQ(forms[0].name, "scalar");
  // One row of 65536 pixels per alpha: pixel i holds source colour i & 255 and
  // destination colour i >> 8, so every pair meets every alpha once.
  std::vector<uint8_t> src(65536 * 4), base(65536 * 4);
  for (std::size_t i = 0; i < 65536; ++i) {
    // The cast keeps the low 8 bits: i = 0x1234 gives s = 0x34 and d = 0x12.
    const auto s = static_cast<uint8_t>(i), d = static_cast<uint8_t>(i >> 8);
    // The three colour bytes carry different pairs, (s, d), (d, s) and (255 - s, s ^ d) with the
    // line below, so a loop that mixes up channels can't match by luck.
    src[i * 4] = s, src[i * 4 + 1] = d, src[i * 4 + 2] = static_cast<uint8_t>(255 - s);
    base[i * 4] = d, base[i * 4 + 1] = s, base[i * 4 + 2] = static_cast<uint8_t>(s ^ d), base[i * 4 + 3] = 99;
  }
  for (int a = 0; a < 256; ++a) {
    // Only the alpha byte changes from pass to pass; the colours laid out above serve all 256
    // alphas.
    for (std::size_t i = 0; i < 65536; ++i) src[i * 4 + 3] = static_cast<uint8_t>(a);
    for (bool keep : {false, true}) {
      // The loops write in place, so the reference and every form need their own copy of base.
      std::vector<uint8_t> want = base;
      forms[0].over(want.data(), src.data(), 65536, keep);
      for (std::size_t f = 1; f < forms.size(); ++f) {
        std::vector<uint8_t> got = base;
        // 65536 is a multiple of 4, 8, 16 and every other power of two below it, so a form that
        // works in such steps has no remainder here and must report the whole row.
        ASSERT_EQ(forms[f].over(got.data(), src.data(), 65536, keep), 65536);
        ASSERT_EQ(got, want) << forms[f].name << " alpha " << a << " keep " << keep;
      }
    }
  }
}

TEST(PixelRows, EveryFormCopiesColourAndKeepsAlpha) {
  const gfx::Texture s = gfx_test::random_texture(67, 3, 1), d = gfx_test::random_texture(67, 3, 2);
  std::vector<uint8_t> want = d.pixels;
  // The three rows are taken as one run of 201 pixels. The scalar result is checked on its own in
  // the next line before it serves as the reference.
  gfx::rows::forms()[0].copy_colour(want.data(), s.pixels.data(), 67 * 3);
  // Byte i % 4 == 3 is the alpha: byte 7 must come from the destination, byte 8 from the source.
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(want[i], i % 4 == 3 ? d.pixels[i] : s.pixels[i]);
  for (const gfx::rows::RowForm& f : gfx::rows::forms()) {
    std::vector<uint8_t> got = d.pixels;
    // A form may stop short of the end: in steps of 8 it does 200 of the 201 pixels and returns
    // 200. The scalar form then takes over at byte 200 * 4 for the last one.
    const int64_t done = f.copy_colour(got.data(), s.pixels.data(), 67 * 3);
    gfx::rows::forms()[0].copy_colour(got.data() + done * 4, s.pixels.data() + done * 4, 67 * 3 - done);
    EXPECT_EQ(got, want) << f.name;
  }
}

// Each rectangle form in one call: every width from 1 to 40 (the tile widths
// 9 and 12 among them) and a few heights, rows of both textures padded apart
// (or a source stride of 0, one source row repeated down), against the scalar
// form row by row; the padding stays untouched.
TEST(PixelRows, RectanglesMatchTheRowsOneByOne) {
  using Row = std::function<void(const gfx::rows::RowForm&, uint8_t*, const uint8_t*, int64_t)>;
  using Rect = std::function<void(uint8_t*, std::size_t, const uint8_t*, std::size_t, int64_t, int64_t)>;
  constexpr uint32_t kKey = 0x3C2A91;
  // Pairs a row call with the rectangle call that must give the same bytes; row takes the form as
  // an argument so that the scalar one can be passed in.
  struct Case {
    const char* name;
    Row row;
    Rect rect;
  };
  // The lambdas need no capture for kKey, because it is constexpr and only its value is used.
  const Case cases[] = {
      {"over", [](auto& f, uint8_t* d, const uint8_t* s, int64_t n) { f.over(d, s, n, false); },
       [](uint8_t* d, std::size_t ds, const uint8_t* s, std::size_t ss, int64_t n, int64_t r) {
         gfx::rows::over_rect(d, ds, s, ss, n, r, false);
       }},
      {"over keeping alpha", [](auto& f, uint8_t* d, const uint8_t* s, int64_t n) { f.over(d, s, n, true); },
       [](uint8_t* d, std::size_t ds, const uint8_t* s, std::size_t ss, int64_t n, int64_t r) {
         gfx::rows::over_rect(d, ds, s, ss, n, r, true);
       }},
      {"copy colour", [](auto& f, uint8_t* d, const uint8_t* s, int64_t n) { f.copy_colour(d, s, n); },
       [](uint8_t* d, std::size_t ds, const uint8_t* s, std::size_t ss, int64_t n, int64_t r) {
         gfx::rows::copy_colour_rect(d, ds, s, ss, n, r);
       }},
      {"add by source alpha", [](auto& f, uint8_t* d, const uint8_t* s, int64_t n) { f.add_weighted(d, s, n, true); },
       [](uint8_t* d, std::size_t ds, const uint8_t* s, std::size_t ss, int64_t n, int64_t r) {
         gfx::rows::add_weighted_rect(d, ds, s, ss, n, r, true);
       }},
      {"keyed copy", [](auto& f, uint8_t* d, const uint8_t* s, int64_t n) { f.copy_keyed(d, s, n, kKey, false); },
       [](uint8_t* d, std::size_t ds, const uint8_t* s, std::size_t ss, int64_t n, int64_t r) {
         gfx::rows::copy_keyed_rect(d, ds, s, ss, n, r, kKey, false);
       }},
  };
  // The source has to hold the largest case: one pixel of offset plus 40 of width fits in 53, and
  // the greatest height, 11, uses all its rows.
  gfx::Texture s = gfx_test::random_texture(53, 11, 17, gfx_test::AlphaMix::Sprite);
  // Some source pixels carry the key colour.
  for (std::size_t i = 0; i < s.pixels.size(); i += 4 * 7) {
    // The step of 28 bytes is 7 pixels. As 53 is not a multiple of 7, the key pixels fall in
    // different columns from row to row.
    uint8_t* p = s.pixels.mut().data() + i;
    // The low byte of the key goes first, so 0x3C2A91 is stored as 0x91, 0x2A, 0x3C; the pixel's
    // alpha is left as it was.
    p[0] = kKey & 0xFF, p[1] = (kKey >> 8) & 0xFF, p[2] = kKey >> 16;
  }
  const gfx::Texture d = gfx_test::random_texture(61, 13, 18);
  const std::size_t dstride = 61 * 4;
  // Five cases, two source strides, 40 widths and five heights make 2000 rectangles, each from a
  // fresh copy of the destination.
  for (const Case& c : cases)
    for (const std::size_t sstride : {std::size_t{53 * 4}, std::size_t{0}})
      for (int64_t n = 1; n <= 40; ++n)
        for (const int64_t rows : {1, 2, 7, 9, 11}) {
          std::vector<uint8_t> want = d.pixels.bytes(), got = want;
          for (int64_t r = 0; r < rows; ++r)
            c.row(gfx::rows::forms()[0], want.data() + r * dstride + 8, s.pixels.data() + r * sstride + 4, n);
          // The destination starts two pixels in and the source one pixel in, as in the row loop
          // above, so the two sides are not aligned alike and there are untouched pixels to the
          // left of the rectangle as well.
          c.rect(got.data() + 8, dstride, s.pixels.data() + 4, sstride, n, rows);
          // Compares the whole texture, so a write beside or below the rectangle fails as well as
          // a wrong pixel in it.
          ASSERT_EQ(got, want) << c.name << " " << n << " x " << rows << " source stride " << sstride;
        }
}

TEST(PixelRows, RaggedRowsAndMixedAlpha) {
  // The widths lie on and around 4, 8 and 16, where a loop passes from whole steps to a remainder;
  // 0 must leave an empty row alone.
  for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 33}) {
    const gfx::Texture s = gfx_test::random_texture(n, 1, static_cast<uint32_t>(n), gfx_test::AlphaMix::Sprite);
    const gfx::Texture d = gfx_test::random_texture(n, 1, static_cast<uint32_t>(n + 100));
    for (bool keep : {false, true}) {
      std::vector<uint8_t> want = d.pixels, got = d.pixels;
      gfx::rows::forms()[0].over(want.data(), s.pixels.data(), n, keep);
      // The entry point's result is compared with no scalar call for the tail, so it has to finish
      // the row by itself.
      gfx::rows::over(got.data(), s.pixels.data(), n, keep);
      EXPECT_EQ(got, want) << n;
    }
    std::vector<uint8_t> want = d.pixels, got = d.pixels;
    gfx::rows::forms()[0].copy_colour(want.data(), s.pixels.data(), n);
    gfx::rows::copy_colour(got.data(), s.pixels.data(), n);
    EXPECT_EQ(got, want) << n;
    // Checks the alpha against the original destination, not the scalar result, so an error shared
    // by both loops would still show.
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
    // The destination alpha is not set here because the loop over a writes it anew for each pass.
    base[i * 4] = d, base[i * 4 + 1] = s, base[i * 4 + 2] = static_cast<uint8_t>(s ^ d);
  }
  for (int a = 0; a < 256; ++a) {
    for (bool by_source : {false, true}) {
      for (std::size_t i = 0; i < 65536; ++i) {
        // The alpha that should be used holds a and the other holds 255 - a. With a = 200 and
        // by_source true the source has 200 and the destination 55. The two can't be equal for a
        // whole number, so reading the wrong one changes the weight.
        src[i * 4 + 3] = static_cast<uint8_t>(by_source ? a : 255 - a);
        base[i * 4 + 3] = static_cast<uint8_t>(by_source ? 255 - a : a);
      }
      // Copied only after the alphas are written, since base differs between the passes.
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
  // Each draw moves the generator on, so an added or removed rng() call changes the near misses in
  // all later rows.
  std::mt19937 rng(4);
  for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 67}) {
    gfx::Texture s = gfx_test::random_texture(n, 1, static_cast<uint32_t>(n));
    // Every third pixel the key, some with one byte off.
    for (int i = 0; i < n; i += 3) {
      uint8_t* p = s.pixels.data() + static_cast<std::size_t>(i) * 4;
      p[0] = 255, p[1] = 0, p[2] = 255;
      // Turns about a quarter of the key pixels into near misses: 255 becomes 239 or 0 becomes 16
      // in one byte. Such a pixel must be copied, which catches a loop that compares only part of
      // the colour.
      if (rng() % 4 == 0) p[rng() % 3] ^= 0x10;
    }
    const gfx::Texture d = gfx_test::random_texture(n, 1, static_cast<uint32_t>(n + 100));
    for (bool keep : {false, true}) {
      std::vector<uint8_t> want = d.pixels;
      for (int i = 0; i < n; ++i) {
        const uint8_t* p = s.pixels.data() + static_cast<std::size_t>(i) * 4;
        // The expected row is built by hand, not by the scalar form. The source alpha plays no
        // part in the match, and a matching pixel leaves all four destination bytes alone.
        if (p[0] == 255 && p[1] == 0 && p[2] == 255) continue;
        std::copy(p, p + (keep ? 3 : 4), want.data() + static_cast<std::size_t>(i) * 4);
      }
      for (const gfx::rows::RowForm& f : gfx::rows::forms()) {
        std::vector<uint8_t> got = d.pixels;
        // The scalar form finishes from the returned count, and as it is itself in the list it is
        // also tested against the hand-built row.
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
        // The bytes of 0x44332211 from the lowest up, the order in which fill is expected to store
        // them.
        const uint8_t px[4] = {0x11, 0x22, 0x33, 0x44};
        std::copy(px, px + (keep ? 3 : 4), want.data() + static_cast<std::size_t>(i) * 4);
      }
      for (const gfx::rows::RowForm& f : gfx::rows::forms()) {
        std::vector<uint8_t> got = d.pixels;
        // With n = 67 a form in steps of 8 returns 64, and the scalar form fills the last 3
        // pixels.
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

// Every loop, in every form this CPU runs and through its entry point, against
// a plain per-pixel form of the rule its header states: random rows (with
// clear, opaque and key-coloured pixels) of every width from 0 to 67 pixels,
// the destination and source each at every pixel offset from a 32-byte
// boundary, and the bytes around the row untouched.
TEST(PixelRows, EveryLoopMatchesAPlainPerPixelFormAtEveryWidthAndAlignment) {
  using Pixel = uint8_t*;
  using Source = const uint8_t*;
  constexpr uint32_t kKey = 0xFF00FF, kFill = 0x80C0FF10u;
  // Rounds x / 255 to the nearest whole number: 127 gives 0 and 128 gives 1. There are no ties,
  // because 255 is odd and so x / 255 can't end in exactly one half.
  const auto rounded = [](uint32_t x) { return static_cast<uint32_t>(std::lround(static_cast<double>(x) / 255.0)); };
  // With source 200, alpha 100 and destination 50 the sum is 20000 + 7750 = 27750, which gives
  // 109. The two weights add up to 255, so the result can't pass 255. Alpha is left to the caller.
  const auto over = [rounded](Pixel d, Source s) {
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(rounded(s[c] * s[3] + d[c] * (255u - s[3])));
  };
  // The product is rounded before it is added, and the sum stops at 255: source 200 with weight
  // 128 gives 100, and on a destination of 180 that makes 255, not 280.
  const auto add = [rounded](Pixel d, Source s, uint32_t a) {
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::min<uint32_t>(255, d[c] + rounded(s[c] * a)));
  };
  const auto keyed = [](Source s) { return (s[0] | s[1] << 8 | s[2] << 16) == kKey; };
  // One rule in three versions: form returns the number of pixels done, entry does the full row,
  // and plain does a single pixel and defines the right answer.
  struct Op {
    const char* name;
    std::function<int64_t(const gfx::rows::RowForm&, Pixel, Source, int64_t)> form;
    std::function<void(Pixel, Source, int64_t)> entry;
    std::function<void(Pixel, Source)> plain;
  };
  // Some lambdas hold references to over, add and keyed above, so this list must not outlive the
  // test body.
  const std::vector<Op> ops = {
      {"over", [](auto& f, Pixel d, Source s, int64_t n) { return f.over(d, s, n, false); },
       [](Pixel d, Source s, int64_t n) { gfx::rows::over(d, s, n, false); },
       [&](Pixel d, Source s) { over(d, s), d[3] = s[3]; }},
      {"over keeping alpha", [](auto& f, Pixel d, Source s, int64_t n) { return f.over(d, s, n, true); },
       [](Pixel d, Source s, int64_t n) { gfx::rows::over(d, s, n, true); }, [&](Pixel d, Source s) { over(d, s); }},
      {"over keeping alpha unless opaque",
       [](auto& f, Pixel d, Source s, int64_t n) { return f.over_keep_unless_opaque(d, s, n); },
       [](Pixel d, Source s, int64_t n) { gfx::rows::over_keep_unless_opaque(d, s, n); },
       [&](Pixel d, Source s) {
         over(d, s);
         // Only a source alpha of exactly 255 changes the destination's; at 254 the old alpha
         // stays.
         if (s[3] == 255) d[3] = 255;
       }},
      {"copy colour", [](auto& f, Pixel d, Source s, int64_t n) { return f.copy_colour(d, s, n); },
       [](Pixel d, Source s, int64_t n) { gfx::rows::copy_colour(d, s, n); },
       [](Pixel d, Source s) { std::copy(s, s + 3, d); }},
      {"add by source alpha", [](auto& f, Pixel d, Source s, int64_t n) { return f.add_weighted(d, s, n, true); },
       [](Pixel d, Source s, int64_t n) { gfx::rows::add_weighted(d, s, n, true); },
       [&](Pixel d, Source s) { add(d, s, s[3]); }},
      {"add by destination alpha", [](auto& f, Pixel d, Source s, int64_t n) { return f.add_weighted(d, s, n, false); },
       [](Pixel d, Source s, int64_t n) { gfx::rows::add_weighted(d, s, n, false); },
       [&](Pixel d, Source s) { add(d, s, d[3]); }},
      {"keyed copy", [](auto& f, Pixel d, Source s, int64_t n) { return f.copy_keyed(d, s, n, kKey, false); },
       [](Pixel d, Source s, int64_t n) { gfx::rows::copy_keyed(d, s, n, kKey, false); },
       [&](Pixel d, Source s) {
         if (!keyed(s)) std::copy(s, s + 4, d);
       }},
      {"keyed copy keeping alpha",
       [](auto& f, Pixel d, Source s, int64_t n) { return f.copy_keyed(d, s, n, kKey, true); },
       [](Pixel d, Source s, int64_t n) { gfx::rows::copy_keyed(d, s, n, kKey, true); },
       [&](Pixel d, Source s) {
         if (!keyed(s)) std::copy(s, s + 3, d);
       }},
      {"fill", [](auto& f, Pixel d, Source, int64_t n) { return f.fill(d, kFill, n, false); },
       [](Pixel d, Source, int64_t n) { gfx::rows::fill(d, kFill, n, false); },
       [](Pixel d, Source) {
         for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(kFill >> (8 * c));
       }},
      {"fill keeping alpha", [](auto& f, Pixel d, Source, int64_t n) { return f.fill(d, kFill, n, true); },
       [](Pixel d, Source, int64_t n) { gfx::rows::fill(d, kFill, n, true); },
       [](Pixel d, Source) {
         for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(kFill >> (8 * c));
       }},
  };
  // Rows in buffers aligned to 32 bytes with room for an offset and guard bytes on either side.
  constexpr std::size_t kGuard = 32, kMaxPixels = 67;
  // The row begins at most 32 + 28 bytes in and takes at most 268, so it ends by byte 328 of 364
  // and at least 32 bytes remain on either side. As kGuard is a multiple of 32, the offset alone
  // sets the alignment.
  struct alignas(32) Buffer {
    uint8_t bytes[kGuard + 32 + kMaxPixels * 4 + kGuard];
  };
  std::mt19937 rng(67);
  const auto random_row = [&rng](Buffer& b) {
    for (uint8_t& v : b.bytes) v = static_cast<uint8_t>(rng());
    // The special pixels are placed on a grid of 4 bytes from the start of the buffer. The guard
    // and the offsets are multiples of 4, so they line up with the pixels of the row.
    for (std::size_t i = 0; i + 4 <= sizeof b.bytes; i += 4) {
      const uint32_t r = rng() % 8;
      if (r == 0) b.bytes[i + 3] = 0;
      if (r == 1) b.bytes[i + 3] = 255;
      if (r == 2) b.bytes[i] = 0xFF, b.bytes[i + 1] = 0, b.bytes[i + 2] = 0xFF;
    }
  };
  const auto forms = gfx::rows::forms();
  Buffer src, base, want, got;
  for (int64_t n = 0; n <= static_cast<int64_t>(kMaxPixels); ++n) {
    for (std::size_t doff = 0; doff < 32; doff += 4) {
      for (std::size_t soff = 0; soff < 32; soff += 4) {
        random_row(src);
        random_row(base);
        // Points into got, which is overwritten in place by each got = base, so the pointer holds
        // for every form and operation.
        Pixel const d0 = got.bytes + kGuard + doff;
        Source const s0 = src.bytes + kGuard + soff;
        for (const Op& op : ops) {
          // Assigning a Buffer copies the guard bytes too, so both sides start out the same over
          // their whole length.
          want = base;
          for (int64_t i = 0; i < n; ++i) op.plain(want.bytes + kGuard + doff + 4 * i, s0 + 4 * i);
          for (const gfx::rows::RowForm& f : forms) {
            got = base;
            const int64_t done = op.form(f, d0, s0, n);
            // The count is checked before it is used: a negative one would send the loop below in
            // front of the row, and one above n would skip it unnoticed.
            ASSERT_GE(done, 0);
            ASSERT_LE(done, n);
            // A form does a whole number of its steps and leaves the rest of
            // the row to the entry point's narrower loop.
            for (int64_t i = done; i < n; ++i) op.plain(d0 + 4 * i, s0 + 4 * i);
            ASSERT_TRUE(std::equal(std::begin(got.bytes), std::end(got.bytes), std::begin(want.bytes)))
                << op.name << ", form " << f.name << ", " << n << " pixels, offsets " << doff << " and " << soff;
          }
          // Takes back the last form's output; otherwise an entry point that did nothing could
          // pass on its result.
          got = base;
          op.entry(d0, s0, n);
          ASSERT_TRUE(std::equal(std::begin(got.bytes), std::end(got.bytes), std::begin(want.bytes)))
              << op.name << ", entry point, " << n << " pixels, offsets " << doff << " and " << soff;
        }
      }
    }
  }
}

}  // namespace

}  // namespace pixel_rows_test
