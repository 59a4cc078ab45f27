// vmSurface and the main surface: numbering, recorded sizes, map flags, the
// size limit, release, and the main surface mirrored by every composed frame
// and shown on the screen before one.
#include "gfx/draw.h"
#include "hll/legacy_surface.h"
#include "legacy_fixture.h"
#include "render/frame.h"

namespace legacy_test {
namespace surface_test {

constexpr int32_t kMain = 0x100000;

TEST(LegacySurface, NumbersSizesAndMaps) {
  LegacyFixture f(64, 48);
  EXPECT_EQ(f.run("vmSurface", "EnumHandle"), "Int(0)");
  EXPECT_EQ(f.run("vmSurface", "Create", {I(100), I(50), I(32)}), "Int(1048577)");
  EXPECT_EQ(f.run("vmSurface", "GetWidth", {I(kMain)}), "Int(64)");
  EXPECT_EQ(f.run("vmSurface", "GetHeight", {I(kMain)}), "Int(48)");
  EXPECT_EQ(f.run("vmSurface", "EnumHandle"), "Int(2)");
  EXPECT_EQ(f.run("vmSurface", "Create", {I(0), I(-5), I(0)}), "Int(1048578)");
  EXPECT_EQ(f.run("vmSurface", "GetWidth", {I(kMain + 2)}), "Int(0)");
  EXPECT_EQ(f.run("vmSurface", "GetHeight", {I(kMain + 2)}), "Int(-5)");
  EXPECT_EQ(f.run("vmSurface", "CreatePixelMap", {I(2), I(2), I(0)}), "Int(1048579)");
  EXPECT_EQ(f.run("vmSurface", "CreateAlphaMap", {I(2), I(2)}), "Int(1048580)");
  struct Maps {
    int32_t n;
    const char* pixel;
    const char* alpha;
  };
  for (const Maps& m :
       {Maps{kMain, "Int(1)", "Int(1)"}, Maps{kMain + 1, "Int(1)", "Int(1)"}, Maps{kMain + 3, "Int(1)", "Int(0)"},
        Maps{kMain + 4, "Int(0)", "Int(1)"}, Maps{5, "Int(0)", "Int(0)"}, Maps{0x7FFFFFFF, "Int(0)", "Int(0)"}}) {
    EXPECT_EQ(f.run("vmSurface", "ExistPixel", {I(m.n)}), m.pixel) << m.n;
    EXPECT_EQ(f.run("vmSurface", "ExistAlpha", {I(m.n)}), m.alpha) << m.n;
  }
  f.state->with([](hll::HllState& hs) {
    const auto& pool = hs.surfaces.legacy();
    EXPECT_EQ(pool.get(kMain + 1)->texture.pixels[3], 0);  // transparent black
    EXPECT_TRUE(pool.get(kMain + 3)->texture.rgb_storage);
    EXPECT_EQ(pool.get(kMain + 4)->texture.pixels[3], 255);
    EXPECT_EQ(pool.get(kMain + 2)->texture.width, 1);
  });
  EXPECT_EQ(f.run("vmSurface", "Delete", {I(kMain + 1)}), "Void");
  EXPECT_EQ(f.run("vmSurface", "Create", {I(1), I(1), I(0)}), "Int(1048577)");
  EXPECT_EQ(f.run("vmSurface", "Delete", {I(5)}), "Void");
  EXPECT_EQ(f.run("vmSurface", "Create", {I(1), I(1)}), "VM error: missing HLL argument 2");
  EXPECT_EQ(f.run("vmSurface", "GetWidth", {cell::Float{1}}), "VM error: expected int HLL arg, got Float(1.0)");
  // Over the texture limit: 0, and nothing made.
  EXPECT_EQ(f.run("vmSurface", "Create", {I(8193), I(8193), I(0)}), "Int(0)");
  EXPECT_EQ(f.run("vmSurface", "CreateAlphaMap", {I(16384), I(16384)}), "Int(0)");
  EXPECT_EQ(f.run("vmSurface", "Release"), "Int(1)");
  EXPECT_EQ(f.run("vmSurface", "EnumHandle"), "Int(0)");
}

// Surfaces count their pictures in the run's image budget: one that would
// take it past the limit answers 0 with the budget's warning, as one over the
// size limit does, the surfaces made keep working, and a deleted or released
// surface gives its bytes back so that the same call then succeeds.
TEST(LegacySurface, SurfacesPastTheImageBudgetAreRefusedAndDeletedOnesGiveTheirBytesBack) {
  LegacyFixture f(8, 4);
  const auto budget = core::ImageBudget::create(8 * 4 * 4 + 400);
  f.with([&](hll::HllState& hs) { hs.surfaces.image_budget = budget; });
  const std::string past = " is refused: the images, text pictures and sounds held at once would pass 528 bytes";
  struct Row {
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
    uint64_t in_use;
    std::string warning = "";
  };
  const Row rows[] = {
      // The main surface, made at the screen's size on the first use, counts too.
      {"Create", {I(10), I(10), I(32)}, "Int(1048577)", 528},
      {"Create", {I(1), I(1), I(0)}, "Int(0)", 528, "surface of 1 x 1" + past},
      {"CreatePixelMap", {I(1), I(1), I(0)}, "Int(0)", 528, "surface of 1 x 1" + past},
      // A size of 0 still makes a 1 x 1 picture, and counts it.
      {"CreateAlphaMap", {I(0), I(-3)}, "Int(0)", 528, "surface of 1 x 1" + past},
      {"GetWidth", {I(kMain + 1)}, "Int(10)", 528},
      {"EnumHandle", {}, "Int(2)", 528},
      {"Delete", {I(kMain + 1)}, "Void", 128},
      {"Create", {I(10), I(10), I(32)}, "Int(1048577)", 528},
      {"Release", {}, "Int(1)", 0},
      {"CreateAlphaMap", {I(0), I(-3)}, "Int(1048577)", 132},
  };
  testing_support::LogCapture log;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(f.run("vmSurface", r.fn, r.args), r.result) << "row " << i << ": " << r.fn;
    EXPECT_EQ(budget->in_use(), r.in_use) << "row " << i << ": " << r.fn;
    const std::vector<std::string> expected =
        r.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.warning};
    EXPECT_EQ(log.take(), expected) << "row " << i << ": " << r.fn;
  }
}

