// zlib streams made and read piece by piece.
#include "core/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <vector>

#include "core/try.h"

namespace core::zlib {

namespace {

// Input is handed to zlib in steps its 32-bit counters hold.
constexpr std::size_t kStreamInputStep = std::size_t{1} << 20;

}  // namespace

// The stream goes to a sink in pieces of this size: large enough that the
// sink's own cost (a write to a file) stays small beside deflating them.
constexpr std::size_t kDeflateOutBytes = std::size_t{64} << 10;

struct DeflateStream::State {
  z_stream z{};
  Room* room = nullptr;
  // A sink's stream is made into this piece, then handed over.
  Sink sink;
  std::vector<uint8_t> out;
  uint64_t in_total = 0;
  uint64_t out_total = 0;
  bool started = false;
  bool failed = false;
  bool finished = false;
  ~State() {
    if (started) deflateEnd(&z);
  }
};

CoreResult<DeflateStream> DeflateStream::start(int level, Form form, std::unique_ptr<State> state) {
  // deflateInit's window and memory level; a negative window asks for raw
  // blocks.
  const int window = form == Form::Raw ? -MAX_WBITS : MAX_WBITS;
  if (deflateInit2(&state->z, level, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::unexpected(CoreError::zlib_compress());
  state->started = true;
  return DeflateStream(std::move(state));
}

CoreResult<DeflateStream> DeflateStream::create(int level, Sink sink) {
  auto state = std::make_unique<State>();
  state->sink = std::move(sink);
  state->out.resize(kDeflateOutBytes);
  return start(level, Form::Zlib, std::move(state));
}

CoreResult<DeflateStream> DeflateStream::create(int level, Room& room, Form form) {
  auto state = std::make_unique<State>();
  state->room = &room;
  return start(level, form, std::move(state));
}

DeflateStream::DeflateStream(std::unique_ptr<State> state) : m_state(std::move(state)) {}
DeflateStream::DeflateStream(DeflateStream&&) noexcept = default;
DeflateStream& DeflateStream::operator=(DeflateStream&&) noexcept = default;
DeflateStream::~DeflateStream() = default;

CoreResult<void> DeflateStream::run(int flush) {
  State& s = *m_state;
  for (;;) {
    const std::span<uint8_t> space = s.room ? s.room->room() : std::span<uint8_t>(s.out);
    const std::size_t size = std::min<std::size_t>(space.size(), UINT_MAX);
    s.z.next_out = space.data();
    s.z.avail_out = static_cast<uInt>(size);
    const int rc = deflate(&s.z, flush);
    const std::size_t made = size - s.z.avail_out;
    s.out_total += made;
    if (s.room) {
      s.room->made(made);
    } else if (made > 0) {
      if (auto r = s.sink(std::span(s.out.data(), made)); !r) {
        s.failed = true;
        return r;
      }
    }
    if (rc == Z_STREAM_ERROR) {
      s.failed = true;
      return std::unexpected(CoreError::zlib_compress());
    }
    if (flush == Z_FINISH) {
      if (rc == Z_STREAM_END) return {};
      // Z_OK or Z_BUF_ERROR with the output full: more of the end to come.
      continue;
    }
    // Every input byte taken and the output not full: nothing more is made
    // until more input comes.
    if (s.z.avail_in == 0 && s.z.avail_out != 0) return {};
  }
}

CoreResult<void> DeflateStream::deflate_bytes(std::span<const uint8_t> bytes, int flush) {
  State& s = *m_state;
  if (s.failed || s.finished) return std::unexpected(CoreError::zlib_compress());
  // The flush goes with the last step, or alone when there are no bytes.
  do {
    const std::size_t step = std::min(bytes.size(), kStreamInputStep);
    s.z.next_in = const_cast<Bytef*>(bytes.data());
    s.z.avail_in = static_cast<uInt>(step);
    TRY(run(step == bytes.size() ? flush : Z_NO_FLUSH));
    s.in_total += step;
    bytes = bytes.subspan(step);
  } while (!bytes.empty());
  return {};
}

CoreResult<void> DeflateStream::write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) {
    if (m_state->failed || m_state->finished) return std::unexpected(CoreError::zlib_compress());
    return {};
  }
  return deflate_bytes(bytes, Z_NO_FLUSH);
}

CoreResult<void> DeflateStream::flush(std::span<const uint8_t> last) { return deflate_bytes(last, Z_SYNC_FLUSH); }

CoreResult<void> DeflateStream::finish(std::span<const uint8_t> last) {
  TRY(deflate_bytes(last, Z_FINISH));
  m_state->finished = true;
  return {};
}

uint64_t DeflateStream::bytes_in() const { return m_state->in_total; }
uint64_t DeflateStream::bytes_out() const { return m_state->out_total; }

struct InflateStream::State {
  z_stream z{};
  Source source;
  // What the source gave and zlib has not been handed yet.
  std::span<const uint8_t> pending;
  // Whether the source has given its last bytes.
  bool drained = false;
  bool started = false;
  bool ended = false;
  std::optional<CoreError> error;
  ~State() {
    if (started) inflateEnd(&z);
  }
};

InflateStream::InflateStream(std::span<const uint8_t> stream)
    : InflateStream([stream, given = false]() mutable -> CoreResult<std::span<const uint8_t>> {
        if (given) return std::span<const uint8_t>();
        given = true;
        return stream;
      }) {}

InflateStream::InflateStream(Source source) : m_state(std::make_unique<State>()) {
  m_state->source = std::move(source);
  m_state->started = inflateInit(&m_state->z) == Z_OK;
  if (!m_state->started) m_state->error = CoreError::zlib_decompress();
}
InflateStream::InflateStream(InflateStream&&) noexcept = default;
InflateStream& InflateStream::operator=(InflateStream&&) noexcept = default;
InflateStream::~InflateStream() = default;

bool InflateStream::at_end() const { return m_state->ended; }

CoreResult<std::size_t> InflateStream::read(std::span<uint8_t> out) {
  State& s = *m_state;
  if (s.error) return std::unexpected(*s.error);
  std::size_t got = 0;
  while (got < out.size() && !s.ended) {
    if (s.z.avail_in == 0 && s.pending.empty() && !s.drained) {
      auto next = s.source();
      if (!next) {
        s.error = std::move(next).error();
        return std::unexpected(*s.error);
      }
      s.pending = *next;
      s.drained = next->empty();
    }
    if (s.z.avail_in == 0 && !s.pending.empty()) {
      const std::size_t step = std::min(kStreamInputStep, s.pending.size());
      s.z.next_in = const_cast<Bytef*>(s.pending.data());
      s.z.avail_in = static_cast<uInt>(step);
      s.pending = s.pending.subspan(step);
    }
    const std::size_t room = std::min<std::size_t>(out.size() - got, UINT_MAX);
    s.z.next_out = out.data() + got;
    s.z.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    got += room - s.z.avail_out;
    if (rc == Z_STREAM_END) {
      s.ended = true;
      break;
    }
    if (rc == Z_OK) continue;
    // No progress: more input may come; otherwise the stream was cut short.
    if (rc == Z_BUF_ERROR && s.z.avail_in == 0 && (!s.pending.empty() || !s.drained)) continue;
    s.error = CoreError::zlib_decompress();
    return std::unexpected(*s.error);
  }
  return got;
}

}  // namespace core::zlib
