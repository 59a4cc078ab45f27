// The pictures of the bundled sprite sample.
#include "testing/sample_sprites.h"

#include <algorithm>
#include <cmath>

#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/sound_writers.h"

namespace testing_support {

namespace {

// Colours change with position, so a shifted or flipped copy shows up. Over 160 x 120, red runs 20
// to 99, green 40 to 159 and blue 140 to 81, so no cast to a byte wraps. A larger sample size
// could break that.
std::vector<uint8_t> gradient() {
  std::vector<uint8_t> p(kSpriteSampleWidth * kSpriteSampleHeight * 4);
  for (int y = 0; y < kSpriteSampleHeight; ++y)
    for (int x = 0; x < kSpriteSampleWidth; ++x) {
      uint8_t* q = p.data() + (y * kSpriteSampleWidth + x) * 4;
      q[0] = static_cast<uint8_t>(20 + x / 2);
      q[1] = static_cast<uint8_t>(40 + y);
      q[2] = static_cast<uint8_t>(140 - y / 2);
      q[3] = 255;
    }
  return p;
}

// The centre is 15.5, midway between pixels 15 and 16, which keeps the disc symmetric. Alpha stays
// 255 up to about 14 pixels out, is 64 at distance 15.5 and reaches 0 at 16, which gives the soft
// edge.
std::vector<uint8_t> ball() {
  std::vector<uint8_t> p(32 * 32 * 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const float d = std::hypot(static_cast<float>(x) - 15.5f, static_cast<float>(y) - 15.5f);
      uint8_t* q = p.data() + (y * 32 + x) * 4;
      q[0] = 240;
      q[1] = static_cast<uint8_t>(std::clamp(200.0f - d * 8.0f, 0.0f, 255.0f));
      q[2] = 60;
      q[3] = static_cast<uint8_t>(std::clamp((16.0f - d) * 128.0f, 0.0f, 255.0f));
    }
  return p;
}

}  // namespace

std::vector<uint8_t> sprite_sample_chime() {
  // Multiplying before dividing keeps the count exact: 44100 * 400 / 1000 = 17640 frames, and the
  // product 17640000 still fits 32 bits.
  constexpr uint32_t frames = kSpriteSampleChimeRate * kSpriteSampleChimeMs / 1000;
  constexpr double kTwoPi = 6.283185307179586;
  std::vector<int32_t> samples(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kSpriteSampleChimeRate;
    // A 5 ms rise, then a fall to silence at the end, so that neither edge clicks.
    const double rise = std::min(1.0, t / 0.005);
    const double fall = 1.0 - static_cast<double>(i) / frames;
    const double v = 0.5 * rise * fall * std::sin(kTwoPi * kSpriteSampleChimeHz * t);
    // The factor 0.5 holds the peak near 16383, well inside the 16 bits that make_wav stores for
    // each sample.
    samples[i] = static_cast<int32_t>(std::lround(v * 32767.0));
  }
  return make_wav(kSpriteSampleChimeRate, 1, 16, samples);
}

std::vector<uint8_t> sprite_sample_sound_archive() { return write_afa({{bytes_of("chime"), sprite_sample_chime()}}); }

std::vector<uint8_t> sprite_sample_archive() {
  return write_afa({
      {bytes_of("bg"), qnt_file(kSpriteSampleWidth, kSpriteSampleHeight, gradient())},
      {bytes_of("ball"), qnt_file(32, 32, ball())},
  });
}

}  // namespace testing_support
