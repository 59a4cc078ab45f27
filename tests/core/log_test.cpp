// The log sink: forwarding, the standard-error fallback, and levels.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/log.h"

namespace log_test {

namespace {

TEST(Log, FallsBackToStandardErrorWithoutASink) {
  // The sink is state of the whole process, so it is cleared first in case an earlier test left
  // one.
  core::logging::set_log_sink(nullptr);
  testing::internal::CaptureStderr();
  core::logging::emit(2, "abc");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "abc\n");
}

TEST(Log, SinkReceivesLevelAndTextUntilRemoved) {
  std::vector<std::pair<uint8_t, std::string>> lines;
  // The sink writes to `lines` by reference, so it has to be removed before this test returns.
  core::logging::set_log_sink(std::make_shared<const core::logging::LogSink>(
      [&](uint8_t level, std::string_view text) { lines.emplace_back(level, std::string(text)); }));
  core::logging::emit(0, "one");
  core::logging::emit(7, "seven");
  // The sink gets the finished text, without the newline that the standard-error fallback adds.
  core::logging::warn("[HLL:{}] WARNING: {}", "Array", "bad index");
  core::logging::set_log_sink(nullptr);
  testing::internal::CaptureStderr();
  core::logging::emit(1, "after");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "after\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], (std::pair<uint8_t, std::string>{7, "seven"}));
  EXPECT_EQ(lines[2].second, "[HLL:Array] WARNING: bad index");
}

TEST(Log, ASinkThatThrowsLosesOnlyItsLine) {
  int calls = 0;
  core::logging::set_log_sink(std::make_shared<const core::logging::LogSink>([&](uint8_t, std::string_view) {
    // Counted before the throw, so a total of 2 shows that the sink stays installed after its
    // first failure.
    ++calls;
    throw std::runtime_error("sink broke");
  }));
  EXPECT_NO_THROW(core::logging::emit(2, "one"));
  EXPECT_NO_THROW(core::logging::error("two {}", 2));
  core::logging::set_log_sink(nullptr);
  EXPECT_EQ(calls, 2);
}

TEST(Log, SinkMayReplaceItselfWhileRunning) {
  int calls = 0;
  auto second = std::make_shared<const core::logging::LogSink>([&](uint8_t, std::string_view) { ++calls; });
  core::logging::set_log_sink(std::make_shared<const core::logging::LogSink>([&](uint8_t, std::string_view) {
    // Were a non-recursive lock held around the sink's call, this replacement or the nested emit
    // would deadlock.
    core::logging::set_log_sink(second);
    core::logging::emit(0, "from inside");
  }));
  core::logging::emit(0, "first");
  // "first" reaches only the outer sink, which counts nothing; "from inside" reaches `second`,
  // hence 1.
  EXPECT_EQ(calls, 1);
  core::logging::set_log_sink(nullptr);
}

}  // namespace

}  // namespace log_test
