// The code lists of the MPEG-1 video tables and the builder that turns each into
// a lookup table by walking its code tree.
#include "movie/mpeg1/vlc.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace movie::mpeg1 {
namespace {

// One code as text: `bits` holds '0' and '1' characters in the order the stream delivers them, and
// `value` is what a match decodes to. The text is viewed, not owned. The constant lists view
// string literals, which live as long as the program; the motion codes made in build() view local
// strings that have to stay in place until their tree is built.
struct Code {
  std::string_view bits;
  uint16_t value;
};

// macroblock_address_increment, with stuffing and escape.
constexpr Code kAddressCodes[] = {
    {"1", 1},
    {"011", 2},
    {"010", 3},
    {"0011", 4},
    {"0010", 5},
    {"00011", 6},
    {"00010", 7},
    {"0000111", 8},
    {"0000110", 9},
    {"00001011", 10},
    {"00001010", 11},
    {"00001001", 12},
    {"00001000", 13},
    {"00000111", 14},
    {"00000110", 15},
    {"0000010111", 16},
    {"0000010110", 17},
    {"0000010101", 18},
    {"0000010100", 19},
    {"0000010011", 20},
    {"0000010010", 21},
    {"00000100011", 22},
    {"00000100010", 23},
    {"00000100001", 24},
    {"00000100000", 25},
    {"00000011111", 26},
    {"00000011110", 27},
    {"00000011101", 28},
    {"00000011100", 29},
    {"00000011011", 30},
    {"00000011010", 31},
    {"00000011001", 32},
    {"00000011000", 33},
    {"00000001111", kAddressStuffing},
    {"00000001000", kAddressEscape},
};

// The values are MacroblockFlag bits put together: 0x11 is kMbIntra with kMbQuant. None of them is
// 0, which leaves 0 free to mean no code.
constexpr Code kTypeICodes[] = {{"1", 0x01}, {"01", 0x11}};
// 0x1A is kMbQuant, kMbForward and kMbPattern (0x10 + 0x08 + 0x02). The longest code has six bits,
// the width of the type_p table; a longer one would need a wider table.
constexpr Code kTypePCodes[] = {{"1", 0x0A},     {"01", 0x02},    {"001", 0x08},   {"00011", 0x01},
                                {"00010", 0x1A}, {"00001", 0x12}, {"000001", 0x11}};
// 0x0C is kMbForward with kMbBackward; 0x1E adds kMbPattern and kMbQuant to those two.
constexpr Code kTypeBCodes[] = {{"10", 0x0C},     {"11", 0x0E},     {"010", 0x04},   {"011", 0x06},
                                {"0010", 0x08},   {"0011", 0x0A},   {"00011", 0x01}, {"00010", 0x1E},
                                {"000011", 0x1A}, {"000010", 0x16}, {"000001", 0x11}};

// The values cover 1 to 63, once each. 0 has no code, so the value 0 in coded_block_pattern marks
// a dead pattern.
constexpr Code kPatternCodes[] = {
    {"111", 60},       {"1101", 4},       {"1100", 8},       {"1011", 16},      {"1010", 32},      {"10011", 12},
    {"10010", 48},     {"10001", 20},     {"10000", 40},     {"01111", 28},     {"01110", 44},     {"01101", 52},
    {"01100", 56},     {"01011", 1},      {"01010", 61},     {"01001", 2},      {"01000", 62},     {"001111", 24},
    {"001110", 36},    {"001101", 3},     {"001100", 63},    {"0010111", 5},    {"0010110", 9},    {"0010101", 17},
    {"0010100", 33},   {"0010011", 6},    {"0010010", 10},   {"0010001", 18},   {"0010000", 34},   {"00011111", 7},
    {"00011110", 11},  {"00011101", 19},  {"00011100", 35},  {"00011011", 13},  {"00011010", 49},  {"00011001", 21},
    {"00011000", 41},  {"00010111", 14},  {"00010110", 50},  {"00010101", 22},  {"00010100", 42},  {"00010011", 15},
    {"00010010", 51},  {"00010001", 23},  {"00010000", 43},  {"00001111", 25},  {"00001110", 37},  {"00001101", 26},
    {"00001100", 38},  {"00001011", 29},  {"00001010", 45},  {"00001001", 53},  {"00001000", 57},  {"00000111", 30},
    {"00000110", 46},  {"00000101", 54},  {"00000100", 58},  {"000000111", 31}, {"000000110", 47}, {"000000101", 55},
    {"000000100", 59}, {"000000011", 27}, {"000000010", 39},
};

// Motion codes: the magnitude's code, then a sign bit (1 negative) for all but 0.
constexpr Code kMotionMagnitudes[] = {
    {"01", 1},          {"001", 2},         {"0001", 3},        {"000011", 4},
    {"0000101", 5},     {"0000100", 6},     {"0000011", 7},     {"000001011", 8},
    {"000001010", 9},   {"000001001", 10},  {"0000010001", 11}, {"0000010000", 12},
    {"0000001111", 13}, {"0000001110", 14}, {"0000001101", 15}, {"0000001100", 16},
};

// 0 is a real value in this list, so the value alone does not tell a code from a dead pattern:
// "100" gives {0, 3}, while 1111111, the one seven-bit pattern without a code, gives {0, 7}.
constexpr Code kDcLumaCodes[] = {{"100", 0},  {"00", 1},    {"01", 2},     {"101", 3},    {"110", 4},
                                 {"1110", 5}, {"11110", 6}, {"111110", 7}, {"1111110", 8}};
// As with luma, 0 is a real value: "00" gives {0, 2} and the dead pattern 11111111 gives {0, 8}.
constexpr Code kDcChromaCodes[] = {{"00", 0},    {"01", 1},     {"10", 2},      {"110", 3},     {"1110", 4},
                                   {"11110", 5}, {"111110", 6}, {"1111110", 7}, {"11111110", 8}};

// dct_coeff_next without the sign bit: value (run << 8) | level. The code "1"
// stands for both the end of block (10) and run 0 level 1 (11); the next bit
// tells them apart where that matters.
#define RL(run, level) static_cast<uint16_t>(((run) << 8) | (level))
// RL(1, 1) is 0x0101 and RL(0, 40) is 0x0028. Levels stay at or below 40 and runs at or below 31,
// so both fit their byte and no pair collides with kCoeffEscape.
constexpr Code kCoeffCodes[] = {
    {"1", kCoeffOneOrEnd},
    {"011", RL(1, 1)},
    {"0100", RL(0, 2)},
    {"0101", RL(2, 1)},
    {"00101", RL(0, 3)},
    {"00111", RL(3, 1)},
    {"00110", RL(4, 1)},
    {"000110", RL(1, 2)},
    {"000111", RL(5, 1)},
    {"000101", RL(6, 1)},
    {"000100", RL(7, 1)},
    {"0000110", RL(0, 4)},
    {"0000100", RL(2, 2)},
    {"0000111", RL(8, 1)},
    {"0000101", RL(9, 1)},
    {"000001", kCoeffEscape},
    {"00100110", RL(0, 5)},
    {"00100001", RL(0, 6)},
    {"00100101", RL(1, 3)},
    {"00100100", RL(3, 2)},
    {"00100111", RL(10, 1)},
    {"00100011", RL(11, 1)},
    {"00100010", RL(12, 1)},
    {"00100000", RL(13, 1)},
    {"0000001010", RL(0, 7)},
    {"0000001100", RL(1, 4)},
    {"0000001011", RL(2, 3)},
    {"0000001111", RL(4, 2)},
    {"0000001001", RL(5, 2)},
    {"0000001110", RL(14, 1)},
    {"0000001101", RL(15, 1)},
    {"0000001000", RL(16, 1)},
    {"000000011101", RL(0, 8)},
    {"000000011000", RL(0, 9)},
    {"000000010011", RL(0, 10)},
    {"000000010000", RL(0, 11)},
    {"000000011011", RL(1, 5)},
    {"000000010100", RL(2, 4)},
    {"000000011100", RL(3, 3)},
    {"000000010010", RL(4, 3)},
    {"000000011110", RL(6, 2)},
    {"000000010101", RL(7, 2)},
    {"000000010001", RL(8, 2)},
    {"000000011111", RL(17, 1)},
    {"000000011010", RL(18, 1)},
    {"000000011001", RL(19, 1)},
    {"000000010111", RL(20, 1)},
    {"000000010110", RL(21, 1)},
    {"0000000011010", RL(0, 12)},
    {"0000000011001", RL(0, 13)},
    {"0000000011000", RL(0, 14)},
    {"0000000010111", RL(0, 15)},
    {"0000000010110", RL(1, 6)},
    {"0000000010101", RL(1, 7)},
    {"0000000010100", RL(2, 5)},
    {"0000000010011", RL(3, 4)},
    {"0000000010010", RL(5, 3)},
    {"0000000010001", RL(9, 2)},
    {"0000000010000", RL(10, 2)},
    {"0000000011111", RL(22, 1)},
    {"0000000011110", RL(23, 1)},
    {"0000000011101", RL(24, 1)},
    {"0000000011100", RL(25, 1)},
    {"0000000011011", RL(26, 1)},
    {"00000000011111", RL(0, 16)},
    {"00000000011110", RL(0, 17)},
    {"00000000011101", RL(0, 18)},
    {"00000000011100", RL(0, 19)},
    {"00000000011011", RL(0, 20)},
    {"00000000011010", RL(0, 21)},
    {"00000000011001", RL(0, 22)},
    {"00000000011000", RL(0, 23)},
    {"00000000010111", RL(0, 24)},
    {"00000000010110", RL(0, 25)},
    {"00000000010101", RL(0, 26)},
    {"00000000010100", RL(0, 27)},
    {"00000000010011", RL(0, 28)},
    {"00000000010010", RL(0, 29)},
    {"00000000010001", RL(0, 30)},
    {"00000000010000", RL(0, 31)},
    {"000000000011000", RL(0, 32)},
    {"000000000010111", RL(0, 33)},
    {"000000000010110", RL(0, 34)},
    {"000000000010101", RL(0, 35)},
    {"000000000010100", RL(0, 36)},
    {"000000000010011", RL(0, 37)},
    {"000000000010010", RL(0, 38)},
    {"000000000010001", RL(0, 39)},
    {"000000000010000", RL(0, 40)},
    {"000000000011111", RL(1, 8)},
    {"000000000011110", RL(1, 9)},
    {"000000000011101", RL(1, 10)},
    {"000000000011100", RL(1, 11)},
    {"000000000011011", RL(1, 12)},
    {"000000000011010", RL(1, 13)},
    {"000000000011001", RL(1, 14)},
    {"0000000000010011", RL(1, 15)},
    {"0000000000010010", RL(1, 16)},
    {"0000000000010001", RL(1, 17)},
    {"0000000000010000", RL(1, 18)},
    {"0000000000010100", RL(6, 3)},
    {"0000000000011010", RL(11, 2)},
    {"0000000000011001", RL(12, 2)},
    {"0000000000011000", RL(13, 2)},
    {"0000000000010111", RL(14, 2)},
    {"0000000000010110", RL(15, 2)},
    {"0000000000010101", RL(16, 2)},
    {"0000000000011111", RL(27, 1)},
    {"0000000000011110", RL(28, 1)},
    {"0000000000011101", RL(29, 1)},
    {"0000000000011100", RL(30, 1)},
    {"0000000000011011", RL(31, 1)},
};
#undef RL

// A binary code tree: node 0 is the root; a child index of 0 is no child.
class CodeTree {
 public:
  // Adds the codes one after another, sharing the nodes of common prefixes. No code may be the
  // start of another: walk() stops at the first leaf, so the longer one could not be reached. The
  // root is nobody's child, which is why index 0 can stand for a missing one.
  explicit CodeTree(const std::vector<Code>& codes) {
    m_nodes.push_back({});
    for (const Code& c : codes) {
      int node = 0;
      for (char bit : c.bits) {
        int b = bit == '1';
        if (m_nodes[node].child[b] == 0) {
          // The size before the push is the index the new node will get. Nodes refer to each other
          // by index because push_back may move the whole vector.
          m_nodes[node].child[b] = static_cast<int>(m_nodes.size());
          m_nodes.push_back({});
        }
        node = m_nodes[node].child[b];
      }
      m_nodes[node].leaf = true;
      m_nodes[node].value = c.value;
    }
  }

