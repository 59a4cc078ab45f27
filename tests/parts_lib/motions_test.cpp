// Motions through the script names: curves by name, the three CG forms, the
// argument order (the curve first), timed sounds, the speed-up rate, the
// input phase blocking begin and end, seeking, a clock that saturates, and
// the sounds heard through the library state's player.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "core/mt19937.h"
#include "libs/parts/update_lib.h"
#include "parts/engine.h"
#include "parts_fixture.h"

namespace parts_lib_test {
namespace motions_test {

// The get throws if the call returned something other than an int, so a wrong return type cannot
// pass as a number.
int32_t alpha_of(PartsFixture& f, int32_t n) { return std::get<vm::ret::Int>(*f.call("GetPartsAlpha", {I(n)})).value; }

// Alpha runs from 0 to 100 over 100 time units, so at 50 the value is the curve's result in
// percent.
TEST(PartsMotions, CurvesByNameShapeTheValueHalfWay) {
  struct Row {
    const char* name;
    int32_t half;
  };
  // Upper case, spaces, hyphens and underscores make no difference in a name, and an unknown name
  // falls back to the straight line. Results are cut, not rounded: the cubic gives 12.5 and reads
  // 12, the sine gives 70.7 and reads 70.
  const Row rows[] = {{"linear", 50},      {"Ease-In", 25},  {"EASE_OUT", 75}, {" quad in ", 25},
                      {"cubicin", 12},     {"smoothstep", 50}, {"sin", 70},     {"", 50},
                      {"no such curve", 50}};
  for (const Row& r : rows) {
    // A fresh fixture per name keeps an earlier motion on part 1 from mixing with this one.
    PartsFixture f;
    ASSERT_EQ(f.show("AddMotionAlpha", {I(1), I(0), I(100), I(0), I(100), S(r.name)}), "Void");
    f.call("BeginMotion");
    EXPECT_EQ(alpha_of(f, 1), 0) << r.name;
    f.call("UpdateMotionTime", {I(50), B(false)});
    EXPECT_EQ(alpha_of(f, 1), r.half) << r.name;
  }
}

TEST(PartsMotions, TheCurveIsReadFirstAndFloatsTruncate) {
  PartsFixture f;
  // Seven arguments are given and the curve would be number 7, counted from 0.
  EXPECT_EQ(f.show("AddMotionPos", {I(1), I(0), I(0), I(5), I(5), I(0), I(10)}), "VM error: missing HLL argument 7");
  // The part number is a float here and so is wrong as well, but the error names the curve, which
  // shows that it is read before the others.
  EXPECT_EQ(f.show("AddMotionPos", {F(1.0f), I(0), I(0), I(5), I(5), I(0), I(10), I(3)}),
            "VM error: expected string HLL arg, got Int(3)");
  EXPECT_EQ(f.show("AddMotionAlpha", {I(1), I(0), I(9)}), "VM error: missing HLL argument 5");
  // The failed calls did not create the part they named.
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.find(1) != nullptr; }));
  // The component form takes floats for the position. They are cut towards zero, so -3.9 gives -3,
  // NaN gives 0, and 1e10 stops at the largest int.
  EXPECT_EQ(f.show("AddComponentMotionPos", {I(2), F(3.9f), F(NAN), F(-3.9f), F(1e10f), I(0), I(10), S("")}),
            "Void");
  const parts::Motion m = f.with([](hll::HllState& hs) { return hs.parts.find(2)->motions.at(0); });
  EXPECT_EQ(std::tuple(m.begin_value.a, m.begin_value.b, m.end_value.a, m.end_value.b),
            std::tuple(3, 0, -3, INT_MAX));
  // A gauge rate with a zero denominator starts at 0.
  EXPECT_EQ(f.show("AddMotionHGaugeRate", {I(3), F(1), F(0), F(1), F(2), I(0), I(10), S("")}), "Void");
  const parts::Motion g = f.with([](hll::HllState& hs) { return hs.parts.find(3)->motions.at(0); });
  // The rate is the first number of a pair divided by the second: 1 / 0 is taken as 0 and 1 / 2
  // gives 0.5.
  EXPECT_EQ(std::pair(g.begin_value.f, g.end_value.f), std::pair(0.0f, 0.5f));
}

