// The variable-length code tables of MPEG-1 video, built once into lookup tables
// that read each code, and each pattern that is no code, with its own length.
#pragma once

#include <array>
#include <cstdint>

namespace movie::mpeg1 {

// One lookup entry: the decoded value (0 for a pattern that is no code) and the
// number of bits the code or the dead pattern takes.
struct VlcEntry {
  uint16_t value = 0;
  uint8_t length = 0;
};

// Values with a meaning of their own.
constexpr uint16_t kAddressStuffing = 34;
constexpr uint16_t kAddressEscape = 35;
constexpr uint16_t kCoeffEscape = 0xFFFF;
constexpr uint16_t kCoeffOneOrEnd = 0x0001;

// Macroblock type flags.
enum MacroblockFlag : uint16_t {
  kMbIntra = 0x01,
  kMbPattern = 0x02,
  kMbBackward = 0x04,
  kMbForward = 0x08,
  kMbQuant = 0x10,
};

// A table indexed by the next `bits` bits of the stream.
template <unsigned Bits>
struct FlatVlc {
  static constexpr unsigned kBits = Bits;
  std::array<VlcEntry, 1u << Bits> entries;
};

struct VlcTables {
  FlatVlc<11> address_increment;
  FlatVlc<2> type_i;
  FlatVlc<6> type_p;
  FlatVlc<6> type_b;
  FlatVlc<9> coded_block_pattern;
  FlatVlc<11> motion;  // values biased by kMotionBias so that 0 stays "no code"
  FlatVlc<7> dc_size_luma;
  FlatVlc<8> dc_size_chroma;
  // Coefficients: codes whose first six bits are not all zero are at most eight
  // bits long and read from `coeff_short` by the first eight bits; the others
  // from `coeff_long` by the ten bits after the six zeros.
  std::array<VlcEntry, 256> coeff_short;
  std::array<VlcEntry, 1024> coeff_long;
};

// Built on first use; read-only afterwards.
const VlcTables& vlc_tables();

// The motion code value of a table entry (entries store value + 17: 1..33).
constexpr int kMotionBias = 17;

}  // namespace movie::mpeg1
