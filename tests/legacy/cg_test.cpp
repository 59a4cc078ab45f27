// vmCG: the lookup in memory then in the archives, loads into new surfaces,
// and drawing a CG onto surfaces with and without an alpha map.
#include "formats/cg/cg_image.h"
#include "legacy_fixture.h"

namespace legacy_test {
namespace cg_test {

constexpr int32_t kMain = 0x100000;

// A 2 x 1 CG: a half-transparent red pixel and an opaque green one.
std::vector<uint8_t> two_pixels() { return {255, 0, 0, 128, 0, 255, 0, 255}; }

struct CgRun : LegacyFixture {
  testing_support::TempDir dir;
  CgRun() : LegacyFixture(8, 4) {
    use_assets(cg_assets(dir, {testing_support::qnt_file(2, 1, two_pixels()),
                               testing_support::qnt_file(3, 2, testing_support::rgba_pattern(3, 2, 9))}));
  }
  std::vector<uint8_t> pixels(int32_t n) {
    return with([n](hll::HllState& hs) { return hs.surfaces.legacy().get(n)->texture.pixels; });
  }
};

TEST(LegacyCg, ExistLoadUnload) {
  CgRun f;
  EXPECT_EQ(f.run("vmCG", "Exist", {I(1)}), "Int(1)");
  EXPECT_EQ(f.run("vmCG", "Exist", {I(3)}), "Int(0)");
  EXPECT_EQ(f.run("vmCG", "Load", {I(0)}), "Int(0)");
  EXPECT_EQ(f.run("vmCG", "Load", {I(7)}), "Int(0)");
  // A failed load does not make the table ready.
  EXPECT_EQ(f.run("vmSurface", "EnumHandle"), "Int(0)");
  EXPECT_EQ(f.run("vmCG", "Load", {I(2)}), "Int(1048577)");
  EXPECT_EQ(f.run("vmCG", "Load", {I(2)}), "Int(1048578)");
  EXPECT_EQ(f.run("vmSurface", "GetWidth", {I(kMain + 1)}), "Int(3)");
  EXPECT_EQ(f.run("vmSurface", "GetHeight", {I(kMain + 1)}), "Int(2)");
  EXPECT_EQ(f.pixels(kMain + 1), testing_support::rgba_pattern(3, 2, 9));
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.surfaces.legacy().get(kMain + 1)->cg_number; }), 2);
  EXPECT_EQ(f.run("vmCG", "Unload", {I(kMain + 1)}), "Void");
  EXPECT_EQ(f.run("vmCG", "Unload", {I(kMain + 77)}), "Void");
  EXPECT_EQ(f.run("vmSurface", "EnumHandle"), "Int(2)");
  // An image in memory is found first, also where the archives have none.
  f.with([](hll::HllState& hs) {
    cg::CgMetrics m;
    m.width = 1, m.height = 1, m.has_pixel = true, m.has_alpha = true;
    hs.parts.cg_image_table[50] =
        std::make_shared<const cg::CgImage>(cg::CgImage::from(m, {1, 2, 3, 4}, cg::CgType::Qnt));
  });
  EXPECT_EQ(f.run("vmCG", "Exist", {I(50)}), "Int(1)");
  EXPECT_EQ(f.run("vmCG", "Load", {I(50)}), "Int(1048577)");
  EXPECT_EQ(f.pixels(kMain + 1), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(f.run("vmCG", "Load", {cell::Float{1}}), "VM error: expected int HLL arg, got Float(1.0)");
}

TEST(LegacyCg, TransByAlphaMap) {
  CgRun f;
  const std::string with_alpha = f.run("vmSurface", "Create", {I(2), I(1), I(0)});
  const std::string without = f.run("vmSurface", "CreatePixelMap", {I(2), I(1), I(0)});
  ASSERT_EQ(with_alpha, "Int(1048577)");
  ASSERT_EQ(without, "Int(1048578)");
  EXPECT_EQ(f.run("vmCG", "Trans", {I(kMain + 1), I(0), I(0), I(1)}), "Int(1)");
  EXPECT_EQ(f.pixels(kMain + 1), two_pixels());  // colour and alpha replaced
  EXPECT_EQ(f.run("vmCG", "Trans", {I(kMain + 2), I(0), I(0), I(1)}), "Int(1)");
  const std::vector<uint8_t> blended = f.pixels(kMain + 2);
  // Red at alpha 128 over opaque black; the surface keeps its alpha.
  EXPECT_NEAR(blended[0], 128, 1);
  EXPECT_EQ(blended[3], 255);
  EXPECT_EQ(std::vector<uint8_t>(blended.begin() + 4, blended.end()), (std::vector<uint8_t>{0, 255, 0, 255}));
  EXPECT_EQ(f.run("vmCG", "Trans", {I(kMain + 9), I(0), I(0), I(1)}), "Int(0)");
  EXPECT_EQ(f.run("vmCG", "Trans", {I(kMain + 1), I(0), I(0), I(9)}), "Int(0)");
  // Onto the main surface the screen follows at once.
  EXPECT_EQ(f.run("vmCG", "Trans", {I(kMain), I(1), I(1), I(1)}), "Int(1)");
  f.with([](hll::HllState& hs) {
    const auto& px = hs.gfx->screen.pixels;
    const std::size_t at = (1 * 8 + 2) * 4;
    EXPECT_EQ(px[at + 1], 255);  // the green pixel at (2, 1)
  });
  f.run("vmSurface", "Delete", {I(kMain)});
  EXPECT_EQ(f.run("vmCG", "Trans", {I(kMain), I(1), I(1), I(1)}), "Int(0)");
}

}  // namespace cg_test
}  // namespace legacy_test