// The forms are one fixed name, a first number with a count, and a name pattern with a first
// number and a count. The kind of the second argument and the number of arguments decide which one
// applies.
TEST(PartsMotions, TheThreeCgFormsRunThroughTheirNames) {
  PartsFixture f;
  for (const char* name : {"still", "c001", "c002", "c003"}) f.add_cg(name, solid_cg(2, 2, 0xFFFFFFFFu));
  // Each image is as wide as its number, so the width read later tells which CG the part shows.
  f.with([](hll::HllState& hs) {
    for (int32_t n : {5, 6, 7}) hs.parts.cg_image_table[n] = solid_cg(n, 2, 0xFFFFFFFFu);
  });
  EXPECT_EQ(f.show("AddMotionCG", {I(1), S("still"), I(0), I(100)}), "Void");
  // CG 5 with a count of 3 runs through 5, 6 and 7. The last argument is an int where a curve name
  // could stand, and the call accepts it.
  EXPECT_EQ(f.show("AddMotionCG", {I(2), I(5), I(3), I(0), I(100), I(7)}), "Void");
  EXPECT_EQ(f.show("AddComponentMotionCG", {I(3), S("c%03d"), I(1), I(3), I(0), I(100), S("linear")}), "Void");
  // Four arguments with a number in the name's place fit no form.
  EXPECT_EQ(f.show("AddMotionCG", {I(4), I(5), I(0), I(100)}), "Void");
  // The call answers Void like a good one, so the part table is the place to see that nothing was
  // queued.
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.find(4) != nullptr; }));
  const auto look = [&] {
    return std::tuple(f.show("GetPartsCGName", {I(1), I(1)}), f.show("GetPartsWidth", {I(2), I(1)}),
                      f.show("GetPartsCGName", {I(3), I(1)}));
  };
  f.call("BeginMotion");
  EXPECT_EQ(look(), std::tuple(std::string("String(\"still\")"), std::string("Int(5)"), std::string("String(\"c001\")")));
  f.call("UpdateMotionTime", {I(50), B(false)});
  // Half way, the numbers 5 to 7 give 6 and the pattern's 1 to 3 give 2, written as c002. The
  // fixed name does not change over time.
  EXPECT_EQ(look(), std::tuple(std::string("String(\"still\")"), std::string("Int(6)"), std::string("String(\"c002\")")));
  f.call("UpdateMotionTime", {I(50), B(false)});
  EXPECT_EQ(look(), std::tuple(std::string("String(\"still\")"), std::string("Int(7)"), std::string("String(\"c003\")")));
  // The clock has reached the end time of 100, which stops playback by itself. The last CGs stay
  // on the parts.
  EXPECT_EQ(f.show("IsMotion"), "Bool(false)");
}

TEST(PartsMotions, TheClockSpeedsUpSaturatesSeeksAndWaitsForSounds) {
  PartsFixture f;
  const auto clock = [&] { return f.with([](hll::HllState& hs) { return hs.parts.motion_clock; }); };
  f.call("AddMotionAlpha", {I(1), I(0), I(100), I(0), I(1000), S("")});
  // Playback has not begun, so this step does not count.
  f.call("UpdateMotionTime", {I(16), B(false)});
  EXPECT_EQ(clock(), 0);
  f.call("BeginMotion");
  f.call("SetSpeedupRateByMessageSkip", {I(1), I(3)});
  // Part 99 was never given a rate but reads 3, so the rate set through part 1 is shared by the
  // parts.
  EXPECT_EQ(f.show("GetComponentSpeedupRateByMessageSkip", {I(99)}), "Int(3)");
  f.call("UpdateMotionTime", {I(16), B(true)});
  // The second argument says that messages are being skipped. With it the step counts three times,
  // 16 × 3 = 48; without it the next step adds a plain 16.
  EXPECT_EQ(clock(), 48);
  f.call("UpdateMotionTime", {I(16), B(false)});
  EXPECT_EQ(clock(), 64);
  f.call("SeekEndMotion");
  // The seek stops one unit before the end time of 1000. Playback is therefore still running, and
  // the next step finishes it.
  EXPECT_EQ(clock(), 999);
  EXPECT_EQ(f.show("IsMotion"), "Bool(true)");
  // A step of 2^30 at rate 3 runs past the end instead of wrapping around.
  f.call("UpdateMotionTime", {I(1 << 30), B(true)});
  EXPECT_EQ(f.show("IsMotion"), "Bool(false)");
  EXPECT_EQ(alpha_of(f, 1), 100);

  // A sound after every motion keeps playback running until it is due.
  f.call("AddMotionAlpha", {I(1), I(0), I(100), I(0), I(100), S("")});
  // This sound is due at 300, after the alpha motion ends at 100, and moves the end of playback to
  // 300.
  EXPECT_EQ(f.show("AddMotionSound", {I(4), I(300)}), "Void");
  EXPECT_EQ(f.show("AddMotionSound", {I(5), I(0)}), "Void");
  f.call("BeginMotion");
  // The flags are copied out in the order of the sound queue, which is sorted by time: the sound
  // due at 0 comes first although it was added second.
  const auto played = [&] {
    return f.with([](hll::HllState& hs) {
      std::vector<bool> out;
      for (const auto& s : hs.parts.motion_sounds) out.push_back(s.played);
      return out;
    });
  };
  f.call("UpdateMotionTime", {I(0), B(false)});
  // A step of 0 plays nothing, not even the sound that is due at 0.
  EXPECT_EQ(played(), (std::vector<bool>{false, false}));
  f.call("UpdateMotionTime", {I(150), B(false)});
  EXPECT_EQ(played(), (std::vector<bool>{true, false}));
  EXPECT_EQ(f.show("IsMotion"), "Bool(true)");
  f.call("UpdateMotionTime", {I(150), B(false)});
  EXPECT_EQ(f.show("IsMotion"), "Bool(false)");
  // Reaching the end empties the sound queue, so there are no flags left to read.
  EXPECT_TRUE(played().empty());
}

// Hears what the engine plays, in order.
struct RecordingSounds final : hll::PartsSoundPlayer {
  // Sounds played by number are kept as that number, and sounds played from raw data as -1.
  std::vector<int32_t> numbers;
  void play_sound(int32_t number) override { numbers.push_back(number); }
  // Answering true for any number keeps a check for missing sounds from holding one back.
  bool sound_exists(int32_t) override { return true; }
  void play_sound_data(std::span<const uint8_t>) override { numbers.push_back(-1); }
};

