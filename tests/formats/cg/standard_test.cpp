// PNG, JPEG, WebP, BMP and TGA, cross-checked against ImageMagick's convert on
// the same files, and the engine's PNG, WebP and BMP writers read back by it.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstring>

#include "formats/cg/bmp.h"
#include "formats/cg/cg.h"
#include "formats/cg/jpeg.h"
#include "formats/cg/png.h"
#include "formats/cg/tga.h"
#include "formats/cg/webp.h"
#include "testing/cg_writers.h"

namespace standard_test {

namespace {

using testing_support::ByteVec;

std::string msg(const core::CoreResult<cg::CgImage>& r) { return r ? "ok" : r.error().message(); }

class Standard : public testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::convert_available()) GTEST_SKIP() << "ImageMagick convert is not installed";
  }
};

ByteVec opaque(ByteVec rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

// ---------------------------------------------------------------- PNG

// A PNG built chunk by chunk, so that colour types, depths and tRNS are exact.
void chunk(ByteVec& out, const char* type, const ByteVec& data) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(data.size() >> (8 * i)));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, out.data() + start, static_cast<uInt>(data.size() + 4));
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
}

ByteVec png_file(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour, const ByteVec& raw_rows,
                 const std::optional<ByteVec>& trns = std::nullopt, const std::optional<ByteVec>& plte = std::nullopt) {
  ByteVec out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  ByteVec ihdr(13, 0);
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = static_cast<uint8_t>(w >> (24 - 8 * i));
    ihdr[4 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
  }
  ihdr[8] = depth;
  ihdr[9] = colour;
  chunk(out, "IHDR", ihdr);
  if (plte) chunk(out, "PLTE", *plte);
  if (trns) chunk(out, "tRNS", *trns);
  uLongf n = compressBound(raw_rows.size());
  ByteVec z(n);
  compress2(z.data(), &n, raw_rows.data(), raw_rows.size(), 6);
  z.resize(n);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

TEST_F(Standard, PngColourTypesMatchConvert) {
  struct Case {
    const char* name;
    ByteVec file;
    bool has_alpha;
  };
  std::vector<Case> cases = {
      // Rows start with filter byte 0.
      {"grey 8 with tRNS", png_file(3, 1, 8, 0, {0, 10, 20, 30}, ByteVec{0, 20}), true},
      {"grey 2-bit", png_file(4, 1, 2, 0, {0, 0b00011011}), false},
      {"grey+alpha", png_file(2, 1, 8, 4, {0, 50, 60, 70, 80}), true},
      // convert scales 16-bit samples where the engine keeps the high byte: checked below instead.
      {"RGB 16-bit", png_file(1, 2, 16, 2, {0, 0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x01, 0, 0, 0, 0, 0, 0x80, 0x7F}), false},
      {"palette 4-bit with tRNS",
       png_file(3, 1, 4, 3, {0, 0x01, 0x20}, ByteVec{128}, ByteVec{1, 2, 3, 4, 5, 6, 7, 8, 9}), true},
      {"RGBA from convert", testing_support::convert_from_rgba(7, 5, testing_support::rgba_pattern(7, 5, 1), "png"),
       true},
      {"RGB from convert",
       testing_support::convert_from_rgba(7, 5, testing_support::rgba_pattern(7, 5, 2), "png", "-alpha off"), false},
      {"interlaced from convert",
       testing_support::convert_from_rgba(9, 9, testing_support::rgba_pattern(9, 9, 3), "png", "-interlace PNG"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    auto img = cg::decode(c.file);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->cg_type, cg::CgType::Png);
    EXPECT_EQ(img->has_alpha, c.has_alpha);
    EXPECT_EQ(std::tuple(img->bpp, img->row_bytes), std::tuple(24, 3));
    if (std::string_view(c.name) != "RGB 16-bit") {
      EXPECT_EQ(*img->pixels, testing_support::convert_to_rgba(c.file, "png"));
    }
    auto m = cg::read_metadata(c.file).value();
    EXPECT_EQ(std::tuple(m.width, m.height, m.has_alpha), std::tuple(img->width, img->height, c.has_alpha));
  }
  // The two exact readings the format asks for: tRNS grey 20 is transparent,
  // 16-bit samples keep their high byte.
  auto grey = cg::decode(cases[0].file).value();
  EXPECT_EQ(*grey.pixels, (ByteVec{10, 10, 10, 255, 20, 20, 20, 0, 30, 30, 30, 255}));
  auto deep = cg::decode(cases[3].file).value();
  EXPECT_EQ(*deep.pixels, (ByteVec{0x12, 0xAB, 0xFF, 255, 0, 0, 0x80, 255}));
}

TEST_F(Standard, PngLimitsAndErrors) {
  // Width and height near 2^31 at 16-bit RGBA: the output size overflows 64 bits.
  ByteVec huge = png_file(0x7FFFFFFF, 0x7FFFFFFF, 16, 6, {});
  EXPECT_EQ(msg(cg::decode_png(huge)), "Invalid format (PNG): PNG output buffer size overflow");
  auto wide = cg::decode_png(png_file(8193, 8193, 8, 0, {}));
  ASSERT_FALSE(wide);
  EXPECT_STREQ(wide.error().context, "PNG");
  EXPECT_NE(wide.error().message().find("8193x8193"), std::string::npos);
  EXPECT_EQ(msg(cg::decode_png(ByteVec{0x89, 'P', 'N'})),
            "Invalid magic: expected \"PNG\", got [137, 80, 78]");
  ByteVec rows;
  ByteVec px = testing_support::rgba_pattern(4, 4, 1);
  for (int y = 0; y < 4; ++y) {
    rows.push_back(0);
    rows.insert(rows.end(), px.begin() + y * 16, px.begin() + y * 16 + 16);
  }
  ByteVec good = png_file(4, 4, 8, 6, rows);
  // A cut inside the header or the image data fails with libpng's text; once
  // every row is read (only the stream trailer or IEND cut) the picture stands.
  auto full = cg::decode_png(good).value();
  std::size_t failures = 0;
  for (std::size_t n = 8; n < good.size(); ++n) {
    auto r = cg::decode_png(ByteVec(good.begin(), good.begin() + n));
    if (r) {
      EXPECT_EQ(*r->pixels, *full.pixels) << n;
      EXPECT_GE(n, good.size() - 24) << n;
    } else {
      EXPECT_STREQ(r.error().context, "PNG");
      ++failures;
    }
  }
  EXPECT_GE(failures, good.size() - 8 - 24);
}

TEST_F(Standard, PngWriter) {
  for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {64, 17}}) {
    ByteVec px = testing_support::rgba_pattern(w, h, 11);
    ByteVec file = cg::encode_png(testing_support::cg_image(w, h, px)).value();
    EXPECT_EQ(testing_support::convert_to_rgba(file, "png"), px);
    EXPECT_EQ(*cg::decode(file)->pixels, px);
    // IHDR: depth 8, colour type 6; then exactly one IDAT and IEND.
    EXPECT_EQ(file[24], 8);
    EXPECT_EQ(file[25], 6);
    std::vector<std::string> chunks;
    for (std::size_t pos = 8; pos + 8 <= file.size();) {
      uint32_t len = (file[pos] << 24) | (file[pos + 1] << 16) | (file[pos + 2] << 8) | file[pos + 3];
      chunks.emplace_back(file.begin() + pos + 4, file.begin() + pos + 8);
      pos += 12 + len;
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  }
  cg::CgImage bad = testing_support::cg_image(1, 1, ByteVec(4));
  bad.width = 0;
  EXPECT_EQ(cg::encode_png(bad).error().message(), "Invalid format (PNG): invalid CG dimensions 0x1");
}

// ---------------------------------------------------------------- JPEG

TEST_F(Standard, JpegMatchesConvertWithinRounding) {
  struct Case {
    const char* name;
    std::string options;
  };
  for (const Case& c : {Case{"colour", "-quality 90"}, Case{"grey", "-colorspace Gray"},
                        Case{"4:2:0", "-sampling-factor 2x2"}, Case{"progressive", "-interlace JPEG"}}) {
    SCOPED_TRACE(c.name);
    ByteVec src = opaque(testing_support::rgba_pattern(13, 7, 4));
    ByteVec file = testing_support::convert_from_rgba(13, 7, src, "jpg", c.options);
    ASSERT_FALSE(file.empty());
    auto img = cg::decode(file);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->cg_type, cg::CgType::Jpeg);
    EXPECT_EQ(std::tuple(img->bpp, img->row_bytes, img->has_alpha), std::tuple(24, 39, false));
    ByteVec ref = testing_support::convert_to_rgba(file, "jpg");
    ASSERT_EQ(ref.size(), img->pixels->size());
    int worst = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::abs(ref[i] - (*img->pixels)[i]));
    EXPECT_LE(worst, 2);
    auto m = cg::read_metadata(file).value();
    EXPECT_EQ(std::tuple(m.width, m.height, m.row_bytes), std::tuple(13, 7, 39));
  }
  ByteVec cmyk = testing_support::convert_from_rgba(4, 4, opaque(testing_support::rgba_pattern(4, 4, 5)), "jpg",
                                                    "-colorspace CMYK");
  auto c = cg::decode(cmyk);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->pixels->size(), 64u);
}

