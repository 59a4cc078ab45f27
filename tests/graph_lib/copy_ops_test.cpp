// The copy-form operations of both libraries, pixel by pixel: each row of the
// table gives the function, its further arguments and its result per pixel
// as the libraries' documentation states it; the test computes the expected
// bytes from that formula for random source and destination pixels, on a
// destination with an alpha channel and on the screen, which keeps its alpha.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>

#include "graph_fixture.h"

namespace graph_lib_test {
namespace copy_ops_test {

using Px = std::array<uint8_t, 4>;
using Fx = std::array<float, 4>;

// The quotient is a single-precision float, so formulas work on 0 to 1 values and the rounding
// back to a byte is left to st.
float fr(uint8_t b) { return static_cast<float>(b) / 255.0f; }
// Clamps, then rounds half up, so the formulas may leave 0 to 1 freely: a sum of 1.4 is stored as
// 255, a difference of -0.2 as 0, and 0.5 gives 127.5 + 0.5 = 128.
uint8_t st(float v) { return static_cast<uint8_t>(std::floor(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f)); }
// Brings a raw argument into byte range before scaling, which is how out-of-range arguments are
// expected to act: 300 counts as 255 and gives 1.0, -5 gives 0.0.
float unit(int32_t v) { return static_cast<float>(std::clamp(v, 0, 255)) / 255.0f; }

// The new pixel from the source, the destination and the further arguments;
// nullopt where the pixel is skipped.
using Formula = std::function<std::optional<Px>(const Px& s, const Px& d, const std::vector<int32_t>& e)>;

// Colour from a per-channel formula, alpha kept.
Formula colour(std::function<float(float s, float d, float sa, float da, int c, const std::vector<int32_t>&)> f) {
  // f is captured by value because the returned Formula is stored in a Row and called long after
  // colour has returned.
  return [f](const Px& s, const Px& d, const std::vector<int32_t>& e) -> std::optional<Px> {
    Px out = d;
    // The channel index c is passed on so that a formula taking a colour as arguments can pick its
    // own component with e[c].
    for (int c = 0; c < 3; ++c) out[c] = st(f(fr(s[c]), fr(d[c]), fr(s[3]), fr(d[3]), c, e));
    return out;
  };
}
// Alpha from a formula, colour kept.
Formula alpha(std::function<float(float sa, float da)> f) {
  return [f](const Px& s, const Px& d, const std::vector<int32_t>&) -> std::optional<Px> {
    Px out = d;
    out[3] = st(f(fr(s[3]), fr(d[3])));
    return out;
  };
}

// One call to check and its expected effect. The values in extra are used twice: appended to the
// common call arguments, and handed unclamped to the formula, which must do its own clamping.
struct Row {
  std::string_view name;
  std::vector<int32_t> extra;
  Formula formula;
  bool writes_alpha = false;
};

// The table is shared by the tests below. A name may appear more than once with different
// arguments, to cover the clamped ends beside an ordinary value.
std::vector<Row> vade_rows() {
  return {
      {"Copy", {}, colour([](float s, float, float, float, int, auto&) { return s; })},
      {"CopyWithAlphaMap", {}, [](const Px& s, const Px&, auto&) -> std::optional<Px> { return s; }, true},
      {"CopyBright", {300}, colour([](float s, float, float, float, int, auto&) { return s; })},
      {"CopyBright", {100}, colour([](float s, float, float, float, int, auto& e) { return s * unit(e[0]); })},
      {"CopyBright", {-5}, colour([](float, float, float, float, int, auto&) { return 0.0f; })},
      {"CopyColorReverse", {}, colour([](float s, float, float, float, int, auto&) { return 1.0f - s; })},
      {"Blend", {77}, colour([](float s, float d, float, float, int, auto& e) {
         // With 77, k is about 0.302: source 200 over destination 100 gives 130.2, stored as 130.
         const float k = unit(e[0]);
         return s * k + d * (1.0f - k);
       })},
      {"Blend", {0}, colour([](float, float d, float, float, int, auto&) { return d; })},
      {"BlendSrcBright", {200, 90}, colour([](float s, float d, float, float, int, auto& e) {
         // The weights need not add up to 1: for 200 and 90, n is 0.784 and m is 0.784 * 0.353 =
         // 0.277, while the destination keeps 0.216. In the next row two arguments of -255
         // multiply to 1, and full source plus full destination is expected.
         const float n = e[0] / 255.0f, m = std::clamp(n * (e[1] / 255.0f), 0.0f, 1.0f);
         return s * m + d * (1.0f - n);
       })},
      {"BlendSrcBright", {-255, -255}, colour([](float s, float d, float, float, int, auto&) { return s + d; })},
      {"BlendAddSatur", {}, colour([](float s, float d, float, float da, int, auto&) { return d + s * da; })},
      {"BlendScreen", {}, colour([](float s, float d, float, float, int, auto&) { return s + d * (1.0f - s); })},
      {"BlendMultiply", {}, colour([](float s, float d, float, float, int, auto&) { return s * d; })},
      {"BlendScreenAlpha", {140}, colour([](float s, float d, float, float, int, auto& e) {
         // The dimmed source serves both as the light added and as the amount by which the
         // destination is held back.
         const float f = s * unit(e[0]);
         return f + d * (1.0f - f);
       })},
      {"BlendAMap", {}, colour([](float s, float d, float sa, float, int, auto&) { return s * sa + d * (1.0f - sa); })},
      {"BlendAMapSrcOnly", {}, colour([](float s, float d, float sa, float, int, auto&) { return d + s * sa; })},
      {"BlendAMapAlpha", {150}, colour([](float s, float d, float sa, float, int, auto& e) {
         const float k = sa * unit(e[0]);
         return s * k + d * (1.0f - k);
       })},
      {"BlendAMapBright", {120}, colour([](float s, float d, float sa, float, int, auto& e) {
         // Brightness scales the source colour alone. The destination weight stays 1 - sa, so a
         // lower brightness darkens the result instead of letting more destination through.
         return (s * unit(e[0])) * sa + d * (1.0f - sa);
       })},
      {"BlendAMapAlphaSrcBright", {150, 120}, colour([](float s, float d, float sa, float, int, auto& e) {
         // Argument order matters: the first value scales the alpha, the second the source colour.
         const float k = sa * unit(e[0]);
         return (s * unit(e[1])) * k + d * (1.0f - k);
       })},
      {"BlendAMapColor", {300, -4, 128}, colour([](float, float d, float sa, float, int c, auto& e) {
         // The three arguments are the colour in channel order, each clamped by itself, so 300, -4
         // and 128 act as 255, 0 and 128.
         return unit(e[c]) * sa + d * (1.0f - sa);
       })},
      {"BlendAMapColorAlpha", {10, 200, 30, 99}, colour([](float, float d, float sa, float, int c, auto& e) {
         const float k = sa * unit(e[3]);
         return unit(e[c]) * k + d * (1.0f - k);
       })},
      {"BlendUseAMapColor", {10, 200, 30, 90}, colour([](float, float d, float sa, float, int c, auto& e) {
         // The colour is laid where source alpha is low, with a short ramp above the threshold. At
         // 90 or below k is 1; at 98 it is 1 - 8 / 255 * 16, about 0.5; from 106 on it is 0.
         const float k = 1.0f - std::clamp((sa - unit(e[3])) * 16.0f, 0.0f, 1.0f);
         return unit(e[c]) * k + d * (1.0f - k);
       })},
      {"SaturDP_DPxSA", {}, colour([](float, float d, float sa, float, int, auto&) {
         // The smallest alpha above zero is 1 / 255, about 0.0039, so just alpha 0 falls below the
         // limit.
         return sa >= 0.001f ? d + sa : d;
       })},
      {"CopyAMap", {}, alpha([](float sa, float) { return sa; }), true},
      {"CopyAMapMax", {}, alpha([](float sa, float da) { return std::max(sa, da); }), true},
      {"CopyAMapMin", {}, alpha([](float sa, float da) { return std::min(sa, da); }), true},
      {"AddDA_DAxSA", {}, alpha([](float sa, float da) { return da + sa; }), true},
      {"ScreenDA_DAxSA", {}, alpha([](float sa, float da) { return da + sa; }), true},
      {"SubDA_DAxSA", {}, alpha([](float sa, float da) { return da - sa; }), true},
      {"BlendDA_DAxSA", {}, alpha([](float sa, float da) { return da * sa; }), true},
      {"SpriteCopyAMap",
       {0},
       [](const Px& s, const Px& d, auto&) -> std::optional<Px> {
         // A source alpha of 0 leaves the destination alpha as it was, where CopyAMap would write
         // the 0.
         if (s[3] == 0) return d;
         return Px{d[0], d[1], d[2], s[3]};
       },
       true},
      {"CopyUseAMapUnder",
       {128},
       [](const Px& s, const Px& d, auto&) -> std::optional<Px> {
         // The limit is inclusive. The fixed source pixel with alpha 128 lands on destination (1,
         // 1) and must be copied.
         return s[3] <= 128 ? Px{s[0], s[1], s[2], d[3]} : d;
       }},
      {"CopyUseAMapBorder",
       {300},
       [](const Px& s, const Px& d, auto&) -> std::optional<Px> {
         // The argument 300 acts as 255, so fully opaque source pixels are the ones copied.
         return s[3] == 255 ? Px{s[0], s[1], s[2], d[3]} : d;
       }},
      {"CopySprite",
       {300, -1, 0},
       [](const Px& s, const Px& d, auto&) -> std::optional<Px> {
         // The key colour arguments 300, -1, 0 clamp to 255, 0, 0. Source alpha plays no part in
         // the match.
         return s[0] == 255 && s[1] == 0 && s[2] == 0 ? d : Px{s[0], s[1], s[2], d[3]};
       }},
  };
}

Px pixel(const gfx::Texture& t, int32_t x, int32_t y) {
  // Four bytes per pixel and no bounds check here: callers must keep x and y inside the texture.
  const uint8_t* p = t.row(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// A 6 x 5 source whose bytes include the extremes and the key colour.
std::vector<uint8_t> source_bytes(uint32_t seed) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::vector<uint8_t> b(6 * 5 * 4);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  const Px special[] = {{255, 0, 0, 0}, {255, 0, 0, 255}, {0, 0, 0, 128}, {10, 20, 30, 255}, {250, 10, 0, 10}};
  // Must follow the random fill, which would otherwise overwrite these first pixels of row 0.
  for (std::size_t i = 0; i < std::size(special); ++i)
    std::copy(special[i].begin(), special[i].end(), b.begin() + 4 * i);
  return b;
}

void check_rows(const std::vector<Row>& rows, bool screen_destination) {
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + (screen_destination ? " onto the screen" : ""));
    // A new fixture per row keeps one operation's output from becoming the next one's input.
    GraphFixture f(6, 5);
    f.make_sprite(2, 6, 5, source_bytes(3));
    const int32_t dst = screen_destination ? -1 : 1;
    if (!screen_destination)
      f.make_sprite(1, 6, 5, source_bytes(8));
    else
      f.with([](hll::HllState& s) {
        s.gfx->screen.pixels = source_bytes(8);
        // The screen starts opaque, so formulas that read destination alpha see 1.0 there.
        for (std::size_t i = 3; i < s.gfx->screen.pixels.size(); i += 4) s.gfx->screen.pixels[i] = 255;
      });
    // Both pictures are taken before the call, since the expected pixels are computed from the
    // state it starts with.
    const gfx::Texture src = f.sprite_texture(2), before = f.sprite_texture(dst);
    // Destination (1, 1) 5 x 3 (its last column cut by the destination) from
    // source (2, 0), which reaches one column past the source's right edge.
    std::vector<HllValue> args = {I(dst), I(1), I(1), I(2), I(2), I(0), I(5), I(3)};
    // Further arguments follow the eight common ones: destination and its x, y, source and its x,
    // y, then width and height.
    for (int32_t e : row.extra) args.push_back(I(e));
    ASSERT_TRUE(f.call_ref("VadeDorid", row.name, args));
    const gfx::Texture after = f.sprite_texture(dst);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        // Pixels outside the rectangle keep this value, so a write beyond it fails the test too.
        Px want = pixel(before, x, y);
        // No upper bound on x is needed: the rectangle starts at 1 and is 5 wide, which reaches
        // the edge at 6.
        if (x >= 1 && y >= 1 && y < 4) {
          // Reads past the source's right edge repeat its last column.
          const Px s = pixel(src, std::min(2 + x - 1, 5), y - 1);
          want = row.formula(s, want, row.extra).value_or(want);
          // Put back after the formula, so on the screen the alpha-writing rows are expected to
          // change nothing at all, and CopyWithAlphaMap just the colour.
          if (screen_destination) want[3] = pixel(before, x, y)[3];
        }
        // A mismatch leaves check_rows at once, so the rows after it are not run.
        ASSERT_EQ(pixel(after, x, y), want) << x << "," << y;
      }
  }
}

