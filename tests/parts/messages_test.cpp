// The message queue: order, the bound with its cursor-rest refresh and its
// one warning, and the typed getters with their conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>

#include "parts/messages.h"
#include "testing/log_capture.h"

namespace messages_test {

using namespace parts;
using V = MessageVariable;

// Fields other than these three keep their defaults. Leaving out vars gives a message with no
// variables, which read() prints as the bare type and part, such as "3@1".
PartsMessage message(int32_t type, int32_t part, std::vector<V> vars = {}) {
  PartsMessage m;
  m.type = type;
  m.part = part;
  m.variables = std::move(vars);
  return m;
}

// What the script reads of the current message.
std::string read(const PartsEngineState& e) {
  // This peeks at the front message without popping it, so a test can read repeatedly. The text is
  // type@part followed by the variables, for example "6@1 9999", and "none" for an empty queue.
  // The variables go through message_variable_string(), so the string conversion is exercised
  // along with the order.
  const PartsMessage* m = current_message(e);
  if (!m) return "none";
  std::string out = std::to_string(m->type) + "@" + std::to_string(m->part);
  for (int32_t i = 0; i < static_cast<int32_t>(m->variables.size()); ++i)
    out += " " + std::string(message_variable_string(e, i).view());
  return out;
}

// Frames of events as input produces them: a list of messages per frame.
using Frames = std::vector<std::vector<PartsMessage>>;

// A frame holds at most one cursor-rest message per part. A queue drained after each frame
// therefore never has one waiting to be refreshed, and a plain unbounded list stays a fair
// reference.
Frames hover_press_wheel() {
  Frames f;
  for (int frame = 0; frame < 30; ++frame) {
    std::vector<PartsMessage> events;
    // Two parts stay hovered; the cursor rests on both every pass.
    events.push_back(message(kCursorRestMessage, 1, {V::of_int(frame), V::of_int(frame * 2)}));
    events.push_back(message(kCursorRestMessage, 2, {V::of_int(frame)}));
    // Presses fall on frames 3, 10, 17 and 24, and the release follows one frame later. Frame 10
    // also turns the wheel, so it carries four messages, the longest burst here.
    if (frame % 7 == 3) events.push_back(message(1, 1, {V::of_bool(true)}));               // pressed
    if (frame % 7 == 4) events.push_back(message(2, 1, {V::of_bool(false)}));              // released
    if (frame % 5 == 0) events.push_back(message(9, 2, {V::of_int(frame % 2 ? 1 : -1)}));  // wheel
    f.push_back(std::move(events));
  }
  return f;
}

TEST(MessageQueue, AScriptPoppingEveryFrameSeesWhatAnUnboundedQueueGives) {
  PartsEngineState e = new_engine(64, 64);
  std::deque<PartsMessage> unbounded;
  for (const auto& frame : hover_press_wheel()) {
    for (const PartsMessage& m : frame) {
      push_message(e, m);
      unbounded.push_back(m);
    }
    // The queue is emptied before the next frame is pushed. If messages were left over, the next
    // cursor-rest would overwrite the waiting one and the two queues would differ in length.
    while (current_message(e)) {
      ASSERT_FALSE(unbounded.empty());
      // The expected message is put straight into a second engine's list, bypassing
      // push_message(), so read() formats both sides the same way and only the queueing is
      // compared.
      PartsEngineState reference = new_engine(1, 1);
      reference.messages.messages.push_back(unbounded.front());
      EXPECT_EQ(read(e), read(reference));
      pop_message(e);
      unbounded.pop_front();
    }
    EXPECT_TRUE(unbounded.empty());
  }
  // Popping an empty queue reports false.
  EXPECT_FALSE(pop_message(e));
}

TEST(MessageQueue, CursorRestMessagesWaitingForAPartAreRefreshedInPlace) {
  PartsEngineState e = new_engine(64, 64);
  for (int i = 0; i < 10000; ++i) {
    push_message(e, message(kCursorRestMessage, 1, {V::of_int(i)}));
    push_message(e, message(kCursorRestMessage, 2, {V::of_int(-i)}));
  }
  // Twenty thousand pushes leave one entry per part. The front one carries the variables of its
  // last push, 9999, but keeps the place of its first.
  ASSERT_EQ(e.messages.messages.size(), 2u);
  EXPECT_EQ(read(e), "6@1 9999");
  // Another message goes behind them; once part 1's is popped, a new one queues at the back.
  push_message(e, message(3, 1));
  ASSERT_TRUE(pop_message(e));
  // Part 1's entry was just popped, so this one is appended at the back. Part 2's entry still
  // waits, so the next push rewrites its -9999 to 6 where it stands, ahead of message 3. The
  // resulting order is 2, 3, 1.
  push_message(e, message(kCursorRestMessage, 1, {V::of_int(5)}));
  push_message(e, message(kCursorRestMessage, 2, {V::of_int(6)}));
  EXPECT_EQ(read(e), "6@2 6");
  pop_message(e);
  EXPECT_EQ(read(e), "3@1");
  pop_message(e);
  EXPECT_EQ(read(e), "6@1 5");
  clear_messages(e);
  EXPECT_EQ(read(e), "none");
  // The first push after clearing must append and the second must merge with it. A stale record of
  // a waiting entry would break one or the other.
  push_message(e, message(kCursorRestMessage, 1));
  push_message(e, message(kCursorRestMessage, 1));
  EXPECT_EQ(e.messages.messages.size(), 1u) << "a cleared queue forgets its waiting entries";
}

TEST(MessageQueue, PastTheBoundTheOldestAreDroppedWithOneWarning) {
  PartsEngineState e = new_engine(64, 64);
  testing_support::LogCapture log;
  // This oldest message is the first to go. With the 69999 that follow, 70000 are pushed and 70000
  // - 65536 = 4464 dropped: this one and parts 1 to 4463, which leaves part 4464 in front.
  push_message(e, message(kCursorRestMessage, 77));
  for (int32_t i = 1; i < 70000; ++i) push_message(e, message(1, i));
  EXPECT_EQ(e.messages.messages.size(), kMaxMessages);
  EXPECT_EQ(current_message(e)->part, 70000 - static_cast<int32_t>(kMaxMessages));
  EXPECT_EQ(e.messages.messages.back().part, 69999);
  // Thousands of messages were dropped, yet the log has a single line.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "parts message queue is full (65536 messages): the oldest messages are dropped");
  // The dropped cursor-rest message no longer absorbs a new one.
  push_message(e, message(kCursorRestMessage, 77));
  // Had the queue still counted the dropped entry as waiting, nothing would be appended and the
  // back would remain part 69999. The append drops one more from the front, so the size stays at
  // the bound.
  EXPECT_EQ(e.messages.messages.back().part, 77);
  EXPECT_EQ(e.messages.messages.size(), kMaxMessages);
  // A second engine warns on its own.
  PartsEngineState other = new_engine(64, 64);
  // The loop runs one past the bound, so exactly one message overflows. A total of two lines also
  // shows that the first engine did not warn again for its later drop.
  for (std::size_t i = 0; i <= kMaxMessages; ++i) push_message(other, message(1, 1));
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(MessageQueue, GettersConvertEachKind) {
  PartsEngineState e = new_engine(64, 64);
  // With no current message the getters answer type 0 and an empty string.
  EXPECT_EQ(message_variable_type(e, 0), 0);
  EXPECT_TRUE(message_variable_string(e, 0).is_empty());
  push_message(e, message(1, 5,
                          {V::of_int(-7), V::of_float(2.5f), V::of_bool(true),
                           V::of_string(core::VexlonString::from_raw("abc")), V::of_string({})}));
  push_message(e, message(2, 6, {V::of_int(1)}));
  // Index 5 is one past the last variable and -1 is below the first; both read as type 0 with zero
  // values. A non-empty string is true as a bool but 0 as a number, since "abc" is not numeric.
  struct Row {
    int32_t index;
    int32_t type;
    int32_t i;
    float f;
    bool b;
    const char* s;
  } rows[] = {
      {0, 1, -7, -7.0f, true, "-7"}, {1, 2, 2, 2.5f, true, "2.5"}, {2, 3, 1, 1.0f, true, "true"},
      {3, 4, 0, 0.0f, true, "abc"},  {4, 4, 0, 0.0f, false, ""},   {5, 0, 0, 0.0f, false, ""},
      {-1, 0, 0, 0.0f, false, ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(message_variable_type(e, r.index), r.type) << r.index;
    EXPECT_EQ(message_variable_int(e, r.index), r.i) << r.index;
    EXPECT_EQ(message_variable_float(e, r.index), r.f) << r.index;
    EXPECT_EQ(message_variable_bool(e, r.index), r.b) << r.index;
    EXPECT_EQ(message_variable_string(e, r.index).view(), r.s) << r.index;
  }
  const core::VexlonString shared = current_message(e)->variables[3].s;
  EXPECT_TRUE(message_variable_string(e, 3).same_buffer(shared)) << "a string is handed out shared";
  // After the pop the same index refers to the next message's variables.
  pop_message(e);
  EXPECT_EQ(message_variable_int(e, 0), 1);
  EXPECT_EQ(current_message(e)->part, 6);
}

TEST(MessageQueue, FloatVariablesAsIntegersBoolsAndText) {
  // Integers truncate toward zero (-1.9 gives -1), saturate at the 32-bit limits (3e9 gives
  // INT32_MAX) and turn NaN into 0. As a bool just the zero is false, negative zero included, so
  // NaN and 0.1 are true. Text never uses an exponent, even for 1e20 or 1e-10.
  struct Row {
    float f;
    int32_t i;
    bool b;
    const char* text;
  } rows[] = {
      {2.0f, 2, true, "2"},
      {0.1f, 0, true, "0.1"},
      {1e20f, INT32_MAX, true, "100000000000000000000"},
      {-0.0f, 0, false, "-0"},
      {NAN, 0, true, "NaN"},
      {INFINITY, INT32_MAX, true, "inf"},
      {-INFINITY, INT32_MIN, true, "-inf"},
      {3e9f, INT32_MAX, true, "3000000000"},
      {-1.9f, -1, true, "-1.9"},
      {1e-10f, 0, true, "0.0000000001"},
  };
  for (const Row& r : rows) {
    PartsEngineState e = new_engine(64, 64);
    push_message(e, message(1, 1, {V::of_float(r.f)}));
    EXPECT_EQ(message_variable_int(e, 0), r.i) << r.text;
    EXPECT_EQ(message_variable_bool(e, 0), r.b) << r.text;
    const std::string text(message_variable_string(e, 0).view());
    EXPECT_EQ(text, r.text);
    // The text reads back to the same float, by the C library's reader.
    const float back = std::strtof(text.c_str(), nullptr);
    // NaN is unequal to itself, so it needs its own check. The others are compared by bits,
    // because == would accept "0" for -0.0 and lose the sign.
    if (std::isnan(r.f)) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      EXPECT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(r.f)) << text;
    }
  }
}

}  // namespace messages_test
