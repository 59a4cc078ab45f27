// Gauges through the script names: a 100 x 20 CG cut by rates, reversed and
// vertical, compared byte for byte with the picture worked out here (filled
// cells copied from the CG, the others made transparent with their colour
// kept), the int and float rate forms, hostile rates and the CG setter's
// refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cg_archive_fixture.h"
#include "parts_fixture.h"
#include "testing/temp_dir.h"

namespace parts_lib_test {
namespace gauge_test {

constexpr int32_t kW = 100, kH = 20;

std::vector<uint8_t> source_pixels() {
  std::vector<uint8_t> px(kW * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &px[(y * kW + x) * 4];
      p[0] = static_cast<uint8_t>(x * 2);
      p[1] = static_cast<uint8_t>(y * 12);
      p[2] = 77;
      p[3] = static_cast<uint8_t>(128 + x);
    }
  return px;
}

struct GaugeFixture : PartsFixture {
  std::vector<uint8_t> src = source_pixels();
  GaugeFixture() {
    cg::CgImage image;
    image.width = kW;
    image.height = kH;
    image.has_pixel = true;
    image.has_alpha = true;
    image.pixels = std::make_shared<const std::vector<uint8_t>>(src);
    add_cg("bar", std::make_shared<const cg::CgImage>(image));
  }
  std::vector<uint8_t> drawn(int32_t n, int32_t state = 1) {
    return with([&](hll::HllState& hs) { return hs.parts.find(n)->states[static_cast<std::size_t>(state - 1)].texture.pixels; });
  }
};

// The picture after a redraw of `model` at a rate.
void redraw(std::vector<uint8_t>& model, const std::vector<uint8_t>& src, float rate, bool vertical, bool reverse) {
  if (!(rate > 0)) rate = 0;
  rate = std::min(rate, 1.0f);
  const int32_t side = vertical ? kH : kW;
  const auto filled_len = static_cast<int32_t>(std::round(rate * static_cast<float>(side)));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int32_t at = vertical ? y : x;
      // Horizontal grows from the left, vertical from the bottom; reversed from the other end.
      const bool from_start = vertical ? reverse : !reverse;
      const bool filled = from_start ? at < filled_len : at >= side - filled_len;
      const std::size_t i = static_cast<std::size_t>(y * kW + x) * 4;
      if (filled)
        std::memcpy(&model[i], &src[i], 4);
      else
        model[i + 3] = 0;
    }
}

TEST(PartsGauge, RatesCutTheCgFromEachEnd) {
  GaugeFixture f;
  const struct {
    const char* name;
    std::vector<vm::HllValue> args;
    float rate;
  } horizontal[] = {
      {"Parts_SetHGaugeRate", {I(1), F(1), F(4), I(1)}, 0.25f},
      {"Parts_SetHGaugeRate", {I(1), F(1), F(3), I(1)}, 1.0f / 3},
      {"SetHGaugeRate", {I(1), I(1), I(8), I(1)}, 0.125f},
      {"SetHGaugeRate", {I(1), I(3), I(0), I(1)}, 0},
      {"SetHGaugeRate", {I(1), I(5), I(2), I(1)}, 2.5f},
      {"Parts_SetHGaugeRate", {I(1), F(-1), F(2), I(1)}, -0.5f},
      {"Parts_SetHGaugeRate", {I(1), F(NAN), F(2), I(1)}, NAN},
      {"Parts_SetHGaugeRate", {I(1), F(1), F(1e-9f), I(1)}, 0},
  };
  ASSERT_EQ(f.show("SetHGaugeCG", {I(1), S("bar"), I(1)}), "Bool(true)");
  std::vector<uint8_t> model(kW * kH * 4, 0);
  for (std::size_t i = 3; i < model.size(); i += 4) model[i] = 255;
  redraw(model, f.src, 1, false, false);
  EXPECT_EQ(f.drawn(1), model) << "a fresh gauge is full";
  for (bool reverse : {false, true}) {
    ASSERT_EQ(f.show("Parts_SetHGaugeReverse", {I(1), B(reverse), I(1)}), "Void");
    for (const auto& c : horizontal) {
      ASSERT_EQ(f.show(c.name, c.args), "Bool(true)") << c.name;
      redraw(model, f.src, c.rate, false, reverse);
      EXPECT_EQ(f.drawn(1), model) << c.name << " " << c.rate << (reverse ? " reversed" : "");
    }
  }
  // A quarter of the columns from the left: 25 of them.
  ASSERT_EQ(f.show("Parts_SetHGaugeReverse", {I(1), B(false), I(1)}), "Void");
  ASSERT_EQ(f.show("SetHGaugeRate", {I(1), I(1), I(4), I(1)}), "Bool(true)");
  const auto px = f.drawn(1);
  EXPECT_EQ(px[(24) * 4 + 3], 128 + 24);
  EXPECT_EQ(px[(25) * 4 + 3], 0);
  EXPECT_EQ(f.show("Parts_GetHGaugeNumerator", {I(1), I(1)}), "Float(1.0)");
  EXPECT_EQ(f.show("Parts_GetHGaugeDenominator", {I(1), I(1)}), "Float(4.0)");

  // Vertical: from the bottom, reversed from the top.
  ASSERT_EQ(f.show("Parts_SetVGaugeCG", {I(2), S("bar"), I(3)}), "Bool(true)");
  std::vector<uint8_t> vmodel(kW * kH * 4, 0);
  for (std::size_t i = 3; i < vmodel.size(); i += 4) vmodel[i] = 255;
  redraw(vmodel, f.src, 1, true, false);
  for (bool reverse : {false, true}) {
    ASSERT_EQ(f.show("Parts_SetVGaugeReverse", {I(2), B(reverse), I(3)}), "Void");
    ASSERT_EQ(f.show("SetVGaugeRate", {I(2), I(1), I(4), I(3)}), "Bool(true)");
    redraw(vmodel, f.src, 0.25f, true, reverse);
    EXPECT_EQ(f.drawn(2, 3), vmodel) << (reverse ? "top five rows" : "bottom five rows");
  }
}

TEST(PartsGauge, SettersRefuseAndReplaceAsTheyShould) {
  GaugeFixture f;
  EXPECT_EQ(f.show("SetHGaugeCG", {I(1), S("nothing"), I(1)}), "Bool(false)");
  EXPECT_EQ(f.show("SetVGaugeCG", {I(1), S("bar"), I(0)}), "Bool(false)");
  EXPECT_EQ(f.show("Parts_SetHGaugeRate", {I(1), F(1), F(2), I(4)}), "Bool(false)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 0u);
  // The rate before the CG is kept, and a new CG keeps the rate.
  ASSERT_EQ(f.show("Parts_SetHGaugeRate", {I(1), F(1), F(2), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("SetHGaugeCG", {I(1), S("bar"), I(1)}), "Bool(true)");
  auto px = f.drawn(1);
  EXPECT_NE(px[49 * 4 + 3], 0);
  EXPECT_EQ(px[50 * 4 + 3], 0);
  // A vertical rate on a horizontal gauge makes an empty vertical gauge.
  ASSERT_EQ(f.show("SetVGaugeRate", {I(1), I(1), I(1), I(1)}), "Bool(true)");
  EXPECT_EQ(f.show("Parts_GetHGaugeCG", {I(1), I(1)}), "String(\"\")");
  EXPECT_EQ(f.drawn(1), std::vector<uint8_t>(4, 0));
  // Argument kinds: ints for the plain form, floats for the other.
  EXPECT_EQ(f.show("SetHGaugeRate", {I(1), F(1), F(2), I(1)}), "VM error: expected int HLL arg, got Float(1.0)");
  EXPECT_EQ(f.show("Parts_SetVGaugeRate", {I(1), I(1), I(2), I(1)}), "VM error: expected float HLL arg, got Int(1)");
  EXPECT_EQ(f.show("Parts_SetHGaugeCG", {I(1), S("bar")}), "VM error: missing HLL argument 2");
}

// A CG of the other direction makes a fresh gauge (full again), while a CG of
// the same direction keeps the rate; the state takes the CG's size.
TEST(PartsGauge, ACgOfTheOtherDirectionStartsAFreshGauge) {
  GaugeFixture f;
  f.add_cg("small", solid_cg(10, 4, 0xFF00FF00u));
  ASSERT_EQ(f.show("SetHGaugeCG", {I(1), S("bar"), I(2)}), "Bool(true)");
  ASSERT_EQ(f.show("SetHGaugeRate", {I(1), I(1), I(2), I(2)}), "Bool(true)");
  ASSERT_EQ(f.show("Parts_SetHGaugeCG", {I(1), S("small"), I(2)}), "Bool(true)");
  auto px = f.drawn(1, 2);
  ASSERT_EQ(px.size(), 10u * 4 * 4);
  EXPECT_EQ(px[4 * 4 + 3], 255);
  EXPECT_EQ(px[5 * 4 + 3], 0) << "the rate 0.5 kept with the new CG";
  ASSERT_EQ(f.show("SetVGaugeCG", {I(1), S("bar"), I(2)}), "Bool(true)");
  px = f.drawn(1, 2);
  ASSERT_EQ(px.size(), static_cast<std::size_t>(kW * kH * 4));
  EXPECT_EQ(px, f.src) << "a fresh vertical gauge shows the whole CG";
  EXPECT_EQ(f.show("Parts_GetVGaugeNumerator", {I(1), I(2)}), "Float(1.0)");
  EXPECT_EQ(f.with([](hll::HllState& hs) {
    const auto& s = hs.parts.find(1)->states[1];
    return std::pair{s.content_width, s.content_height};
  }), (std::pair<int32_t, int32_t>{kW, kH}));
  // A failed CG on a gauge keeps it as it was.
  EXPECT_EQ(f.show("SetVGaugeCG", {I(1), S("nothing"), I(2)}), "Bool(false)");
  EXPECT_EQ(f.drawn(1, 2), f.src);
}

// A gauge CG that the engine's own table lacks comes from the CG archive.
TEST(PartsGauge, TheCgMayComeFromTheArchive) {
  GaugeFixture f;
  testing_support::TempDir dir;
  ASSERT_TRUE(use_assets(f, cg_archive_game(dir.path(), {{"packed", 5, 3}})));
  ASSERT_EQ(f.show("Parts_SetVGaugeCG", {I(1), S("packed"), I(1)}), "Bool(true)");
  EXPECT_EQ(f.with([](hll::HllState& hs) {
    const auto& s = hs.parts.find(1)->states[0];
    return std::pair{s.content_width, s.content_height};
  }), (std::pair<int32_t, int32_t>{5, 3}));
  EXPECT_EQ(f.show("Parts_GetVGaugeCG", {I(1), I(1)}), "String(\"packed\")");
  EXPECT_EQ(f.show("SetHGaugeCG", {I(2), S("unpacked"), I(1)}), "Bool(false)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(2) == nullptr; }), true);
}

}  // namespace gauge_test
}  // namespace parts_lib_test
