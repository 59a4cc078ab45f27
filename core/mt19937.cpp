// MT19937 seeding, twist and tempering.
#include "core/mt19937.h"

namespace core {

// Seeding marks all 624 state words as used up, so the first draw twists them before tempering
// one.
Mt19937::Mt19937(uint32_t seed) { init(seed); }

void Mt19937::init(uint32_t seed) {
  m_state[0] = seed;
  for (std::size_t i = 1; i < 624; ++i) m_state[i] = m_state[i - 1] * 69069u;
  m_index = 624;
}

void Mt19937::seed(uint32_t seed) {
  // Seeds 6 and 7 give the same sequence; 0 becomes 1, since a zero start makes every word zero.
  init(seed | 1u);
  next_u32();
}

void Mt19937::twist() {
  constexpr uint32_t kUpper = 0x80000000u, kLower = 0x7FFFFFFFu, kMatrix = 0x9908B0DFu;
  for (std::size_t i = 0; i < 624; ++i) {
    uint32_t y = (m_state[i] & kUpper) | (m_state[(i + 1) % 624] & kLower);
    // From i = 227 on, this reads words already rewritten in this pass, so the ascending order
    // matters.
    m_state[i] = m_state[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
  }
  m_index = 0;
}

uint32_t Mt19937::next_u32() {
  if (m_index >= 624) twist();
  uint32_t y = m_state[m_index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

void mt19937::xor_keystream(std::span<uint8_t> bytes, uint32_t seed) {
  Mt19937 gen(seed);
  // Each byte uses up one whole draw.
  for (auto& b : bytes) b ^= static_cast<uint8_t>(gen.next_u32());
}

}  // namespace core