// A uniform CMYK JPEG written with libjpeg: one flat colour survives the DCT
// within a step or two, so the conversion rule shows.
ByteVec cmyk_jpeg(const uint8_t cmyk[4]) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = 16;
  c.image_height = 16;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  uint8_t row[16 * 4];
  for (int i = 0; i < 16; ++i) std::memcpy(row + i * 4, cmyk, 4);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row;
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  ByteVec out(mem, mem + size);
  std::free(mem);
  return out;
}

TEST_F(Standard, JpegCmykIsMultipliedByK) {
  struct Case {
    uint8_t cmyk[4];
    uint8_t rgb[3];
  };
  for (const Case& c : {Case{{255, 0, 128, 255}, {255, 0, 128}}, Case{{255, 0, 128, 128}, {128, 0, 64}},
                        Case{{10, 200, 90, 0}, {0, 0, 0}}}) {
    auto img = cg::decode(cmyk_jpeg(c.cmyk));
    ASSERT_TRUE(img) << img.error().message();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR((*img->pixels)[k], c.rgb[k], 2) << int(c.cmyk[3]) << " channel " << k;
    EXPECT_EQ((*img->pixels)[3], 255);
  }
}

TEST_F(Standard, JpegErrorsNeverEndTheProcess) {
  EXPECT_EQ(msg(cg::decode_jpeg(ByteVec{0xFF, 0xD8, 0xFF, 0xD9})),
            "Invalid format (JPEG): missing JPEG info");
  EXPECT_EQ(cg::read_jpeg_info(ByteVec{0xFF, 0xD8, 0xFF, 0xD9}).error().message(),
            "Invalid format (JPEG): missing JPEG header info");
  auto empty = cg::decode_jpeg(ByteVec{});
  ASSERT_FALSE(empty);
  EXPECT_STREQ(empty.error().context, "JPEG");
  ByteVec good = testing_support::convert_from_rgba(8, 8, testing_support::rgba_pattern(8, 8, 6), "jpg");
  // Any cut gives an image (libjpeg pads a cut scan) or a JPEG error; never a crash.
  for (std::size_t n = 0; n < good.size(); ++n) {
    auto r = cg::decode_jpeg(ByteVec(good.begin(), good.begin() + n));
    if (!r) {
      EXPECT_STREQ(r.error().context, "JPEG") << n;
    }
  }
  // A frame header claiming 65000 x 65000 is refused before decoding.
  ByteVec big = good;
  for (std::size_t i = 2; i + 8 < big.size(); ++i)
    if (big[i] == 0xFF && (big[i + 1] == 0xC0 || big[i + 1] == 0xC2)) {
      big[i + 5] = big[i + 7] = 0xFD;
      big[i + 6] = big[i + 8] = 0xE8;
      break;
    }
  auto r = cg::decode_jpeg(big);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("65000x65000"), std::string::npos) << r.error().message();
  // A frame header that claims 12-bit samples over 8-bit coded data goes to
  // the decoder of deeper frames: a picture of the header's size or its error.
  ByteVec deep = good;
  for (std::size_t i = 2; i + 4 < deep.size(); ++i)
    if (deep[i] == 0xFF && (deep[i + 1] == 0xC0 || deep[i + 1] == 0xC2)) {
      deep[i + 4] = 12;
      break;
    }
  auto twelve = cg::decode_jpeg(deep);
  if (twelve)
    EXPECT_EQ(twelve->pixels->size(), 8u * 8 * 4);
  else
    EXPECT_STREQ(twelve.error().context, "JPEG");
}

