// The log ring: what it counts, keeps and cuts, and what the host's log
// function receives.
#include <gtest/gtest.h>

#include "engine/log_ring.h"
#include "engine_fixture.h"

namespace log_ring_test {

namespace {

using engine_test::LogCollector;

TEST(LogRing, CountsAndKeepsTheLast64WarningsAndErrors) {
  LogCollector host;
  engine::LogRing ring(&LogCollector::receive, &host);
  for (int i = 0; i < 70; ++i) ring.log(1, "warning " + std::to_string(i));
  ring.log(0, "info line");
  EXPECT_EQ(ring.warnings(), 70u);
  EXPECT_EQ(ring.errors(), 0u);
  const auto recent = ring.recent();
  ASSERT_EQ(recent.size(), 64u);
  EXPECT_EQ(recent.front().text, "warning 6");
  EXPECT_EQ(recent.back().text, "warning 69");
  // Info lines reach the host but are neither stored nor counted.
  EXPECT_EQ(host.lines.size(), 71u);
  EXPECT_EQ(host.lines.back(), (std::pair<uint32_t, std::string>{0, "info line"}));
}

TEST(LogRing, LongLinesNulBytesAndHostPaths) {
  struct Case {
    const char* name;
    std::string line;
    std::string stored;
    std::string to_host;
  };
  // 511 ASCII bytes, then a three-byte character across the 512th byte.
  const std::string cut_line = std::string(511, 'a') + "\xE3\x81\x82" + std::string(86, 'b');
  const std::string nul_line = std::string("a\0b", 3);
  const Case cases[] = {
      {"cut before a character", cut_line, std::string(511, 'a'), cut_line},
      {"NUL becomes a space", nul_line, "a b", "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCollector host;
    engine::LogRing ring(&LogCollector::receive, &host);
    ring.log(2, c.line);
    ASSERT_EQ(ring.recent().size(), 1u);
    EXPECT_EQ(ring.recent()[0].text, c.stored);
    EXPECT_EQ(host.lines.at(0).second, c.to_host);
    EXPECT_EQ(ring.last_error(), c.line);
    EXPECT_EQ(ring.errors(), 1u);
  }
  // The ring keeps a line without the host folder it names; the host's
  // function gets the line as it was logged, whatever the level.
  for (const uint32_t level : {0u, 1u, 2u}) {
    SCOPED_TRACE(level);
    LogCollector host;
    engine::LogRing ring(&LogCollector::receive, &host);
    ring.log(level, "cannot open /tmp/secret/save.dat");
    EXPECT_EQ(host.lines.at(0).second, "cannot open /tmp/secret/save.dat");
    if (level == 0) continue;
    EXPECT_EQ(ring.recent()[0].text, "cannot open <path>");
    if (level == 2) {
      EXPECT_EQ(ring.last_error(), "cannot open /tmp/secret/save.dat");
    }
  }
}

TEST(LogRing, LinesAsJson) {
  EXPECT_EQ(engine::log_lines_json({{1, "w"}, {2, "e"}, {7, "x"}}),
            R"([{"code":1,"level":"warn","message":"w"},{"code":2,"level":"error","message":"e"},)"
            R"({"code":7,"level":"info","message":"x"}])");
}

TEST(LogRing, ConcurrentWritersLoseNoCount) {
  engine::LogRing ring;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) ring.log(static_cast<uint32_t>(1 + i % 2), "line");
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ring.warnings(), 1000u);
  EXPECT_EQ(ring.errors(), 1000u);
  EXPECT_EQ(ring.recent().size(), engine::LogRing::kMaxLines);
}

}  // namespace

}  // namespace log_ring_test
