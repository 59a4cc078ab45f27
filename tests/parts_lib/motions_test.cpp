// Motions through the script names: curves by name, the three CG forms, the
// argument order (the curve first), timed sounds, the speed-up rate, the
// input phase blocking begin and end, seeking, a clock that saturates, and
// the sounds heard through the library state's player.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "libs/parts/update_lib.h"
#include "parts/engine.h"
#include "parts_fixture.h"

namespace parts_lib_test {
namespace motions_test {

int32_t alpha_of(PartsFixture& f, int32_t n) { return std::get<vm::ret::Int>(*f.call("GetPartsAlpha", {I(n)})).value; }

TEST(PartsMotions, CurvesByNameShapeTheValueHalfWay) {
  struct Row {
    const char* name;
    int32_t half;
  };
  const Row rows[] = {{"linear", 50},      {"Ease-In", 25},  {"EASE_OUT", 75}, {" quad in ", 25},
                      {"cubicin", 12},     {"smoothstep", 50}, {"sin", 70},     {"", 50},
                      {"no such curve", 50}};
  for (const Row& r : rows) {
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
  EXPECT_EQ(f.show("AddMotionPos", {I(1), I(0), I(0), I(5), I(5), I(0), I(10)}), "VM error: missing HLL argument 7");
  EXPECT_EQ(f.show("AddMotionPos", {F(1.0f), I(0), I(0), I(5), I(5), I(0), I(10), I(3)}),
            "VM error: expected string HLL arg, got Int(3)");
  EXPECT_EQ(f.show("AddMotionAlpha", {I(1), I(0), I(9)}), "VM error: missing HLL argument 5");
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.find(1) != nullptr; }));
  EXPECT_EQ(f.show("AddComponentMotionPos", {I(2), F(3.9f), F(NAN), F(-3.9f), F(1e10f), I(0), I(10), S("")}),
            "Void");
  const parts::Motion m = f.with([](hll::HllState& hs) { return hs.parts.find(2)->motions.at(0); });
  EXPECT_EQ(std::tuple(m.begin_value.a, m.begin_value.b, m.end_value.a, m.end_value.b),
            std::tuple(3, 0, -3, INT_MAX));
  // A gauge rate with a zero denominator starts at 0.
  EXPECT_EQ(f.show("AddMotionHGaugeRate", {I(3), F(1), F(0), F(1), F(2), I(0), I(10), S("")}), "Void");
  const parts::Motion g = f.with([](hll::HllState& hs) { return hs.parts.find(3)->motions.at(0); });
  EXPECT_EQ(std::pair(g.begin_value.f, g.end_value.f), std::pair(0.0f, 0.5f));
}

TEST(PartsMotions, TheThreeCgFormsRunThroughTheirNames) {
  PartsFixture f;
  for (const char* name : {"still", "c001", "c002", "c003"}) f.add_cg(name, solid_cg(2, 2, 0xFFFFFFFFu));
  f.with([](hll::HllState& hs) {
    for (int32_t n : {5, 6, 7}) hs.parts.cg_image_table[n] = solid_cg(n, 2, 0xFFFFFFFFu);
  });
  EXPECT_EQ(f.show("AddMotionCG", {I(1), S("still"), I(0), I(100)}), "Void");
  EXPECT_EQ(f.show("AddMotionCG", {I(2), I(5), I(3), I(0), I(100), I(7)}), "Void");
  EXPECT_EQ(f.show("AddComponentMotionCG", {I(3), S("c%03d"), I(1), I(3), I(0), I(100), S("linear")}), "Void");
  // Four arguments with a number in the name's place fit no form.
  EXPECT_EQ(f.show("AddMotionCG", {I(4), I(5), I(0), I(100)}), "Void");
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.find(4) != nullptr; }));
  const auto look = [&] {
    return std::tuple(f.show("GetPartsCGName", {I(1), I(1)}), f.show("GetPartsWidth", {I(2), I(1)}),
                      f.show("GetPartsCGName", {I(3), I(1)}));
  };
  f.call("BeginMotion");
  EXPECT_EQ(look(), std::tuple(std::string("String(\"still\")"), std::string("Int(5)"), std::string("String(\"c001\")")));
  f.call("UpdateMotionTime", {I(50), B(false)});
  EXPECT_EQ(look(), std::tuple(std::string("String(\"still\")"), std::string("Int(6)"), std::string("String(\"c002\")")));
  f.call("UpdateMotionTime", {I(50), B(false)});
  EXPECT_EQ(look(), std::tuple(std::string("String(\"still\")"), std::string("Int(7)"), std::string("String(\"c003\")")));
  EXPECT_EQ(f.show("IsMotion"), "Bool(false)");
}

