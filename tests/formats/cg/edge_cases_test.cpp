// Edge cases across the family's CG readers: sniffing boundaries, section sums
// that only fit in 64 bits, header facts carried through DCF and PCF, base
// chains that grow too deep, and outside-made JPEG and WebP data inside AJP.
#include <gtest/gtest.h>

#include <string>

#include "formats/cg/ajp.h"
#include "formats/cg/cg.h"
#include "formats/cg/dcf.h"
#include "formats/cg/pcf.h"
#include "formats/cg/pms.h"
#include "formats/cg/qnt.h"
#include "formats/cg/rou.h"
#include "core/zlib.h"
#include "testing/cg_writers.h"
#include "tests/formats/cg/cg_test_util.h"

namespace cg_edge_cases_test {

namespace {

using testing_support::ByteVec;
using testing_support::put_u32;
using cg_test::bytes;
using cg_test::FakeArchive;

template <typename T>
std::string msg(const core::CoreResult<T>& r) {
  return r ? "ok" : r.error().message();
}

TEST(CgSniffEdges, BoundariesOfEachTest) {
  using cg::CgType;
  auto pm = [](std::size_t negative_field) {
    ByteVec v = bytes("PM", 44);
    v[6] = 8;
    if (negative_field) v[negative_field + 3] = 0x80;
    return v;
  };
  auto bmp = [](uint32_t info, std::size_t size) {
    ByteVec v = bytes("BM", size);
    if (size >= 18) put_u32(v, 14, info);
    return v;
  };
  struct Case {
    const char* name;
    ByteVec data;
    CgType type;
  };
  std::vector<Case> cases = {
      {"upper-case DCF", bytes("DCF "), CgType::Unknown},
      {"upper-case PCF", bytes("PCF "), CgType::Unknown},
      {"pcf in three bytes", bytes("pcf"), CgType::Unknown},
      {"ROU with another fourth byte", bytes("ROU\x01"), CgType::Unknown},
      {"PM with a negative x", pm(16), CgType::Unknown},
      {"PM with a negative y", pm(20), CgType::Unknown},
      {"PM with a negative width", pm(24), CgType::Unknown},
      {"PM with a negative pixel offset is still PMS", pm(32), CgType::Pms8},
      {"JPEG in two bytes", ByteVec{0xFF, 0xD8}, CgType::Jpeg},
      {"WebP in eleven bytes", bytes(std::string_view("RIFF\0\0\0\0WEB", 11)), CgType::Unknown},
      {"BMP 12", bmp(12, 26), CgType::Bmp},
      {"BMP 52", bmp(52, 26), CgType::Bmp},
      {"BMP 56", bmp(56, 26), CgType::Bmp},
      {"BMP 108", bmp(108, 26), CgType::Bmp},
      {"BMP 40 in 25 bytes", bmp(40, 25), CgType::Unknown},
      {"BMP 0", bmp(0, 26), CgType::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(cg::sniff(c.data), c.type) << c.name;
}

TEST(CgDispatch, EncodeNamesEveryUnsupportedCode) {
  cg::CgImage img = testing_support::cg_image(1, 1, {1, 2, 3, 4});
  for (auto [t, name] : {std::pair{cg::CgType::Pms8, "Pms8"},
                         {cg::CgType::Pms16, "Pms16"},
                         {cg::CgType::Pcf, "Pcf"},
                         {cg::CgType::Rou, "Rou"}})
    EXPECT_EQ(msg(cg::encode(img, t)), std::string("Invalid format (CG): encoding not supported for ") + name);
  // Code 2 is the QNT encoder's own output.
  EXPECT_EQ(cg::encode(img, cg::CgType::Qnt).value(), cg::qnt::encode(img).value());
}

TEST(CgDispatch, WrappedLengthIsComputedInSixtyFourBits) {
  EXPECT_EQ(msg(cg::image_from_rgba(65536, 65536, {})), "Invalid format (CG): expected 17179869184 RGBA8 bytes, got 0");
  EXPECT_EQ(msg(cg::image_from_rgba(46341, 46341, ByteVec(4))),
            "Invalid format (CG): expected 8589953124 RGBA8 bytes, got 4");
}

// Section offsets and sizes are added in 64 bits: a sum that wraps in 32 bits
// must not pass for one that fits the file.
TEST(CgSectionSums, AddUpInSixtyFourBits) {
  // ROU: 2 x 1 with both sections is 76 bytes; P + O + A = 2^32 + 76.
  ByteVec rou = testing_support::rou_file(2, 1, ByteVec(6, 1), ByteVec(2, 2));
  ASSERT_EQ(rou.size(), 76u);
  put_u32(rou, 8, 0xFFFFFFFFu);
  put_u32(rou, 36, 75);
  EXPECT_EQ(msg(cg::rou::decode(rou)), "Invalid format (ROU): ROU size 76 != expected 4294967372");

  // AJP: an offset near 2^32 with a small size wraps to a small end in 32 bits.
  ByteVec ajp = testing_support::ajp_file(2, 2, ByteVec(40, 0xAB), ByteVec(8, 0x78));
  for (std::size_t field : {20u, 28u}) {
    SCOPED_TRACE(field);
    ByteVec f = ajp;
    put_u32(f, field, 0xFFFFFFFFu);
    put_u32(f, field + 4, 2);
    EXPECT_EQ(msg(cg::ajp::decode(f)), "Invalid format (AJP): AJP section out of bounds");
  }

  // QNT: both section sizes at the signed maximum.
  ByteVec qnt = testing_support::qnt_file(2, 2, testing_support::rgba_pattern(2, 2, 4));
  put_u32(qnt, 36, 0x7FFFFFFFu);
  put_u32(qnt, 40, 0x7FFFFFFFu);
  EXPECT_EQ(cg::qnt::decode(qnt).error(), core::CoreError::unexpected_eof(52, 0xFFFFFFFEull, qnt.size() - 52));
}

TEST(QntEdges, HeaderFactsAndWriterForms) {
  ByteVec good = testing_support::qnt_file(6, 2, testing_support::rgba_pattern(6, 2, 8));
  // Another third magic byte: the actual bytes are the first four.
  ByteVec wrong = good;
  wrong[2] = 'X';
  EXPECT_EQ(msg(cg::qnt::read_header(wrong)), "Invalid magic: expected \"QNT\", got [81, 78, 88, 0]");
  // row_bytes is width times bpp / 8 truncated toward zero, whatever bpp says.
  for (auto [bpp, row] : {std::pair{12, 6}, {7, 0}, {32, 24}, {-12, -6}}) {
    ByteVec f = good;
    put_u32(f, 28, static_cast<uint32_t>(bpp));
    auto m = cg::qnt::read_metadata(f).value();
    EXPECT_EQ(std::tuple(m.bpp, m.row_bytes), std::tuple(bpp, row)) << bpp;
    auto img = cg::qnt::decode(f).value();
    EXPECT_EQ(std::tuple(img.bpp, img.row_bytes), std::tuple(bpp, row)) << bpp;
  }
  // Without colour: has_pixel false in the metadata too.
  ByteVec no_colour = good;
  put_u32(no_colour, 36, 0);
  auto m = cg::read_metadata(no_colour).value();
  EXPECT_EQ(std::tuple(m.has_pixel, m.has_alpha), std::tuple(false, true));

  // The writer: extra pixel bytes are ignored; without alpha the file ends
  // after the colour section and says alpha_size 0; bytes 44 to 51 are zero.
  ByteVec px = testing_support::rgba_pattern(3, 2, 5);
  cg::CgImage img = testing_support::cg_image(3, 2, px);
  ByteVec padded = px;
  padded.resize(px.size() + 9, 0x5A);
  cg::CgImage longer = testing_support::cg_image(3, 2, padded);
  longer.width = 3;
  longer.height = 2;
  EXPECT_EQ(cg::qnt::encode(longer).value(), cg::qnt::encode(img).value());
  img.has_alpha = false;
  ByteVec opaque = cg::qnt::encode(img).value();
  auto h = cg::qnt::read_header(opaque).value();
  EXPECT_EQ(std::tuple(h.version, h.hdr_size, h.bpp, h.rsv, h.alpha_size), std::tuple(1, 52, 24, 1, 0));
  EXPECT_EQ(opaque.size(), 52u + static_cast<std::size_t>(h.pixel_size));
  EXPECT_EQ(ByteVec(opaque.begin() + 44, opaque.begin() + 52), ByteVec(8, 0));
}

// The QNT planes as the format lays them out, built here from the pixels:
// stored = prediction - actual, colour in 2 x 2 blocks per plane (blue, green,
// red) over the padded size, alpha in padded rows; `pad` fills the bytes of
// pixels outside the image.
struct QntPlanes {
  ByteVec colour, alpha;
};
QntPlanes qnt_planes(int32_t w, int32_t h, const ByteVec& rgba, uint8_t pad, bool short_alpha = false) {
  const int32_t pw = (w + 1) & ~1, ph = (h + 1) & ~1;
  auto stored = [&](int32_t x, int32_t y, int c) -> uint8_t {
    auto at = [&](int32_t px, int32_t py) { return int(rgba[(py * w + px) * 4 + c]); };
    if (x == 0 && y == 0) return static_cast<uint8_t>(at(0, 0));
    int pred = y == 0 ? at(x - 1, 0) : x == 0 ? at(0, y - 1) : (at(x, y - 1) + at(x - 1, y)) / 2;
    return static_cast<uint8_t>(pred - at(x, y));
  };
  QntPlanes out;
  for (int c : {2, 1, 0})
    for (int32_t by = 0; by < ph; by += 2)
      for (int32_t bx = 0; bx < pw; bx += 2)
        for (auto [dx, dy] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}}) {
          const int32_t x = bx + dx, y = by + dy;
          out.colour.push_back(x < w && y < h ? stored(x, y, c) : pad);
        }
  for (int32_t y = 0; y < (short_alpha ? h : ph); ++y)
    for (int32_t x = 0; x < pw; ++x) out.alpha.push_back(x < w && y < h ? stored(x, y, 3) : pad);
  return out;
}

ByteVec inflate_section(core::Bytes file, std::size_t at, std::size_t size) {
  return core::zlib::inflate_to_end(file.subspan(at, size), 64).value();
}

TEST(QntEdges, PlaneLayoutAgainstAnIndependentBuilder) {
  for (auto [w, h] : {std::pair{3, 3}, {5, 2}, {4, 6}, {7, 1}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    ByteVec rgba = testing_support::rgba_pattern(w, h, w * 10 + h);
    // The writer's sections are exactly these planes with zero padding.
    ByteVec file = testing_support::qnt_file(w, h, rgba);
    auto hdr = cg::qnt::read_header(file).value();
    QntPlanes want = qnt_planes(w, h, rgba, 0);
    EXPECT_EQ(inflate_section(file, 52, hdr.pixel_size), want.colour);
    EXPECT_EQ(inflate_section(file, 52 + hdr.pixel_size, hdr.alpha_size), want.alpha);
    // Both sections are zlib streams at level 9 (the header's level bits say so).
    const ByteVec level9 = {0x78, 0xDA};
    EXPECT_EQ(ByteVec(file.begin() + 52, file.begin() + 54), level9);
    EXPECT_EQ(ByteVec(file.begin() + 52 + hdr.pixel_size, file.begin() + 54 + hdr.pixel_size), level9);
    // The reader takes such planes with any padding bytes and a short alpha
    // section of `height` padded rows.
    QntPlanes made = qnt_planes(w, h, rgba, 0xA5, true);
    ByteVec zc = core::zlib::compress(made.colour, 6).value(), za = core::zlib::compress(made.alpha, 6).value();
    ByteVec f(52, 0);
    f[0] = 'Q', f[1] = 'N', f[2] = 'T';
    put_u32(f, 4, 1);
    put_u32(f, 8, 52);
    put_u32(f, 20, w);
    put_u32(f, 24, h);
    put_u32(f, 36, static_cast<uint32_t>(zc.size()));
    put_u32(f, 40, static_cast<uint32_t>(za.size()));
    f.insert(f.end(), zc.begin(), zc.end());
    f.insert(f.end(), za.begin(), za.end());
    auto img = cg::qnt::decode(f);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(*img->pixels, rgba);
  }
}

TEST(QntEdges, ShortHeaderForm) {
  ByteVec v0(48, 0);
  v0[0] = 'Q', v0[1] = 'N', v0[2] = 'T';
  put_u32(v0, 16, 2);  // width
  put_u32(v0, 20, 0);  // height
  EXPECT_EQ(msg(cg::qnt::read_header(v0)),
            "Invalid format (QNT): invalid QNT header: QntHeader { version: 0, hdr_size: 48, x0: 0, y0: 0, width: 2, "
            "height: 0, bpp: 0, rsv: 0, pixel_size: 0, alpha_size: 0 }");
  put_u32(v0, 8, 0xFFFFFFF6u);  // x0 -10
  put_u32(v0, 20, 3);
  put_u32(v0, 24, 8);
  auto h = cg::qnt::read_header(v0).value();
  EXPECT_EQ(std::tuple(h.hdr_size, h.x0, h.width, h.height, h.bpp), std::tuple(48, -10, 2, 3, 8));
  auto img = cg::qnt::decode(v0).value();  // no sections: black and opaque
  EXPECT_EQ(std::tuple(img.x, img.row_bytes, img.has_pixel, img.has_alpha), std::tuple(-10, 2, false, false));
  EXPECT_EQ(*img.pixels, (ByteVec{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
}

TEST(PmsEdges, OffsetBoundariesAndAlphaMapFailures) {
  // An offset equal to the file length is inside it; one past it is not.
  ByteVec empty8 = testing_support::pms_file(8, 0, 3, {});
  put_u32(empty8, 32, static_cast<uint32_t>(empty8.size()));
  put_u32(empty8, 36, static_cast<uint32_t>(empty8.size()));
  EXPECT_TRUE(cg::pms::decode(empty8));
  EXPECT_TRUE(cg::pms::decode_mask(empty8));
  ByteVec past = empty8;
  put_u32(past, 32, static_cast<uint32_t>(empty8.size() + 1));
  EXPECT_EQ(msg(cg::pms::decode(past)), "Invalid format (PMS): PMS pixel offset out of bounds");
  EXPECT_EQ(msg(cg::pms::decode_mask(past)), "Invalid format (PMS): PMS mask offset out of bounds");
  // The palette offset of an 8-bit image is tested as a signed number too.
  ByteVec negative = testing_support::pms_file(8, 1, 1, {7});
  put_u32(negative, 36, 0x80000000u);
  EXPECT_EQ(msg(cg::pms::decode(negative)), "Invalid format (PMS): PMS palette/alpha offset out of bounds");
  EXPECT_EQ(msg(cg::pms::decode_mask(negative)), "Invalid format (PMS): PMS mask offset out of bounds");

  // A 16-bit image whose alpha map runs short fails with the stream's error.
  ByteVec short_alpha =
      testing_support::pms_file(16, 2, 1, testing_support::pms16_literal_stream({1, 2}), ByteVec{9});
  auto r = cg::pms::decode(short_alpha);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), core::CoreError::unexpected_eof(1, 1, 0));

  // Offsets are tested before the depth.
  ByteVec deep_far = testing_support::pms_file(8, 1, 1, {1});
  deep_far[6] = 24;
  put_u32(deep_far, 32, 999);
  EXPECT_EQ(msg(cg::pms::decode(deep_far)), "Invalid format (PMS): PMS pixel offset out of bounds");
  EXPECT_EQ(msg(cg::pms::decode_mask(deep_far)), "Invalid format (PMS): PMS mask offset out of bounds");

  // Metadata tests neither the depth nor the offsets.
  ByteVec deep = testing_support::pms_file(8, 5, 2, {});
  deep[6] = 24;
  put_u32(deep, 36, 0x7FFFFFFFu);
  auto m = cg::pms::read_metadata(deep).value();
  EXPECT_EQ(std::tuple(m.bpp, m.row_bytes, m.has_pixel, m.has_alpha), std::tuple(24, 15, true, true));
  put_u32(deep, 36, 0);
  m = cg::pms::read_metadata(deep).value();
  EXPECT_EQ(m.has_alpha, false);
}

TEST(RouEdges, HeaderFacts) {
  // The pixel section may start anywhere, even inside the header, as long as
  // the sections end the file: 17 x 1 in 68 bytes from offset 0.
  ByteVec inside = testing_support::rou_file(17, 1, ByteVec(51, 0), ByteVec(17, 0));
  inside.resize(68);
  put_u32(inside, 8, 0);
  auto overlapped = cg::rou::decode(inside);
  ASSERT_TRUE(overlapped) << overlapped.error().message();
  EXPECT_EQ((*overlapped->pixels)[0], inside[2]);
  EXPECT_EQ((*overlapped->pixels)[2], inside[0]);
  EXPECT_EQ((*overlapped->pixels)[3], inside[51]);

  ByteVec alpha_only = testing_support::rou_file(3, 2, std::nullopt, ByteVec(6, 4), 8);
  auto img = cg::decode(alpha_only).value();
  EXPECT_EQ(std::tuple(img.bpp, img.row_bytes, img.has_pixel, img.has_alpha), std::tuple(8, 12, true, true));
  ByteVec bad = alpha_only;
  put_u32(bad, 20, 0xFFFFFFFFu);
  EXPECT_EQ(msg(cg::rou::read_metadata(bad)), "Invalid format (ROU): invalid ROU dimensions -1x2");
  EXPECT_EQ(msg(cg::rou::read_metadata(bytes("ROU", 4))), "Unexpected EOF at offset 0 (needed 68 bytes, remaining 4)");
}

TEST(PcfEdges, NestingPlacementAndHeaderOnlyMetadata) {
  ByteVec inner_px = testing_support::rgba_pattern(2, 2, 6);
  cg::CgImage inner_img = testing_support::cg_image(2, 2, inner_px);
  inner_img.x = 3;  // the placed image's own offsets play no part
  inner_img.y = 1;
  ByteVec file = testing_support::pcf_file(3, 3, 1, 1, testing_support::qnt_file(inner_img), 24);
  auto img = cg::pcf::decode(file, 6).value();
  EXPECT_EQ(std::tuple(img.x, img.y, img.bpp, img.row_bytes), std::tuple(0, 0, 24, 9));
  ByteVec want(3 * 3 * 4, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int k = 0; k < 4; ++k) want[((y + 1) * 3 + x + 1) * 4 + k] = inner_px[(y * 2 + x) * 4 + k];
  EXPECT_EQ(*img.pixels, want);
  // The placed image decodes one level deeper.
  EXPECT_EQ(msg(cg::pcf::decode(file, 7)), "Invalid format (CG): exceeded maximum base CG diff recursion depth");
  // Metadata reads the header alone: the file may end right after it.
  const std::size_t header_end = 8 + core::u32_at(core::Bytes(file), 4);
  auto m = cg::pcf::read_metadata(ByteVec(file.begin(), file.begin() + header_end)).value();
  EXPECT_EQ(std::tuple(m.width, m.height, m.bpp, m.row_bytes, m.has_pixel, m.has_alpha),
            std::tuple(3, 3, 24, 9, true, true));
  ByteVec odd = testing_support::pcf_file(5, 1, 0, 0, testing_support::qnt_file(inner_img), 12);
  EXPECT_EQ(cg::read_metadata(odd).value().row_bytes, 5);
  // A placement section longer than the file.
  ByteVec long_place = file;
  const std::size_t ptdl = header_end;
  put_u32(long_place, ptdl + 4, 5000);
  EXPECT_EQ(msg(cg::pcf::decode(long_place, 0)), "Unexpected EOF at offset " + std::to_string(ptdl + 8) +
                                                     " (needed 5000 bytes, remaining " +
                                                     std::to_string(file.size() - ptdl - 8) + ")");
  // The name is read (a negative length fails there) before the size is tested.
  ByteVec bad_name = file;
  put_u32(bad_name, 12, 0);
  put_u32(bad_name, 24, 0xFFFFFFFFu);
  EXPECT_EQ(msg(cg::pcf::read_metadata(bad_name)), "Invalid format (buffer): negative pascal string length -1");
  put_u32(bad_name, 24, 0);
  EXPECT_EQ(msg(cg::pcf::read_metadata(bad_name)), "Invalid format (PCF): invalid PCF dimensions 0x3");
}

// Chunk 0 of a 32 x 16 image from `diff`, chunk 1 from `base`.
ByteVec left_from(const ByteVec& diff, const ByteVec& base) {
  ByteVec out = base;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      for (int k = 0; k < 4; ++k) out[(y * 32 + x) * 4 + k] = diff[(y * 32 + x) * 4 + k];
  return out;
}

TEST(DcfEdges, BaseChainThatGrowsTooDeepStopsAtTheDeepestDifference) {
  // L0 -> L1 -> ... -> L11 -> ROOT, each a DCF taking its left chunk from its
  // own difference image and its right chunk from its base.
  FakeArchive ar;
  std::vector<ByteVec> px;
  for (int k = 0; k < 12; ++k) px.push_back(testing_support::rgba_pattern(32, 16, 100 + k));
  ar.by_name["ROOT"] = testing_support::qnt_file(32, 16, testing_support::rgba_pattern(32, 16, 99));
  ByteVec top;
  for (int k = 0; k < 12; ++k) {
    const std::string base = k == 11 ? "root.qnt" : "l" + std::to_string(k + 1) + ".dcf";
    ByteVec f = testing_support::dcf_file(base, 32, 16, {0, 1}, testing_support::qnt_file(32, 16, px[k]));
    if (k == 0)
      top = f;
    else
      ar.by_name["L" + std::to_string(k)] = f;
  }
  cg::CgBaseSource src = ar.source();
  // L7 is decoded at depth 7; its difference image would need depth 8, so L7
  // fails and L6 (depth 6) stands on its own difference image; the levels
  // above compose over it.
  auto img = cg::decode_with_base(top, &src, 0);
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ(img->cg_type, cg::CgType::Dcf);
  EXPECT_EQ(*img->pixels, left_from(px[0], px[6]));
  // Started one level down, the same chain stops one level sooner.
  auto deeper = cg::decode_with_base(top, &src, 1).value();
  EXPECT_EQ(*deeper.pixels, left_from(px[0], px[5]));
}

TEST(DcfEdges, NestedDifferenceImageIsDecodedWithoutTheArchive) {
  FakeArchive ar;
  ByteVec inner_px = testing_support::rgba_pattern(16, 16, 7);
  ar.by_name["INNER"] = testing_support::qnt_file(16, 16, testing_support::rgba_pattern(16, 16, 8));
  // The difference image is itself a DCF whose one chunk would come from INNER.
  ByteVec nested = testing_support::dcf_file("inner.qnt", 16, 16, {1}, testing_support::qnt_file(16, 16, inner_px));
  ByteVec top = testing_support::dcf_file("top.qnt", 16, 16, {0}, nested);
  cg::CgBaseSource src = ar.source();
  auto img = cg::decode_with_base(top, &src, 0).value();
  EXPECT_EQ(ar.asked, std::vector<std::string>{"top"});
  EXPECT_EQ(*img.pixels, inner_px);
}

TEST(DcfEdges, ResultCarriesTheHeaderFactsOfItsBase) {
  std::vector<uint16_t> plane(16 * 16, 0xF800);
  FakeArchive ar;
  ar.by_name["BASE"] = testing_support::pms_file(16, 16, 16, testing_support::pms16_literal_stream(plane),
                                                 std::nullopt, 3, 4);
  cg::CgImage diff = testing_support::cg_image(16, 16, testing_support::rgba_pattern(16, 16, 9));
  diff.x = 7;
  diff.y = 8;
  ByteVec file = testing_support::dcf_file("base.pms", 16, 16, {1}, testing_support::qnt_file(diff));
  cg::CgBaseSource src = ar.source();
  auto composed = cg::decode_with_base(file, &src, 0).value();
  EXPECT_EQ(std::tuple(composed.x, composed.y, composed.bpp, composed.row_bytes, composed.has_pixel,
                       composed.has_alpha),
            std::tuple(3, 4, 16, 32, true, false));
  EXPECT_EQ(composed.cg_type, cg::CgType::Dcf);
  EXPECT_EQ((*composed.pixels)[0], 255);  // the base's red, the map keeping every chunk
  auto alone = cg::decode(file).value();
  EXPECT_EQ(std::tuple(alone.x, alone.y, alone.bpp, alone.row_bytes, alone.has_alpha), std::tuple(7, 8, 24, 48, true));
  EXPECT_EQ(alone.cg_type, cg::CgType::Dcf);
}

TEST(DcfEdges, ImagesLowerThanOneChunkComeWholeFromTheDifference) {
  cg::CgImage base = testing_support::cg_image(32, 8, ByteVec(32 * 8 * 4, 1));
  cg::CgImage diff = testing_support::cg_image(32, 8, testing_support::rgba_pattern(32, 8, 3));
  cg::dcf::apply_chunks(base, diff, ByteVec{1, 1});
  EXPECT_EQ(*base.pixels, *diff.pixels);
  // 16 x 20: the chunk keeps the base, the four rows below it come from the difference.
  cg::CgImage tall = testing_support::cg_image(16, 20, ByteVec(16 * 20 * 4, 1));
  cg::CgImage tall_diff = testing_support::cg_image(16, 20, ByteVec(16 * 20 * 4, 2));
  cg::dcf::apply_chunks(tall, tall_diff, ByteVec{1});
  ByteVec want(16 * 20 * 4, 1);
  std::fill(want.begin() + 16 * 16 * 4, want.end(), 2);
  EXPECT_EQ(*tall.pixels, want);
  // 0 x 20 and 20 x 0: no pixels on either side, nothing taken.
  for (auto [w, h] : {std::pair{0, 20}, std::pair{20, 0}}) {
    cg::CgImage empty = testing_support::cg_image(w, h, ByteVec{});
    const cg::CgImage empty_diff = testing_support::cg_image(w, h, ByteVec{});
    cg::dcf::apply_chunks(empty, empty_diff, ByteVec{1});
    EXPECT_TRUE(empty.pixels->empty()) << w << " x " << h;
  }
}

TEST(DcfEdges, ShortHeadersAndMetadataBoundaries) {
  auto head = [](uint32_t h, std::size_t size) {
    ByteVec v = bytes("dcf ", size);
    if (size >= 8) put_u32(v, 4, h);
    return v;
  };
  struct Case {
    const char* name;
    ByteVec file;
    std::string message;
  };
  std::vector<Case> cases = {
      {"no header size", head(0, 6), "Unexpected EOF at offset 4 (needed 4 bytes, remaining 2)"},
      {"H 0 and nothing after", head(0, 8), "Unexpected EOF at offset 8 (needed 4 bytes, remaining 0)"},
      {"H 2, two bytes", head(2, 10), "Unexpected EOF at offset 8 (needed 4 bytes, remaining 2)"},
      {"H past the end", head(100, 20), "Unexpected EOF at offset 8 (needed 100 bytes, remaining 12)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(msg(cg::dcf::decode(c.file, nullptr, 0)), c.message);
  }
  // Metadata needs the dcgd tag and its size word in the file (G + 12 bytes);
  // what follows is the difference image's business.
  ByteVec diff = testing_support::qnt_file(2, 2, testing_support::rgba_pattern(2, 2, 1));
  ByteVec good = testing_support::dcf_file("ab.q", 2, 2, {1}, diff);
  const std::size_t h = core::u32_at(core::Bytes(good), 4);
  const std::size_t g = h + 16 + core::u32_at(core::Bytes(good), h + 12);
  ASSERT_EQ(good.size(), g + 8 + diff.size());
  EXPECT_EQ(msg(cg::dcf::read_metadata(ByteVec(good.begin(), good.begin() + g + 12))),
            "Unexpected EOF at offset 0 (needed 40 bytes, remaining 4)");
  EXPECT_EQ(msg(cg::dcf::read_metadata(ByteVec(good.begin(), good.begin() + g + 11))),
            "Invalid format (DCF): missing dcgd section in DCF");
  EXPECT_EQ(msg(cg::dcf::read_metadata(ByteVec(good.begin(), good.begin() + h + 16))),
            "Invalid format (DCF): missing dcgd section in DCF");
  EXPECT_EQ(msg(cg::dcf::read_metadata(ByteVec(good.begin(), good.begin() + 7))),
            "Invalid format (DCF): not a DCF file");
  // A chunk-map section longer than what follows its size field.
  ByteVec long_map = good;
  put_u32(long_map, h + 12, 5000);
  EXPECT_EQ(msg(cg::dcf::decode(long_map, nullptr, 0)),
            "Unexpected EOF at offset " + std::to_string(h + 16) + " (needed 5000 bytes, remaining " +
                std::to_string(good.size() - h - 16) + ")");
}

// ImageMagick as the outside reference for the parts of an AJP that are
// standard streams: its JPEG is decoded as ImageMagick decodes it, and a
// lossless WebP mask that ImageMagick wrote gives its alpha exactly.
TEST(AjpEdges, OutsideJpegAndWebpMaskMatchConvert) {
  if (!testing_support::convert_available()) GTEST_SKIP() << "ImageMagick convert is not installed";
  const int32_t w = 12, h = 6;
  ByteVec src = testing_support::rgba_pattern(w, h, 21, true);
  ByteVec jpeg = testing_support::convert_from_rgba(w, h, src, "jpg", "-quality 90");
  ASSERT_FALSE(jpeg.empty());
  ByteVec reference = testing_support::convert_to_rgba(jpeg, "jpg");
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(w * h * 4));
  ByteVec alpha_src(w * h * 4, 0);
  for (int i = 0; i < w * h; ++i) alpha_src[i * 4 + 3] = static_cast<uint8_t>(i * 9 + 3);
  ByteVec webp = testing_support::convert_from_rgba(w, h, alpha_src, "webp", "-define webp:lossless=true");
  ASSERT_FALSE(webp.empty());
  ByteVec webp_alpha = testing_support::convert_to_rgba(webp, "webp");
  ASSERT_EQ(webp_alpha.size(), alpha_src.size());

  auto img = cg::decode(testing_support::ajp_file(w, h, jpeg, webp));
  ASSERT_TRUE(img) << img.error().message();
  int worst = 0;
  for (int i = 0; i < w * h; ++i) {
    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs((*img->pixels)[i * 4 + k] - reference[i * 4 + k]));
    EXPECT_EQ((*img->pixels)[i * 4 + 3], webp_alpha[i * 4 + 3]) << i;
    EXPECT_EQ((*img->pixels)[i * 4 + 3], alpha_src[i * 4 + 3]) << i;
  }
  EXPECT_LE(worst, 2);
  EXPECT_TRUE(img->has_alpha);

  // A PMS8 mask with fewer bytes than the image, or one whose stream runs
  // short, falls back to opaque.
  ByteVec small_mask = testing_support::pms_file(8, 2, 2, {1, 2, 3, 4});
  ByteVec short_mask = testing_support::pms_file(8, w, h, {1, 2, 3});
  for (const ByteVec& mask : {small_mask, short_mask}) {
    auto fallback = cg::decode(testing_support::ajp_file(w, h, jpeg, mask)).value();
    EXPECT_TRUE(fallback.has_alpha);
    for (int i = 0; i < w * h; ++i) EXPECT_EQ((*fallback.pixels)[i * 4 + 3], 255) << i;
  }
  auto m = cg::ajp::read_metadata(testing_support::ajp_file(w, h, {}, {})).value();
  EXPECT_EQ(std::tuple(m.width, m.height, m.has_pixel, m.has_alpha), std::tuple(w, h, false, false));
}

}  // namespace

}  // namespace cg_edge_cases_test
