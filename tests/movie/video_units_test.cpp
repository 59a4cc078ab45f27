// The arithmetic of the video decoder: code tables with their invalid patterns,
// block reconstruction and the inverse DCT, motion vector wrapping, and
// pictures written bit by bit against a model of the decoding rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>

#include "movie/mpeg1/block.h"
#include "movie/mpeg1/prediction.h"
#include "movie/mpeg1/video_decoder.h"
#include "movie/mpeg1/vlc.h"
#include "ps_writer.h"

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

// One pass of the transform as its integer steps read, every sum and product
// wrapping in 32 bits; the row pass rounds each output by 8 bits.
void transform_pass(int32_t* in, int stride, bool row) {
  auto w = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
  auto mul = [&](int32_t a, int32_t k) { return w(int64_t{a} * k); };
  const int32_t i0 = in[0], i1 = in[stride], i2 = in[2 * stride], i3 = in[3 * stride], i4 = in[4 * stride],
                i5 = in[5 * stride], i6 = in[6 * stride], i7 = in[7 * stride];
  const int32_t b1 = i4, b3 = w(int64_t{i2} + i6), b4 = w(int64_t{i5} - i3), t1 = w(int64_t{i1} + i7),
                t2 = w(int64_t{i3} + i5), b6 = w(int64_t{i1} - i7), b7 = w(int64_t{t1} + t2), m0 = i0;
  const int32_t e4 = w(int64_t{w(int64_t{w(int64_t{mul(b6, 473)} - mul(b4, 196))} + 128) >> 8} - b7);
  const int32_t e0 = w(int64_t{e4} - (w(int64_t{mul(w(int64_t{t1} - t2), 362)} + 128) >> 8));
  const int32_t e1 = w(int64_t{m0} - b1);
  const int32_t e2 = w(int64_t{w(int64_t{mul(w(int64_t{i2} - i6), 362)} + 128) >> 8} - b3);
  const int32_t e3 = w(int64_t{m0} + b1);
  const int32_t y3 = w(int64_t{e1} + e2), y4 = w(int64_t{e3} + b3), y5 = w(int64_t{e1} - e2), y6 = w(int64_t{e3} - b3);
  const int32_t y7 = w(int64_t{w(-int64_t{e0})} - (w(int64_t{w(int64_t{mul(b4, 473)} + mul(b6, 196))} + 128) >> 8));
  const int32_t o[8] = {w(int64_t{b7} + y4), w(int64_t{e4} + y3), w(int64_t{y5} - e0), w(int64_t{y6} - y7),
                        w(int64_t{y6} + y7), w(int64_t{e0} + y5), w(int64_t{y3} - e4), w(int64_t{y4} - b7)};
  for (int k = 0; k < 8; ++k) in[k * stride] = row ? (w(int64_t{o[k]} + 128) >> 8) : o[k];
}

void transform_steps(int32_t* block) {
  for (int c = 0; c < 8; ++c) transform_pass(block + c, 8, false);
  for (int r = 0; r < 8; ++r) transform_pass(block + 8 * r, 1, true);
}

uint8_t clamp_pixel(int32_t v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v); }

