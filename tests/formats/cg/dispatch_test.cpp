// The CG entry layer: sniffing order, dispatch errors, encode targets and raw RGBA wrapping.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/cg/cg.h"
#include "testing/cg_writers.h"
#include "tests/formats/cg/cg_test_util.h"

namespace dispatch_test {

namespace {

using testing_support::ByteVec;
using cg_test::bytes;

// Hand-made headers and tiny files probe where format recognition begins and ends, with many table
// rows differing from a matching one in a single property. Later tests pass whole pictures, or
// headers with huge declared sides, through decoding and metadata reading, then compare sizes,
// pixels or error text. Each test builds its own input and shares no state with the others, so
// their order doesn't matter.
ByteVec pm_header(uint8_t depth, bool negative_height) {
  ByteVec v = bytes("PM", 44);
  v[6] = depth;
  // Byte 31 is the top byte of the little-endian 32-bit field at 28, so 0x80 there sets the sign
  // bit and makes the value negative.
  if (negative_height) v[31] = 0x80;
  return v;
}

// Leaves everything but the signature and the info header size zero, so the size at offset 14
// alone decides a row: 40 and 124 match, 64 does not.
ByteVec bmp_header(uint32_t info_size) {
  ByteVec v = bytes("BM", 26);
  testing_support::put_u32(v, 14, info_size);
  return v;
}

// pixel_bytes is chosen apart from the depth, so a case can fall short of its picture: 2 x 1 at 24
// bits needs 6 bytes, and passing 5 makes the file one byte short.
ByteVec tga(uint8_t type, uint8_t depth, std::size_t pixel_bytes, bool footer) {
  ByteVec v(18, 0);
  v[2] = type;
  v[12] = 2;  // width 2
  v[14] = 1;  // height 1
  v[16] = depth;
  v.resize(18 + pixel_bytes, 0x11);
  if (footer) {
    // The footer is 26 bytes: 8 zero bytes, then the 17 signature characters and the literal's
    // terminating zero, which is why 18 bytes are copied.
    v.resize(v.size() + 8, 0);
    const char sig[] = "TRUEVISION-XFILE.";
    v.insert(v.end(), sig, sig + 18);
  }
  return v;
}

TEST(CgSniff, FormatTable) {
  using cg::CgType;
  struct Case {
    const char* name;
    ByteVec data;
    CgType type;
  };
  // The RIFF rows give string_view a length of 12 because the literal alone would end at its first
  // zero byte. Uncompressed TGA is accepted on its length without a footer, while the run-length
  // rows need the footer.
  std::vector<Case> cases = {
      {"QNT any fourth byte", bytes("QNTz"), CgType::Qnt},
      {"QNT three bytes", bytes("QNT"), CgType::Unknown},
      {"AJP needs the zero byte", bytes("AJP", 4), CgType::Ajp},
      {"AJP with another fourth byte", bytes("AJPx"), CgType::Unknown},
      {"PNG", ByteVec{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, CgType::Png},
      {"WebP", bytes(std::string_view("RIFF\0\0\0\0WEBP", 12)), CgType::Webp},
      {"RIFF not WebP", bytes(std::string_view("RIFF\0\0\0\0WAVE", 12)), CgType::Unknown},
      {"DCF", bytes("dcf "), CgType::Dcf},
      {"PMS8", pm_header(8, false), CgType::Pms8},
      {"PMS16", pm_header(16, false), CgType::Pms16},
      {"PM negative height", pm_header(8, true), CgType::Unknown},
      {"PM other depth", pm_header(24, false), CgType::Unknown},
      {"PM 43 bytes",
       [] {
         // The builder's 44 bytes are just enough for a match, so dropping one tests the length
         // bound itself.
         ByteVec v = pm_header(8, false);
         v.pop_back();
         return v;
       }(),
       CgType::Unknown},
      {"three bytes FF D8 00", ByteVec{0xFF, 0xD8, 0x00}, CgType::Jpeg},
      {"one byte", ByteVec{0xFF}, CgType::Unknown},
      {"empty", ByteVec{}, CgType::Unknown},
      {"PCF", bytes("pcf "), CgType::Pcf},
      {"ROU", bytes("ROU", 4), CgType::Rou},
      {"BMP 40", bmp_header(40), CgType::Bmp},
      {"BMP 124", bmp_header(124), CgType::Bmp},
      {"BMP 64", bmp_header(64), CgType::Unknown},
      {"TGA raw, long enough", tga(2, 24, 6, false), CgType::Tga},
      {"TGA raw, one byte short", tga(2, 24, 5, false), CgType::Unknown},
      {"TGA run-length with footer", tga(10, 32, 5, true), CgType::Tga},
      {"TGA run-length without footer", tga(10, 32, 5, false), CgType::Unknown},
      {"TGA 16-bit", tga(2, 16, 4, true), CgType::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(cg::sniff(c.data), c.type) << c.name;
}

TEST(CgDispatch, DecodeErrors) {
  EXPECT_EQ(cg::decode(bytes("hello")).error().message(), "Invalid format (CG): unknown CG format");
  EXPECT_EQ(cg::read_metadata(bytes("hello")).error().message(), "Invalid format (CG): unknown CG format");
  ByteVec qnt = testing_support::qnt_file(1, 1, {1, 2, 3, 4});
  // Depth 7 is still accepted and 8 is refused below. A null source is enough here because this
  // QNT decodes without a base picture.
  EXPECT_TRUE(cg::decode_with_base(qnt, nullptr, 7));
  // The depth check comes before the bytes are looked at.
  EXPECT_EQ(cg::decode_with_base(bytes("hello"), nullptr, 8).error().message(),
            "Invalid format (CG): exceeded maximum base CG diff recursion depth");
}

TEST(CgDispatch, EncodeTargets) {
  // The alpha values 4 and 8 are neither 0 nor 255, so a target passes only if it stores alpha and
  // changes no byte, WebP included.
  cg::CgImage img = testing_support::cg_image(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  for (cg::CgType t : {cg::CgType::Qnt, cg::CgType::Png, cg::CgType::Webp, cg::CgType::Bmp}) {
    auto file = cg::encode(img, t);
    ASSERT_TRUE(file) << cg::cg_type_name(t);
    EXPECT_EQ(cg::sniff(*file), t);
    EXPECT_EQ(*cg::decode(*file)->pixels, *img.pixels) << cg::cg_type_name(t);
  }
  // The first element spells out std::pair so that the list's element type can be deduced; the
  // braced ones convert to it.
  for (auto [t, name] : {std::pair{cg::CgType::Ajp, "Ajp"},
                         {cg::CgType::Unknown, "Unknown"},
                         {cg::CgType::Jpeg, "Jpeg"},
                         {cg::CgType::Tga, "Tga"},
                         {cg::CgType::Dcf, "Dcf"}})
    EXPECT_EQ(cg::encode(img, t).error().message(),
              std::string("Invalid format (CG): encoding not supported for ") + name);
}

// A picture many screens tall or wide (a staff roll, a long scroll) decodes
// whole in every format whose header can hold the side: the sides are bound
// by the pixels in all, not one by one. Small widths keep the fixtures light.
TEST(CgDispatch, TallAndWidePicturesDecodeAtTheirSize) {
  using testing_support::rgba_pattern;
  const auto opaque = [](int32_t w, int32_t h) { return rgba_pattern(w, h, 5, true); };
  const auto by_encoder = [&](cg::CgType t, int32_t w, int32_t h) {
    return cg::encode(testing_support::cg_image(w, h, opaque(w, h)), t).value();
  };
  const auto tga32 = [&](int32_t w, int32_t h) {
    ByteVec v(18, 0);
    v[2] = 2;  // true colour, uncompressed
    // Sides are split low byte first: 40000 is 0x9C40, stored as 0x40, 0x9C. It is above 32767, so
    // reading the field as signed 16-bit would turn it negative.
    v[12] = static_cast<uint8_t>(w), v[13] = static_cast<uint8_t>(w >> 8);
    v[14] = static_cast<uint8_t>(h), v[15] = static_cast<uint8_t>(h >> 8);
    v[16] = 32;
    v[17] = 0x28;  // top-down, 8 alpha bits
    // There is no footer, so the file needs its full pixel length to be recognised: 1 x 40000
    // takes 160000 bytes after the header.
    v.resize(18 + std::size_t(w) * h * 4, 0x7F);
    return v;
  };
  struct Case {
    const char* what;
    ByteVec file;
    int32_t width, height;
  };
  // Fixture payloads must follow the sides: PMS8 takes one byte a pixel, 2 x 20000 = 40000, and
  // ROU three, 1 x 20000 x 3 = 60000.
  const Case cases[] = {
      {"QNT 3 x 20000", testing_support::qnt_file(3, 20000, opaque(3, 20000)), 3, 20000},
      {"QNT 20000 x 3", testing_support::qnt_file(20000, 3, opaque(20000, 3)), 20000, 3},
      {"PNG 2 x 24000", by_encoder(cg::CgType::Png, 2, 24000), 2, 24000},
      {"BMP 2 x 20000", by_encoder(cg::CgType::Bmp, 2, 20000), 2, 20000},
      {"PMS 2 x 20000", testing_support::pms_file(8, 2, 20000, testing_support::pms8_literal_stream(ByteVec(40000, 3))),
       2, 20000},
      {"ROU 1 x 20000", testing_support::rou_file(1, 20000, ByteVec(60000, 9), std::nullopt), 1, 20000},
      {"TGA 1 x 40000", tga32(1, 40000), 1, 40000},
  };
  for (const Case& c : cases) {
    auto img = cg::decode(c.file);
    ASSERT_TRUE(img) << c.what << ": " << img.error().message();
    EXPECT_EQ(std::pair(img->width, img->height), std::pair(c.width, c.height)) << c.what;
    // Decoded pixels take four bytes each whatever the file's depth, so 3 x 20000 gives 240000
    // bytes.
    EXPECT_EQ(img->pixels->size(), std::size_t(c.width) * c.height * 4) << c.what;
    auto facts = cg::read_metadata(c.file);
    ASSERT_TRUE(facts) << c.what;
    EXPECT_EQ(std::pair(facts->width, facts->height), std::pair(c.width, c.height)) << c.what;
  }
  // The lossless encoders give back every byte, the last row's too.
  for (cg::CgType t : {cg::CgType::Qnt, cg::CgType::Png}) {
    // The odd height leaves a last row without a partner for any coder that works on rows in
    // pairs.
    const ByteVec px = opaque(2, 20001);
    auto img = cg::decode(cg::encode(testing_support::cg_image(2, 20001, px), t).value());
    ASSERT_TRUE(img) << cg::cg_type_name(t);
    EXPECT_EQ(*img->pixels, px) << cg::cg_type_name(t);
  }
}

// Past 64 Mpx a header is refused before anything is allocated, whatever its
// sides, with the size in the error.
TEST(CgDispatch, PicturesPastTheImageLimitAreRefusedBeforeDecoding) {
  const auto qnt_header = [](int32_t w, int32_t h) {
    ByteVec v = bytes("QNT", 48);
    for (auto [at, value] : {std::pair{4, 1}, {8, 48}, {20, w}, {24, h}, {28, 24}, {32, 1}, {36, 16}, {40, 16}})
      testing_support::put_u32(v, at, static_cast<uint32_t>(value));
    // Only zeros follow the header, far fewer than the declared picture needs, so the size error
    // has to come before any complaint about the data.
    v.resize(80, 0);
    return v;
  };
  // Hides the namespace's bmp_header inside this test. The 54 bytes are the 14-byte file header
  // and the 40-byte info header, so the file ends where its pixels would start.
  const auto bmp_header = [](int32_t w, int32_t h) {
    ByteVec v = bytes("BM", 54);
    testing_support::put_u32(v, 10, 54);
    testing_support::put_u32(v, 14, 40);
    testing_support::put_u32(v, 18, static_cast<uint32_t>(w));
    testing_support::put_u32(v, 22, static_cast<uint32_t>(h));
    v[26] = 1, v[28] = 32;
    return v;
  };
  struct Case {
    const char* what;
    ByteVec file;
    const char* size;
  };
  // The limit is 8192 x 8192 = 67108864, so 1 x 67108865 is a single pixel past it. The BMP height
  // is the largest signed 32-bit value, and at four bytes a pixel its byte count overflows 32
  // bits.
  const Case cases[] = {
      {"QNT 70000 x 1000", qnt_header(70000, 1000), "70000x1000"},
      {"QNT 8193 x 8193", qnt_header(8193, 8193), "8193x8193"},
      {"QNT 1 x 67108865", qnt_header(1, 67108865), "1x67108865"},
      {"BMP 1 x 2147483647", bmp_header(1, 2147483647), "1x2147483647"},
  };
  for (const Case& c : cases) {
    auto img = cg::decode(c.file);
    ASSERT_FALSE(img) << c.what;
    EXPECT_NE(img.error().message().find(std::string("image size ") + c.size + " exceeds the limit of 67108864 pixels"),
              std::string::npos)
        << c.what << ": " << img.error().message();
    EXPECT_TRUE(cg::is_over_image_limit(img.error())) << c.what;
  }
  // An unknown format must not count as over the limit, so the predicate cannot pass by accepting
  // every error.
  EXPECT_FALSE(cg::is_over_image_limit(cg::decode(bytes("hello")).error()));
}

TEST(CgDispatch, ImageFromRgba) {
  EXPECT_EQ(cg::image_from_rgba(2, 2, ByteVec(15)).error().message(),
            "Invalid format (CG): expected 16 RGBA8 bytes, got 15");
  // 0 x 5 needs zero bytes and gets zero, so a length check alone would let it through; the sides
  // have to be checked too.
  EXPECT_EQ(cg::image_from_rgba(0, 5, {}).error().message(), "Invalid format (CG): invalid CG dimensions 0x5");
  EXPECT_EQ(cg::image_from_rgba(3, -1, {}).error().message(), "Invalid format (CG): invalid CG dimensions 3x-1");
  auto img = cg::image_from_rgba(3, 1, ByteVec(12, 7)).value();
  // bpp and row_bytes count colour only: 3 pixels x 3 bytes = 9. Alpha is reported apart, though
  // the 12 bytes given hold it interleaved.
  EXPECT_EQ(std::tuple(img.x, img.y, img.bpp, img.row_bytes, img.alpha_bytes, img.has_pixel, img.has_alpha),
            std::tuple(0, 0, 24, 9, 1, true, true));
  EXPECT_EQ(img.cg_type, cg::CgType::Unknown);
  // Copies share the pixels.
  cg::CgImage copy = img;
  // Compares addresses, since a deep copy would hold equal bytes and pass a comparison of
  // contents.
  EXPECT_EQ(copy.pixels.get(), img.pixels.get());
}

}  // namespace

}  // namespace dispatch_test
