// The MPEG-1 bit buffer: refills, start-code search, writes and rewinds.
#include "movie/mpeg1/bit_buffer.h"

#include <algorithm>
#include <cstring>

namespace movie::mpeg1 {

// Keeps bytes in one vector with zeroed padding behind them and a bit position into it. Readers
// ask for bits, and when too few are held the slow path refills from the file or calls the loader,
// which can feed a ring through write(). Refills and writes may first drop bytes already read,
// which shifts both data and bit position, so pointers and byte offsets do not survive a call that
// can load. The end flag stops further loading until a write or rewind clears it.
BitBuffer BitBuffer::over_file(std::FILE* file, uint64_t total_size) {
  BitBuffer b;
  b.m_mode = Mode::File;
  b.m_file.reset(file);
  b.m_total_size = total_size;
  b.m_discard = true;
  b.m_bytes.reserve(kCapacity + kPad);
  b.m_bytes.resize(kPad);
  return b;
}

BitBuffer BitBuffer::over_memory(std::span<const uint8_t> bytes) {
  BitBuffer b;
  b.m_mode = Mode::FixedMemory;
  b.m_bytes.assign(bytes.begin(), bytes.end());
  b.m_bytes.resize(bytes.size() + kPad);
  b.m_length = bytes.size();
  b.m_total_size = bytes.size();
  return b;
}

BitBuffer BitBuffer::ring() {
  BitBuffer b;
  b.m_mode = Mode::Ring;
  b.m_discard = true;
  b.m_bytes.reserve(kCapacity + kPad);
  b.m_bytes.resize(kPad);
  return b;
}

void BitBuffer::reserve_length(std::size_t length) {
  if (m_bytes.size() < length + kPad) m_bytes.resize(std::max(length + kPad, m_bytes.size() * 3 / 2));
}

bool BitBuffer::has_slow(uint64_t n, Loader* loader) {
  if (m_mode == Mode::File) {
    while (available() < n && !m_has_ended) {
      if (m_discard) discard_read_bytes();
      // A nearly full store still asks for a useful amount: with 130000 bytes held the room is
      // 1072, so 4096 are read.
      std::size_t want = std::max(kMinFileRead, kCapacity > m_length ? kCapacity - m_length : std::size_t{0});
      reserve_length(m_length + want);
      std::size_t got = m_file ? std::fread(m_bytes.data() + m_length, 1, want, m_file.get()) : 0;
      if (got == 0) {
        // A read error counts as the end of the data.
        m_has_ended = true;
        break;
      }
      m_length += got;
      m_bytes_read += got;
      std::memset(m_bytes.data() + m_length, 0, kPad);
    }
    if (available() >= n) return true;
  } else if (loader != nullptr) {
    while (available() < n && !m_has_ended) {
      std::size_t before = m_length;
      uint64_t before_bits = available();
      loader->load(*this);
      if (available() >= n) return true;
      // Gives up only when both are unchanged: a write that discards 100 read bytes and appends
      // 100 leaves the length equal but adds 800 bits.
      if (m_length == before && available() == before_bits) break;
    }
  }
  if (m_total_size != 0 && m_total_size == m_length) m_has_ended = true;
  return available() >= n;
}

void BitBuffer::skip_bytes(uint8_t value, Loader* loader) {
  align();
  while (has(8, loader) && m_bytes[m_bit_index >> 3] == value) m_bit_index += 8;
}

int32_t BitBuffer::next_start_code(Loader* loader) {
  align();
  for (;;) {
    if (!has(40, loader)) return -1;
    // Every byte position b with 40 bits from b on is a candidate: b + 5 <= length.
    std::size_t b = static_cast<std::size_t>(m_bit_index >> 3);
    // Cannot underflow, since 40 bits from an aligned position need five held bytes. Recomputed
    // each round because has() may have moved the data.
    const std::size_t last = m_length - 5;
    const uint8_t* p = m_bytes.data();
    while (b <= last) {
      uint8_t c = p[b + 2];
      // A byte above 1 at b + 2 belongs to no 00 00 01, so the three prefixes covering it are
      // ruled out together.
      if (c > 1) {
        b += 3;
      } else if (c == 1 && p[b] == 0 && p[b + 1] == 0) {
        m_bit_index = static_cast<uint64_t>(b + 4) * 8;
        return p[b + 3];
      } else if (c == 1) {
        b += 3;
      } else {
        b += 1;
      }
    }
    // Leaves at least four bytes unread, so a prefix split across a refill is still found. With 10
    // bytes held and b at 8, the search resumes at 6.
    m_bit_index = static_cast<uint64_t>(std::min(b, m_length - 4)) * 8;
  }
}

bool BitBuffer::find_frame_sync() {
  std::size_t i = static_cast<std::size_t>(m_bit_index >> 3);
  if (m_length >= 2) {
    for (; i + 1 < m_length; ++i) {
      if (m_bytes[i] == 0xFF && (m_bytes[i + 1] & 0xFE) == 0xFC) {
        m_bit_index = static_cast<uint64_t>(i) * 8 + 11;
        return true;
      }
    }
  }
  m_bit_index = static_cast<uint64_t>(m_length) * 8;
  return false;
}

void BitBuffer::append(std::span<const uint8_t> bytes) {
  reserve_length(m_length + bytes.size());
  if (!bytes.empty()) std::memcpy(m_bytes.data() + m_length, bytes.data(), bytes.size());
  m_length += bytes.size();
  std::memset(m_bytes.data() + m_length, 0, kPad);
}

std::size_t BitBuffer::write(std::span<const uint8_t> bytes) {
  if (m_mode == Mode::FixedMemory) return 0;
  if (m_discard) discard_read_bytes();
  if (m_mode == Mode::Ring) m_total_size = 0;
  append(bytes);
  m_has_ended = false;
  return bytes.size();
}

// Keeps the partly read byte and the offset within it: at bit 83 of 100 bytes, 10 bytes go, 90
// stay and the position becomes 3.
void BitBuffer::discard_read_bytes() {
  std::size_t p = static_cast<std::size_t>(m_bit_index >> 3);
  if (p >= m_length) {
    m_length = 0;
    m_bit_index = 0;
  } else if (m_bit_index >= 8) {
    std::memmove(m_bytes.data(), m_bytes.data() + p, m_length - p);
    m_length -= p;
    m_bit_index &= 7;
  }
  if (m_mode != Mode::FixedMemory) std::memset(m_bytes.data() + m_length, 0, kPad);
}

void BitBuffer::signal_end() {
  m_total_size = m_length;
  // With data still unread, the flag waits until has_slow() meets a request it cannot fill.
  if (m_bit_index >= static_cast<uint64_t>(m_length) * 8) m_has_ended = true;
}

void BitBuffer::rewind() {
  m_has_ended = false;
  switch (m_mode) {
    case Mode::File:
      if (m_file) std::fseek(m_file.get(), 0, SEEK_SET);
      m_length = 0;
      m_bytes_read = 0;
      m_bit_index = 0;
      break;
    case Mode::Ring:
      m_length = 0;
      m_bit_index = 0;
      m_total_size = 0;
      break;
    case Mode::FixedMemory: m_bit_index = 0; break;
  }
}

}  // namespace movie::mpeg1