// The motions' sounds reach the player the library state holds as their
// times come, once each, by the clock's steps and by a seek; a second game in
// the same process keeps its own player.
TEST(PartsMotions, TimedSoundsPlayThroughTheStatesPlayerInOrder) {
  // Two fixtures stand for two games. The second one is given a player but no motions, so anything
  // it hears would come from the first.
  PartsFixture f, other;
  auto heard = std::make_shared<RecordingSounds>();
  auto other_heard = std::make_shared<RecordingSounds>();
  f.frame.lib->sound_player = heard;
  other.frame.lib->sound_player = other_heard;
  f.call("AddMotionAlpha", {I(1), I(0), I(100), I(0), I(1000), S("")});
  // The sounds are added out of time order, and the one at 400 comes first. They must still be
  // heard as 4, 5, 7.
  f.call("AddMotionSound", {I(7), I(400)});
  f.call("AddMotionSound", {I(4), I(50)});
  f.call("AddMotionSound", {I(5), I(60)});
  f.call("BeginMotion");
  f.call("UpdateMotionTime", {I(40), B(false)});
  EXPECT_TRUE(heard->numbers.empty());
  f.call("UpdateMotionTime", {I(30), B(false)});
  // The step from 40 to 70 passes both 50 and 60, and the two sounds come out in the order of
  // their times.
  EXPECT_EQ(heard->numbers, (std::vector<int32_t>{4, 5}));
  f.call("UpdateMotionTime", {I(30), B(false)});
  // The clock is at 100 now, still past both times, but a played sound is not repeated.
  EXPECT_EQ(heard->numbers, (std::vector<int32_t>{4, 5}));
  f.call("SeekEndMotion");
  // The seek to 999 jumps over 400 and plays the sound due there instead of dropping it.
  EXPECT_EQ(heard->numbers, (std::vector<int32_t>{4, 5, 7}));
  f.call("UpdateMotionTime", {I(1000), B(false)});
  EXPECT_EQ(f.show("IsMotion"), "Bool(false)");
  EXPECT_EQ(heard->numbers, (std::vector<int32_t>{4, 5, 7}));
  EXPECT_TRUE(other_heard->numbers.empty());
}

// Between BeginInput and EndInput playback can neither start nor stop. The refused calls are
// dropped, not saved up, so they have to be made again once the phase is closed.
TEST(PartsMotions, AnOpenInputPhaseHoldsBeginAndEnd) {
  PartsFixture f;
  f.call("AddMotionAlpha", {I(1), I(0), I(100), I(0), I(100), S("")});
  f.call("BeginInput");
  f.call("BeginMotion");
  EXPECT_EQ(f.show("IsMotion"), "Bool(false)");
  f.call("EndInput");
  f.call("BeginMotion");
  f.call("BeginInput");
  f.call("EndMotion");
  EXPECT_EQ(f.show("IsMotion"), "Bool(true)");
  // The step that reaches the end leaves playback running inside the phase.
  f.call("UpdateMotionTime", {I(100), B(false)});
  // The clock is at the end time, but the automatic stop is held back just like an explicit
  // EndMotion.
  EXPECT_EQ(f.show("IsMotion"), "Bool(true)");
  f.call("EndInput");
  f.call("EndMotion");
  EXPECT_EQ(f.show("IsMotion"), "Bool(false)");
  EXPECT_EQ(f.show("SetClickMissSoundNumber", {I(-7)}), "Bool(true)");
}

// The arguments are the clock, the step and the rate. The result is clock + step × rate, held to
// the int range on both sides.
TEST(PartsMotions, SaturatedStepsTable) {
  using libs::parts_lib::saturated_motion_step;
  EXPECT_EQ(saturated_motion_step(0, 16, 3), 48);
  // 3 × 2^30 is more than an int can hold. A wrapped result would be negative and throw the clock
  // back before the start.
  EXPECT_EQ(saturated_motion_step(10, 1 << 30, 3), INT_MAX);
  EXPECT_EQ(saturated_motion_step(INT_MAX - 1, 5, 1), INT_MAX);
  EXPECT_EQ(saturated_motion_step(0, INT_MIN, 2), INT_MIN);
  EXPECT_EQ(saturated_motion_step(-10, -16, 1), -26);
}


// Every name of every curve, a quarter of the way: x runs from 0 to 1000.
TEST(PartsMotions, EveryCurveNameShapesTheValueAQuarterIn) {
  struct Row {
    // Different spellings that must lead to the same curve.
    std::vector<const char*> names;
    // The expected x at time 250 of 1000, as a fraction because the formula gives one.
    double quarter;
  };
  const double pi = 3.14159265358979;
  // With t = 0.25, quadratic in gives t² = 0.0625, and out gives 1 − 0.75² = 0.4375. The smooth
  // curve gives 3t² − 2t³ = 0.15625. In the first row are names that match no curve and run
  // straight: a dot or a vertical tab inside a name is not skipped, while tab, newline, carriage
  // return and form feed are.
  const Row rows[] = {
      {{"linear", "", "nothing", "easeinquadx", "ease\vin", "ease.in"}, 250},
      {{"in", "acc", "easein", "quadin", "accelerate", "easeinquad", "Ease\tIn_Quad"}, 62.5},
      {{"out", "dec", "easeout", "quadout", "decelerate", "easeoutquad"}, 437.5},
      {{"inout", "easeinout", "quadinout", "easeinoutquad", "EASE-IN-OUT"}, 125},
      {{"cubicin", "easeincubic"}, 15.625},
      {{"cubicout", "easeoutcubic"}, 578.125},
      {{"cubicinout", "easeinoutcubic", "\nEase_In_Out_Cubic\r\f"}, 62.5},
      {{"sin", "sineout", "easesineout"}, 1000 * std::sin(pi / 8)},
      {{"cos", "cosine", "sinein", "easesinein"}, 1000 * (1 - std::cos(pi / 8))},
      {{"smooth", "sigmoid", "smoothstep", "Smooth Step"}, 156.25},
  };
  for (const Row& r : rows) {
    for (const char* name : r.names) {
      PartsFixture f;
      ASSERT_EQ(f.show("AddMotionPos", {I(1), I(0), I(0), I(1000), I(0), I(0), I(1000), S(name)}), "Void");
      f.call("BeginMotion");
      f.call("UpdateMotionTime", {I(250), B(false)});
      const int32_t x = std::get<vm::ret::Int>(*f.call("GetPartsX", {I(1)})).value;
      // The script reads x as an int, so 62.5 can come back as 62. The tolerance of 1 allows for
      // the lost fraction.
      EXPECT_NEAR(x, r.quarter, 1.0) << name;
    }
  }
}

