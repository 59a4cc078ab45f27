// zlib wrappers: exact-size and whole-stream inflation, and compression.
#include "core/zlib.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace core::zlib {

namespace {

// Input is fed to zlib in steps no larger than its 32-bit counters allow.
constexpr std::size_t kInputStep = 32 * 1024;

// Ties inflateEnd to scope, so every return path frees zlib's state, and only if inflateInit
// succeeded. The zeroed stream selects zlib's default allocator and starts with no input.
struct Inflater {
  z_stream s{};
  bool ok = false;
  Inflater() { ok = inflateInit(&s) == Z_OK; }
  ~Inflater() {
    if (ok) inflateEnd(&s);
  }
};

}  // namespace

// Succeeds only if the stream ends after exactly n bytes; a shorter, longer, damaged or cut-off
// stream is an error.
CoreResult<std::vector<uint8_t>> inflate_exact(std::span<const uint8_t> data, std::size_t n) {
  // Refuses a size that is too large for this much input before memory is taken for it.
  if (n > max_inflated_size(data.size())) return std::unexpected(CoreError::zlib_decompress());
  std::vector<uint8_t> out(n);
  Inflater inf;
  if (!inf.ok) return std::unexpected(CoreError::zlib_decompress());
  std::size_t in_pos = 0;
  // After the n bytes, one byte of room shows whether the stream ends there.
  uint8_t extra = 0;
  bool probing = false;
  inf.s.next_out = out.data();
  // avail_out is only a uInt, so a larger n is handed over in parts as each one fills.
  inf.s.avail_out = static_cast<uInt>(std::min<std::size_t>(n, UINT_MAX));
  for (;;) {
    // Refilled only once the last step is used up, since next_in would otherwise skip unread
    // bytes.
    if (inf.s.avail_in == 0 && in_pos < data.size()) {
      std::size_t step = std::min(kInputStep, data.size() - in_pos);
      inf.s.next_in = const_cast<Bytef*>(data.data() + in_pos);
      inf.s.avail_in = static_cast<uInt>(step);
      in_pos += step;
    }
    if (inf.s.avail_out == 0) {
      if (probing) return std::unexpected(CoreError::zlib_decompress());  // more than n bytes
      // Measured only before probing, while next_out still points into out.
      std::size_t produced = static_cast<std::size_t>(inf.s.next_out - out.data());
      if (produced < n) {
        inf.s.avail_out = static_cast<uInt>(std::min<std::size_t>(n - produced, UINT_MAX));
      } else {
        // With n = 5, the fifth byte can fill the output before zlib has read the end of the
        // stream. The spare byte lets it go on: it stays unused if the stream ends there and is
        // filled if a sixth byte follows.
        probing = true;
        inf.s.next_out = &extra;
        inf.s.avail_out = 1;
      }
    }
    int rc = inflate(&inf.s, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      // While probing, the spare byte must still be free; before that, out must be full.
      bool exact = probing ? inf.s.avail_out == 1 : static_cast<std::size_t>(inf.s.next_out - out.data()) == n;
      if (!exact) return std::unexpected(CoreError::zlib_decompress());
      return out;
    }
    if (rc == Z_OK) continue;
    // No progress: more input may come; otherwise the stream was cut short.
    if (rc == Z_BUF_ERROR && inf.s.avail_in == 0 && in_pos < data.size()) continue;
    // The output is full, so the next pass supplies more room or starts the probe.
    if (rc == Z_BUF_ERROR && inf.s.avail_out == 0) continue;
    return std::unexpected(CoreError::zlib_decompress());
  }
}

// hint only sizes the first reservation, limited by cap; a wrong one costs reallocation or spare
// memory but does not change the result.
CoreResult<std::vector<uint8_t>> inflate_to_end(std::span<const uint8_t> data, std::size_t hint) {
  std::size_t cap = max_inflated_size(data.size());
  std::vector<uint8_t> out;
  out.reserve(std::min(hint, cap));
  Inflater inf;
  if (!inf.ok) return std::unexpected(CoreError::zlib_decompress());
  std::size_t in_pos = 0;
  uint8_t chunk[64 * 1024];
  for (;;) {
    if (inf.s.avail_in == 0 && in_pos < data.size()) {
      std::size_t step = std::min(kInputStep, data.size() - in_pos);
      inf.s.next_in = const_cast<Bytef*>(data.data() + in_pos);
      inf.s.avail_in = static_cast<uInt>(step);
      in_pos += step;
    }
    inf.s.next_out = chunk;
    inf.s.avail_out = sizeof chunk;
    int rc = inflate(&inf.s, Z_NO_FLUSH);
    std::size_t got = sizeof chunk - inf.s.avail_out;
    // Checked before the chunk is added, so out never grows past cap.
    if (out.size() + got > cap) return std::unexpected(CoreError::zlib_decompress());
    out.insert(out.end(), chunk, chunk + got);
    if (rc == Z_STREAM_END) return out;
    if (rc == Z_OK) continue;
    // Continues only while input remains; without any, the stream was cut short and the call
    // fails.
    if (rc == Z_BUF_ERROR && inf.s.avail_in == 0 && in_pos < data.size()) continue;
    return std::unexpected(CoreError::zlib_decompress());
  }
}

std::size_t compress_bound(std::size_t n) { return compressBound(static_cast<uLong>(n)); }

CoreResult<std::vector<uint8_t>> compress(std::span<const uint8_t> data, int level) {
  // compress2 reads bound as the room in out and overwrites it with the size written, which the
  // resize below uses.
  uLongf bound = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(bound);
  int rc = compress2(out.data(), &bound, data.data(), static_cast<uLong>(data.size()), level);
  if (rc != Z_OK) return std::unexpected(CoreError::zlib_compress());
  out.resize(bound);
  return out;
}

}  // namespace core::zlib
