// The Int, Float and Timer libraries: number texts with widths and full-width
// digits, characters from codes, the script clock and the calendar fields.
#include <gtest/gtest.h>

#include "core/encoding.h"
#include "lib_fixture.h"
#include "libs/core/string_lib.h"

namespace core_lib_test {
namespace number_timer_test {

cell::RefInt RI(int32_t v) { return cell::RefInt{0, 0, v}; }
cell::RefFloat RF(float v) { return cell::RefFloat{0, 0, v}; }
cell::Int I(int32_t v) { return cell::Int{v}; }

// Strings come back as raw bytes in single quotes, so an empty text shows as '' and Shift-JIS is
// compared byte by byte. Other returns and errors go through show, which leaves the "VM error: "
// lead in place.
std::string res(const VmResult<HllRet>& r) {
  if (r)
    if (auto* s = std::get_if<ret::String>(&*r)) return "'" + std::string(s->value.view()) + "'";
  return show(r);
}

// Shared by the Int and Float tables; result is the text that res makes of the call.
struct Row {
  const char* fn;
  std::vector<HllValue> args;
  std::string result;
};

// Full-width forms in Shift-JIS: digits 0x82 0x4F.., minus 0x81 0x7C, full stop 0x81 0x44.
constexpr const char* kWideMinus = "\x81\x7C";
constexpr const char* kWideStop = "\x81\x44";
// Takes digits alone: '7' becomes 0x82 0x56, since 0x4F + 7 = 0x56. Minus and full stop have
// another lead byte and are therefore separate constants.
std::string wide_digits(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += std::string("\x82") + static_cast<char>(0x4F + (c - '0'));
  return out;
}

TEST(IntLib, Texts) {
  LibFixture f(libs::core_lib::register_int_library());
  // A width from 1 to 99 pads with zeros after the sign, and the sign counts: -7 at width 3 is
  // '-07'. Widths of 0, below 0 or from 100 up pad nothing, and a longer number is not cut. Hex
  // texts show the 32 bits as unsigned, so -1 is FFFFFFFF. ToCharacter puts the high byte first
  // and the text ends at a zero byte, which makes 0x4100 a plain 'A'. ToString wants exactly two
  // arguments, while the other functions state a minimum.
  const Row rows[] = {
      {"String", {RI(-12)}, "'-12'"},
      {"String", {cell::RefFuncType{0, 0, 9}}, "'9'"},
      {"ToString", {RI(7), I(3)}, "'007'"},
      {"ToString", {RI(-7), I(3)}, "'-07'"},
      {"ToString", {RI(12345), I(3)}, "'12345'"},
      {"ToString", {RI(7), I(0)}, "'7'"},
      {"ToString", {RI(7), I(100)}, "'7'"},
      {"ToString", {RI(7), I(99)}, "'" + std::string(98, '0') + "7'"},
      {"ToString", {RI(INT32_MIN), I(-1)}, "'-2147483648'"},
      {"ToWideString", {RI(-7), I(3)}, "'" + std::string(kWideMinus) + wide_digits("07") + "'"},
      {"ToHexString", {RI(255), I(4)}, "'00FF'"},
      {"ToHexString", {RI(-1), I(0)}, "'FFFFFFFF'"},
      {"ToHexString", {RI(0), I(0)}, "'0'"},
      {"ToLowerHexString", {RI(255), I(0)}, "'ff'"},
      {"ToCharacter", {RI(65)}, "'A'"},
      {"ToCharacter", {RI(0x82A0)}, "'\x82\xA0'"},
      {"ToCharacter", {RI(0x4100)}, "'A'"},
      {"ToCharacter", {RI(0)}, "''"},
      {"ToCharacter", {RI(70000)}, "''"},
      {"ToCharacter", {RI(-1)}, "''"},
      {"ToString", {RI(1)}, "VM error: Invalid Int.ToString arguments"},
      {"ToString", {RI(1), I(1), I(1)}, "VM error: Invalid Int.ToString arguments"},
      {"String", {}, "VM error: Int.String: expected at least 1 arguments, got 0"},
      {"ToHexString", {RI(1)}, "VM error: Int.ToHexString: expected at least 2 arguments, got 1"},
      {"ToLowerHexString", {}, "VM error: Int.ToLowerHexString: expected at least 2 arguments, got 0"},
      {"ToWideString", {RI(1)}, "VM error: Int.ToWideString: expected at least 2 arguments, got 1"},
      {"ToCharacter", {}, "VM error: Int.ToCharacter: expected at least 1 arguments, got 0"},
      {"String", {I(1)}, "VM error: expected ref int HLL arg, got Int(1)"},
      {"ToString", {RI(1), cell::Float{1}}, "VM error: expected int HLL arg, got Float(1.0)"},
  };
  for (const Row& r : rows) EXPECT_EQ(res(f.call(r.fn, r.args)), r.result) << r.fn << " " << debug(r.args);
}

TEST(FloatLib, Texts) {
  LibFixture f(libs::core_lib::register_float_library());
  // ToString takes decimals before width: 3.14159 with 2 and 7 gives '0003.14', seven characters.
  // Negative decimals mean six. Exact halves go to the even digit, so 1.5 and 2.5 both give '2'.
  // Ten decimals of 0.1f show the float's real value, not 0.1. ToString stops at 64 decimals, so
  // 100 gives 64 zeros. A wrong first argument is reported before wrong decimals in ToString, the
  // reverse of String.
  const Row rows[] = {
      {"String", {RF(1.5f), I(-1)}, "'1.500000'"},
      {"String", {RF(1.5f), I(0)}, "'2'"},
      {"String", {RF(2.5f), I(0)}, "'2'"},
      {"String", {RF(0.1f), I(10)}, "'0.1000000015'"},
      {"ToString", {RF(3.14159f), I(2), I(7)}, "'0003.14'"},
      {"ToString", {RF(-1.5f), I(1), I(6)}, "'-001.5'"},
      {"ToString", {RF(1.0f), I(100), I(0)}, "'1." + std::string(64, '0') + "'"},
      {"ToString", {RF(1.25f), I(-3), I(100)}, "'1.250000'"},
      {"ToString", {RF(-0.0f), I(2), I(0)}, "'-0.00'"},
      // NaN and the infinities are padded like any other text of a number.
      {"ToString", {RF(std::numeric_limits<float>::quiet_NaN()), I(2), I(5)}, "'00NaN'"},
      {"ToString", {RF(-std::numeric_limits<float>::infinity()), I(2), I(6)}, "'-00inf'"},
      {"ToString", {RF(std::numeric_limits<float>::infinity()), I(2), I(2)}, "'inf'"},
      {"ToString", {RF(-std::numeric_limits<float>::infinity()), I(2), I(0)}, "'-inf'"},
      {"ToWideString",
       {RF(-2.5f), I(1), I(0)},
       "'" + std::string(kWideMinus) + wide_digits("2") + kWideStop + wide_digits("5") + "'"},
      {"String", {RF(1)}, "VM error: Float.String: expected at least 2 arguments, got 1"},
      {"ToString", {RF(1), I(1)}, "VM error: Float.ToString: expected at least 3 arguments, got 2"},
      {"ToWideString", {}, "VM error: Float.ToWideString: expected at least 3 arguments, got 0"},
      // Float.String reads its decimals first.
      {"String", {cell::Float{1}, cell::Float{2}}, "VM error: expected int HLL arg, got Float(2.0)"},
      {"String", {cell::Float{1}, I(2)}, "VM error: expected ref float HLL arg, got Float(1.0)"},
      {"ToString", {cell::Float{1}, cell::Float{2}, I(0)}, "VM error: expected ref float HLL arg, got Float(1.0)"},
  };
  for (const Row& r : rows) EXPECT_EQ(res(f.call(r.fn, r.args)), r.result) << r.fn << " " << debug(r.args);
}

TEST(FloatLib, WideTextInAnEncodingWithoutFullWidthCharacters) {
  LibFixture f(libs::core_lib::register_float_library());
  f.use_game(core::TextEncoding::Cp1251);
  // Each of the three characters of "1.5" becomes one question mark. The backslashes keep the
  // question marks and the closing quote from forming a trigraph.
  EXPECT_EQ(res(f.call("ToWideString", {RF(1.5f), I(1), I(0)})), "'\?\?\?'");
}

TEST(TimerLib, ClockAndWaitGoThroughTheHost) {
  LibFixture f(libs::core_lib::register_timer_library());
  // The test host has a clock of its own that Wait moves forward, so no real time passes: 500 plus
  // a wait of 100 reads 600.
  f.host.clock_ms = 500;
  // Get takes no notice of its argument; the call without one below works the same.
  EXPECT_EQ(show(f.call("Get", {I(99)})), "Int(500)");
  EXPECT_EQ(show(f.call("Wait", {I(100)})), "Void");
  EXPECT_EQ(show(f.call("Get", {})), "Int(600)");
  // A negative time goes on to the host unchanged. What to do with it is the host's affair, not
  // the library's.
  EXPECT_EQ(show(f.call("Wait", {I(-5)})), "Void");
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"sleep 100", "sleep -5"}));
  // A wrong kind fails before any wait.
  EXPECT_EQ(show(f.call("Wait", {cell::Float{1}})), "VM error: expected int HLL arg, got Float(1.0)");
  EXPECT_EQ(show(f.call("Wait", {})), "VM error: Timer.Wait: expected at least 1 arguments, got 0");
  // Still the two sleeps from above: neither failing call reached the host.
  EXPECT_EQ(f.host.events.size(), 2u);
}

