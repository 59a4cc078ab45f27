// Motions: curve names and curves, values over time, vibration offsets, the
// clock's states and the application of queued motions to parts and screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/motion.h"

namespace motion_test {

using namespace parts;

TEST(Easing, NamesFoldCaseBlanksHyphensAndUnderscores) {
  // Spaces, tabs, carriage returns and form feeds drop out anywhere, but a vertical tab does not,
  // so "in\vout" is unknown. Ideographic spaces go at the ends and not in the middle. Unknown
  // names fall back to Linear, and word order matters: "easesinein" is known, "easeinsine" is not.
  // The accented name is split into two literals because the "a" after \x89 would otherwise be
  // read as another hex digit.
  struct Row {
    std::string_view name;
    EasingCurve curve;
  } rows[] = {
      {"Ease-In", EasingCurve::QuadIn},
      {"  ease_in  ", EasingCurve::QuadIn},
      {"EASE IN", EasingCurve::QuadIn},
      {"easein", EasingCurve::QuadIn},
      {"acc", EasingCurve::QuadIn},
      {"dec", EasingCurve::QuadOut},
      {"sin", EasingCurve::SineOut},
      {"ease\rin\f", EasingCurve::QuadIn},
      {"Linear", EasingCurve::Linear},
      {"None", EasingCurve::Linear},
      {"", EasingCurve::Linear},
      {"   ", EasingCurve::Linear},
      {"bounce", EasingCurve::Linear},
      {"Sine-Out", EasingCurve::SineOut},
      {"Sine-In", EasingCurve::SineIn},
      {"cos", EasingCurve::SineIn},
      {"cosine", EasingCurve::SineIn},
      {"easeinsine", EasingCurve::Linear},
      {"easesinein", EasingCurve::SineIn},
      {"easesineout", EasingCurve::SineOut},
      {"Decelerate", EasingCurve::QuadOut},
      {"in\tout", EasingCurve::QuadInOut},
      {"ease-in-out-quad", EasingCurve::QuadInOut},
      {"Cubic_In", EasingCurve::CubicIn},
      {"easeOutCubic", EasingCurve::CubicOut},
      {"cubic in out", EasingCurve::CubicInOut},
      {"SMOOTH", EasingCurve::Smoothstep},
      {"sigmoid", EasingCurve::Smoothstep},
      {"smooth\xe3\x80\x80step", EasingCurve::Linear},
      {"\xe3\x80\x80smoothstep\xe3\x80\x80", EasingCurve::Smoothstep},  // ideographic spaces trimmed at the ends
      {"in\vout", EasingCurve::Linear},
      {"\xc3\x89"
       "asein",
       EasingCurve::Linear},
  };
  for (const Row& r : rows) EXPECT_EQ(easing_curve_from_name(r.name), r.curve) << "'" << r.name << "'";
}

// The curves in double precision, as written.
double curve_reference(int c, double p) {
  // The case numbers must follow the order of EasingCurve, since the test below casts the same
  // index to the enum.
  switch (c) {
    case 0: return p;
    case 1: return p * p;
    case 2: return 1 - (1 - p) * (1 - p);
    case 3: return p < 0.5 ? p * 2 * p : 1 - 0.5 * (2 - 2 * p) * (2 - 2 * p);
    case 4: return p * p * p;
    case 5: return 1 - std::pow(1 - p, 3);
    case 6: return p < 0.5 ? 4 * p * p * p : 1 - 0.5 * std::pow(2 - 2 * p, 3);
    case 7: return std::sin(p * std::numbers::pi / 2);
    case 8: return 1 - std::cos(p * std::numbers::pi / 2);
    case 9: return p * p * (3 - 2 * p);
  }
  // An index without a formula yields NaN, and every comparison with NaN is false, so a curve
  // added to the enum without a reference here fails the test instead of passing unnoticed.
  return NAN;
}

TEST(Easing, TenCurvesAgreeWithDoublePrecisionWithinOneUlp) {
  for (int c = 0; c < kEasingCurveCount; ++c)
    for (float p : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
      const float got = ease(static_cast<EasingCurve>(c), p);
      const float want = static_cast<float>(curve_reference(c, p));
      // A curve written as 1 - x is held to one ulp of x: x is the value that
      // single precision rounds, and the subtraction itself is exact.
      const bool one_minus = c == 2 || c == 3 || c == 5 || c == 6 || c == 8;
      // For example, curve 8 at 0.25 is about 0.076, computed as 1 minus about 0.924. The rounding
      // error is that of 0.924, so the tolerance is taken from the larger of the two values; one
      // ulp of 0.076 would be too strict.
      const float scale = one_minus ? std::max(std::fabs(want), std::fabs(1.0f - want)) : std::fabs(want);
      const float ulp = std::nextafter(scale, INFINITY) - scale;
      // Where the expected value and the scale are 0, the tolerance is the smallest denormal, so
      // the result has to be practically zero.
      EXPECT_LE(std::fabs(got - want), std::max(ulp, std::numeric_limits<float>::denorm_min()))
          << "curve " << c << " at " << p << ": " << got << " vs " << want;
    }
  // The ends hold exactly for the curves a motion relies on.
  EXPECT_EQ(ease(EasingCurve::SineOut, 1.0f), 1.0f);
  EXPECT_EQ(ease(EasingCurve::Smoothstep, 0.5f), 0.5f);
}

// The kind keeps its default. The value functions are called without setting one, while tests that
// go through apply_motion() must set it themselves.
Motion motion(MotionValue from, MotionValue to, int32_t b, int32_t e, EasingCurve c = EasingCurve::Linear) {
  Motion m;
  m.begin_value = from;
  m.end_value = to;
  m.begin_time = b;
  m.end_time = e;
  m.curve = c;
  return m;
}

TEST(MotionValues, IntegersFloatsPointsAndColoursBetweenTheirEnds) {
  using V = MotionValue;
  // Time 700 is halfway through 500 to 900, and 127.5 truncates to 127. Before the span the begin
  // value holds, after it the end value.
  const Motion ints = motion(V::of_int(0), V::of_int(255), 500, 900);
  EXPECT_EQ(motion_int_at(ints, 0), 0);
  EXPECT_EQ(motion_int_at(ints, 700), 127);
  EXPECT_EQ(motion_int_at(ints, 5000), 255);
  // The difference and the sum wrap in 32 bits.
  const Motion wide = motion(V::of_int(2147483000), V::of_int(-2147483000), 0, 2);
  // The difference of -4294966000 wraps to 1296. Half of it, 648, added to 2147483000 gives
  // 2147483648, which wraps to INT32_MIN.
  EXPECT_EQ(motion_int_at(wide, 1), INT32_MIN) << "1296 / 2 past 2147483000";
  // The progress is a single-precision quotient: 1/3 as a float times 300 is
  // 100 (99 in double precision); a span wider than 32 bits is still halved.
  EXPECT_EQ(motion_int_at(motion(V::of_int(0), V::of_int(300), 0, 3), 1), 100);
  EXPECT_EQ(motion_int_at(motion(V::of_int(0), V::of_int(1000), INT32_MIN, INT32_MAX), 0), 500);
  // A float value truncates toward zero and saturates; NaN reads as 0.
  EXPECT_EQ(motion_int_at(motion(V::of_float(-1.9f), V::of_float(3e9f), 0, 10), 0), -1);
  EXPECT_EQ(motion_int_at(motion(V::of_float(-1.9f), V::of_float(3e9f), 0, 10), 10), INT32_MAX);
  EXPECT_EQ(motion_int_at(motion(V::of_float(NAN), V::of_int(0), 0, 10), 0), 0);
  // The two ends may be of different types. Progress 0.5 is squared to 0.25 by the curve, and 2 +
  // 2 x 0.25 = 2.5.
  EXPECT_FLOAT_EQ(motion_float_at(motion(V::of_int(2), V::of_float(4), 0, 4, EasingCurve::QuadIn), 2), 2.5f);
  // An integer stands for all three channels, and a point supplies red and green with blue 0. So
  // the ends are (100, 100, 100) and (300, -20, 0), with (200, 40, 50) halfway. The ends are not
  // clamped before blending: clamping 300 to 255 first would give a red of 177.
  const Motion colour = motion(V::of_int(100), V::of_point(300, -20), 0, 10);
  const Color c = motion_color_at(colour, 5);
  EXPECT_EQ(c.packed(), (Color{200, 40, 50, 255}.packed()));
  EXPECT_EQ(motion_color_at(motion(V::of_rgb(1, 2, 3), V::of_int(0), 0, 1), 0).packed(),
            (Color{1, 2, 3, 255}.packed()));
  EXPECT_EQ(motion_point_at(motion(V::of_point(0, 0), V::of_point(100, 50), 0, 1000), 500), (std::pair{50, 25}));
  // Read as a point, a plain number gives x, truncated from 9.5 to 9, and y is 0.
  EXPECT_EQ(motion_point_at(motion(V::of_int(7), V::of_float(9.5f), 0, 10), 10), (std::pair{9, 0}));
  // A motion whose span is empty jumps from its begin value to its end value.
  EXPECT_EQ(motion_int_at(motion(V::of_int(1), V::of_int(2), 5, 5), 5), 1);
  // The begin value still holds at the shared time 5 itself; the jump comes one tick later. No
  // division by the zero span may show through.
  EXPECT_EQ(motion_int_at(motion(V::of_int(1), V::of_int(2), 5, 5), 6), 2);
}

TEST(MotionValues, VibrationOffsetsStayInTheirRangeAndNarrowToNothing) {
  using V = MotionValue;
  core::Mt19937 random(kVibrationSeed);
  // For a vibration the begin value is the width and height of the shaking and the end value is
  // the position it shakes around. An offset is a random number modulo the size, minus half the
  // size: width 10 gives -5 to 4, height 7 gives -3 to 3.
  const Motion m = motion(V::of_point(10, 7), V::of_point(100, 200), 0, 1000);
  for (int i = 0; i < 200; ++i) {
    const auto [x, y] = vibration_at(m, 0, random);
    ASSERT_GE(x - 100, -5);
    ASSERT_LE(x - 100, 4);
    ASSERT_GE(y - 200, -3);
    ASSERT_LE(y - 200, 3);
  }
  // Halfway the amplitude is 5 by 3: offsets in [-2, 2] and [-1, 1].
  for (int i = 0; i < 200; ++i) {
    // The size shrinks linearly and truncates: 10 becomes 5, and 7 becomes 3.5 and then 3.
    const auto [x, y] = vibration_at(m, 500, random);
    ASSERT_GE(x - 100, -2);
    ASSERT_LE(x - 100, 2);
    ASSERT_GE(y - 200, -1);
    ASSERT_LE(y - 200, 1);
  }
  // Offsets are the generator's numbers, x before y.
  core::Mt19937 copy = random;
  // The copy was taken just before this call, so it produces the same numbers the call consumes.
  const auto [x, y] = vibration_at(m, 0, random);
  const int32_t want_x = static_cast<int32_t>(copy.next_u32() % 10) - 5;
  const int32_t want_y = static_cast<int32_t>(copy.next_u32() % 7) - 3;
  EXPECT_EQ(std::pair(x, y), std::pair(100 + want_x, 200 + want_y));
  // Width 1 is always 0; width 0 (and an integer begin value's height) draws nothing.
  struct Row {
    // The number of draws matters because the generator is shared state: one draw too many shifts
    // every later offset. Sizes of 9 at time 999 have shrunk to 0.009, which truncates to 0, so
    // nothing is drawn. Times 1000 and -1 lie outside the active span.
    MotionValue amplitude;
    int32_t t;
    int draws;
  } rows[] = {{V::of_point(1, 0), 0, 1},   {V::of_point(0, 0), 0, 0},    {V::of_int(5), 0, 1},
              {V::of_point(9, 9), 999, 0}, {V::of_point(9, 9), 1000, 0}, {V::of_point(9, 9), -1, 0}};
  for (const Row& r : rows) {
    core::Mt19937 g(kVibrationSeed), counted(kVibrationSeed);
    const auto p = vibration_at(motion(r.amplitude, V::of_point(3, 4), 0, 1000), r.t, g);
    // The row with integer size 5 at time 0 is left out, since its x may really move. For that row
    // just the number of draws is checked.
    if (r.amplitude.a <= 1 || r.t != 0) {
      EXPECT_EQ(p, (std::pair{3, 4})) << r.amplitude.a << " at " << r.t;
    }
    for (int i = 0; i < r.draws; ++i) counted.next_u32();
    // Equal states show that exactly the expected count was drawn, and the next number confirms it
    // through the public output.
    EXPECT_EQ(g.state(), counted.state()) << r.amplitude.a << " at " << r.t;
    EXPECT_EQ(g.next_u32(), counted.next_u32()) << r.amplitude.a << " at " << r.t;
  }
}

// Keeps the numbers in the order they were played, so a test sees repeats as well as omissions.
class CountingSounds final : public MotionSoundPlayer {
 public:
  void play_sound(int32_t number) override { played.push_back(number); }
  std::vector<int32_t> played;
};

// The tests tell images apart by their width, which shows up as a part's content_width. The size
// is widened to size_t before multiplying, with four bytes for each pixel.
std::shared_ptr<const cg::CgImage> solid_cg(int32_t w, int32_t h) {
  cg::CgImage image;
  image.width = w;
  image.height = h;
  image.has_alpha = true;
  image.has_pixel = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(std::size_t(w) * h * 4, 255);
  return std::make_shared<const cg::CgImage>(image);
}

TEST(MotionClock, StatesFollowTheEventsAndInputOpenFreezesBeginPauseAndEnd) {
  enum class Clock { Stopped, Running, Paused };
  // Rows that start running or paused do so at clock 100 in a motion ending at 1000. That explains
  // the expected clocks: 100 + 16 = 116, an update of 900 lands exactly on the end and stops, and
  // seeking to the end stands at 999. With input open, begin, pause and end are ignored, but time
  // still advances.
  struct Row {
    const char* what;
    Clock from;
    bool input_open;
    std::function<void(PartsEngineState&)> event;
    Clock to;
    int32_t clock;
  } rows[] = {
      {"begin from stopped", Clock::Stopped, false, [](auto& e) { begin_motion(e); }, Clock::Running, 0},
      {"begin restarts a paused clock", Clock::Paused, false, [](auto& e) { begin_motion(e); }, Clock::Running, 0},
      {"begin with input open", Clock::Stopped, true, [](auto& e) { begin_motion(e); }, Clock::Stopped, 0},
      {"pause", Clock::Running, false, [](auto& e) { pause_motion(e, true); }, Clock::Paused, 100},
      {"pause with input open", Clock::Running, true, [](auto& e) { pause_motion(e, true); }, Clock::Running, 100},
      {"pause while stopped", Clock::Stopped, false, [](auto& e) { pause_motion(e, true); }, Clock::Stopped, 0},
      {"resume", Clock::Paused, false, [](auto& e) { pause_motion(e, false); }, Clock::Running, 100},
      {"update while running", Clock::Running, false, [](auto& e) { update_motion_time(e, 16, false); }, Clock::Running,
       116},
      {"update while paused", Clock::Paused, false, [](auto& e) { update_motion_time(e, 16, false); }, Clock::Paused,
       100},
      {"update with input open", Clock::Running, true, [](auto& e) { update_motion_time(e, 16, false); },
       Clock::Running, 116},
      {"set time while paused", Clock::Paused, false, [](auto& e) { set_motion_time(e, 300); }, Clock::Paused, 300},
      {"set time while stopped", Clock::Stopped, false, [](auto& e) { set_motion_time(e, 300); }, Clock::Stopped, 0},
      {"update reaching the end", Clock::Running, false, [](auto& e) { update_motion_time(e, 900, false); },
       Clock::Stopped, 0},
      {"seek end", Clock::Running, false, [](auto& e) { seek_end_motion(e); }, Clock::Running, 999},
      {"seek end while paused", Clock::Paused, false, [](auto& e) { seek_end_motion(e); }, Clock::Paused, 999},
      {"end", Clock::Running, false, [](auto& e) { end_motion(e); }, Clock::Stopped, 0},
      {"end with input open", Clock::Paused, true, [](auto& e) { end_motion(e); }, Clock::Paused, 100},
  };
  for (const Row& r : rows) {
    PartsEngineState e = new_engine(64, 64);
    // Without a queued motion there would be no end time for the clock to run towards, and no
    // queue whose clearing could be checked.
    add_motion_alpha(e, 1, 0, 255, 0, 1000);
    if (r.from != Clock::Stopped) {
      begin_motion(e);
      set_motion_time(e, 100);
      if (r.from == Clock::Paused) pause_motion(e, true);
    }
    // Input is opened after the starting state has been set up. Opened earlier, it would make
    // begin_motion() and pause_motion() do nothing and the row would start from the wrong state.
    e.input.input_open = r.input_open;
    r.event(e);
    // The paused flag counts only while the clock is running, so the running flag is tested first.
    const Clock now = !e.motion_running ? Clock::Stopped : e.motion_paused ? Clock::Paused : Clock::Running;
    EXPECT_EQ(now, r.to) << r.what;
    EXPECT_EQ(e.motion_clock, r.clock) << r.what;
    // Queued motions are cleared when a running or paused clock stops. A clock that was stopped
    // all along keeps them, so a begin refused because of open input can be repeated later.
    EXPECT_EQ(e.find(1)->motions.empty(), r.to == Clock::Stopped && r.from != Clock::Stopped) << r.what;
  }
}

TEST(MotionClock, MotionsApplyInBeginOrderAndTheClockStopsAtTheEnd) {
  PartsEngineState e = new_engine(640, 480);
  add_motion_pos(e, 1, 0, 0, 100, 50, 0, 1000);
  add_motion_alpha(e, 2, 0, 100, 0, 100);
  // The gap from 100 to 200 and the different values show which motion is in force. At 250 the
  // first has finished at 100 and the second is halfway from 100 to 200, and being applied later
  // it leaves 150.
  add_motion_alpha(e, 2, 100, 200, 200, 300);
  add_motion_alpha(e, 3, 0, 255, 500, 900, "in");
  add_motion_rotate_z(e, 4, 0, 1000, "", 0, 90);
  // Equal begin times keep queue order.
  add_motion_mag_x(e, 5, 0, 10, "", 1, 2);
  // Both motions are in force together, so the one queued last decides and the final magnification
  // is 3, not 2.
  add_motion_mag_x(e, 5, 0, 10, "", 1, 3);
  EXPECT_EQ(e.find(5)->motions[1].end_value.f, 3.0f);
  EXPECT_EQ(e.motion_end_time, 1000);

  begin_motion(e);
  // This motion begins at 500, yet its begin value is already applied at clock 0.
  EXPECT_EQ(e.find(3)->own.alpha, 0) << "begin applies the begin value";
  update_motion_time(e, 250, false);
  EXPECT_EQ(e.find(2)->own.alpha, 150) << "the later motion of a kind wins";
  update_motion_time(e, 250, false);
  EXPECT_EQ(e.find(1)->own.x, 50);
  EXPECT_EQ(e.find(1)->own.y, 25);
  EXPECT_EQ(e.find(1)->composed.x, 50);
  update_motion_time(e, 200, false);
  // The clock is at 700, halfway through 500 to 900, so 255 x 0.25 = 63.75 becomes 63.
  EXPECT_EQ(e.find(3)->own.alpha, 63) << "(255 x 0.5^2) truncated";
  seek_end_motion(e);
  EXPECT_TRUE(e.motion_running);
  // Seeking stops one short of the end time of 1000, so the clock keeps running and the next
  // update of 1 finishes it.
  EXPECT_EQ(e.motion_clock, 999);
  update_motion_time(e, 1, false);
  EXPECT_FALSE(e.motion_running);
  // Reaching the end applies the final values before the queues are cleared and the end time is
  // reset to 0. In the opposite order the parts would be left at their values for 999.
  EXPECT_EQ(e.find(1)->own.x, 100);
  EXPECT_EQ(e.find(1)->own.y, 50);
  EXPECT_NEAR(e.find(4)->own.rotate_z, 90.0f, 1e-4f);
  EXPECT_EQ(e.find(5)->own.mag_x, 3.0f);
  EXPECT_TRUE(e.find(1)->motions.empty());
  EXPECT_EQ(e.motion_end_time, 0);
}

// A motion goes after every queued one that begins no later, and raises the
// end time, never lowers it.
TEST(MotionQueue, InsertedAfterEqualBeginTimes) {
  std::vector<Motion> list;
  int32_t end = 50;
  // The curve plays no part in the ordering and serves as a label, so that motions with equal
  // begin times can be told apart afterwards.
  const auto queue = [&](int32_t begin, int32_t finish, EasingCurve tag) {
    Motion m;
    m.begin_time = begin;
    m.end_time = finish;
    m.kind = MotionKind::Alpha;
    m.curve = tag;
    insert_motion_by_begin_time(list, end, m);
  };
  queue(0, 10, EasingCurve::Linear);
  queue(10, 20, EasingCurve::QuadIn);
  queue(10, 100, EasingCurve::QuadOut);
  // The end time starts at 50, is left alone by the motions ending at 10 and 20, and is raised by
  // this one to 100. The two ending at 30 must not pull it back down.
  EXPECT_EQ(end, 100);
  queue(10, 30, EasingCurve::QuadInOut);
  queue(5, 30, EasingCurve::CubicIn);
  std::vector<EasingCurve> order;
  for (const Motion& m : list) order.push_back(m.curve);
  // The motion beginning at 5 was queued last but goes between 0 and the first 10, while the three
  // that begin at 10 keep their queueing order.
  EXPECT_EQ(order, (std::vector<EasingCurve>{EasingCurve::Linear, EasingCurve::CubicIn, EasingCurve::QuadIn,
                                             EasingCurve::QuadOut, EasingCurve::QuadInOut}));
  EXPECT_EQ(end, 100);
}

TEST(MotionClock, CgMotionsStepThroughNumbersAndATerminationEmptiesTheCg) {
  PartsEngineState e = new_engine(640, 480);
  // Each image is as wide as its number, so content_width tells which CG is showing.
  for (int32_t n : {10, 11, 12}) e.cg_image_table[n] = solid_cg(n, 2);
  add_motion_cg(e, 1, 10, 3, 0, 300);
  add_motion_cg(e, 2, 10, 0, 0, 300);
  // A count of 0 still ends on the first number, 10, and not one below it.
  EXPECT_EQ(e.find(2)->motions[0].end_value.a, 10);
  add_motion_cg_termination(e, 3, 2000);
  e.cg_image_table[1] = solid_cg(4, 4);
  // Part 3 gets a CG four pixels wide before the clock begins; without it the emptying checked
  // below would prove nothing.
  set_cg_by_number(e, 3, 1, 0, 1, nullptr);
  begin_motion(e);
  EXPECT_EQ(e.find(1)->states[0].content_width, 10);
  EXPECT_EQ(e.find(3)->states[0].content_width, 0) << "the only CG motion is the termination: emptied at 0";
  set_motion_time(e, 150);
  // Three images from 10 run from 10 to 12, so halfway gives 11. At 299 the value is just under 12
  // and truncates to 11; the last image appears at 300 exactly.
  EXPECT_EQ(e.find(1)->states[0].content_width, 11);
  set_motion_time(e, 299);
  EXPECT_EQ(e.find(1)->states[0].content_width, 11);
  set_motion_time(e, 300);
  EXPECT_EQ(e.find(1)->states[0].content_width, 12);
}

TEST(MotionClock, SoundsPlayOnceAndExtendTheEndAndSkippingSpeedsUp) {
  PartsEngineState e = new_engine(64, 64);
  add_motion_alpha(e, 1, 0, 255, 0, 100);
  // The alpha motion ends at 100, but a sound raises the end time to its own time, so the clock
  // can go on to 6000.
  add_motion_sound(e, 7, 300);
  add_motion_sound(e, 8, 6000);
  EXPECT_EQ(e.motion_end_time, 6000);
  CountingSounds sounds;
  begin_motion(e);
  set_motion_time(e, 5000, &sounds);
  // The clock is set back before the sound's time and then past it again. Sound 7 must not be
  // played twice, and sound 8 at 6000 is never reached.
  set_motion_time(e, 10, &sounds);
  set_motion_time(e, 400, &sounds);
  EXPECT_EQ(sounds.played, std::vector<int32_t>{7});

  EXPECT_EQ(set_speedup_rate(e, 4), 4);
  update_motion_time(e, 16, true, &sounds);
  // While skipping, the 16 elapsed are multiplied by the rate of 4 to give 64. Without skipping
  // the rate has no effect.
  EXPECT_EQ(e.motion_clock, 400 + 64);
  update_motion_time(e, 16, false, &sounds);
  EXPECT_EQ(e.motion_clock, 400 + 64 + 16);
  // A rate of 0 is raised to 1; otherwise skipping would bring the clock to a standstill.
  EXPECT_EQ(set_speedup_rate(e, 0), 1);
  update_motion_time(e, 16, true, &sounds);
  EXPECT_EQ(e.motion_clock, 400 + 64 + 32);
  // Asking about an unknown part answers false and must not create the part as a side effect.
  EXPECT_FALSE(is_speedup_enabled(e, 99));
  EXPECT_EQ(e.find(99), nullptr);
}

TEST(MotionApply, EachKindDrivesItsField) {
  using V = MotionValue;
  struct Row {
    const char* what;
    Motion motion;
    std::function<bool(PartsEngineState&)> check;
  };
  // All rows are applied at time 5 of 0 to 10. Here the number is 2, which the pattern turns into
  // "bg02", the image two pixels wide.
  Motion name_motion = motion(V::of_int(1), V::of_int(3), 0, 10);
  name_motion.kind = MotionKind::CgName;
  name_motion.cg_pattern = core::VexlonString::from_raw("bg%02d");
  Motion negative_name = name_motion;
  // Halfway from -5 to -1 is -3. A negative number skips the formatting, so "title" is looked up
  // as it stands.
  negative_name.begin_value = V::of_int(-5);
  negative_name.end_value = V::of_int(-1);
  negative_name.cg_pattern = core::VexlonString::from_raw("title");
  Motion empty_name = name_motion;
  empty_name.cg_pattern = core::VexlonString();
  const auto with_kind = [](Motion m, MotionKind k) {
    m.kind = k;
    return m;
  };
  const Row rows[] = {
      {"horizontal gauge rate", with_kind(motion(V::of_float(0), V::of_float(1), 0, 10), MotionKind::HGaugeRate),
       [](auto& e) {
         const PartState& s = e.find(1)->states[0];
         return s.kind == PartContentKind::HGauge && s.as<GaugeContent>()->rate == 0.5f &&
                s.as<GaugeContent>()->denominator == 1.0f;
       }},
      {"vertical gauge rate", with_kind(motion(V::of_float(0), V::of_float(1), 0, 10), MotionKind::VGaugeRate),
       [](auto& e) { return e.find(1)->states[0].kind == PartContentKind::VGauge; }},
      {"numeral number", with_kind(motion(V::of_int(0), V::of_int(100), 0, 10), MotionKind::NumeralNumber),
       [](auto& e) { return e.find(1)->states[0].template as<NumeralContent>()->number == 50; }},
      {"add colour from rgb",
       with_kind(motion(V::of_rgb(0, 0, 0), V::of_rgb(100, 300, -8), 0, 10), MotionKind::AddColor),
       [](auto& e) {
         // Halfway the blue channel is -4, which is clamped to 0.
         return e.find(1)->own.add_color.packed() == (Color{50, 150, 0, 255}.packed());
       }},
      {"multiply colour", with_kind(motion(V::of_int(255), V::of_int(55), 0, 10), MotionKind::MultiplyColor),
       [](auto& e) {
         // One integer drives all three channels: halfway from 255 to 55 is 155.
         return e.find(1)->own.multiply_color.packed() == (Color{155, 155, 155, 255}.packed());
       }},
      {"mag y", with_kind(motion(V::of_float(1), V::of_float(3), 0, 10), MotionKind::MagY),
       [](auto& e) { return e.find(1)->own.mag_y == 2.0f; }},
      {"CG name from the pattern", name_motion, [](auto& e) { return e.find(1)->states[0].content_width == 2; }},
      {"CG name below 0 is the pattern itself", negative_name,
       [](auto& e) { return e.find(1)->states[0].content_width == 9; }},
      {"empty CG name pattern empties the CG", empty_name,
       [](auto& e) {
         return e.find(1)->states[0].kind == PartContentKind::Cg && e.find(1)->states[0].content_width == 0;
       }},
  };
  for (const Row& r : rows) {
    PartsEngineState e = new_engine(64, 64);
    // The widths 2 and 9 identify which name was looked up.
    e.cg_name_table[{'b', 'g', '0', '2'}] = solid_cg(2, 2);
    e.cg_name_table[{'t', 'i', 't', 'l', 'e'}] = solid_cg(9, 1);
    apply_motion(e, 1, r.motion, 5, nullptr);
    EXPECT_TRUE(r.check(e)) << r.what;
  }
  // A gauge rate queued with a denominator below 1e-8 is 0.
  PartsEngineState e = new_engine(64, 64);
  add_motion_hgauge_rate(e, 1, 0, 10, "", 1, 1e-9f, 3, 4);
  EXPECT_EQ(e.find(1)->motions[0].begin_value.f, 0.0f);
  // The rate is numerator over denominator, and the two ends are worked out separately: 1 over
  // 1e-9 is replaced by 0, while 3 over 4 remains 0.75.
  EXPECT_EQ(e.find(1)->motions[0].end_value.f, 0.75f);
  // Alpha compares only the value, so a dirty part with an unchanged alpha is
  // not recomposed; magnification (and rotation, colour) store and recompose a
  // dirty part even when the value is unchanged.
  get_or_create_part(e, 2);
  // The field is written directly, without a setter, so composed.x stays 0 until something
  // recomposes the part. That makes a recomposition visible.
  e.find(2)->own.x = 77;  // seen only by a recomposition
  e.find(2)->dirty = 1;
  Motion alpha = motion(V::of_int(255), V::of_int(255), 0, 10);
  alpha.kind = MotionKind::Alpha;
  apply_motion(e, 2, alpha, 0, nullptr);
  // The part's alpha is already 255, so applying it returns early and the dirty part stays
  // uncomposed.
  EXPECT_EQ(e.find(2)->composed.x, 0);
  Motion mag = motion(V::of_float(1), V::of_float(1), 0, 10);
  mag.kind = MotionKind::MagX;
  apply_motion(e, 2, mag, 0, nullptr);
  // The magnification is unchanged too, but it is stored anyway, and this picks up the waiting x.
  EXPECT_EQ(e.find(2)->composed.x, 77);
  // SeekEnd with an end time of 1 stands at 0, which changes nothing at 0.
  PartsEngineState short_span = new_engine(64, 64);
  add_motion_sound(short_span, 1, 1);
  begin_motion(short_span);
  seek_end_motion(short_span);
  EXPECT_TRUE(short_span.motion_running);
  EXPECT_EQ(short_span.motion_clock, 0);
}

TEST(MotionClock, WholeScreenVibrationMovesTheScreenByTheLastMotionsOffset) {
  PartsEngineState e = new_engine(640, 480);
  set_pos(e, 1, 10, 20);
  add_whole_motion_vibration_size(e, 8, 8, 0, 1000);
  add_whole_motion_vibration_size(e, 40, 30, 0, 1000);
  EXPECT_EQ(e.motion_end_time, 1000);
  begin_motion(e);
  // The generator is copied after begin_motion(), so numbers drawn while applying the motions at
  // time 0 are already behind it and the replay starts level with the next call.
  core::Mt19937 replay = e.random;
  set_motion_time(e, 100);
  // Both motions draw, x then y each; the second's offset decides.
  const auto fade = [](int32_t a) { return static_cast<int32_t>(static_cast<float>(a) * (1.0f - 0.1f)); };
  // These two numbers belong to the first motion, whose offset is overwritten. They still have to
  // be skipped, or the second motion's offsets would be computed from the wrong draws.
  for (int i = 0; i < 2; ++i) replay.next_u32();
  const int32_t ax = fade(40), ay = fade(30);
  // At 100 of 1000 a tenth of the size is gone, so 40 becomes 36 and 30 becomes 27. The offsets
  // thus lie in -18 to 17 and -13 to 13. The modulo is done unsigned, because the drawn number may
  // exceed the signed range.
  const int32_t dx = static_cast<int32_t>(replay.next_u32() % static_cast<uint32_t>(ax)) - ax / 2;
  const int32_t dy = static_cast<int32_t>(replay.next_u32() % static_cast<uint32_t>(ay)) - ay / 2;
  EXPECT_EQ(e.screen_root.x, dx);
  EXPECT_EQ(e.screen_root.y, dy);
  // The part's own position stays 10, 20; the shaking reaches it through the screen root when it
  // is composed.
  EXPECT_EQ(e.find(1)->composed.x, 10 + dx);
  EXPECT_EQ(e.find(1)->composed.y, 20 + dy);
  pause_motion(e, true);
  pause_motion(e, true);
  // Pausing puts the screen back at its origin and recomposes the parts, so a paused screen is not
  // left displaced. The repeated pause must not change that.
  EXPECT_EQ(e.screen_root.x, 0);
  EXPECT_EQ(e.find(1)->composed.x, 10);
  end_motion(e);
  // Ending the clock clears the whole-screen motions as well as those queued on parts.
  EXPECT_TRUE(e.whole_motions.empty());
}

}  // namespace motion_test
