// zlib streams made and read piece by piece, for files too large to hold
// whole beside what they describe: a deflater that hands its stream to a sink
// as it is made, and an inflater that gives out a stream's bytes in pieces.
// Both make and read the streams of core/zlib.h: a stream deflated here
// inflates there and the other way round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/error.h"

namespace core::zlib {

class DeflateStream {
 public:
  // Takes each piece of the stream as it is made; an error stops the stream
  // and is the answer of the write or finish that made the piece.
  using Sink = std::function<CoreResult<void>(std::span<const uint8_t>)>;
  // Where a writer that keeps the stream has it made, in place: `room` gives
  // the space the next bytes are made into, and `made` is told how many of
  // them were.
  class Room {
   public:
    virtual ~Room() = default;
    virtual std::span<uint8_t> room() = 0;
    virtual void made(std::size_t bytes) = 0;
  };

  // A zlib stream (header, deflate blocks, checksum), or raw deflate blocks
  // alone, for a writer that joins several streams into one and writes the
  // header and checksum itself.
  enum class Form : uint8_t { Zlib, Raw };

  // ZlibCompress when zlib cannot start a stream (it is out of memory).
  static CoreResult<DeflateStream> create(int level, Sink sink);
  // The stream made into the room, which must outlive the deflater.
  static CoreResult<DeflateStream> create(int level, Room& room, Form form);
  DeflateStream(DeflateStream&&) noexcept;
  DeflateStream& operator=(DeflateStream&&) noexcept;
  ~DeflateStream();

  // Deflates the bytes; whatever of the stream is made goes to the sink.
  CoreResult<void> write(std::span<const uint8_t> bytes);
  // Deflates the last bytes, if any, and ends the blocks made so far on a
  // byte boundary (a sync flush): what has been made then inflates to every
  // byte written.
  CoreResult<void> flush(std::span<const uint8_t> last = {});
  // Deflates the last bytes, if any, and ends the stream (its last block and,
  // in the zlib form, its checksum).
  CoreResult<void> finish(std::span<const uint8_t> last = {});
  // The bytes written, and the bytes of stream made so far.
  uint64_t bytes_in() const;
  uint64_t bytes_out() const;

 private:
  struct State;
  explicit DeflateStream(std::unique_ptr<State> state);
  static CoreResult<DeflateStream> start(int level, Form form, std::unique_ptr<State> state);
  CoreResult<void> deflate_bytes(std::span<const uint8_t> bytes, int flush);
  CoreResult<void> run(int flush);
  std::unique_ptr<State> m_state;
};

class InflateStream {
 public:
  // Gives the next bytes of the stream, which stay valid until it is asked
  // again; none at the stream's end. Its error is the answer of the read
  // that asked, and of every read after that.
  using Source = std::function<CoreResult<std::span<const uint8_t>>()>;

  // Reads the stream held in `stream`, which must outlive the inflater.
  // Bytes after the stream's end are not read.
  explicit InflateStream(std::span<const uint8_t> stream);
  // Reads the stream as the source gives it, for a stream that is not held
  // whole (read from a file, or descrambled, a piece at a time).
  explicit InflateStream(Source source);
  InflateStream(InflateStream&&) noexcept;
  InflateStream& operator=(InflateStream&&) noexcept;
  ~InflateStream();

  // Fills `out` from the start with the next bytes of the stream and answers
  // how many; fewer than out.size() only at the stream's end, and 0 after
  // it. ZlibDecompress when the stream is damaged or cut short, and on every
  // read after that.
  CoreResult<std::size_t> read(std::span<uint8_t> out);
  // Whether the stream's end (its checksum checked) has been read.
  bool at_end() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace core::zlib