// ---------------------------------------------------------------- WebP

TEST_F(Standard, WebpMatchesConvertAndRoundTrips) {
  ByteVec px = testing_support::rgba_pattern(11, 6, 7);
  ByteVec lossless = testing_support::convert_from_rgba(11, 6, px, "webp", "-define webp:lossless=true");
  ASSERT_FALSE(lossless.empty());
  auto img = cg::decode(lossless).value();
  EXPECT_EQ(img.cg_type, cg::CgType::Webp);
  EXPECT_EQ(std::tuple(img.bpp, img.row_bytes, img.has_alpha), std::tuple(24, 33, true));
  EXPECT_EQ(*img.pixels, px);
  ByteVec lossy = testing_support::convert_from_rgba(11, 6, opaque(px), "webp", "-quality 80");
  auto l = cg::decode(lossy).value();
  ByteVec ref = testing_support::convert_to_rgba(lossy, "webp");
  ASSERT_EQ(ref.size(), l.pixels->size());
  for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_NEAR(ref[i], (*l.pixels)[i], 3) << i;
  // The engine's writer: lossless, alpha marked as used, read back exactly by convert.
  for (bool opaque_image : {false, true}) {
    ByteVec src = opaque_image ? opaque(px) : px;
    ByteVec file = cg::encode_webp(testing_support::cg_image(11, 6, src)).value();
    EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "VP8L");
    EXPECT_TRUE(file[24] & 0x10);
    EXPECT_EQ(*cg::decode(file)->pixels, src);
    EXPECT_EQ(testing_support::convert_to_rgba(file, "webp"), src);
  }
  auto m = cg::read_metadata(lossless).value();
  EXPECT_EQ(std::tuple(m.width, m.height), std::tuple(11, 6));
}