  // Walks `count` bits of `pattern` (most significant first) from `node`; a leaf
  // or a missing child ends the walk. `length` counts the bits walked.
  VlcEntry walk(uint32_t pattern, unsigned count, int node = 0, unsigned length = 0) const {
    for (unsigned i = 0; i < count; ++i) {
      int b = (pattern >> (count - 1 - i)) & 1;
      int next = m_nodes[node].child[b];
      ++length;
      // The bit that led nowhere is counted too, so a dead pattern has a length of its own. In
      // type_i the pattern 00 gives {0, 2}: the first 0 is the start of "01", the second has no
      // child.
      if (next == 0) return {0, static_cast<uint8_t>(length)};
      // The bits after the leaf do not matter, so every index that begins with a code gets the
      // same entry.
      if (m_nodes[next].leaf) return {m_nodes[next].value, static_cast<uint8_t>(length)};
      node = next;
    }
    // Reached when the bits run out on an inner node. The tables built here are wide enough for
    // the longest code they hold, so their walks end inside the loop.
    return {0, static_cast<uint8_t>(length)};
  }
  // Follows the bits without looking for leaves or missing children. A missing child would lead
  // back to the root, so `pattern` has to be the beginning of a longer code.
  int descend(uint32_t pattern, unsigned count) const {
    int node = 0;
    for (unsigned i = 0; i < count; ++i) node = m_nodes[node].child[(pattern >> (count - 1 - i)) & 1];
    return node;
  }

