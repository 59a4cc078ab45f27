// Gpx2Plus surfaces (creation, numbering, loading, freeing, queries), the
// screen copy of surface 0, and timed transitions with a recording host.
#include <cmath>

#include "graph_fixture.h"
#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace graph_lib_test {
namespace gpx_screen_test {

// Calls library functions by name through GraphFixture and compares their answers with the state,
// read directly by unlocked() or under the lock by with(). Surface tests are long scripts: the
// numbers expected depend on the Create, Free and LoadCG calls before them in the same test, so an
// inserted call shifts what follows. Transition tests replace the fixture's host with one that
// inspects the state when the library yields, and EffectRun supplies their two pictures. The frame
// tests go below the library call, to effect_copy_frame, with a seeded generator of their own.
// int_of turns a failed call into a test failure and INT32_MIN, a value no test here expects.
int32_t int_of(const VmResult<HllRet>& r) {
  EXPECT_TRUE(r.has_value()) << show(r);
  return r ? std::get<ret::Int>(*r).value : INT32_MIN;
}

TEST(GpxSurfaces, InitCreateFreeAndTheirNumbers) {
  GraphFixture f(80, 60);
  // Before Init: Create on an empty table grows it and answers 0; Init drops it.
  EXPECT_EQ(f.gpx_create(4, 4), 0);
  // The weight read before Init differs from the one after it, so the 400 below is known to be set
  // by Init and not by the constructor.
  EXPECT_EQ(int_of(f.gpx("GetFontWeight")), 700);
  f.gpx_init();
  EXPECT_EQ(int_of(f.gpx("GetFontWeight")), 400);
  EXPECT_EQ(int_of(f.gpx("GetWidth", {I(0)})), 80);
  EXPECT_EQ(int_of(f.gpx("GetHeight", {I(0)})), 60);
  EXPECT_EQ(int_of(f.gpx("IsPixel", {I(0)})), 1);
  EXPECT_EQ(int_of(f.gpx("IsAlpha", {I(0)})), 1);
  // The far corner of the 80 x 60 surface, so both the size of the pixel store and its opaque
  // black fill are checked.
  EXPECT_EQ(gfx::texture::get_pixel(f.surface(0), 79, 59), rgba(0, 0, 0, 255));
  EXPECT_EQ(f.gpx_create(64, 32), 1);
  // A second Init keeps the surfaces and the weight set since.
  ASSERT_TRUE(f.gpx("SetFontWeight", {I(900)}));
  f.gpx_init();
  EXPECT_EQ(int_of(f.gpx("GetWidth", {I(1)})), 64);
  EXPECT_EQ(int_of(f.gpx("GetFontWeight")), 900);
  // Sizes below 1 and above the image limit (64 Mpx) answer -1 and make nothing.
  for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {8193, 8193}, {1 << 30, 1 << 30}, {INT32_MAX, INT32_MAX}}) {
    // 8193 x 8193 is 67,125,249 pixels, just over the limit of 67,108,864. 2^30 x 2^30 is 2^60,
    // which would wrap to 0 in a 32-bit product and pass as small, so the area has to be computed
    // wider.
    EXPECT_EQ(int_of(f.gpx("Create", {I(w), I(h), I(0)})), -1) << w << "x" << h;
    EXPECT_EQ(int_of(f.gpx("CreatePixelOnly", {I(w), I(h), I(0)})), -1) << w << "x" << h;
  }
  // A side past 16384 is a picture like another (a long scroll).
  EXPECT_EQ(f.gpx_create(2, 20000), 2);
  // The tall surface got number 2, right after 0 and 1, which shows that the refused sizes used up
  // no number. Freeing it makes 2 available to the loop below.
  ASSERT_TRUE(f.gpx("Free", {I(2)}));
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(f.gpx_create(2, 2), i);
  // Makes a hole between the live surfaces 2 and 4. A freed number answers width 0, and the next
  // Create takes the lowest free number, 3, before going on to 5.
  ASSERT_TRUE(f.gpx("Free", {I(3)}));
  EXPECT_EQ(int_of(f.gpx("GetWidth", {I(3)})), 0);
  EXPECT_EQ(f.gpx_create(2, 2), 3);
  // Surface 0 cannot be freed through Free, and negative or unused numbers are accepted without
  // effect; the calls succeed and the width of surface 0 stays 80.
  for (int32_t n : {0, -1, 200, INT32_MIN}) ASSERT_TRUE(f.gpx("Free", {I(n)}));
  EXPECT_EQ(int_of(f.gpx("GetWidth", {I(0)})), 80);
  // FreeAll spares surface 0 too. Number 2 is gone afterwards, and the next Create starts again at
  // 1.
  ASSERT_TRUE(f.gpx("FreeAll", {I(99)}));
  EXPECT_EQ(int_of(f.gpx("GetWidth", {I(0)})), 80);
  EXPECT_EQ(int_of(f.gpx("GetWidth", {I(2)})), 0);
  EXPECT_EQ(f.gpx_create(2, 2), 1);
  // Growth by 256 free entries when the table is full.
  for (int i = 2; i < 256; ++i) ASSERT_EQ(f.gpx_create(1, 1), i);
  EXPECT_EQ(f.state->unlocked().surfaces.gpx_size(), 256u);
  EXPECT_EQ(f.gpx_create(1, 1), 256);
  EXPECT_EQ(f.state->unlocked().surfaces.gpx_size(), 512u);
  // CreatePixelOnly: colour data but no alpha, still opaque black.
  const int32_t p = int_of(f.gpx("CreatePixelOnly", {I(8), I(8), I(0)}));
  EXPECT_EQ(int_of(f.gpx("IsPixel", {I(p)})), 1);
  EXPECT_EQ(int_of(f.gpx("IsAlpha", {I(p)})), 0);
  // The flag on the texture has to agree with what IsAlpha answers, since drawing code sees the
  // texture and not the library call.
  EXPECT_FALSE(f.surface(p).has_alpha);
  EXPECT_EQ(gfx::texture::get_pixel(f.surface(p), 3, 3), rgba(0, 0, 0, 255));
}

