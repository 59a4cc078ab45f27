// The standard formats' byte-level rules checked on files assembled in the
// test itself: the WebP overlay search, the BMP info-header sizes and written
// header, TGA recognition, and the magic errors.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "formats/cg/bmp.h"
#include "formats/cg/cg.h"
#include "formats/cg/png.h"
#include "formats/cg/tga.h"
#include "core/zlib.h"
#include "formats/cg/webp.h"
#include "testing/cg_writers.h"

namespace standard_bytes_test {

namespace {

using testing_support::ByteVec;

// Folds a result into one string, so a single comparison checks both that a call failed and its
// exact text. An unexpected success shows up as "ok" in the failure output.
template <typename T>
std::string msg(const core::CoreResult<T>& r) {
  return r ? "ok" : r.error().message();
}

// Appends the low n bytes of v, least significant first: put(b, 24, 2) adds 24, 0. Bits above
// those n bytes are dropped.
void put(ByteVec& b, uint32_t v, int n = 4) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Lays out the code, a 32-bit size and the payload. Passing size makes the chunk claim more bytes
// than it carries, which is how the cases cut by the end of the file are built. An odd payload
// gets no pad byte here; riff() adds it.
ByteVec chunk(std::string_view code, const ByteVec& payload, std::optional<uint32_t> size = std::nullopt) {
  ByteVec b(code.begin(), code.end());
  put(b, size.value_or(static_cast<uint32_t>(payload.size())));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// A negative number is stored in two's complement: -4 becomes FC FF FF FF.
ByteVec number(int32_t n) {
  ByteVec b;
  put(b, static_cast<uint32_t>(n));
  return b;
}
// A RIFF "WEBP" file holding the given chunks (each padded to an even length).
ByteVec riff(std::initializer_list<ByteVec> chunks) {
  // The body starts with the form type because the RIFF size counts those four bytes, but not the
  // eight bytes of "RIFF" and the size itself.
  ByteVec body = {'W', 'E', 'B', 'P'};
  for (const auto& c : chunks) {
    body.insert(body.end(), c.begin(), c.end());
    // A chunk header is 8 bytes, so an odd total means an odd payload. The pad byte is counted in
    // the RIFF size but not in the chunk's own: the 5-byte VP8L chunk takes 14 bytes, giving a
    // RIFF size of 4 + 14 = 18.
    if (c.size() % 2) body.push_back(0);
  }
  ByteVec b = {'R', 'I', 'F', 'F'};
  put(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
// The left side is taken by value, so shared pieces such as junk stay unchanged. Bytes added to a
// riff() result lie past its declared size, because that size is not updated.
ByteVec operator+(ByteVec a, const ByteVec& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
cg::WebpOverlay name(std::string_view s) { return cg::WebpOverlay{ByteVec(s.begin(), s.end())}; }

TEST(StandardBytes, WebpOverlaySearchOrder) {
  const ByteVec image = chunk("VP8L", {1, 2, 3, 4, 5});  // odd: one pad byte in the file
  const ByteVec junk = chunk("JUNK", {9, 9, 9, 9});
  // Two 12-byte records push a preceding 12-byte "OVER" record to 36 bytes from the end. A look at
  // the last 12 or 24 bytes therefore misses it, and it has to be reached by stepping on from the
  // end of the RIFF data.
  const ByteVec junk24 = junk + junk;
  struct Case {
    const char* name;
    ByteVec file;
    std::optional<cg::WebpOverlay> want;
  };
  // A four-byte payload is read as a number, other payloads as a name that stops at its first zero
  // byte or at the end of the file. So b, g, 0, x, y, z, w gives "bg", and a chunk claiming 10
  // bytes with three present gives "abc". A name that starts with zero counts as no overlay.
  const Case cases[] = {
      {"none", riff({image}), std::nullopt},
      {"12 bytes at the end", riff({image}) + chunk("OVER", number(3)), cg::WebpOverlay{3}},
      {"12 bytes, then 12 more", riff({image}) + chunk("OVER", number(-4)) + junk, cg::WebpOverlay{-4}},
      {"first chunk after the RIFF data", riff({image}) + chunk("OVER", number(7)) + junk24, cg::WebpOverlay{7}},
      {"second chunk after the RIFF data", riff({image}) + junk + chunk("OVER", number(9)) + junk24,
       cg::WebpOverlay{9}},
      {"named, inside the RIFF data after odd chunks",
       riff({image, chunk("XTRA", {1, 2, 3}), chunk("OVER", {'b', 'g', 0, 'x', 'y', 'z', 'w'})}), name("bg")},
      {"number inside the RIFF data", riff({image, chunk("OVER", number(5))}), cg::WebpOverlay{5}},
      {"empty name", riff({image, chunk("OVER", {0, 'a'})}), std::nullopt},
      {"name cut by the end of the file", riff({image}) + chunk("OVER", {'a', 'b', 'c'}, 10), name("abc")},
      // Size 4 with only two bytes present is a name, not a number.
      {"number cut by the end of the file", riff({image}) + chunk("OVER", {'q', 0}, 4), name("q")},
      {"the trailing chunk wins over the inner one",
       riff({image, chunk("OVER", {'i', 'n'})}) + chunk("OVER", number(2)), cg::WebpOverlay{2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cg::find_webp_overlay(c.file), c.want);
  }
}

TEST(StandardBytes, MagicErrorsShowTheLeadingBytes) {
  const ByteVec ten = {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3, 4};
  // Ten bytes go in but the message lists the first eight, in decimal.
  EXPECT_EQ(msg(cg::decode_png(ten)), "Invalid magic: expected \"PNG\", got [71, 73, 70, 56, 57, 97, 1, 2]");
  // The outer "RIFF" tag matches here, so the refusal rests on the form type at bytes 8 to 11. The
  // message shows twelve bytes, enough to include it.
  const ByteVec wave = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  EXPECT_EQ(msg(cg::decode_webp(wave, nullptr, 0)),
            "Invalid magic: expected \"RIFF....WEBP\", got [82, 73, 70, 70, 4, 0, 0, 0, 87, 65, 86, 69]");
  ByteVec bm(40, 0);
  bm[0] = 'B';
  bm[1] = 'M';
  // The "BM" letters are right, but 25 bytes is one short of the 14-byte file header plus the
  // smallest, 12-byte info header. Too short a file gives the same magic error, which is why the
  // expected text shows the correct letters.
  EXPECT_EQ(msg(cg::decode_bmp(ByteVec(bm.begin(), bm.begin() + 25))), "Invalid magic: expected \"BM\", got [66, 77]");
  bm[0] = 'M';
  EXPECT_EQ(msg(cg::read_bmp_info(bm)), "Invalid magic: expected \"BM\", got [77, 77]");
}

// A 3 x 2 BMP with 24 bits per pixel, bottom row first, rows padded to 4 bytes.
ByteVec bmp24(uint32_t header_size) {
  // Pixels are stored blue, green, red. Three of them take 9 bytes, so each row carries 3 zero
  // bytes to reach 12, and the two rows make the 24 bytes used in the header below.
  const uint8_t bottom[] = {3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0};
  const uint8_t top[] = {13, 12, 11, 16, 15, 14, 19, 18, 17, 0, 0, 0};
  ByteVec b = {'B', 'M'};
  const uint32_t offset = 14 + header_size;
  put(b, offset + 24), put(b, 0), put(b, offset);
  put(b, header_size);
  // The 12-byte header holds width and height as 16-bit fields; the longer ones use 32 bits and go
  // on with compression and image size.
  if (header_size == 12) {
    put(b, 3, 2), put(b, 2, 2), put(b, 1, 2), put(b, 24, 2);
  } else {
    put(b, 3), put(b, 2), put(b, 1, 2), put(b, 24, 2), put(b, 0), put(b, 24);
    // Fields past the image size stay zero up to the declared header length, so the pixels begin
    // exactly at the stored offset.
    b.resize(14 + header_size, 0);
  }
  b.insert(b.end(), std::begin(bottom), std::end(bottom));
  b.insert(b.end(), std::begin(top), std::end(top));
  return b;
}

TEST(StandardBytes, BmpInfoHeaderSizes) {
  // Rows come out top first, as red, green, blue with alpha 255: the stored 13, 12, 11 of the top
  // row becomes 11, 12, 13, 255 at the front.
  const ByteVec want = {11, 12, 13, 255, 14, 15, 16, 255, 17, 18, 19, 255, 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255};
  for (uint32_t size : {12u, 40u, 52u, 56u, 108u, 124u}) {
    SCOPED_TRACE(size);
    const ByteVec file = bmp24(size);
    auto m = cg::read_bmp_info(file);
    ASSERT_TRUE(m) << m.error().message();
    // The row size is 3 pixels x 3 bytes = 9, without the padding of the stored row and without
    // the alpha byte that decoding adds.
    EXPECT_EQ(std::tuple(m->width, m->height, m->bpp, m->row_bytes, m->has_alpha), std::tuple(3, 2, 24, 9, false));
    auto img = cg::decode_bmp(file);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(std::tuple(img->cg_type, img->x, img->y, img->bpp, img->row_bytes, img->has_alpha),
              std::tuple(cg::CgType::Bmp, 0, 0, 24, 9, false));
    EXPECT_EQ(*img->pixels, want);
  }
  for (uint32_t size : {0u, 16u, 64u, 100u}) {
    SCOPED_TRACE(size);
    ByteVec file = bmp24(40);
    // Byte 14 is the low byte of the info-header size. The other three are already zero for 40, so
    // one write sets the whole field for these values. The "BM" letters stay intact, yet an
    // unlisted size is reported as a magic error.
    file[14] = static_cast<uint8_t>(size);
    EXPECT_EQ(msg(cg::decode_bmp(file)), "Invalid magic: expected \"BM\", got [66, 77]");
  }
}

TEST(StandardBytes, BmpWriterHeaderByteForByte) {
  ByteVec px;
  // Each channel of each pixel gets its own value apart from small overlaps, so swapped channels
  // or rows show up: pixel 2 is 20, 21, 22 with alpha 2.
  for (int i = 0; i < 6; ++i) px.insert(px.end(), {uint8_t(10 * i), uint8_t(10 * i + 1), uint8_t(10 * i + 2), uint8_t(i)});
  auto image = cg::image_from_rgba(2, 3, px);
  ASSERT_TRUE(image);
  auto file = cg::encode_bmp(*image);
  ASSERT_TRUE(file) << file.error().message();
  ByteVec want = {'B', 'M'};
  // The pixels start at 14 + 108 = 122 and take 2 x 3 x 4 = 24 bytes, for a file of 146. The
  // positive height 3 means the bottom row is stored first.
  put(want, 122 + 24), put(want, 0), put(want, 122), put(want, 108), put(want, 2), put(want, 3);
  put(want, 1, 2), put(want, 32, 2), put(want, 3), put(want, 24), put(want, 0), put(want, 0), put(want, 0),
      put(want, 0);
  // Channel masks for red, green, blue and alpha. Read as little-endian 32-bit values, they put
  // the bytes of a pixel in the order blue, green, red, alpha.
  put(want, 0x00FF0000), put(want, 0x0000FF00), put(want, 0x000000FF), put(want, 0xFF000000);
  want.insert(want.end(), {0x42, 0x47, 0x52, 0x73});
  want.resize(122, 0);
  // Rows are expected from the last to the first. Four-byte pixels keep each row a multiple of 4,
  // so no padding appears between them.
  for (int row = 2; row >= 0; --row)
    for (int col = 0; col < 2; ++col) {
      const uint8_t* p = &px[static_cast<std::size_t>((row * 2 + col) * 4)];
      want.insert(want.end(), {p[2], p[1], p[0], p[3]});
    }
  EXPECT_EQ(*file, want);
  auto back = cg::decode_bmp(*file);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(std::tuple(back->bpp, back->row_bytes, back->has_alpha), std::tuple(32, 8, true));
  EXPECT_EQ(*back->pixels, px);
}

TEST(StandardBytes, PngWriterUsesOneLevelSixStream) {
  ByteVec px(7 * 5 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7);
  auto file = cg::encode_png(*cg::image_from_rgba(7, 5, px));
  ASSERT_TRUE(file);
  // The IDAT payload starts at 8 + 25 + 8 with a zlib header: deflate, and
  // a level field of 2, which zlib writes for level 6.
  ASSERT_EQ(std::string(file->begin() + 37, file->begin() + 41), "IDAT");
  // The type ends at byte 41, where the two-byte zlib header begins; the low four bits of its
  // first byte name the compression method.
  EXPECT_EQ((*file)[41] & 0x0F, 8);
  EXPECT_EQ((*file)[42] >> 6, 2);
  auto m = cg::read_metadata(*file);
  ASSERT_TRUE(m);
  // For PNG the reported row size is 3, the colour bytes of one pixel, not 7 x 3 = 21 as the other
  // formats would give. Alpha is left out of the 24 bits and shows in has_alpha alone.
  EXPECT_EQ(std::tuple(m->width, m->height, m->bpp, m->row_bytes, m->has_alpha), std::tuple(7, 5, 24, 3, true));
}

// An 18-byte TGA header.
ByteVec tga(uint8_t id_length, uint8_t map_type, uint8_t type, uint16_t w, uint16_t h, uint8_t depth) {
  // Twelve bytes come before the size: three given fields, five for the colour map and four for
  // the image origin. Width, height, depth and descriptor bring the header to 18.
  ByteVec b = {id_length, map_type, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put(b, w, 2), put(b, h, 2);
  b.push_back(depth);
  b.push_back(0x20);  // top-left origin
  // The id field sits between header and pixels, so a reader that ignores id_length would take the
  // 'i' bytes for pixel data.
  b.resize(b.size() + id_length, 'i');
  return b;
}
// Appends the 26-byte footer: two zero 32-bit offsets, then the 18-byte signature.
ByteVec footer(ByteVec b) {
  b.resize(b.size() + 8, 0);
  const char sig[] = "TRUEVISION-XFILE.";
  b.insert(b.end(), sig, sig + sizeof sig);  // with its zero byte
  return b;
}

TEST(StandardBytes, TgaRecognition) {
  const ByteVec raw24 = tga(0, 0, 2, 2, 1, 24) + ByteVec{1, 2, 3, 4, 5, 6};
  const ByteVec raw32_id = tga(3, 0, 2, 1, 1, 32) + ByteVec{1, 2, 3, 4};
  // In 0x81 the high bit marks a run and the low seven bits hold the count less one, so the single
  // pixel 7, 8, 9 is repeated twice and fills the 2 x 1 picture.
  const ByteVec rle24 = tga(0, 0, 10, 2, 1, 24) + ByteVec{0x81, 7, 8, 9};
  struct Case {
    const char* name;
    ByteVec file;
    bool is_tga;
  };
  // Raw files are recognised by length: 18 + 2 x 3 = 24 bytes for raw24, and 18 + 3 + 4 = 25 with
  // the id field. A run-length file has no such predictable length and needs the footer. The
  // colour map, grey and 16-bit cases have matching pixel lengths, so the header field alone
  // causes the refusal.
  const Case cases[] = {
      {"raw, exact length", raw24, true},
      {"raw, one byte short", ByteVec(raw24.begin(), raw24.end() - 1), false},
      {"raw with an id field", raw32_id, true},
      {"raw with an id field, one byte short", ByteVec(raw32_id.begin(), raw32_id.end() - 1), false},
      {"run-length without footer", rle24, false},
      {"run-length with footer", footer(rle24), true},
      {"colour map", tga(0, 1, 2, 2, 1, 24) + ByteVec(6, 0), false},
      {"grey", tga(0, 0, 3, 2, 1, 24) + ByteVec(6, 0), false},
      {"16 bits", tga(0, 0, 2, 2, 1, 16) + ByteVec(4, 0), false},
      {"zero width", footer(tga(0, 0, 2, 0, 1, 24)), false},
      {"17 bytes", ByteVec(17, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cg::is_tga(c.file), c.is_tga);
    auto info = cg::read_tga_info(c.file);
    if (c.is_tga) {
      ASSERT_TRUE(info) << info.error().message();
    } else {
      EXPECT_EQ(msg(info), "Invalid format (TGA): not a 24 or 32 bit true-color TGA");
    }
  }
  auto m = cg::read_tga_info(raw32_id);
  EXPECT_EQ(std::tuple(m->width, m->height, m->bpp, m->row_bytes, m->has_alpha), std::tuple(1, 1, 32, 4, true));
  auto img = cg::decode_tga(raw24);
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ(std::tuple(img->cg_type, img->bpp, img->row_bytes, img->has_alpha), std::tuple(cg::CgType::Tga, 24, 6, false));
  EXPECT_EQ(*img->pixels, (ByteVec{3, 2, 1, 255, 6, 5, 4, 255}));
  auto rle = cg::decode_tga(footer(rle24));
  ASSERT_TRUE(rle) << rle.error().message();
  // Both pixels come from the one run, reordered to red, green, blue; the footer bytes after it
  // are left out of the picture.
  EXPECT_EQ(*rle->pixels, (ByteVec{9, 8, 7, 255, 9, 8, 7, 255}));
}


// A PNG built chunk by chunk: IHDR, the optional chunks, one IDAT of the given
// filtered rows, IEND.
ByteVec png(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour, const std::vector<std::pair<std::string, ByteVec>>& extra,
            const ByteVec& rows) {
  // PNG stores its integers most significant byte first, the reverse of put().
  auto be = [](ByteVec& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  ByteVec out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto add = [&](std::string_view type, const ByteVec& data) {
    be(out, static_cast<uint32_t>(data.size()));
    ByteVec typed(type.begin(), type.end());
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    // The checksum covers the type and the data but not the length, hence the joined buffer.
    be(out, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
  };
  ByteVec ihdr;
  be(ihdr, w), be(ihdr, h);
  ihdr.insert(ihdr.end(), {depth, colour, 0, 0, 0});
  add("IHDR", ihdr);
  // Extra chunks are written in the order given, so a caller must list PLTE before tRNS, as the
  // format requires.
  for (const auto& [type, data] : extra) add(type, data);
  // The rows are compressed as they stand, so the caller supplies the filter byte at the front of
  // each row; the cases below use 0, no filtering.
  add("IDAT", core::zlib::compress(rows, 6).value());
  add("IEND", {});
  return out;
}

TEST(StandardBytes, PngExpansionAndTransparencyByHand) {
  const ByteVec palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  struct Case {
    const char* name;
    ByteVec file;
    bool has_alpha;
    ByteVec want;
  };
  // 0x18 is 00 01 10 00 in binary, palette entries 0, 1, 2, 0; entry 2 has no tRNS value and stays
  // opaque. 0xA0 starts with bits 1, 0, 1: white, black, white. Four-bit grey is scaled by 17, so
  // 3 and 12 become 51 and 204. The colour key must match in all three channels: blue 31 against
  // 30 keeps its pixel opaque.
  const Case cases[] = {
      {"2-bit palette, two alphas", png(4, 1, 2, 3, {{"PLTE", palette}, {"tRNS", {0, 128}}}, {0, 0x18}), true,
       {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 10, 20, 30, 0}},
      {"2-bit palette", png(4, 1, 2, 3, {{"PLTE", palette}}, {0, 0x18}), false,
       {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 10, 20, 30, 255}},
      {"1-bit grey", png(3, 1, 1, 0, {}, {0, 0xA0}), false, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"4-bit grey", png(2, 1, 4, 0, {}, {0, 0x3C}), false, {51, 51, 51, 255, 204, 204, 204, 255}},
      {"RGB with a colour key", png(2, 1, 8, 2, {{"tRNS", {0, 10, 0, 20, 0, 30}}}, {0, 10, 20, 30, 10, 20, 31}), true,
       {10, 20, 30, 0, 10, 20, 31, 255}},
      // The key is compared at 16 bits, before the samples lose their low byte.
      {"16-bit grey with a key", png(2, 1, 16, 0, {{"tRNS", {0x12, 0x34}}}, {0, 0x12, 0x34, 0x12, 0x35}), true,
       {0x12, 0x12, 0x12, 0, 0x12, 0x12, 0x12, 255}},
      {"16-bit grey and alpha", png(1, 1, 16, 4, {}, {0, 0xAB, 0xCD, 0x80, 0x01}), true, {0xAB, 0xAB, 0xAB, 0x80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = cg::decode_png(c.file);
    ASSERT_TRUE(img) << img.error().message();
    // These values describe the decoded picture, so they are the same for a 1-bit grey source and
    // a 16-bit one.
    EXPECT_EQ(std::tuple(img->has_alpha, img->bpp, img->row_bytes, img->alpha_bytes), std::tuple(c.has_alpha, 24, 3, 1));
    EXPECT_EQ(*img->pixels, c.want);
    auto m = cg::read_metadata(c.file);
    ASSERT_TRUE(m);
    // The metadata must agree with the decoder, including files where transparency comes from a
    // tRNS chunk and not from the colour type.
    EXPECT_EQ(m->has_alpha, c.has_alpha);
  }
}

TEST(StandardBytes, WebpOverlayBaseThatCannotServe) {
  // The first pixel is magenta, which lets the base show through even with alpha 255; the second
  // is an ordinary colour and must survive.
  const ByteVec top = {255, 0, 255, 0, 1, 2, 3, 4};
  const ByteVec base_px = {9, 8, 7, 6, 5, 4, 3, 2};
  const ByteVec webp = cg::encode_webp(*cg::image_from_rgba(2, 1, top)).value();
  const ByteVec base = cg::encode_png(*cg::image_from_rgba(2, 1, base_px)).value();
  // A full PNG signature followed by two stray bytes: it is recognised as PNG but cannot be
  // decoded.
  const ByteVec broken = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
  std::vector<uint32_t> asked;
  cg::CgBaseSource src;
  src.by_index = [&](uint32_t i) -> std::optional<cg::CgBaseEntry> {
    asked.push_back(i);
    // The entry only refers to the bytes, so base and broken must outlive the decode calls.
    return cg::CgBaseEntry{nullptr, i == 0 ? std::span<const uint8_t>(base) : std::span<const uint8_t>(broken)};
  };
  // Overlay numbers count from 1 while the source is asked from 0, so number 1 asks for entry 0
  // and takes its first pixel, alpha included. Number 2 reaches the broken entry, and the WebP
  // picture is returned unchanged, not an error. Number -3 gives the same picture without a
  // lookup.
  for (auto [n, want, ask] : {std::tuple{1, ByteVec{9, 8, 7, 6, 1, 2, 3, 4}, std::vector<uint32_t>{0}},
                              std::tuple{2, top, std::vector<uint32_t>{1}},
                              std::tuple{-3, top, std::vector<uint32_t>{}}}) {
    SCOPED_TRACE(n);
    // The callback appends to one list shared by the rounds, so it is emptied before each decode.
    asked.clear();
    auto img = cg::decode_webp(webp + chunk("OVER", number(n)), &src, 0);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(*img->pixels, want);
    EXPECT_EQ(asked, ask);
  }
}

}  // namespace

}  // namespace standard_bytes_test