TEST_F(Standard, WebpContainerAndWriterLimits) {
  ByteVec px = testing_support::rgba_pattern(4, 4, 8);
  ByteVec file = cg::encode_webp(testing_support::cg_image(4, 4, px)).value();
  ByteVec trailing = file;
  trailing.insert(trailing.end(), {'j', 'u', 'n', 'k', 1, 2, 3});
  ASSERT_TRUE(cg::decode(trailing));
  EXPECT_EQ(*cg::decode(trailing)->pixels, px);  // decoded from the declared length
  ByteVec broken = file;
  testing_support::put_u32(broken, 4, 4);  // a declared length too short for any image
  ASSERT_TRUE(cg::decode(broken));
  EXPECT_EQ(*cg::decode(broken)->pixels, px);  // second attempt on the whole file
  ByteVec garbage = file;
  for (std::size_t i = 20; i < garbage.size(); ++i) garbage[i] = 0;
  auto g = cg::decode(garbage);
  ASSERT_FALSE(g);
  EXPECT_STREQ(g.error().context, "WEBP");
  EXPECT_EQ(msg(cg::decode_webp(ByteVec{'R', 'I', 'F', 'F'}, nullptr, 0)),
            "Invalid magic: expected \"RIFF....WEBP\", got [82, 73, 70, 70]");
  for (std::size_t n = 12; n < file.size(); ++n) {
    auto r = cg::decode(ByteVec(file.begin(), file.begin() + n));
    if (!r) {
      EXPECT_STREQ(r.error().context, "WEBP");
    } else {
      EXPECT_EQ(*r->pixels, px) << n;  // only a cut pad byte can leave the picture whole
      EXPECT_EQ(n, file.size() - 1);
    }
  }

  // A lossless header claiming 16384 x 16384 passes the side limit but not the area limit.
  ByteVec big = file;
  big[21] = 0xFF;
  big[22] = big[22] | 0x3F;
  big[23] = 0xFF;
  big[24] = (big[24] & 0xF0) | 0x0F;
  auto b = cg::decode(big);
  ASSERT_FALSE(b);
  EXPECT_NE(b.error().message().find("16384x16384"), std::string::npos) << b.error().message();

  cg::CgImage wide = testing_support::cg_image(16385, 1, ByteVec(16385 * 4, 0));
  EXPECT_EQ(cg::encode_webp(wide).error().message(), "Invalid format (WEBP): bad picture dimension");
  EXPECT_TRUE(cg::encode_png(wide));
  cg::CgImage zero = testing_support::cg_image(1, 1, ByteVec(4));
  zero.height = -2;
  EXPECT_EQ(cg::encode_webp(zero).error().message(), "Invalid format (WEBP): invalid CG dimensions 1x-2");
}

