// JPEG frames of more than 8 bits a sample and lossless frames: every sample
// becomes its high byte, checked against the samples the writer stored and
// against ffmpeg's decode of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <thread>

#include "formats/cg/cg.h"
#include "formats/cg/jpeg.h"
#include "testing/command.h"
#include "testing/jpeg_writers.h"
#include "testing/temp_dir.h"

namespace deep_jpeg_test {

namespace {

using testing_support::ByteVec;
using testing_support::deep_plane;
using testing_support::DeepJpeg;
using Plane = std::vector<uint16_t>;

// A sample of `precision` bits scaled to 16 bits, then its high byte.
int high_byte(int v, int precision) { return (v << (16 - precision)) >> 8; }

std::vector<Plane> deep_planes(int32_t w, int32_t h, int precision, int count) {
  std::vector<Plane> out;
  for (int i = 0; i < count; ++i) out.push_back(deep_plane(w, h, precision, static_cast<uint32_t>(i + 1)));
  return out;
}

// A plane ramping from `from` to `to` across the diagonal, without noise or
// jumps: chroma that subsampling keeps within a step.
Plane ramp(int32_t w, int32_t h, int from, int to) {
  Plane p(static_cast<std::size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      p[static_cast<std::size_t>(y) * w + x] = static_cast<uint16_t>(from + (to - from) * (x + y) / (w + h - 2));
  return p;
}

// The largest difference between the R, G and B bytes of `rgba` and `rgb`.
int worst_rgb(const ByteVec& rgba, const std::vector<int>& rgb) {
  int worst = 0;
  for (std::size_t i = 0; i < rgb.size(); ++i) worst = std::max(worst, std::abs(rgba[i / 3 * 4 + i % 3] - rgb[i]));
  return worst;
}

// ffmpeg's decode of a file as 16-bit RGB, reduced to high bytes; empty when
// ffmpeg is missing or refuses.
std::vector<int> ffmpeg_rgb(const ByteVec& file) {
  testing_support::TempDir dir;
  auto in = dir.write("in.jpg", file);
  auto out = dir.path() / "out.rgb48";
  auto r = testing_support::run_command("ffmpeg -v error -y -i '" + in.string() + "' -f rawvideo -pix_fmt rgb48le '" +
                                        out.string() + "' 2>&1");
  if (!r.ok()) return {};
  ByteVec raw = testing_support::read_file(out);
  std::vector<int> rgb(raw.size() / 2);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = raw[2 * i + 1];
  return rgb;
}

bool have_ffmpeg() { return testing_support::run_command("ffmpeg -version >/dev/null 2>&1").ok(); }

// The RGB a full-range YCbCr sample of `precision` bits stands for, as high bytes.
std::array<int, 3> ycc_high_bytes(double y, double cb, double cr, int precision) {
  const double centre = 1 << (precision - 1), top = (1 << precision) - 1;
  const double rgb[3] = {y + 1.402 * (cr - centre), y - 0.34414 * (cb - centre) - 0.71414 * (cr - centre),
                         y + 1.772 * (cb - centre)};
  std::array<int, 3> out;
  for (int c = 0; c < 3; ++c) out[c] = high_byte(static_cast<int>(std::clamp(std::round(rgb[c]), 0.0, top)), precision);
  return out;
}

}  // namespace

TEST(DeepJpeg, LosslessFramesGiveTheHighByteOfEverySample) {
  struct Row {
    const char* name;
    int precision;
    int planes;
    bool rgb;
    bool jfif;
  };
  const Row rows[] = {
      {"16-bit grey", 16, 1, false, false},
      {"12-bit grey", 12, 1, false, false},
      {"10-bit grey", 10, 1, false, false},
      {"8-bit grey, which the system's libjpeg refuses as lossless", 8, 1, false, false},
      {"6-bit grey: samples of fewer bits sit in the high bits as well", 6, 1, false, false},
      {"16-bit RGB", 16, 3, true, false},
      {"12-bit RGB", 12, 3, true, false},
      {"15-bit RGB", 15, 3, true, false},
      // libavcodec calls these RGB; the markers, read as libjpeg reads them, say YCbCr.
      {"components 1, 2, 3 without a marker are YCbCr", 16, 3, false, false},
      {"a JFIF marker says YCbCr", 12, 3, false, true},
  };
  const int32_t w = 21, h = 11;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DeepJpeg img{w, h, row.precision, deep_planes(w, h, row.precision, row.planes), row.rgb};
    img.jfif = row.jfif;
    ByteVec file = testing_support::lossless_jpeg(img);
    auto out = cg::decode(file);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->cg_type, cg::CgType::Jpeg);
    EXPECT_EQ(std::tuple(out->width, out->height, out->bpp, out->row_bytes, out->has_alpha),
              std::tuple(w, h, 24, w * 3, false));
    const bool ycc = row.planes == 3 && !row.rgb;
    std::vector<int> want(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < want.size() / 3; ++i) {
      const auto& p = img.planes;
      if (ycc) {
        auto rgb = ycc_high_bytes(p[0][i], p[1][i], p[2][i], row.precision);
        std::copy(rgb.begin(), rgb.end(), want.begin() + static_cast<std::ptrdiff_t>(i * 3));
      } else {
        for (int c = 0; c < 3; ++c) want[i * 3 + c] = high_byte(p[c % row.planes][i], row.precision);
      }
    }
    // Exact, but for YCbCr's fixed-point arithmetic against the double here.
    EXPECT_LE(worst_rgb(*out->pixels, want), ycc ? 1 : 0);
    for (std::size_t i = 3; i < out->pixels->size(); i += 4) ASSERT_EQ((*out->pixels)[i], 255) << i;
    // The AJP decoder's entry gives the same pixels without alpha.
    auto rgb = cg::decode_jpeg_rgb(file).value();
    ASSERT_EQ(rgb.rgb.size(), want.size());
    EXPECT_EQ(worst_rgb(*out->pixels, std::vector<int>(rgb.rgb.begin(), rgb.rgb.end())), 0);
    auto m = cg::read_metadata(file).value();
    EXPECT_EQ(std::tuple(m.width, m.height, m.bpp, m.row_bytes, m.has_alpha), std::tuple(w, h, 24, w * 3, false));
  }
  // A 16-bit grey sample 0x1234 is the pixel (0x12, 0x12, 0x12, 255).
  auto one = cg::decode(testing_support::lossless_jpeg({2, 1, 16, {Plane{0x1234, 0xFFFF}}})).value();
  EXPECT_EQ(*one.pixels, (ByteVec{0x12, 0x12, 0x12, 255, 0xFF, 0xFF, 0xFF, 255}));
}

