// Picture to RGBA conversion: both paths on flat colours, the choice of path,
// bounds of the destination, and a decoded picture against ffmpeg's conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "ffmpeg_fixture.h"
#include "movie/mpeg1/decoder.h"
#include "movie/mpeg1/rgba.h"

namespace rgba_test {

namespace {

using movie::mpeg1::Frame;
using movie::mpeg1::frame_to_rgba;

// Checks frame_to_rgba byte for byte against a plain rewriting of its arithmetic, against
// written-out bytes for flat pictures, and by PSNR against ffmpeg. Flat and random pictures start
// from one builder, which pads the planes to whole blocks of 16 and keeps chrominance at half size
// each way. The output size decides the arithmetic: an even-sized picture at its own size goes
// through integers, while another size, or an odd picture at its own size, is resampled in floats.
// Output buffers are filled with a marker where a test must see which bytes were written.
Frame flat(uint32_t w, uint32_t h, uint8_t y, uint8_t cb = 128, uint8_t cr = 128) {
  // Rounds up to a multiple of 16: a width of 30 gives (30 + 15) / 16 * 16 = 32, so a plane row
  // can be longer than the picture row.
  const uint32_t lw = (w + 15) / 16 * 16, lh = (h + 15) / 16 * 16;
  Frame f = Frame::make(w, h, lw, lh, lw / 2, lh / 2);
  std::fill(f.y.data.begin(), f.y.data.end(), y);
  std::fill(f.cb.data.begin(), f.cb.data.end(), cb);
  std::fill(f.cr.data.begin(), f.cr.data.end(), cr);
  return f;
}

// Converts the whole picture and returns one pixel of it, which must lie inside w x h. The buffer
// starts as 7s, so a conversion that wrote nothing gives an alpha of 7 and cannot pass for an
// opaque pixel.
std::array<uint8_t, 4> pixel(const Frame& f, uint32_t w, uint32_t h, uint32_t x = 0, uint32_t y = 0) {
  std::vector<uint8_t> out(std::size_t{w} * h * 4, 7);
  frame_to_rgba(f, w, h, out);
  const uint8_t* p = out.data() + (std::size_t{y} * w + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Both paths as their formulas read: the exact-size path in integers, one
// chrominance pair for each 2 x 2 pixels; the resampling path bilinear in
// single precision with its clamps, in the order the additions are written.
std::vector<uint8_t> by_the_formulas(const Frame& f, uint32_t ow, uint32_t oh) {
  auto clamp8 = [](int32_t v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v); };
  // W and H are the picture, the others the padded planes. Rows must be stepped by the plane
  // widths: a picture 30 wide has luma rows of 32.
  const uint32_t W = f.width, H = f.height, Yw = f.y.width, Yh = f.y.height, Cw = f.cb.width, Ch = f.cb.height;
  std::vector<uint8_t> out(std::size_t{ow} * oh * 4, 0);
  // Both sides must be even because a chrominance pair covers two rows and two columns; 31 x 16 at
  // its own size falls through to the resampling.
  if (ow == W && oh == H && W % 2 == 0 && H % 2 == 0) {
    for (uint32_t r = 0; r < H / 2; ++r)
      for (uint32_t c = 0; c < W / 2; ++c) {
        const int32_t cb = f.cb.data[r * Cw + c] - 128, cr = f.cr.data[r * Cw + c] - 128;
        // Factors scaled by 65536, so 104597 stands for about 1.596. The shift rounds down for
        // negatives too: cr = -1 gives -2. Green is shifted once, after its two products are
        // added; shifting them apart could change the last bit.
        const int32_t dr = (cr * 104597) >> 16, dg = (cb * 25674 + cr * 53278) >> 16, db = (cb * 132201) >> 16;
        for (uint32_t k = 0; k < 4; ++k) {
          const uint32_t row = 2 * r + k / 2, col = 2 * c + k % 2;
          // 1220944 is 16 * 76309, so luma 16 lands on 0. Luma 128 gives 112 * 76309 >> 16 = 130.
          const int32_t y = (f.y.data[row * Yw + col] * 76309 - 1220944) >> 16;
          uint8_t* o = &out[4 * col + row * ow * 4];
          o[0] = clamp8(y + dr);
          o[1] = clamp8(y - dg);
          o[2] = clamp8(y + db);
          o[3] = 255;
        }
      }
    return out;
  }
  auto clampf = [](float v, float lo, float hi) { return std::min(std::max(v, lo), hi); };
  // Expects px and py already clamped to 0 and the last column or row, since x0 and y0 are not
  // checked here. At the last column x1 equals x0, so the sample blends with itself instead of
  // reading past the row.
  auto sample = [](const movie::mpeg1::Plane& p, float px, float py) {
    const int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
    const int x1 = std::min<int>(x0 + 1, static_cast<int>(p.width) - 1);
    const int y1 = std::min<int>(y0 + 1, static_cast<int>(p.height) - 1);
    const float fx = px - static_cast<float>(x0), fy = py - static_cast<float>(y0);
    auto s = [&](int a, int b) { return static_cast<float>(p.data[static_cast<std::size_t>(b) * p.width + a]); };
    // Across first, then down. Float rounding depends on this order, and the comparison is of
    // exact bytes.
    const float top = s(x0, y0) + (s(x1, y0) - s(x0, y0)) * fx;
    const float bottom = s(x0, y1) + (s(x1, y1) - s(x0, y1)) * fx;
    return top + (bottom - top) * fy;
  };
  auto byte = [&](float x) {
    // Adding 0.5 before the truncating cast rounds to nearest. An input of 1.0 reaches 255.5,
    // which the outer clamp brings back to 255.
    return static_cast<uint8_t>(clampf(clampf(x, 0.0f, 1.0f) * 255.0f + 0.5f, 0.0f, 255.0f));
  };
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  for (uint32_t j = 0; j < oh; ++j)
    for (uint32_t i = 0; i < ow; ++i) {
      // Takes the centre of the output pixel: with ow = 1 the only u is 0.5, the middle of the
      // picture.
      const float u = (static_cast<float>(i) + 0.5f) / static_cast<float>(ow);
      const float v = (static_cast<float>(j) + 0.5f) / static_cast<float>(oh);
      const float ly = sample(f.y, clampf(u * fw - 0.5f, 0.0f, static_cast<float>(Yw) - 1),
                              clampf(v * fh - 0.5f, 0.0f, static_cast<float>(Yh) - 1));
      // Halves the luma position before stepping back to sample centres. At unchanged size column
      // 0 gives 0.5 * 0.5 - 0.5 = -0.25, clamped to 0, and column 1 gives 0.25.
      const float cx = clampf(u * fw * 0.5f - 0.5f, 0.0f, static_cast<float>(Cw) - 1);
      const float cy = clampf(v * fh * 0.5f - 0.5f, 0.0f, static_cast<float>(Ch) - 1);
      // Luma is scaled here without taking 16 off; the constants ending the three sums below carry
      // that offset together with the chrominance centre.
      const float yn = (ly / 255.0f) * 1.16438f;
      const float cb = sample(f.cb, cx, cy) / 255.0f;
      const float cr = sample(f.cr, cx, cy) / 255.0f;
      uint8_t* o = &out[4 * i + j * ow * 4];
      o[0] = byte(cr * 1.59603f + yn - 0.87079f);
      o[1] = byte(yn + cb * (-0.39176f) + cr * (-0.81297f) + 0.52959f);
      o[2] = byte(cb * 2.01723f + yn - 1.08139f);
      o[3] = 255;
    }
  return out;
}

TEST(Rgba, BothPathsFollowTheirFormulasOnRandomPictures) {
  std::mt19937 rng(5);
  struct Size {
    uint32_t w, h, out_w, out_h;
  };
  // The first two take the integer path. The third is odd at its own size, and the rest enlarge,
  // shrink, reduce to one pixel, miss the exact size by a single row, or stretch one way only.
  const Size sizes[] = {{32, 16, 32, 16}, {30, 18, 30, 18}, {31, 16, 31, 16}, {32, 16, 64, 40},
                        {32, 16, 7, 3},   {100, 50, 1, 1},  {48, 48, 48, 47}, {16, 16, 321, 5}};
  for (const Size& s : sizes) {
    Frame f = flat(s.w, s.h, 0);
    // The padding gets random bytes as well, so a row stepped by the wrong width shows up as a
    // mismatch.
    for (auto* plane : {&f.y, &f.cb, &f.cr})
      for (uint8_t& b : plane->data) b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> want = by_the_formulas(f, s.out_w, s.out_h);
    // Eight spare bytes after the picture must keep their marker, which catches a write past the
    // end.
    std::vector<uint8_t> got(want.size() + 8, 0xAB);
    frame_to_rgba(f, s.out_w, s.out_h, got);
    for (std::size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(got[i], want[i]) << s.w << "x" << s.h << " at " << s.out_w << "x" << s.out_h << ", byte " << i;
    EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(want.size()), got.end(),
                            [](uint8_t b) { return b == 0xAB; }));
  }
}

// The exact-size path runs eight chrominance columns at a time with the rest
// one by one: pictures whose widths leave every remainder, with every
// luma sample against every chrominance pair, give the formula's bytes.
TEST(Rgba, ExactPathOverEverySampleTripleAndWidth) {
  // 256 x 256 chrominance pairs, each serving 2 x 2 luma samples; 64 pictures
  // shift the luma so that each pair meets all 256 luma values.
  Frame f = flat(512, 512, 0);
  for (uint32_t r = 0; r < 256; ++r)
    for (uint32_t c = 0; c < 256; ++c) {
      // Cb follows the column and Cr the row, so the 256 x 256 plane holds each pair of values
      // once.
      f.cb.data[r * f.cb.width + c] = static_cast<uint8_t>(c);
      f.cr.data[r * f.cr.width + c] = static_cast<uint8_t>(r);
    }
  std::vector<uint8_t> got(512 * 512 * 4);
  for (uint32_t shift = 0; shift < 64; ++shift) {
    for (uint32_t row = 0; row < 512; ++row)
      for (uint32_t col = 0; col < 512; ++col)
        f.y.data[row * f.y.width + col] =
            static_cast<uint8_t>(4 * shift + 2 * (row & 1) + (col & 1) + 7 * (row / 2) + 13 * (col / 2));
    frame_to_rgba(f, 512, 512, got);
    ASSERT_EQ(got, by_the_formulas(f, 512, 512)) << "shift " << shift;
  }
  std::mt19937 rng(9);
  // Even widths 2 to 50 are 1 to 25 chrominance columns: no full group of eight up to three, with
  // remainders 0 to 7.
  for (uint32_t w = 2; w <= 50; w += 2) {
    Frame g = flat(w, 6, 0);
    for (auto* plane : {&g.y, &g.cb, &g.cr})
      for (uint8_t& b : plane->data) b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> want = by_the_formulas(g, w, 6);
    // The 64 spare bytes are 16 pixels, the output of one whole group of eight chrominance columns
    // on a row.
    std::vector<uint8_t> out(want.size() + 64, 0xCD);
    frame_to_rgba(g, w, 6, out);
    ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin())) << "width " << w;
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(want.size()), out.end(),
                            [](uint8_t b) { return b == 0xCD; }))
        << "width " << w;
  }
}

