// Layer II sound of ffmpeg-made streams against ffmpeg's own decode.
#include <gtest/gtest.h>

#include "ffmpeg_fixture.h"
#include "movie/mpeg1/decoder.h"

namespace audio_decode_test {

namespace {

using movie::mpeg1::BitBuffer;
using movie::mpeg1::Decoder;
using namespace movie_test;

// One stream to encode and decode. The name serves as both the file stem and the test's name
// suffix, so it must be unique and made of letters, digits or underscores.
struct AudioCase {
  const char* name;
  const char* args;
  int rate;
  bool mono;
};

class AudioDecode : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioDecode, MatchesFfmpeg) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const AudioCase& c = GetParam();
  const auto path = make_stream(std::string(c.name) + ".mpg", c.args);
  const std::vector<uint8_t> bytes = read_bytes(path);
  ASSERT_FALSE(bytes.empty());
  const std::vector<float> ref = ffmpeg_pcm(path, c.mono);
  ASSERT_FALSE(ref.empty());

  Decoder d(BitBuffer::over_memory(bytes));
  ASSERT_TRUE(d.has_headers());
  ASSERT_NE(d.audio(), nullptr);
  EXPECT_EQ(d.audio()->sample_rate(), c.rate);
  std::vector<float> ours;
  int frames = 0;
  while (auto s = d.decode_audio()) {
    // Times come from the count of samples before the frame: at 44100 Hz the second frame starts
    // at 1152 / 44100, about 0.0261 s.
    EXPECT_DOUBLE_EQ(s->time, 1152.0 * frames / c.rate);
    ASSERT_EQ(s->count, 1152);
    ours.insert(ours.end(), s->interleaved.begin(), s->interleaved.end());
    ++frames;
  }
  // This has to stop the test on a mismatch, because snr below walks both buffers by the length of
  // ours. Mono output holds two values a sample as well, so its reference must too.
  ASSERT_EQ(ours.size(), ref.size());
  if (c.mono) {
    for (std::size_t i = 0; i < ours.size(); i += 2) ASSERT_EQ(ours[i], ours[i + 1]) << "sample " << i / 2;
  }
  const double q = snr(ref.data(), ours.data(), ours.size());
  std::printf("[ %s ] %d frames, SNR %.2f dB\n", c.name, frames, q);
  // 90 dB leaves an error power of a billionth of the signal's, which allows for float rounding
  // but not for a wrongly decoded band.
  EXPECT_GE(q, 90.0);
}

// A tone sweep with noise, so that every subband and many allocations are used.
#define SOURCE(rate, ch) \
  "-f lavfi -i \"aevalsrc=0.4*sin(2*PI*(200+3000*t)*t)+0.1*random(0)|0.3*sin(2*PI*440*t):s=" #rate ":d=2\" -ac " #ch
// SOURCE turns its arguments into text and joins them with the encoder options that follow. The
// two 64k stereo cases leave 32 kbit/s a channel, where Layer II uses smaller allocation tables.
INSTANTIATE_TEST_SUITE_P(
    Streams, AudioDecode,
    ::testing::Values(AudioCase{"stereo44", SOURCE(44100, 2) " -c:a mp2 -b:a 192k -f mpeg", 44100, false},
                      AudioCase{"stereo48", SOURCE(48000, 2) " -c:a mp2 -b:a 256k -f mpeg", 48000, false},
                      AudioCase{"stereo32", SOURCE(32000, 2) " -c:a mp2 -b:a 128k -f mpeg", 32000, false},
                      AudioCase{"mono44", SOURCE(44100, 1) " -c:a mp2 -b:a 96k -f mpeg", 44100, true},
                      AudioCase{"low48", SOURCE(48000, 2) " -c:a mp2 -b:a 64k -f mpeg", 48000, false},
                      AudioCase{"low32", SOURCE(32000, 2) " -c:a mp2 -b:a 64k -f mpeg", 32000, false},
                      AudioCase{"joint44", SOURCE(44100, 2) " -c:a libtwolame -mode joint_stereo -b:a 128k -f mpeg",
                                44100, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace audio_decode_test
