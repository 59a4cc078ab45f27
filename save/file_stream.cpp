// Save files written through the atomic write as they are made.
#include "save/file_stream.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "core/file.h"
#include "core/format_constants.h"
#include "core/log.h"
#include "core/mt19937.h"
#include "core/try.h"
#include "core/zlib_stream.h"
#include "save/gd.h"

namespace save {

namespace {

constexpr uint8_t kResumeImageMagic[4] = {'V', 'X', 'R', 'J'};
// Resume images and the RSM resume saves are compressed at the fastest level.
constexpr int kResumeLevel = 1;
// The GD header: the magic and the payload's size, written at its end.
constexpr std::size_t kGdHeaderBytes = 8;

// Little-endian whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void put_u32(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
  at[2] = static_cast<uint8_t>(v >> 16);
  at[3] = static_cast<uint8_t>(v >> 24);
}

// The file's bytes as they reach the temporary file, counted against the
// bound before each is written.
class BoundedFile {
 public:
  BoundedFile(core::file::StreamedFile& file, uint64_t max_bytes, bool& past_limit)
      : m_file(file), m_max(max_bytes), m_past_limit(past_limit) {}

  core::CoreResult<void> append(std::span<const uint8_t> bytes) {
    // Compares with the room left instead of adding sizes, so a huge span cannot wrap the sum. The
    // subtraction relies on the file never being longer than the bound, which holds while it grows
    // only through here. With a bound of 100 and 90 bytes written, 10 more pass and 11 are
    // refused.
    if (bytes.size() > m_max - m_file.size()) {
      // The error below is a plain Io one, so this flag is what lets write_save_stream tell the
      // bound from a disk failure.
      m_past_limit = true;
      return std::unexpected(core::CoreError::io("the save would pass its file limit"));
    }
    return m_file.append(bytes);
  }

 private:
  core::file::StreamedFile& m_file;
  uint64_t m_max;
  bool& m_past_limit;
};

class FileStream final : public SaveStream {
 public:
  FileStream(BoundedFile& file, core::zlib::DeflateStream* deflater) : m_file(file), m_deflater(deflater) {}

  bool write(std::span<const uint8_t> bytes) override {
    // The first error sticks: later writes are refused, so nothing lands after a gap even if the
    // filler ignores a false result.
    if (m_error) return false;
    auto r = m_deflater ? m_deflater->write(bytes) : m_file.append(bytes);
    if (!r) m_error = std::move(r).error();
    return !m_error;
  }
  // Reports the held error first, so a filler that ignored a failed write still cannot end in
  // success. Finishing the deflater can push out its last bytes, so the bound may be hit as late
  // as this.
  core::CoreResult<void> finish() {
    if (m_error) return std::unexpected(*m_error);
    if (m_deflater) return m_deflater->finish();
    return {};
  }

 private:
  BoundedFile& m_file;
  core::zlib::DeflateStream* m_deflater;
  std::optional<core::CoreError> m_error;
};

}  // namespace

