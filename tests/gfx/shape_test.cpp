// Run shaping against HarfBuzz's own hb-shape tool, and the coverage masks
// against brute-force evaluations of their definitions.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "gfx/shape.h"
#include "testing/command.h"
#include "testing/temp_dir.h"

namespace shape_test {

namespace {

namespace sh = gfx::shaping;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kVlGothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";
const char* kIpaMincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";

// Reads the whole file. A missing font records a non-fatal failure and the function still returns,
// with empty bytes, so callers check the face they build from them before going on.
sh::FontBytes read_font(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path << " (scripts/setup installs it)";
  return std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                      std::istreambuf_iterator<char>());
}

// One glyph as hb-shape reports it. The positions are integers in 64ths of a pixel, because the
// tool is given the scale from scale_for_size as its font size.
struct ToolGlyph {
  uint32_t id;
  int32_t ax, ay, dx, dy;
};

// hb-shape at the same scale, with the same font functions and direction.
std::vector<ToolGlyph> hb_shape_tool(const char* font, const std::string& text, float size, bool rtl) {
  const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "hb_shape_input.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool reads it. Passing the text by file also keeps it clear of shell quoting.
  std::ofstream(file, std::ios::binary) << text;
  // The direction is stated so that the tool doesn't guess it from the script; one row shapes
  // Hebrew letters left to right. Without glyph names the "g" field is a number, as the uint32_t
  // read below needs.
  const std::string cmd =
      "hb-shape --font-funcs=ot --no-glyph-names -O json --font-size=" + std::to_string(sh::scale_for_size(size)) +
      " --direction=" + (rtl ? "rtl" : "ltr") + " --text-file='" + file.string() + "' '" + font + "'";
  const std::string out = testing_support::run_command(cmd).out;
  std::vector<ToolGlyph> glyphs;
  // With exceptions off, output that isn't JSON parses to a discarded value, which is no array.
  // The function then returns an empty list, and the caller's size comparison fails instead of the
  // parse throwing.
  const auto json = nlohmann::json::parse(out, nullptr, false);
  if (!json.is_array()) return glyphs;
  for (const auto& g : json)
    glyphs.push_back({g["g"].get<uint32_t>(), g["ax"].get<int32_t>(), g["ay"].get<int32_t>(), g["dx"].get<int32_t>(),
                      g["dy"].get<int32_t>()});
  return glyphs;
}

TEST(ShapeRun, GlyphsAndAdvancesMatchHbShape) {
  // A missing tool skips the test rather than failing it, since there is then nothing to compare
  // with.
  if (!testing_support::run_command("hb-shape --version >/dev/null 2>&1").ok())
    GTEST_SKIP() << "hb-shape (libharfbuzz-bin) missing";
  struct Row {
    const char* font;
    std::string text;
    float size;
    bool rtl;
  };
  // The fractional sizes are whole numbers of 64ths: 13.5 gives scale 864, 15.75 gives 1008 and
  // 31.25 gives 2000. The two clamp rows agree with the tool because it receives the clamped scale
  // too.
  const std::vector<Row> rows{
      {kDejaVu, "Hello, World! AVATAR fi", 20, false},
      {kDejaVu, "مرحبا بالعالم", 24, true},
      {kDejaVu, "لا إله", 13.5f, true},
      {kDejaVu, "e\u0301a\u0308 \u05E9\u05C1", 17, false},
      {kVlGothic, "日本語のテキスト、かな。", 22, false},
      {kIpaMincho, "縦書きテスト（例）", 31.25f, false},
      {kDejaVu, "שָׁלוֹם", 19, true},  // Hebrew with points
      {kDejaVu, "بَــلّام", 27, true},  // harakat, tatweel, lam-alef
      {kDejaVu, "Здравαβγ Ạệ", 15.75f, false},
      {kDejaVu, "(א)", 20, true},  // brackets the shaper mirrors itself
      {kDejaVu, "tiny", 0.5f, false},    // the lower scale clamp
      {kDejaVu, "huge", 100000, false},  // the upper scale clamp
  };
  for (const Row& r : rows) {
    const sh::FontBytes bytes = read_font(r.font);
    const auto face = sh::ShapingFace::create(bytes, 0);
    ASSERT_TRUE(face) << r.font;
    const auto cached = sh::shape_run(*face, r.text, r.size, r.rtl);
    // The overload that takes raw bytes shapes without the face made above, so both ways into the
    // shaper are held to the same tool output.
    const auto fresh = sh::shape_run(bytes.bytes, 0, r.text, r.size, r.rtl);
    const auto tool = hb_shape_tool(r.font, r.text, r.size, r.rtl);
    ASSERT_TRUE(cached && fresh) << r.text;
    // Fatal on purpose: the loop below indexes both results up to the tool's glyph count.
    ASSERT_EQ(cached->size(), tool.size()) << r.text;
    ASSERT_EQ(fresh->size(), tool.size()) << r.text;
    for (std::size_t i = 0; i < tool.size(); ++i) {
      for (const auto* g : {&(*cached)[i], &(*fresh)[i]}) {
        EXPECT_EQ(g->glyph_id, tool[i].id) << r.text << " glyph " << i;
        // Dividing by 64 only changes a float's exponent, so exact comparison works without a
        // tolerance: 800 / 64 is exactly 12.5.
        EXPECT_EQ(g->x_advance, tool[i].ax / 64.0f) << r.text << " glyph " << i;
        EXPECT_EQ(g->y_advance, tool[i].ay / 64.0f) << r.text << " glyph " << i;
        EXPECT_EQ(g->x_offset, tool[i].dx / 64.0f) << r.text << " glyph " << i;
        EXPECT_EQ(g->y_offset, tool[i].dy / 64.0f) << r.text << " glyph " << i;
      }
    }
  }
}

TEST(ShapeRun, InvalidInputsGiveNone) {
  const sh::FontBytes bytes = read_font(kDejaVu);
  const auto face = sh::ShapingFace::create(bytes, 0);
  ASSERT_TRUE(face);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // NaN fails every ordered comparison, so it needs its own case beside zero and the negative
  // size; infinity is positive but has no usable scale.
  for (float size : {0.0f, -3.0f, nan, inf}) {
    EXPECT_FALSE(sh::shape_run(*face, "abc", size, false)) << size;
    EXPECT_FALSE(sh::shape_run(bytes.bytes, 0, "abc", size, false)) << size;
  }
  // Empty text gives no result at all, not a result holding zero glyphs.
  EXPECT_FALSE(sh::shape_run(*face, "", 12, false));
  EXPECT_FALSE(sh::shape_run({}, 0, "abc", 12, false));
  const std::vector<uint8_t> junk(100, 0x5A);
  EXPECT_FALSE(sh::ShapingFace::create(std::make_shared<const std::vector<uint8_t>>(junk), 0));
}

TEST(ShapeRun, ScaleClampAndFaceFacts) {
  // 0.5 x 64 is 32, which is raised to the floor of 64. That is also the scale of size 1, so
  // smaller sizes shape as size 1 does.
  EXPECT_EQ(sh::scale_for_size(0.5f), 64);
  EXPECT_EQ(sh::scale_for_size(1.0f), 64);
  EXPECT_EQ(sh::scale_for_size(20.0f), 1280);
  EXPECT_EQ(sh::scale_for_size(20.0078125f), 1281);  // 1280.5 rounds away from zero
  // 100000 x 64 would be 6400000; the cap is 4194304, which is 65536 x 64.
  EXPECT_EQ(sh::scale_for_size(100000.0f), 4194304);
  const auto face = sh::ShapingFace::create(read_font(kDejaVu), 0);
  ASSERT_TRUE(face);
  EXPECT_TRUE(face->has_outlines());
  EXPECT_TRUE(face->has_substitutions());
  EXPECT_EQ(face->units_per_em(), 2048u);
  EXPECT_GT(face->ascender(), 0);
  EXPECT_LT(face->descender(), 0);
  // Many sizes through one face stay correct after the oldest fonts are dropped.
  for (int i = 0; i < 40; ++i) {
    // Sizes 8 to 47 give forty different scales, so no round can reuse the font of an earlier one.
    const float size = 8.0f + static_cast<float>(i);
    const auto cached = sh::shape_run(*face, "Wave", size, false);
    const auto fresh = sh::shape_run(face->data().bytes, 0, "Wave", size, false);
    ASSERT_TRUE(cached && fresh);
    for (std::size_t g = 0; g < cached->size(); ++g) EXPECT_EQ((*cached)[g].x_advance, (*fresh)[g].x_advance);
  }
}

// One face shared by two threads (two games in one process may share a face):
// fonts of many scales are made and dropped under the face's lock while the
// other thread shapes with the ones it holds. Run under ThreadSanitizer too.
TEST(ShapeRun, OneFaceFromTwoThreads) {
  const auto face = sh::ShapingFace::create(read_font(kDejaVu), 0);
  ASSERT_TRUE(face);
  std::vector<std::vector<float>> expected(40);
  for (int i = 0; i < 40; ++i) {
    // The expected advances come from the raw-bytes overload before the threads start. The shared
    // face therefore has no fonts made for it in advance, and the threads only read this table.
    const auto glyphs = sh::shape_run(face->data().bytes, 0, "Shared face", 6.0f + i, false);
    for (const auto& g : *glyphs) expected[i].push_back(g.x_advance);
  }
  // The threads count differences here and the main thread makes the one assertion after both
  // joins.
  std::atomic<int> mismatches{0};
  auto work = [&](int offset) {
    for (int round = 0; round < 5; ++round)
      for (int k = 0; k < 40; ++k) {
        // The offset makes the threads ask for different sizes at the same step. With offset 17 a
        // thread begins at index 17 and wraps to 0 at k = 23, still visiting all forty sizes in a
        // round.
        const int i = (k + offset) % 40;
        const auto glyphs = sh::shape_run(*face, "Shared face", 6.0f + i, false);
        std::vector<float> got;
        for (const auto& g : *glyphs) got.push_back(g.x_advance);
        if (got != expected[i]) ++mismatches;
      }
  };
  std::thread a(work, 0), b(work, 17);
  a.join();
  b.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// ---- masks ----

std::vector<uint8_t> random_mask(std::mt19937& rng, uint32_t w, uint32_t h) {
  std::vector<uint8_t> m(static_cast<std::size_t>(w) * h);
  std::uniform_int_distribution<int> d(0, 3);
  // Starts at 1 so that a chosen pixel is never zero. The distribution yields int because the
  // standard does not allow it an 8-bit type; the value is cast when stored.
  std::uniform_int_distribution<int> v(1, 255);
  for (auto& b : m) b = d(rng) == 0 ? static_cast<uint8_t>(v(rng)) : 0;  // sparse, like glyph coverage
  return m;
}

TEST(Masks, EmboldenMatchesBruteForce) {
  // A fixed seed gives the same masks on each run, so a reported position can be reproduced.
  std::mt19937 rng(7);
  for (uint32_t w : {1u, 2u, 5u, 13u})
    for (uint32_t h : {1u, 3u, 8u})
      for (uint8_t r : {0, 1, 2, 5}) {
        const auto mask = random_mask(rng, w, h);
        const auto got = sh::embolden_mask(mask, w, h, r);
        // Emboldening widens the mask to the right only: r more columns, the same height.
        ASSERT_EQ(got.size(), static_cast<std::size_t>(w + r) * h);
        for (uint32_t y = 0; y < h; ++y)
          for (uint32_t x = 0; x < w + r; ++x) {
            uint8_t want = 0;
            for (int k = 0; k <= r; ++k) {
              // Signed 64-bit arithmetic lets x - k go below zero, where the unsigned type would
              // wrap to a huge column. The wanted value is the largest of the mask pixels from x -
              // r to x in the same row.
              const int64_t sx = int64_t{x} - k;
              if (sx >= 0 && sx < w) want = std::max(want, mask[y * w + sx]);
            }
            ASSERT_EQ(got[y * (w + r) + x], want) << w << "x" << h << " r" << int(r) << " at " << x << "," << y;
          }
      }
  // One pixel of 200 with radius 2 reaches columns 0, 1 and 2 through k = 0, 1 and 2.
  EXPECT_EQ(sh::embolden_mask(std::vector<uint8_t>{200}, 1, 1, 2), (std::vector<uint8_t>{200, 200, 200}));
  // A mask of no width stays empty; it does not grow to the 3 x 4 bytes that the size formula
  // would give.
  EXPECT_TRUE(sh::embolden_mask({}, 0, 4, 3).empty());
}

TEST(Masks, EdgeMatchesBruteForce) {
  std::mt19937 rng(11);
  for (uint32_t w : {1u, 4u, 9u})
    for (uint32_t h : {1u, 6u})
      for (uint8_t r : {1, 2, 3, 6}) {
        const auto mask = random_mask(rng, w, h);
        const auto got = sh::edge_mask(mask, w, h, r);
        ASSERT_TRUE(got);
        // The edge grows by r on all four sides, so mask pixel (x, y) sits at (x + r, y + r) in
        // the result.
        const uint32_t W = w + 2 * r, H = h + 2 * r;
        ASSERT_EQ(got->size(), static_cast<std::size_t>(W) * H);
        // Each result pixel gathers from every mask pixel within the disc.
        for (uint32_t Y = 0; Y < H; ++Y)
          for (uint32_t X = 0; X < W; ++X) {
            uint8_t want = 0;
            for (uint32_t y = 0; y < h; ++y)
              for (uint32_t x = 0; x < w; ++x) {
                const int64_t dx = int64_t{X} - r - x, dy = int64_t{Y} - r - y;
                // For whole-number offsets, r * (r + 1) is the same limit as a circle of radius r
                // + 0.5. At r = 1 the limit is 2 and the diagonal (1, 1) is in; at r = 2 it is 6,
                // so (2, 1) with 5 is in and (2, 2) with 8 is out.
                if (std::abs(dx) <= r && std::abs(dy) <= r && dx * dx + dy * dy <= r * (r + 1))
                  want = std::max(want, mask[y * w + x]);
              }
            ASSERT_EQ((*got)[Y * W + X], want) << w << "x" << h << " r" << int(r) << " at " << X << "," << Y;
          }
      }
  const auto one = sh::edge_mask(std::vector<uint8_t>{255}, 1, 1, 1);
  EXPECT_EQ(*one, std::vector<uint8_t>(9, 255));
  const auto two = sh::edge_mask(std::vector<uint8_t>{255}, 1, 1, 2);
  for (uint32_t i = 0; i < 25; ++i) {
    // In the 5 x 5 result these indices are the four corners, the only offsets outside the disc of
    // radius 2.
    const bool corner = i == 0 || i == 4 || i == 20 || i == 24;
    EXPECT_EQ((*two)[i], corner ? 0 : 255) << i;
  }
  // Radius 0 gives no edge at all, unlike embolden_mask, which accepts 0 and returns the mask's
  // own size.
  EXPECT_FALSE(sh::edge_mask(std::vector<uint8_t>{255}, 1, 1, 0));
  EXPECT_FALSE(sh::edge_mask({}, 0, 1, 2));
}

uint32_t pixel(const gfx::Texture& t, int x, int y) { return gfx::texture::get_pixel(t, x, y); }
// Red is the lowest byte and alpha the highest, so rgba(1, 2, 3, 255) is 0xFF030201.
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

TEST(Masks, BlendTable) {
  struct Row {
    const char* name;
    uint8_t coverage;
    uint32_t color;
    uint32_t before;
    uint32_t after;
  };
  const uint32_t red = rgba(255, 0, 0, 255), blue = rgba(0, 0, 255, 255);
  // Half coverage of opaque red gives source alpha (128 * 255 + 127) / 255 = 128, leaving 127
  // parts of blue. Over a transparent pixel the target has no weight, so red stays 255 and only
  // alpha drops to 128.
  const std::vector<Row> rows{
      {"full coverage writes the colour", 255, red, rgba(9, 9, 9, 77), red},
      {"half coverage over opaque blue", 128, red, blue, rgba(128, 0, 127, 255)},
      {"no coverage leaves the pixel", 0, red, blue, blue},
      {"over a transparent pixel the colour takes the coverage as alpha", 128, red, 0, rgba(255, 0, 0, 128)},
      {"nearly transparent results are skipped", 1, rgba(255, 0, 0, 127), blue, blue},
      {"alpha 0 writes nothing", 255, rgba(255, 255, 255, 0), blue, blue},
  };
  for (const Row& r : rows) {
    gfx::Texture t = gfx::texture::new_filled(1, 1, r.before);
    sh::blend_mask(t, std::vector<uint8_t>{r.coverage}, 1, 1, 0, 0, {0, 0, 1, 1}, r.color);
    EXPECT_EQ(pixel(t, 0, 0), r.after) << r.name;
  }
}

TEST(Masks, BlendIsSourceOverAndRespectsTheClip) {
  // Every coverage over a half-transparent target against double-precision
  // source-over compositing.
  gfx::Texture t = gfx::texture::new_filled(256, 1, rgba(40, 200, 90, 100));
  std::vector<uint8_t> mask(256);
  // Column i has coverage i, so one blend call covers the full range.
  for (int i = 0; i < 256; ++i) mask[i] = static_cast<uint8_t>(i);
  const uint32_t color = rgba(250, 20, 130, 200);
  sh::blend_mask(t, mask, 256, 1, 0, 0, {0, 0, 256, 1}, color);
  for (int i = 0; i < 256; ++i) {
    const double o = i * 200.0;
    // With colour alpha 200 only i = 0 falls below the threshold; i = 1 already gives 200 and is
    // blended.
    if (o < 128) {
      EXPECT_EQ(pixel(t, i, 0), rgba(40, 200, 90, 100)) << i;
      continue;
    }
    // u is the source alpha after rounding to a whole 255th, A the target's alpha and out the
    // combined alpha. At i = 128, u is 100 / 255 and out * 255 is about 160.8. Dividing the
    // colours by out undoes the alpha weighting, because the texture stores them unweighted.
    const double u = std::floor((o + 127) / 255) / 255, A = 100 / 255.0, out = (1 - u) * A + u;
    const double want[4] = {(250 * u + 40 * A * (1 - u)) / out, (20 * u + 200 * A * (1 - u)) / out,
                            (130 * u + 90 * A * (1 - u)) / out, out * 255};
    const uint32_t p = pixel(t, i, 0);
    // Half a step plus a little slack: the stored byte must be the nearest whole number to the
    // exact value.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(double((p >> (8 * c)) & 0xFF), want[c], 0.51) << i << " channel " << c;
  }

  // A 4 x 4 full mask placed partly outside the texture and the clip.
  gfx::Texture u = gfx::texture::new_filled(6, 6, 0);
  // The clip is left, top, right, bottom, with the last two exclusive. The mask covers x from -1
  // to 2 and y from 3 to 6, so only (1, 3) and (1, 4) are drawn.
  sh::blend_mask(u, std::vector<uint8_t>(16, 255), 4, 4, -1, 3, {1, 0, 2, 5}, rgba(1, 2, 3, 255));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x < 2 && y >= 3 && y < 5;
      EXPECT_EQ(pixel(u, x, y), inside ? rgba(1, 2, 3, 255) : 0u) << x << "," << y;
    }
  // A mask shorter than its stated size reads as empty where it lacks bytes.
  gfx::Texture v = gfx::texture::new_filled(3, 1, 0);
  sh::blend_mask(v, std::vector<uint8_t>{255}, 3, 1, 0, 0, {0, 0, 3, 1}, rgba(7, 7, 7, 255));
  EXPECT_EQ(pixel(v, 0, 0), rgba(7, 7, 7, 255));
  EXPECT_EQ(pixel(v, 1, 0), 0u);
}

TEST(Masks, BlendThresholdsAndDegenerateMasks) {
  struct Row {
    const char* name;
    uint8_t coverage;
    uint32_t color;
    uint32_t after;
  };
  const uint32_t blue = rgba(0, 0, 255, 255);
  // The lowest drawn product is 128 because (128 + 127) / 255 is 1, while 127 rounds down to alpha
  // 0. In the first row 255 * 254 rounds to alpha 254, which leaves one part of blue.
  const std::vector<Row> rows{
      {"255 x 254 is below the opaque shortcut and blends", 255, rgba(255, 0, 0, 254), rgba(254, 0, 1, 255)},
      {"254 x 255 blends the same way", 254, rgba(255, 0, 0, 255), rgba(254, 0, 1, 255)},
      {"128 x 1 is the faintest pixel drawn", 128, rgba(255, 0, 0, 1), rgba(1, 0, 254, 255)},
      {"127 x 1 is skipped", 127, rgba(255, 0, 0, 1), blue},
  };
  for (const Row& r : rows) {
    gfx::Texture t = gfx::texture::new_filled(1, 1, blue);
    // Cleared first, so that the check below can only pass if the blend itself sets the flag.
    t.pixels.dirty = false;
    sh::blend_mask(t, std::vector<uint8_t>{r.coverage}, 1, 1, 0, 0, {0, 0, 1, 1}, r.color);
    EXPECT_EQ(pixel(t, 0, 0), r.after) << r.name;
    // The flag is expected even for the skipped 127 x 1 row: it reports that a blend ran over the
    // texture, not that a pixel changed.
    EXPECT_TRUE(t.pixels.dirty) << r.name;
  }
  // Masks without pixels: the w x h bytes come back as they are, none here.
  const std::vector<uint8_t> row{1, 2, 3};
  EXPECT_TRUE(sh::embolden_mask(row, 0, 3, 2).empty());
  EXPECT_TRUE(sh::embolden_mask(row, 3, 0, 2).empty());
  // Here the mask has pixels and the radius alone is the reason for no result; in the next line it
  // is the zero width.
  EXPECT_FALSE(sh::edge_mask(row, 3, 1, 0));
  EXPECT_FALSE(sh::edge_mask(row, 0, 1, 2));
  const std::vector<uint8_t> one{200};
  EXPECT_EQ(sh::embolden_mask(one, 1, 1, 2), (std::vector<uint8_t>{200, 200, 200}));
}

}  // namespace

}  // namespace shape_test
