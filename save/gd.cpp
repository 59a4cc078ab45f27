// GD container encoding and decoding.
#include "save/gd.h"

#include "core/buffer.h"
#include "core/file.h"
#include "core/format_constants.h"
#include "core/mt19937.h"
#include "core/zlib.h"

namespace save {

namespace {

constexpr uint32_t kSeed = core::format_constants::kGdSaveScrambleSeedPlaceholder;
// The first byte of every stream we write: a deflate stream with a 32 KiB window.
constexpr uint8_t kZlibCmf = 0x78;

uint8_t scramble_marker() {
  core::Mt19937 mt(kSeed);
  return static_cast<uint8_t>(kZlibCmf ^ (mt.next_u32() & 0xFF));
}

// The zlib header's FLG byte names the level class: 0x01 the fastest, 0xDA the
// best, every other value the middle ones.
uint32_t level_of_flags(uint8_t flg) {
  if (flg == 0x01) return 1;
  if (flg == 0xDA) return 9;
  return 6;
}

}  // namespace

std::optional<uint32_t> GdBlob::stated_size(std::span<const uint8_t> file) {
  if (file.size() < 8 || core::u32_at(file, 0) != kMagic) return std::nullopt;
  return core::u32_at(file, 4);
}

SaveResult<GdBlob> GdBlob::decode(std::span<const uint8_t> file, std::size_t max_unpacked) {
  if (!stated_size(file)) return std::unexpected(SaveFileError::not_save_file());
  if (file.size() < 10) return std::unexpected(SaveFileError::invalid());
  const uint32_t size = core::u32_at(file, 4);
  if (size > max_unpacked) return std::unexpected(SaveFileError::invalid());
  std::vector<uint8_t> work(file.begin() + 8, file.end());
  GdBlob blob;
  if (work[0] == scramble_marker()) {
    core::mt19937::xor_keystream(work, kSeed);
    blob.scrambled = true;
  }
  blob.level = level_of_flags(work[1]);
  auto out = core::zlib::inflate_exact(work, size);
  if (!out) return std::unexpected(SaveFileError::invalid());
  blob.unpacked = std::move(*out);
  return blob;
}

SaveResult<std::vector<uint8_t>> GdBlob::encode() const {
  auto stream = core::zlib::compress(unpacked, static_cast<int>(level));
  if (!stream) return std::unexpected(SaveFileError::internal(stream.error().message()));
  if (scrambled) core::mt19937::xor_keystream(*stream, kSeed);
  core::BufferWriter w;
  w.write_u32(kMagic);
  // Payloads of 4 GiB and more keep only the low 32 bits and do not read back.
  w.write_u32(static_cast<uint32_t>(unpacked.size()));
  w.write_bytes_at(*stream);
  return w.take();
}

SaveResult<void> write_gd_file(const GdBlob& blob, std::string_view host_path, uint64_t max_file_bytes) {
  auto bytes = blob.encode();
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() > max_file_bytes) return std::unexpected(SaveFileError::io(std::string(kPastFileLimit)));
  if (auto r = core::file::write_atomic(host_path, *bytes); !r)
    return std::unexpected(SaveFileError::io(r.error().message()));
  return {};
}

}  // namespace save