StreamResult write_save_stream(std::string_view host_path, StreamForm form, uint64_t max_file_bytes,
                               const std::function<bool(SaveStream&)>& fill) {
  bool past_limit = false;
  bool stopped = false;
  auto written =
      core::file::write_atomic_streamed(host_path, [&](core::file::StreamedFile& file) -> core::CoreResult<void> {
        BoundedFile bounded(file, max_file_bytes, past_limit);
        std::optional<core::zlib::DeflateStream> deflater;
        // The GD container's keystream, XORed over the stream as it is made.
        core::Mt19937 keystream(core::format_constants::kGdSaveScrambleSeedPlaceholder);
        // Lives outside the branch because the sink below refers to it until the stream is
        // finished.
        std::vector<uint8_t> scrambled;
        if (form == StreamForm::ResumeImage) {
          // Goes in ahead of the deflater, so the magic stays uncompressed yet counts towards the
          // bound.
          TRY(bounded.append(kResumeImageMagic));
          deflater = TRY(core::zlib::DeflateStream::create(
              kResumeLevel, [&bounded](std::span<const uint8_t> piece) { return bounded.append(piece); }));
        } else if (form == StreamForm::ScrambledGd) {
          // The size field stays zero until the payload has been counted.
          uint8_t header[kGdHeaderBytes] = {};
          put_u32(header, GdBlob::kMagic);
          TRY(bounded.append(header));
          deflater = TRY(core::zlib::DeflateStream::create(kResumeLevel, [&](std::span<const uint8_t> piece) {
            scrambled.assign(piece.begin(), piece.end());
            // One generator step per compressed byte, low eight bits used. The generator runs on
            // across pieces, so how the deflater cuts its output does not change the file.
            for (uint8_t& b : scrambled) b ^= static_cast<uint8_t>(keystream.next_u32());
            return bounded.append(scrambled);
          }));
        }
        FileStream stream(bounded, deflater ? &*deflater : nullptr);
        const bool filled = fill(stream);
        // Finished before the filler's answer is looked at, so a write error is reported as itself
        // and not as a stop.
        if (auto finished = stream.finish(); !finished) return finished;
        if (!filled) {
          stopped = true;
          return std::unexpected(core::CoreError::io("the save stopped"));
        }
        if (form == StreamForm::ScrambledGd) {
          // A payload of 4 GiB or more cannot be told in the header: such a
          // file would not read back, and is not written.
          if (deflater->bytes_in() > UINT32_MAX) {
            stopped = true;
            return std::unexpected(core::CoreError::io("the payload is too large for its container"));
          }
          uint8_t size[4];
          put_u32(size, static_cast<uint32_t>(deflater->bytes_in()));
          // Overwrites bytes 4 to 7 of the header, so the file does not grow and the bound needs
          // no check. The size is that of the data before compression: 300 bytes give 2C 01 00 00.
          TRY(file.write_at(4, size));
        }
        return {};
      });
  if (written) return {StreamResult::Kind::Written, {}};
  // Tested before the error's kind, since the bound and a stop both arrive as Io errors.
  if (past_limit) return {StreamResult::Kind::PastLimit, {}};
  if (stopped) return {StreamResult::Kind::Failed, {}};
  if (written.error().kind == core::CoreError::Kind::ZlibCompress) return {StreamResult::Kind::CompressFailed, {}};
  return {StreamResult::Kind::Failed, written.error().message()};
}

int32_t refuse_past_limit(std::string_view call, std::string_view name, uint64_t limit) {
  core::logging::warn("{}: '{}' not written: the file would pass its limit of {} bytes", call, name, limit);
  return 0;
}

int32_t refuse_outside_save_folder(std::string_view call, std::string_view name) {
  core::logging::warn("{}: '{}' is no file in the save folder; nothing written", call, name);
  return 0;
}

int32_t stream_answer(const StreamResult& r, std::string_view call, std::string_view name, uint64_t limit) {
  switch (r.kind) {
    case StreamResult::Kind::Written: return 1;
    case StreamResult::Kind::PastLimit: return refuse_past_limit(call, name, limit);
    // Neither failure is logged here, and the result's text is not passed on.
    case StreamResult::Kind::CompressFailed:
    case StreamResult::Kind::Failed: return 0;
  }
  return 0;
}

// Copies what follows the first skip bytes. With a skip of 70000, the first 65536-byte piece is
// dropped whole and 4464 bytes of the second.
bool copy_inflated(core::zlib::InflateStream& from, std::size_t skip, SaveStream& out) {
  std::vector<uint8_t> piece(std::size_t{64} << 10);
  for (;;) {
    auto got = from.read(piece);
    if (!got) return false;
    std::span<const uint8_t> rest(piece.data(), *got);
    const std::size_t skipped = std::min(skip, rest.size());
    skip -= skipped;
    if (!out.write(rest.subspan(skipped))) return false;
    // A short piece marks the end; a stream ending exactly on a piece boundary takes one more,
    // empty read.
    if (*got < piece.size()) return true;
  }
}

}  // namespace save