// What the add functions queue: order by begin time, the records of the CG
// forms, the termination, rotation in radians, vibrations around the
// part's position, and an end time that only grows.
TEST(PartsMotions, QueuedRecordsAndTheEndTime) {
  PartsFixture f;
  using K = parts::MotionKind;
  // This returns a copy, so the result stays valid after the state is used again. A part that does
  // not exist gives an empty list.
  const auto motions = [&](int32_t n) {
    return f.with([n](hll::HllState& hs) {
      const parts::Part* p = hs.parts.find(n);
      return p ? p->motions : std::vector<parts::Motion>{};
    });
  };
  const auto end_time = [&] { return f.with([](hll::HllState& hs) { return hs.parts.motion_end_time; }); };
  f.call("AddMotionAlpha", {I(1), I(10), I(10), I(0), I(100), S("")});
  f.call("AddComponentMotionAlpha", {I(1), I(20), I(20), I(0), I(100), S("")});
  // Added last but starting first, with a begin time below 0.
  f.call("AddMotionAlpha", {I(1), I(30), I(30), I(-5), I(40), S("")});
  std::vector<std::pair<int32_t, int32_t>> order;
  for (const parts::Motion& m : motions(1)) order.emplace_back(m.begin_time, m.begin_value.a);
  // The queue is sorted by begin time, and motions with equal times keep the order in which they
  // were added: 10 before 20 at time 0.
  EXPECT_EQ(order, (std::vector<std::pair<int32_t, int32_t>>{{-5, 30}, {0, 10}, {0, 20}}));
  EXPECT_EQ(end_time(), 100);

  // The script gives degrees and the record holds radians, so 90 is stored as about 1.5708. The
  // curve name cos stands for the sine-in curve.
  EXPECT_EQ(f.show("AddMotionRotateZ", {I(2), F(90), F(-180), I(0), I(10), S("cos")}), "Void");
  const parts::Motion rz = motions(2).at(0);
  EXPECT_EQ(rz.kind, K::RotateZ);
  EXPECT_NEAR(rz.begin_value.f, 1.5707963f, 1e-6);
  EXPECT_NEAR(rz.end_value.f, -3.1415926f, 1e-6);
  EXPECT_EQ(rz.curve, parts::EasingCurve::SineIn);

  // A termination is stored as a CG number motion to 0 that begins and ends at the same time, here
  // 70.
  EXPECT_EQ(f.show("AddComponentMotionCGTermination", {I(3), I(70)}), "Void");
  const parts::Motion term = motions(3).at(0);
  EXPECT_EQ(std::tuple(term.kind, term.begin_value.a, term.end_value.a, term.begin_time, term.end_time, term.curve),
            std::tuple(K::CgNumber, 0, 0, 70, 70, parts::EasingCurve::Linear));

  struct CgRow {
    std::vector<vm::HllValue> args;
    K kind;
    int32_t begin, end;
    parts::EasingCurve curve;
    // Null for the form with CG numbers, which must store no pattern.
    const char* pattern;
  };
  // The last number is first + count − 1, so first 2 with count 4 ends at 5. A count of 0 or below
  // counts as one image. A fixed name stores -1 for both numbers, and an int in the curve's place
  // leaves the curve linear.
  const CgRow cg_rows[] = {
      {{I(4), I(5), I(0), I(0), I(100)}, K::CgNumber, 5, 5, parts::EasingCurve::Linear, nullptr},
      {{I(4), I(5), I(-2), I(0), I(100), S("out")}, K::CgNumber, 5, 5, parts::EasingCurve::QuadOut, nullptr},
      {{I(5), S("p%d"), I(1), I(0), I(0), I(100)}, K::CgName, 1, 1, parts::EasingCurve::Linear, "p%d"},
      {{I(5), S("p%d"), I(2), I(4), I(0), I(100), I(9)}, K::CgName, 2, 5, parts::EasingCurve::Linear, "p%d"},
      {{I(6), S("still"), I(0), I(100)}, K::CgName, -1, -1, parts::EasingCurve::Linear, "still"},
      {{I(6), S("still"), I(0), I(100), S("in")}, K::CgName, -1, -1, parts::EasingCurve::QuadIn, "still"},
      // A CG number in the cell of another integer type the game declared.
      {{I(7), vm::cell::LongInt{5}, I(3), I(0), I(100)}, K::CgNumber, 5, 7, parts::EasingCurve::Linear, nullptr},
      {{I(8), vm::cell::Raw{5}, I(2), I(0), I(100), S("out")}, K::CgNumber, 5, 6, parts::EasingCurve::QuadOut, nullptr},
  };
  for (const CgRow& r : cg_rows) {
    const int32_t n = std::get<vm::cell::Int>(r.args[0]).value;
    // Some rows use the same part. All of them begin at 0, so the new motion goes behind the older
    // ones, and the old size is its index.
    const size_t before = f.with([n](hll::HllState& hs) { return hs.parts.find(n) ? hs.parts.find(n)->motions.size() : 0; });
    ASSERT_EQ(f.show("AddMotionCG", r.args), "Void");
    const parts::Motion m = motions(n).at(before);
    EXPECT_EQ(std::tuple(m.kind, m.begin_value.a, m.end_value.a, m.begin_time, m.end_time, m.curve),
              std::tuple(r.kind, r.begin, r.end, 0, 100, r.curve))
        << n << " " << before;
    EXPECT_EQ(m.cg_pattern.has_value(), r.pattern != nullptr);
    if (m.cg_pattern && r.pattern) {
      EXPECT_EQ(m.cg_pattern->view(), r.pattern);
    }
  }
  EXPECT_EQ(f.show("AddMotionCG", {F(1), S("x"), I(0), I(1)}), "VM error: expected int HLL arg, got Float(1.0)");
  // An int in second place selects the number form, where the fourth argument is the begin time
  // and must be an int.
  EXPECT_EQ(f.show("AddMotionCG", {I(6), I(5), I(1), S("x"), I(1)}),
            "VM error: expected int HLL arg, got String { slot: 1, value: \"x\" }");

  f.call("SetPos", {I(9), I(5), I(6)});
  EXPECT_EQ(f.show("AddMotionVibrationSize", {I(9), I(4), I(3), I(0), I(50)}), "Void");
  const parts::Motion vib = motions(9).at(0);
  // The begin value holds the vibration's size, and the end value holds the part's position at the
  // time of the call, which is where the part comes to rest.
  EXPECT_EQ(std::tuple(vib.kind, vib.begin_value.a, vib.begin_value.b, vib.end_value.a, vib.end_value.b),
            std::tuple(K::VibrationSize, 4, 3, 5, 6));
  EXPECT_EQ(f.show("AddMotionVibrationSize", {I(9), I(4), I(3), I(0)}), "VM error: missing HLL argument 4");
  EXPECT_EQ(f.show("AddWholeMotionVibrationSize", {I(8), I(2), I(10), I(2000)}), "Void");
  f.with([](hll::HllState& hs) {
    // ASSERT guards the access to the first element below. It leaves just this lambda, not the
    // whole test.
    ASSERT_EQ(hs.parts.whole_motions.size(), 1u);
    const parts::Motion& w = hs.parts.whole_motions[0];
    EXPECT_EQ(std::tuple(w.kind, w.begin_value.a, w.begin_value.b, w.end_value.a, w.end_value.b, w.begin_time),
              std::tuple(K::VibrationSize, 8, 2, 0, 0, 10));
  });
  EXPECT_EQ(end_time(), 2000);
  f.call("AddMotionSound", {I(3), I(2500)});
  // Sounds count towards the end time as well. The short alpha motion that follows ends at 7 and
  // does not pull it back.
  EXPECT_EQ(end_time(), 2500);
  f.call("AddMotionAlpha", {I(1), I(0), I(0), I(0), I(7), S("")});
  EXPECT_EQ(end_time(), 2500);
}

