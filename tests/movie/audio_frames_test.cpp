// Layer II frame headers: what is passed over between frames, and which damaged
// or foreign headers cost only their own frame.
#include <gtest/gtest.h>

#include <functional>

#include "ffmpeg_fixture.h"
#include "movie/mpeg1/decoder.h"
#include "ps_writer.h"

namespace audio_frames_test {

namespace {

using movie::mpeg1::BitBuffer;
using movie::mpeg1::Decoder;
using namespace movie_test;

// 128 kbit/s at 48 kHz: every frame is 384 bytes, without padding.
constexpr std::size_t kFrameBytes = 384;

std::vector<std::vector<float>> decode_es(const std::vector<uint8_t>& es) {
  PsWriter w;
  w.pack_header();
  w.system_header(1, 0);
  w.elementary(0xC0, es, 1000);
  Decoder d(BitBuffer::over_memory(w.bytes));
  std::vector<std::vector<float>> frames;
  if (!d.has_headers()) return frames;
  while (auto s = d.decode_audio()) frames.push_back(std::move(s->interleaved));
  return frames;
}

TEST(AudioFrames, DamagedOrForeignHeadersCostTheirFrameOnly) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto es = read_bytes(make_stream(
      "frames.mp2", "-f lavfi -i sine=frequency=500:sample_rate=48000 -t 0.5 -c:a mp2 -b:a 128k -ac 2 -f mp2"));
  ASSERT_FALSE(es.empty());
  ASSERT_EQ(es.size() % kFrameBytes, 0u);
  const auto clean = decode_es(es);
  const std::size_t total = es.size() / kFrameBytes;
  ASSERT_EQ(clean.size(), total);

  struct Row {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
    std::size_t frames;
  };
  const std::size_t third = 3 * kFrameBytes;
  const Row rows[] = {
      {"zero bytes between frames",
       [&](std::vector<uint8_t>& b) { b.insert(b.begin() + static_cast<std::ptrdiff_t>(third), 7, 0x00); }, total},
      {"Layer I header", [&](std::vector<uint8_t>& b) { b[third + 1] = 0xFF; }, total - 1},
      {"free-format bit rate", [&](std::vector<uint8_t>& b) { b[third + 2] &= 0x0F; }, total - 1},
      {"forbidden bit rate", [&](std::vector<uint8_t>& b) { b[third + 2] |= 0xF0; }, total - 1},
      {"reserved sampling frequency", [&](std::vector<uint8_t>& b) { b[third + 2] |= 0x0C; }, total - 1},
      {"other sampling frequency", [&](std::vector<uint8_t>& b) { b[third + 2] = (b[third + 2] & 0xF3) | 0x08; },
       total - 1},
      {"single channel among stereo", [&](std::vector<uint8_t>& b) { b[third + 3] |= 0xC0; }, total - 1},
      {"lost sync", [&](std::vector<uint8_t>& b) { b[third] = 0x12; }, total - 1},
      {"cut in the last frame", [&](std::vector<uint8_t>& b) { b.resize(b.size() - 10); }, total - 1},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> b = es;
    r.edit(b);
    const auto frames = decode_es(b);
    EXPECT_EQ(frames.size(), r.frames) << r.what;
    // The frames before the damage are untouched. The frame after a skipped
    // one starts with the filter bank's memory of the frame before; from its
    // sixteenth block on it is the frame it would have been (up to the order
    // of the float sums, which follows the filter ring's position).
    for (std::size_t i = 0; i < 3 && i < frames.size(); ++i) EXPECT_EQ(frames[i], clean[i]) << r.what;
    if (r.frames == total - 1 && frames.size() > 4 && std::string(r.what) != "cut in the last frame") {
      for (std::size_t i = 16 * 32 * 2; i < frames[3].size(); ++i)
        ASSERT_NEAR(frames[3][i], clean[4][i], 1e-6) << r.what << " sample " << i;
    }
  }
}

// A movie whose sound is not Layer II does not open.
TEST(AudioFrames, OtherLayersAreNotMovies) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  std::vector<uint8_t> es = read_bytes(make_stream(
      "frames.mp2", "-f lavfi -i sine=frequency=500:sample_rate=48000 -t 0.5 -c:a mp2 -b:a 128k -ac 2 -f mp2"));
  ASSERT_FALSE(es.empty());
  for (std::size_t at = 0; at + 1 < es.size(); at += kFrameBytes) es[at + 1] = 0xFB;  // Layer III headers
  PsWriter w;
  w.pack_header();
  w.system_header(1, 0);
  w.elementary(0xC0, es, 1000);
  Decoder d(BitBuffer::over_memory(w.bytes));
  EXPECT_FALSE(d.has_headers());
}

TEST(AudioFrames, MonoGivesEqualSides) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto es = read_bytes(make_stream(
      "mono.mp2", "-f lavfi -i sine=frequency=700:sample_rate=32000 -t 0.3 -c:a mp2 -b:a 64k -ac 1 -f mp2"));
  const auto frames = decode_es(es);
  ASSERT_FALSE(frames.empty());
  for (const auto& f : frames) {
    ASSERT_EQ(f.size(), 2304u);
    for (std::size_t i = 0; i < f.size(); i += 2) ASSERT_EQ(f[i], f[i + 1]);
  }
}

}  // namespace

}  // namespace audio_frames_test
