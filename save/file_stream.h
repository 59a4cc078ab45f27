// Save files written as they are made. A save walks the machine once and hands
// its bytes here as it goes; they are deflated (in the forms that compress)
// and written into the atomic write's temporary file at once, so a save holds
// a few pieces of its file at a time, never the whole file or a copy of the
// heap. A running count of the file's bytes stops the save the moment it
// would pass its bound: the temporary file is removed and the old save is
// left as it was, as for any failed write.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/zlib_stream.h"

namespace save {

// The outer form of the file.
enum class StreamForm : uint8_t {
  // The bytes as they are (the JSON resume save).
  Plain,
  // "VXRJ" and one zlib stream at level 1 (the whole-machine resume image).
  ResumeImage,
  // The GD container at level 1, scrambled (the RSM resume save): its
  // header's payload size is written once the stream has ended.
  ScrambledGd,
};

// Takes the bytes of a save's contents, in order, as the walk makes them.
class SaveStream {
 public:
  virtual ~SaveStream() = default;
  // False once the stream has stopped (the bound passed, a write failed):
  // the walk may stop making bytes then, which are dropped in any case.
  virtual bool write(std::span<const uint8_t> bytes) = 0;
  bool write(std::string_view text) {
    return write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
};

struct StreamResult {
  // CompressFailed: the compressor failed (it ran out of memory).
  enum class Kind : uint8_t { Written, PastLimit, CompressFailed, Failed };
  Kind kind = Kind::Failed;
  // Failed: the system's or the compressor's text.
  std::string error;
};

// Writes the file at the resolved host path through the atomic write, its
// contents made by `fill`. A file whose bytes would pass `max_file_bytes` is
// not written (PastLimit); nor is one whose fill answers false (Failed, with
// no text: the caller knows why it stopped).
StreamResult write_save_stream(std::string_view host_path, StreamForm form, uint64_t max_file_bytes,
                               const std::function<bool(SaveStream&)>& fill);

// The warnings of a save that is refused, naming the call, the save as the
// script named it and why: past its file bound, or at a path that is no file
// in the save folder. Both answer 0, the save's answer then.
int32_t refuse_past_limit(std::string_view call, std::string_view name, uint64_t limit);
int32_t refuse_outside_save_folder(std::string_view call, std::string_view name);
// A save's answer for its stream: 1 when the file was written, 0 with
// refuse_past_limit's warning for a file past its bound, and 0 for a write
// that failed (a compressor that failed too, where the call has no other
// answer for it).
int32_t stream_answer(const StreamResult& r, std::string_view call, std::string_view name, uint64_t limit);

// Writes the stream's bytes after its first `skip` into the save, a piece at
// a time: the rest of an old file behind the new start that replaces its
// own. False when the stream is damaged or cut short, or the save stopped.
bool copy_inflated(core::zlib::InflateStream& from, std::size_t skip, SaveStream& out);

// Collects text and hands it to a stream in pieces of about kPieceBytes: the
// writers of the text forms append to `text` and call `flush` between items.
class TextPieces {
 public:
  static constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

  explicit TextPieces(SaveStream& stream) : m_stream(stream) { text.reserve(kPieceBytes + (kPieceBytes >> 2)); }
  std::string text;
  // Hands the text over once a piece has gathered; false once the stream has
  // stopped.
  bool flush() {
    if (text.size() < kPieceBytes) return m_ok;
    return drain();
  }
  // False once the stream has stopped.
  bool ok() const { return m_ok; }
  // Hands over whatever has gathered.
  bool drain() {
    if (m_ok && !text.empty()) m_ok = m_stream.write(text);
    text.clear();
    return m_ok;
  }

 private:
  SaveStream& m_stream;
  bool m_ok = true;
};

// Little-endian binary written into a stream in pieces of about
// TextPieces::kPieceBytes, or gathered whole without a stream. The binary
// writers (the RSM image) write through it, so that one layout serves a
// record written to memory and a machine written as it is walked.
class ByteOut {
 public:
  // Without a stream, every byte is gathered for take().
  explicit ByteOut(SaveStream* stream = nullptr) : m_stream(stream) {}

  void bytes(std::span<const uint8_t> b) {
    m_buf.insert(m_buf.end(), b.begin(), b.end());
    flush();
  }
  void u8(uint8_t v) { m_buf.push_back(v); }
  void i32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                          static_cast<uint8_t>(u >> 24)};
    m_buf.insert(m_buf.end(), b, b + 4);
  }
  // The words in order; a long list is handed over as it goes.
  void words(std::span<const int32_t> w) {
    constexpr std::size_t kStep = 4096;
    for (std::size_t i = 0; i < w.size(); ++i) {
      i32(w[i]);
      if (i % kStep == kStep - 1) flush();
    }
    flush();
  }
  // The bytes and a zero byte.
  void cstring(std::span<const uint8_t> b) {
    bytes(b);
    u8(0);
  }
  // Hands the gathered bytes over once a piece has gathered; false once the
  // stream has stopped.
  bool flush() {
    if (m_stream && m_buf.size() >= TextPieces::kPieceBytes) return drain();
    return m_ok;
  }
  bool drain() {
    if (m_stream && m_ok && !m_buf.empty()) m_ok = m_stream->write(m_buf);
    if (m_stream) m_buf.clear();
    return m_ok;
  }
  bool ok() const { return m_ok; }
  std::vector<uint8_t> take() { return std::move(m_buf); }

 private:
  SaveStream* m_stream;
  std::vector<uint8_t> m_buf;
  bool m_ok = true;
};

}  // namespace save
