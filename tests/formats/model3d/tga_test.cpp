// The 3-D TGA reader against ImageMagick's TGA writer, and its own rules on
// row order, run-length packets and refused layouts.
#include <gtest/gtest.h>

#include "core/numeric.h"
#include "formats/model3d/tga3d.h"
#include "testing/cg_writers.h"
#include "testing/model3d_writers.h"

namespace tga_test {

namespace {

using model3d::math::read_tga;
using testing_support::ByteVec;
using testing_support::TgaSpec;
using Kind = model3d::ReadError::Kind;

// Dereferences the image's pixel buffer, so it may be called only after the read has succeeded;
// the tests assert that first.
ByteVec pixels_of(const cg::CgImage& img) { return *img.pixels; }

// Flat blocks of colour, so that run-length files hold runs as well as raw packets.
ByteVec blocky(int32_t w, int32_t h, uint32_t seed) {
  // Columns alternate in bands of five: x 0 to 4 is flat, x 5 to 9 is noise, and so on. A flat
  // pixel on row 2 is 2, 42, 82, 122, so its alpha is not 255 and a lost alpha channel shows.
  ByteVec noise = testing_support::rgba_pattern(w, h, seed);
  ByteVec out(noise.size());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        out[(std::size_t(y) * w + x) * 4 + c] =
            (x / 5) % 2 ? noise[(std::size_t(y) * w + x) * 4 + c] : uint8_t(40 * c + y);
  return out;
}

TEST(Tga3d, MatchesImageMagickFiles) {
  if (!testing_support::convert_available()) GTEST_SKIP() << "ImageMagick is not installed";
  struct Row {
    const char* what;
    int32_t w, h;
    bool alpha;
    bool rle;
  } rows[] = {
      {"24-bit raw", 13, 7, false, false},
      {"32-bit raw", 9, 11, true, false},
      {"24-bit run-length", 31, 6, false, true},
      {"32-bit run-length", 17, 9, true, true},
  };
  uint32_t seed = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ByteVec rgba = blocky(r.w, r.h, seed++);
    // ImageMagick stores the rows top first whatever the orientation it is
    // given and only writes the orientation into the descriptor, so the files
    // ask for the top-first orientation, which is what they hold.
    std::string options = r.alpha ? "-type TrueColorAlpha" : "-alpha off -type TrueColor";
    options += " -orient TopLeft";
    if (r.rle) options += " -compress RLE";
    const ByteVec file = testing_support::convert_from_rgba(r.w, r.h, rgba, "tga", options);
    // An empty result has to stop the test here, because the next checks index bytes up to 17.
    ASSERT_FALSE(file.empty());
    // Header bytes 2, 16 and 17 hold the image type, the bits per pixel and the descriptor.
    // Checking them first proves that the writer produced the layout this row names, so a
    // run-length row can't pass on a raw file.
    ASSERT_EQ(file[2], r.rle ? 10 : 2);
    ASSERT_EQ(file[16], r.alpha ? 32 : 24);
    ASSERT_EQ(file[17] & 0x30, 0x20);
    auto img = read_tga(file);
    ASSERT_TRUE(img) << model3d::kind_name(img.error().kind);
    EXPECT_EQ(std::pair(img->width, img->height), std::pair(r.w, r.h));
    EXPECT_EQ(img->has_alpha, r.alpha);
    // A 24-bit file stores no alpha, so the expected pixels are made opaque before the comparison.
    if (!r.alpha)
      for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    EXPECT_EQ(pixels_of(*img), rgba);
  }
}

// Stored rows: red green / blue white.
TgaSpec two_by_two(uint8_t descriptor) {
  TgaSpec s;
  s.width = 2;
  s.height = 2;
  s.bits = 24;
  s.descriptor = descriptor;
  s.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  return s;
}

TEST(Tga3d, RowOrderFromTheDescriptor) {
  const ByteVec red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
  auto cat = [](std::initializer_list<ByteVec> px) {
    ByteVec out;
    for (const auto& p : px) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Bit 0x20 means top row first and bit 0x10 means right to left. With 0x10 alone the stored rows
  // swap to blue white / red green, then each is mirrored to white blue / green red.
  struct Row {
    uint8_t descriptor;
    ByteVec want;
  } rows[] = {
      {0, cat({blue, white, red, green})},
      {0x20, cat({red, green, blue, white})},
      {0x10, cat({white, blue, green, red})},
      {0x30, cat({green, red, white, blue})},
  };
  for (const Row& r : rows) {
    for (bool rle : {false, true}) {
      TgaSpec s = two_by_two(r.descriptor);
      s.rle = rle;
      auto img = read_tga(testing_support::write_tga(s));
      ASSERT_TRUE(img);
      EXPECT_EQ(pixels_of(*img), r.want) << int(r.descriptor) << (rle ? " rle" : "");
      EXPECT_FALSE(img->has_alpha);
    }
  }
}

TEST(Tga3d, RunPastTheLastPixelFillsOnlyTheImage) {
  TgaSpec s = two_by_two(0x20);
  s.rle = true;
  ByteVec file = testing_support::write_tga(s);
  // Keeps only the 18-byte header, so the packets below are the whole of the pixel data.
  file.resize(18);
  // One run of 100 and one raw packet of 5, each more than the 4 pixels.
  for (uint8_t b : {uint8_t(0x80 | 99), uint8_t(1), uint8_t(2), uint8_t(3)}) file.push_back(b);
  auto img = read_tga(file);
  ASSERT_TRUE(img);
  // Colours are stored blue, green, red, so the bytes 1, 2, 3 come back as 3, 2, 1 with alpha 255.
  EXPECT_EQ(pixels_of(*img), (ByteVec{3, 2, 1, 255, 3, 2, 1, 255, 3, 2, 1, 255, 3, 2, 1, 255}));
  file.resize(18);
  // Five pixels would need 15 bytes and only 12 follow. The read must still succeed, since the
  // image is full after four.
  file.push_back(4);  // raw packet of five: the fifth pixel is never read
  for (int i = 0; i < 4 * 3; ++i) file.push_back(uint8_t(i));
  EXPECT_TRUE(read_tga(file));
}

TEST(Tga3d, RefusedFiles) {
  // Each case starts from a layout the reader accepts and changes it, so a refusal comes from that
  // change.
  auto with = [](std::function<void(TgaSpec&)> change) {
    TgaSpec s = two_by_two(0);
    change(s);
    return testing_support::write_tga(s);
  };
  ByteVec raw_cut = with([](TgaSpec&) {});
  // Leaves 11 of the 12 bytes that four 24-bit pixels need.
  raw_cut.pop_back();
  ByteVec rle_cut = with([](TgaSpec& s) { s.rle = true; });
  rle_cut.pop_back();
  ByteVec huge = with([](TgaSpec&) {});
  // The file still holds four pixels, so expecting ImageTooLarge rather than Truncated also fixes
  // the order: the size is checked before the data length.
  huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;  // 65535 x 65535, before any pixel data
  ByteVec id_past_end = with([](TgaSpec&) {});
  id_past_end.resize(18);
  // Byte 0 is the length of the image id; five bytes are promised where the file already ends.
  id_past_end[0] = 5;
  struct Row {
    const char* what;
    ByteVec file;
    Kind kind;
  } rows[] = {
      {"colour map", with([](TgaSpec& s) { s.colormap_type = 1; }), Kind::BadHeader},
      {"colour-mapped type", with([](TgaSpec& s) { s.image_type = 1; }), Kind::BadHeader},
      {"grey type 3", with([](TgaSpec& s) { s.image_type = 3; }), Kind::BadHeader},
      {"grey type 11", with([](TgaSpec& s) { s.image_type = 11; }), Kind::BadHeader},
      {"16 bits", with([](TgaSpec& s) { s.bits = 16; }), Kind::BadHeader},
      {"zero width", with([](TgaSpec& s) { s.width = 0; }), Kind::BadHeader},
      {"truncated raw pixels", raw_cut, Kind::Truncated},
      {"truncated run-length pixels", rle_cut, Kind::Truncated},
      {"a side past the image limit", huge, Kind::ImageTooLarge},
      {"image id past the end", id_past_end, Kind::Truncated},
      {"short header", ByteVec(17, 0), Kind::Truncated},
  };
  for (const Row& r : rows) {
    auto got = read_tga(r.file);
    // Must be an assertion that stops the test, as the error is read next.
    ASSERT_FALSE(got) << r.what;
    EXPECT_EQ(got.error().kind, r.kind) << r.what;
  }
  EXPECT_FALSE(core::image_size_ok(65535, 65535));
}

TEST(Tga3d, ImageIdIsSkipped) {
  TgaSpec s = two_by_two(0x20);
  // These 14 bytes sit between header and pixels; a reader that didn't skip them would take them
  // for colours.
  s.id = "made by a test";
  s.bits = 32;
  // An alpha other than 255 tells a value read from the file from one filled in.
  s.rgba[3] = 7;
  auto img = read_tga(testing_support::write_tga(s));
  ASSERT_TRUE(img);
  EXPECT_EQ(pixels_of(*img), s.rgba);
  EXPECT_TRUE(img->has_alpha);
}

}  // namespace

}  // namespace tga_test
