// SipHash-1-3: one compression round per word, three finalisation rounds.
#include "translation/content_key.h"

#include <bit>

namespace translation {

namespace {

// Bytes gather in a 64-bit tail, and each full tail is mixed into the four-word state. The integer
// writers and free functions all go through write, so cutting the same bytes into different pieces
// leaves the key unchanged. Finishing works on a copy, so a hasher can be fed further afterwards.
void sip_round(uint64_t (&v)[4]) {
  v[0] += v[1];
  v[1] = std::rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = std::rotl(v[0], 32);
  v[2] += v[3];
  v[3] = std::rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = std::rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = std::rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = std::rotl(v[2], 32);
}

}  // namespace

void SipHasher::compress(uint64_t word) {
  m_v[3] ^= word;
  sip_round(m_v);
  m_v[0] ^= word;
}

void SipHasher::write(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    // The earliest byte takes the lowest bits: with 3 bytes held, the next shifts by 24.
    m_tail |= static_cast<uint64_t>(b) << (8 * (m_length % 8));
    ++m_length;
    if (m_length % 8 == 0) {
      compress(m_tail);
      m_tail = 0;
    }
  }
}

void SipHasher::write_u64(uint64_t value) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  write(bytes);
}

void SipHasher::write_u32(uint32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  write(bytes);
}

uint64_t SipHasher::finish() const {
  uint64_t v[4] = {m_v[0], m_v[1], m_v[2], m_v[3]};
  // At most 7 tail bytes remain, leaving the top byte for the length modulo 256; after 9 bytes it
  // holds 9.
  const uint64_t last = m_tail | (m_length << 56);
  v[3] ^= last;
  sip_round(v);
  v[0] ^= last;
  v[2] ^= 0xff;
  sip_round(v);
  sip_round(v);
  sip_round(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

uint64_t siphash13(std::span<const uint8_t> bytes) {
  SipHasher h;
  h.write(bytes);
  return h.finish();
}

uint64_t hash_text(std::string_view text) {
  SipHasher h;
  h.write(text);
  // UTF-8 never contains 0xFF, so it marks the end unambiguously.
  const uint8_t end = 0xFF;
  h.write(std::span(&end, 1));
  return h.finish();
}

uint64_t sprite_text_key(uint64_t text_key, uint64_t run_count) {
  SipHasher h;
  h.write_u64(text_key);
  h.write_u64(run_count);
  return h.finish();
}

}  // namespace translation