TEST_F(Standard, WebpOverlayOverABaseCg) {
  // 2 x 1 WebP: a magenta pixel (alpha 7) over the base, and a plain one.
  ByteVec top_px = {255, 0, 255, 7, 10, 20, 30, 40};
  ByteVec webp = cg::encode_webp(testing_support::cg_image(2, 1, top_px)).value();
  ByteVec base_px = {1, 2, 3, 4, 5, 6, 7, 8};
  ByteVec base = testing_support::qnt_file(2, 1, base_px);
  ByteVec wider = testing_support::qnt_file(3, 1, ByteVec(12, 9));
  auto over_number = [&](int32_t n) {
    ByteVec f = webp;
    f.insert(f.end(), {'O', 'V', 'E', 'R', 4, 0, 0, 0});
    testing_support::append_u32(f, static_cast<uint32_t>(n));
    return f;
  };
  std::vector<std::string> asked;
  std::vector<ByteVec> entries = {wider, ByteVec{}, base};
  cg::CgBaseSource src;
  src.by_index = [&](uint32_t i) -> std::optional<cg::CgBaseEntry> {
    asked.push_back("#" + std::to_string(i));
    if (i >= entries.size()) return std::nullopt;
    return cg::CgBaseEntry{nullptr, entries[i]};
  };
  src.by_name = [&](std::span<const uint8_t> name) -> std::optional<cg::CgBaseEntry> {
    asked.emplace_back(name.begin(), name.end());
    return cg::CgBaseEntry{nullptr, base};
  };
  ByteVec composed = {1, 2, 3, 4, 10, 20, 30, 40};
  EXPECT_EQ(cg::find_webp_overlay(over_number(3)), cg::WebpOverlay{3});
  EXPECT_EQ(*cg::decode_with_base(over_number(3), &src, 0)->pixels, composed);
  EXPECT_EQ(asked, std::vector<std::string>{"#2"});
  asked.clear();
  EXPECT_EQ(*cg::decode_with_base(over_number(0), &src, 0)->pixels, top_px);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(*cg::decode_with_base(over_number(1), &src, 0)->pixels, top_px);  // one pixel wider base
  EXPECT_EQ(*cg::decode(over_number(3))->pixels, top_px);                     // no base source
  // A named reference in a chunk inside the RIFF data.
  ByteVec named = webp;
  named.insert(named.end(), {'O', 'V', 'E', 'R', 7, 0, 0, 0, 'b', 'g', '.', 'q', 'n', 't', 0, 0});
  testing_support::put_u32(named, 4, static_cast<uint32_t>(named.size() - 8));
  asked.clear();
  const cg::WebpOverlay bg_name{ByteVec{'b', 'g', '.', 'q', 'n', 't'}};
  EXPECT_EQ(cg::find_webp_overlay(named), bg_name);
  EXPECT_EQ(*cg::decode_with_base(named, &src, 0)->pixels, composed);
  EXPECT_EQ(asked, std::vector<std::string>{"bg.qnt"});
  EXPECT_FALSE(cg::find_webp_overlay(webp));

  // Appended "OVER" records followed by one or by two more 12-byte records:
  // found 24 bytes from the end, then by stepping from the end of the RIFF data.
  const ByteVec record = {'J', 'U', 'N', 'K', 4, 0, 0, 0, 9, 9, 9, 9};
  ByteVec one_after = over_number(5);
  one_after.insert(one_after.end(), record.begin(), record.end());
  EXPECT_EQ(cg::find_webp_overlay(one_after), cg::WebpOverlay{5});
  ByteVec two_after = over_number(6);
  for (int i = 0; i < 2; ++i) two_after.insert(two_after.end(), record.begin(), record.end());
  EXPECT_EQ(cg::find_webp_overlay(two_after), cg::WebpOverlay{6});
  // Inside the RIFF data the walk skips the pad byte of an odd-sized chunk, and
  // a name ends at its first zero byte.
  ByteVec walked = webp;
  walked.insert(walked.end(), {'O', 'D', 'D', ' ', 1, 0, 0, 0, 'x', 0});
  walked.insert(walked.end(), {'O', 'V', 'E', 'R', 5, 0, 0, 0, 'a', 'b', 0, 'c', 'd', 0});
  testing_support::put_u32(walked, 4, static_cast<uint32_t>(walked.size() - 8));
  EXPECT_EQ(cg::find_webp_overlay(walked), (cg::WebpOverlay{ByteVec{'a', 'b'}}));
  ByteVec unnamed = webp;
  unnamed.insert(unnamed.end(), {'O', 'V', 'E', 'R', 5, 0, 0, 0, 0, 'a', 'b', 'c', 'd', 0});
  testing_support::put_u32(unnamed, 4, static_cast<uint32_t>(unnamed.size() - 8));
  EXPECT_FALSE(cg::find_webp_overlay(unnamed));
}