 private:
  // child[0] is taken for a 0 bit and child[1] for a 1 bit. `value` has a meaning only where
  // `leaf` is set.
  struct Node {
    int child[2] = {0, 0};
    bool leaf = false;
    uint16_t value = 0;
  };
  std::vector<Node> m_nodes;
};

// Fills a table for which the index is the next `Bits` bits of the stream. In type_p the two-bit
// code "01" covers the indices 16 to 31 (01xxxx), all with value 0x02 and length 2. `Bits` must be
// at least the length of the longest code.
template <unsigned Bits, std::size_t N>
void fill(FlatVlc<Bits>& table, const Code (&codes)[N]) {
  CodeTree tree(std::vector<Code>(codes, codes + N));
  for (uint32_t i = 0; i < (1u << Bits); ++i) table.entries[i] = tree.walk(i, Bits);
}

VlcTables build() {
  VlcTables t;
  fill(t.address_increment, kAddressCodes);
  fill(t.type_i, kTypeICodes);
  fill(t.type_p, kTypePCodes);
  fill(t.type_b, kTypeBCodes);
  fill(t.coded_block_pattern, kPatternCodes);
  fill(t.dc_size_luma, kDcLumaCodes);
  fill(t.dc_size_chroma, kDcChromaCodes);

  // Motion codes with the sign bit as part of the code.
  std::vector<std::string> motion_bits;
  std::vector<Code> motion;
  // The 16 magnitudes make 32 strings. `motion` takes views of them in a second loop, once the
  // last one is in place: a reallocation moves the strings, and a short one keeps its characters
  // inside the object.
  motion_bits.reserve(40);
  // Zero has no sign bit, so its code is one bit long and its stored value is the bare bias, 17.
  motion.push_back({"1", static_cast<uint16_t>(kMotionBias)});
  for (const Code& c : kMotionMagnitudes) {
    motion_bits.push_back(std::string(c.bits) + "0");
    motion_bits.push_back(std::string(c.bits) + "1");
  }
  for (std::size_t i = 0; i < std::size(kMotionMagnitudes); ++i) {
    // Magnitude i has its positive code at 2 * i and its negative one at 2 * i + 1. For magnitude
    // 1 that is "010" with 18 and "011" with 16; magnitude 16 gives 33 and 1, so 0 is not used.
    motion.push_back({motion_bits[2 * i], static_cast<uint16_t>(kMotionBias + kMotionMagnitudes[i].value)});
    motion.push_back({motion_bits[2 * i + 1], static_cast<uint16_t>(kMotionBias - kMotionMagnitudes[i].value)});
  }
  CodeTree motion_tree(motion);
  for (uint32_t i = 0; i < (1u << 11); ++i) t.motion.entries[i] = motion_tree.walk(i, 11);

  CodeTree coeff(std::vector<Code>(std::begin(kCoeffCodes), std::end(kCoeffCodes)));
  // i >> 2 is the first six of the eight bits. Where they are zero (indices 0 to 3) the entry
  // stays {0, 0}: a length of 0 means that coeff_long has to be read.
  for (uint32_t i = 0; i < 256; ++i) t.coeff_short[i] = (i >> 2) != 0 ? coeff.walk(i, 8) : VlcEntry{};
  // Six zeros begin each of the longer coefficient codes, so this path exists in the tree.
  int zeros = coeff.descend(0, 6);
  // Starting at length 6 makes the entry count the six zeros as well. The index 1010xxxxxx gives
  // RL(0, 7) with length 10, and ten zero bits end after the twelfth bit as {0, 12}. Ten bits are
  // enough because the longest code has 16.
  for (uint32_t i = 0; i < 1024; ++i) t.coeff_long[i] = coeff.walk(i, 10, zeros, 6);
  return t;
}

}  // namespace

// The static local is built by the first caller; the language makes other threads wait until it is
// complete. The reference stays valid for the rest of the run.
const VlcTables& vlc_tables() {
  static const VlcTables tables = build();
  return tables;
}

}  // namespace movie::mpeg1
