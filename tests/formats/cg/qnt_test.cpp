// QNT: encoder round trips, header forms, alpha-section rules, truncation and the size limit.
#include <gtest/gtest.h>
#include <zlib.h>

#include "formats/cg/cg.h"
#include "formats/cg/qnt.h"
#include "core/zlib.h"
#include "testing/cg_writers.h"

namespace qnt_test {

namespace {

using testing_support::ByteVec;
using testing_support::put_u32;

// Checks the QNT encoder and decoder against each other and against streams laid out by hand, so
// that a mistake shared by both sides would still show. testing_support::qnt_file or
// cg::qnt::encode supply ordinary files, while handmade places raw planes behind a chosen header
// form. Error tests patch single header fields or cut a good file, then compare the whole message
// or error value. The section sizes come from read_header, because compressed lengths are not
// fixed.
ByteVec zlib_of(const ByteVec& plain) { return core::zlib::compress(plain, 6).value(); }

TEST(Qnt, EncodeDecodeRoundTripsEverySizeShape) {
  struct Case {
    int32_t w, h;
    bool alpha;
  };
  // Odd widths and heights matter because planes are stored in 2 x 2 blocks: 17 x 9 is padded to
  // 18 x 10, and the padding must not show up in the decoded pixels.
  for (Case c : {Case{1, 1, true},
                 {2, 2, true},
                 {3, 3, true},
                 {4, 1, false},
                 {1, 5, true},
                 {17, 9, true},
                 {64, 33, false},
                 {127, 2, true}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " alpha " << c.alpha);
    ByteVec rgba = testing_support::rgba_pattern(c.w, c.h, c.w * 31 + c.h);
    cg::CgImage src = testing_support::cg_image(c.w, c.h, rgba);
    // A negative offset proves that the position is kept as a signed value on the way out and
    // back.
    src.x = -7;
    src.y = 12;
    src.has_alpha = c.alpha;
    ByteVec file = cg::qnt::encode(src).value();
    auto img = cg::decode(file);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->cg_type, cg::CgType::Qnt);
    EXPECT_EQ(img->x, -7);
    EXPECT_EQ(img->y, 12);
    EXPECT_EQ(img->bpp, 24);
    EXPECT_EQ(img->row_bytes, c.w * 3);
    EXPECT_EQ(img->has_alpha, c.alpha);
    EXPECT_TRUE(img->has_pixel);
    // With has_alpha off, the source's alpha values are lost and come back as 255. Colour has to
    // survive exactly in both cases.
    ByteVec want = rgba;
    if (!c.alpha)
      for (std::size_t i = 3; i < want.size(); i += 4) want[i] = 255;
    EXPECT_EQ(*img->pixels, want);
  }
}

TEST(Qnt, WriterLayoutMatchesTheFormat) {
  // 1 x 1: one block per plane, so the colour stream is 12 bytes and the alpha stream 4.
  cg::CgImage one = testing_support::cg_image(1, 1, {10, 20, 30, 40});
  one.x = 3;
  ByteVec file = cg::qnt::encode(one).value();
  ASSERT_GE(file.size(), 52u);
  EXPECT_EQ(ByteVec(file.begin(), file.begin() + 4), (ByteVec{'Q', 'N', 'T', 0}));
  auto h = cg::qnt::read_header(file).value();
  EXPECT_EQ(h.text(),
            "QntHeader { version: 1, hdr_size: 52, x0: 3, y0: 0, width: 1, height: 1, bpp: 24, rsv: 1, pixel_size: " +
                std::to_string(h.pixel_size) + ", alpha_size: " + std::to_string(h.alpha_size) + " }");
  EXPECT_EQ(file.size(), 52u + h.pixel_size + h.alpha_size);
  // On input n is the buffer's capacity and on output the inflated length, so it has to be set to
  // 64 again before the second call. Inflating with zlib directly checks the stored bytes without
  // help from the QNT decoder.
  uLongf n = 64;
  ByteVec colour(64), alpha(64);
  ASSERT_EQ(uncompress(colour.data(), &n, file.data() + 52, h.pixel_size), Z_OK);
  colour.resize(n);
  // Blue, green, red planes; the three padding bytes of each block are zero.
  EXPECT_EQ(colour, (ByteVec{30, 0, 0, 0, 20, 0, 0, 0, 10, 0, 0, 0}));
  n = 64;
  ASSERT_EQ(uncompress(alpha.data(), &n, file.data() + 52 + h.pixel_size, h.alpha_size), Z_OK);
  alpha.resize(n);
  EXPECT_EQ(alpha, (ByteVec{40, 0, 0, 0}));
}

// A hand-built file: stored values are prediction minus actual, and the header
// forms (short, long with a larger hdr_size) place the sections.
ByteVec handmade(int32_t version, int32_t hdr_size, const ByteVec& colour_plain, const ByteVec& alpha_plain, int32_t w,
                 int32_t h) {
  // An empty plane becomes an empty section with size 0, not a compressed empty stream. That is
  // how a missing colour or alpha section is written.
  ByteVec zc = colour_plain.empty() ? ByteVec{} : zlib_of(colour_plain);
  ByteVec za = alpha_plain.empty() ? ByteVec{} : zlib_of(alpha_plain);
  // Filling the header with 0xEE makes any byte not set below visibly wrong if it is read. The
  // fourth magic byte is set to x, which the decoder has to accept.
  ByteVec f(static_cast<std::size_t>(hdr_size), 0xEE);
  f[0] = 'Q', f[1] = 'N', f[2] = 'T', f[3] = 'x';
  put_u32(f, 4, version);
  // Version 0 has no hdr_size field, so its fields start at 8 rather than 12. The eight fields
  // take 32 bytes and end at 40 or 44; the sections begin at hdr_size, which may be later.
  const std::size_t base = version == 0 ? 8 : 12;
  if (version != 0) put_u32(f, 8, hdr_size);
  for (auto [i, v] : {std::pair{0, 5}, {1, 6}, {2, w}, {3, h}, {4, 32}, {5, 0}})
    put_u32(f, base + 4 * i, static_cast<uint32_t>(v));
  put_u32(f, base + 24, static_cast<uint32_t>(zc.size()));
  put_u32(f, base + 28, static_cast<uint32_t>(za.size()));
  f.insert(f.end(), zc.begin(), zc.end());
  f.insert(f.end(), za.begin(), za.end());
  return f;
}

TEST(Qnt, HeaderFormsAndPrediction) {
  // 2 x 2, red plane only: actual values 200, 180 / 170, 60.
  // Stored: (0,0)=200; (1,0)= 200-180=20; (0,1)= 200-170=30; (1,1)= ((180+170)/2)-60=115,
  // the sum taken without wrapping at 256.
  // Block order within a plane: (0,0), (0,1), (1,0), (1,1).
  ByteVec colour(12, 0);
  // Planes are stored blue, green, red with four bytes each, so red fills bytes 8 to 11. At (1,1)
  // the sum 180 + 170 = 350 halves to 175, and 175 - 115 = 60. Wrapped to 94 it would halve to 47
  // and give 188 instead.
  colour[8] = 200, colour[9] = 30, colour[10] = 20, colour[11] = 115;
  // A stored 0 means equal to the prediction, so the single 7 spreads over the whole alpha plane.
  ByteVec alpha = {7, 0, 0, 0};
  // Version 0 has its sections at 48, version 2 uses the shortest long header of 44 bytes, and
  // version 1 with 60 leaves 16 filler bytes that must be skipped.
  for (auto [version, hdr] : {std::pair{0, 48}, {2, 44}, {1, 60}}) {
    SCOPED_TRACE(testing::Message() << "version " << version << " hdr " << hdr);
    ByteVec f = handmade(version, hdr, colour, alpha, 2, 2);
    auto img = cg::qnt::decode(f);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->x, 5);
    EXPECT_EQ(img->y, 6);
    EXPECT_EQ(img->bpp, 32);
    EXPECT_EQ(img->row_bytes, 8);
    EXPECT_EQ(*img->pixels, (ByteVec{200, 0, 0, 7, 180, 0, 0, 7, 170, 0, 0, 7, 60, 0, 0, 7}));
  }
  // Without a colour section: black with the alpha; without alpha: opaque.
  auto black = cg::qnt::decode(handmade(1, 44, {}, {9, 0, 0, 0}, 2, 1)).value();
  EXPECT_FALSE(black.has_pixel);
  EXPECT_EQ(*black.pixels, (ByteVec{0, 0, 0, 9, 0, 0, 0, 9}));
  auto opaque = cg::qnt::decode(handmade(1, 44, colour, {}, 2, 2)).value();
  EXPECT_FALSE(opaque.has_alpha);
  EXPECT_EQ((*opaque.pixels)[3], 255);
}