TEST(GpxSurfaces, GetPixselAnswersRgbWithoutAlpha) {
  GraphFixture f(8, 6);
  f.gpx_init();
  f.surface(0).pixels[0] = 18;
  f.surface(0).pixels[1] = 52;
  f.surface(0).pixels[2] = 86;
  f.surface(0).pixels[3] = 120;
  // Red goes in the highest byte here, the reverse of rgba(): 18 * 65536 + 52 * 256 + 86 =
  // 1193046. The alpha of 120 must not show up in the answer.
  EXPECT_EQ(int_of(f.gpx("GetPixsel", {I(0), I(0), I(0)})), 1193046);
  // x = 8 is the first column past an 8-wide surface. Outside positions and, two lines on, a
  // surface number that does not exist answer 0, which a caller cannot tell from a black pixel.
  EXPECT_EQ(int_of(f.gpx("GetPixsel", {I(0), I(8), I(0)})), 0);
  EXPECT_EQ(int_of(f.gpx("GetPixsel", {I(0), I(-1), I(0)})), 0);
  EXPECT_EQ(int_of(f.gpx("GetPixsel", {I(7), I(0), I(0)})), 0);
}

TEST(GpxSurfaces, LoadCgMakesASurfaceOfTheImage) {
  testing_support::TempDir dir;
  testing_support::GameFolderSpec spec;
  testing_support::AfaEntrySpec cg;
  // The digits in the entry's name are what LoadCG finds it by: this entry is loaded as number 1
  // below.
  cg.name = testing_support::bytes_of("cg1");
  cg.data = testing_support::qnt_file(32, 24, testing_support::rgba_pattern(32, 24, 5));
  spec.files = {{"GameCG.afa", testing_support::write_afa({cg})}};
  testing_support::write_game_folder(dir.path(), spec);
  auto m = assets::AssetManager::create(dir.path().string(), testing_support::bytes_of("Game.ain"),
                                        core::TextEncoding::ShiftJis);
  ASSERT_TRUE(m);
  GraphFixture f(8, 6);
  // The assets go into the state under its lock and must be there before the first LoadCG.
  f.with([&](hll::HllState& s) { s.assets = std::make_shared<const assets::AssetManager>(std::move(*m)); });
  f.gpx_init();
  // Zero, a negative number and a number with no picture fail alike. None of them takes a surface
  // number, as the successful load below still gets 1.
  EXPECT_EQ(int_of(f.gpx("LoadCG", {I(0)})), -1);
  EXPECT_EQ(int_of(f.gpx("LoadCG", {I(-3)})), -1);
  EXPECT_EQ(int_of(f.gpx("LoadCG", {I(77)})), -1);
  const int32_t n = int_of(f.gpx("LoadCG", {I(1)}));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(int_of(f.gpx("GetWidth", {I(n)})), 32);
  EXPECT_EQ(int_of(f.gpx("GetHeight", {I(n)})), 24);
  // The size is checked on the texture as well as through the library, so the two cannot drift
  // apart.
  EXPECT_EQ(f.surface(n).width, 32);
  EXPECT_EQ(f.surface(n).height, 24);
  EXPECT_EQ(f.state->unlocked().surfaces.gpx(n)->cg_number, 1);
  EXPECT_FALSE(f.state->unlocked().surfaces.gpx(n)->is_main);
  // An image the engine holds in memory is found before the archives, also
  // where the archives have none.
  f.with([](hll::HllState& s) {
    // Two pixels of four bytes each match the eight bytes given. The metrics say there is no alpha
    // although the bytes have a fourth channel, and IsAlpha must follow the metrics.
    cg::CgMetrics metrics;
    metrics.width = 2, metrics.height = 1, metrics.has_pixel = true, metrics.has_alpha = false;
    s.parts.cg_image_table[77] =
        std::make_shared<const cg::CgImage>(cg::CgImage::from(metrics, {1, 2, 3, 4, 5, 6, 7, 8}, cg::CgType::Qnt));
  });
  // The same number answered -1 earlier in this test, so a failed load must not be remembered.
  const int32_t held = int_of(f.gpx("LoadCG", {I(77)}));
  ASSERT_EQ(held, 2);
  EXPECT_EQ(int_of(f.gpx("GetWidth", {I(held)})), 2);
  EXPECT_EQ(int_of(f.gpx("GetHeight", {I(held)})), 1);
  EXPECT_EQ(int_of(f.gpx("IsAlpha", {I(held)})), 0);
  EXPECT_EQ(f.state->unlocked().surfaces.gpx(held)->cg_number, 77);
}