TEST(LegacySurface, TableGrowsAndTheMainSurfaceComesBackOnlyAfterRelease) {
  LegacyFixture f;
  for (int i = 1; i < 32; ++i)
    ASSERT_EQ(f.run("vmSurface", "Create", {I(1), I(1), I(0)}), "Int(" + std::to_string(kMain + i) + ")");
  EXPECT_EQ(f.run("vmSurface", "Create", {I(1), I(1), I(0)}), "Int(1048608)");
  EXPECT_EQ(f.state->with([](hll::HllState& hs) { return hs.surfaces.legacy().size(); }), 288u);
  f.run("vmSurface", "Delete", {I(kMain)});
  EXPECT_EQ(f.run("vmSurface", "Create", {I(1), I(1), I(0)}), "Int(1048576)");
  EXPECT_EQ(f.run("vmSurface", "GetWidth", {I(kMain)}), "Int(1)");
  EXPECT_TRUE(f.run_hook("vmSurface", HllHookKind::ModuleFini).has_value());
  EXPECT_EQ(f.run("vmSurface", "EnumHandle"), "Int(0)");
  EXPECT_EQ(f.run("vmSurface", "Create", {I(1), I(1), I(0)}), "Int(1048577)");
  EXPECT_EQ(f.run("vmSurface", "GetWidth", {I(kMain)}), "Int(64)");
}

// The pixel at (x, y) as 0xAABBGGRR.
uint32_t pixel(const gfx::Texture& t, int32_t x, int32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width) + x) * 4;
  return t.pixels[i] | t.pixels[i + 1] << 8 | t.pixels[i + 2] << 16 | uint32_t{t.pixels[i + 3]} << 24;
}

TEST(LegacySurface, MainSurfaceStartsAsTheScreenAndMirrorsEveryFrame) {
  LegacyFixture f(8, 4);
  f.state->with([](hll::HllState& hs) { gfx::draw::fill(hs.gfx->screen, {0, 0, 8, 4}, 0.0f, 1.0f, 0.0f); });
  f.run("vmSurface", "New");
  f.state->with([](hll::HllState& hs) {
    const hll::Surface* main = hs.surfaces.legacy_main();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(pixel(main->texture, 3, 2), 0xff00ff00u);
    // A frame: the screen is cleared to the background and the main surface follows.
    hs.gfx->background = 0xff0000ffu;
    render::compose_state_frame(hs);
    EXPECT_EQ(pixel(hs.surfaces.legacy_main()->texture, 7, 3), 0xff0000ffu);
    // Presenting puts the main surface's picture on the screen.
    gfx::draw::fill(hs.surfaces.legacy_main()->texture, {0, 0, 2, 2}, 1.0f, 1.0f, 0.0f);
    hll::vm_legacy_hll::present_main_surface(hs);
    EXPECT_EQ(pixel(hs.gfx->screen, 1, 1) & 0xffffffu, 0x00ffffu);
    EXPECT_EQ(pixel(hs.gfx->screen, 2, 2) & 0xffffffu, 0x0000ffu);
    // Without a legacy main surface the drawing library's own one is shown.
    hs.surfaces.release_all_legacy();
    hs.surfaces.init(8, 4);
    gfx::draw::fill(hs.surfaces.gpx(0)->texture, {0, 0, 8, 4}, 0.0f, 0.0f, 1.0f);
    hll::vm_legacy_hll::present_main_surface(hs);
    EXPECT_EQ(pixel(hs.gfx->screen, 5, 1) & 0xffffffu, 0xff0000u);
  });
}

}  // namespace surface_test
}  // namespace legacy_test
