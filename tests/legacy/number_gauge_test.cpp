// vmDrawNumber and vmDrawGauge as pixel tables: which digit cell lands
// where for each format, signs, cut texts, gauge widths, release, and the
// size limit.
#include "legacy_fixture.h"

namespace legacy_test {
namespace number_gauge_test {

constexpr int32_t kH0 = 0x100000;

// A 200 x 30 digit strip: cell d (20 wide) has red value 10 + d, opaque.
std::vector<uint8_t> digit_strip() {
  std::vector<uint8_t> px(200 * 30 * 4);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * 200 + static_cast<std::size_t>(x)) * 4;
      px[i] = static_cast<uint8_t>(10 + x / 20);
      px[i + 3] = 255;
    }
  return px;
}

struct DrawRun : LegacyFixture {
  testing_support::TempDir dir;
  DrawRun() {
    std::vector<uint8_t> sign(20 * 30 * 4, 0);
    for (std::size_t i = 0; i < sign.size(); i += 4) sign[i + 1] = 200, sign[i + 3] = 255;
    std::vector<uint8_t> bar(300 * 20 * 4, 0);
    for (std::size_t i = 0; i < bar.size(); i += 4) bar[i + 2] = 99, bar[i + 3] = 255;
    use_assets(cg_assets(dir, {testing_support::qnt_file(200, 30, digit_strip()),
                               testing_support::qnt_file(20, 30, sign), testing_support::qnt_file(300, 20, bar)}));
  }
  // What each cell start of a surface shows: the red value of the digit, 'g'
  // for the sign, '.' for transparent.
  std::string cells(int32_t surface, int32_t pitch, int32_t count) {
    return with([&](hll::HllState& hs) {
      const gfx::Texture& t = hs.surfaces.legacy().get(surface)->texture;
      std::string out;
      for (int32_t k = 0; k < count; ++k) {
        const std::size_t i = static_cast<std::size_t>(k * pitch) * 4;
        if (t.pixels[i + 3] == 0)
          out += '.';
        else if (t.pixels[i + 1] == 200)
          out += 'g';
        else
          out += static_cast<char>('0' + t.pixels[i] - 10);
      }
      return out;
    });
  }
  int32_t surface_of(const char* lib, int32_t h) { return std::stoi(run(lib, "GetSurface", {I(h)}).substr(4)); }
};

TEST(LegacyNumber, FormatsPlaceTheDigits) {
  struct Case {
    int32_t format, digits, value;
    const char* cells;  // every 11 pixels across the surface
  };
  // Cells of 22 pixels; sampling every 11 pixels shows both halves of a cell.
  const Case cases[] = {
      {1, 5, 42, "0000004422"},
      {0, 5, 42, "4422......"},
      {2, 5, 42, "......4422"},
      {4, 5, 42, "...4422..."},
      {0, 3, 123456, "112233"},
      {1, 3, -7, "..0077"},
      {0, 0, 5, ""},
  };

  for (const Case& c : cases) {
    DrawRun f;
    const std::string h = f.run("vmDrawNumber", "Open", {I(1), I(c.format), I(c.digits), I(2)});
    ASSERT_EQ(h, "Int(1048576)");
    const int32_t s = f.surface_of("vmDrawNumber", kH0);
    EXPECT_EQ(f.run("vmSurface", "GetWidth", {I(s)}), "Int(" + std::to_string(22 * c.digits) + ")");
    f.run("vmDrawNumber", "Draw", {I(kH0), I(c.value)});
    const std::string want = c.cells;
    EXPECT_EQ(f.cells(s, 11, static_cast<int32_t>(want.size())), want) << c.format << " " << c.digits << " " << c.value;
  }
}