TEST(TimerLib, DayTimeFieldsInOrder) {
  // 1 January 2025 00:00:00.250 UTC, a Wednesday.
  const vm::CalendarTime t = vm::calendar_time(1735689600, 250'000'000);
  // No calendar field can be -1, so a place that was not written stays visible.
  std::vector<HllValue> args(8, RI(-1));
  // The storing step is called directly because it accepts a fixed time, while GetDayTime takes
  // the current one.
  ASSERT_TRUE(libs::core_lib::timer::store_day_time(args, t).has_value());
  std::vector<int32_t> got;
  for (auto& a : args) got.push_back(std::get<cell::RefInt>(a).value);
  // The order is year, month, weekday, day of the month, hour, minute, second, millisecond.
  // Weekdays count from Sunday as 0, so Wednesday is 3, and 250,000,000 nanoseconds are 250
  // milliseconds.
  EXPECT_EQ(got, (std::vector<int32_t>{2025, 1, 3, 1, 0, 0, 0, 250}));

  // A wrong kind in the fourth place: the three before it are written.
  std::vector<HllValue> bad(8, RI(-1));
  bad[3] = I(0);
  EXPECT_EQ(libs::core_lib::timer::store_day_time(bad, t).error().message_text(),
            "VM error: expected ref int HLL arg, got Int(0)");
  EXPECT_EQ(std::get<cell::RefInt>(bad[2]).value, 3);
  // The places after the wrong one keep their -1: storing stops at the first error and does not
  // undo what came before.
  EXPECT_EQ(std::get<cell::RefInt>(bad[4]).value, -1);

  LibFixture f(libs::core_lib::register_timer_library());
  EXPECT_EQ(show(f.call("GetDayTime", std::vector<HllValue>(7, RI(0)))),
            "VM error: Timer.GetDayTime: expected at least 8 arguments, got 7");
  std::vector<HllValue> now(8, RI(-1));
  ASSERT_TRUE(f.call_ref("GetDayTime", now).has_value());
  // The real clock is read here, so the year can be given a lower bound and nothing more exact.
  EXPECT_GE(std::get<cell::RefInt>(now[0]).value, 2025);
}

