// The Layer II kernels in vector lanes against their plain loops, to the bit:
// the matrixing, the windowed sums and the requantisation without a divide.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "movie/mpeg1/synthesis.h"

namespace synthesis_test {

namespace {

using movie::mpeg1::matrix_subbands;
using movie::mpeg1::matrix_subbands_narrow;
using movie::mpeg1::requantize;
using movie::mpeg1::requantize_reciprocal;
using movie::mpeg1::window_block;

// Whole-number samples as the decoder gives them, with runs of silent
// subbands, the largest magnitudes and sign changes.
std::vector<float> subband_samples(std::mt19937& rng, int kind) {
  std::vector<float> s(32, 0.0f);
  std::uniform_int_distribution<int32_t> wide(-(1 << 25), 1 << 25);
  std::uniform_int_distribution<int32_t> narrow(-3, 3);
  for (int k = 0; k < 32; ++k) {
    // Callers pass a running trial number, so the five patterns come up in turn.
    switch (kind % 5) {
      // Floats above 2^24 cannot hold every whole number, so the cast may round; the result is
      // still whole.
      case 0: s[k] = static_cast<float>(wide(rng)); break;
      case 1: s[k] = static_cast<float>(narrow(rng)); break;
      // Only the lowest eight subbands sound, leaving an unbroken silent run of 24.
      case 2: s[k] = k < 8 ? static_cast<float>(wide(rng)) : 0.0f; break;
      // About one subband in four is non-zero, so silence falls at scattered places.
      case 3: s[k] = (rng() & 3) != 0 ? 0.0f : static_cast<float>(wide(rng)); break;
      default: s[k] = (k & 1) ? static_cast<float>(1 << 25) : -static_cast<float>(1 << 25); break;
    }
  }
  return s;
}

TEST(LayerTwoKernels, MatrixingGivesThePlainSumsBits) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 400; ++trial) {
    const std::vector<float> s = subband_samples(rng, trial);
    float got[64], narrow[64];
    matrix_subbands(s.data(), got);
    matrix_subbands_narrow(s.data(), narrow);
    for (int i = 0; i < 64; ++i) {
      float want = 0.0f;
      for (int k = 0; k < 32; ++k)
        want += static_cast<float>(std::cos((16 + i) * (2 * k + 1) * std::numbers::pi / 64.0)) * s[k];
      // Comparing bit patterns also tells -0 from +0, which a float comparison would take as
      // equal.
      ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(want))
          << "trial " << trial << ", output " << i << ": " << got[i] << " against " << want;
      ASSERT_EQ(std::bit_cast<uint32_t>(narrow[i]), std::bit_cast<uint32_t>(want))
          << "narrow lanes, trial " << trial << ", output " << i;
    }
  }
}

TEST(LayerTwoKernels, WindowedSumsGiveThePlainLoopsBits) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<float> value(-40000.0f, 40000.0f);
  std::vector<float> d(1024), v(1024);
  for (int trial = 0; trial < 64; ++trial) {
    for (float& x : d) x = value(rng);
    // One trial in eight uses an all-zero v, where negative d values make products of -0; the
    // plain sum, starting at +0, stays +0.
    for (float& x : v) x = trial % 8 == 0 ? 0.0f : value(rng);
    // Sixteen positions in steps of 64, from 0 to 960, each met four times in 64 trials.
    const uint32_t v_pos = static_cast<uint32_t>(trial % 16) * 64;
    float got[32];
    window_block(d.data(), v.data(), v_pos, got);
    // v_pos = 64 gives p = 480 and q = 32; v_pos = 128 gives p = 448 and q = 0. With these
    // positions q is only 0 or 32, and the highest index into either array is 1023, the last
    // element.
    const uint32_t p = 512 - v_pos / 2, q = (v_pos / 2) % 64;
    float want[32] = {};
    for (int t = 0; t < 8; ++t) {
      // For each t this half is added before the one below. Adding all first halves and then all
      // second halves could round differently.
      for (int j = 0; j < 32; ++j) want[j] += d[p + 64 * t + j] * v[q + 128 * t + j];
      for (int j = 0; j < 32; ++j) want[j] += d[p + 32 + 64 * t + j] * v[96 - q + 128 * t + j];
    }
    for (int j = 0; j < 32; ++j)
      ASSERT_EQ(std::bit_cast<uint32_t>(got[j]), std::bit_cast<uint32_t>(want[j]))
          << "v_pos " << v_pos << ", output " << j;
  }
}

TEST(LayerTwoKernels, RequantisationWithoutDivideMatchesTheDivision) {
  auto divided = [](int32_t code, int64_t levels, int64_t factor) {
    // Centres the codes on zero: with 3 levels, codes 0, 1 and 2 become -2, 0 and 2 times the
    // factor. The product can pass 32 bits, hence the 64-bit type.
    const int64_t num = (2 * static_cast<int64_t>(code) - (levels - 1)) * factor;
    // Integer division drops the fraction toward zero, so half the divisor is added away from zero
    // first and results stay symmetric. Code 2 of 3 with factor 33554432 gives 22369621, and code
    // 0 gives -22369621.
    return static_cast<int32_t>((num >= 0 ? num + levels / 2 : num - levels / 2) / levels);
  };
  const uint32_t all_levels[] = {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
  // Every scale factor the decoder forms (index 0..62, and 0 for index 63).
  std::vector<int64_t> factors = {0};
  const int64_t base[3] = {33554432, 26632170, 21137968};
  // Every third step halves the base, adding half a unit before the shift to round. For s = 4 this
  // is (26632170 + 1) >> 1 = 13316085; for s below 3 nothing is added.
  for (int s = 0; s < 63; ++s) factors.push_back((base[s % 3] + ((int64_t{1} << (s / 3)) >> 1)) >> (s / 3));
  std::mt19937 rng(13);
  for (uint32_t levels : all_levels) {
    const uint64_t reciprocal = requantize_reciprocal(levels);
    std::uniform_int_distribution<int32_t> any_code(0, static_cast<int32_t>(levels) - 1);
    for (int64_t factor : factors) {
      // Both ends, the middle and random codes.
      std::vector<int32_t> codes = {0,
                                    1,
                                    static_cast<int32_t>(levels / 2),
                                    static_cast<int32_t>(levels / 2) + 1,
                                    static_cast<int32_t>(levels) - 2,
                                    static_cast<int32_t>(levels) - 1};
      for (int i = 0; i < 32; ++i) codes.push_back(any_code(rng));
      for (int32_t code : codes)
        ASSERT_EQ(requantize(code, levels, reciprocal, factor), divided(code, levels, factor))
            << "code " << code << " of " << levels << " levels, factor " << factor;
    }
  }
}

}  // namespace

}  // namespace synthesis_test