TEST(Qnt, AlphaSectionLengthRange) {
  // 3 x 3 pads to 4 x 4: the reader accepts 4*3 to 4*4 alpha bytes.
  for (auto [n, ok] : {std::pair{11, false}, {12, true}, {16, true}, {17, false}}) {
    std::vector<uint8_t> alpha(9, 255);
    ByteVec plain(n, 0);
    auto r = cg::qnt::decode_alpha(3, 3, alpha, zlib_of(plain));
    // The lower bound of 12 allows a stream without the last padding row. Both 11 and 17 bytes
    // fail as a zlib error, because the inflated length is part of that check.
    EXPECT_EQ(r.has_value(), ok) << n;
    if (!ok) {
      EXPECT_EQ(r.error().message(), "Zlib decompression failed");
    }
  }
}

TEST(Qnt, HeaderErrors) {
  ByteVec good = testing_support::qnt_file(2, 2, testing_support::rgba_pattern(2, 2, 1));
  struct Case {
    const char* name;
    std::size_t field;  // 0 for none
    int32_t value;
    // The value 9999 is beyond the file's length and keeps it whole; the cut is made after the
    // patch.
    std::size_t keep;  // bytes kept
    std::string message;
  };
  auto field_text = [](int32_t hdr, int32_t w, int32_t h, int32_t ps, int32_t as) {
    return "Invalid format (QNT): invalid QNT header: QntHeader { version: 1, hdr_size: " + std::to_string(hdr) +
           ", x0: 0, y0: 0, width: " + std::to_string(w) + ", height: " + std::to_string(h) +
           ", bpp: 24, rsv: 1, pixel_size: " + std::to_string(ps) + ", alpha_size: " + std::to_string(as) + " }";
  };
  // Taken from the unpatched file, since the expected messages print these sizes in full.
  auto h = cg::qnt::read_header(good).value();
  std::vector<Case> cases = {
      {"three bytes", 0, 0, 3, "Invalid magic: expected \"QNT\", got [81, 78, 84]"},
      {"39 bytes", 0, 0, 39, "Unexpected EOF at offset 0 (needed 40 bytes, remaining 39)"},
      {"43 bytes long form", 0, 0, 43, "Unexpected EOF at offset 0 (needed 44 bytes, remaining 43)"},
      {"hdr_size 43", 8, 43, 9999, field_text(43, 2, 2, h.pixel_size, h.alpha_size)},
      {"width 0", 20, 0, 9999, field_text(52, 0, 2, h.pixel_size, h.alpha_size)},
      {"height -1", 24, -1, 9999, field_text(52, 2, -1, h.pixel_size, h.alpha_size)},
      {"negative alpha", 40, -5, 9999, field_text(52, 2, 2, h.pixel_size, -5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVec f = good;
    if (c.field) put_u32(f, c.field, static_cast<uint32_t>(c.value));
    f.resize(std::min(c.keep, f.size()));
    auto r = cg::qnt::decode(f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // An all-zero version field selects the short form, whose header is 48 bytes. The long form
  // needs 44, so the version must be read before the required length is known.
  ByteVec v0(47, 0);
  v0[0] = 'Q', v0[1] = 'N', v0[2] = 'T';
  EXPECT_EQ(cg::qnt::read_header(v0).error().message(), "Unexpected EOF at offset 0 (needed 48 bytes, remaining 47)");
}

TEST(Qnt, TruncationAtEveryByteOfTheSections) {
  ByteVec f = testing_support::qnt_file(5, 3, testing_support::rgba_pattern(5, 3, 9));
  auto h = cg::qnt::read_header(f).value();
  const std::size_t total = 52u + h.pixel_size + h.alpha_size;
  ASSERT_EQ(f.size(), total);
  // Starts at 52, where the header is complete. Both sections are requested as one block, so the
  // error has the same offset and need at each cut, even inside the alpha section: at n = 60 it
  // reports 8 bytes remaining.
  for (std::size_t n = 52; n < total; ++n) {
    auto r = cg::qnt::decode(ByteVec(f.begin(), f.begin() + n));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), core::CoreError::unexpected_eof(52, h.pixel_size + h.alpha_size, n - 52)) << n;
  }
  // A header whose sections start beyond the file reports nothing remaining.
  ByteVec far = f;
  put_u32(far, 8, 5000);
  // The remaining count is held at 0 when the start lies past the end; a plain unsigned
  // subtraction would wrap to a huge number.
  EXPECT_EQ(cg::qnt::decode(far).error(), core::CoreError::unexpected_eof(5000, h.pixel_size + h.alpha_size, 0));
  // Bytes after the alpha section are ignored.
  ByteVec longer = f;
  longer.push_back(1);
  EXPECT_TRUE(cg::qnt::decode(longer));
}

TEST(Qnt, CorruptOrMissizedColourStream) {
  // The stream itself is valid zlib data but inflates to 48 bytes where 12 are expected, so a
  // wrong length is reported just like corrupt data.
  ByteVec colour(12 * 4, 0);  // right size for 2 x 2 would be 12
  auto r = cg::qnt::decode(handmade(1, 44, colour, {}, 2, 2));
  EXPECT_EQ(r.error().message(), "Zlib decompression failed");
  // A large image over a few compressed bytes fails the same way (before any allocation).
  for (auto [c, a] : {std::pair{ByteVec(12, 0), ByteVec{}}, {ByteVec{}, ByteVec(4, 0)}})
    EXPECT_EQ(cg::qnt::decode(handmade(1, 44, c, a, 8000, 8000)).error().message(), "Zlib decompression failed");
}

TEST(Qnt, SizeLimitRefusedBeforeInflating) {
  // The limit is on the pixel count, 67108864, and not on a side: 8193 * 8193 = 67125249 is over
  // it, as is a single row or column one pixel too long.
  for (auto [w, h] : {std::pair{67108865, 1}, {1, 67108865}, {8193, 8193}}) {
    ByteVec f = handmade(1, 44, {}, {}, w, h);
    auto r = cg::qnt::decode(f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, core::CoreError::Kind::Format);
    EXPECT_STREQ(r.error().context, "QNT");
  }
  EXPECT_TRUE(cg::qnt::read_metadata(handmade(1, 44, {}, {}, 16385, 1)));  // metadata reads headers only
}

TEST(Qnt, EncoderErrors) {
  cg::CgImage img = testing_support::cg_image(2, 2, ByteVec(16, 0));
  img.width = 0;
  EXPECT_EQ(cg::qnt::encode(img).error().message(), "Invalid format (QNT): invalid CG dimensions 0x2");
  img.width = 3;
  // The buffer holds 16 bytes for 2 x 2, and width 3 needs 3 * 2 * 4 = 24, so the encoder has to
  // refuse before reading past its end.
  EXPECT_EQ(cg::qnt::encode(img).error().message(), "Invalid format (QNT): Cg pixel buffer shorter than w * h * 4");
}

}  // namespace

}  // namespace qnt_test