// The width rule at its bounds for every function that takes one, the
// characters of the upper byte range, and the argument forms.
TEST(IntLib, WidthBoundsAndCharacterCodes) {
  LibFixture f(libs::core_lib::register_int_library());
  // A width equal to the length adds nothing: '5' at 1 and '-5' at 2. Wide texts count characters,
  // not bytes, so 3 at width 2 is two characters in four bytes. ToCharacter gives one byte up to
  // 255. From 256 on it gives two, and 256 itself ends after 0x01 because its low byte is zero.
  // 65535 is the last code with a text. A bool is accepted as a width, a float is not.
  const Row rows[] = {
      {"ToString", {RI(5), I(1)}, "'5'"},
      {"ToString", {RI(-5), I(2)}, "'-5'"},
      {"ToString", {RI(-5), I(-3)}, "'-5'"},
      {"ToString", {RI(5), cell::Bool{true}}, "'5'"},
      {"ToWideString", {RI(12), I(0)}, "'" + wide_digits("12") + "'"},
      {"ToWideString", {RI(3), I(100)}, "'" + wide_digits("3") + "'"},
      {"ToWideString", {RI(3), I(2)}, "'" + wide_digits("03") + "'"},
      {"ToHexString", {RI(255), I(99)}, "'" + std::string(97, '0') + "FF'"},
      {"ToHexString", {RI(255), I(100)}, "'FF'"},
      {"ToHexString", {RI(0xABC), I(1)}, "'ABC'"},
      {"ToHexString", {RI(INT32_MIN), I(-1)}, "'80000000'"},
      {"ToLowerHexString", {RI(-1), I(10)}, "'00ffffffff'"},
      {"ToLowerHexString", {RI(0), I(3)}, "'000'"},
      {"ToCharacter", {RI(255)}, "'\xff'"},
      {"ToCharacter", {RI(256)}, "'\x01'"},
      {"ToCharacter", {RI(65535)}, "'\xff\xff'"},
      {"ToCharacter", {RI(65536)}, "''"},
      {"ToCharacter", {cell::RefFuncType{0, 0, 66}}, "'B'"},
      {"ToHexString", {I(1), I(0)}, "VM error: expected ref int HLL arg, got Int(1)"},
      {"ToHexString", {RI(1), cell::Float{0}}, "VM error: expected int HLL arg, got Float(0.0)"},
      {"ToCharacter",
       {cell::RefFloat{0, 0, 1}},
       "VM error: expected ref int HLL arg, got RefFloat { pageno: 0, varno: 0, value: 1.0 }"},
  };
  for (const Row& r : rows) EXPECT_EQ(res(f.call(r.fn, r.args)), r.result) << r.fn << " " << debug(r.args);
}