// A host that checks the state's lock is free whenever the library yields.
struct CheckingHost : RecordingHost {
  hll::StateHandle state;
  // Yields made while the calling thread held the state's lock. A counter lets the test check the
  // whole run with one comparison to 0.
  int held = 0;
  // The check comes before the recording, at the moment the library hands over control. The state
  // member must be set before the host is used, because it is dereferenced here.
  void peek() override {
    if (state->mutex().held_by_this_thread()) ++held;
    RecordingHost::peek();
  }
  void sleep(int32_t ms) override {
    if (state->mutex().held_by_this_thread()) ++held;
    RecordingHost::sleep(ms);
  }
};

// Two 20 x 20 surfaces of plain grey, level 200 to leave and level 40 to arrive at, on a screen of
// the same size. The setup calls run on the fixture's own host, so the events of this host begin
// with the transition itself.
struct EffectRun {
  GraphFixture f{20, 20};
  CheckingHost host;
  int32_t from = 0, to = 0;
  EffectRun() {
    host.state = f.state;
    f.gpx_init();
    from = f.gpx_create(20, 20);
    to = f.gpx_create(20, 20);
    for (auto [n, v] : {std::pair{from, uint8_t{200}}, {to, uint8_t{40}}}) {
      gfx::Texture& t = f.surface(n);
      // Steps over whole pixels and writes three of the four bytes; alpha stays as Create left it.
      for (std::size_t i = 0; i < t.pixels.size(); i += 4) t.pixels[i] = t.pixels[i + 1] = t.pixels[i + 2] = v;
    }
  }
  // The arguments are the effect, the corner on surface 0, the from-surface and its corner, the
  // to-surface and its corner, width, height and time. The call is made directly because the
  // fixture's gpx() would pass its own host.
  VmResult<HllRet> effect(std::vector<int32_t> a) {
    std::vector<HllValue> args;
    for (int32_t v : a) args.push_back(I(v));
    return testing_support::call_library(*f.machine, host, f.lib("Gpx2Plus"), "EffectCopy", args);
  }
  uint64_t frames() {
    return f.with([](hll::HllState& s) { return s.gfx->frame_count; });
  }
};

