// MAD animations: header fields and frame records.
#include "formats/data/mad.h"

#include <cstring>

namespace data::mad {

using core::CoreError;

namespace {
constexpr char kMagic[4] = {'M', 'A', 'D', '\0'};
int32_t i32_at(Bytes b, std::size_t at) { return static_cast<int32_t>(core::u32_at(b, at)); }
}  // namespace

bool matches(Bytes b) { return b.size() >= kHeaderSize && std::memcmp(b.data(), kMagic, 4) == 0; }

CoreResult<MadHeader> read_header(Bytes b) {
  if (b.size() < kHeaderSize) return std::unexpected(CoreError::unexpected_eof(0, kHeaderSize, b.size()));
  // The length was checked above, so a mismatch here can only come from the magic, and the four
  // bytes copied into the error exist.
  if (!matches(b)) return std::unexpected(CoreError::invalid_magic("MAD\\0", {b.begin(), b.begin() + 4}));
  // The values fill MadHeader by position, so this list must follow the order of its fields. The
  // last flag is at 44, not directly after the loop flag at 32.
  return MadHeader{i32_at(b, 12), i32_at(b, 16), i32_at(b, 20), i32_at(b, 24),
                   i32_at(b, 28), i32_at(b, 32), i32_at(b, 44)};
}

std::expected<std::vector<Bytes>, MadFrameError> frame_records(Bytes b, const MadHeader& header) {
  // The list grows with the records found: the count is not trusted for reserving.
  std::vector<Bytes> frames;
  std::size_t at = kHeaderSize;
  for (int32_t i = 0; i < header.frame_count; ++i) {
    // The first comparison keeps the subtraction from wrapping when the file is shorter than the
    // header.
    if (b.size() < at || b.size() - at < 4) return std::unexpected(MadFrameError{MadFrameFault::ImageSize, i});
    const uint32_t n = core::u32_at(b, at);
    at += 4;
    if (b.size() - at < n) return std::unexpected(MadFrameError{MadFrameFault::ImageData, i});
    // Each frame is a view into b, so the file's bytes must outlive the list. A length of 0 adds
    // an empty frame, which keeps positions equal to frame numbers.
    frames.push_back(b.subspan(at, n));
    at += n;
  }
  return frames;
}

}  // namespace data::mad
