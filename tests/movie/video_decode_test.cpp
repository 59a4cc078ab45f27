// Pictures of ffmpeg-made MPEG-1 streams against ffmpeg's own decode.
#include <gtest/gtest.h>

#include "ffmpeg_fixture.h"
#include "movie/mpeg1/decoder.h"

namespace video_decode_test {

namespace {

using movie::mpeg1::BitBuffer;
using movie::mpeg1::Decoder;
using movie::mpeg1::Frame;
using namespace movie_test;

// Makes small streams with ffmpeg, decodes them with both Decoder and ffmpeg, and compares the
// pictures in output order. Each case carries the stream's arguments along with the size and rate
// the decoder must report. A picture scores the PSNR of its worst plane, and the worst picture of
// the stream must reach a floor that is higher when intra_only is set. Picture count and times are
// checked too, so a dropped or repeated picture cannot hide behind good quality.
struct VideoCase {
  const char* name;
  const char* args;  // ffmpeg arguments that make the stream
  int width, height;
  bool intra_only;
  double rate;  // the picture rate the sequence header gives
};

// Per-frame quality: the Y, Cb and Cr planes' PSNR against ffmpeg (cropped to the
// picture size), and the lowest of the three.
double frame_psnr(const Frame& f, const uint8_t* ref, int w, int h) {
  // Chrominance sizes round up: 99 x 75 has planes of 50 x 38.
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  double worst = 99.0;
  std::vector<uint8_t> ours(static_cast<std::size_t>(w) * h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) ours[r * w + c] = f.y.data[r * f.y.width + c];
  worst = std::min(worst, psnr(ours.data(), ref, ours.size()));
  const uint8_t* ref_c = ref + static_cast<std::size_t>(w) * h;
  for (const auto* plane : {&f.cb, &f.cr}) {
    std::vector<uint8_t> c(static_cast<std::size_t>(cw) * ch);
    for (int r = 0; r < ch; ++r)
      for (int k = 0; k < cw; ++k) c[r * cw + k] = plane->data[r * plane->width + k];
    worst = std::min(worst, psnr(c.data(), ref_c, c.size()));
    // The reference holds Y, then Cb, then Cr, so the pointer moves on by one cropped plane.
    ref_c += c.size();
  }
  return worst;
}

class VideoDecode : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoDecode, MatchesFfmpeg) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const VideoCase& c = GetParam();
  const auto path = make_stream(std::string(c.name) + ".mpg", c.args);
  const std::vector<uint8_t> bytes = read_bytes(path);
  ASSERT_FALSE(bytes.empty());
  const std::vector<uint8_t> ref = ffmpeg_yuv(path);
  // For 99 x 75 this is 7425 + 2 * 50 * 38 = 11225 bytes.
  const std::size_t frame_bytes = static_cast<std::size_t>(c.width) * c.height +
                                  2 * static_cast<std::size_t>((c.width + 1) / 2) * ((c.height + 1) / 2);
  ASSERT_GT(ref.size(), 0u);
  const std::size_t ref_frames = ref.size() / frame_bytes;

  Decoder d(BitBuffer::over_memory(bytes));
  ASSERT_TRUE(d.has_headers());
  ASSERT_EQ(d.video()->width(), c.width);
  ASSERT_EQ(d.video()->height(), c.height);
  // Compared exactly: the stream made at 30000/1001 must report 29.97.
  EXPECT_EQ(d.video()->framerate(), c.rate);
  std::size_t n = 0;
  double worst = 99.0, sum = 0;
  while (auto f = d.decode_video()) {
    // Has to stop the test before the comparison below, which would otherwise read past the
    // reference.
    ASSERT_LT(n, ref_frames) << "more pictures than ffmpeg gives";
    EXPECT_NEAR(f->time, n / d.video()->framerate(), 1e-9);
    const double q = frame_psnr(*f, ref.data() + n * frame_bytes, c.width, c.height);
    worst = std::min(worst, q);
    sum += q;
    ++n;
  }
  // Also catches a decoder that gives no pictures, since worst would then still be 99 and pass the
  // floor.
  EXPECT_EQ(n, ref_frames);
  EXPECT_TRUE(d.has_ended());
  std::printf("[ %s ] %zu pictures, worst %.2f dB, mean %.2f dB\n", c.name, n, worst, n ? sum / n : 0.0);
  // Pictures predicted from others carry small differences forward, so streams with them get the
  // lower floor.
  EXPECT_GE(worst, c.intra_only ? 45.0 : 35.0);
}

// The name of a case serves as both stream file name and test name suffix, so it must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Streams, VideoDecode,
    ::testing::Values(
        VideoCase{"intra", "-f lavfi -i testsrc2=size=176x144:rate=25 -t 1 -c:v mpeg1video -g 1 -q:v 3 -f mpeg", 176,
                  144, true, 25},
        VideoCase{"ipb", "-f lavfi -i testsrc2=size=176x144:rate=25 -t 2 -c:v mpeg1video -g 12 -bf 2 -b:v 400k -f mpeg",
                  176, 144, false, 25},
        // One macroblock per row: every slice, the last one too, holds a single
        // macroblock.
        VideoCase{"narrow", "-f lavfi -i testsrc2=size=16x64:rate=25 -t 0.5 -c:v mpeg1video -g 1 -q:v 2 -f mpeg", 16,
                  64, true, 25},
        // Pack headers of the ISO/IEC 13818-1 kind.
        VideoCase{"vob",
                  "-f lavfi -i testsrc2=size=128x96:rate=30000/1001 -t 1 -c:v mpeg1video -g 10 -bf 2 -b:v 300k -f vob",
                  128, 96, false, 29.97},
        VideoCase{"odd", "-f lavfi -i mandelbrot=size=99x75:rate=24 -t 1 -c:v mpeg1video -g 6 -bf 2 -q:v 4 -f mpeg", 99,
                  75, false, 24}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace video_decode_test
