// vmCursor and vmDialog: the pointer moved and read back through the input
// state (with one pump before a read), and messages and confirmations asked
// of the host.
#include <gtest/gtest.h>

#include <string>

#include "legacy_fixture.h"

namespace cursor_dialog_test {

using namespace legacy_test;

cell::String S(std::string_view s) { return cell::String{-1, core::VexlonString::from_raw(s)}; }

TEST(LegacyCursor, MovedAndReadBack) {
  LegacyFixture f;
  EXPECT_EQ(f.run("vmCursor", "SetPos", {I(10), I(20)}), "Void");
  // The counter is noted after SetPos and before the reads, so the difference checked below counts
  // the pumps of the two GetPos calls alone.
  const uint64_t before = f.with([](hll::HllState& hs) {
    EXPECT_EQ(hs.input.cursor_request, (std::array<int32_t, 3>{10, 20, 1}));
    return hs.input.update_counter;
  });
  std::vector<HllValue> args{cell::RefInt{-1, 0, 0}, cell::RefInt{-1, 0, 0}};
  EXPECT_EQ(f.call_ref("vmCursor", "GetPos", args).has_value(), true);
  EXPECT_EQ(show(f.call_ref("vmCursor", "GetPos", args)), "Int(1)");
  EXPECT_EQ(std::get<cell::RefInt>(args[0]).value, 10);
  EXPECT_EQ(std::get<cell::RefInt>(args[1]).value, 20);
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.input.update_counter; }), before + 2);
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"peek", "peek"}));
  // A plain int where a reference belongs stores nothing.
  std::vector<HllValue> bad{I(0), cell::RefInt{-1, 0, 5}};
  // Finding the text at position 0 is a prefix test, so the end of the message is left open.
  EXPECT_EQ(show(f.call_ref("vmCursor", "GetPos", bad)).rfind("VM error: expected ref int HLL arg", 0), 0u);
  // This second reference is valid, yet it keeps its 5: an error in the first argument leaves the
  // later one alone.
  EXPECT_EQ(std::get<cell::RefInt>(bad[1]).value, 5);
}

TEST(LegacyDialog, MessagesAndConfirmations) {
  LegacyFixture f;
  // The bytes 82 A0 are one Shift-JIS character; the host gets the same character as UTF-8, E3 81
  // 82.
  EXPECT_EQ(f.run("vmDialog", "MsgBox", {S("title"), S("\x82\xA0 hello"), I(0), I(0)}), "Int(1)");
  EXPECT_EQ(f.run("vmDialog", "MsgBox", {S("title"), S("again"), I(2), I(0)}), "Int(1)");
  // A third argument of 1 asks for a confirmation and hands back the host's answer, 7 here; 0 and
  // 2 show a plain message and answer 1.
  f.host.confirm_answers = {7};
  EXPECT_EQ(f.run("vmDialog", "MsgBox", {S("title"), S("sure?"), I(1), I(0)}), "Int(7)");
  ASSERT_EQ(f.host.events.size(), 3u);
  EXPECT_EQ(f.host.events[0], "message_box \xE3\x81\x82 hello");
  EXPECT_EQ(f.host.events[1], "message_box again");
  EXPECT_EQ(f.host.events[2], "confirm sure?");
  EXPECT_EQ(f.run("vmDialog", "MsgBox", {S("title"), I(3), I(0), I(0)}).rfind("VM error: expected string HLL arg", 0),
            0u);
}

}  // namespace cursor_dialog_test
