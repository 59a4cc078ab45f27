// BitBuffer: the byte store the MPEG-1 decoder reads bit by bit, most significant
// bit first, refilled from a file, fixed over memory, or fed packet by packet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

namespace movie::mpeg1 {

class BitBuffer;

// Feeds a ring buffer when its reader runs short: the decoder front end's packet
// loader. A call that adds nothing tells the reader that no more data comes now.
class Loader {
 public:
  virtual ~Loader() = default;
  virtual void load(BitBuffer& buffer) = 0;
};

class BitBuffer {
 public:
  enum class Mode : uint8_t { File, FixedMemory, Ring };

  // A file and a ring buffer start with this much room; the file is read in
  // chunks that keep about this much in the store.
  static constexpr std::size_t kCapacity = 131072;
  // The smallest read from the file, so that a nearly full store still reads in
  // useful pieces.
  static constexpr std::size_t kMinFileRead = 4096;

  // Over an open file of the given length; the buffer owns the file.
  static BitBuffer over_file(std::FILE* file, uint64_t total_size);
  // Over a copy of fixed bytes; never grows and accepts no writes.
  static BitBuffer over_memory(std::span<const uint8_t> bytes);
  // Empty and filled by write().
  static BitBuffer ring();

  Mode mode() const { return m_mode; }

  // True when n more bits can be read, loading through the file or the loader
  // when needed.
  bool has(uint64_t n, Loader* loader = nullptr) {
    if (available() >= n) [[likely]]
      return true;
    return has_slow(n, loader);
  }
  // n (at most 32) bits as an unsigned number; 0 and nothing consumed when the
  // bits are not there.
  uint32_t read(unsigned n, Loader* loader = nullptr) {
    if (n == 0 || !has(n, loader)) return 0;
    uint32_t v = peek_unchecked(n);
    m_bit_index += n;
    return v;
  }
  void skip(uint64_t n, Loader* loader = nullptr) {
    if (has(n, loader)) m_bit_index += n;
  }
  uint32_t peek(unsigned n, Loader* loader = nullptr) {
    if (n == 0 || !has(n, loader)) return 0;
    return peek_unchecked(n);
  }
  // The next 16 bits with every bit past the held data read as 0, after trying
  // to load 16 bits; the reader of variable-length codes.
  uint32_t peek16_padded(Loader* loader) {
    has(16, loader);
    uint64_t avail = available();
    uint32_t v = peek_word() >> 48;
    if (avail < 16) v &= ~(0xFFFFu >> avail) & 0xFFFFu;
    return v;
  }
  // Consumes up to n bits, never more than are held.
  void consume_up_to(unsigned n) {
    uint64_t avail = available();
    m_bit_index += n < avail ? n : avail;
  }

  void align() { m_bit_index = (m_bit_index + 7) & ~uint64_t{7}; }
  void skip_bytes(uint8_t value, Loader* loader = nullptr);
  // The byte after the next 00 00 01 with the position after it, or -1 when the
  // data ran out (a start code in the last four bytes of all data is not found).
  int32_t next_start_code(Loader* loader = nullptr);
  // Passes over start codes until `wanted` (true, the position after it) or
  // the end of the data (false).
  bool find_start_code(int32_t wanted, Loader* loader = nullptr) {
    for (;;) {
      const int32_t code = next_start_code(loader);
      if (code == wanted) return true;
      if (code == -1) return false;
    }
  }
  // Within the bytes held, the first 0xFF followed by 0xFC or 0xFD from the byte
  // of the current position; the position goes 11 bits into it. On failure the
  // position goes to the end of the store.
  bool find_frame_sync();

  std::size_t write(std::span<const uint8_t> bytes);
  void discard_read_bytes();
  void signal_end();
  // The source delivers nothing more and what it held is passed over; a rewind
  // brings it back.
  void end_source() {
    m_bit_index = static_cast<uint64_t>(m_length) * 8;
    m_has_ended = true;
  }
  void rewind();

  uint64_t available() const {
    uint64_t bits = static_cast<uint64_t>(m_length) * 8;
    return bits > m_bit_index ? bits - m_bit_index : 0;
  }
  bool has_ended() const { return m_has_ended; }
  bool discard_flag() const { return m_discard; }
  void set_discard_flag(bool on) { m_discard = on; }
  uint64_t bit_index() const { return m_bit_index; }
  void set_bit_index(uint64_t index) { m_bit_index = index; }
  std::size_t length() const { return m_length; }
  // Bytes held and not yet read in whole.
  std::size_t unread_bytes() const {
    std::size_t p = static_cast<std::size_t>(m_bit_index >> 3);
    return p < m_length ? m_length - p : 0;
  }
  const uint8_t* data() const { return m_bytes.data(); }

 private:
  // Reading a 64-bit word at any held byte stays inside the storage.
  static constexpr std::size_t kPad = 8;

  bool has_slow(uint64_t n, Loader* loader);
  void append(std::span<const uint8_t> bytes);
  void reserve_length(std::size_t length);
  uint64_t peek_word() const {
    const uint8_t* p = m_bytes.data() + (m_bit_index >> 3);
    uint64_t w;
    __builtin_memcpy(&w, p, 8);
    w = __builtin_bswap64(w);
    return w << (m_bit_index & 7);
  }
  uint32_t peek_unchecked(unsigned n) const { return static_cast<uint32_t>(peek_word() >> (64 - n)); }

  struct FileCloser {
    void operator()(std::FILE* f) const {
      if (f) std::fclose(f);
    }
  };

  std::vector<uint8_t> m_bytes;  // m_length bytes of data and at least kPad more
  std::size_t m_length = 0;
  Mode m_mode = Mode::FixedMemory;
  std::unique_ptr<std::FILE, FileCloser> m_file;
  uint64_t m_bytes_read = 0;
  uint64_t m_bit_index = 0;
  uint64_t m_total_size = 0;
  bool m_discard = false;
  bool m_has_ended = false;
};

}  // namespace movie::mpeg1