TEST(PartsMotions, TheClockSpeedsUpSaturatesSeeksAndWaitsForSounds) {
  PartsFixture f;
  const auto clock = [&] { return f.with([](hll::HllState& hs) { return hs.parts.motion_clock; }); };
  f.call("AddMotionAlpha", {I(1), I(0), I(100), I(0), I(1000), S("")});
  f.call("UpdateMotionTime", {I(16), B(false)});
  EXPECT_EQ(clock(), 0);
  f.call("BeginMotion");
  f.call("SetSpeedupRateByMessageSkip", {I(1), I(3)});
  EXPECT_EQ(f.show("GetComponentSpeedupRateByMessageSkip", {I(99)}), "Int(3)");
  f.call("UpdateMotionTime", {I(16), B(true)});
  EXPECT_EQ(clock(), 48);
  f.call("UpdateMotionTime", {I(16), B(false)});
  EXPECT_EQ(clock(), 64);
  f.call("SeekEndMotion");
  EXPECT_EQ(clock(), 999);
  EXPECT_EQ(f.show("IsMotion"), "Bool(true)");
  // A step of 2^30 at rate 3 runs past the end instead of wrapping around.
  f.call("UpdateMotionTime", {I(1 << 30), B(true)});
  EXPECT_EQ(f.show("IsMotion"), "Bool(false)");
  EXPECT_EQ(alpha_of(f, 1), 100);

  // A sound after every motion keeps playback running until it is due.
  f.call("AddMotionAlpha", {I(1), I(0), I(100), I(0), I(100), S("")});
  EXPECT_EQ(f.show("AddMotionSound", {I(4), I(300)}), "Void");
  EXPECT_EQ(f.show("AddMotionSound", {I(5), I(0)}), "Void");
  f.call("BeginMotion");
  const auto played = [&] {
    return f.with([](hll::HllState& hs) {
      std::vector<bool> out;
      for (const auto& s : hs.parts.motion_sounds) out.push_back(s.played);
      return out;
    });
  };
  f.call("UpdateMotionTime", {I(0), B(false)});
  EXPECT_EQ(played(), (std::vector<bool>{false, false}));
  f.call("UpdateMotionTime", {I(150), B(false)});
  EXPECT_EQ(played(), (std::vector<bool>{true, false}));
  EXPECT_EQ(f.show("IsMotion"), "Bool(true)");
  f.call("UpdateMotionTime", {I(150), B(false)});
  EXPECT_EQ(f.show("IsMotion"), "Bool(false)");
  EXPECT_TRUE(played().empty());
}

// Hears what the engine plays, in order.
struct RecordingSounds final : hll::PartsSoundPlayer {
  std::vector<int32_t> numbers;
  void play_sound(int32_t number) override { numbers.push_back(number); }
  bool sound_exists(int32_t) override { return true; }
  void play_sound_data(std::span<const uint8_t>) override { numbers.push_back(-1); }
};

// The motions' sounds reach the player the library state holds as their
// times come, once each, by the clock's steps and by a seek; a second game in
// the same process keeps its own player.
TEST(PartsMotions, TimedSoundsPlayThroughTheStatesPlayerInOrder) {
  PartsFixture f, other;
  auto heard = std::make_shared<RecordingSounds>();
  auto other_heard = std::make_shared<RecordingSounds>();
  f.frame.lib->sound_player = heard;
  other.frame.lib->sound_player = other_heard;
  f.call("AddMotionAlpha", {I(1), I(0), I(100), I(0), I(1000), S("")});
  f.call("AddMotionSound", {I(7), I(400)});
  f.call("AddMotionSound", {I(4), I(50)});
  f.call("AddMotionSound", {I(5), I(60)});
  f.call("BeginMotion");
  f.call("UpdateMotionTime", {I(40), B(false)});
  EXPECT_TRUE(heard->numbers.empty());
  f.call("UpdateMotionTime", {I(30), B(false)});
  EXPECT_EQ(heard->numbers, (std::vector<int32_t>{4, 5}));
  f.call("UpdateMotionTime", {I(30), B(false)});
  EXPECT_EQ(heard->numbers, (std::vector<int32_t>{4, 5}));
  f.call("SeekEndMotion");
  EXPECT_EQ(heard->numbers, (std::vector<int32_t>{4, 5, 7}));
  f.call("UpdateMotionTime", {I(1000), B(false)});
  EXPECT_EQ(f.show("IsMotion"), "Bool(false)");
  EXPECT_EQ(heard->numbers, (std::vector<int32_t>{4, 5, 7}));
  EXPECT_TRUE(other_heard->numbers.empty());
}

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
  EXPECT_EQ(f.show("IsMotion"), "Bool(true)");
  f.call("EndInput");
  f.call("EndMotion");
  EXPECT_EQ(f.show("IsMotion"), "Bool(false)");
  EXPECT_EQ(f.show("SetClickMissSoundNumber", {I(-7)}), "Bool(true)");
}

TEST(PartsMotions, SaturatedStepsTable) {
  using libs::parts_lib::saturated_motion_step;
  EXPECT_EQ(saturated_motion_step(0, 16, 3), 48);
  EXPECT_EQ(saturated_motion_step(10, 1 << 30, 3), INT_MAX);
  EXPECT_EQ(saturated_motion_step(INT_MAX - 1, 5, 1), INT_MAX);
  EXPECT_EQ(saturated_motion_step(0, INT_MIN, 2), INT_MIN);
  EXPECT_EQ(saturated_motion_step(-10, -16, 1), -26);
}

}  // namespace motions_test
}  // namespace parts_lib_test