// Applying: the later of two equal begin times wins, a vibrated part ends
// where it stood, and EndMotion empties every queue.
TEST(PartsMotions, StepsApplyInListOrderAndTheEndClearsEverything) {
  PartsFixture f;
  f.call("AddMotionAlpha", {I(1), I(10), I(10), I(0), I(100), S("")});
  f.call("AddMotionAlpha", {I(1), I(20), I(20), I(0), I(100), S("")});
  f.call("SetPos", {I(2), I(5), I(6)});
  f.call("AddMotionVibrationSize", {I(2), I(40), I(30), I(0), I(50)});
  f.call("AddWholeMotionVibrationSize", {I(8), I(8), I(0), I(300)});
  // This sound moves the end time to 900. Without it, playback would run out at 300 with the
  // whole-screen vibration.
  f.call("AddMotionSound", {I(3), I(900)});
  f.call("BeginMotion");
  EXPECT_EQ(f.show("IsMotion"), "Bool(true)");
  f.call("UpdateMotionTime", {I(10), B(false)});
  // Both alpha motions cover this time. They are applied in list order, so the second one
  // overwrites the 10 with 20.
  EXPECT_EQ(alpha_of(f, 1), 20);
  f.call("UpdateMotionTime", {I(60), B(false)});
  // The clock is at 70, past the vibration's end at 50, and the part is back at exactly the
  // position from SetPos.
  EXPECT_EQ(f.show("GetPartsX", {I(2)}), "Int(5)");
  EXPECT_EQ(f.show("GetPartsY", {I(2)}), "Int(6)");
  // A skip at rate 1 does not speed the clock up.
  f.call("UpdateMotionTime", {I(16), B(true)});
  // The clock was at 70 and the step added 16. No rate has been set in this fixture, so it is
  // still 1.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.motion_clock; }), 86);
  f.call("EndMotion");
  EXPECT_EQ(f.show("IsMotion"), "Bool(false)");
  f.with([](hll::HllState& hs) {
    // The parts themselves remain after EndMotion; what goes is their motions.
    EXPECT_TRUE(hs.parts.find(1)->motions.empty());
    EXPECT_TRUE(hs.parts.find(2)->motions.empty());
    EXPECT_TRUE(hs.parts.whole_motions.empty());
    EXPECT_TRUE(hs.parts.motion_sounds.empty());
    EXPECT_EQ(hs.parts.motion_clock, 0);
    EXPECT_EQ(hs.parts.motion_end_time, 0);
  });
  // A seek with an end time below 2 goes to 0.
  f.call("AddMotionAlpha", {I(1), I(0), I(100), I(0), I(1), S("")});
  f.call("BeginMotion");
  f.call("UpdateMotionTime", {I(0), B(false)});
  f.call("SeekEndMotion");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.motion_clock; }), 0);
  // Seeking does not end playback, even when the motion is this short.
  EXPECT_EQ(f.show("IsMotion"), "Bool(true)");
}