TEST(DeepJpeg, TwelveBitFramesMatchTheirSamplesAndFfmpeg) {
  struct Row {
    const char* name;
    int planes;
    bool rgb;
    int luma_h, luma_v;
    int tolerance;         // against the samples written
    int ffmpeg_tolerance;  // against ffmpeg's RGB; -1: not compared
  };
  // Subsampled chroma is averaged by the writer and interpolated back by the
  // decoder: a step or two on the ramps, three at the edges. ffmpeg's own
  // RGB of a subsampled 12-bit frame strays from its RGB of the same picture
  // at 4:4:4 by up to 8 on these ramps, and ffmpeg 5.1 hands a 12-bit RGB
  // frame's planes on in the file's order under a format that names them
  // G, B, R, so that its RGB of that frame comes out turned: in both, the
  // samples written are the reference.
  const Row rows[] = {
      {"grey", 1, false, 1, 1, 1, 1},         {"YCbCr 4:4:4", 3, false, 1, 1, 1, 2},
      {"YCbCr 4:2:2", 3, false, 2, 1, 2, -1}, {"YCbCr 4:2:0", 3, false, 2, 2, 3, -1},
      {"RGB", 3, true, 1, 1, 1, -1},
  };
  const int32_t w = 27, h = 19;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DeepJpeg img{w, h, 12, {deep_plane(w, h, 12, 1)}, row.rgb, false, row.luma_h, row.luma_v};
    if (row.planes == 3) {
      img.planes.push_back(ramp(w, h, 1200, 2900));
      img.planes.push_back(ramp(w, h, 2600, 1500));
    }
    ByteVec file = testing_support::extended_jpeg(img);
    auto out = cg::decode(file);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(std::tuple(out->width, out->height, out->row_bytes, out->has_alpha), std::tuple(w, h, w * 3, false));
    std::vector<int> want(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < want.size() / 3; ++i) {
      const auto& p = img.planes;
      if (row.planes == 1) {
        want[i * 3] = want[i * 3 + 1] = want[i * 3 + 2] = high_byte(p[0][i], 12);
      } else if (row.rgb) {
        for (int c = 0; c < 3; ++c) want[i * 3 + c] = high_byte(p[c][i], 12);
      } else {
        auto rgb = ycc_high_bytes(p[0][i], p[1][i], p[2][i], 12);
        std::copy(rgb.begin(), rgb.end(), want.begin() + static_cast<std::ptrdiff_t>(i * 3));
      }
    }
    EXPECT_LE(worst_rgb(*out->pixels, want), row.tolerance);
    if (row.ffmpeg_tolerance < 0 || !have_ffmpeg()) continue;
    std::vector<int> ref = ffmpeg_rgb(file);
    ASSERT_EQ(ref.size(), want.size());
    EXPECT_LE(worst_rgb(*out->pixels, ref), row.ffmpeg_tolerance);
  }
}