TEST(Rgba, GreyLevelsOnBothPaths) {
  struct Row {
    uint8_t y;
    std::array<uint8_t, 4> exact, resampled;
  };
  // Exact 235 stops at 254 because 219 * 76309 = 16711671 is just under 255 * 65536. Resampled 16
  // gives red 1 because 16 / 255 * 1.16438 + 128 / 255 * 1.59603 - 0.87079 is about 0.0034, or
  // 0.87 of a level before rounding.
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
        // Pixel (5, 3) is the lower right one of its 2 x 2 block, so the second row and column of
        // a block are exercised.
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
  // The centre falls at 0.5 * 32 - 0.5 = 15.5 both ways, an even blend of samples 15 and 16. Being
  // half a sample off would mix in the dark surroundings.
  EXPECT_EQ(pixel(f, 1, 1), (std::array<uint8_t, 4>{255, 254, 255, 255}));
}

TEST(Rgba, TooSmallDestinationIsLeftUntouched) {
  const Frame f = flat(16, 16, 128);
  // One byte short of the 1024 needed: the conversion must write nothing at all, not stop partway.
  std::vector<uint8_t> out(16 * 16 * 4 - 1, 7);
  frame_to_rgba(f, 16, 16, out);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 7; }));
  // A zero width needs no bytes, so a check of the buffer size alone would let this call through.
  frame_to_rgba(f, 0, 16, out);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 7; }));
}

TEST(Rgba, DecodedPictureAgainstFfmpegConversion) {
  using namespace movie_test;
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // At 25 pictures a second, 0.04 seconds is a single picture.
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
  // A floor on quality, not equality, since two converters may round and spread chrominance
  // differently.
  EXPECT_GE(q, 40.0);
}

}  // namespace

}  // namespace rgba_test