TEST(GraphCopyOps, VadeDoridCopiesAndBlendsFollowTheirFormulas) { check_rows(vade_rows(), false); }

TEST(GraphCopyOps, TheScreenKeepsItsAlphaUnderEveryOperation) { check_rows(vade_rows(), true); }

TEST(GraphCopyOps, GpxCopiesAndBlendsFollowTheirFormulas) {
  const std::vector<std::string_view> names = {"Copy",  "CopyBright", "CopyAMap",      "CopySprite",
                                               "Blend", "BlendAMap",  "BlendAMapAlpha"};
  for (const Row& row : vade_rows()) {
    // Selection is by name, so all rows of a chosen name run: CopyBright three times, Blend twice.
    if (std::find(names.begin(), names.end(), row.name) == names.end()) continue;
    SCOPED_TRACE(row.name);
    GraphFixture f(6, 5);
    f.gpx_init();
    const int32_t src = f.gpx_create(6, 5), dst = f.gpx_create(6, 5);
    f.surface(src).pixels = source_bytes(3);
    f.surface(dst).pixels = source_bytes(8);
    // These are copies; before in particular must not follow dst, which the call is about to
    // change.
    const gfx::Texture s = f.surface(src), before = f.surface(dst);
    std::vector<HllValue> args = {I(dst), I(1), I(1), I(src), I(2), I(0), I(5), I(3)};
    for (int32_t e : row.extra) args.push_back(I(e));
    ASSERT_TRUE(f.call_ref("Gpx2Plus", row.name, args));
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        Px want = pixel(before, x, y);
        // Same rectangle and edge rule as in check_rows, but without the screen's exception:
        // CopyAMap's new alpha must show up here.
        if (x >= 1 && y >= 1 && y < 4)
          want = row.formula(pixel(s, std::min(x + 1, 5), y - 1), want, row.extra).value_or(want);
        ASSERT_EQ(pixel(f.surface(dst), x, y), want) << x << "," << y;
      }
  }
}

}  // namespace copy_ops_test
}  // namespace graph_lib_test
