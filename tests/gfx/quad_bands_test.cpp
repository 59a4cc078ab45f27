// Tests for row bands and batches: the split of large quads, the batch's
// refusals and skips, equality with drawing item by item, and the same bytes
// on any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "gfx/pool.h"
#include "gfx/quad.h"
#include "gfx/quad_bands.h"
#include "gfx_test_util.h"

namespace quad_bands_test {

namespace {

using gfx::Texture;
using gfx::quad::BatchItem;

// Holds the threaded and batched ways of drawing quads to the plain one: the same pixels must come
// out whether a quad is split into bands, items go through compose_rows together, or a worker pool
// shares the work. Seeded helpers build the items and textures, draw_one_by_one gives the
// reference for batches, and results are compared as whole textures. compose_rows returns false
// for a batch it refuses, so the tests check that value along with the pixels. The remaining tests
// cover the band count, the constants of row_blend_setup and the order in which a batch's
// conditions are looked at.
gfx::Mat4 placement(float x, float y, float angle_deg, float sx, float sy) {
  using namespace gfx::mat4;
  // The scale acts first and the shift last, so x and y are in target pixels. The hand-made
  // inverse in BatchRefusalsAndSkips depends on this: it undoes 500 + 30u with a scale of 1/30 and
  // a shift of -500/30.
  return multiply(multiply(translate(x, y), rotate_z(angle_deg * 0.017453292f)), scale(sx, sy));
}

TEST(QuadBands, LargeQuadsAreSplitIntoBandsOfSixteenRows) {
  // 600 rows in sixteens are 37.5, rounded up to 38, with 8 rows in the last band.
  EXPECT_EQ(gfx::quad::quad_band_count(600, 1000 * 600), 38);
  EXPECT_EQ(gfx::quad::quad_band_count(700, 700 * 700), 0);  // 490000 pixels: under the split size
  // 620000 pixels would be enough, but 31 rows don't make two full bands, so the quad stays whole;
  // 32 rows do.
  EXPECT_EQ(gfx::quad::quad_band_count(31, 31 * 20000), 0);
  EXPECT_EQ(gfx::quad::quad_band_count(32, 32 * 20000), 2);
}

TEST(QuadBands, ThreadCountsGiveTheSameBytesForOneLargeQuad) {
  const Texture src = gfx_test::random_texture(300, 200, 1, gfx_test::AlphaMix::Sprite);
  // Just over the size from which a quad is split: 510000 pixels in 32 bands.
  const Texture base = gfx_test::random_texture(1000, 510, 2, gfx_test::AlphaMix::Opaque);
  gfx::quad::Quad q;
  // The turned quad reaches past the target at the top and bottom, so its rows are cut to the
  // target's 510: 31 bands of 16 and a last one of 14.
  q.matrix = placement(-20.5f, -10.25f, 3.0f, 1100.0f, 560.0f);
  q.source_rect = {0, 0, 300, 200};
  q.blend_rate = 0.8f;
  Texture single = base;
  // Drawn without a pool as the reference. The path is asserted so that the comparison is known to
  // be about the affine one.
  ASSERT_EQ(gfx::quad::draw_quad_cpu(single, src, q, nullptr, std::nullopt, nullptr), gfx::quad::QuadPath::Affine);
  // One thread is tried as well, since a pool with a single worker is not the same call as a null
  // pool.
  for (int threads : {1, 2, 8}) {
    gfx::WorkerPool pool(threads);
    Texture t = base;
    gfx::quad::draw_quad_cpu(t, src, q, nullptr, std::nullopt, &pool);
    EXPECT_EQ(gfx_test::first_difference(t, single), "") << threads << " threads";
  }
}

// Quads of assorted placements and paints over a 240 x 160 target: none at
// a whole-pixel offset, so drawn one by one they take the row kernel too.
std::vector<BatchItem> assorted_items(int count, uint32_t seed, int textures) {
  std::mt19937 rng(seed);
  // The standard fixes the output of mt19937 but not that of this distribution, so the placements
  // may differ between standard libraries. The tests don't mind, as both sides of a comparison
  // draw the same list.
  const auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  std::vector<BatchItem> items;
  for (int i = 0; i < count; ++i) {
    BatchItem it;
    it.texture = static_cast<uint32_t>(i % textures);
    it.matrix = placement(uni(-20, 230) + 0.37f, uni(-20, 150) + 0.21f, uni(-40, 40), uni(20, 90), uni(20, 90));
    it.source_rect = {static_cast<int32_t>(rng() % 4), static_cast<int32_t>(rng() % 4), 28, 30};
    it.alpha = i % 5 == 0 ? 0.5f : 1.0f;
    // Modes 0 to 3 are the ones a batch accepts; a higher one here would make compose_rows refuse
    // the whole list.
    it.draw_mode = static_cast<int32_t>(rng() % 4);
    // Every third item is tinted and every fifth has alpha 0.5, so items 0, 15, 30 and so on have
    // both.
    if (i % 3 == 0) it.add = {0.1f, -0.2f, 0.0f}, it.multiply = {0.9f, 1.0f, 0.5f};
    items.push_back(it);
  }
  return items;
}

std::vector<Texture> item_textures(int count) {
  std::vector<Texture> t;
  for (int i = 0; i < count; ++i)
    t.push_back(gfx_test::random_texture(32, 32, 100 + static_cast<uint32_t>(i), gfx_test::AlphaMix::Sprite));
  return t;
}

void draw_one_by_one(Texture& target, const std::vector<Texture>& textures, const std::vector<BatchItem>& items,
                     const gfx::quad::PartClipper* clipper, const std::optional<gfx::quad::PixelRect>& clip) {
  // The items overlap, so they must be drawn in list order: each one blends with what the earlier
  // ones left.
  for (const BatchItem& it : items) {
    // A new Quad for each item keeps one item's paint from carrying over to the next.
    gfx::quad::Quad q;
    q.matrix = it.matrix;
    q.source_rect = it.source_rect;
    q.add = it.add, q.multiply = it.multiply, q.blend_rate = it.alpha;
    q.blend = gfx::quad::QuadBlend::filter(static_cast<uint32_t>(it.draw_mode));
    // The texture index is not checked here, so the list must be made with the same texture count
    // as the table, as the callers do with 5 and 5 or 3 and 3.
    gfx::quad::draw_quad_gl(target, textures[it.texture], q, clipper, clip, nullptr);
  }
}

TEST(QuadBands, BatchEqualsDrawingItemByItemAndKeepsOutsideTheClip) {
  const std::vector<Texture> textures = item_textures(5);
  const std::vector<BatchItem> items = assorted_items(60, 7, 5);
  for (bool rgb : {false, true}) {
    Texture base = gfx_test::random_texture(240, 160, 3);
    // Set on base before it is copied, so that both targets store their pixels alike.
    base.rgb_storage = rgb;
    for (const std::optional<gfx::quad::PixelRect>& clip :
         {std::optional<gfx::quad::PixelRect>{}, std::optional<gfx::quad::PixelRect>{{30, 41, 170, 99}}}) {
      Texture one_by_one = base, batched = base;
      draw_one_by_one(one_by_one, textures, items, nullptr, clip);
      // A refused batch would leave the target as it was, so the return value is asserted before
      // the pixels are compared.
      ASSERT_TRUE(gfx::quad::compose_rows(batched, textures, items, nullptr, clip, nullptr));
      EXPECT_EQ(gfx_test::first_difference(batched, one_by_one), "") << "rgb " << rgb << " clip " << clip.has_value();
      // Equality alone would miss a clip that both ways ignored, so the pixels outside are
      // compared with base. The right and bottom edges are exclusive: x runs from 30 to 169 and y
      // from 41 to 98.
      if (clip) {
        for (int32_t y = 0; y < 160; ++y) {
          for (int32_t x = 0; x < 240; ++x) {
            if (x >= 30 && x < 170 && y >= 41 && y < 99) continue;
            ASSERT_TRUE(std::equal(base.row(y) + x * 4, base.row(y) + x * 4 + 4, batched.row(y) + x * 4));
          }
        }
      }
    }
  }
}

TEST(QuadBands, BatchUnderAClipperEqualsDrawingItemByItem) {
  const std::vector<Texture> textures = item_textures(3);
  const std::vector<BatchItem> items = assorted_items(12, 8, 3);
  const Texture clip_tex = gfx_test::random_texture(50, 40, 9, gfx_test::AlphaMix::Sprite);
  gfx::quad::PartClipper clipper;
  // The clipper holds a pointer, so clip_tex must live as long as the clipper is in use.
  clipper.texture = &clip_tex;
  clipper.matrix = placement(60.5f, 30.25f, 20.0f, 120.0f, 90.0f);
  const auto e = *gfx::quad::invert_placement(clipper.matrix);
  // Spreads the nine values of the inverse over a 4 x 4 matrix, with z passing through unchanged:
  // e[2], e[5] and e[8] go to places 3, 7 and 15, and the shift, e[6] and e[7], to 12 and 13.
  clipper.inverse = {e[0], e[1], 0, e[2], e[3], e[4], 0, e[5], 0, 0, 1, 0, e[6], e[7], 0, e[8]};
  const Texture base = gfx_test::random_texture(240, 160, 4);
  Texture one_by_one = base, batched = base;
  draw_one_by_one(one_by_one, textures, items, &clipper, std::nullopt);
  ASSERT_TRUE(gfx::quad::compose_rows(batched, textures, items, &clipper, std::nullopt, nullptr));
  EXPECT_EQ(gfx_test::first_difference(batched, one_by_one), "");
}

TEST(QuadBands, ThreadCountsGiveTheSameBytesForABatch) {
  const std::vector<Texture> textures = item_textures(4);
  const std::vector<BatchItem> items = assorted_items(80, 11, 4);
  const Texture base = gfx_test::random_texture(240, 160, 5);
  Texture single = base;
  // The batch drawn without a pool is the reference; the test above has already compared that way
  // with single draws.
  ASSERT_TRUE(gfx::quad::compose_rows(single, textures, items, nullptr, std::nullopt, nullptr));
  for (int threads : {1, 2, 8}) {
    gfx::WorkerPool pool(threads);
    Texture t = base;
    ASSERT_TRUE(gfx::quad::compose_rows(t, textures, items, nullptr, std::nullopt, &pool));
    EXPECT_EQ(gfx_test::first_difference(t, single), "") << threads << " threads";
  }
}

TEST(QuadBands, BatchRefusalsAndSkips) {
  const std::vector<Texture> textures = item_textures(2);
  std::vector<BatchItem> items = assorted_items(4, 12, 2);
  const Texture base = gfx_test::random_texture(240, 160, 6);

  Texture t = base;
  // Three items are refused, while the same four as a whole are accepted further down.
  EXPECT_FALSE(gfx::quad::compose_rows(t, textures, std::span(items).first(3), nullptr, std::nullopt, nullptr));
  std::vector<BatchItem> with_mode5 = items;
  with_mode5[2].draw_mode = 5;
  EXPECT_FALSE(gfx::quad::compose_rows(t, textures, with_mode5, nullptr, std::nullopt, nullptr));
  std::vector<BatchItem> with_mode_minus_1 = items;  // 4 or more as an unsigned value
  with_mode_minus_1[1].draw_mode = -1;
  EXPECT_FALSE(gfx::quad::compose_rows(t, textures, with_mode_minus_1, nullptr, std::nullopt, nullptr));
  std::vector<BatchItem> with_perspective = items;
  // A value other than 0 in matrix[3] makes the placement a perspective one, which the batch turns
  // down.
  with_perspective[1].matrix[3] = 0.01f;
  EXPECT_FALSE(gfx::quad::compose_rows(t, textures, with_perspective, nullptr, std::nullopt, nullptr));
  // One comparison covers all four refusals: each must return before it writes a pixel, so that a
  // caller can still draw the items another way.
  EXPECT_EQ(t.pixels, base.pixels);

  // All off-screen: handled, nothing drawn, not marked.
  std::vector<BatchItem> away = items;
  for (BatchItem& it : away) it.matrix[12] = 5000;
  // Cleared first, so that a mark set by the batch below would show.
  t.pixels.dirty = false;
  EXPECT_TRUE(gfx::quad::compose_rows(t, textures, away, nullptr, std::nullopt, nullptr));
  EXPECT_FALSE(t.pixels.dirty);
  EXPECT_EQ(t.pixels, base.pixels);
  // So is a batch under a clipper that covers nothing of the target.
  const Texture clip_tex = gfx_test::random_texture(30, 20, 8, gfx_test::AlphaMix::Sprite);
  gfx::quad::PartClipper off_screen;
  off_screen.texture = &clip_tex;
  off_screen.matrix = placement(500, 500, 0, 30, 20);
  off_screen.kind = gfx::quad::ClipperKind::Offset;
  off_screen.offset_x = off_screen.offset_y = 500;
  // Must agree with the matrix and the offset: x = 515 gives 515/30 - 500/30 = 0.5, the middle of
  // the clipper. Its corner at (500, 500) lies beyond the 240 x 160 target.
  off_screen.inverse = placement(-500.0f / 30, -500.0f / 20, 0, 1.0f / 30, 1.0f / 20);
  EXPECT_TRUE(gfx::quad::compose_rows(t, textures, items, &off_screen, std::nullopt, nullptr));
  EXPECT_FALSE(t.pixels.dirty);
  EXPECT_EQ(t.pixels, base.pixels);

  // Alpha 0 in draw mode 0 still clears alpha under it; in draw mode 1 the
  // item is left out.
  std::vector<BatchItem> clear = items;
  for (BatchItem& it : clear) it.alpha = 0, it.draw_mode = 1;
  EXPECT_TRUE(gfx::quad::compose_rows(t, textures, clear, nullptr, std::nullopt, nullptr));
  EXPECT_EQ(t.pixels, base.pixels);
  // Only the first item goes to mode 0; the others stay left out, so nothing else can touch the
  // pixel read below.
  clear[0].draw_mode = 0;
  clear[0].source_rect = {0, 0, 32, 32};
  // Covers 10.5 to 74.5 both ways without a turn, so pixel (20, 30) is well inside. Its alpha must
  // become 0 while its first colour byte stays.
  clear[0].matrix = placement(10.5f, 10.5f, 0, 64, 64);
  EXPECT_TRUE(gfx::quad::compose_rows(t, textures, clear, nullptr, std::nullopt, nullptr));
  EXPECT_EQ(t.row(30)[20 * 4 + 3], 0);
  EXPECT_EQ(t.row(30)[20 * 4], base.row(30)[20 * 4]);
}

// The constants of a draw: 16.16 steps rounded in double precision from the
// inverse and the source size, the clipper's steps alike, const_row, max_x,
// opaque_fast and the tables of the paint.
TEST(QuadBands, SetupFollowsTheDraw) {
  const auto round16 = [](double v) { return static_cast<int64_t>(std::round(v)); };
  std::mt19937 rng(21);
  const auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  Texture clip_tex = gfx_test::random_texture(9, 7, 5, gfx_test::AlphaMix::Sprite);
  for (int n = 0; n < 200; ++n) {
    // Sizes run from 1 to 30, so a source one pixel wide, for which max_x is 0, can come up too.
    Texture src = gfx_test::random_texture(1 + static_cast<int32_t>(rng() % 30), 1 + static_cast<int32_t>(rng() % 30),
                                           static_cast<uint32_t>(n), gfx_test::AlphaMix::Sprite);
    src.has_alpha = n % 3 != 0;
    const float angle = n % 5 == 0 ? 0.0f : (n % 5 == 1 ? 90.0f : uni(-180, 180));
    gfx::quad::AffineDraw d;
    d.source = &src;
    // The result is used without a test for an empty one, which holds because the scales are at
    // least 0.3 and so an inverse exists.
    d.n = *gfx::quad::invert_placement(
        placement(uni(-10, 40), uni(-10, 40), angle, uni(0.3f, 3) * src.width, uni(0.3f, 3) * src.height));
    d.dest = {0, 0, 48, 40};
    d.uv = {0, 0, 1, 1};
    d.paint.draw_filter = static_cast<uint32_t>(n % 4);
    // Besides 0.6 and 1 a rate just above 1 is tried. Whether it counts as one is read from the
    // tables further down, not decided here.
    d.paint.blend_rate = n % 7 == 0 ? 0.6f : (n % 7 == 1 ? 1.0000005f : 1.0f);
    if (n % 6 == 0) d.paint.add = {0.2f, -0.1f, 0}, d.paint.multiply = {1, 0.5f, 1.1f};
    // Derived from add and multiply, so it has to come after they are set.
    d.paint.colour_identity = gfx::quad::is_colour_identity(d.paint.add, d.paint.multiply);
    // Declared outside the branch because cp points to it until the checks at the end of the pass.
    gfx::quad::PartClipper clip;
    const gfx::quad::PartClipper* cp = nullptr;
    if (n % 4 == 1) {
      clip.texture = &clip_tex;
      clip.matrix = placement(uni(0, 30), uni(0, 30), uni(-180, 180), 30, 25);
      const auto e = *gfx::quad::invert_placement(clip.matrix);
      clip.inverse = {e[0], e[1], 0, e[2], e[3], e[4], 0, e[5], 0, 0, 1, 0, e[6], e[7], 0, e[8]};
      clip.kind = gfx::quad::ClipperKind::Transformed;
      cp = &clip;
    }
    const bool rgb = n % 8 == 3;
    const auto s = gfx::quad::row_blend_setup(rgb, d, cp);
    ASSERT_TRUE(s) << n;
    // The step is in 16.16 source pixels per target pixel: a source 30 wide drawn 60 wide without
    // a turn gives 0.5, or 32768. The factor is made a double first, as a product in float could
    // round to another step.
    EXPECT_EQ(s->step_x, round16(double(d.n[0]) * src.width * 65536.0)) << n;
    EXPECT_EQ(s->step_y, round16(double(d.n[1]) * src.height * 65536.0)) << n;
    EXPECT_EQ(s->const_row, std::fabs(d.n[1]) < 1e-12f) << n;
    // The last column in 16.16: a width of 30 gives 29 * 65536 = 1900544.
    EXPECT_EQ(s->max_x, int64_t{src.width - 1} * 65536) << n;
    EXPECT_EQ(s->rgb_storage, rgb) << n;
    const auto tables = gfx::quad::build_blend_tables(d.paint);
    EXPECT_EQ(s->opaque_fast,
              d.paint.colour_identity && !cp && !src.has_alpha && tables.rate_is_one && d.paint.draw_filter == 0)
        << n;
    EXPECT_EQ(s->tables.alpha8, tables.alpha8) << n;
    EXPECT_EQ(s->tables.red, tables.red) << n;
    if (cp) {
      EXPECT_EQ(s->clipper.kind, gfx::quad::ClipperKind::Transformed) << n;
      // The clipper's steps are scaled by the size of its own texture, not by that of the source.
      EXPECT_EQ(s->clipper.step_cx, round16(double(clip.inverse[0]) * clip_tex.width * 65536.0)) << n;
      EXPECT_EQ(s->clipper.step_cy, round16(double(clip.inverse[1]) * clip_tex.height * 65536.0)) << n;
    } else {
      EXPECT_EQ(s->clipper.kind, gfx::quad::ClipperKind::None) << n;
    }
  }
}

// The conditions on an item are tested in their order: an item left out for
// its texture or source rectangle does not abandon the batch with its draw
// mode, nor a degenerate one with its perspective; a draw mode of 4 or more
// abandons before the rate, the bounds or the perspective are looked at.
TEST(QuadBands, BatchConditionsComeInTheirOrder) {
  const std::vector<Texture> textures{gfx_test::random_texture(16, 16, 1, gfx_test::AlphaMix::Sprite)};
  // Four items, since BatchRefusalsAndSkips shows three being refused; with fewer, every row would
  // come out as false.
  std::vector<BatchItem> base(4);
  for (int i = 0; i < 4; ++i) {
    base[i].matrix = placement(5.3f + 9 * i, 7.1f, 10, 20, 20);
    base[i].source_rect = {0, 0, 16, 16};
  }
  // The change is made to one item of a plain batch, and handled is what compose_rows must then
  // return.
  struct Row {
    const char* what;
    std::function<void(BatchItem&)> change;
    bool handled;
  };
  const Row rows[] = {
      {"plain", [](BatchItem&) {}, true},
      {"texture outside the table, mode 5", [](BatchItem& it) { it.texture = 3, it.draw_mode = 5; }, true},
      {"source width 0, mode 5", [](BatchItem& it) { it.source_rect[2] = 0, it.draw_mode = 5; }, true},
      {"alpha 0, mode 5", [](BatchItem& it) { it.alpha = 0, it.draw_mode = 5; }, false},
      {"alpha 0, mode 1", [](BatchItem& it) { it.alpha = 0, it.draw_mode = 1; }, true},
      {"degenerate perspective",
       [](BatchItem& it) {
         // The tiny scale makes the item degenerate, so it is left out before its perspective
         // counts. The next row has the perspective alone and is refused.
         it.matrix = placement(0, 0, 0, 1e-5f, 1e-5f);
         it.matrix[3] = 0.5f;
       },
       true},
      {"perspective", [](BatchItem& it) { it.matrix[3] = 0.01f; }, false},
      {"perspective off screen", [](BatchItem& it) { it.matrix[3] = 0.01f, it.matrix[12] = 5000; }, false},
      {"mode 4 off screen", [](BatchItem& it) { it.draw_mode = 4, it.matrix[12] = 5000; }, false},
  };
  for (const Row& r : rows) {
    std::vector<BatchItem> items = base;
    // The changed item has plain ones before and after it, so the result shows what a single item
    // does to the whole batch.
    r.change(items[2]);
    Texture t = gfx_test::random_texture(64, 48, 2);
    EXPECT_EQ(gfx::quad::compose_rows(t, textures, items, nullptr, std::nullopt, nullptr), r.handled) << r.what;
  }
}

}  // namespace

}  // namespace quad_bands_test