TEST(FloatLib, DecimalsAndWidthBounds) {
  LibFixture f(libs::core_lib::register_float_library());
  // String has no limit of 64 decimals: 70 gives 70 zeros, unlike ToString. Halves go to the even
  // digit here too: 0.5 gives '0', and 0.375, which a float holds exactly, gives '0.38'. The width
  // counts the full stop and the decimals, so 1.5 at width 99 gets 96 zeros before its three
  // characters.
  const Row rows[] = {
      {"String", {RF(-0.0f), I(-1)}, "'-0.000000'"},
      {"String", {RF(0.5f), I(0)}, "'0'"},
      {"String", {RF(-2.5f), I(0)}, "'-2'"},
      {"String", {RF(1.0f), I(70)}, "'1." + std::string(70, '0') + "'"},
      {"String", {RF(0.375f), I(2)}, "'0.38'"},
      {"ToString", {RF(2.5f), I(0), I(3)}, "'002'"},
      {"ToString", {RF(-2.5f), I(0), I(3)}, "'-02'"},
      {"ToString", {RF(1.5f), I(-1), I(10)}, "'001.500000'"},
      {"ToString", {RF(1.5f), I(1), I(99)}, "'" + std::string(96, '0') + "1.5'"},
      {"ToString", {RF(1.5f), I(1), I(100)}, "'1.5'"},
      {"ToString", {RF(1.5f), I(1), I(1)}, "'1.5'"},
      {"ToString", {RF(1.5f), I(64), I(0)}, "'1.5" + std::string(63, '0') + "'"},
      {"ToString", {RF(16777216.0f), I(0), I(0)}, "'16777216'"},
      {"ToString", {RF(std::numeric_limits<float>::infinity()), I(2), I(0)}, "'inf'"},
      {"ToWideString", {RF(7.0f), I(0), I(2)}, "'" + wide_digits("07") + "'"},
      {"ToWideString", {RF(1.0f), I(1), I(0)}, "'" + wide_digits("1") + kWideStop + wide_digits("0") + "'"},
      {"ToString", {RF(1), I(1), cell::Float{1}}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"ToWideString", {RF(1), cell::Float{1}, I(0)}, "VM error: expected int HLL arg, got Float(1.0)"},
  };
  for (const Row& r : rows) EXPECT_EQ(res(f.call(r.fn, r.args)), r.result) << r.fn << " " << debug(r.args);
}

