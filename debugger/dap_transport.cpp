// The Debug Adapter Protocol transport: the queue, the frame reader, the reader loop and framing of output.
#include "debugger/dap_transport.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/json_depth.h"
#include "core/json_read.h"
#include "core/log.h"
#include "core/utf8.h"

namespace debugger::dap {

namespace {

std::size_t body_bytes(const DapMessage& m) {
  const auto* text = std::get_if<std::string>(&m);
  return text ? text->size() : 0;
}

}  // namespace

bool MessageQueue::push(DapMessage message) {
  const std::size_t bytes = body_bytes(message);
  {
    std::unique_lock lock(m_mutex);
    m_room.wait(lock, [&] { return m_closed || m_items.empty() || m_bytes + bytes <= m_max_bytes; });
    if (m_closed) return false;
    m_items.push_back(std::move(message));
    m_bytes += bytes;
  }
  m_arrived.notify_one();
  return true;
}

DapMessage MessageQueue::take_front() {
  DapMessage m = std::move(m_items.front());
  m_items.pop_front();
  m_bytes -= body_bytes(m);
  // The reader is the only one who waits for room.
  m_room.notify_one();
  return m;
}

DapMessage MessageQueue::pop_blocking() {
  std::unique_lock lock(m_mutex);
  m_arrived.wait(lock, [&] { return !m_items.empty(); });
  return take_front();
}

std::optional<DapMessage> MessageQueue::pop_waiting(std::chrono::milliseconds wait) {
  std::unique_lock lock(m_mutex);
  if (!m_arrived.wait_for(lock, wait, [&] { return !m_items.empty(); })) return std::nullopt;
  return take_front();
}

std::optional<DapMessage> MessageQueue::try_pop() {
  std::lock_guard lock(m_mutex);
  if (m_items.empty()) return std::nullopt;
  return take_front();
}

std::size_t MessageQueue::size() const {
  std::lock_guard lock(m_mutex);
  return m_items.size();
}

std::size_t MessageQueue::queued_bytes() const {
  std::lock_guard lock(m_mutex);
  return m_bytes;
}

void MessageQueue::close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
  }
  m_room.notify_all();
}

std::string_view frame_error_text(FrameError e) {
  switch (e) {
#define VEXLON_X(name, text) \
  case FrameError::name: return text;
    VEXLON_DAP_FRAME_ERRORS(VEXLON_X)
#undef VEXLON_X
  }
  return "unknown";
}

namespace {

// Bytes asked of the source at a time.
constexpr std::size_t kReadChunk = 64 * 1024;

constexpr std::string_view kLengthHeader = "Content-Length:";
constexpr std::string_view kLowerLengthHeader = "content-length:";

// An optional '+' and decimal digits, fitting 64 bits.
std::optional<uint64_t> parse_length(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

FrameReader::Fill FrameReader::fill() {
  if (m_pos > 0) {
    m_buffer.erase(0, m_pos);
    m_pos = 0;
  }
  if (m_chunk.empty()) m_chunk.resize(kReadChunk);
  const std::ptrdiff_t n = m_source(m_chunk.data(), m_chunk.size());
  if (n > 0) {
    m_buffer.append(m_chunk.data(), static_cast<std::size_t>(std::min<std::ptrdiff_t>(n, kReadChunk)));
    return Fill::Data;
  }
  return n == 0 ? Fill::End : Fill::Failed;
}

std::optional<std::string> FrameReader::read_line(bool at_start) {
  // Bytes after m_pos already searched for a line end.
  std::size_t searched = 0;
  for (;;) {
    const std::size_t nl = m_buffer.find('\n', m_pos + searched);
    if (nl != std::string::npos) {
      if (nl - m_pos > kMaxHeaderLine) {
        m_error = FrameError::HeaderTooLong;
        return std::nullopt;
      }
      std::string line = m_buffer.substr(m_pos, nl - m_pos);
      m_pos = nl + 1;
      while (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    searched = m_buffer.size() - m_pos;
    if (searched > kMaxHeaderLine) {
      m_error = FrameError::HeaderTooLong;
      return std::nullopt;
    }
    const Fill f = fill();
    if (f == Fill::Failed) {
      m_error = FrameError::ReadFailed;
      return std::nullopt;
    }
    if (f == Fill::End) {
      // Input that ends between messages ends the session quietly; input
      // that ends inside a header does not.
      const std::string_view rest = std::string_view(m_buffer).substr(m_pos);
      const bool clean = at_start && rest.find_first_not_of(" \t\r") == std::string_view::npos;
      m_error = clean ? FrameError::End : FrameError::TruncatedMessage;
      return std::nullopt;
    }
  }
}

std::expected<std::string, FrameError> FrameReader::next() {
  std::optional<uint64_t> length;
  // Only blank lines so far: an end of input here is the clean end.
  bool at_start = true;
  for (;;) {
    auto line = read_line(at_start);
    if (!line) return std::unexpected(m_error);
    if (!core::utf8::is_valid(*line)) return std::unexpected(FrameError::HeaderNotUtf8);
    if (line->empty()) {
      if (length) break;
      continue;
    }
    at_start = false;
    const std::string_view l = *line;
    if (l.size() < kLengthHeader.size()) continue;
    const std::string_view name = l.substr(0, kLengthHeader.size());
    // Other headers (the protocol allows Content-Type) and other spellings
    // of this one are not ours to read.
    if (name != kLengthHeader && name != kLowerLengthHeader) continue;
    // A value that is no unsigned decimal number is skipped like any other
    // line it cannot read; an earlier valid length stays.
    const auto v = parse_length(core::utf8::trim_white_space(l.substr(kLengthHeader.size())));
    if (!v) continue;
    if (*v > kMaxContentLength) return std::unexpected(FrameError::LengthTooLarge);
    length = v;
  }
  const auto n = static_cast<std::size_t>(*length);
  while (m_buffer.size() - m_pos < n) {
    const Fill f = fill();
    if (f == Fill::Failed) return std::unexpected(FrameError::ReadFailed);
    if (f == Fill::End) return std::unexpected(FrameError::TruncatedMessage);
  }
  std::string body = m_buffer.substr(m_pos, n);
  m_pos += n;
  if (!core::utf8::is_valid(body)) return std::unexpected(FrameError::BodyNotUtf8);
  return body;
}

FrameReader::Source fd_source(int fd) {
  return [fd](char* buffer, std::size_t size) -> std::ptrdiff_t {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  };
}

void read_loop(FrameReader reader, MessageQueue& queue) {
  for (;;) {
    auto body = reader.next();
    if (body) {
      // A closed queue has nobody left to read for.
      if (!queue.push(std::move(*body))) return;
      continue;
    }
    // The client's own faults end the session without a word; only the
    // reader's limits, which a well-behaved client never meets, are logged.
    if (body.error() == FrameError::HeaderTooLong || body.error() == FrameError::LengthTooLarge)
      core::logging::warn("Debug Adapter Protocol session ended: {}", frame_error_text(body.error()));
    queue.push(EndOfInput{});
    return;
  }
}

std::string frame(const nlohmann::json& message) {
  // Texts reach here as UTF-8; anything else is replaced, not thrown.
  const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return fmt::format("Content-Length: {}\r\n\r\n{}", text.size(), text);
}

std::optional<nlohmann::json> parse_message(std::string_view text) {
  if (core::json_depth::deeper_than(text, static_cast<std::size_t>(kMaxJsonDepth))) return std::nullopt;
  auto j = core::json_read::parse_plain(text);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

}  // namespace debugger::dap
