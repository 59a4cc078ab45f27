// Tests for saving textures as QNT: the round trip through the QNT reader and
// the failures that must leave nothing behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/cg/qnt.h"
#include "gfx/save_qnt.h"
#include "gfx_test_util.h"
#include "testing/temp_dir.h"

namespace save_qnt_test {

namespace {

TEST(SaveQnt, RoundTripsThroughTheReader) {
  testing_support::TempDir dir;
  for (bool alpha : {true, false}) {
    gfx::Texture t =
        gfx_test::random_texture(7, 5, alpha ? 1 : 2, alpha ? gfx_test::AlphaMix::Any : gfx_test::AlphaMix::Opaque);
    t.has_alpha = alpha;
    const auto path = (dir.path() / (alpha ? "a.qnt" : "b.qnt")).string();
    ASSERT_TRUE(gfx::save_texture_qnt(t, path));
    const auto bytes = testing_support::read_file(path);
    const auto header = cg::qnt::read_header(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->version, 1);
    EXPECT_EQ(header->hdr_size, 52);
    EXPECT_EQ(header->width, 7);
    EXPECT_EQ(header->x0, 0);
    EXPECT_EQ(alpha, header->alpha_size > 0);
    const auto image = cg::qnt::decode(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(*image->pixels, t.pixels);
  }
  // Saving again replaces the file whole.
  const auto path = (dir.path() / "a.qnt").string();
  ASSERT_TRUE(gfx::save_texture_qnt(gfx::texture::new_opaque(1, 1, 0x0A0B0C), path));
  const auto one = cg::qnt::decode(testing_support::read_file(path));
  ASSERT_TRUE(one);
  EXPECT_EQ(*one->pixels, (std::vector<uint8_t>{0x0C, 0x0B, 0x0A, 255}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // no temporary files left
}

TEST(SaveQnt, FailuresWriteNothing) {
  testing_support::TempDir dir;
  const auto path = (dir.path() / "empty.qnt").string();
  const auto empty = gfx::save_texture_qnt(gfx::texture::new_transparent(0, 0), path);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, gfx::GfxError::Kind::Core);
  EXPECT_EQ(empty.error().message(), "Core error: Invalid format (CG): invalid CG dimensions 0x0");
  EXPECT_FALSE(std::filesystem::exists(path));

  // A folder that does not exist, or is a file, fails as I/O and makes nothing.
  const auto file = dir.write("plain.txt", std::string_view("x"));
  for (const auto& path : {dir.path() / "new" / "x.qnt", file / "x.qnt"}) {
    const auto blocked = gfx::save_texture_qnt(gfx::texture::new_opaque(1, 1, 0), path.string());
    ASSERT_FALSE(blocked) << path;
    EXPECT_EQ(blocked.error().kind, gfx::GfxError::Kind::Core);
    EXPECT_EQ(blocked.error().core.kind, core::CoreError::Kind::Io);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "new"));
}

}  // namespace

}  // namespace save_qnt_test