// ---------------------------------------------------------------- BMP

TEST_F(Standard, BmpVariantsMatchConvert) {
  ByteVec px = testing_support::rgba_pattern(5, 3, 9);
  ByteVec palette_src = testing_support::rgba_pattern(5, 3, 9, true);
  for (auto& b : palette_src) b &= 0xC0;  // few colours, so convert writes a palette
  ByteVec runs(5 * 3 * 4, 255);           // three grey levels in runs: convert writes 8-bit run-length
  for (std::size_t i = 0; i < 15; ++i)
    runs[i * 4] = runs[i * 4 + 1] = runs[i * 4 + 2] = static_cast<uint8_t>((i / 2 % 3) * 64);
  struct Case {
    const char* name;
    ByteVec file;
    int32_t bpp;
  };
  std::vector<Case> cases = {
      {"32-bit with alpha (v5 header)", testing_support::convert_from_rgba(5, 3, px, "bmp"), 32},
      {"24-bit BMP3", testing_support::convert_from_rgba(5, 3, px, "bmp", "-alpha off BMP3:"), 24},
      {"8-bit palette", testing_support::convert_from_rgba(5, 3, palette_src, "bmp", "-alpha off -type Palette BMP3:"),
       8},
      {"16-bit", testing_support::convert_from_rgba(5, 3, px, "bmp", "-alpha off -define bmp:subtype=RGB565"), 16},
      {"8-bit run-length",
       testing_support::convert_from_rgba(5, 3, runs, "bmp", "-alpha off -type Palette -compress RLE BMP3:"), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    auto img = cg::decode(c.file);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->cg_type, cg::CgType::Bmp);
    if (c.bpp == 8) {
      EXPECT_TRUE(img->bpp == 1 || img->bpp == 4 || img->bpp == 8) << img->bpp;  // convert picks the palette size
    } else {
      EXPECT_EQ(img->bpp, c.bpp);
    }
    EXPECT_EQ(img->has_alpha, c.bpp == 32);
    EXPECT_EQ(img->row_bytes, c.bpp == 32 ? 20 : 15);
    EXPECT_EQ(*img->pixels, testing_support::convert_to_rgba(c.file, "bmp"));
  }
  EXPECT_EQ(cases.back().file[30], 1);  // the run-length case really is RLE8
  EXPECT_EQ(*cg::decode(cases.back().file)->pixels, runs);
}

TEST_F(Standard, BmpWriterAndErrors) {
  ByteVec one = cg::encode_bmp(testing_support::cg_image(1, 1, {1, 2, 3, 4})).value();
  EXPECT_EQ(one.size(), 126u);
  EXPECT_EQ(ByteVec(one.begin() + 70, one.begin() + 74), (ByteVec{0x42, 0x47, 0x52, 0x73}));
  EXPECT_EQ(ByteVec(one.begin() + 122, one.end()), (ByteVec{3, 2, 1, 4}));
  ByteVec px = testing_support::rgba_pattern(6, 4, 10);
  ByteVec file = cg::encode_bmp(testing_support::cg_image(6, 4, px)).value();
  EXPECT_EQ(testing_support::convert_to_rgba(file, "bmp"), px);
  EXPECT_EQ(*cg::decode(file)->pixels, px);
  cg::CgImage bad = testing_support::cg_image(1, 1, ByteVec(4));
  bad.width = 0;
  EXPECT_EQ(cg::encode_bmp(bad).error().message(), "Invalid format (BMP): invalid CG dimensions 0x1");
  bad.width = 40000;  // 40000 x 30000 x 4 bytes: the size is refused before the pixels are looked at
  bad.height = 30000;
  EXPECT_EQ(cg::encode_bmp(bad).error().message(),
            "Invalid format (BMP): calculated BMP header size larger than 2^32");
  ByteVec v64 = file;
  testing_support::put_u32(v64, 14, 64);
  EXPECT_EQ(msg(cg::decode_bmp(v64)), "Invalid magic: expected \"BM\", got [66, 77]");
  EXPECT_EQ(msg(cg::decode_bmp(ByteVec{'B'})), "Invalid magic: expected \"BM\", got [66]");
  for (std::size_t n = 26; n < file.size(); ++n) {
    auto r = cg::decode_bmp(ByteVec(file.begin(), file.begin() + n));
    ASSERT_FALSE(r) << n;
    EXPECT_STREQ(r.error().context, "BMP");
  }
  // Past 64 Mpx in all (a side alone may pass 16384).
  ByteVec huge = file;
  testing_support::put_u32(huge, 18, 20000);
  testing_support::put_u32(huge, 22, 4000);
  auto h = cg::decode_bmp(huge);
  ASSERT_FALSE(h);
  EXPECT_NE(h.error().message().find("20000x4000"), std::string::npos) << h.error().message();
  auto m = cg::read_metadata(file).value();
  EXPECT_EQ(std::tuple(m.width, m.height, m.bpp, m.row_bytes, m.has_alpha), std::tuple(6, 4, 32, 24, true));
}