TEST(DeepJpeg, TwelveBitColourMatchesLibjpegAtEightBits) {
  // One smooth picture written at 8 and at 12 bits a sample: libjpeg's decode
  // of the first and ours of the second differ by the rounding of the 8-bit
  // samples and of libjpeg's colour conversion alone, subsampled or not, so
  // that the chroma is interpolated as libjpeg's fancy upsampling does it.
  const int32_t w = 61, h = 37;
  auto planes = [&](int precision) {
    const double top = (1 << precision) - 1;
    std::vector<Plane> out(3, Plane(static_cast<std::size_t>(w) * h));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        out[0][i] = static_cast<uint16_t>(std::lround(top * (x + y) / (w + h - 2)));
        out[1][i] = static_cast<uint16_t>(std::lround(top * (0.5 + 0.4 * std::sin(x * 0.2) * std::cos(y * 0.15))));
        out[2][i] = static_cast<uint16_t>(std::lround(top * (0.5 - 0.35 * std::cos(x * 0.11 + y * 0.07))));
      }
    return out;
  };
  const std::pair<int, int> samplings[] = {{1, 1}, {2, 1}, {2, 2}};
  for (auto [luma_h, luma_v] : samplings) {
    SCOPED_TRACE(testing::Message() << luma_h << "x" << luma_v);
    auto eight = cg::decode(testing_support::extended_jpeg({w, h, 8, planes(8), false, false, luma_h, luma_v}));
    auto twelve = cg::decode(testing_support::extended_jpeg({w, h, 12, planes(12), false, false, luma_h, luma_v}));
    ASSERT_TRUE(eight && twelve);
    std::vector<int> reference;
    for (std::size_t i = 0; i < eight->pixels->size(); ++i)
      if (i % 4 != 3) reference.push_back((*eight->pixels)[i]);
    EXPECT_LE(worst_rgb(*twelve->pixels, reference), 4);
  }
}

