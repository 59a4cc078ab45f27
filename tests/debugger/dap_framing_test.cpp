// The protocol's framing: header lines, lengths and bodies read from a byte source, the queue, and the reader thread.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/log.h"
#include "debugger/dap_transport.h"

namespace dap_framing_test {

namespace {

using debugger::dap::DapMessage;
using debugger::dap::EndOfInput;
using debugger::dap::FrameError;
using debugger::dap::FrameReader;
using debugger::dap::MessageQueue;

// A source handing out the input `chunk` bytes at a time (1 exercises every
// split of a header and a body).
FrameReader::Source string_source(std::string input, std::size_t chunk) {
  // The position sits behind a shared pointer because the lambda is not mutable: a plain captured
  // number could not be advanced, and copies of the source go on from one common position.
  auto pos = std::make_shared<std::size_t>(0);
  return [input = std::move(input), chunk, pos](char* buffer, std::size_t size) -> std::ptrdiff_t {
    // Takes the least of the caller's room, the chunk and what is left. The 26 bytes of a "hello"
    // frame in chunks of 7 come as 7, 7, 7 and 5; after that n is 0, which is how the source
    // reports the end.
    const std::size_t n = std::min({size, chunk, input.size() - *pos});
    std::copy_n(input.data() + *pos, n, buffer);
    *pos += n;
    return static_cast<std::ptrdiff_t>(n);
  };
}

// Each body as its text, then the reason reading stopped.
std::vector<std::string> read_all(const std::string& input, std::size_t chunk) {
  FrameReader reader(string_source(input, chunk));
  std::vector<std::string> out;
  // A clean end arrives as an error value too, so this loop has one way out and the last entry is
  // the reason in angle brackets.
  for (;;) {
    auto m = reader.next();
    if (!m) {
      out.push_back("<" + std::string(debugger::dap::frame_error_text(m.error())) + ">");
      return out;
    }
    out.push_back(*m);
  }
}

TEST(DapFraming, HeadersLengthsAndBodies) {
  const std::string end = "<end of input>";
  struct Row {
    const char* what;
    std::string input;
    std::vector<std::string> expected;
  };
  // The numbers sit just past their limits: 18446744073709551616 is 2^64, one more than 64 bits
  // hold, and 16777217 is 16 MiB plus one. The byte \xc3 opens a two-byte UTF-8 sequence that the
  // line's end leaves unfinished.
  const Row rows[] = {
      {"one message", "Content-Length: 5\r\n\r\nhello", {"hello", end}},
      {"two back to back", "Content-Length: 1\r\n\r\naContent-Length: 2\r\n\r\nbc", {"a", "bc", end}},
      {"the all-lower-case header", "content-length: 5\r\n\r\nhello", {"hello", end}},
      {"other spellings are other headers, and the blank line after one ends nothing",
       "Content-length: 5\r\n\r\nCONTENT-LENGTH: 9\r\n\r\nContent-Length: 2\r\n\r\nhi",
       {"hi", end}},
      {"a plus sign before the number", "Content-Length: +2\r\n\r\nhi", {"hi", end}},
      {"blanks around the number", "Content-Length:\t 2 \r\n\r\nhi", {"hi", end}},
      {"other white space around the number", "Content-Length:\v\f2\u3000\r\n\r\nhi", {"hi", end}},
      {"the last of two lengths counts", "Content-Length: 9\r\nContent-Length: 2\r\n\r\nhi", {"hi", end}},
      {"other headers are skipped", "Content-Type: application/json\r\nContent-Length: 2\r\n\r\nhi", {"hi", end}},
      {"line feeds without carriage returns", "Content-Length: 2\n\nhi", {"hi", end}},
      {"doubled carriage returns", "Content-Length: 2\r\r\n\r\r\nhi", {"hi", end}},
      {"blank lines before a header", "\r\n\n\r\nContent-Length: 2\r\n\r\nhi\r\n", {"hi", end}},
      {"an empty body", "Content-Length: 0\r\n\r\n", {"", end}},
      // A length line that holds no unsigned number is skipped: its blank
      // line ends nothing, and a valid length before it stays.
      {"a minus sign", "Content-Length: -1\r\n\r\nContent-Length: 2\r\n\r\nhi", {"hi", end}},
      {"letters after the digits", "Content-Length: 12abc\r\n\r\nContent-Length: 2\r\n\r\nhi", {"hi", end}},
      {"a lone sign", "Content-Length: +\r\n\r\nContent-Length: 2\r\n\r\nhi", {"hi", end}},
      {"a number past 64 bits", "Content-Length: 18446744073709551616\r\n\r\nContent-Length: 2\r\n\r\nhi",
       {"hi", end}},
      {"a bad length after a good one", "Content-Length: 2\r\nContent-Length: 12abc\r\n\r\nhi", {"hi", end}},
      {"only a bad length", "Content-Length: -1\r\n\r\n", {"<the input ends inside a message>"}},
      {"a length above the limit is refused before any allocation",
       "Content-Length: 16777217\r\n\r\n",
       {"<the Content-Length is above the limit of 16 MiB>"}},
      {"a body that is not UTF-8", "Content-Length: 2\r\n\r\n\xff\xfe", {"<a message body is not UTF-8>"}},
      {"a header line that is not UTF-8", "X: \xc3\r\n", {"<a header line is not UTF-8>"}},
      {"a body cut short", "Content-Length: 5\r\n\r\nhel", {"<the input ends inside a message>"}},
      {"a header cut short", "Content-Length: 5\r\n", {"<the input ends inside a message>"}},
      {"a header line without end", std::string(5000, 'x'), {"<a header line is longer than 4096 bytes>"}},
      {"nothing at all", "", {end}},
  };
  // The chunk sizes must not change a result. One byte splits every token, 7 makes reads straddle
  // headers and bodies, and 65536 exceeds the longest input here, so the source holds nothing back
  // on its own account.
  for (const Row& r : rows)
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 16})
      EXPECT_EQ(read_all(r.input, chunk), r.expected) << r.what << " in chunks of " << chunk;
}

