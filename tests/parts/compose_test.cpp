// Composition of a part with its parent, origin modes with surface areas, and
// the own-parameter setters.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>

#include "parts/compose.h"
#include "parts/engine.h"

namespace compose_test {

using namespace parts;

namespace {

// Checks compose(), which folds a parent's record and a part's own record into one, then the
// origin offsets, the setters of an engine state and a 3x3 matrix inverse. Expected values come
// from literal tables, from formulas repeated in single precision, and from a slow reference
// composition run beside the engine's over random records. The setter tests build a fresh engine,
// call setters by part number and read the outcome from the stored own or composed values, so the
// order of calls inside a test matters. The helper here gives the integer and float positions the
// same value; a test that needs them to differ changes one afterwards.
PartParams params(int32_t x, int32_t y) {
  PartParams p;
  p.x = x;
  p.y = y;
  p.fx = static_cast<float>(x);
  p.fy = static_cast<float>(y);
  return p;
}

TEST(Compose, Positions) {
  // The expected values follow the formulas: scale, turn by the parent's Z
  // rotation, add the parent's float position; integers are summed only for an
  // untransformed parent and rounded from the float position otherwise.
  struct Row {
    const char* what;
    PartParams parent, own;
    int32_t x, y;
    float fx, fy;
  };
  // The integer 10 and the float 10.6 disagree on purpose: summing integers gives 110, while
  // rounding 110.6 would give 111.
  PartParams odd_floats = params(10, 20);
  odd_floats.fx = 10.6f;
  // INT32_MAX becomes 2147483648.0f as a float, and adding 1 is lost at that magnitude, so the
  // float position stays put while the integer sum wraps to INT32_MIN.
  PartParams big = params(INT32_MAX, 0);
  // 3 * 2.5 + 100 = 107.5, which rounds to 108; an integer sum would have given 103.
  PartParams scaled = params(100, 100);
  scaled.mag_x = 2.5f;
  PartParams nan_mag = params(3, 3);
  nan_mag.mag_x = NAN;
  nan_mag.mag_y = INFINITY;
  PartParams half = params(0, 0);
  half.mag_x = 0.5f;
  // The integer position stays 0, so only 0.25 * 640 = 160 and 0.5 * 480 = 240 can produce the
  // expected result.
  PartParams rate = params(0, 0);
  rate.fx = 0.25f;
  rate.fy = 0.5f;
  rate.pos_as_rate = true;
  PartParams neg_half = params(0, 0);
  neg_half.fx = -2.5f;
  const Row rows[] = {
      {"integer shortcut ignores the float positions", params(100, 100), odd_floats, 110, 120, 110.6f, 120.0f},
      {"integer sum wraps", big, params(1, 0), INT32_MIN, 0, 2147483648.0f, 0.0f},
      {"a scaled parent rounds the float position", scaled, params(3, 1), 108, 101, 107.5f, 101.0f},
      {"halves round away from zero", half, params(5, 0), 3, 0, 2.5f, 0.0f},
      {"negative halves too", half, neg_half, -1, 0, -1.25f, 0.0f},
      {"NaN and infinite magnification give 0 and saturate", nan_mag, params(5, 5), 0, INT32_MAX, NAN, INFINITY},
      {"position as rate takes the screen size", params(0, 0), rate, 160, 240, 160.0f, 240.0f},
  };
  for (const Row& r : rows) {
    const PartParams c = compose(r.parent, r.own, 640, 480);
    EXPECT_EQ(c.x, r.x) << r.what;
    EXPECT_EQ(c.y, r.y) << r.what;
    // NaN never compares equal to itself, so a NaN expectation needs its own test.
    if (std::isnan(r.fx))
      EXPECT_TRUE(std::isnan(c.fx)) << r.what;
    else
      EXPECT_EQ(c.fx, r.fx) << r.what;
    EXPECT_EQ(c.fy, r.fy) << r.what;
  }
}

TEST(Compose, RotationTurnsByTheParentsZ) {
  PartParams parent = params(50, 60);
  parent.rotate_z = 90;
  parent.mag_x = 2;
  parent.mag_y = 2;
  // A turn about X must not move the child; it only shows up in the composed rotate_x below.
  parent.rotate_x = 10;
  const PartParams c = compose(parent, params(10, 0), 640, 480);
  // The same float expressions as the composition are repeated here, in the same order, so that
  // exact equality can be asked for. The cosine of this angle is not exactly 0 in floats, hence
  // the tolerance in the two checks that pin the geometry: (10, 0) scales to (20, 0), turns to (0,
  // 20) and lands at (50, 80).
  const float a = 90.0f * 0.017453292f;
  const float x = 20.0f, y = 0.0f;
  const float fx = (x * std::cos(a) - y * std::sin(a)) + 50.0f;
  const float fy = (y * std::cos(a) + x * std::sin(a)) + 60.0f;
  EXPECT_EQ(c.fx, fx);
  EXPECT_EQ(c.fy, fy);
  EXPECT_NEAR(c.fx, 50.0f, 1e-4);
  EXPECT_NEAR(c.fy, 80.0f, 1e-4);
  EXPECT_EQ(c.x, 50);
  EXPECT_EQ(c.y, 80);
  EXPECT_EQ(c.rotate_z, 90.0f);
  EXPECT_EQ(c.rotate_x, 10.0f);
  EXPECT_EQ(c.mag_x, 2.0f);
}

TEST(Compose, ColoursAlphaAndShow) {
  PartParams parent;
  parent.alpha = 128;
  parent.add_color = {100, 0, 0, 0};
  parent.multiply_color = {255, 128, 0, 255};
  parent.color_offset = {-100, 200, 0};
  parent.alpha_clipper = 9;
  PartParams own;
  own.alpha = 128;
  own.add_color = {200, 10, 255, 0};
  own.multiply_color = {255, 128, 77, 255};
  PartParams c = compose(parent, own, 640, 480);
  EXPECT_EQ(c.alpha, 64) << "128 / 255 * 128 = 64.25";
  EXPECT_EQ(c.add_color.r, 255) << "capped";
  EXPECT_EQ(c.add_color.g, 10);
  EXPECT_EQ(c.multiply_color.r, 255);
  EXPECT_EQ(c.multiply_color.g, 64) << "128 / 255 * 128";
  EXPECT_EQ(c.multiply_color.b, 0);
  // The offset is signed and takes the own add colour on top of the parent's offset: -100 + 200,
  // 200 + 10 and 0 + 255.
  EXPECT_EQ(c.color_offset, (std::array<int16_t, 3>{100, 210, 255}));
  // An own clipper of 0 means none is set, so the parent's 9 is inherited; the 4 set further down
  // takes precedence over it.
  EXPECT_EQ(c.alpha_clipper, 9);
  own.sub_color_mode = true;
  own.alpha_clipper = 4;
  c = compose(parent, own, 640, 480);
  // Red is -100 - 200 = -300, held at -255; green is 200 - 10 = 190; blue is 0 - 255 = -255.
  EXPECT_EQ(c.color_offset, (std::array<int16_t, 3>{-255, 190, -255})) << "parent minus own, clamped";
  EXPECT_TRUE(c.sub_color_mode);
  EXPECT_EQ(c.alpha_clipper, 4);
  parent.show = false;
  EXPECT_FALSE(compose(parent, own, 640, 480).show);
  EXPECT_EQ(compose(screen_root_params(), PartParams{}, 1, 1).z, 1);
}

TEST(Compose, ScaledBytesForEveryPair) {
  // Alpha and multiply colour are round(own / 255 * parent), computed in
  // single precision and rounded with halves away from zero, for every pair of
  // bytes: composition takes shortcuts that must give these values.
  PartParams parent, own;
  int wrong = 0;
  // The limit is tested only between own values, so a row of 256 parent values is finished first
  // and more than five failures can be reported.
  for (int o = 0; o < 256 && wrong < 5; ++o) {
    for (int q = 0; q < 256; ++q) {
      own.alpha = static_cast<uint8_t>(o);
      // The channels cover different cases: red pairs o with q, green has an own 255 that must
      // leave q unchanged, blue runs the own value downwards, and alpha meets a parent 255 that
      // must give o back.
      own.multiply_color = {static_cast<uint8_t>(o), 255, static_cast<uint8_t>(255 - o), static_cast<uint8_t>(o)};
      parent.alpha = static_cast<uint8_t>(q);
      parent.multiply_color = {static_cast<uint8_t>(q), static_cast<uint8_t>(q), static_cast<uint8_t>(q), 255};
      // The product is formed in single precision and only then widened, which is exact, so the
      // rounding sees the very float that the rule describes.
      const auto expect = [](int a, int b) {
        return static_cast<int>(
            std::round(static_cast<double>((static_cast<float>(a) / 255.0f) * static_cast<float>(b))));
      };
      const PartParams c = compose(parent, own, 640, 480);
      const int got[5] = {c.alpha, c.multiply_color.r, c.multiply_color.g, c.multiply_color.b, c.multiply_color.a};
      const int want[5] = {expect(o, q), expect(o, q), q, expect(255 - o, q), o};
      for (int i = 0; i < 5; ++i) {
        if (got[i] == want[i]) continue;
        ADD_FAILURE() << "own " << o << " parent " << q << " value " << i << ": " << got[i] << " against " << want[i];
        ++wrong;
      }
    }
  }
}

// The composition written out field by field as the rules state it, with
// nothing cut short, beside the engine's over random pairs of records:
// positions with and without rate, turned and scaled parents, colours near
// the limits, NaN, infinities and negative zeros. Every bit must agree.
PartParams compose_by_the_rules(const PartParams& parent, const PartParams& own, int32_t w, int32_t h) {
  PartParams c;
  // A rate is turned into pixels before the parent's magnification applies, so a scaled parent
  // scales the resolved distance too.
  float x = own.pos_as_rate ? own.fx * static_cast<float>(w) : own.fx;
  float y = own.pos_as_rate ? own.fy * static_cast<float>(h) : own.fy;
  x = x * parent.mag_x;
  y = y * parent.mag_y;
  // Comparisons with NaN are false, so a NaN rotation skips the turn and leaves the position
  // finite. The shortcut test below negates this same comparison to stay in step with it.
  if (std::fabs(parent.rotate_z) >= 1e-6f) {
    const float a = parent.rotate_z * 0.017453292f;
    // Both results are computed from the unturned x and y before either is overwritten; assigning
    // x first would feed the turned value into ty.
    const float tx = x * std::cos(a) - y * std::sin(a);
    const float ty = y * std::cos(a) + x * std::sin(a);
    x = tx;
    y = ty;
  }
  c.fx = x + parent.fx;
  c.fy = y + parent.fy;
  // Signed overflow is undefined in C++, so the sum is taken in unsigned arithmetic, which wraps:
  // INT32_MAX + 1 becomes INT32_MIN.
  const auto wrap = [](int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  };
  // A NaN turn counts as no turn, a NaN magnification as not 1.
  if (!own.pos_as_rate && std::fabs(parent.mag_x - 1.0f) < 1e-6f && std::fabs(parent.mag_y - 1.0f) < 1e-6f &&
      !(std::fabs(parent.rotate_z) >= 1e-6f)) {
    c.x = wrap(parent.x, own.x);
    c.y = wrap(parent.y, own.y);
  } else {
    // Rounding takes the finished sum with the parent's float position, not the child's distance
    // alone; 7.5 + 100 is rounded once, as 107.5.
    c.x = round_i32(c.fx);
    c.y = round_i32(c.fy);
  }
  c.mag_x = parent.mag_x * own.mag_x;
  c.mag_y = parent.mag_y * own.mag_y;
  c.z = wrap(parent.z, own.z);
  c.rotate_x = parent.rotate_x + own.rotate_x;
  c.rotate_y = parent.rotate_y + own.rotate_y;
  c.rotate_z = parent.rotate_z + own.rotate_z;
  // The bytes are promoted to int before the addition, so 200 + 100 reaches the cap as 300 instead
  // of wrapping to 44.
  const auto add = [](uint8_t p, uint8_t o) { return static_cast<uint8_t>(std::min(p + o, 255)); };
  // The own byte is divided by 255 before the parent's multiplies it. Another order could round
  // differently in single precision and break the bit-for-bit comparison.
  const auto scale = [](uint8_t o, uint8_t p) {
    return static_cast<uint8_t>(std::min(round_i32((static_cast<float>(o) / 255.0f) * static_cast<float>(p)), 255));
  };
  c.add_color = {add(parent.add_color.r, own.add_color.r), add(parent.add_color.g, own.add_color.g),
                 add(parent.add_color.b, own.add_color.b), add(parent.add_color.a, own.add_color.a)};
  const uint8_t own_add[3] = {own.add_color.r, own.add_color.g, own.add_color.b};
  for (int i = 0; i < 3; ++i)
    c.color_offset[i] = static_cast<int16_t>(
        std::clamp(parent.color_offset[i] + (own.sub_color_mode ? -own_add[i] : own_add[i]), -255, 255));
  c.multiply_color = {scale(own.multiply_color.r, parent.multiply_color.r),
                      scale(own.multiply_color.g, parent.multiply_color.g),
                      scale(own.multiply_color.b, parent.multiply_color.b),
                      scale(own.multiply_color.a, parent.multiply_color.a)};
  c.alpha_clipper = own.alpha_clipper != 0 ? own.alpha_clipper : parent.alpha_clipper;
  c.alpha = scale(own.alpha, parent.alpha);
  // The two mode flags describe how the own values are read, so they come from the own record
  // alone, whereas show needs both records to be true.
  c.pos_as_rate = own.pos_as_rate;
  c.show = parent.show && own.show;
  c.sub_color_mode = own.sub_color_mode;
  return c;
}

// Every field the same, floats to the bit, except that any NaN matches any
// NaN: which operand's NaN an operation passes on is the compiler's choice.
bool same_values(const PartParams& a, const PartParams& b) {
  // Comparing bits tells 0.0 from -0.0, which == would accept as equal.
  const auto same = [](float x, float y) {
    return (std::isnan(x) && std::isnan(y)) || std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y);
  };
  // Works on copies because matched floats are overwritten with 0 below. That way two NaNs with
  // different payloads, already accepted, cannot fail the final comparison of the remaining
  // fields.
  PartParams x = a, y = b;
  for (auto [f, g] : {std::pair{&x.fx, &y.fx}, {&x.fy, &y.fy}, {&x.mag_x, &y.mag_x}, {&x.mag_y, &y.mag_y},
                      {&x.rotate_x, &y.rotate_x}, {&x.rotate_y, &y.rotate_y}, {&x.rotate_z, &y.rotate_z}}) {
    if (!same(*f, *g)) return false;
    *f = *g = 0;
  }
  return same_bits(x, y);
}

TEST(Compose, EveryFieldFollowsTheRulesOverRandomRecords) {
  // The fixed seed repeats the same records on a given standard library, so a reported record
  // number can be reproduced there.
  std::mt19937 rng(41);
  const auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  // Several values sit around the thresholds: 1.0000001 is close enough to 1 to count as unscaled,
  // 1e-7 is too small to count as a turn, and 3e9 lies beyond the int32 range.
  const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1.0000001f, 2.0f, 90.0f, -45.5f, 1e-7f, 3e9f,
                            std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  // One draw in three is a special value. The others are multiples of 1/8 from -500 to 500, which
  // floats hold exactly, so exact halves turn up and exercise the rounding.
  const auto any_float = [&] {
    return pick(0, 2) == 0 ? specials[pick(0, static_cast<int32_t>(std::size(specials)) - 1)]
                           : static_cast<float>(pick(-4000, 4000)) / 8.0f;
  };
  const auto any_byte = [&] { return static_cast<uint8_t>(pick(0, 3) == 0 ? 255 : pick(0, 255)); };
  const auto any_record = [&](bool parent) {
    PartParams p;
    // About one x in six lies within 3 of INT32_MAX, so that integer sums wrap in some records.
    p.x = pick(0, 5) == 0 ? INT32_MAX - pick(0, 3) : pick(-2000, 2000);
    p.y = pick(-2000, 2000);
    p.fx = any_float();
    p.fy = any_float();
    // Plain 1 is favoured here, and 0 for rotate_z below, because the integer shortcut needs both
    // magnifications and the rotation to be neutral at once; purely random floats would hardly
    // ever reach it.
    p.mag_x = pick(0, 1) ? 1.0f : any_float();
    p.mag_y = pick(0, 1) ? 1.0f : any_float();
    p.z = pick(-5, 5);
    p.rotate_x = any_float();
    p.rotate_y = any_float();
    p.rotate_z = pick(0, 1) ? 0.0f : any_float();
    p.add_color = {any_byte(), any_byte(), any_byte(), any_byte()};
    p.multiply_color = {any_byte(), any_byte(), any_byte(), any_byte()};
    p.alpha_clipper = pick(0, 2) == 0 ? pick(1, 9) : 0;
    // Only parents get random offsets, since the reference composition never reads the own
    // record's offset.
    if (parent)
      for (auto& o : p.color_offset) o = static_cast<int16_t>(pick(-255, 255));
    p.alpha = any_byte();
    p.pos_as_rate = pick(0, 3) == 0;
    p.show = pick(0, 3) != 0;
    p.sub_color_mode = pick(0, 2) == 0;
    return p;
  };
  for (int i = 0; i < 20000; ++i) {
    const PartParams parent = pick(0, 4) == 0 ? screen_root_params() : any_record(true);
    const PartParams own = any_record(false);
    const int32_t w = pick(1, 1920), h = pick(1, 1080);
    const PartParams got = compose(parent, own, w, h), want = compose_by_the_rules(parent, own, w, h);
    // Stops at the first differing record, since one broken rule would otherwise flood the log
    // with thousands of failures.
    ASSERT_TRUE(same_values(got, want)) << "record " << i << ": x " << got.x << "/" << want.x << " y " << got.y << "/"
                                      << want.y << " fx " << got.fx << "/" << want.fx;
  }
}

// The offsets of every mode, including those outside 2..9, for odd and even sizes.
TEST(OriginMode, EveryModeAgainstTheTable) {
  const int32_t modes[] = {-7, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, INT32_MIN, INT32_MAX};
  for (const int32_t w : {0, 1, 100, 101, INT32_MIN})
    for (const int32_t h : {0, 51, 50})
      for (const int32_t m : modes) {
        const int32_t k = m >= 2 && m <= 9 ? m : 1;
        // Modes 1 to 9 run through a 3 x 3 grid row by row. Mode 6 gives column 2 and row 1: the
        // full width and half the height are subtracted.
        const int32_t column = (k - 1) % 3, row = (k - 1) / 3;
        // Negates through unsigned arithmetic because -INT32_MIN does not fit; it wraps back to
        // INT32_MIN, which is what the engine must return too.
        const auto neg = [](int32_t v) { return static_cast<int32_t>(0u - static_cast<uint32_t>(v)); };
        // The halving truncates before the sign is changed, so a width of 101 gives -50.
        const std::pair<int32_t, int32_t> want{column == 0 ? 0 : neg(column == 1 ? w / 2 : w),
                                               row == 0 ? 0 : neg(row == 1 ? h / 2 : h)};
        EXPECT_EQ(origin_offset(m, w, h), want) << "mode " << m << " size " << w << "x" << h;
      }
}

TEST(OriginMode, OffsetsAndSurfaceAreas) {
  struct Row {
    const char* what;
    int32_t mode, cw, ch;
    Rect area;
    int32_t x, y;
    int32_t ox, oy;
    Rect draw;
  };
  // An empty area stands for the whole content. Otherwise the origin also takes back the area's
  // own corner: for the centred row it is -(20 / 2) - 10 = -20, and the drawn rectangle starts at
  // 100 - 20 + 10 = 90. An area reaching past the content is cut first, so 50 x 50 at (10, 10) in
  // 40 x 40 leaves 30 x 30.
  const Row rows[] = {
      {"mode 1", 1, 101, 51, {}, 5, 6, 0, 0, {5, 6, 101, 51}},
      {"mode 2", 2, 101, 51, {}, 0, 0, -50, 0, {-50, 0, 101, 51}},
      {"mode 3", 3, 101, 51, {}, 0, 0, -101, 0, {-101, 0, 101, 51}},
      {"mode 4", 4, 101, 51, {}, 0, 0, 0, -25, {0, -25, 101, 51}},
      {"mode 5", 5, 101, 51, {}, 0, 0, -50, -25, {-50, -25, 101, 51}},
      {"mode 6", 6, 101, 51, {}, 0, 0, -101, -25, {-101, -25, 101, 51}},
      {"mode 7", 7, 101, 51, {}, 0, 0, 0, -51, {0, -51, 101, 51}},
      {"mode 8", 8, 101, 51, {}, 0, 0, -50, -51, {-50, -51, 101, 51}},
      {"mode 9", 9, 101, 51, {}, 0, 0, -101, -51, {-101, -51, 101, 51}},
      {"mode 0 acts as 1", 0, 10, 10, {}, 0, 0, 0, 0, {0, 0, 10, 10}},
      {"mode 12 acts as 1", 12, 10, 10, {}, 0, 0, 0, 0, {0, 0, 10, 10}},
      {"area clipped to the content", 1, 40, 40, {10, 10, 50, 50}, 0, 0, -10, -10, {0, 0, 30, 30}},
      {"area centred", 5, 40, 40, {10, 10, 20, 20}, 100, 100, -20, -20, {90, 90, 20, 20}},
      {"area outside the content", 1, 40, 40, {50, 50, 10, 10}, 0, 0, -50, -50, {0, 0, 0, 0}},
      {"area on an empty content", 1, 0, 0, {0, 0, 10, 10}, 3, 4, 0, 0, {3, 4, 0, 0}},
      {"position at the largest integer wraps", 1, 10, 10, {}, INT32_MAX, 0, 0, 0, {INT32_MAX, 0, 10, 10}},
      {"mode 3 at the smallest integer wraps", 3, 10, 10, {}, INT32_MIN, 0, -10, 0, {INT32_MAX - 9, 0, 10, 10}},
  };
  for (const Row& r : rows) {
    PartState s;
    s.content_width = r.cw;
    s.content_height = r.ch;
    s.surface_area = r.area;
    apply_origin_mode(s, r.mode, r.x, r.y);
    EXPECT_EQ(s.origin_x, r.ox) << r.what;
    EXPECT_EQ(s.origin_y, r.oy) << r.what;
    EXPECT_EQ(s.draw_rect, r.draw) << r.what;
  }
}

TEST(Setters, RecomposeOnlyOnChange) {
  PartsEngineState e = new_engine(640, 480);
  set_parent(e, 2, 1);
  set_pos(e, 1, 100, 100);
  set_pos(e, 2, 10, 20);
  EXPECT_EQ(e.find(2)->composed.x, 110);
  set_mag_x(e, 1, 1.5f);
  EXPECT_EQ(e.find(1)->dirty, 0);
  // Changing the parent also recomposes its child: 10 * 1.5 + 100 = 115.
  EXPECT_EQ(e.find(2)->composed.x, 115);
  // Same value, clean part: nothing happens (the stale composed value stays).
  e.find(2)->composed.x = 0;
  set_mag_x(e, 1, 1.5f);
  // The planted 0 would have turned back into 115 if the call had recomposed anything.
  EXPECT_EQ(e.find(2)->composed.x, 0);
  // Dirty: the same value recomposes.
  e.find(1)->dirty = 1;
  set_mag_x(e, 1, 1.5f);
  EXPECT_EQ(e.find(2)->composed.x, 115);
  // set_z ignores the dirty flag.
  e.find(1)->dirty = 1;
  e.find(1)->composed.z = 99;
  set_z(e, 1, 1);
  // The planted 99 survives although the part is dirty, where set_mag_x would have recomposed it.
  EXPECT_EQ(e.find(1)->composed.z, 99);
}

TEST(Setters, ValuesAreClampedOrRefused) {
  PartsEngineState e = new_engine(640, 480);
  set_alpha(e, 1, 300);
  EXPECT_EQ(get_alpha(e, 1), 255);
  set_alpha(e, 1, -4);
  EXPECT_EQ(get_alpha(e, 1), 0);
  set_add_color(e, 1, -5, 300, 7);
  EXPECT_EQ(get_add_color(e, 1), (std::array<int32_t, 3>{0, 255, 7}));
  // The setter takes only three colours, and the fourth byte still ends up as 255.
  EXPECT_EQ(e.find(1)->own.add_color.a, 255);
  set_alpha_clipper(e, 1, -3);
  EXPECT_EQ(get_alpha_clipper(e, 1), 0);
  // Unlike the clamped values above, an input state out of range is refused outright and the
  // earlier state stays.
  EXPECT_FALSE(set_input_state(e, 1, 4));
  EXPECT_EQ(get_input_state(e, 1), 1);
  EXPECT_TRUE(set_input_state(e, 1, 3));
  EXPECT_EQ(get_input_state(e, 1), 3);
  set_anchor(e, 1, -1, 300, 32768, 77);
  // 300 is capped at 255 but 32768 ends as 0, which matches a value cut to 16 bits (-32768) before
  // clamping.
  EXPECT_EQ(e.find(1)->anchor, (std::array<uint8_t, 4>{0, 255, 0, 77}));
  // The callback answers whether a sound number exists; a no leaves the stored -1 alone. The
  // number -1 is accepted despite a no, and without a callback the 5 is accepted unchecked.
  EXPECT_FALSE(set_click_sound_number(e, 1, 5, [](int32_t) { return false; }));
  EXPECT_EQ(e.find(1)->click_sound, -1);
  EXPECT_TRUE(set_click_sound_number(e, 1, -1, [](int32_t) { return false; }));
  EXPECT_TRUE(set_on_cursor_sound_number(e, 1, 5, nullptr));
  EXPECT_EQ(e.find(1)->on_cursor_sound, 5);
  e.input.drag_source = 1;
  e.input.pressed_part = 1;
  e.find(1)->hover = 1;
  // Turning input off for a part must also drop the drag, press and hover planted above, or the
  // input state would go on naming a part that no longer takes input.
  set_enable_input_process(e, 1, false);
  EXPECT_FALSE(e.input.drag_source);
  EXPECT_EQ(e.input.pressed_part, 0);
  EXPECT_EQ(e.find(1)->hover, 0);
}

TEST(Setters, PositionFloatAndRate) {
  PartsEngineState e = new_engine(640, 480);
  set_pos_float(e, 1, 2.5f, -2.5f);
  // Halves go away from zero on both sides, 2.5 to 3 and -2.5 to -3, while the float position
  // keeps the unrounded value.
  EXPECT_EQ(e.find(1)->own.x, 3);
  EXPECT_EQ(e.find(1)->own.y, -3);
  EXPECT_EQ(e.find(1)->own.fx, 2.5f);
  set_pos_rate(e, 1, 0.5f, 0.25f);
  // The rate is resolved against the 640 x 480 screen at once, so the own integers hold pixels:
  // 0.5 * 640 and 0.25 * 480.
  EXPECT_EQ(e.find(1)->own.x, 320);
  EXPECT_EQ(e.find(1)->own.y, 120);
  EXPECT_TRUE(e.find(1)->own.pos_as_rate);
  EXPECT_EQ(e.find(1)->composed.x, 320);
  set_pos(e, 1, 7, 8);
  // A plain position has to clear the rate flag, or composition would multiply its 7 and 8 by the
  // screen size.
  EXPECT_FALSE(e.find(1)->own.pos_as_rate);
  set_pos_float(e, 2, 3e9f, NAN);
  EXPECT_EQ(e.find(2)->own.x, INT32_MAX);
  EXPECT_EQ(e.find(2)->own.y, 0);
}

TEST(Setters, SurfaceAreaAndUpperLeft) {
  PartsEngineState e = new_engine(640, 480);
  EXPECT_FALSE(set_surface_area_rect(e, 1, 0, 0, 5, 5, 4));
  // A refused state number must not create the part as a side effect; state numbers run from 1, so
  // state 1 is states[0] below.
  EXPECT_EQ(e.find(1), nullptr);
  EXPECT_TRUE(set_surface_area_rect(e, 1, -1, 0, 5, 5, 1));
  // A negative corner is answered with true, yet the stored area is the empty one.
  EXPECT_EQ(get_surface_area(e, 1, 1), Rect{});
  Part& p = *e.find(1);
  p.states[0].content_width = 40;
  p.states[0].content_height = 40;
  set_origin_pos_mode(e, 1, 5);
  EXPECT_TRUE(set_surface_area_rect(e, 1, 10, 10, 20, 20, 1));
  EXPECT_EQ(get_surface_area(e, 1, 1), (Rect{10, 10, 20, 20}));
  set_pos(e, 1, 100, 100);
  // The corner is the position plus the origin of -20, not the left edge of the drawn area, which
  // would be 90. Magnification scales the origin only, so 1.5 gives 100 - 30 = 70, and the
  // absolute position stays 100.
  EXPECT_EQ(get_upper_left_x(e, 1, 1), 80);
  set_mag_x(e, 1, 1.5f);
  EXPECT_EQ(get_upper_left_x(e, 1, 1), 70);
  EXPECT_EQ(get_upper_left_x(e, 1, 0), 0);
  EXPECT_EQ(get_absolute_x(e, 1), 100.0f);
}

TEST(Setters, OnCursorShowLinks) {
  PartsEngineState e = new_engine(640, 480);
  set_on_cursor_show_link(e, 1, 2);
  EXPECT_EQ(get_on_cursor_show_link(e, 1), 2);
  // Linking writes both ends: part 1 stores its target, and part 2 stores where the link comes
  // from.
  EXPECT_EQ(e.find(2)->on_cursor_show_source, 1);
  set_on_cursor_show_link(e, 1, -7);
  EXPECT_EQ(get_on_cursor_show_link(e, 1), -1);
  EXPECT_EQ(e.find(2)->on_cursor_show_source, 1) << "the old back link stays";
}

TEST(Matrix, InverseOfAKnownMatrix) {
  // The last row holds the translation. Its inverse is the negated translation divided by the
  // scales: -1 / 2 and -2 / 4, both -0.5.
  const Matrix3 m{{{2, 0, 0}, {0, 4, 0}, {1, 2, 1}}};
  const Matrix3 inv = invert_matrix3(m);
  EXPECT_FLOAT_EQ(inv[0][0], 0.5f);
  EXPECT_FLOAT_EQ(inv[1][1], 0.25f);
  EXPECT_FLOAT_EQ(inv[2][0], -0.5f);
  EXPECT_FLOAT_EQ(inv[2][1], -0.5f);
  // The second row is twice the first, so the determinant is 0. The inverse then comes back with
  // non-finite entries and no error, which a caller has to test for.
  const Matrix3 singular{{{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}};
  EXPECT_FALSE(std::isfinite(invert_matrix3(singular)[0][0]));
}

}  // namespace

}  // namespace compose_test
