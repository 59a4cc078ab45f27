// Content keys of drawn translations: a cached overlay is valid while the key
// of the text it was drawn for equals the key of the text shown now. The keys
// are SipHash-1-3 with a fixed zero key, so equal texts give equal keys in
// every run and on every machine.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace translation {

// SipHash-1-3 with both key words 0 over the bytes.
uint64_t siphash13(std::span<const uint8_t> bytes);
// The key of one text: its UTF-8 bytes followed by one 0xFF byte.
uint64_t hash_text(std::string_view text);
// The key of a sprite's text: the text's key and its run count, each as a
// little-endian 64-bit word.
uint64_t sprite_text_key(uint64_t text_key, uint64_t run_count);

// SipHash-1-3 with the zero key, fed in pieces, for keys over several fields.
class SipHasher {
 public:
  void write(std::span<const uint8_t> bytes);
  void write(std::string_view text) { write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())); }
  void write_u64(uint64_t value);
  void write_u32(uint32_t value);
  uint64_t finish() const;

 private:
  void compress(uint64_t word);
  uint64_t m_v[4] = {0x736f6d6570736575ull, 0x646f72616e646f6dull, 0x6c7967656e657261ull, 0x7465646279746573ull};
  uint64_t m_tail = 0;
  uint64_t m_length = 0;
};

}  // namespace translation