// The limit is inclusive: 16777216 is 16 * 1024 * 1024 and is read, while the table above has the
// next number refused.
TEST(DapFraming, ALengthAtTheLimitIsRead) {
  // Blanks are valid UTF-8 but no JSON message, so this also shows that framing hands on a body
  // without parsing it.
  const std::string body(debugger::dap::kMaxContentLength, ' ');
  const auto out = read_all("Content-Length: 16777216\r\n\r\n" + body, std::size_t{1} << 16);
  ASSERT_EQ(out.size(), 2u);
  // Only the sizes are compared, so a failure does not print 16 MiB of blanks.
  EXPECT_EQ(out[0].size(), body.size());
}

TEST(DapFraming, FramesAndParsesMessages) {
  // The length counts bytes, not characters: the text has nine characters, but é takes two bytes
  // in UTF-8, which makes 10.
  EXPECT_EQ(debugger::dap::frame(nlohmann::json{{"a", "é"}}), "Content-Length: 10\r\n\r\n{\"a\":\"é\"}");
  EXPECT_TRUE(debugger::dap::parse_message(R"({"x": [1, {"y": "[[["}]})"));
  EXPECT_FALSE(debugger::dap::parse_message("{"));
  EXPECT_FALSE(debugger::dap::parse_message(""));
  // The explicit length of 12 keeps the NUL and what follows it in the string. A parser that
  // stopped at the NUL would see a complete "{}" and accept it.
  EXPECT_FALSE(debugger::dap::parse_message(std::string("{}\0{\"seq\":1}", 12)));
  // The depth limit is inclusive as well: this many nested arrays parse, and one more level is
  // refused although its brackets balance.
  const int deep = debugger::dap::kMaxJsonDepth;
  EXPECT_TRUE(debugger::dap::parse_message(std::string(deep, '[') + std::string(deep, ']')));
  EXPECT_FALSE(debugger::dap::parse_message(std::string(deep + 1, '[') + std::string(deep + 1, ']')));
  // About a million open brackets. What counts is that the call returns at all, since a parser
  // recursing once per bracket could exhaust the stack.
  EXPECT_FALSE(debugger::dap::parse_message(std::string(1 << 20, '[')));
}

TEST(DapFraming, TheReaderEndsQuietlyOnAClientsFaultAndLogsOnlyItsOwnLimits) {
  struct Row {
    const char* what;
    std::string input;
    std::size_t log_lines;
  };
  const Row rows[] = {
      {"a body that is not UTF-8", "Content-Length: 2\r\n\r\n\xff\xfe", 0},
      {"a header line that is not UTF-8", "X: \xc3\r\n", 0},
      {"a message cut short", "Content-Length: 5\r\n\r\nhel", 0},
      {"the clean end", "", 0},
      {"a length above the limit", "Content-Length: 16777217\r\n\r\n", 1},
      {"a header line above the limit", std::string(5000, 'x'), 1},
  };
  for (const Row& r : rows) {
    // The sink holds its own reference to the lines, so it does not depend on this scope for as
    // long as it is installed.
    auto lines = std::make_shared<std::vector<std::string>>();
    core::logging::set_log_sink(std::make_shared<const core::logging::LogSink>(
        [lines](uint8_t, std::string_view text) { lines->emplace_back(text); }));
    MessageQueue queue;
    // Called directly instead of on a thread: no input in the table yields a whole valid body, so
    // the loop pushes just the end and cannot block this thread waiting for room.
    debugger::dap::read_loop(FrameReader(string_source(r.input, 64)), queue);
    // Taken out before the checks, so that nothing logged later is counted for this row or reaches
    // its lines.
    core::logging::set_log_sink(nullptr);
    EXPECT_EQ(lines->size(), r.log_lines) << r.what;
    EXPECT_EQ(queue.size(), 1u) << r.what;
    // Compared as an optional, so an empty queue shows as a mismatch instead of being
    // dereferenced.
    EXPECT_EQ(queue.try_pop(), std::optional<DapMessage>(EndOfInput{})) << r.what;
  }
}

TEST(DapReaderThread, PushesEveryMessageThenTheEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  MessageQueue queue;
  std::thread reader([&] { debugger::dap::read_loop(FrameReader(debugger::dap::fd_source(fds[0])), queue); });
  // The second length is one short of the five bytes "[1,2]", so the body is cut to "[1,2" and the
  // "]" is left to start the next header. The reader passes on the broken JSON as it stands.
  const std::string input = "Content-Length: 2\r\n\r\n{}content-length: 4\r\n\r\n[1,2]";
  // The close after this matters: a read on a pipe reports the end only once the write end is
  // closed, and without it the last pop would wait for ever.
  ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  EXPECT_EQ(queue.pop_blocking(), DapMessage(std::string("{}")));
  EXPECT_EQ(queue.pop_blocking(), DapMessage(std::string("[1,2")));
  // "]" begins a header that the end of input cuts short.
  EXPECT_EQ(queue.pop_blocking(), DapMessage(EndOfInput{}));
  // The join comes before the read end is closed, because until then the thread may still be
  // reading from it. The size check after it then sees all that the reader pushed.
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(queue.size(), 0u);
}

TEST(DapQueueConcurrent, ItemsArriveInOrderAcrossThreads) {
  MessageQueue queue;
  constexpr int kItems = 2000;
  std::thread producer([&] {
    for (int i = 0; i < kItems; ++i) queue.push(std::to_string(i));
    queue.push(EndOfInput{});
  });
  for (int i = 0; i < kItems; ++i) {
    // Alternate the three ways of taking an item.
    std::optional<DapMessage> m;
    // The wait of 50 ms and the plain try can both come back empty while the producer is behind,
    // so the same item is asked for again until it arrives.
    while (!m) {
      if (i % 3 == 0)
        m = queue.pop_blocking();
      else if (i % 3 == 1)
        m = queue.pop_waiting(std::chrono::milliseconds(50));
      else
        m = queue.try_pop();
    }
    // With one producer and one consumer, any lost, doubled or swapped item shows at the first
    // number that differs.
    ASSERT_EQ(*m, DapMessage(std::to_string(i)));
  }
  EXPECT_EQ(queue.pop_blocking(), DapMessage(EndOfInput{}));
  producer.join();
}

// Waits up to a bound for a condition another thread makes true, so a fault
// shows as a failure instead of a hang.
template <typename F>
bool eventually(F condition) {
  // The steady clock keeps the bound right when the system's time is changed during the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The condition is tested before the clock, so one that came true during the last sleep still
  // counts.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A body of `size` bytes that says which message it is.
std::string numbered_body(int i, std::size_t size) {
  // For i = 7 and a size of 30 this gives "7" and 29 dots. A size below the number's own length
  // would cut digits off; the callers use 30 and 1000 for numbers under 40.
  std::string s = std::to_string(i);
  s.resize(size, '.');
  return s;
}

// A body of 1000 bytes gets a header of 24 bytes, so its frame is exactly 1024 bytes long.
std::string frame_of(const std::string& body) { return fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body); }

// Closes the queue and joins the thread that feeds it however the test ends,
// so a failed check cannot leave the thread waiting for room.
struct Feeder {
  // Held by reference, so the queue must be declared before the feeder in order to outlive it.
  MessageQueue& queue;
  std::thread thread;
  ~Feeder() {
    // Closing comes first because a push that waits for room returns only when there is room or
    // the queue is closed; joining first could wait for ever.
    queue.close();
    if (thread.joinable()) thread.join();
  }
};

TEST(DapQueueConcurrent, APushPastTheBoundWaitsUntilTheConsumerTakesItems) {
  // Room for three bodies of 30 bytes, not four.
  MessageQueue queue(100);
  constexpr int kItems = 40;
  // Declared ahead of the feeder, so it is destroyed only after the feeder's destructor has joined
  // the thread that counts in it.
  std::atomic<int> pushed{0};
  Feeder producer{queue, std::thread([&] {
                    for (int i = 0; i < kItems; ++i) {
                      // A push answers false once the queue is closed, which is how this thread
                      // ends early when a check below fails.
                      if (!queue.push(numbered_body(i, 30))) return;
                      pushed.fetch_add(1);
                    }
                    queue.push(EndOfInput{});
                  })};
  ASSERT_TRUE(eventually([&] { return pushed.load() >= 3; }));
  // Whatever time it is given, the fourth waits for room.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Three bodies make 90 bytes, and a fourth would make 120 against the bound of 100.
  EXPECT_EQ(pushed.load(), 3);
  EXPECT_EQ(queue.queued_bytes(), 90u);
  for (int i = 0; i < kItems; ++i) {
    // The producer refills the queue while this loop drains it, so the bound is checked before
    // each item and not just once.
    EXPECT_LE(queue.queued_bytes(), 100u);
    ASSERT_EQ(queue.pop_blocking(), DapMessage(numbered_body(i, 30)));
  }
  EXPECT_EQ(queue.pop_blocking(), DapMessage(EndOfInput{}));
  EXPECT_EQ(queue.queued_bytes(), 0u);
}

TEST(DapQueueConcurrent, AMessageLargerThanTheBoundPassesAloneAndTheEndNeverWaits) {
  MessageQueue queue(10);
  std::atomic<int> pushed{0};
  Feeder producer{queue, std::thread([&] {
                    // These 25 bytes exceed the bound of 10 but find the queue empty, so they are
                    // let in. Refusing them would leave the producer waiting for room that could
                    // never come.
                    queue.push(std::string(25, 'a'));
                    pushed.fetch_add(1);
                    queue.push(std::string(5, 'b'));
                    pushed.fetch_add(1);
                    queue.push(EndOfInput{});
                    pushed.fetch_add(1);
                  })};
  ASSERT_TRUE(eventually([&] { return pushed.load() >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(pushed.load(), 1) << "a queue above its bound takes nothing more";
  EXPECT_EQ(queue.pop_blocking(), DapMessage(std::string(25, 'a')));
  // Taking the large body leaves nothing queued, so the 5 bytes fit within 10 and the end follows
  // them.
  ASSERT_TRUE(eventually([&] { return pushed.load() == 3; })) << "a full queue still takes the end";
  EXPECT_EQ(queue.pop_blocking(), DapMessage(std::string(5, 'b')));
  EXPECT_EQ(queue.pop_blocking(), DapMessage(EndOfInput{}));
}

// The client writes everything and hangs up while the reader still waits for
// room: every message comes out whole and in order, then the end.
TEST(DapReaderThread, AFloodWaitsForRoomAndEndsCleanlyAfterTheClientHangsUp) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Four bodies of 1000 bytes fit in 4096 and a fifth does not, hence the 4000 bytes and four
  // items expected below. The bound counts bodies, not headers.
  constexpr std::size_t kBound = 4096;
  constexpr int kItems = 40;
  MessageQueue queue(kBound);
  std::atomic<bool> done{false};
  Feeder reader{queue, std::thread([&] {
                  debugger::dap::read_loop(FrameReader(debugger::dap::fd_source(fds[0])), queue);
                  done = true;
                })};
  // 40 KiB of frames: far past the bound, within what a pipe buffers, so the
  // write and the hang-up finish while the reader waits.
  std::string input;
  for (int i = 0; i < kItems; ++i) input += frame_of(numbered_body(i, 1000));
  // The result is checked only after the write end is closed. Returning with that end open could
  // leave the reader blocked in a read while the feeder tries to join it.
  const ssize_t written = ::write(fds[1], input.data(), input.size());
  ::close(fds[1]);
  ASSERT_EQ(written, static_cast<ssize_t>(input.size()));
  ASSERT_TRUE(eventually([&] { return queue.queued_bytes() >= 4000; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(queue.size(), 4u);
  // The reader has more frames to deliver, so its loop must not have returned although the client
  // is long gone.
  EXPECT_FALSE(done.load());
  for (int i = 0; i < kItems; ++i) {
    EXPECT_LE(queue.queued_bytes(), kBound);
    ASSERT_EQ(queue.pop_blocking(), DapMessage(numbered_body(i, 1000))) << i;
  }
  EXPECT_EQ(queue.pop_blocking(), DapMessage(EndOfInput{}));
  // Joined by hand so that the read end is closed after the last read and the flag is final; the
  // feeder then finds nothing to join.
  reader.thread.join();
  ::close(fds[0]);
  EXPECT_TRUE(done.load());
}

// Closing the queue lets a reader that waits for room go: it ends without
// reading on and without queueing anything more.
TEST(DapReaderThread, ClosingTheQueueEndsAReaderWaitingForRoom) {
  MessageQueue queue(4096);
  // A client that never stops sending.
  auto produced = std::make_shared<std::atomic<std::size_t>>(0);
  const std::string one = frame_of(std::string(1000, 'x'));
  FrameReader::Source endless = [one, produced](char* buffer, std::size_t size) -> std::ptrdiff_t {
    // Indexing by the running total joins the reads into one unbroken run of frames, whatever size
    // is asked for: after 1500 bytes the next read starts at byte 476 of the 1024-byte frame.
    for (std::size_t k = 0; k < size; ++k) buffer[k] = one[(produced->load() + k) % one.size()];
    produced->fetch_add(size);
    return static_cast<std::ptrdiff_t>(size);
  };
  std::atomic<bool> done{false};
  Feeder reader{queue, std::thread([&] {
                  debugger::dap::read_loop(FrameReader(std::move(endless)), queue);
                  done = true;
                })};
  ASSERT_TRUE(eventually([&] { return queue.size() >= 4; }));
  const std::size_t read_before = produced->load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(produced->load(), read_before) << "a reader waiting for room reads nothing more";
  queue.close();
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  // The four bodies queued before the close are still there, so closing does not discard them.
  EXPECT_EQ(queue.size(), 4u) << "no end of input is queued after the close";
  EXPECT_FALSE(queue.push(std::string("late")));
}

}  // namespace

}  // namespace dap_framing_test
