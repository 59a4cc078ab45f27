// The family's switches, frame pacing and the date and time in UTC.
#include <gtest/gtest.h>

#include <ctime>

#include "sprite_fixture.h"

namespace sprite_test {
namespace system_test {

// The rows run in order on a single fixture, so the getters at the top read untouched defaults and
// later getters read what earlier rows set; moving a row can change its answer. A switch takes an
// int, raw or bool cell, and any int but zero counts as on (2 reads back as true), while a long
// int is refused even when it holds 1. KeepPreviousView_SetMode answers true even when it turns
// the mode off, so its answer is not the new value.
TEST(SpriteSystem, SwitchesStartAtTheirDefaultsAndKeepWhatIsSet) {
  SpriteFixture f;
  const char* z = "ZorvathSpriteEngine";
  const Step steps[] = {
      {z, "SYSTEM_GetConfigOverFrameRateSleep", {}, "Bool(true)"},
      {z, "SYSTEM_GetConfigFrameSkipWhileMessageSkip", {}, "Bool(true)"},
      {z, "SYSTEM_GetConfigSleepByInactiveWindow", {}, "Bool(false)"},
      {z, "SYSTEM_GetReadMessageSkipping", {}, "Bool(false)"},
      {z, "SYSTEM_GetInvalidateFrameSkipWhileMessageSkip", {}, "Bool(false)"},
      {z, "FPS_GetShow", {}, "Bool(false)"},
      {z, "FPS_SetShow", {I(1)}, "Void"},
      {z, "FPS_GetShow", {}, "Bool(true)"},
      {z, "FPS_SetShow", {cell::Raw{0}}, "Void"},
      {z, "FPS_GetShow", {}, "Bool(false)"},
      {z,
       "FPS_SetShow",
       {cell::String{-1, core::VexlonString::from_raw("x")}},
       "VM error: expected bool HLL arg, got String { slot: -1, value: \"x\" }"},
      {z, "FPS_SetShow", {}, "VM error: missing HLL argument 0"},
      {z, "FPS_Get", {}, "Float(60.0)"},
      {z, "SYSTEM_SetReadMessageSkipping", {cell::Bool{true}}, "Void"},
      {z, "SYSTEM_GetReadMessageSkipping", {}, "Bool(true)"},
      {z, "SYSTEM_SetConfigOverFrameRateSleep", {I(0)}, "Void"},
      {z, "SYSTEM_GetConfigOverFrameRateSleep", {}, "Bool(false)"},
      {z, "SYSTEM_SetConfigSleepByInactiveWindow", {}, "VM error: missing HLL argument 0"},
      {z, "SYSTEM_SetConfigFrameSkipAllWhileMessageSkip", {I(1)}, "Void"},
      {z, "SYSTEM_SetInvalidateFrameSkipWhileMessageSkip", {cell::Raw{1}}, "Void"},
      {z, "SYSTEM_GetInvalidateFrameSkipWhileMessageSkip", {}, "Bool(true)"},
      {z, "SYSTEM_SetConfigFrameSkipWhileMessageSkip", {I(0)}, "Void"},
      {z, "SYSTEM_GetConfigFrameSkipWhileMessageSkip", {}, "Bool(false)"},
      {z, "SYSTEM_SetConfigSleepByInactiveWindow", {I(2)}, "Void"},
      {z, "SYSTEM_GetConfigSleepByInactiveWindow", {}, "Bool(true)"},
      {z, "FPS_SetShow", {cell::LongInt{1}}, "VM error: expected bool HLL arg, got LongInt(1)"},
      {z, "KeepPreviousView_GetMode", {}, "Bool(true)"},
      {z, "KeepPreviousView_SetMode", {I(0)}, "Bool(true)"},
      {z, "KeepPreviousView_GetMode", {}, "Bool(false)"},
      {"QLIMDX", "VIEW_GetMode", {}, "Int(0)"},
      {"QLIMDX", "VIEW_SetMode", {I(3)}, "Bool(true)"},
      {z, "VIEW_GetMode", {}, "Int(3)"},  // one family state for all three libraries
      {"QLIMDX", "DX_GetUsePower2Texture", {}, "Bool(false)"},
      {"QLIMDX", "DX_SetUsePower2Texture", {I(1)}, "Void"},
      {z, "DX_GetUsePower2Texture", {}, "Bool(true)"},
  };
  run_steps(f, steps);
}

// Sleep waits for what is left of 12 ms since the time kept by the previous call: 5 ms gone gives
// a sleep of 7, 20 or 30 ms gone gives none. The third row also shows that a call which does not
// sleep still stores its time, or 25 ms or more would seem to have passed there.
TEST(SpriteSystem, SleepKeepsCallsTwelveMillisecondsApart) {
  SpriteFixture f;
  // The first call measures from 0; the time kept is that before the sleep.
  const std::pair<uint32_t, const char*> calls[] = {{5, "sleep 7"}, {20, ""}, {5, "sleep 7"}, {30, ""}};
  for (const auto& [advance, event] : calls) {
    // Cleared for each row, so an earlier sleep cannot be taken for this row's.
    f.host.events.clear();
    f.host.clock_ms += advance;
    EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "Sleep")), "Void");
    // A row with text expects exactly that one event; otherwise the host must have recorded
    // nothing.
    EXPECT_EQ(f.host.events, *event ? std::vector<std::string>{event} : std::vector<std::string>{}) << advance;
  }
}

TEST(SpriteSystem, DateAndTimeAreUtc) {
  SpriteFixture f;
  // call_ref writes the results back into this vector, so the cells are read after the call.
  std::vector<HllValue> date{cell::RefInt{}, cell::RefInt{}, cell::RefInt{}, cell::RefInt{}};
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(show(f.call_ref("QLIM2", "System_GetDate", date)), "Void");
  std::tm utc{};
  gmtime_r(&before, &utc);
  // std::tm counts years from 1900 and months from 0, so a tm_year of 100 must come back as 2000
  // and a tm_mon of 0 as 1.
  EXPECT_EQ(std::get<cell::RefInt>(date[0]).value, utc.tm_year + 1900);
  EXPECT_EQ(std::get<cell::RefInt>(date[1]).value, utc.tm_mon + 1);
  EXPECT_EQ(std::get<cell::RefInt>(date[3]).value, utc.tm_wday);
  // The plain Int in second place makes the call fail partway, after the hour has been stored.
  std::vector<HllValue> time{cell::RefInt{}, cell::Int{0}, cell::RefInt{}, cell::RefInt{}};
  // rfind from position 0 tests only how the message begins.
  EXPECT_EQ(show(f.call_ref("QLIM2", "System_GetTime", time)).rfind("VM error: expected ref int HLL arg", 0), 0u);
  EXPECT_EQ(std::get<cell::RefInt>(time[0]).value, utc.tm_hour) << "written before the bad argument";
}

}  // namespace system_test
}  // namespace sprite_test