TEST(GpxTransitions, FramesFollowTheTimeWithTheLockFreeInEveryYield) {
  // Frames are drawn at 0, 16, 32 ms and so on while the clock is below the time: 40 gives three,
  // and so does 48, since 48 is not below 48. Zero and negative times give none, leaving the
  // closing frame alone.
  for (auto [time, loops] : {std::pair{0, 0}, {-5, 0}, {16, 1}, {40, 3}, {48, 3}}) {
    SCOPED_TRACE(time);
    EffectRun r;
    EXPECT_EQ(int_of(r.effect({1, 0, 0, r.from, 0, 0, r.to, 0, 0, 20, 20, time})), 1);
    std::vector<std::string> want;
    for (int i = 0; i < loops; ++i) want.insert(want.end(), {"peek", "sleep 16"});
    // The closing frame is followed by a peek but no sleep, so the call returns as soon as the
    // to-picture is up.
    want.push_back("peek");
    EXPECT_EQ(r.host.events, want);
    EXPECT_EQ(r.host.held, 0);
    // One frame per turn of the loop plus the closing one: a time of 40 shows four. Init and
    // Create, run in the setup, add nothing to the count.
    EXPECT_EQ(r.frames(), static_cast<uint64_t>(loops + 1));
    // The last frame is the to-picture, on the screen as well.
    EXPECT_EQ(gfx::texture::get_pixel(r.f.surface(0), 5, 5), rgba(40, 40, 40, 255));
    EXPECT_EQ(gfx::texture::get_pixel(r.f.sprite_texture(-1), 5, 5), rgba(40, 40, 40, 255));
  }
}

// A host that looks at surface 0 while the library sleeps between frames.
struct WatchingHost : RecordingHost {
  hll::StateHandle state;
  std::vector<uint32_t> seen;
  // Each timed frame is drawn before its sleep, so the pixel taken here belongs to the frame just
  // shown. Reading through with() takes the lock, which the library must have let go.
  void sleep(int32_t ms) override {
    seen.push_back(
        state->with([](hll::HllState& s) { return gfx::texture::get_pixel(s.surfaces.gpx(0)->texture, 5, 5); }));
    RecordingHost::sleep(ms);
  }
};

TEST(GpxTransitions, EachFrameDrawsItsProgress) {
  EffectRun r;
  WatchingHost host;
  host.state = r.f.state;
  // Kind 3 on part of the screen: the to-picture rising from black by t / time.
  std::vector<HllValue> args;
  for (int32_t v : {3, 1, 1, r.from, 0, 0, r.to, 0, 0, 10, 10, 40}) args.push_back(I(v));
  ASSERT_TRUE(testing_support::call_library(*r.f.machine, host, r.f.lib("Gpx2Plus"), "EffectCopy", args));
  const auto grey = [](uint32_t v) { return rgba(v, v, v, 255); };
  // Progress 0, 0.4, 0.8: rates 0, 102, 204 of the level 40.
  EXPECT_EQ(host.seen, (std::vector<uint32_t>{grey(0), grey(16), grey(32)}));
  EXPECT_EQ(gfx::texture::get_pixel(r.f.surface(0), 5, 5), grey(40));
}

TEST(GpxTransitions, EffectZeroCopiesAndMissingSurfacesAnswerZero) {
  EffectRun r;
  // Effect 0 ignores the time: 1000 ms are given, yet there is one peek and no sleep. The 5 x 5
  // copy covers 2 to 6 both ways, so (3, 3) is changed and (1, 1) keeps its black.
  EXPECT_EQ(int_of(r.effect({0, 2, 2, r.from, 0, 0, r.to, 0, 0, 5, 5, 1000})), 1);
  EXPECT_EQ(r.host.events, (std::vector<std::string>{"peek"}));
  EXPECT_EQ(gfx::texture::get_pixel(r.f.surface(0), 3, 3), rgba(40, 40, 40, 255));
  EXPECT_EQ(gfx::texture::get_pixel(r.f.surface(0), 1, 1), rgba(0, 0, 0, 255));
  r.host.events.clear();
  // A missing picture on either side ends the call before the first yield, which is why the events
  // were cleared above. A freed number counts as missing, just like one never made.
  EXPECT_EQ(int_of(r.effect({1, 0, 0, 99, 0, 0, r.to, 0, 0, 5, 5, 1000})), 0);
  EXPECT_EQ(int_of(r.effect({1, 0, 0, r.from, 0, 0, -1, 0, 0, 5, 5, 1000})), 0);
  ASSERT_TRUE(r.f.gpx("Free", {I(r.to)}));
  EXPECT_EQ(int_of(r.effect({1, 0, 0, r.from, 0, 0, r.to, 0, 0, 5, 5, 1000})), 0);
  EXPECT_TRUE(r.host.events.empty());
}