// The transform and the writing of whole blocks against the integer steps, on
// blocks as the decoder makes them (dequantised levels times the
// premultipliers, sparse or dense) and on values that wrap.
TEST(BlockReconstruction, TransformFollowsItsIntegerStepsOnRandomBlocks) {
  std::mt19937 rng(9);
  auto level = [&] { return static_cast<int32_t>(rng() % 4096) - 2048; };
  // Blocks coded only in their first row or only in their first column (the
  // transform's shortcuts), densely or sparsely, with dequantised values or
  // values that wrap; and blocks with one coefficient anywhere.
  auto sparse = [&](int i, int kind) -> int32_t {
    const bool in_row = i < 8, in_column = i % 8 == 0;
    const int32_t v = kind % 8 < 4 ? level() * kPremultiplier[i] : static_cast<int32_t>(rng());
    switch (kind % 4) {
      case 0: return in_row ? v : 0;
      case 1: return in_column ? v : 0;
      case 2: return in_row && rng() % 3 == 0 ? v : 0;
      default: return in_column && rng() % 3 == 0 ? v : 0;
    }
  };
  for (int trial = 0; trial < 8000; ++trial) {
    alignas(32) std::array<int32_t, 64> got{};
    std::array<int32_t, 64> want{};
    const int single = static_cast<int>(rng() % 64);
    for (int i = 0; i < 64; ++i) {
      switch (trial % 7) {
        case 0: got[i] = level(); break;
        case 1: got[i] = level() * kPremultiplier[i]; break;
        case 2: got[i] = rng() % 8 == 0 ? level() * kPremultiplier[i] : 0; break;
        case 3: got[i] = static_cast<int32_t>(rng()); break;
        case 4:
        case 5: got[i] = sparse(i, trial / 7 + trial % 7); break;
        default: got[i] = i == single ? level() * kPremultiplier[i] : 0; break;
      }
    }
    want = got;
    std::array<int32_t, 64> plain = got;
    idct(got.data());
    idct_plain(plain.data());
    transform_steps(want.data());
    ASSERT_EQ(got, want) << "trial " << trial;
    ASSERT_EQ(plain, want) << "trial " << trial;
  }
  for (int trial = 0; trial < 200; ++trial) {
    const bool intra = trial % 2 == 0;
    Planes p(16, 16, 0);
    for (uint8_t& v : p.y) v = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> before = p.y;
    std::array<int32_t, 64> block{};
    for (int i = 1; i < 64; ++i)
      if (rng() % 5 == 0) block[i] = (static_cast<int32_t>(rng() % 512) - 256) * kPremultiplier[i];
    block[0] = static_cast<int32_t>(rng() % 256) << 8;
    // Some blocks whose pixels lie far outside 0..255, and some that wrap.
    if (trial % 8 == 3)
      for (int i = 0; i < 64; i += 9) block[i] = (static_cast<int32_t>(rng() % 4096) - 2048) * 2048;
    if (trial % 8 == 7)
      for (int32_t& v : block) v = static_cast<int32_t>(rng());
    std::array<int32_t, 64> pixels = block;
    transform_steps(pixels.data());
    p.put(block, 5, intra, 0, 0, 0);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        const int32_t v = pixels[8 * r + c];
        ASSERT_EQ(p.y[r * 16 + c], clamp_pixel(intra ? v : before[r * 16 + c] + v)) << trial;
      }
    EXPECT_TRUE(all_zero(block));
  }
  // DC-only blocks on random pictures: the definition's formula for every DC
  // the decoder can make and for any 32-bit value.
  for (int trial = 0; trial < 2000; ++trial) {
    const bool intra = trial % 2 == 0;
    Planes p(16, 16, 0);
    for (uint8_t& v : p.y) v = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> before = p.y;
    std::array<int32_t, 64> block{};
    block[0] = trial % 3 == 0 ? static_cast<int32_t>(rng()) : level() * 32 + static_cast<int32_t>(rng() % 3) - 1;
    const int32_t value = (block[0] + 128) >> 8;
    p.put(block, 1, intra, 0, 0, 0);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        ASSERT_EQ(p.y[r * 16 + c], clamp_pixel(intra ? value : before[r * 16 + c] + value)) << trial;
    EXPECT_TRUE(all_zero(block));
  }
}

// The block copies of motion compensation, a row at a time, against the plain
// sample loop: every interpolation, written and averaged, for luminance and
// chrominance blocks (and another size), over random samples with extremes.
TEST(VideoMotion, BlockPredictionGivesThePlainLoopsBytes) {
  std::mt19937 rng(21);
  constexpr std::size_t kStride = 48;
  std::vector<uint8_t> source(kStride * 40);
  for (int trial = 0; trial < 600; ++trial) {
    for (uint8_t& b : source) b = trial % 5 == 0 ? static_cast<uint8_t>(rng() % 2 * 255) : static_cast<uint8_t>(rng());
    const int sizes[] = {16, 8, 4};
    const int size = sizes[trial % 3];
    const int mode = (trial / 3) % 4;
    const bool average = (trial / 12) % 2 == 1;
    const std::size_t offset = (rng() % 8) * kStride + rng() % 16;
    std::vector<uint8_t> fast(kStride * 24), plain;
    for (uint8_t& b : fast) b = static_cast<uint8_t>(rng());
    plain = fast;
    const std::size_t at = 3 * kStride + 5;
    predict_block(source.data() + offset, fast.data() + at, kStride, size, mode, average);
    predict_block_plain(source.data() + offset, plain.data() + at, kStride, size, mode, average);
    ASSERT_EQ(fast, plain) << "size " << size << ", mode " << mode << ", average " << average;
  }
}

