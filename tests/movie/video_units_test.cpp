// The arithmetic of the video decoder: code tables with their invalid patterns,
// block reconstruction and the inverse DCT, motion vector wrapping.
#include <gtest/gtest.h>

#include <string>

#include "movie/mpeg1/block.h"
#include "movie/mpeg1/video_decoder.h"
#include "movie/mpeg1/vlc.h"

namespace video_units_test {

namespace {

using namespace movie::mpeg1;

// Looks a bit pattern up the way the decoder does: the pattern, then zeros.
template <unsigned Bits>
VlcEntry lookup(const FlatVlc<Bits>& t, const std::string& pattern) {
  uint32_t index = 0;
  for (unsigned i = 0; i < Bits; ++i) index = (index << 1) | (i < pattern.size() && pattern[i] == '1');
  return t.entries[index];
}
VlcEntry lookup_coeff(const std::string& pattern) {
  uint32_t bits = 0;
  for (unsigned i = 0; i < 16; ++i) bits = (bits << 1) | (i < pattern.size() && pattern[i] == '1');
  return (bits >> 10) != 0 ? vlc_tables().coeff_short[bits >> 8] : vlc_tables().coeff_long[bits & 0x3FF];
}

TEST(VideoCodes, PatternsThatAreNoCodeEndAtTheirLength) {
  const VlcTables& t = vlc_tables();
  struct Row {
    const char* table;
    VlcEntry entry;
    std::size_t length;
  };
  const Row rows[] = {
      {"address 00000000", lookup(t.address_increment, "00000000"), 8},
      {"address 00000010", lookup(t.address_increment, "00000010"), 8},
      {"address 0000000101", lookup(t.address_increment, "0000000101"), 10},
      {"address 0000000110", lookup(t.address_increment, "0000000110"), 10},
      {"address 00000001001", lookup(t.address_increment, "00000001001"), 11},
      {"address 00000001110", lookup(t.address_increment, "00000001110"), 11},
      {"type I 00", lookup(t.type_i, "00"), 2},
      {"type P 000000", lookup(t.type_p, "000000"), 6},
      {"type B 000000", lookup(t.type_b, "000000"), 6},
      {"pattern 00000000", lookup(t.coded_block_pattern, "00000000"), 8},
      {"motion 0000000", lookup(t.motion, "0000000"), 7},
      {"motion 00000010", lookup(t.motion, "00000010"), 8},
      {"dc luma 1111111", lookup(t.dc_size_luma, "1111111"), 7},
      {"dc chroma 11111111", lookup(t.dc_size_chroma, "11111111"), 8},
      {"coefficient 000000000000", lookup_coeff("000000000000"), 12},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.entry.value, 0) << r.table;
    EXPECT_EQ(r.entry.length, r.length) << r.table;
  }
}

TEST(VideoCodes, ValuesAndLengths) {
  const VlcTables& t = vlc_tables();
  struct Row {
    const char* name;
    VlcEntry entry;
    uint16_t value;
    uint8_t length;
  };
  const Row rows[] = {
      {"address 1", lookup(t.address_increment, "1"), 1, 1},
      {"address 33", lookup(t.address_increment, "00000011000"), 33, 11},
      {"address stuffing", lookup(t.address_increment, "00000001111"), kAddressStuffing, 11},
      {"address escape", lookup(t.address_increment, "00000001000"), kAddressEscape, 11},
      {"type P intra+quant", lookup(t.type_p, "000001"), 0x11, 6},
      {"type B interpolated", lookup(t.type_b, "10"), 0x0C, 2},
      {"pattern 60", lookup(t.coded_block_pattern, "111"), 60, 3},
      {"pattern 39", lookup(t.coded_block_pattern, "000000010"), 39, 9},
      {"motion 0", lookup(t.motion, "1"), kMotionBias, 1},
      {"motion -1", lookup(t.motion, "011"), kMotionBias - 1, 3},
      {"motion 16", lookup(t.motion, "00000011000"), kMotionBias + 16, 11},
      {"motion -16", lookup(t.motion, "00000011001"), kMotionBias - 16, 11},
      {"dc luma 0", lookup(t.dc_size_luma, "100"), 0, 3},
      {"dc chroma 8", lookup(t.dc_size_chroma, "11111110"), 8, 8},
      {"coefficient 1", lookup_coeff("1"), kCoeffOneOrEnd, 1},
      {"coefficient escape", lookup_coeff("000001"), kCoeffEscape, 6},
      {"coefficient run 31", lookup_coeff("0000000000011011"), (31 << 8) | 1, 16},
      {"coefficient level 40", lookup_coeff("000000000010000"), 40, 15},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.entry.value, r.value) << r.name;
    EXPECT_EQ(r.entry.length, r.length) << r.name;
  }
}

