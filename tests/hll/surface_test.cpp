// Tests for the two surface tables: numbering, growth, main surfaces, colours
// and the size caps.
#include <gtest/gtest.h>

#include "hll/state.h"
#include "hll/surface.h"
#include "testing/headless_state.h"
#include "testing/log_capture.h"

namespace surface_test {

namespace {

using hll::SurfaceTable;

TEST(Surfaces, Gpx2PlusNumbering) {
  SurfaceTable t;
  EXPECT_EQ(t.create(0, 10), std::nullopt);
  EXPECT_EQ(t.create(10, -5), std::nullopt);
  EXPECT_EQ(t.gpx_size(), 0u);
  // Without init the first surface is 0 and the table grows by 256.
  EXPECT_EQ(t.create(2, 3), 0);
  EXPECT_EQ(t.gpx_size(), 256u);
  const hll::Surface* s = t.gpx(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->texture.pixels.size(), 2u * 3u * 4u);
  EXPECT_EQ(s->texture.pixels[3], 255);
  EXPECT_EQ(s->texture.pixels[0], 0);

  SurfaceTable u;
  u.init(640, 480);
  EXPECT_EQ(u.gpx(0)->width, 640);
  EXPECT_EQ(u.create(4, 4), 1);
  u.init(100, 100);  // a second init changes nothing
  EXPECT_EQ(u.gpx(0)->width, 640);
  for (int i = 2; i < 256; ++i) ASSERT_EQ(u.create(1, 1), i);
  EXPECT_EQ(u.create(1, 1), 256);
  EXPECT_EQ(u.gpx_size(), 512u);
}

TEST(Surfaces, LegacyNumberingAndColours) {
  SurfaceTable t;
  t.ensure_legacy_init(0, 0);
  const hll::Surface* main = t.legacy().get(0x100000);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->texture.width, 1);
  EXPECT_EQ(main->width, 0);
  for (int i = 1; i < 32; ++i) ASSERT_EQ(t.create_legacy(1, 1, 0xff000000u, 0, true), 0x100000 + i);
  EXPECT_EQ(t.create_legacy(1, 1, 0, 0, true), 0x100000 + 32);
  EXPECT_EQ(t.legacy().size(), 288u);

  // R 0, G 0, B 255, A 128 without alpha: opaque blue.
  const auto opaque = t.create_legacy(2, 1, 0x80ff0000u, 7, false);
  ASSERT_TRUE(opaque);
  const hll::Surface* s = t.legacy().get(*opaque);
  EXPECT_EQ(s->texture.pixels, (std::vector<uint8_t>{0, 0, 255, 255, 0, 0, 255, 255}));
  EXPECT_EQ(s->value, 7);
  const auto with_alpha = t.create_legacy(1, 1, 0x80ff0000u, 0, true);
  EXPECT_EQ(t.legacy().get(*with_alpha)->texture.pixels, (std::vector<uint8_t>{0, 0, 255, 128}));
  // A freed entry is handed out again first.
  t.legacy().free(0x100000 + 5);
  EXPECT_EQ(t.create_legacy(1, 1, 0, 0, true), 0x100000 + 5);
}

TEST(Surfaces, SizesOverTheCapsMakeNoSurface) {
  const std::pair<int32_t, int32_t> too_big[] = {{67108865, 1}, {1, 67108865}, {16384, 4097}, {INT32_MAX, INT32_MAX}};
  for (const auto& [w, h] : too_big) {
    SurfaceTable t;
    EXPECT_EQ(t.create(w, h), std::nullopt) << w << "x" << h;
    EXPECT_EQ(t.create_legacy(w, h, 0, 0, true), std::nullopt) << w << "x" << h;
  }
  SurfaceTable t;
  EXPECT_EQ(t.create(16384, 1), 0);
  EXPECT_EQ(t.create(2, 20000), 1);  // the limit is on the pixels in all
}

// A script that makes Gpx2Plus surfaces without end meets the cap: no
// surface and a warning, until one is freed; freed numbers are found again
// lowest first, after FreeAll too.
TEST(Surfaces, Gpx2PlusSurfacesStopAtTheCap) {
  SurfaceTable t;
  t.init(4, 4);
  for (std::size_t i = 1; i < SurfaceTable::kMaxGpxSurfaces; ++i) ASSERT_EQ(t.create(1, 1), static_cast<int32_t>(i));
  testing_support::LogCapture log;
  EXPECT_EQ(t.create(1, 1), std::nullopt);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"Gpx2Plus: 65536 surfaces exist already; no surface made"}));
  t.free_gpx(700);
  t.free_gpx(300);
  t.free_gpx(300);  // freeing a free number frees nothing more
  EXPECT_EQ(t.create(1, 1), 300);
  EXPECT_EQ(t.create(1, 1), 700);
  EXPECT_EQ(t.create(1, 1), std::nullopt);
  t.free_all_gpx();
  EXPECT_EQ(t.create(1, 1), 1);
  EXPECT_EQ(t.create(1, 1), 2);
  EXPECT_NE(t.gpx(0), nullptr);
}

// Legacy surfaces stop at the same kind of cap, the main surface counted
// among them; a freed number is made again, and releasing the table lets
// a new run make them all again.
TEST(Surfaces, LegacySurfacesStopAtTheCap) {
  SurfaceTable t;
  t.ensure_legacy_init(4, 4);
  for (std::size_t i = 1; i < SurfaceTable::kMaxLegacySurfaces; ++i)
    ASSERT_EQ(t.create_legacy_maps(1, 1, 0, true, true), 0x100000 + static_cast<int32_t>(i));
  testing_support::LogCapture log;
  EXPECT_EQ(t.create_legacy_maps(1, 1, 0, true, true), std::nullopt);
  EXPECT_EQ(t.create_legacy(1, 1, 0, 0, true), std::nullopt);
  EXPECT_EQ(log.take(), (std::vector<std::string>(2, "vmSurface: 65536 surfaces exist already; no surface made")));
  t.legacy().free(0x100000 + 900);
  t.legacy().free(0x100000 + 900);  // freeing a free number frees nothing more
  EXPECT_EQ(t.create_legacy(2, 2, 0, 0, true), 0x100000 + 900);
  EXPECT_EQ(t.create_legacy(1, 1, 0, 0, true), std::nullopt);
  t.release_all_legacy();
  t.ensure_legacy_init(4, 4);
  EXPECT_NE(t.legacy_main(), nullptr);
  EXPECT_EQ(t.create_legacy(1, 1, 0, 0, true), 0x100001);
}

}  // namespace

namespace {

TEST(HandlePools, ClearingFreesEveryHandle) {
  auto state = testing_support::headless_shared(640, 480);
  state->with([](hll::HllState& s) {
    EXPECT_EQ(s.input.screen_width, 640);
    const std::optional<int32_t> first = s.timers.next_free();
    EXPECT_EQ(first, 0x100000);
    for (int i = 0; i < 40; ++i) (void)s.timers.set(*s.timers.next_free(), {});
    EXPECT_EQ(s.timers.size(), 32u + 256u);
    hll::state::clear_handle_table(s.timers);
    EXPECT_EQ(s.timers.size(), 288u);
    EXPECT_EQ(s.timers.next_free(), 0x100000);
    EXPECT_EQ(s.user_part_numbers.next_free(), 1);
  });
}

}  // namespace

}  // namespace surface_test
