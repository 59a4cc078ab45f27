// zlib streams made and read piece by piece.
#include "core/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <optional>

#include "core/try.h"

namespace core::zlib {

namespace {

// The stream goes to the sink in pieces of this size: large enough that the
// sink's own cost (a write to a file) stays small beside deflating them.
constexpr std::size_t kDeflateOutBytes = std::size_t{64} << 10;
// Input is handed to zlib in steps its 32-bit counters hold.
constexpr std::size_t kStreamInputStep = std::size_t{1} << 20;

}  // namespace

struct DeflateStream::State {
  z_stream z{};
  Sink sink;
  std::array<uint8_t, kDeflateOutBytes> out{};
  uint64_t in_total = 0;
  uint64_t out_total = 0;
  bool failed = false;
  bool finished = false;
  ~State() { deflateEnd(&z); }
};

CoreResult<DeflateStream> DeflateStream::create(int level, Sink sink) {
  auto state = std::make_unique<State>();
  if (deflateInit(&state->z, level) != Z_OK) {
    // deflateEnd on a stream that never started is harmless.
    return std::unexpected(CoreError::zlib_compress());
  }
  state->sink = std::move(sink);
  return DeflateStream(std::move(state));
}

DeflateStream::DeflateStream(std::unique_ptr<State> state) : m_state(std::move(state)) {}
DeflateStream::DeflateStream(DeflateStream&&) noexcept = default;
DeflateStream& DeflateStream::operator=(DeflateStream&&) noexcept = default;
DeflateStream::~DeflateStream() = default;

CoreResult<void> DeflateStream::run(int flush) {
  State& s = *m_state;
  for (;;) {
    s.z.next_out = s.out.data();
    s.z.avail_out = static_cast<uInt>(s.out.size());
    const int rc = deflate(&s.z, flush);
    if (rc == Z_STREAM_ERROR) {
      s.failed = true;
      return std::unexpected(CoreError::zlib_compress());
    }
    const std::size_t made = s.out.size() - s.z.avail_out;
    if (made > 0) {
      s.out_total += made;
      if (auto r = s.sink(std::span(s.out.data(), made)); !r) {
        s.failed = true;
        return r;
      }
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

CoreResult<void> DeflateStream::write(std::span<const uint8_t> bytes) {
  State& s = *m_state;
  if (s.failed || s.finished) return std::unexpected(CoreError::zlib_compress());
  while (!bytes.empty()) {
    const std::size_t step = std::min(bytes.size(), kStreamInputStep);
    s.z.next_in = const_cast<Bytef*>(bytes.data());
    s.z.avail_in = static_cast<uInt>(step);
    TRY(run(Z_NO_FLUSH));
    s.in_total += step;
    bytes = bytes.subspan(step);
  }
  return {};
}

CoreResult<void> DeflateStream::finish() {
  State& s = *m_state;
  if (s.failed || s.finished) return std::unexpected(CoreError::zlib_compress());
  s.z.next_in = nullptr;
  s.z.avail_in = 0;
  TRY(run(Z_FINISH));
  s.finished = true;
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