TEST(GpxTransitions, UnknownAndPartScreenEffectsWarnAndCrossFade) {
  for (int32_t effect : {61, -3}) {
    EffectRun r;
    testing_support::LogCapture log;
    EXPECT_EQ(int_of(r.effect({effect, 0, 0, r.from, 0, 0, r.to, 0, 0, 20, 20, 0})), 1);
    // The number logged is the one the script passed, and the call still answers 1 because a
    // cross-fade is drawn in its place.
    EXPECT_EQ(log.leveled_lines(), (std::vector<std::string>{"1 [HLL:Gpx2Plus] WARNING: Invalid or unknown effect: " +
                                                             std::to_string(effect)}));
  }
  EffectRun r;
  testing_support::LogCapture log;
  // Part screen, effect 6: warned and cross-faded; kind 27 and whole-screen 53 run quietly.
  EXPECT_EQ(int_of(r.effect({6, 1, 1, r.from, 0, 0, r.to, 0, 0, 10, 10, 32})), 1);
  EXPECT_EQ(int_of(r.effect({27, 1, 1, r.from, 0, 0, r.to, 0, 0, 10, 10, 32})), 1);
  EXPECT_EQ(int_of(r.effect({53, 0, 0, r.from, 0, 0, r.to, 0, 0, 20, 20, 32})), 1);
  EXPECT_EQ(log.leveled_lines(),
            (std::vector<std::string>{"1 [HLL:Gpx2Plus] WARNING: Unimplemented subrect effect: 6"}));
  // On part of the screen, kind 0 (effect 53) has no frame of its own; an
  // unknown number already became effect 1 and is not warned about twice.
  log.take();
  EXPECT_EQ(int_of(r.effect({53, 1, 1, r.from, 0, 0, r.to, 0, 0, 10, 10, 0})), 1);
  EXPECT_EQ(int_of(r.effect({61, 1, 1, r.from, 0, 0, r.to, 0, 0, 10, 10, 0})), 1);
  EXPECT_EQ(log.leveled_lines(), (std::vector<std::string>{
                                     "1 [HLL:Gpx2Plus] WARNING: Unimplemented subrect effect: 53",
                                     "1 [HLL:Gpx2Plus] WARNING: Invalid or unknown effect: 61",
                                 }));
  // Before any surface exists: 0, without yielding.
  GraphFixture empty(8, 8);
  std::vector<HllValue> args;
  for (int32_t v : {1, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 100}) args.push_back(I(v));
  EXPECT_EQ(int_of(empty.call_ref("Gpx2Plus", "EffectCopy", args)), 0);
  EXPECT_TRUE(empty.host.events.empty());
}

