// MAD animations: a 48-byte header (size, frame count, total time, draw method,
// loop and keep-last-frame flags) followed by length-prefixed frame records,
// each one CG image. This reader splits the records; the images are decoded by
// whoever makes textures of them.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "core/buffer.h"

namespace data::mad {

using core::Bytes;
using core::CoreResult;

inline constexpr std::size_t kHeaderSize = 48;

struct MadHeader {
  int32_t width = 0;
  int32_t height = 0;
  int32_t total_time = 0;
  int32_t frame_count = 0;  // as stored, also when 0 or negative
  int32_t draw_method = 0;
  int32_t loop_flag = 0;
  int32_t keep_last_frame_flag = 0;

  // Only the stored value 1 sets a flag.
  bool loops() const { return loop_flag == 1; }
  bool keeps_last_frame() const { return keep_last_frame_flag == 1; }
  friend bool operator==(const MadHeader&, const MadHeader&) = default;
};

// Which part of frame record `index` (from 0) runs past the end of the file.
enum class MadFrameFault : uint8_t { ImageSize, ImageData };
struct MadFrameError {
  MadFrameFault fault;
  int32_t index;
  friend bool operator==(const MadFrameError&, const MadFrameError&) = default;
};

// At least 48 bytes starting with "MAD" and a zero byte.
bool matches(Bytes file);
CoreResult<MadHeader> read_header(Bytes file);
// The image bytes of the header's frame count of records from offset 48 (none
// for a count of 0 or less); bytes after the last record are ignored.
std::expected<std::vector<Bytes>, MadFrameError> frame_records(Bytes file, const MadHeader& header);

}  // namespace data::mad
