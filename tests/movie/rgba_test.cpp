// Picture to RGBA conversion: both paths on flat colours, the choice of path,
// bounds of the destination, and a decoded picture against ffmpeg's conversion.
#include <gtest/gtest.h>

#include <array>

#include "ffmpeg_fixture.h"
#include "movie/mpeg1/decoder.h"
#include "movie/mpeg1/rgba.h"

namespace rgba_test {

namespace {

using movie::mpeg1::Frame;
using movie::mpeg1::frame_to_rgba;

Frame flat(uint32_t w, uint32_t h, uint8_t y, uint8_t cb = 128, uint8_t cr = 128) {
  const uint32_t lw = (w + 15) / 16 * 16, lh = (h + 15) / 16 * 16;
  Frame f = Frame::make(w, h, lw, lh, lw / 2, lh / 2);
  std::fill(f.y.data.begin(), f.y.data.end(), y);
  std::fill(f.cb.data.begin(), f.cb.data.end(), cb);
  std::fill(f.cr.data.begin(), f.cr.data.end(), cr);
  return f;
}

std::array<uint8_t, 4> pixel(const Frame& f, uint32_t w, uint32_t h, uint32_t x = 0, uint32_t y = 0) {
  std::vector<uint8_t> out(std::size_t{w} * h * 4, 7);
  frame_to_rgba(f, w, h, out);
  const uint8_t* p = out.data() + (std::size_t{y} * w + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(Rgba, GreyLevelsOnBothPaths) {
  struct Row {
    uint8_t y;
    std::array<uint8_t, 4> exact, resampled;
  };
  const Row rows[] = {
      {16, {0, 0, 0, 255}, {1, 0, 1, 255}},
      {128, {130, 130, 130, 255}, {131, 130, 131, 255}},
      {235, {254, 254, 254, 255}, {255, 254, 255, 255}},
  };
  for (const Row& r : rows) {
    const Frame f = flat(320, 240, r.y);
    EXPECT_EQ(pixel(f, 320, 240), r.exact) << "Y " << int(r.y);
    EXPECT_EQ(pixel(f, 321, 240), r.resampled) << "Y " << int(r.y);
    // An odd-sized picture at its own size also resamples.
    EXPECT_EQ(pixel(flat(321, 240, r.y), 321, 240), r.resampled) << "Y " << int(r.y);
  }
}

// The exact-size path against its integer formula over extreme samples.
TEST(Rgba, ExactPathOverExtremeSamples) {
  auto clamp = [](int32_t v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v); };
  for (int y : {0, 16, 128, 235, 255})
    for (int cb : {0, 64, 128, 200, 255})
      for (int cr : {0, 64, 128, 200, 255}) {
        const int32_t b = cb - 128, r = cr - 128;
        const int32_t yy = (y * 76309 - 1220944) >> 16;
        const std::array<uint8_t, 4> want = {clamp(yy + ((r * 104597) >> 16)),
                                             clamp(yy - ((b * 25674 + r * 53278) >> 16)),
                                             clamp(yy + ((b * 132201) >> 16)), 255};
        ASSERT_EQ(pixel(flat(16, 16, static_cast<uint8_t>(y), static_cast<uint8_t>(cb), static_cast<uint8_t>(cr)), 16,
                        16, 5, 3),
                  want)
            << y << " " << cb << " " << cr;
      }
}

TEST(Rgba, OnePixelSamplesTheCentre) {
  Frame f = flat(32, 32, 16);
  // Only the four luma samples around the centre are bright.
  for (int y = 15; y <= 16; ++y)
    for (int x = 15; x <= 16; ++x) f.y.data[y * f.y.width + x] = 235;
  EXPECT_EQ(pixel(f, 1, 1), (std::array<uint8_t, 4>{255, 254, 255, 255}));
}

TEST(Rgba, TooSmallDestinationIsLeftUntouched) {
  const Frame f = flat(16, 16, 128);
  std::vector<uint8_t> out(16 * 16 * 4 - 1, 7);
  frame_to_rgba(f, 16, 16, out);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 7; }));
  frame_to_rgba(f, 0, 16, out);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 7; }));
}

TEST(Rgba, DecodedPictureAgainstFfmpegConversion) {
  using namespace movie_test;
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto path =
      make_stream("rgba.mpg", "-f lavfi -i testsrc2=size=160x120:rate=25 -t 0.04 -c:v mpeg1video -q:v 2 -f mpeg");
  const auto bytes = read_bytes(path);
  ASSERT_FALSE(bytes.empty());
  std::filesystem::path ref_path = path;
  ref_path += ".rgba";
  run(fmt::format("ffmpeg -hide_banner -y -i '{}' -frames:v 1 -f rawvideo -pix_fmt rgba '{}'", path.string(),
                  ref_path.string()));
  const auto ref = read_bytes(ref_path);
  ASSERT_EQ(ref.size(), 160u * 120 * 4);
  movie::mpeg1::Decoder d(movie::mpeg1::BitBuffer::over_memory(bytes));
  ASSERT_TRUE(d.has_headers());
  auto f = d.decode_video();
  ASSERT_TRUE(f);
  std::vector<uint8_t> ours(160 * 120 * 4);
  frame_to_rgba(*f, 160, 120, ours);
  const double q = psnr(ours.data(), ref.data(), ours.size());
  std::printf("[ rgba ] %.2f dB against ffmpeg's conversion\n", q);
  EXPECT_GE(q, 40.0);
}

}  // namespace

}  // namespace rgba_test
