// The call frame of every function: too few arguments, the first argument of
// a wrong kind, Bool read as an int, extra arguments ignored; errors change
// nothing. And what the numbers name: Gpx2Plus surfaces, VadeDorid sprites
// and the screen, with the scene refreshed for drawn sprites only.
#include <array>
#include <string>
#include <utility>

#include "graph_fixture.h"
#include "signatures.h"

namespace graph_lib_test {
namespace frame_test {

HllValue valid(char kind) {
  switch (kind) {
    case 'f': return F(1.0f);
    case 's': return S("x");
    case 'r': return R();
    default: return I(1);
  }
}
HllValue wrong(char kind) { return kind == 'i' || kind == 'r' ? F(2.5f) : I(7); }
std::string kind_text(char kind) {
  switch (kind) {
    case 'f': return "float";
    case 's': return "string";
    case 'r': return "ref int";
    default: return "int";
  }
}

std::string error_of(const VmResult<HllRet>& r) {
  if (r) return "no error: " + debug(*r);
  std::string t = r.error().message_text();
  constexpr std::string_view lead = "VM error: ";
  return t.starts_with(lead) ? t.substr(lead.size()) : t;
}

// Everything an argument error must leave alone.
struct Observed {
  std::vector<uint8_t> screen, sprite1, surface1;
  std::size_t sprites = 0;
  std::string heap;
  bool operator==(const Observed&) const = default;
};

Observed observe(GraphFixture& f) {
  Observed o;
  f.with([&](hll::HllState& s) {
    o.screen = s.gfx->screen.pixels;
    o.sprite1 = gfx::scene::sprite_texture(gfx::scene::get_or_create_sprite(s.gfx->sprites, 1)).pixels;
    o.surface1 = s.surfaces.gpx(1)->texture.pixels;
    o.sprites = s.gfx->sprites.size();
  });
  o.heap = testing_support::heap_digest(*f.machine);
  return o;
}

TEST(GraphFrame, ArgumentErrorsOfEveryFunctionChangeNothing) {
  GraphFixture f(8, 6);
  f.gpx_init();
  f.gpx_create(4, 4);
  f.make_sprite(1, 4, 4);
  f.pattern_surface(1);
  const Observed before = observe(f);
  for (const Signature& sig : signatures()) {
    SCOPED_TRACE(std::string(sig.library) + "." + std::string(sig.name));
    if (sig.args.empty()) continue;
    // One argument too few.
    std::vector<HllValue> args;
    for (std::size_t k = 0; k + 1 < sig.args.size(); ++k) args.push_back(valid(sig.args[k]));
    EXPECT_EQ(error_of(f.call_ref(sig.library, sig.name, args)), sig.too_few);
    // The first argument of a wrong kind, with all the others present.
    args.clear();
    for (char k : sig.args) args.push_back(valid(k));
    args[0] = wrong(sig.args[0]);
    EXPECT_EQ(error_of(f.call_ref(sig.library, sig.name, args)),
              "expected " + kind_text(sig.args[0]) + " HLL arg, got " + debug(args[0]));
    // Functions that read one by one report a wrong kind before a missing
    // argument further on.
    if (sig.too_few == kMissing && sig.args.size() >= 8 && sig.args[3] == 'i') {
      std::vector<HllValue> short_args = {valid(sig.args[0]), valid(sig.args[1]), valid(sig.args[2]), S("bad")};
      EXPECT_EQ(error_of(f.call_ref(sig.library, sig.name, short_args)),
                "expected int HLL arg, got " + debug(short_args[3]));
    }
    EXPECT_TRUE(observe(f) == before);
  }
}

TEST(GraphFrame, BoolReadsAsAnIntAndExtraArgumentsAreIgnored) {
  GraphFixture f(8, 6);
  f.make_sprite(2, 4, 2, std::vector<uint8_t>(32, 0));
  // Width true = 1: only the first column turns red.
  ASSERT_TRUE(f.vade("Fill", {I(2), I(0), I(0), B(true), I(2), I(255), I(0), I(0), I(99), S("extra")}));
  const gfx::Texture t = f.sprite_texture(2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(gfx::texture::get_pixel(t, x, y), x == 0 ? rgba(255, 0, 0, 0) : 0u) << x << "," << y;
  f.gpx_init();
  ASSERT_TRUE(f.gpx("Fill", {I(0), I(0), I(0), I(1), I(1), I(1), I(2), I(3), I(4)}));
  EXPECT_EQ(gfx::texture::get_pixel(f.surface(0), 0, 0), rgba(1, 2, 3, 255));
}

TEST(GraphFrame, GpxNumbersOutsideTheTableOrFreeDrawNothing) {
  GraphFixture f(8, 6);
  f.gpx_init();
  const int32_t a = f.gpx_create(4, 4);
  const int32_t b = f.gpx_create(4, 4);
  f.pattern_surface(a);
  f.pattern_surface(0);
  ASSERT_TRUE(f.gpx("Free", {I(b)}));
  const std::size_t length = f.state->unlocked().surfaces.gpx_size();
  const gfx::Texture s0 = f.surface(0), sa = f.surface(a);
  for (int32_t bad : {static_cast<int32_t>(length), -1, b, INT32_MIN}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(show(f.gpx("Fill", {I(bad), I(0), I(0), I(9), I(9), I(1), I(2), I(3)})), "Void");
    EXPECT_EQ(show(f.gpx("Copy", {I(0), I(0), I(0), I(bad), I(0), I(0), I(4), I(4)})), "Void");
    EXPECT_EQ(show(f.gpx("Copy", {I(bad), I(0), I(0), I(a), I(0), I(0), I(4), I(4)})), "Void");
    EXPECT_EQ(f.surface(0).pixels, s0.pixels);
    EXPECT_EQ(f.surface(a).pixels, sa.pixels);
    EXPECT_EQ(f.state->unlocked().surfaces.gpx(b), nullptr);
  }
}

TEST(GraphFrame, VadeNumbersNameScreenSpritesOrNothing) {
  GraphFixture f(8, 6);
  f.make_sprite(1, 4, 4);
  f.take_scene_dirty();
  const gfx::Texture screen = f.sprite_texture(-1);
  // -2 as source: nothing drawn, the destination not made.
  ASSERT_TRUE(f.vade("Copy", {I(7), I(0), I(0), I(-2), I(0), I(0), I(4), I(4)}));
  EXPECT_FALSE(f.has_sprite(7));
  // An absent source is made (with nothing to show), and so is the destination.
  ASSERT_TRUE(f.vade("Copy", {I(8), I(0), I(0), I(5), I(0), I(0), I(4), I(4)}));
  EXPECT_TRUE(f.has_sprite(5));
  EXPECT_TRUE(f.has_sprite(8));
  // A valid source and a destination of -2: the source is made, nothing drawn.
  ASSERT_TRUE(f.vade("Copy", {I(-2), I(0), I(0), I(6), I(0), I(0), I(4), I(4)}));
  EXPECT_TRUE(f.has_sprite(6));
  f.take_scene_dirty();
  // The screen is drawn on and no scene entry is touched.
  ASSERT_TRUE(f.vade("Fill", {I(-1), I(0), I(0), I(2), I(2), I(255), I(0), I(0)}));
  EXPECT_NE(f.sprite_texture(-1).pixels, screen.pixels);
  EXPECT_EQ(gfx::texture::get_pixel(f.sprite_texture(-1), 1, 1), rgba(255, 0, 0, 255));
  EXPECT_FALSE(f.take_scene_dirty());
  // A sprite drawn on has its entry refreshed.
  ASSERT_TRUE(f.vade("Fill", {I(1), I(0), I(0), I(2), I(2), I(255), I(0), I(0)}));
  EXPECT_TRUE(f.take_scene_dirty());
  // Copying from a sprite onto the screen refreshes nothing either.
  ASSERT_TRUE(f.vade("Copy", {I(-1), I(0), I(0), I(1), I(0), I(0), I(4), I(4)}));
  EXPECT_FALSE(f.take_scene_dirty());
}

TEST(GraphFrame, SourceAndDestinationMayBeOneImage) {
  // Overlapping rectangles read the image as it was before the call.
  GraphFixture f(8, 6);
  f.make_sprite(3, 6, 1);
  const gfx::Texture before = f.sprite_texture(3);
  ASSERT_TRUE(f.vade("Copy", {I(3), I(2), I(0), I(3), I(0), I(0), I(4), I(1)}));
  const gfx::Texture after = f.sprite_texture(3);
  for (int32_t x = 0; x < 6; ++x) {
    const uint32_t want = x < 2 ? gfx::texture::get_pixel(before, x, 0)
                                : (gfx::texture::get_pixel(before, x - 2, 0) & 0xFFFFFFu) |
                                      (gfx::texture::get_pixel(before, x, 0) & 0xFF000000u);
    EXPECT_EQ(gfx::texture::get_pixel(after, x, 0), want) << x;
  }
  f.gpx_init();
  const int32_t n = f.gpx_create(8, 8);
  f.pattern_surface(n);
  const gfx::Texture g = f.surface(n);
  ASSERT_TRUE(f.gpx("Copy", {I(n), I(0), I(2), I(n), I(0), I(0), I(8), I(4)}));
  for (int32_t y = 2; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(gfx::texture::get_pixel(f.surface(n), x, y) & 0xFFFFFFu,
                gfx::texture::get_pixel(g, x, y - 2) & 0xFFFFFFu);
}

// A sprite drawn from itself gives what a draw from a copy of it gives, for
// source rectangles inside, across and wholly outside the picture, with the
// reads outside clamped to its edges.
TEST(GraphFrame, DrawsFromTheDestinationItselfMatchDrawsFromACopy) {
  const std::pair<std::string_view, std::vector<int32_t>> functions[] = {
      {"Copy", {}},
      {"CopyWithAlphaMap", {}},
      {"CopyBright", {99}},
      {"CopySprite", {1, 2, 3}},
      {"CopyAMap", {}},
      {"CopyGrayscale", {}},
      {"CopyUseAMapBorder", {100}},
      {"CopyWidthBlur", {2}},
      {"CopyHeightBlur", {2}},
      {"CopyAMapWidthBlur", {3}},
      {"CopyAMapHeightBlur", {1}},
      {"CopyReverseLR", {}},
      {"CopyReverseUD", {}},
      {"Blend", {100}},
      {"BlendAMap", {}},
      {"BlendUseAMapColor", {1, 2, 3, 90}},
      {"SubDA_DAxSA", {}},
      {"SaturDP_DPxSA", {}},
  };
  // dx, dy, sx, sy, w, h on 6 x 5 pictures.
  const std::array<int32_t, 6> rects[] = {{1, 1, 0, 0, 4, 3},  {0, 0, 2, 1, 5, 4},     {2, 1, -3, -2, 6, 5},
                                          {0, 0, 50, 1, 3, 2}, {0, 0, -40, -40, 3, 3}, {0, 0, 1, 30, 4, 2},
                                          {-2, -1, 3, 2, 9, 9}};
  for (const auto& [name, extra] : functions)
    for (const auto& r : rects) {
      SCOPED_TRACE(std::string(name) + " from " + std::to_string(r[2]) + "," + std::to_string(r[3]));
      GraphFixture f(8, 6);
      for (int32_t n : {1, 2, 3}) f.make_sprite(n, 6, 5);
      std::vector<HllValue> self = {I(1), I(r[0]), I(r[1]), I(1), I(r[2]), I(r[3]), I(r[4]), I(r[5])};
      std::vector<HllValue> other = {I(2), I(r[0]), I(r[1]), I(3), I(r[2]), I(r[3]), I(r[4]), I(r[5])};
      for (int32_t e : extra) {
        self.push_back(I(e));
        other.push_back(I(e));
      }
      ASSERT_TRUE(f.call_ref("VadeDorid", name, self));
      ASSERT_TRUE(f.call_ref("VadeDorid", name, other));
      ASSERT_EQ(f.sprite_texture(1).pixels, f.sprite_texture(2).pixels);
    }
}

// Sources are fetched, and made when absent, before the destination is looked
// at; a source that names nothing stops the call before the destination.
TEST(GraphFrame, SourcesComeBeforeTheDestination) {
  GraphFixture f(8, 4);
  ASSERT_TRUE(f.vade("CopyRotZoom", {I(-2), I(11), I(0), I(0), I(3), I(3), F(0.0f), F(1.0f)}));
  EXPECT_TRUE(f.has_sprite(11));
  // The front image first, then the back one.
  ASSERT_TRUE(f.vade("CopyRotateY", {I(12), I(13), I(-2), I(0), I(0), I(3), I(3), F(0.0f), F(1.0f)}));
  EXPECT_TRUE(f.has_sprite(13));
  EXPECT_FALSE(f.has_sprite(12));
  ASSERT_TRUE(f.vade("CopyRotateX", {I(14), I(-2), I(15), I(0), I(0), I(3), I(3), F(0.0f), F(1.0f)}));
  EXPECT_FALSE(f.has_sprite(15));
  EXPECT_FALSE(f.has_sprite(14));
  std::vector<HllValue> deformed = {I(-2), I(16)};
  for (int i = 0; i < 20; ++i) deformed.push_back(F(0.0f));
  ASSERT_TRUE(f.call_ref("VadeDorid", "DrawDeformedSpriteBilinear", deformed));
  EXPECT_TRUE(f.has_sprite(16));
  // The two blends that copy their source through the shared helper.
  ASSERT_TRUE(f.vade("BlendAMapColorAlpha", {I(9), I(0), I(0), I(-2), I(0), I(0), I(2), I(1), I(1), I(2), I(3), I(4)}));
  EXPECT_FALSE(f.has_sprite(9));
  ASSERT_TRUE(f.vade("BlendUseAMapColor", {I(-2), I(0), I(0), I(8), I(0), I(0), I(2), I(1), I(1), I(2), I(3), I(4)}));
  EXPECT_TRUE(f.has_sprite(8));
}

}  // namespace frame_test
}  // namespace graph_lib_test
