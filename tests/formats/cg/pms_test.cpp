// PMS: run-length codes of both depths, colour widening, header and offset errors, truncation.
#include <gtest/gtest.h>

#include "formats/cg/cg.h"
#include "formats/cg/pms.h"
#include "testing/cg_writers.h"

namespace pms_test {

namespace {

using testing_support::ByteVec;
using testing_support::pms_file;

TEST(Pms, EightBitCodes) {
  struct Case {
    const char* name;
    int32_t w, h;
    ByteVec stream;
    ByteVec plane;
  };
  std::vector<Case> cases = {
      {"literals and escapes", 4, 1, {0x01, 0xF7, 0xF8, 0xFF, 0xFB, 0xF9}, {0x01, 0xF7, 0xFF, 0xF9}},
      {"pair run FC", 6, 1, {0xFC, 0x00, 0x0A, 0x0B}, {10, 11, 10, 11, 10, 11}},
      {"fill FD", 5, 1, {0xFD, 0x01, 0x33}, {0x33, 0x33, 0x33, 0x33, 0x33}},
      {"copy above in the first row gives zeros", 3, 1, {0xFF, 0x00}, {0, 0, 0}},
      {"FE in the second row reads before the image", 3, 2, {1, 2, 3, 0xFE, 0x00}, {1, 2, 3, 0, 0, 0}},
      {"FE copies from two rows up", 2, 3, {1, 2, 3, 4, 0xFE, 0x00}, {1, 2, 3, 4, 1, 2}},
      {"FF copies the row above", 3, 2, {7, 8, 9, 0xFF, 0x00}, {7, 8, 9, 7, 8, 9}},
      // Width 2: the run of 5 from the row above goes on reading its own output
      // past the row end; the next row's codes then overwrite the spill.
      {"FF longer than the row", 2, 3, {1, 2, 0xFF, 0x02, 3, 4}, {1, 2, 1, 2, 3, 4}},
      // A fill of 4 on a 3-wide row spills into the next row, which overwrites it.
      {"run crossing the row end", 3, 2, {0xFD, 0x00, 5, 6, 7, 8}, {5, 5, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plane = cg::pms::decode_8bit(c.w, c.h, c.stream);
    ASSERT_TRUE(plane) << plane.error().message();
    EXPECT_EQ(*plane, c.plane);
  }
}

TEST(Pms, PatternRunNearTheEndOfATinyImage) {
  // 4 x 4: the last row starts with FC n = 255, 516 pixels; those beyond the
  // work buffer are dropped and the image still decodes.
  ByteVec stream(12, 1);
  stream.insert(stream.end(), {0xFC, 0xFF, 9, 8});
  auto plane = cg::pms::decode_8bit(4, 4, stream).value();
  EXPECT_EQ(ByteVec(plane.end() - 4, plane.end()), (ByteVec{9, 8, 9, 8}));
}

TEST(Pms, SixteenBitCodes) {
  struct Case {
    const char* name;
    int32_t w, h;
    ByteVec stream;
    std::vector<uint16_t> plane;
  };
  std::vector<Case> cases = {
      {"literal and escape", 2, 1, {0x34, 0x12, 0xF8, 0xFA, 0xBC}, {0x1234, 0xBCFA}},
      // h = 0b101'10'011, l = 0b11'0110'01 -> 101 11 10 0110 011 01
      {"F9 packed", 1, 1, {0xF9, 0x00, 0xB3, 0xD9}, {0b1011110011001101}},
      {"FA above right", 2, 2, {1, 0, 2, 0, 0xFA, 3, 0}, {1, 2, 2, 3}},
      {"FB above left", 2, 2, {1, 0, 2, 0, 3, 0, 0xFB}, {1, 2, 3, 1}},
      {"FB at the first pixel reads 0", 1, 1, {0xFB}, {0}},
      {"FC pairs", 4, 1, {0xFC, 0x00, 1, 0, 2, 0}, {1, 2, 1, 2}},
      {"FD fill", 3, 1, {0xFD, 0x00, 0x11, 0x22}, {0x2211, 0x2211, 0x2211}},
      {"FE two rows up", 2, 3, {1, 0, 2, 0, 3, 0, 4, 0, 0xFE, 0x00}, {1, 2, 3, 4, 1, 2}},
      {"FF row above", 2, 2, {5, 0, 6, 0, 0xFF, 0x00}, {5, 6, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plane = cg::pms::decode_16bit(c.w, c.h, c.stream);
    ASSERT_TRUE(plane) << plane.error().message();
    EXPECT_EQ(*plane, c.plane);
  }
}

TEST(Pms, TruncatedStreamsReportTheMissingByte) {
  ByteVec s8 = {0xFD, 0x01, 0x33, 0xFC, 0x00, 0x01, 0x02};  // 5 + 6 pixels, 4 x 3 image
  for (std::size_t n = 0; n < s8.size(); ++n) {
    auto r = cg::pms::decode_8bit(4, 3, ByteVec(s8.begin(), s8.begin() + n));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), core::CoreError::unexpected_eof(n, 1, 0)) << n;
  }
  EXPECT_TRUE(cg::pms::decode_8bit(4, 3, s8).has_value() == false);  // 11 of 12 pixels: needs one more
  ByteVec s16 = {0xF9, 0x01, 0x00, 0x01, 0x02, 0x34, 0x12};
  for (std::size_t n = 0; n < s16.size(); ++n) {
    auto r = cg::pms::decode_16bit(3, 1, ByteVec(s16.begin(), s16.begin() + n));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), core::CoreError::unexpected_eof(n, 1, 0)) << n;
  }
  EXPECT_TRUE(cg::pms::decode_16bit(3, 1, s16));
}

TEST(Pms, DecodeBothDepths) {
  // 8-bit: black pixels whose alpha is the plane byte.
  ByteVec f8 = pms_file(8, 2, 1, {0x10, 0xF8, 0xFE}, std::nullopt, 3, 4);
  EXPECT_EQ(cg::sniff(f8), cg::CgType::Pms8);
  auto a = cg::decode(f8).value();
  EXPECT_EQ(a.cg_type, cg::CgType::Pms8);
  EXPECT_EQ(*a.pixels, (ByteVec{0, 0, 0, 0x10, 0, 0, 0, 0xFE}));
  EXPECT_EQ(std::tuple(a.x, a.y, a.bpp, a.row_bytes, a.has_pixel, a.has_alpha), std::tuple(3, 4, 8, 2, false, true));
  // 16-bit 5-6-5: F800 is pure red, 0841 is (8, 8, 8); no alpha map means 255.
  ByteVec s16 = testing_support::pms16_literal_stream({0xF800, 0x0841, 0xFFFF});
  auto b = cg::decode(pms_file(16, 3, 1, s16)).value();
  EXPECT_EQ(b.cg_type, cg::CgType::Pms16);
  EXPECT_EQ(*b.pixels, (ByteVec{255, 0, 0, 255, 8, 8, 8, 255, 255, 255, 255, 255}));
  EXPECT_EQ(std::tuple(b.bpp, b.row_bytes, b.has_pixel, b.has_alpha), std::tuple(16, 6, true, false));
  // With an alpha map.
  auto c = cg::decode(pms_file(16, 3, 1, s16, ByteVec{1, 2, 3})).value();
  EXPECT_EQ(c.has_alpha, true);
  EXPECT_EQ(((*c.pixels)[3] << 16) | ((*c.pixels)[7] << 8) | (*c.pixels)[11], 0x010203);
  // Width 0 gives an empty image.
  auto e = cg::decode(pms_file(8, 0, 5, {})).value();
  EXPECT_EQ(e.width, 0);
  EXPECT_TRUE(e.pixels->empty());
  // Metadata matches the decoder's facts.
  auto m = cg::read_metadata(pms_file(16, 3, 1, s16, ByteVec{1, 2, 3})).value();
  EXPECT_EQ(std::tuple(m.width, m.height, m.bpp, m.row_bytes, m.has_pixel, m.has_alpha),
            std::tuple(3, 1, 16, 6, true, true));
}

TEST(Pms, HeaderAndOffsetErrors) {
  ByteVec good = pms_file(16, 1, 1, {1, 2});
  struct Case {
    const char* name;
    std::size_t at;
    uint32_t value;
    std::string message;
  };
  std::vector<Case> cases = {
      {"negative height", 28, 0x80000000u, "Invalid format (PMS): invalid PMS header"},
      {"pixel offset past the end", 32, 999, "Invalid format (PMS): PMS pixel offset out of bounds"},
      {"negative pixel offset", 32, 0xFFFFFFFFu, "Invalid format (PMS): PMS pixel offset out of bounds"},
      {"alpha offset past the end", 36, 999, "Invalid format (PMS): PMS palette/alpha offset out of bounds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVec f = good;
    testing_support::put_u32(f, c.at, c.value);
    EXPECT_EQ(cg::pms::decode(f).error().message(), c.message);
  }
  ByteVec depth24 = good;
  depth24[6] = 24;
  EXPECT_EQ(cg::pms::decode(depth24).error().message(), "Invalid format (PMS): unsupported PMS bpp 24");
  EXPECT_EQ(cg::pms::decode_mask(good).error().message(), "Invalid format (PMS): PMS mask is not 8bpp (got 16)");
  ByteVec mask_far = pms_file(8, 1, 1, {1});
  testing_support::put_u32(mask_far, 36, 999);
  EXPECT_EQ(cg::pms::decode_mask(mask_far).error().message(), "Invalid format (PMS): PMS mask offset out of bounds");
  EXPECT_EQ(cg::pms::decode(ByteVec(43, 0)).error().message(), "Invalid format (PMS): invalid PMS header");
}

TEST(Pms, SizeLimit) {
  // Past 64 Mpx a header is refused before the plane is made.
  auto r = cg::pms::decode(pms_file(8, 8193, 8193, {}));
  ASSERT_FALSE(r);
  EXPECT_STREQ(r.error().context, "PMS");
  EXPECT_EQ(r.error().message(), "Invalid format (PMS): image size 8193x8193 exceeds the limit of 67108864 pixels");
  // A side past 16384 decodes.
  const ByteVec column(20000, 7);
  auto tall = cg::pms::decode(pms_file(8, 1, 20000, testing_support::pms8_literal_stream(column)));
  ASSERT_TRUE(tall) << tall.error().message();
  EXPECT_EQ(std::pair(tall->width, tall->height), std::pair(1, 20000));
}

}  // namespace

}  // namespace pms_test