// Writes a video elementary stream bit by bit, most significant bit first.
struct BitWriter : movie_test::PsWriter::Bits {
  void bits(const char* s) {
    for (; *s; ++s) put(static_cast<uint64_t>(*s - '0'), 1);
  }
  void start_code(uint8_t code) {
    used = 8;
    out.insert(out.end(), {0, 0, 1, code});
  }
  void motion(int code) {
    static const char* kCodes[] = {"1", "01", "001", "0001", "000011", "0000101", "0000100", "0000011"};
    bits(kCodes[std::abs(code)]);
    if (code != 0) put(code < 0 ? 1 : 0, 1);
  }
  // A coefficient in the escape form: 6 bits of run, then the level in 8 bits,
  // or in 16 for levels beyond +-127.
  void escape(int run, int level) {
    bits("000001");
    put(static_cast<uint64_t>(run), 6);
    if (level >= -127 && level <= 127) {
      put(static_cast<uint64_t>(level & 0xFF), 8);
    } else if (level > 0) {
      put(0, 8);
      put(static_cast<uint64_t>(level), 8);
    } else {
      put(0x80, 8);
      put(static_cast<uint64_t>(level + 256), 8);
    }
  }
  void picture(int temporal_reference, int type) {
    start_code(0x00);
    put(static_cast<uint64_t>(temporal_reference), 10);
    put(static_cast<uint64_t>(type), 3);
    put(0xFFFF, 16);
    for (int direction = 1; direction < type; ++direction) {
      put(0, 1);  // half-pel vectors
      put(1, 3);  // f-code 1
    }
  }
  void slice(int quantizer) {
    start_code(0x01);
    put(static_cast<uint64_t>(quantizer), 5);
    put(0, 1);
  }
};

constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct Coefficient {
  int run, level;
};

// The decoding rules for a 32 x 32 picture (2 x 2 macroblocks), applied to
// what the stream says rather than to its bits.
struct PictureModel {
  static constexpr int kColumns = 2, kRows = 2;
  std::array<uint8_t, 64> intra_matrix{}, non_intra_matrix{};
  int quantizer = 1;
  std::array<int, 3> dc{128, 128, 128};

  static Frame black() { return Frame::make(32, 32, 32, 32, 16, 16); }

  static int dequantise(int level, bool intra, int quantizer, int m) {
    const int l2 = intra ? 2 * level : level >= 0 ? 2 * level + 1 : 2 * level - 1;
    const int p = l2 * quantizer * m;
    int q = p >> 4;
    if ((q & 1) == 0) q = q <= 0 ? q + 1 : q - 1;
    return std::clamp(q, -2048, 2047);
  }