TEST(GpxTransitions, PartScreenFramesByKind) {
  using libs::graph_lib::effect_copy_frame;
  using libs::graph_lib::GpxEffectFrame;
  const gfx::Texture from = gfx::texture::new_filled(4, 4, rgba(200, 100, 50, 255));
  const gfx::Texture to = gfx::texture::new_filled(4, 4, rgba(20, 40, 60, 255));
  core::Mt19937 rng(5489);
  const auto frame = [&](int32_t effect, float p) {
    // A new destination for each call, so no frame builds on an earlier one. Its alpha of 77
    // appears in the expected values because a part-screen frame writes colour and leaves alpha
    // alone.
    gfx::Texture dest = gfx::texture::new_filled(4, 4, rgba(1, 2, 3, 77));
    effect_copy_frame(GpxEffectFrame{effect, 0, 0, 0, 0, 0, 0, 4, 4}, dest, from, to, rng, p);
    return gfx::texture::get_pixel(dest, 1, 1);
  };
  EXPECT_EQ(frame(2, 1.0f), rgba(0, 0, 0, 77));
  EXPECT_EQ(frame(3, 1.0f), rgba(20, 40, 60, 77));
  EXPECT_EQ(frame(3, 0.0f), rgba(0, 0, 0, 77));
  EXPECT_EQ(frame(4, 1.0f), rgba(255, 255, 255, 77));
  EXPECT_EQ(frame(5, 1.0f), rgba(20, 40, 60, 77));
  EXPECT_EQ(frame(1, 1.0f), rgba(20, 40, 60, 77));
  EXPECT_EQ(frame(1, 0.0f), rgba(200, 100, 50, 77));
  // On part of the screen 53 falls back to the cross-fade, so at progress 0 it shows the
  // from-picture.
  EXPECT_EQ(frame(53, 0.0f), rgba(200, 100, 50, 77));
  // The shake's range is a tenth of the side, and 4 / 10 is 0, so this picture does not move.
  EXPECT_EQ(frame(27, 1.0f), rgba(20, 40, 60, 77));
  // NaN progress: up = down = 0.
  EXPECT_EQ(frame(1, std::nanf("")), rgba(200, 100, 50, 77));
  EXPECT_EQ(frame(2, std::nanf("")), rgba(0, 0, 0, 77));
  // A 9-wide shake takes no numbers; a 100 x 100 one two a frame, v in -5..4.
  core::Mt19937 fresh(5489), probe(5489);
  gfx::Texture big = gfx::texture::new_filled(100, 100, 0);
  const gfx::Texture big_to = gfx::texture::new_filled(100, 100, rgba(9, 9, 9, 255));
  effect_copy_frame(GpxEffectFrame{27, 0, 0, 0, 0, 0, 0, 9, 100}, big, big_to, big_to, fresh, 0.5f);
  EXPECT_EQ(fresh.next_u32(), probe.next_u32());
  core::Mt19937 a(5489), b(5489);
  for (int i = 0; i < 20; ++i) {
    // The range is 100 / 10 = 10 values moved down by 100 / 20 = 5, so a remainder of 0 gives -5
    // and 9 gives 4. The top bit is masked off before the remainder is taken.
    const uint32_t t = (b.next_u32() & 0x7fffffffu) % 10;
    // The second number is the vertical offset, not needed here, but it must be drawn to keep both
    // generators in step.
    b.next_u32();
    const int32_t v = static_cast<int32_t>(t) - 5;
    ASSERT_GE(v, -5);
    ASSERT_LE(v, 4);
    gfx::Texture dest = gfx::texture::new_filled(100, 100, 0);
    effect_copy_frame(GpxEffectFrame{27, 0, 0, 0, 0, 0, 0, 100, 100}, dest, big_to, big_to, a, 0.25f);
    // The uncovered strip keeps what the surface showed: column 0 when v > 0.
    EXPECT_EQ(gfx::texture::get_pixel(dest, 0, 50) == 0, v > 0) << v;
  }
  EXPECT_EQ(a.next_u32(), b.next_u32());
}

// The shake shifts the rectangle by the two numbers it draws: dest and the
// to-picture's corner move apart by the offsets, the size shrinks by them,
// and the strip left over keeps what surface 0 showed.
TEST(GpxTransitions, TheShakeShiftsByItsDrawnOffsets) {
  using libs::graph_lib::effect_copy_frame;
  using libs::graph_lib::GpxEffectFrame;
  gfx::Texture to = gfx::texture::new_filled(60, 50, 0);
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      // Each pixel holds its own position, x in red and y in green, so a copied pixel tells where
      // it was taken from. Both sides are below 256, so no position wraps.
      uint8_t* p = to.row(y) + x * 4;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 7;
      p[3] = 255;
    }
  core::Mt19937 rng(5489), probe(5489);
  // The four corner values differ, so mixing up the axes or the two corners cannot pass by chance.
  // The sides give v from -2 to 1 and w from -1 to 1.
  constexpr int32_t W = 40, H = 30, dx0 = 5, dy0 = 6, tx0 = 8, ty0 = 9;
  for (int frame = 0; frame < 10; ++frame) {
    const auto below = [&](int32_t n) { return int32_t((probe.next_u32() & 0x7fffffffu) % uint32_t(n)); };
    // v must be drawn before w, in the library's order, or the two offsets would be swapped.
    const int32_t v = below(W / 10) - W / 20;
    const int32_t w = below(H / 10) - H / 20;
    // A positive offset moves the destination, a negative one the source. v = 1 gives dx 6, tx 8
    // and 39 columns; v = -2 gives dx 5, tx 10 and 38, so the copy never leaves the W-wide
    // rectangle on either side.
    const int32_t dx = dx0 + std::max(v, 0), tx = tx0 + std::max(-v, 0), cw = W - std::abs(v);
    const int32_t dy = dy0 + std::max(w, 0), ty = ty0 + std::max(-w, 0), ch = H - std::abs(w);
    gfx::Texture dest = gfx::texture::new_filled(60, 50, rgba(1, 2, 3, 44));
    effect_copy_frame(GpxEffectFrame{27, dx0, dy0, 0, 0, tx0, ty0, W, H}, dest, to, to, rng, 0.5f);
    for (int32_t y = 0; y < 50; ++y)
      for (int32_t x = 0; x < 60; ++x) {
        const bool in = x >= dx && x < dx + cw && y >= dy && y < dy + ch;
        // With v = 1 the pixel at x = 6 must have red 8, the source column it came from. Outside
        // the moved rectangle the filler colour survives, and the alpha is 44 everywhere.
        ASSERT_EQ(gfx::texture::get_pixel(dest, x, y), in ? rgba(x - dx + tx, y - dy + ty, 7, 44) : rgba(1, 2, 3, 44))
            << frame << ": " << x << "," << y << " by " << v << "," << w;
      }
  }
}

