// The GD container: the outer form of binary saves. An 8-byte header (magic
// "GD" 01 01, the payload's size) and one zlib stream, optionally XORed with
// an MT19937 keystream whose seed is a format constant.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/zlib_stream.h"
#include "save/error.h"

namespace save {

// Bytes owned without being zeroed first: a payload inflated into it touches
// only the pages it fills.
struct PayloadBytes {
  std::unique_ptr<uint8_t[]> data;
  std::size_t size = 0;

  static PayloadBytes of_size(std::size_t n) { return {std::make_unique_for_overwrite<uint8_t[]>(n), n}; }
  static PayloadBytes copy_of(std::span<const uint8_t> bytes) {
    PayloadBytes p = of_size(bytes.size());
    if (!bytes.empty()) std::memcpy(p.data.get(), bytes.data(), bytes.size());
    return p;
  }
  std::span<const uint8_t> span() const { return {data.get(), size}; }
};

struct GdBlob {
  // The bytes read and written as the little-endian u32 0x01014447.
  static constexpr uint32_t kMagic = 0x01014447u;

  std::vector<uint8_t> unpacked;
  // The level to write with; after reading, 1, 6 or 9 as the stream's header
  // byte tells.
  uint32_t level = 1;
  bool scrambled = false;

  // NotSaveFile when the bytes are no GD container at all (callers then try
  // another form); InvalidSaveFile when the container is damaged, or when its
  // payload is larger than `max_unpacked` bytes (refused before it is
  // unpacked).
  static SaveResult<GdBlob> decode(std::span<const uint8_t> file, std::size_t max_unpacked = SIZE_MAX);
  SaveResult<std::vector<uint8_t>> encode() const;
  // The payload size a container's header states, or none for bytes that are
  // no GD container (the check decode makes first).
  static std::optional<uint32_t> stated_size(std::span<const uint8_t> file);
};

// A container opened for a reader that inflates its payload piece by piece:
// the payload's size the header tells and its zlib stream, descrambled as it
// is inflated, so that neither the stream nor the payload is ever held whole
// beside the file. The errors decode gives before it inflates.
struct GdStream {
  uint32_t size = 0;
  // 1, 6 or 9 as the stream's header byte tells.
  uint32_t level = 1;
  bool scrambled = false;
  core::zlib::InflateStream payload;

  // A container held in `file`, which must outlive the stream.
  static SaveResult<GdStream> open(std::span<const uint8_t> file);
  // A container read from an open file of `file_size` bytes (a descriptor
  // positioned anywhere; it is read from the start, a piece at a time); a
  // payload larger than `max_unpacked` bytes is InvalidSaveFile before
  // anything is inflated. A failed read is Io with the system's text.
  static SaveResult<GdStream> open(int fd, uint64_t file_size, std::size_t max_unpacked = SIZE_MAX);
};
// A container read from an open file as GdStream::open reads it, its
// payload inflated whole: GdBlob::decode's answers for the same bytes, the
// payload in PayloadBytes, and the file's bytes never held beside it.
struct GdPayload {
  PayloadBytes payload;
  uint32_t level = 1;
  bool scrambled = false;
};
SaveResult<GdPayload> read_gd_payload(int fd, uint64_t file_size, std::size_t max_unpacked = SIZE_MAX);

// The Io text of a file write_gd_file does not write for its size.
inline constexpr std::string_view kPastFileLimit = "the save would pass its file limit";

// Encodes the blob and writes it through the atomic write to a host path the
// caller has resolved. A failed write leaves the old file as it was, and so
// does a file that would pass `max_file_bytes`, which is not written.
SaveResult<void> write_gd_file(const GdBlob& blob, std::string_view host_path, uint64_t max_file_bytes = UINT64_MAX);

}  // namespace save