  void block(Frame& f, int b, int row, int column, bool intra, int dc_diff, const std::vector<Coefficient>& coefs) {
    std::array<int32_t, 64> coef{};
    int n = 0;
    const int plane_index = b < 4 ? 0 : b - 3;
    if (intra) {
      dc[plane_index] += dc_diff;
      coef[0] = dc[plane_index] << 8;
      n = 1;
    }
    for (Coefficient c : coefs) {
      n += c.run;
      const int z = kZigzag[n++];
      coef[z] =
          dequantise(c.level, intra, quantizer, intra ? intra_matrix[z] : non_intra_matrix[z]) * kPremultiplier[z];
    }
    Plane& plane = b < 4 ? f.y : b == 4 ? f.cb : f.cr;
    const int s = static_cast<int>(plane.width);
    const int first =
        b < 4 ? 16 * (row * s + column) + (b >= 2 ? 8 * s : 0) + (b & 1 ? 8 : 0) : 8 * row * s + 8 * column;
    if (n == 1) {
      const int d = (coef[0] + 128) >> 8;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          uint8_t& px = plane.data[first + y * s + x];
          px = clamp_pixel(intra ? d : px + d);
        }
      return;
    }
    transform_steps(coef.data());
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        uint8_t& px = plane.data[first + y * s + x];
        px = clamp_pixel(intra ? coef[8 * y + x] : px + coef[8 * y + x]);
      }
  }

  // The block copy with half-pel interpolation and its bounds.
  static void copy(const Plane& src, Plane& dst, int row, int column, int h, int v, int size, bool average) {
    const int dw = kColumns * size;
    const int hp = h >> 1, vp = v >> 1, odd_h = h & 1, odd_v = v & 1;
    const int si = (row * size + vp) * dw + column * size + hp, di = (row * dw + column) * size;
    const int last = std::max(0, dw * ((kRows - 1) * size + 1) - size);
    if (si < 0 || di < 0 || si > last || di > last) return;
    if (si + (size + odd_v - 1) * dw + (size + odd_h - 1) >= static_cast<int>(src.data.size())) return;
    if (di + (size - 1) * (dw + 1) >= static_cast<int>(dst.data.size())) return;
    auto at = [&](int k) { return static_cast<int>(src.data.at(static_cast<std::size_t>(k))); };
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const int k = si + y * dw + x;
        int p = at(k);
        if (odd_h && odd_v)
          p = (p + at(k + 1) + at(k + dw) + at(k + dw + 1) + 2) >> 2;
        else if (odd_h)
          p = (p + at(k + 1) + 1) >> 1;
        else if (odd_v)
          p = (p + at(k + dw) + 1) >> 1;
        uint8_t& d = dst.data[di + y * dw + x];
        d = static_cast<uint8_t>(average ? (d + p + 1) >> 1 : p);
      }
  }

  static void predict(Frame& dst, const Frame& src, int row, int column, int h, int v, bool average) {
    copy(src.y, dst.y, row, column, h, v, 16, average);
    copy(src.cr, dst.cr, row, column, h / 2, v / 2, 8, average);
    copy(src.cb, dst.cb, row, column, h / 2, v / 2, 8, average);
  }
};