TEST(DeepJpeg, LosslessFilesFfmpegWritesMatchItsDecode) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // ffmpeg's lossless encoder writes 8-bit YCbCr frames, which the system's
  // libjpeg refuses. Its RGB frames use a colour transform of its own at 9
  // bits, refused as the 9-bit frames above are.
  struct Row {
    const char* pix_fmt;
    bool decodes;
  };
  const Row rows[] = {{"yuvj444p", true}, {"bgr24", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pix_fmt);
    testing_support::TempDir dir;
    const auto file = dir.path() / "made.jpg";
    auto made = testing_support::run_command(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=46x30 -frames:v 1 -c:v ljpeg "
        "-strict -1 -pix_fmt " +
        std::string(row.pix_fmt) + " '" + file.string() + "' 2>&1");
    ASSERT_TRUE(made.ok()) << made.out;
    const ByteVec bytes = testing_support::read_file(file);
    auto out = cg::decode(bytes);
    if (!row.decodes) {
      ASSERT_FALSE(out);
      EXPECT_STREQ(out.error().context, "JPEG");
      continue;
    }
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(std::tuple(out->width, out->height), std::tuple(46, 30));
    testing_support::TempDir rgb_dir;
    const auto rgb_file = rgb_dir.path() / "out.rgb";
    ASSERT_TRUE(testing_support::run_command("ffmpeg -v error -y -i '" + file.string() +
                                             "' -f rawvideo -pix_fmt rgb24 '" + rgb_file.string() + "' 2>&1")
                    .ok());
    const ByteVec ref = testing_support::read_file(rgb_file);
    ASSERT_EQ(ref.size(), std::size_t{46} * 30 * 3);
    EXPECT_LE(worst_rgb(*out->pixels, std::vector<int>(ref.begin(), ref.end())), 1);
  }
}

