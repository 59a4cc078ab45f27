// DrawNumeral: digit sets loaded all or nothing and counted by their
// registrations, the field formatting drawn cell by cell, brightness, and
// the refresh rules of the setters.
#include "formats/cg/cg.h"
#include "gfx/named_ops.h"
#include "graph_fixture.h"
#include "testing/cg_writers.h"

namespace graph_lib_test {
namespace draw_numeral_test {

// Digit d of a set is `width(d)` x 4, opaque, in a colour of its own.
struct NumeralFixture : GraphFixture {
  NumeralFixture() : GraphFixture(64, 16) {}
  VmResult<HllRet> num(std::string_view name, std::vector<HllValue> args = {}) {
    return call("DrawNumeral", name, std::move(args));
  }
  // CGs first .. first + count - 1 in the in-memory table.
  void add_digits(int32_t first, int32_t count, int32_t wide_eight = 3) {
    with([&](hll::HllState& s) {
      for (int32_t d = 0; d < count; ++d) {
        const int32_t w = d == 8 ? wide_eight : 3;
        std::vector<uint8_t> px(static_cast<std::size_t>(w) * 4 * 4);
        for (std::size_t i = 0; i < px.size(); i += 4) {
          px[i] = static_cast<uint8_t>(20 + d * 20);
          px[i + 1] = static_cast<uint8_t>(first + d);
          px[i + 2] = 200;
          px[i + 3] = 255;
        }
        s.parts.cg_image_table[first + d] = std::make_shared<const cg::CgImage>(testing_support::cg_image(w, 4, px));
      }
    });
  }
  gfx::Texture digit(int32_t cg) {
    return with([&](hll::HllState& s) { return gfx::texture::from_cg(*s.parts.cg_image_table.at(cg)); });
  }
  void place_sprite(int32_t n, int32_t x, int32_t y) {
    with([&](hll::HllState& s) {
      gfx::Sprite& sp = gfx::scene::get_or_create_sprite(s.gfx->sprites, static_cast<uint32_t>(n));
      sp.x = x;
      sp.y = y;
    });
  }
  // The frame the cells give: a digit's picture at x + cell x its width.
  gfx::Texture cells(int32_t set, std::string_view text, int32_t x, int32_t y, int32_t bright = 255) {
    gfx::Texture target = gfx::texture::new_filled(64, 16, 0xFF000000);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') continue;
      const gfx::Texture d = digit(set + (text[i] - '0'));
      gfx::draw::blend_amap_bright(target, d, {x + static_cast<int32_t>(i) * d.width, y, 0, 0, d.width, d.height},
                                   bright);
    }
    return target;
  }
};

TEST(DrawNumeral, TheFieldIsDrawnCellByCell) {
  struct Row {
    int32_t value, width;
    bool zero_padding;
    const char* cells;  // a blank or minus draws nothing but keeps its cell
  } rows[] = {
      {42, 5, true, "00042"},      {42, 5, false, "   42"},  {-7, 3, false, " -7"},
      {-42, 5, true, "-0042"},     {-42, 5, false, "  -42"}, {123456, 0, false, "123456"},
      {123456, 3, true, "123456"}, {0, 0, false, "0"},       {INT32_MIN, 9, true, "-2147483648"},
  };
  for (const Row& r : rows) {
    NumeralFixture f;
    f.add_digits(100, 10);
    f.place_sprite(2, 5, 6);
    ASSERT_EQ(show(f.num("LoadCG", {I(100)})), "Bool(true)");
    ASSERT_EQ(show(f.num("Register", {I(2), I(100), I(r.width), B(r.zero_padding)})), "Bool(true)");
    ASSERT_EQ(show(f.num("SetValue", {I(2), I(r.value)})), "Bool(true)");
    EXPECT_EQ(show(f.num("GetValue", {I(2)})), "Int(" + std::to_string(r.value) + ")");
    EXPECT_EQ(f.frame(2).pixels, f.cells(100, r.cells, 5, 6).pixels) << r.value << " in " << r.width;
  }
}

TEST(DrawNumeral, BrightnessScalesTheDigitsClamped) {
  NumeralFixture f;
  f.add_digits(10, 10);
  ASSERT_TRUE(f.num("LoadCG", {I(10)}));
  ASSERT_EQ(show(f.num("Register", {I(1), I(10), I(2), B(true)})), "Bool(true)");
  ASSERT_TRUE(f.num("SetValue", {I(1), I(7)}));
  for (auto [stored, drawn] : {std::pair{300, 255}, std::pair{128, 128}, std::pair{-5, 0}}) {
    ASSERT_EQ(show(f.num("SetBrightness", {I(1), I(stored)})), "Bool(true)");
    EXPECT_EQ(f.frame(1).pixels, f.cells(10, "07", 0, 0, drawn).pixels) << stored;
  }
  // At brightness 0 the digits are black and opaque.
  const gfx::Texture dark = f.frame(1);
  EXPECT_EQ(dark.pixels[0], 0);
  EXPECT_EQ(dark.pixels[3], 255);
}

TEST(DrawNumeral, SetsAreLoadedWholeAndCountedByRegistrations) {
  NumeralFixture f;
  f.add_digits(100, 5);  // 105 to 109 exist nowhere
  EXPECT_EQ(show(f.num("LoadCG", {I(100)})), "Bool(false)");
  EXPECT_EQ(show(f.num("Register", {I(1), I(100), I(1), B(false)})), "Bool(false)");
  EXPECT_FALSE(f.has_sprite(1));
  f.add_digits(200, 10, 7);
  f.add_digits(300, 10);
  ASSERT_EQ(show(f.num("LoadCG", {I(200)})), "Bool(true)");
  // Loaded once: a second LoadCG does not look again.
  f.with([](hll::HllState& s) { s.parts.cg_image_table.erase(203); });
  EXPECT_EQ(show(f.num("LoadCG", {I(200)})), "Bool(true)");
  ASSERT_EQ(show(f.num("LoadCG", {I(300)})), "Bool(true)");

  for (auto [width, sprite] : {std::pair{10, 1}, std::pair{-1, 1}, std::pair{3, -2}})
    EXPECT_EQ(show(f.num("Register", {I(sprite), I(200), I(width), B(false)})), "Bool(false)") << width;
  EXPECT_EQ(show(f.num("Register", {I(1), I(200), I(1)})), "VM error: expected at least 4 HLL arguments");
  EXPECT_EQ(show(f.num("Register", {I(1), I(200), I(1), S("x")})),
            "VM error: expected bool HLL arg, got " + debug(S("x")));
  ASSERT_EQ(show(f.num("Register", {I(4), I(200), I(1), B(false)})), "Bool(true)");
  EXPECT_TRUE(f.with([](hll::HllState& s) { return gfx::scene::get_sprite(s.gfx->sprites, 4)->node.shown; }));
  // The width of digit 0, though 8 is wider.
  EXPECT_EQ(show(f.num("GetSingleWidth", {I(4)})), "Int(3)");
  EXPECT_EQ(show(f.num("GetSingleWidth", {I(5)})), "Int(0)");
  EXPECT_EQ(show(f.num("UnloadCG", {I(200)})), "Bool(false)");
  // Registering sprite 4 again with another set gives the first set's count back.
  ASSERT_EQ(show(f.num("Register", {I(4), I(300), I(1), B(false)})), "Bool(true)");
  EXPECT_EQ(show(f.num("UnloadCG", {I(300)})), "Bool(false)");
  EXPECT_EQ(show(f.num("UnloadCG", {I(200)})), "Bool(true)");
  EXPECT_EQ(show(f.num("UnloadCG", {I(200)})), "Bool(false)");
  EXPECT_EQ(show(f.num("Unregister", {I(4)})), "Bool(true)");
  EXPECT_EQ(show(f.num("Unregister", {I(4)})), "Bool(false)");
  EXPECT_EQ(show(f.num("UnloadCG", {I(300)})), "Bool(true)");
  EXPECT_TRUE(f.with([](hll::HllState& s) {
    const gfx::Sprite& sp = *gfx::scene::get_sprite(s.gfx->sprites, 4);
    return sp.node.shown && !sp.plugin;
  }));
  // Dropping the plug-in through the scene gives the count back too, once
  // the table's entry goes.
  ASSERT_EQ(show(f.num("LoadCG", {I(300)})), "Bool(true)");
  ASSERT_EQ(show(f.num("Register", {I(6), I(300), I(1), B(false)})), "Bool(true)");
  f.with([](hll::HllState& s) { gfx::scene::set_sprite_plugin(*gfx::scene::get_sprite(s.gfx->sprites, 6), nullptr); });
  EXPECT_EQ(show(f.num("SetValue", {I(6), I(3)})), "Bool(false)");
  EXPECT_EQ(show(f.num("UnloadCG", {I(300)})), "Bool(false)");  // still in the table
}

TEST(DrawNumeral, AnEqualValueDoesNotRefreshTheSprite) {
  NumeralFixture f;
  f.add_digits(0, 10);
  ASSERT_TRUE(f.num("LoadCG", {I(0)}));
  ASSERT_TRUE(f.num("Register", {I(3), I(0), I(0), B(false)}));
  f.take_scene_dirty();
  EXPECT_EQ(show(f.num("SetValue", {I(3), I(0)})), "Bool(true)");
  EXPECT_EQ(show(f.num("SetBrightness", {I(3), I(255)})), "Bool(true)");
  EXPECT_FALSE(f.take_scene_dirty());
  EXPECT_EQ(show(f.num("SetValue", {I(3), I(9)})), "Bool(true)");
  EXPECT_TRUE(f.take_scene_dirty());
  EXPECT_EQ(show(f.num("SetValue", {I(8), I(9)})), "Bool(false)");
  EXPECT_EQ(show(f.num("GetValue", {I(8)})), "Int(0)");
  EXPECT_EQ(show(f.num("SetValue", {I(3)})), "VM error: expected at least 2 HLL arguments");
  EXPECT_EQ(show(f.num("GetValue")), "VM error: missing HLL argument 0");
}

}  // namespace draw_numeral_test
}  // namespace graph_lib_test