// ---------------------------------------------------------------- TGA

TEST_F(Standard, TgaMatchesConvert) {
  const char footer[] = "TRUEVISION-XFILE.";
  auto with_footer = [&](ByteVec f) {
    f.resize(f.size() + 8, 0);
    f.insert(f.end(), footer, footer + 18);
    return f;
  };
  ByteVec px = testing_support::rgba_pattern(6, 5, 12);
  ByteVec flat = px;
  for (std::size_t i = 0; i < flat.size(); i += 8) std::memcpy(&flat[i + 4], &flat[i], 4);  // runs for RLE
  ByteVec rle = testing_support::convert_from_rgba(6, 5, flat, "tga", "-compress RLE");
  struct Case {
    const char* name;
    ByteVec file;
    int32_t bpp;
  };
  std::vector<Case> cases = {
      {"32-bit raw", testing_support::convert_from_rgba(6, 5, px, "tga"), 32},
      {"24-bit raw", testing_support::convert_from_rgba(6, 5, px, "tga", "-alpha off"), 24},
      {"32-bit run-length with footer", with_footer(rle), 32},
      {"top-left origin", testing_support::convert_from_rgba(6, 5, px, "tga", "-orient TopLeft"), 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    auto img = cg::decode(c.file);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->cg_type, cg::CgType::Tga);
    EXPECT_EQ(std::tuple(img->bpp, img->has_alpha, img->row_bytes),
              std::tuple(c.bpp, c.bpp == 32, c.bpp == 32 ? 24 : 18));
    // convert keeps TGA rows in stored order unless told to apply the origin.
    EXPECT_EQ(*img->pixels, testing_support::convert_to_rgba(c.file, "tga", "-auto-orient"));
  }
  EXPECT_EQ(cg::sniff(rle), cg::CgType::Unknown);
  EXPECT_EQ(msg(cg::decode_tga(rle)), "Invalid format (TGA): not a 24 or 32 bit true-color TGA");
  // A raw file without its footer is recognised by its length only: every cut
  // stops being a TGA. A cut run-length file with a footer runs out of data
  // (or, near the end, reads the footer's bytes as pixels: the format has no length).
  const ByteVec& raw = cases[0].file;
  for (std::size_t n = 0; n < raw.size(); ++n)
    EXPECT_EQ(msg(cg::decode_tga(ByteVec(raw.begin(), raw.begin() + n))),
              "Invalid format (TGA): not a 24 or 32 bit true-color TGA")
        << n;
  for (std::size_t n = 18; n < rle.size() - 26; ++n)
    EXPECT_EQ(msg(cg::decode_tga(with_footer(ByteVec(rle.begin(), rle.begin() + n)))),
              "Invalid format (TGA): TGA pixel data truncated")
        << n;
  // A header over the size limit (64 Mpx in all) fails before the pixels are read.
  ByteVec huge = with_footer(ByteVec(rle.begin(), rle.begin() + 18));
  huge[12] = 0x20;  // width 20000
  huge[13] = 0x4E;
  huge[14] = 0xA0;  // height 4000
  huge[15] = 0x0F;
  auto h = cg::decode_tga(huge);
  ASSERT_FALSE(h);
  EXPECT_NE(h.error().message().find("20000x4000"), std::string::npos) << h.error().message();
}

}  // namespace

}  // namespace standard_test