TEST(DeepJpeg, FourComponentsAreCmykOrYcckMultipliedByK) {
  struct Row {
    const char* name;
    bool lossless;
    bool ycck;
    uint16_t samples[4];
    uint8_t rgb[3];
  };
  // Flat planes: a DCT keeps a constant block exactly.
  const Row rows[] = {
      {"CMYK", false, false, {4095, 0, 2048, 4095}, {255, 0, 128}},
      {"CMYK, K at half", false, false, {4095, 0, 2048, 2048}, {128, 0, 64}},
      {"CMYK, K zero", false, false, {1000, 3000, 2000, 0}, {0, 0, 0}},
      {"lossless CMYK", true, false, {4095, 0, 2048, 2048}, {128, 0, 64}},
      {"YCCK, mid grey", false, true, {2048, 2048, 2048, 4095}, {127, 127, 127}},
      {"YCCK, white Y is no ink", false, true, {4095, 2048, 2048, 4095}, {0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int32_t w = 9, h = 9;
    DeepJpeg img{w, h, 12, {}};
    img.ycck = row.ycck;
    for (uint16_t s : row.samples) img.planes.push_back(Plane(w * h, s));
    ByteVec file = row.lossless ? testing_support::lossless_jpeg(img) : testing_support::extended_jpeg(img);
    auto out = cg::decode(file);
    ASSERT_TRUE(out) << out.error().message();
    for (std::size_t i = 0; i < out->pixels->size(); i += 4)
      ASSERT_EQ(ByteVec(out->pixels->begin() + i, out->pixels->begin() + i + 4),
                (ByteVec{row.rgb[0], row.rgb[1], row.rgb[2], 255}))
          << "pixel " << i / 4;
  }
}

TEST(DeepJpeg, BrokenFramesAreErrorValues) {
  const int32_t w = 20, h = 13;
  const ByteVec lossless = testing_support::lossless_jpeg({w, h, 16, deep_planes(w, h, 16, 1)});
  const ByteVec twelve = testing_support::extended_jpeg({w, h, 12, deep_planes(w, h, 12, 3), false, false, 2, 2});
  auto frame_header = [](const ByteVec& file) {
    for (std::size_t i = 2; i + 1 < file.size(); ++i)
      if (file[i] == 0xFF && (file[i + 1] == 0xC1 || file[i + 1] == 0xC3)) return i;
    return std::size_t{0};
  };

  // A frame header claiming 65535 x 1100 (past 64 Mpx) is refused before
  // anything is decoded; its header facts still read.
  ByteVec wide = lossless;
  const std::size_t sof = frame_header(wide);
  ASSERT_NE(sof, 0u);
  wide[sof + 5] = 1100 >> 8;
  wide[sof + 6] = 1100 & 0xFF;
  wide[sof + 7] = 0xFF;
  wide[sof + 8] = 0xFF;
  auto r = cg::decode(wide);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Invalid format (JPEG): image size 65535x1100 exceeds the limit of 67108864 pixels");
  auto m = cg::read_metadata(wide).value();
  EXPECT_EQ(std::tuple(m.width, m.height), std::tuple(65535, 1100));

  // Every cut, and every byte of the coded data turned over, gives a picture
  // of the header's size or a JPEG error: never a crash or a hang.
  for (const ByteVec* good : {&lossless, &twelve}) {
    auto outcome = [](const ByteVec& bytes, std::size_t at) {
      auto d = cg::decode_jpeg(bytes);
      if (d)
        EXPECT_EQ(d->pixels->size(), std::size_t{w} * h * 4) << at;
      else
        EXPECT_STREQ(d.error().context, "JPEG") << at;
    };
    for (std::size_t n = 0; n < good->size(); ++n) outcome(ByteVec(good->begin(), good->begin() + n), n);
    for (std::size_t i = frame_header(*good); i < good->size(); i += 3) {
      ByteVec bad = *good;
      bad[i] ^= 0xFF;
      outcome(bad, i);
    }
  }

  // Bytes between markers are passed over on the way to the frame header, as
  // libjpeg passes them over; a frame header without pixels is libjpeg's
  // fault to name at any depth.
  ByteVec padded = lossless;
  padded.insert(padded.begin() + 2, {0x00, 0x12, 0xFF, 0xFF});
  auto p = cg::decode(padded);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(*p->pixels, *cg::decode(lossless).value().pixels);
  ByteVec empty = twelve;
  empty[frame_header(empty) + 5] = empty[frame_header(empty) + 6] = 0;
  for (auto e : {cg::decode(empty).error(), cg::read_metadata(empty).error()})
    EXPECT_EQ(e.message(), "Invalid format (JPEG): Empty JPEG image (DNL not supported)");

  // libavcodec reads nine-bit lossless colour as its own colour transform: the
  // frame is refused rather than shown in wrong colours.
  auto nine = cg::decode(testing_support::lossless_jpeg({w, h, 9, deep_planes(w, h, 9, 3), true}));
  ASSERT_FALSE(nine);
  EXPECT_EQ(nine.error().message(), "Invalid format (JPEG): unsupported JPEG sample depth");

  // libavcodec has no arithmetic decoding: a 12-bit frame that says it is
  // arithmetic-coded is its error.
  ByteVec arithmetic = twelve;
  arithmetic[frame_header(arithmetic) + 1] = 0xC9;
  auto a = cg::decode(arithmetic);
  ASSERT_FALSE(a);
  EXPECT_STREQ(a.error().context, "JPEG");
}

// A scan whose coded data has fewer bits than its frame has blocks (samples,
// for a lossless frame) cannot fill the frame: it is refused before either
// decoder sizes its memory by the frame, at 12 bits and at 8 alike. One byte
// more than that bound goes to the decoder, which gives a picture or its own
// error. A complete frame is far above the bound.
TEST(DeepJpeg, ScansTooShortForTheirFrameAreRefusedFirst) {
  const std::string refused = "Invalid format (JPEG): JPEG scan data cannot fill its frame";
  // The headers of a cut progressive file of three components are 141 bytes.
  constexpr std::size_t kHeaders = 141;
  struct Row {
    const char* name;
    int32_t side;
    int precision;
    std::size_t file_size;
    bool refused;
  };
  const Row rows[] = {
      {"315 bytes declaring 8192 x 8192 at 12 bits", 8192, 12, 315, true},
      {"the same at 8 bits, through libjpeg", 8192, 8, 315, true},
      {"no coded data at all", 16, 12, kHeaders, true},
      // 64 x 64 in three components is 192 blocks: 24 bytes.
      {"one byte short of a bit a block", 64, 12, kHeaders + 23, true},
      {"a bit a block", 64, 12, kHeaders + 24, false},
      {"a bit a block at 8 bits", 64, 8, kHeaders + 24, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ByteVec file = testing_support::cut_progressive_jpeg(row.side, row.side, row.precision, 3, row.file_size);
    ASSERT_EQ(file.size(), row.file_size);
    auto out = cg::decode(file);
    auto rgb = cg::decode_jpeg_rgb(file);
    if (row.refused) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().message(), refused);
      ASSERT_FALSE(rgb);
      EXPECT_EQ(rgb.error().message(), refused);
    } else {
      // The decoder's own outcome: a picture of the header's size or its error.
      if (out) {
        EXPECT_EQ(out->pixels->size(), std::size_t(row.side) * row.side * 4);
      } else {
        EXPECT_NE(out.error().message(), refused);
      }
      if (!rgb) {
        EXPECT_NE(rgb.error().message(), refused);
      }
    }
    // The header's facts read without decoding.
    auto m = cg::read_metadata(file);
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(std::tuple(m->width, m->height), std::tuple(row.side, row.side));
  }

  // A lossless frame takes a bit a sample: 20 x 13 in one component is 260
  // bits, 33 bytes. Its coded data cut to 32 bytes is refused; a cut above
  // that is the decoder's.
  const ByteVec lossless = testing_support::lossless_jpeg({20, 13, 16, deep_planes(20, 13, 16, 1)});
  std::size_t sos = 0;
  for (std::size_t i = 2; i + 1 < lossless.size(); ++i)
    if (lossless[i] == 0xFF && lossless[i + 1] == 0xDA) sos = i;
  ASSERT_NE(sos, 0u);
  const std::size_t data = sos + 2 + (std::size_t{lossless[sos + 2]} << 8 | lossless[sos + 3]);
  auto short_cut = cg::decode(ByteVec(lossless.begin(), lossless.begin() + data + 32));
  ASSERT_FALSE(short_cut);
  EXPECT_EQ(short_cut.error().message(), refused);
  auto long_cut = cg::decode(ByteVec(lossless.begin(), lossless.begin() + data + 33));
  if (!long_cut) {
    EXPECT_NE(long_cut.error().message(), refused);
  }
}

// Decoders on several threads at once (the loaders do so) each get the
// picture a lone decode gets; the deep decoder keeps nothing between calls.
TEST(DeepJpeg, ConcurrentDecodesAgree) {
  const int32_t w = 33, h = 17;
  const ByteVec files[] = {
      testing_support::lossless_jpeg({w, h, 16, deep_planes(w, h, 16, 1)}),
      testing_support::extended_jpeg({w, h, 12, deep_planes(w, h, 12, 3), false, false, 2, 2}),
      testing_support::lossless_jpeg({w, h, 12, deep_planes(w, h, 12, 4)}),
  };
  std::vector<ByteVec> want;
  for (const ByteVec& f : files) want.push_back(*cg::decode(f).value().pixels);
  constexpr int kThreads = 4;
  std::array<int, kThreads> wrong{};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round)
        for (std::size_t i = 0; i < std::size(files); ++i) {
          auto got = cg::decode(files[(i + t) % std::size(files)]);
          if (!got || *got->pixels != want[(i + t) % std::size(files)]) ++wrong[t];
        }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, (std::array<int, kThreads>{}));
}

}  // namespace deep_jpeg_test
