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

namespace {

// The stream's bytes are read, or descrambled, this many at a time.
constexpr std::size_t kReadStep = std::size_t{1} << 20;

// Reads up to `n` bytes at `offset`; fewer only at the end of the file.
core::CoreResult<std::size_t> read_at(int fd, uint64_t offset, uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(core::CoreError::io(std::strerror(errno)));
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// Gives the stream's pieces as `next` reads them from where they are held,
// each descrambled when the container is scrambled.
template <typename Next>
core::zlib::InflateStream::Source descrambled(bool scrambled, Next next) {
  return [scrambled, next = std::move(next),
          keystream = core::Mt19937(kSeed)]() mutable -> core::CoreResult<std::span<const uint8_t>> {
    auto piece = next();
    if (!piece) return std::unexpected(std::move(piece).error());
    if (scrambled)
      for (uint8_t& b : *piece) b ^= static_cast<uint8_t>(keystream.next_u32());
    return std::span<const uint8_t>(*piece);
  };
}

// What a container's first ten bytes (its header and the stream's own two)
// tell, checked against the file's size before anything is inflated.
struct Head {
  uint32_t size = 0;
  uint32_t level = 1;
  bool scrambled = false;
};
SaveResult<Head> check_head(std::span<const uint8_t> head, uint64_t file_size, std::size_t max_unpacked) {
  const auto stated = GdBlob::stated_size(head);
  if (!stated) return std::unexpected(SaveFileError::not_save_file());
  if (head.size() < 10 || *stated > max_unpacked) return std::unexpected(SaveFileError::invalid());
  // A size the stream cannot hold is refused at once, as decode refuses it.
  if (*stated > core::zlib::max_inflated_size(file_size - 8)) return std::unexpected(SaveFileError::invalid());
  Head h{*stated, 1, head[8] == scramble_marker()};
  uint8_t flags = head[9];
  if (h.scrambled) {
    core::Mt19937 keystream(kSeed);
    keystream.next_u32();
    flags ^= static_cast<uint8_t>(keystream.next_u32());
  }
  h.level = level_of_flags(flags);
  return h;
}

}  // namespace

SaveResult<GdStream> GdStream::open(std::span<const uint8_t> file) {
  const Head h = TRY(check_head(file.first(std::min<std::size_t>(file.size(), 10)), file.size(), SIZE_MAX));
  const std::span<const uint8_t> stream = file.subspan(8);
  // A plain stream is read in place; a scrambled one is descrambled a piece
  // at a time into a buffer of its own.
  if (!h.scrambled) return GdStream{h.size, h.level, false, core::zlib::InflateStream(stream)};
  auto pieces = [rest = stream, piece = std::vector<uint8_t>()]() mutable -> core::CoreResult<std::span<uint8_t>> {
    const std::size_t n = std::min(rest.size(), kReadStep);
    piece.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
    rest = rest.subspan(n);
    return std::span<uint8_t>(piece);
  };
  return GdStream{h.size, h.level, true, core::zlib::InflateStream(descrambled(true, std::move(pieces)))};
}

SaveResult<GdStream> GdStream::open(int fd, uint64_t file_size, std::size_t max_unpacked) {
  uint8_t head[10];
  auto got = read_at(fd, 0, head, std::min<uint64_t>(file_size, sizeof head));
  if (!got) return std::unexpected(SaveFileError::io(got.error().text));
  const Head h = TRY(check_head(std::span<const uint8_t>(head, *got), file_size, max_unpacked));
  // The stream is read from the file a piece at a time, never held whole.
  const auto step = static_cast<std::size_t>(std::min<uint64_t>(file_size - 8, kReadStep));
  auto pieces = [fd, file_size, offset = uint64_t{8},
                 piece = std::vector<uint8_t>(step)]() mutable -> core::CoreResult<std::span<uint8_t>> {
    if (offset >= file_size) return std::span<uint8_t>();
    const std::size_t n = TRY(read_at(fd, offset, piece.data(), std::min<uint64_t>(piece.size(), file_size - offset)));
    offset += n;
    return std::span<uint8_t>(piece.data(), n);
  };
  return GdStream{h.size, h.level, h.scrambled, core::zlib::InflateStream(descrambled(h.scrambled, std::move(pieces)))};
}

SaveResult<GdPayload> read_gd_payload(int fd, uint64_t file_size, std::size_t max_unpacked) {
  GdStream gd = TRY(GdStream::open(fd, file_size, max_unpacked));
  GdPayload out{PayloadBytes::of_size(gd.size), gd.level, gd.scrambled};
  auto fault = [](const core::CoreError& e) {
    return e.kind == core::CoreError::Kind::Io ? SaveFileError::io(e.text) : SaveFileError::invalid();
  };
  // Exactly the stated size, and the stream's end right after it: a byte of
  // room past the payload shows whether the stream ends there.
  auto got = gd.payload.read(std::span(out.payload.data.get(), out.payload.size));
  if (!got) return std::unexpected(fault(got.error()));
  if (*got != out.payload.size) return std::unexpected(SaveFileError::invalid());
  if (!gd.payload.at_end()) {
    uint8_t extra = 0;
    auto more = gd.payload.read(std::span(&extra, 1));
    if (!more) return std::unexpected(fault(more.error()));
    if (*more != 0 || !gd.payload.at_end()) return std::unexpected(SaveFileError::invalid());
  }
  return out;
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