TEST(LegacyNumber, SignsCutsAndRelease) {
  DrawRun f;
  f.run("vmDrawNumber", "Open", {I(1), I(1), I(3), I(2)});
  const int32_t s = f.surface_of("vmDrawNumber", kH0);
  // Each Draw clears only the alpha: a cell left empty keeps the colour of
  // the digit drawn there before, fully transparent.
  f.run("vmDrawNumber", "Draw", {I(kH0), I(42)});
  f.run("vmDrawNumber", "Draw", {I(kH0), I(-7)});
  EXPECT_EQ(f.with([&](hll::HllState& hs) {
    const auto& px = hs.surfaces.legacy().get(s)->texture.pixels;
    return std::vector<uint8_t>(px.begin(), px.begin() + 4);
  }),
            (std::vector<uint8_t>{10, 0, 0, 0}));
  EXPECT_EQ(f.run("vmDrawNumber", "SetSign", {I(kH0), I(9)}), "Int(0)");
  EXPECT_EQ(f.run("vmDrawNumber", "SetSign", {I(kH0), I(2)}), "Int(1)");
  f.run("vmDrawNumber", "Draw", {I(kH0), I(-7)});
  EXPECT_EQ(f.cells(s, 22, 3), "g07");
  // 20 digits draw at most 15 characters; a huge count neither allocates nor loops.
  EXPECT_EQ(libs::legacy::number_text(5, 1, 20), "000000000000000");
  EXPECT_EQ(libs::legacy::number_text(-2147483647 - 1, 1, 2147483647), "-00000000000000");
  EXPECT_EQ(libs::legacy::number_text(-2147483647 - 1, 0, 11), "-2147483648");
  // The surface's width wraps at 32 bits: 20 x 2147483647 digits is -20, a
  // 1 x 1 picture that keeps the width asked for; a width past the picture
  // limit makes nothing.
  EXPECT_EQ(f.run("vmDrawNumber", "Open", {I(1), I(1), I(2147483647), I(0)}), "Int(1048577)");
  EXPECT_EQ(f.run("vmSurface", "GetWidth", {I(f.surface_of("vmDrawNumber", kH0 + 1))}), "Int(-20)");
  EXPECT_EQ(f.run("vmDrawNumber", "Draw", {I(kH0 + 1), I(-5)}), "Void");
  EXPECT_EQ(f.run("vmDrawNumber", "Open", {I(1), I(1), I(10000000), I(0)}), "Int(0)");
  EXPECT_EQ(f.run("vmDrawNumber", "Open", {I(7), I(1), I(3), I(0)}), "Int(0)");
  EXPECT_EQ(f.run("vmDrawNumber", "EnumHandle"), "Int(2)");
  EXPECT_EQ(f.run("vmDrawNumber", "Release"), "Int(1)");
  EXPECT_EQ(f.run("vmDrawNumber", "EnumHandle"), "Int(0)");
  EXPECT_EQ(f.run("vmSurface", "GetWidth", {I(s)}), "Int(0)");
  EXPECT_EQ(f.run("vmDrawNumber", "Open", {I(1), I(1), I(3), I(2)}), "Int(1048576)");
  EXPECT_EQ(f.run("vmDrawNumber", "GetSurface", {I(kH0 + 4)}), "Int(0)");
}

TEST(LegacyGauge, WidthsFollowTheValue) {
  struct Case {
    int32_t value, maximum, columns;
  };
  DrawRun f;
  EXPECT_EQ(f.run("vmDrawGauge", "Open", {I(3), I(0), I(0)}), "Int(1048576)");
  const int32_t s = f.surface_of("vmDrawGauge", kH0);
  EXPECT_EQ(f.run("vmSurface", "GetWidth", {I(s)}), "Int(300)");
  for (const Case& c : {Case{50, 100, 150}, Case{100, 100, 300}, Case{1, 3, 100}, Case{0, 100, 0}, Case{-5, 100, 0},
                        Case{5, 0, 0}, Case{5, -1, 0}, Case{1, 1000, 0}, Case{1000, 100, 300},
                        // 300 x 2147483647 taken as 32 bits is -300: nothing.
                        Case{2147483647, 1, 0}}) {
    f.run("vmDrawGauge", "Draw", {I(kH0), I(c.value), I(c.maximum)});
    const int32_t shown = f.with([&](hll::HllState& hs) {
      const auto& px = hs.surfaces.legacy().get(s)->texture.pixels;
      int32_t n = 0;
      for (int32_t x = 0; x < 300; ++x) n += px[static_cast<std::size_t>(x) * 4 + 3] == 255 ? 1 : 0;
      return n;
    });
    EXPECT_EQ(shown, c.columns) << c.value << "/" << c.maximum;
  }
  // The part left empty is filled with transparent magenta.
  f.run("vmDrawGauge", "Draw", {I(kH0), I(1), I(2)});
  EXPECT_EQ(f.with([&](hll::HllState& hs) {
    const auto& px = hs.surfaces.legacy().get(s)->texture.pixels;
    return std::vector<uint8_t>(px.begin() + 299 * 4, px.begin() + 300 * 4);
  }),
            (std::vector<uint8_t>{255, 0, 255, 0}));
  EXPECT_EQ(f.run("vmDrawGauge", "Open", {I(3), I(0)}), "VM error: missing HLL argument 2");
  EXPECT_EQ(f.run("vmDrawGauge", "Open", {I(8), I(0), I(0)}), "Int(0)");
  EXPECT_TRUE(f.run_hook("vmDrawGauge", HllHookKind::ModuleFini).has_value());
  EXPECT_EQ(f.run("vmDrawGauge", "EnumHandle"), "Int(0)");
  EXPECT_EQ(f.run("vmSurface", "GetWidth", {I(s)}), "Int(0)");
}

}  // namespace number_gauge_test
}  // namespace legacy_test
