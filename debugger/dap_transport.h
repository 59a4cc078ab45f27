// The Debug Adapter Protocol transport: framed messages in, the queue to the machine's thread, framed messages out.
//
// A client speaks to the debugger in frames: header lines ending in a blank
// line, one of them "Content-Length: N", then exactly N bytes of UTF-8 JSON.
// A reader thread turns the bytes of the input into message texts and pushes
// them onto a MessageQueue; the machine's thread pops them between
// instructions or while the script is stopped. The queue is the only thing
// the two threads share. The reader never allocates more than
// kMaxContentLength for a body, and input it cannot frame ends the session:
// an end-of-input item is queued and nothing after it is read. The queue holds
// at most kMaxQueuedBytes of bodies: past that the reader waits until the
// machine's thread has taken some, so a client that floods its input is held
// back instead of filling the process's memory.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace debugger::dap {

// The largest body the reader accepts. Requests are small JSON objects (a
// breakpoint list of a large file is a few kilobytes); the bound keeps an
// announced length from making the reader allocate without limit.
inline constexpr std::size_t kMaxContentLength = std::size_t{16} << 20;
// The longest header line: real headers are a few dozen bytes.
inline constexpr std::size_t kMaxHeaderLine = 4096;
// JSON nesting a request may have; requests nest three or four levels. The
// check keeps parsing and freeing of a hostile message shallow.
inline constexpr int kMaxJsonDepth = 64;

// The most bytes of message bodies the queue holds before the reader waits for
// room. A client sends a request or two and waits for the answers, so a real
// session stays far below it; four messages of the largest size fit.
inline constexpr std::size_t kMaxQueuedBytes = std::size_t{64} << 20;

// One item of the queue: a message body, or the reader's end.
struct EndOfInput {
  bool operator==(const EndOfInput&) const = default;
};
using DapMessage = std::variant<std::string, EndOfInput>;

// First in, first out, bounded by the bytes of the bodies it holds; one
// condition variable is signalled after every push, another after every pop.
class MessageQueue {
 public:
  explicit MessageQueue(std::size_t max_bytes = kMaxQueuedBytes) : m_max_bytes(max_bytes) {}

  // Appends the message, first waiting while it would take the bodies queued
  // past the bound. An empty queue takes any message, so one larger than the
  // bound cannot wait for ever, and the end of input never waits. False, with
  // the message dropped, once the queue is closed.
  bool push(DapMessage message);
  // Waits as long as it takes for the front item.
  DapMessage pop_blocking();
  // The front item, waiting at most `wait` for one to arrive.
  std::optional<DapMessage> pop_waiting(std::chrono::milliseconds wait);
  std::optional<DapMessage> try_pop();
  std::size_t size() const;
  // The bytes of the bodies queued now.
  std::size_t queued_bytes() const;
  // Nobody will take items any more: a push waiting for room returns, and
  // every later one is refused.
  void close();

 private:
  DapMessage take_front();

  const std::size_t m_max_bytes;
  mutable std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::condition_variable m_room;
  std::deque<DapMessage> m_items;
  std::size_t m_bytes = 0;
  bool m_closed = false;
};

// Why the reader stopped. End is the clean end of input between messages.
#define VEXLON_DAP_FRAME_ERRORS(X)                                           \
  X(End, "end of input")                                                     \
  X(ReadFailed, "the input could not be read")                               \
  X(HeaderTooLong, "a header line is longer than 4096 bytes")                \
  X(HeaderNotUtf8, "a header line is not UTF-8")                             \
  X(LengthTooLarge, "the Content-Length is above the limit of 16 MiB")       \
  X(TruncatedMessage, "the input ends inside a message")                     \
  X(BodyNotUtf8, "a message body is not UTF-8")

enum class FrameError : uint8_t {
#define VEXLON_X(name, text) name,
  VEXLON_DAP_FRAME_ERRORS(VEXLON_X)
#undef VEXLON_X
};
std::string_view frame_error_text(FrameError e);

// Reads frames from a byte source: the source fills a buffer and answers the
// number of bytes, 0 at the end of input and a negative number on an error.
class FrameReader {
 public:
  using Source = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;
  explicit FrameReader(Source source) : m_source(std::move(source)) {}

  // The next message body, or why there is none.
  std::expected<std::string, FrameError> next();

 private:
  enum class Fill { Data, End, Failed };
  Fill fill();
  // One line without its line end; nullopt with `m_error` set on failure.
  std::optional<std::string> read_line(bool at_start);

  Source m_source;
  // What the source delivers lands here first, then joins the unread bytes.
  std::vector<char> m_chunk;
  std::string m_buffer;
  std::size_t m_pos = 0;
  FrameError m_error = FrameError::End;
};

// A source reading a file descriptor.
FrameReader::Source fd_source(int fd);

// The reader thread's body: pushes every message, then one EndOfInput; it
// ends at once when the queue is closed. Only a stop at one of the reader's
// own limits is logged.
void read_loop(FrameReader reader, MessageQueue& queue);

// The frame that carries a message: "Content-Length: N\r\n\r\n" and the JSON.
std::string frame(const nlohmann::json& message);

// A message text as JSON; nullopt for text that is no JSON or nests deeper
// than kMaxJsonDepth.
std::optional<nlohmann::json> parse_message(std::string_view text);

}  // namespace debugger::dap