TEST(GpxTransitions, TwoRunsShakeAlike) {
  std::vector<std::vector<uint8_t>> runs;
  for (int run = 0; run < 2; ++run) {
    EffectRun r;
    std::vector<uint8_t> all;
    for (int call = 0; call < 3; ++call) {
      EXPECT_EQ(int_of(r.effect({27, 1, 1, r.from, 0, 0, r.to, 0, 0, 18, 18, 48})), 1);
      // Surface 0 is kept after each call and not just at the end, 1600 bytes at a time, so a
      // difference that a later call would paint over still counts.
      all.insert(all.end(), r.f.surface(0).pixels.begin(), r.f.surface(0).pixels.end());
    }
    runs.push_back(all);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

TEST(GpxTransitions, UpdateShowsSurfaceZeroOnlyWhenItExists) {
  GraphFixture f(8, 6);
  // A mark on the screen itself. With no surface 0, Update must leave it alone and count no frame,
  // though it still yields once.
  f.with([](hll::HllState& s) { s.gfx->screen.pixels[0] = 77; });
  ASSERT_TRUE(f.gpx("Update", {I(5)}));
  EXPECT_EQ(f.sprite_texture(-1).pixels[0], 77);
  EXPECT_EQ(f.with([](hll::HllState& s) { return s.gfx->frame_count; }), 0u);
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"peek"}));
  f.gpx_init();
  f.surface(0).pixels[0] = 5;
  // Alpha 0 in the surface must reach the screen as 255: the copy carries the colour over and
  // makes the pixel opaque.
  f.surface(0).pixels[3] = 0;
  ASSERT_TRUE(f.gpx("Update"));
  EXPECT_EQ(gfx::texture::get_pixel(f.sprite_texture(-1), 0, 0), rgba(5, 0, 0, 255));
  EXPECT_EQ(f.with([](hll::HllState& s) { return s.gfx->frame_count; }), 1u);
  // A surface 0 made by Create before any Init is shown too, over the
  // background colour where it does not reach.
  GraphFixture g(8, 6);
  EXPECT_EQ(g.gpx_create(4, 4), 0);
  EXPECT_FALSE(g.state->unlocked().surfaces.gpx(0)->is_main);
  g.surface(0).pixels[0] = 99;
  g.with([](hll::HllState& s) {
    s.gfx->background = rgba(10, 20, 30, 255);
    // Byte 28 is the red of pixel (7, 0), beyond the 4 x 4 surface. This stale value has to give
    // way to the background, so the screen is cleared before the copy.
    s.gfx->screen.pixels[4 * 7] = 77;
  });
  ASSERT_TRUE(g.gpx("Update"));
  EXPECT_EQ(gfx::texture::get_pixel(g.sprite_texture(-1), 0, 0), rgba(99, 0, 0, 255));
  EXPECT_EQ(gfx::texture::get_pixel(g.sprite_texture(-1), 7, 0), rgba(10, 20, 30, 255));
  // Below the surface rather than beside it, so the uncovered area is checked in both directions.
  EXPECT_EQ(gfx::texture::get_pixel(g.sprite_texture(-1), 3, 5), rgba(10, 20, 30, 255));
  // The first Init replaces it with the screen-sized main surface.
  g.gpx_init();
  EXPECT_EQ(int_of(g.gpx("GetWidth", {I(0)})), 8);
  EXPECT_TRUE(g.state->unlocked().surfaces.gpx(0)->is_main);
}

}  // namespace gpx_screen_test
}  // namespace graph_lib_test
