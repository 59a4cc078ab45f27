// GD container encoding and decoding.
#include "save/gd.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "core/buffer.h"
#include "core/file.h"
#include "core/format_constants.h"
#include "core/mt19937.h"
#include "core/try.h"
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

SaveResult<GdStream> GdStream::open(std::span<const uint8_t> file) {
  if (file.size() < 8 || core::u32_at(file, 0) != GdBlob::kMagic)
    return std::unexpected(SaveFileError::not_save_file());
  if (file.size() < 10) return std::unexpected(SaveFileError::invalid());
  GdStream gd;
  gd.size = core::u32_at(file, 4);
  gd.stream = file.subspan(8);
  // A size the stream cannot hold is refused at once, as decode refuses it.
  if (gd.size > core::zlib::max_inflated_size(gd.stream.size())) return std::unexpected(SaveFileError::invalid());
  if (gd.stream[0] == scramble_marker()) {
    gd.owned.assign(gd.stream.begin(), gd.stream.end());
    core::mt19937::xor_keystream(gd.owned, kSeed);
    gd.stream = gd.owned;
    gd.scrambled = true;
  }
  return gd;
}

namespace {

// Reads up to `n` bytes at `offset`; fewer only at the end of the file.
SaveResult<std::size_t> read_at(int fd, uint64_t offset, uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(SaveFileError::io(std::strerror(errno)));
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// The stream's bytes are read and inflated this many at a time.
constexpr std::size_t kReadStep = std::size_t{1} << 20;

}  // namespace

SaveResult<GdPayload> read_gd_payload(int fd, uint64_t file_size, std::size_t max_unpacked) {
  uint8_t head[10];
  const std::size_t got = TRY(read_at(fd, 0, head, std::min<uint64_t>(file_size, sizeof head)));
  const std::span<const uint8_t> prefix(head, got);
  const auto stated = GdBlob::stated_size(prefix);
  if (!stated) return std::unexpected(SaveFileError::not_save_file());
  if (got < 10 || *stated > max_unpacked) return std::unexpected(SaveFileError::invalid());
  const uint64_t stream_bytes = file_size - 8;
  if (*stated > core::zlib::max_inflated_size(stream_bytes)) return std::unexpected(SaveFileError::invalid());
  GdPayload out;
  out.scrambled = head[8] == scramble_marker();
  core::Mt19937 keystream(kSeed);
  out.payload = PayloadBytes::of_size(*stated);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::unexpected(SaveFileError::invalid());
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  std::vector<uint8_t> in(static_cast<std::size_t>(std::min<uint64_t>(stream_bytes, kReadStep)));
  uint64_t offset = 8;
  // After the payload, one byte of room shows whether the stream ends there.
  uint8_t extra = 0;
  bool probing = false;
  z.next_out = out.payload.data.get();
  z.avail_out = static_cast<uInt>(std::min<std::size_t>(*stated, UINT_MAX));
  for (;;) {
    if (z.avail_in == 0 && offset < file_size) {
      const std::size_t n = TRY(read_at(fd, offset, in.data(), std::min<uint64_t>(in.size(), file_size - offset)));
      if (n == 0) return std::unexpected(SaveFileError::invalid());
      if (out.scrambled)
        for (std::size_t i = 0; i < n; ++i) in[i] ^= static_cast<uint8_t>(keystream.next_u32());
      // The level follows the stream header's second byte, as decode reads it.
      if (offset == 8) out.level = level_of_flags(in[1]);
      offset += n;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
    }
    if (z.avail_out == 0) {
      if (probing) return std::unexpected(SaveFileError::invalid());
      const auto produced = static_cast<std::size_t>(z.next_out - out.payload.data.get());
      if (produced < *stated) {
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(*stated - produced, UINT_MAX));
      } else {
        probing = true;
        z.next_out = &extra;
        z.avail_out = 1;
      }
    }
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      const bool exact =
          probing ? z.avail_out == 1 : static_cast<std::size_t>(z.next_out - out.payload.data.get()) == *stated;
      if (!exact) return std::unexpected(SaveFileError::invalid());
      return out;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && offset < file_size) continue;
    if (rc == Z_BUF_ERROR && z.avail_out == 0) continue;
    return std::unexpected(SaveFileError::invalid());
  }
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