// BeginMotion starts every animated property at the begin value of its
// earliest motion, and keeps the queues.
TEST(PartsMotions, BeginMotionAppliesTheEarliestOfEachKindAtTimeZero) {
  PartsFixture f;
  f.call("SetAlpha", {I(1), I(255)});
  // The later of the two alpha motions is added first, so the result cannot come from the order of
  // the calls.
  f.call("AddMotionAlpha", {I(1), I(90), I(99), I(300), I(400), S("")});
  f.call("AddMotionAlpha", {I(1), I(50), I(80), I(100), I(200), S("")});
  f.call("AddMotionPos", {I(1), I(7), I(8), I(9), I(9), I(500), I(600), S("")});
  f.call("BeginMotion");
  // The motion starting at 100 is the earliest for alpha, and its begin value replaces the 255 set
  // before.
  EXPECT_EQ(alpha_of(f, 1), 50);
  // The position motion starts at 500, yet the part already stands at its begin value at time 0.
  EXPECT_EQ(f.show("GetPartsX", {I(1)}), "Int(7)");
  EXPECT_EQ(f.show("GetPartsY", {I(1)}), "Int(8)");
  f.call("UpdateMotionTime", {I(150), B(false)});
  // At 150 the earlier motion is half way from 50 to 80, which gives 65. The one starting at 300
  // has no say yet.
  EXPECT_EQ(alpha_of(f, 1), 65);
  f.call("BeginMotion");
  // Restarting sets the clock to 0 and keeps the three motions, so the same playback can run
  // again.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return std::pair(hs.parts.motion_clock, hs.parts.find(1)->motions.size()); }),
            std::pair(0, size_t{3}));
  EXPECT_EQ(alpha_of(f, 1), 50);
  EXPECT_EQ(f.show("SetClickMissSoundNumber", {I(12)}), "Bool(true)");
  EXPECT_EQ(f.show("GetClickMissSoundNumber"), "Int(12)");
}


// A vibration's offsets: amplitude = size × (1 − progress), offset
// (r mod amplitude) − amplitude / 2 with r drawn for x, then for y.
TEST(PartsMotions, VibrationOffsetsComeFromTheEnginesGeneratorXFirst) {
  PartsFixture f;
  f.call("SetPos", {I(1), I(100), I(200)});
  f.call("AddMotionVibrationSize", {I(1), I(10), I(6), I(0), I(100)});
  // A second generator with the engine's seed repeats its draws. The test has to draw in the same
  // order and number as the engine, or the values drift apart.
  core::Mt19937 r(parts::kVibrationSeed);
  const auto offset = [&](int32_t amplitude) {
    const uint32_t v = r.next_u32();
    // For an amplitude of 5 the remainder is 0 to 4 and the offset -2 to 2; for 10 it is -5 to 4.
    return amplitude > 0 ? static_cast<int32_t>(v % static_cast<uint32_t>(amplitude)) - amplitude / 2 : 0;
  };
  f.call("BeginMotion");
  // Declarators in one declaration are evaluated from left to right, so x gets the first draw. As
  // two arguments of a function call the order would not be fixed.
  int32_t x = 100 + offset(10), y = 200 + offset(6);
  EXPECT_EQ(f.show("GetPartsX", {I(1)}), fmt::format("Int({})", x));
  EXPECT_EQ(f.show("GetPartsY", {I(1)}), fmt::format("Int({})", y));
  f.call("UpdateMotionTime", {I(50), B(false)});
  // Half of the time has passed, so the sizes 10 and 6 have shrunk to 5 and 3.
  x = 100 + offset(5);
  y = 200 + offset(3);
  EXPECT_EQ(f.show("GetPartsX", {I(1)}), fmt::format("Int({})", x));
  EXPECT_EQ(f.show("GetPartsY", {I(1)}), fmt::format("Int({})", y));
  // At 95 the y amplitude is int(6 × 0.05) = 0: no draw for y.
  f.call("UpdateMotionTime", {I(45), B(false)});
  x = 100 + offset(0);
  EXPECT_EQ(f.show("GetPartsY", {I(1)}), "Int(200)");
  f.call("UpdateMotionTime", {I(5), B(false)});
  // At the end time the part is set to its resting position without an offset.
  EXPECT_EQ(f.show("GetPartsX", {I(1)}), "Int(100)");
  EXPECT_EQ(f.show("IsMotion"), "Bool(false)");
}


