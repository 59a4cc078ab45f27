// Tests for textures: constructors and their size rules, conversions, pixel
// reads and bilinear sampling at the edges.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/cg/cg.h"
#include "gfx/draw.h"
#include "gfx/texture.h"
#include "testing/budget_refusal.h"
#include "testing/log_capture.h"

namespace texture_test {

namespace {

using gfx::Texture;
using testing_support::LogCapture;
namespace texture = gfx::texture;

TEST(Texture, ConstructorsFillAndFlag) {
  const Texture neg = texture::new_filled(-5, 3, 0x11223344);
  EXPECT_EQ(neg.width, 0);
  EXPECT_EQ(neg.height, 3);
  EXPECT_TRUE(neg.pixels.empty());
  EXPECT_EQ(texture::get_pixel(neg, 0, 0), 0u);
  EXPECT_EQ(texture::sample_bilinear(neg, 0.5f, 0.5f), (gfx::Rgba{0, 0, 0, 0}));

  const Texture opaque = texture::new_opaque(2, 1, 0x00112233);
  EXPECT_EQ(opaque.pixels, (std::vector<uint8_t>{0x33, 0x22, 0x11, 0xFF, 0x33, 0x22, 0x11, 0xFF}));
  EXPECT_TRUE(opaque.rgb_storage);
  EXPECT_FALSE(opaque.has_alpha);

  const Texture filled = texture::new_filled(1, 2, 0x80402010);
  EXPECT_EQ(filled.pixels, (std::vector<uint8_t>{0x10, 0x20, 0x40, 0x80, 0x10, 0x20, 0x40, 0x80}));
  EXPECT_TRUE(filled.has_alpha);
  EXPECT_FALSE(filled.rgb_storage);
  EXPECT_TRUE(filled.pixels.dirty);
  EXPECT_FALSE(filled.gpu_dirty);
  EXPECT_EQ(filled.alpha_mod, 255);

  const Texture clear = texture::new_transparent(3, 3);
  EXPECT_EQ(clear.pixels, std::vector<uint8_t>(36, 0));
  EXPECT_TRUE(clear.has_alpha);
}

TEST(Texture, SizesOverTheImageLimitGiveAnEmptyTextureAndOneWarning) {
  LogCapture log;
  for (auto [w, h] : {std::pair{67108865, 1}, std::pair{1, 67108865}, std::pair{16384, 16384}}) {
    const Texture t = texture::new_filled(w, h, 0xFFFFFFFF);
    EXPECT_EQ(t.width, 0);
    EXPECT_EQ(t.height, 0);
    EXPECT_TRUE(t.pixels.empty());
  }
  ASSERT_EQ(log.lines().size(), 3u);
  EXPECT_EQ(log.lines()[0], "texture of 67108865 x 1 is over the image size limit; an empty texture is used");

  // A CG whose header claims a giant size with a short buffer allocates nothing.
  cg::CgImage huge;
  huge.width = 100000;
  huge.height = 100000;
  huge.pixels = std::make_shared<const std::vector<uint8_t>>(16, 0);
  EXPECT_EQ(texture::from_cg(huge).pixels.size(), 0u);
  EXPECT_EQ(log.lines().size(), 4u);

  // The limit is on the pixels in all: a side may pass 16384 (a staff roll).
  const Texture longest = texture::new_transparent(16384, 2);
  EXPECT_EQ(longest.pixels.size(), 16384u * 2u * 4u);
  for (auto [w, h] : {std::pair{20000, 2}, std::pair{1, 24000}}) {
    const Texture t = texture::new_transparent(w, h);
    EXPECT_EQ(std::pair(t.width, t.height), std::pair(w, h));
    EXPECT_EQ(t.pixels.size(), std::size_t(w) * h * 4);
  }
  EXPECT_EQ(log.lines().size(), 4u);
}

TEST(Texture, ConstructorsFromCallerData) {
  const auto bad = texture::from_rgba(2, 2, std::vector<uint8_t>(15), true);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Invalid dimensions: 2x2");
  EXPECT_FALSE(texture::from_rgba(-1, 0, {}, true));
  // A product that overflows 64 bits is a mismatch, not a wrap-around.
  EXPECT_FALSE(texture::from_rgba(INT32_MAX, INT32_MAX, std::vector<uint8_t>(4), true));
  const auto good = texture::from_rgba(1, 1, {1, 2, 3, 4}, false);
  ASSERT_TRUE(good);
  EXPECT_FALSE(good->has_alpha);
  // Without alpha the alpha bytes say so: 255, whatever was handed in.
  EXPECT_EQ(good->pixels, (std::vector<uint8_t>{1, 2, 3, 255}));

  const uint8_t map[] = {7, 9, 11};
  const auto amap = texture::from_alpha_map(2, 1, map);
  ASSERT_TRUE(amap);
  EXPECT_EQ(amap->pixels, (std::vector<uint8_t>{7, 0, 0, 7, 9, 0, 0, 9}));
  EXPECT_TRUE(amap->is_rmap);
  const auto short_map = texture::from_alpha_map(2, 2, map);
  ASSERT_FALSE(short_map);
  EXPECT_EQ(short_map.error().message(), "Invalid dimensions: 2x2");

  cg::CgImage image;
  image.width = 2;
  image.height = 2;
  image.has_alpha = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
  const Texture padded = texture::from_cg(image);
  EXPECT_EQ(padded.pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(padded.has_alpha);
  image.has_alpha = false;
  const Texture opaque = texture::from_cg(image);
  EXPECT_EQ(opaque.pixels, (std::vector<uint8_t>{1, 2, 3, 255, 5, 6, 7, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
}

TEST(Texture, ConversionsAndReplacement) {
  const auto empty = texture::to_cg(texture::new_transparent(0, 0));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "Core error: Invalid format (CG): invalid CG dimensions 0x0");

  Texture t = texture::new_opaque(2, 1, 0x030201);
  const auto cg = texture::to_cg(t);
  ASSERT_TRUE(cg);
  EXPECT_EQ(*cg->pixels, t.pixels);
  EXPECT_FALSE(cg->has_alpha);

  const std::vector<uint8_t> too_many(9, 7);
  EXPECT_EQ(texture::replace_pixels(t, too_many).error().message(), "Invalid dimensions: 2x1");
  EXPECT_EQ(t.pixels[0], 1);
  t.pixels.dirty = false;
  ASSERT_TRUE(texture::replace_pixels(t, std::vector<uint8_t>(8, 7)));
  EXPECT_EQ(t.pixels, std::vector<uint8_t>(8, 7));
  EXPECT_TRUE(t.pixels.dirty);

  t.pixels.dirty = false;
  const Texture c = texture::clone(t);
  EXPECT_TRUE(c.pixels.dirty);
  EXPECT_EQ(c.pixels, t.pixels);
  EXPECT_TRUE(c.rgb_storage);
}

// Textures made from one CG read its decoded bytes; the first write into one
// gives it bytes of its own, and neither the CG nor the others change.
TEST(Texture, TexturesFromOneCgShareItsPixelsUntilWrittenInto) {
  std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  cg::CgImage image;
  image.width = 2;
  image.height = 1;
  image.has_alpha = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(bytes);
  Texture a = texture::from_cg(image);
  const Texture b = texture::from_cg(image);
  EXPECT_EQ(a.pixels.bytes().data(), image.pixels->data());
  EXPECT_TRUE(a.pixels.shares_with(b.pixels));
  // Copies and clones share too; reads through a const texture never copy.
  const Texture c = texture::clone(b);
  EXPECT_TRUE(c.pixels.shares_with(b.pixels));
  EXPECT_EQ(texture::get_pixel(c, 1, 0), 0x08070605u);
  EXPECT_EQ(std::as_const(a).row(0), image.pixels->data());

  gfx::draw::fill_with_alpha(a, {1, 0, 1, 1}, 1, 0, 0, 1);
  EXPECT_FALSE(a.pixels.shares_with(b.pixels));
  EXPECT_EQ(a.pixels, (std::vector<uint8_t>{1, 2, 3, 4, 0xFF, 0, 0, 0xFF}));
  EXPECT_EQ(b.pixels, bytes);
  EXPECT_EQ(c.pixels, bytes);
  EXPECT_EQ(*image.pixels, bytes);
  // Drawing a texture into itself reads the shared bytes it is leaving: the
  // same picture as the draw into bytes of its own gives.
  Texture own = *texture::from_rgba(2, 1, bytes, true);
  gfx::draw::copy(own, 1, 0, own, 0, 0, 1, 1);
  Texture d = texture::from_cg(image);
  gfx::draw::copy(d, 1, 0, d, 0, 0, 1, 1);
  EXPECT_EQ(d.pixels, own.pixels);
  EXPECT_NE(d.pixels, bytes);
  EXPECT_EQ(*image.pixels, bytes);
  // A whole replacement lets the block go without copying it first.
  Texture e = texture::from_cg(image);
  ASSERT_TRUE(texture::replace_pixels(e, std::vector<uint8_t>(8, 9)));
  EXPECT_EQ(e.pixels.shared(), nullptr);
  EXPECT_EQ(*image.pixels, bytes);

  // An image without alpha shares only bytes whose alpha already says opaque.
  image.has_alpha = false;
  EXPECT_FALSE(texture::from_cg(image).pixels.shares_with(b.pixels));
  EXPECT_EQ(texture::from_cg(image).pixels, (std::vector<uint8_t>{1, 2, 3, 255, 5, 6, 7, 255}));
  image.pixels = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3, 255, 5, 6, 7, 255});
  EXPECT_EQ(texture::from_cg(image).pixels.shared(), image.pixels);
}

// A finished picture counts in a budget while any texture holds its bytes,
// once for all the copies that share them.
TEST(Texture, APictureCountsInItsBudgetWhileHeld) {
  auto budget = core::ImageBudget::create(100);
  auto lease = budget->reserve(64);
  ASSERT_TRUE(lease);
  std::optional<Texture> t = texture::new_filled(4, 4, 0x11223344u);
  texture::count_in_budget(*t, std::move(*lease));
  EXPECT_EQ(t->pixels, std::vector<uint8_t>(texture::new_filled(4, 4, 0x11223344u).pixels.bytes()));
  std::optional<Texture> copy = texture::clone(*t);
  EXPECT_TRUE(copy->pixels.shares_with(t->pixels));
  EXPECT_EQ(budget->in_use(), 64u);
  t.reset();
  EXPECT_EQ(budget->in_use(), 64u);
  copy.reset();
  EXPECT_EQ(budget->in_use(), 0u);
}

// A draw into a picture that textures share copies it first, and the copy
// counts in the budget the picture counts in while the texture keeps it. A
// copy past the limit leaves the draw undone, the texture still sharing the
// picture, with the budget's warning; a write that did not ask first still
// counts its copy, past the limit, so that every later reservation sees it.
TEST(Texture, APrivateCopyCountsInThePictureBudget) {
  auto budget = core::ImageBudget::create(160);  // the picture and one copy
  Texture picture = texture::new_filled(4, 4, 0xFF112233u);
  texture::count_in_budget(picture, std::move(*budget->reserve(64)));
  std::optional<Texture> a = picture, b = picture, c = picture;
  LogCapture log;
  gfx::draw::fill(*a, {1, 1, 1, 1}, 1, 0, 0);
  EXPECT_EQ(texture::get_pixel(*a, 1, 1), 0xFF0000FFu);
  EXPECT_FALSE(a->pixels.shares_with(picture.pixels));
  EXPECT_EQ(budget->in_use(), 128u);
  // Clipped away entirely: nothing is written, so nothing is copied.
  gfx::draw::fill(*b, {9, 9, 1, 1}, 1, 0, 0);
  EXPECT_TRUE(b->pixels.shares_with(picture.pixels));
  gfx::draw::fill(*b, {1, 1, 1, 1}, 1, 0, 0);
  EXPECT_TRUE(b->pixels.shares_with(picture.pixels));
  EXPECT_EQ(texture::get_pixel(*b, 1, 1), 0xFF112233u);
  EXPECT_EQ(budget->in_use(), 128u);
  EXPECT_EQ(log.take(),
            std::vector<std::string>{testing_support::budget_refusal("copy of a shared picture", "4 x 4", 160)});
  c->pixels.data()[0] = 7;
  EXPECT_EQ(budget->in_use(), 192u);
  EXPECT_FALSE(budget->reserve(1));
  EXPECT_TRUE(log.lines().empty());
  c.reset();
  a.reset();
  EXPECT_EQ(budget->in_use(), 64u);
  // A copy of a texture holds bytes nobody reserved; a moved one keeps them counted.
  Texture d = picture;
  gfx::draw::fill(d, {0, 0, 1, 1}, 0, 1, 0);
  EXPECT_EQ(budget->in_use(), 128u);
  Texture moved = std::move(d);
  const Texture copied = moved;
  EXPECT_EQ(copied.pixels.size(), 64u);
  EXPECT_EQ(budget->in_use(), 128u);
  moved = Texture{};
  EXPECT_EQ(budget->in_use(), 64u);
  // A picture that counts nowhere is copied without asking anyone.
  cg::CgMetrics m;
  m.width = m.height = 4;
  m.has_alpha = true;
  Texture e = texture::from_cg(cg::CgImage::from(m, std::vector<uint8_t>(64, 1), cg::CgType::Png));
  ASSERT_TRUE(e.pixels.shared());
  gfx::draw::fill(e, {0, 0, 1, 1}, 0, 1, 0);
  EXPECT_FALSE(e.pixels.shared());
  EXPECT_EQ(budget->in_use(), 64u);
}

TEST(Texture, PixelReads) {
  const auto t = texture::from_rgba(2, 1, {1, 2, 3, 4, 9, 9, 9, 9}, true);
  ASSERT_TRUE(t);
  EXPECT_EQ(texture::get_pixel(*t, 0, 0), 1u + 2u * 256u + 3u * 65536u + 4u * 16777216u);
  EXPECT_EQ(texture::get_pixel(*t, 2, 0), 0u);
  EXPECT_EQ(texture::get_pixel(*t, 0, -1), 0u);
  EXPECT_EQ(texture::pixel_clamped(*t, 99, -3), (gfx::Rgba{9 / 255.0f, 9 / 255.0f, 9 / 255.0f, 9 / 255.0f}));
  // Every byte survives the trip to a float and back.
  for (int c = 0; c < 256; ++c) {
    ASSERT_EQ(texture::kByteToFloat[static_cast<std::size_t>(c)], static_cast<float>(c) / 255.0f);
    ASSERT_EQ(gfx::draw::to_byte(texture::kByteToFloat[static_cast<std::size_t>(c)]), c);
  }
}

TEST(Texture, BilinearSamplingAtTheEdges) {
  // 3 x 2 pixels with distinct red values: row 0 is 10, 20, 30; row 1 is 40, 50, 60.
  std::vector<uint8_t> px;
  for (uint8_t r : {10, 20, 30, 40, 50, 60}) px.insert(px.end(), {r, 0, 0, 255});
  const Texture t = *texture::from_rgba(3, 2, px, true);
  const auto red = [&](float u, float v) { return texture::sample_bilinear(t, u, v)[0] * 255.0f; };
  EXPECT_EQ(texture::sample_bilinear(t, 0, 0), texture::pixel_clamped(t, 0, 0));
  EXPECT_EQ(texture::sample_bilinear(t, 1, 1), texture::pixel_clamped(t, 2, 1));
  // Outside 0..1 and NaN clamp to the edges.
  EXPECT_EQ(texture::sample_bilinear(t, -4, 7), texture::pixel_clamped(t, 0, 1));
  EXPECT_EQ(texture::sample_bilinear(t, NAN, NAN), texture::pixel_clamped(t, 0, 0));
  // Pixel centres read the pixel; half-way between two centres reads the mean.
  EXPECT_NEAR(red(1.5f / 3, 0.25f), 20.0f, 1e-3);
  EXPECT_NEAR(red(1.0f / 3, 0.25f), 15.0f, 1e-3);
  EXPECT_NEAR(red(1.0f / 3, 0.5f), 30.0f, 1e-3);
  // Within half a pixel of an edge the edge pixel repeats.
  EXPECT_NEAR(red(0.1f, 0.25f), 10.0f, 1e-3);
  EXPECT_NEAR(red(0.95f, 0.9f), 60.0f, 1e-3);
  const Texture wide = *texture::from_rgba(2, 1, {0, 0, 0, 0, 255, 255, 255, 255}, true);
  EXPECT_EQ(texture::sample_bilinear(wide, 0.5f, 0.5f), (gfx::Rgba{0.5f, 0.5f, 0.5f, 0.5f}));
}

}  // namespace

}  // namespace texture_test