// An I, a P and a B picture written bit by bit (loaded quantiser matrices,
// escaped coefficients of every level width, DC sizes 0 to 8, half-pel
// vectors, skipped macroblocks in P and B pictures, interpolated and backward
// prediction) decode to exactly what the rules give, in display order I, B, P.
TEST(VideoPictures, WrittenBitByBitTheyDecodeToWhatTheRulesGive) {
  static const char* kDcLuma[9] = {"100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110"};
  static const char* kDcChroma[9] = {"00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110"};
  PictureModel m;
  for (int i = 0; i < 64; ++i) {
    m.intra_matrix[kZigzag[i]] = static_cast<uint8_t>(1 + (i * 7) % 60);
    m.non_intra_matrix[kZigzag[i]] = static_cast<uint8_t>(2 + (i * 5) % 40);
  }
  BitWriter w;
  w.start_code(0xB3);
  w.put(32, 12);
  w.put(32, 12);
  w.put(1, 4);  // aspect ratio
  w.put(4, 4);  // 29.97 pictures per second
  w.put(0x3FFFF, 18);
  w.put(1, 1);
  w.put(20, 10);
  w.put(0, 1);
  w.put(1, 1);
  for (int i = 0; i < 64; ++i) w.put(m.intra_matrix[kZigzag[i]], 8);
  w.put(1, 1);
  for (int i = 0; i < 64; ++i) w.put(m.non_intra_matrix[kZigzag[i]], 8);

  // The I picture: four intra macroblocks in one slice, the third with its
  // own quantiser.
  Frame intra = PictureModel::black();
  std::mt19937 rng(11);
  w.picture(0, 1);
  w.slice(3);
  m.quantizer = 3;
  for (int mb = 0; mb < 4; ++mb) {
    w.bits("1");
    if (mb == 2) {
      w.bits("01");
      w.put(7, 5);
      m.quantizer = 7;
    } else {
      w.bits("1");
    }
    for (int b = 0; b < 6; ++b) {
      const int size = static_cast<int>(rng() % 9);
      const int v = size ? static_cast<int>(rng() % (1u << size)) : 0;
      const int diff = size == 0 ? 0 : (v >> (size - 1)) & 1 ? v : (-1 << size) | (v + 1);
      w.bits(b < 4 ? kDcLuma[size] : kDcChroma[size]);
      if (size) w.put(static_cast<uint64_t>(v), size);
      std::vector<Coefficient> coefs;
      const int levels[] = {1, -1, 5, -9, 127, -127, 200, -200, 255, -255, 128, -128};
      int n = 1;
      for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
        const int run = static_cast<int>(rng() % 8);
        if (n + run >= 64) break;
        coefs.push_back({run, levels[rng() % 12]});
        n += run + 1;
        w.escape(coefs.back().run, coefs.back().level);
      }
      w.bits("10");  // end of block
      m.block(intra, b, mb / 2, mb % 2, true, diff, coefs);
    }
  }

  // The P picture: a forward vector of (3, 1) half-pels, two skipped
  // macroblocks, then one coded without motion whose first coefficient is
  // the short code for run 0, level -1.
  w.picture(2, 2);
  w.slice(2);
  w.bits("1");
  w.bits("001");
  w.motion(3);
  w.motion(1);
  w.bits("010");   // increment 3
  w.bits("01");    // coded, no motion
  w.bits("1010");  // block 0 only
  w.bits("11");
  w.escape(2, 9);
  w.bits("10");
  Frame forward = PictureModel::black();
  PictureModel::predict(forward, intra, 0, 0, 3, 1, false);
  PictureModel::predict(forward, intra, 0, 1, 0, 0, false);
  PictureModel::predict(forward, intra, 1, 0, 0, 0, false);
  PictureModel::predict(forward, intra, 1, 1, 0, 0, false);
  m.quantizer = 2;
  m.block(forward, 0, 1, 1, false, 0, {{0, -1}, {2, 9}});

  // The B picture: interpolated with (1, 3) forward and (-1, 2) backward, two
  // skipped macroblocks that keep both, then backward only with (-2, -2). The
  // vectors that reach below the planes (the third macroblock's) copy nothing.
  w.picture(1, 3);
  w.slice(4);
  w.bits("1");
  w.bits("10");
  w.motion(1);
  w.motion(3);
  w.motion(-1);
  w.motion(2);
  w.bits("010");
  w.bits("010");
  w.motion(-1);
  w.motion(-4);
  Frame between = PictureModel::black();
  for (int mb = 0; mb < 3; ++mb) {
    PictureModel::predict(between, intra, mb / 2, mb % 2, 1, 3, false);
    PictureModel::predict(between, forward, mb / 2, mb % 2, -1, 2, true);
  }
  PictureModel::predict(between, forward, 1, 1, -2, -2, false);

  // Fed as the packet buffer is: a ring whose source has ended.
  struct EndedSource : Loader {
    void load(BitBuffer& b) override { b.signal_end(); }
  } source;
  BitBuffer buffer = BitBuffer::ring();
  buffer.write(w.out);
  buffer.signal_end();
  VideoDecoder decoder;
  ASSERT_TRUE(decoder.decode_sequence_header(buffer, &source));
  EXPECT_EQ(decoder.framerate(), 29.97);
  struct Shown {
    const char* name;
    const Frame& expected;
  };
  const Shown order[] = {{"I", intra}, {"B", between}, {"P", forward}};
  for (int i = 0; i < 3; ++i) {
    const Frame* f = decoder.decode(buffer, &source);
    ASSERT_NE(f, nullptr) << order[i].name;
    EXPECT_DOUBLE_EQ(f->time, i / 29.97) << order[i].name;
    EXPECT_EQ(f->y.data, order[i].expected.y.data) << order[i].name;
    EXPECT_EQ(f->cb.data, order[i].expected.cb.data) << order[i].name;
    EXPECT_EQ(f->cr.data, order[i].expected.cr.data) << order[i].name;
  }
  EXPECT_EQ(decoder.decode(buffer, &source), nullptr);
}

}  // namespace

}  // namespace video_units_test