// Values applied: alpha clamped, CG number 0 and the empty name clearing the
// CG, and the whole-screen offset from the last whole vibration, gone at the end.
TEST(PartsMotions, AppliedValuesClampClearAndTheWholeOffsetResets) {
  PartsFixture f;
  f.add_cg("bg", solid_cg(4, 4, 0xFFFFFFFFu));
  f.with([](hll::HllState& hs) { hs.parts.cg_image_table[3] = solid_cg(3, 3, 0xFFFFFFFFu); });
  // Parts 2 and 3 are given a CG beforehand, so that an empty name afterwards shows that the
  // motion cleared it.
  f.call("SetPartsCG", {I(2), S("bg"), I(0), I(1)});
  f.call("SetPartsCG", {I(3), S("bg"), I(0), I(1)});
  // Both ends lie outside the range of alpha, to show that the limit applies to the result and not
  // to the stored ends.
  f.call("AddMotionAlpha", {I(1), I(-50), I(400), I(0), I(100), S("")});
  f.call("AddMotionCG", {I(2), I(0), I(1), I(0), I(100)});
  f.call("AddMotionCG", {I(3), S(""), I(0), I(100)});
  f.call("SetPos", {I(4), I(10), I(20)});
  f.call("AddWholeMotionVibrationSize", {I(8), I(6), I(0), I(100)});
  core::Mt19937 r(parts::kVibrationSeed);
  // The whole-screen vibration is the sole user of the generator here, so the first two draws are
  // its x and y. Size 8 gives offsets from -4 to 3, size 6 from -3 to 2.
  const int32_t ox = static_cast<int32_t>(r.next_u32() % 8u) - 4;
  const int32_t oy = static_cast<int32_t>(r.next_u32() % 6u) - 3;
  f.call("BeginMotion");
  EXPECT_EQ(alpha_of(f, 1), 0);
  EXPECT_EQ(f.show("GetPartsCGName", {I(2), I(1)}), "String(\"\")");
  EXPECT_EQ(f.show("GetPartsCGName", {I(3), I(1)}), "String(\"\")");
  // The whole-screen offset appears in the composed position, so update_matrix has to run before
  // that is read.
  const auto composed = [&] {
    return f.with([](hll::HllState& hs) {
      parts::update_matrix(hs.parts);
      return std::pair(hs.parts.find(4)->composed.x, hs.parts.find(4)->composed.y);
    });
  };
  EXPECT_EQ(composed(), std::pair(10 + ox, 20 + oy));
  EXPECT_EQ(f.show("GetPartsX", {I(4)}), "Int(10)") << "the part's own position stays";
  f.call("UpdateMotionTime", {I(50), B(false)});
  // Half way from -50 to 400 is 175. Had the ends been clamped to 0 and 255 first, it would be
  // 127.
  EXPECT_EQ(alpha_of(f, 1), 175);
  f.call("EndMotion");
  // EndMotion comes at 50, before the vibration is over, and still takes the offset away. Alpha
  // keeps the value it had reached.
  EXPECT_EQ(composed(), std::pair(10, 20));
  EXPECT_EQ(alpha_of(f, 1), 175);
}


// A paused clock does not move; BeginMotion unpauses it at 0.
TEST(PartsMotions, APausedClockStandsUntilBeginMotion) {
  PartsFixture f;
  const auto clock = [&] { return f.with([](hll::HllState& hs) { return hs.parts.motion_clock; }); };
  f.call("AddMotionAlpha", {I(1), I(0), I(100), I(0), I(100), S("")});
  f.call("BeginMotion");
  f.call("UpdateMotionTime", {I(10), B(false)});
  ASSERT_EQ(f.show("PauseMotion", {B(true)}), "Void");
  // This step asks for the sped-up clock and is dropped like a plain one.
  f.call("UpdateMotionTime", {I(10), B(true)});
  EXPECT_EQ(clock(), 10);
  // A paused motion still counts as running, so a script waiting for the end keeps waiting.
  EXPECT_EQ(f.show("IsMotion"), "Bool(true)");
  f.call("BeginMotion");
  EXPECT_EQ(clock(), 0);
  f.call("UpdateMotionTime", {I(30), B(false)});
  // The clock moves again without a second PauseMotion call.
  EXPECT_EQ(clock(), 30);
  EXPECT_EQ(alpha_of(f, 1), 30);
}


// Magnification and rotation motions half way; rotations read back in degrees.
TEST(PartsMotions, MagnificationAndRotationMotionsApplyTheirProperty) {
  struct Row {
    const char *add, *get;
    float begin, end, half;
  };
  // A rotation from 10 to 370 goes the whole way round and reads 190 in the middle; it is not
  // shortened to the same angle.
  const Row rows[] = {
      {"AddMotionMagX", "GetComponentMagX", 1, 3, 2},
      {"AddComponentMotionMagY", "GetComponentMagY", 0.5f, -0.5f, 0},
      {"AddMotionRotateX", "GetComponentRotateX", 0, 90, 45},
      {"AddComponentMotionRotateY", "GetComponentRotateY", -30, 30, 0},
      {"AddMotionRotateZ", "GetComponentRotateZ", 10, 370, 190},
  };
  for (const Row& r : rows) {
    PartsFixture f;
    ASSERT_EQ(f.show(r.add, {I(1), F(r.begin), F(r.end), I(0), I(100), S("")}), "Void") << r.add;
    f.call("BeginMotion");
    f.call("UpdateMotionTime", {I(50), B(false)});
    const auto got = f.call(r.get, {I(1)});
    // The result is tested before it is opened, because a failed call holds no value.
    ASSERT_TRUE(got) << r.get;
    // The angle goes from degrees to radians and back as a float, so it is compared with a
    // tolerance.
    EXPECT_NEAR(std::get<vm::ret::Float>(*got).value, r.half, 1e-3) << r.add;
  }
}


