// Numbers no game passes: 2^31 sizes and radii, NaN, infinite and huge
// floats, 20-digit tags, ten megabytes of message text, a transition of 2^31
// milliseconds. Each call ends, draws only inside its destination and
// allocates nothing near the sizes it is given.
#include <cmath>
#include <limits>

#include "graph_fixture.h"
#include "testing/log_capture.h"

namespace graph_lib_test {
namespace hostile_test {

// Passes limit values to the drawing and message functions and checks what can be checked without
// a right picture to compare with: the calls succeed, textures keep their byte size, the log stays
// short and the message store stays bounded. Each test builds its own fixture, and drawing calls
// within a test pile up on the same sprites. The last test leaves a transition by an exception and
// checks the lock and the state afterwards.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(GraphHostile, HugeRectanglesAndRadiiStayInsideTheTextures) {
  GraphFixture f(16, 8);
  f.make_sprite(1, 16, 8);
  f.make_sprite(2, 16, 8);
  // Destination and corner, source and corner, then the size. The first row is too large only in
  // its size; the others put the two corners at opposite limits, where kMin - kMax or kMax + kMax
  // does not fit 32 bits.
  const std::vector<std::vector<HllValue>> copies = {
      {I(1), I(0), I(0), I(2), I(0), I(0), I(kMax), I(kMax)},
      {I(1), I(kMin), I(kMin), I(2), I(kMax), I(kMin), I(kMax), I(kMax)},
      {I(1), I(kMax), I(kMax), I(2), I(kMin), I(kMin), I(kMax), I(kMax)},
  };
  for (const auto& base : copies) {
    for (std::string_view name : {"Copy", "CopyReverseLR", "CopyReverseUD", "BlendAMap", "CopyAMapMax"}) {
      // call_ref takes its arguments by non-const reference, so each call gets its own copy and
      // the base row stays as written for the next name.
      auto args = base;
      ASSERT_TRUE(f.call_ref("VadeDorid", name, args)) << name;
    }
    for (std::string_view name : {"CopyWidthBlur", "CopyHeightBlur", "CopyAMapWidthBlur", "CopyAMapHeightBlur"})
      for (int32_t radius : {kMax, kMin, 1279}) {
        auto args = base;
        // The blurs take the radius as a ninth argument. Even 1279 is far beyond the 16-pixel
        // sprite, and kMin tests a negative radius, which has no positive counterpart in 32 bits.
        args.push_back(I(radius));
        ASSERT_TRUE(f.call_ref("VadeDorid", name, args)) << name << " " << radius;
      }
  }
  for (std::string_view name : {"CopyStretch", "CopyStretchBlendAMap", "CopyStretchWithAlphaMap"}) {
    // One source pixel stretched over kMax x kMax: the work has to follow the clipped destination,
    // not the size asked for. The next call adds a negative source width.
    ASSERT_TRUE(f.vade(name, {I(1), I(0), I(0), I(kMax), I(kMax), I(2), I(0), I(0), I(1), I(1)}));
    ASSERT_TRUE(f.vade(name, {I(1), I(kMin), I(kMin), I(kMax), I(kMax), I(2), I(kMax), I(kMin), I(kMin), I(kMax)}));
  }
  ASSERT_TRUE(f.vade("Fill", {I(1), I(kMin), I(kMin), I(kMax), I(kMax), I(1), I(2), I(3)}));
  ASSERT_TRUE(f.vade("FillAMapGradationUD", {I(1), I(0), I(kMin), I(kMax), I(kMax), I(0), I(255)}));
  // From kMin to kMax is a span of 4,294,967,295, more than a signed 32-bit difference can hold.
  ASSERT_TRUE(f.vade("DrawLine", {I(1), I(kMin), I(kMin), I(kMax), I(kMax), I(1), I(2), I(3)}));
  ASSERT_TRUE(f.vade("DrawLineToAMap", {I(1), I(kMax), I(kMin), I(kMin), I(kMax), I(9)}));
  EXPECT_EQ(f.sprite_texture(1).pixels.size(), 16u * 8u * 4u);
  f.gpx_init();
  // Surface 0 is both source and destination here, with a negative source width as well.
  ASSERT_TRUE(f.gpx("CopyStretchReduceAMap", {I(0), I(0), I(0), I(kMax), I(kMax), I(0), I(0), I(0), I(kMin), I(kMax)}));
  ASSERT_TRUE(f.gpx("FillAlphaColor", {I(0), I(kMin), I(0), I(kMax), I(kMax), I(1), I(2), I(3), I(4)}));
}

TEST(GraphHostile, SpritesAndSurfacesOverTheTextureLimitStayEmpty) {
  GraphFixture f(16, 8);
  testing_support::LogCapture log;
  f.with([](hll::HllState& s) {
    gfx::Sprite& sp = gfx::scene::get_or_create_sprite(s.gfx->sprites, 4);
    // The size is set on the sprite directly, with no texture made, so the limit is met when a
    // drawing call first needs the pixels.
    sp.width = kMax;
    sp.height = kMax;
  });
  ASSERT_TRUE(f.vade("Fill", {I(4), I(0), I(0), I(10), I(10), I(1), I(2), I(3)}));
  ASSERT_TRUE(f.vade("Copy", {I(-1), I(0), I(0), I(4), I(0), I(0), I(10), I(10)}));
  EXPECT_TRUE(f.sprite_texture(4).pixels.empty());
  // Fill, Copy and the read above all meet the oversized sprite, but it is reported once, so a
  // script drawing every frame does not flood the log.
  EXPECT_EQ(log.lines().size(), 1u);
  f.gpx_init();
  EXPECT_EQ(show(f.gpx("Create", {I(kMax), I(kMax), I(0)})), "Int(-1)");
}

TEST(GraphHostile, NanInfiniteAndHugeFloatsDrawInsideTheDestination) {
  GraphFixture f(16, 8);
  f.make_sprite(2, 16, 8);
  // Beyond NaN and the infinities, 3e38 overflows a float when doubled, and 1e-30 becomes 1e30
  // when divided into 1, far outside the integer range.
  const std::vector<float> bad = {kNan, kInf, -kInf, 1e30f, -1e30f, 3e38f, 1e-30f};
  for (float v : bad) {
    SCOPED_TRACE(v);
    // Made anew for each value so that every round starts from the same bytes. At 12 x 6 it is
    // smaller than the 16 x 8 rectangle drawn below, so clipping is needed even with ordinary
    // numbers.
    f.make_sprite(1, 12, 6);
    for (std::string_view name : {"CopyRotZoom", "CopyRotZoomAMap", "CopyRotZoomUseAMap"}) {
      // The bad value stands first as the angle, then as the zoom, then as both on a rectangle at
      // the integer limits, so that one bad argument cannot hide how the other is handled.
      ASSERT_TRUE(f.vade(name, {I(1), I(2), I(0), I(0), I(16), I(8), F(v), F(1.0f)}));
      ASSERT_TRUE(f.vade(name, {I(1), I(2), I(0), I(0), I(16), I(8), F(30.0f), F(v)}));
      ASSERT_TRUE(f.vade(name, {I(1), I(2), I(kMin), I(kMax), I(kMax), I(kMax), F(v), F(v)}));
    }
    for (std::string_view name : {"CopyRotateX", "CopyRotateY", "CopyRotateXUseAMap", "CopyRotateYUseAMap"}) {
      ASSERT_TRUE(f.vade(name, {I(1), I(2), I(2), I(0), I(0), I(16), I(8), F(v), F(1.0f)}));
      ASSERT_TRUE(f.vade(name, {I(1), I(2), I(2), I(0), I(0), I(16), I(8), F(45.0f), F(v)}));
    }
    ASSERT_TRUE(f.vade("CopyRotZoom2Bilinear", {I(1), F(v), F(v), I(2), F(v), F(0.0f), F(v), F(v)}));
    ASSERT_TRUE(f.vade("CopyRotZoom2Bilinear", {I(1), F(3.0f), F(2.0f), I(2), F(0.0f), F(0.0f), F(10.0f), F(v)}));
    std::vector<HllValue> deformed = {I(1), I(2)};
    // Four groups of five floats after the two sprite numbers, 22 arguments in all. The first
    // float is bad in groups 1 and 3, the second in groups 2 and 3, so good and bad values meet in
    // one shape.
    for (int k = 0; k < 4; ++k)
      deformed.insert(deformed.end(), {F(k % 2 ? v : 0.0f), F(k / 2 ? -v : 0.0f), F(v), F(v), F(-v)});
    ASSERT_TRUE(f.call_ref("VadeDorid", "DrawDeformedSpriteBilinear", deformed));
    EXPECT_EQ(f.sprite_texture(1).pixels.size(), 12u * 6u * 4u);
  }
}

TEST(GraphHostile, MessageBufferIsBoundedAndTagsSaturate) {
  GraphFixture f(32, 16);
  f.use_fonts();
  f.gpx_init();
  testing_support::LogCapture log;
  const std::string mb(1 << 20, 'a');
  // The first text fills the buffer to its limit of 2^20 bytes. The other nine add nothing, and
  // together they log one line.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(f.gpx("MsgAddText", {S(mb)}));
  EXPECT_EQ(f.state->unlocked().gpx_message.size(), std::size_t{1} << 20);
  EXPECT_EQ(log.lines().size(), 1u);
  ASSERT_TRUE(f.gpx("MsgClearText"));
  // Twenty nines are more than even an unsigned 64-bit integer holds, so the parser has to stop at
  // a limit instead of wrapping. Sizes, spacings, colours and fonts each get such a number, some
  // of them negative.
  const std::string tags =
      "<S99999999999999999999>a<SPH99999999999999999999>b<R><SPH-2147483648><R><S-99999999999999999999>c"
      "<C99999999999999999999,-99999999999999999999,1>d<SPW2147483647>ee<F99999999999999999999>f<R><R><R>"
      "<S2147483647>g<R>h<KC1,2,3><K>i</K></S></F>";
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(f.gpx("MsgAddText", {S(tags)}));
  ASSERT_TRUE(f.gpx("MsgDraw", {I(0), I(kMax), I(kMax)}));
  ASSERT_TRUE(f.gpx("MsgDraw", {I(0), I(kMin), I(kMin)}));
  ASSERT_TRUE(f.gpx("MsgDraw", {I(0), I(0), I(0)}));
  EXPECT_EQ(f.surface(0).pixels.size(), 32u * 16u * 4u);
}

// The host's gate: a stop arrives as an exception out of a wait.
struct StopAfter : RecordingHost {
  hll::StateHandle state;
  int sleeps_left = 3;
  struct Stop {};
  // The sleep is recorded before the throw, so the third one still moves the clock: 3 x 16 = 48
  // ms.
  void sleep(int32_t ms) override {
    RecordingHost::sleep(ms);
    if (--sleeps_left == 0) throw Stop{};
  }
};

TEST(GraphHostile, AHugeTransitionTimeCanBeStoppedAtAnyFrame) {
  GraphFixture f(16, 16);
  f.gpx_init();
  const int32_t a = f.gpx_create(16, 16);
  StopAfter host;
  host.state = f.state;
  // kMax milliseconds is almost 25 days, so the call can end here only through the exception. The
  // same surface serves as both pictures.
  std::vector<HllValue> args = {I(27), I(1), I(1), I(a), I(0), I(0), I(a), I(0), I(0), I(12), I(12), I(kMax)};
  EXPECT_THROW(testing_support::call_library(*f.machine, host, f.lib("Gpx2Plus"), "EffectCopy", args), StopAfter::Stop);
  EXPECT_EQ(host.clock_ms, 48u);
  // The exception left through the library's own frames, so the lock must have been released on
  // the way out; otherwise later calls on this state could not rely on it.
  EXPECT_FALSE(f.state->mutex().held_by_this_thread());
  // The state is usable afterwards.
  EXPECT_EQ(show(f.gpx("GetWidth", {I(a)})), "Int(16)");
}

}  // namespace hostile_test
}  // namespace graph_lib_test