TEST(TimerLib, InitWarnsAndWaitTakesAnyIntForm) {
  LibFixture f(libs::core_lib::register_timer_library());
  LogCapture log;
  // Two rounds show that the warning comes with each call and not just the first. take() empties
  // the log, so the second round sees its own line alone.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(show(f.call("Init", {I(1)})), "Void");
    EXPECT_EQ(log.take(), (std::vector<std::string>{"WARNING: Unimplemented HLL function: Timer.Init"}));
  }
  EXPECT_EQ(show(f.call("Wait", {cell::Bool{true}})), "Void");
  // 2^32 + 20 is cut to its low 32 bits, which is the "sleep 20" below; true counts as 1, and a
  // wait of 0 still reaches the host.
  EXPECT_EQ(show(f.call("Wait", {cell::LongInt{(int64_t{1} << 32) + 20}})), "Void");
  EXPECT_EQ(show(f.call("Wait", {I(0)})), "Void");
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"sleep 1", "sleep 20", "sleep 0"}));
  EXPECT_EQ(show(f.call("GetDayTime", {})), "VM error: Timer.GetDayTime: expected at least 8 arguments, got 0");
  // A function-type reference takes a field as well.
  std::vector<HllValue> args(8, RI(-1));
  // Only the first place gets the other kind of reference, so one call covers both kinds side by
  // side.
  args[0] = cell::RefFuncType{0, 0, -1};
  ASSERT_TRUE(f.call_ref("GetDayTime", args).has_value());
  EXPECT_GE(std::get<cell::RefFuncType>(args[0]).value, 2025);
  const int32_t month = std::get<cell::RefInt>(args[1]).value, wday = std::get<cell::RefInt>(args[2]).value;
  const int32_t mday = std::get<cell::RefInt>(args[3]).value, ms = std::get<cell::RefInt>(args[7]).value;
  // The time is the real one, so the fields are held to their ranges: months and days count from
  // 1, weekdays and milliseconds from 0.
  EXPECT_TRUE(month >= 1 && month <= 12 && wday >= 0 && wday <= 6 && mday >= 1 && mday <= 31 && ms >= 0 && ms <= 999);
}

// Calendar fields at a leap day and the last millisecond of a year.
TEST(TimerLib, DayTimeFieldsAcrossDates) {
  struct Case {
    int64_t seconds;
    int32_t nanos;
    std::vector<int32_t> fields;
  };
  // The second case is one nanosecond before 2025. Its 999,999,999 nanoseconds must be cut to 999
  // milliseconds, since rounding would give 1000, which is no valid field. Second 0 is a Thursday,
  // so its weekday is 4.
  const Case cases[] = {
      {951782400, 0, {2000, 2, 2, 29, 0, 0, 0, 0}},                   // Tuesday 29 Feb 2000
      {1735689599, 999'999'999, {2024, 12, 2, 31, 23, 59, 59, 999}},  // Tuesday 31 Dec 2024
      {0, 0, {1970, 1, 4, 1, 0, 0, 0, 0}},                            // Thursday
  };
  for (const Case& c : cases) {
    std::vector<HllValue> args(8, RI(-1));
    ASSERT_TRUE(libs::core_lib::timer::store_day_time(args, vm::calendar_time(c.seconds, c.nanos)).has_value());
    std::vector<int32_t> got;
    for (auto& a : args) got.push_back(std::get<cell::RefInt>(a).value);
    EXPECT_EQ(got, c.fields) << c.seconds;
  }
}

}  // namespace number_timer_test
}  // namespace core_lib_test