// Every add name queues its kind with the values as given or converted.
TEST(PartsMotions, EveryAddNameQueuesItsKind) {
  using K = parts::MotionKind;
  struct Row {
    const char* name;
    std::vector<vm::HllValue> args;
    K kind;
    float begin, end;  // floats, or ints read as a
  };
  // Gauge rates are divided while queueing, 1 / 4 = 0.25. A denominator as small as 1e-9, of
  // either sign, counts as zero and gives a rate of 0. An angle of 180 degrees becomes pi.
  const Row rows[] = {
      {"AddMotionAlpha", {I(1), I(3), I(4), I(0), I(9), S("")}, K::Alpha, 3, 4},
      {"AddComponentMotionAlpha", {I(1), I(3), I(4), I(0), I(9), S("")}, K::Alpha, 3, 4},
      {"AddMotionNumeralNumber", {I(1), I(-3), I(40), I(0), I(9), S("")}, K::NumeralNumber, -3, 40},
      {"AddComponentMotionNumeralNumber", {I(1), I(-3), I(40), I(0), I(9), S("")}, K::NumeralNumber, -3, 40},
      {"AddMotionHGaugeRate", {I(1), F(1), F(4), F(3), F(-1e-9f), I(0), I(9), S("")}, K::HGaugeRate, 0.25f, 0},
      {"AddComponentMotionHGaugeRate", {I(1), F(1), F(4), F(3), F(2), I(0), I(9), S("")}, K::HGaugeRate, 0.25f, 1.5f},
      {"AddMotionVGaugeRate", {I(1), F(2), F(1e-9f), F(1), F(1), I(0), I(9), S("")}, K::VGaugeRate, 0, 1},
      {"AddComponentMotionVGaugeRate", {I(1), F(1), F(2), F(1), F(1), I(0), I(9), S("")}, K::VGaugeRate, 0.5f, 1},
      {"AddMotionMagX", {I(1), F(1), F(2), I(0), I(9), S("")}, K::MagX, 1, 2},
      {"AddComponentMotionMagX", {I(1), F(1), F(2), I(0), I(9), S("")}, K::MagX, 1, 2},
      {"AddMotionMagY", {I(1), F(1), F(2), I(0), I(9), S("")}, K::MagY, 1, 2},
      {"AddComponentMotionMagY", {I(1), F(1), F(2), I(0), I(9), S("")}, K::MagY, 1, 2},
      {"AddMotionRotateX", {I(1), F(0), F(180), I(0), I(9), S("")}, K::RotateX, 0, 3.1415926f},
      {"AddComponentMotionRotateX", {I(1), F(0), F(180), I(0), I(9), S("")}, K::RotateX, 0, 3.1415926f},
      {"AddMotionRotateY", {I(1), F(0), F(180), I(0), I(9), S("")}, K::RotateY, 0, 3.1415926f},
      {"AddComponentMotionRotateY", {I(1), F(0), F(180), I(0), I(9), S("")}, K::RotateY, 0, 3.1415926f},
      {"AddComponentMotionRotateZ", {I(1), F(0), F(180), I(0), I(9), S("")}, K::RotateZ, 0, 3.1415926f},
      {"AddComponentMotionVibrationSize", {I(1), I(5), I(6), I(0), I(9)}, K::VibrationSize, 5, 0},
  };
  for (const Row& r : rows) {
    PartsFixture f;
    ASSERT_EQ(f.show(r.name, r.args), "Void") << r.name;
    const parts::Motion m = f.with([](hll::HllState& hs) { return hs.parts.find(1)->motions.at(0); });
    EXPECT_EQ(m.kind, r.kind) << r.name;
    EXPECT_EQ(std::pair(m.begin_time, m.end_time), std::pair(0, 9)) << r.name;
    // The tag tells which field holds the value: f for floats, a for ints.
    const bool ints = m.begin_value.tag != parts::MotionValue::Tag::Float;
    EXPECT_NEAR(ints ? static_cast<float>(m.begin_value.a) : m.begin_value.f, r.begin, 1e-6) << r.name;
    // The end value of a vibration is the part's position and does not come from the arguments, so
    // it is left out here.
    if (r.kind != K::VibrationSize) {
      EXPECT_NEAR(ints ? static_cast<float>(m.end_value.a) : m.end_value.f, r.end, 1e-6) << r.name;
    }
  }
  PartsFixture f;
  // Ints and floats do not stand in for each other in these arguments, in either direction.
  EXPECT_EQ(f.show("AddMotionAlpha", {I(1), F(3), I(4), I(0), I(9), S("")}), "VM error: expected int HLL arg, got Float(3.0)");
  EXPECT_EQ(f.show("AddMotionMagX", {I(1), I(1), F(2), I(0), I(9), S("")}), "VM error: expected float HLL arg, got Int(1)");
  EXPECT_EQ(f.show("UpdateMotionTime", {I(1)}), "VM error: missing HLL argument 1");
  EXPECT_EQ(f.show("AddMotionSound", {I(1)}), "VM error: missing HLL argument 1");
  EXPECT_EQ(f.show("AddWholeMotionVibrationSize", {I(1), I(1), I(0)}), "VM error: missing HLL argument 3");
  // After the five failed calls there is no part 1 and no queued sound: a bad argument stops the
  // call before it changes the state.
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.find(1) != nullptr || !hs.parts.motion_sounds.empty(); }));
}

}  // namespace motions_test
}  // namespace parts_lib_test
