// Mt19937: the Mersenne Twister of script random numbers, effects, the dungeon
// generator and the unscrambling of game data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace core {

class Mt19937 {
 public:
  // Seeds with the multiplier-69069 routine of the first published reference code.
  explicit Mt19937(uint32_t seed);
  // Reseeds with the seed made odd, then draws and discards one output.
  void seed(uint32_t seed);
  uint32_t next_u32();

  const std::array<uint32_t, 624>& state() const { return m_state; }
  std::size_t index() const { return m_index; }

 private:
  void init(uint32_t seed);
  void twist();

  std::array<uint32_t, 624> m_state{};
  std::size_t m_index = 624;
};

namespace mt19937 {
// XORs each byte with the low 8 bits of successive outputs of a fresh generator
// (seeded as by the constructor). Applying it twice restores the bytes.
void xor_keystream(std::span<uint8_t> bytes, uint32_t seed);
}  // namespace mt19937

}  // namespace core