TEST(VideoMotion, VectorsWrapAroundTheirRange) {
  EXPECT_EQ(VideoDecoder::wrap_motion(1, 31 + 2), -31);
  EXPECT_EQ(VideoDecoder::wrap_motion(1, -32), -32);
  EXPECT_EQ(VideoDecoder::wrap_motion(1, -33), 31);
  EXPECT_EQ(VideoDecoder::wrap_motion(0, 16), -16);
}

struct Planes {
  std::vector<uint8_t> y, cb, cr;
  uint32_t stride;
  Planes(uint32_t luma_width, uint32_t luma_height, uint8_t fill)
      : y(std::size_t{luma_width} * luma_height, fill),
        cb(std::size_t{luma_width} * luma_height / 4, fill),
        cr(std::size_t{luma_width} * luma_height / 4, fill),
        stride(luma_width) {}
  void put(std::array<int32_t, 64>& block, int count, bool intra, int index, int row, int column) {
    reconstruct_block(block.data(), count, intra, index, row, column, PlaneView{y.data(), y.size(), stride},
                      PlaneView{cb.data(), cb.size(), stride / 2}, PlaneView{cr.data(), cr.size(), stride / 2});
  }
};

bool all_zero(const std::array<int32_t, 64>& b) {
  return std::all_of(b.begin(), b.end(), [](int32_t v) { return v == 0; });
}

TEST(BlockReconstruction, DcOnlyBlocks) {
  struct Row {
    int32_t dc;
    bool intra;
    uint8_t before, after;
  };
  const Row rows[] = {
      {100 << 8, true, 0, 100},  // intra predictor 100
      {300 << 8, true, 0, 255},  // clamped
      {-256, false, 50, 49},     // non-intra: subtract 1
      {-256, false, 0, 0},       // never below 0
      {3 << 8, false, 254, 255},
  };
  for (const Row& r : rows) {
    Planes p(16, 16, r.before);
    std::array<int32_t, 64> block{};
    block[0] = r.dc;
    p.put(block, 1, r.intra, 0, 0, 0);
    EXPECT_EQ(p.y[0], r.after) << r.dc;
    EXPECT_EQ(p.y[7 * 16 + 7], r.after) << r.dc;
    EXPECT_EQ(p.y[8], r.before) << "block 0 covers 8 columns only";
    EXPECT_TRUE(all_zero(block));
  }
}

TEST(BlockReconstruction, FullTransformAgreesWithTheDcShortcut) {
  for (int32_t predictor : {0, 1, 17, 128, 200, 255}) {
    std::array<int32_t, 64> block{};
    block[0] = predictor << 8;
    idct(block.data());
    for (int32_t v : block) ASSERT_EQ(v, predictor) << predictor;
  }
}

TEST(BlockReconstruction, KnownCoefficientPattern) {
  // One first-row AC coefficient (level 1 times the premultiplier) gives a
  // horizontal cosine; its sum over a row is 0 and the rows are equal.
  std::array<int32_t, 64> block{};
  block[1] = 16 * kPremultiplier[1];
  idct(block.data());
  for (int r = 1; r < 8; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(block[8 * r + c], block[c]);
  int sum = 0;
  for (int c = 0; c < 8; ++c) sum += block[c];
  EXPECT_LE(std::abs(sum), 1);
  EXPECT_GT(block[0], 0);
  EXPECT_LT(block[7], 0);
}

TEST(BlockReconstruction, PlacementAndDroppedBlocks) {
  Planes p(32, 32, 0);
  std::array<int32_t, 64> block{};
  block[0] = 9 << 8;
  // Block 3 of the macroblock at row 1, column 1 starts at 16*33 + 8*32 + 8.
  Planes big(32, 48, 0);
  big.put(block, 1, true, 3, 1, 1);
  EXPECT_EQ(big.y[792], 9);
  EXPECT_EQ(big.y[791], 0);
  // Below a 32x32 plane the block would end past it: nothing is written and
  // the block is still cleared.
  block[0] = 9 << 8;
  block[5] = 77;
  p.put(block, 2, true, 3, 2, 1);
  EXPECT_TRUE(std::all_of(p.y.begin(), p.y.end(), [](uint8_t v) { return v == 0; }));
  EXPECT_TRUE(all_zero(block));
  // Chroma blocks go to their own planes.
  block[0] = 5 << 8;
  p.put(block, 1, true, 4, 0, 1);
  EXPECT_EQ(p.cb[8], 5);
  EXPECT_EQ(p.cr[8], 0);
}

}  // namespace

}  // namespace video_units_test
