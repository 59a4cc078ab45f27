// JPEG frames that the system's libjpeg cannot read (samples of more than 8
// bits, lossless frames), decoded through libavcodec; and the marker scan that
// tells them from the 8-bit frames, which stay with libjpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/buffer.h"
#include "core/error.h"

namespace cg {

// What the markers before the first scan say about the image.
struct JpegFrame {
  uint8_t marker = 0;  // the start-of-frame code, 0xC0 to 0xCF
  int precision = 0;   // bits per sample
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;
  uint8_t ids[3] = {};       // the first three components' ids
  bool jfif = false;         // a JFIF marker came before the first scan
  int adobe_transform = -1;  // the Adobe marker's colour transform; -1 without one
  // The first four components' sampling factors, horizontal << 4 | vertical;
  // `sampled` of them were in the frame header.
  uint8_t sampling[4] = {};
  int sampled = 0;
  // Where the coded data of the first scan begins; 0 when the markers end
  // before a scan.
  std::size_t scan_data = 0;

  bool lossless() const { return (marker & 3) == 3; }
  bool arithmetic() const { return (marker & 8) != 0; }
  // libjpeg, as Debian builds it, reads 8-bit DCT frames only.
  bool needs_deep_decoder() const { return precision != 8 || lossless(); }
  // The fewest bits of Huffman-coded data that fill the frame: every block of
  // every component (every sample of a lossless frame) takes a code of at
  // least one bit in the component's first scan. 0 when the sampling factors
  // leave it open.
  uint64_t least_coded_bits() const;
};

// The first frame header and the JFIF and Adobe markers, read up to the first
// scan; bytes between markers are passed over, as libjpeg passes them over. No
// value when the markers end or break before a frame header.
std::optional<JpegFrame> scan_jpeg_frame(core::Bytes bytes);

// Decodes a frame that needs the deep decoder into `channels` (3 or 4) bytes a
// pixel, R, G, B (and 255), each component's high byte. The frame's sides
// must have been held to the image limits already.
core::CoreResult<std::vector<uint8_t>> decode_deep_jpeg(core::Bytes bytes, const JpegFrame& frame, int channels);

}  // namespace cg
